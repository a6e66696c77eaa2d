// Thinning of a 256 x 256 x 64 GREY mask of random tubes, normal thinning and arc removal.
// Input (reproduced by peer_stack_bwthin.py): hash is the 32-bit "lowbias32" mix; tube i of 120
// runs from A = (hash(6i) mod 256, hash(6i+1) mod 256, hash(6i+2) mod 64) to B = (hash(6i+3) mod 256,
// hash(6i+4) mod 256, hash(6i+5) mod 64) with radius r = 1 + hash(100000 + i) mod 4; voxel P is 1
// when, with t = clamp(((P-A).(B-A)) / |B-A|^2, 0, 1), |P - A - t (B-A)|^2 <= r^2, else 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_stack_bwthin.h"

namespace {

using vq_bench::hash;

constexpr int W = 256, H = 256, D = 64, kTubes = 120;

Stack *tubes()
{
  Stack *s = Make_Stack(GREY, W, H, D);
  memset(s->array, 0, static_cast<size_t>(W) * H * D);
  for (uint32_t i = 0; i < kTubes; ++i) {
    const double ax = hash(6 * i) % W, ay = hash(6 * i + 1) % H, az = hash(6 * i + 2) % D;
    const double bx = hash(6 * i + 3) % W, by = hash(6 * i + 4) % H, bz = hash(6 * i + 5) % D;
    const double r = 1 + hash(100000 + i) % 4;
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
  return s;
}

void BM_Stack_Bwpeel(benchmark::State &state)
{
  const auto option = static_cast<Stack_Bwpeel_Option_t>(state.range(0));
  Stack *s = tubes();
  size_t fg = 0, kept = 0;
  for (size_t i = 0; i < static_cast<size_t>(W) * H * D; ++i) {
    fg += s->array[i];
  }
  for (auto _ : state) {
    Stack *r = Stack_Bwpeel(s, option, nullptr);
    kept = 0;
    for (size_t i = 0; i < static_cast<size_t>(W) * H * D; ++i) {
      kept += r->array[i] != 0 ? 1 : 0;
    }
    Kill_Stack(r);
  }
  state.counters["foreground"] = static_cast<double>(fg);
  state.counters["kept"] = static_cast<double>(kept);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(W) * H * D);
  Kill_Stack(s);
}

}  // namespace

BENCHMARK(BM_Stack_Bwpeel)->Arg(NORMAL_THINNING)->Arg(REMOVE_ARC)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
