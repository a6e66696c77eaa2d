/* Field accessors and simple measures of a Stack. The accessors take null and answer 0. */
#ifndef VQ_STACK_ATTRIBUTE_H
#define VQ_STACK_ATTRIBUTE_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* The field, 0 for a null stack. */
VQ_API int Stack_Width(const Stack *stack) VQ_NOEXCEPT;
VQ_API int Stack_Height(const Stack *stack) VQ_NOEXCEPT;
VQ_API int Stack_Depth(const Stack *stack) VQ_NOEXCEPT;
VQ_API int Stack_Kind(const Stack *stack) VQ_NOEXCEPT;

/* width*height as an int; 0 for a null stack. */
VQ_API int Stack_Plane_Area(const Stack *stack) VQ_NOEXCEPT;

/* width*height*depth in 64 bits; 0 for a null stack. */
VQ_API size_t Stack_Volume(const Stack *stack) VQ_NOEXCEPT;

/* Store the field(s); the voxel buffer is not touched, so the caller keeps it large enough. */
VQ_API void Stack_Set_Width(Stack *stack, int width) VQ_NOEXCEPT;
VQ_API void Stack_Set_Height(Stack *stack, int height) VQ_NOEXCEPT;
VQ_API void Stack_Set_Depth(Stack *stack, int depth) VQ_NOEXCEPT;
VQ_API void Stack_Set_Kind(Stack *stack, int kind) VQ_NOEXCEPT;
VQ_API void Stack_Set_Attribute(Stack *stack, int width, int height, int depth, int kind) VQ_NOEXCEPT;

/* 3 for COLOR, else 1. */
VQ_API int Stack_Channel_Number(const Stack *stack) VQ_NOEXCEPT;

/* width*height*depth (Get_Stack_Size). */
VQ_API size_t Stack_Voxel_Number(const Stack *stack) VQ_NOEXCEPT;

/* Bytes of one voxel: 1, 2, 3, 4 or 8 for the five kinds, 0 for any other kind. */
VQ_API size_t Stack_Voxel_Bsize(const Stack *stack) VQ_NOEXCEPT;

/* Stack_Voxel_Number * Stack_Voxel_Bsize. */
VQ_API size_t Stack_Array_Bsize(const Stack *stack) VQ_NOEXCEPT;

/* 1 when 0 <= x < width, 0 <= y < height and 0 <= z < depth, else 0. */
VQ_API int Stack_Contain_Point(const Stack *stack, int x, int y, int z) VQ_NOEXCEPT;

/* 1 when the array is null or kind, width or height is 0 (depth is not tested); 0 otherwise and
   0 for a null stack. */
VQ_API int Stack_Is_Empty(const Stack *stack) VQ_NOEXCEPT;

/* 1 when no voxel is lit: every GREY or GREY16 value is 0, no FLOAT32 or FLOAT64 value is above 0
   (a NaN is not lit). Any other kind prints "Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64
   only" to standard error and gives 1; so does a null stack, without a message. */
VQ_API int Stack_Is_Dark(const Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
