// Applying thresholds, the histogram selectors and the stack wrappers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stack_support.hpp"
#include "vq_int_histogram.h"
#include "vq_stack_lib.h"
#include "vq_stack_threshold.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Tests three layers: applying a threshold to a stack, choosing one from an int histogram, and the
// wrappers that do both for a stack. stack_of builds a single row, or derives the depth from width
// and height, in which case w * h must divide the number of values. values_of copies voxels back
// out for comparison, and hist builds the selectors' input by hand. The wrapper tests also capture
// the printed threshold, as that output is part of what they fix.
template <typename T>
Stack_Ptr stack_of(std::vector<T> values, int w = 0, int h = 1)
{
  const int n = int(values.size());
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w == 0 ? n : w, h, w == 0 ? 1 : n / (w * h)));
  std::copy(values.begin(), values.end(), voxels<T>(s.get()));
  return s;
}

template <typename T>
std::vector<T> values_of(const Stack *s)
{
  return std::vector<T>(voxels<T>(s), voxels<T>(s) + vq_test::voxel_count(s));
}

// first value, counts -> the int histogram layout.
std::vector<int> hist(int first, std::vector<int> counts)
{
  std::vector<int> h{int(counts.size()), first};
  h.insert(h.end(), counts.begin(), counts.end());
  return h;
}

class StackThreshold : public vq_test::Pool_Balanced_Test {};

TEST_F(StackThreshold, Applying)
{
  Stack_Ptr g = stack_of<uint8_t>({3, 5, 6});
  EXPECT_EQ(0, Stack_Threshold(g.get(), 0));
  EXPECT_EQ((std::vector<uint8_t>{3, 5, 6}), values_of<uint8_t>(g.get()));
  // The threshold value itself is cleared: 5 goes to 0 and only 6 stays. The return value is 1
  // here, against 0 for the call above that left the stack alone.
  EXPECT_EQ(1, Stack_Threshold(g.get(), 5));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 6}), values_of<uint8_t>(g.get()));
  Stack_Ptr l = stack_of<uint8_t>({3, 5, 6});
  // The lower form clears from the threshold upwards, so 5 is removed in this direction too.
  EXPECT_EQ(1, Stack_Lower_Threshold(l.get(), 5));
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0}), values_of<uint8_t>(l.get()));
  EXPECT_EQ(0, Stack_Lower_Threshold(l.get(), -2));
  Stack_Ptr u = stack_of<uint16_t>({40000, 65535, 2});
  // GREY16 compares unsigned: 40000 is cleared as equal to the threshold, and 65535 stays.
  EXPECT_EQ(1, Stack_Threshold(u.get(), 40000));
  EXPECT_EQ((std::vector<uint16_t>{0, 65535, 0}), values_of<uint16_t>(u.get()));
  Stack_Ptr f = stack_of<float>({5.0f, 5.5f});
  Stack_Threshold_Binarize(f.get(), 5);
  EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), values_of<float>(f.get()));
  Stack_Ptr neg = stack_of<double>({-3.0, -1.0, 0.5});
  // Real kinds accept a negative threshold: -3 is cleared, while -1 lies above -2 and stays.
  EXPECT_EQ(1, Stack_Threshold(neg.get(), -2));
  EXPECT_EQ((std::vector<double>{0.0, -1.0, 0.5}), values_of<double>(neg.get()));
  Stack_Ptr slices = stack_of<uint8_t>({1, 4, 9, 1, 4, 9}, 3, 1);
  // One threshold per slice, so the array needs as many entries as the stack has planes. Slice 0
  // uses 3 and turns 1, 4, 9 into 0, 1, 1; slice 1 uses 0 and sets all three.
  const int per_slice[2] = {3, 0};
  Stack_Threshold_Binarize_S(slices.get(), per_slice);
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 1, 1, 1, 1}), values_of<uint8_t>(slices.get()));
  // A null stack is accepted by these three calls, and the two that return a value give 0.
  EXPECT_EQ(0, Stack_Threshold(nullptr, 3));
  EXPECT_EQ(0, Stack_Lower_Threshold(nullptr, 3));
  Stack_Threshold_Binarize(nullptr, 3);
}

