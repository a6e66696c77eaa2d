/*
 * Scores a positioned segment against an image stack and adjusts its variables to raise that
 * score. A score builds the segment's filter field in the thread's scratch field, moves it from
 * the shape's frame into the stack and hands it to the stack sampler. A fit packs the segment into
 * a flat parameter array with the z scale last; the fitter then calls an objective, which rebuilds
 * a temporary segment from the array and scores it. The fits share fit_locseg, which puts a cache
 * of recent results in front of the Local_Neuroseg_Score_R objective. Once the fitted variables
 * are back in the segment, it is scored once more for the return value.
 */
#include "vq_local_neuroseg_fit.h"

#include <cmath>
#include <cstring>

#include "vq_error.h"
#include "vq_geo3d_point_array.h"
#include "vq_geo3d_utils.h"
#include "vqp_flat_field.hpp"
#include "vqp_local_neuroseg.hpp"
#include "vqp_model_fit.hpp"
#include "vqp_segment_scratch.hpp"

namespace {

using vq::neuroseg::Delta;

// The translation from the shape's own frame to the stack: the segment's bottom minus the shape's.
void local_neuroseg_field_shift(const Local_Neuroseg *locseg, double *offset)
{
  // Taking the difference allows for a shape whose own bottom is not at the origin: with a shape
  // bottom of (1, 0, 0) and a segment bottom of (11, 20, 5) the offset is (10, 20, 5).
  double shape_bottom[3];
  Neuroseg_Bottom(&locseg->seg, shape_bottom);
  double bottom[3];
  Local_Neuroseg_Bottom(locseg, bottom);
  for (int i = 0; i < 3; ++i) {
    offset[i] = bottom[i] - shape_bottom[i];
  }
}

// Moves the field's points in place, so it must be applied exactly once to a freshly built field.
// A null field, the builder's answer for a segment without one, passes through as null.
Geo3d_Scalar_Field *shifted(const Local_Neuroseg *locseg, Geo3d_Scalar_Field *field)
{
  if (field != nullptr) {
    double offset[3];
    local_neuroseg_field_shift(locseg, offset);
    Geo3d_Point_Array_Translate(field->points, field->size, offset[0], offset[1], offset[2]);
  }
  return field;
}

Local_Neuroseg scratch_segment(const double *var, const double *weight)
{
  Local_Neuroseg seg;
  // The loop below sets just the eleven variables, so the defaults have to come first to give the
  // rest of the struct defined values.
  Default_Local_Neuroseg(&seg);
  for (int i = 0; i < LOCAL_NEUROSEG_NPARAM; ++i) {
    if (weight == nullptr) {
      Local_Neuroseg_Set_Var(&seg, i, var[i]);
    } else {
      Local_Neuroseg_Set_Var_W(&seg, i, var[i], weight[i]);
    }
  }
  return seg;
}

struct Locseg_Traits {
  using Model = Local_Neuroseg;
  // One more than the segment's variables: the last slot carries the z scale, which the objectives
  // read at index LOCAL_NEUROSEG_NPARAM.
  static constexpr int nparam = LOCAL_NEUROSEG_NPARAM + 1;
  static void pack(const Model *m, double z_scale, double *param) { Local_Neuroseg_Param_Array(m, z_scale, param); }
  static void unpack(Model *m, const double *param)
  {
    // Stops before the trailing z scale, which has no place in the segment. Pack and unpack must
    // keep the same index order, or a fit would put values into the wrong variables.
    for (int i = 0; i < LOCAL_NEUROSEG_NPARAM; ++i) {
      Local_Neuroseg_Set_Var(m, i, param[i]);
    }
  }
  static const double *delta() { return Delta; }
};

/*
  The scores of a fit's recent parameter arrays. The fitter asks again for what it has just had: the
  gradient starts at the point the line search has just accepted, the first search scores the
  starting point twice, and a failing search along the gradient repeats the trials of the failed
  conjugate one. An array equal bit for bit to a remembered one gets the remembered score and
  score record, which is what scoring it again would give; the objective has no other effect.
*/
class Recent_Scores {
 public:
  Recent_Scores(Continuous_Score_f score, Receptor_Score_Workspace *ws) : score_(score), ws_(ws) {}

