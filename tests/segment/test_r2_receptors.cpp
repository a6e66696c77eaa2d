/*
 * Checks two receptors that live on a single z plane of a stack, a rectangular strip and an
 * ellipse, from their records and variable numbering to their sample fields, searches and fits.
 * Synthetic stacks with a known strip, disc or linear ramp supply the truth. Fits are also rebuilt
 * through a shared helper from objective, validator, steps and bounds, and the result must equal
 * the library's bit for bit. Such a rebuild has to copy the receptor before the fit, write back
 * six parameters, normalise the angle and only then score again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "stack_support.hpp"
#include "variant_fit_recompose.hpp"
#include "vq_geo3d_utils.h"
#include "vq_r2_ellipse.h"
#include "vq_r2_rect.h"

namespace {

// Works on raw bytes, so a NaN equals itself when its bits agree, and 0.0 differs from -0.0.
bool same_bits(const void *a, const void *b, size_t n) { return memcmp(a, b, n) == 0; }

// Field by field (the records have padding after the plane index).
bool same_bits(const Local_R2_Rect &a, const Local_R2_Rect &b)
{
  return a.base.z == b.base.z && same_bits(&a.transform, &b.transform, sizeof a.transform);
}

bool same_bits(const Local_R2_Ellipse &a, const Local_R2_Ellipse &b)
{
  return a.base.z == b.base.z && same_bits(&a.transform, &b.transform, sizeof a.transform);
}

// A FLOAT32 stack of three planes, each background + peak inside(x, y) plus uniform noise in
// [-noise, noise) from a fixed seed; receptors live on plane 1.
template <typename F>
vq_test::Stack_Ptr plane_stack(int w, int h, F inside, double noise, uint32_t seed)
{
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, w, h, 3));
  std::mt19937 rng(seed);
  // With noise 0 both limits are zero and each draw adds nothing, which gives the tests an exactly
  // flat stack or a strip with sharp edges.
  std::uniform_real_distribution<double> jitter(-noise, noise);
  // The voxels are stored with x running fastest, then y, then z, so one moving pointer fills the
  // stack.
  float *v = vq_test::voxels<float>(s.get());
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        *v++ = static_cast<float>(10.0 + 100.0 * inside(x, y) + jitter(rng));
      }
    }
  }
  return s;
}

double angle_mod_pi(double a, double b)
{
  // A strip or an ellipse looks the same after half a turn, so angles are compared modulo pi. For
  // 3.1 and 0 the remainder is 3.1, and the result is pi - 3.1, about 0.04.
  double d = std::fmod(std::fabs(a - b), M_PI);
  return std::min(d, M_PI - d);
}

/* Rectangular receptor */

// A FLOAT32 stack of five planes holding the exact plane v = 10 + 0.5 x + 0.25 y + 7 z, which the
// trilinear sampling reproduces, so the weights of a centroid can be computed here from the points.
vq_test::Stack_Ptr ramp_stack(int w, int h)
{
  // The values are small multiples of 0.25, which a float holds exactly; voxel (2, 4, 1) is 10 + 1
  // + 1 + 7 = 19.
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, w, h, 5));
  float *v = vq_test::voxels<float>(s.get());
  for (int z = 0; z < 5; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        *v++ = static_cast<float>(10.0 + 0.5 * x + 0.25 * y + 7.0 * z);
      }
    }
  }
  return s;
}

// The centroid of a field's points weighted by the ramp.
void ramp_centroid(const Geo3d_Scalar_Field *f, double *cx, double *cy)
{
  // Only the positions are used; the field's own positive and negative weights play no part.
  // Inside the stack the ramp is at least 10, so the sum divided by is not zero.
  double sx = 0.0, sy = 0.0, sw = 0.0;
  for (int i = 0; i < f->size; ++i) {
    const double w = 10.0 + 0.5 * f->points[i][0] + 0.25 * f->points[i][1] + 7.0 * f->points[i][2];
    sx += w * f->points[i][0];
    sy += w * f->points[i][1];
    sw += w;
  }
  *cx = sx / sw;
  *cy = sy / sw;
}


TEST(R2Rect, RecordsAndText)
{
  Local_R2_Rect *rect = New_Local_R2_Rect();
  // The order inside the transform is r, theta, h and then the two coordinates of the bottom
  // point; the plane index is kept apart in base.
  const Local_R2_Rect defaults = {{0}, {1.0, 0.0, 10.0, 0.0, 0.0}};
  EXPECT_TRUE(same_bits(*rect, defaults));
  // The setter takes the position first and r last, the reverse of the stored order. The 3.9 is
  // cut to plane 3, as the text below shows.
  Set_Local_R2_Rect(rect, 1.5, -2.25, 3.9, 7, 0.5, 2.5);
  vq_test::Comma_Locale comma;
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_R2_Rect(rect); }),
            "r: 2.5; theta: 0.5; h: 7; Position: (1.5, -2.25, 3)\n");
  Local_R2_Rect *copy = Copy_Local_R2_Rect(rect);
  EXPECT_TRUE(same_bits(*copy, *rect));
  // Cleaning puts the default values back and keeps the record, which still has to be killed.
  Clean_Local_R2_Rect(copy);
  EXPECT_TRUE(same_bits(*copy, defaults));
  Kill_Local_R2_Rect(copy);
  Kill_Local_R2_Rect(rect);
  // Both ways of freeing accept null.
  Kill_Local_R2_Rect(nullptr);
  Delete_Local_R2_Rect(nullptr);
}

// The plane index through every road that converts a double: Set, Set_Var and Set_Center, for both
// receptors.
TEST(R2Receptors, PlaneIndexFromDouble)
{
  // The fraction is cut towards zero, so -3.9 gives -3. What counts is whether the cut value fits
  // an int: 2147483647.5 becomes INT_MAX, while 2147483648.0 does not fit and gives INT_MIN, as do
  // NaN and infinity.
  const struct {
    double z;
    int plane;
  } cases[] = {{3.9, 3},
               {-3.9, -3},
               {0.0, 0},
               {2147483647.5, INT_MAX},
               {-2147483648.5, INT_MIN},
               {2147483648.0, INT_MIN},
               {-2147483649.0, INT_MIN},
               {NAN, INT_MIN},
               {INFINITY, INT_MIN},
               {-1e300, INT_MIN}};
  for (const auto &c : cases) {
    Local_R2_Rect rect;
    Set_Local_R2_Rect(&rect, 0, 0, c.z, 10, 0, 1);
    EXPECT_EQ(rect.base.z, c.plane) << c.z;
    // The record is reset between the roads, so that the value left by the setter cannot stand in
    // for the one under test.
    Default_Local_R2_Rect(&rect);
    Local_R2_Rect_Set_Var(&rect, 5, c.z);
    EXPECT_EQ(rect.base.z, c.plane) << c.z;
    const coordinate_3d_t centre = {1, 2, c.z};
    Local_R2_Rect_Set_Center(&rect, centre);
    EXPECT_EQ(rect.base.z, c.plane) << c.z;

    Local_R2_Ellipse e;
    // Here the plane comes first among the arguments, where the rectangle's setter has it third.
    Set_Local_R2_Ellipse(&e, c.z, 0, 0, 0, 0, 0);
    EXPECT_EQ(e.base.z, c.plane) << c.z;
    Default_Local_R2_Ellipse(&e);
    Local_R2_Ellipse_Set_Var(&e, 5, c.z);
    EXPECT_EQ(e.base.z, c.plane) << c.z;
    Local_R2_Ellipse_Set_Center(&e, centre);
    EXPECT_EQ(e.base.z, c.plane) << c.z;
  }
}

