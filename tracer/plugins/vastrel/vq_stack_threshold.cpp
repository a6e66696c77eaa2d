/*
 * Chooses intensity thresholds from histograms and applies them to stacks in place. A typical call
 * builds a histogram of the whole stack, or of its local maxima through a mask, hands it to a
 * selector that returns an intensity, frees it, and then zeroes the voxels at or below that
 * intensity. The Hist_ selectors work on bin indices, mostly inside a window clipped to low..high,
 * and turn the chosen bin back into an intensity at the end. Some of them rescale the counts as
 * they go, so a histogram should not be reused after selection without checking which selector
 * ran.
 */
#include "vq_stack_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

#include "vq_error.h"
#include "vq_iarray.h"
#include "vq_int_histogram.h"
#include "vq_stack_attribute.h"
#include "vq_stack_lib.h"
#include "vqp_int_histogram.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using Window = vq::Hist_Window<int>;

// Calls f.template operator()<T>(voxels, count) for the thresholded kinds; any other kind ends
// the process after perror.
template <typename F>
decltype(auto) with_threshold_kind(Stack *stack, F &&f)
{
  using namespace vq;
  // The stack is read here, so callers that accept NULL must return before this point.
  const size_t n = Stack_Voxel_Number(stack);
  return with_voxel_kind<kind_grey, kind_grey16, kind_float32, kind_float64>(
      stack->kind, [&]<typename T>() { return f(reinterpret_cast<T *>(stack->array), n); },
      []() -> decltype(f(static_cast<uint8_t *>(nullptr), n)) {
        perror("Unsupported stack kind.");
        vq_error(ERROR_DATA_TYPE);
      });
}

// Zeroes the voxels that meet hit(v, t), t being thre in the voxel's type; integer kinds do
// nothing for thre <= 0. A threshold beyond an integer kind's range is compared in 64 bits.
template <typename T, typename Cmp, typename Hit>
int zero_hits(T *p, size_t n, Cmp t, Hit hit)
{
  // Counts voxels that met the test, not voxels that changed: one that was already 0 and lies at
  // or below the threshold still makes the result 1.
  size_t hits = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool h = hit(static_cast<Cmp>(p[i]), t);
    hits += h;
    p[i] = h ? T{0} : p[i];
  }
  return hits > 0 ? 1 : 0;
}

template <typename Hit>
int zero_where(Stack *stack, int thre, Hit hit)
{
  if (stack == nullptr) {
    return 0;
  }
  return with_threshold_kind(stack, [&]<typename T>(T *p, size_t n) {
    if constexpr (std::is_integral_v<T>) {
      // Returns before the loop, so Stack_Lower_Threshold with thre 0 also leaves an integer stack
      // as it is, although each voxel is >= 0.
      if (thre <= 0) {
        return 0;
      }
      if (thre <= std::numeric_limits<T>::max()) {
        return zero_hits(p, n, static_cast<T>(thre), hit);
      }
      // A cast would wrap here: 300 as a GREY value is 44. In 64 bits v <= 300 hits all GREY
      // voxels and v >= 300 hits none.
      return zero_hits(p, n, int64_t{thre}, hit);
    } else {
      return zero_hits(p, n, static_cast<T>(thre), hit);
    }
  });
}

// Integer kinds compare in their own type where thre lies inside their range.
template <typename T>
void binarize_above(T *p, size_t n, int thre)
{
  if constexpr (std::is_integral_v<T>) {
    // Settles the thresholds for which all voxels agree, and keeps the cast below in range. For
    // GREY, -1 sets everything to 1 and 255 sets everything to 0, as no voxel exceeds 255.
    if (thre < 0 || thre >= std::numeric_limits<T>::max()) {
      std::fill(p, p + n, thre < 0 ? T{1} : T{0});
      return;
    }
  }
  const T t = static_cast<T>(thre);
  for (size_t i = 0; i < n; ++i) {
    // A NaN voxel fails the comparison and becomes 0.
    p[i] = p[i] > t ? T{1} : T{0};
  }
}

Window window(int *hist, int low, int high) { return vq::clipped_hist_window(hist, low, high); }

