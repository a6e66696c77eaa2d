/*
 * Scores and fits an ellipse that lies in one plane of an image stack. Its shape is four side
 * offsets and an angle, kept in the transform, and its plane is base.z. Ellipse_Model describes
 * this to the vq::receptor templates, which do the scoring and fitting; the functions here choose
 * the kind of field and the matching objective. Fits work on the caller's ellipse in place, and
 * Optimize_W recentres it on the image before fitting. The result can be turned into a
 * Local_Neuroseg.
 */
#include "vq_r2_ellipse.h"

#include <cstdlib>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_neuroseg.h"
#include "vqp_locale.hpp"
#include "vqp_receptor.hpp"

namespace {

// By parameter index; the plane (5) and the z scale (6) are never stepped.
constexpr double Delta[LOCAL_R2_ELLIPSE_NPARAM + 1] = {0.5, 0.5, 0.5, 0.5, 0.015, 0.0, 0.0};

namespace receptor = vq::receptor;
using receptor::Field_Kind;

// Binds the ellipse to the vq::receptor templates: each static member forwards to the public
// function or field that does the work, so both routes give the same parameters and the same
// pattern.
struct Ellipse_Model {
  using Local = Local_R2_Ellipse;
  static constexpr int nvar = LOCAL_R2_ELLIPSE_NPARAM;
  static constexpr int field_capacity = NEUROSEG_SLICE_FIELD_CAPACITY;
  static const double *delta() { return Delta; }
  static void reset(Local *e) { Default_Local_R2_Ellipse(e); }
  static void set_var(Local *e, int i, double v) { Local_R2_Ellipse_Set_Var(e, i, v); }
  static void param_array(const Local *e, double z_scale, double *param)
  {
    Local_R2_Ellipse_Param_Array(e, z_scale, param);
  }
  static double &angle(Local *e) { return e->transform.alpha; }
  // Lays down the pattern first, then transforms it in place, and clips last so that clipping acts
  // on the final values. The positive kind shares the plain transform. f must already exist: the
  // pointer returned by R2_Ellipse_Field is ignored, so a field it made for a null f would be
  // lost.
  static void field(const Local *e, Field_Kind kind, Geo3d_Scalar_Field *f)
  {
    R2_Ellipse_Field(&e->base, f);
    if (kind == Field_Kind::centre_weighted) {
      Receptor_Transform_Ellipse_2d_Apply_C(&e->transform, f);
    } else {
      Receptor_Transform_Ellipse_2d_Apply(&e->transform, f);
    }
    if (kind == Field_Kind::positive) {
      receptor::clip_negative(f);
    }
  }
};

using M = Ellipse_Model;

// The memory is unset, so callers fill the whole record before handing it out. It is released with
// free, through Delete_Local_R2_Ellipse or Kill_Local_R2_Ellipse.
Local_R2_Ellipse *new_ellipse() noexcept
{
  return static_cast<Local_R2_Ellipse *>(Guarded_Malloc(sizeof(Local_R2_Ellipse), "New_Local_R2_Ellipse"));
}

}  // namespace

/* Lifecycle */

extern "C" void Default_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) noexcept
{
  // Zero offsets stand for a radius of 1 on both axes, (0 + 0) / 2 + 1 in the terms of
  // Local_R2_Ellipse_To_Local_Neuroseg, centred on x = y = 0.
  ellipse->base.z = 0;
  ellipse->transform = {0.0, 0.0, 0.0, 0.0, 0.0};
}

extern "C" void Clean_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) noexcept { Default_Local_R2_Ellipse(ellipse); }

extern "C" Local_R2_Ellipse *New_Local_R2_Ellipse(void) noexcept
{
  Local_R2_Ellipse *ellipse = new_ellipse();
  Default_Local_R2_Ellipse(ellipse);
  return ellipse;
}

extern "C" void Delete_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) noexcept { free(ellipse); }

extern "C" void Kill_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) noexcept { free(ellipse); }

extern "C" Local_R2_Ellipse *Copy_Local_R2_Ellipse(const Local_R2_Ellipse *ellipse) noexcept
{
  Local_R2_Ellipse *copy = new_ellipse();
  *copy = *ellipse;
  return copy;
}

