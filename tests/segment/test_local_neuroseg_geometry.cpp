#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "image_lib.h"
#include "naive_segment.hpp"
#include "segment_support.hpp"
#include "stack_support.hpp"
#include "tube_stack.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_search.h"
#include "vq_stack_sampling.h"

namespace {

constexpr double pi = 3.14159265358979323846;

using vq_test::Segment_Frame;
using vq_test::Stack_Ptr;

using vq_test::make_locseg;

Segment_Frame frame_of(const Local_Neuroseg &s)
{
  return {{s.pos[0], s.pos[1], s.pos[2]}, s.seg.theta, s.seg.psi, s.seg.alpha};
}

double dist3(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

void expect_near3(const double *got, const double *want, double tol, const char *what)
{
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], tol) << what << " coordinate " << i;
  }
}

// The true axis end of a segment, from the explicit frame.
void frame_point(const Local_Neuroseg &s, double fx, double fy, double fz, double *q)
{
  const double f[3] = {fx, fy, fz};
  frame_of(s).to_stack(f, q);
}

TEST(LocalNeurosegGeometry, CirclesEllipsesAndPlanes)
{
  // r1 2, c 0.1, h 11: the top radius is 3 at the top centre.
  Local_Neuroseg s = make_locseg(2, 0.1, 11, 0.4, 1.1, 10, 20, 30, 0.3, 1.5);
  double top[3];
  frame_point(s, 0, 0, 10, top);
  Geo3d_Circle *circle = Local_Neuroseg_To_Circle(&s, NEUROSEG_TOP, NEUROSEG_CIRCLE_RY, nullptr);
  EXPECT_NEAR(circle->radius, 3.0, 1e-12);
  expect_near3(circle->center, top, 1e-12, "top circle");
  EXPECT_EQ(circle->orientation[0], 0.4);
  EXPECT_EQ(circle->orientation[1], 1.1);

  struct Case {
    Neuropos_Reference_e ref;
    int option;
    double z;
    double radius;
  };
  const Case cases[] = {
      {NEUROSEG_BOTTOM, NEUROSEG_CIRCLE_RX, 0, 3.0},
      {NEUROSEG_CENTER, NEUROSEG_CIRCLE_RY, 5, 2.5},
      {NEUROSEG_CENTER, NEUROSEG_CIRCLE_RXY, 5, 2.5 * std::sqrt(1.5)},
      {NEUROSEG_TOP, NEUROSEG_CIRCLE_RX, 10, 4.5},
  };
  for (const Case &c : cases) {
    Geo3d_Circle *same = Local_Neuroseg_To_Circle(&s, c.ref, c.option, circle);
    EXPECT_EQ(same, circle);
    EXPECT_NEAR(circle->radius, c.radius, 1e-12) << c.ref << " " << c.option;
    double want[3];
    frame_point(s, 0, 0, c.z, want);
    expect_near3(circle->center, want, 1e-12, "circle centre");
    Local_Neuroseg_To_Circle_T(&s, c.z / 10, c.option, circle);
    EXPECT_NEAR(circle->radius, c.radius, 1e-12);
  }
  free(circle);

  Local_Neuroseg_Ellipse *e = Local_Neuroseg_To_Ellipse_Z(&s, 4, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->np.rx, 1.5 * 2.4, 1e-12);
  EXPECT_NEAR(e->np.ry, 2.4, 1e-12);
  EXPECT_EQ(e->np.alpha, 0.3);
  EXPECT_EQ(e->np.offset_x, 0.0);
  double want[3];
  frame_point(s, 0, 0, 4, want);
  expect_near3(e->pos, want, 1e-12, "ellipse position");
  EXPECT_EQ(Local_Neuroseg_Central_Ellipse(&s, e), e);
  EXPECT_NEAR(e->np.ry, 2.5, 1e-12);
  EXPECT_EQ(Local_Neuroseg_To_Ellipse_T(&s, 1.0, e), e);
  EXPECT_NEAR(e->np.ry, 3.0, 1e-12);
  EXPECT_EQ(Local_Neuroseg_To_Ellipse(&s, e, NEUROSEG_BOTTOM), e);
  EXPECT_NEAR(e->np.ry, 2.0, 1e-12);

  // A narrowing cone whose radius reaches 0: no slice, the record untouched.
  Local_Neuroseg narrow = make_locseg(2, -0.5, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(Local_Neuroseg_To_Ellipse_Z(&narrow, 4, e), nullptr);
  EXPECT_EQ(Local_Neuroseg_To_Ellipse(&narrow, e, NEUROSEG_BOTTOM), e);
  EXPECT_EQ(Local_Neuroseg_To_Ellipse_Z(&narrow, 5, e), nullptr);
  EXPECT_EQ(e->np.ry, 2.0);
  EXPECT_EQ(Local_Neuroseg_To_Ellipse_Z(&narrow, 4, nullptr), nullptr);
  EXPECT_EQ(Local_Neuroseg_To_Plane(&narrow, 6, nullptr), nullptr);
  free(e);

  Geo3d_Ellipse *ge = Local_Neuroseg_To_Geo3d_Ellipse_Z(&s, nullptr, 4);
  EXPECT_NEAR(ge->radius, 2.4, 1e-12);
  EXPECT_EQ(ge->scale, 1.5);
  EXPECT_EQ(ge->alpha, 0.3);
  expect_near3(ge->center, want, 1e-12, "Geo3d ellipse centre");
  free(ge);

  Local_Neuroseg_Plane *plane = Local_Neuroseg_To_Plane(&s, 4, nullptr);
  ASSERT_NE(plane, nullptr);
  EXPECT_NEAR(plane->np.r, 2.4, 1e-12);
  EXPECT_EQ(plane->np.theta, 0.4);
  expect_near3(plane->pos, want, 1e-12, "plane position");
  plane->np.offset_x = 1.0;
  Local_Neuroseg *from_plane = Local_Neuroseg_From_Plane(nullptr, plane);
  coordinate_3d_t pc;
  Local_Neuroseg_Plane_Center(plane, pc);
  expect_near3(from_plane->pos, pc, 1e-12, "segment from plane");
  EXPECT_EQ(from_plane->seg.h, 1.0);
  EXPECT_EQ(from_plane->seg.r1, plane->np.r);
  EXPECT_EQ(from_plane->seg.c, plane->np.r);
  EXPECT_EQ(from_plane->seg.scale, 1.0);
  free(from_plane);
  free(plane);
}

TEST(LocalNeurosegGeometry, FromCircleBallAndHalo)
{
  Geo3d_Circle circle = {2.5, {4, 5, 6}, {0.7, -0.2}};
  Local_Neuroseg s = make_locseg(1, 0.3, 9, 0, 0, 0, 0, 0, 0.4, 2.0);
  s.seg.curvature = 1.0;
  EXPECT_EQ(Local_Neuroseg_From_Geo3d_Circle(&s, &circle), &s);
  EXPECT_EQ(s.seg.r1, 2.5);
  EXPECT_EQ(s.seg.c, 0.0);
  EXPECT_EQ(s.seg.h, 1.0);
  EXPECT_EQ(s.seg.curvature, 0.0);
  EXPECT_EQ(s.seg.alpha, 0.4);
  EXPECT_EQ(s.seg.scale, 2.0);
  expect_near3(s.pos, circle.center, 1e-12, "centre at the circle");
  Local_Neuroseg *made = Local_Neuroseg_From_Geo3d_Circle(nullptr, &circle);
  EXPECT_EQ(made->seg.scale, 1.0);
  free(made);

  Local_Neuroseg t = make_locseg(2, 0.2, 11, 0.5, 0.3, 1, 2, 3, 0, 1.5);
  Geo3d_Ball *ball = Local_Neuroseg_Ball_Bound(&t, nullptr);
  double centre[3];
  frame_point(t, 0, 0, 5, centre);
  expect_near3(ball->center, centre, 1e-12, "ball centre");
  EXPECT_DOUBLE_EQ(ball->r, std::sqrt(std::pow(4.0 * 1.5, 2) + 121.0) / 2.0);
  Kill_Geo3d_Ball(ball);

  // The eight halo points lie on the central outline (rx 3 * 1.5, ry 3, alpha 0.6) at angles k pi/4.
  t.seg.alpha = 0.6;
  coordinate_3d_t *halo = Local_Neuroseg_Halo_Points(&t, 8, nullptr);
  for (int k = 0; k < 8; ++k) {
    double want[3];
    frame_point(t, 4.5 * std::cos(k * pi / 4), 3.0 * std::sin(k * pi / 4), 5, want);
    expect_near3(halo[k], want, 1e-9, "halo point");
  }
  free(halo);
}

TEST(LocalNeurosegGeometry, FromField)
{
  // Points along a line in direction d with variance 4 along it and 1 across (in y' only): e1 4,
  // e2 1, so h = iround(6.4) + 1 = 7 and r1 = 2.
  const double d[3] = {0.6, 0.0, 0.8};
  const double across[3] = {0.0, 1.0, 0.0};
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(4);
  const double a[4][2] = {{2.0, 1.0}, {-2.0, 1.0}, {2.0, -1.0}, {-2.0, -1.0}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      field->points[i][k] = 10.0 + a[i][0] * d[k] + a[i][1] * across[k];
    }
    field->values[i] = 1.0;
  }
  Local_Neuroseg s = make_locseg(1, 0.1, 3, 0, 0, 0, 0, 0, 0.2, 1.3);
  ASSERT_EQ(Local_Neuroseg_From_Field(field, &s), &s);
  EXPECT_EQ(s.seg.h, 7.0);
  EXPECT_NEAR(s.seg.r1, 2.0, 1e-6);
  EXPECT_EQ(s.seg.c, 0.1);
  EXPECT_EQ(s.seg.scale, 1.3);
  double n[3];
  Local_Neuroseg_Normal(&s, n);
  EXPECT_NEAR(std::fabs(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]), 1.0, 1e-9);
  double c[3];
  Local_Neuroseg_Center(&s, c);
  const double ten[3] = {10, 10, 10};
  expect_near3(c, ten, 1e-9, "centre at the centroid");

  // A spread of at most 1 along the main axis (variance 0.64) gives no segment and leaves the record.
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      field->points[i][k] = 10.0 + 0.4 * a[i][0] * d[k];
    }
  }
  const Local_Neuroseg before = s;
  EXPECT_EQ(Local_Neuroseg_From_Field(field, &s), nullptr);
  EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);
  Kill_Geo3d_Scalar_Field(field);
}