// The stack's histogram handed to select; 0 when the stack has no value (all NaN).
template <typename Select>
int with_stack_hist(int *hist, Select select)
{
  // Takes over hist, which is freed here after select has run; select must not keep the pointer.
  // With a NULL histogram select is not called at all, so nothing it would have written through
  // captured references is set.
  if (hist == nullptr) {
    return 0;
  }
  const int t = select(hist);
  free(hist);
  return t;
}

template <typename Select>
int from_hist(Stack *stack, Select select)
{
  return with_stack_hist(Stack_Hist(stack), select);
}

template <typename Select>
int from_locmax_hist(Stack *stack, int option, Select select)
{
  Stack *mask = Stack_Local_Max(stack, nullptr, option);
  int *hist = Stack_Hist_M(stack, mask);
  // The mask is needed only while the histogram is counted, so it is released before the
  // selection.
  Kill_Stack(mask);
  return with_stack_hist(hist, select);
}

void print_apply(Stack *stack, int thre)
{
  printf("Threshold: %d\n", thre);
  Stack_Threshold(stack, thre);
}

}  // namespace

extern "C" int Stack_Threshold(Stack *stack, int thre) noexcept
{
  // The threshold itself is removed: with thre 10, voxels 9, 10, 11 become 0, 0, 11.
  return zero_where(stack, thre, [](auto v, auto t) { return v <= t; });
}

extern "C" int Stack_Lower_Threshold(Stack *stack, int thre) noexcept
{
  // The mirror case, also removing the threshold itself: with thre 10, voxels 9, 10, 11 become 9,
  // 0, 0.
  return zero_where(stack, thre, [](auto v, auto t) { return v >= t; });
}

extern "C" void Stack_Threshold_Binarize(Stack *stack, int thre) noexcept
{
  if (stack == nullptr) {
    return;
  }
  with_threshold_kind(stack, [&]<typename T>(T *p, size_t n) { binarize_above(p, n, thre); });
}

extern "C" void Stack_Threshold_Binarize_S(Stack *stack, const int *thre) noexcept
{
  // thre must hold one entry for each of the stack's depth planes, and stack must not be NULL.
  // Each plane is binarized on its own, so the shortcut for thresholds outside the integer range
  // is also decided plane by plane.
  with_threshold_kind(stack, [&]<typename T>(T *p, size_t) {
    const size_t area = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height);
    for (int z = 0; z < stack->depth; ++z) {
      binarize_above(p + area * static_cast<size_t>(z), area, thre[z]);
    }
  });
}

extern "C" int Hist_Rcthre(int *hist, int low, int high) noexcept
{
  const Window w = window(hist, low, high);
  // Starts the iteration at bin 0 of the window, whereas Hist_Rcthre_R starts at its middle, so
  // the two need not settle on the same bin.
  return w.value(vq::rc_iterate(w.counts, w.size, 0));
}

extern "C" int Hist_Rcthre_R(int *hist, int low, int high, double *c1, double *c2) noexcept
{
  const Window w = window(hist, low, high);
  const int64_t hi = w.lo + static_cast<int64_t>(w.size) - 1;
  // The start is the window's midpoint as a bin index, rounded down: with lo 10 and 6 bins, hi is
  // 15, the midpoint 12.5, and 12.5 - 10 = 2.5 gives bin 2.
  const size_t start = static_cast<size_t>(static_cast<int64_t>((static_cast<double>(w.lo) + static_cast<double>(hi)) / 2.0 -
                                                                 static_cast<double>(w.lo)));
  *c1 = 0.0;
  *c2 = 0.0;
  return w.value(vq::rc_iterate(w.counts, w.size, start, c1, c2));
}

extern "C" int Hist_Spthre(int *hist, int low, int high) noexcept
{
  const Window w = window(hist, low, high);
  // Overwrites the window's counts with their scaled values until a scaled count falls below its
  // own bin index, then takes the bin before it. Scaled counts 5, 3, 1 stop at bin 2, since 1 < 2,
  // and give bin 1. If no bin stops the scan, the window's first value is returned.
  const size_t k = vq::rescaled_scan(
      w.counts, w.size, [&](size_t i, int64_t scaled) { w.counts[i] = static_cast<int>(scaled); },
      [](size_t i, int64_t scaled) { return scaled < static_cast<int64_t>(i); });
  return w.value(k < w.size ? k - 1 : 0);
}

