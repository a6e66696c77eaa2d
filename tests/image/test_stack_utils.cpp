/*
 * Checks the index arithmetic of voxel stacks, the packing of colour bytes into an int, and the
 * text printed for a stack. The arithmetic tests allocate no stack: they use hand-worked numbers
 * and set the offset, coordinate, distance and subindex functions against one another, so that an
 * error in one shows up as a disagreement. The printing tests do allocate stacks, held by
 * Stack_Ptr, and compare the captured output exactly, spaces and newlines included.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_stack_io.h"
#include "vq_stack_utils.h"

namespace {

TEST(StackUtils, OffsetTable)
{
  const int w = 5, h = 4, d = 3;
  struct Case {
    int x, y, z;
    int64_t offset;
  } const cases[] = {
      {0, 0, 0, 0},         {4, 0, 0, 4},   {0, 1, 0, 5},  {0, 0, d - 1, (d - 1) * w * h}, {4, 3, 2, 59},
      {w, 0, 0, -1},        {0, h, 0, -1},  {0, 0, d, -1}, {-1, 0, 0, -1},                 {0, -1, 0, -1},
      {0, 0, -1, -1},
  };
  // The offset is x + w * (y + h * z), so (4, 3, 2) gives 4 + 5 * (3 + 4 * 2) = 59. A coordinate
  // outside its axis, on either side, gives -1.
  for (const Case &c : cases) {
    EXPECT_EQ(c.offset, Stack_Util_Offset(c.x, c.y, c.z, w, h, d)) << c.x << "," << c.y << "," << c.z;
  }
  // One slice has 2147395600 voxels, which still fits a 32-bit int, but two slices make
  // 4294791200, so the product must be formed in 64 bits.
  EXPECT_EQ(int64_t{46340} * 46340 * 2, Stack_Util_Offset(0, 0, 2, 46340, 46340, 3));
}

TEST(StackUtils, CoordinatesRoundTrip)
{
  const int w = 7, h = 3;
  // The indices sit at row and slice edges: 6 ends the first row, 7 starts the second, 20 ends
  // slice 0 and 21 starts slice 1.
  for (size_t index : {size_t{0}, size_t{6}, size_t{7}, size_t{20}, size_t{21}, size_t{100}}) {
    int x = -1, y = -1, z = -1;
    Stack_Util_Coord(index, w, h, &x, &y, &z);
    EXPECT_EQ(static_cast<int64_t>(index), Stack_Util_Offset(x, y, z, w, h, 1000)) << index;
    int xa = -1, ya = -1, za = -1;
    Stack_Util_Coord_A(index, w, static_cast<size_t>(w * h), &xa, &ya, &za);
    EXPECT_EQ(x, xa);
    EXPECT_EQ(y, ya);
    EXPECT_EQ(z, za);
  }
  int x, y, z;
  Stack_Util_Coord(22, w, h, &x, &y, &z);
  EXPECT_EQ(1, x);
  EXPECT_EQ(0, y);
  EXPECT_EQ(1, z);
}

TEST(StackUtils, VoxelDistanceMatchesCoordinates)
{
  const int w = 6, h = 5;
  EXPECT_EQ(std::sqrt(2.0), Stack_Util_Voxel_Distance(0, w * h + 1, w, h));
  EXPECT_EQ(0.0, Stack_Util_Voxel_Distance(17, 17, w, h));
  EXPECT_EQ(3.0, Stack_Util_Voxel_Distance(2, 2 + 3 * w * h, w, h));
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, w * h * 4 - 1);
  for (int i = 0; i < 500; ++i) {
    const size_t a = pick(rng), b = pick(rng);
    int ax, ay, az, bx, by, bz;
    Stack_Util_Coord(a, w, h, &ax, &ay, &az);
    Stack_Util_Coord(b, w, h, &bx, &by, &bz);
    const double expected = std::sqrt(double((az - bz) * (az - bz) + (ax - bx) * (ax - bx) + (ay - by) * (ay - by)));
    EXPECT_NEAR(expected, Stack_Util_Voxel_Distance(a, b, w, h), 1e-12) << a << " " << b;
    EXPECT_EQ(Stack_Util_Voxel_Distance(a, b, w, h), Stack_Util_Voxel_Distance(b, a, w, h));
  }
}

TEST(StackUtils, SubindexMapsBothWays)
{
  // A 3 x 2 x 2 box at (4, 5, 6) in a 10 x 9 x 8 space.
  const int sw = 3, sh = 2, w = 10, h = 9;
  for (size_t s = 0; s < 12; ++s) {
    int x, y, z;
    Stack_Util_Coord(s, sw, sh, &x, &y, &z);
    const size_t big = Stack_Subindex(s, 4, 5, 6, sw, sw * sh, w, w * h);
    // For s = 0 the big index is 4 + 5 * 10 + 6 * 90 = 594. Negated offsets with the two spaces
    // swapped lead back to s.
    EXPECT_EQ(Stack_Util_Offset(x + 4, y + 5, z + 6, w, h, 8), static_cast<int64_t>(big));
    EXPECT_EQ(s, Stack_Subindex(big, -4, -5, -6, w, w * h, sw, sw * sh));
  }
}

TEST(StackUtils, ColourPacking)
{
  uint8_t color[3] = {0, 0, 0};
  EXPECT_EQ(17, Value_To_Color((17 << 24) | (34 << 16) | (51 << 8) | 68, color));
  EXPECT_EQ(68, color[0]);
  EXPECT_EQ(51, color[1]);
  EXPECT_EQ(34, color[2]);
  EXPECT_EQ(68 + 256 * 51 + 65536 * 34, Color_To_Value(color));
  // With the sign bit set, the top byte must still come back as 255, not as -1.
  EXPECT_EQ(255, Value_To_Color(-1, color));
  EXPECT_EQ(0xFFFFFF, Color_To_Value(color));
}

class StackIo : public vq_test::Pool_Balanced_Test {};

TEST_F(StackIo, InfoLine)
{
  vq_test::Stack_Ptr s(Make_Stack(GREY16, 3, 2, 1));
  testing::internal::CaptureStdout();
  Print_Stack_Info(s.get());
  Print_Stack_Info(nullptr);
  EXPECT_EQ("Width: 3; Height: 2; Depth: 1; Kind: 2\nNULL stack\n", testing::internal::GetCapturedStdout());
}

TEST_F(StackIo, DumpPerKindInTheCLocale)
{
  vq_test::Stack_Ptr g(Make_Stack(GREY16, 2, 2, 2));
  for (int i = 0; i < 8; ++i) {
    vq_test::voxels<uint16_t>(g.get())[i] = static_cast<uint16_t>(i * 1000);
  }
  testing::internal::CaptureStdout();
  Print_Stack(g.get());
  EXPECT_EQ(
      "Width: 2; Height: 2; Depth: 2; Kind: 2\nSlice 0:\n0 1000 \n2000 3000 \n\nSlice 1:\n4000 5000 \n6000 7000 \n\n",
      testing::internal::GetCapturedStdout());

  vq_test::Stack_Ptr f(Make_Stack(FLOAT64, 2, 1, 1));
  vq_test::voxels<double>(f.get())[0] = 1.5;
  vq_test::voxels<double>(f.get())[1] = -0.25;
  // The German locale writes a decimal comma, while the dump must keep the point. setlocale
  // returns null if that locale is not installed, and the dump is then checked in the locale
  // already in force.
  const char *had = setlocale(LC_NUMERIC, "de_DE.UTF-8");
  testing::internal::CaptureStdout();
  Print_Stack(f.get());
  const std::string out = testing::internal::GetCapturedStdout();
  if (had != nullptr) {
    setlocale(LC_NUMERIC, "C");
  }
  EXPECT_EQ("Width: 2; Height: 1; Depth: 1; Kind: 8\nSlice 0:\n1.5000 -0.2500 \n\n", out);

  vq_test::Stack_Ptr c(Make_Stack(COLOR, 1, 1, 1));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Print_Stack(c.get());
  // A refused kind still gets its info line on stdout, but no slice follows it.
  EXPECT_EQ("Unsupported stack kind in Print_Stack()\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("Width: 1; Height: 1; Depth: 1; Kind: 3\n", testing::internal::GetCapturedStdout());
}

}  // namespace
