/* Typed arrays of double: a bare element buffer and a separate size_t length. Operations
   trust their arguments; in-place operations overwrite the first array and return it; arrays
   that an operation allocates are released by the caller with free. */
#ifndef VQ_DARRAY_H
#define VQ_DARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Write the banner "\nError in vq_darray:\n" ("\nWarning in vq_darray:\n"), then msg as a printf format
   with arg, then a newline. The error reporter exits with status 1. */
VQ_API void darray_error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));
VQ_API void darray_warning(const char *msg, const char *arg) VQ_NOEXCEPT;

/* ---- Extrema ---- */
/* Largest and smallest element; the result is the chosen element, its index is stored in *idx when
   idx is not null. Comparisons are strict: the plain forms keep the first index among equal
   extremes, the _l forms the last; a NaN at the starting index (0, or length-1 for _l) is returned,
   a NaN elsewhere is never chosen. For length 0 nothing is read: the result is 0 and the index
   9223372036854775807 (INT64_MAX).
   The _m and _ml forms consider the elements whose mask entry is non-zero. When none is selected
   they return 0 and store INT64_MAX (_m) or length (_ml).
   darray_max_n returns the largest element that is not NaN (first index); when every element is
   NaN, or length is 0, it returns 0 and stores INT64_MAX. */
