/*
 * Checks the workspace records used for fitting, scoring, labelling, skeletons, SVG output and
 * drawing, along with three score kernels. The records are taken through creation, defaults,
 * copying, cleaning and killing, with fields altered in between so that a reset can be told from
 * an untouched value. Printed forms are captured from stdout and compared character by character,
 * including missing newlines. Several of these tests hold a German locale guard while expecting
 * decimal points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "locale_guard.hpp"
#include "vq_workspace.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Captures what f writes to stdout. The test framework allows one stdout capture at a time, so f
// must not call stdout_of itself.
template <typename F>
std::string stdout_of(F &&f)
{
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Takes the first nvar entries in order; what lies beyond them in var_index is not part of the
// fit.
std::vector<int> vars(const Receptor_Fit_Workspace *ws) { return std::vector<int>(ws->var_index, ws->var_index + ws->nvar); }

TEST(Workspace, ScoreKernels)
{
  // With t = x * x + y * y, the rows follow S1 = (1 - t) * exp(-t), doubled when negative, S2 =
  // exp(-t) - exp(-1), and S3 = 1 up to t = 1 and -1 beyond. At (1, 1), t is 2, so S1 is -1 *
  // exp(-2) * 2.
  struct {
    double x, y, s1, s2, s3;
  } cases[] = {
      {0, 0, 1, 1 - 0.36787944117144233, 1},
      {0.6, 0.8, 0, std::exp(-1.0) - 0.36787944117144233, 1},
      {1, 1, -2 * std::exp(-2.0), std::exp(-2.0) - 0.36787944117144233, -1},
      {0.5, 0, 0.75 * std::exp(-0.25), std::exp(-0.25) - 0.36787944117144233, 1},
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(Neurofield_S1(c.x, c.y), c.s1, 1e-15);
    EXPECT_NEAR(Neurofield_S2(c.x, c.y), c.s2, 1e-15);
    EXPECT_EQ(Neurofield_S3(c.x, c.y), c.s3);
  }
  // The rim t = 1 still counts as positive; a step of 1e-7 past it flips the sign.
  EXPECT_EQ(Neurofield_S3(1, 0), 1);
  EXPECT_EQ(Neurofield_S3(1.0000001, 0), -1);
}

TEST(Workspace, NewSegmentFitWorkspacePrintsGolden)
{
  // German number formatting uses a decimal comma, so text such as "0.5" below matches only if
  // printing ignores that convention.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  Receptor_Fit_Workspace *ws = New_Locseg_Fit_Workspace();
  EXPECT_EQ(stdout_of([&] { Print_Receptor_Fit_Workspace(ws); }),
            "0 r1 [0.5 50]\n"
            "2 theta [-inf inf]\n"
            "3 psi [-inf inf]\n"
            "7 ellipse scale [0.2 20]\n"
            "Scores: (0 - 0);\n"
            "Field function: NULL\n");
  EXPECT_EQ(ws->pos_adjust, 1);
  EXPECT_EQ(ws->var_link, nullptr);
  // Bounds are in place even for variables outside the current fit: the cone coefficient, variable
  // 1, has [-4, 4] before it is enabled.
  const double mins[12] = {0.5, -4, -INFINITY, -INFINITY, 2, 0, -INFINITY, 0.2, -INFINITY, -INFINITY, -INFINITY, 0.5};
  const double maxs[12] = {50, 4, INFINITY, INFINITY, 30, pi, INFINITY, 20, INFINITY, INFINITY, INFINITY, 6};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ws->var_min[i], mins[i]) << i;
    EXPECT_EQ(ws->var_max[i], maxs[i]) << i;
  }

  Locseg_Fit_Workspace_Enable_Cone(ws);
  EXPECT_EQ(vars(ws), (std::vector<int>{0, 1, 2, 3, 7}));
  Locseg_Fit_Workspace_Disable_Cone(ws);
  EXPECT_EQ(vars(ws), (std::vector<int>{0, 2, 3, 7}));
  // The two masks select variables by bit: 0x8D has bits 0, 2, 3 and 7 set, and 0x7 has bits 0 to
  // 2, which stand for the position variables 8, 9 and 10.
  Locseg_Fit_Workspace_Set_Var(ws, 0x8D, 0x7);
  EXPECT_EQ(vars(ws), (std::vector<int>{0, 2, 3, 7, 8, 9, 10}));
  EXPECT_EQ(stdout_of([&] { Print_Receptor_Fit_Workspace(ws); }),
            "0 r1 [0.5 50]\n2 theta [-inf inf]\n3 psi [-inf inf]\n7 ellipse scale [0.2 20]\n"
            "8 x [-inf inf]\n9 y [-inf inf]\n10 z [-inf inf]\n"
            "Scores: (0 - 0);\nField function: NULL\n");
  // Enabling the cone sets the whole variable list instead of adding to it, so the position
  // variables 8 to 10 chosen above are gone.
  Locseg_Fit_Workspace_Enable_Cone(ws);
  EXPECT_EQ(vars(ws), (std::vector<int>{0, 1, 2, 3, 7}));

  int link[2] = {2, 3};
  ws->var_link = link;
  ws->sws->field_func = Neurofield_S2;
  ws->sws->fs.n = 2;
  ws->sws->fs.options[1] = STACK_FIT_CORRCOEF;
  ws->sws->fs.scores[1] = 0.5;
  // The linked pair is printed without a newline, so the scores continue on the same line. A score
  // entry shows its option, then its value: the second is (1 - 0.5).
  EXPECT_EQ(stdout_of([&] { Print_Receptor_Fit_Workspace(ws); }),
            "0 r1 [0.5 50]\n1 cone coefficient [-4 4]\n2 theta [-inf inf]\n3 psi [-inf inf]\n"
            "7 ellipse scale [0.2 20]\nLinked variables: 2 -- 3"
            "Scores: (0 - 0); (1 - 0.5);\n"
            "Field function: Neurofield_S2: exp(-t) - exp(-1)\n");
  // The pointer refers to a local array, so it is detached before the workspace is printed again
  // and killed.
  ws->var_link = nullptr;

  // Every variable name, and indices no name belongs to.
  ws->nvar = 13;
  for (int i = 0; i < 12; ++i) {
    ws->var_index[i] = i;
  }
  // Index 11 has bounds but no name, while 40 has neither and must print nan for both limits.
  ws->var_index[12] = 40;
  ws->sws->field_func = nullptr;
  ws->sws->fs.n = 1;
  EXPECT_EQ(stdout_of([&] { Print_Receptor_Fit_Workspace(ws); }),
            "0 r1 [0.5 50]\n1 cone coefficient [-4 4]\n2 theta [-inf inf]\n3 psi [-inf inf]\n"
            "4 height [2 30]\n5 curvature [0 3.14159]\n6 alpha [-inf inf]\n7 ellipse scale [0.2 20]\n"
            "8 x [-inf inf]\n9 y [-inf inf]\n10 z [-inf inf]\n11 unknown [0.5 6]\n40 unknown [nan nan]\n"
            "Scores: (0 - 0);\nField function: NULL\n");
  Kill_Receptor_Fit_Workspace(ws);
  EXPECT_EQ(stdout_of([] { Print_Receptor_Fit_Workspace(nullptr); }), "Null locseg fit workspace.\n");
}

TEST(Workspace, ScoreWorkspaceFieldFunctionLines)
{
  Receptor_Score_Workspace *ws = New_Receptor_Score_Workspace();
  EXPECT_EQ(ws->fs.n, 1);
  EXPECT_EQ(ws->fs.options[0], STACK_FIT_DOT);
  EXPECT_EQ(ws->fs.scores[0], 0);  // zero-filled, not stale memory
  // A function other than the three kernels, here neurofield, gets a fallback text that ends
  // without a newline.
  struct {
    Neuroseg_Field_f f;
    const char *line;
  } cases[] = {{nullptr, "NULL\n"},
               {Neurofield_S1, "Neurofield_S1: negative * 2\n"},
               {Neurofield_S2, "Neurofield_S2: exp(-t) - exp(-1)\n"},
               {Neurofield_S3, "Neurofield_S3: -1/1\n"},
               {neurofield, "Unknown field function."}};
  for (const auto &c : cases) {
    ws->field_func = c.f;
    EXPECT_EQ(stdout_of([&] { Print_Receptor_Score_Workspace(ws); }),
              std::string("Scores: (0 - 0);\nField function: ") + c.line);
  }
  // Default keeps the other entries of the score request.
  ws->fs.n = 3;
  ws->fs.options[0] = 5;
  ws->fs.options[2] = 7;
  ws->fs.scores[0] = 2.5;
  ws->mask = Make_Stack(GREY, 2, 2, 2);
  Receptor_Score_Workspace copy;
  // The copy is shallow: both records point to the same mask, which is cleaned up once, through
  // ws.
  Receptor_Score_Workspace_Copy(&copy, ws);
  EXPECT_EQ(copy.mask, ws->mask);
  // Saved because the default call sets the mask pointer to null; it is put back afterwards so
  // that the clean call has a mask to deal with.
  Stack *mask = ws->mask;
  Default_Receptor_Score_Workspace(ws);
  EXPECT_EQ(ws->fs.n, 1);
  EXPECT_EQ(ws->fs.options[0], 0);
  EXPECT_EQ(ws->fs.options[2], 7);
  EXPECT_EQ(ws->fs.scores[0], 2.5);
  EXPECT_EQ(ws->mask, nullptr);
  ws->mask = mask;
  Clean_Receptor_Score_Workspace(ws);
  EXPECT_EQ(ws->mask, nullptr);
  Kill_Receptor_Score_Workspace(ws);
}

TEST(Workspace, FitWorkspaceLifecycle)
{
  // A bare record has no variables, no score workspace and no limits, and unlike a null pointer it
  // prints nothing.
  Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
  EXPECT_EQ(ws->nvar, 0);
  EXPECT_EQ(ws->sws, nullptr);
  EXPECT_EQ(ws->pos_adjust, 0);
  for (int i = 0; i < MAX_FIT_VAR; ++i) {
    EXPECT_EQ(ws->var_index[i], 0);
    EXPECT_EQ(ws->var_min[i], -INFINITY);
    EXPECT_EQ(ws->var_max[i], INFINITY);
  }
  EXPECT_EQ(stdout_of([&] { Print_Receptor_Fit_Workspace(ws); }), "");
  // The segment defaults on an existing record give it a score workspace, and keep it afterwards.
  Default_Locseg_Fit_Workspace(ws);
  ASSERT_NE(ws->sws, nullptr);
  Receptor_Score_Workspace *sws = ws->sws;
  // Changed so that the next default call shows both effects: the same score workspace stays
  // attached, and its count returns to 1.
  sws->fs.n = 4;
  Default_Locseg_Fit_Workspace(ws);
  EXPECT_EQ(ws->sws, sws);
  EXPECT_EQ(sws->fs.n, 1);

  Receptor_Fit_Workspace copy;
  // The copy shares the score workspace with ws, so it is not used again once ws has been cleaned.
  Receptor_Fit_Workspace_Copy(&copy, ws);
  EXPECT_EQ(copy.sws, ws->sws);
  EXPECT_EQ(vars(&copy), vars(ws));
  Clean_Receptor_Fit_Workspace(ws);
  EXPECT_EQ(ws->sws, nullptr);
  // Repeated to check that cleaning accepts a workspace that is already empty. Delete then
  // receives a record with no score workspace attached.
  Clean_Receptor_Fit_Workspace(ws);
  Delete_Receptor_Fit_Workspace(ws);
  Kill_Receptor_Fit_Workspace(nullptr);
  Delete_Receptor_Fit_Workspace(nullptr);
}

TEST(Workspace, LabelWorkspacePrintsGolden)
{
  vq_test::Locale_Guard german("de_DE.UTF-8");
  Locseg_Label_Workspace *ws = New_Locseg_Label_Workspace();
  EXPECT_EQ(stdout_of([&] { Print_Locseg_Label_Workspace(ws); }),
            "Signal stack: NULL stack\n"
            "Option: 1\n"
            "Flag: -1; Color: 255 0 0; Value 0\n"
            "Swell: r * 1 + 0 (limit: 3)\n"
            "Range: [-1, -1], [-1, -1], [-1, -1]\n");
  // The label workspace takes over both stacks, so the test does not free them itself; cleaning
  // must leave both pointers null.
  ws->signal = Make_Stack(GREY16, 5, 4, 3);
  ws->buffer_mask = Make_Stack(GREY, 1, 1, 1);
  ws->option = 12;
  ws->flag = 3;
  ws->color = {1, 2, 3};
  ws->value = 200;
  ws->sratio = 1.5;
  ws->sdiff = -0.25;
  ws->slimit = 2.5;
  // The first three values are the lower ends and the last three the upper ends, so the pairs
  // print as [1, 10], [2, 20] and [3, 30].
  const int range[6] = {1, 2, 3, 10, 20, 30};
  memcpy(ws->range, range, sizeof range);
  EXPECT_EQ(stdout_of([&] { Print_Locseg_Label_Workspace(ws); }),
            "Signal stack: Width: 5; Height: 4; Depth: 3; Kind: 2\n"
            "Option: 12\n"
            "Flag: 3; Color: 1 2 3; Value 200\n"
            "Swell: r * 1.5 + -0.25 (limit: 2.5)\n"
            "Range: [1, 10], [2, 20], [3, 30]\n");
  Clean_Locseg_Label_Workspace(ws);
  EXPECT_EQ(ws->signal, nullptr);
  EXPECT_EQ(ws->buffer_mask, nullptr);
  Default_Locseg_Label_Workspace(ws);
  EXPECT_EQ(ws->range[5], -1);
  Kill_Locseg_Label_Workspace(ws);
  Delete_Locseg_Label_Workspace(New_Locseg_Label_Workspace());
}

TEST(Workspace, SkeletonSvgAndDrawWorkspaces)
{
  vq_test::Locale_Guard german("de_DE.UTF-8");
  Locseg_Chain_Skel_Workspace *skel = New_Locseg_Chain_Skel_Workspace();
  EXPECT_EQ(skel->fw, nullptr);
  skel->sr = 1.5;
  skel->es = -2;
  // The first letter of a field picks start or end and the second its place in the pair: sr is the
  // first start value, es the second end value.
  EXPECT_EQ(stdout_of([&] { Print_Locseg_Chain_Skel_Workspace(skel); }), "start: 1.5, 0; end: 0, -2");
  skel->fw = New_Locseg_Fit_Workspace();
  Clean_Locseg_Chain_Skel_Workspace(skel);
  EXPECT_EQ(skel->fw, nullptr);
  EXPECT_EQ(skel->sr, 0);
  // A second fit workspace is attached so that killing, like cleaning before it, is tried on a
  // record that holds one.
  skel->fw = New_Locseg_Fit_Workspace();
  Kill_Locseg_Chain_Skel_Workspace(skel);
  Kill_Locseg_Chain_Skel_Workspace(nullptr);
  Delete_Locseg_Chain_Skel_Workspace(nullptr);

  Swc_Tree_Svg_Workspace *svg = New_Swc_Tree_Svg_Workspace();
  // Cleaning also restores the defaults, so the size reads 800 by 600 here and again after max_vx
  // has been set to 10.
  Clean_Swc_Tree_Svg_Workspace(svg);
  EXPECT_EQ(svg->max_vx, 800);
  EXPECT_EQ(svg->max_vy, 600);
  EXPECT_EQ(svg->weight_option, 0);
  svg->puncta = Make_Geo3d_Scalar_Field(3);
  // The workspace takes over these arrays, which is why they come from malloc and are not freed by
  // the test.
  svg->on_root = static_cast<int *>(malloc(8));
  svg->puncta_type = static_cast<int *>(malloc(8));
  svg->max_vx = 10;
  svg->shuffling = 1;
  Clean_Swc_Tree_Svg_Workspace(svg);
  EXPECT_EQ(svg->puncta, nullptr);
  EXPECT_EQ(svg->max_vx, 800);
  EXPECT_EQ(svg->shuffling, 0);
  EXPECT_EQ(stdout_of([&] { Print_Swc_Tree_Svg_Workspace(svg); }), "Workspace for swc->svg\n");
  svg->on_root = static_cast<int *>(malloc(8));
  Kill_Swc_Tree_Svg_Workspace(svg);
  Kill_Swc_Tree_Svg_Workspace(nullptr);
  Delete_Swc_Tree_Svg_Workspace(nullptr);

  Stack_Draw_Workspace *draw = New_Stack_Draw_Workspace();
  EXPECT_EQ(draw->color.r, 255);
  EXPECT_EQ(draw->color.g, 0);
  EXPECT_EQ(draw->color.b, 0);
  EXPECT_EQ(draw->color_mode, 0);
  EXPECT_EQ(draw->z_scale, 1.0);
  // Moved away from 1 so that the default call has a visible value to restore.
  draw->z_scale = 3;
  Default_Stack_Draw_Workspace(draw);
  EXPECT_EQ(draw->z_scale, 1.0);
  Kill_Stack_Draw_Workspace(draw);
  Delete_Stack_Draw_Workspace(New_Stack_Draw_Workspace());
}

}  // namespace
