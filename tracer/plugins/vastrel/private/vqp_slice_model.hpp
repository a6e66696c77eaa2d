// What the elliptic and the circular slice share: record files, variables, parameter arrays,
// validation, the objectives, centre, next slice and copy, written once over a model traits struct:
//   using Shape = ...; using Local = ...;               records with fields theta, psi, offset_x,
//                                                        offset_y (shape np, position pos)
//   static constexpr int nshape, nvar;                   the shape's variables, all variables
//   static constexpr const char *label;                  allocation label of a new local record
//   static int shape_var(Shape *, double *var[]);
//   static void fill_field(const Shape *, const double *pos, Geo3d_Scalar_Field *);   scoring field
//   static void reset(Local *);
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_bitmask.h"
#include "vq_darray.h"
#include "vq_error.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_neuropos.h"
#include "vq_neuroseg.h"
#include "vq_neuroseg_ellipse.h"
#include "vq_neuroseg_plane.h"
#include "vqp_error.hpp"

namespace vq::slice {

// A scoring field held by the caller's frame, so that a score allocates nothing.
struct Field_Buffer {
  coordinate_3d_t points[NEUROSEG_SLICE_FIELD_LENGTH];
  double values[NEUROSEG_SLICE_FIELD_LENGTH];
  Geo3d_Scalar_Field field{NEUROSEG_SLICE_FIELD_LENGTH, points, values};

  Field_Buffer() = default;
  Field_Buffer(const Field_Buffer &) = delete;
  Field_Buffer &operator=(const Field_Buffer &) = delete;
};

// The scoring fields of the two shapes (Neuroseg_Ellipse_Field, Neuroseg_Plane_Field_S) into a
// field with room for 213 points, then moved by pos when pos is given.
void fill_ellipse_field(const Neuroseg_Ellipse *np, const double *pos, Geo3d_Scalar_Field *field);
void fill_plane_field(const Neuroseg_Plane *np, const double *pos, Geo3d_Scalar_Field *field);

// The forward Rotate_XZ of one point, operation for operation, so that a builder can turn and move
// its points in one pass with the results of the separate array passes.
struct Forward_Turn {
  double ct, st, cp, sp;

  Forward_Turn(double theta, double psi) : ct(std::cos(theta)), st(std::sin(theta)), cp(std::cos(psi)), sp(std::sin(psi))
  {
  }

  void apply(double *p) const
  {
    const double x = p[0];
    const double y1 = p[1] * ct - p[2] * st;
    const double z1 = p[1] * st + p[2] * ct;
    p[0] = x * cp - y1 * sp;
    p[1] = x * sp + y1 * cp;
    p[2] = z1;
  }
};

inline void move(double *p, double dx, double dy, double dz)
{
  p[0] += dx;
  p[1] += dy;
  p[2] += dz;
}

// A new field with the builders' room, or the given one.
inline Geo3d_Scalar_Field *field_or_new(Geo3d_Scalar_Field *field)
{
  return field != nullptr ? field : Make_Geo3d_Scalar_Field(NEUROSEG_SLICE_FIELD_CAPACITY);
}

// The standard pattern with neurofield into the field's first 213 points, z 0.
inline void unit_pattern(Geo3d_Scalar_Field *field)
{
  int length = 0;
  Neuroseg_Slice_Field(field->points, field->values, &length, nullptr);
  field->size = length;
}

// w / Σ|w|, the sum in pattern order.
inline void normalize_weights(double *w, int n)
{
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += std::fabs(w[i]);
  }
  for (int i = 0; i < n; ++i) {
    w[i] /= sum;
  }
}

// The message and warning of a score or fit given no slice or no stack; true when it was given one.
inline bool null_arguments(const void *locnp, const Stack *stack)
{
  if (locnp == nullptr) {
    recoverable("Null pointer", "Null local segment.");
    return true;
  }
  if (stack == nullptr) {
    recoverable("Null pointer", "Null stack.");
    return true;
  }
  return false;
}

