/*
 * Creates, prints and releases tiles that pair a Stack with an offset, in a real and an integer
 * form. Cleaning, allocating, resetting and killing are each written once as a template, and the
 * exported C functions instantiate them for the two record types. A tile made by New_ or Make_
 * ends in Kill_, which takes its stack along, or in Delete_, which leaves the stack to whoever
 * still holds its pointer.
 */
#include "vq_stack_tile.h"

#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_stack_io.h"
#include "vqp_locale.hpp"

namespace {

// Works on the record's contents only, so it also suits tiles stored by value in an array. The
// final reset drops the killed stack's pointer, so a second clean finds null and kills nothing
// twice.
template <typename Tile>
void clean_tile(Tile *tile) noexcept
{
  if (tile == nullptr) {
    return;
  }
  if (tile->stack != nullptr) {
    Kill_Stack(tile->stack);
  }
  *tile = Tile{};
}

}  // namespace

extern "C" void Clean_Stack_Tile(Stack_Tile *tile) noexcept { clean_tile(tile); }
extern "C" void Clean_Stack_Tile_I(Stack_Tile_I *tile) noexcept { clean_tile(tile); }

extern "C" void Print_Stack_Tile(const Stack_Tile *tile) noexcept
{
  // %g takes its decimal separator from the locale, so this object must live until printf is done;
  // the %d version needs none.
  const vq::C_Locale_Scope c_locale;
  Print_Stack_Info(tile->stack);
  printf("Offset: %g, %g, %g\n", tile->offset[0], tile->offset[1], tile->offset[2]);
}

extern "C" void Print_Stack_Tile_I(const Stack_Tile_I *tile) noexcept
{
  Print_Stack_Info(tile->stack);
  printf("Offset: %d, %d, %d\n", tile->offset[0], tile->offset[1], tile->offset[2]);
}

namespace {

template <typename Tile>
Tile *new_tile(const char *label) noexcept
{
  Tile *tile = static_cast<Tile *>(Guarded_Malloc(sizeof(Tile), label));
  *tile = Tile{};
  return tile;
}

template <typename Tile>
void default_tile(Tile *tile) noexcept
{
  // A stack reachable only through this tile is lost here, so keep its pointer elsewhere first.
  if (tile != nullptr) {
    *tile = Tile{};
  }
}

template <typename Tile>
void kill_tile(Tile *tile) noexcept
{
  // Cleaning must come first because it reads tile->stack from the record that free releases.
  clean_tile(tile);
  free(tile);
}

}  // namespace

extern "C" Stack_Tile *New_Stack_Tile(void) noexcept { return new_tile<Stack_Tile>("New_Stack_Tile"); }
extern "C" Stack_Tile_I *New_Stack_Tile_I(void) noexcept { return new_tile<Stack_Tile_I>("New_Stack_Tile_I"); }
extern "C" void Default_Stack_Tile(Stack_Tile *tile) noexcept { default_tile(tile); }
extern "C" void Default_Stack_Tile_I(Stack_Tile_I *tile) noexcept { default_tile(tile); }
extern "C" void Delete_Stack_Tile(Stack_Tile *tile) noexcept { free(tile); }
extern "C" void Delete_Stack_Tile_I(Stack_Tile_I *tile) noexcept { free(tile); }
extern "C" void Kill_Stack_Tile(Stack_Tile *tile) noexcept { kill_tile(tile); }
extern "C" void Kill_Stack_Tile_I(Stack_Tile_I *tile) noexcept { kill_tile(tile); }

extern "C" Stack_Tile *Make_Stack_Tile(Stack *stack, const double *offset) noexcept
{
  return Make_Stack_Tile_D(stack, offset[0], offset[1], offset[2]);
}

extern "C" Stack_Tile *Make_Stack_Tile_D(Stack *stack, double x, double y, double z) noexcept
{
  Stack_Tile *tile = New_Stack_Tile();
  *tile = Stack_Tile{stack, {x, y, z}};
  return tile;
}

extern "C" Stack_Tile_I *Make_Stack_Tile_I(Stack *stack, int x, int y, int z) noexcept
{
  Stack_Tile_I *tile = New_Stack_Tile_I();
  *tile = Stack_Tile_I{stack, {x, y, z}};
  return tile;
}

extern "C" int Stack_Tile_I_Width(const Stack_Tile_I *tile) noexcept { return tile->stack->width; }
extern "C" int Stack_Tile_I_Height(const Stack_Tile_I *tile) noexcept { return tile->stack->height; }
extern "C" int Stack_Tile_I_Depth(const Stack_Tile_I *tile) noexcept { return tile->stack->depth; }

extern "C" Cuboid_I *Stack_Tile_I_Boundbox(const Stack_Tile_I *tile, Cuboid_I *box) noexcept
{
  if (box == nullptr) {
    box = New_Cuboid_I();
  }
  // For example, offset 10 with width 5 covers x from 10 to 14.
  Cuboid_I_Set_S(box, tile->offset[0], tile->offset[1], tile->offset[2], tile->stack->width, tile->stack->height,
                 tile->stack->depth);
  return box;
}

extern "C" Stack_Tile *Read_Stack_Tile(const char *) noexcept { vq_error(ERROR_NA_FUNC); }
extern "C" Stack_Tile_I *Read_Stack_Tile_I(const char *) noexcept { vq_error(ERROR_NA_FUNC); }
