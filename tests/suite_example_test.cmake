# The shipped suite example, run by the built pktally-report as the README
# shows it: once on one thread and once on eight, every file the same, and
# the index.csv line the README quotes among those written.
# Variables: PROGRAM, SOURCE_DIR, WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(jobs 1 8)
  execute_process(COMMAND "${PROGRAM}" --suite examples/suite/manifest.csv -o "${WORK_DIR}/j${jobs}" -j ${jobs}
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0" OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "-j ${jobs}: exit status ${rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
endforeach()
file(GLOB files RELATIVE "${WORK_DIR}/j1" "${WORK_DIR}/j1/*")
list(SORT files)
set(expected analysis-b.txt calib.txt index.csv index.json optimistic.txt rerun.txt)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "files ${files}, expected ${expected}")
endif()
foreach(f ${files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/j1/${f}" "${WORK_DIR}/j8/${f}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${f} differs between -j 1 and -j 8")
  endif()
endforeach()
# --check fails the example: the optimistic analysis is out of its bands.
execute_process(COMMAND "${PROGRAM}" --suite examples/suite/manifest.csv -o "${WORK_DIR}/check" --check
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 3)
  message(FATAL_ERROR "--check: exit status ${rc}, expected 3")
endif()
file(READ "${SOURCE_DIR}/README.md" readme)
file(STRINGS "${WORK_DIR}/j1/index.csv" lines REGEX "^suite,,,,,high_peaks,")
string(STRIP "${lines}" line)
string(FIND "${readme}" "${line}" at)
if(line STREQUAL "" OR at EQUAL -1)
  message(FATAL_ERROR "README.md does not quote the index.csv line\n${line}")
endif()
