// Extrema and reporters of the six typed-array members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tarray_api.hpp"

namespace {

using vq_test::Tarray;

// The largest signed 64-bit value. The unmasked forms report it as the index for length 0, and
// max_m, min_m and darray_max_n report it when no element qualifies; max_ml and min_ml report the
// array length instead.
constexpr size_t no_index = 9223372036854775807u;

template <typename T>
class TarrayExtrema : public testing::Test {};
TYPED_TEST_SUITE(TarrayExtrema, vq_test::Tarray_Types, vq_test::Tarray_Names);

// Builds test data from int literals so that one table serves all element types. The cast is
// unchecked, so the literals must fit the narrowest type, vq_uint8.
template <typename T>
std::vector<T> values(std::initializer_list<int> v)
{
  std::vector<T> out;
  for (int x : v) {
    out.push_back(static_cast<T>(x));
  }
  return out;
}

// The forms without a suffix must report the first of several equal extremes, and the _l forms the
// last. In {4, 2, 9, 2} the minimum 2 is found at index 1 by min and at index 3 by min_l.
TYPED_TEST(TarrayExtrema, TiesPickFirstOrLastIndex)
{
  using T = TypeParam;
  using A = Tarray<T>;
  struct Case {
    const char *what;
    T (*fn)(const T *, size_t, size_t *);
    std::vector<T> data;
    int value;
    size_t index;
  } const cases[] = {
    {"max", A::max, values<T>({3, 7, 7, 1}), 7, 1},
    {"max_l", A::max_l, values<T>({3, 7, 7, 1}), 7, 2},
    {"min", A::min, values<T>({3, 7, 7, 1}), 1, 3},
    {"min_l", A::min_l, values<T>({3, 7, 7, 1}), 1, 3},
    {"min", A::min, values<T>({4, 2, 9, 2}), 2, 1},
    {"min_l", A::min_l, values<T>({4, 2, 9, 2}), 2, 3},
    {"max all equal", A::max, values<T>({5, 5, 5}), 5, 0},
    {"min all equal", A::min, values<T>({5, 5, 5}), 5, 0},
    {"max_l all equal", A::max_l, values<T>({5, 5, 5}), 5, 2},
    {"min_l all equal", A::min_l, values<T>({5, 5, 5}), 5, 2},
    {"max single", A::max, values<T>({9}), 9, 0},
    {"min_l single", A::min_l, values<T>({9}), 9, 0},
  };
  for (const Case &c : cases) {
    // Preset to a value that no case expects, so a function that forgets to write the index is
    // caught.
    size_t idx = 12345;
    EXPECT_EQ(static_cast<T>(c.value), c.fn(c.data.data(), c.data.size(), &idx)) << c.what;
    EXPECT_EQ(c.index, idx) << c.what;
    // The index pointer is optional; passing null must not change the returned value.
    EXPECT_EQ(static_cast<T>(c.value), c.fn(c.data.data(), c.data.size(), nullptr)) << c.what << ", null idx";
  }
}

// The plain strict scan, element by element: the definition the vectorised extrema must match.
template <typename T, typename Better>
size_t naive_strict_scan(const std::vector<T> &d, bool backward, Better better)
{
  // Needs a non-empty array, since size() - 1 would wrap around at 0. The scan starts at one end
  // and moves only on a strict improvement, so ties stay with the element met first. Backward with
  // less on {4, 2, 9, 2}: it starts at index 3, the equal 2 at index 1 does not replace it, and
  // the result is 3.
  size_t best = backward ? d.size() - 1 : 0;
  for (size_t k = 1; k < d.size(); ++k) {
    const size_t i = backward ? d.size() - 1 - k : k;
    if (better(d[i], d[best])) {
      best = i;
    }
  }
  return best;
}

// Lengths across every vector block boundary, values from a small set so that ties are common,
// and for the real members NaN and both zeros among them.
TYPED_TEST(TarrayExtrema, MatchTheStrictScanOnRandomArrays)
{
  using T = TypeParam;
  using A = Tarray<T>;
  std::mt19937 rng(20261212);
  // The order matters: the draws below take a prefix of the pool, so the special values pushed
  // after these six appear only when the spread is above 6.
  std::vector<T> pool = values<T>({0, 1, 2, 3, 100, 7});
  if constexpr (std::is_floating_point_v<T>) {
    pool.push_back(std::numeric_limits<T>::quiet_NaN());
    pool.push_back(T(-0.0));
    pool.push_back(-std::numeric_limits<T>::infinity());
  } else {
    pool.push_back(std::numeric_limits<T>::max());
    pool.push_back(std::numeric_limits<T>::min());
  }
  const auto greater = [](T a, T b) { return a > b; };
  const auto less = [](T a, T b) { return a < b; };
  for (int trial = 0; trial < 600; ++trial) {
    // Lengths run from 1 to 300. Zero is excluded because the reference scan cannot handle it; it
    // has a test of its own.
    const size_t n = 1 + rng() % 300;
    // Some arrays draw from only a few of the values, so the extreme repeats many times.
    const size_t spread = 1 + rng() % pool.size();
    std::vector<T> d(n);
    for (T &x : d) {
      x = pool[rng() % spread];
    }
    struct Form {
      const char *what;
      T (*fn)(const T *, size_t, size_t *);
      size_t expected;
    } const forms[] = {
      {"max", A::max, naive_strict_scan(d, false, greater)},
      {"max_l", A::max_l, naive_strict_scan(d, true, greater)},
      {"min", A::min, naive_strict_scan(d, false, less)},
      {"min_l", A::min_l, naive_strict_scan(d, true, less)},
    };
    for (const Form &f : forms) {
      size_t idx = 12345;
      const T got = f.fn(d.data(), n, &idx);
      // The index is compared before the value because it is the stricter check: equal values at
      // another position would pass a comparison of values alone.
      ASSERT_EQ(f.expected, idx) << f.what << ", trial " << trial << ", n " << n;
      // The element itself, bit for bit (a NaN start, or -0 against +0).
      ASSERT_EQ(0, memcmp(&d[f.expected], &got, sizeof got)) << f.what << ", trial " << trial;
    }
  }
}

TYPED_TEST(TarrayExtrema, UnmaskedOfLengthZeroReadNothing)
{
  using T = TypeParam;
  using A = Tarray<T>;
  for (auto fn : {A::max, A::max_l, A::min, A::min_l}) {
    size_t idx = 12345;
    // A null buffer: any read would crash under the sanitizer.
    EXPECT_EQ(T(0), fn(nullptr, 0, &idx));
    EXPECT_EQ(no_index, idx);
  }
}

// Any nonzero mask entry selects here. In the first two cases the -1 selects the 8 at index 2,
// which max_ml must report while max_m stays at index 0. In the min cases the 1 at index 3 is
// masked out, so the answer is 3, at index 1 for min_m and at index 4 for min_ml, whose entry is
// 2.
TYPED_TEST(TarrayExtrema, Masked)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const std::vector<T> data = values<T>({8, 3, 8, 1, 3, 9});
  struct Case {
    const char *what;
    T (*fn)(const T *, size_t, const int *, size_t *);
    std::vector<int> mask;
    int value;
    size_t index;
  } const cases[] = {
    // 9 at index 5 is masked out; negative entries select as well as positive ones.
    {"max_m", A::max_m, {1, 1, -1, 1, 1, 0}, 8, 0},
    {"max_ml", A::max_ml, {1, 1, -1, 1, 1, 0}, 8, 2},
    {"min_m", A::min_m, {1, 1, 1, 0, 2, 0}, 3, 1},
    {"min_ml", A::min_ml, {1, 1, 1, 0, 2, 0}, 3, 4},
    {"max_m one", A::max_m, {0, 0, 0, 1, 0, 0}, 1, 3},
    {"max_ml one", A::max_ml, {0, 0, 0, 1, 0, 0}, 1, 3},
    {"min_m one", A::min_m, {0, 0, 0, 0, 0, 7}, 9, 5},
    {"min_ml one", A::min_ml, {7, 0, 0, 0, 0, 0}, 8, 0},
    {"max_m none", A::max_m, {0, 0, 0, 0, 0, 0}, 0, no_index},
    {"min_m none", A::min_m, {0, 0, 0, 0, 0, 0}, 0, no_index},
    {"max_ml none", A::max_ml, {0, 0, 0, 0, 0, 0}, 0, 6},
    {"min_ml none", A::min_ml, {0, 0, 0, 0, 0, 0}, 0, 6},
  };
  for (const Case &c : cases) {
    size_t idx = 12345;
    EXPECT_EQ(static_cast<T>(c.value), c.fn(data.data(), data.size(), c.mask.data(), &idx)) << c.what;
    EXPECT_EQ(c.index, idx) << c.what;
    EXPECT_EQ(static_cast<T>(c.value), c.fn(data.data(), data.size(), c.mask.data(), nullptr)) << c.what;
  }
  // Both the data and the mask are null, so at length 0 neither may be read.
  for (auto fn : {A::max_m, A::min_m}) {
    size_t idx = 12345;
    EXPECT_EQ(T(0), fn(nullptr, 0, nullptr, &idx));
    EXPECT_EQ(no_index, idx);
  }
  for (auto fn : {A::max_ml, A::min_ml}) {
    size_t idx = 12345;
    EXPECT_EQ(T(0), fn(nullptr, 0, nullptr, &idx));
    // This is the length again, not a valid position: for an empty array the marker of the _l
    // forms is 0.
    EXPECT_EQ(0u, idx);
  }
}

