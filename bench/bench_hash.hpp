// The 32-bit "lowbias32" integer mix that the benchmarks and their Python peers generate inputs
// from.
#pragma once

#include <cstdint>

namespace vq_bench {

inline uint32_t hash(uint32_t x)
{
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

}  // namespace vq_bench
