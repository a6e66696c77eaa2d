#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "matrix_api.hpp"
#include "reference.hpp"

namespace {

// Seeded 3-D shapes and boxes, boxes larger than the matrix included: IMatrix_Blocksum equals the
// integral-volume sums of numpy exactly.
TEST(NumpyBlocksum, IntegerSumsEqualTheIntegralVolume)
{
  std::mt19937 gen(140);
  std::uniform_int_distribution<int> size(1, 24);
  std::uniform_int_distribution<int> box(1, 30);
  std::uniform_int_distribution<int> value(-1000000, 1000000);
  for (int trial = 0; trial < 8; ++trial) {
    const dim_type dim[3] = {size(gen), size(gen), size(gen)};
    const dim_type bdim[3] = {box(gen), box(gen), box(gen) / 3 + 1};
    IMatrix *m = Make_IMatrix(dim, 3);
    const size_t n = static_cast<size_t>(dim[0]) * dim[1] * dim[2];
    for (size_t i = 0; i < n; ++i) {
      m->array[i] = value(gen);
    }
    IMatrix_Write("in.bin", m);
    ASSERT_EQ(0, vq_test::run_python("runtime/matrix_box_eigen.py",
                                     {"integral", "in.bin", "out.bin", std::to_string(bdim[0]),
                                      std::to_string(bdim[1]), std::to_string(bdim[2])}));
    IMatrix *expected = IMatrix_Read("out.bin");
    IMatrix *actual = IMatrix_Blocksum(m, bdim, nullptr);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(expected->dim[k], actual->dim[k]);
    }
    const size_t full = static_cast<size_t>(actual->dim[0]) * actual->dim[1] * actual->dim[2];
    EXPECT_EQ(0, memcmp(expected->array, actual->array, full * sizeof(int))) << "trial " << trial;
    Kill_IMatrix(expected);
    Kill_IMatrix(actual);
    Kill_IMatrix(m);
  }
}

template <typename M>
using NumpyRealBlocksum = testing::Test;
TYPED_TEST_SUITE(NumpyRealBlocksum, vq_test::Matrix_Real_Types, vq_test::Matrix_Names);

// The real sums against scipy's uniform filter (zero padding) times the box volume: with odd boxes
// the filter centred on input position p is the full-frame sum at p + (b - 1) / 2. The running
// sums carry rounding along every line, so the tolerance grows with the line lengths.
TYPED_TEST(NumpyRealBlocksum, RealSumsMatchScipyUniformFilter)
{
  using A = vq_test::Matrix<TypeParam>;
  using T = typename A::element;
  std::mt19937 gen(1401);
  std::uniform_real_distribution<double> value(0.0, 1000.0);
  const dim_type dim[3] = {45, 38, 21};
  const size_t n = size_t{45} * 38 * 21;
  TypeParam *m = A::make(dim, 3);
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = static_cast<T>(value(gen));
  }
  A::write("in.bin", m);
  for (const std::vector<dim_type> &bdim : {std::vector<dim_type>{15, 15, 9}, std::vector<dim_type>{3, 1, 5},
                                            std::vector<dim_type>{51, 7, 1}}) {
    ASSERT_EQ(0, vq_test::run_python("runtime/matrix_box_eigen.py",
                                     {"uniform", "in.bin", "out.bin", sizeof(T) == 4 ? "<f4" : "<f8",
                                      std::to_string(bdim[0]), std::to_string(bdim[1]), std::to_string(bdim[2])}));
    DMatrix *expected = DMatrix_Read("out.bin");
    TypeParam *sums = A::blocksum(m, bdim.data(), nullptr);
    const double volume = double(bdim[0]) * bdim[1] * bdim[2];
    const double tolerance = 8.0 * std::numeric_limits<T>::epsilon() * (45 + 38 + 21) * 1000.0 * volume;
    double worst = 0.0;
    for (int z = 0; z < dim[2]; ++z) {
      for (int y = 0; y < dim[1]; ++y) {
        for (int x = 0; x < dim[0]; ++x) {
          const size_t q = (static_cast<size_t>(z + (bdim[2] - 1) / 2) * sums->dim[1] + (y + (bdim[1] - 1) / 2)) *
                               sums->dim[0] +
                           (x + (bdim[0] - 1) / 2);
          const double e = expected->array[(static_cast<size_t>(z) * dim[1] + y) * dim[0] + x];
          worst = std::fmax(worst, std::fabs(e - static_cast<double>(sums->array[q])));
        }
      }
    }
    EXPECT_LE(worst, tolerance) << "box " << bdim[0] << " x " << bdim[1] << " x " << bdim[2];
    Kill_DMatrix(expected);
    A::kill(sums);
  }
  A::kill(m);
}

