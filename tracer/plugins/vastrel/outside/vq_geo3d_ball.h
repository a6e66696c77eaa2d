/* A ball in 3-D space: radius and centre. The record is plain data that its user fills. */
#ifndef VQ_GEO3D_BALL_H
#define VQ_GEO3D_BALL_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_workspace.h"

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

/* A new ball holding a copy of ball (Guarded_Malloc, label "Copy_Geo3d_Ball"), released with
   Kill_Geo3d_Ball. */
VQ_API Geo3d_Ball *Copy_Geo3d_Ball(const Geo3d_Ball *ball) VQ_NOEXCEPT;

/* Standard output, C locale: "3D ball [ radius: %g; center: %g, %g, %g ]\n". */
VQ_API void Print_Geo3d_Ball(const Geo3d_Ball *ball) VQ_NOEXCEPT;

/* Marks the ball into the stack as Local_Neuroseg_Draw_Stack marks a segment's support. The ball
   stands in the stack at (center[0], center[1], center[2] * ws->z_scale), as a segment's position
   does; a voxel (x, y, z) of the stack is inside when its squared distance from that point is at
   most r * r. Inside voxels get 0 in channel 0; on a COLOR stack all three channels are cleared and
   the chosen channel gets 255: channel 1, unless ws->color_mode is 1, when pure red (255, 0, 0)
   chooses 0 and pure blue (0, 0, 255) 2. A stack that is not COLOR warns with EXCEPTION_THROWN
   (the channel choice names no channel there) and is still marked. A ball with a negative or NaN
   radius, or a centre that is not finite, marks nothing; a null ball or stack prints "Null
   pointer: Null ball." or "Null pointer: Null stack." to standard error, warns with
   EXCEPTION_THROWN and returns. Voxel kinds: GREY, GREY16, COLOR, FLOAT32, FLOAT64; another kind
   ends the process with ERROR_DATA_TYPE. */
VQ_API void Geo3d_Ball_Draw_Stack(const Geo3d_Ball *ball, Stack *stack, const Stack_Draw_Workspace *ws) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
