// Complex arithmetic and FFT buffers through one typed suite over the double (fftw_) and float
// (fftwf_) twins: Fftw<T> maps each element type to its exported functions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "block_size.hpp"
#include "locale_guard.hpp"
#include "vq_complex.h"
#include "vq_complex_f.h"
#include "vq_fftw.h"
#include "vq_fftwf.h"

namespace {

// Pastes the prefix p onto each exported name, so VQ_TEST_FFTW(fftw) makes cadd stand for
// fftw_cadd and VQ_TEST_FFTW(fftwf) makes it stand for fftwf_cadd. Both twins expand the whole
// list, so a function added here must exist under both prefixes or the suite does not compile. The
// auto type takes each signature from the header.
#define VQ_TEST_FFTW(p)                                  \
  static constexpr auto cadd = p##_cadd;                 \
  static constexpr auto csub = p##_csub;                 \
  static constexpr auto cmul = p##_cmul;                 \
  static constexpr auto conjg = p##_conjg;               \
  static constexpr auto cadd_array = p##_cadd_array;     \
  static constexpr auto csub_array = p##_csub_array;     \
  static constexpr auto cmul_array = p##_cmul_array;     \
  static constexpr auto conjg_array = p##_conjg_array;   \
  static constexpr auto print = p##_print;               \
  static constexpr auto malloc_r2c_1d = p##_malloc_r2c_1d; \
  static constexpr auto malloc_r2c_2d = p##_malloc_r2c_2d; \
  static constexpr auto malloc_r2c_3d = p##_malloc_r2c_3d; \
  static constexpr auto complex_comp = p##_complex_comp; \
  static constexpr auto pack_c2r_result = p##_pack_c2r_result; \
  static constexpr auto complete_2d = p##_complete_2d;

// Declared without a definition, so an element type that has no specialization stops the build
// instead of testing nothing.
template <typename T>
struct Fftw;

template <>
struct Fftw<double> {
  using complex = fftw_complex;
  VQ_TEST_FFTW(fftw)
  static constexpr const char *comp_message = "fftw_complex_comp: Unsupported component type.";
};

template <>
struct Fftw<float> {
  using complex = fftwf_complex;
  VQ_TEST_FFTW(fftwf)
  static constexpr const char *comp_message = "fftwf_complex_comp: Unsupported component type.";
};

using vq_test::expect_block_size;

template <typename T>
class ComplexTest : public testing::Test {
 protected:
  using F = Fftw<T>;
  using complex = typename F::complex;

