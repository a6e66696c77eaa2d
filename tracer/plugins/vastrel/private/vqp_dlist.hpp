// The doubly linked list template. Any node stands for its whole list: head and tail are found by
// walking the links. Invariant: for neighbours a and b, a.next == b exactly when b.prev == a.
// Each instance plugs in a traits struct:
//
//   struct int_dlist_traits {
//     using node = Int_Dlist;                      // C struct {value data; node *prev, *next;}
//     using value = int;
//     static constexpr const char *new_label = "Int_Dlist_New";
//     static constexpr const char *array_label = "Int_Dlist_To_Array";
//     static void release(value v);                // what removing a node does to its value
//     static void print(value v);                  // Print's line per node
//   };
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vq_int_dlist.h"
#include "vqp_list.hpp"

namespace vq {

template <typename Traits>
struct dlist {
  using node = typename Traits::node;
  using value = typename Traits::value;

  static node *make(value v) noexcept
  {
    node *p = list_new_node<node>(Traits::new_label);
    p->data = v;
    return p;
  }

  static node *head(node *p) noexcept
  {
    if (p != nullptr) {
      while (p->prev != nullptr) {
        p = p->prev;
      }
    }
    return p;
  }

  static node *tail(node *p) noexcept
  {
    if (p != nullptr) {
      while (p->next != nullptr) {
        p = p->next;
      }
    }
    return p;
  }

  static node *next(node *p, Dlist_Direction_e d) noexcept
  {
    if (p == nullptr) {
      return nullptr;
    }
    switch (d) {
      case DL_FORWARD:
        return p->next;
      case DL_BACKWARD:
        return p->prev;
      default:
        vq_warn(ERROR_DATA_VALUE);
        return nullptr;
    }
  }

  static int64_t count_backward(const node *p) noexcept
  {
    int64_t n = 0;
    for (; p != nullptr; p = p->prev) {
      ++n;
    }
    return n;
  }

  static int length(const node *p, Dlist_Direction_e d) noexcept
  {
    if (p == nullptr) {
      return 0;
    }
    switch (d) {
      case DL_FORWARD:
        return static_cast<int>(list_count_forward(p));
      case DL_BACKWARD:
        return static_cast<int>(count_backward(p));
      case DL_BOTHDIR:
        return static_cast<int>(count_backward(p) + list_count_forward(p->next));
      default:
        vq_warn(ERROR_DATA_VALUE);
        return -1;
    }
  }

  static node *locate(node *p, int n) noexcept
  {
    for (int64_t k = n; p != nullptr && k > 0; --k) {
      p = p->next;
    }
    for (int64_t k = n; p != nullptr && k < 0; ++k) {
      p = p->prev;
    }
    return p;
  }

  static node *append(node *p1, node *p2) noexcept
  {
    if (p1 == nullptr) {
      return p2;
    }
    if (p2 == nullptr) {
      return p1;
    }
    node *t = tail(p1);
    node *h = head(p2);
    t->next = h;
    h->prev = t;
    return head(p1);
  }

  // A bad end adds nothing: the value stays with the caller.
  static node *add(node *p, value v, Dlist_End_e end) noexcept
  {
    if (p != nullptr && end != DL_HEAD && end != DL_TAIL) {
      vq_warn(ERROR_DATA_VALUE);
      return p;
    }
    node *fresh = make(v);
    if (p == nullptr) {
      return fresh;
    }
    if (end == DL_HEAD) {
      node *h = head(p);
      fresh->next = h;
      h->prev = fresh;
    } else {
      node *t = tail(p);
      fresh->prev = t;
      t->next = fresh;
    }
    return fresh;
  }

  static void insert(node *p, value v) noexcept
  {
    if (p == nullptr) {
      return;
    }
    node *fresh = make(v);
    fresh->prev = p->prev;
    fresh->next = p;
    if (p->prev != nullptr) {
      p->prev->next = fresh;
    }
    p->prev = fresh;
  }

  static node *remove_end(node *p, Dlist_End_e end) noexcept
  {
    if (end != DL_HEAD && end != DL_TAIL) {
      vq_warn(ERROR_DATA_TYPE);
      return nullptr;
    }
    if (p == nullptr) {
      return nullptr;
    }
    node *gone = end == DL_HEAD ? head(p) : tail(p);
    node *rest = end == DL_HEAD ? gone->next : gone->prev;
    detach(gone);
    remove_all(gone);
    return rest;
  }

  static node *remove_node(node *p) noexcept
  {
    if (p == nullptr) {
      return nullptr;
    }
    node *rest = p->prev != nullptr ? p->prev : p->next;
    detach(p);
    remove_all(p);
    return head(rest);
  }

  static void remove_all(node *p) noexcept
  {
    p = head(p);
    while (p != nullptr) {
      node *after = p->next;
      Traits::release(p->data);
      free(p);
      p = after;
    }
  }

  static value unlink(node **pp) noexcept
  {
    node *p = *pp;
    if (p == nullptr) {
      return value{};
    }
    *pp = p->next;
    if (p->next != nullptr) {
      p->next->prev = nullptr;
    }
    const value v = p->data;
    free(p);
    return v;
  }

  static value *to_array(const node *p, int step, value *array, int *length) noexcept
  {
    return list_to_array(p, step, array, length, Traits::array_label);
  }

  static void print(const node *p) noexcept
  {
    if (p == nullptr) {
      print_null_list();
      return;
    }
    printf("Total length: %d\n", length(p, DL_BOTHDIR));
    for (; p != nullptr; p = p->next) {
      Traits::print(p->data);
    }
  }

  static void print_compact(const node *p) noexcept
  {
    if (p == nullptr) {
      print_null_list();
    }
  }

  static void print_f(const node *p, const char *format) noexcept
  {
    if (p == nullptr) {
      print_null_list();
      return;
    }
    list_print_f(p, list_count_forward(p), format);
  }

 private:
  // Joins p's neighbours and leaves p with no links.
  static void detach(node *p) noexcept
  {
    if (p->prev != nullptr) {
      p->prev->next = p->next;
    }
    if (p->next != nullptr) {
      p->next->prev = p->prev;
    }
    p->prev = nullptr;
    p->next = nullptr;
  }
};

}  // namespace vq
