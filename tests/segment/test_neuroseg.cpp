/*
 * Checks a tapered, bendable tube segment, from its eight numbers up to the voxel filters computed
 * from it. Each test builds a segment, passes it to the C functions and compares the results with
 * values worked out by hand. The radius and axis tests come first because the rest builds on them:
 * a flat pattern of weighted points is scaled to the radius at each height and stacked into a
 * field, and the bounding box of that field gives the voxel range for a filter. Fields, records
 * and copies are compared byte for byte, closed formulas within a rounding tolerance.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locale_guard.hpp"
#include "vq_error.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_neurofield.h"
#include "vq_neuroseg.h"
#include "vq_workspace.h"
#include "vqp_local_neuroseg.hpp"

namespace {

constexpr double pi = 3.14159265358979323846;

// The braces fill the struct by position, so these arguments must stay in the order in which
// Neuroseg declares its members. No setter runs, which lets tests build segments with a zero, NaN
// or huge radius without the warning that Set_Neuroseg gives.
Neuroseg make_seg(double r1, double c, double h, double theta = 0, double psi = 0, double curvature = 0,
                  double alpha = 0, double scale = 1)
{
  return {r1, c, h, theta, psi, curvature, alpha, scale};
}

Neuroseg default_seg()
{
  Neuroseg s;
  Reset_Neuroseg(&s);
  return s;
}

// Googletest allows one stdout capture at a time, so a caller must not already be capturing when
// it calls this.
std::string print_of(const Neuroseg *seg)
{
  testing::internal::CaptureStdout();
  Print_Neuroseg(seg);
  return testing::internal::GetCapturedStdout();
}

TEST(Neuroseg, DefaultsPrintInTheCLocaleWhateverTheProcessLocale)
{
  // German writes a decimal comma, so a printer that followed the process locale would give "1,5"
  // below and fail the comparison.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  Neuroseg *seg = New_Neuroseg();
  EXPECT_EQ(print_of(seg),
            "Neuron segment: \nr1: 1, r2: 1, h: 11; theta: 0, psi: 0, curvature: 0, alpha: 0, scale: 1\n");
  // The third argument is the slope, which is printed as the top radius r2: 1.5 + 0.25 * (3 - 1) =
  // 2. The axis of a segment of height h is h - 1 long.
  Set_Neuroseg(seg, 1.5, 0.25, 3, 0.5, -1.25, 0.75, 2.5, 1.5);
  EXPECT_EQ(print_of(seg),
            "Neuron segment: \nr1: 1.5, r2: 2, h: 3; theta: 0.5, psi: -1.25, curvature: 0.75, alpha: 2.5, scale: 1.5\n");
  EXPECT_EQ(print_of(nullptr), "Null segment\n");
  Delete_Neuroseg(seg);
}

TEST(Neuroseg, SetWarnsOnInvalidRadiusOrHeightAndStoresAllTheSame)
{
  struct {
    double r1, h;
    bool warns;
  } cases[] = {{1, 11, false}, {0, 11, true}, {-1, 11, true}, {1, 0, true}, {1, -2, true}, {NAN, 11, true}};
  // The NaN row needs a warning too, which a plain test for r1 <= 0 would miss, since comparisons
  // with NaN are false.
  for (const auto &c : cases) {
    Neuroseg seg = default_seg();
    errno = 0;
    testing::internal::CaptureStderr();
    Set_Neuroseg(&seg, c.r1, 0.5, c.h, 1, 2, 3, 4, 5);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!err.empty(), c.warns) << c.r1 << " " << c.h;
    if (c.warns) {
      EXPECT_EQ(errno, EXCEPTION_THROWN);
    }
    // Compares bytes because the NaN row would fail an == test even when the value was stored
    // unchanged.
    EXPECT_TRUE(memcmp(&seg.r1, &c.r1, sizeof(double)) == 0);
    EXPECT_EQ(seg.h, c.h);
    EXPECT_EQ(seg.scale, 5);
  }
  errno = 0;
  testing::internal::CaptureStderr();
  Set_Neuroseg(nullptr, 1, 0, 11, 0, 0, 0, 0, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(errno, EXCEPTION_THROWN);
}

TEST(Neuroseg, EffectiveConeCoefficientAndRadii)
{
  // r1 0.2, c 0, h 11: c' 0.03, top 0.5, centre 0.35.
  const Neuroseg thin = make_seg(0.2, 0, 11);
  // The slope in use is raised until the top radius reaches 0.5: (0.5 - 0.2) / (11 - 1) = 0.03.
  // The stored c is left at 0, so code that needs a radius must go through these functions and not
  // read c.
  EXPECT_DOUBLE_EQ(vq::neuroseg::effective_c(&thin), 0.03);
  EXPECT_DOUBLE_EQ(Neuroseg_Ry(&thin, NEUROSEG_TOP), 0.5);
  EXPECT_DOUBLE_EQ(Neuroseg_Ry(&thin, NEUROSEG_CENTER), 0.35);
  EXPECT_EQ(Neuroseg_Ry(&thin, NEUROSEG_BOTTOM), 0.2);
  EXPECT_EQ(thin.c, 0.0);
  // h exactly 1: c' is c, the top radius is r1.
  const Neuroseg flat = make_seg(0.2, -0.3, 1);
  EXPECT_EQ(vq::neuroseg::effective_c(&flat), -0.3);
  EXPECT_EQ(Neuroseg_Ry(&flat, NEUROSEG_TOP), 0.2);

  // The y radius at height z is 2 + 0.5 z, so 4 at the top, where z is 4. The x radius is scale
  // times that, and the xy radius is their geometric mean: at z = 1, sqrt(2.5 * 10) = 5. The _T
  // variants take a fraction of the axis, so t = 0.5 means z = 2 and radius 3.
  const Neuroseg cone = make_seg(2, 0.5, 5, 0, 0, 0, 0, 4);
  struct {
    double got, want;
  } radii[] = {
      {Neuroseg_Ry(&cone, NEUROSEG_TOP), 4},       {Neuroseg_Rx(&cone, NEUROSEG_TOP), 16},
      {Neuroseg_Rx(&cone, NEUROSEG_CENTER), 12},   {Neuroseg_Ry_Z(&cone, 1), 2.5},
      {Neuroseg_Rx_Z(&cone, 1), 10},               {Neuroseg_Rxy_Z(&cone, 1), 5},
      {Neuroseg_Ry_T(&cone, 0.5), 3},              {Neuroseg_Rx_T(&cone, 1), 16},
      {Neuroseg_Rxy_T(&cone, 0), 4},               {Neuroseg_Rc_Z(&cone, 2, NEUROSEG_CIRCLE_RX), 12},
      {Neuroseg_Rc_Z(&cone, 2, NEUROSEG_CIRCLE_RY), 3}, {Neuroseg_Rc_Z(&cone, 2, NEUROSEG_CIRCLE_RXY), 6},
      {Neuroseg_Rc_T(&cone, 0.25, NEUROSEG_CIRCLE_RY), 2.5},
      {Neuroseg_Model_Height(&cone), 4},
      // R the top radius 4 times scale 4, h 5.
      {Neuroseg_Ball_Range(&cone), std::sqrt(16.0 * 16 + 25)},
  };
  for (size_t i = 0; i < sizeof radii / sizeof radii[0]; ++i) {
    EXPECT_DOUBLE_EQ(radii[i].got, radii[i].want) << "entry " << i;
  }
}

TEST(Neuroseg, PhysicalRadiiFollowTheVoxelSizeOfTheYRadiusDirection)
{
  const double res[2] = {0.5, 2.0};
  // At theta 0 the x radius is 3 * 2 * 0.5 = 3 and the y radius 3 * 0.5 = 1.5. Tilting by pi / 2
  // turns the y radius direction into z, so it is measured with the second voxel size: 3 * 2 = 6.
  // In between, only the bounds are checked.
  Neuroseg seg = make_seg(3, 0, 11, 0, 0, 0, 0, 2);
  EXPECT_DOUBLE_EQ(Neuroseg_Rx_P(&seg, res, NEUROSEG_BOTTOM), 3.0);
  EXPECT_DOUBLE_EQ(Neuroseg_Ry_P(&seg, res, NEUROSEG_BOTTOM), 1.5);
  seg.theta = pi / 2;
  EXPECT_DOUBLE_EQ(Neuroseg_Ry_P(&seg, res, NEUROSEG_BOTTOM), 6.0);
  seg.theta = pi / 4;
  const double between = Neuroseg_Ry_P(&seg, res, NEUROSEG_BOTTOM);
  EXPECT_GT(between, 1.5);
  EXPECT_LT(between, 6.0);
}

// Googletest runs suites whose names end in DeathTest ahead of the others. Each EXPECT_DEATH
// statement runs in a child process, and its pattern is matched against what the child writes to
// stderr.
TEST(NeurosegDeathTest, UnknownReferenceOrCircleOptionIsFatal)
{
  const Neuroseg seg = default_seg();
  EXPECT_DEATH(Neuroseg_Ry(&seg, static_cast<Neuropos_Reference_e>(3)), "data value error");
  
  EXPECT_DEATH(Neuroseg_Rc_Z(&seg, 1, 3), "data value error");
  EXPECT_DEATH(Neuroseg_Rc_T(&seg, 1, -1), "data value error");
}

TEST(Neuroseg, ZRangeAndAxisPoints)
{
  Neuroseg seg = make_seg(2, 0, 11);
  EXPECT_DOUBLE_EQ(Neuroseg_Z_Range(&seg), 11);
  // Lying flat, the segment extends in z by the diameter of its wider end. That is 2 * 2 = 4 for
  // the cylinder and for the narrowing cone, and 2 * (2 + 0.1 * 10) = 6 for the widening one.
  seg.theta = pi / 2;
  EXPECT_NEAR(Neuroseg_Z_Range(&seg), 4, 1e-12);
  seg.c = -0.05;  // a narrowing segment measures its bottom
  EXPECT_NEAR(Neuroseg_Z_Range(&seg), 4, 1e-12);
  seg.c = 0.1;
  EXPECT_NEAR(Neuroseg_Z_Range(&seg), 6, 1e-12);

  // Tilting by pi / 2 with psi 0 sends the axis along negative y. The bottom is the origin, the
  // top lies h - 1 = 10 away and the centre halfway.
  seg = make_seg(1, 0, 11, pi / 2, 0);
  double p[3];
  Neuroseg_Bottom(&seg, p);
  EXPECT_EQ(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 0.0);
  Neuroseg_Top(&seg, p);
  EXPECT_NEAR(p[0], 0, 1e-12);
  EXPECT_NEAR(p[1], -10, 1e-12);
  EXPECT_NEAR(p[2], 0, 1e-12);
  Neuroseg_Center(&seg, p);
  EXPECT_NEAR(p[1], -5, 1e-12);
  // Model height is the axis length, one less than h, hence 5 for a model height of 4.
  Neuroseg_Set_Model_Height(&seg, 4);
  EXPECT_EQ(seg.h, 5);
}

TEST(Neuroseg, OrientationFromVectorAndNormalisation)
{
  Neuroseg seg = default_seg();
  Neuroseg_Set_Orientation(&seg, 0.25, -0.5);
  EXPECT_EQ(seg.theta, 0.25);
  EXPECT_EQ(seg.psi, -0.5);
  // A zero vector has no direction; both angles are reset to 0 rather than keeping the 0.25 and
  // -0.5 set above.
  Neuroseg_Set_Orientation_V(&seg, 0, 0, 0);
  EXPECT_EQ(seg.theta, 0);
  EXPECT_EQ(seg.psi, 0);
  // The direction of (1, -1, 1) turned back from the orientation.
  Neuroseg_Set_Orientation_V(&seg, 1, -1, 1);
  double top[3];
  // With h = 2 the axis has length 1, so the top point is the unit direction vector itself.
  seg.h = 2;
  Neuroseg_Top(&seg, top);
  EXPECT_NEAR(top[0], 1 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(top[1], -1 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(top[2], 1 / std::sqrt(3.0), 1e-12);
  // Normalising keeps the direction.
  seg.theta = 7.0;
  seg.psi = -9.0;
  double before[3], after[3];
  Neuroseg_Top(&seg, before);
  Neuroseg_Normalize_Orientation(&seg);
  Neuroseg_Top(&seg, after);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(after[i], before[i], 1e-12);
  }
}

TEST(Neuroseg, SwellAndThickness)
{
  // The radius grows to ratio * r + diff, at the wider end. A max_diff of 0 sets no limit: the
  // first row goes from 2 to 5. In the second row the y radius is held to 3.5 and the x radius, 4
  // * 2 + 1 = 9, to 5.5, so the scale has to change to their quotient. In the third row the top
  // goes from 2 to 3, and r1 is 3 - 0.1 * 10 = 2.
  struct {
    Neuroseg in;
    double ratio, diff, max_diff;
    double r1, scale;
  } cases[] = {
      {make_seg(2, 0, 11, 0, 0, 0, 0, 1), 2, 1, 0, 5, 1},
      // max_diff limits each radius to 1.5 above the old one.
      {make_seg(2, 0, 11, 0, 0, 0, 0, 2), 2, 1, 1.5, 3.5, 5.5 / 3.5},
      // c > 0: the radius found is the top's, r1 moves back down by the stored c.
      {make_seg(1, 0.1, 11, 0, 0, 0, 0, 1), 1, 1, 0, 2, 1},
      // c < 0: the bottom is the wider end.
      {make_seg(3, -0.1, 11, 0, 0, 0, 0, 1), 2, 0, 0, 6, 1},
  };
  for (const auto &c : cases) {
    Neuroseg s = c.in;
    Neuroseg_Swell(&s, c.ratio, c.diff, c.max_diff);
    EXPECT_DOUBLE_EQ(s.r1, c.r1);
    EXPECT_DOUBLE_EQ(s.scale, c.scale);
    EXPECT_EQ(s.c, c.in.c);
  }
  Neuroseg s = make_seg(2, 0, 11);
  Neuroseg_Change_Thickness(&s, 1.5, -0.25);
  EXPECT_EQ(s.r1, 2.75);
}

TEST(Neuroseg, NextSegmentKeepsTheTopRadiusAtLeastOneHalf)
{
  // The step counts axis lengths, so a step of 0.5 on h = 11 moves 5 up: 1 + 0.1 * 5 = 1.5. The
  // next c is the effective slope for the new radius at height 11. In the last row r1 is 0.6 -
  // 0.01 * 2 = 0.58, and c rises from -0.01 to (0.5 - 0.58) / 10 = -0.008, which keeps the new top
  // at 0.5.
  struct {
    Neuroseg in;
    double step;
    double r1, c;
  } cases[] = {
      {make_seg(1, -0.2, 11), 1, 0.5, 0},
      {make_seg(1, -0.2, 11), 2, 0.5, 0},  // radius 0 raised to 0.5
      {make_seg(1, 0.1, 11), 0.5, 1.5, 0.1},
      {make_seg(2, -0.1, 5), 1, 1.6, -0.1},
      {make_seg(0.6, -0.01, 3), 1, 0.58, -0.008},
  };
  for (const auto &c : cases) {
    Neuroseg in = c.in;
    in.theta = 0.3;
    in.psi = -0.4;
    in.curvature = 0.5;
    in.alpha = 0.6;
    in.scale = 1.7;
    Neuroseg *next = Next_Neuroseg(&in, nullptr, c.step);
    EXPECT_DOUBLE_EQ(next->r1, c.r1);
    EXPECT_DOUBLE_EQ(next->c, c.c);
    // The new segment gets the default height of 11 whatever the height of the input, as the rows
    // with h 5 and 3 show.
    EXPECT_EQ(next->h, 11);
    EXPECT_EQ(next->theta, 0.3);
    EXPECT_EQ(next->psi, -0.4);
    EXPECT_EQ(next->curvature, 0.5);
    EXPECT_EQ(next->alpha, 0.6);
    EXPECT_EQ(next->scale, 1.7);
    Neuroseg into = default_seg();
    EXPECT_EQ(Next_Neuroseg(&in, &into, c.step), &into);
    EXPECT_EQ(memcmp(&into, next, sizeof into), 0);
    // In place.
    EXPECT_EQ(Next_Neuroseg(&in, &in, c.step), &in);
    EXPECT_EQ(memcmp(&in, next, sizeof in), 0);
    Delete_Neuroseg(next);
  }
}

TEST(Neuroseg, HitTestBoundsAndScale)
{
  Neuroseg seg = make_seg(1, 0, 11);
  // The height bounds run half a unit past both axis ends, from -0.5 to h - 0.5, and both the
  // bounds and the radius are inclusive.
  struct {
    double x, y, z;
    int hit;
  } cases[] = {{0, 0, -0.5, 1},  {0, 0, 10.5, 1}, {0, 0, -0.5000001, 0}, {0, 0, 10.5000001, 0},
               {0, 1, 3, 1},     {0, 1.0001, 3, 0}, {1, 0, 3, 1},       {1.5, 0, 3, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(Neuroseg_Hit_Test(&seg, c.x, c.y, c.z), c.hit) << c.x << " " << c.y << " " << c.z;
  }
  seg.scale = 2;
  EXPECT_EQ(Neuroseg_Hit_Test(&seg, 2 * seg.r1, 0, 0), 1);
  EXPECT_EQ(Neuroseg_Hit_Test(&seg, 0, 1.01, 0), 0);
  // A cone through c'.
  seg = make_seg(0.2, 0, 11);
  // The effective slope 0.03 makes the radius 0.5 at z = 10 and 0.2 at z = 0. With the stored
  // slope of 0 the first point would miss.
  EXPECT_EQ(Neuroseg_Hit_Test(&seg, 0, 0.49, 10), 1);
  EXPECT_EQ(Neuroseg_Hit_Test(&seg, 0, 0.21, 0), 0);

  // _A: no height bound, no scale.
  seg = make_seg(1, 0, 11, 0, 0, 0, 0, 3);
  const double pts[] = {2, 0, 0, 0, 0, 100, 0.5, 0.5, 0};
  // The result is the index of the first point that hits, or -1. The point at x = 2 misses
  // although scale is 3, and the one at z = 100 hits although h is 11, so the answer is 1. An
  // empty list gives -1.
  EXPECT_EQ(Neuroseg_Hit_Test_A(&seg, pts, 3), 1);
  EXPECT_EQ(Neuroseg_Hit_Test_A(&seg, pts, 1), -1);
  EXPECT_EQ(Neuroseg_Hit_Test_A(&seg, pts, 0), -1);
}

TEST(Neuroseg, Angles)
{
  Neuroseg a = default_seg(), b = default_seg();
  struct {
    double t1, t2, want;
  } offsets[] = {{0.1, 6.2, 2 * pi - 6.1}, {0, 2 * pi, 0}, {-0.5, 0.5, 1.0}, {7.0, 1.0, 7.0 - 2 * pi - 1.0},
                 {1.0, 3.0, 2.0}};
  // The offset is the shorter way round the circle: from 0.1 to 6.2 it is 2 pi - 6.1, about 0.18,
  // not 6.1. The fourth expected value is negative as written, hence the fabs on it.
  for (const auto &c : offsets) {
    a.theta = c.t1;
    b.theta = c.t2;
    EXPECT_NEAR(Neuroseg_Theta_Offset(&a, &b), std::fabs(c.want), 1e-12) << c.t1 << " " << c.t2;
  }
  EXPECT_NEAR(Neuroseg_Theta_Offset(&a, &b), 2.0, 1e-12);

  a.theta = 0;
  b.theta = pi / 2;
  b.psi = 0.3;
  EXPECT_NEAR(Neuroseg_Angle_Between(&a, &b), pi / 2, 1e-12);
  // An axis with cos theta < 0 counts as its mirror image.
  b.theta = pi;
  EXPECT_NEAR(Neuroseg_Angle_Between(&a, &b), 0, 1e-7);
  // z divided by the z scale: 45 degrees become atan(1 / 2).
  a.theta = pi / 4;
  a.psi = 0;
  b.theta = 0;
  b.psi = 0;
  // Halving z leaves the sideways part of the 45 degree axis twice as long as its upright part, so
  // the angle to the z axis is atan(2), about 63 degrees.
  EXPECT_NEAR(Neuroseg_Angle_Between_Z(&a, &b, 2.0), std::atan(2.0), 1e-12);
  EXPECT_NEAR(Neuroseg_Angle_Between_Z(&a, &b, 1.0), pi / 4, 1e-12);
}

TEST(Neuroseg, VariablesInFitterOrder)
{
  Neuroseg seg = make_seg(1, 2, 3, 4, 5, 6, 7, 8);
  double *var[NEUROSEG_NPARAM];
  // The pointers refer to the members of seg itself, which is why a later Neuroseg_Set_Var shows
  // through them without a second call.
  ASSERT_EQ(Neuroseg_Var(&seg, var), 8);
  const double want[] = {1, 2, 4, 5, 3, 6, 7, 8};  // h is variable 4
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(*var[i], want[i]) << i;
    Neuroseg_Set_Var(&seg, i, 10 + i);
    EXPECT_EQ(*var[i], 10 + i);
  }
  const Neuroseg before = seg;
  // Indices outside 0 to 7 are ignored without any change to the segment.
  Neuroseg_Set_Var(&seg, 8, 99);
  Neuroseg_Set_Var(&seg, -1, 99);
  EXPECT_EQ(memcmp(&seg, &before, sizeof seg), 0);
  int index[32];
  // 0x18D has bits 0, 2, 3, 7 and 8 set. The first four are written to the index list in rising
  // order and counted.
  ASSERT_EQ(Neuroseg_Var_Mask_To_Index(0x18D, index), 4);  // bit 8 is not a shape variable
  EXPECT_EQ(std::vector<int>(index, index + 4), (std::vector<int>{0, 2, 3, 7}));
  EXPECT_EQ(Neuroseg_Var_Mask_To_Index(0, index), 0);
  EXPECT_EQ(vq::neuroseg::Delta[4], 1.0);
  EXPECT_EQ(vq::neuroseg::Delta[11], 0.1);
}

TEST(Neuroseg, RecordFileRoundTripsBitForBit)
{
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  // The NaN and the tiny 1e-300 would not survive a detour through short decimal text, and the NaN
  // forces the comparison below to be by bytes.
  const Neuroseg seg = make_seg(1.1, -0.2, 7.3, 0.4, -2.5, 0.35, NAN, 1e-300);
  Neuroseg_Fwrite(&seg, fp);
  Neuroseg_Fwrite(&seg, fp);
  // A record is eight doubles of 8 bytes without padding, so two records take 128 bytes.
  EXPECT_EQ(ftell(fp), 128);
  rewind(fp);
  Neuroseg in = default_seg();
  EXPECT_EQ(Neuroseg_Fread(&in, fp), &in);
  EXPECT_EQ(memcmp(&in, &seg, sizeof in), 0);
  EXPECT_EQ(Neuroseg_Fread(&in, fp), &in);
  EXPECT_EQ(Neuroseg_Fread(&in, fp), nullptr);  // end of data
  EXPECT_EQ(Neuroseg_Fread(&in, fp), nullptr);  // end-of-file indicator set
  fclose(fp);

  // A partial record: null, and the record keeps what was read.
  fp = tmpfile();
  // Twenty bytes hold r1 and c in full and half of h, so r1 can be compared after the failed read.
  fwrite(&seg, 1, 20, fp);
  rewind(fp);
  in = default_seg();
  EXPECT_EQ(Neuroseg_Fread(&in, fp), nullptr);
  EXPECT_EQ(in.r1, seg.r1);
  fclose(fp);
}

TEST(NeurosegDeathTest, RecordFileNullPointersAreFatal)
{
  Neuroseg seg = default_seg();
  EXPECT_DEATH(Neuroseg_Fwrite(nullptr, stdout), "null pointer error");
  EXPECT_DEATH(Neuroseg_Fwrite(&seg, nullptr), "null pointer error");
  EXPECT_DEATH(Neuroseg_Fread(nullptr, stdin), "null pointer error");
  EXPECT_DEATH(Neuroseg_Fread(&seg, nullptr), "null pointer error");
}

/* Kernels */

