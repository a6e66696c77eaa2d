/*
 * Searches, counts and sums a bare voxel buffer whose element type is known only at run time,
 * through a kind code. The exported functions forward to a few internal ones, which turn the kind
 * into a C++ type once and then run a typed loop. A null mask means that every element takes part,
 * so plain and masked variants share their loops. The histogram takes its range from the min/max
 * search, while sums and means go to the typed-array modules. No state is kept between calls.
 */
#include "vq_image_array.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"
#include "vq_utilities.h"
#include "vqp_voxel_kind.hpp"

namespace {

using vq::kind_float32;
using vq::kind_float64;
using vq::kind_grey;
using vq::kind_grey16;

// The noreturn mark lets the fallback lambdas and the default case below end without producing a
// value.
[[noreturn]] void unsupported_kind(int code)
{
  fputs("Unsupported image kind", stderr);
  vq_error(code);
}

// The first element taking part, or length when none does.
inline size_t first_index(size_t length, const uint8_t *mask)
{
  // For length 0 this gives 0, which equals length, so the callers' one test against length covers
  // an empty array as well as a mask without a 1.
  if (mask == nullptr) {
    return 0;
  }
  size_t i = 0;
  while (i < length && mask[i] != 1) {
    ++i;
  }
  return i;
}

inline bool takes_part(const uint8_t *mask, size_t i) { return mask == nullptr || mask[i] == 1; }

// Better(a, b): a replaces the best b.
template <typename T, typename Better>
size_t best_index(const T *a, size_t length, const uint8_t *mask, Better better)
{
  size_t best = first_index(length, mask);
  if (best >= length) {
    return INVALID_ARRAY_INDEX;
  }
  // The best starts at a real element and not at a sentinel value, so no type needs its own
  // limits. A float NaN in that first place is never replaced, because comparisons with it are
  // false.
  for (size_t i = best + 1; i < length; ++i) {
    if (takes_part(mask, i) && better(a[i], a[best])) {
      best = i;
    }
  }
  return best;
}

template <typename T>
void minmax_index(const T *a, size_t length, const uint8_t *mask, size_t *index)
{
  size_t lo = first_index(length, mask);
  if (lo >= length) {
    index[0] = index[1] = INVALID_ARRAY_INDEX;
    return;
  }
  size_t hi = lo;
  // Both indices start on the same element, so an ordered value below the minimum cannot also be
  // above the maximum, and one branch per element is enough. For {5, 3, 9, 3} the result is lo 1
  // and hi 2: the second 3 is not strictly smaller.
  for (size_t i = lo + 1; i < length; ++i) {
    if (!takes_part(mask, i)) {
      continue;
    }
    if (a[i] < a[lo]) {
      lo = i;
    } else if (a[i] > a[hi]) {
      hi = i;
    }
  }
  index[0] = lo;
  index[1] = hi;
}

// R is taken from the uint8_t call, so f must return the same type for each kind; the fallback
// lambda has to declare that type although it never returns.
template <typename F>
decltype(auto) with_search_kind(int kind, F &&f)
{
  using R = decltype(f.template operator()<uint8_t>());
  return vq::with_voxel_kind<kind_grey, kind_grey16, kind_float32>(kind, f,
                                                                    []() -> R { unsupported_kind(ERROR_DATA_VALUE); });
}

size_t search(const void *array, int kind, size_t length, const uint8_t *mask, bool largest)
{
  return with_search_kind(kind, [&]<typename T>() {
    const T *a = static_cast<const T *>(array);
    return largest ? best_index(a, length, mask, [](T x, T best) { return x > best; })
                   : best_index(a, length, mask, [](T x, T best) { return x < best; });
  });
}

// Two passes: one finds the range, the other counts. Both apply the same mask test, so a[i] - lo
// stays within 0..nbin - 1. For {7, 5, 7}, lo is 5 and nbin 3, and the result is {3, 5, 1, 0, 2}.
template <typename T>
int *histogram(const T *a, size_t length, const uint8_t *mask, int *hist)
{
  size_t index[2];
  minmax_index(a, length, mask, index);
  if (index[0] == INVALID_ARRAY_INDEX) {
    return nullptr;
  }
  const int lo = a[index[0]];
  const int nbin = a[index[1]] - lo + 1;
  if (hist == nullptr) {
    hist = static_cast<int *>(malloc(sizeof(int) * (static_cast<size_t>(nbin) + 2)));
    if (hist == nullptr) {
      return nullptr;
    }
  }
  hist[0] = nbin;
  hist[1] = lo;
  int *count = hist + 2;
  for (int i = 0; i < nbin; ++i) {
    count[i] = 0;
  }
  for (size_t i = 0; i < length; ++i) {
    if (takes_part(mask, i)) {
      int &c = count[a[i] - lo];
      // Adds 1 below INT_MAX and 0 from there on, so the count stops without signed overflow.
      c += c < INT_MAX;
    }
  }
  return hist;
}

// Only the integer kinds are offered, because a voxel value serves directly as a bin index.
int *array_hist(const void *array, int kind, size_t length, const uint8_t *mask, int *hist)
{
  return vq::with_voxel_kind<kind_grey, kind_grey16>(
      kind, [&]<typename T>() { return histogram(static_cast<const T *>(array), length, mask, hist); },
      []() -> int * { unsupported_kind(ERROR_DATA_VALUE); });
}

// A plain switch, since the function to call differs by name for each type and not by a template
// argument.
double array_sum(const void *array, int kind, size_t length, bool mean)
{
  switch (kind) {
  case kind_grey: {
    const auto *a = static_cast<const uint8_t *>(array);
    return mean ? u8array_mean_d(a, length) : u8array_sum_d(a, length);
  }
  case kind_grey16: {
    const auto *a = static_cast<const uint16_t *>(array);
    return mean ? u16array_mean_d(a, length) : u16array_sum_d(a, length);
  }
  case kind_float32: {
    const auto *a = static_cast<const float *>(array);
    return mean ? farray_mean_d(a, length) : farray_sum_d(a, length);
  }
  case kind_float64: {
    const auto *a = static_cast<const double *>(array);
    return mean ? darray_mean_d(a, length) : darray_sum_d(a, length);
  }
  default:
    unsupported_kind(ERROR_DATA_TYPE);
  }
}

}  // namespace

