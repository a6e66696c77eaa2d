/*
 * Places an elliptic slice in an image stack, then samples, scores, fits, converts and draws it.
 * Most entry points are thin wrappers that hand the traits type M to the shared slice templates;
 * what is written out here is the parts special to the ellipse: scaled units, recentring, outline
 * alignment, z rescaling and labelling. A fit packs the record into a parameter array, lets the
 * fitter call an objective on trial arrays, unpacks the result and scores the final record. Scaled
 * and unscaled arrays look alike, so the packing, bounds and objective of one fit must use the
 * same units. No state is kept between calls; workspaces come from the caller.
 */
#include "vq_local_neuroseg_ellipse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vq_error.h"
#include "vq_geo3d_point_array.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vq_stack_lib.h"
#include "vq_voxel.h"
#include "vq_stack_sampling.h"
#include "vq_xz_orientation.h"
#include "vqp_locale.hpp"
#include "vqp_model_fit.hpp"
#include "vqp_slice_model.hpp"

// Seven shape doubles take 7 * 8 = 56 bytes and three position doubles 24 more, 80 in all with no
// padding. A change to the shape's layout stops the build here instead of silently changing the
// record files.
static_assert(sizeof(Local_Neuroseg_Ellipse) == 80 && offsetof(Local_Neuroseg_Ellipse, pos) == 56,
              "the record file holds the shape, then the position");

namespace {

// Finite-difference step of each variable; scaled units divide by it.
constexpr double Delta[LOCAL_NEUROSEG_ELLIPSE_NPARAM] = {0.5, 0.5, 0.015, 0.015, 0.5, 0.5, 0.015, 0.5, 0.5, 0.5};

// Traits that adapt the shared slice templates to the ellipse: the record types, the variable
// counts, the allocation label and the shape's own functions. The templates are instantiated with
// this type as M, so a changed variable count must also be matched by the step table above.
struct Ellipse_Model {
  using Shape = Neuroseg_Ellipse;
  using Local = Local_Neuroseg_Ellipse;
  static constexpr int nshape = NEUROSEG_ELLIPSE_NPARAM;
  static constexpr int nvar = LOCAL_NEUROSEG_ELLIPSE_NPARAM;
  static constexpr const char *label = "New_Local_Neuroseg_Ellipse";
  static int shape_var(Shape *np, double *var[]) { return Neuroseg_Ellipse_Var(np, var); }
  static void fill_field(const Shape *np, const double *pos, Geo3d_Scalar_Field *field)
  {
    vq::slice::fill_ellipse_field(np, pos, field);
  }
  static void reset(Local *locnp) { Default_Local_Neuroseg_Ellipse(locnp); }
};

namespace slice = vq::slice;
using M = Ellipse_Model;

// The fit of the elliptic-slice tracer works on variables divided by their steps (Scaled); the
// workspace fit on the variables themselves.
template <bool Scaled>
struct Ellipse_Fit {
  using Model = Local_Neuroseg_Ellipse;
  // One slot more than the variables, because index 10 carries the z scale.
  static constexpr int nparam = LOCAL_NEUROSEG_ELLIPSE_NPARAM + 1;
  // Must use the same units as unpack. In scaled form an rx of 5 voxels is packed as 5 / 0.5 = 10,
  // and unpack turns it back into 10 * 0.5 = 5.
  static void pack(const Model *locnp, double z_scale, double *param)
  {
    (Scaled ? Local_Neuroseg_Ellipse_Param_Array_S : Local_Neuroseg_Ellipse_Param_Array)(locnp, z_scale, param);
  }
  // Stops before index 10, so the z scale left in the parameter array is not carried back to the
  // caller.
  static void unpack(Model *locnp, const double *param)
  {
    for (int i = 0; i < LOCAL_NEUROSEG_ELLIPSE_NPARAM; ++i) {
      (Scaled ? Local_Neuroseg_Ellipse_Set_Var_S : Local_Neuroseg_Ellipse_Set_Var)(locnp, i, param[i]);
    }
  }
  // Both instantiations hand over the same step table; only the units of the packed variables
  // differ.
  static const double *delta() { return Delta; }
};

// Objective for the scaled fit. param is the fitter's record rather than the stack itself, so the
// stack is taken out of it first; passing the steps makes each trial variable return to voxels or
// radians before scoring.
double scaled_objective(const double *var, const void *param)
{
  return slice::objective<M>(var, vq::fit_stack(param), Delta);
}

}  // namespace

