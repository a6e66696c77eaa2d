// Seeds against scipy's distance map and scikit-image's regional maxima on seeded random masks:
// one seed per maximum region, each a region voxel nearest the region's centroid, valued by the
// root of the saturated squared distance; with a weight, the maxima of the distance times the
// weight smoothed in numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_stack_seed.h"

namespace {

using vq_test::Stack_Ptr;

// Describes one mask: its size, how it is filled, and the seeding method to run on it. The script
// learns of the method only as a flag that is "1" for method 3.
struct Seed_Case {
  int method;         // 1 or 3
  double density;     // share of foreground in noise; 0 for balls
  int w, h, d;
};

void PrintTo(const Seed_Case &c, std::ostream *os)
{
  *os << "method " << c.method << ", density " << c.density << ", " << c.w << "x" << c.h << "x" << c.d;
}

// Gives noise at the case's density or, at density 0, a union of random balls. Everything is
// cleared first because the balls only ever set voxels.
Stack_Ptr make_mask(const Seed_Case &c, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
  std::mt19937 rng(seed);
  const size_t n = vq_test::voxel_count(s.get());
  std::fill(s->array, s->array + n, 0);
  if (c.density > 0) {
    std::bernoulli_distribution on(c.density);
    for (size_t i = 0; i < n; ++i) {
      s->array[i] = on(rng) ? 1 : 0;
    }
    return s;
  }
  // One ball for every 300 voxels, with a radius of 1 to 6: 48 x 40 x 20 gives 128 balls and the
  // single 64 x 64 plane gives 13, where each ball is cut to a disc.
  for (long b = 0; b < static_cast<long>(n / 300); ++b) {
    const long cx = rng() % c.w, cy = rng() % c.h, cz = rng() % c.d, r = 1 + rng() % 6;
    for (long z = std::max(0L, cz - r); z <= std::min<long>(c.d - 1, cz + r); ++z) {
      for (long y = std::max(0L, cy - r); y <= std::min<long>(c.h - 1, cy + r); ++y) {
        for (long x = std::max(0L, cx - r); x <= std::min<long>(c.w - 1, cx + r); ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
            s->array[x + c.w * (y + static_cast<long>(c.h) * z)] = 1;
          }
        }
      }
    }
  }
  return s;
}