// Scaling a stack's axes moves the bottom and top as it moves any point (for cos theta >= 0).
TEST(LocalNeurosegGeometry, ScaleMovesEndsAsPoints)
{
  const double orientations[][2] = {{0.0, 0.0}, {0.3, 1.0}, {1.2, -2.0}, {pi / 2, 0.4}, {0.9, 3.0}};
  const double scalings[][2] = {{1.0, 2.0}, {0.5, 1.0}, {2.0, 0.25}, {1.7, 1.7}, {1.0, 1.0}};
  for (const auto &o : orientations) {
    for (const auto &k : scalings) {
      for (int form = 0; form < 3; ++form) {
        const double a = form == 2 ? 1.0 : k[0];
        const double b = form == 0 ? k[1] : form == 1 ? 1.0 : 1.0 / k[1];
        Local_Neuroseg s = make_locseg(2, 0.1, 9, o[0], o[1], 3, -4, 5, 0, 1.2);
        double bottom[3], top[3];
        Local_Neuroseg_Bottom(&s, bottom);
        Local_Neuroseg_Top(&s, top);
        if (form == 0) {
          Local_Neuroseg_Scale(&s, a, b);
        } else if (form == 1) {
          Local_Neuroseg_Scale_XY(&s, a);
        } else {
          Local_Neuroseg_Scale_Z(&s, k[1]);
        }
        const double want_bottom[3] = {bottom[0] * a, bottom[1] * a, bottom[2] * b};
        const double want_top[3] = {top[0] * a, top[1] * a, top[2] * b};
        double got[3];
        Local_Neuroseg_Bottom(&s, got);
        expect_near3(got, want_bottom, 1e-12, "bottom");
        Local_Neuroseg_Top(&s, got);
        expect_near3(got, want_top, 1e-12, "top");
        // The y radius follows the cross-section's y axis (0, cos theta, sin theta) before psi.
        const double f = std::hypot(a * std::cos(o[0]), b * std::sin(o[0]));
        EXPECT_NEAR(s.seg.r1, 2.0 * f, 1e-12);
        EXPECT_NEAR(s.seg.scale * s.seg.r1, 1.2 * 2.0 * a, 1e-12);
      }
    }
  }
}