TEST(Neurofield, ConeKernelsAtTheirBreakpoints)
{
  // R = 0.5 z + 1: at z = 2, R = 2, R^2 = 4.
  const double R2 = 4;
  // Turns a squared distance into a coordinate, so that a row can name its breakpoint in terms of
  // s = d^2 / R^2.
  auto at = [](double d2) { return std::sqrt(d2); };
  struct {
    const char *name;
    // The arguments are slope, bottom radius, x, y, z and the lowest and highest z. Outside that z
    // range the numbered kernels give 0, but the distance field gives 2, so that "far away" cannot
    // be mistaken for "on the axis". The range is inclusive: at z = 10 the radius is 6 and kernel
    // 7 still gives 1 / 36 + 0.1.
    double got, want;
  } cases[] = {
      {"2 inside", Neurofield2(0.5, 1, at(3.9), 0, 2, 0, 10), 1},
      {"2 at 2 R^2", Neurofield2(0.5, 1, 0, at(2 * R2), 2, 0, 10), -0.5},
      {"2 at 2.25 R^2", Neurofield2(0.5, 1, at(2.25 * R2), 0, 2, 0, 10), 0},
      {"2 below", Neurofield2(0.5, 1, 0, 0, -0.1, 0, 10), 0},
      {"7 at s 1", Neurofield7(0.5, 1, at(R2), 0, 2, 0, 10), 0.1},
      {"7 at s 1.02", Neurofield7(0.5, 1, at(1.02 * R2), 0, 2, 0, 10), 0},
      {"7 centre", Neurofield7(0.5, 1, 0, 0, 2, 0, 10), 0.25 + 0.1},
      {"7 at z_max", Neurofield7(0.5, 1, 0, 0, 10, 0, 10), 1.0 / 36 + 0.1},
      {"7 above", Neurofield7(0.5, 1, 0, 0, 10.01, 0, 10), 0},
      {"1 centre", Neurofield1(0.5, 1, 0, 0, 2, 0, 10), 0.25},
      {"1 at s 2", Neurofield1(0.5, 1, at(2 * R2), 0, 2, 0, 10), -std::exp(-2.0) / 4},
      {"4 at s 1", Neurofield4(0.5, 1, at(R2), 0, 2, 0, 10), std::exp(-1.0)},
      {"4 at s 1.25", Neurofield4(0.5, 1, at(5), 0, 2, 0, 10), -std::exp(-1.0) / 2},
      {"5 centre", Neurofield5(0.5, 1, 0, 0, 2, 0, 10), 0.5},
      {"5 at s 2", Neurofield5(0.5, 1, at(2 * R2), 0, 2, 0, 10), -std::exp(-2.0) / 4},
      {"dist at s 0.25", Neuroseg_Dist_Field(0.5, 1, 1, 0, 2, 0, 10), 0.5},
      {"dist below", Neuroseg_Dist_Field(0.5, 1, 0, 0, -1, 0, 10), 2},
      {"dist above", Neuroseg_Dist_Field(0.5, 1, 0, 0, 11, 0, 10), 2},
      {"neurofield centre", neurofield(0, 0), 1},
      {"neurofield unit circle", neurofield(0.6, 0.8), 0},
      {"neurofield t 2", neurofield(1, 1), -std::exp(-2.0)},
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(c.got, c.want, 1e-15) << c.name;
  }
}

