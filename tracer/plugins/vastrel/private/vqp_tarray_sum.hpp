// Sums, cumulative sums, centroids and profile similarity of the typed arrays. Accumulators have
// the member's scalar type (so the 8- and 16-bit sums wrap at 256 and 65536) unless a function
// says double; every pass runs left to right from 0.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vqp_tarray.hpp"
#include "vqp_tarray_arith.hpp"
#include "vqp_tarray_extrema.hpp"

namespace vq {

template <typename T>
T *array_cumsum(T *d1, size_t n) noexcept
{
  for (size_t i = 1; i < n; ++i) {
    d1[i] = wrap_add(d1[i], d1[i - 1]);
  }
  return d1;
}

// Running sum over the elements whose mask entry is positive; the others keep their values and do
// not break the run.
template <typename T>
T *array_cumsum_m(T *d1, size_t n, const int *mask) noexcept
{
  size_t prev = n;
  for (size_t i = 0; i < n; ++i) {
    if (mask[i] > 0) {
      if (prev != n) {
        d1[i] = wrap_add(d1[i], d1[prev]);
      }
      prev = i;
    }
  }
  return d1;
}

// Integral image of width x height elements: (x, y) becomes the sum over x' <= x, y' <= y.
template <typename T>
T *array_cumsum2(T *d1, int width, int height) noexcept
{
  using S = tscalar<T>;
  if (width <= 0 || height <= 0) {
    return d1;
  }
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  array_cumsum(d1, w);
  for (size_t y = 1; y < h; ++y) {
    T *row = d1 + y * w;
    const T *above = row - w;
    S s = 0;
    for (size_t x = 0; x < w; ++x) {
      s = wrap_add<S>(s, row[x]);
      row[x] = wrap_add<T>(s, above[x]);
    }
  }
  return d1;
}

template <typename T>
tscalar<T> array_sum(const T *d1, size_t n) noexcept
{
  using S = tscalar<T>;
  S s = 0;
  for (size_t i = 0; i < n; ++i) {
    s = wrap_add<S>(s, d1[i]);
  }
  return s;
}

template <typename T>
tscalar<T> array_sum_n(const T *d1, size_t n) noexcept
{
  static_assert(is_real_v<T>);
  tscalar<T> s = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isnan(d1[i])) {
      s += d1[i];
    }
  }
  return s;
}

// The unsigned members add their elements as they are.
template <typename T>
tscalar<T> array_abssum(const T *d1, size_t n) noexcept
{
  using S = tscalar<T>;
  S s = 0;
  for (size_t i = 0; i < n; ++i) {
    s = wrap_add<S>(s, abs_value(d1[i]));
  }
  return s;
}

// Pairwise sum: the first floor(n/2) elements and the rest are summed alike and then added.
template <typename T>
tscalar<T> array_sum_h(const T *d1, size_t n) noexcept
{
  using S = tscalar<T>;
  if (n == 0) {
    return S(0);
  }
  if (n == 1) {
    return d1[0];
  }
  const size_t half = n / 2;
  return wrap_add<S>(array_sum_h(d1, half), array_sum_h(d1 + half, n - half));
}

// Sum(i * d1[i]) / Sum(d1[i]) in the scalar type, the index converted to it. Integer members
// round half up or truncate as their traits say, and give n/2 for a zero sum; real members divide
// as they are (a zero sum gives an infinity or NaN).
template <typename T>
tscalar<T> array_centroid(const T *d1, size_t n) noexcept
{
  using S = tscalar<T>;
  S s = 0;
  S t = 0;
  for (size_t i = 0; i < n; ++i) {
    s = wrap_add<S>(s, d1[i]);
    t = wrap_add<S>(t, wrap_mul<S>(static_cast<S>(i), d1[i]));
  }
  if constexpr (is_real_v<S>) {
    return t / s;
  } else {
    if (s == 0) {
      return static_cast<S>(n / 2);
    }
    S q = wrap_div(t, s);
    if constexpr (tarray_traits<T>::centroid_rounds) {
      // t - q*s is the remainder of the truncating division, wrapping like q itself.
      const S r = wrap_sub(t, wrap_mul(q, s));
      if (2 * static_cast<int64_t>(r) >= static_cast<int64_t>(s)) {
        q = wrap_add<S>(q, 1);
      }
    }
    return q;
  }
}

template <typename T>
double array_centroid_d(const T *d1, size_t n) noexcept
{
  double s = 0.0;
  double t = 0.0;
  for (size_t i = 0; i < n; ++i) {
    s += static_cast<double>(d1[i]);
    t += static_cast<double>(i) * static_cast<double>(d1[i]);
  }
  if (s != 0.0) {
    return t / s;
  }
  return static_cast<double>(n) / 2.0;
}

template <typename T>
double array_sqsum(const T *d1, size_t n) noexcept
{
  static_assert(is_real_v<T>);
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    s += d1[i] * d1[i];
  }
  return s;
}

template <typename T>
double array_norm(const T *d1, size_t n) noexcept
{
  return std::sqrt(array_sqsum(d1, n));
}

// Both profiles are shifted to minimum 0 and normalised to sum 1; the score is minus the L1
// distance between them (0 for the same shape, -2 for disjoint masses). d1 ends as the difference,
// d2 as its normalised profile.
template <typename T>
double array_simscore(T *d1, T *d2, size_t n) noexcept
{
  static_assert(is_real_v<T>);
  array_subc(d1, array_min(d1, n, static_cast<size_t *>(nullptr)), n);
  array_subc(d2, array_min(d2, n, static_cast<size_t *>(nullptr)), n);
  array_divc(d1, array_sum(d1, n), n);
  array_divc(d2, array_sum(d2, n), n);
  array_sub(d1, d2, n);
  return -array_abssum(d1, n);
}

}  // namespace vq
