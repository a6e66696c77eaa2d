// Kernel builders of the float and double image-filter members: sizes, centres, normalisation and
// the shapes each builder promises, through both members. Values bit for bit against a
// transcription of the formulas are in ref_filter_direct.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "filter_api.hpp"
#include "vq_stack.h"

namespace {

using vq_test::Filter_Member;
using vq_test::Filter_Matrix_Ptr;

// Copies the first ndim entries of dim, so one EXPECT_EQ against a list checks the number of
// dimensions and each size together.
template <typename M>
std::vector<int> sizes(const M *m)
{
  return std::vector<int>(m->dim, m->dim + m->ndim);
}

// Multiplies in size_t, so the product is not formed in int. With no dimensions the loop does not
// run and the result is 1.
template <typename M>
size_t count(const M *m)
{
  size_t n = 1;
  for (int k = 0; k < m->ndim; ++k) {
    n *= static_cast<size_t>(m->dim[k]);
  }
  return n;
}

// With absolute set it adds magnitudes, the norm used for kernels that have negative lobes, where
// a plain sum would let the lobes cancel. Adding in double keeps the float kernels from gathering
// float rounding in the sum itself.
template <typename M>
double sum_of(const M *m, bool absolute)
{
  double s = 0.0;
  for (size_t i = 0; i < count(m); ++i) {
    s += absolute ? std::fabs(static_cast<double>(m->array[i])) : static_cast<double>(m->array[i]);
  }
  return s;
}

// Elements are stored with x running fastest, then y, then z. In a 5 x 5 x 5 matrix (0, 2, 2) is
// element (2 * 5 + 2) * 5 + 0 = 60. A matrix of one dimension counts as height 1. Indices are not
// checked, so callers must stay within the sizes.
template <typename M>
double at(const M *m, int x, int y, int z = 0)
{
  const int w = m->dim[0], h = m->ndim > 1 ? m->dim[1] : 1;
  return static_cast<double>(m->array[(static_cast<size_t>(z) * h + y) * w + x]);
}

// Typed fixture: each TYPED_TEST below runs once for float and once for double, with TypeParam
// choosing the builders. Tests reach tolerance() through this-> because the base depends on the
// template parameter.
template <typename E>
class FilterKernels : public vq_test::Filter_Member_Test<E> {
 protected:
  // Rounding of one normalised element, times a margin for sums of a few thousand of them.
  static double tolerance() { return std::is_same_v<E, float> ? 1e-5 : 1e-12; }
};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(FilterKernels, Members);

// Each row pins how a builder turns sigma or radius into an odd size 2 R + 1 when it is passed no
// matrix. The three ring rows bracket the rounding of the outer radius: 2.4 still gives R = 2 and
// size 5, while 2.5 gives R = 3 and size 7.
TYPED_TEST(FilterKernels, SizesOfTheDefaultKernels)
{
  using A = Filter_Member<TypeParam>;
  const double s111[3] = {1, 1, 1}, s220[3] = {2, 2, 0}, s14[2] = {1.4, 1.4}, s123[3] = {1, 2, 3};
  const int xy[2] = {0, 1};
  struct Case {
    const char *what;
    typename A::matrix *m;
    std::vector<int> expected;
  } cases[] = {
      {"Gaussian 3-D sigma 1", A::gaussian_3d(s111, nullptr), {7, 7, 7}},
      {"Gaussian 3-D sigma {2, 2, 0}", A::gaussian_3d(s220, nullptr), {13, 13, 1}},
      {"Gaussian 3-D 2x sigma {1, 2, 3}", A::gaussian_3d_2x(s123, nullptr), {5, 9, 13}},
      {"Gaussian 2-D sigma 1.4: twice sigma rounded", A::gaussian_2d(s14, nullptr), {5, 5}},
      {"Gaussian second derivative, no depth-1 case", A::gaussian_3d_d2(s220, xy, nullptr), {13, 13, 1}},
      {"Mexican hat 3-D sigma 1.9: truncated, then tripled", A::mexihat_3d(1.9, nullptr), {7, 7, 7}},
      {"Mexican hat 2-D sigma 1.9: 3 sigma truncated", A::mexihat_2d(1.9, nullptr), {11, 11}},
      {"1-D Mexican hat along z", A::mexihat_3d1(1.0, nullptr, 2), {1, 1, 7}},
      {"1-D Mexican hat along y", A::mexihat_3d1(1.0, nullptr, 1), {1, 7, 1}},
      {"1-D Mexican hat along x", A::mexihat_3d1(1.5, nullptr, 0), {9, 1, 1}},
      {"ring r2 2", A::ring(1.0, 2.0, nullptr), {5, 5, 5}},
      {"ring r2 2.4", A::ring(1.0, 2.4, nullptr), {5, 5, 5}},
      {"ring r2 2.5", A::ring(1.0, 2.5, nullptr), {7, 7, 7}},
  };
  for (auto &c : cases) {
    // EXPECT rather than ASSERT, so a wrong size does not leave the loop before this matrix and
    // the later ones are released.
    EXPECT_EQ(c.expected, sizes(c.m)) << c.what;
    A::kill(c.m);
  }
}

TYPED_TEST(FilterKernels, NormalisationAndCentre)
{
  using A = Filter_Member<TypeParam>;
  const double s111[3] = {1, 1, 1}, s14[2] = {1.4, 1.4}, s213[3] = {2, 1, 3};
  Filter_Matrix_Ptr<TypeParam> g(A::gaussian_3d(s111, nullptr));
  EXPECT_NEAR(1.0, sum_of(g.get(), false), this->tolerance());
  // Flat index of (3, 3, 3) in the 7 x 7 x 7 kernel, 171. The loop then demands that each other
  // element be strictly smaller, so a peak shifted by one or shared by two elements fails.
  const size_t centre = 3 + 7 * 3 + 49 * 3;
  for (size_t i = 0; i < count(g.get()); ++i) {
    if (i != centre) {
      EXPECT_LT(static_cast<double>(g->array[i]), static_cast<double>(g->array[centre])) << i;
    }
  }
  Filter_Matrix_Ptr<TypeParam> g2(A::gaussian_2d(s14, nullptr));
  EXPECT_NEAR(1.0, sum_of(g2.get(), false), this->tolerance());
  Filter_Matrix_Ptr<TypeParam> gx(A::gaussian_3d_2x(s213, nullptr));
  EXPECT_NEAR(1.0, sum_of(gx.get(), false), this->tolerance());
  Filter_Matrix_Ptr<TypeParam> m(A::mexihat_3d(1.9, nullptr));
  // The Mexican hats are scaled by the sum of their magnitudes, so the check needs the absolute
  // sum. The next two lines fix the sign: positive at the centre, negative at the corner, which
  // lies beyond the zero crossing.
  EXPECT_NEAR(1.0, sum_of(m.get(), true), this->tolerance());
  EXPECT_GT(at(m.get(), 3, 3, 3), 0.0);
  EXPECT_LT(at(m.get(), 0, 0, 0), 0.0);
  Filter_Matrix_Ptr<TypeParam> m2(A::mexihat_2d(1.0, nullptr));
  EXPECT_NEAR(1.0, sum_of(m2.get(), true), this->tolerance());
}

// sigma[2] = 0 leaves z out of the exponent: a 2-D Gaussian normalised over its own 13 x 13.
TYPED_TEST(FilterKernels, FlatGaussianIsTwoDimensional)
{
  using A = Filter_Member<TypeParam>;
  const double s[3] = {2, 2, 0};
  Filter_Matrix_Ptr<TypeParam> g(A::gaussian_3d(s, nullptr));
  double total = 0.0;
  // Sigma 2 gives R = 6, so the offsets run from -6 to 6, and the divisor 8 is 2 sigma squared.
  // The total is taken over this one 13 x 13 layer, the only one the kernel has.
  for (int y = -6; y <= 6; ++y) {
    for (int x = -6; x <= 6; ++x) {
      total += std::exp(-(x * x + y * y) / 8.0);
    }
  }
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 13; ++x) {
      const double expected = std::exp(-((x - 6) * (x - 6) + (y - 6) * (y - 6)) / 8.0) / total;
      // The tolerance is scaled by the expected value, so the tiny corner elements are held to the
      // same relative precision as the centre. An absolute bound would hardly test them in float.
      EXPECT_NEAR(expected, at(g.get(), x, y), expected * this->tolerance()) << x << ", " << y;
    }
  }
}

