/*
 * Tests a segment with a rectangular cross-section, from its text and sampling pattern up to
 * fitting it to an image stack. The simple tests compare against values worked out by hand. The
 * fitting tests build a noisy bar with known edges, run the library fit on one copy of a segment
 * and the same steps spelled out on another, then compare the two bit for bit. Each copy must
 * therefore be taken before the fit, which changes its segment in place. The last tests cover the
 * order of the optimisation steps and null arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "container_support.hpp"
#include "stack_support.hpp"
#include "variant_fit_recompose.hpp"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_search.h"
#include "vq_local_rpi_neuroseg.h"

namespace {

// Compares raw bytes rather than values, so 0.0 and -0.0 count as different, and a result off by
// one rounding step fails.
bool same_bits(const Local_Rpi_Neuroseg &a, const Local_Rpi_Neuroseg &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Offsets are signed distances along the cross-section axes, so a centred rectangle has negative l
// and b: the default is -3, 3, -3, 3 with length 11.
Local_Rpi_Neuroseg rpi_of(double theta, double psi, double l, double r, double b, double t, double length, double x,
                          double y, double z)
{
  Local_Rpi_Neuroseg s;
  s.seg = {theta, psi, l, r, b, t, length};
  s.pos[0] = x;
  s.pos[1] = y;
  s.pos[2] = z;
  return s;
}

TEST(RpiNeuroseg, RecordsAndText)
{
  Local_Rpi_Neuroseg *s = New_Local_Rpi_Neuroseg();
  EXPECT_TRUE(same_bits(*s, rpi_of(0, 0, -3, 3, -3, 3, 11, 0, 0, 0)));
  vq_test::Comma_Locale comma;
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_Rpi_Neuroseg(s); }),
            "RPI neuroseg: orientation(0, 0), offset(L-3, R3, B-3, T3), length(11)\nPosition: (0, 0, 0)\n");
  *s = rpi_of(0.5, -1.25, -2.5, 3, -1, 4, 10.5, 1, 2.5, -3);
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_Rpi_Neuroseg(s); }),
            "RPI neuroseg: orientation(0.5, -1.25), offset(L-2.5, R3, B-1, T4), length(10.5)\nPosition: (1, 2.5, -3)\n");
  Clean_Local_Rpi_Neuroseg(s);
  EXPECT_TRUE(same_bits(*s, rpi_of(0, 0, -3, 3, -3, 3, 11, 0, 0, 0)));
  Kill_Local_Rpi_Neuroseg(s);
  Kill_Local_Rpi_Neuroseg(nullptr);
  Delete_Local_Rpi_Neuroseg(nullptr);
  Rpi_Neuroseg *shape = New_Rpi_Neuroseg();
  EXPECT_EQ(shape->length, 11);
  Kill_Rpi_Neuroseg(shape);
  Kill_Rpi_Neuroseg(nullptr);
}

// Twenty samples make up a slice, five for each edge in the order left, right, bottom, top. They
// run from two units before the edge to two after it, along x for the first two edges and along y
// for the others. Weights are positive on the inner side: the left edge at -2.5 is sampled from
// -4.5 (weight -2) to -0.5 (weight 2), and the right edge at 3 from 1 (weight 2) to 5 (weight -2).
TEST(RpiNeuroseg, SlicePattern)
{
  Rpi_Neuroseg seg = {0, 0, -2.5, 3, -1, 4, 11};
  coordinate_3d_t pts[20];
  double w[20];
  int n = 0;
  Rpi_Neuroseg_Slice_Field(&seg, pts, w, &n);
  ASSERT_EQ(n, 20);
  const double edges[4] = {-2.5, 3, -1, 4};
  const double weights[4][5] = {{-2, -1, 0, 1, 2}, {2, 1, 0, -1, -2}, {-2, -1, 0, 1, 2}, {2, 1, 0, -1, -2}};
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < 5; ++k) {
      const int i = 5 * e + k;
      const double along = edges[e] + (k - 2);
      EXPECT_EQ(pts[i][0], e < 2 ? along : 0.0) << i;
      EXPECT_EQ(pts[i][1], e < 2 ? 0.0 : along) << i;
      EXPECT_EQ(pts[i][2], 0.0) << i;
      EXPECT_EQ(w[i], weights[e][k]) << i;
      // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign bit needs its own check.
      if (w[i] == 0.0) {
        EXPECT_FALSE(std::signbit(w[i])) << i << " is -0";
      }
    }
  }
}

TEST(RpiNeuroseg, FieldSlicesByLength)
{
  // The slice count is the length rounded to the nearest whole number with halves going up, but at
  // least 1: 10.5 gives 11, 10.4 gives 10, and 0.2, negative lengths and NaN give 1.
  const struct {
    double length;
    int slices;
  } cases[] = {{11, 11}, {10.5, 11}, {10.4, 10}, {1.5, 2}, {1.49, 1}, {0.2, 1}, {-7, 1}, {NAN, 1}, {-3e9, 1}};
  for (const auto &c : cases) {
    Rpi_Neuroseg seg;
    Default_Rpi_Neuroseg(&seg);
    seg.length = c.length;
    Geo3d_Scalar_Field *f = Rpi_Neuroseg_Field(&seg, nullptr);
    ASSERT_NE(f, nullptr) << c.length;
    ASSERT_EQ(f->size, 20 * c.slices) << c.length;
    for (int i = 0; i < f->size; ++i) {
      // Integer division gives the slice number, as points are stored slice by slice at z 0, 1, 2
      // and so on.
      ASSERT_EQ(f->points[i][2], double(i / 20)) << c.length << " point " << i;
    }
    Kill_Geo3d_Scalar_Field(f);
  }
  // A length whose field cannot be counted in an int has none, up to an infinite one.
  for (double length : {2e9, 3e9, 1e300, double(INFINITY)}) {
    // The length 2e9 still fits in an int, but at 20 points a slice the field would need 4e10
    // points.
    Rpi_Neuroseg huge = {0, 0, -3, 3, -3, 3, length};
    EXPECT_EQ(Rpi_Neuroseg_Field(&huge, nullptr), nullptr) << length;
  }
  Local_Rpi_Neuroseg local = rpi_of(0, 0, -3, 3, -3, 3, 2e9, 0, 0, 0);
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 5, 5, 5));
  // With no field to sample, the score is 0.
  EXPECT_EQ(Local_Rpi_Neuroseg_Score_P(&local, s.get(), 1.0, nullptr), 0.0);

  // A given field is filled and moved with the segment.
  Geo3d_Scalar_Field *given = Make_Geo3d_Scalar_Field(220);
  local = rpi_of(0, 0, -3, 3, -3, 3, 11, 1, 2, 3);
  ASSERT_EQ(Local_Rpi_Neuroseg_Field(&local, given), given);
  ASSERT_EQ(given->size, 220);
  EXPECT_EQ(given->points[219][0], 1.0);
  EXPECT_EQ(given->points[219][1], 2.0 + 5.0);
  EXPECT_EQ(given->points[219][2], 3.0 + 10.0);
  Kill_Geo3d_Scalar_Field(given);
}

TEST(RpiNeuroseg, VariablesMasksAndBounds)
{
  // Variables 0 to 6 belong to the shape and 7 to 9 are the position. The first mask covers the
  // shape and the second the position, so bit 0 of the second becomes index 7, and 0x6 becomes 8
  // and 9.
  int index[12] = {};
  ASSERT_EQ(Local_Rpi_Neuroseg_Var_Mask_To_Index(0x3F, 0x1, index), 7);
  const int want[7] = {0, 1, 2, 3, 4, 5, 7};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(index[i], want[i]);
  }
  ASSERT_EQ(Local_Rpi_Neuroseg_Var_Mask_To_Index(0x40, 0x6, index), 3);
  EXPECT_EQ(index[0], 6);
  EXPECT_EQ(index[1], 8);
  EXPECT_EQ(index[2], 9);
  // Bits above the seven shape variables are ignored.
  EXPECT_EQ(Rpi_Neuroseg_Var_Mask_To_Index(0xFFFF, index), 7);

  Local_Rpi_Neuroseg s = rpi_of(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  double param[11];
  // The extra argument goes into slot 10 but is not counted in the returned 10, so the array needs
  // eleven places.
  ASSERT_EQ(Local_Rpi_Neuroseg_Param_Array(&s, 2.5, param), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(param[i], i + 1);
  }
  EXPECT_EQ(param[10], 2.5);
  Local_Rpi_Neuroseg t;
  Default_Local_Rpi_Neuroseg(&t);
  for (int i = 0; i < 10; ++i) {
    Local_Rpi_Neuroseg_Set_Var(&t, i, param[i]);
  }
  // Index 10 is no field of the segment, so setting it must leave the record as it was.
  Local_Rpi_Neuroseg_Set_Var(&t, 10, 0.0);
  EXPECT_TRUE(same_bits(t, s));

  // The two angles are clamped to their bounds of -1 and 1, while slot 10 keeps 100 although its
  // upper bound is 1.
  double v[11] = {-20, 20, 0, 0, 0, 0, 0, 0, 0, 0, 100};
  double lo[11], hi[11];
  for (int i = 0; i < 11; ++i) {
    lo[i] = -1;
    hi[i] = 1;
  }
  Local_Rpi_Neuroseg_Validate(v, lo, hi, nullptr);
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[10], 100);
}

TEST(RpiNeuroseg, ConversionsWithTheCone)
{
  Local_Rpi_Neuroseg s = rpi_of(0, 0, -3, 3, -3, 3, 11, 4, 5, 6);
  // With a null target the conversion returns a new cone, which the caller must kill.
  Local_Neuroseg *cone = Local_Rpi_Neuroseg_To_Local_Neuroseg(&s, nullptr);
  EXPECT_EQ(cone->seg.r1, 3);
  EXPECT_EQ(cone->seg.scale, 1);
  EXPECT_EQ(cone->seg.h, 11);
  EXPECT_EQ(cone->pos[0], 4);
  EXPECT_EQ(cone->pos[1], 5);
  EXPECT_EQ(cone->pos[2], 6);
  Local_Rpi_Neuroseg back;
  Default_Local_Rpi_Neuroseg(&back);
  Local_Rpi_Neuroseg_From_Local_Neuroseg(&back, cone);
  // A round trip does not restore the size: a half-width of 3 becomes r1 = 3, and the way back
  // takes half of r1, giving 1.5.
  EXPECT_TRUE(same_bits(back, rpi_of(0, 0, -1.5, 1.5, -1.5, 1.5, 11, 4, 5, 6)));

  // An off-centre turned rectangle: the cone's bottom is the rectangle's centre turned with it.
  const double theta = 0.4, psi = 0.9;
  s = rpi_of(theta, psi, -2, 4, -1, 5, 9, 1, 2, 3);
  cone->seg.c = 0.25;  // other fields stay
  Local_Rpi_Neuroseg_To_Local_Neuroseg(&s, cone);
  EXPECT_EQ(cone->seg.r1, 3);
  EXPECT_EQ(cone->seg.scale, 1);
  EXPECT_EQ(cone->seg.h, 9);
  EXPECT_EQ(cone->seg.theta, theta);
  EXPECT_EQ(cone->seg.psi, psi);
  EXPECT_EQ(cone->seg.c, 0.25);
  // (1, 2, 0) turned about x by theta, then about z by psi.
  const double y1 = 2 * std::cos(theta);
  const double z1 = 2 * std::sin(theta);
  EXPECT_NEAR(cone->pos[0], 1 + (1 * std::cos(psi) - y1 * std::sin(psi)), 1e-12);
  EXPECT_NEAR(cone->pos[1], 2 + (1 * std::sin(psi) + y1 * std::cos(psi)), 1e-12);
  EXPECT_NEAR(cone->pos[2], 3 + z1, 1e-12);

  // Back from an elliptic cone: the half-height and half-width are half of r1 and of scale r1.
  cone->seg.r1 = 4;
  cone->seg.scale = 1.5;
  cone->seg.h = 7.5;
  Local_Rpi_Neuroseg_From_Local_Neuroseg(&back, cone);
  // The rectangle comes back centred on the cone: 1.5 * 4 / 2 = 3 across and 4 / 2 = 2 up. The
  // earlier off-centre shift now lives in the position.
  EXPECT_TRUE(same_bits(back, rpi_of(theta, psi, -3, 3, -2, 2, 7.5, cone->pos[0], cone->pos[1], cone->pos[2])));
  Kill_Local_Neuroseg(cone);
}

// A bar along z with sharp edges on the voxel centres x 15 and 25, y 16 and 24 (the edge voxels
// half covered), with noise; every value times contrast.
vq_test::Stack_Ptr bar_stack(double contrast = 1.0)
{
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 40, 40, 24));
  // The fixed seed gives the same noise on each call, so a faint bar is the plain bar scaled,
  // noise included.
  std::mt19937 rng(105);
  std::uniform_real_distribution<double> jitter(-3, 3);
  float *v = vq_test::voxels<float>(s.get());
  // x must be the innermost loop, since v walks the voxels in storage order.
  for (int z = 0; z < 24; ++z) {
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        // Without noise and at contrast 1, voxels are 100 inside, 55 on an edge and 10 outside.
        // Seen from the centre (20, 20), the edges lie at offsets -5 and 5 in x and -4 and 4 in y.
        const double fx = x > 15 && x < 25 ? 1.0 : x == 15 || x == 25 ? 0.5 : 0.0;
        const double fy = y > 16 && y < 24 ? 1.0 : y == 16 || y == 24 ? 0.5 : 0.0;
        *v++ = static_cast<float>(contrast * (10.0 + 90.0 * fx * fy + jitter(rng)));
      }
    }
  }
  return s;
}

// The eleven numbers are the step sizes, in the slot order of the parameter array: two angles,
// four offsets, length, three position coordinates and the extra slot. The 0.001 is the minimum
// gradient.
const vq_test::Recomposed_Fit rpi_fit = {{0.015, 0.015, 0.5, 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 0.5, 0.1},
                                         Local_Rpi_Neuroseg_Score_R,
                                         Local_Rpi_Neuroseg_Validate,
                                         0.001,
                                         vq_test::Recomposed_Weights::normalised};

// Spells out the workspace fit: unpack the segment into parameters, run the recomposed perceptor
// with the workspace's variables and bounds, write the ten segment values back, and score the
// result. The workspace must already hold its settings.
double recomposed_fit_w(Local_Rpi_Neuroseg *s, const Stack *stack, Receptor_Fit_Workspace *ws)
{
  std::vector<double> param(11);
  Local_Rpi_Neuroseg_Param_Array(s, 1.0, param.data());
  vq_test::recomposed_perceptor(rpi_fit, param, stack, ws->var_index, ws->nvar, ws->var_link, ws->var_min,
                                ws->var_max, ws->sws);
  for (int i = 0; i < 10; ++i) {
    Local_Rpi_Neuroseg_Set_Var(s, i, param[i]);
  }
  // Angles are brought into one turn before the final score, so the score belongs to the segment
  // as returned.
  s->seg.theta = Normalize_Radian(s->seg.theta);
  s->seg.psi = Normalize_Radian(s->seg.psi);
  return Local_Rpi_Neuroseg_Score_W(s, stack, 1.0, ws->sws);
}

// Started within one voxel of each edge, the workspace fit finds every edge within half a voxel,
// and it is the recomposed fit bit for bit.
TEST(RpiNeuroseg, FitsTheEdgesOfABar)
{
  vq_test::Stack_Ptr bar = bar_stack();
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  Default_Rpi_Locseg_Fit_Workspace(ws);
  // Each starting edge is more than half a voxel off (the left one by 0.8), so the checks below
  // cannot pass unless the fit moves them.
  Local_Rpi_Neuroseg s = rpi_of(0, 0, -4.2, 4.3, -4.8, 4.9, 11, 20, 20, 5);
  Local_Rpi_Neuroseg recomposed = s;
  const double score = Fit_Local_Rpi_Neuroseg_W(&s, bar.get(), 1.0, ws);
  const double again = recomposed_fit_w(&recomposed, bar.get(), ws);
  EXPECT_TRUE(same_bits(s, recomposed));
  EXPECT_EQ(memcmp(&score, &again, sizeof score), 0);
  EXPECT_NEAR(s.seg.left_offset, -5, 0.5);
  EXPECT_NEAR(s.seg.right_offset, 5, 0.5);
  EXPECT_NEAR(s.seg.bottom_offset, -4, 0.5);
  EXPECT_NEAR(s.seg.top_offset, 4, 0.5);

  // Started two turns round in psi (the same rectangle), the fit ends with its angles in [0, 2 pi).
  s = rpi_of(0, 4 * M_PI, -4.2, 4.3, -4.8, 4.9, 11, 20, 20, 5);
  recomposed = s;
  Fit_Local_Rpi_Neuroseg_W(&s, bar.get(), 1.0, ws);
  recomposed_fit_w(&recomposed, bar.get(), ws);
  EXPECT_TRUE(same_bits(s, recomposed));
  for (double angle : {s.seg.theta, s.seg.psi}) {
    EXPECT_GE(angle, 0.0);
    EXPECT_LT(angle, 2 * M_PI);
  }
  EXPECT_NEAR(s.seg.left_offset, -5, 0.5);
  EXPECT_NEAR(s.seg.top_offset, 4, 0.5);
  Kill_Receptor_Fit_Workspace(ws);
}

// The fit with its arguments: the given variables (a position variable among them, with its own
// step) and bounds, a fresh default score workspace during the fit, the caller's request after it.
TEST(RpiNeuroseg, FitWithArguments)
{
  vq_test::Stack_Ptr bar = bar_stack();
  Local_Rpi_Neuroseg s = rpi_of(0, 0, -4.4, 4.6, -4.7, 4.5, 11, 20.6, 20, 5);
  Local_Rpi_Neuroseg recomposed = s;
  // Frees the four offsets and the x position; the angles, length, y and z are not in the list.
  int var_index[5] = {2, 3, 4, 5, 7};
  double lo[11], hi[11];
  for (int i = 0; i < 11; ++i) {
    lo[i] = -INFINITY;
    hi[i] = INFINITY;
  }
  // Bounds are looked up by variable number, not by place in var_index: slot 2 is the left offset,
  // while the third listed variable is number 4.
  lo[2] = -4.5;  // the left edge (-5) lies beyond its bound
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  const double score = Fit_Local_Rpi_Neuroseg_Pr(&s, bar.get(), var_index, 5, nullptr, lo, hi, 1.0, &fs);

  Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
  std::vector<double> param(11);
  Local_Rpi_Neuroseg_Param_Array(&recomposed, 1.0, param.data());
  vq_test::recomposed_perceptor(rpi_fit, param, bar.get(), var_index, 5, nullptr, lo, hi, sws);
  for (int i = 0; i < 10; ++i) {
    Local_Rpi_Neuroseg_Set_Var(&recomposed, i, param[i]);
  }
  recomposed.seg.theta = Normalize_Radian(recomposed.seg.theta);
  recomposed.seg.psi = Normalize_Radian(recomposed.seg.psi);
  EXPECT_TRUE(same_bits(s, recomposed));
  EXPECT_EQ(s.seg.left_offset, -4.5);  // pushed out to its bound
  EXPECT_NE(s.pos[0], 20.6);
  // Scoring through a copy keeps fs.scores as the fit left it for the check below.
  Stack_Fit_Score fs2 = fs;
  const double again = Local_Rpi_Neuroseg_Score_P(&recomposed, bar.get(), 1.0, &fs2);
  EXPECT_EQ(memcmp(&score, &again, sizeof score), 0);
  EXPECT_EQ(fs.scores[0], score);
  Kill_Receptor_Score_Workspace(sws);

  // On a faint bar (contrast 1e-5) the gradients are of the order of the minimum gradient, 0.001.
  vq_test::Stack_Ptr faint = bar_stack(1e-5);
  s = rpi_of(0, 0, -4.4, 4.6, -4.7, 4.5, 11, 20.6, 20, 5);
  const Local_Rpi_Neuroseg start = s;
  recomposed = s;
  Fit_Local_Rpi_Neuroseg_Pr(&s, faint.get(), var_index, 5, nullptr, lo, hi, 1.0, nullptr);
  sws = New_Receptor_Score_Workspace();
  Local_Rpi_Neuroseg_Param_Array(&recomposed, 1.0, param.data());
  vq_test::recomposed_perceptor(rpi_fit, param, faint.get(), var_index, 5, nullptr, lo, hi, sws);
  for (int i = 0; i < 10; ++i) {
    Local_Rpi_Neuroseg_Set_Var(&recomposed, i, param[i]);
  }
  recomposed.seg.theta = Normalize_Radian(recomposed.seg.theta);
  recomposed.seg.psi = Normalize_Radian(recomposed.seg.psi);
  EXPECT_TRUE(same_bits(s, recomposed));
  // Two fits that both stood still would also match, so the segment must have moved from its
  // start.
  EXPECT_FALSE(same_bits(s, start));
  Kill_Receptor_Score_Workspace(sws);
}

// The optimisation runs the cone's steps in order on the converted segment, then the fit; its
// result is that of the steps run one by one.
TEST(RpiNeuroseg, OptimizeRunsItsStepsInOrder)
{
  vq_test::Stack_Ptr bar = bar_stack();
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  Default_Rpi_Locseg_Fit_Workspace(ws);
  // Option 0 repeats the position adjustment, option 2 runs the size search, and option 1 does
  // both.
  for (int option : {0, 1, 2}) {
    Local_Rpi_Neuroseg s = rpi_of(0.1, 0.2, -3.7, 3.8, -4.4, 4.1, 11, 20, 20, 5);
    Local_Rpi_Neuroseg steps = s;
    const double score = Local_Rpi_Neuroseg_Optimize_W(&s, bar.get(), 1.0, option, ws);

    Local_Neuroseg cone;
    // The conversion leaves some cone fields untouched, such as c, so they need defaults first.
    Default_Local_Neuroseg(&cone);
    Local_Rpi_Neuroseg_To_Local_Neuroseg(&steps, &cone);
    Stack_Fit_Score fs{};
    fs.n = 1;
    fs.options[0] = STACK_FIT_CORRCOEF;
    Local_Neuroseg_Position_Adjust(&cone, bar.get(), 1.0);
    Local_Neuroseg_Orientation_Search_C(&cone, bar.get(), 1.0, &fs);
    if (option <= 1) {
      for (int i = 0; i < 3; ++i) {
        Local_Neuroseg_Position_Adjust(&cone, bar.get(), 1.0);
      }
    }
    if (option >= 1) {
      Local_Neuroseg_R_Scale_Search(&cone, bar.get(), 1.0, 1, 10, 1, 0.5, 5, 0.5, &fs);
    }
    // Converting back makes the offsets symmetric about the cone's position, and the final fit
    // then moves the edges from there.
    Local_Rpi_Neuroseg_From_Local_Neuroseg(&steps, &cone);
    const double want = Fit_Local_Rpi_Neuroseg_W(&steps, bar.get(), 1.0, ws);
    EXPECT_TRUE(same_bits(s, steps)) << option;
    EXPECT_EQ(memcmp(&score, &want, sizeof score), 0) << option;
  }
  Kill_Receptor_Fit_Workspace(ws);
}

// The two entry points treat null differently: the call with explicit arguments ends the process,
// while the workspace call returns 0 and leaves the segment unchanged.
TEST(RpiNeurosegDeathTest, NullFits)
{
  vq_test::Stack_Ptr s(Make_Stack(FLOAT32, 5, 5, 5));
  Local_Rpi_Neuroseg seg;
  Default_Local_Rpi_Neuroseg(&seg);
  int index[2] = {2, 3};
  double lo[11] = {}, hi[11] = {};
  EXPECT_DEATH(Fit_Local_Rpi_Neuroseg_Pr(nullptr, s.get(), index, 2, nullptr, lo, hi, 1.0, nullptr), "");
  EXPECT_DEATH(Fit_Local_Rpi_Neuroseg_Pr(&seg, nullptr, index, 2, nullptr, lo, hi, 1.0, nullptr), "");
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  Default_Rpi_Locseg_Fit_Workspace(ws);
  const Local_Rpi_Neuroseg before = seg;
  EXPECT_EQ(Fit_Local_Rpi_Neuroseg_W(&seg, nullptr, 1.0, ws), 0.0);
  EXPECT_EQ(Fit_Local_Rpi_Neuroseg_W(nullptr, s.get(), 1.0, ws), 0.0);
  EXPECT_TRUE(same_bits(seg, before));
  Kill_Receptor_Fit_Workspace(ws);
}

}  // namespace
