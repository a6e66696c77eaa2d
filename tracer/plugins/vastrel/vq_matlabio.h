/* The first variable of a MAT-file (level 5, uncompressed, the machine's byte order) read into a
   Matlab_Array: class, flags, dimensions, name and the bytes of the real part.

   A file is laid out as a 128-byte header (116 bytes of text, an 8-byte subsystem offset, a 16-bit
   version, the endian indicator "MI") followed by data elements. An element has either a full
   8-byte tag (uint32 data type, uint32 byte count, data padded to a multiple of 8) or the small
   form: one 32-bit word with the data type in its low and the byte count (at most 4) in its high
   16 bits, then up to 4 bytes of data in the same 8-byte unit. A variable is an miMATRIX element
   (type 14) whose body holds the array-flags, dimensions, name and real-part elements in that
   order; an miCOMPRESSED element (type 15) holds a deflated miMATRIX element. The header is not
   interpreted and nothing is byte-swapped. */
#ifndef VQ_MATLABIO_H
#define VQ_MATLABIO_H

#include <stddef.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* MAT-file data types. */
enum {
  MI_INT8 = 1,
  MI_UINT8 = 2,
  MI_INT16 = 3,
  MI_UINT16 = 4,
  MI_INT32 = 5,
  MI_UINT32 = 6,
  MI_SINGLE = 7,
  MI_DOUBLE = 9,
  MI_INT64 = 12,
  MI_UINT64 = 13,
  MI_MATRIX = 14,
  MI_COMPRESSED = 15,
  MI_UTF8 = 16,
  MI_UTF16 = 17,
  MI_UTF32 = 18
};

/* MAT-file array classes (the type field of a Matlab_Array). */
enum {
  MX_CELL_CLASS = 1,
  MX_STRUCT_CLASS = 2,
  MX_OBJECT_CLASS = 3,
  MX_CHAR_CLASS = 4,
  MX_SPARSE_CLASS = 5,
  MX_DOUBLE_CLASS = 6,
  MX_SINGLE_CLASS = 7,
  MX_INT8_CLASS = 8,
  MX_UINT8_CLASS = 9,
  MX_INT16_CLASS = 10,
  MX_UINT16_CLASS = 11,
  MX_INT32_CLASS = 12,
  MX_UINT32_CLASS = 13,
  MX_INT64_CLASS = 14,
  MX_UINT64_CLASS = 15
};

/* Statuses of mr_read and the element parsers beyond the format's own (1 wrong element type, 2 a
   byte count that does not fit the element, 6 a zero class). */
#define MR_MALFORMED 7     /* an element runs past what holds it (truncated or malformed file) */
#define MR_TOO_MANY_DIMS 8 /* more than 5 dimensions */
#define MR_NAME_TOO_LONG 9 /* a name of more than 127 characters */

/* One variable; 168 bytes with the fields at the offsets 0, 1, 4, 8, 28 and 160. */
typedef struct {
  vq_uint8 type;   /* the array class (MX_*_CLASS) */
  vq_uint8 flag;   /* bits 8-15 of the array flags: complex 0x08, global 0x04, logical 0x02 */
  vq_uint32 ndim;  /* 0 to 5 */
  vq_uint32 dim[5];
  char name[128];  /* NUL-terminated */
  void *array;     /* the real part, owned by the record (malloc) */
} Matlab_Array;

/* A new record (Guarded_Malloc, label "New_Matlab_Array") with the defaults, dimensions 0 and an
   empty name. */
VQ_API Matlab_Array *New_Matlab_Array(void) VQ_NOEXCEPT;
/* type 9, flag 0, ndim 0, array null; dim and name are left as they are. */
VQ_API void Default_Matlab_Array(Matlab_Array *mr) VQ_NOEXCEPT;
/* Frees the data and sets array to null. */
VQ_API void Clean_Matlab_Array(Matlab_Array *mr) VQ_NOEXCEPT;
/* Frees the record only; null does nothing. */
VQ_API void Delete_Matlab_Array(Matlab_Array *mr) VQ_NOEXCEPT;
/* Frees the data and the record; null does nothing. */
VQ_API void Kill_Matlab_Array(Matlab_Array *mr) VQ_NOEXCEPT;

/* ---- Reading ---- */

/* A new record filled by mr_read, returned whatever the status: after a failure its fields hold
   what was read before it (the defaults when the file did not open). Kill_Matlab_Array releases
   it. */
VQ_API Matlab_Array *Read_Matlab_Array(const char *filepath) VQ_NOEXCEPT;

