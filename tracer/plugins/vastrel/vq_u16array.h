/* Typed arrays of vq_uint16: a bare element buffer and a separate size_t length. Operations
   trust their arguments; in-place operations overwrite the first array and return it; arrays
   that an operation allocates are released by the caller with free. */
#ifndef VQ_U16ARRAY_H
#define VQ_U16ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Write the banner "\nError in vq_u16array:\n" ("\nWarning in vq_u16array:\n"), then msg as a printf format
   with arg, then a newline. The error reporter exits with status 1. */
VQ_API void u16array_error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));
VQ_API void u16array_warning(const char *msg, const char *arg) VQ_NOEXCEPT;

/* ---- Extrema ---- */
/* Largest and smallest element; the result is the chosen element, its index is stored in *idx when
   idx is not null. Comparisons are strict: the plain forms keep the first index among equal
   extremes, the _l forms the last. For length 0 nothing is read: the result is 0 and the index
   9223372036854775807 (INT64_MAX).
   The _m and _ml forms consider the elements whose mask entry is non-zero. When none is selected
   they return 0 and store INT64_MAX (_m) or length (_ml). */
VQ_API vq_uint16 u16array_max(const vq_uint16 *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_max_l(const vq_uint16 *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_min(const vq_uint16 *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_min_l(const vq_uint16 *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_max_m(const vq_uint16 *d1, size_t length, const int *mask,
                                size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_max_ml(const vq_uint16 *d1, size_t length, const int *mask,
                                 size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_min_m(const vq_uint16 *d1, size_t length, const int *mask,
                                size_t *idx) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_min_ml(const vq_uint16 *d1, size_t length, const int *mask,
                                 size_t *idx) VQ_NOEXCEPT;


/* ---- Element-wise arithmetic ---- */
/* In-place element-wise arithmetic: d1 is overwritten and returned, d2 and the bounds are only
   read.
   Integer results wrap at the element width.
   u16array_div writes 0 where d2 is zero; u16array_div_i leaves the element where the int divisor
   is zero; both warn once per call with "Divide by zero: u16array_div". u16array_divc divides the
   non-zero elements by c, truncating toward zero; for c = 0 the array is left unchanged; c = 0
   warns once with "Divide by zero: u16array_divc".
   u16array_csub is u16array_subc with the arguments reordered (element minus c), u16array_cadd
   likewise.
   u16array_dot returns the sum of d1[i]*d2[i] in double, each product formed in unsigned 32-bit
   arithmetic.
   u16array_sqrt stores the square root of each element truncated toward zero.
   u16array_scale maps the array's smallest..largest elements linearly onto min..max (computed in
   double, stored truncated toward zero; all equal elements give min everywhere).
   u16array_max2 and u16array_min2 take d2[i] where it is strictly larger (smaller);
   u16array_threshold sets d[i] to min[i] where it is below min[i], else to max[i] where it is above
   max[i]. */
VQ_API vq_uint16 *u16array_add(vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_addc(vq_uint16 *d1, vq_uint16 c, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_cadd(vq_uint16 c, vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_sub(vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_subc(vq_uint16 *d1, vq_uint16 c, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_csub(vq_uint16 c, vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_mul(vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_mulc(vq_uint16 *d1, vq_uint16 c, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_div(vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_div_i(vq_uint16 *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_divc(vq_uint16 *d1, vq_uint16 c, size_t length) VQ_NOEXCEPT;
VQ_API double u16array_dot(const vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_sqr(vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_sqrt(vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_scale(vq_uint16 *d1, size_t length, vq_uint16 min,
                                 vq_uint16 max) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_max2(vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_min2(vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API void u16array_threshold(vq_uint16 *d, size_t length, const vq_uint16 *min,
                               const vq_uint16 *max) VQ_NOEXCEPT;


/* ---- Normalised-correlation formulas ---- */


/* ---- Sums, cumulative sums, centroids and similarity ---- */
/* Reductions return their value; cumulative sums overwrite d1 and return it. Sums accumulate in
   vq_uint16 (wrapping at 65536), left to right from 0 (length 0 gives 0).
   u16array_cumsum_m runs the sum over the elements whose mask entry is positive; the others keep
   their values. u16array_cumsum2 turns a width x height array into its integral image.
   u16array_abssum adds the elements as they are. u16array_sum_h sums the first length/2 elements
   and the rest recursively and adds the two.
   u16array_centroid returns sum(i*d1[i]) / sum(d1[i]) in vq_uint16, rounded half up; length/2 for a
   zero sum.
   u16array_centroid_d forms the same quotient in double and returns length/2 for a zero sum. */
VQ_API vq_uint16 *u16array_cumsum(vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_cumsum_m(vq_uint16 *d1, size_t length, const int *mask) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_cumsum2(vq_uint16 *d1, int width, int height) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_sum(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_abssum(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_sum_h(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 u16array_centroid(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API double u16array_centroid_d(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;


/* ---- Two-dimensional box sums and box means ---- */


/* ---- Statistics ---- */


/* ---- Allocation and block copies ---- */
/* Arrays returned here belong to the caller, who releases them with free. They come from malloc or
   calloc directly: a failed allocation returns null and nothing ends the process.
   u16array_malloc and u16array_calloc (zeroed) return null for length 0; u16array_malloc2 and
   u16array_malloc3 allocate the product of their dimensions and return null when one is 0 or
   negative.
   u16array_copy returns a new copy of the first length elements of d1 (null when the allocation
   fails; length 0 gives malloc's result for a zero-byte request).
   u16array_clean_edge3 zeroes, in every plane of a width x height x depth array, the elements with
   x <= margin, y <= margin, x >= width - margin or y >= height - margin.
   u16arraycpy copies length elements of d2 to d1 + offset and returns d1. u16arraycpy2 and
   u16arraycpy3 copy a contiguous width2 x height2 (x depth2) block d2 into d1 at the given column,
   row (and plane) offsets, row by row, and return d1; height1 and depth1 are not used. The block
   must lie inside d1 and not overlap d2. */
VQ_API vq_uint16 *u16array_malloc(size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_calloc(size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_malloc2(int width, int height) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_malloc3(int width, int height, int depth) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_copy(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API void u16array_clean_edge3(vq_uint16 *d1, int width, int height, int depth,
                                 int margin) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16arraycpy(vq_uint16 *d1, const vq_uint16 *d2, size_t offset,
                              size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16arraycpy2(vq_uint16 *d1, const vq_uint16 *d2, int width1, int height1,
                               int width2, int height2, int col_offset, int row_offset) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16arraycpy3(vq_uint16 *d1, const vq_uint16 *d2, int width1, int height1,
                               int depth1, int width2, int height2, int depth2, int col_offset,
                               int row_offset, int dep_offset) VQ_NOEXCEPT;


/* ---- Printing, binary array files and text loaders ---- */
/* Text goes out in the C locale whatever locale the host has set.
   u16array_printf: each element with the caller's format (passed as int) and a blank, then a newline.
   u16array_print2: width x height elements row by row, each as "%u  ", a newline after each row
   and one more at the end; a null array prints "Null array." only. u16array_print is one row of
   length elements, u16array_fprint2 the same as print2 onto fp (no null test), u16array_print3 each
   plane z as "plane <z>:" and print2. */
VQ_API void u16array_printf(const vq_uint16 *d1, size_t length, const char *format) VQ_NOEXCEPT;
VQ_API void u16array_print2(const vq_uint16 *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void u16array_print(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API void u16array_fprint2(FILE *fp, const vq_uint16 *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void u16array_print3(const vq_uint16 *d1, int width, int height, int depth) VQ_NOEXCEPT;

/* Binary array file: a 4-byte signed count, then the elements (2 bytes each), native byte
   order. u16array_write returns 1, or 0 when length is negative or the file cannot be opened, written
   or closed (reported by perror). u16array_read returns a new array (released with free; null for a
   count of 0) and the count in *length; null when the file cannot be opened (length untouched),
   and null with *length 0 and a warning when the count is negative or larger than the file holds.
   u16array_read2 reads into the caller's d1, which must hold the count; 1, or 0 as read fails. */
VQ_API int u16array_write(const char *filename, const vq_uint16 *d1, int length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_read(const char *filename, int *length) VQ_NOEXCEPT;
VQ_API int u16array_read2(const char *filename, vq_uint16 *d1, int *length) VQ_NOEXCEPT;


/* ---- Sorting and search ---- */


/* ---- Correlation coefficients ---- */


/* ---- One-dimensional signal operations ---- */


VQ_EXTERN_C_END

#endif
