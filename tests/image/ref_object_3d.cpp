// Voxel objects and pixel arrays against numpy, scipy and struct: object files parsed by struct,
// covariance and principal axes against numpy.cov and numpy.linalg.eigh, the central points'
// spanning tree against scipy's minimum_spanning_tree, the plain pixel-array file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "object_support.hpp"
#include "reference.hpp"
#include "vq_graph.h"
#include "vq_object_3d.h"
#include "vq_pixel_array.h"

namespace {

using vq_test::Object_Ptr;

// Reads the file as packed native doubles. A tail shorter than eight bytes is dropped and an empty
// file gives an empty vector, so callers check the length or index with at().
std::vector<double> read_doubles(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<double> v(bytes.size() / 8);
  memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

// An elongated, tilted random cloud: distinct variances along three turned axes.
Object_Ptr random_cloud(std::mt19937 &rng, size_t n)
{
  std::normal_distribution<double> g(0.0, 1.0);
  Object_Ptr obj(Make_Object_3d(n, 26));
  for (size_t i = 0; i < n; ++i) {
    // Spreads of 12, 5 and 1.5 keep the eigenvalues well apart; with nearly equal ones the
    // principal axes would be ill-defined and could not be compared.
    const double a = 12 * g(rng), b = 5 * g(rng), c = 1.5 * g(rng);
    // 0.8 and 0.6 form a plane rotation (0.64 + 0.36 = 1), and the 0.3 * a term below tilts the
    // cloud out of that plane. The shifts by 100 and -50 leave the covariance unchanged.
    obj->voxels[i][0] = static_cast<int>(std::lround(0.8 * a - 0.6 * b + 100));
    obj->voxels[i][1] = static_cast<int>(std::lround(0.6 * a + 0.8 * b - 50));
    obj->voxels[i][2] = static_cast<int>(std::lround(c + 0.3 * a));
  }
  return obj;
}

class ObjectReference : public vq_test::Object_Pool_Balanced_Test {};

TEST_F(ObjectReference, FilesCovarianceAndAxesAgreeWithNumpy)
{
  std::mt19937 rng(2024);
  std::vector<Object_Ptr> objs;
  std::vector<std::string> args = {"objects", "out.bin"};
  for (int k = 0; k < 6; ++k) {
    objs.push_back(random_cloud(rng, 50 + 40 * k));
    const std::string path = "obj" + std::to_string(k) + ".bin";
    ASSERT_EQ(0, Save_Object_3d(objs.back().get(), path.c_str()));
    args.push_back(path);
  }
  ASSERT_EQ(0, vq_test::run_python("image/ref_object_3d.py", args));
  const std::vector<double> ref = read_doubles("out.bin");
  // Twenty doubles per object, in the order the files were passed: size at 0, the 26 at 1, the
  // covariance at 2 to 10, the major axis at 14 to 16 and the plane normal at 17 to 19.
  ASSERT_EQ(objs.size() * 20, ref.size());
  for (size_t k = 0; k < objs.size(); ++k) {
    SCOPED_TRACE(k);
    const double *r = ref.data() + 20 * k;
    EXPECT_EQ(static_cast<double>(objs[k]->size), r[0]);
    EXPECT_EQ(26.0, r[1]);
    double cov[9];
    Object_3d_Cov(objs[k].get(), cov);
    for (int i = 0; i < 9; ++i) {
      // The added 1 keeps the tolerance at 1e-10 or more for entries near zero.
      EXPECT_NEAR(r[2 + i], cov[i], 1e-10 * (1 + std::fabs(r[2 + i])));
    }
    double major[3], normal[3];
    Object_3d_Orientation(objs[k].get(), major, MAJOR_AXIS);
    Object_3d_Orientation(objs[k].get(), normal, PLANE_NORMAL);
    const double *ref_major = r + 14, *ref_normal = r + 17;
    const double dmaj = major[0] * ref_major[0] + major[1] * ref_major[1] + major[2] * ref_major[2];
    const double dnor = normal[0] * ref_normal[0] + normal[1] * ref_normal[1] + normal[2] * ref_normal[2];
    // An eigenvector's sign is arbitrary, so the absolute dot product of the two unit vectors is
    // tested: 1 means parallel or opposite.
    EXPECT_NEAR(1.0, std::fabs(dmaj), 1e-7);
    EXPECT_NEAR(1.0, std::fabs(dnor), 1e-7);
  }
}

TEST_F(ObjectReference, SpanningTreeTotalAgreesWithScipy)
{
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> c(0, 9);
  for (int trial = 0; trial < 4; ++trial) {
    Object_Ptr obj(Make_Object_3d(300, 26));
    for (size_t i = 0; i < obj->size; ++i) {
      obj->voxels[i][0] = c(rng);
      obj->voxels[i][1] = c(rng);
      // Integer division leaves 0 to 3, so 300 draws fall on 400 possible positions and voxels may
      // coincide.
      obj->voxels[i][2] = c(rng) / 3;
    }
    Object_Ptr centers(New_Object_3d());
    VQGraph *graph = New_Graph();
    Object_3d_To_Mst(obj.get(), graph, centers.get());
    const int n = graph->nvertex;
    ASSERT_GT(n, 2);
    ASSERT_EQ(n - 1, graph->nedge);
    // The matrix comes back as n separately allocated rows, each freed once copied, and then the
    // row table itself.
    double **d = Object_3d_Distmat(centers.get(), nullptr);
    std::vector<double> flat;
    for (int i = 0; i < n; ++i) {
      flat.insert(flat.end(), d[i], d[i] + n);
      free(d[i]);
    }
    free(d);
    ASSERT_TRUE(vq_test::write_file("dist.bin", flat.data(), flat.size() * 8));
    ASSERT_EQ(0, vq_test::run_python("image/ref_object_3d.py", {"mst", "total.bin", std::to_string(n), "dist.bin"}));
    double total = 0;
    for (int e = 0; e < graph->nedge; ++e) {
      total += graph->weights[e];
    }
    // Totals are compared, not edges: equal distances allow several minimum trees, but they all
    // share one total weight.
    EXPECT_NEAR(read_doubles("total.bin").at(0), total, 1e-9 * total);
    Kill_Graph(graph);
  }
}

TEST_F(ObjectReference, PixelArrayFileReadByStruct)
{
  Pixel_Array *pa = Make_Pixel_Array(GREY16, 3);
  // 515 has two different bytes (0x0203), so a swapped read would give 770, and 65535 would turn
  // negative if read as signed.
  const uint16_t v[3] = {1, 515, 65535};
  memcpy(pa->array, v, 6);
  ASSERT_EQ(3, Pixel_Array_Write("pa.bin", pa));
  Kill_Pixel_Array(pa);
  ASSERT_EQ(0, vq_test::run_python("image/ref_object_3d.py", {"pixels", "out.bin", "pa.bin"}));
  EXPECT_EQ((std::vector<double>{2, 3, 1, 515, 65535}), read_doubles("out.bin"));
}

}  // namespace
