// Two-dimensional box sums and box means of the typed-array family, in the "full" frame: an input
// of n elements and a box of b gives n + b − 1 outputs per dimension, output q holding the sum of
// the box that ends at input position q. Each pass is a running sum, so an output element costs a
// constant number of additions whatever the box size; sums wrap in the element type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vqp_error.hpp"
#include "vqp_hugepages.hpp"
#include "vqp_tarray.hpp"
#include "vqp_tarray_alloc.hpp"
#include "vqp_tarray_promote.hpp"

namespace vq {

inline int64_t smaller(int64_t a, int64_t b) noexcept { return a < b ? a : b; }
inline int64_t larger(int64_t a, int64_t b) noexcept { return a > b ? a : b; }

// Full box sums (box b) of the n values in[0], in[in_step], ... at output positions first to
// last, written to out[0], out[out_step], ... The first value is summed directly; the rest follow
// by the growing, sliding (or, for b > n, plateau) and shrinking phases of the running sum.
template <typename T>
void box_run(const T *in, ptrdiff_t in_step, T *out, ptrdiff_t out_step, int64_t n, int64_t b,
             int64_t first, int64_t last) noexcept
{
  if (b == 1) {
    for (int64_t x = first; x <= last; ++x, out += out_step) {
      *out = in[x * in_step];
    }
    return;
  }
  T s{0};
  for (int64_t x = larger(0, first - b + 1); x <= smaller(first, n - 1); ++x) {
    s = wrap_add(s, in[x * in_step]);
  }
  *out = s;
  out += out_step;
  int64_t x = first + 1;
  for (const int64_t stop = smaller(last + 1, smaller(n, b)); x < stop; ++x, out += out_step) {
    s = wrap_add(s, in[x * in_step]);
    *out = s;
  }
  if (b <= n) {
    for (const int64_t stop = smaller(last + 1, n); x < stop; ++x, out += out_step) {
      s = wrap_sub(wrap_add(s, in[x * in_step]), in[(x - b) * in_step]);
      *out = s;
    }
  } else {
    for (const int64_t stop = smaller(last + 1, b); x < stop; ++x, out += out_step) {
      *out = s;
    }
  }
  for (; x <= last; ++x, out += out_step) {
    s = wrap_sub(s, in[(x - b) * in_step]);
    *out = s;
  }
}

// box_run over the whole frame of R rows at once (row r at in + r·in_row, out + r·out_row): the
// rows' running sums are interleaved so that none waits on the latency of another's additions.
// Each row gets exactly box_run's values.
template <int R, typename T>
void box_rows(const T *in, int64_t in_row, T *out, int64_t out_row, int64_t n, int64_t b) noexcept
{
  T s[R];
  for (int r = 0; r < R; ++r) {
    s[r] = wrap_add(T{0}, in[r * in_row]);
    out[r * out_row] = s[r];
  }
  int64_t x = 1;
  for (const int64_t stop = smaller(n, b); x < stop; ++x) {
    for (int r = 0; r < R; ++r) {
      s[r] = wrap_add(s[r], in[r * in_row + x]);
      out[r * out_row + x] = s[r];
    }
  }
  if (b <= n) {
    for (; x < n; ++x) {
      for (int r = 0; r < R; ++r) {
        s[r] = wrap_sub(wrap_add(s[r], in[r * in_row + x]), in[r * in_row + x - b]);
        out[r * out_row + x] = s[r];
      }
    }
  } else {
    for (; x < b; ++x) {
      for (int r = 0; r < R; ++r) {
        out[r * out_row + x] = s[r];
      }
    }
  }
  for (; x < n + b - 1; ++x) {
    for (int r = 0; r < R; ++r) {
      s[r] = wrap_sub(s[r], in[r * in_row + x - b]);
      out[r * out_row + x] = s[r];
    }
  }
}

template <typename T>
void array_linsum1(const T *d1, T *d2, int width, int height, int bwidth, int bheight) noexcept
{
  const int64_t w2 = int64_t{width} + bwidth - 1;
  std::fill(d2, d2 + (int64_t{bheight} - 1) * w2, T{0});
  constexpr int group = 8;
  int64_t y = 0;
  if (bwidth > 1) {
    for (; y + group <= height; y += group) {
      box_rows<group>(d1 + y * width, width, d2 + (bheight - 1 + y) * w2, w2, width, bwidth);
    }
  }
  for (; y < height; ++y) {
    box_run(d1 + y * width, 1, d2 + (bheight - 1 + y) * w2, 1, width, bwidth, 0, w2 - 1);
  }
}

// One output row of the column pass: sum = sum + entering − leaving (each term only when Add or
// Sub), the row's old content (the data row that leaves the box next) saved into `leaving` when
// Save, then the sum written over the row.
template <bool Add, bool Sub, bool Save, typename T>
inline void column_step(T *row, const T *entering, T *sum, T *leaving, int64_t w2) noexcept
{
  for (int64_t x = 0; x < w2; ++x) {
    T s = sum[x];
    if constexpr (Add) {
      s = wrap_add(s, entering[x]);
    }
    if constexpr (Sub) {
      s = wrap_sub(s, leaving[x]);
    }
    if constexpr (Save) {
      leaving[x] = row[x];
    }
    sum[x] = s;
    row[x] = s;
  }
}

template <bool Add, bool Sub, typename T>
inline void column_step(bool save, T *row, const T *entering, T *sum, T *leaving, int64_t w2) noexcept
{
  if (save) {
    column_step<Add, Sub, true>(row, entering, sum, leaving, w2);
  } else {
    column_step<Add, Sub, false>(row, entering, sum, leaving, w2);
  }
}

// The column pass in place, row by row. Data row k stands at row k + bheight − 1, below every
// output row that needs it entering; it is last needed, leaving, at output row k + bheight, one
// row after the write that overwrites it, so it is saved in the scratch row just before. sum and
// leaving are the caller's scratch rows of w2 elements each.
template <typename T>
void column_pass(T *d2, int64_t w2, int64_t height, int64_t bheight, T *sum, T *leaving) noexcept
{
  if (bheight == 1) {
    return;
  }
  const int64_t h2 = height + bheight - 1;
  std::fill(sum, sum + w2, T{0});
  std::fill(leaving, leaving + w2, T{0});
  for (int64_t y = 0; y < h2; ++y) {
    T *row = d2 + y * w2;
    const T *entering = d2 + smaller(y + bheight - 1, h2 - 1) * w2;
    const bool add = y < height;
    const bool sub = y >= bheight;
    const bool save = y >= bheight - 1 && y + 1 < h2;
    if (add && sub) {
      column_step<true, true>(save, row, entering, sum, leaving, w2);
    } else if (add) {
      column_step<true, false>(save, row, entering, sum, leaving, w2);
    } else if (sub) {
      column_step<false, true>(save, row, entering, sum, leaving, w2);
    } else {
      column_step<false, false>(save, row, entering, sum, leaving, w2);
    }
  }
}

// The same with scratch rows of its own. False, with d2 untouched, when they cannot be allocated.
template <typename T>
[[nodiscard]] bool column_pass(T *d2, int64_t w2, int64_t height, int64_t bheight) noexcept
{
  if (bheight == 1) {
    return true;
  }
  T *sum = array_malloc<T>(static_cast<size_t>(w2));
  T *leaving = array_malloc<T>(static_cast<size_t>(w2));
  if (sum == nullptr || leaving == nullptr) {
    std::free(sum);
    std::free(leaving);
    return false;
  }
  column_pass(d2, w2, height, bheight, sum, leaving);
  std::free(sum);
  std::free(leaving);
  return true;
}

// The exported column pass has no result to fail through: without scratch memory it reports
// through the member's error reporter and ends the process.
template <typename T>
void array_linsum2(T *d2, int width2, int height, int bheight) noexcept
{
  if (!column_pass(d2, width2, height, bheight)) {
    banner_error(tarray_traits<T>::error_banner, "%s_linsum2: out of memory", tarray_traits<T>::name);
  }
}

template <typename T>
T *array_blocksum(const T *d1, int width, int height, int bwidth, int bheight) noexcept
{
  const int64_t w2 = int64_t{width} + bwidth - 1;
  const int64_t h2 = int64_t{height} + bheight - 1;
  T *d2 = array_malloc<T>(static_cast<size_t>(w2 * h2));
  if (d2 == nullptr) {
    return nullptr;
  }
  advise_huge_pages(d2, static_cast<size_t>(w2 * h2) * sizeof(T));
  array_linsum1(d1, d2, width, height, bwidth, bheight);
  if (!column_pass(d2, w2, height, bheight)) {
    std::free(d2);
    return nullptr;
  }
  return d2;
}

template <typename T>
void array_linsum1_part(const T *d1, T *d2, int width, int bwidth, int start, int end) noexcept
{
  box_run(d1, 1, d2, 1, width, bwidth, start, end);
}

template <typename T>
void array_linsum2_part(const T *d1, T *d2, int width2, int height, int bheight, int start, int last) noexcept
{
  box_run(d1, width2, d2, width2, height, bheight, start, last);
}

// Number of input positions that the box ending at output position q covers along one dimension.
inline int64_t box_coverage(int64_t q, int64_t n, int64_t b, int64_t n2) noexcept
{
  return smaller(smaller(q + 1, smaller(n, b)), n2 - q);
}

template <typename T>
T *array_blockmean(T *d1, int width, int height, int bwidth, int bheight, int itype) noexcept
{
  T *sums = itype == 0 ? array_blocksum(d1, width, height, bwidth, bheight) : d1;
  if (sums == nullptr) {
    return nullptr;
  }
  const int64_t w2 = int64_t{width} + bwidth - 1;
  const int64_t h2 = int64_t{height} + bheight - 1;
  // darray divides in double, farray in float, the integer members truncate toward zero.
  using Divisor = std::conditional_t<is_real_v<T>, T, int64_t>;
  T *row = sums;
  for (int64_t y = 0; y < h2; ++y, row += w2) {
    const int64_t cy = box_coverage(y, height, bheight, h2);
    for (int64_t x = 0; x < w2; ++x) {
      const auto count = static_cast<Divisor>(box_coverage(x, width, bwidth, w2) * cy);
      row[x] = static_cast<T>(row[x] / count);
    }
  }
  return sums;
}

}  // namespace vq
