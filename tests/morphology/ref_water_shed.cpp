// Watershed basins against scikit-image on images of distinct values (no plateaus, so each
// regional minimum is one pixel): the same minima, and the same basin for every pixel whose
// strictly descending paths all reach one minimum. Ridge pixels follow each side's own tie rule
// and are not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "water_shed.h"

namespace {

// d == 1 selects the 2D builder and goes with conn 4 or 8; deeper cases go with 6 or 26. w * h * d
// may not exceed 65536, or the 16-bit values could not all be distinct. The largest case here has
// 19200 voxels.
struct Ref_Case {
  int w, h, d;
  int conn;     // 4, 8, 6 or 26
  bool smooth;  // a few low waves rather than noise: large basins
  uint32_t seed;
};

// gtest finds this overload by argument-dependent lookup and prints it for the parameter in
// failure messages.
void PrintTo(const Ref_Case &c, std::ostream *os) { *os << c.w << "x" << c.h << "x" << c.d << " conn " << c.conn; }

template <typename T>
std::vector<T> read_array(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  // The division drops trailing bytes that do not fill a whole T; the callers compare the
  // resulting length with the voxel count.
  std::vector<T> v(bytes.size() / sizeof(T));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// Per-voxel basin numbers (1-based) recovered from a colour image and the basins' first voxels:
// a basin is the equal-colour region holding its first voxel.
std::vector<int> basins_from_colours(const uint8_t *colours, int w, int h, int d, int conn, const std::vector<int> &firsts)
{
  // 0 doubles as the mark for voxels not yet reached, which is why basin numbers start at 1.
  std::vector<int> out(static_cast<size_t>(w) * h * d, 0);
  for (size_t b = 0; b < firsts.size(); ++b) {
    std::deque<int> q{firsts[b]};
    // A voxel is numbered before it is queued, so the flood of one basin cannot queue it twice.
    out[firsts[b]] = static_cast<int>(b) + 1;
    while (!q.empty()) {
      const int p = q.front();
      q.pop_front();
      // With w = 16 and h = 14, p = 500 gives x = 4, y = 31 % 14 = 3 and z = 500 / 224 = 2.
      const int x = p % w, y = (p / w) % h, z = p / (w * h);
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int steps = std::abs(dx) + std::abs(dy) + std::abs(dz);
            // conn 26 matches none of the exclusions and keeps all 26 neighbours. The 4 and 8
            // cases also refuse steps between planes.
            if (steps == 0 || (conn == 4 && (steps > 1 || dz != 0)) || (conn == 8 && dz != 0) || (conn == 6 && steps > 1)) {
              continue;
            }
            const int X = x + dx, Y = y + dy, Z = z + dz;
            const int r = X + w * (Y + h * Z);
            // r may be out of range when computed; the coordinate tests come first so that the
            // arrays are read only for voxels inside. The colour test separates basins only if
            // touching ones have different colours.
            if (X >= 0 && X < w && Y >= 0 && Y < h && Z >= 0 && Z < d && out[r] == 0 && colours[r] == colours[p]) {
              out[r] = static_cast<int>(b) + 1;
              q.push_back(r);
            }
          }
        }
      }
    }
  }
  return out;
}

class WatershedReference : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Ref_Case> {};

