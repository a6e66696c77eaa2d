// The tracing tests' synthetic neurite: a GREY stack (96 x 64 x 48 at z scale 1) with background 10
// plus Gaussian noise of a fixed seed and one tube of sigma 1.5 and peak 150, its axis a segment
// from `from` to `to` in model units (voxel z = model z times z_scale).
#pragma once

#include <cmath>
#include <vector>

#include "stack_support.hpp"
#include "tube_stack.hpp"

namespace vq_test {

struct Trace_Tube {
  double from[3];
  double to[3];
  double dir[3];
  double length;
};

inline Trace_Tube trace_tube(const double *from, const double *to)
{
  Trace_Tube t{};
  double l2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    t.from[i] = from[i];
    t.to[i] = to[i];
    t.dir[i] = to[i] - from[i];
    l2 += t.dir[i] * t.dir[i];
  }
  t.length = std::sqrt(l2);
  for (double &d : t.dir) {
    d /= t.length;
  }
  return t;
}

inline Stack_Ptr trace_tube_stack(const Trace_Tube &t, double z_scale = 1.0, int width = 96, int height = 64,
                                  int depth = 48, double noise = 2.0, unsigned seed = 7)
{
  Tube tube{{t.from[0], t.from[1], t.from[2]}, {t.dir[0], t.dir[1], t.dir[2]}, 1.5, 0.0, t.length};
  return Stack_Ptr(make_tube_stack(GREY, width, height, static_cast<int>(std::lround(depth * z_scale)), z_scale,
                                   std::vector<Tube>{tube}, 10.0, 150.0, noise, seed));
}

// Distance from a model point to the infinite axis line of the tube, and the axis parameter.
inline double axis_distance(const Trace_Tube &t, const double *p, double *param = nullptr)
{
  double d[3];
  double s = 0.0;
  for (int i = 0; i < 3; ++i) {
    d[i] = p[i] - t.from[i];
    s += d[i] * t.dir[i];
  }
  if (param != nullptr) {
    *param = s;
  }
  double r2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double e = d[i] - s * t.dir[i];
    r2 += e * e;
  }
  return std::sqrt(r2);
}

}  // namespace vq_test
