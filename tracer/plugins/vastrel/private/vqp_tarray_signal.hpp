// One-dimensional signal operations of the typed-array family: moving average and median over a
// window cut at the ends, central differences, curvature of a sampled curve, and a few small
// helpers (all-zero test, consecutive values, reversal).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "vqp_tarray.hpp"
#include "vqp_tarray_alloc.hpp"
#include "vqp_tarray_sort.hpp"

namespace vq {

template <typename T>
inline constexpr bool is_real_or_int_v = is_real_v<T> || std::is_same_v<T, int>;

// The window of width wndsize around i: wndsize/2 elements after i and the rest before it, cut
// at both ends of the array.
struct signal_window {
  int64_t first;
  int64_t last;

  signal_window(int64_t i, int64_t length, int wndsize) noexcept
  {
    const int64_t half = wndsize / 2;
    const int64_t before = wndsize - half - 1;
    first = i <= before ? 0 : i - before;
    last = i + half < length - 1 ? i + half : length - 1;
  }
};

// Sums in index order from 0 for each window (so the rounding is that of the direct sum, not of
// a running one); in and out must differ.
template <typename T>
T *array_avgsmooth(const T *in, size_t length, int wndsize, T *out) noexcept
{
  static_assert(is_real_v<T>);
  const auto n = static_cast<int64_t>(length);
  for (int64_t i = 0; i < n; ++i) {
    const signal_window w(i, n, wndsize);
    T s{0};
    for (int64_t k = w.first; k <= w.last; ++k) {
      s += in[k];
    }
    out[i] = s / static_cast<T>(w.last - w.first + 1);
  }
  return out;
}

// Derivative at i of the samples in[0..n-1]: one-sided at both ends, central inside. A single
// sample has derivative 0.
template <typename T>
inline T central_difference(const T *in, int64_t n, int64_t i) noexcept
{
  if (n < 2) {
    return T{0};
  }
  if (i == 0) {
    return in[1] - in[0];
  }
  if (i == n - 1) {
    return in[n - 1] - in[n - 2];
  }
  return (in[i + 1] - in[i - 1]) / 2;
}

template <typename T>
T *array_cendiff(const T *in, size_t length, T *out) noexcept
{
  static_assert(is_real_v<T>);
  const auto n = static_cast<int64_t>(length);
  for (int64_t i = 0; i < n; ++i) {
    out[i] = central_difference(in, n, i);
  }
  return out;
}

// −y2 / √((1 + y1²)³) with y1 the central differences of the curve and y2 those of y1. The y1
// values are produced one step ahead in a window of three instead of a temporary array; each is
// read before out[i] is written, so curve and out may even be the same array.
template <typename T>
T *array_curvature(const T *curve, size_t length, T *out) noexcept
{
  static_assert(is_real_v<T>);
  const auto n = static_cast<int64_t>(length);
  if (n == 0) {
    return out;
  }
  // y1[0..2] hold y1(i − 1), y1(i), y1(i + 1) where they exist.
  T y1[3] = {T{0}, central_difference(curve, n, 0), n > 1 ? central_difference(curve, n, 1) : T{0}};
  for (int64_t i = 0; i < n; ++i) {
    T y2;
    if (n < 2) {
      y2 = T{0};
    } else if (i == 0) {
      y2 = y1[2] - y1[1];
    } else if (i == n - 1) {
      y2 = y1[1] - y1[0];
    } else {
      y2 = (y1[2] - y1[0]) / 2;
    }
    const T slope = y1[1];
    y1[0] = y1[1];
    y1[1] = y1[2];
    if (i + 2 < n) {
      y1[2] = central_difference(curve, n, i + 2);
    }
    const T t = 1 + slope * slope;
    const T cube = t * t * t;
    const T root = static_cast<T>(std::sqrt(static_cast<double>(cube)));
    out[i] = -y2 / root;
  }
  return out;
}

// Median of each window, the window sorted with array_qsort. For an even count the element itself
// stays when it equals the lower middle; otherwise the upper middle is taken (no mean is formed).
// Null, with nothing allocated, when the work array (or a requested out) cannot be allocated.
template <typename T>
T *array_medfilter(const T *in, size_t length, int wndsize, T *out) noexcept
{
  if (wndsize < 1) {
    return out;
  }
  T *work = static_cast<T *>(std::malloc(static_cast<size_t>(wndsize) * sizeof(T)));
  if (work == nullptr) {
    return nullptr;
  }
  if (out == nullptr) {
    out = array_malloc<T>(length);
    if (out == nullptr) {
      std::free(work);
      return nullptr;
    }
  }
  const auto n = static_cast<int64_t>(length);
  for (int64_t i = 0; i < n; ++i) {
    const signal_window w(i, n, wndsize);
    const int count = static_cast<int>(w.last - w.first + 1);
    for (int k = 0; k < count; ++k) {
      work[k] = in[w.first + k];
    }
    array_qsort(work, static_cast<int *>(nullptr), count);
    if (count % 2 == 1) {
      out[i] = work[count / 2];
    } else {
      out[i] = work[count / 2 - 1] == in[i] ? in[i] : work[count / 2];
    }
  }
  std::free(work);
  return out;
}

template <typename T>
int array_iszero(const T *d, size_t length) noexcept
{
  static_assert(is_real_or_int_v<T>);
  for (size_t i = 0; i < length; ++i) {
    if (d[i] != 0) {
      return 0;
    }
  }
  return 1;
}

// start, start + 1, ..., end in the element type; null when end < start or when d is null and
// cannot be allocated.
template <typename T>
T *array_contarray(size_t start, size_t end, T *d) noexcept
{
  static_assert(is_real_or_int_v<T>);
  if (end < start || end - start == SIZE_MAX) {
    return nullptr;
  }
  const size_t n = end - start + 1;
  if (d == nullptr) {
    d = array_malloc<T>(n);
    if (d == nullptr) {
      return nullptr;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    d[k] = static_cast<T>(start + k);
  }
  return d;
}

template <typename T>
void array_reverse(T *d, size_t length) noexcept
{
  for (size_t k = 0; k < length / 2; ++k) {
    std::swap(d[k], d[length - 1 - k]);
  }
}

}  // namespace vq
