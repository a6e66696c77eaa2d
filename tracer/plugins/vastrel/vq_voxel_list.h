/* Singly linked lists of voxels: the operations of vq_int_list.h, with queue and stack
   operations, under the Voxel_ names (node label "Voxel_List_New").

   The list owns the Voxel records it holds: Remove, Remove_Last, Removeall and Kill free them;
   Unlink, Unlinkall, Queue_De and Stack_Pop hand the record over to the caller (Unlinkall drops
   them: the caller must still hold them elsewhere). */
#ifndef VQ_VOXEL_LIST_H
#define VQ_VOXEL_LIST_H

#include "vq_common.h"
#include "vq_voxel.h"

VQ_EXTERN_C_BEGIN

typedef struct _Voxel_List {
  Voxel_P data;
  struct _Voxel_List *next;
} Voxel_List;

/* A detached node, value null, next null. */
VQ_API Voxel_List *Voxel_List_New(void) VQ_NOEXCEPT;

VQ_API void Voxel_List_Set_Data(Voxel_List *p, Voxel_P data) VQ_NOEXCEPT;

/* Pushes a node holding data at the front (*p becomes it); returns the previous head (null for an
   empty list). */
VQ_API Voxel_List *Voxel_List_Add(Voxel_List **p, Voxel_P data) VQ_NOEXCEPT;

/* Appends a node after the last node of the non-empty list p; returns the new node. */
VQ_API Voxel_List *Voxel_List_Add_Last(Voxel_List *p, Voxel_P data) VQ_NOEXCEPT;

/* Removes the head node and frees its voxel; nothing for an empty list. */
VQ_API void Voxel_List_Remove(Voxel_List **p) VQ_NOEXCEPT;

/* Removes the last node; nothing for an empty list. On a one-node list the caller's pointer is
   left dangling: the caller drops it or sets it to null. */
VQ_API void Voxel_List_Remove_Last(Voxel_List *p) VQ_NOEXCEPT;

/* Removes the head node and returns its value, which the caller owns from then on (null for an
   empty list). */
VQ_API Voxel_P Voxel_List_Unlink(Voxel_List **p) VQ_NOEXCEPT;

/* Remove (Unlink) until *p is null; nothing when p is null. */
VQ_API void Voxel_List_Removeall(Voxel_List **p) VQ_NOEXCEPT;
VQ_API void Voxel_List_Unlinkall(Voxel_List **p) VQ_NOEXCEPT;

/* Removes every node; the caller's pointer is no longer valid afterwards. */
VQ_API void Kill_Voxel_List(Voxel_List *p) VQ_NOEXCEPT;

/* The node after p (p not null). */
VQ_API Voxel_List *Voxel_List_Next(Voxel_List *p) VQ_NOEXCEPT;

/* The last node; null for an empty list. */
VQ_API Voxel_List *Voxel_List_Last(Voxel_List *p) VQ_NOEXCEPT;

/* 1 when p is null, else 0. */
VQ_API int Voxel_List_Is_Empty(const Voxel_List *p) VQ_NOEXCEPT;

/* Number of nodes; 0 for an empty list. */
VQ_API int Voxel_List_Length(const Voxel_List *p) VQ_NOEXCEPT;

/* Copies the n values of the list into array at a stride: with a = (n - 1)|step|, the values in
   list order go to positions a, a + step, ... when step <= 0 (a negative step fills from the end
   backwards, step 0 writes every value to position a = 0) and to 0, step, 2 step, ... when step
   > 0; the slots in between are not written. A null array asks for a new one of a + 1 values
   (label "Voxel_List_To_Array"), released by the caller with free. *length (when length is not
   null) gets a + 1, which must fit in an int. Returns the array. Step 0 warns with
   EXCEPTION_THROWN and copies as described.
   An empty list spans no positions whatever the step: *length is 0 and the result is the given
   array, or a new empty block. */
VQ_API Voxel_P *Voxel_List_To_Array(const Voxel_List *p, int step, Voxel_P *array, int *length) VQ_NOEXCEPT;

/* To standard output. An empty list prints "Null list.\n" in all three. Print: "Total length:
   %d\n", then each voxel with Print_Voxel. Compact: nothing more. _F: "Total length: %d\n", then
   each pointer printed with format and a blank, then a newline (C locale). */
VQ_API void Print_Voxel_List(const Voxel_List *p) VQ_NOEXCEPT;
VQ_API void Print_Voxel_List_Compact(const Voxel_List *p) VQ_NOEXCEPT;
VQ_API void Print_Voxel_List_F(const Voxel_List *p, const char *format) VQ_NOEXCEPT;

/* Queue: En appends at the end (creating the list when *p is null) and returns the new node; De
   takes the value at the front as Unlink does; Peek reads it (p not null). */
VQ_API Voxel_List *Voxel_Queue_En(Voxel_List **p, Voxel_P data) VQ_NOEXCEPT;
VQ_API Voxel_P Voxel_Queue_De(Voxel_List **p) VQ_NOEXCEPT;
VQ_API Voxel_P Voxel_Queue_Peek(const Voxel_List *p) VQ_NOEXCEPT;

/* Stack: Push adds at the front (creating the list when *p is null); Pop takes the value at the
   front as Unlink does (null from an empty stack, which stays null); Peek reads it (p not null). */
VQ_API void Voxel_Stack_Push(Voxel_List **p, Voxel_P data) VQ_NOEXCEPT;
VQ_API Voxel_P Voxel_Stack_Pop(Voxel_List **p) VQ_NOEXCEPT;
VQ_API Voxel_P Voxel_Stack_Peek(const Voxel_List *p) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
