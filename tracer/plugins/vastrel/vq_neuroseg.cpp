/*
 * Describes a tapered tube segment by eight numbers and turns it into sampled filter fields. Small
 * functions derive radii, end points and angles from that record. The field builders scale a unit
 * cross-section to the radius at each height, then turn, bend and orient the points in one shared
 * step. The voxel functions work the other way round: they carry grid points back into the
 * segment's own frame and evaluate a kernel there. In that frame the bottom of the axis is the
 * origin and the axis runs along z. The unit patterns of the library's kernels are built at first
 * use and then shared read-only.
 */
#include "vq_neuroseg.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "vq_error.h"
#include "vq_geo3d_point_array.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_geo3d_vector.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vq_neurofield.h"
#include "vq_workspace.h"
#include "vqp_checked.hpp"
#include "vqp_flat_field.hpp"
#include "vqp_local_neuroseg.hpp"
#include "vqp_locale.hpp"

// Neuroseg_Fwrite and Neuroseg_Fread move the record as raw bytes, so a new field or padding would
// change the stored form.
static_assert(sizeof(Neuroseg) == 64, "the segment record is eight doubles");

using vq::neuroseg::effective_c;
using vq::neuroseg::top_radius;

namespace {

// Written as a positive test so that NaN counts as invalid too.
bool is_valid_radius(double r) { return r > 0.0; }
bool is_valid_height(double h) { return h > 0.0; }

}  // namespace

/* Lifecycle */

extern "C" Neuroseg *New_Neuroseg(void) noexcept
{
  // The caller owns the record and gives it back through Delete_Neuroseg.
  auto *seg = static_cast<Neuroseg *>(Guarded_Malloc(sizeof(Neuroseg), "New_Neuroseg"));
  Reset_Neuroseg(seg);
  return seg;
}

extern "C" void Delete_Neuroseg(Neuroseg *seg) noexcept { free(seg); }

