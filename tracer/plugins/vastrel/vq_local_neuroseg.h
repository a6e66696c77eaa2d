/* A segment placed in a stack: the shape (vq_neuroseg.h) and the position of its bottom end, with
   three optional pixel-feature pointers. Its lifecycle, points along the axis, hit tests, voxel
   position, cropping and record files.

   The position is in the model's space: x and y in voxels of the stack, z such that the stack plane
   is z times the z scale used when the segment is sampled. */
#ifndef VQ_LOCAL_NEUROSEG_H
#define VQ_LOCAL_NEUROSEG_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_neuropos.h"
#include "vq_neuroseg.h"

VQ_EXTERN_C_BEGIN

/* Hessian features of a voxel, defined by the tracing modules that attach them (as
   struct Pixel_Feature); a segment only carries pointers to them. */
typedef struct Pixel_Feature Pixel_Feature;

typedef struct {
  Neuroseg seg;
  coordinate_3d_t pos; /* the bottom end's centre */
  Pixel_Feature *pf1;  /* null unless a caller attaches features; never freed by the record */
  Pixel_Feature *pf2;
  Pixel_Feature *pf3;
} Local_Neuroseg;

/* The optimiser variables of a positioned segment: the shape's 0-7, then x, y, z as 8-10. */
#define LOCAL_NEUROSEG_NPARAM 11

/* The largest distance from the axis that Local_Neuroseg_Axis_Test accepts. */
#define Min_Axis_Dist 0.001

/* ---- Lifecycle ---- */

/* A new record at the defaults (Guarded_Malloc, label "New_Local_Neuroseg"): the shape at the
   Neuroseg defaults, position (0, 0, 0), feature pointers null. Delete and Kill free it (the record
   owns nothing). */
VQ_API Local_Neuroseg *New_Local_Neuroseg(void) VQ_NOEXCEPT;
VQ_API void Delete_Local_Neuroseg(Local_Neuroseg *locseg) VQ_NOEXCEPT;
VQ_API void Kill_Local_Neuroseg(Local_Neuroseg *locseg) VQ_NOEXCEPT;
/* The defaults; a null record is left alone. */
VQ_API void Default_Local_Neuroseg(Local_Neuroseg *locseg) VQ_NOEXCEPT;
/* The shape through Set_Neuroseg (with its warnings) and the bottom (x, y, z). */
VQ_API void Set_Local_Neuroseg(Local_Neuroseg *locseg, double r1, double c, double h, double theta, double psi,
                               double curvature, double alpha, double scale, double x, double y,
                               double z) VQ_NOEXCEPT;
/* Shape and position of src into des; the feature pointers of des stay. */
VQ_API void Local_Neuroseg_Copy(Local_Neuroseg *des, const Local_Neuroseg *src) VQ_NOEXCEPT;
/* A new record with the shape and position of locseg and null feature pointers. */
VQ_API Local_Neuroseg *Copy_Local_Neuroseg(const Local_Neuroseg *locseg) VQ_NOEXCEPT;
/* Not available: the fatal ERROR_NA_FUNC. */
VQ_API void Local_Neuroseg_Import_Xml(const char *file_path, Local_Neuroseg *locseg) VQ_NOEXCEPT;

/* ---- Text and records ---- */

/* The shape as Fprint_Neuroseg writes it, then "Position: " and "%g, %g, %g\n"; "Null locseg.\n"
   for null. */
VQ_API void Fprint_Local_Neuroseg(FILE *fp, const Local_Neuroseg *locseg) VQ_NOEXCEPT;
VQ_API void Print_Local_Neuroseg(const Local_Neuroseg *locseg) VQ_NOEXCEPT;

/* The 88-byte record: the 64-byte shape record and the position as three host-order doubles. A null
   record writes nothing. */
VQ_API void Local_Neuroseg_Fwrite(const Local_Neuroseg *locseg, FILE *fp) VQ_NOEXCEPT;
/* Reads one 88-byte record into locseg, or into a new record when locseg is null, and returns it.
   Null without reading when the end-of-file indicator is already set; null when either part cannot
   be read, a record allocated here then freed. */
VQ_API Local_Neuroseg *Local_Neuroseg_Fread(Local_Neuroseg *locseg, FILE *fp) VQ_NOEXCEPT;

/* The segment-array file: int32 count n, then n records of 112 bytes (the 88-byte record and three
   8-byte slots written as 0 in place of the feature pointers). An unopenable path is the fatal
   ERROR_IO_OPEN. A negative length writes the count 0 and no record, a file that reads back. */
VQ_API void Write_Local_Neuroseg_Array(const char *file_path, const Local_Neuroseg *locseg, int length) VQ_NOEXCEPT;
/* The records of a segment-array file as one new block (label "Read_Local_Neuroseg_Array", released
   with free), their number in *length, feature pointers null. An unopenable path is the fatal
   ERROR_IO_OPEN. A file without its count or with a negative count returns null with *length 0; a
   count the file cannot hold returns the whole records present with *length their number (a
   trailing part record is dropped). Both print "Read_Local_Neuroseg_Array: Invalid segment array
   file" to standard error instead of reading past the data. length may be null. */
VQ_API Local_Neuroseg *Read_Local_Neuroseg_Array(const char *file_path, int *length) VQ_NOEXCEPT;

/* ---- Points along the axis (stack positions) ---- */