TEST(NeurofieldDeathTest, KernelThreeIsNotAvailable)
{
  EXPECT_DEATH(Neurofield3(0, 1, 0, 0, 0, 0, 1), "unavaible function");
}

/* Patterns and fields */

TEST(NeurosegField, StandardPatternLayout)
{
  coordinate_3d_t pts[NEUROSEG_SLICE_FIELD_LENGTH];
  double w[NEUROSEG_SLICE_FIELD_LENGTH];
  int n = 0;
  Neuroseg_Slice_Field(pts, w, &n, nullptr);
  // In steps of 0.2 the first quadrant has 45 points off the axes, those with i^2 + j^2 up to 65.
  // Mirrored, that makes 1 centre + 4 * 8 axis points + 4 * 45 = 213.
  ASSERT_EQ(n, 213);
  EXPECT_EQ(pts[0][0], 0);
  EXPECT_EQ(pts[0][1], 0);
  EXPECT_EQ(w[0], 1);
  // Coordinates come from repeated addition, and eight steps of 0.2 end just below 1.6. The
  // searches below therefore allow 1e-9 instead of testing for equality.
  double eighth = 0;
  for (int k = 0; k < 8; ++k) {
    eighth += 0.2;
  }
  EXPECT_EQ(eighth, 1.5999999999999999);
  bool has_02_16 = false, has_04_16 = false;
  for (int i = 0; i < n; ++i) {
    EXPECT_LT(pts[i][0] * pts[i][0] + pts[i][1] * pts[i][1], 2.66);
    // The rim of the pattern passes between these two points: 0.2^2 + 1.6^2 = 2.60 is inside,
    // 0.4^2 + 1.6^2 = 2.72 is outside.
    has_02_16 = has_02_16 || (std::fabs(pts[i][0] - 0.2) < 1e-9 && std::fabs(pts[i][1] - 1.6) < 1e-9);
    has_04_16 = has_04_16 || (std::fabs(pts[i][0] - 0.4) < 1e-9 && std::fabs(pts[i][1] - 1.6) < 1e-9);
    // Mirror images carry the kernel's value at the first-quadrant point.
    EXPECT_EQ(w[i], neurofield(std::fabs(pts[i][0]), std::fabs(pts[i][1]))) << i;
  }
  EXPECT_TRUE(has_02_16);
  EXPECT_FALSE(has_04_16);
  // Order matters to code that indexes the pattern: the centre, then 8 mirrored pairs along x at 1
  // to 16, then the pairs along y from 17.
  EXPECT_EQ(pts[1][0], 0.2);
  EXPECT_EQ(pts[2][0], -0.2);
  EXPECT_EQ(pts[17][1], 0.2);
  EXPECT_EQ(pts[18][1], -0.2);

  Neuroseg_Slice_Field_P(pts, w, &n, Neurofield_S3);
  // With radius 0.9 the limit is i^2 + j^2 up to 20: 1 centre + 4 * 4 axis points + 4 * 13 others
  // = 69.
  EXPECT_EQ(n, 69);
  for (int i = 0; i < n; ++i) {
    EXPECT_LE(pts[i][0] * pts[i][0] + pts[i][1] * pts[i][1], 0.81);
  }
}

