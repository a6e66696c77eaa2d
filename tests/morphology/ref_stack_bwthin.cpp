// Thinning against scikit-image's 3-D skeletonisation, which peels in the same six directions with
// the same Euler and connectivity tests. The two differ in one documented way: skimage's final
// check also removes a voxel that has lost its last neighbour during a sub-pass, dropping an
// object, while the library keeps it. So the skeleton must be skimage's plus voxels that stand
// alone, and the thinned volume must keep the input's objects, background components and Euler
// number as scipy and skimage count them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_topology.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_stack_bwthin.h"

namespace {

using vq_test::Stack_Ptr;

struct Thin_Case {
  int w, h, d, shapes, rmax;
  uint32_t seed;
};

class BwthinReference : public testing::TestWithParam<Thin_Case> {};

template <typename T>
std::vector<T> read_array(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) {
    memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  }
  return v;
}

TEST_P(BwthinReference, SkimageSkeletonPlusLoneVoxelsAndTheInputsTopology)
{
  const Thin_Case &c = GetParam();
  const std::vector<bool> in = vq_test::random_shapes(c.w, c.h, c.d, c.shapes, c.rmax, c.seed);
  const size_t n = in.size();
  Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
  for (size_t i = 0; i < n; ++i) {
    s->array[i] = in[i] ? 1 : 0;
  }
  Stack_Ptr r(Stack_Bwthin(s.get(), nullptr));
  ASSERT_TRUE(vq_test::write_file("in.bin", s->array, n));
  ASSERT_TRUE(vq_test::write_file("thin.bin", r->array, n));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_bwthin.py",
                                   {std::to_string(c.w), std::to_string(c.h), std::to_string(c.d), "in.bin",
                                    "thin.bin", "skeleton.bin", "topology.bin"}));
  const std::vector<uint8_t> sk = read_array<uint8_t>("skeleton.bin");
  const std::vector<int64_t> topo = read_array<int64_t>("topology.bin");
  ASSERT_EQ(sk.size(), n);
  ASSERT_EQ(topo.size(), 9u);
  EXPECT_EQ(topo[3], topo[0]) << "objects";
  EXPECT_EQ(topo[4], topo[1]) << "background components";
  EXPECT_EQ(topo[5], topo[2]) << "Euler number";
  EXPECT_GT(topo[0], 0);

  size_t lone = 0;
  for (size_t i = 0; i < n; ++i) {
    if (sk[i] != 0) {
      ASSERT_NE(r->array[i], 0) << "skimage keeps voxel " << i << ", thinning removed it";
    } else if (r->array[i] != 0) {
      const long x = static_cast<long>(i % c.w), y = static_cast<long>(i / c.w % c.h),
                 z = static_cast<long>(i / (static_cast<size_t>(c.w) * c.h));
      int neighbours = 0;
      for (long dz = -1; dz <= 1; ++dz)
        for (long dy = -1; dy <= 1; ++dy)
          for (long dx = -1; dx <= 1; ++dx) {
            const long nx = x + dx, ny = y + dy, nz = z + dz;
            if ((dx || dy || dz) && nx >= 0 && ny >= 0 && nz >= 0 && nx < c.w && ny < c.h && nz < c.d) {
              neighbours += r->array[nx + c.w * (ny + static_cast<long>(c.h) * nz)] != 0 ? 1 : 0;
            }
          }
      ASSERT_EQ(neighbours, 0) << "voxel " << i << " kept beyond skimage's skeleton is not alone";
      ++lone;
    }
  }
  EXPECT_EQ(static_cast<int64_t>(lone), topo[3] - topo[6]) << "each lone voxel is an object skimage dropped";
}

INSTANTIATE_TEST_SUITE_P(RandomShapes, BwthinReference,
                         testing::Values(Thin_Case{40, 36, 24, 30, 5, 1}, Thin_Case{48, 48, 16, 60, 3, 2},
                                         Thin_Case{32, 32, 32, 20, 8, 3}, Thin_Case{64, 24, 12, 80, 2, 4},
                                         Thin_Case{30, 30, 30, 50, 4, 5}, Thin_Case{20, 60, 20, 40, 3, 6}),
                         [](const testing::TestParamInfo<Thin_Case> &info) {
                           return "seed" + std::to_string(info.param.seed);
                         });

}  // namespace
