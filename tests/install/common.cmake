# SPDX-License-Identifier: MIT
# Helpers shared by the install, package and manual page tests.

# Stops the test with a message naming what failed.
function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "FAILED: ${text}")
endfunction()

# Runs a command; sets <prefix>_rc, <prefix>_out and <prefix>_err.
function(run prefix)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# Runs a command that must succeed.
function(run_ok prefix)
  run(r ${ARGN})
  if(NOT r_rc STREQUAL "0")
    string(JOIN " " cmd ${ARGN})
    fail("${cmd}\n  exit status ${r_rc}\n  stdout: ${r_out}\n  stderr: ${r_err}")
  endif()
  set(${prefix}_out "${r_out}" PARENT_SCOPE)
  set(${prefix}_err "${r_err}" PARENT_SCOPE)
endfunction()

function(expect_contains what text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    fail("${what} lacks the text\n  [${needle}]\nin\n${text}")
  endif()
endfunction()

function(expect_same_file what expected actual)
  if(NOT EXISTS "${actual}")
    fail("${what}: ${actual} is missing")
  endif()
  file(SHA256 "${expected}" a)
  file(SHA256 "${actual}" b)
  if(NOT a STREQUAL b)
    fail("${what}: ${actual} differs from ${expected}")
  endif()
endfunction()

# A gzip file made by gzip -9n: no file name and no time stamp in its header
# (so packages are reproducible), best compression, and the text of source.
function(expect_gzip_9n what gz source work_dir)
  if(NOT EXISTS "${gz}")
    fail("${what}: ${gz} is missing")
  endif()
  file(READ "${gz}" header LIMIT 10 HEX)
  # id 1f8b, method 08, flags 00 (no name), mtime 00000000, xfl 02 (best)
  if(NOT header MATCHES "^1f8b08000000000002")
    fail("${what}: ${gz} has the header ${header}, not that of gzip -9n")
  endif()
  execute_process(COMMAND "${GZIP}" -dc "${gz}" OUTPUT_FILE "${work_dir}/unzipped" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${what}: ${gz} does not decompress")
  endif()
  expect_same_file("${what} (decompressed)" "${source}" "${work_dir}/unzipped")
  file(REMOVE "${work_dir}/unzipped")
endfunction()

# Checks that every file of the source examples folder was installed under
# doc_dir/examples, unchanged.
function(expect_examples what doc_dir)
  file(GLOB_RECURSE examples RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/*")
  foreach(f IN LISTS examples)
    expect_same_file("${what}: example ${f}" "${SOURCE_DIR}/examples/${f}" "${doc_dir}/examples/${f}")
  endforeach()
endfunction()
