/* A 3-D vector record and its arithmetic. Nothing allocates or reports errors. */
#ifndef VQ_GEO3D_VECTOR_H
#define VQ_GEO3D_VECTOR_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double x;
  double y;
  double z;
} Geo3d_Vector;

VQ_API void Set_Geo3d_Vector(Geo3d_Vector *v, double x, double y, double z) VQ_NOEXCEPT;

/* v1 = v2. */
VQ_API void Copy_Geo3d_Vector(Geo3d_Vector *v1, const Geo3d_Vector *v2) VQ_NOEXCEPT;

VQ_API double Geo3d_Vector_Length_Square(const Geo3d_Vector *v) VQ_NOEXCEPT;
VQ_API double Geo3d_Vector_Length(const Geo3d_Vector *v) VQ_NOEXCEPT;

/* Divides by the length, in place; a zero vector is left unchanged. */
VQ_API void Geo3d_Vector_Normalize(Geo3d_Vector *v) VQ_NOEXCEPT;

/* Distance between the two points. */
VQ_API double Geo3d_Vector_Distance(const Geo3d_Vector *v1, const Geo3d_Vector *v2) VQ_NOEXCEPT;

VQ_API double Geo3d_Vector_Dot(const Geo3d_Vector *v1, const Geo3d_Vector *v2) VQ_NOEXCEPT;

/* Angle in [0, pi]; 0 when either is the zero vector. */
VQ_API double Geo3d_Vector_Angle2(const Geo3d_Vector *v1, const Geo3d_Vector *v2) VQ_NOEXCEPT;

/* Orientation (vq_xz_orientation.h) of the direction of v: the unit vector, its z clamped to at
   most 1, through Geo3d_Normal_Orientation; theta = psi = 0 for a zero vector. */
VQ_API void Geo3d_Vector_Orientation(const Geo3d_Vector *v, double *theta, double *psi) VQ_NOEXCEPT;

/* Prints "(%g, %g, %g)\n" with x, y, z to standard output. */
VQ_API void Print_Geo3d_Vector(const Geo3d_Vector *v) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
