// Normalised-correlation formulas of the typed-array family: the in-place steps that turn box
// sums into a correlation map (fun2, fun3) and a correlation map into a Student-t based score
// (fun1 and its forms). Every expression is written once; the member's arithmetic follows from
// the operand types (float stays float until 1.0001, sqrt or log widen it to double).
#pragma once

#include <cmath>
#include <cstddef>

#include "vqp_tarray.hpp"
#include "vqp_tarray_promote.hpp"

namespace vq {

// r · ln(r · √((m − 2) / (1.0001 − r²))) for r > 0; r itself otherwise; 0 below the count
// threshold.
template <typename T, typename M>
inline T ncc_log_score(T r, M m, tscalar<T> thr) noexcept
{
  if (m < thr) {
    return T{0};
  }
  if (!(r > 0)) {
    return r;
  }
  const double q = promoted_sub(m, 2) / (1.0001 - promoted_mul(r, r));
  return store_real<T>(r * std::log(r * std::sqrt(q)));
}

// r · √((m − 2) / (1.0001 − r²)) for every r; 0 below the count threshold.
template <typename T, typename M>
inline T ncc_t_score(T r, M m, tscalar<T> thr) noexcept
{
  if (m < thr) {
    return T{0};
  }
  return store_real<T>(r * std::sqrt(promoted_sub(m, 2) / (1.0001 - promoted_mul(r, r))));
}

template <typename T, typename M, typename Score>
inline T *ncc_apply(T *d1, const M *d2, tscalar<T> thr, size_t n, Score score) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = score(d1[i], d2[i], thr);
  }
  return d1;
}

// *maxv receives the input value at the first index of the largest score; a NaN score never
// wins. An empty array leaves *maxv alone.
template <typename T, typename M, typename Score>
inline T *ncc_apply_max(T *d1, const M *d2, tscalar<T> thr, size_t n, T *maxv, Score score) noexcept
{
  if (n == 0) {
    return d1;
  }
  *maxv = d1[0];
  d1[0] = score(d1[0], d2[0], thr);
  T best = d1[0];
  for (size_t i = 1; i < n; ++i) {
    const T r = d1[i];
    d1[i] = score(r, d2[i], thr);
    if (d1[i] > best) {
      best = d1[i];
      *maxv = r;
    }
  }
  return d1;
}

template <typename T>
T *array_fun1(T *d1, const T *d2, tscalar<T> thr, size_t n) noexcept
{
  return ncc_apply(d1, d2, thr, n, ncc_log_score<T, T>);
}

template <typename T>
T *array_fun1_max(T *d1, const T *d2, tscalar<T> thr, size_t n, T *maxv) noexcept
{
  return ncc_apply_max(d1, d2, thr, n, maxv, ncc_log_score<T, T>);
}

template <typename T>
T *array_fun1_i2(T *d1, const int *d2, tscalar<T> thr, size_t n) noexcept
{
  return ncc_apply(d1, d2, thr, n, ncc_t_score<T, int>);
}

template <typename T>
T *array_fun1_i2_max(T *d1, const int *d2, tscalar<T> thr, size_t n, T *maxv) noexcept
{
  return ncc_apply_max(d1, d2, thr, n, maxv, ncc_t_score<T, int>);
}

// √(d1 − d2·d3): the standard-deviation term of the box sums.
template <typename T>
T *array_fun2(T *d1, const T *d2, const T *d3, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    const auto radicand = promoted_sub(d1[i], promoted_mul(d2[i], d3[i]));
    d1[i] = store_real<T>(std::sqrt(static_cast<double>(radicand)));
  }
  return d1;
}

// d1/d4 − (d2/d4)·d3, 0 where d4 is 0; then above 1.01 becomes 0 and above 1 becomes 1.
template <typename T>
T *array_fun3(T *d1, const T *d2, const T *d3, const T *d4, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    decltype(promoted_div(d1[i], d4[i])) v{0};
    if (d4[i] != 0) {
      v = promoted_sub(promoted_div(d1[i], d4[i]), promoted_mul(promoted_div(d2[i], d4[i]), d3[i]));
    }
    if (v > 1.01) {
      v = 0;
    } else if (v > 1) {
      v = 1;
    }
    d1[i] = static_cast<T>(v);
  }
  return d1;
}

}  // namespace vq