/* Lifecycle */

extern "C" Local_Neuroseg_Ellipse *New_Local_Neuroseg_Ellipse(void) noexcept { return slice::new_local<M>(); }

// free ignores null, so a null record is accepted.
extern "C" void Delete_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp) noexcept { free(locnp); }

extern "C" void Default_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp) noexcept
{
  Reset_Neuroseg_Ellipse(&locnp->np);
  locnp->pos[0] = locnp->pos[1] = locnp->pos[2] = 0.0;
}

extern "C" void Set_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp, double rx, double ry, double theta, double psi,
                                           double alpha, double offset_x, double offset_y, double x, double y,
                                           double z) noexcept
{
  Set_Neuroseg_Ellipse(&locnp->np, rx, ry, theta, psi, alpha, offset_x, offset_y);
  locnp->pos[0] = x;
  locnp->pos[1] = y;
  locnp->pos[2] = z;
}

extern "C" Local_Neuroseg_Ellipse *Copy_Local_Neuroseg_Ellipse(const Local_Neuroseg_Ellipse *locnp) noexcept
{
  return slice::copy_local<M>(locnp);
}

extern "C" Local_Neuroseg_Ellipse *Make_Local_Neuroseg_Ellipse_Array(int n) noexcept
{
  // The sign is tested before the cast, since a negative n converted to size_t would become a huge
  // count. With n of 0 or less the request is for zero bytes and the loop below does nothing.
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  auto *array = static_cast<Local_Neuroseg_Ellipse *>(
      Guarded_Malloc(count * sizeof(Local_Neuroseg_Ellipse), "Make_Geo3d_Circle_Array"));
  for (size_t i = 0; i < count; ++i) {
    Default_Local_Neuroseg_Ellipse(array + i);
  }
  return array;
}

/* Text and records */

extern "C" void Print_Local_Neuroseg_Ellipse(const Local_Neuroseg_Ellipse *locnp) noexcept
{
  // Holds for the rest of the function, so that %g writes a decimal point whatever locale the host
  // program has set.
  vq::C_Locale_Scope c_locale;
  const Neuroseg_Ellipse &np = locnp->np;
  puts("Local neuroseg plane: ");
  printf("r: (%g, %g), theta: %g, psi: %g, alpha: %g, offset: [%g, %g], position(%g, %g, %g)\n", np.rx, np.ry,
         np.theta, np.psi, np.alpha, np.offset_x, np.offset_y, locnp->pos[0], locnp->pos[1], locnp->pos[2]);
}

extern "C" void Local_Neuroseg_Ellipse_Fwrite(const Local_Neuroseg_Ellipse *locne, FILE *fp) noexcept
{
  slice::local_fwrite<M>(locne, fp);
}

extern "C" Local_Neuroseg_Ellipse *Local_Neuroseg_Ellipse_Fread(Local_Neuroseg_Ellipse *locnp, FILE *fp) noexcept
{
  return slice::local_fread<M>(locnp, fp);
}

/* Variables */

extern "C" int Local_Neuroseg_Ellipse_Var(Local_Neuroseg_Ellipse *locnp, double *var[]) noexcept
{
  return slice::local_var<M>(locnp, var);
}

extern "C" void Local_Neuroseg_Ellipse_Set_Var(Local_Neuroseg_Ellipse *locnp, int var_index, double value) noexcept
{
  slice::local_set_var<M>(locnp, var_index, value);
}

extern "C" void Local_Neuroseg_Ellipse_Set_Var_S(Local_Neuroseg_Ellipse *locnp, int var_index, double value) noexcept
{
  // The range is checked here because Delta is indexed before the shared setter sees the index;
  // index 10 would read past the table. For example, value 100 at index 2 sets theta to 100 *
  // 0.015 = 1.5.
  if (var_index >= 0 && var_index < LOCAL_NEUROSEG_ELLIPSE_NPARAM) {
    slice::local_set_var<M>(locnp, var_index, value * Delta[var_index]);
  }
}

extern "C" int Local_Neuroseg_Ellipse_Var_Mask_To_Index(Bitmask_t plane_mask, Bitmask_t neuropos_mask, int *index) noexcept
{
  return slice::mask_to_index<M>(plane_mask, neuropos_mask, index);
}