extern "C" void Set_Local_R2_Ellipse(Local_R2_Ellipse *ellipse, double z, double alpha, double loffset, double roffset,
                                     double toffset, double boffset) noexcept
{
  ellipse->base.z = receptor::plane_index(z);
  // The braces follow the transform's field order, offsets first and alpha last, which differs
  // from the argument order.
  ellipse->transform = {loffset, roffset, toffset, boffset, alpha};
}

extern "C" void Print_Local_R2_Ellipse(const Local_R2_Ellipse *ellipse) noexcept
{
  // Keeps the decimal point of %g independent of the locale the program has set.
  vq::C_Locale_Scope c_locale;
  const Receptor_Transform_Ellipse_2d &t = ellipse->transform;
  printf("alpha: %g; loffset: %g; roffset: %g; toffset: %g; boffset: %g\n", t.alpha, t.loffset, t.roffset, t.toffset,
         t.boffset);
}

/* Variables */

extern "C" int Local_R2_Ellipse_Var(Local_R2_Ellipse *ellipse, double *var[]) noexcept
{
  // This order defines the variable indices and has to agree with Delta: 0 to 3 are offsets with a
  // step of 0.5, and 4 is alpha with a step of 0.015. Swapping entries here alone would step the
  // angle by 0.5. The pointers lead into the ellipse itself, so writing through them changes it,
  // and they are valid only as long as it is.
  Receptor_Transform_Ellipse_2d &t = ellipse->transform;
  var[0] = &t.loffset;
  var[1] = &t.roffset;
  var[2] = &t.toffset;
  var[3] = &t.boffset;
  var[4] = &t.alpha;
  return 5;
}

extern "C" void Local_R2_Ellipse_Set_Var(Local_R2_Ellipse *ellipse, int var_index, double value) noexcept
{
  receptor::set_var(ellipse, var_index, value, Local_R2_Ellipse_Var);
}

extern "C" int Local_R2_Ellipse_Var_Mask_To_Index(Bitmask_t mask, int *index) noexcept
{
  return Receptor_Transform_Ellipse_2d_Var_Mask_To_Index(mask, index);
}

extern "C" int Local_R2_Ellipse_Param_Array(const Local_R2_Ellipse *ellipse, double z_scale, double *param) noexcept
{
  receptor::param_array(ellipse, z_scale, param, Local_R2_Ellipse_Var);
  return LOCAL_R2_ELLIPSE_NPARAM;
}

extern "C" void Local_R2_Ellipse_Validate(double *var, const double *var_min, const double *var_max,
                                          const void *) noexcept
{
  darray_threshold(var, LOCAL_R2_ELLIPSE_NPARAM, var_min, var_max);
}

extern "C" void Local_R2_Ellipse_Post_Update(double *) noexcept {}

/* Pattern and fields */

extern "C" void R2_Ellipse_Slice_Field(const R2_Ellipse *, coordinate_3d_t *pcoord, double *value, int *length) noexcept
{
  Neuroseg_Slice_Field(pcoord, value, length, nullptr);
}

// The slice pattern does not depend on seg; only the z written to each point does. A null field is
// replaced by a new one that the caller then owns, while a field passed in is overwritten and
// needs room for the whole pattern.
extern "C" Geo3d_Scalar_Field *R2_Ellipse_Field(const R2_Ellipse *seg, Geo3d_Scalar_Field *field) noexcept
{
  if (field == nullptr) {
    field = Make_Geo3d_Scalar_Field(NEUROSEG_SLICE_FIELD_CAPACITY);
  }
  int length = 0;
  R2_Ellipse_Slice_Field(seg, field->points, field->values, &length);
  for (int i = 0; i < length; ++i) {
    field->points[i][2] = seg->z;
  }
  field->size = length;
  return field;
}

extern "C" Geo3d_Scalar_Field *Local_R2_Ellipse_Field(const Local_R2_Ellipse *ellipse, Geo3d_Scalar_Field *field) noexcept
{
  return receptor::local_field<M>(ellipse, Field_Kind::plain, field);
}

extern "C" Geo3d_Scalar_Field *Local_R2_Ellipse_Field_C(const Local_R2_Ellipse *ellipse,
                                                        Geo3d_Scalar_Field *field) noexcept
{
  return receptor::local_field<M>(ellipse, Field_Kind::centre_weighted, field);
}

