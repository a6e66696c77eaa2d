// Building a segment's filter field, the step that runs once per objective evaluation of every fit:
// Neuroseg_Field_S_Fast into a given field (no allocation) for a cylinder (r1 3, h 11, untouched)
// and for a turned, bent cone (r1 2, c 0.1, h 11, theta 0.7, psi -1.1, curvature 0.6, alpha 0.4,
// scale 1.5), the standard builder beside it, and Stack_Points_Sampling of the cylinder's 2,343
// points placed in a cache-resident 64 x 64 x 32 GREY stack (voxel i = i * 2654435761 mod 2^32
// scaled to 0..255): a fit evaluation samples those points once per field it builds. Neurofilter
// over the cone's voxel box is timed per voxel. peer_neuroseg_field.py builds the same fields with
// vectorised numpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image_lib.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg.h"
#include "vq_stack_sampling.h"

namespace {

const Neuroseg cylinder = {3, 0, 11, 0, 0, 0, 0, 1};
const Neuroseg cone = {2, 0.1, 11, 0.7, -1.1, 0.6, 0.4, 1.5};

const Neuroseg &shape(const benchmark::State &state) { return state.range(0) == 0 ? cylinder : cone; }

void BM_Field_S_Fast(benchmark::State &state)
{
  const Neuroseg &seg = shape(state);
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(11 * NEUROSEG_SLICE_FIELD_LENGTH);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Neuroseg_Field_S_Fast(&seg, nullptr, field));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * field->size);
  Kill_Geo3d_Scalar_Field(field);
}

void BM_Field_S(benchmark::State &state)
{
  const Neuroseg &seg = shape(state);
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(11 * NEUROSEG_SLICE_FIELD_LENGTH);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Neuroseg_Field_S(&seg, nullptr, field));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * field->size);
  Kill_Geo3d_Scalar_Field(field);
}

void BM_Sampling_Cylinder_Field(benchmark::State &state)
{
  Stack *stack = Make_Stack(GREY, 64, 64, 32);
  for (size_t i = 0; i < size_t{64} * 64 * 32; ++i) {
    stack->array[i] = static_cast<uint8_t>(static_cast<uint32_t>(i * 2654435761u) >> 24);
  }
  Geo3d_Scalar_Field *field = Neuroseg_Field_S_Fast(&cylinder, nullptr, nullptr);
  Geo3d_Scalar_Field_Translate(field, 32.3, 31.7, 10.2);
  std::vector<double> signal(static_cast<size_t>(field->size));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Stack_Points_Sampling(stack, reinterpret_cast<const double *>(field->points), field->size, signal.data()));
  }
  state.SetItemsProcessed(state.iterations() * field->size);
  Kill_Geo3d_Scalar_Field(field);
  Kill_Stack(stack);
}

void BM_Neurofilter(benchmark::State &state)
{
  const Neuroseg &seg = shape(state);
  Field_Range range;
  Neuroseg_Field_Range(&seg, &range, 1.0);
  const size_t n = size_t(range.size[0]) * size_t(range.size[1]) * size_t(range.size[2]);
  std::vector<double> filter(n);
  const double offpos[3] = {0.3, -0.2, 0.1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Neurofilter(&seg, filter.data(), nullptr, &range, offpos, 1.0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  state.counters["voxels"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_Field_S_Fast)->ArgName("cone")->Arg(0)->Arg(1);
BENCHMARK(BM_Field_S)->ArgName("cone")->Arg(0)->Arg(1);
BENCHMARK(BM_Sampling_Cylinder_Field);
BENCHMARK(BM_Neurofilter)->ArgName("cone")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
