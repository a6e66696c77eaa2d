// The voxel kind that holds the elements of a MAT array class, for the views and links of MAT
// arrays as images and stacks.
#pragma once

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

}  // namespace vq
