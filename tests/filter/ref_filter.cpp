// Regional maxima, thresholds, quantiles and statistics against numpy and scikit-image on seeded
// random stacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_stack.h"
#include "vq_stack_lib.h"
#include "vq_stack_stat.h"
#include "vq_stack_threshold.h"

namespace {

using vq_test::numpy_name;
using vq_test::Stack_Ptr;
using vq_test::voxels;

// Runs ref_filter.py on the stack and returns the bytes it wrote.
template <typename T>
std::string reference(const char *cmd, const Stack *s, std::vector<std::string> extra = {})
{
  // The file names are fixed, so each call overwrites the volume.bin and out.bin of the call
  // before it, and a result has to be taken out of the returned string, not out of the file. The
  // checks here are EXPECT, since ASSERT needs a void function; after a failure the callers' own
  // size checks or the zeros of read_at decide.
  EXPECT_TRUE(vq_test::write_file("volume.bin", s->array, vq_test::voxel_count(s) * sizeof(T)));
  std::vector<std::string> args{cmd, numpy_name<T>(), std::to_string(s->width), std::to_string(s->height),
                                std::to_string(s->depth), "volume.bin", "out.bin"};
  args.insert(args.end(), extra.begin(), extra.end());
  EXPECT_EQ(0, vq_test::run_python("filter/ref_filter.py", args));
  return vq_test::read_file("out.bin");
}

// The index counts elements of T, not bytes: read_at<int64_t>(e, 3) takes bytes 24 to 31. Past the
// end it gives zero instead of reading on, and memcpy spares the string's data any alignment
// requirement.
template <typename T>
T read_at(const std::string &bytes, size_t i)
{
  T v{};
  if ((i + 1) * sizeof(T) <= bytes.size()) {
    memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
  }
  return v;
}

// Plateaus form with a few levels; real kinds also hold values at or below 0.
template <typename T>
Stack_Ptr level_stack(int w, int h, int d, uint32_t seed, int levels)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w, h, d));
  std::mt19937 rng(seed);
  // Both bounds are inclusive: with levels 3 the integral kinds draw from the four values 0..3 and
  // float from the six values -2..3.
  std::uniform_int_distribution<int> u(std::is_integral_v<T> ? 0 : -2, levels);
  T *p = voxels<T>(s.get());
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    // Scaling by 1000 carries uint16_t beyond 8 bits: level 40 becomes 40000. Levels above 65
    // would overflow the kind.
    p[i] = static_cast<T>(u(rng) * (std::is_same_v<T, uint16_t> ? 1000 : 1));
  }
  return s;
}

template <typename T>
class LocmaxReference : public vq_test::Pool_Balanced_Test {};
using Locmax_Kinds = testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(LocmaxReference, Locmax_Kinds);

TYPED_TEST(LocmaxReference, EqualsSkimageLocalMaxima)
{
  // Three levels give many ties and wide plateaus, forty give mostly small ones.
  for (int levels : {3, 40}) {
    Stack_Ptr s = level_stack<TypeParam>(37, 29, 11, 100 + levels, levels);
    for (int conn : {6, 18, 26, 4, 8}) {
      Stack_Ptr r(Stack_Locmax_Region(s.get(), conn));
      const std::string expected = reference<TypeParam>("locmax", s.get(), {std::to_string(conn)});
      // Expects one byte per voxel. It must stop the test on a mismatch, because the comparison
      // below reads 37 x 29 x 11 bytes from the string.
      ASSERT_EQ(vq_test::voxel_count(s.get()), expected.size());
      EXPECT_TRUE(vq_test::volumes_equal(reinterpret_cast<const uint8_t *>(expected.data()), r->array, 37, 29, 11))
          << "levels " << levels << " conn " << conn;
    }
  }
}

// Two classes of normal noise around a dark and a bright mean.
template <typename T>
Stack_Ptr two_class_stack(uint32_t seed, double dark, double bright, double sigma, double top)
{
  // About 30% of the voxels are drawn from the bright class. The expected thresholds are computed
  // from these same voxels, so a standard library whose distributions draw other numbers does not
  // break the tests.
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), 64, 48, 6));
  std::mt19937 rng(seed);
  std::normal_distribution<double> a(dark, sigma), b(bright, sigma);
  std::bernoulli_distribution pick(0.3);
  T *p = voxels<T>(s.get());
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    const double v = pick(rng) ? b(rng) : a(rng);
    // Clamp before the cast: converting a negative double, or one above the kind's maximum, to an
    // unsigned type is undefined.
    p[i] = static_cast<T>(std::clamp(std::round(v), 0.0, top));
  }
  return s;
}

