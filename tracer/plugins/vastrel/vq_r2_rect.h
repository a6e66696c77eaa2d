/* The rectangular 2-D receptor: a strip in one image plane of a stack, running from its bottom
   point (x, y) along (-sin theta, cos theta) for a length h, with half-width r. It is scored with
   the unit rectangular pattern bent by its transform (vq_receptor_transform.h), fitted with the
   gradient fitter over the transform's variables, and converted to a truncated-cone segment.

   Optimiser variables: r, theta, h, x, y (0..4, the transform's fields) and the plane index z (5,
   carried as a double in the parameter array); the parameter array appends the z scale at index 6.
   Their steps: 0.1, 0.015, 1.0, 0.5, 0.5, 0.5. Masks select only 0..4.

   Records are plain values; New and Copy return records the caller releases with Kill (or
   Delete). Text is written in the C locale. */
#ifndef VQ_R2_RECT_H
#define VQ_R2_RECT_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_receptor_transform.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int z; /* plane index */
} R2_Rect;

typedef struct {
  R2_Rect base;
  Receptor_Transform_Rect_2d transform;
} Local_R2_Rect;

#define LOCAL_R2_RECT_NPARAM 6

/* ---- Lifecycle ---- */

/* Plane 0, r 1, theta 0, h 10, bottom (0, 0). Clean does the same (the record owns nothing). */
VQ_API void Default_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
VQ_API void Clean_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
/* A new record at the defaults (Guarded_Malloc, label "New_Local_R2_Rect"). */
VQ_API Local_R2_Rect *New_Local_R2_Rect(void) VQ_NOEXCEPT;
/* Delete frees, Kill cleans and frees; both accept null. */
VQ_API void Delete_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
VQ_API void Kill_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
/* A new record (label "New_Local_R2_Rect") with every field of rect. */
VQ_API Local_R2_Rect *Copy_Local_R2_Rect(const Local_R2_Rect *rect) VQ_NOEXCEPT;
/* Stores the bottom point, plane, length, direction and half-width. The plane z is truncated to
   int; a NaN z or one outside the int range gives INT_MIN (a plane of no stack) instead of an
   undefined conversion. */
VQ_API void Set_Local_R2_Rect(Local_R2_Rect *rect, double x, double y, double z, double h, double theta,
                              double r) VQ_NOEXCEPT;

/* ---- Text and records ---- */

/* "r: %g; theta: %g; h: %g; " then "Position: (%g, %g, %d)\n" with x, y and the plane, to
   standard output. */
VQ_API void Print_Local_R2_Rect(const Local_R2_Rect *rect) VQ_NOEXCEPT;
/* Rectangular receptors have no record file: both calls are the fatal ERROR_PART_FUNC. */
VQ_API Local_R2_Rect *Local_R2_Rect_Fread(Local_R2_Rect *rect, FILE *fp) VQ_NOEXCEPT;
VQ_API void Local_R2_Rect_Fwrite(const Local_R2_Rect *rect, FILE *fp) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
