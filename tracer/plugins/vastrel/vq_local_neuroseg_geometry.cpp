/*
 * Converts a positioned segment to and from circles, ellipses, planes and balls, changes its ends,
 * size and placement, and measures how it lies to points, lines, other segments and a stack. A
 * segment is a stored bottom position plus a shape whose axis is h - 1 long, so height 1 means an
 * axis of no length. Slices take their radius from r1 and the effective taper at a height along
 * that axis. Edits change height and angles first and then put the segment back by a chosen
 * reference point. Point distances are worked out in the segment's own frame, and the line and
 * segment distances sample them along a path.
 */
#include "vq_local_neuroseg_geometry.h"

#include <cmath>
#include <cstdlib>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_search.h"
#include "vq_math.h"
#include "vq_stack_lib.h"
#include "vq_stack_sampling.h"
#include "vqp_error.hpp"
#include "vqp_local_neuroseg.hpp"

using vq::neuroseg::effective_c;

namespace {

// ref: the caller's Neuropos_Reference_e as the integer it passed (vq::caller_enum).
double axis_offset_of(const Neuroseg *seg, long long ref)
{
  // Heights along the axis start at 0 at the bottom. For h = 11 the three references lie at 0, 10
  // and 5.
  switch (ref) {
  case NEUROSEG_BOTTOM:
    return 0.0;
  case NEUROSEG_TOP:
    return seg->h - 1.0;
  case NEUROSEG_CENTER:
    return (seg->h - 1.0) / 2.0;
  }
  // No value is returned after this call, so the function depends on vq_error not coming back.
  vq_error(ERROR_DATA_VALUE);
}

// The slice's radius r1 + c' z, with the sign test that decides whether there is a slice.
bool slice_radius(const Neuroseg *seg, double z, double *r)
{
  *r = seg->r1 + effective_c(seg) * z;
  // The radius has been written before the test, so a caller that ignores the result still has it.
  // A NaN radius counts as no slice.
  return *r > 0.0;
}

// Fills the ellipse without testing r, which is left to the caller. The semi-axes are scale * r
// and r, so scale stretches one direction only.
void set_ellipse_slice(const Local_Neuroseg *locseg, double z, double r, Local_Neuroseg_Ellipse *locne)
{
  const Neuroseg *seg = &locseg->seg;
  Set_Neuroseg_Ellipse(&locne->np, seg->scale * r, r, seg->theta, seg->psi, seg->alpha, 0.0, 0.0);
  Local_Neuroseg_Axis_Position(locseg, locne->pos, z);
}

// The point relative to the bottom, in the frame; alpha undone too when with_alpha.
void to_frame(const Local_Neuroseg *locseg, double x, double y, double z, bool with_alpha, double *p)
{
  p[0] = x - locseg->pos[0];
  p[1] = y - locseg->pos[1];
  p[2] = z - locseg->pos[2];
  // The last argument selects the inverse rotation. Theta and psi must be undone before alpha,
  // because from_frame applies alpha first.
  Rotate_XZ(p, p, 1, locseg->seg.theta, locseg->seg.psi, 1);
  if (with_alpha) {
    Rotate_Z(p, p, 1, locseg->seg.alpha, 1);
  }
}

// The exact reverse of to_frame with alpha: the rotations forward in opposite order, then the
// bottom added back. The point is changed in place.
void from_frame(const Local_Neuroseg *locseg, double *p)
{
  Rotate_Z(p, p, 1, locseg->seg.alpha, 0);
  Rotate_XZ(p, p, 1, locseg->seg.theta, locseg->seg.psi, 0);
  for (int i = 0; i < 3; ++i) {
    p[i] += locseg->pos[i];
  }
}

// Points the segment along d from its stored bottom, or collapses it to height 1 for a short d.
bool orient_along(Neuroseg *seg, const double *d)
{
  const double len = Geo3d_Orgdist(d[0], d[1], d[2]);
  // The threshold keeps the division by len away from zero. A NaN length fails the test too and
  // collapses the segment.
  if (len >= 0.1) {
    // The axis is h - 1 long, hence the added 1: d = (0, 0, 9) gives h = 10.
    seg->h = len + 1.0;
    Geo3d_Normal_Orientation(d[0] / len, d[1] / len, d[2] / len, &seg->theta, &seg->psi);
    return true;
  }
  // The angles stay as they were, since so short a vector gives no dependable direction.
  seg->h = 1.0;
  return false;
}

/* The rescaling of Local_Neuroseg_Scale, where mul_z applies the z factor (a product for Scale, a
   quotient for Scale_Z, which divides as it is told). */
template <typename Mul_Z>
void scale_segment(Local_Neuroseg *locseg, double a, Mul_Z mul_z)
{
  Neuroseg *seg = &locseg->seg;
  locseg->pos[0] *= a;
  locseg->pos[1] *= a;
  locseg->pos[2] = mul_z(locseg->pos[2]);
  // The unit direction is scaled like a point, so its new length is the factor by which the axis
  // grows and its new direction is that of the scaled axis.
  double n[3];
  Local_Neuroseg_Normal(locseg, n);
  n[0] *= a;
  n[1] *= a;
  n[2] = mul_z(n[2]);
  const double len = Geo3d_Orgdist(n[0], n[1], n[2]);
  Neuroseg_Set_Model_Height(seg, Neuroseg_Model_Height(seg) * len);
  // Theta has to be read here, before the last line replaces it with the angle of the scaled
  // direction.
  const double ac = a * std::cos(seg->theta);
  const double bs = mul_z(std::sin(seg->theta));
  // f is the growth of r1, a mix of both factors by tilt. With a = 2 and z unchanged, theta = 0
  // gives f = 2, so r1 doubles and scale stays; theta = pi/2 gives f = 1, so r1 stays and scale
  // doubles.
  const double f = std::sqrt(ac * ac + bs * bs);
  seg->r1 *= f;
  // Dividing by f makes scale * r1 grow by exactly a, whatever the tilt.
  seg->scale *= a / f;
  Geo3d_Normal_Orientation(n[0] / len, n[1] / len, n[2] / len, &seg->theta, &seg->psi);
}

double signal_score(const Local_Neuroseg *locseg, const Stack *stack, double z_scale, int code)
{
  if (!(locseg->seg.r1 > 0.0) || !(locseg->seg.scale > 0.0)) {
    return 0.0;
  }
  // Requests a single statistic, chosen by code, in place of the plain weighted sum that a null
  // record would give.
  Stack_Fit_Score fs;
  fs.n = 1;
  fs.options[0] = code;
  return Local_Neuroseg_Score_P(locseg, stack, z_scale, &fs);
}

/* The least dist of the samples from start towards end at the given step, while the walked length
   stays below |end - start| and the least is above 0. dist(p, out) may write p's nearest point into
   out; nearest (when not null) gets that of the best sample. */
template <typename Dist>
double walk_segment(const double *start, const double *end, double step, Dist dist, double *nearest)
{
  double d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const double len = Geo3d_Orgdist(d[0], d[1], d[2]);
  // The start point is scored before anything else, so there is a result even for a path of no
  // length.
  double best = dist(start, nearest);
  // A step that is zero, negative or NaN could never use up the length, and a path shorter than
  // one step is judged by its start alone. This also rules out dividing by a zero len below.
  if (!(step > 0.0) || len < step) {
    return best;
  }
  for (double &v : d) {
    // From here on d is the displacement of one step, no longer the whole path.
    v = v / len * step;
  }
  double p[3] = {start[0], start[1], start[2]};
  double candidate[3];
  double remaining = len;
  // For a length of 2.5 and a step of 1 the samples lie at 0, 1, 2 and 3, so the last may fall
  // past the end. A distance of 0 cannot be beaten and stops the walk.
  while (remaining > 0.0 && best > 0.0) {
    for (int i = 0; i < 3; ++i) {
      p[i] += d[i];
    }
    remaining -= step;
    // The nearest point goes to a separate buffer first, so a worse sample cannot overwrite the
    // best one.
    const double v = dist(p, nearest != nullptr ? candidate : nullptr);
    if (v < best) {
      best = v;
      if (nearest != nullptr) {
        nearest[0] = candidate[0];
        nearest[1] = candidate[1];
        nearest[2] = candidate[2];
      }
    }
  }
  return best;
}

void axis_ends(const Local_Neuroseg *locseg, coordinate_3d_t bottom, coordinate_3d_t top)
{
  Local_Neuroseg_Bottom(locseg, bottom);
  Local_Neuroseg_Top(locseg, top);
}

}  // namespace

