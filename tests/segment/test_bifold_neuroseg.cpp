/*
 * Tests a segment made of two cones joined at a knot: its text and parameter forms, its variable
 * masks and clamping, its field and score, and its fit. The parameter array links these tests: the
 * 13 variables of the record in a fixed order, then the z scale. Two of the fit tests rerun the
 * fit on that array with explicit steps, bounds, scorer and validator, and the resulting record
 * must agree with the library's to the last bit. Synthetic tube stacks supply the images for the
 * fits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "container_support.hpp"
#include "stack_support.hpp"
#include "tube_stack.hpp"
#include "variant_fit_recompose.hpp"
#include "vq_geo3d_utils.h"
#include "vq_local_bifold_neuroseg.h"

namespace {

// Compares the whole record as memory, so a change in any variable shows, even 0.0 against -0.0.
bool same_bits(const Local_Bifold_Neuroseg &a, const Local_Bifold_Neuroseg &b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(BifoldNeuroseg, RecordsAndText)
{
  Bifold_Neuroseg *bn = New_Bifold_Neuroseg();
  // Stays in place to the end of the test. The expected texts have points in their numbers, so
  // output with decimal commas would fail.
  vq_test::Comma_Locale comma;
  const char *defaults =
      "Bifold neuroseg: r: (1, 1, 1, 1); h: (12, 0.5), orientation 2: (0, 0), overall orientation: (0, 0)\n";
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Bifold_Neuroseg(bn); }), defaults);
  Set_Bifold_Neuroseg(bn, 1.5, 2, 2.5, 3, 10, 0.25, 0.5, -0.5, 1.25, -1.25);
  EXPECT_EQ(vq_test::stdout_of([&] { Fprint_Bifold_Neuroseg(stdout, bn); }),
            "Bifold neuroseg: r: (1.5, 2, 2.5, 3); h: (10, 0.25), orientation 2: (0.5, -0.5), overall orientation: "
            "(1.25, -1.25)\n");
  Reset_Bifold_Neuroseg(bn);
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Bifold_Neuroseg(bn); }), defaults);
  Delete_Bifold_Neuroseg(bn);

  Local_Bifold_Neuroseg *locbn = New_Local_Bifold_Neuroseg();
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_Bifold_Neuroseg(locbn); }),
            "Local bifold neuroseg: \nBifold neuroseg: r: (1, 1, 1, 1); h: (12, 0.5), orientation 2: (0, 0), overall "
            "orientation: (0, 0); position (0, 0, 0)\n");
  // All thirteen values differ, so two variables swapped in the setter or in the array would show.
  Set_Local_Bifold_Neuroseg(locbn, 1, 2, 3, 4, 5, 0.6, 7, 8, 9, 10, 11, 12, 13);
  double param[14];
  ASSERT_EQ(Local_Bifold_Neuroseg_Param_Array(locbn, 1.5, param), 14);
  const double want[14] = {1, 2, 3, 4, 5, 0.6, 7, 8, 9, 10, 11, 12, 13, 1.5};
  EXPECT_EQ(memcmp(param, want, sizeof want), 0);
  Local_Bifold_Neuroseg rebuilt;
  // The array order must also be the order of the indices in Set_Var: 0 to 12 rebuild the record
  // from a reset one.
  Reset_Local_Bifold_Neuroseg(&rebuilt);
  for (int i = 0; i < 13; ++i) {
    Local_Bifold_Neuroseg_Set_Var(&rebuilt, i, param[i]);
  }
  // Index 13 is the z scale, which the record does not hold, so setting it must change nothing.
  Local_Bifold_Neuroseg_Set_Var(&rebuilt, 13, 0.0);
  EXPECT_TRUE(same_bits(rebuilt, *locbn));
  Delete_Local_Bifold_Neuroseg(locbn);
}

TEST(BifoldNeuroseg, MasksAndValidator)
{
  int index[16] = {};
  // Bits 0 and 1 of the first mask give variables 0 and 1. The second mask covers the position,
  // which starts at variable 10, so its bit 2 gives 12.
  ASSERT_EQ(Local_Bifold_Neuroseg_Var_Mask_To_Index(0x3, 0x4, index), 3);
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(index[1], 1);
  EXPECT_EQ(index[2], 12);
  // Sixteen bits are set, but without the position there are ten variables, so the higher bits
  // must be ignored.
  EXPECT_EQ(Bifold_Neuroseg_Var_Mask_To_Index(0xFFFF, index), 10);
  EXPECT_EQ(index[9], 9);

  double v[14] = {0, 20, 5, 5, 50, 0.01, 9, -9, 0, 0, 0, 0, 0, 100};
  double lo[14], hi[14];
  for (int i = 0; i < 14; ++i) {
    lo[i] = -1;
    hi[i] = 1;
  }
  lo[13] = 0.5;
  hi[13] = 6;
  // Values are clamped in place: v[1] goes from 20 to the upper bound 1, and v[7] from -9 to the
  // lower bound -1.
  Local_Bifold_Neuroseg_Validate(v, lo, hi, nullptr);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[6], 1);
  EXPECT_EQ(v[7], -1);
  EXPECT_EQ(v[13], 100);  // the z scale is not clamped
}

// Fields whose size and ownership matter; their points are checked against the oracle elsewhere.
TEST(BifoldNeuroseg, FieldsAndMissingParts)
{
  Local_Bifold_Neuroseg locbn;
  Reset_Local_Bifold_Neuroseg(&locbn);
  Geo3d_Scalar_Field *f = Local_Bifold_Neuroseg_Field(&locbn, nullptr);
  // Two parts of 2343 points each, so the second part begins at index 2343.
  ASSERT_EQ(f->size, 4686);
  // The second part starts at knot h = 6 along z.
  EXPECT_EQ(f->points[2343][2], 6.0);
  Kill_Geo3d_Scalar_Field(f);

  // Outside [0.05, 0.95] the field is a new single cone and a given field is left alone.
  Geo3d_Scalar_Field *given = Make_Geo3d_Scalar_Field(5000);
  // A marker size: 3 survives where the given field must stay untouched. The capacity of 5000
  // leaves room for the 4686 points of the two-part field.
  given->size = 3;
  for (double knot : {0.02, 0.98}) {
    locbn.bn.knot = knot;
    f = Local_Bifold_Neuroseg_Field(&locbn, given);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, given);
    EXPECT_EQ(f->size, 2343);
    EXPECT_EQ(given->size, 3);
    Kill_Geo3d_Scalar_Field(f);
  }
  locbn.bn.knot = 0.5;
  EXPECT_EQ(Local_Bifold_Neuroseg_Field(&locbn, given), given);
  EXPECT_EQ(given->size, 4686);

  // A part of radius 0 has no field: nothing is merged and the scores are 0.
  vq_test::Stack_Ptr s = vq_test::random_stack<float>(30, 30, 30, 7);
  // Variables 0 and 2 are the radii r1 and r3, one for each part, so each part is made empty in
  // turn.
  for (int part : {0, 2}) {
    Reset_Local_Bifold_Neuroseg(&locbn);
    Set_Local_Bifold_Neuroseg(&locbn, 1, 1, 1, 1, 12, 0.5, 0, 0, 0, 0, 15, 15, 10);
    // Shows that this stack gives a nonzero score before the radius is cleared, so the zeros below
    // come from the missing part.
    EXPECT_NE(Local_Bifold_Neuroseg_Score(&locbn, s.get(), 1.0, nullptr), 0.0);
    Local_Bifold_Neuroseg_Set_Var(&locbn, part, 0.0);
    given->size = 3;
    EXPECT_EQ(Local_Bifold_Neuroseg_Field(&locbn, given), nullptr) << part;
    EXPECT_EQ(given->size, 3);
    EXPECT_EQ(Local_Bifold_Neuroseg_Score(&locbn, s.get(), 1.0, nullptr), 0.0);
    double var[14];
    Local_Bifold_Neuroseg_Param_Array(&locbn, 1.0, var);
    // The two scorers that take a parameter array must agree with the one that takes the record.
    EXPECT_EQ(Local_Bifold_Neuroseg_Score_G(var, s.get()), 0.0);
    const void *param[2] = {s.get(), nullptr};
    EXPECT_EQ(Local_Bifold_Neuroseg_Score_Gv(var, param), 0.0);
  }
  Kill_Geo3d_Scalar_Field(given);
}

// Two straight tubes meeting at mid-height; the second cone's direction, started 15 degrees off,
// is fitted to within 10 degrees, and the fit is the recomposed one with the step table as weights
// by active position.
TEST(BifoldNeuroseg, FitsTheSecondDirection)
{
  const double theta2 = 0.6, psi2 = 0.8;
  double d[3];
  Geo3d_Orientation_Normal(theta2, psi2, d, d + 1, d + 2);
  std::vector<vq_test::Tube> tubes(2);
  // The first tube runs along z from 5 - 10 = -5 to 5 + 6 = 11, where the second begins. The
  // segment below starts at z = 5 with h 12 and knot 0.5, so its own joint also lies at 5 + 6 =
  // 11.
  tubes[0] = {{20, 20, 5}, {0, 0, 1}, 1.2, -10.0, 6.0};
  tubes[1] = {{20, 20, 11}, {d[0], d[1], d[2]}, 1.2, 0.0, 20.0};
  Stack *s = vq_test::make_tube_stack(FLOAT32, 40, 40, 30, 1.0, tubes, 10.0, 100.0, 3.0, 26);
  Local_Bifold_Neuroseg locbn;
  Set_Local_Bifold_Neuroseg(&locbn, 1, 1, 1, 1, 12, 0.5, theta2 + 15.0 * M_PI / 180.0, psi2, 0, 0, 20, 20, 5);
  // Copied before the fit changes locbn, so both fits start from the same values.
  Local_Bifold_Neuroseg recomposed = locbn;
  // Entries 6 and 7 of the parameter array are theta2 and psi2, the direction of the second part.
  const int var_index[2] = {6, 7};
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  const double score = Fit_Local_Bifold_Neuroseg(&locbn, s, var_index, 2, 1.0, &fs);

  std::vector<double> param(14);
  Local_Bifold_Neuroseg_Param_Array(&recomposed, 1.0, param.data());
  double lo[14], hi[14];
  // The angles and the position keep these infinite bounds; the radii, h, the knot and the z scale
  // get finite ones below.
  for (int i = 0; i < 14; ++i) {
    lo[i] = -INFINITY;
    hi[i] = INFINITY;
  }
  for (int i = 0; i < 4; ++i) {
    lo[i] = 1;
    hi[i] = 10;
  }
  lo[4] = 1;
  hi[4] = 30;
  lo[5] = 0.1;
  hi[5] = 0.9;
  lo[13] = 0.5;
  hi[13] = 6;
  // The table has one step per entry of the parameter array. Weights go by active position, so the
  // two fitted variables, 6 and 7, take entries 0 and 1 as weights, 0.5 each, and not their own
  // entries of 0.015.
  const vq_test::Recomposed_Fit fit = {
      {0.5, 0.5, 0.5, 0.5, 1.0, 0.05, 0.015, 0.015, 0.015, 0.015, 0.5, 0.5, 0.5, 0.1},
      Local_Bifold_Neuroseg_Score_Gv, Local_Bifold_Neuroseg_Validate, 1e-5,
      vq_test::Recomposed_Weights::by_active_position};
  vq_test::recomposed_perceptor(fit, param, s, var_index, 2, nullptr, lo, hi, nullptr);
  // param[13] is left out because the record has no place for the z scale.
  for (int i = 0; i < 13; ++i) {
    Local_Bifold_Neuroseg_Set_Var(&recomposed, i, param[i]);
  }
  EXPECT_TRUE(same_bits(locbn, recomposed));
  Stack_Fit_Score fs2{};
  fs2.n = 1;
  fs2.options[0] = STACK_FIT_CORRCOEF;
  // Scoring the recomposed record afresh must reproduce the fit's return value, so that value has
  // to belong to the final record and not to an earlier step.
  const double again = Local_Bifold_Neuroseg_Score(&recomposed, s, 1.0, &fs2);
  EXPECT_EQ(memcmp(&score, &again, sizeof score), 0);
  EXPECT_EQ(fs.scores[0], score);

  double e[3];
  Geo3d_Orientation_Normal(locbn.bn.theta2, locbn.bn.psi2, e, e + 1, e + 2);
  // Rounding can lift the dot product of two unit vectors slightly above 1, where acos would give
  // NaN.
  const double angle = std::acos(std::min(1.0, d[0] * e[0] + d[1] * e[1] + d[2] * e[2]));
  EXPECT_LT(angle, 10.0 * M_PI / 180.0) << locbn.bn.theta2 << ", " << locbn.bn.psi2;
  // Nothing but the two chosen variables moved.
  EXPECT_EQ(locbn.bn.r1, 1);
  EXPECT_EQ(locbn.bn.knot, 0.5);
  EXPECT_EQ(locbn.pos[2], 5);

  // With no stack or no segment the fit must return 0, and the record has to keep its fitted
  // values.
  const Local_Bifold_Neuroseg fitted = locbn;
  EXPECT_EQ(Fit_Local_Bifold_Neuroseg(&locbn, nullptr, var_index, 2, 1.0, nullptr), 0.0);
  EXPECT_EQ(Fit_Local_Bifold_Neuroseg(nullptr, s, var_index, 2, 1.0, nullptr), 0.0);
  EXPECT_TRUE(same_bits(locbn, fitted));
  Kill_Stack(s);
}

// On a faint pair of tubes (a millionth of the usual contrast) the gradients are of the order of
// the minimum gradient: the fit still moves the second direction and is the recomposed one with
// minimum gradient 1e-5.
TEST(BifoldNeuroseg, FitOnAFaintPair)
{
  const double theta2 = 0.6, psi2 = 0.8;
  double d[3];
  Geo3d_Orientation_Normal(theta2, psi2, d, d + 1, d + 2);
  std::vector<vq_test::Tube> tubes(2);
  tubes[0] = {{20, 20, 5}, {0, 0, 1}, 1.2, -10.0, 6.0};
  tubes[1] = {{20, 20, 11}, {d[0], d[1], d[2]}, 1.2, 0.0, 20.0};
  Stack *s = vq_test::make_tube_stack(FLOAT32, 40, 40, 30, 1.0, tubes, 1e-5, 1e-4, 3e-6, 26);
  Local_Bifold_Neuroseg locbn;
  Set_Local_Bifold_Neuroseg(&locbn, 1, 1, 1, 1, 12, 0.5, theta2 + 15.0 * M_PI / 180.0, psi2, 0, 0, 20, 20, 5);
  // Kept to show that the fit moves at all.
  const Local_Bifold_Neuroseg start = locbn;
  Local_Bifold_Neuroseg recomposed = locbn;
  const int var_index[2] = {6, 7};
  Fit_Local_Bifold_Neuroseg(&locbn, s, var_index, 2, 1.0, nullptr);

  std::vector<double> param(14);
  Local_Bifold_Neuroseg_Param_Array(&recomposed, 1.0, param.data());
  double lo[14], hi[14];
  for (int i = 0; i < 14; ++i) {
    lo[i] = -INFINITY;
    hi[i] = INFINITY;
  }
  for (int i = 0; i < 5; ++i) {
    lo[i] = 1;
    hi[i] = i < 4 ? 10 : 30;
  }
  // The z scale keeps infinite bounds here, unlike in the test above; the validator does not clamp
  // that entry in either case.
  lo[5] = 0.1;
  hi[5] = 0.9;
  const vq_test::Recomposed_Fit fit = {
      {0.5, 0.5, 0.5, 0.5, 1.0, 0.05, 0.015, 0.015, 0.015, 0.015, 0.5, 0.5, 0.5, 0.1},
      Local_Bifold_Neuroseg_Score_Gv, Local_Bifold_Neuroseg_Validate, 1e-5,
      vq_test::Recomposed_Weights::by_active_position};
  vq_test::recomposed_perceptor(fit, param, s, var_index, 2, nullptr, lo, hi, nullptr);
  for (int i = 0; i < 13; ++i) {
    Local_Bifold_Neuroseg_Set_Var(&recomposed, i, param[i]);
  }
  EXPECT_TRUE(same_bits(locbn, recomposed));
  // Needed besides the equality above: two fits that both stopped at the start would agree as
  // well.
  EXPECT_FALSE(same_bits(locbn, start));
  Kill_Stack(s);
}

// The fit's bounds hold for every variable, fitted or not: the validator clamps the whole array at
// each trial, so values started outside come back on the bound (radii [1, 10], h [1, 30], knot
// [0.1, 0.9]) and the position, unbounded, stays.
TEST(BifoldNeuroseg, FitClampsToItsBounds)
{
  std::vector<vq_test::Tube> tubes(1);
  tubes[0] = {{20, 20, 2}, {0, 0, 1}, 1.5, 0.0, 26.0};
  Stack *s = vq_test::make_tube_stack(FLOAT32, 40, 40, 30, 1.0, tubes, 10.0, 100.0, 3.0, 7);
  // Each row holds starting values and the values expected back. In the first, 0.5, 12, 45 and
  // 0.07 lie outside the bounds and return as 1, 10, 30 and 0.1; the last row lies inside
  // throughout and must come back unchanged. The knots 0.07 and 0.93 are outside the fit's bounds
  // but within 0.05 to 0.95, so the segment has both parts from the start.
  const struct {
    double r1, r2, r3, r4, h, knot;
    double want[6];
  } cases[] = {{0.5, 12, 1, 1, 45, 0.07, {1, 10, 1, 1, 30, 0.1}},
               {2, 0.2, 11, 3, 0.5, 0.93, {2, 1, 10, 3, 1, 0.9}},
               {1.5, 2, 2.5, 3, 20, 0.5, {1.5, 2, 2.5, 3, 20, 0.5}}};
  for (const auto &c : cases) {
    Local_Bifold_Neuroseg locbn;
    Set_Local_Bifold_Neuroseg(&locbn, c.r1, c.r2, c.r3, c.r4, c.h, c.knot, 0.3, 0.2, 0, 0, 20.5, 19.5, 2);
    // Only theta2 and psi2 are fitted, so a change in the six values checked below comes from
    // clamping.
    const int var_index[2] = {6, 7};
    Fit_Local_Bifold_Neuroseg(&locbn, s, var_index, 2, 1.0, nullptr);
    const double got[6] = {locbn.bn.r1, locbn.bn.r2, locbn.bn.r3, locbn.bn.r4, locbn.bn.h, locbn.bn.knot};
    for (int i = 0; i < 6; ++i) {
      // h starts at a different value in each row, so printing it tells which row failed.
      EXPECT_EQ(got[i], c.want[i]) << "variable " << i << " started at " << c.h;
    }
    EXPECT_EQ(locbn.pos[0], 20.5);
    EXPECT_EQ(locbn.pos[1], 19.5);
    EXPECT_EQ(locbn.pos[2], 2);
  }
  Kill_Stack(s);
}

}  // namespace
