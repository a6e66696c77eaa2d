/*
 * Gives C callers a fixed set of functions over plain vq_uint16 buffers, each forwarding to a vq::
 * helper with the element type settled here. The helpers come from the vqp_tarray_*.hpp headers,
 * included just ahead of the group that uses them. No state is kept between calls: the caller
 * passes the buffer and its length each time and frees what the allocating and reading functions
 * return. The wrappers are noexcept, so an exception escaping a helper would end the process
 * instead of reaching C code.
 */
#include "vq_u16array.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

// Declared noreturn in the header, so callers are compiled as if nothing follows the call;
// banner_error must therefore never return. msg serves as the printf format and may consume one
// string argument at most.
extern "C" void u16array_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<vq_uint16>::error_banner, msg, arg);
}

extern "C" void u16array_warning(const char *msg, const char *arg) noexcept
{
  // The banner comes from the element type's traits, which lets the shared reporter name this
  // array module.
  vq::banner_warning(vq::tarray_traits<vq_uint16>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */
#include "vqp_tarray_extrema.hpp"

// A result of 0 can be a real element or the sign of an empty array; only the stored index tells
// them apart, so pass idx where length may be 0.
extern "C" vq_uint16 u16array_max(const vq_uint16 *d1, size_t length, size_t *idx) noexcept { return vq::array_max(d1, length, idx); }
extern "C" vq_uint16 u16array_max_l(const vq_uint16 *d1, size_t length, size_t *idx) noexcept { return vq::array_max_l(d1, length, idx); }
extern "C" vq_uint16 u16array_min(const vq_uint16 *d1, size_t length, size_t *idx) noexcept { return vq::array_min(d1, length, idx); }
extern "C" vq_uint16 u16array_min_l(const vq_uint16 *d1, size_t length, size_t *idx) noexcept { return vq::array_min_l(d1, length, idx); }
// With nothing selected the value 0 is again ambiguous, and the index marker differs by form:
// compare with INT64_MAX here, but with length after the _ml form.
extern "C" vq_uint16 u16array_max_m(const vq_uint16 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_m(d1, length, mask, idx); }
extern "C" vq_uint16 u16array_max_ml(const vq_uint16 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_max_ml(d1, length, mask, idx); }
extern "C" vq_uint16 u16array_min_m(const vq_uint16 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_m(d1, length, mask, idx); }
extern "C" vq_uint16 u16array_min_ml(const vq_uint16 *d1, size_t length, const int *mask, size_t *idx) noexcept { return vq::array_min_ml(d1, length, mask, idx); }


/* ---- Element-wise arithmetic ---- */
#include "vqp_tarray_arith.hpp"

extern "C" vq_uint16 *u16array_add(vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_add(d1, d2, length); }
extern "C" vq_uint16 *u16array_addc(vq_uint16 *d1, vq_uint16 c, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" vq_uint16 *u16array_cadd(vq_uint16 c, vq_uint16 *d1, size_t length) noexcept { return vq::array_addc(d1, c, length); }
extern "C" vq_uint16 *u16array_sub(vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_sub(d1, d2, length); }
// Unsigned wrapping applies below zero: 3 minus 5 is stored as 65534.
extern "C" vq_uint16 *u16array_subc(vq_uint16 *d1, vq_uint16 c, size_t length) noexcept { return vq::array_subc(d1, c, length); }
// Despite the argument order this is not c minus element: c = 10 on an element 15 gives 5, not
// 65531.
extern "C" vq_uint16 *u16array_csub(vq_uint16 c, vq_uint16 *d1, size_t length) noexcept { return vq::array_subc(d1, c, length); }
extern "C" vq_uint16 *u16array_mul(vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_mul(d1, d2, length); }
extern "C" vq_uint16 *u16array_mulc(vq_uint16 *d1, vq_uint16 c, size_t length) noexcept { return vq::array_mulc(d1, c, length); }
extern "C" vq_uint16 *u16array_div(vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_div(d1, d2, length); }
// Differs from u16array_div at a zero divisor: {8, 9} by {2, 0} becomes {4, 9} here and {4, 0}
// there.
extern "C" vq_uint16 *u16array_div_i(vq_uint16 *d1, const int *d2, size_t length) noexcept { return vq::array_div_i(d1, d2, length); }
extern "C" vq_uint16 *u16array_divc(vq_uint16 *d1, vq_uint16 c, size_t length) noexcept { return vq::array_divc(d1, c, length); }
// The largest product, 65535 * 65535 = 4294836225, fits unsigned 32 bits but not the signed int
// that vq_uint16 operands promote to.
extern "C" double u16array_dot(const vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_dot(d1, d2, length); }
// Squares fit up to 255 (65025); 256 gives 65536, which wraps to 0.
extern "C" vq_uint16 *u16array_sqr(vq_uint16 *d1, size_t length) noexcept { return vq::array_sqr(d1, length); }
extern "C" vq_uint16 *u16array_sqrt(vq_uint16 *d1, size_t length) noexcept { return vq::array_sqrt(d1, length); }
// For example {10, 20, 30} scaled to 0..100 becomes {0, 50, 100}.
extern "C" vq_uint16 *u16array_scale(vq_uint16 *d1, size_t length, vq_uint16 min, vq_uint16 max) noexcept { return vq::array_scale(d1, length, min, max); }
extern "C" vq_uint16 *u16array_max2(vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_max2(d1, d2, length); }
extern "C" vq_uint16 *u16array_min2(vq_uint16 *d1, const vq_uint16 *d2, size_t length) noexcept { return vq::array_min2(d1, d2, length); }
// min and max are arrays of length elements, not single bounds.
extern "C" void u16array_threshold(vq_uint16 *d, size_t length, const vq_uint16 *min, const vq_uint16 *max) noexcept { vq::array_threshold(d, length, min, max); }


/* ---- Normalised-correlation formulas ---- */


/* ---- Sums, cumulative sums, centroids and similarity ---- */
#include "vqp_tarray_sum.hpp"

extern "C" vq_uint16 *u16array_cumsum(vq_uint16 *d1, size_t length) noexcept { return vq::array_cumsum(d1, length); }
extern "C" vq_uint16 *u16array_cumsum_m(vq_uint16 *d1, size_t length, const int *mask) noexcept { return vq::array_cumsum_m(d1, length, mask); }
// Box sums taken as differences of this wrapped integral image are still exact while the true box
// sum is below 65536, because the wraps cancel.
extern "C" vq_uint16 *u16array_cumsum2(vq_uint16 *d1, int width, int height) noexcept { return vq::array_cumsum2(d1, width, height); }
// The total is kept modulo 65536: {40000, 30000} gives 4464. Use a double sum where the total may
// be larger.
extern "C" vq_uint16 u16array_sum(const vq_uint16 *d1, size_t length) noexcept { return vq::array_sum(d1, length); }
extern "C" vq_uint16 u16array_abssum(const vq_uint16 *d1, size_t length) noexcept { return vq::array_abssum(d1, length); }
// Halving cannot change the result against u16array_sum, since addition modulo 65536 is
// associative.
extern "C" vq_uint16 u16array_sum_h(const vq_uint16 *d1, size_t length) noexcept { return vq::array_sum_h(d1, length); }
// {1, 3} has its centroid at 3/4, returned as 1 here and as 0.75 by u16array_centroid_d.
extern "C" vq_uint16 u16array_centroid(const vq_uint16 *d1, size_t length) noexcept { return vq::array_centroid(d1, length); }
extern "C" double u16array_centroid_d(const vq_uint16 *d1, size_t length) noexcept { return vq::array_centroid_d(d1, length); }


/* ---- Two-dimensional box sums and box means ---- */


/* ---- Statistics ---- */


/* ---- Allocation and block copies ---- */
#include "vqp_tarray_alloc.hpp"

// The element type is spelled out because no argument carries it. Null also answers length 0, so
// it does not by itself mean that memory ran out.
extern "C" vq_uint16 *u16array_malloc(size_t length) noexcept { return vq::array_malloc<vq_uint16>(length); }
extern "C" vq_uint16 *u16array_calloc(size_t length) noexcept { return vq::array_calloc<vq_uint16>(length); }
extern "C" vq_uint16 *u16array_malloc2(int width, int height) noexcept { return vq::array_malloc2<vq_uint16>(width, height); }
extern "C" vq_uint16 *u16array_malloc3(int width, int height, int depth) noexcept { return vq::array_malloc3<vq_uint16>(width, height, depth); }
extern "C" vq_uint16 *u16array_copy(const vq_uint16 *d1, size_t length) noexcept { return vq::array_copy(d1, length); }
// The low side loses one more line than the high side: width 10 and margin 1 clear x = 0, 1 and 9.
// Margin 0 still clears x = 0 and y = 0.
extern "C" void u16array_clean_edge3(vq_uint16 *d1, int width, int height, int depth, int margin) noexcept { vq::array_clean_edge3(d1, width, height, depth, margin); }
extern "C" vq_uint16 *u16arraycpy(vq_uint16 *d1, const vq_uint16 *d2, size_t offset, size_t length) noexcept { return vq::array_cpy(d1, d2, offset, length); }
// width1 is the row stride of d1: with width1 = 10, column offset 2 and row offset 3, the block
// starts at element 32.
extern "C" vq_uint16 *u16arraycpy2(vq_uint16 *d1, const vq_uint16 *d2, int width1, int height1, int width2, int height2, int col_offset, int row_offset) noexcept { return vq::array_cpy2(d1, d2, width1, height1, width2, height2, col_offset, row_offset); }
extern "C" vq_uint16 *u16arraycpy3(vq_uint16 *d1, const vq_uint16 *d2, int width1, int height1, int depth1, int width2, int height2, int depth2, int col_offset, int row_offset, int dep_offset) noexcept { return vq::array_cpy3(d1, d2, width1, height1, depth1, width2, height2, depth2, col_offset, row_offset, dep_offset); }


/* ---- Printing, binary array files and text loaders ---- */
#include "vqp_tarray_io.hpp"

// Elements arrive as int, so format needs one int conversion such as %d; %ld or %f would be
// undefined behaviour.
extern "C" void u16array_printf(const vq_uint16 *d1, size_t length, const char *format) noexcept { vq::array_printf(d1, length, format); }
extern "C" void u16array_print2(const vq_uint16 *d1, int width, int height) noexcept { vq::array_print2(d1, width, height); }
extern "C" void u16array_print(const vq_uint16 *d1, size_t length) noexcept { vq::array_print(d1, length); }
extern "C" void u16array_fprint2(FILE *fp, const vq_uint16 *d1, int width, int height) noexcept { vq::array_fprint2(fp, d1, width, height); }
extern "C" void u16array_print3(const vq_uint16 *d1, int width, int height, int depth) noexcept { vq::array_print3(d1, width, height, depth); }
// length is an int to match the signed 4-byte count in the file; three elements make 4 + 3 * 2 =
// 10 bytes.
extern "C" int u16array_write(const char *filename, const vq_uint16 *d1, int length) noexcept { return vq::array_write(filename, d1, length); }
// Null has several causes. Setting *length to -1 beforehand separates a file that did not open
// (still -1) from an empty array (0).
extern "C" vq_uint16 *u16array_read(const char *filename, int *length) noexcept { return vq::array_read<vq_uint16>(filename, length); }
// The caller has to know the count before the call, since d1 must already have room for it;
// u16array_read allocates its own buffer instead.
extern "C" int u16array_read2(const char *filename, vq_uint16 *d1, int *length) noexcept { return vq::array_read2(filename, d1, length); }


/* ---- Sorting and search ---- */


/* ---- Correlation coefficients ---- */


/* ---- One-dimensional signal operations ---- */

