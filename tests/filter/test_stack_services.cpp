// Whole-stack services: setting, binarizing, copying, logic, histograms, stretching, overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "stack_support.hpp"
#include "vq_stack_lib.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Runs the whole-stack services on small volumes with results worked out by hand, and the
// histograms also on random volumes counted in a map. stack_of turns a list of values into a stack
// of the matching kind; width 0 means a single row, otherwise the dimensions must multiply to the
// number of values. Newly returned stacks and histograms go into owning pointers, while results
// written in place stay owned by the stack that was passed in.
template <typename T>
Stack_Ptr stack_of(std::vector<T> values, int w = 0, int h = 1, int d = 1)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w == 0 ? int(values.size()) : w, h, d));
  std::copy(values.begin(), values.end(), voxels<T>(s.get()));
  return s;
}

// Histograms are released with free, not delete. A null histogram is fine, as unique_ptr skips the
// deleter then.
struct Hist_Free {
  void operator()(int *p) const { free(p); }
};
using Hist_Ptr = std::unique_ptr<int, Hist_Free>;

// The layout is bin count, least value, then one count per bin, so h[0] + 2 ints in all. {3, 7, 1,
// 0, 1} means 7 once, 8 never, 9 once. Null becomes an empty vector.
std::vector<int> hist_vector(const int *h) { return h == nullptr ? std::vector<int>{} : std::vector<int>(h, h + h[0] + 2); }

class StackServices : public vq_test::Pool_Balanced_Test {};

TEST_F(StackServices, OneBinarizeCopyAndValue)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Binarizing tests for non-zero rather than above zero, so -0.5 and NaN both become 1.
  Stack_Ptr f = stack_of<float>({0.0f, -0.5f, nan, 3.0f});
  Stack_Binarize(f.get());
  EXPECT_EQ((std::vector<float>{0, 1, 1, 1}), std::vector<float>(voxels<float>(f.get()), voxels<float>(f.get()) + 4));
  Stack_Ptr c(Make_Stack(COLOR, 2, 1, 1));
  One_Stack(c.get());
  // Two COLOR voxels take three bytes each, hence six bytes.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(1, c->array[i]);
  }
  c->array[3] = 200;
  // The index counts voxels, not bytes: voxel 1 starts at byte 3, where the 200 was put.
  EXPECT_EQ(200.0, Stack_Array_Value(c.get(), 1));
  Stack_Ptr g16 = stack_of<uint16_t>({1, 40000, 3});
  Stack_Ptr copy(Make_Stack(GREY16, 3, 1, 1));
  Copy_Stack_Array(copy.get(), g16.get());
  EXPECT_EQ(40000.0, Stack_Array_Value(copy.get(), 1));
  Stack_Ptr wrong(Make_Stack(GREY, 3, 1, 1));
  // The sizes agree but the kinds differ, and that alone ends the process.
  EXPECT_DEATH(Copy_Stack_Array(wrong.get(), g16.get()), "Program aborted because of an error: ");
}

TEST_F(StackServices, LogicTable)
{
  // The pairs (0, 0), (0, -1.5), (5, 0) and (5, 2) cover the whole truth table, with operands of
  // different kinds and a negative value counting as true.
  Stack_Ptr a = stack_of<uint8_t>({0, 0, 5, 5});
  Stack_Ptr b = stack_of<double>({0, -1.5, 0, 2});
  struct Case {
    Stack *(*op)(const Stack *, const Stack *, Stack *);
    std::vector<uint8_t> expected;
  } cases[] = {{Stack_And, {0, 0, 0, 1}}, {Stack_Or, {0, 1, 1, 1}}, {Stack_Xor, {0, 1, 1, 0}}};
  for (const Case &c : cases) {
    Stack_Ptr out(c.op(a.get(), b.get(), nullptr));
    EXPECT_EQ(c.expected, std::vector<uint8_t>(out->array, out->array + 4));
  }
  Stack_Ptr n(Stack_Not(b.get(), nullptr));
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 1, 0}), std::vector<uint8_t>(n->array, n->array + 4));
  // In place, in the input's own kind.
  Stack_Or(b.get(), a.get(), b.get());
  // The output is b itself, so the ones are stored as doubles and b stays the sole owner.
  EXPECT_EQ((std::vector<double>{0, 1, 1, 1}), std::vector<double>(voxels<double>(b.get()), voxels<double>(b.get()) + 4));
}