extern "C" int Hist_Tpthre(int *hist, int low, int high) noexcept
{
  const Window w = window(hist, low, high);
  bool scaled = false;
  // The stop test is always false, so the scan is used only to rescale the counts. The flag stays
  // false if no count was handed back, and the result is then the window's first value.
  vq::rescaled_scan(
      w.counts, w.size,
      [&](size_t i, int64_t v) {
        w.counts[i] = static_cast<int>(v);
        scaled = true;
      },
      [](size_t, int64_t) { return false; });
  if (scaled) {
    for (size_t i = 1; i < w.size; ++i) {
      // Looks for the first step that rises by at most 1, a fall included: scaled counts 0, 5, 6
      // rise by 5 and then by 1, which gives bin 1. The difference is taken in 64 bits so that it
      // cannot overflow.
      if (int64_t{w.counts[i]} - w.counts[i - 1] <= 1) {
        return w.value(i - 1);
      }
    }
  }
  return w.value(0);
}

extern "C" int Hist_Tpthre2(int *hist, int low, int high) noexcept
{
  // Works on the full histogram, not on a clipped window: hist[0] is the number of bins and the
  // counts start at hist[2]. The limits low and high only restrict which bin may be chosen.
  const size_t n = static_cast<size_t>(hist[0]);
  const int *counts = hist + 2;
  std::vector<size_t> signal;
  for (size_t i = 0; i < n; ++i) {
    if (counts[i] > 0) {
      signal.push_back(i);
    }
  }
  // A result of 0 here means that no threshold was found; it need not lie within low..high.
  if (signal.size() < 4) {
    return 0;
  }
  const int vmin = iarray_min(counts, n, nullptr), vmax = iarray_max(counts, n, nullptr);
  if (vmin == vmax) {
    return 0;
  }
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    // Stretches the counts to 0..n, so that heights and bin positions have comparable scales in
    // the geometry below. With 11 bins and counts from 0 to 22, a count of 4 becomes 11 * 4 / 22 =
    // 2.
    v[i] = static_cast<double>(n) * (static_cast<double>(counts[i]) - vmin) / (static_cast<double>(vmax) - vmin);
  }
  const int64_t first = vq::hist_min(hist), last = vq::hist_max(hist);
  const int64_t hi = (high < 0 || high > last) ? last : high;
  const int64_t lo = low < first ? first : low;
  const int64_t lo_bin = lo - first, hi_bin = hi - first;
  bool found = false;
  double best = 0.0;
  size_t best_bin = 0;
  // Visits each non-empty bin that has a non-empty neighbour on both sides, skipping empty bins
  // between them.
  for (size_t j = 1; j + 1 < signal.size(); ++j) {
    const size_t l = signal[j - 1], c = signal[j], r = signal[j + 1];
    // Only the middle bin must lie within the limits; its neighbours may be outside. The heights
    // must not rise from left to right, so only bends on a falling slope are scored.
    if (static_cast<int64_t>(c) < lo_bin || static_cast<int64_t>(c) > hi_bin || !(v[c] <= v[l] && v[c] >= v[r])) {
      continue;
    }
    const double ax = (static_cast<double>(l) - static_cast<double>(c)) / 2.0, ay = (v[l] - v[c]) / 2.0;
    const double bx = (static_cast<double>(r) - static_cast<double>(c)) / 2.0, by = (v[r] - v[c]) / 2.0;
    const double aa = ax * ax + ay * ay, bb = bx * bx + by * by, ab = ax * bx + ay * by;
    // This is the radius of the circle through the three points, from half vectors that start at
    // the middle one. Points (0,2), (1,1), (2,1) give about 1.58. On a falling slope ab is
    // negative, so adding 2 * |ab| yields the squared length of a - b. A zero denominator, for
    // points in line, gives an infinite radius, which a later finite one still beats.
    const double score = sqrt(aa) * sqrt(bb) * sqrt((aa + bb + 2.0 * fabs(ab)) / (aa * bb - ab * ab));
    // The smallest radius marks the sharpest bend; the strict comparison keeps the lowest bin on
    // ties.
    if (!found || score < best) {
      found = true;
      best = score;
      best_bin = c;
    }
  }
  return found ? static_cast<int>(first + static_cast<int64_t>(best_bin)) : 0;
}

