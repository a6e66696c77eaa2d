/* Pixel arrays: a typed one-dimensional run of voxel values (kind = bytes per value: GREY 1,
   GREY16 2, COLOR 3, FLOAT32 4, FLOAT64 8), as gathered from a stack along an object.

   Arrays come from a process-wide pool: Make, New, Copy and Load take a record, Free returns it
   with its buffer for reuse (last freed, first reused), Kill releases it. The pool is
   unsynchronised and its free list is never emptied. Allocation failure ends the process. */
#ifndef VQ_PIXEL_ARRAY_H
#define VQ_PIXEL_ARRAY_H

#include <stddef.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int kind;    /* bytes per value */
  int size;    /* number of values */
  void *array; /* kind x size bytes, owned */
} Pixel_Array;

/* A pooled array with room for kind x size bytes (contents unset), kind and size set (label
   "Make_Pixel_Array"). A negative size, or a byte count beyond the address space, ends the
   process through the guarded allocator. */
VQ_API Pixel_Array *Make_Pixel_Array(int kind, int size) VQ_NOEXCEPT;

/* A fresh array without a buffer: kind GREY, size 0 (label "NEW_OBJECT(Pixel_Array)"). */
VQ_API Pixel_Array *New_Pixel_Array(void) VQ_NOEXCEPT;

/* Sets kind GREY and size 0; the buffer stays. */
VQ_API void Default_Pixel_Array(Pixel_Array *pa) VQ_NOEXCEPT;

/* The pool's operations: Copy (its own copy of kind x size bytes), Pack (buffer resized to exactly
   kind x size bytes), Free, Kill (both ignore null), the number in use, and Set_Asize (a buffer of
   new_asize bytes for an array without one; nothing otherwise). */
VQ_API Pixel_Array *Copy_Pixel_Array(const Pixel_Array *pa) VQ_NOEXCEPT;
VQ_API void Pack_Pixel_Array(Pixel_Array *pa) VQ_NOEXCEPT;
VQ_API void Free_Pixel_Array(Pixel_Array *pa) VQ_NOEXCEPT;
VQ_API void Kill_Pixel_Array(Pixel_Array *pa) VQ_NOEXCEPT;
VQ_API int Pixel_Array_Usage(void) VQ_NOEXCEPT;
VQ_API void Set_Pixel_Array_Asize(Pixel_Array *pa, size_t new_asize) VQ_NOEXCEPT;

/* The pool's dump (mode "w+", host byte order): the byte count n = kind x size as 8 bytes, kind
   and size as 4 bytes each, then n bytes. Save returns 0, or 1 when the file cannot be opened or
   written. Load returns a pooled array, or null when the file cannot be opened, its kind is not
   1, 2, 3, 4 or 8, its size is negative, n differs from kind x size or the file is not exactly
   16 + n bytes long (nothing stays allocated then). */
VQ_API int Save_Pixel_Array(const Pixel_Array *pa, const char *file_path) VQ_NOEXCEPT;
VQ_API Pixel_Array *Load_Pixel_Array(const char *file_path) VQ_NOEXCEPT;

/* The plain layout: kind and size as int32, then kind x size bytes. Fwrite returns the sum of the
   three write counts, 3 on success (an empty array's data counts as written). Fread reads kind and
   size and, when they are valid (kind 1, 2, 3, 4 or 8, size >= 0), the data into the buffer of pa
   (an array of this pool), which grows as the data arrives when it is too small (instead of being
   overrun); only then are kind and size taken into pa, and it returns 3. A bad header reads
   nothing more and a stream that ends inside the data leaves kind and size unchanged (the buffer
   may hold part of the data); the count, the sum of the successful reads, is then below 3. */
VQ_API int Pixel_Array_Fwrite(const Pixel_Array *pa, FILE *stream) VQ_NOEXCEPT;
VQ_API int Pixel_Array_Fread(Pixel_Array *pa, FILE *stream) VQ_NOEXCEPT;

/* The same on a whole file opened with Guarded_Fopen ("wb", "rb"; a file that cannot be opened
   ends the process). Write returns Fwrite's count. Read returns a new pooled array, or null unless
   the header is valid and the file is exactly 8 + kind x size bytes long. */
VQ_API int Pixel_Array_Write(const char *file_path, const Pixel_Array *pa) VQ_NOEXCEPT;
VQ_API Pixel_Array *Pixel_Array_Read(const char *file_path) VQ_NOEXCEPT;

/* Element index as a double (index < size is the caller's duty) for GREY, GREY16, FLOAT32 and
   FLOAT64; any other kind is the fatal ERROR_DATA_TYPE. */
VQ_API double Pixel_Array_Value(const Pixel_Array *pa, size_t index) VQ_NOEXCEPT;

/* Standard output: "Pixel array: kind - %d, size - %d\n", then one line per value: "%u\n" for
   GREY and GREY16, "%u, %u, %u\n" for COLOR, "%g\n" for FLOAT32 and FLOAT64 (C locale). Another
   kind warns EXCEPTION_THROWN after the first line. */
VQ_API void Print_Pixel_Array(const Pixel_Array *pa) VQ_NOEXCEPT;

/* Writes the values as a typed-array file (int32 length, then the values): u8array_write for GREY,
   u16array_write for GREY16, farray_write for FLOAT32, darray_write for FLOAT64, returning its
   result; any other kind is the fatal ERROR_DATA_TYPE. */
VQ_API int Pixel_Array_Export(const char *file_path, const Pixel_Array *pa) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
