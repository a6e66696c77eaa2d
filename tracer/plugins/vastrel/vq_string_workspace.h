/* String_Workspace: a growing character buffer, pooled like every record of the object pool
   template (vq_object_tmpl.h). Line readers (Read_Line) fill it; callers create one with
   New_String_Workspace, pass it to the readers as often as they like and release it with
   Kill_String_Workspace. Allocation failures end the process. */
#ifndef VQ_STRING_WORKSPACE_H
#define VQ_STRING_WORKSPACE_H

#include <stddef.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* array holds room for size characters and a terminating null (its data takes 4 x (size + 1)
   bytes); iterator is a position in array, set to its start by Construct. */
typedef struct {
  char *array;
  char *iterator;
  int size;
} String_Workspace;

/* A fresh record, never from the free list: array and iterator null, size 0. */
VQ_API String_Workspace *New_String_Workspace(void) VQ_NOEXCEPT;

/* Sets iterator null and size 0; the array pointer is left as it is. */
VQ_API void Default_String_Workspace(String_Workspace *sw) VQ_NOEXCEPT;

/* Sets size and gives the record a new buffer of 4 x (size + 1) bytes (label
   "Construct_String_Workspace"), iterator at its start. The record's fields need not be set
   before; a buffer already held is not released, so it is for records without one. */
VQ_API void Construct_String_Workspace(String_Workspace *sw, int size) VQ_NOEXCEPT;

/* New_String_Workspace, then Construct_String_Workspace with size. */
VQ_API String_Workspace *Make_String_Workspace(int size) VQ_NOEXCEPT;

/* Frees the buffer; array and iterator null, size 0. */
VQ_API void Clean_String_Workspace(String_Workspace *sw) VQ_NOEXCEPT;

/* Sets size and resizes the buffer to 4 x (size + 1) bytes, contents kept (label
   "String_Workspace_Realloc"). */
VQ_API void String_Workspace_Realloc(String_Workspace *sw, int size) VQ_NOEXCEPT;

/* size <= 0: a buffer of size 2 (the held buffer resized when there is one, else Construct),
   iterator at its start; otherwise Realloc to twice the size. A size that cannot be doubled in an
   int ends the process. */
VQ_API void String_Workspace_Grow(String_Workspace *sw) VQ_NOEXCEPT;

/* The pool operations (see vq_object_tmpl.h). The copy's iterator points at the same offset of
   the copy's buffer. The dump holds the asize as 8 bytes, the int size and 4 zero bytes, then the
   4 x (size + 1) bytes of the buffer; a loaded record has a null iterator. Save returns 0, or 1
   when the file cannot be opened or written or the record has no buffer; Load returns null when
   the file cannot be opened or is not a complete, consistent dump (a pipe, FIFO or directory,
   whose size cannot be told, is not). */
VQ_API String_Workspace *Copy_String_Workspace(const String_Workspace *sw) VQ_NOEXCEPT;
VQ_API void Pack_String_Workspace(String_Workspace *sw) VQ_NOEXCEPT;
VQ_API void Free_String_Workspace(String_Workspace *sw) VQ_NOEXCEPT;
VQ_API void Kill_String_Workspace(String_Workspace *sw) VQ_NOEXCEPT;
VQ_API int String_Workspace_Usage(void) VQ_NOEXCEPT;
VQ_API int Save_String_Workspace(String_Workspace *sw, const char *file_path) VQ_NOEXCEPT;
VQ_API String_Workspace *Load_String_Workspace(const char *file_path) VQ_NOEXCEPT;
VQ_API void Set_String_Workspace_Asize(String_Workspace *sw, size_t new_asize) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