TEST_F(StackThreshold, ColorEndsTheProcess)
{
  Stack_Ptr c(Make_Stack(COLOR, 2, 1, 1));
  EXPECT_DEATH(Stack_Threshold(c.get(), 3), "Unsupported stack kind\\.: .*\nProgram aborted because of an error: data type error");
  EXPECT_DEATH(Stack_Threshold_Binarize(c.get(), 3), "Unsupported stack kind\\.: ");
}

TEST(HistSelectors, Table)
{
  // low, high and expected are voxel values, not bin indices: with first 10, the answer 11 is bin
  // 1.
  struct Case {
    const char *name;
    int (*select)(int *, int, int);
    int first;
    std::vector<int> counts;
    int low, high, expected;
  } cases[] = {
      {"rc two peaks", Hist_Rcthre, 10, {10, 0, 0, 10}, 0, 100, 11},
      {"rc one bin", Hist_Rcthre, 3, {5}, 0, 100, 3},
      {"dp ratio", Hist_Dpthre, 0, {9, 4, 3}, 0, 100, 1},
      {"dp zero counts never pass", Hist_Dpthre, 0, {0, 0, 0}, 0, 100, 0},
      {"dp zero after count", Hist_Dpthre, 5, {3, 0, 4, 3}, 0, 100, 7},
      {"dp none", Hist_Dpthre, 2, {1, 5, 20}, 0, 100, 2},
      {"sp flat", Hist_Spthre, 4, {7, 7, 7}, 0, 100, 4},
      {"sp falls", Hist_Spthre, 0, {100, 60, 10, 0, 5}, 0, 100, 1},
      {"sp window", Hist_Spthre, 0, {1, 100, 60, 10, 0, 5}, 1, 100, 2},
      {"tp flat", Hist_Tpthre, 4, {7, 7, 7}, 0, 100, 4},
      {"tp fall passes at once", Hist_Tpthre, 0, {100, 50, 10, 11, 0}, 0, 100, 0},
      {"tp steep rise then level", Hist_Tpthre, 0, {0, 100, 100}, 0, 100, 1},
      {"dp2 flat", Hist_Dpthre2, 4, {7, 7, 7}, 0, 100, 4},
      {"dp2 minimum first", Hist_Dpthre2, 0, {0, 9, 8}, 0, 100, 0},
      {"dp2 line", Hist_Dpthre2, 0, {100, 40, 20, 0, 30}, 0, 100, 3},
      {"dp2 early", Hist_Dpthre2, 0, {100, 90, 20, 0, 30}, 0, 100, 0},
      {"tp2 few bins", Hist_Tpthre2, 0, {5, 0, 3, 2}, 0, 100, 0},
  };
  // Two rows traced. For sp falls, the counts rescaled to 0 .. 4 begin 4, 2, 0; bin 2 is the first
  // below its own index, so the answer is the bin before it, 1. For tp steep rise then level, the
  // rescaled counts are 0, 2, 2; the first rise of at most 1 comes at bin 2, so the answer is
  // again 1.
  for (const Case &c : cases) {
    // Each case gets its own histogram, because some selectors overwrite the counts.
    std::vector<int> h = hist(c.first, c.counts);
    EXPECT_EQ(c.expected, c.select(h.data(), c.low, c.high)) << c.name;
  }
}

