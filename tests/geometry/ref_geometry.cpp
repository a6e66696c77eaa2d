/*
 * Checks the principal axis of a covariance matrix and the RGB to HSV conversion against values
 * computed in Python. Each test writes its input as one binary file, runs the script once with a
 * mode word, and reads the answers as a flat array of doubles in input order. The array's length
 * is asserted before it is indexed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_color.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_utils.h"

namespace {

std::vector<double> read_doubles(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  // The integer division drops an incomplete last double, and a short result then fails the size
  // check in the tests.
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

TEST(GeometryReference, CovarianceAxisAgreesWithNumpy)
{
  std::mt19937 rng(17);
  std::normal_distribution<double> g;
  constexpr int n = 40;
  std::vector<double> cov(9 * n);
  for (int k = 0; k < n; ++k) {
    // A A^T plus a dominant direction: symmetric, positive, with a clear largest eigenvalue.
    double a[9], d[3] = {g(rng), g(rng), g(rng)};
    for (double &x : a) {
      x = g(rng);
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double s = 10 * d[i] * d[j];
        for (int m = 0; m < 3; ++m) {
          s += a[3 * i + m] * a[3 * j + m];
        }
        cov[9 * k + 3 * i + j] = s;
      }
    }
  }
  ASSERT_TRUE(vq_test::write_file("cov.bin", cov.data(), cov.size() * sizeof(double)));
  ASSERT_EQ(vq_test::run_python("geometry/ref_geometry.py", {"cov", "cov.bin", "eig.bin"}), 0);
  const std::vector<double> ref = read_doubles("eig.bin");
  // Six doubles per matrix: three extents, then the axis as a vector.
  ASSERT_EQ(ref.size(), size_t{6 * n});
  for (int k = 0; k < n; ++k) {
    double vec[3], ext[3];
    Geo3d_Cov_Orientation(&cov[9 * k], vec, ext);
    for (int i = 0; i < 3; ++i) {
      // The tolerance scales with the first value of the matrix, so small ones are not held to
      // their own relative error.
      EXPECT_NEAR(ext[i], ref[6 * k + i], 1e-6 * std::fabs(ref[6 * k])) << "matrix " << k;
    }
    // An eigenvector's sign is arbitrary, so v and -v both pass; for unit vectors 1 means
    // parallel.
    EXPECT_NEAR(std::fabs(Coordinate_3d_Dot(vec, &ref[6 * k + 3])), 1.0, 1e-8) << "matrix " << k;
  }
}

TEST(GeometryReference, HsvAgreesWithColorsys)
{
  std::vector<unsigned char> colors;
  // Steps of 17 reach both 0 and 255: 16 levels per channel, 4096 colors, greys included.
  for (int r = 0; r < 256; r += 17) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 17) {
        colors.insert(colors.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                     static_cast<unsigned char>(b)});
      }
    }
  }
  ASSERT_TRUE(vq_test::write_file("rgb.bin", colors.data(), colors.size()));
  ASSERT_EQ(vq_test::run_python("geometry/ref_geometry.py", {"hsv", "rgb.bin", "hsv.bin"}), 0);
  const std::vector<double> ref = read_doubles("hsv.bin");
  ASSERT_EQ(ref.size(), colors.size());
  for (size_t i = 0; i < colors.size() / 3; ++i) {
    Rgb_Color c;
    Set_Color(&c, colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]);
    double h, s, v;
    Rgb_Color_To_Hsv(&c, &h, &s, &v);
    EXPECT_NEAR(h, ref[3 * i], 1e-12) << +c.r << " " << +c.g << " " << +c.b;
    EXPECT_NEAR(s, ref[3 * i + 1], 1e-12);
    EXPECT_NEAR(v, ref[3 * i + 2], 1e-12);
  }
}

}  // namespace
