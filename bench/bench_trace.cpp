// Seed evaluation and slice-chain tracing on the 512 x 512 x 100 GREY tube network of
// bench_tubes.hpp with 30 tubes, seeds on their axes.
//   Evaluate_Seed   Trace_Evaluate_Seed over the 30 seeds (the base mask cleared between runs,
//                   outside the timing); seeds per second.
//   Trace_Locne/np  the chain traced from the central slice of a segment on tube k, both ends to
//                   their stop; chain segments per second.
//   Replay_Locne/np the peer: the same sequence of steps and fits (Next_Neuroseg_*, whose step the
//                   tracers share for these orientations, and Fit_Local_Neuroseg_* with the same
//                   variables and score request), as many per end as the tracer made, without the
//                   tracer (no chain, nodes, records, test callback or prints).
// Standard output, where the library prints its progress lines, goes to /dev/null while timing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_tubes.hpp"
#include "image_lib.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_locne_chain.h"
#include "vq_locnp_chain.h"
#include "vq_trace_utils.h"

namespace {

constexpr int n_tubes = 30;

Stack *shared_stack()
{
  static Stack *stack = vq_bench::make_tube_stack(n_tubes);
  return stack;
}

class Quiet_Stdout {
 public:
  Quiet_Stdout()
  {
    fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet_Stdout()
  {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// A segment of h 11 centred on tube k, its radius, along the tube.
Local_Neuroseg on_tube(int k)
{
  const vq_bench::Tube t = vq_bench::tube(k);
  double theta, psi;
  Geo3d_Normal_Orientation(t.d[0], t.d[1], t.d[2], &theta, &psi);
  Local_Neuroseg seg;
  Default_Local_Neuroseg(&seg);
  Set_Neuroseg(&seg.seg, t.r, 0.0, 11.0, theta, psi, 0.0, 0.0, 1.0);
  Set_Neuroseg_Position(&seg, t.c, NEUROSEG_CENTER);
  return seg;
}

void BM_Evaluate_Seed(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  std::vector<double> points, values;
  for (int k = 0; k < n_tubes; ++k) {
    const vq_bench::Tube t = vq_bench::tube(k);
    points.insert(points.end(), {t.c[0] + 0.6, t.c[1] - 0.4, t.c[2] + 0.3});
    values.push_back(t.r);
  }
  Geo3d_Scalar_Field field{n_tubes, reinterpret_cast<coordinate_3d_t *>(points.data()), values.data()};
  Trace_Evaluate_Seed_Workspace *ws = New_Trace_Evaluate_Seed_Workspace();
  {
    const Quiet_Stdout quiet;
    for (auto _ : state) {
      state.PauseTiming();
      if (ws->base_mask != nullptr) {
        memset(ws->base_mask->array, 0, size_t{vq_bench::W} * vq_bench::H * vq_bench::D);
      }
      state.ResumeTiming();
      Trace_Evaluate_Seed(&field, stack, 1.0, ws);
    }
  }
  state.counters["seeds_per_s"] = benchmark::Counter(double(state.iterations()) * n_tubes, benchmark::Counter::kIsRate);
  Kill_Trace_Evaluate_Seed_Workspace(ws);
}
BENCHMARK(BM_Evaluate_Seed)->Unit(benchmark::kMillisecond);

struct Ellipse_Kind {
  using slice = Local_Neuroseg_Ellipse;
  static slice seed(int k)
  {
    const Local_Neuroseg seg = on_tube(k);
    slice s;
    Local_Neuroseg_Central_Ellipse(&seg, &s);
    return s;
  }
  static int trace(const Stack *stack, const slice &seed, int *steps)
  {
    Locne_Chain *chain = Locne_Chain_Trace_Init(stack, 1.0, Copy_Local_Neuroseg_Ellipse(&seed), nullptr);
    Trace_Workspace *tw = Make_Locne_Trace_Workspace(DL_BOTHDIR, 5000, 0.3, 10.0, 3.0);
    Trace_Locne(stack, 1.0, chain, tw);
    const int n = Locne_Chain_Length(chain);
    if (steps != nullptr) {
      // Slices on each side of the seed, plus the try that closed the end when it was dropped.
      const Local_Neuroseg_Ellipse *head = Locne_Chain_Head_Seg(chain);
      const double d[3] = {head->pos[0] - seed.pos[0], head->pos[1] - seed.pos[1], head->pos[2] - seed.pos[2]};
      const int head_n = static_cast<int>(std::lround(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])));
      steps[0] = head_n + (tw->trace_status[0] == TRACE_HIT_MARK || tw->trace_status[0] == TRACE_OUT_OF_BOUND ? 0 : 1);
      steps[1] = n - 1 - head_n + (tw->trace_status[1] == TRACE_HIT_MARK || tw->trace_status[1] == TRACE_OUT_OF_BOUND ? 0 : 1);
    }
    Kill_Trace_Workspace(tw);
    Kill_Locne_Chain(chain);
    return n;
  }
  static double fit(slice *s, const Stack *stack, Stack_Fit_Score *fs)
  {
    int index[LOCAL_NEUROSEG_ELLIPSE_NPARAM];
    const int nvar = Local_Neuroseg_Ellipse_Var_Mask_To_Index(0x73, 0, index);
    return Fit_Local_Neuroseg_Ellipse(s, stack, index, nvar, 1.0, fs);
  }
  static slice *next(const slice *s, double step) { return Next_Neuroseg_Ellipse(s, step); }
  static void release(slice *s) { Delete_Local_Neuroseg_Ellipse(s); }
};

struct Plane_Kind {
  using slice = Local_Neuroseg_Plane;
  static slice seed(int k)
  {
    const Local_Neuroseg seg = on_tube(k);
    slice s;
    Local_Neuroseg_To_Plane(&seg, (seg.seg.h - 1.0) / 2.0, &s);
    return s;
  }
  static int trace(const Stack *stack, const slice &seed, int *steps)
  {
    Locnp_Chain *chain = Locnp_Chain_Trace_Init(stack, 1.0, Copy_Local_Neuroseg_Plane(&seed), nullptr);
    Trace_Workspace *tw = New_Trace_Workspace();
    tw->test_func = Locnp_Chain_Trace_Test;
    tw->dyvar[0] = 10.0;
    Trace_Locnp(stack, 1.0, chain, tw);
    const int n = Locnp_Chain_Length(chain);
    if (steps != nullptr) {
      const Local_Neuroseg_Plane *head = Locnp_Chain_Head(chain)->locseg;
      const double d[3] = {head->pos[0] - seed.pos[0], head->pos[1] - seed.pos[1], head->pos[2] - seed.pos[2]};
      const int head_n = static_cast<int>(std::lround(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])));
      steps[0] = head_n + (tw->trace_status[0] == TRACE_HIT_MARK || tw->trace_status[0] == TRACE_OUT_OF_BOUND ? 0 : 1);
      steps[1] = n - 1 - head_n + (tw->trace_status[1] == TRACE_HIT_MARK || tw->trace_status[1] == TRACE_OUT_OF_BOUND ? 0 : 1);
    }
    Kill_Trace_Workspace(tw);
    Kill_Locnp_Chain(chain);
    return n;
  }
  static double fit(slice *s, const Stack *stack, Stack_Fit_Score *fs)
  {
    int index[LOCAL_NEUROSEG_PLANE_NPARAM];
    const int nvar = Local_Neuroseg_Plane_Var_Mask_To_Index(0x19, 0, index);
    return Fit_Local_Neuroseg_Plane(s, stack, index, nvar, 1.0, fs);
  }
  static slice *next(const slice *s, double step) { return Next_Neuroseg_Plane(s, step); }
  static void release(slice *s) { Delete_Local_Neuroseg_Plane(s); }
};

