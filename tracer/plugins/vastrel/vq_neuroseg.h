/* The truncated-cone segment: an elliptic cross-section whose radius changes linearly along the
   axis, an orientation, an optional bend of the axis and a turn of the cross-section about it.
   The record carries no position (vq_local_neuroseg.h adds it). This module gives the shape
   queries, its text and binary forms, its optimiser variables, and its filter fields: the
   weighted point fields (vq_geo3d_scalar_field.h) and voxel filters that score and label it.

   The segment's own frame: the bottom centre is the origin, the axis is +z, the cross-section lies
   in the x-y plane. A point of the frame reaches the stack's frame by scaling x by scale, turning
   about z by alpha, bending (curvature >= 0.2) and the forward Rotate_XZ (theta, psi).

   Effective cone coefficient: c' = c when h is exactly 1, else the larger of c and
   (0.5 - r1) / (h - 1), so that a segment never narrows below 0.5 at its top; the stored c is not
   changed by this rule. The radius functions, hit tests and field builders use c'. */
#ifndef VQ_NEUROSEG_H
#define VQ_NEUROSEG_H

#include <stdio.h>

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_neuropos.h"

VQ_EXTERN_C_BEGIN

/* 64 bytes: eight doubles in this order, also the record's file form. */
typedef struct {
  double r1;        /* radius at the bottom, in y of the own frame (voxels) */
  double c;         /* cone coefficient: change of radius per unit of axis length */
  double h;         /* height: unit samples along the axis, which runs from 0 to h - 1 */
  double theta;     /* orientation: the axis is turned about x by theta, */
  double psi;       /*   then about z by psi */
  double curvature; /* bend of the axis; effective from 0.2, capped at pi */
  double alpha;     /* turn of the cross-section about the own axis */
  double scale;     /* x radius / y radius */
} Neuroseg;

/* Circle selectors of Neuroseg_Rc_Z and Neuroseg_Rc_T. */
enum { NEUROSEG_CIRCLE_RX = 0, NEUROSEG_CIRCLE_RY = 1, NEUROSEG_CIRCLE_RXY = 2 };

/* Defaults of Reset_Neuroseg. */
#define NEUROSEG_DEFAULT_R 1.0
#define NEUROSEG_DEFAULT_C 0.0
#define NEUROSEG_DEFAULT_H 11.0
#define NEUROSEG_DEFAULT_THETA 0.0
#define NEUROSEG_DEFAULT_PSI 0.0
#define NEUROSEG_DEFAULT_CURVATURE 0.0
#define NEUROSEG_DEFAULT_ALPHA 0.0
#define NEUROSEG_DEFAULT_SCALE 1.0

/* Curvature takes effect from this value on; it is capped at pi. */
#define NEUROSEG_MIN_CURVATURE 0.2
#define NEUROSEG_MAX_CURVATURE 3.14159265358979323846

/* The shape's optimiser variables: 0 r1, 1 c, 2 theta, 3 psi, 4 h, 5 curvature, 6 alpha,
   7 scale (h is variable 4, unlike its place in the record). */
#define NEUROSEG_NPARAM 8

/* Slices of a segment field, the lengths of the two slice patterns, and the room per slice of a
   field that a builder allocates. */
#define NEUROSEG_DEFAULT_H_SLICE 11
#define NEUROSEG_SLICE_FIELD_LENGTH 213
#define NEUROSEG_SLICE_FIELD_P_LENGTH 69
#define NEUROSEG_SLICE_FIELD_CAPACITY 277

/* A cross-section kernel: the weight of the point (x, y) of a unit cross-section. A null kernel
   means neurofield. */
typedef double (*Neuroseg_Field_f)(double x, double y);

/* A box of voxels relative to the integer stack position of a segment's bottom: its first voxel
   and its extent. */
typedef struct {
  int first_corner[3];
  int size[3];
} Field_Range;

/* ---- Lifecycle ---- */

/* A new segment at the defaults (Guarded_Malloc, label "New_Neuroseg"), released with
   Delete_Neuroseg (free). */
