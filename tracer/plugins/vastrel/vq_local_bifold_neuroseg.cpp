/*
 * Joins a bifold shape to a position in space, scores the result against an image stack and fits
 * its variables to that stack. Scoring builds the shape's field, moves it to the position and
 * hands it to the field scorer. For fitting, the model is flattened into an array with the z scale
 * behind its variables, and Local_Bifold_Neuroseg_Score_Gv rebuilds a model from such an array to
 * score it the same way. The order given by Local_Bifold_Neuroseg_Var ties parameters, steps and
 * bounds together, so a change there must be carried into the tables here.
 */
#include "vq_local_bifold_neuroseg.h"

#include <cstdio>
#include <cstdlib>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_neuropos.h"
#include "vqp_locale.hpp"
#include "vqp_model_fit.hpp"
#include "vqp_slice_model.hpp"

namespace {

struct Bifold_Variables {
  static constexpr int nshape = BIFOLD_NEUROSEG_NPARAM;
};

// One more than the model's variables: the z scale takes the last place, at index
// LOCAL_BIFOLD_NEUROSEG_NPARAM.
constexpr int Nparam = LOCAL_BIFOLD_NEUROSEG_NPARAM + 1;

// Steps by parameter index; the fitter also reads it as the weights of the active variables.
constexpr double Delta[Nparam] = {0.5, 0.5, 0.5, 0.5, 1.0, 0.05, 0.015, 0.015, 0.015, 0.015, 0.5, 0.5, 0.5, 0.1};

struct Bifold_Fit {
  using Model = Local_Bifold_Neuroseg;
  static constexpr int nparam = Nparam;
  static void pack(const Model *locbn, double z_scale, double *param)
  {
    Local_Bifold_Neuroseg_Param_Array(locbn, z_scale, param);
  }
  static void unpack(Model *locbn, const double *param)
  {
    // Stops short of the z scale, for which the model has no field.
    for (int i = 0; i < LOCAL_BIFOLD_NEUROSEG_NPARAM; ++i) {
      Local_Bifold_Neuroseg_Set_Var(locbn, i, param[i]);
    }
  }
  static const double *delta() { return Delta; }
};

}  // namespace

extern "C" Local_Bifold_Neuroseg *New_Local_Bifold_Neuroseg(void) noexcept
{
  auto *locbn = static_cast<Local_Bifold_Neuroseg *>(
      Guarded_Malloc(sizeof(Local_Bifold_Neuroseg), "New_Local_Bifold_Neuroseg"));
  // The block from the allocator has no defined contents until this reset.
  Reset_Local_Bifold_Neuroseg(locbn);
  return locbn;
}

extern "C" void Reset_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn) noexcept
{
  Reset_Bifold_Neuroseg(&locbn->bn);
  locbn->pos[0] = locbn->pos[1] = locbn->pos[2] = 0.0;
}

extern "C" void Delete_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn) noexcept { free(locbn); }

extern "C" void Set_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn, double r1, double r2, double r3, double r4,
                                          double h, double knot, double theta2, double psi2, double theta, double psi,
                                          double x, double y, double z) noexcept
{
  Set_Bifold_Neuroseg(&locbn->bn, r1, r2, r3, r4, h, knot, theta2, psi2, theta, psi);
  locbn->pos[0] = x;
  locbn->pos[1] = y;
  locbn->pos[2] = z;
}

extern "C" void Print_Local_Bifold_Neuroseg(const Local_Bifold_Neuroseg *locbn) noexcept
{
  // Keeps the decimal separator a point whatever locale the host program has set.
  vq::C_Locale_Scope c_locale;
  const Bifold_Neuroseg &bn = locbn->bn;
  printf("Local bifold neuroseg: \n");
  printf("Bifold neuroseg: r: (%g, %g, %g, %g); h: (%g, %g), orientation 2: (%g, %g), overall orientation: (%g, "
         "%g); position (%g, %g, %g)\n",
         bn.r1, bn.r2, bn.r3, bn.r4, bn.h, bn.knot, bn.theta2, bn.psi2, bn.theta, bn.psi, locbn->pos[0],
         locbn->pos[1], locbn->pos[2]);
}

extern "C" int Local_Bifold_Neuroseg_Var(Local_Bifold_Neuroseg *locbn, double *var[]) noexcept
{
  const int n = Bifold_Neuroseg_Var(&locbn->bn, var);
  // The position's pointers go in behind the n of the shape, so position indices start at n. The
  // pointers lead into locbn and are valid only as long as it is.
  return n + Neuropos_Var(locbn->pos, var + n);
}

extern "C" void Local_Bifold_Neuroseg_Set_Var(Local_Bifold_Neuroseg *locbn, int var_index, double value) noexcept
{
  // The variable is found through the pointer list, so indices here mean the same as in
  // Local_Bifold_Neuroseg_Var.
  vq::slice::shape_set_var<LOCAL_BIFOLD_NEUROSEG_NPARAM>(locbn, var_index, value, Local_Bifold_Neuroseg_Var);
}

