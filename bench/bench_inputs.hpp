// Inputs shared by the benchmarks and reproduced by their peer scripts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_lib.h"

namespace vq_bench {

// ((k m) mod 2^32) / 2^32.
inline double unit(uint64_t k, uint64_t m) { return static_cast<double>(static_cast<uint32_t>(k * m)) / 4294967296.0; }

// A 512 x 512 x 100 stack, voxel i = unit(i, 2654435761) times 256 (GREY) or 1000 (FLOAT32).
inline Stack *hashed_stack(int kind)
{
  Stack *s = Make_Stack(kind, 512, 512, 100);
  const size_t n = size_t{512} * 512 * 100;
  for (size_t i = 0; i < n; ++i) {
    const double u = unit(i, 2654435761u);
    if (kind == GREY) {
      s->array[i] = static_cast<uint8_t>(u * 256);
    } else {
      reinterpret_cast<float *>(s->array)[i] = static_cast<float>(u * 1000);
    }
  }
  return s;
}

}  // namespace vq_bench
