// Windows of the int histogram layout ([0] bins, [1] first value, counts from [2]) and the scans
// that the histogram module and the stack threshold selectors share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vq_iarray.h"

namespace vq {

inline int64_t hist_min(const int *hist) { return hist[1]; }
inline int64_t hist_max(const int *hist) { return int64_t{hist[0]} + hist[1] - 1; }

// The bins [lo, lo + size) of a histogram, as a bare count array.
template <typename C>
struct Hist_Window {
  int64_t lo;
  C *counts;
  size_t size;

  int value(size_t offset) const { return static_cast<int>(lo + static_cast<int64_t>(offset)); }
};

template <typename C>
Hist_Window<C> make_hist_window(C *hist, int64_t lo, int64_t hi)
{
  return {lo, hist + 2 + (lo - hist_min(hist)), static_cast<size_t>(hi - lo + 1)};
}

// The window max(low, first value) .. min(high, last value).
template <typename C>
Hist_Window<C> clipped_hist_window(C *hist, int low, int high)
{
  const int64_t lo = low > hist_min(hist) ? low : hist_min(hist);
  const int64_t hi = high < hist_max(hist) ? high : hist_max(hist);
  return make_hist_window(hist, lo, hi);
}

// The intermeans iteration from bin t: t = (centroid of 0..t + centroid of t+1..last) / 2,
// truncated, until it stops moving or reaches the last bin. Each iteration's centroids go to
// *c1 and *c2 (bin offsets) when those are given.
inline size_t rc_iterate(const int *counts, size_t size, size_t t, double *c1 = nullptr, double *c2 = nullptr)
{
  const size_t last = size - 1;
  // The update is monotone in t and never passes the last bin, so the walk ends.
  while (t != last) {
    const size_t prev = t;
    const double a = iarray_centroid_d(counts, t + 1);
    const double b = static_cast<double>(t + 1) + iarray_centroid_d(counts + t + 1, last - t);
    if (c1 != nullptr) {
      *c1 = a;
      *c2 = b;
    }
    t = static_cast<size_t>((a + b) / 2.0);
    if (t == prev) {
      break;
    }
  }
  return t;
}

// Counts rescaled to (count - smallest) * (size - 1) / (largest - smallest) in 64-bit integer
// arithmetic (truncating), handed to sink(k, scaled) in order until stop(k, scaled) is true;
// returns that k, or size when none stops. Nothing is handed on a flat window (returns size).
template <typename C, typename Sink, typename Stop>
size_t rescaled_scan(C *counts, size_t size, Sink sink, Stop stop)
{
  const int64_t smallest = iarray_min(counts, size, nullptr);
  const int64_t largest = iarray_max(counts, size, nullptr);
  if (smallest == largest) {
    return size;
  }
  const int64_t side = static_cast<int64_t>(size) - 1;
  for (size_t k = 0; k < size; ++k) {
    const int64_t scaled = (counts[k] - smallest) * side / (largest - smallest);
    sink(k, scaled);
    if (stop(k, scaled)) {
      return k;
    }
  }
  return size;
}

}  // namespace vq
