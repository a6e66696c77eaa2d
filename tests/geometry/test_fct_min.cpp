#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fct_min.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

double shifted_square(double x) { return (x - 3.0) * (x - 3.0); }
double shifted_square_slope(double x) { return 2.0 * (x - 3.0); }
double offset_quadratic(double x) { return (x - 2.0) * (x - 2.0) + 0.3; }
double offset_quadratic_slope(double x) { return 2.0 * (x - 2.0); }
double cosine(double x) { return std::cos(x); }
double cosine_slope(double x) { return -std::sin(x); }
double quartic_well(double x) { return (x * x - 2.0) * (x * x - 2.0) + 0.1 * x; }
double quartic_well_slope(double x) { return 4.0 * x * (x * x - 2.0) + 0.1; }
double falling(double x) { return -x; }
double flat(double) { return 1.0; }

struct Fn1 {
  const char *name;
  double (*f)(double);
  double (*df)(double);
  double start, step;
  double xmin;  // the minimum the bracket from start leads to
};

const Fn1 kFunctions[] = {
  {"shifted square", shifted_square, shifted_square_slope, 0.0, 1.0, 3.0},
  {"shifted square, uphill first step", shifted_square, shifted_square_slope, 0.0, -1.0, 3.0},
  {"offset quadratic from the right", offset_quadratic, offset_quadratic_slope, 10.0, 0.5, 2.0},
  {"cosine", cosine, cosine_slope, 2.0, 0.1, M_PI},
  {"cosine, tiny step", cosine, cosine_slope, 0.5, 1e-6, M_PI},
  {"quartic well, positive branch", quartic_well, quartic_well_slope, 0.5, 0.1, 1.4079216348567596},
};

TEST(FindMinBracket, ParabolicStepLandsOnTheVertexOfASquare)
{
  // From 0 and 1 the golden point is 2.618...; the parabola through the three points is the
  // function itself, so its vertex 3 is taken and one golden step beyond it closes the bracket.
  const Min_Bracket *b = Find_Min_Bracket(0.0, 1.0, shifted_square);
  ASSERT_NE(b, nullptr);
  const double g = 1.618033988749895;
  EXPECT_NEAR(b->lft, 1.0 + g, 1e-12);
  EXPECT_NEAR(b->mid, 3.0, 1e-12);
  EXPECT_NEAR(b->rgt, 3.0 + g * (2.0 - g), 1e-12);
}

TEST(FindMinBracket, BracketsHoldTheirMinimum)
{
  for (const Fn1 &k : kFunctions) {
    SCOPED_TRACE(k.name);
    const Min_Bracket *b = Find_Min_Bracket(k.start, k.step, k.f);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(b->lft, b->mid);
    EXPECT_LT(b->mid, b->rgt);
    EXPECT_LE(k.f(b->mid), k.f(b->lft));
    EXPECT_LE(k.f(b->mid), k.f(b->rgt));
    EXPECT_LT(b->lft, k.xmin);
    EXPECT_GT(b->rgt, k.xmin);
  }
}

TEST(FindMinBracket, IsSharedBetweenCalls)
{
  const Min_Bracket *first = Find_Min_Bracket(0.0, 1.0, shifted_square);
  const Min_Bracket *second = Find_Min_Bracket(2.0, 0.1, cosine);
  EXPECT_EQ(first, second);
  EXPECT_LT(second->lft, M_PI);
  EXPECT_GT(second->rgt, M_PI);
}

int evaluations = 0;
double counted_falling(double x)
{
  ++evaluations;
  return falling(x);
}
double counted_flat(double x)
{
  ++evaluations;
  return flat(x);
}

