/* Int_Arraylist: a growable array of ints, and the binary min-heaps kept in it.

   The list owns its record and its storage (both from guarded allocation, released with free by
   Int_Arraylist_Free or Kill_Int_Arraylist). Elements 0 .. length-1 lie contiguously from array;
   callers may use array with length directly. Storage doubles once when an Add or Insert fills it
   (or finds it full). Every slot that the list allocates reads 0 until written
   (creation as well as growth); a wrapped buffer keeps what the caller put in it. Growth that
   would pass INT_MAX slots ends the process with "\nError in int_arraylist_grow:\n   Out of
   memory\n" on standard error (exit status 1), as any allocation failure does.

   Only creation and Swap check their arguments. The caller keeps 0 <= index < length for At,
   At_R and Take, a non-empty list for Last and Take_Last, index >= 0 for Insert and Set and
   length >= 0 for Set_Length. Kill and Free accept null. */
#ifndef VQ_INT_ARRAYLIST_H
#define VQ_INT_ARRAYLIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Int_Arraylist {
  int length;   /* elements in use: slots 0 .. length-1 */
  int capacity; /* slots of storage; slots length .. capacity-1 are the reserve */
  int *array;   /* the storage; null when made with capacity 0 */
} Int_Arraylist;

/* An empty list with capacity 1. */
VQ_API Int_Arraylist *New_Int_Arraylist(void) VQ_NOEXCEPT;

/* A list of length elements reading 0 and capacity length + margin (null storage for capacity 0),
   allocated under the label "Int_Arraylist_New". A negative length or margin, or a capacity above
   INT_MAX, warns with ERROR_DATA_VALUE (vq_warn) and returns null. The two are the same. */
VQ_API Int_Arraylist *Int_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Int_Arraylist *Make_Int_Arraylist(int length, int margin) VQ_NOEXCEPT;

/* A list with length and capacity n over the caller's buffer, which the list owns from then on
   (it must be a block that free can release; growth, Free and Kill release it). Null for a null
   buffer. */
VQ_API Int_Arraylist *Int_Arraylist_Wrap(int *array, int n) VQ_NOEXCEPT;

