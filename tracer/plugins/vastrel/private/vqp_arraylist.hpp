// The array-list template behind the seven *_Arraylist modules: a record {length, capacity, array}
// whose storage doubles when the list becomes full. One traits struct per instance gives:
//   list, elem                the C record and its element type
//   new_label, grow_label     allocation labels ("Int_Arraylist_New", "int_arraylist_grow")
//   set_clears_reserve        whether Set zeroes every slot from length to capacity - 1
//   print_elem(const elem *, const char *format)   one element of Print (format may be null)
//   kill_elem(elem *)         optional: what Kill does to each element before freeing
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_error.hpp"
#include "vqp_locale.hpp"

namespace vq {

template <typename Traits>
struct arraylist {
  using list = typename Traits::list;
  using elem = typename Traits::elem;
  static_assert(std::is_trivially_copyable_v<elem>, "elements move with memmove");

  static constexpr int64_t growth_coeff = 2;

  // Storage of the list is always zero-filled beyond what the caller wrote, so that Set past the
  // end, Set_Length and Kill hooks never meet indeterminate bytes.
  static list *make(int length, int margin) noexcept
  {
    const int64_t capacity = static_cast<int64_t>(length) + margin;
    if (length < 0 || margin < 0 || capacity > INT_MAX) {
      vq_warn(ERROR_DATA_VALUE);
      return nullptr;
    }
    list *l = static_cast<list *>(Guarded_Malloc(sizeof(list), Traits::new_label));
    l->length = length;
    l->capacity = static_cast<int>(capacity);
    l->array = capacity < 1 ? nullptr
                            : static_cast<elem *>(Guarded_Calloc(static_cast<size_t>(capacity), sizeof(elem),
                                                                 Traits::new_label));
    return l;
  }

  static list *make_new() noexcept { return make(0, 1); }

  static list *wrap(elem *array, int n) noexcept
  {
    if (array == nullptr) {
      return nullptr;
    }
    list *l = static_cast<list *>(Guarded_Malloc(sizeof(list), Traits::new_label));
    l->length = n;
    l->capacity = n;
    l->array = array;
    return l;
  }

  static void free_list(list *l) noexcept
  {
    if (l != nullptr) {
      free(l->array);
      free(l);
    }
  }

  static void kill(list *l) noexcept
  {
    if (l == nullptr) {
      return;
    }
    if constexpr (requires(elem *e) { Traits::kill_elem(e); }) {
      for (int i = 0; i < l->length; ++i) {
        Traits::kill_elem(l->array + i);
      }
    }
    free_list(l);
  }

  // The capacity that repeated doubling reaches from `capacity` (0 becomes 2 first) before it
  // holds `need` slots, and the storage grown to it in one reallocation: the old slots are kept,
  // every new one reads 0. Past INT_MAX slots the process ends as an allocation failure would,
  // before anything is allocated.
  static void grow_to(list *l, int64_t need) noexcept
  {
    int64_t capacity = l->capacity;
    do {
      capacity = capacity == 0 ? 2 : capacity * growth_coeff;
    } while (capacity < need && capacity <= INT_MAX);
    if (capacity > INT_MAX) {
      module_exit(Traits::grow_label, "Out of memory");
    }
    void *p = Guarded_Realloc(l->array, static_cast<size_t>(capacity) * sizeof(elem), Traits::grow_label);
    elem *a = static_cast<elem *>(p);
    const int64_t old = l->capacity > 0 ? l->capacity : 0;
    memset(static_cast<void *>(a + old), 0, static_cast<size_t>(capacity - old) * sizeof(elem));
    l->array = a;
    l->capacity = static_cast<int>(capacity);
  }

  static elem at(const list *l, int index) noexcept { return l->array[index]; }
  static elem last(const list *l) noexcept { return l->array[l->length - 1]; }
  static elem *at_r(const list *l, int index) noexcept { return l->array + index; }

  // One doubling when the Add fills the storage (or finds it full): a list grown this way always
  // keeps a free slot, while a full wrapped buffer of one element ends with none.
  static void add(list *l, elem e) noexcept
  {
    const int64_t length = static_cast<int64_t>(l->length) + 1;
    if (length >= l->capacity) {
      grow_to(l, length);
    }
    l->length = static_cast<int>(length);
    l->array[length - 1] = e;
  }

  static void set(list *l, int index, elem e) noexcept
  {
    if (index >= l->length) {
      const int64_t length = static_cast<int64_t>(index) + 1;
      if (l->capacity < length) {
        grow_to(l, length);
      }
      l->length = static_cast<int>(length);
    }
    if constexpr (Traits::set_clears_reserve) {
      memset(static_cast<void *>(l->array + l->length), 0,
             static_cast<size_t>(l->capacity - l->length) * sizeof(elem));
    }
    l->array[index] = e;
  }

  static void insert(list *l, int index, elem e) noexcept
  {
    if (index < l->length) {
      const int64_t length = static_cast<int64_t>(l->length) + 1;
      if (length >= l->capacity) {
        grow_to(l, length);
      }
      l->length = static_cast<int>(length);
      memmove(static_cast<void *>(l->array + index + 1), l->array + index,
              static_cast<size_t>(length - 1 - index) * sizeof(elem));
    }
    set(l, index, e);
  }

  static elem take(list *l, int index) noexcept
  {
    const elem e = l->array[index];
    memmove(static_cast<void *>(l->array + index), l->array + index + 1,
            static_cast<size_t>(l->length - 1 - index) * sizeof(elem));
    --l->length;
    return e;
  }

  static elem take_last(list *l) noexcept { return l->array[--l->length]; }

  static void set_length(list *l, int length) noexcept
  {
    if (l->capacity < length) {
      grow_to(l, length);
    }
    l->length = length;
  }

  static void swap(list *l, int idx1, int idx2) noexcept
  {
    if (idx1 < 0 || idx2 < 0 || idx1 >= l->length || idx2 >= l->length) {
      vq_warn(ERROR_DATA_VALUE);
      return;
    }
    const elem t = l->array[idx1];
    l->array[idx1] = l->array[idx2];
    l->array[idx2] = t;
  }

  static void print(const list *l, const char *format) noexcept
  {
    const C_Locale_Scope c_locale;
    printf("%d elements: ", l->length);
    for (int i = 0; i < l->length; ++i) {
      Traits::print_elem(l->array + i, format);
    }
    printf("\n");
  }
};

// print_elem of the integer instances: the caller's format, then one blank.
template <typename T>
inline void print_formatted(const T *e, const char *format) noexcept
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  printf(format, *e);
#pragma GCC diagnostic pop
  putchar(' ');
}

}  // namespace vq