// Only whole elements are kept, so a file cut short shows up in the callers' size checks.
template <typename T>
std::vector<T> read_array(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<T> v(bytes.size() / sizeof(T));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

class SeedReference : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Seed_Case> {};

// The script labels the maximum regions and describes each one; every seed is then looked up in
// the label volume to find its region. The seeding runs with and without boundary seeds, and the
// second run is judged by the first.
TEST_P(SeedReference, OneSeedPerRegionNearestItsCentroid)
{
  const Seed_Case &c = GetParam();
  Stack_Ptr mask = make_mask(c, 7301 + c.method * 13 + static_cast<uint32_t>(c.density * 100) + c.d);
  const size_t n = vq_test::voxel_count(mask.get());
  ASSERT_TRUE(vq_test::write_file("seed_mask.bin", mask->array, n));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_seed.py",
                                   {std::to_string(c.w), std::to_string(c.h), std::to_string(c.d),
                                    c.method == 3 ? "1" : "0", "seed_mask.bin", "seed_labels.bin",
                                    "seed_regions.bin"}));
  const std::vector<int32_t> labels = read_array<int32_t>("seed_labels.bin");
  const std::vector<double> regions = read_array<double>("seed_regions.bin");
  ASSERT_EQ(n, labels.size());
  // A region takes five doubles: the centroid's x, y and z, the squared distance from it to the
  // nearest region voxel, and the expected seed value. Label k starts at 5 * (k - 1), so region 4
  // starts at element 15.
  const size_t count = regions.size() / 5;
  // A mask with hardly any maxima would let the checks below pass without testing much.
  ASSERT_GT(count, 3u);

  std::vector<std::vector<int>> kept;  // the seeds of with_boundary 1 that lie off the faces
  // The order matters: the run with boundary seeds fills kept, and the run without them is
  // compared with it.
  for (int with_boundary : {1, 0}) {
    SCOPED_TRACE(with_boundary);
    Stack_Seed_Workspace *ws = New_Stack_Seed_Workspace();
    ws->method = c.method;
    ws->with_boundary = with_boundary;
    Geo3d_Scalar_Field *field = Stack_Seed(mask.get(), ws);
    std::vector<int> hit(count + 1, 0);
    std::vector<std::vector<int>> got;
    for (int i = 0; i < field->size; ++i) {
      const int x = static_cast<int>(field->points[i][0]);
      const int y = static_cast<int>(field->points[i][1]);
      const int z = static_cast<int>(field->points[i][2]);
      const int32_t k = labels[x + static_cast<size_t>(c.w) * (y + static_cast<size_t>(c.h) * z)];
      // This must stop the test, because label 0 would make the region lookup below start at
      // element -5.
      ASSERT_GT(k, 0) << "seed " << x << " " << y << " " << z << " outside every maximum region";
      ++hit[k];
      const double *r = &regions[5 * (k - 1)];
      const double d2 = (x - r[0]) * (x - r[0]) + (y - r[1]) * (y - r[1]) + (z - r[2]) * (z - r[2]);
      // The distance is compared, not the voxel, since several voxels can be equally near. In a
      // region of two adjacent voxels the centroid lies midway and both are 0.25 away, so either
      // is a right answer.
      EXPECT_NEAR(r[3], d2, 1e-9) << "region " << k;
      EXPECT_DOUBLE_EQ(r[4], field->values[i]) << "region " << k;
      // Off the faces means at least one voxel inside on every axis. In a volume of depth 1 no
      // voxel qualifies, so kept stays empty and the run without boundary must return no seeds at
      // all.
      const bool off_faces = x > 0 && y > 0 && z > 0 && x < c.w - 1 && y < c.h - 1 && z < c.d - 1;
      if (with_boundary != 0 && off_faces) {
        kept.push_back({x, y, z});
      }
      got.push_back({x, y, z});
    }
    for (size_t k = 1; k <= count; ++k) {
      EXPECT_LE(hit[k], 1) << "region " << k;
    }
    if (with_boundary != 0) {
      // Every seed lies in a region and no region has two, so an equal count means exactly one
      // seed in each.
      EXPECT_EQ(count, static_cast<size_t>(field->size));
    } else {
      // Vector equality also compares order, so dropping the boundary seeds must leave the others
      // in the same sequence.
      EXPECT_EQ(kept, got);
    }
    Kill_Geo3d_Scalar_Field(field);
    Kill_Stack_Seed_Workspace(ws);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, SeedReference,
                         testing::Values(Seed_Case{1, 0, 48, 40, 20}, Seed_Case{3, 0, 48, 40, 20},
                                         Seed_Case{1, 0.5, 30, 28, 12}, Seed_Case{3, 0.5, 30, 28, 12},
                                         Seed_Case{1, 0.85, 30, 28, 12}, Seed_Case{1, 0, 64, 64, 1},
                                         Seed_Case{3, 0.7, 40, 30, 3}),
                         [](const testing::TestParamInfo<Seed_Case> &info) {
                           // Depth is part of the name because two ball cases share method 1 and
                           // density 0 and differ only in size, and GoogleTest rejects duplicate
                           // names.
                           return "method" + std::to_string(info.param.method) + "_density" +
                                  std::to_string(static_cast<int>(info.param.density * 100)) + "_depth" +
                                  std::to_string(info.param.d);
                         });

// Weights of random values of each kind smooth into a map whose maxima sit where the kernel puts
// them; a sparse set of bright voxels on a constant floor leaves wide plateaus of equal products
// between Gaussian bumps, which only an exact float smoothing reproduces.
enum class Weight_Pattern { noise, impulses };

// Adds a weight to the mask settings. An impulse weight is made as GREY whatever kind says, so
// such a case must name GREY or the test stops at its kind check.
struct Weighted_Case {
  int method;
  double density;  // as in Seed_Case
  int w, h, d;
  int kind;  // of the weight
  Weight_Pattern pattern;
};

