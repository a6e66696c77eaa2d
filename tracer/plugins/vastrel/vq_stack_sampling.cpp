/*
 * Turns real-valued points into interpolated voxel values, and lists of voxel positions into
 * arrays of raw values. The point forms look up the stack's kind once, then run a loop compiled
 * for that kind and for the mask in use. Within an unmasked list, vector lanes take the leading
 * points, pairs the next and a single-point loop the rest, all advancing one shared index. The
 * gathering forms check bounds per voxel and copy without interpolation. The field forms at the
 * end use the same lanes and can accumulate sums along the way.
 */
#include "vq_stack_sampling.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_stack_lib.h"
#include "vq_voxel_list.h"
#include "vqp_field_sums.hpp"
#include "vqp_trilinear.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using vq::trilinear::Open_Box;
using vq::trilinear::Trilinear;

// The attribute lets callers omit a value after the call, so vq_error must not come back here:
// returning from a noreturn function is undefined.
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

  // Does nothing, but has to exist: the prefetching form of sample_list calls it on whatever
  // sampler it is given.
  void prefetch(double, double, double) const {}
};

// Calls f with the sampler of the stack's kind: the kind is looked at once per call.
template <typename F>
decltype(auto) with_sampler(const Stack *stack, size_t plane, F &&f)
{
  // Must come before the box is built, which reads the stack's sizes.
  if (stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  const Open_Box box(stack->width, stack->height, stack->depth);
  const size_t row = static_cast<size_t>(stack->width);
  // The plane stride comes from the caller instead of being computed here, which is what lets
  // Stack_Point_Sampling_A supply its own.
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() { return f(Trilinear<T>{reinterpret_cast<const T *>(stack->array), box, row, plane}); },
      [&]() { return f(Unsupported_Sampler{box}); });
}

// Gives 0 for a null stack because callers evaluate this before with_sampler runs, and the fatal
// error is raised there. Both factors are widened before multiplying: 70000 x 70000 is
// 4,900,000,000, more than a 32-bit int holds.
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
    // Written as a negated conjunction so that a NaN, which fails every comparison, is rejected.
    // It also precedes the integer casts, which would be undefined for values out of range. With
    // width 10, x = 9.4 gives tx = 9.9 and voxel 9, while x = 9.5 gives 10.0 and is outside; x =
    // -1.4 gives -0.9, which truncates to voxel 0.
    if (!(tx > -1.0 && tx < xlim && ty > -1.0 && ty < ylim && tz > -1.0 && tz < zlim)) {
      return false;
    }
    *i = static_cast<size_t>(static_cast<int64_t>(tx)) + row * static_cast<size_t>(static_cast<int64_t>(ty)) +
         plane * static_cast<size_t>(static_cast<int64_t>(tz));
    return true;
  }
};

// Tells whether the voxel nearest to a point is set in a mask of voxel type T. The array is read
// only after index has succeeded, since i is not a real position otherwise.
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

// Stands in for a mask of another kind: points outside it are plain misses, and the fatal error
// waits for the first point inside.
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

// A type of its own rather than a null check, so that sample_list can see at compile time that
// there is no mask and switch on the lane and pair paths.
struct No_Mask {
  bool operator()(double, double, double) const { return false; }
};

// Calls f with the test that suits the mask's kind. Unlike with_sampler, it takes a null pointer
// as a valid request for no masking.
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

// Returns the caller's array unchanged, or a new one that the caller must free. A negative length
// counts as 0, since converting it to size_t directly would ask for an enormous block.
double *output_array(double *array, int length, const char *label)
{
  if (array != nullptr) {
    return array;
  }
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  return static_cast<double *>(Guarded_Malloc(n * sizeof(double), label));
}

// From which stack size in bytes on the list samplers prefetch.
using vq::trilinear::prefetch_distance;
// 4 x 1,048,576 = 4,194,304 bytes. The comparison in Stack_Points_Sampling_M is strict: 2,097,152
// voxels at a kind of 2 come to exactly this size and do not prefetch.
constexpr size_t cache_bytes = size_t{4} << 20;

// Recovers the voxel type from a sampler type. Samplers other than Trilinear give void, so
// lanes_first can put its lane_kind question to Unsupported_Sampler too.
template <typename Sampler>
struct trilinear_type {
  using type = void;
};
template <typename T>
struct trilinear_type<Trilinear<T>> {
  using type = T;
};

