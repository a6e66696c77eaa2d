/*
 * Checks sums, means, variances, covariances, extrema and correlations of the typed-array members
 * against results worked out by hand. The Stat specialisations give the functions of each element
 * type common names, so one typed test body runs for six types. The plain tests call single
 * members where the result depends on the element type: wrapping, truncation, NaN, float rounding
 * and mask rules. Each test builds its own input, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarray_api.hpp"
#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace {

// Declared without a definition, so a type in Members that has no specialisation fails to compile
// instead of silently testing nothing.
template <typename T>
struct Stat;

template <>
struct Stat<double> {
  static constexpr auto mean = darray_mean;
  static constexpr auto sum_d = darray_sum_d;
  static constexpr auto mean_d = darray_mean_d;
  static constexpr auto mean_d_m = darray_mean_d_m;
  static constexpr auto var = darray_var;
  static constexpr auto cov = darray_cov;
};
template <>
struct Stat<float> {
  static constexpr auto mean = farray_mean;
  static constexpr auto sum_d = farray_sum_d;
  static constexpr auto mean_d = farray_mean_d;
  static constexpr auto mean_d_m = farray_mean_d_m;
  static constexpr auto var = farray_var;
  static constexpr auto cov = farray_cov;
};
template <>
struct Stat<int> {
  static constexpr auto mean = iarray_mean;
  static constexpr auto sum_d = iarray_sum_d;
  static constexpr auto mean_d = iarray_mean_d;
  static constexpr auto mean_d_m = iarray_mean_d_m;
  static constexpr auto var = iarray_var;
  static constexpr auto cov = iarray_cov;
};
template <>
struct Stat<int64_t> {
  static constexpr auto mean = i64array_mean;
  static constexpr auto sum_d = i64array_sum_d;
  static constexpr auto mean_d = i64array_mean_d;
  static constexpr auto mean_d_m = i64array_mean_d_m;
  static constexpr auto var = i64array_var;
  static constexpr auto cov = i64array_cov;
};
template <>
struct Stat<vq_uint16> {
  static constexpr auto mean = u16array_mean;
  static constexpr auto sum_d = u16array_sum_d;
  static constexpr auto mean_d = u16array_mean_d;
  static constexpr auto mean_d_m = u16array_mean_d_m;
  static constexpr auto var = u16array_var;
  static constexpr auto cov = u16array_cov;
};
template <>
struct Stat<vq_uint8> {
  static constexpr auto mean = u8array_mean;
  static constexpr auto sum_d = u8array_sum_d;
  static constexpr auto mean_d = u8array_mean_d;
  static constexpr auto mean_d_m = u8array_mean_d_m;
  static constexpr auto var = u8array_var;
  static constexpr auto cov = u8array_cov;
};

template <typename T>
class Statistics : public testing::Test {};
using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(Statistics, Members);

TYPED_TEST(Statistics, VarianceAndCovariance)
{
  using T = TypeParam;
  const std::vector<T> x = {1, 2, 3, 4};
  // The squares add up to 30 and the elements to 10, so the variance is (30 - 10·10/4) / 3 = 5/3:
  // the divisor is n - 1.
  EXPECT_DOUBLE_EQ(5.0 / 3.0, Stat<T>::var(x.data(), 4));
  // With n - 1 as divisor, one element would give 0/0; lengths 1 and 0 must return exactly 0
  // instead.
  EXPECT_EQ(0.0, Stat<T>::var(x.data(), 1));
  EXPECT_EQ(0.0, Stat<T>::var(x.data(), 0));
  const std::vector<T> a = {1, 2, 3};
  const std::vector<T> b = {2, 4, 6};
  // The products add up to 2 + 8 + 18 = 28, less 6·12/3 = 24 leaves 4, and 4 / 2 = 2.
  EXPECT_DOUBLE_EQ(2.0, Stat<T>::cov(a.data(), b.data(), 3));
  EXPECT_EQ(0.0, Stat<T>::cov(a.data(), b.data(), 1));
  EXPECT_DOUBLE_EQ(Stat<T>::var(a.data(), 3), Stat<T>::cov(a.data(), a.data(), 3));
}

TYPED_TEST(Statistics, MeansInDouble)
{
  using T = TypeParam;
  // The sum 101 still fits 8 bits and is not a multiple of 4, so 25.25 shows that the division
  // happens in double.
  const std::vector<T> x = {10, 20, 30, 41};
  EXPECT_EQ(101.0, Stat<T>::sum_d(x.data(), 4));
  EXPECT_EQ(25.25, Stat<T>::mean_d(x.data(), 4));
  // No elements means 0/0 in double, hence NaN, while the sum of nothing is 0.
  EXPECT_TRUE(std::isnan(Stat<T>::mean_d(x.data(), 0)));
  EXPECT_EQ(0.0, Stat<T>::sum_d(x.data(), 0));
  // The divisor is the number of selected entries: 10 and 30 give 40 / 2 = 20. With nothing
  // selected the result is 0, unlike the NaN of the unmasked mean. The temporary mask vector lives
  // until the end of the full expression, so its pointer stays valid during the call.
  EXPECT_EQ(20.0, Stat<T>::mean_d_m(x.data(), 3, std::vector<int>{1, 2, 1}.data()));
  EXPECT_EQ(0.0, Stat<T>::mean_d_m(x.data(), 3, std::vector<int>{0, 0, 0}.data()));
  EXPECT_EQ(0.0, Stat<T>::mean_d_m(x.data(), 0, nullptr));
}

TYPED_TEST(Statistics, MeanInTheElementType)
{
  using T = TypeParam;
  const std::vector<T> x = {3, 4};
  // 7 / 2 is 3.5 for the real members and truncates to 3 for the integer ones.
  const T expected = std::is_floating_point_v<T> ? T(3.5) : T(3);
  EXPECT_EQ(expected, Stat<T>::mean(x.data(), 2));
}

TEST(StatisticsExamples, IntegerMeansTruncateAndWrap)
{
  // -3 / 2 truncates towards zero to -1; rounding down would give -2.
  const int neg[] = {-3, 0};
  EXPECT_EQ(-1, iarray_mean(neg, 2));
  EXPECT_EQ(-1.5, iarray_mean_d(neg, 2));
  const vq_uint8 bytes[] = {200, 100};
  // The 8-bit sum wraps before the division: 300 mod 256 = 44, and 44 / 2 = 22. The double version
  // sums without wrapping.
  EXPECT_EQ(22, u8array_mean(bytes, 2));
  EXPECT_EQ(150.0, u8array_mean_d(bytes, 2));
  const vq_uint16 words[] = {60000, 10000};
  EXPECT_EQ(2232, u16array_mean(words, 2));  // (70000 mod 65536) / 2
}

// A length that converts to 0 in the element type gives 0 instead of a division by zero.
TEST(StatisticsExamples, LengthsThatConvertToZero)
{
  // Both the sum and the length are 256, which is 0 in 8 bits, so the divisor itself vanishes.
  const std::vector<vq_uint8> bytes(256, 1);
  EXPECT_EQ(0, u8array_mean(bytes.data(), bytes.size()));
  EXPECT_EQ(1.0, u8array_mean_d(bytes.data(), bytes.size()));
  std::vector<vq_uint8> more(300, 1);
  more[0] = 100;
  EXPECT_EQ(3, u8array_mean(more.data(), more.size()));  // (399 mod 256) / (300 mod 256)
  const std::vector<vq_uint16> words(65536, 1);
  EXPECT_EQ(0, u16array_mean(words.data(), words.size()));
  // A true length of 0 follows the same rule: integer members return 0, real members compute 0/0
  // and return NaN. The null pointer is acceptable because there is no element to read.
  EXPECT_EQ(0, iarray_mean(nullptr, 0));
  EXPECT_EQ(0, i64array_mean(nullptr, 0));
  EXPECT_TRUE(std::isnan(darray_mean(nullptr, 0)));
  EXPECT_TRUE(std::isnan(farray_mean(nullptr, 0)));
}

TEST(StatisticsExamples, MeanSkippingNaNDividesByTheFullLength)
{
  // NaN is left out of the sum but still counted in the length: (1 + 3) / 3, not 4 / 2. An array
  // of NaN therefore gives 0 / 2 = 0, and only length 0 gives NaN here.
  const double x[] = {1, NaN, 3};
  EXPECT_DOUBLE_EQ(4.0 / 3.0, darray_mean_n(x, 3));
  const double all_nan[] = {NaN, NaN};
  EXPECT_EQ(0.0, darray_mean_n(all_nan, 2));
  EXPECT_TRUE(std::isnan(darray_mean_n(x, 0)));
}

// Products of two elements are formed in the member's arithmetic before the double sums: 32-bit
// int for the small unsigned members, so 255·255 stays exact.
TEST(StatisticsExamples, ProductsInTheMembersArithmetic)
{
  // In 8 bits, 255·255 = 65025 would wrap to 1. The expected value is 65025 - 255²/2 = 65025/2,
  // with divisor 1.
  const vq_uint8 bytes[] = {0, 255};
  EXPECT_DOUBLE_EQ(255.0 * 255.0 / 2.0, u8array_var(bytes, 2));
  const float f[] = {16777217.0f, 0.0f};  // rounds to 2^24 as a float
  EXPECT_DOUBLE_EQ(16777216.0 * 16777216.0 / 2.0, farray_var(f, 2));
  // 3000000000 does not fit a 32-bit int, and its square 9e18 is still below the int64 limit of
  // about 9.22e18, so the product is exact.
  const int64_t big[] = {3000000000, 0};
  EXPECT_DOUBLE_EQ(9e18 / 2.0, i64array_var(big, 2));

  // 4097² = 16785409 needs 25 bits: the float product rounds it to 16785408 before the double sum.
  const float odd[] = {4097.0f, 0.0f};
  // Only the product is rounded; the correction term uses the double sum 4097, whose square is
  // exact. That mix is what the expected expression spells out.
  EXPECT_EQ(16785408.0 - 4097.0 * 4097.0 / 2.0, farray_var(odd, 2));
  const float other[] = {4097.0f, 1.0f};
  EXPECT_EQ(16785408.0 - 4097.0 * 4098.0 / 2.0, farray_cov(odd, other, 2));
}

// The three mask conventions of the family side by side: the extrema select a non-zero entry,
// the masked cumulative sum a positive one, the statistics and correlations exactly 1.
TEST(MaskConventions, NonZeroPositiveAndExactlyOne)
{
  const double x[] = {1, 10, 100, 1000};
  const int mask[] = {1, 2, -1, 0};

  // 99 is no valid index here, so a call that leaves idx unwritten is noticed.
  size_t idx = 99;
  EXPECT_EQ(100.0, darray_max_m(x, 4, mask, &idx));
  EXPECT_EQ(2u, idx);

  double running[] = {1, 10, 100, 1000};
  // Entry 2 is positive, so element 1 becomes 1 + 10 = 11; entry -1 does not select, so element 2
  // keeps its 100.
  darray_cumsum_m(running, 4, mask);
  EXPECT_EQ(11.0, running[1]);
  EXPECT_EQ(100.0, running[2]);

  // Only the first entry equals 1, so the mean is that of the single element 1.
  EXPECT_EQ(1.0, darray_mean_d_m(x, 4, mask));
  const double y[] = {5, 1, 9, 4};
  const int pairs[] = {1, 2, 1, -1};
  // Only the pairs (1, 5) and (100, 9) are selected: two points correlate perfectly.
  EXPECT_DOUBLE_EQ(1.0, darray_corrcoef_m(x, y, 4, pairs));
}

// Indices are 64-bit: the element past 2^31 is reached. The block comes from calloc, so the
// untouched zero pages cost no memory.
TEST(StatisticsLargeArrays, LoopsReachPastTwoToThe31)
{
  // The last index is 2^31 + 1, which a 32-bit signed counter cannot hold.
  const size_t n = (size_t{1} << 31) + 2;
  auto *d = static_cast<vq_uint8 *>(calloc(n, 1));
  ASSERT_NE(nullptr, d);
  // The last element is the only non-zero one, so the sum is 7 only if the loop gets that far.
  d[n - 1] = 7;
  EXPECT_EQ(7.0, u8array_sum_d(d, n));
  free(d);
}

}  // namespace
