// Build_3D_Watershed on the smoothed-noise stack of bench_smoothed.hpp, reproduced by
// peer_water_shed.py. Arguments: passes of the box mean, connectivity (6 or 26). The build writes
// "watershed.tif" into the working directory, which is part of what is timed. Counter: basins.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_smoothed.hpp"
#include "image_lib.h"
#include "water_shed.h"

namespace {

using vq_bench::smoothed;

void BM_Build_3D_Watershed(benchmark::State &state)
{
  const int passes = static_cast<int>(state.range(0));
  const int conn = static_cast<int>(state.range(1));
  Stack *stack = smoothed(passes);
  int basins = 0;
  for (auto _ : state) {
    Watershed_3D *shed = Build_3D_Watershed(stack, conn == 6);
    basins = shed != nullptr ? shed->nbasins : -1;
    if (shed != nullptr) {
      Free_Watershed_3D(shed);
    }
  }
  state.counters["basins"] = basins;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * vq_bench::W * vq_bench::H * vq_bench::D);
  Kill_Stack(stack);
}
BENCHMARK(BM_Build_3D_Watershed)
    ->Args({1, 6})
    ->Args({1, 26})
    ->Args({2, 6})
    ->Args({2, 26})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