  // Stands in for the real score function during a fit. The fitter's pair holds the stack and, in
  // the place where the score expects its workspace, this object.
  static double objective(const double *var, const void *param)
  {
    auto *self = static_cast<Recent_Scores *>(vq::fit_arg(param));
    for (const Entry &e : self->entries_) {
      // The comparison is of bytes, not of numbers: 0.0 and -0.0 count as different, which costs
      // one extra scoring but cannot return a wrong score.
      if (e.used && memcmp(e.var, var, sizeof e.var) == 0) {
        // A hit must also restore the score record, so that the workspace ends up as if the array
        // had been scored again.
        self->ws_->fs = e.fs;
        return e.score;
      }
    }
    // The wrapped score needs the pair it would get without the cache, so the workspace goes back
    // into the second slot.
    const void *inner[2] = {vq::fit_stack(param), self->ws_};
    // The entries form a ring: after sixteen stored arrays the next one replaces the oldest.
    Entry &e = self->entries_[self->next_];
    self->next_ = (self->next_ + 1) % capacity;
    memcpy(e.var, var, sizeof e.var);
    e.score = self->score_(var, inner);
    e.fs = self->ws_->fs;
    e.used = true;
    return e.score;
  }

 private:
  static constexpr int capacity = 16;
  struct Entry {
    double var[Locseg_Traits::nparam];
    double score;
    Stack_Fit_Score fs;
    // Guards the other members, which hold nothing meaningful until the entry is first filled.
    bool used = false;
  };
  Continuous_Score_f score_;
  Receptor_Score_Workspace *ws_;
  Entry entries_[capacity];
  int next_ = 0;
};

double fit_locseg(Local_Neuroseg *locseg, const Stack *stack, double z_scale, const int *var_index, int nvar,
                  int *var_link, double *var_min, double *var_max, Continuous_Score_f score, void *arg)
{
  vq::Model_Fit_Request request = {var_index, nvar, var_link, score, Local_Neuroseg_Validate,
                                   var_min,   var_max, arg,     0.001, vq::Fit_Weights::normalised};
  // The test also protects the cast: with Local_Neuroseg_Score_Gvm, arg is a mask stack and not a
  // workspace.
  if (score == Local_Neuroseg_Score_R) {
    // Lives for one fit, so remembered scores cannot be reused with another stack or workspace.
    // The request keeps a pointer to it, so it has to outlive the fit_model call.
    Recent_Scores recent(score, static_cast<Receptor_Score_Workspace *>(arg));
    request.score = Recent_Scores::objective;
    request.arg = &recent;
    return vq::fit_model<Locseg_Traits>(locseg, z_scale, stack, request);
  }
  return vq::fit_model<Locseg_Traits>(locseg, z_scale, stack, request);
}

void wrap_angles(Local_Neuroseg *locseg)
{
  locseg->seg.theta = Normalize_Radian(locseg->seg.theta);
  locseg->seg.psi = Normalize_Radian(locseg->seg.psi);
}

bool missing(const Local_Neuroseg *locseg, const Stack *stack)
{
  if (locseg == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return true;
  }
  return false;
}

// The default bounds of _P and _Pm by parameter index.
struct Default_Bounds {
  // The arrays cover all twelve parameter indices and are not const because the fits take their
  // bounds as double pointers.
  double min[12];
  double max[12];
  Default_Bounds()
  {
    // All indices start unbounded; the rows below then narrow some of them. The row {4, 2.0,
    // 30.0}, for example, keeps the height between 2 and 30.
    for (int i = 0; i < 12; ++i) {
      min[i] = -Infinity;
      max[i] = Infinity;
    }
    const struct {
      int index;
      double lo, hi;
    } rows[] = {{0, 0.5, 50.0}, {1, -4.0, 4.0}, {4, 2.0, 30.0}, {5, 0.0, NEUROSEG_MAX_CURVATURE},
                {7, 0.2, 20.0}, {11, 0.5, 6.0}};
    for (const auto &r : rows) {
      min[r.index] = r.lo;
      max[r.index] = r.hi;
    }
  }
};

}  // namespace

