// Moving a seed's depth onto the local intensity centre of its column, for the seed evaluation.
#pragma once

#include <cmath>
#include <vector>

#include "image_lib.h"
#include "vq_math.h"
#include "vq_stack_sampling.h"

namespace vq {

// Moves *z of column (x, y) onto the local intensity centre of the five samples z-2 .. z+2: one
// voxel up while the samples rise through z, one down while they fall, else to the rounded
// sample-weighted mean depth. Stops when z is kept, when the samples sum to zero (all outside or
// dark), after stack->depth passes, or when a depth already visited comes back (an oscillation);
// *z is the last depth reached. A weighted centre beyond the int range (samples of mixed sign that
// nearly cancel) becomes INT_MIN, a depth outside the stack.
inline void stack_adjust_zpos(const Stack *stack, int x, int y, int *z)
{
  double pts[15];
  for (int i = 0; i < 5; ++i) {
    pts[3 * i] = x;
    pts[3 * i + 1] = y;
    pts[3 * i + 2] = *z - 2 + i;
  }
  double v[5];
  int new_z = *z;
  std::vector<int> seen;
  for (int pass = 0; pass < stack->depth; ++pass) {
    const int old_z = new_z;
    seen.push_back(old_z);
    Stack_Points_Sampling(stack, pts, 5, v);
    const double a = v[0], b = v[1], m = v[2], p = v[3], q = v[4];
    if (!std::isnan(a) && !std::isnan(b) && !std::isnan(m) && !std::isnan(p) && !std::isnan(q)) {
      const double ab_max = a > b ? a : b;
      const double ab_min = a < b ? a : b;
      const double pq_max = p > q ? p : q;
      const double pq_min = p < q ? p : q;
      if (m > ab_max && pq_min > m) {
        new_z = old_z + 1;
      } else if (ab_min > m && m > pq_max) {
        new_z = old_z - 1;
      }
    }
    if (new_z == old_z) {
      double w = 0.0;
      double zw = 0.0;
      for (int i = 0; i < 5; ++i) {
        if (!std::isnan(v[i])) {
          w += v[i];
          zw += pts[3 * i + 2] * v[i];
        }
      }
      if (w == 0.0) {
        break;
      }
      new_z = iround(zw / w);
    }
    // In double: a centre far outside the stack rounds to INT_MIN, and the int difference would wrap.
    const double shift = static_cast<double>(new_z) - old_z;
    for (int i = 0; i < 5; ++i) {
      pts[3 * i + 2] += shift;
    }
    if (new_z == old_z) {
      break;
    }
    bool back = false;
    for (int s : seen) {
      back = back || s == new_z;
    }
    if (back) {
      break;
    }
  }
  *z = new_z;
}

}  // namespace vq
