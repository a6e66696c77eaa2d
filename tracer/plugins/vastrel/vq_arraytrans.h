/* Array links: one container's element buffer seen through a new record of another type, without
   copying. A link owns its record, never the buffer: the buffer stays the source's, which must
   outlive the link's use of it. A link's record is plain memory (Guarded_Malloc), not a pooled
   stack or matrix: never give it to a Free_, Kill_, Pack_ or text-setting operation. Release a
   link with Delete_Array_Link. Plane offsets are computed in 64 bits.

   Type codes and records: 1 Image, 2 Stack, 4 DMatrix, 5 FMatrix, 6 IMatrix, 7 U8Matrix,
   40 Matlab_Array, 50 Object_3d (whose buffer is its voxels). Any other code, and an accessor
   asked for another type than the link's, end the process with vq_error(ERROR_DATA_TYPE). */
#ifndef VQ_ARRAYTRANS_H
#define VQ_ARRAYTRANS_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_dmatrix.h"
#include "vq_fmatrix.h"
#include "vq_imatrix.h"
#include "vq_matlabio.h"
#include "vq_object_3d.h"
#include "vq_u8matrix.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  void *data; /* the record, owned by the link */
  int type;   /* its type code */
} Array_Link;

/* A link (label "New_Array_Link") to a new zeroed record of the type (label "new_data"): sizes,
   kind, ndim and conn 0, text and buffer null. */
VQ_API Array_Link *New_Array_Link(int type) VQ_NOEXCEPT;
/* Frees the record and the link and returns the record's buffer, which is not freed; null for
   null. */
VQ_API void *Delete_Array_Link(Array_Link *a) VQ_NOEXCEPT;
/* Sets the record's buffer to array and returns the one it held. */
VQ_API void *Attach_Array(Array_Link *a, void *array) VQ_NOEXCEPT;
/* Attach_Array(a, NULL). */
VQ_API void *Detach_Array(Array_Link *a) VQ_NOEXCEPT;

/* The record, when the link has the accessor's type. */
VQ_API Image *Get_Image_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API Stack *Get_Stack_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API DMatrix *Get_DMatrix_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API FMatrix *Get_FMatrix_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API IMatrix *Get_IMatrix_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API U8Matrix *Get_U8Matrix_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API Matlab_Array *Get_Mar_At(Array_Link *a) VQ_NOEXCEPT;
VQ_API Object_3d *Get_Object_3d_At(Array_Link *a) VQ_NOEXCEPT;

/* Conversions. Unsupported kinds warn (vq_warn, "Warning: incompatible data", errno
   ERROR_DATA_COMPTB) where stated; incompatible MAT arrays and matrices end the process with
   vq_error(ERROR_DATA_COMPTB). A MAT array or matrix of ndim 0 (a defaulted record, whose sizes
   mean nothing), and a MAT array with a dimension above INT_MAX (which int sizes cannot hold),
   count as incompatible. */

/* A stack (code 2) of the image's kind and sizes, depth 1. */
VQ_API Array_Link *Image_To_Stack(Image *x) VQ_NOEXCEPT;
/* COLOR: U8Matrix (code 7) of sizes (3, width, height), the colour bytes fastest; FLOAT32:
   FMatrix (code 5) of (width, height); GREY: U8Matrix of (width, height). Other kinds warn and
   give null. */
VQ_API Array_Link *Image_To_Matrix(Image *x) VQ_NOEXCEPT;
/* An image (code 1) of a one-plane stack's kind and sizes. A stack of another depth warns; the
   link is still returned, its image empty (kind and sizes 0, buffer null). */
VQ_API Array_Link *Stack_To_Image(Stack *x) VQ_NOEXCEPT;
/* An image of plane slice: the buffer starts at byte width*height*kind*slice. slice is not
   checked: one outside 0 .. depth-1 gives a buffer outside the stack's. */
VQ_API Array_Link *Stack_Slice_To_Image(Stack *x, int slice) VQ_NOEXCEPT;
/* The matrix over all planes: GREY a U8Matrix of (width, height), COLOR a U8Matrix of (3, width,
   height), FLOAT32 an FMatrix of (width, height), with the depth added as the last size when it
   is above 1 (so a stack of several planes is seen whole, not through its first plane). Other
   kinds warn and give null. */
VQ_API Array_Link *Stack_To_Matrix(Stack *x) VQ_NOEXCEPT;
/* An image (code 1): width dim[0], height dim[1] (1 for one dimension); kind GREY for class 9
   (uint8), GREY16 for 11 (uint16), FLOAT32 for 7 (single). More than 2 dimensions or another
   class is fatal. */
VQ_API Array_Link *Mar_To_Image(Matlab_Array *x) VQ_NOEXCEPT;
/* A stack (code 2): width dim[0], height dim[1], depth dim[2], sizes the array lacks counting as
   1; kind FLOAT64 for class 6, FLOAT32 for 7, GREY for 9, GREY16 for 11. More than 3 dimensions or
   another class is fatal. */
VQ_API Array_Link *Mar_To_Stack(Matlab_Array *x) VQ_NOEXCEPT;
/* A DMatrix (code 4) of the array's dimensions. More than 5 dimensions or a class other than 6
   is fatal. */
VQ_API Array_Link *Mar_To_DMatrix(Matlab_Array *x) VQ_NOEXCEPT;
/* An Object_3d (code 50) of dim[1] voxels, each three int32 of the array (x, y, z), conn 0. Not
   exactly 2 dimensions, dim[0] other than 3 or a class other than 12 is fatal. */
VQ_API Array_Link *Mar_To_Object_3d(Matlab_Array *x) VQ_NOEXCEPT;
/* A FLOAT32 stack (code 2) of width, height, depth = the matrix's sizes 0, 1, 2, sizes the matrix
   lacks counting as 1. More than 3 dimensions is fatal. */
VQ_API Array_Link *FMatrix_To_Stack(FMatrix *x) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
