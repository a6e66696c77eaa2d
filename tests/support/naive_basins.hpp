// A deliberately plain watershed by flooding, written from the rules of the low-level watershed
// module: neighbours from coordinates, std::deque queues, level order from one sort, dams and
// colours from their definitions (touching pixel pairs, first-fit colouring in raster order).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace vq_test {

// Splits a grid of integer levels into basins and derives what separates them. The order of
// `basin_steps` matters, because ties and meeting points are settled by it. The watershed first
// marks the pixels that can descend, numbers the remaining minima, floods upwards level by level
// and then settles the pixels where basins met. The finished labels give seeds, depths, sizes and
// dams, and the dams give the colours. Meanwhile `lab` holds a basin number or a state: -4
// untouched, -3 can descend, -2 waiting at this level, -1 queued, 0 contested.
struct Naive_Shed {
  int nbasins = 0;
  std::vector<int> basin;   // per pixel, 1-based
  std::vector<int> colour;  // per basin (index 0 unused)
  int nlabels = 0;          // largest colour; above 255 the build fails
  std::vector<int> seed, depth, size;  // per basin, 0-based
  std::map<std::pair<int, int>, int> dams;  // (a, b) 0-based with a < b -> height
};

// Neighbour steps in the module's order: 4 and 8 in a plane, 6 and 26 in space.
inline std::vector<std::array<int, 3>> basin_steps(int conn)
{
  std::vector<std::array<int, 3>> s;
  if (conn == 4) {
    return {{0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  }
  if (conn == 6) {
    return {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  }
  // 8 keeps dz at 0; any other value that gets here is treated as 26. With x running fastest the
  // steps come in raster order, like the lists above.
  for (int dz = (conn == 8 ? 0 : -1); dz <= (conn == 8 ? 0 : 1); ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx != 0 || dy != 0 || dz != 0) {
          s.push_back({dx, dy, dz});
        }
      }
    }
  }
  return s;
}