extern "C" int Local_Bifold_Neuroseg_Var_Mask_To_Index(Bitmask_t plane_mask, Bitmask_t neuropos_mask,
                                                       int *index) noexcept
{
  return vq::slice::mask_to_index<Bifold_Variables>(plane_mask, neuropos_mask, index);
}

extern "C" int Local_Bifold_Neuroseg_Param_Array(const Local_Bifold_Neuroseg *locbn, double z_scale,
                                                 double *param) noexcept
{
  vq::slice::var_param_array<LOCAL_BIFOLD_NEUROSEG_NPARAM>(locbn, z_scale, param, Local_Bifold_Neuroseg_Var);
  return Nparam;
}

extern "C" void Local_Bifold_Neuroseg_Validate(double *var, const double *var_min, const double *var_max,
                                               const void *) noexcept
{
  // Applies the bounds to the model's own variables; the z scale behind them is left as it is.
  darray_threshold(var, LOCAL_BIFOLD_NEUROSEG_NPARAM, var_min, var_max);
}

extern "C" Geo3d_Scalar_Field *Local_Bifold_Neuroseg_Field(const Local_Bifold_Neuroseg *locbn,
                                                           Geo3d_Scalar_Field *field) noexcept
{
  field = Bifold_Neuroseg_Field(&locbn->bn, field);
  // The position is applied last, as a shift of the finished field. A null field is passed on to
  // the caller.
  if (field != nullptr) {
    Geo3d_Scalar_Field_Translate(field, locbn->pos[0], locbn->pos[1], locbn->pos[2]);
  }
  return field;
}

extern "C" double Local_Bifold_Neuroseg_Score(const Local_Bifold_Neuroseg *locbn, const Stack *stack, double z_scale,
                                              Stack_Fit_Score *fs) noexcept
{
  if (locbn == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return 0.0;
  }
  // With no field given, a new one is made; it belongs to this function and is released once the
  // score is taken.
  Geo3d_Scalar_Field *field = Local_Bifold_Neuroseg_Field(locbn, nullptr);
  if (field == nullptr) {
    return 0.0;
  }
  const double score = Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, fs);
  Kill_Geo3d_Scalar_Field(field);
  return score;
}

extern "C" double Local_Bifold_Neuroseg_Score_G(const double *var, const Stack *stack) noexcept
{
  // Scoring works on a local model, so trial values never reach the caller's. The array must hold
  // the z scale after the variables, since it is read below.
  Local_Bifold_Neuroseg locbn;
  Reset_Local_Bifold_Neuroseg(&locbn);
  for (int i = 0; i < LOCAL_BIFOLD_NEUROSEG_NPARAM; ++i) {
    Local_Bifold_Neuroseg_Set_Var(&locbn, i, var[i]);
  }
  return Local_Bifold_Neuroseg_Score(&locbn, stack, var[LOCAL_BIFOLD_NEUROSEG_NPARAM], nullptr);
}

extern "C" double Local_Bifold_Neuroseg_Score_Gv(const double *var, const void *param) noexcept
{
  // Adapts the score to the fitter's callback form, in which the stack arrives inside an untyped
  // argument.
  return Local_Bifold_Neuroseg_Score_G(var, vq::fit_stack(param));
}

extern "C" double Fit_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn, const Stack *stack, const int *var_index,
                                            int nvar, double z_scale, Stack_Fit_Score *fs) noexcept
{
  if (locbn == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return 0.0;
  }
  double var_min[Nparam];
  double var_max[Nparam];
  // Every parameter starts without limits. The lines below narrow 0 to 5 and 13, so 6 to 12 stay
  // unbounded.
  for (int i = 0; i < Nparam; ++i) {
    var_min[i] = -Infinity;
    var_max[i] = Infinity;
  }
  for (int i = 0; i < 4; ++i) {
    var_min[i] = 1.0;
    var_max[i] = 10.0;
  }
  var_min[4] = 1.0;
  var_max[4] = 30.0;  // as the cone's height
  var_min[5] = 0.1;
  var_max[5] = 0.9;
  var_min[13] = 0.5;
  var_max[13] = 6.0;
  // The request points at the local bound arrays, which therefore have to outlive the fit_model
  // call.
  const vq::Model_Fit_Request request = {var_index, nvar,    nullptr, Local_Bifold_Neuroseg_Score_Gv,
                                         Local_Bifold_Neuroseg_Validate, var_min, var_max, nullptr,
                                         1e-5,      vq::Fit_Weights::raw};
  vq::fit_model<Bifold_Fit>(locbn, z_scale, stack, request);
  // The request does not carry fs, so the fitted model is scored again to fill it, with the z
  // scale the caller passed in.
  return Local_Bifold_Neuroseg_Score(locbn, stack, z_scale, fs);
}