// The mean is removed after the root of the squares is taken: zero sum, squares 1 - n m^2 / S.
TYPED_TEST(FilterKernels, MexicanHatAlongOneAxisKeepsItsNorm)
{
  using A = Filter_Member<TypeParam>;
  Filter_Matrix_Ptr<TypeParam> m(A::mexihat_3d1(1.0, nullptr, 2));
  double raw_sum = 0.0, raw_squares = 0.0, squares = 0.0;
  for (int i = 0; i < 7; ++i) {
    // With sigma 1 and R = 3 the raw values from the centre outwards are 1, 0.303, -0.135 and
    // -0.039. Their sum is about 1.258 and their squares add up to about 1.224.
    const double q = (i - 3) * (i - 3) / 2.0;
    const double v = (1 - q) * std::exp(-q);
    raw_sum += v;
    raw_squares += v * v;
    squares += static_cast<double>(m->array[i]) * static_cast<double>(m->array[i]);
  }
  const double mean = raw_sum / 7.0;
  EXPECT_NEAR(0.0, sum_of(m.get(), false), this->tolerance());
  // Dividing by the root of S and then subtracting the mean leaves (S - n m^2) / S. Here m is
  // about 0.180, so the squares come to about 0.815. The next check makes sure this differs
  // clearly from 1, the value a kernel normalised after the mean is removed would have.
  EXPECT_NEAR(1.0 - 7.0 * mean * mean / raw_squares, squares, this->tolerance());
  EXPECT_GT(std::fabs(1.0 - squares), 1e-3);
  for (int i = 0; i < 7; ++i) {
    // A bound of 0.0 makes this an exact comparison: mirrored elements must be equal to the last
    // bit.
    EXPECT_NEAR(static_cast<double>(m->array[i]), static_cast<double>(m->array[6 - i]), 0.0);
  }
}

