// Sums, cumulative sums, centroids and profile similarity of the six typed-array members.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tarray_api.hpp"

namespace {

using vq_test::Tarray;
using vq_test::values;

// Tarray<T> offers the functions of one member under common names, so each body below is compiled
// once for each type in the list.
template <typename T>
class TarraySum : public testing::Test {};
TYPED_TEST_SUITE(TarraySum, vq_test::Tarray_Types, vq_test::Tarray_Names);

TYPED_TEST(TarraySum, CumulativeSums)
{
  using T = TypeParam;
  using A = Tarray<T>;
  // One table serves both functions: a case with an empty mask runs cumsum, the others run
  // cumsum_m. The data is copied for each case because the functions overwrite their input.
  struct Case {
    const char *what;
    std::vector<T> data;
    std::vector<int> mask;  // empty: plain cumsum
    std::vector<T> expected;
  } const cases[] = {
    {"plain", values<T>({1, 2, 3}), {}, values<T>({1, 3, 6})},
    {"single", values<T>({7}), {}, values<T>({7})},
    {"masked, negative entry does not select", values<T>({1, 2, 3, 4}), {1, 0, -1, 1}, values<T>({1, 2, 3, 5})},
    {"masked, first element not selected", values<T>({5, 1, 1, 2}), {0, 1, 0, 1}, values<T>({5, 1, 1, 3})},
    {"masked, nothing selected", values<T>({5, 1}), {0, -2}, values<T>({5, 1})},
  };
  for (const Case &c : cases) {
    std::vector<T> d = c.data;
    // With a mask, the running sum covers the selected elements alone, and unselected ones keep
    // their value. {5, 1, 1, 2} with mask {0, 1, 0, 1} starts at the 1 in place 1, skips place 2
    // and writes 1 + 2 = 3 into place 3.
    T *r = c.mask.empty() ? A::cumsum(d.data(), d.size()) : A::cumsum_m(d.data(), d.size(), c.mask.data());
    // The sums are made in place and the argument is returned, so there is no new block to free.
    EXPECT_EQ(d.data(), r) << c.what;
    EXPECT_EQ(c.expected, d) << c.what;
  }
  // An empty array may be null; the null comes back unchanged.
  EXPECT_EQ(nullptr, A::cumsum(nullptr, 0));
  EXPECT_EQ(nullptr, A::cumsum_m(nullptr, 0, nullptr));
}

// Each output element is the sum of the rectangle from the first element to its own row and
// column, with rows stored one after another. In the 3 x 2 case, 12 is 1 + 2 + 4 + 5. With a width
// or height of 1 this reduces to a plain cumulative sum.
TYPED_TEST(TarraySum, IntegralImage)
{
  using T = TypeParam;
  using A = Tarray<T>;
  struct Case {
    int width, height;
    std::vector<T> data, expected;
  } const cases[] = {
    {2, 2, values<T>({1, 2, 3, 4}), values<T>({1, 3, 4, 10})},
    {3, 2, values<T>({1, 2, 3, 4, 5, 6}), values<T>({1, 3, 6, 5, 12, 21})},
    {1, 3, values<T>({1, 2, 3}), values<T>({1, 3, 6})},
    {3, 1, values<T>({1, 2, 3}), values<T>({1, 3, 6})},
    {2, 3, values<T>({1, 0, 0, 1, 2, 2}), values<T>({1, 1, 1, 2, 3, 6})},
  };
  for (const Case &c : cases) {
    std::vector<T> d = c.data;
    EXPECT_EQ(d.data(), A::cumsum2(d.data(), c.width, c.height));
    EXPECT_EQ(c.expected, d) << c.width << " x " << c.height;
  }
}

TYPED_TEST(TarraySum, Reductions)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const std::vector<T> d = values<T>({1, 2, 3, 4, 5});
  EXPECT_EQ(T(15), A::sum(d.data(), d.size()));
  EXPECT_EQ(T(15), A::sum_h(d.data(), d.size()));
  EXPECT_EQ(T(15), A::abssum(d.data(), d.size()));
  // Lengths 1, 2 and 3 check the smallest splits of the recursive sum, where an element could be
  // lost or counted twice.
  EXPECT_EQ(T(1), A::sum_h(d.data(), 1));
  EXPECT_EQ(T(3), A::sum_h(d.data(), 2));
  EXPECT_EQ(T(6), A::sum_h(d.data(), 3));
  // The braced list compiles because the three functions share one signature. A null pointer is
  // allowed with length 0, and the sum is 0.
  for (auto fn : {A::sum, A::sum_h, A::abssum}) {
    EXPECT_EQ(T(0), fn(nullptr, 0));
  }
  // Negative input makes sense for the signed members alone, so this branch is not instantiated
  // for the unsigned ones.
  if constexpr (std::is_signed_v<T>) {
    const std::vector<T> s = values<T>({-1, 2, -3});
    EXPECT_EQ(T(-2), A::sum(s.data(), s.size()));
    EXPECT_EQ(T(6), A::abssum(s.data(), s.size()));
  }
}

