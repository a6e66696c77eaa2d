#include "vq_image_io.h"

#include <cstring>

#include "vq_stack_raw.h"
#include "vqp_stack_raw.hpp"

namespace {

// 1 when the path ends in `tail` and has at least min_length characters.
bool ends_with(const char *path, const char *tail, size_t min_length)
{
  const size_t n = strlen(path);
  const size_t t = strlen(tail);
  return n >= min_length && n >= t && memcmp(path + n - t, tail, t) == 0;
}

}  // namespace

extern "C" int Is_Raw(const char *filepath) noexcept
{
  return ends_with(filepath, ".raw", 5) || ends_with(filepath, ".RAW", 5) || ends_with(filepath, ".kzmraw", 8) ||
         ends_with(filepath, ".KZMRAW", 8);
}

extern "C" int Is_Kzmpbd(const char *filepath) noexcept
{
  return ends_with(filepath, ".kzmpbd", 8) || ends_with(filepath, ".KZMPBD", 8) || ends_with(filepath, ".pbd", 4) ||
         ends_with(filepath, ".PBD", 4);
}

extern "C" Mc_Stack *Read_Mc_Stack(const char *filepath, int channel) noexcept
{
  if (Is_Raw(filepath)) {
    return vq::read_raw_mc_stack(filepath, channel);
  }
  if (Is_Kzmpbd(filepath)) {
    return Read_Kzmpbd(filepath, channel);
  }
  return nullptr;
}

extern "C" void Write_Mc_Stack(const char *filepath, const Mc_Stack *stack, const char *metafile) noexcept
{
  (void)metafile;
  if (Is_Raw(filepath)) {
    vq::write_raw_mc_stack(filepath, stack);
  }
}
