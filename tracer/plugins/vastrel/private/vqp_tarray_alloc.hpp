// Allocation and block copies of the typed arrays. Allocation goes straight to malloc/calloc (not
// the guarded calls): a failure, a zero length or a size that does not fit comes back as null.
// Every index and size product is formed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vqp_checked.hpp"
#include "vqp_tarray.hpp"

namespace vq {

template <typename T>
T *array_malloc(size_t length) noexcept
{
  size_t bytes;
  if (length == 0 || !checked_mul(length, sizeof(T), &bytes)) {
    return nullptr;
  }
  return static_cast<T *>(malloc(bytes));
}

template <typename T>
T *array_calloc(size_t length) noexcept
{
  if (length == 0) {
    return nullptr;
  }
  return static_cast<T *>(calloc(length, sizeof(T)));
}

// A negative dimension, or a product that does not fit, gives null like a zero one.
template <typename T>
T *array_malloc2(int width, int height) noexcept
{
  uint64_t n;
  if (!checked_product(&n, width, height) || n > SIZE_MAX) {
    return nullptr;
  }
  return array_malloc<T>(static_cast<size_t>(n));
}

template <typename T>
T *array_malloc3(int width, int height, int depth) noexcept
{
  uint64_t n;
  if (!checked_product(&n, width, height, depth) || n > SIZE_MAX) {
    return nullptr;
  }
  return array_malloc<T>(static_cast<size_t>(n));
}

// Length 0 is passed on to malloc as a zero-byte request; the caller frees whatever comes back.
template <typename T>
T *array_copy(const T *d1, size_t length) noexcept
{
  size_t bytes;
  if (!checked_mul(length, sizeof(T), &bytes)) {
    return nullptr;
  }
  T *copy = static_cast<T *>(malloc(bytes));
  if (copy != nullptr && bytes > 0) {
    memcpy(copy, d1, bytes);
  }
  return copy;
}

/*
  Zeroes the x/y border of every plane: x <= margin, y <= margin, x >= width - margin or
  y >= height - margin. The low sides lose margin + 1 columns and rows, the high sides margin.
*/
template <typename T>
void array_clean_edge3(T *d1, int width, int height, int depth, int margin) noexcept
{
  if (width <= 0 || height <= 0 || depth <= 0) {
    return;
  }
  const int64_t w = width;
  const int64_t m = margin;
  // Columns [0, low_end) and [high_begin, w) are cleared in the rows that are not cleared whole.
  const int64_t low_end = m < 0 ? 0 : (m + 1 < w ? m + 1 : w);
  const int64_t high_begin = w - m < 0 ? 0 : (w - m > w ? w : w - m);
  const int64_t row_high = static_cast<int64_t>(height) - m;
  T *row = d1;
  for (int z = 0; z < depth; ++z) {
    for (int64_t y = 0; y < height; ++y, row += w) {
      if (y <= m || y >= row_high) {
        memset(row, 0, static_cast<size_t>(w) * sizeof(T));
        continue;
      }
      for (int64_t x = 0; x < low_end; ++x) {
        row[x] = T(0);
      }
      for (int64_t x = high_begin; x < w; ++x) {
        row[x] = T(0);
      }
    }
  }
}

// Copies length elements of d2 to d1 + offset; the offset applies to the destination only.
template <typename T>
T *array_cpy(T *d1, const T *d2, size_t offset, size_t length) noexcept
{
  if (length > 0) {
    memcpy(d1 + offset, d2, length * sizeof(T));
  }
  return d1;
}

// d2 holds a width2 x height2 block, rows one after another; row r goes to
// d1[(row_offset + r) * width1 + col_offset]. height1 only describes d1.
template <typename T>
T *array_cpy2(T *d1, const T *d2, int width1, int height1, int width2, int height2, int col_offset,
              int row_offset) noexcept
{
  (void)height1;
  if (width2 <= 0) {
    return d1;
  }
  const size_t row_bytes = static_cast<size_t>(width2) * sizeof(T);
  for (int64_t r = 0; r < height2; ++r) {
    const int64_t dst = (row_offset + r) * width1 + col_offset;
    memcpy(d1 + dst, d2 + r * width2, row_bytes);
  }
  return d1;
}

// The 3-D form: plane p, row r of the block goes to
// (col_offset, row_offset + r, dep_offset + p) of d1, whose planes are width1 x height1.
template <typename T>
T *array_cpy3(T *d1, const T *d2, int width1, int height1, int depth1, int width2, int height2, int depth2,
              int col_offset, int row_offset, int dep_offset) noexcept
{
  (void)depth1;
  if (width2 <= 0) {
    return d1;
  }
  const size_t row_bytes = static_cast<size_t>(width2) * sizeof(T);
  const int64_t plane1 = static_cast<int64_t>(width1) * height1;
  const T *src = d2;
  for (int64_t p = 0; p < depth2; ++p) {
    for (int64_t r = 0; r < height2; ++r, src += width2) {
      const int64_t dst = col_offset + width1 * (row_offset + r) + plane1 * (dep_offset + p);
      memcpy(d1 + dst, src, row_bytes);
    }
  }
  return d1;
}

}  // namespace vq