TYPED_TEST(TarrayExtrema, FullRangeOfTheElementType)
{
  using T = TypeParam;
  using A = Tarray<T>;
  using L = std::numeric_limits<T>;
  // lowest() is used because min() of a floating type is its smallest positive normal value. The
  // leading 1 is neither extreme, so a scan from the front must really replace its start value,
  // and each extreme appears twice to tell the first index from the last.
  const T data[] = {T(1), L::max(), L::lowest(), L::max(), L::lowest()};
  size_t idx;
  EXPECT_EQ(L::max(), A::max(data, 5, &idx));
  EXPECT_EQ(1u, idx);
  EXPECT_EQ(L::max(), A::max_l(data, 5, &idx));
  EXPECT_EQ(3u, idx);
  EXPECT_EQ(L::lowest(), A::min(data, 5, &idx));
  EXPECT_EQ(2u, idx);
  EXPECT_EQ(L::lowest(), A::min_l(data, 5, &idx));
  EXPECT_EQ(4u, idx);
}

template <typename T>
class TarrayExtremaReal : public testing::Test {};
TYPED_TEST_SUITE(TarrayExtremaReal, vq_test::Tarray_Real_Types, vq_test::Tarray_Names);

// A comparison with NaN is false, so a NaN that the scan starts on is never replaced and a NaN met
// later never wins. On {nan, 1, 5} max starts at index 0 and keeps NaN, while max_l starts at
// index 2 with 5 and keeps that.
TYPED_TEST(TarrayExtremaReal, NaNOnlyWinsAtTheStartingIndex)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  size_t idx;

  const T lead[] = {nan, 1, 5};
  EXPECT_TRUE(std::isnan(A::max(lead, 3, &idx)));
  EXPECT_EQ(0u, idx);
  EXPECT_TRUE(std::isnan(A::min(lead, 3, &idx)));
  EXPECT_EQ(0u, idx);
  EXPECT_EQ(T(5), A::max_l(lead, 3, &idx));
  EXPECT_EQ(2u, idx);

  const T inner[] = {1, nan, 5};
  EXPECT_EQ(T(5), A::max(inner, 3, &idx));
  EXPECT_EQ(2u, idx);
  EXPECT_EQ(T(1), A::min_l(inner, 3, &idx));
  EXPECT_EQ(0u, idx);

  const T trail[] = {1, 5, nan};
  EXPECT_TRUE(std::isnan(A::max_l(trail, 3, &idx)));
  EXPECT_EQ(2u, idx);
  EXPECT_TRUE(std::isnan(A::min_l(trail, 3, &idx)));
  EXPECT_EQ(2u, idx);

  // The masked forms start at the first (last) selected element, NaN or not.
  const int all[] = {1, 1, 1};
  const int mask[] = {0, 1, 1};
  EXPECT_TRUE(std::isnan(A::max_m(lead, 3, all, &idx)));
  EXPECT_EQ(0u, idx);
  // The mask leaves out the NaN at index 0, so the scan starts at the 1 and goes on to find 5.
  EXPECT_EQ(T(5), A::max_m(lead, 3, mask, &idx));
  EXPECT_EQ(2u, idx);
  EXPECT_TRUE(std::isnan(A::min_ml(trail, 3, mask, &idx)));
  EXPECT_EQ(2u, idx);
}

