// Binary min-heaps kept 1-based in an integer array list (slot 0 a dummy): the plain heap over
// the elements themselves (Int_Arraylist, Int64_Arraylist) and the indexed heap of vertex indices
// ordered by an outside key array, with a per-vertex mark array checked[v] = slot + 1 for every
// queued vertex (Int_Arraylist only).
//
// Moves use a hole instead of swaps: the moving element is held aside, the elements it passes
// shift by one level, and it is written once where it stops. Comparisons are strict and ties go to
// the left child, so every slot and every mark ends exactly as the sequence of swaps would leave
// it. Everything here is inline so that the searches of the library can use it without a call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vq_error.h"
#include "vq_int_arraylist.h"
#include "vqp_arraylist.hpp"
#include "vqp_locale.hpp"

namespace vq {

template <typename Traits>
struct int_heap {
  using list = typename Traits::list;
  using elem = typename Traits::elem;
  using base = arraylist<Traits>;

  static int parent(const list *h, int child) noexcept { return (child > 1 && child < h->length) ? child / 2 : 0; }

  static int leftchild(const list *h, int p) noexcept
  {
    const int64_t left = static_cast<int64_t>(p) * 2;
    return (p > 0 && p < h->length && left < h->length) ? static_cast<int>(left) : 0;
  }

  static int small_child(const list *h, int p) noexcept
  {
    const int left = leftchild(h, p);
    if (left != 0 && left + 1 < h->length && h->array[left + 1] < h->array[left]) {
      return left + 1;
    }
    return left;
  }

  static int depth(const list *h) noexcept
  {
    int d = 0;
    for (int n = h->length - 1; n > 0; n /= 2) {
      ++d;
    }
    return d;
  }

  // Positions outside the storage read nothing: the warning, then 0.
  static elem node_at(const list *h, int depth, int rank) noexcept
  {
    const int64_t slot = (depth >= 1 && depth <= 32) ? (int64_t{1} << (depth - 1)) + rank : -1;
    if (slot < 0 || slot >= h->length) {
      vq_warn(EXCEPTION_THROWN);
      return 0;
    }
    return h->array[slot];
  }

  static void sift_up(elem *a, int slot, elem item) noexcept
  {
    for (int p = slot / 2; p > 0 && item < a[p]; p = slot / 2) {
      a[slot] = a[p];
      slot = p;
    }
    a[slot] = item;
  }

  static void add(list *h, elem item) noexcept
  {
    if (h->length == 0) {
      base::add(h, 0);
    }
    base::add(h, item);
    sift_up(h->array, h->length - 1, item);
  }

  // The hole left at the root goes down the path of smaller children (right only when strictly
  // smaller) to the bottom, and the last element then rises from there while it is strictly
  // smaller than its parent. That path does not depend on the moving element, and equal
  // integers are indistinguishable, so the slots end as the top-down sift leaves them, with
  // one comparison per level instead of two.
  static elem remove(list *h) noexcept
  {
    elem *a = h->array;
    const elem root = a[1];
    const int length = --h->length;
    const elem item = a[length];
    int slot = 1;
    // A branch, not a conditional move: predicted speculation overlaps the loads of the next
    // levels, while a select would chain each load on the previous comparison.
    for (int c = 2; c < length; c = 2 * slot) {
      if (c + 1 < length && a[c + 1] < a[c]) {
        ++c;
      }
      a[slot] = a[c];
      slot = c;
    }
    sift_up(a, slot, item);
    return root;
  }

  static void print(const list *h, const char *format) noexcept
  {
    const C_Locale_Scope c_locale;
    printf("A heap with depth %d:\n", depth(h));
    for (int i = 1; i < h->length; ++i) {
      print_formatted(h->array + i, format);
      if (((i + 1) & i) == 0) {
        printf("\n");
      }
    }
    printf("\n");
  }

  static int verify(const list *h) noexcept
  {
    for (int i = h->length - 1; i >= 2; --i) {
      if (h->array[i] < h->array[i / 2]) {
        return i;
      }
    }
    return 0;
  }

  static void sort(list *l) noexcept
  {
    const int n = l->length;
    if (n < 1) {
      return;
    }
    list *h = base::make(1, n);
    base::add(h, l->array[0]);
    for (int i = 1; i < n; ++i) {
      add(h, l->array[i]);
    }
    l->length = 0;
    for (int i = 0; i < n; ++i) {
      base::add(l, remove(h));
    }
    base::free_list(h);
  }
};

// The indexed heap on Int_Arraylist. A vertex v is queued at slot checked[v] - 1 when
// checked[v] >= 2; every move rewrites the mark of the vertex moved.
template <typename Traits>
struct int_heap_i {
  using list = typename Traits::list;
  using base = arraylist<Traits>;

