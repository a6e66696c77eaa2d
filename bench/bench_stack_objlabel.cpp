// Stack_Label_Objects_N on 512 x 512 x 100 GREY masks, conn 6 and 26, without a chord (the
// union-find over runs) and with one (the breadth-first chain), from a fresh copy of the mask
// each iteration (the copy is not timed).
// Inputs (reproduced by peer_stack_objlabel.py), hash(k) the 32-bit "lowbias32" mix:
// - balls: ball i (of volume / 7200) has centre (hash(4i) mod w, hash(4i+1) mod h, hash(4i+2)
//   mod d) and radius 4 + hash(4i+3) mod 12; voxels within the radius of a centre are 1;
// - noise: v(i) = hash(i) mod 256, summed over the 5 x 5 x 5 box around each voxel (zero outside),
//   1 where the sum exceeds 125 * 128.
// Counters: objects, foreground voxels, and the working bytes per voxel beyond the stack (12 per
// run of foreground plus 8 per row without a chord; the 4-byte chord with one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_imatrix.h"
#include "vq_stack_objlabel.h"

namespace {

using vq_bench::hash;

constexpr int W = 512, H = 512, D = 100;

Stack *balls() { return vq_bench::random_balls(W, H, D); }

// Box sums along one axis (stride between neighbours, count along the axis), zero outside.
void box_pass(std::vector<int32_t> &v, size_t stride, long count, size_t n)
{
  std::vector<int32_t> out(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const long p = static_cast<long>(i / stride % count);
    int32_t sum = 0;
    for (long k = -2; k <= 2; ++k) {
      if (p + k >= 0 && p + k < count) {
        sum += v[i + k * static_cast<long>(stride)];
      }
    }
    out[i] = sum;
  }
  v.swap(out);
}

Stack *smoothed_noise()
{
  const size_t n = static_cast<size_t>(W) * H * D;
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<int32_t>(hash(static_cast<uint32_t>(i)) % 256);
  }
  box_pass(v, 1, W, n);
  box_pass(v, W, H, n);
  box_pass(v, static_cast<size_t>(W) * H, D, n);
  Stack *s = Make_Stack(GREY, W, H, D);
  for (size_t i = 0; i < n; ++i) {
    s->array[i] = v[i] > 125 * 128 ? 1 : 0;
  }
  return s;
}

Stack *mask(int which)
{
  static Stack *masks[2] = {nullptr, nullptr};
  if (masks[which] == nullptr) {
    masks[which] = which == 0 ? balls() : smoothed_noise();
  }
  return masks[which];
}

void BM_Stack_Label_Objects_N(benchmark::State &state)
{
  const Stack *in = mask(static_cast<int>(state.range(0)));
  const int conn = static_cast<int>(state.range(1));
  const bool chain = state.range(2) != 0;
  const size_t n = static_cast<size_t>(W) * H * D;
  IMatrix *chord = chain ? Make_3d_IMatrix(W, H, D) : nullptr;
  int objects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Stack *s = Copy_Stack(const_cast<Stack *>(in));
    state.ResumeTiming();
    objects = Stack_Label_Objects_N(s, chord, 1, 2, conn);
    benchmark::DoNotOptimize(s->array);
    state.PauseTiming();
    Kill_Stack(s);
    state.ResumeTiming();
  }
  size_t fg = 0, runs = 0;
  for (size_t i = 0; i < n; ++i) {
    fg += in->array[i];
    runs += in->array[i] == 1 && (i % W == 0 || in->array[i - 1] == 0);
  }
  state.counters["objects"] = objects;
  state.counters["foreground"] = static_cast<double>(fg);
  state.counters["work_bytes_per_voxel"] =
      chain ? 4.0 : (12.0 * static_cast<double>(runs) + 8.0 * H * D + 2.0 * objects) / static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  Kill_IMatrix(chord);
}

}  // namespace

BENCHMARK(BM_Stack_Label_Objects_N)
    ->ArgNames({"noise", "conn", "chord"})
    ->ArgsProduct({{0, 1}, {6, 26}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
