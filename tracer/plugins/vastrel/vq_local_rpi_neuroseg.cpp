/*
 * Adapts the rectangular segment with a stack position to the shared scoring and fitting
 * templates. One variable order, shape first and position after it, is set by the function that
 * hands out the addresses, and the setter, parameter array and index mapping follow it. A fit
 * packs the segment into an array, lets the fitter call the objective, which rebuilds a scratch
 * segment for each trial, and writes the result back. Scoring builds a field, moves it into the
 * stack, samples it and frees it. The optimiser first runs coarse searches on a converted
 * Local_Neuroseg, then converts back and fits.
 */
#include "vq_local_rpi_neuroseg.h"

#include <cstdio>
#include <cstdlib>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_local_neuroseg_search.h"
#include "vq_neuropos.h"
#include "vqp_locale.hpp"
#include "vqp_model_fit.hpp"
#include "vqp_receptor.hpp"
#include "vqp_slice_model.hpp"

namespace {

// Gives the mask template the number of shape variables, which is also the index where the
// position variables begin.
struct Rpi_Variables {
  static constexpr int nshape = RPI_NEUROSEG_NPARAM;
};

// The shape's steps, then the position's and the z scale's.
constexpr double Delta[LOCAL_RPI_NEUROSEG_NPARAM + 1] = {0.015, 0.015, 0.5, 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 0.5, 0.1};

// The adapter through which vq::fit_model reads and writes this segment. The count of 11, the
// packed array and Delta must agree in length and order, with the z scale last.
struct Rpi_Fit {
  using Model = Local_Rpi_Neuroseg;
  static constexpr int nparam = LOCAL_RPI_NEUROSEG_NPARAM + 1;
  static void pack(const Model *locseg, double z_scale, double *param)
  {
    Local_Rpi_Neuroseg_Param_Array(locseg, z_scale, param);
  }
  // Writes back ten values only. The z scale in param[10] has no place in the segment, so a value
  // fitted for it is not kept here.
  static void unpack(Model *locseg, const double *param)
  {
    for (int i = 0; i < LOCAL_RPI_NEUROSEG_NPARAM; ++i) {
      Local_Rpi_Neuroseg_Set_Var(locseg, i, param[i]);
    }
  }
  static const double *delta() { return Delta; }
};

// Shared by both public fits. The angles are wrapped after the fit because the optimiser may step
// past a full turn or below zero: a theta of -0.1 comes back as about 6.183, the same direction.
void fit(Local_Rpi_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar, int *var_link,
         double *var_min, double *var_max, double z_scale, Receptor_Score_Workspace *sws)
{
  // The initialiser is positional, so its order must match the members of Model_Fit_Request. The
  // 0.001 is the minimum gradient.
  const vq::Model_Fit_Request request = {var_index, nvar,    var_link, Local_Rpi_Neuroseg_Score_R,
                                         Local_Rpi_Neuroseg_Validate, var_min, var_max, sws,
                                         0.001,     vq::Fit_Weights::normalised};
  vq::fit_model<Rpi_Fit>(locseg, z_scale, stack, request);
  locseg->seg.theta = Normalize_Radian(locseg->seg.theta);
  locseg->seg.psi = Normalize_Radian(locseg->seg.psi);
}

}  // namespace

/* Lifecycle and text */

extern "C" void Default_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *locseg) noexcept
{
  Default_Rpi_Neuroseg(&locseg->seg);
  locseg->pos[0] = locseg->pos[1] = locseg->pos[2] = 0.0;
}

extern "C" void Clean_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *locseg) noexcept { Default_Local_Rpi_Neuroseg(locseg); }

extern "C" Local_Rpi_Neuroseg *New_Local_Rpi_Neuroseg(void) noexcept
{
  auto *locseg =
      static_cast<Local_Rpi_Neuroseg *>(Guarded_Malloc(sizeof(Local_Rpi_Neuroseg), "New_Local_Rpi_Neuroseg"));
  Default_Local_Rpi_Neuroseg(locseg);
  return locseg;
}

// The record owns no further memory, so one free releases it, and null is accepted.
extern "C" void Delete_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *obj) noexcept { free(obj); }

extern "C" void Kill_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *obj) noexcept { free(obj); }

extern "C" void Print_Local_Rpi_Neuroseg(const Local_Rpi_Neuroseg *locseg) noexcept
{
  vq::C_Locale_Scope c_locale;
  Print_Rpi_Neuroseg(&locseg->seg);
  printf("Position: (%g, %g, %g)\n", locseg->pos[0], locseg->pos[1], locseg->pos[2]);
}

/* Variables */

extern "C" int Local_Rpi_Neuroseg_Var(Local_Rpi_Neuroseg *locseg, double *var[]) noexcept
{
  // The shape fills the first n slots and the position follows at var + n. The addresses point
  // into locseg, so they hold only while that record lives. Changing this order renumbers the
  // variables for Delta, the masks and the fit bounds.
  const int n = Rpi_Neuroseg_Var(&locseg->seg, var);
  return n + Neuropos_Var(locseg->pos, var + n);
}