extern "C" void Set_Neuroseg(Neuroseg *seg, double r1, double c, double h, double theta, double psi, double curvature,
                             double alpha, double scale) noexcept
{
  if (seg == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  // A bad radius or height is reported but still stored, so code that reads a segment cannot take
  // r1 and h to be positive.
  if (!is_valid_radius(r1) || !is_valid_height(h)) {
    vq_warn(EXCEPTION_THROWN);
  }
  *seg = {r1, c, h, theta, psi, curvature, alpha, scale};
}

extern "C" void Reset_Neuroseg(Neuroseg *seg) noexcept
{
  Set_Neuroseg(seg, NEUROSEG_DEFAULT_R, NEUROSEG_DEFAULT_C, NEUROSEG_DEFAULT_H, NEUROSEG_DEFAULT_THETA,
               NEUROSEG_DEFAULT_PSI, NEUROSEG_DEFAULT_CURVATURE, NEUROSEG_DEFAULT_ALPHA, NEUROSEG_DEFAULT_SCALE);
}

extern "C" void Neuroseg_Copy(Neuroseg *seg1, const Neuroseg *seg2) noexcept { *seg1 = *seg2; }

/* Text and binary forms */

extern "C" void Fprint_Neuroseg(FILE *fp, const Neuroseg *seg) noexcept
{
  const vq::C_Locale_Scope c_locale;
  if (seg == nullptr) {
    fprintf(fp, "Null segment\n");
    return;
  }
  fprintf(fp, "Neuron segment: \n");
  // The text shows the derived top radius r2 instead of the stored slope c.
  fprintf(fp, "r1: %g, r2: %g, h: %g; theta: %g, psi: %g, curvature: %g, alpha: %g, scale: %g\n", seg->r1,
          top_radius(seg), seg->h, seg->theta, seg->psi, seg->curvature, seg->alpha, seg->scale);
}

extern "C" void Print_Neuroseg(const Neuroseg *seg) noexcept { Fprint_Neuroseg(stdout, seg); }

extern "C" void Neuroseg_Fwrite(const Neuroseg *seg, FILE *fp) noexcept
{
  if (seg == nullptr || fp == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  fwrite(seg, sizeof(Neuroseg), 1, fp);
}

extern "C" Neuroseg *Neuroseg_Fread(Neuroseg *seg, FILE *fp) noexcept
{
  if (seg == nullptr || fp == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (feof(fp)) {
    return nullptr;
  }
  // The read goes straight into seg, so after a failure its contents can be partly overwritten.
  // Neuropos_Fread differs here: it leaves its target alone.
  if (fread(seg, sizeof(Neuroseg), 1, fp) != 1) {
    return nullptr;
  }
  return seg;
}

/* Orientation and axis */

extern "C" void Neuroseg_Set_Orientation(Neuroseg *seg, double theta, double psi) noexcept
{
  seg->theta = theta;
  seg->psi = psi;
}

extern "C" void Neuroseg_Set_Orientation_V(Neuroseg *seg, double x, double y, double z) noexcept
{
  const Geo3d_Vector v = {x, y, z};
  Geo3d_Vector_Orientation(&v, &seg->theta, &seg->psi);
}

extern "C" void Neuroseg_Normalize_Orientation(Neuroseg *seg) noexcept
{
  double x, y, z;
  // Going through the direction vector and back replaces different angle pairs for one direction
  // by the single pair that Geo3d_Normal_Orientation picks.
  Geo3d_Orientation_Normal(seg->theta, seg->psi, &x, &y, &z);
  Geo3d_Normal_Orientation(x, y, z, &seg->theta, &seg->psi);
}

extern "C" void Neuroseg_Axis_Offset(const Neuroseg *seg, double axis_offset, double *pos_offset) noexcept
{
  // The offset starts on the z axis and is then turned like the field points. An offset of 10 with
  // theta pi/2 and psi 0 ends at (0, -10, 0). The last argument 0 asks for the forward turn;
  // voxel_filter passes 1 for the inverse.
  pos_offset[0] = 0.0;
  pos_offset[1] = 0.0;
  pos_offset[2] = axis_offset;
  Rotate_XZ(pos_offset, pos_offset, 1, seg->theta, seg->psi, 0);
}

extern "C" void Neuroseg_Bottom(const Neuroseg *, double *pos) noexcept { Reset_Neuropos(pos); }

extern "C" void Neuroseg_Center(const Neuroseg *seg, double *pos) noexcept
{
  // The axis runs from 0 to h - 1, so h 11 puts the centre at 5 and the top at 10.
  Neuroseg_Axis_Offset(seg, (seg->h - 1.0) / 2.0, pos);
}

extern "C" void Neuroseg_Top(const Neuroseg *seg, double *pos) noexcept { Neuroseg_Axis_Offset(seg, seg->h - 1.0, pos); }

/* Sizes and radii */

extern "C" double Neuroseg_Model_Height(const Neuroseg *seg) noexcept { return seg->h - 1.0; }

extern "C" void Neuroseg_Set_Model_Height(Neuroseg *seg, double len) noexcept { seg->h = len + 1.0; }

extern "C" double Neuroseg_Ball_Range(const Neuroseg *seg) noexcept
{
  // The wider end gives one leg of a right triangle and the full h the other, which makes the
  // result a radius around the bottom point. A radius of 3 with h 4 gives 5. A scale below 1 is
  // ignored because the y radius is then the larger one. Curvature does not enter.
  double r = seg->c <= 0.0 ? seg->r1 : top_radius(seg);
  if (seg->scale > 1.0) {
    r *= seg->scale;
  }
  return std::sqrt(r * r + seg->h * seg->h);
}

extern "C" double Neuroseg_Z_Range(const Neuroseg *seg) noexcept
{
  // The wider end is taken again. With a = 3 and h = 11 the extent is 11 for an upright segment
  // (theta 0) and 6, the full width, for a lying one (theta pi/2); between them both parts add up.
  const double a = Neuroseg_Ry(seg, seg->c >= 0.0 ? NEUROSEG_TOP : NEUROSEG_BOTTOM);
  return std::fabs(std::cos(seg->theta) * seg->h) + std::fabs(std::sin(seg->theta) * 2.0 * a);
}

extern "C" double Neuroseg_Ry(const Neuroseg *seg, Neuropos_Reference_e ref) noexcept
{
  switch (ref) {
    case NEUROSEG_BOTTOM:
      return seg->r1;
    case NEUROSEG_TOP:
      // The radius changes linearly along the axis. With r1 2, an effective slope of 0.1 and h 11
      // it is 3 at the top and 2.5 at the centre.
      return seg->r1 + effective_c(seg) * (seg->h - 1.0);
    case NEUROSEG_CENTER:
      return seg->r1 + effective_c(seg) * (seg->h - 1.0) / 2.0;
  }
  // Reached for a value outside the enumerators. No return follows, so the function depends on
  // vq_error not coming back.
  vq_error(ERROR_DATA_VALUE);
}

extern "C" double Neuroseg_Rx(const Neuroseg *seg, Neuropos_Reference_e ref) noexcept
{
  // The scale is the ratio of the x radius to the y radius, which is why each Rx function is its
  // Ry partner times scale.
  return Neuroseg_Ry(seg, ref) * seg->scale;
}

extern "C" double Neuroseg_Rx_P(const Neuroseg *seg, const double *res, Neuropos_Reference_e ref) noexcept
{
  // One resolution is enough here: the turn by theta leaves the local x direction in the x-y
  // plane, so the x radius has no z part.
  return res[0] * Neuroseg_Rx(seg, ref);
}

// The y radius lies in the plane of the axis and z when psi is 0: at theta 0 it spans x-y voxels,
// at theta pi/2 it runs along z.
extern "C" double Neuroseg_Ry_P(const Neuroseg *seg, const double *res, Neuropos_Reference_e ref) noexcept
{
  const double a = res[0] * std::cos(seg->theta);
  const double b = res[1] * std::sin(seg->theta);
  return Neuroseg_Ry(seg, ref) * std::sqrt(a * a + b * b);
}

// The height is not limited to the segment; outside 0 to h - 1 the taper is simply continued.
extern "C" double Neuroseg_Ry_Z(const Neuroseg *seg, double z) noexcept { return seg->r1 + effective_c(seg) * z; }

extern "C" double Neuroseg_Rx_Z(const Neuroseg *seg, double z) noexcept { return Neuroseg_Ry_Z(seg, z) * seg->scale; }

extern "C" double Neuroseg_Rxy_Z(const Neuroseg *seg, double z) noexcept
{
  // This is the geometric mean of the two radii, the radius of the circle with the ellipse's area.
  // A y radius of 2 and scale 4 give an x radius of 8 and a mean of 4.
  return Neuroseg_Ry_Z(seg, z) * std::sqrt(seg->scale);
}

// t is the fraction of the axis, 0 at the bottom and 1 at the top, and is not clamped.
extern "C" double Neuroseg_Ry_T(const Neuroseg *seg, double t) noexcept { return Neuroseg_Ry_Z(seg, t * (seg->h - 1.0)); }

extern "C" double Neuroseg_Rx_T(const Neuroseg *seg, double t) noexcept { return Neuroseg_Rx_Z(seg, t * (seg->h - 1.0)); }

extern "C" double Neuroseg_Rxy_T(const Neuroseg *seg, double t) noexcept
{
  return Neuroseg_Rxy_Z(seg, t * (seg->h - 1.0));
}

extern "C" double Neuroseg_Rc_Z(const Neuroseg *seg, double z, int option) noexcept
{
  switch (option) {
    case NEUROSEG_CIRCLE_RX:
      return Neuroseg_Rx_Z(seg, z);
    case NEUROSEG_CIRCLE_RY:
      return Neuroseg_Ry_Z(seg, z);
    case NEUROSEG_CIRCLE_RXY:
      return Neuroseg_Rxy_Z(seg, z);
    default:
      vq_error(ERROR_DATA_VALUE);
  }
}

extern "C" double Neuroseg_Rc_T(const Neuroseg *seg, double t, int option) noexcept
{
  return Neuroseg_Rc_Z(seg, t * (seg->h - 1.0), option);
}

/* Shape changes */

extern "C" void Neuroseg_Change_Thickness(Neuroseg *seg, double ratio, double diff) noexcept
{
  // The slope c is kept, so the whole taper moves with r1. No lower limit is applied; a caller
  // with a negative diff has to keep the radius positive.
  seg->r1 = seg->r1 * ratio + diff;
}

extern "C" void Neuroseg_Swell(Neuroseg *seg, double ratio, double diff, double max_diff) noexcept
{
  // Growth is worked out at the wider end. Both radii get the same ratio and diff, so the section
  // becomes rounder or flatter and scale has to be computed again. With r 2, scale 1.5, ratio 1.2,
  // diff 0.5 and max_diff 0.5, x goes from 4.1 to the cap 3.5, y from 2.9 to 2.5, and the new
  // scale is 1.4. A max_diff of 0 or less means no cap.
  const double r = seg->c <= 0.0 ? seg->r1 : top_radius(seg);
  double x = seg->scale * r * ratio + diff;
  double y = r * ratio + diff;
  if (max_diff > 0.0) {
    x = dmin2(x, seg->scale * r + max_diff);
    y = dmin2(y, r + max_diff);
  }
  seg->scale = x / y;
  seg->r1 = y;
  if (seg->c > 0.0) {
    // For a widening segment y is the new top radius, so r1 follows by going back down the slope:
    // y 3, c 0.1 and h 11 give 2.
    seg->r1 = y - (seg->h - 1.0) * seg->c;
  }
}

extern "C" Neuroseg *Next_Neuroseg(const Neuroseg *seg1, Neuroseg *seg2, double pos_step) noexcept
{
  if (seg2 == nullptr) {
    // With a null seg2 the result is a new record that the caller must delete.
    seg2 = New_Neuroseg();
  }
  // The copy is taken before seg2 is written, so seg1 and seg2 may be the same record.
  const Neuroseg old = *seg1;
  *seg2 = old;
  // The new bottom radius is the old radius at the fraction pos_step of the axis, held at 0.5 or
  // more.
  double r = old.r1 + effective_c(&old) * (old.h - 1.0) * pos_step;
  if (r < 0.5) {
    r = 0.5;
  }
  seg2->r1 = r;
  seg2->h = NEUROSEG_DEFAULT_H;
  // The slope is limited so that the new segment also ends with a radius of at least 0.5. Starting
  // from r 1 it may lose 0.5 over the whole height; starting from 0.5 a negative slope becomes 0.
  seg2->c = dmax2(old.c, (0.5 - r) / (NEUROSEG_DEFAULT_H - 1.0));
  return seg2;
}

/* Hit tests */

extern "C" int Neuroseg_Hit_Test(const Neuroseg *seg, double x, double y, double z) noexcept
{
  // The point must already be in the segment's frame. The body reaches half a unit past both axis
  // ends, so h 11 accepts z from -0.5 to 10.5, a length of h in total.
  if (z < -0.5 || z > seg->h - 0.5) {
    return 0;
  }
  const double r = seg->r1 + effective_c(seg) * z;
  // Dividing x by scale turns the elliptic section into a circle of radius r.
  return y * y + x * x / (seg->scale * seg->scale) <= r * r ? 1 : 0;
}

extern "C" int Neuroseg_Hit_Test_A(const Neuroseg *seg, const double *pts, int n) noexcept
{
  const double c = effective_c(seg);
  for (int i = 0; i < n; ++i) {
    const double *p = pts + 3 * i;
    const double r = seg->r1 + c * p[2];
    // Neither the height limits nor the scale enter here, so this test can accept a point that
    // Neuroseg_Hit_Test rejects. The index returned is that of the first hit.
    if (p[0] * p[0] + p[1] * p[1] <= r * r) {
      return i;
    }
  }
  return -1;
}

/* Angles */

namespace {

constexpr double two_pi = 2.0 * 3.14159265358979323846;

// 1 when a lies in (0, 2 pi] within the tolerance of Compare_Float.
bool compare_angle(double a) { return Compare_Float(a, 0.0, 1e-5) > 0 && Compare_Float(a, two_pi, 1e-5) <= 0; }

double normalize_angle(double a)
{
  if (!compare_angle(a)) {
    // Whole turns are taken off: -pi/2 becomes 3 pi/2. An angle of 2 pi passes the test above and
    // stays 2 pi, while 0 stays 0.
    a = a - two_pi * std::floor(a / two_pi);
  }
  return a;
}

Geo3d_Vector axis_direction(const Neuroseg *seg)
{
  Geo3d_Vector v;
  Geo3d_Orientation_Normal(seg->theta, seg->psi, &v.x, &v.y, &v.z);
  return v;
}

}  // namespace

extern "C" double Neuroseg_Theta_Offset(const Neuroseg *seg1, const Neuroseg *seg2) noexcept
{
  const double d = std::fabs(normalize_angle(seg1->theta) - normalize_angle(seg2->theta));
  // The shorter way round is returned, at most pi. Angles 0.1 and 6.2 differ by 6.1, which becomes
  // about 0.18, and the pair 0 and 2 pi gives 0.
  return d > two_pi / 2.0 ? two_pi - d : d;
}

extern "C" double Neuroseg_Angle_Between(const Neuroseg *seg1, const Neuroseg *seg2) noexcept
{
  const Geo3d_Vector v1 = axis_direction(seg1);
  const Geo3d_Vector v2 = axis_direction(seg2);
  return Geo3d_Vector_Angle2(&v1, &v2);
}

extern "C" double Neuroseg_Angle_Between_Z(const Neuroseg *seg1, const Neuroseg *seg2, double z_scale) noexcept
{
  Geo3d_Vector v1 = axis_direction(seg1);
  Geo3d_Vector v2 = axis_direction(seg2);
  // Both directions are stretched in z before they are compared, so in general they are no longer
  // unit vectors. z_scale must not be 0.
  v1.z /= z_scale;
  v2.z /= z_scale;
  return Geo3d_Vector_Angle2(&v1, &v2);
}

/* Optimiser variables */

extern "C" int Neuroseg_Var(Neuroseg *seg, double *var[]) noexcept
{
  // This order fixes the variable numbers used by Neuroseg_Set_Var and by the mask bits. It is not
  // the order of the record: variable 2 is theta, and h comes fifth.
  var[0] = &seg->r1;
  var[1] = &seg->c;
  var[2] = &seg->theta;
  var[3] = &seg->psi;
  var[4] = &seg->h;
  var[5] = &seg->curvature;
  var[6] = &seg->alpha;
  var[7] = &seg->scale;
  return NEUROSEG_NPARAM;
}

extern "C" void Neuroseg_Set_Var(Neuroseg *seg, int var_index, double value) noexcept
{
  if (var_index >= 0 && var_index < NEUROSEG_NPARAM) {
    // The table from Neuroseg_Var is used again so that the numbering is kept in one place.
    double *var[NEUROSEG_NPARAM];
    Neuroseg_Var(seg, var);
    *var[var_index] = value;
  }
}

extern "C" int Neuroseg_Var_Mask_To_Index(Bitmask_t neuroseg_mask, int *var_index) noexcept
{
  return Bitmask_To_Index(neuroseg_mask, NEUROSEG_NPARAM, var_index);
}

/* Kernels and slice patterns */

extern "C" double neurofield(double x, double y) noexcept
{
  // The kernel is 1 at the centre, 0 on the unit circle and negative outside it; at t = 2 it is
  // about -0.135. This sign change is what splits a pattern into core and surround.
  const double t = x * x + y * y;
  return (1.0 - t) * std::exp(-t);
}

namespace {

constexpr int max_pattern = NEUROSEG_SLICE_FIELD_LENGTH;

// A unit cross-section. The core (weight >= 0) and the surround points are also listed apart, so
// that scaling runs two branch-free loops; a surround point keeps its distance from the centre.
struct Pattern {
  // Entries 0 to n - 1 of x, y, w and norm belong together. The core and surround lists hold
  // indices into them, and ncore + nsurround equals n.
  int n = 0;
  double x[max_pattern];
  double y[max_pattern];
  double w[max_pattern];
  double norm[max_pattern];
  int ncore = 0;
  int nsurround = 0;
  int core[max_pattern];
  int surround[max_pattern];
};

struct Pattern_Shape {
  int axis;           // points on each half axis
  const int *limits;  // points per row, rows 1..nrow
  int nrow;
};

// The standard pattern has 1 + 32 + 4 * 45 = 213 points, all within about 1.62 of the centre. The
// small one has 1 + 16 + 4 * 13 = 69 points, all inside the unit circle, where the default kernel
// is positive. Neuroseg_Field_S_Fast sizes its field by NEUROSEG_SLICE_FIELD_LENGTH, so changing
// the standard limits means changing that constant as well.
constexpr int standard_limits[] = {8, 7, 7, 7, 6, 5, 4, 1};
constexpr int small_limits[] = {4, 4, 3, 2};
constexpr Pattern_Shape standard_shape = {8, standard_limits, 8};
constexpr Pattern_Shape small_shape = {4, small_limits, 4};

Pattern make_pattern(Neuroseg_Field_f f, const Pattern_Shape &shape)
{
  if (f == nullptr) {
    f = neurofield;
  }
  // Grid coordinates carry the rounding of repeated addition (the eighth is 1.5999999999999999).
  double g[9];
  g[0] = 0.0;
  for (int k = 1; k < 9; ++k) {
    g[k] = g[k - 1] + 0.2;
  }
  Pattern p;
  auto put = [&p](double x, double y, double w) {
    p.x[p.n] = x;
    p.y[p.n] = y;
    p.w[p.n] = w;
    p.norm[p.n] = std::sqrt(x * x + y * y);
    if (w >= 0.0) {
      p.core[p.ncore++] = p.n;
    } else {
      p.surround[p.nsurround++] = p.n;
    }
    ++p.n;
  };
  // The order is centre, x axis, y axis, then the quadrants row by row, and it becomes the point
  // order of each slice. The kernel is called once per group of mirrored points, so it must be
  // even in both x and y.
  put(0.0, 0.0, f(0.0, 0.0));
  for (int i = 1; i <= shape.axis; ++i) {
    const double w = f(g[i], 0.0);
    put(g[i], 0.0, w);
    put(-g[i], 0.0, w);
  }
  for (int j = 1; j <= shape.axis; ++j) {
    const double w = f(0.0, g[j]);
    put(0.0, g[j], w);
    put(0.0, -g[j], w);
  }
  for (int j = 1; j <= shape.nrow; ++j) {
    for (int i = 1; i <= shape.limits[j - 1]; ++i) {
      const double w = f(g[i], g[j]);
      put(g[i], g[j], w);
      put(-g[i], g[j], w);
      put(g[i], -g[j], w);
      put(-g[i], -g[j], w);
    }
  }
  return p;
}

// The standard pattern of one of the library's kernels, made once; null for any other kernel.
const Pattern *library_pattern(Neuroseg_Field_f f)
{
  if (f == nullptr || f == neurofield) {
    // Initialisation of a local static happens once, even when several threads arrive together;
    // after that the pattern is only read.
    static const Pattern p = make_pattern(neurofield, standard_shape);
    return &p;
  }
  if (f == Neurofield_S1) {
    static const Pattern p = make_pattern(Neurofield_S1, standard_shape);
    return &p;
  }
  if (f == Neurofield_S2) {
    static const Pattern p = make_pattern(Neurofield_S2, standard_shape);
    return &p;
  }
  if (f == Neurofield_S3) {
    static const Pattern p = make_pattern(Neurofield_S3, standard_shape);
    return &p;
  }
  return nullptr;
}

// The small pattern of the default kernel, made once; null for any other kernel.
const Pattern *small_library_pattern(Neuroseg_Field_f f)
{
  if (f == nullptr || f == neurofield) {
    static const Pattern p = make_pattern(neurofield, small_shape);
    return &p;
  }
  return nullptr;
}

// The third coordinate of each point is left untouched for the caller to fill.
void write_pattern(const Pattern &p, coordinate_3d_t *pcoord, double *value, int *length)
{
  for (int i = 0; i < p.n; ++i) {
    pcoord[i][0] = p.x[i];
    pcoord[i][1] = p.y[i];
    value[i] = p.w[i];
  }
  *length = p.n;
}

void normalize_slice(double *w, int n)
{
  // Afterwards the absolute weights add up to 1: weights 1, -1 and 2 become 0.25, -0.25 and 0.5.
  // At least one weight must be non-zero.
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += std::fabs(w[i]);
  }
  for (int i = 0; i < n; ++i) {
    w[i] /= sum;
  }
}

// neuroseg_scale_field: the pattern scaled to radius r at height z, then normalised.
void scale_slice(const Pattern &p, double r, double s, double z, coordinate_3d_t *pts, double *w)
{
  const double rs = r * s;
  // This is the square root of the mean radius r * sqrt(s); r 4 and s 16 give 4. Only core weights
  // get the factor, so the balance between core and surround shifts with the radius before the
  // final normalisation.
  const double wk = std::sqrt(r) * std::sqrt(std::sqrt(s));
  for (int k = 0; k < p.ncore; ++k) {
    const int i = p.core[k];
    pts[i][0] = p.x[i] * rs;
    pts[i][1] = p.y[i] * r;
    pts[i][2] = z;
    w[i] = p.w[i] * wk;
  }
  for (int k = 0; k < p.nsurround; ++k) {
    const int i = p.surround[k];
    const double n = p.norm[i];
    const double m = n - 1.0;
    // Dividing by n puts the point on the unit circle, and the radii then carry it to the edge of
    // the section. The kernel's centre weight must not be negative, since n would then be 0 here.
    const double x = rs * p.x[i] / n;
    const double y = r * p.y[i] / n;
    const double a = x * x + y * y;
    const double root = std::sqrt(a);
    // The excess m beyond the unit circle is laid outward from the edge, by m for an edge nearer
    // than 1, by 2m for one farther than 2, and by m times the edge distance in between. For m
    // 0.4, edges at 0.5, 1.5 and 3 give points at 0.9, 2.1 and 3.8. The cases meet at 1 and 2, so
    // there is no jump as the radius changes.
    const double grow = a < 1.0 ? m / root : (a > 4.0 ? 2.0 * m / root : m);
    pts[i][0] = x * (1.0 + grow);
    pts[i][1] = y * (1.0 + grow);
    pts[i][2] = z;
    w[i] = p.w[i];
  }
  normalize_slice(w, p.n);
}

// Turn about the axis, bend, orient: steps shared by every builder.
void place_field(const Neuroseg *seg, Geo3d_Scalar_Field *field)
{
  double *p = &field->points[0][0];
  const int n = field->size;
  // The turn by alpha has to come before the bend, while the axis is still the z axis.
  if (seg->alpha != 0.0) {
    Rotate_Z(p, p, n, seg->alpha, 0);
  }
  if (seg->curvature >= NEUROSEG_MIN_CURVATURE) {
    // The value passed is the height over the curvature, 22 for h 11 and curvature 0.5. Skipping
    // small curvatures keeps this quotient from growing without limit or dividing by 0.
    Geo3d_Point_Array_Bend(field->points, n, seg->h / dmin2(seg->curvature, NEUROSEG_MAX_CURVATURE));
  }
  if (seg->theta != 0.0 || seg->psi != 0.0) {
    Rotate_XZ(p, p, n, seg->theta, seg->psi, 0);
  }
}

// A zero r1 or scale would collapse the section, so the builders return null for it before they
// touch the given field.
bool has_field(const Neuroseg *seg) { return seg->r1 != 0.0 && seg->scale != 0.0; }

Geo3d_Scalar_Field *prepare_field(Geo3d_Scalar_Field *field, int nslice, int length)
{
  if (field == nullptr) {
    // A new field is sized by the slice capacity and belongs to the caller. A field passed in is
    // reused, its size overwritten, and must already have room for nslice * length points.
    field = Make_Geo3d_Scalar_Field(nslice * NEUROSEG_SLICE_FIELD_CAPACITY);
  }
  field->size = nslice * length;
  return field;
}

// Height z_j and radius r_j of the slices: the steps added once per slice, from 0 and r1 (the
// radius is not touched when its step is 0).
struct Slice_Walk {
  // dz must stay declared before dr: members are initialised in declaration order and dr is
  // computed from dz. For h 11 and 11 slices dz is 1 and the last slice lies at 10, the top.
  double dz;
  double dr;
  double z;
  double r;

  explicit Slice_Walk(const Neuroseg *seg)
      : dz((seg->h - 1.0) / (NEUROSEG_DEFAULT_H_SLICE - 1)), dr(effective_c(seg) * dz), z(0.0), r(seg->r1)
  {
  }

  void next()
  {
    z += dz;
    if (dr != 0.0) {
      r += dr;
    }
  }
};

// The 11 standard slices from pattern p into field; with copy_cylinder a slice of constant radius
// is scaled once and copied.
void fill_standard_field(const Neuroseg *seg, const Pattern &p, bool copy_cylinder, Geo3d_Scalar_Field *field)
{
  Slice_Walk slice(seg);
  const int n = p.n;
  scale_slice(p, slice.r, seg->scale, slice.z, field->points, field->values);
  for (int j = 1; j < NEUROSEG_DEFAULT_H_SLICE; ++j) {
    slice.next();
    coordinate_3d_t *pts = field->points + j * n;
    double *w = field->values + j * n;
    // With no change in radius the slices differ in z alone, so copying replaces the square roots
    // and divisions of scale_slice.
    if (slice.dr == 0.0 && copy_cylinder) {
      for (int i = 0; i < n; ++i) {
        pts[i][0] = field->points[i][0];
        pts[i][1] = field->points[i][1];
        pts[i][2] = slice.z;
      }
      memcpy(w, field->values, sizeof(double) * static_cast<size_t>(n));
    } else {
      scale_slice(p, slice.r, seg->scale, slice.z, pts, w);
    }
  }
  // Placing waits until every slice is written because it works on the whole field at once.
  place_field(seg, field);
}

}  // namespace

extern "C" void Neuroseg_Slice_Field(coordinate_3d_t *pcoord, double *value, int *length,
                                     Neuroseg_Field_f field_func) noexcept
{
  // Both arrays must have room for the whole standard pattern. A kernel from outside the library
  // has its pattern built again at each call.
  const Pattern *cached = library_pattern(field_func);
  if (cached != nullptr) {
    write_pattern(*cached, pcoord, value, length);
  } else {
    write_pattern(make_pattern(field_func, standard_shape), pcoord, value, length);
  }
}

extern "C" void Neuroseg_Slice_Field_P(coordinate_3d_t *pcoord, double *value, int *length,
                                       Neuroseg_Field_f field_func) noexcept
{
  write_pattern(make_pattern(field_func, small_shape), pcoord, value, length);
}

/* Filter fields */

extern "C" Geo3d_Scalar_Field *Neuroseg_Field_S(const Neuroseg *seg, Neuroseg_Field_f field_func,
                                                Geo3d_Scalar_Field *field) noexcept
{
  if (!has_field(seg)) {
    return nullptr;
  }
  const Pattern p = make_pattern(field_func, standard_shape);
  field = prepare_field(field, NEUROSEG_DEFAULT_H_SLICE, p.n);
  fill_standard_field(seg, p, false, field);
  return field;
}

extern "C" Geo3d_Scalar_Field *Neuroseg_Field_S_Fast(const Neuroseg *seg, Neuroseg_Field_f field_func,
                                                     Geo3d_Scalar_Field *field) noexcept
{
  if (!has_field(seg)) {
    return nullptr;
  }
  // The size is set before the pattern is chosen, which works because each standard pattern has
  // exactly this many points.
  field = prepare_field(field, NEUROSEG_DEFAULT_H_SLICE, NEUROSEG_SLICE_FIELD_LENGTH);
  const Pattern *cached = library_pattern(field_func);
  if (cached != nullptr) {
    fill_standard_field(seg, *cached, true, field);
  } else {
    fill_standard_field(seg, make_pattern(field_func, standard_shape), true, field);
  }
  return field;
}

extern "C" Geo3d_Scalar_Field *Neuroseg_Field_Sp(const Neuroseg *seg, Neuroseg_Field_f field_func,
                                                 Geo3d_Scalar_Field *field) noexcept
{
  if (!has_field(seg)) {
    return nullptr;
  }
  const Pattern p = make_pattern(field_func, small_shape);
  field = prepare_field(field, NEUROSEG_DEFAULT_H_SLICE, p.n);
  Slice_Walk slice(seg);
  for (int j = 0; j < NEUROSEG_DEFAULT_H_SLICE; ++j) {
    if (j > 0) {
      slice.next();
    }
    coordinate_3d_t *pts = field->points + j * p.n;
    double *w = field->values + j * p.n;
    // Here core and surround are scaled alike with the radii, and the weights get no radius
    // factor, unlike in scale_slice.
    const double rs = seg->scale * slice.r;
    for (int i = 0; i < p.n; ++i) {
      pts[i][0] = p.x[i] * rs;
      pts[i][1] = p.y[i] * slice.r;
      pts[i][2] = slice.z;
      w[i] = p.w[i];
    }
    // Each slice is normalised by itself, so narrow and wide slices count equally.
    normalize_slice(w, p.n);
  }
  place_field(seg, field);
  return field;
}

extern "C" Geo3d_Scalar_Field *Neuroseg_Field_Z(const Neuroseg *seg, double z, double,
                                                Geo3d_Scalar_Field *field) noexcept
{
  if (!has_field(seg)) {
    return nullptr;
  }
  field = prepare_field(field, 1, NEUROSEG_SLICE_FIELD_LENGTH);
  // A null kernel stands for neurofield, so this lookup does not yield null. The height z is
  // measured along the unbent axis and is not checked against the segment.
  scale_slice(*library_pattern(nullptr), Neuroseg_Ry_Z(seg, z), seg->scale, z, field->points, field->values);
  place_field(seg, field);
  return field;
}

/* Voxel-grid forms */

namespace {

constexpr double int_box_limit = 1073741824.0;  // 2^30

// NaN fails both comparisons and so does not fit.
bool fits_box(double v) { return v >= -int_box_limit && v <= int_box_limit; }

}  // namespace

extern "C" void Neuroseg_Field_Range(const Neuroseg *seg, Field_Range *range, double z_scale) noexcept
{
  // The range is left as it was for a segment without a field, whereas a box that does not fit is
  // returned as all zeros.
  if (!has_field(seg)) {
    return;
  }
  constexpr int n = NEUROSEG_DEFAULT_H_SLICE * NEUROSEG_SLICE_FIELD_LENGTH;
  coordinate_3d_t points[n];
  double values[n];
  // The field wraps arrays on the stack, so the builder fills them without allocating.
  Geo3d_Scalar_Field field = {0, points, values};
  Neuroseg_Field_S_Fast(seg, nullptr, &field);
  coordinate_3d_t box[2];
  Geo3d_Scalar_Field_Boundbox(&field, box);
  const double corner[3] = {box[0][0] - 1.5, box[0][1] - 1.5, box[0][2] * z_scale - 1.5};
  const double top[3] = {box[1][0], box[1][1], box[1][2] * z_scale};
  *range = {{0, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    if (!fits_box(corner[i]) || !fits_box(top[i])) {
      *range = {{0, 0, 0}, {0, 0, 0}};
      return;
    }
    // The cast drops the fraction towards zero, and the margin of 1.5 leaves at least half a voxel
    // below the lowest point. A lowest x of -3.2 gives -4.7 and a first corner of -4; a highest x
    // of 5.3 then gives 10.8 and a size of 10, covering voxels -4 to 5.
    range->first_corner[i] = static_cast<int>(corner[i]);
    // Corner and top within 2^30 may still lie more than INT_MAX apart.
    const double size = top[i] - range->first_corner[i] + 1.5;
    if (!(size < 2147483648.0)) {
      *range = {{0, 0, 0}, {0, 0, 0}};
      return;
    }
    range->size[i] = static_cast<int>(size);
  }
}

namespace {

using Cone_Kernel = double (*)(double, double, double, double, double, double, double);

// Voxels are brought into the segment's frame a block at a time, so that the transforms run over
// arrays with their sines and cosines computed once per block.
constexpr int voxel_block = 512;

// A negative size counts as an empty side. The 64-bit result keeps later products and loop
// counters away from int overflow.
int64_t box_extent(int size) { return size > 0 ? size : 0; }

// The voxels of the box; a box too large to be held in memory is the fatal ERROR_MALLOC.
size_t voxel_count(const Field_Range *range)
{
  uint64_t n = 0;
  if (!vq::checked_product(&n, box_extent(range->size[0]), box_extent(range->size[1]), box_extent(range->size[2])) ||
      n > SIZE_MAX / sizeof(double)) {
    vq_error(ERROR_MALLOC);
  }
  return static_cast<size_t>(n);
}

double *voxel_filter(const Neuroseg *seg, double *filter, size_t *length, const Field_Range *range,
                     const double *offpos, double z_scale, Cone_Kernel kernel)
{
  const int64_t sx = box_extent(range->size[0]);
  const int64_t sy = box_extent(range->size[1]);
  const int64_t sz = box_extent(range->size[2]);
  // length is written only when the filter is allocated here, and the caller then owns the filter.
  // A filter passed in must hold one double for each voxel of the box.
  if (filter == nullptr) {
    const size_t n = voxel_count(range);
    filter = static_cast<double *>(Guarded_Malloc(n * sizeof(double), "Neurofilter"));
    if (length != nullptr) {
      *length = n;
    }
  }
  const bool rescale_z = Compare_Float(z_scale, 1.0, 1e-5) != 0;
  const double z_min = -0.5;
  const double z_max = seg->h - 0.5;
  double block[3 * voxel_block];
  int k = 0;
  size_t out = 0;
  auto flush = [&]() {
    // The placing steps are undone in reverse: first the orientation, then the turn by alpha
    // together with the x scale. The section is then a circle, so the kernel needs no more than c
    // and r1. Curvature is not undone here.
    Rotate_XZ(block, block, k, seg->theta, seg->psi, 1);
    Scale_X_Rotate_Z(block, block, k, seg->scale, seg->alpha, 1);
    for (int i = 0; i < k; ++i) {
      // out runs on across blocks, so values keep the scan order: x fastest, then y, then z. Voxel
      // (x, y, z) ends at x + sx * (y + sy * z).
      filter[out++] = kernel(seg->c, seg->r1, block[3 * i], block[3 * i + 1], block[3 * i + 2], z_min, z_max);
    }
    k = 0;
  };
  for (int64_t z = 0; z < sz; ++z) {
    double pz = static_cast<double>(range->first_corner[2]) + static_cast<double>(z);
    if (rescale_z) {
      pz /= z_scale;
    }
    for (int64_t y = 0; y < sy; ++y) {
      const double py = static_cast<double>(range->first_corner[1]) + static_cast<double>(y);
      for (int64_t x = 0; x < sx; ++x) {
        double *p = block + 3 * k;
        p[0] = static_cast<double>(range->first_corner[0]) + static_cast<double>(x);
        p[1] = py;
        p[2] = pz;
        // The offset comes off after z was divided by z_scale, so its z must be given in those
        // rescaled units.
        if (offpos != nullptr) {
          p[0] -= offpos[0];
          p[1] -= offpos[1];
          p[2] -= offpos[2];
        }
        if (++k == voxel_block) {
          flush();
        }
      }
    }
  }
  // The last block is seldom full; its remaining voxels are evaluated here.
  if (k > 0) {
    flush();
  }
  return filter;
}

}  // namespace

extern "C" double *Neurofilter(const Neuroseg *seg, double *filter, size_t *length, const Field_Range *range,
                               const double *offpos, double z_scale) noexcept
{
  filter = voxel_filter(seg, filter, length, range, offpos, z_scale, Neurofield7);
  // The count is taken from the box again because length may be null, or unset when the caller
  // supplied the filter.
  const size_t n = voxel_count(range);
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sum += std::fabs(filter[i]);
  }
  // A box that the kernel leaves at 0 throughout stays 0 instead of becoming 0 / 0.
  if (sum != 0.0) {
    for (size_t i = 0; i < n; ++i) {
      filter[i] /= sum;
    }
  }
  return filter;
}

extern "C" double *Neuroseg_Dist_Filter(const Neuroseg *seg, double *filter, size_t *length, const Field_Range *range,
                                        const double *offpos, double z_scale) noexcept
{
  // The kernel values are returned as they are, without the normalisation of Neurofilter.
  return voxel_filter(seg, filter, length, range, offpos, z_scale, Neuroseg_Dist_Field);
}

/* Fields of plain cylinders */

namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VQ_TURN_LANES 1

// A cross-section's products with the turn's sines and cosines, and the move.
struct Turned_Slice {
  // The pointers refer to local arrays of place_flat_field, so the struct must not outlive that
  // call.
  const double *xc, *xs, *yc, *ys;
  int n;
  double sp, cp, ox, oy, oz;
};

bool has_avx512()
{
  // The processor is asked once. turn_slice_avx512 may run only after a yes, because its
  // instructions would stop the program on other processors.
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

// The points of one slice eight at a time, the operations of place_flat_field's loop lane by lane,
// interleaved into x y z triples by permutes; returns how many it placed.
[[gnu::target("avx512f")]] int turn_slice_avx512(const Turned_Slice &t, double zs, double zc, coordinate_3d_t *q)
{
  const __m512d vzs = _mm512_set1_pd(zs), vzc = _mm512_set1_pd(zc);
  const __m512d vsp = _mm512_set1_pd(t.sp), vcp = _mm512_set1_pd(t.cp);
  const __m512d vox = _mm512_set1_pd(t.ox), voy = _mm512_set1_pd(t.oy), voz = _mm512_set1_pd(t.oz);
  // Lanes of x (0-7) and y (8-15), then of the pair and z (8-15).
  const __m512i a0 = _mm512_setr_epi64(0, 8, 0, 1, 9, 0, 2, 10), b0 = _mm512_setr_epi64(0, 1, 8, 3, 4, 9, 6, 7);
  // In each pair the a table sets x and y in place and the b table overwrites the gaps with z. The
  // three stores then hold x0 y0 z0 x1 y1 z1 x2 y2, next z2 x3 y3 z3 x4 y4 z4 x5, and last y5 z5
  // x6 y6 z6 x7 y7 z7.
  const __m512i a1 = _mm512_setr_epi64(0, 3, 11, 0, 4, 12, 0, 5), b1 = _mm512_setr_epi64(10, 1, 2, 11, 4, 5, 12, 7);
  const __m512i a2 = _mm512_setr_epi64(13, 0, 6, 14, 0, 7, 15, 0), b2 = _mm512_setr_epi64(0, 13, 2, 3, 14, 5, 6, 15);
  int i = 0;
  // Only full groups of eight are placed. With 213 points that is 208, and the caller's plain loop
  // does the other 5.
  for (; i + 8 <= t.n; i += 8) {
    const __m512d y1 = _mm512_sub_pd(_mm512_loadu_pd(t.yc + i), vzs);
    const __m512d qx = _mm512_add_pd(_mm512_sub_pd(_mm512_loadu_pd(t.xc + i), _mm512_mul_pd(y1, vsp)), vox);
    const __m512d qy = _mm512_add_pd(_mm512_add_pd(_mm512_loadu_pd(t.xs + i), _mm512_mul_pd(y1, vcp)), voy);
    const __m512d qz = _mm512_add_pd(_mm512_add_pd(_mm512_loadu_pd(t.ys + i), vzc), voz);
    double *out = &q[i][0];
    _mm512_storeu_pd(out, _mm512_permutex2var_pd(_mm512_permutex2var_pd(qx, a0, qy), b0, qz));
    _mm512_storeu_pd(out + 8, _mm512_permutex2var_pd(_mm512_permutex2var_pd(qx, a1, qy), b1, qz));
    _mm512_storeu_pd(out + 16, _mm512_permutex2var_pd(_mm512_permutex2var_pd(qx, a2, qy), b2, qz));
  }
  return i;
}
#endif

}  // namespace

bool vq::neuroseg::flat_field(const Neuroseg *seg, Neuroseg_Field_f field_func, bool small, Flat_Field *flat)
{
  // A single cross-section can stand for all slices only without a turn, a bend or, as tested
  // below, a taper. On false flat is untouched and the caller needs one of the general builders.
  // The negated comparison also turns away NaN.
  if (!has_field(seg) || !(seg->alpha == 0.0) || seg->curvature >= NEUROSEG_MIN_CURVATURE) {
    return false;
  }
  Slice_Walk slice(seg);
  if (!(slice.dr == 0.0)) {
    return false;
  }
  const Pattern *cached = small ? small_library_pattern(field_func) : library_pattern(field_func);
  Pattern made;
  if (cached == nullptr) {
    made = make_pattern(field_func, small ? small_shape : standard_shape);
  }
  // Binding a reference avoids copying the cached pattern; made has to live as long as the
  // reference does.
  const Pattern &pattern = cached != nullptr ? *cached : made;
  flat->n = pattern.n;
  flat->nslice = NEUROSEG_DEFAULT_H_SLICE;
  if (small) {
    // The same scaling as in Neuroseg_Field_Sp; the two must be changed together.
    const double rs = seg->scale * slice.r;
    for (int i = 0; i < pattern.n; ++i) {
      flat->x[i] = pattern.x[i] * rs;
      flat->y[i] = pattern.y[i] * slice.r;
      flat->w[i] = pattern.w[i];
    }
    normalize_slice(flat->w, pattern.n);
  } else {
    // scale_slice writes triples, while Flat_Field keeps x and y in separate arrays, so a scratch
    // slice is needed.
    coordinate_3d_t pts[NEUROSEG_SLICE_FIELD_CAPACITY];
    scale_slice(pattern, slice.r, seg->scale, slice.z, pts, flat->w);
    for (int i = 0; i < pattern.n; ++i) {
      flat->x[i] = pts[i][0];
      flat->y[i] = pts[i][1];
    }
  }
  for (int j = 0; j < NEUROSEG_DEFAULT_H_SLICE; ++j) {
    if (j > 0) {
      slice.next();
    }
    // The heights are added up by the same walk as in the other builders, so their rounding is the
    // same.
    flat->z[j] = slice.z;
  }
  return true;
}

void vq::neuroseg::place_flat_field(const Flat_Field &flat, double theta, double psi, const double *offset,
                                    Geo3d_Scalar_Field *field)
{
  const int n = flat.n;
  // The caller's field must already have room for nslice * n points; nothing is allocated here.
  field->size = flat.nslice * n;
  const double ox = offset[0], oy = offset[1], oz = offset[2];
  for (int j = 0; j < flat.nslice; ++j) {
    memcpy(field->values + j * n, flat.w, sizeof(double) * static_cast<size_t>(n));
  }
  // Without a turn the points need only the offset, and the sines and cosines are skipped.
  if (theta == 0.0 && psi == 0.0) {
    for (int j = 0; j < flat.nslice; ++j) {
      coordinate_3d_t *q = field->points + j * n;
      const double z = flat.z[j] + oz;
      for (int i = 0; i < n; ++i) {
        q[i][0] = flat.x[i] + ox;
        q[i][1] = flat.y[i] + oy;
        q[i][2] = z;
      }
    }
    return;
  }
  // Rotate_XZ: y1 = y ct - z st, z1 = y st + z ct, then x cp - y1 sp and x sp + y1 cp.
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double cp = std::cos(psi);
  const double sp = std::sin(psi);
  double xc[NEUROSEG_SLICE_FIELD_CAPACITY], xs[NEUROSEG_SLICE_FIELD_CAPACITY];
  double yc[NEUROSEG_SLICE_FIELD_CAPACITY], ys[NEUROSEG_SLICE_FIELD_CAPACITY];
  // x and y are the same in every slice, so their products with the sines and cosines are formed
  // once and only the z terms change from slice to slice.
  for (int i = 0; i < n; ++i) {
    xc[i] = flat.x[i] * cp;
    xs[i] = flat.x[i] * sp;
    yc[i] = flat.y[i] * ct;
    ys[i] = flat.y[i] * st;
  }
#ifdef VQ_TURN_LANES
  const Turned_Slice slice = {xc, xs, yc, ys, n, sp, cp, ox, oy, oz};
#endif
  for (int j = 0; j < flat.nslice; ++j) {
    coordinate_3d_t *q = field->points + j * n;
    const double zs = flat.z[j] * st;
    const double zc = flat.z[j] * ct;
#ifdef VQ_TURN_LANES
    // The plain loop takes over at the index returned, or does the whole slice from 0 when the
    // wide instructions are missing.
    int i = has_avx512() ? turn_slice_avx512(slice, zs, zc, q) : 0;
#else
    int i = 0;
#endif
    for (; i < n; ++i) {
      // For theta pi/2, psi 0 and a point on the axis at z 10, y1 is -10 and the point lands at
      // (0, -10, 0) plus the offset, the same place that Neuroseg_Axis_Offset gives.
      const double y1 = yc[i] - zs;
      q[i][0] = (xc[i] - y1 * sp) + ox;
      q[i][1] = (xs[i] + y1 * cp) + oy;
      q[i][2] = (ys[i] + zc) + oz;
    }
  }
}
