/* The two-angle orientation of the segment models: theta tilts a direction away from the z axis
   (a rotation about x), psi then turns it about z. Its unit direction, the normal, is
   (sin theta sin psi, -sin theta cos psi, sqrt(1 - sin^2 theta)) (Geo3d_Orientation_Normal in
   vq_geo3d_utils.h), so its z is never negative. */
#ifndef VQ_XZ_ORIENTATION_H
#define VQ_XZ_ORIENTATION_H

#include "vq_common.h"
#include "vq_coordinate_3d.h"

VQ_EXTERN_C_BEGIN

/* theta, psi in radians. */
typedef double xz_orientation_t[2];

VQ_API void Set_Xz_Orientation(xz_orientation_t ort, double theta, double psi) VQ_NOEXCEPT;

/* Prints "(%g, %g)" with theta and psi to standard output, no line break. */
VQ_API void Print_Xz_Orientation(const xz_orientation_t ort) VQ_NOEXCEPT;

/* Dot product of the two normals. */
VQ_API double Xz_Orientation_Dot(const xz_orientation_t ort1, const xz_orientation_t ort2) VQ_NOEXCEPT;

/* coord = normal 1 x normal 2. */
VQ_API void Xz_Orientation_Cross(const xz_orientation_t ort1, const xz_orientation_t ort2, coordinate_3d_t coord) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
