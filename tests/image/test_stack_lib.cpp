/*
 * Checks the voxel operations on stacks: cropping, logic and masks, bounding boxes, local maxima,
 * resampling, merging, scaling, drawing and neighbour reads. Results are compared with tables
 * worked out by hand or with slow reference loops written here, which read single voxels through
 * the library's pixel accessors. Many operations run twice, once into a new stack and once in
 * place, because reading and writing one buffer puts limits on the order of work. The death tests
 * confirm that bad arguments abort with a given message, and build their stacks inside the process
 * that dies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_stack_lib.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

class StackLib : public vq_test::Pool_Balanced_Test {};

// A stack whose voxel (x, y, z), channel c, holds 1 + x + 7y + 31z + 100c (wrapped to the kind).
Stack_Ptr coded_stack(int kind, int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < (kind == COLOR ? 3 : 1); ++c) {
          // The steps 1, 7 and 31 keep the axes apart: in a 5 x 4 x 3 stack x + 7y is at most 25,
          // below 31, so voxels of one channel all differ and a swapped axis shows.
          Set_Stack_Pixel(s.get(), x, y, z, c, 1 + x + 7 * y + 31 * z + 100 * c);
        }
      }
    }
  }
  return s;
}

// Number of components per voxel that the comparison loops must visit.
int channels(const Stack *s) { return s->kind == COLOR ? 3 : 1; }

/* ---- Cropping ------------------------------------------------------------------------------ */

TEST_F(StackLib, CropMatchesVoxelReadsWithZeroOutside)
{
  // In order: the whole stack, a box inside it, one around it, one over the far corner, one past
  // the right side, one before the left side, and one of zero width.
  struct Box {
    int left, top, front, w, h, d;
  } const boxes[] = {
      {0, 0, 0, 5, 4, 3}, {1, 1, 1, 2, 2, 2}, {-2, -1, -1, 9, 6, 5}, {3, 2, 2, 4, 4, 4}, {6, 0, 0, 2, 2, 2},
      {-3, 0, 0, 2, 4, 3}, {0, 0, 0, 0, 4, 3},
  };
  for (int kind : {GREY, GREY16, COLOR, FLOAT32, FLOAT64}) {
    Stack_Ptr s = coded_stack(kind, 5, 4, 3);
    for (const Box &b : boxes) {
      Stack_Ptr c(Crop_Stack(s.get(), b.left, b.top, b.front, b.w, b.h, b.d, nullptr));
      ASSERT_EQ(kind, c->kind);
      ASSERT_EQ(b.w, c->width);
      ASSERT_EQ(b.d, c->depth);
      for (int z = 0; z < b.d; ++z) {
        for (int y = 0; y < b.h; ++y) {
          for (int x = 0; x < b.w; ++x) {
            for (int ch = 0; ch < channels(s.get()); ++ch) {
              // Stack_Pixel gives 0 outside the stack, so one comparison covers both copied voxels
              // and zero fill. With left = -2, output x = 0 reads source x = -2 and must be 0,
              // while output x = 2 reads source x = 0.
              ASSERT_EQ(Stack_Pixel(s.get(), x + b.left, y + b.top, z + b.front, ch), Stack_Pixel(c.get(), x, y, z, ch))
                  << "kind " << kind << " box at " << b.left << "," << b.top << "," << b.front << " voxel " << x
                  << "," << y << "," << z;
            }
          }
        }
      }
    }
  }
}

TEST_F(StackLib, CropInPlaceAndIntoAGivenStack)
{
  Stack_Ptr s = coded_stack(FLOAT32, 6, 5, 4);
  // The same crop into a new stack is the reference for the three variants below.
  Stack_Ptr expected(Crop_Stack(s.get(), 1, 2, 1, 4, 3, 2, nullptr));
  Stack_Ptr given(Make_Stack(FLOAT32, 4, 3, 2));
  EXPECT_EQ(given.get(), Crop_Stack(s.get(), 1, 2, 1, 4, 3, 2, given.get()));
  EXPECT_TRUE(vq_test::volumes_equal(voxels<float>(expected.get()), voxels<float>(given.get()), 4, 3, 2));

  // A header sharing the input's buffer, then the input record itself.
  Stack_Ptr copy(Copy_Stack(s.get()));
  // Source and result overlap in one buffer, so the crop must not overwrite a voxel it has still
  // to read. The first voxel kept, (1, 2, 1), moves from index 1 + 2 * 6 + 1 * 30 = 43 to index 0.
  // The buffer stays owned by copy; view only describes it.
  Stack view = {FLOAT32, 4, 3, 2, nullptr, copy->array};
  EXPECT_EQ(&view, Crop_Stack(copy.get(), 1, 2, 1, 4, 3, 2, &view));
  EXPECT_TRUE(vq_test::volumes_equal(voxels<float>(expected.get()), voxels<float>(&view), 4, 3, 2));
  // With the input record as output, its own header has to shrink, but only after the old
  // dimensions have served to find the source voxels.
  EXPECT_EQ(s.get(), Crop_Stack(s.get(), 1, 2, 1, 4, 3, 2, s.get()));
  EXPECT_EQ(4, s->width);
  EXPECT_EQ(3, s->height);
  EXPECT_EQ(2, s->depth);
  EXPECT_TRUE(vq_test::volumes_equal(voxels<float>(expected.get()), voxels<float>(s.get()), 4, 3, 2));
}