TEST(LocalNeurosegGeometry, EndChanges)
{
  Local_Neuroseg s = make_locseg(2, 0.1, 11, 0.4, 0.8, 5, 6, 7);
  const Local_Neuroseg before = s;
  // A new top 0.05 from the bottom: height 1, the orientation and position kept.
  double near_bottom[3] = {5.03, 6.04, 7.0};
  Local_Neuroseg_Change_Top(&s, near_bottom);
  EXPECT_EQ(s.seg.h, 1.0);
  EXPECT_EQ(s.seg.theta, before.seg.theta);
  EXPECT_EQ(s.seg.psi, before.seg.psi);
  EXPECT_EQ(memcmp(s.pos, before.pos, sizeof s.pos), 0);

  // Ends anywhere, the other end staying, also pointing downwards.
  const double targets[][3] = {{15, 6, 7}, {5, 6, -3}, {0, 0, 0}, {-3, 8, 20}};
  for (const auto &t : targets) {
    s = before;
    double bottom[3];
    Local_Neuroseg_Bottom(&s, bottom);
    Local_Neuroseg_Change_Top(&s, t);
    double got[3];
    Local_Neuroseg_Top(&s, got);
    expect_near3(got, t, 1e-12, "new top");
    Local_Neuroseg_Bottom(&s, got);
    expect_near3(got, bottom, 1e-12, "bottom kept");
    EXPECT_NEAR(s.seg.h, dist3(t, bottom) + 1.0, 1e-12);

    s = before;
    double top[3];
    Local_Neuroseg_Top(&s, top);
    Local_Neuroseg_Change_Bottom(&s, t);
    Local_Neuroseg_Bottom(&s, got);
    expect_near3(got, t, 1e-12, "new bottom");
    Local_Neuroseg_Top(&s, got);
    expect_near3(got, top, 1e-12, "top kept");

    Local_Neuroseg_Set_Bottom_Top(&s, t, bottom);
    Local_Neuroseg_Bottom(&s, got);
    expect_near3(got, t, 1e-12, "set bottom");
    Local_Neuroseg_Top(&s, got);
    expect_near3(got, bottom, 1e-12, "set top");
  }

  // A new bottom next to the top collapses the segment there, not at the old bottom.
  s = before;
  double top[3];
  Local_Neuroseg_Top(&s, top);
  const double close_to_top[3] = {top[0] + 0.05, top[1], top[2]};
  Local_Neuroseg_Change_Bottom(&s, close_to_top);
  EXPECT_EQ(s.seg.h, 1.0);
  expect_near3(s.pos, close_to_top, 0, "collapsed at the new bottom");
}