TEST(FindMinBracket, GivesUpOnFallingAndFlatFunctions)
{
  // Neither offers a usable parabola: three points, then one golden step in each of the 99
  // iterations.
  for (double (*f)(double) : {counted_falling, counted_flat}) {
    evaluations = 0;
    CaptureStderr();
    EXPECT_EQ(Find_Min_Bracket(0.0, 1.0, f), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Warning: Find_Min_Bracket did not find a bracket in 1000 iteratios\n");
    EXPECT_EQ(evaluations, 3 + 99);
  }
}

TEST(MinimizeFct, FindsTheMinimumWithAndWithoutDerivative)
{
  for (const Fn1 &k : kFunctions) {
    SCOPED_TRACE(k.name);
    for (bool with_df : {false, true}) {
      SCOPED_TRACE(with_df ? "with derivative" : "no derivative");
      Min_Bracket b = *Find_Min_Bracket(k.start, k.step, k.f);
      double x = NAN;
      CaptureStderr();
      const double fx = Minimize_Fct(&b, k.f, with_df ? k.df : nullptr, &x);
      EXPECT_EQ(GetCapturedStderr(), "");
      EXPECT_NEAR(x, k.xmin, 1e-7 * std::fabs(k.xmin));
      EXPECT_EQ(fx, k.f(x));
    }
  }
}

TEST(MinimizeFct, AcceptsTheEndsInEitherOrder)
{
  for (double (*df)(double) : {static_cast<double (*)(double)>(nullptr), offset_quadratic_slope}) {
    Min_Bracket b = {4.0, 2.5, 0.0};
    double x = 0.0;
    const double fx = Minimize_Fct(&b, offset_quadratic, df, &x);
    EXPECT_EQ(fx, offset_quadratic(x));
    EXPECT_NEAR(x, 2.0, 1e-7);
  }
}

TEST(MinimizeFct, MinimumAtZeroIsFoundToTheAbsoluteTolerance)
{
  // tol = |x| 1e-8 + 1e-20: at 0 the bracket must close to about 1e-20.
  Min_Bracket b = {-1.0, 0.3, 1.0};
  double x = 1.0;
  Minimize_Fct(&b, [](double t) { return t * t; }, nullptr, &x);
  EXPECT_LT(std::fabs(x), 1e-18);
}

// Lowest at 0 and undefined elsewhere: no parabola is usable, and golden steps from ends 1e300
// away need far more than 1000 iterations to close the bracket to 1e-20.
double spike(double x)
{
  ++evaluations;
  return x == 0.0 ? 0.0 : NAN;
}
double spike_slope(double x) { return x == 0.0 ? 0.0 : NAN; }

TEST(MinimizeFct, WarnsAfterAThousandIterations)
{
  struct Case {
    double (*df)(double);
    const char *warning;
  } const cases[] = {
    {nullptr, "Warning: Too many iterations (1000) in Minimize_Fct (no derivative)\n"},
    {spike_slope, "Warning: Too many iterations (1000) in Minimize_Fct (with derivative)\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.warning);
    Min_Bracket b = {-1e300, 0.0, 1e300};
    double x = NAN;
    evaluations = 0;
    CaptureStderr();
    EXPECT_EQ(Minimize_Fct(&b, spike, k.df, &x), 0.0);
    EXPECT_EQ(GetCapturedStderr(), k.warning);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(evaluations, 1 + 1000);
  }
}

int n_calls = 0;

double quadratic_2d(double *x)
{
  ++n_calls;
  const double a = x[0] - 1.0, b = x[1] + 2.0;
  return 3.0 * a * a + 2.0 * a * b + 2.0 * b * b + 5.0;
}

double quadratic_2d_grad_buf[2];
double *quadratic_2d_grad(double *x)
{
  const double a = x[0] - 1.0, b = x[1] + 2.0;
  quadratic_2d_grad_buf[0] = 6.0 * a + 2.0 * b;
  quadratic_2d_grad_buf[1] = 2.0 * a + 4.0 * b;
  return quadratic_2d_grad_buf;
}

double rosenbrock(double *x) { return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2); }
// The same valley ten times less steep.
double rosenbrock10(double *x) { return 10.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2); }

double rosenbrock_grad_buf[2];
double *rosenbrock_grad(double *x)
{
  rosenbrock_grad_buf[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
  rosenbrock_grad_buf[1] = 200.0 * (x[1] - x[0] * x[0]);
  return rosenbrock_grad_buf;
}

TEST(MakeOrthogonalStep, ScaledIdentityInOneSharedBuffer)
{
  double **s = Make_Orthogonal_Step(3, 0.5);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(s[i][j], i == j ? 0.5 : 0.0);
    }
  }
  EXPECT_EQ(s[1], s[0] + 3);
  double **t = Make_Orthogonal_Step(2, 2.0);
  EXPECT_EQ(t[0][0], 2.0);
  EXPECT_EQ(t[0][1], 0.0);
  EXPECT_EQ(Make_Orthogonal_Step(0, 1.0), nullptr);
}

TEST(PowellMinimizer, QuadraticAndRosenbrock)
{
  double x[2] = {4.0, 4.0};
  const double fmin = Powell_Minimizer(2, x, Make_Orthogonal_Step(2, 1.0), quadratic_2d);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], -2.0, 1e-6);
  EXPECT_NEAR(fmin, 5.0, 1e-12);
  EXPECT_EQ(fmin, quadratic_2d(x));

  // At a minimum value of 0 the stop test asks for a decrease below 1e-20, which this slow
  // valley does not reach in 1000 iterations; the point is at the minimum long before.
  double r[2] = {-1.2, 1.0};
  CaptureStderr();
  const double rmin = Powell_Minimizer(2, r, Make_Orthogonal_Step(2, 1.0), rosenbrock10);
  GetCapturedStderr();
  EXPECT_EQ(rmin, rosenbrock10(r));
  EXPECT_NEAR(r[0], 1.0, 1e-6);
  EXPECT_NEAR(r[1], 1.0, 1e-6);
  EXPECT_LT(rmin, 1e-12);
}