/* Circles, ellipses, planes, balls */

extern "C" Geo3d_Circle *Local_Neuroseg_To_Circle_Z(const Local_Neuroseg *locseg, double z, int option,
                                                    Geo3d_Circle *circle) noexcept
{
  // There is no sign test here, unlike for ellipses and planes: a circle is returned whatever the
  // radius. A null circle makes a new one, which then belongs to the caller.
  const double r = Neuroseg_Rc_Z(&locseg->seg, z, option);
  if (circle == nullptr) {
    circle = New_Geo3d_Circle();
  }
  circle->radius = r;
  Local_Neuroseg_Axis_Position(locseg, circle->center, z);
  circle->orientation[0] = locseg->seg.theta;
  circle->orientation[1] = locseg->seg.psi;
  return circle;
}

extern "C" Geo3d_Circle *Local_Neuroseg_To_Circle_T(const Local_Neuroseg *locseg, double t, int option,
                                                    Geo3d_Circle *circle) noexcept
{
  // t is a fraction of the axis: for h = 11, t = 0.25 gives the slice at height 2.5.
  return Local_Neuroseg_To_Circle_Z(locseg, t * (locseg->seg.h - 1.0), option, circle);
}

extern "C" Geo3d_Circle *Local_Neuroseg_To_Circle(const Local_Neuroseg *locseg, Neuropos_Reference_e ref, int option,
                                                  Geo3d_Circle *sc) noexcept
{
  return Local_Neuroseg_To_Circle_Z(locseg, axis_offset_of(&locseg->seg, vq::caller_enum(ref)), option, sc);
}

