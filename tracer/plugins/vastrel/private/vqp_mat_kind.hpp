// The voxel kind that holds the elements of a MAT array class, and the size test, for the views
// and links of MAT arrays as images, stacks and matrices.
#pragma once

#include <climits>

#include "image_lib.h"
#include "vq_matlabio.h"

namespace vq {

// GREY for uint8, GREY16 for uint16, FLOAT32 for single, FLOAT64 for double; 0 for other classes.
inline int mat_class_kind(int mclass) noexcept
{
  switch (mclass) {
  case MX_UINT8_CLASS: return GREY;
  case MX_UINT16_CLASS: return GREY16;
  case MX_SINGLE_CLASS: return FLOAT32;
  case MX_DOUBLE_CLASS: return FLOAT64;
  default: return 0;
  }
}

// True when every dimension fits the int sizes of images, stacks and matrices.
inline bool mat_dims_fit_int(const Matlab_Array *x) noexcept
{
  for (vq_uint32 i = 0; i < x->ndim && i < 5; ++i) {
    if (x->dim[i] > static_cast<vq_uint32>(INT_MAX)) {
      return false;
    }
  }
  return true;
}

}  // namespace vq
