// Typed-array reductions and element-wise operations on arrays of 4K to 1M elements.
// Inputs: element i is hash(i) / 2^32 scaled to the member's range (hash(i) = i * 2654435761 mod
// 2^32), which bench_tarray.py reproduces for the numpy timings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_iarray.h"
#include "vq_u8array.h"

namespace {

// The product is cut to its low 32 bits, which is the mod 2^32 of the hash, so the result lies in
// [0, 1). For i = 1 it is 2654435761 / 4294967296, about 0.618; for i = 2 the product wraps to
// 1013904226, about 0.236.
double unit(size_t i)
{
  return static_cast<double>(static_cast<uint32_t>(i * 2654435761u)) / 4294967296.0;
}

template <typename T>
std::vector<T> input(size_t n, double scale, size_t shift = 0)
{
  std::vector<T> v(n);
  for (size_t i = 0; i < n; ++i) {
    // The cast truncates towards zero, and as unit stays below 1, a scale of 256 gives bytes 0 to
    // 255 and a scale of 16 gives ints 0 to 15.
    v[i] = static_cast<T>(unit(i + shift) * scale);
  }
  return v;
}

void BM_darray_sum(benchmark::State &state)
{
  const auto d = input<double>(state.range(0), 1.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_sum(d.data(), d.size()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_darray_max(benchmark::State &state)
{
  const auto d = input<double>(state.range(0), 1.0);
  size_t idx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_max(d.data(), d.size(), &idx));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_farray_dot(benchmark::State &state)
{
  const auto a = input<float>(state.range(0), 1.0);
  // Shift 1 starts b one step later in the same sequence, so b[i] is the value a has at i + 1 and
  // the two operands differ.
  const auto b = input<float>(state.range(0), 1.0, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(farray_dot(a.data(), b.data(), a.size()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_u8array_add(benchmark::State &state)
{
  auto a = input<vq_uint8>(state.range(0), 256.0);
  const auto b = input<vq_uint8>(state.range(0), 256.0, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(u8array_add(a.data(), b.data(), a.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_darray_scale(benchmark::State &state)
{
  auto d = input<double>(state.range(0), 1.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(darray_scale(d.data(), d.size(), 0.0, 1.0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Square integral images of side sqrt(n); values below 16 so that 1M-element sums stay in int.
void BM_iarray_cumsum2(benchmark::State &state)
{
  const int side = static_cast<int>(state.range(0));
  const auto src = input<int>(static_cast<size_t>(side) * side, 16.0);
  auto d = src;
  for (auto _ : state) {
    state.PauseTiming();
    // Refilling d from src outside the timing gives each call the same small inputs. At side 1024
    // the largest possible total is 1048576 * 15 = 15728640, far inside int.
    d = src;
    state.ResumeTiming();
    benchmark::DoNotOptimize(iarray_cumsum2(d.data(), side, side));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

}  // namespace

BENCHMARK(BM_darray_sum)->RangeMultiplier(16)->Range(1 << 12, 1 << 20);
BENCHMARK(BM_darray_max)->RangeMultiplier(16)->Range(1 << 12, 1 << 20);
BENCHMARK(BM_farray_dot)->RangeMultiplier(16)->Range(1 << 12, 1 << 20);
BENCHMARK(BM_u8array_add)->RangeMultiplier(16)->Range(1 << 12, 1 << 20);
BENCHMARK(BM_darray_scale)->RangeMultiplier(16)->Range(1 << 12, 1 << 20);
// The argument is the side, so 64, 256 and 1024 give the same 4096, 65536 and 1048576 elements
// that the ranges above step through.
BENCHMARK(BM_iarray_cumsum2)->Arg(64)->Arg(256)->Arg(1024);

BENCHMARK_MAIN();
