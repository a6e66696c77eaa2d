/*
 * Gives C callers a flat set of int64_t array routines by forwarding to shared code in namespace
 * vq. The wrappers hold no logic or state: the element type is deduced from the pointer arguments,
 * or spelled out where no argument carries it, and results pass straight back. Every function is
 * noexcept, so an exception leaving a template would end the process through std::terminate rather
 * than unwind into C code. A change in behaviour belongs in the templates, where it can reach
 * other element types too, while the signatures here must stay matched to their declarations.
 */
#include "vq_i64array.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

// The banner comes from tarray_traits<int64_t>, which ties the message to this element type;
// banner_error itself receives it as an ordinary argument.
extern "C" void i64array_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<int64_t>::error_banner, msg, arg);
}

// Differs from i64array_error in both the trait constant and the function called, so the two have
// to be changed together if the reporting scheme changes.
extern "C" void i64array_warning(const char *msg, const char *arg) noexcept
{
  vq::banner_warning(vq::tarray_traits<int64_t>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */
#include "vqp_tarray_extrema.hpp"

// idx is a size_t pointer in all eight extrema wrappers, matching the type of length, so an int
// variable cannot receive the position. The extreme value itself comes back as int64_t, with no
// detour through double in the return type.
extern "C" int64_t i64array_max(const int64_t *d1, size_t length, size_t *idx) noexcept { return vq::array_max(d1, length, idx); }
extern "C" int64_t i64array_max_l(const int64_t *d1, size_t length, size_t *idx) noexcept { return vq::array_max_l(d1, length, idx); }
extern "C" int64_t i64array_min(const int64_t *d1, size_t length, size_t *idx) noexcept { return vq::array_min(d1, length, idx); }
extern "C" int64_t i64array_min_l(const int64_t *d1, size_t length, size_t *idx) noexcept { return vq::array_min_l(d1, length, idx); }
// Masks are int arrays even though the data is 64-bit. That difference lets a C++ compiler reject
// a call with data and mask swapped.
extern "C" int64_t i64array_max_m(const int64_t *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_m(d1, length, mask, idx); }
extern "C" int64_t i64array_max_ml(const int64_t *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_ml(d1, length, mask, idx); }
extern "C" int64_t i64array_min_m(const int64_t *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_m(d1, length, mask, idx); }
extern "C" int64_t i64array_min_ml(const int64_t *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_ml(d1, length, mask, idx); }


/* ---- Element-wise arithmetic ---- */
#include "vqp_tarray_arith.hpp"

// d1 is the writable operand and d2 is const, so a caller that still needs the original d1 should
// copy it beforehand, for instance with i64array_copy.
extern "C" int64_t *i64array_add(int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_add(d1, d2, length); }
extern "C" int64_t *i64array_addc(int64_t *d1, int64_t c, size_t length) noexcept { return vq::array_addc(d1, c, length); }
// Takes the constant first and swaps the arguments on the way, so cadd(5, d, n) and addc(d, 5, n)
// make the identical template call.
extern "C" int64_t *i64array_cadd(int64_t c, int64_t *d1, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" int64_t *i64array_sub(int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_sub(d1, d2, length); }
extern "C" int64_t *i64array_subc(int64_t *d1, int64_t c, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" int64_t *i64array_csub(int64_t c, int64_t *d1, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" int64_t *i64array_mul(int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_mul(d1, d2, length); }
extern "C" int64_t *i64array_mulc(int64_t *d1, int64_t c, size_t length) noexcept { return vq::array_mulc(d1, c, length); }
extern "C" int64_t *i64array_div(int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_div(d1, d2, length); }
// Divisors are plain int here and int64_t in i64array_div, which lets an array of int counts be
// used without widening it first.
extern "C" int64_t *i64array_div_i(int64_t *d1, const int *d2, size_t length) noexcept { return vq::array_div_i(d1, d2, length); }
extern "C" int64_t *i64array_divc(int64_t *d1, int64_t c, size_t length) noexcept { return vq::array_divc(d1, c, length); }
// Returns double although both inputs are integers. A double holds every integer only up to 2^53,
// so a result such as 2^53 + 1 cannot be returned exactly.
extern "C" double i64array_dot(const int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_dot(d1, d2, length); }
extern "C" int64_t *i64array_sqr(int64_t *d1, size_t length) noexcept { return vq::array_sqr(d1, length); }
// The roots go back into int64_t elements, which cannot hold a fraction: the root of 2, about
// 1.414, has no exact place in the array.
extern "C" int64_t *i64array_sqrt(int64_t *d1, size_t length) noexcept { return vq::array_sqrt(d1, length); }
// length comes before min and max here, and all three are integers, so misordered arguments
// compile without complaint.
extern "C" int64_t *i64array_scale(int64_t *d1, size_t length, int64_t min, int64_t max) noexcept { return vq::array_scale(d1, length, min, max); }
extern "C" int64_t *i64array_max2(int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_max2(d1, d2, length); }
extern "C" int64_t *i64array_min2(int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_min2(d1, d2, length); }
// Limits are passed by address, unlike the by-value min and max of i64array_scale, and no pointer
// is returned for chaining calls.
extern "C" void i64array_threshold(int64_t *d, size_t length, const int64_t *min, const int64_t *max) noexcept { vq::array_threshold(d, length, min, max); }


/* ---- Normalised-correlation formulas ---- */
#include "vqp_tarray_ncc.hpp"

// thr precedes length, and both are integer types, so swapped arguments convert silently instead
// of failing to compile.
extern "C" int64_t *i64array_fun1(int64_t *d1, const int64_t *d2, int64_t thr, size_t length) noexcept { return vq::array_fun1(d1, d2, thr, length); }
// maxv is a separate output in the element type, because the return value is already taken by the
// array pointer.
extern "C" int64_t *i64array_fun1_max(int64_t *d1, const int64_t *d2, int64_t thr, size_t length, int64_t *maxv) noexcept { return vq::array_fun1_max(d1, d2, thr, length, maxv); }
// The i2 variants read d2 as int, so an int64_t buffer has to go to i64array_fun1 instead. The
// pointer types keep the two apart.
extern "C" int64_t *i64array_fun1_i2(int64_t *d1, const int *d2, int64_t thr, size_t length) noexcept { return vq::array_fun1_i2(d1, d2, thr, length); }
extern "C" int64_t *i64array_fun1_i2_max(int64_t *d1, const int *d2, int64_t thr, size_t length, int64_t *maxv) noexcept { return vq::array_fun1_i2_max(d1, d2, thr, length, maxv); }
extern "C" int64_t *i64array_fun2(int64_t *d1, const int64_t *d2, const int64_t *d3, size_t length) noexcept { return vq::array_fun2(d1, d2, d3, length); }
// d2, d3 and d4 share one type, so their order matters and the compiler cannot check it.
extern "C" int64_t *i64array_fun3(int64_t *d1, const int64_t *d2, const int64_t *d3, const int64_t *d4, size_t length) noexcept { return vq::array_fun3(d1, d2, d3, d4, length); }


/* ---- Sums, cumulative sums, centroids and similarity ---- */
#include "vqp_tarray_sum.hpp"

extern "C" int64_t *i64array_cumsum(int64_t *d1, size_t length) noexcept { return vq::array_cumsum(d1, length); }
extern "C" int64_t *i64array_cumsum_m(int64_t *d1, size_t length, const int *mask) noexcept { return vq::array_cumsum_m(d1, length, mask); }
// The size is given as int width and height rather than one size_t length, so a flat element count
// cannot be passed here.
extern "C" int64_t *i64array_cumsum2(int64_t *d1, int width, int height) noexcept { return vq::array_cumsum2(d1, width, height); }
// The total is returned as int64_t, so a sum above 9223372036854775807 has no representation.
// i64array_sum_d returns double, which has the range but may lose the lowest digits.
extern "C" int64_t i64array_sum(const int64_t *d1, size_t length) noexcept { return vq::array_sum(d1, length); }
extern "C" int64_t i64array_abssum(const int64_t *d1, size_t length) noexcept { return vq::array_abssum(d1, length); }
extern "C" int64_t i64array_sum_h(const int64_t *d1, size_t length) noexcept { return vq::array_sum_h(d1, length); }
// A centroid that falls between two positions, such as 1.5, can be returned exactly by the _d form
// but not by this one.
extern "C" int64_t i64array_centroid(const int64_t *d1, size_t length) noexcept { return vq::array_centroid(d1, length); }
extern "C" double i64array_centroid_d(const int64_t *d1, size_t length) noexcept { return vq::array_centroid_d(d1, length); }


/* ---- Two-dimensional box sums and box means ---- */
#include "vqp_tarray_boxsum.hpp"

// Source and destination are separate arguments here, whereas i64array_linsum2 has a single
// writable d2.
extern "C" void i64array_linsum1(const int64_t *d1, int64_t *d2, int width, int height, int bwidth, int bheight) noexcept { vq::array_linsum1(d1, d2, width, height, bwidth, bheight); }
extern "C" void i64array_linsum2(int64_t *d2, int width2, int height, int bheight) noexcept { vq::array_linsum2(d2, width2, height, bheight); }
extern "C" int64_t *i64array_blocksum(const int64_t *d1, int width, int height, int bwidth, int bheight) noexcept { return vq::array_blocksum(d1, width, height, bwidth, bheight); }
// The part variants add a pair of bounds, so one pass can be divided over several calls.
// i64array_linsum2_part also takes a const source, which i64array_linsum2 does not.
extern "C" void i64array_linsum1_part(const int64_t *d1, int64_t *d2, int width, int bwidth, int start, int end) noexcept { vq::array_linsum1_part(d1, d2, width, bwidth, start, end); }
extern "C" void i64array_linsum2_part(const int64_t *d1, int64_t *d2, int width2, int height, int bheight, int start, int last) noexcept { vq::array_linsum2_part(d1, d2, width2, height, bheight, start, last); }
// d1 is not const here, unlike in i64array_blocksum, so a caller must not count on its input being
// unchanged afterwards.
extern "C" int64_t *i64array_blockmean(int64_t *d1, int width, int height, int bwidth, int bheight, int itype) noexcept { return vq::array_blockmean(d1, width, height, bwidth, bheight, itype); }


/* ---- Statistics ---- */
#include "vqp_tarray_stat.hpp"

// The mean of 1 and 2 is 1.5, which int64_t cannot hold; i64array_mean_d is the choice when the
// fraction matters.
extern "C" int64_t i64array_mean(const int64_t *d1, size_t length) noexcept { return vq::array_mean(d1, length); }
extern "C" double i64array_sum_d(const int64_t *d1, size_t length) noexcept { return vq::array_sum_d(d1, length); }
extern "C" double i64array_mean_d(const int64_t *d1, size_t length) noexcept { return vq::array_mean_d(d1, length); }
extern "C" double i64array_mean_d_m(const int64_t *d1, size_t length, const int *mask) noexcept { return vq::array_mean_d_m(d1, length, mask); }
extern "C" double i64array_var(const int64_t *d1, size_t length) noexcept { return vq::array_var(d1, length); }
// One length covers both arrays, so neither may be shorter than it.
extern "C" double i64array_cov(const int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_cov(d1, d2, length); }


/* ---- Allocation and block copies ---- */
#include "vqp_tarray_alloc.hpp"

// The allocation wrappers name int64_t explicitly because sizes alone give the compiler nothing to
// deduce the element type from.
extern "C" int64_t *i64array_malloc(size_t length) noexcept { return vq::array_malloc<int64_t>(length); }
extern "C" int64_t *i64array_calloc(size_t length) noexcept { return vq::array_calloc<int64_t>(length); }
extern "C" int64_t *i64array_malloc2(int width, int height) noexcept { return vq::array_malloc2<int64_t>(width, height); }
extern "C" int64_t *i64array_malloc3(int width, int height, int depth) noexcept { return vq::array_malloc3<int64_t>(width, height, depth); }
// Needs no explicit type, unlike the allocators above, since d1 supplies it.
extern "C" int64_t *i64array_copy(const int64_t *d1, size_t length) noexcept { return vq::array_copy(d1, length); }
extern "C" void i64array_clean_edge3(int64_t *d1, int width, int height, int depth, int margin) noexcept { vq::array_clean_edge3(d1, width, height, depth, margin); }
// offset comes before length and both are size_t, so a swapped pair compiles and copies the wrong
// range.
extern "C" int64_t *i64arraycpy(int64_t *d1, const int64_t *d2, size_t offset, size_t length) noexcept { return vq::array_cpy(d1, d2, offset, length); }
extern "C" int64_t *i64arraycpy2(int64_t *d1, const int64_t *d2, int width1, int height1, int width2, int height2, int col_offset, int row_offset) noexcept { return vq::array_cpy2(d1, d2, width1, height1, width2, height2, col_offset, row_offset); }
// Sizes run width, height, depth for each block, followed by column, row and depth offsets: nine
// ints in a row that the compiler cannot tell apart.
extern "C" int64_t *i64arraycpy3(int64_t *d1, const int64_t *d2, int width1, int height1, int depth1, int width2, int height2, int depth2, int col_offset, int row_offset, int dep_offset) noexcept { return vq::array_cpy3(d1, d2, width1, height1, depth1, width2, height2, depth2, col_offset, row_offset, dep_offset); }


/* ---- Printing, binary array files and text loaders ---- */
#include "vqp_tarray_io.hpp"

// The format string comes last, whereas C printf takes it first.
extern "C" void i64array_printf(const int64_t *d1, size_t length, const char *format) noexcept { vq::array_printf(d1, length, format); }
extern "C" void i64array_print2(const int64_t *d1, int width, int height) noexcept { vq::array_print2(d1, width, height); }
extern "C" void i64array_print(const int64_t *d1, size_t length) noexcept { vq::array_print(d1, length); }
extern "C" void i64array_fprint2(FILE *fp, const int64_t *d1, int width, int height) noexcept { vq::array_fprint2(fp, d1, width, height); }
extern "C" void i64array_print3(const int64_t *d1, int width, int height, int depth) noexcept { vq::array_print3(d1, width, height, depth); }
// length is an int here, while most wrappers above use size_t, so a count beyond INT_MAX does not
// fit.
extern "C" int i64array_write(const char *filename, const int64_t *d1, int length) noexcept { return vq::array_write(filename, d1, length); }
// A file name says nothing about the element type, so int64_t is spelled out. i64array_read2
// deduces it from the buffer the caller passes in.
extern "C" int64_t *i64array_read(const char *filename, int *length) noexcept { return vq::array_read<int64_t>(filename, length); }
extern "C" int i64array_read2(const char *filename, int64_t *d1, int *length) noexcept { return vq::array_read2(filename, d1, length); }


/* ---- Sorting and search ---- */
#include "vqp_tarray_sort.hpp"

// idx is an int pointer, whereas the extrema wrappers use size_t, so index storage cannot be
// shared between them.
extern "C" void i64array_qsort(int64_t *d1, int *idx, int length) noexcept { vq::array_qsort(d1, idx, length); }
// The array is const and is not sorted on the way in, so the caller must supply ordered data: a
// binary search over unordered values can miss one that is present.
extern "C" int i64array_binsearch(const int64_t *d1, int length, int64_t value) noexcept { return vq::array_binsearch(d1, length, value); }
// Has no idx parameter, so a caller that needs index information uses i64array_qsort.
extern "C" void i64array_myqsort(int64_t *d1, int length) noexcept { vq::array_myqsort(d1, length); }


/* ---- Correlation coefficients ---- */
#include "vqp_tarray_corr.hpp"

extern "C" double i64array_corrcoef(const int64_t *d1, const int64_t *d2, size_t length) noexcept { return vq::array_corrcoef(d1, d2, length); }
// The mask is int while both data arrays are int64_t, the same convention as in the masked
// extrema.
extern "C" double i64array_corrcoef_m(const int64_t *d1, const int64_t *d2, size_t length, const int *mask) noexcept { return vq::array_corrcoef_m(d1, d2, length, mask); }
// filter holds int64_t and signal holds vq_uint8, so the two are not interchangeable, unlike the
// pair given to i64array_corrcoef.
extern "C" double i64array_uint8_corrcoef(const int64_t *filter, const vq_uint8 *signal, size_t length) noexcept { return vq::array_uint8_corrcoef(filter, signal, length); }


/* ---- One-dimensional signal operations ---- */
#include "vqp_tarray_signal.hpp"

// The writable buffer comes last here, after the window size, whereas the arithmetic wrappers put
// it first.
extern "C" int64_t *i64array_medfilter(const int64_t *in, size_t length, int wndsize, int64_t *out) noexcept { return vq::array_medfilter(in, length, wndsize, out); }
// d is the sole array argument, so the reversed order replaces the original one, and nothing is
// returned.
extern "C" void i64array_reverse(int64_t *d, size_t length) noexcept { vq::array_reverse(d, length); }