/*
  Seeded symmetric fields: DMatrix_Eigen3_Solution_Score against numpy's eigvalsh and the score
  formula. Cube_Root is a rational approximation of relative error about 3e-8, so the eigenvalues
  are that close, not closer; elements whose eigenvalues lie within 1e-3 of their largest
  magnitude of each other are left out (near-repeated roots, where the solver's discriminant
  threshold decides the case). The float field is compared with the same formula, within float
  rounding of the invariants where the roots are well apart.
*/
TEST(NumpyEigen, ScoreMatchesEigvalsh)
{
  std::mt19937 gen(1420);
  std::uniform_real_distribution<double> diag(-10.0, 10.0);
  std::uniform_real_distribution<double> off(-5.0, 5.0);
  const dim_type dim[3] = {40, 30, 20};
  const size_t n = size_t{40} * 30 * 20;
  DMatrix *c[6];
  FMatrix *cf[6];
  for (int k = 0; k < 6; ++k) {
    c[k] = Make_DMatrix(dim, 3);
    cf[k] = Make_FMatrix(dim, 3);
  }
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 6; ++k) {
      // Float-representable values, so that both fields hold the same matrices.
      const double v = static_cast<float>(k < 3 ? diag(gen) : off(gen));
      c[k]->array[i] = v;
      cf[k]->array[i] = static_cast<float>(v);
    }
  }
  for (int k = 0; k < 6; ++k) {
    DMatrix_Write((std::string("f") + "abcdef"[k] + ".bin").c_str(), c[k]);
  }
  ASSERT_EQ(0, vq_test::run_python("runtime/matrix_box_eigen.py", {"eigen", "f", "r"}));
  DMatrix *expected = DMatrix_Read("rscore.bin");
  DMatrix *gap = DMatrix_Read("rgap.bin");
  DMatrix *score = DMatrix_Eigen3_Solution_Score(c[0], c[1], c[2], c[3], c[4], c[5], nullptr);
  FMatrix *fscore = FMatrix_Eigen3_Solution_Score(cf[0], cf[1], cf[2], cf[3], cf[4], cf[5], nullptr);
  size_t compared = 0;
  size_t positive = 0;
  double worst = 0.0;
  double worst_float = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double a = c[0]->array[i], b = c[1]->array[i], cc = c[2]->array[i];
    const double d = c[3]->array[i], e = c[4]->array[i], f = c[5]->array[i];
    // The largest eigenvalue magnitude is at most the largest absolute row sum.
    const double scale = std::fmax(std::fabs(a) + std::fabs(d) + std::fabs(e),
                                   std::fmax(std::fabs(d) + std::fabs(b) + std::fabs(f),
                                             std::fabs(e) + std::fabs(f) + std::fabs(cc)));
    if (gap->array[i] < 1e-3 * scale) {
      continue;
    }
    ++compared;
    positive += expected->array[i] > 0;
    worst = std::fmax(worst, std::fabs(expected->array[i] - score->array[i]) / scale);
    // The float invariants carry float rounding, which the roots amplify by the inverse of their
    // separations.
    if (gap->array[i] >= 0.05 * scale) {
      worst_float = std::fmax(worst_float, std::fabs(expected->array[i] - fscore->array[i]) / scale);
    }
  }
  EXPECT_GT(compared, n * 9 / 10);
  EXPECT_GT(positive, n / 4);
  EXPECT_LE(worst, 1e-7);
  EXPECT_LE(worst_float, 1e-5);
  std::printf("largest score error relative to the largest eigenvalue: double %.3g, float %.3g\n", worst, worst_float);
  Kill_DMatrix(expected);
  Kill_DMatrix(gap);
  Kill_DMatrix(score);
  Kill_FMatrix(fscore);
  for (int k = 0; k < 6; ++k) {
    Kill_DMatrix(c[k]);
    Kill_FMatrix(cf[k]);
  }
}

}  // namespace
