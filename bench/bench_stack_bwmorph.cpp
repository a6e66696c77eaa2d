// Erosion and dilation of a 512 x 512 x 100 GREY mask of random balls (the input of
// bench_stack_bwdist.cpp, reproduced by peer_stack_bwmorph.py) by the 3 x 3 x 3 cuboid and the
// balls of radius 1 and 2: the hit-or-miss erosion, the dilation from the perimeter, and the
// box-count erosion and its dual for the cuboid. The box-count forms print two lines per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack_bwmorph.h"

namespace {

using vq_bench::hash;

Stack *balls(int w, int h, int d) { return vq_bench::random_balls(w, h, d); }

// Element 0: 3 x 3 x 3 cuboid; r > 0: the ball of radius r.
Struct_Element *element(int64_t code) { return code == 0 ? Make_Cuboid_Se(3, 3, 3) : Make_Ball_Se(static_cast<int>(code)); }

template <Stack *(*Op)(const Stack *, Stack *, const Struct_Element *)>
void BM_Morph(benchmark::State &state)
{
  Stack *in = balls(512, 512, 100);
  Struct_Element *se = element(state.range(0));
  Stack *out = Make_Stack(GREY, in->width, in->height, in->depth);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Op(in, out, se)->array);
  }
  const size_t n = static_cast<size_t>(in->width) * in->height * in->depth;
  size_t fg = 0;
  for (size_t i = 0; i < n; ++i) {
    fg += in->array[i];
  }
  state.counters["foreground"] = static_cast<double>(fg);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  Kill_Stack(out);
  Kill_Struct_Element(se);
  Kill_Stack(in);
}

BENCHMARK_TEMPLATE(BM_Morph, Stack_Erode)->ArgName("se")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph, Stack_Dilate)->ArgName("se")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph, Stack_Erode_Fast)->ArgName("se")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph, Stack_Dilate_Fast)->ArgName("se")->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
