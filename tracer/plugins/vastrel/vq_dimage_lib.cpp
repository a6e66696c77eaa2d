#include "vq_dimage_lib.h"

#include "vqp_image_fdi.hpp"

extern "C" DMatrix *Get_Double_Matrix3(const Stack *stack) noexcept { return vq::stack_to_matrix3<double, DMatrix>(stack, Make_3d_DMatrix); }
