/* Neuron_Component_Arraylist: a growable array of Neuron_Component pairs held by value; the list
   owns the shapes they point to.

   Every operation behaves as its Int_Arraylist twin (vq_int_arraylist.h), with Neuron_Component
   elements passed and returned by value, the labels "Neuron_Component_Arraylist_New" and
   "neuron_component_arraylist_grow", and these differences: Set leaves the reserve as it is;
   Print shows each component with Print_Neuron_Component; Kill first cleans components
   0 .. length-1 with Clean_Neuron_Component, while Free touches no component. */
#ifndef VQ_NEURON_COMPONENT_ARRAYLIST_H
#define VQ_NEURON_COMPONENT_ARRAYLIST_H

#include "vq_neuron_component.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Neuron_Component_Arraylist {
  int length;
  int capacity;
  Neuron_Component *array;
} Neuron_Component_Arraylist;

VQ_API Neuron_Component_Arraylist *New_Neuron_Component_Arraylist(void) VQ_NOEXCEPT;
VQ_API Neuron_Component_Arraylist *Neuron_Component_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Neuron_Component_Arraylist *Make_Neuron_Component_Arraylist(int length, int margin) VQ_NOEXCEPT;
VQ_API Neuron_Component_Arraylist *Neuron_Component_Arraylist_Wrap(Neuron_Component *array, int n) VQ_NOEXCEPT;
VQ_API void Neuron_Component_Arraylist_Free(Neuron_Component_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Neuron_Component_Arraylist(Neuron_Component_Arraylist *a) VQ_NOEXCEPT;
VQ_API Neuron_Component Neuron_Component_Arraylist_At(const Neuron_Component_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Neuron_Component Neuron_Component_Arraylist_Last(const Neuron_Component_Arraylist *a) VQ_NOEXCEPT;
VQ_API Neuron_Component *Neuron_Component_Arraylist_At_R(const Neuron_Component_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API void Neuron_Component_Arraylist_Add(Neuron_Component_Arraylist *a, Neuron_Component item) VQ_NOEXCEPT;
VQ_API void Neuron_Component_Arraylist_Insert(Neuron_Component_Arraylist *a, int index, Neuron_Component item) VQ_NOEXCEPT;
VQ_API Neuron_Component Neuron_Component_Arraylist_Take(Neuron_Component_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Neuron_Component Neuron_Component_Arraylist_Take_Last(Neuron_Component_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Neuron_Component_Arraylist_Set_Length(Neuron_Component_Arraylist *a, int length) VQ_NOEXCEPT;
VQ_API void Neuron_Component_Arraylist_Set(Neuron_Component_Arraylist *a, int index, Neuron_Component item) VQ_NOEXCEPT;
VQ_API void Neuron_Component_Arraylist_Swap(Neuron_Component_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;
VQ_API void Print_Neuron_Component_Arraylist(const Neuron_Component_Arraylist *a) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
