// Element-wise arithmetic of the typed arrays: sign operations, the four operations with an array
// or a scalar operand, dot products, squares and square roots, rescaling, element-wise maximum and
// minimum and clamping. Integer results wrap at the element width (vq::wrap_*).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"
#include "vqp_tarray_extrema.hpp"

namespace vq {

// Calls the member's warning reporter with `fmt` and the operation's public name, "<prefix>_<op>".
template <typename T>
void tarray_warn_op(const char *fmt, const char *op) noexcept
{
  char name[32];
  snprintf(name, sizeof name, "%s_%s", tarray_traits<T>::name, op);
  banner_warning(tarray_traits<T>::warning_banner, fmt, name);
}

// Absolute value: a real clears its sign bit (-0 gives +0, NaN keeps its payload); the most
// negative integer stays as it is.
template <typename T>
constexpr T abs_value(T x) noexcept
{
  if constexpr (is_real_v<T>) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    constexpr Bits sign = Bits{1} << (8 * sizeof(T) - 1);
    return std::bit_cast<T>(static_cast<Bits>(std::bit_cast<Bits>(x) & ~sign));
  } else if constexpr (std::is_signed_v<T>) {
    return x < 0 ? wrap_neg(x) : x;
  } else {
    return x;
  }
}

// Negation: a real flips its sign bit; integers wrap.
template <typename T>
constexpr T neg_value(T x) noexcept
{
  if constexpr (is_real_v<T>) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    constexpr Bits sign = Bits{1} << (8 * sizeof(T) - 1);
    return std::bit_cast<T>(static_cast<Bits>(std::bit_cast<Bits>(x) ^ sign));
  } else {
    return wrap_neg(x);
  }
}

// Stores a double in T, truncating toward zero; integers saturate at their range, so that no
// out-of-range conversion happens.
template <typename T>
constexpr T store_truncated(double v) noexcept
{
  if constexpr (is_real_v<T>) {
    return static_cast<T>(v);
  } else {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (v >= hi) {
      return std::numeric_limits<T>::max();
    }
    if (v > lo) {
      return static_cast<T>(v);
    }
    return std::numeric_limits<T>::min();
  }
}

template <typename T>
T *array_abs(T *d1, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = abs_value(d1[i]);
  }
  return d1;
}

template <typename T>
T *array_neg(T *d1, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = neg_value(d1[i]);
  }
  return d1;
}

template <typename T>
T *array_add(T *d1, const T *d2, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_add(d1[i], d2[i]);
  }
  return d1;
}

template <typename T>
T *array_addc(T *d1, tscalar<T> c, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_add<T>(d1[i], c);
  }
  return d1;
}

template <typename T>
T *array_sub(T *d1, const T *d2, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_sub(d1[i], d2[i]);
  }
  return d1;
}

template <typename T>
T *array_subc(T *d1, tscalar<T> c, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_sub<T>(d1[i], c);
  }
  return d1;
}

template <typename T>
T *array_mul(T *d1, const T *d2, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_mul(d1[i], d2[i]);
  }
  return d1;
}

template <typename T>
T *array_mulc(T *d1, tscalar<T> c, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_mul<T>(d1[i], c);
  }
  return d1;
}

// A zero divisor gives 0 (a NaN divisor is not zero); one warning per call.
template <typename T>
T *array_div(T *d1, const T *d2, size_t n) noexcept
{
  bool warned = false;
  for (size_t i = 0; i < n; ++i) {
    if (d2[i] != 0) {
      d1[i] = wrap_div(d1[i], d2[i]);
    } else {
      d1[i] = T(0);
      if (!warned) {
        tarray_warn_op<T>("Divide by zero: %s\n", "div");
        warned = true;
      }
    }
  }
  return d1;
}

// Division by an int array; a zero divisor leaves the element and warns once, naming "_div".
template <typename T>
T *array_div_i(T *d1, const int *d2, size_t n) noexcept
{
  // double, float, int or int64_t: the small unsigned members divide in int.
  using C = std::common_type_t<decltype(+T{}), int>;
  bool warned = false;
  for (size_t i = 0; i < n; ++i) {
    if (d2[i] != 0) {
      d1[i] = static_cast<T>(wrap_div(static_cast<C>(d1[i]), static_cast<C>(d2[i])));
    } else if (!warned) {
      tarray_warn_op<T>("Divide by zero: %s\n", "div");
      warned = true;
    }
  }
  return d1;
}

// Zero elements stay 0, so a real array divided by 0 never forms 0/0. An integer array divided
// by 0 is left as it is.
template <typename T>
T *array_divc(T *d1, tscalar<T> c, size_t n) noexcept
{
  if (c == 0) {
    tarray_warn_op<T>("Divide by zero: %s\n", "divc");
    if constexpr (!is_real_v<T>) {
      return d1;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (d1[i] != 0) {
      d1[i] = wrap_div<T>(d1[i], c);
    }
  }
  return d1;
}

// Products in the member's product type (integer products wrap), summed in double from index 0.
template <typename T>
double array_dot(const T *d1, const T *d2, size_t n) noexcept
{
  using P = typename tarray_traits<T>::product;
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    s += static_cast<double>(wrap_mul(static_cast<P>(d1[i]), static_cast<P>(d2[i])));
  }
  return s;
}