TEST_P(WatershedReference, UnambiguousPixelsShareTheirBasin)
{
  const Ref_Case &c = GetParam();
  const int n = c.w * c.h * c.d;
  std::mt19937 rng(c.seed);
  std::vector<uint16_t> image(static_cast<size_t>(n));
  if (c.smooth) {
    // Distinct values ranked from a sum of low waves and a little noise.
    std::uniform_real_distribution<double> u(0, 1);
    // Each row holds an amplitude, three frequencies and a phase, all drawn from 0 to 1. A
    // frequency is at most 0.5 radians per voxel, so a wave is at least about 12.6 voxels long
    // along an axis.
    double wave[6][5];
    for (auto &k : wave) {
      for (double &x : k) {
        x = u(rng);
      }
    }
    std::vector<double> f(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
      const int x = p % c.w, y = (p / c.w) % c.h, z = p / (c.w * c.h);
      // The tiny noise breaks ties between voxels whose wave sums are equal.
      double v = 1e-9 * u(rng);
      for (const auto &k : wave) {
        v += k[0] * std::cos(0.5 * k[1] * x + 0.5 * k[2] * y + 0.5 * k[3] * z + 6.28 * k[4]);
      }
      f[p] = v;
    }
    // rank[r] is the voxel with the r-th smallest value, and that voxel gets the value r. For f =
    // {0.3, 0.1, 0.2}, rank is {1, 2, 0} and the image {2, 0, 1}: the order is kept and no value
    // repeats.
    std::vector<int> rank(static_cast<size_t>(n));
    std::iota(rank.begin(), rank.end(), 0);
    std::sort(rank.begin(), rank.end(), [&](int a, int b) { return f[a] < f[b]; });
    for (int r = 0; r < n; ++r) {
      image[rank[r]] = static_cast<uint16_t>(r);
    }
  } else {
    // Taking the first n entries of a shuffled permutation gives values from the whole 16-bit
    // range without repeats.
    std::vector<int> values(65536);
    std::iota(values.begin(), values.end(), 0);
    std::shuffle(values.begin(), values.end(), rng);
    std::copy(values.begin(), values.begin() + n, image.begin());
  }
  ASSERT_TRUE(vq_test::write_file("shed_image.bin", image.data(), image.size() * 2));
  // The rank is the number of axes along which one neighbour step may move: 1 for conn 4 and 6, 2
  // for 8, 3 for 26.
  const int rank = c.conn == 4 || c.conn == 6 ? 1 : c.conn == 8 ? 2 : 3;
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_water_shed.py",
                                   {std::to_string(c.w), std::to_string(c.h), std::to_string(c.d), std::to_string(rank),
                                    "shed_image.bin", "shed_labels.bin", "shed_down.bin"}));
  const std::vector<int32_t> sk = read_array<int32_t>("shed_labels.bin");
  const std::vector<int32_t> down = read_array<int32_t>("shed_down.bin");
  ASSERT_EQ(static_cast<size_t>(n), sk.size());
  ASSERT_EQ(static_cast<size_t>(n), down.size());
  // The highest reference label serves as the number of reference basins, to be compared with
  // nbasins below.
  const int markers = *std::max_element(sk.begin(), sk.end());

  std::vector<int> ours;
  int nbasins = 0;
  if (c.d == 1) {
    Image *im = Make_Image(GREY16, c.w, c.h);
    memcpy(im->array, image.data(), image.size() * 2);
    Watershed_2D *shed = Build_2D_Watershed(im, c.conn == 4);
    ASSERT_NE(nullptr, shed);
    nbasins = shed->nbasins;
    std::vector<int> firsts;
    // The 2D result numbers basins from 0 and its seeds are plain pixel indices.
    for (int b = 0; b < nbasins; ++b) {
      firsts.push_back(shed->verts[b].seed);
    }
    ours = basins_from_colours(shed->labels->array, c.w, c.h, 1, c.conn, firsts);
    Kill_Watershed_2D(shed);
    Kill_Image(im);
  } else {
    Stack *st = Make_Stack(GREY16, c.w, c.h, c.d);
    memcpy(st->array, image.data(), image.size() * 2);
    Watershed_3D *shed = Build_3D_Watershed(st, c.conn == 6);
    ASSERT_NE(nullptr, shed);
    nbasins = shed->nbasins;
    std::vector<int> firsts;
    // The 3D result numbers basins from 1 and stores seeds one higher than the voxel index, hence
    // the subtraction.
    for (int b = 1; b <= nbasins; ++b) {
      firsts.push_back(shed->seeds[b] - 1);
    }
    ours = basins_from_colours(shed->labels->array, c.w, c.h, c.d, c.conn, firsts);
    Kill_Watershed_3D(shed);
    Kill_Stack(st);
  }
  ASSERT_EQ(markers, nbasins);
  ASSERT_EQ(0, std::count(ours.begin(), ours.end(), 0)) << "voxels outside every recovered basin";

  // The correspondence of basins is fixed at the minima and must then hold everywhere it is defined.
  std::map<int, int> to_ours;
  int compared = 0;
  for (int p = 0; p < n; ++p) {
    // A negative entry marks a voxel without a unique minimum, which has no defined basin to
    // compare.
    if (down[p] < 0) {
      continue;
    }
    ++compared;
    EXPECT_EQ(down[p], sk[p]) << "scikit-image itself, voxel " << p;
    // emplace leaves an existing entry alone, so the first voxel met for a minimum fixes the pair
    // and each later one must match it.
    auto it = to_ours.emplace(down[p], ours[p]).first;
    ASSERT_EQ(it->second, ours[p]) << "voxel " << p;
  }
  // Each reference basin must have contributed at least one compared voxel.
  EXPECT_EQ(static_cast<size_t>(markers), to_ours.size());
  // Guards against a test that skips nearly everything. The smooth 96 x 80 images need more than
  // 2560 compared pixels, the 48 x 40 noise images more than 96.
  EXPECT_GT(compared, c.smooth ? (c.d == 1 ? n / 3 : n / 10) : n / 20);
}

// gtest needs unique names of letters, digits and underscores, so size, connectivity and kind
// together must tell the cases apart.
INSTANTIATE_TEST_SUITE_P(Images, WatershedReference,
                         testing::Values(Ref_Case{48, 40, 1, 4, false, 1}, Ref_Case{48, 40, 1, 8, false, 2},
                                         Ref_Case{64, 9, 1, 4, false, 3}, Ref_Case{16, 14, 10, 6, false, 4},
                                         Ref_Case{16, 14, 10, 26, false, 5}, Ref_Case{20, 20, 3, 26, false, 6},
                                         Ref_Case{96, 80, 1, 4, true, 7}, Ref_Case{96, 80, 1, 8, true, 8},
                                         Ref_Case{32, 30, 20, 6, true, 9}, Ref_Case{32, 30, 20, 26, true, 10}),
                         [](const testing::TestParamInfo<Ref_Case> &info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) + "x" +
                                  std::to_string(info.param.d) + "_conn" + std::to_string(info.param.conn) +
                                  (info.param.smooth ? "_smooth" : "_noise");
                         });

}  // namespace