TEST(LocalNeurosegGeometry, StretchAndChop)
{
  const Local_Neuroseg base = make_locseg(2, 0.1, 11, 0.6, -0.4, 1, 2, 3);
  double bottom[3], top[3], got[3];
  Local_Neuroseg_Bottom(&base, bottom);
  Local_Neuroseg_Top(&base, top);

  Local_Neuroseg s = base;
  Local_Neuroseg_Stretch(&s, 1.5, 1.0, 1);  // L = 16
  EXPECT_NEAR(s.seg.h, 17.0, 1e-12);
  Local_Neuroseg_Bottom(&s, got);
  expect_near3(got, bottom, 1e-12, "stretch up keeps the bottom");

  s = base;
  Local_Neuroseg_Stretch(&s, 0.5, 0.0, -1);  // L = 5: the bottom moves to offset 5
  EXPECT_NEAR(s.seg.h, 6.0, 1e-12);
  Local_Neuroseg_Top(&s, got);
  expect_near3(got, top, 1e-12, "stretch down keeps the top");

  s = base;
  Local_Neuroseg_Stretch(&s, 2.0, 0.0, 0);
  double first_top[3];
  Local_Neuroseg_Axis_Position(&base, first_top, 10.0);
  Local_Neuroseg_Top(&s, got);
  expect_near3(got, first_top, 1e-12, "both ways: the top at L / 2");
  EXPECT_NEAR(s.seg.h, 11.0 + 5.0, 1e-12);  // the bottom went to ((h - 1) - L) / 2 = -5
  EXPECT_DEATH(Local_Neuroseg_Stretch(&s, 1, 0, 2), "data value error");

  s = base;
  Local_Neuroseg_Chop(&s, 0.5);
  EXPECT_EQ(s.seg.h, 6.0);
  EXPECT_EQ(s.seg.r1, 2.0);
  Local_Neuroseg_Bottom(&s, got);
  expect_near3(got, bottom, 0, "chop keeps the bottom");

  s = base;
  Local_Neuroseg_Chop(&s, 0.0);
  EXPECT_EQ(s.seg.h, 1.0);
  EXPECT_EQ(s.seg.r1, 2.0);
  expect_near3(s.pos, top, 1e-12, "chop 0: height 1 at the old top");

  s = base;
  Local_Neuroseg_Chop(&s, -0.3);
  EXPECT_NEAR(s.seg.h, 4.0, 1e-12);
  EXPECT_NEAR(s.seg.r1, 2.3, 1e-12);
  Local_Neuroseg_Top(&s, got);
  expect_near3(got, top, 1e-12, "negative chop keeps the top");
}

TEST(LocalNeurosegGeometry, RotateTranslateNext)
{
  Local_Neuroseg s = make_locseg(2, 0, 11, 0.3, 0.2, 1, 2, 3);
  double want_theta = 0.3, want_psi = 0.2;
  Geo3d_Rotate_Orientation(0.5, 1.0, &want_theta, &want_psi);
  Local_Neuroseg_Rotate(&s, 0.5, 1.0);
  EXPECT_EQ(s.seg.theta, want_theta);
  EXPECT_EQ(s.seg.psi, want_psi);
  const double offset[3] = {1, -2, 0.5};
  Local_Neuroseg_Translate(&s, offset);
  EXPECT_EQ(s.pos[0], 2.0);
  EXPECT_EQ(s.pos[1], 0.0);
  EXPECT_EQ(s.pos[2], 3.5);

  Local_Neuroseg *next = Next_Local_Neuroseg(&s, nullptr, 0.5);
  double want[3];
  Local_Neuroseg_Axis_Position(&s, want, 5.0);
  expect_near3(next->pos, want, 0, "next bottom");
  Neuroseg shape;
  Next_Neuroseg(&s.seg, &shape, 0.5);
  EXPECT_EQ(memcmp(&shape, &next->seg, sizeof shape), 0);
  // In place: the position still comes from the segment as it was.
  Next_Local_Neuroseg(&s, &s, 0.5);
  expect_near3(s.pos, want, 0, "next in place");
  free(next);
}

// Point_Dist of a cylinder (the bottom radius, height span extended by res / 2 at the bottom and cut
// by it at the top) against the distance to that solid written out.
TEST(LocalNeurosegGeometry, PointDistAgainstSolidCylinder)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-12, 22);
  const struct {
    double r1, h, theta, psi, scale, res;
  } shapes[] = {{2, 11, 0.4, 1.0, 1.0, 1.0}, {1.5, 7, 2.0, -0.5, 2.0, 0.5}, {3, 15, 0.0, 0.0, 0.6, 2.0}};
  for (const auto &sh : shapes) {
    // A cone's coefficient plays no part: the distance is to the bottom radius's cylinder.
    const Local_Neuroseg s = make_locseg(sh.r1, 0.2, sh.h, sh.theta, sh.psi, 1, 2, 3, 0, sh.scale);
    const Segment_Frame frame = frame_of(s);
    // Ellipse_Point_Distance iterates to 1e-5, which leaves the outline distance of a true ellipse
    // up to some 1e-5 long; a circle's is exact.
    const double tol = sh.scale == 1.0 ? 1e-9 : 5e-5;
    for (int i = 0; i < 200; ++i) {
      const double f[3] = {u(rng) / 2, u(rng) / 2, u(rng)};
      double q[3];
      frame.to_stack(f, q);
      const double lo = -sh.res / 2, hi = sh.h - sh.res / 2;
      const double dz = f[2] < lo ? lo - f[2] : f[2] > hi ? f[2] - hi : 0.0;
      const bool in = std::pow(f[0] / (sh.scale * sh.r1), 2) + std::pow(f[1] / sh.r1, 2) <= 1.0;
      const double e = in ? 0.0 : vq_test::naive_ellipse_distance(f[0], f[1], sh.scale * sh.r1, sh.r1);
      EXPECT_NEAR(Local_Neuroseg_Point_Dist(&s, q[0], q[1], q[2], sh.res), std::hypot(dz, e), tol)
          << f[0] << " " << f[1] << " " << f[2];
    }
  }
  // On the axis of a segment with h 11 and res 1: 0 at offset h - 0.5, 0.5 at offset h.
  const Local_Neuroseg s = make_locseg(2, 0, 11, 0.7, 0.2, 1, 2, 3);
  for (const auto &c : {std::pair{10.5, 0.0}, std::pair{11.0, 0.5}, std::pair{-1.0, 0.5}, std::pair{3.0, 0.0}}) {
    double q[3];
    frame_point(s, 0, 0, c.first, q);
    EXPECT_NEAR(Local_Neuroseg_Point_Dist(&s, q[0], q[1], q[2], 1.0), c.second, 1e-12) << c.first;
  }
}