void crop_in_place_outside()
{
  Stack *s = Make_Stack(GREY, 4, 4, 4);
  // Column -1 would need zero fill, which an in-place crop refuses. A new output accepts such a
  // box, as the table above shows.
  Crop_Stack(s, -1, 0, 0, 2, 2, 2, s);
}

void crop_into_wrong_size()
{
  Stack *s = Make_Stack(GREY, 4, 4, 4);
  // The given stack is one plane deeper than the box asked for, and it is rejected instead of
  // resized.
  Crop_Stack(s, 0, 0, 0, 2, 2, 2, Make_Stack(GREY, 2, 2, 3));
}

// GoogleTest runs suites whose names end in DeathTest before the others. Each statement dies in a
// child process, and its stderr is searched for the text.
TEST(StackLibDeathTest, CropRejectsWhatItCannotHold)
{
  EXPECT_DEATH(crop_in_place_outside(), "data value error");
  EXPECT_DEATH(crop_into_wrong_size(), "incompatible data");
}

TEST_F(StackLib, ZeroAndSize)
{
  Stack_Ptr s = coded_stack(COLOR, 3, 2, 2);
  Zero_Stack(s.get());
  // 3 * 2 * 2 voxels of three bytes make 36 bytes, whereas the size below counts the 12 voxels.
  const std::vector<uint8_t> zeros(36, 0);
  EXPECT_TRUE(vq_test::volumes_equal(zeros.data(), s->array, 36, 1));
  EXPECT_EQ(12u, Get_Stack_Size(s.get()));
  EXPECT_EQ(0u, Get_Stack_Size(nullptr));
  // The product 2^30 * 2^30 * 4 = 2^62 does not fit in 32 bits, so the multiplication must be done
  // in size_t. The null buffer does not matter, as only the dimensions are read.
  const Stack huge = {GREY, 1 << 30, 1 << 30, 4, nullptr, nullptr};
  EXPECT_EQ(size_t{1} << 62, Get_Stack_Size(&huge));
  // A negative dimension gives 0, not a huge unsigned number.
  const Stack negative = {GREY, 4, -1, 4, nullptr, nullptr};
  EXPECT_EQ(0u, Get_Stack_Size(&negative));
}

/* ---- Logic, masks, boxes ------------------------------------------------------------------- */

TEST_F(StackLib, AndOfMixedKinds)
{
  Stack_Ptr a(Make_Stack(GREY16, 4, 1, 1));
  Stack_Ptr b(Make_Stack(FLOAT32, 4, 1, 1));
  // The four pairs are both zero, only a set, only b set, and 300 with NaN. NaN differs from zero
  // and so counts as true.
  const uint16_t av[4] = {0, 3, 0, 300};
  const float bv[4] = {0.0f, 0.0f, 2.0f, NAN};
  memcpy(a->array, av, sizeof av);
  memcpy(b->array, bv, sizeof bv);
  Stack_Ptr out(Stack_And(a.get(), b.get(), nullptr));
  EXPECT_EQ(GREY, out->kind);
  // The bytes contain zeros, so they are compared with memcmp and a length, not as a string.
  EXPECT_EQ(0, memcmp(out->array, "\x00\x00\x00\x01", 4));
  // A new output is GREY, but a given one keeps its kind: here the 0 and 1 results are stored as
  // 16-bit values over the input.
  EXPECT_EQ(a.get(), Stack_And(a.get(), b.get(), a.get()));
  const uint16_t expected[4] = {0, 0, 0, 1};
  EXPECT_TRUE(vq_test::volumes_equal(expected, voxels<uint16_t>(a.get()), 4, 1));
}

TEST_F(StackLib, MaskKeepsVoxelsUnderNonZeroMask)
{
  Stack_Ptr s = coded_stack(COLOR, 3, 1, 1);
  Stack_Ptr m(Make_Stack(FLOAT64, 3, 1, 1));
  // Only 0.0 clears a voxel; NaN and negative mask values keep it.
  const double mv[3] = {0.0, NAN, -2.0};
  memcpy(m->array, mv, sizeof mv);
  Stack_Ptr out(Stack_Mask(s.get(), m.get(), nullptr));
  // Voxel x holds 1 + x + 100c, so voxel 1 is 2, 102, 202. The mask acts on a voxel's three
  // components together.
  const uint8_t expected[9] = {0, 0, 0, 2, 102, 202, 3, 103, 203};
  EXPECT_TRUE(vq_test::volumes_equal(expected, out->array, 9, 1));
  EXPECT_EQ(s.get(), Stack_Mask(s.get(), m.get(), s.get()));
  EXPECT_TRUE(vq_test::volumes_equal(expected, s->array, 9, 1));
}

