// Direct filtering of stacks and images with a kernel, and the operations built on it (slice-wise,
// block-wise and border-corrected filtering, box smoothing, the padded array), written once over
// the element type of the float and double image-filter members.
//
// The direct filter computes, for every voxel p, out(p) = sum over m = 0 .. n-1 of
// kernel[m] * in(p - R + q(m)), q(m) the kernel subscripts of element m, in(.) the voxel converted
// to the element type and 0 outside the stack; the sum starts at +0 and adds in m order in the
// element type. A term outside the stack is kernel[m] * +0 = +-0 for a finite kernel value, and a
// sum that starts at +0 never becomes -0, so adding such a term never changes it: with a finite
// kernel those terms are skipped; a kernel holding a NaN or an infinity takes them all.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "vq_alloc.h"
#include "vq_error.h"
#include "vq_stack_lib.h"
#include "vqp_box_planes.hpp"
#include "vqp_correlate_row.hpp"
#include "vqp_fdi_matrix.hpp"
#include "vqp_image_fdi.hpp"
#include "vqp_voxel_kind.hpp"

namespace vq {

// Kernel sizes k and half sizes r = (k - 1) / 2 on the first three axes.
struct Kernel_Shape {
  int64_t k[3];
  int64_t r[3];
  bool finite;
};

// The shape of a kernel applied over `axes` axes (3 for stacks, 2 for images): a size beyond those
// axes other than 1 is the fatal ERROR_DATA_VALUE (its elements have no voxel to meet).
template <typename M>
Kernel_Shape kernel_shape(const M *filter, int axes)
{
  Kernel_Shape s{};
  for (int a = 0; a < 3; ++a) {
    s.k[a] = matrix_dim(filter, a);
    if (s.k[a] < 1 || (a >= axes && s.k[a] != 1)) {
      vq_error(ERROR_DATA_VALUE);
    }
    s.r[a] = (s.k[a] - 1) / 2;
  }
  for (int a = 3; a < filter->ndim; ++a) {
    if (filter->dim[a] != 1) {
      vq_error(ERROR_DATA_VALUE);
    }
  }
  s.finite = true;
  const int64_t n = s.k[0] * s.k[1] * s.k[2];
  for (int64_t i = 0; i < n; ++i) {
    s.finite = s.finite && std::isfinite(filter->array[i]);
  }
  return s;
}

// A new matrix of the given sizes (ndim 2 or 3), or the caller's, which must have them (else the
// fatal ERROR_DATA_COMPTB).
template <typename E>
fdi_matrix_t<E> *result_matrix(fdi_matrix_t<E> *out, int64_t w, int64_t h, int64_t d, ndim_type ndim)
{
  if (out == nullptr) {
    const dim_type dim[3] = {static_cast<dim_type>(w), static_cast<dim_type>(h), static_cast<dim_type>(d)};
    return fdi_matrix<E>::make(dim, ndim);
  }
  if (!matrix_has_sizes(out, w, h, d)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  return out;
}

template <typename E>
using Plane_Loader = void (*)(const uint8_t *plane, int64_t w, int64_t h, E *dst, int64_t stride);

template <typename E, typename T>
void load_plane(const uint8_t *plane, int64_t w, int64_t h, E *dst, int64_t stride)
{
  const T *s = reinterpret_cast<const T *>(plane);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      dst[y * stride + x] = static_cast<E>(s[y * w + x]);
    }
  }
}

// The converter of the input's kind; any other kind is the fatal ERROR_DATA_VALUE.
template <typename E>
Plane_Loader<E> plane_loader(int kind)
{
  return with_voxel_kind<kind_grey, kind_grey16, kind_float32, kind_float64>(
      kind, []<typename T>() -> Plane_Loader<E> { return &load_plane<E, T>; },
      []() -> Plane_Loader<E> { vq_error(ERROR_DATA_VALUE); });
}

// One output row: acc[x] = sum over the kernel rows r, in order, of the taps of krows[r] over
// rows[r] (see accumulate_taps), starting from 0.
template <typename E>
void correlate_row(E *acc, int64_t w, const E *const *rows, const E *const *krows, int64_t nrows, int64_t kx)
{
  for (int64_t x = 0; x < w; ++x) {
    acc[x] = 0;
  }
  for (int64_t r = 0; r < nrows; ++r) {
    accumulate_taps<E>(acc, rows[r], krows[r], kx, w);
  }
}

