/*
 * Exposes int array routines under C linkage, each passing its arguments to shared code in
 * namespace vq. The wrappers keep no state and need no set-up call; overload resolution on int
 * pointers selects the element type, and an explicit <int> does so where no pointer is given.
 * Besides the operations that the int64_t set also has, this one offers sign changes, text
 * loading, a zero test and index-range filling. Since data, masks and integer divisors are all int
 * here, the compiler catches fewer mixed-up arguments than it does for wider element types. An
 * exception escaping a wrapper ends the process, because each is noexcept.
 */
#include "vq_iarray.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

// C linkage allows no overloading, so the element type is part of the function name, and the
// matching banner is taken from tarray_traits<int>.
extern "C" void iarray_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<int>::error_banner, msg, arg);
}

// Uses the warning banner and banner_warning together; mixing in either error counterpart would
// misreport how serious the message is.
extern "C" void iarray_warning(const char *msg, const char *arg) noexcept
{
  vq::banner_warning(vq::tarray_traits<int>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */
#include "vqp_tarray_extrema.hpp"

// The return value is the extreme element and idx is the route for its position, so the two have
// different types: int for the value, size_t for the index.
extern "C" int iarray_max(const int *d1, size_t length, size_t *idx) noexcept { return vq::array_max(d1, length, idx); }
extern "C" int iarray_max_l(const int *d1, size_t length, size_t *idx) noexcept { return vq::array_max_l(d1, length, idx); }
extern "C" int iarray_min(const int *d1, size_t length, size_t *idx) noexcept { return vq::array_min(d1, length, idx); }
extern "C" int iarray_min_l(const int *d1, size_t length, size_t *idx) noexcept { return vq::array_min_l(d1, length, idx); }
// Data and mask are both const int pointers, so swapping them compiles. The order is data, length,
// mask, idx in all four masked extrema.
extern "C" int iarray_max_m(const int *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_m(d1, length, mask, idx); }
extern "C" int iarray_max_ml(const int *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_ml(d1, length, mask, idx); }
extern "C" int iarray_min_m(const int *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_m(d1, length, mask, idx); }
extern "C" int iarray_min_ml(const int *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_ml(d1, length, mask, idx); }


/* ---- Element-wise arithmetic ---- */
#include "vqp_tarray_arith.hpp"

// The smallest int has no positive counterpart: with 32 bits, 2147483648 exceeds the maximum of
// 2147483647, so callers should keep INT_MIN out of the data. The same holds for iarray_neg.
extern "C" int *iarray_abs(int *d1, size_t length) noexcept { return vq::array_abs(d1, length); }
extern "C" int *iarray_neg(int *d1, size_t length) noexcept { return vq::array_neg(d1, length); }
// The first array is the writable one and its pointer type is also the return type, which lets
// calls be nested, as in iarray_addc(iarray_add(a, b, n), 1, n).
extern "C" int *iarray_add(int *d1, const int *d2, size_t length) noexcept { return vq::array_add(d1, d2, length); }
extern "C" int *iarray_addc(int *d1, int c, size_t length) noexcept { return vq::array_addc(d1, c, length); }
// c and d1 trade places before the call, so this gives the same result as iarray_addc.
extern "C" int *iarray_cadd(int c, int *d1, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" int *iarray_sub(int *d1, const int *d2, size_t length) noexcept { return vq::array_sub(d1, d2, length); }
extern "C" int *iarray_subc(int *d1, int c, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" int *iarray_csub(int c, int *d1, size_t length) noexcept { return vq::array_subc(d1, c, length); }
// Products must fit an int element: 50000 * 50000 is 2500000000, above the 32-bit maximum of
// 2147483647.
extern "C" int *iarray_mul(int *d1, const int *d2, size_t length) noexcept { return vq::array_mul(d1, d2, length); }
extern "C" int *iarray_mulc(int *d1, int c, size_t length) noexcept { return vq::array_mulc(d1, c, length); }
extern "C" int *iarray_div(int *d1, const int *d2, size_t length) noexcept { return vq::array_div(d1, d2, length); }
// Takes exactly the same argument types as iarray_div, because the element type is already int;
// the distinction matters for other element types.
extern "C" int *iarray_div_i(int *d1, const int *d2, size_t length) noexcept { return vq::array_div_i(d1, d2, length); }
extern "C" int *iarray_divc(int *d1, int c, size_t length) noexcept { return vq::array_divc(d1, c, length); }
// The double return type can represent a result such as 2500000000 that a 32-bit int return could
// not.
extern "C" double iarray_dot(const int *d1, const int *d2, size_t length) noexcept { return vq::array_dot(d1, d2, length); }
// With 32-bit int, 46340 is the largest value whose square fits: it gives 2147395600, while 46341
// gives 2147488281, past the maximum.
extern "C" int *iarray_sqr(int *d1, size_t length) noexcept { return vq::array_sqr(d1, length); }
extern "C" int *iarray_sqrt(int *d1, size_t length) noexcept { return vq::array_sqrt(d1, length); }
// Here min and max are int values that follow length, while iarray_threshold takes them as
// pointers.
extern "C" int *iarray_scale(int *d1, size_t length, int min, int max) noexcept { return vq::array_scale(d1, length, min, max); }
extern "C" int *iarray_max2(int *d1, const int *d2, size_t length) noexcept { return vq::array_max2(d1, d2, length); }
extern "C" int *iarray_min2(int *d1, const int *d2, size_t length) noexcept { return vq::array_min2(d1, d2, length); }
// The limits are const pointers, so the callee reads them through the caller's variables and
// cannot change them through these parameters.
extern "C" void iarray_threshold(int *d, size_t length, const int *min, const int *max) noexcept { vq::array_threshold(d, length, min, max); }


/* ---- Normalised-correlation formulas ---- */
#include "vqp_tarray_ncc.hpp"

// thr and length sit side by side and convert into each other implicitly, so the order threshold
// first, length second has to be checked by eye.
extern "C" int *iarray_fun1(int *d1, const int *d2, int thr, size_t length) noexcept { return vq::array_fun1(d1, d2, thr, length); }
// The extra maxv output is an int, like the elements, and comes after length.
extern "C" int *iarray_fun1_max(int *d1, const int *d2, int thr, size_t length, int *maxv) noexcept { return vq::array_fun1_max(d1, d2, thr, length, maxv); }
// For int data the signature equals that of iarray_fun1, so picking the wrong one of the two is
// not caught at compile time.
extern "C" int *iarray_fun1_i2(int *d1, const int *d2, int thr, size_t length) noexcept { return vq::array_fun1_i2(d1, d2, thr, length); }
extern "C" int *iarray_fun1_i2_max(int *d1, const int *d2, int thr, size_t length, int *maxv) noexcept { return vq::array_fun1_i2_max(d1, d2, thr, length, maxv); }
extern "C" int *iarray_fun2(int *d1, const int *d2, const int *d3, size_t length) noexcept { return vq::array_fun2(d1, d2, d3, length); }
// The three const operands are all int arrays covered by a single length, so each needs at least
// that many elements.
extern "C" int *iarray_fun3(int *d1, const int *d2, const int *d3, const int *d4, size_t length) noexcept { return vq::array_fun3(d1, d2, d3, d4, length); }


/* ---- Sums, cumulative sums, centroids and similarity ---- */
#include "vqp_tarray_sum.hpp"

// Running totals are stored in the int elements themselves, so every partial sum has to fit:
// 2000000000 followed by 1000000000 would need 3000000000, too much for 32 bits.
extern "C" int *iarray_cumsum(int *d1, size_t length) noexcept { return vq::array_cumsum(d1, length); }
// The mask follows length and is const, while d1 is writable; passing a const mask as d1 is
// rejected, but two writable int arrays can be swapped unnoticed.
extern "C" int *iarray_cumsum_m(int *d1, size_t length, const int *mask) noexcept { return vq::array_cumsum_m(d1, length, mask); }
extern "C" int *iarray_cumsum2(int *d1, int width, int height) noexcept { return vq::array_cumsum2(d1, width, height); }
// The total comes back as int, so large inputs call for iarray_sum_d, whose double result exactly
// holds integers up to 2^53.
extern "C" int iarray_sum(const int *d1, size_t length) noexcept { return vq::array_sum(d1, length); }
extern "C" int iarray_abssum(const int *d1, size_t length) noexcept { return vq::array_abssum(d1, length); }
extern "C" int iarray_sum_h(const int *d1, size_t length) noexcept { return vq::array_sum_h(d1, length); }
extern "C" int iarray_centroid(const int *d1, size_t length) noexcept { return vq::array_centroid(d1, length); }
// Returns double so that a position between two elements survives, which the int result of
// iarray_centroid cannot express.
extern "C" double iarray_centroid_d(const int *d1, size_t length) noexcept { return vq::array_centroid_d(d1, length); }


/* ---- Two-dimensional box sums and box means ---- */
#include "vqp_tarray_boxsum.hpp"

// d1 is read-only and d2 receives the output. Image size comes before box size, and all four are
// int, so the pairs are easy to exchange by mistake.
extern "C" void iarray_linsum1(const int *d1, int *d2, int width, int height, int bwidth, int bheight) noexcept { vq::array_linsum1(d1, d2, width, height, bwidth, bheight); }
extern "C" void iarray_linsum2(int *d2, int width2, int height, int bheight) noexcept { vq::array_linsum2(d2, width2, height, bheight); }
extern "C" int *iarray_blocksum(const int *d1, int width, int height, int bwidth, int bheight) noexcept { return vq::array_blocksum(d1, width, height, bwidth, bheight); }
// Takes no height: the bounds start and end take its place, while iarray_linsum2_part keeps height
// and adds its own pair.
extern "C" void iarray_linsum1_part(const int *d1, int *d2, int width, int bwidth, int start, int end) noexcept { vq::array_linsum1_part(d1, d2, width, bwidth, start, end); }
extern "C" void iarray_linsum2_part(const int *d1, int *d2, int width2, int height, int bheight, int start, int last) noexcept { vq::array_linsum2_part(d1, d2, width2, height, bheight, start, last); }
// The input pointer is writable, in contrast to iarray_blocksum, so keep a copy if the original
// values are needed later.
extern "C" int *iarray_blockmean(int *d1, int width, int height, int bwidth, int bheight, int itype) noexcept { return vq::array_blockmean(d1, width, height, bwidth, bheight, itype); }


/* ---- Statistics ---- */
#include "vqp_tarray_stat.hpp"

// The result is an int, so a fractional mean cannot come back whole: 3 and 4 average 3.5, which
// needs iarray_mean_d.
extern "C" int iarray_mean(const int *d1, size_t length) noexcept { return vq::array_mean(d1, length); }
extern "C" double iarray_sum_d(const int *d1, size_t length) noexcept { return vq::array_sum_d(d1, length); }
extern "C" double iarray_mean_d(const int *d1, size_t length) noexcept { return vq::array_mean_d(d1, length); }
// Order is data, length, mask. Both pointers are const int, so a swap compiles and averages the
// mask values instead.
extern "C" double iarray_mean_d_m(const int *d1, size_t length, const int *mask) noexcept { return vq::array_mean_d_m(d1, length, mask); }
extern "C" double iarray_var(const int *d1, size_t length) noexcept { return vq::array_var(d1, length); }
extern "C" double iarray_cov(const int *d1, const int *d2, size_t length) noexcept { return vq::array_cov(d1, d2, length); }


/* ---- Allocation and block copies ---- */
#include "vqp_tarray_alloc.hpp"

// Nothing in the arguments mentions int, so the template argument is written out; without it the
// call would not compile.
extern "C" int *iarray_malloc(size_t length) noexcept { return vq::array_malloc<int>(length); }
extern "C" int *iarray_calloc(size_t length) noexcept { return vq::array_calloc<int>(length); }
extern "C" int *iarray_malloc2(int width, int height) noexcept { return vq::array_malloc2<int>(width, height); }
extern "C" int *iarray_malloc3(int width, int height, int depth) noexcept { return vq::array_malloc3<int>(width, height, depth); }
// Here the source pointer settles the element type, so no template argument appears.
extern "C" int *iarray_copy(const int *d1, size_t length) noexcept { return vq::array_copy(d1, length); }
extern "C" void iarray_clean_edge3(int *d1, int width, int height, int depth, int margin) noexcept { vq::array_clean_edge3(d1, width, height, depth, margin); }
// The destination comes first, as in C memcpy, but an offset stands between the source and the
// length.
extern "C" int *iarraycpy(int *d1, const int *d2, size_t offset, size_t length) noexcept { return vq::array_cpy(d1, d2, offset, length); }
extern "C" int *iarraycpy2(int *d1, const int *d2, int width1, int height1, int width2, int height2, int col_offset, int row_offset) noexcept { return vq::array_cpy2(d1, d2, width1, height1, width2, height2, col_offset, row_offset); }
// Arguments follow one pattern: destination, source, the sizes of the first block, the sizes of
// the second, then the offsets in column, row, depth order. iarraycpy2 is the same without depth.
extern "C" int *iarraycpy3(int *d1, const int *d2, int width1, int height1, int depth1, int width2, int height2, int depth2, int col_offset, int row_offset, int dep_offset) noexcept { return vq::array_cpy3(d1, d2, width1, height1, depth1, width2, height2, depth2, col_offset, row_offset, dep_offset); }


/* ---- Printing, binary array files and text loaders ---- */
#include "vqp_tarray_io.hpp"

extern "C" void iarray_printf(const int *d1, size_t length, const char *format) noexcept { vq::array_printf(d1, length, format); }
extern "C" void iarray_print2(const int *d1, int width, int height) noexcept { vq::array_print2(d1, width, height); }
extern "C" void iarray_print(const int *d1, size_t length) noexcept { vq::array_print(d1, length); }
extern "C" void iarray_fprint2(FILE *fp, const int *d1, int width, int height) noexcept { vq::array_fprint2(fp, d1, width, height); }
extern "C" void iarray_print3(const int *d1, int width, int height, int depth) noexcept { vq::array_print3(d1, width, height, depth); }
extern "C" int iarray_write(const char *filename, const int *d1, int length) noexcept { return vq::array_write(filename, d1, length); }
// The return value is the array, so the element count travels through the length pointer;
// iarray_read2 takes a buffer from the caller instead.
extern "C" int *iarray_read(const char *filename, int *length) noexcept { return vq::array_read<int>(filename, length); }
extern "C" int iarray_read2(const char *filename, int *d1, int *length) noexcept { return vq::array_read2(filename, d1, length); }
// Returns size_t, unlike C fscanf, which returns int, so a test for a negative result can never
// succeed.
extern "C" size_t iarray_fscanf(FILE *fp, int *d1, size_t length) noexcept { return vq::array_fscanf(fp, d1, length); }
// d fixes the element type, and m and n are pointers so that the dimensions can be passed back.
// iarray_load_csv has the same signature, so the choice between them depends on the file's format.
extern "C" int *iarray_load_matrix(const char *filepath, int *d, int *m, int *n) noexcept { return vq::array_load_matrix(filepath, d, m, n); }
extern "C" int *iarray_load_csv(const char *filepath, int *d, int *m, int *n) noexcept { return vq::array_load_csv(filepath, d, m, n); }


/* ---- Sorting and search ---- */
#include "vqp_tarray_sort.hpp"

// Values and idx are both int arrays here, so swapping them compiles and would sort by the wrong
// one.
extern "C" void iarray_qsort(int *d1, int *idx, int length) noexcept { vq::array_qsort(d1, idx, length); }
// Needs data that is already in order, since each step of a binary search discards half of the
// remaining range on the strength of one comparison.
extern "C" int iarray_binsearch(const int *d1, int length, int value) noexcept { return vq::array_binsearch(d1, length, value); }
// Without an idx argument, companion arrays cannot be reordered to match afterwards; iarray_qsort
// has that parameter.
extern "C" void iarray_myqsort(int *d1, int length) noexcept { vq::array_myqsort(d1, length); }


/* ---- Correlation coefficients ---- */
#include "vqp_tarray_corr.hpp"

extern "C" double iarray_corrcoef(const int *d1, const int *d2, size_t length) noexcept { return vq::array_corrcoef(d1, d2, length); }
// All three arrays are const int pointers; the mask is the one after length.
extern "C" double iarray_corrcoef_m(const int *d1, const int *d2, size_t length, const int *mask) noexcept { return vq::array_corrcoef_m(d1, d2, length, mask); }
// The int filter comes first and the byte signal second, with a single length for both.
extern "C" double iarray_uint8_corrcoef(const int *filter, const vq_uint8 *signal, size_t length) noexcept { return vq::array_uint8_corrcoef(filter, signal, length); }


/* ---- One-dimensional signal operations ---- */
#include "vqp_tarray_signal.hpp"

// in and out are separate parameters and just in is const, so the result is meant for out, the
// last argument.
extern "C" int *iarray_medfilter(const int *in, size_t length, int wndsize, int *out) noexcept { return vq::array_medfilter(in, length, wndsize, out); }
// Answers through an int, the usual C form of a truth value, and reads d without changing it.
extern "C" int iarray_iszero(const int *d, size_t length) noexcept { return vq::array_iszero(d, length); }
// The bounds are size_t but the elements are int, so values beyond INT_MAX do not fit in the
// array. d comes last and supplies the element type.
extern "C" int *iarray_contarray(size_t start, size_t end, int *d) noexcept { return vq::array_contarray(start, end, d); }
// Works on d itself, so two calls with the same length restore the original order.
extern "C" void iarray_reverse(int *d, size_t length) noexcept { vq::array_reverse(d, length); }

