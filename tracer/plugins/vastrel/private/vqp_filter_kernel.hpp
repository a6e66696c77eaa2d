// The kernel builders of the float and double image-filter members, written once over the element
// type. Values are computed in double and stored in the element type; normalising sums add up the
// stored values in double, and each stored value is then divided by the sum in double.
#pragma once

#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>

#include "vq_arrayview.h"
#include "vq_error.h"
#include "vq_geo3d_scalar_field.h"
#include "vqp_fdi_matrix.hpp"

namespace vq {

// (int)v as the builders take a radius or a size, done in 64 bits: a value beyond +-2^53, or NaN,
// is taken as 2^53 or -2^53, so that the default size it gives is refused instead of wrapped.
inline int64_t truncate_int(double v)
{
  constexpr double limit = 9007199254740992.0;
  if (v < limit && v > -limit) {
    return static_cast<int64_t>(v);
  }
  return v >= limit ? INT64_C(1) << 53 : -(INT64_C(1) << 53);
}

// The caller's matrix, or a new one of the default sizes; a size outside 1 .. INT_MAX goes to
// Make_FMatrix / Make_DMatrix as 0, which they refuse ("Invalid dimension").
template <typename E>
fdi_matrix_t<E> *kernel_matrix(fdi_matrix_t<E> *filter, const int64_t *size, ndim_type ndim)
{
  if (filter != nullptr) {
    return filter;
  }
  dim_type dim[3];
  for (int a = 0; a < ndim; ++a) {
    dim[a] = size[a] >= 1 && size[a] <= INT_MAX ? static_cast<dim_type>(size[a]) : 0;
  }
  return fdi_matrix<E>::make(dim, ndim);
}

// Sets every element of the matrix (over its own sizes, x fastest) to value(x, y, z), the offsets
// from the centre (r[0], r[1], r[2]) as doubles.
template <typename E, typename F>
void fill_kernel(fdi_matrix_t<E> *filter, const int64_t *r, F &&value)
{
  const int64_t w = matrix_dim(filter, 0), h = matrix_dim(filter, 1), d = matrix_dim(filter, 2);
  E *p = filter->array;
  for (int64_t k = 0; k < d; ++k) {
    const double z = static_cast<double>(k - r[2]);
    for (int64_t j = 0; j < h; ++j) {
      const double y = static_cast<double>(j - r[1]);
      for (int64_t i = 0; i < w; ++i) {
        *p++ = static_cast<E>(value(static_cast<double>(i - r[0]), y, z));
      }
    }
  }
}

// Divides every element by the double sum of select(element) over the stored elements.
template <typename E, typename F>
void normalize_kernel(fdi_matrix_t<E> *filter, F &&select)
{
  const int64_t n = matrix_count(filter);
  E *p = filter->array;
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    sum += select(static_cast<double>(p[i]));
  }
  for (int64_t i = 0; i < n; ++i) {
    p[i] = static_cast<E>(static_cast<double>(p[i]) / sum);
  }
}

inline double abs_part(double v) { return fabs(v); }
inline double plain_part(double v) { return v; }
inline double nonnegative_part(double v) { return v >= 0.0 ? v : 0.0; }

template <typename E>
fdi_matrix_t<E> *ring_filter(double r1, double r2, fdi_matrix_t<E> *filter)
{
  const int64_t r = truncate_int(r2 + 0.5);
  const int64_t dim[3] = {2 * r + 1, 2 * r + 1, 2 * r + 1};
  filter = kernel_matrix<E>(filter, dim, 3);
  const int64_t rr[3] = {r, r, r};
  fill_kernel<E>(filter, rr, [&](double x, double y, double z) {
    const double d = sqrt(x * x + y * y + z * z);
    return d < r1 ? -0.5 : (d <= r2 ? 1.0 : 0.0);
  });
  return filter;
}

template <typename E>
fdi_matrix_t<E> *mexihat_3d(double sigma, fdi_matrix_t<E> *filter)
{
  const int64_t r = 3 * truncate_int(sigma);
  const int64_t dim[3] = {2 * r + 1, 2 * r + 1, 2 * r + 1};
  filter = kernel_matrix<E>(filter, dim, 3);
  const int64_t rr[3] = {r, r, r};
  const double s2 = sigma * sigma;
  fill_kernel<E>(filter, rr, [&](double x, double y, double z) {
    const double q = (x * x + y * y + z * z) / s2;
    return (1.0 - q / 3.0) * exp(-q / 2.0);
  });
  normalize_kernel<E>(filter, abs_part);
  return filter;
}

template <typename E>
fdi_matrix_t<E> *mexihat_3d1(double sigma, fdi_matrix_t<E> *filter, ndim_type dt)
{
  if (dt > 2) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int64_t r = truncate_int(3.0 * sigma);
  const int64_t dim[3] = {2 * r + 1, 1, 1};
  filter = kernel_matrix<E>(filter, dim, 3);
  const int64_t n = filter->dim[0];
  const double s2 = 2.0 * sigma * sigma;
  E *p = filter->array;
  double sum = 0.0, squares = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i - r);
    const double q = x * x / s2;
    p[i] = static_cast<E>((1.0 - q) * exp(-q));
    const double v = static_cast<double>(p[i]);
    sum += v;
    squares += v * v;
  }
  const double mean = sum / static_cast<double>(n);
  // The root of the squares taken before the mean is removed: the result's squares sum to
  // 1 - n mean^2 / squares, not to 1.
  const double norm = sqrt(squares);
  for (int64_t i = 0; i < n; ++i) {
    p[i] = static_cast<E>((static_cast<double>(p[i]) - mean) / norm);
  }
  if (dt != 0) {
    filter->dim[dt] = filter->dim[0];
    filter->dim[0] = 1;
  }
  return filter;
}

