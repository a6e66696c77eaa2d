#include "vq_stack_sampling.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_stack_lib.h"
#include "vq_voxel_list.h"
#include "vqp_voxel_kind.hpp"

namespace {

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

/*
  Four points of a list at once, with AVX2 where the processor has it (GCC builds; other builds and
  processors take the pairs of Trilinear::pair). Each lane runs the operations of
  Trilinear::operator() in its order, on the same values: the results are the scalar ones bit for
  bit. The two voxels of a row (x0 and x0 + 1) come from one 32-bit load, so this serves the 8- and
  16-bit kinds; an 8-bit load reads two bytes past the row's second voxel, and a quad whose loads
  could pass the stack's end is done point by point.
*/
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VQ_SAMPLING_QUADS 1

bool has_avx2()
{
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

template <typename T>
inline constexpr bool quad_kind = std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>;

// Samples the points [0, n - n % 4) of the list, z taken times z_scale when Scaled; returns how
// many it did. voxels: the element count of the stack.
template <typename T, bool Scaled>
[[gnu::target("avx2")]] size_t sample_quads(const Trilinear<T> &s, size_t voxels, const double *points, size_t n,
                                            double z_scale, double *out)
{
  using v4d = double __attribute__((vector_size(32)));
  using v4q = long long __attribute__((vector_size(32)));
  using v4i = int __attribute__((vector_size(16)));
  const size_t reach = s.plane + s.row + 4 / sizeof(T) - 1;  // the last element a load reads, past p
  if (voxels < reach + 1 || s.plane >= (size_t{1} << 32) || voxels > (size_t{1} << 62)) {
    return 0;
  }
  const v4q last = {static_cast<long long>(voxels - reach), 0, 0, 0};
  const v4q row = {static_cast<long long>(s.row), static_cast<long long>(s.row), static_cast<long long>(s.row),
                   static_cast<long long>(s.row)};
  const v4q plane = {static_cast<long long>(s.plane), static_cast<long long>(s.plane),
                     static_cast<long long>(s.plane), static_cast<long long>(s.plane)};
  const v4d zero = {0.0, 0.0, 0.0, 0.0};
  const v4d one = {1.0, 1.0, 1.0, 1.0};
  const v4d xmax = {s.box.xmax, s.box.xmax, s.box.xmax, s.box.xmax};
  const v4d ymax = {s.box.ymax, s.box.ymax, s.box.ymax, s.box.ymax};
  const v4d zmax = {s.box.zmax, s.box.zmax, s.box.zmax, s.box.zmax};
  const __m128i low = _mm_set1_epi32(sizeof(T) == 1 ? 0xFF : 0xFFFF);
  const size_t yz = s.plane + s.row;
  const auto pair_at = [](const T *q) {
    uint32_t v = 0;
    memcpy(&v, q, sizeof v);
    return static_cast<int>(v);
  };
  const size_t quads = n - n % 4;
  for (size_t i = 0; i < quads; i += 4) {
    const double *p = points + 3 * i;
    const v4d x = {p[0], p[3], p[6], p[9]};
    const v4d y = {p[1], p[4], p[7], p[10]};
    v4d z = {p[2], p[5], p[8], p[11]};
    if constexpr (Scaled) {
      z = z * z_scale;
    }
    const v4q inside = (x > zero) & (x < xmax) & (y > zero) & (y < ymax) & (z > zero) & (z < zmax);
    if (_mm256_movemask_pd(reinterpret_cast<__m256d>(inside)) != 0xF) {
      for (int k = 0; k < 4; ++k) {
        out[i + k] = s(x[k], y[k], z[k]);
      }
      continue;
    }
    const v4i xi = __builtin_convertvector(x, v4i);
    const v4i yi = __builtin_convertvector(y, v4i);
    const v4i zi = __builtin_convertvector(z, v4i);
    const v4q index = reinterpret_cast<v4q>(_mm256_cvtepi32_epi64(reinterpret_cast<__m128i>(xi))) +
                      reinterpret_cast<v4q>(_mm256_mul_epu32(_mm256_cvtepi32_epi64(reinterpret_cast<__m128i>(yi)),
                                                             reinterpret_cast<__m256i>(row))) +
                      reinterpret_cast<v4q>(_mm256_mul_epu32(_mm256_cvtepi32_epi64(reinterpret_cast<__m128i>(zi)),
                                                             reinterpret_cast<__m256i>(plane)));
    const v4q beyond = index >= v4q{last[0], last[0], last[0], last[0]};
    if (_mm256_movemask_pd(reinterpret_cast<__m256d>(beyond)) != 0) {
      for (int k = 0; k < 4; ++k) {
        out[i + k] = s(x[k], y[k], z[k]);
      }
      continue;
    }
    const T *a0 = s.array + index[0];
    const T *a1 = s.array + index[1];
    const T *a2 = s.array + index[2];
    const T *a3 = s.array + index[3];
    const __m128i r00 = _mm_setr_epi32(pair_at(a0), pair_at(a1), pair_at(a2), pair_at(a3));
    const __m128i r10 = _mm_setr_epi32(pair_at(a0 + s.row), pair_at(a1 + s.row), pair_at(a2 + s.row), pair_at(a3 + s.row));
    const __m128i r01 =
        _mm_setr_epi32(pair_at(a0 + s.plane), pair_at(a1 + s.plane), pair_at(a2 + s.plane), pair_at(a3 + s.plane));
    const __m128i r11 = _mm_setr_epi32(pair_at(a0 + yz), pair_at(a1 + yz), pair_at(a2 + yz), pair_at(a3 + yz));
    constexpr int shift = 8 * sizeof(T);
    const v4d v000 = _mm256_cvtepi32_pd(_mm_and_si128(r00, low));
    const v4d v100 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(r00, shift), low));
    const v4d v010 = _mm256_cvtepi32_pd(_mm_and_si128(r10, low));
    const v4d v110 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(r10, shift), low));
    const v4d v001 = _mm256_cvtepi32_pd(_mm_and_si128(r01, low));
    const v4d v101 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(r01, shift), low));
    const v4d v011 = _mm256_cvtepi32_pd(_mm_and_si128(r11, low));
    const v4d v111 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(r11, shift), low));
    const v4d fx = x - __builtin_convertvector(xi, v4d);
    const v4d fy = y - __builtin_convertvector(yi, v4d);
    const v4d fz = z - __builtin_convertvector(zi, v4d);
    const v4d r = ((one - fx) * v001 + fx * v101) * (one - fy) * fz +
                  ((fx * v111 + (one - fx) * v011) * fy * fz +
                   (((one - fx) * v010 + fx * v110) * fy * (one - fz) + (one - fy) * (one - fz) * (fx * v100 + (one - fx) * v000)));
    _mm256_storeu_pd(out + i, reinterpret_cast<__m256d>(r));
  }
  return quads;
}
#endif

