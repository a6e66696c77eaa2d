/* Swc_Arraylist: a growable array of Swc_Node records held by value.

   Every operation behaves as its Int_Arraylist twin (vq_int_arraylist.h), with Swc_Node elements
   passed and returned by value, the labels "Swc_Arraylist_New" and "swc_arraylist_grow", and
   these differences: Set leaves the reserve as it is; Print shows each node with Print_Swc_Node. */
#ifndef VQ_SWC_ARRAYLIST_H
#define VQ_SWC_ARRAYLIST_H

#include "vq_swc_node.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Swc_Arraylist {
  int length;
  int capacity;
  Swc_Node *array;
} Swc_Arraylist;

VQ_API Swc_Arraylist *New_Swc_Arraylist(void) VQ_NOEXCEPT;
VQ_API Swc_Arraylist *Swc_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Swc_Arraylist *Make_Swc_Arraylist(int length, int margin) VQ_NOEXCEPT;
VQ_API Swc_Arraylist *Swc_Arraylist_Wrap(Swc_Node *array, int n) VQ_NOEXCEPT;
VQ_API void Swc_Arraylist_Free(Swc_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Swc_Arraylist(Swc_Arraylist *a) VQ_NOEXCEPT;
VQ_API Swc_Node Swc_Arraylist_At(const Swc_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Swc_Node Swc_Arraylist_Last(const Swc_Arraylist *a) VQ_NOEXCEPT;
VQ_API Swc_Node *Swc_Arraylist_At_R(const Swc_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API void Swc_Arraylist_Add(Swc_Arraylist *a, Swc_Node item) VQ_NOEXCEPT;
VQ_API void Swc_Arraylist_Insert(Swc_Arraylist *a, int index, Swc_Node item) VQ_NOEXCEPT;
VQ_API Swc_Node Swc_Arraylist_Take(Swc_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Swc_Node Swc_Arraylist_Take_Last(Swc_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Swc_Arraylist_Set_Length(Swc_Arraylist *a, int length) VQ_NOEXCEPT;
VQ_API void Swc_Arraylist_Set(Swc_Arraylist *a, int index, Swc_Node item) VQ_NOEXCEPT;
VQ_API void Swc_Arraylist_Swap(Swc_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;
VQ_API void Print_Swc_Arraylist(const Swc_Arraylist *a) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
