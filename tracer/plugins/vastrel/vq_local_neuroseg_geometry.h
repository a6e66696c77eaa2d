/* A positioned segment (vq_local_neuroseg.h) in other forms and measured: its cross-sections as
   circles, ellipses and plane slices, a bounding ball, a segment made from a circle, a plane slice or
   a point field; shape changes (rescaling, moving either end, stretching, chopping, cutting at a dark
   gap, turning, moving); distances to points, line segments and other segments; how two segments
   meet; whether it touches a mask; and a few image samples along it.

   c' below is the effective cone coefficient (vq_neuroseg.h); the radius at axis offset s is
   r1 + c' s (the y radius), the x radius scale times that. The segment's frame: the point minus the
   bottom, turned by the inverse Rotate_XZ (theta, psi) (vq_geo3d_transform.h).

   Conversions that take a result record fill and return it; a null one asks for a new record that
   the caller releases with the type's Delete or Kill (free). */
#ifndef VQ_LOCAL_NEUROSEG_GEOMETRY_H
#define VQ_LOCAL_NEUROSEG_GEOMETRY_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_ellipse.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_local_neuroseg_plane.h"

VQ_EXTERN_C_BEGIN

/* ---- Circles, ellipses, planes, balls ---- */

/* The cross-section at axis offset z as a circle: radius Neuroseg_Rc_Z(seg, z, option) (option 0 the
   x radius, 1 the y radius, 2 the radius of equal area; another option is the fatal
   ERROR_DATA_VALUE), centre the axis position at z, orientation (theta, psi). _T takes
   z = t (h - 1). Local_Neuroseg_To_Circle takes the bottom (z = 0), the top (h - 1) or the centre
   ((h - 1) / 2) by ref; another ref is the fatal ERROR_DATA_VALUE. */
VQ_API Geo3d_Circle *Local_Neuroseg_To_Circle(const Local_Neuroseg *locseg, Neuropos_Reference_e ref, int option,
                                              Geo3d_Circle *sc) VQ_NOEXCEPT;
VQ_API Geo3d_Circle *Local_Neuroseg_To_Circle_Z(const Local_Neuroseg *locseg, double z, int option,
                                                Geo3d_Circle *circle) VQ_NOEXCEPT;
VQ_API Geo3d_Circle *Local_Neuroseg_To_Circle_T(const Local_Neuroseg *locseg, double t, int option,
                                                Geo3d_Circle *circle) VQ_NOEXCEPT;

/* The elliptic slice at axis offset z: with r = r1 + c' z, rx = scale r, ry = r, (theta, psi),
   alpha, offsets 0, position the axis position at z. When r <= 0 (or NaN) there is no slice: null,
   no record made and locnp untouched. _T takes z = t (h - 1); Central_Ellipse z = (h - 1) / 2. */