template <typename E>
fdi_matrix_t<E> *mexihat_2d(double sigma, fdi_matrix_t<E> *filter)
{
  const int64_t r = truncate_int(3.0 * sigma);
  const int64_t dim[2] = {2 * r + 1, 2 * r + 1};
  filter = kernel_matrix<E>(filter, dim, 2);
  const int64_t rr[3] = {r, r, 0};
  const double s2 = 2.0 * sigma * sigma;
  fill_kernel<E>(filter, rr, [&](double x, double y, double) {
    const double q = (x * x + y * y) / s2;
    return (1.0 - q) * exp(-q);
  });
  normalize_kernel<E>(filter, abs_part);
  return filter;
}

template <typename E>
fdi_matrix_t<E> *gaussian_2d(const double *sigma, fdi_matrix_t<E> *filter)
{
  const int64_t rx = 2 * truncate_int(sigma[0] + 0.5), ry = 2 * truncate_int(sigma[1] + 0.5);
  const int64_t dim[2] = {2 * rx + 1, 2 * ry + 1};
  filter = kernel_matrix<E>(filter, dim, 2);
  const int64_t rr[3] = {rx, ry, 0};
  const double sx = sigma[0] * sigma[0], sy = sigma[1] * sigma[1];
  fill_kernel<E>(filter, rr, [&](double x, double y, double) { return exp(-(x * x / sx + y * y / sy) / 2.0); });
  normalize_kernel<E>(filter, plain_part);
  return filter;
}

// The 3-D Gaussians of radius scale * (int)(sigma + 0.5) per axis; a sigma[2] of exactly 0 makes
// a default depth of 1, and the z term enters only for sigma[2] > 0.
template <typename E>
fdi_matrix_t<E> *gaussian_3d(const double *sigma, fdi_matrix_t<E> *filter, int scale)
{
  int64_t r[3];
  for (int a = 0; a < 3; ++a) {
    r[a] = scale * truncate_int(sigma[a] + 0.5);
  }
  const int64_t dim[3] = {2 * r[0] + 1, 2 * r[1] + 1, sigma[2] == 0.0 ? 1 : 2 * r[2] + 1};
  filter = kernel_matrix<E>(filter, dim, 3);
  const int64_t rr[3] = {r[0], r[1], r[2]};
  const double sx = sigma[0] * sigma[0], sy = sigma[1] * sigma[1], sz = sigma[2] * sigma[2];
  const bool with_z = sigma[2] > 0.0;
  fill_kernel<E>(filter, rr, [&](double x, double y, double z) {
    double q = x * x / sx + y * y / sy;
    if (with_z) {
      q += z * z / sz;
    }
    return exp(-q / 2.0);
  });
  normalize_kernel<E>(filter, nonnegative_part);
  return filter;
}

// The factor of the second partial derivative along axes p and q at offsets c.
inline double gauss_d2_factor(const double *c, const double *sigma, int p, int q)
{
  const double sp = sigma[p] * sigma[p];
  if (p == q) {
    return (c[p] * c[p] / sp - 1.0) / sp;
  }
  const double sq = sigma[q] * sigma[q];
  return c[p] * c[q] / (sp * sq);
}

template <typename E>
fdi_matrix_t<E> *gaussian_3d_d2(const double *sigma, const int *axes, fdi_matrix_t<E> *filter)
{
  if (axes[0] < 0 || axes[0] > 2 || axes[1] < 0 || axes[1] > 2) {
    vq_error(ERROR_DATA_VALUE);
  }
  int64_t r[3];
  for (int a = 0; a < 3; ++a) {
    r[a] = 3 * truncate_int(sigma[a] + 0.5);
  }
  const int64_t dim[3] = {2 * r[0] + 1, 2 * r[1] + 1, 2 * r[2] + 1};
  filter = kernel_matrix<E>(filter, dim, 3);
  const int64_t rr[3] = {r[0], r[1], r[2]};
  const double sx = sigma[0] * sigma[0], sy = sigma[1] * sigma[1], sz = sigma[2] * sigma[2];
  const double volume = sigma[0] * sigma[1] * sigma[2];
  fill_kernel<E>(filter, rr, [&](double x, double y, double z) {
    const double c[3] = {x, y, z};
    const double g = exp(-(x * x / sx + y * y / sy + z * z / sz) / 2.0) / volume;
    return g * gauss_d2_factor(c, sigma, axes[0], axes[1]);
  });
  normalize_kernel<E>(filter, abs_part);
  return filter;
}

// The field painted into a new matrix over its bounding box: sizes (int)(high - low + 1), the
// elements no point reaches 0 (a point whose voxel rounds past the far corner paints nothing).
template <typename E, typename View>
fdi_matrix_t<E> *scalar_field_filter(const Geo3d_Scalar_Field *field, View view)
{
  coordinate_3d_t box[2];
  Geo3d_Scalar_Field_Boundbox(field, box);
  int64_t size[3];
  for (int a = 0; a < 3; ++a) {
    size[a] = truncate_int(box[1][a] - box[0][a] + 1.0);
  }
  fdi_matrix_t<E> *filter = kernel_matrix<E>(nullptr, size, 3);
  memset(filter->array, 0, static_cast<size_t>(matrix_count(filter)) * sizeof(E));
  Geo3d_Scalar_Field *moved = Copy_Geo3d_Scalar_Field(field);
  Geo3d_Scalar_Field_Translate(moved, -box[0][0], -box[0][1], -box[0][2]);
  Stack canvas = view(filter);
  Geo3d_Scalar_Field_Draw_Stack(moved, &canvas, nullptr, nullptr);
  Kill_Geo3d_Scalar_Field(moved);
  return filter;
}

}  // namespace vq
