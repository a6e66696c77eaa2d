/*
 * Tests a maximiser that climbs a score by numeric gradients, conjugate directions and line
 * searches, and the model-fit wrapper built on it. Small objectives with known shapes are passed
 * as callbacks; they find their settings through slot 1 of the parameter record and count their
 * calls, so the tests can pin the number of evaluations as well as the end point. Line searches
 * start from the score and gradient held in a workspace, which the tests fill by hand when they
 * call a search directly. Many comparisons are exact, because the expected value is formed by the
 * same arithmetic or is exactly representable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "vq_error.h"
#include "vq_perceptor.h"
#include "vqp_model_fit.hpp"

namespace {

// Objectives read their state from the Perceptor's arg (slot 1 of the parameter record) and count
// their calls.
struct Objective {
  double (*f)(const double *var, const Objective &self);
  // Their meaning depends on f: three scores for three_point, a slope in a for linear, the start
  // and width of the interval for window, the position and parameter index for peak.
  double a = 0, b = 0, c = 0;
  int calls = 0;
};

const Objective &objective_of(const void *param)
{
  // Returns a reference to the test's own object, so the count raised through it is visible to the
  // test.
  return *static_cast<const Objective *>(static_cast<const void *const *>(param)[1]);
}

double call_objective(const double *var, const void *param)
{
  // The callback type passes the record as const, but the count has to change. Casting const away
  // is allowed because the tests declare their Objectives non-const.
  Objective &o = const_cast<Objective &>(objective_of(param));
  ++o.calls;
  return o.f(var, o);
}

// A one-variable fit context around var[0].
struct One_Variable {
  double var[3] = {0, 0, 0};
  int index[1] = {0};
  double delta[3] = {0.5, 0.5, 0.5};
  // Holds the addresses of the sibling arrays above, which must be declared first; a copied
  // context would still refer to the arrays of its source.
  Variable_Set vs = {var, index, nullptr, 1};
  // Without a derivative callback the partials come from score differences, which is what the call
  // counts below include.
  Continuous_Function cf = {call_objective, nullptr, nullptr, nullptr};
};

TEST(VariableSet, LifecycleBorrowsTheParameterArray)
{
  double var[4] = {1, 2, 3, 4};
  Variable_Set *vs = Make_Variable_Set(var, 3);
  EXPECT_EQ(vs->var, var);
  EXPECT_EQ(vs->nvar, 3);
  ASSERT_NE(vs->var_index, nullptr);
  // The index array belongs to the set and has room for nvar entries, whereas the values stay in
  // the caller's array.
  vs->var_index[2] = 3;
  Clean_Variable_Set(vs);
  EXPECT_EQ(vs->var, nullptr);
  EXPECT_EQ(vs->var_index, nullptr);
  EXPECT_EQ(vs->nvar, 0);
  Kill_Variable_Set(vs);
  Variable_Set *empty = New_Variable_Set();
  EXPECT_EQ(empty->link, nullptr);
  Delete_Variable_Set(empty);
  // Cleaning drops the pointer to var without touching the values, so the caller's array is still
  // intact here.
  EXPECT_EQ(var[3], 4);
}

TEST(VariableSet, LinksPackSlavesInBase100AndFollowTheirMaster)
{
  int link[2] = {0, 0};
  Variable_Set_Add_Link(link, 0, 11);
  Variable_Set_Add_Link(link, 0, 2);
  // Each slave is stored plus one, and earlier ones move up two decimal digits: 11 gives 12, then
  // 12 * 100 + (2 + 1) = 1203. The added one lets slave 0 differ from an empty group.
  EXPECT_EQ(link[0], 1203);
  Variable_Set_Add_Link(link, 1, 0);
  EXPECT_EQ(link[1], 1);
  double var[12] = {};
  var[5] = 7.5;
  var[1] = -2;
  // link runs parallel to index: entry 0 makes parameter 5 the master of 11 and 2, entry 1 makes
  // parameter 1 the master of 0.
  int index[2] = {5, 1};
  Variable_Set vs = {var, index, link, 2};
  Variable_Set_Update_Link(&vs);
  EXPECT_EQ(var[2], 7.5);
  EXPECT_EQ(var[11], 7.5);
  EXPECT_EQ(var[0], -2);
  // A hand-made entry with an empty group names no slave.
  int holes[1] = {30001};
  // 30001 splits into 3, 00 and 01, that is slave 2, nothing, and slave 0. Taking the empty group
  // as a slave would give index -1, so the set starts at row + 1 and row[0] shows whether that
  // happened.
  double row[4] = {0, 0, 9, 0};
  int master[1] = {1};
  Variable_Set gaps = {row + 1, master, holes, 1};
  Variable_Set_Update_Link(&gaps);
  EXPECT_EQ(row[0], 0.0);
  EXPECT_EQ(row[1], 9.0);
  EXPECT_EQ(row[3], 9.0);

  // Four groups fill an entry; slaves lie in 0..98.
  Variable_Set_Add_Link(link, 0, 98);
  Variable_Set_Add_Link(link, 0, 0);
  // 1203 becomes 120399 with slave 98 and 12039901 with slave 0.
  EXPECT_EQ(link[0], 12039901);
  testing::internal::CaptureStderr();
  // A fifth group could exceed a 32-bit int. Likewise slave 99 would be stored as 100 and spill
  // into the next group, and -1 would be stored as 0, the mark of an empty group. Refused calls
  // leave the entry as it was.
  Variable_Set_Add_Link(link, 0, 4);
  Variable_Set_Add_Link(link, 1, 99);
  Variable_Set_Add_Link(link, 1, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Variable_Set_Add_Link: Too many links\nVariable_Set_Add_Link: Invalid slave index\n"
            "Variable_Set_Add_Link: Invalid slave index\n");
  EXPECT_EQ(link[0], 12039901);
  EXPECT_EQ(link[1], 1);
}

// The score at 1 - 0.5, 1 and 1 + 0.5 is a, b and c.
double three_point(const double *var, const Objective &o) { return var[0] < 1 ? o.a : var[0] > 1 ? o.c : o.b; }

TEST(Perceptor, PartialsChooseTheForwardOrBackwardDifference)
{
  struct Case {
    // The step is 0.5, so a score difference of 1 gives a partial of 2. In the rising case the
    // forward value is (4 - 2) / 0.5 = 4; in the one after it the backward value (2 - 3) / 0.5 =
    // -2 wins although the score also rises ahead.
    double below, at, above, partial;
  } cases[] = {
      {2, 2, 2, 0},      // flat both ways
      {1, 2, 2, 2},      // flat ahead: the backward difference
      {1, 2, 1, 0},      // a local maximum
      {3, 2, 1, -2},     // falling, and higher behind: backward
      {1, 2, 4, 4},      // rising, lower behind: forward
      {3, 2, 4, -2},     // rising, but higher behind: backward
      {3, 2, NaN, -2},   // no forward number: backward
  };
  for (const Case &c : cases) {
    One_Variable ctx;
    ctx.var[0] = 1.0;
    Objective o{three_point, c.below, c.at, c.above};
    EXPECT_EQ(Perceptor_Gradient_Partial(&ctx.vs, nullptr, 0, 0.5, &o, call_objective), c.partial)
        << c.below << " " << c.at << " " << c.above;
    EXPECT_EQ(o.calls, 3);
    // The variable is shifted both ways for the probes and must be put back exactly.
    EXPECT_EQ(ctx.var[0], 1.0);
  }
}

double linear(const double *var, const Objective &o) { return o.a * var[0]; }

TEST(Perceptor, ShortStartGradientReturnsTheStartScoreWithoutMoving)
{
  One_Variable ctx;
  ctx.var[0] = 3.0;
  // The slope 0.0001 makes the gradient too short to start from, so no line search runs and only
  // the start score is returned.
  Objective o{linear, 0.0001};
  Perceptor p = {&ctx.vs, &o, &ctx.cf, 0.001, ctx.delta, nullptr};
  EXPECT_EQ(Fit_Perceptor(&p, nullptr), 0.0001 * 3.0);
  EXPECT_EQ(ctx.var[0], 3.0);
  EXPECT_EQ(o.calls, 4);  // the gradient's three and the start score

  // With no variables the gradient is empty and the same early return applies: 2.0 * 3.0 = 6,
  // after two calls instead of four.
  Variable_Set none = {ctx.var, ctx.index, nullptr, 0};
  Objective flat{linear, 2.0};
  Perceptor q = {&none, &flat, &ctx.cf, 0.001, ctx.delta, nullptr};
  EXPECT_EQ(Fit_Perceptor(&q, nullptr), 6.0);
  EXPECT_EQ(flat.calls, 2);
}

TEST(Perceptor, StopsAfter500AcceptedSteps)
{
  One_Variable ctx;
  // A rising line has no maximum, so only the cap on steps can end this run.
  Objective o{linear, 1.0};
  Perceptor p = {&ctx.vs, &o, &ctx.cf, 0.001, ctx.delta, nullptr};
  const double score = Fit_Perceptor(&p, nullptr);
  // Each accepted step is the first trial, 0.2 long; 499 gradients follow the first 499 steps.
  EXPECT_NEAR(ctx.var[0], 500 * 0.2, 1e-9);
  EXPECT_EQ(score, ctx.var[0]);
  // Four calls come before the first step, then one trial for each of the 500 steps and three
  // calls for each gradient in between, 2001 in all.
  EXPECT_EQ(o.calls, 4 + 500 + 499 * 3);
}

// 1 for offsets from a.. strictly below b, else -1.
double window(const double *var, const Objective &o) { return var[0] - o.a > 0 && var[0] - o.a < o.b ? 1.0 : -1.0; }

TEST(Perceptor, BacktrackingJudgesATrialOnlyIfTheNextStepIsLongEnough)
{
  for (double upto : {0.128, 0.17}) {
    One_Variable ctx;
    Objective o{window, 0.0, upto};
    Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
    // Starting at 0.2 and shrinking by 0.8, the trials are 0.2, 0.16, 0.128 and 0.1024; the one
    // after would be 0.08192, below the 0.1 given here.
    Set_Line_Search_Workspace(lsw, 0.2, 0.8, 0.01, 0.1, 0.001);
    // The search compares against the start gradient and score in the workspace instead of
    // computing them. At x = 0 the window gives -1, since its lower edge is excluded.
    lsw->start_grad[0] = 1.0;
    lsw->score = -1.0;
    double direction[1] = {1.0};
    const void *param[2] = {nullptr, &o};
    const int accepted = Line_Search_Var_Backtrack(&ctx.vs, param, &ctx.cf, nullptr, nullptr, direction, lsw);
    if (upto == 0.128) {
      // Trials 0.2, 0.16, 0.128 fail; 0.1024 would improve, but is never judged.
      EXPECT_EQ(accepted, 0);
      EXPECT_EQ(o.calls, 4);
      // A failed search puts the variable back and keeps the old score.
      EXPECT_EQ(ctx.var[0], 0.0);
      EXPECT_EQ(lsw->score, -1.0);
    } else {
      EXPECT_EQ(accepted, 1);
      EXPECT_EQ(o.calls, 2);
      // 0.2 lies outside the window of width 0.17, 0.16 inside it, so the second trial is
      // accepted.
      EXPECT_EQ(ctx.var[0], 0.2 * 0.8);
      EXPECT_EQ(lsw->score, 1.0);
    }
    Kill_Line_Search_Workspace(lsw);
  }
}

TEST(Perceptor, BacktrackingNeverAsksLessThanTheStartScore)
{
  // The score slope·x from x = 0; the required gain is max(step · c1 · start_grad·d, 0).
  struct Case {
    const char *name;
    // In the second case the slope points one way and the direction the other, so the required
    // gain would be negative. The floor of 0 keeps that from admitting a small loss such as the
    // -0.001 reached at x = -1.
    double slope, start_grad, direction;
    int accepted;
    double end;
  } const cases[] = {
      {"flat: an equal score is accepted", 0.0, 0.0, 1.0, 1, 1.0},
      {"against the gradient: a loss is refused however small", 0.001, 1.0, -1.0, 0, 0.0},
      {"along it: the first trial", 1.0, 1.0, 1.0, 1, 1.0},
  };
  for (const Case &c : cases) {
    One_Variable ctx;
    Objective o{linear, c.slope};
    const void *param[2] = {nullptr, &o};
    Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
    lsw->start_grad[0] = c.start_grad;
    lsw->score = 0.0;
    double direction[1] = {c.direction};
    EXPECT_EQ(Line_Search_Var_Backtrack(&ctx.vs, param, &ctx.cf, nullptr, nullptr, direction, lsw), c.accepted)
        << c.name;
    EXPECT_EQ(ctx.var[0], c.end) << c.name;
    EXPECT_EQ(lsw->score, c.slope * c.end) << c.name;
    Kill_Line_Search_Workspace(lsw);
  }
}

TEST(Perceptor, BacktrackingMultipliesTheWeightsIntoTheDirection)
{
  One_Variable ctx;
  Objective o{linear, 1.0};
  Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
  lsw->start_grad[0] = 1.0;
  lsw->score = 0.0;
  double direction[1] = {4.0};
  const double weight[1] = {0.5};
  const void *param[2] = {nullptr, &o};
  EXPECT_EQ(lsw->alpha, 1.0);
  EXPECT_EQ(Line_Search_Var_Backtrack(&ctx.vs, param, &ctx.cf, nullptr, weight, direction, lsw), 1);
  // The weight is multiplied into the caller's array, 4 * 0.5 = 2, and a second call halves it
  // again. A caller must therefore rebuild the direction if it wants the weights applied once.
  EXPECT_EQ(direction[0], 2.0);
  // alpha is a length and not a plain factor: the direction 2 is divided by its own length, so the
  // variable moves by 1.
  EXPECT_EQ(ctx.var[0], 1.0);
  EXPECT_EQ(Line_Search_Var_Backtrack(&ctx.vs, param, &ctx.cf, nullptr, weight, direction, lsw), 1);
  EXPECT_EQ(direction[0], 1.0);
  Kill_Line_Search_Workspace(lsw);
}

// A peak at o.a along parameter o.b.
double peak(const double *var, const Objective &o)
{
  // The parameter index travels in a double field, hence the cast.
  const double x = var[static_cast<int>(o.b)];
  return -(x - o.a) * (x - o.a);
}

TEST(Perceptor, GoldenSectionFindsThePeakAndWeightsByAbsoluteIndex)
{
  double var[3] = {0, 0, 0};
  int index[1] = {2};
  Variable_Set vs = {var, index, nullptr, 1};
  Continuous_Function cf = {call_objective, nullptr, nullptr, nullptr};
  Objective o{peak, 0.7, 2};
  const void *param[2] = {nullptr, &o};
  Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
  lsw->alpha = 0.2;
  // The search needs the score at the starting point here, as it has to improve on it.
  lsw->score = peak(var, o);
  double direction[1] = {1.0};
  // Bracket [0, 1] in t; the weight of absolute index 2 doubles the step, so the peak is at t 0.35.
  const double weight[3] = {0.25, 0.25, 2.0};
  EXPECT_EQ(Line_Search_Var_Golden_Bracket(&vs, param, &cf, nullptr, weight, direction, lsw), 1);
  EXPECT_NEAR(var[2], 0.7, 0.02);
  EXPECT_EQ(lsw->score, peak(var, o));
  // With the peak behind the start, each forward move loses; the search must report 0 and restore
  // the variable.
  Objective falling{peak, -1.0, 2};
  const void *param2[2] = {nullptr, &falling};
  var[2] = 0.0;
  lsw->score = peak(var, falling);
  EXPECT_EQ(Line_Search_Var_Golden_Bracket(&vs, param2, &cf, nullptr, nullptr, direction, lsw), 0);
  EXPECT_EQ(var[2], 0.0);
  Kill_Line_Search_Workspace(lsw);
}

// The peak of o.a along parameter 2, logging every value of parameter 2 the search tries.
struct Probe_Log {
  double peak_at;
  std::vector<double> at;
};

double logged_peak(const double *var, const void *param)
{
  auto *log = static_cast<Probe_Log *>(const_cast<void *>(static_cast<const void *const *>(param)[1]));
  // Logs the probe in call order before scoring it, so the test can check where the search looked
  // and not just where it ended.
  log->at.push_back(var[2]);
  return -(var[2] - log->peak_at) * (var[2] - log->peak_at);
}

TEST(Perceptor, GoldenSectionProbesFollowTheBracketRule)
{
  double var[3] = {0, 0, 0};
  int index[1] = {2};
  Variable_Set vs = {var, index, nullptr, 1};
  Continuous_Function cf = {logged_peak, nullptr, nullptr, nullptr};
  Probe_Log log{0.7, {}};
  const void *param[2] = {nullptr, &log};
  Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
  lsw->alpha = 0.2;
  lsw->score = -0.49;
  double direction[1] = {1.0};
  const double weight[3] = {0.25, 0.25, 2.0};
  ASSERT_EQ(Line_Search_Var_Golden_Bracket(&vs, param, &cf, nullptr, weight, direction, lsw), 1);
  // The bracket [0, 5 alpha / |d|], c at its middle and e beyond it; the peak lies at t 0.35, so
  // the upper end moves in twice and then the lower end once. The weight 2 doubles each step.
  const double g = 0.38196601, h = 0.61803399;
  double lower = 0.0, upper = 5.0 * 0.2 / 1.0;
  const double c0 = upper / 2.0;
  const double e0 = c0 + g * (upper - c0);
  // With the peak at 0.35, the probe 0.5 beats 0.690983, so the upper end moves to the worse
  // probe. The next one, 0.309017, beats 0.5 in turn.
  upper = e0;
  const double c1 = g * lower + h * c0;
  upper = c0;
  const double c2 = g * lower + h * c1;
  // 0.190983 is worse than 0.309017, so it becomes the lower end and the new probe goes above the
  // middle, at about 0.381966. From here on the peak lies between 0.190983 and 0.5.
  const double e3 = g * upper + h * c1;
  const double expected[5] = {c0, e0, c1, c2, e3};
  // Asserted first so that the loop cannot read past the log; later probes are not checked.
  ASSERT_GE(log.at.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(log.at[static_cast<size_t>(k)], 2.0 * expected[k]) << "probe " << k;
  }
  Kill_Line_Search_Workspace(lsw);
}

TEST(Perceptor, FixedStepSearchCountsTheStepsItKeeps)
{
  struct Case {
    // Quarter steps are exact in binary, which lets the end point be compared exactly. In the
    // first row the score climbs from -1 to 0 over four steps and falls to -0.0625 on the fifth,
    // which is undone.
    double peak_at, step, direction;
    int count;
    double end;
  } cases[] = {
      {1.0, 0.25, 1.0, 4, 1.0},    // up to the peak at 1.0; 1.25 is worse and taken back
      {-1.0, 0.25, 1.0, 1, 0.25},  // the first step is worse but kept
      {1.0, 0.25, 1e-3, 0, 0.0},   // too short a direction
  };
  for (const Case &c : cases) {
    double var[1] = {0.0};
    const int index[1] = {0};
    Objective o{peak, c.peak_at};
    const void *param[2] = {nullptr, &o};
    Continuous_Function cf = {call_objective, nullptr, nullptr, nullptr};
    const double direction[1] = {c.direction};
    EXPECT_EQ(Line_Search_Var(var, index, 1, param, &cf, direction, c.step), c.count) << c.peak_at;
    EXPECT_EQ(var[0], c.end) << c.peak_at;
  }
}

TEST(Perceptor, ConjugateUpdates)
{
  using Update = double (*)(int, const double *, const double *, const double *, double *);
  // The wrappers give the three updates one signature so that a single table can drive them; the
  // unweighted ones ignore the weight argument.
  const Update plain = [](int n, const double *g, const double *p, const double *, double *d) {
    return Conjugate_Update_Direction(n, g, p, d);
  };
  const Update weighted = [](int n, const double *g, const double *p, const double *w, double *d) {
    return Conjugate_Update_Direction_W(n, g, p, w, d);
  };
  const Update polak = [](int n, const double *g, const double *p, const double *, double *d) {
    return Conjugate_Update_Direction_Pr(n, g, p, d);
  };
  struct Case {
    const char *name;
    Update update;
    double g[2], p[2], w[2];
    bool use_weight;
    // Plain: beta is g·(g - p) / p·p = (-1 + 2) / 5 = 0.2, and the new direction is g + beta * d.
    // With weights {1, 2} both gradients are scaled first, to {1, 4} and {2, 2}, which gives (-1 +
    // 8) / 8 = 0.875. The polak limits are plus and minus g·g / p·p: for g = 1 and p = 3, the raw
    // -2/9 is raised to -1/9.
    double beta, d[2];
  } cases[] = {
      {"plain", plain, {1, 2}, {2, 1}, {}, false, 0.2, {1 + 0.2 * 0.5, 2 - 0.2}},
      {"plain, beta floored at 0", plain, {1, 0}, {2, 0}, {}, false, 0, {1, 0}},
      {"weighted", weighted, {1, 2}, {2, 1}, {1, 2}, true, 0.875, {1 + 0.875 * 0.5, 4 - 0.875}},
      {"weighted, beta floored", weighted, {1, 2}, {2, 1}, {2, 1}, true, 0, {2, 2}},
      {"weighted without weights", weighted, {1, 2}, {2, 1}, {}, false, 0.2, {1 + 0.2 * 0.5, 2 - 0.2}},
      {"polak", polak, {1, 2}, {2, 1}, {}, false, 0.2, {1 + 0.2 * 0.5, 2 - 0.2}},
      {"polak, limited above", polak, {1, 0}, {-1, 0}, {}, false, 1, {1 + 0.5, -1}},
      {"polak, limited below", polak, {1, 0}, {3, 0}, {}, false, -1.0 / 9, {1 - 0.5 / 9, 1.0 / 9}},
      {"polak, restart", polak, {1, 0}, {1e-3, 0}, {}, false, (1 - 1e-3) / 1e-6, {1 + (1 - 1e-3) / 1e-6, 0}},
      {"polak, zero previous", polak, {1, -2}, {0, 0}, {}, false, 0, {1, -2}},
  };
  for (const Case &c : cases) {
    // The previous direction, rebuilt for each case because the update overwrites it. In the
    // restart case the expected result shows no trace of it.
    double d[2] = {0.5, -1.0};
    const double beta = c.update(2, c.g, c.p, c.use_weight ? c.w : nullptr, d);
    // The tolerance is relative, so an expected 0 must be met exactly.
    EXPECT_NEAR(beta, c.beta, 1e-12 * std::fabs(c.beta)) << c.name;
    EXPECT_NEAR(d[0], c.d[0], 1e-12 * std::fabs(c.d[0])) << c.name;
    EXPECT_NEAR(d[1], c.d[1], 1e-12 * std::fabs(c.d[1])) << c.name;
  }
}

TEST(Perceptor, OptimizeUpdateVariableStopsOnThe20thFlatRecord)
{
  struct Case {
    const char *name;
    bool reset_each_call;   // every search climbs the same step: 20 equal scores
    bool seen_better;       // a maximum above every score was seen before
    int twentieth;
  } cases[] = {
      {"flat, no new maximum", true, true, 0},
      {"flat, but a new maximum", true, false, 1},
      {"rising", false, true, 1},
  };
  for (const Case &c : cases) {
    One_Variable ctx;
    Objective o{linear, 1.0};
    const void *param[2] = {nullptr, &o};
    Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
    lsw->start_grad[0] = 1.0;
    Optimize_Workspace *ow = New_Optimize_Workspace(1);
    if (c.seen_better) {
      // Higher than the scores from 1 to 20 that these searches reach, so none of them counts as a
      // new maximum.
      ow->max_score = 1e9;
    }
    for (int call = 1; call <= 20; ++call) {
      if (c.reset_each_call) {
        // Going back to 0 makes each search climb to 1 again, so the record stays flat; without it
        // the scores rise by one per call.
        ctx.var[0] = 0.0;
      }
      // The search judges its trials against this score, so it must match the current variable
      // before each call.
      lsw->score = ctx.var[0];
      double direction[1] = {1.0};
      const int r = Optimize_Update_Variable(&ctx.vs, param, &ctx.cf, ctx.delta, direction, lsw, ow);
      EXPECT_EQ(r, call < 20 ? 1 : c.twentieth) << c.name << " call " << call;
    }
    // The twentieth record closes a round whatever the verdict: the history restarts and the
    // improvement flag is cleared.
    EXPECT_EQ(ow->phase, 0) << c.name;
    EXPECT_EQ(ow->is_improved, 0) << c.name;
    Kill_Optimize_Workspace(ow);
    Kill_Line_Search_Workspace(lsw);
  }
}

// The Pearson correlation of the scores with their index, from centred sums.
double index_correlation(const double *s, int n)
{
  double mean = 0.0;
  for (int i = 0; i < n; ++i) {
    mean += s[i];
  }
  mean /= n;
  const double mean_index = (n - 1) / 2.0;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (int i = 0; i < n; ++i) {
    sxy += (i - mean_index) * (s[i] - mean);
    sxx += (i - mean_index) * (i - mean_index);
    syy += (s[i] - mean) * (s[i] - mean);
  }
  // The scores must vary, since equal ones make syy 0 and the quotient 0 / 0. The alternating
  // values of the caller see to that.
  return sxy / std::sqrt(sxx * syy);
}

TEST(Perceptor, OptimizeUpdateVariableStopsOnlyWhenTheFirstScoreIsHighAndTheTrendLow)
{
  // 19 stored scores: the first, then alternating about 1 with a slope k; the 20th, from the
  // search, is 1. No new maximum is seen, so the first score and the trend decide.
  int stops = 0, goes = 0;
  // The last score is 1.0, so a first score of 1.0 just meets the condition and 0.99 just misses
  // it, whatever the trend.
  for (double first : {1.0, 0.99}) {
    for (int step = 0; step <= 20; ++step) {
      const double k = 0.014 + 0.0001 * step;
      One_Variable ctx;
      Objective o{linear, 1.0};
      const void *param[2] = {nullptr, &o};
      Line_Search_Workspace *lsw = New_Line_Search_Workspace(1);
      lsw->start_grad[0] = 1.0;
      lsw->score = 0.0;
      Optimize_Workspace *ow = New_Optimize_Workspace(1);
      ow->max_score = 1e9;
      ow->scores[0] = first;
      for (int i = 1; i < 19; ++i) {
        ow->scores[i] = 1.0 + (i % 2 == 1 ? 0.5 : -0.5) + k * i;
      }
      // phase is the number of scores already stored, so the call below adds the twentieth and
      // triggers the decision.
      ow->phase = 19;
      double direction[1] = {1.0};
      const int r = Optimize_Update_Variable(&ctx.vs, param, &ctx.cf, ctx.delta, direction, lsw, ow);
      ASSERT_EQ(ow->scores[19], 1.0);
      // Resetting phase leaves the stored scores in place, so the rule can be worked out again
      // from the values the call used.
      const bool stop = ow->scores[0] >= ow->scores[19] && index_correlation(ow->scores, 20) < 0.05;
      EXPECT_EQ(r, stop ? 0 : 1) << "first " << first << " slope " << k;
      EXPECT_EQ(ow->phase, 0);
      (stop ? stops : goes) += 1;
      Kill_Optimize_Workspace(ow);
      Kill_Line_Search_Workspace(lsw);
    }
  }
  // The slopes straddle the 0.05 trend closely enough to tell the correlation from near misses, and
  // with the first score just below the last some low trends must still go on.
  EXPECT_GT(stops, 5);
  // There are 42 runs, and the 21 with the first score 0.99 must all go on. More than 25 therefore
  // also requires some runs with the first score 1.0 to go on because of their trend.
  EXPECT_GT(goes, 25);
}

TEST(Perceptor, ScoreHistoryHoldsTwentyAndKeepsTheBest)
{
  double var[2] = {0, 0};
  int index[2] = {1, 0};
  Variable_Set vs = {var, index, nullptr, 2};
  Optimize_Workspace *ow = New_Optimize_Workspace(2);
  EXPECT_EQ(ow->max_score, -Infinity);
  for (int i = 0; i < 25; ++i) {
    var[1] = i;
    // The history is full after i = 19, so the 100 at i = 22 is no longer stored, yet it must
    // still update the maximum and the best variables.
    Update_Optimize_Workspace(&vs, i == 22 ? 100.0 : i, ow);
  }
  EXPECT_EQ(ow->phase, 20);
  EXPECT_EQ(ow->scores[19], 19.0);
  EXPECT_EQ(ow->max_score, 100.0);
  // best_var follows the order of the set, not of the parameters: slot 0 holds var[1], which was
  // 22 at the best score.
  EXPECT_EQ(ow->best_var[0], 22.0);
  EXPECT_EQ(ow->is_improved, 1);
  Kill_Optimize_Workspace(ow);
}

TEST(PerceptorDeathTest, PolyfitIsNotAvailable)
{
  // The input is an ordinary line through two points, so the abort cannot be put down to bad
  // arguments.
  double x[2] = {0, 1}, y[2] = {0, 1}, c[2];
  EXPECT_EXIT(Polyfit(x, y, 2, 1, c, nullptr), testing::KilledBySignal(SIGABRT),
              std::string("Program aborted because of an error: ") + vq_errmsg(ERROR_NA_FUNC));
}

/* The model-fit skeleton on a toy model */

