// Element-wise passes that write a large output once: non-temporal stores send whole cache lines
// to memory without reading them first and without evicting the inputs from the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vq {

// Outputs from this size on are streamed; smaller ones are likely to be read again from the cache.
inline constexpr size_t stream_min_bytes = size_t{16} << 20;

#if defined(__SSE2__)
template <typename T>
struct sse_lanes;
template <>
struct sse_lanes<float> {
  using vector = __m128;
  static void stream(float *p, __m128 v) noexcept { _mm_stream_ps(p, v); }
};
template <>
struct sse_lanes<double> {
  using vector = __m128d;
  static void stream(double *p, __m128d v) noexcept { _mm_stream_pd(p, v); }
};
#endif

// out[i] = op(a[i], b[i]) for i < n. For float and double on SSE2 the whole 64-byte lines of out
// are written with non-temporal stores and op is applied to 16-byte vectors (__m128 and __m128d
// take GCC's vector operators, so the same IEEE operations give the same values as the scalar op,
// lane by lane); the partial lines at both ends are written normally. Call stream_fence() before
// the output is read by another thread or device.
template <typename T, typename Op>
void stream_pairs(const T *__restrict a, const T *__restrict b, T *__restrict out, size_t n, Op op) noexcept
{
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    using V = typename sse_lanes<T>::vector;
    static_assert(sizeof(V) == 16);
    constexpr size_t lane = 16 / sizeof(T);
    constexpr size_t line = 64 / sizeof(T);
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    if (at % sizeof(T) == 0) {
      size_t head = ((64 - (at & 63)) & 63) / sizeof(T);
      head = head < n ? head : n;
      for (; i < head; ++i) {
        out[i] = op(a[i], b[i]);
      }
      for (; i + line <= n; i += line) {
        for (size_t q = 0; q < line; q += lane) {
          V x;
          V y;
          __builtin_memcpy(&x, a + i + q, sizeof x);
          __builtin_memcpy(&y, b + i + q, sizeof y);
          sse_lanes<T>::stream(out + i + q, op(x, y));
        }
      }
    }
  }
#endif
  for (; i < n; ++i) {
    out[i] = op(a[i], b[i]);
  }
}

// Orders the streamed stores before everything that follows.
inline void stream_fence() noexcept
{
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace vq
