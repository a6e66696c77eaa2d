/*
 * Gives the list of Neuron_Component pairs its C interface by handing each call to one instance of
 * a shared array-list template. The traits struct supplies what is special to this element type:
 * the two allocation labels, the reserve setting for Set, and how an element is printed and
 * released. The wrappers hold no logic of their own, so index checks and growth are decided in the
 * template, and a difference for this list belongs in the traits.
 */
#include "vq_neuron_component_arraylist.h"

#include <cstdlib>

#include "vqp_arraylist.hpp"

namespace {

struct neuron_component_arraylist_traits {
  using list = Neuron_Component_Arraylist;
  using elem = Neuron_Component;
  static constexpr const char *new_label = "Neuron_Component_Arraylist_New";
  static constexpr const char *grow_label = "neuron_component_arraylist_grow";
  static constexpr bool set_clears_reserve = false;
  // Ignores its second argument, because a component chooses its printout by type; that is why the
  // print wrapper can pass nullptr.
  static void print_elem(const elem *e, const char *) noexcept { Print_Neuron_Component(e); }
  // Cleans rather than kills: the pair lies inside the list's array, so freeing the record itself
  // would pass free an address it never handed out.
  static void kill_elem(elem *e) noexcept { Clean_Neuron_Component(e); }
};

using arraylist = vq::arraylist<neuron_component_arraylist_traits>;

}  // namespace

extern "C" Neuron_Component_Arraylist *New_Neuron_Component_Arraylist(void) noexcept { return arraylist::make_new(); }
extern "C" Neuron_Component_Arraylist *Neuron_Component_Arraylist_New(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Neuron_Component_Arraylist *Make_Neuron_Component_Arraylist(int length, int margin) noexcept { return arraylist::make(length, margin); }
extern "C" Neuron_Component_Arraylist *Neuron_Component_Arraylist_Wrap(Neuron_Component *array, int n) noexcept { return arraylist::wrap(array, n); }
extern "C" void Neuron_Component_Arraylist_Free(Neuron_Component_Arraylist *a) noexcept { arraylist::free_list(a); }
extern "C" void Kill_Neuron_Component_Arraylist(Neuron_Component_Arraylist *a) noexcept { arraylist::kill(a); }
// The pair comes back by value but its data pointer is the one the list holds, so cleaning the
// copy would leave the list pointing at a released shape.
extern "C" Neuron_Component Neuron_Component_Arraylist_At(const Neuron_Component_Arraylist *a, int index) noexcept { return arraylist::at(a, index); }
extern "C" Neuron_Component Neuron_Component_Arraylist_Last(const Neuron_Component_Arraylist *a) noexcept { return arraylist::last(a); }
extern "C" Neuron_Component *Neuron_Component_Arraylist_At_R(const Neuron_Component_Arraylist *a, int index) noexcept { return arraylist::at_r(a, index); }
extern "C" void Neuron_Component_Arraylist_Add(Neuron_Component_Arraylist *a, Neuron_Component item) noexcept { arraylist::add(a, item); }
extern "C" void Neuron_Component_Arraylist_Insert(Neuron_Component_Arraylist *a, int index, Neuron_Component item) noexcept { arraylist::insert(a, index, item); }
extern "C" Neuron_Component Neuron_Component_Arraylist_Take(Neuron_Component_Arraylist *a, int index) noexcept { return arraylist::take(a, index); }
extern "C" Neuron_Component Neuron_Component_Arraylist_Take_Last(Neuron_Component_Arraylist *a) noexcept { return arraylist::take_last(a); }
extern "C" void Neuron_Component_Arraylist_Set_Length(Neuron_Component_Arraylist *a, int length) noexcept { arraylist::set_length(a, length); }
extern "C" void Neuron_Component_Arraylist_Set(Neuron_Component_Arraylist *a, int index, Neuron_Component item) noexcept { arraylist::set(a, index, item); }
extern "C" void Neuron_Component_Arraylist_Swap(Neuron_Component_Arraylist *a, int idx1, int idx2) noexcept { arraylist::swap(a, idx1, idx2); }
extern "C" void Print_Neuron_Component_Arraylist(const Neuron_Component_Arraylist *a) noexcept { arraylist::print(a, nullptr); }
