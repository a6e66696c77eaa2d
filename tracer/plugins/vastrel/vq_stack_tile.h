/* Stack tiles: a stack placed at a real (Stack_Tile) or integer (Stack_Tile_I) offset in a larger
   space. A tile owns its stack. */
#ifndef VQ_STACK_TILE_H
#define VQ_STACK_TILE_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Stack_Tile {
  Stack *stack;
  double offset[3];
} Stack_Tile;

typedef struct Stack_Tile_I {
  Stack *stack;
  int offset[3];
} Stack_Tile_I;

/* Kills the tile's stack (Kill_Stack) when it is not null, then sets the stack to null and the
   offsets to 0. A null tile is ignored. */
VQ_API void Clean_Stack_Tile(Stack_Tile *tile) VQ_NOEXCEPT;
VQ_API void Clean_Stack_Tile_I(Stack_Tile_I *tile) VQ_NOEXCEPT;

/* Standard output: Print_Stack_Info of the stack ("NULL stack" for none), then
   "Offset: %g, %g, %g\n" (C locale) or "Offset: %d, %d, %d\n" with the three offsets. */
VQ_API void Print_Stack_Tile(const Stack_Tile *tile) VQ_NOEXCEPT;
VQ_API void Print_Stack_Tile_I(const Stack_Tile_I *tile) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
