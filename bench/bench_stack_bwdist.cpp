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

Stack *balls(int w, int h, int d)
{
  Stack *s = Make_Stack(GREY, w, h, d);
  const size_t n = static_cast<size_t>(w) * h * d;
  for (size_t i = 0; i < n; ++i) {
    s->array[i] = 0;
  }
  const uint32_t count = static_cast<uint32_t>(n / 7200);
  for (uint32_t b = 0; b < count; ++b) {
    const long cx = hash(4 * b) % w, cy = hash(4 * b + 1) % h, cz = hash(4 * b + 2) % d;
    const long r = 4 + hash(4 * b + 3) % 12;
    for (long z = cz - r; z <= cz + r; ++z) {
      for (long y = cy - r; y <= cy + r; ++y) {
        for (long x = cx - r; x <= cx + r; ++x) {
          if (x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d &&
              (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
            s->array[x + w * (y + static_cast<size_t>(h) * z)] = 1;
          }
        }
      }
    }
  }
  return s;
}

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
