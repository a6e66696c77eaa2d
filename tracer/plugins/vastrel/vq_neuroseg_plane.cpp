/*
 * Builds and stores the record of a circular slice and turns it into weighted sample points. Two
 * routes give a field: Neuroseg_Plane_Field_S reshapes a ready pattern of points through
 * fill_plane_field, while Neuroseg_Plane_Field lays its own grid with walk_grid. Both work in the
 * slice's flat frame first, divide the weights by the sum of their magnitudes, and turn the points
 * only when an angle is not zero. The offset goes in before the turn, so it moves the disc within
 * its own plane.
 */
#include "vq_neuroseg_plane.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vq_geo3d_point_array.h"
#include "vq_guarded.h"
#include "vq_neurofield.h"
#include "vq_neuroseg.h"
#include "vqp_locale.hpp"
#include "vqp_slice_model.hpp"

static_assert(sizeof(Neuroseg_Plane) == 40, "the record file holds the five doubles in field order");

extern "C" Neuroseg_Plane *New_Neuroseg_Plane(void) noexcept
{
  auto *np = static_cast<Neuroseg_Plane *>(Guarded_Malloc(sizeof(Neuroseg_Plane), "New_Neuroseg_Plane"));
  Reset_Neuroseg_Plane(np);
  return np;
}

extern "C" void Delete_Neuroseg_Plane(Neuroseg_Plane *np) noexcept { free(np); }

extern "C" void Kill_Neuroseg_Plane(Neuroseg_Plane *np) noexcept { free(np); }

extern "C" void Set_Neuroseg_Plane(Neuroseg_Plane *np, double r, double theta, double psi, double offset_x,
                                   double offset_y) noexcept
{
  *np = {r, theta, psi, offset_x, offset_y};
}

extern "C" void Reset_Neuroseg_Plane(Neuroseg_Plane *np) noexcept { Set_Neuroseg_Plane(np, 1, 0, 0, 0, 0); }

extern "C" void Fprint_Neuroseg_Plane(FILE *fp, const Neuroseg_Plane *np) noexcept
{
  vq::C_Locale_Scope c_locale;
  fprintf(fp, "Neuroseg plane: r: %g, theta: %g, psi: %g, offset: (%g, %g)\n", np->r, np->theta, np->psi,
          np->offset_x, np->offset_y);
}

extern "C" void Print_Neuroseg_Plane(const Neuroseg_Plane *np) noexcept { Fprint_Neuroseg_Plane(stdout, np); }

extern "C" void Neuroseg_Plane_Fwrite(const Neuroseg_Plane *seg, FILE *fp) noexcept { vq::slice::shape_fwrite(seg, fp); }

extern "C" Neuroseg_Plane *Neuroseg_Plane_Fread(Neuroseg_Plane *seg, FILE *fp) noexcept
{
  return vq::slice::shape_fread(seg, fp);
}

extern "C" int Neuroseg_Plane_Var(Neuroseg_Plane *np, double *var[]) noexcept
{
  var[0] = &np->r;
  var[1] = &np->theta;
  var[2] = &np->psi;
  var[3] = &np->offset_x;
  var[4] = &np->offset_y;
  return NEUROSEG_PLANE_NPARAM;
}

extern "C" void Neuroseg_Plane_Set_Var(Neuroseg_Plane *np, int var_index, double value) noexcept
{
  vq::slice::shape_set_var<NEUROSEG_PLANE_NPARAM>(np, var_index, value, Neuroseg_Plane_Var);
}

extern "C" int Neuroseg_Plane_Var_Mask_To_Index(Bitmask_t mask, int *index) noexcept
{
  return Bitmask_To_Index(mask, NEUROSEG_PLANE_NPARAM, index);
}