VQ_API Local_Neuroseg_Ellipse *Local_Neuroseg_To_Ellipse_Z(const Local_Neuroseg *locseg, double z,
                                                           Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Ellipse *Local_Neuroseg_To_Ellipse_T(const Local_Neuroseg *locseg, double t,
                                                           Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Ellipse *Local_Neuroseg_Central_Ellipse(const Local_Neuroseg *locseg,
                                                              Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
/* The slice at the bottom (z = 0), top (h - 1) or centre ((h - 1) / 2) written into locne, which is
   returned; another ref is the fatal ERROR_DATA_VALUE. Where the radius is not positive locne is
   left unchanged and null is returned. A null locne asks for a new record instead of writing
   through a null pointer. */
VQ_API Local_Neuroseg_Ellipse *Local_Neuroseg_To_Ellipse(const Local_Neuroseg *locseg, Local_Neuroseg_Ellipse *locne,
                                                         Neuropos_Reference_e ref) VQ_NOEXCEPT;
/* The cross-section at axis offset z as a Geo3d_Ellipse: radius r1 + c' z (not checked), scale,
   alpha, centre the axis position at z, orientation (theta, psi). Returns sc; a null sc asks for a
   new record instead of writing through a null pointer. */
VQ_API Geo3d_Ellipse *Local_Neuroseg_To_Geo3d_Ellipse_Z(const Local_Neuroseg *locseg, Geo3d_Ellipse *sc,
                                                        double z) VQ_NOEXCEPT;

/* The circular slice at axis offset z: r = r1 + c' z, (theta, psi), offsets 0, position the axis
   position at z; null (no record made) when r <= 0. */
VQ_API Local_Neuroseg_Plane *Local_Neuroseg_To_Plane(const Local_Neuroseg *locseg, double z,
                                                     Local_Neuroseg_Plane *locnp) VQ_NOEXCEPT;
/* A segment of height 1 at the slice's centre: r1 = c = r, theta and psi of the slice, curvature
   0, alpha 0, scale 1 (Set_Local_Neuroseg). */
VQ_API Local_Neuroseg *Local_Neuroseg_From_Plane(Local_Neuroseg *locseg, const Local_Neuroseg_Plane *locnp) VQ_NOEXCEPT;
/* r1 = radius, c = 0, h = 1, theta and psi of the circle, curvature 0, alpha and scale kept; the
   centre put at the circle's centre. A null locseg asks for a new record (at the defaults before
   the change) instead of writing through a null pointer. */
VQ_API Local_Neuroseg *Local_Neuroseg_From_Geo3d_Circle(Local_Neuroseg *locseg,
                                                        const Geo3d_Circle *circle) VQ_NOEXCEPT;
/* Centre Local_Neuroseg_Center, radius Neuroseg_Ball_Range / 2; a null ball asks for
   New_Geo3d_Ball. */
VQ_API Geo3d_Ball *Local_Neuroseg_Ball_Bound(const Local_Neuroseg *locseg, Geo3d_Ball *ball) VQ_NOEXCEPT;
/* nsample outline points of the central cross-section (rx = scale r, ry = r, r the radius at
   (h - 1) / 2, alpha), from parametric angle 0. pts null asks for a new array (Guarded_Malloc,
   label "Local_Neuroseg_Halo_Points", released with free). A radius that is not positive gives
   the outline of that signed radius (the centre for 0) rather than no points. */
VQ_API coordinate_3d_t *Local_Neuroseg_Halo_Points(const Local_Neuroseg *locseg, int nsample,
                                                   coordinate_3d_t *pts) VQ_NOEXCEPT;
/* A segment along the principal axis of the field (Geo3d_Scalar_Field_Pca): orientation from the
   first eigenvector, h = iround(3.2 sqrt(e1)) + 1, r1 = 2 sqrt(e2), the other shape fields kept,
   centre at the weighted centroid. Null, locseg untouched, when e1 <= 1 (or NaN). A null locseg
   asks for a new record. */
VQ_API Local_Neuroseg *Local_Neuroseg_From_Field(const Geo3d_Scalar_Field *field, Local_Neuroseg *locseg) VQ_NOEXCEPT;

/* ---- Shape changes (in place) ---- */

/* Maps the segment into a stack whose x and y are scaled by xy_scale and z by z_scale: position
   scaled; with n the unit axis direction (Local_Neuroseg_Normal, z >= 0), h - 1 times
   |(a nx, a ny, b nz)|; with f = sqrt((a cos theta)^2 + (b sin theta)^2), r1 times f and scale
   times a / f; orientation from (a nx, a ny, b nz). Nothing happens when both are 1. For
   cos theta < 0 the mirrored direction is scaled (the project's orientation convention). */
VQ_API void Local_Neuroseg_Scale(Local_Neuroseg *locseg, double xy_scale, double z_scale) VQ_NOEXCEPT;
/* Local_Neuroseg_Scale(locseg, xy_scale, 1), applied even when xy_scale is 1. */
VQ_API void Local_Neuroseg_Scale_XY(Local_Neuroseg *locseg, double xy_scale) VQ_NOEXCEPT;
/* Local_Neuroseg_Scale(locseg, 1, 1 / z_scale), every z divided by z_scale. */
VQ_API void Local_Neuroseg_Scale_Z(Local_Neuroseg *locseg, double z_scale) VQ_NOEXCEPT;

/* Moves the top to new_top, the bottom staying: d = new_top - bottom; when |d| >= 0.1, h = |d| + 1
   and the orientation that of d; otherwise h = 1 and nothing else changes. */
VQ_API void Local_Neuroseg_Change_Top(Local_Neuroseg *locseg, const double *new_top) VQ_NOEXCEPT;
/* Moves the bottom to new_bottom, the top staying: d = top - new_bottom, then as Change_Top with
   the bottom placed at new_bottom. A new bottom closer than 0.1 to the top gives h = 1 at the new
   bottom (near the fixed top), not at the old bottom, which may lie anywhere. */
VQ_API void Local_Neuroseg_Change_Bottom(Local_Neuroseg *locseg, const double *new_bottom) VQ_NOEXCEPT;
/* The bottom placed at bottom, then the top moved to top as by Change_Top. */
VQ_API void Local_Neuroseg_Set_Bottom_Top(Local_Neuroseg *locseg, const double *bottom, const double *top) VQ_NOEXCEPT;
/* With L = (h - 1) scale + offset: direction 1 moves the top to the axis position at L; -1 moves
   the bottom to the axis position at (h - 1) - L; 0 moves the top to the axis position at L / 2
   and then the bottom to the axis position at ((h - 1) - L) / 2 of the changed segment. Another
   direction is the fatal ERROR_DATA_VALUE. */
VQ_API void Local_Neuroseg_Stretch(Local_Neuroseg *locseg, double scale, double offset, int direction) VQ_NOEXCEPT;
/* ratio > 0 keeps the bottom: h = (h - 1) ratio + 1. ratio <= 0 keeps the top: h = -(h - 1) ratio
   + 1, r1 += c'' (h - 1) with c'' the effective coefficient at the new height, and the top put back
   where it was (ratio 0: height 1 at the old top, r1 unchanged). */
VQ_API void Local_Neuroseg_Chop(Local_Neuroseg *locseg, double ratio) VQ_NOEXCEPT;
/* Cuts the segment where its signal fades: over the 11-slab mean-signal profile
   (Local_Neuroseg_Height_Profile) with A, M, B the sums of slabs 0-2, 4-6, 8-10, it is first
   chopped to half when (A > 1.5 M and B > 1.5 M) or B > 5 M (and the profile taken again); then
   it ends at the last slab holding more than a tenth of the brightest: Chop((i + 1) / 11). An
   all-dark profile gives Chop(0). */
VQ_API void Local_Neuroseg_Break_Gap(Local_Neuroseg *locseg, const Stack *stack, double z_scale) VQ_NOEXCEPT;
/* Turns (theta, psi) by Geo3d_Rotate_Orientation(theta, psi, ...). */
VQ_API void Local_Neuroseg_Rotate(Local_Neuroseg *locseg, double theta, double psi) VQ_NOEXCEPT;
/* position += offset. */
VQ_API void Local_Neuroseg_Translate(Local_Neuroseg *locseg, const double *offset) VQ_NOEXCEPT;
/* The segment that follows locseg1: shape Next_Neuroseg(seg1, ., pos_step), bottom at the axis
   position of locseg1 at (h1 - 1) pos_step. locseg2 may be null (a new record) or locseg1. */
VQ_API Local_Neuroseg *Next_Local_Neuroseg(const Local_Neuroseg *locseg1, Local_Neuroseg *locseg2,
                                           double pos_step) VQ_NOEXCEPT;

/* ---- Distances ---- */

/* Distance of a point from the elliptic cylinder of the bottom radius (alpha not applied), its
   height extended by res / 2 at the bottom and shortened by it at the top: with p the point in the
   frame and half = res / 2, dz = 0 for -half <= pz <= h - half, else the excess beyond that span;
   inside the ellipse (scale r1, r1) |dz|, else e = Ellipse_Point_Distance and e or sqrt(dz^2 + e^2). */
VQ_API double Local_Neuroseg_Point_Dist(const Local_Neuroseg *locseg, double x, double y, double z,
                                        double res) VQ_NOEXCEPT;
/* The least Point_Dist (with res) of the points from start towards end at steps of res, while the
   walked length stays below |end - start| and the least is above 0 (the last sample may lie up to
   one step beyond end). |end - start| < res gives the distance of start; so does a res that is 0,
   negative or NaN, which would otherwise walk without end. */
VQ_API double Local_Neuroseg_Lineseg_Dist(const Local_Neuroseg *locseg, const double *start, const double *end,
                                          double res) VQ_NOEXCEPT;
/* Distance of a point from the segment's surface, 0 inside (Neuroseg_Hit_Test in the frame with
   alpha undone). Between the ends the nearest of the slice at the point's height and, for a cone,
   the slices at 0.5, 1, 1.5, ... below h - 1; beyond the top or bottom the end disc. pt, when not
   null, receives the nearest point in stack coordinates: the point itself inside, the end's centre
   for a point beyond an end over its disc, else the nearest outline point (Ellipse_Point_Distance,
   whose iteration stops at 1e-5). */
VQ_API double Local_Neuroseg_Point_Dist_S(const Local_Neuroseg *locseg, double x, double y, double z,
                                          double *pt) VQ_NOEXCEPT;
/* As Lineseg_Dist with the step 1 and Point_Dist_S; pos (when not null) gets the nearest surface
   point of the best sample. */
VQ_API double Local_Neuroseg_Lineseg_Dist_S(const Local_Neuroseg *locseg, const double *start, const double *end,
                                            double *pos) VQ_NOEXCEPT;
/* Lineseg_Dist_S of locseg2 from the axis of locseg1, bottom to top. */
VQ_API double Local_Neuroseg_Dist2(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2,
                                   double *pos) VQ_NOEXCEPT;
/* Distances between the two axes (bottom to top): as line segments (Geo3d_Lineseg_Lineseg_Dist) and
   as infinite lines (Geo3d_Line_Line_Dist). */
VQ_API double Local_Neuroseg_Planar_Dist(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Planar_Dist_L(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2) VQ_NOEXCEPT;
/* The segment-segment distance of the axes; t1 and t2 (either may be null) get the parameters of
   the closest points (0 bottom, 1 top). */
VQ_API double Local_Neuroseg_Intersect(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2, double *t1,
                                       double *t2) VQ_NOEXCEPT;
/* NEUROSEG_TOP when the top of locseg1 is strictly nearer to the axis of locseg2 than its bottom and
   within 0.001 of it, else NEUROSEG_BOTTOM (0). t (may be null) gets the axis parameter of the
   top's nearest point. */
VQ_API Neuropos_Reference_e Local_Neuroseg_Fixon(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2,
                                                 double *t) VQ_NOEXCEPT;

/* ---- How two segments meet ---- */

/* With b1, b2 the bottoms, dir1, dir2 the unit axis directions (Local_Neuroseg_Normal), dn =
   |dir1 - dir2|, v = b2 - b1, u = v.dir1, w = -(v.dir2), tolerance 0.001, in this order:
   same bottom and direction 0; same bottom 1; |u|, |w| small and same direction 2; |u|, |w| small 3;
   |u| small 4; u > 0 and w < 0 -11; u > 0 -12; w > 0 11; otherwise 12. */
VQ_API int Local_Neuroseg_Tangent_Compare(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2) VQ_NOEXCEPT;
/* |bottom z - top z| / h. */
VQ_API double Local_Neuroseg_Zscore(const Local_Neuroseg *locseg) VQ_NOEXCEPT;
/* Nine features of a connection, res the voxel size (x, y, z); the stack is not read. With s1, s2
   copies rescaled by Local_Neuroseg_Scale_Z(res[0] / res[2]): 0 line-line distance of the scaled
   axes, 1 of the axes, 2 segment-segment distance of the scaled axes, 3 of the axes, 4 and 5 the
   centre x radii, 6 Neuroseg_Angle_Between, 7 Dist2 of the scaled pair, 8 Dist2 of the pair. *n
   gets 9; feat null asks for darray_malloc(9) (released with free). Returns feat. */
VQ_API double *Locseg_Conn_Feature(const Local_Neuroseg *locseg1, const Local_Neuroseg *locseg2, const Stack *stack,
                                   const double *res, double *feat, int *n) VQ_NOEXCEPT;

/* ---- Mask and samples ---- */

/* The 1-based number of the first test point whose voxel (iround x, y and z z_scale) holds a value
   above 0 in channel 0 of mask (Stack_Pixel: a voxel outside the mask counts as no hit), else 0.
   Points 1-3 are the axis positions at h / 3, h / 2, 2 h / 3, points 4-11 the 8 halo points
   (Local_Neuroseg_Halo_Points). Points that are NaN or far beyond the stack never hit, so a
   diverged segment gives 0. Nothing is allocated. */
VQ_API int Local_Neuroseg_Hit_Mask(const Local_Neuroseg *locseg, const Stack *mask, double z_scale) VQ_NOEXCEPT;
/* Stack_Point_Sampling at the centre, z times z_scale. */
VQ_API double Local_Neuroseg_Center_Sample(const Local_Neuroseg *locseg, const Stack *stack, double z_scale) VQ_NOEXCEPT;
/* The largest sample (z times z_scale) at the top and at the axis offsets 0.6 h, 0.7 h, 0.8 h,
   0.9 h. Samples outside the stack (NaN) are skipped; NaN when all are. */
VQ_API double Local_Neuroseg_Top_Sample(const Local_Neuroseg *locseg, const Stack *stack, double z_scale) VQ_NOEXCEPT;
/* Local_Neuroseg_Score_P with the one statistic STACK_FIT_MEAN_SIGNAL, or STACK_FIT_LOW_MEAN_SIGNAL
   for _Weak_; 0 for a segment whose r1 or scale is not positive (or NaN). */
VQ_API double Local_Neuroseg_Average_Signal(const Local_Neuroseg *locseg, const Stack *stack, double z_scale) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Average_Weak_Signal(const Local_Neuroseg *locseg, const Stack *stack,
                                                 double z_scale) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