TEST_F(StackLib, BoundBox)
{
  Stack_Ptr s(Make_Stack(GREY16, 6, 5, 4));
  memset(s->array, 0, 240);
  int box[6];
  Stack_Bound_Box(s.get(), box);
  // The box is the lowest x, y, z followed by the highest, both inclusive. Without a non-zero
  // voxel the highest lies below the lowest, which sets this apart from a box of one voxel.
  const int empty[6] = {0, 0, 0, -1, -1, -1};
  EXPECT_TRUE(vq_test::volumes_equal(empty, box, 6, 1));
  Set_Stack_Pixel(s.get(), 4, 1, 2, 0, 9);
  Stack_Bound_Box(s.get(), box);
  const int one[6] = {4, 1, 2, 4, 1, 2};
  EXPECT_TRUE(vq_test::volumes_equal(one, box, 6, 1));
  Set_Stack_Pixel(s.get(), 1, 3, 1, 0, 1);
  Set_Stack_Pixel(s.get(), 5, 0, 3, 0, 1);
  Stack_Bound_Box(s.get(), box);
  // The set voxels are (4, 1, 2), (1, 3, 1) and (5, 0, 3). Each bound is taken per axis, so the
  // corner (1, 0, 1) is not itself a set voxel.
  const int three[6] = {1, 0, 1, 5, 3, 3};
  EXPECT_TRUE(vq_test::volumes_equal(three, box, 6, 1));

  Stack_Ptr c(Make_Stack(COLOR, 2, 2, 1));
  memset(c->array, 0, 12);
  // Component 2 of voxel 3, which is (1, 1, 0). One non-zero component is enough to put a voxel in
  // the box.
  c->array[3 * 3 + 2] = 1;
  Stack_Bound_Box(c.get(), box);
  const int blue[6] = {1, 1, 0, 1, 1, 0};
  EXPECT_TRUE(vq_test::volumes_equal(blue, box, 6, 1));
}

/* ---- Local maxima -------------------------------------------------------------------------- */

// Brute force over the 26 neighbours inside the stack; for ALTER1 those outside count as 0.
std::vector<uint8_t> naive_local_max(const Stack *s, int option)
{
  std::vector<uint8_t> out;
  for (int z = 0; z < s->depth; ++z) {
    for (int y = 0; y < s->height; ++y) {
      for (int x = 0; x < s->width; ++x) {
        const double v = Get_Stack_Pixel(s, x, y, z, 0);
        // The starting values decide the result when no neighbour is looked at: nothing is above
        // the voxel, it is above none, and it counts as above all.
        bool below = false, above_one = false, above_all = true;
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy, nz = z + dz;
              // The bitwise or is 0 only when the three offsets are 0, which is the voxel itself.
              if ((dx | dy | dz) == 0) {
                continue;
              }
              const bool inside = nx >= 0 && ny >= 0 && nz >= 0 && nx < s->width && ny < s->height && nz < s->depth;
              if (!inside && option != STACK_LOCMAX_ALTER1) {
                continue;
              }
              const double n = inside ? Get_Stack_Pixel(s, nx, ny, nz, 0) : 0.0;
              // A NaN neighbour is skipped, so it neither rules a maximum out nor counts as a
              // lower neighbour.
              if (std::isnan(n)) {
                continue;
              }
              below = below || v < n;
              above_one = above_one || v > n;
              above_all = above_all && v > n;
            }
          }
        }
        // SINGLE wants the voxel strictly above each neighbour; the other options allow ties and
        // fail only on a higher one.
        bool is_max = option == STACK_LOCMAX_SINGLE ? above_all : !below;
        // These two options also want at least one lower neighbour, which rules out the inside of
        // a plateau.
        if (option == STACK_LOCMAX_NONFLAT || option == STACK_LOCMAX_ALTER1) {
          is_max = is_max && above_one;
        }
        // A NaN voxel is never a maximum. Its comparisons are false, so below stays false and the
        // explicit test is needed. Results are pushed x first, then y, then z, the order in which
        // the mask is stored.
        out.push_back(!std::isnan(v) && is_max ? 1 : 0);
      }
    }
  }
  return out;
}

// Voxel values for the local-maximum tables: a few levels (plateaus and ties everywhere), the
// kind's whole range, or, for the real kinds, levels around 0 with NaN, infinities and -0.
enum class Fill { few, wide, special };

