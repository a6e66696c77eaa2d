// Whole-stack statistics against sequential double sums written out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "stack_support.hpp"
#include "vq_stack_stat.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Compares whole-stack statistics with hand-worked values and then with a plain scan over random
// stacks of four voxel kinds. stack_of lays its values out as a single row, so an expected index
// is simply the position in the list. check_against_scan computes sums and extremes in storage
// order and demands exact equality. COLOR stacks come last: they give zero and a message on
// stderr.
template <typename T>
Stack_Ptr stack_of(std::vector<T> values)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), int(values.size()), 1, 1));
  std::copy(values.begin(), values.end(), voxels<T>(s.get()));
  return s;
}

class StackStat : public vq_test::Pool_Balanced_Test {};

TEST_F(StackStat, EdgeCases)
{
  size_t index = 99;
  Stack_Ptr g = stack_of<uint8_t>({3, 7, 7, 1});
  // Both 7s tie, and the first one, at index 1, is reported. The start value 99 shows that index
  // is written.
  EXPECT_EQ(7.0, Stack_Max(g.get(), &index));
  EXPECT_EQ(1u, index);
  EXPECT_EQ(1.0, Stack_Min(g.get(), &index));
  EXPECT_EQ(3u, index);
  EXPECT_EQ(7.0, Stack_Max(g.get(), nullptr));

  Stack_Ptr f = stack_of<float>({0.0f, -0.5f, 2.0f});
  // The area counts non-zero voxels, so -0.5 is included; the form with a threshold counts only
  // values strictly above it.
  EXPECT_EQ(2u, Stack_Fgarea(f.get()));
  EXPECT_EQ(1u, Stack_Fgarea_T(f.get(), 0));

  Stack_Ptr q = stack_of<uint8_t>({1, 2, 3, 4});
  EXPECT_EQ(2.5, Stack_Mean(q.get()));
  // The variance divides by n, not n - 1: 30 / 4 - 2.5 * 2.5 = 1.25.
  EXPECT_EQ(1.25, Stack_Var(q.get()));

  Stack_Ptr u = stack_of<uint16_t>({40000, 100, 65535, 32768});
  EXPECT_EQ(65535.0, Stack_Max(u.get(), &index));
  EXPECT_EQ(2u, index);
  EXPECT_EQ(100.0, Stack_Min(u.get(), &index));
  EXPECT_EQ(1u, index);
  // Read as signed 16-bit numbers, 40000, 65535 and 32768 would be negative and none of them
  // counted.
  EXPECT_EQ(3u, Stack_Fgarea_T(u.get(), 32767));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  Stack_Ptr n = stack_of<double>({nan, 0.0, -1.0});
  // NaN differs from zero, so it counts as foreground.
  EXPECT_EQ(2u, Stack_Fgarea(n.get()));
  Stack_Ptr tail_nan = stack_of<double>({1.0, nan, 5.0});
  // A NaN in the middle must not hide the larger value after it.
  EXPECT_EQ(5.0, Stack_Max(tail_nan.get(), &index));
  EXPECT_EQ(2u, index);

  Stack_Ptr common = stack_of<uint8_t>({4, 9, 9, 4, 200, 200, 200});
  // Within 0 .. 100 the values 4 and 9 both occur twice, and the smaller wins. The bounds -1, -1
  // let in 200, which occurs three times.
  EXPECT_EQ(4, Stack_Common_Intensity(common.get(), 0, 100));
  EXPECT_EQ(200, Stack_Common_Intensity(common.get(), -1, -1));
  Stack_Ptr all_nan = stack_of<double>({nan, nan});
  EXPECT_EQ(0, Stack_Common_Intensity(all_nan.get(), 0, 10));
}

// Sums equal the sequential double sum in storage order; extremes the first in storage order.
template <typename T>
void check_against_scan(const Stack *s)
{
  const T *p = voxels<T>(s);
  const size_t n = vq_test::voxel_count(s);
  double sum = 0.0, sq = 0.0;
  size_t imax = 0, imin = 0;
  size_t fg = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(p[i]);
    sum += v;
    sq += v * v;
    // The strict comparison keeps the first of equal extremes.
    imax = p[i] > p[imax] ? i : imax;
    imin = p[i] < p[imin] ? i : imin;
    fg += p[i] != T{0};
  }
  size_t index = 0;
  // Floating-point addition depends on order, so exact equality holds a change in Stack_Sum to the
  // result of adding in storage order.
  EXPECT_EQ(sum, Stack_Sum(s));
  EXPECT_EQ(sq, Stack_Square_Sum(s));
  EXPECT_EQ(sum / double(n), Stack_Mean(s));
  EXPECT_EQ(sq / double(n) - (sum / double(n)) * (sum / double(n)), Stack_Var(s));
  EXPECT_EQ(static_cast<double>(p[imax]), Stack_Max(s, &index));
  EXPECT_EQ(imax, index);
  EXPECT_EQ(static_cast<double>(p[imin]), Stack_Min(s, &index));
  EXPECT_EQ(imin, index);
  EXPECT_EQ(fg, Stack_Fgarea(s));
}

TEST_F(StackStat, RandomStacksOfEveryKind)
{
  Stack_Ptr g = vq_test::random_stack<uint8_t>(97, 61, 7, 3);
  check_against_scan<uint8_t>(g.get());
  // Above 2^53 / 65535^2 voxels the GREY16 squares leave the integer path.
  Stack_Ptr big = vq_test::random_stack<uint16_t>(1500, 1500, 1, 4);
  // 1500 * 1500 is 2250000 voxels, above the limit of roughly 2097216; the next stack, with 2400,
  // stays below it.
  check_against_scan<uint16_t>(big.get());
  Stack_Ptr small = vq_test::random_stack<uint16_t>(40, 30, 2, 5);
  check_against_scan<uint16_t>(small.get());
  Stack_Ptr f = vq_test::random_stack<float>(33, 17, 5, 6, -50.0, 50.0);
  check_against_scan<float>(f.get());
  Stack_Ptr d = vq_test::random_stack<double>(33, 17, 5, 7, -1e6, 1e6);
  check_against_scan<double>(d.get());
}

TEST_F(StackStat, ColorStacksReportAndGiveZero)
{
  Stack_Ptr c(Make_Stack(COLOR, 2, 1, 1));
  size_t index = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0.0, Stack_Max(c.get(), &index));
  EXPECT_EQ("Warning: exception thrown\n", testing::internal::GetCapturedStderr());
  // The index is set to 0 even though no maximum was found.
  EXPECT_EQ(0u, index);
  const std::string sum_line =
      "Unsupported image kind: Make sure the stack kind is one of the following:\n GREY, GREY16, FLOAT32, FLOAT64\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(0.0, Stack_Var(c.get()));
  // Stack_Var reports the kind twice for a single call.
  EXPECT_EQ(sum_line + sum_line, testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  EXPECT_EQ(0u, Stack_Fgarea_T(c.get(), 3));
  EXPECT_EQ("Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n", testing::internal::GetCapturedStderr());
}

}  // namespace
