/*
 * Scores, searches and fits a strip-shaped receptor against one plane of an image stack. The unit
 * pattern of weighted points is built first, the receptor's transform then moves it into place,
 * and the stack is scored at the resulting points. Rect_Model hands these steps to the shared
 * templates in vq::receptor, which do the scoring and fitting. The fitter sees the receptor as a
 * flat array, so the variable order in Local_R2_Rect_Var, the steps in Delta and the parameter
 * array must agree. The transform stores the bottom point, not the centre, so code that turns the
 * strip in place must read the centre first and restore it afterwards.
 */
#include "vq_r2_rect.h"

#include <cmath>
#include <cstdlib>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_geo3d_transform.h"
#include "vq_guarded.h"
#include "vqp_locale.hpp"
#include "vqp_receptor.hpp"

namespace {

// From -1.6 to 1.6 in steps of 0.1 is 32 steps, hence 33 points; the 11 rows likewise span y from
// 0 to 1.
constexpr int Slice_Length = 33;
constexpr int Rows = 11;

// By parameter index; the z scale (6) is never stepped.
constexpr double Delta[LOCAL_R2_RECT_NPARAM + 1] = {0.1, 0.015, 1.0, 0.5, 0.5, 0.5, 0.0};

namespace receptor = vq::receptor;
using receptor::Field_Kind;

// Adapter passed as a template argument to the vq::receptor functions. It has static members only,
// so it carries no state and is never filled in.
struct Rect_Model {
  using Local = Local_R2_Rect;
  static constexpr int nvar = LOCAL_R2_RECT_NPARAM;
  // 33 * 11 = 363, exactly the number of points R2_Rect_Field writes; the two must change together
  // or a newly made field would be overrun.
  static constexpr int field_capacity = Slice_Length * Rows;
  static const double *delta() { return Delta; }
  static void reset(Local *rect) { Default_Local_R2_Rect(rect); }
  static void set_var(Local *rect, int i, double v) { Local_R2_Rect_Set_Var(rect, i, v); }
  static void param_array(const Local *rect, double z_scale, double *param)
  {
    Local_R2_Rect_Param_Array(rect, z_scale, param);
  }
  // Returned by reference so that a caller can change theta in the record itself.
  static double &angle(Local *rect) { return rect->transform.theta; }
  // f must not be null: R2_Rect_Field would then make a new field, and its pointer is dropped
  // here. A kind other than positive keeps the negative weights.
  static void field(const Local *rect, Field_Kind kind, Geo3d_Scalar_Field *f)
  {
    R2_Rect_Field(&rect->base, f);
    Receptor_Transform_Rect_2d_Apply(&rect->transform, f);
    if (kind == Field_Kind::positive) {
      receptor::clip_negative(f);
    }
  }
};

using M = Rect_Model;

}  // namespace

/* Lifecycle */

extern "C" void Default_Local_R2_Rect(Local_R2_Rect *rect) noexcept
{
  rect->base.z = 0;
  rect->transform = {1.0, 0.0, 10.0, 0.0, 0.0};
}

extern "C" void Clean_Local_R2_Rect(Local_R2_Rect *rect) noexcept { Default_Local_R2_Rect(rect); }

extern "C" Local_R2_Rect *New_Local_R2_Rect(void) noexcept
{
  auto *rect = static_cast<Local_R2_Rect *>(Guarded_Malloc(sizeof(Local_R2_Rect), "New_Local_R2_Rect"));
  Default_Local_R2_Rect(rect);
  return rect;
}

extern "C" void Delete_Local_R2_Rect(Local_R2_Rect *rect) noexcept { free(rect); }

// The record holds plain numbers and owns nothing, so there is nothing to clean before the memory
// goes.
extern "C" void Kill_Local_R2_Rect(Local_R2_Rect *rect) noexcept { free(rect); }

extern "C" Local_R2_Rect *Copy_Local_R2_Rect(const Local_R2_Rect *rect) noexcept
{
  auto *copy = static_cast<Local_R2_Rect *>(Guarded_Malloc(sizeof(Local_R2_Rect), "New_Local_R2_Rect"));
  *copy = *rect;
  return copy;
}

extern "C" void Set_Local_R2_Rect(Local_R2_Rect *rect, double x, double y, double z, double h, double theta,
                                  double r) noexcept
{
  // The braces follow the field order of the transform (r, theta, h, x, y), which differs from the
  // argument order.
  rect->transform = {r, theta, h, x, y};
  rect->base.z = receptor::plane_index(z);
}

/* Text and records */