  // A malloc'd array of exactly n elements holding k + 0.25 i at element k, so AddressSanitizer
  // sees any access past it.
  static complex *numbered(size_t n)
  {
    auto *a = static_cast<complex *>(malloc(n * sizeof(complex)));
    for (size_t k = 0; k < n; ++k) {
      // The real part records the element's original index, so after a copy it tells where the
      // value came from.
      a[k][0] = static_cast<T>(k);
      // 0.25 is exact in both precisions, and being nonzero it would change sign under a
      // conjugation.
      a[k][1] = static_cast<T>(0.25);
    }
    return a;
  }
};

using Precisions = testing::Types<double, float>;
TYPED_TEST_SUITE(ComplexTest, Precisions);

TYPED_TEST(ComplexTest, ElementArithmetic)
{
  using F = Fftw<TypeParam>;
  TypeParam a[2] = {1, 2};
  const TypeParam b[2] = {3, 4};
  // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i. Such small values are exact in float and
  // double, which is why the tests compare with EXPECT_EQ and no tolerance.
  F::cmul(a, b);
  EXPECT_EQ(-5, a[0]);
  EXPECT_EQ(10, a[1]);
  // Both operands are read before the result is written: (1 + 2i)^2 = -3 + 4i.
  TypeParam s[2] = {1, 2};
  F::cmul(s, s);
  EXPECT_EQ(-3, s[0]);
  EXPECT_EQ(4, s[1]);
  TypeParam c[2] = {1.5, -2};
  F::cadd(c, b);
  EXPECT_EQ(4.5, c[0]);
  EXPECT_EQ(2, c[1]);
  // c is 4.5 + 2i here; taking 3 + 4i away twice gives 1.5 - 2i, then -1.5 - 6i.
  F::csub(c, b);
  F::csub(c, b);
  EXPECT_EQ(-1.5, c[0]);
  EXPECT_EQ(-6, c[1]);
  TypeParam z[2] = {7, 0};
  F::conjg(z);
  EXPECT_EQ(7, z[0]);
  EXPECT_EQ(0, z[1]);
  // -0 compares equal to 0, so only the sign bit shows that the conjugate negated a zero imaginary
  // part. The second call must bring back +0.
  EXPECT_TRUE(std::signbit(z[1]));
  F::conjg(z);
  EXPECT_FALSE(std::signbit(z[1]));
}

TYPED_TEST(ComplexTest, ArrayFormsWorkInPlaceAndReturnTheirFirstArgument)
{
  using F = Fftw<TypeParam>;
  typename F::complex x[3] = {{1, 2}, {0, -1}, {-3, 0.5}};
  typename F::complex y[3] = {{3, 4}, {2, 2}, {1, -1}};
  // The arrays decay to pointers, so this compares addresses: the result is the first argument
  // itself. The last product is (-3 + 0.5i)(1 - i) = -2.5 + 3.5i.
  EXPECT_EQ(x, F::cmul_array(x, y, 3));
  EXPECT_EQ(-5, x[0][0]);
  EXPECT_EQ(10, x[0][1]);
  EXPECT_EQ(2, x[1][0]);
  EXPECT_EQ(-2, x[1][1]);
  EXPECT_EQ(-2.5, x[2][0]);
  EXPECT_EQ(3.5, x[2][1]);
  EXPECT_EQ(x, F::cadd_array(x, y, 3));
  EXPECT_EQ(-2, x[0][0]);
  // Both operands are also the output here, so each element must become exactly zero.
  EXPECT_EQ(x, F::csub_array(x, x, 3));
  EXPECT_EQ(0, x[1][1]);
  // The count is 2 of 3 elements; the third must keep its imaginary part of -1.
  EXPECT_EQ(y, F::conjg_array(y, 2));
  EXPECT_EQ(-4, y[0][1]);
  EXPECT_EQ(-2, y[1][1]);
  EXPECT_EQ(-1, y[2][1]);
  // A count of zero still returns the first argument and leaves the data alone.
  EXPECT_EQ(y, F::cmul_array(y, y, 0));
  EXPECT_EQ(-4, y[0][1]);
}

TYPED_TEST(ComplexTest, PrintIsByteExactInEveryLocale)
{
  using F = Fftw<TypeParam>;
  typename F::complex c[3] = {{1, 0}, {1, -2}, {0, 0.5}};
  // An element with a zero imaginary part prints as one number with six decimals, the others as
  // two signed parts with four. A space follows each element and one newline ends the call.
  const std::string expected = "1.000000 1.0000-2.0000i 0.0000+0.5000i \n";
  testing::internal::CaptureStdout();
  F::print(c, 3);
  // With no elements only the closing newline is printed, hence the extra "\n" in the expected
  // text.
  F::print(c, 0);
  EXPECT_EQ(expected + "\n", testing::internal::GetCapturedStdout());
  // German writes a decimal comma, so a printer that followed the locale would give 1,000000 and
  // fail the second comparison.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  if (!german.ok()) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  testing::internal::CaptureStdout();
  F::print(c, 3);
  EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
}

// Each buffer is written in full; AddressSanitizer reports a buffer shorter than its layout.
TYPED_TEST(ComplexTest, HalfSpectrumBuffersHaveTheirLayoutSize)
{
  using F = Fftw<TypeParam>;
  const size_t element = sizeof(typename F::complex);
  // Only the last dimension is halved, to n/2 + 1 with integer division: 7 gives 4 and 8 gives 5,
  // 4 x 6 gives 4 * 4 = 16, and 2 x 3 x 5 gives 2 * 3 * 3 = 18. The count is in complex elements,
  // not bytes.
  struct Case {
    typename F::complex *buffer;
    size_t count;
  } const cases[] = {
      {F::malloc_r2c_1d(7), 4},        {F::malloc_r2c_1d(8), 5},         {F::malloc_r2c_2d(4, 6), 16},
      {F::malloc_r2c_2d(3, 1), 3},     {F::malloc_r2c_3d(2, 3, 5), 18},  {F::malloc_r2c_3d(1, 1, 1), 1},
  };
  for (const Case &c : cases) {
    ASSERT_NE(nullptr, c.buffer);
    expect_block_size(c.count * element, c.buffer);
    for (size_t k = 0; k < c.count; ++k) {
      c.buffer[k][0] = 1;
      c.buffer[k][1] = 2;
    }
    free(c.buffer);
  }
}

TYPED_TEST(ComplexTest, BufferSizesThatCannotExistGiveNull)
{
  using F = Fftw<TypeParam>;
  // By the layout rule -4 x 6 would need -4 * 4 = -16 elements, and -6 would need -6/2 + 1 = -2. A
  // negative count must not reach the allocator as a huge unsigned size.
  EXPECT_EQ(nullptr, F::malloc_r2c_2d(-4, 6));
  EXPECT_EQ(nullptr, F::malloc_r2c_1d(-6));
  // 2^31 x 2^31 x 2^30 complex values do not fit in 64-bit byte counts.
  EXPECT_EQ(nullptr, F::malloc_r2c_3d(INT_MAX, INT_MAX, INT_MAX));
}

TYPED_TEST(ComplexTest, ComponentsAndTheUnsupportedComponent)
{
  using F = Fftw<TypeParam>;
  typename F::complex c[3] = {{3, -4}, {-1.5, 2}, {0, 0}};
  struct Case {
    int comp;
    // Component 0 is the real part, 1 the imaginary part and 2 the modulus. The inputs are
    // multiples of the 3-4-5 triangle, so the moduli 5 and 2.5 are exact.
    TypeParam expected[3];
  } const cases[] = {{0, {3, -1.5, 0}}, {1, {-4, 2, 0}}, {2, {5, 2.5, 0}}};
  for (const Case &k : cases) {
    TypeParam *out = F::complex_comp(c, 3, k.comp);
    ASSERT_NE(nullptr, out);
    expect_block_size(3 * sizeof(TypeParam), out);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(k.expected[i], out[i]) << "comp " << k.comp << " element " << i;
    }
    free(out);
  }
  // 3 and -1 lie just outside the valid range 0 to 2 on either side. The call prints its message
  // without a newline and still returns a full array of zeros, which the caller must free.
  for (int comp : {3, -1}) {
    testing::internal::CaptureStderr();
    TypeParam *out = F::complex_comp(c, 3, comp);
    EXPECT_EQ(F::comp_message, testing::internal::GetCapturedStderr());
    ASSERT_NE(nullptr, out);
    expect_block_size(3 * sizeof(TypeParam), out);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(0, out[i]);
    }
    free(out);
  }
}

