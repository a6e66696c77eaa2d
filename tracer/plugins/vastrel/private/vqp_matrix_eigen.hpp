// Element-wise analysis of a field of symmetric 3x3 matrices held as six matrices (a, b, c, d, e,
// f) = (xx, yy, zz, xy, xz, yz): the invariants of the characteristic polynomial, the normalised
// second invariant, the tube score from the eigenvalues, and the curvature sum.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "vqp_cubic.hpp"
#include "vqp_matrix.hpp"
#include "vqp_matrix_arith.hpp"
#include "vqp_tarray_promote.hpp"

namespace vq {

/*
  The member's arithmetic. Sums and products of elements are formed in W: float, double, or int
  wrapping on overflow (uint8 widened to int first), always in the order written. The term 2·d·e·f
  of the determinant is formed in double (d doubled, then times e, then times f) and the
  determinant is accumulated in double. A real value is stored as the element type: rounded to
  float, truncated toward zero for int, and for uint8 truncated to int and kept to its low 8 bits.
*/
template <typename T>
struct eigen_arith {
  using W = std::conditional_t<std::is_floating_point_v<T>, T, int>;

  static W add(W x, W y) noexcept { return promoted_add(x, y); }
  static W sub(W x, W y) noexcept { return promoted_sub(x, y); }
  static W mul(W x, W y) noexcept { return promoted_mul(x, y); }
  static W neg(W x) noexcept
  {
    if constexpr (std::is_floating_point_v<W>) {
      return -x;
    } else {
      return promoted_sub(0, x);
    }
  }

  static T store(double v) noexcept
  {
    if constexpr (std::is_same_v<T, vq_uint8>) {
      return static_cast<T>(store_real<int>(v));
    } else {
      return store_real<T>(v);
    }
  }
  static T store_w(W v) noexcept { return static_cast<T>(v); }

  static W trace(W a, W b, W c) noexcept { return add(add(a, b), c); }

  // ((a·b + b·c) + c·a) − e·e − d·d − f·f
  static W second(W a, W b, W c, W d, W e, W f) noexcept
  {
    return sub(sub(sub(add(add(mul(a, b), mul(b, c)), mul(c, a)), mul(e, e)), mul(d, d)), mul(f, f));
  }

  static double twice_def(W d, W e, W f) noexcept { return 2.0 * static_cast<double>(d) * e * f; }

  // ((2·d·e)·f + a·b·c) − a·f·f − c·d·d − b·e·e
  static double determinant(W a, W b, W c, W d, W e, W f) noexcept
  {
    double s = twice_def(d, e, f) + static_cast<double>(mul(mul(a, b), c));
    s -= static_cast<double>(mul(mul(a, f), f));
    s -= static_cast<double>(mul(mul(c, d), d));
    s -= static_cast<double>(mul(mul(b, e), e));
    return s;
  }

