/* Typed arrays of int: a bare element buffer and a separate size_t length. Operations
   trust their arguments; in-place operations overwrite the first array and return it; arrays
   that an operation allocates are released by the caller with free. */
#ifndef VQ_IARRAY_H
#define VQ_IARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Write the banner "\nError in vq_iarray:\n" ("\nWarning in vq_iarray:\n"), then msg as a printf format
   with arg, then a newline. The error reporter exits with status 1. */
VQ_API void iarray_error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));
VQ_API void iarray_warning(const char *msg, const char *arg) VQ_NOEXCEPT;

/* ---- Extrema ---- */
/* Largest and smallest element; the result is the chosen element, its index is stored in *idx when
   idx is not null. Comparisons are strict: the plain forms keep the first index among equal
   extremes, the _l forms the last. For length 0 nothing is read: the result is 0 and the index
   9223372036854775807 (INT64_MAX).
   The _m and _ml forms consider the elements whose mask entry is non-zero. When none is selected
   they return 0 and store INT64_MAX (_m) or length (_ml). */
VQ_API int iarray_max(const int *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_max_l(const int *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_min(const int *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_min_l(const int *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_max_m(const int *d1, size_t length, const int *mask, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_max_ml(const int *d1, size_t length, const int *mask, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_min_m(const int *d1, size_t length, const int *mask, size_t *idx) VQ_NOEXCEPT;
VQ_API int iarray_min_ml(const int *d1, size_t length, const int *mask, size_t *idx) VQ_NOEXCEPT;


/* ---- Element-wise arithmetic ---- */
/* In-place element-wise arithmetic: d1 is overwritten and returned, d2 and the bounds are only
   read.
   Integer results wrap at the element width. _abs and _neg return the most negative int unchanged.
   iarray_div writes 0 where d2 is zero; iarray_div_i leaves the element where the int divisor is
   zero; both warn once per call with "Divide by zero: iarray_div". iarray_divc divides the non-zero
   elements by c, truncating toward zero; for c = 0 the array is left unchanged; c = 0 warns once
   with "Divide by zero: iarray_divc".
   iarray_csub is iarray_subc with the arguments reordered (element minus c), iarray_cadd likewise.
   iarray_dot returns the sum of d1[i]*d2[i] in double, each product formed in int (wrapping).
   iarray_sqrt stores -sqrt(-x) for a negative x (truncated toward zero); when there were negative
   elements it warns with "iarray_sqrt " and writes "Square root of <count> negative numbers" to
   standard error.
   iarray_scale maps the array's smallest..largest elements linearly onto min..max (computed in
   double, stored truncated toward zero; all equal elements give min everywhere).
   iarray_max2 and iarray_min2 take d2[i] where it is strictly larger (smaller); iarray_threshold
   sets d[i] to min[i] where it is below min[i], else to max[i] where it is above max[i]. */
VQ_API int *iarray_abs(int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_neg(int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_add(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_addc(int *d1, int c, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_cadd(int c, int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_sub(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_subc(int *d1, int c, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_csub(int c, int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_mul(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_mulc(int *d1, int c, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_div(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_div_i(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_divc(int *d1, int c, size_t length) VQ_NOEXCEPT;
VQ_API double iarray_dot(const int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_sqr(int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_sqrt(int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_scale(int *d1, size_t length, int min, int max) VQ_NOEXCEPT;
VQ_API int *iarray_max2(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_min2(int *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API void iarray_threshold(int *d, size_t length, const int *min, const int *max) VQ_NOEXCEPT;


/* ---- Normalised-correlation formulas ---- */


/* ---- Sums, cumulative sums, centroids and similarity ---- */
/* Reductions return their value; cumulative sums overwrite d1 and return it. Sums accumulate in int
   (wrapping), left to right from 0 (length 0 gives 0).
   iarray_cumsum_m runs the sum over the elements whose mask entry is positive; the others keep
   their values. iarray_cumsum2 turns a width x height array into its integral image.
   iarray_abssum sums the absolute values. iarray_sum_h sums the first length/2 elements and the
   rest recursively and adds the two.
   iarray_centroid returns sum(i*d1[i]) / sum(d1[i]) in int, rounded half up; length/2 for a zero
   sum.
   iarray_centroid_d forms the same quotient in double and returns length/2 for a zero sum. */
VQ_API int *iarray_cumsum(int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_cumsum_m(int *d1, size_t length, const int *mask) VQ_NOEXCEPT;
VQ_API int *iarray_cumsum2(int *d1, int width, int height) VQ_NOEXCEPT;
VQ_API int iarray_sum(const int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int iarray_abssum(const int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int iarray_sum_h(const int *d1, size_t length) VQ_NOEXCEPT;
VQ_API int iarray_centroid(const int *d1, size_t length) VQ_NOEXCEPT;
VQ_API double iarray_centroid_d(const int *d1, size_t length) VQ_NOEXCEPT;


/* ---- Two-dimensional box sums and box means ---- */


/* ---- Statistics ---- */


/* ---- Allocation and block copies ---- */
/* Arrays returned here belong to the caller, who releases them with free. They come from malloc or
   calloc directly: a failed allocation returns null and nothing ends the process.
   iarray_malloc and iarray_calloc (zeroed) return null for length 0; iarray_malloc2 and
   iarray_malloc3 allocate the product of their dimensions and return null when one is 0 or
   negative.
   iarray_copy returns a new copy of the first length elements of d1 (null when the allocation
   fails; length 0 gives malloc's result for a zero-byte request).
   iarray_clean_edge3 zeroes, in every plane of a width x height x depth array, the elements with x
   <= margin, y <= margin, x >= width - margin or y >= height - margin.
   iarraycpy copies length elements of d2 to d1 + offset and returns d1. iarraycpy2 and iarraycpy3
   copy a contiguous width2 x height2 (x depth2) block d2 into d1 at the given column, row (and
   plane) offsets, row by row, and return d1; height1 and depth1 are not used. The block must lie
   inside d1 and not overlap d2. */
VQ_API int *iarray_malloc(size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_calloc(size_t length) VQ_NOEXCEPT;
VQ_API int *iarray_malloc2(int width, int height) VQ_NOEXCEPT;
VQ_API int *iarray_malloc3(int width, int height, int depth) VQ_NOEXCEPT;
VQ_API int *iarray_copy(const int *d1, size_t length) VQ_NOEXCEPT;
VQ_API void iarray_clean_edge3(int *d1, int width, int height, int depth, int margin) VQ_NOEXCEPT;
VQ_API int *iarraycpy(int *d1, const int *d2, size_t offset, size_t length) VQ_NOEXCEPT;
VQ_API int *iarraycpy2(int *d1, const int *d2, int width1, int height1, int width2, int height2,
                       int col_offset, int row_offset) VQ_NOEXCEPT;
VQ_API int *iarraycpy3(int *d1, const int *d2, int width1, int height1, int depth1, int width2,
                       int height2, int depth2, int col_offset, int row_offset,
                       int dep_offset) VQ_NOEXCEPT;


/* ---- Printing, binary array files and text loaders ---- */
/* Text goes out in the C locale whatever locale the host has set.
   iarray_printf: each element with the caller's format and a blank, then a newline.
   iarray_print2: width x height elements row by row, each as "%d  ", a newline after each row
   and one more at the end; a null array prints "Null array." only. iarray_print is one row of
   length elements, iarray_fprint2 the same as print2 onto fp (no null test), iarray_print3 each
   plane z as "plane <z>:" and print2. */
VQ_API void iarray_printf(const int *d1, size_t length, const char *format) VQ_NOEXCEPT;
VQ_API void iarray_print2(const int *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void iarray_print(const int *d1, size_t length) VQ_NOEXCEPT;
VQ_API void iarray_fprint2(FILE *fp, const int *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void iarray_print3(const int *d1, int width, int height, int depth) VQ_NOEXCEPT;

/* Binary array file: a 4-byte signed count, then the elements (4 bytes each), native byte
   order. iarray_write returns 1, or 0 when length is negative or the file cannot be opened, written
   or closed (reported by perror). iarray_read returns a new array (released with free; null for a
   count of 0) and the count in *length; null when the file cannot be opened (length untouched),
   and null with *length 0 and a warning when the count is negative or larger than the file holds.
   iarray_read2 reads into the caller's d1, which must hold the count; 1, or 0 as read fails. */
VQ_API int iarray_write(const char *filename, const int *d1, int length) VQ_NOEXCEPT;
VQ_API int *iarray_read(const char *filename, int *length) VQ_NOEXCEPT;
VQ_API int iarray_read2(const char *filename, int *d1, int *length) VQ_NOEXCEPT;

/* Scans up to length numbers from fp into d1; a byte that cannot begin a number is skipped.
   Returns how many were stored; the other slots keep their content. */
VQ_API size_t iarray_fscanf(FILE *fp, int *d1, size_t length) VQ_NOEXCEPT;

/* Text matrices, one row per line: *m columns (values in all rows / rows, with the warning
   "Wrong file: Unable to read the file" for a row of another length) and *n rows, element (c, r)
   at c + m x r. load_matrix counts every word and reads numbers wherever they stand; load_csv
   skips lines that start with '#' and takes the integers of the other lines, at most
   m x n of them. The result is d, or a new array (released with free) when d is null. A file
   that cannot be opened or holds no value gives *m = *n = 0, a warning, and d. */
VQ_API int *iarray_load_matrix(const char *filepath, int *d, int *m, int *n) VQ_NOEXCEPT;
VQ_API int *iarray_load_csv(const char *filepath, int *d, int *m, int *n) VQ_NOEXCEPT;


/* ---- Sorting and search ---- */


/* ---- Correlation coefficients ---- */


/* ---- One-dimensional signal operations ---- */


VQ_EXTERN_C_END

#endif
