/*
 * Checks dense LU factoring, solving and printing, plus the tridiagonal and cubic spline solvers,
 * mostly by putting each result back into the equations it should satisfy. Matrix copies its
 * input, and decompose() overwrites that copy with the factors and fills p with the row order, so
 * solving, printing and product() are meaningful only afterwards. The solvers write the solution
 * over the right-hand side, which is why the tests keep the original input. Seeds are fixed so
 * that failures repeat, and diagnostics are compared word for word through captured stderr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "locale_guard.hpp"
#include "lu_matrix.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A dense matrix with its own storage and the row-pointer view the module works on.
struct Matrix {
  int n;
  std::vector<double> store;
  // These point into store, so store must keep its size after construction; a reallocation would
  // leave them dangling.
  std::vector<double *> rows;
  // Starts as the identity. After decompose(), p[i] is the index of the original row that now
  // stands at position i.
  std::vector<int> p;

  explicit Matrix(const std::vector<std::vector<double>> &m)
      : n(static_cast<int>(m.size())), store(m.size() * m.size()), rows(m.size()), p(m.size())
  {
    for (int i = 0; i < n; ++i) {
      rows[i] = &store[static_cast<size_t>(i) * n];
      for (int j = 0; j < n; ++j) {
        rows[i][j] = m[i][j];
      }
      p[i] = i;
    }
  }
  // Replaces the entries by the factors and returns the sign of the row permutation, +1 or -1,
  // which LU_Determinant needs as its last argument.
  int decompose() { return LU_Decompose(n, rows.data(), p.data()); }
  // Entry (i, j) of L U from the factors.
  double product(int i, int j) const
  {
    double s = 0.0;
    // Both factors share one array, and the unit diagonal of L is not stored: at k == i the slot
    // holds a U entry, so 1.0 stands in. Terms past min(i, j) would hit the zero half of L or U.
    // For factors {{1, 2}, {-1, 7}}, entry (1, 1) is -1 * 2 + 1 * 7 = 5.
    for (int k = 0; k <= std::min(i, j); ++k) {
      s += (k == i ? 1.0 : rows[i][k]) * rows[k][j];
    }
    return s;
  }
};

std::vector<std::vector<double>> random_matrix(int n, std::mt19937 &rng)
{
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> m(n, std::vector<double>(n));
  for (auto &row : m) {
    for (double &x : row) {
      x = u(rng);
    }
  }
  return m;
}

TEST(LuDecompose, FactorsReproduceThePermutedRows)
{
  std::mt19937 rng(38);
  for (int n : {1, 2, 3, 5, 8, 13}) {
    SCOPED_TRACE(n);
    const auto a = random_matrix(n, rng);
    // The factoring overwrites m, so a stays untouched as the reference for both the product and
    // the residual.
    Matrix m(a);
    const int sign = m.decompose();
    std::vector<bool> seen(n);
    int inversions = 0;
    for (int i = 0; i < n; ++i) {
      ASSERT_GE(m.p[i], 0);
      ASSERT_LT(m.p[i], n);
      seen[m.p[i]] = true;
      for (int j = i + 1; j < n; ++j) {
        // The parity of the inversions gives the sign independently of the swaps made: p = {2, 0,
        // 1} has the two inversions 2 > 0 and 2 > 1, hence +1.
        inversions += m.p[i] > m.p[j];
      }
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(m.product(i, j), a[m.p[i]][j], 1e-13) << i << "," << j;
      }
    }
    // With n entries in range, n distinct marks mean that no row was lost or used twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n);
    EXPECT_EQ(sign, inversions % 2 == 0 ? 1 : -1);

    // Solve: the residual of the original system.
    std::vector<double> b(n), x(n);
    for (int i = 0; i < n; ++i) {
      b[i] = x[i] = i - 0.5 * n;
    }
    // x goes in as the right-hand side in the original row order and comes back as the solution.
    // The residual below therefore uses a without applying p.
    LU_Solve(n, m.rows.data(), x.data(), m.p.data());
    for (int i = 0; i < n; ++i) {
      double r = -b[i];
      for (int j = 0; j < n; ++j) {
        r += a[i][j] * x[j];
      }
      EXPECT_NEAR(r, 0.0, 1e-11) << i;
    }
  }
}

TEST(LuDecompose, RowSwapAndDeterminant)
{
  // The zero in the corner cannot serve as a pivot, so a swap is forced. The factors then have the
  // diagonal 1, 1, and the determinant -1 comes from the sign alone.
  Matrix m({{0, 1}, {1, 0}});
  const int sign = m.decompose();
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(m.p, (std::vector<int>{1, 0}));
  EXPECT_EQ(LU_Determinant(2, m.rows.data(), sign), -1.0);

  Matrix d({{2, 0, 0}, {0, 3, 0}, {0, 0, -4}});
  EXPECT_EQ(LU_Determinant(3, d.rows.data(), d.decompose()), -24.0);
}

TEST(LuDecompose, PivotTiesGoToTheFirstRow)
{
  // Both rows have scaled candidates 1 in column 0: no swap.
  Matrix m({{1, 2}, {-1, 5}});
  EXPECT_EQ(m.decompose(), 1);
  EXPECT_EQ(m.p, (std::vector<int>{0, 1}));
  // The multiplier is stored where the entry was eliminated: -1 / 1 = -1, and the second pivot
  // becomes 5 - (-1) * 2 = 7.
  EXPECT_EQ(m.rows[1][0], -1.0);
  EXPECT_EQ(m.rows[1][1], 7.0);
}

TEST(LuDecompose, TinyPivotsAreReplacedNegativeOnesKept)
{
  struct Case {
    const char *name;
    std::vector<std::vector<double>> a;
    // For the first case this is 3 - (1 / -2) * 1 = 3.5; for the second, 2 - 1 * 2 = 0 is replaced
    // by 1e-20.
    double pivot;  // the second pivot after decomposition
    bool warns;
  } const cases[] = {
    {"negative pivots kept", {{-2, 1}, {1, 3}}, 3.5, false},
    {"zero pivot becomes +1e-20", {{1, 2}, {1, 2}}, 1e-20, true},
    {"tiny negative pivot keeps its sign", {{1, 0}, {0, -1e-25}}, -1e-20, true},
    {"exactly 1e-20 is not tiny", {{1, 0}, {0, 1e-20}}, 1e-20, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Matrix m(k.a);
    CaptureStderr();
    m.decompose();
    // Reading the capture also ends it, so each case needs its own start. Comparing the whole text
    // rules out a second warning as well.
    EXPECT_EQ(GetCapturedStderr(), k.warns ? "Warning: pivot magnitude is less than 1e-20, setting to this value\n" : "");
    EXPECT_EQ(m.rows[1][1], k.pivot);
  }
  Matrix neg({{-2, 1}, {1, 3}});
  neg.decompose();
  EXPECT_EQ(neg.rows[0][0], -2.0);
}

TEST(LuDecomposeDeathTest, ZeroRowIsSingular)
{
  Matrix m({{1, 2, 3}, {0, 0, 0}, {4, 5, 6}});
  // The statement runs in a child process, which is expected to exit with code 1. The anchors in
  // the pattern allow no output besides the message.
  EXPECT_EXIT(m.decompose(), testing::ExitedWithCode(1), "^Singular Matrix!\n$");
}

TEST(LuDecompose, NothingChangesBelowSizeOne)
{
  double x = 3.0;
  double *row = &x;
  int p = 7;
  // An empty permutation has the sign +1, and the empty product of pivots leaves the sign passed
  // to LU_Determinant unchanged.
  EXPECT_EQ(LU_Decompose(0, &row, &p), 1);
  LU_Solve(0, &row, &x, &p);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(p, 7);
  EXPECT_EQ(LU_Determinant(0, &row, -1), -1.0);
}

TEST(ShowLuProduct, PrintsTheRowsOfLTimesU)
{
  // Scaled candidates 1/2 and 4/4: the rows swap, and every entry of the factors and of L U is
  // exact. In the second matrix (candidates 0.4 and 0.05) they do not.
  Matrix m({{1, 2}, {4, 1}});
  m.decompose();
  // This locale writes decimal commas, whereas the expected text has points, so the printing must
  // not follow the locale in force.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  Show_LU_Product(f, 2, m.rows.data(), m.p.data());
  Matrix r({{0.5, -1.25}, {0.1, 2}});
  r.decompose();
  Show_LU_Product(f, 2, r.rows.data(), r.p.data());
  rewind(f);
  char buf[256] = {};
  const size_t got = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, got), "\nLU Product:\n 4 1\n 1 2\n\nLU Product:\n 0.5 -1.25\n 0.1 2\n");
}

TEST(ShowLuProduct, RandomMatrixRowsAgreeWithThePermutation)
{
  std::mt19937 rng(7);
  const auto a = random_matrix(6, rng);
  Matrix m(a);
  m.decompose();
  FILE *f = tmpfile();
  Show_LU_Product(f, 6, m.rows.data(), m.p.data());
  rewind(f);
  std::string text;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = fgetc(f)) != EOF;) {
    text += static_cast<char>(c);
  }
  fclose(f);
  ASSERT_EQ(text.rfind("\nLU Product:\n", 0), 0u);
  // 13 is the length of the heading, counting both of its newlines.
  std::istringstream in(text.substr(13));
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      double v;
      ASSERT_TRUE(in >> v);
      // The printed text carries fewer digits than a double, hence a relative tolerance; the small
      // constant covers entries close to zero.
      EXPECT_NEAR(v, a[m.p[i]][j], 1e-5 * std::fabs(a[m.p[i]][j]) + 1e-12);
    }
  }
}

// Residual of the tridiagonal system as the header states it, cyclic corners included.
double tdg_residual(int n, const std::vector<double> &a, const std::vector<double> &b, const std::vector<double> &c,
                    const std::vector<double> &rhs, const std::vector<double> &x)
{
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    // Adding n before the remainder keeps the index non-negative at i = 0, where a[0] meets x[n -
    // 1]. For n = 1 all three coefficients multiply x[0].
    const double r = a[i] * x[(i - 1 + n) % n] + b[i] * x[i] + c[i] * x[(i + 1) % n] - rhs[i];
    worst = std::max(worst, std::fabs(r));
  }
  return worst;
}

TEST(TdgSolve, PlainAndCyclicSystems)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 2, 3, 4, 7, 40, 300}) {
    for (bool cyclic : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (cyclic ? " cyclic" : " plain"));
      std::vector<double> a(n), b(n), c(n), v(n);
      for (int i = 0; i < n; ++i) {
        a[i] = u(rng), c[i] = u(rng), v[i] = u(rng);
        // The diagonal is at least 2 while the two neighbours add up to at most 2 in magnitude,
        // which keeps the random systems well away from singular.
        b[i] = 3.0 + u(rng);
      }
      if (!cyclic) {
        // No flag tells the solver which kind it gets: zero corners are what makes a system plain.
        a[0] = 0.0, c[n - 1] = 0.0;
      }
      const std::vector<double> rhs = v;
      const std::vector<double> a0 = a, b0 = b, c0 = c;
      ASSERT_EQ(TDG_Solve(n, a.data(), b.data(), c.data(), v.data()), 0);
      EXPECT_EQ(a, a0);
      EXPECT_EQ(b, b0);
      EXPECT_EQ(c, c0);
      EXPECT_LT(tdg_residual(n, a, b, c, rhs, v), 1e-13);
    }
  }
}

TEST(TdgSolve, ZeroAndTinyPivots)
{
  std::vector<double> a = {0, 1, 1}, b = {0, 2, 2}, c = {1, 1, 0}, v = {1, 2, 3};
  CaptureStderr();
  EXPECT_EQ(TDG_Solve(3, a.data(), b.data(), c.data(), v.data()), 1);
  EXPECT_EQ(GetCapturedStderr(), "Singular Matrix!\n");

  // The second pivot is 1 - 1 * 1 = 0 after elimination.
  std::vector<double> b2 = {1, 1, 2}, v2 = {1, 2, 3};
  CaptureStderr();
  // a and c are used again after the first solve, which works because the coefficients are left
  // unchanged; b and v are fresh.
  EXPECT_EQ(TDG_Solve(3, a.data(), b2.data(), c.data(), v2.data()), 1);
  EXPECT_EQ(GetCapturedStderr(), "Singular Matrix!\n");

  std::vector<double> tb = {1e-21, 1, 1}, tv = {1, 1, 1};
  std::vector<double> ta = {0, 0, 0}, tc = {0, 0, 0};
  CaptureStderr();
  EXPECT_EQ(TDG_Solve(3, ta.data(), tb.data(), tc.data(), tv.data()), 0);
  EXPECT_EQ(GetCapturedStderr(), "Warning: pivot magnitude is less than 1e-20, setting to this value\n");
  // The pivot 1e-21 is raised to 1e-20, so the first unknown is 1 / 1e-20.
  EXPECT_EQ(tv[0], 1e20);

  // Cyclic 2 x 2 with both rows x0 + x1 (corners a[0] and c[1]): the last pivot is 0.
  std::vector<double> cyc_a = {1, 0}, cyc_b = {1, 1}, cyc_c = {0, 1}, cyc_v = {1, 1};
  CaptureStderr();
  EXPECT_EQ(TDG_Solve(2, cyc_a.data(), cyc_b.data(), cyc_c.data(), cyc_v.data()), 1);
  EXPECT_EQ(GetCapturedStderr(), "Singular Matrix!\n");
}

TEST(TdgSolve, NothingChangesBelowSizeOne)
{
  double a = 1, b = 2, c = 3, v = 4;
  EXPECT_EQ(TDG_Solve(0, &a, &b, &c, &v), 0);
  EXPECT_EQ(v, 4.0);
}

// Residual of the spline system as the header states it.
double spline_residual(const std::vector<double> &y, const std::vector<double> &s, bool circular)
{
  const int n = static_cast<int>(y.size());
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    double lhs, rhs;
    if (i == 0) {
      // Needs at least two samples. For n = 2 in the circular case s[1] and s[n - 1] coincide and
      // y[1] - y[n - 1] is 0, so both slopes must come out as 0.
      lhs = circular ? 4 * s[0] + s[1] + s[n - 1] : 2 * s[0] + s[1];
      rhs = circular ? y[1] - y[n - 1] : y[1] - y[0];
    } else if (i == n - 1) {
      lhs = circular ? s[n - 2] + 4 * s[n - 1] + s[0] : s[n - 2] + 2 * s[n - 1];
      rhs = circular ? y[0] - y[n - 2] : y[n - 1] - y[n - 2];
    } else {
      lhs = s[i - 1] + 4 * s[i] + s[i + 1];
      rhs = y[i + 1] - y[i - 1];
    }
    worst = std::max(worst, std::fabs(lhs - rhs));
  }
  return worst;
}

TEST(CubicSpline, SolvesBothSystems)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int n : {2, 3, 4, 9, 200}) {
    for (int circular : {0, 1}) {
      SCOPED_TRACE(std::to_string(n) + (circular ? " circular" : " open"));
      std::vector<double> y(n);
      for (double &x : y) {
        x = u(rng);
      }
      // The samples are replaced by the slopes in place, so y is kept for the residual.
      std::vector<double> s = y;
      Cubic_Spline(n, s.data(), circular);
      EXPECT_LT(spline_residual(y, s, circular), 1e-12);
    }
  }
  // A straight line: every slope coefficient is the same, 1/3 of the rise per sample.
  std::vector<double> line = {1, 3, 5, 7, 9};
  Cubic_Spline(5, line.data(), 0);
  for (double x : line) {
    EXPECT_NEAR(x, 2.0 / 3.0, 1e-15);
  }
}

TEST(CubicSpline, NothingChangesBelowTwoSamples)
{
  double v = 42.0;
  Cubic_Spline(1, &v, 0);
  Cubic_Spline(1, &v, 1);
  Cubic_Spline(0, &v, 1);
  EXPECT_EQ(v, 42.0);
}

}  // namespace