VQ_API double darray_max(const double *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_max_l(const double *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_min(const double *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_min_l(const double *d1, size_t length, size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_max_m(const double *d1, size_t length, const int *mask,
                           size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_max_ml(const double *d1, size_t length, const int *mask,
                            size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_min_m(const double *d1, size_t length, const int *mask,
                           size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_min_ml(const double *d1, size_t length, const int *mask,
                            size_t *idx) VQ_NOEXCEPT;
VQ_API double darray_max_n(const double *d1, size_t length, size_t *idx) VQ_NOEXCEPT;


/* ---- Element-wise arithmetic ---- */
/* In-place element-wise arithmetic: d1 is overwritten and returned, d2 and the bounds are only
   read.
   Real arithmetic follows IEEE rules; _abs clears and _neg flips the sign bit.
   darray_div writes 0 where d2 is zero (a NaN divisor is not zero); darray_div_i leaves the element
   where the int divisor is zero; both warn once per call with "Divide by zero: darray_div".
   darray_divc divides the non-zero elements by c, zero elements stay 0 (so c = 0 gives infinities,
   never NaN from 0/0); c = 0 warns once with "Divide by zero: darray_divc".
   darray_csub is darray_subc with the arguments reordered (element minus c), darray_cadd likewise.
   darray_dot returns the sum of d1[i]*d2[i] in double, each product formed in double.
   darray_sqrt stores -sqrt(-x) for a negative x; when there were negative elements it warns with
   "darray_sqrt " and writes "Square root of <count> negative numbers" to standard error.
   darray_scale maps the array's smallest..largest elements linearly onto min..max (computed in
   double; all equal elements give NaN).
   darray_max2 and darray_min2 take d2[i] where it is strictly larger (smaller); darray_threshold
   sets d[i] to min[i] where it is below min[i], else to max[i] where it is above max[i].
   darray_dot_n skips the products that are NaN. darray_dot_nw leaves out the pairs holding a NaN
   and scales the positive and the negative part of d1 each by its total mass over its mass among
   the pairs kept (weight 1 for a part with no mass among them). */
VQ_API double *darray_abs(double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_neg(double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_add(double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_addc(double *d1, double c, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_cadd(double c, double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_sub(double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_subc(double *d1, double c, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_csub(double c, double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_mul(double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_mulc(double *d1, double c, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_div(double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_div_i(double *d1, const int *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_divc(double *d1, double c, size_t length) VQ_NOEXCEPT;
VQ_API double darray_dot(const double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double darray_dot_n(const double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double darray_dot_nw(const double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_sqr(double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_sqrt(double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_scale(double *d1, size_t length, double min, double max) VQ_NOEXCEPT;
VQ_API double *darray_max2(double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_min2(double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API void darray_threshold(double *d, size_t length, const double *min,
                             const double *max) VQ_NOEXCEPT;


/* ---- Normalised-correlation formulas ---- */
/* Score of correlation coefficients d1 from d2 samples, in place; returns d1. Below the count
   threshold thr an element becomes 0. Otherwise fun1 turns r > 0 into
   r·ln(r·√((m − 2)/(1.0001 − r²))) and leaves other values, and fun1_i2 (int counts) turns every r
   into r·√((m − 2)/(1.0001 − r²)). The _max forms store in *maxv the input value at the first
   index of the largest score (nothing for length 0). Out-of-domain values give NaN in the real
   members; the integer members store 0 for a non-finite result and saturate at their limits. */
VQ_API double *darray_fun1(double *d1, const double *d2, double thr, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_fun1_max(double *d1, const double *d2, double thr, size_t length, double *maxv) VQ_NOEXCEPT;
VQ_API double *darray_fun1_i2(double *d1, const int *d2, double thr, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_fun1_i2_max(double *d1, const int *d2, double thr, size_t length, double *maxv) VQ_NOEXCEPT;

/* d1[i] = √(d1[i] − d2[i]·d3[i]) in place; returns d1. */
VQ_API double *darray_fun2(double *d1, const double *d2, const double *d3, size_t length) VQ_NOEXCEPT;

/* d1[i] = d1[i]/d4[i] − (d2[i]/d4[i])·d3[i] in place, 0 where d4[i] is 0; a result above 1.01
   becomes 0 and one above 1 becomes 1. Returns d1. */
VQ_API double *darray_fun3(double *d1, const double *d2, const double *d3, const double *d4, size_t length) VQ_NOEXCEPT;


/* ---- Sums, cumulative sums, centroids and similarity ---- */
/* Reductions return their value; cumulative sums overwrite d1 and return it. Sums accumulate in
   double, left to right from 0 (length 0 gives 0).
   darray_cumsum_m runs the sum over the elements whose mask entry is positive; the others keep
   their values. darray_cumsum2 turns a width x height array into its integral image.
   darray_abssum sums the absolute values. darray_sum_h sums the first length/2 elements and the
   rest recursively and adds the two.
   darray_centroid returns sum(i*d1[i]) / sum(d1[i]) in double (a zero sum gives an infinity or
   NaN).
   darray_centroid_d forms the same quotient in double and returns length/2 for a zero sum.
   darray_sum_n skips NaN elements; darray_sqsum returns the sum of squares and darray_norm its
   square root. darray_simscore shifts both profiles to minimum 0, divides each by its sum (with the
   darray_divc warning for a zero sum), leaves their difference in d1 and the normalised d2 in d2,
   and returns minus the sum of absolute differences: 0 for profiles of the same shape, -2 for
   disjoint ones. */
VQ_API double *darray_cumsum(double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double *darray_cumsum_m(double *d1, size_t length, const int *mask) VQ_NOEXCEPT;
VQ_API double *darray_cumsum2(double *d1, int width, int height) VQ_NOEXCEPT;
VQ_API double darray_sum(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_sum_n(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_abssum(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_sum_h(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_centroid(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_centroid_d(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_sqsum(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_norm(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_simscore(double *d1, double *d2, size_t length) VQ_NOEXCEPT;


/* ---- Two-dimensional box sums and box means ---- */
/* Full-frame box sums of a width × height array (x fastest) with a bwidth × bheight box: the
   output has W2 = width + bwidth − 1 columns and H2 = height + bheight − 1 rows, and element
   (x, y) is the sum of the input inside the box that ends at (x, y). Sums wrap in the element
   type. Every size must be at least 1; nothing is checked.
   linsum1 writes the row pass into d2 (W2 × H2 elements); linsum2 runs the column pass in place
   on it (width2 = W2), ending the process with exit status 1 if its two scratch rows cannot be
   allocated. blocksum returns a new W2 × H2 array that the caller frees with free, or null when
   it cannot be allocated. */
VQ_API void darray_linsum1(const double *d1, double *d2, int width, int height, int bwidth, int bheight) VQ_NOEXCEPT;
VQ_API void darray_linsum2(double *d2, int width2, int height, int bheight) VQ_NOEXCEPT;
VQ_API double *darray_blocksum(const double *d1, int width, int height, int bwidth, int bheight) VQ_NOEXCEPT;

/* Part of a pass: linsum1_part writes to d2[0 .. end − start] the box sums (box bwidth) of the
   one-row array d1 at output columns start to end (0 ≤ start ≤ end ≤ width + bwidth − 2).
   linsum2_part does the same down a column of a row-major array of row length width2: input
   d1[k·width2] for k < height, output d2[k·width2] for output rows start to last. */
VQ_API void darray_linsum1_part(const double *d1, double *d2, int width, int bwidth, int start, int end) VQ_NOEXCEPT;
VQ_API void darray_linsum2_part(const double *d1, double *d2, int width2, int height, int bheight, int start, int last) VQ_NOEXCEPT;

/* Box means: for itype 0, d1 is the width × height input and a new array of its box sums is
   divided and returned (the caller frees it); for any other itype d1 already holds the W2 × H2
   box sums and is divided in place and returned. Each element is divided by the number of input
   elements inside its box (in double, float, or integer division truncating toward zero). Null
   when memory runs out. */
VQ_API double *darray_blockmean(double *d1, int width, int height, int bwidth, int bheight, int itype) VQ_NOEXCEPT;


/* ---- Statistics ---- */
/* Mean in the element type: the element-type sum (wrapping in the small unsigned members)
   divided by the length converted to the element type. Integer members truncate, and return 0
   when the converted length is 0 (a length of 256 for uint8, for example). */
VQ_API double darray_mean(const double *d1, size_t length) VQ_NOEXCEPT;

/* Sum of the elements that are not NaN divided by the full length, NaN positions included. */
VQ_API double darray_mean_n(const double *d1, size_t length) VQ_NOEXCEPT;

/* sum_d: the elements added in double in index order; mean_d: that sum divided by the length
   (NaN for length 0); mean_d_m: the mean of the elements whose mask value is exactly 1, 0 when
   there is none. */
VQ_API double darray_sum_d(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_mean_d(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_mean_d_m(const double *d1, size_t length, const int *mask) VQ_NOEXCEPT;

/* Sample variance and covariance (denominator length − 1) from the raw sums in one pass;
   0 when length is below 2. Products of two elements are formed in the member's arithmetic
   (32-bit int for the int, uint16 and uint8 members, wrapping) before they are summed in double. */
VQ_API double darray_var(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API double darray_cov(const double *d1, const double *d2, size_t length) VQ_NOEXCEPT;


/* ---- Allocation and block copies ---- */
/* Arrays returned here belong to the caller, who releases them with free. They come from malloc or
   calloc directly: a failed allocation returns null and nothing ends the process.
   darray_malloc and darray_calloc (zeroed) return null for length 0; darray_malloc2 and
   darray_malloc3 allocate the product of their dimensions and return null when one is 0 or
   negative.
   darray_copy returns a new copy of the first length elements of d1 (null when the allocation
   fails; length 0 gives malloc's result for a zero-byte request).
   darray_clean_edge3 zeroes, in every plane of a width x height x depth array, the elements with x
   <= margin, y <= margin, x >= width - margin or y >= height - margin.
   darraycpy copies length elements of d2 to d1 + offset and returns d1. darraycpy2 and darraycpy3
   copy a contiguous width2 x height2 (x depth2) block d2 into d1 at the given column, row (and
   plane) offsets, row by row, and return d1; height1 and depth1 are not used. The block must lie
   inside d1 and not overlap d2. */
VQ_API double *darray_malloc(size_t length) VQ_NOEXCEPT;
VQ_API double *darray_calloc(size_t length) VQ_NOEXCEPT;
VQ_API double *darray_malloc2(int width, int height) VQ_NOEXCEPT;
VQ_API double *darray_malloc3(int width, int height, int depth) VQ_NOEXCEPT;
VQ_API double *darray_copy(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API void darray_clean_edge3(double *d1, int width, int height, int depth,
                               int margin) VQ_NOEXCEPT;
VQ_API double *darraycpy(double *d1, const double *d2, size_t offset, size_t length) VQ_NOEXCEPT;
VQ_API double *darraycpy2(double *d1, const double *d2, int width1, int height1, int width2,
                          int height2, int col_offset, int row_offset) VQ_NOEXCEPT;
VQ_API double *darraycpy3(double *d1, const double *d2, int width1, int height1, int depth1,
                          int width2, int height2, int depth2, int col_offset, int row_offset,
                          int dep_offset) VQ_NOEXCEPT;


/* ---- Printing, binary array files and text loaders ---- */
/* Text goes out in the C locale whatever locale the host has set.
   darray_printf: each element with the caller's format and a blank, then a newline.
   darray_print2: width x height elements row by row, each as "%.4f  ", a newline after each row
   and one more at the end; a null array prints "Null array." only. darray_print is one row of
   length elements, darray_fprint2 the same as print2 onto fp (no null test), darray_print3 each
   plane z as "plane <z>:" and print2; a null array prints every header, each followed by
   "Null array." (no plane address is formed from a null pointer). */
VQ_API void darray_printf(const double *d1, size_t length, const char *format) VQ_NOEXCEPT;
VQ_API void darray_print2(const double *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void darray_print(const double *d1, size_t length) VQ_NOEXCEPT;
VQ_API void darray_fprint2(FILE *fp, const double *d1, int width, int height) VQ_NOEXCEPT;
VQ_API void darray_print3(const double *d1, int width, int height, int depth) VQ_NOEXCEPT;

/* Binary array file: a 4-byte signed count, then the elements (8 bytes each), native byte
   order. darray_write returns 1, or 0 when length is negative or the file cannot be opened, written
   or closed (reported by perror). darray_read returns a new array (released with free; null for a
   count of 0) and the count in *length; null when the file cannot be opened (length untouched),
   and null with *length 0 and a warning when the count is negative or larger than the file holds.
   A stream that cannot tell its size (a pipe, a FIFO) and a directory are refused the same way.
   darray_read2 reads into the caller's d1, which must hold the count; 1, or 0 as read fails. */
VQ_API int darray_write(const char *filename, const double *d1, int length) VQ_NOEXCEPT;
VQ_API double *darray_read(const char *filename, int *length) VQ_NOEXCEPT;
VQ_API int darray_read2(const char *filename, double *d1, int *length) VQ_NOEXCEPT;

/* Scans up to length numbers from fp into d1; a byte that cannot begin a number is skipped.
   Returns how many were stored; the other slots keep their content. The scan stops at the end of
   the stream and at a read error alike (a directory gives 0 at once). */
VQ_API size_t darray_fscanf(FILE *fp, double *d1, size_t length) VQ_NOEXCEPT;

/* Text matrices, one row per line: *m columns (values in all rows / rows, with the warning
   "Wrong file: Unable to read the file" for a row of another length) and *n rows, element (c, r)
   at c + m x r. load_matrix counts every word and reads numbers wherever they stand; load_csv
   skips lines that start with '#' and takes the numbers of the other lines (words of digits
   with an optional sign and at most one point, no exponent; a lone point holds 0), at most
   m x n of them. The result is d, or a new array (released with free) when d is null. A file
   that cannot be opened or holds no value gives *m = *n = 0, a warning, and d.
   The file is read once: a pipe or FIFO loads as a regular file does. Each line is counted and
   read from the same bytes, and a null byte ends the line for both (the rest of that line is
   ignored). A line longer than VQ_LINE_LIMIT, or a failed read (a directory), fails as a file
   that cannot be opened. A new array is zero-filled, so slots that get no value (words that are
   no numbers, rows of unequal length) hold 0. */
VQ_API double *darray_load_matrix(const char *filepath, double *d, int *m, int *n) VQ_NOEXCEPT;
VQ_API double *darray_load_csv(const char *filepath, double *d, int *m, int *n) VQ_NOEXCEPT;


/* ---- Sorting and search ---- */
/* Sorts d1[0 .. length − 1] ascending in place (quicksort on the first element, not stable,
   quadratic on sorted input; allocates nothing). When idx is not null, idx[k] receives the
   position before the sort of the element now at k. NaN values end in no defined place. */
VQ_API void darray_qsort(double *d1, int *idx, int length) VQ_NOEXCEPT;

/* Index of an element equal to value in the ascending array d1 (any of several equal ones), or
   -1 when there is none or length is below 1. */
VQ_API int darray_binsearch(const double *d1, int length, double value) VQ_NOEXCEPT;

/* Sorts d1 ascending in place with a middle pivot; nothing for a null d1 or a length below 2.
   NaN values go to the end. */
VQ_API void darray_myqsort(double *d1, int length) VQ_NOEXCEPT;


/* ---- Correlation coefficients ---- */
/* Pearson correlation coefficient in double: over all elements, over those whose mask value is
   exactly 1 (corrcoef_m), and over the pairs free of NaN with means taken over the full length
   (corrcoef_n). A zero variance on either side, an empty selection or an empty array give 0. */
VQ_API double darray_corrcoef(const double *d1, const double *d2, size_t length) VQ_NOEXCEPT;
VQ_API double darray_corrcoef_m(const double *d1, const double *d2, size_t length, const int *mask) VQ_NOEXCEPT;
VQ_API double darray_corrcoef_n(const double *d1, const double *d2, size_t length) VQ_NOEXCEPT;

/* Correlation coefficient of filter with an 8-bit signal; 0 when the signal is constant or
   empty. */
VQ_API double darray_uint8_corrcoef(const double *filter, const vq_uint8 *signal, size_t length) VQ_NOEXCEPT;


/* ---- One-dimensional signal operations ---- */
/* Moving average over a window of wndsize (≥ 1) elements: wndsize/2 after i, the rest before
   it, cut at the ends. in and out must differ; returns out. */
VQ_API double *darray_avgsmooth(const double *in, size_t length, int wndsize, double *out) VQ_NOEXCEPT;

/* Central differences, one-sided at both ends (0 for a single element); in and out must
   differ; returns out. */
VQ_API double *darray_cendiff(const double *in, size_t length, double *out) VQ_NOEXCEPT;

/* Curvature −y″/√((1 + y′²)³) of the sampled curve, derivatives by central differences;
   returns out, which may be the curve itself. */
VQ_API double *darray_curvature(const double *curve, size_t length, double *out) VQ_NOEXCEPT;

/* Median over the window of avgsmooth; for an even count the element keeps its value when it
   equals the lower middle, else takes the upper middle. out is allocated (length elements, freed
   by the caller with free) when null. Returns out, or null when memory runs out. */
VQ_API double *darray_medfilter(const double *in, size_t length, int wndsize, double *out) VQ_NOEXCEPT;

/* 1 when every element equals 0 (also for length 0), else 0. */
VQ_API int darray_iszero(const double *d, size_t length) VQ_NOEXCEPT;

/* Writes start, start + 1, ..., end to d and returns it; d is allocated (end − start + 1
   elements, freed by the caller with free) when null. Null when end < start or memory runs out. */
VQ_API double *darray_contarray(size_t start, size_t end, double *d) VQ_NOEXCEPT;

/* Reverses the order of the elements in place. */
VQ_API void darray_reverse(double *d, size_t length) VQ_NOEXCEPT;


VQ_EXTERN_C_END

#endif