extern "C" Local_Neuroseg_Ellipse *Local_Neuroseg_To_Ellipse_Z(const Local_Neuroseg *locseg, double z,
                                                               Local_Neuroseg_Ellipse *locnp) noexcept
{
  double r;
  // Tested before anything is allocated or written, so a null result leaves nothing to release and
  // a given ellipse unchanged.
  if (!slice_radius(&locseg->seg, z, &r)) {
    return nullptr;
  }
  if (locnp == nullptr) {
    locnp = New_Local_Neuroseg_Ellipse();
  }
  set_ellipse_slice(locseg, z, r, locnp);
  return locnp;
}

extern "C" Local_Neuroseg_Ellipse *Local_Neuroseg_To_Ellipse_T(const Local_Neuroseg *locseg, double t,
                                                               Local_Neuroseg_Ellipse *locnp) noexcept
{
  return Local_Neuroseg_To_Ellipse_Z(locseg, t * (locseg->seg.h - 1.0), locnp);
}

extern "C" Local_Neuroseg_Ellipse *Local_Neuroseg_Central_Ellipse(const Local_Neuroseg *locseg,
                                                                  Local_Neuroseg_Ellipse *locnp) noexcept
{
  return Local_Neuroseg_To_Ellipse_Z(locseg, (locseg->seg.h - 1.0) / 2.0, locnp);
}

extern "C" Local_Neuroseg_Ellipse *Local_Neuroseg_To_Ellipse(const Local_Neuroseg *locseg,
                                                             Local_Neuroseg_Ellipse *locne,
                                                             Neuropos_Reference_e ref) noexcept
{
  return Local_Neuroseg_To_Ellipse_Z(locseg, axis_offset_of(&locseg->seg, vq::caller_enum(ref)), locne);
}

extern "C" Geo3d_Ellipse *Local_Neuroseg_To_Geo3d_Ellipse_Z(const Local_Neuroseg *locseg, Geo3d_Ellipse *sc,
                                                            double z) noexcept
{
  if (sc == nullptr) {
    sc = New_Geo3d_Ellipse();
  }
  const Neuroseg *seg = &locseg->seg;
  // The radius is stored without a sign test, so it can be 0 or negative beyond the tip of a cone.
  sc->radius = seg->r1 + effective_c(seg) * z;
  sc->scale = seg->scale;
  sc->alpha = seg->alpha;
  Local_Neuroseg_Axis_Position(locseg, sc->center, z);
  sc->orientation[0] = seg->theta;
  sc->orientation[1] = seg->psi;
  return sc;
}

extern "C" Local_Neuroseg_Plane *Local_Neuroseg_To_Plane(const Local_Neuroseg *locseg, double z,
                                                         Local_Neuroseg_Plane *locnp) noexcept
{
  double r;
  if (!slice_radius(&locseg->seg, z, &r)) {
    return nullptr;
  }
  if (locnp == nullptr) {
    locnp = New_Local_Neuroseg_Plane();
  }
  // A plane holds a radius and an orientation but not the segment's scale or alpha, so a stretched
  // slice is reduced to its r.
  Set_Neuroseg_Plane(&locnp->np, r, locseg->seg.theta, locseg->seg.psi, 0.0, 0.0);
  Local_Neuroseg_Axis_Position(locseg, locnp->pos, z);
  return locnp;
}

extern "C" Local_Neuroseg *Local_Neuroseg_From_Plane(Local_Neuroseg *locseg, const Local_Neuroseg_Plane *locnp) noexcept
{
  coordinate_3d_t center;
  Local_Neuroseg_Plane_Center(locnp, center);
  if (locseg == nullptr) {
    locseg = New_Local_Neuroseg();
  }
  const Neuroseg_Plane *np = &locnp->np;
  Set_Local_Neuroseg(locseg, np->r, np->r, 1.0, np->theta, np->psi, 0.0, 0.0, 1.0, center[0], center[1], center[2]);
  return locseg;
}

extern "C" Local_Neuroseg *Local_Neuroseg_From_Geo3d_Circle(Local_Neuroseg *locseg, const Geo3d_Circle *circle) noexcept
{
  if (locseg == nullptr) {
    locseg = New_Local_Neuroseg();
  }
  // Scale and alpha are not set here: a segment passed in keeps its own.
  Neuroseg *seg = &locseg->seg;
  seg->r1 = circle->radius;
  seg->c = 0.0;
  seg->h = 1.0;
  seg->theta = circle->orientation[0];
  seg->psi = circle->orientation[1];
  seg->curvature = 0.0;
  // Placed last because the bottom is derived from the shape. With h = 1 the axis has no length,
  // so bottom, centre and top coincide at the circle's centre.
  Set_Neuroseg_Position(locseg, circle->center, NEUROSEG_CENTER);
  return locseg;
}

extern "C" Geo3d_Ball *Local_Neuroseg_Ball_Bound(const Local_Neuroseg *locseg, Geo3d_Ball *ball) noexcept
{
  if (ball == nullptr) {
    ball = New_Geo3d_Ball();
  }
  Local_Neuroseg_Center(locseg, ball->center);
  // The range is treated as a diameter, hence the half.
  ball->r = Neuroseg_Ball_Range(&locseg->seg) / 2.0;
  return ball;
}

