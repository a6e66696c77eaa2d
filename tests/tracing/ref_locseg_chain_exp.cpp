// Hessian pixel features against numpy.linalg.eigh (tracing/ref_hessian.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "vq_fmatrix.h"
#include "vq_locseg_chain_exp.h"

namespace {

// Fills the six Hessian volumes with matrices of chosen eigenvalues, one per voxel, then compares
// the library's features at each voxel with eigh's results for the same floats.
TEST(LocsegChainExpReference, PixelFeaturesMatchEigh)
{
  const int w = 6, h = 5, d = 4, n = w * h * d;
  Stack *stack = Make_Stack(FLOAT32, w, h, d);
  for (int i = 0; i < n; ++i) {
    // Each voxel holds a quarter of its own index, exact in float, so the value check below can
    // use equality and shows which voxel was read.
    const float v = static_cast<float>(i) * 0.25f;
    memcpy(stack->array + 4 * i, &v, 4);
  }
  Trace_Workspace *tw = Locseg_Chain_Default_Trace_Workspace_Exp(nullptr, stack);
  const dim_type dim[3] = {w, h, d};
  FMatrix *vol[6];
  for (auto &m : vol) {
    m = Make_FMatrix(dim, 3);
  }
  // The order of vol is also the order of the volumes in hessian.bin; note that yz comes before
  // xz.
  tw->Ixx = vol[0];
  tw->Iyy = vol[1];
  tw->Izz = vol[2];
  tw->Ixy = vol[3];
  tw->Iyz = vol[4];
  tw->Ixz = vol[5];
  // Q diag(l) Q^T with a random rotation; eigenvalues apart by at least 0.5. The first half has
  // all three positive, the rest mixed signs (Hessians of bright tubes).
  std::mt19937 rng(21);
  std::normal_distribution<double> g(0, 1);
  std::uniform_real_distribution<double> u(0.5, 3);
  for (int i = 0; i < n; ++i) {
    double q[3][3];
    for (auto &r : q) {
      for (double &x : r) x = g(rng);
    }
    // Gram-Schmidt on the rows.
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < a; ++b) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += q[a][k] * q[b][k];
        // Earlier rows already have unit length, so the projection needs no division.
        for (int k = 0; k < 3; ++k) q[a][k] -= dot * q[b][k];
      }
      const double len = std::sqrt(q[a][0] * q[a][0] + q[a][1] * q[a][1] + q[a][2] * q[a][2]);
      for (int k = 0; k < 3; ++k) q[a][k] /= len;
    }
    double l[3];
    l[0] = u(rng);
    l[1] = l[0] + u(rng);
    l[2] = l[1] + u(rng);
    // Here l[0] ends between -3.5 and -1 and l[1] between -5 and 0, while l[2] stays positive, so
    // one eigenvalue of three is above zero.
    if (i >= n / 2) {
      l[0] -= 4.0;
      l[1] -= 6.0;
    }
    double m[3][3] = {};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        // Row k of q is the eigenvector of l[k]. The sum is symmetric, which is why six of the
        // nine entries are enough below.
        for (int k = 0; k < 3; ++k) m[a][b] += q[k][a] * l[k] * q[k][b];
      }
    }
    vol[0]->array[i] = static_cast<float>(m[0][0]);
    vol[1]->array[i] = static_cast<float>(m[1][1]);
    vol[2]->array[i] = static_cast<float>(m[2][2]);
    vol[3]->array[i] = static_cast<float>(m[0][1]);
    vol[4]->array[i] = static_cast<float>(m[1][2]);
    vol[5]->array[i] = static_cast<float>(m[0][2]);
  }
  std::vector<float> all;
  for (const FMatrix *m : vol) {
    all.insert(all.end(), m->array, m->array + n);
  }
  ASSERT_TRUE(vq_test::write_file("hessian.bin", all.data(), all.size() * sizeof(float)));
  ASSERT_EQ(vq_test::run_python("tracing/ref_hessian.py", {"hessian.bin", "eigh.bin"}), 0);
  const std::string out = vq_test::read_file("eigh.bin");
  // Twelve doubles per voxel, three eigenvalues and then three vectors of three: 11520 bytes for
  // 120 voxels.
  ASSERT_EQ(out.size(), static_cast<size_t>(n) * 12 * sizeof(double));
  double worst_value = 0;
  int vectors = 0;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int i = x + w * (y + h * z);
        // Every offset is under half a voxel, so rounding must return to (x, y, z). Truncation
        // would fail on y - 0.4, which falls in the voxel below.
        const double pos[3] = {x + 0.3, y - 0.4, z + 0.2};
        Pixel_Feature *pf = Get_Pixel_Feature(pos, stack, tw);
        ASSERT_NE(pf, nullptr);
        EXPECT_EQ(pf->indice, static_cast<size_t>(i));
        EXPECT_EQ(pf->value, i * 0.25);
        double want[12];
        memcpy(want, out.data() + static_cast<size_t>(i) * 12 * sizeof(double), sizeof want);
        const double *got_vec[3] = {pf->eigen_vector1, pf->eigen_vector2, pf->eigen_vector3};
        for (int k = 0; k < 3; ++k) {
          // The closed-form roots go through a rational approximation of the cube root, good to
          // about 3e-8 of the values' size; not to 1e-9.
          EXPECT_NEAR(pf->eigen_values[k], want[k], 1e-7 * (1 + std::fabs(want[k]))) << i << " value " << k;
          worst_value = std::max(worst_value, std::fabs(pf->eigen_values[k] - want[k]));
          // For an eigenvalue that is not clearly positive the library is expected to leave the
          // vector at zero, so there is no direction to compare.
          if (pf->eigen_values[k] <= 1e-5) {
            EXPECT_EQ(got_vec[k][0] * got_vec[k][0] + got_vec[k][1] * got_vec[k][1] + got_vec[k][2] * got_vec[k][2],
                      0.0)
                << i << " vector " << k;
            continue;
          }
          // Vector k starts at want[3 + 3k], so the last one takes entries 9 to 11.
          const double *wv = want + 3 + 3 * k;
          const double dot = got_vec[k][0] * wv[0] + got_vec[k][1] * wv[1] + got_vec[k][2] * wv[2];
          // An eigenvector's sign is arbitrary, hence the absolute value.
          EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6) << i << " vector " << k;
          ++vectors;
        }
        free(pf);
      }
    }
  }
  // Three vectors for each of the first 60 voxels and one for each of the rest make 240. The bound
  // of 120 keeps the test from passing when nearly all vectors were skipped.
  EXPECT_GT(vectors, n);
  RecordProperty("largest_eigenvalue_error", std::to_string(worst_value));
  Kill_Trace_Workspace_Exp(tw);
  Kill_Stack(stack);
}

}  // namespace
