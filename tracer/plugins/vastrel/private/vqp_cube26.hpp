// The 3 x 3 x 3 cube as a 27-bit set (bit q = cube position q = (dx+1) + 3(dy+1) + 9(dz+1)) and
// the 26-bit neighbour code (the cube without its centre, bit p = q for q < 13, q - 1 above), with
// the 26-adjacency flood that the topology tables and the thinning decide by.
#pragma once

#include <cstdint>

namespace vq {

inline constexpr uint32_t kCubeAll = (1u << 27) - 1;
inline constexpr int kCubeCentre = 13;
inline constexpr int kMaxZ3Code = 67108863;

constexpr uint32_t cube_plane_mask(int axis_stride, int value)
{
  uint32_t m = 0;
  for (int q = 0; q < 27; ++q) {
    if ((q / axis_stride) % 3 == value) {
      m |= 1u << q;
    }
  }
  return m;
}

inline constexpr uint32_t kCubeX0 = cube_plane_mask(1, 0), kCubeX2 = cube_plane_mask(1, 2);
inline constexpr uint32_t kCubeY0 = cube_plane_mask(3, 0), kCubeY2 = cube_plane_mask(3, 2);

// The cube set of a neighbour code (centre left empty) and back.
constexpr uint32_t code_to_cube(uint32_t code) { return (code & 0x1FFFu) | ((code >> 13) << 14); }
constexpr uint32_t cube_to_code(uint32_t cube) { return (cube & 0x1FFFu) | ((cube >> 14) << 13); }

// The set grown by one step of 26-adjacency, clipped to the cube (separable: x, then y, then z).
constexpr uint32_t cube_dilate(uint32_t m)
{
  m |= ((m & ~kCubeX2) << 1) | ((m & ~kCubeX0) >> 1);
  m |= ((m & ~kCubeY2) << 3) | ((m & ~kCubeY0) >> 3);
  m |= (m << 9) | (m >> 9);
  return m & kCubeAll;
}

// The 26-connected component of `set` that holds the lowest set bit of `seed` (seed within set).
constexpr uint32_t cube_component(uint32_t set, uint32_t seed)
{
  uint32_t r = seed & (0u - seed);
  for (;;) {
    const uint32_t n = cube_dilate(r) & set;
    if (n == r) {
      return r;
    }
    r = n;
  }
}

// Whether the neighbours of a code hold more than one 26-connected object (centre excluded).
constexpr bool code_is_split(uint32_t code)
{
  const uint32_t set = code_to_cube(code);
  return set != 0 && cube_component(set, set) != set;
}

}  // namespace vq
