// What the segment modules share beyond their public headers: the effective cone coefficient, the
// optimiser's step table and the statistics of a voxel filter against a buffer of voxel values.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>
#include <algorithm>

#include "vq_neuroseg.h"

namespace vq::neuroseg {

// Step of each optimiser variable: 0-7 the shape (in variable order), 8-10 the position, 11 the z
// scale of the fitter's parameter array.
constexpr double Delta[12] = {0.1, 0.1, 0.015, 0.015, 1.0, 0.05, 0.015, 0.05, 0.5, 0.5, 0.5, 0.1};

// c' of the cone: c for h exactly 1, else the larger of c and (0.5 - r1) / (h - 1).
inline double effective_c(const Neuroseg *seg)
{
  if (seg->h == 1.0) {
    return seg->c;
  }
  return dmax2(seg->c, (0.5 - seg->r1) / (seg->h - 1.0));
}

// The top radius r1 + c' (h - 1).
inline double top_radius(const Neuroseg *seg) { return seg->r1 + effective_c(seg) * (seg->h - 1.0); }

// Sum of filter[i] value[i].
inline double correlation(const double *filter, const double *value, int n)
{
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    s += filter[i] * value[i];
  }
  return s;
}

// Sum of value[i] where filter[i] > 0.
inline double overlap(const double *filter, const double *value, int n)
{
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    if (filter[i] > 0.0) {
      s += value[i];
    }
  }
  return s;
}

// Foreground: values where filter[i] >= 0; background: the others. The fraction of foreground
// values above the background's median (element n_b / 2 of the ascending background), 0 when
// either part is empty.
inline double significance(const double *filter, const uint8_t *value, int n)
{
  std::vector<uint8_t> fg;
  std::vector<uint8_t> bg;
  for (int i = 0; i < n; ++i) {
    (filter[i] >= 0.0 ? fg : bg).push_back(value[i]);
  }
  if (fg.empty() || bg.empty()) {
    return 0.0;
  }
  std::nth_element(bg.begin(), bg.begin() + static_cast<std::ptrdiff_t>(bg.size() / 2), bg.end());
  const uint8_t median = bg[bg.size() / 2];
  int above = 0;
  for (uint8_t v : fg) {
    above += v > median;
  }
  return static_cast<double>(above) / static_cast<double>(fg.size());
}

// With m the mean of the values and S their sum of squares about m: 0 when S is 0, else
// (sum filter[i] value[i] - m sum filter[i]) / sqrt((sum filter[i]^2) S / (n - 1)).
inline double fit_statistic(const double *filter, const double *value, int n)
{
  double mean = 0.0;
  for (int i = 0; i < n; ++i) {
    mean += value[i];
  }
  mean /= n;
  double ss = 0.0;
  for (int i = 0; i < n; ++i) {
    ss += (value[i] - mean) * (value[i] - mean);
  }
  if (ss == 0.0) {
    return 0.0;
  }
  double fv = 0.0;
  double fsum = 0.0;
  double f2 = 0.0;
  for (int i = 0; i < n; ++i) {
    fv += filter[i] * value[i];
    fsum += filter[i];
    f2 += filter[i] * filter[i];
  }
  return (fv - mean * fsum) / std::sqrt(f2 * ss / (n - 1));
}

}  // namespace vq::neuroseg
