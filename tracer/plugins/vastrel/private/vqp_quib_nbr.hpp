// The neighbourhoods of the low-level modules (watershed, image codes): offsets and in-image flags
// over the frozen neighbour order of vqp_stack_neighbor.hpp, and the division-free split of a
// linear index into coordinates that their per-voxel bound tests need.
//
// The low-level order is the stack services' order: 4 is -width, -1, +1, +width; 8 runs dy then
// dx; 6 is -area, -width, -1, +1, +width, +area; 26 runs dz, dy, dx; each from -1 to +1 without
// the centre. A flag is set where the neighbour lies inside the image.
#pragma once

#include <cstdint>

#include "vqp_stack_neighbor.hpp"

namespace vq {

// n / d and n % d for 32-bit n and d >= 1 by two multiplications (Lemire's exact 64-bit
// reciprocal), so that breadth-first walks need no division per dequeued voxel.
class Index_Divider {
 public:
  Index_Divider() = default;
  // The reciprocal of 1 does not fit in 64 bits: that divisor is handled apart.
  explicit Index_Divider(uint32_t d) : d_(d), m_(d > 1 ? UINT64_C(0xFFFFFFFFFFFFFFFF) / d + 1 : 0) {}
  uint32_t div(uint32_t n) const
  {
    return d_ == 1 ? n : static_cast<uint32_t>((static_cast<unsigned __int128>(m_) * n) >> 64);
  }
  uint32_t mod(uint32_t n) const
  {
    const uint64_t low = m_ * n;
    return d_ == 1 ? 0 : static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d_) >> 64);
  }

 private:
  uint32_t d_ = 1;
  uint64_t m_ = 0;
};

// Geometry of the current image of a low-level module: sizes, plane area, voxel count and the
// largest coordinates. Voxel counts up to UINT32_MAX split exactly.
struct Quib_Geometry {
  int64_t width = 0, height = 0, depth = 0, area = 0, volume = 0;
  int64_t cwidth = 0, cheight = 0, cdepth = 0;
  Index_Divider by_width, by_height, by_area;

  Quib_Geometry() = default;
  Quib_Geometry(int64_t w, int64_t h, int64_t d)
      : width(w), height(h), depth(d), area(w * h), volume(w * h * d), cwidth(w - 1), cheight(h - 1),
        cdepth(d - 1), by_width(static_cast<uint32_t>(w)), by_height(static_cast<uint32_t>(h)),
        by_area(static_cast<uint32_t>(w * h))
  {
  }

  void coords(int64_t index, int64_t &x, int64_t &y, int64_t &z) const
  {
    const uint32_t i = static_cast<uint32_t>(index);
    const uint32_t row = by_width.div(i);
    x = by_width.mod(i);
    y = by_height.mod(row);
    z = by_height.div(row);
  }
};

// In-image flags of a plane neighbourhood (4 or 8) at (x, y) of a width x height plane; returns
// how many are set.
inline int quib_flags_2d(const Neighbor_Table &t, const Quib_Geometry &g, int64_t x, int64_t y, int *flags)
{
  return neighbor_flags(t, g.cwidth, g.cheight, 0, x, y, 0, flags);
}

// In-image flags of a spatial neighbourhood (6 or 26) at (x, y, z); returns how many are set.
inline int quib_flags_3d(const Neighbor_Table &t, const Quib_Geometry &g, int64_t x, int64_t y, int64_t z,
                         int *flags)
{
  return neighbor_flags(t, g.cwidth, g.cheight, g.cdepth, x, y, z, flags);
}

// A neighbourhood walked from linear indices: offsets, and a bound test that returns n (flags
// unwritten) for a voxel whose neighbours all lie inside, else the flags' count. `plane`
// confines the neighbours to the voxel's own plane, even in a stack of several planes.
struct Index_Neighborhood {
  const Neighbor_Table *table = nullptr;
  Quib_Geometry geo;
  bool plane = false;
  int n = 0;
  int64_t offset[26] = {};

  Index_Neighborhood(const Neighbor_Table &t, const Quib_Geometry &g, bool in_plane)
      : table(&t), geo(g), plane(in_plane || t.n == 4 || t.n == 8), n(t.n)
  {
    neighbor_offsets(t, g.width, g.height, offset);
  }

  int bound(int64_t index, int *flags) const
  {
    int64_t x, y, z;
    geo.coords(index, x, y, z);
    if (x > 0 && x < geo.cwidth && y > 0 && y < geo.cheight && (plane || (z > 0 && z < geo.cdepth))) {
      return n;
    }
    return plane ? quib_flags_2d(*table, geo, x, y, flags) : quib_flags_3d(*table, geo, x, y, z, flags);
  }

  // Calls f(neighbour index) for every neighbour of index inside the image, in order.
  template <typename F>
  void each(int64_t index, F f) const
  {
    int flags[26];
    if (bound(index, flags) == n) {
      for (int j = 0; j < n; ++j) {
        f(index + offset[j]);
      }
    } else {
      for (int j = 0; j < n; ++j) {
        if (flags[j]) {
          f(index + offset[j]);
        }
      }
    }
  }
};

}  // namespace vq
