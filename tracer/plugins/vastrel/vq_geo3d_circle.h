/* A circle in 3-D space, lying in the plane through its centre perpendicular to the normal of its
   orientation (Geo3d_Orientation_Normal, so the normal's z is never negative). Functions that
   take an output array or record allocate a new one when given null (Guarded_Malloc) and return
   it; the caller owns it and frees it with free (Kill_Swc_Node for a node). */
#ifndef VQ_GEO3D_CIRCLE_H
#define VQ_GEO3D_CIRCLE_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_swc_node.h"
#include "vq_xz_orientation.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double radius;
  double center[3];
  xz_orientation_t orientation;
} Geo3d_Circle;

/* A record with the defaults (Guarded_Malloc, label "New_Geo3d_Circle"). */
VQ_API Geo3d_Circle *New_Geo3d_Circle(void) VQ_NOEXCEPT;

/* Free the record (the same thing). */
VQ_API void Delete_Geo3d_Circle(Geo3d_Circle *circle) VQ_NOEXCEPT;
VQ_API void Kill_Geo3d_Circle(Geo3d_Circle *circle) VQ_NOEXCEPT;

/* radius 1, centre and orientation 0. */
VQ_API void Geo3d_Circle_Default(Geo3d_Circle *circle) VQ_NOEXCEPT;

VQ_API void Geo3d_Circle_Copy(Geo3d_Circle *dst, const Geo3d_Circle *src) VQ_NOEXCEPT;

/* A new record holding a copy (label "Copy_Geo3d_Circle"). */
VQ_API Geo3d_Circle *Copy_Geo3d_Circle(const Geo3d_Circle *src) VQ_NOEXCEPT;

/* One block of n defaulted circles (label "Make_Geo3d_Circle_Array"), released with free. */
VQ_API Geo3d_Circle *Make_Geo3d_Circle_Array(int n) VQ_NOEXCEPT;

/* "3D circle [ radius: %g; center: %g, %g, %g; orientation: %g, %g ]\n". */
VQ_API void Print_Geo3d_Circle(const Geo3d_Circle *circle) VQ_NOEXCEPT;

/* npt points centre + start cos(i 2pi/npt) + (n x start) sin(i 2pi/npt), n the normal: counter-
   clockwise about n from start, a radius-long vector in the circle's plane. coord may be null
   (label "Geo3d_Circle_Points"). */
VQ_API coordinate_3d_t *Geo3d_Circle_Points(const Geo3d_Circle *circle, int npt, const coordinate_3d_t start,
                                            coordinate_3d_t *coord) VQ_NOEXCEPT;

/* Turns coord, a vector in the circle's plane, by angle about the normal, in place. */
VQ_API void Geo3d_Circle_Rotate_Vector(const Geo3d_Circle *circle, double angle, coordinate_3d_t coord) VQ_NOEXCEPT;

/* Angle from v1 to v2 about the normal, in [0, 2pi). */
VQ_API double Geo3d_Circle_Vector_Angle(const Geo3d_Circle *circle, const coordinate_3d_t v1,
                                        const coordinate_3d_t v2) VQ_NOEXCEPT;

/* A radius-long vector along the line where the circle's plane meets the plane of plane_ort:
   circle normal x plane normal for direction 1, the reverse for -1. Returns 1; 0 when the planes
   are parallel (coord then holds the short cross product); 0 without writing, after
   vq_warn(ERROR_DATA_VALUE), for any other direction. */
VQ_API int Geo3d_Circle_Plane_Point(const Geo3d_Circle *circle, const xz_orientation_t plane_ort, int direction,
                                    coordinate_3d_t coord) VQ_NOEXCEPT;

/* The same for a unit circle given by its orientation. */
VQ_API int Geo3d_Unit_Circle_Plane_Point(const xz_orientation_t circle_ort, const xz_orientation_t plane_ort,
                                         int direction, coordinate_3d_t coord) VQ_NOEXCEPT;

/* ncircle blocks of npt_per_c points of ncircle consecutive circles, each started so that point j
   of every block lies on the same side of the tube they outline. pts may be null (label
   "Geo3d_Circle_Array_Points").
   A pair's plane comes from the unit cross product of the normals negated when its z is below 0
   (the same plane; an orientation holds only normals with z >= 0, and the unflipped one would come
   back mirrored and twist the samples). For parallel circles the plane is the first circle's
   orientation tilted by +pi/2, or by -pi/2 where +pi/2 folds back onto the circle's own normal
   (theta near pi/4 mod pi), which would collapse the circle's points onto its centre. */
VQ_API coordinate_3d_t *Geo3d_Circle_Array_Points(const Geo3d_Circle *circle, int ncircle, int npt_per_c,
                                                  coordinate_3d_t *pts) VQ_NOEXCEPT;

/* One SWC line (Swc_Node_Fprint) of the circle: the id, type and parent id given, radius the
   circle's, position its centre with z divided by z_scale when z_scale is not 1. Without _T the
   type is 2; without _Z or _T z is not scaled. */
VQ_API void Geo3d_Circle_Swc_Fprint(FILE *fp, const Geo3d_Circle *circle, int id, int parent_id) VQ_NOEXCEPT;
VQ_API void Geo3d_Circle_Swc_Fprint_Z(FILE *fp, const Geo3d_Circle *circle, int id, int parent_id,
                                      double z_scale) VQ_NOEXCEPT;
VQ_API void Geo3d_Circle_Swc_Fprint_T(FILE *fp, const Geo3d_Circle *circle, int id, int parent_id, int type,
                                      double z_scale) VQ_NOEXCEPT;

/* The node that Geo3d_Circle_Swc_Fprint_T writes, except that its id is -1 when the radius is 0 or
   less. node may be null (New_Swc_Node). */
VQ_API Swc_Node *Geo3d_Circle_To_Swc_Node(const Geo3d_Circle *circle, int id, int parent_id, double z_scale, int type,
                                          Swc_Node *node) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
