/* Singly linked lists of voxel objects: the operations of vq_int_list.h, with queue and stack
   operations, under the Object_3d_ names (node label "Object_3d_List_New").

   The list owns the objects it holds: Remove, Remove_Last, Removeall and Kill release them with
   Kill_Object_3d; Unlink, Unlinkall, Queue_De and Stack_Pop leave them alive (Unlinkall drops the
   pointers: the caller must still hold them elsewhere). */
#ifndef VQ_OBJECT_3D_LIST_H
#define VQ_OBJECT_3D_LIST_H

#include "vq_common.h"
#include "vq_object_3d.h"

VQ_EXTERN_C_BEGIN

typedef struct _Object_3d_List {
  Object_3d_P data;
  struct _Object_3d_List *next;
} Object_3d_List;

/* A detached node, value null, next null. */
VQ_API Object_3d_List *Object_3d_List_New(void) VQ_NOEXCEPT;

VQ_API void Object_3d_List_Set_Data(Object_3d_List *p, Object_3d_P data) VQ_NOEXCEPT;

/* Pushes a node holding data at the front (*p becomes it); returns the previous head (null for an
   empty list). */
VQ_API Object_3d_List *Object_3d_List_Add(Object_3d_List **p, Object_3d_P data) VQ_NOEXCEPT;

/* Appends a node after the last node of the non-empty list p; returns the new node. */
VQ_API Object_3d_List *Object_3d_List_Add_Last(Object_3d_List *p, Object_3d_P data) VQ_NOEXCEPT;

/* Removes the head node and kills its object; nothing for an empty list. */
VQ_API void Object_3d_List_Remove(Object_3d_List **p) VQ_NOEXCEPT;

/* Removes the last node; nothing for an empty list. On a one-node list the caller's pointer is
   left dangling: the caller drops it or sets it to null. */
VQ_API void Object_3d_List_Remove_Last(Object_3d_List *p) VQ_NOEXCEPT;

/* Removes the head node and returns its value, which the caller owns from then on (null for an
   empty list). */
VQ_API Object_3d_P Object_3d_List_Unlink(Object_3d_List **p) VQ_NOEXCEPT;

/* Remove (Unlink) until *p is null; nothing when p is null. */
VQ_API void Object_3d_List_Removeall(Object_3d_List **p) VQ_NOEXCEPT;
VQ_API void Object_3d_List_Unlinkall(Object_3d_List **p) VQ_NOEXCEPT;

/* Removes every node; the caller's pointer is no longer valid afterwards. */
VQ_API void Kill_Object_3d_List(Object_3d_List *p) VQ_NOEXCEPT;

/* The node after p (p not null). */
VQ_API Object_3d_List *Object_3d_List_Next(Object_3d_List *p) VQ_NOEXCEPT;

/* The last node; null for an empty list. */
VQ_API Object_3d_List *Object_3d_List_Last(Object_3d_List *p) VQ_NOEXCEPT;

/* 1 when p is null, else 0. */
VQ_API int Object_3d_List_Is_Empty(const Object_3d_List *p) VQ_NOEXCEPT;

/* Number of nodes; 0 for an empty list. */
VQ_API int Object_3d_List_Length(const Object_3d_List *p) VQ_NOEXCEPT;

/* Copies the n values of the list into array at a stride: with a = (n - 1)|step|, the values in
   list order go to positions a, a + step, ... when step <= 0 (a negative step fills from the end
   backwards, step 0 writes every value to position a = 0) and to 0, step, 2 step, ... when step
   > 0; the slots in between are not written. A null array asks for a new one of a + 1 values
   (label "Object_3d_List_To_Array"), released by the caller with free. *length (when length is not
   null) gets a + 1, which must fit in an int. Returns the array. Step 0 warns with
   EXCEPTION_THROWN and copies as described.
   An empty list spans no positions whatever the step: *length is 0 and the result is the given
   array, or a new empty block. */
VQ_API Object_3d_P *Object_3d_List_To_Array(const Object_3d_List *p, int step, Object_3d_P *array, int *length) VQ_NOEXCEPT;

/* To standard output. An empty list prints "Null list.\n" in all three. Print: "Total length:
   %d\n", then each object with Print_Object_3d. Compact: for each node, numbered from 1, "Item
   %d: " and then Print_Object_3d_Info of its object. _F: "Total length: %d\n", then each pointer
   printed with format and a blank, then a newline (C locale). */
VQ_API void Print_Object_3d_List(const Object_3d_List *p) VQ_NOEXCEPT;
VQ_API void Print_Object_3d_List_Compact(const Object_3d_List *p) VQ_NOEXCEPT;
VQ_API void Print_Object_3d_List_F(const Object_3d_List *p, const char *format) VQ_NOEXCEPT;

/* Queue: En appends at the end (creating the list when *p is null) and returns the new node; De
   takes the value at the front as Unlink does; Peek reads it (p not null). */
VQ_API Object_3d_List *Object_3d_Queue_En(Object_3d_List **p, Object_3d_P data) VQ_NOEXCEPT;
VQ_API Object_3d_P Object_3d_Queue_De(Object_3d_List **p) VQ_NOEXCEPT;
VQ_API Object_3d_P Object_3d_Queue_Peek(const Object_3d_List *p) VQ_NOEXCEPT;

/* Stack: Push adds at the front (creating the list when *p is null); Pop takes the value at the
   front as Unlink does (null from an empty stack, which stays null); Peek reads it (p not null). */
VQ_API void Object_3d_Stack_Push(Object_3d_List **p, Object_3d_P data) VQ_NOEXCEPT;
VQ_API Object_3d_P Object_3d_Stack_Pop(Object_3d_List **p) VQ_NOEXCEPT;
VQ_API Object_3d_P Object_3d_Stack_Peek(const Object_3d_List *p) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
