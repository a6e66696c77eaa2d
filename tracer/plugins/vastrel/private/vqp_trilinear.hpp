// Trilinear sampling of a stack: the single-point form that defines the result, and list forms
// that take two, four or eight points at once with the same operations in each lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vq_common.h"
#include "vqp_field_sums.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vq::trilinear {

// The open sampling box. Comparisons with NaN are false, so a NaN coordinate is outside, and
// only coordinates inside the box ever reach an integer conversion.
struct Open_Box {
  double xmax;
  double ymax;
  double zmax;

  Open_Box(int width, int height, int depth)
      : xmax(static_cast<double>(width) - 1.0),
        ymax(static_cast<double>(height) - 1.0),
        zmax(static_cast<double>(depth) - 1.0)
  {
  }

  bool contains(double x, double y, double z) const
  {
    return x > 0.0 && x < xmax && y > 0.0 && y < ymax && z > 0.0 && z < zmax;
  }
};

template <typename T>
struct Trilinear {
  const T *array;
  Open_Box box;
  size_t row;
  size_t plane;

  double operator()(double x, double y, double z) const
  {
    if (!box.contains(x, y, z)) {
      return NaN;
    }
    const size_t x0 = static_cast<size_t>(static_cast<int64_t>(x));
    const size_t y0 = static_cast<size_t>(static_cast<int64_t>(y));
    const size_t z0 = static_cast<size_t>(static_cast<int64_t>(z));
    const double fx = x - static_cast<double>(x0);
    const double fy = y - static_cast<double>(y0);
    const double fz = z - static_cast<double>(z0);
    const T *p = array + x0 + row * y0 + plane * z0;
    const double v000 = p[0];
    const double v100 = p[1];
    const double v010 = p[row];
    const double v110 = p[row + 1];
    const double v001 = p[plane];
    const double v101 = p[plane + 1];
    const double v011 = p[plane + row];
    const double v111 = p[plane + row + 1];
    // The grouping and order below are the library's definition of the result; keep them.
    return ((1.0 - fx) * v001 + fx * v101) * (1.0 - fy) * fz +
           ((fx * v111 + (1.0 - fx) * v011) * fy * fz +
            (((1.0 - fx) * v010 + fx * v110) * fy * (1.0 - fz) + (1.0 - fy) * (1.0 - fz) * (fx * v100 + (1.0 - fx) * v000)));
  }

  // Two points at once, lane by lane the same operations in the same order as the scalar form,
  // so each result is bit for bit what operator() gives. Both points must lie inside the box.
  void pair(const double *p, const double *q, double *out) const
  {
    using v2d = double __attribute__((vector_size(16)));
    const size_t px = static_cast<size_t>(static_cast<int64_t>(p[0]));
    const size_t py = static_cast<size_t>(static_cast<int64_t>(p[1]));
    const size_t pz = static_cast<size_t>(static_cast<int64_t>(p[2]));
    const size_t qx = static_cast<size_t>(static_cast<int64_t>(q[0]));
    const size_t qy = static_cast<size_t>(static_cast<int64_t>(q[1]));
    const size_t qz = static_cast<size_t>(static_cast<int64_t>(q[2]));
    const v2d one = {1.0, 1.0};
    const v2d fx = v2d{p[0], q[0]} - v2d{static_cast<double>(px), static_cast<double>(qx)};
    const v2d fy = v2d{p[1], q[1]} - v2d{static_cast<double>(py), static_cast<double>(qy)};
    const v2d fz = v2d{p[2], q[2]} - v2d{static_cast<double>(pz), static_cast<double>(qz)};
    const T *a = array + px + row * py + plane * pz;
    const T *b = array + qx + row * qy + plane * qz;
    const v2d v000 = {static_cast<double>(a[0]), static_cast<double>(b[0])};
    const v2d v100 = {static_cast<double>(a[1]), static_cast<double>(b[1])};
    const v2d v010 = {static_cast<double>(a[row]), static_cast<double>(b[row])};
    const v2d v110 = {static_cast<double>(a[row + 1]), static_cast<double>(b[row + 1])};
    const v2d v001 = {static_cast<double>(a[plane]), static_cast<double>(b[plane])};
    const v2d v101 = {static_cast<double>(a[plane + 1]), static_cast<double>(b[plane + 1])};
    const v2d v011 = {static_cast<double>(a[plane + row]), static_cast<double>(b[plane + row])};
    const v2d v111 = {static_cast<double>(a[plane + row + 1]), static_cast<double>(b[plane + row + 1])};
    const v2d r = ((one - fx) * v001 + fx * v101) * (one - fy) * fz +
                  ((fx * v111 + (one - fx) * v011) * fy * fz +
                   (((one - fx) * v010 + fx * v110) * fy * (one - fz) + (one - fy) * (one - fz) * (fx * v100 + (one - fx) * v000)));
    out[0] = r[0];
    out[1] = r[1];
  }