/*
  The direct filter of a w x h x d volume of the given kind into out (w*h*d elements). Input
  planes are converted once into a ring of min(kz, d) planes whose rows carry r_x zeros before and
  k_x - 1 - r_x after, so every x term of a row is a plain read; rows and planes outside the input
  are skipped for a finite kernel and read as a row of zeros otherwise.
*/
template <typename E>
void filter_volume(const uint8_t *voxels, int kind, Plane_Loader<E> load, int64_t w, int64_t h, int64_t d,
                   const E *kernel, const Kernel_Shape &ks, E *out, bool progress)
{
  const int64_t kx = ks.k[0], ky = ks.k[1], kz = ks.k[2];
  const int64_t stride = w + kx - 1;
  const int64_t slots = kz < d ? kz : d;
  const int64_t plane_elements = stride * h;
  const size_t voxel_bytes = static_cast<size_t>(kind);
  E *ring = static_cast<E *>(Guarded_Calloc(static_cast<size_t>(slots * plane_elements + stride), sizeof(E), "Filter_Stack"));
  const E *zero_row = ring + slots * plane_elements;
  int64_t *slot_plane = static_cast<int64_t *>(Guarded_Calloc(static_cast<size_t>(slots), sizeof(int64_t), "Filter_Stack"));
  for (int64_t s = 0; s < slots; ++s) {
    slot_plane[s] = -1;
  }
  const E **rows = static_cast<const E **>(Guarded_Calloc(static_cast<size_t>(2 * ky * kz), sizeof(E *), "Filter_Stack"));
  const E **krows = rows + ky * kz;
  const int64_t plane_voxels = w * h;
  for (int64_t z = 0; z < d; ++z) {
    if (progress) {
      printf("%3d", static_cast<int>(z));
      fflush(stdout);
    }
    for (int64_t c = 0; c < kz; ++c) {
      const int64_t zi = z - ks.r[2] + c;
      if (zi >= 0 && zi < d && slot_plane[zi % slots] != zi) {
        E *dst = ring + (zi % slots) * plane_elements + ks.r[0];
        load(voxels + static_cast<size_t>(zi * plane_voxels) * voxel_bytes, w, h, dst, stride);
        slot_plane[zi % slots] = zi;
      }
    }
    for (int64_t y = 0; y < h; ++y) {
      int64_t n = 0;
      for (int64_t c = 0; c < kz; ++c) {
        const int64_t zi = z - ks.r[2] + c;
        for (int64_t b = 0; b < ky; ++b) {
          const int64_t yi = y - ks.r[1] + b;
          const bool inside = zi >= 0 && zi < d && yi >= 0 && yi < h;
          if (inside || !ks.finite) {
            rows[n] = inside ? ring + (zi % slots) * plane_elements + yi * stride : zero_row;
            krows[n] = kernel + (c * ky + b) * kx;
            ++n;
          }
        }
      }
      correlate_row<E>(out + (z * h + y) * w, w, rows, krows, n, kx);
    }
    if (progress) {
      printf("\b\b\b");
    }
  }
  free(rows);
  free(slot_plane);
  free(ring);
}

// Filter_Stack_F / _D, and Filter_Stack_Fast_F / _D without the progress counter.
template <typename E>
fdi_matrix_t<E> *filter_stack(const Stack *stack, const fdi_matrix_t<E> *filter, fdi_matrix_t<E> *out, bool progress)
{
  const Kernel_Shape ks = kernel_shape(filter, 3);
  const Plane_Loader<E> load = plane_loader<E>(stack->kind);
  out = result_matrix<E>(out, stack->width, stack->height, stack->depth, 3);
  filter_volume<E>(stack->array, stack->kind, load, stack->width, stack->height, stack->depth, filter->array, ks,
                   out->array, progress);
  return out;
}

template <typename E>
fdi_matrix_t<E> *filter_image(const Image *image, const fdi_matrix_t<E> *filter, fdi_matrix_t<E> *out)
{
  const Kernel_Shape ks = kernel_shape(filter, 2);
  const Plane_Loader<E> load = plane_loader<E>(image->kind);
  out = result_matrix<E>(out, image->width, image->height, 1, 2);
  filter_volume<E>(image->array, image->kind, load, image->width, image->height, 1, filter->array, ks, out->array,
                   false);
  return out;
}

// The voxels in rows of width/2*2 + 2 elements; padding, and the whole array for a kind other than
// GREY, GREY16 and FLOAT32, are 0.
template <typename E>
E *array_pad(const Stack *stack, const char *routine)
{
  const int64_t w = stack->width, rows = static_cast<int64_t>(stack->height) * stack->depth;
  const int64_t stride = w / 2 * 2 + 2;
  E *a = static_cast<E *>(Guarded_Calloc(static_cast<size_t>(stride * rows), sizeof(E), routine));
  with_voxel_kind<kind_grey, kind_grey16, kind_float32>(
      stack->kind, [&]<typename T>() { load_plane<E, T>(stack->array, w, rows, a, stride); }, []() {});
  return a;
}