// Takes its numbers from the caller's generator, so successive calls give a reproducible sequence.
double fill_value(Fill fill, int kind, std::mt19937 &rng)
{
  switch (fill) {
  case Fill::few:
    return static_cast<double>(rng() % 4);
  case Fill::wide:
    if (kind == GREY) {
      return static_cast<double>(rng() % 256);
    }
    if (kind == GREY16) {
      return static_cast<double>(rng() % 65536);
    }
    // Reads 32 random bits as a signed number and divides by 2^20, which gives fractions from
    // -2048 to just under 2048.
    return std::ldexp(static_cast<double>(static_cast<int32_t>(rng())), -20);
  case Fill::special: {
    static const double specials[] = {NAN, INFINITY, -INFINITY, -0.0, 0.0, -1.0, 1.0, -2.5, 2.5};
    return specials[rng() % (sizeof specials / sizeof specials[0])];
  }
  }
  return 0.0;
}

TEST_F(StackLib, LocalMaximaAgreeWithBruteForce)
{
  struct Size {
    int w, h, d;
  };
  // The loops give the 27 shapes with sides 1 to 3, where voxels often lack neighbours on one or
  // both sides of an axis.
  std::vector<Size> sizes;
  for (int d = 1; d <= 3; ++d) {
    for (int h = 1; h <= 3; ++h) {
      for (int w = 1; w <= 3; ++w) {
        sizes.push_back({w, h, d});
      }
    }
  }
  // Rows long enough for whole vector blocks and a remainder, and thin slabs on each axis.
  const Size larger_sizes[] = {{7, 6, 5}, {5, 5, 3}, {37, 4, 3}, {70, 3, 4}, {4, 33, 3}, {3, 5, 9}, {129, 2, 2}};
  sizes.insert(sizes.end(), std::begin(larger_sizes), std::end(larger_sizes));
  // The fixed seed gives the same voxels on every run. One generator feeds the loops in turn, so
  // adding a case changes the data of those after it.
  std::mt19937 rng(5);
  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    const bool real = kind == FLOAT32 || kind == FLOAT64;
    for (Fill fill : {Fill::few, Fill::wide, Fill::special}) {
      // Integer kinds cannot hold NaN, infinities or negative values.
      if (fill == Fill::special && !real) {
        continue;
      }
      for (const Size &z : sizes) {
        Stack_Ptr s(Make_Stack(kind, z.w, z.h, z.d));
        for (int k = 0; k < z.d; ++k) {
          for (int j = 0; j < z.h; ++j) {
            for (int i = 0; i < z.w; ++i) {
              Set_Stack_Pixel(s.get(), i, j, k, 0, fill_value(fill, kind, rng));
            }
          }
        }
        for (int option : {STACK_LOCMAX_CENTER, STACK_LOCMAX_NONFLAT, STACK_LOCMAX_ALTER1, STACK_LOCMAX_SINGLE}) {
          Stack_Ptr out(Stack_Local_Max(s.get(), nullptr, option));
          ASSERT_EQ(GREY, out->kind);
          // The reference vector is a temporary, but it lives until the comparison is done, so its
          // data pointer stays valid.
          EXPECT_TRUE(vq_test::volumes_equal(naive_local_max(s.get(), option).data(), out->array, z.w, z.h, z.d))
              << "kind " << kind << " fill " << static_cast<int>(fill) << " size " << z.w << "x" << z.h << "x" << z.d
              << " option " << option;
        }
      }
    }
  }
}

TEST_F(StackLib, LocalMaximaOfPlateausAndLoneVoxels)
{
  Stack_Ptr s(Make_Stack(GREY, 3, 1, 1));
  // Both fives have no higher neighbour, so CENTER marks them. NONFLAT keeps the second, which is
  // above the 2; the first sees only its equal. SINGLE rejects both because they tie.
  memcpy(s->array, "\x05\x05\x02", 3);
  struct Case {
    int option;
    const char *mask;
  } const cases[] = {
      {STACK_LOCMAX_CENTER, "\x01\x01\x00"}, {STACK_LOCMAX_NONFLAT, "\x00\x01\x00"}, {STACK_LOCMAX_SINGLE, "\x00\x00\x00"}};
  for (const Case &c : cases) {
    Stack_Ptr out(Stack_Local_Max(s.get(), nullptr, c.option));
    EXPECT_EQ(0, memcmp(c.mask, out->array, 3)) << "option " << c.option;
  }
  Stack_Ptr lone(Make_Stack(GREY, 1, 1, 1));
  // A voxel without neighbours is a maximum for CENTER and SINGLE, but NONFLAT fails for want of a
  // lower neighbour.
  lone->array[0] = 3;
  Stack_Ptr o1(Stack_Local_Max(lone.get(), nullptr, STACK_LOCMAX_CENTER));
  Stack_Ptr o2(Stack_Local_Max(lone.get(), nullptr, STACK_LOCMAX_NONFLAT));
  Stack_Ptr o3(Stack_Local_Max(lone.get(), nullptr, STACK_LOCMAX_SINGLE));
  EXPECT_EQ(1, o1->array[0]);
  EXPECT_EQ(0, o2->array[0]);
  EXPECT_EQ(1, o3->array[0]);
  // In place: the mask replaces the values it was computed from.
  EXPECT_EQ(s.get(), Stack_Local_Max(s.get(), s.get(), STACK_LOCMAX_CENTER));
  // Each mask value must come from the original voxels, although the neighbours before it may
  // already have been overwritten.
  EXPECT_EQ(0, memcmp("\x01\x01\x00", s->array, 3));
}