extern "C" int Local_Neuroseg_Ellipse_Param_Array(const Local_Neuroseg_Ellipse *locnp, double z_scale, double *param) noexcept
{
  // A null step table leaves the variables in their own units; the _S form below passes Delta
  // instead.
  return slice::param_array<M>(locnp, z_scale, param, nullptr);
}

extern "C" int Local_Neuroseg_Ellipse_Param_Array_S(const Local_Neuroseg_Ellipse *locnp, double z_scale,
                                                    double *param) noexcept
{
  return slice::param_array<M>(locnp, z_scale, param, Delta);
}

// Passed to the fitter as its validator by both fits. The bounds must be in the units of var, so
// the scaled fit gives scaled bounds. The unnamed last argument is there only to match the
// callback's signature.
extern "C" void Local_Neuroseg_Ellipse_Validate(double *var, const double *var_min, const double *var_max,
                                                const void *) noexcept
{
  slice::validate<M>(var, var_min, var_max);
}

/* Field and scores */

extern "C" Geo3d_Scalar_Field *Local_Neuroseg_Ellipse_Field(const Local_Neuroseg_Ellipse *locnp, double,
                                                            Geo3d_Scalar_Field *field) noexcept
{
  // The step argument is unnamed and ignored: callers get the same sampling whatever they pass.
  return slice::local_field<M>(locnp, field);
}

extern "C" double Local_Neuroseg_Ellipse_Score(const Local_Neuroseg_Ellipse *locnp, const Stack *stack, double z_scale,
                                               Stack_Fit_Score *fs) noexcept
{
  if (slice::null_arguments(locnp, stack)) {
    return 0.0;
  }
  return slice::score<M>(locnp, stack, z_scale, fs);
}

extern "C" double Local_Neuroseg_Ellipse_Score_W(const Local_Neuroseg_Ellipse *locseg, const Stack *stack, double z_scale,
                                                 Receptor_Score_Workspace *ws) noexcept
{
  if (slice::null_arguments(locseg, stack)) {
    return 0.0;
  }
  if (ws == nullptr) {
    return slice::score<M>(locseg, stack, z_scale, nullptr);
  }
  // The field's storage belongs to this frame, so nothing may keep a pointer into it after the
  // score is returned.
  slice::Field_Buffer buffer;
  slice::local_field<M>(locseg, &buffer.field);
  // The mask only selects the scorer; both branches pass the workspace's own score record.
  if (ws->mask != nullptr) {
    return Geo3d_Scalar_Field_Stack_Score_M(&buffer.field, stack, z_scale, ws->mask, &ws->fs);
  }
  return Geo3d_Scalar_Field_Stack_Score(&buffer.field, stack, z_scale, &ws->fs);
}

extern "C" double Local_Neuroseg_Ellipse_Score_G(const double *var, const Stack *stack) noexcept
{
  return slice::objective<M>(var, stack, nullptr);
}

extern "C" double Local_Neuroseg_Ellipse_Score_Gv(const double *var, const void *param) noexcept
{
  return slice::objective<M>(var, static_cast<const Stack *>(param), nullptr);
}

// Goes with the unscaled packing of the workspace fit. Given a scaled array, it would take a
// packed rx of 10 as 10 voxels instead of 5.
extern "C" double Local_Neuroseg_Ellipse_Score_S(const double *var, const void *param) noexcept
{
  return slice::objective<M>(var, vq::fit_stack(param), nullptr);
}

/* Fits */

