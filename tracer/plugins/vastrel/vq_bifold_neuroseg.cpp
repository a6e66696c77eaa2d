/*
 * Builds and handles a segment made of two cones, the second starting at a chosen fraction of the
 * height with its own turn. The record is plain data: it can be set as a whole, reset to defaults,
 * printed, or reached by variable index through a table of pointers to its members, so that
 * generic code can vary one parameter at a time. The field function turns the record into sample
 * points, taking one cone when the knot lies near either end and otherwise merging two cones and
 * turning the union.
 */
#include "vq_bifold_neuroseg.h"

#include <cstdlib>

#include "vq_geo3d_point_array.h"
#include "vq_guarded.h"
#include "vq_neuroseg.h"
#include "vqp_locale.hpp"
#include "vqp_slice_model.hpp"

namespace {

// The standard field of the cone (r, c, h) turned by (theta, psi); null for r exactly 0.
Geo3d_Scalar_Field *cone_field(double r, double c, double h, double theta, double psi)
{
  Neuroseg seg;
  // The reset has to come first, since run later it could overwrite the members assigned below.
  Reset_Neuroseg(&seg);
  seg.r1 = r;
  seg.c = c;
  seg.h = h;
  seg.theta = theta;
  seg.psi = psi;
  seg.curvature = 0.0;
  seg.alpha = 0.0;
  seg.scale = 1.0;
  return Neuroseg_Field_S(&seg, nullptr, nullptr);
}

}  // namespace

extern "C" Bifold_Neuroseg *New_Bifold_Neuroseg(void) noexcept
{
  auto *bn = static_cast<Bifold_Neuroseg *>(Guarded_Malloc(sizeof(Bifold_Neuroseg), "New_Bifold_Neuroseg"));
  // Freshly allocated memory holds no usable values, so the defaults go in before the caller sees
  // the record.
  Reset_Bifold_Neuroseg(bn);
  return bn;
}

extern "C" void Delete_Bifold_Neuroseg(Bifold_Neuroseg *bn) noexcept { free(bn); }

extern "C" void Set_Bifold_Neuroseg(Bifold_Neuroseg *bn, double r1, double r2, double r3, double r4, double h,
                                    double knot, double theta2, double psi2, double theta, double psi) noexcept
{
  *bn = {r1, r2, r3, r4, h, knot, theta2, psi2, theta, psi};
}

extern "C" void Reset_Bifold_Neuroseg(Bifold_Neuroseg *bn) noexcept
{
  Set_Bifold_Neuroseg(bn, 1.0, 1.0, 1.0, 1.0, 12.0, 0.5, 0.0, 0.0, 0.0, 0.0);
}

extern "C" void Fprint_Bifold_Neuroseg(FILE *fp, const Bifold_Neuroseg *bn) noexcept
{
  // Must be in place before the print, so that %g writes a point as decimal separator whatever
  // locale the process uses.
  vq::C_Locale_Scope c_locale;
  fprintf(fp,
          "Bifold neuroseg: r: (%g, %g, %g, %g); h: (%g, %g), orientation 2: (%g, %g), overall orientation: (%g, "
          "%g)\n",
          bn->r1, bn->r2, bn->r3, bn->r4, bn->h, bn->knot, bn->theta2, bn->psi2, bn->theta, bn->psi);
}

extern "C" void Print_Bifold_Neuroseg(const Bifold_Neuroseg *bn) noexcept { Fprint_Bifold_Neuroseg(stdout, bn); }

extern "C" int Bifold_Neuroseg_Var(Bifold_Neuroseg *bn, double *var[]) noexcept
{
  // The order of this table defines the variable numbers used by Set_Var and the mask function;
  // reordering it silently changes what an index means. The pointers lead into *bn and are valid
  // only as long as that record.
  double *fields[BIFOLD_NEUROSEG_NPARAM] = {&bn->r1,   &bn->r2,     &bn->r3,   &bn->r4,    &bn->h,
                                            &bn->knot, &bn->theta2, &bn->psi2, &bn->theta, &bn->psi};
  for (int i = 0; i < BIFOLD_NEUROSEG_NPARAM; ++i) {
    var[i] = fields[i];
  }
  return BIFOLD_NEUROSEG_NPARAM;
}

extern "C" void Bifold_Neuroseg_Set_Var(Bifold_Neuroseg *bn, int var_index, double value) noexcept
{
  vq::slice::shape_set_var<BIFOLD_NEUROSEG_NPARAM>(bn, var_index, value, Bifold_Neuroseg_Var);
}

extern "C" int Bifold_Neuroseg_Var_Mask_To_Index(Bitmask_t mask, int *var_index) noexcept
{
  return Bitmask_To_Index(mask, BIFOLD_NEUROSEG_NPARAM, var_index);
}

extern "C" Geo3d_Scalar_Field *Bifold_Neuroseg_Field(const Bifold_Neuroseg *bn, Geo3d_Scalar_Field *field) noexcept
{
  // Both slopes run over the whole height.
  const double c1 = (bn->r2 - bn->r1) / bn->h;
  // h must not be 0, as both slopes divide by it. With r3 = 1, r4 = 2, h = 10 and knot 0.5, c2 is
  // 0.1 although the second cone is only 5 high.
  const double c2 = (bn->r4 - bn->r3) / bn->h;
  if (bn->knot < 0.05) {
    return cone_field(bn->r1, c1, bn->h, bn->theta2, bn->psi2);
  }
  if (bn->knot > 0.95) {
    return cone_field(bn->r1, c1, bn->h, bn->theta, bn->psi);
  }
  Geo3d_Scalar_Field *first = cone_field(bn->r1, c1, bn->h, 0.0, 0.0);
  Geo3d_Scalar_Field *second = cone_field(bn->r3, c2, (1.0 - bn->knot) * bn->h, bn->theta2, bn->psi2);
  Geo3d_Scalar_Field *result = nullptr;
  if (first != nullptr && second != nullptr) {
    // The second cone is turned about its own base at the origin and only then lifted to the knot;
    // lifting it first would swing it around the segment's base.
    Geo3d_Scalar_Field_Translate(second, 0.0, 0.0, bn->knot * bn->h);
    result = Geo3d_Scalar_Field_Merge(first, second, field);
    if (result != nullptr) {
      // The overall turn comes after the merge so that both cones move as one rigid body.
      Geo3d_Point_Array_Rotate(result->points, result->size, bn->theta, bn->psi, 0);
    }
  }
  // The two parts are temporaries and are released on every path through here, whether or not the
  // merge took place.
  Kill_Geo3d_Scalar_Field(first);
  Kill_Geo3d_Scalar_Field(second);
  return result;
}
