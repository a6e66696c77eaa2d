/*
 * Checks box sums and box means of 1-, 2- and 3-D matrices against naive reference helpers, for
 * the element types of the shared fixture and then for int wrapping and large outputs. A whole
 * result has dim + bdim - 1 positions along each axis, so near the edges the box covers the input
 * only in part. Partial calls take an inclusive window from start to end in those same
 * coordinates, and the window may reach outside them. Calls given a null result or itype 0 yield a
 * matrix that the test must kill, while itype 1 and a supplied result hand back the pointer passed
 * in. Integer results are compared after wrapping to the element type, real ones exactly or within
 * a rounding tolerance, depending on the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "matrix_fixture.hpp"
#include "naive_boxsum.hpp"
#include "vq_error.h"

namespace {

using vq_test::E;
using vq_test::Matrix;
using vq_test::Sizes;

// TYPED_TEST_SUITE uses its first argument both as the suite name and as the fixture template, so
// the alias lets the shared fixture run under a name of its own here.
template <typename M>
using MatrixBoxsum = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(MatrixBoxsum, vq_test::Matrix_Types, vq_test::Matrix_Names);

// Copies the first ndim entries of dim, so comparing the result also compares the number of
// dimensions: {2, 2} and {2, 2, 1} are different shapes even though they hold the same elements.
template <typename M>
Sizes sizes_of(const M *m)
{
  return Sizes(m->dim, m->dim + m->ndim);
}

// Tolerance of a float or double sum of `count` terms of magnitude up to `magnitude`.
template <typename T>
double sum_tolerance(double count, double magnitude)
{
  // The bound grows with the number of terms, since each addition can round. For float, 16 terms
  // of magnitude 100 give 4 * 16 * 100 * 1.19e-7, about 7.6e-4. The tiny constant keeps the bound
  // above zero when count or magnitude is 0.
  return 4.0 * count * magnitude * std::numeric_limits<T>::epsilon() + 1e-30;
}

TYPED_TEST(MatrixBoxsum, SumsAndMeansOfTheSmallCases)
{
  using A = Matrix<TypeParam>;
  const bool real = std::is_floating_point_v<E<TypeParam>>;
  // Values and sums are held as double so that one table serves each element type; the fixture
  // turns them into elements.
  struct Case {
    Sizes dim;
    std::vector<double> values;
    Sizes bdim;
    std::vector<double> sums;
  };
  // The first dimension runs fastest. For {2, 2} with a 2 x 2 box the result is 3 x 3: its first
  // row 1, 3, 2 comes from the input row 1, 2 alone, and its centre 10 is 1 + 2 + 3 + 4. With two
  // elements and a box of 4, the middle three positions cover the whole input and hold 3. In the
  // last case 200 + 200 = 400 is stored by uint8 as 400 - 256 = 144.
  const Case cases[] = {
      {{2, 2}, {1, 2, 3, 4}, {2, 2}, {1, 3, 2, 4, 10, 6, 3, 7, 4}},
      {{2, 2, 1}, {1, 2, 3, 4}, {2, 2, 1}, {1, 3, 2, 4, 10, 6, 3, 7, 4}},
      {{1, 1, 2}, {1, 2}, {1, 1, 2}, {1, 3, 2}},
      {{2}, {1, 2}, {4}, {1, 3, 3, 3, 2}},
      {{2}, {200, 200}, {2}, {200, std::is_same_v<E<TypeParam>, vq_uint8> ? 144.0 : 400.0, 200}},
  };
  for (const Case &c : cases) {
    TypeParam *m = this->with(c.dim, c.values);
    TypeParam *sums = A::blocksum(m, c.bdim.data(), nullptr);
    // The shape is asserted before the elements are read, so a wrong size stops the test here
    // rather than in the comparison.
    ASSERT_EQ(vq_test::full_sizes(c.dim, c.bdim), sizes_of(sums));
    EXPECT_EQ(this->list(c.sums), this->elements(sums));
    A::kill(sums);
    A::kill(m);
  }

  // The means of the 2 x 2 x 1 case: real members divide, integer members truncate.
  TypeParam *m = this->with({2, 2, 1}, {1, 2, 3, 4});
  const dim_type box[] = {2, 2, 1};
  TypeParam *means = A::blockmean(m, box, 0);
  // The sums 1, 3, 2, 4, 10, 6, 3, 7, 4 are divided by the number of input elements under the box,
  // 1, 2, 1, 2, 4, 2, 1, 2, 1, and not by the box volume 4. So 10 / 4 gives 2.5 for real members
  // and 2 for integer ones.
  EXPECT_EQ(real ? this->list({1, 1.5, 2, 2, 2.5, 3, 3, 3.5, 4}) : this->list({1, 1, 2, 2, 2, 3, 3, 3, 4}),
            this->elements(means));
  EXPECT_EQ(this->list({1, 2, 3, 4}), this->elements(m)) << "itype 0 leaves the input alone";
  A::kill(means);
  A::kill(m);
}

TYPED_TEST(MatrixBoxsum, ABoxOfOneCopiesTheInput)
{
  using A = Matrix<TypeParam>;
  for (const Sizes &dim : {Sizes{7}, Sizes{5, 3}, Sizes{4, 3, 6}}) {
    TypeParam *m = this->random(dim, 3);
    // Parentheses matter here: they make dim.size() entries of 1, while braces would make a list
    // of two numbers.
    const Sizes one(dim.size(), 1);
    TypeParam *sums = A::blocksum(m, one.data(), nullptr);
    TypeParam *means = A::blockmean(m, one.data(), 0);
    // With a box of 1 the result shape is dim + 1 - 1 = dim, and each position covers a single
    // element. The sum is then that element, and the mean divides it by 1.
    EXPECT_EQ(this->elements(m), this->elements(sums));
    EXPECT_EQ(this->elements(m), this->elements(means));
    A::kill(sums);
    A::kill(means);
    A::kill(m);
  }
}

// Seeded shapes of one to three dimensions with boxes from 1 to beyond the matrix. Every member
// equals the separable passes bit for bit; the integer members also equal the direct definition.
TYPED_TEST(MatrixBoxsum, SumsEqualTheNaivePassesOnRandomShapes)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  // The fixed seed makes a failing trial repeatable with the same standard library, so the trial
  // number in the message is enough to find it again.
  std::mt19937 gen(16);
  // Sizes stop at 9 and boxes at 12, so some boxes are wider than the matrix along an axis.
  std::uniform_int_distribution<int> size(1, 9);
  std::uniform_int_distribution<int> box(1, 12);
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  for (int trial = 0; trial < 60; ++trial) {
    // Cycles through 1, 2 and 3 dimensions, which gives each of them 20 of the 60 trials.
    const size_t ndim = 1 + trial % 3;
    Sizes dim(ndim);
    Sizes bdim(ndim);
    for (size_t k = 0; k < ndim; ++k) {
      dim[k] = size(gen);
      bdim[k] = box(gen);
    }
    TypeParam *m = this->make(dim);
    const size_t n = vq_test::naive_count(dim);
    for (size_t i = 0; i < n; ++i) {
      // Only the chosen branch draws from gen, so real and integer types consume the generator
      // differently and see different shapes after the first trial.
      m->array[i] = std::is_floating_point_v<T> ? static_cast<T>(value(gen)) : static_cast<T>(gen() % 256);
    }
    const std::vector<T> input = this->elements(m);
    TypeParam *sums = A::blocksum(m, bdim.data(), nullptr);
    // Must hold before the memcmp below, which reads as many elements from the sums array as the
    // reference produced.
    ASSERT_EQ(vq_test::full_sizes(dim, bdim), sizes_of(sums));
    const std::vector<T> passes = vq_test::naive_separable_sums(input, dim, bdim);
    // Comparing bytes makes even the last rounding bit and the sign of a zero count, so a change
    // in the order of the real additions shows up here.
    ASSERT_EQ(0, memcmp(passes.data(), sums->array, passes.size() * sizeof(T))) << "trial " << trial;
    // Wrapping addition gives the same integer whatever the order of the terms, so the direct
    // definition must match exactly. Real sums depend on the order, which is why they are held to
    // the separable passes alone.
    if constexpr (std::is_integral_v<T>) {
      EXPECT_EQ(vq_test::naive_box_sums(input, dim, bdim), this->elements(sums)) << "trial " << trial;
    }

    // A given result of the right shape is filled and returned.
    TypeParam *into = this->make(vq_test::full_sizes(dim, bdim));
    // The call returns the pointer it was given, so there is one matrix to kill here, not two.
    EXPECT_EQ(into, A::blocksum(m, bdim.data(), into));
    EXPECT_EQ(this->elements(sums), this->elements(into));
    A::kill(into);
    A::kill(sums);
    A::kill(m);
  }
}

// Means against the direct definition (sum / count), for 1-, 2- and 3-D matrices, from the input
// (itype 0) and from sums already made (itype 1, in place).
TYPED_TEST(MatrixBoxsum, MeansDivideByTheCoverageInEveryDimension)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  std::mt19937 gen(61);
  // The shapes include boxes wider than the matrix along x (6 over 3) and along y (7 over 4), and
  // a single element under a 3 x 1 x 2 box.
  for (const auto &dims : {std::pair{Sizes{9}, Sizes{4}}, std::pair{Sizes{3, 5}, Sizes{6, 2}},
                           std::pair{Sizes{5, 4, 3}, Sizes{2, 7, 3}}, std::pair{Sizes{1, 1, 1}, Sizes{3, 1, 2}}}) {
    const Sizes &dim = dims.first, &bdim = dims.second;
    TypeParam *m = this->random(dim, static_cast<unsigned>(gen()));
    const std::vector<T> input = this->elements(m);
    TypeParam *means = A::blockmean(m, bdim.data(), 0);
    const Sizes full = vq_test::full_sizes(dim, bdim);
    ASSERT_EQ(full, sizes_of(means));
    std::vector<T> expected(vq_test::naive_count(full));
    vq_test::for_each_sub(full, [&](const std::vector<int64_t> &q) {
      const double s = vq_test::naive_box_sum_at(input, dim, bdim, q);
      // Counts the input elements that the box really covers at q. For 9 elements and a box of 4,
      // position 0 covers 1 element and position 3 covers 4.
      const int64_t count = vq_test::naive_box_count_at(dim, bdim, q);
      T mean;
      if constexpr (std::is_floating_point_v<T>) {
        // The sum is rounded to T before the division, which is then done in T; dividing in double
        // and rounding once could differ in the last bit.
        mean = static_cast<T>(static_cast<T>(s) / static_cast<T>(count));
      } else {
        using U = std::make_unsigned_t<T>;
        // The sum wraps to the element type first and is divided afterwards. In uint8, 200 + 200
        // is stored as 144, so the mean over two elements is 72 and not 200.
        mean = static_cast<T>(static_cast<T>(static_cast<U>(static_cast<int64_t>(s))) / count);
      }
      expected[vq_test::naive_index(full, q)] = mean;
    });
    EXPECT_EQ(expected, this->elements(means));

    TypeParam *sums = A::blocksum(m, bdim.data(), nullptr);
    // With itype 1 the argument holds sums and is overwritten by the means. The same pointer comes
    // back, so it is killed once below.
    EXPECT_EQ(sums, A::blockmean(sums, bdim.data(), 1));
    EXPECT_EQ(this->elements(means), this->elements(sums));
    A::kill(sums);
    A::kill(means);
    A::kill(m);
  }
}

// Sub-boxes of the full frame and beyond it on every side: the partial sums equal the direct
// definition (zero padding outside the frame) for the integer members, the crop sums of Part2
// exactly for them, and both within rounding for the real members. The partial means equal the
// crop of the whole means, with 0 outside the frame.
TYPED_TEST(MatrixBoxsum, PartialSumsAndMeansMatchTheWholeOnes)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> size(1, 8);
  std::uniform_int_distribution<int> box(1, 10);
  for (int trial = 0; trial < 40; ++trial) {
    const Sizes dim{size(gen), size(gen), size(gen)};
    const Sizes bdim{box(gen), box(gen), box(gen)};
    const Sizes full = vq_test::full_sizes(dim, bdim);
    // Every fourth trial reaches up to 3 positions outside the frame on each side.
    const int reach = trial % 4 == 0 ? 3 : 0;
    Sizes start(3);
    Sizes end(3);
    for (int k = 0; k < 3; ++k) {
      // Positions run from 0 to full[k] - 1, widened by reach on both sides. The range depends on
      // the axis, so the distribution is rebuilt for each one.
      std::uniform_int_distribution<int> pos(-reach, full[k] - 1 + reach);
      const int p = pos(gen);
      const int q = pos(gen);
      // Sorting the two draws keeps start <= end. Equal draws are allowed and give a window one
      // position wide.
      start[k] = p < q ? p : q;
      end[k] = p < q ? q : p;
    }
    TypeParam *m = this->random(dim, static_cast<unsigned>(trial));
    const std::vector<T> input = this->elements(m);
    TypeParam *part = A::blocksum_part(m, bdim.data(), start.data(), end.data());
    TypeParam *part2 = A::blocksum_part2(m, bdim.data(), start.data(), end.data());
    // Both ends belong to the window, hence the + 1: start -3 and end 2 give 6 positions.
    const Sizes size_part{end[0] - start[0] + 1, end[1] - start[1] + 1, end[2] - start[2] + 1};
    ASSERT_EQ(size_part, sizes_of(part));
    ASSERT_EQ(size_part, sizes_of(part2));
    TypeParam *whole_means = A::blockmean(m, bdim.data(), 0);
    // With itype 0 the first argument is the input itself, which carries its own sizes, so the
    // dimension argument is null.
    TypeParam *part_means = A::blockmean_part(m, nullptr, bdim.data(), start.data(), end.data(), 0);
    TypeParam *part_sums = A::blocksum_part(m, bdim.data(), start.data(), end.data());
    // With itype 1 the first argument is a window of sums, whose shape no longer tells the size of
    // the input. The original dim has to be passed so that the coverage of each position can be
    // worked out.
    EXPECT_EQ(part_sums, A::blockmean_part(part_sums, dim.data(), bdim.data(), start.data(), end.data(), 1));
    vq_test::for_each_sub(size_part, [&](const std::vector<int64_t> &t) {
      // Moves a window position into the coordinates of the full frame, where it can be negative
      // or past the end.
      const std::vector<int64_t> q{t[0] + start[0], t[1] + start[1], t[2] + start[2]};
      const size_t i = vq_test::naive_index(size_part, t);
      const double s = vq_test::naive_box_sum_at(input, dim, bdim, q);
      if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        // Goes through int64_t because converting a negative double such as -5.0 straight to an
        // unsigned type is undefined. The unsigned step then reduces the value modulo the width of
        // T.
        const T wrapped = static_cast<T>(static_cast<U>(static_cast<int64_t>(s)));
        ASSERT_EQ(wrapped, part->array[i]) << "trial " << trial;
        ASSERT_EQ(wrapped, part2->array[i]) << "trial " << trial;
      } else {
        const double tol = sum_tolerance<T>(bdim[0] * bdim[1] * bdim[2] * 2.0, 100.0);
        ASSERT_NEAR(s, part->array[i], tol) << "trial " << trial;
        ASSERT_NEAR(s, part2->array[i], tol) << "trial " << trial;
      }
      const bool in_frame = vq_test::inside(full, q);
      T mean = T(0);
      // The whole means are indexed only inside the frame, as a position outside it has no element
      // there; the mean stays 0 in that case.
      if (in_frame) {
        mean = whole_means->array[vq_test::naive_index(full, q)];
      }
      if constexpr (std::is_integral_v<T>) {
        ASSERT_EQ(mean, part_means->array[i]) << "trial " << trial;
      } else {
        ASSERT_NEAR(mean, part_means->array[i], sum_tolerance<T>(4.0 * bdim[0] * bdim[1] * bdim[2], 100.0));
      }
      // Both routes are held to exact equality, for real members too: dividing existing partial
      // sums must give what the direct call gives.
      ASSERT_EQ(part_means->array[i], part_sums->array[i]) << "itype 1 divides the partial sums in place";
    });
    A::kill(part_sums);
    A::kill(part_means);
    A::kill(whole_means);
    A::kill(part2);
    A::kill(part);
    A::kill(m);
  }
}

// The partial sums follow the walk along x in the element arithmetic bit for bit, on values whose
// sums round, inside the frame and beyond it.
TYPED_TEST(MatrixBoxsum, PartialSumsFollowTheWalkAlongX)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  std::mt19937 gen(114);
  std::uniform_int_distribution<int> size(1, 9);
  std::uniform_int_distribution<int> box(1, 11);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  for (int trial = 0; trial < 30; ++trial) {
    const Sizes dim{size(gen), size(gen), size(gen)};
    const Sizes bdim{box(gen), box(gen), box(gen)};
    const Sizes full = vq_test::full_sizes(dim, bdim);
    Sizes start(3);
    Sizes end(3);
    for (int k = 0; k < 3; ++k) {
      // The window can reach two positions outside the frame on either side, since the last valid
      // position is full[k] - 1.
      std::uniform_int_distribution<int> pos(-2, full[k] + 1);
      const int p = pos(gen);
      const int q = pos(gen);
      start[k] = p < q ? p : q;
      end[k] = p < q ? q : p;
    }
    TypeParam *m = this->make(dim);
    const size_t n = vq_test::naive_count(dim);
    for (size_t i = 0; i < n; ++i) {
      const double x = value(gen);
      // Real values are scaled by powers of two from 2^-15 to 2^14, so terms of very different
      // size meet and the order of addition shows in the rounding. Integer values reach about 1e9,
      // so three of them can pass the int limit of 2147483647 and wrap.
      m->array[i] = std::is_floating_point_v<T> ? static_cast<T>(x * std::exp2(static_cast<int>(gen() % 30) - 15))
                                                : static_cast<T>(static_cast<int64_t>(x * 1e6));
    }
    TypeParam *part = A::blocksum_part(m, bdim.data(), start.data(), end.data());
    const std::vector<T> walk = vq_test::naive_part_walk(this->elements(m), dim, bdim, start, end);
    // Ties the length of the reference to the shape of the result before memcmp reads both.
    ASSERT_EQ(walk.size(), vq_test::naive_count(sizes_of(part)));
    EXPECT_EQ(0, memcmp(walk.data(), part->array, walk.size() * sizeof(T))) << "trial " << trial;
    A::kill(part);
    A::kill(m);
  }
}

TYPED_TEST(MatrixBoxsum, PartTwoTakesOneAndTwoDimensions)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  for (const auto &dims : {std::pair{Sizes{6}, Sizes{3}}, std::pair{Sizes{4, 5}, Sizes{2, 6}}}) {
    const Sizes &dim = dims.first, &bdim = dims.second;
    TypeParam *m = this->random(dim, 5);
    const std::vector<T> input = this->elements(m);
    // The window starts one position before the frame on each axis and, as full is one past the
    // last position, also ends one after it. For 6 elements and a box of 3, full is 8 and the
    // window runs from -1 to 8, which is 10 positions.
    const Sizes start(dim.size(), -1);
    const Sizes end = vq_test::full_sizes(dim, bdim);
    TypeParam *part = A::blocksum_part2(m, bdim.data(), start.data(), end.data());
    Sizes size_part(dim.size());
    for (size_t k = 0; k < dim.size(); ++k) {
      size_part[k] = end[k] - start[k] + 1;
    }
    ASSERT_EQ(size_part, sizes_of(part));
    vq_test::for_each_sub(size_part, [&](const std::vector<int64_t> &t) {
      std::vector<int64_t> q = t;
      for (size_t k = 0; k < q.size(); ++k) {
        q[k] += start[k];
      }
      const double sum = vq_test::naive_box_sum_at(input, dim, bdim, q);
      T expected;
      if constexpr (std::is_integral_v<T>) {
        expected = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<int64_t>(sum)));  // wraps
      } else {
        expected = static_cast<T>(sum);
      }
      EXPECT_EQ(expected, part->array[vq_test::naive_index(size_part, t)]);
    });
    A::kill(part);
    A::kill(m);
  }
}

// Partial means from partial sums already made (itype 1) of 1- and 2-D inputs, absent dimensions
// counting as size 1: the crop of the whole means, 0 outside the frame.
TYPED_TEST(MatrixBoxsum, PartialMeansOfSumsTakeOneAndTwoDimensions)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  for (const auto &dims : {std::pair{Sizes{6}, Sizes{3}}, std::pair{Sizes{4, 5}, Sizes{2, 6}}}) {
    const Sizes &dim = dims.first, &bdim = dims.second;
    TypeParam *m = this->random(dim, 9);
    const Sizes full = vq_test::full_sizes(dim, bdim);
    const Sizes start(dim.size(), -1);
    const Sizes end = full;
    TypeParam *whole = A::blockmean(m, bdim.data(), 0);
    // The sums come from the Part2 member because the other partial sum accepts three dimensions
    // only, as the test of refused shapes below shows.
    TypeParam *part = A::blocksum_part2(m, bdim.data(), start.data(), end.data());
    EXPECT_EQ(part, A::blockmean_part(part, dim.data(), bdim.data(), start.data(), end.data(), 1));
    const Sizes size_part = sizes_of(part);
    vq_test::for_each_sub(size_part, [&](const std::vector<int64_t> &t) {
      std::vector<int64_t> q = t;
      for (size_t k = 0; k < q.size(); ++k) {
        q[k] += start[k];
      }
      // The inside check comes first because the index of a position outside the frame would not
      // point at a valid mean.
      const T expected = vq_test::inside(full, q) ? whole->array[vq_test::naive_index(full, q)] : T(0);
      EXPECT_EQ(expected, part->array[vq_test::naive_index(size_part, t)]);
    });
    A::kill(part);
    A::kill(whole);
    A::kill(m);
  }
}

TYPED_TEST(MatrixBoxsum, RefusedShapesEndTheProcessWithTheirMessages)
{
  using A = Matrix<TypeParam>;
  // In this style the child process runs the test binary again for each death statement instead of
  // carrying on from a bare fork. The code before a statement therefore runs again in the child,
  // and the parent goes on to the next one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = A::name;
  const dim_type box[4] = {2, 2, 2, 2};
  TypeParam *m4 = this->make({2, 2, 2, 2});
  EXPECT_DEATH(A::blocksum(m4, box, nullptr),
               vq_test::exactly(name + "_Blocksum does not support dimension greater than 3 currently." +
                                "Program aborted because of an error: " + vq_errmsg(ERROR_DATA_TYPE) + "\n"));
  TypeParam *m2 = this->make({3, 3});
  const dim_type start[3] = {0, 0, 0};
  const dim_type end[3] = {1, 1, 1};
  const std::string part_message = name + "_Blocksum_Part does not support dimension other than 3 currently.";
  EXPECT_EXIT(A::blocksum_part(m2, box, start, end), testing::ExitedWithCode(1),
              vq_test::exactly(vq_test::matrix_error_text<TypeParam>(part_message)));
  // Asking for means with itype 0 on a 2-D matrix must end with the message of the partial sum,
  // not with one naming the means.
  EXPECT_EXIT(A::blockmean_part(m2, nullptr, box, start, end, 0), testing::ExitedWithCode(1),
              vq_test::exactly(vq_test::matrix_error_text<TypeParam>(part_message)));
  // The right result for 3 x 3 with a 2 x 2 box is 4 x 4. This one has the same 16 elements but
  // three dimensions, so it is refused for the dimension count and not for its size.
  TypeParam *wrong_ndim = this->make({4, 4, 1});
  EXPECT_EXIT(A::blocksum(m2, box, wrong_ndim), testing::ExitedWithCode(1),
              vq_test::exactly(vq_test::matrix_error_text<TypeParam>("Matrix dimension error.")));
  // Here the number of dimensions is right and one extent is not, which leads to the other
  // message.
  TypeParam *wrong_size = this->make({4, 5});
  EXPECT_EXIT(A::blocksum(m2, box, wrong_size), testing::ExitedWithCode(1),
              vq_test::exactly(vq_test::matrix_error_text<TypeParam>("Matrix size error.")));
  const dim_type bad_box[2] = {2, 0};
  EXPECT_EXIT(A::blocksum(m2, bad_box, nullptr), testing::ExitedWithCode(1),
              vq_test::exactly(vq_test::mxutils_error_text("Invalid dimension")));
  // The refused calls ended child processes, so the parent still owns these matrices.
  A::kill(wrong_size);
  A::kill(wrong_ndim);
  A::kill(m2);
  A::kill(m4);
}

}  // namespace

namespace {

// IMatrix sums wrap at 2^32 in every pass: along x, down y and across planes.
TEST(MatrixBoxsumInt, SumsWrapInEveryPass)
{
  struct Case {
    std::vector<dim_type> dim;
    std::vector<dim_type> bdim;
  };
  // The first three cases let two elements meet along x, y and the planes in turn. The last
  // combines x with the planes, under a box deeper than the matrix.
  const Case cases[] = {{{2}, {2}}, {{1, 2}, {1, 2}}, {{1, 1, 2}, {1, 1, 2}}, {{2, 1, 2}, {2, 1, 3}}};
  for (const Case &c : cases) {
    IMatrix *m = Make_IMatrix(c.dim.data(), static_cast<ndim_type>(c.dim.size()));
    const size_t n = Matrix_Size(m->dim, m->ndim);
    for (size_t i = 0; i < n; ++i) {
      // INT32_MAX + 1 wraps to INT32_MIN. In the last case the x pass gives INT32_MAX, INT32_MIN,
      // 1 in both planes, and adding the planes wraps again to -2, 0, 2.
      m->array[i] = i % 2 == 0 ? INT32_MAX : 1;
    }
    const vq_test::Sizes dim(c.dim.begin(), c.dim.end());
    const vq_test::Sizes bdim(c.bdim.begin(), c.bdim.end());
    IMatrix *sums = IMatrix_Blocksum(m, c.bdim.data(), nullptr);
    EXPECT_EQ(vq_test::naive_box_sums(std::vector<int>(m->array, m->array + n), dim, bdim),
              std::vector<int>(sums->array, sums->array + Matrix_Size(sums->dim, sums->ndim)))
        << c.dim.size() << "-D";
    Kill_IMatrix(sums);
    Kill_IMatrix(m);
  }
}

// Outputs of 16 MB and more are streamed to memory across planes. With small integer values every
// real sum is exact, so the float, double and int members must agree element for element, in odd
// sizes (planes that do not start on a cache line) and with a box of one plane.
TEST(MatrixBoxsumLarge, StreamedSumsEqualTheIntegerSums)
{
  // The input has 4253130 elements, about 17.0 million bytes as float. The results are at least
  // that large, so even the float and int ones pass 16 MB (16777216 bytes). Smaller extents could
  // drop below that size.
  const dim_type dim[3] = {301, 157, 90};
  const size_t n = size_t{301} * 157 * 90;
  FMatrix *f = Make_FMatrix(dim, 3);
  DMatrix *d = Make_DMatrix(dim, 3);
  IMatrix *i = Make_IMatrix(dim, 3);
  std::mt19937 gen(4);
  for (size_t k = 0; k < n; ++k) {
    // Values stay below 100 and the largest box covers 2 * 3 * 17 = 102 elements, so no sum
    // exceeds 10098. That is far below 2^24, up to which float holds each integer exactly.
    const int v = static_cast<int>(gen() % 100);
    f->array[k] = static_cast<float>(v);
    d->array[k] = v;
    i->array[k] = v;
  }
  for (const auto &box : {std::vector<dim_type>{5, 5, 3}, std::vector<dim_type>{4, 1, 1}, std::vector<dim_type>{2, 3, 17}}) {
    FMatrix *fs = FMatrix_Blocksum(f, box.data(), nullptr);
    DMatrix *ds = DMatrix_Blocksum(d, box.data(), nullptr);
    IMatrix *is = IMatrix_Blocksum(i, box.data(), nullptr);
    const size_t m = static_cast<size_t>(is->dim[0]) * is->dim[1] * is->dim[2];
    size_t mismatches = 0;
    for (size_t k = 0; k < m; ++k) {
      // Differences are counted and reported once per box, which avoids millions of assertions and
      // a flood of messages when a result is wrong.
      mismatches += fs->array[k] != static_cast<float>(is->array[k]) || ds->array[k] != is->array[k];
    }
    EXPECT_EQ(0u, mismatches) << "box " << box[0] << " x " << box[1] << " x " << box[2];
    // Spot checks against the definition at the corners and the middle.
    const vq_test::Sizes sd{301, 157, 90};
    const vq_test::Sizes sb(box.begin(), box.end());
    const std::vector<int> values(i->array, i->array + n);
    // Agreement between the three types would not reveal an error they share, so a few positions
    // are also checked against the definition.
    for (const std::vector<int64_t> &q : {std::vector<int64_t>{0, 0, 0}, std::vector<int64_t>{150, 80, 45},
                                          std::vector<int64_t>{is->dim[0] - 1, is->dim[1] - 1, is->dim[2] - 1}}) {
      EXPECT_EQ(vq_test::naive_box_sum_at(values, sd, sb, q),
                is->array[vq_test::naive_index(vq_test::Sizes{is->dim[0], is->dim[1], is->dim[2]}, q)]);
    }
    Kill_FMatrix(fs);
    Kill_DMatrix(ds);
    Kill_IMatrix(is);
  }
  Kill_FMatrix(f);
  Kill_DMatrix(d);
  Kill_IMatrix(i);
}

}  // namespace
