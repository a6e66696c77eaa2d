// Correlation of two stacks over their correlation grid or a box of it, the normalised
// correlations built on it and the registration that searches them, for the float and double
// members of the image-filter library.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "image_lib.h"
#include "vq_complex.h"
#include "vq_complex_f.h"
#include "vq_darray.h"
#include "vq_dimage_lib.h"
#include "vq_dmatrix.h"
#include "vq_error.h"
#include "vq_farray.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_guarded.h"
#include "vq_imatrix.h"
#include "vq_stack_lib.h"
#include "vqp_checked.hpp"
#include "vqp_correlate_row.hpp"
#include "vqp_error.hpp"
#include "vqp_voxel_kind.hpp"

namespace vq {

// Binds one element type to the library's float or double family, so each algorithm below is
// written once against these names. The primary template has no body, so an element type other
// than the two specialised ones fails to compile.
template <typename E>
struct corr_ops;

// The wrappers add no work of their own; they fix the dimension count, options and argument order
// that the templates below rely on. A member added here needs a twin with the same name and shape
// in the double version.
template <>
struct corr_ops<float> {
  using M = FMatrix;
  using C = fftwf_complex;
  // These strings name the library routine in messages and allocation calls, since the template
  // itself has no name of its own that a user would recognise.
  static constexpr const char *convolve_name = "Convolve_Stack_F";
  static constexpr const char *padstack_name = "Correlate_Padstack_F";
  static constexpr const char *part_name = "Correlate_Stack_Part_F";
  static constexpr const char *normcorr_part_name = "Normcorr_Stack_Part_F";
  static M *from_stack(const Stack *s) { return Get_Float_Matrix3(s); }
  static M *blocksum(const M *m, const dim_type *b) { return FMatrix_Blocksum(m, b, nullptr); }
  static M *blocksum_part(const M *m, const dim_type *b, const dim_type *s, const dim_type *e) { return FMatrix_Blocksum_Part(m, b, s, e); }
  static M *blockmean(M *m, const dim_type *b) { return FMatrix_Blockmean(m, b, 1); }
  static M *blockmean_part(M *m, const dim_type *d, const dim_type *b, const dim_type *s, const dim_type *e) { return FMatrix_Blockmean_Part(m, d, b, s, e, 1); }
  static M *copy(const M *m) { return Copy_FMatrix(m); }
  static M *sqr(M *m) { return FMatrix_Sqr(m); }
  static M *ones(const dim_type *d) { return FMatrix_Ones(d, 3); }
  static void kill(M *m) { Kill_FMatrix(m); }
  static float max(const M *m, dim_type *sub) { return FMatrix_Max(m, sub); }
  static float max_p(const M *m, const dim_type *s, const dim_type *e, dim_type *sub) { return FMatrix_Max_P(m, s, e, sub); }
  static M *wrap(float *a, int w, int h, int d) { return farray2fmatrix(a, 3, w, h, d); }
  static void mul(float *a, const float *b, size_t n) { farray_mul(a, b, n); }
  static void div_i(float *a, const int *b, size_t n) { farray_div_i(a, b, n); }
  static void fun3(float *a, const float *b, const float *c, const float *d, size_t n) { farray_fun3(a, b, c, d, n); }
  // A null mx selects the variant without a maximum, so callers that don't need it pass nullptr
  // and nothing is written.
  static void fun1(float *a, const float *c, float t, size_t n, float *mx)
  {
    mx != nullptr ? farray_fun1_max(a, c, t, n, mx) : farray_fun1(a, c, t, n);
  }
  static void fun1_i2(float *a, const int *c, float t, size_t n, float *mx)
  {
    mx != nullptr ? farray_fun1_i2_max(a, c, t, n, mx) : farray_fun1_i2(a, c, t, n);
  }
  static C *fft(Stack *s) { return Stack_FFT_F(s); }
  static float *ifft(C *c, int w, int h, int d) { return Stack_IFFT_F(c, w, h, d); }
  // n counts complex elements, not floats; convolve_stack passes the size of the half spectrum.
  static void conjg(C *c, long n) { fftwf_conjg_array(c, n); }
  static void cmul(C *a, C *b, long n) { fftwf_cmul_array(a, b, n); }
  static float *convolve(Stack *a, Stack *b, int r) { return Convolve_Stack_F(a, b, r); }
  static float *correlate_part(Stack *a, Stack *b, int *s, int *e) { return Correlate_Stack_Part_F(a, b, s, e); }
  static M *normcorr(Stack *a, Stack *b, int std, float *mx) { return Normcorr_Stack_F(a, b, std, mx); }
  static M *normcorr_part(Stack *a, Stack *b, int std, int *s, int *e) { return Normcorr_Stack_Part_F(a, b, std, s, e); }
  static float align(Stack *a, Stack *b, int *o, float *mx) { return Align_Stack_F(a, b, o, mx); }
  static float align_c(Stack *a, Stack *b, const int *c, int *o, float *mx) { return Align_Stack_C_F(a, b, c, o, mx); }
};

// The double twin of the float table. The templates reach both through the same member names, so
// the signatures must stay in step with the element type swapped.
template <>
struct corr_ops<double> {
  using M = DMatrix;
  using C = fftw_complex;
  static constexpr const char *convolve_name = "Convolve_Stack_D";
  static constexpr const char *padstack_name = "Correlate_Padstack_D";
  static constexpr const char *part_name = "Correlate_Stack_Part_D";
  static constexpr const char *normcorr_part_name = "Normcorr_Stack_Part_D";
  static M *from_stack(const Stack *s) { return Get_Double_Matrix3(s); }
  static M *blocksum(const M *m, const dim_type *b) { return DMatrix_Blocksum(m, b, nullptr); }
  static M *blocksum_part(const M *m, const dim_type *b, const dim_type *s, const dim_type *e) { return DMatrix_Blocksum_Part(m, b, s, e); }
  static M *blockmean(M *m, const dim_type *b) { return DMatrix_Blockmean(m, b, 1); }
  static M *blockmean_part(M *m, const dim_type *d, const dim_type *b, const dim_type *s, const dim_type *e) { return DMatrix_Blockmean_Part(m, d, b, s, e, 1); }
  static M *copy(const M *m) { return Copy_DMatrix(m); }
  static M *sqr(M *m) { return DMatrix_Sqr(m); }
  static M *ones(const dim_type *d) { return DMatrix_Ones(d, 3); }
  static void kill(M *m) { Kill_DMatrix(m); }
  static double max(const M *m, dim_type *sub) { return DMatrix_Max(m, sub); }
  static double max_p(const M *m, const dim_type *s, const dim_type *e, dim_type *sub) { return DMatrix_Max_P(m, s, e, sub); }
  static M *wrap(double *a, int w, int h, int d) { return darray2dmatrix(a, 3, w, h, d); }
  static void mul(double *a, const double *b, size_t n) { darray_mul(a, b, n); }
  static void div_i(double *a, const int *b, size_t n) { darray_div_i(a, b, n); }
  static void fun3(double *a, const double *b, const double *c, const double *d, size_t n) { darray_fun3(a, b, c, d, n); }
  static void fun1(double *a, const double *c, double t, size_t n, double *mx)
  {
    mx != nullptr ? darray_fun1_max(a, c, t, n, mx) : darray_fun1(a, c, t, n);
  }
  static void fun1_i2(double *a, const int *c, double t, size_t n, double *mx)
  {
    mx != nullptr ? darray_fun1_i2_max(a, c, t, n, mx) : darray_fun1_i2(a, c, t, n);
  }
  static C *fft(Stack *s) { return Stack_FFT_D(s); }
  static double *ifft(C *c, int w, int h, int d) { return Stack_IFFT_D(c, w, h, d); }
  static void conjg(C *c, long n) { fftw_conjg_array(c, n); }
  static void cmul(C *a, C *b, long n) { fftw_cmul_array(a, b, n); }
  static double *convolve(Stack *a, Stack *b, int r) { return Convolve_Stack_D(a, b, r); }
  static double *correlate_part(Stack *a, Stack *b, int *s, int *e) { return Correlate_Stack_Part_D(a, b, s, e); }
  static M *normcorr(Stack *a, Stack *b, int std, double *mx) { return Normcorr_Stack_D(a, b, std, mx); }
  static M *normcorr_part(Stack *a, Stack *b, int std, int *s, int *e) { return Normcorr_Stack_Part_D(a, b, std, s, e); }
  static double align(Stack *a, Stack *b, int *o, double *mx) { return Align_Stack_D(a, b, o, mx); }
  static double align_c(Stack *a, Stack *b, const int *c, int *o, double *mx) { return Align_Stack_C_D(a, b, c, o, mx); }
};

// A box of voxels as the correlation reads it: its first element, its sizes and the element strides
// of its rows and planes.
template <typename E>
struct corr_view {
  // Points at the first real voxel, not at the start of the allocation: with padding, the elements
  // just before it are zeros that belong to the row.
  const E *base = nullptr;
  int64_t n[3] = {0, 0, 0};
  // Strides count elements, not bytes. Voxel (i, j, k) is base[k * sz + j * sy + i], and sy
  // exceeds n[0] when rows are padded or when the view is a sub-box of a wider stack.
  int64_t sy = 0, sz = 0;
  // Set only when the view made its own copy. It stays null when base borrows the stack's buffer,
  // and that stack must then outlive the view.
  E *owned = nullptr;

