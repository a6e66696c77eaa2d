/*
 * Gives C callers a linked list of segment pointers by binding the vq::dlist template to this node
 * and value type. The traits supply the types, the allocation labels and the ways to free and
 * print a value; the functions below mostly forward to the template. Storing data in a node and
 * testing for emptiness are done here directly. A list is handled through a pointer to one of its
 * nodes, and null stands for the empty list.
 */
#include "vq_local_neuroseg_dlist.h"

#include <cstdlib>

#include "vqp_dlist.hpp"

namespace {

struct local_neuroseg_dlist_traits {
  using node = Local_Neuroseg_Dlist;
  using value = Local_Neuroseg_P;
  static constexpr const char *new_label = "Local_Neuroseg_Dlist_New";
  static constexpr const char *array_label = "Local_Neuroseg_Dlist_To_Array";
  // Frees one whole block per value, so each segment needs its own allocation; an element inside a
  // block from Read_Local_Neuroseg_Array cannot be released this way. Null is harmless to free.
  static void release(Local_Neuroseg_P v) { free(v); }
  // Copes with a node that has no data, since the printer writes a line for null.
  static void print(Local_Neuroseg_P v) { Print_Local_Neuroseg(v); }
};

using list = vq::dlist<local_neuroseg_dlist_traits>;

}  // namespace

// The node holds null until data is set.
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_New(void) noexcept { return list::make(nullptr); }
// The previous pointer is overwritten, not freed, so the caller must still hold it or lose that
// record. p must not be null.
extern "C" void Local_Neuroseg_Dlist_Set_Data(Local_Neuroseg_Dlist *p, Local_Neuroseg_P data) noexcept { p->data = data; }
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Head(Local_Neuroseg_Dlist *p) noexcept { return list::head(p); }
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Tail(Local_Neuroseg_Dlist *p) noexcept { return list::tail(p); }
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Next(Local_Neuroseg_Dlist *p, Dlist_Direction_e d) noexcept { return list::next(p, d); }
extern "C" int Local_Neuroseg_Dlist_Length(const Local_Neuroseg_Dlist *p, Dlist_Direction_e d) noexcept { return list::length(p, d); }
extern "C" Local_Neuroseg_Dlist *Locate_Local_Neuroseg_Dlist(Local_Neuroseg_Dlist *p, int n) noexcept { return list::locate(p, n); }
extern "C" Local_Neuroseg_Dlist *Append_Local_Neuroseg_Dlist(Local_Neuroseg_Dlist *p1, Local_Neuroseg_Dlist *p2) noexcept { return list::append(p1, p2); }
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Add(Local_Neuroseg_Dlist *p, Local_Neuroseg_P data, Dlist_End_e end) noexcept { return list::add(p, data, end); }
extern "C" void Local_Neuroseg_Dlist_Insert(Local_Neuroseg_Dlist *p, Local_Neuroseg_P data) noexcept { list::insert(p, data); }
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Remove_End(Local_Neuroseg_Dlist *p, Dlist_End_e end) noexcept { return list::remove_end(p, end); }
extern "C" Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Remove_Node(Local_Neuroseg_Dlist *p) noexcept { return list::remove_node(p); }
// Takes the pointer by value, so the caller's variable still holds the old address afterwards and
// should be reset.
extern "C" void Local_Neuroseg_Dlist_Remove_All(Local_Neuroseg_Dlist *p) noexcept { list::remove_all(p); }
// Takes the address of the caller's pointer, which lets the template update it.
extern "C" Local_Neuroseg_P Local_Neuroseg_Dlist_Unlink(Local_Neuroseg_Dlist **p) noexcept { return list::unlink(p); }
// A node whose data is null still counts as a non-empty list.
extern "C" int Local_Neuroseg_Dlist_Is_Empty(const Local_Neuroseg_Dlist *p) noexcept { return p == nullptr; }
extern "C" Local_Neuroseg_P *Local_Neuroseg_Dlist_To_Array(const Local_Neuroseg_Dlist *p, int step, Local_Neuroseg_P *array, int *length) noexcept { return list::to_array(p, step, array, length); }
extern "C" void Print_Local_Neuroseg_Dlist(const Local_Neuroseg_Dlist *p) noexcept { list::print(p); }
extern "C" void Print_Local_Neuroseg_Dlist_Compact(const Local_Neuroseg_Dlist *p) noexcept { list::print_compact(p); }
extern "C" void Print_Local_Neuroseg_Dlist_F(const Local_Neuroseg_Dlist *p, const char *format) noexcept { list::print_f(p, format); }
