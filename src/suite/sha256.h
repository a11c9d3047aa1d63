// SPDX-License-Identifier: MIT
// SHA-256 (FIPS 180-4) of a byte string, as the lowercase hexadecimal text
// that sha256sum prints: the index of a suite names the manifest it was run
// from by this digest, so that a reader can tell which run wrote it.
#pragma once

#include <string>
#include <string_view>

namespace pktally {

std::string sha256_hex(std::string_view bytes);

}  // namespace pktally
