// SPDX-License-Identifier: MIT
#include "model/linked_list.h"

#include <utility>

#include "support.h"

namespace pktally::model {

LinkedList::LinkedList() : head_(std::make_unique<Node>()), cursor_(head_.get()) {}

LinkedList::~LinkedList() { release(); }

void LinkedList::release() {
  std::unique_ptr<Node> node = std::move(head_);
  while (node != nullptr) node = std::move(node->next);
  cursor_ = nullptr;
  count_ = 0;
}

std::vector<PeakRec> LinkedList::elements() const {
  std::vector<PeakRec> out;
  for (const Node* n = head_.get(); !is_end(n); n = n->next.get()) out.push_back(*n->data);
  return out;
}

int LinkedList::cursor_index() const {
  int i = 0;
  for (const Node* n = head_.get(); n != cursor_; n = n->next.get()) ++i;
  return i;
}

void list_clear(LinkedList& list) {
  list.release();
  list.head_ = std::make_unique<LinkedList::Node>();
  list.cursor_ = list.head_.get();
}

bool list_locate(LinkedList& list, const PeakRec& key) {
  // 1. The starting point: the cursor when it is on an element that does not
  //    sort after the key, otherwise the head.
  if (LinkedList::is_end(list.cursor_) || cmp_energy(*list.cursor_->data, key) > 0) {
    list.cursor_ = list.head_.get();
  }
  // 2. Walk on while the element sorts before the key.
  while (!LinkedList::is_end(list.cursor_) && cmp_energy(*list.cursor_->data, key) < 0) {
    list.cursor_ = list.cursor_->next.get();
  }
  // 3. Found when the walk stopped on an equal element.
  if (LinkedList::is_end(list.cursor_)) return false;
  return cmp_energy(*list.cursor_->data, key) == 0;
}

bool list_get(const LinkedList& list, PeakRec& out) {
  if (LinkedList::is_end(list.cursor_)) return false;
  out = *list.cursor_->data;
  return true;
}

bool list_advance(LinkedList& list) {
  if (LinkedList::is_end(list.cursor_)) return false;
  list.cursor_ = list.cursor_->next.get();
  return !LinkedList::is_end(list.cursor_);
}

bool list_next(LinkedList& list, PeakRec& out) {
  if (!list_advance(list)) return false;
  return list_get(list, out);
}

bool list_rewind(LinkedList& list) {
  list.cursor_ = list.head_.get();
  return !LinkedList::is_end(list.cursor_);
}

bool list_first(LinkedList& list, PeakRec& out) {
  if (!list_rewind(list)) return false;
  return list_get(list, out);
}

bool list_insert(LinkedList& list, const PeakRec& elem) {
  // 1. An equal element refuses the new one; the cursor stays on it.
  if (list_locate(list, elem)) return false;
  // 2. The new element belongs immediately before the cursor node.
  LinkedList::Node* cur = list.cursor_;
  if (cur == list.head_.get()) {
    // 3. A new head in front of the old one; the cursor stays on the old head.
    auto node = std::make_unique<LinkedList::Node>();
    node->data = std::make_unique<PeakRec>(elem);
    node->next = std::move(list.head_);
    list.head_ = std::move(node);
  } else {
    // 4. The cursor node's element and successor move into a new node behind
    //    it, and the cursor node takes the new element. When the cursor node
    //    was the end node, the new node (no element, no successor) is the end
    //    node now.
    auto node = std::make_unique<LinkedList::Node>();
    node->data = std::move(cur->data);
    node->next = std::move(cur->next);
    cur->next = std::move(node);
    cur->data = std::make_unique<PeakRec>(elem);
  }
  ++list.count_;
  return true;
}

void list_delete_current(LinkedList& list) {
  LinkedList::Node* cur = list.cursor_;
  if (cur == list.head_.get()) {
    // 1. The head's successor becomes the head, and the cursor goes there.
    std::unique_ptr<LinkedList::Node> old = std::move(list.head_);
    list.head_ = std::move(old->next);
    list.cursor_ = list.head_.get();
  } else {
    // 2. The successor's element and successor move into the cursor node,
    //    and the successor node is released. A released end node makes the
    //    cursor node the end node.
    std::unique_ptr<LinkedList::Node> taken = std::move(cur->next);
    cur->data = std::move(taken->data);
    cur->next = std::move(taken->next);
  }
  --list.count_;
}

bool list_remove(LinkedList& list, const PeakRec& key) {
  if (!list_locate(list, key)) return false;
  list_delete_current(list);
  return true;
}

void list_insert_all(LinkedList& destination, LinkedList& source) {
  PeakRec buffer;
  if (list_rewind(source)) {
    do {
      list_get(source, buffer);
      list_insert(destination, buffer);
    } while (list_advance(source));
  }
}

void list_remove_all(LinkedList& destination, LinkedList& source) {
  PeakRec buffer;
  if (list_rewind(source)) {
    do {
      list_get(source, buffer);
      list_remove(destination, buffer);
    } while (list_advance(source));
  }
}

void list_move_all(LinkedList& destination, LinkedList& source) {
  PeakRec buffer;
  if (list_rewind(source)) {
    while (list_get(source, buffer)) {
      list_insert(destination, buffer);
      list_delete_current(source);
    }
  }
}

bool find_match(const PeakRec& rec, LinkedList& list, PeakRec& out, const Resolution& resolution) {
  return support::walk_find_match(rec, list, out, resolution);
}

}  // namespace pktally::model