TEST(R2Receptors, VariablesAndMasks)
{
  int index[8] = {};
  // The four functions share one signature and one rule: bit i selects variable i, for the first
  // five variables only.
  for (auto mask_to_index : {Local_R2_Rect_Var_Mask_To_Index, Local_R2_Ellipse_Var_Mask_To_Index,
                             Receptor_Transform_Rect_2d_Var_Mask_To_Index,
                             Receptor_Transform_Ellipse_2d_Var_Mask_To_Index}) {
    ASSERT_EQ(mask_to_index(31, index), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(index[i], i);
    }
    // The plane index (bit 5) is never selected.
    ASSERT_EQ(mask_to_index(0x3F | 0x40, index), 5);
    ASSERT_EQ(mask_to_index(0x3, index), 2);
    EXPECT_EQ(index[1], 1);
  }

  Local_R2_Rect rect;
  // The arguments 4, 5, 6, 7, 8, 9 are x, y, plane, h, theta and r, so in variable order they read
  // 9, 8, 7, 4, 5, 6.
  Set_Local_R2_Rect(&rect, 4, 5, 6, 7, 8, 9);
  double param[7];
  // The count is 6 although seven values are written: the z scale in the last slot is not counted.
  ASSERT_EQ(Local_R2_Rect_Param_Array(&rect, 1.5, param), 6);
  const double want_rect[7] = {9, 8, 7, 4, 5, 6, 1.5};
  EXPECT_TRUE(same_bits(param, want_rect, sizeof param));
  Local_R2_Rect rebuilt;
  Default_Local_R2_Rect(&rebuilt);
  for (int i = 0; i < 6; ++i) {
    Local_R2_Rect_Set_Var(&rebuilt, i, param[i]);
  }
  // Indices outside 0 to 5 must change nothing, so the z scale's index 6 can be passed without
  // harm to the record.
  Local_R2_Rect_Set_Var(&rebuilt, 6, 99.0);
  Local_R2_Rect_Set_Var(&rebuilt, -1, 99.0);
  EXPECT_TRUE(same_bits(rebuilt, rect));

  Local_R2_Ellipse e;
  // The arguments are the plane, alpha and the four offsets. In variable order the offsets come
  // first, then alpha, then the plane.
  Set_Local_R2_Ellipse(&e, 6, 5, 1, 2, 3, 4);
  ASSERT_EQ(Local_R2_Ellipse_Param_Array(&e, 2.5, param), 6);
  const double want_ellipse[7] = {1, 2, 3, 4, 5, 6, 2.5};
  EXPECT_TRUE(same_bits(param, want_ellipse, sizeof param));
  double *var[5];
  ASSERT_EQ(Local_R2_Ellipse_Var(&e, var), 5);
  EXPECT_EQ(var[4], &e.transform.alpha);
  ASSERT_EQ(Local_R2_Rect_Var(&rect, var), 5);
  EXPECT_EQ(var[0], &rect.transform.r);

  // The validators clamp the six variables and leave the z scale.
  for (auto validate : {Local_R2_Rect_Validate, Local_R2_Ellipse_Validate}) {
    // One value for each case: below, above, inside, NaN, on the bound, and far above. The NaN
    // passes through unclamped, so bounds do not remove it.
    double v[7] = {-5, 5, 0.5, NAN, -1, 100, 100};
    const double lo[7] = {-1, -1, -1, -1, -1, -1, 0.5};
    const double hi[7] = {1, 1, 1, 1, 1, 1, 6};
    validate(v, lo, hi, nullptr);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 0.5);
    EXPECT_TRUE(std::isnan(v[3]));
    EXPECT_EQ(v[4], -1);
    EXPECT_EQ(v[5], 1);
    EXPECT_EQ(v[6], 100);
  }
}