extern "C" double Fit_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp, const Stack *stack, const int *var_index,
                                             int nvar, double z_scale, Stack_Fit_Score *fs) noexcept
{
  if (slice::null_arguments(locnp, stack)) {
    return 0.0;
  }
  double var_min[LOCAL_NEUROSEG_ELLIPSE_NPARAM + 1];
  double var_max[LOCAL_NEUROSEG_ELLIPSE_NPARAM + 1];
  // Runs up to and including index 10, so the z scale slot has bounds too, although infinite ones.
  for (int i = 0; i <= LOCAL_NEUROSEG_ELLIPSE_NPARAM; ++i) {
    var_min[i] = -Infinity;
    var_max[i] = Infinity;
  }
  // rx and ry in [1, 50] voxels, in units of their step
  var_min[0] = var_min[1] = 1.0 / Delta[0];
  // With a step of 0.5 the scaled range is 1 / 0.5 = 2 to 50 / 0.5 = 100. One division serves both
  // radii only because Delta[0] and Delta[1] are equal.
  var_max[0] = var_max[1] = 50.0 / Delta[0];
  // The fields are filled by position. The null entries stand for no variable link and no
  // objective argument; scaled_objective must stay paired with Ellipse_Fit<true> below, or the
  // variables would be multiplied by steps they were never divided by.
  const vq::Model_Fit_Request request = {var_index, nvar,    nullptr, scaled_objective, Local_Neuroseg_Ellipse_Validate,
                                         var_min,   var_max, nullptr, 1e-5,             vq::Fit_Weights::none};
  vq::fit_model<Ellipse_Fit<true>>(locnp, z_scale, stack, request);
  // Scored afresh from the unpacked record with the caller's z_scale, so the result and fs
  // describe the slice as it was written back.
  return Local_Neuroseg_Ellipse_Score(locnp, stack, z_scale, fs);
}

extern "C" double Fit_Local_Neuroseg_Ellipse_W(Local_Neuroseg_Ellipse *locne, const Stack *stack, double z_scale,
                                               Receptor_Fit_Workspace *ws) noexcept
{
  // Only the slice and the stack are checked. ws is dereferenced just below and must not be null,
  // while ws->sws may be.
  if (locne == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return 0.0;
  }
  const vq::Model_Fit_Request request = {ws->var_index,  ws->nvar,    ws->var_link, Local_Neuroseg_Ellipse_Score_S,
                                         Local_Neuroseg_Ellipse_Validate, ws->var_min, ws->var_max, ws->sws,
                                         0.001,          vq::Fit_Weights::normalised};
  vq::fit_model<Ellipse_Fit<false>>(locne, z_scale, stack, request);
  // The fit can leave angles outside one turn; -0.1, for instance, becomes about 6.183. Wrapping
  // comes before the final score, so the returned value belongs to the stored angles.
  locne->np.theta = Normalize_Radian(locne->np.theta);
  locne->np.psi = Normalize_Radian(locne->np.psi);
  locne->np.alpha = Normalize_Radian(locne->np.alpha);
  return Local_Neuroseg_Ellipse_Score_W(locne, stack, z_scale, ws->sws);
}

extern "C" double Local_Neuroseg_Ellipse_Optimize_W(Local_Neuroseg_Ellipse *locne, const Stack *stack, double z_scale,
                                                    Receptor_Fit_Workspace *ws) noexcept
{
  if (locne == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return 0.0;
  }
  // Its score is dropped: this first fit only supplies the shape and place from which the
  // recentring starts.
  Fit_Local_Neuroseg_Ellipse_W(locne, stack, z_scale, ws);
  // Without a score workspace there is no mask, and the centroid then uses the whole field.
  const Stack *mask = ws->sws != nullptr ? ws->sws->mask : nullptr;
  // Each pass samples the field where the previous pass put the slice, so the centre moves step by
  // step towards the brighter side. The count is fixed, with no early stop on convergence. The
  // first reset also clears the offsets, after which pos is the centre itself.
  for (int pass = 0; pass < 20; ++pass) {
    coordinate_3d_t centroid;
    Local_Neuroseg_Ellipse_Stack_Centroid(locne, stack, mask, centroid);
    Local_Neuroseg_Ellipse_Reset_Center(locne, centroid);
  }
  // Refits from the recentred position, since the shape and angles were fitted at the old one.
  return Fit_Local_Neuroseg_Ellipse_W(locne, stack, z_scale, ws);
}

/* Centre */

