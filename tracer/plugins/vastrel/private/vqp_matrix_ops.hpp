// Whole-matrix operations of the matrix family: the largest element of a matrix or of a box, the
// faces at the origin, scaling by the maximum.
#pragma once

#include <cstring>

#include "vqp_matrix.hpp"
#include "vqp_tarray_arith.hpp"
#include "vqp_tarray_extrema.hpp"

namespace vq {

template <typename M>
matrix_element<M> matrix_max(const M *dm, dim_type *sub) noexcept
{
  size_t idx = 0;
  const matrix_element<M> m = array_max(dm->array, matrix_count(dm), &idx);
  if (sub != nullptr) {
    Ind_To_Sub(dm->dim, dm->ndim, idx, sub);
  }
  return m;
}

// Strictly greater elements replace the candidate, so the first in walk order wins among equals
// and a NaN is only returned when it sits at start.
template <typename M>
matrix_element<M> matrix_max_p(const M *dm, const dim_type *start, const dim_type *end, dim_type *sub) noexcept
{
  using T = matrix_element<M>;
  const size_t at = Sub_To_Ind(dm->dim, dm->ndim, start);
  const int n = dm->ndim;
  size_t extent[5] = {1, 1, 1, 1, 1};
  size_t stride[5] = {};
  for (int k = 0; k < n; ++k) {
    sub[k] = start[k];
    extent[k] = static_cast<size_t>(end[k] - start[k] + 1);
  }
  matrix_strides(dm->dim, n, stride);
  T best = dm->array[at];
  for_each_box_row(n, extent, at, stride, at, stride, [&](size_t a, size_t, const size_t *row_sub) {
    const T *row = dm->array + a;
    for (size_t x = 0; x < extent[0]; ++x) {
      if (row[x] > best) {
        best = row[x];
        sub[0] = start[0] + static_cast<dim_type>(x);
        for (int k = 1; k < n; ++k) {
          sub[k] = start[k] + static_cast<dim_type>(row_sub[k]);
        }
      }
    }
  });
  return best;
}

// The faces x = 0, y = 0 and z = 0 of the first three dimensions, as far as the matrix has them.
template <typename M>
void matrix_clean_edge(M *dm) noexcept
{
  using T = matrix_element<M>;
  const int n = dm->ndim;
  const size_t width = static_cast<size_t>(dm->dim[0]);
  const size_t height = n > 1 ? static_cast<size_t>(dm->dim[1]) : 1;
  const size_t depth = n > 2 ? static_cast<size_t>(dm->dim[2]) : 1;
  T *row = dm->array;
  for (size_t z = 0; z < depth; ++z) {
    for (size_t y = 0; y < height; ++y, row += width) {
      if ((n > 2 && z == 0) || (n > 1 && y == 0)) {
        memset(row, 0, width * sizeof(T));
      } else {
        row[0] = T(0);
      }
    }
  }
}

template <typename M>
matrix_element<M> matrix_scale(M *dm) noexcept
{
  const matrix_element<M> m = matrix_max(dm, nullptr);
  array_divc(dm->array, m, matrix_count(dm));
  return m;
}

}  // namespace vq
