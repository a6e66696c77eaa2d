/* Whole-stack statistics over all width x height x depth voxels in storage order (x fastest).
   Kinds GREY, GREY16 (compared unsigned), FLOAT32 and FLOAT64; the stack must hold at least one
   voxel. Sums are those of a sequential double accumulation in storage order (values converted
   to double before they are squared). A voxel index is x + width * (y + height * z). */
#ifndef VQ_STACK_STAT_H
#define VQ_STACK_STAT_H

#include <stddef.h>

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* The largest (smallest) voxel value; the first in storage order wins ties, and a value replaces
   the current one only when strictly larger (smaller), so a NaN first voxel stays and later NaN
   never wins. Its index in *index when index is not null. Any other kind: vq_warn(EXCEPTION_THROWN),
   *index = 0, result 0. */
VQ_API double Stack_Max(const Stack *stack, size_t *index) VQ_NOEXCEPT;
VQ_API double Stack_Min(const Stack *stack, size_t *index) VQ_NOEXCEPT;

/* Sum and sum of squares of all voxels. Any other kind prints "Unsupported image kind: Make sure
   the stack kind is one of the following:\n GREY, GREY16, FLOAT32, FLOAT64\n" to standard error
   and gives 0. */
VQ_API double Stack_Sum(const Stack *stack) VQ_NOEXCEPT;
VQ_API double Stack_Square_Sum(const Stack *stack) VQ_NOEXCEPT;

/* Stack_Sum / voxel count; Stack_Square_Sum / voxel count - mean^2 (population variance). */
VQ_API double Stack_Mean(const Stack *stack) VQ_NOEXCEPT;
VQ_API double Stack_Var(const Stack *stack) VQ_NOEXCEPT;

/* The number of voxels different from 0 (a NaN counts), and of voxels greater than thre (GREY and
   GREY16 compared as integers, FLOAT32 with thre as float, FLOAT64 as double). Any other kind
   prints "Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n" to standard error and gives 0. */
VQ_API size_t Stack_Fgarea(const Stack *stack) VQ_NOEXCEPT;
VQ_API size_t Stack_Fgarea_T(const Stack *stack, int thre) VQ_NOEXCEPT;

/* The most frequent value within low..high (Int_Histogram_Mode of Stack_Hist: first on ties, high
   ignored when negative or above the largest value; high < low is the fatal ERROR_DATA_VALUE).
   A stack without any value to count (every voxel NaN) gives 0. */
VQ_API int Stack_Common_Intensity(Stack *stack, int low, int high) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
