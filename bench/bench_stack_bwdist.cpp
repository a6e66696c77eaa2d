// Distance transforms of 512 x 512 x 100 and 256^3 GREY stacks of random balls filling about half
// the volume: the float transform without and with labels, and the padded 16-bit transform.
// Inputs (reproduced by peer_stack_bwdist.py): hash(k) is the 32-bit "lowbias32" mix; ball i
// (of volume / 7200) has centre (hash(4i) mod w, hash(4i+1) mod h, hash(4i+2) mod d) and radius
// 4 + hash(4i+3) mod 12; voxels within the radius of a centre are 1, the others 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack_bwdist.h"

namespace {

using vq_bench::hash;

Stack *balls(int w, int h, int d) { return vq_bench::random_balls(w, h, d); }

void set_counters(benchmark::State &state, const Stack *s)
{
  const size_t n = static_cast<size_t>(s->width) * s->height * s->depth;
  size_t fg = 0;
  for (size_t i = 0; i < n; ++i) {
    fg += s->array[i];
  }
  state.counters["foreground"] = static_cast<double>(fg);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_Stack_Bwdist_L(benchmark::State &state)
{
  Stack *in = balls(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  const bool labels = state.range(3) != 0;
  std::vector<long> label(labels ? static_cast<size_t>(in->width) * in->height * in->depth : 0);
  for (auto _ : state) {
    Stack *out = Stack_Bwdist_L(in, nullptr, labels ? label.data() : nullptr);
    benchmark::DoNotOptimize(out->array);
    Kill_Stack(out);
  }
  set_counters(state, in);
  Kill_Stack(in);
}

void BM_Stack_Bwdist_L_U16(benchmark::State &state)
{
  Stack *in = balls(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  for (auto _ : state) {
    Stack *out = Stack_Bwdist_L_U16(in, nullptr, 0);
    benchmark::DoNotOptimize(out->array);
    Kill_Stack(out);
  }
  set_counters(state, in);
  Kill_Stack(in);
}

void grid(benchmark::internal::Benchmark *b, bool labels)
{
  for (int l = 0; l <= (labels ? 1 : 0); ++l) {
    b->Args({512, 512, 100, l});
    b->Args({256, 256, 256, l});
  }
  b->ArgNames({"w", "h", "d", "labels"})->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

BENCHMARK(BM_Stack_Bwdist_L)->Apply([](benchmark::internal::Benchmark *b) { grid(b, true); });
BENCHMARK(BM_Stack_Bwdist_L_U16)->Apply([](benchmark::internal::Benchmark *b) { grid(b, false); });

}  // namespace

BENCHMARK_MAIN();