/* Filter fields */

extern "C" Geo3d_Scalar_Field *Local_Neuroseg_Field_S(const Local_Neuroseg *locseg, Neuroseg_Field_f field_func,
                                                      Geo3d_Scalar_Field *field) noexcept
{
  vq::neuroseg::Flat_Field flat;
  // When the flat form is available, rotation and shift are applied in one placing step. Otherwise
  // the general builder below makes the field and shifted moves it.
  if (vq::neuroseg::flat_field(&locseg->seg, field_func, false, &flat)) {
    // Allocates after flat_field has succeeded, so a failed attempt leaves nothing to release on
    // the way to the general builder.
    if (field == nullptr) {
      field = Make_Geo3d_Scalar_Field(NEUROSEG_DEFAULT_H_SLICE * NEUROSEG_SLICE_FIELD_CAPACITY);
    }
    double offset[3];
    local_neuroseg_field_shift(locseg, offset);
    vq::neuroseg::place_flat_field(flat, locseg->seg.theta, locseg->seg.psi, offset, field);
    return field;
  }
  return shifted(locseg, Neuroseg_Field_S_Fast(&locseg->seg, field_func, field));
}

extern "C" Geo3d_Scalar_Field *Local_Neuroseg_Field_Sp(const Local_Neuroseg *locseg, Neuroseg_Field_f field_func,
                                                       Geo3d_Scalar_Field *field) noexcept
{
  return shifted(locseg, Neuroseg_Field_Sp(&locseg->seg, field_func, field));
}

extern "C" Geo3d_Scalar_Field *Local_Neuroseg_Field_Z(const Local_Neuroseg *locseg, double z, double step,
                                                      Neuroseg_Field_f, Geo3d_Scalar_Field *field) noexcept
{
  return shifted(locseg, Neuroseg_Field_Z(&locseg->seg, z, step, field));
}

/* Scores */

extern "C" double Local_Neuroseg_Score_P(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                         Stack_Fit_Score *fs) noexcept
{
  // Written as a negated conjunction because comparisons with NaN are false, which sends NaN to
  // the early return as well.
  if (!(locseg->seg.r1 > 0.0 && locseg->seg.scale > 0.0)) {
    return 0.0;
  }
  const Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(locseg, nullptr, vq::neuroseg::score_scratch.get());
  return Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, fs);
}

extern "C" double Local_Neuroseg_Score_Pm(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                          const Stack *mask, Stack_Fit_Score *fs) noexcept
{
  // The field lives in the thread's scratch space and the next score on this thread overwrites it,
  // so its pointer must not be kept.
  const Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(locseg, nullptr, vq::neuroseg::score_scratch.get());
  if (field == nullptr) {
    return 0.0;
  }
  return Geo3d_Scalar_Field_Stack_Score_M(field, stack, z_scale, mask, fs);
}

extern "C" double Local_Neuroseg_Score_W(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                         Receptor_Score_Workspace *ws) noexcept
{
  const Geo3d_Scalar_Field *field =
      Local_Neuroseg_Field_S(locseg, ws->field_func, vq::neuroseg::score_scratch.get());
  if (field == nullptr) {
    return 0.0;
  }
  // The mask is optional here. Both branches write their statistics into the workspace's own
  // record, which Recent_Scores copies after the call.
  if (ws->mask != nullptr) {
    return Geo3d_Scalar_Field_Stack_Score_M(field, stack, z_scale, ws->mask, &ws->fs);
  }
  return Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, &ws->fs);
}

/* Variables */

extern "C" int Local_Neuroseg_Var(Local_Neuroseg *locseg, double *var[]) noexcept
{
  const int n = Neuroseg_Var(&locseg->seg, var);
  // The position addresses follow directly after those of the shape. This order defines the
  // variable indices that the setter, the bounds and the parameter arrays rely on.
  return n + Neuropos_Var(locseg->pos, var + n);
}