class ThresholdReference : public vq_test::Pool_Balanced_Test {};

TEST_F(ThresholdReference, IntermeansEqualsIsodata)
{
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Stack_Ptr g = two_class_stack<uint8_t>(seed, 40 + seed, 150, 12.0 + seed, 255);
    EXPECT_EQ(read_at<int64_t>(reference<uint8_t>("isodata", g.get()), 0), Stack_Find_Threshold_RC(g.get(), 0, 255));
    // The dark mean lies only 0.6 sigma above 0, so over a quarter of the dark class is clamped to
    // 0 and the histogram has a spike at its lower end.
    Stack_Ptr u = two_class_stack<uint16_t>(seed, 900, 20000 + 500 * seed, 1500, 65535);
    EXPECT_EQ(read_at<int64_t>(reference<uint16_t>("isodata", u.get()), 0), Stack_Find_Threshold_RC(u.get(), 0, 65535));
  }
}

// The triangle wrapper equals a numpy transcription of its construction, and lies within 2 levels
// of skimage's (256 bins, a different construction) on at least 90% of a family of background
// peaks with tails; the largest gap is printed.
TEST_F(ThresholdReference, TriangleNearSkimage)
{
  int near = 0, total = 0;
  double largest = 0.0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Stack_Ptr g(Make_Stack(GREY, 64, 64, 4));
    std::mt19937 rng(seed);
    // Over the seeds the background mean runs from 21 to 40 with sigma 4 to 8, the tail's mean
    // length from 23 to 80, and its share of the voxels from 11% to 30%.
    std::normal_distribution<double> background(20.0 + seed, 4.0 + seed % 5);
    std::exponential_distribution<double> tail(1.0 / (20.0 + 3 * seed));
    std::bernoulli_distribution in_tail(0.1 + 0.01 * seed);
    for (size_t i = 0; i < vq_test::voxel_count(g.get()); ++i) {
      const double v = in_tail(rng) ? 30.0 + seed + tail(rng) : background(rng);
      g->array[i] = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
    }
    // Pins the extremes of the data to 0 and 255 whatever was drawn, so that the range passed to
    // the threshold is also the range the stack holds.
    g->array[0] = 0;
    g->array[1] = 255;
    const std::string e = reference<uint8_t>("triangle", g.get());
    const double theirs = read_at<double>(e, 0);
    const int ours = Stack_Threshold_Triangle(g.get(), 0, 255);
    // Element 1 is the transcription and must match exactly; element 0 is skimage's threshold,
    // which only enters the gap statistics.
    EXPECT_EQ(read_at<double>(e, 1), ours) << "seed " << seed;
    const double gap = std::fabs(ours - theirs);
    largest = std::max(largest, gap);
    near += gap <= 2.0;
    ++total;
  }
  printf("triangle: %d of %d within 2 levels, largest gap %.2f\n", near, total, largest);
  // The 90% rule in integers: with 20 stacks at least 18 must be near, 18 x 10 against 20 x 9.
  EXPECT_GE(near * 10, total * 9);
}

TEST_F(ThresholdReference, QuantilesEqualSortedRanks)
{
  Stack_Ptr g = vq_test::random_stack<uint8_t>(51, 23, 5, 77);
  Stack_Ptr u = vq_test::random_stack<uint16_t>(51, 23, 5, 78);
  const std::vector<double> qs{0.0, 0.1, 0.25, 0.5, 0.9, 0.9995};
  std::vector<std::string> args;
  for (double q : qs) {
    // to_string keeps six decimals, enough for the script to parse the same doubles. With 5865
    // voxels, 0.9995 leaves about 3 voxels above its rank, which tests the upper end.
    args.push_back(std::to_string(q));
  }
  const std::string eg = reference<uint8_t>("quantile", g.get(), args);
  const std::string eu = reference<uint16_t>("quantile", u.get(), args);
  for (size_t k = 0; k < qs.size(); ++k) {
    // A fresh copy per quantile keeps anything the call does to its stack away from the next one;
    // the expected values come from the untouched originals.
    Stack_Ptr gc(Copy_Stack(g.get()));
    Stack_Ptr uc(Copy_Stack(u.get()));
    EXPECT_EQ(read_at<int64_t>(eg, k), Stack_Threshold_Quantile(gc.get(), qs[k])) << qs[k];
    EXPECT_EQ(read_at<int64_t>(eu, k), Stack_Threshold_Quantile(uc.get(), qs[k])) << qs[k];
  }
}

