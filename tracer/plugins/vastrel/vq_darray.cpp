/*
 * Exposes operations on plain double buffers under C linkage, each entry point passing its
 * arguments to one function in namespace vq. No function here holds state between calls: data
 * lives in the caller's buffers, whose sizes travel as separate arguments, so a wrong length
 * cannot be detected at this layer. Work is chained by passing the returned pointer, or the same
 * buffer, to the next call. The functions are noexcept, so a C++ exception that escaped a vq
 * function would terminate the process instead of unwinding into a C caller.
 */
#include "vq_darray.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

// The public declaration is marked noreturn, so banner_error must end the process; if it came
// back, behaviour would be undefined, because callers are compiled as if nothing follows the call.
// The msg text acts as a printf format, so it may consume at most the one string argument.
extern "C" void darray_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<double>::error_banner, msg, arg);
}

extern "C" void darray_warning(const char *msg, const char *arg) noexcept
{
  vq::banner_warning(vq::tarray_traits<double>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */
#include "vqp_tarray_extrema.hpp"

extern "C" double darray_max(const double *d1, size_t length, size_t *idx) noexcept { return vq::array_max(d1, length, idx); }
// For {3, 7, 7} this reports index 2 where darray_max reports 1; the returned value is 7 in both
// cases.
extern "C" double darray_max_l(const double *d1, size_t length, size_t *idx) noexcept { return vq::array_max_l(d1, length, idx); }
extern "C" double darray_min(const double *d1, size_t length, size_t *idx) noexcept { return vq::array_min(d1, length, idx); }
extern "C" double darray_min_l(const double *d1, size_t length, size_t *idx) noexcept { return vq::array_min_l(d1, length, idx); }
// Masks are not read alike across the sections: here any non-zero entry selects, darray_cumsum_m
// wants a positive one, and darray_mean_d_m and darray_corrcoef_m want exactly 1. A mask entry of
// 2 therefore counts here but not in the mean, and -1 counts only in the extrema.
extern "C" double darray_max_m(const double *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_m(d1, length, mask, idx); }
// A result of 0 may be a real maximum or an empty selection, so test the index: a value of length
// or more means nothing was selected. That test also covers the _m forms, which store INT64_MAX.
extern "C" double darray_max_ml(const double *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_ml(d1, length, mask, idx); }
extern "C" double darray_min_m(const double *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_m(d1, length, mask, idx); }
extern "C" double darray_min_ml(const double *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_ml(d1, length, mask, idx); }
// For {NaN, 2, 5} this gives 5 at index 2, while darray_max starts from the NaN and returns it
// with index 0.
extern "C" double darray_max_n(const double *d1, size_t length, size_t *idx) noexcept { return vq::array_max_n(d1, length, idx); }


/* ---- Element-wise arithmetic ---- */
#include "vqp_tarray_arith.hpp"

extern "C" double *darray_abs(double *d1, size_t length) noexcept { return vq::array_abs(d1, length); }
extern "C" double *darray_neg(double *d1, size_t length) noexcept { return vq::array_neg(d1, length); }
extern "C" double *darray_add(double *d1, const double *d2, size_t length) noexcept { return vq::array_add(d1, d2, length); }
extern "C" double *darray_addc(double *d1, double c, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" double *darray_cadd(double c, double *d1, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" double *darray_sub(double *d1, const double *d2, size_t length) noexcept { return vq::array_sub(d1, d2, length); }
extern "C" double *darray_subc(double *d1, double c, size_t length) noexcept { return vq::array_subc(d1, c, length); }
// Operand order changes only in the signature: with c = 10 an element 3 becomes -7, as in
// darray_subc. A following darray_neg yields c minus the element.
extern "C" double *darray_csub(double c, double *d1, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" double *darray_mul(double *d1, const double *d2, size_t length) noexcept { return vq::array_mul(d1, d2, length); }
extern "C" double *darray_mulc(double *d1, double c, size_t length) noexcept { return vq::array_mulc(d1, c, length); }
extern "C" double *darray_div(double *d1, const double *d2, size_t length) noexcept { return vq::array_div(d1, d2, length); }
extern "C" double *darray_div_i(double *d1, const int *d2, size_t length) noexcept { return vq::array_div_i(d1, d2, length); }
extern "C" double *darray_divc(double *d1, double c, size_t length) noexcept { return vq::array_divc(d1, c, length); }
extern "C" double darray_dot(const double *d1, const double *d2, size_t length) noexcept { return vq::array_dot(d1, d2, length); }
extern "C" double darray_dot_n(const double *d1, const double *d2, size_t length) noexcept { return vq::array_dot_n(d1, d2, length); }
// Take d1 = {1, 3, -2} and d2 = {2, NaN, 1}. The positive mass is 4 with 1 kept, so its weight is
// 4; the negative mass is kept whole, weight 1. The result is 4*2 - 2 = 6, whereas darray_dot_n
// gives 2 - 2 = 0.
extern "C" double darray_dot_nw(const double *d1, const double *d2, size_t length) noexcept { return vq::array_dot_nw(d1, d2, length); }
extern "C" double *darray_sqr(double *d1, size_t length) noexcept { return vq::array_sqr(d1, length); }
extern "C" double *darray_sqrt(double *d1, size_t length) noexcept { return vq::array_sqrt(d1, length); }
// {2, 4, 6} scaled to 0..1 becomes {0, 0.5, 1}. Equal elements leave a zero range, hence 0/0.
extern "C" double *darray_scale(double *d1, size_t length, double min, double max) noexcept { return vq::array_scale(d1, length, min, max); }
extern "C" double *darray_max2(double *d1, const double *d2, size_t length) noexcept { return vq::array_max2(d1, d2, length); }
extern "C" double *darray_min2(double *d1, const double *d2, size_t length) noexcept { return vq::array_min2(d1, d2, length); }
// The lower bound is tested first and settles the element: with min 5 and max 3, a value of 4
// becomes 5 and is not compared with max.
extern "C" void darray_threshold(double *d, size_t length, const double *min, const double *max) noexcept { vq::array_threshold(d, length, min, max); }


/* ---- Normalised-correlation formulas ---- */
#include "vqp_tarray_ncc.hpp"

// With r = 0.5, m = 102 and thr = 10, the root is about 11.546, its product with r 5.773, and the
// score 0.5*ln(5.773), about 0.877. The constant 1.0001 keeps the denominator above zero at r = 1.
// A threshold above 2 keeps m - 2 positive, which the root and the logarithm need.
extern "C" double *darray_fun1(double *d1, const double *d2, double thr, size_t length) noexcept { return vq::array_fun1(d1, d2, thr, length); }
// *maxv receives the coefficient r, not its score; the in-place update has by then replaced r in
// d1, so this is the way to recover it.
extern "C" double *darray_fun1_max(double *d1, const double *d2, double thr, size_t length, double *maxv) noexcept { return vq::array_fun1_max(d1, d2, thr, length, maxv); }
extern "C" double *darray_fun1_i2(double *d1, const int *d2, double thr, size_t length) noexcept { return vq::array_fun1_i2(d1, d2, thr, length); }
extern "C" double *darray_fun1_i2_max(double *d1, const int *d2, double thr, size_t length, double *maxv) noexcept { return vq::array_fun1_i2_max(d1, d2, thr, length, maxv); }
extern "C" double *darray_fun2(double *d1, const double *d2, const double *d3, size_t length) noexcept { return vq::array_fun2(d1, d2, d3, length); }
// With d1 = 10, d2 = 2, d3 = 3 and d4 = 8 the result is 1.25 - 0.25*3 = 0.5. The narrow band above
// 1 absorbs rounding: 1.005 becomes 1, but 1.02 is discarded as 0.
extern "C" double *darray_fun3(double *d1, const double *d2, const double *d3, const double *d4, size_t length) noexcept { return vq::array_fun3(d1, d2, d3, d4, length); }


/* ---- Sums, cumulative sums, centroids and similarity ---- */
#include "vqp_tarray_sum.hpp"

extern "C" double *darray_cumsum(double *d1, size_t length) noexcept { return vq::array_cumsum(d1, length); }
// {1, 2, 3} with mask {1, 0, 1} becomes {1, 2, 4}: the middle element is neither added nor
// changed.
extern "C" double *darray_cumsum_m(double *d1, size_t length, const int *mask) noexcept { return vq::array_cumsum_m(d1, length, mask); }
// The 2 x 2 array {1, 2, 3, 4} becomes {1, 3, 4, 10}; the last element holds the total.
extern "C" double *darray_cumsum2(double *d1, int width, int height) noexcept { return vq::array_cumsum2(d1, width, height); }
extern "C" double darray_sum(const double *d1, size_t length) noexcept { return vq::array_sum(d1, length); }
extern "C" double darray_sum_n(const double *d1, size_t length) noexcept { return vq::array_sum_n(d1, length); }
extern "C" double darray_abssum(const double *d1, size_t length) noexcept { return vq::array_abssum(d1, length); }
// Halving makes rounding error grow with the recursion depth rather than the length, so the last
// digits can differ from darray_sum.
extern "C" double darray_sum_h(const double *d1, size_t length) noexcept { return vq::array_sum_h(d1, length); }
extern "C" double darray_centroid(const double *d1, size_t length) noexcept { return vq::array_centroid(d1, length); }
extern "C" double darray_centroid_d(const double *d1, size_t length) noexcept { return vq::array_centroid_d(d1, length); }
extern "C" double darray_sqsum(const double *d1, size_t length) noexcept { return vq::array_sqsum(d1, length); }
extern "C" double darray_norm(const double *d1, size_t length) noexcept { return vq::array_norm(d1, length); }
// Both buffers are overwritten, so copy them first if the profiles are still needed. {1, 2, 3} and
// {3, 5, 7} both normalise to {0, 1/3, 2/3} and score 0.
extern "C" double darray_simscore(double *d1, double *d2, size_t length) noexcept { return vq::array_simscore(d1, d2, length); }


/* ---- Two-dimensional box sums and box means ---- */
#include "vqp_tarray_boxsum.hpp"

// First of two passes; darray_linsum2 must follow on the same d2 to complete the box sums. One row
// {1, 2, 3} with bwidth 2 gives {1, 3, 5, 3}, so d2 needs the enlarged size, not the input's.
extern "C" void darray_linsum1(const double *d1, double *d2, int width, int height, int bwidth, int bheight) noexcept { vq::array_linsum1(d1, d2, width, height, bwidth, bheight); }
extern "C" void darray_linsum2(double *d2, int width2, int height, int bheight) noexcept { vq::array_linsum2(d2, width2, height, bheight); }
extern "C" double *darray_blocksum(const double *d1, int width, int height, int bwidth, int bheight) noexcept { return vq::array_blocksum(d1, width, height, bwidth, bheight); }
// Output is indexed from start, not from column 0: for {1, 2, 3}, bwidth 2, start 1 and end 2,
// d2[0] = 3 and d2[1] = 5.
extern "C" void darray_linsum1_part(const double *d1, double *d2, int width, int bwidth, int start, int end) noexcept { vq::array_linsum1_part(d1, d2, width, bwidth, start, end); }
extern "C" void darray_linsum2_part(const double *d1, double *d2, int width2, int height, int bheight, int start, int last) noexcept { vq::array_linsum2_part(d1, d2, width2, height, bheight, start, last); }
// Ownership depends on itype: 0 yields a new array, while other values return d1 itself, which
// must not be freed twice. Sums {1, 3, 5, 3} from the row {1, 2, 3} with bwidth 2 are divided by
// {1, 2, 2, 1}, giving {1, 1.5, 2.5, 3}, so edges are not darkened by partial boxes.
extern "C" double *darray_blockmean(double *d1, int width, int height, int bwidth, int bheight, int itype) noexcept { return vq::array_blockmean(d1, width, height, bwidth, bheight, itype); }


/* ---- Statistics ---- */
#include "vqp_tarray_stat.hpp"

extern "C" double darray_mean(const double *d1, size_t length) noexcept { return vq::array_mean(d1, length); }
// {2, NaN, 4} gives 6/3 = 2, not 3, since the NaN still counts in the divisor.
extern "C" double darray_mean_n(const double *d1, size_t length) noexcept { return vq::array_mean_n(d1, length); }
extern "C" double darray_sum_d(const double *d1, size_t length) noexcept { return vq::array_sum_d(d1, length); }
extern "C" double darray_mean_d(const double *d1, size_t length) noexcept { return vq::array_mean_d(d1, length); }
extern "C" double darray_mean_d_m(const double *d1, size_t length, const int *mask) noexcept { return vq::array_mean_d_m(d1, length, mask); }
extern "C" double darray_var(const double *d1, size_t length) noexcept { return vq::array_var(d1, length); }
extern "C" double darray_cov(const double *d1, const double *d2, size_t length) noexcept { return vq::array_cov(d1, d2, length); }


/* ---- Allocation and block copies ---- */
#include "vqp_tarray_alloc.hpp"

// The element type is spelled out because a length alone gives the compiler nothing to deduce it
// from; the pointer arguments do that job elsewhere.
extern "C" double *darray_malloc(size_t length) noexcept { return vq::array_malloc<double>(length); }
extern "C" double *darray_calloc(size_t length) noexcept { return vq::array_calloc<double>(length); }
extern "C" double *darray_malloc2(int width, int height) noexcept { return vq::array_malloc2<double>(width, height); }
extern "C" double *darray_malloc3(int width, int height, int depth) noexcept { return vq::array_malloc3<double>(width, height, depth); }
extern "C" double *darray_copy(const double *d1, size_t length) noexcept { return vq::array_copy(d1, length); }
// The cleared border is uneven: width 10 and margin 2 clear columns 0 to 2 but only 8 and 9 on the
// right. Margin 0 still clears column 0 and row 0.
extern "C" void darray_clean_edge3(double *d1, int width, int height, int depth, int margin) noexcept { vq::array_clean_edge3(d1, width, height, depth, margin); }
extern "C" double *darraycpy(double *d1, const double *d2, size_t offset, size_t length) noexcept { return vq::array_cpy(d1, d2, offset, length); }
// Row r of the block lands at d1 + (row_offset + r)*width1 + col_offset; with width1 10, column 3
// and row 2 the first element goes to index 23.
extern "C" double *darraycpy2(double *d1, const double *d2, int width1, int height1, int width2, int height2, int col_offset, int row_offset) noexcept { return vq::array_cpy2(d1, d2, width1, height1, width2, height2, col_offset, row_offset); }
extern "C" double *darraycpy3(double *d1, const double *d2, int width1, int height1, int depth1, int width2, int height2, int depth2, int col_offset, int row_offset, int dep_offset) noexcept { return vq::array_cpy3(d1, d2, width1, height1, depth1, width2, height2, depth2, col_offset, row_offset, dep_offset); }


/* ---- Printing, binary array files and text loaders ---- */
#include "vqp_tarray_io.hpp"

// The format is applied per element, so it must hold a single conversion that takes a double, such
// as %g.
extern "C" void darray_printf(const double *d1, size_t length, const char *format) noexcept { vq::array_printf(d1, length, format); }
extern "C" void darray_print2(const double *d1, int width, int height) noexcept { vq::array_print2(d1, width, height); }
extern "C" void darray_print(const double *d1, size_t length) noexcept { vq::array_print(d1, length); }
extern "C" void darray_fprint2(FILE *fp, const double *d1, int width, int height) noexcept { vq::array_fprint2(fp, d1, width, height); }
extern "C" void darray_print3(const double *d1, int width, int height, int depth) noexcept { vq::array_print3(d1, width, height, depth); }
extern "C" int darray_write(const char *filename, const double *d1, int length) noexcept { return vq::array_write(filename, d1, length); }
// Null alone does not tell an empty file from a failure. Preset *length to a negative value: it
// stays so when the file cannot be opened, and becomes 0 for a zero or rejected count.
extern "C" double *darray_read(const char *filename, int *length) noexcept { return vq::array_read<double>(filename, length); }
// The capacity of d1 is not passed, so the caller must know the stored count beforehand.
extern "C" int darray_read2(const char *filename, double *d1, int *length) noexcept { return vq::array_read2(filename, d1, length); }
extern "C" size_t darray_fscanf(FILE *fp, double *d1, size_t length) noexcept { return vq::array_fscanf(fp, d1, length); }
// A supplied d must already fit the matrix, as its capacity is not passed; *m and *n are outputs
// only. Free the result only if d was null.
extern "C" double *darray_load_matrix(const char *filepath, double *d, int *m, int *n) noexcept { return vq::array_load_matrix(filepath, d, m, n); }
extern "C" double *darray_load_csv(const char *filepath, double *d, int *m, int *n) noexcept { return vq::array_load_csv(filepath, d, m, n); }


/* ---- Sorting and search ---- */
#include "vqp_tarray_sort.hpp"

// {30, 10, 20} becomes {10, 20, 30} with idx {1, 2, 0}; idx can then reorder a parallel array the
// same way.
extern "C" void darray_qsort(double *d1, int *idx, int length) noexcept { vq::array_qsort(d1, idx, length); }
// Sort first, and keep NaN out: it breaks the ordering the search relies on and equals no value,
// itself included.
extern "C" int darray_binsearch(const double *d1, int length, double value) noexcept { return vq::array_binsearch(d1, length, value); }
extern "C" void darray_myqsort(double *d1, int length) noexcept { vq::array_myqsort(d1, length); }


/* ---- Correlation coefficients ---- */
#include "vqp_tarray_corr.hpp"

extern "C" double darray_corrcoef(const double *d1, const double *d2, size_t length) noexcept { return vq::array_corrcoef(d1, d2, length); }
extern "C" double darray_corrcoef_m(const double *d1, const double *d2, size_t length, const int *mask) noexcept { return vq::array_corrcoef_m(d1, d2, length, mask); }
extern "C" double darray_corrcoef_n(const double *d1, const double *d2, size_t length) noexcept { return vq::array_corrcoef_n(d1, d2, length); }
extern "C" double darray_uint8_corrcoef(const double *filter, const vq_uint8 *signal, size_t length) noexcept { return vq::array_uint8_corrcoef(filter, signal, length); }


/* ---- One-dimensional signal operations ---- */
#include "vqp_tarray_signal.hpp"

// An even window leans forward: wndsize 4 covers i-1 to i+2. Writing over the input would feed
// already averaged values into later windows.
extern "C" double *darray_avgsmooth(const double *in, size_t length, int wndsize, double *out) noexcept { return vq::array_avgsmooth(in, length, wndsize, out); }
// {1, 4, 9} gives {3, 4, 5}: 4-1, (9-1)/2 and 9-4.
extern "C" double *darray_cendiff(const double *in, size_t length, double *out) noexcept { return vq::array_cendiff(in, length, out); }
extern "C" double *darray_curvature(const double *curve, size_t length, double *out) noexcept { return vq::array_curvature(curve, length, out); }
// With an even window holding {1, 2, 3, 4}, a centre element of 2 stays 2, while a centre of 4
// becomes 3.
extern "C" double *darray_medfilter(const double *in, size_t length, int wndsize, double *out) noexcept { return vq::array_medfilter(in, length, wndsize, out); }
// Negative zero counts as zero; a NaN makes the result 0.
extern "C" int darray_iszero(const double *d, size_t length) noexcept { return vq::array_iszero(d, length); }
// Both ends are included, so 2 to 5 needs room for four elements. Integers above 2^53 are not all
// representable in a double.
extern "C" double *darray_contarray(size_t start, size_t end, double *d) noexcept { return vq::array_contarray(start, end, d); }
extern "C" void darray_reverse(double *d, size_t length) noexcept { vq::array_reverse(d, length); }

