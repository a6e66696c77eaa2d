// Extrema of the typed arrays: largest and smallest element with the first or the last index among
// equals, over all elements or over the masked ones. Comparisons are strict, so a NaN candidate is
// never replaced and a NaN elsewhere is never chosen.
#pragma once

#include <cmath>
#include <cstddef>

#include "vqp_tarray.hpp"

namespace vq {

struct tarray_greater {
  template <typename T>
  constexpr bool operator()(T a, T b) const noexcept { return a > b; }
};

struct tarray_less {
  template <typename T>
  constexpr bool operator()(T a, T b) const noexcept { return a < b; }
};

inline void store_index(size_t *idx, size_t i) noexcept
{
  if (idx != nullptr) {
    *idx = i;
  }
}

// Forward scan from index 0 (first index among equals). Length 0 reads nothing: 0, no_index.
template <typename T, typename Better>
T array_extreme(const T *d, size_t n, size_t *idx, Better better) noexcept
{
  if (n == 0) {
    store_index(idx, no_index);
    return T(0);
  }
  size_t best = 0;
  T value = d[0];
  for (size_t i = 1; i < n; ++i) {
    if (better(d[i], value)) {
      value = d[i];
      best = i;
    }
  }
  store_index(idx, best);
  return value;
}

// Backward scan from index n-1 (last index among equals). Length 0 reads nothing: 0, no_index.
template <typename T, typename Better>
T array_extreme_l(const T *d, size_t n, size_t *idx, Better better) noexcept
{
  if (n == 0) {
    store_index(idx, no_index);
    return T(0);
  }
  size_t best = n - 1;
  T value = d[best];
  for (size_t i = best; i-- > 0;) {
    if (better(d[i], value)) {
      value = d[i];
      best = i;
    }
  }
  store_index(idx, best);
  return value;
}

// Elements whose mask entry is non-zero take part; none selected gives 0 and no_index.
template <typename T, typename Better>
T array_extreme_m(const T *d, size_t n, const int *mask, size_t *idx, Better better) noexcept
{
  size_t i = 0;
  while (i < n && mask[i] == 0) {
    ++i;
  }
  if (i == n) {
    store_index(idx, no_index);
    return T(0);
  }
  size_t best = i;
  T value = d[i];
  for (++i; i < n; ++i) {
    if (mask[i] != 0 && better(d[i], value)) {
      value = d[i];
      best = i;
    }
  }
  store_index(idx, best);
  return value;
}

// As array_extreme_m scanning backward; none selected gives 0 and the index n.
template <typename T, typename Better>
T array_extreme_ml(const T *d, size_t n, const int *mask, size_t *idx, Better better) noexcept
{
  size_t i = n;
  while (i > 0 && mask[i - 1] == 0) {
    --i;
  }
  if (i == 0) {
    store_index(idx, n);
    return T(0);
  }
  size_t best = --i;
  T value = d[i];
  while (i-- > 0) {
    if (mask[i] != 0 && better(d[i], value)) {
      value = d[i];
      best = i;
    }
  }
  store_index(idx, best);
  return value;
}

template <typename T>
T array_max(const T *d, size_t n, size_t *idx) noexcept { return array_extreme(d, n, idx, tarray_greater{}); }

template <typename T>
T array_max_l(const T *d, size_t n, size_t *idx) noexcept { return array_extreme_l(d, n, idx, tarray_greater{}); }

template <typename T>
T array_min(const T *d, size_t n, size_t *idx) noexcept { return array_extreme(d, n, idx, tarray_less{}); }

template <typename T>
T array_min_l(const T *d, size_t n, size_t *idx) noexcept { return array_extreme_l(d, n, idx, tarray_less{}); }

template <typename T>
T array_max_m(const T *d, size_t n, const int *mask, size_t *idx) noexcept
{
  return array_extreme_m(d, n, mask, idx, tarray_greater{});
}

template <typename T>
T array_max_ml(const T *d, size_t n, const int *mask, size_t *idx) noexcept
{
  return array_extreme_ml(d, n, mask, idx, tarray_greater{});
}

template <typename T>
T array_min_m(const T *d, size_t n, const int *mask, size_t *idx) noexcept
{
  return array_extreme_m(d, n, mask, idx, tarray_less{});
}

template <typename T>
T array_min_ml(const T *d, size_t n, const int *mask, size_t *idx) noexcept
{
  return array_extreme_ml(d, n, mask, idx, tarray_less{});
}

// Largest element that is not NaN, first index; all NaN (or n = 0) gives 0 and no_index.
template <typename T>
T array_max_n(const T *d, size_t n, size_t *idx) noexcept
{
  static_assert(is_real_v<T>);
  size_t i = 0;
  while (i < n && std::isnan(d[i])) {
    ++i;
  }
  if (i == n) {
    store_index(idx, no_index);
    return T(0);
  }
  size_t best = i;
  T value = d[i];
  // Once the candidate is a number, a NaN element fails the strict test by itself.
  for (++i; i < n; ++i) {
    if (d[i] > value) {
      value = d[i];
      best = i;
    }
  }
  store_index(idx, best);
  return value;
}

}  // namespace vq
