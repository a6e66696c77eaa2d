/* Singly linked lists of int, with queue and stack operations over the same nodes.

   A list is a pointer to its first node; the empty list is null. Operations that can change the
   head take the address of the caller's list pointer (pp). Nodes are allocated one at a time
   (label "Int_List_New"; allocation failure ends the process) and released with free. The same
   operations exist for double (vq_double_list.h), Voxel (vq_voxel_list.h) and Object_3d
   (vq_object_3d_list.h) values. */
#ifndef VQ_INT_LIST_H
#define VQ_INT_LIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct _Int_List {
  int data;
  struct _Int_List *next;
} Int_List;

/* A detached node, value 0, next null. */
VQ_API Int_List *Int_List_New(void) VQ_NOEXCEPT;

VQ_API void Int_List_Set_Data(Int_List *p, int data) VQ_NOEXCEPT;

/* Pushes a node holding data at the front (*p becomes it); returns the previous head (null for an
   empty list). */
VQ_API Int_List *Int_List_Add(Int_List **p, int data) VQ_NOEXCEPT;

/* Appends a node after the last node of the non-empty list p; returns the new node. */
VQ_API Int_List *Int_List_Add_Last(Int_List *p, int data) VQ_NOEXCEPT;

/* Removes the head node; nothing for an empty list. */
VQ_API void Int_List_Remove(Int_List **p) VQ_NOEXCEPT;

/* Removes the last node; nothing for an empty list. On a one-node list the caller's pointer is
   left dangling: the caller drops it or sets it to null. */
VQ_API void Int_List_Remove_Last(Int_List *p) VQ_NOEXCEPT;

/* Removes the head node and returns its value (0 for an empty list). */
VQ_API int Int_List_Unlink(Int_List **p) VQ_NOEXCEPT;

/* Remove (Unlink) until *p is null; nothing when p is null. */
VQ_API void Int_List_Removeall(Int_List **p) VQ_NOEXCEPT;
VQ_API void Int_List_Unlinkall(Int_List **p) VQ_NOEXCEPT;

/* Removes every node; the caller's pointer is no longer valid afterwards. */
VQ_API void Kill_Int_List(Int_List *p) VQ_NOEXCEPT;

/* The node after p (p not null). */
VQ_API Int_List *Int_List_Next(Int_List *p) VQ_NOEXCEPT;

/* The last node; null for an empty list. */
VQ_API Int_List *Int_List_Last(Int_List *p) VQ_NOEXCEPT;

/* 1 when p is null, else 0. */
VQ_API int Int_List_Is_Empty(const Int_List *p) VQ_NOEXCEPT;

/* Number of nodes; 0 for an empty list. */
VQ_API int Int_List_Length(const Int_List *p) VQ_NOEXCEPT;

/* Copies the n values of the list into array at a stride: with a = (n - 1)|step|, the values in
   list order go to positions a, a + step, ... when step <= 0 (a negative step fills from the end
   backwards, step 0 writes every value to position a = 0) and to 0, step, 2 step, ... when step
   > 0; the slots in between are not written. A null array asks for a new one of a + 1 values
   (label "Int_List_To_Array"), released by the caller with free. *length (when length is not
   null) gets a + 1, which must fit in an int. Returns the array. Step 0 warns with
   EXCEPTION_THROWN and copies as described.
   An empty list spans no positions whatever the step: *length is 0 and the result is the given
   array, or a new empty block. */
VQ_API int *Int_List_To_Array(const Int_List *p, int step, int *array, int *length) VQ_NOEXCEPT;

/* To standard output. An empty list prints "Null list.\n" in all three. Print: "Total length:
   %d\n". Compact: nothing more. _F: "Total length: %d\n", then each value printed with format and
   a blank, then a newline (C locale). */
VQ_API void Print_Int_List(const Int_List *p) VQ_NOEXCEPT;
VQ_API void Print_Int_List_Compact(const Int_List *p) VQ_NOEXCEPT;
VQ_API void Print_Int_List_F(const Int_List *p, const char *format) VQ_NOEXCEPT;

/* Queue: En appends at the end (creating the list when *p is null) and returns the new node; De
   takes the value at the front as Unlink does; Peek reads it (p not null). */
VQ_API Int_List *Int_Queue_En(Int_List **p, int data) VQ_NOEXCEPT;
VQ_API int Int_Queue_De(Int_List **p) VQ_NOEXCEPT;
VQ_API int Int_Queue_Peek(const Int_List *p) VQ_NOEXCEPT;

/* Stack: Push adds at the front (creating the list when *p is null); Pop takes the value at the
   front as Unlink does (0 from an empty stack, which stays null); Peek reads it (p not null). */
VQ_API void Int_Stack_Push(Int_List **p, int data) VQ_NOEXCEPT;
VQ_API int Int_Stack_Pop(Int_List **p) VQ_NOEXCEPT;
VQ_API int Int_Stack_Peek(const Int_List *p) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