TEST(R2Rect, PatternRowsAndSurround)
{
  Local_R2_Rect rect;
  // The pattern is built from base alone, before any radius, length or angle applies. It has 11
  // rows of 33 points, 363 in all, with x from -1.6 to 1.6 in steps of 0.1.
  Default_Local_R2_Rect(&rect);
  rect.base.z = 4;
  Geo3d_Scalar_Field *f = R2_Rect_Field(&rect.base, nullptr);
  ASSERT_EQ(f->size, 363);
  EXPECT_EQ(f->points[0][0], -1.6);
  // The coordinates are compared exactly because they come from repeated addition. Computing them
  // as index times step would shift such values by a last bit and could change which side of the
  // strip's edge a point falls on.
  EXPECT_EQ(f->points[362][1], 0.9999999999999999);  // ten additions of 0.1
  EXPECT_EQ(f->points[0][2], 4.0);
  // The pattern's x = 1.0000000000000002 lies outside the unit strip (negative weight), while the
  // accumulated -0.9999999999999997 does not.
  EXPECT_EQ(f->points[26][0], 1.0000000000000002);
  EXPECT_LT(f->values[26], 0.0);
  EXPECT_EQ(f->points[6][0], -0.9999999999999997);
  EXPECT_GT(f->values[6], 0.0);
  Kill_Geo3d_Scalar_Field(f);

  // After the transform the strip runs from the bottom point to the top point.
  Set_Local_R2_Rect(&rect, 7, -3, 4, 12, 0.8, 1.5);
  // Each row has 33 points with x = 0 in the middle, so row 10 starts at 330 and its middle is
  // 346.
  f = Local_R2_Rect_Field(&rect, nullptr);
  coordinate_3d_t bottom, top;
  Local_R2_Rect_Bottom(&rect, bottom);
  Local_R2_Rect_Top(&rect, top);
  // Point 16 is x = 0 of row 0, point 362 - 16 is x = 0 of row 10.
  EXPECT_NEAR(f->points[16][0], bottom[0], 1e-12);
  EXPECT_NEAR(f->points[16][1], bottom[1], 1e-12);
  EXPECT_NEAR(f->points[346][0], top[0], 1e-12);
  EXPECT_NEAR(f->points[346][1], top[1], 1e-12);
  // The weights are scaled so that their absolute values add up to 1.
  double total = 0.0;
  for (int i = 0; i < f->size; ++i) {
    total += std::fabs(f->values[i]);
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  // This variant replaces the negative weights by 0 and leaves the positive ones as they were,
  // without scaling them again.
  Geo3d_Scalar_Field *sp = Local_R2_Rect_Field_Sp(&rect, nullptr);
  for (int i = 0; i < f->size; ++i) {
    EXPECT_EQ(sp->values[i], f->values[i] < 0.0 ? 0.0 : f->values[i]);
  }
  Kill_Geo3d_Scalar_Field(sp);
  Kill_Geo3d_Scalar_Field(f);
}

TEST(R2Rect, CentreEndsAndHits)
{
  Local_R2_Rect rect;
  // The position is the bottom end and not the centre. With h 8 along (-1, 0) the centre is 10 - 4
  // = 6 and the top is 10 - 8 = 2.
  Set_Local_R2_Rect(&rect, 10, 20, 3, 8, M_PI / 2, 2);
  coordinate_3d_t c, top;
  Local_R2_Rect_Center(&rect, c);
  EXPECT_NEAR(c[0], 6, 1e-12);  // the strip runs along (-sin theta, cos theta) = (-1, 0)
  EXPECT_NEAR(c[1], 20, 1e-12);
  EXPECT_EQ(c[2], 3);
  Local_R2_Rect_Top(&rect, top);
  EXPECT_NEAR(top[0], 2, 1e-12);
  const coordinate_3d_t target = {-4.25, 7.5, 9.7};
  // Moving the centre has to shift the bottom point by half the length. The plane takes the cut
  // value, 9.7 to 9.
  Local_R2_Rect_Set_Center(&rect, target);
  Local_R2_Rect_Center(&rect, c);
  EXPECT_EQ(c[0], -4.25);
  EXPECT_EQ(c[1], 7.5);
  EXPECT_EQ(c[2], 9.0);

  Set_Local_R2_Rect(&rect, 10, 20, 3, 8, 0.0, 2);  // along +y, from y 20 to 28, half-width 2
  // The strip is hit from half a voxel before its bottom to half a voxel before its top, limits
  // included: y 19.5 to 27.5 for h 8. The sides count up to the half-width, and z must equal the
  // plane exactly, so 3.5 misses.
  const struct {
    double x, y, z;
    int hit;
  } cases[] = {{10, 20, 3, 1},    {10, 20, 4, 0},   {10, 20, 3.5, 0},   {12, 20, 3, 1},    {12.01, 20, 3, 0},
               {8, 19.5, 3, 1},   {10, 19.49, 3, 0}, {10, 27.5, 3, 1},  {10, 27.51, 3, 0}, {9, 24, 3, 1}};
  for (const auto &h : cases) {
    EXPECT_EQ(Local_R2_Rect_Hit_Test(&rect, h.x, h.y, h.z), h.hit) << h.x << ", " << h.y << ", " << h.z;
  }
  // Turned by a quarter: the strip runs along -x from (10, 20) to (2, 20), half-width 2 along y.
  Set_Local_R2_Rect(&rect, 10, 20, 3, 8, M_PI / 2, 2);
  // The same limits along -x are 10.5 down to 2.5. The probes stay clear of the edges because the
  // sine and cosine of a rounded pi / 2 are not exact, and (14, 20) would be hit by a strip turned
  // the wrong way.
  const struct {
    double x, y;
    int hit;
  } turned[] = {{6, 20, 1},  {14, 20, 0}, {2.6, 20, 1}, {2.4, 20, 0}, {10.4, 20, 1},
                {10.6, 20, 0}, {6, 21.9, 1}, {6, 22.1, 0}, {6, 18.1, 1}, {6, 17.9, 0}};
  for (const auto &h : turned) {
    EXPECT_EQ(Local_R2_Rect_Hit_Test(&rect, h.x, h.y, 3), h.hit) << h.x << ", " << h.y;
  }

  Set_Local_R2_Rect(&rect, 4, 5, 6, 9, 0.3, 1.75);
  // The null argument asks for a new segment. Theta of -pi / 2 lays its axis down into the plane,
  // and the rectangle's own angle becomes psi.
  Local_Neuroseg *seg = Local_R2_Rect_To_Local_Neuroseg(&rect, nullptr);
  EXPECT_EQ(seg->seg.theta, -M_PI / 2);
  EXPECT_EQ(seg->seg.psi, 0.3);
  EXPECT_EQ(seg->seg.h, 9);
  EXPECT_EQ(seg->seg.r1, 1.75);
  EXPECT_EQ(seg->seg.scale, 1);
  EXPECT_EQ(seg->pos[0], 4);
  EXPECT_EQ(seg->pos[1], 5);
  EXPECT_EQ(seg->pos[2], 6);
  // The cone's axis runs along the strip, in its plane.
  double top_seg[3];
  Local_Neuroseg_Top(seg, top_seg);
  // The axis is divided by its length, so the check is on its direction alone.
  const double axis[3] = {top_seg[0] - 4, top_seg[1] - 5, top_seg[2] - 6};
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  EXPECT_NEAR(axis[0] / length, -std::sin(0.3), 1e-12);
  EXPECT_NEAR(axis[1] / length, std::cos(0.3), 1e-12);
  EXPECT_NEAR(axis[2], 0.0, 1e-12);
  Kill_Local_Neuroseg(seg);
}

TEST(R2Rect, SearchesOnFlatAndStripStacks)
{
  vq_test::Stack_Ptr flat = plane_stack(40, 40, [](int, int) { return 0.0; }, 0.0, 1);
  Local_R2_Rect rect;
  Set_Local_R2_Rect(&rect, 20, 15, 1, 10, 1.1, 2);
  // One score is requested, the dot product, and the search is steered by that first option.
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_DOT;
  coordinate_3d_t before, after;
  Local_R2_Rect_Center(&rect, before);
  Local_R2_Rect_Orientation_Search_C(&rect, flat.get(), 1.0, &fs);
  // On a flat stack no direction is better than the current one, so theta must come back untouched
  // and not as a nearby candidate.
  EXPECT_EQ(rect.transform.theta, 1.1);
  Local_R2_Rect_Center(&rect, after);
  EXPECT_NEAR(after[0], before[0], 1e-12);
  EXPECT_NEAR(after[1], before[1], 1e-12);

  // A vertical strip of half-width 3 about x = 20: the search turns the rectangle along it.
  vq_test::Stack_Ptr strip = plane_stack(40, 40, [](int x, int) { return std::fabs(x - 20.0) <= 3.0 ? 1.0 : 0.0; },
                                         0.0, 1);
  // Rotation goes about the centre, not the bottom point, so the rectangle is first centred on the
  // strip; it still points 1.1 rad away from it.
  const coordinate_3d_t on_strip = {20, 20, 1};
  Local_R2_Rect_Set_Center(&rect, on_strip);
  Local_R2_Rect_Center(&rect, before);
  const double best = Local_R2_Rect_Orientation_Search_C(&rect, strip.get(), 1.0, &fs);
  EXPECT_LT(angle_mod_pi(rect.transform.theta, 0.0), 0.11);
  Local_R2_Rect_Center(&rect, after);
  EXPECT_NEAR(after[0], before[0], 1e-12);
  EXPECT_NEAR(after[1], before[1], 1e-12);
  // The returned score is the one of the field without negative weights, so it cannot be compared
  // with the full field's score.
  Geo3d_Scalar_Field *f = Local_R2_Rect_Field_Sp(&rect, nullptr);
  EXPECT_EQ(best, Geo3d_Scalar_Field_Stack_Score(f, strip.get(), 1.0, &fs));
  Kill_Geo3d_Scalar_Field(f);

  // Radius search: the best r on the grid, or nothing walked for a step that is not above 0.
  Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
  Set_Local_R2_Rect(&rect, 20, 15, 1, 10, 0.0, 1.3);
  const double current = Local_R2_Rect_Score_W(&rect, strip.get(), 1.0, sws);
  // A step of zero or below would not end the walk, and NaN is refused as well. The result is then
  // the score of the current radius.
  for (double step : {0.0, -1.0, double(NAN)}) {
    EXPECT_EQ(Local_R2_Rect_R_Scale_Search(&rect, strip.get(), 1.0, 1, 10, step, sws), current) << step;
    EXPECT_EQ(rect.transform.r, 1.3);
  }
  // A reference walk with the same rule: the current radius 1.3 competes although it is not on the
  // grid 1 to 10, and a candidate wins only if strictly better, so the first of equal ones is
  // kept.
  double want_r = 1.3;
  double want_score = current;
  for (double r = 1; r <= 10; r += 1) {
    // The probe is a copy, so each candidate differs from the current rectangle in r alone.
    Local_R2_Rect probe = rect;
    probe.transform.r = r;
    const double s = Local_R2_Rect_Score_W(&probe, strip.get(), 1.0, sws);
    if (s > want_score) {
      want_score = s;
      want_r = r;
    }
  }
  EXPECT_EQ(Local_R2_Rect_R_Scale_Search(&rect, strip.get(), 1.0, 1, 10, 1, sws), want_score);
  EXPECT_EQ(rect.transform.r, want_r);
  // A plane of zeros (the background 10 taken down by 100 * 0.1) scores 0 at every r: no candidate
  // is strictly better, the radius stays.
  vq_test::Stack_Ptr zero = plane_stack(40, 40, [](int, int) { return -0.1; }, 0.0, 1);
  rect.transform.r = 1.3;
  EXPECT_EQ(Local_R2_Rect_R_Scale_Search(&rect, zero.get(), 1.0, 1, 10, 1, sws), 0.0);
  EXPECT_EQ(rect.transform.r, 1.3);
  Kill_Receptor_Score_Workspace(sws);
}

// The adjustment moves the strip so that its centre lands on the centroid of its own field weighted
// by the stack; direction, length, half-width and plane stay. Half-widths below 1 and above 2 bend
// the surround, so the centroid is off the old centre.
TEST(R2Rect, PositionAdjustPutsTheCentreOnTheCentroid)
{
  vq_test::Stack_Ptr s = ramp_stack(60, 60);
  const struct {
    double x, y, z, h, theta, r;
  } cases[] = {{30, 20, 1, 10, 0.0, 1.5},  {30, 20, 2, 12, 0.7, 0.6},   {25, 35, 3, 8, 2.5, 3.0},
               {33, 28, 3, 15, 4.0, 1.0},  {20, 22, 2, 5, M_PI / 2, 2.5}, {28, 31, 1, 20, -1.2, 1.8}};
  for (const auto &c : cases) {
    Local_R2_Rect rect;
    Set_Local_R2_Rect(&rect, c.x, c.y, c.z, c.h, c.theta, c.r);
    // The expected centroid has to be taken before the adjustment, which moves the very points it
    // is computed from.
    Geo3d_Scalar_Field *f = Local_R2_Rect_Field(&rect, nullptr);
    double want_x, want_y;
    ramp_centroid(f, &want_x, &want_y);
    Kill_Geo3d_Scalar_Field(f);
    Local_R2_Rect_Position_Adjust(&rect, s.get(), 1.0);
    coordinate_3d_t centre;
    Local_R2_Rect_Center(&rect, centre);
    EXPECT_NEAR(centre[0], want_x, 1e-9) << c.theta << " " << c.r;
    EXPECT_NEAR(centre[1], want_y, 1e-9) << c.theta << " " << c.r;
    // The position must be the only thing that changes, so the remaining values are compared
    // exactly.
    EXPECT_EQ(rect.base.z, static_cast<int>(c.z));
    EXPECT_EQ(rect.transform.h, c.h);
    EXPECT_EQ(rect.transform.theta, c.theta);
    EXPECT_EQ(rect.transform.r, c.r);
  }

  // On an even strip the centred rectangle stays where it is, call after call.
  vq_test::Stack_Ptr strip = plane_stack(60, 60, [](int x, int) { return std::fabs(x - 30.0) <= 2.0 ? 1.0 : 0.0; },
                                         0.0, 1);
  Local_R2_Rect rect;
  // The bottom at y 25 with length 10 puts the centre at (30, 30), in the middle of the strip.
  Set_Local_R2_Rect(&rect, 30, 25, 1, 10, 0.0, 1.5);
  // Repeated calls would add up any small systematic shift, such as confusing the bottom with the
  // centre.
  for (int k = 0; k < 4; ++k) {
    Local_R2_Rect_Position_Adjust(&rect, strip.get(), 1.0);
  }
  coordinate_3d_t centre;
  Local_R2_Rect_Center(&rect, centre);
  EXPECT_NEAR(centre[0], 30.0, 1e-6);
  EXPECT_NEAR(centre[1], 30.0, 0.05);
}

// A strip along the direction theta0 through (30, 30), Gaussian across (sigma 2), with noise: the
// workspace fit from 11 degrees off finds its direction, and the library's fit is the recomposed
// one bit for bit.
TEST(R2Rect, FitsAStrip)
{
  const double theta0 = 0.4;
  const double ux = -std::sin(theta0);
  const double uy = std::cos(theta0);
  vq_test::Stack_Ptr s = plane_stack(
      60, 60,
      [&](int x, int y) {
        // The distance across the strip, since (uy, -ux) is at right angles to its direction.
        // Dividing its square by 8, twice sigma squared, gives about 0.61 of the peak at a
        // distance of 2.
        const double d = (x - 30.0) * uy - (y - 30.0) * ux;
        return std::exp(-d * d / 8.0);
      },
      5.0, 26);
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  // Fills in the active variables, links and bounds that the fit, and the rebuilt fit below, read
  // from the workspace.
  Default_R2_Rect_Fit_Workspace(ws);
  Local_R2_Rect rect;
  // The bottom is five voxels back along the true direction, so with length 10 the start is near
  // (30, 30) and mainly the angle is wrong, by 0.2 rad.
  Set_Local_R2_Rect(&rect, 30 - 5 * ux, 30 - 5 * uy, 1, 10, theta0 + 0.2, 2);
  // Copied before the fit, as both fits must begin from identical values.
  Local_R2_Rect recomposed = rect;
  const double score = Fit_Local_R2_Rect_W(&rect, s.get(), 1.0, ws);

  // The seven numbers follow the variable order: r, theta, h, x, y, plane and z scale. The last
  // two are 0.
  const vq_test::Recomposed_Fit fit = {{0.1, 0.015, 1.0, 0.5, 0.5, 0.5, 0.0},
                                       Local_R2_Rect_Score_R,
                                       Local_R2_Rect_Validate,
                                       0.001,
                                       vq_test::Recomposed_Weights::normalised};
  std::vector<double> param(7);
  Local_R2_Rect_Param_Array(&recomposed, 1.0, param.data());
  vq_test::recomposed_perceptor(fit, param, s.get(), ws->var_index, ws->nvar, ws->var_link, ws->var_min, ws->var_max,
                                ws->sws);
  // Six values go back into the record; the seventh is the z scale, which it does not store.
  for (int i = 0; i < 6; ++i) {
    Local_R2_Rect_Set_Var(&recomposed, i, param[i]);
  }
  // The library returns the angle normalised. The rebuilt one needs the same step before the bits
  // are compared and before it is scored again.
  recomposed.transform.theta = Normalize_Radian(recomposed.transform.theta);
  EXPECT_TRUE(same_bits(recomposed, rect));
  const double again = Local_R2_Rect_Score_W(&recomposed, s.get(), 1.0, ws->sws);
  EXPECT_TRUE(same_bits(&again, &score, sizeof score));

  EXPECT_LT(angle_mod_pi(rect.transform.theta, theta0), 5.0 * M_PI / 180.0) << rect.transform.theta;
  coordinate_3d_t ends[2];
  Local_R2_Rect_Bottom(&rect, ends[0]);
  Local_R2_Rect_Top(&rect, ends[1]);
  // The angle alone would allow a strip shifted sideways, so both ends must also lie within half a
  // voxel of the true axis.
  for (const auto &p : ends) {
    EXPECT_LT(std::fabs((p[0] - 30.0) * uy - (p[1] - 30.0) * ux), 0.5);
  }
  Kill_Receptor_Fit_Workspace(ws);
}

// The fit with its arguments: the given variables, link and bounds, a fresh default score workspace
// during the fit, and the caller's score request for the result.
TEST(R2Rect, FitWithArguments)
{
  const double theta0 = 0.4;
  const double ux = -std::sin(theta0);
  const double uy = std::cos(theta0);
  vq_test::Stack_Ptr s = plane_stack(
      60, 60,
      [&](int x, int y) {
        const double d = (x - 30.0) * uy - (y - 30.0) * ux;
        return std::exp(-d * d / 8.0);
      },
      5.0, 27);
  // Frees r, theta and x; h, y and the plane are held.
  int var_index[3] = {0, 1, 3};
  double lo[7] = {0.5, -10, 1, 0, 0, 0, 0.5};
  double hi[7] = {1.8, 10, 20, 60, 60, 2, 6};
  Local_R2_Rect rect;
  Set_Local_R2_Rect(&rect, 28, 26, 1, 10, theta0 + 0.15, 2.5);  // r above its bound: clamped
  Local_R2_Rect recomposed = rect;
  // The first option is the score returned; the second shows that the other requested scores are
  // filled in too.
  Stack_Fit_Score fs{};
  fs.n = 2;
  fs.options[0] = STACK_FIT_CORRCOEF;
  fs.options[1] = STACK_FIT_DOT;
  const double score = Fit_Local_R2_Rect_Pr(&rect, s.get(), var_index, 3, nullptr, lo, hi, 1.0, &fs);

  Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
  const vq_test::Recomposed_Fit fit = {{0.1, 0.015, 1.0, 0.5, 0.5, 0.5, 0.0},
                                       Local_R2_Rect_Score_R,
                                       Local_R2_Rect_Validate,
                                       0.001,
                                       vq_test::Recomposed_Weights::normalised};
  std::vector<double> param(7);
  Local_R2_Rect_Param_Array(&recomposed, 1.0, param.data());
  vq_test::recomposed_perceptor(fit, param, s.get(), var_index, 3, nullptr, lo, hi, sws);
  for (int i = 0; i < 6; ++i) {
    Local_R2_Rect_Set_Var(&recomposed, i, param[i]);
  }
  recomposed.transform.theta = Normalize_Radian(recomposed.transform.theta);
  EXPECT_TRUE(same_bits(recomposed, rect));
  EXPECT_LE(rect.transform.r, 1.8);
  // Scoring writes its results into the request, so a copy receives the second set and the first
  // remains for comparison.
  Stack_Fit_Score fs2 = fs;
  const double again = Local_R2_Rect_Score_P(&recomposed, s.get(), 1.0, &fs2);
  EXPECT_TRUE(same_bits(&again, &score, sizeof score));
  EXPECT_EQ(fs.scores[0], score);
  EXPECT_TRUE(same_bits(&fs.scores[1], &fs2.scores[1], sizeof(double)));
  Kill_Receptor_Score_Workspace(sws);
}

TEST(R2RectDeathTest, NoRecordFileAndNullFit)
{
  Local_R2_Rect rect;
  Default_Local_R2_Rect(&rect);
  // A real open file is passed, so the process dies because of the function itself and not because
  // of a bad file. The empty pattern accepts any message.
  FILE *fp = tmpfile();
  EXPECT_DEATH(Local_R2_Rect_Fwrite(&rect, fp), "");
  EXPECT_DEATH(Local_R2_Rect_Fread(&rect, fp), "");
  fclose(fp);
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 5, 5, 3));
  // The null receptor and the null stack are each tried with the other argument valid, so either
  // one alone must end the process.
  int index[2] = {0, 1};
  double lo[7] = {}, hi[7] = {};
  EXPECT_DEATH(Fit_Local_R2_Rect_Pr(nullptr, s.get(), index, 2, nullptr, lo, hi, 1.0, nullptr), "");
  EXPECT_DEATH(Fit_Local_R2_Rect_Pr(&rect, nullptr, index, 2, nullptr, lo, hi, 1.0, nullptr), "");
}

