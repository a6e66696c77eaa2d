// Matrix arithmetic: element-wise operations over the typed-array templates after a shape test,
// the partial difference along one dimension, and thresholds.
#pragma once

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "vqp_matrix.hpp"
#include "vqp_stream.hpp"
#include "vqp_tarray_arith.hpp"

namespace vq {

// Ends the process, naming the operation ("FMatrix_Add"), unless dm1 and dm2 have one shape.
template <typename M>
void require_same_shape(const M *dm1, const M *dm2, const char *op) noexcept
{
  if (Compare_Dim(dm1->dim, dm1->ndim, dm2->dim, dm2->ndim) != 0) {
    char name[32];
    snprintf(name, sizeof name, "%s_%s", matrix_traits<M>::name, op);
    matrix_error<M>("Unmatched matrix size in %s", name);
  }
}

#define VQ_MATRIX_BINARY(op, Name)                                            \
  template <typename M>                                                       \
  M *matrix_##op(M *dm1, const M *dm2) noexcept                               \
  {                                                                           \
    require_same_shape(dm1, dm2, Name);                                       \
    array_##op(dm1->array, static_cast<const matrix_element<M> *>(dm2->array), \
               matrix_count(dm1));                                            \
    return dm1;                                                               \
  }
VQ_MATRIX_BINARY(add, "Add")
VQ_MATRIX_BINARY(sub, "Sub")
VQ_MATRIX_BINARY(mul, "Mul")
VQ_MATRIX_BINARY(div, "Div")
VQ_MATRIX_BINARY(max2, "Max2")
VQ_MATRIX_BINARY(min2, "Min2")
#undef VQ_MATRIX_BINARY

#define VQ_MATRIX_WITH_CONSTANT(op)                                 \
  template <typename M>                                             \
  M *matrix_##op(M *dm1, matrix_element<M> d) noexcept              \
  {                                                                 \
    array_##op(dm1->array, d, matrix_count(dm1));                   \
    return dm1;                                                     \
  }
VQ_MATRIX_WITH_CONSTANT(addc)
VQ_MATRIX_WITH_CONSTANT(subc)
#undef VQ_MATRIX_WITH_CONSTANT

// Squares, signed square roots and negation. Negated reals flip the sign bit; int wraps (the most
// negative value stays); uint8 x gives (256 - x) % 256.
#define VQ_MATRIX_UNARY(name, op)                                   \
  template <typename M>                                             \
  M *matrix_##name(M *dm1) noexcept                                 \
  {                                                                 \
    array_##op(dm1->array, matrix_count(dm1));                      \
    return dm1;                                                     \
  }
VQ_MATRIX_UNARY(sqr, sqr)
VQ_MATRIX_UNARY(sqrt, sqrt)
VQ_MATRIX_UNARY(negative, neg)
#undef VQ_MATRIX_UNARY

// The member's arithmetic of the partial difference: reals in their own type, halved by dividing
// by 2; integers subtract in int (wrapping) and halve in double truncated toward zero; uint8 keeps
// the low 8 bits of that int.
template <typename T>
struct diff_arith {
  using W = std::conditional_t<std::is_floating_point_v<T>, T, int>;

  static T edge(T lo, T hi) noexcept { return static_cast<T>(wrap_sub<W>(hi, lo)); }

  static T central(T lo, T hi) noexcept
  {
    const W d = wrap_sub<W>(hi, lo);
    if constexpr (std::is_floating_point_v<T>) {
      return d / W(2);
    } else {
      return static_cast<T>(store_real<int>(d / 2.0));
    }
  }
};

/*
  Along dimension k the elements form lines of L elements s apart (s: the product of the sizes
  below k). A block of s·L elements holds s lines side by side, so the block is treated one plane
  of s elements at a time: every plane of the result comes from the planes before and after it,
  and all reads and writes run in storage order. Lines along dimension 0 (s = 1) are rows.
*/
template <typename T>
void diff_rows(const T *__restrict v, T *__restrict r, size_t len, size_t rows) noexcept
{
  using A = diff_arith<T>;
  for (size_t y = 0; y < rows; ++y, v += len, r += len) {
    r[0] = A::edge(v[0], v[1]);
    for (size_t j = 1; j + 1 < len; ++j) {
      r[j] = A::central(v[j - 1], v[j + 1]);
    }
    r[len - 1] = A::edge(v[len - 2], v[len - 1]);
  }
}

