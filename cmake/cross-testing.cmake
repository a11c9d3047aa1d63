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

# The test programs run through the emulator (Wine), also when the build
# lists their tests. Wine's first start in a new prefix takes longer than the
# listing may, so the prefix is made, and its server started, before any test
# program is linked.
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh$")
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/wine-prefix/system.reg"
    COMMAND "${CMAKE_COMMAND}" -E env "PKTALLY_WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefix"
            "${CMAKE_CROSSCOMPILING_EMULATOR}" --start-server
    COMMENT "Making the Wine prefix for the tests"
    VERBATIM)
  add_custom_target(pktally_wine_prefix DEPENDS "${PROJECT_BINARY_DIR}/wine-prefix/system.reg")
  add_dependencies(gtest pktally_wine_prefix)
endif()
