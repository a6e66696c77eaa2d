// Trilinear sampling of 10^6 interior points with Stack_Points_Sampling, on a 512 x 512 x 100
// stack (memory-bound) and a 64 x 64 x 16 stack (cache-resident) of each sampled kind.
// Inputs (reproduced by peer_stack_sampling.py): unit(k, m) = ((k * m) mod 2^32) / 2^32;
// voxel i = unit(i, 2654435761) times 256 (GREY), 65536 (GREY16) or 1000 (FLOAT32, FLOAT64);
// point i = 0.5 + unit(i, M_axis) * (size - 2) per axis, M = 2246822519, 3266489917, 668265263.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "image_lib.h"
#include "vq_stack_sampling.h"

namespace {

constexpr int n_points = 1000000;

double unit(uint64_t k, uint64_t m) { return static_cast<double>(static_cast<uint32_t>(k * m)) / 4294967296.0; }

Stack *make_input(int kind, int w, int h, int d)
{
  Stack *s = Make_Stack(kind, w, h, d);
  const size_t n = static_cast<size_t>(w) * h * d;
  for (size_t i = 0; i < n; ++i) {
    const double u = unit(i, 2654435761u);
    switch (kind) {
    case GREY:
      s->array[i] = static_cast<uint8_t>(u * 256);
      break;
    case GREY16:
      reinterpret_cast<uint16_t *>(s->array)[i] = static_cast<uint16_t>(u * 65536);
      break;
    case FLOAT32:
      reinterpret_cast<float *>(s->array)[i] = static_cast<float>(u * 1000);
      break;
    default:
      reinterpret_cast<double *>(s->array)[i] = u * 1000;
      break;
    }
  }
  return s;
}

std::vector<double> make_points(int w, int h, int d)
{
  std::vector<double> p(3 * static_cast<size_t>(n_points));
  for (size_t i = 0; i < static_cast<size_t>(n_points); ++i) {
    p[3 * i] = 0.5 + unit(i, 2246822519u) * (w - 2);
    p[3 * i + 1] = 0.5 + unit(i, 3266489917u) * (h - 2);
    p[3 * i + 2] = 0.5 + unit(i, 668265263u) * (d - 2);
  }
  return p;
}

void BM_Stack_Points_Sampling(benchmark::State &state)
{
  const int kind = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2)),
            d = static_cast<int>(state.range(3));
  Stack *s = make_input(kind, w, h, d);
  const std::vector<double> points = make_points(w, h, d);
  std::vector<double> out(n_points);
  for (auto _ : state) {
    Stack_Points_Sampling(s, points.data(), n_points, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n_points);
  Kill_Stack(s);
}

void grid(benchmark::internal::Benchmark *b)
{
  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    b->Args({kind, 512, 512, 100});
    b->Args({kind, 64, 64, 16});
  }
  b->ArgNames({"kind", "w", "h", "d"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Stack_Points_Sampling)->Apply(grid);
BENCHMARK_MAIN();
