/* Synthetic test stacks for exercising the filters and tracers: an index ramp, binary disc,
   ellipse and two-disc masks, their Gaussian-blurred and Poisson-noised versions, and Poisson
   noise on a GREY stack. Results are new GREY stacks (depth 1 for the 2-D images) released with
   Kill_Stack, except where stated. Coordinates and radii are in voxels; arguments are not checked.
   Sizes are computed in 64 bits: one that an int cannot hold ends the process in Make_Stack, as a
   negative one does, instead of wrapping around.

   Noise: each call seeds the library's random source once with Random_Seed(time(NULL) - getpid())
   (so two calls within one second of one process draw the same values) and draws each voxel's
   new value with Poissonrnd, stored clipped to 255.

   Blurring filters the mask with Gaussian_3D_Filter_F of the given sigma through
   Filter_Stack_Fast_F (the separable passes, zero-padded borders) and rescales the result with
   Scale_Float_Stack onto 0..255. */
#ifndef VQ_TESTDATA_H
#define VQ_TESTDATA_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* A new stack of the kind and sizes whose voxel i (storage order) holds i: modulo 256 for GREY,
   modulo 65536 for GREY16, the value as a float or double for FLOAT32 and FLOAT64. Any other kind
   writes "Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n" to standard error and
   returns the stack filled with zero bytes. */
VQ_API Stack *Index_Stack(int kind, int width, int height, int depth) VQ_NOEXCEPT;

/* A binary 26-connected line from start to end (Line_To_Object_3d) in a GREY stack that starts at
   the origin: width max(start[0], end[0]) + margin + 1, and likewise height and depth; line voxels
   1, the others 0. The margin lies beyond the larger end only. */
VQ_API Stack *Line_Stack(int *start, int *end, int margin) VQ_NOEXCEPT;

/* Line_Stack blurred with the caller's sigma[3]. */
VQ_API Stack *Tube_Stack(int *start, int *end, int margin, double *sigma) VQ_NOEXCEPT;

/* A binary ellipse: with cx = iround(rx), cy = iround(ry), a stack of 3 cx + 10 by 3 cy + 10 by 1
   centred at ((3 cx + 10)/2, (3 cy + 10)/2), 1 where rx^2 >= dx^2 + dy^2 (rx/ry)^2, else 0. */
VQ_API Stack *Ellipse_Mask(double rx, double ry) VQ_NOEXCEPT;

/* Two binary discs: a stack of max(cx1 + iround(r1), cx2 + iround(r2)) + 50 by
   max(cy1 + iround(r1), cy2 + iround(r2)) + 50 by 1, 1 where a voxel lies within r1 of
   (cx1, cy1) or within r2 of (cx2, cy2) (squared distances against squared radii), else 0. */
VQ_API Stack *Two_Circle_Mask(double r1, int cx1, int cy1, double r2, int cx2, int cy2) VQ_NOEXCEPT;

/* The disc of radius `radius` in a 3 iround(radius) + 10 square (centre at width/2 in x and y),
   blurred with sigma {1, 1, 1}. */
VQ_API Stack *Circle_Image(double radius) VQ_NOEXCEPT;

/* Ellipse_Mask blurred with sigma {1, 1, 1}. */
VQ_API Stack *Ellipse_Image(double rx, double ry) VQ_NOEXCEPT;

/* Two_Circle_Mask blurred with sigma {1, 1, 1}. */
VQ_API Stack *Two_Circle_Image(double r1, int cx1, int cy1, double r2, int cx2, int cy2) VQ_NOEXCEPT;

/* Ellipse_Image with each voxel v replaced by a Poisson draw of mean v/20 + mu (v/20 an integer
   division). */
VQ_API Stack *Noisy_Ellipse_Image(double rx, double ry, double mu) VQ_NOEXCEPT;

/* Two_Circle_Image with Noisy_Stack's noise. */
VQ_API Stack *Noisy_Two_Circle_Image(double r1, int cx1, int cy1, double r2, int cx2, int cy2,
                                     double mu) VQ_NOEXCEPT;

/* Poisson noise in place on a GREY stack: voxel v becomes a draw of mean v / q + mu with the
   integer division by q = iround(mu / 10). For mu below 5, where q would be 0, q is 1 instead of a
   division by zero. */
VQ_API void Noisy_Stack(Stack *stack, double mu) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