void PrintTo(const Weighted_Case &c, std::ostream *os)
{
  *os << "method " << c.method << ", density " << c.density << ", " << c.w << "x" << c.h << "x" << c.d
      << ", weight kind " << c.kind << (c.pattern == Weight_Pattern::impulses ? " impulses" : " noise");
}

// Serves both as the test name and as the prefix of the case's files, so it must be unique and
// hold only letters, digits and underscores. Size is left out: two cases that differ only there
// would clash.
std::string case_name(const Weighted_Case &c)
{
  return "method" + std::to_string(c.method) + "_density" + std::to_string(static_cast<int>(c.density * 100)) +
         "_kind" + std::to_string(c.kind) + (c.pattern == Weight_Pattern::impulses ? "_impulses" : "_noise");
}

Stack_Ptr make_weight(const Weighted_Case &c, uint32_t seed)
{
  if (c.pattern == Weight_Pattern::impulses) {
    Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
    std::mt19937 rng(seed);
    // About one voxel in 1500 is bright, so a 48 x 40 x 20 volume has some 26 of them on the floor
    // of 20.
    std::bernoulli_distribution bright(1.0 / 1500);
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      s->array[i] = bright(rng) ? 255 : 20;
    }
    return s;
  }
  switch (c.kind) {
  case GREY:
    return vq_test::random_stack<uint8_t>(c.w, c.h, c.d, seed);
  case GREY16:
    return vq_test::random_stack<uint16_t>(c.w, c.h, c.d, seed);
  default:
    // Any other kind gets floats between 0 and 1; dtype_of falls back to float in the same way,
    // and the two must stay in step for the script to read the weight file correctly.
    return vq_test::random_stack<float>(c.w, c.h, c.d, seed, 0.0, 1.0);
  }
}

const char *dtype_of(int kind)
{
  return kind == GREY ? vq_test::numpy_name<uint8_t>()
                      : kind == GREY16 ? vq_test::numpy_name<uint16_t>() : vq_test::numpy_name<float>();
}

class WeightedSeedReference : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Weighted_Case> {};

