// SPDX-License-Identifier: MIT
// The release of the programs, as CMakeLists.txt's project() gives it.
#pragma once

namespace pktally {

#ifndef PKTALLY_VERSION
#error "PKTALLY_VERSION must be defined by the build"
#endif
inline constexpr const char* kVersion = PKTALLY_VERSION;

}  // namespace pktally
