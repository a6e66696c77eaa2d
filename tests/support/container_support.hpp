// Helpers for the container tests: standard-output capture around a call, a scoped
// decimal-comma locale, and the array-list instances as a table (Alist<E> maps each element type
// to its exported functions, so that a typed suite also proves each name reaches its instance).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vq_int64_arraylist.h"
#include "vq_int_arraylist.h"
#include "vq_neuron_component_arraylist.h"
#include "vq_stack_tile_arraylist.h"
#include "vq_stack_tile_i_arraylist.h"
#include "vq_swc_arraylist.h"
#include "vq_unipointer_arraylist.h"

namespace vq_test {

template <typename F>
std::string stdout_of(F call)
{
  fflush(stdout);
  testing::internal::CaptureStdout();
  call();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Switches the process to a German locale (decimal comma) for its lifetime; ok() is false when
// the host lacks it.
class Comma_Locale {
 public:
  Comma_Locale() : old_(setlocale(LC_ALL, nullptr)) { ok_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
  ~Comma_Locale() { setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

template <typename E>
struct Alist;

#define VQ_TEST_ALIST(E, T, grow)                         \
  using list = T;                                         \
  using elem = E;                                         \
  static constexpr const char *grow_label = grow;         \
  static constexpr auto make_new = New_##T;               \
  static constexpr auto new_ = T##_New;                   \
  static constexpr auto make = Make_##T;                  \
  static constexpr auto wrap = T##_Wrap;                  \
  static constexpr auto free_list = T##_Free;             \
  static constexpr auto kill = Kill_##T;                  \
  static constexpr auto at = T##_At;                      \
  static constexpr auto last = T##_Last;                  \
  static constexpr auto at_r = T##_At_R;                  \
  static constexpr auto add = T##_Add;                    \
  static constexpr auto insert = T##_Insert;              \
  static constexpr auto take = T##_Take;                  \
  static constexpr auto take_last = T##_Take_Last;        \
  static constexpr auto set_length = T##_Set_Length;      \
  static constexpr auto set = T##_Set;                    \
  static constexpr auto swap = T##_Swap;

// of(k) makes an element identified by k (k >= 1), key(e) gives k back, 0 for a zeroed element.
template <>
struct Alist<int> {
  VQ_TEST_ALIST(int, Int_Arraylist, "int_arraylist_grow")
  static constexpr bool clears_reserve = true;
  static int of(int k) { return k; }
  static int64_t key(int e) { return e; }
  static void print(const list *l) { Print_Int_Arraylist(l, "%d"); }
};

template <>
struct Alist<int64_t> {
  VQ_TEST_ALIST(int64_t, Int64_Arraylist, "int64_arraylist_grow")
  static constexpr bool clears_reserve = false;
  static int64_t of(int k) { return int64_t{k} << 33; }
  static int64_t key(int64_t e) { return e >> 33; }
  static void print(const list *l) { Print_Int64_Arraylist(l, "%lld"); }
};

template <>
struct Alist<Swc_Node> {
  VQ_TEST_ALIST(Swc_Node, Swc_Arraylist, "swc_arraylist_grow")
  static constexpr bool clears_reserve = false;
  static Swc_Node of(int k) { return Swc_Node{k, 2, 1.5, 0.0, 0.0, 0.0, k - 1, 0}; }
  static int64_t key(const Swc_Node &e) { return e.id; }
  static void print(const list *l) { Print_Swc_Arraylist(l); }
};

template <>
struct Alist<Stack_Tile> {
  VQ_TEST_ALIST(Stack_Tile, Stack_Tile_Arraylist, "stack_tile_arraylist_grow")
  static constexpr bool clears_reserve = false;
  static Stack_Tile of(int k) { return Stack_Tile{nullptr, {static_cast<double>(k), 0.5, 0.0}}; }
  static int64_t key(const Stack_Tile &e) { return static_cast<int64_t>(e.offset[0]); }
  static void print(const list *l) { Print_Stack_Tile_Arraylist(l); }
};

template <>
struct Alist<Stack_Tile_I> {
  VQ_TEST_ALIST(Stack_Tile_I, Stack_Tile_I_Arraylist, "stack_tile_i_arraylist_grow")
  static constexpr bool clears_reserve = false;
  static Stack_Tile_I of(int k) { return Stack_Tile_I{nullptr, {k, 7, 0}}; }
  static int64_t key(const Stack_Tile_I &e) { return e.offset[0]; }
  static void print(const list *l) { Print_Stack_Tile_I_Arraylist(l); }
};

template <>
struct Alist<Neuron_Component> {
  VQ_TEST_ALIST(Neuron_Component, Neuron_Component_Arraylist, "neuron_component_arraylist_grow")
  static constexpr bool clears_reserve = false;
  // Tagged with the key; such components are never cleaned (the list is released with Free).
  static Neuron_Component of(int k) { return Neuron_Component{k, nullptr}; }
  static int64_t key(const Neuron_Component &e) { return e.type; }
  static void print(const list *l) { Print_Neuron_Component_Arraylist(l); }
};

template <>
struct Alist<unipointer_t> {
  VQ_TEST_ALIST(unipointer_t, Unipointer_Arraylist, "unipointer_arraylist_grow")
  static constexpr bool clears_reserve = true;
  // Addresses used as keys only, never dereferenced or freed.
  static unipointer_t of(int k) { return reinterpret_cast<unipointer_t>(static_cast<uintptr_t>(k) * 16); }
  static int64_t key(unipointer_t e) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(e) / 16); }
  static void print(const list *l) { Print_Unipointer_Arraylist(l); }
};

#undef VQ_TEST_ALIST

}  // namespace vq_test
