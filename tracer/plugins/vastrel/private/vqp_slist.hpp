// The singly linked list template. A list is a pointer to its head node; the empty list is null.
// Each instance plugs in a traits struct:
//
//   struct int_list_traits {
//     using node = Int_List;                       // C struct {value data; node *next;}
//     using value = int;
//     static constexpr const char *new_label = "Int_List_New";
//     static constexpr const char *array_label = "Int_List_To_Array";
//     static void release(value v);                // what Remove does to a value
//     static void print(value v);                  // Print's line per node
//     static void print_compact(int item, value v);  // Print_Compact's line per node
//   };
//
// and the module spells out one-line wrappers: Int_List_Add(...) { return vq::slist<T>::add(...); }
#pragma once

#include <cstdlib>

#include "vqp_list.hpp"

namespace vq {

template <typename Traits>
struct slist {
  using node = typename Traits::node;
  using value = typename Traits::value;

  static node *make() noexcept { return list_new_node<node>(Traits::new_label); }

  static void set_data(node *p, value v) noexcept { p->data = v; }

  // Pushes a node at the front; returns the previous head.
  static node *add(node **pp, value v) noexcept
  {
    node *p = make();
    p->data = v;
    p->next = *pp;
    *pp = p;
    return p->next;
  }

  static node *last(node *p) noexcept
  {
    if (p == nullptr) {
      return nullptr;
    }
    while (p->next != nullptr) {
      p = p->next;
    }
    return p;
  }

  static node *add_last(node *p, value v) noexcept
  {
    node *tail = make();
    tail->data = v;
    last(p)->next = tail;
    return tail;
  }

  static void remove(node **pp) noexcept
  {
    node *p = *pp;
    if (p == nullptr) {
      return;
    }
    *pp = p->next;
    Traits::release(p->data);
    free(p);
  }

  static void remove_last(node *p) noexcept
  {
    if (p == nullptr) {
      return;
    }
    node *before = nullptr;
    while (p->next != nullptr) {
      before = p;
      p = p->next;
    }
    if (before != nullptr) {
      before->next = nullptr;
    }
    Traits::release(p->data);
    free(p);
  }

  static value unlink(node **pp) noexcept
  {
    node *p = *pp;
    if (p == nullptr) {
      return value{};
    }
    *pp = p->next;
    const value v = p->data;
    free(p);
    return v;
  }

  static void removeall(node **pp) noexcept
  {
    if (pp == nullptr) {
      return;
    }
    while (*pp != nullptr) {
      remove(pp);
    }
  }

  static void unlinkall(node **pp) noexcept
  {
    if (pp == nullptr) {
      return;
    }
    while (*pp != nullptr) {
      unlink(pp);
    }
  }

  static void kill(node *p) noexcept { removeall(&p); }

  static int length(const node *p) noexcept { return static_cast<int>(list_count_forward(p)); }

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
    printf("Total length: %d\n", length(p));
    for (; p != nullptr; p = p->next) {
      Traits::print(p->data);
    }
  }

  static void print_compact(const node *p) noexcept
  {
    if (p == nullptr) {
      print_null_list();
      return;
    }
    for (int item = 1; p != nullptr; p = p->next, ++item) {
      Traits::print_compact(item, p->data);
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

  // The queue adds at the end; on an empty list the new node becomes the head.
  static node *queue_en(node **pp, value v) noexcept
  {
    if (*pp != nullptr) {
      return add_last(*pp, v);
    }
    *pp = make();
    (*pp)->data = v;
    return *pp;
  }

  static value peek(const node *p) noexcept { return p->data; }
};

}  // namespace vq
