// Brute-force central points of a voxel set: the squared distance of every voxel of the set's box
// to the nearest voxel that is not in the set (everything outside the box counts as not in it),
// then the voxels not below any of their 26 neighbours and above at least one (neighbours outside
// the box read 0). Deliberately slow and literal: a reference for small sets only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace vq_test {

inline std::set<std::array<int, 3>> naive_central_points(const std::vector<std::array<int, 3>> &voxels)
{
  std::set<std::array<int, 3>> in(voxels.begin(), voxels.end()), result;
  if (in.empty()) {
    return result;
  }
  std::array<int, 3> lo = *in.begin(), hi = lo;
  for (const auto &v : in) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  // Background: the box's voxels outside the set and the ring of voxels just outside the box
  // (the nearest outside voxel is always on that ring).
  std::vector<std::array<int, 3>> background;
  for (int z = lo[2] - 1; z <= hi[2] + 1; ++z) {
    for (int y = lo[1] - 1; y <= hi[1] + 1; ++y) {
      for (int x = lo[0] - 1; x <= hi[0] + 1; ++x) {
        if (!in.count({x, y, z})) {
          background.push_back({x, y, z});
        }
      }
    }
  }
  auto dist = [&](const std::array<int, 3> &p) -> int64_t {
    if (!in.count(p)) {
      return 0;
    }
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const auto &b : background) {
      int64_t s = 0;
      for (int k = 0; k < 3; ++k) {
        s += int64_t{p[k] - b[k]} * (p[k] - b[k]);
      }
      best = std::min(best, s);
    }
    return best;
  };
  for (const auto &v : in) {
    const int64_t d = dist(v);
    bool below = false, above = false;
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0 && dz == 0) {
            continue;
          }
          const int64_t n = dist({v[0] + dx, v[1] + dy, v[2] + dz});
          below = below || d < n;
          above = above || d > n;
        }
      }
    }
    if (!below && above) {
      result.insert(v);
    }
  }
  return result;
}

}  // namespace vq_test