/* Reads the first variable of the file into mr; returns 0 on success, otherwise:
   - ERROR_IO_OPEN, after vq_warn(ERROR_IO_OPEN), when the file cannot be opened; mr is then set
     to the defaults (Default_Matlab_Array: an array it held is not freed);
   - 1, silently, when the first tag's type is 0 or above 18;
   - a status of the element parsers (1, 2, 6) or MR_MALFORMED, MR_TOO_MANY_DIMS,
     MR_NAME_TOO_LONG, each after vq_warn(ERROR_UNKNOWN).
   An miCOMPRESSED variable ends the process with vq_error(ERROR_NA_FUNC).
   Every count is checked against what holds it before it is used: the first tag's against the
   file's length before anything is allocated, each element against the variable's bytes, the
   data against the element, so that a truncated or malformed file gives MR_MALFORMED (also a
   header or first tag cut short, and numeric data whose element count is not the product of the
   dimensions, which the views of the array rely on). Only regular files have a length: a pipe,
   FIFO, device or directory reads as empty and gives MR_MALFORMED. Data of a numeric class stored in another
   numeric type (a writer may store integer-valued doubles as miUINT8, say) are converted to the
   class's element type; a real value going to an integer class is truncated toward zero and
   saturated, NaN giving 0. Data in the class's own type, and those of other classes, are copied
   unchanged. The imaginary part of a complex variable is not read. mr's previous array is not
   freed. */
VQ_API int mr_read(const char *filename, Matlab_Array *mr) VQ_NOEXCEPT;

/* Writes the path of the MATLAB executable, "/Applications/<entry>/bin/matlab" for the first entry
   of "/Applications" (in listing order) whose name is longer than 5 characters and begins with
   "MATLAB", into path; an empty string when there is none or the directory does not open. path
   must hold 256 + 30 bytes. */
VQ_API void Find_Matlab_Binpath(char *path) VQ_NOEXCEPT;

/* Prints "Data type: %u; Flag: %u\n", "Data size: " with "%u " per dimension and a newline,
   "Variable name: %s\n" and "Data address: %p\n" to standard output. */
VQ_API void print_mrinfo(const Matlab_Array *mr) VQ_NOEXCEPT;

/* Element parsers. Each is given the start of an element and trusts the buffer to hold the whole
   element as its tag declares (mr_read checks that before calling its own bounded twins). Each
   offset output receives the element's total length rounded up to a multiple of 8. */

/* A full tag: its data type and byte count; 1 when the type is 0 or above 18, else 0. */
VQ_API int parse_tag(const vq_uint8 *stream, vq_uint32 *data_type, vq_uint32 *data_size) VQ_NOEXCEPT;
/* A full tag or a small element; data_start receives 8 or 4. Always 0. */
VQ_API int parse_element(const vq_uint8 *stream, vq_uint32 *data_type, vq_uint32 *data_size,
                         size_t *data_start) VQ_NOEXCEPT;
/* Array flags: 1 unless miUINT32, 2 unless 8 bytes, 6 for a zero class; flags = bits 8-15 and
   mclass = bits 0-7 of the first word. */
VQ_API int parse_arrayflags(const vq_uint8 *stream, vq_uint8 *flags, vq_uint8 *mclass, size_t *offset) VQ_NOEXCEPT;
/* Dimensions into dim (room for 5): 1 unless miINT32, MR_TOO_MANY_DIMS beyond 5 (dim untouched). */
VQ_API int parse_dim(const vq_uint8 *stream, vq_uint32 *ndim, vq_uint32 *dim, size_t *offset) VQ_NOEXCEPT;
/* The name into name (room for 128), NUL-terminated: 1 unless miINT8, MR_NAME_TOO_LONG beyond 127
   characters (name untouched). */
VQ_API int parse_varname(const vq_uint8 *stream, char *name, size_t *offset) VQ_NOEXCEPT;
/* A variable into mr: with has_tag, stream starts with the miMATRIX tag (1 unless type 14, 2 when
   its count is not a multiple of 8) and that count bounds the body; without, stream is the body,
   which must then hold every element as declared. */
VQ_API int parse_data(const vq_uint8 *stream, Matlab_Array *mr, int has_tag) VQ_NOEXCEPT;

/* Splits a 128-byte header: the 116 bytes of text into description (room for 117, terminated),
   the subsystem offset, the version, the indicator's two bytes as they stand into endian (room
   for 3, terminated). Returns 0 when the indicator, read as a 16-bit value in the machine's byte
   order, is 'M' * 256 + 'I' (a file of this machine's byte order), 4 when it is byte-swapped, 3
   otherwise. */
VQ_API int parse_header(const vq_uint8 *stream, char *description, vq_uint64 *subsys_offset, vq_uint16 *version,
                        char *endian) VQ_NOEXCEPT;

/* Bytes per element of a data type (1 for miINT8, miUINT8, miUTF8; 2 for miINT16, miUINT16,
   miUTF16; 4 for miINT32, miUINT32, miSINGLE, miUTF32; 8 for miDOUBLE, miINT64, miUINT64; 0 for
   every other code). */
VQ_API int type_size(vq_uint32 data_type) VQ_NOEXCEPT;
/* size rounded up to a multiple of 8. */
VQ_API size_t norm_size(size_t size) VQ_NOEXCEPT;

/* Inflating a compressed element: this build has no inflater, so it ends the process with
   vq_error(ERROR_NA_FUNC) ("unavaible function"). */
VQ_API vq_uint8 *uncompress_data(const vq_uint8 *stream, size_t length, size_t *uncompressed_length) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
