// The fit statistics against ref_fit_score.py, an independent Python transcription of their
// definitions: bit for bit on seeded fields sampled from real stacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_stack_sampling.h"

namespace {

using vq_test::Stack_Ptr;

// The first five decide which points are pushed outside the stack; the last two keep all points
// inside and instead set how many positive-weight samples fall in the zero block.
enum class Pattern { none, all, first, alternate, partly, edge, edge_plus_one };

constexpr int W = 64, H = 48, D = 24;

// The low block samples 0 and the high block a large value wherever all eight corners lie inside.
template <typename T>
Stack_Ptr test_stack(uint32_t seed, T high)
{
  Stack_Ptr s = vq_test::random_stack<T>(W, H, D, seed, 0.5, 100.0);
  T *p = vq_test::voxels<T>(s.get());
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        T &v = p[x + W * (y + H * z)];
        if (x < 12 && y < 12 && z < 6) {
          v = 0;
        } else if (x >= 40 && y >= 30 && z >= 14) {
          v = high;
        }
      }
    }
  }
  return s;
}

Stack_Ptr random_mask(uint32_t seed)
{
  Stack_Ptr m(Make_Stack(GREY, W, H, D));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < vq_test::voxel_count(m.get()); ++i) {
    m->array[i] = rng() % 10 < 3 ? static_cast<uint8_t>(1 + rng() % 200) : 0;
  }
  return m;
}

struct Field_Killer {
  void operator()(Geo3d_Scalar_Field *f) const { Kill_Geo3d_Scalar_Field(f); }
};

std::unique_ptr<Geo3d_Scalar_Field, Field_Killer> make_field(int n, Pattern pattern, double z_scale, std::mt19937 &rng)
{
  std::unique_ptr<Geo3d_Scalar_Field, Field_Killer> f(Make_Geo3d_Scalar_Field(n));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // n = 20 gives 2 low points for edge and 3 for edge_plus_one, n = 2343 gives 234 and 235. For n
  // = 1 the division yields 0 and 1, and the test's edge checks skip that size.
  const int low = pattern == Pattern::edge ? n / 10 : n / 10 + 1;
  for (int i = 0; i < n; ++i) {
    // x lies in [1, 62), y in [1, 46) and z * z_scale in [1, 22), so the interpolation corners
    // stay within the last voxels 63, 47 and 23. Dividing by z_scale turns a slice position into
    // the unit the samplers receive together with the same z_scale.
    double x = 1 + u(rng) * (W - 3), y = 1 + u(rng) * (H - 3), z = (1 + u(rng) * (D - 3)) / z_scale;
    double w = u(rng) < 0.1 ? 0.0 : -1.0 + 3.0 * u(rng);
    bool out = false;
    switch (pattern) {
      case Pattern::none:
        break;
      case Pattern::all:
        out = true;
        break;
      case Pattern::first:
        out = i == 0;
        break;
      case Pattern::alternate:
        out = i % 2 == 1;
        break;
      case Pattern::partly:
        out = u(rng) < 0.3;
        break;
      case Pattern::edge:
      case Pattern::edge_plus_one:
        // low positive points in the zero block, then positive points in the high block and
        // negative ones anywhere: exactly `low` inner samples lie below the inner mean.
        if (i < low) {
          // x and y stay in [2, 10) and the slice in [1, 4), so the highest corner used is 10, 10,
          // 4, inside the block that ends at 11, 11, 5; the sample is then exactly 0.
          x = 2 + u(rng) * 8, y = 2 + u(rng) * 8, z = (1 + u(rng) * 3) / z_scale;
          w = 0.5 + u(rng);
        } else if (i % 2 == 0) {
          // Corners run from 41, 31, 15 to 61, 45, 22, inside both the high block and the stack.
          x = 41 + u(rng) * 20, y = 31 + u(rng) * 14, z = (15 + u(rng) * 7) / z_scale;
          w = 0.5 + u(rng);
        } else {
          w = -0.5 - u(rng);
        }
        break;
    }
    if (out) {
      // Outside in one coordinate, by a varying margin, on either side.
      const double side = u(rng) < 0.5 ? -u(rng) * 3 : 1000.0;
      (i % 3 == 0 ? x : i % 3 == 1 ? y : z) = side;
    }
    Set_Coordinate_3d(f->points[i], x, y, z);
    f->values[i] = w;
  }
  return f;
}

