/* Int64_Arraylist: a growable array of 64-bit ints, and the plain binary min-heap kept in it.

   Every operation behaves as its Int_Arraylist twin (vq_int_arraylist.h), with int64_t elements,
   the labels "Int64_Arraylist_New" and "int64_arraylist_grow", and one difference: Set leaves the
   reserve as it is. There is no indexed heap on this list. */
#ifndef VQ_INT64_ARRAYLIST_H
#define VQ_INT64_ARRAYLIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Int64_Arraylist {
  int length;
  int capacity;
  int64_t *array;
} Int64_Arraylist;

VQ_API Int64_Arraylist *New_Int64_Arraylist(void) VQ_NOEXCEPT;
VQ_API Int64_Arraylist *Int64_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Int64_Arraylist *Make_Int64_Arraylist(int length, int margin) VQ_NOEXCEPT;
VQ_API Int64_Arraylist *Int64_Arraylist_Wrap(int64_t *array, int n) VQ_NOEXCEPT;
VQ_API void Int64_Arraylist_Free(Int64_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Int64_Arraylist(Int64_Arraylist *a) VQ_NOEXCEPT;
VQ_API int64_t Int64_Arraylist_At(const Int64_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API int64_t Int64_Arraylist_Last(const Int64_Arraylist *a) VQ_NOEXCEPT;
VQ_API int64_t *Int64_Arraylist_At_R(const Int64_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API void Int64_Arraylist_Add(Int64_Arraylist *a, int64_t item) VQ_NOEXCEPT;
VQ_API void Int64_Arraylist_Insert(Int64_Arraylist *a, int index, int64_t item) VQ_NOEXCEPT;
VQ_API int64_t Int64_Arraylist_Take(Int64_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API int64_t Int64_Arraylist_Take_Last(Int64_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Int64_Arraylist_Set_Length(Int64_Arraylist *a, int length) VQ_NOEXCEPT;
VQ_API void Int64_Arraylist_Set(Int64_Arraylist *a, int index, int64_t item) VQ_NOEXCEPT;
VQ_API void Int64_Arraylist_Swap(Int64_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;
VQ_API void Print_Int64_Arraylist(const Int64_Arraylist *a, const char *format) VQ_NOEXCEPT;

/* The plain min-heap of vq_int_arraylist.h on 64-bit elements. */
VQ_API void Int64_Heap_Add(Int64_Arraylist *h, int64_t item) VQ_NOEXCEPT;
VQ_API int64_t Int64_Heap_Remove(Int64_Arraylist *h) VQ_NOEXCEPT;
VQ_API int Int64_Heap_Parent(const Int64_Arraylist *h, int child_index) VQ_NOEXCEPT;
VQ_API int Int64_Heap_Leftchild(const Int64_Arraylist *h, int parent_index) VQ_NOEXCEPT;
VQ_API int Int64_Heap_Small_Child(const Int64_Arraylist *h, int parent_index) VQ_NOEXCEPT;
VQ_API int Int64_Heap_Depth(const Int64_Arraylist *h) VQ_NOEXCEPT;
/* A position outside the heap warns with EXCEPTION_THROWN and returns 0 without reading. */
VQ_API int64_t Int64_Heap_Node_At(const Int64_Arraylist *h, int depth, int rank) VQ_NOEXCEPT;
VQ_API void Print_Int64_Heap(const Int64_Arraylist *h, const char *format) VQ_NOEXCEPT;
VQ_API int Verify_Int64_Heap(const Int64_Arraylist *h) VQ_NOEXCEPT;
VQ_API void Int64_Heap_Sort(Int64_Arraylist *a) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
