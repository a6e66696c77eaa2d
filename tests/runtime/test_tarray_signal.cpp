/*
 * Checks smoothing, differences, curvature, median filtering, reversal, zero tests and integer
 * runs on arrays of several element types. Signal<T> binds the C functions that exist for a type,
 * and each typed suite lists types that have the operations it calls. Inputs are short hand-worked
 * arrays or seeded random ones, the latter compared with a direct recomputation. The filters write
 * to a separate output array and return it, while reverse works in place. medfilter and contarray
 * allocate the result when the output pointer is null, and the caller releases it with free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "compare.hpp"
#include "naive_tarray.hpp"
#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace {

// Every member has medfilter and reverse; the real members add the smoothing and derivative
// operations, and the int member shares iszero and contarray with them.
template <typename T>
struct Signal;

template <>
struct Signal<double> {
  static constexpr auto avgsmooth = darray_avgsmooth;
  static constexpr auto cendiff = darray_cendiff;
  static constexpr auto curvature = darray_curvature;
  static constexpr auto medfilter = darray_medfilter;
  static constexpr auto iszero = darray_iszero;
  static constexpr auto contarray = darray_contarray;
  static constexpr auto reverse = darray_reverse;
};
template <>
struct Signal<float> {
  static constexpr auto avgsmooth = farray_avgsmooth;
  static constexpr auto cendiff = farray_cendiff;
  static constexpr auto curvature = farray_curvature;
  static constexpr auto medfilter = farray_medfilter;
  static constexpr auto iszero = farray_iszero;
  static constexpr auto contarray = farray_contarray;
  static constexpr auto reverse = farray_reverse;
};
// The specialisations hold different sets of members. Using a missing one fails to compile, so a
// type may join a suite only when each function called there is bound for it.
template <>
struct Signal<int> {
  static constexpr auto medfilter = iarray_medfilter;
  static constexpr auto iszero = iarray_iszero;
  static constexpr auto contarray = iarray_contarray;
  static constexpr auto reverse = iarray_reverse;
};
template <>
struct Signal<int64_t> {
  static constexpr auto medfilter = i64array_medfilter;
  static constexpr auto reverse = i64array_reverse;
};
template <>
struct Signal<vq_uint16> {
  static constexpr auto medfilter = u16array_medfilter;
  static constexpr auto reverse = u16array_reverse;
};
template <>
struct Signal<vq_uint8> {
  static constexpr auto medfilter = u8array_medfilter;
  static constexpr auto reverse = u8array_reverse;
};

template <typename T>
class RealSignal : public testing::Test {
 protected:
  // Curvature goes through roots and needs this slack; the averages and differences in this suite
  // are compared exactly.
  static constexpr double tol = std::is_same_v<T, float> ? 1e-6 : 1e-14;
};
using Reals = testing::Types<double, float>;
TYPED_TEST_SUITE(RealSignal, Reals);

TYPED_TEST(RealSignal, MovingAverageCutsTheWindowAtTheEnds)
{
  using T = TypeParam;
  const std::vector<T> in = {1, 2, 3, 4, 5};
  struct Case {
    int wndsize;
    std::vector<T> expected;
  } const cases[] = {
      {3, {T(1.5), 2, 3, 4, T(4.5)}},
      {4, {2, T(2.5), T(3.5), 4, T(4.5)}},  // one before, two after
      {1, {1, 2, 3, 4, 5}},
      {11, {3, 3, 3, 3, 3}},
  };
  // The divisor is the number of elements really in the window. With size 4, index 0 averages 1,
  // 2, 3 to 2 and index 3 averages 3, 4, 5 to 4. Size 11 covers the whole array from each index,
  // hence 3 everywhere.
  for (const Case &c : cases) {
    std::vector<T> out(in.size());
    EXPECT_EQ(out.data(), Signal<T>::avgsmooth(in.data(), in.size(), c.wndsize, out.data()));
    EXPECT_TRUE(vq_test::volumes_equal(c.expected.data(), out.data(), out.size(), 1)) << c.wndsize;
  }
}

// Each window is summed from 0 in index order in the element type and divided in it: the float
// member rounds after every addition.
TYPED_TEST(RealSignal, MovingAverageSumsEachWindowInTheElementType)
{
  using T = TypeParam;
  std::mt19937 rng(31);
  std::uniform_real_distribution<T> value(T(-1), T(1));
  std::vector<T> in(200);
  for (T &e : in) {
    e = value(rng);
  }
  // The sizes mix odd and even, because an even window is not centred on its element.
  for (int wndsize : {2, 5, 8, 33}) {
    std::vector<T> out(in.size());
    Signal<T>::avgsmooth(in.data(), in.size(), wndsize, out.data());
    // An even window reaches one element further forward than back: size 8 takes 3 before and 4
    // after, size 5 takes 2 on each side.
    const int half = wndsize / 2;
    const int before = wndsize - half - 1;
    const int n = static_cast<int>(in.size());
    for (int i = 0; i < n; ++i) {
      // Both ends are clamped to the array, so for size 5 index 0 covers 0 to 2 and the divisor is
      // 3.
      const int first = i <= before ? 0 : i - before;
      const int last = i + half < n - 1 ? i + half : n - 1;
      T s = 0;
      for (int k = first; k <= last; ++k) {
        s = s + in[k];
      }
      // The comparison is exact, so a sliding sum that adds one element and subtracts another
      // would fail here through its different rounding.
      ASSERT_EQ(s / static_cast<T>(last - first + 1), out[i]) << "window " << wndsize << " at " << i;
    }
  }
}

TYPED_TEST(RealSignal, CentralDifferences)
{
  using T = TypeParam;
  // Inner elements take half the distance between their neighbours, (9 − 1)/2 = 4 and (16 − 4)/2 =
  // 6. The ends have one neighbour and use the plain difference, 4 − 1 = 3 and 16 − 9 = 7.
  const std::vector<T> in = {1, 4, 9, 16};
  std::vector<T> out(4);
  EXPECT_EQ(out.data(), Signal<T>::cendiff(in.data(), in.size(), out.data()));
  EXPECT_EQ((std::vector<T>{3, 4, 6, 7}), out);
  // With two elements both ends use the same pair, so each gets 2 − 5 = −3.
  const T two[] = {5, 2};
  T two_out[2];
  Signal<T>::cendiff(two, 2, two_out);
  EXPECT_EQ(T(-3), two_out[0]);
  EXPECT_EQ(T(-3), two_out[1]);
  // A single element has no neighbour. The output starts at 1 to show that the 0 is really
  // written.
  const T one = 8;
  T one_out = 1;
  Signal<T>::cendiff(&one, 1, &one_out);
  EXPECT_EQ(T(0), one_out);
}

TYPED_TEST(RealSignal, Curvature)
{
  using T = TypeParam;
  const std::vector<T> parabola = {0, 1, 4, 9, 16};
  // The result is −y″/(1 + y′²)^1.5, with both derivatives taken as central differences. Here y′
  // is 1, 2, 4, 6, 7 and the differences of that are 1, 1.5, 2, 1.5, 1. At index 1 this gives
  // −1.5/5^1.5, and 5^1.5 is √125.
  const double expected[] = {-1 / std::sqrt(8.0), -1.5 / std::sqrt(125.0), -2 / std::sqrt(4913.0),
                             -1.5 / std::sqrt(50653.0), -1 / std::sqrt(125000.0)};
  std::vector<T> out(5);
  EXPECT_EQ(out.data(), Signal<T>::curvature(parabola.data(), 5, out.data()));
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(expected[i], out[i], this->tol) << i;
  }
  EXPECT_NEAR(-0.3536, out[0], 1e-4);
  EXPECT_NEAR(-0.0285, out[2], 1e-4);
  EXPECT_NEAR(-0.0028, out[4], 1e-4);

  // The curve itself may receive the result.
  std::vector<T> in_place = parabola;
  // Each result depends on neighbouring elements, so the function must not read a position of the
  // curve after overwriting it.
  Signal<T>::curvature(in_place.data(), 5, in_place.data());
  EXPECT_EQ(out, in_place);

  const std::vector<T> line = {1, 3, 5, 7, 9, 11};
  // The slope is 2 throughout and its differences are 0. Filling the output with 7 makes an
  // element that was skipped show up.
  std::vector<T> flat(line.size(), T(7));
  Signal<T>::curvature(line.data(), line.size(), flat.data());
  for (T v : flat) {
    EXPECT_EQ(T(0), v);
  }
}

template <typename T>
class Median : public testing::Test {};
using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(Median, Members);

TYPED_TEST(Median, Examples)
{
  using T = TypeParam;
  // For window 3 the middle of 1, 9, 2 is 2. At the ends only two elements remain and the smaller
  // one is expected: 1 from {1, 9} and 3 from {8, 3}. The window of size 2 gives the input back
  // unchanged, as size 1 does.
  struct Case {
    std::vector<T> in;
    int wndsize;
    std::vector<T> expected;
  } const cases[] = {
      {{1, 9, 2, 8, 3}, 3, {1, 2, 8, 3, 3}},
      {{1, 5, 2, 8, 3}, 4, {2, 5, 5, 3, 3}},
      {{1, 5, 2, 8, 3}, 2, {1, 5, 2, 8, 3}},
      {{7, 3, 9, 1}, 1, {7, 3, 9, 1}},
  };
  for (const Case &c : cases) {
    std::vector<T> out(c.in.size());
    EXPECT_EQ(out.data(), Signal<T>::medfilter(c.in.data(), c.in.size(), c.wndsize, out.data()));
    EXPECT_EQ(c.expected, out) << "window " << c.wndsize;
  }
}

TYPED_TEST(Median, MatchesNaiveMedianAndAllocatesOut)
{
  using T = TypeParam;
  std::mt19937 rng(9);
  // Values up to 40 fit the 8-bit type, and 300 draws from 41 values put many ties into the
  // windows.
  std::uniform_int_distribution<int> value(0, 40);
  std::vector<T> in(300);
  for (T &e : in) {
    e = static_cast<T>(value(rng));
  }
  // Size 400 is longer than the array, so even the widest windows are cut at its ends.
  for (int w : {2, 3, 6, 7, 50, 400}) {
    // A null output asks the function to allocate the array, which then belongs to the test.
    T *out = Signal<T>::medfilter(in.data(), in.size(), w, nullptr);
    ASSERT_NE(nullptr, out);
    const std::vector<T> expected = vq_test::naive_median(in, w);
    EXPECT_TRUE(vq_test::volumes_equal(expected.data(), out, in.size(), 1)) << "window " << w;
    free(out);
  }
}

TYPED_TEST(Median, ReverseInPlace)
{
  using T = TypeParam;
  // With an odd length the middle element stays where it is; with an even length each element
  // changes places.
  std::vector<T> odd = {1, 2, 3};
  Signal<T>::reverse(odd.data(), odd.size());
  EXPECT_EQ((std::vector<T>{3, 2, 1}), odd);
  std::vector<T> even = {1, 2, 3, 4};
  Signal<T>::reverse(even.data(), even.size());
  EXPECT_EQ((std::vector<T>{4, 3, 2, 1}), even);
  T one = 5;
  Signal<T>::reverse(&one, 1);
  EXPECT_EQ(T(5), one);
  // A null array of length 0 must be accepted without being read.
  Signal<T>::reverse(nullptr, 0);
}

template <typename T>
class ZeroAndRuns : public testing::Test {};
using RealsAndInt = testing::Types<double, float, int>;
TYPED_TEST_SUITE(ZeroAndRuns, RealsAndInt);

TYPED_TEST(ZeroAndRuns, IsZero)
{
  using T = TypeParam;
  const std::vector<T> zeros = {0, 0, 0};
  EXPECT_EQ(1, Signal<T>::iszero(zeros.data(), zeros.size()));
  EXPECT_EQ(1, Signal<T>::iszero(nullptr, 0));
  const std::vector<T> one = {0, 0, 1};
  EXPECT_EQ(0, Signal<T>::iszero(one.data(), one.size()));
  if constexpr (std::is_floating_point_v<T>) {
    // Negative zero compares equal to zero although its bits differ, so a test on raw bytes would
    // fail here. NaN equals nothing and makes the array nonzero.
    const T signed_zero[] = {0, T(-0.0)};
    EXPECT_EQ(1, Signal<T>::iszero(signed_zero, 2));
    const T with_nan[] = {0, std::numeric_limits<T>::quiet_NaN()};
    EXPECT_EQ(0, Signal<T>::iszero(with_nan, 2));
  }
}

TYPED_TEST(ZeroAndRuns, ContArray)
{
  using T = TypeParam;
  // Both bounds are included, so 3 to 6 makes four elements.
  T *made = Signal<T>::contarray(3, 6, nullptr);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ((std::vector<T>{3, 4, 5, 6}), std::vector<T>(made, made + 4));
  free(made);
  // A last value below the first describes an empty run, for which null is returned instead of an
  // allocation.
  EXPECT_EQ(nullptr, Signal<T>::contarray(5, 4, nullptr));
  // The run 0 to 1 fills two elements, and the third must keep its 9 to show that nothing is
  // written past the end.
  T given[3] = {9, 9, 9};
  EXPECT_EQ(given, Signal<T>::contarray(0, 1, given));
  EXPECT_EQ(T(0), given[0]);
  EXPECT_EQ(T(1), given[1]);
  EXPECT_EQ(T(9), given[2]);
}

}  // namespace
