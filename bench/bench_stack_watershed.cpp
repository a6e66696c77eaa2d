// Stack_Watershed (conn 26, every level flooded) on GREY16 stacks of cones over hashed noise at
// S = 256 x 256 x 64, M = 512 x 512 x 100 and L = 1024 x 1024 x 200, reproduced by
// peer_stack_watershed.py: voxel i starts at hash(i) mod 256; cone b of w h d / 65536 (centre
// hash(5b) mod w, hash(5b+1) mod h, hash(5b+2) mod d, radius r = 10 + hash(5b+3) mod 20, peak
// p = 8000 + hash(5b+4) mod 50000) raises the voxels within r to at least 256 + p (r^2 - d^2) / r^2
// (integer division), and its centre is the seed of label b mod 244 + 1. The workspace and its link
// array are reused across iterations. Counters: voxels labelled, ns per voxel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack_watershed.h"

namespace {

using vq_bench::hash;

void cones(Stack *image, Stack *seeds)
{
  const long W = image->width, H = image->height, D = image->depth;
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
  const int W = static_cast<int>(state.range(0)), H = static_cast<int>(state.range(1)),
            D = static_cast<int>(state.range(2));
  const size_t n = static_cast<size_t>(W) * H * D;
  Stack *image = Make_Stack(GREY16, W, H, D);
  Stack_Watershed_Workspace *ws = Make_Stack_Watershed_Workspace(image);
  ws->mask = Make_Stack(GREY, W, H, D);
  cones(image, ws->mask);
  for (auto _ : state) {
    Kill_Stack(Stack_Watershed(image, ws));
  }
  Stack *out = Stack_Watershed(image, ws);
  size_t labelled = 0;
  for (size_t i = 0; i < n; ++i) {
    labelled += out->array[i] != 0;
  }
  Kill_Stack(out);
  state.counters["labelled"] = static_cast<double>(labelled);
  state.counters["ns_per_voxel"] =
      benchmark::Counter(static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  Kill_Stack_Watershed_Workspace(ws);
  Kill_Stack(image);
}
BENCHMARK(BM_Stack_Watershed)
    ->Args({256, 256, 64})
    ->Args({512, 512, 100})
    ->Args({1024, 1024, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