TEST_F(StackServices, HistogramsFromLeastToLargestValue)
{
  Stack_Ptr g = stack_of<uint8_t>({7, 3, 7, 9, 3, 7});
  Hist_Ptr h(Stack_Hist(g.get()));
  // Seven bins from 3 to 9: two 3s, nothing for 4 to 6, three 7s, no 8, one 9.
  EXPECT_EQ((std::vector<int>{7, 3, 2, 0, 0, 0, 3, 0, 1}), hist_vector(h.get()));
  Stack_Ptr m = stack_of<uint8_t>({1, 0, 0, 1, 0, 0});
  Hist_Ptr hm(Stack_Hist_M(g.get(), m.get()));
  // The mask picks voxels 0 and 3, values 7 and 9, and the range shrinks to those: three bins from
  // 7.
  EXPECT_EQ((std::vector<int>{3, 7, 1, 0, 1}), hist_vector(hm.get()));
  Stack_Ptr none = stack_of<uint8_t>({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(nullptr, Stack_Hist_M(g.get(), none.get()));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  Stack_Ptr f = stack_of<double>({-2.7, nan, 1.9, -0.5, 0.2});
  Hist_Ptr hf(Stack_Hist(f.get()));
  // Reals are truncated towards zero and NaN is skipped: -2.7 counts as -2, 1.9 as 1, and both
  // -0.5 and 0.2 as 0.
  EXPECT_EQ((std::vector<int>{4, -2, 1, 0, 2, 1}), hist_vector(hf.get()));
  Stack_Ptr all_nan = stack_of<double>({nan, nan});
  EXPECT_EQ(nullptr, Stack_Hist(all_nan.get()));
  // This range would need about 4 * 10^9 bins, more than an int bin count can express.
  Stack_Ptr wide = stack_of<double>({-2e9, 2e9});
  EXPECT_DEATH(Stack_Hist(wide.get()), "data value");

  // Against a count in a map on a random GREY16 stack.
  Stack_Ptr r = vq_test::random_stack<uint16_t>(50, 40, 3, 11);
  // The map is ordered by key, so its first and last entries are the least and largest values
  // present.
  std::map<int, int> counts;
  for (size_t i = 0; i < vq_test::voxel_count(r.get()); ++i) {
    ++counts[voxels<uint16_t>(r.get())[i]];
  }
  Hist_Ptr hr(Stack_Hist(r.get()));
  ASSERT_EQ(counts.begin()->first, hr.get()[1]);
  ASSERT_EQ(counts.rbegin()->first - counts.begin()->first + 1, hr.get()[0]);
  for (int b = 0; b < hr.get()[0]; ++b) {
    const auto it = counts.find(hr.get()[1] + b);
    EXPECT_EQ(it == counts.end() ? 0 : it->second, hr.get()[2 + b]);
  }

  // GREY stacks of every length modulo 4, long runs of equal voxels and a random mask, against
  // counts in a map.
  std::mt19937 rng(12);
  // Each stack has 21 w voxels, so widths 1, 2, 3 and 4 leave remainders 1, 2, 3 and 0 modulo 4.
  for (int w : {1, 2, 3, 4, 37, 38, 39, 40}) {
    Stack_Ptr v(Make_Stack(GREY, w, 7, 3));
    Stack_Ptr mask(Make_Stack(GREY, w, 7, 3));
    const size_t n = vq_test::voxel_count(v.get());
    for (size_t i = 0; i < n; ++i) {
      // About two thirds of the voxels take a value that changes only every 50 positions; the
      // others are random bytes that break the runs.
      v->array[i] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(40 + i / 50);
      // Selected voxels get any mask value from 1 to 255, so a mask compared with 1 alone would
      // fail.
      mask->array[i] = static_cast<uint8_t>(rng() % 2 == 0 ? 0 : rng() % 255 + 1);
    }
    // The null entry stands for the unmasked call.
    for (const Stack *m : {static_cast<const Stack *>(nullptr), static_cast<const Stack *>(mask.get())}) {
      std::map<int, int> expected;
      for (size_t i = 0; i < n; ++i) {
        if (m == nullptr || m->array[i] != 0) {
          ++expected[v->array[i]];
        }
      }
      Hist_Ptr got(m == nullptr ? Stack_Hist(v.get()) : Stack_Hist_M(v.get(), m));
      ASSERT_NE(nullptr, got.get());
      ASSERT_EQ(expected.begin()->first, got.get()[1]) << "width " << w;
      ASSERT_EQ(expected.rbegin()->first - expected.begin()->first + 1, got.get()[0]) << "width " << w;
      for (int b = 0; b < got.get()[0]; ++b) {
        const auto it = expected.find(got.get()[1] + b);
        EXPECT_EQ(it == expected.end() ? 0 : it->second, got.get()[2 + b]) << "width " << w << " value " << got.get()[1] + b;
      }
    }
  }
}

TEST_F(StackServices, StretchAtQuantile)
{
  // 10 values, q 0.5: the quantile is sorted[5] = 6; min 1 maps to 0, 6 and above to 255.
  Stack_Ptr g = stack_of<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Stretch_Stack_Value_Q(g.get(), 0.5);
  // The slope is 255 / (6 - 1) = 51 per step, so 2 gives 51 and 5 gives 204.
  EXPECT_EQ((std::vector<uint8_t>{0, 51, 102, 153, 204, 255, 255, 255, 255, 255}),
            std::vector<uint8_t>(g->array, g->array + 10));
  Stack_Ptr f = stack_of<float>({2, 4, 6, 10});
  Stretch_Stack_Value_Q(f.get(), 0.5);
  // Reals stretch to 0 .. 1. The quantile is sorted[2] = 6, so 4 gives (4 - 2) / (6 - 2) = 0.5 and
  // 10 is cut to 1.
  EXPECT_EQ((std::vector<float>{0, 0.5f, 1, 1}), std::vector<float>(voxels<float>(f.get()), voxels<float>(f.get()) + 4));
  Stack_Ptr flat = stack_of<uint16_t>({5, 5, 5, 900});
  Stretch_Stack_Value_Q(flat.get(), 0.5);
  // Here sorted[2] = 5 equals the minimum, leaving no range to divide by, so the stack stays as it
  // was, 900 included.
  EXPECT_EQ((std::vector<uint16_t>{5, 5, 5, 900}),
            std::vector<uint16_t>(voxels<uint16_t>(flat.get()), voxels<uint16_t>(flat.get()) + 4));
}

TEST_F(StackServices, MultiplyReflectAndScaleFloats)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Stack_Ptr a = stack_of<uint8_t>({2, 200, 0, 9});
  Stack_Ptr b = stack_of<double>({3.5, 2.0, nan, -1.0});
  Stack_Ptr p(Stack_Mul(a.get(), b.get(), nullptr));
  ASSERT_EQ(GREY, p->kind);
  // The result takes the first operand's kind and is clamped to it: 400 becomes 255, while NaN and
  // -9 become 0.
  EXPECT_EQ((std::vector<uint8_t>{7, 255, 0, 0}), std::vector<uint8_t>(p->array, p->array + 4));
  Stack_Mul(b.get(), a.get(), b.get());
  EXPECT_EQ(7.0, voxels<double>(b.get())[0]);
  EXPECT_EQ(400.0, voxels<double>(b.get())[1]);
  EXPECT_TRUE(std::isnan(voxels<double>(b.get())[2]));
  EXPECT_EQ(-9.0, voxels<double>(b.get())[3]);

  Stack_Ptr c(Make_Stack(COLOR, 2, 1, 1));
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  std::copy(rgb, rgb + 6, c->array);
  Stack_Ptr copy(Reflect_Stack(c.get(), 0));
  // Whole voxels swap places; the three bytes within each keep their order.
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 1, 2, 3}), std::vector<uint8_t>(copy->array, copy->array + 6));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), std::vector<uint8_t>(c->array, c->array + 6));
  // With 1 the reflection is done in place and returns its argument, so the result must not go
  // into a second owning pointer. The next call reflects again and restores the order.
  EXPECT_EQ(c.get(), Reflect_Stack(c.get(), 1));
  Reflect_Stack(c.get(), 1);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), std::vector<uint8_t>(c->array, c->array + 6));

  // The float and double members map alike.
  const float f[4] = {-1.0f, 0.0f, 1.0f, 3.0f};
  const double d[4] = {-1.0, 0.0, 1.0, 3.0};
  for (int kind : {GREY, GREY16, FLOAT32}) {
    Stack_Ptr sf(Scale_Float_Stack(f, 2, 2, 1, kind));
    Stack_Ptr sd(Scale_Double_Stack(d, 2, 2, 1, kind));
    // The byte count relies on each kind constant being the number of bytes per voxel.
    EXPECT_EQ(0, memcmp(sf->array, sd->array, 4 * size_t(kind)));
  }
  Stack_Ptr g(Scale_Float_Stack(f, 4, 1, 1, GREY));
  // The range -1 .. 3 maps to 0 .. 255 with rounding: 0 gives 63.75, stored as 64, and 1 gives
  // 127.5, stored as 128.
  EXPECT_EQ((std::vector<uint8_t>{0, 64, 128, 255}), std::vector<uint8_t>(g->array, g->array + 4));
}

