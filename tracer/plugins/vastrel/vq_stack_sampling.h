/* Trilinear sampling of a stack at real-valued points, and the nearest-voxel mask test.

   Voxel (i, j, k) sits at the point (i, j, k). A stack is sampled only strictly inside the box
   0 < x < width - 1, 0 < y < height - 1, 0 < z < depth - 1; every other point, and every point
   with a NaN coordinate, samples as the quiet NaN. GREY, GREY16, FLOAT32 and FLOAT64 stacks are
   sampled; a point inside the box of a stack of any other kind (COLOR) prints "Unsuppoted image
   kind" with perror and ends with the fatal ERROR_DATA_TYPE. A null stack is the fatal
   ERROR_POINTER_NULL. */
#ifndef VQ_STACK_SAMPLING_H
#define VQ_STACK_SAMPLING_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_object_3d.h"
#include "vq_pixel_array.h"

VQ_EXTERN_C_BEGIN

/* The trilinear value at (x, y, z), or NaN outside the sampling box. */
VQ_API double Stack_Point_Sampling(const Stack *stack, double x, double y, double z) VQ_NOEXCEPT;

/* As Stack_Point_Sampling with the plane stride `area` (in voxels) instead of width*height. */
VQ_API double Stack_Point_Sampling_A(const Stack *stack, double x, double y, double z, size_t area) VQ_NOEXCEPT;

/* As Stack_Point_Sampling for a bare GREY buffer of width x height x depth bytes. */
VQ_API double Stack_Point_Sampling_Grey(const vq_uint8 *array, int width, int height, int depth, double x, double y,
                                        double z) VQ_NOEXCEPT;

/* 1 when the voxel nearest to the point, (int)(c + 0.5) per coordinate, lies inside the mask and
   is non-zero (for FLOAT32 and FLOAT64: does not compare equal to 0, so NaN is a hit); else 0.
   A NaN or huge coordinate is outside. Inside a mask of another kind: "Unsuppoted image kind"
   and the fatal ERROR_DATA_TYPE. */
VQ_API int Stack_Point_Hit_Mask(const Stack *mask, double x, double y, double z) VQ_NOEXCEPT;

/* The point lists hold `length` points as consecutive x, y, z triples. Each form fills array[i]
   with the sample of point i and returns array; a null array asks for a new one of `length`
   doubles (Guarded_Malloc), released by the caller with free. */

/* Samples every point. */
VQ_API double *Stack_Points_Sampling(const Stack *stack, const double *points, int length,
                                     double *array) VQ_NOEXCEPT;

/* NaN where Stack_Point_Hit_Mask(mask, point) is 1, else the sample. A null mask masks nothing. */
VQ_API double *Stack_Points_Sampling_M(const Stack *stack, const Stack *mask, const double *points, int length,
                                       double *array) VQ_NOEXCEPT;

/* Samples at (x, y, z*z_scale); a z_scale of exactly 1 is Stack_Points_Sampling. The points are
   not changed. */
VQ_API double *Stack_Points_Sampling_Z(const Stack *stack, double z_scale, const double *points, int length,
                                       double *array) VQ_NOEXCEPT;

/* A z_scale of exactly 1 is Stack_Points_Sampling_M. Otherwise each point is taken at
   (x, y, z*z_scale): where the mask's trilinear sample there is above 0 the result is NaN, else
   (a mask sample of 0, below 0 or NaN) the stack's sample. A null mask masks nothing. */
VQ_API double *Stack_Points_Sampling_Zm(const Stack *stack, double z_scale, const Stack *mask, const double *points,
                                        int length, double *array) VQ_NOEXCEPT;

/* Gathering samplers: a new pooled Pixel_Array of the stack's kind (Kill_Pixel_Array) holding the
   value's bytes at each voxel of the object (in its order), of the voxel list (head to tail) or at
   each of the n linear indices. A voxel or index outside the stack gives 0. Object_3d_Sampling and
   Voxel_List_Sampling take GREY, GREY16, FLOAT32 and FLOAT64; another kind warns
   EXCEPTION_THROWN and gives an array of that kind and the right size holding zeros. An empty list
   gives an array of size 0. An object of more than INT_MAX voxels, which a pixel array cannot
   count, is the fatal ERROR_DATA_VALUE (instead of a short array written past its end).
   Stack_Index_Sampling also takes COLOR (three bytes per index); another kind is the fatal
   ERROR_DATA_TYPE. */
VQ_API Pixel_Array *Object_3d_Sampling(const Stack *stack, const Object_3d *obj) VQ_NOEXCEPT;
VQ_API Pixel_Array *Voxel_List_Sampling(const Stack *stack, const struct _Voxel_List *list) VQ_NOEXCEPT;
VQ_API Pixel_Array *Stack_Index_Sampling(const Stack *stack, const int *indices, int n) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