extern "C" coordinate_3d_t *Local_Neuroseg_Halo_Points(const Local_Neuroseg *locseg, int nsample,
                                                       coordinate_3d_t *pts) noexcept
{
  if (pts == nullptr) {
    // A negative count is taken as 0, since converting it to size_t would ask for a huge block.
    // The caller owns the new array.
    const size_t n = nsample > 0 ? static_cast<size_t>(nsample) : 0;
    pts = static_cast<coordinate_3d_t *>(Guarded_Malloc(n * sizeof(coordinate_3d_t), "Local_Neuroseg_Halo_Points"));
  }
  const double z = (locseg->seg.h - 1.0) / 2.0;
  double r;
  // The verdict is not used: the points are computed from whatever radius results, and the caller
  // gets an array in either case.
  slice_radius(&locseg->seg, z, &r);
  Local_Neuroseg_Ellipse ellipse;
  set_ellipse_slice(locseg, z, r, &ellipse);
  Local_Neuroseg_Ellipse_Points(&ellipse, nsample, 0.0, pts);
  return pts;
}

extern "C" Local_Neuroseg *Local_Neuroseg_From_Field(const Geo3d_Scalar_Field *field, Local_Neuroseg *locseg) noexcept
{
  double value[3];
  double vec[9];
  Geo3d_Scalar_Field_Pca(field, value, vec);
  // Too small a spread along the main axis gives no segment, and a NaN is rejected too. The check
  // comes before the allocation, so nothing has to be released.
  if (!(value[0] > 1.0)) {
    return nullptr;
  }
  if (locseg == nullptr) {
    locseg = New_Local_Neuroseg();
  }
  Neuroseg *seg = &locseg->seg;
  Geo3d_Normal_Orientation(vec[0], vec[1], vec[2], &seg->theta, &seg->psi);
  // Height and radius follow from the spread: a first value of 25 gives h = 16 + 1 = 17, and a
  // second value of 4 gives r1 = 4. Because the first value is above 1, h is at least 4. The
  // members not set here keep what the segment already had.
  seg->h = iround(3.2 * std::sqrt(value[0])) + 1;
  seg->r1 = 2.0 * std::sqrt(value[1]);
  coordinate_3d_t centroid;
  Geo3d_Scalar_Field_Centroid(field, centroid);
  // Has to follow the height and the angles, from which the bottom is worked back from the centre.
  Set_Neuroseg_Position(locseg, centroid, NEUROSEG_CENTER);
  return locseg;
}

/* Shape changes */

extern "C" void Local_Neuroseg_Scale(Local_Neuroseg *locseg, double xy_scale, double z_scale) noexcept
{
  // Returning early keeps a unit scaling exact; the full path would send the angles and radius
  // through trigonometry and rounding.
  if (xy_scale == 1.0 && z_scale == 1.0) {
    return;
  }
  scale_segment(locseg, xy_scale, [z_scale](double v) { return v * z_scale; });
}

extern "C" void Local_Neuroseg_Scale_XY(Local_Neuroseg *locseg, double xy_scale) noexcept
{
  scale_segment(locseg, xy_scale, [](double v) { return v; });
}

extern "C" void Local_Neuroseg_Scale_Z(Local_Neuroseg *locseg, double z_scale) noexcept
{
  // Divides, unlike Local_Neuroseg_Scale: a z_scale of 2 halves the z extent, and 0 is not
  // allowed.
  scale_segment(locseg, 1.0, [z_scale](double v) { return v / z_scale; });
}

extern "C" void Local_Neuroseg_Change_Top(Local_Neuroseg *locseg, const double *new_top) noexcept
{
  // The new axis runs from the stored bottom to new_top.
  const double d[3] = {new_top[0] - locseg->pos[0], new_top[1] - locseg->pos[1], new_top[2] - locseg->pos[2]};
  // When the two are closer than 0.1, the segment stays at its bottom with height 1 and its top
  // does not move exactly to new_top.
  if (orient_along(&locseg->seg, d)) {
    Set_Neuroseg_Position(locseg, new_top, NEUROSEG_TOP);
  }
}

extern "C" void Local_Neuroseg_Change_Bottom(Local_Neuroseg *locseg, const double *new_bottom) noexcept
{
  // The bottom goes to new_bottom in both cases: a collapsed segment then sits by the top it kept.
  double top[3];
  // The top must be read before orient_along changes the height and angles it is computed from.
  Local_Neuroseg_Top(locseg, top);
  const double d[3] = {top[0] - new_bottom[0], top[1] - new_bottom[1], top[2] - new_bottom[2]};
  orient_along(&locseg->seg, d);
  Set_Neuroseg_Position(locseg, new_bottom, NEUROSEG_BOTTOM);
}