extern "C" void Local_Neuroseg_Ellipse_Stack_Centroid(const Local_Neuroseg_Ellipse *locne, const Stack *stack,
                                                      const Stack *mask, coordinate_3d_t centroid) noexcept
{
  slice::Field_Buffer buffer;
  const Geo3d_Scalar_Field *field = slice::local_field<M>(locne, &buffer.field);
  double sum[3] = {0.0, 0.0, 0.0};
  double weight = 0.0;
  for (int i = 0; i < field->size; ++i) {
    const double *p = field->points[i];
    // The mask works by exclusion: a point is kept only where the mask samples exactly 0.
    if (mask != nullptr) {
      const double m = Stack_Point_Sampling(mask, p[0], p[1], p[2]);
      if (m != 0.0 || std::isnan(m)) {
        continue;
      }
    }
    const double s = Stack_Point_Sampling(stack, p[0], p[1], p[2]);
    // One NaN added to the sums would make the whole centroid NaN.
    if (std::isnan(s)) {
      continue;
    }
    // The weight is the stack sample alone; the field's own values play no part. Samples of 10 at
    // x = 4 and 30 at x = 8 give (40 + 240) / 40 = 7.
    for (int k = 0; k < 3; ++k) {
      sum[k] += s * p[k];
    }
    weight += s;
  }
  for (int k = 0; k < 3; ++k) {
    // The test avoids dividing by zero when no point was kept or the samples cancel out.
    centroid[k] = weight == 0.0 ? 0.0 : sum[k] / weight;
  }
}

extern "C" void Local_Neuroseg_Ellipse_Reset_Center(Local_Neuroseg_Ellipse *locne, const coordinate_3d_t center) noexcept
{
  locne->np.offset_x = 0.0;
  locne->np.offset_y = 0.0;
  for (int k = 0; k < 3; ++k) {
    locne->pos[k] = center[k];
  }
}

extern "C" void Local_Neuroseg_Ellipse_Center(const Local_Neuroseg_Ellipse *locnp, coordinate_3d_t center) noexcept
{
  slice::center<M>(locnp, center);
}

extern "C" Local_Neuroseg_Ellipse *Next_Neuroseg_Ellipse(const Local_Neuroseg_Ellipse *locnp, double step) noexcept
{
  return slice::next<M>(locnp, step);
}

/* Points */

extern "C" void Local_Neuroseg_Ellipse_Points(const Local_Neuroseg_Ellipse *locne, int npt, double start,
                                             coordinate_3d_t *coord) noexcept
{
  // The outline is first built relative to the slice's reference point and then moved in place, so
  // coord needs room for npt points.
  Neuroseg_Ellipse_Points(&locne->np, npt, start, coord);
  Geo3d_Point_Array_Translate(coord, npt, locne->pos[0], locne->pos[1], locne->pos[2]);
}

extern "C" double Local_Neuroseg_Ellipse_Point_Angle(const Local_Neuroseg_Ellipse *locne,
                                                     const coordinate_3d_t coord) noexcept
{
  coordinate_3d_t v;
  // v first receives the centre and is then overwritten, component by component, with the vector
  // from the centre to coord.
  Local_Neuroseg_Ellipse_Center(locne, v);
  for (int k = 0; k < 3; ++k) {
    v[k] = coord[k] - v[k];
  }
  return Neuroseg_Ellipse_Vector_Angle(&locne->np, v);
}

namespace {

// The unit normal of the plane through the normals of two slices.
void pair_normal(const Local_Neuroseg_Ellipse *bottom, const Local_Neuroseg_Ellipse *top, coordinate_3d_t n)
{
  // The cross product is perpendicular to both slice normals, so its direction lies in both slice
  // planes and can serve as a common zero for their outline angles.
  const xz_orientation_t b = {bottom->np.theta, bottom->np.psi};
  const xz_orientation_t t = {top->np.theta, top->np.psi};
  Xz_Orientation_Cross(b, t, n);
  // For unit normals the length is the sine of the angle between them, so 0.001 is about 0.06
  // degrees. Below that the direction is mostly rounding noise, and unitizing it would make the
  // start angles jump.
  if (Coordinate_3d_Norm(n) < 0.001) {
    // Turning theta by a quarter turn gives a direction perpendicular to the bottom slice's
    // normal, hence still one in its plane.
    Geo3d_Orientation_Normal(bottom->np.theta + M_PI_2, bottom->np.psi, n, n + 1, n + 2);
  } else {
    Coordinate_3d_Unitize(n);
  }
}

}  // namespace

