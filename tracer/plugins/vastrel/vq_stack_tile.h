/* Stack tiles: a stack placed at a real (Stack_Tile) or integer (Stack_Tile_I) offset in a larger
   space. A tile owns its stack. */
#ifndef VQ_STACK_TILE_H
#define VQ_STACK_TILE_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_geo3d_cuboid.h"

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

/* A new tile (label "New_Stack_Tile" or "New_Stack_Tile_I") with a null stack and offset 0,
   released with Kill_. */
VQ_API Stack_Tile *New_Stack_Tile(void) VQ_NOEXCEPT;
VQ_API Stack_Tile_I *New_Stack_Tile_I(void) VQ_NOEXCEPT;

/* Sets the stack to null and the offset to 0 without killing the stack; null is ignored. */
VQ_API void Default_Stack_Tile(Stack_Tile *tile) VQ_NOEXCEPT;
VQ_API void Default_Stack_Tile_I(Stack_Tile_I *tile) VQ_NOEXCEPT;

/* Delete frees the record only; Kill cleans it (killing its stack) and frees it. Both ignore
   null. */
VQ_API void Delete_Stack_Tile(Stack_Tile *tile) VQ_NOEXCEPT;
VQ_API void Delete_Stack_Tile_I(Stack_Tile_I *tile) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Tile(Stack_Tile *tile) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Tile_I(Stack_Tile_I *tile) VQ_NOEXCEPT;

/* New tiles that take over stack, at offset[0..2] or (x, y, z). */
VQ_API Stack_Tile *Make_Stack_Tile(Stack *stack, const double *offset) VQ_NOEXCEPT;
VQ_API Stack_Tile *Make_Stack_Tile_D(Stack *stack, double x, double y, double z) VQ_NOEXCEPT;
VQ_API Stack_Tile_I *Make_Stack_Tile_I(Stack *stack, int x, int y, int z) VQ_NOEXCEPT;

/* The sizes of the tile's stack. */
VQ_API int Stack_Tile_I_Width(const Stack_Tile_I *tile) VQ_NOEXCEPT;
VQ_API int Stack_Tile_I_Height(const Stack_Tile_I *tile) VQ_NOEXCEPT;
VQ_API int Stack_Tile_I_Depth(const Stack_Tile_I *tile) VQ_NOEXCEPT;

/* The inclusive box the tile covers (Cuboid_I_Set_S from the offset and the stack's sizes), into
   box or, when box is null, a new Cuboid_I that the caller frees. Returns the box. */
VQ_API Cuboid_I *Stack_Tile_I_Boundbox(const Stack_Tile_I *tile, Cuboid_I *box) VQ_NOEXCEPT;

/* Not available in this library: the fatal ERROR_NA_FUNC (vq_error). */
VQ_API Stack_Tile *Read_Stack_Tile(const char *filePath) VQ_NOEXCEPT;
VQ_API Stack_Tile_I *Read_Stack_Tile_I(const char *filePath) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