extern "C" void Local_Neuroseg_Set_Bottom_Top(Local_Neuroseg *locseg, const double *bottom, const double *top) noexcept
{
  // The order matters, because Local_Neuroseg_Change_Top measures the new axis from the stored
  // bottom.
  Set_Neuroseg_Position(locseg, bottom, NEUROSEG_BOTTOM);
  Local_Neuroseg_Change_Top(locseg, top);
}

extern "C" void Local_Neuroseg_Stretch(Local_Neuroseg *locseg, double scale, double offset, int direction) noexcept
{
  // The wanted axis length. For h = 11, scale 1.2 and offset 0 it is 12, and direction 1 moves the
  // top to height 12.
  const double len = (locseg->seg.h - 1.0) * scale + offset;
  double p[3];
  switch (direction) {
  case 1:
    Local_Neuroseg_Axis_Position(locseg, p, len);
    Local_Neuroseg_Change_Top(locseg, p);
    return;
  case -1:
    // The top stays and the bottom moves: with an old length of 10 and a new one of 12 it goes to
    // height -2.
    Local_Neuroseg_Axis_Position(locseg, p, (locseg->seg.h - 1.0) - len);
    Local_Neuroseg_Change_Bottom(locseg, p);
    return;
  case 0:
    Local_Neuroseg_Axis_Position(locseg, p, len / 2.0);
    Local_Neuroseg_Change_Top(locseg, p);
    Local_Neuroseg_Axis_Position(locseg, p, ((locseg->seg.h - 1.0) - len) / 2.0);
    Local_Neuroseg_Change_Bottom(locseg, p);
    return;
  default:
    vq_error(ERROR_DATA_VALUE);
  }
}

extern "C" void Local_Neuroseg_Chop(Local_Neuroseg *locseg, double ratio) noexcept
{
  Neuroseg *seg = &locseg->seg;
  if (ratio > 0.0) {
    // Keeps the lower share of the axis. The stored bottom does not move: h = 11 and ratio 0.3
    // leave h = 4.
    seg->h = (seg->h - 1.0) * ratio + 1.0;
    return;
  }
  // A ratio that is not positive keeps the top end instead, with its size as the share: -0.3 turns
  // h = 11 into 4, and 0 leaves height 1 at the old top. The top is saved first because the new
  // height would change it.
  double top[3];
  Local_Neuroseg_Top(locseg, top);
  seg->h = -(seg->h - 1.0) * ratio + 1.0;
  seg->r1 += effective_c(seg) * (seg->h - 1.0);
  Set_Neuroseg_Position(locseg, top, NEUROSEG_TOP);
}

extern "C" void Local_Neuroseg_Break_Gap(Local_Neuroseg *locseg, const Stack *stack, double z_scale) noexcept
{
  constexpr int nslab = 11;
  double profile[nslab];
  const auto take_profile = [&] {
    Local_Neuroseg_Height_Profile(locseg, stack, z_scale, nslab, STACK_FIT_MEAN_SIGNAL, nullptr, profile);
  };
  take_profile();
  // Three slabs each for the bottom, the middle and the top of the segment; slabs 3 and 7 separate
  // them and enter none of the sums.
  const double a = profile[0] + profile[1] + profile[2];
  const double m = profile[4] + profile[5] + profile[6];
  const double b = profile[8] + profile[9] + profile[10];
  // A gap is seen when both ends are more than 1.5 times as bright as the middle, or the top alone
  // more than 5 times.
  if ((a > 1.5 * m && b > 1.5 * m) || b > 5.0 * m) {
    Local_Neuroseg_Chop(locseg, 0.5);
    // The first profile covered the old height, so the slabs have to be measured again on the
    // shortened segment.
    take_profile();
  }
  double brightest = profile[0];
  for (double v : profile) {
    if (v > brightest) {
      brightest = v;
    }
  }
  // The last slab brighter than a tenth of the brightest; none (an all-dark profile) gives i = -1.
  int i = nslab - 1;
  while (i >= 0 && profile[i] * 10.0 <= brightest) {
    --i;
  }
  // Cuts just above slab i: i = 6 keeps 7/11 of the axis, and i = 10 gives ratio 1, which leaves
  // the height as it was.
  Local_Neuroseg_Chop(locseg, (i + 1) / static_cast<double>(nslab));
}

extern "C" void Local_Neuroseg_Rotate(Local_Neuroseg *locseg, double theta, double psi) noexcept
{
  // Only the angles change, so the segment turns about its stored bottom.
  Geo3d_Rotate_Orientation(theta, psi, &locseg->seg.theta, &locseg->seg.psi);
}

extern "C" void Local_Neuroseg_Translate(Local_Neuroseg *locseg, const double *offset) noexcept
{
  Neuropos_Translate(locseg->pos, offset[0], offset[1], offset[2]);
}

extern "C" Local_Neuroseg *Next_Local_Neuroseg(const Local_Neuroseg *locseg1, Local_Neuroseg *locseg2,
                                               double pos_step) noexcept
{
  // A copy, since locseg2 may be locseg1.
  const Local_Neuroseg first = *locseg1;
  if (locseg2 == nullptr) {
    locseg2 = New_Local_Neuroseg();
  }
  Next_Neuroseg(&first.seg, &locseg2->seg, pos_step);
  // The new bottom lies the fraction pos_step up the first segment's axis: for h = 11 and pos_step
  // 0.5 it is at height 5, and with 1 it starts at the first one's top.
  Local_Neuroseg_Axis_Position(&first, locseg2->pos, (first.seg.h - 1.0) * pos_step);
  return locseg2;
}

