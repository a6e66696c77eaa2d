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
/* Score of correlation coefficients d1 from d2 samples, in place; returns d1. Below the count
   threshold thr an element becomes 0. Otherwise fun1 turns r > 0 into
   r·ln(r·√((m − 2)/(1.0001 − r²))) and leaves other values, and fun1_i2 (int counts) turns every r
   into r·√((m − 2)/(1.0001 − r²)). The _max forms store in *maxv the input value at the first
   index of the largest score (nothing for length 0). Out-of-domain values give NaN in the real
   members; the integer members store 0 for a non-finite result and saturate at their limits. */
VQ_API vq_uint16 *u16array_fun1(vq_uint16 *d1, const vq_uint16 *d2, vq_uint16 thr, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_fun1_max(vq_uint16 *d1, const vq_uint16 *d2, vq_uint16 thr, size_t length, vq_uint16 *maxv) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_fun1_i2(vq_uint16 *d1, const int *d2, vq_uint16 thr, size_t length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_fun1_i2_max(vq_uint16 *d1, const int *d2, vq_uint16 thr, size_t length, vq_uint16 *maxv) VQ_NOEXCEPT;

/* d1[i] = √(d1[i] − d2[i]·d3[i]) in place; returns d1. */
VQ_API vq_uint16 *u16array_fun2(vq_uint16 *d1, const vq_uint16 *d2, const vq_uint16 *d3, size_t length) VQ_NOEXCEPT;

/* d1[i] = d1[i]/d4[i] − (d2[i]/d4[i])·d3[i] in place, 0 where d4[i] is 0; a result above 1.01
   becomes 0 and one above 1 becomes 1. Returns d1. */
VQ_API vq_uint16 *u16array_fun3(vq_uint16 *d1, const vq_uint16 *d2, const vq_uint16 *d3, const vq_uint16 *d4, size_t length) VQ_NOEXCEPT;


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
/* Full-frame box sums of a width × height array (x fastest) with a bwidth × bheight box: the
   output has W2 = width + bwidth − 1 columns and H2 = height + bheight − 1 rows, and element
   (x, y) is the sum of the input inside the box that ends at (x, y). Sums wrap in the element
   type. Every size must be at least 1; nothing is checked.
   linsum1 writes the row pass into d2 (W2 × H2 elements); linsum2 runs the column pass in place
   on it (width2 = W2), ending the process with exit status 1 if its two scratch rows cannot be
   allocated. blocksum returns a new W2 × H2 array that the caller frees with free, or null when
   it cannot be allocated. */
VQ_API void u16array_linsum1(const vq_uint16 *d1, vq_uint16 *d2, int width, int height, int bwidth, int bheight) VQ_NOEXCEPT;
VQ_API void u16array_linsum2(vq_uint16 *d2, int width2, int height, int bheight) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_blocksum(const vq_uint16 *d1, int width, int height, int bwidth, int bheight) VQ_NOEXCEPT;

/* Part of a pass: linsum1_part writes to d2[0 .. end − start] the box sums (box bwidth) of the
   one-row array d1 at output columns start to end (0 ≤ start ≤ end ≤ width + bwidth − 2).
   linsum2_part does the same down a column of a row-major array of row length width2: input
   d1[k·width2] for k < height, output d2[k·width2] for output rows start to last. */
VQ_API void u16array_linsum1_part(const vq_uint16 *d1, vq_uint16 *d2, int width, int bwidth, int start, int end) VQ_NOEXCEPT;
VQ_API void u16array_linsum2_part(const vq_uint16 *d1, vq_uint16 *d2, int width2, int height, int bheight, int start, int last) VQ_NOEXCEPT;

/* Box means: for itype 0, d1 is the width × height input and a new array of its box sums is
   divided and returned (the caller frees it); for any other itype d1 already holds the W2 × H2
   box sums and is divided in place and returned. Each element is divided by the number of input
   elements inside its box (in double, float, or integer division truncating toward zero). Null
   when memory runs out. */
VQ_API vq_uint16 *u16array_blockmean(vq_uint16 *d1, int width, int height, int bwidth, int bheight, int itype) VQ_NOEXCEPT;


/* ---- Statistics ---- */
/* Mean in the element type: the element-type sum (wrapping in the small unsigned members)
   divided by the length converted to the element type. Integer members truncate, and return 0
   when the converted length is 0 (a length of 256 for uint8, for example). */
VQ_API vq_uint16 u16array_mean(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;

/* sum_d: the elements added in double in index order; mean_d: that sum divided by the length
   (NaN for length 0); mean_d_m: the mean of the elements whose mask value is exactly 1, 0 when
   there is none. */
VQ_API double u16array_sum_d(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API double u16array_mean_d(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API double u16array_mean_d_m(const vq_uint16 *d1, size_t length, const int *mask) VQ_NOEXCEPT;

/* Sample variance and covariance (denominator length − 1) from the raw sums in one pass;
   0 when length is below 2. Products of two elements are formed in the member's arithmetic
   (32-bit int for the int, uint16 and uint8 members, wrapping) before they are summed in double. */
VQ_API double u16array_var(const vq_uint16 *d1, size_t length) VQ_NOEXCEPT;
VQ_API double u16array_cov(const vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;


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
   plane z as "plane <z>:" and print2; a null array prints every header, each followed by
   "Null array." (no plane address is formed from a null pointer). */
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
   A stream that cannot tell its size (a pipe, a FIFO) and a directory are refused the same way.
   u16array_read2 reads into the caller's d1, which must hold the count; 1, or 0 as read fails. */
VQ_API int u16array_write(const char *filename, const vq_uint16 *d1, int length) VQ_NOEXCEPT;
VQ_API vq_uint16 *u16array_read(const char *filename, int *length) VQ_NOEXCEPT;
VQ_API int u16array_read2(const char *filename, vq_uint16 *d1, int *length) VQ_NOEXCEPT;


/* ---- Sorting and search ---- */
/* Sorts d1[0 .. length − 1] ascending in place (quicksort on the first element, not stable,
   quadratic on sorted input; allocates nothing). When idx is not null, idx[k] receives the
   position before the sort of the element now at k. */
VQ_API void u16array_qsort(vq_uint16 *d1, int *idx, int length) VQ_NOEXCEPT;

/* Index of an element equal to value in the ascending array d1 (any of several equal ones), or
   -1 when there is none or length is below 1. */
VQ_API int u16array_binsearch(const vq_uint16 *d1, int length, vq_uint16 value) VQ_NOEXCEPT;

/* Sorts d1 ascending in place with a middle pivot; nothing for a null d1 or a length below 2. */
VQ_API void u16array_myqsort(vq_uint16 *d1, int length) VQ_NOEXCEPT;


/* ---- Correlation coefficients ---- */
/* Pearson correlation coefficient in double: over all elements, and over those whose mask value
   is exactly 1 (corrcoef_m). A zero variance on either side, an empty selection or an empty array
   give 0. */
VQ_API double u16array_corrcoef(const vq_uint16 *d1, const vq_uint16 *d2, size_t length) VQ_NOEXCEPT;
VQ_API double u16array_corrcoef_m(const vq_uint16 *d1, const vq_uint16 *d2, size_t length, const int *mask) VQ_NOEXCEPT;

/* Correlation coefficient of filter with an 8-bit signal; 0 when the signal is constant or
   empty. */
VQ_API double u16array_uint8_corrcoef(const vq_uint16 *filter, const vq_uint8 *signal, size_t length) VQ_NOEXCEPT;


/* ---- One-dimensional signal operations ---- */
/* Median over a window of wndsize (≥ 1) elements, wndsize/2 after i and the rest before it, cut
   at the ends; for an even count the element keeps its value when it equals the lower middle,
   else takes the upper middle. out is allocated (length elements, freed by the caller with free)
   when null. Returns out, or null when memory runs out. */
VQ_API vq_uint16 *u16array_medfilter(const vq_uint16 *in, size_t length, int wndsize, vq_uint16 *out) VQ_NOEXCEPT;

/* Reverses the order of the elements in place. */
VQ_API void u16array_reverse(vq_uint16 *d, size_t length) VQ_NOEXCEPT;


VQ_EXTERN_C_END

#endif
