// A synthetic FLOAT32 tube for the slice-model fits: a straight axis through `point` along
// `normal`, cross-section 100 exp(-(u^2 / (2 su^2) + v^2 / (2 sv^2))) with u and v the offsets along
// the unit in-plane axes ort and sec, plus uniform noise in [-noise, noise) from a fixed seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "stack_support.hpp"

namespace vq_test {

inline Stack_Ptr tube_stack(int w, int h, int d, const double *point, const double *ort, const double *sec, double su,
                            double sv, double noise, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(FLOAT32, w, h, d));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-noise, noise);
  float *v = voxels<float>(s.get());
  size_t i = 0;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x, ++i) {
        const double p[3] = {x - point[0], y - point[1], z - point[2]};
        const double u = p[0] * ort[0] + p[1] * ort[1] + p[2] * ort[2];
        const double t = p[0] * sec[0] + p[1] * sec[1] + p[2] * sec[2];
        const double value = 100.0 * std::exp(-(u * u / (2 * su * su) + t * t / (2 * sv * sv)));
        v[i] = static_cast<float>(value + (noise > 0.0 ? jitter(rng) : 0.0));
      }
    }
  }
  return s;
}

}  // namespace vq_test
