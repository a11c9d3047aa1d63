# SPDX-License-Identifier: MIT
# GoogleTest for a cross build: Debian's googletest package ships the
# sources, compiled here with the cross compiler. It gives the same targets
# GTest::gtest and GTest::gtest_main as find_package(GTest) does natively.
set(PKTALLY_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build (package googletest)")
if(NOT EXISTS "${PKTALLY_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${PKTALLY_GOOGLETEST_SOURCE}: install the package googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "")
set(INSTALL_GTEST OFF CACHE BOOL "")
add_subdirectory("${PKTALLY_GOOGLETEST_SOURCE}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