namespace vq::slice {

// Scale, weigh and sum in one pass; normalise, orient and place in a second.
void fill_plane_field(const Neuroseg_Plane *np, const double *pos, Geo3d_Scalar_Field *field)
{
  unit_pattern(field);
  const int n = field->size;
  coordinate_3d_t *p = field->points;
  double *w = field->values;
  // With r 4 the factor is 2: a weight of 0.5 becomes 1.0 while one of -0.5 stays, so a larger
  // radius shifts the balance towards the positive core. The sum is taken after this step because
  // the second pass divides by it.
  const double core = std::sqrt(np->r);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    p[i][0] = np->r * p[i][0] + np->offset_x;
    p[i][1] = np->r * p[i][1] + np->offset_y;
    p[i][2] = 0.0;
    if (w[i] > 0.0) {
      w[i] *= core;
    }
    sum += std::fabs(w[i]);
  }
  const bool turn = np->theta != 0.0 || np->psi != 0.0;
  const Forward_Turn orient(np->theta, np->psi);
  for (int i = 0; i < n; ++i) {
    w[i] /= sum;
    if (turn) {
      orient.apply(p[i]);
    }
    // The position comes last; moving a point before the turn would swing pos itself around the
    // origin.
    if (pos != nullptr) {
      move(p[i], pos[0], pos[1], pos[2]);
    }
  }
}

}  // namespace vq::slice

extern "C" Geo3d_Scalar_Field *Neuroseg_Plane_Field_S(const Neuroseg_Plane *np, double, Geo3d_Scalar_Field *field) noexcept
{
  field = vq::slice::field_or_new(field);
  vq::slice::fill_plane_field(np, nullptr, field);
  return field;
}

namespace {

// The largest |4r + 1| / step: a field made for the grid, n x n points, stays below 2^31.
constexpr double max_grid_side = 46340.0;

// Walks the grid of the dense field in its order, handing each point and its weight to put.
template <typename Put>
void walk_grid(const Neuroseg_Plane *np, double step, Put put)
{
  const double r = np->r;
  const double limit = 2.0 * r;
  const double ox = np->offset_x;
  const double oy = np->offset_y;
  // A negative r makes limit negative, so neither loop runs and only the centre is put.
  for (double x = 0.0; x <= limit; x += step) {
    for (double y = 0.0; y <= limit; y += step) {
      // The origin is left out here because the closing put hands it over once, as the last point.
      if (x * x + y * y > limit * limit || (x == 0.0 && y == 0.0)) {
        continue;
      }
      const double w = Neurofield5(0.0, r, x, y, 0.0, -0.5, 0.5);
      put(ox + x, oy + y, w);
      // The tests keep a point on an axis from being handed over twice. With r 1 and step 1 the
      // four axis points of the quadrant give 2 each and (1, 1) gives 4, which with the centre
      // makes 13.
      if (x != 0.0) {
        put(ox - x, oy + y, w);
      }
      if (y != 0.0) {
        put(ox + x, oy - y, w);
      }
      if (x != 0.0 && y != 0.0) {
        put(ox - x, oy - y, w);
      }
    }
  }
  put(ox, oy, Neurofield5(0.0, r, 0.0, 0.0, 0.0, -0.5, 0.5));
}

}  // namespace

extern "C" Geo3d_Scalar_Field *Neuroseg_Plane_Field(const Neuroseg_Plane *np, double step, Geo3d_Scalar_Field *field) noexcept
{
  // The comparisons are written negated so that a NaN step or radius fails them too. The limit
  // holds because 46340 squared is 2147395600, which still fits the int cast of n * n below.
  if (!(step > 0.0) || !std::isfinite(step) || !(std::fabs(4.0 * np->r + 1.0) / step <= max_grid_side)) {
    return nullptr;
  }
  int64_t count = 0;
  // A dry run over the same walk gives the exact count, so the capacity is checked before the
  // field is written. Both passes must use the same np and step.
  walk_grid(np, step, [&count](double, double, double) { ++count; });
  if (field == nullptr) {
    // For r 1 and step 1 this gives n = 5 and room for 25 points, of which the walk uses 13.
    const long n = std::lrint((4.0 * np->r + 1.0) / step);
    field = Make_Geo3d_Scalar_Field(static_cast<int>(n * n));
  }
  if (count > field->size) {
    fprintf(stderr, "Array out of bound: %lld, %d\n", static_cast<long long>(count), field->size);
    vq_error(ERROR_DATA_VALUE);
  }
  int size = 0;
  walk_grid(np, step, [field, &size](double x, double y, double w) {
    field->points[size][0] = x;
    field->points[size][1] = y;
    field->points[size][2] = 0.0;
    field->values[size] = w;
    ++size;
  });
  field->size = size;
  vq::slice::normalize_weights(field->values, size);
  if (np->theta != 0.0 || np->psi != 0.0) {
    Geo3d_Point_Array_Rotate(field->points, size, np->theta, np->psi, 0);
  }
  return field;
}
