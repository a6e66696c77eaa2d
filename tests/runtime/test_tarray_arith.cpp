// Element-wise arithmetic of the six typed-array members.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tarray_api.hpp"

namespace {

using vq_test::Tarray;
using vq_test::values;
using vq_test::warning_text;

// Widening to double lets one comparison serve integer and real arrays. An int64_t above 2^53 may
// round on the way: INT64_MAX becomes 2^63, which is also the double that the literal
// 9223372036854775807.0 denotes.
template <typename T>
std::vector<double> as_double(const T *d, size_t n)
{
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<double>(d[i]));
  }
  return out;
}

template <typename T>
std::vector<double> as_double(const std::vector<T> &d)
{
  return as_double(d.data(), d.size());
}

// Equal values; NaN matches NaN and zeros and NaNs must also agree in sign.
testing::AssertionResult same_values(const std::vector<double> &expected, const std::vector<double> &actual)
{
  if (expected.size() != actual.size()) {
    return testing::AssertionFailure() << "length " << actual.size() << ", expected " << expected.size();
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const double e = expected[i];
    const double a = actual[i];
    // Plain == would reject two NaNs and accept 0 against -0, so both branches also compare
    // signbit. With e = -0.0 and a = 0.0, e == a holds but the signs differ, and the index is
    // reported.
    const bool same = std::isnan(e) ? std::isnan(a) && std::signbit(e) == std::signbit(a)
                                    : e == a && std::signbit(e) == std::signbit(a);
    if (!same) {
      return testing::AssertionFailure() << "index " << i << ": expected " << e << ", actual " << a;
    }
  }
  return testing::AssertionSuccess();
}

template <typename T>
class TarrayArith : public testing::Test {};
TYPED_TEST_SUITE(TarrayArith, vq_test::Tarray_Types, vq_test::Tarray_Names);

TYPED_TEST(TarrayArith, FourOperationsWithArrayAndScalar)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const std::vector<T> d2 = values<T>({1, 2, 3});
  struct Case {
    const char *what;
    std::function<T *(T *)> op;
    // Kept in double so that one table fits all element types. The loop casts to T, which rounds 2
    // + 1/3 to float precision where T is float.
    std::vector<double> expected;
  } const cases[] = {
    {"add", [&](T *d) { return A::add(d, d2.data(), 3); }, {10, 10, 10}},
    {"sub", [&](T *d) { return A::sub(d, d2.data(), 3); }, {8, 6, 4}},
    {"mul", [&](T *d) { return A::mul(d, d2.data(), 3); }, {9, 16, 21}},
    {"addc", [&](T *d) { return A::addc(d, T(2), 3); }, {11, 10, 9}},
    {"cadd", [&](T *d) { return A::cadd(T(2), d, 3); }, {11, 10, 9}},
    {"subc", [&](T *d) { return A::subc(d, T(1), 3); }, {8, 7, 6}},
    {"csub: element minus c", [&](T *d) { return A::csub(T(1), d, 3); }, {8, 7, 6}},
    {"mulc", [&](T *d) { return A::mulc(d, T(3), 3); }, {27, 24, 21}},
    {"div", [&](T *d) { return A::div(d, d2.data(), 3); }, {9, 4, 2.0 + (std::is_integral_v<T> ? 0 : 1 / 3.0)}},
    {"sqr", [&](T *d) { return A::sqr(d, 3); }, {81, 64, 49}},
  };
  for (const Case &c : cases) {
    std::vector<T> d1 = values<T>({9, 8, 7});
    testing::internal::CaptureStderr();
    T *r = c.op(d1.data());
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << c.what;
    EXPECT_EQ(d1.data(), r) << c.what;
    std::vector<T> expected;
    for (double e : c.expected) {
      expected.push_back(static_cast<T>(e));
    }
    EXPECT_TRUE(same_values(as_double(expected), as_double(d1))) << c.what;
  }
}

