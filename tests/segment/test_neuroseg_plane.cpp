/*
 * Checks the flat elliptic-field model of a neuron slice: its records and text, its numbered
 * variables, the weighted sample field built from it, and the fit that moves it over an image
 * stack. Expected values come from independent arithmetic, or from the same library parts put
 * together by hand and compared bit for bit. A plane becomes a field of points and weights, the
 * field is scored against a stack, and the fit changes a chosen subset of the plane's eight
 * variables to raise that score. The z scale travels as a ninth parameter behind those eight and
 * belongs to no field of the plane.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "reference.hpp"
#include "slice_tube.hpp"
#include "stack_support.hpp"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_perceptor.h"

namespace {

Local_Neuroseg_Plane plane_of(double r, double theta, double psi, double ox, double oy, double x, double y, double z)
{
  Local_Neuroseg_Plane p;
  Set_Local_Neuroseg_Plane(&p, r, theta, psi, ox, oy, x, y, z);
  return p;
}

// Comparing the whole record as bytes works because it is eight doubles, 64 bytes with no padding.
// It is stricter than ==, since 0.0 and -0.0 count as different.
bool same_bits(const Local_Neuroseg_Plane &a, const Local_Neuroseg_Plane &b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(NeurosegPlane, RecordsAndText)
{
  Local_Neuroseg_Plane *p = New_Local_Neuroseg_Plane();
  EXPECT_TRUE(same_bits(*p, plane_of(1, 0, 0, 0, 0, 0, 0, 0)));
  Set_Local_Neuroseg_Plane(p, 2.5, 0.25, -1, 0.75, -2, 10, 20.5, 3);
  // The expected texts below keep the point as decimal separator while this object is alive.
  vq_test::Comma_Locale comma;
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_Neuroseg_Plane(p); }),
            "Local neuroseg plane: \nr: 2.5, theta: 0.25, psi: -1, offset: [0.75, -2], position(10, 20.5, 3)\n");
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Neuroseg_Plane(&p->np); }),
            "Neuroseg plane: r: 2.5, theta: 0.25, psi: -1, offset: (0.75, -2)\n");
  Neuroseg_Plane *shape = New_Neuroseg_Plane();
  const Neuroseg_Plane reset = {1, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(shape, &reset, sizeof reset), 0);

  FILE *fp = fopen("planes.bin", "wb");
  Neuroseg_Plane_Fwrite(&p->np, fp);
  Local_Neuroseg_Plane_Fwrite(p, fp);
  fclose(fp);
  const std::string bytes = vq_test::read_file("planes.bin");
  // The shape alone is five doubles, 40 bytes; the shape with its position is eight, 64 bytes. The
  // second record therefore starts at byte 40.
  ASSERT_EQ(bytes.size(), 40u + 64u);
  EXPECT_EQ(memcmp(bytes.data() + 40, p, 64), 0);
  fp = fopen("planes.bin", "rb");
  // The reads follow the order of the writes: the shape takes the first 40 bytes and leaves the
  // file at the start of the local record.
  EXPECT_EQ(Neuroseg_Plane_Fread(shape, fp), shape);
  EXPECT_EQ(memcmp(shape, &p->np, 40), 0);
  // A null destination makes the reader allocate the record, which is deleted at the end of the
  // test.
  Local_Neuroseg_Plane *read = Local_Neuroseg_Plane_Fread(nullptr, fp);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(same_bits(*read, *p));
  // At the end of the file the result is null even though a destination was given, so the caller
  // must keep its own pointer to that record.
  EXPECT_EQ(Local_Neuroseg_Plane_Fread(read, fp), nullptr);
  EXPECT_EQ(Neuroseg_Plane_Fread(shape, fp), nullptr);
  fclose(fp);
  // Only 50 of the 64 bytes are there, so a truncated record has to give null and not a
  // half-filled plane.
  ASSERT_TRUE(vq_test::write_file("short.bin", bytes.data() + 40, 50));
  fp = fopen("short.bin", "rb");
  EXPECT_EQ(Local_Neuroseg_Plane_Fread(nullptr, fp), nullptr);
  fclose(fp);
  // A death test runs its statement in a child process, so p and shape are still usable
  // afterwards.
  EXPECT_DEATH(Neuroseg_Plane_Fwrite(nullptr, stdout), "null pointer error");
  EXPECT_DEATH(Neuroseg_Plane_Fread(shape, nullptr), "null pointer error");
  EXPECT_DEATH(Local_Neuroseg_Plane_Fwrite(nullptr, stdout), "null pointer error");
  EXPECT_DEATH(Local_Neuroseg_Plane_Fread(nullptr, nullptr), "null pointer error");

  Local_Neuroseg_Plane *copy = Copy_Local_Neuroseg_Plane(p);
  EXPECT_TRUE(same_bits(*copy, *p));
  Reset_Local_Neuroseg_Plane(copy);
  EXPECT_TRUE(same_bits(*copy, plane_of(1, 0, 0, 0, 0, 0, 0, 0)));
  Delete_Local_Neuroseg_Plane(copy);
  Delete_Local_Neuroseg_Plane(read);
  Delete_Local_Neuroseg_Plane(p);
  Kill_Neuroseg_Plane(shape);
}

TEST(NeurosegPlane, Variables)
{
  Local_Neuroseg_Plane p = plane_of(2.5, 0.25, -1, 0.75, -2, 10, 20.5, 3);
  double *var[8];
  ASSERT_EQ(Local_Neuroseg_Plane_Var(&p, var), 8);
  // This order is the numbering used by masks, index lists and parameter arrays alike: r, theta,
  // psi, the two offsets, then the position.
  double *const want[8] = {&p.np.r, &p.np.theta, &p.np.psi, &p.np.offset_x, &p.np.offset_y, p.pos, p.pos + 1, p.pos + 2};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(var[i], want[i]);
    Local_Neuroseg_Plane_Set_Var(&p, i, 100 + i);
    EXPECT_EQ(*want[i], 100 + i);
  }
  EXPECT_EQ(Neuroseg_Plane_Var(&p.np, var), 5);
  double param[9];
  // The count of 9 includes the z scale in the last slot; the first eight still hold the 100 to
  // 107 written above.
  ASSERT_EQ(Local_Neuroseg_Plane_Param_Array(&p, 1.75, param), 9);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(param[i], 100 + i);
  }
  EXPECT_EQ(param[8], 1.75);
  int index[16];
  // The position mask is numbered after the five shape variables. For 0x2 with 0x6, bit 1 of the
  // first gives 1, and bits 1 and 2 of the second give 5 + 1 = 6 and 5 + 2 = 7.
  const std::tuple<Bitmask_t, Bitmask_t, std::vector<int>> masks[] = {
      {0x1F, 0x7, {0, 1, 2, 3, 4, 5, 6, 7}}, {0x19, 0x0, {0, 3, 4}}, {0x2, 0x6, {1, 6, 7}}};
  for (const auto &[plane, pos, want_index] : masks) {
    const int n = Local_Neuroseg_Plane_Var_Mask_To_Index(plane, pos, index);
    EXPECT_EQ(std::vector<int>(index, index + n), want_index);
  }
  // Bits above the fifth select nothing, so 0xFF still gives five indices.
  EXPECT_EQ(Neuroseg_Plane_Var_Mask_To_Index(0xFF, index), 5);
  double v[9] = {40, 1, 1, 1, 1, 1, 1, 1, 9};
  double lo[9], hi[9];
  for (int i = 0; i < 9; ++i) {
    lo[i] = i == 0 ? 1 : -INFINITY;
    hi[i] = i == 0 ? 30 : INFINITY;
  }
  lo[8] = 0.5;
  hi[8] = 6;
  // Only r has finite bounds among the eight variables: 40 comes down to 30. The last entry, 9,
  // lies above its bound of 6 and is left alone.
  Local_Neuroseg_Plane_Validate(v, lo, hi, nullptr);
  EXPECT_EQ(v[0], 30);
  EXPECT_EQ(v[8], 9);  // the z scale stays
}

TEST(NeurosegPlane, GridField)
{
  struct Case {
    double r, step, ox, oy;
  };
  // One grid that divides 2r exactly, one that does not and has unequal offsets, and one with a
  // whole-voxel step.
  for (const Case &c : {Case{2, 0.5, 0, 0}, Case{1.3, 0.4, 2.5, -1}, Case{3, 1, 0.5, 0.5}}) {
    const Neuroseg_Plane np = {c.r, 0, 0, c.ox, c.oy};
    Geo3d_Scalar_Field *f = Neuroseg_Plane_Field(&np, c.step, nullptr);
    ASSERT_NE(f, nullptr);
    // Keyed by the position relative to the centre, so two equal points would share an entry and
    // the map would end up smaller than the field.
    std::map<std::pair<double, double>, int> copies;
    double sum = 0;
    for (int i = 0; i < f->size; ++i) {
      EXPECT_EQ(f->points[i][2], 0.0);
      ++copies[{f->points[i][0] - c.ox, f->points[i][1] - c.oy}];
      sum += std::fabs(f->values[i]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The centre last; an axis point and its one mirror; an off-axis point and three mirrors.
    EXPECT_EQ(f->points[f->size - 1][0], c.ox);
    EXPECT_EQ(f->points[f->size - 1][1], c.oy);
    for (int i = 0; i + 1 < f->size; ++i) {
      const double x = f->points[i][0] - c.ox;
      const double y = f->points[i][1] - c.oy;
      // The field reaches out to twice r. The small margin absorbs the rounding from adding and
      // then subtracting the offset.
      EXPECT_LE(x * x + y * y, 4 * c.r * c.r * (1 + 1e-12));
    }
    // Multiplicities counted from the grid: points of the walk other than the origin.
    int on_axis = 0, off_axis = 0;
    // Walks just the quarter with x and y not negative, adding the step each time; the mirrors are
    // accounted for by the factors 2 and 4. For r 3 and step 1 there are 12 axis and 22 other
    // points: 24 + 88 + 1 = 113.
    for (double x = 0; x <= 2 * c.r; x += c.step) {
      for (double y = 0; y <= 2 * c.r; y += c.step) {
        if (x * x + y * y <= 4 * c.r * c.r && !(x == 0 && y == 0)) {
          (x == 0 || y == 0 ? on_axis : off_axis) += 1;
        }
      }
    }
    EXPECT_EQ(f->size, 2 * on_axis + 4 * off_axis + 1);
    EXPECT_EQ(copies.size(), static_cast<size_t>(f->size)) << "points are distinct";
    Kill_Geo3d_Scalar_Field(f);
  }

  // A given field's size is its capacity, checked before anything is stored.
  const Neuroseg_Plane np = {2, 0.3, 0.2, 0, 0};
  Geo3d_Scalar_Field *small = Make_Geo3d_Scalar_Field(10);
  EXPECT_DEATH(Neuroseg_Plane_Field(&np, 0.5, small), "Array out of bound: [0-9]+, 10\n.*data value error");
  // For r 2 and step 0.5 the quarter has 16 axis points and 41 others, so 32 + 164 + 1 = 197
  // points are stored and a capacity of 200 is enough.
  Geo3d_Scalar_Field *big = Make_Geo3d_Scalar_Field(200);
  ASSERT_EQ(Neuroseg_Plane_Field(&np, 0.5, big), big);
  // The same shape without its angles gives the grid before turning. Rotating each of its points
  // must reproduce the turned field bit for bit, with the weights unchanged.
  const Neuroseg_Plane unturned = {2, 0, 0, 0, 0};
  Geo3d_Scalar_Field *flat = Neuroseg_Plane_Field(&unturned, 0.5, nullptr);
  ASSERT_EQ(flat->size, big->size);
  for (int i = 0; i < flat->size; ++i) {
    double p[3] = {flat->points[i][0], flat->points[i][1], 0};
    Geo3d_Rotate_Coordinate(p, p + 1, p + 2, 0.3, 0.2, 0);
    EXPECT_EQ(memcmp(p, big->points[i], sizeof p), 0);
    EXPECT_EQ(flat->values[i], big->values[i]);
  }
  // These steps give no usable grid: the last would need 4e9 positions along each axis. The result
  // is null and not an abort, even with the field of capacity 10.
  for (double step : {0.0, -1.0, double(NAN), double(INFINITY), 1e-9}) {
    EXPECT_EQ(Neuroseg_Plane_Field(&np, step, small), nullptr) << step;
  }
  Kill_Geo3d_Scalar_Field(flat);
  Kill_Geo3d_Scalar_Field(big);
  Kill_Geo3d_Scalar_Field(small);
}

TEST(NeurosegPlane, CentreCircleAndNext)
{
  const Local_Neuroseg_Plane p = plane_of(3, 0.6, -0.9, 1.5, -0.5, 10, 11, 12);
  double c[3];
  Local_Neuroseg_Plane_Center(&p, c);
  // The offset lies in the plane, so it has to be turned with the plane before it is added to the
  // position.
  double o[3] = {1.5, -0.5, 0};
  Geo3d_Rotate_Coordinate(o, o + 1, o + 2, 0.6, -0.9, 0);
  Geo3d_Circle *circle = Local_Neuroseg_Plane_To_Geo3d_Circle(&p, nullptr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c[k], p.pos[k] + o[k]);
    EXPECT_EQ(circle->center[k], c[k]);  // the offset applied, unlike the ellipse's circle
  }
  EXPECT_EQ(circle->radius, 3);
  free(circle);
  // With theta 2.5 the cosine is about -0.80, so the turned normal would point down in z. The
  // expected z step is -1.5 * cos(2.5), about +1.20, while x and y keep their signs.
  const Local_Neuroseg_Plane q = plane_of(3, 2.5, 0.7, 0, 0, 1, 1, 1);
  Local_Neuroseg_Plane *next = Next_Neuroseg_Plane(&q, 1.5);
  EXPECT_NEAR(next->pos[0] - 1, 1.5 * std::sin(2.5) * std::sin(0.7), 1e-12);
  EXPECT_NEAR(next->pos[1] - 1, -1.5 * std::sin(2.5) * std::cos(0.7), 1e-12);
  EXPECT_NEAR(next->pos[2] - 1, -1.5 * std::cos(2.5), 1e-12);  // mirrored into z > 0
  free(next);
}

TEST(NeurosegPlane, ScoreAndNullPaths)
{
  vq_test::Stack_Ptr stack = vq_test::random_stack<float>(24, 24, 16, 5);
  const Local_Neuroseg_Plane p = plane_of(2.5, 0.4, 0.9, 1, -1, 12, 12, 8);
  // The score is expected to use this same step of 1.0; a field on another grid would not match
  // exactly.
  Geo3d_Scalar_Field *f = Local_Neuroseg_Plane_Field(&p, 1.0, nullptr);
  const double want = Geo3d_Scalar_Field_Stack_Score(f, stack.get(), 1.2, nullptr);
  EXPECT_EQ(Local_Neuroseg_Plane_Score(&p, stack.get(), 1.2, nullptr), want);
  double var[9];
  Local_Neuroseg_Plane_Param_Array(&p, 1.2, var);
  // The array forms take the nine parameters in one row, so the z scale of 1.2 comes from var[8].
  EXPECT_EQ(Local_Neuroseg_Plane_Score_G(var, stack.get()), want);
  EXPECT_EQ(Local_Neuroseg_Plane_Score_Gv(var, stack.get()), want);
  Kill_Geo3d_Scalar_Field(f);
  // Both null cases write a message and return 0; the fit must also leave q as it was.
  testing::internal::CaptureStderr();
  Local_Neuroseg_Plane q = p;
  const int index[1] = {0};
  EXPECT_EQ(Fit_Local_Neuroseg_Plane(&q, nullptr, index, 1, 1.0, nullptr), 0.0);
  EXPECT_EQ(Local_Neuroseg_Plane_Score(nullptr, stack.get(), 1.0, nullptr), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Null pointer: Null stack.\nWarning: exception thrown\nNull pointer: Null local segment.\n"
            "Warning: exception thrown\n");
  EXPECT_TRUE(same_bits(q, p));
}

// Adapts the score to the objective type of the fit: param is read as an array of pointers whose
// first entry is the stack.
double plane_score(const double *var, const void *param)
{
  return Local_Neuroseg_Plane_Score_G(var, static_cast<const Stack *const *>(param)[0]);
}

// The fit as the circular-slice tracer runs it (mask 0x19), and put together from its parts.
TEST(NeurosegPlane, FitWeighsByActivePosition)
{
  // Unit x and y are turned by the plane's own angles, so the tube's cross-section lies in the
  // plane to be fitted.
  const double theta = 0.6, psi = -0.4;
  double ort[3] = {1, 0, 0}, sec[3] = {0, 1, 0};
  Geo3d_Rotate_Coordinate(ort, ort + 1, ort + 2, theta, psi, 0);
  Geo3d_Rotate_Coordinate(sec, sec + 1, sec + 2, theta, psi, 0);
  const double axis[3] = {14, 14, 10};
  vq_test::Stack_Ptr stack = vq_test::tube_stack(28, 28, 20, axis, ort, sec, 2.0, 2.0, 2.0, 3);
  // The start is one voxel off the tube's axis along ort, with a smaller radius.
  const Local_Neuroseg_Plane start = plane_of(1.5, theta, psi, 0, 0, 14 + 1.0 * ort[0], 14 + 1.0 * ort[1],
                                              10 + 1.0 * ort[2]);
  int index[8];
  // Mask 0x19 gives variables 0, 3 and 4: r and the two offsets. The centre can thus move only
  // through the offsets, and the position must stay bit for bit.
  const int nvar = Local_Neuroseg_Plane_Var_Mask_To_Index(0x19, 0, index);
  Local_Neuroseg_Plane p = start;
  const double score = Fit_Local_Neuroseg_Plane(&p, stack.get(), index, nvar, 1.0, nullptr);
  EXPECT_GT(score, Local_Neuroseg_Plane_Score(&start, stack.get(), 1.0, nullptr));
  EXPECT_GE(p.np.r, 1.0);
  EXPECT_LE(p.np.r, 30.0);
  double c[3];
  Local_Neuroseg_Plane_Center(&p, c);
  EXPECT_NEAR(std::hypot(c[0] - 14, c[1] - 14, c[2] - 10), 0.0, 0.5);
  EXPECT_EQ(memcmp(p.pos, start.pos, sizeof p.pos), 0);

  const double steps[9] = {0.5, 0.015, 0.015, 0.5, 0.5, 0.5, 0.5, 0.5, 0.1};
  // Repeats the library's fit from the same start with chosen weights, one per active variable,
  // and hands back the z scale separately.
  auto recompose = [&](const double *weight, double z_scale, double *z_after) {
    Local_Neuroseg_Plane r = start;
    double param[9], lo[9], hi[9], delta[9], w[3];
    Local_Neuroseg_Plane_Param_Array(&r, z_scale, param);
    for (int i = 0; i < 9; ++i) {
      lo[i] = i == 0 ? 1 : -INFINITY;
      hi[i] = i == 0 ? 30 : INFINITY;
      delta[i] = steps[i];
    }
    lo[8] = 0.5;
    hi[8] = 6;
    memcpy(w, weight, sizeof w);
    Variable_Set vs = {param, index, nullptr, nvar};
    Continuous_Function cf = {plane_score, Local_Neuroseg_Plane_Validate, lo, hi};
    Perceptor perceptor = {&vs, nullptr, &cf, 1e-5, delta, w};
    Fit_Perceptor(&perceptor, stack.get());
    // Entry 8 is the z scale, which has no place in the plane.
    for (int i = 0; i < 8; ++i) {
      Local_Neuroseg_Plane_Set_Var(&r, i, param[i]);
    }
    *z_after = param[8];
    return r;
  };
  // The weights are the first three entries of steps, taken by place in the active list. Taken by
  // variable number, entries 0, 3 and 4 would give the even set below.
  const double by_position[3] = {0.5, 0.015, 0.015};
  const double even[3] = {0.5, 0.5, 0.5};
  double z_after = 0;
  EXPECT_TRUE(same_bits(recompose(by_position, 1.0, &z_after), p));
  // Shows that the weights matter here, so the match above can tell the two rules apart.
  EXPECT_FALSE(same_bits(recompose(even, 1.0, &z_after), p));

  // A z scale outside [0.5, 6] is neither clamped nor changed by the fit.
  Local_Neuroseg_Plane z = start;
  Fit_Local_Neuroseg_Plane(&z, stack.get(), index, nvar, 7.0, nullptr);
  EXPECT_TRUE(same_bits(recompose(by_position, 7.0, &z_after), z));
  EXPECT_EQ(z_after, 7.0);
}

// On an even stack the score grows with r (the positive weights grow with sqrt r): the fit pushes
// r up to its bound of 30 voxels, not beyond, and moves nothing else.
TEST(NeurosegPlane, RadiusFitStopsAtItsBound)
{
  // The field reaches 2r from its centre, so at the bound of 30 it spans 20 to 140 around 80 and
  // stays inside the 160 voxels.
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 160, 160, 3));
  float *v = vq_test::voxels<float>(s.get());
  std::fill(v, v + 160 * 160 * 3, 100.0f);
  Local_Neuroseg_Plane p = plane_of(29, 0, 0, 0, 0, 80, 80, 1);
  const int index[1] = {0};
  Fit_Local_Neuroseg_Plane(&p, s.get(), index, 1, 1.0, nullptr);
  EXPECT_LE(p.np.r, 30.0);
  EXPECT_GT(p.np.r, 29.9);
  // With r put back, one comparison covers the other seven variables.
  p.np.r = 29;
  EXPECT_TRUE(same_bits(p, plane_of(29, 0, 0, 0, 0, 80, 80, 1)));
}

}  // namespace
