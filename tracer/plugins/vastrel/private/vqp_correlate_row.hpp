// The inner loops of the direct filters (one kernel row applied along an image row) and of the
// separable passes (rows weighted and summed element by element).
#pragma once

#include <cstdint>

// GCC clones function templates for each vector width; clang (the fuzzing build) does not, and
// builds them for the baseline.
#if defined(__clang__)
#define VQ_VECTOR_CLONES
#else
#define VQ_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

namespace vq {

/*
  acc[x] = acc[x] + k[0] * src[x] + k[1] * src[x + 1] + ... + k[nk - 1] * src[x + nk - 1] for
  x < n, the terms added one by one in that order. Four terms per pass over the row keep that order
  ((((acc + t0) + t1) + t2) + t3) while reading and writing acc a quarter as often; the last one to
  three terms take one more pass. The clones differ only in vector width: no contraction, so every
  clone gives the same bits.
*/
template <typename E>
VQ_VECTOR_CLONES void accumulate_taps(E *__restrict acc, const E *src, const E *k, int64_t nk, int64_t n)
{
  int64_t i = 0;
  for (; i + 4 <= nk; i += 4) {
    const E c0 = k[i], c1 = k[i + 1], c2 = k[i + 2], c3 = k[i + 3];
    const E *__restrict t = src + i;
    for (int64_t x = 0; x < n; ++x) {
      acc[x] = (((acc[x] + c0 * t[x]) + c1 * t[x + 1]) + c2 * t[x + 2]) + c3 * t[x + 3];
    }
  }
  const E *__restrict t = src + i;
  if (nk - i == 3) {
    const E c0 = k[i], c1 = k[i + 1], c2 = k[i + 2];
    for (int64_t x = 0; x < n; ++x) {
      acc[x] = ((acc[x] + c0 * t[x]) + c1 * t[x + 1]) + c2 * t[x + 2];
    }
  } else if (nk - i == 2) {
    const E c0 = k[i], c1 = k[i + 1];
    for (int64_t x = 0; x < n; ++x) {
      acc[x] = (acc[x] + c0 * t[x]) + c1 * t[x + 1];
    }
  } else if (nk - i == 1) {
    const E c0 = k[i];
    for (int64_t x = 0; x < n; ++x) {
      acc[x] = acc[x] + c0 * t[x];
    }
  }
}

/*
  acc[x] = acc[x] + c[0] * rows[0][x] + c[1] * rows[1][x] + ... + c[n - 1] * rows[n - 1][x] for
  x < w, the terms added one by one in that order, four rows per pass over acc as in
  accumulate_taps; the rows must not overlap acc.
*/
template <typename E>
VQ_VECTOR_CLONES void accumulate_rows(E *__restrict acc, const E *const *rows, const E *c, int64_t n, int64_t w)
{
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const E c0 = c[i], c1 = c[i + 1], c2 = c[i + 2], c3 = c[i + 3];
    const E *__restrict r0 = rows[i];
    const E *__restrict r1 = rows[i + 1];
    const E *__restrict r2 = rows[i + 2];
    const E *__restrict r3 = rows[i + 3];
    for (int64_t x = 0; x < w; ++x) {
      acc[x] = (((acc[x] + c0 * r0[x]) + c1 * r1[x]) + c2 * r2[x]) + c3 * r3[x];
    }
  }
  if (n - i == 3) {
    const E c0 = c[i], c1 = c[i + 1], c2 = c[i + 2];
    const E *__restrict r0 = rows[i];
    const E *__restrict r1 = rows[i + 1];
    const E *__restrict r2 = rows[i + 2];
    for (int64_t x = 0; x < w; ++x) {
      acc[x] = ((acc[x] + c0 * r0[x]) + c1 * r1[x]) + c2 * r2[x];
    }
  } else if (n - i == 2) {
    const E c0 = c[i], c1 = c[i + 1];
    const E *__restrict r0 = rows[i];
    const E *__restrict r1 = rows[i + 1];
    for (int64_t x = 0; x < w; ++x) {
      acc[x] = (acc[x] + c0 * r0[x]) + c1 * r1[x];
    }
  } else if (n - i == 1) {
    const E c0 = c[i];
    const E *__restrict r0 = rows[i];
    for (int64_t x = 0; x < w; ++x) {
      acc[x] = acc[x] + c0 * r0[x];
    }
  }
}

}  // namespace vq
