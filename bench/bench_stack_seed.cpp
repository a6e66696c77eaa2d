// Stack_Seed (method 1: 3-D distance, regional maxima, one central voxel per region) on a
// 512 x 512 x 100 GREY mask of random balls, the input of bench_stack_objlabel.cpp (reproduced by
// peer_stack_seed.py): ball i (of volume / 7200) has centre (hash(4i) mod w, hash(4i+1) mod h,
// hash(4i+2) mod d) and radius 4 + hash(4i+3) mod 12. The workspace is reused across iterations,
// its distance map serving as the output of the next call. Counter: seeds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_stack_seed.h"

namespace {

using vq_bench::hash;

constexpr int W = 512, H = 512, D = 100;

Stack *balls() { return vq_bench::random_balls(W, H, D); }

void BM_Stack_Seed(benchmark::State &state)
{
  Stack *mask = balls();
  Stack_Seed_Workspace *ws = New_Stack_Seed_Workspace();
  ws->with_boundary = 1;
  int seeds = 0;
  for (auto _ : state) {
    Geo3d_Scalar_Field *f = Stack_Seed(mask, ws);
    seeds = f->size;
    Kill_Geo3d_Scalar_Field(f);
  }
  state.counters["seeds"] = seeds;
  Kill_Stack_Seed_Workspace(ws);
  Kill_Stack(mask);
}
BENCHMARK(BM_Stack_Seed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