// Point_Dist_S against the surface written out: the hit zone gives 0; between the ends the nearest of
// the slice at the point's height and the slices at 0.5, 1, ... below h - 1; beyond them the end disc.
double naive_surface_distance(const Local_Neuroseg &s, const double *f)
{
  const double r1 = s.seg.r1, sc = s.seg.scale, h = s.seg.h;
  const double c = h == 1.0 ? s.seg.c : std::max(s.seg.c, (0.5 - r1) / (h - 1.0));
  const auto radius = [&](double z) { return r1 + c * z; };
  const auto inside = [&](double r) { return std::pow(f[0] / (sc * r), 2) + std::pow(f[1] / r, 2) <= 1.0; };
  if (f[2] >= -0.5 && f[2] <= h - 0.5 && inside(radius(f[2]))) {
    return 0.0;
  }
  const double top = h - 1.0;
  if (f[2] > 0 && f[2] < top) {
    double best = vq_test::naive_ellipse_distance(f[0], f[1], sc * radius(f[2]), radius(f[2]));
    for (double t = 0.5; c != 0.0 && t < top; t += 0.5) {
      best = std::min(best, std::hypot(f[2] - t, vq_test::naive_ellipse_distance(f[0], f[1], sc * radius(t), radius(t))));
    }
    return best;
  }
  const double z_end = f[2] >= top ? top : 0.0;
  const double r = radius(z_end);
  const double e = inside(r) ? 0.0 : vq_test::naive_ellipse_distance(f[0], f[1], sc * r, r);
  return std::hypot(f[2] - z_end, e);
}

TEST(LocalNeurosegGeometry, SurfaceDistanceAgainstOracle)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-14, 24);
  const struct {
    double r1, c, h, theta, psi, alpha, scale;
  } shapes[] = {
      {2, 0, 11, 0.4, 1.0, 0.5, 1.0},    // cylinder
      {1.5, 0, 7, 2.0, -0.5, 1.2, 2.0},  // elliptic cylinder, theta beyond pi/2
      {1, 0.3, 11, 0.8, 0.3, 0.2, 1.4},  // widening cone
      {4, -0.2, 9, 1.3, 2.2, 0.0, 0.7},  // narrowing cone
  };
  for (const auto &sh : shapes) {
    const Local_Neuroseg s = make_locseg(sh.r1, sh.c, sh.h, sh.theta, sh.psi, 4, -2, 6, sh.alpha, sh.scale);
    const Segment_Frame frame = frame_of(s);
    const double tol = sh.scale == 1.0 ? 1e-9 : 5e-5;
    for (int i = 0; i < 150; ++i) {
      const double f[3] = {u(rng) / 2, u(rng) / 2, u(rng)};
      double q[3], pt[3];
      frame.to_stack(f, q);
      const double d = Local_Neuroseg_Point_Dist_S(&s, q[0], q[1], q[2], pt);
      ASSERT_NEAR(d, naive_surface_distance(s, f), tol) << f[0] << " " << f[1] << " " << f[2];
      // The nearest point lies on the surface: on a slice outline (to the 1e-5 of
      // Ellipse_Point_Distance), or, beyond an end over its disc, at that end's centre.
      if (d > 0) {
        double g[3];
        frame.to_frame(pt, g);
        const double cp = s.seg.h == 1 ? s.seg.c : std::max(s.seg.c, (0.5 - s.seg.r1) / (s.seg.h - 1));
        const double r = s.seg.r1 + cp * g[2];
        const double level = std::pow(g[0] / (sh.scale * r), 2) + std::pow(g[1] / r, 2);
        const bool beyond = f[2] <= 0 || f[2] >= sh.h - 1;
        const double end_z = f[2] <= 0 ? 0.0 : sh.h - 1;
        const double re = s.seg.r1 + cp * end_z;
        const bool over_disc = beyond && std::pow(f[0] / (sh.scale * re), 2) + std::pow(f[1] / re, 2) <= 1.0;
        if (over_disc) {
          EXPECT_NEAR(g[0], 0.0, 1e-9);
          EXPECT_NEAR(g[1], 0.0, 1e-9);
          EXPECT_NEAR(g[2], end_z, 1e-9);
        } else {
          EXPECT_NEAR(dist3(pt, q), d, 1e-9) << f[0] << " " << f[1] << " " << f[2];
          EXPECT_NEAR(level, 1.0, 1e-4) << g[0] << " " << g[1] << " " << g[2];
          EXPECT_GE(g[2], -1e-9);
          EXPECT_LE(g[2], sh.h - 1 + 1e-9);
        }
      } else {
        expect_near3(pt, q, 0, "inside: the point itself");
      }
    }
  }
  // The bottom centre is inside; a point 2 below it is 2 away, nearest the bottom centre.
  const Local_Neuroseg s = make_locseg(2, 0.1, 11, 0.5, 0.9, 3, 4, 5);
  EXPECT_EQ(Local_Neuroseg_Point_Dist_S(&s, 3, 4, 5, nullptr), 0.0);
  double below[3], pt[3];
  frame_point(s, 0, 0, -2, below);
  EXPECT_NEAR(Local_Neuroseg_Point_Dist_S(&s, below[0], below[1], below[2], pt), 2.0, 1e-12);
  expect_near3(pt, s.pos, 1e-12, "nearest is the bottom centre");
}

