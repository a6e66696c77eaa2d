/*
 * Checks matrix files and partial differences against numpy, with files in the working directory
 * as the only exchange between the two sides. One suite writes seeded real matrices, lets a Python
 * script compute the gradients and compares them with partial_diff along each dimension of at
 * least two elements. The other has Python check a written float matrix, then reads a numpy-made
 * file back for every matrix type. Each test has to write its input before the script runs, and
 * read the script's output after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "compare.hpp"
#include "matrix_fixture.hpp"
#include "reference.hpp"

namespace {

using vq_test::E;
using vq_test::Matrix;

// The leading < or | form of a numpy type gives its byte order, here little-endian; any matrix
// type not named in the branches is taken as unsigned bytes.
template <typename M>
const char *numpy_dtype()
{
  if constexpr (std::is_same_v<M, FMatrix>) {
    return "<f4";
  } else if constexpr (std::is_same_v<M, DMatrix>) {
    return "<f8";
  } else if constexpr (std::is_same_v<M, IMatrix>) {
    return "<i4";
  } else {
    return "<u1";
  }
}

template <typename M>
using NumpyMatrix = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(NumpyMatrix, vq_test::Matrix_Types, vq_test::Matrix_Names);

// A second name for the same fixture lets this suite run on the real types alone.
template <typename M>
using NumpyGradient = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(NumpyGradient, vq_test::Matrix_Real_Types, vq_test::Matrix_Names);

// Seeded 3-D matrices with values of many magnitudes and both signs, so that every rounding of the
// differences shows; along each dimension the result must equal numpy.gradient bit for bit.
TYPED_TEST(NumpyGradient, PartialDifferencesEqualNumpyGradient)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  std::mt19937 gen(12);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  // The last volume holds 18 MB of floats, whose differences are streamed to memory: along
  // dimension 1 in one run per block, along dimension 2 (planes of 300 KB) in strips.
  for (const vq_test::Sizes &dim : {vq_test::Sizes{37, 23, 11}, vq_test::Sizes{2, 5, 3}, vq_test::Sizes{64, 1, 9},
                                    vq_test::Sizes{300, 250, 60}}) {
    TypeParam *m = this->make(dim);
    const size_t n = vq_test::naive_count(dim);
    for (size_t i = 0; i < n; ++i) {
      m->array[i] = static_cast<T>(std::ldexp(mantissa(gen), exponent(gen)));
    }
    A::write("in.bin", m);
    ASSERT_EQ(0, vq_test::run_python("runtime/matrix_files.py", {"gradient", "in.bin", "grad", numpy_dtype<TypeParam>()}));
    for (int k = 0; k < 3; ++k) {
      // A difference needs two samples, so a dimension of size 1 is passed over, as dimension 1 of
      // the 64 x 1 x 9 volume is.
      if (dim[k] < 2) {
        continue;
      }
      TypeParam *expected = A::read(("grad" + std::to_string(k) + ".bin").c_str());
      TypeParam *actual = A::partial_diff(m, static_cast<ndim_type>(k), nullptr);
      // memcmp also tells 0 from -0; volumes_equal runs only after a mismatch, to describe it.
      ASSERT_EQ(0, memcmp(expected->array, actual->array, n * sizeof(T)))
          << "along " << k << ": "
          << vq_test::volumes_equal(expected->array, actual->array, dim[0], dim[1], dim[2]).message();
      A::kill(expected);
      A::kill(actual);
    }
    A::kill(m);
  }
}

TYPED_TEST(NumpyMatrix, FilesAreReadByNumpyAndNumpyFilesAreRead)
{
  using A = Matrix<TypeParam>;
  if constexpr (std::is_same_v<TypeParam, FMatrix>) {
    FMatrix *m = this->with({2, 3}, {0, 10, 1, 11, 2, 12});
    A::write("m.bin", m);
    // Six floats take 24 of the 33 bytes, which leaves 9 for the rest of the file.
    EXPECT_EQ(33u, vq_test::read_file("m.bin").size());
    EXPECT_EQ(0, vq_test::run_python("runtime/matrix_files.py", {"check", "m.bin"}));
    A::kill(m);
  }
  ASSERT_EQ(0, vq_test::run_python("runtime/matrix_files.py", {"make", "np.bin", numpy_dtype<TypeParam>()}));
  TypeParam *back = A::read("np.bin");
  // The rank must be known to be 3 before three dimensions are read from dim.
  ASSERT_EQ(3, back->ndim);
  EXPECT_EQ((std::vector<int>{4, 3, 2}), std::vector<int>(back->dim, back->dim + 3));
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const dim_type sub[3] = {x, y, z};
        // Each voxel has its own value, so swapped axes show. The largest is 3 + 20 + 100 = 123,
        // which fits even the unsigned byte type.
        EXPECT_EQ(x + 10 * y + 100 * z, back->array[Sub_To_Ind(back->dim, 3, sub)]);
      }
    }
  }
  A::kill(back);
}

}  // namespace
