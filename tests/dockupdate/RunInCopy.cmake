# Runs a program of a run folder (the update program, or the demonstration through Wine) in a copy
# of that folder (the program, its settings and tables, the images and the docks/ folder), with a
# file added or one removed, and checks the run as CheckRun.cmake does.
#   -DFROM=run folder -DNAME=the program's file name -DSCRATCH=folder of the copy (emptied first)
#   -DLAUNCHER=what starts the program (Wine), none by default
#   -DWRITE="NAME|TEXT" (TEXT with \n for a line end), -DWRITE2 a second file alike -DREMOVE=NAME
#   -DPREPARE="COMMAND" a shell command run in the copy after those (to make or change image files)
#   -DARGS, -DEXIT, -DEXPECT, -DREJECT as for CheckRun.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${FROM}/ DESTINATION ${SCRATCH} FILES_MATCHING PATTERN "${NAME}" PATTERN "*.ini" PATTERN "*.fl"
     PATTERN "*.bin" PATTERN "CMakeFiles" EXCLUDE)
foreach(_write WRITE WRITE2)
  if(${_write})
    string(FIND "${${_write}}" "|" _bar)
    string(SUBSTRING "${${_write}}" 0 ${_bar} _name)
    math(EXPR _start "${_bar} + 1")
    string(SUBSTRING "${${_write}}" ${_start} -1 _text)
    string(REPLACE "\\n" "\n" _text "${_text}")
    file(WRITE ${SCRATCH}/${_name} "${_text}")
  endif()
endforeach()
if(REMOVE)
  file(REMOVE ${SCRATCH}/${REMOVE})
endif()
if(PREPARE)
  execute_process(COMMAND sh -c "${PREPARE}" WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE _prepared)
  if(NOT _prepared EQUAL 0)
    message(FATAL_ERROR "the preparation \"${PREPARE}\" failed: ${_prepared}")
  endif()
endif()
if(LAUNCHER)
  set(PROGRAM ${LAUNCHER})
  set(ARGS "${SCRATCH}/${NAME}|${ARGS}")
else()
  set(PROGRAM ${SCRATCH}/${NAME})
endif()
set(WORKDIR ${SCRATCH})
include(${CMAKE_CURRENT_LIST_DIR}/CheckRun.cmake)
