# Runs one corpus script through the runner and compares stdout bytes and the exit status.
# -DSQ=<runner> -DIN=<script> -DOUT=<expected stdout> -DSTATUS=<expected status file>
# With -DSQC=<compiler> -DCNUT=<path>, the script is first compiled by our compiler and the
# compiled closure is run instead.
if(SQC)
  execute_process(COMMAND ${SQC} ${IN} ${CNUT} RESULT_VARIABLE crc ERROR_VARIABLE cerr)
  if(NOT crc EQUAL 0)
    message(FATAL_ERROR "sqc failed (${crc}): ${cerr}")
  endif()
  set(IN ${CNUT})
endif()
execute_process(COMMAND ${SQ} ${IN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                TIMEOUT 60)
file(READ ${OUT} expected)
file(READ ${STATUS} status)
string(STRIP "${status}" status)
if(NOT rc STREQUAL status)
  message(FATAL_ERROR "exit status ${rc}, expected ${status}\n--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "stdout differs\n--- got ---\n${out}\n--- expected ---\n${expected}")
endif()
