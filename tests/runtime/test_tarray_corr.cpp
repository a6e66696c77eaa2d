/*
 * Tests the correlation functions of six typed-array members with one set of typed tests. Corr
 * maps an element type to that member's plain, masked and eight-bit functions, so each typed body
 * runs once per type in Members. The plain form is checked on small known cases and then serves as
 * the reference: the masked form under an all-ones mask and the eight-bit form against a converted
 * signal must give its result. The form that skips NaN is tested apart, for double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace {

// Declared without a body, so a type added to Members without its own specialization fails to
// compile rather than testing the wrong functions.
template <typename T>
struct Corr;

template <>
struct Corr<double> {
  static constexpr auto corrcoef = darray_corrcoef;
  static constexpr auto corrcoef_m = darray_corrcoef_m;
  static constexpr auto uint8_corrcoef = darray_uint8_corrcoef;
};
template <>
struct Corr<float> {
  static constexpr auto corrcoef = farray_corrcoef;
  static constexpr auto corrcoef_m = farray_corrcoef_m;
  static constexpr auto uint8_corrcoef = farray_uint8_corrcoef;
};
template <>
struct Corr<int> {
  static constexpr auto corrcoef = iarray_corrcoef;
  static constexpr auto corrcoef_m = iarray_corrcoef_m;
  static constexpr auto uint8_corrcoef = iarray_uint8_corrcoef;
};
template <>
struct Corr<int64_t> {
  static constexpr auto corrcoef = i64array_corrcoef;
  static constexpr auto corrcoef_m = i64array_corrcoef_m;
  static constexpr auto uint8_corrcoef = i64array_uint8_corrcoef;
};
template <>
struct Corr<vq_uint16> {
  static constexpr auto corrcoef = u16array_corrcoef;
  static constexpr auto corrcoef_m = u16array_corrcoef_m;
  static constexpr auto uint8_corrcoef = u16array_uint8_corrcoef;
};
template <>
struct Corr<vq_uint8> {
  static constexpr auto corrcoef = u8array_corrcoef;
  static constexpr auto corrcoef_m = u8array_corrcoef_m;
  static constexpr auto uint8_corrcoef = u8array_uint8_corrcoef;
};

template <typename T>
class Correlation : public testing::Test {};
using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(Correlation, Members);

TYPED_TEST(Correlation, Examples)
{
  using T = TypeParam;
  const std::vector<T> x = {1, 2, 3};
  EXPECT_DOUBLE_EQ(1.0, Corr<T>::corrcoef(x.data(), std::vector<T>{2, 4, 6}.data(), 3));
  EXPECT_DOUBLE_EQ(-1.0, Corr<T>::corrcoef(x.data(), std::vector<T>{6, 4, 2}.data(), 3));
  // A constant array has zero variance, which would make the quotient 0/0; the functions must
  // return exactly 0 instead. Lengths 0 and 1 below have no variance either and give the same
  // result.
  EXPECT_EQ(0.0, Corr<T>::corrcoef(x.data(), std::vector<T>{5, 5, 5}.data(), 3));
  EXPECT_EQ(0.0, Corr<T>::corrcoef(x.data(), x.data(), 0));
  EXPECT_EQ(0.0, Corr<T>::corrcoef(x.data(), x.data(), 1));
}

TYPED_TEST(Correlation, MaskedSelectsExactlyOne)
{
  using T = TypeParam;
  const std::vector<T> x = {1, 2, 100, 3, 50};
  const std::vector<T> y = {2, 4, 70, 6, 1};
  // An entry selects a pair when it equals 1, so the 2 at the end leaves out (50, 1) just as the 0
  // leaves out (100, 70). What remains is (1, 2), (2, 4), (3, 6), an exact line with r = 1.
  EXPECT_DOUBLE_EQ(1.0, Corr<T>::corrcoef_m(x.data(), y.data(), 5, std::vector<int>{1, 1, 0, 1, 2}.data()));
  // The -1 is nonzero but selects nothing, so this is the empty case and gives 0.
  EXPECT_EQ(0.0, Corr<T>::corrcoef_m(x.data(), y.data(), 5, std::vector<int>{0, 0, -1, 0, 0}.data()));
  const double all = Corr<T>::corrcoef(x.data(), y.data(), 5);
  EXPECT_DOUBLE_EQ(all, Corr<T>::corrcoef_m(x.data(), y.data(), 5, std::vector<int>{1, 1, 1, 1, 1}.data()));
}

TYPED_TEST(Correlation, EightBitSignal)
{
  using T = TypeParam;
  const std::vector<T> filter = {1, 2, 3};
  const std::vector<vq_uint8> flat = {7, 7, 7};
  EXPECT_EQ(0.0, Corr<T>::uint8_corrcoef(filter.data(), flat.data(), 3));
  EXPECT_EQ(0.0, Corr<T>::uint8_corrcoef(filter.data(), flat.data(), 1));
  EXPECT_EQ(0.0, Corr<T>::uint8_corrcoef(filter.data(), flat.data(), 0));
  const std::vector<vq_uint8> ramp = {10, 20, 30};
  EXPECT_DOUBLE_EQ(1.0, Corr<T>::uint8_corrcoef(filter.data(), ramp.data(), 3));

  // The same as correlating with the signal converted to the filter's type.
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<T> f(64);
  std::vector<vq_uint8> s(64);
  std::vector<T> converted(64);
  // Values stay within 0 to 255, so the casts lose nothing in any of the six element types.
  for (size_t i = 0; i < s.size(); ++i) {
    f[i] = static_cast<T>(value(rng));
    s[i] = static_cast<vq_uint8>(value(rng));
    converted[i] = static_cast<T>(s[i]);
  }
  // Exact equality, not a tolerance: the eight-bit form has to arrive at the very same double as
  // the plain form.
  EXPECT_EQ(Corr<T>::corrcoef(f.data(), converted.data(), 64), Corr<T>::uint8_corrcoef(f.data(), s.data(), 64));
}

TEST(CorrelationNaN, MeansOverTheFullLength)
{
  const double x[] = {1, NaN, 3, 5};
  const double y[] = {2, 9, 6, 10};
  // m1 = 9/4 and m2 = 27/4 (the 9 counts), the sums over the three pairs without NaN.
  const double sxy = -1.25 * -4.75 + 0.75 * -0.75 + 2.75 * 3.25;
  const double sxx = 1.25 * 1.25 + 0.75 * 0.75 + 2.75 * 2.75;
  const double syy = 4.75 * 4.75 + 0.75 * 0.75 + 3.25 * 3.25;
  const double r = darray_corrcoef_n(x, y, 4);
  EXPECT_DOUBLE_EQ(sxy / std::sqrt(sxx * syy), r);
  EXPECT_NEAR(0.792274, r, 1e-6);

  const double clean[] = {1, 2, 3};
  const double twice[] = {2, 4, 6};
  EXPECT_DOUBLE_EQ(1.0, darray_corrcoef_n(clean, twice, 3));
  EXPECT_EQ(0.0, darray_corrcoef_n(clean, twice, 0));
  const double nans[] = {NaN, NaN, NaN};
  // With every pair skipped, the sums stay empty and the result is 0, not NaN.
  EXPECT_EQ(0.0, darray_corrcoef_n(clean, nans, 3));
  // A NaN that is not skipped (a variance that is itself NaN) passes through.
  const double inf[] = {Infinity, 1, 2};
  // The mean of inf is infinite and Infinity minus Infinity is NaN, so the zero-variance rule must
  // not turn this result into 0.
  EXPECT_TRUE(std::isnan(darray_corrcoef(inf, clean, 3)));
}

}  // namespace