TYPED_TEST(ComplexTest, PackRemovesRowPadding)
{
  using F = Fftw<TypeParam>;
  struct Case {
    int nlast, nbefore;
  } const cases[] = {{4, 3}, {5, 4}, {1, 3}, {6, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "nlast " << c.nlast << " nbefore " << c.nbefore);
    // An in-place real transform keeps nlast/2 + 1 complex values per row, so a row takes twice
    // that many reals: 6 for nlast 4 and 5, 2 for nlast 1, 8 for nlast 6.
    const int padded = 2 * (c.nlast / 2 + 1);
    std::vector<TypeParam> data(static_cast<size_t>(padded * c.nbefore));
    for (size_t i = 0; i < data.size(); ++i) {
      // Each value equals its original index, so the value found after packing names the place it
      // was read from.
      data[i] = static_cast<TypeParam>(i);
    }
    F::pack_c2r_result(data.data(), c.nlast, c.nbefore);
    for (int r = 0; r < c.nbefore; ++r) {
      for (int k = 0; k < c.nlast; ++k) {
        // For nlast 5 the padded row is 6 long, so row 1 starts with value 6 at index 5. What is
        // left behind the packed rows is not checked.
        EXPECT_EQ(static_cast<TypeParam>(r * padded + k), data[static_cast<size_t>(r * c.nlast + k)]);
      }
    }
  }
  // nlast 4: the rows at offsets 6 and 12 land at 4 and 8.
  TypeParam rows[18];
  for (int i = 0; i < 18; ++i) {
    rows[i] = static_cast<TypeParam>(100 + i);
  }
  F::pack_c2r_result(rows, 4, 3);
  EXPECT_EQ(106, rows[4]);
  EXPECT_EQ(109, rows[7]);
  EXPECT_EQ(112, rows[8]);
  EXPECT_EQ(115, rows[11]);
}

