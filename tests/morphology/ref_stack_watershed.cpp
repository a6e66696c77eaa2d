// Seeded watershed against scikit-image's marker watershed of the negated image. Where the basins
// are cut apart by dark valleys below min_level the two must agree voxel for voxel; where basins
// touch, the two queues may order voxels of one level differently, so they may differ only on
// the line where regions meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_watershed.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_stack_watershed.h"

namespace {

using vq_test::Naive_Box;
using vq_test::Stack_Ptr;

// r is the standard deviation of the Gaussian and not a cut-off radius: at distance r from the
// centre the value is still about 0.61 of peak.
struct Blob {
  double x, y, z, r, peak;
};

// A GREY16 stack of Gaussian blobs (the brightest blob wins each voxel) and a seed at each
// blob's centre voxel, labelled 1, 2, ...
void blobs(const Naive_Box &g, const std::vector<Blob> &b, Stack *image, Stack *seeds)
{
  uint16_t *v = vq_test::voxels<uint16_t>(image);
  // The voxel count serves as the byte count here, so seeds must hold one byte per voxel.
  memset(seeds->array, 0, vq_test::voxel_count(seeds));
  for (int z = 0; z < g.d; ++z) {
    for (int y = 0; y < g.h; ++y) {
      for (int x = 0; x < g.w; ++x) {
        double best = 0;
        for (const Blob &o : b) {
          const double q = ((x - o.x) * (x - o.x) + (y - o.y) * (y - o.y) + (z - o.z) * (z - o.z)) / (o.r * o.r);
          best = std::max(best, o.peak * std::exp(-q / 2));
        }
        // The cast truncates, so voxels far from all centres become exactly 0. Peaks must stay
        // below 65536 to fit.
        v[g.at(x, y, z)] = static_cast<uint16_t>(best);
      }
    }
  }
  // Two blobs centred on one voxel leave the later label there. Labels must stay below 255, which
  // marks a barrier in the mask.
  for (size_t k = 0; k < b.size(); ++k) {
    seeds->array[g.at(static_cast<int>(b[k].x), static_cast<int>(b[k].y), static_cast<int>(b[k].z))] =
        static_cast<uint8_t>(k + 1);
  }
}

std::vector<uint8_t> skimage_labels(const Naive_Box &g, int conn, int min_level, const Stack *image,
                                    const Stack *seeds)
{
  const size_t n = vq_test::voxel_count(image);
  // The checks are EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a
  // value. The image takes two bytes per voxel, the seeds one.
  EXPECT_TRUE(vq_test::write_file("ws_image.bin", image->array, 2 * n));
  EXPECT_TRUE(vq_test::write_file("ws_seeds.bin", seeds->array, n));
  EXPECT_EQ(0, vq_test::run_python("morphology/ref_stack_watershed.py",
                                   {std::to_string(g.w), std::to_string(g.h), std::to_string(g.d),
                                    std::to_string(conn), std::to_string(min_level), "ws_image.bin",
                                    "ws_seeds.bin", "ws_labels.bin"}));
  const std::string bytes = vq_test::read_file("ws_labels.bin");
  return {bytes.begin(), bytes.end()};
}

std::vector<Blob> random_blobs(std::mt19937 &rng, const Naive_Box &g, int count, double rlo, double rhi)
{
  std::vector<Blob> b;
  for (int k = 0; k < count; ++k) {
    // A braced list is evaluated left to right, so the draws come in a fixed order: x, y, z, r,
    // peak. Centres are whole numbers, so the cast in blobs() puts each seed exactly on its peak.
    b.push_back({static_cast<double>(rng() % g.w), static_cast<double>(rng() % g.h), static_cast<double>(rng() % g.d),
                 std::uniform_real_distribution<double>(rlo, rhi)(rng),
                 std::uniform_real_distribution<double>(2000, 60000)(rng)});
  }
  return b;
}

// The parameter is the connectivity. It is also added to the random seed, so each connectivity
// gets its own blobs.
class WatershedSkimage : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<int> {};

TEST_P(WatershedSkimage, SeparatedBasinsAgreeExactly)
{
  const int conn = GetParam();
  const Naive_Box g{40, 36, 16};
  std::mt19937 rng(1000 + conn);
  // Narrow blobs on a dark ground: above a level of 400 every seed's basin is its own island.
  const std::vector<Blob> b = random_blobs(rng, g, 9, 1.5, 3.0);
  Stack_Ptr image(Make_Stack(GREY16, g.w, g.h, g.d));
  Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
  // The mask carries the seeds into the watershed and is released here through the workspace
  // alone, so it gets no Stack_Ptr.
  ws->mask = Make_Stack(GREY, g.w, g.h, g.d);
  blobs(g, b, image.get(), ws->mask);
  ws->conn = conn;
  // At this level a blob of peak 60000 and r 3 is cut about 9.5 voxels from its centre, one of
  // peak 2000 and r 1.5 at about 2.7.
  ws->min_level = 400;
  const std::vector<uint8_t> want = skimage_labels(g, conn, 400, image.get(), ws->mask);
  Stack_Ptr got(Stack_Watershed(image.get(), ws));
  ASSERT_NE(nullptr, got);
  // Equal sizes are required before the loop indexes both arrays with one counter.
  ASSERT_EQ(want.size(), vq_test::voxel_count(got.get()));
  size_t labelled = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(want[i], got->array[i]) << "voxel " << i;
    labelled += want[i] != 0;
  }
  // Two empty results would also agree, so at least some 20 voxels per seed must carry a label.
  EXPECT_GT(labelled, 9u * 20);
  Kill_Stack_Watershed_Workspace(ws);
}