extern "C" void Local_Neuroseg_Set_Var(Local_Neuroseg *locseg, int var_index, double value) noexcept
{
  if (var_index < NEUROSEG_NPARAM) {
    Neuroseg_Set_Var(&locseg->seg, var_index, value);
  } else {
    // Position variables are numbered from 0 in their own setter: index 9 becomes 1, the y
    // coordinate.
    Neuropos_Set_Var(locseg->pos, var_index - NEUROSEG_NPARAM, value);
  }
}

extern "C" void Local_Neuroseg_Set_Var_W(Local_Neuroseg *seg, int var_index, double value, double weight) noexcept
{
  Local_Neuroseg_Set_Var(seg, var_index, value * weight);
}

extern "C" int Local_Neuroseg_Param_Array(const Local_Neuroseg *locseg, double z_scale, double *param) noexcept
{
  double *var[LOCAL_NEUROSEG_NPARAM];
  // The cast is needed because Local_Neuroseg_Var hands out writable addresses; they are only read
  // here.
  Local_Neuroseg_Var(const_cast<Local_Neuroseg *>(locseg), var);
  for (int i = 0; i < LOCAL_NEUROSEG_NPARAM; ++i) {
    param[i] = *var[i];
  }
  param[LOCAL_NEUROSEG_NPARAM] = z_scale;
  return LOCAL_NEUROSEG_NPARAM + 1;
}

extern "C" int Local_Neuroseg_Param_Array_W(const Local_Neuroseg *seg, double z_scale, const double *weight,
                                            double *param) noexcept
{
  const int n = Local_Neuroseg_Param_Array(seg, z_scale, param);
  for (int i = 0; i < LOCAL_NEUROSEG_NPARAM; ++i) {
    // The inverse of Local_Neuroseg_Set_Var_W, which multiplies by the same weight, so no weight
    // may be 0.
    param[i] /= weight[i];
  }
  return n;
}

extern "C" void Local_Neuroseg_Validate(double *var, const double *var_min, const double *var_max,
                                        const void *) noexcept
{
  // A NaN entry passes through unchanged, since both comparisons are false for it.
  for (int i = 0; i < LOCAL_NEUROSEG_NPARAM; ++i) {
    if (var[i] < var_min[i]) {
      var[i] = var_min[i];
    } else if (var[i] > var_max[i]) {
      var[i] = var_max[i];
    }
  }
  // The cone may narrow to 0.5 over the height (h here, not h - 1 as in c').
  if (var[1] < 0.0) {
    // Uses r1 and h as already clamped above, so this has to follow the loop. With r1 = 2, h = 10
    // and c = -1 the limit is (0.5 - 2) / 10 = -0.15, and c is raised to -0.15; a c of -0.1 would
    // stay.
    var[1] = dmax2(var[1], (0.5 - var[0]) / var[4]);
  }
}

/* Objectives */

extern "C" double Local_Neuroseg_Score_G(const double *var, const Stack *stack) noexcept
{
  const Local_Neuroseg seg = scratch_segment(var, nullptr);
  return Local_Neuroseg_Score_P(&seg, stack, var[LOCAL_NEUROSEG_NPARAM], nullptr);
}

extern "C" double Local_Neuroseg_Score_Gw(const double *var, const Stack *stack, const double *weight) noexcept
{
  const Local_Neuroseg seg = scratch_segment(var, weight);
  return Local_Neuroseg_Score_P(&seg, stack, var[LOCAL_NEUROSEG_NPARAM], nullptr);
}

extern "C" double Local_Neuroseg_Score_Gv(const double *var, const void *param) noexcept
{
  return Local_Neuroseg_Score_G(var, static_cast<const Stack *>(param));
}

extern "C" double Local_Neuroseg_Score_Gvw(const double *var, const void *param) noexcept
{
  // Here the array entries count in units of the step table, so each is multiplied by its step
  // before it reaches the segment.
  return Local_Neuroseg_Score_Gw(var, static_cast<const Stack *>(param), Delta);
}

