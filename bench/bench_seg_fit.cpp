// Segment scoring, fitting and seed evaluation on a 512 x 512 x 100 GREY stack holding 40 tubes.
// Tube k (reproduced by peer_seg_score.py): centre (64 + 56 (k mod 8), 64 + 96 (k div 8), 50), axis
// (cos a cos b, sin a cos b, sin b) with a = 0.7 k, b = 0.25 (k mod 3), Gaussian radius R = 1.5, 3,
// 5 by k mod 3, covering axis parameters -40..40; voxel = round(10 + sum of 100 exp(-d^2 / (2 R^2))
// + 20 (unit(i) - 0.5)) clamped to 0..255, unit(i) = ((i 2654435761) mod 2^32) / 2^32.
//   Score_W       Local_Neuroseg_Score_W of a segment on tube 0 (2,343 points, default request and
//                 {DOT, CORRCOEF}) beside Stack_Points_Sampling of the same points.
//   Fit_W         Fit_Local_Neuroseg_W from the state the seed sequence reaches before the fit;
//                 points = objective evaluations (counted through the recomposed fit) x 2,343.
//   Seed          the seed sequence with fit option 1 over one seed per tube; points = the
//                 adjustments, the 307 + 1 orientation fields of 759 points, the 84 + 1 radius-scale
//                 fields and the counted fit, all of 2,343 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "image_lib.h"
#include "bench_tubes.hpp"
#include "../tests/support/segment_fit_recompose.hpp"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_search.h"
#include "vq_stack_sampling.h"
#include "vq_workspace.h"

namespace {

constexpr int n_tubes = 40;
constexpr double pi = 3.14159265358979323846;

using vq_bench::D;
using vq_bench::H;
using vq_bench::Tube;
using vq_bench::W;
using vq_bench::tube;

Stack *make_stack() { return vq_bench::make_tube_stack(n_tubes); }

Stack *shared_stack()
{
  static Stack *stack = make_stack();
  return stack;
}

// A segment of h 11 centred on tube k, radius r, along the tube.
Local_Neuroseg on_tube(int k, double r)
{
  const Tube t = tube(k);
  double theta, psi;
  Geo3d_Normal_Orientation(t.d[0], t.d[1], t.d[2], &theta, &psi);
  Local_Neuroseg seg;
  Default_Local_Neuroseg(&seg);
  Set_Neuroseg(&seg.seg, r, 0.0, 11.0, theta, psi, 0.0, 0.0, 1.0);
  Set_Neuroseg_Position(&seg, t.c, NEUROSEG_CENTER);
  return seg;
}

Receptor_Fit_Workspace *seed_workspace()
{
  Receptor_Fit_Workspace *fws = New_Locseg_Fit_Workspace();
  fws->sws->fs.n = 2;
  fws->sws->fs.options[0] = STACK_FIT_DOT;
  fws->sws->fs.options[1] = STACK_FIT_CORRCOEF;
  return fws;
}

// The seed sequence up to the fit (fit option 1); returns the number of points it sampled.
double seed_before_fit(Local_Neuroseg *seg, const Stack *stack, const double *seed, double radius, int pos_adjust)
{
  const double r = radius < 3.0 ? radius + 0.5 : radius;
  Default_Local_Neuroseg(seg);
  Set_Neuroseg(&seg->seg, r, 0.0, 11.0, 0.0, 0.0, 0.0, 0.0, 1.0);
  const double centre[3] = {double(int(seed[0])), double(int(seed[1])), double(int(seed[2]))};
  Set_Neuroseg_Position(seg, centre, NEUROSEG_CENTER);
  for (int i = 0; i < pos_adjust; ++i) {
    Local_Neuroseg_Position_Adjust(seg, stack, 1.0);
  }
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  double candidates = 1.0;
  for (double t = 0.1; t <= 3.0 * pi / 4.0; t += 0.2) {
    for (double p = 0.0; p < 2.0 * pi; p += 2.0 / seg->seg.h / std::sin(t)) {
      candidates += 1.0;
    }
  }
  Local_Neuroseg_Orientation_Search_C(seg, stack, 1.0, &fs);
  for (int i = 0; i < 3; ++i) {
    Local_Neuroseg_Position_Adjust(seg, stack, 1.0);
  }
  Local_Neuroseg_R_Scale_Search(seg, stack, 1.0, 1.0, 10.0, 1.0, 0.5, 5.0, 0.5, nullptr);
  return (pos_adjust + 3 + 85) * 2343.0 + candidates * 759.0;
}

long evaluations = 0;

double counted_score(const double *var, const void *param)
{
  ++evaluations;
  return Local_Neuroseg_Score_R(var, param);
}

// Objective evaluations of Fit_Local_Neuroseg_W from seg, through the recomposed fit.
long count_fit(const Local_Neuroseg &seg, const Stack *stack, Receptor_Fit_Workspace *fws)
{
  Local_Neuroseg copy = seg;
  evaluations = 0;
  vq_test::recomposed_fit_w(&copy, stack, 1.0, fws, counted_score);
  return evaluations + 1;  // and the final score
}

void seed_of(int k, double *seed)
{
  const Tube t = tube(k);
  seed[0] = t.c[0] + 0.6;
  seed[1] = t.c[1] - 0.4;
  seed[2] = t.c[2] + 0.3;
}

// Runs body(k) for the tubes in turn; rate counts the runs per second, points_per_s the points
// they sample (points[k] per run on tube k).
template <typename Body>
void run_per_tube(benchmark::State &state, const std::vector<double> &points, const char *rate, Body body)
{
  int k = 0;
  double sampled = 0.0;
  for (auto _ : state) {
    body(k);
    sampled += points[k];
    k = (k + 1) % n_tubes;
  }
  state.counters[rate] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["points_per_s"] = benchmark::Counter(sampled, benchmark::Counter::kIsRate);
}

void BM_Score_W(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  const Local_Neuroseg seg = on_tube(0, 3.0);
  Receptor_Score_Workspace ws;
  Default_Receptor_Score_Workspace(&ws);
  if (state.range(0) == 1) {
    ws.fs.n = 2;
    ws.fs.options[1] = STACK_FIT_CORRCOEF;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Local_Neuroseg_Score_W(&seg, stack, 1.0, &ws));
  }
  state.SetItemsProcessed(state.iterations() * 2343);
}
BENCHMARK(BM_Score_W)->ArgName("dot_corrcoef")->Arg(0)->Arg(1);

