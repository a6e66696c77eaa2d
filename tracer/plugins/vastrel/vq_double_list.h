/* Singly linked lists of double: the operations of vq_int_list.h, with queue and stack
   operations, under the Double_ names (node label "Double_List_New"). */
#ifndef VQ_DOUBLE_LIST_H
#define VQ_DOUBLE_LIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct _Double_List {
  double data;
  struct _Double_List *next;
} Double_List;

/* A detached node, value 0.0, next null. */
VQ_API Double_List *Double_List_New(void) VQ_NOEXCEPT;

VQ_API void Double_List_Set_Data(Double_List *p, double data) VQ_NOEXCEPT;

/* Pushes a node holding data at the front (*p becomes it); returns the previous head (null for an
   empty list). */
VQ_API Double_List *Double_List_Add(Double_List **p, double data) VQ_NOEXCEPT;

/* Appends a node after the last node of the non-empty list p; returns the new node. */
VQ_API Double_List *Double_List_Add_Last(Double_List *p, double data) VQ_NOEXCEPT;

/* Removes the head node; nothing for an empty list. */
VQ_API void Double_List_Remove(Double_List **p) VQ_NOEXCEPT;

/* Removes the last node; nothing for an empty list. On a one-node list the caller's pointer is
   left dangling: the caller drops it or sets it to null. */
VQ_API void Double_List_Remove_Last(Double_List *p) VQ_NOEXCEPT;

/* Removes the head node and returns its value (0.0 for an empty list). */
VQ_API double Double_List_Unlink(Double_List **p) VQ_NOEXCEPT;

/* Remove (Unlink) until *p is null; nothing when p is null. */
VQ_API void Double_List_Removeall(Double_List **p) VQ_NOEXCEPT;
VQ_API void Double_List_Unlinkall(Double_List **p) VQ_NOEXCEPT;

/* Removes every node; the caller's pointer is no longer valid afterwards. */
VQ_API void Kill_Double_List(Double_List *p) VQ_NOEXCEPT;

/* The node after p (p not null). */
VQ_API Double_List *Double_List_Next(Double_List *p) VQ_NOEXCEPT;

/* The last node; null for an empty list. */
VQ_API Double_List *Double_List_Last(Double_List *p) VQ_NOEXCEPT;

/* 1 when p is null, else 0. */
VQ_API int Double_List_Is_Empty(const Double_List *p) VQ_NOEXCEPT;

/* Number of nodes; 0 for an empty list. */
VQ_API int Double_List_Length(const Double_List *p) VQ_NOEXCEPT;

/* Copies the n values of the list into array at a stride: with a = (n - 1)|step|, the values in
   list order go to positions a, a + step, ... when step <= 0 (a negative step fills from the end
   backwards, step 0 writes every value to position a = 0) and to 0, step, 2 step, ... when step
   > 0; the slots in between are not written. A null array asks for a new one of a + 1 values
   (label "Double_List_To_Array"), released by the caller with free. *length (when length is not
   null) gets a + 1, which must fit in an int. Returns the array. Step 0 warns with
   EXCEPTION_THROWN and copies as described.
   An empty list spans no positions whatever the step: *length is 0 and the result is the given
   array, or a new empty block. */
VQ_API double *Double_List_To_Array(const Double_List *p, int step, double *array, int *length) VQ_NOEXCEPT;

/* To standard output. An empty list prints "Null list.\n" in all three. Print: "Total length:
   %d\n". Compact: nothing more. _F: "Total length: %d\n", then each value printed with format (a
   double conversion) and a blank, then a newline (C locale). */
VQ_API void Print_Double_List(const Double_List *p) VQ_NOEXCEPT;
VQ_API void Print_Double_List_Compact(const Double_List *p) VQ_NOEXCEPT;
VQ_API void Print_Double_List_F(const Double_List *p, const char *format) VQ_NOEXCEPT;

/* Queue: En appends at the end (creating the list when *p is null) and returns the new node; De
   takes the value at the front as Unlink does; Peek reads it (p not null). */
VQ_API Double_List *Double_Queue_En(Double_List **p, double data) VQ_NOEXCEPT;
VQ_API double Double_Queue_De(Double_List **p) VQ_NOEXCEPT;
VQ_API double Double_Queue_Peek(const Double_List *p) VQ_NOEXCEPT;

/* Stack: Push adds at the front (creating the list when *p is null); Pop takes the value at the
   front as Unlink does (0.0 from an empty stack, which stays null); Peek reads it (p not null). */
VQ_API void Double_Stack_Push(Double_List **p, double data) VQ_NOEXCEPT;
VQ_API double Double_Stack_Pop(Double_List **p) VQ_NOEXCEPT;
VQ_API double Double_Stack_Peek(const Double_List *p) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
