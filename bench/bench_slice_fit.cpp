// Scoring one elliptic and one circular slice per call (Local_Neuroseg_Ellipse_Score,
// Local_Neuroseg_Plane_Score: build the 213-point field, place it, sample, DOT) beside the bare
// Stack_Points_Sampling of the same 213 placed points into a buffer, in a 512 x 512 x 100 stack.
// Inputs: voxel i = unit(i, 2654435761) times 256 (GREY) or 1000 (FLOAT32) with
// unit(k, m) = ((k * m) mod 2^32) / 2^32; the slice rx 3, ry 1.8, theta 0.7, psi -1.1, alpha 0.4,
// offset (0.6, -0.3), at (256.3, 255.7, 50.2); the circle r 2.4 with the same angles and offset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_inputs.hpp"
#include "image_lib.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_stack_sampling.h"

namespace {

Local_Neuroseg_Ellipse ellipse()
{
  Local_Neuroseg_Ellipse e;
  Set_Local_Neuroseg_Ellipse(&e, 3, 1.8, 0.7, -1.1, 0.4, 0.6, -0.3, 256.3, 255.7, 50.2);
  return e;
}

Local_Neuroseg_Plane plane()
{
  Local_Neuroseg_Plane p;
  Set_Local_Neuroseg_Plane(&p, 2.4, 0.7, -1.1, 0.6, -0.3, 256.3, 255.7, 50.2);
  return p;
}

template <typename Body>
void run(benchmark::State &state, Body body)
{
  Stack *s = vq_bench::hashed_stack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(body(s));
  }
  state.SetItemsProcessed(state.iterations());
  Kill_Stack(s);
}

// The placed points of a field, sampled as the score samples them.
void sampling(benchmark::State &state, Geo3d_Scalar_Field *f)
{
  std::vector<double> buffer(static_cast<size_t>(f->size));
  run(state, [&](Stack *s) {
    return Stack_Points_Sampling(s, reinterpret_cast<const double *>(f->points), f->size, buffer.data());
  });
  Kill_Geo3d_Scalar_Field(f);
}

void BM_Ellipse_Sampling(benchmark::State &state)
{
  const Local_Neuroseg_Ellipse e = ellipse();
  sampling(state, Local_Neuroseg_Ellipse_Field(&e, 1.0, nullptr));
}

void BM_Ellipse_Score(benchmark::State &state)
{
  const Local_Neuroseg_Ellipse e = ellipse();
  run(state, [&](Stack *s) { return Local_Neuroseg_Ellipse_Score(&e, s, 1.0, nullptr); });
}

void BM_Plane_Sampling(benchmark::State &state)
{
  const Local_Neuroseg_Plane p = plane();
  sampling(state, Local_Neuroseg_Plane_Field(&p, 1.0, nullptr));
}

void BM_Plane_Score(benchmark::State &state)
{
  const Local_Neuroseg_Plane p = plane();
  run(state, [&](Stack *s) { return Local_Neuroseg_Plane_Score(&p, s, 1.0, nullptr); });
}

// The field alone, into a given field: what a score adds to its sampling besides the sums.
void BM_Ellipse_Field(benchmark::State &state)
{
  const Local_Neuroseg_Ellipse e = ellipse();
  Geo3d_Scalar_Field *f = Make_Geo3d_Scalar_Field(213);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Local_Neuroseg_Ellipse_Field(&e, 1.0, f));
    benchmark::ClobberMemory();
  }
  Kill_Geo3d_Scalar_Field(f);
}

}  // namespace

BENCHMARK(BM_Ellipse_Field);
BENCHMARK(BM_Ellipse_Sampling)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);
BENCHMARK(BM_Ellipse_Score)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);
BENCHMARK(BM_Plane_Sampling)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);
BENCHMARK(BM_Plane_Score)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);

BENCHMARK_MAIN();
