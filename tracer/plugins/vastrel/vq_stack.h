/* Local-maximum regions, contrast adjustment and kernel filtering of whole stacks. */
#ifndef VQ_STACK_H
#define VQ_STACK_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_fmatrix.h"

VQ_EXTERN_C_BEGIN

/* A new GREY stack of the input's sizes (released with Kill_Stack): 1 on the voxels of regional
   maxima, the connected plateaus (conn: 4 or 8 in the plane, 6, 18 or 26) from which no neighbour
   rises, 0 elsewhere. Only voxels that are non-zero (GREY, GREY16) or above 0 (FLOAT32, FLOAT64;
   so never NaN) can be 1. A voxel keeps 1 exactly when it cannot be reached from a voxel with a
   strictly brighter neighbour by steps to neighbours of equal or lower value; a constant non-zero
   stack is all 1. Any other kind (COLOR among them) prints "Fatal error: Unsupported stack kind.\n"
   to standard error twice and returns the result all 1. A stack of 2^31 voxels or more (the work
   queue links voxels by int) is the fatal ERROR_DATA_VALUE; another conn is ERROR_DATA_VALUE too. */
VQ_API Stack *Stack_Locmax_Region(const Stack *stack, int conn) VQ_NOEXCEPT;

/* Stretch_Stack_Value_Q(stack, 0.9995), in place. */
VQ_API void Stack_Bc_Autoadjust(Stack *stack) VQ_NOEXCEPT;

/* A 3-D filter kernel (vq_fimage_lib.h). */
typedef FMatrix Filter_3d;

/* Gaussian_3D_Filter_F with {sigma_x, sigma_y, sigma_z} into a new kernel (Kill_FMatrix). */
VQ_API Filter_3d *Gaussian_Filter_3d(double sigma_x, double sigma_y, double sigma_z) VQ_NOEXCEPT;

/* Mexihat_3D_F with sigma into a new kernel (Kill_FMatrix). */
VQ_API Filter_3d *Mexihat_Filter_3d(double sigma) VQ_NOEXCEPT;

/* A new stack (Kill_Stack) of the input's kind and sizes: the stack filtered with Filter_Stack_Fast_F,
   border-corrected with Correct_Filter_Stack_F when the stack is at least as large as the kernel on
   every axis, then rescaled with Scale_Float_Stack to the kind (GREY and GREY16 onto their full
   range). The border correction replaces the caller's kernel elements by their absolute values,
   although the kernel is passed as const. Input kinds as Filter_Stack_F (COLOR is the fatal
   ERROR_DATA_VALUE). */
VQ_API Stack *Filter_Stack(const Stack *stack, const Filter_3d *filter) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
