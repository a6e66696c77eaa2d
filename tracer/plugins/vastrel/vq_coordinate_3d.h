/* Points and vectors in 3-D space as bare arrays of three doubles. Nothing here allocates or
   reports errors; a result argument may be one of the inputs. */
#ifndef VQ_COORDINATE_3D_H
#define VQ_COORDINATE_3D_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* x, y, z. An array of n coordinates is 3n doubles, point after point. */
typedef double coordinate_3d_t[3];

/* Prints "%g, %g, %g\n" with x, y, z to standard output. */
VQ_API void Print_Coordinate_3d(const coordinate_3d_t coord) VQ_NOEXCEPT;

VQ_API void Set_Coordinate_3d(coordinate_3d_t coord, double x, double y, double z) VQ_NOEXCEPT;
VQ_API void Coordinate_3d_Copy(coordinate_3d_t dst, const coordinate_3d_t src) VQ_NOEXCEPT;

/* The coordinate, or the first of an array of coordinates, as a plain pointer to its doubles. */
VQ_API double *Coordinate_3d_Double_Array(coordinate_3d_t *coord) VQ_NOEXCEPT;

/* c3 = c1 + c2; c3 = c1 - c2; c2 = -c1. */
VQ_API void Coordinate_3d_Add(const coordinate_3d_t c1, const coordinate_3d_t c2, coordinate_3d_t c3) VQ_NOEXCEPT;
VQ_API void Coordinate_3d_Sub(const coordinate_3d_t c1, const coordinate_3d_t c2, coordinate_3d_t c3) VQ_NOEXCEPT;
VQ_API void Coordinate_3d_Neg(const coordinate_3d_t c1, coordinate_3d_t c2) VQ_NOEXCEPT;

/* Euclidean length and its square. */
VQ_API double Coordinate_3d_Norm(const coordinate_3d_t c) VQ_NOEXCEPT;
VQ_API double Coordinate_3d_Length_Square(const coordinate_3d_t c) VQ_NOEXCEPT;

/* Divides each component by the length, in place; a vector of length 0 is left unchanged. */
VQ_API void Coordinate_3d_Unitize(coordinate_3d_t c) VQ_NOEXCEPT;

/* Length of c2 - c1. */
VQ_API double Coordinate_3d_Distance(const coordinate_3d_t c1, const coordinate_3d_t c2) VQ_NOEXCEPT;

/* Multiplies each component by s, in place. */
VQ_API void Coordinate_3d_Scale(coordinate_3d_t c, double s) VQ_NOEXCEPT;

/* r = c1 x c2 (r may be c1 or c2). */
VQ_API void Coordinate_3d_Cross(const coordinate_3d_t c1, const coordinate_3d_t c2, coordinate_3d_t r) VQ_NOEXCEPT;

VQ_API double Coordinate_3d_Dot(const coordinate_3d_t c1, const coordinate_3d_t c2) VQ_NOEXCEPT;

/* dot / sqrt(|c1|^2 |c2|^2); 0 when either squared length is exactly 0. */
VQ_API double Coordinate_3d_Normalized_Dot(const coordinate_3d_t c1, const coordinate_3d_t c2) VQ_NOEXCEPT;

/* Angle between the vectors in [0, pi]; 0 when either is the zero vector. A cosine that rounding
   pushed past 1 in magnitude counts as exactly 1 or -1. */
VQ_API double Coordinate_3d_Angle2(const coordinate_3d_t c1, const coordinate_3d_t c2) VQ_NOEXCEPT;

/* Cosine between c1 - c2 and c2 - c3 (the turn at c2 of the path c1, c2, c3); 0 when either
   difference is zero. */
VQ_API double Coordinate_3d_Cos3(const coordinate_3d_t c1, const coordinate_3d_t c2, const coordinate_3d_t c3) VQ_NOEXCEPT;

/* Cosine between c1 - c2 and c3 - c4; 0 when either difference is zero. */
VQ_API double Coordinate_3d_Cos4(const coordinate_3d_t c1, const coordinate_3d_t c2, const coordinate_3d_t c3,
                                 const coordinate_3d_t c4) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
