/*
 * Reads, stores and measures the size and kind fields of a Stack without allocating or copying
 * voxels. The four field readers answer 0 for null, and the measures built on them or on
 * Get_Stack_Size inherit that, while the setters and Stack_Contain_Point dereference the pointer
 * at once and need a real stack. The darkness test is the one function here that scans voxels.
 */
#include "vq_stack_attribute.h"

#include <cstdio>

#include "vq_stack_lib.h"
#include "vqp_voxel_kind.hpp"

extern "C" int Stack_Width(const Stack *stack) noexcept { return stack ? stack->width : 0; }
extern "C" int Stack_Height(const Stack *stack) noexcept { return stack ? stack->height : 0; }
extern "C" int Stack_Depth(const Stack *stack) noexcept { return stack ? stack->depth : 0; }
extern "C" int Stack_Kind(const Stack *stack) noexcept { return stack ? stack->kind : 0; }

extern "C" int Stack_Plane_Area(const Stack *stack) noexcept
{
  if (stack == nullptr) {
    return 0;
  }
  return static_cast<int>(static_cast<int64_t>(stack->width) * stack->height);
}

extern "C" size_t Stack_Volume(const Stack *stack) noexcept { return Get_Stack_Size(stack); }

extern "C" void Stack_Set_Width(Stack *stack, int width) noexcept { stack->width = width; }
extern "C" void Stack_Set_Height(Stack *stack, int height) noexcept { stack->height = height; }
extern "C" void Stack_Set_Depth(Stack *stack, int depth) noexcept { stack->depth = depth; }
extern "C" void Stack_Set_Kind(Stack *stack, int kind) noexcept { stack->kind = kind; }

extern "C" void Stack_Set_Attribute(Stack *stack, int width, int height, int depth, int kind) noexcept
{
  stack->width = width;
  stack->height = height;
  stack->depth = depth;
  stack->kind = kind;
}

extern "C" int Stack_Channel_Number(const Stack *stack) noexcept { return Stack_Kind(stack) == COLOR ? 3 : 1; }

extern "C" size_t Stack_Voxel_Number(const Stack *stack) noexcept { return Get_Stack_Size(stack); }

extern "C" size_t Stack_Voxel_Bsize(const Stack *stack) noexcept
{
  // Switching on Stack_Kind rather than on the field sends a null stack to default, so stack->kind
  // below is read from a real stack. The kind constants equal their bytes per voxel, hence the
  // plain cast.
  switch (Stack_Kind(stack)) {
  case GREY:
  case GREY16:
  case COLOR:
  case FLOAT32:
  case FLOAT64:
    return static_cast<size_t>(stack->kind);
  default:
    return 0;
  }
}

extern "C" size_t Stack_Array_Bsize(const Stack *stack) noexcept
{
  // A 10 by 10 by 2 GREY16 stack gives 200 * 2 = 400 bytes; an unknown kind gives 0.
  return Stack_Voxel_Number(stack) * Stack_Voxel_Bsize(stack);
}

extern "C" int Stack_Contain_Point(const Stack *stack, int x, int y, int z) noexcept
{
  return x >= 0 && x < stack->width && y >= 0 && y < stack->height && z >= 0 && z < stack->depth;
}

extern "C" int Stack_Is_Empty(const Stack *stack) noexcept
{
  if (stack == nullptr) {
    return 0;
  }
  return stack->array == nullptr || stack->kind == 0 || stack->width == 0 || stack->height == 0;
}

extern "C" int Stack_Is_Dark(const Stack *stack) noexcept
{
  if (stack == nullptr) {
    return 1;
  }
  const size_t n = Get_Stack_Size(stack);
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(stack->array);
        for (size_t i = 0; i < n; ++i) {
          // A NaN fails this comparison and so counts as dark; the first lit voxel ends the scan.
          if (p[i] > T{0}) {
            return 0;
          }
        }
        return 1;
      },
      [] {
        fprintf(stderr, "%s: %s\n", "Unsuppoted stack kind", "GREY, GREY16, FLOAT32, FLOAT64 only");
        return 1;
      });
}
