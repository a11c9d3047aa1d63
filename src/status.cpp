// SPDX-License-Identifier: MIT
#include "status.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace pktally {

Status Status::failure(Kind kind, std::string file, int error, std::string reason, long long line) {
  Status s;
  s.kind = kind;
  s.file = std::move(file);
  s.line = line;
  s.error = error;
  s.reason = std::move(reason);
  return s;
}

std::string Status::message() const {
  // An empty reason falls back to the system's text; error 0 would read as success there, so the
  // text of EIO takes its place.
  const auto why = [&] { return reason.empty() ? std::string(std::strerror(error != 0 ? error : EIO)) : reason; };
  switch (kind) {
    case Kind::ok:
      break;
    case Kind::cannot_open:
      return "cannot open '" + file + "': " + why();
    case Kind::cannot_read:
      return "cannot read '" + file + "': " + why();
    case Kind::cannot_write:
      return "cannot write '" + file + "': " + why();
    // File and line are left out of this text, so a caller that wants them must take them from the
    // fields.
    case Kind::invalid:
      return reason;
  }
  return {};
}

}  // namespace pktally