TEST(StackLibDeathTest, LocalMaxOptionAndKind)
{
  // Option number 1 is rejected as a value, and a COLOR stack as a type.
  EXPECT_DEATH(Stack_Local_Max(Make_Stack(GREY, 2, 2, 2), nullptr, 1), "data value error");
  EXPECT_DEATH(Stack_Local_Max(Make_Stack(COLOR, 2, 2, 2), nullptr, 0), "data type error");
}

/* ---- Resampling ---------------------------------------------------------------------------- */

template <typename T>
class StackLibKinds : public vq_test::Pool_Balanced_Test {};
using Lib_Types = testing::Types<uint8_t, uint16_t, float, double>;
// Runs each TYPED_TEST below once for each of the four voxel types.
TYPED_TEST_SUITE(StackLibKinds, Lib_Types);

TYPED_TEST(StackLibKinds, DownsampleIsTheBlockMean)
{
  // An interval of n skipped voxels makes blocks of n + 1: here 3 x 2 x 3. The output sizes round
  // up, so 7 / 3 gives 3, 5 / 2 gives 3 and 4 / 3 gives 2.
  const int w = 7, h = 5, d = 4, wi = 2, hi = 1, di = 2;
  Stack_Ptr s = vq_test::random_stack<TypeParam>(w, h, d, 21);
  Stack_Ptr out(Downsample_Stack_Mean(s.get(), wi, hi, di, nullptr));
  ASSERT_EQ(3, out->width);
  ASSERT_EQ(3, out->height);
  ASSERT_EQ(2, out->depth);
  std::vector<TypeParam> expected;
  for (int oz = 0; oz < 2; ++oz) {
    for (int oy = 0; oy < 3; ++oy) {
      for (int ox = 0; ox < 3; ++ox) {
        double sum = 0;
        int n = 0;
        // Blocks at the far sides are cut off at the stack, and n counts just the voxels present.
        // The last block covers x = 6, y = 4, z = 3 and is the mean of one voxel.
        for (int z = oz * 3; z < std::min(d, oz * 3 + 3); ++z) {
          for (int y = oy * 2; y < std::min(h, oy * 2 + 2); ++y) {
            for (int x = ox * 3; x < std::min(w, ox * 3 + 3); ++x) {
              sum += Get_Stack_Pixel(s.get(), x, y, z, 0);
              ++n;
            }
          }
        }
        // For integer types the cast drops the fraction, so the mean is truncated.
        expected.push_back(static_cast<TypeParam>(sum / n));
      }
    }
  }
  // Integer means must match exactly; real ones get a tolerance, since the sum may round
  // differently in another order.
  if constexpr (std::is_integral_v<TypeParam>) {
    EXPECT_TRUE(vq_test::volumes_equal(expected.data(), voxels<TypeParam>(out.get()), 3, 3, 2));
  } else {
    EXPECT_TRUE(vq_test::arrays_near(expected.data(), voxels<TypeParam>(out.get()), 18, 1e-6));
  }
  // In place gives the same voxels and takes the new size.
  EXPECT_EQ(s.get(), Downsample_Stack_Mean(s.get(), wi, hi, di, s.get()));
  EXPECT_EQ(3, s->width);
  EXPECT_EQ(2, s->depth);
  EXPECT_TRUE(vq_test::volumes_equal(voxels<TypeParam>(out.get()), voxels<TypeParam>(s.get()), 3, 3, 2));
}

TYPED_TEST(StackLibKinds, UpsampleRepeatsAndDownsampleUndoesIt)
{
  Stack_Ptr s = vq_test::random_stack<TypeParam>(4, 3, 2, 8);
  // The intervals 1, 2 and 0 repeat each voxel 2, 3 and 1 times, so 4 x 3 x 2 becomes 8 x 9 x 2.
  Stack_Ptr up(Upsample_Stack(s.get(), 1, 2, 0, nullptr));
  ASSERT_EQ(8, up->width);
  ASSERT_EQ(9, up->height);
  ASSERT_EQ(2, up->depth);
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Integer division leads back to the source voxel: output (5, 7) comes from (2, 2).
        ASSERT_EQ(Get_Stack_Pixel(s.get(), x / 2, y / 3, z, 0), Get_Stack_Pixel(up.get(), x, y, z, 0));
      }
    }
  }
  // Each block holds six copies of one value: integers come back exactly, doubles to rounding.
  Stack_Ptr back(Downsample_Stack_Mean(up.get(), 1, 2, 0, nullptr));
  EXPECT_TRUE(vq_test::arrays_near(voxels<TypeParam>(s.get()), voxels<TypeParam>(back.get()), 24, 1e-15));
}

