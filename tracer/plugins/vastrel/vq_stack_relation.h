/* Comparisons between two stacks. A null stack has size 0 and kind 0. */
#ifndef VQ_STACK_RELATION_H
#define VQ_STACK_RELATION_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* 1 when width, height and depth are equal, else 0. */
VQ_API int Stack_Same_Size(const Stack *s1, const Stack *s2) VQ_NOEXCEPT;
/* 1 when the kinds are equal, else 0. */
VQ_API int Stack_Same_Kind(const Stack *s1, const Stack *s2) VQ_NOEXCEPT;
/* 1 when both are null, or when they have the same kind and the same size; else 0. */
VQ_API int Stack_Same_Attribute(const Stack *s1, const Stack *s2) VQ_NOEXCEPT;
/* 1 when they have the same size and kind and equal voxel bytes, else 0. */
VQ_API int Stack_Identical(const Stack *s1, const Stack *s2) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
