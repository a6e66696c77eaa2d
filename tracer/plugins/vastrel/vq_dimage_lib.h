/* Stacks as double matrices for the image filters. */
#ifndef VQ_DIMAGE_LIB_H
#define VQ_DIMAGE_LIB_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_dmatrix.h"

VQ_EXTERN_C_BEGIN

/* A new 3-D DMatrix {width, height, depth} whose element i is voxel i, released with Kill_DMatrix.
   GREY and GREY16 give the value, COLOR the sum of its three channels (in double), FLOAT32 and
   FLOAT64 the value. Any other kind
   writes "Unrecongnzied stack kind in Get_Float_Matrix3" (no line end) to standard error and
   returns the matrix filled with 0. The stack is not checked for null. */
VQ_API DMatrix *Get_Double_Matrix3(const Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
