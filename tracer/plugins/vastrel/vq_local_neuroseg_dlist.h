/* Doubly linked lists of positioned segments: the list of vq_int_dlist.h with pointers to
   Local_Neuroseg records as values. The list owns its segments: removing a node (Remove_End,
   Remove_Node, Remove_All) frees its segment with free; Unlink hands the segment over to the caller
   instead. Set_Data stores a pointer without releasing the one it replaces. An Add with an end
   other than DL_HEAD or DL_TAIL on a list warns with ERROR_DATA_VALUE, adds nothing and leaves the
   segment with the caller (it is not freed). Nodes are allocated one at a time (label
   "Local_Neuroseg_Dlist_New"; allocation failure ends the process). Otherwise every operation
   behaves as its Int_Dlist twin. */
#ifndef VQ_LOCAL_NEUROSEG_DLIST_H
#define VQ_LOCAL_NEUROSEG_DLIST_H

#include "vq_common.h"
#include "vq_int_dlist.h"
#include "vq_local_neuroseg.h"

VQ_EXTERN_C_BEGIN

typedef Local_Neuroseg *Local_Neuroseg_P;

typedef struct _Local_Neuroseg_Dlist {
  Local_Neuroseg_P data;              /* owned; may be null */
  struct _Local_Neuroseg_Dlist *prev; /* null at the head */
  struct _Local_Neuroseg_Dlist *next; /* null at the tail */
} Local_Neuroseg_Dlist;

VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_New(void) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Dlist_Set_Data(Local_Neuroseg_Dlist *p, Local_Neuroseg_P data) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Head(Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Tail(Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Next(Local_Neuroseg_Dlist *p, Dlist_Direction_e d) VQ_NOEXCEPT;
VQ_API int Local_Neuroseg_Dlist_Length(const Local_Neuroseg_Dlist *p, Dlist_Direction_e d) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Locate_Local_Neuroseg_Dlist(Local_Neuroseg_Dlist *p, int n) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Append_Local_Neuroseg_Dlist(Local_Neuroseg_Dlist *p1, Local_Neuroseg_Dlist *p2) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Add(Local_Neuroseg_Dlist *p, Local_Neuroseg_P data,
                                                      Dlist_End_e end) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Dlist_Insert(Local_Neuroseg_Dlist *p, Local_Neuroseg_P data) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Remove_End(Local_Neuroseg_Dlist *p, Dlist_End_e end) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Dlist *Local_Neuroseg_Dlist_Remove_Node(Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Dlist_Remove_All(Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
/* Takes the head node *p off its list and returns its segment, now the caller's (null for an empty
   list). */
VQ_API Local_Neuroseg_P Local_Neuroseg_Dlist_Unlink(Local_Neuroseg_Dlist **p) VQ_NOEXCEPT;
VQ_API int Local_Neuroseg_Dlist_Is_Empty(const Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
/* The segment pointers from p to the tail at a stride (label "Local_Neuroseg_Dlist_To_Array"); the
   array borrows the segments, which the list still owns. */
VQ_API Local_Neuroseg_P *Local_Neuroseg_Dlist_To_Array(const Local_Neuroseg_Dlist *p, int step, Local_Neuroseg_P *array,
                                                       int *length) VQ_NOEXCEPT;
/* Print: "Total length: %d\n", then every segment from p to the tail with Print_Local_Neuroseg. */
VQ_API void Print_Local_Neuroseg_Dlist(const Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
VQ_API void Print_Local_Neuroseg_Dlist_Compact(const Local_Neuroseg_Dlist *p) VQ_NOEXCEPT;
VQ_API void Print_Local_Neuroseg_Dlist_F(const Local_Neuroseg_Dlist *p, const char *format) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