extern "C" double Local_Neuroseg_Score_R(const double *var, const void *param) noexcept
{
  const Local_Neuroseg seg = scratch_segment(var, nullptr);
  return Local_Neuroseg_Score_W(&seg, vq::fit_stack(param), var[LOCAL_NEUROSEG_NPARAM],
                                static_cast<Receptor_Score_Workspace *>(vq::fit_arg(param)));
}

extern "C" double Local_Neuroseg_Score_Gvm(const double *var, const void *param) noexcept
{
  // The second slot of the fitter's pair holds the mask stack here, where Local_Neuroseg_Score_R
  // expects a workspace.
  const Local_Neuroseg seg = scratch_segment(var, nullptr);
  return Local_Neuroseg_Score_Pm(&seg, vq::fit_stack(param), var[LOCAL_NEUROSEG_NPARAM],
                                 static_cast<const Stack *>(vq::fit_arg(param)), nullptr);
}

/* Fits */

extern "C" double Fit_Local_Neuroseg_Pr(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                        int *var_link, double *var_min, double *var_max, double z_scale,
                                        Stack_Fit_Score *fs) noexcept
{
  if (missing(locseg, stack)) {
    return 0.0;
  }
  Receptor_Score_Workspace sws{};
  // The fit runs on this private workspace, so the caller's fs plays no part in the search and is
  // filled by the closing score alone.
  Default_Receptor_Score_Workspace(&sws);
  fit_locseg(locseg, stack, z_scale, var_index, nvar, var_link, var_min, var_max, Local_Neuroseg_Score_R, &sws);
  wrap_angles(locseg);
  return Local_Neuroseg_Score_P(locseg, stack, z_scale, fs);
}

extern "C" double Fit_Local_Neuroseg_Pr_M(Local_Neuroseg *locseg, const Stack *stack, const int *var_index,
                                          int nvar, int *var_link, double *var_min, double *var_max,
                                          double z_scale, const Stack *mask, Stack_Fit_Score *fs) noexcept
{
  if (missing(locseg, stack)) {
    return 0.0;
  }
  // The const is cast away to fit the untyped argument slot; the objective turns it back into a
  // const Stack.
  fit_locseg(locseg, stack, z_scale, var_index, nvar, var_link, var_min, var_max, Local_Neuroseg_Score_Gvm,
             const_cast<Stack *>(mask));
  return Local_Neuroseg_Score_Pm(locseg, stack, z_scale, mask, fs);
}

extern "C" double Fit_Local_Neuroseg_P(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                       int *var_link, double z_scale, Stack_Fit_Score *fs) noexcept
{
  // The bounds live on this stack frame, which is enough because the fit has finished with them
  // when the call returns.
  Default_Bounds bounds;
  return Fit_Local_Neuroseg_Pr(locseg, stack, var_index, nvar, var_link, bounds.min, bounds.max, z_scale, fs);
}

extern "C" double Fit_Local_Neuroseg_Pm(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                        int *var_link, double z_scale, const Stack *mask,
                                        Stack_Fit_Score *fs) noexcept
{
  Default_Bounds bounds;
  return Fit_Local_Neuroseg_Pr_M(locseg, stack, var_index, nvar, var_link, bounds.min, bounds.max, z_scale, mask,
                                 fs);
}

extern "C" double Fit_Local_Neuroseg_W(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                       Receptor_Fit_Workspace *ws) noexcept
{
  if (missing(locseg, stack)) {
    return 0.0;
  }
  fit_locseg(locseg, stack, z_scale, ws->var_index, ws->nvar, ws->var_link, ws->var_min, ws->var_max,
             Local_Neuroseg_Score_R, ws->sws);
  wrap_angles(locseg);
  // The closing score runs on the wrapped angles and the caller's z_scale, even when the z scale
  // was among the fitted variables.
  return Local_Neuroseg_Score_W(locseg, stack, z_scale, ws->sws);
}