// Box means of box means: full-size results, the input voxel (x, y, z) at (x + wx - 1, ...). The
// stack's planes are converted one at a time and the first means go to the second plane by plane,
// so that only the result is full-size; the arithmetic is that of Get_*_Matrix3 and two
// *Matrix_Blockmean calls, which a kind outside the five or sizes they reject still take.
template <typename E>
fdi_matrix_t<E> *smooth_stack_fast(const Stack *stack, int wx, int wy, int wz)
{
  using Ops = fdi_matrix<E>;
  const int64_t n[3] = {stack->width, stack->height, stack->depth};
  const int64_t box[3] = {wx, wy, wz};
  bool direct = true;
  for (int k = 0; k < 3; ++k) {
    direct = direct && n[k] >= 1 && box[k] >= 1 && n[k] + 2 * (box[k] - 1) <= INT32_MAX;
  }
  const auto composed = [&]() {
    const dim_type bdim[3] = {wx, wy, wz};
    fdi_matrix_t<E> *m = Ops::from_stack(stack);
    fdi_matrix_t<E> *once = Ops::blockmean(m, bdim, 0);
    Ops::kill(m);
    fdi_matrix_t<E> *twice = Ops::blockmean(once, bdim, 0);
    Ops::kill(once);
    return twice;
  };
  if (!direct) {
    return composed();
  }
  return with_voxel_kind<kind_grey, kind_grey16, kind_color, kind_float32, kind_float64>(
      stack->kind,
      [&]<typename T>() {
        const char *label = "Smooth_Stack_Fast";
        blockmean_planes<E> first(n, box, label);
        const int64_t mid[3] = {first.full(0), first.full(1), first.full(2)};
        blockmean_planes<E> second(mid, box, label);
        const dim_type dim[3] = {static_cast<dim_type>(second.full(0)), static_cast<dim_type>(second.full(1)),
                                 static_cast<dim_type>(second.full(2))};
        fdi_matrix_t<E> *out = Ops::make(dim, 3);
        const int64_t plane = n[0] * n[1];
        const int64_t mid_plane = mid[0] * mid[1];
        const int64_t out_plane = second.full(0) * second.full(1);
        E *in = static_cast<E *>(Guarded_Malloc(static_cast<size_t>(plane + mid_plane) * sizeof(E), label));
        E *once = in + plane;
        const T *voxels = reinterpret_cast<const T *>(stack->array);
        for (int64_t z = 0; z < second.full(2); ++z) {
          if (z < mid[2]) {
            if (z < n[2]) {
              voxels_to_elements(voxels + z * plane, static_cast<size_t>(plane), in);
            }
            first.next(in, once);
          }
          second.next(once, out->array + z * out_plane);
        }
        free(in);
        return out;
      },
      composed);
}

template <typename E>
fdi_matrix_t<E> *filter_stack_slice(const Stack *stack, const fdi_matrix_t<E> *filter, fdi_matrix_t<E> *out)
{
  const int64_t w = stack->width, h = stack->height;
  out = result_matrix<E>(out, w, h, stack->depth, 3);
  const size_t plane_bytes = static_cast<size_t>(w * h) * static_cast<size_t>(stack->kind);
  for (int64_t z = 0; z < stack->depth; ++z) {
    Stack plane = {stack->kind, stack->width, stack->height, 1, nullptr, stack->array + static_cast<size_t>(z) * plane_bytes};
    fdi_matrix_t<E> *r = filter_stack<E>(&plane, filter, nullptr, false);
    memcpy(out->array + z * w * h, r->array, static_cast<size_t>(w * h) * sizeof(E));
    fdi_matrix<E>::kill(r);
  }
  return out;
}

// Copies the block result from (sx, sy) on into out at (dx, dy) (dx, dy may be negative), every
// plane, keeping only what lands inside out.
template <typename E>
void copy_block_clipped(fdi_matrix_t<E> *out, int64_t dx, int64_t dy, const fdi_matrix_t<E> *block, int64_t sx, int64_t sy)
{
  const int64_t w = matrix_dim(out, 0), h = matrix_dim(out, 1), d = matrix_dim(out, 2);
  const int64_t bw = block->dim[0], bh = block->dim[1];
  if (dx < 0) {
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    dy = 0;
  }
  const int64_t nx = std::min(bw - sx, w - dx), ny = std::min(bh - sy, h - dy);
  if (nx <= 0 || ny <= 0) {
    return;
  }
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < ny; ++y) {
      memcpy(out->array + (z * h + dy + y) * w + dx, block->array + (z * bh + sy + y) * bw + sx,
             static_cast<size_t>(nx) * sizeof(E));
    }
  }
}