// The leading runs of a list that the processor's vector lanes take: how many points done.
template <bool Scaled, bool Prefetch, typename Sampler>
size_t lanes_first([[maybe_unused]] const Sampler &sample, [[maybe_unused]] size_t voxels,
                   [[maybe_unused]] const double *points, [[maybe_unused]] size_t n,
                   [[maybe_unused]] double z_scale, [[maybe_unused]] double *out)
{
#ifdef VQ_TRILINEAR_LANES
  using T = typename trilinear_type<Sampler>::type;
  // The result is the number of leading points already written to out, and the scalar loops
  // continue from that index.
  if constexpr (vq::trilinear::lane_kind<T>) {
    return vq::trilinear::sample_widest<T, Scaled, false, Prefetch>(sample, voxels, points, n, z_scale, out, nullptr,
                                                                   nullptr);
  }
#endif
  // Nothing done: the caller's own loops start at point 0.
  return 0;
}

// Fills out[0..n-1] from n coordinate triples. The three stages share i, so each point is written
// by one stage, and a stage that is compiled out leaves its points to the next.
template <bool Prefetch, typename Sampler, typename Hit>
void sample_list(const Sampler &sample, const Hit &hit, size_t voxels, const double *points, size_t n, double *out)
{
  size_t i = 0;
  // Masked lists skip this stage, as the lanes are not given the hit test.
  if constexpr (std::is_same_v<Hit, No_Mask>) {
    i = lanes_first<false, Prefetch>(sample, voxels, points, n, 1.0, out);
  }
  if constexpr (std::is_same_v<Hit, No_Mask> && requires { sample.pair(points, points, out); }) {
    // Stops one short so that a pair always exists: with n = 5 and i = 0 the pairs start at 0 and
    // 2, and point 4 falls to the loop below.
    for (; i + 1 < n; i += 2) {
      if constexpr (Prefetch) {
        // The look-ahead reads the coordinates of two points from the list itself, so both must
        // lie within n.
        if (i + prefetch_distance + 1 < n) {
          const double *q = points + 3 * (i + prefetch_distance);
          sample.prefetch(q[0], q[1], q[2]);
          sample.prefetch(q[3], q[4], q[5]);
        }
      }
      const double *p = points + 3 * i;
      // The pair form is used only when both points are inside the box. If either is outside, each
      // goes through the ordinary call, which gives NaN for the outside one and still samples the
      // other.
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
    // The mask is asked first, so a masked point is not sampled at all; for a stack of an
    // unsupported kind it therefore gives NaN and not the fatal error.
    out[i] = hit(p[0], p[1], p[2]) ? NaN : sample(p[0], p[1], p[2]);
  }
}

size_t point_count(int length) { return length > 0 ? static_cast<size_t>(length) : 0; }

}  // namespace

extern "C" double Stack_Point_Sampling(const Stack *stack, double x, double y, double z) noexcept
{
  return with_sampler(stack, plane_area(stack), [&](const auto &sample) { return sample(x, y, z); });
}

// Only the plane stride changes. Rows are still width voxels apart, and the box still comes from
// the stack's own sizes.
extern "C" double Stack_Point_Sampling_A(const Stack *stack, double x, double y, double z, size_t area) noexcept
{
  return with_sampler(stack, area, [&](const auto &sample) { return sample(x, y, z); });
}

// Builds the sampler directly, without a Stack record or a kind lookup.
extern "C" double Stack_Point_Sampling_Grey(const vq_uint8 *array, int width, int height, int depth, double x,
                                            double y, double z) noexcept
{
  const Trilinear<vq_uint8> sample{array, Open_Box(width, height, depth), static_cast<size_t>(width),
                                   static_cast<size_t>(width) * static_cast<size_t>(height)};
  return sample(x, y, z);
}

