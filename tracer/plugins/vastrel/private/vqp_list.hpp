// What the singly and the doubly linked lists share: both walk from a node along `next`, and
// copy and print the values met on the way the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_locale.hpp"

namespace vq {

// Nodes from p to the end of its list, p included.
template <typename Node>
int64_t list_count_forward(const Node *p) noexcept
{
  int64_t n = 0;
  for (; p != nullptr; p = p->next) {
    ++n;
  }
  return n;
}

template <typename Node>
Node *list_new_node(const char *label) noexcept
{
  Node *p = static_cast<Node *>(Guarded_Malloc(sizeof(Node), label));
  *p = Node{};
  return p;
}

// The values from p to the end, written at positions a, a + step, ... (step <= 0) or 0, step, ...
// (step > 0), where a = (n - 1)|step| for n values; *length gets a + 1. An empty list spans no
// positions whatever the step. Positions and sizes are 64-bit; a size that does not fit asks the
// allocator for everything, which ends the process through the guarded path.
template <typename Node, typename Value>
Value *list_to_array(const Node *p, int step, Value *array, int *length, const char *label) noexcept
{
  if (step == 0) {
    vq_warn(EXCEPTION_THROWN);
  }
  const int64_t n = list_count_forward(p);
  const int64_t stride = step < 0 ? -static_cast<int64_t>(step) : step;
  const int64_t span = n == 0 ? 0 : (n - 1) * stride + 1;
  if (array == nullptr) {
    size_t bytes = SIZE_MAX;
    if (!checked_mul(static_cast<size_t>(span), sizeof(Value), &bytes)) {
      bytes = SIZE_MAX;
    }
    array = static_cast<Value *>(Guarded_Malloc(bytes, label));
  }
  int64_t pos = step <= 0 ? span - 1 : 0;
  for (; p != nullptr; p = p->next) {
    array[pos] = p->data;
    pos += step;
  }
  if (length != nullptr) {
    *length = static_cast<int>(span);
  }
  return array;
}

inline void print_null_list() noexcept { printf("Null list.\n"); }

// "Total length: %d\n", then every value from p to the end with the caller's format and a blank,
// then a newline; numbers in the C locale.
template <typename Node>
void list_print_f(const Node *p, int64_t total, const char *format) noexcept
{
  C_Locale_Scope c_locale;
  printf("Total length: %d\n", static_cast<int>(total));
  for (; p != nullptr; p = p->next) {
    printf(format, p->data);
    printf(" ");
  }
  printf("\n");
}

}  // namespace vq
