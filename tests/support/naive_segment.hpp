// Plain oracles for the geometry of a positioned segment: the frame written as explicit rotation
// matrices, the distance to an ellipse outline by a dense sweep of its parametric angle, and the
// distances to a segment's solid written from their definitions.
#pragma once

#include <cmath>

namespace vq_test {

// The frame of a segment: a point f of the own frame (cross-section turned by alpha about z first)
// sits at bottom + Rz(psi) Rx(theta) Rz(alpha) f in the stack.
struct Segment_Frame {
  double bottom[3];
  double theta, psi, alpha;

  void to_stack(const double *f, double *q) const
  {
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double x0 = f[0] * ca - f[1] * sa, y0 = f[0] * sa + f[1] * ca, z0 = f[2];
    const double ct = std::cos(theta), st = std::sin(theta);
    const double y1 = y0 * ct - z0 * st, z1 = y0 * st + z0 * ct;
    const double cp = std::cos(psi), sp = std::sin(psi);
    q[0] = bottom[0] + x0 * cp - y1 * sp;
    q[1] = bottom[1] + x0 * sp + y1 * cp;
    q[2] = bottom[2] + z1;
  }

  void to_frame(const double *q, double *f) const
  {
    const double d[3] = {q[0] - bottom[0], q[1] - bottom[1], q[2] - bottom[2]};
    const double cp = std::cos(psi), sp = std::sin(psi);
    const double x0 = d[0] * cp + d[1] * sp, y1 = -d[0] * sp + d[1] * cp, z1 = d[2];
    const double ct = std::cos(theta), st = std::sin(theta);
    const double y0 = y1 * ct + z1 * st, z0 = -y1 * st + z1 * ct;
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    f[0] = x0 * ca + y0 * sa;
    f[1] = -x0 * sa + y0 * ca;
    f[2] = z0;
  }
};

// Distance from (u, v) to the outline (x/a)^2 + (y/b)^2 = 1: the best of 8192 angles, then a golden
// section search between its neighbours.
inline double naive_ellipse_distance(double u, double v, double a, double b)
{
  constexpr double two_pi = 6.283185307179586;
  constexpr int n = 8192;
  const auto dist = [&](double t) { return std::hypot(a * std::cos(t) - u, b * std::sin(t) - v); };
  int best_i = 0;
  double best = dist(0.0);
  for (int i = 1; i < n; ++i) {
    const double d = dist(two_pi * i / n);
    if (d < best) {
      best = d;
      best_i = i;
    }
  }
  double lo = two_pi * (best_i - 1) / n, hi = two_pi * (best_i + 1) / n;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int k = 0; k < 100; ++k) {
    const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    if (dist(m1) < dist(m2)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  const double refined = dist((lo + hi) / 2.0);
  return refined < best ? refined : best;
}

}  // namespace vq_test