extern "C" void Local_Rpi_Neuroseg_Set_Var(Local_Rpi_Neuroseg *locseg, int var_index, double value) noexcept
{
  vq::slice::shape_set_var<LOCAL_RPI_NEUROSEG_NPARAM>(locseg, var_index, value, Local_Rpi_Neuroseg_Var);
}

extern "C" int Local_Rpi_Neuroseg_Var_Mask_To_Index(Bitmask_t neuroseg_mask, Bitmask_t neuropos_mask,
                                                    int *index) noexcept
{
  // For example, shape bits 0 and 2 with position bit 1 give the indices 0, 2 and 8, and a total
  // of 3.
  return vq::slice::mask_to_index<Rpi_Variables>(neuroseg_mask, neuropos_mask, index);
}

extern "C" int Local_Rpi_Neuroseg_Param_Array(const Local_Rpi_Neuroseg *locseg, double z_scale, double *param) noexcept
{
  // param needs room for 11 values although 10 is returned: the z scale goes in after the counted
  // variables.
  vq::slice::var_param_array<LOCAL_RPI_NEUROSEG_NPARAM>(locseg, z_scale, param, Local_Rpi_Neuroseg_Var);
  return LOCAL_RPI_NEUROSEG_NPARAM;
}

extern "C" void Local_Rpi_Neuroseg_Validate(double *var, const double *var_min, const double *var_max,
                                            const void *) noexcept
{
  // Only the first ten values are clamped, so the bounds need ten entries and a z scale in var[10]
  // passes through unchanged.
  darray_threshold(var, LOCAL_RPI_NEUROSEG_NPARAM, var_min, var_max);
}

/* Field and scores */

extern "C" Geo3d_Scalar_Field *Local_Rpi_Neuroseg_Field(const Local_Rpi_Neuroseg *locseg,
                                                        Geo3d_Scalar_Field *field) noexcept
{
  // The shape's field is built about the origin and then shifted. The null test keeps a shape
  // without a field from reaching the translation.
  field = Rpi_Neuroseg_Field(&locseg->seg, field);
  if (field != nullptr) {
    Geo3d_Scalar_Field_Translate(field, locseg->pos[0], locseg->pos[1], locseg->pos[2]);
  }
  return field;
}

extern "C" double Local_Rpi_Neuroseg_Score_P(const Local_Rpi_Neuroseg *locseg, const Stack *stack, double z_scale,
                                             Stack_Fit_Score *fs) noexcept
{
  if (vq::receptor::null_arguments(locseg, stack)) {
    return 0.0;
  }
  // A new field is built for each score and released before returning, so nothing is kept between
  // calls.
  Geo3d_Scalar_Field *field = Local_Rpi_Neuroseg_Field(locseg, nullptr);
  if (field == nullptr) {
    return 0.0;
  }
  const double score = Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, fs);
  Kill_Geo3d_Scalar_Field(field);
  return score;
}

extern "C" double Local_Rpi_Neuroseg_Score_W(const Local_Rpi_Neuroseg *locseg, const Stack *stack, double z_scale,
                                             Receptor_Score_Workspace *ws) noexcept
{
  // Without a mask the work goes to Score_P, which makes its own null checks. The checks below
  // therefore serve the masked path alone, and a null argument is reported once.
  if (ws == nullptr || ws->mask == nullptr) {
    return Local_Rpi_Neuroseg_Score_P(locseg, stack, z_scale, ws == nullptr ? nullptr : &ws->fs);
  }
  if (vq::receptor::null_arguments(locseg, stack)) {
    return 0.0;
  }
  Geo3d_Scalar_Field *field = Local_Rpi_Neuroseg_Field(locseg, nullptr);
  if (field == nullptr) {
    return 0.0;
  }
  const double score = Geo3d_Scalar_Field_Stack_Score_M(field, stack, z_scale, ws->mask, &ws->fs);
  Kill_Geo3d_Scalar_Field(field);
  return score;
}

// Starts from a fresh default segment on each evaluation, so trial values never touch the segment
// being fitted. That segment changes only when the fitter's result is unpacked.
extern "C" double Local_Rpi_Neuroseg_Score_R(const double *var, const void *param) noexcept
{
  Local_Rpi_Neuroseg locseg;
  Default_Local_Rpi_Neuroseg(&locseg);
  for (int i = 0; i < LOCAL_RPI_NEUROSEG_NPARAM; ++i) {
    Local_Rpi_Neuroseg_Set_Var(&locseg, i, var[i]);
  }
  return Local_Rpi_Neuroseg_Score_W(&locseg, vq::fit_stack(param), var[LOCAL_RPI_NEUROSEG_NPARAM],
                                    static_cast<Receptor_Score_Workspace *>(vq::fit_arg(param)));
}

/* Fits */

