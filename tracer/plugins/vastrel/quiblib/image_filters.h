/* The low-level image library's kernels and image convolution: square and cubic FLOAT32 kernels
   (Gaussian, Mexican hat, round and square averages) as images and stacks, and the in-place
   convolution of an image with a FLOAT32 kernel.

   A kernel of half size R has 2R + 1 elements per axis; element (i, j[, k]) lies at index
   i + n j [+ n^2 k] and its offset from the centre is (i - R, j - R[, k - R]). Values are computed
   in double and stored as float; normalising sums add up the double values. Kernels are new pooled
   images or stacks, released with Kill_Image or Kill_Stack. No argument is checked: a negative
   size ends the process in the image library, and so does a side 2R + 1 that an int cannot hold
   (a huge sigma or r), instead of wrapping around. */
#ifndef IMAGE_FILTERS_H
#define IMAGE_FILTERS_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* R = (int)(3 sigma); with d^2 the squared distance from the centre and s = 2 sigma^2 the value
   exp(-d^2 / s), divided by the sum (the kernel sums to 1). */
VQ_API Image *Gaussian_2D_Filter(double sigma) VQ_NOEXCEPT;
VQ_API Stack *Gaussian_3D_Filter(double sigma) VQ_NOEXCEPT;

/* R = (int)(3 sigma); the value exp(-d^2 / s) (s - d^2), s = 2 sigma^2, divided by the sum of the
   absolute values. */
VQ_API Image *Mexican_Hat_2D_Filter(double sigma) VQ_NOEXCEPT;
VQ_API Stack *Mexican_Hat_3D_Filter(double sigma) VQ_NOEXCEPT;

/* A disc of radius r (R = r): 1/N on the N offsets with dx^2 + dy^2 <= r^2, 0 elsewhere. */
VQ_API Image *Average_Round_2D_Filter(int r) VQ_NOEXCEPT;

/* Every element 1/n^2 (images) or 1/n^3 (stacks), n = 2r + 1. */
VQ_API Image *Average_Square_2D_Filter(int r) VQ_NOEXCEPT;
VQ_API Stack *Average_Square_3D_Filter(int r) VQ_NOEXCEPT;

/* Filters the image with the w x h kernel, without mirroring: with a = w/2 and b = h/2, pixel (x, y)
   becomes the sum over the kernel rows v and then columns u, in that order and in float, of
   filter(u, v) image(x - a + u, y - b + v), terms outside the image left out. The image is first
   converted with Translate_Image(image, FLOAT32, in_place): in_place 0 filters a new FLOAT32 image
   (released with Kill_Image) and leaves the input unchanged; in_place 1 converts and filters the
   input itself and returns it. The work is done in place with b + 1 rows of extra memory. A kernel
   that is not FLOAT32 writes "Filter is not an image of type FLOAT32 (Filter_Image)\n" to standard
   error and exits with status 1. */
VQ_API Image *Convolve_Image(Image *filter, Image *image, int in_place) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