/* The bottom. */
VQ_API void Local_Neuroseg_Bottom(const Local_Neuroseg *locseg, double *pos) VQ_NOEXCEPT;
VQ_API void Get_Neuroseg_Position(const Local_Neuroseg *locseg, double *pos) VQ_NOEXCEPT;
/* The bottom plus Neuroseg_Axis_Offset (axis_offset): the point that far along the straight axis. */
VQ_API void Local_Neuroseg_Axis_Position(const Local_Neuroseg *locseg, double *apos, double axis_offset) VQ_NOEXCEPT;
/* The axis position at (h - 1) t: the bottom at t = 0, the top at t = 1. */
VQ_API void Local_Neuroseg_Axis_Coord_N(const Local_Neuroseg *locseg, double t, double *coord) VQ_NOEXCEPT;
/* The axis positions at (h - 1) / 2 and h - 1. */
VQ_API void Local_Neuroseg_Center(const Local_Neuroseg *locseg, double *pos) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Top(const Local_Neuroseg *locseg, double *pos) VQ_NOEXCEPT;
/* Stores the bottom so that the point named by ref (NEUROSEG_BOTTOM, _TOP, _CENTER; any other value
   counts as the bottom) lands on pos. */
VQ_API void Set_Neuroseg_Position(Local_Neuroseg *locseg, const double *pos, Neuropos_Reference_e ref) VQ_NOEXCEPT;
/* The unit axis direction (Geo3d_Orientation_Normal of theta, psi; its z is never negative, so an
   axis with cos theta < 0 gives its mirror image, the project's orientation convention). */
VQ_API void Local_Neuroseg_Normal(const Local_Neuroseg *locseg, double *ort) VQ_NOEXCEPT;

/* ---- Hit tests ---- */

/* The point minus the bottom, turned by the inverse Rotate_XZ (theta, psi) and about z by -alpha,
   tested with Neuroseg_Hit_Test: 1 or 0. Curvature is ignored. */
VQ_API int Local_Neuroseg_Hit_Test(const Local_Neuroseg *locseg, double x, double y, double z) VQ_NOEXCEPT;
/* 1 when locseg touches target: their centres are no farther apart than the sum of their bound
   radii (the largest of h / 2, r1 and the top radius) and a point of locseg's axis at z = 0, 1, ...
   below h hits target. */
VQ_API int Local_Neuroseg_Hit_Test2(const Local_Neuroseg *target, const Local_Neuroseg *locseg) VQ_NOEXCEPT;
/* 1 when the point lies within Min_Axis_Dist of the axis line (no height bound): the point minus the
   bottom through the inverse Rotate_XZ and the inverse Scale_X_Rotate_Z (scale, alpha), distance
   sqrt(x^2 + y^2); *t (when t is not null) receives the frame's z. */
VQ_API int Local_Neuroseg_Axis_Test(const Local_Neuroseg *locseg, double x, double y, double z, double *t) VQ_NOEXCEPT;
/* 1 when both the bottom and the top of locseg hit container. */
VQ_API int Local_Neuroseg_Contain_Axis(const Local_Neuroseg *container, const Local_Neuroseg *locseg) VQ_NOEXCEPT;

/* ---- Voxel position and cropping ---- */

/* Splits a position into the voxel c and the sub-voxel offset offpos = position - c: x and y rounded
   to the nearest integer, halves to even; z likewise, or, when z_scale differs from 1 (beyond 1e-5
   by Compare_Float), z z_scale rounded, the offset then z z_scale - c[2]. A coordinate that is NaN
   or beyond +-2^30 gives the voxel INT_MIN (as iround does) and the offset NaN instead of an
   undefined conversion. */
VQ_API void Local_Neuroseg_Stack_Position(const double *position, int *c, double *offpos, double z_scale) VQ_NOEXCEPT;
/* The part of stack that holds the segment, new (Kill_Stack): range (cleared first) gets
   Neuroseg_Field_Range of the shape, offpos the bottom's sub-voxel offset, and the box at the
   range's first corner plus the bottom's voxel is cropped (Crop_Stack; voxels outside the stack
   are 0); offpos may be null. A null stack or segment warns with EXCEPTION_THROWN and returns null. A range with a size
   of 0 (a segment without a field, a box or a voxel not representable) prints "Empty range\n" to
   standard output, warns with ERROR_DATA_VALUE and returns null. */
VQ_API Stack *Local_Neuroseg_Substack(const Local_Neuroseg *seg, const Stack *stack, Field_Range *range,
                                      double *offpos, double z_scale) VQ_NOEXCEPT;

/* ---- Shape changes ---- */

/* h = new_height; the bottom stays. */
VQ_API void Local_Neuroseg_Change_Height(Local_Neuroseg *locseg, double new_height) VQ_NOEXCEPT;
/* Turns the segment end for end in place: the bottom moves to the old top, theta += pi, r1 becomes
   the old top radius r1 + c'(h - 1), c = -c (the stored c). */
VQ_API void Flip_Local_Neuroseg(Local_Neuroseg *locseg) VQ_NOEXCEPT;

/* ---- Variable lists ---- */

/* The shape indices of neuroseg_mask (0-7) followed by the position indices of neuropos_mask raised
   by 8; returns the count. */
VQ_API int Local_Neuroseg_Var_Mask_To_Index(Bitmask_t neuroseg_mask, Bitmask_t neuropos_mask, int *index) VQ_NOEXCEPT;
/* The same with r1 always included, the position indices as 0, 1, 2 (not raised). */
VQ_API int Local_Neuroseg_Var_Mask_To_Index_R(Bitmask_t neuroseg_mask, Bitmask_t neuropos_mask, int *index) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
