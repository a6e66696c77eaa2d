/* The object pool template in its generic form, instantiated for the demonstration type Object_T.
   Every pooled type of the library (the matrices, voxel objects, multichannel stacks, pixel
   arrays, String_Workspace) has the same operations under its own type name.

   Pools are process-global and unsynchronised. A record is in use from New, Make, Copy or Load
   until Free or Kill; freed records keep their buffer on the type's free list until they are
   handed out again, and the free list is never emptied. */
#ifndef VQ_OBJECT_TMPL_H
#define VQ_OBJECT_TMPL_H

#include <stddef.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* size elements of array; the record's data needs size x 4 bytes. */
typedef struct {
  int size;
  int *array;
} Object_T;

/* A fresh record, never taken from the free list: size 0, no buffer. Allocation failure ends the
   process (label "NEW_OBJECT(Object_T)"). */
VQ_API Object_T *New_Object_T(void) VQ_NOEXCEPT;

/* Sets size 0 and array null; frees nothing. */
VQ_API void Default_Object_T(Object_T *obj) VQ_NOEXCEPT;

/* A record with room for size elements (taken from the free list when possible, label
   "Make_Object_T"); the elements are not initialised. A negative size is taken as 0. */
VQ_API Object_T *Make_Object_T(int size) VQ_NOEXCEPT;

/* A new pooled record equal to obj, with its own copy of the data. */
VQ_API Object_T *Copy_Object_T(const Object_T *obj) VQ_NOEXCEPT;

/* Fits the buffer to exactly size x 4 bytes. */
VQ_API void Pack_Object_T(Object_T *obj) VQ_NOEXCEPT;

/* Returns the record to the pool with its buffer (Free), or releases buffer and record (Kill).
   Both do nothing for null. */
VQ_API void Free_Object_T(Object_T *obj) VQ_NOEXCEPT;
VQ_API void Kill_Object_T(Object_T *obj) VQ_NOEXCEPT;

/* Number of records in use (freed records on the free list are not counted). */
VQ_API int Object_T_Usage(void) VQ_NOEXCEPT;

/* Writes a dump: the asize as an unsigned 64-bit integer, the int size and 4 zero bytes, then
   size x 4 bytes of data, native byte order (mode "w+"). 0 on success, 1 when the file cannot be
   opened or a write or the close fails. */
VQ_API int Save_Object_T(Object_T *obj, const char *file_path) VQ_NOEXCEPT;

/* Reads a dump into a new pooled record. Null when the file cannot be opened, or is truncated,
   longer than its asize says, or inconsistent (asize other than size x 4, negative size); also
   for a pipe, FIFO or directory, whose size cannot be told. */
VQ_API Object_T *Load_Object_T(const char *file_path) VQ_NOEXCEPT;

/* Gives a record that has no buffer one of new_asize bytes; a record with a buffer is left as it
   is. */
VQ_API void Set_Object_T_Asize(Object_T *obj, size_t new_asize) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