TYPED_TEST(TarrayArith, DivisionByZeroWarnsOncePerCallWithTheMembersName)
{
  using T = TypeParam;
  using A = Tarray<T>;
  // This text serves both div and div_i, because the variant with int divisors reports itself
  // under the _div name.
  const std::string div_warning = warning_text<T>(std::string("Divide by zero: ") + A::prefix + "_div\n");
  const std::string divc_warning = warning_text<T>(std::string("Divide by zero: ") + A::prefix + "_divc\n");

  std::vector<T> d1 = values<T>({6, 5, 4, 8});
  const std::vector<T> d2 = values<T>({2, 0, 0, 4});
  testing::internal::CaptureStderr();
  EXPECT_EQ(d1.data(), A::div(d1.data(), d2.data(), d1.size()));
  EXPECT_EQ(div_warning, testing::internal::GetCapturedStderr());
  // Over a zero divisor div stores 0, so 6/2, 5/0, 4/0 and 8/4 become 3, 0, 0, 2. Two zeros in the
  // call still give a single warning.
  EXPECT_TRUE(same_values({3, 0, 0, 2}, as_double(d1)));

  d1 = values<T>({6, 5, 4, 8});
  const int i2[] = {2, 0, 0, 4};
  testing::internal::CaptureStderr();
  EXPECT_EQ(d1.data(), A::div_i(d1.data(), i2, d1.size()));
  EXPECT_EQ(div_warning, testing::internal::GetCapturedStderr());
  // Unlike div, div_i keeps the element where the divisor is zero, so 5 and 4 survive.
  EXPECT_TRUE(same_values({3, 5, 4, 2}, as_double(d1)));

  d1 = values<T>({0, 4});
  testing::internal::CaptureStderr();
  EXPECT_EQ(d1.data(), A::divc(d1.data(), T(0), d1.size()));
  EXPECT_EQ(divc_warning, testing::internal::GetCapturedStderr());
  // By a zero constant the real members still divide, except that 0 stays 0 instead of becoming
  // the NaN of 0/0; 4 becomes infinity. The integer members leave the array unchanged.
  if constexpr (std::is_floating_point_v<T>) {
    EXPECT_TRUE(same_values({0, INFINITY}, as_double(d1)));
  } else {
    EXPECT_TRUE(same_values({0, 4}, as_double(d1)));
  }

  d1 = values<T>({0, 4});
  testing::internal::CaptureStderr();
  A::divc(d1.data(), T(2), d1.size());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(same_values({0, 2}, as_double(d1)));

  // Every call warns again.
  testing::internal::CaptureStderr();
  // Both calls run under one capture, so the text must hold the warning twice; a flag that
  // silenced repeats would break this.
  A::divc(d1.data(), T(0), d1.size());
  A::divc(d1.data(), T(0), d1.size());
  EXPECT_EQ(divc_warning + divc_warning, testing::internal::GetCapturedStderr());
}

TYPED_TEST(TarrayArith, DotProduct)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const std::vector<T> d1 = values<T>({1, 2, 3});
  const std::vector<T> d2 = values<T>({4, 5, 6});
  EXPECT_EQ(32.0, A::dot(d1.data(), d2.data(), 3));
  // With length 0 the pointers may be null: the sum is 0 and there is no element to read.
  EXPECT_EQ(0.0, A::dot(nullptr, nullptr, 0));
}

