# Runs a copy of the program with libraries planted under system libraries' names, beside it and
# in its working folder, and fails when any of them was loaded (each writes "<its file>.loaded"
# beside itself when a process maps it). The program must reach its dialog and close as usual.
#   cmake -DWINE=... -DRUNNER=<run_and_close.exe> -DPROGRAM=<the program> -DSETTINGS=<its run files,
#         separated by |> -DLIBRARIES=<the planted libraries, separated by |> -DSCRATCH=<folder>
#         -DTITLE=<dialog title> -P PlantedLibraries.cmake
cmake_minimum_required(VERSION 3.22)
foreach(_input WINE RUNNER PROGRAM SETTINGS LIBRARIES SCRATCH TITLE)
  if(NOT DEFINED ${_input})
    message(FATAL_ERROR "PlantedLibraries.cmake needs -D${_input}=")
  endif()
endforeach()
string(REPLACE "|" ";" _settings "${SETTINGS}")
string(REPLACE "|" ";" _libraries "${LIBRARIES}")

set(_program_dir ${SCRATCH}/program)
set(_working_dir ${SCRATCH}/working)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${_program_dir} ${_working_dir})
get_filename_component(_program_name ${PROGRAM} NAME)
# The settings lie in both folders: the program reads its settings file beside itself and the
# firmware files it names from the working folder.
file(COPY ${PROGRAM} ${_settings} ${_libraries} DESTINATION ${_program_dir})
file(COPY ${_settings} ${_libraries} DESTINATION ${_working_dir})

function(windows_path path out)
  string(REPLACE "/" "\\" _path "Z:${path}")
  set(${out} ${_path} PARENT_SCOPE)
endfunction()
windows_path(${_program_dir}/${_program_name} _program)
windows_path(${_working_dir} _working)
execute_process(COMMAND ${WINE} ${RUNNER} ${_program} ${_working} ${TITLE} RESULT_VARIABLE _result)

file(GLOB _loaded ${_program_dir}/*.loaded ${_working_dir}/*.loaded)
if(_loaded)
  message(FATAL_ERROR "planted libraries were loaded: ${_loaded}")
endif()
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the program did not show its dialog and close cleanly (${_result})")
endif()
message(STATUS "no planted library was loaded")