/* Free releases storage and record. Kill does the same (an int needs no treatment). */
VQ_API void Int_Arraylist_Free(Int_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Int_Arraylist(Int_Arraylist *a) VQ_NOEXCEPT;

/* The element at index; the last element; the address of slot index (valid until growth). */
VQ_API int Int_Arraylist_At(const Int_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API int Int_Arraylist_Last(const Int_Arraylist *a) VQ_NOEXCEPT;
VQ_API int *Int_Arraylist_At_R(const Int_Arraylist *a, int index) VQ_NOEXCEPT;

/* Appends item; the storage doubles once when the list becomes full. */
VQ_API void Int_Arraylist_Add(Int_Arraylist *a, int item) VQ_NOEXCEPT;

/* Inserts item before index, moving the tail up one slot; an index at or past the end acts as
   Int_Arraylist_Set. */
VQ_API void Int_Arraylist_Insert(Int_Arraylist *a, int index, int item) VQ_NOEXCEPT;

/* Removes and returns the element at index (later elements move down) or the last element. */
VQ_API int Int_Arraylist_Take(Int_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API int Int_Arraylist_Take_Last(Int_Arraylist *a) VQ_NOEXCEPT;

/* Sets the length, doubling the storage until it holds that many; slots that become part of the
   list keep what they hold (0 where nothing has been written since allocation). A shorter length
   drops elements without treating them. */
VQ_API void Int_Arraylist_Set_Length(Int_Arraylist *a, int length) VQ_NOEXCEPT;

/* Stores item at index; an index at or past the end makes the length index + 1, doubling the
   storage as needed. Every call then sets every reserve slot (length .. capacity-1) to 0. */
VQ_API void Int_Arraylist_Set(Int_Arraylist *a, int index, int item) VQ_NOEXCEPT;

/* Exchanges two elements; an index outside 0 .. length-1 warns with ERROR_DATA_VALUE and changes
   nothing. */
VQ_API void Int_Arraylist_Swap(Int_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;

/* Standard output: "%d elements: " with the length, each element printed with format and followed
   by one blank, then a newline (C locale). */
VQ_API void Print_Int_Arraylist(const Int_Arraylist *a, const char *format) VQ_NOEXCEPT;

/* ---- Plain heap ---------------------------------------------------------------------------

   A min-heap stored 1-based: slot 0 is a dummy 0, the root is slot 1, the parent of slot i is
   i/2. The heap is empty when length < 2 (0: not started; 1: only the dummy). Comparisons are
   strict, so equal elements never pass each other, and on equal children the left one is taken.
   The caller keeps the heap non-empty for Remove and depth >= 1 for Node_At. */

/* Inserts item (appending the dummy first when length is 0). */
VQ_API void Int_Heap_Add(Int_Arraylist *h, int item) VQ_NOEXCEPT;

/* Removes and returns the smallest element. */
VQ_API int Int_Heap_Remove(Int_Arraylist *h) VQ_NOEXCEPT;

/* child_index/2 when 1 < child_index < length, else 0. */
VQ_API int Int_Heap_Parent(const Int_Arraylist *h, int child_index) VQ_NOEXCEPT;

/* 2·parent_index when 0 < parent_index < length and 2·parent_index < length, else 0. */
VQ_API int Int_Heap_Leftchild(const Int_Arraylist *h, int parent_index) VQ_NOEXCEPT;

/* The slot of the smaller child (the left one on a tie), 0 when there is none. */
VQ_API int Int_Heap_Small_Child(const Int_Arraylist *h, int parent_index) VQ_NOEXCEPT;

/* 0 for an empty heap, else the number of halvings that take the element count to 0. */
VQ_API int Int_Heap_Depth(const Int_Arraylist *h) VQ_NOEXCEPT;

/* The rank-th element (from 0) of level depth (from 1): slot 2^(depth-1) + rank. A position
   outside the heap warns with EXCEPTION_THROWN and returns 0 without reading the storage. */
VQ_API int Int_Heap_Node_At(const Int_Arraylist *h, int depth, int rank) VQ_NOEXCEPT;

/* Standard output: "A heap with depth %d:\n", then the elements level by level, each with format
   and one blank, a newline after each level, and one more newline at the end (C locale). */
VQ_API void Print_Int_Heap(const Int_Arraylist *h, const char *format) VQ_NOEXCEPT;

/* 0 when heap order holds, else the highest slot whose element is smaller than its parent's. */
VQ_API int Verify_Int_Heap(const Int_Arraylist *h) VQ_NOEXCEPT;

/* Sorts the list ascending in place through a temporary heap; an empty list is left alone. The
   result is refilled with Int_Arraylist_Add, so a list with no reserve grows once. */
VQ_API void Int_Heap_Sort(Int_Arraylist *a) VQ_NOEXCEPT;

/* ---- Indexed heap -------------------------------------------------------------------------

   Vertex indices ordered by the keys value[v] (read, never written), with the caller's mark array
   checked[v] kept in step: checked[v] = k >= 2 means v is queued at slot k-1; the heap sets 0 when
   it takes a vertex out; any mark below 2 means not queued (1 = settled is the caller's). Both
   arrays cover every vertex index used. Keys compare strictly: a NaN key never moves.

   The caller's part: start from a list of length 0, or of length 1 with the dummy counted, and all
   marks 0; never queue a vertex marked 1 or one already queued; when it lowers value[v], call Add
   if checked[v] < 2, else Update; test length < 2 for emptiness before Remove. */

/* Queues vertex item. */
VQ_API void Int_Heap_Add_I(Int_Arraylist *h, int item, const double *value, int *checked) VQ_NOEXCEPT;

/* Restores order after value[item] was lowered; nothing for a vertex that is not queued. A raised
   key is not handled. */
VQ_API void Int_Heap_Update_I(Int_Arraylist *h, int item, const double *value, int *checked) VQ_NOEXCEPT;

/* Removes and returns the vertex with the smallest key, its mark set to 0. */
VQ_API int Int_Heap_Remove_I(Int_Arraylist *h, const double *value, int *checked) VQ_NOEXCEPT;

/* Takes vertex index out of the heap wherever it is queued and returns it (mark 0); 0 when it is
   not queued (check the mark first to tell vertex 0 apart). The last vertex fills the freed slot
   and moves up when its key is below the key of the slot's parent, else down, so heap order holds
   afterwards (a move down alone could leave a lighter vertex under a heavier parent). */
VQ_API int Int_Heap_Remove_I_At(Int_Arraylist *h, int index, const double *value, int *checked) VQ_NOEXCEPT;

/* The slot of the child with the smaller key (the left one on a tie), 0 when there is none. */
VQ_API int Int_Heap_Small_Child_I(const Int_Arraylist *h, int parent_index, const double *value) VQ_NOEXCEPT;

/* As Print_Int_Heap, each vertex shown by its key with "%g" (C locale). */
VQ_API void Print_Int_Heap_I(const Int_Arraylist *h, const double *value) VQ_NOEXCEPT;

/* 0 when heap order holds, else the highest slot whose key is smaller than its parent's key. */
VQ_API int Verify_Int_Heap_I(const Int_Arraylist *h, const double *value) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