/*
  Filtering in four overlapping blocks of width/2 + h_x + 1 by height/2 + h_y + 1 voxels at the
  corners; each block gives out its part beyond the overlap, where none of its values read the
  block's cut edge. A block larger than the stack is cropped with zeros and its copy clipped to out.
*/
template <typename E>
fdi_matrix_t<E> *filter_stack_block(const Stack *stack, const fdi_matrix_t<E> *filter, fdi_matrix_t<E> *out)
{
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  if (out == nullptr) {
    out = result_matrix<E>(nullptr, w, h, d, 3);
    memset(out->array, 0, static_cast<size_t>(w * h * d) * sizeof(E));
  } else {
    result_matrix<E>(out, w, h, d, 3);
  }
  const int64_t hx = matrix_dim(filter, 0) / 2, hy = matrix_dim(filter, 1) / 2;
  const int64_t bw = w / 2 + hx + 1, bh = h / 2 + hy + 1;
  Stack *block = Make_Stack(stack->kind, static_cast<int>(bw), static_cast<int>(bh), static_cast<int>(d));
  fdi_matrix_t<E> *result = nullptr;
  const int64_t corner[4][2] = {{0, 0}, {w - bw, 0}, {0, h - bh}, {w - bw, h - bh}};
  for (const auto &c : corner) {
    Crop_Stack(stack, static_cast<int>(c[0]), static_cast<int>(c[1]), 0, static_cast<int>(bw), static_cast<int>(bh),
               static_cast<int>(d), block);
    result = filter_stack<E>(block, filter, result, false);
    const int64_t sx = c[0] == 0 ? 0 : hx, sy = c[1] == 0 ? 0 : hy;
    copy_block_clipped<E>(out, c[0] + sx, c[1] + sy, result, sx, sy);
  }
  fdi_matrix<E>::kill(result);
  Kill_Stack(block);
  return out;
}

// The correction index of position i on an axis of size n for a kernel of half size r.
inline int64_t border_index(int64_t i, int64_t n, int64_t r)
{
  if (i < r) {
    return i;
  }
  return i < n - r ? r : 2 * r + 1 - (n - i);
}

/*
  Divides every element of `stack` by the share of the kernel's weight (absolute values) that lay
  inside the stack there: the filter response T of a ones stack of the kernel's size, divided by its
  centre value, read at the border index of each axis. Elements interior on every axis map to the
  centre and are left as they are; a T value of 0 leaves its element as it is.
*/
template <typename E>
void correct_filter_stack(fdi_matrix_t<E> *filter, fdi_matrix_t<E> *stack)
{
  const int64_t count = matrix_count(filter);
  for (int64_t i = 0; i < count; ++i) {
    filter->array[i] = std::fabs(filter->array[i]);
  }
  const int64_t kx = matrix_dim(filter, 0), ky = matrix_dim(filter, 1), kz = matrix_dim(filter, 2);
  Stack *ones = Make_Stack(GREY, static_cast<int>(kx), static_cast<int>(ky), static_cast<int>(kz));
  One_Stack(ones);
  fdi_matrix_t<E> *t = filter_stack<E>(ones, filter, nullptr, false);
  const int64_t rx = (kx - 1) / 2, ry = (ky - 1) / 2, rz = (kz - 1) / 2;
  const E centre = t->array[(rz * ky + ry) * kx + rx];
  for (int64_t i = 0; i < kx * ky * kz; ++i) {
    t->array[i] /= centre;
  }
  const int64_t w = matrix_dim(stack, 0), h = matrix_dim(stack, 1), d = matrix_dim(stack, 2);
  E *p = stack->array;
  for (int64_t z = 0; z < d; ++z) {
    const int64_t mz = border_index(z, d, rz);
    for (int64_t y = 0; y < h; ++y) {
      const int64_t my = border_index(y, h, ry);
      const bool inner_row = mz == rz && my == ry;
      E *row = p + (z * h + y) * w;
      const E *trow = t->array + (mz * ky + my) * kx;
      for (int64_t x = 0; x < w; ++x) {
        const int64_t mx = border_index(x, w, rx);
        if (inner_row && mx == rx) {
          x = w - rx - 1;
          continue;
        }
        if (trow[mx] != 0) {
          row[x] /= trow[mx];
        }
      }
    }
  }
  fdi_matrix<E>::kill(t);
  Kill_Stack(ones);
}

}  // namespace vq