/* Elliptic receptor */

TEST(R2Ellipse, RecordsSizeAndCentre)
{
  Local_R2_Ellipse *e = New_Local_R2_Ellipse();
  const Local_R2_Ellipse defaults = {{0}, {0, 0, 0, 0, 0}};
  EXPECT_TRUE(same_bits(*e, defaults));
  coordinate_3d_t c;
  Local_R2_Ellipse_Center(e, c);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0);
  // With the four offsets at 0 the segment has radius 1: a half-axis is half the sum of two
  // opposite offsets plus 1.
  Local_Neuroseg *seg = Local_R2_Ellipse_To_Local_Neuroseg(e, nullptr);
  EXPECT_EQ(seg->seg.r1, 1);
  EXPECT_EQ(seg->seg.scale, 1);

  Local_R2_Ellipse_Set_Size(e, 3, 2);
  // The segment's radius is the second size, 2, and its scale is the ratio of the first to the
  // second, 3 / 2 = 1.5.
  Local_R2_Ellipse_To_Local_Neuroseg(e, seg);
  EXPECT_EQ(seg->seg.r1, 2);  // ry
  EXPECT_EQ(seg->seg.scale, 1.5);
  Local_R2_Ellipse_Center(e, c);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);

  const coordinate_3d_t target = {5.25, -3.5, 7.8};
  // There is no centre field. At alpha 0 the size sits in the sums of opposite offsets and the
  // centre in their differences: -3.25 and 7.25 give (7.25 + 3.25) / 2 = 5.25 for the centre and
  // (7.25 - 3.25) / 2 + 1 = 3 for the size.
  Local_R2_Ellipse_Set_Center(e, target);
  Local_R2_Ellipse_Center(e, c);
  EXPECT_EQ(c[0], 5.25);
  EXPECT_EQ(c[1], -3.5);
  EXPECT_EQ(c[2], 7.0);
  Local_R2_Ellipse_To_Local_Neuroseg(e, seg);
  EXPECT_EQ(seg->seg.r1, 2);  // the size is kept by the move
  EXPECT_EQ(seg->seg.scale, 1.5);
  EXPECT_EQ(seg->seg.h, 11);
  double centre[3];
  // The segment is placed so that its middle, not its bottom, falls on the ellipse's centre.
  Local_Neuroseg_Center(seg, centre);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(centre[i], c[i], 1e-12) << i;
  }

  // Alpha is written directly, so the offsets printed are still those left by the move.
  e->transform.alpha = 0.25;
  vq_test::Comma_Locale comma;
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_R2_Ellipse(e); }),
            "alpha: 0.25; loffset: -3.25; roffset: 7.25; toffset: -2.5; boffset: 4.5\n");
  Local_R2_Ellipse *copy = Copy_Local_R2_Ellipse(e);
  EXPECT_TRUE(same_bits(*copy, *e));
  Clean_Local_R2_Ellipse(copy);
  EXPECT_TRUE(same_bits(*copy, defaults));
  // The post-update step must leave the value it is given alone.
  double unused = 1.0;
  Local_R2_Ellipse_Post_Update(&unused);
  EXPECT_EQ(unused, 1.0);
  Kill_Local_R2_Ellipse(copy);
  Kill_Local_R2_Ellipse(e);
  Kill_Local_R2_Ellipse(nullptr);
  Delete_Local_R2_Ellipse(nullptr);
  Kill_Local_Neuroseg(seg);
}