extern "C" int Hist_Dpthre(int *hist, int low, int high) noexcept
{
  const Window w = window(hist, low, high);
  for (size_t i = 1; i < w.size; ++i) {
    const int64_t prev = w.counts[i - 1], cur = w.counts[i];
    // Accepts the first step that does not rise and loses less than half: counts 100, 40, 25
    // reject 100 to 40, as 100 < 80 is false, and accept 40 to 25, giving bin 1. An empty current
    // bin never qualifies, and 64 bits keep the doubling from overflowing.
    if (cur <= prev && prev < 2 * cur) {
      return w.value(i - 1);
    }
  }
  return w.value(0);
}

extern "C" int Hist_Dpthre2(int *hist, int low, int high) noexcept
{
  const Window w = window(hist, low, high);
  size_t m = 0;
  const int64_t hmin = iarray_min(w.counts, w.size, &m);
  const int64_t hmax = iarray_max(w.counts, w.size, nullptr);
  // A flat window has no slope to compare, and a minimum in bin 0 has no distance to divide by;
  // both give the window's first value.
  if (hmin != hmax && m != 0) {
    const int64_t mm = static_cast<int64_t>(m);
    for (size_t i = 1; i < w.size; ++i) {
      // Rearranged, this asks whether the drop from bin i - 1 to i, times m, is at most counts[i -
      // 1] - hmin. For counts 100, 40, 36, 20, 10, 0 the minimum is at m = 5: 60 * 5 exceeds 100,
      // but 4 * 5 is within 40, which gives bin 1. Multiplying avoids a division and its rounding.
      if (w.counts[i] * mm - hmin >= w.counts[i - 1] * (mm - 1)) {
        return w.value(i - 1);
      }
    }
  }
  return w.value(0);
}

extern "C" int Stack_Find_Threshold_RC(Stack *stack, int low, int high) noexcept
{
  return from_hist(stack, [&](int *h) { return Hist_Rcthre(h, low, high); });
}

extern "C" int Stack_Threshold_RC(Stack *stack, int low, int high) noexcept
{
  const int t = Stack_Find_Threshold_RC(stack, low, high);
  Stack_Threshold(stack, t);
  return t;
}

extern "C" int Stack_Threshold_RC_R(Stack *stack, int low, int high, double *c1, double *c2) noexcept
{
  // If the stack yields no histogram, *c1 and *c2 keep whatever the caller stored there, and the
  // threshold applied is 0.
  const int t = from_hist(stack, [&](int *h) { return Hist_Rcthre_R(h, low, high, c1, c2); });
  Stack_Threshold(stack, t);
  return t;
}

namespace {

template <typename Select>
int select_apply(Stack *stack, Select select)
{
  // The histogram is taken before the stack is changed, and already freed when the threshold is
  // applied.
  const int t = from_hist(stack, select);
  Stack_Threshold(stack, t);
  return t;
}

template <typename Select>
void select_print_apply(Stack *stack, Select select)
{
  print_apply(stack, from_hist(stack, select));
}

}  // namespace

extern "C" int Stack_Threshold_Triangle(Stack *stack, int low, int high) noexcept
{
  return select_apply(stack, [&](int *h) { return Int_Histogram_Triangle_Threshold(h, low, high); });
}

extern "C" int Stack_Threshold_Common(Stack *stack, int low, int high) noexcept
{
  return select_apply(stack, [&](int *h) { return Int_Histogram_Mode(h, low, high); });
}

extern "C" int Stack_Threshold_Median(Stack *stack) noexcept { return Stack_Threshold_Quantile(stack, 0.5); }

extern "C" int Stack_Threshold_Quantile(Stack *stack, double q) noexcept
{
  return select_apply(stack, [&](int *h) { return Int_Histogram_Quantile(h, q); });
}