extern "C" Geo3d_Scalar_Field *Local_R2_Ellipse_Field_Sp(const Local_R2_Ellipse *ellipse,
                                                         Geo3d_Scalar_Field *field) noexcept
{
  return receptor::local_field<M>(ellipse, Field_Kind::positive, field);
}

/* Scores */

extern "C" double Local_R2_Ellipse_Score_P(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                           Stack_Fit_Score *fs) noexcept
{
  return receptor::score_p<M>(ellipse, stack, z_scale, fs, Field_Kind::plain);
}

extern "C" double Local_R2_Ellipse_Score_Pc(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                            Stack_Fit_Score *fs) noexcept
{
  return receptor::score_p<M>(ellipse, stack, z_scale, fs, Field_Kind::centre_weighted);
}

extern "C" double Local_R2_Ellipse_Score_W(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                           Receptor_Score_Workspace *ws) noexcept
{
  return receptor::score_w<M>(ellipse, stack, z_scale, ws, Field_Kind::plain);
}

extern "C" double Local_R2_Ellipse_Score_Wc(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                            Receptor_Score_Workspace *ws) noexcept
{
  return receptor::score_w<M>(ellipse, stack, z_scale, ws, Field_Kind::centre_weighted);
}

extern "C" double Local_R2_Ellipse_Score_R(const double *var, const void *param) noexcept
{
  return receptor::objective<M>(var, param, Field_Kind::plain);
}

extern "C" double Local_R2_Ellipse_Score_Rc(const double *var, const void *param) noexcept
{
  return receptor::objective<M>(var, param, Field_Kind::centre_weighted);
}

/* Fits */

extern "C" double Fit_Local_R2_Ellipse_Pr(Local_R2_Ellipse *ellipse, const Stack *stack, const int *var_index, int nvar,
                                          int *var_link, double *var_min, double *var_max, double z_scale,
                                          Stack_Fit_Score *fs) noexcept
{
  // The objective and the final score have to use the same kind of field, plain here and
  // centre-weighted in Fit_Local_R2_Ellipse_Pr_C. The score is taken after the fit, so the
  // returned value belongs to the updated ellipse.
  receptor::fit_fresh<M>(ellipse, stack, var_index, nvar, var_link, var_min, var_max, z_scale,
                         Local_R2_Ellipse_Score_R, Local_R2_Ellipse_Validate);
  return Local_R2_Ellipse_Score_P(ellipse, stack, z_scale, fs);
}

extern "C" double Fit_Local_R2_Ellipse_Pr_C(Local_R2_Ellipse *ellipse, const Stack *stack, const int *var_index,
                                            int nvar, int *var_link, double *var_min, double *var_max, double z_scale,
                                            Stack_Fit_Score *fs) noexcept
{
  receptor::fit_fresh<M>(ellipse, stack, var_index, nvar, var_link, var_min, var_max, z_scale,
                         Local_R2_Ellipse_Score_Rc, Local_R2_Ellipse_Validate);
  return Local_R2_Ellipse_Score_Pc(ellipse, stack, z_scale, fs);
}

extern "C" double Fit_Local_R2_Ellipse_W(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                         Receptor_Fit_Workspace *ws) noexcept
{
  // The objective and the Field_Kind argument name the same choice twice and have to be changed
  // together: Score_R goes with plain, Score_Rc with centre_weighted.
  return receptor::fit_w<M>(ellipse, stack, z_scale, ws, Local_R2_Ellipse_Score_R, Local_R2_Ellipse_Validate,
                            Field_Kind::plain);
}

extern "C" double Fit_Local_R2_Ellipse_Wc(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                          Receptor_Fit_Workspace *ws) noexcept
{
  return receptor::fit_w<M>(ellipse, stack, z_scale, ws, Local_R2_Ellipse_Score_Rc, Local_R2_Ellipse_Validate,
                            Field_Kind::centre_weighted);
}

/* Position, size and optimisation */

