// Whole-stack passes on 512 x 512 x 100 GREY and GREY16 stacks: extremes with index, sum,
// variance, histogram, thresholding, binarizing, intermeans selection and regional maxima (26).
// Input (reproduced by peer_stack_stat.py): voxel i holds lowbias32(i) masked to the kind's range.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack.h"
#include "vq_stack_lib.h"
#include "vq_stack_stat.h"
#include "vq_stack_threshold.h"

namespace {

constexpr int W = 512, H = 512, D = 100;

using vq_bench::hash;

Stack *noise(int kind)
{
  Stack *s = Make_Stack(kind, W, H, D);
  const size_t n = size_t{W} * H * D;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = hash(static_cast<uint32_t>(i));
    if (kind == GREY) {
      s->array[i] = static_cast<uint8_t>(v & 0xffu);
    } else {
      const uint16_t u = static_cast<uint16_t>(v & 0xffffu);
      memcpy(s->array + 2 * i, &u, 2);
    }
  }
  return s;
}

// The threshold applied by the thresholding passes: the middle of the kind's range.
int middle(int kind) { return kind == GREY ? 127 : 32767; }

template <typename F>
void run(benchmark::State &state, F f)
{
  const int kind = static_cast<int>(state.range(0));
  Stack *s = noise(kind);
  for (auto _ : state) {
    f(s, kind);
  }
  const int64_t n = int64_t{W} * H * D;
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * kind);
  Kill_Stack(s);
}

void BM_Stack_Max(benchmark::State &state)
{
  run(state, [](Stack *s, int) {
    size_t index = 0;
    benchmark::DoNotOptimize(Stack_Max(s, &index));
    benchmark::DoNotOptimize(index);
  });
}

void BM_Stack_Sum(benchmark::State &state)
{
  run(state, [](Stack *s, int) { benchmark::DoNotOptimize(Stack_Sum(s)); });
}

void BM_Stack_Var(benchmark::State &state)
{
  run(state, [](Stack *s, int) { benchmark::DoNotOptimize(Stack_Var(s)); });
}

void BM_Stack_Hist(benchmark::State &state)
{
  run(state, [](Stack *s, int) {
    int *h = Stack_Hist(s);
    benchmark::DoNotOptimize(h);
    free(h);
  });
}

// In place, so every iteration after the first meets an already thresholded stack: the same pass.
void BM_Stack_Threshold(benchmark::State &state)
{
  run(state, [](Stack *s, int kind) { benchmark::DoNotOptimize(Stack_Threshold(s, middle(kind))); });
}

// In place as well: after the first iteration the stack holds 0 and 1, the same pass.
void BM_Stack_Threshold_Binarize(benchmark::State &state)
{
  run(state, [](Stack *s, int kind) {
    Stack_Threshold_Binarize(s, middle(kind));
    benchmark::DoNotOptimize(s->array);
  });
}

void BM_Stack_Find_Threshold_RC(benchmark::State &state)
{
  run(state, [](Stack *s, int kind) { benchmark::DoNotOptimize(Stack_Find_Threshold_RC(s, 0, kind == GREY ? 255 : 65535)); });
}

void BM_Stack_Locmax_Region(benchmark::State &state)
{
  run(state, [](Stack *s, int) {
    Stack *r = Stack_Locmax_Region(s, 26);
    benchmark::DoNotOptimize(r->array);
    Kill_Stack(r);
  });
}

// Second argument: the option (CENTER 0, NONFLAT 2, SINGLE 6).
void BM_Stack_Local_Max(benchmark::State &state)
{
  const int option = static_cast<int>(state.range(1));
  run(state, [option](Stack *s, int) {
    Stack *m = Stack_Local_Max(s, nullptr, option);
    benchmark::DoNotOptimize(m->array);
    Kill_Stack(m);
  });
}

}  // namespace

BENCHMARK(BM_Stack_Max)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Sum)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Var)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Hist)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Threshold)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Threshold_Binarize)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Find_Threshold_RC)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Locmax_Region)->ArgName("kind")->Arg(GREY)->Arg(GREY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Local_Max)
    ->ArgNames({"kind", "option"})
    ->ArgsProduct({{GREY, GREY16}, {STACK_LOCMAX_CENTER, STACK_LOCMAX_NONFLAT, STACK_LOCMAX_SINGLE}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
