/* Integer raster mappings: pixel indices between lines or windows of different sizes with exact
   integer rounding. Intermediate products are computed in 64 bits. */
#ifndef VQ_RASTER_H
#define VQ_RASTER_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* x / y rounded to the nearest integer, halves away from zero: Round_Div(5, 2) is 3,
   Round_Div(-5, 2) is -3. 0 when x is 0, and when y is 0 (no quotient). */
VQ_API int Round_Div(int x, int y) VQ_NOEXCEPT;

/* The pixel of a line of n pixels onto which pixel x of a line of m pixels maps. Shrinking, the
   first m % n target pixels take m / n + 1 source pixels each and the others m / n; enlarging,
   the first pixel of x's block. m and n are positive. */
VQ_API int Raster_Line_Map(int m, int n, int x) VQ_NOEXCEPT;

/* The largest size with the aspect ratio of w1 x h1 that fits into w2 x h2, into *nw2 and *nh2
   (integer division, truncated). */
VQ_API void Raster_Ratio_Scale(int w1, int h1, int w2, int h2, int *nw2, int *nh2) VQ_NOEXCEPT;

/* x mapped linearly from a .. a + m - 1 to b .. b + n - 1: b + Round_Div((n - 1)(x - a), m - 1);
   0 (not b) when n is 1. */
VQ_API int Raster_Linear_Map(int x, int a, int m, int b, int n) VQ_NOEXCEPT;

/* The view offset at zoom ratio r that keeps window position cx (of a window of w2 pixels over a
   line of w1) on the same pixel as offset x0 at zoom ratio r0: x0 + e - f with
   e = Round_Div((w1 / r0 - 1) cx, w2 - 1), f = Round_Div((w1 / r - 1) cx, w2 - 1), raised to 0
   when negative and then at most w1 - w1 / r. */
VQ_API int Raster_Point_Zoom_Offset(int x0, int r0, int cx, int w1, int w2, int r) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
