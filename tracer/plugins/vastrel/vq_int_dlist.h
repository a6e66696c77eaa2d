/* Doubly linked lists of int, and the direction and end enumerations that every doubly linked
   list of the library (the segment chains included) shares.

   Any node of a list stands for the whole list: operations find the head and the tail by walking
   the links (linear time) and take a walking direction or an end as an argument. The empty list
   is null. Nodes are allocated one at a time (label "Int_Dlist_New"; allocation failure ends the
   process) and released with free. */
#ifndef VQ_INT_DLIST_H
#define VQ_INT_DLIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef enum { DL_FORWARD = 1, DL_BACKWARD = -1, DL_BOTHDIR = 0, DL_UNKNOWN = 10 } Dlist_Direction_e;

typedef enum { DL_HEAD = -1, DL_TAIL = 1, DL_UNKNOWN_END = 2 } Dlist_End_e;

typedef struct _Int_Dlist {
  int data;
  struct _Int_Dlist *prev; /* null at the head */
  struct _Int_Dlist *next; /* null at the tail */
} Int_Dlist;

/* A detached node holding 0. */
VQ_API Int_Dlist *Int_Dlist_New(void) VQ_NOEXCEPT;

VQ_API void Int_Dlist_Set_Data(Int_Dlist *p, int data) VQ_NOEXCEPT;

/* The first or last node of p's list; null for null. */
VQ_API Int_Dlist *Int_Dlist_Head(Int_Dlist *p) VQ_NOEXCEPT;
VQ_API Int_Dlist *Int_Dlist_Tail(Int_Dlist *p) VQ_NOEXCEPT;

/* The neighbour after (DL_FORWARD) or before (DL_BACKWARD) p; null for null p. Another direction
   warns with ERROR_DATA_VALUE and gives null. */
VQ_API Int_Dlist *Int_Dlist_Next(Int_Dlist *p, Dlist_Direction_e d) VQ_NOEXCEPT;

/* Nodes from p to the tail (DL_FORWARD) or to the head (DL_BACKWARD), p included, or of the whole
   list (DL_BOTHDIR); 0 for null p. Another direction warns with ERROR_DATA_VALUE and gives -1. */
VQ_API int Int_Dlist_Length(const Int_Dlist *p, Dlist_Direction_e d) VQ_NOEXCEPT;

/* The node n steps after p (n > 0) or -n steps before it (n < 0), p itself for n = 0; null when
   the list ends first or p is null. */
VQ_API Int_Dlist *Locate_Int_Dlist(Int_Dlist *p, int n) VQ_NOEXCEPT;

/* Links the head of p2's list after the tail of p1's list (two distinct lists) and returns the
   head of the joined list; when either is null, returns the other. */
VQ_API Int_Dlist *Append_Int_Dlist(Int_Dlist *p1, Int_Dlist *p2) VQ_NOEXCEPT;

/* A new node holding data at the head (DL_HEAD) or the tail (DL_TAIL) of p's list; returns it. For
   null p the new node alone is returned. Another end warns with ERROR_DATA_VALUE, adds nothing and
   returns p. */
VQ_API Int_Dlist *Int_Dlist_Add(Int_Dlist *p, int data, Dlist_End_e end) VQ_NOEXCEPT;

/* A new node holding data just before node p (it becomes the head when p was the head); nothing
   for null p. */
VQ_API void Int_Dlist_Insert(Int_Dlist *p, int data) VQ_NOEXCEPT;

/* Removes the head (DL_HEAD) or tail (DL_TAIL) node of p's list and returns the new head or new
   tail, null when the list had one node or p is null. Another end warns with ERROR_DATA_TYPE,
   removes nothing and returns null. */
VQ_API Int_Dlist *Int_Dlist_Remove_End(Int_Dlist *p, Dlist_End_e end) VQ_NOEXCEPT;

/* Removes node p, joining its neighbours; returns the head of what remains (null when nothing
   remains, and for null p). */
VQ_API Int_Dlist *Int_Dlist_Remove_Node(Int_Dlist *p) VQ_NOEXCEPT;

/* Removes every node of p's list, whichever node p is; nothing for null. */
VQ_API void Int_Dlist_Remove_All(Int_Dlist *p) VQ_NOEXCEPT;

/* Takes the head node *p off its list: its successor becomes *p, with no predecessor; returns the
   node's value (0 for an empty list). p is the address of a pointer to a head node. */
VQ_API int Int_Dlist_Unlink(Int_Dlist **p) VQ_NOEXCEPT;

/* 1 when p is null, else 0. */
VQ_API int Int_Dlist_Is_Empty(const Int_Dlist *p) VQ_NOEXCEPT;

/* The values from p to the tail copied at a stride, as Int_List_To_Array (vq_int_list.h) does,
   empty-list rule included; a new array has the label "Int_Dlist_To_Array" and is released by the
   caller with free. */
VQ_API int *Int_Dlist_To_Array(const Int_Dlist *p, int step, int *array, int *length) VQ_NOEXCEPT;

/* To standard output. An empty list prints "Null list.\n" in all three. Print: "Total length:
   %d\n" with the whole list's length. Compact: nothing more. _F: "Total length: %d\n" with the
   length from p to the tail, then each value from p to the tail printed with format and a blank,
   then a newline (C locale). */
VQ_API void Print_Int_Dlist(const Int_Dlist *p) VQ_NOEXCEPT;
VQ_API void Print_Int_Dlist_Compact(const Int_Dlist *p) VQ_NOEXCEPT;
VQ_API void Print_Int_Dlist_F(const Int_Dlist *p, const char *format) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
