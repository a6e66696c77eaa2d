/*
 * Checks the scalar and vector helpers of the 3D geometry library: orientation pairs and their
 * normals, rotations and planar transforms, angle normalisation, and distances between points,
 * segments, lines and ellipses. Expected values come from tables worked out by hand or from slower
 * independent computations, such as dense sampling or a rotation written out step by step. Random
 * inputs use fixed seeds. Several cases pass the same array as input and output or apply a
 * transform and then its inverse, so both in-place use and the order of the combined steps are
 * covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "vq_coordinate_3d.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_geo3d_vector.h"
#include "vq_xz_orientation.h"

namespace {

const double Pi = std::acos(-1.0);

// Collects the three separate outputs into one array. For the angles used here the result is (sin
// theta sin psi, -sin theta cos psi, |cos theta|), so z is not negative.
void normal_of(double theta, double psi, double n[3]) { Geo3d_Orientation_Normal(theta, psi, n, n + 1, n + 2); }

TEST(Orientation, ConversionTable)
{
  // The expected normal is listed apart from the input because the two differ when z is negative.
  // For (0.6, 0, -0.8), theta is -acos(-0.8) with sine -0.6 and psi is -pi/2, which gives x = 0.6
  // and z = |-0.8| = 0.8.
  struct Case {
    double x, y, z;
    double theta, psi;      // expected orientation
    double nx, ny, nz;      // expected normal of that orientation
  } const cases[] = {
    {0, 1, 0, -Pi / 2, 0, 0, 1, 0},
    {0, 0, 1, 0, 0, 0, 0, 1},
    {0, 0, -1, -Pi, -Pi / 2, 0, 0, 1},                  // z < 0: mirrored into z > 0
    {1, 0, 0, -Pi / 2, -Pi / 2, 1, 0, 0},
    {0, -1, 0, Pi / 2, 3 * Pi / 2 - 3 * Pi / 2, 0, -1, 0},
    {0.6, 0, -0.8, -std::acos(-0.8), -Pi / 2, 0.6, 0, 0.8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.z << ")");
    double theta, psi;
    Geo3d_Normal_Orientation(c.x, c.y, c.z, &theta, &psi);
    EXPECT_NEAR(theta, c.theta, 1e-12);
    EXPECT_NEAR(psi, c.psi, 1e-12);
    double n[3];
    normal_of(theta, psi, n);
    EXPECT_NEAR(n[0], c.nx, 1e-12);
    EXPECT_NEAR(n[1], c.ny, 1e-12);
    EXPECT_NEAR(n[2], c.nz, 1e-7);
  }
}

TEST(Orientation, RoundTripOverTheUpperHalfAndMirrorBelow)
{
  std::mt19937 rng(7);
  std::normal_distribution<double> g;
  for (int i = 0; i < 2000; ++i) {
    double v[3] = {g(rng), g(rng), g(rng)};
    // Normals computed from an orientation have unit length, so the input must be scaled to unit
    // length before the two can be compared.
    Coordinate_3d_Unitize(v);
    double theta, psi;
    Geo3d_Normal_Orientation(v[0], v[1], v[2], &theta, &psi);
    double n[3];
    normal_of(theta, psi, n);
    EXPECT_NEAR(n[0], v[0], 1e-9);
    EXPECT_NEAR(n[1], v[1], 1e-9);
    // Below the xy plane the mirroring changes the sign of z alone; x and y must still return with
    // their signs.
    EXPECT_NEAR(n[2], std::fabs(v[2]), 1e-9);
  }
}

// Geo3d_Orientation_Normal never gives a negative z, while Rotate_XZ keeps the sign of cos(theta).
TEST(Orientation, NormalFoldsZWhileRotateXZKeepsTheSign)
{
  const double theta = 2.5;  // cos(theta) < 0
  const double psi = 0.7;
  // Guards the premise of the test: with a positive cosine the folded and unfolded z would agree,
  // and the comparison below would show nothing.
  ASSERT_LT(std::cos(theta), 0.0);
  double n[3];
  normal_of(theta, psi, n);
  EXPECT_NEAR(n[0], std::sin(theta) * std::sin(psi), 1e-15);
  EXPECT_NEAR(n[1], -std::sin(theta) * std::cos(psi), 1e-15);
  EXPECT_NEAR(n[2], -std::cos(theta), 1e-12);

  double axis[3] = {0, 0, 1};
  // Input and output are the same array, so the rotation has to read the old coordinates before
  // overwriting them. The final 0 selects the forward direction.
  Rotate_XZ(axis, axis, 1, theta, psi, 0);
  EXPECT_NEAR(axis[0], n[0], 1e-15);
  EXPECT_NEAR(axis[1], n[1], 1e-15);
  EXPECT_NEAR(axis[2], std::cos(theta), 1e-15);

  // The ellipse's frame uses cos(theta) too; xz dot of opposite tilts is the folded product.
  const double a[2] = {theta, psi};
  // Replacing theta by pi - theta keeps the sine and negates the cosine, so both folded normals
  // coincide and their product is 1. With the sign kept it would be sin² - cos², about -0.28.
  const double b[2] = {Pi - theta, psi};
  EXPECT_NEAR(Xz_Orientation_Dot(a, b), 1.0, 1e-12);
}

TEST(Orientation, VectorAndCoordinateForms)
{
  Geo3d_Vector v;
  Set_Geo3d_Vector(&v, 0, 0, 0);
  // The angles start at 1 so that the zeros expected for the null vector must have been written by
  // the call.
  double theta = 1, psi = 1;
  Geo3d_Vector_Orientation(&v, &theta, &psi);
  EXPECT_EQ(theta, 0.0);
  EXPECT_EQ(psi, 0.0);
  Set_Geo3d_Vector(&v, 0, 0, 3);
  Geo3d_Vector_Orientation(&v, &theta, &psi);
  EXPECT_EQ(theta, 0.0);

  // A vector this short counts as zero and gets the upright orientation. Without that cut-off its
  // direction would be (1, 0, 0), for which the table above has -pi/2 in both angles.
  Geo3d_Coord_Orientation(1e-14, 0, 0, &theta, &psi);
  EXPECT_EQ(theta, 0.0);
  EXPECT_EQ(psi, 0.0);
  // The length of 5 must not matter; the direction alone gives the same angles as the unit vector
  // (0, 1, 0).
  Geo3d_Coord_Orientation(0, 5, 0, &theta, &psi);
  EXPECT_NEAR(theta, -Pi / 2, 1e-15);
  EXPECT_NEAR(psi, 0, 1e-15);

  // Rotating the upright orientation by (t, p) gives an orientation whose normal is that of (t, p).
  theta = 0;
  psi = 0;
  // The two angle pointers are both input and output, so they hold the upright orientation before
  // the call and the turned one after it. Normals are compared instead of angles because different
  // pairs can describe the same normal.
  Geo3d_Rotate_Orientation(0.4, -1.1, &theta, &psi);
  double n[3], m[3];
  normal_of(theta, psi, n);
  normal_of(0.4, -1.1, m);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(n[i], m[i], 1e-12);
  }

  const double o1[2] = {0, 0};
  const double o2[2] = {-Pi / 2, 0};
  double c[3];
  Xz_Orientation_Cross(o1, o2, c);  // (0,0,1) x (0,1,0)
  EXPECT_NEAR(c[0], -1, 1e-15);
  EXPECT_NEAR(c[1], 0, 1e-15);
  EXPECT_NEAR(c[2], 0, 1e-15);
}

TEST(Rotation, RotateXZAgreesWithMatrixFormAndInverts)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-5, 5);
  constexpr int n = 64;
  double in[3 * n], a[3 * n], b[3 * n], back[3 * n];
  for (double &v : in) {
    v = u(rng);
  }
  for (int trial = 0; trial < 20; ++trial) {
    const double theta = u(rng), psi = u(rng);
    // Both directions run on the same input, since the matrix form must agree with the direct one
    // for the inverse as well.
    for (int inverse = 0; inverse < 2; ++inverse) {
      Rotate_XZ(in, a, n, theta, psi, inverse);
      Rotate_XZ2(in, b, n, theta, psi, inverse);
      for (int i = 0; i < 3 * n; ++i) {
        ASSERT_NEAR(a[i], b[i], 1e-12);
      }
    }
    // Oracle: rotation about x by theta, then about z by psi, written out step by step; the
    // inverse turns back about z first. The same operations in the same order give the same bits.
    const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(psi), sp = std::sin(psi);
    for (int i = 0; i < n; ++i) {
      const double *p = in + 3 * i;
      const double rx[3] = {p[0], ct * p[1] - st * p[2], st * p[1] + ct * p[2]};
      const double rz[3] = {cp * rx[0] - sp * rx[1], sp * rx[0] + cp * rx[1], rx[2]};
      // The third argument is a number of points, so this call rotates one point and overwrites
      // just the first three entries of a.
      Rotate_XZ(p, a, 1, theta, psi, 0);
      const double iz[3] = {cp * p[0] + sp * p[1], cp * p[1] - sp * p[0], p[2]};
      const double ix[3] = {iz[0], ct * iz[1] + st * iz[2], ct * iz[2] - st * iz[1]};
      Rotate_XZ(p, b, 1, theta, psi, 1);
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(a[k], rz[k]) << "forward " << k;
        ASSERT_EQ(b[k], ix[k]) << "inverse " << k;
      }
    }
    // The round trip works in place on a copy, which leaves the input available for the
    // comparison. Here a tolerance is needed, since rotating and turning back rounds twice.
    std::copy(in, in + 3 * n, back);
    Rotate_XZ(back, back, n, theta, psi, 0);
    Rotate_XZ(back, back, n, theta, psi, 1);
    for (int i = 0; i < 3 * n; ++i) {
      ASSERT_NEAR(back[i], in[i], 1e-12);
    }
  }
  // A null output makes the routine allocate the result, which is released with free below. The
  // matrix is a temporary that lives until the end of the full expression, long enough for the
  // call. With the identity the products with 0 and 1 are exact, so equality can be asked for.
  double *fresh = Transform_3d(in, nullptr, n, (const double[9]){1, 0, 0, 0, 1, 0, 0, 0, 1});
  ASSERT_NE(fresh, nullptr);
  for (int i = 0; i < 3 * n; ++i) {
    ASSERT_EQ(fresh[i], in[i]);
  }
  free(fresh);
  // Zero points yield null instead of an empty allocation, so there is nothing to free.
  EXPECT_EQ(Transform_3d(in, nullptr, 0, (const double[9]){}), nullptr);

  // The pointer form changes the three scalars in place; the second call undoes the first with the
  // same angles and the inverse flag set.
  double x = 1, y = 2, z = 3;
  Geo3d_Rotate_Coordinate(&x, &y, &z, 0.3, 0.2, 0);
  Geo3d_Rotate_Coordinate(&x, &y, &z, 0.3, 0.2, 1);
  EXPECT_NEAR(x, 1, 1e-14);
  EXPECT_NEAR(y, 2, 1e-14);
  EXPECT_NEAR(z, 3, 1e-14);
}

TEST(Rotation, PlanarTransforms)
{
  const double in[6] = {1, 2, 3, -4, 5, 6};
  // The 9s differ from each input value, so an angle of 0 cannot be handled by returning early
  // without copying.
  double out[6] = {9, 9, 9, 9, 9, 9};
  Rotate_Z(in, out, 2, 0.0, 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i], in[i]) << "alpha 0 copies every point";
  }
  // A quarter turn takes (1, 2) to (-2, 1) and leaves z alone, which fixes the positive direction
  // as counter-clockwise seen from +z.
  Rotate_Z(in, out, 2, Pi / 2, 0);
  EXPECT_NEAR(out[0], -2, 1e-15);
  EXPECT_NEAR(out[1], 1, 1e-15);
  EXPECT_EQ(out[2], 3);
  // Turning back in place restores the input. The second point is checked so that the loop over
  // points is covered too.
  Rotate_Z(out, out, 2, Pi / 2, 1);
  EXPECT_NEAR(out[3], -4, 1e-14);
  EXPECT_NEAR(out[4], 5, 1e-14);

  double s[6] = {1, 2, 3, 4, 5, 6};
  // The values 42 and 43 sit in the z slots as sentinels. Scaling handles x and y, so a caller
  // with a separate output array has to fill in z itself.
  double keep[6] = {0, 0, 42, 0, 0, 43};
  Scale_XY(s, keep, 2, 2, 3, 0);
  EXPECT_EQ(keep[0], 2);
  EXPECT_EQ(keep[1], 6);
  EXPECT_EQ(keep[2], 42) << "z of the output is not written";
  // The inverse divides by the same factors: the second point was (8, 15) after scaling by 2 and
  // 3, and returns to (4, 5).
  Scale_XY(keep, keep, 2, 2, 3, 1);
  EXPECT_EQ(keep[3], 4);
  EXPECT_EQ(keep[4], 5);

  double t[6];
  Scale_X_Rotate_Z(in, t, 2, 2.5, 0.7, 0);
  // The formula fixes the order as scaling before rotation: x becomes 2.5 and is then turned
  // together with the unscaled y of 2. The inverse must therefore rotate back first and divide
  // afterwards.
  EXPECT_NEAR(t[0], 1 * 2.5 * std::cos(0.7) - 2 * std::sin(0.7), 1e-15);
  Scale_X_Rotate_Z(t, t, 2, 2.5, 0.7, 1);
  // Continues from the restored values of the x variant, so the final comparison covers both round
  // trips and allows for the rounding of all four calls.
  Scale_Y_Rotate_Z(t, t, 2, 0.5, -1.2, 0);
  Scale_Y_Rotate_Z(t, t, 2, 0.5, -1.2, 1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(t[i], in[i], 1e-13);
  }
}

TEST(Angles, NormalizeRadianAndNormdiff)
{
  // Results lie from 0 up to but not including a full turn, so 2 pi becomes 0. Several turns are
  // removed at once: 7 pi gives pi, and -4 pi - 1 gives 2 pi - 1.
  struct Case {
    double r, expected;
  } const normalize[] = {
    {-Pi / 2, 3 * Pi / 2}, {2 * Pi, 0}, {0, 0}, {1, 1}, {7 * Pi, Pi}, {-4 * Pi - 1, 2 * Pi - 1},
  };
  for (const Case &c : normalize) {
    EXPECT_NEAR(Normalize_Radian(c.r), c.expected, 1e-12) << c.r;
  }
  // A value already in range must come back bit for bit, without adding and subtracting a turn.
  EXPECT_EQ(Normalize_Radian(1.25), 1.25);

  // The difference is the shorter way round the circle, so it stays between 0 and pi. For 0.1 and
  // 2 pi - 0.1 it crosses zero and is 0.2, not about 6.08; whole turns between the values do not
  // count.
  struct Diff {
    double r1, r2, expected;
  } const diffs[] = {
    {0.1, 2 * Pi - 0.1, 0.2}, {0, Pi, Pi}, {-0.5, 0.5, 1.0}, {3, 3 + 4 * Pi, 0},
  };
  for (const Diff &d : diffs) {
    EXPECT_NEAR(Radian_Normdiff(d.r1, d.r2), d.expected, 1e-12) << d.r1 << " " << d.r2;
  }
}

TEST(Angles, VectorAngleTable)
{
  // Angles run counter-clockwise from the positive x axis through a full turn, so (0, -1) gives 3
  // pi / 2 and not -pi / 2. The zero vector has no direction and gets 0.
  struct Case {
    double x, y, expected;
  } const cases[] = {
    {0, 0, 0},         {1, 0, 0},          {-1, 0, Pi},          {0, -1, 3 * Pi / 2},
    {0, 1, Pi / 2},    {1, 1, Pi / 4},     {-1, 1, 3 * Pi / 4},  {-1, -1, 5 * Pi / 4},
    {1, -1, 7 * Pi / 4},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(Vector_Angle(c.x, c.y), c.expected, 1e-15) << c.x << ", " << c.y;
  }

  // The flag chooses the sense in which the turn from the first vector to the second is measured:
  // from (1, 0) to (0, 1) it is pi/2 counter-clockwise and 3 pi / 2 clockwise. Vectors as short as
  // 1e-6 and 2e-6 count as zero and give 0 in either position.
  struct Case2 {
    double x1, y1, x2, y2;
    int ccw;
    double expected;
  } const pairs[] = {
    {1, 0, 0, 1, 1, Pi / 2},     {1, 0, 0, 1, 0, 3 * Pi / 2}, {0, 1, 1, 0, 1, 3 * Pi / 2},
    {1e-6, 0, 0, 1, 1, 0},       {1, 0, 0, -2e-6, 0, 0},      {-1, 0, 1, 0, 1, Pi},
  };
  for (const Case2 &c : pairs) {
    EXPECT_NEAR(Vector_Angle2(c.x1, c.y1, c.x2, c.y2, c.ccw), c.expected, 1e-15);
  }
}

TEST(ScalarForms, ProductsAndDistances)
{
  EXPECT_EQ(Geo3d_Dot_Product(1, 2, 3, 4, 5, 6), 32);
  double x, y, z;
  Geo3d_Cross_Product(1, 0, 0, 0, 1, 0, &x, &y, &z);
  EXPECT_EQ(z, 1);
  EXPECT_EQ(Geo3d_Orgdist_Sqr(1, 2, 2), 9);
  EXPECT_EQ(Geo3d_Orgdist(1, 2, 2), 3);
  EXPECT_EQ(Geo3d_Dist_Sqr(1, 1, 1, 2, 3, 3), 9);
  EXPECT_EQ(Geo3d_Dist(1, 1, 1, 2, 3, 3), 3);
  EXPECT_NEAR(Geo3d_Angle2(1, 0, 0, 0, 0, 2), Pi / 2, 1e-15);
  // With a zero vector the cosine would be 0 / 0, so the angle is defined as 0.
  EXPECT_EQ(Geo3d_Angle2(1, 0, 0, 0, 0, 0), 0);
  // The translation changes its arguments in place, so they are given known values first,
  // replacing what the cross product left there.
  x = 1;
  y = 2;
  z = 3;
  Geo3d_Translate_Coordinate(&x, &y, &z, 1, -1, 0.5);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(z, 3.5);
  // The offset is the second point minus the first: (0, 2, 4) - (1, 1, 1) = (-1, 1, 3).
  Geo3d_Coordinate_Offset(1, 1, 1, 0, 2, 4, &x, &y, &z);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(z, 3);
}

// Nearest distance between two segments by sampling both on a fine grid.
double brute_segment_distance(const double *a0, const double *a1, const double *b0, const double *b1)
{
  // Both loops include their end points, so clamped solutions lie exactly on the grid. The minimum
  // is taken over real pairs of points and so cannot fall below the true distance, apart from
  // rounding; the callers use it as an upper bound.
  constexpr int n = 1200;
  double best = INFINITY;
  for (int i = 0; i <= n; ++i) {
    const double s = double(i) / n;
    double p[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = a0[k] + s * (a1[k] - a0[k]);
    }
    for (int j = 0; j <= n; ++j) {
      const double t = double(j) / n;
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double q = b0[k] + t * (b1[k] - b0[k]);
        d2 += (p[k] - q) * (p[k] - q);
      }
      if (d2 < best) {
        best = d2;
      }
    }
  }
  return std::sqrt(best);
}

// One input pair with the condition code that Geo3d_Lineseg_Lineseg_Dist should report. The name
// also becomes part of the generated test name.
struct Segment_Case {
  const char *name;
  double a0[3], a1[3], b0[3], b1[3];
  int cond;
};

// Code 0 means that both closest points are interior, 1 to 4 that one line parameter falls outside
// its segment, 5 to 8 that both do, 9 parallel segments and 10 a segment of zero length. In
// "before start of 1" the lines come closest at x = 0, which on the segment from 1 to 3 is
// parameter (0 - 1) / 2 = -0.5, clamped to 0.
const Segment_Case Segment_Cases[] = {
  {"crossing", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0},
  {"skew inside", {-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, 0},
  {"before start of 1", {1, 0, 0}, {3, 0, 0}, {0, -1, 1}, {0, 1, 1}, 1},
  {"past end of 1", {-3, 0, 0}, {-1, 0, 0}, {0, -1, 1}, {0, 1, 1}, 2},
  {"before start of 2", {-1, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 3, 1}, 3},
  {"past end of 2", {-1, 0, 0}, {1, 0, 0}, {0, -3, 1}, {0, -1, 1}, 4},
  {"both before", {1, 0, 0}, {3, 0, 0}, {0, 1, 1}, {0, 3, 1}, 5},
  {"1 past, 2 before", {-3, 0, 0}, {-1, 0, 0}, {0, 1, 1}, {0, 3, 1}, 6},
  {"1 before, 2 past", {1, 0, 0}, {3, 0, 0}, {0, -3, 1}, {0, -1, 1}, 7},
  {"both past", {-3, 0, 0}, {-1, 0, 0}, {0, -3, 1}, {0, -1, 1}, 8},
  {"collinear disjoint", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 9},
  {"parallel, 2 inside the span of 1", {0, 0, 0}, {10, 0, 0}, {4, 1, 0}, {6, 1, 0}, 9},
  {"segment 2 a point", {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {2, 3, 0}, 10},
  {"segment 1 a point", {2, 3, 0}, {2, 3, 0}, {0, 0, 0}, {4, 0, 0}, 10},
  {"both points", {1, 1, 1}, {1, 1, 1}, {2, 3, 3}, {2, 3, 3}, 10},
};

class SegmentDistance : public testing::TestWithParam<Segment_Case> {};

TEST_P(SegmentDistance, MatchesSamplingAndCondition)
{
  const Segment_Case &c = GetParam();
  // The value -7 is neither a valid parameter nor a condition code, so an output that is never
  // written shows up below.
  double t1 = -7, t2 = -7;
  int cond = -7;
  const double d = Geo3d_Lineseg_Lineseg_Dist(c.a0, c.a1, c.b0, c.b1, &t1, &t2, &cond);
  const double oracle = brute_segment_distance(c.a0, c.a1, c.b0, c.b1);
  EXPECT_EQ(cond, c.cond);
  EXPECT_NEAR(d, oracle, 1e-2);
  EXPECT_LE(d, oracle + 1e-12) << "never farther than a sampled pair";
  // The parameters name the closest pair.
  ASSERT_GE(t1, 0);
  ASSERT_LE(t1, 1);
  ASSERT_GE(t2, 0);
  ASSERT_LE(t2, 1);
  double p[3], q[3];
  // Rebuilding both points from the parameters ties them to the returned distance. For parallel
  // segments many pairs are equally close, so the parameters themselves are not compared with
  // fixed values.
  Geo3d_Lineseg_Break(c.a0, c.a1, t1, p);
  Geo3d_Lineseg_Break(c.b0, c.b1, t2, q);
  EXPECT_NEAR(Coordinate_3d_Distance(p, q), d, 1e-12);

  double u1, u2;
  int cond2 = -7;
  const double d2 = Geo3d_Lineseg_Dist2(c.a0, c.a1, c.b0, c.b1, &u1, &u2, &cond2);
  EXPECT_NEAR(d2, d, 1e-12);
  // The second implementation must agree on the distance, but it has no separate code for a
  // segment of zero length and reports 9 for it.
  EXPECT_EQ(cond2, c.cond == 10 ? 9 : c.cond);
}

INSTANTIATE_TEST_SUITE_P(Geometry, SegmentDistance, testing::ValuesIn(Segment_Cases),
                         [](const testing::TestParamInfo<Segment_Case> &info) {
                           // GoogleTest accepts letters, digits and underscores in parameterised
                           // names, so spaces and commas are replaced: "1 past, 2 before" becomes
                           // "1_past__2_before". Names must still differ after this replacement.
                           std::string name = info.param.name;
                           for (char &ch : name) {
                             // isalnum is undefined for negative values, which a plain char may
                             // hold, hence the cast.
                             if (!isalnum(static_cast<unsigned char>(ch))) {
                               ch = '_';
                             }
                           }
                           return name;
                         });

TEST(SegmentDistanceRandom, MatchesSampling)
{
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int trial = 0; trial < 25; ++trial) {
    double a0[3], a1[3], b0[3], b1[3];
    for (int k = 0; k < 3; ++k) {
      a0[k] = u(rng);
      a1[k] = u(rng);
      b0[k] = u(rng);
      b1[k] = u(rng);
    }
    double t1, t2;
    int cond;
    const double d = Geo3d_Lineseg_Lineseg_Dist(a0, a1, b0, b1, &t1, &t2, &cond);
    const double oracle = brute_segment_distance(a0, a1, b0, b1);
    // Coordinates within 2 of the origin limit a segment to about 6.93, or steps of about 0.006 on
    // the sampling grid, which the tolerance covers. The code is printed to show which branch a
    // failing trial took.
    EXPECT_NEAR(d, oracle, 1e-2) << "trial " << trial << " cond " << cond;
    EXPECT_LE(d, oracle + 1e-12);
  }
}

TEST(SegmentDistance, NotANumberGivesMinusOne)
{
  // The start points lie too far apart for their difference to be finite.
  const double a0[3] = {1e308, 0, 0}, a1[3] = {1e308, 1, 0}, b0[3] = {-1e308, 0, 0}, b1[3] = {-1e308, 1, 1};
  double t1, t2;
  int cond = 123;
  // A distance cannot be negative, so -1 is unambiguous as a failure value. The condition keeps
  // its 123, and callers have to test the return value before reading it.
  EXPECT_EQ(Geo3d_Lineseg_Lineseg_Dist(a0, a1, b0, b1, &t1, &t2, &cond), -1);
  EXPECT_EQ(cond, 123);
  EXPECT_EQ(Geo3d_Lineseg_Dist2(a0, a1, b0, b1, &t1, &t2, &cond), -1);
  EXPECT_EQ(cond, 123);
}

TEST(PointSegment, ClampsAndReportsLambda)
{
  // Lambda is the position along the segment, limited to 0 and 1. The point (3, 4, 0) projects to
  // 3 / 2 = 1.5, is held at 1, and its distance is then measured to (2, 0, 0): sqrt(1 + 16).
  const double s0[3] = {0, 0, 0}, s1[3] = {2, 0, 0};
  struct Case {
    double p[3];
    double d, lambda;
  } const cases[] = {
    {{3, 4, 0}, std::sqrt(17.0), 1}, {{1, 1, 0}, 1, 0.5}, {{-3, 0, 4}, 5, 0}, {{2, 0, 0}, 0, 1},
  };
  for (const Case &c : cases) {
    double lambda = -1;
    EXPECT_NEAR(Geo3d_Point_Lineseg_Dist(c.p, s0, s1, &lambda), c.d, 1e-15);
    EXPECT_EQ(lambda, c.lambda);
  }
  double lambda = -1;
  // A segment of zero length has no direction to project on, so the distance to its single point
  // is returned with lambda 0. The lambda pointer itself may be null.
  EXPECT_EQ(Geo3d_Point_Lineseg_Dist(s1, s0, s0, &lambda), 2);
  EXPECT_EQ(lambda, 0);
  EXPECT_EQ(Geo3d_Point_Lineseg_Dist(s1, s0, s0, nullptr), 2);
}

TEST(LineLine, SkewParallelAndDegenerate)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int trial = 0; trial < 50; ++trial) {
    double a0[3], a1[3], b0[3], b1[3];
    for (int k = 0; k < 3; ++k) {
      a0[k] = u(rng);
      a1[k] = u(rng);
      b0[k] = u(rng);
      b1[k] = u(rng);
    }
    double d1[3], d2[3], w[3], n[3];
    Coordinate_3d_Sub(a1, a0, d1);
    Coordinate_3d_Sub(b1, b0, d2);
    Coordinate_3d_Sub(b0, a0, w);
    Coordinate_3d_Cross(d1, d2, n);
    // The distance between skew lines is the gap between any two of their points projected on the
    // common normal. This divides by the norm of the cross product, so it suits the random lines
    // but not the parallel and degenerate ones below.
    const double expected = std::fabs(Coordinate_3d_Dot(w, n)) / Coordinate_3d_Norm(n);
    EXPECT_NEAR(Geo3d_Line_Line_Dist(a0, a1, b0, b1), expected, 1e-9);
  }
  // The points o and x span the x axis, p and q a line parallel to it at y = 2 running the other
  // way, and r lies 4 from the axis and 5 from the origin. Passing a point twice makes a line of
  // zero length.
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, p[3] = {5, 2, 0}, q[3] = {-5, 2, 0}, r[3] = {3, 0, 4};
  EXPECT_NEAR(Geo3d_Line_Line_Dist(o, x, p, q), 2, 1e-15) << "parallel";
  EXPECT_NEAR(Geo3d_Line_Line_Dist(o, x, r, r), 4, 1e-15) << "line 2 a point";
  EXPECT_NEAR(Geo3d_Line_Line_Dist(r, r, o, x), 4, 1e-15) << "line 1 a point";
  EXPECT_NEAR(Geo3d_Line_Line_Dist(r, r, o, o), 5, 1e-15) << "both points";
}

// Nearest outline point by dense sampling of the parametric angle.
double brute_ellipse_distance(double u, double v, double a, double b)
{
  // With the longest semi-axis used, 4, neighbouring samples are about 1.3e-4 apart, well within
  // the 1e-3 that the callers allow.
  constexpr int n = 200000;
  double best = INFINITY;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * Pi * i / n;
    const double dx = a * std::cos(t) - u;
    const double dy = b * std::sin(t) - v;
    const double d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
    }
  }
  return std::sqrt(best);
}

TEST(EllipsePointDistance, MatchesDensePolarSampling)
{
  // The rows put points on both axes, inside and outside, and in several quadrants. They also
  // include a circle and shapes with a smaller than b, so the solver cannot rely on the first
  // semi-axis being the longer.
  struct Case {
    double u, v, a, b;
  } const fixed[] = {
    {0, 5, 3, 2}, {5, 0, 3, 2}, {0.5, 0, 3, 2}, {-4, -3, 3, 2}, {1, 3, 2, 3}, {-2.5, 0.01, 3, 1},
    {0, -7, 1, 4}, {2, 2, 2, 2}, {0.3, 0.2, 4, 0.5}, {10, -10, 1, 2},
  };
  for (const Case &c : fixed) {
    double x, y;
    const double d = Ellipse_Point_Distance(c.u, c.v, c.a, c.b, &x, &y);
    SCOPED_TRACE(testing::Message() << c.u << ", " << c.v << " / " << c.a << ", " << c.b);
    EXPECT_NEAR(d, brute_ellipse_distance(c.u, c.v, c.a, c.b), 1e-3);
    EXPECT_NEAR((x / c.a) * (x / c.a) + (y / c.b) * (y / c.b), 1, 1e-4) << "closest point on the outline";
    // The reported point must lie at the reported distance; together with the outline check above,
    // this ties all three results to each other.
    EXPECT_NEAR(std::hypot(x - c.u, y - c.v), d, 1e-9);
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> ax(0.5, 4), pt(-8, 8);
  for (int trial = 0; trial < 40; ++trial) {
    const double a = ax(rng), b = ax(rng);
    // Every other point inside the outline.
    const double scale = trial % 2 == 0 ? 1.0 : 0.1;
    const double u = scale * pt(rng), v = scale * pt(rng);
    EXPECT_NEAR(Ellipse_Point_Distance(u, v, a, b, nullptr, nullptr), brute_ellipse_distance(u, v, a, b), 1e-3)
        << u << ", " << v << " / " << a << ", " << b;
  }
}

TEST(EllipsePointDistance, SpecialPoints)
{
  double x = 9, y = 9;
  // A point on the minor axis outside the ellipse has its nearest outline point on that axis, so
  // the distance is exactly 5 - 2 = 3.
  EXPECT_EQ(Ellipse_Point_Distance(0, 5, 3, 2, &x, &y), 3);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 2);
  EXPECT_NEAR(Ellipse_Point_Distance(3 * std::cos(1.0), 2 * std::sin(1.0), 3, 2, nullptr, nullptr), 0, 1e-5);
  // Every outline point is equally near to the centre of a circle, so no particular one is
  // expected; the coordinates just have to be numbers.
  EXPECT_EQ(Ellipse_Point_Distance(0, 0, 2, 2, &x, &y), 2) << "centre of a circle";
  EXPECT_FALSE(std::isnan(x) || std::isnan(y));
  // The outline counts as inside, as the end of the major axis shows.
  EXPECT_EQ(Point_In_Ellipse(3, 0, 3, 2), 1);
  EXPECT_EQ(Point_In_Ellipse(3, 0.01, 3, 2), 0);
}

TEST(SphereTable, ThirtyUnitVectors)
{
  int n = 0;
  // The vectors are stored as 30 consecutive triples, so vector i starts at 3 * i and the last
  // value has index 89. Repeated calls return the same pointer, which is not freed here, and the
  // count may be omitted by passing null.
  const double *p = Get_Uniform_Sphere_Point(&n);
  ASSERT_EQ(n, 30);
  EXPECT_EQ(Get_Uniform_Sphere_Point(nullptr), p);
  EXPECT_EQ(p[0], 0.7474);
  EXPECT_EQ(p[3 * 15], -0.9555);
  EXPECT_EQ(p[89], 0.9403);
  for (int i = 0; i < 30; ++i) {
    EXPECT_NEAR(Coordinate_3d_Norm(p + 3 * i), 1, 1e-3) << i;
  }
}

TEST(Vector, RecordOperations)
{
  Geo3d_Vector v, w;
  Set_Geo3d_Vector(&v, 3, 4, 0);
  Copy_Geo3d_Vector(&w, &v);
  // Copying a record onto itself must leave it unchanged.
  Copy_Geo3d_Vector(&w, &w);
  EXPECT_EQ(w.y, 4);
  EXPECT_EQ(Geo3d_Vector_Length_Square(&v), 25);
  EXPECT_EQ(Geo3d_Vector_Length(&v), 5);
  // The length is 5, so the copy becomes (0.6, 0.8, 0), while v keeps its values for the distance,
  // product and angle checks that follow.
  Geo3d_Vector_Normalize(&w);
  EXPECT_EQ(w.x, 0.6);
  EXPECT_EQ(Geo3d_Vector_Distance(&v, &w), std::sqrt(2.4 * 2.4 + 3.2 * 3.2));
  EXPECT_EQ(Geo3d_Vector_Dot(&v, &w), 3 * 0.6 + 4 * 0.8);
  EXPECT_EQ(Geo3d_Vector_Angle2(&v, &w), 0);
  Geo3d_Vector zero = {0, 0, 0};
  // Dividing by a length of 0 would give values that are not numbers, so a zero vector is expected
  // to stay as it is.
  Geo3d_Vector_Normalize(&zero);
  EXPECT_EQ(zero.x, 0);
  testing::internal::CaptureStdout();
  Print_Geo3d_Vector(&v);
  const double o[2] = {0.5, -1};
  Print_Xz_Orientation(o);
  // The vector printer ends its line and the orientation printer does not, which matters to
  // callers who combine their output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(3, 4, 0)\n(0.5, -1)");
}

}  // namespace

namespace {

TEST(CovOrientation, PrincipalAxisOfAnElongatedCloud)
{
  // Covariance of points spread mostly along (1, 2, 2) / 3.
  const double axis[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  std::mt19937 rng(13);
  std::normal_distribution<double> g;
  double cov[9] = {};
  constexpr int n = 4000;
  for (int i = 0; i < n; ++i) {
    // The spread is 5 along the axis and 0.3 per coordinate around it, so the variances are about
    // 25 against 0.09 and the main direction is well separated from the others.
    const double t = 5 * g(rng);
    const double p[3] = {t * axis[0] + 0.3 * g(rng), t * axis[1] + 0.3 * g(rng), t * axis[2] + 0.3 * g(rng)};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        // The products are summed without subtracting a mean, because the points are drawn around
        // the origin.
        cov[3 * r + c] += p[r] * p[c] / n;
      }
    }
  }
  double vec[3], ext[3];
  Geo3d_Cov_Orientation(cov, vec, ext);
  EXPECT_GE(ext[0], ext[1]);
  EXPECT_GE(ext[1], ext[2]);
  EXPECT_NEAR(Coordinate_3d_Norm(vec), 1, 1e-9);
  // An eigenvector may point either way along its line, so the sign of the product is dropped.
  EXPECT_NEAR(std::fabs(Coordinate_3d_Dot(vec, axis)), 1, 1e-3);
  for (int r = 0; r < 3; ++r) {
    // Multiplying the matrix by the vector must scale it by ext[0], which shows that ext holds the
    // eigenvalues themselves, not their square roots. The tolerance is relative to that
    // eigenvalue.
    const double row = cov[3 * r] * vec[0] + cov[3 * r + 1] * vec[1] + cov[3 * r + 2] * vec[2];
    EXPECT_NEAR(row, ext[0] * vec[r], 1e-6 * ext[0]) << "an eigenvector of the largest eigenvalue";
  }
  double only[3];
  // The eigenvalues are optional, and leaving them out must not change the direction found.
  Geo3d_Cov_Orientation(cov, only, nullptr);
  EXPECT_EQ(only[0], vec[0]);
}

}  // namespace
