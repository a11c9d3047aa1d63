// SPDX-License-Identifier: MIT
// The values every JSON document of pktally-report writes the same way: a
// chi-square with its acceptance band, and a summary group, in the real()
// layout of numbers (json_writer.h): exact, in the fewest digits, a
// single-precision value as the shortest decimal that reads back to the
// same float, null when not finite.
#pragma once

#include <optional>

#include "render/json_writer.h"
#include "result/comparison.h"

namespace pktally {

// {"value", "lower", "upper", "in_band"} of a chi-square, or null when there
// is none. Works for any chi-square type with those four members.
template <class Chi>
void write_chi(JsonWriter& w, const std::optional<Chi>& chi) {
  if (!chi) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("value");
  w.real(chi->value);
  w.key("lower");
  w.real(chi->lower);
  w.key("upper");
  w.real(chi->upper);
  w.key("in_band");
  w.boolean(chi->in_band);
  w.end_object();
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
void write_group(JsonWriter& w, const Group& g, GroupMembers members) {
  bool available = true;
  if constexpr (requires { g.available; }) available = g.available;
  w.begin_object();
  w.key("group");
  w.word(name_of(g.id));
  if (members.title) {
    w.key("title");
    w.word(title_of(g.id));
  }
  w.key("count");
  w.integer(g.count);
  if (members.available) {
    w.key("available");
    w.boolean(available);
  }
  w.key("chisqr");
  if (available) {
    write_chi(w, g.chi);
  } else {
    w.null();
  }
  w.key("chisqr_ref");
  if (available) {
    write_chi(w, g.chi_ref);
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace pktally
