#include "vq_stack_tile.h"

#include <cstdio>

#include "vq_stack_io.h"
#include "vqp_locale.hpp"

namespace {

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
  const vq::C_Locale_Scope c_locale;
  Print_Stack_Info(tile->stack);
  printf("Offset: %g, %g, %g\n", tile->offset[0], tile->offset[1], tile->offset[2]);
}

extern "C" void Print_Stack_Tile_I(const Stack_Tile_I *tile) noexcept
{
  Print_Stack_Info(tile->stack);
  printf("Offset: %d, %d, %d\n", tile->offset[0], tile->offset[1], tile->offset[2]);
}