TEST(NeurosegField, DefaultSegmentField)
{
  const Neuroseg seg = default_seg();
  Geo3d_Scalar_Field *f = Neuroseg_Field_S(&seg, nullptr, nullptr);
  ASSERT_EQ(f->size, 2343);
  for (int j = 0; j < 11; ++j) {
    double sum = 0;
    for (int i = 0; i < 213; ++i) {
      // Points are stored slice by slice, 213 to a slice, so j * 213 - 1 is the last point of the
      // slice below. For h = 11 the 11 slices lie exactly 1 apart.
      EXPECT_EQ(f->points[j * 213 + i][2], j == 0 ? 0.0 : f->points[j * 213 - 1][2] + 1.0);
      sum += std::fabs(f->values[j * 213 + i]);
    }
    // Each slice is normalised on its own, by the sum of absolute values since the surround
    // weights are negative.
    EXPECT_NEAR(sum, 1, 1e-14);
  }
  EXPECT_EQ(f->points[1][0], 0.2);  // core point (0.2, 0) at radius 1
  // (0.8, 0.6) and (0.6, 0.8) lie a rounding above the unit circle: surround, weight -8.2e-17.
  coordinate_3d_t pts[213];
  double w[213];
  int n = 0;
  Neuroseg_Slice_Field(pts, w, &n, nullptr);
  int surround_on_circle = 0;
  for (int i = 0; i < n; ++i) {
    const double ax = std::fabs(pts[i][0]), ay = std::fabs(pts[i][1]);
    if ((std::fabs(ax - 0.8) < 1e-9 && std::fabs(ay - 0.6) < 1e-9) ||
        (std::fabs(ax - 0.6) < 1e-9 && std::fabs(ay - 0.8) < 1e-9)) {
      EXPECT_LT(w[i], 0);
      // The squared radius comes out one rounding step, 2.2e-16, above 1, and (1 - t) * exp(-t)
      // turns that into -2.2e-16 / e = -8.2e-17. The sign decides whether the point counts as core
      // or surround.
      EXPECT_NEAR(w[i], -8.2e-17, 1e-18);
      ++surround_on_circle;
    }
  }
  EXPECT_EQ(surround_on_circle, 8);
  Kill_Geo3d_Scalar_Field(f);
}

