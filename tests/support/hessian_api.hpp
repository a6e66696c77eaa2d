// The Hessian operations of the float and double filter members as a table, so that a typed
// suite over both members also checks that each name reaches its own instance.
#pragma once

#include <cstddef>

#include "image_lib.h"
#include "vq_dimage_lib.h"
#include "vq_fimage_lib.h"
#include "vq_object_3d.h"

namespace vq_test {

template <typename E>
struct Hessian_Member;

#define VQ_TEST_HESSIAN_MEMBER(E, R, S)                         \
  template <>                                                  \
  struct Hessian_Member<E> {                                   \
    using matrix = R;                                          \
    static constexpr auto el = El_Stack_##S;                   \
    static constexpr auto el_l = El_Stack_L_##S;               \
    static constexpr auto paint = Stack_Line_Paint_##S;        \
    static constexpr auto feature = Stack_Pixel_Feature_##S;   \
    static constexpr auto gaussian = Gaussian_3D_Filter_##S;   \
    static constexpr auto score = R##_Eigen3_Solution_Score;   \
    static constexpr auto make = Make_##R;                     \
    static constexpr auto kill = Kill_##R;                     \
    static constexpr auto usage = R##_Usage;                   \
  };

VQ_TEST_HESSIAN_MEMBER(float, FMatrix, F)
VQ_TEST_HESSIAN_MEMBER(double, DMatrix, D)

#undef VQ_TEST_HESSIAN_MEMBER

// An object listing every voxel of a w x h x d box in storage order (Kill_Object_3d).
inline Object_3d *all_voxels(int w, int h, int d)
{
  Object_3d *obj = Make_Object_3d(static_cast<size_t>(w) * h * d, 26);
  size_t i = 0;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x, ++i) {
        obj->voxels[i][0] = x;
        obj->voxels[i][1] = y;
        obj->voxels[i][2] = z;
      }
    }
  }
  return obj;
}

}  // namespace vq_test