extern "C" coordinate_3d_t *Local_Neuroseg_Ellipse_Array_Points(const Local_Neuroseg_Ellipse *locne, int nobj,
                                                                int nsample, coordinate_3d_t *pts) noexcept
{
  // Also catches the case where locne has no element to read. A null pts comes back as null here,
  // so callers must not take the result as allocated.
  if (nobj < 1 || nsample < 1) {
    return pts;
  }
  if (pts == nullptr) {
    // Both factors are widened before multiplying, since 50000 * 50000 would already overflow an
    // int.
    pts = static_cast<coordinate_3d_t *>(Guarded_Malloc(
        static_cast<size_t>(nobj) * static_cast<size_t>(nsample) * sizeof(coordinate_3d_t),
        "Local_Neuroseg_Ellipse_Array_Points"));
  }
  // A single slice has no partner, and pair_normal would read locne + 1 beyond the array.
  if (nobj == 1) {
    Local_Neuroseg_Ellipse_Points(locne, nsample, 0.0, pts);
    return pts;
  }
  coordinate_3d_t n;
  pair_normal(locne, locne + 1, n);
  // Slices 0 and 1 both start at the direction n, so their first samples face each other.
  Local_Neuroseg_Ellipse_Points(locne, nsample, Neuroseg_Ellipse_Vector_Angle(&locne[0].np, n), pts);
  double prev_start = Neuroseg_Ellipse_Vector_Angle(&locne[1].np, n);
  Local_Neuroseg_Ellipse_Points(locne + 1, nsample, prev_start, pts + nsample);
  for (int i = 1; i < nobj - 1; ++i) {
    pair_normal(locne + i, locne + i + 1, n);
    // Keeps sample 0 at the same angle from the pair's normal on both slices. If slice i started
    // at 0.3 and sees the normal at 1.0 while slice i + 1 sees it at 1.2, the new start is 0.3 -
    // 1.0 + 1.2 = 0.5, which is 0.7 before the normal on each. Starting every slice at its own
    // angle instead would twist the tube wherever the pair normal changes.
    const double start = prev_start - Neuroseg_Ellipse_Vector_Angle(&locne[i].np, n) +
                         Neuroseg_Ellipse_Vector_Angle(&locne[i + 1].np, n);
    Local_Neuroseg_Ellipse_Points(locne + i + 1, nsample, start, pts + static_cast<size_t>(i + 1) * nsample);
    // The next pair builds on this start, so the slices have to be handled in order.
    prev_start = start;
  }
  return pts;
}

/* Conversions */

extern "C" Geo3d_Circle *Local_Neuroseg_Ellipse_To_Geo3d_Circle(const Local_Neuroseg_Ellipse *locne,
                                                                Geo3d_Circle *circle) noexcept
{
  if (circle == nullptr) {
    circle = New_Geo3d_Circle();
  }
  // The geometric mean keeps the ellipse's area: radii 4 and 9 give a circle of radius 6, and 6 *
  // 6 = 4 * 9.
  circle->radius = std::sqrt(locne->np.rx * locne->np.ry);
  for (int k = 0; k < 3; ++k) {
    circle->center[k] = locne->pos[k];
  }
  circle->orientation[0] = locne->np.theta;
  circle->orientation[1] = locne->np.psi;
  return circle;
}

extern "C" Geo3d_Ellipse *Local_Neuroseg_Ellipse_To_Geo3d_Ellipse(const Local_Neuroseg_Ellipse *locne,
                                                                  Geo3d_Ellipse *ellipse) noexcept
{
  if (ellipse == nullptr) {
    ellipse = New_Geo3d_Ellipse();
  }
  ellipse->radius = locne->np.ry;
  // Radius times scale gives rx back: rx 6 and ry 4 become radius 4 and scale 1.5. ry must not be
  // 0.
  ellipse->scale = locne->np.rx / locne->np.ry;
  ellipse->alpha = locne->np.alpha;
  ellipse->orientation[0] = locne->np.theta;
  ellipse->orientation[1] = locne->np.psi;
  Local_Neuroseg_Ellipse_Center(locne, ellipse->center);
  return ellipse;
}

extern "C" void Local_Neuroseg_Ellipse_Swc_Fprint_T(FILE *fp, const Local_Neuroseg_Ellipse *locne, int start_id,
                                                    int parent_id, int type) noexcept
{
  Geo3d_Circle circle;
  // The circle takes pos without the offsets, so a caller who wants the true centre printed has to
  // normalise the position first.
  Local_Neuroseg_Ellipse_To_Geo3d_Circle(locne, &circle);
  Geo3d_Circle_Swc_Fprint_T(fp, &circle, start_id, parent_id, type, 1.0);
}