void BM_Sampling_Same_Points(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  const Local_Neuroseg seg = on_tube(0, 3.0);
  Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(&seg, nullptr, nullptr);
  std::vector<double> out(2343);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Stack_Points_Sampling(stack, &field->points[0][0], field->size, out.data()));
  }
  state.SetItemsProcessed(state.iterations() * 2343);
  Kill_Geo3d_Scalar_Field(field);
}
BENCHMARK(BM_Sampling_Same_Points);

void BM_Fit_W(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  Receptor_Fit_Workspace *fws = seed_workspace();
  std::vector<Local_Neuroseg> starts(n_tubes);
  std::vector<double> points(n_tubes);
  for (int k = 0; k < n_tubes; ++k) {
    double seed[3];
    seed_of(k, seed);
    seed_before_fit(&starts[k], stack, seed, tube(k).r, 1);
    points[k] = count_fit(starts[k], stack, fws) * 2343.0;
  }
  run_per_tube(state, points, "fits_per_s", [&](int k) {
    Local_Neuroseg seg = starts[k];
    benchmark::DoNotOptimize(Fit_Local_Neuroseg_W(&seg, stack, 1.0, fws));
  });
  Kill_Receptor_Fit_Workspace(fws);
}
BENCHMARK(BM_Fit_W)->Unit(benchmark::kMillisecond);

void BM_Seed(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  Receptor_Fit_Workspace *fws = seed_workspace();
  std::vector<double> points(n_tubes);
  for (int k = 0; k < n_tubes; ++k) {
    double seed[3];
    seed_of(k, seed);
    Local_Neuroseg seg;
    points[k] = seed_before_fit(&seg, stack, seed, tube(k).r, fws->pos_adjust);
    points[k] += count_fit(seg, stack, fws) * 2343.0;
  }
  run_per_tube(state, points, "seeds_per_s", [&](int k) {
    double seed[3];
    seed_of(k, seed);
    Local_Neuroseg seg;
    seed_before_fit(&seg, stack, seed, tube(k).r, fws->pos_adjust);
    benchmark::DoNotOptimize(Fit_Local_Neuroseg_W(&seg, stack, 1.0, fws));
  });
  Kill_Receptor_Fit_Workspace(fws);
}
BENCHMARK(BM_Seed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
