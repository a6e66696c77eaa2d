// Topology of small voxel sets from the definitions, by plain searches: the objects and background
// components around a voxel (simple points in 26/6 connectivity) and the Euler characteristic of
// a union of closed unit cubes. Written from the definitions, not from the library's tables.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vq_test {

// The 3 x 3 x 3 cube around a voxel, index x + 3y + 9z, centre (13) off.
struct Cube27 {
  bool v[27];
};

// Neighbour p of a 26-bit code is cube index p below 13 and p + 1 from 13 on.
inline Cube27 cube_from_code(uint32_t code)
{
  Cube27 c{};
  for (int p = 0; p < 26; ++p) {
    c.v[p < 13 ? p : p + 1] = (code >> p & 1u) != 0;
  }
  return c;
}

inline uint32_t code_from_cube(const Cube27 &c)
{
  uint32_t code = 0;
  for (int q = 0; q < 27; ++q) {
    if (q != 13 && c.v[q]) {
      code |= 1u << (q < 13 ? q : q - 1);
    }
  }
  return code;
}

// Whether cube indices a and b are joined in the conn-neighbourhood (6 or 26).
inline bool cube_adjacent(int a, int b, int conn)
{
  const int dx = std::abs(a % 3 - b % 3), dy = std::abs(a / 3 % 3 - b / 3 % 3), dz = std::abs(a / 9 - b / 9);
  if (dx > 1 || dy > 1 || dz > 1 || dx + dy + dz == 0) {
    return false;
  }
  return conn == 26 || dx + dy + dz == 1;
}

// Components of the cube indices that `in` accepts, under conn-adjacency; with `touching` >= 0,
// only those components that hold an index conn-adjacent to it are counted.
template <typename In>
int cube_components(In in, int conn, int touching = -1)
{
  int comp[27];
  for (int &c : comp) {
    c = -1;
  }
  int count = 0;
  for (int s = 0; s < 27; ++s) {
    if (!in(s) || comp[s] >= 0) {
      continue;
    }
    int todo[27];
    int top = 0;
    todo[top++] = s;
    comp[s] = s;
    bool touches = false;
    while (top > 0) {
      const int a = todo[--top];
      touches = touches || (touching >= 0 && cube_adjacent(a, touching, conn));
      for (int b = 0; b < 27; ++b) {
        if (comp[b] < 0 && in(b) && cube_adjacent(a, b, conn)) {
          comp[b] = s;
          todo[top++] = b;
        }
      }
    }
    count += touching < 0 || touches ? 1 : 0;
  }
  return count;
}

// 26-connected objects among the foreground neighbours, the centre left out.
inline int naive_fg26_objects(const Cube27 &c)
{
  return cube_components([&](int q) { return q != 13 && c.v[q]; }, 26);
}

// 6-connected background components within the 18-neighbourhood (centre left out) that are
// 6-adjacent to the centre.
inline int naive_bg6_components(const Cube27 &c)
{
  auto in18 = [](int q) {
    const int s = std::abs(q % 3 - 1) + std::abs(q / 3 % 3 - 1) + std::abs(q / 9 - 1);
    return s >= 1 && s <= 2;
  };
  return cube_components([&](int q) { return in18(q) && !c.v[q]; }, 6, 13);
}

// A voxel is simple (26-connected foreground, 6-connected background) when its removal leaves
// exactly one object and one background component around it.
inline bool naive_is_simple(const Cube27 &c) { return naive_fg26_objects(c) == 1 && naive_bg6_components(c) == 1; }

// Euler characteristic (vertices - edges + faces - cubes) of the union of the closed unit cubes
// of the voxels with on[x + w (y + h z)] set.
inline long naive_euler_characteristic(const std::vector<bool> &on, int w, int h, int d)
{
  const int W = 2 * w + 1, H = 2 * h + 1, D = 2 * d + 1;
  std::vector<char> cell(static_cast<size_t>(W) * H * D, 0);
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!on[x + static_cast<size_t>(w) * (y + static_cast<size_t>(h) * z)]) {
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          for (int b = 0; b < 3; ++b) {
            for (int a = 0; a < 3; ++a) {
              cell[(2 * x + a) + static_cast<size_t>(W) * ((2 * y + b) + static_cast<size_t>(H) * (2 * z + c))] = 1;
            }
          }
        }
      }
    }
  }
  long chi = 0;
  for (int Z = 0; Z < D; ++Z) {
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) {
        if (cell[X + static_cast<size_t>(W) * (Y + static_cast<size_t>(H) * Z)] != 0) {
          chi += ((X & 1) + (Y & 1) + (Z & 1)) % 2 == 0 ? 1 : -1;
        }
      }
    }
  }
  return chi;
}

}  // namespace vq_test

#include <random>

#include "naive_label.hpp"

namespace vq_test {

// The topology of a binary volume whose outside is background: 26-connected objects,
// 6-connected background components (the outside one included, so cavities = background - 1)
// and the Euler characteristic (objects - tunnels + cavities).
struct Volume_Topology {
  long objects = 0;
  long backgrounds = 0;
  long euler = 0;
  bool operator==(const Volume_Topology &) const = default;
};

inline Volume_Topology naive_volume_topology(const std::vector<bool> &on, int w, int h, int d)
{
  Volume_Topology t;
  const Naive_Volume g{w, h, d};
  naive_components(g, 26, [&](long i) { return static_cast<bool>(on[i]); }, &t.objects);
  const Naive_Volume p{w + 2, h + 2, d + 2};
  naive_components(
      p, 6,
      [&](long i) {
        const long x = i % p.w - 1, y = i / p.w % p.h - 1, z = i / (p.w * p.h) - 1;
        return x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d || !on[x + w * (y + static_cast<long>(h) * z)];
      },
      &t.backgrounds);
  t.euler = naive_euler_characteristic(on, w, h, d);
  return t;
}

// Random shapes: balls of radius 1..rmax and straight tubes of radius 0..tmax, each added or
// (with probability carve) carved out, so that objects touch, merge and get tunnels and cavities.
inline std::vector<bool> random_shapes(int w, int h, int d, int nshape, int rmax, uint32_t seed, double carve = 0.25)
{
  std::mt19937 rng(seed);
  std::vector<bool> on(static_cast<size_t>(w) * h * d, false);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int s = 0; s < nshape; ++s) {
    const bool add = u(rng) >= carve;
    const double ax = u(rng) * w, ay = u(rng) * h, az = u(rng) * d;
    const bool tube = u(rng) < 0.5;
    const double bx = tube ? u(rng) * w : ax, by = tube ? u(rng) * h : ay, bz = tube ? u(rng) * d : az;
    const double r = tube ? u(rng) * rmax * 0.6 + 0.5 : 1.0 + u(rng) * (rmax - 1);
    const double vx = bx - ax, vy = by - ay, vz = bz - az, vv = vx * vx + vy * vy + vz * vz;
    for (int z = 0; z < d; ++z) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          double t = vv > 0 ? ((x - ax) * vx + (y - ay) * vy + (z - az) * vz) / vv : 0.0;
          t = t < 0 ? 0 : (t > 1 ? 1 : t);
          const double dx = x - ax - t * vx, dy = y - ay - t * vy, dz = z - az - t * vz;
          if (dx * dx + dy * dy + dz * dz <= r * r) {
            on[x + static_cast<size_t>(w) * (y + static_cast<size_t>(h) * z)] = add;
          }
        }
      }
    }
  }
  return on;
}

}  // namespace vq_test
