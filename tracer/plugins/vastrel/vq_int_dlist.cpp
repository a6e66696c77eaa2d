/*
 * Instantiates the shared doubly linked list template for int and exports it to C. The traits
 * struct supplies the node type, the value type, the allocation labels and the hooks for releasing
 * and printing a value; the wrappers then forward to the template, apart from the data setter and
 * the empty test, which need no walk. The nodes themselves carry all list state.
 */
#include "vq_int_dlist.h"

#include "vqp_dlist.hpp"

namespace {

struct int_dlist_traits {
  using node = Int_Dlist;
  using value = int;
  static constexpr const char *new_label = "Int_Dlist_New";
  static constexpr const char *array_label = "Int_Dlist_To_Array";
  // An int owns nothing, so dropping a node needs no work on its value.
  static void release(int) {}
  static void print(int) {}
};

using list = vq::dlist<int_dlist_traits>;

}  // namespace

extern "C" Int_Dlist *Int_Dlist_New(void) noexcept { return list::make(0); }
// Writes straight through p, so p must not be null, unlike in most list calls, where null is the
// empty list.
extern "C" void Int_Dlist_Set_Data(Int_Dlist *p, int data) noexcept { p->data = data; }
extern "C" Int_Dlist *Int_Dlist_Head(Int_Dlist *p) noexcept { return list::head(p); }
extern "C" Int_Dlist *Int_Dlist_Tail(Int_Dlist *p) noexcept { return list::tail(p); }
extern "C" Int_Dlist *Int_Dlist_Next(Int_Dlist *p, Dlist_Direction_e d) noexcept { return list::next(p, d); }
extern "C" int Int_Dlist_Length(const Int_Dlist *p, Dlist_Direction_e d) noexcept { return list::length(p, d); }
extern "C" Int_Dlist *Locate_Int_Dlist(Int_Dlist *p, int n) noexcept { return list::locate(p, n); }
extern "C" Int_Dlist *Append_Int_Dlist(Int_Dlist *p1, Int_Dlist *p2) noexcept { return list::append(p1, p2); }
extern "C" Int_Dlist *Int_Dlist_Add(Int_Dlist *p, int data, Dlist_End_e end) noexcept { return list::add(p, data, end); }
extern "C" void Int_Dlist_Insert(Int_Dlist *p, int data) noexcept { list::insert(p, data); }
extern "C" Int_Dlist *Int_Dlist_Remove_End(Int_Dlist *p, Dlist_End_e end) noexcept { return list::remove_end(p, end); }
extern "C" Int_Dlist *Int_Dlist_Remove_Node(Int_Dlist *p) noexcept { return list::remove_node(p); }
extern "C" void Int_Dlist_Remove_All(Int_Dlist *p) noexcept { list::remove_all(p); }
// A returned 0 may be a stored value or an empty list, so test *p for null first where the two
// must be told apart.
extern "C" int Int_Dlist_Unlink(Int_Dlist **p) noexcept { return list::unlink(p); }
extern "C" int Int_Dlist_Is_Empty(const Int_Dlist *p) noexcept { return p == nullptr; }
extern "C" int *Int_Dlist_To_Array(const Int_Dlist *p, int step, int *array, int *length) noexcept { return list::to_array(p, step, array, length); }
extern "C" void Print_Int_Dlist(const Int_Dlist *p) noexcept { list::print(p); }
extern "C" void Print_Int_Dlist_Compact(const Int_Dlist *p) noexcept { list::print_compact(p); }
extern "C" void Print_Int_Dlist_F(const Int_Dlist *p, const char *format) noexcept { list::print_f(p, format); }