VQ_API Neuroseg *New_Neuroseg(void) VQ_NOEXCEPT;
VQ_API void Delete_Neuroseg(Neuroseg *seg) VQ_NOEXCEPT;

/* Stores all eight fields. An r1 or h that is not above 0 warns with EXCEPTION_THROWN (vq_warn) and
   is stored all the same; a null seg warns and stores nothing. */
VQ_API void Set_Neuroseg(Neuroseg *seg, double r1, double c, double h, double theta, double psi,
                         double curvature, double alpha, double scale) VQ_NOEXCEPT;
/* r1 1, c 0, h 11, theta 0, psi 0, curvature 0, alpha 0, scale 1. */
VQ_API void Reset_Neuroseg(Neuroseg *seg) VQ_NOEXCEPT;
/* seg1 = seg2. */
VQ_API void Neuroseg_Copy(Neuroseg *seg1, const Neuroseg *seg2) VQ_NOEXCEPT;

/* ---- Text and binary forms ---- */

/* "Neuron segment: \n" and "r1: %g, r2: %g, h: %g; theta: %g, psi: %g, curvature: %g, alpha: %g,
   scale: %g\n" (r2 the top radius), in the C locale; "Null segment\n" for a null seg. */
VQ_API void Fprint_Neuroseg(FILE *fp, const Neuroseg *seg) VQ_NOEXCEPT;
VQ_API void Print_Neuroseg(const Neuroseg *seg) VQ_NOEXCEPT;

/* The eight fields as 64 bytes of host-order doubles. A null seg or fp is the fatal
   ERROR_POINTER_NULL. */
VQ_API void Neuroseg_Fwrite(const Neuroseg *seg, FILE *fp) VQ_NOEXCEPT;
/* Reads one 64-byte record into seg and returns seg; null without reading when the end-of-file
   indicator of fp is already set, null when fewer than 64 bytes can be read (seg then keeps what
   the partial read left in it). A null seg or fp is the fatal ERROR_POINTER_NULL. */
VQ_API Neuroseg *Neuroseg_Fread(Neuroseg *seg, FILE *fp) VQ_NOEXCEPT;

/* ---- Orientation and axis ---- */

VQ_API void Neuroseg_Set_Orientation(Neuroseg *seg, double theta, double psi) VQ_NOEXCEPT;
/* The orientation of the vector (x, y, z) (Geo3d_Vector_Orientation; 0, 0 for the zero vector). */
VQ_API void Neuroseg_Set_Orientation_V(Neuroseg *seg, double x, double y, double z) VQ_NOEXCEPT;
/* Through the unit direction and back (Geo3d_Orientation_Normal, Geo3d_Normal_Orientation): the
   canonical angles of the same direction. */
VQ_API void Neuroseg_Normalize_Orientation(Neuroseg *seg) VQ_NOEXCEPT;

/* (0, 0, axis_offset) turned by the forward Rotate_XZ (theta, psi) into pos_offset[3]: a point of
   the straight axis relative to the bottom. Curvature and alpha play no part. */
VQ_API void Neuroseg_Axis_Offset(const Neuroseg *seg, double axis_offset, double *pos_offset) VQ_NOEXCEPT;
/* The axis offsets 0, (h - 1) / 2 and h - 1. */
VQ_API void Neuroseg_Bottom(const Neuroseg *seg, double *pos) VQ_NOEXCEPT;
VQ_API void Neuroseg_Center(const Neuroseg *seg, double *pos) VQ_NOEXCEPT;
VQ_API void Neuroseg_Top(const Neuroseg *seg, double *pos) VQ_NOEXCEPT;

/* ---- Sizes and radii ---- */

/* h - 1; the setter makes h = len + 1. */
VQ_API double Neuroseg_Model_Height(const Neuroseg *seg) VQ_NOEXCEPT;
VQ_API void Neuroseg_Set_Model_Height(Neuroseg *seg, double len) VQ_NOEXCEPT;
/* sqrt(R^2 + h^2), R the bottom radius when c <= 0, else the top radius, times scale when
   scale > 1: a ball round the bottom that holds the segment. */