extern "C" void Print_Local_R2_Rect(const Local_R2_Rect *rect) noexcept
{
  // Held until the function returns, so both printf calls write 1.5 and not 1,5 under a host
  // locale with a decimal comma.
  vq::C_Locale_Scope c_locale;
  const Receptor_Transform_Rect_2d &t = rect->transform;
  printf("r: %g; theta: %g; h: %g; ", t.r, t.theta, t.h);
  printf("Position: (%g, %g, %d)\n", t.x, t.y, rect->base.z);
}

extern "C" Local_R2_Rect *Local_R2_Rect_Fread(Local_R2_Rect *, FILE *) noexcept { vq_error(ERROR_PART_FUNC); }

extern "C" void Local_R2_Rect_Fwrite(const Local_R2_Rect *, FILE *) noexcept { vq_error(ERROR_PART_FUNC); }

/* Variables */

extern "C" int Local_R2_Rect_Var(Local_R2_Rect *rect, double *var[]) noexcept
{
  // This order defines the variable indices: index 1 is theta, so its step is Delta[1], 0.015. The
  // addresses point into the record, so writing through them changes it, and they last only as
  // long as it does.
  Receptor_Transform_Rect_2d &t = rect->transform;
  var[0] = &t.r;
  var[1] = &t.theta;
  var[2] = &t.h;
  var[3] = &t.x;
  var[4] = &t.y;
  return 5;
}

extern "C" void Local_R2_Rect_Set_Var(Local_R2_Rect *rect, int var_index, double value) noexcept
{
  receptor::set_var(rect, var_index, value, Local_R2_Rect_Var);
}

extern "C" int Local_R2_Rect_Var_Mask_To_Index(Bitmask_t mask, int *index) noexcept
{
  return Receptor_Transform_Rect_2d_Var_Mask_To_Index(mask, index);
}

// param needs room for seven values, one more than the count returned.
extern "C" int Local_R2_Rect_Param_Array(const Local_R2_Rect *rect, double z_scale, double *param) noexcept
{
  receptor::param_array(rect, z_scale, param, Local_R2_Rect_Var);
  return LOCAL_R2_RECT_NPARAM;
}

extern "C" void Local_R2_Rect_Validate(double *var, const double *var_min, const double *var_max, const void *) noexcept
{
  // Theta is clamped as a plain number, not wrapped: with bounds 0 and 6.28, -0.1 becomes 0 and
  // not 6.18.
  darray_threshold(var, LOCAL_R2_RECT_NPARAM, var_min, var_max);
}

/* Pattern and fields */

extern "C" void R2_Rect_Slice_Field(const R2_Rect *seg, coordinate_3d_t *pcoord, double *value, int *length) noexcept
{
  double x = -1.6;
  // Counting with an integer gives exactly 33 points, whatever rounding builds up in x.
  for (int i = 0; i < Slice_Length; ++i) {
    if (i > 0) {
      x += 0.1;
    }
    pcoord[i][0] = x;
    pcoord[i][1] = 0.0;
    pcoord[i][2] = seg->z;
    const double x2 = x * x;
    // Positive inside |x| < 1, zero at 1 and negative beyond, so a bright strip on a dark surround
    // scores high. At x = 0 the weight is 1, at 0.5 about 0.58, at 1.6 about -0.12.
    value[i] = std::exp(-x2) * (1.0 - x2);
  }
  *length = Slice_Length;
}

extern "C" Geo3d_Scalar_Field *R2_Rect_Field(const R2_Rect *seg, Geo3d_Scalar_Field *field) noexcept
{
  if (field == nullptr) {
    field = Make_Geo3d_Scalar_Field(M::field_capacity);
  }
  int length = 0;
  R2_Rect_Slice_Field(seg, field->points, field->values, &length);
  double y = 0.0;
  for (int row = 1; row < Rows; ++row) {
    y += 0.1;
    // Row 0 serves as the template for the others. Point i of a row sits at row * 33 + i, so the
    // last one is 10 * 33 + 32 = 362.
    coordinate_3d_t *points = field->points + row * Slice_Length;
    double *values = field->values + row * Slice_Length;
    for (int i = 0; i < Slice_Length; ++i) {
      points[i][0] = field->points[i][0];
      points[i][1] = y;
      points[i][2] = field->points[i][2];
      values[i] = field->values[i];
    }
  }
  // The size is set, not added to, so a reused field is overwritten from its start.
  field->size = Slice_Length * Rows;
  return field;
}

extern "C" Geo3d_Scalar_Field *Local_R2_Rect_Field(const Local_R2_Rect *rect, Geo3d_Scalar_Field *field) noexcept
{
  return receptor::local_field<M>(rect, Field_Kind::plain, field);
}

extern "C" Geo3d_Scalar_Field *Local_R2_Rect_Field_Sp(const Local_R2_Rect *rect, Geo3d_Scalar_Field *field) noexcept
{
  return receptor::local_field<M>(rect, Field_Kind::positive, field);
}

