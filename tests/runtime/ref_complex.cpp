// Complex array arithmetic and component extraction of both twins against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_fftw.h"
#include "vq_fftwf.h"

namespace {

// Only the double and float specializations below are defined, so naming any other precision fails
// to compile.
template <typename T>
struct Twin;

template <>
struct Twin<double> {
  using complex = fftw_complex;
  static constexpr const char *dtype = "f8";
  static constexpr auto cmul_array = fftw_cmul_array;
  static constexpr auto conjg_array = fftw_conjg_array;
  static constexpr auto complex_comp = fftw_complex_comp;
};

template <>
struct Twin<float> {
  using complex = fftwf_complex;
  static constexpr const char *dtype = "f4";
  static constexpr auto cmul_array = fftwf_cmul_array;
  static constexpr auto conjg_array = fftwf_conjg_array;
  static constexpr auto complex_comp = fftwf_complex_comp;
};

// nextafter(e, a) moves one representable value from e towards a, so it equals a only when the two
// are equal or adjacent. A NaN on either side compares unequal and fails. The first element out of
// range ends the check and is the one reported.
template <typename T>
testing::AssertionResult within_one_ulp(const T *expected, const T *actual, size_t n, const char *what)
{
  for (size_t i = 0; i < n; ++i) {
    const T e = expected[i], a = actual[i];
    if (!(e == a) && std::nextafter(e, a) != a) {
      return testing::AssertionFailure() << what << " element " << i << ": numpy " << e << ", vastrel " << a;
    }
  }
  return testing::AssertionSuccess();
}

// Values spread over several orders of magnitude and both signs, with some exact zeros.
template <typename T>
std::vector<T> random_pairs(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-8, 8);
  std::vector<T> v(2 * n);
  for (size_t i = 0; i < v.size(); ++i) {
    // The period 97 is odd, so the zeros fall on both halves of the pairs: index 5 is the
    // imaginary part of pair 2, index 102 the real part of pair 51.
    v[i] = i % 97 == 5 ? T(0) : static_cast<T>(std::ldexp(mantissa(rng), exponent(rng)));
  }
  return v;
}

template <typename T>
class ComplexWithNumpy : public testing::Test {};

using Precisions = testing::Types<double, float>;
TYPED_TEST_SUITE(ComplexWithNumpy, Precisions);

TYPED_TEST(ComplexWithNumpy, ProductConjugateAndComponents)
{
  using W = Twin<TypeParam>;
  const size_t n = 4096;
  std::vector<TypeParam> c1 = random_pairs<TypeParam>(n, 7);
  std::vector<TypeParam> c2 = random_pairs<TypeParam>(n, 8);
  ASSERT_TRUE(vq_test::write_file("c1.bin", c1.data(), c1.size() * sizeof(TypeParam)));
  ASSERT_TRUE(vq_test::write_file("c2.bin", c2.data(), c2.size() * sizeof(TypeParam)));
  ASSERT_EQ(0, vq_test::run_python("runtime/ref_complex.py", {W::dtype, "c1.bin", "c2.bin"}));
  const std::string bytes = vq_test::read_file("out.bin");
  // The reference is six blocks of n values: product real, product imaginary, imaginary part of
  // the conjugate, then real part, imaginary part and modulus of c1. For doubles that is 6 x 4096
  // x 8 = 196608 bytes. The size must be right before the copy into ref.
  ASSERT_EQ(6 * n * sizeof(TypeParam), bytes.size());
  std::vector<TypeParam> ref(6 * n);
  memcpy(ref.data(), bytes.data(), bytes.size());
  auto part = [&](int k) { return ref.data() + static_cast<size_t>(k) * n; };

  // This is a view of c1, not a copy, so the conjugation at the end of the test changes c1 itself.
  // The components are therefore taken first.
  auto *a = reinterpret_cast<typename W::complex *>(c1.data());
  for (int comp = 0; comp < 3; ++comp) {
    TypeParam *out = W::complex_comp(a, static_cast<long>(n), comp);
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(within_one_ulp(part(3 + comp), out, n, comp == 0 ? "real" : comp == 1 ? "imaginary" : "modulus"));
    // The component array is allocated by the call and belongs to the caller.
    free(out);
  }

  // The product overwrites the first factor, so it is formed in a copy and c1 stays intact for the
  // conjugate.
  std::vector<TypeParam> product = c1;
  auto *p = reinterpret_cast<typename W::complex *>(product.data());
  W::cmul_array(p, reinterpret_cast<typename W::complex *>(c2.data()), static_cast<long>(n));
  std::vector<TypeParam> re(n), im(n);
  for (size_t i = 0; i < n; ++i) {
    re[i] = p[i][0];
    im[i] = p[i][1];
  }
  EXPECT_TRUE(within_one_ulp(part(0), re.data(), n, "product real"));
  EXPECT_TRUE(within_one_ulp(part(1), im.data(), n, "product imaginary"));

  // Conjugation works in place and only the imaginary parts are compared.
  W::conjg_array(a, static_cast<long>(n));
  for (size_t i = 0; i < n; ++i) {
    im[i] = a[i][1];
  }
  EXPECT_TRUE(within_one_ulp(part(2), im.data(), n, "conjugate"));
}

}  // namespace