TEST(NeurosegField, NoFieldWithoutRadiusOrScale)
{
  Neuroseg cases[] = {make_seg(0, 0, 11), make_seg(-0.0, 0, 11), make_seg(1, 0, 11, 0, 0, 0, 0, 0)};
  Geo3d_Scalar_Field *given = Make_Geo3d_Scalar_Field(5);
  for (const Neuroseg &seg : cases) {
    // Null means there is no field. A field passed in keeps its size and a range passed in keeps
    // its contents, so the caller must check the result before using either.
    EXPECT_EQ(Neuroseg_Field_S(&seg, nullptr, nullptr), nullptr);
    EXPECT_EQ(Neuroseg_Field_S_Fast(&seg, nullptr, given), nullptr);
    EXPECT_EQ(Neuroseg_Field_Sp(&seg, nullptr, nullptr), nullptr);
    EXPECT_EQ(Neuroseg_Field_Z(&seg, 1, 1, given), nullptr);
    EXPECT_EQ(given->size, 5);
    Field_Range range = {{1, 2, 3}, {4, 5, 6}};
    Neuroseg_Field_Range(&seg, &range, 1);
    EXPECT_EQ(range.first_corner[0], 1);
    EXPECT_EQ(range.size[2], 6);
  }
  Kill_Geo3d_Scalar_Field(given);
}

