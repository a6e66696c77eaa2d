// The neighbourhood family: the frozen order, its tables, and the bound tests against brute force.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "neighbor_oracle.hpp"
#include "stack_support.hpp"
#include "vq_stack_lib.h"

namespace {

// Checks the neighbour offsets, step tables, distances and bound tests for the five sizes listed
// here. Offsets are first compared with a raster scan of the 3 x 3 x 3 cube, then tied to the step
// tables at random plane sizes. The bound test builds its expected flags from those same step
// tables, so a wrong table shows up there as well. The last test covers the arguments that end the
// process.
const int sizes[] = {4, 8, 6, 18, 26};

TEST(StackNeighbor, RasterCubePositionsAtThreeByThree)
{
  for (int n : sizes) {
    std::vector<int> off(n);
    Stack_Neighbor_Offset(n, 3, 3, off.data());
    std::vector<int> expected;
    // In a 3 x 3 plane the step (dx, dy, dz) has offset 9 dz + 3 dy + dx, from -13 to 13, so
    // adding 13 gives its cube position. Position 5 is step (1, 0, -1): offset -8, and -8 + 13 =
    // 5.
    for (int pos = 0; pos < 27; ++pos) {
      if (vq_test::neighbor_member(n, pos % 3 - 1, pos / 3 % 3 - 1, pos / 9 - 1)) {
        expected.push_back(pos);
      }
    }
    // Must stop the test on a mismatch, since the loop below reads expected[j] up to n - 1.
    ASSERT_EQ(expected.size(), static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(expected[j], off[j] + 13) << "n " << n << " j " << j;
    }
  }
  // Index j of 26 is configuration bit j: the cube position with the centre left out.
  int off[26];
  Stack_Neighbor_Offset(26, 3, 3, off);
  for (int j = 0; j < 26; ++j) {
    // Position 13 is the centre, so j 12 sits at 12 and j 13 already at 14.
    EXPECT_EQ(j < 13 ? j : j + 1, off[j] + 13);
  }
}

TEST(StackNeighbor, StepsOppositesAndDistancesAtRandomSizes)
{
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    const int w = std::uniform_int_distribution<int>(1, 3000)(rng);
    const int h = std::uniform_int_distribution<int>(1, 3000)(rng);
    // The three resolutions differ in every trial, so a distance scaled by the wrong axis is
    // noticed.
    const double res[3] = {0.3 + trial, 1.7, 2.5 * trial + 0.1};
    for (int n : sizes) {
      std::vector<int> off(n);
      std::vector<double> dist(n);
      Stack_Neighbor_Offset(n, w, h, off.data());
      Stack_Neighbor_Dist_R(n, res, dist.data());
      const int *dx = Stack_Neighbor_X_Offset(n), *dy = Stack_Neighbor_Y_Offset(n), *dz = Stack_Neighbor_Z_Offset(n);
      const double *step = Stack_Neighbor_Dist(n);
      for (int j = 0; j < n; ++j) {
        ASSERT_TRUE(vq_test::neighbor_member(n, dx[j], dy[j], dz[j]));
        // The int64_t braces widen before multiplying, so the expected value cannot overflow.
        EXPECT_EQ(int64_t{dz[j]} * w * h + int64_t{dy[j]} * w + dx[j], off[j]);
        // The order is symmetric: j and n - 1 - j are opposite steps, as 0 and 25 are for size 26.
        EXPECT_EQ(-off[j], off[n - 1 - j]);
        EXPECT_EQ(std::sqrt(double(dx[j] * dx[j] + dy[j] * dy[j] + dz[j] * dz[j])), step[j]);
        const double sx = dx[j] * res[0], sy = dy[j] * res[1], sz = dz[j] * res[2];
        // Scaled products may round differently, hence the tolerance of a few units in the last
        // place; the unscaled distances above are compared exactly.
        EXPECT_DOUBLE_EQ(std::sqrt(sx * sx + sy * sy + sz * sz), dist[j]);
      }
    }
  }
}

// Every voxel of each stack, every size: the plain form leaves poisoned flags alone when all
// neighbours are inside, _S writes them all, _I agrees with the plain form.
TEST(StackNeighbor, BoundTestsAgainstBruteForce)
{
  // 4 x 4 x 4 has inner voxels with every neighbour inside; the two smaller stacks have none.
  const int stacks[][3] = {{1, 1, 1}, {2, 3, 1}, {4, 4, 4}};
  for (const auto &s : stacks) {
    const int w = s[0], h = s[1], d = s[2];
    for (int n : sizes) {
      const int *dx = Stack_Neighbor_X_Offset(n), *dy = Stack_Neighbor_Y_Offset(n), *dz = Stack_Neighbor_Z_Offset(n);
      for (int z = 0; z < d; ++z) {
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            int expected[26];
            int inside = 0;
            for (int j = 0; j < n; ++j) {
              const int nx = x + dx[j], ny = y + dy[j], nz = z + dz[j];
              expected[j] = nx >= 0 && nx < w && ny >= 0 && ny < h && nz >= 0 && nz < d;
              inside += expected[j];
            }
            int plain[26], always[26], linear[26];
            std::fill(plain, plain + 26, 7);
            std::fill(always, always + 26, 7);
            std::fill(linear, linear + 26, 7);
            EXPECT_EQ(inside, Stack_Neighbor_Bound_Test(n, w - 1, h - 1, d - 1, x, y, z, plain));
            EXPECT_EQ(inside, Stack_Neighbor_Bound_Test_S(n, w - 1, h - 1, d - 1, x, y, z, always));
            EXPECT_EQ(inside, Stack_Neighbor_Bound_Test_I(n, w, h, d, size_t(x) + size_t(w) * (y + size_t(h) * z), linear));
            for (int j = 0; j < n; ++j) {
              EXPECT_EQ(expected[j], always[j]);
              // With all neighbours inside, the plain form leaves the 7s, so a caller must compare
              // the returned count with n before reading flags. In 4 x 4 x 4 with n 6, voxel (0,
              // 0, 0) returns 3 and gets its flags written.
              EXPECT_EQ(inside == n ? 7 : expected[j], plain[j]) << w << "x" << h << "x" << d << " n " << n;
              EXPECT_EQ(plain[j], linear[j]);
            }
          }
        }
      }
    }
  }
}

TEST(StackNeighborDeath, RefusesOtherSizesAndHugePlanes)
{
  int off[26];
  EXPECT_DEATH(Stack_Neighbor_Offset(10, 3, 3, off), "data value");
  EXPECT_DEATH(Stack_Neighbor_Dist(0), "data value");
  EXPECT_DEATH(Stack_Neighbor_Bound_Test(5, 2, 2, 2, 0, 0, 0, off), "data value");
  // 65536 * 32768 is 2^31, one more than an int can hold.
  EXPECT_DEATH(Stack_Neighbor_Offset(6, 65536, 32768, off), "data value");
}

}  // namespace
