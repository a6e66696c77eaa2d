/* The geometry kernel in scalar form: orientations and their normals, products and distances of
   points given as separate doubles, 2-D vector angles, distances between points, lines and line
   segments, the distance of a 2-D point from an axis-aligned ellipse, and a table of 30 spread
   unit vectors. Plain arithmetic: nothing allocates, nothing reports errors, and the functions
   trust their arguments (no null checks). */
#ifndef VQ_GEO3D_UTILS_H
#define VQ_GEO3D_UTILS_H

#include "vq_common.h"
#include "vq_coordinate_3d.h"

VQ_EXTERN_C_BEGIN

/* *x += dx, *y += dy, *z += dz. */
VQ_API void Geo3d_Translate_Coordinate(double *x, double *y, double *z, double dx, double dy, double dz) VQ_NOEXCEPT;

/* (dx, dy, dz) = point 2 - point 1. */
VQ_API void Geo3d_Coordinate_Offset(double x1, double y1, double z1, double x2, double y2, double z2, double *dx,
                                    double *dy, double *dz) VQ_NOEXCEPT;

/* Rotates the point in place with Rotate_XZ (vq_geo3d_transform.h); reverse non-zero undoes it. */
VQ_API void Geo3d_Rotate_Coordinate(double *x, double *y, double *z, double theta, double psi, int reverse) VQ_NOEXCEPT;

/* Unit normal of an orientation: s = sin theta; (s sin psi, -s cos psi, sqrt(1 - s^2)). Its z is
   never negative. */
VQ_API void Geo3d_Orientation_Normal(double theta, double psi, double *x, double *y, double *z) VQ_NOEXCEPT;

/* Orientation of a unit vector: theta = acos z; for theta < 1e-5, psi = 0; otherwise for y >= 0
   theta is negated and psi = Vector_Angle(x, y) - pi/2, for y < 0 psi = Vector_Angle(x, y) - 3pi/2.
   Inverse of Geo3d_Orientation_Normal for z >= 0; a vector with z < 0 gives the orientation of its
   mirror image (x, y, -z). psi is not normalised. */
VQ_API void Geo3d_Normal_Orientation(double x, double y, double z, double *theta, double *psi) VQ_NOEXCEPT;

/* Orientation of any vector: divided by its length when that exceeds 1e-13, then
   Geo3d_Normal_Orientation; theta = psi = 0 for a shorter vector. */
VQ_API void Geo3d_Coord_Orientation(double x, double y, double z, double *theta, double *psi) VQ_NOEXCEPT;

/* Rotates an orientation in place: its normal is turned forward by Rotate_XZ(rtheta, rpsi) and
   converted back with Geo3d_Normal_Orientation. */
VQ_API void Geo3d_Rotate_Orientation(double rtheta, double rpsi, double *theta, double *psi) VQ_NOEXCEPT;

VQ_API double Geo3d_Dot_Product(double x1, double y1, double z1, double x2, double y2, double z2) VQ_NOEXCEPT;

/* (x, y, z) = (x1, y1, z1) x (x2, y2, z2). */
VQ_API void Geo3d_Cross_Product(double x1, double y1, double z1, double x2, double y2, double z2, double *x,
                                double *y, double *z) VQ_NOEXCEPT;

/* Squared distance and distance from the origin. */
VQ_API double Geo3d_Orgdist_Sqr(double x, double y, double z) VQ_NOEXCEPT;
VQ_API double Geo3d_Orgdist(double x, double y, double z) VQ_NOEXCEPT;

/* Squared distance and distance between two points. */
VQ_API double Geo3d_Dist_Sqr(double x1, double y1, double z1, double x2, double y2, double z2) VQ_NOEXCEPT;
VQ_API double Geo3d_Dist(double x1, double y1, double z1, double x2, double y2, double z2) VQ_NOEXCEPT;

/* Angle between two vectors in [0, pi]; 0 when either is the zero vector (as Coordinate_3d_Angle2). */
VQ_API double Geo3d_Angle2(double x1, double y1, double z1, double x2, double y2, double z2) VQ_NOEXCEPT;

/* point = line_start (1 - lambda) + line_end lambda. */
VQ_API void Geo3d_Lineseg_Break(const coordinate_3d_t line_start, const coordinate_3d_t line_end, double lambda,
                                coordinate_3d_t point) VQ_NOEXCEPT;

/* Principal axis of the row-major symmetric 3x3 matrix cov: vec receives the unit eigenvector of
   its largest eigenvalue (Matrix_Eigen_Vector_Cs, so the zero vector when that eigenvalue is at
   most 1e-5) and ext, when not null, the three eigenvalues in descending order. */