TYPED_TEST(TarrayArith, SignedSquareRoot)
{
  using T = TypeParam;
  using A = Tarray<T>;
  std::vector<T> d = values<T>({10, 9, 0});
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.data(), A::sqrt(d.data(), d.size()));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  // Integer members drop the fraction of 3.162... and give 3. For the others the double root is
  // cast to T and back, so a float expectation carries float rounding.
  const double root10 = std::is_integral_v<T> ? 3.0 : static_cast<double>(static_cast<T>(std::sqrt(10.0)));
  EXPECT_TRUE(same_values({root10, 3, 0}, as_double(d)));

  if constexpr (std::is_signed_v<T>) {
    d = values<T>({-4, 9, -10});
    testing::internal::CaptureStderr();
    // A negative element gets minus the root of its magnitude, so -4 gives -2. The negatives are
    // counted over the call and reported together, here with the count 2.
    A::sqrt(d.data(), d.size());
    EXPECT_EQ(warning_text<T>(std::string(A::prefix) + "_sqrt \n") + "Square root of 2 negative numbers\n",
              testing::internal::GetCapturedStderr());
    EXPECT_TRUE(same_values({-2, 3, -root10}, as_double(d)));
  }
}

TYPED_TEST(TarrayArith, ScaleMapsTheRangeOntoMinMax)
{
  using T = TypeParam;
  using A = Tarray<T>;
  std::vector<T> d = values<T>({10, 0, 5});
  EXPECT_EQ(d.data(), A::scale(d.data(), d.size(), T(0), T(100)));
  EXPECT_TRUE(same_values({100, 0, 50}, as_double(d)));

  d = values<T>({2, 4, 3});
  // min may exceed max, which reverses the order: 2 maps to 20, 4 to 10, and 3 to 20 + 1 * (10 -
  // 20) / 2 = 15.
  A::scale(d.data(), d.size(), T(20), T(10));
  EXPECT_TRUE(same_values({20, 10, 15}, as_double(d)));

  d = values<T>({7, 7});
  // Equal elements leave a source range of zero. The real members then give NaN and the integer
  // members store min, so callers of the real versions must expect NaN for constant input.
  A::scale(d.data(), d.size(), T(3), T(9));
  if constexpr (std::is_floating_point_v<T>) {
    EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]));
  } else {
    EXPECT_TRUE(same_values({3, 3}, as_double(d)));
  }
}

TYPED_TEST(TarrayArith, ElementwiseMaxMinAndThreshold)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const std::vector<T> d2 = values<T>({5, 5, 5});
  std::vector<T> d = values<T>({1, 5, 9});
  EXPECT_EQ(d.data(), A::max2(d.data(), d2.data(), 3));
  EXPECT_TRUE(same_values({5, 5, 9}, as_double(d)));
  d = values<T>({1, 5, 9});
  EXPECT_EQ(d.data(), A::min2(d.data(), d2.data(), 3));
  EXPECT_TRUE(same_values({1, 5, 5}, as_double(d)));

  const std::vector<T> lo = values<T>({2, 2, 2, 6});
  const std::vector<T> hi = values<T>({8, 8, 8, 4});
  d = values<T>({1, 5, 9, 5});
  A::threshold(d.data(), d.size(), lo.data(), hi.data());
  // The lower bound is tested first: 5 below a lower bound 6 becomes 6 even above the upper 4.
  EXPECT_TRUE(same_values({2, 5, 8, 6}, as_double(d)));
}

template <typename T>
class TarrayArithReal : public testing::Test {};
TYPED_TEST_SUITE(TarrayArithReal, vq_test::Tarray_Real_Types, vq_test::Tarray_Names);

// An element stays put when it or the value it is compared with is NaN, which is what ordered
// comparisons give, being false for NaN. Rewriting a test in negated form, such as !(a > b) for a
// <= b, would change that.
TYPED_TEST(TarrayArithReal, NaNNeverMovesMax2Min2OrThreshold)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  std::vector<T> d = {nan, 1, 1};
  const std::vector<T> d2 = {5, nan, 0};
  A::max2(d.data(), d2.data(), 3);
  EXPECT_TRUE(same_values({NAN, 1, 1}, as_double(d)));
  A::min2(d.data(), d2.data(), 3);
  EXPECT_TRUE(same_values({NAN, 1, 0}, as_double(d)));

  d = {nan, 1, 9};
  // A NaN bound disables its own side alone. Element 1 has no usable lower bound yet is still
  // capped to its upper bound 0, while 9 stays because its upper bound is NaN.
  const std::vector<T> lo = {0, nan, 0};
  const std::vector<T> hi = {1, 0, nan};
  A::threshold(d.data(), 3, lo.data(), hi.data());
  EXPECT_TRUE(same_values({NAN, 0, 9}, as_double(d)));
}

