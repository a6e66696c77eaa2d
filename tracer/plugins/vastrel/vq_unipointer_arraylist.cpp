/*
 * Instantiates the generic vq::arraylist template for untyped pointers and exports it with C
 * linkage. The traits struct supplies what is specific to this element type, and each exported
 * function is a single call into the resulting class, so list behaviour is decided by the template
 * and the traits, not by the wrappers. As the wrappers are noexcept, an exception that reached one
 * would end the process instead of passing into a C caller.
 */
#include "vq_unipointer_arraylist.h"

#include <cstdlib>

#include "vqp_arraylist.hpp"

namespace {

// Holds only type aliases, constants and static functions, so the template can use it without an
// object.
struct unipointer_arraylist_traits {
  using list = Unipointer_Arraylist;
  using elem = unipointer_t;
  static constexpr const char *new_label = "Unipointer_Arraylist_New";
  static constexpr const char *grow_label = "unipointer_arraylist_grow";
  static constexpr bool set_clears_reserve = true;
  // Ignores both arguments, so the null format that Print_Unipointer_Arraylist passes is never
  // read here.
  static void print_elem(const elem *, const char *) noexcept {}
  // e is the address of the slot, so *e is the block released. A null slot is harmless, but a
  // block stored in two slots would be freed twice, and memory that the block itself points to is
  // not released.
  static void kill_elem(elem *e) noexcept { free(*e); }
};

using arraylist = vq::arraylist<unipointer_arraylist_traits>;

}  // namespace

extern "C" Unipointer_Arraylist *New_Unipointer_Arraylist(void) noexcept { return arraylist::make_new(); }
extern "C" Unipointer_Arraylist *Unipointer_Arraylist_New(int length, int margin) noexcept { return arraylist::make(length, margin); }
// Makes the same call as Unipointer_Arraylist_New, so the single new_label serves both names.
extern "C" Unipointer_Arraylist *Make_Unipointer_Arraylist(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Unipointer_Arraylist *Unipointer_Arraylist_Wrap(unipointer_t *array, int n) noexcept { return arraylist::wrap(array, n); }
extern "C" void Unipointer_Arraylist_Free(Unipointer_Arraylist *a) noexcept { arraylist::free_list(a); }
extern "C" void Kill_Unipointer_Arraylist(Unipointer_Arraylist *a) noexcept { arraylist::kill(a); }
extern "C" unipointer_t Unipointer_Arraylist_At(const Unipointer_Arraylist *a, int index) noexcept { return arraylist::at(a, index); }
extern "C" unipointer_t Unipointer_Arraylist_Last(const Unipointer_Arraylist *a) noexcept { return arraylist::last(a); }
extern "C" unipointer_t *Unipointer_Arraylist_At_R(const Unipointer_Arraylist *a, int index) noexcept { return arraylist::at_r(a, index); }
extern "C" void Unipointer_Arraylist_Add(Unipointer_Arraylist *a, unipointer_t item) noexcept { arraylist::add(a, item); }
extern "C" void Unipointer_Arraylist_Insert(Unipointer_Arraylist *a, int index, unipointer_t item) noexcept { arraylist::insert(a, index, item); }
extern "C" unipointer_t Unipointer_Arraylist_Take(Unipointer_Arraylist *a, int index) noexcept { return arraylist::take(a, index); }
extern "C" unipointer_t Unipointer_Arraylist_Take_Last(Unipointer_Arraylist *a) noexcept { return arraylist::take_last(a); }
extern "C" void Unipointer_Arraylist_Set_Length(Unipointer_Arraylist *a, int length) noexcept { arraylist::set_length(a, length); }
extern "C" void Unipointer_Arraylist_Set(Unipointer_Arraylist *a, int index, unipointer_t item) noexcept { arraylist::set(a, index, item); }
extern "C" void Unipointer_Arraylist_Swap(Unipointer_Arraylist *a, int idx1, int idx2) noexcept { arraylist::swap(a, idx1, idx2); }
extern "C" void Print_Unipointer_Arraylist(const Unipointer_Arraylist *a) noexcept { arraylist::print(a, nullptr); }
