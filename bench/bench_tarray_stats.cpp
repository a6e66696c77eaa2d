// Box sums, statistics, correlation and sorting of the typed arrays.
// Inputs: element i is hash(i) / 2^32 (hash(i) = i * 2654435761 mod 2^32), scaled where noted;
// bench_tarray_stats.py reproduces them for the scipy and numpy timings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vq_darray.h"

namespace {

double unit(size_t i)
{
  return static_cast<double>(static_cast<uint32_t>(i * 2654435761u)) / 4294967296.0;
}

std::vector<double> input(size_t n, size_t shift = 0)
{
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = unit(i + shift);
  }
  return v;
}

// Full-frame box sums of a side × side image with a square box (a new array per call, as the
// operation returns one). The time per pixel must not grow with the box.
void BM_darray_blocksum(benchmark::State &state)
{
  const int side = static_cast<int>(state.range(0));
  const int box = static_cast<int>(state.range(1));
  const auto d = input(static_cast<size_t>(side) * side);
  for (auto _ : state) {
    double *sums = darray_blocksum(d.data(), side, side, box, box);
    benchmark::DoNotOptimize(sums);
    free(sums);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

// The two passes into a buffer allocated once: the arithmetic without the page faults of a new
// output.
void BM_darray_linsum(benchmark::State &state)
{
  const int side = static_cast<int>(state.range(0));
  const int box = static_cast<int>(state.range(1));
  const auto d = input(static_cast<size_t>(side) * side);
  std::vector<double> out(static_cast<size_t>(side + box - 1) * (side + box - 1));
  for (auto _ : state) {
    darray_linsum1(d.data(), out.data(), side, side, box, box);
    darray_linsum2(out.data(), side + box - 1, side, box);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_darray_mean_d(benchmark::State &state)
{
  const auto d = input(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_mean_d(d.data(), d.size()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_darray_var(benchmark::State &state)
{
  const auto d = input(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_var(d.data(), d.size()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_darray_cov(benchmark::State &state)
{
  const auto a = input(state.range(0));
  const auto b = input(state.range(0), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_cov(a.data(), b.data(), a.size()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_darray_corrcoef(benchmark::State &state)
{
  const auto a = input(state.range(0));
  const auto b = input(state.range(0), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_corrcoef(a.data(), b.data(), a.size()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The index-carrying quicksort on three orders: hashed (random-looking), ascending, and values
// drawn from 16 levels. The last two are quadratic by design (first element as pivot, equal keys
// passed over by both scans).
enum Order { hashed, ascending, few_levels };

std::vector<double> ordered(size_t n, Order order)
{
  std::vector<double> v = input(n);
  if (order == ascending) {
    std::sort(v.begin(), v.end());
  } else if (order == few_levels) {
    for (double &e : v) {
      e = static_cast<double>(static_cast<int>(e * 16));
    }
  }
  return v;
}

void BM_darray_qsort(benchmark::State &state)
{
  const auto src = ordered(state.range(0), static_cast<Order>(state.range(1)));
  std::vector<double> d(src.size());
  std::vector<int> idx(src.size());
  for (auto _ : state) {
    state.PauseTiming();
    d = src;
    state.ResumeTiming();
    darray_qsort(d.data(), idx.data(), static_cast<int>(d.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_darray_blocksum)->Args({8192, 3})->Args({8192, 63})->Args({1024, 3})->Args({1024, 63})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_darray_linsum)->Args({8192, 3})->Args({8192, 63})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_darray_mean_d)->Arg(1 << 20);
BENCHMARK(BM_darray_var)->Arg(1 << 20);
BENCHMARK(BM_darray_cov)->Arg(1 << 20);
BENCHMARK(BM_darray_corrcoef)->Arg(1 << 20);
BENCHMARK(BM_darray_qsort)
    ->Args({1 << 20, hashed})
    ->Args({1000, ascending})->Args({10000, ascending})
    ->Args({1000, few_levels})->Args({10000, few_levels})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