  corr_view() = default;
  // A copied view would hold the same owned pointer and free it a second time, so views are passed
  // by reference.
  corr_view(const corr_view &) = delete;
  corr_view &operator=(const corr_view &) = delete;
  // Freeing null does nothing, so a borrowing view leaves the stack's buffer alone.
  ~corr_view() { free(owned); }
};

// Tied to the vector sizes below: 32 bytes of float and 64 bytes of double both make 8 lanes. It
// is also the padding that correlate_stack_part asks for on each row of the second stack.
inline constexpr int corr_lanes = 8;
// The most rows one block handles. It must agree with the six accumulators of corr_acc, the six
// row pointers of corr_span and the cases in correlate_views.
inline constexpr int corr_rows = 6;

// Eight lanes of E, and their masks.
template <typename E>
struct corr_vec;
template <>
struct corr_vec<float> {
  // V and IV have lanes of equal width, so a cast between them reinterprets the bits and a
  // comparison result can serve directly as a mask.
  typedef float V __attribute__((vector_size(32)));
  typedef int32_t IV __attribute__((vector_size(32)));
};
template <>
struct corr_vec<double> {
  typedef double V __attribute__((vector_size(64)));
  typedef int64_t IV __attribute__((vector_size(64)));
};

// Named accumulators of up to six rows (an array of them would be kept in memory).
template <typename E>
struct corr_acc {
  // The empty braces start each lane at +0, which the masking depends on: adding a masked-out +0
  // then leaves the sum's bits unchanged.
  typename corr_vec<E>::V r0{}, r1{}, r2{}, r3{}, r4{}, r5{};
};

// Multiplies eight neighbouring voxels of b by one splatted voxel of a and adds each product to
// its own lane, so one call serves eight positions along x.
template <typename E, bool Masked>
[[gnu::always_inline]] inline void corr_term(typename corr_vec<E>::V &acc, const E *b, const typename corr_vec<E>::V &s,
                                             const typename corr_vec<E>::IV &mask)
{
  using V = typename corr_vec<E>::V;
  using IV = typename corr_vec<E>::IV;
  V t;
  // b is rarely aligned to a vector, since it moves one element per step; memcpy makes the load
  // legal at any address.
  memcpy(&t, b, sizeof t);
  t = t * s;
  if constexpr (Masked) {
    // The mask is applied to the product, not to the factor. Padding times an infinite voxel would
    // be NaN, and clearing the product's bits removes that as well.
    t = (V)((IV)t & mask);
  }
  acc += t;
}

/*
  Adds the terms of voxels from..to of a row of a into the plane sums of R rows of positions: row
  r pairs a[i] with br[r][i + dx + l] in lane l. Masked spans AND each product with the row's mask,
  and with the lanes whose voxel of b exists when Lanes is set; a masked-out product becomes +0.
  The splat is x - (+0), which is x for every x, -0 included.
*/
template <typename E, int R, bool Masked, bool Lanes>
[[gnu::always_inline]] inline void corr_span(corr_acc<E> &p, const E *ar, const E *const *br,
                                             const typename corr_vec<E>::IV *rmask, int64_t dx, int64_t nb,
                                             int64_t from, int64_t to)
{
  using V = typename corr_vec<E>::V;
  using IV = typename corr_vec<E>::IV;
  using I = std::conditional_t<sizeof(E) == 4, int32_t, int64_t>;
  // Holds 0..7, so that adding i + dx gives the column of b that each lane reads.
  IV lane;
  for (int l = 0; l < corr_lanes; ++l) {
    lane[l] = l;
  }
  // br and rmask have only R entries, so the unused names fall back to entry 0 instead of reading
  // past the end. With R = 2, b2 to b5 repeat b0 and the if constexpr tests below drop their
  // terms.
  const E *b0 = br[0], *b1 = br[R > 1 ? 1 : 0], *b2 = br[R > 2 ? 2 : 0];
  const E *b3 = br[R > 3 ? 3 : 0], *b4 = br[R > 4 ? 4 : 0], *b5 = br[R > 5 ? 5 : 0];
  for (int64_t i = from; i <= to; ++i) {
    const V s = ar[i] - V{};
    IV m0 = rmask[0], m1 = rmask[R > 1 ? 1 : 0], m2 = rmask[R > 2 ? 2 : 0];
    IV m3 = rmask[R > 3 ? 3 : 0], m4 = rmask[R > 4 ? 4 : 0], m5 = rmask[R > 5 ? 5 : 0];
    if constexpr (Lanes) {
      // With nb = 5 and i + dx = -2 the lanes read columns -2..5, and lanes 2 to 6, columns 0..4,
      // stay set.
      const IV x = lane + static_cast<I>(i + dx);
      const IV in = (IV)(x >= 0) & (IV)(x < static_cast<I>(nb));
      m0 &= in, m1 &= in, m2 &= in, m3 &= in, m4 &= in, m5 &= in;
    }
    corr_term<E, Masked>(p.r0, b0 + (i + dx), s, m0);
    // R is a compile-time constant, so a block of fewer rows carries no code for the missing ones.
    if constexpr (R > 1) corr_term<E, Masked>(p.r1, b1 + (i + dx), s, m1);
    if constexpr (R > 2) corr_term<E, Masked>(p.r2, b2 + (i + dx), s, m2);
    if constexpr (R > 3) corr_term<E, Masked>(p.r3, b3 + (i + dx), s, m3);
    if constexpr (R > 4) corr_term<E, Masked>(p.r4, b4 + (i + dx), s, m4);
    if constexpr (R > 5) corr_term<E, Masked>(p.r5, b5 + (i + dx), s, m5);
  }
}

/*
  One block of grid positions that share their z: lanes l = 0..7 along x, rows r = 0..R-1 along
  y. Voxel (i, j, k) of a pairs voxel (i + dx + l, j + dy + r, k + dz) of b, whose rows carry
  corr_lanes zeros on either side so that every load of a lane stays inside them. Every position
  keeps its own plane sum and value and receives its terms in the order of the direct definition
  (plane by plane, then row by row, x innermost); a term outside its overlap is masked to +0, and
  adding +0 to a sum that started at +0 changes no bit. The results go to out[r * 8 + l].
*/
template <typename E, int R>
VQ_VECTOR_CLONES void corr_block(const corr_view<E> &a, const corr_view<E> &b, int64_t dx, int64_t dy, int64_t dz, E *out)
{
  using V = typename corr_vec<E>::V;
  using IV = typename corr_vec<E>::IV;
  constexpr int L = corr_lanes;
  auto lo = [](int64_t u, int64_t v) { return u > v ? u : v; };
  auto hi = [](int64_t u, int64_t v) { return u < v ? u : v; };

  // Totals over the planes, one lane per position. Each plane is summed by itself first and then
  // added here; adding straight into this would round in another order and change the last bits.
  corr_acc<E> value;
  // Planes of a that have a partner in b. With depths 5 and 4 and dz = -2 this gives k = 2..4,
  // paired with planes 0..2 of b.
  const int64_t k0 = lo(0, -dz), k1 = hi(a.n[2] - 1, b.n[2] - 1 - dz);
  // The rows are widened to those that at least one of the R positions needs. With R = 6 and dy =
  // -8, j starts at 3, where only r = 5 reaches row 0 of b; rmask switches off the others.
  const int64_t j0 = lo(0, -dy - (R - 1)), j1 = hi(a.n[1] - 1, b.n[1] - 1 - dy);
  // The same widening along x. It keeps i + dx between -7 and b.n[0] - 1, so a load of eight
  // starts at most 7 elements before a row and ends at most 7 after it, inside the 8 zeros on
  // either side.
  const int64_t i0 = lo(0, -dx - (L - 1)), i1 = hi(a.n[0] - 1, b.n[0] - 1 - dx);
  // Where every lane's voxel of b lies inside b.
  const int64_t f0 = lo(i0, -dx), f1 = hi(i1, b.n[0] - L - dx);
  for (int64_t k = k0; k <= k1; ++k) {
    corr_acc<E> plane;
    for (int64_t j = j0; j <= j1; ++j) {
      const E *ar = a.base + k * a.sz + j * a.sy;
      const E *br[R];
      IV rmask[R];
      bool all = true;
      for (int r = 0; r < R; ++r) {
        const int64_t jb = j + dy + r;
        const bool valid = jb >= 0 && jb < b.n[1];
        // Stays true only if all R rows exist in b, which allows the unmasked loop in the middle
        // of the row.
        all = all && valid;
        // All bits set keeps a product, all bits clear turns it into +0.
        rmask[r] = valid ? ~IV{} : IV{};
        // A row outside b still gets loaded, so its pointer is set to row 0 to stay in memory; the
        // zero rmask then discards what was read.
        br[r] = b.base + (k + dz) * b.sz + (valid ? jb : 0) * b.sy;
      }
      // No i has all eight lanes inside b, as when b is narrower than 8. The three-way split below
      // would then visit some voxels twice, so the whole row takes the path that checks each lane.
      if (f0 > f1) {
        corr_span<E, R, true, true>(plane, ar, br, rmask, dx, b.n[0], i0, i1);
        continue;
      }
      // The row is cut in three so that the long middle needs no lane test. With widths 10 and 20
      // and dx = -3, i = 0..2 is tested per lane, 3..9 is not, and the last part is empty. The
      // parts run in rising i to keep the order of the sums.
      corr_span<E, R, true, true>(plane, ar, br, rmask, dx, b.n[0], i0, f0 - 1);
      if (all) {
        corr_span<E, R, false, false>(plane, ar, br, rmask, dx, b.n[0], f0, f1);
      } else {
        corr_span<E, R, true, false>(plane, ar, br, rmask, dx, b.n[0], f0, f1);
      }
      corr_span<E, R, true, true>(plane, ar, br, rmask, dx, b.n[0], f1 + 1, i1);
    }
    value.r0 += plane.r0;
    value.r1 += plane.r1;
    value.r2 += plane.r2;
    value.r3 += plane.r3;
    value.r4 += plane.r4;
    value.r5 += plane.r5;
  }
  // Collects the named accumulators for the copy only, after the loops, so they can stay in
  // registers while the sums run.
  const V *rows[6] = {&value.r0, &value.r1, &value.r2, &value.r3, &value.r4, &value.r5};
  for (int r = 0; r < R; ++r) {
    memcpy(out + r * L, rows[r], sizeof(V));
  }
}

// Computes a full block of 8 lanes into a temporary and copies out what belongs to the box.
// Writing directly to out would overrun the row when fewer than 8 positions remain.
template <typename E, int R>
void corr_rows_block(const corr_view<E> &a, const corr_view<E> &b, const int64_t *d, int64_t x0, int64_t y0, int64_t z,
                     const int64_t *box, E *out)
{
  E tmp[corr_rows * corr_lanes];
  corr_block<E, R>(a, b, d[0] + x0, d[1] + y0, d[2] + z, tmp);
  // For a box 10 wide, the block at x0 = 8 delivers 2 lanes; the other 6 are computed and dropped.
  const int64_t lanes = box[0] - x0 < corr_lanes ? box[0] - x0 : corr_lanes;
  for (int r = 0; r < R; ++r) {
    E *row = out + ((z * box[1] + y0 + r) * box[0] + x0);
    for (int64_t l = 0; l < lanes; ++l) {
      row[l] = tmp[r * corr_lanes + l];
    }
  }
}

// The box of box[0] x box[1] x box[2] positions whose first position pairs voxel v of a with voxel
// v + d of b, into out, x fastest.
template <typename E>
void correlate_views(const corr_view<E> &a, const corr_view<E> &b, const int64_t *d, const int64_t *box, E *out)
{
  // Each position is computed independently of the others, so the tiling affects speed but not the
  // values.
  for (int64_t z = 0; z < box[2]; ++z) {
    for (int64_t y0 = 0; y0 < box[1];) {
      // A box of 14 rows is done as 6, 6 and 2.
      const int64_t rows = box[1] - y0 < corr_rows ? box[1] - y0 : corr_rows;
      for (int64_t x0 = 0; x0 < box[0]; x0 += corr_lanes) {
        // Turns the run-time row count into a template argument. The default case stands for the
        // full six, the largest value rows can take.
        switch (rows) {
          case 1: corr_rows_block<E, 1>(a, b, d, x0, y0, z, box, out); break;
          case 2: corr_rows_block<E, 2>(a, b, d, x0, y0, z, box, out); break;
          case 3: corr_rows_block<E, 3>(a, b, d, x0, y0, z, box, out); break;
          case 4: corr_rows_block<E, 4>(a, b, d, x0, y0, z, box, out); break;
          case 5: corr_rows_block<E, 5>(a, b, d, x0, y0, z, box, out); break;
          default: corr_rows_block<E, corr_rows>(a, b, d, x0, y0, z, box, out); break;
        }
      }
      y0 += rows;
    }
  }
}

// The sub-box lo..hi of the stack's voxels as E: the stack's own buffer when its voxels are E and
// no padding is asked for, else a converted copy whose rows carry pad zeros on either side.
template <typename E, typename T>
void corr_view_of(const Stack *s, const int64_t *lo, const int64_t *hi, int64_t pad, corr_view<E> &v, const char *routine)
{
  const int64_t w = s->width, h = s->height;
  // lo and hi are both inclusive, hence the + 1.
  for (int a = 0; a < 3; ++a) {
    v.n[a] = hi[a] - lo[a] + 1;
  }
  // The offset is computed in 64 bits, because w and h are; in int it could overflow for a large
  // stack.
  const T *src = reinterpret_cast<const T *>(s->array) + (lo[2] * h + lo[1]) * w + lo[0];
  if constexpr (std::is_same_v<T, E>) {
    // Borrowing keeps the stack's own strides, so a sub-box skips the voxels outside it by stride
    // alone.
    if (pad == 0) {
      v.base = src;
      v.sy = w;
      v.sz = w * h;
      return;
    }
  }
  // A row of 5 voxels with pad 8 takes 21 elements. Only rows are padded: corr_block never reads
  // outside b's planes and redirects rows that don't exist.
  v.sy = v.n[0] + 2 * pad;
  v.sz = v.sy * v.n[1];
  const size_t count = static_cast<size_t>(v.sz * v.n[2]);
  v.owned = static_cast<E *>(Guarded_Malloc(count * sizeof(E), routine));
  E *p = v.owned;
  for (int64_t k = 0; k < v.n[2]; ++k) {
    for (int64_t j = 0; j < v.n[1]; ++j) {
      // Reads with the stack's strides while p fills the copy without gaps, so zeros and voxels
      // must be written in exactly this order to match sy and sz.
      const T *row = src + (k * h + j) * w;
      for (int64_t i = 0; i < pad; ++i) {
        *p++ = E{0};
      }
      for (int64_t i = 0; i < v.n[0]; ++i) {
        *p++ = static_cast<E>(row[i]);
      }
      for (int64_t i = 0; i < pad; ++i) {
        *p++ = E{0};
      }
    }
  }
  // Skips the left zeros of the first row; the strides then skip them in the later rows too.
  v.base = v.owned + pad;
}

// Sizes of the box start..end in 64 bits and its position count; false for an empty or inverted
// box, or one whose count does not fit in memory sizes.
inline bool corr_box(const int *start, const int *end, int64_t *box, size_t *count)
{
  uint64_t n = 1;
  for (int a = 0; a < 3; ++a) {
    // Widened before subtracting, so extreme int bounds can't overflow. Bounds 3..7 give 5
    // positions, and end = start - 1 gives 0, which is refused.
    box[a] = int64_t{end[a]} - start[a] + 1;
    if (box[a] < 1 || !checked_mul<uint64_t>(n, static_cast<uint64_t>(box[a]), &n)) {
      return false;
    }
  }
  // An element is at most 8 bytes, so after this test callers can multiply count by sizeof(E)
  // without overflow.
  if (n > SIZE_MAX / 8) {
    return false;
  }
  *count = static_cast<size_t>(n);
  return true;
}

// The direct correlation over the box start..end of the grid, in a new array (free), or null for
// a box with no positions.
template <typename E>
E *correlate_stack_part(const Stack *stack1, const Stack *stack2, const int *start, const int *end)
{
  const char *routine = corr_ops<E>::part_name;
  int64_t box[3];
  size_t count = 0;
  if (!corr_box(start, end, box, &count)) {
    recoverable(routine, "Invalid box.", ERROR_DATA_VALUE);
    return nullptr;
  }
  E *out = static_cast<E *>(Guarded_Malloc(count * sizeof(E), routine));
  // Must list the same kinds as the with_voxel_kind call below, which picks the voxel type for the
  // conversion.
  auto supported = [](int kind) {
    return kind == kind_grey || kind == kind_grey16 || kind == kind_float32 || kind == kind_float64;
  };
  if (!supported(stack1->kind) || !supported(stack2->kind)) {
    // Other voxel kinds give an array of zeros and a warning, not null, so the caller still has an
    // array to free.
    memset(out, 0, count * sizeof(E));
    vq_warn(EXCEPTION_THROWN);
    return out;
  }
  const int64_t p[3] = {stack1->width, stack1->height, stack1->depth};
  const int64_t q[3] = {stack2->width, stack2->height, stack2->depth};
  int64_t lo1[3], hi1[3], lo2[3], hi2[3], d[3];
  for (int a = 0; a < 3; ++a) {
    // Only the positions inside the grid pair voxels; their union of pairs spans these sub-boxes.
    const int64_t ts = start[a] > 0 ? start[a] : 0;
    const int64_t te = end[a] < p[a] + q[a] - 2 ? end[a] : p[a] + q[a] - 2;
    // Grid position g pairs voxel v of stack1 with v + g - (p - 1) of stack2. For p = 4, q = 6 and
    // box 0..1, stack1 is cut to voxels 2..3 and stack2 to 0..1.
    lo1[a] = p[a] - 1 - te > 0 ? p[a] - 1 - te : 0;
    hi1[a] = p[a] + q[a] - 2 - ts < p[a] - 1 ? p[a] + q[a] - 2 - ts : p[a] - 1;
    lo2[a] = ts - (p[a] - 1) > 0 ? ts - (p[a] - 1) : 0;
    hi2[a] = te < q[a] - 1 ? te : q[a] - 1;
    // The box misses the grid on this axis, so no position has a pair and the result is all zeros.
    if (ts > te || lo1[a] > hi1[a] || lo2[a] > hi2[a]) {
      memset(out, 0, count * sizeof(E));
      return out;
    }
    // Restates the shift in sub-box coordinates; the example above gives 0 - 3 + 2 - 0 = -1, so
    // voxel 1 of the cut stack1 (3 in full) meets voxel 0. It starts from start and not ts, so
    // positions outside the grid keep their place in out and come out as 0.
    d[a] = start[a] - (p[a] - 1) + lo1[a] - lo2[a];
  }
  corr_view<E> a, b;
  auto view = [&](const Stack *s, const int64_t *lo, const int64_t *hi, int64_t pad, corr_view<E> &v) {
    with_voxel_kind<kind_grey, kind_grey16, kind_float32, kind_float64>(
        s->kind, [&]<typename T>() { corr_view_of<E, T>(s, lo, hi, pad, v, routine); });
  };
  // stack1 is read one voxel at a time and needs no padding, so its buffer may be borrowed. stack2
  // is loaded eight voxels at a time and needs the zeros.
  view(stack1, lo1, hi1, 0, a);
  view(stack2, lo2, hi2, corr_lanes, b);
  correlate_views(a, b, d, box, out);
  return out;
}

// √(s2 − s·mean) element by element into s2, in E with the root taken in double; a radicand that
// rounding leaves below 0 gives 0.
template <typename E>
void corr_deviation(E *s2, const E *mean, const E *s, size_t n)
{
  // The sum of squared deviations without a second pass: for 1, 2, 3 the square sum is 14, the sum
  // 6 and the mean 2, so 14 - 12 = 2, the same as 1 + 0 + 1.
  for (size_t i = 0; i < n; ++i) {
    const E v = s2[i] - mean[i] * s[i];
    s2[i] = v < 0 ? E{0} : static_cast<E>(std::sqrt(static_cast<double>(v)));
  }
}

// Normalised correlation over a box of the grid. Names with f belong to stack2 and names with t to
// stack1; each side gets its block sums, means and deviations before the direct correlation is
// combined with them.
template <typename E>
typename corr_ops<E>::M *normcorr_stack_part(Stack *stack1, Stack *stack2, int std, int *start, int *end)
{
  using O = corr_ops<E>;
  using M = typename O::M;
  int64_t box[3];
  size_t n = 0;
  // The sizes must also fit int, because the result is wrapped in a matrix with int dimensions.
  // Nothing is allocated yet, so returning null leaks nothing.
  if (!corr_box(start, end, box, &n) || box[0] > INT_MAX || box[1] > INT_MAX || box[2] > INT_MAX) {
    recoverable(O::normcorr_part_name, "Invalid box.", ERROR_DATA_VALUE);
    return nullptr;
  }
  const dim_type size1[3] = {stack1->width, stack1->height, stack1->depth};
  const dim_type size2[3] = {stack2->width, stack2->height, stack2->depth};

  M *m2 = O::from_stack(stack2);
  M *fsuv = O::blocksum_part(m2, size1, start, end);
  // The means are built from a copy, since corr_deviation still needs the plain sums in fsuv.
  M *fmuv = O::blockmean_part(O::copy(fsuv), size2, size1, start, end);
  // Squares m2 in place, so the plain block sums must be taken before this line and the sums of
  // squares after it.
  O::sqr(m2);
  M *fsuv2 = O::blocksum_part(m2, size1, start, end);
  O::kill(m2);
  corr_deviation(fsuv2->array, fmuv->array, fsuv->array, n);
  O::kill(fsuv);

  // Changes the caller's stack1 for a while; the second call restores it before the correlation
  // reads it. Nothing else may use stack1 in between.
  Reflect_Stack(stack1, 1);
  M *m1 = O::from_stack(stack1);
  M *tsuv = O::blocksum_part(m1, size2, start, end);
  M *tmuv = O::blockmean_part(O::copy(tsuv), size1, size2, start, end);
  O::sqr(m1);
  M *tsuv2 = O::blocksum_part(m1, size2, start, end);
  O::kill(m1);
  Reflect_Stack(stack1, 1);
  corr_deviation(tsuv2->array, tmuv->array, tsuv->array, n);
  O::kill(tmuv);

  // From here fsuv2 holds the product of both deviations, the last input of fun3.
  O::mul(fsuv2->array, tsuv2->array, n);
  O::kill(tsuv2);

  E *corr = O::correlate_part(stack1, stack2, start, end);
  // Takes the sums of stack1 with the means of stack2, which is why tsuv and fmuv outlive their
  // counterparts fsuv and tmuv.
  O::fun3(corr, tsuv->array, fmuv->array, fsuv2->array, n);
  O::kill(fsuv2);
  O::kill(fmuv);
  O::kill(tsuv);

  // Here std is a plain switch: a nonzero value has no further meaning, unlike in normcorr_stack.
  if (std != 0) {
    dim_type *counts = Get_Area_Part(size1, size2, start, end, 3);
    if (counts == nullptr) {
      vq_error(ERROR_MALLOC);
    }
    O::fun1_i2(corr, counts, E{32}, n, nullptr);
    free(counts);
  }
  return O::wrap(corr, static_cast<int>(box[0]), static_cast<int>(box[1]), static_cast<int>(box[2]));
}

// Grid sizes of two stacks, refused (ERROR_DATA_VALUE) when a matrix cannot hold them.
inline void corr_grid(const Stack *stack1, const Stack *stack2, dim_type *grid, size_t *count)
{
  // Sizes 4 and 6 give 9 positions: one for each shift at which the stacks share at least one
  // voxel. The sums are made in 64 bits so that two large ints can't overflow.
  const int64_t g[3] = {int64_t{stack1->width} + stack2->width - 1, int64_t{stack1->height} + stack2->height - 1,
                        int64_t{stack1->depth} + stack2->depth - 1};
  uint64_t n = 0;
  if (g[0] < 1 || g[1] < 1 || g[2] < 1 || g[0] > INT_MAX || g[1] > INT_MAX || g[2] > INT_MAX ||
      !checked_product(&n, g[0], g[1], g[2])) {
    vq_error(ERROR_DATA_VALUE);
  }
  for (int a = 0; a < 3; ++a) {
    grid[a] = static_cast<dim_type>(g[a]);
  }
  *count = static_cast<size_t>(n);
}

// Multiplies the spectra of two stacks of equal size; with reflect set the result is their
// circular correlation instead of their convolution.
template <typename E>
E *convolve_stack(Stack *stack1, Stack *stack2, int reflect)
{
  using O = corr_ops<E>;
  if (stack1->width != stack2->width || stack1->height != stack2->height || stack1->depth != stack2->depth) {
    fprintf(stderr, "Unmatched stack size in %s\n", O::convolve_name);
    exit(1);
  }
  typename O::C *f1 = O::fft(stack1);
  typename O::C *f2 = O::fft(stack2);
  // A real transform stores only width / 2 + 1 columns, 5 for a width of 8, and the rest follow by
  // symmetry.
  const long n = static_cast<long>(stack1->width / 2 + 1) * stack1->height * stack1->depth;
  if (reflect != 0) {
    // Conjugating the second spectrum is the same as reversing that stack, which turns the
    // convolution into a correlation.
    O::conjg(f2, n);
  }
  O::cmul(f1, f2, n);
  free(f2);
  E *r = O::ifft(f1, stack1->width, stack1->height, stack1->depth);
  free(f1);
  return r;
}

// The full-grid correlation through the transform convolution of the two stacks padded to one
// size, then cropped to the grid in place.
template <typename E>
E *correlate_padstack(Stack *stack1, Stack *stack2)
{
  using O = corr_ops<E>;
  dim_type grid[3];
  size_t count = 0;
  corr_grid(stack1, stack2, grid, &count);
  // Only x and y get an extra element below, so only these two can pass INT_MAX.
  if (int64_t{grid[0]} + 1 > INT_MAX || int64_t{grid[1]} + 1 > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int pw = grid[0] + 1, ph = grid[1] + 1, pd = grid[2];
  Stack *pad1 = Crop_Stack(stack1, 0, 0, 0, pw, ph, pd, nullptr);
  // The negative start places voxel 0 of stack2 at index p - 1 of the padded stack, p being
  // stack1's size. Index g of the result is then grid position g, with no shift to undo, and pairs
  // that wrap round fall in the padding before it.
  Stack *pad2 = Crop_Stack(stack2, 1 - stack1->width, 1 - stack1->height, 1 - stack1->depth, pw, ph, pd, nullptr);
  E *r = O::convolve(pad2, pad1, 1);
  // Rows move towards the front in rising order, so a row is read before anything overwrites it.
  // With a grid of 9 by 5 the padded rows are 10 by 6, and row 0 of plane 1 moves from 60 to 45;
  // source and target may overlap, hence memmove.
  for (int64_t z = 0; z < grid[2]; ++z) {
    for (int64_t y = 0; y < grid[1]; ++y) {
      memmove(r + (z * grid[1] + y) * grid[0], r + (z * ph + y) * pw, sizeof(E) * static_cast<size_t>(grid[0]));
    }
  }
  Kill_Stack(pad1);
  Kill_Stack(pad2);
  return r;
}

/*
  The normalised correlation over the whole grid. correlate gives the grid's correlation sums
  (Correlate_Padstack_F in the library). white selects the means over the foreground union and its
  overlap rule, with the progress lines on standard output.
*/
template <typename E>
typename corr_ops<E>::M *normcorr_stack(Stack *stack1, Stack *stack2, int std, E *max_corr, bool white,
                                        E *(*correlate)(Stack *, Stack *))
{
  using O = corr_ops<E>;
  using M = typename O::M;
  dim_type grid[3];
  size_t n = 0;
  corr_grid(stack1, stack2, grid, &n);
  const dim_type size1[3] = {stack1->width, stack1->height, stack1->depth};
  const dim_type size2[3] = {stack2->width, stack2->height, stack2->depth};
  auto progress = [white](const char *line) {
    if (white) {
      puts(line);
      fflush(stdout);
    }
  };
  // Works on a copy because Stack_Binarize changes its argument, and the grey values are still
  // needed for the sums.
  auto binarized = [](const Stack *s) {
    Stack *b = Copy_Stack(s);
    Stack_Binarize(b);
    return b;
  };
  // Stays null unless white is set, so means may read it only in that branch. Both stacks' means
  // divide by the same counts.
  IMatrix *fore = nullptr;
  if (white) {
    Stack *b1 = binarized(stack1), *b2 = binarized(stack2);
    fore = Stack_Foreunion(b1, b2);
    Kill_Stack(b1);
    Kill_Stack(b2);
  }
  auto means = [&](const M *sums, const dim_type *block) {
    M *mu = O::copy(sums);
    if (white) {
      O::div_i(mu->array, fore->array, n);
      return mu;
    }
    return O::blockmean(mu, block);
  };

  progress("Calculating fsuv ...");
  M *m2 = O::from_stack(stack2);
  M *fsuv = O::blocksum(m2, size1);
  progress("Calculating fmuv ...");
  M *fmuv = means(fsuv, size1);
  progress("Calculating fsuv2 ...");
  O::sqr(m2);
  M *fsuv2 = O::blocksum(m2, size1);
  O::kill(m2);
  progress("summed standard deviation of stack2 ...");
  corr_deviation(fsuv2->array, fmuv->array, fsuv->array, n);
  O::kill(fsuv);

  progress("Calculating tsuv ...");
  Reflect_Stack(stack1, 1);
  M *m1 = O::from_stack(stack1);
  M *tsuv = O::blocksum(m1, size2);
  progress("Calculating tmuv ...");
  M *tmuv = means(tsuv, size2);
  progress("Calculating tsuv2 ...");
  O::sqr(m1);
  M *tsuv2 = O::blocksum(m1, size2);
  O::kill(m1);
  Reflect_Stack(stack1, 1);
  progress("summed standard deviation of stack1 ...");
  corr_deviation(tsuv2->array, tmuv->array, tsuv->array, n);
  O::kill(tmuv);

  progress("the product of the two deviations ...");
  O::mul(fsuv2->array, tsuv2->array, n);
  O::kill(tsuv2);

  E *corr = correlate(stack1, stack2);
  O::fun3(corr, tsuv->array, fmuv->array, fsuv2->array, n);
  O::kill(fsuv2);
  O::kill(fmuv);
  O::kill(tsuv);

  // White accepts any nonzero std, the other mode only a positive one. When neither branch runs,
  // max_corr is not written.
  if (white && std != 0) {
    Stack *b1 = binarized(stack1), *b2 = binarized(stack2);
    IMatrix *counts = Stack_Foreunion_cthr(b1, b2, 32);
    Kill_Stack(b1);
    Kill_Stack(b2);
    O::fun1_i2(corr, counts->array, E{128}, n, max_corr);
    Kill_IMatrix(counts);
  } else if (!white && std > 0) {
    M *ones = O::ones(size2);
    // Summing ones counts the voxels the stacks share at each position; along one axis, sizes 4
    // and 6 give 1 2 3 4 4 4 3 2 1.
    M *covered = O::blocksum(ones, size1);
    O::kill(ones);
    const auto most = [](const dim_type *s) {
      int64_t m = s[0] > s[1] ? s[0] : s[1];
      return m > s[2] ? m : int64_t{s[2]};
    };
    // std picks the smallest foreground overlap that counts. For 100 x 80 x 20 and 60 x 90 x 30,
    // std 1 gives 90, std 2 gives 8100 and std 3 gives min(1600, 1800) = 1600. From 10 up std is
    // the limit itself, and 4 to 9 keep this default.
    int64_t minarea = 128;
    if (std == 1 || std == 2) {
      minarea = most(size2) < most(size1) ? most(size2) : most(size1);
      if (std == 2) {
        minarea *= minarea;
      }
    } else if (std == 3) {
      const int64_t a2 = int64_t{size2[0] < size2[1] ? size2[0] : size2[1]} * size2[2];
      const int64_t a1 = int64_t{size1[0] < size1[1] ? size1[0] : size1[1]} * size1[2];
      minarea = a2 < a1 ? a2 : a1;
    } else if (std >= 10) {
      minarea = std;
    }
    Stack *b1 = binarized(stack1), *b2 = binarized(stack2);
    IMatrix *overlap = Stack_Foreoverlap(b1, b2);
    Kill_Stack(b1);
    Kill_Stack(b2);
    int64_t largest = 0;
    for (size_t i = 0; i < n; ++i) {
      largest = overlap->array[i] > largest ? overlap->array[i] : largest;
    }
    // Caps the limit at a fifth of the best overlap, so that the best position survives whenever
    // there is any overlap. If largest is 4000, a limit of 1600 drops to 800.
    if (largest / 5 < minarea) {
      minarea = largest / 5;
    }
    for (size_t i = 0; i < n; ++i) {
      // Positions at or below the limit lose both their value and their voxel count, so fun1 sees
      // them as having no overlap.
      if (overlap->array[i] <= minarea) {
        covered->array[i] = 0;
        corr[i] = 0;
      }
    }
    Kill_IMatrix(overlap);
    O::fun1(corr, covered->array, static_cast<E>(stack1->width), n, max_corr);
    O::kill(covered);
  }
  if (fore != nullptr) {
    Kill_IMatrix(fore);
  }
  return O::wrap(corr, grid[0], grid[1], grid[2]);
}

// The largest normalised correlation (std 3) over the grid, or over the window that config
// selects per axis, and its position; normcorr is Normcorr_Stack_F in the library.
template <typename E>
E align_stack(Stack *stack1, Stack *stack2, const int *config, int *offset, E *unnorm_maxcorr,
              typename corr_ops<E>::M *(*normcorr)(Stack *, Stack *, int, E *) = corr_ops<E>::normcorr)
{
  using O = corr_ops<E>;
  // The matrix covers the full grid even when config narrows the search; the window limits only
  // where the maximum is looked for.
  typename O::M *m = normcorr(stack1, stack2, 3, unnorm_maxcorr);
  dim_type sub[3] = {0, 0, 0};
  E best;
  if (config == nullptr) {
    best = O::max(m, sub);
  } else {
    const int p[3] = {stack1->width, stack1->height, stack1->depth};
    const int q[3] = {stack2->width, stack2->height, stack2->depth};
    dim_type s[3], e[3];
    for (int a = 0; a < 3; ++a) {
      // For sizes 10 and 20, mid is 5, far is 24 and the last position 28. So config 0 searches
      // 5..24, 1 searches 24..28, -1 searches 0..5 and any other value the whole axis.
      const int mid = p[a] / 2 < q[a] / 2 ? p[a] / 2 : q[a] / 2;
      const int far = q[a] - 1 + p[a] / 2 > p[a] - 1 + q[a] / 2 ? q[a] - 1 + p[a] / 2 : p[a] - 1 + q[a] / 2;
      switch (config[a]) {
        case 0: s[a] = mid; e[a] = far; break;
        case 1: s[a] = far; e[a] = p[a] + q[a] - 2; break;
        case -1: s[a] = 0; e[a] = mid; break;
        default: s[a] = 0; e[a] = p[a] + q[a] - 2; break;
      }
    }
    best = O::max_p(m, s, e, sub);
  }
  for (int a = 0; a < 3; ++a) {
    // As a grid position, p - 1 means no shift: with stack1 10 wide, 9 puts voxel 0 on voxel 0.
    offset[a] = sub[a];
  }
  O::kill(m);
  return best;
}

// Finds a coarse position on downsampled stacks, then refines it by correlating the overlapping
// parts at full size near zero shift. fine below 0 skips the downsampling, 0 stops after the
// coarse step, above 0 refines, and 2 skips the coarse step and takes offset as input.
template <typename E>
E align_stack_mr(Stack *stack1, Stack *stack2, const int *intv, int fine, const int *config, int *offset,
                 E *unnorm_maxcorr)
{
  using O = corr_ops<E>;
  E result = 0;
  if (fine != 2) {
    Stack *s1 = stack1, *s2 = stack2;
    if (fine >= 0) {
      s1 = Downsample_Stack_Mean(stack1, intv[0], intv[1], intv[2], nullptr);
      s2 = Downsample_Stack_Mean(stack2, intv[0], intv[1], intv[2], nullptr);
    }
    int coarse[3];
    result = config != nullptr ? O::align_c(s1, s2, config, coarse, unnorm_maxcorr)
                               : O::align(s1, s2, coarse, unnorm_maxcorr);
    if (fine >= 0) {
      // Only the downsampled copies are freed; with fine below 0, s1 and s2 are the caller's own
      // stacks.
      Kill_Stack(s1);
      Kill_Stack(s2);
    }
    for (int a = 0; a < 3; ++a) {
      offset[a] = coarse[a] * (intv[a] + 1);
    }
  }
  if (fine <= 0) {
    return result;
  }
  if (intv[0] == 0 && intv[1] == 0 && intv[2] == 0) {
    return 0;
  }
  const int size1[3] = {stack1->width, stack1->height, stack1->depth};
  const int size2[3] = {stack2->width, stack2->height, stack2->depth};
  int s1[3], e1[3], s2[3], e2[3];
  // Without an overlap the box bounds can't be used, so failed starts true and the loop below
  // never reads them.
  const bool overlap = Stack_Overlap(size2, size1, offset, s1, e1, s2, e2) != 0;
  int margin[3], start[3], end[3], crop[3];
  bool failed = !overlap;
  for (int a = 0; a < 3 && !failed; ++a) {
    // An interval of 2 searches 3 voxels either way, a little more than one coarse step. An
    // interval of 0 gives margin 0, which leaves that axis at its coarse position.
    margin[a] = intv[a] > 0 ? intv[a] + 1 : intv[a];
    crop[a] = e1[a] - s1[a] + 1;
    // Both crops have the same size, so position crop - 1 is zero shift and the window is centred
    // on it. A crop of 40 with margin 3 searches 36..42. A crop no longer than the margin makes
    // start negative and fails.
    start[a] = crop[a] - 1 - margin[a];
    end[a] = start[a] + 2 * margin[a];
    failed = intv[a] < 0 || start[a] < 0;
  }
  // offset keeps the value it had before refinement; the return value of 0 is what tells the
  // caller.
  if (failed) {
    fputs("align failed\n", stderr);
    return 0;
  }
  Stack *c1 = Crop_Stack(stack1, s1[0], s1[1], s1[2], crop[0], crop[1], crop[2], nullptr);
  Stack *c2 = Crop_Stack(stack2, s2[0], s2[1], s2[2], crop[0], crop[1], crop[2], nullptr);
  typename O::M *m = O::normcorr_part(c1, c2, 1, start, end);
  Kill_Stack(c1);
  Kill_Stack(c2);
  dim_type pos[3] = {0, 0, 0};
  // Only the position of the refined maximum is used; the score returned stays the one from the
  // coarse step.
  O::max(m, pos);
  O::kill(m);
  for (int a = 0; a < 3; ++a) {
    // pos counts from the window's start, so margin is zero shift: with margin 3, pos 5 moves the
    // offset by +2.
    offset[a] += pos[a] - margin[a];
  }
  return result;
}

}  // namespace vq
