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

// Which members a summary group's object has besides its name, count and
// chi-squares.
struct GroupMembers {
  bool title = true;      // how a person reads its name
  bool available = true;  // whether it measures anything (its chi-squares null when not)
};

// One summary group of a comparison or of a suite's pool: {"group",
// "title", "count", "available", "chisqr", "chisqr_ref"}, in that order,
// with the members asked for.
template <class Group>
Json group_json(const Group& g, GroupMembers members) {
  bool available = true;
  if constexpr (requires { g.available; }) available = g.available;
  Json j = Json::object();
  j["group"] = name_of(g.id);
  if (members.title) j["title"] = title_of(g.id);
  j["count"] = g.count;
  if (members.available) j["available"] = available;
  j["chisqr"] = available ? json_chi(g.chi) : Json(nullptr);
  j["chisqr_ref"] = available ? json_chi(g.chi_ref) : Json(nullptr);
  return j;
}

}  // namespace pktally
