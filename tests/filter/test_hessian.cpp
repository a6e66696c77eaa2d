// Hessian features: the block-wise score against the whole-stack score and the blocks it is made
// of, the feature table's sizes and rows, the default sigma of the painting, and the refused
// result sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hessian_api.hpp"
#include "stack_support.hpp"
#include "vq_stack_lib.h"

namespace {

using vq_test::Hessian_Member;
using vq_test::Stack_Ptr;

// Runs the Hessian features in float and in double from one set of test bodies, with
// Hessian_Member<E> choosing the functions of each member. Before a test the fixture notes how
// many matrices and stacks are in use, and afterwards it expects the same counts, so a test must
// release what it makes, including the matrices that calls return. The input comes from bumps,
// which repeats the same voxels for the same sizes and seed. Block scores, feature rows and
// paintings are compared for equality with other calls of the same member. The refusals at the end
// call the float or double function directly.
template <typename E>
class Hessian : public testing::Test {
 protected:
  void SetUp() override
  {
    usage_ = Hessian_Member<E>::usage();
    stacks_ = Stack_Usage();
  }
  // The body's Stack_Ptr locals are already destroyed when this runs, so they count as released;
  // matrices held by raw pointer need their kill call in the body.
  void TearDown() override
  {
    EXPECT_EQ(usage_, Hessian_Member<E>::usage()) << "matrices left in use";
    EXPECT_EQ(stacks_, Stack_Usage()) << "stacks left in use";
  }

 private:
  int usage_ = 0;
  int stacks_ = 0;
};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(Hessian, Members);

// A GREY stack of smooth bumps with a little noise.
Stack_Ptr bumps(int w, int h, int d, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double c[6][3];
  for (auto &p : c) {
    p[0] = u(rng) * w, p[1] = u(rng) * h, p[2] = u(rng) * d;
  }
  size_t i = 0;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x, ++i) {
        double v = 10 * u(rng);
        for (const auto &p : c) {
          // A bump is 200 high and falls off as exp(-r^2 / 8), a sigma of 2 voxels, while the
          // noise stays below 10.
          v += 200 * std::exp(-((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2])) / 8);
        }
        // Overlapping bumps can add up to more than 255, which a uint8_t cannot hold, so the sum
        // is capped before the conversion.
        s->array[i] = static_cast<uint8_t>(std::min(255.0, v));
      }
    }
  }
  return s;
}

