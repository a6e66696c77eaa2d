/*
 * Provides a C interface for one circular slice placed in an image stack: making, saving, scoring,
 * fitting and stepping it. Most functions hand their work to the vq::slice templates, which learn
 * the slice's types, sizes and callbacks from Plane_Model. Fitting runs the other way round:
 * Fit_Local_Neuroseg_Plane sets bounds, vq::fit_model moves the slice's values through Plane_Fit,
 * and the slice is then scored afresh. Variable order is shared by the step table, the bounds and
 * the parameter array, so these must change together.
 */
#include "vq_local_neuroseg_plane.h"

#include <cstddef>
#include <cstdlib>

#include "vqp_locale.hpp"
#include "vqp_model_fit.hpp"
#include "vqp_slice_model.hpp"

static_assert(sizeof(Local_Neuroseg_Plane) == 64 && offsetof(Local_Neuroseg_Plane, pos) == 40,
              "the record file holds the shape, then the position");

namespace {

// Compile-time description passed to the vq::slice templates as M. It holds no data; its static
// functions forward to the C functions of the shape and of the placed slice, so both interfaces
// run the same code.
struct Plane_Model {
  using Shape = Neuroseg_Plane;
  using Local = Local_Neuroseg_Plane;
  static constexpr int nshape = NEUROSEG_PLANE_NPARAM;
  static constexpr int nvar = LOCAL_NEUROSEG_PLANE_NPARAM;
  static constexpr const char *label = "New_Local_Neuroseg_Plane";
  static int shape_var(Shape *np, double *var[]) { return Neuroseg_Plane_Var(np, var); }
  static void fill_field(const Shape *np, const double *pos, Geo3d_Scalar_Field *field)
  {
    vq::slice::fill_plane_field(np, pos, field);
  }
  static void reset(Local *locnp) { Reset_Local_Neuroseg_Plane(locnp); }
};

namespace slice = vq::slice;
using M = Plane_Model;

// Tells vq::fit_model how to turn a slice into a flat array and back. The array has nine entries,
// the eight variables and then the z scale.
struct Plane_Fit {
  using Model = Local_Neuroseg_Plane;
  static constexpr int nparam = LOCAL_NEUROSEG_PLANE_NPARAM + 1;
  static void pack(const Model *locnp, double z_scale, double *param)
  {
    Local_Neuroseg_Plane_Param_Array(locnp, z_scale, param);
  }
  static void unpack(Model *locnp, const double *param)
  {
    // Reads back eight of the nine entries. The z scale in param[8] has no place in the record, so
    // it is left out here.
    for (int i = 0; i < LOCAL_NEUROSEG_PLANE_NPARAM; ++i) {
      Local_Neuroseg_Plane_Set_Var(locnp, i, param[i]);
    }
  }
  // The fit's steps, by parameter index: r, theta, psi, offsets, position, z scale.
  static const double *delta()
  {
    // Static storage keeps the returned pointer valid after the call. The entries must stay in
    // variable order: the 0.015 steps belong to the two angles, and the last entry to the z scale.
    static constexpr double steps[LOCAL_NEUROSEG_PLANE_NPARAM + 1] = {0.5, 0.015, 0.015, 0.5, 0.5,
                                                                      0.5, 0.5,   0.5,   0.1};
    return steps;
  }
};

// Here param is what the fitter passes to its objective, and vq::fit_stack gets the stack out of
// it. Local_Neuroseg_Plane_Score_Gv instead takes param to be the stack itself, so the two
// callbacks cannot be swapped.
double fit_objective(const double *var, const void *param) { return slice::objective<M>(var, vq::fit_stack(param), nullptr); }

}  // namespace

extern "C" Local_Neuroseg_Plane *New_Local_Neuroseg_Plane(void) noexcept { return slice::new_local<M>(); }

// A null pointer is accepted, since free ignores it.
extern "C" void Delete_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp) noexcept { free(locnp); }

extern "C" void Set_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp, double r, double theta, double psi,
                                         double offset_x, double offset_y, double x, double y, double z) noexcept
{
  Set_Neuroseg_Plane(&locnp->np, r, theta, psi, offset_x, offset_y);
  // This is the reference point, not the centre: with a nonzero offset the two differ.
  locnp->pos[0] = x;
  locnp->pos[1] = y;
  locnp->pos[2] = z;
}

extern "C" void Reset_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp) noexcept
{
  Reset_Neuroseg_Plane(&locnp->np);
  locnp->pos[0] = locnp->pos[1] = locnp->pos[2] = 0.0;
}

extern "C" Local_Neuroseg_Plane *Copy_Local_Neuroseg_Plane(const Local_Neuroseg_Plane *locnp) noexcept
{
  return slice::copy_local<M>(locnp);
}

extern "C" void Print_Local_Neuroseg_Plane(const Local_Neuroseg_Plane *locnp) noexcept
{
  // Must stay alive until printf has run, so that the numbers get a decimal point whatever locale
  // the host program has set.
  vq::C_Locale_Scope c_locale;
  const Neuroseg_Plane &np = locnp->np;
  puts("Local neuroseg plane: ");
  printf("r: %g, theta: %g, psi: %g, offset: [%g, %g], position(%g, %g, %g)\n", np.r, np.theta, np.psi, np.offset_x,
         np.offset_y, locnp->pos[0], locnp->pos[1], locnp->pos[2]);
}

