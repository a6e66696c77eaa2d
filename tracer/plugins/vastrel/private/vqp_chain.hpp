// The segment-chain template: a chain {list, iterator, iterator_direction} over a doubly linked
// list of owned nodes, on the list template of vqp_dlist.hpp. Invariant: `list` is the head cell
// (null when the chain is empty) and `iterator` a cell of the list or null. Each family plugs in
//
//   struct locseg_chain_traits {
//     using chain = Locseg_Chain;
//     using cell = Locseg_Node_Dlist;           // {node *data; cell *prev, *next;}
//     using node = Locseg_Node;                 // {shape *locseg; Trace_Record *tr;}
//     using shape = Local_Neuroseg;
//     static constexpr const char *new_label = "New_Locseg_Chain";
//     static constexpr const char *cell_label = "Locseg_Node_Dlist_New";
//     static void kill_node(node *p);
//   };
#pragma once

#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_dlist.hpp"

namespace vq {

template <typename Traits>
struct chain {
  using chain_t = typename Traits::chain;
  using cell = typename Traits::cell;
  using node = typename Traits::node;
  using shape = typename Traits::shape;

  struct cell_traits {
    using node = cell;
    using value = typename Traits::node *;
    static constexpr const char *new_label = Traits::cell_label;
    static constexpr const char *array_label = Traits::cell_label;
    static void release(value v) { Traits::kill_node(v); }
    static void print(value) {}
  };
  using list = dlist<cell_traits>;

  static chain_t *make_empty() noexcept
  {
    auto *c = static_cast<chain_t *>(Guarded_Malloc(sizeof(chain_t), Traits::new_label));
    c->list = nullptr;
    c->iterator = nullptr;
    c->iterator_direction = DL_FORWARD;
    return c;
  }

  static chain_t *make(node *p) noexcept
  {
    chain_t *c = make_empty();
    if (p != nullptr) {
      c->list = list::make(p);
    }
    return c;
  }

  static void clean(chain_t *c) noexcept
  {
    if (c != nullptr) {
      if (c->list != nullptr) {
        list::remove_all(c->list);
      }
      c->list = nullptr;
      c->iterator = nullptr;
    }
  }

  static void kill(chain_t *c) noexcept
  {
    clean(c);
    free(c);
  }

  static bool is_empty(const chain_t *c) noexcept { return c == nullptr || c->list == nullptr; }

  static int length(const chain_t *c) noexcept
  {
    return is_empty(c) ? 0 : list::length(c->list, DL_FORWARD);
  }

  static void check_end(Dlist_End_e end) noexcept
  {
    if (end != DL_HEAD && end != DL_TAIL) {
      vq_error(ERROR_DATA_VALUE);
    }
  }

  static void add_node(chain_t *c, node *p, Dlist_End_e end) noexcept
  {
    check_end(end);
    if (p == nullptr) {
      return;
    }
    if (c->list == nullptr) {
      c->list = list::make(p);
      return;
    }
    cell *fresh = list::add(c->list, p, end);
    if (end == DL_HEAD) {
      c->list = fresh;
    }
  }

  // The node in a new cell right after `at`, a cell of the chain.
  static void insert_after(cell *at, node *p) noexcept
  {
    cell *fresh = list::make(p);
    fresh->prev = at;
    fresh->next = at->next;
    if (at->next != nullptr) {
      at->next->prev = fresh;
    }
    at->next = fresh;
  }

  static cell *tail_cell(const chain_t *c) noexcept { return is_empty(c) ? nullptr : list::tail(c->list); }

  static node *head(const chain_t *c) noexcept { return is_empty(c) ? nullptr : c->list->data; }

  static node *tail(const chain_t *c) noexcept
  {
    cell *t = tail_cell(c);
    return t == nullptr ? nullptr : t->data;
  }

  static shape *seg(const node *p) noexcept { return p == nullptr ? nullptr : p->locseg; }

  static void iterator_start(chain_t *c, Dlist_End_e end) noexcept
  {
    check_end(end);
    if (c == nullptr) {
      return;
    }
    c->iterator = end == DL_HEAD ? c->list : tail_cell(c);
    c->iterator_direction = end == DL_HEAD ? DL_FORWARD : DL_BACKWARD;
  }

  static node *next_node(chain_t *c) noexcept
  {
    cell *at = c == nullptr ? nullptr : c->iterator;
    if (at == nullptr) {
      return nullptr;
    }
    c->iterator = c->iterator_direction == DL_BACKWARD ? at->prev : at->next;
    return at->data;
  }

  static cell *cell_at(const chain_t *c, int index) noexcept
  {
    if (is_empty(c) || index < 0) {
      return nullptr;
    }
    return list::locate(c->list, index);
  }

  static void remove_end(chain_t *c, Dlist_End_e end) noexcept
  {
    if (end != DL_HEAD && end != DL_TAIL) {
      vq_warn(ERROR_DATA_TYPE);
      return;
    }
    if (is_empty(c)) {
      return;
    }
    cell *gone = end == DL_HEAD ? c->list : tail_cell(c);
    if (c->iterator == gone) {
      c->iterator = nullptr;
    }
    cell *rest = list::remove_end(c->list, end);
    c->list = end == DL_HEAD ? rest : (rest == nullptr ? nullptr : c->list);
  }

  // Turns the list end for end in place: every cell's links are exchanged.
  static void reverse(chain_t *c) noexcept
  {
    cell *last = nullptr;
    for (cell *p = c->list; p != nullptr;) {
      cell *after = p->next;
      p->next = p->prev;
      p->prev = after;
      last = p;
      p = after;
    }
    c->list = last;
  }

  // Cells from index `from` on become a chain of their own (empty when from is past the end).
  static chain_t *split_off(chain_t *c, int from) noexcept
  {
    chain_t *rest = make_empty();
    cell *first = cell_at(c, from);
    if (first == nullptr) {
      return rest;
    }
    if (first->prev != nullptr) {
      first->prev->next = nullptr;
      first->prev = nullptr;
    } else {
      c->list = nullptr;
    }
    rest->list = first;
    c->iterator = nullptr;
    return rest;
  }
};

}  // namespace vq