extern "C" void Local_Neuroseg_Ellipse_Normalize_Position(Local_Neuroseg_Ellipse *locne) noexcept
{
  // Skipping the zero case leaves pos exactly as it was, free of rounding from the rotation.
  if (locne->np.offset_x != 0.0 || locne->np.offset_y != 0.0) {
    coordinate_3d_t center;
    // The centre goes to a local first, because it depends on the offsets that the reset clears.
    Local_Neuroseg_Ellipse_Center(locne, center);
    Local_Neuroseg_Ellipse_Reset_Center(locne, center);
  }
}

extern "C" void Local_Neuroseg_Ellipse_Scale_Z(Local_Neuroseg_Ellipse *locne, double z_scale) noexcept
{
  // Has to come first: the offsets are turned by the old theta and psi, so once the angles change
  // they would point to another centre.
  Local_Neuroseg_Ellipse_Normalize_Position(locne);
  locne->pos[2] /= z_scale;
  // ct and st are the in-plane and z parts of the tilted y axis, and only the z part shrinks. With
  // theta = pi / 2 and z_scale 2 the factor is 0.5, so an ry of 10 becomes 5; with theta 0 it
  // stays 10. Both use the old theta, which the last call replaces. z_scale must not be 0.
  const double ct = std::cos(locne->np.theta);
  const double st = std::sin(locne->np.theta) / z_scale;
  locne->np.ry *= std::sqrt(ct * ct + st * st);
  coordinate_3d_t n;
  Geo3d_Orientation_Normal(locne->np.theta, locne->np.psi, n, n + 1, n + 2);
  n[2] /= z_scale;
  Coordinate_3d_Unitize(n);
  Geo3d_Normal_Orientation(n[0], n[1], n[2], &locne->np.theta, &locne->np.psi);
}

/* Labelling */