// Fields are compared bit for bit: a copied cylinder slice, a cached pattern and a pattern built
// anew must agree exactly.
void expect_same_field(const Geo3d_Scalar_Field *a, const Geo3d_Scalar_Field *b)
{
  // The size has to match first, or memcmp could read past the shorter array. A failed ASSERT
  // leaves only this helper, so the calling loop goes on to free its field.
  ASSERT_EQ(a->size, b->size);
  EXPECT_EQ(memcmp(a->points, b->points, sizeof(coordinate_3d_t) * size_t(a->size)), 0);
  EXPECT_EQ(memcmp(a->values, b->values, sizeof(double) * size_t(a->size)), 0);
}

// Neither even in x nor in y, so a builder that evaluated the kernel at mirrored points, instead
// of copying the first-quadrant value, would give a different field.
double asymmetric_kernel(double x, double y) { return std::sin(3 * x) - y; }

TEST(NeurosegField, FastBuilderEqualsTheStandardOneBitForBit)
{
  const Neuroseg segs[] = {
      default_seg(),                               // cylinder, untouched
      make_seg(1, 0.1, 11),                        // cone
      make_seg(3.2, 0, 7.5, 0.7, -1.1, 0.3, 0.4, 1.7),   // turned, bent cylinder
      make_seg(0.3, -0.2, 13, 2.0, 0.5, 4.0, -0.9, 0.6), // c' above c, curvature capped
      make_seg(5, 0.25, 1, 0.1, 0.2, 0, 0, 2.2),   // h 1
  };
  const Neuroseg_Field_f kernels[] = {nullptr, neurofield, Neurofield_S1, Neurofield_S2, Neurofield_S3,
                                      asymmetric_kernel};
  // One output field serves every segment and kernel, so values left over from the previous round
  // would show up as a difference.
  Geo3d_Scalar_Field *fast = Make_Geo3d_Scalar_Field(11 * 213);
  for (const Neuroseg &seg : segs) {
    for (Neuroseg_Field_f k : kernels) {
      Geo3d_Scalar_Field *slow = Neuroseg_Field_S(&seg, k, nullptr);
      ASSERT_EQ(Neuroseg_Field_S_Fast(&seg, k, fast), fast);
      expect_same_field(slow, fast);
      Kill_Geo3d_Scalar_Field(slow);
    }
  }
  Kill_Geo3d_Scalar_Field(fast);
}