TYPED_TEST(TarrayArithReal, SignOperationsWorkOnTheSignBit)
{
  using T = TypeParam;
  using A = Tarray<T>;
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  // A negative NaN with a payload: _abs clears only the sign, _neg flips only the sign.
  const Bits sign = Bits{1} << (8 * sizeof(T) - 1);
  // Both patterns set the sign, all exponent bits and the top mantissa bit, which makes a quiet
  // NaN, with 0x123 in the low bits. The conditional picks the one as wide as T.
  const Bits payload_nan = sizeof(T) == 8 ? Bits(0xFFF8000000000123u) : Bits(0xFFC00123u);
  T d[2];
  // memcpy carries the bits over unchanged, where assigning the integer would convert its value.
  // Results are read back the same way because == is false for any NaN.
  std::memcpy(&d[0], &payload_nan, sizeof(T));
  d[1] = T(-0.0);
  A::abs(d, 2);
  Bits out;
  std::memcpy(&out, &d[0], sizeof(T));
  EXPECT_EQ(payload_nan & ~sign, out);
  EXPECT_FALSE(std::signbit(d[1]));
  A::neg(d, 2);
  std::memcpy(&out, &d[0], sizeof(T));
  EXPECT_EQ(payload_nan, out);
  EXPECT_TRUE(std::signbit(d[1]));
}