// The true disc shared by the ellipse tests below: a centre between voxels and an aspect ratio of
// 4.0 / 2.5 = 1.6.
const double cx = 20.3, cy = 19.6, a = 4.0, b = 2.5, alpha = 0.5;

// A uniform elliptic disc (half-axes a and b, turned by alpha about (cx, cy)) with noise.
vq_test::Stack_Ptr disc_stack()
{
  return plane_stack(
      40, 40,
      [&](int x, int y) {
        // Turns the voxel into the disc's own axes: u runs along the longer half-axis a, v along
        // the shorter b.
        const double u = (x - cx) * std::cos(alpha) + (y - cy) * std::sin(alpha);
        const double v = (y - cy) * std::cos(alpha) - (x - cx) * std::sin(alpha);
        return u * u / (a * a) + v * v / (b * b) <= 1.0 ? 1.0 : 0.0;
      },
      5.0, 2611);
}

// The receptor started off centre finds centre, orientation and shape of the disc; the library's
// fit is the recomposed one bit for bit.
TEST(R2Ellipse, FitsAnEllipticDisc)
{
  vq_test::Stack_Ptr s = disc_stack();
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  Default_R2_Ellipse_Fit_Workspace(ws);
  Local_R2_Ellipse e;
  Default_Local_R2_Ellipse(&e);
  Local_R2_Ellipse_Set_Size(&e, 2.5, 2.5);  // round: every criterion below fails at the start
  e.transform.alpha = 0.3;
  const coordinate_3d_t start = {cx + 1.0, cy - 0.8, 1};
  // The size and the angle are set before the centre. The offsets encode size and centre together,
  // and this call keeps the size while it moves them.
  Local_R2_Ellipse_Set_Center(&e, start);
  Local_R2_Ellipse recomposed = e;
  const double score = Fit_Local_R2_Ellipse_W(&e, s.get(), 1.0, ws);

  const vq_test::Recomposed_Fit fit = {{0.5, 0.5, 0.5, 0.5, 0.015, 0.0, 0.0},
                                       Local_R2_Ellipse_Score_R,
                                       Local_R2_Ellipse_Validate,
                                       0.001,
                                       vq_test::Recomposed_Weights::normalised};
  std::vector<double> param(7);
  Local_R2_Ellipse_Param_Array(&recomposed, 1.0, param.data());
  vq_test::recomposed_perceptor(fit, param, s.get(), ws->var_index, ws->nvar, ws->var_link, ws->var_min, ws->var_max,
                                ws->sws);
  for (int i = 0; i < 6; ++i) {
    Local_R2_Ellipse_Set_Var(&recomposed, i, param[i]);
  }
  recomposed.transform.alpha = Normalize_Radian(recomposed.transform.alpha);
  EXPECT_TRUE(same_bits(recomposed, e));
  const double again = Local_R2_Ellipse_Score_W(&recomposed, s.get(), 1.0, ws->sws);
  EXPECT_TRUE(same_bits(&again, &score, sizeof score));

  coordinate_3d_t c;
  Local_R2_Ellipse_Center(&e, c);
  const Receptor_Transform_Ellipse_2d &t = e.transform;
  // Half-axes from the offsets, by the same rule as the conversion to a segment: half the sum of
  // an opposite pair plus 1.
  const double rx = (t.loffset + t.roffset) / 2 + 1;
  const double ry = (t.toffset + t.boffset) / 2 + 1;
  EXPECT_LT(std::hypot(c[0] - cx, c[1] - cy), 0.5) << c[0] << ", " << c[1];
  EXPECT_LT(angle_mod_pi(t.alpha, alpha), 10.0 * M_PI / 180.0) << t.alpha;
  // The allowed error is 15 percent of 1.6, so ratios from 1.36 to 1.84 pass. The round start has
  // ratio 1.
  EXPECT_NEAR(rx / ry, a / b, 0.15 * a / b) << rx << " / " << ry;
  EXPECT_EQ(c[2], 1.0);
  Kill_Receptor_Fit_Workspace(ws);
}