TEST(HistSelectors, RcRecordsCentroidsAndSharesTheIteration)
{
  std::vector<int> h = hist(10, {10, 0, 0, 10});
  double c1 = -1, c2 = -1;
  // Starts from bin (10 + 13) / 2.0 - 10 = 1: centroids 0 and 2 + 1.
  EXPECT_EQ(11, Hist_Rcthre_R(h.data(), 0, 100, &c1, &c2));
  EXPECT_EQ(0.0, c1);
  // Centroids are bin positions, so 3 stands for value 13. The midpoint (0 + 3) / 2 = 1.5
  // truncates to bin 1 again, which ends the iteration at value 11.
  EXPECT_EQ(3.0, c2);
  std::vector<int> one = hist(0, {4});
  EXPECT_EQ(0, Hist_Rcthre_R(one.data(), 0, 100, &c1, &c2));
  EXPECT_EQ(0.0, c1);
  EXPECT_EQ(0.0, c2);
  std::vector<int> r = hist(-5, {3, 9, 1, 0, 2, 8, 8, 1, 0, 0, 4});
  // The lower bound starts at -6, one below the first value, and moves on into the histogram.
  for (int low = -6; low < 4; ++low) {
    EXPECT_EQ(Int_Histogram_Rc_Threshold(r.data(), low, 100), Hist_Rcthre(r.data(), low, 100));
  }
}

// (count - hmin) * (n - 1) no longer fits 32 bits with counts of 10^5 over 65536 bins.
TEST(HistSelectors, RescalingInSixtyFourBits)
{
  const int n = 65536;
  std::vector<int> counts(n);
  for (int i = 0; i < n; ++i) {
    // 100000 * 65535 is 6553500000, beyond 32 bits. The first three counts are 100000, 70000 and
    // 40000; the rest are scattered below 50000 but the same on every run.
    counts[i] = i < 3 ? 100000 - 30000 * i : (i * 7919) % 50000;
  }
  // Forces the minimum count to 0, which the lambda below takes for granted, as it does the
  // maximum of 100000.
  counts[n - 1] = 0;
  auto scaled = [&](int i) { return (int64_t{counts[i]} - 0) * (n - 1) / 100000; };
  int expected_sp = 0;
  for (int i = 0; i < n; ++i) {
    if (scaled(i) < i) {
      expected_sp = i - 1;
      break;
    }
  }
  int expected_tp = 0;
  // Bin 1 already qualifies, as a fall from 65535 to 45874 is also a rise of at most 1, so the
  // expected result is 0.
  for (int i = 1; i < n; ++i) {
    if (scaled(i) - scaled(i - 1) <= 1) {
      expected_tp = i - 1;
      break;
    }
  }
  std::vector<int> h = hist(0, counts);
  EXPECT_EQ(expected_sp, Hist_Spthre(h.data(), 0, n));
  // Hist_Spthre rescales in place while it scans and stops at the deciding bin, so the bin after
  // that still holds its raw count.
  for (int i = 0; i <= expected_sp + 1; ++i) {
    EXPECT_EQ(scaled(i), h[2 + i]) << "bin " << i;
  }
  EXPECT_EQ(counts[expected_sp + 2], h[2 + expected_sp + 2]);
  std::vector<int> h2 = hist(0, counts);
  EXPECT_EQ(expected_tp, Hist_Tpthre(h2.data(), 0, n));
  // Hist_Tpthre rescales beyond its answer. Bin n - 2 is checked because the last bin is 0 either
  // way.
  EXPECT_EQ(scaled(n - 2), h2[2 + n - 2]);
  std::vector<int> h3 = hist(0, counts);
  const std::vector<int> before = h3;
  Hist_Dpthre2(h3.data(), 0, n);
  // Hist_Dpthre2 must leave the caller's histogram as it was.
  EXPECT_EQ(before, h3);
}

