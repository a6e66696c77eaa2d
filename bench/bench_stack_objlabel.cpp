// Stack_Label_Objects_N on GREY masks, conn 6 and 26, without a chord (the union-find over runs)
// and with one (the breadth-first chain), from a fresh copy of the mask each iteration (the copy
// is not timed). Sizes S 256 x 256 x 64, M 512 x 512 x 100, L 1024 x 1024 x 200: the balls at
// every size without a chord; at M also the noise and both masks with a chord.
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

struct Size {
  int w, h, d;
};
constexpr Size sizes[3] = {{256, 256, 64}, {512, 512, 100}, {1024, 1024, 200}};
constexpr int M = 1;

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
  const int W = sizes[M].w, H = sizes[M].h, D = sizes[M].d;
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

// The mask of a size (the noise only at M), made once; the large ones are let go when a
// benchmark of another size comes.
Stack *mask(int size, int which)
{
  static Stack *masks[3][2] = {};
  if (masks[size][which] == nullptr) {
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 2; ++j) {
        if (k != size && masks[k][j] != nullptr) {
          Kill_Stack(masks[k][j]);
          masks[k][j] = nullptr;
        }
      }
    }
    const Size &z = sizes[size];
    masks[size][which] = which == 0 ? vq_bench::random_balls(z.w, z.h, z.d) : smoothed_noise();
  }
  return masks[size][which];
}

void BM_Stack_Label_Objects_N(benchmark::State &state)
{
  const int size = static_cast<int>(state.range(0));
  const Stack *in = mask(size, static_cast<int>(state.range(1)));
  const int conn = static_cast<int>(state.range(2));
  const bool chain = state.range(3) != 0;
  const int W = sizes[size].w, H = sizes[size].h, D = sizes[size].d;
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

void grid(benchmark::internal::Benchmark *b)
{
  for (int size = 0; size < 3; ++size) {
    for (int noise = 0; noise < 2; ++noise) {
      for (int conn : {6, 26}) {
        for (int chord = 0; chord < 2; ++chord) {
          if (size == M || (noise == 0 && chord == 0)) {
            b->Args({size, noise, conn, chord});
          }
        }
      }
    }
  }
  b->ArgNames({"size", "noise", "conn", "chord"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Stack_Label_Objects_N)->Apply(grid);

BENCHMARK_MAIN();
