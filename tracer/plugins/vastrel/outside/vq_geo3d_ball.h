/* A ball in 3-D space: radius and centre. The record is plain data that its user fills. */
#ifndef VQ_GEO3D_BALL_H
#define VQ_GEO3D_BALL_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double r;
  double center[3];
} Geo3d_Ball;

/* A new ball with radius 0 at the origin (Guarded_Malloc, label "New_Geo3d_Ball"); the caller
   releases it with Kill_Geo3d_Ball or free. Never null. */
VQ_API Geo3d_Ball *New_Geo3d_Ball(void) VQ_NOEXCEPT;

/* Radius 0, centre (0, 0, 0). */
VQ_API void Default_Geo3d_Ball(Geo3d_Ball *ball) VQ_NOEXCEPT;

/* Free the record; a ball owns nothing else, so both are the same. Null is allowed. */
VQ_API void Delete_Geo3d_Ball(Geo3d_Ball *ball) VQ_NOEXCEPT;
VQ_API void Kill_Geo3d_Ball(Geo3d_Ball *ball) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
