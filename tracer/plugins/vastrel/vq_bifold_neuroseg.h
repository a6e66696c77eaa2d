/* The bifold segment shape: a first cone along the segment's axis and a second cone that starts
   at the fraction knot of the height with its own orientation (theta2, psi2) relative to the
   segment. Its filter field is the union of the two cones' standard fields (Neuroseg_Field_S with
   neurofield). The positioned model is vq_local_bifold_neuroseg.h.

   Variables by index: r1, r2, r3, r4, h, knot, theta2, psi2, theta, psi (0..9).

   New returns a record the caller releases with Delete; fields are released with
   Kill_Geo3d_Scalar_Field. Text is written in the C locale. */
#ifndef VQ_BIFOLD_NEUROSEG_H
#define VQ_BIFOLD_NEUROSEG_H

#include <stdio.h>

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double r1;     /* bottom radius of the first cone */
  double r2;     /* with r1 and h, the first cone's slope (r2 - r1) / h */
  double r3;     /* bottom radius of the second cone */
  double r4;     /* with r3 and h, the second cone's slope (r4 - r3) / h */
  double h;      /* height of the whole segment */
  double knot;   /* where the second cone starts, as a fraction of h */
  double theta2; /* the second cone's orientation relative to the segment */
  double psi2;
  double theta;  /* orientation of the whole segment */
  double psi;
} Bifold_Neuroseg;

#define BIFOLD_NEUROSEG_NPARAM 10

/* A new record at the defaults (Guarded_Malloc, label "New_Bifold_Neuroseg"): radii 1, h 12,
   knot 0.5, angles 0. Delete frees it. */
VQ_API Bifold_Neuroseg *New_Bifold_Neuroseg(void) VQ_NOEXCEPT;
VQ_API void Delete_Bifold_Neuroseg(Bifold_Neuroseg *bn) VQ_NOEXCEPT;
VQ_API void Set_Bifold_Neuroseg(Bifold_Neuroseg *bn, double r1, double r2, double r3, double r4, double h, double knot,
                                double theta2, double psi2, double theta, double psi) VQ_NOEXCEPT;
/* The defaults. */
VQ_API void Reset_Bifold_Neuroseg(Bifold_Neuroseg *bn) VQ_NOEXCEPT;

/* "Bifold neuroseg: r: (%g, %g, %g, %g); h: (%g, %g), orientation 2: (%g, %g), overall
   orientation: (%g, %g)\n" with the ten fields in order; Print writes it to standard output. */
VQ_API void Fprint_Bifold_Neuroseg(FILE *fp, const Bifold_Neuroseg *bn) VQ_NOEXCEPT;
VQ_API void Print_Bifold_Neuroseg(const Bifold_Neuroseg *bn) VQ_NOEXCEPT;

/* var[0..9] receive the addresses of the ten fields in order; returns 10. */
VQ_API int Bifold_Neuroseg_Var(Bifold_Neuroseg *bn, double *var[]) VQ_NOEXCEPT;
/* Variable var_index (0..9) = value; another index changes nothing. */
VQ_API void Bifold_Neuroseg_Set_Var(Bifold_Neuroseg *bn, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 10 bits of mask, ascending; returns their number. */
VQ_API int Bifold_Neuroseg_Var_Mask_To_Index(Bitmask_t mask, int *var_index) VQ_NOEXCEPT;

/* The filter field, with c1 = (r2 - r1) / h and c2 = (r4 - r3) / h:
   - knot < 0.05: the field of the cone (r1, c1, h) turned by (theta2, psi2) (curvature 0, alpha 0,
     scale 1), 2,343 points; knot > 0.95: the same cone turned by (theta, psi). Both are new fields:
     a given field is left alone.
   - otherwise the cone (r1, c1, h) unturned, followed by the cone (r3, c2, (1 - knot) h) turned by
     (theta2, psi2) and moved by knot h along z (Geo3d_Scalar_Field_Merge into field, or a new
     field), then every point turned by the forward Rotate_XZ (theta, psi): 4,686 points.
   A part with a radius of exactly 0 has no field: then the result is null and nothing is merged
   into field. */
VQ_API Geo3d_Scalar_Field *Bifold_Neuroseg_Field(const Bifold_Neuroseg *bn, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