template <typename Shape>
void shape_fwrite(const Shape *seg, FILE *fp)
{
  if (seg == nullptr || fp == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  fwrite(seg, sizeof(Shape), 1, fp);
}

template <typename Shape>
Shape *shape_fread(Shape *seg, FILE *fp)
{
  if (seg == nullptr || fp == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (feof(fp) || fread(seg, sizeof(Shape), 1, fp) != 1) {
    return nullptr;
  }
  return seg;
}

// Sets variable var_index of a shape whose var lists its n variables; another index changes nothing.
template <int n, typename Shape>
void shape_set_var(Shape *np, int var_index, double value, int (*var)(Shape *, double *[]))
{
  if (var_index < 0 || var_index >= n) {
    return;
  }
  double *v[n];
  var(np, v);
  *v[var_index] = value;
}

// param[0..n-1] the n variables that var lists, param[n] z_scale.
template <int n, typename T>
void var_param_array(const T *rec, double z_scale, double *param, int (*var)(T *, double *[]))
{
  T copy = *rec;
  double *v[n];
  var(&copy, v);
  for (int i = 0; i < n; ++i) {
    param[i] = *v[i];
  }
  param[n] = z_scale;
}

template <typename M>
typename M::Local *new_local()
{
  auto *locnp = static_cast<typename M::Local *>(Guarded_Malloc(sizeof(typename M::Local), M::label));
  M::reset(locnp);
  return locnp;
}

template <typename M>
typename M::Local *copy_local(const typename M::Local *locnp)
{
  auto *copy = static_cast<typename M::Local *>(Guarded_Malloc(sizeof(typename M::Local), M::label));
  *copy = *locnp;
  return copy;
}

template <typename M>
void local_fwrite(const typename M::Local *locnp, FILE *fp)
{
  if (locnp == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  shape_fwrite(&locnp->np, fp);
  Neuropos_Fwrite(locnp->pos, fp);
}

template <typename M>
typename M::Local *local_fread(typename M::Local *locnp, FILE *fp)
{
  if (fp == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (feof(fp)) {
    return nullptr;
  }
  const bool is_new = locnp == nullptr;
  if (is_new) {
    locnp = new_local<M>();
  }
  if (shape_fread(&locnp->np, fp) == nullptr || Neuropos_Fread(locnp->pos, fp) == nullptr) {
    if (is_new) {
      free(locnp);
    }
    return nullptr;
  }
  return locnp;
}

template <typename M>
int local_var(typename M::Local *locnp, double *var[])
{
  const int n = M::shape_var(&locnp->np, var);
  return n + Neuropos_Var(locnp->pos, var + n);
}

template <typename M>
void local_set_var(typename M::Local *locnp, int var_index, double value)
{
  shape_set_var<M::nvar>(locnp, var_index, value, local_var<M>);
}

template <typename M>
int mask_to_index(Bitmask_t plane_mask, Bitmask_t neuropos_mask, int *index)
{
  const int n = Bitmask_To_Index(plane_mask, M::nshape, index);
  const int m = Neuropos_Var_Mask_To_Index(neuropos_mask, index + n);
  for (int i = n; i < n + m; ++i) {
    index[i] += M::nshape;
  }
  return n + m;
}

// param[i] = variable i / scale[i] (scale null: unscaled), then z_scale; returns nvar + 1.
template <typename M>
int param_array(const typename M::Local *locnp, double z_scale, double *param, const double *scale)
{
  typename M::Local copy = *locnp;
  double *var[M::nvar];
  local_var<M>(&copy, var);
  for (int i = 0; i < M::nvar; ++i) {
    param[i] = scale != nullptr ? *var[i] / scale[i] : *var[i];
  }
  param[M::nvar] = z_scale;
  return M::nvar + 1;
}

template <typename M>
void validate(double *var, const double *var_min, const double *var_max)
{
  darray_threshold(var, M::nvar, var_min, var_max);
}

// The local field in place: the shape's field moved by pos.
template <typename M>
Geo3d_Scalar_Field *local_field(const typename M::Local *locnp, Geo3d_Scalar_Field *field)
{
  field = field_or_new(field);
  M::fill_field(&locnp->np, locnp->pos, field);
  return field;
}

template <typename M>
double score(const typename M::Local *locnp, const Stack *stack, double z_scale, Stack_Fit_Score *fs)
{
  Field_Buffer buffer;
  local_field<M>(locnp, &buffer.field);
  return Geo3d_Scalar_Field_Stack_Score(&buffer.field, stack, z_scale, fs);
}

// A default slice with variables var[0..nvar-1] (each times scale[i] when scale is given), scored
// with z scale var[nvar] and no score record.
template <typename M>
double objective(const double *var, const Stack *stack, const double *scale)
{
  typename M::Local locnp;
  M::reset(&locnp);
  double *v[M::nvar];
  local_var<M>(&locnp, v);
  for (int i = 0; i < M::nvar; ++i) {
    *v[i] = scale != nullptr ? var[i] * scale[i] : var[i];
  }
  return score<M>(&locnp, stack, var[M::nvar], nullptr);
}

template <typename M>
void center(const typename M::Local *locnp, coordinate_3d_t c)
{
  double offset[3] = {locnp->np.offset_x, locnp->np.offset_y, 0.0};
  Rotate_XZ(offset, offset, 1, locnp->np.theta, locnp->np.psi, 0);
  for (int i = 0; i < 3; ++i) {
    c[i] = offset[i] + locnp->pos[i];
  }
}

template <typename M>
typename M::Local *next(const typename M::Local *locnp, double step)
{
  typename M::Local *n = copy_local<M>(locnp);
  double dx = 0.0;
  double dy = 0.0;
  double dz = 0.0;
  Geo3d_Orientation_Normal(locnp->np.theta, locnp->np.psi, &dx, &dy, &dz);
  Neuropos_Translate(n->pos, dx * step, dy * step, dz * step);
  return n;
}

}  // namespace vq::slice