TEST(LocalNeurosegGeometry, LineSegmentDistances)
{
  const Local_Neuroseg s = make_locseg(1, 0, 11, 0, 0, 0, 0, 0);
  // A line parallel to the axis 5 away: 4 from the cylinder; its nearest surface point at x 1.
  const double start[3] = {5, 0, 1}, end[3] = {5, 0, 8};
  EXPECT_NEAR(Local_Neuroseg_Lineseg_Dist(&s, start, end, 1.0), 4.0, 1e-12);
  double pos[3];
  EXPECT_NEAR(Local_Neuroseg_Lineseg_Dist_S(&s, start, end, pos), 4.0, 1e-12);
  EXPECT_NEAR(pos[0], 1.0, 1e-12);
  EXPECT_NEAR(pos[2], 1.0, 1e-12);  // the start stays best on ties

  // A line approaching the segment: the best sample is its last, at (2, 0, 5).
  const double a[3] = {9, 0, 5}, b[3] = {2, 0, 5};
  EXPECT_NEAR(Local_Neuroseg_Lineseg_Dist_S(&s, a, b, pos), 1.0, 1e-12);
  EXPECT_NEAR(pos[0], 1.0, 1e-12);
  EXPECT_NEAR(pos[2], 5.0, 1e-12);
  // It stops at the first sample inside.
  const double through[3] = {-9, 0, 5};
  EXPECT_EQ(Local_Neuroseg_Lineseg_Dist(&s, a, through, 1.0), 0.0);
  EXPECT_EQ(Local_Neuroseg_Lineseg_Dist_S(&s, a, through, nullptr), 0.0);

  // A step that cannot advance gives the start's distance instead of walking forever.
  for (double res : {0.0, -1.0, double(NAN)}) {
    EXPECT_EQ(Local_Neuroseg_Lineseg_Dist(&s, a, through, res), Local_Neuroseg_Point_Dist(&s, 9, 0, 5, res)) << res;
  }
  // Shorter than the step: the start alone.
  const double short_end[3] = {8.5, 0, 5};
  EXPECT_EQ(Local_Neuroseg_Lineseg_Dist(&s, a, short_end, 1.0), Local_Neuroseg_Point_Dist(&s, 9, 0, 5, 1.0));

  // Dist2: the axis of one segment against the surface of another.
  const Local_Neuroseg other = make_locseg(1, 0, 5, 0, 0, 5, 0, 2);
  EXPECT_NEAR(Local_Neuroseg_Dist2(&other, &s, nullptr), 4.0, 1e-12);
}

TEST(LocalNeurosegGeometry, AxisComparisons)
{
  // Two skew axes: along z at the origin (h 11) and along x at y 3, z 5 (from x 2 to 10).
  const Local_Neuroseg a = make_locseg(1, 0, 11, 0, 0, 0, 0, 0);
  Local_Neuroseg b = make_locseg(1, 0, 9, pi / 2, pi / 2, 2, 3, 5);
  double bt[3];
  Local_Neuroseg_Top(&b, bt);
  ASSERT_NEAR(bt[0], 10, 1e-12);
  EXPECT_NEAR(Local_Neuroseg_Planar_Dist_L(&a, &b), 3.0, 1e-12);
  double t1, t2;
  EXPECT_NEAR(Local_Neuroseg_Intersect(&a, &b, &t1, &t2), std::hypot(2.0, 3.0), 1e-12);
  EXPECT_NEAR(t1, 0.5, 1e-12);
  EXPECT_NEAR(t2, 0.0, 1e-12);
  EXPECT_NEAR(Local_Neuroseg_Planar_Dist(&a, &b), std::hypot(2.0, 3.0), 1e-12);

  // Fixon: the top of the first on the second's axis.
  const Local_Neuroseg c = make_locseg(1, 0, 6, 0, 0, 4, 3, 0);  // top at (4, 3, 5)
  double t;
  EXPECT_EQ(Local_Neuroseg_Fixon(&c, &b, &t), NEUROSEG_TOP);
  EXPECT_NEAR(t, 0.25, 1e-12);
  const Local_Neuroseg d = make_locseg(1, 0, 6, 0, 0, 4, 3.01, 0);
  EXPECT_EQ(Local_Neuroseg_Fixon(&d, &b, nullptr), NEUROSEG_BOTTOM);

  Local_Neuroseg z = make_locseg(1, 0, 5, pi / 3, 0.2, 0, 0, 0);
  EXPECT_NEAR(Local_Neuroseg_Zscore(&z), 4.0 * 0.5 / 5.0, 1e-12);
}

TEST(LocalNeurosegGeometry, TangentCompareTable)
{
  const double t2 = 1.2;  // a direction (-sin, 0, cos) through psi = -pi/2
  struct Case {
    double b2[3];
    double theta1, psi1, theta2, psi2;
    int want;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0, 0, 0, 0},
      {{0, 0, 0}, 0, 0, 0.4, 0, 1},
      {{5, 0, 0}, 0, 0, 0, 0, 2},
      {{5, 0, 0}, 0, 0, 0.5, 0, 3},
      {{5, 0, 0}, 0, 0, 0.5, pi / 2, 4},
      {{0, 0, 5}, 0, 0, 0, 0, -11},
      {{5, 0, 1}, 0, 0, t2, -pi / 2, -12},
      {{0, 0, -5}, 0, 0, 0, 0, 11},
      {{-5, 0, -1}, 0, 0, t2, -pi / 2, 12},
  };
  for (const Case &c : cases) {
    const Local_Neuroseg s1 = make_locseg(2, 0, 11, c.theta1, c.psi1, 1, 2, 3);
    const Local_Neuroseg s2 =
        make_locseg(2, 0, 11, c.theta2, c.psi2, 1 + c.b2[0], 2 + c.b2[1], 3 + c.b2[2]);
    EXPECT_EQ(Local_Neuroseg_Tangent_Compare(&s1, &s2), c.want);
  }
}

