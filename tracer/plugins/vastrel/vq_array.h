/* Untyped buffers whose element type travels as a Data_Type_t code (vq_utilities.h): an offset
   byte copy, printing by code, and two binary file forms in native byte order, one of raw bytes
   (a 32-bit signed byte count, then the bytes) and one that records the element type (a 32-bit
   code, a 32-bit signed element count, then the elements). The file operations return 0 or one
   of the library's error codes (vq_error.h) and never end the process; every file they open is
   closed before they return. */
#ifndef VQ_ARRAY_H
#define VQ_ARRAY_H

#include "vq_common.h"
#include "vq_utilities.h"

VQ_EXTERN_C_BEGIN

/* Writes "\nError in vq_array:\n" ("\nWarning in vq_array:\n"), msg as a printf format with arg,
   and a newline to standard error; the error reporter then exits with status 1. */
VQ_API void array_error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));
VQ_API void array_warning(const char *msg, const char *arg) VQ_NOEXCEPT;

/* Copies length bytes: for offset >= 0 from a2 to a1 + offset, for offset < 0 from a2 - offset
   to a1. overlap non-zero allows the two ranges to overlap. Nothing for length <= 0. */
VQ_API void arraycpy(void *a1, void *a2, int offset, int length, int overlap) VQ_NOEXCEPT;

/* Prints the length elements on one line to standard output, then a newline: "%g " for the
   floating codes, "%lld " and "%llu " for the 64-bit ones, "%d " and "%u " for the others. A code
   outside 0 to 11 ends the process through array_error ("Invalid type in array_print"). */
VQ_API void array_print(void *a1, int length, Data_Type_t type) VQ_NOEXCEPT;

/* Raw file (mode "w+"): 0, ERROR_IO_OPEN, ERROR_IO_WRITE when a write or the close fails, or
   ERROR_DATA_VALUE for a negative length (nothing is opened). */
VQ_API int array_write(const void *a1, int length, const char *filename) VQ_NOEXCEPT;

/* Reads a raw file into a1, which must hold its count of bytes; the count goes to *length.
   0, ERROR_IO_OPEN, or ERROR_IO_READ (with a warning, *length 0 and nothing stored) when the
   count cannot be read, is negative or exceeds the bytes that follow; a pipe, FIFO or directory
   is refused so too, since its size cannot be told. */
VQ_API int array_read(void *a1, int *length, const char *filename) VQ_NOEXCEPT;

/* Typed file (mode "w+"): 0, ERROR_DATA_TYPE for an invalid code (no file is made),
   ERROR_DATA_VALUE for a negative length, ERROR_IO_OPEN or ERROR_IO_WRITE. */
VQ_API int array_writet(const void *a1, Data_Type_t type, int length, const char *filename) VQ_NOEXCEPT;

/* Reads a typed file into *type, *length and a1 (which must hold the elements). 0,
   ERROR_IO_OPEN, ERROR_IO_FORMAT when the stored code is invalid (nothing more is read), or
   ERROR_IO_READ (with a warning, *length 0 and nothing stored in a1) when the code or the count
   cannot be read, or the count is negative or exceeds the elements that follow (a pipe, FIFO or
   directory included). */
VQ_API int array_readt(void *a1, Data_Type_t *type, int *length, const char *filename) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
