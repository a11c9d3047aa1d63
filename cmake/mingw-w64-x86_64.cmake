# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix; the posix thread model gives std::thread).
#
#   cmake --workflow --preset windows
#
# The programs are linked statically, so each .exe runs without any DLL
# beside it. The tests run under Wine (package wine64) through
# cmake/wine-run.sh, with a Wine prefix of its own in the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PKTALLY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PKTALLY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PKTALLY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PKTALLY_MINGW_TRIPLET}-windres)

# Libraries and packages come from the MinGW tree only, never from the
# build machine's own /usr; programs (cmake, gzip) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PKTALLY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C and C++ runtimes and winpthreads are
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Header-only libraries of the build machine (CLI11, nlohmann-json) are the
# same for every target. Their Debian configuration files point at
# /usr/include, which also holds the build machine's C library headers; the
# stand-ins in mingw-w64-x86_64/ load them and point their targets at a
# directory that holds only the library's own headers.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64 CACHE PATH "CLI11 for the Windows build")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64 CACHE PATH "nlohmann-json for the Windows build")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
