/*
 * Binds the shared singly linked list template to nodes with an int payload and gives the instance
 * a C interface. The exported functions pass their arguments on to the template, apart from the
 * next-node and emptiness tests, which look at the pointer themselves. Queue and stack calls are
 * further names for list operations on the same nodes: both take values from the front through
 * unlink and differ in the end at which a value enters.
 */
#include "vq_int_list.h"

#include "vqp_slist.hpp"

namespace {

struct int_list_traits {
  using node = Int_List;
  using value = int;
  static constexpr const char *new_label = "Int_List_New";
  static constexpr const char *array_label = "Int_List_To_Array";
  // An int owns no memory, so nothing has to be freed along with a node's value.
  static void release(int) {}
  // Empty hooks keep the values out of the Print and Compact output; the _F variant shows them
  // through the caller's format.
  static void print(int) {}
  static void print_compact(int, int) {}
};

using list = vq::slist<int_list_traits>;

}  // namespace

extern "C" Int_List *Int_List_New(void) noexcept { return list::make(); }
extern "C" void Int_List_Set_Data(Int_List *p, int data) noexcept { list::set_data(p, data); }
extern "C" Int_List *Int_List_Add(Int_List **p, int data) noexcept { return list::add(p, data); }
extern "C" Int_List *Int_List_Add_Last(Int_List *p, int data) noexcept { return list::add_last(p, data); }
extern "C" void Int_List_Remove(Int_List **p) noexcept { list::remove(p); }
// Takes the head by value, so it cannot null the caller's pointer when the only node goes.
extern "C" void Int_List_Remove_Last(Int_List *p) noexcept { list::remove_last(p); }
extern "C" int Int_List_Unlink(Int_List **p) noexcept { return list::unlink(p); }
extern "C" void Int_List_Removeall(Int_List **p) noexcept { list::removeall(p); }
extern "C" void Int_List_Unlinkall(Int_List **p) noexcept { list::unlinkall(p); }
extern "C" void Kill_Int_List(Int_List *p) noexcept { list::kill(p); }
extern "C" Int_List *Int_List_Next(Int_List *p) noexcept { return p->next; }
extern "C" Int_List *Int_List_Last(Int_List *p) noexcept { return list::last(p); }
extern "C" int Int_List_Is_Empty(const Int_List *p) noexcept { return p == nullptr; }
extern "C" int Int_List_Length(const Int_List *p) noexcept { return list::length(p); }
extern "C" int *Int_List_To_Array(const Int_List *p, int step, int *array, int *length) noexcept { return list::to_array(p, step, array, length); }
extern "C" void Print_Int_List(const Int_List *p) noexcept { list::print(p); }
extern "C" void Print_Int_List_Compact(const Int_List *p) noexcept { list::print_compact(p); }
extern "C" void Print_Int_List_F(const Int_List *p, const char *format) noexcept { list::print_f(p, format); }
extern "C" Int_List *Int_Queue_En(Int_List **p, int data) noexcept { return list::queue_en(p, data); }
// A stored 0 and an empty queue give the same result; test the list pointer first where that
// matters.
extern "C" int Int_Queue_De(Int_List **p) noexcept { return list::unlink(p); }
extern "C" int Int_Queue_Peek(const Int_List *p) noexcept { return list::peek(p); }
extern "C" void Int_Stack_Push(Int_List **p, int data) noexcept { list::add(p, data); }
extern "C" int Int_Stack_Pop(Int_List **p) noexcept { return list::unlink(p); }
extern "C" int Int_Stack_Peek(const Int_List *p) noexcept { return list::peek(p); }
