// What the elliptic and the rectangular receptor share, written once over a traits struct:
//   using Local = ...;                                  the positioned receptor record
//   static constexpr int nvar;                          6: the transform's five fields, the plane
//   static const double *delta();                       step table by parameter index (7 entries)
//   static void reset(Local *);
//   static void set_var(Local *, int var_index, double value);
//   static void param_array(const Local *, double z_scale, double *param);
//   static void field(const Local *, Field_Kind, Geo3d_Scalar_Field *);   into a field of room 363
#pragma once

#include <climits>
#include <cmath>

#include "vq_error.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_geo3d_utils.h"
#include "vq_workspace.h"
#include "vqp_error.hpp"
#include "vqp_model_fit.hpp"
#include "vqp_slice_model.hpp"

namespace vq::receptor {

// The plane index of a receptor from a double, truncated; NaN and values outside the int range
// give INT_MIN, a plane of no stack.
inline int plane_index(double z)
{
  if (!(z > static_cast<double>(INT_MIN) - 1.0 && z < static_cast<double>(INT_MAX) + 1.0)) {
    return INT_MIN;
  }
  return static_cast<int>(z);
}

// The larger of the two unit patterns (the rectangle's 11 rows of 33).
constexpr int Field_Room = 363;

enum class Field_Kind {
  plain,
  centre_weighted,  // the elliptic _C transform
  positive,         // plain, then every negative weight set to 0
};

struct Field_Buffer {
  coordinate_3d_t points[Field_Room];
  double values[Field_Room];
  Geo3d_Scalar_Field field{Field_Room, points, values};

  Field_Buffer() = default;
  Field_Buffer(const Field_Buffer &) = delete;
  Field_Buffer &operator=(const Field_Buffer &) = delete;
};

inline void clip_negative(Geo3d_Scalar_Field *field)
{
  for (int i = 0; i < field->size; ++i) {
    if (field->values[i] < 0.0) {
      field->values[i] = 0.0;
    }
  }
}

using slice::null_arguments;

// Variable i of a receptor whose var lists the transform's five; 5 is the plane index.
template <typename Local>
void set_var(Local *rec, int i, double value, int (*var)(Local *, double *[]))
{
  if (i == 5) {
    rec->base.z = plane_index(value);
  } else {
    slice::shape_set_var<5>(rec, i, value, var);
  }
}

// The transform's five variables, the plane index and z_scale.
template <typename Local>
void param_array(const Local *rec, double z_scale, double *param, int (*var)(Local *, double *[]))
{
  slice::var_param_array<5>(rec, 0.0, param, var);
  param[5] = rec->base.z;
  param[6] = z_scale;
}

template <typename R>
Geo3d_Scalar_Field *local_field(const typename R::Local *rec, Field_Kind kind, Geo3d_Scalar_Field *field)
{
  if (field == nullptr) {
    field = Make_Geo3d_Scalar_Field(R::field_capacity);
  }
  R::field(rec, kind, field);
  return field;
}

template <typename R>
double score_p(const typename R::Local *rec, const Stack *stack, double z_scale, Stack_Fit_Score *fs, Field_Kind kind)
{
  if (null_arguments(rec, stack)) {
    return 0.0;
  }
  Field_Buffer buffer;
  R::field(rec, kind, &buffer.field);
  return Geo3d_Scalar_Field_Stack_Score(&buffer.field, stack, z_scale, fs);
}

// Through ws->mask when it is set, else with ws->fs; a null ws scores without a record.
template <typename R>
double score_w(const typename R::Local *rec, const Stack *stack, double z_scale, Receptor_Score_Workspace *ws,
               Field_Kind kind)
{
  if (ws == nullptr) {
    return score_p<R>(rec, stack, z_scale, nullptr, kind);
  }
  if (null_arguments(rec, stack)) {
    return 0.0;
  }
  Field_Buffer buffer;
  R::field(rec, kind, &buffer.field);
  if (ws->mask != nullptr) {
    return Geo3d_Scalar_Field_Stack_Score_M(&buffer.field, stack, z_scale, ws->mask, &ws->fs);
  }
  return Geo3d_Scalar_Field_Stack_Score(&buffer.field, stack, z_scale, &ws->fs);
}

// The objective: a default receptor with variables var[0..5], scored with z scale var[6] through
// the score workspace in the second slot of the fitter's parameter record.
template <typename R>
double objective(const double *var, const void *param, Field_Kind kind)
{
  typename R::Local rec;
  R::reset(&rec);
  for (int i = 0; i < R::nvar; ++i) {
    R::set_var(&rec, i, var[i]);
  }
  return score_w<R>(&rec, fit_stack(param), var[R::nvar], static_cast<Receptor_Score_Workspace *>(fit_arg(param)),
                    kind);
}

template <typename R>
struct Fit_Traits {
  using Model = typename R::Local;
  static constexpr int nparam = R::nvar + 1;
  static void pack(const Model *rec, double z_scale, double *param) { R::param_array(rec, z_scale, param); }
  static void unpack(Model *rec, const double *param)
  {
    for (int i = 0; i < R::nvar; ++i) {
      R::set_var(rec, i, param[i]);
    }
  }
  static const double *delta() { return R::delta(); }
};

// Fits in place with the normalised step weights and minimum gradient 0.001, then wraps the
// receptor's angle; arg is the score workspace the objective scores through.
template <typename R>
void fit(typename R::Local *rec, const Stack *stack, const int *var_index, int nvar, int *var_link, double *var_min,
         double *var_max, double z_scale, Continuous_Score_f objective, Validator_f validator,
         Receptor_Score_Workspace *arg)
{
  const Model_Fit_Request request = {var_index, nvar,    var_link, objective, validator,
                                     var_min,   var_max, arg,      0.001,     Fit_Weights::normalised};
  fit_model<Fit_Traits<R>>(rec, z_scale, stack, request);
  double &angle = R::angle(rec);
  angle = Normalize_Radian(angle);
}

// The fit with a fresh default score workspace, killed afterwards.
template <typename R>
void fit_fresh(typename R::Local *rec, const Stack *stack, const int *var_index, int nvar, int *var_link,
               double *var_min, double *var_max, double z_scale, Continuous_Score_f objective, Validator_f validator)
{
  if (rec == nullptr || stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
  fit<R>(rec, stack, var_index, nvar, var_link, var_min, var_max, z_scale, objective, validator, sws);
  Kill_Receptor_Score_Workspace(sws);
}

// The workspace fit: everything from ws, scored through ws->sws during and after it; a null receptor
// or stack warns and gives 0, nothing fitted.
template <typename R>
double fit_w(typename R::Local *rec, const Stack *stack, double z_scale, Receptor_Fit_Workspace *ws,
             Continuous_Score_f objective, Validator_f validator, Field_Kind kind)
{
  if (rec == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return 0.0;
  }
  fit<R>(rec, stack, ws->var_index, ws->nvar, ws->var_link, ws->var_min, ws->var_max, z_scale, objective, validator,
         ws->sws);
  return score_w<R>(rec, stack, z_scale, ws->sws, kind);
}

// The stack-weighted centroid of the receptor's plain field (samples with z_scale).
template <typename R>
void stack_centroid(const typename R::Local *rec, const Stack *stack, double z_scale, coordinate_3d_t centroid)
{
  Field_Buffer buffer;
  R::field(rec, Field_Kind::plain, &buffer.field);
  Geo3d_Scalar_Field_Stack_Sampling(&buffer.field, stack, z_scale, buffer.field.values);
  Geo3d_Scalar_Field_Centroid(&buffer.field, centroid);
}

}  // namespace vq::receptor
