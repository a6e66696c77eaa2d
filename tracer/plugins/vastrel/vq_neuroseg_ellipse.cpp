/*
 * Scores and measures an elliptic slice held as a plain record of two radii, three angles and an
 * in-plane offset. Creation and reset go through one setter, while an optimiser reaches the same
 * fields through a table of addresses. The field builder and the outline follow one path: scale by
 * the radii, turn by alpha, shift by the offset, then orient by theta and psi. The axis functions
 * give the images of x, y and z under those turns, and the angle query projects a vector onto
 * them.
 */
#include "vq_neuroseg_ellipse.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "vq_geo3d_point_array.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_neuroseg.h"
#include "vqp_locale.hpp"
#include "vqp_slice_model.hpp"

// Seven doubles of 8 bytes with the last at 48 leave no room for padding. A swap among the first
// six fields would pass this check and still change the file form.
static_assert(sizeof(Neuroseg_Ellipse) == 56 && offsetof(Neuroseg_Ellipse, offset_y) == 48,
              "the record file holds the seven doubles in field order");

extern "C" Neuroseg_Ellipse *New_Neuroseg_Ellipse(void) noexcept
{
  auto *np = static_cast<Neuroseg_Ellipse *>(Guarded_Malloc(sizeof(Neuroseg_Ellipse), "New_Neuroseg_Ellipse"));
  Reset_Neuroseg_Ellipse(np);
  return np;
}

extern "C" void Delete_Neuroseg_Ellipse(Neuroseg_Ellipse *np) noexcept { free(np); }

extern "C" void Kill_Neuroseg_Ellipse(Neuroseg_Ellipse *np) noexcept { free(np); }

// The values are assigned by position, so this list must follow the field order of the record.
extern "C" void Set_Neuroseg_Ellipse(Neuroseg_Ellipse *np, double rx, double ry, double theta, double psi, double alpha,
                                     double offset_x, double offset_y) noexcept
{
  *np = {rx, ry, theta, psi, alpha, offset_x, offset_y};
}

extern "C" void Reset_Neuroseg_Ellipse(Neuroseg_Ellipse *np) noexcept { Set_Neuroseg_Ellipse(np, 1, 1, 0, 0, 0, 0, 0); }

extern "C" void Fprint_Neuroseg_Ellipse(FILE *fp, const Neuroseg_Ellipse *np) noexcept
{
  vq::C_Locale_Scope c_locale;
  fprintf(fp, "Neuroseg plane: r: (%g, %g), theta: %g, psi: %g, offset: (%g, %g)\n", np->rx, np->ry, np->theta,
          np->psi, np->offset_x, np->offset_y);
}

extern "C" void Print_Neuroseg_Ellipse(const Neuroseg_Ellipse *np) noexcept { Fprint_Neuroseg_Ellipse(stdout, np); }

extern "C" void Neuroseg_Ellipse_Fwrite(const Neuroseg_Ellipse *seg, FILE *fp) noexcept
{
  vq::slice::shape_fwrite(seg, fp);
}

extern "C" Neuroseg_Ellipse *Neuroseg_Ellipse_Fread(Neuroseg_Ellipse *seg, FILE *fp) noexcept
{
  return vq::slice::shape_fread(seg, fp);
}

// The addresses point into np itself: writing through them changes the record, and they last only
// as long as it does.
extern "C" int Neuroseg_Ellipse_Var(Neuroseg_Ellipse *np, double *var[]) noexcept
{
  var[0] = &np->rx;
  var[1] = &np->ry;
  var[2] = &np->theta;
  var[3] = &np->psi;
  var[4] = &np->offset_x;
  var[5] = &np->offset_y;
  var[6] = &np->alpha;
  return NEUROSEG_ELLIPSE_NPARAM;
}

extern "C" void Neuroseg_Ellipse_Set_Var(Neuroseg_Ellipse *np, int var_index, double value) noexcept
{
  vq::slice::shape_set_var<NEUROSEG_ELLIPSE_NPARAM>(np, var_index, value, Neuroseg_Ellipse_Var);
}

extern "C" int Neuroseg_Ellipse_Var_Mask_To_Index(Bitmask_t mask, int *index) noexcept
{
  return Bitmask_To_Index(mask, NEUROSEG_ELLIPSE_NPARAM, index);
}

namespace vq::slice {

// Scale, weigh and sum in one pass; normalise, turn by alpha, move by the offset, orient and place
// in a second: the arithmetic of the separate passes, point by point.
void fill_ellipse_field(const Neuroseg_Ellipse *np, const double *pos, Geo3d_Scalar_Field *field)
{
  unit_pattern(field);
  const int n = field->size;
  coordinate_3d_t *p = field->points;
  double *w = field->values;
  // For radii 4 and 9 this is 6. Negative weights are not multiplied by it, so the balance of core
  // and surround shifts with the size of the ellipse.
  const double core = std::sqrt(np->rx * np->ry);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    p[i][0] *= np->rx;
    p[i][1] *= np->ry;
    p[i][2] = 0.0;
    if (w[i] > 0.0) {
      w[i] *= core;
    }
    sum += std::fabs(w[i]);
  }
  const bool turn = np->alpha != 0.0;
  const Forward_Turn alpha(0.0, np->alpha);
  const Forward_Turn orient(np->theta, np->psi);
  // Needs the finished sum, hence a second loop. The offset comes after the turn by alpha, so it
  // is not turned itself: with radii (2, 1), alpha pi/2 and offset (5, 0), pattern point (1, 0)
  // goes to (2, 0), (0, 2), then (5, 2).
  for (int i = 0; i < n; ++i) {
    w[i] /= sum;
    if (turn) {
      alpha.apply(p[i]);
    }
    move(p[i], np->offset_x, np->offset_y, 0.0);
    orient.apply(p[i]);
    // The position is added last, in the stack's frame; null leaves the slice placed relative to
    // the origin.
    if (pos != nullptr) {
      move(p[i], pos[0], pos[1], pos[2]);
    }
  }
}

}  // namespace vq::slice

