// The fast filter of 256 x 256 x 128 GREY and FLOAT32 stacks through both members with a unit
// Gaussian (7^3 terms, separable: three passes) and a Mexican hat of sigma 2 (13^3 terms, the
// direct filter); Gaussians of sigma 1, 2 and 4 (7^3, 13^3, 25^3) on GREY stacks of S 256 x 256 x
// 64, M 512 x 512 x 100 and L 1024 x 1024 x 200 voxels through the fast filter of both members,
// into an output made and touched before the timing; the in-place image convolution of a 4096^2
// FLOAT32 image with a 7 x 7 Gaussian, and box smoothing of 512 x 512 x 100 stacks.
// Inputs (reproduced by peer_fimage_lib.py): voxel i is unit(i, 2654435761) times 256 (GREY) or
// 1000 (FLOAT32).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_inputs.hpp"
#include "image_filters.h"
#include "image_lib.h"
#include "vq_dimage_lib.h"
#include "vq_fimage_lib.h"

namespace {

using vq_bench::hashed_stack;

template <typename M, typename Gauss, typename Hat, typename Filter, typename Kill>
void run_filter(benchmark::State &state, Gauss gauss, Hat hat, Filter filter, Kill kill)
{
  Stack *in = hashed_stack(static_cast<int>(state.range(0)), 256, 256, 128);
  const double sigma[3] = {1.0, 1.0, 1.0};
  M *kernel = state.range(1) == 0 ? gauss(sigma, nullptr) : hat(2.0, nullptr);
  M *out = nullptr;
  for (auto _ : state) {
    out = filter(in, kernel, out, 0);
    benchmark::DoNotOptimize(out->array);
  }
  const int64_t terms = static_cast<int64_t>(kernel->dim[0]) * kernel->dim[1] * kernel->dim[2];
  state.SetItemsProcessed(state.iterations() * 256 * 256 * 128);
  state.counters["terms/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 256 * 256 * 128 * terms),
                                                 benchmark::Counter::kIsRate);
  kill(out);
  kill(kernel);
  Kill_Stack(in);
}

void BM_Filter_Stack_Fast_F(benchmark::State &state)
{
  run_filter<FMatrix>(state, Gaussian_3D_Filter_F, Mexihat_3D_F, Filter_Stack_Fast_F, Kill_FMatrix);
}

void BM_Filter_Stack_Fast_D(benchmark::State &state)
{
  run_filter<DMatrix>(state, Gaussian_3D_Filter_D, Mexihat_3D_D, Filter_Stack_Fast_D, Kill_DMatrix);
}

template <typename M, typename Gauss, typename Make, typename Filter, typename Kill>
void run_gaussian(benchmark::State &state, Gauss gauss, Make make, Filter filter, Kill kill)
{
  static constexpr int sizes[3][3] = {{256, 256, 64}, {512, 512, 100}, {1024, 1024, 200}};
  const int *z = sizes[state.range(0)];
  Stack *in = hashed_stack(GREY, z[0], z[1], z[2]);
  const double s = static_cast<double>(state.range(1));
  const double sigma[3] = {s, s, s};
  M *kernel = gauss(sigma, nullptr);
  M *out = make(z[0], z[1], z[2]);
  const int64_t n = static_cast<int64_t>(z[0]) * z[1] * z[2];
  memset(out->array, 0, static_cast<size_t>(n) * sizeof(out->array[0]));
  for (auto _ : state) {
    filter(in, kernel, out, 0);
    benchmark::DoNotOptimize(out->array);
  }
  state.SetItemsProcessed(state.iterations() * n);
  kill(out);
  kill(kernel);
  Kill_Stack(in);
}

void BM_Filter_Stack_Fast_Gaussian_F(benchmark::State &state)
{
  run_gaussian<FMatrix>(state, Gaussian_3D_Filter_F, Make_3d_FMatrix, Filter_Stack_Fast_F, Kill_FMatrix);
}

void BM_Filter_Stack_Fast_Gaussian_D(benchmark::State &state)
{
  run_gaussian<DMatrix>(state, Gaussian_3D_Filter_D, Make_3d_DMatrix, Filter_Stack_Fast_D, Kill_DMatrix);
}

void BM_Convolve_Image(benchmark::State &state)
{
  Stack *source = hashed_stack(FLOAT32, 4096, 4096, 1);
  Image image = {FLOAT32, 4096, 4096, nullptr, source->array};
  Image *kernel = Gaussian_2D_Filter(1.0);
  for (auto _ : state) {
    Image *out = Convolve_Image(kernel, &image, 0);
    benchmark::DoNotOptimize(out->array);
    Kill_Image(out);
  }
  state.SetItemsProcessed(state.iterations() * 4096 * 4096);
  Kill_Image(kernel);
  Kill_Stack(source);
}

// Box smoothing (3 x 3 x 3 twice) of a 512 x 512 x 100 stack of the given kind, the result
// released each time, as a one-off caller does.
void BM_Smooth_Stack_Fast_F(benchmark::State &state)
{
  Stack *in = hashed_stack(static_cast<int>(state.range(0)), 512, 512, 100);
  for (auto _ : state) {
    FMatrix *out = Smooth_Stack_Fast_F(in, 3, 3, 3, nullptr);
    benchmark::DoNotOptimize(out->array);
    Kill_FMatrix(out);
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512 * 100);
  Kill_Stack(in);
}

void grid(benchmark::internal::Benchmark *b)
{
  for (int kind : {GREY, FLOAT32}) {
    for (int kernel : {0, 1}) {
      b->Args({kind, kernel});
    }
  }
  b->ArgNames({"kind", "hat"})->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

BENCHMARK(BM_Filter_Stack_Fast_F)->Apply(grid);
BENCHMARK(BM_Filter_Stack_Fast_D)->Apply(grid);
void gaussian_grid(benchmark::internal::Benchmark *b)
{
  b->ArgNames({"size", "sigma"})->ArgsProduct({{0, 1, 2}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Filter_Stack_Fast_Gaussian_F)->Apply(gaussian_grid);
BENCHMARK(BM_Filter_Stack_Fast_Gaussian_D)->Apply(gaussian_grid);
BENCHMARK(BM_Convolve_Image)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Smooth_Stack_Fast_F)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
