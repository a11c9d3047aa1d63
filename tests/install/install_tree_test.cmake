# SPDX-License-Identifier: MIT
# Installs the build tree into a fresh prefix and runs the installed program:
# the files land where GNUInstallDirs puts them, nothing else is installed,
# the manual page and changelog are gzip -9n, and the program works from
# there (help text, and a comparison of two tiny peak lists).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

set(config_args)
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
run_ok(inst "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

# Exactly these files, and no library, header or test program.
set(expected "${BINDIR}/pktally" "${BINDIR}/pktally-report" "${MANDIR}/man1/pktally.1.gz"
             "${MANDIR}/man1/pktally-report.1.gz" "${DOCDIR}/copyright" "${DOCDIR}/changelog.gz" "${DOCDIR}/LICENSE")
foreach(doc README.md CHANGELOG.md)
  if(EXISTS "${SOURCE_DIR}/${doc}")
    list(APPEND expected "${DOCDIR}/${doc}")
  endif()
endforeach()
# The documentation keeps its docs/ folder, so that the README's links hold.
file(GLOB_RECURSE docs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*.md" "${SOURCE_DIR}/docs/*.json"
     "${SOURCE_DIR}/docs/*.png" "${SOURCE_DIR}/docs/*.svg")
foreach(doc IN LISTS docs)
  list(APPEND expected "${DOCDIR}/${doc}")
endforeach()
file(GLOB_RECURSE examples RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/examples/*")
foreach(example IN LISTS examples)
  list(APPEND expected "${DOCDIR}/${example}")
endforeach()
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " e "${expected}")
  string(REPLACE ";" "\n  " i "${installed}")
  fail("the installed files are\n  ${i}\nnot\n  ${e}")
endif()

# Every relative link of the installed documents leads to an installed file.
file(GLOB_RECURSE installed_docs "${prefix}/${DOCDIR}/*.md")
foreach(doc IN LISTS installed_docs)
  file(READ "${doc}" doc_text)
  get_filename_component(doc_dir "${doc}" DIRECTORY)
  # Brackets and semicolons would split CMake lists: spell them out first.
  string(REPLACE "[" "<lb>" doc_text "${doc_text}")
  string(REPLACE "]" "<rb>" doc_text "${doc_text}")
  string(REPLACE ";" "<semicolon>" doc_text "${doc_text}")
  string(REGEX MATCHALL "<rb>\\([^)#: <>]+[)#]" links "${doc_text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<rb>\\(([^)#]+)[)#]$" "\\1" target "${link}")
    if(NOT EXISTS "${doc_dir}/${target}")
      fail("${doc} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

expect_gzip_9n("manual page" "${prefix}/${MANDIR}/man1/pktally.1.gz" "${SOURCE_DIR}/man/pktally.1" "${WORK_DIR}")
expect_gzip_9n("manual page" "${prefix}/${MANDIR}/man1/pktally-report.1.gz" "${SOURCE_DIR}/man/pktally-report.1"
               "${WORK_DIR}")
expect_gzip_9n("changelog" "${prefix}/${DOCDIR}/changelog.gz" "${CHANGELOG}" "${WORK_DIR}")
expect_same_file("copyright" "${SOURCE_DIR}/packaging/copyright" "${prefix}/${DOCDIR}/copyright")
expect_same_file("licence" "${SOURCE_DIR}/LICENSE" "${prefix}/${DOCDIR}/LICENSE")
expect_examples("installed tree" "${prefix}/${DOCDIR}")

set(exe "${prefix}/${BINDIR}/pktally")
run(help "${exe}" --help)
if(NOT help_rc STREQUAL "0")
  fail("pktally --help exits with ${help_rc}")
endif()
expect_contains("pktally --help" "${help_out}" "The fileformat for both should be identical:\n")

# Two tiny lists: 661.66 keV is found, 1173.23 keV is missed. The rows are
# worked out by hand:
#   661.66 against 661.70: rep = (980 - 1000) / sqrt(10^2 + 31^2) = -0.61,
#     ref = -20 / sqrt(10^2 + 20 * 10^2) = -0.44;
#   1173.23 missed: placeholder uncertainty sqrt(20) * 8 = 35.8 (shown 36),
#     ref = -500 / sqrt(8^2 + 20 * 8^2) = -13.6, rep blank.
file(WRITE "${WORK_DIR}/tiny.ref" "# energy  dE    area  dA  use\n661.66  0.05  1000  10  1\n1173.23  0.05  500  8  1\n")
file(WRITE "${WORK_DIR}/tiny.pks" "661.70  0.08  980  31\n")
run(cmp "${exe}" "${WORK_DIR}/tiny.ref" "${WORK_DIR}/tiny.pks")
if(NOT cmp_rc STREQUAL "0")
  fail("the comparison exits with ${cmp_rc}: ${cmp_err}")
endif()
if(NOT cmp_err STREQUAL "")
  fail("the comparison warns: ${cmp_err}")
endif()
expect_contains("report" "${cmp_out}"
  "   661.7   0.1 |    1000    10  |  661.7   0.1 |     980    31 | -0.6  -0.4\n")
expect_contains("report" "${cmp_out}"
  "  1173.2   0.1 |     500     8  | 1173.2   0.1 |       0    36 |      -13.6\n")
expect_contains("report" "${cmp_out}" "COMPARISON RESULTS FOR TINY.REF AND TINY.PKS\n")
expect_contains("report" "${cmp_out}" "    Number of matches for high peaks: 1\n")
expect_contains("report" "${cmp_out}" "  Number of misses: 1\n")

# The installed pktally-report writes the same comparison as JSON.
run(json "${prefix}/${BINDIR}/pktally-report" --format json "${WORK_DIR}/tiny.ref" "${WORK_DIR}/tiny.pks")
if(NOT json_rc STREQUAL "0")
  fail("pktally-report exits with ${json_rc}: ${json_err}")
endif()
expect_contains("pktally-report" "${json_out}" "\"role\":\"miss\"")
expect_contains("pktally-report" "${json_out}" "\"schema_version\": 1,")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "installed tree: files, compression and the installed program are right")