TYPED_TEST(FilterKernels, RingValues)
{
  using A = Filter_Member<TypeParam>;
  Filter_Matrix_Ptr<TypeParam> r(A::ring(1.0, 2.0, nullptr));
  for (int z = 0; z < 5; ++z) {
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        // The offsets are whole numbers, and the square roots of 1 and 4 are exact, so the
        // elements lying on either radius are classified without rounding doubt.
        const double d = std::sqrt((x - 2) * (x - 2) + (y - 2) * (y - 2) + (z - 2) * (z - 2));
        // The inner radius belongs to the ring and so does the outer one: distance 0 gives -0.5,
        // distances 1 to 2 give 1, anything further gives 0. The element (0, 2, 2) checked below
        // sits exactly at distance 2.
        EXPECT_EQ(d < 1 ? -0.5 : (d <= 2 ? 1.0 : 0.0), at(r.get(), x, y, z)) << x << y << z;
      }
    }
  }
  EXPECT_EQ(-0.5, at(r.get(), 2, 2, 2));
  EXPECT_EQ(0.0, at(r.get(), 0, 0, 0));
  EXPECT_EQ(1.0, at(r.get(), 0, 2, 2));
}

// A given matrix is filled over its own sizes and stays centred at R, not at its middle.
TYPED_TEST(FilterKernels, GivenLargerMatrixIsCentredAtR)
{
  using A = Filter_Member<TypeParam>;
  Filter_Matrix_Ptr<TypeParam> small(A::ring(1.0, 2.0, nullptr));
  // Three different sizes, each larger than the 5 of the default ring, so mixed-up axes or a
  // centre taken from the matrix's middle would show.
  Filter_Matrix_Ptr<TypeParam> big(A::make_3d(8, 7, 6));
  // The builder returns the matrix it was given, so big stays its only owner and the result must
  // not be released a second time.
  EXPECT_EQ(big.get(), A::ring(1.0, 2.0, big.get()));
  EXPECT_EQ(-0.5, at(big.get(), 2, 2, 2));
  EXPECT_EQ(1.0, at(big.get(), 3, 3, 3));
  for (int z = 0; z < 6; ++z) {
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Inside the first 5 x 5 x 5 elements the values must match the default ring. Outside them
        // at least one offset is 3 or more, so the squared distance is at least 9, above 4, and
        // the expected value is 0.
        const double expected = x < 5 && y < 5 && z < 5 ? at(small.get(), x, y, z) : ((x - 2) * (x - 2) + (y - 2) * (y - 2) + (z - 2) * (z - 2) <= 4 ? 1.0 : 0.0);
        EXPECT_EQ(expected, at(big.get(), x, y, z)) << x << y << z;
      }
    }
  }
  const double s[3] = {1, 1, 1};
  // Sigma 1 gives R = 3, so the peak belongs at (3, 3, 3) although the middle of 11 elements is 5.
  // The sum must still be 1 over the whole given matrix, not just over the default 7 x 7 x 7 part.
  Filter_Matrix_Ptr<TypeParam> g(A::make_3d(11, 11, 11));
  A::gaussian_3d(s, g.get());
  EXPECT_NEAR(1.0, sum_of(g.get(), false), this->tolerance());
  // Stops at 3 because the lower side has only three elements between the centre and the edge.
  for (int d = 1; d <= 3; ++d) {
    EXPECT_EQ(at(g.get(), 3 + d, 3, 3), at(g.get(), 3 - d, 3, 3));
    EXPECT_GT(at(g.get(), 3, 3, 3), at(g.get(), 3 + d, 3, 3));
  }
}

