// The local decisions of thinning by directional peeling, over a voxel's 26-neighbour code
// (bit p: neighbour position p, the 3 x 3 x 3 cube x fastest with the centre left out): the
// Euler-characteristic change over the eight octants and the 26-connectivity of the neighbours.
#pragma once

#include <cstdint>

#include "vqp_cube26.hpp"

namespace vq {

// The seven neighbour positions of each octant, in the order of the index bits Octant_Code.
inline constexpr int Bwthin_Octant[8][7] = {
    {23, 24, 14, 15, 20, 21, 12}, {25, 22, 16, 13, 24, 21, 15}, {17, 20, 9, 12, 18, 21, 10},
    {19, 22, 18, 21, 11, 13, 10}, {6, 14, 7, 15, 3, 12, 4},     {8, 7, 16, 15, 5, 4, 13},
    {0, 9, 3, 12, 1, 10, 4},      {2, 1, 11, 10, 5, 4, 13}};

inline constexpr int Octant_Code[7] = {128, 64, 32, 16, 8, 4, 2};

// Euler-characteristic change per octant index; even indices (centre off) are 0.
struct Euler_Lut {
  int v[256];
};

constexpr Euler_Lut make_euler_table()
{
  constexpr int odd[128] = {
      1,  -1, -1, 1, -3, -1, -1, 1, -1, 1, 1, -1, 3, 1, 1, -1, -3, -1, 3,  1, 1,  -1, 3,  1, -1, 1, 1, -1, 3, 1, 1, -1,
      -3, 3,  -1, 1, 1,  3,  -1, 1, -1, 1, 1, -1, 3, 1, 1, -1, 1,  3,  3,  1, 5,  3,  3,  1, -1, 1, 1, -1, 3, 1, 1, -1,
      -7, -1, -1, 1, -3, -1, -1, 1, -1, 1, 1, -1, 3, 1, 1, -1, -3, -1, 3,  1, 1,  -1, 3,  1, -1, 1, 1, -1, 3, 1, 1, -1,
      -3, 3,  -1, 1, 1,  3,  -1, 1, -1, 1, 1, -1, 3, 1, 1, -1, 1,  3,  3,  1, 5,  3,  3,  1, -1, 1, 1, -1, 3, 1, 1, -1};
  Euler_Lut t{};
  for (int i = 0; i < 128; ++i) {
    t.v[2 * i + 1] = odd[i];
  }
  return t;
}

inline constexpr Euler_Lut Euler_Table = make_euler_table();

// The Euler-table entry of each octant for every pattern of its 2 x 2 x 2 block of the cube, the
// block read as 8 bits: cube positions base + 0, 1, 3, 4, 9, 10, 12, 13 (the centre's bit is the
// index's bit 1 whatever the pattern holds).
struct Octant_Euler_Lut {
  int base[8];
  int8_t v[8][256];
};

constexpr int cube_position(int p) { return p < 13 ? p : p + 1; }

constexpr Octant_Euler_Lut make_octant_euler()
{
  Octant_Euler_Lut t{};
  for (int o = 0; o < 8; ++o) {
    int base = kCubeCentre;
    for (int c = 0; c < 7; ++c) {
      base = cube_position(Bwthin_Octant[o][c]) < base ? cube_position(Bwthin_Octant[o][c]) : base;
    }
    t.base[o] = base;
    for (int bits = 0; bits < 256; ++bits) {
      int index = 1;
      for (int c = 0; c < 7; ++c) {
        const int d = cube_position(Bwthin_Octant[o][c]) - base;
        if ((bits >> (d % 3 + 2 * (d / 3 % 3) + 4 * (d / 9)) & 1) != 0) {
          index |= Octant_Code[c];
        }
      }
      t.v[o][bits] = static_cast<int8_t>(Euler_Table.v[index]);
    }
  }
  return t;
}

inline constexpr Octant_Euler_Lut Octant_Euler = make_octant_euler();

// The 2 x 2 x 2 block of a cube set whose first corner is cube position base, as 8 bits.
constexpr uint32_t cube_block(uint32_t cube, int base)
{
  const uint32_t t = cube >> base;
  return (t & 0x3u) | (t >> 1 & 0xCu) | (t >> 5 & 0x30u) | (t >> 6 & 0xC0u);
}

// Sum of the eight octants' entries for the neighbours in a cube set (centre bit ignored): 8 times
// the change of the Euler characteristic that the centre voxel makes.
constexpr int bwthin_euler_sum_cube(uint32_t cube)
{
  int sum = 0;
  for (int o = 0; o < 8; ++o) {
    sum += Octant_Euler.v[o][cube_block(cube, Octant_Euler.base[o])];
  }
  return sum;
}

constexpr int bwthin_euler_sum(uint32_t code) { return bwthin_euler_sum_cube(code_to_cube(code)); }

constexpr bool stack_bwthin_is_euler_invariant(uint32_t code) { return bwthin_euler_sum(code) == 0; }

// At most one 26-connected object among the on-neighbours (none counts as simple).
constexpr bool stack_bwthin_is_simple_connect_point(uint32_t code) { return !code_is_split(code); }

}  // namespace vq