// The centre goes to the centroid of the receptor's field weighted by the stack, the size is kept,
// and the plane stays, whatever the rounding of the centroid's z.
TEST(R2Ellipse, PositionAdjustCentresOnTheCentroidInItsPlane)
{
  vq_test::Stack_Ptr s = ramp_stack(50, 50);
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> offset(0.0, 3.0), place(18.0, 32.0), turn(0.0, 3.0);
  for (int k = 0; k < 40; ++k) {
    // Cycles through planes 1, 2 and 3 of the five, so there is a plane above and below the
    // receptor.
    const int plane = 1 + k % 3;
    Local_R2_Ellipse e;
    // Offsets between 0 and 3 give half-axes between 1 and 4, and together with the random places
    // the receptor stays inside the 50 by 50 stack.
    Set_Local_R2_Ellipse(&e, plane, turn(rng), offset(rng), offset(rng), offset(rng), offset(rng));
    const coordinate_3d_t start = {place(rng), place(rng), double(plane)};
    Local_R2_Ellipse_Set_Center(&e, start);
    // Recorded after the centre is set, because that call rewrites the offsets.
    const Receptor_Transform_Ellipse_2d before = e.transform;
    Geo3d_Scalar_Field *f = Local_R2_Ellipse_Field(&e, nullptr);
    double want_x, want_y;
    ramp_centroid(f, &want_x, &want_y);
    Kill_Geo3d_Scalar_Field(f);
    Local_R2_Ellipse_Position_Adjust(&e, s.get(), 1.0);
    coordinate_3d_t c;
    Local_R2_Ellipse_Center(&e, c);
    EXPECT_NEAR(c[0], want_x, 1e-9) << k;
    EXPECT_NEAR(c[1], want_y, 1e-9) << k;
    EXPECT_EQ(e.base.z, plane) << k;
    // The single offsets change with the move; what must hold is the sum of each opposite pair,
    // which fixes the size.
    EXPECT_NEAR(e.transform.loffset + e.transform.roffset, before.loffset + before.roffset, 1e-9) << k;
    EXPECT_NEAR(e.transform.toffset + e.transform.boffset, before.toffset + before.boffset, 1e-9) << k;
    EXPECT_EQ(e.transform.alpha, before.alpha) << k;
  }
}

