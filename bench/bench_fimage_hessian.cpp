// El_Stack_F (Gaussian sigma 1: a 7^3 kernel by direct filtering, border correction, nine
// partial differences, the eigen solution score) and Stack_Pixel_Feature_F over every voxel, on a
// 256 x 256 x 64 GREY stack of hashed noise (voxel i = hash(i) mod 256), the input of
// peer_fimage_hessian.py.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_object_3d.h"

namespace {

constexpr int W = 256, H = 256, D = 64;

Stack *noise()
{
  Stack *s = Make_Stack(GREY, W, H, D);
  for (size_t i = 0; i < static_cast<size_t>(W) * H * D; ++i) {
    s->array[i] = static_cast<uint8_t>(vq_bench::hash(static_cast<uint32_t>(i)) % 256);
  }
  return s;
}

void BM_El_Stack_F(benchmark::State &state)
{
  Stack *s = noise();
  const double scale[3] = {1.0, 1.0, 1.0};
  FMatrix *result = nullptr;
  for (auto _ : state) {
    result = El_Stack_F(s, scale, result);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(W) * H * D);
  Kill_FMatrix(result);
  Kill_Stack(s);
}
BENCHMARK(BM_El_Stack_F)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stack_Pixel_Feature_F(benchmark::State &state)
{
  Stack *s = noise();
  const double scale[3] = {1.0, 1.0, 1.0};
  Object_3d *all = Make_Object_3d(static_cast<size_t>(W) * H * D, 26);
  size_t i = 0;
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x, ++i) {
        all->voxels[i][0] = x;
        all->voxels[i][1] = y;
        all->voxels[i][2] = z;
      }
    }
  }
  FMatrix *table = nullptr;
  for (auto _ : state) {
    table = Stack_Pixel_Feature_F(s, scale, all, table);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(W) * H * D);
  Kill_FMatrix(table);
  Kill_Object_3d(all);
  Kill_Stack(s);
}
BENCHMARK(BM_Stack_Pixel_Feature_F)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
