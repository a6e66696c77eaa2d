// Contours of every region of seeded random blobs against scipy.ndimage: area, horizontal and
// vertical runs of the region with its holes filled, bounding box and both centres of mass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "contour_lib.h"
#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"

namespace {

using vq_test::Image_Ptr;

// Checks traced contours region by region against reference records. Each case seeds a noise
// image, writes it as raw bytes to blobs.bin and has a Python script list the regions in
// regions.txt, one text record per region. The test reads the records in turn, traces the same
// region from the record's seed pixel, comparator and level, and compares the measurements.
// Connectivity and the bright value go both to the script and to the library from the one
// Blob_Case, so the two sides stay in step.
struct Blob_Case {
  int w, h;
  int conn;
  int levels;
  int blur;  // box radius of the smoothing: larger gives larger blobs
  double salt;  // share of pixels set at random afterwards: holes and islands
  uint32_t seed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing case with it,
// not as the raw bytes of the struct.
void PrintTo(const Blob_Case &c, std::ostream *os) { *os << c.w << "x" << c.h << " conn " << c.conn; }

// Smoothed noise cut into `levels` values at its quantiles, with some salt.
std::vector<uint8_t> blobs(const Blob_Case &c)
{
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<double> u(0, 1);
  const int n = c.w * c.h;
  std::vector<double> f(n);
  for (double &v : f) {
    v = u(rng);
  }
  // Two passes of a box mean. The window is clipped at the border and the sum divided by k, the
  // pixels really inside, so edges are not darkened. k is at least 1 because the pixel itself
  // counts.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> g(n, 0);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        double s = 0;
        int k = 0;
        for (int dy = -c.blur; dy <= c.blur; ++dy) {
          for (int dx = -c.blur; dx <= c.blur; ++dx) {
            const int X = x + dx, Y = y + dy;
            if (X >= 0 && X < c.w && Y >= 0 && Y < c.h) {
              s += f[X + Y * c.w];
              ++k;
            }
          }
        }
        g[x + y * c.w] = s / k;
      }
    }
    f = g;
  }
  std::vector<double> sorted = f;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint8_t> out(n);
  for (int p = 0; p < n; ++p) {
    int v = 0;
    // The cut points split the sorted values into equal shares: 64 x 48 = 3072 pixels and 3 levels
    // give sorted[1024] and sorted[2048]. The test v + 1 < levels keeps the index below n.
    while (v + 1 < c.levels && f[p] > sorted[static_cast<size_t>(n) * (v + 1) / c.levels]) {
      ++v;
    }
    // A salted pixel takes a second draw for its level, which may be the level it already had.
    out[p] = static_cast<uint8_t>(u(rng) < c.salt ? rng() % c.levels : v);
  }
  return out;
}

class ContourReference : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Blob_Case> {};

TEST_P(ContourReference, RegionsMatchScipy)
{
  const Blob_Case &c = GetParam();
  const std::vector<uint8_t> values = blobs(c);
  const int bright = c.levels - 1;
  ASSERT_TRUE(vq_test::write_file("blobs.bin", values.data(), values.size()));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_contour_lib.py",
                                   {std::to_string(c.w), std::to_string(c.h), std::to_string(c.conn),
                                    std::to_string(bright), "blobs.bin", "regions.txt"}));
  Image_Ptr im(Make_Image(GREY, c.w, c.h));
  std::copy(values.begin(), values.end(), im->array);
  std::istringstream in(vq_test::read_file("regions.txt"));
  // Taken before the first trace and compared after the loop, to show that each Kill_Contour gave
  // its record back.
  const int contours = Contour_Usage();
  int regions = 0, holed = 0;
  std::string tag;
  while (in >> tag) {
    ASSERT_EQ("R", tag);
    int cmp, level, seed, size, area, min_x, max_x, min_y, max_y, centre, bright_centre;
    in >> cmp >> level >> seed >> size >> area >> min_x >> max_x >> min_y >> max_y >> centre >> bright_centre;
    std::vector<int> runs[2];
    // Each list is stored as a tag, a count and that many values, first the horizontal runs, then
    // the vertical ones.
    for (auto &r : runs) {
      int n;
      in >> tag >> n;
      r.resize(n);
      for (int &v : r) {
        in >> v;
      }
    }
    // A record cut short leaves the stream failed here, while a normal end of file ends the loop
    // at the tag.
    ASSERT_TRUE(in) << "reading region " << regions;
    SCOPED_TRACE("cmp " + std::to_string(cmp) + " level " + std::to_string(level) + " seed " + std::to_string(seed));
    Contour *con = Trace_Region(im.get(), seed, static_cast<Comparator>(cmp), level, c.conn == 4);
    EXPECT_EQ(seed, con->tour[0]);
    EXPECT_EQ(area, Contour_Area(con));
    int n = 0;
    const int *raster = Raster_Scan(con, &n);
    EXPECT_EQ(runs[0], std::vector<int>(raster, raster + n));
    const int *yaster = Yaster_Scan(con, &n, c.h);
    EXPECT_EQ(runs[1], std::vector<int>(yaster, yaster + n));
    const Contour_Extent *e = Contour_Get_Extent(con);
    EXPECT_EQ(min_x, e->min_x);
    EXPECT_EQ(max_x, e->max_x);
    EXPECT_EQ(min_y, e->min_y);
    EXPECT_EQ(max_y, e->max_y);
    EXPECT_EQ(centre, Contour_Center_Of_Mass(con));
    EXPECT_EQ(bright_centre, Contour_Bright_Center_Of_Mass(con, bright));
    Kill_Contour(con);
    ++regions;
    // Contour_Area includes filled holes and size does not, so a larger area marks a region with a
    // hole.
    holed += area > size;
    // Stops at the first region that differs, after its contour is freed, so the log is not
    // flooded by the regions that follow.
    if (HasFailure()) {
      return;
    }
  }
  EXPECT_EQ(contours, Contour_Usage());
  // A nearly empty regions.txt would pass the loop with hardly a check, so a minimum number of
  // regions is required.
  EXPECT_GT(regions, 20);
  // An image one pixel wide or high cannot enclose a hole.
  if (c.w > 1 && c.h > 1) {
    EXPECT_GT(holed, 0) << "no region with a hole";
  }
}

INSTANTIATE_TEST_SUITE_P(Blobs, ContourReference,
                         testing::Values(Blob_Case{64, 48, 4, 3, 2, 0.02, 1}, Blob_Case{64, 48, 8, 3, 2, 0.02, 2},
                                         Blob_Case{50, 40, 4, 4, 1, 0.05, 3}, Blob_Case{50, 40, 8, 4, 1, 0.05, 4},
                                         Blob_Case{97, 31, 4, 2, 3, 0.01, 5}, Blob_Case{97, 31, 8, 2, 3, 0.01, 6},
                                         Blob_Case{1, 40, 8, 3, 1, 0.1, 7}, Blob_Case{40, 1, 4, 3, 1, 0.1, 8}),
                         [](const testing::TestParamInfo<Blob_Case> &info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) + "_conn" +
                                  std::to_string(info.param.conn) + "_levels" + std::to_string(info.param.levels);
                         });

}  // namespace