void ellipse_fits_with_arguments(const Stack *s)
{
  // Each row ties a fit to the objective it maximises and to the score it reports. The three
  // belong together: rebuilding one fit with the other's objective would test a different
  // optimisation.
  const struct {
    double (*fit)(Local_R2_Ellipse *, const Stack *, const int *, int, int *, double *, double *, double,
                  Stack_Fit_Score *);
    Continuous_Score_f objective;
    double (*score)(const Local_R2_Ellipse *, const Stack *, double, Stack_Fit_Score *);
  } roads[] = {{Fit_Local_R2_Ellipse_Pr, Local_R2_Ellipse_Score_R, Local_R2_Ellipse_Score_P},
               {Fit_Local_R2_Ellipse_Pr_C, Local_R2_Ellipse_Score_Rc, Local_R2_Ellipse_Score_Pc}};
  for (const auto &road : roads) {
    Local_R2_Ellipse e;
    Default_Local_R2_Ellipse(&e);
    Local_R2_Ellipse_Set_Size(&e, 3, 2);
    const coordinate_3d_t start = {cx + 0.5, cy - 0.5, 1};
    Local_R2_Ellipse_Set_Center(&e, start);
    Local_R2_Ellipse recomposed = e;
    const Local_R2_Ellipse start_e = e;
    // Holds the first offset and frees the other three and alpha.
    int var_index[4] = {1, 2, 3, 4};
    // Offsets within reach of the disc, alpha within [-10, 10], the plane within [0, 2].
    double lo[7] = {-40, -40, -40, -40, -10, 0, 0.5};
    double hi[7] = {40, 40, 40, 40, 10, 2, 6};
    // The request is for the final score only. The rebuild uses a fresh default workspace during
    // the fit, so the correlation asked for here does not steer it.
    Stack_Fit_Score fs{};
    fs.n = 1;
    fs.options[0] = STACK_FIT_CORRCOEF;
    const double score = road.fit(&e, s, var_index, 4, nullptr, lo, hi, 1.0, &fs);

    Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
    const vq_test::Recomposed_Fit fit = {{0.5, 0.5, 0.5, 0.5, 0.015, 0.0, 0.0}, road.objective,
                                         Local_R2_Ellipse_Validate, 0.001, vq_test::Recomposed_Weights::normalised};
    std::vector<double> param(7);
    Local_R2_Ellipse_Param_Array(&recomposed, 1.0, param.data());
    vq_test::recomposed_perceptor(fit, param, s, var_index, 4, nullptr, lo, hi, sws);
    for (int i = 0; i < 6; ++i) {
      Local_R2_Ellipse_Set_Var(&recomposed, i, param[i]);
    }
    recomposed.transform.alpha = Normalize_Radian(recomposed.transform.alpha);
    EXPECT_TRUE(same_bits(recomposed, e));
    // Without this check, two fits that both stay at the start would also agree bit for bit.
    EXPECT_FALSE(same_bits(e, start_e));  // the fit moved
    Stack_Fit_Score fs2 = fs;
    const double again = road.score(&recomposed, s, 1.0, &fs2);
    EXPECT_TRUE(same_bits(&again, &score, sizeof score));
    Kill_Receptor_Score_Workspace(sws);
  }
}

// The plain and the centre-weighted fit with their arguments: a fresh default score workspace during
// the fit, the caller's score request after it. The faint disc (a tenth of the contrast) has
// gradients of the order of the minimum gradient, where the fit stops.
TEST(R2Ellipse, FitsWithArguments)
{
  // The trace adds the contrast to the message of a failing check, since both rounds run the same
  // code.
  for (double contrast : {1.0, 0.1}) {
    SCOPED_TRACE(contrast);
    vq_test::Stack_Ptr s = disc_stack();
    float *v = vq_test::voxels<float>(s.get());
    // Scales the whole stack, background and noise included: at 0.1 the levels 10 and 110 become 1
    // and 11.
    for (size_t i = 0; i < size_t(40) * 40 * 3; ++i) {
      v[i] = static_cast<float>(v[i] * contrast);
    }
    ellipse_fits_with_arguments(s.get());
  }
}

// The centre-weighted fit with its arguments: a fresh default score workspace during the fit, the
// caller's score request after it.
TEST(R2Ellipse, CentreWeightedFitWithArguments)
{
  vq_test::Stack_Ptr s = disc_stack();
  Local_R2_Ellipse e;
  Default_Local_R2_Ellipse(&e);
  Local_R2_Ellipse_Set_Size(&e, 3, 2);
  const coordinate_3d_t start = {cx + 0.5, cy - 0.5, 1};
  Local_R2_Ellipse_Set_Center(&e, start);
  Local_R2_Ellipse recomposed = e;
  // Frees the first two offsets and alpha, so size and centre can change along one axis of the
  // ellipse while the other pair is held.
  int var_index[3] = {0, 1, 4};
  // Bounds the fit can move in: the offsets of a receptor centred near (20, 20) are about 20.
  double lo[7] = {-40, -40, -40, -40, -10, 0, 0.5};
  double hi[7] = {40, 40, 40, 40, 10, 2, 6};
  // Kept to show later that the fit moved, so that agreement with the rebuilt fit means something.
  const double start_loffset = e.transform.loffset;
  Stack_Fit_Score fs{};
  fs.n = 2;
  fs.options[0] = STACK_FIT_CORRCOEF;
  fs.options[1] = STACK_FIT_DOT;
  const double score = Fit_Local_R2_Ellipse_Pr_C(&e, s.get(), var_index, 3, nullptr, lo, hi, 1.0, &fs);

  Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
  const vq_test::Recomposed_Fit fit = {{0.5, 0.5, 0.5, 0.5, 0.015, 0.0, 0.0},
                                       Local_R2_Ellipse_Score_Rc,
                                       Local_R2_Ellipse_Validate,
                                       0.001,
                                       vq_test::Recomposed_Weights::normalised};
  std::vector<double> param(7);
  Local_R2_Ellipse_Param_Array(&recomposed, 1.0, param.data());
  vq_test::recomposed_perceptor(fit, param, s.get(), var_index, 3, nullptr, lo, hi, sws);
  for (int i = 0; i < 6; ++i) {
    Local_R2_Ellipse_Set_Var(&recomposed, i, param[i]);
  }
  recomposed.transform.alpha = Normalize_Radian(recomposed.transform.alpha);
  EXPECT_TRUE(same_bits(recomposed, e));
  EXPECT_NE(e.transform.loffset, start_loffset);
  Stack_Fit_Score fs2 = fs;
  const double again = Local_R2_Ellipse_Score_Pc(&recomposed, s.get(), 1.0, &fs2);
  EXPECT_TRUE(same_bits(&again, &score, sizeof score));
  EXPECT_EQ(fs.scores[0], score);
  Kill_Receptor_Score_Workspace(sws);
}