extern "C" void Local_Neuroseg_Plane_Fwrite(const Local_Neuroseg_Plane *locnp, FILE *fp) noexcept
{
  slice::local_fwrite<M>(locnp, fp);
}

extern "C" Local_Neuroseg_Plane *Local_Neuroseg_Plane_Fread(Local_Neuroseg_Plane *locnp, FILE *fp) noexcept
{
  return slice::local_fread<M>(locnp, fp);
}

extern "C" int Local_Neuroseg_Plane_Var(Local_Neuroseg_Plane *locnp, double *var[]) noexcept
{
  return slice::local_var<M>(locnp, var);
}

extern "C" void Local_Neuroseg_Plane_Set_Var(Local_Neuroseg_Plane *locnp, int var_index, double value) noexcept
{
  slice::local_set_var<M>(locnp, var_index, value);
}

extern "C" int Local_Neuroseg_Plane_Var_Mask_To_Index(Bitmask_t plane_mask, Bitmask_t neuropos_mask, int *index) noexcept
{
  return slice::mask_to_index<M>(plane_mask, neuropos_mask, index);
}

extern "C" int Local_Neuroseg_Plane_Param_Array(const Local_Neuroseg_Plane *locnp, double z_scale, double *param) noexcept
{
  return slice::param_array<M>(locnp, z_scale, param, nullptr);
}

extern "C" void Local_Neuroseg_Plane_Validate(double *var, const double *var_min, const double *var_max,
                                              const void *) noexcept
{
  slice::validate<M>(var, var_min, var_max);
}

// The unnamed step argument has no effect on the field.
extern "C" Geo3d_Scalar_Field *Local_Neuroseg_Plane_Field(const Local_Neuroseg_Plane *locnp, double,
                                                          Geo3d_Scalar_Field *field) noexcept
{
  return slice::local_field<M>(locnp, field);
}

extern "C" double Local_Neuroseg_Plane_Score(const Local_Neuroseg_Plane *locnp, const Stack *stack, double z_scale,
                                             Stack_Fit_Score *fs) noexcept
{
  if (slice::null_arguments(locnp, stack)) {
    return 0.0;
  }
  return slice::score<M>(locnp, stack, z_scale, fs);
}

extern "C" double Local_Neuroseg_Plane_Score_G(const double *var, const Stack *stack) noexcept
{
  return slice::objective<M>(var, stack, nullptr);
}

extern "C" double Local_Neuroseg_Plane_Score_Gv(const double *var, const void *param) noexcept
{
  return slice::objective<M>(var, static_cast<const Stack *>(param), nullptr);
}

extern "C" double Fit_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp, const Stack *stack, const int *var_index,
                                           int nvar, double z_scale, Stack_Fit_Score *fs) noexcept
{
  // Checked before the fit, because the same check inside the final scoring call would come only
  // after both pointers had been used.
  if (slice::null_arguments(locnp, stack)) {
    return 0.0;
  }
  double var_min[LOCAL_NEUROSEG_PLANE_NPARAM + 1];
  double var_max[LOCAL_NEUROSEG_PLANE_NPARAM + 1];
  // Every variable starts unbounded, then r is narrowed below. Since Validate clamps, an r of 35
  // becomes 30 and one of 0.4 becomes 1, while an angle passes unchanged.
  for (int i = 0; i < LOCAL_NEUROSEG_PLANE_NPARAM; ++i) {
    var_min[i] = -Infinity;
    var_max[i] = Infinity;
  }
  var_min[0] = 1.0;
  var_max[0] = 30.0;
  var_min[LOCAL_NEUROSEG_PLANE_NPARAM] = 0.5;
  var_max[LOCAL_NEUROSEG_PLANE_NPARAM] = 6.0;
  // The request points at the bound arrays on this frame, so it must not outlive the call. Its
  // values are given by position and have to follow the field order of Model_Fit_Request.
  const vq::Model_Fit_Request request = {var_index, nvar,    nullptr, fit_objective, Local_Neuroseg_Plane_Validate,
                                         var_min,   var_max, nullptr, 1e-5,          vq::Fit_Weights::raw};
  vq::fit_model<Plane_Fit>(locnp, z_scale, stack, request);
  // Scored again from the written-back slice, so the result and fs describe the slice the caller
  // now holds.
  return Local_Neuroseg_Plane_Score(locnp, stack, z_scale, fs);
}

extern "C" void Local_Neuroseg_Plane_Center(const Local_Neuroseg_Plane *locnp, coordinate_3d_t center) noexcept
{
  slice::center<M>(locnp, center);
}

extern "C" Geo3d_Circle *Local_Neuroseg_Plane_To_Geo3d_Circle(const Local_Neuroseg_Plane *locnp,
                                                              Geo3d_Circle *circle) noexcept
{
  if (circle == nullptr) {
    circle = New_Geo3d_Circle();
  }
  circle->radius = locnp->np.r;
  circle->orientation[0] = locnp->np.theta;
  circle->orientation[1] = locnp->np.psi;
  // Uses the centre rather than pos. With both angles 0, position (10, 10, 5) and offset (2, 0),
  // the circle's centre is (12, 10, 5).
  Local_Neuroseg_Plane_Center(locnp, circle->center);
  return circle;
}

extern "C" Local_Neuroseg_Plane *Next_Neuroseg_Plane(const Local_Neuroseg_Plane *locnp, double step) noexcept
{
  // The input slice is left as it was; a negative step moves the copy against the normal.
  return slice::next<M>(locnp, step);
}
