/*
 * Runs the default setup functions for several fit models and compares the resulting workspace
 * with a table of expected variables and bounds. A table row pairs a setup function with the state
 * it must leave, and expect_default checks a workspace against that row. The setups are applied to
 * bare, altered and differently configured workspaces, so leftovers from an earlier model would
 * show up as a mismatch. The tests also follow the score workspace pointer and the count of live
 * stacks to check what is kept and what is released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image_lib.h"
#include "vq_workspace.h"

namespace {

struct Default_Case {
  const char *name;
  void (*apply)(Receptor_Fit_Workspace *);
  std::vector<int> vars;
  std::vector<double> var_min;  // by variable index; the entries beyond are -inf and +inf
  std::vector<double> var_max;
};

const double inf = INFINITY;

// Bounds go by variable index, not by position in vars, so a row can bound a variable it does not
// fit: rpi fits 0 to 5 yet expects [3, 20] for variable 6. NewEllipseFitWorkspace refers to
// cases[1], so the elliptic slice must stay second.
const Default_Case cases[] = {
    {"rpi", Default_Rpi_Locseg_Fit_Workspace, {0, 1, 2, 3, 4, 5},
     {-inf, -inf, -10, -10, -10, -10, 3, -inf, -inf, -inf},
     {inf, inf, 10, 10, 10, 10, 20, inf, inf, inf}},
    {"elliptic slice", Default_Locseg_Ellipse_Fit_Workspace, {0, 1, 4, 5, 6},
     {1, 1, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf},
     {50, 50, inf, inf, inf, inf, inf, inf, inf, inf}},
    {"rectangular receptor", Default_R2_Rect_Fit_Workspace, {0, 1},
     {0.5, -inf, 5, -inf, -inf, -inf}, {10, inf, 10, inf, inf, inf}},
    {"elliptic receptor", Default_R2_Ellipse_Fit_Workspace, {0, 1, 2, 3, 4},
     {-inf, -inf, -inf, -inf, -inf, -inf}, {inf, inf, inf, inf, inf, inf}},
};

void expect_default(const Receptor_Fit_Workspace *ws, const Default_Case &c)
{
  EXPECT_EQ(std::vector<int>(ws->var_index, ws->var_index + ws->nvar), c.vars) << c.name;
  // Goes through the unfitted variables too, so a bound left behind by another model is caught.
  for (int i = 0; i < MAX_FIT_VAR; ++i) {
    const size_t k = static_cast<size_t>(i);
    EXPECT_EQ(ws->var_min[i], k < c.var_min.size() ? c.var_min[k] : -inf) << c.name << " min " << i;
    EXPECT_EQ(ws->var_max[i], k < c.var_max.size() ? c.var_max[k] : inf) << c.name << " max " << i;
  }
  EXPECT_EQ(ws->var_link, nullptr) << c.name;
  EXPECT_EQ(ws->pos_adjust, 1) << c.name;
  // A fatal failure leaves this helper before the null pointer is read below, but it does not stop
  // the calling test.
  ASSERT_NE(ws->sws, nullptr) << c.name;
  EXPECT_EQ(ws->sws->fs.n, 1) << c.name;
  EXPECT_EQ(ws->sws->fs.options[0], STACK_FIT_DOT) << c.name;
  EXPECT_EQ(ws->sws->field_func, nullptr) << c.name;
  EXPECT_EQ(ws->sws->mask, nullptr) << c.name;
}

// Each default from a bare workspace, applied twice, and over every other default: variables,
// bounds and settings are the model's, and the score workspace held is reset, never replaced.
TEST(VariantWorkspace, DefaultsAndTheScoreWorkspaceKept)
{
  for (const Default_Case &c : cases) {
    Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
    // A non-null pointer is enough here, because expect_default requires the setup to clear it.
    ws->var_link = &ws->nvar;
    c.apply(ws);
    expect_default(ws, c);
    Receptor_Score_Workspace *sws = ws->sws;
    // Spoils the score settings so that the second call has something to reset.
    sws->fs.n = 3;
    sws->fs.options[0] = STACK_FIT_CORRCOEF;
    sws->field_func = Neurofield_S2;
    c.apply(ws);
    EXPECT_EQ(ws->sws, sws) << c.name;
    expect_default(ws, c);
    for (const Default_Case &other : cases) {
      other.apply(ws);
      c.apply(ws);
      EXPECT_EQ(ws->sws, sws) << c.name << " after " << other.name;
      expect_default(ws, c);
    }
    Default_Locseg_Fit_Workspace(ws);
    c.apply(ws);
    EXPECT_EQ(ws->sws, sws) << c.name;
    expect_default(ws, c);
    Kill_Receptor_Fit_Workspace(ws);
  }
}

// A mask held by the score workspace belongs to it: a default that resets the score workspace
// releases the mask instead of dropping it.
TEST(VariantWorkspace, DefaultsReleaseTheMaskTheyDrop)
{
  std::vector<void (*)(Receptor_Fit_Workspace *)> defaults = {Default_Locseg_Fit_Workspace};
  for (const Default_Case &c : cases) {
    defaults.push_back(c.apply);
  }
  for (auto apply : defaults) {
    Receptor_Fit_Workspace *ws = New_Receptor_Fit_Workspace();
    apply(ws);
    // Counted after the first setup, so the mask made next is the one change: the count rises by
    // one and must fall back once the setup runs again.
    const int before = Stack_Usage();
    ws->sws->mask = Make_Stack(GREY, 4, 4, 2);
    ASSERT_EQ(Stack_Usage(), before + 1);
    apply(ws);
    EXPECT_EQ(ws->sws->mask, nullptr);
    EXPECT_EQ(Stack_Usage(), before);
    Kill_Receptor_Fit_Workspace(ws);
  }
}

TEST(VariantWorkspace, NewEllipseFitWorkspace)
{
  Receptor_Fit_Workspace *ws = New_Locseg_Ellipse_Fit_Workspace();
  expect_default(ws, cases[1]);
  Kill_Receptor_Fit_Workspace(ws);
}

}  // namespace
