/*
 * Gives the node list its C interface by instantiating the shared arraylist template with a traits
 * type. Each exported function forwards straight to the template, so length, reserve and element
 * handling are decided there, and what is particular to node lists is decided in the traits. A
 * change to the template therefore reaches this list too.
 */
#include "vq_swc_arraylist.h"

#include <cstdlib>

#include "vqp_arraylist.hpp"

namespace {

// The template reads these names at compile time, so they must keep their spelling. The two labels
// differ so that a message can tell a new list from a growing one.
struct swc_arraylist_traits {
  using list = Swc_Arraylist;
  using elem = Swc_Node;
  static constexpr const char *new_label = "Swc_Arraylist_New";
  static constexpr const char *grow_label = "swc_arraylist_grow";
  // False keeps Set from clearing the reserve, the point where this list departs from
  // Int_Arraylist.
  static constexpr bool set_clears_reserve = false;
  // The string argument is unnamed because Print_Swc_Node fixes the layout itself.
  static void print_elem(const elem *e, const char *) noexcept { Print_Swc_Node(e); }
};

using arraylist = vq::arraylist<swc_arraylist_traits>;

}  // namespace

extern "C" Swc_Arraylist *New_Swc_Arraylist(void) noexcept { return arraylist::make_new(); }
extern "C" Swc_Arraylist *Swc_Arraylist_New(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Swc_Arraylist *Make_Swc_Arraylist(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Swc_Arraylist *Swc_Arraylist_Wrap(Swc_Node *array, int n) noexcept { return arraylist::wrap(array, n); }
extern "C" void Swc_Arraylist_Free(Swc_Arraylist *a) noexcept { arraylist::free_list(a); }
extern "C" void Kill_Swc_Arraylist(Swc_Arraylist *a) noexcept { arraylist::kill(a); }
// The node comes back by value, so changing the result does not change the list.
extern "C" Swc_Node Swc_Arraylist_At(const Swc_Arraylist *a, int index) noexcept { return arraylist::at(a, index); }
extern "C" Swc_Node Swc_Arraylist_Last(const Swc_Arraylist *a) noexcept { return arraylist::last(a); }
extern "C" Swc_Node *Swc_Arraylist_At_R(const Swc_Arraylist *a, int index) noexcept { return arraylist::at_r(a, index); }
extern "C" void Swc_Arraylist_Add(Swc_Arraylist *a, Swc_Node item) noexcept { arraylist::add(a, item); }
extern "C" void Swc_Arraylist_Insert(Swc_Arraylist *a, int index, Swc_Node item) noexcept { arraylist::insert(a, index, item); }
extern "C" Swc_Node Swc_Arraylist_Take(Swc_Arraylist *a, int index) noexcept { return arraylist::take(a, index); }
extern "C" Swc_Node Swc_Arraylist_Take_Last(Swc_Arraylist *a) noexcept { return arraylist::take_last(a); }
extern "C" void Swc_Arraylist_Set_Length(Swc_Arraylist *a, int length) noexcept { arraylist::set_length(a, length); }
extern "C" void Swc_Arraylist_Set(Swc_Arraylist *a, int index, Swc_Node item) noexcept { arraylist::set(a, index, item); }
extern "C" void Swc_Arraylist_Swap(Swc_Arraylist *a, int idx1, int idx2) noexcept { arraylist::swap(a, idx1, idx2); }
extern "C" void Print_Swc_Arraylist(const Swc_Arraylist *a) noexcept { arraylist::print(a, nullptr); }
