/* A cell of a singly linked list of untyped pointers: the partition lists of the graph layer. */
#ifndef VQ_UNIPOINTER_LIST_H
#define VQ_UNIPOINTER_LIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct _Unipointer_List {
  void *data;
  struct _Unipointer_List *next;
} Unipointer_List;

/* A new cell with data and next null (Guarded_Malloc, label "Unipointer_List_New"); the caller
   releases it with free and owns whatever it puts in data. */
VQ_API Unipointer_List *Unipointer_List_New(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
