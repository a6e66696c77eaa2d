/* Index, histogram, sum and mean operations over a bare voxel array of a given kind.

   `array` holds `length` values of `kind` (GREY uint8, GREY16 uint16, FLOAT32 float, FLOAT64
   double). A mask is a GREY array of the same length; only elements whose mask value is exactly 1
   take part. Searches keep the earlier index on ties (an element replaces the current best only
   when strictly smaller or larger) and start from the first element taking part. A search with no
   element taking part (a mask without a 1, or a length of 0) returns INVALID_ARRAY_INDEX
   (vq_utilities.h); for the min/max pair both entries. A kind outside those listed writes
   "Unsupported image kind" to standard error and ends with the fatal ERROR_DATA_VALUE
   (ERROR_DATA_TYPE for the sum and the mean). */
#ifndef VQ_IMAGE_ARRAY_H
#define VQ_IMAGE_ARRAY_H

#include <stddef.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Index of the first largest (smallest) element: GREY, GREY16, FLOAT32. */
VQ_API size_t Image_Array_Max_Index(const void *array, int kind, size_t length) VQ_NOEXCEPT;
VQ_API size_t Image_Array_Max_Index_M(const void *array, int kind, size_t length, const vq_uint8 *mask) VQ_NOEXCEPT;
VQ_API size_t Image_Array_Min_Index(const void *array, int kind, size_t length) VQ_NOEXCEPT;
VQ_API size_t Image_Array_Min_Index_M(const void *array, int kind, size_t length, const vq_uint8 *mask) VQ_NOEXCEPT;

/* index[0] the minimum's index, index[1] the maximum's, in one pass: an element below the current
   minimum becomes the minimum, otherwise one above the current maximum becomes the maximum.
   GREY, GREY16, FLOAT32. */
VQ_API void Image_Array_Minmax_Index(const void *array, int kind, size_t length, size_t *index) VQ_NOEXCEPT;
VQ_API void Image_Array_Minmax_Index_M(const void *array, int kind, size_t length, const vq_uint8 *mask,
                                       size_t *index) VQ_NOEXCEPT;

/* Histogram of a GREY or GREY16 array (of the masked elements): [0] the bin count max - min + 1,
   [1] min, [2 + i] the count of value min + i, counts stopping at 2147483647. Into hist, which
   must hold max - min + 3 ints, or into a new malloc array (released with free) when hist is
   null. Returns the histogram; null when no element takes part. */
VQ_API int *Image_Array_Hist(const void *array, int kind, size_t length, int *hist) VQ_NOEXCEPT;
VQ_API int *Image_Array_Hist_M(const void *array, int kind, size_t length, const vq_uint8 *mask,
                               int *hist) VQ_NOEXCEPT;

/* Sum and mean as doubles through the typed-array sums (u8array_sum_d, ..., darray_mean_d):
   GREY, GREY16, FLOAT32, FLOAT64. */
VQ_API double Image_Array_Sum(const void *array, int kind, size_t length) VQ_NOEXCEPT;
VQ_API double Image_Array_Mean(const void *array, int kind, size_t length) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
