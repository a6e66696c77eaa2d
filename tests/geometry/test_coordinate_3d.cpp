/*
 * Checks the arithmetic on vectors of three doubles, using inputs small enough to verify by hand.
 * Results go into arrays the caller passes, and some calls change their operand in place, so the
 * order of steps within a test matters. Zero vectors, results written over inputs and rounded
 * cosines are the special cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vq_coordinate_3d.h"

namespace {

TEST(Coordinate3d, UnitizeDividesByLengthAndKeepsZero)
{
  // The exact comparison asks for a division by the length 5: multiplying by 1 / 5 would give
  // 0.6000000000000001 instead of 0.6.
  coordinate_3d_t c = {3.0, 0.0, -4.0};
  Coordinate_3d_Unitize(c);
  EXPECT_EQ(c[0], 3.0 / 5.0);
  EXPECT_EQ(c[1], 0.0);
  EXPECT_EQ(c[2], -4.0 / 5.0);

  coordinate_3d_t tiny = {1e-200, 0.0, 0.0};
  Coordinate_3d_Unitize(tiny);
  EXPECT_EQ(tiny[0], 1e-200) << "the squared length underflows to 0, so the vector stays";

  coordinate_3d_t zero = {0.0, -0.0, 0.0};
  Coordinate_3d_Unitize(zero);
  EXPECT_EQ(zero[0], 0.0);
  EXPECT_FALSE(std::isnan(zero[1]));
}

TEST(Coordinate3d, ArithmeticAllowsAliasedResults)
{
  coordinate_3d_t a = {1, 2, 3};
  coordinate_3d_t b = {4, -5, 6};
  coordinate_3d_t r;
  Coordinate_3d_Add(a, b, r);
  EXPECT_EQ(r[0], 5);
  EXPECT_EQ(r[1], -3);
  EXPECT_EQ(r[2], 9);
  Coordinate_3d_Sub(a, b, r);
  EXPECT_EQ(r[0], -3);
  EXPECT_EQ(r[1], 7);
  EXPECT_EQ(r[2], -3);
  Coordinate_3d_Neg(r, r);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], -7);

  coordinate_3d_t c = {1, 2, 3};
  // The result overwrites an operand, so the inputs must be read before a component is stored:
  // with c[0] already 27, c[1] would be 12 - 27 * 6 = -150 instead of 6.
  Coordinate_3d_Cross(c, b, c);
  EXPECT_EQ(c[0], 2 * 6 - 3 * -5);
  EXPECT_EQ(c[1], 3 * 4 - 1 * 6);
  EXPECT_EQ(c[2], 1 * -5 - 2 * 4);

  EXPECT_EQ(Coordinate_3d_Dot(a, b), 4 - 10 + 18);
  EXPECT_EQ(Coordinate_3d_Length_Square(a), 14);
  EXPECT_EQ(Coordinate_3d_Norm(a), std::sqrt(14.0));
  EXPECT_EQ(Coordinate_3d_Distance(a, b), std::sqrt(9.0 + 49.0 + 9.0));
  Coordinate_3d_Scale(a, -2);
  EXPECT_EQ(a[2], -6);

  coordinate_3d_t many[2] = {{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(Coordinate_3d_Double_Array(many)[4], 5);
}

TEST(Coordinate3d, AnglesAndCosines)
{
  const double pi = std::acos(-1.0);
  coordinate_3d_t x = {2, 0, 0};
  coordinate_3d_t y = {0, 3, 0};
  coordinate_3d_t zero = {0, 0, 0};
  coordinate_3d_t mx = {-1, 0, 0};
  EXPECT_DOUBLE_EQ(Coordinate_3d_Angle2(x, y), pi / 2);
  EXPECT_EQ(Coordinate_3d_Angle2(x, mx), pi);
  // A zero vector has no direction: its cosine is taken as 0, yet its angle is 0, not pi / 2.
  EXPECT_EQ(Coordinate_3d_Angle2(x, zero), 0.0);
  EXPECT_EQ(Coordinate_3d_Normalized_Dot(x, zero), 0.0);
  EXPECT_EQ(Coordinate_3d_Normalized_Dot(x, mx), -1.0);

  // A cosine that rounds past 1 must give 0, not NaN.
  coordinate_3d_t p = {0.803, -0.939, -0.949};
  coordinate_3d_t q = {0.803 * 1.1, -0.939 * 1.1, -0.949 * 1.1};
  const double c = Coordinate_3d_Dot(p, q) / std::sqrt(Coordinate_3d_Length_Square(p) * Coordinate_3d_Length_Square(q));
  ASSERT_GT(c, 1.0) << "the case must exercise the rounding";
  EXPECT_EQ(Coordinate_3d_Angle2(p, q), 0.0);

  coordinate_3d_t a = {0, 0, 0}, b = {1, 0, 0}, d = {1, 1, 0};
  EXPECT_EQ(Coordinate_3d_Cos3(a, b, d), 0.0) << "a - b = (-1,0,0), b - d = (0,-1,0)";
  coordinate_3d_t e = {2, 0, 0};
  // The differences follow the chain, so three points in a straight line give 1, not -1.
  // Coinciding points give 0.
  EXPECT_EQ(Coordinate_3d_Cos3(a, b, e), 1.0) << "(-1,0,0) and (-1,0,0)";
  EXPECT_EQ(Coordinate_3d_Cos3(a, a, e), 0.0);
  // The arguments form two pairs: a - b = (-1,0,0) and e - b = (1,0,0) point opposite ways.
  EXPECT_EQ(Coordinate_3d_Cos4(a, b, e, b), -1.0);
  EXPECT_EQ(Coordinate_3d_Cos4(a, b, e, e), 0.0);
}

TEST(Coordinate3d, PrintFormat)
{
  coordinate_3d_t c;
  Set_Coordinate_3d(c, 1.5, -2, 1e-7);
  coordinate_3d_t d;
  Coordinate_3d_Copy(d, c);
  testing::internal::CaptureStdout();
  Print_Coordinate_3d(d);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.5, -2, 1e-07\n");
}

}  // namespace
