// Scoring a 2,343-point field against a 512 x 512 x 100 stack: Geo3d_Scalar_Field_Stack_Score with
// {DOT, CORRCOEF} and with the other ten statistics (codes 1..10; DOT is the first sum of EDOT and
// STAT) beside Stack_Points_Sampling of the same points into a buffer, the bare sampling that
// every score pays. Inputs (reproduced by peer_field_score.py): voxel i = unit(i, 2654435761) times
// 256 (GREY) or 1000 (FLOAT32) with unit(k, m) = ((k * m) mod 2^32) / 2^32; the field is a segment
// filter of 11 slices of 213 points around (256.3, 255.7, 50.2): point k on slice k / 213 at radius
// r = 0.5 + 3.5 ((7 j) mod 213) / 213 and angle 2.399963 j, j = k mod 213, weight 1 - r^2 / 4 inside
// r < 2 and -0.5 exp(2 - r) outside.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_inputs.hpp"
#include "image_lib.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_stack_sampling.h"

namespace {

constexpr int n_points = 2343;
constexpr int per_slice = 213;

Geo3d_Scalar_Field *make_field()
{
  Geo3d_Scalar_Field *f = Make_Geo3d_Scalar_Field(n_points);
  for (int k = 0; k < n_points; ++k) {
    const int slice = k / per_slice, j = k % per_slice;
    const double r = 0.5 + 3.5 * ((7 * j) % per_slice) / static_cast<double>(per_slice);
    const double a = 2.399963 * j;
    Set_Coordinate_3d(f->points[k], 256.3 + r * std::cos(a), 255.7 + r * std::sin(a), 50.2 + slice - 5);
    f->values[k] = r < 2 ? 1 - r * r / 4 : -0.5 * std::exp(2 - r);
  }
  return f;
}

template <typename Body>
void run(benchmark::State &state, Body body)
{
  Stack *s = vq_bench::hashed_stack(static_cast<int>(state.range(0)));
  Geo3d_Scalar_Field *f = make_field();
  for (auto _ : state) {
    benchmark::DoNotOptimize(body(f, s));
  }
  state.SetItemsProcessed(state.iterations() * n_points);
  Kill_Geo3d_Scalar_Field(f);
  Kill_Stack(s);
}

void BM_Sampling(benchmark::State &state)
{
  std::vector<double> buffer(n_points);
  run(state, [&](Geo3d_Scalar_Field *f, Stack *s) {
    return Stack_Points_Sampling(s, reinterpret_cast<const double *>(f->points), f->size, buffer.data());
  });
}

void BM_Score_Dot_Corrcoef(benchmark::State &state)
{
  Stack_Fit_Score fs = {2, {}, {STACK_FIT_DOT, STACK_FIT_CORRCOEF}};
  run(state, [&](Geo3d_Scalar_Field *f, Stack *s) { return Geo3d_Scalar_Field_Stack_Score(f, s, 1.0, &fs); });
}

void BM_Score_All(benchmark::State &state)
{
  Stack_Fit_Score fs = {10, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  run(state, [&](Geo3d_Scalar_Field *f, Stack *s) { return Geo3d_Scalar_Field_Stack_Score(f, s, 1.0, &fs); });
}

void BM_Score_Plain_Dot(benchmark::State &state)
{
  run(state, [&](Geo3d_Scalar_Field *f, Stack *s) { return Geo3d_Scalar_Field_Stack_Score(f, s, 1.0, nullptr); });
}

}  // namespace

BENCHMARK(BM_Sampling)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);
BENCHMARK(BM_Score_Plain_Dot)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);
BENCHMARK(BM_Score_Dot_Corrcoef)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);
BENCHMARK(BM_Score_All)->ArgName("kind")->Arg(GREY)->Arg(FLOAT32);

BENCHMARK_MAIN();
