// The fast filter of a separable kernel: a kernel that is the outer product of three axis
// kernels, within a few units of rounding, is applied in three one-dimensional passes (x, then y,
// then z) instead of one n-term sum per voxel. Each pass zero-pads the border as the direct filter
// does and adds its terms in order from +0, in the element type.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "vq_guarded.h"
#include "vqp_correlate_row.hpp"
#include "vqp_filter_direct.hpp"

namespace vq {

// The largest relative difference, in units of the element type's epsilon, between a kernel
// element and the product of its three factors for the kernel to count as separable. The Gaussian
// builders' kernels differ by up to about 9 (double) and 4 (float) units.
inline constexpr double separable_units = 32.0;

/*
  The factors of a kernel k (sizes kx, ky, kz) that is separable, in one block of kx + ky + kz
  elements (x factors, then y, then z) that the caller frees; null for any other kernel.

  With p the first element of largest magnitude, the factors are the kernel's lines through p:
  along the first axis of size above 1 (the raw axis; x for a 1 x 1 x 1 kernel) the elements as
  they are, along the other two the elements divided by k[p] and rounded to the element type. The
  kernel is separable when k[p] is not 0, every element is finite and every element q satisfies,
  with P the product of its three factors taken exactly: P = 0 when k[q] = 0, else
  |P - k[q]| <= separable_units * epsilon * |k[q]|. An axis of size 1 other than the raw one has
  the factor 1, and its pass is skipped.
*/
template <typename E>
E *separable_factors(const E *k, const Kernel_Shape &ks)
{
  if (!ks.finite) {
    return nullptr;
  }
  const int64_t kx = ks.k[0], ky = ks.k[1], kz = ks.k[2];
  const int64_t n = kx * ky * kz;
  int64_t p = 0;
  for (int64_t i = 1; i < n; ++i) {
    if (std::fabs(k[i]) > std::fabs(k[p])) {
      p = i;
    }
  }
  if (k[p] == 0) {
    return nullptr;
  }
  const int64_t size[3] = {kx, ky, kz};
  const int64_t step[3] = {1, kx, kx * ky};
  const int64_t at[3] = {p % kx, p / kx % ky, p / (kx * ky)};
  const int raw = kx > 1 ? 0 : ky > 1 ? 1 : kz > 1 ? 2 : 0;
  E *f = static_cast<E *>(Guarded_Malloc(static_cast<size_t>(kx + ky + kz) * sizeof(E), "Filter_Stack_Fast"));
  E *axis[3] = {f, f + kx, f + kx + ky};
  for (int a = 0; a < 3; ++a) {
    for (int64_t i = 0; i < size[a]; ++i) {
      const E v = k[p + (i - at[a]) * step[a]];
      axis[a][i] = a == raw ? v : static_cast<E>(static_cast<double>(v) / static_cast<double>(k[p]));
    }
  }
  // Products in long double: exact for float factors, within a unit of 2^-63 for double ones.
  const long double tolerance = static_cast<long double>(separable_units * std::numeric_limits<E>::epsilon());
  int64_t q = 0;
  for (int64_t z = 0; z < kz; ++z) {
    for (int64_t y = 0; y < ky; ++y) {
      const long double yz = static_cast<long double>(axis[1][y]) * static_cast<long double>(axis[2][z]);
      for (int64_t x = 0; x < kx; ++x, ++q) {
        const long double product = static_cast<long double>(axis[0][x]) * yz;
        const long double e = static_cast<long double>(k[q]);
        const bool close = e == 0 ? product == 0 : std::fabs(product - e) <= tolerance * std::fabs(e);
        if (!close) {
          free(f);
          return nullptr;
        }
      }
    }
  }
  return f;
}

/*
  The three passes over a w x h x d volume of the given kind into out, with the factors of
  separable_factors. Per plane: the converted rows, padded with zeros as in the direct filter,
  filtered along x into a plane of scratch, then along y into the plane of out. Then along z, in
  place in out, row by row: each row's values in the planes that a row of out still needs are kept
  in a ring of kz rows before the row is overwritten. Rows and planes outside the volume are
  skipped (their terms would add +-0).
*/
template <typename E>
void filter_separable(const uint8_t *voxels, int kind, Plane_Loader<E> load, int64_t w, int64_t h, int64_t d,
                      const E *factors, const Kernel_Shape &ks, E *out)
{
  const int64_t kx = ks.k[0], ky = ks.k[1], kz = ks.k[2];
  const E *fx = factors, *fy = factors + kx, *fz = factors + kx + ky;
  const bool pass_x = kx > 1 || (ky == 1 && kz == 1);
  const bool pass_y = ky > 1;
  const bool pass_z = kz > 1;
  const int64_t plane = w * h;
  const int64_t stride = w + kx - 1;
  const char *label = "Filter_Stack_Fast";
  E *padded = pass_x ? static_cast<E *>(Guarded_Calloc(static_cast<size_t>(stride * h), sizeof(E), label)) : nullptr;
  E *scratch = pass_y ? static_cast<E *>(Guarded_Malloc(static_cast<size_t>(plane) * sizeof(E), label)) : nullptr;
  const int64_t nrows = ky > kz ? ky : kz;
  const E **rows = static_cast<const E **>(Guarded_Malloc(static_cast<size_t>(nrows) * sizeof(E *), label));
  E *taps = static_cast<E *>(Guarded_Malloc(static_cast<size_t>(nrows) * sizeof(E), label));
  const size_t voxel_bytes = static_cast<size_t>(kind);

  for (int64_t z = 0; z < d; ++z) {
    const uint8_t *src = voxels + static_cast<size_t>(z * plane) * voxel_bytes;
    E *dst = out + z * plane;
    E *xdst = pass_y ? scratch : dst;
    if (pass_x) {
      load(src, w, h, padded + ks.r[0], stride);
      for (int64_t y = 0; y < h; ++y) {
        E *acc = xdst + y * w;
        for (int64_t x = 0; x < w; ++x) {
          acc[x] = 0;
        }
        accumulate_taps<E>(acc, padded + y * stride, fx, kx, w);
      }
    } else {
      load(src, w, h, xdst, w);
    }
    if (pass_y) {
      for (int64_t y = 0; y < h; ++y) {
        int64_t n = 0;
        for (int64_t j = 0; j < ky; ++j) {
          const int64_t yi = y - ks.r[1] + j;
          if (yi >= 0 && yi < h) {
            rows[n] = scratch + yi * w;
            taps[n] = fy[j];
            ++n;
          }
        }
        E *acc = dst + y * w;
        for (int64_t x = 0; x < w; ++x) {
          acc[x] = 0;
        }
        accumulate_rows<E>(acc, rows, taps, n, w);
      }
    }
  }

  if (pass_z) {
    E *ring = static_cast<E *>(Guarded_Malloc(static_cast<size_t>(kz * w) * sizeof(E), label));
    for (int64_t y = 0; y < h; ++y) {
      int64_t kept = 0;  // planes 0 .. kept - 1 of this row have been copied into the ring
      for (int64_t z = 0; z < d; ++z) {
        const int64_t end = z - ks.r[2] + kz < d ? z - ks.r[2] + kz : d;
        for (; kept < end; ++kept) {
          const E *from = out + kept * plane + y * w;
          E *to = ring + (kept % kz) * w;
          for (int64_t x = 0; x < w; ++x) {
            to[x] = from[x];
          }
        }
        int64_t n = 0;
        for (int64_t l = 0; l < kz; ++l) {
          const int64_t zi = z - ks.r[2] + l;
          if (zi >= 0 && zi < d) {
            rows[n] = ring + (zi % kz) * w;
            taps[n] = fz[l];
            ++n;
          }
        }
        E *acc = out + z * plane + y * w;
        for (int64_t x = 0; x < w; ++x) {
          acc[x] = 0;
        }
        accumulate_rows<E>(acc, rows, taps, n, w);
      }
    }
    free(ring);
  }
  free(taps);
  free(rows);
  free(scratch);
  free(padded);
}

// Filter_Stack_Fast_F / _D: the passes for a separable kernel, the direct filter for any other.
template <typename E>
fdi_matrix_t<E> *filter_stack_fast(const Stack *stack, const fdi_matrix_t<E> *filter, fdi_matrix_t<E> *out)
{
  const Kernel_Shape ks = kernel_shape(filter, 3);
  const Plane_Loader<E> load = plane_loader<E>(stack->kind);
  E *factors = separable_factors<E>(filter->array, ks);
  if (factors == nullptr) {
    return filter_stack<E>(stack, filter, out, false);
  }
  out = result_matrix<E>(out, stack->width, stack->height, stack->depth, 3);
  filter_separable<E>(stack->array, stack->kind, load, stack->width, stack->height, stack->depth, factors, ks,
                      out->array);
  free(factors);
  return out;
}

}  // namespace vq