[[noreturn]] void unsupported_kind()
{
  perror("Unsuppoted image kind");
  vq_error(ERROR_DATA_TYPE);
}

// A stack of a kind that cannot be sampled: NaN outside the box, the fatal error inside.
struct Unsupported_Sampler {
  Open_Box box;

  double operator()(double x, double y, double z) const
  {
    if (box.contains(x, y, z)) {
      unsupported_kind();
    }
    return NaN;
  }

  void prefetch(double, double, double) const {}
};

// Calls f with the sampler of the stack's kind: the kind is looked at once per call.
template <typename F>
decltype(auto) with_sampler(const Stack *stack, size_t plane, F &&f)
{
  if (stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  const Open_Box box(stack->width, stack->height, stack->depth);
  const size_t row = static_cast<size_t>(stack->width);
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() { return f(Trilinear<T>{reinterpret_cast<const T *>(stack->array), box, row, plane}); },
      [&]() { return f(Unsupported_Sampler{box}); });
}

size_t plane_area(const Stack *stack)
{
  return stack ? static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) : 0;
}

// The voxel nearest to a coordinate is (int)(c + 0.5): c in (-1.5, width - 0.5) maps inside.
struct Nearest_Box {
  double xlim;
  double ylim;
  double zlim;
  size_t row;
  size_t plane;

  explicit Nearest_Box(const Stack *s)
      : xlim(s->width),
        ylim(s->height),
        zlim(s->depth),
        row(static_cast<size_t>(s->width)),
        plane(static_cast<size_t>(s->width) * static_cast<size_t>(s->height))
  {
  }

  // Index of the nearest voxel, or false when it lies outside (or a coordinate is NaN).
  bool index(double x, double y, double z, size_t *i) const
  {
    const double tx = x + 0.5;
    const double ty = y + 0.5;
    const double tz = z + 0.5;
    if (!(tx > -1.0 && tx < xlim && ty > -1.0 && ty < ylim && tz > -1.0 && tz < zlim)) {
      return false;
    }
    *i = static_cast<size_t>(static_cast<int64_t>(tx)) + row * static_cast<size_t>(static_cast<int64_t>(ty)) +
         plane * static_cast<size_t>(static_cast<int64_t>(tz));
    return true;
  }
};

template <typename T>
struct Hit_Test {
  const T *array;
  Nearest_Box box;

  bool operator()(double x, double y, double z) const
  {
    size_t i = 0;
    return box.index(x, y, z, &i) && array[i] != T{0};
  }
};

struct Unsupported_Hit_Test {
  Nearest_Box box;

