// Plain binary morphology on byte volumes, one voxel and one element at a time with explicit bound
// tests: hit-or-miss, perimeter, dilation from the perimeter, majority filtering and the
// volume-to-surface ratio, written from their definitions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "naive_label.hpp"

namespace vq_test {

struct Naive_Element {
  int dx, dy, dz;
  uint8_t mask;
};

struct Naive_Grid {
  long w, h, d;
  bool inside(long x, long y, long z) const { return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d; }
  long at(long x, long y, long z) const { return x + w * (y + h * z); }
};

// 1 where every element inside the volume finds its mask value, else 0.
inline std::vector<uint8_t> naive_hitmiss(const Naive_Grid &g, const std::vector<uint8_t> &v,
                                          const std::vector<Naive_Element> &se)
{
  std::vector<uint8_t> out(v.size());
  for (long z = 0; z < g.d; ++z) {
    for (long y = 0; y < g.h; ++y) {
      for (long x = 0; x < g.w; ++x) {
        bool hit = true;
        for (const Naive_Element &e : se) {
          if (g.inside(x + e.dx, y + e.dy, z + e.dz) && v[g.at(x + e.dx, y + e.dy, z + e.dz)] != e.mask) {
            hit = false;
          }
        }
        out[g.at(x, y, z)] = hit ? 1 : 0;
      }
    }
  }
  return out;
}

// Foreground voxels (value test `fg`) with a conn-neighbour outside the volume or of another value.
template <typename T, typename Fg>
std::vector<uint8_t> naive_perimeter(const Naive_Grid &g, const std::vector<T> &v, int conn, Fg fg)
{
  std::vector<uint8_t> out(v.size(), 0);
  for (long z = 0; z < g.d; ++z) {
    for (long y = 0; y < g.h; ++y) {
      for (long x = 0; x < g.w; ++x) {
        const T c = v[g.at(x, y, z)];
        if (!fg(c)) {
          continue;
        }
        bool edge = false;
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              if (!naive_is_neighbor(conn, dx, dy, dz)) {
                continue;
              }
              if (!g.inside(x + dx, y + dy, z + dz) || !(v[g.at(x + dx, y + dy, z + dz)] == c)) {
                edge = true;
              }
            }
          }
        }
        out[g.at(x, y, z)] = edge;
      }
    }
  }
  return out;
}

// The input with 1 at p - offset for every perimeter voxel p (26-neighbourhood) allowed by `from`.
template <typename From>
std::vector<uint8_t> naive_dilate(const Naive_Grid &g, const std::vector<uint8_t> &v,
                                  const std::vector<Naive_Element> &se, From from)
{
  const std::vector<uint8_t> perim = naive_perimeter(g, v, 26, [](uint8_t a) { return a != 0; });
  std::vector<uint8_t> out = v;
  for (long z = 0; z < g.d; ++z) {
    for (long y = 0; y < g.h; ++y) {
      for (long x = 0; x < g.w; ++x) {
        if (!perim[g.at(x, y, z)] || !from(g.at(x, y, z))) {
          continue;
        }
        for (const Naive_Element &e : se) {
          if (g.inside(x - e.dx, y - e.dy, z - e.dz)) {
            out[g.at(x - e.dx, y - e.dy, z - e.dz)] = 1;
          }
        }
      }
    }
  }
  return out;
}

// The nonzero conn-neighbours inside the volume, and how many neighbours lie inside.
template <typename T>
void naive_neighbor_count(const Naive_Grid &g, const std::vector<T> &v, int conn, long x, long y, long z, int *nonzero,
                          int *inside)
{
  *nonzero = 0;
  *inside = 0;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (naive_is_neighbor(conn, dx, dy, dz) && g.inside(x + dx, y + dy, z + dz)) {
          ++*inside;
          *nonzero += v[g.at(x + dx, y + dy, z + dz)] != 0;
        }
      }
    }
  }
}

}  // namespace vq_test