TYPED_TEST(ComplexTest, MirrorCopyOfThreeByThreeRunsInOrder)
{
  using F = Fftw<TypeParam>;
  // The explicit this-> is needed because numbered belongs to a base class that depends on the
  // template parameter.
  auto *a = this->numbered(9);
  F::complete_2d(a, 3, 3);
  // 4 -> 5, then 5 (now holding 4) -> 4, 7 -> 2, 8 -> 1; no conjugation.
  const int source[9] = {0, 8, 7, 3, 4, 4, 6, 7, 8};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(source[k], a[k][0]) << "element " << k;
    EXPECT_EQ(static_cast<TypeParam>(0.25), a[k][1]);
  }
  free(a);
}

// Naive reading of the copy rule with the bound test, for shapes taller than wide, where the
// rule reaches past the array.
TYPED_TEST(ComplexTest, MirrorCopySkipsWhatLiesOutsideTheArray)
{
  using F = Fftw<TypeParam>;
  struct Case {
    int nx, ny;
    std::vector<int> source;  // the original element that ends up at each position
  } const cases[] = {
      {2, 5, {0, 1, 8, 3, 6, 5, 6, 7, 8, 9}},  // 6 -> 4, 8 -> 2; 10 and 12 lie outside
      {2, 3, {0, 1, 4, 3, 4, 5}},              // 4 -> 2; 6 lies outside
      {1, 4, {0, 1, 2, 3}},                    // no j at all
      {4, 3, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny);
    const size_t n = static_cast<size_t>(c.nx) * static_cast<size_t>(c.ny);
    auto *a = this->numbered(n);
    std::vector<int> expected = c.source;
    // An empty source list marks a shape whose expected result is computed here instead of written
    // out.
    if (expected.empty()) {
      // Wider than tall: every copy is inside; apply the rule literally.
      std::vector<int> m(n);
      for (size_t k = 0; k < n; ++k) {
        m[k] = static_cast<int>(k);
      }
      // The copies run in place, so the loop order is part of the result: a later copy may read an
      // element that an earlier one has already replaced.
      for (int i = 1; i < c.ny; ++i) {
        for (int j = 1; j < c.nx; ++j) {
          // For 4 x 3 the largest s is 3 + 1 * 4 + 3 = 10, below n = 12, so no bound test is
          // needed here. With i = 1 and j = 1, s is 4 and element 4 goes to 12 - 4 = 8; later s =
          // 8 carries that value back to 4.
          const int s = c.ny + (i - 1) * c.nx + j;
          m[n - static_cast<size_t>(s)] = m[static_cast<size_t>(s)];
        }
      }
      expected = m;
    }
    F::complete_2d(a, c.nx, c.ny);
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(expected[k], a[k][0]) << "element " << k;
    }
    free(a);
  }
}

}  // namespace