// The cases this family's callers lean on, one call each, with everything written to stderr.
TEST(TarrayArithCases, Table)
{
  const double inf = INFINITY;
  // same_values compares the signs of NaNs, so nan and -nan are different expectations: darray_abs
  // must give the first for -NaN, and darray_neg the second for NaN.
  const double nan = NAN;
  // Several integer rows fix wraparound in the element type: u16array_mul gives 300 * 300 = 90000
  // - 65536 = 24464, and u8array_div_i computes 10 / -3 = -3 in int and stores the low byte, 253.
  // INT_MIN / -1 has no int result and is undefined as a plain C++ division, hence the rows that
  // expect INT_MIN back.
  struct Case {
    const char *what;
    std::function<std::vector<double>()> run;
    // Some rows pin where rounding happens. iarray_scale maps 1 out of 0..3 to -10 + 10/3 = -6.67
    // and truncates that sum to -6; truncating 10/3 first would give -7. farray_dot returns
    // 50331644 for 16777215 * 3 = 50331645, because floats of that size are 4 apart.
    std::vector<double> expected;
    // Matched against the complete stderr output, so an empty string demands silence and a message
    // repeated within the call fails too.
    std::string err;
  } const cases[] = {
    {"darray_div by 2, 0, 0",
     [] { double d[] = {6, 5, 4}; const double v[] = {2, 0, 0}; return as_double(darray_div(d, v, 3), 3); },
     {3, 0, 0}, warning_text("darray", "Divide by zero: darray_div\n")},
    {"darray_div by NaN divides",
     [] { double d[] = {6}; const double v[] = {NaN}; return as_double(darray_div(d, v, 1), 1); },
     {nan}, ""},
    {"darray_div_i by 2, 0, 0 names darray_div",
     [] { double d[] = {6, 5, 4}; const int v[] = {2, 0, 0}; return as_double(darray_div_i(d, v, 3), 3); },
     {3, 5, 4}, warning_text("darray", "Divide by zero: darray_div\n")},
    {"darray_divc of 0, 4, NaN, -2 by 0",
     [] { double d[] = {0, 4, NaN, -2}; return as_double(darray_divc(d, 0, 4), 4); },
     {0, inf, nan, -inf}, warning_text("darray", "Divide by zero: darray_divc\n")},
    {"darray_divc of 0, 4 by 2", [] { double d[] = {0, 4}; return as_double(darray_divc(d, 2, 2), 2); },
     {0, 2}, ""},
    {"farray_divc of 3 by 0", [] { float d[] = {3}; return as_double(farray_divc(d, 0, 1), 1); },
     {inf}, warning_text("farray", "Divide by zero: farray_divc\n")},
    {"iarray_divc of -7, 0, 9 by 2", [] { int d[] = {-7, 0, 9}; return as_double(iarray_divc(d, 2, 3), 3); },
     {-3, 0, 4}, ""},
    {"iarray_divc by 0 leaves the array",
     [] { int d[] = {-7, 0, 9}; return as_double(iarray_divc(d, 0, 3), 3); },
     {-7, 0, 9}, warning_text("iarray", "Divide by zero: iarray_divc\n")},
    {"u8array_divc by 0 leaves the array",
     [] { vq_uint8 d[] = {7, 255}; return as_double(u8array_divc(d, 0, 2), 2); },
     {7, 255}, warning_text("u8array", "Divide by zero: u8array_divc\n")},
    {"iarray_div of INT_MIN by -1 wraps",
     [] { int d[] = {INT_MIN, -7}; const int v[] = {-1, 2}; return as_double(iarray_div(d, v, 2), 2); },
     {INT_MIN, -3}, ""},
    {"iarray_div_i of INT_MIN by -1 wraps",
     [] { int d[] = {INT_MIN}; const int v[] = {-1}; return as_double(iarray_div_i(d, v, 1), 1); },
     {INT_MIN}, ""},
    {"iarray_divc of INT_MIN by -1 wraps",
     [] { int d[] = {INT_MIN, 6}; return as_double(iarray_divc(d, -1, 2), 2); },
     {INT_MIN, -6}, ""},
    {"i64array_div_i of INT64_MIN by -1 wraps",
     [] { int64_t d[] = {INT64_MIN}; const int v[] = {-1}; return as_double(i64array_div_i(d, v, 1), 1); },
     {-9223372036854775808.0}, ""},
    {"i64array_divc of INT64_MIN by -1 wraps",
     [] { int64_t d[] = {INT64_MIN, 6}; return as_double(i64array_divc(d, -1, 2), 2); },
     {-9223372036854775808.0, -6}, ""},
    {"i64array_div of INT64_MIN by -1 wraps",
     [] { int64_t d[] = {INT64_MIN}; const int64_t v[] = {-1}; return as_double(i64array_div(d, v, 1), 1); },
     {-9223372036854775808.0}, ""},
    {"u8array_div_i divides in int and keeps the low byte",
     [] { vq_uint8 d[] = {10, 200}; const int v[] = {-3, 300}; return as_double(u8array_div_i(d, v, 2), 2); },
     {253, 0}, ""},
    {"farray_div_i converts the divisor to float",
     [] { float d[] = {1}; const int v[] = {3}; return as_double(farray_div_i(d, v, 1), 1); },
     {static_cast<double>(1.0f / 3.0f)}, ""},
    {"darray_sqrt of -4, 9",
     [] { double d[] = {-4, 9}; return as_double(darray_sqrt(d, 2), 2); },
     {-2, 3}, warning_text("darray", "darray_sqrt \n") + "Square root of 1 negative numbers\n"},
    {"i64array_sqrt of -16, INT64_MIN",
     [] { int64_t d[] = {-16, INT64_MIN}; return as_double(i64array_sqrt(d, 2), 2); },
     {-4, -3037000499}, warning_text("i64array", "i64array_sqrt \n") + "Square root of 2 negative numbers\n"},
    {"u8array_sqrt of 10", [] { vq_uint8 d[] = {10}; return as_double(u8array_sqrt(d, 1), 1); }, {3}, ""},
    {"u16array_sqrt of 65535", [] { vq_uint16 d[] = {65535}; return as_double(u16array_sqrt(d, 1), 1); },
     {255}, ""},
    {"iarray_scale of 0, 5, 10 onto [0, 100]",
     [] { int d[] = {0, 5, 10}; return as_double(iarray_scale(d, 3, 0, 100), 3); }, {0, 50, 100}, ""},
    {"darray_scale of 1, 2 onto [-1, 1]",
     [] { double d[] = {1, 2}; return as_double(darray_scale(d, 2, -1, 1), 2); }, {-1, 1}, ""},
    {"iarray_scale truncates toward zero, not down",
     [] { int d[] = {0, 1, 3}; return as_double(iarray_scale(d, 3, -10, 0), 3); }, {-10, -6, 0}, ""},
    {"i64array_scale truncates toward zero, not down",
     [] { int64_t d[] = {0, 1, 3}; return as_double(i64array_scale(d, 3, -10, 0), 3); }, {-10, -6, 0}, ""},
    {"iarray_scale of equal elements stores min",
     [] { int d[] = {4, 4, 4}; return as_double(iarray_scale(d, 3, -2, 6), 3); }, {-2, -2, -2}, ""},
    {"i64array_scale over the full range stays in range",
     [] {
       // The source range INT64_MAX - INT64_MIN is 2^64 - 1, which a plain int64_t subtraction
       // cannot hold.
       int64_t d[] = {INT64_MIN, INT64_MAX};
       return as_double(i64array_scale(d, 2, INT64_MIN, INT64_MAX), 2);
     },
     {-9223372036854775808.0, 9223372036854775807.0}, ""},
    {"darray_csub of 5 with c = 1", [] { double d[] = {5}; return as_double(darray_csub(1, d, 1), 1); }, {4}, ""},
    {"farray_dot of length 0", [] { return std::vector<double>{farray_dot(nullptr, nullptr, 0)}; }, {0}, ""},
    {"iarray_dot: int products wrap",
     [] { const int a[] = {65536, 2}; return std::vector<double>{iarray_dot(a, a, 2)}; }, {4}, ""},
    {"u16array_dot: products do not overflow",
     [] { const vq_uint16 a[] = {60000, 3}; return std::vector<double>{u16array_dot(a, a, 2)}; },
     {3600000009.0}, ""},
    {"farray_dot: products in float",
     [] { const float a[] = {16777215.0f}; const float b[] = {3}; return std::vector<double>{farray_dot(a, b, 1)}; },
     {50331644}, ""},
    {"darray_dot_n skips NaN products",
     [] {
       // The products are 3, NaN, 10 and 0 * Infinity, which is NaN too. Leaving both NaNs out
       // gives 13, so it is the product that decides, not the factors.
       const double a[] = {1, NaN, 2, 0};
       const double b[] = {3, 4, 5, Infinity};
       return std::vector<double>{darray_dot_n(a, b, 4)};
     },
     {13}, ""},
    {"darray_dot_nw of 1, -1, 2 with 1, 1, NaN",
     [] {
       // Positive and negative elements of the first array are weighted apart. The positive mass
       // is 1 + 2 = 3, of which 1 meets a number, so the positive sum 1 is scaled by 3/1 to 3. The
       // negative side lost nothing and adds -1, giving 2.
       const double a[] = {1, -1, 2};
       const double b[] = {1, 1, NaN};
       return std::vector<double>{darray_dot_nw(a, b, 3)};
     },
     {2}, ""},
    {"darray_dot_nw without NaN is the dot product",
     [] {
       const double a[] = {1, -2, 3};
       const double b[] = {4, 5, 6};
       return std::vector<double>{darray_dot_nw(a, b, 3)};
     },
     {12}, ""},
    {"darray_dot_nw with a positive-only d1 scales by the lost share",
     [] {
       // The positive mass is 4 and 2 of it meets a number, so the sum 2 is scaled by 4/2 to 4.
       // The negative mass is zero and must not bring in a 0/0.
       const double a[] = {2, 2};
       const double b[] = {1, NaN};
       return std::vector<double>{darray_dot_nw(a, b, 2)};
     },
     {4}, ""},
    {"darray_dot_nw with a positive-only d1 and no NaN is the dot product",
     [] {
       const double a[] = {2, 3};
       const double b[] = {1, 5};
       return std::vector<double>{darray_dot_nw(a, b, 2)};
     },
     {17}, ""},
    {"darray_dot_nw leaves a NaN in d1 out of the masses",
     [] {
       // The NaN in a counts for neither side. The positive side gives 1; the negative mass is 2
       // with 1 of it paired, so -1 is scaled by 2/1 to -2, and the total is -1.
       const double a[] = {1, -1, NaN, -1};
       const double b[] = {1, 1, 1, NaN};
       return std::vector<double>{darray_dot_nw(a, b, 4)};
     },
     {-1}, ""},
    {"u8array_add of 200 and 100 wraps",
     [] { vq_uint8 a[] = {200}; const vq_uint8 b[] = {100}; return as_double(u8array_add(a, b, 1), 1); },
     {44}, ""},
    {"u8array_subc wraps", [] { vq_uint8 a[] = {1}; return as_double(u8array_subc(a, 2, 1), 1); }, {255}, ""},
    {"u16array_mul wraps",
     [] { vq_uint16 a[] = {300}; const vq_uint16 b[] = {300}; return as_double(u16array_mul(a, b, 1), 1); },
     {24464}, ""},
    {"iarray_add of INT_MAX and 1 wraps",
     [] { int a[] = {INT_MAX}; const int b[] = {1}; return as_double(iarray_add(a, b, 1), 1); }, {INT_MIN}, ""},
    {"i64array_mulc wraps",
     [] { int64_t a[] = {INT64_MAX}; return as_double(i64array_mulc(a, 2, 1), 1); }, {-2}, ""},
    {"iarray_sqr wraps", [] { int a[] = {65536, -3}; return as_double(iarray_sqr(a, 2), 2); }, {0, 9}, ""},
    {"darray_abs of -0, -NaN, -3",
     [] { double a[] = {-0.0, -NaN, -3}; return as_double(darray_abs(a, 3), 3); }, {0.0, nan, 3}, ""},
    {"darray_neg of 0, NaN, 2",
     [] { double a[] = {0.0, NaN, 2}; return as_double(darray_neg(a, 3), 3); }, {-0.0, -nan, -2}, ""},
    {"farray_abs of -0, -NaN", [] { float a[] = {-0.0f, -NAN}; return as_double(farray_abs(a, 2), 2); },
     {0.0, nan}, ""},
    {"farray_neg of 0, NaN", [] { float a[] = {0.0f, NAN}; return as_double(farray_neg(a, 2), 2); },
     {-0.0, -nan}, ""},
    {"iarray_abs of INT_MIN, -5, 5",
     [] { int a[] = {INT_MIN, -5, 5}; return as_double(iarray_abs(a, 3), 3); }, {INT_MIN, 5, 5}, ""},
    {"iarray_neg of INT_MIN, 5, 0",
     [] { int a[] = {INT_MIN, 5, 0}; return as_double(iarray_neg(a, 3), 3); }, {INT_MIN, -5, 0}, ""},
  };
  for (const Case &c : cases) {
    // The capture has to open before run, since the warnings are written while it executes.
    // Reading the text ends the capture, which gtest requires before the next one can start.
    testing::internal::CaptureStderr();
    const std::vector<double> actual = c.run();
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr()) << c.what;
    EXPECT_TRUE(same_values(c.expected, actual)) << c.what;
  }
}

}  // namespace
