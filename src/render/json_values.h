// SPDX-License-Identifier: MIT
// The values every JSON document of pktally-report writes the same way:
// numbers exact and in the fewest digits (a single-precision value as the
// shortest decimal that reads back to the same float), values that are not
// finite as null, and a chi-square with its acceptance band.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "result/comparison.h"

namespace pktally {

using Json = nlohmann::ordered_json;

Json json_number(float x);
Json json_number(double x);

// {"value", "lower", "upper", "in_band"} of a chi-square, or null when there
// is none. Works for any chi-square type with those four members.
template <class Chi>
Json json_chi(const std::optional<Chi>& chi) {
  if (!chi) return nullptr;
  return Json{{"value", json_number(chi->value)},
              {"lower", json_number(chi->lower)},
              {"upper", json_number(chi->upper)},
              {"in_band", chi->in_band}};
}

}  // namespace pktally
