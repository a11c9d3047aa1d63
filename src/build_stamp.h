// SPDX-License-Identifier: MIT
// When this program was built, as its version: "Dec 20 2002" and "07:30:59".
#pragma once

namespace pktally {

const char* build_date();
const char* build_time();

}  // namespace pktally