VQ_API double Neuroseg_Ball_Range(const Neuroseg *seg) VQ_NOEXCEPT;
/* |cos(theta) h| + |sin(theta) 2a|, a the y radius at the top when c >= 0, else at the bottom. */
VQ_API double Neuroseg_Z_Range(const Neuroseg *seg) VQ_NOEXCEPT;

/* The y radius at a reference point: NEUROSEG_BOTTOM r1, NEUROSEG_TOP r1 + c'(h - 1),
   NEUROSEG_CENTER r1 + c'(h - 1) / 2; the x radius is it times scale. Another reference is the
   fatal ERROR_DATA_VALUE. */
VQ_API double Neuroseg_Ry(const Neuroseg *seg, Neuropos_Reference_e ref) VQ_NOEXCEPT;
VQ_API double Neuroseg_Rx(const Neuroseg *seg, Neuropos_Reference_e ref) VQ_NOEXCEPT;
/* Physical radii for the voxel size res (res[0] in x-y, res[1] in z): res[0] Rx, and
   Ry sqrt((res[0] cos theta)^2 + (res[1] sin theta)^2). */
VQ_API double Neuroseg_Rx_P(const Neuroseg *seg, const double *res, Neuropos_Reference_e ref) VQ_NOEXCEPT;
VQ_API double Neuroseg_Ry_P(const Neuroseg *seg, const double *res, Neuropos_Reference_e ref) VQ_NOEXCEPT;
/* Radii at the axis offset z: y r1 + c' z, x that times scale, xy that times sqrt(scale) (the
   circle of the ellipse's area). */
VQ_API double Neuroseg_Ry_Z(const Neuroseg *seg, double z) VQ_NOEXCEPT;
VQ_API double Neuroseg_Rx_Z(const Neuroseg *seg, double z) VQ_NOEXCEPT;
VQ_API double Neuroseg_Rxy_Z(const Neuroseg *seg, double z) VQ_NOEXCEPT;
/* The same at the axis fraction t (z = t (h - 1)). */
VQ_API double Neuroseg_Ry_T(const Neuroseg *seg, double t) VQ_NOEXCEPT;
VQ_API double Neuroseg_Rx_T(const Neuroseg *seg, double t) VQ_NOEXCEPT;
VQ_API double Neuroseg_Rxy_T(const Neuroseg *seg, double t) VQ_NOEXCEPT;
/* The x, y or xy radius by NEUROSEG_CIRCLE_RX, _RY, _RXY; another option is the fatal
   ERROR_DATA_VALUE. */
VQ_API double Neuroseg_Rc_Z(const Neuroseg *seg, double z, int option) VQ_NOEXCEPT;
VQ_API double Neuroseg_Rc_T(const Neuroseg *seg, double t, int option) VQ_NOEXCEPT;

/* ---- Shape changes ---- */

/* r1 = r1 ratio + diff. */
VQ_API void Neuroseg_Change_Thickness(Neuroseg *seg, double ratio, double diff) VQ_NOEXCEPT;
/* Widens the segment at its wider end r (r1 when c <= 0, else the top radius): the x radius
   becomes scale r ratio + diff and the y radius r ratio + diff, each limited to max_diff above its
   old value when max_diff > 0; scale becomes their ratio and r1 the y radius, moved to the bottom
   by the stored c when c > 0. */
VQ_API void Neuroseg_Swell(Neuroseg *seg, double ratio, double diff, double max_diff) VQ_NOEXCEPT;
/* The shape that follows seg1 along its axis, into seg2 (a new record when seg2 is null), which is
   returned: seg1's fields, r1 the radius of seg1 at the axis fraction pos_step (at least 0.5),
   h 11, c raised where needed so that the top radius is at least 0.5. */
VQ_API Neuroseg *Next_Neuroseg(const Neuroseg *seg1, Neuroseg *seg2, double pos_step) VQ_NOEXCEPT;

/* ---- Hit tests in the own frame ---- */

/* 1 when -0.5 <= z <= h - 0.5 and y^2 + x^2 / scale^2 <= (r1 + c' z)^2, else 0. */
VQ_API int Neuroseg_Hit_Test(const Neuroseg *seg, double x, double y, double z) VQ_NOEXCEPT;
/* The index of the first of the n points (x, y, z triples) with x^2 + y^2 <= (r1 + c' z)^2, or -1;
   no height bound and no scale. */
