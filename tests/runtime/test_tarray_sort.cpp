/*
 * Checks two sorts and a binary search on arrays of six element types. Sort<T> maps the type to
 * its C functions, and the typed suites run the same bodies for each. qsort sorts the values in
 * place and, when given an index array, records where each value came from, so its handling of
 * ties is part of what is compared. myqsort is checked on the values alone. Expected orders come
 * from std::sort, from hand-worked tables or from a simple reference sort, and separate tests
 * cover unsigned order and NaN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "naive_tarray.hpp"
#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace {

// Left undefined so that only the element types specialised below can be used in a suite.
template <typename T>
struct Sort;

template <>
struct Sort<double> {
  static constexpr auto qsort = darray_qsort;
  static constexpr auto binsearch = darray_binsearch;
  static constexpr auto myqsort = darray_myqsort;
};
template <>
struct Sort<float> {
  static constexpr auto qsort = farray_qsort;
  static constexpr auto binsearch = farray_binsearch;
  static constexpr auto myqsort = farray_myqsort;
};
template <>
struct Sort<int> {
  static constexpr auto qsort = iarray_qsort;
  static constexpr auto binsearch = iarray_binsearch;
  static constexpr auto myqsort = iarray_myqsort;
};
template <>
struct Sort<int64_t> {
  static constexpr auto qsort = i64array_qsort;
  static constexpr auto binsearch = i64array_binsearch;
  static constexpr auto myqsort = i64array_myqsort;
};
template <>
struct Sort<vq_uint16> {
  static constexpr auto qsort = u16array_qsort;
  static constexpr auto binsearch = u16array_binsearch;
  static constexpr auto myqsort = u16array_myqsort;
};
template <>
struct Sort<vq_uint8> {
  static constexpr auto qsort = u8array_qsort;
  static constexpr auto binsearch = u8array_binsearch;
  static constexpr auto myqsort = u8array_myqsort;
};

template <typename T>
class Sorting : public testing::Test {};
using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(Sorting, Members);

// Permutations worked out by hand from the hole partition; the ties come out in no stable order.
TYPED_TEST(Sorting, QsortIndexPermutation)
{
  using T = TypeParam;
  // For {2, 1, 2, 1} the result 3, 1, 2, 0 puts the 1 from position 3 ahead of the 1 from position
  // 1, and the 2 from position 2 ahead of the 2 from position 0. A stable sort would give 1, 3, 0,
  // 2, so replacing the algorithm by one breaks this row.
  struct Case {
    std::vector<T> in;
    std::vector<int> idx;
  } const cases[] = {
      {{3, 1, 2}, {1, 2, 0}},
      {{2, 1, 2, 1}, {3, 1, 2, 0}},
      {{5, 5, 5}, {0, 1, 2}},
      {{1, 2, 3}, {0, 1, 2}},
      {{4, 3, 2, 1}, {3, 2, 1, 0}},
      {{9}, {0}},
  };
  for (const Case &c : cases) {
    std::vector<T> d = c.in;
    // The index array is pure output. Starting it at −7 shows that qsort numbers the positions
    // itself and the caller need not prepare them.
    std::vector<int> idx(d.size(), -7);
    Sort<T>::qsort(d.data(), idx.data(), static_cast<int>(d.size()));
    std::vector<T> sorted = c.in;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, d);
    // The unary plus promotes the 8-bit type to int, so the message prints a number and not a
    // character.
    EXPECT_EQ(c.idx, idx) << "input of " << c.in.size() << " starting " << +c.in[0];
  }
}

TYPED_TEST(Sorting, QsortRandomArraysAgreeWithStdSort)
{
  using T = TypeParam;
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 7, 100, 1000}) {
    // The range 0 to 3 forces many equal keys, and 200 spreads the values while still fitting in
    // eight bits.
    for (int range : {3, 200}) {
      std::uniform_int_distribution<int> value(0, range);
      std::vector<T> in(static_cast<size_t>(n));
      for (T &e : in) {
        e = static_cast<T>(value(rng));
      }
      std::vector<T> d = in;
      std::vector<int> idx(in.size());
      Sort<T>::qsort(d.data(), idx.data(), n);
      std::vector<T> expected = in;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, d) << n;
      // Sorting a copy of the indices must give 0 to n − 1, which rules out lost or repeated
      // positions. This alone does not tie an index to its value; the loop below does that.
      std::vector<int> seen = idx;
      std::sort(seen.begin(), seen.end());
      std::vector<int> all(in.size());
      std::iota(all.begin(), all.end(), 0);
      EXPECT_EQ(all, seen) << "not a permutation";
      for (int k = 0; k < n; ++k) {
        // idx maps from sorted to original position, not the other way round.
        ASSERT_EQ(in[idx[k]], d[k]) << k;
      }
      // Without an index array the values come out the same.
      std::vector<T> plain = in;
      // A null index array is allowed and must not change the order of the values.
      Sort<T>::qsort(plain.data(), nullptr, n);
      EXPECT_EQ(expected, plain);
    }
  }
}

// Ties are where partitioning schemes differ: the permutation must be the one the hole partition
// gives, on inputs crowded with equal keys.
TYPED_TEST(Sorting, QsortPermutationFollowsTheHolePartition)
{
  using T = TypeParam;
  std::mt19937 rng(17);
  for (int n : {2, 3, 5, 8, 13, 64, 500}) {
    // With range 1 there are only two distinct keys, so nearly the whole permutation is decided by
    // how ties are moved.
    for (int range : {1, 2, 4, 30}) {
      std::uniform_int_distribution<int> value(0, range);
      std::vector<T> in(static_cast<size_t>(n));
      for (T &e : in) {
        e = static_cast<T>(value(rng));
      }
      std::vector<T> expected = in;
      std::vector<int> expected_idx(in.size());
      // The reference sort permutes the indices it is given, so it needs them numbered first,
      // unlike the function under test.
      std::iota(expected_idx.begin(), expected_idx.end(), 0);
      // The last two arguments are the first and last positions, both included, hence n − 1.
      vq_test::naive_hole_qsort(expected, expected_idx, 0, n - 1);

      std::vector<T> d = in;
      std::vector<int> idx(in.size(), -1);
      Sort<T>::qsort(d.data(), idx.data(), n);
      EXPECT_EQ(expected, d) << n << " values in 0.." << range;
      EXPECT_EQ(expected_idx, idx) << n << " values in 0.." << range;
    }
  }
}

// The quadratic cases: ascending, descending and constant inputs finish, the stack never fills.
TYPED_TEST(Sorting, QsortSortedReversedAndConstantInputsFinish)
{
  using T = TypeParam;
  // Values stay below 250 to fit the 8-bit type, so each occurs 40 times in the ascending and
  // descending arrays.
  const int n = 10000;
  std::vector<T> up(n), down(n), flat(n, T{7});
  for (int k = 0; k < n; ++k) {
    up[k] = static_cast<T>(k % 250);
  }
  std::sort(up.begin(), up.end());
  down.assign(up.rbegin(), up.rend());
  // The arrays are sorted through pointers and therefore overwritten, which is why the expected
  // order is taken from a copy beforehand.
  for (std::vector<T> *d : {&up, &down, &flat}) {
    std::vector<T> expected = *d;
    std::sort(expected.begin(), expected.end());
    std::vector<int> idx(n);
    Sort<T>::qsort(d->data(), idx.data(), n);
    EXPECT_EQ(expected, *d);
  }
}

TYPED_TEST(Sorting, Binsearch)
{
  using T = TypeParam;
  const std::vector<T> d = {1, 3, 5};
  EXPECT_EQ(1, Sort<T>::binsearch(d.data(), 3, 3));
  EXPECT_EQ(-1, Sort<T>::binsearch(d.data(), 3, 4));
  EXPECT_EQ(-1, Sort<T>::binsearch(d.data(), 3, 0));
  EXPECT_EQ(0, Sort<T>::binsearch(d.data(), 3, 1));
  EXPECT_EQ(2, Sort<T>::binsearch(d.data(), 3, 5));
  EXPECT_EQ(-1, Sort<T>::binsearch(d.data(), 3, 6));
  const T seven = 7;
  EXPECT_EQ(0, Sort<T>::binsearch(&seven, 1, 7));
  EXPECT_EQ(-1, Sort<T>::binsearch(&seven, 1, 8));
  EXPECT_EQ(-1, Sort<T>::binsearch(nullptr, 0, 7)) << "nothing may be read";
  EXPECT_EQ(-1, Sort<T>::binsearch(nullptr, -3, 7));

  // The table holds 0, 0, 2, 2 and so on up to a single 200. Even values are present and odd ones
  // are missing, and 201 as the last probe still fits in eight bits.
  std::vector<T> many(201);
  for (size_t k = 0; k < many.size(); ++k) {
    many[k] = static_cast<T>(2 * (k / 2));
  }
  for (int v = 0; v <= 201; ++v) {
    const int at = Sort<T>::binsearch(many.data(), static_cast<int>(many.size()), static_cast<T>(v));
    if (v % 2 == 0) {
      ASSERT_GE(at, 0) << v;
      // Most keys occur twice, so the test accepts either position and checks only the value found
      // there.
      EXPECT_EQ(static_cast<T>(v), many[at]);
    } else {
      EXPECT_EQ(-1, at) << v;
    }
  }
}

// Among equal keys the search returns the one its halving meets first, not the first of them.
TYPED_TEST(Sorting, BinsearchReturnsTheFirstEqualElementMet)
{
  using T = TypeParam;
  // The midpoint is rounded down. Five equal elements are hit at (0 + 4)/2 = 2 at once, and in {1,
  // 2, 2, 2} the first midpoint is 1. Returning the lowest equal position would give 0 in the
  // first row and fail.
  struct Case {
    std::vector<T> d;
    T value;
    int expected;
  } const cases[] = {
      {{1, 1, 1, 1, 1}, 1, 2},
      {{1, 2, 2, 2}, 2, 1},
      {{2, 2, 3}, 2, 1},
      {{1, 1, 2, 2, 2, 2, 2, 2}, 1, 1},  // mid 3, then 1
      {{1, 3}, 3, 1},                    // found after the loop, at lo
      {{1, 3}, 2, -1},
      {{0, 4, 4, 4, 4, 4, 9}, 4, 3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, Sort<T>::binsearch(c.d.data(), static_cast<int>(c.d.size()), c.value))
        << c.d.size() << " elements, value " << +c.value;
  }
}

TYPED_TEST(Sorting, Myqsort)
{
  using T = TypeParam;
  std::vector<T> down = {5, 4, 3, 2, 1};
  Sort<T>::myqsort(down.data(), 5);
  EXPECT_EQ((std::vector<T>{1, 2, 3, 4, 5}), down);
  std::vector<T> same = {2, 2, 2};
  Sort<T>::myqsort(same.data(), 3);
  EXPECT_EQ((std::vector<T>{2, 2, 2}), same);
  std::vector<T> two = {9, 1};
  Sort<T>::myqsort(two.data(), 2);
  EXPECT_EQ((std::vector<T>{1, 9}), two);
  // A null array is ignored even though the count says 5.
  Sort<T>::myqsort(nullptr, 5);

  std::mt19937 rng(5);
  for (int n : {3, 10, 1000, 20000}) {
    // Small arrays draw from five values to make ties likely; the larger ones use up to 250, the
    // widest range here that suits the 8-bit type.
    std::uniform_int_distribution<int> value(0, n < 100 ? 4 : 250);
    std::vector<T> d(static_cast<size_t>(n));
    for (T &e : d) {
      e = static_cast<T>(value(rng));
    }
    std::vector<T> expected = d;
    std::sort(expected.begin(), expected.end());
    Sort<T>::myqsort(d.data(), n);
    EXPECT_EQ(expected, d) << n;
    // The array is now in order, so the second call checks that sorted input finishes and stays
    // unchanged.
    Sort<T>::myqsort(d.data(), n);
    EXPECT_EQ(expected, d) << "sorted input, " << n;
  }
}

TEST(SortingUnsigned, EightAndSixteenBitOrderIsUnsigned)
{
  // Read as signed bytes, 200 would be −56 and sort before 100. In the same way 60000 and 40000
  // would be negative as signed 16-bit values and come ahead of 100.
  vq_uint8 a[] = {200, 100};
  u8array_qsort(a, nullptr, 2);
  EXPECT_EQ(100, a[0]);
  EXPECT_EQ(200, a[1]);
  vq_uint16 b[] = {60000, 100, 40000};
  u16array_myqsort(b, 3);
  EXPECT_EQ(100, b[0]);
  EXPECT_EQ(60000, b[2]);
}

template <typename T>
class SortingNaN : public testing::Test {};
using Reals = testing::Types<double, float>;
TYPED_TEST_SUITE(SortingNaN, Reals);

// qsort ends on NaN (its place is undefined); myqsort ends too and puts NaN last.
TYPED_TEST(SortingNaN, BothSortsFinish)
{
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  // Five numbers are mixed with four NaNs, including both ends of the array. NaN compares false
  // with everything, so a scan that relies on meeting a larger or equal value could run past the
  // end.
  const std::vector<T> in = {nan, 3, 1, nan, 2, nan, 0, 5, nan};
  std::vector<T> d = in;
  std::vector<int> idx(d.size());
  Sort<T>::qsort(d.data(), idx.data(), static_cast<int>(d.size()));
  // With NaN present the order of the values is not fixed, so only the indices are checked: each
  // position must still appear exactly once.
  std::vector<int> seen = idx;
  std::sort(seen.begin(), seen.end());
  for (int k = 0; k < static_cast<int>(seen.size()); ++k) {
    EXPECT_EQ(k, seen[k]);
  }

  // qsort has reordered d, so the second sort starts again from the original input.
  d = in;
  Sort<T>::myqsort(d.data(), static_cast<int>(d.size()));
  const std::vector<T> numbers = {0, 1, 2, 3, 5};
  for (size_t k = 0; k < numbers.size(); ++k) {
    EXPECT_EQ(numbers[k], d[k]);
  }
  for (size_t k = numbers.size(); k < d.size(); ++k) {
    EXPECT_TRUE(std::isnan(d[k])) << k;
  }
  // With nothing but NaN there is no number to order by, and the sort must still come to an end.
  std::vector<T> all_nan(50, nan);
  Sort<T>::myqsort(all_nan.data(), 50);
  EXPECT_TRUE(std::isnan(all_nan[49]));
}

}  // namespace