// The script finds the maxima of the weighted distance and also returns the plain distance map.
// Regions come from the weighted product, but seed values are checked against the unweighted
// distance.
TEST_P(WeightedSeedReference, OneSeedPerRegionOfTheSmoothlyWeightedMaxima)
{
  const Weighted_Case &c = GetParam();
  const Seed_Case shape{c.method, c.density, c.w, c.h, c.d};
  const uint32_t seed = 9011 + c.method * 13 + static_cast<uint32_t>(c.density * 100) + c.kind;
  Stack_Ptr mask = make_mask(shape, seed);
  // The next seed keeps the weight from replaying the random draws that made the mask.
  Stack_Ptr weight = make_weight(c, seed + 1);
  ASSERT_EQ(c.kind, weight->kind);
  const size_t n = vq_test::voxel_count(mask.get());

  // The smoothing kernel's bits come from the library's builder; the reference checks its shape.
  const double sigma[3] = {1.0, 1.0, 0.5};
  FMatrix *kernel = Gaussian_3D_Filter_F(sigma, nullptr);
  const size_t taps = static_cast<size_t>(kernel->dim[0]) * kernel->dim[1] * kernel->dim[2];
  // Copies the taps before the kernel is freed. The explicit length matters, since float bytes may
  // be zero and would end a C string early.
  const std::string kernel_bytes(reinterpret_cast<const char *>(kernel->array), taps * sizeof(float));
  Kill_FMatrix(kernel);
  // 343 is 7 x 7 x 7. Only the product is checked here, not the three sides.
  ASSERT_EQ(343u, taps);

  const std::string prefix = "wseed_" + case_name(c);
  ASSERT_TRUE(vq_test::write_file(prefix + "_mask.bin", mask->array, n));
  // The kind doubles as the number of bytes per voxel, so n times kind is the size of the weight
  // data.
  ASSERT_TRUE(vq_test::write_file(prefix + "_weight.bin", weight->array, n * static_cast<size_t>(c.kind)));
  ASSERT_TRUE(vq_test::write_file(prefix + "_kernel.bin", kernel_bytes.data(), kernel_bytes.size()));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_seed.py",
                                   {std::to_string(c.w), std::to_string(c.h), std::to_string(c.d),
                                    c.method == 3 ? "1" : "0", prefix + "_mask.bin", prefix + "_labels.bin",
                                    prefix + "_regions.bin", prefix + "_weight.bin", dtype_of(c.kind),
                                    prefix + "_kernel.bin", prefix + "_dist.bin"}));
  const std::vector<int32_t> labels = read_array<int32_t>(prefix + "_labels.bin");
  const std::vector<double> regions = read_array<double>(prefix + "_regions.bin");
  const std::vector<int32_t> dist = read_array<int32_t>(prefix + "_dist.bin");
  ASSERT_EQ(n, labels.size());
  ASSERT_EQ(n, dist.size());
  const size_t count = regions.size() / 5;
  ASSERT_GT(count, 3u);

  // Owning pointers free the workspace and the field on every way out of the test. The workspace
  // is declared after the weight, so it goes first and never outlives the stack it points to.
  std::unique_ptr<Stack_Seed_Workspace, decltype(&Kill_Stack_Seed_Workspace)> ws(New_Stack_Seed_Workspace(),
                                                                               &Kill_Stack_Seed_Workspace);
  ws->method = c.method;
  ws->with_boundary = 1;
  ws->weight = weight.get();
  std::unique_ptr<Geo3d_Scalar_Field, decltype(&Kill_Geo3d_Scalar_Field)> field(Stack_Seed(mask.get(), ws.get()),
                                                                                &Kill_Geo3d_Scalar_Field);
  // The smoothing must not leave its own stack in the workspace: the caller's pointer has to come
  // back unchanged, as the weight still belongs to the test.
  EXPECT_EQ(weight.get(), ws->weight);
  std::vector<int> hit(count + 1, 0);
  for (int i = 0; i < field->size; ++i) {
    const int x = static_cast<int>(field->points[i][0]);
    const int y = static_cast<int>(field->points[i][1]);
    const int z = static_cast<int>(field->points[i][2]);
    const size_t at = x + static_cast<size_t>(c.w) * (y + static_cast<size_t>(c.h) * z);
    const int32_t k = labels[at];
    // Records the failure and goes on, so one run reports every misplaced seed. The skip is needed
    // because k indexes hit and regions below.
    if (k <= 0) {
      ADD_FAILURE() << "seed " << x << " " << y << " " << z << " outside every maximum region";
      continue;
    }
    ++hit[k];
    const double *r = &regions[5 * (k - 1)];
    const double d2 = (x - r[0]) * (x - r[0]) + (y - r[1]) * (y - r[1]) + (z - r[2]) * (z - r[2]);
    EXPECT_NEAR(r[3], d2, 1e-9) << "region " << k;
    // The value is the root of the squared distance at the seed itself, so 25 gives 5; neither the
    // weight nor the smoothing may show in it.
    EXPECT_DOUBLE_EQ(std::sqrt(static_cast<double>(dist[at])), field->values[i]) << "region " << k;
  }
  for (size_t k = 1; k <= count; ++k) {
    // Regions without a seed fail here as well as those with two, and the centroid in the message
    // tells where to look.
    EXPECT_EQ(1, hit[k]) << "region " << k << " centroid " << regions[5 * (k - 1)] << " "
                         << regions[5 * (k - 1) + 1] << " " << regions[5 * (k - 1) + 2];
  }
  EXPECT_EQ(count, static_cast<size_t>(field->size));
}

// Together the cases cover the three weight kinds, both patterns and both methods.
INSTANTIATE_TEST_SUITE_P(Weights, WeightedSeedReference,
                         testing::Values(Weighted_Case{1, 0, 48, 40, 20, GREY, Weight_Pattern::noise},
                                         Weighted_Case{1, 0, 48, 40, 20, GREY, Weight_Pattern::impulses},
                                         Weighted_Case{1, 0.85, 30, 28, 12, GREY16, Weight_Pattern::noise},
                                         Weighted_Case{3, 0.7, 36, 30, 10, FLOAT32, Weight_Pattern::noise},
                                         Weighted_Case{3, 0, 48, 40, 16, GREY, Weight_Pattern::impulses}),
                         [](const testing::TestParamInfo<Weighted_Case> &info) { return case_name(info.param); });

}  // namespace
