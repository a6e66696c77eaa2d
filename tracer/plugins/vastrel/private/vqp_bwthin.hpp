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

// Sum of the eight octants' entries: 8 times the change of the Euler characteristic that the
// centre voxel makes.
constexpr int bwthin_euler_sum(uint32_t code)
{
  int sum = 0;
  for (const auto &row : Bwthin_Octant) {
    int index = 1;
    for (int c = 0; c < 7; ++c) {
      if ((code >> row[c] & 1u) != 0) {
        index |= Octant_Code[c];
      }
    }
    sum += Euler_Table.v[index];
  }
  return sum;
}

constexpr bool stack_bwthin_is_euler_invariant(uint32_t code) { return bwthin_euler_sum(code) == 0; }

// At most one 26-connected object among the on-neighbours (none counts as simple).
constexpr bool stack_bwthin_is_simple_connect_point(uint32_t code) { return !code_is_split(code); }

}  // namespace vq
