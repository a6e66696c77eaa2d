/*
 * Checks the sliding-box sums and means of the typed-array members against hand-worked values, a
 * naive reference and the members' own partial passes. Box<T> maps an element type to its
 * functions, so one typed test body runs for all of them. A sum takes two passes over one output
 * buffer: linsum1 sums along the rows and stores them from row bheight - 1 on, then linsum2 sums
 * down the columns in place, so the order is fixed. A width x height input gives (width + bwidth -
 * 1) x (height + bheight - 1) elements, since the box also counts where it overlaps the array
 * partly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Left undefined, so an element type without a specialization below fails to compile instead of
// testing nothing.
template <typename T>
struct Box;

template <>
struct Box<double> {
  static constexpr auto linsum1 = darray_linsum1;
  static constexpr auto linsum2 = darray_linsum2;
  static constexpr auto blocksum = darray_blocksum;
  static constexpr auto linsum1_part = darray_linsum1_part;
  static constexpr auto linsum2_part = darray_linsum2_part;
  static constexpr auto blockmean = darray_blockmean;
};
template <>
struct Box<float> {
  static constexpr auto linsum1 = farray_linsum1;
  static constexpr auto linsum2 = farray_linsum2;
  static constexpr auto blocksum = farray_blocksum;
  static constexpr auto linsum1_part = farray_linsum1_part;
  static constexpr auto linsum2_part = farray_linsum2_part;
  static constexpr auto blockmean = farray_blockmean;
};
template <>
struct Box<int> {
  static constexpr auto linsum1 = iarray_linsum1;
  static constexpr auto linsum2 = iarray_linsum2;
  static constexpr auto blocksum = iarray_blocksum;
  static constexpr auto linsum1_part = iarray_linsum1_part;
  static constexpr auto linsum2_part = iarray_linsum2_part;
  static constexpr auto blockmean = iarray_blockmean;
};
template <>
struct Box<int64_t> {
  static constexpr auto linsum1 = i64array_linsum1;
  static constexpr auto linsum2 = i64array_linsum2;
  static constexpr auto blocksum = i64array_blocksum;
  static constexpr auto linsum1_part = i64array_linsum1_part;
  static constexpr auto linsum2_part = i64array_linsum2_part;
  static constexpr auto blockmean = i64array_blockmean;
};
template <>
struct Box<vq_uint16> {
  static constexpr auto linsum1 = u16array_linsum1;
  static constexpr auto linsum2 = u16array_linsum2;
  static constexpr auto blocksum = u16array_blocksum;
  static constexpr auto linsum1_part = u16array_linsum1_part;
  static constexpr auto linsum2_part = u16array_linsum2_part;
  static constexpr auto blockmean = u16array_blockmean;
};
template <>
struct Box<vq_uint8> {
  static constexpr auto linsum1 = u8array_linsum1;
  static constexpr auto linsum2 = u8array_linsum2;
  static constexpr auto blocksum = u8array_blocksum;
  static constexpr auto linsum1_part = u8array_linsum1_part;
  static constexpr auto linsum2_part = u8array_linsum2_part;
  static constexpr auto blockmean = u8array_blockmean;
};

// A result that the caller frees with free.
template <typename T>
std::vector<T> take(T *p, size_t n)
{
  // EXPECT is used because the ASSERT macros cannot appear in a function that returns a value. On
  // null the test is marked failed, the copied range is empty, and free(nullptr) does nothing.
  EXPECT_NE(nullptr, p);
  std::vector<T> v(p, p + (p == nullptr ? 0 : n));
  free(p);
  return v;
}

template <typename T>
class BoxSums : public testing::Test {};
using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(BoxSums, Members);

TYPED_TEST(BoxSums, TwoByTwoBoxOnTwoByTwoArray)
{
  using T = TypeParam;
  const std::vector<T> in = {1, 2, 3, 4};
  // The middle cell sees the whole input, 1 + 2 + 3 + 4 = 10; a corner sees one element and an
  // edge cell two, such as 1 + 3 = 4 on the left.
  const std::vector<T> expected = {1, 3, 2, 4, 10, 6, 3, 7, 4};
  const std::vector<T> out = take(Box<T>::blocksum(in.data(), 2, 2, 2, 2), 9);
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), out.data(), 3, 3));
}

TYPED_TEST(BoxSums, OneByOneBoxCopies)
{
  using T = TypeParam;
  const std::vector<T> in = {5, 1, 7, 2, 9, 3};
  const std::vector<T> out = take(Box<T>::blocksum(in.data(), 3, 2, 1, 1), 6);
  EXPECT_TRUE(vq_test::volumes_equal(in.data(), out.data(), 3, 2));
}

// A box longer than the array repeats the whole-array sum across the middle, in either direction.
TYPED_TEST(BoxSums, BoxLargerThanArrayGivesAPlateau)
{
  using T = TypeParam;
  const std::vector<T> row = {1, 2};
  const std::vector<T> expected = {1, 3, 3, 3, 2};
  const std::vector<T> across = take(Box<T>::blocksum(row.data(), 2, 1, 4, 1), 5);
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), across.data(), 5, 1));
  const std::vector<T> down = take(Box<T>::blocksum(row.data(), 1, 2, 1, 4), 5);
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), down.data(), 1, 5));
}

TYPED_TEST(BoxSums, MatchNaiveSumsOverAGridOfShapes)
{
  using T = TypeParam;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> value(0, 255);
  for (int width : {1, 2, 5, 9}) {
    for (int height : {1, 3, 6}) {
      for (int bwidth : {1, 2, 4, 9, 12}) {
        for (int bheight : {1, 2, 3, 7}) {
          std::vector<T> in(static_cast<size_t>(width) * height);
          for (T &e : in) {
            // Whole numbers up to 255 fit all the members, and their sums here stay exact in
            // float, so running sums and naive sums agree without a tolerance.
            e = static_cast<T>(value(rng));
          }
          const int w2 = width + bwidth - 1;
          const int h2 = height + bheight - 1;
          const std::vector<T> expected = vq_test::naive_box_sums(in, width, height, bwidth, bheight);
          const std::vector<T> out = take(Box<T>::blocksum(in.data(), width, height, bwidth, bheight),
                                          static_cast<size_t>(w2) * h2);
          EXPECT_TRUE(vq_test::volumes_equal(expected.data(), out.data(), w2, h2))
              << width << "x" << height << " box " << bwidth << "x" << bheight;

          // The two passes called one after the other, the column pass starting from rows it must
          // not read (filled with garbage here).
          std::vector<T> passes(static_cast<size_t>(w2) * h2, T{0});
          // With height 6 and bheight 3 the row sums land in rows 2 to 7 of 8, and the fill below
          // overwrites rows 0 and 1. The column pass then gets w2 as its width, because the rows
          // are already widened, but still the input height.
          Box<T>::linsum1(in.data(), passes.data(), width, height, bwidth, bheight);
          std::fill(passes.begin(), passes.begin() + static_cast<size_t>(bheight - 1) * w2, T{99});
          Box<T>::linsum2(passes.data(), w2, height, bheight);
          EXPECT_TRUE(vq_test::volumes_equal(expected.data(), passes.data(), w2, h2));
        }
      }
    }
  }
}

// The row pass takes rows in groups: every row must hold exactly what the one-row pass gives it,
// bit for bit (values with rounding for the real members, wrapping ones for the integers), in
// groups and in the rows left over, for boxes narrower than, as wide as and wider than a row.
TYPED_TEST(BoxSums, RowPassEqualsOneRowAtATime)
{
  using T = TypeParam;
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  // Values up to 2^40 in magnitude exceed the int and narrower members, so the cast keeps their
  // low bits and the sums wrap.
  std::uniform_int_distribution<int64_t> integer(-(int64_t{1} << 40), int64_t{1} << 40);
  for (int width : {1, 2, 5, 11}) {
    for (int height : {7, 8, 9, 16, 17, 23}) {
      for (int bwidth : {1, 2, 5, 11, 14}) {
        const int bheight = 1 + height % 3;
        std::vector<T> in(static_cast<size_t>(width) * height);
        for (T &e : in) {
          if constexpr (std::is_floating_point_v<T>) {
            // The factor runs from 2^-20 to 2^19, which mixes magnitudes so that additions round
            // and a different order of operations would show in the bits.
            e = static_cast<T>(real(rng) * std::exp2(static_cast<double>(rng() % 40) - 20.0));
          } else {
            e = static_cast<T>(integer(rng));
          }
        }
        const int64_t w2 = int64_t{width} + bwidth - 1;
        // Starts at 7 while the expected buffer starts at 0. As the complete buffers are compared,
        // linsum1 must itself clear the first bheight - 1 rows, which the loop below never fills.
        std::vector<T> rows(static_cast<size_t>(w2) * (height + bheight - 1), T{7});
        Box<T>::linsum1(in.data(), rows.data(), width, height, bwidth, bheight);
        std::vector<T> expected(rows.size(), T{0});
        for (int y = 0; y < height; ++y) {
          // Columns 0 to w2 - 1, both ends included, make the part cover a full output row.
          Box<T>::linsum1_part(in.data() + static_cast<size_t>(y) * width,
                               expected.data() + static_cast<size_t>(bheight - 1 + y) * w2, width, bwidth, 0,
                               static_cast<int>(w2 - 1));
        }
        EXPECT_EQ(0, memcmp(expected.data(), rows.data(), rows.size() * sizeof(T)))
            << width << "x" << height << " box " << bwidth << "x" << bheight;
      }
    }
  }
}

TYPED_TEST(BoxSums, PartsMatchTheWholePass)
{
  using T = TypeParam;
  const std::vector<T> row = {4, 1, 3, 9, 2, 6, 5};
  const int width = static_cast<int>(row.size());
  for (int bwidth : {1, 3, 7, 10}) {
    const int w2 = width + bwidth - 1;
    const std::vector<T> whole = vq_test::naive_box_sums(row, width, 1, bwidth, 1);
    for (int start = 0; start < w2; ++start) {
      for (int end = start; end < w2; ++end) {
        std::vector<T> part(static_cast<size_t>(end - start + 1));
        Box<T>::linsum1_part(row.data(), part.data(), width, bwidth, start, end);
        EXPECT_TRUE(vq_test::volumes_equal(whole.data() + start, part.data(), part.size(), 1))
            << "box " << bwidth << " columns " << start << " to " << end;

        // The same values as a column of a three-wide array, the other columns left alone.
        std::vector<T> column_in(row.size() * 3, T{0});
        for (size_t k = 0; k < row.size(); ++k) {
          column_in[k * 3 + 1] = row[k];
        }
        std::vector<T> column_out(static_cast<size_t>(w2) * 3, T{77});
        // Starting both pointers at element 1 with a width of 3 selects the middle column. The
        // row's length is passed as the height and bwidth as the box height, so the sums must
        // equal those of the row.
        Box<T>::linsum2_part(column_in.data() + 1, column_out.data() + 1, 3, width, bwidth, start, end);
        for (int k = 0; k < w2; ++k) {
          // Output is packed from row 0, not from row start: for start 2 and end 4, rows 0 to 2
          // hold whole[2] to whole[4] and the rest keep 77.
          const bool written = k <= end - start;
          EXPECT_EQ(written ? whole[start + k] : T{77}, column_out[k * 3 + 1]) << "row " << k;
          EXPECT_EQ(T{77}, column_out[k * 3]);
          EXPECT_EQ(T{77}, column_out[k * 3 + 2]);
        }
      }
    }
  }
}

TEST(BoxSumParts, Examples)
{
  const double row[] = {1, 2, 3};
  double part[3];
  // The full row of sums is 1, 3, 5, 3; columns 1 to 3 are the last three of them.
  darray_linsum1_part(row, part, 3, 2, 1, 3);
  EXPECT_EQ(3.0, part[0]);
  EXPECT_EQ(5.0, part[1]);
  EXPECT_EQ(3.0, part[2]);

  const double column[] = {1, -5, 3, -5};
  double out[6] = {-1, -1, -1, -1, -1, -1};
  // The stride of 2 skips the -5 entries on input and the -1 entries on output, leaving column 1,
  // 3 with the sums 1, 4, 3.
  darray_linsum2_part(column, out, 2, 2, 2, 0, 2);
  const double expected[6] = {1, -1, 4, -1, 3, -1};
  EXPECT_TRUE(vq_test::volumes_equal(expected, out, 6, 1));
}

// The passes are running sums, and their rounding shows: 1e16 + 1 rounds back to 1e16, so when
// 1e16 leaves the box the sum drops to 0 and then to −1. A part starts with a direct sum.
TEST(BoxSumRounding, RunningSumsCarryTheirRounding)
{
  const double values[] = {1e16, 1, 1};
  // The third value depends on the entering element being added before the leaving one is
  // subtracted: 1e16 + 1 - 1e16 is 0, while the other order gives 1. Exact sums would end in 2 and
  // 1.
  const std::vector<double> running = {1e16, 1e16, 0, -1};
  const std::vector<double> across = take(darray_blocksum(values, 3, 1, 2, 1), 4);
  EXPECT_EQ(running, across);
  const std::vector<double> down = take(darray_blocksum(values, 1, 3, 1, 2), 4);
  EXPECT_EQ(running, down);

  double part[2] = {7, 7};
  // Column 2 is summed directly as 1 + 1 = 2, and column 3 follows by dropping a 1, so 1e16 never
  // enters.
  darray_linsum1_part(values, part, 3, 2, 2, 3);
  EXPECT_EQ(2.0, part[0]);
  EXPECT_EQ(1.0, part[1]);
  double column[4] = {7, 7, 7, 7};
  darray_linsum2_part(values, column, 1, 3, 2, 2, 3);
  EXPECT_EQ(2.0, column[0]);
  EXPECT_EQ(1.0, column[1]);
}

TEST(EightBitBoxSums, Wrap)
{
  const vq_uint8 in[] = {200, 200};
  vq_uint8 *out = u8array_blocksum(in, 2, 1, 2, 1);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(200, out[0]);
  // 200 + 200 = 400 is stored as 400 - 256 = 144. Taking 200 out again wraps back to 200, so a
  // running sum recovers after an overflow.
  EXPECT_EQ(144, out[1]);
  EXPECT_EQ(200, out[2]);
  free(out);
}

TYPED_TEST(BoxSums, MeansDivideByTheCoverage)
{
  using T = TypeParam;
  std::vector<T> in = {1, 2, 3, 4};
  const std::vector<T> out = take(Box<T>::blockmean(in.data(), 2, 2, 2, 2, 0), 9);
  // The sums 1, 3, 2, 4, 10, 6, 3, 7, 4 are divided by the number of elements under the box, 1, 2,
  // 1, 2, 4, 2, 1, 2, 1. The centre is 10 / 4 = 2.5, which the integer members truncate to 2.
  std::vector<T> expected;
  if constexpr (std::is_floating_point_v<T>) {
    expected = {1, 1.5, 2, 2, 2.5, 3, 3, 3.5, 4};
  } else {
    expected = {1, 1, 2, 2, 2, 3, 3, 3, 4};
  }
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), out.data(), 3, 3));
  EXPECT_TRUE(vq_test::volumes_equal(in.data(), std::vector<T>{1, 2, 3, 4}.data(), 2, 2)) << "input changed";

  // Any other itype divides box sums in place and returns them.
  std::vector<T> sums = {1, 3, 2, 4, 10, 6, 3, 7, 4};
  // The sizes passed are still those of the 2 x 2 input, although the buffer holds the 3 x 3 sums;
  // the coverage is derived from them.
  EXPECT_EQ(sums.data(), Box<T>::blockmean(sums.data(), 2, 2, 2, 2, 1));
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), sums.data(), 3, 3));
}

// Dividing ones in place reads the coverage counts back: 1/c(x) for one row and a one-row box.
TEST(BoxMeans, CoverageCounts)
{
  struct Case {
    int width, bwidth;
    std::vector<double> counts;
  } const cases[] = {
      {3, 2, {1, 2, 2, 1}},
      {2, 4, {1, 2, 2, 2, 1}},
      {4, 1, {1, 1, 1, 1}},
      {5, 3, {1, 2, 3, 3, 3, 2, 1}},
  };
  for (const Case &c : cases) {
    std::vector<double> ones(c.counts.size(), 1.0);
    darray_blockmean(ones.data(), c.width, 1, c.bwidth, 1, 1);
    for (size_t x = 0; x < ones.size(); ++x) {
      // Comparing exactly works because for the counts 1, 2 and 3 the rounded reciprocal, inverted
      // again, returns the count itself.
      EXPECT_EQ(c.counts[x], 1.0 / ones[x]) << "width " << c.width << " box " << c.bwidth << " x " << x;
    }
    // The same counts down a column.
    std::vector<double> column(c.counts.size(), 1.0);
    darray_blockmean(column.data(), 1, c.width, 1, c.bwidth, 1);
    for (size_t y = 0; y < column.size(); ++y) {
      EXPECT_EQ(c.counts[y], 1.0 / column[y]);
    }
  }
}

}  // namespace
