// Synthetic neurites: stacks holding bright tubes with a Gaussian cross-section on a flat
// background, with optional Gaussian noise from a fixed seed. Distances are measured in model space,
// where the stack plane z lies at z / z_scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "image_lib.h"

namespace vq_test {

struct Tube {
  double point[3];  // a point of the axis, in model space
  double dir[3];    // unit axis direction, in model space
  double radius;    // sigma of the cross-section, in voxels
  double t_min = -INFINITY;  // the tube covers the axis parameters [t_min, t_max] from point
  double t_max = INFINITY;
};

// Squared distance from the model-space point p to the tube, or infinity beyond its ends.
inline double tube_distance_sq(const Tube &tube, const double *p)
{
  double d[3];
  double t = 0.0;
  for (int i = 0; i < 3; ++i) {
    d[i] = p[i] - tube.point[i];
    t += d[i] * tube.dir[i];
  }
  if (t < tube.t_min || t > tube.t_max) {
    return INFINITY;
  }
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - t * t;
}

// background + peak exp(-d^2 / (2 R^2)) summed over the tubes, plus N(0, noise) noise (mt19937 from
// seed); FLOAT32 or GREY (rounded and clamped to 0..255).
inline Stack *make_tube_stack(int kind, int width, int height, int depth, double z_scale, const std::vector<Tube> &tubes,
                              double background = 10.0, double peak = 100.0, double noise = 0.0,
                              unsigned seed = 1)
{
  Stack *s = Make_Stack(kind, width, height, depth);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
  size_t i = 0;
  for (int z = 0; z < depth; ++z) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x, ++i) {
        const double p[3] = {double(x), double(y), z / z_scale};
        double v = background;
        for (const Tube &t : tubes) {
          const double d2 = tube_distance_sq(t, p);
          if (d2 < 400.0 * t.radius * t.radius) {
            v += peak * std::exp(-d2 / (2.0 * t.radius * t.radius));
          }
        }
        if (noise > 0.0) {
          v += gauss(rng);
        }
        if (kind == GREY) {
          const double r = std::round(v);
          s->array[i] = static_cast<uint8_t>(r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r);
        } else {
          reinterpret_cast<float *>(s->array)[i] = static_cast<float>(v);
        }
      }
    }
  }
  return s;
}

}  // namespace vq_test
