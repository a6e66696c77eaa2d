// The neighbourhoods of a voxel as constexpr tables, in the one order every user pairs indices
// across: the 3 x 3 x 3 cube in raster order (dz, then dy, then dx, each -1, 0, 1), the centre
// left out, keeping the members of the neighbourhood. Index j of 26 is configuration bit j, and
// entry n - 1 - j is the opposite of entry j.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vq {

struct Neighbor_Table {
  int n = 0;
  std::array<int, 26> dx{};
  std::array<int, 26> dy{};
  std::array<int, 26> dz{};
  std::array<double, 26> dist{};
};

// Whether (dx, dy, dz), not all 0, belongs to the n-neighbourhood: 4 and 8 stay in the plane,
// 6 are the faces, 18 faces and edges, 26 the whole cube.
constexpr bool neighbor_member(int n, int dx, int dy, int dz)
{
  const int steps = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) + (dz < 0 ? -dz : dz);
  switch (n) {
  case 4:
    return dz == 0 && steps == 1;
  case 8:
    return dz == 0;
  case 6:
    return steps == 1;
  case 18:
    return steps <= 2;
  case 26:
    return true;
  default:
    return false;
  }
}

constexpr Neighbor_Table make_neighbor_table(int n)
{
  // sqrt is not constexpr: the three step lengths written out.
  constexpr double lengths[4] = {0.0, 1.0, 1.4142135623730951, 1.7320508075688772};
  Neighbor_Table t;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0 && dz == 0) || !neighbor_member(n, dx, dy, dz)) {
          continue;
        }
        t.dx[t.n] = dx;
        t.dy[t.n] = dy;
        t.dz[t.n] = dz;
        t.dist[t.n] = lengths[dx * dx + dy * dy + dz * dz];
        ++t.n;
      }
    }
  }
  return t;
}

inline constexpr Neighbor_Table neighbor_table_4 = make_neighbor_table(4);
inline constexpr Neighbor_Table neighbor_table_8 = make_neighbor_table(8);
inline constexpr Neighbor_Table neighbor_table_6 = make_neighbor_table(6);
inline constexpr Neighbor_Table neighbor_table_18 = make_neighbor_table(18);
inline constexpr Neighbor_Table neighbor_table_26 = make_neighbor_table(26);

static_assert(neighbor_table_4.n == 4 && neighbor_table_8.n == 8 && neighbor_table_6.n == 6 &&
              neighbor_table_18.n == 18 && neighbor_table_26.n == 26);

// The table of a neighbourhood size; null for any other size.
constexpr const Neighbor_Table *neighbor_table(int n)
{
  switch (n) {
  case 4:
    return &neighbor_table_4;
  case 8:
    return &neighbor_table_8;
  case 6:
    return &neighbor_table_6;
  case 18:
    return &neighbor_table_18;
  case 26:
    return &neighbor_table_26;
  default:
    return nullptr;
  }
}

// Linear offsets of the neighbours in a stack of the given plane size, in 64 bits.
inline void neighbor_offsets(const Neighbor_Table &t, int64_t width, int64_t height, int64_t *offsets)
{
  const int64_t area = width * height;
  for (int j = 0; j < t.n; ++j) {
    offsets[j] = t.dz[j] * area + t.dy[j] * width + t.dx[j];
  }
}

// Flags of the neighbours of (x, y, z) inside [0, cw] x [0, ch] x [0, cd], and their count.
inline int neighbor_flags(const Neighbor_Table &t, int64_t cw, int64_t ch, int64_t cd, int64_t x, int64_t y,
                          int64_t z, int *flags)
{
  int count = 0;
  for (int j = 0; j < t.n; ++j) {
    const int64_t nx = x + t.dx[j], ny = y + t.dy[j], nz = z + t.dz[j];
    const int in = nx >= 0 && nx <= cw && ny >= 0 && ny <= ch && nz >= 0 && nz <= cd;
    flags[j] = in;
    count += in;
  }
  return count;
}

// Whether every neighbour of (x, y, z) lies inside: the plane neighbourhoods do not look at z.
inline bool neighbors_all_inside(const Neighbor_Table &t, int64_t cw, int64_t ch, int64_t cd, int64_t x, int64_t y,
                                 int64_t z)
{
  const bool plane = t.n == 4 || t.n == 8;
  return x > 0 && x < cw && y > 0 && y < ch && (plane ? (z >= 0 && z <= cd) : (z > 0 && z < cd));
}

}  // namespace vq
