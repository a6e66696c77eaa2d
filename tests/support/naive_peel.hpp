// Thinning by directional peeling, written step by step with plain searches for the local tests
// (octant flooding for the objects of the neighbours, the Euler characteristic of the cube's
// closed unit cubes), so that whole results can be compared voxel for voxel.
#pragma once

#include <cstdint>
#include <vector>

#include "naive_topology.hpp"

namespace vq_test {

// The octant (1..8) each neighbour position starts its flood from.
inline constexpr int kOctantIndex[26] = {1, 1, 2, 1, 1, 2, 3, 3, 4, 1, 1, 2, 1, 2, 3, 3, 4, 5, 5, 6, 5, 5, 6, 7, 7, 8};

// Offsets (dx, dy, dz) of neighbour position p: the cube x fastest with the centre left out.
inline void peel_position(int p, int *dx, int *dy, int *dz)
{
  const int q = p < 13 ? p : p + 1;
  *dx = q % 3 - 1;
  *dy = q / 3 % 3 - 1;
  *dz = q / 9 - 1;
}

// Whether neighbour position p lies in octant o (1..8): the 2 x 2 x 2 block of the cube on the
// side of each axis that o's bits name.
inline bool peel_in_octant(int p, int o)
{
  int d[3];
  peel_position(p, &d[0], &d[1], &d[2]);
  for (int a = 0; a < 3; ++a) {
    const bool high = ((o - 1) >> a & 1) != 0;
    if (high ? d[a] < 0 : d[a] > 0) {
      return false;
    }
  }
  return true;
}

inline void peel_octree_label(int octant, int label, int *marks)
{
  for (int p = 0; p < 26; ++p) {
    if (peel_in_octant(p, octant) && marks[p] == 1) {
      marks[p] = label;
      for (int o = 1; o <= 8; ++o) {
        if (o != octant && peel_in_octant(p, o)) {
          peel_octree_label(o, label, marks);
        }
      }
    }
  }
}

inline bool peel_is_simple_connect(const bool *on)
{
  int marks[26];
  for (int p = 0; p < 26; ++p) {
    marks[p] = on[p] ? 1 : 0;
  }
  int label = 2;
  for (int p = 0; p < 26; ++p) {
    if (marks[p] == 1) {
      peel_octree_label(kOctantIndex[p], label, marks);
      ++label;
      if (label > 3) {
        return false;
      }
    }
  }
  return true;
}

inline bool peel_is_euler_invariant(const bool *on)
{
  std::vector<bool> cube(27, false);
  for (int p = 0; p < 26; ++p) {
    cube[p < 13 ? p : p + 1] = on[p];
  }
  const long without = naive_euler_characteristic(cube, 3, 3, 3);
  cube[13] = true;
  return naive_euler_characteristic(cube, 3, 3, 3) == without;
}

// The thinned mask (0/1) of a 0/1 volume, x fastest; arc removal when remove_arc.
inline std::vector<uint8_t> naive_peel(const std::vector<uint8_t> &in, int w, int h, int d, bool remove_arc)
{
  const int W = w + 2, H = h + 2, D = d + 2;
  std::vector<uint8_t> a(static_cast<size_t>(W) * H * D, 0);
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        a[(x + 1) + W * ((y + 1) + static_cast<size_t>(H) * (z + 1))] = in[x + w * (y + static_cast<size_t>(h) * z)];
  auto values = [&](size_t i, bool *on) {
    for (int p = 0; p < 26; ++p) {
      int dx, dy, dz;
      peel_position(p, &dx, &dy, &dz);
      on[p] = a[i + dx + static_cast<long>(W) * (dy + static_cast<long>(H) * dz)] > 0;
    }
  };
  // The neighbour that must be off in each sub-pass, as (dx, dy, dz).
  const int face[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  bool removed = true;
  while (removed) {
    removed = false;
    for (const auto &f : face) {
      std::vector<size_t> candidates;
      for (int z = 1; z <= d; ++z)
        for (int y = 1; y <= h; ++y)
          for (int x = 1; x <= w; ++x) {
            const size_t i = x + W * (y + static_cast<size_t>(H) * z);
            if (a[i] == 0 || a[(x + f[0]) + W * ((y + f[1]) + static_cast<size_t>(H) * (z + f[2]))] != 0) {
              continue;
            }
            bool on[26];
            values(i, on);
            int n = 0;
            for (bool b : on) {
              n += b ? 1 : 0;
            }
            if (n <= 1 ? remove_arc : peel_is_euler_invariant(on) && peel_is_simple_connect(on)) {
              candidates.push_back(i);
            }
          }
      for (size_t i : candidates) {
        bool on[26];
        values(i, on);
        bool any = false;
        for (bool b : on) {
          any = any || b;
        }
        if (any ? peel_is_simple_connect(on) : remove_arc) {
          a[i] = 0;
          removed = true;
        }
      }
    }
  }
  std::vector<uint8_t> out(in.size());
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[x + w * (y + static_cast<size_t>(h) * z)] = a[(x + 1) + W * ((y + 1) + static_cast<size_t>(H) * (z + 1))];
  return out;
}

}  // namespace vq_test
