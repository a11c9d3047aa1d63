// SPDX-License-Identifier: MIT
#include "build_stamp.h"

// A reproducible build passes the stamp from SOURCE_DATE_EPOCH; otherwise it
// is the compiler's own date and time of the build.
#ifndef PKTALLY_BUILD_DATE
#define PKTALLY_BUILD_DATE __DATE__
#endif
#ifndef PKTALLY_BUILD_TIME
#define PKTALLY_BUILD_TIME __TIME__
#endif

namespace pktally {

const char* build_date() { return PKTALLY_BUILD_DATE; }
const char* build_time() { return PKTALLY_BUILD_TIME; }

}  // namespace pktally
