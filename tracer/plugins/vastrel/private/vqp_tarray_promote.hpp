// Arithmetic "in the member's own arithmetic" for the typed-array formulas: the usual promotions
// apply (uint8 and uint16 to int), integer results wrap at the promoted width instead of
// overflowing, and real results are stored into integer members without undefined conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vq {

template <typename A, typename B>
constexpr auto promoted_add(A a, B b) noexcept
{
  using P = decltype(a + b);
  if constexpr (std::is_integral_v<P>) {
    using U = std::make_unsigned_t<P>;
    return static_cast<P>(static_cast<U>(a) + static_cast<U>(b));
  } else {
    return a + b;
  }
}

template <typename A, typename B>
constexpr auto promoted_sub(A a, B b) noexcept
{
  using P = decltype(a - b);
  if constexpr (std::is_integral_v<P>) {
    using U = std::make_unsigned_t<P>;
    return static_cast<P>(static_cast<U>(a) - static_cast<U>(b));
  } else {
    return a - b;
  }
}

template <typename A, typename B>
constexpr auto promoted_mul(A a, B b) noexcept
{
  using P = decltype(a * b);
  if constexpr (std::is_integral_v<P>) {
    using U = std::make_unsigned_t<P>;
    return static_cast<P>(static_cast<U>(a) * static_cast<U>(b));
  } else {
    return a * b;
  }
}

// Quotient truncated toward zero; b must not be 0. The most negative value divided by -1 wraps.
template <typename A, typename B>
constexpr auto promoted_div(A a, B b) noexcept
{
  using P = decltype(a / b);
  if constexpr (std::is_integral_v<P> && std::is_signed_v<P>) {
    if (static_cast<P>(b) == -1) {
      return promoted_sub(P{0}, static_cast<P>(a));
    }
  }
  return static_cast<P>(static_cast<P>(a) / static_cast<P>(b));
}

// A real result stored into an element: floating members round it; integer members truncate
// toward zero, saturate at the type's limits, and store 0 for NaN and infinities.
template <typename T>
constexpr T store_real(double v) noexcept
{
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (!std::isfinite(v)) {
      return T{0};
    }
    // Both limits are exact powers of two in double.
    constexpr double above = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    if (v >= above) {
      return std::numeric_limits<T>::max();
    }
    if (v <= lowest - 1.0 || (std::is_unsigned_v<T> && v <= -1.0)) {
      return std::numeric_limits<T>::lowest();
    }
    return static_cast<T>(v);
  }
}

}  // namespace vq