extern "C" void Local_R2_Ellipse_Center(const Local_R2_Ellipse *ellipse, coordinate_3d_t center) noexcept
{
  const Receptor_Transform_Ellipse_2d &t = ellipse->transform;
  // Offsets are distances outward from the origin, so the centre is half the difference of
  // opposite sides: loffset 2 and roffset 6 put it at x = 2.
  center[0] = (t.roffset - t.loffset) / 2.0;
  center[1] = (t.toffset - t.boffset) / 2.0;
  center[2] = ellipse->base.z;
}

extern "C" void Local_R2_Ellipse_Set_Center(Local_R2_Ellipse *ellipse, const coordinate_3d_t center) noexcept
{
  coordinate_3d_t current;
  Local_R2_Ellipse_Center(ellipse, current);
  Receptor_Transform_Ellipse_2d &t = ellipse->transform;
  const double dx = center[0] - current[0];
  const double dy = center[1] - current[1];
  // Opposite offsets change by the same amount with opposite signs, which shifts the centre and
  // keeps their sum, and so the radius. With loffset 2, roffset 6 and dx 3 they become -1 and 9:
  // the centre goes from 2 to 5 and the sum stays 8.
  t.roffset += dx;
  t.loffset -= dx;
  t.toffset += dy;
  t.boffset -= dy;
  ellipse->base.z = receptor::plane_index(center[2]);
}

extern "C" void Local_R2_Ellipse_Set_Size(Local_R2_Ellipse *ellipse, double rx, double ry) noexcept
{
  Receptor_Transform_Ellipse_2d &t = ellipse->transform;
  // Both sides of an axis grow by the same amount, so the centre stays put. The amounts are added
  // to the offsets already there: from zero offsets, rx = 5 gives 4 on each side and a radius of 4
  // + 1 = 5.
  t.loffset += rx - 1.0;
  t.roffset += rx - 1.0;
  t.toffset += ry - 1.0;
  t.boffset += ry - 1.0;
}

extern "C" void Local_R2_Ellipse_Position_Adjust(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale) noexcept
{
  if (receptor::null_arguments(ellipse, stack)) {
    return;
  }
  coordinate_3d_t centroid;
  receptor::stack_centroid<M>(ellipse, stack, z_scale, centroid);
  // Every point lies on the plane, but the weighted mean of its index may round just below it.
  centroid[2] = ellipse->base.z;
  Local_R2_Ellipse_Set_Center(ellipse, centroid);
}

extern "C" double Local_R2_Ellipse_Optimize_W(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale, int,
                                              Receptor_Fit_Workspace *ws) noexcept
{
  // Each pass measures the centroid with the ellipse where the previous pass left it, so repeated
  // passes can follow the image step by step. A pos_adjust of zero or less goes straight to the
  // fit.
  for (int i = 0; i < ws->pos_adjust; ++i) {
    Local_R2_Ellipse_Position_Adjust(ellipse, stack, z_scale);
  }
  return Fit_Local_R2_Ellipse_W(ellipse, stack, z_scale, ws);
}

/* Conversion */

extern "C" Local_Neuroseg *Local_R2_Ellipse_To_Local_Neuroseg(const Local_R2_Ellipse *ellipse,
                                                              Local_Neuroseg *locseg) noexcept
{
  if (locseg == nullptr) {
    locseg = New_Local_Neuroseg();
  }
  const Receptor_Transform_Ellipse_2d &t = ellipse->transform;
  // The radius is the mean of the two opposite offsets plus the unit radius. Offsets 2 and 6 in x
  // give rx = 5, and 1 and 1 in y give ry = 2; the segment then gets r1 = 2 and scale = 5 / 2 =
  // 2.5.
  const double rx = (t.loffset + t.roffset) / 2.0 + 1.0;
  const double ry = (t.toffset + t.boffset) / 2.0 + 1.0;
  locseg->seg.theta = 0.0;
  locseg->seg.psi = 0.0;
  locseg->seg.h = 11.0;
  locseg->seg.r1 = ry;
  locseg->seg.scale = rx / ry;
  locseg->seg.alpha = t.alpha;
  coordinate_3d_t center;
  Local_R2_Ellipse_Center(ellipse, center);
  // Placement comes last, when the angles, length and radius are set, so that it works on the
  // finished segment and not on values left in a reused locseg.
  Set_Neuroseg_Position(locseg, center, NEUROSEG_CENTER);
  return locseg;
}