extern "C" size_t Image_Array_Max_Index(const void *array, int kind, size_t length) noexcept
{
  return search(array, kind, length, nullptr, true);
}
extern "C" size_t Image_Array_Max_Index_M(const void *array, int kind, size_t length, const uint8_t *mask) noexcept
{
  return search(array, kind, length, mask, true);
}
extern "C" size_t Image_Array_Min_Index(const void *array, int kind, size_t length) noexcept
{
  return search(array, kind, length, nullptr, false);
}
extern "C" size_t Image_Array_Min_Index_M(const void *array, int kind, size_t length, const uint8_t *mask) noexcept
{
  return search(array, kind, length, mask, false);
}

extern "C" void Image_Array_Minmax_Index(const void *array, int kind, size_t length, size_t *index) noexcept
{
  Image_Array_Minmax_Index_M(array, kind, length, nullptr, index);
}
extern "C" void Image_Array_Minmax_Index_M(const void *array, int kind, size_t length, const uint8_t *mask,
                                           size_t *index) noexcept
{
  with_search_kind(kind, [&]<typename T>() { minmax_index(static_cast<const T *>(array), length, mask, index); });
}

extern "C" int *Image_Array_Hist(const void *array, int kind, size_t length, int *hist) noexcept
{
  return array_hist(array, kind, length, nullptr, hist);
}
extern "C" int *Image_Array_Hist_M(const void *array, int kind, size_t length, const uint8_t *mask, int *hist) noexcept
{
  return array_hist(array, kind, length, mask, hist);
}

extern "C" double Image_Array_Sum(const void *array, int kind, size_t length) noexcept
{
  return array_sum(array, kind, length, false);
}
extern "C" double Image_Array_Mean(const void *array, int kind, size_t length) noexcept
{
  return array_sum(array, kind, length, true);
}