TEST(LocalNeurosegGeometry, ConnectionFeatures)
{
  const Local_Neuroseg a = make_locseg(2, 0, 11, 0, 0, 10, 10, 0);
  const Local_Neuroseg b = make_locseg(1, 0, 11, pi / 2, 0, 13, 10, 14);
  Stack_Ptr stack(Make_Stack(GREY, 4, 4, 4));
  memset(stack->array, 7, 64);
  const double res[3] = {1, 1, 2};
  int n = 0;
  double *feat = Locseg_Conn_Feature(&a, &b, stack.get(), res, nullptr, &n);
  ASSERT_EQ(n, 9);
  // a runs along z from (10, 10, 0) to z 10; b along -y from (13, 10, 14). In x units z doubles:
  // a reaches z 20 and b lies at z 28, its z radius 2.
  EXPECT_NEAR(feat[0], 3.0, 1e-12);
  EXPECT_NEAR(feat[1], 3.0, 1e-12);
  EXPECT_NEAR(feat[2], std::hypot(3.0, 8.0), 1e-12);
  EXPECT_NEAR(feat[3], 5.0, 1e-12);
  EXPECT_EQ(feat[4], 2.0);
  EXPECT_EQ(feat[5], 1.0);
  EXPECT_NEAR(feat[6], pi / 2, 1e-12);
  EXPECT_NEAR(feat[7], vq_test::naive_ellipse_distance(-3.0, -8.0, 1.0, 2.0), 5e-5);
  EXPECT_NEAR(feat[8], 4.0, 1e-12);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(stack->array[i], 7);
  }
  double given[9];
  EXPECT_EQ(Locseg_Conn_Feature(&a, &b, nullptr, res, given, &n), given);
  EXPECT_EQ(memcmp(given, feat, sizeof given), 0);
  free(feat);
}

// Each of the eleven test points, alone on a set voxel, gives its own number.
TEST(LocalNeurosegGeometry, HitMaskEachPoint)
{
  const double z_scale = 0.5;
  const Local_Neuroseg s = make_locseg(4, 0, 12, 0.5, 0.7, 20, 20, 30, 0.3, 1.5);
  std::vector<std::array<int, 3>> voxels;
  const double offsets[3] = {4.0, 6.0, 8.0};
  for (double o : offsets) {
    double q[3];
    frame_point(s, 0, 0, o, q);
    voxels.push_back({int(std::lround(q[0])), int(std::lround(q[1])), int(std::lround(q[2] * z_scale))});
  }
  for (int k = 0; k < 8; ++k) {
    double q[3];
    const double r = 4.0;
    frame_point(s, 1.5 * r * std::cos(k * pi / 4), r * std::sin(k * pi / 4), 5.5, q);
    voxels.push_back({int(std::lround(q[0])), int(std::lround(q[1])), int(std::lround(q[2] * z_scale))});
  }
  ASSERT_EQ((std::set<std::array<int, 3>>(voxels.begin(), voxels.end()).size()), 11u);
  Stack_Ptr mask(Make_Stack(GREY, 40, 40, 40));
  for (int i = 0; i < 11; ++i) {
    memset(mask->array, 0, 64000);
    Set_Stack_Pixel(mask.get(), voxels[i][0], voxels[i][1], voxels[i][2], 0, 1);
    EXPECT_EQ(Local_Neuroseg_Hit_Mask(&s, mask.get(), z_scale), i + 1);
  }
  memset(mask->array, 1, 64000);
  EXPECT_EQ(Local_Neuroseg_Hit_Mask(&s, mask.get(), z_scale), 1);
  // A diverged segment tests nothing, however full the mask.
  for (double bad : {double(NAN), 1e300, -3e9}) {
    Local_Neuroseg d = s;
    d.pos[0] = bad;
    EXPECT_EQ(Local_Neuroseg_Hit_Mask(&d, mask.get(), z_scale), 0) << bad;
  }
  // Only the axis point at h / 2 on a set voxel: 2.
  const Local_Neuroseg small = make_locseg(1, 0, 12, 0, 0, 5, 5, 2);
  Stack_Ptr m2(Make_Stack(GREY, 12, 12, 20));
  memset(m2->array, 0, 12 * 12 * 20);
  Set_Stack_Pixel(m2.get(), 5, 5, 8, 0, 3);
  EXPECT_EQ(Local_Neuroseg_Hit_Mask(&small, m2.get(), 1.0), 2);
}

