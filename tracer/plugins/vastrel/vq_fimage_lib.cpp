#include "vq_fimage_lib.h"

#include "vqp_image_fdi.hpp"

extern "C" FMatrix *Get_Float_Matrix3(const Stack *stack) noexcept { return vq::stack_to_matrix3<float, FMatrix>(stack, Make_3d_FMatrix); }