/* Scores */

extern "C" double Local_R2_Rect_Score_P(const Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                        Stack_Fit_Score *fs) noexcept
{
  return receptor::score_p<M>(rect, stack, z_scale, fs, Field_Kind::plain);
}

extern "C" double Local_R2_Rect_Score_W(const Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                        Receptor_Score_Workspace *ws) noexcept
{
  return receptor::score_w<M>(rect, stack, z_scale, ws, Field_Kind::plain);
}

extern "C" double Local_R2_Rect_Score_R(const double *var, const void *param) noexcept
{
  return receptor::objective<M>(var, param, Field_Kind::plain);
}

/* Fits */

extern "C" double Fit_Local_R2_Rect_Pr(Local_R2_Rect *rect, const Stack *stack, const int *var_index, int nvar,
                                       int *var_link, double *var_min, double *var_max, double z_scale,
                                       Stack_Fit_Score *fs) noexcept
{
  receptor::fit_fresh<M>(rect, stack, var_index, nvar, var_link, var_min, var_max, z_scale, Local_R2_Rect_Score_R,
                         Local_R2_Rect_Validate);
  // The fit scored through its own workspace, so the fitted strip is scored once more with the
  // caller's fs.
  return Local_R2_Rect_Score_P(rect, stack, z_scale, fs);
}

extern "C" double Fit_Local_R2_Rect_W(Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                      Receptor_Fit_Workspace *ws) noexcept
{
  return receptor::fit_w<M>(rect, stack, z_scale, ws, Local_R2_Rect_Score_R, Local_R2_Rect_Validate, Field_Kind::plain);
}

/* Position, searches and optimisation */

extern "C" void Local_R2_Rect_Center(const Local_R2_Rect *rect, coordinate_3d_t center) noexcept
{
  const Receptor_Transform_Rect_2d &t = rect->transform;
  // With theta 0, h 10 and the bottom at (0, 0) the centre is (0, 5); with theta pi/2 it is (-5,
  // 0).
  center[0] = t.x - std::sin(t.theta) * t.h / 2.0;
  center[1] = t.y + std::cos(t.theta) * t.h / 2.0;
  center[2] = rect->base.z;
}

extern "C" void Local_R2_Rect_Set_Center(Local_R2_Rect *rect, const coordinate_3d_t center) noexcept
{
  Receptor_Transform_Rect_2d &t = rect->transform;
  // The exact reverse of Local_R2_Rect_Center. It reads theta and h, so they must hold their final
  // values before the call.
  t.x = center[0] + std::sin(t.theta) * t.h / 2.0;
  t.y = center[1] - std::cos(t.theta) * t.h / 2.0;
  rect->base.z = receptor::plane_index(center[2]);
}

extern "C" void Local_R2_Rect_Bottom(const Local_R2_Rect *rect, coordinate_3d_t pos) noexcept
{
  pos[0] = rect->transform.x;
  pos[1] = rect->transform.y;
  pos[2] = rect->base.z;
}

extern "C" void Local_R2_Rect_Top(const Local_R2_Rect *rect, coordinate_3d_t pos) noexcept
{
  const Receptor_Transform_Rect_2d &t = rect->transform;
  pos[0] = t.x - std::sin(t.theta) * t.h;
  pos[1] = t.y + std::cos(t.theta) * t.h;
  pos[2] = rect->base.z;
}

extern "C" void Local_R2_Rect_Position_Adjust(Local_R2_Rect *rect, const Stack *stack, double z_scale) noexcept
{
  if (receptor::null_arguments(rect, stack)) {
    return;
  }
  coordinate_3d_t centroid;
  receptor::stack_centroid<M>(rect, stack, z_scale, centroid);
  // A weighted mean of equal plane numbers can round to just under 3 for plane 3, and plane_index
  // would truncate that to 2.
  centroid[2] = rect->base.z;
  Local_R2_Rect_Set_Center(rect, centroid);
}

extern "C" double Local_R2_Rect_R_Scale_Search(Local_R2_Rect *rect, const Stack *stack, double z_scale, double r_start,
                                               double r_end, double r_step, Receptor_Score_Workspace *ws) noexcept
{
  if (receptor::null_arguments(rect, stack)) {
    return 0.0;
  }
  double best_score = Local_R2_Rect_Score_W(rect, stack, z_scale, ws);
  // Written as a negation so that a NaN step also stops here; a zero step would never advance the
  // loop.
  if (!(r_step > 0.0)) {
    return best_score;
  }
  double best_r = rect->transform.r;
  // Rounding in the repeated sum can drop the end value: 0.1 to 0.3 by 0.1 reaches slightly more
  // than 0.3 and stops after two trials.
  for (double r = r_start; r <= r_end; r += r_step) {
    rect->transform.r = r;
    const double score = Local_R2_Rect_Score_W(rect, stack, z_scale, ws);
    // A tie keeps the earlier radius, and a NaN score cannot win.
    if (score > best_score) {
      best_score = score;
      best_r = r;
    }
  }
  // The loop leaves the last radius tried in the record, so the best one is put back.
  rect->transform.r = best_r;
  return best_score;
}

