/*
 * Tests the numeric library against tabulated values, against second implementations compared bit
 * for bit, and against identities such as A v = lambda v. The eigenvalue tests follow one chain: a
 * symmetric matrix becomes cubic coefficients, the cubic gives roots, the roots come back in
 * descending order, and a root gives a vector. A matrix is passed as six numbers, the diagonal
 * first and then the entries (0,1), (0,2) and (1,2). The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "vq_gsl_linalg.h"
#include "vq_math.h"
#include "vq_math_lib.h"

namespace {

TEST(Iround, HalvesAwayFromZero)
{
  // The last two rows lie outside the int range by less than half a unit, so they still round onto
  // its ends. A further 0.1 on the first of them, 2147483647.5, rounds to 2^31 and belongs to the
  // next test.
  struct Case {
    double x;
    int expected;
  } const cases[] = {
    {0.0, 0}, {0.49, 0}, {0.5, 1}, {-0.5, -1}, {2.5, 3}, {-2.5, -3}, {-0.49, 0}, {1.4999, 1},
    {2147483647.4, INT_MAX}, {-2147483648.4, INT_MIN},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, iround(c.x)) << "x = " << c.x;
  }
}

TEST(Iround, OutOfRangeGivesIntMin)
{
  // Overflow does not saturate by sign: 1e20 and -1e20 both give INT_MIN, so a caller cannot tell
  // this result from a true -2^31.
  for (double x : {2147483647.5, 1e20, -1e20, NaN, Infinity}) {
    EXPECT_EQ(INT_MIN, iround(x)) << "x = " << x;
  }
}

// The rows at 0.0464 and 0.0465, with their mirror images 0.9536 and 0.9535, surround the point
// where the approximation changes formula, so a jump there would show.
TEST(NormcdfQuantile, MatchesScipyOnGrid)
{
  // scipy.stats.norm.ppf, from tests/runtime/gen_normcdf_quantile_grid.py (scipy 1.10.1).
  struct Case {
    double p;
    double z;
  } const grid[] = {
    {1e-09, -5.9978070150076865},
    {1e-06, -4.753424308822899},
    {0.0001, -3.7190164854556804},
    {0.001, -3.090232306167813},
    {0.01, -2.3263478740408408},
    {0.025, -1.9599639845400545},
    {0.0464, -1.680809102670804},
    {0.0465, -1.6797806567981286},
    {0.05, -1.6448536269514729},
    {0.1, -1.2815515655446004},
    {0.2, -0.8416212335729142},
    {0.3, -0.5244005127080409},
    {0.4, -0.2533471031357997},
    {0.45, -0.12566134685507402},
    {0.5, 0.0},
    {0.55, 0.12566134685507416},
    {0.6, 0.2533471031357997},
    {0.7, 0.5244005127080407},
    {0.8, 0.8416212335729143},
    {0.9, 1.2815515655446004},
    {0.95, 1.6448536269514722},
    {0.9535, 1.6797806567981288},
    {0.9536, 1.680809102670804},
    {0.975, 1.959963984540054},
    {0.99, 2.3263478740408408},
    {0.999, 3.090232306167813},
    {0.9999, 3.719016485455709},
    {0.999999, 4.753424308817087},
  };
  for (const Case &c : grid) {
    EXPECT_NEAR(c.z, Normcdf_Quantile(c.p), 1e-4) << "p = " << c.p;
  }
  // At p = 0.5 the central formula multiplies by r = 0.5 - 0.5 = 0, so the result is exactly zero
  // and needs no tolerance.
  EXPECT_EQ(0.0, Normcdf_Quantile(0.5));
}

TEST(NormcdfQuantile, OutsideTheOpenIntervalIsNaN)
{
  for (double p : {0.0, 1.0, -0.1, 1.5, NaN, Infinity}) {
    EXPECT_TRUE(std::isnan(Normcdf_Quantile(p))) << "p = " << p;
  }
}

// The two regions of the rational approximation, step by step with the published constants:
// a mistyped digit changes the result in bits that the comparison with scipy does not see.
double quantile_by_the_regions(double p)
{
  double sign = 1.0;
  double q = p;
  // The upper half is folded onto the lower one through z(p) = -z(1 - p): p = 0.7 is evaluated as
  // q = 0.3 with the sign turned.
  if (p > 0.5) {
    q = 1.0 - p;
    sign = -1.0;
  }
  // Central region. For q = 0.1, r = -0.4 and t = 0.16, the ratio is about 1.957 and the result
  // -0.4 * 3.204 = -1.2815.
  if (q >= 0.0465) {
    const double r = q - 0.5;
    const double t = r * r;
    const double ratio = (-0.652871358365296 * t + 0.195740115269792) / (t * t - 0.839293158122257 * t + 0.155331081623168);
    return sign * r * (1.246899760652504 + ratio);
  }
  // Tail region, in terms of s. For q = 0.001, s is about 3.717, the ratio 0.5975, and the result
  // 0.5975 + 0.0298 - 3.7176 = -3.0902.
  const double s = std::sqrt(-2.0 * std::log(q));
  const double ratio = (4.120411523939115 * s + 16.682320830719988) / (s * s + 8.759693508958634 * s + 7.173787663925508);
  return sign * (ratio + 0.02981418730820021 - 1.000182518730158 * s);
}

TEST(NormcdfQuantile, FollowsTheTwoRegionsBitForBit)
{
  // Exact equality also fixes the order of the operations: a change to Normcdf_Quantile that only
  // regroups the arithmetic can fail here while still passing the scipy grid.
  for (double p : {1e-300, 1e-9, 0.001, 0.02, 0.0464999, 0.0465, 0.1, 0.3, 0.4999, 0.5001, 0.7, 0.9535, 0.95351,
                   0.99, 0.999999}) {
    EXPECT_EQ(quantile_by_the_regions(p), Normcdf_Quantile(p)) << "p = " << p;
  }
}

TEST(CompareFloat, ScaledTolerance)
{
  // The tolerance is eps times a power of two taken from the operands' binary exponent, and a
  // negative exponent does not shrink it. For -3 and 3 it is 1.0 * 2^2 = 4, less than the distance
  // 6, hence -1. The result 1 is also what remains when no comparison holds, so it appears for a
  // NaN on either side and for equal values with eps 0.
  struct Case {
    double x, y, eps;
    int expected;
  } const cases[] = {
    {100.0, 100.0 + 1e-4, 1e-6, 0},  // tolerance 1e-6 * 2^7 = 1.28e-4
    {100.0, 100.0 + 2e-4, 1e-6, -1},
    {100.0 + 2e-4, 100.0, 1e-6, 1},
    {0.1, 0.1000001, 1e-8, -1},  // exponent -3: eps unchanged
    {0.1, 0.1 + 1e-9, 1e-8, 0},
    {0.0, 0.0, 0.0, 1},  // the tolerance must be strictly greater
    {0.0, 0.0, 1e-12, 0},
    {-3.0, 3.0, 1.0, -1},
    {NaN, 1.0, 1.0, 1},
    {1.0, NaN, 1.0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, Compare_Float(c.x, c.y, c.eps)) << c.x << " vs " << c.y << " eps " << c.eps;
  }
}

TEST(CubeRoot, ApproximatesCbrt)
{
  EXPECT_EQ(0.0, Cube_Root(0.0));
  // Both bounds are a relative error of 1e-7, the same as in the loop below: 3 * 1e-7 here and 2 *
  // 1e-7 for the root 2.
  EXPECT_NEAR(-3.0, Cube_Root(-27.0), 3e-7);
  EXPECT_NEAR(2.0, Cube_Root(8.0), 2e-7);
  // Every exponent residue, tiny and huge magnitudes, both signs.
  for (double x : {1e-300, 3e-12, 0.001, 0.125, 0.5, 0.7, 1.0, 2.0, 4.0, 10.0, 1234.5, 6.02e23, 1e300}) {
    for (double sx : {x, -x}) {
      EXPECT_NEAR(std::cbrt(sx), Cube_Root(sx), 1e-7 * std::fabs(std::cbrt(sx))) << "x = " << sx;
    }
  }
  EXPECT_EQ(Infinity, Cube_Root(Infinity));
  EXPECT_EQ(-Infinity, Cube_Root(-Infinity));
  EXPECT_TRUE(std::isnan(Cube_Root(NaN)));
}

// |x| = m 2^k, j = k - 3 (k / 3) moved into {0, -1, -2}, u = m 2^j, then P(u) / Q(u) scaled by
// 2^((k - j) / 3): the approximation as published, not a correctly rounded cube root.
double cube_root_by_the_rational_form(double x)
{
  // Valid for finite, nonzero x only: at x = 0 the constant terms would give 0.1636 / 1 instead of
  // 0, which is why zero is tested separately.
  int k = 0;
  const double m = std::frexp(std::fabs(x), &k);
  int j = k - 3 * (k / 3);
  // Division truncates toward zero, so only a positive k can leave j above 0. For x = 8, m = 0.5
  // and k = 4 give j = 1, moved to -2; then u = 0.125, whose root 0.5 is scaled by 2^((4 + 2) / 3)
  // = 4 to give 2. With j in {0, -1, -2}, u stays in [0.125, 1) and k - j is a multiple of 3.
  if (j > 0) {
    j -= 3;
  }
  const double u = std::ldexp(m, j);
  const double p = (((45.2548339756803 * u + 192.2798368355061) * u + 119.16548242855816) * u + 13.432501390862399) * u +
                   0.16361612265857542;
  const double q = (((14.808840932191346 * u + 151.97140510444356) * u + 168.52544141015682) * u + 33.99059413502156) * u +
                   1.0;
  const double r = std::ldexp(p / q, (k - j) / 3);
  return x < 0.0 ? -r : r;
}

TEST(CubeRoot, IsThePublishedRationalApproximation)
{
  // Exponents k of every residue modulo 3, positive and negative, and both signs of x.
  for (double x : {1e-300, 3e-12, 0.001, 0.1, 0.125, 0.3, 0.5, 0.7, 1.0, 2.0, 3.0, 4.0, 8.0, 27.0, 1234.5, 6.02e23}) {
    for (double sx : {x, -x}) {
      EXPECT_EQ(cube_root_by_the_rational_form(sx), Cube_Root(sx)) << "x = " << sx;
    }
  }
}

// Cube_Root splits the exponent on the bits: it must equal the frexp and ldexp form bit for bit at
// every magnitude, subnormals (every third draw) and the extremes included.
TEST(CubeRoot, EqualsTheRationalFormOnRandomBits)
{
  std::mt19937_64 gen(27);
  // Mask of the eleven exponent bits. Clearing them leaves a subnormal, which uniformly random
  // bits would produce only about once in two thousand draws.
  const uint64_t exponent = uint64_t{0x7ff} << 52;
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = gen();
    const double x = std::bit_cast<double>(i % 3 == 0 ? bits & ~exponent : bits);
    // An exponent of all ones is an infinity or a NaN, for which frexp gives no defined exponent
    // to compare with.
    if (!std::isfinite(x)) {
      continue;
    }
    // Compared as integers because == would accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<uint64_t>(cube_root_by_the_rational_form(x)), std::bit_cast<uint64_t>(Cube_Root(x))) << x;
  }
  // The smallest subnormal, the largest subnormal negated, the smallest normal number, and the
  // largest finite values of both signs.
  for (double x : {4.9406564584124654e-324, -2.2250738585072009e-308, 2.2250738585072014e-308,
                   1.7976931348623157e308, -1.7976931348623157e308}) {
    EXPECT_EQ(std::bit_cast<uint64_t>(cube_root_by_the_rational_form(x)), std::bit_cast<uint64_t>(Cube_Root(x))) << x;
  }
}

// The count is 3 for distinct roots, 2 as soon as a root repeats (even a triple one) and 1 when
// the other two are complex. With count 2 the repeated root fills sol[1] and sol[2]. The order is
// not sorted, so callers that need descending values must reorder them.
TEST(SolveCubic, RootOrderAndCounts)
{
  struct Case {
    double a, b, c, d;
    int count;
    double sol[3];
  } const cases[] = {
    {1, -6, 11, -6, 3, {3, 1, 2}},  // three distinct roots: sol[0] >= sol[2] >= sol[1]
    {2, -12, 22, -12, 3, {3, 1, 2}},
    {1, -3, 3, -1, 2, {1, 1, 1}},  // triple root
    {1, 0, -3, 2, 2, {-2, 1, 1}},  // (x - 1)^2 (x + 2): the simple root first
    {1, 0, 0, -8, 1, {2, 0, 0}},   // one real root, zero fillers
    {1, 0, 1, 0, 1, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    // The -99 shows whether each slot was written, including the zero fillers after a single root.
    double sol[3] = {-99, -99, -99};
    EXPECT_EQ(c.count, Solve_Cubic(c.a, c.b, c.c, c.d, sol)) << c.a << " " << c.b << " " << c.c << " " << c.d;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.sol[i], sol[i], 1e-6) << "root " << i << " of " << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
  }
}

// With count 0 the array keeps whatever it held, so the count must be checked before sol is read.
TEST(SolveCubic, NoRootLeavesSolutionUntouched)
{
  for (double a : {0.0, NaN}) {
    double sol[3] = {7, 8, 9};
    EXPECT_EQ(0, Solve_Cubic(a, 1, 2, 3, sol)) << "a = " << a;
    EXPECT_EQ(7, sol[0]);
    EXPECT_EQ(8, sol[1]);
    EXPECT_EQ(9, sol[2]);
  }
}

TEST(Polyeval, HornerAscendingCoefficients)
{
  // The second argument is the highest index, not the number of coefficients. Polyeval(c, 3, 2.0)
  // runs ((3 * 2 + 0.5) * 2 - 2) * 2 + 1 = 23. An index of 0 or -1 still reads c[0].
  const double c[] = {1.0, -2.0, 0.5, 3.0};
  EXPECT_EQ(1.0, Polyeval(c, -1, 5.0));
  EXPECT_EQ(1.0, Polyeval(c, 0, 5.0));
  EXPECT_EQ(1.0 - 2.0 * 5.0, Polyeval(c, 1, 5.0));
  EXPECT_EQ(1.0 - 2.0 * 2.0 + 0.5 * 4.0 + 3.0 * 8.0, Polyeval(c, 3, 2.0));
}

TEST(Mat3dEigenCoef, CharacteristicPolynomial)
{
  // Matrix rows (1, 4, 5), (4, 2, 6), (5, 6, 3).
  double coef[3];
  // The coefficients belong to x^3 + coef[0] x^2 + coef[1] x + coef[2]: minus the trace, -6; the
  // sum of the principal 2x2 minors, -66; and minus the determinant, -112. These small integers
  // are exact in double, so no tolerance is needed.
  Mat3d_Eigen_Coef(1, 2, 3, 4, 5, 6, coef);
  EXPECT_EQ(-6.0, coef[0]);
  EXPECT_EQ(2.0 + 6.0 + 3.0 - 16.0 - 25.0 - 36.0, coef[1]);
  EXPECT_EQ(-(6.0 + 240.0 - 36.0 - 50.0 - 48.0), coef[2]);  // -det
}

TEST(MatrixEigenValue, DiagonalMatrixDescending)
{
  double ev[3];
  EXPECT_EQ(0, Matrix_Eigen_Value_Cs(2, 5, 3, 0, 0, 0, ev));
  EXPECT_NEAR(5.0, ev[0], 1e-6);
  EXPECT_NEAR(3.0, ev[1], 1e-6);
  EXPECT_NEAR(2.0, ev[2], 1e-6);
}

TEST(MatrixEigenValue, RepeatedEigenvalues)
{
  struct Case {
    double m[6];
    double ev[3];
  } const cases[] = {
    {{-1, -1, -1, 0, 0, 0}, {-1, -1, -1}},
    {{2, 2, 1, 1, 0, 0}, {3, 1, 1}},  // rows (2, 1, 0), (1, 2, 0), (0, 0, 1)
    {{1, 1, 4, 0, 0, 0}, {4, 1, 1}},
  };
  for (const Case &c : cases) {
    double ev[3];
    EXPECT_EQ(0, Matrix_Eigen_Value_Cs(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], ev));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.ev[i], ev[i], 1e-5) << "eigenvalue " << i << " of case with expected " << c.ev[0];
    }
  }
}

// Matrices whose discriminant, through rounding at this scale, comes out at 1e-5 or more: the
// solver reports one root and zero fillers, and the ordering puts the fillers where the root's
// sign says.
TEST(MatrixEigenValue, OneRootAndItsZeroFillersDescend)
{
  struct Case {
    double m[6];
    // A positive root comes before the two zeros and a negative one after them, which keeps the
    // output descending.
    bool root_first;
  } const cases[] = {
    {{37999.25, 37999.25, 38005, 0.375, 1.625, 1.5}, true},
    {{37000.5, 37000, 36996, 0.25, -0.625, 1.625}, true},
    {{-22997.25, -22996, -22997.75, 0, -1.5, 0}, false},
    {{-40997.75, -40997.5, -40995.75, 0, 0, -0.5}, false},
  };
  for (const Case &c : cases) {
    double coef[3];
    Mat3d_Eigen_Coef(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], coef);
    double sol[3];
    // Confirms that the matrix really reaches the one-root branch. In exact arithmetic a symmetric
    // matrix has three real eigenvalues, so without this check a change in rounding could leave
    // the test covering another branch.
    ASSERT_EQ(1, Solve_Cubic(1.0, coef[0], coef[1], coef[2], sol)) << "case with a = " << c.m[0];
    double ev[3] = {-1, -1, -1};
    EXPECT_EQ(0, Matrix_Eigen_Value_Cs(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], ev));
    const double expected[3] = {c.root_first ? sol[0] : 0.0, 0.0, c.root_first ? 0.0 : sol[0]};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(expected[i], ev[i]) << "eigenvalue " << i << " of case with a = " << c.m[0];
    }
  }
}

// The return value is 1 on failure, the reverse of Solve_Cubic, where 0 means no root. The output
// is also zeroed here rather than left alone.
TEST(MatrixEigenValue, NaNEntryReportsNoRoot)
{
  double ev[3] = {7, 7, 7};
  EXPECT_EQ(1, Matrix_Eigen_Value_Cs(NaN, 1, 1, 0, 0, 0, ev));
  EXPECT_EQ(0.0, ev[0]);
  EXPECT_EQ(0.0, ev[1]);
  EXPECT_EQ(0.0, ev[2]);
}

TEST(MatrixEigenVector, Ladder)
{
  // Each row is aimed at one rule, named in its first field. In the cross product row, A - 3I has
  // the rows (-2, 0, 0) and (0, -1, 0), whose product (0, 0, 2) is normalised to (0, 0, 1). In the
  // last row they are (-1, 1, 0) and (1, -1, 0), whose product is zero, so callers cannot assume a
  // vector of unit length.
  struct Case {
    const char *rule;
    double a, b, c, d, e, f, r;
    double v[3];
  } const cases[] = {
    {"r at the tolerance: zero, not normalised", 1, 2, 3, 0, 0, 0, 1e-5, {0, 0, 0}},
    {"r = 0", 1, 2, 3, 0, 0, 0, 0, {0, 0, 0}},
    {"a and b small", 1e-6, 0, 4, 0, 0, 0, 4, {0, 0, 1}},
    {"a and c small", 0, 4, 1e-6, 0, 0, 0, 4, {0, 1, 0}},
    {"b and c small", 4, 0, 0, 0, 0, 0, 4, {1, 0, 0}},
    {"c small: (-d, a - r, 0)", 3, 3, 0, 1, 0, 0, 4, {-0.7071067811865475, -0.7071067811865475, 0}},
    {"a small: (0, -f, b - r)", 0, 3, 3, 0, 0, 1, 4, {0, -0.7071067811865475, -0.7071067811865475}},
    {"b small: (-e, 0, a - r)", 3, 0, 3, 0, 1, 0, 4, {-0.7071067811865475, 0, -0.7071067811865475}},
    {"cross product", 1, 2, 3, 0, 0, 0, 3, {0, 0, 1}},
    {"parallel rows give the zero vector", 2, 2, 1, 1, 0, 0, 3, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    double v[3] = {-9, -9, -9};
    Matrix_Eigen_Vector_Cs(c.a, c.b, c.c, c.d, c.e, c.f, c.r, v);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.v[i], v[i], 1e-12) << c.rule << ", component " << i;
    }
  }
}

TEST(MatrixEigen, RandomSymmetricMatricesSatisfyTheEigenEquation)
{
  std::mt19937 gen(20261212);
  std::uniform_real_distribution<double> entry(-5.0, 5.0);
  for (int trial = 0; trial < 200; ++trial) {
    const double a = entry(gen) + 10.0, b = entry(gen) + 10.0, c = entry(gen) + 10.0;
    const double d = entry(gen), e = entry(gen), f = entry(gen);
    double ev[3];
    ASSERT_EQ(0, Matrix_Eigen_Value_Cs(a, b, c, d, e, f, ev));
    EXPECT_GE(ev[0], ev[1]);
    EXPECT_GE(ev[1], ev[2]);
    EXPECT_NEAR(a + b + c, ev[0] + ev[1] + ev[2], 1e-6);
    for (double lambda : ev) {
      // Matrix_Eigen_Vector_Cs returns the zero vector for an eigenvalue at or below this
      // tolerance, so there is no direction to check.
      if (lambda <= 1e-5) {
        continue;
      }
      double v[3];
      Matrix_Eigen_Vector_Cs(a, b, c, d, e, f, lambda, v);
      const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // Must come before the equation is checked, since a zero vector would satisfy A v = lambda v
      // for any lambda.
      ASSERT_NEAR(1.0, norm, 1e-9) << "trial " << trial;
      const double av[3] = {a * v[0] + d * v[1] + e * v[2], d * v[0] + b * v[1] + f * v[2],
                            e * v[0] + f * v[1] + c * v[2]};
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(lambda * v[i], av[i], 1e-4) << "trial " << trial << ", lambda " << lambda;
      }
    }
  }
}

TEST(ArrayExtrema, FirstStrictlyBetterElement)
{
  const int ints[] = {3, -7, 9, -7, 9};
  // Values beyond 32 bits, so narrowing to int inside minlong or maxlong would change the result.
  const long longs[] = {5, 4000000000L, -4000000000L};
  const float floats[] = {1.5f, -2.5f, 8.25f};
  const double doubles[] = {NaN, 1.0, 5.0};
  const double later_nan[] = {1.0, NaN, 5.0, -2.0};
  EXPECT_EQ(-7, minint(ints, 5));
  EXPECT_EQ(9, maxint(ints, 5));
  EXPECT_EQ(-4000000000L, minlong(longs, 3));
  EXPECT_EQ(4000000000L, maxlong(longs, 3));
  EXPECT_EQ(-2.5f, minfloat(floats, 3));
  EXPECT_EQ(8.25f, maxfloat(floats, 3));
  EXPECT_TRUE(std::isnan(maxdouble(doubles, 3)));  // a NaN start is never replaced
  EXPECT_EQ(5.0, maxdouble(later_nan, 4));
  EXPECT_EQ(-2.0, mindouble(later_nan, 4));
}

TEST(ArrayExtrema, NonPositiveLengthReportsAndReturnsZero)
{
  const int ints[] = {4};
  const long longs[] = {4};
  const float floats[] = {4};
  const double doubles[] = {4};
  struct Case {
    const char *name;
    // Lambdas without captures convert to this pointer type, so one table can drive functions over
    // four element types. The values used, 0 and 4, convert to double exactly.
    double (*call)(const void *array, long length);
    const void *array;
  } const cases[] = {
    {"minint", [](const void *p, long n) -> double { return minint(static_cast<const int *>(p), n); }, ints},
    {"maxint", [](const void *p, long n) -> double { return maxint(static_cast<const int *>(p), n); }, ints},
    {"mindouble", [](const void *p, long n) { return mindouble(static_cast<const double *>(p), n); }, doubles},
    {"maxdouble", [](const void *p, long n) { return maxdouble(static_cast<const double *>(p), n); }, doubles},
    {"minfloat", [](const void *p, long n) -> double { return minfloat(static_cast<const float *>(p), n); }, floats},
    {"maxfloat", [](const void *p, long n) -> double { return maxfloat(static_cast<const float *>(p), n); }, floats},
    {"minlong", [](const void *p, long n) -> double { return minlong(static_cast<const long *>(p), n); }, longs},
    {"maxlong", [](const void *p, long n) -> double { return maxlong(static_cast<const long *>(p), n); }, longs},
  };
  for (const Case &c : cases) {
    for (long length : {0L, -3L}) {
      testing::internal::CaptureStderr();
      const double result = c.call(c.array, length);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(0.0, result) << c.name;
      EXPECT_EQ(std::string("Invalid array length in ") + c.name + "\n", err);
    }
    EXPECT_EQ(4.0, c.call(c.array, 1)) << c.name;
  }
}

TEST(IntegerUtilities, SignAndSwitch)
{
  // INT_MIN has no positive counterpart in int, so a sign worked out by negating the argument
  // would overflow here.
  EXPECT_EQ(1, signint(42));
  EXPECT_EQ(0, signint(0));
  EXPECT_EQ(-1, signint(INT_MIN));
  int x = 3, y = -5;
  switchint(&x, &y);
  EXPECT_EQ(-5, x);
  EXPECT_EQ(3, y);
}

}  // namespace