extern "C" void Stack_Threshold_Sp(Stack *stack, int low, int high) noexcept
{
  select_print_apply(stack, [&](int *h) { return Hist_Spthre(h, low, high); });
}

extern "C" void Stack_Threshold_Tp(Stack *stack, int low, int high) noexcept
{
  select_print_apply(stack, [&](int *h) { return Hist_Tpthre(h, low, high); });
}

extern "C" void Stack_Threshold_Tp2(Stack *stack, int low, int high) noexcept
{
  select_print_apply(stack, [&](int *h) { return Hist_Tpthre2(h, low, high); });
}

extern "C" void Stack_Threshold_Dp(Stack *stack, int low, int high) noexcept
{
  select_print_apply(stack, [&](int *h) { return Hist_Dpthre(h, low, high); });
}

extern "C" void Stack_Threshold_Dp2(Stack *stack, int low, int high) noexcept
{
  select_print_apply(stack, [&](int *h) { return Hist_Dpthre2(h, low, high); });
}

extern "C" void Stack_Threshold_Tp3(Stack *stack, int low, int high) noexcept
{
  // The threshold is chosen from the local maxima alone but applied to the whole stack.
  print_apply(stack, from_locmax_hist(stack, STACK_LOCMAX_NONFLAT, [&](int *h) { return Hist_Tpthre2(h, low, high); }));
}

extern "C" void Stack_Threshold_Tp4(Stack *stack, int low, int high) noexcept
{
  print_apply(stack, from_locmax_hist(stack, STACK_LOCMAX_NONFLAT,
                                      [&](int *h) { return Int_Histogram_Triangle_Threshold(h, low, high); }));
}

extern "C" int Stack_Find_Threshold_Locmax(Stack *stack, int low, int high) noexcept
{
  return from_locmax_hist(stack, STACK_LOCMAX_SINGLE,
                          [&](int *h) { return Int_Histogram_Triangle_Threshold(h, low, high); });
}

extern "C" int Stack_Find_Threshold_Locmax2(Stack *stack, int low, int high, double alpha) noexcept
{
  return from_locmax_hist(stack, STACK_LOCMAX_NONFLAT,
                          [&](int *h) { return Int_Histogram_Triangle_Threshold2(h, low, high, alpha); });
}

extern "C" int Stack_Find_Threshold_Locmax_L2(Stack *stack, int low, int high, double alpha) noexcept
{
  return from_locmax_hist(stack, STACK_LOCMAX_NONFLAT, [&](int *h) {
    // Both passes read the same histogram; the second uses the first result as its lower limit and
    // so searches only the part from t1 up to high.
    const int t1 = Int_Histogram_Triangle_Threshold2(h, low, high, alpha);
    return Int_Histogram_Triangle_Threshold2(h, t1, high, alpha);
  });
}

extern "C" int Stack_Find_Threshold_A(Stack *stack, int meth) noexcept
{
  if (meth == THRESHOLD_DEFAULT) {
    meth = THRESHOLD_LOCMAX_TRIANGLE;
  }
  // This histogram of the whole stack supplies only the search range; Stack_Find_Threshold_Locmax
  // builds its own from the local maxima. If it is NULL, t stays 0, and free accepts the NULL.
  int *hist = Stack_Hist(stack);
  int t = 0;
  if (meth == THRESHOLD_LOCMAX_TRIANGLE) {
    if (hist != nullptr) {
      t = Stack_Find_Threshold_Locmax(stack, Int_Histogram_Min(hist), Int_Histogram_Max(hist));
    }
  } else {
    // An unknown method passes the stack itself to Stack_Binarize and reports 0, so this path is
    // not a read-only query.
    fprintf(stderr, "%s: %s\n", "Unexpeced value.", "Unrecognized thresholding method");
    Stack_Binarize(stack);
  }
  printf("Threshold: %d\n", t);
  free(hist);
  return t;
}

extern "C" void Stack_Threshold_Binarize_A(Stack *stack, int meth) noexcept
{
  // The threshold is found first, from the grey values; then voxels above it become 1 and the rest
  // 0.
  Stack_Threshold_Binarize(stack, Stack_Find_Threshold_A(stack, meth));
}