TEST(LocalNeurosegGeometry, SamplesAndSignal)
{
  std::vector<vq_test::Tube> tubes = {{{16, 16, 0}, {0, 0, 1}, 2.0}};
  Stack_Ptr stack(vq_test::make_tube_stack(FLOAT32, 32, 32, 40, 1.0, tubes));
  const Local_Neuroseg s = make_locseg(2, 0, 11, 0.2, 0.3, 16, 16, 10);
  double c[3];
  Local_Neuroseg_Center(&s, c);
  EXPECT_EQ(Local_Neuroseg_Center_Sample(&s, stack.get(), 1.0), Stack_Point_Sampling(stack.get(), c[0], c[1], c[2]));
  EXPECT_EQ(Local_Neuroseg_Center_Sample(&s, stack.get(), 2.0),
            Stack_Point_Sampling(stack.get(), c[0], c[1], c[2] * 2.0));

  double best = -INFINITY;
  double p[3];
  Local_Neuroseg_Top(&s, p);
  best = std::max(best, Stack_Point_Sampling(stack.get(), p[0], p[1], p[2]));
  for (double t : {0.6, 0.7, 0.8, 0.9}) {
    Local_Neuroseg_Axis_Position(&s, p, 11 * t);
    best = std::max(best, Stack_Point_Sampling(stack.get(), p[0], p[1], p[2]));
  }
  EXPECT_DOUBLE_EQ(Local_Neuroseg_Top_Sample(&s, stack.get(), 1.0), best);
  // The top outside the stack: the remaining samples still count.
  const Local_Neuroseg out = make_locseg(2, 0, 40, 0, 0, 16, 16, 10);
  EXPECT_FALSE(std::isnan(Local_Neuroseg_Top_Sample(&out, stack.get(), 1.0)));

  Stack_Fit_Score fs;
  fs.n = 1;
  fs.options[0] = STACK_FIT_MEAN_SIGNAL;
  const double mean = Local_Neuroseg_Score_P(&s, stack.get(), 1.0, &fs);
  EXPECT_EQ(Local_Neuroseg_Average_Signal(&s, stack.get(), 1.0), mean);
  fs.options[0] = STACK_FIT_LOW_MEAN_SIGNAL;
  EXPECT_EQ(Local_Neuroseg_Average_Weak_Signal(&s, stack.get(), 1.0), Local_Neuroseg_Score_P(&s, stack.get(), 1.0, &fs));
  EXPECT_GT(mean, 10.0);
  Local_Neuroseg flat = s;
  flat.seg.r1 = -1;
  EXPECT_EQ(Local_Neuroseg_Average_Signal(&flat, stack.get(), 1.0), 0.0);
  flat = s;
  flat.seg.scale = NAN;
  EXPECT_EQ(Local_Neuroseg_Average_Weak_Signal(&flat, stack.get(), 1.0), 0.0);
}

// A bright tube along z with a dark gap from z 20 to 29: a segment from z 4 to 24 ends at its last
// slab before the gap (slab 8 of 11, at z 4 + 8 * 21 / 11).
TEST(LocalNeurosegGeometry, BreakGapAtDarkGap)
{
  std::vector<vq_test::Tube> tubes = {{{16, 16, 0}, {0, 0, 1}, 1.5, 0, 19},
                                      {{16, 16, 0}, {0, 0, 1}, 1.5, 30, 60}};
  Stack_Ptr stack(vq_test::make_tube_stack(FLOAT32, 32, 32, 60, 1.0, tubes, 0.0, 100.0));
  Local_Neuroseg s = make_locseg(1.5, 0, 21, 0, 0, 16, 16, 4);
  double profile[11];
  Local_Neuroseg_Height_Profile(&s, stack.get(), 1.0, 11, STACK_FIT_MEAN_SIGNAL, nullptr, profile);
  const double brightest = *std::max_element(profile, profile + 11);
  ASSERT_GT(profile[8] * 10, brightest);
  ASSERT_EQ(profile[9], 0.0);
  ASSERT_EQ(profile[10], 0.0);
  Local_Neuroseg_Break_Gap(&s, stack.get(), 1.0);
  EXPECT_NEAR(s.seg.h, 20.0 * 9 / 11 + 1.0, 1e-12);
  EXPECT_EQ(s.pos[2], 4.0);

  // Bright at both ends of a long gap (z 13 to 27): halved first (h 16, to z 17), then cut before
  // the gap.
  tubes = {{{16, 16, 0}, {0, 0, 1}, 1.5, 0, 12}, {{16, 16, 0}, {0, 0, 1}, 1.5, 28, 60}};
  Stack_Ptr gap(vq_test::make_tube_stack(FLOAT32, 32, 32, 60, 1.0, tubes, 0.0, 100.0));
  Local_Neuroseg across = make_locseg(1.5, 0, 31, 0, 0, 16, 16, 2);
  Local_Neuroseg_Break_Gap(&across, gap.get(), 1.0);
  EXPECT_LT(across.seg.h, 16.0);
  EXPECT_GT(across.seg.h, 9.0);
  EXPECT_EQ(across.pos[2], 2.0);

  // An all-dark stack: height 1 at the old top.
  Stack_Ptr dark(Make_Stack(FLOAT32, 32, 32, 60));
  memset(dark->array, 0, 32 * 32 * 60 * 4);
  Local_Neuroseg d = make_locseg(1.5, 0, 11, 0, 0, 16, 16, 10);
  Local_Neuroseg_Break_Gap(&d, dark.get(), 1.0);
  EXPECT_EQ(d.seg.h, 1.0);
  EXPECT_EQ(d.pos[2], 20.0);
}

TEST(LocalNeurosegGeometry, FatalReferences)
{
  const Local_Neuroseg s = make_locseg(2, 0, 11, 0, 0, 0, 0, 0);
  Local_Neuroseg_Ellipse e;
  EXPECT_DEATH(Local_Neuroseg_To_Circle(&s, static_cast<Neuropos_Reference_e>(3), 0, nullptr), "data value error");
  EXPECT_DEATH(Local_Neuroseg_To_Ellipse(&s, &e, static_cast<Neuropos_Reference_e>(-1)), "data value error");
  EXPECT_DEATH(Local_Neuroseg_To_Circle_Z(&s, 0, 5, nullptr), "data value error");
}

}  // namespace