// Even in x for a second derivative along x, odd in x for the mixed x-y derivative.
TYPED_TEST(FilterKernels, SecondDerivativeSymmetry)
{
  using A = Filter_Member<TypeParam>;
  const double s[3] = {1.0, 1.5, 2.0};
  const int xx[2] = {0, 0}, xy[2] = {0, 1};
  Filter_Matrix_Ptr<TypeParam> a(A::gaussian_3d_d2(s, xx, nullptr));
  Filter_Matrix_Ptr<TypeParam> b(A::gaussian_3d_d2(s, xy, nullptr));
  // The 13 along y shows that sigma 1.5 is rounded to 2 before it is tripled: R = 6. Tripling
  // first gives 4.5, and neither 4 nor 5 leads to 13.
  EXPECT_EQ((std::vector<int>{7, 13, 13}), sizes(a.get()));
  EXPECT_NEAR(1.0, sum_of(a.get(), true), this->tolerance());
  EXPECT_NEAR(1.0, sum_of(b.get(), true), this->tolerance());
  // At the centre the second derivative along x is negative, while the mixed one carries the
  // factor x y and vanishes there.
  EXPECT_LT(at(a.get(), 3, 6, 6), 0.0);
  EXPECT_EQ(0.0, at(b.get(), 3, 6, 6));
  // The row y = 4, z = 5 lies off the centre plane on purpose: at y = 6 the mixed derivative would
  // be zero throughout and the odd symmetry would hold trivially. At x = 3 the check compares 0
  // with -0, which are equal.
  for (int x = 0; x < 7; ++x) {
    EXPECT_EQ(at(a.get(), x, 4, 5), at(a.get(), 6 - x, 4, 5));
    EXPECT_EQ(at(b.get(), x, 4, 5), -at(b.get(), 6 - x, 4, 5));
  }
  // Both offsets are +1 here, so x y is positive. This fixes the overall sign, which the symmetry
  // checks alone leave open.
  EXPECT_GT(at(b.get(), 4, 7, 6), 0.0);
}

