/*
 * Checks the searches that turn, shift, resize and shorten a segment to match an image stack, and
 * the scores and features built on them. The stacks are either all zero, where candidates tie, or
 * hold one bright tube along x whose place and extent are known. Expected results come from
 * geometry, from walk_grid, which repeats the orientation searches candidate by candidate, or from
 * calling the separate steps in the order a pipeline should use. Many comparisons are exact to the
 * last bit, so the reference code has to do its arithmetic in the same order as the library. Some
 * searches print to stdout, and the tests capture that output to count it or to drop it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "stack_support.hpp"
#include "tube_stack.hpp"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_search.h"
#include "vq_workspace.h"

namespace {

constexpr double pi = 3.14159265358979323846;

using vq_test::Stack_Ptr;

// Defaults are set first, so a field that Set_Local_Neuroseg left alone would still have a defined
// value. The taper c comes last in this argument list but second in the library call.
Local_Neuroseg make_seg(double r1, double theta, double psi, double x, double y, double z, double scale = 1.0,
                        double h = 11.0, double c = 0.0)
{
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  Set_Local_Neuroseg(&s, r1, c, h, theta, psi, 0.0, 0.0, scale, x, y, z);
  return s;
}

// Compares bytes, not numbers, which is stricter than ==: 0.0 and -0.0 count as different. It
// suits segments that were copied from one another and should not have been touched.
bool same_bits(const Local_Neuroseg &a, const Local_Neuroseg &b)
{
  return memcmp(&a.seg, &b.seg, sizeof a.seg) == 0 && memcmp(a.pos, b.pos, sizeof a.pos) == 0;
}

// theta pi/2, psi pi/2: the axis runs along +x.
constexpr double along_x = pi / 2;

// The axis starts at x = 0 with a unit direction, so t_min and t_max are x coordinates directly:
// 10 and 20 confine the tube to x from 10 to 20. The infinite defaults let it cross the whole
// stack.
Stack_Ptr tube_along_x(double radius, double t_min = -INFINITY, double t_max = INFINITY, double noise = 2.0)
{
  vq_test::Tube tube = {{0.0, 20.0, 12.0}, {1.0, 0.0, 0.0}, radius, t_min, t_max};
  return Stack_Ptr(vq_test::make_tube_stack(FLOAT32, 48, 40, 24, 1.0, {tube}, 10.0, 100.0, noise, 11));
}

// Zero everywhere: every sample is exactly 0, so every candidate ties (a constant c > 0 would not:
// trilinear rounding makes its samples differ in the last bits).
Stack_Ptr flat_stack()
{
  Stack *s = Make_Stack(FLOAT32, 48, 48, 40);
  memset(s->array, 0, size_t{48} * 48 * 40 * sizeof(float));
  return Stack_Ptr(s);
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text that ends in a newline counts as a line: "a\nb" yields just "a", and an empty string
  // yields nothing.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(LocalNeurosegSearch, OrientationSearchesKeepTheCurrentOrientationOnTies)
{
  Stack_Ptr flat = flat_stack();
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  const Local_Neuroseg start = make_seg(2.5, 0.7, 2.1, 24.0, 22.0, 14.0);
  double centre[3];
  Local_Neuroseg_Center(&start, centre);

  Local_Neuroseg c = start;
  // The exact 0.0 is the correlation score of constant samples, and the start orientation has it
  // as well.
  EXPECT_EQ(Local_Neuroseg_Orientation_Search_C(&c, flat.get(), 1.0, &fs), 0.0);
  EXPECT_EQ(memcmp(&c.seg, &start.seg, sizeof c.seg), 0);
  double got_centre[3];
  Local_Neuroseg_Center(&c, got_centre);
  for (int i = 0; i < 3; ++i) {
    // This search puts the segment back about its centre, which may round the position, so the
    // centre is compared with a tolerance while the shape must match exactly.
    EXPECT_NEAR(got_centre[i], centre[i], 1e-12);
  }
  Local_Neuroseg b = start;
  Local_Neuroseg_Orientation_Search_B(&b, flat.get(), 1.0, &fs);
  EXPECT_TRUE(same_bits(b, start));

  // The weighted search: every tilted candidate loses its factor 1 + cos t < 2; it prints the
  // segment and the last candidate.
  Local_Neuroseg w = start;
  testing::internal::CaptureStdout();
  const double best = Local_Neuroseg_Orientation_Search(&w, flat.get(), 1.0, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(same_bits(w, start));
  // The untilted orientation has the factor 1 + cos 0 = 2, so the returned value is twice the
  // plain score.
  EXPECT_EQ(best, 2.0 * Local_Neuroseg_Score_P(&start, flat.get(), 1.0, nullptr));
  size_t count = 0;
  // The step of one character moves past the match just found; otherwise find would return it for
  // ever.
  for (size_t p = 0; (p = out.find("Neuron segment", p)) != std::string::npos; ++p) {
    ++count;
  }
  EXPECT_EQ(count, 2u);
}

TEST(LocalNeurosegSearch, OrientationSearchesTurnOntoATube)
{
  Stack_Ptr stack = tube_along_x(2.0);
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  // About the centre (24, 20, 12), tilted by 0.45 from the tube.
  const double centre[3] = {24.0, 20.0, 12.0};
  Local_Neuroseg c = make_seg(2.0, along_x - 0.45, along_x, 0, 0, 0);
  // The segment is built at the origin and then moved by its centre, so the tilt leaves the centre
  // on the tube's axis.
  Set_Neuroseg_Position(&c, centre, NEUROSEG_CENTER);
  const double best = Local_Neuroseg_Orientation_Search_C(&c, stack.get(), 1.0, &fs);
  double axis[3];
  Local_Neuroseg_Normal(&c, axis);
  // The sign is dropped because an axis and its reverse describe the same tube. cos(0.2) is about
  // 0.98, so the remaining angle must be below 0.2, starting from 0.45.
  EXPECT_GT(std::fabs(axis[0]), std::cos(0.2)) << "theta " << c.seg.theta << " psi " << c.seg.psi;
  double got_centre[3];
  Local_Neuroseg_Center(&c, got_centre);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got_centre[i], centre[i], 1e-9);
  }
  Stack_Fit_Score again = fs;
  Geo3d_Scalar_Field *f = Local_Neuroseg_Field_Sp(&c, nullptr, nullptr);
  // The returned score must belong to the segment left in c, so the field is built again from c
  // and scored once more for an exact match.
  EXPECT_EQ(best, Geo3d_Scalar_Field_Stack_Score(f, stack.get(), 1.0, &again));
  Kill_Geo3d_Scalar_Field(f);
}

// The orientation grid walked by hand: polar rows from 0.1 by step up to range, azimuths from 0 by
// k / h / sin t; each candidate turned from the current axis, placed about the pivot when there is
// one and scored; the strictly greater score wins.
struct Grid_Row {
  const char *name;
  double range, step, k;
  int pivot;  // -1 none (score P times 1 + cos t), else the reference kept
  // How many candidates the grid must have at height 11; 0 leaves the count unchecked.
  int candidates;  // at h 11
};

struct Grid_Result {
  double theta, psi, score;
  int candidates;
};

Grid_Result walk_grid(const Local_Neuroseg &start, const Stack *stack, const Grid_Row &row, Stack_Fit_Score *fs)
{
  double pivot[3];
  // Without a pivot the bottom is still computed, but no candidate is moved to it.
  if (row.pivot == NEUROSEG_CENTER) {
    Local_Neuroseg_Center(&start, pivot);
  } else {
    Local_Neuroseg_Bottom(&start, pivot);
  }
  // Scores a candidate as the search under test would: the plain search weights its score by the
  // tilt t, while the two pivot searches use the field score alone.
  auto score = [&](const Local_Neuroseg &seg, double t) {
    if (row.pivot < 0) {
      return Local_Neuroseg_Score_P(&seg, stack, 1.0, fs) * (1.0 + std::cos(t));
    }
    Geo3d_Scalar_Field *f = Local_Neuroseg_Field_Sp(&seg, nullptr, nullptr);
    const double s = Geo3d_Scalar_Field_Stack_Score(f, stack, 1.0, fs);
    Kill_Geo3d_Scalar_Field(f);
    return s;
  };
  // The current orientation is scored first with tilt 0 and is not counted as a candidate. A tie
  // therefore leaves it in place.
  Grid_Result r = {start.seg.theta, start.seg.psi, score(start, 0.0), 0};
  // The angle grows by repeated addition. Writing it as 0.1 + i * step could round differently and
  // change the last bits of the candidates, which are compared exactly. Starting at 0.1 also keeps
  // sin t in the next line away from 0.
  for (double t = 0.1; t <= row.range; t += row.step) {
    // Dividing by sin t keeps neighbouring candidates about equally far apart on the sphere. With
    // k = 2 and h = 11, the row at t = 0.1 has a step of 1.82 and so 4 azimuths, while the row at
    // t = 1.5 has a step of 0.182 and so 35.
    for (double p = 0.0; p < 2.0 * pi; p += row.k / start.seg.h / std::sin(t)) {
      Local_Neuroseg cand = start;
      cand.seg.theta = t;
      cand.seg.psi = p;
      // Until here t and p are measured from the segment's own axis; this turns them into angles
      // in the stack.
      Geo3d_Rotate_Orientation(start.seg.theta, start.seg.psi, &cand.seg.theta, &cand.seg.psi);
      if (row.pivot >= 0) {
        // Turning changes where the pivot point lies, so the position is set again afterwards. The
        // order matters, because the shift depends on the new angles.
        Set_Neuroseg_Position(&cand, pivot, static_cast<Neuropos_Reference_e>(row.pivot));
      }
      const double s = score(cand, t);
      ++r.candidates;
      if (s > r.score) {
        // The whole result is replaced, so the running count has to be carried over.
        r = {cand.seg.theta, cand.seg.psi, s, r.candidates};
      }
    }
  }
  return r;
}

TEST(LocalNeurosegSearch, OrientationSearchesWalkTheirGrids)
{
  const Grid_Row rows[] = {{"plain", pi / 2, 0.1, 1.0, -1, 0},
                           {"centre", 3 * pi / 4, 0.2, 2.0, NEUROSEG_CENTER, 307},
                           {"bottom", pi / 2, 0.1, 2.0, NEUROSEG_BOTTOM, 0}};
  Stack_Ptr stack = tube_along_x(2.0, -INFINITY, INFINITY, 10.0);
  Stack_Fit_Score corr{};
  corr.n = 1;
  corr.options[0] = STACK_FIT_CORRCOEF;
  const double centre[3] = {24.3, 20.4, 11.8};
  for (const double tilt : {0.17, 0.45, 1.2}) {
    // Both angles are off the tube, psi by 0.3 of the tilt, so the start does not lie in a plane
    // of symmetry.
    Local_Neuroseg start = make_seg(2.0, along_x - tilt, along_x + 0.3 * tilt, 0, 0, 0);
    Set_Neuroseg_Position(&start, centre, NEUROSEG_CENTER);
    for (const Grid_Row &row : rows) {
      // Scoring writes its results into the Stack_Fit_Score, so the reference and the search each
      // get their own copy.
      Stack_Fit_Score want_fs = corr;
      const Grid_Result want = walk_grid(start, stack.get(), row, row.pivot < 0 ? nullptr : &want_fs);
      if (row.candidates > 0) {
        EXPECT_EQ(want.candidates, row.candidates) << row.name;
      }
      Local_Neuroseg got = start;
      Stack_Fit_Score got_fs = corr;
      double best;
      if (row.pivot < 0) {
        testing::internal::CaptureStdout();
        // The captured text is thrown away; the capture only keeps the search's printing out of
        // the test output.
        best = Local_Neuroseg_Orientation_Search(&got, stack.get(), 1.0, nullptr);
        testing::internal::GetCapturedStdout();
      } else if (row.pivot == NEUROSEG_CENTER) {
        best = Local_Neuroseg_Orientation_Search_C(&got, stack.get(), 1.0, &got_fs);
      } else {
        best = Local_Neuroseg_Orientation_Search_B(&got, stack.get(), 1.0, &got_fs);
      }
      // Equality is exact, so a candidate visited in another order or computed by another formula
      // could already fail here.
      EXPECT_EQ(best, want.score) << row.name << " tilt " << tilt;
      EXPECT_EQ(got.seg.theta, want.theta) << row.name << " tilt " << tilt;
      EXPECT_EQ(got.seg.psi, want.psi) << row.name << " tilt " << tilt;
    }
  }
}

TEST(LocalNeurosegSearch, AdjustmentsMoveOntoTheTube)
{
  Stack_Ptr stack = tube_along_x(2.0);
  // The background pulls the centroid towards the current centre, so each pass closes part of the
  // distance.
  Local_Neuroseg s = make_seg(2.0, along_x, along_x, 19.0, 21.2, 11.3);
  for (int i = 0; i < 3; ++i) {
    Local_Neuroseg_Position_Adjust(&s, stack.get(), 1.0);
  }
  double centre[3];
  Local_Neuroseg_Center(&s, centre);
  EXPECT_NEAR(centre[1], 20.0, 0.3);
  EXPECT_NEAR(centre[2], 12.0, 0.3);

  // Tilted and pointing along -x: the principal axis of the weighted cloud is the tube; the
  // segment is flipped to keep its sense.
  Local_Neuroseg o = make_seg(2.0, along_x + 0.3, -along_x, 30.0, 20.0, 12.0);
  double old_axis[3];
  Local_Neuroseg_Normal(&o, old_axis);
  Local_Neuroseg_Orientation_Adjust(&o, stack.get(), 1.0);
  double axis[3];
  Local_Neuroseg_Normal(&o, axis);
  EXPECT_GT(std::fabs(axis[0]), std::cos(0.2));
  // The result must also be better aligned than the start, not just within the limit.
  EXPECT_GT(std::fabs(axis[0]), std::fabs(old_axis[0]));

  // The walk along y finds the tube from 3 voxels away, and a step of 0 walks nothing.
  Local_Neuroseg p = make_seg(2.0, along_x, along_x, 14.0, 17.0, 12.0);
  const double v[3] = {0.0, 1.0, 0.0};
  const double score = Local_Neuroseg_Position_Search(&p, stack.get(), 1.0, v, 6.0, 0.5, nullptr);
  // The tube lies 3 voxels away, which is 6 steps of 0.5. The tolerance allows the walk to stop
  // one step to either side.
  EXPECT_NEAR(p.pos[1], 20.0, 0.51);
  EXPECT_EQ(score, Local_Neuroseg_Score_P(&p, stack.get(), 1.0, nullptr));
  Local_Neuroseg q = make_seg(2.0, along_x, along_x, 14.0, 17.0, 12.0);
  const Local_Neuroseg q0 = q;
  // With no step there are no candidates, so the score returned is that of the untouched start.
  EXPECT_EQ(Local_Neuroseg_Position_Search(&q, stack.get(), 1.0, v, 6.0, 0.0, nullptr),
            Local_Neuroseg_Score_P(&q0, stack.get(), 1.0, nullptr));
  EXPECT_TRUE(same_bits(q, q0));
}

TEST(LocalNeurosegSearch, RadiusAndScaleGrids)
{
  // A thin tube: the thinnest admissible segment scores best.
  Stack_Ptr stack = tube_along_x(0.6, -INFINITY, INFINITY, 0.0);
  const Local_Neuroseg start = make_seg(4.0, along_x, along_x, 14.0, 20.0, 12.0);
  const Local_Neuroseg thin = make_seg(1.0, along_x, along_x, 14.0, 20.0, 12.0, 0.5);
  const Local_Neuroseg thin_plus = make_seg(1.02, along_x, along_x, 14.0, 20.0, 12.0, 0.5);
  const double s0 = Local_Neuroseg_Score_P(&start, stack.get(), 1.0, nullptr);
  // Both thin segments beat the start. When the search below leaves the start alone, the cause
  // must therefore be the limit on the product, not a poor score.
  ASSERT_GT(Local_Neuroseg_Score_P(&thin, stack.get(), 1.0, nullptr), s0);
  ASSERT_GT(Local_Neuroseg_Score_P(&thin_plus, stack.get(), 1.0, nullptr), s0);
  // The pair (1, 0.5) has the product 0.5, not above 0.5: never tried.
  Local_Neuroseg s = start;
  EXPECT_EQ(Local_Neuroseg_R_Scale_Search(&s, stack.get(), 1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0.5, nullptr), s0);
  EXPECT_TRUE(same_bits(s, start));
  s = start;
  // 1.02 * 0.5 = 0.51 is just above the limit, so this single pair is tried and wins.
  Local_Neuroseg_R_Scale_Search(&s, stack.get(), 1.0, 1.02, 1.02, 1.0, 0.5, 0.5, 0.5, nullptr);
  EXPECT_EQ(s.seg.r1, 1.02);
  EXPECT_EQ(s.seg.scale, 0.5);
  // The pipelines' grid ends on an admissible pair.
  s = start;
  const double best = Local_Neuroseg_R_Scale_Search(&s, stack.get(), 1.0, 1.0, 10.0, 1.0, 0.5, 5.0, 0.5, nullptr);
  EXPECT_EQ(best, Local_Neuroseg_Score_P(&s, stack.get(), 1.0, nullptr));
  // The grid's corners have the products 1 * 0.5 = 0.5 and 10 * 5 = 50, so it contains pairs
  // beyond both limits that must not be chosen.
  EXPECT_GT(s.seg.r1 * s.seg.scale, 0.5);
  EXPECT_LT(s.seg.r1 * s.seg.scale, 30.0);
  EXPECT_FALSE(s.seg.r1 == 1.0 && s.seg.scale == 0.5);
  // Grids that would never end walk nothing.
  for (auto [rs, ss] : {std::pair{0.0, 0.5}, std::pair{1.0, 0.0}, std::pair{-1.0, 0.5}}) {
    Local_Neuroseg t = start;
    EXPECT_EQ(Local_Neuroseg_R_Scale_Search(&t, stack.get(), 1.0, 1.0, 10.0, rs, 0.5, 5.0, ss, nullptr), s0);
    EXPECT_TRUE(same_bits(t, start));
  }

  // The radius search prints the starting score, then one score per grid value.
  s = start;
  testing::internal::CaptureStdout();
  Local_Neuroseg_Radius_Search(&s, stack.get(), 1.0, 1.0, 3.0, 0.5, nullptr);
  std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
  // One line for the start and one for each of the radii 1, 1.5, 2, 2.5 and 3.
  ASSERT_EQ(lines.size(), 6u);
  char first[64];
  snprintf(first, sizeof first, "%g", s0);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(s.seg.r1, 1.0);
  s = start;
  testing::internal::CaptureStdout();
  Local_Neuroseg_Scale_Search(&s, stack.get(), 1.0, 0.5, 1.5, 0.25, nullptr);
  lines = lines_of(testing::internal::GetCapturedStdout());
  // Again the start and five values: 0.5, 0.75, 1, 1.25 and 1.5. The radius must stay at 4, as
  // only the scale is searched.
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(s.seg.scale, 0.5);
  EXPECT_EQ(s.seg.r1, 4.0);
  for (double step : {0.0, -0.5}) {
    Local_Neuroseg t = start;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Local_Neuroseg_Radius_Search(&t, stack.get(), 1.0, 1.0, 3.0, step, nullptr), s0);
    // A step that is zero or negative leaves just the line with the starting score.
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStdout()).size(), 1u);
    EXPECT_TRUE(same_bits(t, start));
  }
}

TEST(LocalNeurosegSearch, HeightSearchesCutWhereTheTubeEnds)
{
  // The tube covers x in [10, 20]; the segment starts at x = 10 and runs 17 units along +x.
  Stack_Ptr stack = tube_along_x(1.5, 10.0, 20.0, 2.0);
  const Local_Neuroseg start = make_seg(1.5, along_x, along_x, 10.0, 20.0, 12.0, 1.0, 17.0);
  Local_Neuroseg p = start;
  EXPECT_EQ(Local_Neuroseg_Height_Search_P(&p, stack.get(), 1.0), 1);
  // Slabs lie one unit apart, so about 11 of the 17 fall within x from 10 to 20. The limits allow
  // two slabs either way for the blurred end of the tube.
  EXPECT_GE(p.seg.h, 9.0);
  EXPECT_LE(p.seg.h, 13.0);
  EXPECT_EQ(memcmp(p.pos, start.pos, sizeof p.pos), 0);
  Receptor_Score_Workspace sws;
  Default_Receptor_Score_Workspace(&sws);
  Local_Neuroseg w = start;
  EXPECT_EQ(Local_Neuroseg_Height_Search_W(&w, stack.get(), 1.0, &sws), 1);
  EXPECT_GE(w.seg.h, 9.0);
  EXPECT_LE(w.seg.h, 13.0);
  Local_Neuroseg e = start;
  EXPECT_EQ(Local_Neuroseg_Height_Search_E(&e, 0, stack.get(), 1.0), 1);
  EXPECT_LE(e.seg.h, 13.0);

  // The profile: slab i scored alone; n < 1 samples nothing.
  double profile[17];
  // A buffer from the caller is filled and returned. With 17 slabs on a height of 17, each slab is
  // one unit thick.
  ASSERT_EQ(Local_Neuroseg_Height_Profile(&start, stack.get(), 1.0, 17, STACK_FIT_MEAN_SIGNAL, nullptr, profile),
            profile);
  // Slab 3 lies near x = 13, inside the tube, and slab 15 near x = 25, beyond its end.
  EXPECT_GT(profile[3], 50.0);
  EXPECT_LT(profile[15], 20.0);
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_MEAN_SIGNAL;
  Geo3d_Scalar_Field *slab = Local_Neuroseg_Field_Z(&start, 3.0, 1.0, nullptr, nullptr);
  EXPECT_EQ(profile[3], Geo3d_Scalar_Field_Stack_Score(slab, stack.get(), 1.0, &fs));
  Kill_Geo3d_Scalar_Field(slab);
  EXPECT_EQ(Local_Neuroseg_Height_Profile(&start, stack.get(), 1.0, 0, STACK_FIT_CORRCOEF, nullptr, nullptr), nullptr);
  // When there is nothing to sample, the caller's buffer still comes back, while the call above
  // without a buffer returns null.
  EXPECT_EQ(Local_Neuroseg_Height_Profile(&start, stack.get(), 1.0, -3, STACK_FIT_CORRCOEF, nullptr, profile),
            profile);
  // With a null buffer and a positive count the profile is allocated for the caller, who has to
  // free it.
  double *fresh = Local_Neuroseg_Height_Profile(&start, stack.get(), 1.0, 4, STACK_FIT_CORRCOEF, nullptr, nullptr);
  ASSERT_NE(fresh, nullptr);
  free(fresh);

  // A base outside the slabs changes nothing; the brightest slab on top cuts nothing.
  for (int base : {-1, 17, 40}) {
    // The valid bases for 17 slabs are 0 to 16, so these are one below, one above and one far
    // above.
    Local_Neuroseg t = start;
    EXPECT_EQ(Local_Neuroseg_Height_Search_E(&t, base, stack.get(), 1.0), 0);
    EXPECT_TRUE(same_bits(t, start));
  }
  // The segment covers x from 2 to 10 in 9 slabs and the tube begins at 10, so base 8 is both the
  // last slab and the one that reaches the tube.
  Local_Neuroseg top = make_seg(1.5, along_x, along_x, 2.0, 20.0, 12.0, 1.0, 9.0);
  EXPECT_EQ(Local_Neuroseg_Height_Search_E(&top, 8, stack.get(), 1.0), 0);
  EXPECT_EQ(top.seg.h, 9.0);
}

TEST(LocalNeurosegSearch, HeightSearchesOfShortOrSignallessSegments)
{
  // h 1.4 rounds to one slab: 0 without sampling (a COLOR stack would end the process if sampled).
  Stack_Ptr colour(Make_Stack(COLOR, 20, 20, 20));
  memset(colour->array, 0, 20 * 20 * 20 * 3);
  for (double h : {1.4, 0.6, 0.2}) {
    Local_Neuroseg s = make_seg(2.0, 0.0, 0.0, 10, 10, 5, 1.0, h);
    EXPECT_EQ(Local_Neuroseg_Height_Search_P(&s, colour.get(), 1.0), 0);
    EXPECT_EQ(s.seg.h, h);
    // A height of 0.2 rounds to no slab at all. Only then are the other two searches also expected
    // to return 0 without touching the COLOR stack.
    if (h < 0.5) {
      Receptor_Score_Workspace sws;
      Default_Receptor_Score_Workspace(&sws);
      EXPECT_EQ(Local_Neuroseg_Height_Search_W(&s, colour.get(), 1.0, &sws), 0);
      EXPECT_EQ(Local_Neuroseg_Height_Search_E(&s, 0, colour.get(), 1.0), 0);
      EXPECT_EQ(s.seg.h, h);
    }
  }
  // No slab correlates above 0.5 on a flat stack: the height becomes 1.
  Stack_Ptr flat = flat_stack();
  Local_Neuroseg s = make_seg(2.0, 0.3, 0.4, 24, 24, 14);
  EXPECT_EQ(Local_Neuroseg_Height_Search_P(&s, flat.get(), 1.0), 1);
  EXPECT_EQ(s.seg.h, 1.0);
}

TEST(LocalNeurosegSearch, GoodScoreThreshold)
{
  // factor = 1 + 1 / (2 + exp(4 - sqrt(scale) R)), R = r1 + c' (h - 1) / 2.
  struct Case {
    double r1, c, h, scale, score, min_score;
    int want;
  } cases[] = {
      {2.0, 0.0, 11.0, 1.0, 0.33196, 0.3, 1},   // R 2: factor 1.106507
      {2.0, 0.0, 11.0, 1.0, 0.33194, 0.3, 0},
      {2.0, 0.0, 11.0, 4.0, 0.40001, 0.3, 1},   // sqrt(4) R = 4: factor 4/3
      {2.0, 0.0, 11.0, 4.0, 0.3999, 0.3, 0},
      {0.2, -1.0, 11.0, 1.0, 0.3075, 0.3, 1},    // c' 0.03, R 0.35: factor 1.024707
      {0.2, -1.0, 11.0, 1.0, 0.3074, 0.3, 0},
      {3.0, 0.1, 11.0, 1.0, 0.3823, 0.3, 1},     // R 3.5: factor 1.274069
      {3.0, 0.1, 11.0, 1.0, 0.3822, 0.3, 0},
      {2.0, 0.0, 11.0, 1.0, 1e-300, 0.0, 1},     // min 0 accepts every positive score
      {9.0, 0.0, 11.0, 9.0, 5e-324, 0.0, 1},
      {2.0, 0.0, 11.0, 1.0, 0.0, 0.0, 0},
      {2.0, 0.0, 11.0, 1.0, -1.0, 0.0, 0},
  };
  for (const Case &k : cases) {
    const Local_Neuroseg s = make_seg(k.r1, 0, 0, 0, 0, 0, k.scale, k.h, k.c);
    EXPECT_EQ(Local_Neuroseg_Good_Score(&s, k.score, k.min_score), k.want) << k.r1 << " " << k.score;
  }
}

TEST(LocalNeurosegSearch, ArrayMaxrTakesTheLargestMeanRadius)
{
  const Local_Neuroseg segs[3] = {make_seg(2.0, 0, 0, 0, 0, 0), make_seg(4.0, 0, 0, 0, 0, 0, 1.0, 11.0, 0.2),
                                  make_seg(3.0, 0, 0, 0, 0, 0)};
  // The largest mean radius is that of the tapered segment, 4 + 0.2 * 10 / 2 = 5.
  EXPECT_EQ(Local_Neuroseg_Array_Maxr(segs, 3), 5.0);
  EXPECT_EQ(Local_Neuroseg_Array_Maxr(segs, 0), 0.0);
  const Local_Neuroseg negative[2] = {make_seg(-2.0, 0, 0, 0, 0, 0, 1.0, 1.0), make_seg(-1.0, 0, 0, 0, 0, 0, 1.0, 1.0)};
  // The maximum starts from 0, so negative radii yield 0, as an empty array does.
  EXPECT_EQ(Local_Neuroseg_Array_Maxr(negative, 2), 0.0);
}

TEST(LocalNeurosegSearch, PipelinesAreTheirStepsInOrder)
{
  Stack_Ptr stack = tube_along_x(2.0);
  const Local_Neuroseg start = make_seg(2.5, along_x - 0.3, along_x + 0.2, 19.0, 20.7, 11.4);
  Stack_Fit_Score corr{};
  corr.n = 1;
  corr.options[0] = STACK_FIT_CORRCOEF;

  Receptor_Fit_Workspace *ws = New_Locseg_Fit_Workspace();
  ws->pos_adjust = 0;
  Local_Neuroseg got = start;
  const double score = Local_Neuroseg_Optimize_W(&got, stack.get(), 1.0, 0, ws);
  // The pipeline is repeated by hand on a second copy of the start. Each step begins from the
  // segment the previous one left, so exchanging two steps could change the result.
  Local_Neuroseg want = start;
  Local_Neuroseg_Orientation_Search_C(&want, stack.get(), 1.0, &corr);
  for (int i = 0; i < 3; ++i) {
    Local_Neuroseg_Position_Adjust(&want, stack.get(), 1.0);
  }
  // The fit also changes want, so the segments are compared only after it.
  EXPECT_EQ(score, Fit_Local_Neuroseg_W(&want, stack.get(), 1.0, ws));
  EXPECT_TRUE(same_bits(got, want));

  // Optimize with option 2: one adjustment, the orientation, the radius-scale grid, the default fit.
  got = start;
  const double score2 = Local_Neuroseg_Optimize(&got, stack.get(), 1.0, 2);
  want = start;
  Local_Neuroseg_Position_Adjust(&want, stack.get(), 1.0);
  Local_Neuroseg_Orientation_Search_C(&want, stack.get(), 1.0, &corr);
  Local_Neuroseg_R_Scale_Search(&want, stack.get(), 1.0, 1.0, 10.0, 1.0, 0.5, 5.0, 0.5, nullptr);
  int index[4];
  // The mask is turned into the list of variable indices that Fit_Local_Neuroseg_P expects,
  // together with its length n.
  const int n = Local_Neuroseg_Var_Mask_To_Index(0x8D, 0, index);
  EXPECT_EQ(score2, Fit_Local_Neuroseg_P(&want, stack.get(), index, n, nullptr, 1.0, nullptr));
  EXPECT_TRUE(same_bits(got, want));
  Kill_Receptor_Fit_Workspace(ws);
}

TEST(LocalNeurosegSearch, FeatureVector)
{
  Stack_Ptr stack = tube_along_x(2.0);
  const Local_Neuroseg s = make_seg(2.0, along_x, along_x, 18.0, 20.0, 12.0);
  double feats[24];
  // The slot after the 23 features holds a marker; if the call wrote too far, the value would
  // change.
  feats[23] = -7.0;
  ASSERT_EQ(Local_Neuroseg_Stack_Feature(&s, stack.get(), 1.0, feats), 23);
  EXPECT_EQ(feats[23], -7.0);
  Stack_Fit_Score fs{};
  fs.n = 8;
  for (int i = 0; i < 8; ++i) {
    // Asks for statistics 0 to 7 in order, so that scores[i] lines up with feature i.
    fs.options[i] = i;
  }
  Geo3d_Scalar_Field *f = Local_Neuroseg_Field_S(&s, nullptr, nullptr);
  Geo3d_Scalar_Field_Stack_Score(f, stack.get(), 1.0, &fs);
  Kill_Geo3d_Scalar_Field(f);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(feats[i], fs.scores[i]) << "statistic " << i;
  }
  EXPECT_GT(feats[8], 0.95);  // the signal's axis is the segment's
  EXPECT_LE(feats[8], 1.0);
  EXPECT_GT(feats[9], feats[10]);
  double profile[11];
  Local_Neuroseg_Height_Profile(&s, stack.get(), 1.0, 11, STACK_FIT_CORRCOEF, nullptr, profile);
  // The height profile fills the last 11 features, 12 to 22, which brings the total to 23. It must
  // match a separate profile call bit for bit.
  EXPECT_EQ(memcmp(profile, feats + 12, sizeof profile), 0);
}

}  // namespace
