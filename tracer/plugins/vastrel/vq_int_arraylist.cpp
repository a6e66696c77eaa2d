/*
 * Exports the int list and its two kinds of heap to C callers by passing each call on, arguments
 * unchanged, to a static operation of int_list_ops, int_heap_ops or int_heap_i_ops. No state is
 * kept here: elements live in the caller's Int_Arraylist, and the indexed heap also uses the
 * caller's value and checked arrays. A heap is an ordinary list record, so nothing in the types
 * stops a list call such as Insert from shifting its slots and breaking heap order. Since the
 * wrappers are noexcept, an exception from the code below them would end the process instead of
 * unwinding into C.
 */
#include "vq_int_arraylist.h"

#include "vqp_int_heap.hpp"

using arraylist = vq::int_list_ops;
using heap = vq::int_heap_ops;
using heap_i = vq::int_heap_i_ops;

extern "C" Int_Arraylist *New_Int_Arraylist(void) noexcept { return arraylist::make_new(); }
extern "C" Int_Arraylist *Int_Arraylist_New(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Int_Arraylist *Make_Int_Arraylist(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Int_Arraylist *Int_Arraylist_Wrap(int *array, int n) noexcept { return arraylist::wrap(array, n); }
extern "C" void Int_Arraylist_Free(Int_Arraylist *a) noexcept { arraylist::free_list(a); }
extern "C" void Kill_Int_Arraylist(Int_Arraylist *a) noexcept { arraylist::kill(a); }
extern "C" int Int_Arraylist_At(const Int_Arraylist *a, int index) noexcept { return arraylist::at(a, index); }
extern "C" int Int_Arraylist_Last(const Int_Arraylist *a) noexcept { return arraylist::last(a); }
extern "C" int *Int_Arraylist_At_R(const Int_Arraylist *a, int index) noexcept { return arraylist::at_r(a, index); }
extern "C" void Int_Arraylist_Add(Int_Arraylist *a, int item) noexcept { arraylist::add(a, item); }
extern "C" void Int_Arraylist_Insert(Int_Arraylist *a, int index, int item) noexcept { arraylist::insert(a, index, item); }
extern "C" int Int_Arraylist_Take(Int_Arraylist *a, int index) noexcept { return arraylist::take(a, index); }
extern "C" int Int_Arraylist_Take_Last(Int_Arraylist *a) noexcept { return arraylist::take_last(a); }
extern "C" void Int_Arraylist_Set_Length(Int_Arraylist *a, int length) noexcept { arraylist::set_length(a, length); }
extern "C" void Int_Arraylist_Set(Int_Arraylist *a, int index, int item) noexcept { arraylist::set(a, index, item); }
extern "C" void Int_Arraylist_Swap(Int_Arraylist *a, int idx1, int idx2) noexcept { arraylist::swap(a, idx1, idx2); }
extern "C" void Print_Int_Arraylist(const Int_Arraylist *a, const char *format) noexcept { arraylist::print(a, format); }

// Adding 5, 3 and 4 to a list of length 0 gives the slots 0, 3, 5, 4: the dummy goes in first, 3
// rises past 5, and 4 stays below 3.
extern "C" void Int_Heap_Add(Int_Arraylist *h, int item) noexcept { heap::add(h, item); }
extern "C" int Int_Heap_Remove(Int_Arraylist *h) noexcept { return heap::remove(h); }
extern "C" int Int_Heap_Parent(const Int_Arraylist *h, int child_index) noexcept { return heap::parent(h, child_index); }
extern "C" int Int_Heap_Leftchild(const Int_Arraylist *h, int parent_index) noexcept { return heap::leftchild(h, parent_index); }
extern "C" int Int_Heap_Small_Child(const Int_Arraylist *h, int parent_index) noexcept { return heap::small_child(h, parent_index); }
extern "C" int Int_Heap_Depth(const Int_Arraylist *h) noexcept { return heap::depth(h); }
// Depth 2 with rank 1 is slot 2 + 1 = 3.
extern "C" int Int_Heap_Node_At(const Int_Arraylist *h, int depth, int rank) noexcept { return heap::node_at(h, depth, rank); }
extern "C" void Print_Int_Heap(const Int_Arraylist *h, const char *format) noexcept { heap::print(h, format); }
extern "C" int Verify_Int_Heap(const Int_Arraylist *h) noexcept { return heap::verify(h); }
// Takes a plain list whose elements start at slot 0. A list already in heap form would have its
// dummy sorted in as one more element.
extern "C" void Int_Heap_Sort(Int_Arraylist *a) noexcept { heap::sort(a); }

// A vertex that settles at the root, slot 1, is marked 2, so marks 0 and 1 stay free for vertices
// that are not queued.
extern "C" void Int_Heap_Add_I(Int_Arraylist *h, int item, const double *value, int *checked) noexcept { heap_i::add(h, item, value, checked); }
extern "C" void Int_Heap_Update_I(Int_Arraylist *h, int item, const double *value, int *checked) noexcept { heap_i::update(h, item, value, checked); }
extern "C" int Int_Heap_Remove_I(Int_Arraylist *h, const double *value, int *checked) noexcept { return heap_i::remove(h, value, checked); }
// Here index is a vertex, not a slot; its slot comes from the mark, so checked[index] = 4 means
// slot 3.
extern "C" int Int_Heap_Remove_I_At(Int_Arraylist *h, int index, const double *value, int *checked) noexcept { return heap_i::remove_at(h, index, value, checked); }
extern "C" int Int_Heap_Small_Child_I(const Int_Arraylist *h, int parent_index, const double *value) noexcept { return heap_i::small_child(h, parent_index, value); }
extern "C" void Print_Int_Heap_I(const Int_Arraylist *h, const double *value) noexcept { heap_i::print(h, value); }
// Only keys are compared. Without the checked array, marks that disagree with the slots go
// unnoticed.
extern "C" int Verify_Int_Heap_I(const Int_Arraylist *h, const double *value) noexcept { return heap_i::verify(h, value); }
