/*
 * Tests a tilted elliptical slice in 3D, which is a plane shape of two radii, three angles and two
 * offsets joined to a position. The tests cover storage, variable indexing, geometry, sampling,
 * scoring, fitting and labelling on image stacks. Expected values come from slice_of, the vector
 * helpers, the steps table and two models written out here, scaled_score for the fit and
 * label_oracle for the labels. Many checks compare exact bits, so a change that only reorders
 * arithmetic can break them. The file tests write into the working directory and read back within
 * the same test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "reference.hpp"
#include "slice_tube.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_object_3d.h"
#include "vq_perceptor.h"
#include "vq_stack_lib.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// Size of one scaled unit for each variable, in the order radii, theta, psi, offsets, alpha,
// position. A stored value is the scaled value times its step, so a scaled radius of 3.3 is stored
// as 1.65.
constexpr double steps[10] = {0.5, 0.5, 0.015, 0.015, 0.5, 0.5, 0.015, 0.5, 0.5, 0.5};

// Takes alpha before the offsets, whereas the variable order used by steps and the index arrays
// has the offsets at 4 and 5 and alpha at 6.
Local_Neuroseg_Ellipse slice_of(double rx, double ry, double theta, double psi, double alpha, double ox, double oy,
                                double x, double y, double z)
{
  Local_Neuroseg_Ellipse e;
  Set_Local_Neuroseg_Ellipse(&e, rx, ry, theta, psi, alpha, ox, oy, x, y, z);
  return e;
}

// Compares bytes rather than numbers, so 0.0 and -0.0 count as different and a NaN matches a NaN
// of the same bits.
bool same_bits(const Local_Neuroseg_Ellipse &a, const Local_Neuroseg_Ellipse &b) { return memcmp(&a, &b, sizeof a) == 0; }

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Writes c while still reading a and b, so c must not be the same array as either input.
void cross(const double *a, const double *b, double *c)
{
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

TEST(NeurosegEllipse, DefaultsAndText)
{
  Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
  const Local_Neuroseg_Ellipse want = slice_of(1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(same_bits(*e, want));
  Set_Local_Neuroseg_Ellipse(e, 2.5, 1.5, 0.25, -1, 0.5, 0.75, -2, 10, 20.5, 3);
  // Lives to the end of the test, so both printouts below run under it, and the expected text
  // still has points as decimal marks.
  vq_test::Comma_Locale comma;
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_Neuroseg_Ellipse(e); }),
            "Local neuroseg plane: \nr: (2.5, 1.5), theta: 0.25, psi: -1, alpha: 0.5, offset: [0.75, -2], "
            "position(10, 20.5, 3)\n");
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Neuroseg_Ellipse(&e->np); }),
            "Neuroseg plane: r: (2.5, 1.5), theta: 0.25, psi: -1, offset: (0.75, -2)\n");
  Neuroseg_Ellipse *shape = New_Neuroseg_Ellipse();
  EXPECT_EQ(memcmp(shape, &want.np, sizeof *shape), 0);
  Kill_Neuroseg_Ellipse(shape);
  Local_Neuroseg_Ellipse *copy = Copy_Local_Neuroseg_Ellipse(e);
  EXPECT_TRUE(same_bits(*copy, *e));
  Delete_Local_Neuroseg_Ellipse(copy);
  Delete_Local_Neuroseg_Ellipse(e);
  // The array comes back with each element already set to the defaults, and one free releases it.
  Local_Neuroseg_Ellipse *array = Make_Local_Neuroseg_Ellipse_Array(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(same_bits(array[i], want));
  }
  free(array);
}

// Writes a 56-byte plane record followed by an 80-byte slice record, which is the same plane data
// plus three position doubles. Offset 56 is therefore where the slice record starts in the buffer.
TEST(NeurosegEllipse, RecordFiles)
{
  const Local_Neuroseg_Ellipse e = slice_of(2.5, 1.5, 0.25, -1, 0.5, 0.75, -2, 10, 20.5, 3);
  FILE *fp = fopen("slices.bin", "wb");
  Neuroseg_Ellipse_Fwrite(&e.np, fp);
  Local_Neuroseg_Ellipse_Fwrite(&e, fp);
  fclose(fp);
  const std::string bytes = vq_test::read_file("slices.bin");
  // Must stop the test on a mismatch, since the comparisons and the cut records below read up to
  // byte 136 of this buffer.
  ASSERT_EQ(bytes.size(), 56u + 80u);
  EXPECT_EQ(memcmp(bytes.data(), &e.np, 56), 0);
  EXPECT_EQ(memcmp(bytes.data() + 56, &e, 80), 0);

  fp = fopen("slices.bin", "rb");
  Neuroseg_Ellipse shape;
  EXPECT_EQ(Neuroseg_Ellipse_Fread(&shape, fp), &shape);
  EXPECT_EQ(memcmp(&shape, &e.np, 56), 0);
  // A null destination makes the reader allocate the record, which the caller then has to delete.
  // A given destination is filled in place instead.
  Local_Neuroseg_Ellipse *read = Local_Neuroseg_Ellipse_Fread(nullptr, fp);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(same_bits(*read, e));
  Delete_Local_Neuroseg_Ellipse(read);
  Local_Neuroseg_Ellipse given;
  EXPECT_EQ(Local_Neuroseg_Ellipse_Fread(&given, fp), nullptr);  // reaches the end
  EXPECT_EQ(Local_Neuroseg_Ellipse_Fread(&given, fp), nullptr);  // at the end
  EXPECT_EQ(Neuroseg_Ellipse_Fread(&shape, fp), nullptr);
  fclose(fp);

  // Short records: a shape without its position, and a truncated shape.
  for (size_t cut : {56u, 70u, 30u}) {
    // The cuts count from the start of the slice record: 56 ends exactly after the plane, 70 ends
    // 6 bytes into the second position double, and 30 ends inside the fourth plane double.
    ASSERT_TRUE(vq_test::write_file("short.bin", bytes.data() + 56, cut));
    fp = fopen("short.bin", "rb");
    EXPECT_EQ(Local_Neuroseg_Ellipse_Fread(nullptr, fp), nullptr) << cut;  // the record made is freed
    fclose(fp);
  }
  ASSERT_TRUE(vq_test::write_file("short.bin", bytes.data(), 30));
  fp = fopen("short.bin", "rb");
  EXPECT_EQ(Neuroseg_Ellipse_Fread(&shape, fp), nullptr);
  fclose(fp);

  // The plane reader and writer end the process on a null argument, so each call runs as a death
  // test. The slice reader differs, as it accepts a null destination.
  EXPECT_DEATH(Neuroseg_Ellipse_Fwrite(nullptr, stdout), "null pointer error");
  EXPECT_DEATH(Neuroseg_Ellipse_Fwrite(&e.np, nullptr), "null pointer error");
  EXPECT_DEATH(Neuroseg_Ellipse_Fread(nullptr, stdin), "null pointer error");
  EXPECT_DEATH(Neuroseg_Ellipse_Fread(&shape, nullptr), "null pointer error");
}

TEST(NeurosegEllipse, VariablesMasksAndScaledUnits)
{
  Local_Neuroseg_Ellipse e = slice_of(2.5, 1.5, 0.25, -1, 0.5, 0.75, -2, 10, 20.5, 3);
  double *var[10];
  ASSERT_EQ(Local_Neuroseg_Ellipse_Var(&e, var), 10);
  // These pointers lead into e itself, so the values set through the index functions below can be
  // read back through them.
  double *const want[10] = {&e.np.rx,       &e.np.ry,       &e.np.theta, &e.np.psi, &e.np.offset_x,
                            &e.np.offset_y, &e.np.alpha,    e.pos,       e.pos + 1, e.pos + 2};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(var[i], want[i]) << i;
  }
  // The plane alone has the first seven variables; the position adds the last three.
  EXPECT_EQ(Neuroseg_Ellipse_Var(&e.np, var), 7);

  const double values[10] = {3.3, 0.7, 1.1, -0.3, 2.9, -7.1, 0.41, 13.7, -2.2, 5.9};
  double param[11];
  for (int i = 0; i < 10; ++i) {
    // Takes a value in scaled units and stores it multiplied by the step: 1.1 for theta becomes
    // 0.0165.
    Local_Neuroseg_Ellipse_Set_Var_S(&e, i, values[i]);
    EXPECT_EQ(*want[i], values[i] * steps[i]) << i;
  }
  ASSERT_EQ(Local_Neuroseg_Ellipse_Param_Array_S(&e, 2.5, param), 11);
  for (int i = 0; i < 10; ++i) {
    // Multiplying by a step and dividing again need not give back the same bits, so the expected
    // value repeats both operations instead of using values[i] directly.
    EXPECT_EQ(param[i], values[i] * steps[i] / steps[i]) << i;
  }
  EXPECT_EQ(param[10], 2.5);
  ASSERT_EQ(Local_Neuroseg_Ellipse_Param_Array(&e, 2.5, param), 11);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(param[i], *want[i]) << i;
  }
  const Local_Neuroseg_Ellipse before = e;
  // Valid indices run from 0 to 9, and a call with an index just outside either end leaves the
  // slice untouched.
  Local_Neuroseg_Ellipse_Set_Var(&e, 10, 1.0);
  Local_Neuroseg_Ellipse_Set_Var_S(&e, -1, 1.0);
  EXPECT_TRUE(same_bits(e, before));

  struct Mask_Case {
    Bitmask_t plane, pos;
    std::vector<int> index;
  };
  // Each set bit selects the variable of the same index, with the position bits shifted up by 7.
  // 0x73 has bits 0, 1, 4, 5 and 6 set; position mask 0x5 has bits 0 and 2, giving 7 and 9. The
  // last row has one bit too many in each mask, and those are ignored.
  const Mask_Case masks[] = {{0x7F, 0x7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                             {0x73, 0x0, {0, 1, 4, 5, 6}},
                             {0x0, 0x5, {7, 9}},
                             {0xFF, 0xF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  for (const Mask_Case &m : masks) {
    int index[16];
    const int n = Local_Neuroseg_Ellipse_Var_Mask_To_Index(m.plane, m.pos, index);
    EXPECT_EQ(std::vector<int>(index, index + n), m.index) << m.plane << " " << m.pos;
  }
  int index[8];
  // 0x1F3 also has bits 7 and 8 set. The plane has no such variables, so five indices remain.
  ASSERT_EQ(Neuroseg_Ellipse_Var_Mask_To_Index(0x1F3, index), 5);
  EXPECT_EQ(std::vector<int>(index, index + 5), (std::vector<int>{0, 1, 4, 5, 6}));

  double v[11] = {0, 60, 5, 5, 5, 5, 5, 5, 5, 5, 99};
  double lo[11], hi[11];
  for (int i = 0; i < 11; ++i) {
    lo[i] = 1;
    hi[i] = 50;
  }
  // Slot 0 lies below the range 1 to 50 and is raised to 1, and slot 1 lies above it and is
  // lowered to 50.
  Local_Neuroseg_Ellipse_Validate(v, lo, hi, nullptr);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 50);
  EXPECT_EQ(v[10], 99);  // the z scale is not clamped
}

TEST(NeurosegEllipse, AxesAndAngles)
{
  // The second and third shapes have all three angles non-zero, and the third has rx smaller than
  // ry, so the first axis need not be the longer one.
  const Neuroseg_Ellipse cases[] = {{2, 1, 0, 0, 0, 0, 0}, {3, 1.5, 0.7, -1.2, 0.4, 1, 2}, {1, 4, 2.5, 2, -2, 0, 0}};
  for (const Neuroseg_Ellipse &ne : cases) {
    double o[3], s[3], n[3], c[3];
    Neuroseg_Ellipse_Ortvec(&ne, o);
    Neuroseg_Ellipse_Secortvec(&ne, s);
    Neuroseg_Ellipse_Normvec(&ne, n);
    EXPECT_NEAR(dot(o, o), 1, 1e-12);
    EXPECT_NEAR(dot(s, s), 1, 1e-12);
    EXPECT_NEAR(dot(o, s), 0, 1e-12);
    cross(o, s, c);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c[k], n[k], 1e-12);  // a right-handed frame
    }
    // The first axis is the turned x axis: Rotate_XZ of (cos alpha, sin alpha, 0).
    double x[3] = {std::cos(ne.alpha), std::sin(ne.alpha), 0};
    Geo3d_Rotate_Coordinate(x, x + 1, x + 2, ne.theta, ne.psi, 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(x[k], o[k], 1e-12);
    }

    const double zero[3] = {0, 0, 0};
    double orx[3], minus_s[3];
    for (int k = 0; k < 3; ++k) {
      // A vector along the first axis has angle 0 whatever its length, and the angle grows towards
      // the second axis. The opposite of the second axis gives 3 * pi / 2, not -pi / 2, so angles
      // are reported from 0 upwards.
      orx[k] = o[k] * ne.rx;
      minus_s[k] = -s[k];
    }
    EXPECT_EQ(Neuroseg_Ellipse_Vector_Angle(&ne, zero), 0.0);
    EXPECT_EQ(Neuroseg_Ellipse_Vector_Angle(&ne, orx), 0.0);
    EXPECT_NEAR(Neuroseg_Ellipse_Vector_Angle(&ne, s), pi / 2, 1e-12);
    EXPECT_NEAR(Neuroseg_Ellipse_Vector_Angle(&ne, minus_s), 3 * pi / 2, 1e-12);
    if (ne.theta == 0.0 && ne.psi == 0.0) {
      EXPECT_EQ(Neuroseg_Ellipse_Vector_Angle(&ne, n), 0.0);  // no part in the plane: 0, not NaN
    }
    // The outline point at parameter t has elliptic angle t.
    coordinate_3d_t pts[7];
    const Local_Neuroseg_Ellipse loc = {ne, {4, -3, 8}};
    Local_Neuroseg_Ellipse_Points(&loc, 7, 0.3, pts);
    double t = 0.3;
    // Seven samples cover one turn without repeating the first. The last t is about 5.69, still
    // below 2 * pi.
    for (int i = 0; i < 7; ++i, t += 2 * pi / 7) {
      double center[3];
      Local_Neuroseg_Ellipse_Center(&loc, center);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pts[i][k], center[k] + ne.rx * std::cos(t) * o[k] + ne.ry * std::sin(t) * s[k], 1e-12);
      }
      // The angle is the ellipse parameter, not the geometric angle from the first axis. With
      // radii 2 and 1, the point at t = 0.3 lies at a geometric angle of about 0.153, yet 0.3 must
      // come back.
      EXPECT_NEAR(Local_Neuroseg_Ellipse_Point_Angle(&loc, pts[i]), std::fmod(t, 2 * pi), 1e-9);
    }
  }
}

TEST(NeurosegEllipse, CentreNextAndConversions)
{
  Local_Neuroseg_Ellipse e = slice_of(3, 1.5, 0.7, -1.2, 0.4, 0, 0, 10, 20, 5);
  const Local_Neuroseg_Ellipse before = e;
  Local_Neuroseg_Ellipse_Normalize_Position(&e);
  EXPECT_TRUE(same_bits(e, before));

  e.np.offset_x = 1.5;
  e.np.offset_y = -2;
  double center[3];
  Local_Neuroseg_Ellipse_Center(&e, center);
  // The offsets are turned by theta and psi only. Alpha is 0.4 here but has no part in it, so the
  // offsets run along the plane's axes, not along the axes of the ellipse.
  double o[3] = {1.5, -2, 0};
  Geo3d_Rotate_Coordinate(o, o + 1, o + 2, 0.7, -1.2, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(center[k], e.pos[k] + o[k]);
  }
  // Moves the offset into the position and clears it, so the centre stays where it was. With
  // offsets already 0, as in the first call, the slice keeps its bits.
  Local_Neuroseg_Ellipse_Normalize_Position(&e);
  EXPECT_EQ(e.np.offset_x, 0);
  EXPECT_EQ(e.np.offset_y, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(e.pos[k], center[k]);
  }

  // theta 2.5 has cos theta < 0: the step follows the normal mirrored into z > 0.
  for (double theta : {0.4, 2.5}) {
    const Local_Neuroseg_Ellipse s = slice_of(2, 1, theta, 0.8, 0.3, 1, 1, 1, 2, 3);
    Local_Neuroseg_Ellipse *next = Next_Neuroseg_Ellipse(&s, 2.0);
    // Only the z part takes the absolute value; x and y keep their signs. For theta 2.5 the cosine
    // is about -0.801, so a step of 2.0 raises z by about 1.602.
    const double want[3] = {std::sin(theta) * std::sin(0.8), -std::sin(theta) * std::cos(0.8),
                            std::fabs(std::cos(theta))};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(next->pos[k] - s.pos[k], 2.0 * want[k], 1e-12) << theta;
    }
    EXPECT_GT(next->pos[2], s.pos[2]);
    // The whole plane shape, offsets included, carries over, and only the position moves.
    EXPECT_EQ(memcmp(&next->np, &s.np, sizeof s.np), 0);
    free(next);
  }

  const Local_Neuroseg_Ellipse s = slice_of(4, 2.25, 0.5, 1, 0.3, 1, -1, 7, 8, 9);
  Geo3d_Circle *circle = Local_Neuroseg_Ellipse_To_Geo3d_Circle(&s, nullptr);
  // The circle's radius is the geometric mean of the two radii: the square root of 4 * 2.25 is 3.
  EXPECT_EQ(circle->radius, 3.0);
  EXPECT_EQ(circle->center[0], 7);  // the offsets are not applied
  EXPECT_EQ(circle->center[2], 9);
  EXPECT_EQ(circle->orientation[0], 0.5);
  EXPECT_EQ(circle->orientation[1], 1);
  free(circle);
  Geo3d_Ellipse *ellipse = Local_Neuroseg_Ellipse_To_Geo3d_Ellipse(&s, nullptr);
  Local_Neuroseg_Ellipse_Center(&s, center);
  // The ellipse stores ry as its radius and rx / ry as its scale. Unlike the circle, it is placed
  // at the centre with the offsets applied.
  EXPECT_EQ(ellipse->radius, 2.25);
  EXPECT_EQ(ellipse->scale, 4 / 2.25);
  EXPECT_EQ(ellipse->alpha, 0.3);
  EXPECT_EQ(memcmp(ellipse->center, center, sizeof center), 0);
  free(ellipse);

  vq_test::Comma_Locale comma;
  FILE *fp = fopen("slice.swc", "w");
  const Local_Neuroseg_Ellipse w = slice_of(4, 2.25, 0.5, 1, 0.3, 1, -1, 7.5, 8, 9);
  Local_Neuroseg_Ellipse_Swc_Fprint_T(fp, &w, 3, 2, 5);
  fclose(fp);
  // The SWC fields are id, type, x, y, z, radius and parent, so the arguments 3, 2 and 5 are the
  // id, the parent and the type. The radius 3 is again the geometric mean of 4 and 2.25, and the
  // position is written without the offsets.
  EXPECT_EQ(vq_test::read_file("slice.swc"), "3 5 7.5 8 9 3 2\n");
}

TEST(NeurosegEllipse, ScaleZ)
{
  Local_Neuroseg_Ellipse e = slice_of(3, 2, 0.9, 0.6, 0.2, 1, 0.5, 10, 12, 8);
  double center[3], n[3];
  // Taken before scaling, because the scaling folds the offsets into the position and clears them.
  Local_Neuroseg_Ellipse_Center(&e, center);
  Geo3d_Orientation_Normal(0.9, 0.6, n, n + 1, n + 2);
  Local_Neuroseg_Ellipse_Scale_Z(&e, 2.0);
  EXPECT_EQ(e.np.offset_x, 0);
  EXPECT_EQ(e.np.offset_y, 0);
  EXPECT_NEAR(e.pos[0], center[0], 1e-12);
  EXPECT_NEAR(e.pos[2], center[2] / 2.0, 1e-12);
  EXPECT_EQ(e.np.rx, 3);
  // The second radius shrinks by the length of (cos theta, sin theta / 2). For theta 0.9 that is
  // about 0.735, which takes ry from 2 to about 1.469, while rx stays at 3.
  EXPECT_NEAR(e.np.ry, 2 * std::sqrt(std::cos(0.9) * std::cos(0.9) + std::pow(std::sin(0.9) / 2, 2)), 1e-12);
  double m[3];
  Geo3d_Orientation_Normal(e.np.theta, e.np.psi, m, m + 1, m + 2);
  // Length of the old normal once its z part is halved. Dividing by it turns the halved vector
  // back into a unit normal.
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] / 4);
  EXPECT_NEAR(m[0], n[0] / len, 1e-12);
  EXPECT_NEAR(m[1], n[1] / len, 1e-12);
  EXPECT_NEAR(m[2], n[2] / 2 / len, 1e-12);
}

// Along a chain bending in changing planes, sample j of two consecutive slices lies at the same
// angle from the line their planes share: the same component along the unit normal n of the plane
// of both slice normals and the same side of it.
TEST(NeurosegEllipse, ChainSamplingIsTwistFree)
{
  std::vector<Local_Neuroseg_Ellipse> chain;
  for (int i = 0; i < 6; ++i) {
    // psi jumps back and forth (0.3, 0.55, 0.05, 1.05, -0.2, 1.55), which changes the bending
    // plane from pair to pair. Alpha differs in each slice, so samples that simply began at each
    // slice's own first axis would not line up. Equal radii make the ellipse parameter a true
    // angle.
    chain.push_back(slice_of(2, 2, 0.2 + 0.15 * i, 0.3 + 0.25 * i * (i % 2 ? 1 : -0.5), 0.4 * i, 0, 0, i, 0.5 * i, 2 * i));
  }
  const int ns = 12;
  // A null output array makes the function allocate one, which is freed at the end of the loop.
  // Sample j of slice i is at i * ns + j.
  coordinate_3d_t *pts = Local_Neuroseg_Ellipse_Array_Points(chain.data(), 6, ns, nullptr);
  ASSERT_NE(pts, nullptr);
  for (int i = 0; i + 1 < 6; ++i) {
    double a[3], b[3], n[3];
    Geo3d_Orientation_Normal(chain[i].np.theta, chain[i].np.psi, a, a + 1, a + 2);
    Geo3d_Orientation_Normal(chain[i + 1].np.theta, chain[i + 1].np.psi, b, b + 1, b + 2);
    // The cross product of the two normals runs along the line both planes share. It has a
    // non-zero length because consecutive theta values differ, so the normals are never parallel.
    cross(a, b, n);
    const double len = std::sqrt(dot(n, n));
    for (double &c : n) {
      c /= len;
    }
    for (int j = 0; j < ns; ++j) {
      double p[3], q[3], pa[3], qb[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = pts[i * ns + j][k] - chain[i].pos[k];
        q[k] = pts[(i + 1) * ns + j][k] - chain[i + 1].pos[k];
      }
      EXPECT_NEAR(dot(p, n), dot(q, n), 1e-9) << i << " " << j;
      // a x n lies in the slice's plane at right angles to the shared line. Together with the
      // component along n, it fixes where on the circle the sample lies, so both must agree
      // between the slices.
      cross(a, n, pa);
      cross(b, n, qb);
      EXPECT_NEAR(dot(p, pa), dot(q, qb), 1e-9) << i << " " << j;
    }
  }
  free(pts);

  // One slice is sampled from angle 0; no slice or no sample writes nothing.
  coordinate_3d_t one[5], want[5];
  EXPECT_EQ(Local_Neuroseg_Ellipse_Array_Points(chain.data(), 1, 5, one), one);
  Local_Neuroseg_Ellipse_Points(chain.data(), 5, 0.0, want);
  EXPECT_EQ(memcmp(one, want, sizeof one), 0);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Array_Points(chain.data(), 0, 5, nullptr), nullptr);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Array_Points(chain.data(), 0, 5, one), one);
}

TEST(NeurosegEllipse, ScoresAndObjectives)
{
  vq_test::Stack_Ptr stack = vq_test::random_stack<float>(30, 30, 20, 7);
  const Local_Neuroseg_Ellipse e = slice_of(3, 2, 0.6, 1.1, 0.4, 0.5, -1, 15, 14, 9);
  // The expected scores are computed from this field directly, so the slice functions must sample
  // and score it in exactly the same way.
  Geo3d_Scalar_Field *field = Local_Neuroseg_Ellipse_Field(&e, 1.0, nullptr);
  // Zeroed in full and copied before either call, because the two records are later compared byte
  // by byte, unused slots included.
  Stack_Fit_Score fs{};
  fs.n = 2;
  fs.options[0] = STACK_FIT_CORRCOEF;
  fs.options[1] = STACK_FIT_MEAN_SIGNAL;
  Stack_Fit_Score want = fs;
  const double expected = Geo3d_Scalar_Field_Stack_Score(field, stack.get(), 1.5, &want);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score(&e, stack.get(), 1.5, &fs), expected);
  EXPECT_EQ(memcmp(&fs, &want, sizeof fs), 0);

  Receptor_Score_Workspace ws;
  Default_Receptor_Score_Workspace(&ws);
  // With no score record the result equals that of a default workspace. Within this test the
  // variable hides the helper function dot.
  const double dot = Geo3d_Scalar_Field_Stack_Score(field, stack.get(), 1.5, nullptr);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score_W(&e, stack.get(), 1.5, &ws), dot);
  EXPECT_EQ(ws.fs.scores[0], dot);  // the workspace's record is filled
  vq_test::Stack_Ptr mask = vq_test::random_stack<uint8_t>(30, 30, 20, 8);
  ws.mask = mask.get();
  ws.fs.options[0] = STACK_FIT_CORRCOEF;
  // Copied after the option is changed and before the workspace is scored, so both calls start
  // from the same record.
  Stack_Fit_Score masked = ws.fs;
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score_W(&e, stack.get(), 1.5, &ws),
            Geo3d_Scalar_Field_Stack_Score_M(field, stack.get(), 1.5, mask.get(), &masked));
  EXPECT_EQ(memcmp(&ws.fs, &masked, sizeof masked), 0);
  ws.mask = nullptr;
  ws.fs.options[0] = STACK_FIT_DOT;

  double var[11];
  // Unscaled variables with the z scale 1.5 in the eleventh slot, the form the three objective
  // functions below read.
  Local_Neuroseg_Ellipse_Param_Array(&e, 1.5, var);
  const double plain = Geo3d_Scalar_Field_Stack_Score(field, stack.get(), 1.5, nullptr);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score_G(var, stack.get()), plain);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score_Gv(var, stack.get()), plain);
  // The pointer array has the stack in slot 0. With null in slot 1 the score equals the plain one.
  const void *slots[2] = {stack.get(), nullptr};
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score_S(var, slots), plain);
  Kill_Geo3d_Scalar_Field(field);

  // Failing calls here print a warning and return 0 instead of ending the process. The capture has
  // to span all four, since the expected text relies on their order.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score(nullptr, stack.get(), 1.0, nullptr), 0.0);
  EXPECT_EQ(Local_Neuroseg_Ellipse_Score(&e, nullptr, 1.0, nullptr), 0.0);
  Local_Neuroseg_Ellipse f = e;
  int index[2] = {0, 1};
  EXPECT_EQ(Fit_Local_Neuroseg_Ellipse(&f, nullptr, index, 2, 1.0, nullptr), 0.0);
  // The slice is null in the call that uses this workspace, and only the general warning line is
  // expected from it.
  Receptor_Fit_Workspace *fw = New_Locseg_Fit_Workspace();
  EXPECT_EQ(Fit_Local_Neuroseg_Ellipse_W(nullptr, stack.get(), 1.0, fw), 0.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Null pointer: Null local segment.\nWarning: exception thrown\n"
            "Null pointer: Null stack.\nWarning: exception thrown\n"
            "Null pointer: Null stack.\nWarning: exception thrown\n"
            "Warning: exception thrown\n");
  EXPECT_TRUE(same_bits(f, e));
  Kill_Receptor_Fit_Workspace(fw);
}

// The scaled objective as the tracer's fit defines it, written out here.
double scaled_score(const double *var, const void *param)
{
  Local_Neuroseg_Ellipse e;
  Default_Local_Neuroseg_Ellipse(&e);
  for (int i = 0; i < 10; ++i) {
    Local_Neuroseg_Ellipse_Set_Var_S(&e, i, var[i]);
  }
  // param is an array of pointers with the stack in slot 0, although the caller hands
  // Fit_Perceptor the bare stack. The z scale in var[10] has no step and is passed on as it is.
  return Local_Neuroseg_Ellipse_Score(&e, static_cast<const Stack *const *>(param)[0], var[10], nullptr);
}

// The tube's cross-section has axes 3 and 1.5 along the slice's axes turned by 0.4. The score
// itself peaks near rx / ry = 2 (about 3.8 / 1.85), and a fit started on that cross-section stays
// there. Started off the axis, the fit ends with rx / ry near 1.74 on the clean tube and near 1.68
// with noise of 2% of the peak, at a lower score: it stops on the ridge where each partial, taken
// with the finite differences of the steps (a quarter voxel for the radii and offsets), is 0 and
// the line search's shortest step along alpha gains nothing.
class Tube_Fit : public testing::TestWithParam<std::pair<double, double>> {};

TEST_P(Tube_Fit, FindsTheCrossSection)
{
  const double noise = GetParam().first;
  const double ratio_tolerance = GetParam().second;
  const double theta = 0.5, psi = 0.8, alpha = 0.4;
  const Local_Neuroseg_Ellipse axis = slice_of(1, 1, theta, psi, alpha, 0, 0, 16, 16, 12);
  double ort[3], sec[3];
  Neuroseg_Ellipse_Ortvec(&axis.np, ort);
  Neuroseg_Ellipse_Secortvec(&axis.np, sec);
  vq_test::Stack_Ptr stack = vq_test::tube_stack(32, 32, 24, axis.pos, ort, sec, 3.0, 1.5, noise, 11);

  // Started off the axis, in the plane of the cross-section.
  Local_Neuroseg_Ellipse e = slice_of(2.5, 2, theta, psi, 0, 0, 0, 0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    // Both shifts lie in the plane of the cross-section, about 1.44 voxels in total, so the
    // offsets alone can bring the centre back to the axis.
    e.pos[k] = axis.pos[k] + 1.2 * ort[k] - 0.8 * sec[k];
  }
  const Local_Neuroseg_Ellipse start = e;
  int index[10];
  // Frees the radii, offsets and alpha. Theta, psi and the position stay fixed, and their bits are
  // compared with the start further down.
  const int nvar = Local_Neuroseg_Ellipse_Var_Mask_To_Index(0x73, 0, index);
  ASSERT_EQ(nvar, 5);
  const double score = Fit_Local_Neuroseg_Ellipse(&e, stack.get(), index, nvar, 1.0, nullptr);
  EXPECT_GT(score, Local_Neuroseg_Ellipse_Score(&start, stack.get(), 1.0, nullptr));

  EXPECT_NEAR(e.np.rx / e.np.ry, 2.0, ratio_tolerance) << e.np.rx << " " << e.np.ry;

  // The score's peak over the radii, at the axis and the true turn, and the fit from the
  // cross-section: both within 15% of the ratio 2.
  double best = -INFINITY, best_rx = 0, best_ry = 0;
  for (double rx = 2; rx <= 6; rx += 0.1) {
    for (double ry = 1; ry <= 3; ry += 0.1) {
      const Local_Neuroseg_Ellipse g = slice_of(rx, ry, theta, psi, alpha, 0, 0, 16, 16, 12);
      const double value = Local_Neuroseg_Ellipse_Score(&g, stack.get(), 1.0, nullptr);
      if (value > best) {
        best = value;
        best_rx = rx;
        best_ry = ry;
      }
    }
  }
  EXPECT_NEAR(best_rx / best_ry, 2.0, 0.3) << best_rx << " " << best_ry;
  Local_Neuroseg_Ellipse on_axis = slice_of(3, 1.5, theta, psi, alpha, 0, 0, 16, 16, 12);
  Fit_Local_Neuroseg_Ellipse(&on_axis, stack.get(), index, nvar, 1.0, nullptr);
  EXPECT_NEAR(on_axis.np.rx / on_axis.np.ry, 2.0, 0.3) << on_axis.np.rx << " " << on_axis.np.ry;
  // An ellipse turned by half a turn is the same ellipse, so the difference is reduced modulo pi
  // to between -pi/2 and pi/2. An alpha of 3.5 differs from 0.4 by 3.1, which reduces to about
  // -0.042, or 2.4 degrees.
  EXPECT_LT(std::fabs(std::remainder(on_axis.np.alpha - alpha, pi)), 10 * pi / 180) << on_axis.np.alpha;
  const double turn = std::remainder(e.np.alpha - alpha, pi);
  EXPECT_LT(std::fabs(turn), 10 * pi / 180) << e.np.alpha;
  double center[3], d[3], n[3];
  Local_Neuroseg_Ellipse_Center(&e, center);
  Neuroseg_Ellipse_Normvec(&axis.np, n);
  for (int k = 0; k < 3; ++k) {
    d[k] = center[k] - axis.pos[k];
  }
  double off_axis[3];
  // With n of unit length, the cross product's length is the distance from the tube's axis. Any
  // shift along the axis drops out.
  cross(d, n, off_axis);
  EXPECT_LT(std::sqrt(dot(off_axis, off_axis)), 0.5);
  EXPECT_EQ(memcmp(&e.np.theta, &start.np.theta, sizeof(double)), 0);
  EXPECT_EQ(memcmp(&e.np.psi, &start.np.psi, sizeof(double)), 0);
  EXPECT_EQ(memcmp(e.pos, start.pos, sizeof e.pos), 0);

  // The same fit put together from its parts gives the same bits.
  Local_Neuroseg_Ellipse r = start;
  double param[11];
  Local_Neuroseg_Ellipse_Param_Array_S(&r, 1.0, param);
  double lo[11], hi[11], delta[11];
  for (int i = 0; i < 11; ++i) {
    lo[i] = -INFINITY;
    hi[i] = INFINITY;
    // A step of 0.5 in scaled units, times the size of that unit, gives a quarter voxel for a
    // radius. The z scale gets 0.
    delta[i] = i < 10 ? steps[i] : 0.0;
  }
  // Only the radii are bounded, and in scaled units: 2 to 100 stands for 1 to 50 voxels.
  lo[0] = lo[1] = 2;
  hi[0] = hi[1] = 100;
  // These structures only point at param, index, lo, hi and delta, which must outlive the fit. The
  // fit writes its result back into param, from where the loop below copies it into the slice.
  Variable_Set vs = {param, index, nullptr, nvar};
  Continuous_Function cf = {scaled_score, Local_Neuroseg_Ellipse_Validate, lo, hi};
  Perceptor perceptor = {&vs, nullptr, &cf, 1e-5, delta, nullptr};
  Fit_Perceptor(&perceptor, stack.get());
  for (int i = 0; i < 10; ++i) {
    Local_Neuroseg_Ellipse_Set_Var_S(&r, i, param[i]);
  }
  EXPECT_TRUE(same_bits(r, e));

  // The workspace fit wraps the angles.
  Receptor_Fit_Workspace *ws = New_Locseg_Fit_Workspace();
  // Unlike the fit above, this one also frees theta and psi.
  ws->nvar = Local_Neuroseg_Ellipse_Var_Mask_To_Index(0x7F, 0, ws->var_index);
  for (int i = 0; i < 10; ++i) {
    ws->var_min[i] = i < 2 ? 1.0 : -INFINITY;
    ws->var_max[i] = i < 2 ? 50.0 : INFINITY;
  }
  // Theta and psi are whole turns away from the tube's angles, so the orientation is the same but
  // lies outside the range 0 to 2 * pi, and alpha starts negative.
  Local_Neuroseg_Ellipse w = slice_of(2.5, 2, theta - 2 * pi, psi + 4 * pi, -0.5, 0, 0, 16, 16, 12);
  const double wscore = Fit_Local_Neuroseg_Ellipse_W(&w, stack.get(), 1.0, ws);
  // The comparison is exact, so the returned score has to belong to the slice as it is left, with
  // its angles already wrapped.
  EXPECT_EQ(wscore, Local_Neuroseg_Ellipse_Score_W(&w, stack.get(), 1.0, ws->sws));
  for (double a : {w.np.theta, w.np.psi, w.np.alpha}) {
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 2 * pi);
  }
  EXPECT_GE(w.np.rx, 1.0);
  EXPECT_GT(Local_Neuroseg_Ellipse_Optimize_W(&w, stack.get(), 1.0, ws), 0.0);
  Kill_Receptor_Fit_Workspace(ws);
}

INSTANTIATE_TEST_SUITE_P(NeurosegEllipse, Tube_Fit, testing::Values(std::pair{0.0, 0.3}, std::pair{2.0, 0.4}));

TEST(NeurosegEllipse, CentroidOfTheSamples)
{
  vq_test::Stack_Ptr stack(Make_Stack(GREY, 20, 20, 10));
  memset(stack->array, 0, vq_test::voxel_count(stack.get()));
  const Local_Neuroseg_Ellipse e = slice_of(3, 3, 0, 0, 0, 0, 0, 10, 10, 5);
  double c[3] = {-1, -1, -1};
  Local_Neuroseg_Ellipse_Stack_Centroid(&e, stack.get(), nullptr, c);
  EXPECT_EQ(c[0], 0);  // samples summing to 0
  EXPECT_EQ(c[2], 0);
  // A plane has 20 * 20 = 400 voxels and a row 20, so the offset is 2212. The voxel is 2 voxels
  // from the slice's centre, inside its radius of 3, and level with the centre in y and z, hence
  // the tight limits on those two.
  stack->array[5 * 400 + 10 * 20 + 12] = 200;  // one bright voxel at (12, 10, 5)
  Local_Neuroseg_Ellipse_Stack_Centroid(&e, stack.get(), nullptr, c);
  EXPECT_NEAR(c[0], 12, 0.5);
  EXPECT_NEAR(c[1], 10, 1e-12);
  EXPECT_NEAR(c[2], 5, 1e-12);
  vq_test::Stack_Ptr mask(Make_Stack(GREY, 20, 20, 10));
  memset(mask->array, 1, vq_test::voxel_count(mask.get()));
  // A non-zero mask voxel excludes a sample, so a mask full of ones leaves nothing to sum and
  // gives 0, like the dark stack above.
  Local_Neuroseg_Ellipse_Stack_Centroid(&e, stack.get(), mask.get(), c);
  EXPECT_EQ(c[0], 0);  // every point masked
}

// Which voxels a label sets, decided independently: the box of the slice's corners, then the plane
// and ellipse tests.
std::vector<uint8_t> label_oracle(const Local_Neuroseg_Ellipse &e, const Stack *s, int flag, int value)
{
  std::vector<uint8_t> out(s->array, s->array + vq_test::voxel_count(s));
  double o[3], t[3], c[3], n[3];
  Neuroseg_Ellipse_Ortvec(&e.np, o);
  Neuroseg_Ellipse_Secortvec(&e.np, t);
  Local_Neuroseg_Ellipse_Center(&e, c);
  Geo3d_Orientation_Normal(e.np.theta, e.np.psi, n, n + 1, n + 2);
  long lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    // Half the width along axis k of the box around the corners at plus or minus rx and ry along
    // the slice's axes.
    const double reach = std::fabs(e.np.rx * o[k]) + std::fabs(e.np.ry * t[k]);
    // The low end is rounded down but the high end to the nearest voxel. With a centre of 10 and a
    // reach of 3.4, the range is 6 to 13.
    lo[k] = static_cast<long>(std::floor(c[k] - reach));
    hi[k] = std::lround(c[k] + reach);
  }
  for (long z = std::max(lo[2], 0L); z <= std::min(hi[2], long(s->depth) - 1); ++z) {
    for (long y = std::max(lo[1], 0L); y <= std::min(hi[1], long(s->height) - 1); ++y) {
      for (long x = std::max(lo[0], 0L); x <= std::min(hi[0], long(s->width) - 1); ++x) {
        const size_t i = (size_t(z) * s->height + y) * s->width + x;
        const double p[3] = {x - c[0], y - c[1], z - c[2]};
        const double u = dot(p, o), w = dot(p, t);
        // A flag of -1 accepts any old value; any other flag accepts only voxels that hold it.
        // With radii 4 and 2, a voxel at u = 3, w = 1 gives 0.8125 and lies inside the ellipse,
        // while u = 3, w = 1.5 gives 1.125 and lies outside.
        if (i != 0 && (flag == -1 || out[i] == flag) && dot(p, n) < 0.01 && u <= e.np.rx && w <= e.np.ry &&
            u * u / (e.np.rx * e.np.rx) + w * w / (e.np.ry * e.np.ry) <= 1) {
          out[i] = static_cast<uint8_t>(value);
        }
      }
    }
  }
  return out;
}

TEST(NeurosegEllipse, LabelStaysInsideTheStack)
{
  struct Case {
    Local_Neuroseg_Ellipse e;
    int flag;
  };
  const Case cases[] = {
      {slice_of(4, 2, 0.7, 0.3, 0.5, 1, -1, 10, 10, 6), -1},
      {slice_of(5, 3, 1.2, -0.6, 2.0, 0, 0, 1, 18, 1), -1},  // crosses the stack's faces
      {slice_of(3, 3, 0, 0, 0, 0, 0, 0, 0, 0), -1},          // centred on the voxel at offset 0
      {slice_of(4, 2.5, 2.5, 1.0, -0.4, 0, 0, 9, 9, 5), 7},
  };
  for (const Case &c : cases) {
    vq_test::Stack_Ptr s(Make_Stack(GREY, 20, 19, 12));
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      // Mixing 7 and 1 gives the case with flag 7 voxels it must leave alone. Neither value equals
      // the label 200, so the count below sees only voxels set by the call.
      s->array[i] = static_cast<uint8_t>(i % 3 == 0 ? 7 : 1);
    }
    const std::vector<uint8_t> want = label_oracle(c.e, s.get(), c.flag, 200);
    Local_Neuroseg_Ellipse_Label(&c.e, s.get(), 1.0, c.flag, 200);
    const std::vector<uint8_t> got(s->array, s->array + vq_test::voxel_count(s.get()));
    EXPECT_EQ(got, want);
    // Guards against a slice that labels almost nothing, where the comparison with the oracle
    // would prove little.
    EXPECT_GT(std::count(got.begin(), got.end(), 200), 4);
    EXPECT_NE(got[0], 200);
  }
  vq_test::Stack_Ptr s(Make_Stack(GREY, 8, 8, 8));
  memset(s->array, 0, 512);
  // NaN and infinity have no integer value, and 3e9 exceeds the largest 32-bit integer,
  // 2147483647. Such a position must leave the stack untouched.
  for (double bad : {double(NAN), double(INFINITY), 3e9}) {
    const Local_Neuroseg_Ellipse e = slice_of(2, 2, 0, 0, 0, 0, 0, bad, 4, 4);
    Local_Neuroseg_Ellipse_Label(&e, s.get(), 1.0, -1, 9);
  }
  EXPECT_EQ(std::count(s->array, s->array + 512, 0), 512);
  // A float stack is refused with a warning and stays all zero, which is checked byte by byte over
  // its 512 voxels of 4 bytes.
  vq_test::Stack_Ptr f(Make_Stack(FLOAT32, 8, 8, 8));
  memset(f->array, 0, 512 * 4);
  const Local_Neuroseg_Ellipse e = slice_of(2, 2, 0, 0, 0, 0, 0, 4, 4, 4);
  testing::internal::CaptureStderr();
  Local_Neuroseg_Ellipse_Label(&e, f.get(), 1.0, -1, 9);
  Local_Neuroseg_Ellipse_Label(&e, nullptr, 1.0, -1, 9);
  Local_Neuroseg_Ellipse_Label(nullptr, s.get(), 1.0, -1, 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: exception thrown\n"
            "Null pointer: Null stack.\nWarning: exception thrown\n"
            "Null pointer: Null local segment.\nWarning: exception thrown\n");
  EXPECT_EQ(std::count(f->array, f->array + 512 * 4, 0), 512 * 4);
  EXPECT_EQ(std::count(s->array, s->array + 512, 0), 512);
}

// A point of light smaller than any slice pulls the radii down to their bound of 1 voxel.
TEST(NeurosegEllipse, RadiiFitStopsAtOneVoxel)
{
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 21, 21, 21));
  memset(s->array, 0, 21 * 21 * 21 * 4);
  // The centre voxel, at (10, 10, 10), which is also the position of the slice.
  vq_test::voxels<float>(s.get())[(10 * 21 + 10) * 21 + 10] = 1000;
  Local_Neuroseg_Ellipse e = slice_of(1.6, 1.4, 0, 0, 0, 0, 0, 10, 10, 10);
  const Local_Neuroseg_Ellipse start = e;
  // Only the radii are free, so the fit can react to the small spot by shrinking alone, and the
  // position must keep its bits.
  const int index[2] = {0, 1};
  Fit_Local_Neuroseg_Ellipse(&e, s.get(), index, 2, 1.0, nullptr);
  EXPECT_LT(e.np.rx, start.np.rx);
  EXPECT_LT(e.np.ry, start.np.ry);
  EXPECT_EQ(e.np.rx, 1.0);  // the bound 2 in units of the step 0.5
  EXPECT_EQ(e.np.ry, 1.0);
  EXPECT_EQ(memcmp(e.pos, start.pos, sizeof e.pos), 0);
}

// The painting service the outline drawing goes through.
TEST(NeurosegEllipse, DrawObjectPaintsTheVoxelsInsideAColourStack)
{
  vq_test::Stack_Ptr s(Make_Stack(COLOR, 5, 4, 3));
  memset(s->array, 9, 5 * 4 * 3 * 3);
  Object_3d *obj = Make_Object_3d(5, 26);
  // The first two voxels are opposite corners of the 5 x 4 x 3 stack. The other three are one step
  // outside, at x = -1, x = 5 and z = 3, and must be skipped.
  const int voxels[5][3] = {{0, 0, 0}, {4, 3, 2}, {-1, 0, 0}, {5, 1, 1}, {2, 1, 3}};
  memcpy(obj->voxels, voxels, sizeof voxels);
  Stack_Draw_Object_C(s.get(), obj, 10, 20, 30);
  std::vector<uint8_t> want(5 * 4 * 3 * 3, 9);
  // Offsets of the two voxels inside; (4, 3, 2) gives 59, the last of 60. Each voxel takes three
  // colour bytes, so its colour starts at 3 * i, and the remaining bytes keep the value 9.
  for (size_t i : {size_t{0}, size_t{(2 * 4 + 3) * 5 + 4}}) {
    want[3 * i] = 10;
    want[3 * i + 1] = 20;
    want[3 * i + 2] = 30;
  }
  EXPECT_EQ(std::vector<uint8_t>(s->array, s->array + want.size()), want);
  vq_test::Stack_Ptr grey(Make_Stack(GREY, 5, 4, 3));
  // A grey stack ends the process here, whereas labelling a stack of the wrong type only warns.
  // The call runs in a child process, so obj still has to be released afterwards.
  EXPECT_DEATH(Stack_Draw_Object_C(grey.get(), obj, 1, 2, 3), "data type error");
  Kill_Object_3d(obj);
}

}  // namespace
