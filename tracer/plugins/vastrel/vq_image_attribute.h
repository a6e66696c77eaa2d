/* Simple measures of an Image. A null image answers 0. */
#ifndef VQ_IMAGE_ATTRIBUTE_H
#define VQ_IMAGE_ATTRIBUTE_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* 3 for COLOR, else 1. */
VQ_API int Image_Channel_Number(const Image *image) VQ_NOEXCEPT;
/* width*height in 64 bits. */
VQ_API size_t Image_Pixel_Number(const Image *image) VQ_NOEXCEPT;
/* The kind: the byte size of one pixel. */
VQ_API int Image_Pixel_Bsize(const Image *image) VQ_NOEXCEPT;
/* width*height*kind in 64 bits. */
VQ_API size_t Image_Array_Bsize(const Image *image) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