TEST(StackOverlap, GridShiftsPerAxis)
{
  // A point p of the size1 box lies at p + offset in the size2 box. On x, shift 2 puts 0 .. 3 at 2
  // .. 5; on y, shift -3 puts 3 .. 4 at 0 .. 1. Ends are inclusive, so the shift of 6 gives an
  // empty range, 0 .. -1, while the other axes are still filled in.
  const int size1[3] = {4, 5, 3}, size2[3] = {6, 2, 3};
  struct Case {
    int offset[3];
    int overlap;
    int s1[3], e1[3], s2[3], e2[3];
  } cases[] = {
      {{0, 0, 0}, 1, {0, 0, 0}, {3, 1, 2}, {0, 0, 0}, {3, 1, 2}},
      {{2, -3, 1}, 1, {0, 3, 0}, {3, 4, 1}, {2, 0, 1}, {5, 1, 2}},
      {{-3, 1, 0}, 1, {3, 0, 0}, {3, 0, 2}, {0, 1, 0}, {0, 1, 2}},
      {{6, 0, 0}, 0, {0, 0, 0}, {-1, 1, 2}, {6, 0, 0}, {5, 1, 2}},
  };
  for (const Case &c : cases) {
    int s1[3], e1[3], s2[3], e2[3];
    // The sizes go in with size2 first, yet s1 and e1 describe the size1 box.
    EXPECT_EQ(c.overlap, Stack_Overlap(size2, size1, c.offset, s1, e1, s2, e2));
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(c.s1[a], s1[a]);
      EXPECT_EQ(c.e1[a], e1[a]);
      EXPECT_EQ(c.s2[a], s2[a]);
      EXPECT_EQ(c.e2[a], e2[a]);
    }
  }
}

}  // namespace
