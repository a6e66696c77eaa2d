// The first sums of a fit statistic, shared by the field scorer and the sampler that accumulates
// them while it samples.
#pragma once

#include <cmath>
#include <cstddef>

#include "image_lib.h"

namespace vq {

/*
  The sums of a filter v against its samples s, each accumulated in index order in double. A
  skipped element adds +0.0 instead, which leaves every sum bit for bit as skipping does: a sum that
  starts at +0.0 never becomes -0.0, and x + 0.0 is x for every other x.
*/
struct Basic_Sums {
  double value_sum = 0.0;   // Σ v, v not NaN
  double signal_sum = 0.0;  // Σ s, s valid
  double dot = 0.0;         // Σ v·s, product not NaN
};

inline double unless(bool skip, double x) { return skip ? 0.0 : x; }

inline void add_basic(Basic_Sums &b, double vi, double si)
{
  const double p = vi * si;
  b.value_sum += unless(std::isnan(vi), vi);
  b.signal_sum += unless(std::isnan(si), si);
  b.dot += unless(std::isnan(p), p);
}

// Stack_Points_Sampling_Z(stack, z_scale, points, n, signal) (z_scale exactly 1: the unscaled
// Stack_Points_Sampling) for the points of a field, which lie close together: the same samples
// without asking for memory ahead.
void sample_field(const Stack *stack, double z_scale, const double *points, size_t n, double *signal);

// sample_field with the basic sums of values[0..n) against the samples taken on the way.
Basic_Sums sample_points_summed(const Stack *stack, double z_scale, const double *points, const double *values,
                                size_t n, double *signal);

}  // namespace vq