// The kernel signature has no room for a context argument, so the count lives outside the function
// and must be reset before each measured call.
int kernel_calls = 0;

double counting_kernel(double x, double y)
{
  ++kernel_calls;
  return neurofield(x, y);
}

TEST(NeurosegField, CallersKernelIsEvaluatedOnEveryCall)
{
  const Neuroseg seg = default_seg();
  Geo3d_Scalar_Field *own = Neuroseg_Field_S_Fast(&seg, nullptr, nullptr);
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(11 * 213);
  // The second round matters: a pattern kept from the first call under this kernel's pointer would
  // give a count of 0.
  for (int call = 1; call <= 2; ++call) {
    kernel_calls = 0;
    Neuroseg_Field_S_Fast(&seg, counting_kernel, field);
    // Once per first-quadrant point: the centre, 8 + 8 axis points, 45 row points.
    EXPECT_EQ(kernel_calls, 62) << "call " << call;
    expect_same_field(field, own);
  }
  Kill_Geo3d_Scalar_Field(field);
  Kill_Geo3d_Scalar_Field(own);
}

TEST(NeurosegField, SingleSliceAndSmallPattern)
{
  const Neuroseg seg = make_seg(2, 0.1, 11);
  Geo3d_Scalar_Field *f = Neuroseg_Field_Z(&seg, 5, 123, nullptr);
  ASSERT_EQ(f->size, 213);
  double sum = 0;
  for (int i = 0; i < f->size; ++i) {
    EXPECT_EQ(f->points[i][2], 5);
    sum += std::fabs(f->values[i]);
  }
  EXPECT_NEAR(sum, 1, 1e-14);
  EXPECT_DOUBLE_EQ(f->points[1][0], 0.2 * 2.5);  // radius r1 + c' z
  Kill_Geo3d_Scalar_Field(f);

  Geo3d_Scalar_Field *sp = Neuroseg_Field_Sp(&seg, nullptr, nullptr);
  ASSERT_EQ(sp->size, 759);
  // Surround points too scale straight with the radius.
  EXPECT_DOUBLE_EQ(sp->points[69 * 10 + 7][0], 0.8 * 3);
  Kill_Geo3d_Scalar_Field(sp);
}

TEST(NeurosegField, RangeHoldsTheField)
{
  const Neuroseg seg = default_seg();
  Field_Range range;
  Neuroseg_Field_Range(&seg, &range, 1);
  // The surround of radius 1 reaches 1.6 + (1.6 - 1) = 2.2... x0 - 1.5 = -3.7 truncated to -3.
  Geo3d_Scalar_Field *f = Neuroseg_Field_S(&seg, nullptr, nullptr);
  coordinate_3d_t box[2];
  Geo3d_Scalar_Field_Boundbox(f, box);
  for (int i = 0; i < 3; ++i) {
    // The cast cuts towards zero, which moves a negative corner up by less than 1. The margin of
    // 1.5 covers that, so the corner stays below the box.
    EXPECT_EQ(range.first_corner[i], static_cast<int>(box[0][i] - 1.5));
    EXPECT_LE(range.first_corner[i], box[0][i]);
    EXPECT_GE(range.first_corner[i] + range.size[i] - 1, box[1][i]);
  }
  EXPECT_EQ(range.first_corner[2], -1);
  // The slices span z = 0 to 10, and the corner is -1.5 cut to -1, so voxels -1 to 10 make 12.
  // With z scale 2 the top is 20 and the count 22.
  EXPECT_EQ(range.size[2], 12);
  Neuroseg_Field_Range(&seg, &range, 2);
  EXPECT_EQ(range.first_corner[2], -1);
  EXPECT_EQ(range.size[2], 22);
  Kill_Geo3d_Scalar_Field(f);
}

TEST(NeurosegField, RangeOfABoxBeyondIntsIsEmpty)
{
  const Neuroseg cases[] = {make_seg(1e12, 0, 11), make_seg(1, 0, 1e15), make_seg(1, 0, 11, 0, 0, 0, 0, 1e11),
                            make_seg(1, 0, INFINITY), make_seg(NAN, 0, 11)};
  for (const Neuroseg &seg : cases) {
    // The sevens show that the zeros are really written. This differs from a segment without
    // radius or scale, which leaves the range as it was; a NaN radius falls under the rule here.
    Field_Range range = {{7, 7, 7}, {7, 7, 7}};
    Neuroseg_Field_Range(&seg, &range, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(range.first_corner[i], 0);
      EXPECT_EQ(range.size[i], 0);
    }
  }
  // A huge z scale alone.
  const Neuroseg seg = default_seg();
  Field_Range range;
  Neuroseg_Field_Range(&seg, &range, 1e10);
  EXPECT_EQ(range.size[2], 0);
}

