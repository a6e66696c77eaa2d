// The plane-by-plane pieces of the 3-D box sums and box means in the full frame: the frame sizes,
// the pass across planes, the coverage counts and the division by them, and the box means of a
// matrix streamed one plane at a time. Independent of the matrix types, so that code working on
// planes of its own can use them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "vq_guarded.h"
#include "vq_mxutils.h"
#include "vqp_stream.hpp"
#include "vqp_tarray_boxsum.hpp"

namespace vq {

// Sizes of a matrix of up to three dimensions and a box, absent dimensions counted as size 1.
struct box_frame {
  int64_t n[3] = {1, 1, 1};
  int64_t b[3] = {1, 1, 1};
  int64_t full[3] = {1, 1, 1};
};

inline box_frame frame_of(const dim_type *dim, const dim_type *bdim, int ndim) noexcept
{
  box_frame f;
  for (int k = 0; k < ndim && k < 3; ++k) {
    f.n[k] = dim[k];
    f.b[k] = bdim[k];
    f.full[k] = f.n[k] + f.b[k] - 1;
  }
  return f;
}

/*
  One output plane of the pass across planes: s = (sum + entering [Add]) − leaving [Sub], kept in
  sum and written to out. Real outputs of a large matrix go to memory with non-temporal stores in
  whole 64-byte lines (they are not read again here), each lane computing the scalar expression.
*/
template <bool Add, bool Sub, typename T>
void across_step(T *__restrict out, const T *__restrict entering, T *__restrict sum, const T *__restrict leaving,
                 int64_t n, bool stream) noexcept
{
  int64_t i = 0;
  const auto step = [&](auto s, auto e, auto l) {
    if constexpr (Add) {
      s = wrap_add(s, e);
    }
    if constexpr (Sub) {
      s = wrap_sub(s, l);
    }
    return s;
  };
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    using V = typename sse_lanes<T>::vector;
    constexpr int64_t lane = 16 / sizeof(T);
    constexpr int64_t line = 64 / sizeof(T);
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    if (stream && at % sizeof(T) == 0) {
      const int64_t head = smaller(static_cast<int64_t>(((64 - (at & 63)) & 63) / sizeof(T)), n);
      for (; i < head; ++i) {
        sum[i] = step(sum[i], entering[i], leaving[i]);
        out[i] = sum[i];
      }
      for (; i + line <= n; i += line) {
        for (int64_t q = 0; q < line; q += lane) {
          V s;
          V e;
          V l;
          __builtin_memcpy(&s, sum + i + q, sizeof s);
          __builtin_memcpy(&e, entering + i + q, sizeof e);
          __builtin_memcpy(&l, leaving + i + q, sizeof l);
          s = step(s, e, l);
          __builtin_memcpy(sum + i + q, &s, sizeof s);
          sse_lanes<T>::stream(out + i + q, s);
        }
      }
    }
  }
#endif
  for (; i < n; ++i) {
    sum[i] = step(sum[i], entering[i], leaving[i]);
    out[i] = sum[i];
  }
}

// Count tables of the three dimensions, from guarded allocation: entry i of table k is the
// coverage of full-frame position first[k] + i, 0 where that is below 1 (outside the frame).
struct coverage_tables {
  int64_t *count[3] = {};
  int64_t length[3] = {};

  coverage_tables(const box_frame &f, const int64_t *first, const int64_t *length_, const char *label) noexcept
  {
    for (int k = 0; k < 3; ++k) {
      length[k] = length_[k];
      count[k] = static_cast<int64_t *>(Guarded_Malloc(static_cast<size_t>(length[k]) * sizeof(int64_t), label));
      for (int64_t i = 0; i < length[k]; ++i) {
        count[k][i] = larger(0, box_coverage(first[k] + i, f.n[k], f.b[k], f.full[k]));
      }
    }
  }
  ~coverage_tables()
  {
    for (int64_t *c : count) {
      free(c);
    }
  }
  coverage_tables(const coverage_tables &) = delete;
  coverage_tables &operator=(const coverage_tables &) = delete;
};

// Divides rows of sums by the product of their counts in the member's arithmetic: float, double,
// or integer division truncating toward zero. A count of 0 stores 0; such counts lie only at the
// ends of a row's x range (positions outside the frame) or cover whole rows. The divisors of a row
// are made once for each value of the row's count product (the interior rows share one), so the
// division runs over two arrays.
template <typename T>
class coverage_divider {
 public:
  coverage_divider(const coverage_tables &c, const char *label) noexcept : count0_(c.count[0]), w_(c.length[0])
  {
    while (x_lo_ < w_ && count0_[x_lo_] == 0) {
      ++x_lo_;
    }
    x_hi_ = w_;
    while (x_hi_ > x_lo_ && count0_[x_hi_ - 1] == 0) {
      --x_hi_;
    }
    divisor_ = static_cast<Divisor *>(Guarded_Malloc(static_cast<size_t>(w_) * sizeof(Divisor), label));
  }
  ~coverage_divider() { free(divisor_); }
  coverage_divider(const coverage_divider &) = delete;
  coverage_divider &operator=(const coverage_divider &) = delete;

