/*
 * Gives lists of 64-bit integers, and heaps kept in those same lists, their C interface. One
 * traits struct supplies the list type, element type, labels and element printer to two templates,
 * arraylist and int_heap, and each exported function forwards to one of them. A heap has no type
 * of its own: it is an Int64_Arraylist whose element order the heap calls maintain.
 */
#include "vq_int64_arraylist.h"

#include <cstdlib>

#include "vqp_int_heap.hpp"

namespace {

// Both templates are instantiated from this struct, so a change here affects list and heap
// functions alike.
struct int64_arraylist_traits {
  using list = Int64_Arraylist;
  using elem = int64_t;
  static constexpr const char *new_label = "Int64_Arraylist_New";
  static constexpr const char *grow_label = "int64_arraylist_grow";
  static constexpr bool set_clears_reserve = false;
  // The format is passed on unchanged, so it has to suit a 64-bit value.
  static void print_elem(const elem *e, const char *format) noexcept { vq::print_formatted(e, format); }
};

using arraylist = vq::arraylist<int64_arraylist_traits>;
using heap = vq::int_heap<int64_arraylist_traits>;

}  // namespace

extern "C" Int64_Arraylist *New_Int64_Arraylist(void) noexcept { return arraylist::make_new(); }
extern "C" Int64_Arraylist *Int64_Arraylist_New(int length, int margin) noexcept { return arraylist::make(length, margin); }
// The same call as Int64_Arraylist_New, so the two names are interchangeable.
extern "C" Int64_Arraylist *Make_Int64_Arraylist(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Int64_Arraylist *Int64_Arraylist_Wrap(int64_t *array, int n) noexcept { return arraylist::wrap(array, n); }
extern "C" void Int64_Arraylist_Free(Int64_Arraylist *a) noexcept { arraylist::free_list(a); }
extern "C" void Kill_Int64_Arraylist(Int64_Arraylist *a) noexcept { arraylist::kill(a); }
extern "C" int64_t Int64_Arraylist_At(const Int64_Arraylist *a, int index) noexcept { return arraylist::at(a, index); }
extern "C" int64_t Int64_Arraylist_Last(const Int64_Arraylist *a) noexcept { return arraylist::last(a); }
// Yields a pointer, not a copy. Do not hold it across calls that lengthen the list, since growing
// may move the elements.
extern "C" int64_t *Int64_Arraylist_At_R(const Int64_Arraylist *a, int index) noexcept { return arraylist::at_r(a, index); }
extern "C" void Int64_Arraylist_Add(Int64_Arraylist *a, int64_t item) noexcept { arraylist::add(a, item); }
extern "C" void Int64_Arraylist_Insert(Int64_Arraylist *a, int index, int64_t item) noexcept { arraylist::insert(a, index, item); }
extern "C" int64_t Int64_Arraylist_Take(Int64_Arraylist *a, int index) noexcept { return arraylist::take(a, index); }
extern "C" int64_t Int64_Arraylist_Take_Last(Int64_Arraylist *a) noexcept { return arraylist::take_last(a); }
extern "C" void Int64_Arraylist_Set_Length(Int64_Arraylist *a, int length) noexcept { arraylist::set_length(a, length); }
extern "C" void Int64_Arraylist_Set(Int64_Arraylist *a, int index, int64_t item) noexcept { arraylist::set(a, index, item); }
extern "C" void Int64_Arraylist_Swap(Int64_Arraylist *a, int idx1, int idx2) noexcept { arraylist::swap(a, idx1, idx2); }
extern "C" void Print_Int64_Arraylist(const Int64_Arraylist *a, const char *format) noexcept { arraylist::print(a, format); }

// List edits such as Set, Insert and Swap know nothing of heap order, so on a heap use this and
// Int64_Heap_Remove.
extern "C" void Int64_Heap_Add(Int64_Arraylist *h, int64_t item) noexcept { heap::add(h, item); }
extern "C" int64_t Int64_Heap_Remove(Int64_Arraylist *h) noexcept { return heap::remove(h); }
extern "C" int Int64_Heap_Parent(const Int64_Arraylist *h, int child_index) noexcept { return heap::parent(h, child_index); }
extern "C" int Int64_Heap_Leftchild(const Int64_Arraylist *h, int parent_index) noexcept { return heap::leftchild(h, parent_index); }
extern "C" int Int64_Heap_Small_Child(const Int64_Arraylist *h, int parent_index) noexcept { return heap::small_child(h, parent_index); }
extern "C" int Int64_Heap_Depth(const Int64_Arraylist *h) noexcept { return heap::depth(h); }
// Addresses a node by its level and its place in that level, not by list index as the parent and
// child functions do.
extern "C" int64_t Int64_Heap_Node_At(const Int64_Arraylist *h, int depth, int rank) noexcept { return heap::node_at(h, depth, rank); }
extern "C" void Print_Int64_Heap(const Int64_Arraylist *h, const char *format) noexcept { heap::print(h, format); }
extern "C" int Verify_Int64_Heap(const Int64_Arraylist *h) noexcept { return heap::verify(h); }
// Takes a plain list and returns nothing: the result is left in the list itself.
extern "C" void Int64_Heap_Sort(Int64_Arraylist *a) noexcept { heap::sort(a); }
