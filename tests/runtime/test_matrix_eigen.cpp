/*
 * Checks functions that work element by element on fields of symmetric 3 x 3 matrices: the trace,
 * the second invariant, the determinant, a ratio built from them, a score taken from the
 * eigenvalues, and a curvature. A field is spread over six matrices, the diagonal a, b, c followed
 * by the off-diagonal d, e, f, and a small owner type builds and releases them. Hand-worked cases
 * come first, then seeded fields compared exactly with references that repeat the order and
 * precision of the arithmetic, and last the zero, wrapping and truncating results of integer
 * types.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "matrix_fixture.hpp"
#include "vq_math.h"

namespace {

using vq_test::E;
using vq_test::Matrix;
using vq_test::Sizes;

template <typename M>
using EigenField = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(EigenField, vq_test::Matrix_Types, vq_test::Matrix_Names);

// Writes the values in storage order, converted to the element type. The list must not be longer
// than the matrix, because the loop follows the list and not the dimensions. The caller owns the
// result.
template <typename M>
M *filled(const Sizes &dim, const std::vector<double> &values)
{
  M *m = Matrix<M>::make(dim.data(), static_cast<ndim_type>(dim.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    m->array[i] = static_cast<E<M>>(values[i]);
  }
  return m;
}

// Six matrices holding a field of symmetric matrices (a, b, c, d, e, f), or one such matrix.
template <typename M>
struct Field {
  using A = Matrix<M>;
  // Ordered a to f and owned by the object, which kills them when it goes out of scope. A call
  // that returns one of these as its result must not have that result killed by the test.
  M *m[6];
  Field(const Sizes &dim, const std::vector<std::vector<double>> &components)
  {
    for (int k = 0; k < 6; ++k) {
      m[k] = filled<M>(dim, components[k]);
    }
  }
  // Needs six values: each is stored at the next index, and the destructor kills six pointers.
  // Braces select this constructor, with one element per matrix, while parentheses with a shape
  // select the one above.
  Field(std::initializer_list<double> abcdef)
  {
    int k = 0;
    for (double v : abcdef) {
      m[k++] = filled<M>({1}, {v});
    }
  }
  ~Field()
  {
    for (M *x : m) {
      A::kill(x);
    }
  }
  // A copy would hold the same six pointers, and both destructors would kill them.
  Field(const Field &) = delete;
  Field &operator=(const Field &) = delete;

  // Runs an operation with a null result, reads the first element and kills the matrix. The value
  // is read after it was stored, so it shows the wrapping or truncation of the element type.
  template <typename Op>
  double one(Op op) const
  {
    M *r = op(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
    const double v = static_cast<double>(r->array[0]);
    A::kill(r);
    return v;
  }
  double score() const { return one(A::eigen3_score); }
  double coeffd() const { return one(A::eigen3_coeffd); }
  double coeff1() const { return one(A::eigen3_coeff1); }
  double coeff0() const { return one(A::eigen3_coeff0); }
  // The trace needs the diagonal alone, so this member takes three inputs and cannot go through
  // one().
  double coeff2() const
  {
    M *r = A::eigen3_coeff2(m[0], m[1], m[2], nullptr);
    const double v = static_cast<double>(r->array[0]);
    A::kill(r);
    return v;
  }
};

TYPED_TEST(EigenField, TheSmallCases)
{
  const bool real = std::is_floating_point_v<E<TypeParam>>;
  const bool u8 = std::is_same_v<E<TypeParam>, vq_uint8>;
  {
    // The trace is 2 + 5 + 3 = 10, the second invariant 10 + 15 + 6 = 31 and the determinant 30.
    // Score and Coeffd are 0 because the trace is not negative.
    const Field<TypeParam> f{2, 5, 3, 0, 0, 0};
    EXPECT_EQ(10.0, f.coeff2());
    EXPECT_EQ(31.0, f.coeff1());
    EXPECT_EQ(30.0, f.coeff0());
    EXPECT_EQ(0.0, f.score());
    EXPECT_EQ(0.0, f.coeffd());
  }
  // The remaining cases need negative diagonals, which uint8 cannot hold.
  if (u8) {
    return;
  }
  // (a, b, c) diagonal; the score and Coeffd of the real members.
  struct Case {
    double a, b, c;
    double score;
    double coeffd;
  };
  // Take (-4, -4, 2): the two negative eigenvalues give sqrt(16) = 4 and the positive one takes
  // off half of itself, so the score is 4 - 1 = 3. Coeffd divides I2 by the cube root of |I3| plus
  // 1, and is 0 unless the trace is negative and I2 positive. For (-4, -4, 0) that is 16 / (0 + 1)
  // = 16.
  const Case cases[] = {
      {-4, -4, 0, 4, 16},  // I2 = 16, I3 = 0
      {-4, -4, 2, 3, 0},   // I2 = 0
      {-4, -4, -2, 2, 32 / (std::cbrt(32.0) + 1)},
      {-6, 1, 1, 1, 0},    // one negative eigenvalue: the largest one, not 0
      {-1, 2, 2, 0, 0},    // trace >= 0
      {-5, 1, 1, 1, 0},    // I2 = -9
      {-2, -3, 4, std::sqrt(6.0) - 2, 0},
  };
  for (const Case &c : cases) {
    const Field<TypeParam> f{c.a, c.b, c.c, 0, 0, 0};
    if (real) {
      EXPECT_NEAR(c.score, f.score(), 1e-5) << c.a << " " << c.b << " " << c.c;
      EXPECT_NEAR(c.coeffd, f.coeffd(), 1e-5) << c.a << " " << c.b << " " << c.c;
    }
  }
  if (!real) {
    // The truncated square root is stored before r0 is added: 2 + (-4 / 2).
    EXPECT_EQ(0.0, (Field<TypeParam>{-2, -3, 4, 0, 0, 0}.score()));
    EXPECT_EQ(0.0, (Field<TypeParam>{-1, 2, 2, 0, 0, 0}.score()));
    // I2 = 32 stored, I3 = -32: 32 / (cbrt 32 + 1) = 7.67 truncated.
    EXPECT_EQ(7.0, (Field<TypeParam>{-4, -4, -2, 0, 0, 0}.coeffd()));
  }
}

TYPED_TEST(EigenField, CurvatureWithFlatFirstDerivativesIsMinusTheTrace)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  const Sizes dim{3, 2};
  // With the last three components at 0 each denominator is 1, so the result is -(a + b + c). The
  // first element is -(1 + 0 + 9) = -10.
  const Field<TypeParam> f(dim, {{1, 2, 3, 4, 5, 6}, {0, 7, 1, 2, 3, 0}, {9, 0, 1, 2, 1, 0}, {0, 0, 0, 0, 0, 0},
                                 {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
  TypeParam *r = A::eigen3_curvature(f.m[0], f.m[1], f.m[2], f.m[3], f.m[4], f.m[5], nullptr);
  if constexpr (std::is_same_v<T, vq_uint8>) {
    // Negated modulo 256.
    EXPECT_EQ(std::vector<T>({246, 247, 251, 248, 247, 250}), this->elements(r));
  } else {
    EXPECT_EQ(this->list({-10, -9, -5, -8, -9, -6}), this->elements(r));
  }
  // With slopes 1, 2 and 3: the terms 1/2^1.5, 2/5^1.5 and 3/10^1.5 of a unit second derivative.
  const Field<TypeParam> g(Sizes{1}, {{1}, {2}, {3}, {1}, {2}, {3}});
  A::eigen3_curvature(g.m[0], g.m[1], g.m[2], g.m[3], g.m[4], g.m[5], r);
  if constexpr (std::is_floating_point_v<T>) {
    EXPECT_NEAR(-(1 / std::pow(2.0, 1.5) + 2 / std::pow(5.0, 1.5) + 3 / std::pow(10.0, 1.5)), r->array[0], 1e-6);
  } else {
    // Each partial sum is truncated toward zero before the next term (0.35, 0.18, 0.09).
    EXPECT_EQ(T(0), r->array[0]);
  }
  A::kill(r);
}

// The tube score as the steps state it, one element at a time, through the exported Solve_Cubic,
// in the arithmetic of the real member T.
template <typename T>
T reference_score(T a, T b, T c, T d, T e, T f)
{
  // A trace of zero or more ends the work before the cubic is solved. The additions are grouped as
  // written because another grouping can round differently.
  if ((a + b) + c >= 0) {
    return 0;
  }
  // p2, p1 and p0 are the coefficients of x^3 + p2 x^2 + p1 x + p0, whose roots are the
  // eigenvalues: minus the trace, the second invariant and minus the determinant. For diag(-4, -4,
  // 2) this is x^3 + 6x^2 - 32, with roots 2, -4 and -4.
  const double p2 = static_cast<double>((-a - b) - c);
  const double p1 = static_cast<double>(((a * b + b * c) + c * a) - e * e - d * d - f * f);
  double p0 = -static_cast<double>(a * b * c) - 2.0 * static_cast<double>(d) * e * f;
  // Each product is formed in T and then added in double, one at a time. Merging these lines or
  // widening earlier would change the rounding and break the exact comparison.
  p0 += static_cast<double>(a * f * f);
  p0 += static_cast<double>(c * d * d);
  p0 += static_cast<double>(b * e * e);
  double r[3];
  if (Solve_Cubic(1.0, p2, p1, p0, r) < 1) {
    return 0;
  }
  if (r[1] > r[0]) {
    std::swap(r[0], r[1]);
    if (r[2] > r[0]) {
      std::swap(r[0], r[2]);
    }
  }
  T s = 0;
  double r0 = r[0];
  if (r[1] < 0 && r[2] < 0) {
    // The root is rounded to T before r0 is added, so there are two roundings and not one.
    s = static_cast<T>(std::sqrt(r[1] * r[2]));
    if (r0 > 0) {
      r0 = -r0 / 2;
    }
  }
  s = static_cast<T>(s + r0);
  // A large positive root can outweigh the other two: for -8, -1 and 8 the score is sqrt(8) - 4,
  // which is negative and becomes 0.
  return s < 0 ? 0 : s;
}

template <typename M>
using EigenFieldReal = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(EigenFieldReal, vq_test::Matrix_Real_Types, vq_test::Matrix_Names);

// Seeded symmetric fields, Hessian-like (both signs, traces of both signs, some repeated
// diagonals): the field loop equals the element-by-element reference bit for bit, also when the
// result is one of the inputs.
TYPED_TEST(EigenFieldReal, ScoreEqualsSolveCubicElementByElement)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  std::mt19937 gen(142);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  const Sizes dim{17, 13, 11};
  const size_t n = vq_test::naive_count(dim);
  std::vector<std::vector<double>> comp(6, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 6; ++k) {
      comp[k][i] = value(gen);
    }
    // Every seventh element gets a == b and no off-diagonal part, so a is an eigenvalue twice and
    // the cubic has a repeated root.
    if (i % 7 == 0) {
      comp[1][i] = comp[0][i];
      comp[3][i] = comp[4][i] = comp[5][i] = 0;
    }
  }
  Field<TypeParam> f(dim, comp);
  TypeParam *r = A::eigen3_score(f.m[0], f.m[1], f.m[2], f.m[3], f.m[4], f.m[5], nullptr);
  size_t nonzero = 0;
  for (size_t i = 0; i < n; ++i) {
    const T expected = reference_score<T>(f.m[0]->array[i], f.m[1]->array[i], f.m[2]->array[i], f.m[3]->array[i],
                                          f.m[4]->array[i], f.m[5]->array[i]);
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // Compares bit patterns, so 0 and -0 count as different, which == would hide.
    ASSERT_EQ(std::bit_cast<Bits>(expected), std::bit_cast<Bits>(r->array[i]))
        << "element " << i << ": " << expected << " against " << r->array[i];
    nonzero += r->array[i] != 0;
  }
  // Guards the test itself: if nearly all scores were 0, the comparison above would prove little.
  EXPECT_GT(nonzero, n / 4);
  // Into one of its inputs.
  EXPECT_EQ(f.m[3], A::eigen3_score(f.m[0], f.m[1], f.m[2], f.m[3], f.m[4], f.m[5], f.m[3]));
  // The call above has overwritten an input of the field, so r, computed into a separate matrix
  // beforehand, serves as the reference. The overwritten matrix is still released by the field.
  EXPECT_EQ(0, memcmp(r->array, f.m[3]->array, n * sizeof(T)));
  A::kill(r);
}

// The invariants in float against the written orders, and Coeffd from them.
TEST(EigenFieldFloat, InvariantsKeepTheWrittenOrder)
{
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  const size_t n = 4000;
  std::vector<std::vector<double>> comp(6, std::vector<double>(n));
  for (auto &c : comp) {
    for (double &v : c) {
      v = value(gen);
    }
  }
  Field<FMatrix> f({static_cast<int>(n)}, comp);
  FMatrix *const *m = f.m;
  FMatrix *i2 = FMatrix_Eigen3_Coeff1(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
  FMatrix *i3 = FMatrix_Eigen3_Coeff0(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
  FMatrix *i1 = FMatrix_Eigen3_Coeff2(m[0], m[1], m[2], nullptr);
  FMatrix *cd = FMatrix_Eigen3_Coeffd(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
  for (size_t i = 0; i < n; ++i) {
    const float a = m[0]->array[i], b = m[1]->array[i], c = m[2]->array[i];
    // The sixth component is called g here because f already names the field.
    const float d = m[3]->array[i], e = m[4]->array[i], g = m[5]->array[i];
    const float trace = (a + b) + c;
    const float second = ((a * b + b * c) + c * a) - e * e - d * d - g * g;
    // The doubled product is formed in double, while a * b * c is rounded to float first; the
    // three subtractions then follow in a fixed order.
    double det = 2.0 * static_cast<double>(d) * e * g + static_cast<double>(a * b * c);
    det -= static_cast<double>(a * g * g);
    det -= static_cast<double>(c * d * d);
    det -= static_cast<double>(b * e * e);
    ASSERT_EQ(trace, i1->array[i]);
    ASSERT_EQ(second, i2->array[i]);
    ASSERT_EQ(static_cast<float>(det), i3->array[i]);
    float expected = 0;
    if (trace < 0 && second > 0) {
      // The determinant is rounded to float before its cube root is taken, the same value that the
      // Coeff0 result stores, and the division is done in double.
      expected = static_cast<float>(second / (Cube_Root(std::fabs(static_cast<double>(static_cast<float>(det)))) + 1.0));
    }
    ASSERT_EQ(expected, cd->array[i]) << i;
  }
  for (FMatrix *x : {i1, i2, i3, cd}) {
    Kill_FMatrix(x);
  }
}

// Every uint8 element is non-negative, so no trace is negative: score and Coeffd are all zeros.
TEST(EigenFieldU8, ScoreAndCoeffdAreZeroForAnyInput)
{
  std::mt19937 gen(8);
  const size_t n = 5000;
  std::vector<std::vector<double>> comp(6, std::vector<double>(n));
  for (auto &c : comp) {
    for (double &v : c) {
      v = static_cast<double>(gen() % 256);
    }
  }
  Field<U8Matrix> f({static_cast<int>(n)}, comp);
  U8Matrix *const *m = f.m;
  U8Matrix *score = U8Matrix_Eigen3_Solution_Score(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
  U8Matrix *coeffd = U8Matrix_Eigen3_Coeffd(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
  EXPECT_EQ(std::vector<vq_uint8>(n, 0), std::vector<vq_uint8>(score->array, score->array + n));
  EXPECT_EQ(std::vector<vq_uint8>(n, 0), std::vector<vq_uint8>(coeffd->array, coeffd->array + n));
  Kill_U8Matrix(score);
  Kill_U8Matrix(coeffd);
}

TEST(EigenFieldInt, IntegerArithmeticWrapsAndTruncates)
{
  // 50000 squared wraps in int: I2 = ((0 + 0) + 0) - 0 - 50000^2 - 0.
  const Field<IMatrix> f{0, 0, 0, 50000, 0, 0};
  // The unsigned subtraction wraps without undefined behaviour: 4294967296 - 2500000000 =
  // 1794967296, which fits in int and stays positive.
  EXPECT_EQ(static_cast<double>(static_cast<int>(static_cast<uint32_t>(0u - 2500000000u))), f.coeff1());
  // U8Matrix keeps the low 8 bits: the trace 200 + 100 + 0 is 300, stored as 44.
  const Field<U8Matrix> g{200, 100, 0, 0, 0, 0};
  EXPECT_EQ(44.0, g.coeff2());
}

}  // namespace
