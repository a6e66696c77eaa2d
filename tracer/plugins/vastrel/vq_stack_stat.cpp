/*
 * Computes whole-stack extremes, sums, moments and voxel counts for four voxel kinds. The exported
 * functions are thin: each passes a comparison, a summand or a predicate to a template helper,
 * which picks the voxel type from stack->kind through with_stat_kind and runs one loop over the
 * voxels. Integer kinds take blocked loops that vectorise, built to give the same answer as the
 * plain sequential loop. Mean and variance are derived from the sums, and the common intensity
 * comes from a temporary histogram.
 */
#include "vq_stack_stat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "vq_error.h"
#include "vq_int_histogram.h"
#include "vq_stack_attribute.h"
#include "vq_stack_lib.h"
#include "vqp_voxel_kind.hpp"

namespace {

template <typename F, typename Other>
decltype(auto) with_stat_kind(const Stack *stack, F &&f, Other &&other)
{
  using namespace vq;
  return with_voxel_kind<kind_grey, kind_grey16, kind_float32, kind_float64>(stack->kind, f, other);
}

// The first index of the extreme: Better(a, b) is a strictly better than b. Integer kinds find each
// block's extreme by a reduction first and rescan only blocks that improve on it.
template <typename T, typename Better>
size_t extreme_index(const T *p, size_t n, Better better)
{
  // Needs n of at least 1, as p[0] is read before any bound is tested.
  size_t best = 0;
  if constexpr (std::is_integral_v<T>) {
    constexpr size_t block = 4096;
    T m = p[0];
    for (size_t b = 0; b < n; b += block) {
      const size_t e = b + block < n ? b + block : n;
      T bm = p[b];
      for (size_t i = b + 1; i < e; ++i) {
        bm = better(p[i], bm) ? p[i] : bm;
      }
      // The strict test keeps the first index on ties: if blocks 0 and 3 both peak at 200, block 3
      // does not improve on m and best stays in block 0.
      if (better(bm, m)) {
        size_t i = b;
        // Needs no bound check, because bm was taken from this block and so must be met before its
        // end.
        while (p[i] != bm) {
          ++i;
        }
        best = i;
        m = bm;
      }
    }
  } else {
    // Floating kinds stay sequential, since NaN makes the result depend on the order: a comparison
    // with NaN is false, so a NaN is neither replaced once it is best nor able to replace a
    // number.
    for (size_t i = 1; i < n; ++i) {
      if (better(p[i], p[best])) {
        best = i;
      }
    }
  }
  return best;
}

template <typename Better>
double stack_extreme(const Stack *stack, size_t *index, Better better)
{
  const size_t n = Stack_Voxel_Number(stack);
  // Stays 0 when the kind is not supported, which is the index the caller then gets.
  size_t best = 0;
  const double v = with_stat_kind(
      stack,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(stack->array);
        best = extreme_index(p, n, [&](T a, T b) { return better(a, b); });
        return static_cast<double>(p[best]);
      },
      [&]() {
        vq_warn(EXCEPTION_THROWN);
        return 0.0;
      });
  if (index != nullptr) {
    *index = best;
  }
  return v;
}

// Sum of f(v) in storage order. While every partial sum stays below 2^53 an integer sum has the
// same bits as the sequential double sum, and it vectorises.
template <typename T, typename F>
double ordered_sum(const T *p, size_t n, F f, double largest_term)
{
  if constexpr (std::is_integral_v<T>) {
    // Bounds the total by the largest possible voxel, not the actual ones. Squares of GREY16 reach
    // 65535 * 65535, so from about 2.1 million voxels on they take the double loop at the end.
    if (largest_term * static_cast<double>(n) < 9007199254740992.0) {
      // Blocks short enough for 32-bit partial sums, which vectorise better.
      const double fit = 4294967295.0 / (largest_term > 1.0 ? largest_term : 1.0);
      // GREY sums use the cap of 1048576 voxels; GREY16 sums get 4294967295 / 65535 = 65537, whose
      // largest partial sum is exactly 4294967295 and still fits in 32 bits.
      const size_t block = fit >= 1048576.0 ? 1048576 : static_cast<size_t>(fit);
      uint64_t s = 0;
      // Squares of GREY16 would allow a block of only 1 voxel, so they are added directly in 64
      // bits.
      if (block >= 64) {
        for (size_t b = 0; b < n; b += block) {
          const size_t e = b + block < n ? b + block : n;
          uint32_t part = 0;
          for (size_t i = b; i < e; ++i) {
            // The voxel is widened before f runs, so squaring is done in unsigned 32-bit
            // arithmetic, where 65535 * 65535 fits; in int it would overflow.
            part += static_cast<uint32_t>(f(static_cast<uint32_t>(p[i])));
          }
          s += part;
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          s += static_cast<uint64_t>(f(static_cast<uint64_t>(p[i])));
        }
      }
      return static_cast<double>(s);
    }
  }
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    s += f(static_cast<double>(p[i]));
  }
  return s;
}