VQ_API void Geo3d_Cov_Orientation(const double *cov, double *vec, double *ext) VQ_NOEXCEPT;

/* r unchanged when 0 <= r < 2pi, else r - 2pi floor(r / 2pi). */
VQ_API double Normalize_Radian(double r) VQ_NOEXCEPT;

/* Distance of two angles along the circle, in [0, pi]. */
VQ_API double Radian_Normdiff(double r1, double r2) VQ_NOEXCEPT;

/* Angle of the 2-D vector (x, y) from the x axis, in [0, 2pi); 0 for (0, 0). */
VQ_API double Vector_Angle(double x, double y) VQ_NOEXCEPT;

/* Angle from vector 1 to vector 2 in [0, 2pi), counter-clockwise when counter_clockwise is
   non-zero, else clockwise; 0 when either vector has both |x| and |y| below 1e-5. */
VQ_API double Vector_Angle2(double x1, double y1, double x2, double y2, int counter_clockwise) VQ_NOEXCEPT;

/* Distance from point to the segment line_start .. line_end. *lamda (when lamda is not null)
   receives the parameter of the closest point, 0 at line_start, 1 at line_end. A segment whose
   squared length is below 1e-13 counts as the point line_start. */
VQ_API double Geo3d_Point_Lineseg_Dist(const coordinate_3d_t point, const coordinate_3d_t line_start,
                                       const coordinate_3d_t line_end, double *lamda) VQ_NOEXCEPT;

/* Distance between the two infinite lines through the given points. */
VQ_API double Geo3d_Line_Line_Dist(const coordinate_3d_t line1_start, const coordinate_3d_t line1_end,
                                   const coordinate_3d_t line2_start, const coordinate_3d_t line2_end) VQ_NOEXCEPT;

/* Distance between two segments. intersect1 and intersect2 receive the parameters of the two
   closest points (0 at the start, 1 at the end of each segment) and cond how they were found:
   0 both inside; 1 to 8 one or both clamped (1 start of segment 1, 2 its end, 3 start of segment 2,
   4 its end, 5 to 8 the corners); 9 parallel; 10 one or both segments are points. Returns -1 and
   leaves cond unset for parameters that are not numbers.
   Parallel segments (cond 9): after the ends of segment 1 against segment 2, the ends of segment
   2 are tried against segment 1 and win when strictly nearer (intersect1 then their parameter on
   segment 1, intersect2 0 or 1); the ends of segment 1 alone would miss a shorter segment 2 that
   lies within segment 1's span and report too large a distance. */
VQ_API double Geo3d_Lineseg_Lineseg_Dist(const coordinate_3d_t line1_start, const coordinate_3d_t line1_end,
                                         const coordinate_3d_t line2_start, const coordinate_3d_t line2_end,
                                         double *intersect1, double *intersect2, int *cond) VQ_NOEXCEPT;

/* A second segment distance with the same arguments and codes 0 to 9 (a segment of zero length
   counts as parallel, code 9). For codes 1 to 4 the out-of-range parameter is left as computed
   for the lines; for codes 5 to 9 each parameter is the projection of the other segment's end
   that was tried.
   Parallel and zero-length segments (code 9): as in Geo3d_Lineseg_Lineseg_Dist, the ends of
   segment 2 are tried against segment 1 too and win when strictly nearer, so that a shorter
   parallel segment, or a point, within segment 1's span gets its true distance rather than that
   of segment 1's nearer end. */
VQ_API double Geo3d_Lineseg_Dist2(const coordinate_3d_t line1_start, const coordinate_3d_t line1_end,
                                  const coordinate_3d_t line2_start, const coordinate_3d_t line2_end,
                                  double *intersect1, double *intersect2, int *cond) VQ_NOEXCEPT;

/* Distance from the 2-D point (dU, dV) to the outline (x/dA)^2 + (y/dB)^2 = 1; the closest point
   goes to *rdX, *rdY (either may be null). Points inside the outline are measured too.
   At the centre of a circle (dA and dB within 1e-5) every outline point is equally near: the
   result is dA with the closest point (dA, 0), where the radial formula would divide 0 by 0. */
VQ_API double Ellipse_Point_Distance(double dU, double dV, double dA, double dB, double *rdX, double *rdY) VQ_NOEXCEPT;

/* 1 when (x/a)^2 + (y/b)^2 <= 1, else 0. */
VQ_API int Point_In_Ellipse(double x, double y, double a, double b) VQ_NOEXCEPT;

/* The constant table of 30 spread unit vectors, 90 doubles (x, y, z of each); *n = 30 when n is
   not null. Owned by the library. */
VQ_API const double *Get_Uniform_Sphere_Point(int *n) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