// Values must lie in 0 to levels - 1: a negative one sorts first and keeps `k` from advancing, so
// nothing would be flooded.
inline Naive_Shed naive_basin_watershed(const std::vector<int> &val, int w, int h, int d, int conn, int levels)
{
  const int n = w * h * d;
  const auto steps = basin_steps(conn);
  const bool plane = conn == 4 || conn == 8;
  auto nbrs = [&](int p) {
    std::vector<int> out;
    const int x = p % w, y = (p / w) % h, z = p / (w * h);
    for (const auto &s : steps) {
      const int X = x + s[0], Y = y + s[1], Z = z + s[2];
      if (X >= 0 && X < w && Y >= 0 && Y < h && Z >= 0 && Z < d) {
        out.push_back(X + w * (Y + h * Z));
      }
    }
    return out;
  };
  // Every level's pixels in decreasing raster order.
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return val[a] != val[b] ? val[a] < val[b] : a > b; });

  std::vector<int> lab(n, -4);
  std::deque<int> q;
  size_t k = 0;
  for (int v = 0; v < levels; ++v) {
    for (; k < order.size() && val[order[k]] == v; ++k) {
      const int p = order[k];
      for (int r : nbrs(p)) {
        if (val[r] < v) {
          lab[p] = -3;
          q.push_back(p);
          break;
        }
      }
    }
    while (!q.empty()) {
      const int p = q.front();
      q.pop_front();
      for (int r : nbrs(p)) {
        // Spreads over the plateau: a pixel with no lower neighbour still descends if its plateau
        // has an outlet.
        if (lab[r] != -3 && val[r] == v) {
          lab[r] = -3;
          q.push_back(r);
        }
      }
    }
  }
  int nb = 0;
  for (int p = 0; p < n; ++p) {
    if (lab[p] == -4) {
      lab[p] = ++nb;
      q.push_back(p);
      while (!q.empty()) {
        const int s = q.front();
        q.pop_front();
        for (int r : nbrs(s)) {
          // No level test is needed: of two touching pixels with unequal levels the higher is
          // already -3.
          if (lab[r] == -4) {
            lab[r] = nb;
            q.push_back(r);
          }
        }
      }
    }
  }
  k = 0;
  for (int v = 0; v < levels; ++v) {
    for (; k < order.size() && val[order[k]] == v; ++k) {
      const int p = order[k];
      if (lab[p] != -3) {
        continue;
      }
      lab[p] = -2;
      for (int r : nbrs(p)) {
        if (lab[r] >= 0) {
          lab[p] = -1;
          q.push_back(p);
          break;
        }
      }
    }
    while (!q.empty()) {
      const int p = q.front();
      q.pop_front();
      for (int r : nbrs(p)) {
        if (lab[r] == -2) {
          lab[r] = -1;
          q.push_back(r);
        } else if (lab[r] >= 0) {
          // The first labelled neighbour sets the label, a different basin turns it to 0, and a
          // further one replaces the 0: neighbours 3, 5 give 0, and 3, 5, 7 give 7.
          if (lab[p] == -1) {
            lab[p] = lab[r];
          } else if (lab[r] != lab[p] && lab[r] != 0) {
            lab[p] = lab[p] != 0 ? 0 : lab[r];
          }
        }
      }
    }
  }
  for (int p = 0; p < n; ++p) {
    if (lab[p] == 0) {
      for (int r : nbrs(p)) {
        if (lab[r] > 0) {
          lab[p] = -1;
          q.push_back(p);
          break;
        }
      }
    }
  }
  while (!q.empty()) {
    const int p = q.front();
    q.pop_front();
    int best = -1;
    for (int r : nbrs(p)) {
      if (lab[r] <= 0 && lab[r] != -1) {
        lab[r] = -1;
        q.push_back(r);
      } else if (lab[r] > 0) {
        // In a plane the lowest neighbour wins, the first on a tie; in space the last in step
        // order. One exists, as p touched a basin from the start or was queued by a pixel labelled
        // before it.
        if (!plane || best < 0 || val[r] < val[best]) {
          best = r;
        }
      }
    }
    lab[p] = lab[best];
  }

  Naive_Shed out;
  out.nbasins = nb;
  out.basin = lab;
  out.seed.assign(nb, -1);
  out.depth.assign(nb, 1 << 30);
  out.size.assign(nb, 0);
  std::vector<std::vector<int>> adj(nb + 1);
  for (int p = 0; p < n; ++p) {
    const int b = lab[p] - 1;
    if (out.seed[b] < 0) {
      out.seed[b] = p;
    }
    out.depth[b] = std::min(out.depth[b], val[p]);
    out.size[b]++;
    for (int r : nbrs(p)) {
      const int c = lab[r] - 1;
      if (c != b) {
        const auto key = std::make_pair(std::min(b, c), std::max(b, c));
        // A touching pair costs its higher pixel and the dam keeps the cheapest pair: levels 7|4
        // and 5|6 cost 7 and 6, so the dam is 6.
        const int height = std::max(val[p], val[r]);
        auto it = out.dams.find(key);
        if (it == out.dams.end() || height < it->second) {
          out.dams[key] = height;
        }
      }
    }
  }
  for (const auto &dam : out.dams) {
    adj[dam.first.first + 1].push_back(dam.first.second + 1);
    adj[dam.first.second + 1].push_back(dam.first.first + 1);
  }
  // First fit in the raster order of each basin's first pixel.
  std::vector<int> by_first(nb);
  std::iota(by_first.begin(), by_first.end(), 1);
  std::sort(by_first.begin(), by_first.end(), [&](int a, int b) { return out.seed[a - 1] < out.seed[b - 1]; });
  out.colour.assign(nb + 1, 0);
  for (int b : by_first) {
    std::vector<bool> used(nb + 2, false);
    for (int c : adj[b]) {
      if (out.colour[c] > 0 && out.colour[c] <= nb) {
        used[out.colour[c]] = true;
      }
    }
    int c = 1;
    // Stops at nb + 1 at the latest, which is never marked. Neighbours coloured 1 and 3 give 2.
    while (used[c]) {
      ++c;
    }
    out.colour[b] = c;
    out.nlabels = std::max(out.nlabels, c);
  }
  return out;
}

}  // namespace vq_test