// The centroid is the mean index weighted by the values: {0, 1, 3} gives (1·1 + 2·3) / 4 = 1.75.
// When the values sum to 0 the result is half the length, in double, so five zeros give 2.5 and an
// empty array gives 0.
TYPED_TEST(TarraySum, CentroidD)
{
  using T = TypeParam;
  using A = Tarray<T>;
  struct Case {
    std::vector<T> data;
    double expected;
  } const cases[] = {
    {values<T>({1, 1}), 0.5},
    {values<T>({0, 1, 3}), 1.75},
    {values<T>({0, 0, 4}), 2.0},
    {values<T>({0, 0, 0, 0}), 2.0},
    {values<T>({0, 0, 0, 0, 0}), 2.5},
    {values<T>({}), 0.0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, A::centroid_d(c.data.data(), c.data.size())) << "length " << c.data.size();
  }
}

// Centroids in each member's own arithmetic: real quotient, int rounded half up, int64 truncated.
TEST(TarraySumCases, CentroidPerMember)
{
  // Each row holds one input and the result for each member. {1, 0, 0, 1} has the quotient 3/2:
  // the real members keep 1.5, int and the small unsigned members round to 2, int64 truncates to
  // 1.
  struct Case {
    std::vector<double> data;
    double darray, farray;
    int iarray;
    int64_t i64array;
    int u16array, u8array;
  } const cases[] = {
    {{1, 1}, 0.5, 0.5, 1, 0, 1, 1},
    {{0, 1, 3}, 1.75, 1.75, 2, 1, 2, 2},
    {{1, 0, 0, 1}, 1.5, 1.5, 2, 1, 2, 2},
    {{3, 1, 0}, 0.25, 0.25, 0, 0, 0, 0},
    {{0, 0, 5}, 2, 2, 2, 2, 2, 2},
    // Zero sum: the integer members give length/2, the real ones 0/0.
    {{0, 0, 0, 0, 0}, NAN, NAN, 2, 2, 2, 2},
  };
  for (const Case &c : cases) {
    const size_t n = c.data.size();
    const std::vector<double> d = c.data;
    // The inputs are small whole numbers, so the conversion to each element type is exact.
    std::vector<float> fv(d.begin(), d.end());
    std::vector<int> iv(d.begin(), d.end());
    std::vector<int64_t> lv(d.begin(), d.end());
    std::vector<vq_uint16> sv(d.begin(), d.end());
    std::vector<vq_uint8> bv(d.begin(), d.end());
    const double dc = darray_centroid(d.data(), n);
    const float fc = farray_centroid(fv.data(), n);
    // NaN compares unequal to itself, so an expected NaN needs its own check.
    if (std::isnan(c.darray)) {
      EXPECT_TRUE(std::isnan(dc));
      EXPECT_TRUE(std::isnan(fc));
    } else {
      EXPECT_EQ(c.darray, dc);
      EXPECT_EQ(static_cast<float>(c.farray), fc);
    }
    EXPECT_EQ(c.iarray, iarray_centroid(iv.data(), n));
    EXPECT_EQ(c.i64array, i64array_centroid(lv.data(), n));
    EXPECT_EQ(c.u16array, u16array_centroid(sv.data(), n));
    EXPECT_EQ(c.u8array, u8array_centroid(bv.data(), n));
  }
}

TEST(TarraySumCases, WrappingSums)
{
  // 300 mod 256 = 44. Wrapping addition does not depend on the grouping, so the pairwise sum
  // agrees with the plain one.
  const vq_uint8 b[] = {200, 100};
  EXPECT_EQ(44, u8array_sum(b, 2));
  EXPECT_EQ(44, u8array_sum_h(b, 2));
  EXPECT_EQ(44, u8array_abssum(b, 2));
  const vq_uint16 s[] = {60000, 10000};
  // 70000 - 65536 = 4464.
  EXPECT_EQ(4464, u16array_sum(s, 2));
  EXPECT_EQ(4464, u16array_abssum(s, 2));
  const int i[] = {INT_MAX, 1};
  // The int sum is expected to wrap around from INT_MAX to INT_MIN.
  EXPECT_EQ(INT_MIN, iarray_sum(i, 2));
  const int imin[] = {INT_MIN, 1};
  // The magnitude of INT_MIN has no int value, so it stays INT_MIN and adding 1 gives INT_MIN + 1.
  EXPECT_EQ(INT_MIN + 1, iarray_abssum(imin, 2));
  const int64_t l[] = {-(int64_t{1} << 33), 3};
  // 2^33 has no bit in its low 32, so an absolute value taken in 32 bits would lose it entirely
  // and leave 3.
  EXPECT_EQ((int64_t{1} << 33) + 3, i64array_abssum(l, 2));
  EXPECT_EQ(-(int64_t{1} << 33) + 3, i64array_sum(l, 2));
  // The centroid converts the index to the 8-bit accumulator as well: index 256 counts as 0.
  std::vector<vq_uint8> far(257, 0);
  // The only weight sits at index 256, so the double version returns 256·1 / 1 = 256 while the
  // 8-bit index wraps to 0.
  far[256] = 1;
  EXPECT_EQ(0, u8array_centroid(far.data(), far.size()));
  EXPECT_EQ(256.0, u8array_centroid_d(far.data(), far.size()));
  // The running value wraps at each step: 200, then 300 mod 256 = 44, then 45.
  vq_uint8 cb[] = {200, 100, 1};
  u8array_cumsum(cb, 3);
  EXPECT_EQ((std::vector<vq_uint8>{200, 44, 45}), std::vector<vq_uint8>(cb, cb + 3));
}