TYPED_TEST(StackLibKinds, FlipTwiceRestores)
{
  Stack_Ptr s = vq_test::random_stack<TypeParam>(5, 4, 3, 9);
  Stack_Ptr flipped(Flip_Stack_Y(s.get(), nullptr));
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 4; ++y) {
      // Row y goes to row 3 - y in a stack of height 4. Only column 2 is sampled here; the full
      // comparison follows the second flip.
      ASSERT_EQ(Get_Stack_Pixel(s.get(), 2, y, z, 0), Get_Stack_Pixel(flipped.get(), 2, 3 - y, z, 0));
    }
  }
  // The second flip runs in place, so rows must be exchanged and not simply copied over one
  // another.
  EXPECT_EQ(flipped.get(), Flip_Stack_Y(flipped.get(), flipped.get()));
  EXPECT_TRUE(vq_test::volumes_equal(voxels<TypeParam>(s.get()), voxels<TypeParam>(flipped.get()), 5, 4, 3));
}

TEST_F(StackLib, DownsampleColourPerComponent)
{
  Stack_Ptr s(Make_Stack(COLOR, 3, 1, 1));
  // The first two voxels form a block: 10 and 20 give 15, 0 and 1 give 0 after truncation, 255
  // stays. The third is a block of its own and passes unchanged.
  memcpy(s->array, "\x0A\x00\xFF\x14\x01\xFF\x1F\x03\x00", 9);
  Stack_Ptr out(Downsample_Stack_Mean(s.get(), 1, 0, 0, nullptr));
  ASSERT_EQ(2, out->width);
  EXPECT_EQ(0, memcmp(out->array, "\x0F\x00\xFF\x1F\x03\x00", 6));
}

/* ---- Merging ------------------------------------------------------------------------------- */

TEST_F(StackLib, MergePlacesTilesFromTheMinimumOffset)
{
  Stack_Ptr a(Make_Stack(FLOAT32, 2, 1, 1));
  Stack_Ptr b(Make_Stack(FLOAT32, 2, 1, 1));
  const float av[2] = {1.0f, 6.0f}, bv[2] = {4.0f, -3.0f};
  memcpy(a->array, av, sizeof av);
  memcpy(b->array, bv, sizeof bv);
  Stack *stacks[2] = {a.get(), b.get()};
  // The lowest offset, x = -5, becomes output x = 0, so a covers 0 to 1 and b covers 1 to 2. They
  // overlap at x = 1, with values 6 and 4.
  int oa[3] = {-5, 2, 7}, ob[3] = {-4, 2, 7};
  int *offsets[2] = {oa, ob};
  struct Case {
    int option;
    float expected[3];
  } const cases[] = {{STACK_MERGE_OVERWRITE, {1, 4, -3}}, {STACK_MERGE_MAX, {1, 6, -3}}, {STACK_MERGE_MEAN, {1, 5, -3}}};
  for (const Case &c : cases) {
    Stack_Ptr m(Stack_Merge_M(stacks, 2, offsets, c.option, nullptr));
    ASSERT_EQ(3, m->width);
    ASSERT_EQ(1, m->height);
    ASSERT_EQ(1, m->depth);
    EXPECT_TRUE(vq_test::volumes_equal(c.expected, voxels<float>(m.get()), 3, 1)) << "option " << c.option;
  }

  // A gap between tiles is 0; a given output is filled.
  int far[3] = {0, 1, 0};
  int *gap_offsets[2] = {oa, far};
  Stack_Ptr g16a(Make_Stack(GREY16, 1, 1, 1)), g16b(Make_Stack(GREY16, 1, 1, 1));
  voxels<uint16_t>(g16a.get())[0] = 7;
  voxels<uint16_t>(g16b.get())[0] = 9;
  Stack *gs[2] = {g16a.get(), g16b.get()};
  // The lowest offsets per axis are -5, 1 and 0, so the tiles land at (0, 1, 7) and (5, 0, 0) and
  // need a 6 x 2 x 8 output.
  Stack_Ptr out(Make_Stack(GREY16, 6, 2, 8));
  EXPECT_EQ(out.get(), Stack_Merge_M(gs, 2, gap_offsets, STACK_MERGE_MEAN, out.get()));
  std::vector<uint16_t> expected(96, 0);
  // The index is (z * height + y) * width + x, here 90. The other 94 voxels lie in the gap and
  // must be 0 even in a given output.
  expected[(7 * 2 + 1) * 6 + 0] = 7;
  expected[5] = 9;
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), voxels<uint16_t>(out.get()), 6, 2, 8));
  // With no stacks to merge the result is null.
  EXPECT_EQ(nullptr, Stack_Merge_M(gs, 0, gap_offsets, 0, nullptr));
}

