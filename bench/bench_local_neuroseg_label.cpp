// Labelling a fitted segment into a mask, as the seed evaluation (Local_Neuroseg_Label_G after every
// seed) and the tracer (Local_Neuroseg_Label_W, option 1, after every step) do: segments of r1 2
// and 10 and h 11 and 30, turned (theta 0.7, psi -1.1), with their bottom at (256.3, 255.6, 40.2)
// in a 512 x 512 x 100 GREY stack. Items are the voxels of the segment's box (Neuroseg_Field_Range
// of the label model), so items per second give ns per box voxel. peer_local_neuroseg_label.py times
// the same Neurofilter support (or distance filter) and masked store in vectorised numpy, checked
// voxel for voxel against vastrel first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "image_lib.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_label.h"
#include "vq_workspace.h"

namespace {

Local_Neuroseg segment(const benchmark::State &state)
{
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  Set_Local_Neuroseg(&s, static_cast<double>(state.range(0)), 0, static_cast<double>(state.range(1)), 0.7, -1.1, 0,
                     0, 1, 256.3, 255.6, 40.2);
  return s;
}

int64_t box_voxels(const Neuroseg &seg)
{
  Field_Range r = {{0, 0, 0}, {0, 0, 0}};
  Neuroseg_Field_Range(&seg, &r, 1.0);
  return int64_t{r.size[0]} * r.size[1] * r.size[2];
}

Stack *mask_stack()
{
  Stack *stack = Make_Stack(GREY, 512, 512, 100);
  memset(stack->array, 0, size_t{512} * 512 * 100);
  return stack;
}

void BM_Label_G(benchmark::State &state)
{
  const Local_Neuroseg s = segment(state);
  Stack *stack = mask_stack();
  for (auto _ : state) {
    Local_Neuroseg_Label_G(&s, stack, -1, 1, 1.0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * box_voxels(s.seg));
  state.counters["box_voxels"] = static_cast<double>(box_voxels(s.seg));
  Kill_Stack(stack);
}

void BM_Label_W(benchmark::State &state)
{
  const Local_Neuroseg s = segment(state);
  Stack *stack = mask_stack();
  Locseg_Label_Workspace ws;
  Default_Locseg_Label_Workspace(&ws);
  ws.option = 1;
  ws.value = 1;
  Neuroseg model = s.seg;
  Neuroseg_Swell(&model, ws.sratio, ws.sdiff, ws.slimit);
  for (auto _ : state) {
    Local_Neuroseg_Label_W(&s, stack, 1.0, &ws);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * box_voxels(model));
  state.counters["box_voxels"] = static_cast<double>(box_voxels(model));
  Kill_Stack(stack);
}

void shapes(benchmark::internal::Benchmark *b)
{
  b->ArgNames({"r1", "h"});
  for (int r : {2, 10}) {
    for (int h : {11, 30}) {
      b->Args({r, h});
    }
  }
}

BENCHMARK(BM_Label_G)->Apply(shapes);
BENCHMARK(BM_Label_W)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