// Points painted at their nearest elements over the field's box; two points of one element add
// up, and a point rounding past the truncated far corner paints nothing.
TYPED_TEST(FilterKernels, KernelFromPointField)
{
  using A = Filter_Member<TypeParam>;
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(4);
  // Each row is x, y, z and value. The box starts at (1.2, 2.0, 3.0) and spans 1.8, 0.4 and 2.0;
  // truncated, plus one, that gives sizes 2, 1 and 3.
  const double points[4][4] = {{1.2, 2.0, 3.0, 2.0}, {3.0, 2.4, 5.0, -1.0}, {1.2, 2.0, 3.0, 0.5}, {2.1, 2.3, 4.4, 4.0}};
  for (int i = 0; i < 4; ++i) {
    for (int a = 0; a < 3; ++a) {
      field->points[i][a] = points[i][a];
    }
    field->values[i] = points[i][3];
  }
  // Kept to show that building the kernel leaves the caller's field unchanged, though point
  // positions are taken relative to the box corner.
  Geo3d_Scalar_Field *before = Copy_Geo3d_Scalar_Field(field);
  Filter_Matrix_Ptr<TypeParam> k(A::field_filter(field));
  EXPECT_EQ((std::vector<int>{2, 1, 3}), sizes(k.get()));
  // (0, 0, 0) gets 2 + 0.5; (0.9, 0.3, 1.4) rounds to (1, 0, 1); (1.8, 0.4, 2) to x 2, outside.
  const std::vector<double> expected = {2.5, 0, 0, 4, 0, 0};
  // Element (1, 0, 1) has flat index 1 + 2 * 1 = 3, which is where the 4 is expected. The -1 of
  // the point outside must not turn up anywhere.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(expected[i], static_cast<double>(k->array[i])) << i;
  }
  EXPECT_EQ(1, Geo3d_Scalar_Field_Is_Equal(before, field));
  Kill_Geo3d_Scalar_Field(before);
  Kill_Geo3d_Scalar_Field(field);
}

// A suite of its own because GoogleTest runs suites whose names end in DeathTest before the
// others.
template <typename E>
class FilterKernelsDeathTest : public testing::Test {};
TYPED_TEST_SUITE(FilterKernelsDeathTest, Members);

// A default size that an int cannot hold is refused as a size below 1 is, whichever step of
// (int)sigma, 3 R or 2 R + 1 would leave the int range.
TYPED_TEST(FilterKernelsDeathTest, SizesBeyondIntAndAxesBeyondZAreRefused)
{
  using A = Filter_Member<TypeParam>;
  const double nan = std::nan("");
  // The values are picked to fail at different steps. For 4e8, 3 R is 1.2e9 and still fits an int,
  // but 2 R + 1 is 2.4e9 and does not; 1e300 and NaN cannot be converted to an int at all.
  const double wide_x[3] = {4e8, 1, 1}, wide_y[3] = {1, 6e8, 1}, wide_z[3] = {1, 1, 4e8}, huge[3] = {1e300, 1, 1},
               not_a_number[3] = {nan, 1, 1}, wide_2d[2] = {6e8, 1};
  const int xx[2] = {0, 0};
  const struct {
    const char *what;
    // Held as a callable so that nothing is built while the table is set up; the builder must run
    // only inside EXPECT_EXIT, since it ends the process.
    std::function<void()> build;
  } cases[] = {
      {"Gaussian 3-D, 2R + 1 past INT_MAX", [&] { A::gaussian_3d(wide_x, nullptr); }},
      {"Gaussian 3-D, sigma beyond any int", [&] { A::gaussian_3d(huge, nullptr); }},
      {"Gaussian 3-D, NaN sigma", [&] { A::gaussian_3d(not_a_number, nullptr); }},
      {"Gaussian 3-D 2x", [&] { A::gaussian_3d_2x(wide_y, nullptr); }},
      {"Gaussian second derivative", [&] { A::gaussian_3d_d2(wide_z, xx, nullptr); }},
      {"Gaussian 2-D", [&] { A::gaussian_2d(wide_2d, nullptr); }},
      {"Mexican hat 3-D, 3 (int)sigma past INT_MAX", [&] { A::mexihat_3d(8e8, nullptr); }},
      {"Mexican hat 1-D", [&] { A::mexihat_3d1(4e8, nullptr, 0); }},
      {"Mexican hat 2-D", [&] { A::mexihat_2d(4e8, nullptr); }},
      {"ring", [&] { A::ring(1.0, 1.5e9, nullptr); }},
      {"ring, radius beyond any int", [&] { A::ring(1.0, 1e300, nullptr); }},
  };
  for (const auto &c : cases) {
    // The call runs in a child process, so the exit does not end the test run. Both the exit code
    // 1 and the message on stderr must match.
    EXPECT_EXIT(c.build(), testing::ExitedWithCode(1), "Invalid dimension") << c.what;
  }
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(2);
  const double corners[2][3] = {{0, 0, 0}, {3e9, 1, 1}};
  for (int i = 0; i < 2; ++i) {
    for (int a = 0; a < 3; ++a) {
      field->points[i][a] = corners[i][a];
    }
    field->values[i] = 1;
  }
  // The box is 3e9 wide along x, so the size derived from the points does not fit an int either.
  EXPECT_EXIT(A::field_filter(field), testing::ExitedWithCode(1), "Invalid dimension");
  Kill_Geo3d_Scalar_Field(field);
  // Axis numbers index the matrix's sizes and the sigmas.
  EXPECT_DEATH(A::mexihat_3d1(1.0, nullptr, 3), "error: data value error");
  EXPECT_DEATH(A::mexihat_3d1(1.0, nullptr, 200), "error: data value error");
  const double s111[3] = {1, 1, 1};
  // The pairs put a bad axis in the second place, then a negative one in the first, so checking
  // only one entry or only the upper bound would not pass.
  for (const auto &axes : {std::array<int, 2>{0, 3}, std::array<int, 2>{-1, 0}, std::array<int, 2>{2, 7}}) {
    EXPECT_DEATH(A::gaussian_3d_d2(s111, axes.data(), nullptr), "error: data value error") << axes[0] << ", " << axes[1];
  }
}