/* Distances */

extern "C" double Local_Neuroseg_Point_Dist(const Local_Neuroseg *locseg, double x, double y, double z,
                                            double res) noexcept
{
  const Neuroseg *seg = &locseg->seg;
  double p[3];
  // Alpha is not undone and the taper is not used: this distance treats the segment as a straight
  // cylinder of radius r1 with one elliptical cross-section.
  to_frame(locseg, x, y, z, false, p);
  const double half = res / 2.0;
  double dz = 0.0;
  // dz is the signed overshoot past the ends. With res = 1 and h = 11 the body reaches from -0.5
  // to 10.5, so a point at height 12 has dz = 1.5 and one at height 5 has 0.
  if (p[2] > seg->h - half) {
    dz = p[2] - (seg->h - half);
  } else if (p[2] < -half) {
    dz = p[2] + half;
  }
  // Within the cross-section the distance is purely along the axis, and 0 inside the body.
  if (p[1] * p[1] + p[0] * p[0] / (seg->scale * seg->scale) <= seg->r1 * seg->r1) {
    return std::fabs(dz);
  }
  const double e = Ellipse_Point_Distance(p[0], p[1], seg->scale * seg->r1, seg->r1, nullptr, nullptr);
  // Outside it, the distance to the outline and the overshoot are perpendicular and combine by
  // Pythagoras.
  return dz == 0.0 ? e : std::sqrt(dz * dz + e * e);
}

extern "C" double Local_Neuroseg_Lineseg_Dist(const Local_Neuroseg *locseg, const double *start, const double *end,
                                              double res) noexcept
{
  // res serves both as the sampling step and as the end allowance of the point distance. If it is
  // not positive, only the start point is measured.
  return walk_segment(
      start, end, res, [&](const double *p, double *) { return Local_Neuroseg_Point_Dist(locseg, p[0], p[1], p[2], res); },
      nullptr);
}

extern "C" double Local_Neuroseg_Point_Dist_S(const Local_Neuroseg *locseg, double x, double y, double z,
                                              double *pt) noexcept
{
  const Neuroseg *seg = &locseg->seg;
  double p[3];
  // Alpha is undone here, so the ellipse axes line up with x and y as the distance calls below
  // need.
  to_frame(locseg, x, y, z, true, p);
  // A point inside the segment is its own nearest point, given back in the caller's coordinates
  // without a trip through the frame.
  if (Neuroseg_Hit_Test(seg, p[0], p[1], p[2])) {
    if (pt != nullptr) {
      pt[0] = x;
      pt[1] = y;
      pt[2] = z;
    }
    return 0.0;
  }
  const double c = effective_c(seg);
  const double top = seg->h - 1.0;
  double near[3] = {0.0, 0.0, 0.0};
  double dist;
  if (p[2] > 0.0 && p[2] < top) {
    // Between the ends: the slice at the point's height, then for a cone the slices every half unit,
    // since a tilted wall may be nearer in another slice.
    double r = seg->r1 + p[2] * c;
    dist = Ellipse_Point_Distance(p[0], p[1], seg->scale * r, r, near, near + 1);
    near[2] = p[2];
    if (c != 0.0) {
      // Sampling starts from the distance found at the point's own height, so the extra slices can
      // only lower it.
      for (double t = 0.5; t < top; t += 0.5) {
        r = seg->r1 + t * c;
        double ex, ey;
        const double e = Ellipse_Point_Distance(p[0], p[1], seg->scale * r, r, &ex, &ey);
        // Combines the height difference with the distance in the slice: a point at height 5 that
        // is 1.5 from the slice at height 3 gives sqrt(4 + 2.25) = 2.5.
        const double candidate = std::sqrt((p[2] - t) * (p[2] - t) + e * e);
        if (candidate < dist) {
          dist = candidate;
          near[0] = ex;
          near[1] = ey;
          near[2] = t;
        }
      }
    }
  } else {
    // Beyond an end: over its disc the distance is the height above it and the nearest point is taken
    // as the disc's centre; off the disc, the nearest point of its rim.
    const bool above = p[2] >= top;
    const double end_z = above ? top : 0.0;
    const double r = above ? seg->r1 + top * c : seg->r1;
    const double dz = p[2] - end_z;
    near[2] = end_z;
    // In this case near keeps its initial x and y of 0, which are the disc's centre in the frame.
    if (Point_In_Ellipse(p[0], p[1], seg->scale * r, r)) {
      dist = std::fabs(dz);
    } else {
      const double e = Ellipse_Point_Distance(p[0], p[1], seg->scale * r, r, near, near + 1);
      dist = std::sqrt(e * e + dz * dz);
    }
  }
  if (pt != nullptr) {
    // near is still in the segment's frame, so it has to be turned and moved back before the
    // caller sees it.
    from_frame(locseg, near);
    pt[0] = near[0];
    pt[1] = near[1];
    pt[2] = near[2];
  }
  return dist;
}

