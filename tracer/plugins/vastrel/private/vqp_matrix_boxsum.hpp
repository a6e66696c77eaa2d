// Box sums and box means of 1-, 2- and 3-D matrices in the full frame (n + b − 1 positions per
// dimension, the box ending at each position), built from the typed-array running sums: the row
// pass and the in-place column pass per plane, then the column pass across planes with a whole
// plane as one row. Sums wrap in the element type.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_box_planes.hpp"
#include "vqp_matrix.hpp"
#include "vqp_stream.hpp"
#include "vqp_tarray_boxsum.hpp"

namespace vq {

// "FMatrix_Blocksum" and its like, the labels and messages of the member's operations.
template <typename M>
struct op_name {
  char text[48];
  explicit op_name(const char *op) noexcept { snprintf(text, sizeof text, "%s_%s", matrix_traits<M>::name, op); }
};

template <typename M>
M *matrix_blocksum(const M *dm, const dim_type *bdim, M *dm2) noexcept
{
  using T = matrix_element<M>;
  const int ndim = dm->ndim;
  if (ndim > 3) {
    fprintf(stderr, "%s_Blocksum does not support dimension greater than 3 currently.", matrix_traits<M>::name);
    vq_error(ERROR_DATA_TYPE);
  }
  Check_Matrix(dm->dim, dm->ndim);
  Check_Matrix(bdim, dm->ndim);
  const box_frame f = frame_of(dm->dim, bdim, ndim);
  dim_type full[3] = {};
  for (int k = 0; k < ndim; ++k) {
    if (f.full[k] > INT32_MAX) {
      Matrix_Error("Invalid dimension", nullptr);
    }
    full[k] = static_cast<dim_type>(f.full[k]);
  }
  if (dm2 == nullptr) {
    dm2 = make_matrix<M>(full, dm->ndim);
  } else {
    if (dm2->ndim != dm->ndim) {
      matrix_error<M>("%s", "Matrix dimension error.");
    }
    for (int k = 0; k < ndim; ++k) {
      if (dm2->dim[k] != full[k]) {
        matrix_error<M>("%s", "Matrix size error.");
      }
    }
  }
  const int w = dm->dim[0];
  const int bw = bdim[0];
  if (ndim == 1) {
    array_linsum1(dm->array, dm2->array, w, 1, bw, 1);
    return dm2;
  }
  const int h = dm->dim[1];
  const int bh = bdim[1];
  const int64_t w2 = f.full[0];
  const int64_t plane2 = w2 * f.full[1];
  op_name<M> label("Blocksum");
  if (ndim == 2) {
    T *sum = static_cast<T *>(Guarded_Malloc(static_cast<size_t>(2 * w2) * sizeof(T), label.text));
    array_linsum1(dm->array, dm2->array, w, h, bw, bh);
    column_pass(dm2->array, w2, h, bh, sum, sum + w2);
    free(sum);
    return dm2;
  }
  /*
    Three dimensions. The 2-D sums of input plane z are data plane z of the pass across planes,
    whose output plane y is (sum + data plane y [y < n2]) − data plane y − b2 [y ≥ b2], the column
    pass with a whole plane as one row. The data planes live in a ring of `ring` planes, enough
    to hold every plane from its entering to its leaving, and each output plane is written once.
  */
  const int64_t n2 = f.n[2];
  const int64_t b2 = f.b[2];
  const int64_t plane = int64_t{w} * h;
  const bool stream = static_cast<size_t>(plane2 * f.full[2]) * sizeof(T) >= stream_min_bytes;
  // Without a pass across planes, a streamed output still takes each plane through one hot plane.
  const int64_t ring = b2 == 1 ? (stream ? 1 : 0) : smaller(b2 + 1, n2);
  T *scratch = static_cast<T *>(
      Guarded_Malloc(static_cast<size_t>(2 * w2 + (ring + 1) * plane2) * sizeof(T), label.text));
  T *row_sum = scratch;
  T *row_leaving = scratch + w2;
  T *sum = scratch + 2 * w2;
  T *planes = sum + plane2;
  std::fill(sum, sum + plane2, T{0});
  for (int64_t y = 0; y < f.full[2]; ++y) {
    T *out = dm2->array + y * plane2;
    if (ring == 0) {
      array_linsum1(dm->array + y * plane, out, w, h, bw, bh);
      column_pass(out, w2, h, bh, row_sum, row_leaving);
      continue;
    }
    const bool add = y < n2;
    const bool sub = y >= b2;
    T *entering = planes + (y % ring) * plane2;
    T *leaving = planes + ((sub ? y - b2 : y) % ring) * plane2;
    if (add) {
      array_linsum1(dm->array + y * plane, entering, w, h, bw, bh);
      column_pass(entering, w2, h, bh, row_sum, row_leaving);
    }
    if (b2 == 1) {
      stream_pairs(entering, entering, out, static_cast<size_t>(plane2), [](auto a, auto) { return a; });
    } else if (add && sub) {
      across_step<true, true>(out, entering, sum, leaving, plane2, stream);
    } else if (add) {
      across_step<true, false>(out, entering, sum, leaving, plane2, stream);
    } else if (sub) {
      across_step<false, true>(out, entering, sum, leaving, plane2, stream);
    } else {
      across_step<false, false>(out, entering, sum, leaving, plane2, stream);
    }
  }
  stream_fence();
  free(scratch);
  return dm2;
}

/*
  Partial sums slide along x. For an output row at full-frame (y, z) the box covers the rows
  ylo..yhi−1 of the planes zlo..zhi−1. The column sums cs[x] over those rows (planes outer, rows
  inner, in the element arithmetic) are gathered for the whole row at once, reading input rows in
  order; each is the sum that the element-by-element walk gathers for column x.
*/
template <typename M>
M *matrix_blocksum_part(const M *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept
{
  using T = matrix_element<M>;
  op_name<M> name("Blocksum_Part");
  if (dm->ndim != 3) {
    matrix_error<M>("%s does not support dimension other than 3 currently.", name.text);
  }
  dim_type size[3];
  for (int k = 0; k < 3; ++k) {
    size[k] = end[k] - start[k] + 1;
  }
  M *result = constant_matrix<M>(size, 3, T{0});
  const int64_t n0 = dm->dim[0];
  const int64_t n1 = dm->dim[1];
  const int64_t n2 = dm->dim[2];
  const int64_t b0 = bdim[0];
  const int64_t b1 = bdim[1];
  const int64_t b2 = bdim[2];
  const int64_t x0 = start[0];
  const int64_t width = size[0];
  // Column sums for full-frame columns x0 − b0 .. x0 + width − 1 that lie in the matrix.
  const int64_t cs_lo = larger(0, x0 - b0);
  const int64_t cs_hi = smaller(n0, x0 + width);
  const int64_t cs_count = larger(0, cs_hi - cs_lo);
  T *cs = static_cast<T *>(Guarded_Malloc(static_cast<size_t>(cs_count > 0 ? cs_count : 1) * sizeof(T), name.text));
  T *out = result->array;
  for (int64_t z = start[2]; z <= end[2]; ++z) {
    const int64_t zlo = larger(0, z - b2 + 1);
    const int64_t zhi = smaller(z + 1, n2);
    for (int64_t y = start[1]; y <= end[1]; ++y, out += width) {
      const int64_t ylo = larger(0, y - b1 + 1);
      const int64_t yhi = smaller(y + 1, n1);
      const int64_t xlo = larger(0, x0 - b0 + 1);
      const int64_t xhi = smaller(x0 + 1, n0);
      T first{0};
      for (int64_t pz = zlo; pz < zhi; ++pz) {
        for (int64_t py = ylo; py < yhi; ++py) {
          const T *row = dm->array + (pz * n1 + py) * n0;
          T s{0};
          for (int64_t px = xlo; px < xhi; ++px) {
            s = wrap_add(s, row[px]);
          }
          first = wrap_add(first, s);
        }
      }
      out[0] = first;
      if (width == 1) {
        continue;
      }
      std::fill(cs, cs + cs_count, T{0});
      for (int64_t pz = zlo; pz < zhi; ++pz) {
        for (int64_t py = ylo; py < yhi; ++py) {
          const T *row = dm->array + (pz * n1 + py) * n0 + cs_lo;
          for (int64_t i = 0; i < cs_count; ++i) {
            cs[i] = wrap_add(cs[i], row[i]);
          }
        }
      }
      T v = first;
      for (int64_t t = 1; t < width; ++t) {
        const int64_t x = x0 + t;
        const int64_t gone = x - b0;
        const T entering = x >= 0 && x < n0 ? cs[x - cs_lo] : T{0};
        const T leaving = gone >= 0 && gone < n0 ? cs[gone - cs_lo] : T{0};
        v = wrap_sub(wrap_add(v, entering), leaving);
        out[t] = v;
      }
    }
  }
  free(cs);
  return result;
}

template <typename M>
M *matrix_blocksum_part2(const M *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept
{
  const int ndim = dm->ndim;
  int offset[3] = {};
  dim_type padded[3] = {};
  int inner[3] = {};
  dim_type size[3] = {};
  for (int k = 0; k < ndim && k < 3; ++k) {
    size[k] = end[k] - start[k] + 1;
    offset[k] = start[k] - bdim[k] + 1;
    padded[k] = size[k] + 2 * bdim[k] - 2;
    inner[k] = bdim[k] - 1;
  }
  M *crop = crop_matrix(dm, offset, padded, static_cast<M *>(nullptr));
  M *sums = matrix_blocksum(crop, bdim, static_cast<M *>(nullptr));
  M *result = crop_matrix(sums, inner, size, static_cast<M *>(nullptr));
  matrix_pool<M>::kill(crop);
  matrix_pool<M>::kill(sums);
  return result;
}

// Divides every element of sums by the product of its counts.
template <typename M>
void divide_by_coverage(M *sums, const coverage_tables &c, const char *label) noexcept
{
  coverage_divider<matrix_element<M>> divider(c, label);
  matrix_element<M> *a = sums->array;
  for (int64_t z = 0; z < c.length[2]; ++z) {
    for (int64_t y = 0; y < c.length[1]; ++y, a += c.length[0]) {
      divider.row(a, c.count[1][y] * c.count[2][z]);
    }
  }
}

template <typename M>
M *matrix_blockmean(M *dm, const dim_type *bdim, int itype) noexcept
{
  M *sums = itype == 0 ? matrix_blocksum(dm, bdim, static_cast<M *>(nullptr)) : dm;
  const int ndim = sums->ndim < 3 ? sums->ndim : 3;
  dim_type input[3] = {1, 1, 1};
  for (int k = 0; k < ndim; ++k) {
    input[k] = itype == 0 ? dm->dim[k] : dm->dim[k] - bdim[k] + 1;
  }
  const box_frame f = frame_of(input, bdim, ndim);
  const int64_t first[3] = {0, 0, 0};
  op_name<M> label("Blockmean");
  const coverage_tables counts(f, first, f.full, label.text);
  divide_by_coverage(sums, counts, label.text);
  return sums;
}

template <typename M>
M *matrix_blockmean_part(M *dm, const dim_type *dim, const dim_type *bdim, const dim_type *start,
                         const dim_type *end, int itype) noexcept
{
  M *sums = itype == 0 ? matrix_blocksum_part(dm, bdim, start, end) : dm;
  const int ndim = sums->ndim < 3 ? sums->ndim : 3;
  const box_frame f = frame_of(itype == 0 ? dm->dim : dim, bdim, ndim);
  int64_t first[3] = {0, 0, 0};
  int64_t length[3] = {1, 1, 1};
  for (int k = 0; k < ndim; ++k) {
    first[k] = start[k];
    length[k] = int64_t{end[k]} - start[k] + 1;
  }
  op_name<M> label("Blockmean_Part");
  const coverage_tables counts(f, first, length, label.text);
  divide_by_coverage(sums, counts, label.text);
  return sums;
}

}  // namespace vq
