// Box sums and means of a 512 x 512 x 256 volume, and the tube score of a 256^3 field of symmetric
// matrices. Inputs (reproduced by peer_matrix_boxsum.py): voxel i = unit(i, 2654435761) times 1000
// with unit(k, m) = ((k * m) mod 2^32) / 2^32; field component j (a, b, c, d, e, f) at element i is
// (unit(i, M[j]) − 0.5) times 20 for a, b, c and times 10 for d, e, f, M = 2654435761, 2246822519,
// 3266489917, 668265263, 374761393, 2654435789.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vq_dmatrix.h"
#include "vq_fmatrix.h"

namespace {

constexpr uint32_t multipliers[6] = {2654435761u, 2246822519u, 3266489917u, 668265263u, 374761393u, 2654435789u};

double unit(uint64_t k, uint64_t m) { return static_cast<double>(static_cast<uint32_t>(k * m)) / 4294967296.0; }

template <typename M>
struct Api;

template <>
struct Api<FMatrix> {
  static constexpr auto make = Make_FMatrix;
  static constexpr auto kill = Kill_FMatrix;
  static constexpr auto release = Free_FMatrix;
  static constexpr auto blocksum = FMatrix_Blocksum;
  static constexpr auto blocksum_part = FMatrix_Blocksum_Part;
  static constexpr auto blockmean = FMatrix_Blockmean;
  static constexpr auto blockmean_part = FMatrix_Blockmean_Part;
  static constexpr auto score = FMatrix_Eigen3_Solution_Score;
};

template <>
struct Api<DMatrix> {
  static constexpr auto make = Make_DMatrix;
  static constexpr auto kill = Kill_DMatrix;
  static constexpr auto release = Free_DMatrix;
  static constexpr auto blocksum = DMatrix_Blocksum;
  static constexpr auto blocksum_part = DMatrix_Blocksum_Part;
  static constexpr auto blockmean = DMatrix_Blockmean;
  static constexpr auto blockmean_part = DMatrix_Blockmean_Part;
  static constexpr auto score = DMatrix_Eigen3_Solution_Score;
};

constexpr dim_type volume_dim[3] = {512, 512, 256};

template <typename M>
M *make_volume()
{
  M *m = Api<M>::make(volume_dim, 3);
  const size_t n = size_t{512} * 512 * 256;
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = static_cast<decltype(+m->array[0])>(unit(i, 2654435761u) * 1000);
  }
  return m;
}

// Box (bx, bx, bz) from the arguments; the result is given, as scipy is given its output.
template <typename M>
void BM_Blocksum(benchmark::State &state)
{
  M *m = make_volume<M>();
  const dim_type box[3] = {static_cast<dim_type>(state.range(0)), static_cast<dim_type>(state.range(0)),
                           static_cast<dim_type>(state.range(1))};
  M *out = Api<M>::blocksum(m, box, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Api<M>::blocksum(m, box, out));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{512} * 512 * 256);
  Api<M>::kill(out);
  Api<M>::kill(m);
}

// The means come in a new matrix; given back with Free, the pool hands its buffer to the next
// call (Kill instead would time the kernel's zeroing of fresh pages).
template <typename M>
void BM_Blockmean(benchmark::State &state)
{
  M *m = make_volume<M>();
  const dim_type box[3] = {15, 15, 9};
  Api<M>::release(Api<M>::blockmean(m, box, 0));
  for (auto _ : state) {
    M *mean = Api<M>::blockmean(m, box, 0);
    benchmark::DoNotOptimize(mean->array);
    Api<M>::release(mean);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{512} * 512 * 256);
  Api<M>::kill(m);
}

// A 64^3 sub-box of the full frame around the volume's centre.
constexpr dim_type part_start[3] = {230, 230, 100};
constexpr dim_type part_end[3] = {293, 293, 163};

template <typename M>
void BM_Blocksum_Part(benchmark::State &state)
{
  M *m = make_volume<M>();
  const dim_type box[3] = {15, 15, 9};
  for (auto _ : state) {
    M *part = Api<M>::blocksum_part(m, box, part_start, part_end);
    benchmark::DoNotOptimize(part->array);
    Api<M>::kill(part);
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64 * 64);
  Api<M>::kill(m);
}

template <typename M>
void BM_Blockmean_Part(benchmark::State &state)
{
  M *m = make_volume<M>();
  const dim_type box[3] = {15, 15, 9};
  for (auto _ : state) {
    M *part = Api<M>::blockmean_part(m, nullptr, box, part_start, part_end, 0);
    benchmark::DoNotOptimize(part->array);
    Api<M>::kill(part);
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64 * 64);
  Api<M>::kill(m);
}

template <typename M>
void BM_Eigen3_Solution_Score(benchmark::State &state)
{
  const dim_type dim[3] = {256, 256, 256};
  const size_t n = size_t{256} * 256 * 256;
  M *c[6];
  for (int j = 0; j < 6; ++j) {
    c[j] = Api<M>::make(dim, 3);
    const double scale = j < 3 ? 20.0 : 10.0;
    for (size_t i = 0; i < n; ++i) {
      c[j]->array[i] = static_cast<decltype(+c[j]->array[0])>((unit(i, multipliers[j]) - 0.5) * scale);
    }
  }
  M *out = Api<M>::make(dim, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Api<M>::score(c[0], c[1], c[2], c[3], c[4], c[5], out));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  Api<M>::kill(out);
  for (M *x : c) {
    Api<M>::kill(x);
  }
}

BENCHMARK(BM_Blocksum<FMatrix>)->Args({15, 9})->Args({3, 3})->Args({31, 15})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocksum<DMatrix>)->Args({15, 9})->Args({3, 3})->Args({31, 15})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blockmean<FMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blockmean<DMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocksum_Part<FMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocksum_Part<DMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blockmean_Part<FMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blockmean_Part<DMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Eigen3_Solution_Score<FMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Eigen3_Solution_Score<DMatrix>)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