VQ_API int Neuroseg_Hit_Test_A(const Neuroseg *seg, const double *pts, int n) VQ_NOEXCEPT;

/* ---- Angles ---- */

/* The difference of the thetas, both brought into (0, 2 pi] first, folded into [0, pi]. */
VQ_API double Neuroseg_Theta_Offset(const Neuroseg *seg1, const Neuroseg *seg2) VQ_NOEXCEPT;
/* The angle in [0, pi] between the two unit axis directions (Geo3d_Orientation_Normal, whose z is
   never negative: an axis with cos theta < 0 counts as its mirror image). _Z divides the z of each
   direction by z_scale first. */
VQ_API double Neuroseg_Angle_Between(const Neuroseg *seg1, const Neuroseg *seg2) VQ_NOEXCEPT;
VQ_API double Neuroseg_Angle_Between_Z(const Neuroseg *seg1, const Neuroseg *seg2, double z_scale) VQ_NOEXCEPT;

/* ---- Optimiser variables ---- */

/* var[0..7] point at r1, c, theta, psi, h, curvature, alpha, scale; returns 8. */
VQ_API int Neuroseg_Var(Neuroseg *seg, double *var[]) VQ_NOEXCEPT;
/* Stores value into variable var_index (0..7); another index changes nothing. */
VQ_API void Neuroseg_Set_Var(Neuroseg *seg, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 8 bits of mask, ascending, into var_index; returns their count. */
VQ_API int Neuroseg_Var_Mask_To_Index(Bitmask_t neuroseg_mask, int *var_index) VQ_NOEXCEPT;

/* ---- Kernels and slice patterns ---- */

/* (1 - t) exp(-t), t = x^2 + y^2: 1 at the centre, 0 on the unit circle, least -exp(-2) at t = 2. */
VQ_API double neurofield(double x, double y) VQ_NOEXCEPT;

/* The standard cross-section pattern of a unit radius: the 213 points (0.2 i, 0.2 j) with
   i^2 + j^2 <= 65 (grid coordinates are 0.2 added i times), in this order: the centre; the x axis
   (0.2 i, 0), (-0.2 i, 0) for i = 1..8; the y axis likewise; then rows j = 1..8 with i = 1 up to
   8, 7, 7, 7, 6, 5, 4, 1, each giving (x, y), (-x, y), (x, -y), (-x, -y). The kernel is evaluated
   at the point with x, y >= 0 and its value given to the mirror images. Writes x and y of pcoord
   (z untouched) and the weights into value, the count into *length. */
VQ_API void Neuroseg_Slice_Field(coordinate_3d_t *pcoord, double *value, int *length,
                                 Neuroseg_Field_f field_func) VQ_NOEXCEPT;
/* The small pattern: the same construction for i^2 + j^2 <= 20, axes i = 1..4, rows j = 1..4 with
   limits 4, 4, 3, 2: 69 points. */
VQ_API void Neuroseg_Slice_Field_P(coordinate_3d_t *pcoord, double *value, int *length,
                                   Neuroseg_Field_f field_func) VQ_NOEXCEPT;

/* ---- Filter fields ----
   A segment field holds 11 slices, slice j at the axis position z_j (0 plus (h - 1) / 10 added j
   times) with radius r_j (r1 plus c' (h - 1) / 10 added j times), slice 0 first, every slice the
   pattern's points in order. A pattern point is scaled to radius r with s = scale: a core point
   (weight >= 0) takes x (r s), y r and weight w (sqrt(r) sqrt(sqrt(s))); a surround point (weight
   < 0), with n = sqrt(x^2 + y^2) and m = n - 1, moves to ((r s) x / n, r y / n) on the boundary
   ellipse, then with a its squared length m becomes m / sqrt(a) when a < 1 and 2 m / sqrt(a) when
   a > 4, and both coordinates are multiplied by 1 + m; its weight stays. The weights of each slice
   are then divided by the sum of their absolute values (summed in pattern order). Then all points
   are turned about z by alpha (when not 0), bent by Geo3d_Point_Array_Bend with h / min(curvature,
   pi) (when curvature >= 0.2) and turned by the forward Rotate_XZ (theta, psi) (when either is not
   0).

   Each builder fills field, whose size it sets and whose capacity it trusts (11 times the pattern
   length; a caller's contract), and returns it; a null field asks for a new one with room for
   NEUROSEG_SLICE_FIELD_CAPACITY points per slice, which the caller releases with
   Kill_Geo3d_Scalar_Field. A segment whose r1 or scale is exactly 0 has no field: null, nothing
   allocated, field untouched. Nothing is allocated into a given field. */

/* The standard field: 2,343 points. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Field_S(const Neuroseg *seg, Neuroseg_Field_f field_func,
                                            Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* The same points and weights as Neuroseg_Field_S, built faster: the unit patterns of neurofield
   and Neurofield_S1..S3 are made once per process, and a cylinder's slice is scaled once and
   copied. This is the builder behind every segment score. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Field_S_Fast(const Neuroseg *seg, Neuroseg_Field_f field_func,
                                                 Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* 11 slices of the small pattern (759 points) without the core and surround treatment: every point
   has x multiplied by scale r_j and y by r_j, weights unscaled before the per-slice normalisation. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Field_Sp(const Neuroseg *seg, Neuroseg_Field_f field_func,
                                             Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* One slice of the standard pattern with neurofield at axis position z (radius r1 + c' z, points
   at that z), normalised, then turned, bent and turned as above: 213 points. step has no effect. */
VQ_API Geo3d_Scalar_Field *Neuroseg_Field_Z(const Neuroseg *seg, double z, double step,
                                            Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* ---- Voxel-grid forms ---- */

/* The box of voxels that holds the segment's standard field with neurofield: with (x0, y0, z0) and
   (x1, y1, z1) the corners of the field's bounding box, first_corner = (x0 - 1.5, y0 - 1.5,
   z0 z_scale - 1.5) and size = (x1 - first_corner[0] + 1.5, y1 - first_corner[1] + 1.5,
   z1 z_scale - first_corner[2] + 1.5), each truncated toward zero. A segment without a field (r1 or
   scale 0) leaves range unchanged. A box with a value that is not finite or beyond +-2^30, or with
   a size beyond INT_MAX, cannot be held in ints: range gets first corner 0 and sizes 0 instead of
   an undefined conversion. */
VQ_API void Neuroseg_Field_Range(const Neuroseg *seg, Field_Range *range, double z_scale) VQ_NOEXCEPT;

/* The segment's filter over the voxels of range, x fastest, then y, then z: each voxel (first_corner
   plus its index; z divided by z_scale unless that is 1 within 1e-5 by Compare_Float; then offpos
   subtracted when given: the sub-voxel offset of the bottom) is brought into the own frame by the
   inverse Rotate_XZ (theta, psi) and the inverse Scale_X_Rotate_Z (scale, alpha), and weighted by
   Neurofield7 with coef = the stored c (not c'), base r1, z_min -0.5, z_max h - 0.5; curvature is
   ignored. The values are divided by the sum of their absolute values; when that sum is 0 (no voxel
   of the box lies in the segment) they stay 0 instead of becoming 0/0.
   A null filter asks for a new array of size[0] size[1] size[2] doubles (the product in 64 bits;
   a negative size counts as 0; one beyond memory is the fatal ERROR_MALLOC), released with free,
   whose length goes to *length when length is not null; a given filter must be that long and
   length is left alone. Returns the filter. */
VQ_API double *Neurofilter(const Neuroseg *seg, double *filter, size_t *length, const Field_Range *range,
                           const double *offpos, double z_scale) VQ_NOEXCEPT;
/* As Neurofilter with Neuroseg_Dist_Field (the axis distance in units of the local radius, 2 beyond
   the height bounds) and no normalisation. */
VQ_API double *Neuroseg_Dist_Filter(const Neuroseg *seg, double *filter, size_t *length, const Field_Range *range,
                                    const double *offpos, double z_scale) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