void sum_kind_message()
{
  fprintf(stderr, "%s: %s\n", "Unsupported image kind",
          "Make sure the stack kind is one of the following:\n GREY, GREY16, FLOAT32, FLOAT64");
}

template <bool Square>
double stack_sum(const Stack *stack)
{
  const size_t n = Stack_Voxel_Number(stack);
  return with_stat_kind(
      stack,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(stack->array);
        // The floating kinds pass 0 because ordered_sum reads largest_term only for integer kinds.
        const double top = std::is_integral_v<T> ? static_cast<double>(std::numeric_limits<T>::max()) : 0.0;
        if constexpr (Square) {
          return ordered_sum(p, n, [](auto v) { return v * v; }, top * top);
        } else {
          return ordered_sum(p, n, [](auto v) { return v; }, top);
        }
      },
      []() {
        sum_kind_message();
        return 0.0;
      });
}

template <typename Pred>
size_t stack_count(const Stack *stack, Pred pred)
{
  const size_t n = Stack_Voxel_Number(stack);
  return with_stat_kind(
      stack,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(stack->array);
        size_t c = 0;
        for (size_t i = 0; i < n; ++i) {
          c += pred(p[i]) ? 1 : 0;
        }
        return c;
      },
      []() {
        fprintf(stderr, "%s: %s\n", "Unsuppoted stack kind", "GREY, GREY16, FLOAT32, FLOAT64 only");
        return size_t{0};
      });
}

}  // namespace

extern "C" double Stack_Max(const Stack *stack, size_t *index) noexcept
{
  return stack_extreme(stack, index, [](auto a, auto b) { return a > b; });
}

extern "C" double Stack_Min(const Stack *stack, size_t *index) noexcept
{
  return stack_extreme(stack, index, [](auto a, auto b) { return a < b; });
}

extern "C" double Stack_Sum(const Stack *stack) noexcept { return stack_sum<false>(stack); }

extern "C" double Stack_Square_Sum(const Stack *stack) noexcept { return stack_sum<true>(stack); }

extern "C" double Stack_Mean(const Stack *stack) noexcept
{
  return Stack_Sum(stack) / static_cast<double>(Stack_Voxel_Number(stack));
}

extern "C" double Stack_Var(const Stack *stack) noexcept
{
  const double mean = Stack_Mean(stack);
  // Mean of the squares minus the squared mean, in two passes over the voxels: values 1 and 3 give
  // 10 / 2 - 2 * 2 = 1. An unsupported kind prints its message twice, once for each sum.
  return Stack_Square_Sum(stack) / static_cast<double>(Stack_Voxel_Number(stack)) - mean * mean;
}

extern "C" size_t Stack_Fgarea(const Stack *stack) noexcept
{
  return stack_count(stack, []<typename T>(T v) { return v != T{0}; });
}

extern "C" size_t Stack_Fgarea_T(const Stack *stack, int thre) noexcept
{
  return stack_count(stack, [thre]<typename T>(T v) {
    if constexpr (std::is_integral_v<T>) {
      // Widening keeps the sign of thre, so a negative thre counts every voxel of an integer kind.
      return int64_t{v} > thre;
    } else {
      return v > static_cast<T>(thre);
    }
  });
}

extern "C" int Stack_Common_Intensity(Stack *stack, int low, int high) noexcept
{
  int *hist = Stack_Hist(stack);
  if (hist == nullptr) {
    return 0;
  }
  const int mode = Int_Histogram_Mode(hist, low, high);
  // The histogram belongs to this function once Stack_Hist returns it, so it is freed after the
  // mode is read.
  free(hist);
  return mode;
}
