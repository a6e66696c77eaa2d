// Extrema of the typed arrays: largest and smallest element with the first or the last index among
// equals, over all elements or over the masked ones. Comparisons are strict, so a NaN candidate is
// never replaced and a NaN elsewhere is never chosen.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#include "vqp_tarray.hpp"

namespace vq {

struct tarray_greater {
  template <typename T>
  constexpr auto operator()(T a, T b) const noexcept { return a > b; }
};

struct tarray_less {
  template <typename T>
  constexpr auto operator()(T a, T b) const noexcept { return a < b; }
};

inline void store_index(size_t *idx, size_t i) noexcept
{
  if (idx != nullptr) {
    *idx = i;
  }
}

// The value a strict scan that starts on `start` ends on, computed in independent vector lanes:
// each lane applies the same strict test to its own elements, and the lane results are combined
// with it. For a start that is a number this is the largest (smallest) number among start and the
// elements; NaN elements never win.
template <typename T, typename Better>
T strict_extreme_value(const T *d, size_t n, T start, Better better) noexcept
{
  using V [[gnu::vector_size(16)]] = T;
  constexpr size_t width = 16 / sizeof(T);
  constexpr size_t unroll = 4;
  V lane[unroll];
  for (V &v : lane) {
    v = start - V{};
  }
  size_t i = 0;
  for (; i + width * unroll <= n; i += width * unroll) {
    for (size_t u = 0; u < unroll; ++u) {
      V x;
      memcpy(&x, d + i + u * width, sizeof x);
      lane[u] = better(x, lane[u]) ? x : lane[u];
    }
  }
  T value = start;
  for (; i < n; ++i) {
    value = better(d[i], value) ? d[i] : value;
  }
  for (const V &v : lane) {
    for (size_t k = 0; k < width; ++k) {
      value = better(v[k], value) ? v[k] : value;
    }
  }
  return value;
}

// Whether any of the block elements at p equals value; they are compared as four vectors.
template <typename T>
bool block_holds(const T *p, T value) noexcept
{
  using V [[gnu::vector_size(16)]] = T;
  const V target = value - V{};
  V x[4];
  memcpy(x, p, sizeof x);
  const auto hit = (x[0] == target) | (x[1] == target) | (x[2] == target) | (x[3] == target);
  uint64_t bits[2];
  memcpy(bits, &hit, sizeof bits);
  return (bits[0] | bits[1]) != 0;
}

// Index of the first (last_equal: last) element equal to value; one must exist among the n.
// Whole blocks are tested first; the element is then found inside its block.
template <typename T>
inline constexpr size_t equal_block = 4 * 16 / sizeof(T);

template <typename T>
size_t first_equal(const T *d, size_t n, T value) noexcept
{
  size_t i = 0;
  while (i + equal_block<T> <= n && !block_holds(d + i, value)) {
    i += equal_block<T>;
  }
  while (!(d[i] == value)) {
    ++i;
  }
  return i;
}

template <typename T>
size_t last_equal(const T *d, size_t n, T value) noexcept
{
  size_t end = n;
  while (end >= equal_block<T> && !block_holds(d + end - equal_block<T>, value)) {
    end -= equal_block<T>;
  }
  size_t i = end - 1;
  while (!(d[i] == value)) {
    --i;
  }
  return i;
}

/*
  The strict scan moves its candidate only to a strictly better element, so it ends on the first
  element (forward) or the last (backward) that equals the extreme value: the value is found in
  one vectorised pass, and the index by searching for it. A NaN starting element stays the
  candidate of the scan and is returned at once.
*/

// Forward scan from index 0 (first index among equals). Length 0 reads nothing: 0, no_index.
template <typename T, typename Better>
T array_extreme(const T *d, size_t n, size_t *idx, Better better) noexcept
{
  if (n == 0) {
    store_index(idx, no_index);
    return T(0);
  }
  size_t best = 0;
  if (d[0] == d[0]) {
    best = first_equal(d, n, strict_extreme_value(d + 1, n - 1, d[0], better));
  }
  store_index(idx, best);
  return d[best];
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
  if (d[best] == d[best]) {
    best = last_equal(d, n, strict_extreme_value(d, n - 1, d[best], better));
  }
  store_index(idx, best);
  return d[best];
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