TEST_F(StackLib, MergeMeanOfIntegersTruncates)
{
  Stack_Ptr a(Make_Stack(GREY, 1, 1, 1)), b(Make_Stack(GREY, 1, 1, 1)), c(Make_Stack(GREY, 1, 1, 1));
  a->array[0] = 1;
  b->array[0] = 2;
  c->array[0] = 2;
  Stack *stacks[3] = {a.get(), b.get(), c.get()};
  int o[3] = {3, 3, 3};
  int *offsets[3] = {o, o, o};
  Stack_Ptr m(Stack_Merge_M(stacks, 3, offsets, STACK_MERGE_MEAN, nullptr));
  // The mean is 5 / 3 = 1.67, stored as 1; rounding would give 2.
  EXPECT_EQ(1, m->array[0]);
}

/* ---- Scaling, drawing, voxel reads --------------------------------------------------------- */

TEST_F(StackLib, ScaleDoubleArray)
{
  // The finite values span -1 to 3, and NaN is left out of that range. For GREY a value v becomes
  // (v + 1) / 4 * 255: 0 gives 63.75, stored as 64, and 1 gives 127.5, stored as 128. NaN becomes
  // 0.
  const double values[5] = {-1.0, 0.0, NAN, 3.0, 1.0};
  Stack_Ptr g(Scale_Double_Stack(values, 5, 1, 1, GREY));
  EXPECT_EQ(0, memcmp(g->array, "\x00\x40\x00\xFF\x80", 5));
  Stack_Ptr g16(Scale_Double_Stack(values, 5, 1, 1, GREY16));
  const uint16_t e16[5] = {0, 16384, 0, 65535, 32768};
  EXPECT_TRUE(vq_test::volumes_equal(e16, voxels<uint16_t>(g16.get()), 5, 1));
  // FLOAT64 output keeps the values as they are, without scaling.
  Stack_Ptr f(Scale_Double_Stack(values, 5, 1, 1, FLOAT64));
  EXPECT_TRUE(vq_test::volumes_equal(values, voxels<double>(f.get()), 5, 1));
  // Equal values leave a range of zero, which must not be divided by; the result is 0.
  const double flat[2] = {4.0, 4.0};
  Stack_Ptr z(Scale_Double_Stack(flat, 2, 1, 1, GREY));
  EXPECT_EQ(0, memcmp(z->array, "\x00\x00", 2));
}

TEST_F(StackLib, DrawPointIntoTheNearestVoxel)
{
  Stack_Ptr s(Make_Stack(GREY, 4, 3, 2));
  memset(s->array, 0, 24);
  Stack_Draw_Point(s.get(), 0, 1.5, 0.49, 0.5, 100);  // rounds to (2, 0, 1)
  // A plane holds 4 * 3 = 12 voxels, so voxel (2, 0, 1) is at index 12 + 2.
  EXPECT_EQ(100, s->array[12 + 2]);
  // Option 1 adds to the voxel where option 0 replaces it. The point rounds to the same voxel, as
  // -0.4 rounds to 0.
  Stack_Draw_Point(s.get(), 1, 2.4, -0.4, 1.2, 100);
  EXPECT_EQ(200, s->array[12 + 2]);
  Stack_Draw_Point(s.get(), 1, 2, 0, 1, 100);
  EXPECT_EQ(255, s->array[12 + 2]) << "adding saturates";
  Stack_Draw_Point(s.get(), 0, 2, 0, 1, -7);
  // A negative value stored in an integer kind is clamped to 0.
  EXPECT_EQ(0, s->array[12 + 2]);
  // Halves round away from zero, so -0.5 becomes -1 and 3.5 becomes 4, both outside. NaN and 1e300
  // have no int value and must be dropped before any conversion.
  const double outside[][3] = {{-0.5, 0, 0}, {3.5, 0, 0}, {0, 2.5, 0}, {0, 0, 1.5}, {NAN, 0, 0}, {1e300, 0, 0}};
  for (const auto &p : outside) {
    Stack_Draw_Point(s.get(), 0, p[0], p[1], p[2], 9);
  }
  const std::vector<uint8_t> zeros(24, 0);
  EXPECT_TRUE(vq_test::volumes_equal(zeros.data(), s->array, 4, 3, 2));

  Stack_Ptr c(Make_Stack(COLOR, 1, 1, 1));
  memset(c->array, 10, 3);
  // The value is added to each of the three components: 10 + 5 = 15.
  Stack_Draw_Point(c.get(), 1, 0, 0, 0, 5);
  EXPECT_EQ(0, memcmp(c->array, "\x0F\x0F\x0F", 3));
  Stack_Ptr f(Make_Stack(FLOAT32, 1, 1, 1));
  voxels<float>(f.get())[0] = 0.5f;
  Stack_Draw_Point(f.get(), 1, 0.2, -0.2, 0, -2.25);
  // Real kinds are not clamped: 0.5 - 2.25 = -1.75, which a float holds exactly.
  EXPECT_EQ(-1.75f, voxels<float>(f.get())[0]);
}