extern "C" double Local_Neuroseg_Lineseg_Dist_S(const Local_Neuroseg *locseg, const double *start, const double *end,
                                                double *pos) noexcept
{
  // Samples at steps of 1; pos, when given, receives the nearest point on the segment for the best
  // sample.
  return walk_segment(
      start, end, 1.0,
      [&](const double *p, double *out) { return Local_Neuroseg_Point_Dist_S(locseg, p[0], p[1], p[2], out); }, pos);
}

extern "C" double Local_Neuroseg_Dist2(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2,
                                       double *pos) noexcept
{
  coordinate_3d_t bottom, top;
  axis_ends(locseg1, bottom, top);
  // Not symmetric: the axis of locseg1 is sampled against the surface of locseg2, so swapping the
  // arguments can change the result. pos refers to locseg2.
  return Local_Neuroseg_Lineseg_Dist_S(locseg2, bottom, top, pos);
}

extern "C" double Local_Neuroseg_Intersect(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2, double *t1,
                                           double *t2) noexcept
{
  coordinate_3d_t b1, e1, b2, e2;
  axis_ends(locseg1, b1, e1);
  axis_ends(locseg2, b2, e2);
  double i1, i2;
  int cond;
  // Measures between the two axes and not the surfaces, so the radii play no part. The condition
  // code is required by the call but not passed on.
  const double d = Geo3d_Lineseg_Lineseg_Dist(b1, e1, b2, e2, &i1, &i2, &cond);
  if (t1 != nullptr) {
    *t1 = i1;
  }
  if (t2 != nullptr) {
    *t2 = i2;
  }
  return d;
}

extern "C" double Local_Neuroseg_Planar_Dist(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2) noexcept
{
  return Local_Neuroseg_Intersect(locseg1, locseg2, nullptr, nullptr);
}

extern "C" double Local_Neuroseg_Planar_Dist_L(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2) noexcept
{
  coordinate_3d_t b1, e1, b2, e2;
  axis_ends(locseg1, b1, e1);
  axis_ends(locseg2, b2, e2);
  return Geo3d_Line_Line_Dist(b1, e1, b2, e2);
}

extern "C" Neuropos_Reference_e Local_Neuroseg_Fixon(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2,
                                                     double *t) noexcept
{
  coordinate_3d_t b1, e1, b2, e2;
  axis_ends(locseg1, b1, e1);
  axis_ends(locseg2, b2, e2);
  double lambda;
  const double bottom_dist = Geo3d_Point_Lineseg_Dist(b1, b2, e2, &lambda);
  const double top_dist = Geo3d_Point_Lineseg_Dist(e1, b2, e2, &lambda);
  if (t != nullptr) {
    *t = lambda;
  }
  // The top is chosen only if it practically touches the other axis and is strictly closer than
  // the bottom. A tie, or two distant ends, gives the bottom.
  return top_dist < bottom_dist && top_dist < 0.001 ? NEUROSEG_TOP : NEUROSEG_BOTTOM;
}

/* How two segments meet */

extern "C" int Local_Neuroseg_Tangent_Compare(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2) noexcept
{
  constexpr double tol = 0.001;
  double dir1[3], dir2[3];
  Local_Neuroseg_Normal(locseg1, dir1);
  Local_Neuroseg_Normal(locseg2, dir2);
  const double *b1 = locseg1->pos;
  const double *b2 = locseg2->pos;
  const double v[3] = {b2[0] - b1[0], b2[1] - b1[1], b2[2] - b1[2]};
  // Directions are compared as vectors, so opposite ones count as different even though the axes
  // are parallel.
  const double dn = Geo3d_Dist(dir1[0], dir1[1], dir1[2], dir2[0], dir2[1], dir2[2]);
  // u tells how far the second bottom lies ahead along the first direction, and w how far the
  // first bottom lies ahead along the second.
  const double u = Geo3d_Dot_Product(v[0], v[1], v[2], dir1[0], dir1[1], dir1[2]);
  const double w = -Geo3d_Dot_Product(v[0], v[1], v[2], dir2[0], dir2[1], dir2[2]);
  const bool same_bottom = Geo3d_Orgdist(v[0], v[1], v[2]) < tol;
  const bool same_dir = dn < tol;
  const bool flat_u = std::fabs(u) < tol;
  const bool flat_w = std::fabs(w) < tol;
  // The table is read in order: the first condition that holds decides.
  if (same_bottom) {
    return same_dir ? 0 : 1;
  }
  if (flat_u && flat_w) {
    return same_dir ? 2 : 3;
  }
  if (flat_u) {
    return 4;
  }
  if (u > 0.0) {
    // For two segments pointing along z with the second 5 higher, u = 5 and w = -5 give -11; with
    // the arguments swapped u = -5 and w = 5 give 11.
    return w < 0.0 ? -11 : -12;
  }
  return w > 0.0 ? 11 : 12;
}

