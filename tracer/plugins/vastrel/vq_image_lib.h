/* Image utilities: typed copies of the pixels, scaling of real arrays into images, zeroing,
   cropping, the integral image, reflection, resizing, histograms, block sums and printing.

   Images returned are new pooled records owned by the caller (Kill_Image); arrays returned are
   malloc blocks owned by the caller (free). Unsupported kinds are reported as stated for each
   operation. */
#ifndef VQ_IMAGE_LIB_H
#define VQ_IMAGE_LIB_H

#include <stddef.h>

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Detaches the pixel buffer of a pooled image, kills the record and returns the buffer, which the
   caller releases with free; null for a null image. */
VQ_API vq_uint8 *Unpack_Image(Image *image) VQ_NOEXCEPT;

/* width*height, in 64 bits. */
VQ_API size_t Get_Pixel_Number(const Image *image) VQ_NOEXCEPT;

/* A new malloc array of the pixel values as doubles (floats): three per pixel for COLOR, in pixel
   order. GREY, GREY16, COLOR, FLOAT32; any other kind writes "Get_Double_Array: Unsupported
   image kind.\n" to standard error (both operations) and returns null. */
VQ_API double *Get_Double_Array(const Image *image) VQ_NOEXCEPT;
VQ_API float *Get_Float_Array(const Image *image) VQ_NOEXCEPT;

/* The same into `array` (width*height*channels elements), or into a new one from darray_malloc /
   farray_malloc when it is null; returns the array. Image_Double_Array also copies FLOAT64;
   Image_Float_Array of FLOAT64 is the fatal ERROR_DATA_TYPE. Other kinds leave the array
   unfilled. */
VQ_API double *Image_Double_Array(const Image *image, double *array) VQ_NOEXCEPT;
VQ_API float *Image_Float_Array(const Image *image, float *array) VQ_NOEXCEPT;

/* A new image of `kind` whose pixels are the values mapped from their [min, max]: GREY and COLOR
   (v - min)*255/(max - min), GREY16 (v - min)*65535/(max - min), truncated; FLOAT32
   (v - min)/(max - min). GREY, GREY16 and FLOAT32 read width*height values, COLOR
   3*width*height. The float form computes in single precision. Any other kind writes
   "Get_Double_Array: Unsupported image kind.\n" and returns the image unfilled.
   Beyond the plain rule: min and max are taken over all the values read (COLOR included), so no
   value leaves the kind's range; a constant array (max equal to min) gives 0 everywhere; NaN
   values are left out of min and max and give 0. */
VQ_API Image *Scale_Float_Image(const float *values, int width, int height, int kind) VQ_NOEXCEPT;
VQ_API Image *Scale_Double_Image(const double *values, int width, int height, int kind) VQ_NOEXCEPT;

/* Prints "kind: %d; width: %d, height: %d\n", or "Null image\n", to standard output. */
VQ_API void Print_Image_Info(const Image *image) VQ_NOEXCEPT;

/* Sets every pixel to 0 for the kinds 1, 2, 3, 4 and 8; any other kind writes
   "Unrecognized image kind: Zeor_Image" to standard error and changes nothing. */
VQ_API void Zero_Image(Image *image) VQ_NOEXCEPT;

/* Copies the pixel bytes of source into destination; both must have the same kind and size
   (Image_Same_Attribute), else the fatal ERROR_DATA_TYPE. */
VQ_API void Copy_Image_Array(Image *destination, const Image *source) VQ_NOEXCEPT;

/* The width x height window whose top-left corner is (left, top) in the image, pixels outside the
   image 0 (any kind). Into destination, or a new image of the image's kind when it is null;
   returns it. The whole image (left = top = 0, same size) gives Copy_Image or a Copy_Image_Array
   into destination. Null for a null image. A destination of another kind or size than the window
   is the fatal ERROR_DATA_TYPE (it would be overrun otherwise). */
VQ_API Image *Crop_Image(const Image *image, int left, int top, int width, int height,
                         Image *destination) VQ_NOEXCEPT;

/* The integral image: a new malloc array of width*height doubles whose element (x, y) is the sum
   of the pixels (x', y') with x' <= x and y' <= y, each row's running sum added to the element
   above. GREY, GREY16, FLOAT32; any other kind writes "Unsupported image kind in Cumsum_Image()\n"
   and returns the array filled with 0. Null for a null image. */
VQ_API double *Cumsum_Image(const Image *image) VQ_NOEXCEPT;

/* Point reflection through the centre: pixel i goes to n - 1 - i (n = width*height). In place
   when in_place is non-zero (the image is returned), else into a new image. GREY, GREY16,
   FLOAT32; any other kind writes "Unsupported image kind in Reflect_Image()\n" and returns the
   image unchanged in place, or a new image of 0 pixels otherwise. */
VQ_API Image *Reflect_Image(Image *image, int in_place) VQ_NOEXCEPT;

/* Prints the pixels to standard output: GREY and GREY16 "%d " per pixel, a newline after each row
   and one at the end; FLOAT32 and FLOAT64 as a width x height table (farray_print2,
   darray_print2); any other kind writes "Unsupported image kind in Print_Image_Value()\n" to
   standard error. */
VQ_API void Print_Image_Value(const Image *image) VQ_NOEXCEPT;

/* A new image of width x height by nearest-pixel mapping: target column x takes source column
   ((w1 - 1)*x*2/(w2 - 1) + 1)/2 in integer arithmetic (0 when w2 is 1), rows alike. GREY and
   GREY16; any other kind writes "Resize_Image: Unsupported image kind.\n" and returns the new
   image filled with 0. */
VQ_API Image *Resize_Image(const Image *image, int width, int height) VQ_NOEXCEPT;

/* A new histogram (layout of Image_Array_Hist, released with free) of a GREY or GREY16 image,
   its bins spanning the value range of the whole image (Image_Range) even where a mask
   restricts the counting to the pixels whose mask value is 1; counts stop at 2147483647. A mask
   that is not GREY writes "Invalid kind of mask." and is the fatal ERROR_DATA_TYPE, one of
   another size writes "image and mask have different sizes." and is the fatal ERROR_DATA_VALUE;
   another image kind writes "Image_Hist: Unsupported image kind.\n" and is the fatal
   ERROR_DATA_VALUE. */
VQ_API int *Image_Hist_M(const Image *image, const Image *mask) VQ_NOEXCEPT;
VQ_API int *Image_Hist(const Image *image) VQ_NOEXCEPT;

/* Sets kind, width and height to 0 and the array to null, releasing nothing and leaving the text
   as it is; nothing for a null image. */
VQ_API void Empty_Image(Image *image) VQ_NOEXCEPT;

/* 1 when the array is null or the kind, width or height is 0; 0 otherwise and for a null image. */
VQ_API int Is_Image_Empty(const Image *image) VQ_NOEXCEPT;

/* A new FLOAT64 image of the image's size whose pixel (x, y) is the sum of the pixels inside the
   w x h box whose last pixel is (x + w/2, y + h/2) (integer halves: centred for odd sizes; pixels
   outside the image add nothing):
   DMatrix_Blocksum of the pixels as doubles, cropped at (w/2, h/2). GREY, GREY16, FLOAT32,
   FLOAT64; a COLOR image, whose three values per pixel do not fit the result, and any other kind
   are the fatal ERROR_DATA_TYPE. w or h below 1 ends the process through the matrix modules'
   "Invalid dimension". */
VQ_API Image *Image_Block_Sum(const Image *image, int w, int h) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
