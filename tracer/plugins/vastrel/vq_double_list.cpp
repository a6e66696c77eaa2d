/*
 * Keeps double values in a linked list and offers the same nodes to C callers as a list, a queue
 * and a stack. The traits tell the shared vq::slist template which node and value types to use and
 * how to treat a value, and nearly all functions forward to it. A null pointer is the empty list,
 * so operations that may replace the first node generally take the address of the head.
 */
#include "vq_double_list.h"

#include "vqp_slist.hpp"

namespace {

struct double_list_traits {
  using node = Double_List;
  using value = double;
  static constexpr const char *new_label = "Double_List_New";
  static constexpr const char *array_label = "Double_List_To_Array";
  // A double owns no memory, so there is nothing to give back for a value.
  static void release(double) {}
  static void print(double) {}
  static void print_compact(int, double) {}
};

using list = vq::slist<double_list_traits>;

}  // namespace

extern "C" Double_List *Double_List_New(void) noexcept { return list::make(); }
extern "C" void Double_List_Set_Data(Double_List *p, double data) noexcept { list::set_data(p, data); }
extern "C" Double_List *Double_List_Add(Double_List **p, double data) noexcept { return list::add(p, data); }
// The head comes by value, so when starting from an empty list the caller must store the returned
// pointer; its own null is not updated.
extern "C" Double_List *Double_List_Add_Last(Double_List *p, double data) noexcept { return list::add_last(p, data); }
extern "C" void Double_List_Remove(Double_List **p) noexcept { list::remove(p); }
extern "C" void Double_List_Remove_Last(Double_List *p) noexcept { list::remove_last(p); }
extern "C" double Double_List_Unlink(Double_List **p) noexcept { return list::unlink(p); }
extern "C" void Double_List_Removeall(Double_List **p) noexcept { list::removeall(p); }
extern "C" void Double_List_Unlinkall(Double_List **p) noexcept { list::unlinkall(p); }
extern "C" void Kill_Double_List(Double_List *p) noexcept { list::kill(p); }
// p must not be null, since it is dereferenced without a test.
extern "C" Double_List *Double_List_Next(Double_List *p) noexcept { return p->next; }
extern "C" Double_List *Double_List_Last(Double_List *p) noexcept { return list::last(p); }
extern "C" int Double_List_Is_Empty(const Double_List *p) noexcept { return p == nullptr; }
extern "C" int Double_List_Length(const Double_List *p) noexcept { return list::length(p); }
extern "C" double *Double_List_To_Array(const Double_List *p, int step, double *array, int *length) noexcept { return list::to_array(p, step, array, length); }
extern "C" void Print_Double_List(const Double_List *p) noexcept { list::print(p); }
extern "C" void Print_Double_List_Compact(const Double_List *p) noexcept { list::print_compact(p); }
extern "C" void Print_Double_List_F(const Double_List *p, const char *format) noexcept { list::print_f(p, format); }
extern "C" Double_List *Double_Queue_En(Double_List **p, double data) noexcept { return list::queue_en(p, data); }
extern "C" double Double_Queue_De(Double_List **p) noexcept { return list::unlink(p); }
extern "C" double Double_Queue_Peek(const Double_List *p) noexcept { return list::peek(p); }
extern "C" void Double_Stack_Push(Double_List **p, double data) noexcept { list::add(p, data); }
// Pop and Double_Queue_De are the same unlink, so stack and queue order can differ through
// insertion alone: list::add against list::queue_en.
extern "C" double Double_Stack_Pop(Double_List **p) noexcept { return list::unlink(p); }
extern "C" double Double_Stack_Peek(const Double_List *p) noexcept { return list::peek(p); }
