/* An ellipse in 3-D space: it lies in the plane through its centre perpendicular to the normal of
   its orientation. Its own x and y axes are the images of the unit x and y vectors under a turn by
   alpha about z followed by Rotate_XZ(theta, psi); the semi-axes along them are
   rx = scale x radius and ry = radius. Functions that take an output array or record allocate a
   new one when given null (Guarded_Malloc) and return it; the caller owns it and frees it with
   free (Kill_Swc_Node for a node). */
#ifndef VQ_GEO3D_ELLIPSE_H
#define VQ_GEO3D_ELLIPSE_H

#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_swc_node.h"
#include "vq_xz_orientation.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double radius;
  double scale;
  double alpha;
  coordinate_3d_t center;
  xz_orientation_t orientation;
} Geo3d_Ellipse;

/* A record with the defaults (Guarded_Malloc, label "New_Geo3d_Ellipse"). */
VQ_API Geo3d_Ellipse *New_Geo3d_Ellipse(void) VQ_NOEXCEPT;

/* Free the record (the same thing). */
VQ_API void Delete_Geo3d_Ellipse(Geo3d_Ellipse *ellipse) VQ_NOEXCEPT;
VQ_API void Kill_Geo3d_Ellipse(Geo3d_Ellipse *ellipse) VQ_NOEXCEPT;

/* radius 1, scale 1, alpha 0, centre (0, 0, 0), orientation (0, 0). */
VQ_API void Default_Geo3d_Ellipse(Geo3d_Ellipse *ellipse) VQ_NOEXCEPT;

VQ_API void Geo3d_Ellipse_Copy(Geo3d_Ellipse *dst, const Geo3d_Ellipse *src) VQ_NOEXCEPT;

/* A new record holding a copy (label "Copy_Geo3d_Ellipse"). */
VQ_API Geo3d_Ellipse *Copy_Geo3d_Ellipse(const Geo3d_Ellipse *src) VQ_NOEXCEPT;

/* "Ellipse: rx: %g, ry: %g, alpha: %g, center: (%g, %g, %g), orientation: (%g, %g)\n". */
VQ_API void Print_Geo3d_Ellipse(const Geo3d_Ellipse *ellipse) VQ_NOEXCEPT;

VQ_API void Geo3d_Ellipse_Center(const Geo3d_Ellipse *ellipse, coordinate_3d_t center) VQ_NOEXCEPT;

/* Unit vectors of the ellipse's own x axis, y axis and normal in space:
   (ca cp - sa sp ct, ca sp + sa cp ct, sa st), (-sa cp - ca sp ct, -sa sp + ca cp ct, ca st) and
   (sp st, -cp st, ct). The normal keeps the sign of cos theta. coord may be null. */
VQ_API double *Geo3d_Ellipse_First_Vector(const Geo3d_Ellipse *ellipse, double *coord) VQ_NOEXCEPT;
VQ_API double *Geo3d_Ellipse_Second_Vector(const Geo3d_Ellipse *ellipse, double *coord) VQ_NOEXCEPT;
VQ_API double *Geo3d_Ellipse_Normal_Vector(const Geo3d_Ellipse *ellipse, double *coord) VQ_NOEXCEPT;

/* The parametric angle t in [0, 2pi) at which the outline lies in the direction of coord (a
   direction in the ellipse's plane); 0 for a vector with no part in that plane. */
VQ_API double Geo3d_Ellipse_Vector_Angle(const Geo3d_Ellipse *ellipse, const coordinate_3d_t coord) VQ_NOEXCEPT;

/* npt outline points, the parametric angle starting at start and growing by 2pi / npt per point.
   pts may be null (label "Geo3d_Ellipse_Sampling"). */
VQ_API coordinate_3d_t *Geo3d_Ellipse_Sampling(const Geo3d_Ellipse *ellipse, int npt, double start,
                                               coordinate_3d_t *pts) VQ_NOEXCEPT;

/* nobj blocks of nsample outline points of the nobj consecutive ellipses, each started so that
   point j of every block lies on the same side of the tube they outline (no twist). pts may be null
   (label "Local_Neuroseg_Ellipse_Array_Points").
   For a pair with (nearly) parallel normals the reference is the normal of the first orientation
   tilted by +pi/2, or, where that tilt lies along the ellipse's own normal (theta near pi/4 or
   3pi/4, normals folding into z >= 0), tilted by -pi/2: the +pi/2 tilt alone would turn outlines
   half round from one block to the next there. */
VQ_API coordinate_3d_t *Geo3d_Ellipse_Array_Sampling(const Geo3d_Ellipse *ellipse, int nobj, int nsample,
                                                     coordinate_3d_t *pts) VQ_NOEXCEPT;

/* Distance of pt from the elliptic disc: sqrt(h^2 + e^2), h its height over the plane and e the
   in-plane distance from the outline (0 inside it). The placement is undone in reverse order, the
   orientation first and then the turn by alpha, so that the point is measured in the ellipse's
   own frame; undoing alpha first measures a turned, tilted ellipse about the wrong axis. At the
   centre of a circular disc the result is 0 (the centre lies inside; see Ellipse_Point_Distance
   for the outline's own centre case). */
VQ_API double Geo3d_Ellipse_Point_Distance(const Geo3d_Ellipse *ellipse, const coordinate_3d_t pt) VQ_NOEXCEPT;

/* The ellipse at lambda between start (0) and end (1): centre, radius and scale mixed linearly,
   the orientation from the mixed normals, alpha turned the shorter way round. p may be null
   (label "Geo3d_Ellipse_Interpolate") and may be start or end. */
VQ_API Geo3d_Ellipse *Geo3d_Ellipse_Interpolate(const Geo3d_Ellipse *start, const Geo3d_Ellipse *end, double lambda,
                                                Geo3d_Ellipse *p) VQ_NOEXCEPT;

/* The ellipse as an SWC node: id, type and parent_id as given, radius d = radius x sqrt(scale),
   position the centre with z divided by z_scale when z_scale is not 1. The label is not touched.
   node may be null (New_Swc_Node). */
VQ_API Swc_Node *Geo3d_Ellipse_To_Swc_Node(const Geo3d_Ellipse *ellipse, int id, int parent_id, double z_scale,
                                           int type, Swc_Node *node) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
