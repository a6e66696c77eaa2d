/* Stacks as int matrices for the image filters. */
#ifndef VQ_IIMAGE_LIB_H
#define VQ_IIMAGE_LIB_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_imatrix.h"

VQ_EXTERN_C_BEGIN

/* A new 3-D IMatrix {width, height, depth} whose element i is voxel i, released with Kill_IMatrix.
   GREY and GREY16 give the value, COLOR the sum of its three channels (in int), FLOAT32 and
   FLOAT64 the value truncated toward zero (NaN gives 0, values beyond int saturate). Any other kind
   writes "Unrecongnzied stack kind in Get_Float_Matrix3" (no line end) to standard error and
   returns the matrix filled with 0. The stack is not checked for null. */
VQ_API IMatrix *Get_Int_Matrix3(const Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