TEST_P(WatershedSkimage, TouchingBasinsDifferOnlyWhereRegionsMeet)
{
  const int conn = GetParam();
  const Naive_Box g{48, 40, 20};
  std::mt19937 rng(2000 + conn);
  // Wider blobs and the lower level of 50 let neighbouring basins run into each other.
  const std::vector<Blob> b = random_blobs(rng, g, 12, 4.0, 9.0);
  Stack_Ptr image(Make_Stack(GREY16, g.w, g.h, g.d));
  Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
  ws->mask = Make_Stack(GREY, g.w, g.h, g.d);
  blobs(g, b, image.get(), ws->mask);
  // Barriers in a few planes' dark gaps keep the comparison honest about codes 255.
  for (size_t i = 0; i < vq_test::voxel_count(image.get()); i += 97) {
    if (ws->mask->array[i] == 0) {
      ws->mask->array[i] = STACK_WATERSHED_BARRIER;
    }
  }
  ws->conn = conn;
  ws->min_level = 50;
  const std::vector<uint8_t> want = skimage_labels(g, conn, 50, image.get(), ws->mask);
  Stack_Ptr got(Stack_Watershed(image.get(), ws));
  ASSERT_NE(nullptr, got);
  const std::vector<vq_test::Naive_Step> steps = vq_test::naive_steps(conn);
  size_t differ = 0, labelled = 0;
  for (int z = 0; z < g.d; ++z) {
    for (int y = 0; y < g.h; ++y) {
      for (int x = 0; x < g.w; ++x) {
        const long i = g.at(x, y, z);
        labelled += want[i] != 0;
        if (want[i] == got->array[i]) {
          continue;
        }
        ++differ;
        // Both sides must flood the same voxels; a tolerated difference is one between two nonzero
        // labels.
        ASSERT_NE(0, want[i]) << "flooded where scikit-image does not, at " << x << " " << y << " " << z;
        ASSERT_NE(0, got->array[i]) << "not flooded where scikit-image floods, at " << x << " " << y << " " << z;
        bool meets = false;
        for (const vq_test::Naive_Step &s : steps) {
          // Steps from voxels on the faces leave the volume, so the range check comes before the
          // lookup.
          if (g.has(x + s.dx, y + s.dy, z + s.dz)) {
            const uint8_t other = want[g.at(x + s.dx, y + s.dy, z + s.dz)];
            // Only the reference labels decide whether regions meet here: some neighbour must
            // carry another nonzero label.
            meets = meets || (other != 0 && other != want[i]);
          }
        }
        ASSERT_TRUE(meets) << "differs away from a meeting line at " << x << " " << y << " " << z;
      }
    }
  }
  EXPECT_GT(labelled, want.size() / 2);
  // The tolerance is 2 percent: with 20000 labelled voxels at most 399 may differ.
  EXPECT_LT(differ, labelled / 50) << "too many voxels differ";
  Kill_Stack_Watershed_Workspace(ws);
}

INSTANTIATE_TEST_SUITE_P(Conn, WatershedSkimage, testing::Values(6, 18, 26),
                         [](const testing::TestParamInfo<int> &info) { return "conn" + std::to_string(info.param); });

}  // namespace
