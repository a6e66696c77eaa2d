// Distances of shortest-path growing over voxel codes, by relaxing every voxel pair until nothing
// changes: barriers are left out, targets end paths, two neighbouring conductor voxels are joined
// at no cost (so a connected conductor region shares one distance), sources start at 0 (or minus
// their value for the max-min growth, where a step costs the larger of the truncated distance and
// the truncated minus value of the voxel it leaves).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "image_lib.h"
#include "naive_voxel_graph.hpp"

namespace vq_test {

struct Naive_Grow_Settings {
  int conn = 26;
  double res[3] = {1, 1, 1};
  Weight_Rule weight;  // empty: the step length
  bool maxmin = false;
};

// flag: one code per voxel (0 plain, 1 target, 2 source, 3 barrier, 4 conductor).
inline std::vector<double> naive_grow(const Stack *s, const std::vector<uint8_t> &flag, const Naive_Grow_Settings &opts)
{
  const int64_t W = s->width, H = s->height, D = s->depth, n = W * H * D;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> d(n, inf);
  for (int64_t i = 0; i < n; ++i) {
    if (flag[i] == 2) {
      d[i] = opts.maxmin ? -voxel_value(s, i) : 0.0;
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int64_t u = 0; u < n; ++u) {
      if (d[u] == inf || flag[u] == 1 || flag[u] == 3) {
        continue;
      }
      const int64_t x = u % W, y = (u / W) % H, z = u / (W * H);
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (!is_neighbor(opts.conn, dx, dy, dz)) {
              continue;
            }
            const int64_t nx = x + dx, ny = y + dy, nz = z + dz;
            if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D) {
              continue;
            }
            const int64_t v = nx + W * (ny + H * nz);
            if (flag[v] == 3 || flag[v] == 2) {
              continue;
            }
            double c;
            if (flag[u] == 4 && flag[v] == 4) {
              c = d[u];
            } else if (opts.maxmin) {
              c = std::max(std::trunc(d[u]), std::trunc(-voxel_value(s, u)));
            } else {
              const double step = std::sqrt(dx * dx * opts.res[0] * opts.res[0] + dy * dy * opts.res[1] * opts.res[1] +
                                            dz * dz * opts.res[2] * opts.res[2]);
              c = d[u] + (opts.weight ? opts.weight(step, voxel_value(s, u), voxel_value(s, v)) : step);
            }
            if (c < d[v]) {
              d[v] = c;
              changed = true;
            }
          }
        }
      }
    }
  }
  return d;
}

}  // namespace vq_test
