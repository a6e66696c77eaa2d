// The matrix type of each image-filter member (float: FMatrix, double: DMatrix) and the few matrix
// operations the filter templates call on it.
#pragma once

#include <cstdint>

#include "image_lib.h"
#include "vq_dimage_lib.h"
#include "vq_dmatrix.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"

namespace vq {

template <typename E>
struct fdi_matrix;

template <>
struct fdi_matrix<float> {
  using M = FMatrix;
  static M *make(const dim_type *dim, ndim_type ndim) { return Make_FMatrix(dim, ndim); }
  static void kill(M *m) { Kill_FMatrix(m); }
  static M *blockmean(M *m, const dim_type *bdim, int itype) { return FMatrix_Blockmean(m, bdim, itype); }
  static M *from_stack(const Stack *stack) { return Get_Float_Matrix3(stack); }
};

template <>
struct fdi_matrix<double> {
  using M = DMatrix;
  static M *make(const dim_type *dim, ndim_type ndim) { return Make_DMatrix(dim, ndim); }
  static void kill(M *m) { Kill_DMatrix(m); }
  static M *blockmean(M *m, const dim_type *bdim, int itype) { return DMatrix_Blockmean(m, bdim, itype); }
  static M *from_stack(const Stack *stack) { return Get_Double_Matrix3(stack); }
};

template <typename E>
using fdi_matrix_t = typename fdi_matrix<E>::M;

// Size of dimension k of a matrix, a dimension beyond its ndim counting as 1.
template <typename M>
inline int64_t matrix_dim(const M *m, int k)
{
  return k < m->ndim ? static_cast<int64_t>(m->dim[k]) : 1;
}

// The element count of a matrix from its sizes, in 64 bits.
template <typename M>
inline int64_t matrix_count(const M *m)
{
  int64_t n = 1;
  for (int k = 0; k < m->ndim; ++k) {
    n *= m->dim[k];
  }
  return n;
}

// True when the matrix has sizes {w, h, d} with any further dimension of size 1 (a 2-D matrix
// counts as depth 1).
template <typename M>
inline bool matrix_has_sizes(const M *m, int64_t w, int64_t h, int64_t d)
{
  if (matrix_dim(m, 0) != w || matrix_dim(m, 1) != h || matrix_dim(m, 2) != d) {
    return false;
  }
  for (int k = 3; k < m->ndim; ++k) {
    if (m->dim[k] != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace vq
