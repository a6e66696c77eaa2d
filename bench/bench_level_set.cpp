// Build_3D_Component_Tree on the smoothed-noise stack of bench_smoothed.hpp (one pass of the box
// mean), reproduced by peer_level_set.py. Argument: connectivity (6 or 26). The tree is given
// back to the pool between iterations, so its node array is reused. Counter: level sets, walked
// through Level_Set_Child and Level_Set_Sibling after the timed builds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_smoothed.hpp"
#include "image_lib.h"
#include "level_set.h"

namespace {

int count_level_sets()
{
  int count = 0;
  std::vector<Level_Set *> todo{Level_Set_Root()};
  while (!todo.empty()) {
    Level_Set *r = todo.back();
    todo.pop_back();
    ++count;
    for (Level_Set *c = Level_Set_Child(r); c != nullptr; c = Level_Set_Sibling(c)) {
      todo.push_back(c);
    }
  }
  return count;
}

void BM_Build_3D_Component_Tree(benchmark::State &state)
{
  const int conn = static_cast<int>(state.range(0));
  Stack *stack = vq_bench::smoothed(1);
  for (auto _ : state) {
    Component_Tree *tree = Build_3D_Component_Tree(stack, conn == 6);
    Free_Component_Tree(tree);
  }
  Component_Tree *tree = Build_3D_Component_Tree(stack, conn == 6);
  state.counters["sets"] = count_level_sets();
  Kill_Component_Tree(tree);
  Reset_Component_Tree();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * vq_bench::W * vq_bench::H * vq_bench::D);
  Kill_Stack(stack);
}
BENCHMARK(BM_Build_3D_Component_Tree)->Arg(6)->Arg(26)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
