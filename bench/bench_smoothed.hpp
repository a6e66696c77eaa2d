// A 512 x 512 x 100 GREY stack of smoothed noise, reproduced by peer_water_shed.py: hash(i) mod
// 256 at voxel i, then `passes` times a 3 x 3 x 3 box mean with wrap-around borders (sums along x,
// then y, then z, divided by 27 with truncation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_hash.hpp"
#include "image_lib.h"

namespace vq_bench {

constexpr int W = 512, H = 512, D = 100;

inline Stack *smoothed(int passes)
{
  const size_t n = static_cast<size_t>(W) * H * D;
  std::vector<uint32_t> v(n), t(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = hash(static_cast<uint32_t>(i)) % 256;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (int z = 0; z < D; ++z) {
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const size_t row = static_cast<size_t>(W) * (y + static_cast<size_t>(H) * z);
          t[row + x] = v[row + (x + W - 1) % W] + v[row + x] + v[row + (x + 1) % W];
        }
      }
    }
    for (int z = 0; z < D; ++z) {
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          auto at = [&](int yy) { return t[x + W * (yy + static_cast<size_t>(H) * z)]; };
          v[x + W * (y + static_cast<size_t>(H) * z)] = at((y + H - 1) % H) + at(y) + at((y + 1) % H);
        }
      }
    }
    t = v;
    for (int z = 0; z < D; ++z) {
      for (size_t a = 0; a < static_cast<size_t>(W) * H; ++a) {
        auto at = [&](int zz) { return t[a + static_cast<size_t>(W) * H * zz]; };
        v[a + static_cast<size_t>(W) * H * z] = (at((z + D - 1) % D) + at(z) + at((z + 1) % D)) / 27;
      }
    }
  }
  Stack *s = Make_Stack(GREY, W, H, D);
  for (size_t i = 0; i < n; ++i) {
    s->array[i] = static_cast<uint8_t>(v[i]);
  }
  return s;
}

}  // namespace vq_bench