extern "C" int Stack_Point_Hit_Mask(const Stack *mask, double x, double y, double z) noexcept
{
  // Needed here because with_hit_test would accept the null mask and answer 0.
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

// Chooses the sampler, the hit test and the prefetching once, outside the loop, so that
// sample_list runs without per-point dispatch.
extern "C" double *Stack_Points_Sampling_M(const Stack *stack, const Stack *mask, const double *points, int length,
                                           double *array) noexcept
{
  double *out = output_array(array, length, "Stack_Points_Sampling");
  const size_t n = point_count(length);
  // A null stack counts as 0 voxels so that control reaches with_sampler, which raises the error.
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
    // Passes out, not array, so that a buffer allocated above is filled instead of a second one
    // being made.
    return Stack_Points_Sampling_M(stack, mask, points, length, out);
  }
  const size_t n = point_count(length);
  with_sampler(stack, plane_area(stack), [&](const auto &sample) {
    if (mask == nullptr) {
      // Lanes first, without prefetching, then the remaining points one by one. The scale is
      // applied to a copy of z: z = 4 with z_scale 0.5 samples at 2.
      for (size_t i = lanes_first<true, false>(sample, Get_Stack_Size(stack), points, n, z_scale, out); i < n; ++i) {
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
        // Halfway between mask voxels of 0 and 1 the mask sample is 0.5, so the point is masked. A
        // point outside the mask's box samples as NaN, fails the comparison and stays unmasked.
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
  // 64-bit sizes keep the index arithmetic below in 64 bits: a 2000 x 2000 x 1000 stack has
  // 4,000,000,000 voxels.
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  const bool known = vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() {
        const T *in = reinterpret_cast<const T *>(stack->array);
        T *out = static_cast<T *>(pa->array);
        for (size_t i = 0; i < n; ++i) {
          int x, y, z;
          // Called once per value, in increasing i, even for triples that turn out to lie outside.
          // Voxel_List_Sampling depends on this, as its callback steps through a linked list.
          next(i, x, y, z);
          const bool inside = x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d;
          // With w = 10 and h = 5, the triple (3, 2, 1) reads index (1 * 5 + 2) * 10 + 3 = 73.
          out[i] = inside ? in[(z * h + y) * w + x] : T{0};
        }
        return true;
      },
      [] { return false; });
  if (!known) {
    // The kind serves as the number of bytes per value here, so the whole array is cleared.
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
  // The callback captures p by reference and moves it on at each call. The count passed to gather
  // is the list's length, so p is not dereferenced past the tail.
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
  // Widening the first factor makes the whole product 64-bit, so the bounds check holds for stacks
  // with more voxels than an int can count.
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

namespace {

// The list form for fields, whose points lie close together: no prefetching, and with sums the
// basic sums of values against the samples, each run's taken while the next runs are sampled.
void sample_field_points(const Stack *stack, double z_scale, const double *points, const double *values, size_t n,
                         double *signal, vq::Basic_Sums *sums)
{
  // Number of leading points finished by the lanes; stays 0 when they do not apply, and the
  // general path then takes the whole list.
  size_t done = 0;
#ifdef VQ_TRILINEAR_LANES
  // A null stack is let through to Stack_Points_Sampling_Z below, which raises the fatal error.
  if (stack != nullptr && (stack->kind == GREY || stack->kind == GREY16) && vq::trilinear::lane_width() > 0) {
    const size_t voxels = Get_Stack_Size(stack);
    with_sampler(stack, plane_area(stack), [&](const auto &sample) {
      using T = typename trilinear_type<std::decay_t<decltype(sample)>>::type;
      using vq::trilinear::sample_widest;
      if constexpr (vq::trilinear::lane_kind<T>) {
        const bool scaled = z_scale != 1.0;
        if (sums != nullptr) {
          done = scaled ? sample_widest<T, true, true>(sample, voxels, points, n, z_scale, signal, values, sums)
                        : sample_widest<T, false, true>(sample, voxels, points, n, 1.0, signal, values, sums);
        } else {
          done = scaled ? sample_widest<T, true, false>(sample, voxels, points, n, z_scale, signal, nullptr, nullptr)
                        : sample_widest<T, false, false>(sample, voxels, points, n, 1.0, signal, nullptr, nullptr);
        }
      }
    });
  }
#endif
  // The n == 0 case still makes the call, so a null stack is reported even for an empty list.
  if (done < n || n == 0) {
    // Points advance by three doubles each, results by one: after 8 finished points the rest start
    // at points + 24 and signal + 8.
    Stack_Points_Sampling_Z(stack, z_scale, points + 3 * done, static_cast<int>(n - done), signal + done);
    // The lanes have already summed the first done points, so starting at done keeps them from
    // being counted twice.
    for (size_t k = done; sums != nullptr && k < n; ++k) {
      vq::add_basic(*sums, values[k], signal[k]);
    }
  }
}

}  // namespace

vq::Basic_Sums vq::sample_points_summed(const Stack *stack, double z_scale, const double *points,
                                        const double *values, size_t n, double *signal)
{
  Basic_Sums sums;
  sample_field_points(stack, z_scale, points, values, n, signal, &sums);
  return sums;
}

// With null sums, values is not read, so a null pointer can stand in for it.
void vq::sample_field(const Stack *stack, double z_scale, const double *points, size_t n, double *signal)
{
  sample_field_points(stack, z_scale, points, nullptr, n, signal, nullptr);
}
