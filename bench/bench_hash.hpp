// The 32-bit "lowbias32" integer mix that the benchmarks and their Python peers generate inputs
// from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image_lib.h"

namespace vq_bench {

inline uint32_t hash(uint32_t x)
{
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// A GREY mask of w x h x d voxels / 7200 balls (peer_inputs.balls): ball b centred at
// (hash(4b) % w, hash(4b + 1) % h, hash(4b + 2) % d), radius 4 + hash(4b + 3) % 12.
inline Stack *random_balls(int w, int h, int d)
{
  Stack *s = Make_Stack(GREY, w, h, d);
  const size_t n = static_cast<size_t>(w) * h * d;
  memset(s->array, 0, n);
  for (uint32_t b = 0; b < n / 7200; ++b) {
    const long cx = hash(4 * b) % w, cy = hash(4 * b + 1) % h, cz = hash(4 * b + 2) % d;
    const long r = 4 + hash(4 * b + 3) % 12;
    for (long z = cz - r; z <= cz + r; ++z) {
      for (long y = cy - r; y <= cy + r; ++y) {
        for (long x = cx - r; x <= cx + r; ++x) {
          if (x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d &&
              (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
            s->array[x + w * (y + static_cast<size_t>(h) * z)] = 1;
          }
        }
      }
    }
  }
  return s;
}

}  // namespace vq_bench
