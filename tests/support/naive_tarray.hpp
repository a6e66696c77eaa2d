// Deliberately naive typed-array references: every output summed or sorted from scratch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq_test {

// Full-frame box sums: output (x, y), 0 ≤ x < width + bwidth − 1, 0 ≤ y < height + bheight − 1,
// is the sum of the inputs inside the box that ends at (x, y), added in the element type with
// wrap-around (through unsigned arithmetic for the integer types).
template <typename T>
std::vector<T> naive_box_sums(const std::vector<T> &in, int width, int height, int bwidth, int bheight)
{
  const int w2 = width + bwidth - 1;
  const int h2 = height + bheight - 1;
  std::vector<T> out(static_cast<size_t>(w2) * h2);
  for (int y = 0; y < h2; ++y) {
    for (int x = 0; x < w2; ++x) {
      uint64_t wrapped = 0;
      double real = 0.0;
      for (int v = std::max(0, y - bheight + 1); v <= std::min(y, height - 1); ++v) {
        for (int u = std::max(0, x - bwidth + 1); u <= std::min(x, width - 1); ++u) {
          const T e = in[static_cast<size_t>(v) * width + u];
          wrapped += static_cast<uint64_t>(static_cast<int64_t>(e));
          real += static_cast<double>(e);
        }
      }
      if constexpr (std::is_floating_point_v<T>) {
        out[static_cast<size_t>(y) * w2 + x] = static_cast<T>(real);
      } else {
        out[static_cast<size_t>(y) * w2 + x] = static_cast<T>(wrapped);
      }
    }
  }
  return out;
}

// Median of the window of width w around each element (w/2 after it, the rest before, cut at
// the ends); for an even count the element itself when it equals the lower middle, else the
// upper middle.
template <typename T>
std::vector<T> naive_median(const std::vector<T> &in, int w)
{
  const int n = static_cast<int>(in.size());
  std::vector<T> out(in.size());
  for (int i = 0; i < n; ++i) {
    const int half = w / 2;
    const int before = w - half - 1;
    std::vector<T> window(in.begin() + std::max(0, i - before), in.begin() + std::min(n - 1, i + half) + 1);
    std::sort(window.begin(), window.end());
    const size_t c = window.size();
    out[i] = c % 2 == 1 ? window[c / 2] : (window[c / 2 - 1] == in[i] ? in[i] : window[c / 2]);
  }
  return out;
}


// The hole-partition quicksort written recursively, one partition per range: pivot at the first
// element, the right scan passes over keys >= pivot, the left scan over keys <= pivot, each found
// element moved into the hole on the other side. The order in which the two parts are sorted
// cannot change the result, so this gives the same values and permutation as the stack version.
template <typename T>
void naive_hole_qsort(std::vector<T> &d, std::vector<int> &idx, long lo, long hi)
{
  if (lo >= hi) {
    return;
  }
  const long first = lo;
  const long last = hi;
  const T pivot = d[lo];
  const int pivot_index = idx[lo];
  while (lo < hi) {
    while (lo < hi && d[hi] >= pivot) {
      --hi;
    }
    if (lo < hi) {
      d[lo] = d[hi];
      idx[lo] = idx[hi];
      ++lo;
    }
    while (lo < hi && d[lo] <= pivot) {
      ++lo;
    }
    if (lo < hi) {
      d[hi] = d[lo];
      idx[hi] = idx[lo];
      --hi;
    }
  }
  d[lo] = pivot;
  idx[lo] = pivot_index;
  naive_hole_qsort(d, idx, first, lo - 1);
  naive_hole_qsort(d, idx, lo + 1, last);
}

}  // namespace vq_test
