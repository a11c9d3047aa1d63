# SPDX-License-Identifier: MIT
# Compresses one file reproducibly: gzip -9n keeps neither the file's name nor
# its time stamp in the header, so the same text always gives the same bytes.
#   cmake -DGZIP=<gzip> -DINPUT=<file> -DOUTPUT=<file.gz> -P gzip-n.cmake
foreach(var GZIP INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gzip-n.cmake: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip -9n ${INPUT} failed: ${rc}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