extern "C" double Local_R2_Rect_Orientation_Search_C(Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                                     Stack_Fit_Score *fs) noexcept
{
  if (receptor::null_arguments(rect, stack)) {
    return 0.0;
  }
  coordinate_3d_t center;
  // Taken before any turn: changing theta alone would swing the strip about its bottom point.
  Local_R2_Rect_Center(rect, center);
  receptor::Field_Buffer buffer;
  Local_R2_Rect_Field_Sp(rect, &buffer.field);
  double best_score = Geo3d_Scalar_Field_Stack_Score(&buffer.field, stack, z_scale, fs);
  double best_theta = rect->transform.theta;
  Local_R2_Rect candidate = *rect;
  // Runs through 0 to 6.2, which is 32 angles; the next, 6.4, is past a full turn.
  for (double theta = 0.0; theta < 2.0 * M_PI; theta += 0.2) {
    candidate.transform.theta = theta;
    // Must follow the theta assignment, since the bottom point is worked out from the new angle.
    // For centre (0, 5), h 10 and theta pi/2 the bottom becomes (5, 5).
    Local_R2_Rect_Set_Center(&candidate, center);
    Local_R2_Rect_Field_Sp(&candidate, &buffer.field);
    const double score = Geo3d_Scalar_Field_Stack_Score(&buffer.field, stack, z_scale, fs);
    if (score > best_score) {
      best_score = score;
      best_theta = theta;
    }
  }
  rect->transform.theta = best_theta;
  Local_R2_Rect_Set_Center(rect, center);
  return best_score;
}

extern "C" double Local_R2_Rect_Optimize_W(Local_R2_Rect *rect, const Stack *stack, double z_scale, int option,
                                           Receptor_Fit_Workspace *ws) noexcept
{
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  // ws is read here before rect and stack are checked, so it must not be null.
  for (int i = 0; i < ws->pos_adjust; ++i) {
    Local_R2_Rect_Position_Adjust(rect, stack, z_scale);
  }
  Local_R2_Rect_Orientation_Search_C(rect, stack, z_scale, &fs);
  // Option 0 or below only re-centres, 1 re-centres and searches the radius, 2 only searches the
  // radius, and 3 or above goes straight to the fit.
  if (option <= 1) {
    for (int i = 0; i < 3; ++i) {
      Local_R2_Rect_Position_Adjust(rect, stack, z_scale);
    }
  }
  if (option == 1 || option == 2) {
    Local_R2_Rect_R_Scale_Search(rect, stack, z_scale, 1.0, 10.0, 1.0, ws->sws);
  }
  return Fit_Local_R2_Rect_W(rect, stack, z_scale, ws);
}

/* Tests and conversions */

extern "C" int Local_R2_Rect_Hit_Test(const Local_R2_Rect *rect, double x, double y, double z) noexcept
{
  // An exact comparison: z = 3.0 matches plane 3, while 3.2 or NaN matches no plane.
  if (z != rect->base.z) {
    return 0;
  }
  const Receptor_Transform_Rect_2d &t = rect->transform;
  double p[3] = {x - t.x, y - t.y, 0.0};
  // The final 1 selects the inverse transform, worked in place on p.
  Scale_X_Rotate_Z(p, p, 1, t.r, t.theta, 1);
  // The half-unit shift makes a strip of h 10 cover the rows 0 to 9 above its bottom. With r 2,
  // theta 0 and the bottom at (0, 0), the point (1.5, 9.2) becomes (0.75, 9.2) and hits, while
  // (1.5, 9.7) misses.
  return std::fabs(p[0]) <= 1.0 && p[1] >= -0.5 && p[1] <= t.h - 0.5;
}

extern "C" Local_Neuroseg *Local_R2_Rect_To_Local_Neuroseg(const Local_R2_Rect *rect, Local_Neuroseg *locseg) noexcept
{
  if (locseg == nullptr) {
    locseg = New_Local_Neuroseg();
  }
  const Receptor_Transform_Rect_2d &t = rect->transform;
  locseg->seg.theta = -M_PI / 2.0;
  locseg->seg.psi = t.theta;
  locseg->seg.h = t.h;
  locseg->seg.r1 = t.r;
  locseg->seg.scale = 1.0;
  // The plane index is stored as the z position unchanged; no z scale is applied.
  Local_R2_Rect_Bottom(rect, locseg->pos);
  return locseg;
}
