// Seeds of a binary mask by the definitions alone: squared distances to the background by brute
// force (the outside one step beyond each face, 65534 for 65536 and above), regional-maximum
// plateaus by labelling each plateau, objects walked breadth first from their first voxel in
// storage order, each reduced to its first voxel nearest the centroid, listed from the last voxel
// in storage order to the first.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "naive_edt.hpp"

namespace vq_test {

struct Naive_Seed {
  int x, y, z;
  double value;
};

// The neighbour steps in the order the library walks them: dx[j], dy[j], dz[j] for j < 26.
struct Walk_Order {
  const int *dx;
  const int *dy;
  const int *dz;
};

// Squared distances, per plane when `per_plane`, as 16-bit values.
inline std::vector<int64_t> naive_seed_distance(const Mask &m, bool per_plane)
{
  std::vector<int64_t> out;
  if (per_plane) {
    for (long z = 0; z < m.d; ++z) {
      const std::vector<int64_t> p = brute_force_sqdist_padded(plane_of(m, z), false);
      out.insert(out.end(), p.begin(), p.end());
    }
  } else {
    out = brute_force_sqdist_padded(m);
  }
  for (int64_t &v : out) {
    v = v >= 65536 ? 65534 : v;
  }
  return out;
}

inline bool naive_seed_neighbors(long w, long h, long d, long i, int dx, int dy, int dz, long *j)
{
  const long x = i % w + dx, y = i / w % h + dy, z = i / (w * h) + dz;
  if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d) {
    return false;
  }
  *j = x + w * (y + h * z);
  return true;
}

// The seeds of a mask of w x h x d voxels whose distance map (naive_seed_distance) is dist.
inline std::vector<Naive_Seed> naive_stack_seeds(long w, long h, long d, const std::vector<int64_t> &dist,
                                                 bool with_boundary, const Walk_Order &order, std::string *said)
{
  std::vector<std::string> lines;
  const long n = w * h * d;
  // Plateaus of equal distance; a plateau is a maximum when it is not 0 and no member has a
  // strictly larger neighbour (26-neighbourhood).
  std::vector<uint8_t> maximum(static_cast<size_t>(n), 0);
  std::vector<long> plateau(static_cast<size_t>(n), -1);
  for (long s = 0; s < n; ++s) {
    if (plateau[s] >= 0) {
      continue;
    }
    std::vector<long> members{s};
    plateau[s] = s;
    bool higher = false;
    for (size_t k = 0; k < members.size(); ++k) {
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            long j;
            if ((dx | dy | dz) == 0 || !naive_seed_neighbors(w, h, d, members[k], dx, dy, dz, &j)) {
              continue;
            }
            if (dist[j] > dist[members[k]]) {
              higher = true;
            } else if (dist[j] == dist[members[k]] && plateau[j] < 0) {
              plateau[j] = s;
              members.push_back(j);
            }
          }
        }
      }
    }
    for (long i : members) {
      maximum[i] = !higher && dist[s] != 0;
    }
  }
  // Objects of the maxima, 26-connected, walked in the library's neighbour order.
  std::vector<uint8_t> seed(static_cast<size_t>(n), 0);
  std::vector<uint8_t> taken(static_cast<size_t>(n), 0);
  for (long s = 0; s < n; ++s) {
    if (!maximum[s] || taken[s]) {
      continue;
    }
    std::vector<long> walk{s};
    taken[s] = 1;
    for (size_t k = 0; k < walk.size(); ++k) {
      for (int t = 0; t < 26; ++t) {
        long j;
        if (naive_seed_neighbors(w, h, d, walk[k], order.dx[t], order.dy[t], order.dz[t], &j) && maximum[j] && !taken[j]) {
          taken[j] = 1;
          walk.push_back(j);
        }
      }
    }
    double c[3] = {0, 0, 0};
    for (long i : walk) {
      c[0] += static_cast<double>(i % w);
      c[1] += static_cast<double>(i / w % h);
      c[2] += static_cast<double>(i / (w * h));
    }
    for (double &v : c) {
      v /= static_cast<double>(walk.size());
    }
    long best = walk[0];
    double best_d = -1;
    for (long i : walk) {
      const double ex = static_cast<double>(i % w) - c[0], ey = static_cast<double>(i / w % h) - c[1];
      const double ez = static_cast<double>(i / (w * h)) - c[2];
      const double e = ex * ex + ey * ey + ez * ez;
      if (best_d < 0 || e < best_d) {
        best_d = e;
        best = i;
      }
    }
    seed[best] = 1;
    if (best_d > 5.0) {
      char text[256];
      snprintf(text, sizeof text, "%g\n%d %d %d %g %g %g\n", best_d, static_cast<int>(best % w),
               static_cast<int>(best / w % h), static_cast<int>(best / (w * h)), c[0], c[1], c[2]);
      lines.push_back(text);
    }
  }
  said->clear();
  for (size_t k = lines.size(); k-- > 0;) {
    *said += lines[k];
  }
  std::vector<Naive_Seed> out;
  for (long i = n - 1; i >= 0; --i) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w % h), z = static_cast<int>(i / (w * h));
    if (!seed[i] || (!with_boundary && !(x > 0 && x < w - 1 && y > 0 && y < h - 1 && z > 0 && z < d - 1))) {
      continue;
    }
    out.push_back({x, y, z, std::sqrt(static_cast<double>(dist[i]))});
  }
  return out;
}

}  // namespace vq_test
