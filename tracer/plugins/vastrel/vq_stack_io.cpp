/*
 * Writes a stack's header values and voxels to standard output as text. The full dump prints the
 * header line first, then picks the voxel type from the stack's kind and walks the array once.
 */
#include "vq_stack_io.h"

#include <cstdio>

#include "vqp_locale.hpp"
#include "vqp_voxel_kind.hpp"

extern "C" void Print_Stack_Info(const Stack *stack) noexcept
{
  if (stack == nullptr) {
    printf("NULL stack\n");
    return;
  }
  printf("Width: %d; Height: %d; Depth: %d; Kind: %d\n", stack->width, stack->height, stack->depth, stack->kind);
}

extern "C" void Print_Stack(const Stack *stack) noexcept
{
  Print_Stack_Info(stack);
  // The info call has already reported a null stack, so nothing more is printed.
  if (stack == nullptr) {
    return;
  }
  const vq::C_Locale_Scope c_locale;
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(stack->array);
        for (int z = 0; z < stack->depth; ++z) {
          printf("Slice %d:\n", z);
          for (int y = 0; y < stack->height; ++y) {
            // The pointer advances with x alone, so rows and planes must follow each other without
            // padding.
            for (int x = 0; x < stack->width; ++x, ++p) {
              if constexpr (std::is_integral_v<T>) {
                printf("%u ", static_cast<unsigned>(*p));
              } else {
                printf("%.4f ", static_cast<double>(*p));
              }
            }
            printf("\n");
          }
          printf("\n");
        }
      },
      [] { fputs("Unsupported stack kind in Print_Stack()\n", stderr); });
}