TEST_F(ThresholdReference, ForegroundOverlapEqualsMaskCorrelation)
{
  Stack_Ptr a = vq_test::random_stack<uint8_t>(9, 7, 4, 41);
  Stack_Ptr b = vq_test::random_stack<uint8_t>(5, 8, 3, 42);
  for (Stack *s : {a.get(), b.get()}) {
    for (size_t i = 0; i < vq_test::voxel_count(s); ++i) {
      // Foreground voxels keep their varied greys from 110 up, so the counts must depend on being
      // nonzero and not on the value.
      s->array[i] = s->array[i] < 110 ? 0 : s->array[i];
    }
  }
  // The second stack needs a file of its own, written before the script runs, because reference()
  // puts the first one in volume.bin.
  ASSERT_TRUE(vq_test::write_file("second.bin", b->array, vq_test::voxel_count(b.get())));
  const std::string e = reference<uint8_t>("fore", a.get(), {"5", "8", "3", "second.bin"});
  IMatrix *both = Stack_Foreoverlap(a.get(), b.get());
  IMatrix *either = Stack_Foreunion(a.get(), b.get());
  IMatrix *cut = Stack_Foreunion_cthr(a.get(), b.get(), 32);
  // One entry for each shift at which the boxes can overlap: 13 x 14 x 6 = 1092. The script writes
  // two such tables in a row, overlaps first and unions from element n.
  const size_t n = size_t{9 + 5 - 1} * (7 + 8 - 1) * (4 + 3 - 1);
  ASSERT_EQ(2 * n * sizeof(int64_t), e.size());
  EXPECT_EQ(13, both->dim[0]);
  EXPECT_EQ(14, both->dim[1]);
  EXPECT_EQ(6, both->dim[2]);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(read_at<int64_t>(e, i), both->array[i]) << "position " << i;
    ASSERT_EQ(read_at<int64_t>(e, n + i), either->array[i]) << "position " << i;
    // A union below 32 is cut to 0 and 32 itself stays; the uncut table serves as the reference
    // since it was checked just above.
    ASSERT_EQ(either->array[i] < 32 ? 0 : either->array[i], cut->array[i]);
  }
  Kill_IMatrix(both);
  Kill_IMatrix(either);
  Kill_IMatrix(cut);
}

template <typename T>
class StatReference : public vq_test::Pool_Balanced_Test {};
using Stat_Kinds = testing::Types<uint8_t, uint16_t, float, double>;
TYPED_TEST_SUITE(StatReference, Stat_Kinds);

TYPED_TEST(StatReference, StatisticsHistogramAndMode)
{
  Stack_Ptr s = vq_test::random_stack<TypeParam>(61, 47, 9, 31, -300.0, 700.0);
  const std::string e = reference<TypeParam>("stats", s.get());
  // The output is all 8-byte elements, so one index serves doubles and integers: sum, mean,
  // variance, number of bins, then a value and count pair per bin, with bin 2 at elements 8 and 9.
  const double sum = read_at<double>(e, 0), mean = read_at<double>(e, 1), var = read_at<double>(e, 2);
  if constexpr (std::is_integral_v<TypeParam>) {
    // Equality is fair for integral kinds: even 25803 voxels of 65535 sum to about 1.7e9, far
    // below 2^53.
    EXPECT_EQ(sum, Stack_Sum(s.get()));
  } else {
    EXPECT_NEAR(sum, Stack_Sum(s.get()), 1e-9 * std::fabs(sum) + 1e-6);
  }
  EXPECT_NEAR(mean, Stack_Mean(s.get()), 1e-12 * std::fabs(mean) + 1e-9);
  EXPECT_NEAR(var, Stack_Var(s.get()), 1e-9 * var);
  const int64_t bins = read_at<int64_t>(e, 3);
  // The histogram's layout is the number of bins, the value of the first bin, then the counts of
  // consecutive integer values. The caller frees it.
  int *h = Stack_Hist(s.get());
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(bins, h[0]);
  int64_t best_value = 0, best_count = -1;
  for (int64_t b = 0; b < bins; ++b) {
    const int64_t value = read_at<int64_t>(e, 4 + 2 * b), count = read_at<int64_t>(e, 5 + 2 * b);
    EXPECT_EQ(value, h[1] + b);
    EXPECT_EQ(count, h[2 + b]);
    // Strictly greater, so among equally frequent values the smallest wins, the values ascending
    // with b.
    if (count > best_count) {
      best_count = count;
      best_value = value;
    }
  }
  free(h);
  if constexpr (std::is_integral_v<TypeParam>) {
    EXPECT_EQ(best_value, Stack_Common_Intensity(s.get(), -1, -1));
  }
}

}  // namespace
