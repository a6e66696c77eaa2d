// Naive references for the matrix box sums, in the full frame (an input of n and a box of b give
// n + b − 1 positions, the box ending at each): the direct definition summed element by element,
// and the separable running sums written from their description, one line at a time.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "naive_matrix.hpp"

namespace vq_test {

// x + y and x − y in T, integers wrapping at T's width (uint8 at 256, int at 2^32).
template <typename T>
T naive_add(T x, T y)
{
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(x) + static_cast<U>(y)));
  } else {
    return x + y;
  }
}

template <typename T>
T naive_sub(T x, T y)
{
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(x) - static_cast<U>(y)));
  } else {
    return x - y;
  }
}

inline Sizes full_sizes(const Sizes &dim, const Sizes &bdim)
{
  Sizes full(dim.size());
  for (size_t k = 0; k < dim.size(); ++k) {
    full[k] = dim[k] + bdim[k] - 1;
  }
  return full;
}

// The box sum ending at full-frame position q (any position, inside the frame or not), summed in
// double: exact for the integer members' inputs here, the reference of the real ones.
template <typename T>
double naive_box_sum_at(const std::vector<T> &v, const Sizes &dim, const Sizes &bdim, const std::vector<int64_t> &q)
{
  Sizes box(dim.size());
  for (size_t k = 0; k < dim.size(); ++k) {
    box[k] = bdim[k];
  }
  double s = 0.0;
  for_each_sub(box, [&](const std::vector<int64_t> &t) {
    std::vector<int64_t> p(q.size());
    for (size_t k = 0; k < q.size(); ++k) {
      p[k] = q[k] - bdim[k] + 1 + t[k];
    }
    if (inside(dim, p)) {
      s += static_cast<double>(v[naive_index(dim, p)]);
    }
  });
  return s;
}

// Number of input elements inside the box ending at q.
inline int64_t naive_box_count_at(const Sizes &dim, const Sizes &bdim, const std::vector<int64_t> &q)
{
  int64_t count = 1;
  for (size_t k = 0; k < dim.size(); ++k) {
    int64_t c = 0;
    for (int64_t p = q[k] - bdim[k] + 1; p <= q[k]; ++p) {
      c += p >= 0 && p < dim[k];
    }
    count *= c;
  }
  return count;
}

// The full-frame sums by definition, wrapped into T (exact for integers, whose sums wrap).
template <typename T>
std::vector<T> naive_box_sums(const std::vector<T> &v, const Sizes &dim, const Sizes &bdim)
{
  const Sizes full = full_sizes(dim, bdim);
  std::vector<T> out(naive_count(full));
  for_each_sub(full, [&](const std::vector<int64_t> &q) {
    const double s = naive_box_sum_at(v, dim, bdim, q);
    if constexpr (std::is_integral_v<T>) {
      using U = std::make_unsigned_t<T>;
      out[naive_index(full, q)] = static_cast<T>(static_cast<U>(static_cast<int64_t>(s)));
    } else {
      out[naive_index(full, q)] = static_cast<T>(s);
    }
  });
  return out;
}

/*
  The separable passes as described: along each dimension in turn (x, then y, then z) every line
  of n values becomes n + b − 1 running sums s(q) = s(q − 1) + in(q) [while q < n] − in(q − b)
  [while q ≥ b], in T's arithmetic in that order; a box of 1 copies the line.
*/
template <typename T>
std::vector<T> naive_separable_sums(const std::vector<T> &v, const Sizes &dim, const Sizes &bdim)
{
  std::vector<T> cur = v;
  Sizes cur_dim = dim;
  for (size_t k = 0; k < dim.size(); ++k) {
    Sizes next_dim = cur_dim;
    next_dim[k] = cur_dim[k] + bdim[k] - 1;
    std::vector<T> next(naive_count(next_dim));
    const int64_t n = cur_dim[k];
    const int64_t b = bdim[k];
    for_each_sub(next_dim, [&](const std::vector<int64_t> &q) {
      if (q[k] != 0) {
        return;
      }
      std::vector<int64_t> p = q;
      auto in = [&](int64_t i) {
        p[k] = i;
        return cur[naive_index(cur_dim, p)];
      };
      std::vector<int64_t> o = q;
      T s = T(0);
      for (int64_t i = 0; i < n + b - 1; ++i) {
        if (b == 1) {
          s = in(i);
        } else {
          if (i < n) {
            s = naive_add(s, in(i));
          }
          if (i >= b) {
            s = naive_sub(s, in(i - b));
          }
        }
        o[k] = i;
        next[naive_index(next_dim, o)] = s;
      }
    });
    cur = std::move(next);
    cur_dim = next_dim;
  }
  return cur;
}

}  // namespace vq_test

namespace vq_test {

/*
  The partial sums of a 3-D matrix by the walk along x, element by element in T's arithmetic: the
  first element of each output row is the sum of the box's row sums (planes outer, rows inner);
  every following one is (previous + entering column sum) − leaving column sum, a column taken
  only when it lies in 0..n0 − 1.
*/
template <typename T>
std::vector<T> naive_part_walk(const std::vector<T> &v, const Sizes &dim, const Sizes &bdim, const Sizes &start,
                               const Sizes &end)
{
  const int64_t n0 = dim[0], n1 = dim[1], n2 = dim[2];
  std::vector<T> out;
  for (int64_t z = start[2]; z <= end[2]; ++z) {
    const int64_t zlo = z - bdim[2] + 1 > 0 ? z - bdim[2] + 1 : 0;
    const int64_t zhi = z + 1 < n2 ? z + 1 : n2;
    for (int64_t y = start[1]; y <= end[1]; ++y) {
      const int64_t ylo = y - bdim[1] + 1 > 0 ? y - bdim[1] + 1 : 0;
      const int64_t yhi = y + 1 < n1 ? y + 1 : n1;
      auto at = [&](int64_t pz, int64_t py, int64_t px) { return v[static_cast<size_t>((pz * n1 + py) * n0 + px)]; };
      auto column = [&](int64_t x) {
        T s = T(0);
        if (x >= 0 && x < n0) {
          for (int64_t pz = zlo; pz < zhi; ++pz) {
            for (int64_t py = ylo; py < yhi; ++py) {
              s = naive_add(s, at(pz, py, x));
            }
          }
        }
        return s;
      };
      T prev = T(0);
      for (int64_t x = start[0]; x <= end[0]; ++x) {
        if (x == start[0]) {
          const int64_t xlo = x - bdim[0] + 1 > 0 ? x - bdim[0] + 1 : 0;
          const int64_t xhi = x + 1 < n0 ? x + 1 : n0;
          for (int64_t pz = zlo; pz < zhi; ++pz) {
            for (int64_t py = ylo; py < yhi; ++py) {
              T row = T(0);
              for (int64_t px = xlo; px < xhi; ++px) {
                row = naive_add(row, at(pz, py, px));
              }
              prev = naive_add(prev, row);
            }
          }
        } else {
          prev = naive_sub(naive_add(prev, column(x)), column(x - bdim[0]));
        }
        out.push_back(prev);
      }
    }
  }
  return out;
}

}  // namespace vq_test
