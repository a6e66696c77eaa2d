/* Views: one container's element buffer seen as another container, without copying.

   Every view is a record returned by value whose array is the source's own buffer and whose text
   is null. It owns nothing: never give it to a Free_, Kill_, Pack_ or text-setting operation. It
   is valid only while the source's buffer is. Plane offsets are computed in 64 bits.

   A guarded view of a null source warns with ERROR_POINTER_NULL, and of an unusable one with the
   code stated (vq_warn: "Warning: <message>" on standard error, the code in errno), and returns
   the empty view: kind and sizes 0, array null. */
#ifndef VQ_ARRAYVIEW_H
#define VQ_ARRAYVIEW_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_dmatrix.h"
#include "vq_fmatrix.h"
#include "vq_int_arraylist.h"
#include "vq_matlabio.h"

VQ_EXTERN_C_BEGIN

/* The planes one below the other: an image of the stack's kind and width whose height is height
   times depth. Null: ERROR_POINTER_NULL; a height times depth above INT_MAX, which the image
   cannot hold: ERROR_DATA_COMPTB. */
VQ_API Image Image_View_Stack(const Stack *x) VQ_NOEXCEPT;
/* Plane slice: the stack's kind, width and height over its buffer from voxel width*height*slice
   on (bytes by Stack_Voxel_Bsize). Null: ERROR_POINTER_NULL; slice below 0 or not below the depth:
   ERROR_DATA_VALUE. */
VQ_API Image Image_View_Stack_Slice(const Stack *x, int slice) VQ_NOEXCEPT;
/* Width dim[0], height dim[1] (1 for one dimension); kind GREY for class 9 (uint8), GREY16 for
   11 (uint16), FLOAT32 for 7 (single). Null: ERROR_POINTER_NULL; more than 2 dimensions, another
   class, ndim 0 (a defaulted record) or a dimension above INT_MAX: ERROR_DATA_COMPTB. */
VQ_API Image Image_View_Mar(const Matlab_Array *x) VQ_NOEXCEPT;

/* FLOAT64 stack of width dim[0], height dim[1] (1 for one dimension), depth dim[2] (1 for fewer
   than three). Null: ERROR_POINTER_NULL; more than 3 dimensions: ERROR_DATA_COMPTB. A matrix of
   ndim 0 (a defaulted record, whose sizes mean nothing) is unusable as well (ERROR_DATA_COMPTB). */
VQ_API Stack Stack_View_DMatrix(const DMatrix *x) VQ_NOEXCEPT;
/* The same as a FLOAT32 stack. */
VQ_API Stack Stack_View_FMatrix(const FMatrix *x) VQ_NOEXCEPT;

/* A stack of depth 1 with the image's kind and sizes. The image is not tested (it must exist). */
VQ_API Stack Stack_View_Image(const Image *image) VQ_NOEXCEPT;

/* The list as a one-dimensional int32 MAT array (class 12): flag 0, ndim 1, dim[0] the list's
   length, the other sizes 0, name "matlab_array_view". The list is not tested. */
VQ_API Matlab_Array Matlab_Array_View_Int_Arraylist(const Int_Arraylist *a) VQ_NOEXCEPT;

/* The array's ndim and first ndim sizes (the others 0) over its data, which must be doubles: the
   class is not examined and nothing is tested. */
VQ_API DMatrix DMatrix_View_Matlab_Array(const Matlab_Array *ma) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
