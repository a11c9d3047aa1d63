# SPDX-License-Identifier: MIT
# Installation and the Debian package.
#
#   cmake --install build/release --prefix /usr/local     # install
#   cpack -G DEB --config build/release/CPackConfig.cmake # build pktally_<version>_<arch>.deb
#
# What is installed, relative to the prefix (GNUInstallDirs):
#   bin/pktally, bin/pktally-report        the programs
#   share/man/man1/pktally.1.gz            their manual pages, gzip -9n
#   share/man/man1/pktally-report.1.gz
#   share/doc/pktally/                     README.md, CHANGELOG.md, LICENSE, copyright, changelog.gz
#   share/doc/pktally/docs/                the documentation, where README.md links to it
#   share/doc/pktally/examples/            the example peak lists
#
# The Windows build makes a ZIP archive instead: see install-windows.cmake.

include(GNUInstallDirs)

set(PKTALLY_PACKAGE_MAINTAINER "PKTALLY maintainers"
    CACHE STRING "Maintainer named in the Debian package and its changelog (Name <address>)")

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/install-windows.cmake")
  return()
endif()

# The Debian changelog is made from CHANGELOG.md for the project's version.
include("${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
pktally_debian_changelog("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_VERSION}" "${PKTALLY_PACKAGE_MAINTAINER}"
                         "${PROJECT_BINARY_DIR}/packaging/changelog")

find_program(PKTALLY_GZIP gzip REQUIRED)

# The manual page and the changelog are installed compressed. gzip -9n leaves
# the name and time stamp out of the header, so the package is reproducible.
set(pktally_compressed_dir "${CMAKE_CURRENT_BINARY_DIR}/compressed")
set(pktally_compressed)
foreach(pair "${PROJECT_SOURCE_DIR}/man/pktally.1;pktally.1.gz" "${PROJECT_SOURCE_DIR}/man/pktally-report.1;pktally-report.1.gz"
             "${PROJECT_BINARY_DIR}/packaging/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(
    OUTPUT "${pktally_compressed_dir}/${target}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${pktally_compressed_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DGZIP=${PKTALLY_GZIP}" "-DINPUT=${source}"
            "-DOUTPUT=${pktally_compressed_dir}/${target}" -P "${PROJECT_SOURCE_DIR}/packaging/gzip-n.cmake"
    DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/packaging/gzip-n.cmake"
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND pktally_compressed "${pktally_compressed_dir}/${target}")
endforeach()
add_custom_target(pktally_compressed_docs ALL DEPENDS ${pktally_compressed})

install(TARGETS pktally pktally-report RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${pktally_compressed_dir}/pktally.1.gz" "${pktally_compressed_dir}/pktally-report.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${pktally_compressed_dir}/changelog.gz"
              "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The documents, the JSON Schema of pktally-report's output and the pictures
# the documents show.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs"
        FILES_MATCHING PATTERN "*.md" PATTERN "*.json" PATTERN "*.png" PATTERN "*.svg")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pktally)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The PKTALLY authors")
set(CPACK_PACKAGE_CONTACT "${PKTALLY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "judge gamma-ray spectrum analysis results against true values")
# Lines of the long description stay under 80 characters (Debian policy).
set(CPACK_PACKAGE_DESCRIPTION
    "PKTALLY reads a reference peak list, which holds the true energies and
areas of the peaks in a gamma-ray spectrum, and a measured peak list, which
holds what a spectrum analysis program reported for it. It pairs the peaks
by energy against a fixed detector resolution curve, accounts for missed
peaks, false hits and multiplets reported as one peak, and prints a
side-by-side table with area z-scores and a summary of reduced chi-squares
per peak group, each tested against an acceptance band.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PKTALLY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(PKTALLY_DPKG dpkg)
if(PKTALLY_DPKG)
  execute_process(COMMAND "${PKTALLY_DPKG}" --print-architecture OUTPUT_VARIABLE pktally_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE pktally_dpkg_rc)
  if(pktally_dpkg_rc EQUAL 0 AND pktally_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${pktally_deb_arch}")
  endif()
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/build-[^/]*/")
include(CPack)

if(PKTALLY_BUILD_TESTS)
  add_subdirectory(tests/install)
endif()
