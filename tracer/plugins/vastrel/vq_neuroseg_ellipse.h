/* The elliptic slice: an ellipse with radii rx and ry, turned by alpha about its normal and moved
   by an in-plane offset, lying in the plane whose normal is the orientation (theta, psi). The
   record has no position (vq_local_neuroseg_ellipse.h adds it). Its frame: the slice lies in
   z = 0 of its own frame, whose points reach the stack's frame by the forward Rotate_XZ
   (theta, psi); the first and second in-plane axes are the images of x and y turned by alpha. */
#ifndef VQ_NEUROSEG_ELLIPSE_H
#define VQ_NEUROSEG_ELLIPSE_H

#include <stdio.h>

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

/* 56 bytes: seven doubles in this order, also the record's file form. */
typedef struct {
  double rx;       /* radius along the first in-plane axis */
  double ry;       /* radius along the second in-plane axis */
  double theta;    /* orientation of the normal: about x by theta, */
  double psi;      /*   then about z by psi */
  double alpha;    /* turn of the ellipse about its normal */
  double offset_x; /* in-plane offset of the centre, along the unturned first axis */
  double offset_y; /*   and second axis */
} Neuroseg_Ellipse;

/* The shape's optimiser variables: 0 rx, 1 ry, 2 theta, 3 psi, 4 offset_x, 5 offset_y, 6 alpha
   (alpha comes after the offsets, unlike its place in the record). */
#define NEUROSEG_ELLIPSE_NPARAM 7

/* A new record at the defaults (Guarded_Malloc, label "New_Neuroseg_Ellipse"); Delete and Kill
   free it. */
VQ_API Neuroseg_Ellipse *New_Neuroseg_Ellipse(void) VQ_NOEXCEPT;
VQ_API void Delete_Neuroseg_Ellipse(Neuroseg_Ellipse *np) VQ_NOEXCEPT;
VQ_API void Kill_Neuroseg_Ellipse(Neuroseg_Ellipse *np) VQ_NOEXCEPT;
VQ_API void Set_Neuroseg_Ellipse(Neuroseg_Ellipse *np, double rx, double ry, double theta, double psi,
                                 double alpha, double offset_x, double offset_y) VQ_NOEXCEPT;
/* rx = ry = 1, everything else 0. */
VQ_API void Reset_Neuroseg_Ellipse(Neuroseg_Ellipse *np) VQ_NOEXCEPT;

/* "Neuroseg plane: r: (%g, %g), theta: %g, psi: %g, offset: (%g, %g)\n" with rx, ry, theta, psi,
   offset_x, offset_y (alpha is not written), in the C locale. */
VQ_API void Fprint_Neuroseg_Ellipse(FILE *fp, const Neuroseg_Ellipse *np) VQ_NOEXCEPT;
VQ_API void Print_Neuroseg_Ellipse(const Neuroseg_Ellipse *np) VQ_NOEXCEPT;

/* The 56-byte record in host byte order. Fread returns null when the stream's end-of-file
   indicator is set or the read is short, else seg. A null record or stream is the fatal
   ERROR_POINTER_NULL. */
VQ_API void Neuroseg_Ellipse_Fwrite(const Neuroseg_Ellipse *seg, FILE *fp) VQ_NOEXCEPT;
VQ_API Neuroseg_Ellipse *Neuroseg_Ellipse_Fread(Neuroseg_Ellipse *seg, FILE *fp) VQ_NOEXCEPT;

/* var[0..6] receive the addresses of the seven variables; returns 7. */
VQ_API int Neuroseg_Ellipse_Var(Neuroseg_Ellipse *np, double *var[]) VQ_NOEXCEPT;
/* Sets variable var_index (0..6); another index changes nothing. */
VQ_API void Neuroseg_Ellipse_Set_Var(Neuroseg_Ellipse *np, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 7 bits of mask, ascending, into index; returns their count. */
VQ_API int Neuroseg_Ellipse_Var_Mask_To_Index(Bitmask_t mask, int *index) VQ_NOEXCEPT;

/* The scoring field of the slice: the 213 points of the standard cross-section pattern with
   neurofield (Neuroseg_Slice_Field), x multiplied by rx, y by ry, z 0; each positive weight
   multiplied by sqrt(rx ry); all weights divided by the sum of their absolute values (summed in
   pattern order); the points turned about z by alpha when alpha is not 0 (Geo3d_Point_Array_Rotate
   with theta 0 and psi alpha), moved by (offset_x, offset_y, 0) and turned by (theta, psi). step
   has no effect. A null field asks for a new one with room for NEUROSEG_SLICE_FIELD_CAPACITY
   points, released with Kill_Geo3d_Scalar_Field; a given one must hold 213 points. Returns the
   field. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Ellipse_Field(const Neuroseg_Ellipse *np, double step,
                                                  Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* npt outline points from the parametric angle start, the angle growing by 2 pi / npt per point:
   (cos alpha rx cos t - sin alpha ry sin t + offset_x, sin alpha rx cos t + cos alpha ry sin t +
   offset_y, 0), then all turned by (theta, psi). coord must hold npt points. */
VQ_API void Neuroseg_Ellipse_Points(const Neuroseg_Ellipse *np, int npt, double start,
                                   coordinate_3d_t *coord) VQ_NOEXCEPT;

/* The unit vectors of the first in-plane axis, the second and the normal, with c = cos, s = sin:
   (ca cp - sa ct sp, ca sp + sa ct cp, sa st), (-sa cp - ca ct sp, ca ct cp - sa sp, ca st),
   (st sp, -st cp, ct). The normal keeps the sign of cos theta. */
VQ_API void Neuroseg_Ellipse_Ortvec(const Neuroseg_Ellipse *ne, coordinate_3d_t coord) VQ_NOEXCEPT;
VQ_API void Neuroseg_Ellipse_Secortvec(const Neuroseg_Ellipse *ne, coordinate_3d_t coord) VQ_NOEXCEPT;
VQ_API void Neuroseg_Ellipse_Normvec(const Neuroseg_Ellipse *ne, coordinate_3d_t coord) VQ_NOEXCEPT;

/* The elliptic angle of a vector in the slice, in [0, 2 pi): 0 for the zero vector; with
   a = Ortvec.v / rx, b = Secortvec.v / ry and c = a / sqrt(a^2 + b^2) (rounded to the nearest
   integer when |c| > 1), acos c, or 2 pi minus it when (Ortvec x v).Normvec < 0.
   A vector along the normal (a and b both 0), whose c would be 0/0, gives 0 instead of NaN. */
VQ_API double Neuroseg_Ellipse_Vector_Angle(const Neuroseg_Ellipse *ne, const coordinate_3d_t coord) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