  // Asks for the four rows a later point will read, so that list sampling of a stack larger than
  // the cache overlaps its memory latencies. Inlined early: GCC deems an out-of-line function
  // that only prefetches free of effects and drops the call.
  [[gnu::always_inline]] void prefetch(double x, double y, double z) const
  {
    if (!box.contains(x, y, z)) {
      return;
    }
    const T *p = array + static_cast<size_t>(static_cast<int64_t>(x)) + row * static_cast<size_t>(static_cast<int64_t>(y)) +
                 plane * static_cast<size_t>(static_cast<int64_t>(z));
    __builtin_prefetch(p);
    __builtin_prefetch(p + row);
    __builtin_prefetch(p + plane);
    __builtin_prefetch(p + plane + row);
  }
};

// How many points ahead the list samplers prefetch.
constexpr size_t prefetch_distance = 16;

// The 8- and 16-bit kinds, whose two voxels of a row fit one 32-bit load.
template <typename T>
inline constexpr bool lane_kind = std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>;

// The vector types of W lanes (GCC takes no vector size that depends on a template argument).
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
  using d = double __attribute__((vector_size(32)));
  using i32 = int32_t __attribute__((vector_size(16)));
  using u32 = uint32_t __attribute__((vector_size(16)));
  using i64 = int64_t __attribute__((vector_size(32)));
  using u64 = uint64_t __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
  using d = double __attribute__((vector_size(64)));
  using i32 = int32_t __attribute__((vector_size(32)));
  using u32 = uint32_t __attribute__((vector_size(32)));
  using i64 = int64_t __attribute__((vector_size(64)));
  using u64 = uint64_t __attribute__((vector_size(64)));
};

/*
  W points of a list at once, each lane running the operations of Trilinear::operator() in its
  order on the same values, so every result is the scalar one bit for bit. The two voxels of a row
  (x0 and x0 + 1) come from one 32-bit load: an 8-bit one reads two bytes past the row's second
  voxel, and a run of W whose loads could pass the stack's end is done point by point, as is a run
  with a point outside the box.

  sample_lanes<T, Scaled, Summed, Prefetch>(s, voxels, points, n, z_scale, out, values, sums)
  samples points [0, n - n % W) into out, z taken times z_scale when Scaled, and returns how many
  it did; voxels is the element count of the stack. Summed: the basic sums of values against the
  samples are added to *sums on the way, point by point in order. Prefetch: the rows of the point
  prefetch_distance ahead are asked for, for stacks larger than the cache.

  The fragment vqp_trilinear_lanes.hpp holds it once, in generic vectors; it is compiled twice,
  for AVX2 (four lanes) and for AVX-512 (eight), on GCC and clang builds for x86-64. The widest the processor
  has is lane_width(), 0 for none (or another compiler), which leaves lists to the pairs of
  Trilinear::pair.
*/
#if defined(__x86_64__) && defined(__GNUC__)
#define VQ_TRILINEAR_LANES 1

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr int W = 4;
#include "vqp_trilinear_lanes.hpp"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl")
#endif
namespace avx512 {
constexpr int W = 8;
#include "vqp_trilinear_lanes.hpp"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

inline int lane_width()
{
  static const int width = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                   __builtin_cpu_supports("avx512vl")
                               ? 8
                               : __builtin_cpu_supports("avx2") ? 4 : 0;
  return width;
}

// sample_lanes at the widest width the processor has; 0 points done without one.
template <typename T, bool Scaled, bool Summed, bool Prefetch = false>
size_t sample_widest(const Trilinear<T> &s, size_t voxels, const double *points, size_t n, double z_scale, double *out,
                     const double *values, Basic_Sums *sums)
{
  switch (lane_width()) {
    case 8:
      return avx512::sample_lanes<T, Scaled, Summed, Prefetch>(s, voxels, points, n, z_scale, out, values, sums);
    case 4:
      return avx2::sample_lanes<T, Scaled, Summed, Prefetch>(s, voxels, points, n, z_scale, out, values, sums);
    default:
      return 0;
  }
}
#endif

}  // namespace vq::trilinear