TYPED_TEST(Hessian, BlockScoreIsMadeOfBlockScores)
{
  using A = Hessian_Member<TypeParam>;
  struct Size {
    int w, h, d;
    double scale[3];
  } sizes[] = {{40, 34, 6, {1.0, 1.0, 1.0}}, {31, 27, 5, {1.4, 0.8, 0.5}}, {12, 10, 4, {1.0, 1.0, 0.0}},
                 {36, 30, 5, {0.6, 2.2, 0.7}}, {33, 29, 4, {2.4, 0.5, 0.8}}};
  // Counts the sizes whose kernel has different halves on x and y. With equal halves a mix-up of
  // hx and hy would give the same blocks and go unnoticed.
  int unequal_halves = 0;
  for (const Size &sz : sizes) {
    SCOPED_TRACE(sz.w);
    Stack_Ptr s = bumps(sz.w, sz.h, sz.d, 17 + sz.w);
    typename A::matrix *whole = A::el(s.get(), sz.scale, nullptr);
    typename A::matrix *blocks = A::el_l(s.get(), sz.scale, nullptr);
    // Built for its dimensions alone: half the kernel's width and height sets how far the blocks
    // overlap.
    typename A::matrix *kernel = A::gaussian(sz.scale, nullptr);
    const int hx = kernel->dim[0] / 2, hy = kernel->dim[1] / 2;
    A::kill(kernel);
    unequal_halves += hx != hy;
    // For the 40 x 34 stack at sigma 1 the kernel is 7 wide, so hx = hy = 3, bw = 20 + 3 + 1 = 24
    // and bh = 17 + 3 + 1 = 21. The right-hand blocks then start at x = 40 - 24 = 16 and share
    // columns 16 to 23 with the left-hand ones.
    const int bw = sz.w / 2 + hx + 1, bh = sz.h / 2 + hy + 1;
    // The expected result pasted from the four blocks' own scores, the later over the earlier.
    std::vector<TypeParam> want(static_cast<size_t>(sz.w) * sz.h * sz.d, 0);
    // The order matters: where blocks overlap, the last one pasted supplies the value.
    const int corner[4][2] = {{0, 0}, {sz.w - bw, 0}, {0, sz.h - bh}, {sz.w - bw, sz.h - bh}};
    for (const auto &c : corner) {
      Stack_Ptr block(Crop_Stack(s.get(), c[0], c[1], 0, bw, bh, sz.d, nullptr));
      typename A::matrix *b = A::el(block.get(), sz.scale, nullptr);
      // A block that starts inside the stack keeps its first hx columns or hy rows to itself,
      // because its filter misses the neighbours beyond the cut there. In the 40-wide example the
      // right-hand blocks write from x = 16 + 3 = 19, and the columns before that stay with the
      // left-hand blocks.
      const int sx = c[0] == 0 ? 0 : hx, sy = c[1] == 0 ? 0 : hy;
      for (int z = 0; z < sz.d; ++z) {
        for (int y = sy; y < bh; ++y) {
          for (int x = sx; x < bw; ++x) {
            const int ox = c[0] + x, oy = c[1] + y;
            // A corner turns negative when a block is larger than the stack, so positions outside
            // the result are skipped.
            if (ox >= 0 && oy >= 0 && ox < sz.w && oy < sz.h) {
              want[ox + static_cast<size_t>(sz.w) * (oy + static_cast<size_t>(sz.h) * z)] =
                  b->array[x + static_cast<size_t>(bw) * (y + static_cast<size_t>(bh) * z)];
            }
          }
        }
      }
      A::kill(b);
    }
    size_t same_as_whole = 0, far = 0;
    for (int z = 0; z < sz.d; ++z) {
      for (int y = 0; y < sz.h; ++y) {
        for (int x = 0; x < sz.w; ++x) {
          const size_t i = x + static_cast<size_t>(sz.w) * (y + static_cast<size_t>(sz.h) * z);
          ASSERT_EQ(want[i], blocks->array[i]) << x << " " << y << " " << z;
          // Away from the seams a block sees everything the whole stack does.
          const bool near_seam = std::abs(x - (sz.w - bw + hx)) <= 2 || std::abs(y - (sz.h - bh + hy)) <= 2;
          // Matches are counted and compared once after the loops, so a difference gives one
          // failure per size instead of one per voxel.
          if (!near_seam && bw < sz.w && bh < sz.h) {
            ++far;
            same_as_whole += whole->array[i] == blocks->array[i];
          }
        }
      }
    }
    EXPECT_EQ(far, same_as_whole);

    // A result matrix passed in must be filled and returned itself, so it is killed once, through
    // given.
    typename A::matrix *given = A::make(whole->dim, 3);
    EXPECT_EQ(given, A::el_l(s.get(), sz.scale, given));
    EXPECT_EQ(0, memcmp(given->array, blocks->array, want.size() * sizeof(TypeParam)));
    A::kill(given);
    A::kill(whole);
    A::kill(blocks);
  }
  EXPECT_GE(unequal_halves, 2) << "x and y offsets of the blocks are not told apart";
}

TYPED_TEST(Hessian, FeatureRowsOfListedVoxels)
{
  using A = Hessian_Member<TypeParam>;
  Stack_Ptr s = bumps(15, 13, 9, 5);
  const double scale[3] = {1.2, 1.0, 0.8};
  // The expected rows come from a table over the whole stack, whose row for (x, y, z) is x + 15 *
  // (y + 13 * z). Voxel (7, 6, 4) is row 877, for example.
  Object_3d *all = vq_test::all_voxels(15, 13, 9);
  typename A::matrix *table = A::feature(s.get(), scale, all, nullptr);
  // The last voxel lies outside, as x = 20 exceeds the width of 15. Its index would be 20 + 15 *
  // (1 + 13) = 230, the row of voxel (5, 2, 1), so a lookup without a range test would return
  // plausible numbers; a row of zeros is expected instead.
  const int pick[5][3] = {{0, 0, 0}, {14, 12, 8}, {7, 6, 4}, {3, 11, 2}, {20, 1, 1}};
  Object_3d *five = Make_Object_3d(5, 26);
  for (int p = 0; p < 5; ++p) {
    for (int a = 0; a < 3; ++a) {
      five->voxels[p][a] = pick[p][a];
    }
  }
  typename A::matrix *rows = A::feature(s.get(), scale, five, nullptr);
  ASSERT_EQ(2, rows->ndim);
  EXPECT_EQ(13u, rows->dim[0]);
  EXPECT_EQ(5u, rows->dim[1]);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    const bool inside = pick[p][0] < 15;
    const size_t at = pick[p][0] + 15 * (pick[p][1] + 13 * static_cast<size_t>(pick[p][2]));
    for (int k = 0; k < 13; ++k) {
      EXPECT_EQ(inside ? table->array[13 * at + k] : TypeParam{0}, rows->array[13 * p + k]) << "feature " << k;
    }
    if (inside) {
      // Features 10, 11 and 12 of a voxel must come in descending order.
      EXPECT_GE(rows->array[13 * p + 10], rows->array[13 * p + 11]);
      EXPECT_GE(rows->array[13 * p + 11], rows->array[13 * p + 12]);
    }
  }
  // The call reuses rows as its result and returns the same pointer, so again must not be killed
  // separately.
  typename A::matrix *again = A::feature(s.get(), scale, five, rows);
  EXPECT_EQ(rows, again);
  A::kill(rows);
  A::kill(table);
  Kill_Object_3d(five);
  Kill_Object_3d(all);
}