// Unlike max, darray_max_n passes over a NaN in the first place too, so {nan, 1, 5} gives 5 at
// index 2. Ties still go to the first index: the second -1 in {-3, nan, -1, -1} changes nothing.
// If all elements are NaN, or there are none, the value is 0 and the index no_index.
TEST(TarrayExtremaDarray, MaxNSkipsNaN)
{
  const double nan = NaN;
  struct Case {
    std::vector<double> data;
    double value;
    size_t index;
  } const cases[] = {
    {{nan, 1, 5}, 5, 2},
    {{1, nan, 5}, 5, 2},
    {{nan, 7, nan, 7, 2}, 7, 1},
    {{-3, nan, -1, -1}, -1, 2},
    {{nan, nan}, 0, no_index},
    {{}, 0, no_index},
  };
  for (const Case &c : cases) {
    size_t idx = 12345;
    EXPECT_EQ(c.value, darray_max_n(c.data.data(), c.data.size(), &idx)) << "case of " << c.data.size();
    EXPECT_EQ(c.index, idx);
    EXPECT_EQ(c.value, darray_max_n(c.data.data(), c.data.size(), nullptr));
  }
}

// The message is formatted printf-style and follows the member's banner on stderr. The call
// returns, unlike the error reporter below, so the captured text can be compared in full.
TYPED_TEST(TarrayExtrema, WarningReporterWritesBannerMessageAndNewline)
{
  using T = TypeParam;
  testing::internal::CaptureStderr();
  Tarray<T>::warning("Divide by zero: %s\n", "some_op");
  EXPECT_EQ(vq_test::warning_text<T>("Divide by zero: some_op\n"), testing::internal::GetCapturedStderr());
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is why this is a
// fixture of its own.
template <typename T>
class TarrayReporterDeathTest : public testing::Test {};
TYPED_TEST_SUITE(TarrayReporterDeathTest, vq_test::Tarray_Types, vq_test::Tarray_Names);

TYPED_TEST(TarrayReporterDeathTest, ErrorReporterExitsWithStatusOne)
{
  using T = TypeParam;
  // The pattern is anchored at both ends, so the child's stderr must hold the banner and the
  // message and nothing more. The final newline comes from the reporter, as the format string
  // passed below has none.
  const std::string expected = std::string("^\nError in vq_") + Tarray<T>::prefix + ":\nbad value 42\n$";
  EXPECT_EXIT(
      {
        Tarray<T>::error("bad value %s", "42");
        fputs("after the error", stderr);
      },
      testing::ExitedWithCode(1), expected);
}

}  // namespace
