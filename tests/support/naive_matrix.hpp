// Deliberately naive N-dimensional references for the matrix tests: every element is visited by its
// subscripts and located with the textbook index formula, no strides, no row runs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vq_test {

using Sizes = std::vector<int>;

// Linear index of subscripts, dimension 0 fastest.
inline size_t naive_index(const Sizes &dim, const std::vector<int64_t> &sub)
{
  size_t index = 0;
  size_t stride = 1;
  for (size_t k = 0; k < dim.size(); ++k) {
    index += static_cast<size_t>(sub[k]) * stride;
    stride *= static_cast<size_t>(dim[k]);
  }
  return index;
}

inline size_t naive_count(const Sizes &dim)
{
  size_t n = 1;
  for (int d : dim) {
    n *= static_cast<size_t>(d);
  }
  return n;
}

// Calls f(subscripts) for every element of a box of sizes dim, in storage order.
inline void for_each_sub(const Sizes &dim, const std::function<void(const std::vector<int64_t> &)> &f)
{
  std::vector<int64_t> sub(dim.size(), 0);
  const size_t n = naive_count(dim);
  for (size_t i = 0; i < n; ++i) {
    f(sub);
    for (size_t k = 0; k < dim.size() && ++sub[k] == dim[k]; ++k) {
      sub[k] = 0;
    }
  }
}

inline bool inside(const Sizes &dim, const std::vector<int64_t> &sub)
{
  for (size_t k = 0; k < dim.size(); ++k) {
    if (sub[k] < 0 || sub[k] >= dim[k]) {
      return false;
    }
  }
  return true;
}

// The box of sizes out_dim at offset in src; 0 outside src.
template <typename T>
std::vector<T> naive_crop(const std::vector<T> &src, const Sizes &dim, const std::vector<int> &offset,
                          const Sizes &out_dim)
{
  std::vector<T> out(naive_count(out_dim), T(0));
  for_each_sub(out_dim, [&](const std::vector<int64_t> &q) {
    std::vector<int64_t> p(q.size());
    for (size_t k = 0; k < q.size(); ++k) {
      p[k] = q[k] + offset[k];
    }
    if (inside(dim, p)) {
      out[naive_index(out_dim, q)] = src[naive_index(dim, p)];
    }
  });
  return out;
}

// Partial difference along dimension k: forward at the first element of a line, halved central
// inside, backward at the last; `half` turns a central difference into its stored value and
// `keep` a plain difference.
template <typename T, typename Diff, typename Half, typename Keep>
std::vector<T> naive_partial_diff(const std::vector<T> &v, const Sizes &dim, size_t k, Diff diff, Half half,
                                  Keep keep)
{
  std::vector<T> out(v.size());
  const int64_t len = dim[k];
  for_each_sub(dim, [&](const std::vector<int64_t> &s) {
    auto at = [&](int64_t j) {
      std::vector<int64_t> t = s;
      t[k] = j;
      return v[naive_index(dim, t)];
    };
    const int64_t j = s[k];
    T r;
    if (j == 0) {
      r = keep(diff(at(1), at(0)));
    } else if (j == len - 1) {
      r = keep(diff(at(len - 1), at(len - 2)));
    } else {
      r = half(diff(at(j + 1), at(j - 1)));
    }
    out[naive_index(dim, s)] = r;
  });
  return out;
}

}  // namespace vq_test
