// The filter field of a plain cylinder, built once per shape and placed per orientation: the
// segment scores, the fits and the orientation search score the same shape at many orientations
// and positions.
#pragma once

#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg.h"

namespace vq::neuroseg {

/*
  One cross-section of a segment's filter field and the heights of its slices. A segment of no cone
  (c' (h - 1) / 10 exactly 0), no turn about its axis (alpha exactly 0) and no bend has every slice
  of Neuroseg_Field_S_Fast (standard pattern) and of Neuroseg_Field_Sp (small pattern) made of these
  points and weights at its height, before the field is turned to (theta, psi).
*/
struct Flat_Field {
  int n = 0;
  int nslice = 0;
  double z[NEUROSEG_DEFAULT_H_SLICE];
  double x[NEUROSEG_SLICE_FIELD_CAPACITY];
  double y[NEUROSEG_SLICE_FIELD_CAPACITY];
  double w[NEUROSEG_SLICE_FIELD_CAPACITY];
};

// Fills flat with the cross-section of Neuroseg_Field_S_Fast(seg, field_func) (small: of
// Neuroseg_Field_Sp) and returns true, or returns false for a segment that is no plain cylinder or
// has no field (r1 or scale 0).
bool flat_field(const Neuroseg *seg, Neuroseg_Field_f field_func, bool small, Flat_Field *flat);

/*
  The field of flat turned to (theta, psi) and moved by offset into field (which must hold
  flat.nslice * flat.n points): bit for bit what the builder's Rotate_XZ and then
  Geo3d_Point_Array_Translate give. The products of a point's x and y with the turn's sines and
  cosines are the same in every slice and are taken once.
*/
void place_flat_field(const Flat_Field &flat, double theta, double psi, const double *offset,
                      Geo3d_Scalar_Field *field);

}  // namespace vq::neuroseg
