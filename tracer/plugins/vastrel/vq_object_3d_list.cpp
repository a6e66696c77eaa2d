/*
 * Gives voxel-object lists their C interface by binding one generic list template to the object
 * type. Each exported function forwards to that template or reads the node directly, so list,
 * queue and stack calls all work on the same nodes and can be mixed on one list. The traits supply
 * what depends on the element: how an object is released and how it is printed.
 */
#include "vq_object_3d_list.h"

#include "vqp_slist.hpp"

namespace {

struct object_3d_list_traits {
  using node = Object_3d_List;
  using value = Object_3d_P;
  static constexpr const char *new_label = "Object_3d_List_New";
  static constexpr const char *array_label = "Object_3d_List_To_Array";
  // Kill gives up the voxel array too, whereas Free would keep the object pooled for reuse. An
  // object held by two nodes must therefore not be released through both. A node whose value is
  // still null is fine, since Kill ignores null.
  static void release(Object_3d_P obj) { Kill_Object_3d(obj); }
  static void print(Object_3d_P obj) { Print_Object_3d(obj); }
  static void print_compact(int item, Object_3d_P obj)
  {
    // No newline here: the info text completes the line, as in "Item 1: 3D Object: 8 voxels with
    // connectivity 26".
    printf("Item %d: ", item);
    Print_Object_3d_Info(obj);
  }
};

using list = vq::slist<object_3d_list_traits>;

}  // namespace

extern "C" Object_3d_List *Object_3d_List_New(void) noexcept { return list::make(); }
extern "C" void Object_3d_List_Set_Data(Object_3d_List *p, Object_3d_P data) noexcept { list::set_data(p, data); }
extern "C" Object_3d_List *Object_3d_List_Add(Object_3d_List **p, Object_3d_P data) noexcept { return list::add(p, data); }
extern "C" Object_3d_List *Object_3d_List_Add_Last(Object_3d_List *p, Object_3d_P data) noexcept { return list::add_last(p, data); }
extern "C" void Object_3d_List_Remove(Object_3d_List **p) noexcept { list::remove(p); }
extern "C" void Object_3d_List_Remove_Last(Object_3d_List *p) noexcept { list::remove_last(p); }
extern "C" Object_3d_P Object_3d_List_Unlink(Object_3d_List **p) noexcept { return list::unlink(p); }
extern "C" void Object_3d_List_Removeall(Object_3d_List **p) noexcept { list::removeall(p); }
extern "C" void Object_3d_List_Unlinkall(Object_3d_List **p) noexcept { list::unlinkall(p); }
extern "C" void Kill_Object_3d_List(Object_3d_List *p) noexcept { list::kill(p); }
// Reads through p, so an empty list (null) must be ruled out first.
extern "C" Object_3d_List *Object_3d_List_Next(Object_3d_List *p) noexcept { return p->next; }
extern "C" Object_3d_List *Object_3d_List_Last(Object_3d_List *p) noexcept { return list::last(p); }
extern "C" int Object_3d_List_Is_Empty(const Object_3d_List *p) noexcept { return p == nullptr; }
extern "C" int Object_3d_List_Length(const Object_3d_List *p) noexcept { return list::length(p); }
// With three values and step -2, a = 2 * 2 = 4: the values go to positions 4, 2 and 0, and *length
// becomes 5. Slots 1 and 3 stay unwritten.
extern "C" Object_3d_P *Object_3d_List_To_Array(const Object_3d_List *p, int step, Object_3d_P *array, int *length) noexcept { return list::to_array(p, step, array, length); }
extern "C" void Print_Object_3d_List(const Object_3d_List *p) noexcept { list::print(p); }
extern "C" void Print_Object_3d_List_Compact(const Object_3d_List *p) noexcept { list::print_compact(p); }
extern "C" void Print_Object_3d_List_F(const Object_3d_List *p, const char *format) noexcept { list::print_f(p, format); }
extern "C" Object_3d_List *Object_3d_Queue_En(Object_3d_List **p, Object_3d_P data) noexcept { return list::queue_en(p, data); }
// Taking from the front while Queue_En appends at the end gives first in, first out.
extern "C" Object_3d_P Object_3d_Queue_De(Object_3d_List **p) noexcept { return list::unlink(p); }
extern "C" Object_3d_P Object_3d_Queue_Peek(const Object_3d_List *p) noexcept { return list::peek(p); }
// Drops the previous head that add returns; pushing and popping at the same end gives last in,
// first out.
extern "C" void Object_3d_Stack_Push(Object_3d_List **p, Object_3d_P data) noexcept { list::add(p, data); }
extern "C" Object_3d_P Object_3d_Stack_Pop(Object_3d_List **p) noexcept { return list::unlink(p); }
extern "C" Object_3d_P Object_3d_Stack_Peek(const Object_3d_List *p) noexcept { return list::peek(p); }
