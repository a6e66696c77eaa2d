// The typed-array family: one traits struct per element type. Every operation of the family is a
// template over the element type T in namespace vq; the exported darray_/farray_/... names are
// one-line wrappers over it in the member modules (vq_darray.cpp, vq_farray.cpp, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vq_common.h"

namespace vq {

template <typename T>
struct tarray_traits;

// scalar: type of scalar constants and of the results of sums (Sum, the _c forms).
// product: type in which _dot forms each product before adding it to its double accumulator.
// centroid_rounds: whether the integer _centroid rounds its quotient half up (else it truncates).
// name / error_banner / warning_banner: what the member's reporters print.
// print_format: the element format of the text printers (null: the member has none).
template <>
struct tarray_traits<double> {
  using scalar = double;
  using product = double;
  static constexpr bool centroid_rounds = false;
  static constexpr const char *name = "darray";
  static constexpr const char *error_banner = "\nError in vq_darray:\n";
  static constexpr const char *warning_banner = "\nWarning in vq_darray:\n";
  static constexpr const char *print_format = "%.4f  ";
};

template <>
struct tarray_traits<float> {
  using scalar = float;
  using product = float;
  static constexpr bool centroid_rounds = false;
  static constexpr const char *name = "farray";
  static constexpr const char *error_banner = "\nError in vq_farray:\n";
  static constexpr const char *warning_banner = "\nWarning in vq_farray:\n";
  static constexpr const char *print_format = "%.4f  ";
};

template <>
struct tarray_traits<int> {
  using scalar = int;
  using product = int;
  static constexpr bool centroid_rounds = true;
  static constexpr const char *name = "iarray";
  static constexpr const char *error_banner = "\nError in vq_iarray:\n";
  static constexpr const char *warning_banner = "\nWarning in vq_iarray:\n";
  static constexpr const char *print_format = "%d  ";
};

template <>
struct tarray_traits<int64_t> {
  using scalar = int64_t;
  using product = int64_t;
  static constexpr bool centroid_rounds = false;
  static constexpr const char *name = "i64array";
  static constexpr const char *error_banner = "\nError in vq_i64array:\n";
  static constexpr const char *warning_banner = "\nWarning in vq_i64array:\n";
  static constexpr const char *print_format = nullptr;
};

template <>
struct tarray_traits<vq_uint16> {
  using scalar = vq_uint16;
  // Unsigned, so that products of two 16-bit elements cannot overflow.
  using product = vq_uint32;
  static constexpr bool centroid_rounds = true;
  static constexpr const char *name = "u16array";
  static constexpr const char *error_banner = "\nError in vq_u16array:\n";
  static constexpr const char *warning_banner = "\nWarning in vq_u16array:\n";
  static constexpr const char *print_format = "%u  ";
};

template <>
struct tarray_traits<vq_uint8> {
  using scalar = vq_uint8;
  using product = int;
  static constexpr bool centroid_rounds = true;
  static constexpr const char *name = "u8array";
  static constexpr const char *error_banner = "\nError in vq_u8array:\n";
  static constexpr const char *warning_banner = "\nWarning in vq_u8array:\n";
  static constexpr const char *print_format = "%u  ";
};

template <typename T>
using tscalar = typename tarray_traits<T>::scalar;

template <typename T>
inline constexpr bool is_real_v = std::is_floating_point_v<T>;

// The index stored by the masked and NaN-skipping extrema when nothing was selected.
inline constexpr size_t no_index = static_cast<size_t>(INT64_MAX);

// Integer arithmetic of the family wraps at the element width. These do it without signed
// overflow: the computation is made in the unsigned twin and converted back (two's complement).
template <typename T>
constexpr T wrap_add(T a, T b) noexcept
{
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<decltype(a + b)>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
  } else {
    return a + b;
  }
}

template <typename T>
constexpr T wrap_sub(T a, T b) noexcept
{
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<decltype(a - b)>;
    return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
  } else {
    return a - b;
  }
}

template <typename T>
constexpr T wrap_mul(T a, T b) noexcept
{
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<decltype(a * b)>;
    return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
  } else {
    return a * b;
  }
}

template <typename T>
constexpr T wrap_neg(T a) noexcept
{
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<decltype(-a)>;
    return static_cast<T>(U{0} - static_cast<U>(a));
  } else {
    return -a;
  }
}

// Integer division truncating toward zero; the most negative value divided by -1 wraps to itself.
template <typename T>
constexpr T wrap_div(T a, T b) noexcept
{
  if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    if (b == -1) {
      return wrap_neg(a);
    }
  }
  return static_cast<T>(a / b);
}

}  // namespace vq