TEST(PowellMinimizer, WarnsAfterAThousandIterations)
{
  // In the steep valley from (-1.2, 1) the two directions share the decrease about equally, so the
  // replacement test (largest decrease above 3/4 of the total) never admits a new direction and
  // the search creeps along the valley until the iteration limit.
  double r[2] = {-1.2, 1.0};
  CaptureStderr();
  const double rmin = Powell_Minimizer(2, r, Make_Orthogonal_Step(2, 1.0), rosenbrock);
  EXPECT_EQ(GetCapturedStderr(), "Warning: Too many iterations (1000) in Powell_Minimizer\n");
  EXPECT_EQ(rmin, rosenbrock(r));
  EXPECT_LT(rmin, 1e-3);
}

TEST(PowellMinimizer, UsesTheCallersVectorsAsScratchButNotItsPointers)
{
  std::vector<double> storage = {1.0, 0.0, 0.0, 1.0};
  double *step[2] = {&storage[0], &storage[2]};
  double x[2] = {-1.2, 1.0};
  CaptureStderr();
  Powell_Minimizer(2, x, step, rosenbrock10);
  GetCapturedStderr();
  EXPECT_EQ(step[0], &storage[0]);
  EXPECT_EQ(step[1], &storage[2]);
  EXPECT_NEAR(x[0], 1.0, 1e-5);
}

TEST(PowellMinimizer, SkipsALineThatCannotBeBracketed)
{
  // f does not depend on x[1]: the second direction is flat, so its line is skipped with the
  // bracketing warning and the point keeps its x[1].
  double x[2] = {0.0, 7.0};
  CaptureStderr();
  const double fmin =
      Powell_Minimizer(2, x, Make_Orthogonal_Step(2, 1.0), [](double *p) { return (p[0] - 1.0) * (p[0] - 1.0); });
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("Warning: Find_Min_Bracket did not find a bracket in 1000 iteratios\n"), std::string::npos);
  EXPECT_NEAR(x[0], 1.0, 1e-7);
  EXPECT_EQ(x[1], 7.0);
  EXPECT_LT(fmin, 1e-14);
}

TEST(PolakRabierMinimizer, QuadraticAndRosenbrock)
{
  double x[2] = {4.0, 4.0};
  const double fmin = Polak_Rabier_Minimizer(2, x, quadratic_2d, quadratic_2d_grad);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], -2.0, 1e-6);
  EXPECT_NEAR(fmin, 5.0, 1e-12);

  double r[2] = {-1.2, 1.0};
  CaptureStderr();
  const double rmin = Polak_Rabier_Minimizer(2, r, rosenbrock, rosenbrock_grad);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_NEAR(r[0], 1.0, 1e-4);
  EXPECT_NEAR(r[1], 1.0, 1e-4);
  EXPECT_LT(rmin, 1e-8);
}

TEST(PolakRabierMinimizer, StopsAtOnceOnAZeroGradient)
{
  double x[2] = {1.0, -2.0};
  n_calls = 0;
  EXPECT_EQ(Polak_Rabier_Minimizer(2, x, quadratic_2d, quadratic_2d_grad), 5.0);
  EXPECT_EQ(n_calls, 1);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], -2.0);
}

TEST(Minimizers, ManyDimensions)
{
  // A separable bowl in 12 variables with distinct curvatures and minimum 1: both minimisers
  // reach its centre, stop by their tolerance, and the work buffers grow past their first capacity.
  constexpr int n = 12;
  static double grad[n];
  auto bowl = [](double *x) {
    double s = 1.0;
    for (int i = 0; i < n; ++i) {
      s += (i + 1) * (x[i] - 0.5 * i) * (x[i] - 0.5 * i);
    }
    return s;
  };
  auto bowl_grad = [](double *x) -> double * {
    for (int i = 0; i < n; ++i) {
      grad[i] = 2.0 * (i + 1) * (x[i] - 0.5 * i);
    }
    return grad;
  };
  double x[n] = {}, y[n] = {};
  CaptureStderr();
  Powell_Minimizer(n, x, Make_Orthogonal_Step(n, 1.0), bowl);
  Polak_Rabier_Minimizer(n, y, bowl, bowl_grad);
  EXPECT_EQ(GetCapturedStderr(), "");
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(x[i], 0.5 * i, 1e-6) << i;
    EXPECT_NEAR(y[i], 0.5 * i, 1e-6) << i;
  }
}

}  // namespace