// With a given matrix the radius only places the centre: a radius far past the int range still
// gives the Gaussian's values at the offsets i - R.
TYPED_TEST(FilterKernels, GivenMatrixTakesAnyRadius)
{
  using A = Filter_Member<TypeParam>;
  const double sigma[3] = {1e9, 1, 1};
  Filter_Matrix_Ptr<TypeParam> g(A::make_3d(3, 3, 3));
  EXPECT_EQ(g.get(), A::gaussian_3d(sigma, g.get()));
  // R along x is 3 sigma = 3e9, above INT_MAX. The offsets i - R are then about three sigma,
  // giving an exponent near -4.5, so the expected values stay well away from zero.
  const double r = 3e9;
  std::vector<double> expected;
  double total = 0.0;
  // z is the outer loop and x the inner one, matching the storage order, so expected[i] and
  // array[i] are the same element.
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        const double x = i - r, y = j - 3, z = k - 3;
        expected.push_back(std::exp(-(x * x / (sigma[0] * sigma[0]) + y * y + z * z) / 2.0));
        total += expected.back();
      }
    }
  }
  for (size_t i = 0; i < 27; ++i) {
    EXPECT_NEAR(expected[i] / total, static_cast<double>(g->array[i]), expected[i] / total * this->tolerance()) << i;
  }
}

// Not typed, because the wrappers tested here return FMatrix only.
class StackKernels : public testing::Test {};

TEST_F(StackKernels, WrappersAreTheFloatBuilders)
{
  // Three different sigmas, so a wrapper that passed its arguments on in another order would not
  // match.
  const double s[3] = {1.0, 2.0, 0.5};
  FMatrix *a = Gaussian_Filter_3d(1.0, 2.0, 0.5);
  FMatrix *b = Gaussian_3D_Filter_F(s, nullptr);
  // ASSERT, because the memcmp below takes its length from a and would read past the end of b if
  // the sizes differed.
  ASSERT_EQ(sizes(a), sizes(b));
  EXPECT_EQ(0, memcmp(a->array, b->array, count(a) * sizeof(float)));
  FMatrix *c = Mexihat_Filter_3d(2.0);
  FMatrix *d = Mexihat_3D_F(2.0, nullptr);
  ASSERT_EQ(sizes(c), sizes(d));
  EXPECT_EQ(0, memcmp(c->array, d->array, count(c) * sizeof(float)));
  Kill_FMatrix(a);
  Kill_FMatrix(b);
  Kill_FMatrix(c);
  Kill_FMatrix(d);
}

}  // namespace