template <typename T>
void diff_planes(const T *__restrict v, T *__restrict r, size_t s, size_t len) noexcept
{
  using A = diff_arith<T>;
  for (size_t i = 0; i < s; ++i) {
    r[i] = A::edge(v[i], v[s + i]);
  }
  for (size_t j = 1; j + 1 < len; ++j) {
    const T *__restrict before = v + (j - 1) * s;
    const T *__restrict after = v + (j + 1) * s;
    T *__restrict out = r + j * s;
    for (size_t i = 0; i < s; ++i) {
      out[i] = A::central(before[i], after[i]);
    }
  }
  const T *__restrict before = v + (len - 2) * s;
  const T *__restrict last = v + (len - 1) * s;
  T *__restrict out = r + (len - 1) * s;
  for (size_t i = 0; i < s; ++i) {
    out[i] = A::edge(before[i], last[i]);
  }
}

/*
  The planes of a large real matrix, streamed to memory. Inside a block the central differences
  form one run, r[k] = (v[k + s] - v[k - s]) / 2 for k from s to (L - 1)·s, whose streamed lines
  are only cut at its two ends. Planes of more than 256 KiB are walked in strips of 256 KiB across
  all planes instead, so that each strip is still in the cache when it is read again as the plane
  before the next one.
*/
template <typename T>
void diff_planes_streamed(const T *v, T *r, size_t s, size_t len) noexcept
{
  constexpr size_t strip = (size_t{256} << 10) / sizeof(T);
  const auto edge = [](auto hi, auto lo) { return hi - lo; };
  const auto central = [](auto hi, auto lo) { return (hi - lo) / T(2); };
  const size_t last = (len - 1) * s;
  if (s <= strip) {
    stream_pairs(v + s, v, r, s, edge);
    stream_pairs(v + 2 * s, v, r + s, last - s, central);
    stream_pairs(v + last, v + last - s, r + last, s, edge);
    return;
  }
  for (size_t i0 = 0; i0 < s; i0 += strip) {
    const size_t m = s - i0 < strip ? s - i0 : strip;
    stream_pairs(v + s + i0, v + i0, r + i0, m, edge);
    for (size_t j = 1; j + 1 < len; ++j) {
      stream_pairs(v + (j + 1) * s + i0, v + (j - 1) * s + i0, r + j * s + i0, m, central);
    }
    stream_pairs(v + last + i0, v + last - s + i0, r + last + i0, m, edge);
  }
}

template <typename M>
M *matrix_partial_diff(const M *dm, ndim_type dim, M *result) noexcept
{
  using T = matrix_element<M>;
  if (result == nullptr) {
    result = make_matrix<M>(dm->dim, dm->ndim);
  }
  const size_t count = matrix_count(dm);
  if (dim >= dm->ndim || dm->dim[dim] < 2) {
    memset(result->array, 0, count * sizeof(T));
    return result;
  }
  size_t s = 1;
  for (int k = 0; k < dim; ++k) {
    s *= static_cast<size_t>(dm->dim[k]);
  }
  const size_t len = static_cast<size_t>(dm->dim[dim]);
  const size_t blocks = count / (s * len);
  if (s == 1) {
    diff_rows(dm->array, result->array, len, blocks);
    return result;
  }
  if (std::is_floating_point_v<T> && count * sizeof(T) >= stream_min_bytes) {
    for (size_t b = 0; b < blocks; ++b) {
      diff_planes_streamed(dm->array + b * s * len, result->array + b * s * len, s, len);
    }
    stream_fence();
    return result;
  }
  for (size_t b = 0; b < blocks; ++b) {
    diff_planes(dm->array + b * s * len, result->array + b * s * len, s, len);
  }
  return result;
}

// Comparisons in the element type; NaN compares false and stays.
template <typename M>
void matrix_threshold(M *dm, matrix_element<M> threshold) noexcept
{
  using T = matrix_element<M>;
  const size_t n = matrix_count(dm);
  T *a = dm->array;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] <= threshold) {
      a[i] = T(0);
    }
  }
}

template <typename M>
void matrix_abs_threshold(M *dm, matrix_element<M> threshold) noexcept
{
  using T = matrix_element<M>;
  static_assert(std::is_floating_point_v<T>);
  const size_t n = matrix_count(dm);
  T *a = dm->array;
  for (size_t i = 0; i < n; ++i) {
    if (abs_value(a[i]) <= threshold) {
      a[i] = T(0);
    }
  }
}

}  // namespace vq