TEST_F(StackLib, PixelReadsGiveZeroOutside)
{
  Stack_Ptr s = coded_stack(COLOR, 3, 2, 2);
  EXPECT_EQ(1 + 2 + 7 + 31 + 200, Stack_Pixel(s.get(), 2, 1, 1, 2));
  // Channel 3 does not exist in a COLOR stack and reads as 0, like a position outside. The same
  // holds for channel 1 of a single-component stack.
  EXPECT_EQ(0.0, Stack_Pixel(s.get(), 2, 1, 1, 3));
  EXPECT_EQ(0.0, Stack_Pixel(s.get(), 3, 1, 1, 0));
  EXPECT_EQ(0.0, Stack_Pixel(s.get(), 0, -1, 0, 0));
  EXPECT_EQ(0.0, Stack_Pixel(s.get(), 0, 0, 2, 0));
  Stack_Ptr d = coded_stack(FLOAT64, 2, 2, 1);
  EXPECT_EQ(9.0, Stack_Pixel(d.get(), 1, 1, 0, 0));
  EXPECT_EQ(0.0, Stack_Pixel(d.get(), 1, 1, 0, 1));
}

TEST_F(StackLib, NeighbourMeanAndMinimum)
{
  Stack_Ptr s = coded_stack(GREY16, 3, 3, 3);  // 1 + x + 7y + 31z
  // At the centre every neighbourhood is symmetric, so the mean is the centre's value.
  for (int n : {4, 8, 6, 18, 26}) {
    EXPECT_DOUBLE_EQ(1 + 1 + 7 + 31, Stack_Neighbor_Mean(s.get(), n, 1, 1, 1)) << n;
  }
  // 4 and 8 stay in the plane z = 1: the lowest is at (1, 0, 1) with 33, or at the diagonal (0, 0,
  // 1) with 32. 6 reaches (1, 1, 0) with 9, 18 reaches the edge voxel (1, 0, 0) with 2, and only
  // 26 reaches the corner with 1.
  EXPECT_EQ(1 + 1 + 0 + 31, Stack_Neighbor_Min(s.get(), 4, 1, 1, 1));
  EXPECT_EQ(1 + 0 + 0 + 31, Stack_Neighbor_Min(s.get(), 8, 1, 1, 1));
  EXPECT_EQ(1 + 1 + 7, Stack_Neighbor_Min(s.get(), 6, 1, 1, 1));
  EXPECT_EQ(1 + 1 + 0 + 0, Stack_Neighbor_Min(s.get(), 18, 1, 1, 1));
  EXPECT_EQ(1, Stack_Neighbor_Min(s.get(), 26, 1, 1, 1));
  // At the corner (0, 0, 0) only the neighbours inside count: (1,0,0), (0,1,0), (0,0,1) for 6.
  EXPECT_DOUBLE_EQ((2.0 + 8.0 + 32.0) / 3, Stack_Neighbor_Mean(s.get(), 6, 0, 0, 0));
  // The corner voxel holds 1 but is not its own neighbour, so the lowest is the 2 at (1, 0, 0).
  EXPECT_EQ(2.0, Stack_Neighbor_Min(s.get(), 26, 0, 0, 0));
  Stack_Ptr lone(Make_Stack(FLOAT32, 1, 1, 1));
  // Without neighbours there is no mean or minimum, and NaN says so. The voxel itself is left
  // unset because its value plays no part.
  EXPECT_TRUE(std::isnan(Stack_Neighbor_Mean(lone.get(), 26, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(Stack_Neighbor_Min(lone.get(), 26, 0, 0, 0)));
}

TEST(StackLibDeathTest, BadArguments)
{
  // 10 is not one of the neighbourhoods 4, 8, 6, 18 and 26. The next two pass an unknown drawing
  // option and a negative interval.
  EXPECT_DEATH(Stack_Neighbor_Mean(Make_Stack(GREY, 3, 3, 3), 10, 1, 1, 1), "data value error");
  EXPECT_DEATH(Stack_Draw_Point(Make_Stack(GREY, 3, 3, 3), 2, 1, 1, 1, 1), "data value error");
  EXPECT_DEATH(Downsample_Stack_Mean(Make_Stack(GREY, 3, 3, 3), -1, 0, 0, nullptr), "data value error");
  EXPECT_DEATH(Zero_Stack(nullptr), "null pointer error");
}

}  // namespace
