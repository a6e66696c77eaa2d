/* Unipointer_Arraylist: a growable array of untyped pointers; the list owns the objects they point
   to.

   Every operation behaves as its Int_Arraylist twin (vq_int_arraylist.h), with unipointer_t
   elements, the labels "Unipointer_Arraylist_New" and "unipointer_arraylist_grow", and these
   differences: Set sets the reserve to null; Print shows the header and the newline only; Kill
   first frees every pointer in slots 0 .. length-1 with free (so each must be owned or null),
   while Free touches none. Slots that the list allocates read null until written. */
#ifndef VQ_UNIPOINTER_ARRAYLIST_H
#define VQ_UNIPOINTER_ARRAYLIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef void *unipointer_t;

typedef struct Unipointer_Arraylist {
  int length;
  int capacity;
  unipointer_t *array;
} Unipointer_Arraylist;

VQ_API Unipointer_Arraylist *New_Unipointer_Arraylist(void) VQ_NOEXCEPT;
VQ_API Unipointer_Arraylist *Unipointer_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Unipointer_Arraylist *Make_Unipointer_Arraylist(int length, int margin) VQ_NOEXCEPT;
VQ_API Unipointer_Arraylist *Unipointer_Arraylist_Wrap(unipointer_t *array, int n) VQ_NOEXCEPT;
VQ_API void Unipointer_Arraylist_Free(Unipointer_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Unipointer_Arraylist(Unipointer_Arraylist *a) VQ_NOEXCEPT;
VQ_API unipointer_t Unipointer_Arraylist_At(const Unipointer_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API unipointer_t Unipointer_Arraylist_Last(const Unipointer_Arraylist *a) VQ_NOEXCEPT;
VQ_API unipointer_t *Unipointer_Arraylist_At_R(const Unipointer_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API void Unipointer_Arraylist_Add(Unipointer_Arraylist *a, unipointer_t item) VQ_NOEXCEPT;
VQ_API void Unipointer_Arraylist_Insert(Unipointer_Arraylist *a, int index, unipointer_t item) VQ_NOEXCEPT;
VQ_API unipointer_t Unipointer_Arraylist_Take(Unipointer_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API unipointer_t Unipointer_Arraylist_Take_Last(Unipointer_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Unipointer_Arraylist_Set_Length(Unipointer_Arraylist *a, int length) VQ_NOEXCEPT;
VQ_API void Unipointer_Arraylist_Set(Unipointer_Arraylist *a, int index, unipointer_t item) VQ_NOEXCEPT;
VQ_API void Unipointer_Arraylist_Swap(Unipointer_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;
VQ_API void Print_Unipointer_Arraylist(const Unipointer_Arraylist *a) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