// Pairwise summation groups [0, n/2) and [n/2, n) recursively; values chosen so that rounding
// shows the grouping (big + 1 rounds back to big).
template <typename T>
class TarraySumReal : public testing::Test {};
// Integer addition gives the same result in any grouping, so this suite is limited to the real
// members.
TYPED_TEST_SUITE(TarraySumReal, vq_test::Tarray_Real_Types, vq_test::Tarray_Names);

TYPED_TEST(TarraySumReal, SumHGrouping)
{
  using T = TypeParam;
  using A = Tarray<T>;
  // Neighbouring doubles near 1e16 are 2 apart and neighbouring floats near 1e8 are 8 apart, so
  // adding 1 is lost. The assertion guards this precondition; without it the expected values below
  // would mean nothing.
  const T big = sizeof(T) == 8 ? T(1e16) : T(1e8);
  ASSERT_EQ(big, big + T(1));
  struct Case {
    std::vector<T> data;
    T sum_h, sum;
  } const cases[] = {
    // (1 + big) + (-big + 1) against ((1 + big) - big) + 1.
    {{1, big, -big, 1}, 0, 1},
    // (0 + 0) + (1 + (big - big)) against ((1 + big) - big).
    {{0, 0, 1, big, -big}, 1, 0},
    // An odd length splits below the middle: 1 + (big - big), not (1 + big) - big.
    {{1, big, -big}, 1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.sum_h, A::sum_h(c.data.data(), c.data.size()));
    EXPECT_EQ(c.sum, A::sum(c.data.data(), c.data.size()));
  }
  const T nan = std::numeric_limits<T>::quiet_NaN();
  // Length 1 stops before the NaN, so abssum sees -1.5 alone; the plain sum over both elements
  // must pass the NaN on.
  const std::vector<T> d = {T(-1.5), nan};
  EXPECT_EQ(T(1.5), A::abssum(d.data(), 1));
  EXPECT_TRUE(std::isnan(A::sum(d.data(), 2)));
}

TEST(TarraySumCases, DarrayOnlyReductions)
{
  // The NaN is skipped, which leaves 3 + 4 = 7.
  const double d[] = {3, NaN, 4};
  EXPECT_EQ(7.0, darray_sum_n(d, 3));
  EXPECT_EQ(0.0, darray_sum_n(nullptr, 0));
  // 9 + 16 = 25, whose root 5 is exact, so plain equality is enough.
  const double e[] = {3, 4};
  EXPECT_EQ(25.0, darray_sqsum(e, 2));
  EXPECT_EQ(5.0, darray_norm(e, 2));
  EXPECT_EQ(0.0, darray_sqsum(nullptr, 0));
  EXPECT_EQ(0.0, darray_norm(nullptr, 0));
}

TEST(TarraySumCases, Simscore)
{
  // Each profile has its minimum subtracted and is divided by its sum; d1 then becomes the
  // difference, and the score is minus the sum of its magnitudes. For {0, 1, 3} and {2, 2, 3} the
  // profiles become {0, 0.25, 0.75} and {0, 0, 1}, the difference is {0, 0.25, -0.25} and the
  // score -0.5. A flat profile turns into zeros, whose division by 0 prints a warning and leaves
  // them as they are.
  struct Case {
    const char *what;
    std::vector<double> d1, d2;
    double score;
    std::vector<double> d1_after, d2_after;
    std::string err;
  } const cases[] = {
    {"same shape", {0, 1}, {5, 6}, 0, {0, 0}, {0, 1}, ""},
    {"disjoint", {1, 0}, {0, 1}, -2, {1, -1}, {0, 1}, ""},
    {"partial overlap", {0, 1, 3}, {2, 2, 3}, -0.5, {0, 0.25, -0.25}, {0, 0, 1}, ""},
    {"flat profile has sum 0", {3, 3}, {0, 1}, -1, {0, -1}, {0, 1},
     vq_test::warning_text("darray", "Divide by zero: darray_divc\n")},
  };
  for (const Case &c : cases) {
    // The function overwrites both profiles, so it gets copies and the table stays constant.
    std::vector<double> d1 = c.d1;
    std::vector<double> d2 = c.d2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.score, darray_simscore(d1.data(), d2.data(), d1.size())) << c.what;
    // The comparison covers all cases, so the ones with an empty err also prove that no warning is
    // printed.
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr()) << c.what;
    EXPECT_EQ(c.d1_after, d1) << c.what;
    EXPECT_EQ(c.d2_after, d2) << c.what;
  }
}

}  // namespace
