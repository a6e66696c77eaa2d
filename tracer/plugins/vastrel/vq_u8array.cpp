/*
 * Gives C callers a plain function for each array operation on vq_uint8 elements. Every function
 * body is a single forwarding call into a template in the vq namespace, so the arithmetic lives in
 * the templates and this layer fixes the element type, the exported name and the argument order.
 * Nothing is checked or stored on the way through: pointers, lengths and return values pass
 * unchanged, and no state is shared between calls. Each function is noexcept, so an exception that
 * reached this boundary would end the program through std::terminate instead of unwinding into C
 * code.
 */
#include "vq_u8array.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

// The banner text is taken from the traits of the element type, which keeps the wording specific
// to this type out of the wrapper. Only msg and arg come from the caller.
extern "C" void u8array_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<vq_uint8>::error_banner, msg, arg);
}

extern "C" void u8array_warning(const char *msg, const char *arg) noexcept
{
  vq::banner_warning(vq::tarray_traits<vq_uint8>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */
#include "vqp_tarray_extrema.hpp"

// The extreme value is the return value, while idx is a writable pointer that is handed on without
// being read or tested here.
extern "C" vq_uint8 u8array_max(const vq_uint8 *d1, size_t length, size_t *idx) noexcept { return vq::array_max(d1, length, idx); }
// This has the same signature as u8array_max but selects a different template. Exchanging the two
// compiles without complaint, so choose by the behaviour wanted and not by the types.
extern "C" vq_uint8 u8array_max_l(const vq_uint8 *d1, size_t length, size_t *idx) noexcept { return vq::array_max_l(d1, length, idx); }
extern "C" vq_uint8 u8array_min(const vq_uint8 *d1, size_t length, size_t *idx) noexcept { return vq::array_min(d1, length, idx); }
extern "C" vq_uint8 u8array_min_l(const vq_uint8 *d1, size_t length, size_t *idx) noexcept { return vq::array_min_l(d1, length, idx); }
// The mask goes between length and idx. It holds int while idx points to size_t, so swapping those
// two arguments is caught at compile time.
extern "C" vq_uint8 u8array_max_m(const vq_uint8 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_m(d1, length, mask, idx); }
extern "C" vq_uint8 u8array_max_ml(const vq_uint8 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_ml(d1, length, mask, idx); }
extern "C" vq_uint8 u8array_min_m(const vq_uint8 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_m(d1, length, mask, idx); }
extern "C" vq_uint8 u8array_min_ml(const vq_uint8 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_ml(d1, length, mask, idx); }


/* ---- Element-wise arithmetic ---- */
#include "vqp_tarray_arith.hpp"

// Only d1 is taken without const, so it is the operand the template can write to, and d2 is input.
// Results have to fit the element type: 200 + 100 is 300, which is above the eight-bit limit of
// 255.
extern "C" vq_uint8 *u8array_add(vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_add(d1, d2, length); }
extern "C" vq_uint8 *u8array_addc(vq_uint8 *d1, vq_uint8 c, size_t length) noexcept { return vq::array_addc(d1, c, length); }
// Addition gives the same result in either order, so this shares array_addc with u8array_addc and
// merely puts the array first. With c = 5 and an element of 10, both routes give 15.
extern "C" vq_uint8 *u8array_cadd(vq_uint8 c, vq_uint8 *d1, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" vq_uint8 *u8array_sub(vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_sub(d1, d2, length); }
extern "C" vq_uint8 *u8array_subc(vq_uint8 *d1, vq_uint8 c, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" vq_uint8 *u8array_csub(vq_uint8 c, vq_uint8 *d1, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" vq_uint8 *u8array_mul(vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_mul(d1, d2, length); }
extern "C" vq_uint8 *u8array_mulc(vq_uint8 *d1, vq_uint8 c, size_t length) noexcept { return vq::array_mulc(d1, c, length); }
extern "C" vq_uint8 *u8array_div(vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_div(d1, d2, length); }
// The divisors are int here, so they can exceed 255, which the vq_uint8 divisors of u8array_div
// cannot.
extern "C" vq_uint8 *u8array_div_i(vq_uint8 *d1, const int *d2, size_t length) noexcept { return vq::array_div_i(d1, d2, length); }
extern "C" vq_uint8 *u8array_divc(vq_uint8 *d1, vq_uint8 c, size_t length) noexcept { return vq::array_divc(d1, c, length); }
// The result is a double because products outgrow the element type at once: a single pair of 255s
// contributes 65025.
extern "C" double u8array_dot(const vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_dot(d1, d2, length); }
extern "C" vq_uint8 *u8array_sqr(vq_uint8 *d1, size_t length) noexcept { return vq::array_sqr(d1, length); }
// Elements hold whole numbers, so a root such as that of 10, about 3.16, cannot be kept exactly in
// the array.
extern "C" vq_uint8 *u8array_sqrt(vq_uint8 *d1, size_t length) noexcept { return vq::array_sqrt(d1, length); }
// Here length comes before the two constants, whereas the functions taking a constant c put length
// last. All three are integers, so a wrong order converts silently.
extern "C" vq_uint8 *u8array_scale(vq_uint8 *d1, size_t length, vq_uint8 min, vq_uint8 max) noexcept { return vq::array_scale(d1, length, min, max); }
extern "C" vq_uint8 *u8array_max2(vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_max2(d1, d2, length); }
extern "C" vq_uint8 *u8array_min2(vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_min2(d1, d2, length); }
// Both bounds are passed by address, unlike the by-value min and max of u8array_scale. The
// pointers are forwarded without being dereferenced here.
extern "C" void u8array_threshold(vq_uint8 *d, size_t length, const vq_uint8 *min, const vq_uint8 *max) noexcept { vq::array_threshold(d, length, min, max); }


/* ---- Normalised-correlation formulas ---- */
#include "vqp_tarray_ncc.hpp"

extern "C" vq_uint8 *u8array_fun1(vq_uint8 *d1, const vq_uint8 *d2, vq_uint8 thr, size_t length) noexcept { return vq::array_fun1(d1, d2, thr, length); }
// This takes the arguments of u8array_fun1 plus maxv, a writable pointer to one element through
// which a second result can be returned beside the array pointer.
extern "C" vq_uint8 *u8array_fun1_max(vq_uint8 *d1, const vq_uint8 *d2, vq_uint8 thr, size_t length, vq_uint8 *maxv) noexcept { return vq::array_fun1_max(d1, d2, thr, length, maxv); }
// The second operand is an int array, so its values are not limited to the range of vq_uint8,
// while d1 and thr still are.
extern "C" vq_uint8 *u8array_fun1_i2(vq_uint8 *d1, const int *d2, vq_uint8 thr, size_t length) noexcept { return vq::array_fun1_i2(d1, d2, thr, length); }
extern "C" vq_uint8 *u8array_fun1_i2_max(vq_uint8 *d1, const int *d2, vq_uint8 thr, size_t length, vq_uint8 *maxv) noexcept { return vq::array_fun1_i2_max(d1, d2, thr, length, maxv); }
extern "C" vq_uint8 *u8array_fun2(vq_uint8 *d1, const vq_uint8 *d2, const vq_uint8 *d3, size_t length) noexcept { return vq::array_fun2(d1, d2, d3, length); }
// The three const operands share one type, so the compiler cannot detect a changed order. They are
// forwarded exactly in the order given.
extern "C" vq_uint8 *u8array_fun3(vq_uint8 *d1, const vq_uint8 *d2, const vq_uint8 *d3, const vq_uint8 *d4, size_t length) noexcept { return vq::array_fun3(d1, d2, d3, d4, length); }


/* ---- Sums, cumulative sums, centroids and similarity ---- */
#include "vqp_tarray_sum.hpp"

// Running totals share the element type of the input, which limits them to 255. For 100, 100, 100
// the totals are 100, 200 and 300, and the last no longer fits in an element.
extern "C" vq_uint8 *u8array_cumsum(vq_uint8 *d1, size_t length) noexcept { return vq::array_cumsum(d1, length); }
extern "C" vq_uint8 *u8array_cumsum_m(vq_uint8 *d1, size_t length, const int *mask) noexcept { return vq::array_cumsum_m(d1, length, mask); }
extern "C" vq_uint8 *u8array_cumsum2(vq_uint8 *d1, int width, int height) noexcept { return vq::array_cumsum2(d1, width, height); }
// The total is returned as vq_uint8, so it can represent sums only up to 255. u8array_sum_d
// returns a double and suits longer or brighter arrays.
extern "C" vq_uint8 u8array_sum(const vq_uint8 *d1, size_t length) noexcept { return vq::array_sum(d1, length); }
extern "C" vq_uint8 u8array_abssum(const vq_uint8 *d1, size_t length) noexcept { return vq::array_abssum(d1, length); }
extern "C" vq_uint8 u8array_sum_h(const vq_uint8 *d1, size_t length) noexcept { return vq::array_sum_h(d1, length); }
extern "C" vq_uint8 u8array_centroid(const vq_uint8 *d1, size_t length) noexcept { return vq::array_centroid(d1, length); }
// A double can carry a fractional position: two equal weights at neighbouring indices balance
// halfway between them, which the vq_uint8 result of u8array_centroid cannot express.
extern "C" double u8array_centroid_d(const vq_uint8 *d1, size_t length) noexcept { return vq::array_centroid_d(d1, length); }


/* ---- Two-dimensional box sums and box means ---- */
#include "vqp_tarray_boxsum.hpp"

// Reads from d1, which is const, and writes to d2, so the caller must supply d2 as separate
// working storage. Sizes from here on in this group are int and not size_t.
extern "C" void u8array_linsum1(const vq_uint8 *d1, vq_uint8 *d2, int width, int height, int bwidth, int bheight) noexcept { vq::array_linsum1(d1, d2, width, height, bwidth, bheight); }
// There is only one array parameter, so input and output share d2 and the earlier contents are not
// preserved.
extern "C" void u8array_linsum2(vq_uint8 *d2, int width2, int height, int bheight) noexcept { vq::array_linsum2(d2, width2, height, bheight); }
extern "C" vq_uint8 *u8array_blocksum(const vq_uint8 *d1, int width, int height, int bwidth, int bheight) noexcept { return vq::array_blocksum(d1, width, height, bwidth, bheight); }
extern "C" void u8array_linsum1_part(const vq_uint8 *d1, vq_uint8 *d2, int width, int bwidth, int start, int end) noexcept { vq::array_linsum1_part(d1, d2, width, bwidth, start, end); }
// Unlike u8array_linsum2, this form has a const source and a separate destination. The range
// bounds start and last are passed on without any adjustment by one.
extern "C" void u8array_linsum2_part(const vq_uint8 *d1, vq_uint8 *d2, int width2, int height, int bheight, int start, int last) noexcept { vq::array_linsum2_part(d1, d2, width2, height, bheight, start, last); }
// Here d1 is not const, in contrast to u8array_blocksum, so do not count on its contents surviving
// the call. The itype selector is forwarded uninterpreted.
extern "C" vq_uint8 *u8array_blockmean(vq_uint8 *d1, int width, int height, int bwidth, int bheight, int itype) noexcept { return vq::array_blockmean(d1, width, height, bwidth, bheight, itype); }


/* ---- Statistics ---- */
#include "vqp_tarray_stat.hpp"

// The mean comes back in the element type, which has no fraction. The mean of 1 and 2 is 1.5, so
// use u8array_mean_d where the half matters.
extern "C" vq_uint8 u8array_mean(const vq_uint8 *d1, size_t length) noexcept { return vq::array_mean(d1, length); }
extern "C" double u8array_sum_d(const vq_uint8 *d1, size_t length) noexcept { return vq::array_sum_d(d1, length); }
extern "C" double u8array_mean_d(const vq_uint8 *d1, size_t length) noexcept { return vq::array_mean_d(d1, length); }
extern "C" double u8array_mean_d_m(const vq_uint8 *d1, size_t length, const int *mask) noexcept { return vq::array_mean_d_m(d1, length, mask); }
extern "C" double u8array_var(const vq_uint8 *d1, size_t length) noexcept { return vq::array_var(d1, length); }
extern "C" double u8array_cov(const vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_cov(d1, d2, length); }


/* ---- Allocation and block copies ---- */
#include "vqp_tarray_alloc.hpp"

// The element type is named explicitly because a length alone gives the compiler nothing to deduce
// it from. u8array_copy needs no such argument, since its source pointer supplies the type.
extern "C" vq_uint8 *u8array_malloc(size_t length) noexcept { return vq::array_malloc<vq_uint8>(length); }
extern "C" vq_uint8 *u8array_calloc(size_t length) noexcept { return vq::array_calloc<vq_uint8>(length); }
extern "C" vq_uint8 *u8array_malloc2(int width, int height) noexcept { return vq::array_malloc2<vq_uint8>(width, height); }
extern "C" vq_uint8 *u8array_malloc3(int width, int height, int depth) noexcept { return vq::array_malloc3<vq_uint8>(width, height, depth); }
extern "C" vq_uint8 *u8array_copy(const vq_uint8 *d1, size_t length) noexcept { return vq::array_copy(d1, length); }
extern "C" void u8array_clean_edge3(vq_uint8 *d1, int width, int height, int depth, int margin) noexcept { vq::array_clean_edge3(d1, width, height, depth, margin); }
extern "C" vq_uint8 *u8arraycpy(vq_uint8 *d1, const vq_uint8 *d2, size_t offset, size_t length) noexcept { return vq::array_cpy(d1, d2, offset, length); }
extern "C" vq_uint8 *u8arraycpy2(vq_uint8 *d1, const vq_uint8 *d2, int width1, int height1, int width2, int height2, int col_offset, int row_offset) noexcept { return vq::array_cpy2(d1, d2, width1, height1, width2, height2, col_offset, row_offset); }
// Nine int arguments follow the two pointers: the shape for d1, the shape for d2, then the offsets
// by column, row and depth. Swapping any two still compiles, so check call sites by position.
extern "C" vq_uint8 *u8arraycpy3(vq_uint8 *d1, const vq_uint8 *d2, int width1, int height1, int depth1, int width2, int height2, int depth2, int col_offset, int row_offset, int dep_offset) noexcept { return vq::array_cpy3(d1, d2, width1, height1, depth1, width2, height2, depth2, col_offset, row_offset, dep_offset); }


/* ---- Printing, binary array files and text loaders ---- */
#include "vqp_tarray_io.hpp"

extern "C" void u8array_printf(const vq_uint8 *d1, size_t length, const char *format) noexcept { vq::array_printf(d1, length, format); }
extern "C" void u8array_print2(const vq_uint8 *d1, int width, int height) noexcept { vq::array_print2(d1, width, height); }
extern "C" void u8array_print(const vq_uint8 *d1, size_t length) noexcept { vq::array_print(d1, length); }
extern "C" void u8array_fprint2(FILE *fp, const vq_uint8 *d1, int width, int height) noexcept { vq::array_fprint2(fp, d1, width, height); }
extern "C" void u8array_print3(const vq_uint8 *d1, int width, int height, int depth) noexcept { vq::array_print3(d1, width, height, depth); }
// File lengths are int, not the size_t used by most array operations above, so a larger count must
// be narrowed by the caller before it gets here.
extern "C" int u8array_write(const char *filename, const vq_uint8 *d1, int length) noexcept { return vq::array_write(filename, d1, length); }
extern "C" vq_uint8 *u8array_read(const char *filename, int *length) noexcept { return vq::array_read<vq_uint8>(filename, length); }
// The pointer d1 is passed by value, so the call cannot give the caller a new buffer. Storage must
// exist beforehand, whereas u8array_read returns a pointer to the data.
extern "C" int u8array_read2(const char *filename, vq_uint8 *d1, int *length) noexcept { return vq::array_read2(filename, d1, length); }


/* ---- Sorting and search ---- */
#include "vqp_tarray_sort.hpp"

// Besides the values, a writable int array idx is passed along with them. u8array_myqsort is the
// form without it.
extern "C" void u8array_qsort(vq_uint8 *d1, int *idx, int length) noexcept { vq::array_qsort(d1, idx, length); }
// A binary search relies on ordered data, and the const array cannot be sorted on the way, so sort
// before calling.
extern "C" int u8array_binsearch(const vq_uint8 *d1, int length, vq_uint8 value) noexcept { return vq::array_binsearch(d1, length, value); }
extern "C" void u8array_myqsort(vq_uint8 *d1, int length) noexcept { vq::array_myqsort(d1, length); }


/* ---- Correlation coefficients ---- */
#include "vqp_tarray_corr.hpp"

// A correlation coefficient lies between -1 and 1 and is usually fractional, so it is returned as
// a double and not in the element type.
extern "C" double u8array_corrcoef(const vq_uint8 *d1, const vq_uint8 *d2, size_t length) noexcept { return vq::array_corrcoef(d1, d2, length); }
extern "C" double u8array_corrcoef_m(const vq_uint8 *d1, const vq_uint8 *d2, size_t length, const int *mask) noexcept { return vq::array_corrcoef_m(d1, d2, length, mask); }
extern "C" double u8array_uint8_corrcoef(const vq_uint8 *filter, const vq_uint8 *signal, size_t length) noexcept { return vq::array_uint8_corrcoef(filter, signal, length); }


/* ---- One-dimensional signal operations ---- */
#include "vqp_tarray_signal.hpp"

// The input is const and the output pointer comes last, after the window size, unlike the
// functions above that put the writable array first.
extern "C" vq_uint8 *u8array_medfilter(const vq_uint8 *in, size_t length, int wndsize, vq_uint8 *out) noexcept { return vq::array_medfilter(in, length, wndsize, out); }
// With a single array and no return value, the reversal happens in place: 1, 2, 3 becomes 3, 2, 1.
extern "C" void u8array_reverse(vq_uint8 *d, size_t length) noexcept { vq::array_reverse(d, length); }

