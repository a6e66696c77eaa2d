// Hessian features of a Gaussian-smoothed stack (tube score, eigenvalue painting, per-voxel
// feature table), written once over the element type of the float and double filter members.
// Smoothing is Filter_Stack_Fast_* followed by the border correction; derivatives are repeated
// partial differences.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "vq_dimage_lib.h"
#include "vq_dmatrix.h"
#include "vq_error.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vq_object_3d.h"
#include "vq_stack_lib.h"
#include "vq_utilities.h"
#include "vqp_fdi_matrix.hpp"
#include "vqp_filter_direct.hpp"

namespace vq {

// Three entry points, el_stack, line_paint and pixel_feature, smooth a stack, differentiate it
// twice and reduce the six second derivatives at a voxel to features; el_stack_l runs el_stack
// over overlapping blocks. This template is only declared, so an element type without a
// specialisation below fails to compile. Matrices are reused as scratch throughout, so the order
// of the derivative calls matters: a first derivative has to be used up before its storage takes
// the next one. hessian_of also overwrites the smoothed matrix, whose ownership passes to the
// returned set.
template <typename E>
struct hessian_ops;

template <>
struct hessian_ops<float> {
  using M = FMatrix;
  static M *gaussian(const double *s) { return Gaussian_3D_Filter_F(s, nullptr); }
  static M *smooth(const Stack *stack, const M *k) { return Filter_Stack_Fast_F(stack, k, nullptr, 0); }
  static void correct(M *k, M *m) { Correct_Filter_Stack_F(k, m); }
  // The code below relies on r in two ways: null gives a new matrix that the caller must kill,
  // while a given matrix is overwritten in place.
  static M *diff(const M *m, int dim, M *r) { return FMatrix_Partial_Diff(m, static_cast<ndim_type>(dim), r); }
  static M *score(const M *a, const M *b, const M *c, const M *d, const M *e, const M *f, M *r)
  {
    return FMatrix_Eigen3_Solution_Score(a, b, c, d, e, f, r);
  }
};

template <>
struct hessian_ops<double> {
  using M = DMatrix;
  static M *gaussian(const double *s) { return Gaussian_3D_Filter_D(s, nullptr); }
  static M *smooth(const Stack *stack, const M *k) { return Filter_Stack_Fast_D(stack, k, nullptr, 0); }
  static void correct(M *k, M *m) { Correct_Filter_Stack_D(k, m); }
  static M *diff(const M *m, int dim, M *r) { return DMatrix_Partial_Diff(m, static_cast<ndim_type>(dim), r); }
  static M *score(const M *a, const M *b, const M *c, const M *d, const M *e, const M *f, M *r)
  {
    return DMatrix_Eigen3_Solution_Score(a, b, c, d, e, f, r);
  }
};

// The stack smoothed with the kernel and border-corrected; the kernel is freed.
template <typename E>
fdi_matrix_t<E> *smoothed_stack(const Stack *stack, const double *scale)
{
  using H = hessian_ops<E>;
  fdi_matrix_t<E> *kernel = H::gaussian(scale);
  fdi_matrix_t<E> *sm = H::smooth(stack, kernel);
  // The correction reads the kernel, so the kernel can be killed only after it.
  H::correct(kernel, sm);
  fdi_matrix<E>::kill(kernel);
  return sm;
}

// The six second derivatives of a smoothed matrix. first: the storage that takes Ix, Iy and Iz in
// turn; the smoothed matrix ends holding Izz.
template <typename E>
struct Hessian_Set {
  fdi_matrix_t<E> *xx, *yy, *zz, *xy, *xz, *yz;
};

template <typename E>
Hessian_Set<E> hessian_of(fdi_matrix_t<E> *sm, fdi_matrix_t<E> *first)
{
  using H = hessian_ops<E>;
  Hessian_Set<E> h{};
  fdi_matrix_t<E> *d1 = H::diff(sm, 0, first);
  h.xx = H::diff(d1, 0, nullptr);
  h.xy = H::diff(d1, 1, nullptr);
  h.xz = H::diff(d1, 2, nullptr);
  // Ix has served xx, xy and xz by now, so its storage can take Iy. The mixed derivatives yx, zx
  // and zy are not computed because the Hessian is symmetric.
  H::diff(sm, 1, d1);
  h.yy = H::diff(d1, 1, nullptr);
  h.yz = H::diff(d1, 2, nullptr);
  H::diff(sm, 2, d1);
  // sm may be overwritten only here, since Iz, the last derivative taken from it, is already in
  // d1. From now on h.zz and sm are the same matrix.
  h.zz = H::diff(d1, 2, sm);
  return h;
}

// With with_zz set this also frees the smoothed matrix, because zz shares its storage; a caller
// must not kill that matrix again. Without it, the smoothed matrix stays the caller's to kill.
template <typename E>
void kill_second(Hessian_Set<E> &h, bool with_zz)
{
  fdi_matrix<E>::kill(h.xx);
  fdi_matrix<E>::kill(h.yy);
  fdi_matrix<E>::kill(h.xy);
  fdi_matrix<E>::kill(h.xz);
  fdi_matrix<E>::kill(h.yz);
  if (with_zz) {
    fdi_matrix<E>::kill(h.zz);
  }
}

// A caller's result for a stack must have its sizes (else ERROR_DATA_COMPTB).
template <typename E>
void require_stack_sizes(const fdi_matrix_t<E> *m, const Stack *stack)
{
  if (m != nullptr && !matrix_has_sizes(m, stack->width, stack->height, stack->depth)) {
    vq_error(ERROR_DATA_COMPTB);
  }
}

template <typename E>
fdi_matrix_t<E> *el_stack(const Stack *stack, const double *scale, fdi_matrix_t<E> *result)
{
  require_stack_sizes<E>(result, stack);
  fdi_matrix_t<E> *sm = smoothed_stack<E>(stack, scale);
  if (result == nullptr) {
    result = fdi_matrix<E>::make(sm->dim, sm->ndim);
  }
  // result serves as the first-derivative scratch here and receives the score afterwards, which
  // saves one matrix of the stack's size.
  Hessian_Set<E> h = hessian_of<E>(sm, result);
  hessian_ops<E>::score(h.xx, h.yy, h.zz, h.xy, h.xz, h.yz, result);
  kill_second<E>(h, true);
  return result;
}

// Scores four overlapping blocks that cover the full depth and a little over half the width and
// height, so the derivative matrices are only block-sized. Later blocks overwrite earlier ones
// where they overlap.
template <typename E>
fdi_matrix_t<E> *el_stack_l(const Stack *stack, const double *scale, fdi_matrix_t<E> *out)
{
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  if (out == nullptr) {
    out = result_matrix<E>(nullptr, w, h, d, 3);
    memset(out->array, 0, static_cast<size_t>(w * h * d) * sizeof(E));
  } else {
    result_matrix<E>(out, w, h, d, 3);
  }
  fdi_matrix_t<E> *kernel = hessian_ops<E>::gaussian(scale);
  // The kernel is built only to learn its half widths: a size of 13 gives 6.
  const int64_t hx = matrix_dim(kernel, 0) / 2, hy = matrix_dim(kernel, 1) / 2;
  fdi_matrix<E>::kill(kernel);
  // With w = 100 and hx = 6, bw is 57 and the right block starts at 43. Its copy skips 6 columns
  // and starts at 49, so the left block supplies columns 0 to 48, at least 8 columns from its cut
  // edge at 56. A narrow stack gives a block wider than itself: w = 10 gives bw = 12 and a corner
  // at -2.
  const int64_t bw = w / 2 + hx + 1, bh = h / 2 + hy + 1;
  Stack *block = Make_Stack(stack->kind, static_cast<int>(bw), static_cast<int>(bh), static_cast<int>(d));
  fdi_matrix_t<E> *score = nullptr;
  const int64_t corner[4][2] = {{0, 0}, {w - bw, 0}, {0, h - bh}, {w - bw, h - bh}};
  for (const auto &c : corner) {
    Crop_Stack(stack, static_cast<int>(c[0]), static_cast<int>(c[1]), 0, static_cast<int>(bw), static_cast<int>(bh),
               static_cast<int>(d), block);
    // The first pass allocates score and the other three reuse it, which works because the blocks
    // all have the same size.
    score = el_stack<E>(block, scale, score);
    const int64_t sx = c[0] == 0 ? 0 : hx, sy = c[1] == 0 ? 0 : hy;
    copy_block_clipped<E>(out, c[0] + sx, c[1] + sy, score, sx, sy);
  }
  fdi_matrix<E>::kill(score);
  Kill_Stack(block);
  return out;
}

template <typename E>
Stack *line_paint(const Stack *stack, const double *sigma, int option)
{
  const double unit[3] = {1.0, 1.0, 1.0};
  fdi_matrix_t<E> *sm = smoothed_stack<E>(stack, sigma == nullptr ? unit : sigma);
  fdi_matrix_t<E> *first = fdi_matrix<E>::make(sm->dim, sm->ndim);
  Hessian_Set<E> h = hessian_of<E>(sm, first);
  fdi_matrix<E>::kill(first);
  const int64_t w = matrix_dim(sm, 0), ht = matrix_dim(sm, 1), d = matrix_dim(sm, 2);
  const int64_t n = w * ht * d;
  // Three floats per voxel, stored side by side, take the room of 3 * d FLOAT32 planes.
  Stack *work = Make_Stack(FLOAT32, static_cast<int>(w), static_cast<int>(ht), static_cast<int>(3 * d));
  float *ch = reinterpret_cast<float *>(work->array);
  E *xx = h.xx->array, *yy = h.yy->array, *zz = h.zz->array, *xy = h.xy->array, *xz = h.xz->array, *yz = h.yz->array;
  for (int64_t i = 0; i < n; ++i) {
    float *c = ch + 3 * i;
    c[0] = c[1] = c[2] = 0.0f;
    // The trace equals the sum of the eigenvalues; only voxels where it is negative are painted.
    // Written as a negation, the test also leaves NaN voxels black.
    if (!(xx[i] + yy[i] + zz[i] < 0)) {
      continue;
    }
    if (option == 2) {
      const E alpha = static_cast<E>(-0.5);
      const E one_minus = static_cast<E>(1) - alpha;
      xy[i] *= one_minus;
      yz[i] *= one_minus;
      xz[i] *= one_minus;
      // The old diagonal is copied first because each new entry needs the other two old ones. A
      // diagonal of -4, -4, 0 becomes -3, -3, 2.
      const E a = xx[i], b = yy[i], cc = zz[i];
      xx[i] = a + alpha * (b + cc) / static_cast<E>(2);
      yy[i] = b + alpha * (a + cc) / static_cast<E>(2);
      zz[i] = cc + alpha * (a + b) / static_cast<E>(2);
    }
    const double a = xx[i], b = yy[i], cc = zz[i], dxy = xy[i], dxz = xz[i], dyz = yz[i];
    // Coefficients of the characteristic polynomial x^3 + cb x^2 + c1 x + c0: minus the trace, the
    // sum of the principal 2x2 minors, and minus the determinant. A diagonal Hessian of -4, -4, 0
    // gives 8, 16, 0, whose roots are 0, -4, -4.
    const double cb = -(a + b + cc);
    const double c1 = a * b + b * cc + cc * a - dyz * dyz - dxy * dxy - dxz * dxz;
    const double c0 = a * dyz * dyz + b * dxz * dxz + cc * dxy * dxy - a * b * cc - 2.0 * dxy * dyz * dxz;
    double s[3] = {0.0, 0.0, 0.0};
    if (Solve_Cubic(1.0, cb, c1, c0, s) > 0) {
      double t;
      // Three swaps sort the roots in descending order: the first two bring the largest to s[0],
      // the third orders the rest.
      if (s[1] > s[0]) {
        t = s[0], s[0] = s[1], s[1] = t;
      }
      if (s[2] > s[0]) {
        t = s[0], s[0] = s[2], s[2] = t;
      }
      if (s[2] > s[1]) {
        t = s[1], s[1] = s[2], s[2] = t;
      }
      c[0] = option == 2 ? 0.0f : static_cast<float>(std::fabs(s[0]));
      // The sign flip makes strongly negative curvature bright. The middle root can still be
      // positive, so this channel may be negative before scaling: roots 3, 1, -10 give 3, -1, 10.
      c[1] = static_cast<float>(-s[1]);
      c[2] = static_cast<float>(-s[2]);
    }
  }
  // Scaling runs once over the three channels together as 3 * d GREY planes. The same bytes are
  // then relabelled as d COLOR planes, which works because the channels are already interleaved.
  Stack *out = Scale_Float_Stack(ch, static_cast<int>(w), static_cast<int>(ht), static_cast<int>(3 * d), GREY);
  out->depth = static_cast<int>(d);
  out->kind = COLOR;
  Kill_Stack(work);
  kill_second<E>(h, true);
  return out;
}

// Fills 13 consecutive elements per point: 0 the smoothed value, 1 to 3 Ix, Iy, Iz, 4 to 9 xx, yy,
// zz, xy, xz, yz, and 10 to 12 the eigenvalues.
template <typename E>
fdi_matrix_t<E> *pixel_feature(const Stack *stack, const double *scale, const Object_3d *pts, fdi_matrix_t<E> *result)
{
  constexpr int64_t nf = 13;
  const int64_t np = pts->size;
  if (result == nullptr) {
    const dim_type dim[2] = {static_cast<dim_type>(nf), static_cast<dim_type>(np)};
    result = fdi_matrix<E>::make(dim, 2);
  } else if (matrix_dim(result, 0) != nf || matrix_count(result) != nf * np) {
    vq_error(ERROR_DATA_COMPTB);
  }
  size_t *index = static_cast<size_t *>(Guarded_Malloc(static_cast<size_t>(np > 0 ? np : 1) * sizeof(size_t),
                                                       "Stack_Pixel_Feature"));
  Object_3d_Indices(pts, stack->width, stack->height, stack->depth, index);
  fdi_matrix_t<E> *sm = smoothed_stack<E>(stack, scale);
  E *f = result->array;
  // Copies feature k of the points out of m at once, so m can be overwritten right after. A point
  // with an invalid index gets 0.
  auto take = [&](const fdi_matrix_t<E> *m, int64_t k) {
    for (int64_t p = 0; p < np; ++p) {
      f[nf * p + k] = index[p] == INVALID_ARRAY_INDEX ? static_cast<E>(0) : m->array[index[p]];
    }
  };
  using H = hessian_ops<E>;
  take(sm, 0);
  fdi_matrix_t<E> *a = H::diff(sm, 0, nullptr);
  take(a, 1);
  fdi_matrix_t<E> *b = H::diff(a, 0, nullptr);
  take(b, 4);
  take(H::diff(a, 1, b), 7);
  take(H::diff(a, 2, b), 8);
  // a changes from Ix to Iy here, after xx, xy and xz have been taken from it; b is overwritten by
  // each second derivative in turn.
  take(H::diff(sm, 1, a), 2);
  take(H::diff(a, 1, b), 5);
  take(H::diff(a, 2, b), 9);
  take(H::diff(sm, 2, a), 3);
  take(H::diff(a, 2, b), 6);
  for (int64_t p = 0; p < np; ++p) {
    E *r = f + nf * p;
    double ev[3];
    Matrix_Eigen_Value_Cs(r[4], r[5], r[6], r[7], r[8], r[9], ev);
    r[10] = static_cast<E>(ev[0]);
    r[11] = static_cast<E>(ev[1]);
    r[12] = static_cast<E>(ev[2]);
  }
  fdi_matrix<E>::kill(a);
  fdi_matrix<E>::kill(b);
  fdi_matrix<E>::kill(sm);
  free(index);
  return result;
}

}  // namespace vq
