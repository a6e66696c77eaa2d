/* Comparisons between two images. A null image has size 0 and kind -1. */
#ifndef VQ_IMAGE_RELATION_H
#define VQ_IMAGE_RELATION_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* 1 when width and height are equal, else 0. */
VQ_API int Image_Same_Size(const Image *i1, const Image *i2) VQ_NOEXCEPT;
/* 1 when the kinds are equal, else 0. */
VQ_API int Image_Same_Kind(const Image *i1, const Image *i2) VQ_NOEXCEPT;
/* 1 when both are null, or when they have the same kind and the same size; else 0. */
VQ_API int Image_Same_Attribute(const Image *i1, const Image *i2) VQ_NOEXCEPT;
/* 1 when they have the same size and kind and equal pixel bytes, else 0. */
VQ_API int Image_Identical(const Image *i1, const Image *i2) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