  bool operator()(double x, double y, double z) const
  {
    size_t i = 0;
    if (box.index(x, y, z, &i)) {
      unsupported_kind();
    }
    return false;
  }
};

struct No_Mask {
  bool operator()(double, double, double) const { return false; }
};

template <typename F>
decltype(auto) with_hit_test(const Stack *mask, F &&f)
{
  if (mask == nullptr) {
    return f(No_Mask{});
  }
  const Nearest_Box box(mask);
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      mask->kind, [&]<typename T>() { return f(Hit_Test<T>{reinterpret_cast<const T *>(mask->array), box}); },
      [&]() { return f(Unsupported_Hit_Test{box}); });
}

double *output_array(double *array, int length, const char *label)
{
  if (array != nullptr) {
    return array;
  }
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  return static_cast<double *>(Guarded_Malloc(n * sizeof(double), label));
}

// How many points ahead the list samplers prefetch, and from which stack size in bytes on.
constexpr size_t prefetch_distance = 16;
constexpr size_t cache_bytes = size_t{4} << 20;

template <typename Sampler>
struct trilinear_type {
  using type = void;
};
template <typename T>
struct trilinear_type<Trilinear<T>> {
  using type = T;
};

// The leading quads of a list where the processor and the kind allow them: how many points done.
template <bool Scaled, typename Sampler>
size_t quads_first([[maybe_unused]] const Sampler &sample, [[maybe_unused]] size_t voxels,
                   [[maybe_unused]] const double *points, [[maybe_unused]] size_t n,
                   [[maybe_unused]] double z_scale, [[maybe_unused]] double *out)
{
#ifdef VQ_SAMPLING_QUADS
  using T = typename trilinear_type<Sampler>::type;
  if constexpr (quad_kind<T>) {
    if (has_avx2()) {
      return sample_quads<T, Scaled>(sample, voxels, points, n, z_scale, out);
    }
  }
#endif
  return 0;
}

template <bool Prefetch, typename Sampler, typename Hit>
void sample_list(const Sampler &sample, const Hit &hit, size_t voxels, const double *points, size_t n, double *out)
{
  size_t i = 0;
  if constexpr (std::is_same_v<Hit, No_Mask>) {
    i = quads_first<false>(sample, voxels, points, n, 1.0, out);
  }
  if constexpr (std::is_same_v<Hit, No_Mask> && requires { sample.pair(points, points, out); }) {
    for (; i + 1 < n; i += 2) {
      if constexpr (Prefetch) {
        if (i + prefetch_distance + 1 < n) {
          const double *q = points + 3 * (i + prefetch_distance);
          sample.prefetch(q[0], q[1], q[2]);
          sample.prefetch(q[3], q[4], q[5]);
        }
      }
      const double *p = points + 3 * i;
      if (sample.box.contains(p[0], p[1], p[2]) && sample.box.contains(p[3], p[4], p[5])) {
        sample.pair(p, p + 3, out + i);
      } else {
        out[i] = sample(p[0], p[1], p[2]);
        out[i + 1] = sample(p[3], p[4], p[5]);
      }
    }
  }
  for (; i < n; ++i) {
    if constexpr (Prefetch) {
      if (i + prefetch_distance < n) {
        const double *q = points + 3 * (i + prefetch_distance);
        sample.prefetch(q[0], q[1], q[2]);
      }
    }
    const double *p = points + 3 * i;
    out[i] = hit(p[0], p[1], p[2]) ? NaN : sample(p[0], p[1], p[2]);
  }
}

size_t point_count(int length) { return length > 0 ? static_cast<size_t>(length) : 0; }

}  // namespace

extern "C" double Stack_Point_Sampling(const Stack *stack, double x, double y, double z) noexcept
{
  return with_sampler(stack, plane_area(stack), [&](const auto &sample) { return sample(x, y, z); });
}

extern "C" double Stack_Point_Sampling_A(const Stack *stack, double x, double y, double z, size_t area) noexcept
{
  return with_sampler(stack, area, [&](const auto &sample) { return sample(x, y, z); });
}

extern "C" double Stack_Point_Sampling_Grey(const vq_uint8 *array, int width, int height, int depth, double x,
                                            double y, double z) noexcept
{
  const Trilinear<vq_uint8> sample{array, Open_Box(width, height, depth), static_cast<size_t>(width),
                                   static_cast<size_t>(width) * static_cast<size_t>(height)};
  return sample(x, y, z);
}