TYPED_TEST(Hessian, PaintDefaultsToUnitSigma)
{
  using A = Hessian_Member<TypeParam>;
  const double unit[3] = {1.0, 1.0, 1.0};
  typename A::matrix *kernel = A::gaussian(unit, nullptr);
  EXPECT_EQ(7u, kernel->dim[0]);
  EXPECT_EQ(7u, kernel->dim[1]);
  EXPECT_EQ(7u, kernel->dim[2]);
  A::kill(kernel);
  Stack_Ptr s = bumps(18, 16, 10, 9);
  for (int option : {0, 1, 2}) {
    SCOPED_TRACE(option);
    double sigma[3] = {1.0, 1.0, 1.0};
    Stack_Ptr a(A::paint(s.get(), nullptr, option));
    Stack_Ptr b(A::paint(s.get(), sigma, option));
    ASSERT_EQ(COLOR, a->kind);
    EXPECT_EQ(18, a->width);
    EXPECT_EQ(16, a->height);
    EXPECT_EQ(10, a->depth);
    EXPECT_EQ(0, memcmp(a->array, b->array, 18 * 16 * 10 * 3));
    // Channel 0 must be constant for option 2 and must vary for options 0 and 1, while channel 1
    // has to vary for all three. A painting of one flat colour therefore fails.
    bool channel0_flat = true, varied = false;
    for (size_t i = 0; i < 18 * 16 * 10; ++i) {
      channel0_flat = channel0_flat && a->array[3 * i] == a->array[0];
      varied = varied || a->array[3 * i + 1] != a->array[1];
    }
    EXPECT_EQ(option == 2, channel0_flat);
    EXPECT_TRUE(varied);
  }
}

TEST(HessianDeath, ResultsOfOtherSizesAreRefused)
{
  // The threadsafe style runs the test program anew for each death statement instead of continuing
  // in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const double scale[3] = {1.0, 1.0, 1.0};
  // The result is one plane short of the 8 x 8 x 8 stack. The empty pattern accepts any message,
  // so what counts is that the process dies. What the statement allocates belongs to the child
  // process and needs no release here.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 8, 8, 8);
        memset(s->array, 1, 512);
        El_Stack_F(s, scale, Make_3d_FMatrix(8, 8, 7));
      },
      "");
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 8, 8, 8);
        memset(s->array, 1, 512);
        El_Stack_L_D(s, scale, Make_3d_DMatrix(8, 9, 8));
      },
      "");
  // Four listed voxels need a table of 13 x 4; this one has 13 x 3.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 8, 8, 8);
        memset(s->array, 1, 512);
        Object_3d *o = Make_Object_3d(4, 26);
        memset(o->voxels, 0, 4 * sizeof(Voxel_t));
        dim_type dim[2];
        dim[0] = 13;
        dim[1] = 3;
        Stack_Pixel_Feature_F(s, scale, o, Make_FMatrix(dim, 2));
      },
      "");
  // A list without voxels is refused even when no result matrix is given.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 8, 8, 8);
        memset(s->array, 1, 512);
        Stack_Pixel_Feature_D(s, scale, Make_Object_3d(0, 26), nullptr);
      },
      "");
}

}  // namespace