// Bins whose shape is known: a steep fall then a long flat tail bends sharply at bin 3.
TEST(HistSelectors, CurvatureFindsTheCorner)
{
  std::vector<int> h = hist(100, {1000, 700, 400, 100, 95, 90, 85, 80, 75, 70});
  const std::vector<int> before = h;
  // Counts fall by 300 per bin up to bin 3 and by 5 afterwards, so the corner is value 100 + 3.
  // The high bound of -1 does not shut out any of these bins.
  EXPECT_EQ(103, Hist_Tpthre2(h.data(), 0, -1));
  EXPECT_EQ(before, h);
  // Candidates outside the window are not scored.
  EXPECT_EQ(104, Hist_Tpthre2(h.data(), 104, -1));
}

TEST_F(StackThreshold, WrappersPrintAndApply)
{
  Stack_Ptr g = stack_of<uint8_t>({10, 10, 11, 13, 13, 13});
  EXPECT_EQ(11, Stack_Find_Threshold_RC(g.get(), 0, 255));
  // The find form only returns the threshold; the call after it also clears everything up to 11.
  EXPECT_EQ((std::vector<uint8_t>{10, 10, 11, 13, 13, 13}), values_of<uint8_t>(g.get()));
  EXPECT_EQ(11, Stack_Threshold_RC(g.get(), 0, 255));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 13, 13, 13}), values_of<uint8_t>(g.get()));

  Stack_Ptr m = stack_of<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // The median of ten values is sorted[5] = 6, and 6 is cleared along with the smaller values.
  EXPECT_EQ(6, Stack_Threshold_Median(m.get()));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 7, 8, 9, 10}), values_of<uint8_t>(m.get()));

  Stack_Ptr d = stack_of<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2});
  testing::internal::CaptureStdout();
  Stack_Threshold_Dp(d.get(), 0, 255);
  EXPECT_EQ("Threshold: 1\n", testing::internal::GetCapturedStdout());
  // The counts 9, 4, 3 are those of the dp ratio row above. Threshold 1 clears the four 1s as
  // well, which leaves 13 zeros and the three 2s.
  EXPECT_EQ(3u, vq_test::voxel_count(d.get()) - std::count(d->array, d->array + 16, 0));
}

TEST_F(StackThreshold, MethodDispatch)
{
  Stack_Ptr g = stack_of<uint8_t>({0, 3, 9, 0});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // This dispatcher does not know the median method: it reports that on stderr and goes on with
  // threshold 0. It also binarizes g, although its name speaks only of finding.
  EXPECT_EQ(0, Stack_Find_Threshold_A(g.get(), THRESHOLD_MEDIAN));
  EXPECT_EQ("Unexpeced value.: Unrecognized thresholding method\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("Threshold: 0\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 1, 0}), values_of<uint8_t>(g.get()));
  Stack_Ptr o = stack_of<uint8_t>({0, 3, 9, 0});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Stack_Threshold_Binarize_A(o.get(), THRESHOLD_OTSU);
  // The stderr text is drained without being compared, so this case fixes only the printed
  // threshold and the voxels.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("Threshold: 0\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 1, 0}), values_of<uint8_t>(o.get()));
}

// A stack without non-flat local maxima has no local-maxima histogram: threshold 0.
TEST_F(StackThreshold, NoLocalMaxima)
{
  Stack_Ptr flat = stack_of<uint8_t>({4, 4, 4, 4});
  testing::internal::CaptureStdout();
  Stack_Threshold_Tp3(flat.get(), 0, 255);
  Stack_Threshold_Tp4(flat.get(), 0, 255);
  // One line from each of the two calls.
  EXPECT_EQ("Threshold: 0\nThreshold: 0\n", testing::internal::GetCapturedStdout());
  // Threshold 0 clears nothing here, since every voxel is 4.
  EXPECT_EQ((std::vector<uint8_t>{4, 4, 4, 4}), values_of<uint8_t>(flat.get()));
  EXPECT_EQ(0, Stack_Find_Threshold_Locmax2(flat.get(), 0, 255, 1.0));
  EXPECT_EQ(0, Stack_Find_Threshold_Locmax_L2(flat.get(), 0, 255, 1.0));
}

}  // namespace
