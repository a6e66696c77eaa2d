/*
 * Keeps the seven-number record of a segment with a rectangular cross-section and turns it into a
 * weighted point field for edge detection. Rpi_Neuroseg_Field rounds the length to a slice count,
 * has Rpi_Neuroseg_Slice_Field write the cross-section as slice 0, copies that along z and rotates
 * the finished set last. Rpi_Neuroseg_Var hands out pointers into the same record, in the order
 * that the mask bits index.
 */
#include "vq_rpi_neuroseg.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_geo3d_transform.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vqp_locale.hpp"

// The values are matched to the fields by position, so reordering the struct would silently assign
// them wrongly.
extern "C" void Default_Rpi_Neuroseg(Rpi_Neuroseg *seg) noexcept { *seg = {0.0, 0.0, -3.0, 3.0, -3.0, 3.0, 11.0}; }

extern "C" void Clean_Rpi_Neuroseg(Rpi_Neuroseg *seg) noexcept { Default_Rpi_Neuroseg(seg); }

extern "C" Rpi_Neuroseg *New_Rpi_Neuroseg(void) noexcept
{
  auto *seg = static_cast<Rpi_Neuroseg *>(Guarded_Malloc(sizeof(Rpi_Neuroseg), "New_Rpi_Neuroseg"));
  Default_Rpi_Neuroseg(seg);
  return seg;
}

extern "C" void Delete_Rpi_Neuroseg(Rpi_Neuroseg *obj) noexcept { free(obj); }

extern "C" void Kill_Rpi_Neuroseg(Rpi_Neuroseg *obj) noexcept { free(obj); }

extern "C" void Print_Rpi_Neuroseg(const Rpi_Neuroseg *seg) noexcept
{
  // Must stay in scope across the printf, so that %g writes a decimal point whatever the process
  // locale.
  vq::C_Locale_Scope c_locale;
  printf("RPI neuroseg: orientation(%g, %g), offset(L%g, R%g, B%g, T%g), length(%g)\n", seg->theta, seg->psi,
         seg->left_offset, seg->right_offset, seg->bottom_offset, seg->top_offset, seg->length);
}

extern "C" int Rpi_Neuroseg_Var(Rpi_Neuroseg *seg, double *var[]) noexcept
{
  var[0] = &seg->theta;
  var[1] = &seg->psi;
  var[2] = &seg->left_offset;
  var[3] = &seg->right_offset;
  var[4] = &seg->bottom_offset;
  var[5] = &seg->top_offset;
  var[6] = &seg->length;
  return RPI_NEUROSEG_NPARAM;
}

extern "C" int Rpi_Neuroseg_Var_Mask_To_Index(Bitmask_t mask, int *var_index) noexcept
{
  return Bitmask_To_Index(mask, RPI_NEUROSEG_NPARAM, var_index);
}

extern "C" void Rpi_Neuroseg_Slice_Field(const Rpi_Neuroseg *seg, coordinate_3d_t *pcoord, double *value,
                                         int *length) noexcept
{
  // Each edge: five points across it, the weight rising towards the inside of the rectangle.
  const struct {
    double edge;
    int axis;
    int sign;
  } edges[4] = {{seg->left_offset, 0, 1}, {seg->right_offset, 0, -1}, {seg->bottom_offset, 1, 1},
                {seg->top_offset, 1, -1}};
  int n = 0;
  for (const auto &e : edges) {
    for (int k = -2; k <= 2; ++k, ++n) {
      pcoord[n][0] = 0.0;
      pcoord[n][1] = 0.0;
      pcoord[n][2] = 0.0;
      // With right_offset 3 the x values run 1, 2, 3, 4, 5 and, sign being -1, the weights 2, 1,
      // 0, -1, -2: positive towards the axis, zero on the edge.
      pcoord[n][e.axis] = e.edge + k;
      value[n] = e.sign * k;  // integer product: the middle weight is +0
    }
  }
  *length = RPI_NEUROSEG_SLICE_FIELD_LENGTH;
}

extern "C" Geo3d_Scalar_Field *Rpi_Neuroseg_Field(const Rpi_Neuroseg *seg, Geo3d_Scalar_Field *field) noexcept
{
  int n = iround(seg->length);
  // iround gives INT_MIN past the int range: for a huge positive length that means too many slices.
  if (n == INT_MIN && seg->length > 0.0) {
    return nullptr;
  }
  // A length of 0.3 rounds to 0 and still yields one slice, as do negative lengths.
  if (n < 1) {
    n = 1;
  }
  // Multiplied in 64 bits because the int product could overflow; the largest n that passes is
  // 107374182. This also keeps j * length below within int.
  if (static_cast<int64_t>(n) * RPI_NEUROSEG_SLICE_FIELD_LENGTH > INT_MAX) {
    return nullptr;
  }
  const int size = n * RPI_NEUROSEG_SLICE_FIELD_LENGTH;
  if (field == nullptr) {
    field = Make_Geo3d_Scalar_Field(size);
  }
  int length = 0;
  // Slice 0 is the template for the copies, so it must stay unrotated until the loop ends.
  Rpi_Neuroseg_Slice_Field(seg, field->points, field->values, &length);
  for (int j = 1; j < n; ++j) {
    coordinate_3d_t *points = field->points + j * length;
    double *values = field->values + j * length;
    for (int i = 0; i < length; ++i) {
      points[i][0] = field->points[i][0];
      points[i][1] = field->points[i][1];
      points[i][2] = j;
      values[i] = field->values[i];
    }
  }
  field->size = size;
  if (seg->theta != 0.0 || seg->psi != 0.0) {
    double *flat = reinterpret_cast<double *>(field->points);
    // Rotates in place, reading the points as consecutive x, y, z doubles.
    Rotate_XZ(flat, flat, size, seg->theta, seg->psi, 0);
  }
  return field;
}