extern "C" double Local_Neuroseg_Zscore(const Local_Neuroseg *locseg) noexcept
{
  double top[3];
  Local_Neuroseg_Top(locseg, top);
  // The share of the height that runs along z. Dividing by h and not h - 1 gives 0 for a height of
  // 1 instead of a division by zero; an upright segment with h = 11 gives 10/11.
  return std::fabs(locseg->pos[2] - top[2]) / locseg->seg.h;
}

extern "C" double *Locseg_Conn_Feature(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2, const Stack *,
                                       const double *res, double *feat, int *n) noexcept
{
  *n = 9;
  if (feat == nullptr) {
    feat = darray_malloc(9);
  }
  // Scaling works on copies, so the caller's segments stay unchanged.
  Local_Neuroseg scaled1 = *locseg1;
  Local_Neuroseg scaled2 = *locseg2;
  // Brings z to the xy unit: a res[0] of 0.5 and a res[2] of 1 give the divisor 0.5, which doubles
  // z. The features then pair each distance in these units with the same one in raw coordinates.
  Local_Neuroseg_Scale_Z(&scaled1, res[0] / res[2]);
  Local_Neuroseg_Scale_Z(&scaled2, res[0] / res[2]);
  feat[0] = Local_Neuroseg_Planar_Dist_L(&scaled1, &scaled2);
  feat[1] = Local_Neuroseg_Planar_Dist_L(locseg1, locseg2);
  feat[2] = Local_Neuroseg_Planar_Dist(&scaled1, &scaled2);
  feat[3] = Local_Neuroseg_Planar_Dist(locseg1, locseg2);
  feat[4] = Neuroseg_Rx(&locseg1->seg, NEUROSEG_CENTER);
  feat[5] = Neuroseg_Rx(&locseg2->seg, NEUROSEG_CENTER);
  feat[6] = Neuroseg_Angle_Between(&locseg1->seg, &locseg2->seg);
  feat[7] = Local_Neuroseg_Dist2(&scaled1, &scaled2, nullptr);
  feat[8] = Local_Neuroseg_Dist2(locseg1, locseg2, nullptr);
  return feat;
}

/* Mask and samples */

extern "C" int Local_Neuroseg_Hit_Mask(const Local_Neuroseg *locseg, const Stack *mask, double z_scale) noexcept
{
  constexpr int nhalo = 8;
  coordinate_3d_t pts[3 + nhalo];
  const double h = locseg->seg.h;
  // The axis points come first and the outline points after them, and this order fixes the return
  // value: 1 to 3 for a hit on the axis, 4 to 11 for one on the outline, 0 for none.
  Local_Neuroseg_Axis_Position(locseg, pts[0], h / 3.0);
  Local_Neuroseg_Axis_Position(locseg, pts[1], h / 2.0);
  Local_Neuroseg_Axis_Position(locseg, pts[2], h * 2.0 / 3.0);
  Local_Neuroseg_Halo_Points(locseg, nhalo, pts + 3);
  for (int i = 0; i < 3 + nhalo; ++i) {
    // iround gives INT_MIN for NaN and far values, which Stack_Pixel reads as outside.
    if (Stack_Pixel(mask, iround(pts[i][0]), iround(pts[i][1]), iround(pts[i][2] * z_scale), 0) > 0.0) {
      return i + 1;
    }
  }
  return 0;
}

extern "C" double Local_Neuroseg_Center_Sample(const Local_Neuroseg *locseg, const Stack *stack, double z_scale) noexcept
{
  double c[3];
  Local_Neuroseg_Center(locseg, c);
  return Stack_Point_Sampling(stack, c[0], c[1], c[2] * z_scale);
}

extern "C" double Local_Neuroseg_Top_Sample(const Local_Neuroseg *locseg, const Stack *stack, double z_scale) noexcept
{
  double p[3];
  Local_Neuroseg_Top(locseg, p);
  double best = Stack_Point_Sampling(stack, p[0], p[1], p[2] * z_scale);
  // Tries 0.6, 0.7, 0.8 and 0.9 of the height. The limit lies between two steps, so rounding in
  // the repeated addition cannot add or drop a sample.
  for (double t = 0.6; t < 0.95; t += 0.1) {
    Local_Neuroseg_Axis_Position(locseg, p, locseg->seg.h * t);
    const double v = Stack_Point_Sampling(stack, p[0], p[1], p[2] * z_scale);
    // Without the isnan test a NaN at the top would stay, because no value compares greater than
    // NaN.
    if (v > best || std::isnan(best)) {
      best = v;
    }
  }
  return best;
}

extern "C" double Local_Neuroseg_Average_Signal(const Local_Neuroseg *locseg, const Stack *stack, double z_scale) noexcept
{
  return signal_score(locseg, stack, z_scale, STACK_FIT_MEAN_SIGNAL);
}

extern "C" double Local_Neuroseg_Average_Weak_Signal(const Local_Neuroseg *locseg, const Stack *stack,
                                                     double z_scale) noexcept
{
  return signal_score(locseg, stack, z_scale, STACK_FIT_LOW_MEAN_SIGNAL);
}
