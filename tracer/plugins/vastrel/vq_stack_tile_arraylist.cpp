/*
 * Provides the C interface of a growable tile list by instantiating the shared vq::arraylist
 * template. The traits struct supplies the record types, the labels and the per-element print and
 * kill actions, and each exported function passes its arguments straight to the matching template
 * member. Tiles travel by value, but a copied tile still points to the same Stack.
 */
#include "vq_stack_tile_arraylist.h"

#include <cstdlib>

#include "vqp_arraylist.hpp"

namespace {

struct stack_tile_arraylist_traits {
  using list = Stack_Tile_Arraylist;
  using elem = Stack_Tile;
  static constexpr const char *new_label = "Stack_Tile_Arraylist_New";
  static constexpr const char *grow_label = "stack_tile_arraylist_grow";
  static constexpr bool set_clears_reserve = false;
  // The text argument is left unnamed and unused because Print_Stack_Tile fixes its own layout.
  static void print_elem(const elem *e, const char *) noexcept { Print_Stack_Tile(e); }
  // Clean, not Kill_Stack_Tile: an element sits inside the list's array, so freeing its address as
  // a separate allocation would be invalid.
  static void kill_elem(elem *e) noexcept { Clean_Stack_Tile(e); }
};

using arraylist = vq::arraylist<stack_tile_arraylist_traits>;

}  // namespace

extern "C" Stack_Tile_Arraylist *New_Stack_Tile_Arraylist(void) noexcept { return arraylist::make_new(); }
extern "C" Stack_Tile_Arraylist *Stack_Tile_Arraylist_New(int length, int margin) noexcept { return arraylist::make(length, margin); }
// Same call as Stack_Tile_Arraylist_New, so both names give identical lists.
extern "C" Stack_Tile_Arraylist *Make_Stack_Tile_Arraylist(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Stack_Tile_Arraylist *Stack_Tile_Arraylist_Wrap(Stack_Tile *array, int n) noexcept { return arraylist::wrap(array, n); }
extern "C" void Stack_Tile_Arraylist_Free(Stack_Tile_Arraylist *a) noexcept { arraylist::free_list(a); }
extern "C" void Kill_Stack_Tile_Arraylist(Stack_Tile_Arraylist *a) noexcept { arraylist::kill(a); }
// The result shares its stack pointer with the list's element; cleaning both would kill one stack
// twice.
extern "C" Stack_Tile Stack_Tile_Arraylist_At(const Stack_Tile_Arraylist *a, int index) noexcept { return arraylist::at(a, index); }
extern "C" Stack_Tile Stack_Tile_Arraylist_Last(const Stack_Tile_Arraylist *a) noexcept { return arraylist::last(a); }
extern "C" Stack_Tile *Stack_Tile_Arraylist_At_R(const Stack_Tile_Arraylist *a, int index) noexcept { return arraylist::at_r(a, index); }
// The caller's own tile still holds the stack pointer afterwards, but the list now owns that
// stack, so the caller must not clean its copy as well.
extern "C" void Stack_Tile_Arraylist_Add(Stack_Tile_Arraylist *a, Stack_Tile item) noexcept { arraylist::add(a, item); }
extern "C" void Stack_Tile_Arraylist_Insert(Stack_Tile_Arraylist *a, int index, Stack_Tile item) noexcept { arraylist::insert(a, index, item); }
extern "C" Stack_Tile Stack_Tile_Arraylist_Take(Stack_Tile_Arraylist *a, int index) noexcept { return arraylist::take(a, index); }
extern "C" Stack_Tile Stack_Tile_Arraylist_Take_Last(Stack_Tile_Arraylist *a) noexcept { return arraylist::take_last(a); }
extern "C" void Stack_Tile_Arraylist_Set_Length(Stack_Tile_Arraylist *a, int length) noexcept { arraylist::set_length(a, length); }
extern "C" void Stack_Tile_Arraylist_Set(Stack_Tile_Arraylist *a, int index, Stack_Tile item) noexcept { arraylist::set(a, index, item); }
extern "C" void Stack_Tile_Arraylist_Swap(Stack_Tile_Arraylist *a, int idx1, int idx2) noexcept { arraylist::swap(a, idx1, idx2); }
extern "C" void Print_Stack_Tile_Arraylist(const Stack_Tile_Arraylist *a) noexcept { arraylist::print(a, nullptr); }
