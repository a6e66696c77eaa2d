/*
 * Converts the voxels of a stack to int through the shared stack_to_matrix3 template, with
 * Make_3d_IMatrix passed in as the allocator.
 */
#include "vq_iimage_lib.h"

#include "vqp_image_fdi.hpp"

extern "C" IMatrix *Get_Int_Matrix3(const Stack *stack) noexcept { return vq::stack_to_matrix3<int, IMatrix>(stack, Make_3d_IMatrix); }