struct Toy {
  double a, b, c;
};

// The toy's score: a peak at (1, -2, 0.5), each axis scaled by the z scale stored last.
double toy_score(const double *var, const void *param)
{
  // Counts only calls whose record carries a counter and no stack. The hand-built fit passes no
  // argument and leaves the count alone. The null test on param has to come first, as the
  // accessors read from it.
  if (param != nullptr && vq::fit_stack(param) == nullptr && vq::fit_arg(param) != nullptr) {
    ++*static_cast<int *>(vq::fit_arg(param));
  }
  return -((var[0] - 1) * (var[0] - 1) + (var[1] + 2) * (var[1] + 2) + (var[2] - 0.5) * (var[2] - 0.5)) * var[3];
}

struct Toy_Traits {
  using Model = Toy;
  static constexpr int nparam = 4;
  // This order fixes what a parameter index means; unpack(), delta() and the index list of a
  // request must follow it.
  static void pack(const Toy *t, double z_scale, double *param)
  {
    param[0] = t->a;
    param[1] = t->b;
    param[2] = t->c;
    param[3] = z_scale;
  }
  static void unpack(Toy *t, const double *param)
  {
    // The z scale in param[3] has no field in the model and is not written back.
    t->a = param[0];
    t->b = param[1];
    t->c = param[2];
  }
  static const double *delta()
  {
    // Static, so the returned pointer stays valid after the call.
    static const double table[4] = {0.1, 0.4, 0.2, 0.05};
    return table;
  }
};