extern "C" int Stack_Point_Hit_Mask(const Stack *mask, double x, double y, double z) noexcept
{
  if (mask == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  return with_hit_test(mask, [&](const auto &hit) { return hit(x, y, z) ? 1 : 0; });
}

extern "C" double *Stack_Points_Sampling(const Stack *stack, const double *points, int length,
                                         double *array) noexcept
{
  return Stack_Points_Sampling_M(stack, nullptr, points, length, array);
}

extern "C" double *Stack_Points_Sampling_M(const Stack *stack, const Stack *mask, const double *points, int length,
                                           double *array) noexcept
{
  double *out = output_array(array, length, "Stack_Points_Sampling");
  const size_t n = point_count(length);
  const size_t voxels = stack != nullptr ? Get_Stack_Size(stack) : 0;
  const bool large = voxels * (stack != nullptr ? static_cast<size_t>(stack->kind) : 0) > cache_bytes;
  with_sampler(stack, plane_area(stack), [&](const auto &sample) {
    with_hit_test(mask, [&](const auto &hit) {
      if (large) {
        sample_list<true>(sample, hit, voxels, points, n, out);
      } else {
        sample_list<false>(sample, hit, voxels, points, n, out);
      }
    });
  });
  return out;
}

extern "C" double *Stack_Points_Sampling_Z(const Stack *stack, double z_scale, const double *points, int length,
                                           double *array) noexcept
{
  return Stack_Points_Sampling_Zm(stack, z_scale, nullptr, points, length, array);
}

extern "C" double *Stack_Points_Sampling_Zm(const Stack *stack, double z_scale, const Stack *mask,
                                            const double *points, int length, double *array) noexcept
{
  double *out = output_array(array, length, "Stack_Points_Sampling_Z");
  if (z_scale == 1.0) {
    return Stack_Points_Sampling_M(stack, mask, points, length, out);
  }
  const size_t n = point_count(length);
  with_sampler(stack, plane_area(stack), [&](const auto &sample) {
    if (mask == nullptr) {
      for (size_t i = quads_first<true>(sample, Get_Stack_Size(stack), points, n, z_scale, out); i < n; ++i) {
        const double *p = points + 3 * i;
        out[i] = sample(p[0], p[1], p[2] * z_scale);
      }
      return;
    }
    // The scaled form tests the mask's trilinear value, not its nearest voxel.
    with_sampler(mask, plane_area(mask), [&](const auto &mask_sample) {
      for (size_t i = 0; i < n; ++i) {
        const double *p = points + 3 * i;
        const double z = p[2] * z_scale;
        out[i] = mask_sample(p[0], p[1], z) > 0.0 ? NaN : sample(p[0], p[1], z);
      }
    });
  });
  return out;
}

namespace {

// Copies the value at each coordinate triple that next(i, x, y, z) yields into a new pixel array
// of n values; a triple outside the stack gives 0.
template <typename Next>
Pixel_Array *gather(const Stack *stack, size_t n, Next &&next)
{
  // A pixel array counts its values in an int.
  if (n > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  Pixel_Array *pa = Make_Pixel_Array(stack->kind, static_cast<int>(n));
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  const bool known = vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() {
        const T *in = reinterpret_cast<const T *>(stack->array);
        T *out = static_cast<T *>(pa->array);
        for (size_t i = 0; i < n; ++i) {
          int x, y, z;
          next(i, x, y, z);
          const bool inside = x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d;
          out[i] = inside ? in[(z * h + y) * w + x] : T{0};
        }
        return true;
      },
      [] { return false; });
  if (!known) {
    if (n > 0 && stack->kind > 0) {
      memset(pa->array, 0, n * static_cast<size_t>(stack->kind));
    }
    vq_warn(EXCEPTION_THROWN);
  }
  return pa;
}

}  // namespace

extern "C" Pixel_Array *Object_3d_Sampling(const Stack *stack, const Object_3d *obj) noexcept
{
  return gather(stack, obj->size, [&](size_t i, int &x, int &y, int &z) {
    x = obj->voxels[i][0];
    y = obj->voxels[i][1];
    z = obj->voxels[i][2];
  });
}

extern "C" Pixel_Array *Voxel_List_Sampling(const Stack *stack, const Voxel_List *list) noexcept
{
  const Voxel_List *p = list;
  return gather(stack, static_cast<size_t>(Voxel_List_Length(list)), [&](size_t, int &x, int &y, int &z) {
    x = p->data->x;
    y = p->data->y;
    z = p->data->z;
    p = p->next;
  });
}

extern "C" Pixel_Array *Stack_Index_Sampling(const Stack *stack, const int *indices, int n) noexcept
{
  const int count = n < 0 ? 0 : n;
  Pixel_Array *pa = Make_Pixel_Array(stack->kind, count);
  const int64_t voxels = int64_t{stack->width} * stack->height * stack->depth;
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    const T *in = reinterpret_cast<const T *>(stack->array);
    T *out = static_cast<T *>(pa->array);
    for (int i = 0; i < count; ++i) {
      out[i] = indices[i] >= 0 && indices[i] < voxels ? in[indices[i]] : T{};
    }
  });
  return pa;
}
