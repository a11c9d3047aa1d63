# SPDX-License-Identifier: MIT
include("${CMAKE_CURRENT_LIST_DIR}/header-only.cmake")
include("${PKTALLY_HOST_PREFIX}/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake")
