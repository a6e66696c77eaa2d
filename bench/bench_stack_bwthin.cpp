// Thinning of GREY masks, reproduced by peer_stack_bwthin.py (hash is the 32-bit "lowbias32" mix;
// a capsule from A to B of radius r holds voxel P when, with t = clamp(((P-A).(B-A)) / |B-A|^2, 0, 1),
// |P - A - t (B-A)|^2 <= r^2):
// - BM_Stack_Bwpeel: 256 x 256 x 64, 120 long tubes, normal thinning and arc removal. Tube i runs
//   from A = (hash(6i) mod 256, hash(6i+1) mod 256, hash(6i+2) mod 64) to B = (hash(6i+3) mod 256,
//   hash(6i+4) mod 256, hash(6i+5) mod 64) with r = 1 + hash(100000 + i) mod 4.
// - BM_Stack_Bwthin_Tubes: w x h x d / 16384 short tubes at S = 256 x 256 x 64, M = 512 x 512 x 100
//   and L = 1024 x 1024 x 200, normal thinning. Tube i runs from A = (hash(6i) mod w, hash(6i+1)
//   mod h, hash(6i+2) mod d) by (hash(6i+3) mod 129 - 64, hash(6i+4) mod 129 - 64, hash(6i+5) mod
//   33 - 16) with r = 1 + hash(2^30 + i) mod 4, drawn as m = max(1, ceil(|B-A| / 8)) capsules from
//   A + (B-A) k / m to A + (B-A) (k+1) / m, k = 0 .. m-1.
// - BM_Stack_Bwthin_Balls: the random balls of bench_hash.hpp at S, M and L, normal thinning.
// Counters: foreground and kept voxels, ns per foreground voxel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack_bwthin.h"

namespace {

using vq_bench::hash;

void capsule(Stack *s, double ax, double ay, double az, double bx, double by, double bz, double r)
{
  const int W = s->width, H = s->height, D = s->depth;
  const double vx = bx - ax, vy = by - ay, vz = bz - az;
  const double vv = vx * vx + vy * vy + vz * vz;
  const int x0 = static_cast<int>(std::min(ax, bx) - r), x1 = static_cast<int>(std::max(ax, bx) + r);
  const int y0 = static_cast<int>(std::min(ay, by) - r), y1 = static_cast<int>(std::max(ay, by) + r);
  const int z0 = static_cast<int>(std::min(az, bz) - r), z1 = static_cast<int>(std::max(az, bz) + r);
  for (int z = std::max(z0, 0); z <= std::min(z1, D - 1); ++z) {
    for (int y = std::max(y0, 0); y <= std::min(y1, H - 1); ++y) {
      for (int x = std::max(x0, 0); x <= std::min(x1, W - 1); ++x) {
        const double px = x - ax, py = y - ay, pz = z - az;
        double t = vv > 0 ? (px * vx + py * vy + pz * vz) / vv : 0.0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double dx = px - t * vx, dy = py - t * vy, dz = pz - t * vz;
        if (dx * dx + dy * dy + dz * dz <= r * r) {
          s->array[x + W * (y + static_cast<size_t>(H) * z)] = 1;
        }
      }
    }
  }
}

Stack *blank(int w, int h, int d)
{
  Stack *s = Make_Stack(GREY, w, h, d);
  memset(s->array, 0, static_cast<size_t>(w) * h * d);
  return s;
}

Stack *long_tubes()
{
  constexpr int W = 256, H = 256, D = 64;
  Stack *s = blank(W, H, D);
  for (uint32_t i = 0; i < 120; ++i) {
    capsule(s, hash(6 * i) % W, hash(6 * i + 1) % H, hash(6 * i + 2) % D, hash(6 * i + 3) % W, hash(6 * i + 4) % H,
            hash(6 * i + 5) % D, 1 + hash(100000 + i) % 4);
  }
  return s;
}

Stack *short_tubes(int w, int h, int d)
{
  Stack *s = blank(w, h, d);
  const uint32_t count = static_cast<uint32_t>(static_cast<size_t>(w) * h * d / 16384);
  for (uint32_t i = 0; i < count; ++i) {
    const double ax = hash(6 * i) % w, ay = hash(6 * i + 1) % h, az = hash(6 * i + 2) % d;
    const double vx = static_cast<double>(hash(6 * i + 3) % 129) - 64;
    const double vy = static_cast<double>(hash(6 * i + 4) % 129) - 64;
    const double vz = static_cast<double>(hash(6 * i + 5) % 33) - 16;
    const double r = 1 + hash((1u << 30) + i) % 4;
    const int m = std::max(1, static_cast<int>(std::ceil(std::sqrt(vx * vx + vy * vy + vz * vz) / 8)));
    for (int k = 0; k < m; ++k) {
      capsule(s, ax + vx * k / m, ay + vy * k / m, az + vz * k / m, ax + vx * (k + 1) / m, ay + vy * (k + 1) / m,
              az + vz * (k + 1) / m, r);
    }
  }
  return s;
}

void thin(benchmark::State &state, Stack *s, Stack_Bwpeel_Option_t option)
{
  const size_t n = static_cast<size_t>(s->width) * s->height * s->depth;
  size_t fg = 0, kept = 0;
  for (size_t i = 0; i < n; ++i) {
    fg += s->array[i];
  }
  for (auto _ : state) {
    Stack *r = Stack_Bwpeel(s, option, nullptr);
    kept = 0;
    for (size_t i = 0; i < n; ++i) {
      kept += r->array[i] != 0 ? 1 : 0;
    }
    Kill_Stack(r);
  }
  state.counters["foreground"] = static_cast<double>(fg);
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["ns_per_foreground"] = benchmark::Counter(
      static_cast<double>(fg) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  Kill_Stack(s);
}

void BM_Stack_Bwpeel(benchmark::State &state)
{
  thin(state, long_tubes(), static_cast<Stack_Bwpeel_Option_t>(state.range(0)));
}

void BM_Stack_Bwthin_Tubes(benchmark::State &state)
{
  thin(state,
       short_tubes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<int>(state.range(2))),
       NORMAL_THINNING);
}

void BM_Stack_Bwthin_Balls(benchmark::State &state)
{
  thin(state,
       vq_bench::random_balls(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                              static_cast<int>(state.range(2))),
       NORMAL_THINNING);
}

}  // namespace

BENCHMARK(BM_Stack_Bwpeel)->Arg(NORMAL_THINNING)->Arg(REMOVE_ARC)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Stack_Bwthin_Tubes)
    ->Args({256, 256, 64})
    ->Args({512, 512, 100})
    ->Args({1024, 1024, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Stack_Bwthin_Balls)
    ->Args({256, 256, 64})
    ->Args({512, 512, 100})
    ->Args({1024, 1024, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