template <typename T>
double array_dot_n(const T *d1, const T *d2, size_t n) noexcept
{
  static_assert(is_real_v<T>);
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double p = d1[i] * d2[i];
    if (!std::isnan(p)) {
      s += p;
    }
  }
  return s;
}

/*
  Dot product with the pairs that hold a NaN left out, the positive and the negative parts of d1
  each scaled up by the share of their mass lost with those pairs:
    P, N   = positive and negative mass of d1 over the elements that are numbers,
    P', N' = the same over the pairs kept,
    result = sum over kept pairs of d1*d2*(d1 > 0 ? P/P' : N/N').
  A part with no mass among the kept pairs (P' or N' not positive) takes weight 1; its products
  are then zero or absent anyway.
*/
template <typename T>
double array_dot_nw(const T *d1, const T *d2, size_t n) noexcept
{
  static_assert(is_real_v<T>);
  double pos = 0.0, neg = 0.0, pos_kept = 0.0, neg_kept = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(d1[i])) {
      continue;
    }
    const bool kept = !std::isnan(d2[i]);
    if (d1[i] > 0) {
      pos += d1[i];
      if (kept) {
        pos_kept += d1[i];
      }
    } else {
      neg -= d1[i];
      if (kept) {
        neg_kept -= d1[i];
      }
    }
  }
  const double wp = pos_kept > 0.0 ? pos / pos_kept : 1.0;
  const double wn = neg_kept > 0.0 ? neg / neg_kept : 1.0;
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isnan(d1[i]) && !std::isnan(d2[i])) {
      s += d1[i] * d2[i] * (d1[i] > 0 ? wp : wn);
    }
  }
  return s;
}

template <typename T>
T *array_sqr(T *d1, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    d1[i] = wrap_mul(d1[i], d1[i]);
  }
  return d1;
}

// Signed square root in double: x < 0 gives -sqrt(-x) and is counted. The unsigned members have
// nothing to count and never warn.
template <typename T>
T *array_sqrt(T *d1, size_t n) noexcept
{
  if constexpr (std::is_signed_v<T>) {
    size_t negatives = 0;
    for (size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(d1[i]);
      if (x < 0.0) {
        d1[i] = store_truncated<T>(-std::sqrt(-x));
        ++negatives;
      } else {
        d1[i] = store_truncated<T>(std::sqrt(x));
      }
    }
    if (negatives > 0) {
      tarray_warn_op<T>("%s \n", "sqrt");
      fprintf(stderr, "Square root of %zu negative numbers\n", negatives);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      d1[i] = store_truncated<T>(std::sqrt(static_cast<double>(d1[i])));
    }
  }
  return d1;
}

// Maps [smallest, largest] linearly onto [min, max]. The two range widths are differences in the
// element's arithmetic (wrapping for integers), the map itself is computed in double. An integer
// array whose elements are all equal becomes min everywhere; a real one becomes NaN (0 * inf).
template <typename T>
T *array_scale(T *d1, size_t n, tscalar<T> min, tscalar<T> max) noexcept
{
  if (n == 0) {
    return d1;
  }
  using A = decltype(+T{});
  const T a = array_min(d1, n, static_cast<size_t *>(nullptr));
  const T b = array_max(d1, n, static_cast<size_t *>(nullptr));
  if constexpr (!is_real_v<T>) {
    if (a == b) {
      for (size_t i = 0; i < n; ++i) {
        d1[i] = min;
      }
      return d1;
    }
  }
  const double k = static_cast<double>(wrap_sub<A>(max, min)) / static_cast<double>(wrap_sub<A>(b, a));
  const double base = static_cast<double>(min);
  const double da = static_cast<double>(a);
  for (size_t i = 0; i < n; ++i) {
    d1[i] = store_truncated<T>(base + (static_cast<double>(d1[i]) - da) * k);
  }
  return d1;
}

// Strict tests: a NaN on either side leaves the element.
template <typename T>
T *array_max2(T *d1, const T *d2, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    if (d1[i] < d2[i]) {
      d1[i] = d2[i];
    }
  }
  return d1;
}

template <typename T>
T *array_min2(T *d1, const T *d2, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    if (d1[i] > d2[i]) {
      d1[i] = d2[i];
    }
  }
  return d1;
}

template <typename T>
void array_threshold(T *d, size_t n, const T *min, const T *max) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    if (d[i] < min[i]) {
      d[i] = min[i];
    } else if (d[i] > max[i]) {
      d[i] = max[i];
    }
  }
}

}  // namespace vq
