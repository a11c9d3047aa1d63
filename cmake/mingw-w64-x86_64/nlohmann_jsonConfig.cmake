# SPDX-License-Identifier: MIT
# nlohmann-json (Debian's nlohmann-json3-dev) for the Windows build: see
# header-only.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/header-only.cmake")
pktally_header_only(share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake nlohmann_json::nlohmann_json nlohmann)