// Compares the bit patterns, so 0.0 and -0.0 differ. Two NaNs match even when their sign or
// payload bits do not.
bool same(double a, double b) { return memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Runs 42 cases, from 3 sizes, 7 patterns and a mask or none, through one Python process, then
// compares 23 results per case. The cases hold raw stack pointers, so the stacks are declared
// first and outlive them.
TEST(FitScoreReference, ElevenStatisticsEqualThePythonTranscriptionBitForBit)
{
  const Stack_Ptr grey = test_stack<uint8_t>(11, 255);
  const Stack_Ptr real = test_stack<float>(12, 1000.0f);
  const Stack_Ptr mask = random_mask(13);
  std::mt19937 rng(2024);

  struct Case {
    std::unique_ptr<Geo3d_Scalar_Field, Field_Killer> field;
    const Stack *stack;
    const Stack *mask;
    double z_scale;
    std::string name;
    Pattern pattern;
  };
  std::vector<Case> cases;
  const Pattern patterns[] = {Pattern::none, Pattern::all, Pattern::first, Pattern::alternate,
                              Pattern::partly, Pattern::edge, Pattern::edge_plus_one};
  int k = 0;
  for (int n : {1, 20, 2343}) {
    for (Pattern p : patterns) {
      for (int masked = 0; masked < 2; ++masked, ++k) {
        const double z_scale = k % 3 == 2 ? 1.25 : 1.0;
        cases.push_back({make_field(n, p, z_scale, rng), k % 2 == 0 ? grey.get() : real.get(),
                         masked ? mask.get() : nullptr, z_scale,
                         "n " + std::to_string(n) + " pattern " + std::to_string(static_cast<int>(p)) + " mask " +
                             std::to_string(masked) + " z " + std::to_string(z_scale),
                         p});
      }
    }
  }

  std::vector<double> input;
  for (const Case &c : cases) {
    const int n = c.field->size;
    const double *pts = reinterpret_cast<const double *>(c.field->points);
    std::vector<double> plain(n), masked(n);
    // The samples come from the library's own samplers and go to Python as data, so what is
    // compared is the statistics and not the interpolation.
    Stack_Points_Sampling_Z(c.stack, c.z_scale, pts, n, plain.data());
    Stack_Points_Sampling_Zm(c.stack, c.z_scale, c.mask, pts, n, masked.data());
    // Each record holds 6n + 1 doubles: n, 3n coordinates, n weights, n plain samples and n masked
    // ones; n = 20 takes 121.
    input.push_back(n);
    input.insert(input.end(), pts, pts + 3 * n);
    input.insert(input.end(), c.field->values, c.field->values + n);
    input.insert(input.end(), plain.begin(), plain.end());
    input.insert(input.end(), masked.begin(), masked.end());
  }
  ASSERT_TRUE(vq_test::write_file("cases.bin", input.data(), input.size() * sizeof(double)));
  ASSERT_EQ(vq_test::run_python("geometry/ref_fit_score.py", {"cases.bin", "scores.bin"}), 0);
  const std::string bytes = vq_test::read_file("scores.bin");
  // The 23 reference values per case are ten plain statistics, code 10, the result for a null
  // score, then ten masked statistics and the masked null result. The exact size is required
  // before the copy, which fills ref completely.
  ASSERT_EQ(bytes.size(), cases.size() * 23 * sizeof(double));
  std::vector<double> ref(cases.size() * 23);
  memcpy(ref.data(), bytes.data(), bytes.size());

  int nan_scores = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const double *r = &ref[23 * i];
    Stack_Fit_Score first = {10, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    Stack_Fit_Score low = {1, {}, {STACK_FIT_LOW_MEAN_SIGNAL}};
    Geo3d_Scalar_Field_Stack_Score(c.field.get(), c.stack, c.z_scale, &first);
    Geo3d_Scalar_Field_Stack_Score(c.field.get(), c.stack, c.z_scale, &low);
    for (int code = 0; code < 10; ++code) {
      EXPECT_TRUE(same(first.scores[code], r[code])) << c.name << " plain code " << code << ": " << first.scores[code]
                                                     << " vs " << r[code];
      nan_scores += std::isnan(r[code]);
    }
    // The N/10 edge: exactly N/10 low inner samples give the inner mean, one more gives theirs.
    if (c.field->size >= 20 && c.pattern == Pattern::edge) {
      // With n = 20 and two zero samples, 2 does not exceed 20 / 10 and the mean of all inner
      // samples comes back; a third zero sample makes the result the mean of three zeros, 0.0.
      EXPECT_EQ(low.scores[0], first.scores[STACK_FIT_MEAN_SIGNAL]) << c.name;
    } else if (c.field->size >= 20 && c.pattern == Pattern::edge_plus_one) {
      EXPECT_EQ(low.scores[0], 0.0) << c.name;
    }
    EXPECT_TRUE(same(low.scores[0], r[10])) << c.name << " code 10: " << low.scores[0] << " vs " << r[10];
    EXPECT_TRUE(same(Geo3d_Scalar_Field_Stack_Score(c.field.get(), c.stack, c.z_scale, nullptr), r[11])) << c.name;

    Stack_Fit_Score m = {10, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    Geo3d_Scalar_Field_Stack_Score_M(c.field.get(), c.stack, c.z_scale, c.mask, &m);
    for (int code = 0; code < 10; ++code) {
      EXPECT_TRUE(same(m.scores[code], r[12 + code])) << c.name << " masked code " << code << ": " << m.scores[code]
                                                      << " vs " << r[12 + code];
    }
    EXPECT_TRUE(same(Geo3d_Scalar_Field_Stack_Score_M(c.field.get(), c.stack, c.z_scale, c.mask, nullptr), r[22]))
        << c.name;
  }
  // The all-outside cases must have produced the NaN means the comparison is meant to cover.
  EXPECT_GT(nan_scores, 0);
}

}  // namespace