  static int small_child(const list *h, int p, const double *value) noexcept
  {
    const int left = int_heap<Traits>::leftchild(h, p);
    if (left != 0 && left + 1 < h->length && value[h->array[left + 1]] < value[h->array[left]]) {
      return left + 1;
    }
    return left;
  }

  static void sift_up(int *a, int slot, int item, const double *value, int *checked) noexcept
  {
    const double key = value[item];
    for (int p = slot / 2; p > 0; p = slot / 2) {
      const int pv = a[p];
      if (!(key < value[pv])) {
        break;
      }
      a[slot] = pv;
      checked[pv] = slot + 1;
      slot = p;
    }
    a[slot] = item;
    checked[item] = slot + 1;
  }

  static void sift_down(int *a, int length, int slot, int item, const double *value, int *checked) noexcept
  {
    const double key = value[item];
    for (;;) {
      int c = 2 * slot;
      if (c >= length) {
        break;
      }
      if (c + 1 < length && value[a[c + 1]] < value[a[c]]) {
        ++c;
      }
      const int cv = a[c];
      const double ck = value[cv];
      if (!(key > ck)) {
        break;
      }
      a[slot] = cv;
      checked[cv] = slot + 1;
      slot = c;
    }
    a[slot] = item;
    checked[item] = slot + 1;
  }

  static void add(list *h, int item, const double *value, int *checked) noexcept
  {
    if (h->length == 0) {
      base::add(h, 0);
    }
    base::add(h, item);
    sift_up(h->array, h->length - 1, item, value, checked);
  }

  // A vertex whose mark does not name a slot below the root is left alone, as the swaps would.
  static void update(list *h, int item, const double *value, int *checked) noexcept
  {
    const int slot = checked[item] - 1;
    if (slot < 2 || slot >= h->length) {
      return;
    }
    sift_up(h->array, slot, item, value, checked);
  }

  static int remove(list *h, const double *value, int *checked) noexcept
  {
    int *a = h->array;
    const int root = a[1];
    checked[root] = 0;
    const int length = --h->length;
    if (length > 1) {
      sift_down(a, length, 1, a[length], value, checked);
    }
    return root;
  }

  // The moved vertex goes up when it is lighter than the slot's parent, else down, so heap order
  // holds afterwards in both directions.
  static int remove_at(list *h, int index, const double *value, int *checked) noexcept
  {
    const int slot = checked[index] - 1;
    if (slot < 1 || slot >= h->length) {
      return 0;
    }
    int *a = h->array;
    const int kept = a[slot];
    checked[kept] = 0;
    const int length = --h->length;
    if (slot < length) {
      const int moved = a[length];
      if (slot > 1 && value[moved] < value[a[slot / 2]]) {
        sift_up(a, slot, moved, value, checked);
      } else {
        sift_down(a, length, slot, moved, value, checked);
      }
    }
    return kept;
  }

  static void print(const list *h, const double *value) noexcept
  {
    const C_Locale_Scope c_locale;
    printf("A heap with depth %d:\n", int_heap<Traits>::depth(h));
    for (int i = 1; i < h->length; ++i) {
      printf("%g ", value[h->array[i]]);
      if (((i + 1) & i) == 0) {
        printf("\n");
      }
    }
    printf("\n");
  }

  static int verify(const list *h, const double *value) noexcept
  {
    for (int i = h->length - 1; i >= 2; --i) {
      if (value[h->array[i]] < value[h->array[i / 2]]) {
        return i;
      }
    }
    return 0;
  }
};

// The Int_Arraylist instance, for the searches of the library that drive the indexed heap inline.
struct int_arraylist_traits {
  using list = Int_Arraylist;
  using elem = int;
  static constexpr const char *new_label = "Int_Arraylist_New";
  static constexpr const char *grow_label = "int_arraylist_grow";
  static constexpr bool set_clears_reserve = true;
  static void print_elem(const int *e, const char *format) noexcept { print_formatted(e, format); }
};

using int_list_ops = arraylist<int_arraylist_traits>;
using int_heap_ops = int_heap<int_arraylist_traits>;
using int_heap_i_ops = int_heap_i<int_arraylist_traits>;

}  // namespace vq
