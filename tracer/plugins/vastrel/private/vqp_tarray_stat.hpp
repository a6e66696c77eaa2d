// Statistics of the typed-array family: means in the element type and in double, the masked and
// NaN-skipping means, and the one-pass sample variance and covariance. A mask selects an element
// only where its value is exactly 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vqp_tarray.hpp"
#include "vqp_tarray_promote.hpp"
#include "vqp_tarray_sum.hpp"

namespace vq {

// The element-type sum divided by the length converted to the element type (so the uint8 and
// uint16 lengths count modulo 256 and 65536). An integer member whose converted length is 0
// returns 0 rather than dividing by it.
template <typename T>
T array_mean(const T *d1, size_t length) noexcept
{
  const auto n = static_cast<T>(length);
  if constexpr (std::is_integral_v<T>) {
    if (n == 0) {
      return T{0};
    }
    return static_cast<T>(promoted_div(array_sum(d1, length), n));
  } else {
    return array_sum(d1, length) / n;
  }
}

// Divided by the full length: NaN positions count.
inline double array_mean_n(const double *d1, size_t length) noexcept
{
  return array_sum_n(d1, length) / static_cast<double>(length);
}

template <typename T>
double array_sum_d(const T *d1, size_t length) noexcept
{
  double s = 0.0;
  for (size_t i = 0; i < length; ++i) {
    s += static_cast<double>(d1[i]);
  }
  return s;
}

template <typename T>
double array_mean_d(const T *d1, size_t length) noexcept
{
  return array_sum_d(d1, length) / static_cast<double>(length);
}

template <typename T>
double array_mean_d_m(const T *d1, size_t length, const int *mask) noexcept
{
  double s = 0.0;
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) {
    if (mask[i] == 1) {
      s += static_cast<double>(d1[i]);
      ++count;
    }
  }
  return count == 0 ? 0.0 : s / static_cast<double>(count);
}

// S2/(n − 1) − (S1·S1/n)/(n − 1) from the raw sums; each square is formed in the member's own
// arithmetic (float, 32-bit int after promotion, int64) before it is converted to double.
template <typename T>
double array_var(const T *d1, size_t length) noexcept
{
  if (length < 2) {
    return 0.0;
  }
  double s1 = 0.0;
  double s2 = 0.0;
  for (size_t i = 0; i < length; ++i) {
    s2 += static_cast<double>(promoted_mul(d1[i], d1[i]));
    s1 += static_cast<double>(d1[i]);
  }
  const double n = static_cast<double>(length);
  return s2 / (n - 1.0) - (s1 * s1 / n) / (n - 1.0);
}

template <typename T>
double array_cov(const T *d1, const T *d2, size_t length) noexcept
{
  if (length < 2) {
    return 0.0;
  }
  double p = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  for (size_t i = 0; i < length; ++i) {
    p += static_cast<double>(promoted_mul(d1[i], d2[i]));
    s1 += static_cast<double>(d1[i]);
    s2 += static_cast<double>(d2[i]);
  }
  const double n = static_cast<double>(length);
  return p / (n - 1.0) - (s1 * s2 / n) / (n - 1.0);
}

}  // namespace vq
