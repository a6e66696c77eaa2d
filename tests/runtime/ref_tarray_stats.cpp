/*
 * Compares box sums, statistics and smoothing filters with SciPy and NumPy. The tests write seeded
 * random doubles to raw files, run the Python script on them and read its answers from out.bin,
 * where several results lie one after another. That name is the same for every run, so the answers
 * must be loaded before the script runs again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "reference.hpp"
#include "vq_darray.h"

namespace {

std::vector<double> random_values(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double &e : v) {
    e = value(rng);
  }
  return v;
}

void save(const std::string &path, const std::vector<double> &v)
{
  // ASSERT_TRUE needs a function returning void and leaves just this helper: after a failed write
  // the calling test is marked failed but still goes on.
  ASSERT_TRUE(vq_test::write_file(path, v.data(), v.size() * sizeof(double)));
}

std::vector<double> load_result()
{
  const std::string bytes = vq_test::read_file("out.bin");
  // The file is bare doubles without a header, so its size gives the count. An empty file gives an
  // empty vector.
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

// Full-frame box sums and means against scipy's full 2-D convolution with a box of ones.
TEST(TarrayWithScipy, BoxSumsAndMeansMatchFullConvolution)
{
  // Besides ordinary sizes, the cases hold a 1 x 1 box, which leaves the image unchanged, a box
  // larger than the image both ways, and an image one pixel wide.
  struct Case {
    int width, height, bwidth, bheight;
  } const cases[] = {{37, 23, 5, 3}, {37, 23, 1, 1}, {12, 9, 40, 30}, {64, 5, 7, 9}, {1, 50, 1, 13}};
  unsigned seed = 1;
  for (const Case &c : cases) {
    const auto image = random_values(static_cast<size_t>(c.width) * c.height, seed++);
    save("image.bin", image);
    ASSERT_EQ(0, vq_test::run_python("runtime/ref_tarray_stats.py",
                                     {"boxsum", "image.bin", std::to_string(c.width), std::to_string(c.height),
                                      std::to_string(c.bwidth), std::to_string(c.bheight)}));
    const auto expected = load_result();
    // A full convolution has width + bwidth - 1 columns and height + bheight - 1 rows: 37 x 23
    // with a 5 x 3 box gives 41 x 25 = 1025 values. The script returns the sums first and the
    // means after them, hence 2 * n2.
    const size_t n2 = static_cast<size_t>(c.width + c.bwidth - 1) * (c.height + c.bheight - 1);
    ASSERT_EQ(2 * n2, expected.size());
    double *sums = darray_blocksum(image.data(), c.width, c.height, c.bwidth, c.bheight);
    ASSERT_NE(nullptr, sums);
    EXPECT_TRUE(vq_test::arrays_near(expected.data(), sums, n2, 1e-12, 1e-12))
        << c.width << "x" << c.height << " box " << c.bwidth << "x" << c.bheight;
    free(sums);
    std::vector<double> input = image;
    double *means = darray_blockmean(input.data(), c.width, c.height, c.bwidth, c.bheight, 0);
    ASSERT_NE(nullptr, means);
    EXPECT_TRUE(vq_test::arrays_near(expected.data() + n2, means, n2, 1e-12, 1e-12));
    free(means);
  }
}

TEST(TarrayWithNumpy, StatisticsAndCorrelation)
{
  auto x = random_values(1000, 21);
  auto y = random_values(1000, 22);
  for (size_t i = 0; i < y.size(); ++i) {
    // Mixing half of x into y moves the correlation well away from zero, to about 0.5 / sqrt(1.25)
    // = 0.45.
    y[i] += 0.5 * x[i];
  }
  save("x.bin", x);
  save("y.bin", y);
  ASSERT_EQ(0, vq_test::run_python("runtime/ref_tarray_stats.py", {"stats", "x.bin", "y.bin"}));
  auto expected = load_result();
  ASSERT_EQ(5u, expected.size());
  EXPECT_NEAR(expected[0], darray_mean_d(x.data(), x.size()), 1e-14);
  EXPECT_NEAR(expected[1], darray_var(x.data(), x.size()), 1e-12);
  EXPECT_NEAR(expected[2], darray_cov(x.data(), y.data(), x.size()), 1e-12);
  EXPECT_NEAR(expected[3], darray_corrcoef(x.data(), y.data(), x.size()), 1e-12);
  // Without NaN there is nothing to skip, so both correlation functions must agree with the same
  // reference.
  EXPECT_NEAR(expected[3], darray_corrcoef_n(x.data(), y.data(), x.size()), 1e-12);

  // With NaN in both arrays: the NaN-skipping correlation centres on means over the full length.
  for (size_t i = 0; i < x.size(); i += 7) {
    x[i] = NaN;
  }
  // The two strides differ, so most gaps hit one array alone (0 in x, 3 in y) and some hit both,
  // as index 14 does.
  for (size_t i = 3; i < y.size(); i += 11) {
    y[i] = NaN;
  }
  save("x.bin", x);
  save("y.bin", y);
  ASSERT_EQ(0, vq_test::run_python("runtime/ref_tarray_stats.py", {"stats", "x.bin", "y.bin"}));
  expected = load_result();
  EXPECT_NEAR(expected[4], darray_corrcoef_n(x.data(), y.data(), x.size()), 1e-12);
  // Keeps the check above meaningful: if the two references were equal, it could not tell which
  // centring the function uses.
  EXPECT_GT(std::fabs(expected[4] - expected[3]), 1e-6) << "the two centrings should differ here";
}

// Away from the ends, where no window is cut, the median and the moving average are scipy's.
TEST(TarrayWithScipy, FiltersMatchInTheInterior)
{
  const auto d = random_values(500, 31);
  save("signal.bin", d);
  for (int window : {3, 5, 11}) {
    ASSERT_EQ(0, vq_test::run_python("runtime/ref_tarray_stats.py", {"filters", "signal.bin", std::to_string(window)}));
    const auto expected = load_result();
    ASSERT_EQ(2 * d.size(), expected.size());
    std::vector<double> median(d.size());
    std::vector<double> mean(d.size());
    darray_medfilter(d.data(), d.size(), window, median.data());
    darray_avgsmooth(d.data(), d.size(), window, mean.data());
    // For window 5, half is 2 and inner is 496, so indices 2 to 497 are compared.
    const size_t half = static_cast<size_t>(window / 2);
    const size_t inner = d.size() - 2 * half;
    // The median of an odd window is one of the samples, so no rounding enters and it can match
    // exactly. The mean needs a tolerance.
    EXPECT_TRUE(vq_test::volumes_equal(expected.data() + half, median.data() + half, inner, 1)) << window;
    EXPECT_TRUE(vq_test::arrays_near(expected.data() + d.size() + half, mean.data() + half, inner, 1e-12, 1e-14))
        << window;
  }
}

}  // namespace