template <typename K>
void BM_Trace(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  std::vector<typename K::slice> seeds;
  for (int k = 0; k < n_tubes; ++k) {
    seeds.push_back(K::seed(k));
  }
  double segments = 0;
  int k = 0;
  {
    const Quiet_Stdout quiet;
    for (auto _ : state) {
      segments += K::trace(stack, seeds[k], nullptr);
      k = (k + 1) % n_tubes;
    }
  }
  state.counters["segments_per_s"] = benchmark::Counter(segments, benchmark::Counter::kIsRate);
}
// Whole rounds over the tubes, so that the tracer and its replay time the same chains.
BENCHMARK_TEMPLATE(BM_Trace, Ellipse_Kind)->Unit(benchmark::kMillisecond)->Iterations(3 * n_tubes);
BENCHMARK_TEMPLATE(BM_Trace, Plane_Kind)->Unit(benchmark::kMillisecond)->Iterations(3 * n_tubes);

// The tracer's steps replayed: from the seed's own fit, steps[0] slices against the normal and
// steps[1] along it, each fitted; returns the slices made.
template <typename K>
int replay(const Stack *stack, const typename K::slice &seed, const int *steps)
{
  using slice = typename K::slice;
  Stack_Fit_Score fs{};
  fs.n = 2;
  fs.options[0] = STACK_FIT_DOT;
  fs.options[1] = STACK_FIT_CORRCOEF;
  slice start = seed;
  K::fit(&start, stack, &fs);
  int n = 1;
  std::vector<slice *> kept;
  for (int end = 0; end < 2; ++end) {
    const slice *current = &start;
    for (int i = 0; i < steps[end]; ++i) {
      slice *s = K::next(current, end == 0 ? -1.0 : 1.0);
      K::fit(s, stack, &fs);
      kept.push_back(s);
      current = s;
      ++n;
    }
  }
  for (slice *s : kept) {
    K::release(s);
  }
  return n;
}

template <typename K>
void BM_Replay(benchmark::State &state)
{
  const Stack *stack = shared_stack();
  std::vector<typename K::slice> seeds;
  std::vector<int> steps(2 * n_tubes);
  std::vector<int> lengths(n_tubes);
  {
    const Quiet_Stdout quiet;
    for (int k = 0; k < n_tubes; ++k) {
      seeds.push_back(K::seed(k));
      lengths[k] = K::trace(stack, seeds[k], &steps[2 * k]);
    }
  }
  double segments = 0;
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(replay<K>(stack, seeds[k], &steps[2 * k]));
    segments += lengths[k];
    k = (k + 1) % n_tubes;
  }
  state.counters["segments_per_s"] = benchmark::Counter(segments, benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_Replay, Ellipse_Kind)->Unit(benchmark::kMillisecond)->Iterations(3 * n_tubes);
BENCHMARK_TEMPLATE(BM_Replay, Plane_Kind)->Unit(benchmark::kMillisecond)->Iterations(3 * n_tubes);

}  // namespace

BENCHMARK_MAIN();