// Both optimisations run their steps in order: position adjustments, the rectangle's searches,
// then the workspace fit, whose score they return.
TEST(R2Receptors, OptimizeRunsItsStepsInOrder)
{
  vq_test::Stack_Ptr s = disc_stack();
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  Default_R2_Ellipse_Fit_Workspace(ws);
  Local_R2_Ellipse e;
  Default_Local_R2_Ellipse(&e);
  Local_R2_Ellipse_Set_Size(&e, 3, 2);
  // The start is about 1.8 voxels from the disc's centre; one position adjustment has to bring
  // this below 1.
  const coordinate_3d_t start = {cx + 1.5, cy - 1.0, 1};
  Local_R2_Ellipse_Set_Center(&e, start);
  Local_R2_Ellipse steps = e;
  const double score = Local_R2_Ellipse_Optimize_W(&e, s.get(), 1.0, 7, ws);
  // For the ellipse the whole sequence is one position adjustment followed by the workspace fit.
  Local_R2_Ellipse_Position_Adjust(&steps, s.get(), 1.0);
  coordinate_3d_t c;
  Local_R2_Ellipse_Center(&steps, c);
  EXPECT_LT(std::hypot(c[0] - cx, c[1] - cy), 1.0);  // the centroid pulls it towards the disc
  // The workspace has already served the fit inside the optimisation, so an exact match also shows
  // that using it again does not alter the result.
  const double want = Fit_Local_R2_Ellipse_W(&steps, s.get(), 1.0, ws);
  EXPECT_TRUE(same_bits(e, steps));
  EXPECT_TRUE(same_bits(&score, &want, sizeof score));

  // The workspace still holds the ellipse's variables and bounds, and index 0 means r for a
  // rectangle but an offset for an ellipse. It has to be filled again before the rectangle uses
  // it.
  Default_R2_Rect_Fit_Workspace(ws);
  // Option 0 adds three more position adjustments, 1 adds those and the radius search, 2 adds the
  // radius search alone, and 3 adds neither.
  for (int option : {0, 1, 2, 3}) {
    Local_R2_Rect rect;
    Set_Local_R2_Rect(&rect, cx, cy - 3, 1, 8, 0.3, 1.5);
    Local_R2_Rect manual = rect;
    const double rect_score = Local_R2_Rect_Optimize_W(&rect, s.get(), 1.0, option, ws);
    // The orientation search inside the optimisation uses the correlation, so the manual run must
    // request the same score to choose the same angle.
    Stack_Fit_Score fs{};
    fs.n = 1;
    fs.options[0] = STACK_FIT_CORRCOEF;
    // Each step starts from where the one before left the rectangle, so a changed order would show
    // up in the bits.
    Local_R2_Rect_Position_Adjust(&manual, s.get(), 1.0);
    Local_R2_Rect_Orientation_Search_C(&manual, s.get(), 1.0, &fs);
    if (option <= 1) {
      for (int i = 0; i < 3; ++i) {
        Local_R2_Rect_Position_Adjust(&manual, s.get(), 1.0);
      }
    }
    if (option == 1 || option == 2) {
      Local_R2_Rect_R_Scale_Search(&manual, s.get(), 1.0, 1, 10, 1, ws->sws);
    }
    const double rect_want = Fit_Local_R2_Rect_W(&manual, s.get(), 1.0, ws);
    EXPECT_TRUE(same_bits(rect, manual)) << option;
    EXPECT_TRUE(same_bits(&rect_score, &rect_want, sizeof rect_score)) << option;
  }
  Kill_Receptor_Fit_Workspace(ws);
}

TEST(R2EllipseDeathTest, NullFits)
{
  // The fits with arguments end the process on a null receptor or stack, unlike the workspace
  // fits, which return 0 for the same input.
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 5, 5, 3));
  Local_R2_Ellipse e;
  Default_Local_R2_Ellipse(&e);
  int index[2] = {0, 1};
  double lo[7] = {}, hi[7] = {};
  EXPECT_DEATH(Fit_Local_R2_Ellipse_Pr(nullptr, s.get(), index, 2, nullptr, lo, hi, 1.0, nullptr), "");
  EXPECT_DEATH(Fit_Local_R2_Ellipse_Pr(&e, nullptr, index, 2, nullptr, lo, hi, 1.0, nullptr), "");
  EXPECT_DEATH(Fit_Local_R2_Ellipse_Pr_C(nullptr, s.get(), index, 2, nullptr, lo, hi, 1.0, nullptr), "");
  EXPECT_DEATH(Fit_Local_R2_Ellipse_Pr_C(&e, nullptr, index, 2, nullptr, lo, hi, 1.0, nullptr), "");
}

// The workspace fits given no receptor or no stack warn and return 0 without fitting.
TEST(R2Receptors, NullWorkspaceFitsReturnZero)
{
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 5, 5, 3));
  // One workspace with the ellipse's defaults serves both receptors here, because no call gets as
  // far as fitting.
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  Default_R2_Ellipse_Fit_Workspace(ws);
  Local_R2_Ellipse e;
  Default_Local_R2_Ellipse(&e);
  // Copies to show that a refused fit leaves the receptor it was given unchanged.
  const Local_R2_Ellipse e0 = e;
  Local_R2_Rect rect;
  Default_Local_R2_Rect(&rect);
  const Local_R2_Rect r0 = rect;
  EXPECT_EQ(Fit_Local_R2_Ellipse_W(nullptr, s.get(), 1.0, ws), 0.0);
  EXPECT_EQ(Fit_Local_R2_Ellipse_W(&e, nullptr, 1.0, ws), 0.0);
  EXPECT_EQ(Fit_Local_R2_Ellipse_Wc(&e, nullptr, 1.0, ws), 0.0);
  EXPECT_EQ(Fit_Local_R2_Rect_W(&rect, nullptr, 1.0, ws), 0.0);
  EXPECT_EQ(Fit_Local_R2_Rect_W(nullptr, s.get(), 1.0, ws), 0.0);
  EXPECT_TRUE(same_bits(e, e0));
  EXPECT_TRUE(same_bits(rect, r0));
  // The plain scores follow the same rule as the workspace fits and return 0 for a missing stack
  // or receptor.
  EXPECT_EQ(Local_R2_Rect_Score_P(&rect, nullptr, 1.0, nullptr), 0.0);
  EXPECT_EQ(Local_R2_Ellipse_Score_W(nullptr, s.get(), 1.0, ws->sws), 0.0);
  Kill_Receptor_Fit_Workspace(ws);
}

}  // namespace
