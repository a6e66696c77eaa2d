/*
 * Gives the generic list vq::slist a C interface for voxel pointers. The traits struct supplies
 * the node and value types, the labels and the way a voxel is freed or printed, and the exported
 * functions pass their arguments on to the list's static members, except Next and Is_Empty, which
 * look at the pointer themselves. Queue and stack both take from the front with unlink and read
 * with peek, so they differ only in where a new value goes: queue_en for the queue, add for the
 * stack.
 */
#include "vq_voxel_list.h"

#include "vqp_slist.hpp"

namespace {

struct voxel_list_traits {
  using node = Voxel_List;
  using value = Voxel_P;
  static constexpr const char *new_label = "Voxel_List_New";
  static constexpr const char *array_label = "Voxel_List_To_Array";
  // Ends in free, so a voxel that the list will release must come from the heap and must not be
  // held by a second node that releases it too.
  static void release(Voxel_P v) { Kill_Voxel(v); }
  static void print(Voxel_P v) { Print_Voxel(v); }
  // Empty on purpose: the compact form shows no voxel.
  static void print_compact(int, Voxel_P) {}
};

using list = vq::slist<voxel_list_traits>;

}  // namespace

extern "C" Voxel_List *Voxel_List_New(void) noexcept { return list::make(); }
extern "C" void Voxel_List_Set_Data(Voxel_List *p, Voxel_P data) noexcept { list::set_data(p, data); }
extern "C" Voxel_List *Voxel_List_Add(Voxel_List **p, Voxel_P data) noexcept { return list::add(p, data); }
extern "C" Voxel_List *Voxel_List_Add_Last(Voxel_List *p, Voxel_P data) noexcept { return list::add_last(p, data); }
extern "C" void Voxel_List_Remove(Voxel_List **p) noexcept { list::remove(p); }
extern "C" void Voxel_List_Remove_Last(Voxel_List *p) noexcept { list::remove_last(p); }
extern "C" Voxel_P Voxel_List_Unlink(Voxel_List **p) noexcept { return list::unlink(p); }
extern "C" void Voxel_List_Removeall(Voxel_List **p) noexcept { list::removeall(p); }
extern "C" void Voxel_List_Unlinkall(Voxel_List **p) noexcept { list::unlinkall(p); }
extern "C" void Kill_Voxel_List(Voxel_List *p) noexcept { list::kill(p); }
extern "C" Voxel_List *Voxel_List_Next(Voxel_List *p) noexcept { return p->next; }
extern "C" Voxel_List *Voxel_List_Last(Voxel_List *p) noexcept { return list::last(p); }
extern "C" int Voxel_List_Is_Empty(const Voxel_List *p) noexcept { return p == nullptr; }
extern "C" int Voxel_List_Length(const Voxel_List *p) noexcept { return list::length(p); }
extern "C" Voxel_P *Voxel_List_To_Array(const Voxel_List *p, int step, Voxel_P *array, int *length) noexcept { return list::to_array(p, step, array, length); }
extern "C" void Print_Voxel_List(const Voxel_List *p) noexcept { list::print(p); }
extern "C" void Print_Voxel_List_Compact(const Voxel_List *p) noexcept { list::print_compact(p); }
extern "C" void Print_Voxel_List_F(const Voxel_List *p, const char *format) noexcept { list::print_f(p, format); }
extern "C" Voxel_List *Voxel_Queue_En(Voxel_List **p, Voxel_P data) noexcept { return list::queue_en(p, data); }
extern "C" Voxel_P Voxel_Queue_De(Voxel_List **p) noexcept { return list::unlink(p); }
extern "C" Voxel_P Voxel_Queue_Peek(const Voxel_List *p) noexcept { return list::peek(p); }
// Drops the previous head that add returns; Voxel_List_Add is the same push with that result.
extern "C" void Voxel_Stack_Push(Voxel_List **p, Voxel_P data) noexcept { list::add(p, data); }
extern "C" Voxel_P Voxel_Stack_Pop(Voxel_List **p) noexcept { return list::unlink(p); }
extern "C" Voxel_P Voxel_Stack_Peek(const Voxel_List *p) noexcept { return list::peek(p); }
