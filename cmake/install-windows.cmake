# SPDX-License-Identifier: MIT
# The Windows build's archive (included by install.cmake):
#
#   cmake --workflow --preset windows
#   (cd build/windows && cpack -G ZIP)      # pktally-<version>-win64.zip
#
# It unpacks to one folder, pktally-<version>-win64/:
#   bin/*.exe            the programs, linked statically (no DLL to ship)
#   README.md LICENSE.txt CHANGELOG.md docs/*.md
#   examples/            the example peak lists
# The text files have CR LF line ends, as Windows editors expect.

# Every program of the project that this build defines.
foreach(program IN ITEMS pktally pktally-report)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()

# Copies of the text files with CR LF line ends, made at build time.
set(pktally_crlf_dir "${PROJECT_BINARY_DIR}/crlf")
file(GLOB pktally_docs RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md")
file(GLOB pktally_examples RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/examples/*")
set(pktally_crlf_files)
foreach(pair "README.md;README.md" "LICENSE;LICENSE.txt" "CHANGELOG.md;CHANGELOG.md")
  list(GET pair 0 source)
  list(GET pair 1 target)
  list(APPEND pktally_crlf_files "${source}|${target}|.")
endforeach()
foreach(source IN LISTS pktally_docs pktally_examples)
  get_filename_component(name "${source}" NAME)
  get_filename_component(dir "${source}" DIRECTORY)
  list(APPEND pktally_crlf_files "${source}|${name}|${dir}")
endforeach()

set(pktally_crlf_outputs)
foreach(entry IN LISTS pktally_crlf_files)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 target)
  list(GET entry 2 dir)
  set(output "${pktally_crlf_dir}/${dir}/${target}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${PROJECT_SOURCE_DIR}/${source}" "-DOUTPUT=${output}"
            -P "${PROJECT_SOURCE_DIR}/packaging/crlf.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}" "${PROJECT_SOURCE_DIR}/packaging/crlf.cmake"
    COMMENT "CR LF copy of ${source}"
    VERBATIM)
  list(APPEND pktally_crlf_outputs "${output}")
  install(FILES "${output}" DESTINATION "${dir}")
endforeach()
add_custom_target(pktally_crlf_texts ALL DEPENDS ${pktally_crlf_outputs})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pktally)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The PKTALLY authors")
set(CPACK_PACKAGE_FILE_NAME "pktally-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
