// Inputs shared by the benchmarks and reproduced by their peer scripts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_lib.h"

namespace vq_bench {

// ((k m) mod 2^32) / 2^32.
inline double unit(uint64_t k, uint64_t m) { return static_cast<double>(static_cast<uint32_t>(k * m)) / 4294967296.0; }

// A w x h x d stack, voxel i = unit(i, 2654435761) times 256 (GREY) or 1000 (FLOAT32).
inline Stack *hashed_stack(int kind, int w, int h, int d)
{
  Stack *s = Make_Stack(kind, w, h, d);
  const size_t n = static_cast<size_t>(w) * h * d;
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

// The same of 512 x 512 x 100 voxels.
inline Stack *hashed_stack(int kind) { return hashed_stack(kind, 512, 512, 100); }

}  // namespace vq_bench
