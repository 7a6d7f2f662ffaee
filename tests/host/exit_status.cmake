# Runs the program and holds its exit status and its standard error to what
# is expected, which CTest alone cannot do for a status other than 0.
#
#   cmake -DPROGRAM=... -DARGUMENTS=a|b -DSTATUS=64 -DERROR=regex [-DRUNNER=a|b] -P exit_status.cmake
string(REPLACE "|" ";" runner "${RUNNER}")
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND ${runner} "${PROGRAM}" ${arguments}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, not ${STATUS}\n${out}\n${err}")
endif()
if(NOT err MATCHES "${ERROR}")
  message(FATAL_ERROR "standard error does not match ${ERROR}:\n${err}")
endif()
