/*
 * Tests functions on integer histograms stored as a flat int array: bin count, smallest value,
 * then one count per value. Most tests run a table of small histograms with hand-checkable results
 * through accessors, quantiles, windows, threshold selectors and level maps. Windows are given in
 * values, not bin indexes, and may reach past the histogram. Functions that return a new array
 * leave it to the caller to free; those that take an output array return that same pointer. Large
 * counts are tested separately, where 32-bit products or sums would overflow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vq_int_histogram.h"

namespace {

// {n, minimum, counts...}
using Hist = std::vector<int>;

Hist make_hist(int minimum, const std::vector<int> &counts)
{
  // With braces this is a vector of two elements, the header; parentheses would mean a size and a
  // fill value.
  Hist h{static_cast<int>(counts.size()), minimum};
  h.insert(h.end(), counts.begin(), counts.end());
  return h;
}

// The two worked examples: values 10..12, and values 0..7 with a peak at 1.
const Hist small_hist = {3, 10, 5, 0, 7};
// Its counts add up to 25, the total behind the quantile and level examples below.
const Hist peaked = {8, 0, 2, 10, 6, 3, 2, 1, 0, 1};

std::vector<int> take(int *array, size_t n)
{
  std::vector<int> v(array, array + n);
  return v;
}

TEST(IntHistogram, Accessors)
{
  // A writable copy, since the shared histogram is const.
  Hist h = small_hist;
  EXPECT_EQ(3, Int_Histogram_Length(h.data()));
  EXPECT_EQ(10, Int_Histogram_Min(h.data()));
  EXPECT_EQ(12, Int_Histogram_Max(h.data()));
  EXPECT_EQ(12, Int_Histogram_Sum(h.data()));
  EXPECT_EQ(h.data() + 2, Int_Histogram_Array(h.data()));
  EXPECT_EQ(h.data() + 2, Int_Histogram_Const_Array(h.data()));

  int low = 0, high = 0;
  Int_Histogram_Range(h.data(), &low, &high);
  EXPECT_EQ(10, low);
  EXPECT_EQ(12, high);
  // Marker values show which outputs a call wrote; a null pointer means that bound is not wanted,
  // and the call with two nulls must leave high at 12.
  low = high = -99;
  Int_Histogram_Range(h.data(), nullptr, &high);
  Int_Histogram_Range(h.data(), nullptr, nullptr);
  EXPECT_EQ(12, high);
  Int_Histogram_Range(h.data(), &low, nullptr);
  EXPECT_EQ(10, low);
}

TEST(IntHistogram, Quantile)
{
  // Four bins from -3 to 0. With no counts the running remainder never drops below zero, so the
  // answer is one past the maximum, -3 + 4 = 1.
  const Hist zeros = {4, -3, 0, 0, 0, 0};
  struct Case {
    const Hist *hist;
    double q;
    int expected;
  } const cases[] = {
    {&small_hist, 0.5, 12},  // c = 6: 1, 1, then -6 at the third bin
    {&small_hist, 0.0, 10},
    {&small_hist, 1.0, 13},  // one past the maximum
    {&small_hist, 7.0, 13},
    {&small_hist, -0.5, 10},
    {&small_hist, NaN, 10},
    {&peaked, 0.5, 2},
    {&peaked, 0.07, 0},  // c = 1
    {&peaked, 0.08, 1},  // c = 2 uses up the first bin exactly
    {&peaked, 0.99, 7},
    {&zeros, 0.5, 1},
  };
  // The target is the truncated q * total, and the answer is the first value whose count takes the
  // remainder below zero. For the peaked histogram q = 0.07 gives 1.75, so 1, and 1 - 2 < 0 at
  // value 0; q = 0.08 gives 2, which value 0 only brings to zero, so value 1 answers.
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, Int_Histogram_Quantile(c.hist->data(), c.q)) << "q = " << c.q;
  }
}

TEST(IntHistogram, ModeAndSlopeOverWindows)
{
  // The slopes in the table are the largest count minus the smallest, divided by the distance
  // between their bins. For the peaked histogram that is (10 - 0) / (1 - 6) = -2; equal counts
  // give 0.
  const Hist ties = {4, 5, 3, 7, 7, 1};
  const Hist rising = {3, 0, 1, 2, 3};
  const Hist flat = {3, 0, 4, 4, 4};
  struct Case {
    const Hist *hist;
    int low, high;
    int mode;
    double slope;
  } const cases[] = {
    {&small_hist, 10, 12, 12, 7.0 / (2 - 1)},
    {&small_hist, -1, -1, 12, 7.0 / (2 - 1)},  // mode: negative high reaches the maximum
    {&peaked, 0, 7, 1, -2.0},
    {&peaked, 2, 5, 2, 5.0 / (0 - 3)},
    {&peaked, -100, 100, 1, -2.0},
    {&ties, 5, 8, 6, 6.0 / (1 - 3)},  // first of the equal largest counts
    {&rising, 0, 2, 2, 1.0},
    {&flat, 0, 2, 0, 0.0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.mode, Int_Histogram_Mode(c.hist->data(), c.low, c.high)) << c.low << ".." << c.high;
    // The negative high bound is a case for the mode only.
    if (c.high >= 0) {
      EXPECT_DOUBLE_EQ(c.slope, Int_Histogram_Slope(c.hist->data(), c.low, c.high)) << c.low << ".." << c.high;
    }
  }
  // The window stops before value 12, so its larger count of 7 must not win.
  EXPECT_EQ(10, Int_Histogram_Mode(small_hist.data(), 10, 11));
}

TEST(IntHistogramDeathTest, ModeWithLowAboveHighIsFatal)
{
  // Low 0 with high -1 is fatal, although -1 for both bounds is accepted above: a negative high
  // does not excuse a low bound above it.
  EXPECT_DEATH(Int_Histogram_Mode(peaked.data(), 0, -1), "data value error");
  EXPECT_DEATH(Int_Histogram_Mode(peaked.data(), 5, 4), "data value error");
}

TEST(IntHistogram, Diff)
{
  Hist h = peaked;
  int *fresh = Int_Histogram_Diff(h.data(), nullptr);
  ASSERT_NE(nullptr, fresh);
  // Eight counts give seven differences, each count minus the one before: 10 - 2 = 8, 6 - 10 = -4.
  EXPECT_EQ((std::vector<int>{8, -4, -3, -1, -1, -1, 1}), take(fresh, 7));
  free(fresh);

  // The eighth element is a guard: only n - 1 values may be written.
  int given[8] = {0, 0, 0, 0, 0, 0, 0, 99};
  EXPECT_EQ(given, Int_Histogram_Diff(h.data(), given));
  EXPECT_EQ((std::vector<int>{8, -4, -3, -1, -1, -1, 1, 99}), take(given, 8));

  // One bin has no neighbour, so nothing is written.
  const Hist one = {1, 4, 17};
  int untouched = 99;
  EXPECT_EQ(&untouched, Int_Histogram_Diff(one.data(), &untouched));
  EXPECT_EQ(99, untouched);
}

// Threshold selectors over one window each: triangle, triangle with alpha, iterative means and
// stable point. A field of -999 is a case that does not apply to that selector.
TEST(IntHistogram, ThresholdSelectors)
{
  // Has to differ from every real expectation; -1 would not do, because it is a valid triangle
  // result below.
  constexpr int na = -999;
  // For the peaked histogram the line from the peak (1, 10) to the foot (6, 0) passes 8, 6, 4, 2
  // over values 2 to 5, and the counts 6, 3, 2, 1 fall short by 2, 3, 2, 1, hence the triangle
  // threshold 3. For the iterative means, values 0 to 1 average 0.83 and values 2 to 7 average
  // 3.15; their midpoint 1.99 truncates to 1.
  struct Case {
    const char *what;
    Hist hist;
    int low, high;
    double alpha;
    int triangle, triangle2, rc, stable;
  } const cases[] = {
    {"worked example", peaked, 0, 7, 1.0, 3, 3, 1, 2},
    {"window 2..5", peaked, 2, 5, 1.0, 3, 3, 2, 3},
    {"alpha weighs the offset", peaked, 0, 7, 0.2, na, 5, na, na},
    {"empty bins are never the threshold", make_hist(0, {10, 0, 2, 1}), 0, 3, 1.0, 2, na, na, na},
    {"foot: the last of the equal smallest counts", make_hist(0, {10, 1, 5, 1, 3}), 0, 4, 1.0, 1, na, na, na},
    {"peak is the last non-empty bin", make_hist(0, {1, 2, 9, 0, 0}), 0, 4, 1.0, -1, 2, na, na},
    {"peak is the window's last bin", make_hist(0, {1, 2, 3, 9}), 1, 3, 1.0, 0, 0, na, na},
    {"segment as high as the peak", make_hist(0, {0, 5, 0, 5, 5, 0}), 0, 5, 1.0, 1, 1, na, na},
    {"all-zero window", make_hist(20, {0, 0, 0, 0}), 0, 100, 1.0, 19, 20, 22, 20},
    {"flat window", make_hist(4, {7, 7, 7}), 0, 100, 1.0, na, 4, na, 4},
    {"one-bin window", make_hist(0, {1, 2, 3, 4, 5}), 2, 2, 1.0, 1, 1, 2, 2},
  };
  for (const Case &c : cases) {
    const int *h = c.hist.data();
    // With no usable bin beyond the peak, the expected triangle result is one below the window: -1
    // for 0..4, 0 for 1..3, and 19 for a histogram starting at 20.
    if (c.triangle != na) {
      EXPECT_EQ(c.triangle, Int_Histogram_Triangle_Threshold(h, c.low, c.high)) << c.what;
    }
    if (c.triangle2 != na) {
      EXPECT_EQ(c.triangle2, Int_Histogram_Triangle_Threshold2(h, c.low, c.high, c.alpha)) << c.what;
    }
    if (c.rc != na) {
      EXPECT_EQ(c.rc, Int_Histogram_Rc_Threshold(h, c.low, c.high)) << c.what;
    }
    if (c.stable != na) {
      EXPECT_EQ(c.stable, Int_Histogram_Stable_Point(h, c.low, c.high)) << c.what;
    }
  }
}

TEST(IntHistogram, Equalize)
{
  struct Case {
    Hist hist;
    int min, max;
    std::vector<int> grey;
  } const cases[] = {
    {peaked, 0, 255, {0, 110, 177, 210, 232, 243, 243, 255}},
    {peaked, 10, 20, {10, 14, 16, 18, 19, 19, 19, 20}},
    {make_hist(3, {0, 4, 0, 4}), 255, 0, {255, 128, 128, 0}},  // a falling map
    {make_hist(0, {9, 0, 0}), 0, 255, {0, 0, 0}},  // every count in the first bin
    {make_hist(0, {0, 0}), 5, 9, {5, 5}},
  };
  // Levels follow the running count without the first bin: for the peaked histogram 10 of 23 gives
  // 10 * 255 / 23 = 110.9, truncated to 110. If all counts sit in the first bin that divisor would
  // be zero, and every level is min.
  for (const Case &c : cases) {
    int *out = Int_Histogram_Equalize(c.hist.data(), c.min, c.max);
    ASSERT_NE(nullptr, out);
    // The result keeps the histogram layout, so the levels start at index 2.
    EXPECT_EQ(c.hist[0], out[0]);
    EXPECT_EQ(c.hist[1], out[1]);
    EXPECT_EQ(c.grey, take(out + 2, c.grey.size())) << "to " << c.min << ".." << c.max;
    free(out);
  }
}

TEST(IntHistogram, EqualCountMap)
{
  struct Case {
    Hist hist;
    int nbin;
    std::vector<int> levels;
  } const cases[] = {
    {peaked, 3, {0, 0, 1, 2, 2, 2, 2, 2}},
    {peaked, 8, {0, 1, 2, 3, 4, 5, 6, 7}},  // as many levels as bins: the identity
    {peaked, 100, {0, 1, 2, 3, 4, 5, 6, 7}},
    {peaked, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
    {peaked, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {peaked, -4, {0, 0, 0, 0, 0, 0, 0, 0}},
    {make_hist(0, {1, 1, 1, 1, 1, 1}), 2, {0, 0, 0, 1, 1, 1}},
    {make_hist(0, {3, 2, 3}), 2, {0, 1, 1}},  // overshoot equals shortfall: the bin opens a level
    {make_hist(0, {0, 0, 0, 0}), 2, {0, 0, 0, 1}},
  };
  // For {3, 2, 3} and 2 levels the share is 8 / 2 = 4. The first bin is 1 short and adding the
  // second would be 1 over, so the tie opens level 1.
  for (const Case &c : cases) {
    int *fresh = Int_Histogram_Equal_Map(c.hist.data(), c.nbin, nullptr);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(c.levels, take(fresh, c.levels.size())) << "nbin " << c.nbin;
    free(fresh);
    // Filled with -1, which is not a level, so an entry the call skipped would show.
    std::vector<int> given(c.levels.size(), -1);
    EXPECT_EQ(given.data(), Int_Histogram_Equal_Map(c.hist.data(), c.nbin, given.data()));
    EXPECT_EQ(c.levels, given) << "nbin " << c.nbin;
  }
}

TEST(IntHistogram, EqualInfoMap)
{
  struct Case {
    Hist hist;
    int nbin;
    std::vector<int> levels;
  } const cases[] = {
    // Weights ln(count) + ln(value), ln(count) at value 0, 0 for an empty bin.
    {make_hist(0, {5, 0, 3, 8, 1, 2, 7, 4}), 3, {0, 0, 0, 0, 1, 1, 2, 2}},
    {make_hist(0, {5, 0, 3, 8, 1, 2, 7, 4}), 2, {0, 0, 0, 0, 0, 1, 1, 1}},
    {make_hist(100, {5, 0, 3, 8, 1, 2, 7, 4, 9, 9, 1, 1}), 4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},
    {make_hist(0, {5, 0, 3}), 3, {0, 1, 2}},
    {make_hist(0, {5, 0, 3}), 0, {0, 0, 0}},
  };
  // In the second case the weights total about 17.34, so each of 2 levels aims at 8.67. Values 0
  // to 4 reach 7.97, and value 5 would bring 10.27, which is further off, so value 5 opens level
  // 1.
  for (const Case &c : cases) {
    int *fresh = Int_Histogram_Equal_Info_Map(c.hist.data(), c.nbin, nullptr);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(c.levels, take(fresh, c.levels.size())) << "nbin " << c.nbin;
    free(fresh);
  }
}

TEST(IntHistogram, InfoMapOf16BitChannelStaysWithin8Bits)
{
  // A 16-bit channel's histogram of 4000 values from 1000 on, mapped to 256 levels.
  std::vector<int> counts(4000);
  for (size_t i = 0; i < counts.size(); ++i) {
    // Fixed arithmetic instead of random numbers: remainders from 0 to 612, with a spike of 5000
    // on every 17th bin. Bin 613 comes out empty.
    counts[i] = static_cast<int>((i * 7919) % 613) + (i % 17 == 0 ? 5000 : 0);
  }
  const Hist h = make_hist(1000, counts);
  int *map = Int_Histogram_Equal_Info_Map(h.data(), 256, nullptr);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(0, map[0]);
  for (size_t i = 1; i < counts.size(); ++i) {
    ASSERT_GE(map[i], map[i - 1]) << i;
    ASSERT_LE(map[i], 255) << i;
  }
  // Without a lower bound, a map that stayed at level 0 would pass the checks above.
  EXPECT_GE(map[counts.size() - 1], 250);
  free(map);
}

// Counts whose products with the bin span, or whose sums, pass 2^31: the 32-bit forms wrap.
TEST(IntHistogram, LargeCountsUse64BitIntermediates)
{
  const Hist million8 = make_hist(0, {100, 4200000, 4200000, 100});  // 8.4 million counts
  int *grey = Int_Histogram_Equalize(million8.data(), 0, 65535);
  ASSERT_NE(nullptr, grey);
  EXPECT_EQ((std::vector<int>{0, 32767, 65534, 65535}), take(grey + 2, 4));
  free(grey);

  // Here 8500001 * 255 is about 2.17e9, just past 2^31.
  const Hist million85 = make_hist(0, {1, 4250000, 4250000, 1});
  grey = Int_Histogram_Equalize(million85.data(), 0, 255);
  ASSERT_NE(nullptr, grey);
  EXPECT_EQ((std::vector<int>{0, 127, 254, 255}), take(grey + 2, 4));
  free(grey);

  std::vector<int> plateau(256, 0);
  // The sum, 8.5e8, still fits in 32 bits, but one count times the span of 255 does not.
  std::fill(plateau.begin(), plateau.begin() + 100, 8500000);
  const Hist wide = make_hist(0, plateau);
  EXPECT_EQ(99, Int_Histogram_Stable_Point(wide.data(), 0, 255));

  const Hist huge = make_hist(0, std::vector<int>(8, 400000000));  // 3.2e9 counts in all
  // Half of 3.2e9 is 1.6e9, which four bins use up exactly, so the fifth, value 4, is the answer.
  EXPECT_EQ(4, Int_Histogram_Quantile(huge.data(), 0.5));
  int *map = Int_Histogram_Equal_Map(huge.data(), 2, nullptr);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}), take(map, 8));
  free(map);
}

TEST(IntHistogram, Print)
{
  testing::internal::CaptureStdout();
  Print_Int_Histogram(small_hist.data());
  // Numbers are right-aligned to three characters and each is followed by a space, the last one
  // included.
  EXPECT_EQ("Histogram:\nValue:  10  11  12 \nCount:   5   0   7 \n", testing::internal::GetCapturedStdout());
}

}  // namespace