  // One row of the tables' width whose y and z counts multiply to cyz.
  void row(T *a, int64_t cyz) noexcept
  {
    if (cyz == 0) {
      std::fill(a, a + w_, T{0});
      return;
    }
    if (cyz != made_for_) {
      for (int64_t x = x_lo_; x < x_hi_; ++x) {
        divisor_[x] = static_cast<Divisor>(count0_[x] * cyz);
      }
      made_for_ = cyz;
    }
    std::fill(a, a + x_lo_, T{0});
    for (int64_t x = x_lo_; x < x_hi_; ++x) {
      a[x] = static_cast<T>(a[x] / divisor_[x]);
    }
    std::fill(a + x_hi_, a + w_, T{0});
  }

 private:
  using Divisor = std::conditional_t<is_real_v<T>, T, int64_t>;
  const int64_t *count0_;
  int64_t w_;
  int64_t x_lo_ = 0;
  int64_t x_hi_ = 0;
  Divisor *divisor_ = nullptr;
  int64_t made_for_ = 0;
};

/*
  The full-frame box means of a 3-D matrix (matrix_blockmean with itype 0) one output plane at a
  time, from the input planes given in order: the same row, column and across-plane passes and the
  same divisions, element by element, without the whole input or the whole sums in memory. Output
  plane y needs input plane y while y < n2 and no later one, so a caller may chain two of these or
  feed planes made on the fly. The sizes must be valid (at least 1, full sizes within int).
*/
template <typename T>
class blockmean_planes {
 public:
  blockmean_planes(const int64_t *n, const int64_t *b, const char *label) noexcept
      : f_(frame(n, b)), counts_(f_, origin, f_.full, label), divider_(counts_, label)
  {
    plane2_ = f_.full[0] * f_.full[1];
    ring_ = f_.b[2] == 1 ? 0 : smaller(f_.b[2] + 1, f_.n[2]);
    scratch_ = static_cast<T *>(
        Guarded_Malloc(static_cast<size_t>(2 * f_.full[0] + (ring_ + 1) * plane2_) * sizeof(T), label));
    std::fill(scratch_ + 2 * f_.full[0], scratch_ + 2 * f_.full[0] + plane2_, T{0});
  }
  ~blockmean_planes() { free(scratch_); }
  blockmean_planes(const blockmean_planes &) = delete;
  blockmean_planes &operator=(const blockmean_planes &) = delete;

  int64_t full(int k) const noexcept { return f_.full[k]; }

  // Output plane y, the next one, into out (full[0] x full[1]); in is input plane y (n[0] x n[1]),
  // not read once y reaches n[2].
  void next(const T *in, T *out) noexcept
  {
    const int64_t y = y_++;
    const int w = static_cast<int>(f_.n[0]), h = static_cast<int>(f_.n[1]);
    const int bw = static_cast<int>(f_.b[0]), bh = static_cast<int>(f_.b[1]);
    const int64_t w2 = f_.full[0];
    T *row_sum = scratch_;
    T *row_leaving = scratch_ + w2;
    if (ring_ == 0) {
      array_linsum1(in, out, w, h, bw, bh);
      column_pass(out, w2, h, bh, row_sum, row_leaving);
    } else {
      T *sum = scratch_ + 2 * w2;
      T *planes = sum + plane2_;
      const int64_t b2 = f_.b[2];
      const bool add = y < f_.n[2];
      const bool sub = y >= b2;
      T *entering = planes + (y % ring_) * plane2_;
      T *leaving = planes + ((sub ? y - b2 : y) % ring_) * plane2_;
      if (add) {
        array_linsum1(in, entering, w, h, bw, bh);
        column_pass(entering, w2, h, bh, row_sum, row_leaving);
      }
      if (add && sub) {
        across_step<true, true>(out, entering, sum, leaving, plane2_, false);
      } else if (add) {
        across_step<true, false>(out, entering, sum, leaving, plane2_, false);
      } else if (sub) {
        across_step<false, true>(out, entering, sum, leaving, plane2_, false);
      } else {
        across_step<false, false>(out, entering, sum, leaving, plane2_, false);
      }
    }
    for (int64_t r = 0; r < f_.full[1]; ++r) {
      divider_.row(out + r * w2, counts_.count[1][r] * counts_.count[2][y]);
    }
  }

 private:
  static constexpr int64_t origin[3] = {0, 0, 0};

  static box_frame frame(const int64_t *n, const int64_t *b) noexcept
  {
    box_frame f;
    for (int k = 0; k < 3; ++k) {
      f.n[k] = n[k];
      f.b[k] = b[k];
      f.full[k] = n[k] + b[k] - 1;
    }
    return f;
  }

  box_frame f_;
  coverage_tables counts_;
  coverage_divider<T> divider_;
  int64_t plane2_ = 0;
  int64_t ring_ = 0;
  int64_t y_ = 0;
  T *scratch_ = nullptr;
};

}  // namespace vq