TEST(NeurosegField, RangeWhoseSizePassesIntIsEmpty)
{
  // Corner and top each within 2^30 but more than INT_MAX apart: an axis tilted a little up makes
  // the field reach slightly higher in z than below, and the z scale stretches both to the limit.
  const double limit = 1073741824.0;  // 2^30
  int found = 0;
  for (double tilt = 1e-10; tilt < 1e-8; tilt *= 1.02) {
    const Neuroseg seg = make_seg(1, 0, 11, M_PI / 2 - tilt);
    Geo3d_Scalar_Field *f = Neuroseg_Field_S_Fast(&seg, nullptr, nullptr);
    coordinate_3d_t box[2];
    Geo3d_Scalar_Field_Boundbox(f, box);
    Kill_Geo3d_Scalar_Field(f);
    // Places the top 0.25 below the limit, so that only the size, and neither end, can overflow.
    const double z_scale = (limit - 0.25) / box[1][2];
    const double corner = box[0][2] * z_scale - 1.5;
    const double top = box[1][2] * z_scale;
    // With the top at 2^30 - 0.25, the corner must lie between -2^30 and -2^30 + 1 for the size to
    // pass the largest int. That window is one voxel wide, which is why the tilt is swept in steps
    // of 2 percent.
    if (!(corner >= -limit && top <= limit && top - static_cast<int>(corner) + 1.5 >= 2147483648.0)) {
      continue;
    }
    found++;
    Field_Range range = {{7, 7, 7}, {7, 7, 7}};
    Neuroseg_Field_Range(&seg, &range, z_scale);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(range.first_corner[i], 0) << "tilt " << tilt;
      EXPECT_EQ(range.size[i], 0) << "tilt " << tilt;
    }
  }
  // Without this check the test would pass even if no tilt had reached the window.
  EXPECT_GT(found, 0);
}

TEST(NeurosegFilter, VoxelFilterFollowsTheSegment)
{
  const Neuroseg seg = make_seg(2, 0, 11);
  Field_Range range;
  Neuroseg_Field_Range(&seg, &range, 1);
  size_t length = 0;
  // A null buffer makes the function allocate the filter, which the caller then releases with
  // free.
  double *filter = Neurofilter(&seg, nullptr, &length, &range, nullptr, 1);
  ASSERT_EQ(length, size_t(range.size[0]) * range.size[1] * range.size[2]);
  double *dist = Neuroseg_Dist_Filter(&seg, nullptr, nullptr, &range, nullptr, 1);
  double sum = 0;
  size_t i = 0;
  for (int z = 0; z < range.size[2]; ++z) {
    for (int y = 0; y < range.size[1]; ++y) {
      // Voxels are stored with x running fastest, then y, then z, so a single counter follows all
      // three loops.
      for (int x = 0; x < range.size[0]; ++x, ++i) {
        const double px = range.first_corner[0] + x, py = range.first_corner[1] + y, pz = range.first_corner[2] + z;
        sum += std::fabs(filter[i]);
        if (pz < -0.5 || pz > 10.5) {
          EXPECT_EQ(dist[i], 2);  // beyond the height bounds
          EXPECT_EQ(filter[i], 0);
        } else {
          EXPECT_DOUBLE_EQ(dist[i], std::sqrt(px * px + py * py) / 2);
          // Here x^2 + y^2 is a whole number and the radius is 2, so the squared distance moves in
          // quarters. The bound 1.01 falls between 1, which is still positive, and 1.25, and
          // absorbs the rounding of the square root.
          EXPECT_EQ(filter[i] > 0, dist[i] * dist[i] <= 1.01);
        }
      }
    }
  }
  EXPECT_NEAR(sum, 1, 1e-12);
  free(filter);
  free(dist);
}

TEST(NeurosegFilter, BoxWithoutTheSegmentStaysZero)
{
  const Neuroseg seg = default_seg();
  const Field_Range far = {{100, 100, 100}, {3, 2, 2}};
  double filter[12];
  // Starting from 5 proves that each voxel is overwritten. Comparing with 0.0 also rejects NaN,
  // which dividing by a sum of zero would produce.
  for (double &v : filter) {
    v = 5;
  }
  Neurofilter(&seg, filter, nullptr, &far, nullptr, 1);
  for (double v : filter) {
    EXPECT_EQ(v, 0.0);
  }
  // A size of zero or less in one direction makes the whole box empty, so the positive 4 and the
  // negative -2 do not add up to a length.
  const Field_Range empty = {{0, 0, 0}, {0, 4, -2}};
  size_t length = 99;
  double *none = Neurofilter(&seg, nullptr, &length, &empty, nullptr, 1);
  EXPECT_EQ(length, 0u);
  free(none);
}

TEST(NeurosegFilterDeathTest, BoxBeyondMemoryIsFatal)
{
  const Neuroseg seg = default_seg();
  // The product is close to 2^93 voxels, more than a 64-bit size can hold, so multiplying without
  // an overflow check would wrap round to a wrong length.
  const Field_Range huge = {{0, 0, 0}, {2147483647, 2147483647, 2147483647}};
  EXPECT_DEATH(Neurofilter(&seg, nullptr, nullptr, &huge, nullptr, 1), "memory allocation error");
}

TEST(NeurosegFilter, ZScaleAndOffsetMoveTheVoxels)
{
  // A segment along z: voxel z over z_scale, minus the offset, is its height.
  const Neuroseg seg = make_seg(3, 0, 11);
  const Field_Range column = {{0, 0, 0}, {1, 1, 30}};
  const double off[3] = {0, 0, 0.25};
  double dist[30];
  Neuroseg_Dist_Filter(&seg, dist, nullptr, &column, off, 2.0);
  for (int z = 0; z < 30; ++z) {
    // Voxel 21 has height 21 / 2 - 0.25 = 10.25 and is inside; voxel 22 has 10.75 and is outside.
    // The column runs along the axis, so the voxels inside have distance 0.
    const double h = z / 2.0 - 0.25;
    EXPECT_EQ(dist[z], h < -0.5 || h > 10.5 ? 2.0 : 0.0) << z;
  }
  // A z scale within 1e-5 of 1 is 1.
  Neuroseg_Dist_Filter(&seg, dist, nullptr, &column, nullptr, 1.000001);
  EXPECT_EQ(dist[10], 0.0);
  EXPECT_EQ(dist[11], 2.0);
}

}  // namespace
