/*
 * Checks one-dimensional and multidimensional minimizers, root finders and linear solvers against
 * numpy and scipy. Each test packs all its problems into one vector of doubles, gets the answers
 * from a single script run through run(), and walks them in the order the problems were added.
 * Function problems are sent as an index into tables that the script repeats, while linear systems
 * are sent whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fct_min.h"
#include "fct_root.h"
#include "lu_matrix.h"
#include "reference.hpp"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Uses EXPECT because ASSERT needs a function that returns void; after a failed run the test
// continues with whatever was read, so callers check the length. The file names are fixed, and
// each call overwrites the last one's files.
std::vector<double> run(const char *mode, const std::vector<double> &in)
{
  EXPECT_TRUE(vq_test::write_file("in.bin", in.data(), in.size() * sizeof(double)));
  EXPECT_EQ(vq_test::run_python("geometry/ref_numerics.py", {mode, "in.bin", "out.bin"}), 0);
  const std::string bytes = vq_test::read_file("out.bin");
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

// The same functions, by index, as ref_numerics.py.
struct Fn1 {
  double (*f)(double);
  double (*df)(double);
  double start, step;
};

// The position in this table is what the script receives, so both lists must keep the same order.
// The first entry starts at 10 and steps uphill, away from its minimum at 2, so the bracket search
// has to turn round; the third steps by -0.1, which is downhill from -0.5.
const Fn1 kOneD[] = {
  {[](double x) { return (x - 2.0) * (x - 2.0) + 0.3; }, [](double x) { return 2.0 * (x - 2.0); }, 10.0, 0.5},
  {[](double x) { return std::cos(x); }, [](double x) { return -std::sin(x); }, 2.0, 0.1},
  {[](double x) { return (x * x - 2.0) * (x * x - 2.0) + 0.1 * x; },
   [](double x) { return 4.0 * x * (x * x - 2.0) + 0.1; }, -0.5, -0.1},
  {[](double x) { return -x * std::exp(-x); }, [](double x) { return (x - 1.0) * std::exp(-x); }, 3.0, 0.1},
  {[](double x) { return std::exp(x) - 3.0 * x; }, [](double x) { return std::exp(x) - 3.0; }, -2.0, 0.1},
  {[](double x) { return x * x * x * x - 3.0 * x * x * x + 2.0; }, [](double x) { return 4.0 * x * x * x - 9.0 * x * x; },
   1.0, 0.1},
  {[](double x) { return 1.0 / x + x; }, [](double x) { return 1.0 - 1.0 / (x * x); }, 0.2, 0.05},
  {[](double x) { return std::sin(x) + std::sin(10.0 * x / 3.0); },
   [](double x) { return std::cos(x) + 10.0 / 3.0 * std::cos(10.0 * x / 3.0); }, 4.0, 0.1},
};

TEST(MinimizationReference, OneDimensionalAgainstScipyBrent)
{
  constexpr int n = sizeof kOneD / sizeof kOneD[0];
  std::vector<double> in;
  std::vector<Min_Bracket> brackets;
  for (int i = 0; i < n; ++i) {
    const Min_Bracket *b = Find_Min_Bracket(kOneD[i].start, kOneD[i].step, kOneD[i].f);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_LE(kOneD[i].f(b->mid), kOneD[i].f(b->lft)) << i;
    EXPECT_LE(kOneD[i].f(b->mid), kOneD[i].f(b->rgt)) << i;
    brackets.push_back(*b);
    in.insert(in.end(), {double(i), b->lft, b->mid, b->rgt});
  }
  const std::vector<double> ref = run("min1d", in);
  ASSERT_EQ(ref.size(), size_t{2 * n});
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    // Some functions have several minima, so scipy's must lie in the same bracket before the two
    // can be compared.
    EXPECT_GT(ref[2 * i], brackets[i].lft);
    EXPECT_LT(ref[2 * i], brackets[i].rgt);
    for (bool with_df : {false, true}) {
      SCOPED_TRACE(with_df ? "with derivative" : "no derivative");
      // Minimize_Fct gets a pointer it may write through, so each pass starts from a fresh copy.
      Min_Bracket b = brackets[i];
      double x;
      const double fx = Minimize_Fct(&b, kOneD[i].f, with_df ? kOneD[i].df : nullptr, &x);
      // Near a minimum the value changes with the square of the distance: an error of 1e-7 in x
      // shifts it by about 1e-14 at moderate curvature. So x has the loose bound and the value the
      // tight one.
      EXPECT_NEAR(x, ref[2 * i], 1e-7 * std::fabs(ref[2 * i]));
      EXPECT_LE(fx, ref[2 * i + 1] + 1e-14 * std::fabs(ref[2 * i + 1]));
      EXPECT_NEAR(fx, ref[2 * i + 1], 1e-13 * std::fabs(ref[2 * i + 1]));
    }
  }
}

// The minimum is 5 at (1, -2); the 2ab term couples the coordinates, so one search along each axis
// does not reach it in general.
double quadratic_2d(double *x)
{
  const double a = x[0] - 1.0, b = x[1] + 2.0;
  return 3.0 * a * a + 2.0 * a * b + 2.0 * b * b + 5.0;
}
double *quadratic_2d_grad(double *x)
{
  // Static because the caller gets a pointer to it; the next call overwrites the values.
  static double g[2];
  const double a = x[0] - 1.0, b = x[1] + 2.0;
  g[0] = 6.0 * a + 2.0 * b;
  g[1] = 2.0 * a + 4.0 * b;
  return g;
}
// The minimum is 0 at (1, 1), in a curved valley along x[1] = x[0]² whose sides get steeper with
// A. As a template argument, A leaves the signature a plain function pointer.
template <int A>
double rosenbrock(double *x)
{
  return A * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1.0 - x[0]) * (1.0 - x[0]);
}
template <int A>
double *rosenbrock_grad(double *x)
{
  static double g[2];
  g[0] = -4.0 * A * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
  g[1] = 2.0 * A * (x[1] - x[0] * x[0]);
  return g;
}

// 1 + (x - c)' A (x - c) with A = M M' + I, M[i][k] = sin((i + 1)(k + 2)).
struct Bowl6 {
  double a[6][6], c[6] = {0.5, -1.0, 1.5, -2.0, 2.5, -3.0};
  Bowl6()
  {
    // M M' has no negative eigenvalue and the identity adds 1 to each, so the matrix is positive
    // definite and c is the only minimum, with value 1.
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        double s = i == j ? 1.0 : 0.0;
        for (int k = 0; k < 6; ++k) {
          s += std::sin((i + 1) * (k + 2)) * std::sin((j + 1) * (k + 2));
        }
        a[i][j] = s;
      }
    }
  }
};
const Bowl6 bowl6;
double bowl(double *x)
{
  double s = 1.0;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      s += (x[i] - bowl6.c[i]) * bowl6.a[i][j] * (x[j] - bowl6.c[j]);
    }
  }
  return s;
}
double *bowl_grad(double *x)
{
  static double g[6];
  for (int i = 0; i < 6; ++i) {
    g[i] = 0.0;
    for (int j = 0; j < 6; ++j) {
      // 2A(x - c) is the gradient only because A is symmetric.
      g[i] += 2.0 * bowl6.a[i][j] * (x[j] - bowl6.c[j]);
    }
  }
  return g;
}

TEST(MinimizationReference, PowellAndPolakRibiereAgainstScipyMinimize)
{
  struct Case {
    const char *name;
    int fn, method, n;  // method 0 Powell, 1 Polak-Ribiere (scipy's CG)
    double (*f)(double *);
    double *(*df)(double *);
    std::vector<double> x0;
    double tol;  // on each coordinate
  } const cases[] = {
    {"Powell, quadratic", 0, 0, 2, quadratic_2d, nullptr, {4.0, 4.0}, 1e-7},
    {"Powell, Rosenbrock 10", 2, 0, 2, rosenbrock<10>, nullptr, {-1.2, 1.0}, 1e-6},
    {"Powell, 6-D bowl", 3, 0, 6, bowl, nullptr, {0, 0, 0, 0, 0, 0}, 1e-4},
    {"Polak-Ribiere, quadratic", 0, 1, 2, quadratic_2d, quadratic_2d_grad, {4.0, 4.0}, 1e-7},
    {"Polak-Ribiere, Rosenbrock 100", 1, 1, 2, rosenbrock<100>, rosenbrock_grad<100>, {-1.2, 1.0}, 1e-4},
    {"Polak-Ribiere, Rosenbrock 10", 2, 1, 2, rosenbrock<10>, rosenbrock_grad<10>, {-1.2, 1.0}, 1e-4},
    {"Polak-Ribiere, 6-D bowl", 3, 1, 6, bowl, bowl_grad, {0, 0, 0, 0, 0, 0}, 1e-6},
  };
  std::vector<double> in;
  for (const Case &k : cases) {
    in.insert(in.end(), {double(k.fn), double(k.method)});
    for (int i = 0; i < 6; ++i) {
      // Short points are padded to six, so each record has eight doubles: the 2-D start (4, 4)
      // goes out as 4, 4, 0, 0, 0, 0 after its two codes.
      in.push_back(i < k.n ? k.x0[i] : 0.0);
    }
  }
  const std::vector<double> ref = run("mind", in);
  ASSERT_EQ(ref.size(), 7 * std::size(cases));
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case &k = cases[c];
    SCOPED_TRACE(k.name);
    std::vector<double> x = k.x0;
    CaptureStderr();
    const double fx = k.method == 0 ? Powell_Minimizer(k.n, x.data(), Make_Orthogonal_Step(k.n, 1.0), k.f)
                                    : Polak_Rabier_Minimizer(k.n, x.data(), k.f, k.df);
    GetCapturedStderr();
    for (int i = 0; i < k.n; ++i) {
      EXPECT_NEAR(x[i], ref[7 * c + i], k.tol) << i;
    }
    // The absolute part is needed because the Rosenbrock minimum is 0, where a relative bound
    // would vanish.
    EXPECT_NEAR(fx, ref[7 * c + 6], 1e-7 * (1.0 + std::fabs(ref[7 * c + 6])));
  }
}

struct Root_Fn {
  double (*f)(double);
  double (*df)(double);
  double lft, rgt;
};

// Sent by index too, so the order is shared with the script. Each interval holds a sign change: x³
// - 2 is -1.875 at 0.5 and 25 at 3.
const Root_Fn kRoots[] = {
  {[](double x) { return x * x * x - 2.0; }, [](double x) { return 3.0 * x * x; }, 0.5, 3.0},
  {[](double x) { return std::cos(x) - x; }, [](double x) { return -std::sin(x) - 1.0; }, 0.0, 1.0},
  {[](double x) { return std::exp(x) - 5.0; }, [](double x) { return std::exp(x); }, 1.0, 2.0},
  {[](double x) { return std::tanh(x - 0.3); }, [](double x) { return 1.0 - std::tanh(x - 0.3) * std::tanh(x - 0.3); },
   -1.0, 1.0},
  {[](double x) { return x * x * x * x * x - x - 1.0; }, [](double x) { return 5.0 * x * x * x * x - 1.0; }, 1.0, 1.5},
};

TEST(RootReference, AgainstScipyBrentqAndNewton)
{
  constexpr int n = sizeof kRoots / sizeof kRoots[0];
  std::vector<double> in;
  for (int i = 0; i < n; ++i) {
    in.insert(in.end(), {double(i), kRoots[i].lft, kRoots[i].rgt});
  }
  const std::vector<double> ref = run("roots", in);
  ASSERT_EQ(ref.size(), size_t{2 * n});
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    Root_Bracket b = {kRoots[i].lft, kRoots[i].rgt};
    CaptureStdout();
    const double brent = Find_Function_Root(&b, kRoots[i].f, nullptr);
    const double newton = Find_Function_Root(&b, kRoots[i].f, kRoots[i].df);
    GetCapturedStdout();
    EXPECT_NEAR(brent, ref[2 * i], 4e-15 * std::fabs(ref[2 * i]) + 1e-300);
    EXPECT_NEAR(newton, ref[2 * i + 1], 4e-15 * std::fabs(ref[2 * i + 1]) + 1e-300);
  }
}

// One dense system for the "dense" reference: n, the matrix by rows, the right side.
void append_dense(std::vector<double> &in, const std::vector<std::vector<double>> &m, const std::vector<double> &b)
{
  // The leading n lets a reader split a stream of systems: n = 3 takes 1 + 9 + 3 = 13 doubles.
  in.push_back(static_cast<double>(b.size()));
  for (const auto &row : m) {
    in.insert(in.end(), row.begin(), row.end());
  }
  in.insert(in.end(), b.begin(), b.end());
}

TEST(LuReference, SolveAndDeterminantAgainstNumpy)
{
  std::mt19937 rng(101);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const std::vector<int> sizes = {1, 2, 3, 4, 6, 10, 25, 60};
  std::vector<std::vector<std::vector<double>>> mats;
  std::vector<std::vector<double>> rhs;
  std::vector<double> in;
  for (int n : sizes) {
    std::vector<std::vector<double>> m(n, std::vector<double>(n));
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) {
      for (double &x : m[i]) {
        x = u(rng);
      }
      b[i] = u(rng);
    }
    append_dense(in, m, b);
    mats.push_back(m);
    rhs.push_back(b);
  }
  const std::vector<double> ref = run("dense", in);
  size_t pos = 0;
  for (size_t t = 0; t < sizes.size(); ++t) {
    const int n = sizes[t];
    SCOPED_TRACE(n);
    std::vector<double> store;
    for (const auto &row : mats[t]) {
      store.insert(store.end(), row.begin(), row.end());
    }
    std::vector<double *> rows(n);
    std::vector<int> p(n);
    for (int i = 0; i < n; ++i) {
      rows[i] = &store[static_cast<size_t>(i) * n];
      p[i] = i;
    }
    // LU_Solve and LU_Determinant work from the factors left in rows, so this call comes first;
    // sign carries the parity of the row exchanges into the determinant.
    const int sign = LU_Decompose(n, rows.data(), p.data());
    std::vector<double> x = rhs[t];
    LU_Solve(n, rows.data(), x.data(), p.data());
    ASSERT_LE(pos + n + 1, ref.size());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[i], ref[pos + i], 1e-10 * (1.0 + std::fabs(ref[pos + i]))) << i;
    }
    EXPECT_NEAR(LU_Determinant(n, rows.data(), sign), ref[pos + n], 1e-11 * std::fabs(ref[pos + n]));
    pos += n + 1;
  }
}

TEST(LuReference, TridiagonalAndSplineSystemsAgainstNumpy)
{
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> in;
  std::vector<std::vector<double>> solutions;
  auto dense_of = [](int n, const std::vector<double> &a, const std::vector<double> &b, const std::vector<double> &c) {
    std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
      // The indices wrap, so a[0] lands in the last column and c[n - 1] in the first. The +=
      // matters for n = 2, where both neighbours of row 0 are column 1 and its entry is a[0] +
      // c[0].
      m[i][(i - 1 + n) % n] += a[i];
      m[i][i] += b[i];
      m[i][(i + 1) % n] += c[i];
    }
    return m;
  };
  for (int n : {2, 3, 5, 17, 100}) {
    for (bool cyclic : {false, true}) {
      std::vector<double> a(n), b(n), c(n), v(n);
      for (int i = 0; i < n; ++i) {
        a[i] = u(rng), b[i] = 2.5 + u(rng), c[i] = u(rng), v[i] = u(rng);
      }
      if (!cyclic) {
        a[0] = c[n - 1] = 0.0;
      }
      // Stored before the solve, which replaces v by the solution.
      append_dense(in, dense_of(n, a, b, c), v);
      EXPECT_EQ(TDG_Solve(n, a.data(), b.data(), c.data(), v.data()), 0);
      solutions.push_back(v);
    }
    for (int circular : {0, 1}) {
      std::vector<double> y(n), a(n, 1.0), b(n, 4.0), c(n, 1.0), r(n);
      for (double &s : y) {
        s = 10.0 * u(rng);
      }
      for (int i = 0; i < n; ++i) {
        // Clamping the indices gives one-sided differences at the ends, y[1] - y[0] and y[n - 1] -
        // y[n - 2]. Without the usual factor 3 the unknowns are a third of the spline's slopes.
        r[i] = y[std::min(i + 1, n - 1)] - y[std::max(i - 1, 0)];
      }
      if (circular) {
        // A closed curve takes its end neighbours from the other side; the ones left in a[0] and
        // c[n - 1] supply the matching corners.
        r[0] = y[1] - y[n - 1];
        r[n - 1] = y[0] - y[n - 2];
      } else {
        a[0] = c[n - 1] = 0.0;
        // An open curve uses natural ends: a zero second derivative there gives 2 s[0] + s[1] =
        // y[1] - y[0].
        b[0] = b[n - 1] = 2.0;
      }
      append_dense(in, dense_of(n, a, b, c), r);
      Cubic_Spline(n, y.data(), circular);
      solutions.push_back(y);
    }
  }
  const std::vector<double> ref = run("dense", in);
  size_t pos = 0;
  for (const auto &s : solutions) {
    ASSERT_LE(pos + s.size() + 1, ref.size());
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_NEAR(s[i], ref[pos + i], 1e-12 * (1.0 + std::fabs(ref[pos + i]))) << "system of size " << s.size();
    }
    // Skips the unknowns and the determinant after them, which is unused here.
    pos += s.size() + 1;
  }
  EXPECT_EQ(pos, ref.size());
}

}  // namespace
