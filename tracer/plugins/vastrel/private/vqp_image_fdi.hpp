// The float, double and int members of the image-filter library, written once over the matrix
// element type.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image_lib.h"
#include "vqp_voxel_kind.hpp"

namespace vq {

// A voxel value as a matrix element: int elements truncate toward zero, saturating beyond int
// (NaN gives 0); real elements take the value.
template <typename E, typename T>
inline E matrix_element(T v)
{
  if constexpr (std::is_integral_v<E> && std::is_floating_point_v<T>) {
    if (!(v == v)) {
      return 0;
    }
    if (v >= static_cast<T>(std::numeric_limits<E>::max())) {
      return std::numeric_limits<E>::max();
    }
    if (v <= static_cast<T>(std::numeric_limits<E>::min())) {
      return std::numeric_limits<E>::min();
    }
  }
  return static_cast<E>(v);
}

// n voxels as matrix elements; a COLOR voxel gives the sum of its channels in the element type.
template <typename E, typename T>
void voxels_to_elements(const T *p, size_t n, E *out)
{
  for (size_t i = 0; i < n; ++i) {
    if constexpr (is_color_voxel<T>) {
      out[i] = static_cast<E>(static_cast<E>(p[i].c[0]) + static_cast<E>(p[i].c[1])) + static_cast<E>(p[i].c[2]);
    } else {
      out[i] = matrix_element<E>(p[i]);
    }
  }
}

// Copies the stack's voxels into a new matrix from make(width, height, depth). COLOR voxels give
// the sum of their channels in the element type. Any other kind writes the conversion's message
// (no line end) and leaves the matrix zero-filled.
template <typename E, typename Matrix, typename Make>
Matrix *stack_to_matrix3(const Stack *stack, Make make)
{
  Matrix *m = make(stack->width, stack->height, stack->depth);
  const size_t n = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) *
                   static_cast<size_t>(stack->depth);
  E *out = m->array;
  with_voxel_kind<kind_grey, kind_grey16, kind_color, kind_float32, kind_float64>(
      stack->kind,
      [&]<typename T>() {
        voxels_to_elements(reinterpret_cast<const T *>(stack->array), n, out);
      },
      [&]() {
        memset(out, 0, n * sizeof(E));
        fputs("Unrecongnzied stack kind in Get_Float_Matrix3", stderr);
      });
  return m;
}

}  // namespace vq
