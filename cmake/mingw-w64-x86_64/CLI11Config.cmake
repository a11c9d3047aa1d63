# SPDX-License-Identifier: MIT
# CLI11 (Debian's libcli11-dev) for the Windows build: see header-only.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/header-only.cmake")
pktally_header_only(share/cmake/CLI11/CLI11Config.cmake CLI11::CLI11 CLI)
