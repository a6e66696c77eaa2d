/* Typed arrays of float: a bare element buffer and a separate size_t length. Operations
   trust their arguments; in-place operations overwrite the first array and return it; arrays
   that an operation allocates are released by the caller with free. */
#ifndef VQ_FARRAY_H
#define VQ_FARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Write the banner "\nError in vq_farray:\n" ("\nWarning in vq_farray:\n"), then msg as a printf format
   with arg, then a newline. The error reporter exits with status 1. */
VQ_API void farray_error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));
VQ_API void farray_warning(const char *msg, const char *arg) VQ_NOEXCEPT;

/* ---- Extrema ---- */
/* Largest and smallest element; the result is the chosen element, its index is stored in *idx when
   idx is not null. Comparisons are strict: the plain forms keep the first index among equal
   extremes, the _l forms the last; a NaN at the starting index (0, or length-1 for _l) is returned,
   a NaN elsewhere is never chosen. For length 0 nothing is read: the result is 0 and the index
   9223372036854775807 (INT64_MAX).
   The _m and _ml forms consider the elements whose mask entry is non-zero. When none is selected
   they return 0 and store INT64_MAX (_m) or length (_ml). */
VQ_API float farray_max(const float *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_max_l(const float *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_min(const float *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_min_l(const float *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_max_m(const float *d1, size_t length, const int *mask, size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_max_ml(const float *d1, size_t length, const int *mask,
                           size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_min_m(const float *d1, size_t length, const int *mask, size_t *idx) VQ_NOEXCEPT;
VQ_API float farray_min_ml(const float *d1, size_t length, const int *mask,
                           size_t *idx) VQ_NOEXCEPT;


/* ---- Element-wise arithmetic ---- */
/* In-place element-wise arithmetic: d1 is overwritten and returned, d2 and the bounds are only
   read.
   Real arithmetic follows IEEE rules; _abs clears and _neg flips the sign bit.
   farray_div writes 0 where d2 is zero (a NaN divisor is not zero); farray_div_i leaves the element
   where the int divisor is zero; both warn once per call with "Divide by zero: farray_div".
   farray_divc divides the non-zero elements by c, zero elements stay 0 (so c = 0 gives infinities,
   never NaN from 0/0); c = 0 warns once with "Divide by zero: farray_divc".
   farray_csub is farray_subc with the arguments reordered (element minus c), farray_cadd likewise.
   farray_dot returns the sum of d1[i]*d2[i] in double, each product formed in float.
   farray_sqrt stores -sqrt(-x) for a negative x; when there were negative elements it warns with
   "farray_sqrt " and writes "Square root of <count> negative numbers" to standard error.
   farray_scale maps the array's smallest..largest elements linearly onto min..max (computed in
   double; all equal elements give NaN).
   farray_max2 and farray_min2 take d2[i] where it is strictly larger (smaller); farray_threshold
   sets d[i] to min[i] where it is below min[i], else to max[i] where it is above max[i]. */
VQ_API float *farray_abs(float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_neg(float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_add(float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_addc(float *d1, float c, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_cadd(float c, float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_sub(float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_subc(float *d1, float c, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_csub(float c, float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_mul(float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_mulc(float *d1, float c, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_div(float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_div_i(float *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_divc(float *d1, float c, size_t length) VQ_NOEXCEPT;
VQ_API double farray_dot(const float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_sqr(float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_sqrt(float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_scale(float *d1, size_t length, float min, float max) VQ_NOEXCEPT;
VQ_API float *farray_max2(float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_min2(float *d1, const float *d2, size_t length) VQ_NOEXCEPT;
VQ_API void farray_threshold(float *d, size_t length, const float *min,
                             const float *max) VQ_NOEXCEPT;


/* ---- Normalised-correlation formulas ---- */


/* ---- Sums, cumulative sums, centroids and similarity ---- */
/* Reductions return their value; cumulative sums overwrite d1 and return it. Sums accumulate in
   float, left to right from 0 (length 0 gives 0).
   farray_cumsum_m runs the sum over the elements whose mask entry is positive; the others keep
   their values. farray_cumsum2 turns a width x height array into its integral image.
   farray_abssum sums the absolute values. farray_sum_h sums the first length/2 elements and the
   rest recursively and adds the two.
   farray_centroid returns sum(i*d1[i]) / sum(d1[i]) in float (a zero sum gives an infinity or NaN).
   farray_centroid_d forms the same quotient in double and returns length/2 for a zero sum. */
VQ_API float *farray_cumsum(float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float *farray_cumsum_m(float *d1, size_t length, const int *mask) VQ_NOEXCEPT;
VQ_API float *farray_cumsum2(float *d1, int width, int height) VQ_NOEXCEPT;
VQ_API float farray_sum(const float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float farray_abssum(const float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float farray_sum_h(const float *d1, size_t length) VQ_NOEXCEPT;
VQ_API float farray_centroid(const float *d1, size_t length) VQ_NOEXCEPT;
VQ_API double farray_centroid_d(const float *d1, size_t length) VQ_NOEXCEPT;


/* ---- Two-dimensional box sums and box means ---- */


/* ---- Statistics ---- */


/* ---- Allocation and block copies ---- */
/* Arrays returned here belong to the caller, who releases them with free. They come from malloc or
   calloc directly: a failed allocation returns null and nothing ends the process.
   farray_malloc and farray_calloc (zeroed) return null for length 0; farray_malloc2 and
   farray_malloc3 allocate the product of their dimensions and return null when one is 0 or
   negative.
   farray_copy returns a new copy of the first length elements of d1 (null when the allocation
   fails; length 0 gives malloc's result for a zero-byte request).
   farray_clean_edge3 zeroes, in every plane of a width x height x depth array, the elements with x
   <= margin, y <= margin, x >= width - margin or y >= height - margin.
   farraycpy copies length elements of d2 to d1 + offset and returns d1. farraycpy2 and farraycpy3
   copy a contiguous width2 x height2 (x depth2) block d2 into d1 at the given column, row (and
   plane) offsets, row by row, and return d1; height1 and depth1 are not used. The block must lie
   inside d1 and not overlap d2. */
VQ_API float *farray_malloc(size_t length) VQ_NOEXCEPT;
VQ_API float *farray_calloc(size_t length) VQ_NOEXCEPT;
VQ_API float *farray_malloc2(int width, int height) VQ_NOEXCEPT;
VQ_API float *farray_malloc3(int width, int height, int depth) VQ_NOEXCEPT;
VQ_API float *farray_copy(const float *d1, size_t length) VQ_NOEXCEPT;
VQ_API void farray_clean_edge3(float *d1, int width, int height, int depth, int margin) VQ_NOEXCEPT;
VQ_API float *farraycpy(float *d1, const float *d2, size_t offset, size_t length) VQ_NOEXCEPT;
VQ_API float *farraycpy2(float *d1, const float *d2, int width1, int height1, int width2,
                         int height2, int col_offset, int row_offset) VQ_NOEXCEPT;
VQ_API float *farraycpy3(float *d1, const float *d2, int width1, int height1, int depth1,
                         int width2, int height2, int depth2, int col_offset, int row_offset,
                         int dep_offset) VQ_NOEXCEPT;


/* ---- Printing, binary array files and text loaders ---- */
/* Text goes out in the C locale whatever locale the host has set.
   farray_printf: each element with the caller's format (passed as double) and a blank, then a newline.
   farray_print2: width x height elements row by row, each as "%.4f  ", a newline after each row
   and one more at the end; a null array prints "Null array." only. farray_print is one row of
   length elements, farray_fprint2 the same as print2 onto fp (no null test), farray_print3 each
   plane z as "plane <z>:" and print2. */
VQ_API void farray_printf(const float *d1, size_t length, const char *format) VQ_NOEXCEPT;
VQ_API void farray_print2(const float *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void farray_print(const float *d1, size_t length) VQ_NOEXCEPT;
VQ_API void farray_fprint2(FILE *fp, const float *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void farray_print3(const float *d1, int width, int height, int depth) VQ_NOEXCEPT;

/* Binary array file: a 4-byte signed count, then the elements (4 bytes each), native byte
   order. farray_write returns 1, or 0 when length is negative or the file cannot be opened, written
   or closed (reported by perror). farray_read returns a new array (released with free; null for a
   count of 0) and the count in *length; null when the file cannot be opened (length untouched),
   and null with *length 0 and a warning when the count is negative or larger than the file holds.
   farray_read2 reads into the caller's d1, which must hold the count; 1, or 0 as read fails. */
VQ_API int farray_write(const char *filename, const float *d1, int length) VQ_NOEXCEPT;
VQ_API float *farray_read(const char *filename, int *length) VQ_NOEXCEPT;
VQ_API int farray_read2(const char *filename, float *d1, int *length) VQ_NOEXCEPT;

/* Scans up to length numbers from fp into d1; a byte that cannot begin a number is skipped.
   Returns how many were stored; the other slots keep their content. */
VQ_API size_t farray_fscanf(FILE *fp, float *d1, size_t length) VQ_NOEXCEPT;

/* Text matrices, one row per line: *m columns (values in all rows / rows, with the warning
   "Wrong file: Unable to read the file" for a row of another length) and *n rows, element (c, r)
   at c + m x r. load_matrix counts every word and reads numbers wherever they stand; load_csv
   skips lines that start with '#' and takes the numbers of the other lines, at most
   m x n of them. The result is d, or a new array (released with free) when d is null. A file
   that cannot be opened or holds no value gives *m = *n = 0, a warning, and d. */
VQ_API float *farray_load_matrix(const char *filepath, float *d, int *m, int *n) VQ_NOEXCEPT;
VQ_API float *farray_load_csv(const char *filepath, float *d, int *m, int *n) VQ_NOEXCEPT;


/* ---- Sorting and search ---- */


/* ---- Correlation coefficients ---- */


/* ---- One-dimensional signal operations ---- */


VQ_EXTERN_C_END

#endif
