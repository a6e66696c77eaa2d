// A plain transcription of the seeded bright-to-dark flood, the z-gap barriers and the border
// peeling, over (x, y, z) coordinates and standard containers, written from the rules and not
// from the library's queues.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "naive_label.hpp"

namespace vq_test {

struct Naive_Step {
  int dx, dy, dz;
};

// The neighbour steps of conn in raster order of the 3 x 3 x 3 cube (z, then y, then x).
inline std::vector<Naive_Step> naive_steps(int conn)
{
  std::vector<Naive_Step> s;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (naive_is_neighbor(conn, dx, dy, dz)) {
          s.push_back({dx, dy, dz});
        }
      }
    }
  }
  return s;
}

struct Naive_Box {
  int w, h, d;
  long at(int x, int y, int z) const { return x + static_cast<long>(w) * (y + static_cast<long>(h) * z); }
  bool has(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d; }
};

// values: the voxel values as doubles (whole levels beyond 65535 join the current level, negative
// ones lie below every min_level); weights: empty or one per step. A seed below min_level is
// labelled and left out of the queues, which the flood never reaches down to.
inline std::vector<uint8_t> naive_watershed(const Naive_Box &g, const std::vector<double> &values,
                                            const std::vector<uint8_t> &mask, int conn,
                                            const std::vector<double> &weights, int min_level, int start_level)
{
  const std::vector<Naive_Step> steps = naive_steps(conn);
  const long n = static_cast<long>(values.size());
  std::vector<uint8_t> out(values.size(), 0);
  std::vector<std::deque<long>> queue(65536);
  int current = start_level;
  for (long i = 0; i < n; ++i) {
    if (mask[i] >= 1 && mask[i] <= 244) {
      out[i] = mask[i];
      const int l = static_cast<int>(std::trunc(values[i]));
      if (l >= min_level) {
        queue[l < current ? l : current].push_back(i);
      }
    }
  }
  for (; current >= min_level; --current) {
    while (!queue[current].empty()) {
      const long v = queue[current].front();
      queue[current].pop_front();
      const int x = static_cast<int>(v % g.w), y = static_cast<int>((v / g.w) % g.h),
                z = static_cast<int>(v / (static_cast<long>(g.w) * g.h));
      for (size_t j = 0; j < steps.size(); ++j) {
        const int nx = x + steps[j].dx, ny = y + steps[j].dy, nz = z + steps[j].dz;
        if (!g.has(nx, ny, nz)) {
          continue;
        }
        const long u = g.at(nx, ny, nz);
        if (out[u] != 0 || mask[u] != 0) {
          continue;
        }
        const int l = weights.empty() ? static_cast<int>(std::trunc(values[u]))
                                      : static_cast<int>(std::lround(weights[j] * values[u]));
        if (l < min_level) {
          continue;
        }
        queue[l < current ? l : current].push_back(u);
        out[u] = out[v];
      }
    }
  }
  return out;
}

// Barriers (255) on the free voxels of each column from its last fall to the next rise along z.
inline void naive_zgap(const Naive_Box &g, const std::vector<double> &values, std::vector<uint8_t> &mask)
{
  for (int y = 0; y < g.h; ++y) {
    for (int x = 0; x < g.w; ++x) {
      int gap = -1;
      for (int z = 1; z < g.d; ++z) {
        const double a = values[g.at(x, y, z - 1)], b = values[g.at(x, y, z)];
        if (b > a && gap >= 0) {
          for (int k = gap; k < z; ++k) {
            if (mask[g.at(x, y, k)] == 0) {
              mask[g.at(x, y, k)] = 255;
            }
          }
          gap = -1;
        } else if (b < a) {
          gap = z;
        }
      }
    }
  }
}

// Border voxels cleared, then five rounds of peeling one neighbour per peeled voxel, per region.
inline std::vector<uint8_t> naive_border_shrink(const Naive_Box &g, const std::vector<uint8_t> &in, int conn)
{
  const std::vector<Naive_Step> steps = naive_steps(conn);
  int top = 0;
  for (uint8_t v : in) {
    top = v > top ? v : top;
  }
  std::vector<std::deque<long>> lists(static_cast<size_t>(top) + 1);
  for (int z = 0; z < g.d; ++z) {
    for (int y = 0; y < g.h; ++y) {
      for (int x = 0; x < g.w; ++x) {
        const uint8_t l = in[g.at(x, y, z)];
        if (l == 0) {
          continue;
        }
        for (const Naive_Step &s : steps) {
          if (g.has(x + s.dx, y + s.dy, z + s.dz) && in[g.at(x + s.dx, y + s.dy, z + s.dz)] != l) {
            lists[l].push_back(g.at(x, y, z));
            break;
          }
        }
      }
    }
  }
  std::vector<uint8_t> out = in;
  for (const auto &list : lists) {
    for (long v : list) {
      out[v] = 0;
    }
  }
  for (int round = 0; round < 5; ++round) {
    for (int l = 1; l <= top; ++l) {
      std::deque<long> &list = lists[l];
      for (size_t take = list.size(); take > 0; --take) {
        const long v = list.front();
        list.pop_front();
        const int x = static_cast<int>(v % g.w), y = static_cast<int>((v / g.w) % g.h),
                  z = static_cast<int>(v / (static_cast<long>(g.w) * g.h));
        for (const Naive_Step &s : steps) {
          if (g.has(x + s.dx, y + s.dy, z + s.dz) && out[g.at(x + s.dx, y + s.dy, z + s.dz)] == l) {
            out[g.at(x + s.dx, y + s.dy, z + s.dz)] = 0;
            list.push_back(g.at(x + s.dx, y + s.dy, z + s.dz));
            break;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace vq_test
