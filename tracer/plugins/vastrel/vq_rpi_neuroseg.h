/* The rpi segment shape: a segment whose cross-section is a rectangle given by four edge offsets
   in the segment's frame, with an edge-detector filter field (short profiles across each edge,
   positive inside, negative outside, repeated along the axis). The positioned model is
   vq_local_rpi_neuroseg.h.

   Variables by index: theta, psi, left_offset, right_offset, bottom_offset, top_offset, length
   (0..6), with the steps 0.015, 0.015, 0.5, 0.5, 0.5, 0.5, 1.0.

   Records are plain values; New returns a record the caller releases with Kill (or Delete); fields
   returned for a null field argument are released with Kill_Geo3d_Scalar_Field. Text is written to
   standard output in the C locale. */
#ifndef VQ_RPI_NEUROSEG_H
#define VQ_RPI_NEUROSEG_H

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double theta;         /* orientation about X, radians */
  double psi;           /* orientation about Z */
  double left_offset;   /* x of the left edge */
  double right_offset;  /* x of the right edge */
  double bottom_offset; /* y of the bottom edge */
  double top_offset;    /* y of the top edge */
  double length;        /* along the axis, in unit slices */
} Rpi_Neuroseg;

#define RPI_NEUROSEG_NPARAM 7
/* Points of one slice of the field. */
#define RPI_NEUROSEG_SLICE_FIELD_LENGTH 20

/* theta 0, psi 0, offsets -3, 3, -3, 3, length 11. Clean does the same (the record owns nothing). */
VQ_API void Default_Rpi_Neuroseg(Rpi_Neuroseg *seg) VQ_NOEXCEPT;
VQ_API void Clean_Rpi_Neuroseg(Rpi_Neuroseg *seg) VQ_NOEXCEPT;
/* A new record at the defaults (Guarded_Malloc, label "New_Rpi_Neuroseg"). */
VQ_API Rpi_Neuroseg *New_Rpi_Neuroseg(void) VQ_NOEXCEPT;
/* Delete frees, Kill cleans and frees; both accept null. */
VQ_API void Delete_Rpi_Neuroseg(Rpi_Neuroseg *obj) VQ_NOEXCEPT;
VQ_API void Kill_Rpi_Neuroseg(Rpi_Neuroseg *obj) VQ_NOEXCEPT;

/* "RPI neuroseg: orientation(%g, %g), offset(L%g, R%g, B%g, T%g), length(%g)\n". */
VQ_API void Print_Rpi_Neuroseg(const Rpi_Neuroseg *seg) VQ_NOEXCEPT;

/* var[0..6] receive the addresses of the seven fields in order; returns 7. */
VQ_API int Rpi_Neuroseg_Var(Rpi_Neuroseg *seg, double *var[]) VQ_NOEXCEPT;
/* The set bits among the low 7 bits of mask, ascending; returns their number. */
VQ_API int Rpi_Neuroseg_Var_Mask_To_Index(Bitmask_t mask, int *var_index) VQ_NOEXCEPT;

/* The 20-point cross-section, z 0, weights not normalised: points 0-4 at (L - 2 .. L + 2, 0) with
   weights -2, -1, 0, 1, 2; 5-9 at (R - 2 .. R + 2, 0) with 2, 1, 0, -1, -2; 10-14 at
   (0, B - 2 .. B + 2) with -2 .. 2; 15-19 at (0, T - 2 .. T + 2) with 2 .. -2 (L, R, B, T the
   offsets). length receives 20. */
VQ_API void Rpi_Neuroseg_Slice_Field(const Rpi_Neuroseg *seg, coordinate_3d_t *pcoord, double *value,
                                     int *length) VQ_NOEXCEPT;
/* The field of the segment: n = iround(length) slices, at least one; slice 0 the pattern, slice j
   its copy at z = j; then every point turned by the forward Rotate_XZ (theta, psi) when either is
   not 0. Into field (room for 20 max(n, 1) points trusted) or a new field of that room. A length
   whose field would hold more than INT_MAX points, up to an infinite one, has no field: null,
   nothing allocated (a NaN length gives the single slice). */
VQ_API Geo3d_Scalar_Field *Rpi_Neuroseg_Field(const Rpi_Neuroseg *seg, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
