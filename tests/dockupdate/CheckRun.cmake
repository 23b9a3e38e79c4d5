# Runs a program (the update program, or the demonstration through Wine) and checks its exit code
# and what it printed.
#   -DPROGRAM=path -DWORKDIR=folder -DARGS="a|b" -DEXIT=code
#   -DEXPECT="regex|regex" (each must match stdout and stderr together) -DREJECT="regex"
string(REPLACE "|" ";" _args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${_args} WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE _code OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
set(_all "${_out}${_err}")
if(NOT _code STREQUAL EXIT)
  message(FATAL_ERROR "exit code ${_code}, expected ${EXIT}:\n${_all}")
endif()
string(REPLACE "|" ";" _expect "${EXPECT}")
foreach(_pattern IN LISTS _expect)
  if(NOT _all MATCHES "${_pattern}")
    message(FATAL_ERROR "the output lacks \"${_pattern}\":\n${_all}")
  endif()
endforeach()
if(REJECT AND _all MATCHES "${REJECT}")
  message(FATAL_ERROR "the output holds \"${REJECT}\":\n${_all}")
endif()