namespace {

// Well inside the range of a 32-bit int. Converting a double beyond the integer's range is
// undefined in C++, so coordinates are tested against this limit before they are rounded.
constexpr double label_limit = 1073741824.0;  // 2^30

// Returns true only if all three coordinates may be rounded to integers. NaN compares false with
// both limits, so it needs the isfinite test to be caught.
bool label_corner_ok(const double *c)
{
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(c[k]) || c[k] < -label_limit || c[k] > label_limit) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" void Local_Neuroseg_Ellipse_Label(const Local_Neuroseg_Ellipse *locne, Stack *stack, double,
                                             int flag, int value) noexcept
{
  if (slice::null_arguments(locne, stack)) {
    return;
  }
  if (stack->kind != GREY) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  const Neuroseg_Ellipse &np = locne->np;
  coordinate_3d_t n;
  Geo3d_Orientation_Normal(np.theta, np.psi, n, n + 1, n + 2);
  double axes[2][3] = {{np.rx, 0.0, 0.0}, {0.0, np.ry, 0.0}};
  // The axes start as the radii along x and y and are turned in place, first by alpha within the
  // slice's plane, then by theta and psi into the stack. The two turns do not commute, so their
  // order matters.
  Rotate_Z(axes[0], axes[0], 2, np.alpha, 0);
  Rotate_XZ(axes[0], axes[0], 2, np.theta, np.psi, 0);
  double *X = axes[0];
  double *Y = axes[1];
  coordinate_3d_t corner_points[4];
  double corner_values[4] = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    // The four corners +-X +-Y form a rectangle around the ellipse, so their bounding box contains
    // all of it. X and Y must still have the length of the radii here.
    corner_points[0][k] = X[k] + Y[k];
    corner_points[1][k] = X[k] - Y[k];
    corner_points[2][k] = -(X[k] + Y[k]);
    corner_points[3][k] = -(X[k] - Y[k]);
  }
  Geo3d_Scalar_Field corners = {4, corner_points, corner_values};
  coordinate_3d_t box[2];
  Geo3d_Scalar_Field_Boundbox(&corners, box);
  coordinate_3d_t center;
  Local_Neuroseg_Ellipse_Center(locne, center);
  for (int k = 0; k < 3; ++k) {
    box[0][k] += center[k];
    box[1][k] += center[k];
  }
  // Must precede the conversions to integers below.
  if (!label_corner_ok(box[0]) || !label_corner_ok(box[1])) {
    return;
  }
  int64_t start[3];
  int64_t end[3];  // exclusive
  for (int k = 0; k < 3; ++k) {
    // The low side is floored and the high side rounded, then made exclusive: a box from 2.3 to
    // 7.6 gives start 2 and end 9, so voxels 2 to 8 are visited.
    start[k] = static_cast<int64_t>(std::floor(box[0][k]));
    end[k] = static_cast<int64_t>(iround(box[1][k])) + 1;
  }
  // From here on X and Y are directions only, so that the dot products in the loop give distances
  // in voxels.
  Coordinate_3d_Unitize(X);
  Coordinate_3d_Unitize(Y);
  const int64_t dims[3] = {stack->width, stack->height, stack->depth};
  int64_t lo[3];
  int64_t hi[3];
  for (int k = 0; k < 3; ++k) {
    // Clips the box to the stack. A slice wholly outside ends up with lo >= hi on some axis, and
    // the loops do nothing.
    lo[k] = start[k] < 0 ? 0 : start[k];
    hi[k] = end[k] > dims[k] ? dims[k] : end[k];
  }
  const double rx2 = np.rx * np.rx;
  const double ry2 = np.ry * np.ry;
  for (int64_t z = lo[2]; z < hi[2]; ++z) {
    for (int64_t y = lo[1]; y < hi[1]; ++y) {
      for (int64_t x = lo[0]; x < hi[0]; ++x) {
        // x runs fastest, then y, then z: in a stack 100 wide and 50 high, voxel (3, 2, 1) is at
        // 5000 + 200 + 3 = 5203. The 64-bit type keeps large stacks from overflowing.
        const int64_t offset = z * dims[0] * dims[1] + y * dims[0] + x;
        if (offset == 0) {
          continue;
        }
        vq_uint8 &voxel = stack->array[offset];
        // The voxel is compared as an int from 0 to 255, so a flag outside that range, other than
        // -1, matches nothing.
        if (flag != -1 && voxel != flag) {
          continue;
        }
        const double p[3] = {static_cast<double>(x) - center[0], static_cast<double>(y) - center[1],
                             static_cast<double>(z) - center[2]};
        if (Geo3d_Dot_Product(p[0], p[1], p[2], n[0], n[1], n[2]) >= 0.01) {
          continue;
        }
        const double u = Geo3d_Dot_Product(p[0], p[1], p[2], X[0], X[1], X[2]);
        const double w = Geo3d_Dot_Product(p[0], p[1], p[2], Y[0], Y[1], Y[2]);
        // With rx 4 and ry 2, the point u = 2, w = 1 gives 0.25 + 0.25 = 0.5 and is set; u = 3, w
        // = 1.5 gives 1.125 and is left alone.
        if (u <= np.rx && w <= np.ry && u * u / rx2 + w * w / ry2 <= 1.0) {
          // Only the low 8 bits of value are stored, so 256 would write 0.
          voxel = static_cast<vq_uint8>(value);
        }
      }
    }
  }
}

extern "C" void Local_Neuroseg_Ellipse_Draw_Stack(const Local_Neuroseg_Ellipse *locne, Stack *stack, uint8_t r,
                                                  uint8_t g, uint8_t b) noexcept
{
  if (slice::null_arguments(locne, stack)) {
    return;
  }
  if (stack->kind != COLOR) {
    // Fatal, so the drawing below runs only on COLOR stacks.
    vq_error(ERROR_DATA_TYPE);
  }
  constexpr int npt = 20;
  coordinate_3d_t pts[npt];
  Local_Neuroseg_Ellipse_Points(locne, npt, 0.0, pts);
  Voxel_t ends[npt];
  // All points are checked and rounded before the first line is drawn, so an unusable outline
  // leaves the stack untouched instead of half painted.
  for (int i = 0; i < npt; ++i) {
    if (!label_corner_ok(pts[i])) {
      return;
    }
    Set_Tvoxel(ends[i], iround(pts[i][0]), iround(pts[i][1]), iround(pts[i][2]));
  }
  for (int i = 0; i < npt; ++i) {
    // The modulo closes the outline: for i = 19 the end is point 20 % 20 = 0.
    Object_3d *edge = Line_To_Object_3d(ends[i], ends[(i + 1) % npt]);
    Stack_Draw_Object_C(stack, edge, r, g, b);
    // Each edge is a fresh object owned here and is released once it has been painted.
    Free_Object_3d(edge);
  }
}
