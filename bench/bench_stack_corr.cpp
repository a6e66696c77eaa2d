// The direct box correlation of the registration's fine search: two 256 x 256 x 64 stacks (GREY
// and FLOAT32, voxel i = unit(i, 2654435761) times 256 or 1000, reproduced by peer_stack_corr.py)
// over the (2m + 1)^3 positions around their zero shift, through both members; the normalised box
// correlation and the whole fine search of Align_Stack_MR_F on the same stacks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "bench_inputs.hpp"
#include "image_lib.h"
#include "vq_dimage_lib.h"
#include "vq_fimage_lib.h"

namespace {

using vq_bench::hashed_stack;

// The three sizes multiply to 4,194,304 voxels per stack, the factor that turns a number of
// positions into items in the counters below.
constexpr int kW = 256, kH = 256, kD = 64;

// Part is either member of the pair; both take the same arguments, and auto lets the result
// pointer be of either element type. Both stacks come from the same generator call, so they are
// equal. The result is released with free in each iteration, inside the timing.
template <typename Part>
void run_part(benchmark::State &state, Part part)
{
  Stack *s1 = hashed_stack(static_cast<int>(state.range(0)), kW, kH, kD);
  Stack *s2 = hashed_stack(static_cast<int>(state.range(0)), kW, kH, kD);
  const int m = static_cast<int>(state.range(1));
  // In the full correlation the zero shift sits at size - 1 on each axis, here (255, 255, 63).
  // With m = 2 the box runs from (253, 253, 61) to (257, 257, 65), both ends included, which makes
  // 5 x 5 x 5 = 125 positions.
  int start[3] = {kW - 1 - m, kH - 1 - m, kD - 1 - m};
  int end[3] = {kW - 1 + m, kH - 1 + m, kD - 1 + m};
  for (auto _ : state) {
    auto *r = part(s1, s2, start, end);
    benchmark::DoNotOptimize(r);
    free(r);
  }
  // Widening the first factor keeps the products in 64 bits: m = 4 gives 729 positions, and 729 x
  // 4,194,304 is about 3.06e9, beyond a 32-bit int. The count takes full overlap at every
  // position, though a shifted one overlaps less, so the rate is nominal.
  const int64_t positions = int64_t{2 * m + 1} * (2 * m + 1) * (2 * m + 1);
  state.SetItemsProcessed(state.iterations() * positions * kW * kH * kD);
  Kill_Stack(s1);
  Kill_Stack(s2);
}

void BM_Correlate_Stack_Part_F(benchmark::State &state) { run_part(state, Correlate_Stack_Part_F); }
void BM_Correlate_Stack_Part_D(benchmark::State &state) { run_part(state, Correlate_Stack_Part_D); }

void BM_Normcorr_Stack_Part_F(benchmark::State &state)
{
  Stack *s1 = hashed_stack(static_cast<int>(state.range(0)), kW, kH, kD);
  Stack *s2 = hashed_stack(static_cast<int>(state.range(0)), kW, kH, kD);
  const int m = static_cast<int>(state.range(1));
  int start[3] = {kW - 1 - m, kH - 1 - m, kD - 1 - m};
  int end[3] = {kW - 1 + m, kH - 1 + m, kD - 1 + m};
  for (auto _ : state) {
    FMatrix *r = Normcorr_Stack_Part_F(s1, s2, 1, start, end);
    benchmark::DoNotOptimize(r->array);
    Kill_FMatrix(r);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{2 * m + 1} * (2 * m + 1) * (2 * m + 1) * kW * kH * kD);
  Kill_Stack(s1);
  Kill_Stack(s2);
}

void BM_Align_Stack_MR_F(benchmark::State &state)
{
  Stack *s1 = hashed_stack(static_cast<int>(state.range(0)), kW, kH, kD);
  Stack *s2 = hashed_stack(static_cast<int>(state.range(0)), kW, kH, kD);
  for (auto _ : state) {
    // Declared inside the loop so that each iteration starts from the same interval and offset,
    // whatever the call leaves in the arrays.
    int intv[3] = {1, 1, 1}, offset[3] = {1, -1, 0};
    benchmark::DoNotOptimize(Align_Stack_MR_F(s1, s2, intv, 2, nullptr, offset, nullptr));
  }
  Kill_Stack(s1);
  Kill_Stack(s2);
}

void grid(benchmark::internal::Benchmark *b)
{
  b->ArgNames({"kind", "m"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int kind : {GREY, FLOAT32}) {
    for (int m : {2, 4}) {
      b->Args({kind, m});
    }
  }
}

BENCHMARK(BM_Correlate_Stack_Part_F)->Apply(grid);
BENCHMARK(BM_Correlate_Stack_Part_D)->Apply(grid);
BENCHMARK(BM_Normcorr_Stack_Part_F)->ArgNames({"kind", "m"})->Args({GREY, 2})->Args({FLOAT32, 2})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Align_Stack_MR_F)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
