// The benchmarks' tube network: a 512 x 512 x 100 GREY stack holding Gaussian tubes on hashed
// noise. Tube k: centre (64 + 56 (k mod 8), 64 + 96 (k div 8), 50), axis (cos a cos b, sin a cos b,
// sin b) with a = 0.7 k, b = 0.25 (k mod 3), Gaussian radius R = 1.5, 3, 5 by k mod 3, covering axis
// parameters -40..40; voxel = round(10 + sum of 100 exp(-d^2 / (2 R^2)) + 20 (unit(i) - 0.5))
// clamped to 0..255, unit(i) = ((i 2654435761) mod 2^32) / 2^32.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image_lib.h"

namespace vq_bench {

constexpr int W = 512, H = 512, D = 100;

struct Tube {
  double c[3], d[3], r;
};

inline Tube tube(int k)
{
  const double a = 0.7 * k, b = 0.25 * (k % 3);
  const double radii[3] = {1.5, 3.0, 5.0};
  return {{64.0 + 56.0 * (k % 8), 64.0 + 96.0 * (k / 8), 50.0},
          {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)},
          radii[k % 3]};
}

inline double unit(uint64_t k) { return static_cast<double>(static_cast<uint32_t>(k * 2654435761u)) / 4294967296.0; }

// The stack holding tubes 0 .. n_tubes - 1.
inline Stack *make_tube_stack(int n_tubes)
{
  std::vector<double> v(size_t{W} * H * D);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = 10.0 + 20.0 * (unit(i) - 0.5);
  }
  for (int k = 0; k < n_tubes; ++k) {
    const Tube t = tube(k);
    const double reach = 40.0 + 6.0 * t.r;
    int lo[3], hi[3];
    const int dims[3] = {W, H, D};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::max(0, static_cast<int>(std::floor(t.c[i] - reach)));
      hi[i] = std::min(dims[i] - 1, static_cast<int>(std::ceil(t.c[i] + reach)));
    }
    for (int z = lo[2]; z <= hi[2]; ++z) {
      for (int y = lo[1]; y <= hi[1]; ++y) {
        for (int x = lo[0]; x <= hi[0]; ++x) {
          const double p[3] = {x - t.c[0], y - t.c[1], z - t.c[2]};
          const double s = p[0] * t.d[0] + p[1] * t.d[1] + p[2] * t.d[2];
          const double d2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - s * s;
          if (s >= -40.0 && s <= 40.0 && d2 < 36.0 * t.r * t.r) {
            v[(size_t(z) * H + y) * W + x] += 100.0 * std::exp(-d2 / (2.0 * t.r * t.r));
          }
        }
      }
    }
  }
  Stack *stack = Make_Stack(GREY, W, H, D);
  for (size_t i = 0; i < v.size(); ++i) {
    const double r = std::round(v[i]);
    stack->array[i] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
  }
  return stack;
}

}  // namespace vq_bench
