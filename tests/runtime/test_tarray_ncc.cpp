/*
 * Runs the per-type array functions of the normalised correlation formulas on small inputs worked
 * out by hand. Ncc<T> maps an element type to its C functions, so one typed test body covers
 * several types. fun1 replaces r by r·ln(r·√((m−2)/(1.0001−r²))), fun1_i2 drops the logarithm and
 * takes int counts, fun2 computes √(a−b·c), and fun3 a limited d1/d4−(d2/d4)·d3. The first array
 * is both input and output, so a test that needs the old values copies them or fills the array
 * again. Reals are compared within a tolerance or exactly, integers by truncated value.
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

// Declared without a definition, so a suite type that has no specialisation below fails to
// compile.
template <typename T>
struct Ncc;

template <>
struct Ncc<double> {
  static constexpr auto fun1 = darray_fun1;
  static constexpr auto fun1_max = darray_fun1_max;
  static constexpr auto fun1_i2 = darray_fun1_i2;
  static constexpr auto fun1_i2_max = darray_fun1_i2_max;
  static constexpr auto fun2 = darray_fun2;
  static constexpr auto fun3 = darray_fun3;
};
template <>
struct Ncc<float> {
  static constexpr auto fun1 = farray_fun1;
  static constexpr auto fun1_max = farray_fun1_max;
  static constexpr auto fun1_i2 = farray_fun1_i2;
  static constexpr auto fun1_i2_max = farray_fun1_i2_max;
  static constexpr auto fun2 = farray_fun2;
  static constexpr auto fun3 = farray_fun3;
};
template <>
struct Ncc<int> {
  static constexpr auto fun1 = iarray_fun1;
  static constexpr auto fun1_max = iarray_fun1_max;
  // The typed integer tests go through the _max form of this trait and call plain fun1_i2
  // functions by their own names, so a compiler could report this member as unused.
  [[maybe_unused]] static constexpr auto fun1_i2 = iarray_fun1_i2;
  static constexpr auto fun1_i2_max = iarray_fun1_i2_max;
  static constexpr auto fun2 = iarray_fun2;
  static constexpr auto fun3 = iarray_fun3;
};
template <>
struct Ncc<int64_t> {
  static constexpr auto fun1 = i64array_fun1;
  static constexpr auto fun1_max = i64array_fun1_max;
  [[maybe_unused]] static constexpr auto fun1_i2 = i64array_fun1_i2;
  static constexpr auto fun1_i2_max = i64array_fun1_i2_max;
  static constexpr auto fun2 = i64array_fun2;
  static constexpr auto fun3 = i64array_fun3;
};
template <>
struct Ncc<vq_uint16> {
  static constexpr auto fun1 = u16array_fun1;
  static constexpr auto fun1_max = u16array_fun1_max;
  [[maybe_unused]] static constexpr auto fun1_i2 = u16array_fun1_i2;
  static constexpr auto fun1_i2_max = u16array_fun1_i2_max;
  static constexpr auto fun2 = u16array_fun2;
  static constexpr auto fun3 = u16array_fun3;
};
template <>
struct Ncc<vq_uint8> {
  static constexpr auto fun1 = u8array_fun1;
  static constexpr auto fun1_max = u8array_fun1_max;
  [[maybe_unused]] static constexpr auto fun1_i2 = u8array_fun1_i2;
  static constexpr auto fun1_i2_max = u8array_fun1_i2_max;
  static constexpr auto fun2 = u8array_fun2;
  static constexpr auto fun3 = u8array_fun3;
};

// The real members: every example, checked to the member's precision.
template <typename T>
class NccReal : public testing::Test {
 protected:
  // This is the base tolerance. A test multiplies it where the result is large or where 1.0001 −
  // r² is small and has lost digits.
  static constexpr double tol = std::is_same_v<T, float> ? 2e-6 : 1e-13;
};
using Reals = testing::Types<double, float>;
TYPED_TEST_SUITE(NccReal, Reals);

TYPED_TEST(NccReal, Fun1ZeroesBelowThresholdAndKeepsNonPositive)
{
  using T = TypeParam;
  // With threshold 10 the count 5 turns 0.9 into 0, while 0.5 with count 12 gets the formula,
  // 0.7501 being 1.0001 − 0.25. The −0.3 also has count 12, so it is its sign and not the
  // threshold that leaves it unchanged.
  std::vector<T> r = {T(0.9), T(0.5), T(-0.3), T(0)};
  const std::vector<T> m = {5, 12, 12, 12};
  EXPECT_EQ(r.data(), Ncc<T>::fun1(r.data(), m.data(), 10, r.size()));
  EXPECT_EQ(T(0), r[0]);
  EXPECT_NEAR(0.5 * std::log(0.5 * std::sqrt(10 / 0.7501)), r[1], this->tol);
  EXPECT_EQ(T(-0.3), r[2]);
  EXPECT_EQ(T(0), r[3]);
}

TYPED_TEST(NccReal, Fun1I2UsesNoLogAndNoSignTest)
{
  using T = TypeParam;
  // r = 1 with count 3 gives √(1/0.0001) = 100. The −0.5 is transformed like a positive value and
  // keeps its sign, and count 1 lies below the threshold 2 and gives 0.
  std::vector<T> r = {1, T(-0.5), T(0.5)};
  const std::vector<int> m = {3, 12, 1};
  Ncc<T>::fun1_i2(r.data(), m.data(), 2, r.size());
  // At r = 1 the divisor is only 0.0001, so rounding in it is magnified. The tolerance therefore
  // grows by 100 for the size of the result and by 100 again for the cancellation.
  EXPECT_NEAR(100.0, r[0], 100 * this->tol * 100);
  EXPECT_NEAR(-0.5 * std::sqrt(10 / 0.7501), r[1], this->tol * 10);
  EXPECT_EQ(T(0), r[2]);
}

// The _max forms apply the same formula (the same 1.0001) at every index, element 0 included.
TYPED_TEST(NccReal, MaxFormsTransformEveryElementAlike)
{
  using T = TypeParam;
  // The scores are 100, 100 and about 1.83, so the maximum is reached first at index 0 and *maxv
  // receives the input 1, not the score 100.
  std::vector<T> r = {1, 1, T(0.5)};
  const std::vector<int> counts = {3, 3, 12};
  std::vector<T> plain = r;
  Ncc<T>::fun1_i2(plain.data(), counts.data(), 0, plain.size());
  T maxv = -1;
  Ncc<T>::fun1_i2_max(r.data(), counts.data(), 0, r.size(), &maxv);
  EXPECT_EQ(plain, r);
  EXPECT_EQ(T(1), maxv);

  // The scores are about 0.09, 0.69 and −0.03. The last shows that a positive input can score
  // below zero once r·√(…) drops under 1.
  std::vector<T> s = {T(0.3), T(0.6), T(0.2)};
  const std::vector<T> ms = {20, 20, 20};
  std::vector<T> s_plain = s;
  Ncc<T>::fun1(s_plain.data(), ms.data(), 10, s_plain.size());
  Ncc<T>::fun1_max(s.data(), ms.data(), 10, s.size(), &maxv);
  EXPECT_EQ(s_plain, s);
  EXPECT_EQ(T(0.6), maxv);
}

// *maxv is the input at the first index of the largest score: inputs 0.4 and 0.6 both score 0
// below the threshold, above element 0's unchanged −0.7; a NaN score never wins.
TYPED_TEST(NccReal, MaxFormsTakeTheFirstOfEqualScores)
{
  using T = TypeParam;
  std::vector<T> r = {T(-0.7), T(0.4), T(0.6)};
  const std::vector<T> m = {20, 5, 5};
  T maxv = 9;
  Ncc<T>::fun1_max(r.data(), m.data(), 10, r.size(), &maxv);
  EXPECT_EQ(T(0.4), maxv);
  EXPECT_EQ(T(-0.7), r[0]);

  // Count 1 passes the threshold 0, but (1 − 2)/0.7501 is negative and its root is NaN. The
  // untouched −0.2 is its own score and wins.
  std::vector<T> q = {T(-0.2), T(0.5)};
  const std::vector<T> mq = {1, 1};
  Ncc<T>::fun1_max(q.data(), mq.data(), 0, q.size(), &maxv);
  EXPECT_TRUE(std::isnan(q[1]));
  EXPECT_EQ(T(-0.2), maxv);

  // With no elements there is no maximum, so *maxv must keep what the caller put there.
  std::vector<T> empty;
  maxv = 5;
  Ncc<T>::fun1_max(empty.data(), m.data(), 10, 0, &maxv);
  EXPECT_EQ(T(5), maxv);
}

TYPED_TEST(NccReal, Fun2AndFun3)
{
  using T = TypeParam;
  // 10 − 2·3 = 4 has the root 2, while 1 − 2·3 = −5 gives NaN for the real types; the integer
  // types store 0 instead.
  std::vector<T> a = {10, 1};
  const std::vector<T> b = {2, 2};
  const std::vector<T> c = {3, 3};
  Ncc<T>::fun2(a.data(), b.data(), c.data(), a.size());
  EXPECT_EQ(T(2), a[0]);
  EXPECT_TRUE(std::isnan(a[1]));

  // With d2 = 0 the result is d1/d4: 1.005 is limited to 1, 1.2 to 0; d4 = 0 gives 0.
  std::vector<T> d1 = {T(1.005), T(1.2), 5, T(0.5), 6};
  const std::vector<T> d2 = {0, 0, 0, 0, 1};
  const std::vector<T> d3 = {0, 0, 0, 0, 2};
  const std::vector<T> d4 = {1, 1, 0, 1, 4};
  Ncc<T>::fun3(d1.data(), d2.data(), d3.data(), d4.data(), d1.size());
  EXPECT_EQ(T(1), d1[0]);
  EXPECT_EQ(T(0), d1[1]);
  EXPECT_EQ(T(0), d1[2]);
  EXPECT_EQ(T(0.5), d1[3]);
  EXPECT_EQ(T(1), d1[4]);  // 6/4 − (1/4)·2
}

// The float member keeps m − 2, r² and the products, quotients and differences in float and
// widens only where 1.0001 or 1.01 enters and for sqrt and log; on these inputs a computation in
// double throughout rounds differently.
TEST(NccFloat, ComputesInFloatWhereTheFormulaSaysSo)
{
  // The ranges keep r clear of 0 and 1, and the counts run from 3 to 202, so each one passes the
  // threshold 2 and leaves a positive m − 2.
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> coefficient(0.01f, 0.99f);
  std::uniform_real_distribution<float> value(0.0f, 100.0f);
  for (int k = 0; k < 200; ++k) {
    const float r = coefficient(rng);
    const float m = static_cast<float>(3 + k);
    const float m_minus_2 = m - 2.0f;
    const float r_squared = r * r;
    // The constant 1.0001 is a double, which widens the subtraction, the division and the root,
    // while m_minus_2 and r_squared have already been rounded to float. Both expected values start
    // from this t, so it must not be narrowed before the logarithm.
    const double t = static_cast<double>(r) * std::sqrt(m_minus_2 / (1.0001 - r_squared));
    const float expected_log = static_cast<float>(static_cast<double>(r) * std::log(t));
    float d1 = r;
    farray_fun1(&d1, &m, 2.0f, 1);
    EXPECT_EQ(expected_log, d1) << "r " << r << " m " << m;

    const int count = 3 + k;
    float d1_i2 = r;
    farray_fun1_i2(&d1_i2, &count, 2.0f, 1);
    EXPECT_EQ(static_cast<float>(t), d1_i2) << "r " << r << " m " << count;

    const float a = 100.0f * value(rng);
    const float b = value(rng);
    const float c = value(rng);
    // Adding 1 keeps the divisor of fun3 away from zero, whose result is a fixed 0 and not the
    // quotient formula.
    const float e = value(rng) + 1.0f;
    float f2 = a;
    farray_fun2(&f2, &b, &c, 1);
    // Both a and b·c range up to about 10000, so the difference can take either sign and both
    // branches are needed.
    const float radicand = a - b * c;
    if (radicand >= 0) {
      EXPECT_EQ(static_cast<float>(std::sqrt(static_cast<double>(radicand))), f2) << a << " " << b << " " << c;
    } else {
      EXPECT_TRUE(std::isnan(f2));
    }
    float f3 = a / 100.0f;
    farray_fun3(&f3, &b, &c, &e, 1);
    // The two quotients are rounded separately. Rewriting this as (a − b·c)/e would be equal on
    // paper but could differ in the last bit, which the exact comparison would report.
    const float quotient = (a / 100.0f) / e - (b / e) * c;
    // The 1.01 test has to come first: 1.2 must become 0, and testing for values above 1 first
    // would turn it into 1.
    const float limited = static_cast<double>(quotient) > 1.01 ? 0.0f : (quotient > 1.0f ? 1.0f : quotient);
    EXPECT_EQ(limited, f3) << a / 100.0f << " " << b << " " << c << " " << e;
  }
}

template <typename T>
class NccInteger : public testing::Test {};
using Integers = testing::Types<int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(NccInteger, Integers);

TYPED_TEST(NccInteger, FormulasTruncateAndLimit)
{
  using T = TypeParam;
  // The element with r = 1 and count 3 gives 100, which fits even the 8-bit type, and *maxv again
  // receives the input 1.
  std::vector<T> r = {1, 0, 1};
  const std::vector<int> m = {3, 30, 1};
  T maxv = 7;
  Ncc<T>::fun1_i2_max(r.data(), m.data(), 2, r.size(), &maxv);
  EXPECT_EQ(T(100), r[0]);
  EXPECT_EQ(T(0), r[1]);
  EXPECT_EQ(T(0), r[2]);
  EXPECT_EQ(T(1), maxv);

  // 1·ln(1·√(1/0.0001)) = 4.6 stored truncated; a zero r is left, a low count gives 0.
  std::vector<T> s = {1, 0, 1};
  const std::vector<T> ms = {3, 30, 1};
  maxv = 7;
  Ncc<T>::fun1_max(s.data(), ms.data(), 2, s.size(), &maxv);
  EXPECT_EQ((std::vector<T>{4, 0, 0}), s);
  EXPECT_EQ(T(1), maxv);
  // The previous call overwrote s, so the input is restored before the plain form runs on it.
  s = {1, 0, 1};
  Ncc<T>::fun1(s.data(), ms.data(), 2, s.size());
  EXPECT_EQ((std::vector<T>{4, 0, 0}), s);

  std::vector<T> a = {30, 5};
  const std::vector<T> b = {2, 2};
  const std::vector<T> c = {3, 3};
  Ncc<T>::fun2(a.data(), b.data(), c.data(), a.size());
  EXPECT_EQ(T(4), a[0]);  // √24 truncated
  if constexpr (std::is_signed_v<T>) {
    // The radicand is 2 − 2·3 = −4. Only one element is passed because a has shrunk to one.
    a = {2};
    Ncc<T>::fun2(a.data(), b.data(), c.data(), 1);
    EXPECT_EQ(T(0), a[0]) << "a negative radicand stores 0";
  }

  // Integer division: 7/2 − (4/2)·1 = 1 stays; 2 and more become 0.
  std::vector<T> d1 = {7, 9, 4};
  // 9/4 truncates to 2, which is over the limit and becomes 0. The last divisor is 0 and has to be
  // caught before dividing, since integer division by zero is undefined.
  const std::vector<T> d2 = {4, 0, 0};
  const std::vector<T> d3 = {1, 0, 0};
  const std::vector<T> d4 = {2, 4, 0};
  Ncc<T>::fun3(d1.data(), d2.data(), d3.data(), d4.data(), d1.size());
  EXPECT_EQ(T(1), d1[0]);
  EXPECT_EQ(T(0), d1[1]);
  EXPECT_EQ(T(0), d1[2]);
}

TEST(NccIntegerDomain, OutOfDomainScoresAreDefined)
{
  // r = 2 makes the radicand negative; r = 0 with a huge count stays 0.
  int r[] = {2, -3, 0};
  // For r = 2 the radicand is 98/(1.0001 − 4), whose root is NaN. Converting NaN to an integer is
  // undefined in C++, so the expected 0 has to come from an explicit check.
  const int m[] = {100, 100, 2000000000};
  iarray_fun1_i2(r, m, 0, 3);
  EXPECT_EQ(0, r[0]);
  EXPECT_EQ(0, r[1]);
  EXPECT_EQ(0, r[2]);
  vq_uint8 big[] = {1};
  // The score is about √(2·10⁹/0.0001), some 4.5 million, far above what eight bits hold.
  const int huge[] = {2000000000};
  u8array_fun1_i2(big, huge, 0, 1);
  EXPECT_EQ(255, big[0]) << "a result beyond the element range saturates";
}

}  // namespace
