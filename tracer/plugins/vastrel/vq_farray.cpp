/*
 * Gives C callers float versions of the array templates in namespace vq. A call passes straight
 * through: the wrapper hands its arguments to one template, which does the work, and returns that
 * result unchanged. The element type is mostly deduced from the float pointers and is spelled out
 * where no argument carries it. No state is kept here between calls. Because the wrappers are
 * noexcept, an exception leaving a template would end the process through std::terminate instead
 * of unwinding into a C caller.
 */
#include "vq_farray.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

// The banner text comes from the float traits, so the shared reporter names this array type. msg
// serves as a printf format with arg as its one argument: it may hold at most one %s, and a
// literal percent sign must be doubled. The header declares this noreturn, so banner_error must
// not come back; callers are compiled on that assumption.
extern "C" void farray_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<float>::error_banner, msg, arg);
}

// Takes msg as a format under the same rule as farray_error, but returns, so the caller carries on
// and still has to produce its result.
extern "C" void farray_warning(const char *msg, const char *arg) noexcept
{
  vq::banner_warning(vq::tarray_traits<float>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */
#include "vqp_tarray_extrema.hpp"

// For {3, 7, 7, 1} this returns 7 with index 1, because a later equal element does not replace the
// first one.
extern "C" float farray_max(const float *d1, size_t length, size_t *idx) noexcept { return vq::array_max(d1, length, idx); }
// For {3, 7, 7, 1} this returns 7 with index 2, since the search starts from the last element.
extern "C" float farray_max_l(const float *d1, size_t length, size_t *idx) noexcept { return vq::array_max_l(d1, length, idx); }
extern "C" float farray_min(const float *d1, size_t length, size_t *idx) noexcept { return vq::array_min(d1, length, idx); }
extern "C" float farray_min_l(const float *d1, size_t length, size_t *idx) noexcept { return vq::array_min_l(d1, length, idx); }
// A mask entry of -1 selects its element here, while farray_cumsum_m takes only positive entries,
// so a mask with negative values means different things to the two.
extern "C" float farray_max_m(const float *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_m(d1, length, mask, idx); }
// With nothing selected among 4 elements the index is 4, not the INT64_MAX of farray_max_m, so a
// caller that switches between the two forms must change its test. The returned 0 alone cannot
// tell an empty selection from a real maximum of 0.
extern "C" float farray_max_ml(const float *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_ml(d1, length, mask, idx); }
extern "C" float farray_min_m(const float *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_m(d1, length, mask, idx); }
extern "C" float farray_min_ml(const float *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_ml(d1, length, mask, idx); }


/* ---- Element-wise arithmetic ---- */
#include "vqp_tarray_arith.hpp"

extern "C" float *farray_abs(float *d1, size_t length) noexcept { return vq::array_abs(d1, length); }
extern "C" float *farray_neg(float *d1, size_t length) noexcept { return vq::array_neg(d1, length); }
extern "C" float *farray_add(float *d1, const float *d2, size_t length) noexcept { return vq::array_add(d1, d2, length); }
extern "C" float *farray_addc(float *d1, float c, size_t length) noexcept { return vq::array_addc(d1, c, length); }
// Makes the same call as farray_addc; only the order of the C arguments differs.
extern "C" float *farray_cadd(float c, float *d1, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" float *farray_sub(float *d1, const float *d2, size_t length) noexcept { return vq::array_sub(d1, d2, length); }
extern "C" float *farray_subc(float *d1, float c, size_t length) noexcept { return vq::array_subc(d1, c, length); }
// Still element minus c despite the argument order: c = 10 with an element of 3 gives -7, not 7.
extern "C" float *farray_csub(float c, float *d1, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" float *farray_mul(float *d1, const float *d2, size_t length) noexcept { return vq::array_mul(d1, d2, length); }
extern "C" float *farray_mulc(float *d1, float c, size_t length) noexcept { return vq::array_mulc(d1, c, length); }
// {6, 5} divided by {2, 0} gives {3, 0}; farray_div_i gives {3, 5} for the same divisors, as it
// leaves the element alone.
extern "C" float *farray_div(float *d1, const float *d2, size_t length) noexcept { return vq::array_div(d1, d2, length); }
extern "C" float *farray_div_i(float *d1, const int *d2, size_t length) noexcept { return vq::array_div_i(d1, d2, length); }
// {0, 2} with c = 0 becomes {0, infinity}, because zero elements are passed over before the
// division.
extern "C" float *farray_divc(float *d1, float c, size_t length) noexcept { return vq::array_divc(d1, c, length); }
// The double sum does not widen the range of a single product: 1e20 times 1e20 already overflows
// to infinity in float before it is added.
extern "C" double farray_dot(const float *d1, const float *d2, size_t length) noexcept { return vq::array_dot(d1, d2, length); }
extern "C" float *farray_sqr(float *d1, size_t length) noexcept { return vq::array_sqr(d1, length); }
// {9, -4} becomes {3, -2}: the sign survives, so no NaN arises from a negative element.
extern "C" float *farray_sqrt(float *d1, size_t length) noexcept { return vq::array_sqrt(d1, length); }
// {2, 4, 6} scaled to 0..1 becomes {0, 0.5, 1}. Equal elements make the source range zero, hence
// 0/0 and NaN.
extern "C" float *farray_scale(float *d1, size_t length, float min, float max) noexcept { return vq::array_scale(d1, length, min, max); }
extern "C" float *farray_max2(float *d1, const float *d2, size_t length) noexcept { return vq::array_max2(d1, d2, length); }
extern "C" float *farray_min2(float *d1, const float *d2, size_t length) noexcept { return vq::array_min2(d1, d2, length); }
// min and max are arrays with one bound per element, not single limits. The lower bound is tested
// first, so with min 5 and max 3 a value of 1 becomes 5.
extern "C" void farray_threshold(float *d, size_t length, const float *min, const float *max) noexcept { vq::array_threshold(d, length, min, max); }


/* ---- Normalised-correlation formulas ---- */
#include "vqp_tarray_ncc.hpp"

// Apart from maxv, d1 is the only writable array in this group. C has no overloading, so an int d2
// needs the separate _i2 names.
extern "C" float *farray_fun1(float *d1, const float *d2, float thr, size_t length) noexcept { return vq::array_fun1(d1, d2, thr, length); }
extern "C" float *farray_fun1_max(float *d1, const float *d2, float thr, size_t length, float *maxv) noexcept { return vq::array_fun1_max(d1, d2, thr, length, maxv); }
extern "C" float *farray_fun1_i2(float *d1, const int *d2, float thr, size_t length) noexcept { return vq::array_fun1_i2(d1, d2, thr, length); }
extern "C" float *farray_fun1_i2_max(float *d1, const int *d2, float thr, size_t length, float *maxv) noexcept { return vq::array_fun1_i2_max(d1, d2, thr, length, maxv); }
extern "C" float *farray_fun2(float *d1, const float *d2, const float *d3, size_t length) noexcept { return vq::array_fun2(d1, d2, d3, length); }
extern "C" float *farray_fun3(float *d1, const float *d2, const float *d3, const float *d4, size_t length) noexcept { return vq::array_fun3(d1, d2, d3, d4, length); }


/* ---- Sums, cumulative sums, centroids and similarity ---- */
#include "vqp_tarray_sum.hpp"

extern "C" float *farray_cumsum(float *d1, size_t length) noexcept { return vq::array_cumsum(d1, length); }
// {1, 2, 3} with mask {1, 0, 1} becomes {1, 2, 4}: the middle element neither changes nor adds to
// the running sum.
extern "C" float *farray_cumsum_m(float *d1, size_t length, const int *mask) noexcept { return vq::array_cumsum_m(d1, length, mask); }
// The 2 x 2 array {1, 2, 3, 4} becomes {1, 3, 4, 10}; each element then holds the sum of the
// rectangle from the origin up to and including itself.
extern "C" float *farray_cumsum2(float *d1, int width, int height) noexcept { return vq::array_cumsum2(d1, width, height); }
// Accumulating in float loses small terms once the sum is large: 16777216 + 1 rounds back to
// 16777216. farray_sum_d returns a double instead.
extern "C" float farray_sum(const float *d1, size_t length) noexcept { return vq::array_sum(d1, length); }
extern "C" float farray_abssum(const float *d1, size_t length) noexcept { return vq::array_abssum(d1, length); }
// For 5 elements the halves are 2 and 3. Adding partial sums of similar size keeps rounding error
// smaller than one long running sum, so the result can differ slightly from farray_sum.
extern "C" float farray_sum_h(const float *d1, size_t length) noexcept { return vq::array_sum_h(d1, length); }
// {0, 1, 3} gives (0 + 1 + 6) / 4 = 1.75, a position counted in elements from 0.
extern "C" float farray_centroid(const float *d1, size_t length) noexcept { return vq::array_centroid(d1, length); }
extern "C" double farray_centroid_d(const float *d1, size_t length) noexcept { return vq::array_centroid_d(d1, length); }


/* ---- Two-dimensional box sums and box means ---- */
#include "vqp_tarray_boxsum.hpp"

extern "C" void farray_linsum1(const float *d1, float *d2, int width, int height, int bwidth, int bheight) noexcept { vq::array_linsum1(d1, d2, width, height, bwidth, bheight); }
// Receives no source array, so d2 is both input and output and must be filled before the call;
// farray_linsum1 is the one that writes d2 from d1.
extern "C" void farray_linsum2(float *d2, int width2, int height, int bheight) noexcept { vq::array_linsum2(d2, width2, height, bheight); }
extern "C" float *farray_blocksum(const float *d1, int width, int height, int bwidth, int bheight) noexcept { return vq::array_blocksum(d1, width, height, bwidth, bheight); }
extern "C" void farray_linsum1_part(const float *d1, float *d2, int width, int bwidth, int start, int end) noexcept { vq::array_linsum1_part(d1, d2, width, bwidth, start, end); }
// Unlike farray_linsum2 this reads a separate const d1 and writes d2.
extern "C" void farray_linsum2_part(const float *d1, float *d2, int width2, int height, int bheight, int start, int last) noexcept { vq::array_linsum2_part(d1, d2, width2, height, bheight, start, last); }
extern "C" float *farray_blockmean(float *d1, int width, int height, int bwidth, int bheight, int itype) noexcept { return vq::array_blockmean(d1, width, height, bwidth, bheight, itype); }


/* ---- Statistics ---- */
#include "vqp_tarray_stat.hpp"

extern "C" float farray_mean(const float *d1, size_t length) noexcept { return vq::array_mean(d1, length); }
extern "C" double farray_sum_d(const float *d1, size_t length) noexcept { return vq::array_sum_d(d1, length); }
extern "C" double farray_mean_d(const float *d1, size_t length) noexcept { return vq::array_mean_d(d1, length); }
extern "C" double farray_mean_d_m(const float *d1, size_t length, const int *mask) noexcept { return vq::array_mean_d_m(d1, length, mask); }
extern "C" double farray_var(const float *d1, size_t length) noexcept { return vq::array_var(d1, length); }
// One length covers both arrays, so each must hold at least that many elements.
extern "C" double farray_cov(const float *d1, const float *d2, size_t length) noexcept { return vq::array_cov(d1, d2, length); }


/* ---- Allocation and block copies ---- */
#include "vqp_tarray_alloc.hpp"

// The element type has to be written out: a length alone gives the compiler nothing to deduce it
// from.
extern "C" float *farray_malloc(size_t length) noexcept { return vq::array_malloc<float>(length); }
extern "C" float *farray_calloc(size_t length) noexcept { return vq::array_calloc<float>(length); }
extern "C" float *farray_malloc2(int width, int height) noexcept { return vq::array_malloc2<float>(width, height); }
extern "C" float *farray_malloc3(int width, int height, int depth) noexcept { return vq::array_malloc3<float>(width, height, depth); }
extern "C" float *farray_copy(const float *d1, size_t length) noexcept { return vq::array_copy(d1, length); }
// The two sides are not symmetric: with width 10 and margin 1, x = 0, 1 and 9 are zeroed, and
// margin 0 still clears x = 0 and y = 0.
extern "C" void farray_clean_edge3(float *d1, int width, int height, int depth, int margin) noexcept { vq::array_clean_edge3(d1, width, height, depth, margin); }
// offset counts elements and applies to the destination only; d2 is read from its start. d1 must
// have room for offset + length elements.
extern "C" float *farraycpy(float *d1, const float *d2, size_t offset, size_t length) noexcept { return vq::array_cpy(d1, d2, offset, length); }
// Element (c, r) of d2 lands at (r + row_offset) x width1 + c + col_offset. With width1 5,
// col_offset 2 and row_offset 1, the first element goes to index 7.
extern "C" float *farraycpy2(float *d1, const float *d2, int width1, int height1, int width2, int height2, int col_offset, int row_offset) noexcept { return vq::array_cpy2(d1, d2, width1, height1, width2, height2, col_offset, row_offset); }
extern "C" float *farraycpy3(float *d1, const float *d2, int width1, int height1, int depth1, int width2, int height2, int depth2, int col_offset, int row_offset, int dep_offset) noexcept { return vq::array_cpy3(d1, d2, width1, height1, depth1, width2, height2, depth2, col_offset, row_offset, dep_offset); }


/* ---- Printing, binary array files and text loaders ---- */
#include "vqp_tarray_io.hpp"

// format must contain exactly one floating-point conversion, since each float reaches printf as a
// double.
extern "C" void farray_printf(const float *d1, size_t length, const char *format) noexcept { vq::array_printf(d1, length, format); }
extern "C" void farray_print2(const float *d1, int width, int height) noexcept { vq::array_print2(d1, width, height); }
extern "C" void farray_print(const float *d1, size_t length) noexcept { vq::array_print(d1, length); }
extern "C" void farray_fprint2(FILE *fp, const float *d1, int width, int height) noexcept { vq::array_fprint2(fp, d1, width, height); }
extern "C" void farray_print3(const float *d1, int width, int height, int depth) noexcept { vq::array_print3(d1, width, height, depth); }
// length is int because the file stores the count as a 4-byte signed number; 3 elements make a
// file of 4 + 12 = 16 bytes.
extern "C" int farray_write(const char *filename, const float *d1, int length) noexcept { return vq::array_write(filename, d1, length); }
extern "C" float *farray_read(const char *filename, int *length) noexcept { return vq::array_read<float>(filename, length); }
// There is no capacity argument, so the caller must know the stored count before the call and size
// d1 for it.
extern "C" int farray_read2(const char *filename, float *d1, int *length) noexcept { return vq::array_read2(filename, d1, length); }
extern "C" size_t farray_fscanf(FILE *fp, float *d1, size_t length) noexcept { return vq::array_fscanf(fp, d1, length); }
// Three lines of four numbers give *m = 4 and *n = 3, and the value in column 2 of row 1 is at 2 +
// 4 x 1 = 6. A caller that passes its own d must have room for all m x n values.
extern "C" float *farray_load_matrix(const char *filepath, float *d, int *m, int *n) noexcept { return vq::array_load_matrix(filepath, d, m, n); }
extern "C" float *farray_load_csv(const char *filepath, float *d, int *m, int *n) noexcept { return vq::array_load_csv(filepath, d, m, n); }


/* ---- Sorting and search ---- */
#include "vqp_tarray_sort.hpp"

// length is int in the sorting and search group, while most array operations take size_t, so a
// larger count would be narrowed at the call.
extern "C" void farray_qsort(float *d1, int *idx, int length) noexcept { vq::array_qsort(d1, idx, length); }
extern "C" int farray_binsearch(const float *d1, int length, float value) noexcept { return vq::array_binsearch(d1, length, value); }
extern "C" void farray_myqsort(float *d1, int length) noexcept { vq::array_myqsort(d1, length); }


/* ---- Correlation coefficients ---- */
#include "vqp_tarray_corr.hpp"

extern "C" double farray_corrcoef(const float *d1, const float *d2, size_t length) noexcept { return vq::array_corrcoef(d1, d2, length); }
extern "C" double farray_corrcoef_m(const float *d1, const float *d2, size_t length, const int *mask) noexcept { return vq::array_corrcoef_m(d1, d2, length, mask); }
// Mixes element types: filter holds floats and signal holds bytes, so the signal needs no
// conversion to a float array first.
extern "C" double farray_uint8_corrcoef(const float *filter, const vq_uint8 *signal, size_t length) noexcept { return vq::array_uint8_corrcoef(filter, signal, length); }


/* ---- One-dimensional signal operations ---- */
#include "vqp_tarray_signal.hpp"

// The input is const and the result has its own out argument, unlike the arithmetic operations,
// which overwrite their first array.
extern "C" float *farray_avgsmooth(const float *in, size_t length, int wndsize, float *out) noexcept { return vq::array_avgsmooth(in, length, wndsize, out); }
extern "C" float *farray_cendiff(const float *in, size_t length, float *out) noexcept { return vq::array_cendiff(in, length, out); }
extern "C" float *farray_curvature(const float *curve, size_t length, float *out) noexcept { return vq::array_curvature(curve, length, out); }
extern "C" float *farray_medfilter(const float *in, size_t length, int wndsize, float *out) noexcept { return vq::array_medfilter(in, length, wndsize, out); }
extern "C" int farray_iszero(const float *d, size_t length) noexcept { return vq::array_iszero(d, length); }
// The bounds are size_t but the elements are float, which represents every integer exactly only up
// to 16777216.
extern "C" float *farray_contarray(size_t start, size_t end, float *d) noexcept { return vq::array_contarray(start, end, d); }
extern "C" void farray_reverse(float *d, size_t length) noexcept { vq::array_reverse(d, length); }

