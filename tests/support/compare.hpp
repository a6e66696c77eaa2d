// Comparers that name the first differing element, its coordinates and both values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace vq_test {

// Exact equality of two volumes of width x height x depth elements, x fastest. NaN equals NaN.
template <typename T>
testing::AssertionResult volumes_equal(const T *expected, const T *actual, size_t width, size_t height,
                                       size_t depth = 1)
{
  const size_t n = width * height * depth;
  for (size_t i = 0; i < n; ++i) {
    const bool both_nan = [&] {
      if constexpr (std::is_floating_point_v<T>) {
        return std::isnan(expected[i]) && std::isnan(actual[i]);
      } else {
        return false;
      }
    }();
    if (!(expected[i] == actual[i]) && !both_nan) {
      const size_t x = i % width;
      const size_t y = (i / width) % height;
      const size_t z = i / (width * height);
      std::ostringstream out;
      out.precision(17);
      out << "first difference at index " << i << " (x " << x << ", y " << y << ", z " << z
          << "): expected " << +expected[i] << ", actual " << +actual[i];
      return testing::AssertionFailure() << out.str();
    }
  }
  return testing::AssertionSuccess();
}

// Elements equal within |e - a| <= abs_tol + rel_tol * |e|.
template <typename T>
testing::AssertionResult arrays_near(const T *expected, const T *actual, size_t n, double rel_tol,
                                     double abs_tol = 0.0)
{
  for (size_t i = 0; i < n; ++i) {
    const double e = static_cast<double>(expected[i]);
    const double a = static_cast<double>(actual[i]);
    if (std::isnan(e) && std::isnan(a)) {
      continue;
    }
    if (!(std::fabs(e - a) <= abs_tol + rel_tol * std::fabs(e))) {
      std::ostringstream out;
      out.precision(17);
      out << "first difference at index " << i << ": expected " << e << ", actual " << a;
      return testing::AssertionFailure() << out.str();
    }
  }
  return testing::AssertionSuccess();
}

// Equality of the bit patterns of two volumes (so +0 differs from -0), any NaN equal to any NaN.
template <typename T>
testing::AssertionResult volumes_identical(const T *expected, const T *actual, size_t width, size_t height,
                                           size_t depth = 1)
{
  static_assert(std::is_floating_point_v<T>);
  const size_t n = width * height * depth;
  for (size_t i = 0; i < n; ++i) {
    const bool both_nan = std::isnan(expected[i]) && std::isnan(actual[i]);
    if (!both_nan && std::memcmp(expected + i, actual + i, sizeof(T)) != 0) {
      const size_t x = i % width;
      const size_t y = (i / width) % height;
      const size_t z = i / (width * height);
      std::ostringstream out;
      out.precision(17);
      out << "first difference at index " << i << " (x " << x << ", y " << y << ", z " << z
          << "): expected " << expected[i] << ", actual " << actual[i] << " (bits differ)";
      return testing::AssertionFailure() << out.str();
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace vq_test