TEST(ModelFit, SkeletonEqualsAHandBuiltPerceptor)
{
  // Parameters 0 and 2 are fitted, a and c of the toy. b is left out and must come back as 0,
  // although its best value is -2.
  const int index[2] = {0, 2};
  double lo[4] = {-10, -10, -10, -10}, hi[4] = {10, 10, 10, 10};
  for (vq::Fit_Weights weights : {vq::Fit_Weights::normalised, vq::Fit_Weights::raw, vq::Fit_Weights::none}) {
    Toy toy = {0, 0, 0};
    int calls = 0;
    const vq::Model_Fit_Request request = {index, 2, nullptr, toy_score, nullptr, lo, hi, &calls, 0.001, weights};
    const double score = vq::fit_model<Toy_Traits>(&toy, 1.5, nullptr, request);
    EXPECT_GT(calls, 0);

    // The same start that pack() produces from a zero toy and the z scale 1.5; any difference
    // would break the exact comparison below.
    double var[4] = {0, 0, 0, 1.5};
    int idx[2] = {0, 2};
    Variable_Set vs = {var, idx, nullptr, 2};
    Continuous_Function cf = {toy_score, nullptr, lo, hi};
    double delta[4] = {0.1, 0.4, 0.2, 0.05};
    // Only the deltas of the fitted parameters enter the length: the root of 0.01 + 0.04 is about
    // 0.2236, giving weights near 0.447 and 0.894.
    const double norm = std::sqrt(0.1 * 0.1 + 0.2 * 0.2);
    double normalised[2] = {0.1 / norm, 0.2 / norm};
    double *weight = weights == vq::Fit_Weights::normalised ? normalised
                     : weights == vq::Fit_Weights::raw      ? delta
                                                            : nullptr;
    Perceptor p = {&vs, nullptr, &cf, 0.001, delta, weight};
    // Exact equality is intended: the wrapper should set up the same fit and not merely reach a
    // similar optimum.
    EXPECT_EQ(score, Fit_Perceptor(&p, nullptr));
    EXPECT_EQ(toy.a, var[0]);
    EXPECT_EQ(toy.b, 0.0);
    EXPECT_EQ(toy.c, var[2]);
    EXPECT_NEAR(toy.a, 1.0, 0.1);
    EXPECT_NEAR(toy.c, 0.5, 0.1);
  }
}

}  // namespace
