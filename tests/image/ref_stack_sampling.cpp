// The trilinear sampler against scipy.ndimage.map_coordinates (order 1, no prefilter) on random
// interior points of random stacks of every sampled kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_stack_sampling.h"

namespace {

// The primary template is declared but not defined, so a voxel type without a specialization below
// stops the build instead of handing the script a wrong dtype name.
template <typename T>
struct Numpy_Name;
template <>
struct Numpy_Name<uint8_t> {
  static constexpr const char *value = "uint8";
};
template <>
struct Numpy_Name<uint16_t> {
  static constexpr const char *value = "uint16";
};
template <>
struct Numpy_Name<float> {
  static constexpr const char *value = "float32";
};
template <>
struct Numpy_Name<double> {
  static constexpr const char *value = "float64";
};

template <typename T>
class StackSamplingReference : public vq_test::Pool_Balanced_Test {};
using Sampled_Types = testing::Types<uint8_t, uint16_t, float, double>;
TYPED_TEST_SUITE(StackSamplingReference, Sampled_Types);

TYPED_TEST(StackSamplingReference, AgreesWithMapCoordinates)
{
  // Three different sizes mean that two swapped axes would address other voxels and show up as
  // differing samples.
  const int w = 41, h = 33, d = 17, n = 10000;
  vq_test::Stack_Ptr s = vq_test::random_stack<TypeParam>(w, h, d, 1234);
  std::mt19937 rng(99);
  // Strictly inside the open box, which is where the sampler gives values.
  std::uniform_real_distribution<double> ux(1e-9, w - 1 - 1e-9), uy(1e-9, h - 1 - 1e-9), uz(1e-9, d - 1 - 1e-9);
  // A flat list of x, y, z triples: point i starts at index 3 * i, giving 30000 doubles for the
  // 10000 points.
  std::vector<double> points;
  for (int i = 0; i < n; ++i) {
    points.push_back(ux(rng));
    points.push_back(uy(rng));
    points.push_back(uz(rng));
  }
  // The volume and points are written as bare bytes without a header, which is why the dtype name
  // and the three sizes go to the script as arguments.
  ASSERT_TRUE(vq_test::write_file("volume.bin", s->array, vq_test::voxel_count(s.get()) * sizeof(TypeParam)));
  ASSERT_TRUE(vq_test::write_file("points.bin", points.data(), points.size() * sizeof(double)));
  ASSERT_EQ(0, vq_test::run_python("image/ref_stack_sampling.py",
                                   {Numpy_Name<TypeParam>::value, std::to_string(w), std::to_string(h),
                                    std::to_string(d), "volume.bin", "points.bin", "samples.bin"}));
  const std::string expected = vq_test::read_file("samples.bin");
  // The size is settled before the cast below: 10000 samples must be 80000 bytes, or the
  // comparison would read past the end of the string.
  ASSERT_EQ(n * sizeof(double), expected.size());

  std::vector<double> actual(n);
  Stack_Points_Sampling(s.get(), points.data(), n, actual.data());
  EXPECT_TRUE(
      vq_test::arrays_near(reinterpret_cast<const double *>(expected.data()), actual.data(), n, 1e-12));
}

}  // namespace
