/*
 * Drives the trace callback with hand-built segments and checks the status it returns together
 * with the message it prints. Test_Args packs the inputs into the ten-slot argument vector, and a
 * slot left null takes the tests that need it out of play, so a case can aim at one stop
 * condition. Most cases share one workspace holding the limits, the trace range and the masks. The
 * remaining tests cover the workspace defaults, the per-voxel Hessian features and the fit that
 * starts a chain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "tube_stack.hpp"
#include "vq_fmatrix.h"
#include "vq_local_neuroseg.h"
#include "vq_locseg_chain_exp.h"
#include "vq_locseg_node.h"
#include "vq_segment_chain.h"
#include "vq_trace_utils.h"
#include "vq_workspace.h"

namespace {

// The argument vector of the test callback, with the values it points to.
struct Test_Args {
  // The pointers are borrowed: run() frees nothing, so each test deletes what it put here.
  Local_Neuroseg *seg = nullptr;
  Locseg_Chain *chain = nullptr;
  Trace_Workspace *tw = nullptr;
  Trace_Record *tr = nullptr;
  double z_scale = 1.0;
  double largest = 25.0;
  int direction = 0;
  double smallest = -1.0;
  Local_Neuroseg *prev = nullptr;
  Stack *signal = nullptr;

  // Returns the callback's status and, when printed is given, hands back what went to stdout.
  // Output is captured even if nobody asks for it, and the capture is closed before returning so
  // that the next call can open its own.
  int run(std::string *printed = nullptr)
  {
    // Slot order is the contract with the callback. The four scalars go in by address and point
    // into this object, while the other six slots hold the object pointers themselves, null
    // meaning absent.
    void *argv[10] = {seg, chain, tw, tr, &z_scale, &largest, &direction, &smallest, prev, signal};
    testing::internal::CaptureStdout();
    const int status = Locseg_Chain_Trace_Test_Exp(argv);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) {
      *printed = out;
    }
    return status;
  }
};

// A segment along z (theta 0) with its bottom at (x, y, z).
Local_Neuroseg *segment(double r1, double c, double h, double x = 20, double y = 20, double z = 2)
{
  // The caller owns the result, unless it goes into a chain, which then releases it.
  Local_Neuroseg *s = New_Local_Neuroseg();
  // The axis spans h - 1, so the top lies at z + h - 1: with z 2 and h 10 it is at 11.
  Set_Local_Neuroseg(s, r1, c, h, 0, 0, 0, 0, 1, x, y, z);
  return s;
}

TEST(LocsegChainExp, DefaultWorkspace)
{
  Stack *stack = Make_Stack(GREY, 100, 80, 20);
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, stack);
  // Lowest x, y, z first, then the highest valid indices, each the stack size less one: 100, 80,
  // 20 gives 99, 79, 19.
  const double want[6] = {0, 0, 0, 99, 79, 19};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tw->trace_range[i], want[i]) << i;
  }
  // The same limits that Test_Args uses as defaults for largest and smallest.
  EXPECT_EQ(tw->dyvar[0], 25.0);
  EXPECT_EQ(tw->dyvar[2], -1.0);
  EXPECT_EQ(tw->test_func, &Locseg_Chain_Trace_Test_Exp);
  EXPECT_EQ(tw->Ixx, nullptr);
  // Reused: the stacks and volumes it holds are released, the defaults come back.
  tw->sup_stack = Make_Stack(GREY, 2, 2, 2);
  const dim_type dim[3] = {2, 2, 2};
  tw->Ixx = Make_FMatrix(dim, 3);
  tw->Iyz = Make_FMatrix(dim, 3);
  tw->min_score = 0.9;
  // Passing an existing workspace resets it in place and returns the same pointer. Without a stack
  // there is no size to take the range from, so the upper bound reads -1 below.
  EXPECT_EQ(Locseg_Chain_Default_Trace_Workspace_Exp(tw, nullptr), tw);
  EXPECT_EQ(tw->sup_stack, nullptr);
  EXPECT_EQ(tw->Ixx, nullptr);
  EXPECT_EQ(tw->Iyz, nullptr);
  EXPECT_EQ(tw->min_score, 0.3);
  EXPECT_EQ(tw->trace_range[3], -1.0);
  // Left attached on purpose: the workspace is killed while it still holds a mask, and the test
  // does not free the mask itself.
  tw->swc_mask = Make_Stack(GREY, 2, 2, 2);
  Kill_Trace_Workspace_Exp(tw);
  Kill_Stack(stack);
}

// With no segment the callback has to answer normal before it looks at anything else, whichever
// direction is asked for.
TEST(LocsegChainExp, NoSegmentIsNormal)
{
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, nullptr);
  // The chain takes over the node and its segment, so killing the chain is enough; prev below
  // belongs to no chain and is deleted by hand.
  Locseg_Chain *chain = Make_Locseg_Chain(Make_Locseg_Node(segment(2, 0, 10), nullptr));
  Trace_Record *tr = New_Trace_Record();
  Local_Neuroseg *prev = segment(9, 0, 10);
  for (int direction : {-1, 0, 1}) {
    Test_Args a;
    a.chain = chain;
    a.tw = tw;
    a.tr = tr;
    a.direction = direction;
    // Limits that no segment could meet: a radius of at least 0.1 and below 100 breaks one or
    // both. A normal status therefore shows that they were not applied.
    a.largest = 0.1;
    a.smallest = 100;
    a.prev = prev;
    EXPECT_EQ(a.run(), TRACE_NORMAL) << direction;
  }
  Delete_Local_Neuroseg(prev);
  Delete_Trace_Record(tr);
  Kill_Locseg_Chain(chain);
  Kill_Trace_Workspace_Exp(tw);
}

// Only the segment and the two size limits vary. Chain, record, previous segment and signal stay
// null and the direction stays 0, so shape and thickness alone decide the status.
TEST(LocsegChainExp, ShapeTable)
{
  struct Case {
    const char *name;
    double r1, c, h;
    double largest, smallest;
    int status;
    const char *message;
  };
  // The top radius is r1 + c (h - 1), so 3 with c 0.7 and h 11 ends at 10. Shape 1 rejects |c h|
  // from 12.5 and is tested before shape 2, since 14 narrowing to 2.75 would fail both. Shape 2
  // compares the two end radii, but not when the smaller is below 2.5: 2.4 widening to 9.4 passes.
  // In the last case 3 - 8 gives -5, which is raised to 0.5 and is still under the limit of 0.6.
  const std::vector<Case> cases = {
      {"c 0.4: top 7, ratio 7/3", 3, 0.4, 11, 25, -1, TRACE_NORMAL, ""},
      {"c 0.7: top 10, ratio 10/3", 3, 0.7, 11, 25, -1, TRACE_INVALID_SHAPE, "irregular tube 2\n"},
      {"|c h| 12.5", 14, -1.25, 10, 25, -1, TRACE_INVALID_SHAPE, "irregular tube 1\n"},
      {"|c h| 12.4, narrowing 14 to 2.84", 14, -1.24, 10, 25, -1, TRACE_INVALID_SHAPE, "irregular tube 2\n"},
      {"small below 2.5", 2.4, 1.0, 8, 25, -1, TRACE_NORMAL, ""},
      {"too thick at the top", 3, 0.5, 9, 6.5, -1, TRACE_TOO_LARGE, "too thick\n"},
      {"too thin at the bottom", 3, 0.5, 9, 25, 3.5, TRACE_TOO_SMALL, "too thin\n"},
      {"thin end kept at 0.5", 3, -1.0, 9, 25, 0.6, TRACE_TOO_SMALL, "too thin\n"},
  };
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Test_Args a;
    a.tw = tw;
    a.seg = segment(c.r1, c.c, c.h);
    a.largest = c.largest;
    a.smallest = c.smallest;
    std::string out;
    EXPECT_EQ(a.run(&out), c.status);
    EXPECT_EQ(out, c.message);
    Delete_Local_Neuroseg(a.seg);
  }
  Kill_Trace_Workspace_Exp(tw);
}

// The range, mark and loop tests look at the end the trace is heading for: the top for 1, the
// bottom for -1. With direction 0 there is no such end and they are skipped, even for a segment at
// x 45 in a stack 40 wide.
TEST(LocsegChainExp, EndTestsNeedADirection)
{
  Stack *stack = Make_Stack(GREY, 40, 40, 30);
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, stack);
  tw->trace_mask = Make_Stack(GREY, 40, 40, 30);
  // Cleared first, because a stray nonzero voxel would count as a mark. GREY takes one byte per
  // voxel, so the byte count is the voxel count.
  memset(tw->trace_mask->array, 0, 40 * 40 * 30);
  // Label 5 at the top of the segment (20, 20, 11), nothing at its bottom.
  tw->trace_mask->array[(11 * 40 + 20) * 40 + 20] = 5;
  struct Case {
    double x;
    int direction;
    int status;
    const char *message;
  };
  const std::vector<Case> cases = {
      {20, 0, TRACE_NORMAL, ""},
      {20, 1, TRACE_HIT_MARK, "hit marked region\n"},
      {20, -1, TRACE_NORMAL, ""},
      {45, 0, TRACE_NORMAL, ""},
      {45, 1, TRACE_OUT_OF_BOUND, "out of bound\n"},
      {45, -1, TRACE_OUT_OF_BOUND, "out of bound\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.direction));
    Test_Args a;
    a.tw = tw;
    a.seg = segment(2, 0, 10, c.x, 20, 2);
    a.direction = c.direction;
    a.tr = New_Trace_Record();
    // A passing score, 0.95 against the default minimum of 0.3, stored under the option the
    // workspace asks for. Without it the record could stop the trace for a low score and hide the
    // end tests.
    Stack_Fit_Score fs = {};
    fs.n = 2;
    fs.options[1] = tw->tscore_option;
    fs.scores[1] = 0.95;
    Trace_Record_Set_Score(a.tr, &fs);
    std::string out;
    EXPECT_EQ(a.run(&out), c.status);
    EXPECT_EQ(out, c.message);
    // The record keeps the label that was hit, here 5, and stays at -1 for the other outcomes.
    EXPECT_EQ(a.tr->hit_region, c.status == TRACE_HIT_MARK ? 5 : -1);
    Delete_Trace_Record(a.tr);
    Delete_Local_Neuroseg(a.seg);
  }
  // A chain already holding the end point forms a loop.
  Locseg_Chain *chain = Make_Locseg_Chain(Make_Locseg_Node(segment(3, 0, 12, 20, 20, 5), nullptr));
  Test_Args a;
  a.tw = tw;
  a.chain = chain;
  // The top is at z 9, inside the chain's segment, which runs from z 5 to 16. It also misses the
  // label at z 11, so the loop is the only reason to stop.
  a.seg = segment(2, 0, 10, 20, 20, 0);
  a.direction = 1;
  std::string out;
  EXPECT_EQ(a.run(&out), TRACE_LOOP_FORMED);
  EXPECT_EQ(out, "Loop formed\n");
  a.direction = 0;
  EXPECT_EQ(a.run(), TRACE_NORMAL);
  Delete_Local_Neuroseg(a.seg);
  Kill_Locseg_Chain(chain);
  Kill_Trace_Workspace_Exp(tw);
  Kill_Stack(stack);
}

// The score is the one stored under the workspace's option. If the option is absent the second
// entry is used, and if there is no second entry the score is 0, which is below the minimum of
// 0.3.
TEST(LocsegChainExp, ScoreLookup)
{
  struct Case {
    const char *name;
    int option;
    int n;
    std::vector<int> options;
    std::vector<double> scores;
    int status;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"default layout passes", 1, 2, {0, 1}, {0.1, 0.95}, TRACE_NORMAL, ""},
      {"default layout fails", 1, 2, {0, 1}, {0.95, 0.1}, TRACE_LOW_SCORE, "low score: 0.1\n"},
      {"option 10 found at 2", 10, 3, {0, 1, 10}, {0.95, 0.95, 0.05}, TRACE_LOW_SCORE, "low score: 0.05\n"},
      {"option 10 missing: second", 10, 2, {0, 1}, {0.05, 0.95}, TRACE_NORMAL, ""},
      {"option 10 missing, one entry", 10, 1, {0}, {0.95}, TRACE_LOW_SCORE, "low score: 0\n"},
      {"first match wins", 4, 3, {4, 1, 4}, {0.07, 0.95, 0.95}, TRACE_LOW_SCORE, "low score: 0.07\n"},
      {"count past ten", 9, 40, {}, {}, TRACE_LOW_SCORE, "low score: 0\n"},
  };
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The workspace is shared by the cases, so the option is set anew for each one.
    tw->tscore_option = c.option;
    Test_Args a;
    a.tw = tw;
    a.seg = segment(2, 0, 10);
    a.tr = New_Trace_Record();
    // Written straight into the record so that the count can exceed the entries filled, as in the
    // case with 40 and none.
    a.tr->fs.n = c.n;
    for (size_t i = 0; i < c.options.size(); ++i) {
      a.tr->fs.options[i] = c.options[i];
      a.tr->fs.scores[i] = c.scores[i];
    }
    std::string out;
    EXPECT_EQ(a.run(&out), c.status);
    EXPECT_EQ(out, c.message);
    Delete_Trace_Record(a.tr);
    Delete_Local_Neuroseg(a.seg);
  }
  Kill_Trace_Workspace_Exp(tw);
}

// Compares the new segment with the previous one. Direction stays 0 and there is no record, so
// neither the end tests nor the score can interfere.
TEST(LocsegChainExp, SizeAndSignalChange)
{
  // A bright tube along z at (20, 20) for z < 15, nothing beyond.
  vq_test::Tube tube = {{20, 20, 0}, {0, 0, 1}, 2.0, -10, 15};
  Stack *signal = vq_test::make_tube_stack(GREY, 40, 40, 40, 1.0, {tube}, 2.0, 200.0);
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, signal);
  struct Case {
    const char *name;
    double prev_r1, new_r1, new_z;
    int status;
  };
  // Size change means a factor above 2 either way: 5 to 2 is 2.5 and 2 to 4.5 is 2.25. From 5 to
  // 0.9 is a larger drop, yet such a thin segment is exempt. In the last case the new segment
  // covers z 22 to 29, past the tube's end at 15.
  const std::vector<Case> cases = {
      {"same size, same signal", 2, 2, 2, TRACE_NORMAL},
      {"radius halves and more", 5, 2, 2, TRACE_SIZE_CHANGE},
      {"radius more than doubles", 2, 4.5, 2, TRACE_SIZE_CHANGE},
      {"small new segment is not judged by size", 5, 0.9, 2, TRACE_NORMAL},
      {"signal drops", 2, 2, 22, TRACE_SIGNAL_CHANGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Test_Args a;
    a.tw = tw;
    a.signal = signal;
    a.prev = segment(c.prev_r1, 0, 8, 20, 20, 2);
    a.seg = segment(c.new_r1, 0, 8, 20, 20, c.new_z);
    EXPECT_EQ(a.run(), c.status);
    Delete_Local_Neuroseg(a.prev);
    Delete_Local_Neuroseg(a.seg);
  }
  Kill_Trace_Workspace_Exp(tw);
  Kill_Stack(signal);
}

TEST(LocsegChainExp, PixelFeatureBoundsAndSegmentPoints)
{
  Stack *stack = Make_Stack(GREY16, 10, 8, 6);
  for (int i = 0; i < 10 * 8 * 6; ++i) {
    // Values run up to 479 * 3 = 1437, more than one byte can hold, so reading the stack as 8 bit
    // would show.
    const uint16_t v = static_cast<uint16_t>(i * 3);
    memcpy(stack->array + 2 * i, &v, 2);
  }
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, stack);
  // Rounds to the last voxel on each axis, (9, 7, 5), just inside the bounds.
  const double inside[3] = {9.4, 7.4, 5.4};
  EXPECT_EQ(Get_Pixel_Feature(inside, stack, tw), nullptr);  // no Hessian yet
  const dim_type dim[3] = {10, 8, 6};
  FMatrix **h[6] = {&tw->Ixx, &tw->Iyy, &tw->Izz, &tw->Ixy, &tw->Iyz, &tw->Ixz};
  // In the order of h, so the matrix is diagonal with 3, 2, 1 and those are its eigenvalues,
  // expected in descending order.
  const float diag[6] = {3, 2, 1, 0, 0, 0};
  for (int k = 0; k < 6; ++k) {
    *h[k] = Make_FMatrix(dim, 3);
    for (int i = 0; i < 480; ++i) {
      (*h[k])->array[i] = diag[k];
    }
  }
  Pixel_Feature *pf = Get_Pixel_Feature(inside, stack, tw);
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(pf->loc[0], 9);
  EXPECT_EQ(pf->loc[1], 7);
  EXPECT_EQ(pf->loc[2], 5);
  // x runs fastest, then y, then z: 9 + 10 * (7 + 40) = 479, the last voxel, whose value is 1437.
  EXPECT_EQ(pf->indice, 9u + 10u * (7u + 8u * 5u));
  EXPECT_EQ(pf->value, 3.0 * pf->indice);
  // The closed-form roots carry the cube root's approximation error (about 1e-8 here).
  EXPECT_NEAR(pf->eigen_values[0], 3, 1e-7);
  EXPECT_NEAR(pf->eigen_values[1], 2, 1e-7);
  EXPECT_NEAR(pf->eigen_values[2], 1, 1e-7);
  free(pf);
  // Each point leaves the stack on one axis after rounding: 9.6 becomes 10, 7.5 becomes 8, 5.6
  // becomes 6, and -0.6 and -0.51 become -1.
  const double outside[5][3] = {{9.6, 0, 0}, {0, 7.5, 0}, {0, 0, 5.6}, {-0.6, 0, 0}, {0, -0.51, 0}};
  for (const auto &p : outside) {
    EXPECT_EQ(Get_Pixel_Feature(p, stack, tw), nullptr) << p[0] << " " << p[1] << " " << p[2];
  }
  // A missing component or one smaller than the stack gives no feature.
  FMatrix *keep = tw->Izz;
  tw->Izz = nullptr;
  EXPECT_EQ(Get_Pixel_Feature(inside, stack, tw), nullptr);
  const dim_type small[3] = {10, 8, 5};
  tw->Izz = Make_FMatrix(small, 3);
  EXPECT_EQ(Get_Pixel_Feature(inside, stack, tw), nullptr);
  Kill_FMatrix(tw->Izz);
  // The full-size volume goes back, since the colour and segment checks below need all six
  // components.
  tw->Izz = keep;

  // A colour stack has no value to give: 0, with a message, and the Hessian features still there.
  Stack *colour = Make_Stack(COLOR, 10, 8, 6);
  memset(colour->array, 200, 10 * 8 * 6 * 3);
  testing::internal::CaptureStderr();
  Pixel_Feature *cf = Get_Pixel_Feature(inside, colour, tw);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecongnzied stack kind in Get_Pixel_Feature");
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->value, 0.0);
  EXPECT_NEAR(cf->eigen_values[0], 3, 1e-7);
  free(cf);
  Kill_Stack(colour);

  // Features at the bottom (1, 2, 1), centre (1, 2, 2.5) and top (1, 2, 4) of a segment.
  Local_Neuroseg *seg = segment(1, 0, 4, 1, 2, 1);
  Local_Neuroseg_Pixel_Feature(seg, stack, tw);
  const Pixel_Feature *pfs[3] = {seg->pf1, seg->pf2, seg->pf3};
  const int z[3] = {1, 3, 4};  // iround(2.5) is 3
  for (int k = 0; k < 3; ++k) {
    ASSERT_NE(pfs[k], nullptr) << k;
    EXPECT_EQ(pfs[k]->loc[0], 1);
    EXPECT_EQ(pfs[k]->loc[1], 2);
    EXPECT_EQ(pfs[k]->loc[2], z[k]) << k;
  }
  // The three features are separate allocations, freed here before the segment that points to
  // them.
  free(seg->pf1);
  free(seg->pf2);
  free(seg->pf3);
  Delete_Local_Neuroseg(seg);

  Pixel_Feature reset;
  // Filled with nonzero bytes so that a field the reset skipped could not pass for 0 or -1.
  memset(&reset, 0x5a, sizeof reset);
  Reset_Pixel_Feature(&reset);
  EXPECT_EQ(reset.loc[0], -1);
  EXPECT_EQ(reset.loc[2], -1);
  EXPECT_EQ(reset.indice, 0u);
  EXPECT_EQ(reset.eigen_vector3[2], 0.0);
  Kill_Trace_Workspace_Exp(tw);
  Kill_Stack(stack);
}

// Starting a chain fits the given segment in place and wraps it as the only node.
TEST(LocsegChainExp, InitFitsAndKeepsSecondSelection)
{
  vq_test::Tube tube = {{20.5, 19.5, 0}, {0, 0, 1}, 2.5};
  Stack *stack = vq_test::make_tube_stack(GREY, 40, 40, 30, 1.0, {tube});
  Local_Neuroseg *seg = segment(1.5, 0, 11, 18.5, 21.5, 8);
  Receptor_Fit_Workspace *ws = New_Locseg_Fit_Workspace();
  Locseg_Chain *chain = Locseg_Chain_Trace_Init_Exp(stack, 1.0, seg, ws);
  ASSERT_EQ(Locseg_Chain_Length(chain), 1);
  // The chain holds the very segment passed in, so killing the chain releases it and seg must not
  // be deleted separately.
  EXPECT_EQ(Locseg_Chain_Head_Seg(chain), seg);
  EXPECT_EQ(chain->list->data->tr->mask, 0u);
  Receptor_Fit_Workspace *want = New_Locseg_Fit_Workspace();
  // A second workspace set to the expected selection serves as the reference for what the fit
  // leaves in ws.
  Locseg_Fit_Workspace_Set_Var(want, 13, 0);
  ASSERT_EQ(ws->nvar, want->nvar);
  for (int i = 0; i < ws->nvar; ++i) {
    EXPECT_EQ(ws->var_index[i], want->var_index[i]) << i;
  }
  // The fit moved the segment's axis toward the tube's.
  double centre[3];
  Local_Neuroseg_Center(seg, centre);
  // The start is about 2.83 off the tube's axis in the xy plane; the fit only has to reduce that,
  // not reach the axis.
  EXPECT_LT(std::hypot(centre[0] - 20.5, centre[1] - 19.5), std::hypot(18.5 - 20.5, 21.5 - 19.5));
  Kill_Receptor_Fit_Workspace(want);
  Kill_Receptor_Fit_Workspace(ws);
  Kill_Locseg_Chain(chain);
  Kill_Stack(stack);
}

}  // namespace
