/*
 * Tests scoring a segment against an image stack and fitting its variables to raise that score. A
 * segment is turned into a field of weighted points, moved to its position and sampled in the
 * stack; the objectives do the same from a flat array of variables. Most expectations build the
 * same result from smaller public calls and demand identical bits, so the order of the
 * floating-point operations matters as well as the formula. Workspaces carry the requested
 * statistics, the mask and the bounds; a call writes its statistics into them, so they must be
 * saved before the next call on the same workspace.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "image_lib.h"
#include "segment_fit_recompose.hpp"
#include "stack_support.hpp"
#include "tube_stack.hpp"
#include "vq_error.h"
#include "vq_geo3d_point_array.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_workspace.h"

namespace {

constexpr double pi = 3.14159265358979323846;

using vq_test::Stack_Ptr;

// Builds a straight cylinder: c, curvature and alpha stay 0. The setter takes h third, right after
// c, whereas h is variable 4 in the index order used by masks and parameter arrays.
Local_Neuroseg make_seg(double r1, double theta, double psi, double x, double y, double z, double scale = 1.0,
                        double h = 11.0)
{
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  Set_Local_Neuroseg(&s, r1, 0.0, h, theta, psi, 0.0, 0.0, scale, x, y, z);
  return s;
}

// Compares shape and position and leaves the feature pointers out. By bytes, a NaN equals itself
// and 0.0 differs from -0.0.
bool same_bits(const Local_Neuroseg &a, const Local_Neuroseg &b)
{
  return memcmp(&a.seg, &b.seg, sizeof a.seg) == 0 && memcmp(a.pos, b.pos, sizeof a.pos) == 0;
}

// A tube along x through (20, 20, 12) of a 40 x 40 x 24 stack, radius 2, light noise.
Stack_Ptr small_tube_stack(double z_scale = 1.0)
{
  // Slices are z times z_scale, so dividing here keeps the tube on slice 12 for any scale: with
  // 1.5 the centre is at z 8, and 8 * 1.5 = 12.
  const vq_test::Tube tube = {{20.0, 20.0, 12.0 / z_scale}, {1.0, 0.0, 0.0}, 2.0};
  return Stack_Ptr(vq_test::make_tube_stack(FLOAT32, 40, 40, 24, z_scale, {tube}, 10.0, 100.0, 3.0, 7));
}

TEST(LocalNeurosegFit, ValidatorClampsVariablesButNeverTheZScaleAndLimitsNarrowingCones)
{
  // c may not fall below (0.5 - r1) / h. For r1 2 and h 10 that is -0.15, which brings the radius
  // down to 2 - 0.15 * 10 = 0.5. The limit applies to negative c alone: with r1 0.2 it would be
  // 0.03, yet c 0 must stay 0.
  struct Case {
    double c, r1, h;
    double want_c;
  } cases[] = {
      {-3.0, 2.0, 10.0, -0.15},  // (0.5 - 2) / 10: divided by h
      {-0.1, 2.0, 10.0, -0.1},   // already wider than the limit
      {0.0, 0.2, 10.0, 0.0},     // c >= 0 is never raised, even where (0.5 - r1) / h > 0
      {0.3, 0.2, 10.0, 0.3},
  };
  // Bounds this wide never act on these values, so any change comes from the cone rule.
  double lo[12], hi[12];
  for (int i = 0; i < 12; ++i) {
    lo[i] = -100.0;
    hi[i] = 100.0;
  }
  for (const Case &k : cases) {
    // The order is r1, c, theta, psi, h, curvature, alpha, scale, x, y, z and last the z scale.
    double var[12] = {k.r1, k.c, 0, 0, k.h, 0, 0, 1, 0, 0, 0, 1.5};
    Local_Neuroseg_Validate(var, lo, hi, nullptr);
    EXPECT_EQ(var[1], k.want_c) << "c " << k.c;
  }
  // Clamping by index, entry 11 left out whatever its bounds.
  double var[12] = {0.1, 9.0, -7.0, 7.0, 40.0, -1.0, 0.5, 30.0, -5.0, 5.0, 0.0, 99.0};
  // Here the bounds do act: 0.1 rises to 0.5, 9 drops to 4, 40 to 30 and 30 to 20. The last entry
  // keeps 99 although its upper bound is 6. The cone rule stays out of it because c ends up
  // positive.
  double vmin[12] = {0.5, -4.0, -1.0, -1.0, 2.0, 0.0, -1.0, 0.2, -1.0, -1.0, -1.0, 0.5};
  double vmax[12] = {50.0, 4.0, 1.0, 1.0, 30.0, pi, 1.0, 20.0, 1.0, 1.0, 1.0, 6.0};
  Local_Neuroseg_Validate(var, vmin, vmax, nullptr);
  const double want[12] = {0.5, 4.0, -1.0, 1.0, 30.0, 0.0, 0.5, 20.0, -1.0, 1.0, 0.0, 99.0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(var[i], want[i]) << "entry " << i;
  }
}

TEST(LocalNeurosegFit, VariablesAndParameterArraysFollowTheIndexOrder)
{
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  Set_Local_Neuroseg(&s, 1.5, -0.1, 9.0, 0.3, 0.7, 0.25, 0.4, 1.3, 4.0, 5.0, 6.0);
  double *var[11];
  ASSERT_EQ(Local_Neuroseg_Var(&s, var), 11);
  // The variables must be the addresses of the segment's own fields, so that writing through them
  // changes the segment.
  double *want[11] = {&s.seg.r1,        &s.seg.c,     &s.seg.theta, &s.seg.psi, &s.seg.h, &s.seg.curvature,
                      &s.seg.alpha,     &s.seg.scale, &s.pos[0],    &s.pos[1],  &s.pos[2]};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(var[i], want[i]) << "variable " << i;
  }
  double param[12];
  // The array has one entry more than the segment has variables: the z scale travels last, so an
  // objective receives it with the rest.
  ASSERT_EQ(Local_Neuroseg_Param_Array(&s, 1.7, param), 12);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(param[i], *want[i]);
  }
  EXPECT_EQ(param[11], 1.7);

  // The first 11 weights are powers of two, so dividing by them is exact. The 1000 would show up
  // if the z scale were divided too.
  const double weight[12] = {2, 4, 8, 0.5, 0.25, 2, 4, 8, 0.5, 0.25, 2, 1000};
  ASSERT_EQ(Local_Neuroseg_Param_Array_W(&s, 1.7, weight, param), 12);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(param[i], *want[i] / weight[i]);
  }
  EXPECT_EQ(param[11], 1.7);

  for (int i = 0; i < 11; ++i) {
    // A fresh copy per index, so that each round shows one changed variable and ten that kept
    // their values.
    Local_Neuroseg t = s;
    Local_Neuroseg_Set_Var(&t, i, 42.0);
    double *tv[11];
    Local_Neuroseg_Var(&t, tv);
    for (int j = 0; j < 11; ++j) {
      EXPECT_EQ(*tv[j], j == i ? 42.0 : *want[j]) << "set " << i << " read " << j;
    }
    Local_Neuroseg_Set_Var_W(&t, i, 3.0, 0.5);
    // The weighted setter multiplies, 3 * 0.5 = 1.5, undoing the division done when the weighted
    // array was built.
    EXPECT_EQ(*tv[i], 1.5);
  }
  // Index 11 is the z scale in a parameter array but no variable of the segment, so it is ignored
  // just like -1 and 12.
  for (int bad : {-1, 11, 12}) {
    Local_Neuroseg t = s;
    Local_Neuroseg_Set_Var(&t, bad, 42.0);
    EXPECT_TRUE(same_bits(t, s)) << "index " << bad;
  }
}

// Separates two kinds of unusable shape: those with no field at all, which leave the requested
// statistics untouched, and those for which some calls sample anyway.
TEST(LocalNeurosegFit, SegmentsWithoutAFieldScoreZeroAndLeaveTheRequest)
{
  Stack_Ptr stack = small_tube_stack();
  Receptor_Score_Workspace ws;
  Default_Receptor_Score_Workspace(&ws);
  ws.fs.n = 2;
  ws.fs.options[1] = STACK_FIT_CORRCOEF;
  // Negative zero has to be recognised as zero as well.
  for (double bad_r1 : {0.0, -0.0}) {
    Local_Neuroseg s = make_seg(bad_r1, pi / 2, pi / 2, 15, 20, 12);
    // Marker values no call should replace. Without a field there is nothing to sample, so the
    // score is 0 and the request stays as it was.
    ws.fs.scores[0] = 123.0;
    ws.fs.scores[1] = 456.0;
    EXPECT_EQ(Local_Neuroseg_Score_P(&s, stack.get(), 1.0, nullptr), 0.0);
    EXPECT_EQ(Local_Neuroseg_Score_Pm(&s, stack.get(), 1.0, nullptr, nullptr), 0.0);
    EXPECT_EQ(Local_Neuroseg_Score_W(&s, stack.get(), 1.0, &ws), 0.0);
    EXPECT_EQ(ws.fs.scores[0], 123.0);
    EXPECT_EQ(ws.fs.scores[1], 456.0);
  }
  // Scale 0 flattens the cross-section and removes the field just as radius 0 does.
  Local_Neuroseg flat = make_seg(2.0, pi / 2, pi / 2, 15, 20, 12, 0.0);
  EXPECT_EQ(Local_Neuroseg_Score_W(&flat, stack.get(), 1.0, &ws), 0.0);
  // A negative r1 or scale, or NaN: Score_P gives 0 without sampling, the others still sample and
  // write their requests (whatever the NaN weights of such a field make of the statistics).
  for (auto [r1, scale] : {std::pair{-2.0, 1.0}, std::pair{2.0, -1.0}, std::pair{double(NAN), 1.0}}) {
    Local_Neuroseg s = make_seg(r1, pi / 2, pi / 2, 15, 20, 12, scale);
    // A separate copy of the request, so that writes by these two calls do not disturb the one in
    // the workspace.
    Stack_Fit_Score fs = ws.fs;
    fs.scores[0] = fs.scores[1] = 123.0;
    EXPECT_EQ(Local_Neuroseg_Score_P(&s, stack.get(), 1.0, &fs), 0.0);
    EXPECT_EQ(fs.scores[0], 123.0);
    Local_Neuroseg_Score_Pm(&s, stack.get(), 1.0, nullptr, &fs);
    // Any write satisfies this, even a NaN, since NaN compares unequal to the marker.
    EXPECT_NE(fs.scores[1], 123.0);
    ws.fs.scores[1] = 123.0;
    Local_Neuroseg_Score_W(&s, stack.get(), 1.0, &ws);
    EXPECT_NE(ws.fs.scores[1], 123.0);
  }
}

// The placed field of each shape is the shape's own field moved by the position, bit for bit:
// plain cylinders at any orientation (built from one cross-section), and the shapes that are none
// (cone, turn about the axis, bend, a NaN angle, no radius).
TEST(LocalNeurosegFit, PlacedFieldIsTheShapesFieldMoved)
{
  // The last cylinder-like row has curvature 0.1 and is still not treated as bent, while 0.5 is.
  // Rows with a NaN angle give NaN points, which the byte comparisons below can still match.
  const struct {
    const char *what;
    double r1, c, h, theta, psi, curvature, alpha, scale;
  } shapes[] = {
      {"cylinder along z", 2.5, 0.0, 11.0, 0.0, 0.0, 0.0, 0.0, 1.0},
      {"cylinder turned", 2.5, 0.0, 11.0, 1.1, -2.3, 0.0, 0.0, 1.0},
      {"cylinder turned about x only", 3.0, 0.0, 11.0, 0.7, 0.0, 0.0, 0.0, 1.6},
      {"cylinder turned about z only", 1.2, 0.0, 11.0, 0.0, 2.9, 0.0, 0.0, 0.5},
      {"thin tall cylinder", 0.6, 0.0, 23.0, 2.2, 0.4, 0.0, 0.0, 3.0},
      {"cylinder of height 1", 2.0, 0.0, 1.0, 0.3, 0.3, 0.0, 0.0, 1.0},
      {"cylinder, NaN theta", 2.0, 0.0, 11.0, NAN, 0.3, 0.0, 0.0, 1.0},
      {"cone", 2.5, 0.2, 11.0, 1.1, -2.3, 0.0, 0.0, 1.0},
      {"turned about its axis", 2.5, 0.0, 11.0, 1.1, -2.3, 0.0, 0.4, 1.0},
      {"bent", 2.5, 0.0, 11.0, 1.1, -2.3, 0.5, 0.0, 1.0},
      {"slightly curved, not bent", 2.5, 0.0, 11.0, 1.1, -2.3, 0.1, 0.0, 1.0},
      {"no radius", 0.0, 0.0, 11.0, 1.1, -2.3, 0.0, 0.0, 1.0},
  };
  for (const auto &c : shapes) {
    SCOPED_TRACE(c.what);
    Local_Neuroseg s;
    Default_Local_Neuroseg(&s);
    Set_Local_Neuroseg(&s, c.r1, c.c, c.h, c.theta, c.psi, c.curvature, c.alpha, c.scale, 31.25, -7.5, 12.125);
    Geo3d_Scalar_Field *placed = Local_Neuroseg_Field_S(&s, nullptr, nullptr);
    Geo3d_Scalar_Field *own = Neuroseg_Field_S_Fast(&s.seg, nullptr, nullptr);
    // A shape with no field must give no placed field either; there is nothing to free in that
    // case.
    if (own == nullptr) {
      EXPECT_EQ(placed, nullptr);
      continue;
    }
    ASSERT_NE(placed, nullptr);
    // Moves the shape's own field by one addition per coordinate. The placed field has to come
    // from the same single addition, or rounding would break the byte comparison.
    Geo3d_Point_Array_Translate(own->points, own->size, s.pos[0], s.pos[1], s.pos[2]);
    ASSERT_EQ(placed->size, own->size);
    EXPECT_EQ(0, memcmp(placed->points, own->points, sizeof(coordinate_3d_t) * static_cast<size_t>(own->size)));
    EXPECT_EQ(0, memcmp(placed->values, own->values, sizeof(double) * static_cast<size_t>(own->size)));
    Kill_Geo3d_Scalar_Field(placed);
    Kill_Geo3d_Scalar_Field(own);
  }
}

// Uses one placed field as the reference and checks that each way of scoring the segment gives the
// score of that field, with and without a mask.
TEST(LocalNeurosegFit, ScoresAgreeWithTheFieldTheyPlace)
{
  Stack_Ptr stack = small_tube_stack(1.7);
  Stack_Ptr mask(Make_Stack(GREY, 40, 40, 24));
  memset(mask->array, 0, 40 * 40 * 24);
  // Marks one voxel in seven, enough to leave some points of the field selected and others not.
  for (int i = 0; i < 40 * 40 * 24; i += 7) {
    mask->array[i] = 1;
  }
  Local_Neuroseg s = make_seg(2.2, 1.4, 1.7, 14.6, 19.8, 7.1, 1.2);
  Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(&s, nullptr, nullptr);
  ASSERT_NE(field, nullptr);
  // The placed field is the shape's field moved so that the shape's bottom lands on the segment's.
  Geo3d_Scalar_Field *own = Neuroseg_Field_S(&s.seg, nullptr, nullptr);
  // Sizes come first, because the loop below indexes both fields with one bound.
  ASSERT_EQ(own->size, field->size);
  for (int i = 0; i < own->size; ++i) {
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(field->points[i][k], own->points[i][k] + s.pos[k]) << "point " << i;
    }
    ASSERT_EQ(field->values[i], own->values[i]);
  }
  Kill_Geo3d_Scalar_Field(own);

  // The field does not depend on the z scale; it enters when the points are sampled. One field
  // therefore serves both rounds.
  for (double z_scale : {1.0, 1.7}) {
    Stack_Fit_Score want{};
    // The first requested statistic is also the one returned, so calls sharing this request can be
    // compared with plain. Without a request a call uses its own default, which is compared
    // separately.
    want.n = 3;
    want.options[0] = STACK_FIT_DOT;
    want.options[1] = STACK_FIT_CORRCOEF;
    want.options[2] = STACK_FIT_MEAN_SIGNAL;
    const double plain = Geo3d_Scalar_Field_Stack_Score(field, stack.get(), z_scale, &want);
    Stack_Fit_Score fs = want;
    EXPECT_EQ(Local_Neuroseg_Score_P(&s, stack.get(), z_scale, &fs), plain);
    EXPECT_EQ(memcmp(&fs, &want, sizeof fs), 0);
    EXPECT_EQ(Local_Neuroseg_Score_P(&s, stack.get(), z_scale, nullptr),
              Geo3d_Scalar_Field_Stack_Score(field, stack.get(), z_scale, nullptr));

    Receptor_Score_Workspace ws;
    Default_Receptor_Score_Workspace(&ws);
    ws.fs = want;
    // A default workspace has no mask, so this must equal the unmasked score; the next line adds
    // the mask.
    EXPECT_EQ(Local_Neuroseg_Score_W(&s, stack.get(), z_scale, &ws), plain);
    ws.mask = mask.get();
    Stack_Fit_Score masked = want;
    const double m = Geo3d_Scalar_Field_Stack_Score_M(field, stack.get(), z_scale, mask.get(), &masked);
    // Shows that the mask changes the score. Without that, the masked comparisons below could pass
    // even if the mask were ignored.
    EXPECT_NE(m, plain);
    EXPECT_EQ(Local_Neuroseg_Score_W(&s, stack.get(), z_scale, &ws), m);
    EXPECT_EQ(Local_Neuroseg_Score_Pm(&s, stack.get(), z_scale, mask.get(), nullptr),
              Geo3d_Scalar_Field_Stack_Score_M(field, stack.get(), z_scale, mask.get(), nullptr));

    // The objectives score the segment their variables describe.
    double var[12];
    // All 12 entries are filled, including the z scale, which is why the objectives need just the
    // array and the stack.
    Local_Neuroseg_Param_Array(&s, z_scale, var);
    const double score_p = Local_Neuroseg_Score_P(&s, stack.get(), z_scale, nullptr);
    EXPECT_EQ(Local_Neuroseg_Score_G(var, stack.get()), score_p);
    EXPECT_EQ(Local_Neuroseg_Score_Gv(var, stack.get()), score_p);
    double wvar[12];
    Local_Neuroseg_Param_Array_W(&s, z_scale, vq_test::segment_steps, wvar);
    // Dividing by the steps and multiplying back can change the last bits, so the score is
    // compared within a relative 1e-9.
    EXPECT_NEAR(Local_Neuroseg_Score_Gvw(wvar, stack.get()), score_p, 1e-9 * std::fabs(score_p));
    // Gvw takes no weights as an argument; it must behave exactly like Gw given segment_steps.
    EXPECT_EQ(Local_Neuroseg_Score_Gvw(wvar, stack.get()), Local_Neuroseg_Score_Gw(wvar, stack.get(), vq_test::segment_steps));
    // The mask is removed again so that the next objective can be compared with the unmasked
    // score.
    ws.mask = nullptr;
    // The objective gets its second argument as an untyped array: the stack first, then the
    // workspace. Gvm below expects the mask in the second place, and the compiler cannot catch a
    // mix-up.
    const void *pair_ws[2] = {stack.get(), &ws};
    EXPECT_EQ(Local_Neuroseg_Score_R(var, pair_ws), plain);
    const void *pair_mask[2] = {stack.get(), mask.get()};
    EXPECT_EQ(Local_Neuroseg_Score_Gvm(var, pair_mask),
              Local_Neuroseg_Score_Pm(&s, stack.get(), z_scale, mask.get(), nullptr));
  }
  // The z field builder places one slice the same way.
  Geo3d_Scalar_Field *fz = Local_Neuroseg_Field_Z(&s, 3.5, 1.0, nullptr, nullptr);
  Geo3d_Scalar_Field *own_z = Neuroseg_Field_Z(&s.seg, 3.5, 1.0, nullptr);
  // Checked before point 17 is read from the field.
  ASSERT_EQ(fz->size, 213);
  EXPECT_EQ(fz->points[17][2], own_z->points[17][2] + s.pos[2]);
  Geo3d_Scalar_Field *sp = Local_Neuroseg_Field_Sp(&s, nullptr, nullptr);
  ASSERT_EQ(sp->size, 759);
  Kill_Geo3d_Scalar_Field(fz);
  Kill_Geo3d_Scalar_Field(own_z);
  Kill_Geo3d_Scalar_Field(sp);
  Kill_Geo3d_Scalar_Field(field);
}

// Every fit equals the fit recomposed from the public pieces, bit for bit.
TEST(LocalNeurosegFit, FitsEqualTheirRecompositionBitForBit)
{
  Stack_Ptr stack = small_tube_stack(1.5);
  Receptor_Fit_Workspace *ws = New_Locseg_Fit_Workspace();
  ws->sws->fs.n = 2;
  ws->sws->fs.options[1] = STACK_FIT_CORRCOEF;
  Stack_Ptr mask(Make_Stack(GREY, 40, 40, 24));
  memset(mask->array, 0, 40 * 40 * 24);
  // A single voxel is set: column 22, row 20, slice 12, which lies on the tube's axis.
  mask->array[(12 * 40 + 20) * 40 + 22] = 1;

  // Start off the axis, tilted, with angles outside [0, 2 pi) so that wrapping shows.
  const Local_Neuroseg start = make_seg(1.4, -pi / 2 + 0.15, 7.9, 15.0, 20.6, 8.4);
  {
    // got and want begin as the same segment; one goes through the library fit, the other through
    // the recomposed one.
    Local_Neuroseg got = start, want = start;
    const double score = Fit_Local_Neuroseg_W(&got, stack.get(), 1.5, ws);
    // Saved before the recomposed fit, which uses the same workspace and overwrites the statistics
    // there.
    Receptor_Score_Workspace copy = *ws->sws;
    const double want_score = vq_test::recomposed_fit_w(&want, stack.get(), 1.5, ws);
    EXPECT_TRUE(same_bits(got, want));
    EXPECT_EQ(score, want_score);
    EXPECT_EQ(memcmp(&copy.fs, &ws->sws->fs, sizeof copy.fs), 0);
    // Both angles start outside the range, theta about -1.42 and psi 7.9, so the fit has to wrap
    // them into [0, 2 pi).
    EXPECT_GE(got.seg.theta, 0.0);
    EXPECT_LT(got.seg.theta, 2 * pi);
    EXPECT_GE(got.seg.psi, 0.0);
    EXPECT_LT(got.seg.psi, 2 * pi);
    // The fit must improve on its start. This call writes into the workspace too, so it has to
    // follow the comparison of the saved statistics.
    EXPECT_GT(score, Local_Neuroseg_Score_W(&start, stack.get(), 1.5, ws->sws));
  }
  int index[4];
  // 0x8D selects variables 0, 2, 3 and 7: r1, theta, psi and scale. That is four, exactly the size
  // of index, so one more bit would need a larger array. The position stays fixed.
  const int n = Local_Neuroseg_Var_Mask_To_Index(0x8D, 0, index);
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  {
    Local_Neuroseg got = start, want = start;
    const double score = Fit_Local_Neuroseg_P(&got, stack.get(), index, n, nullptr, 1.5, &fs);
    // The search climbs the default statistic, not the one the caller asked for. The request in fs
    // takes effect once, when the fitted segment is scored.
    Receptor_Score_Workspace dot;
    Default_Receptor_Score_Workspace(&dot);
    // A fresh workspace is used for its variable bounds, which a fit without a workspace must
    // apply as well.
    Receptor_Fit_Workspace *defaults = New_Locseg_Fit_Workspace();
    vq_test::recomposed_fit(&want, stack.get(), 1.5, index, n, nullptr, defaults->var_min, defaults->var_max,
                            Local_Neuroseg_Score_R, &dot, true);
    Kill_Receptor_Fit_Workspace(defaults);
    EXPECT_TRUE(same_bits(got, want));
    Stack_Fit_Score again = fs;
    // The returned score must be what scoring the fitted segment afterwards gives with the same
    // request.
    EXPECT_EQ(score, Local_Neuroseg_Score_P(&got, stack.get(), 1.5, &again));
    EXPECT_GT(score, 0.3);  // the caller's statistic: a correlation
    EXPECT_LE(score, 1.0);
  }
  {
    Local_Neuroseg got = start, want = start;
    // With a mask the objective is the Gvm form, and the score returned is the masked one.
    const double score = Fit_Local_Neuroseg_Pm(&got, stack.get(), index, n, nullptr, 1.5, mask.get(), nullptr);
    Receptor_Fit_Workspace *defaults = New_Locseg_Fit_Workspace();
    vq_test::recomposed_fit(&want, stack.get(), 1.5, index, n, nullptr, defaults->var_min, defaults->var_max,
                            Local_Neuroseg_Score_Gvm, mask.get(), false);
    Kill_Receptor_Fit_Workspace(defaults);
    EXPECT_TRUE(same_bits(got, want));
    EXPECT_EQ(score, Local_Neuroseg_Score_Pm(&got, stack.get(), 1.5, mask.get(), nullptr));
  }
  Kill_Receptor_Fit_Workspace(ws);
}

// Each thread scores through its own scratch field: concurrent fits give the single-thread results.
TEST(LocalNeurosegFit, ThreadsFitIndependently)
{
  Stack_Ptr stack = small_tube_stack();
  const Local_Neuroseg starts[2] = {make_seg(1.4, pi / 2 + 0.2, pi / 2, 14.0, 20.6, 12.4),
                                    make_seg(2.6, pi / 2 - 0.1, pi / 2 + 0.2, 16.0, 19.5, 11.6)};
  Local_Neuroseg alone[2] = {starts[0], starts[1]};
  double alone_score[2];
  // One workspace per segment, since a fit writes its statistics there. The same pair serves both
  // runs, so what the first run left behind must not influence the second.
  Receptor_Fit_Workspace *ws[2] = {New_Locseg_Fit_Workspace(), New_Locseg_Fit_Workspace()};
  for (int i = 0; i < 2; ++i) {
    alone_score[i] = Fit_Local_Neuroseg_W(&alone[i], stack.get(), 1.0, ws[i]);
  }
  Local_Neuroseg together[2] = {starts[0], starts[1]};
  double together_score[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread(
        [&, i] { together_score[i] = Fit_Local_Neuroseg_W(&together[i], stack.get(), 1.0, ws[i]); });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(same_bits(together[i], alone[i])) << "segment " << i;
    EXPECT_EQ(together_score[i], alone_score[i]);
    Kill_Receptor_Fit_Workspace(ws[i]);
  }
}

TEST(LocalNeurosegFit, FitsWithoutStackOrSegmentWarnAndChangeNothing)
{
  Stack_Ptr stack = small_tube_stack();
  Receptor_Fit_Workspace *ws = New_Locseg_Fit_Workspace();
  Local_Neuroseg s = make_seg(2, 0.3, 0.2, 15, 20, 12);
  const Local_Neuroseg before = s;
  int index[1] = {0};
  // The plus sign turns each lambda into a plain function pointer. Lambdas have distinct types, so
  // without it the list could not be deduced. The shared signature leaves some parameters unused.
  const auto calls = {
      +[](Local_Neuroseg *l, const Stack *st, Receptor_Fit_Workspace *w, int *) {
        return Fit_Local_Neuroseg_W(l, st, 1.0, w);
      },
      +[](Local_Neuroseg *l, const Stack *st, Receptor_Fit_Workspace *, int *i) {
        return Fit_Local_Neuroseg_P(l, st, i, 1, nullptr, 1.0, nullptr);
      },
      +[](Local_Neuroseg *l, const Stack *st, Receptor_Fit_Workspace *, int *i) {
        return Fit_Local_Neuroseg_Pm(l, st, i, 1, nullptr, 1.0, nullptr, nullptr);
      },
  };
  for (auto call : calls) {
    for (int which = 0; which < 2; ++which) {
      // Cleared before each call so that the value set by the previous one cannot pass the check.
      errno = 0;
      testing::internal::CaptureStderr();
      // Round 0 passes a null stack, round 1 a null segment. Both must return 0 with a warning; in
      // round 0 the segment is passed and has to keep its bits.
      const double r = which == 0 ? call(&s, nullptr, ws, index) : call(nullptr, stack.get(), ws, index);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, 0.0);
      EXPECT_EQ(errno, EXCEPTION_THROWN);
      EXPECT_NE(err.find("Warning"), std::string::npos);
      EXPECT_TRUE(same_bits(s, before));
    }
  }
  Kill_Receptor_Fit_Workspace(ws);
}

}  // namespace
