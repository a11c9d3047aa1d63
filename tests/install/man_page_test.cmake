# SPDX-License-Identifier: MIT
# The manual page: renders without a warning from groff (and from mandoc's
# lint, where mandoc is installed), carries the project's version, has its
# sections in the usual order, and documents every exit status and every
# diagnostic that the program's sources print.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")

set(page "${SOURCE_DIR}/man/pktally.1")
if(NOT GROFF)
  message("SKIPPED: groff is not installed")
  return()
endif()

run(lint "${GROFF}" -ww -z -man "${page}")
if(NOT lint_rc STREQUAL "0" OR NOT lint_err STREQUAL "")
  fail("groff -ww -z -man warns (exit status ${lint_rc}):\n${lint_err}")
endif()
if(MANDOC)
  run(mlint "${MANDOC}" -T lint -W warning "${page}")
  if(NOT mlint_rc STREQUAL "0" OR NOT "${mlint_out}${mlint_err}" STREQUAL "")
    fail("mandoc -T lint warns (exit status ${mlint_rc}):\n${mlint_out}${mlint_err}")
  endif()
endif()

file(READ "${page}" roff)
if(NOT roff MATCHES "\n\\.TH PKTALLY 1 [0-9-]+ \"pktally ${VERSION}\"")
  fail("the .TH line does not name version ${VERSION} (the version of project())")
endif()

# Section order as in man-pages(7).
string(REGEX MATCHALL "\n\\.SH [^\n]+" headings "${roff}")
string(REPLACE "\n.SH " "" headings "${headings}")
string(REPLACE "\"" "" headings "${headings}")
set(order NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES DIAGNOSTICS EXAMPLES "SEE ALSO")
set(last -1)
foreach(h IN LISTS order)
  list(FIND headings "${h}" at)
  if(at EQUAL -1)
    fail("the page has no section ${h}; it has ${headings}")
  endif()
  if(at LESS last)
    fail("section ${h} is out of order in ${headings}")
  endif()
  set(last ${at})
endforeach()

# Every exit status that the command line defines (a negative one as the
# shell sees it) is an item of EXIT STATUS.
string(REGEX MATCH "\n\\.SH EXIT STATUS\n(.*)" tail "${roff}")
string(REGEX REPLACE "\n\\.SH .*" "" exit_section "${CMAKE_MATCH_1}")
file(READ "${SOURCE_DIR}/src/cli.h" cli)
string(REGEX MATCHALL "constexpr int kExit[A-Za-z]+ = -?[0-9]+" statuses "${cli}")
if(statuses STREQUAL "")
  fail("no exit status found in src/cli.h")
endif()
foreach(s IN LISTS statuses)
  string(REGEX REPLACE ".* = " "" code "${s}")
  if(code LESS 0)
    math(EXPR code "256 + ${code}")
  endif()
  if(NOT exit_section MATCHES "\\.TP\n\\.B ${code}\n")
    fail("EXIT STATUS does not list ${code} (${s})")
  endif()
endforeach()

# Every diagnostic of the sources appears in the rendered page.
# Semicolons would split CMake lists: both sides spell them <semicolon>.
run_ok(text "${GROFF}" -man -Tascii -rLL=2000n -P-cbou "${page}")
string(REGEX REPLACE "[ \t\n]+" " " text "${text_out}")
string(REPLACE ";" "<semicolon>" text "${text}")
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp")
# pktally-report's own sources have its own manual page.
list(FILTER sources EXCLUDE REGEX "/src/(report_[a-z_]+|diff_cli|output_file)\\.cpp$|/src/(render|suite|formats|diff)/")
set(messages)
foreach(f IN LISTS sources)
  file(READ "${f}" code)
  string(REPLACE ";" "<semicolon>" code "${code}")
  # printf-style messages, and the messages handed to a diagnostics sink
  # (say, file and line), each up to its first placeholder or quoted name.
  string(REGEX MATCHALL "fprintf\\((err|stderr|out), \"(Cannot|No match|Factor|pktally)[^\"%]*|fputs\\(\"pktally[^\"]*\", stderr\\)|\\.(say|file|line)\\([^\"()]*\"[^\"%']+"
         found "${code}")
  foreach(m IN LISTS found)
    string(REGEX REPLACE "^[^\"]*\"(.*)$" "\\1" m "${m}")
    string(REGEX REPLACE "(\\\\n)?\", stderr\\)$" "" m "${m}")
    string(STRIP "${m}" m)
    if(NOT m STREQUAL "")
      list(APPEND messages "${m}")
    endif()
  endforeach()
endforeach()
list(LENGTH messages n)
if(n LESS 5)
  fail("found only ${n} diagnostics in the sources: ${messages}")
endif()
foreach(m IN LISTS messages)
  expect_contains("the rendered manual page" "${text}" "${m}")
endforeach()
message(STATUS "manual page: lint clean, version ${VERSION}, ${n} diagnostics documented")
