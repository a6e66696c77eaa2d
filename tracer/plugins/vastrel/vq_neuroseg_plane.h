/* The circular slice: a disc of radius r moved by an in-plane offset, lying in the plane whose
   normal is the orientation (theta, psi). The record has no position (vq_local_neuroseg_plane.h
   adds it); its frame is that of the elliptic slice (vq_neuroseg_ellipse.h) without the turn. */
#ifndef VQ_NEUROSEG_PLANE_H
#define VQ_NEUROSEG_PLANE_H

#include <stdio.h>

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

/* 40 bytes: five doubles in this order, also the record's file form. */
typedef struct {
  double r;        /* radius */
  double theta;    /* orientation of the normal: about x by theta, */
  double psi;      /*   then about z by psi */
  double offset_x; /* in-plane offset of the centre */
  double offset_y;
} Neuroseg_Plane;

/* The shape's optimiser variables, in field order: 0 r, 1 theta, 2 psi, 3 offset_x, 4 offset_y. */
#define NEUROSEG_PLANE_NPARAM 5

/* A new record at the defaults (Guarded_Malloc, label "New_Neuroseg_Plane"); Delete and Kill free
   it. */
VQ_API Neuroseg_Plane *New_Neuroseg_Plane(void) VQ_NOEXCEPT;
VQ_API void Delete_Neuroseg_Plane(Neuroseg_Plane *np) VQ_NOEXCEPT;
VQ_API void Kill_Neuroseg_Plane(Neuroseg_Plane *np) VQ_NOEXCEPT;
VQ_API void Set_Neuroseg_Plane(Neuroseg_Plane *np, double r, double theta, double psi, double offset_x,
                               double offset_y) VQ_NOEXCEPT;
/* r 1, everything else 0. */
VQ_API void Reset_Neuroseg_Plane(Neuroseg_Plane *np) VQ_NOEXCEPT;

/* "Neuroseg plane: r: %g, theta: %g, psi: %g, offset: (%g, %g)\n", in the C locale. */
VQ_API void Fprint_Neuroseg_Plane(FILE *fp, const Neuroseg_Plane *np) VQ_NOEXCEPT;
VQ_API void Print_Neuroseg_Plane(const Neuroseg_Plane *np) VQ_NOEXCEPT;

/* The 40-byte record in host byte order, as Neuroseg_Ellipse_Fwrite and _Fread. A null record or
   stream is the fatal ERROR_POINTER_NULL. */
VQ_API void Neuroseg_Plane_Fwrite(const Neuroseg_Plane *seg, FILE *fp) VQ_NOEXCEPT;
VQ_API Neuroseg_Plane *Neuroseg_Plane_Fread(Neuroseg_Plane *seg, FILE *fp) VQ_NOEXCEPT;

/* var[0..4] receive the addresses of the five variables; returns 5. */
VQ_API int Neuroseg_Plane_Var(Neuroseg_Plane *np, double *var[]) VQ_NOEXCEPT;
/* Sets variable var_index (0..4); another index changes nothing. */
VQ_API void Neuroseg_Plane_Set_Var(Neuroseg_Plane *np, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 5 bits of mask, ascending, into index; returns their count. */
VQ_API int Neuroseg_Plane_Var_Mask_To_Index(Bitmask_t mask, int *index) VQ_NOEXCEPT;

/* The scoring field: the 213 points of the standard cross-section pattern with neurofield, each
   (r x + offset_x, r y + offset_y, 0), each positive weight multiplied by sqrt(r), all weights
   divided by the sum of their absolute values (pattern order), then, unless theta and psi are both
   0, turned by Rotate_XZ(theta, psi). step has no effect. A null field asks for a new one with room
   for NEUROSEG_SLICE_FIELD_CAPACITY points (Kill_Geo3d_Scalar_Field); a given one must hold 213.
   Returns the field. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Plane_Field_S(const Neuroseg_Plane *np, double step,
                                                  Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* The dense grid field: for x = 0, step, ... (the step added each time) while x <= 2r and likewise
   y, each point with x^2 + y^2 <= (2r)^2 other than the origin gives (offset_x + x, offset_y + y,
   0) with weight Neurofield5(0, r, x, y, 0, -0.5, 0.5) and its mirror images in x (x != 0), in y
   (y != 0) and in both (both != 0); last the centre (offset_x, offset_y, 0). All weights are
   divided by the sum of their absolute values; unless theta and psi are both 0 the points are
   turned by (theta, psi). A null field asks for a new one of n x n points, n = lrint((4r + 1) /
   step); the size of the field (given or new) is its capacity: a grid of more points prints
   "Array out of bound: %d, %d\n" (count, capacity) to standard error and is the fatal
   ERROR_DATA_VALUE, before any point is stored. Otherwise size becomes the count. Returns the field.
   A step that is not a positive finite number, an r that is not finite, or |4r + 1| / step above
   46340 (a grid, or its field, beyond 2^31 points) would never end the grid or overflow its count:
   null, nothing allocated, field untouched. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Plane_Field(const Neuroseg_Plane *np, double step,
                                                Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
