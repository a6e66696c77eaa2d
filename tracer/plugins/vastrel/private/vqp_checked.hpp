// Checked 64-bit size arithmetic and a bounded reader for anything that comes from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vq {

// Each returns false, leaving *out untouched, when the exact result does not fit.
template <typename T>
[[nodiscard]] constexpr bool checked_mul(T a, T b, T *out) noexcept
{
  T r;
  if (__builtin_mul_overflow(a, b, &r)) {
    return false;
  }
  *out = r;
  return true;
}

template <typename T>
[[nodiscard]] constexpr bool checked_add(T a, T b, T *out) noexcept
{
  T r;
  if (__builtin_add_overflow(a, b, &r)) {
    return false;
  }
  *out = r;
  return true;
}

// Product of several sizes; false on overflow or on a negative factor.
template <typename... Ts>
[[nodiscard]] constexpr bool checked_product(uint64_t *out, Ts... factors) noexcept
{
  uint64_t r = 1;
  bool ok = true;
  auto step = [&](auto f) {
    if constexpr (std::is_signed_v<decltype(f)>) {
      if (f < 0) {
        ok = false;
        return;
      }
    }
    ok = ok && checked_mul<uint64_t>(r, static_cast<uint64_t>(f), &r);
  };
  (step(factors), ...);
  if (ok) {
    *out = r;
  }
  return ok;
}

// A reader over a buffer that cannot read past its end: every read reports whether it had the
// bytes, and a failed read leaves the position where it was.
struct Bounded_Reader {
  const unsigned char *ptr = nullptr;
  size_t size = 0;
  size_t pos = 0;

  [[nodiscard]] size_t remaining() const noexcept { return size - pos; }

  [[nodiscard]] bool has(size_t n) const noexcept { return n <= size - pos; }

  [[nodiscard]] bool seek(size_t offset) noexcept
  {
    if (offset > size) {
      return false;
    }
    pos = offset;
    return true;
  }

  [[nodiscard]] bool read_bytes(void *dst, size_t n) noexcept
  {
    if (!has(n)) {
      return false;
    }
    if (n > 0) {
      memcpy(dst, ptr + pos, n);
    }
    pos += n;
    return true;
  }

  template <typename T>
  [[nodiscard]] bool read(T *value) noexcept
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return read_bytes(value, sizeof(T));
  }
};

}  // namespace vq
