// Stack_Watershed (conn 26, every level flooded) on a 512 x 512 x 100 GREY16 stack of 400 cones
// over hashed noise, reproduced by peer_stack_watershed.py: voxel i starts at hash(i) mod 256;
// cone b (centre hash(5b) mod w, hash(5b+1) mod h, hash(5b+2) mod d, radius r = 10 + hash(5b+3)
// mod 20, peak p = 8000 + hash(5b+4) mod 50000) raises the voxels within r to at least
// 256 + p (r^2 - d^2) / r^2 (integer division), and its centre is the seed of label b mod 244 + 1.
// The workspace and its link array are reused across iterations. Counter: voxels labelled.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack_watershed.h"

namespace {

using vq_bench::hash;

constexpr int W = 512, H = 512, D = 100;

void cones(Stack *image, Stack *seeds)
{
  const size_t n = static_cast<size_t>(W) * H * D;
  uint16_t *v = reinterpret_cast<uint16_t *>(image->array);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<uint16_t>(hash(static_cast<uint32_t>(i)) % 256);
  }
  memset(seeds->array, 0, n);
  for (uint32_t b = 0; b < n / 65536; ++b) {
    const long cx = hash(5 * b) % W, cy = hash(5 * b + 1) % H, cz = hash(5 * b + 2) % D;
    const long r = 10 + hash(5 * b + 3) % 20, p = 8000 + hash(5 * b + 4) % 50000;
    for (long z = cz - r; z <= cz + r; ++z) {
      for (long y = cy - r; y <= cy + r; ++y) {
        for (long x = cx - r; x <= cx + r; ++x) {
          const long d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
          if (x >= 0 && x < W && y >= 0 && y < H && z >= 0 && z < D && d2 <= r * r) {
            const size_t at = x + W * (y + static_cast<size_t>(H) * z);
            const long c = 256 + p * (r * r - d2) / (r * r);
            if (c > v[at]) {
              v[at] = static_cast<uint16_t>(c);
            }
          }
        }
      }
    }
    seeds->array[cx + W * (cy + static_cast<size_t>(H) * cz)] = static_cast<uint8_t>(b % 244 + 1);
  }
}

void BM_Stack_Watershed(benchmark::State &state)
{
  Stack *image = Make_Stack(GREY16, W, H, D);
  Stack_Watershed_Workspace *ws = Make_Stack_Watershed_Workspace(image);
  ws->mask = Make_Stack(GREY, W, H, D);
  cones(image, ws->mask);
  for (auto _ : state) {
    Kill_Stack(Stack_Watershed(image, ws));
  }
  Stack *out = Stack_Watershed(image, ws);
  size_t labelled = 0;
  for (size_t i = 0; i < static_cast<size_t>(W) * H * D; ++i) {
    labelled += out->array[i] != 0;
  }
  Kill_Stack(out);
  state.counters["labelled"] = static_cast<double>(labelled);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(W) * H * D);
  Kill_Stack_Watershed_Workspace(ws);
  Kill_Stack(image);
}
BENCHMARK(BM_Stack_Watershed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
