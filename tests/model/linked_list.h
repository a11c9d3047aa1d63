// SPDX-License-Identifier: MIT
// The step-by-step peak list and closest-match search, kept as the yardstick
// for the production PeakList and find_match.
//
// LinkedList is a singly linked list of private element copies that ends in
// one end node (no element, no successor), with a single cursor. Every
// operation is the literal walk: list_locate walks node by node from the
// cursor or the head, list_insert moves the cursor node's element into a new
// node behind it, list_delete_current pulls the successor's element into the
// cursor node, and find_match rewinds and walks up from the head with the
// best distance held in single precision. Nothing here is fast; everything
// here is obvious.
//
// The operations carry the production names and take the list by reference,
// so the reconciliation and report templates (pktally::reconcile<List> and
// the rest) instantiate with LinkedList through argument-dependent lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "match/resolution.h"
#include "peaks/peakrec.h"

namespace pktally::model {

class LinkedList {
 public:
  LinkedList();
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  LinkedList(LinkedList&&) = delete;
  LinkedList& operator=(LinkedList&&) = delete;
  ~LinkedList();

  // Number of elements (nodes other than the end node).
  [[nodiscard]] int count() const { return count_; }

  // The elements from the head on, read without touching the cursor.
  [[nodiscard]] std::vector<PeakRec> elements() const;

  // Where the cursor is: its index from the head, count() on the end node.
  [[nodiscard]] int cursor_index() const;

  friend void list_clear(LinkedList& list);
  friend bool list_locate(LinkedList& list, const PeakRec& key);
  friend bool list_get(const LinkedList& list, PeakRec& out);
  friend bool list_advance(LinkedList& list);
  friend bool list_rewind(LinkedList& list);
  friend bool list_insert(LinkedList& list, const PeakRec& elem);
  friend void list_delete_current(LinkedList& list);

 private:
  struct Node {
    std::unique_ptr<PeakRec> data;  // null in the end node
    std::unique_ptr<Node> next;     // null in the end node
  };

  static bool is_end(const Node* node) { return node->next == nullptr; }
  // Releases the chain from head_ node by node (a recursive release of a long
  // chain of owners would run out of stack).
  void release();

  std::unique_ptr<Node> head_;
  Node* cursor_ = nullptr;
  std::int32_t count_ = 0;
};

// The operations, each as the list walk does it; see peaks/peaklist.h for the
// contract they share with the production list.
void list_clear(LinkedList& list);
bool list_locate(LinkedList& list, const PeakRec& key);
bool list_get(const LinkedList& list, PeakRec& out);
bool list_advance(LinkedList& list);
bool list_next(LinkedList& list, PeakRec& out);
bool list_rewind(LinkedList& list);
bool list_first(LinkedList& list, PeakRec& out);
bool list_insert(LinkedList& list, const PeakRec& elem);
void list_delete_current(LinkedList& list);
bool list_remove(LinkedList& list, const PeakRec& key);
void list_insert_all(LinkedList& destination, LinkedList& source);
void list_remove_all(LinkedList& destination, LinkedList& source);
void list_move_all(LinkedList& destination, LinkedList& source);

// The closest-match search as the literal walk from the head, which the
// fuzz harness also holds the production search to (support.h).
bool find_match(const PeakRec& rec, LinkedList& list, PeakRec& out, const Resolution& resolution = Resolution{});

}  // namespace pktally::model
