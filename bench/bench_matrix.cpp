// Matrix partial differences and element-wise products on a 512 x 512 x 256 float volume.
// Element i is hash(i) / 2^32 * 100 - 50 (hash(i) = i * 2654435761 mod 2^32); the second factor of
// the products is +1 or -1 by the lowest bit of hash(i + 1), so that repeated products neither
// overflow nor reach subnormal numbers. bench_matrix.py reproduces both for the numpy timings.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vq_fmatrix.h"

namespace {

constexpr dim_type width = 512;
constexpr dim_type height = 512;
constexpr dim_type depth = 256;

uint32_t hash(size_t i) { return static_cast<uint32_t>(i * 2654435761u); }

FMatrix *volume()
{
  FMatrix *m = Make_3d_FMatrix(width, height, depth);
  const size_t n = static_cast<size_t>(width) * height * depth;
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = static_cast<float>(static_cast<double>(hash(i)) / 4294967296.0 * 100.0 - 50.0);
  }
  return m;
}

FMatrix *signs()
{
  FMatrix *m = Make_3d_FMatrix(width, height, depth);
  const size_t n = static_cast<size_t>(width) * height * depth;
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = (hash(i + 1) & 1) != 0 ? 1.0f : -1.0f;
  }
  return m;
}

constexpr int64_t voxels = int64_t{width} * height * depth;

// Into a result made once, as the Hessian features reuse their component fields.
void BM_FMatrix_Partial_Diff(benchmark::State &state)
{
  FMatrix *m = volume();
  FMatrix *r = Copy_FMatrix(m);
  const auto dim = static_cast<ndim_type>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FMatrix_Partial_Diff(m, dim, r));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * voxels);
  Kill_FMatrix(r);
  Kill_FMatrix(m);
}

// A new result every call (result null). Given back with Free (second argument 0), the pool hands
// the same buffer to the next call; released with Kill (1), each call takes fresh memory from the
// system, as numpy.gradient allocates its output.
void BM_FMatrix_Partial_Diff_New(benchmark::State &state)
{
  FMatrix *m = volume();
  const auto dim = static_cast<ndim_type>(state.range(0));
  const bool fresh = state.range(1) != 0;
  for (auto _ : state) {
    FMatrix *r = FMatrix_Partial_Diff(m, dim, nullptr);
    benchmark::DoNotOptimize(r->array);
    if (fresh) {
      Kill_FMatrix(r);
    } else {
      Free_FMatrix(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * voxels);
  Kill_FMatrix(m);
}

void BM_FMatrix_Mul(benchmark::State &state)
{
  FMatrix *a = volume();
  FMatrix *b = signs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(FMatrix_Mul(a, b));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * voxels);
  Kill_FMatrix(a);
  Kill_FMatrix(b);
}

}  // namespace

BENCHMARK(BM_FMatrix_Partial_Diff)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FMatrix_Partial_Diff_New)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FMatrix_Mul)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
