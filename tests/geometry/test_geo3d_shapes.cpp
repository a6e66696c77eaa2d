/*
 * Checks the ellipse, circle and point-array routines of the 3D geometry library against closed
 * formulas, hand-computed points and a brute-force search. Shapes are built from a centre, a size
 * and a (theta, psi) orientation pair, sampled into flat arrays of points, and the samples are
 * then fed back through the angle, distance and nearest-point routines. In arrays of shapes,
 * sample j of shape i sits at index i * samples + j, and the tube tests compare equal j in
 * neighbouring blocks to detect twisting. Where a null output makes a routine allocate, the test
 * releases the result; otherwise the routine writes into the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vq_coordinate_3d.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_ellipse.h"
#include "vq_geo3d_point_array.h"
#include "vq_geo3d_utils.h"
#include "vq_swc_node.h"

namespace {

const double Pi = std::acos(-1.0);

// Runs a printing callback against an in-memory stream and returns what it wrote. The callback is
// a plain function pointer with an untyped argument, so callers pass lambdas without captures and
// cast the argument back themselves.
std::string captured(void (*print)(FILE *, const void *), const void *arg)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  print(fp, arg);
  // The stream must be closed before buf and size are read, because open_memstream brings them up
  // to date on a flush or close. The buffer then belongs to the caller, hence the free once the
  // string has its copy.
  fclose(fp);
  std::string s(buf, size);
  free(buf);
  return s;
}

// Starts from the library defaults and then overwrites radius, scale, alpha, centre and
// orientation. The semi-axes that result are scale * radius along the first in-plane vector and
// radius along the second, so scale 1 gives a circle.
Geo3d_Ellipse make_ellipse(double radius, double scale, double alpha, double cx, double cy, double cz, double theta,
                           double psi)
{
  Geo3d_Ellipse e;
  Default_Geo3d_Ellipse(&e);
  e.radius = radius;
  e.scale = scale;
  e.alpha = alpha;
  Set_Coordinate_3d(e.center, cx, cy, cz);
  Set_Xz_Orientation(e.orientation, theta, psi);
  return e;
}

TEST(Ellipse, DefaultSamplingAndRecords)
{
  Geo3d_Ellipse *e = New_Geo3d_Ellipse();
  // The null output makes the routine allocate the four points, which are freed below. With the
  // default unit shape and start angle 0, the samples fall at quarter turns on the x and y axes.
  coordinate_3d_t *pts = Geo3d_Ellipse_Sampling(e, 4, 0.0, nullptr);
  const double want[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(pts[i][k], want[i][k], 1e-15) << i << " " << k;
    }
  }
  free(pts);

  // Radius 2 and scale 1.5 give rx = 2 * 1.5 = 3 and ry = 2, the two values expected in the
  // printed record. Printing the copy instead of the source checks the duplicated fields at the
  // same time.
  e->radius = 2;
  e->scale = 1.5;
  e->alpha = 0.25;
  Set_Coordinate_3d(e->center, 1, 2, 3);
  Set_Xz_Orientation(e->orientation, 0.5, -1);
  Geo3d_Ellipse *copy = Copy_Geo3d_Ellipse(e);
  testing::internal::CaptureStdout();
  Print_Geo3d_Ellipse(copy);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Ellipse: rx: 3, ry: 2, alpha: 0.25, center: (1, 2, 3), orientation: (0.5, -1)\n");
  coordinate_3d_t c;
  Geo3d_Ellipse_Center(copy, c);
  EXPECT_EQ(c[2], 3);
  // Left uninitialised on purpose of the check: the alpha read back below can come from nothing
  // but the copy.
  Geo3d_Ellipse other;
  Geo3d_Ellipse_Copy(&other, copy);
  EXPECT_EQ(other.alpha, 0.25);
  Delete_Geo3d_Ellipse(copy);
  Kill_Geo3d_Ellipse(e);
}

// The sampled outline is centre + rx cos t * first + ry sin t * second, the frame is orthonormal,
// the parametric angle of each sample's direction is its t, and each sample lies on the disc's rim.
TEST(Ellipse, FrameSamplingAngleAndDistanceAgree)
{
  // The four shapes cover a general tilt, a tilt beyond a quarter turn, an untilted circle away
  // from the origin, and a shape with rx = 2 against ry = 0.5. Scales both below and above 1
  // matter, since they swap which semi-axis is the longer.
  const Geo3d_Ellipse cases[] = {
    make_ellipse(2, 1.5, 0.25, 1, 2, 3, 0.5, -1),
    make_ellipse(1, 0.3, -2.0, 0, 0, 0, 2.5, 0.7),  // cos(theta) < 0
    make_ellipse(3, 1, 0, -4, 1, 0, 0, 0),
    make_ellipse(0.5, 4, 1, 0, 0, 5, -1.2, 3),
  };
  for (const Geo3d_Ellipse &e : cases) {
    // The first vector is requested with a null output and so is allocated and freed at the end of
    // the loop body. The other two vectors go into local arrays.
    double *f = Geo3d_Ellipse_First_Vector(&e, nullptr);
    double s[3], n[3];
    Geo3d_Ellipse_Second_Vector(&e, s);
    Geo3d_Ellipse_Normal_Vector(&e, n);
    EXPECT_NEAR(Coordinate_3d_Dot(f, s), 0, 1e-15);
    EXPECT_NEAR(Coordinate_3d_Dot(f, n), 0, 1e-15);
    EXPECT_NEAR(Coordinate_3d_Norm(f), 1, 1e-15);
    // The cross product fixes the sign of the normal as well as its line. Flipping one in-plane
    // vector would keep the frame orthogonal but reverse the direction in which the outline is
    // traversed.
    double fxs[3];
    Coordinate_3d_Cross(f, s, fxs);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(fxs[k], n[k], 1e-15) << "right-handed frame";
    }

    constexpr int npt = 12;
    // A start of 0.3 keeps the twelve samples off the axes, which lie at multiples of pi/2. The
    // last parameter is 0.3 + 11 * pi/6, about 6.06, so it still lies below a full turn.
    const double start = 0.3;
    coordinate_3d_t pts[npt];
    Geo3d_Ellipse_Sampling(&e, npt, start, pts);
    const double rx = e.scale * e.radius, ry = e.radius;
    for (int i = 0; i < npt; ++i) {
      const double t = start + i * 2 * Pi / npt;
      coordinate_3d_t d;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pts[i][k], e.center[k] + rx * std::cos(t) * f[k] + ry * std::sin(t) * s[k], 1e-12);
      }
      // The angle routine takes a direction from the centre, not a position. Its answer is the
      // parametric angle: with rx = 3, ry = 2 and t = 0.3 the plain polar angle in the frame would
      // be about 0.203, yet 0.3 is expected.
      Coordinate_3d_Sub(pts[i], e.center, d);
      EXPECT_NEAR(Geo3d_Ellipse_Vector_Angle(&e, d), Normalize_Radian(t), 1e-9) << i;
      // The outline distance converges to 1e-5 in the ellipse equation.
      EXPECT_NEAR(Geo3d_Ellipse_Point_Distance(&e, pts[i]), 0, 1e-4) << "sample " << i << " lies on the outline";
    }
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(Geo3d_Ellipse_Vector_Angle(&e, zero), 0);
    free(f);
  }
  // The untilted ellipse has the z axis as its normal, so this vector vanishes when projected into
  // the plane and no angle is defined. The rule is to return 0, as for the zero vector above.
  const Geo3d_Ellipse flat = make_ellipse(2, 0.5, 0.3, 0, 0, 0, 0, 0);
  const double up[3] = {0, 0, 4};
  EXPECT_EQ(Geo3d_Ellipse_Vector_Angle(&flat, up), 0) << "no part in the plane";
}

// Distance from the elliptic disc by sampling the disc densely in its own polar coordinates.
double brute_disc_distance(const Geo3d_Ellipse &e, const double *pt)
{
  double f[3], s[3];
  Geo3d_Ellipse_First_Vector(&e, f);
  Geo3d_Ellipse_Second_Vector(&e, s);
  const double rx = e.scale * e.radius, ry = e.radius;
  double best = INFINITY;
  // For the largest shape used here, rx = 3.6, the rings are 0.018 apart and the rim samples about
  // 0.023 apart. The caller's tolerance of 2e-2 depends on this spacing, so a coarser grid or a
  // larger shape needs a looser bound.
  constexpr int nr = 200, nt = 1000;
  // Including i = nr puts the rim itself on the grid, which is where the nearest point lies for
  // outside projections. The angular loop stops before nt because a full turn would repeat angle
  // 0.
  for (int i = 0; i <= nr; ++i) {
    const double r = double(i) / nr;
    for (int j = 0; j < nt; ++j) {
      const double t = 2 * Pi * j / nt;
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double q = e.center[k] + r * (rx * std::cos(t) * f[k] + ry * std::sin(t) * s[k]);
        d2 += (q - pt[k]) * (q - pt[k]);
      }
      // Squared distances are compared, so a single square root at the end is enough.
      if (d2 < best) {
        best = d2;
      }
    }
  }
  return std::sqrt(best);
}

TEST(Ellipse, PointDistanceAgainstDiscSampling)
{
  Geo3d_Ellipse d;
  Default_Geo3d_Ellipse(&d);
  // The first point projects inside the unit disc, so its distance is its height, 2; measured to
  // the outline it would be about 2.06. The second lies in the plane at 3 - 1 = 2 from the rim.
  // Together they show that the distance is to the filled disc.
  const double above[3] = {0.5, 0, 2}, beside[3] = {3, 0, 0};
  EXPECT_EQ(Geo3d_Ellipse_Point_Distance(&d, above), 2);
  EXPECT_EQ(Geo3d_Ellipse_Point_Distance(&d, beside), 2);

  const Geo3d_Ellipse e = make_ellipse(2, 1.8, 0.6, 1, -1, 2, 0.9, 2.1);
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-6, 6);
  for (int trial = 0; trial < 12; ++trial) {
    // Braced initialisers are evaluated left to right, so the three draws go to x, y and z in that
    // order and the fixed seed gives the same points on each run with a given library.
    const double pt[3] = {u(rng), u(rng), u(rng)};
    EXPECT_NEAR(Geo3d_Ellipse_Point_Distance(&e, pt), brute_disc_distance(e, pt), 2e-2)
        << pt[0] << ", " << pt[1] << ", " << pt[2];
  }
}

TEST(Ellipse, Interpolate)
{
  // The alphas 6.0 and 0.1 are 5.9 apart directly but about 0.383 apart across a full turn. The
  // second is therefore taken as 6.383, giving 4.5 + 1.596 = 6.096; plain mixing would give 4.525.
  Geo3d_Ellipse a = make_ellipse(1, 1, 6.0, 0, 0, 0, 0.2, 0.1);
  Geo3d_Ellipse b = make_ellipse(3, 2, 0.1, 4, 8, -4, 0.2, 0.1);
  Geo3d_Ellipse *p = Geo3d_Ellipse_Interpolate(&a, &b, 0.25, nullptr);
  EXPECT_NEAR(p->alpha, 6.0 * 0.75 + (0.1 + 2 * Pi) * 0.25, 1e-12) << "about 6.096, the shorter way round";
  // The last weight belongs to the second shape: radius is 1 * 0.75 + 3 * 0.25 = 1.5. Quarters are
  // exact in binary, which is why these fields can be compared with equality.
  EXPECT_EQ(p->radius, 1.5);
  EXPECT_EQ(p->scale, 1.25);
  EXPECT_EQ(p->center[0], 1);
  EXPECT_EQ(p->center[1], 2);
  EXPECT_EQ(p->center[2], -1);
  EXPECT_EQ(p->orientation[0], 0.2) << "equal orientations are copied";
  free(p);

  // Orientation from the mixed normals, not renormalised: halfway between (0,0,1) and (0,1,0)
  // is (0, 0.5, 0.5), whose z gives theta = acos(0.5). The result may be one of the inputs.
  Geo3d_Ellipse c = make_ellipse(1, 1, 0, 0, 0, 0, 0, 0);
  // A tilt of -pi/2 with psi 0 has the normal (0, 1, 0), a quarter turn away from that of c.
  Geo3d_Ellipse d = make_ellipse(1, 1, 0, 0, 0, 0, -Pi / 2, 0);
  Geo3d_Ellipse_Interpolate(&c, &d, 0.5, &c);
  double n[3];
  Geo3d_Orientation_Normal(c.orientation[0], c.orientation[1], n, n + 1, n + 2);
  // Since acos(0.5) is pi/3, the tilt ends at -pi/3; a renormalised mix would end at -pi/4. The
  // normal recomputed from that angle has unit length again, so its y is sin(pi/3), about 0.866,
  // and not the mixed 0.5.
  EXPECT_NEAR(c.orientation[0], -Pi / 3, 1e-12);
  EXPECT_NEAR(n[0], 0, 1e-12);
  EXPECT_NEAR(n[1], std::sin(Pi / 3), 1e-12);
  EXPECT_NEAR(n[2], 0.5, 1e-12);
  EXPECT_EQ(c.alpha, 0);
}

TEST(Ellipse, SwcNode)
{
  const Geo3d_Ellipse e = make_ellipse(2, 4, 0, 1, 2, 6, 0, 0);
  // The semi-axes are 8 and 2, and the node gets 2 * sqrt(4) = 4, the radius of the circle with
  // the same area. A null last argument allocates the node.
  Swc_Node *node = Geo3d_Ellipse_To_Swc_Node(&e, 5, 4, 1.0, 3, nullptr);
  EXPECT_EQ(node->id, 5);
  EXPECT_EQ(node->parent_id, 4);
  EXPECT_EQ(node->type, 3);
  EXPECT_EQ(node->d, 4) << "radius x sqrt(scale)";
  EXPECT_EQ(node->z, 6) << "z_scale 1 leaves z";
  // Marks a field that the conversion does not set. Reusing the node must refresh z, now 6 / 2 =
  // 3, and keep the label.
  node->label = 9;
  Geo3d_Ellipse_To_Swc_Node(&e, 5, 4, 2.0, 3, node);
  EXPECT_EQ(node->z, 3);
  EXPECT_EQ(node->label, 9);
  Kill_Swc_Node(node);
}

// For every block after the first, sample j is nearer to sample j of the previous block than to
// any other sample there: the outline does not twist along the array.
template <typename Pts>
void expect_twist_free(const Pts &pts, int nobj, int nsample)
{
  for (int i = 1; i < nobj; ++i) {
    for (int j = 0; j < nsample; ++j) {
      // The search covers just the previous block and returns an index into it, which can be
      // compared with j directly. On a round outline with 12 samples the step is 30 degrees, so a
      // twist beyond about 15 degrees changes the index.
      const int closest =
          Geo3d_Point_Array_Closest(&pts[static_cast<size_t>(i - 1) * nsample], nsample, pts[i * nsample + j], nullptr);
      EXPECT_EQ(closest, j) << "block " << i << " sample " << j;
    }
  }
}

TEST(Ellipse, ArraySamplingDoesNotTwist)
{
  // A tube that bends around, its cross-sections turning with it.
  constexpr int nobj = 10, nsample = 12;
  Geo3d_Ellipse tube[nobj];
  for (int i = 0; i < nobj; ++i) {
    const double theta = 0.12 * i, psi = -0.1 * i;
    double n[3];
    Geo3d_Orientation_Normal(theta, psi, n, n + 1, n + 2);
    tube[i] = make_ellipse(1, 1.2, 0.05 * i, 0, 0, 0, theta, psi);
    // Each centre lies one unit along its own normal from the previous one, so the tube's axis
    // follows the bend. The first ellipse stays at the origin where make_ellipse put it.
    if (i > 0) {
      for (int k = 0; k < 3; ++k) {
        tube[i].center[k] = tube[i - 1].center[k] + n[k];
      }
    }
  }
  coordinate_3d_t *pts = Geo3d_Ellipse_Array_Sampling(tube, nobj, nsample, nullptr);
  expect_twist_free(pts, nobj, nsample);
  // Every block is the outline of its ellipse.
  for (int i = 0; i < nobj; ++i) {
    for (int j = 0; j < nsample; ++j) {
      EXPECT_NEAR(Geo3d_Ellipse_Point_Distance(tube + i, pts[i * nsample + j]), 0, 1e-4);
    }
  }
  free(pts);

  // Parallel neighbours fall back to a fixed in-plane direction.
  Geo3d_Ellipse straight[3] = {make_ellipse(1, 1, 0, 0, 0, 0, 0, 0), make_ellipse(1, 1, 0, 0, 0, 1, 0, 0),
                               make_ellipse(1, 1, 0, 0, 0, 2, 0, 0)};
  coordinate_3d_t spts[3 * 8];
  Geo3d_Ellipse_Array_Sampling(straight, 3, 8, spts);
  // Index 16 starts the third block of eight samples. Comparing it with the first block would show
  // any drift accumulated over two steps; z is left out because the blocks are 2 apart there.
  for (int j = 0; j < 8; ++j) {
    EXPECT_NEAR(spts[16 + j][0], spts[j][0], 1e-12);
    EXPECT_NEAR(spts[16 + j][1], spts[j][1], 1e-12);
  }
}

TEST(Circle, RecordsPointsAndAngles)
{
  Geo3d_Circle *c = New_Geo3d_Circle();
  Set_Coordinate_3d(c->center, 1, 2, 3);
  // The starting vector is an offset from the centre, so the first sample is (1, 2, 3) + (2, 0, 0)
  // = (3, 2, 3).
  const double start[3] = {2, 0, 0};
  c->radius = 2;
  coordinate_3d_t *pts = Geo3d_Circle_Points(c, 4, start, nullptr);
  const double want[4][3] = {{3, 2, 3}, {1, 4, 3}, {-1, 2, 3}, {1, 0, 3}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(pts[i][k], want[i][k], 1e-15) << "counter-clockwise about the normal";
    }
  }
  free(pts);

  testing::internal::CaptureStdout();
  Print_Geo3d_Circle(c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3D circle [ radius: 2; center: 1, 2, 3; orientation: 0, 0 ]\n");

  Set_Xz_Orientation(c->orientation, 0.8, -0.4);
  double v[3];
  // This is an orientation pair for a second plane. The point wanted lies where that plane crosses
  // the circle's own, expressed relative to the centre, so its norm is the radius 2 even though
  // the centre is not the origin.
  const double plane[2] = {-Pi / 2, 0.3};
  ASSERT_EQ(Geo3d_Circle_Plane_Point(c, plane, 1, v), 1);
  EXPECT_NEAR(Coordinate_3d_Norm(v), 2, 1e-12);
  double n[3];
  Geo3d_Orientation_Normal(0.8, -0.4, n, n + 1, n + 2);
  EXPECT_NEAR(Coordinate_3d_Dot(v, n), 0, 1e-12) << "in the circle's plane";
  double w[3];
  // The crossing line meets the circle at two opposite ends, and the sign of the direction
  // argument chooses between them.
  ASSERT_EQ(Geo3d_Circle_Plane_Point(c, plane, -1, w), 1);
  EXPECT_NEAR(w[0], -v[0], 1e-12);
  // Angles above pi must come back unchanged, which shows that the angle is measured in one
  // direction through a full turn instead of as the smaller of two. The vector is copied afresh in
  // each pass because the rotation works in place.
  for (double angle : {0.0, 0.5, 2.0, 4.0, 6.0}) {
    double r[3] = {v[0], v[1], v[2]};
    Geo3d_Circle_Rotate_Vector(c, angle, r);
    EXPECT_NEAR(Geo3d_Circle_Vector_Angle(c, v, r), angle, 1e-9);
  }

  // The sentinel 7 shows that a rejected call leaves its output alone. A direction of 0 selects
  // neither end, so the call returns 0 and warns on stderr.
  double untouched[3] = {7, 7, 7};
  testing::internal::CaptureStderr();
  EXPECT_EQ(Geo3d_Circle_Plane_Point(c, plane, 0, untouched), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: data value error\n");
  EXPECT_EQ(untouched[0], 7);
  EXPECT_EQ(Geo3d_Unit_Circle_Plane_Point(c->orientation, c->orientation, 1, untouched), 0) << "parallel planes";
  EXPECT_EQ(Geo3d_Unit_Circle_Plane_Point(c->orientation, plane, 1, untouched), 1);
  EXPECT_NEAR(Coordinate_3d_Norm(untouched), 1, 1e-12);

  Geo3d_Circle *copy = Copy_Geo3d_Circle(c);
  EXPECT_EQ(copy->orientation[1], -0.4);
  Geo3d_Circle plain;
  Geo3d_Circle_Copy(&plain, copy);
  // Resetting the duplicate after plain was filled from it shows that the two records are
  // independent: one returns to radius 1 while the other keeps 2.
  Geo3d_Circle_Default(copy);
  EXPECT_EQ(copy->radius, 1);
  EXPECT_EQ(plain.radius, 2);
  Delete_Geo3d_Circle(copy);
  Kill_Geo3d_Circle(c);

  // The array constructor fills in defaults for its elements, checked on the last one, and the
  // block is released with one free.
  Geo3d_Circle *block = Make_Geo3d_Circle_Array(3);
  EXPECT_EQ(block[2].radius, 1);
  free(block);
}

TEST(Circle, ArrayPointsDoNotTwist)
{
  constexpr int ncircle = 7, npt = 12;
  Geo3d_Circle *tube = Make_Geo3d_Circle_Array(ncircle);
  for (int i = 0; i < ncircle; ++i) {
    Set_Xz_Orientation(tube[i].orientation, 0.25 * i, -0.3 * i);
    tube[i].radius = 1.5;
    if (i > 0) {
      double n[3];
      Geo3d_Orientation_Normal(tube[i].orientation[0], tube[i].orientation[1], n, n + 1, n + 2);
      for (int k = 0; k < 3; ++k) {
        tube[i].center[k] = tube[i - 1].center[k] + n[k];
      }
    }
  }
  coordinate_3d_t *pts = Geo3d_Circle_Array_Points(tube, ncircle, npt, nullptr);
  // Sample j of circle i, projected into the plane of circle i + 1, points the way sample j of
  // circle i + 1 does, up to the small error of projecting instead of turning. The tube bends so
  // that the cross products of later normals point below the xy plane.
  for (int i = 0; i + 1 < ncircle; ++i) {
    double n[3];
    Geo3d_Orientation_Normal(tube[i + 1].orientation[0], tube[i + 1].orientation[1], n, n + 1, n + 2);
    for (int j = 0; j < npt; ++j) {
      double u[3], v[3];
      Coordinate_3d_Sub(pts[i * npt + j], tube[i].center, u);
      Coordinate_3d_Sub(pts[(i + 1) * npt + j], tube[i + 1].center, v);
      // h is the part of the offset along the next circle's normal. Removing it leaves the
      // offset's projection into that circle's plane, where it can be compared in direction with
      // the next sample j.
      const double h = Coordinate_3d_Dot(u, n);
      for (int k = 0; k < 3; ++k) {
        u[k] -= h * n[k];
      }
      // Neighbouring samples on a circle are pi/6, about 0.52 radians, apart, so this bound
      // rejects a shift by even one sample.
      EXPECT_LT(Coordinate_3d_Angle2(u, v), 0.06) << "pair " << i << " sample " << j;
    }
  }
  for (int i = 0; i < ncircle; ++i) {
    for (int j = 0; j < npt; ++j) {
      EXPECT_NEAR(Coordinate_3d_Distance(pts[i * npt + j], tube[i].center), 1.5, 1e-12);
    }
  }
  free(pts);
  free(tube);
}

// Parallel circles, and ellipses whose normals differ by less than 0.001, fall back to a
// quarter-tilted reference. Normals fold into z >= 0, so near theta = pi/4 (and 3pi/4 for the
// ellipse's own frame) the forward tilt would fold onto the shape's normal: circles collapsed onto
// their centres and ellipse outlines turned half round from one block to the next.
TEST(TubeSampling, ParallelNeighboursAtEveryTilt)
{
  const double thetas[] = {Pi / 4, Pi / 4 + 2e-4, 3 * Pi / 4, 5 * Pi / 4, -Pi / 4, 0.3, -2.0, 0};
  constexpr int nobj = 3, npt = 8;
  for (double theta : thetas) {
    SCOPED_TRACE(testing::Message() << "theta " << theta);
    Geo3d_Circle circles[nobj];
    Geo3d_Ellipse ellipses[nobj];
    for (int i = 0; i < nobj; ++i) {
      // Only an exactly zero cross product of circle normals falls back; for ellipses any below 0.001.
      const double t = theta + 4e-4 * i;
      double n[3];
      Geo3d_Orientation_Normal(theta, 0.4, n, n + 1, n + 2);
      Geo3d_Circle_Default(circles + i);
      circles[i].radius = 2;
      Set_Xz_Orientation(circles[i].orientation, theta, 0.4);
      ellipses[i] = make_ellipse(1, 1.5, 0.2, 0, 0, 0, t, 0.4);
      for (int k = 0; k < 3; ++k) {
        // Both tubes advance along the normal of the unmodified theta, so their axes are straight
        // and equally spaced.
        circles[i].center[k] = i * n[k];
        ellipses[i].center[k] = i * n[k];
      }
    }
    coordinate_3d_t cpts[nobj * npt];
    coordinate_3d_t epts[nobj * npt];
    Geo3d_Circle_Array_Points(circles, nobj, npt, cpts);
    Geo3d_Ellipse_Array_Sampling(ellipses, nobj, npt, epts);
    for (int i = 0; i < nobj; ++i) {
      for (int j = 0; j < npt; ++j) {
        // A circle collapsed onto its centre would give 0 here instead of 2. The check comes
        // before the skip so that it covers the first block too.
        EXPECT_NEAR(Coordinate_3d_Distance(cpts[i * npt + j], circles[i].center), 2, 1e-12) << i << " " << j;
        if (i == 0) {
          continue;
        }
        // Sample j keeps its place relative to the centre from one block to the next.
        double u[3], v[3];
        // Subtracting each block's own centre removes the advance along the tube. One sample step
        // on the circle is a chord of about 1.53, far above the 0.01 allowed.
        Coordinate_3d_Sub(cpts[(i - 1) * npt + j], circles[i - 1].center, u);
        Coordinate_3d_Sub(cpts[i * npt + j], circles[i].center, v);
        EXPECT_LT(Coordinate_3d_Distance(u, v), 0.01) << "circle " << i << " sample " << j;
        Coordinate_3d_Sub(epts[(i - 1) * npt + j], ellipses[i - 1].center, u);
        Coordinate_3d_Sub(epts[i * npt + j], ellipses[i].center, v);
        EXPECT_LT(Coordinate_3d_Distance(u, v), 0.01) << "ellipse " << i << " sample " << j;
      }
    }
  }

  // A single circle is sampled from the same quarter-tilted plane.
  Geo3d_Circle one;
  Geo3d_Circle_Default(&one);
  Set_Xz_Orientation(one.orientation, Pi / 4, 0.4);
  coordinate_3d_t opts[npt];
  Geo3d_Circle_Array_Points(&one, 1, npt, opts);
  for (int j = 0; j < npt; ++j) {
    EXPECT_NEAR(Coordinate_3d_Distance(opts[j], one.center), 1, 1e-12) << j;
  }
  // A single ellipse is its own outline from angle 0; nothing past the one record is read.
  const Geo3d_Ellipse lone = make_ellipse(1, 1.5, 0.2, 1, 2, 3, 0.6, -0.3);
  coordinate_3d_t lpts[npt];
  coordinate_3d_t want[npt];
  Geo3d_Ellipse_Array_Sampling(&lone, 1, npt, lpts);
  Geo3d_Ellipse_Sampling(&lone, npt, 0.0, want);
  for (int j = 0; j < npt; ++j) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(lpts[j][k], want[j][k]) << j << " " << k;
    }
  }
}

TEST(Circle, SwcLinesAndNodes)
{
  Geo3d_Circle c;
  Geo3d_Circle_Default(&c);
  c.radius = 2.5;
  Set_Coordinate_3d(c.center, 1, 2, 3);
  auto print = [](FILE *fp, const void *arg) {
    const auto *circle = static_cast<const Geo3d_Circle *>(arg);
    Geo3d_Circle_Swc_Fprint(fp, circle, 1, -1);
    // The last argument divides z, so 3 is printed as 1.5 while x, y and the radius stay. The
    // columns are id, type, x, y, z, radius and parent; the variant below takes the type
    // explicitly, where these two print 2.
    Geo3d_Circle_Swc_Fprint_Z(fp, circle, 2, 1, 2.0);
    Geo3d_Circle_Swc_Fprint_T(fp, circle, 3, 2, 5, 1.0);
  };
  EXPECT_EQ(captured(print, &c), "1 2 1 2 3 2.5 -1\n2 2 1 2 1.5 2.5 1\n3 5 1 2 3 2.5 2\n");

  Swc_Node *node = Geo3d_Circle_To_Swc_Node(&c, 8, 7, 2.0, 4, nullptr);
  EXPECT_EQ(node->id, 8);
  EXPECT_EQ(node->d, 2.5);
  EXPECT_EQ(node->z, 1.5);
  // A circle without extent is reported through the node's id, set to -1 even when the node is
  // reused, so callers can recognise it without a null result.
  c.radius = 0;
  Geo3d_Circle_To_Swc_Node(&c, 8, 7, 1.0, 4, node);
  EXPECT_EQ(node->id, -1) << "radius 0";
  Kill_Swc_Node(node);
}

TEST(PointArray, InPlaceOperations)
{
  coordinate_3d_t pts[3] = {{1, 2, 3}, {0, 5, 1}, {-1, 1, 0.5}};
  coordinate_3d_t copy[3];
  // The operations below change points in place, so they run on a copy and leave pts intact for
  // the nearest-point and distance-matrix checks.
  Geo3d_Point_Array_Copy(copy, pts, 3);
  Geo3d_Point_Array_Translate(copy, 3, 1, -1, 2);
  EXPECT_EQ(copy[1][0], 1);
  EXPECT_EQ(copy[1][1], 4);
  EXPECT_EQ(copy[1][2], 3);
  // The last point was moved to (0, 0, 2.5), and the factors 2, 3 and -1 act on x, y and z
  // separately, giving z = -2.5.
  Geo3d_Point_Array_Scale(copy, 3, 2, 3, -1);
  EXPECT_EQ(copy[2][0], 0);
  EXPECT_EQ(copy[2][1], 0);
  EXPECT_EQ(copy[2][2], -2.5);
  // Forward and inverse turns with the same angles must cancel. The first point is (4, 3, -5)
  // before them, hence the y of 3 afterwards.
  Geo3d_Point_Array_Rotate(copy, 3, 0.4, 1.3, 0);
  Geo3d_Point_Array_Rotate(copy, 3, 0.4, 1.3, 1);
  EXPECT_NEAR(copy[0][1], 3, 1e-14);

  // Bending: the point on the axis y = c collapses; others keep their distance from the axis.
  coordinate_3d_t bent[3] = {{1, 2, 7}, {0, 0, 1}, {4, -1, 2}};
  Geo3d_Point_Array_Bend(bent, 3, 2.0);
  EXPECT_EQ(bent[0][0], 1);
  EXPECT_EQ(bent[0][1], 0);
  EXPECT_EQ(bent[0][2], 0);
  // Here z acts as arc length around the axis: the point (0, 0, 1) is 2 away from y = 2, so it
  // turns by 1 / 2 = 0.5 radians.
  EXPECT_NEAR(bent[1][1], 2 - 2 * std::cos(0.5), 1e-15);
  EXPECT_NEAR(bent[1][2], 2 * std::sin(0.5), 1e-15);
  EXPECT_NEAR(std::hypot(bent[2][1] - 2, bent[2][2]), 3, 1e-14);

  double md = -1;
  const double source[3] = {0, 4, 1};
  EXPECT_EQ(Geo3d_Point_Array_Closest(pts, 3, source, &md), 1);
  EXPECT_EQ(md, 1) << "the squared distance";
  coordinate_3d_t ties[2] = {{1, 0, 0}, {-1, 0, 0}};
  const double origin[3] = {0, 0, 0};
  // Both candidates are at distance 1, and the lower index wins a tie.
  EXPECT_EQ(Geo3d_Point_Array_Closest(ties, 2, origin, nullptr), 0);

  double **dist = Geo3d_Point_Array_Distmat(pts, 3, nullptr);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(dist[i][j], i == j ? 0 : std::sqrt(Geo3d_Dist_Sqr(pts[i][0], pts[i][1], pts[i][2], pts[j][0],
                                                                   pts[j][1], pts[j][2])));
    }
  }
  // The rows are separate allocations, so they are released before the table that points to them.
  for (int i = 0; i < 3; ++i) {
    free(dist[i]);
  }
  free(dist);
}

TEST(PointArray, SwcChainRecordAndPrint)
{
  auto print = [](FILE *fp, const void *arg) {
    // Ids count up from 10. The first node takes the given parent 4 and each later one the id
    // before it, which links the points into a chain.
    Geo3d_Point_Array_Swc_Fprint(fp, static_cast<const coordinate_3d_t *>(arg), 3, 10, 4, 0.5, 3);
  };
  const coordinate_3d_t pts[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9.5}};
  EXPECT_EQ(captured(print, pts), "10 3 1 2 3 0.5 4\n11 3 4 5 6 0.5 10\n12 3 7 8 9.5 0.5 11\n");

  Geo3d_Point_Array *pa = Make_Geo3d_Point_Array(2);
  ASSERT_EQ(pa->n, 2);
  Set_Coordinate_3d(pa->array[0], 1, 2, 3);
  Set_Coordinate_3d(pa->array[1], 0.5, 0, -1);
  testing::internal::CaptureStdout();
  Print_Geo3d_Point_Array(pa);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2 3D points:\n1, 2, 3\n0.5, 0, -1\n");
  // Cleaning releases the coordinates and resets the fields but keeps the record itself, so a
  // delete still has to follow.
  Clean_Geo3d_Point_Array(pa);
  EXPECT_EQ(pa->array, nullptr);
  EXPECT_EQ(pa->n, 0);
  Delete_Geo3d_Point_Array(pa);
  Geo3d_Point_Array *empty = New_Geo3d_Point_Array();
  EXPECT_EQ(empty->n, 0);
  Kill_Geo3d_Point_Array(empty);
  // Both release functions accept null and do nothing visible, so callers need no check of their
  // own.
  Kill_Geo3d_Point_Array(nullptr);
  Delete_Geo3d_Point_Array(nullptr);
}

}  // namespace