  // −abc − 2def + af² + cd² + be²: minus the determinant, in the order of the monic cubic.
  static double minus_determinant(W a, W b, W c, W d, W e, W f) noexcept
  {
    double s = -static_cast<double>(mul(mul(a, b), c)) - twice_def(d, e, f);
    s += static_cast<double>(mul(mul(a, f), f));
    s += static_cast<double>(mul(mul(c, d), d));
    s += static_cast<double>(mul(mul(b, e), e));
    return s;
  }
};

template <typename M>
M *eigen_result(const M *like, M *result) noexcept
{
  return result == nullptr ? make_matrix<M>(like->dim, like->ndim) : result;
}

// result[i] = value(i) for every element of a; a new result of a's sizes when it is null.
template <typename M, typename Value>
M *eigen_map(const M *a, M *result, Value value) noexcept
{
  result = eigen_result(a, result);
  const size_t n = matrix_count(a);
  for (size_t i = 0; i < n; ++i) {
    result->array[i] = value(i);
  }
  return result;
}

template <typename M>
M *matrix_eigen3_coeff2(const M *a, const M *b, const M *c, M *result) noexcept
{
  using E = eigen_arith<matrix_element<M>>;
  return eigen_map(a, result, [&](size_t i) { return E::store_w(E::trace(a->array[i], b->array[i], c->array[i])); });
}

template <typename M>
M *matrix_eigen3_coeff1(const M *a, const M *b, const M *c, const M *d, const M *e, const M *f, M *result) noexcept
{
  using E = eigen_arith<matrix_element<M>>;
  return eigen_map(a, result, [&](size_t i) {
    return E::store_w(E::second(a->array[i], b->array[i], c->array[i], d->array[i], e->array[i], f->array[i]));
  });
}

template <typename M>
M *matrix_eigen3_coeff0(const M *a, const M *b, const M *c, const M *d, const M *e, const M *f, M *result) noexcept
{
  using E = eigen_arith<matrix_element<M>>;
  return eigen_map(a, result, [&](size_t i) {
    return E::store(E::determinant(a->array[i], b->array[i], c->array[i], d->array[i], e->array[i], f->array[i]));
  });
}

// I2 / (∛|I3| + 1) where the trace is negative and the stored I2 positive, else 0. The stored I2
// is read back, so result must not be an input.
template <typename M>
M *matrix_eigen3_coeffd(const M *a, const M *b, const M *c, const M *d, const M *e, const M *f, M *result) noexcept
{
  using T = matrix_element<M>;
  using E = eigen_arith<T>;
  result = eigen_result(a, result);
  const size_t n = matrix_count(a);
  T *r = result->array;
  for (size_t i = 0; i < n; ++i) {
    if (E::trace(a->array[i], b->array[i], c->array[i]) >= 0) {
      r[i] = T{0};
      continue;
    }
    r[i] = E::store_w(E::second(a->array[i], b->array[i], c->array[i], d->array[i], e->array[i], f->array[i]));
    if (r[i] <= 0) {
      r[i] = T{0};
      continue;
    }
    const T det = E::store(E::determinant(a->array[i], b->array[i], c->array[i], d->array[i], e->array[i], f->array[i]));
    const double root = cube_root(std::fabs(static_cast<double>(det)));
    r[i] = E::store(static_cast<double>(r[i]) / (root + 1.0));
  }
  return result;
}

// The tube score of one element whose trace is negative.
template <typename T>
T tube_score(typename eigen_arith<T>::W a, typename eigen_arith<T>::W b, typename eigen_arith<T>::W c,
             typename eigen_arith<T>::W d, typename eigen_arith<T>::W e, typename eigen_arith<T>::W f) noexcept
{
  using E = eigen_arith<T>;
  const double p2 = static_cast<double>(E::sub(E::sub(E::neg(a), b), c));
  const double p1 = static_cast<double>(E::second(a, b, c, d, e, f));
  const double p0 = E::minus_determinant(a, b, c, d, e, f);
  double r[3];
  if (solve_cubic(1.0, p2, p1, p0, r) < 1) {
    return T{0};
  }
  if (r[1] > r[0]) {
    std::swap(r[0], r[1]);
    if (r[2] > r[0]) {
      std::swap(r[0], r[2]);
    }
  }
  T s{0};
  double r0 = r[0];
  if (!(r[1] >= 0.0 || r[2] >= 0.0)) {
    s = E::store(std::sqrt(r[1] * r[2]));
    if (r0 > 0.0) {
      r0 = -r0 / 2.0;
    }
  }
  s = E::store(static_cast<double>(s) + r0);
  return s < 0 ? T{0} : s;
}

// Every input is read before the element is stored, so result may be one of the inputs.
template <typename M>
M *matrix_eigen3_solution_score(const M *a, const M *b, const M *c, const M *d, const M *e, const M *f,
                                M *result) noexcept
{
  using T = matrix_element<M>;
  using E = eigen_arith<T>;
  return eigen_map(a, result, [&](size_t i) {
    const typename E::W ai = a->array[i];
    const typename E::W bi = b->array[i];
    const typename E::W ci = c->array[i];
    // A Hessian field ends here for about half its elements.
    if (E::trace(ai, bi, ci) >= 0) {
      return T{0};
    }
    return tube_score<T>(ai, bi, ci, d->array[i], e->array[i], f->array[i]);
  });
}

// −Σ second / (x² + 1)^(3/2) over the three axes; result must not be an input.
template <typename M>
M *matrix_eigen3_curvature(const M *xx, const M *yy, const M *zz, const M *x, const M *y, const M *z,
                           M *result) noexcept
{
  using T = matrix_element<M>;
  using E = eigen_arith<T>;
  result = eigen_result(xx, result);
  const size_t n = matrix_count(xx);
  T *r = result->array;
  const auto term = [](T second, T first) {
    const typename E::W w = first;
    const double t = std::sqrt(static_cast<double>(E::mul(w, w)) + 1.0);
    return static_cast<double>(second) / t / t / t;
  };
  for (size_t i = 0; i < n; ++i) {
    r[i] = E::store(term(xx->array[i], x->array[i]));
    r[i] = E::store(static_cast<double>(r[i]) + term(yy->array[i], y->array[i]));
    r[i] = E::store(static_cast<double>(r[i]) + term(zz->array[i], z->array[i]));
  }
  return matrix_negative(result);
}

}  // namespace vq