extern "C" double Fit_Local_Rpi_Neuroseg_Pr(Local_Rpi_Neuroseg *locseg, const Stack *stack, const int *var_index,
                                            int nvar, int *var_link, double *var_min, double *var_max, double z_scale,
                                            Stack_Fit_Score *fs) noexcept
{
  if (locseg == nullptr || stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  // This workspace lives only for the fit. The returned score is computed afterwards with the
  // caller's fs, so it may be a different statistic from the one that guided the fit.
  Receptor_Score_Workspace *sws = New_Receptor_Score_Workspace();
  fit(locseg, stack, var_index, nvar, var_link, var_min, var_max, z_scale, sws);
  Kill_Receptor_Score_Workspace(sws);
  return Local_Rpi_Neuroseg_Score_P(locseg, stack, z_scale, fs);
}

extern "C" double Fit_Local_Rpi_Neuroseg_W(Local_Rpi_Neuroseg *locseg, const Stack *stack, double z_scale,
                                           Receptor_Fit_Workspace *ws) noexcept
{
  if (locseg == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return 0.0;
  }
  // The same ws->sws steers the fit and gives the returned score, so the two use one measure. ws
  // itself is read without a null test.
  fit(locseg, stack, ws->var_index, ws->nvar, ws->var_link, ws->var_min, ws->var_max, z_scale, ws->sws);
  return Local_Rpi_Neuroseg_Score_W(locseg, stack, z_scale, ws->sws);
}

extern "C" double Local_Rpi_Neuroseg_Optimize_W(Local_Rpi_Neuroseg *rpiseg, const Stack *stack, double z_scale,
                                                int option, Receptor_Fit_Workspace *ws) noexcept
{
  Local_Neuroseg locseg;
  // The defaults must come first, because the conversion sets only the angles, height, radius,
  // scale and position.
  Default_Local_Neuroseg(&locseg);
  Local_Rpi_Neuroseg_To_Local_Neuroseg(rpiseg, &locseg);
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  for (int i = 0; i < ws->pos_adjust; ++i) {
    Local_Neuroseg_Position_Adjust(&locseg, stack, z_scale);
  }
  Local_Neuroseg_Orientation_Search_C(&locseg, stack, z_scale, &fs);
  // Option 1 runs both the extra adjustments and the grid, 0 or less only the adjustments, 2 only
  // the grid, and 3 or more neither.
  if (option <= 1) {
    for (int i = 0; i < 3; ++i) {
      Local_Neuroseg_Position_Adjust(&locseg, stack, z_scale);
    }
  }
  if (option == 1 || option == 2) {
    // The grid spans 10 radii by 10 scales. Pairs whose product is not strictly between 0.5 and 30
    // are skipped, such as radius 1 with scale 0.5, or radius 10 with scale 3.
    Local_Neuroseg_R_Scale_Search(&locseg, stack, z_scale, 1.0, 10.0, 1.0, 0.5, 5.0, 0.5, &fs);
  }
  Local_Rpi_Neuroseg_From_Local_Neuroseg(rpiseg, &locseg);
  return Fit_Local_Rpi_Neuroseg_W(rpiseg, stack, z_scale, ws);
}

/* Conversions */

extern "C" Local_Neuroseg *Local_Rpi_Neuroseg_To_Local_Neuroseg(const Local_Rpi_Neuroseg *rpiseg,
                                                                Local_Neuroseg *locseg) noexcept
{
  if (locseg == nullptr) {
    locseg = New_Local_Neuroseg();
  }
  const Rpi_Neuroseg &s = rpiseg->seg;
  locseg->seg.theta = s.theta;
  locseg->seg.psi = s.psi;
  locseg->seg.h = s.length;
  // Half the rectangle's height becomes r1, and half its width over r1 becomes the scale: offsets
  // of ±3 vertically and ±6 horizontally give r1 3 and scale 2. r1 is set first because the next
  // line divides by it.
  locseg->seg.r1 = (s.top_offset - s.bottom_offset) / 2.0;
  locseg->seg.scale = ((s.right_offset - s.left_offset) / 2.0) / locseg->seg.r1;
  // An off-centre rectangle moves the converted position: left -1 and right 5 give an x offset of
  // 2. The offset is in the segment's own frame, so it is rotated in place before being added to
  // the stack position.
  double offset[3] = {(s.left_offset + s.right_offset) / 2.0, (s.bottom_offset + s.top_offset) / 2.0, 0.0};
  Rotate_XZ(offset, offset, 1, s.theta, s.psi, 0);
  for (int i = 0; i < 3; ++i) {
    locseg->pos[i] = rpiseg->pos[i] + offset[i];
  }
  return locseg;
}

extern "C" void Local_Rpi_Neuroseg_From_Local_Neuroseg(Local_Rpi_Neuroseg *rpiseg, const Local_Neuroseg *locseg) noexcept
{
  Rpi_Neuroseg &s = rpiseg->seg;
  s.theta = locseg->seg.theta;
  s.psi = locseg->seg.psi;
  s.length = locseg->seg.h;
  // Here r1 is the full height, not half of it: r1 4 and scale 1.5 give top 2, bottom -2, right 3
  // and left -3.
  s.top_offset = locseg->seg.r1 / 2.0;
  s.bottom_offset = -locseg->seg.r1 / 2.0;
  s.right_offset = locseg->seg.scale * locseg->seg.r1 / 2.0;
  s.left_offset = -s.right_offset;
  for (int i = 0; i < 3; ++i) {
    rpiseg->pos[i] = locseg->pos[i];
  }
}
