// Pearson correlation coefficients of the typed-array family, computed in double from centred
// sums. A zero variance on either side, an empty selection and an empty array give 0.
#pragma once

#include <cmath>
#include <cstddef>

#include "vq_common.h"
#include "vqp_tarray.hpp"
#include "vqp_tarray_stat.hpp"

namespace vq {

// Σab / √(Σaa·Σbb) over the selected indices, a and b centred on m1 and m2. A NaN sum counts as
// non-zero, so NaN passes through.
template <typename T, typename U, typename Select>
double centred_correlation(const T *d1, const U *d2, size_t length, double m1, double m2,
                           Select selected) noexcept
{
  double sxy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  for (size_t i = 0; i < length; ++i) {
    if (selected(i)) {
      const double a = static_cast<double>(d1[i]) - m1;
      const double b = static_cast<double>(d2[i]) - m2;
      sxy += a * b;
      sxx += a * a;
      syy += b * b;
    }
  }
  if (sxx != 0.0 && syy != 0.0) {
    return sxy / std::sqrt(sxx * syy);
  }
  return 0.0;
}

template <typename T, typename U = T>
double array_corrcoef(const T *d1, const U *d2, size_t length) noexcept
{
  return centred_correlation(d1, d2, length, array_mean_d(d1, length), array_mean_d(d2, length),
                             [](size_t) { return true; });
}

template <typename T>
double array_corrcoef_m(const T *d1, const T *d2, size_t length, const int *mask) noexcept
{
  return centred_correlation(d1, d2, length, array_mean_d_m(d1, length, mask),
                             array_mean_d_m(d2, length, mask), [mask](size_t i) { return mask[i] == 1; });
}

// The means divide by the full length, NaN positions included; the sums skip every pair with a
// NaN.
inline double array_corrcoef_n(const double *d1, const double *d2, size_t length) noexcept
{
  return centred_correlation(d1, d2, length, array_mean_n(d1, length), array_mean_n(d2, length),
                             [d1, d2](size_t i) { return !std::isnan(d1[i]) && !std::isnan(d2[i]); });
}

// 0 for a constant signal. Otherwise the correlation of the filter with the signal read as the
// filter's element type; every uint8 value is exact in each member, so the signal is converted on
// the fly rather than copied.
template <typename T>
double array_uint8_corrcoef(const T *filter, const vq_uint8 *signal, size_t length) noexcept
{
  bool constant = true;
  for (size_t i = 0; i + 1 < length && constant; ++i) {
    constant = signal[i] == signal[i + 1];
  }
  if (constant) {
    return 0.0;
  }
  return array_corrcoef(filter, signal, length);
}

}  // namespace vq