extern "C" Geo3d_Scalar_Field *Neuroseg_Ellipse_Field(const Neuroseg_Ellipse *np, double, Geo3d_Scalar_Field *field) noexcept
{
  field = vq::slice::field_or_new(field);
  vq::slice::fill_ellipse_field(np, nullptr, field);
  return field;
}

// The angle is parametric, so points are not evenly spaced along the outline, and the first is not
// repeated at the end. Radii (2, 1), npt 4, start 0 and all else 0 give (2, 0), (0, 1), (-2, 0),
// (0, -1).
extern "C" void Neuroseg_Ellipse_Points(const Neuroseg_Ellipse *np, int npt, double start, coordinate_3d_t *coord) noexcept
{
  const double ca = std::cos(np->alpha);
  const double sa = std::sin(np->alpha);
  const double step = 2.0 * M_PI / npt;
  double t = start;
  for (int i = 0; i < npt; ++i) {
    const double ct = std::cos(t);
    const double st = std::sin(t);
    coord[i][0] = ca * np->rx * ct - sa * np->ry * st + np->offset_x;
    coord[i][1] = sa * np->rx * ct + ca * np->ry * st + np->offset_y;
    coord[i][2] = 0.0;
    t += step;
  }
  Geo3d_Point_Array_Rotate(coord, npt, np->theta, np->psi, 0);
}

// This is (cos alpha, sin alpha, 0) turned about x by theta, then about z by psi.
extern "C" void Neuroseg_Ellipse_Ortvec(const Neuroseg_Ellipse *ne, coordinate_3d_t coord) noexcept
{
  const double ca = std::cos(ne->alpha), sa = std::sin(ne->alpha);
  const double ct = std::cos(ne->theta), st = std::sin(ne->theta);
  const double cp = std::cos(ne->psi), sp = std::sin(ne->psi);
  coord[0] = ca * cp - sa * ct * sp;
  coord[1] = ca * sp + sa * ct * cp;
  coord[2] = sa * st;
}

extern "C" void Neuroseg_Ellipse_Secortvec(const Neuroseg_Ellipse *ne, coordinate_3d_t coord) noexcept
{
  const double ca = std::cos(ne->alpha), sa = std::sin(ne->alpha);
  const double ct = std::cos(ne->theta), st = std::sin(ne->theta);
  const double cp = std::cos(ne->psi), sp = std::sin(ne->psi);
  coord[0] = -sa * cp - ca * ct * sp;
  coord[1] = ca * ct * cp - sa * sp;
  coord[2] = ca * st;
}

// Alpha drops out because it turns about this very axis. The result equals Ortvec x Secortvec, a
// handedness the angle query relies on.
extern "C" void Neuroseg_Ellipse_Normvec(const Neuroseg_Ellipse *ne, coordinate_3d_t coord) noexcept
{
  const double st = std::sin(ne->theta);
  coord[0] = st * std::sin(ne->psi);
  coord[1] = -st * std::cos(ne->psi);
  coord[2] = std::cos(ne->theta);
}

extern "C" double Neuroseg_Ellipse_Vector_Angle(const Neuroseg_Ellipse *ne, const coordinate_3d_t coord) noexcept
{
  if (Geo3d_Orgdist_Sqr(coord[0], coord[1], coord[2]) == 0.0) {
    return 0.0;
  }
  coordinate_3d_t ort;
  coordinate_3d_t sec;
  coordinate_3d_t normal;
  Neuroseg_Ellipse_Ortvec(ne, ort);
  Neuroseg_Ellipse_Secortvec(ne, sec);
  Neuroseg_Ellipse_Normvec(ne, normal);
  // Dividing by the radii maps the ellipse to a unit circle, so the result matches the outline's
  // parameter: with radii (2, 1) and zero angles, (2, 1, 0) gives pi/4. Both radii must be
  // nonzero.
  const double a = Geo3d_Dot_Product(ort[0], ort[1], ort[2], coord[0], coord[1], coord[2]) / ne->rx;
  const double b = Geo3d_Dot_Product(sec[0], sec[1], sec[2], coord[0], coord[1], coord[2]) / ne->ry;
  const double length = std::sqrt(a * a + b * b);
  if (length == 0.0) {
    return 0.0;
  }
  double c = a / length;
  // Rounding error can push the quotient just past 1, where acos would return NaN.
  if (std::fabs(c) > 1.0) {
    c = std::round(c);
  }
  const double angle = std::acos(c);
  // Leaving here keeps a zero angle from becoming 2 pi in the sign test below.
  if (angle == 0.0) {
    return angle;
  }
  double cross[3];
  // acos covers only half a turn; the side of the first axis decides the rest. For (2, -1, 0) in
  // the example above the product is negative, giving 7 pi/4.
  Geo3d_Cross_Product(ort[0], ort[1], ort[2], coord[0], coord[1], coord[2], cross, cross + 1, cross + 2);
  if (Geo3d_Dot_Product(cross[0], cross[1], cross[2], normal[0], normal[1], normal[2]) < 0.0) {
    return 2.0 * M_PI - angle;
  }
  return angle;
}
