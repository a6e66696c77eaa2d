/*
 * Analyses histograms held in one int array: the number of bins, the value of the first bin, then
 * one count per bin. The range-based functions first cut the caller's low and high, given as
 * values, down to a window, search it by bin offset, and turn the offset found back into a value.
 * The two level maps share one walk over the bins and differ only in how a bin is weighted. Sums
 * are formed in 64 bits because int counts can add up past the int range. Functions that make a
 * new array return null when the allocation fails.
 */
#include "vq_int_histogram.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_iarray.h"
#include "vqp_int_histogram.hpp"

namespace {

using std::int64_t;

using vq::hist_max;
using vq::hist_min;
using Window = vq::Hist_Window<const int>;

// For example, {3, 10, 4, 0, 6} has three bins, for the values 10, 11 and 12, with counts 4, 0 and
// 6.
const int *hist_counts(const int *hist) { return hist + 2; }

Window make_window(const int *hist, int64_t lo, int64_t hi) { return vq::make_hist_window(hist, lo, hi); }

Window clipped_window(const int *hist, int low, int high) { return vq::clipped_hist_window(hist, low, high); }

int64_t count_sum(const int *counts, size_t n)
{
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    total += counts[i];
  }
  return total;
}

/*
  The equal-level walk shared by the count and information maps. A level collects bins while its
  accumulated weight acc stays within target = rest / (levels left); rest is the weight from the
  level's first bin on. The bin that overshoots closes the level when the overshoot is smaller
  than the shortfall without it, else it opens the next level. Levels never pass `cap`, and an
  opened level never passes nbin - 1.
*/
template <typename Acc, typename Weight>
void equal_levels(int n, int nbin, int cap, Weight weight, int *map)
{
  // The caller guarantees nbin > 0, which the first division needs, and at least one bin, since
  // bin 0 is read before the loop.
  Acc rest = 0;
  for (int i = 0; i < n; ++i) {
    rest += weight(i);
  }
  int level = 0;
  Acc target = rest / nbin;
  Acc acc = weight(0);
  map[0] = 0;
  for (int i = 1; i < n; ++i) {
    // Compares the levels still unused above the previous bin with the bins still to place. With 5
    // levels for 4 bins it holds at once and the map is 0, 1, 2, 3.
    if (int64_t{nbin} - map[i - 1] - 1 >= int64_t{n} - i) {
      // One level per remaining bin is left: give them consecutive levels.
      for (; i < n; ++i) {
        map[i] = map[i - 1] + 1;
      }
      break;
    }
    const Acc w = weight(i);
    acc += w;
    // A NaN weight or target also ends up here, because the comparison is then false, and the bin
    // stays in the current level.
    if (!(acc > target)) {
      map[i] = level;
      continue;
    }
    // Takes out the weight of the finished level, this bin included; the else branch adds w back
    // because there the bin counts towards the next level. Counts 4, 4, 1, 1, 1, 1 in 2 levels:
    // the target is 6 and bin 1 brings acc to 8, so overshoot and shortfall are both 2. The tie
    // opens level 1, rest becomes 8, and the map is 0, 1, 1, 1, 1, 1.
    rest -= acc;
    if (acc - target < target - (acc - w)) {
      map[i] = level;
      acc = 0;
    } else {
      map[i] = level + 1 < nbin ? level + 1 : nbin - 1;
      rest += w;
      acc = w;
    }
    ++level;
    // Both callers pass a cap of at most nbin - 1, so the divisor nbin - level below stays at 1 or
    // more.
    if (level > cap) {
      level = cap;
    }
    target = rest / (nbin - level);
  }
}

template <typename Acc, typename Weight>
int *level_map(const int *hist, int nbin, int cap, Weight weight, int *map)
{
  const int n = hist[0];
  if (map == nullptr) {
    map = iarray_malloc(static_cast<size_t>(n));
    if (map == nullptr) {
      return nullptr;
    }
  }
  // Without a positive number of levels all bins share level 0, and the walk, which divides by
  // nbin, is not entered.
  if (nbin <= 0) {
    for (int i = 0; i < n; ++i) {
      map[i] = 0;
    }
    return map;
  }
  equal_levels<Acc>(n, nbin, cap, weight, map);
  return map;
}

}  // namespace

extern "C" int Int_Histogram_Length(const int *hist) noexcept { return hist[0]; }

extern "C" int Int_Histogram_Min(const int *hist) noexcept { return hist[1]; }

extern "C" int Int_Histogram_Max(const int *hist) noexcept { return static_cast<int>(hist_max(hist)); }

extern "C" void Int_Histogram_Range(const int *hist, int *low, int *high) noexcept
{
  if (low != nullptr) {
    *low = hist[1];
  }
  if (high != nullptr) {
    *high = static_cast<int>(hist_max(hist));
  }
}

// The result points into hist itself: writes through it change the histogram, and it must not be
// freed on its own.
extern "C" int *Int_Histogram_Array(int *hist) noexcept { return hist + 2; }

extern "C" const int *Int_Histogram_Const_Array(const int *hist) noexcept { return hist + 2; }

extern "C" int Int_Histogram_Sum(const int *hist) noexcept
{
  return static_cast<int>(count_sum(hist_counts(hist), static_cast<size_t>(hist[0])));
}

// Returns the value of the first bin at which the running count exceeds the truncated total * q.
// Counts 2, 3, 5 from value 10 with q = 0.5 give a target of 5; the first two bins use it up
// exactly, so the answer is 12. With q = 1 the result is 13, one past the last bin, and a
// histogram with total 0 also gives one past its end for an ordinary q.
extern "C" int Int_Histogram_Quantile(const int *hist, double q) noexcept
{
  const size_t n = static_cast<size_t>(hist[0]);
  const int *counts = hist_counts(hist);
  const int64_t total = count_sum(counts, n);
  const double target = static_cast<double>(total) * q;
  // A target at or past the total is never used up; this also keeps the conversion in range.
  if (target >= static_cast<double>(total)) {
    return static_cast<int>(hist_min(hist) + int64_t{hist[0]});
  }
  // Targets between -1 and 0 truncate to 0 and find the first non-empty bin; from -1 down the
  // first bin is returned even if it is empty. The early return also keeps large negative values
  // out of the integer conversion.
  if (target <= -1.0) {
    return static_cast<int>(hist_min(hist));
  }
  int64_t c = std::isnan(target) ? 0 : static_cast<int64_t>(target);
  for (size_t i = 0; i < n; ++i) {
    c -= counts[i];
    if (c < 0) {
      return static_cast<int>(hist_min(hist) + static_cast<int64_t>(i));
    }
  }
  return static_cast<int>(hist_min(hist) + int64_t{hist[0]});
}

extern "C" int Int_Histogram_Mode(const int *hist, int low, int high) noexcept
{
  if (low > high) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int64_t lo = low > hist_min(hist) ? low : hist_min(hist);
  // A negative high stands for no upper limit, but it has already been compared with low above.
  const int64_t hi = (high >= 0 && high < hist_max(hist)) ? high : hist_max(hist);
  const Window w = make_window(hist, lo, hi);
  size_t peak = 0;
  iarray_max(w.counts, w.size, &peak);
  return w.value(peak);
}

// Slope of the straight line between the fullest and the emptiest bin of the window, negative when
// the fullest lies to the left. Counts 9, 5, 3 give (9 - 3) / (0 - 2) = -3. If both searches name
// the same bin there is no run to divide by, and the slope is 0.
extern "C" double Int_Histogram_Slope(const int *hist, int low, int high) noexcept
{
  const Window w = clipped_window(hist, low, high);
  size_t imax = 0;
  size_t imin = 0;
  const int largest = iarray_max(w.counts, w.size, &imax);
  const int smallest = iarray_min(w.counts, w.size, &imin);
  if (imax == imin) {
    return 0.0;
  }
  // The offsets are unsigned, so they are made signed before subtracting; otherwise a peak left of
  // the minimum would wrap around.
  const int64_t run = static_cast<int64_t>(imax) - static_cast<int64_t>(imin);
  return static_cast<double>(int64_t{largest} - smallest) / static_cast<double>(run);
}

extern "C" int *Int_Histogram_Diff(const int *hist, int *diff) noexcept
{
  const size_t n = static_cast<size_t>(hist[0]);
  const int *counts = hist_counts(hist);
  if (diff == nullptr) {
    diff = static_cast<int *>(malloc((n - 1) * sizeof(int)));
    // One bin has no differences, and malloc may return null for zero bytes, so null counts as a
    // failure only for two or more bins.
    if (diff == nullptr && n > 1) {
      return nullptr;
    }
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    diff[i] = counts[i + 1] - counts[i];
  }
  return diff;
}

// Draws a line from the peak down to a foot on its right and picks the non-empty bin furthest
// below it. Counts 10, 3, 2, 1 have their foot at offset 3, and the scores at offsets 1, 2 and 3
// are 1.67, 2.33 and 3, so offset 1 wins. One less than the window's start means that no foot was
// found to the right of the peak.
extern "C" int Int_Histogram_Triangle_Threshold(const int *hist, int low, int high) noexcept
{
  const Window w = clipped_window(hist, low, high);
  const int *h = w.counts;
  size_t peak = 0;
  iarray_max(h, w.size, &peak);

  // Foot: backwards from the last non-zero bin, replaced only by a strictly smaller count.
  size_t foot = peak;
  bool found = false;
  // Visits the offsets from w.size - 1 down to peak itself; the test runs before the decrement, so
  // the unsigned k is never used after wrapping. Among equal low counts the rightmost becomes the
  // foot.
  for (size_t k = w.size; k-- > peak;) {
    if (h[k] != 0 && (!found || h[k] < h[foot])) {
      foot = k;
      found = true;
    }
  }
  if (!found || foot == peak) {
    return static_cast<int>(w.lo - 1);
  }
  // A segment as high as its peak throughout leaves no score below the start.
  if (h[foot] == h[peak]) {
    return w.value(peak);
  }

  const size_t s = foot - peak + 1;
  const double base = h[foot];
  const double height = static_cast<double>(h[peak]) - base;
  const double span = static_cast<double>(s - 1);
  // The peak's own score equals span, as does that of a point exactly on the line, so only bins
  // below the line can improve on it.
  double best = (static_cast<double>(h[peak]) - base) * span / height;
  size_t t = 0;
  for (size_t k = 1; k < s; ++k) {
    if (h[peak + k] > 0) {
      const double score = static_cast<double>(k) + (static_cast<double>(h[peak + k]) - base) * span / height;
      if (score < best) {
        best = score;
        t = k;
      }
    }
  }
  return w.value(peak + t);
}

// Variant of the triangle search whose line ends at the window's last bin, even an empty one, with
// the smallest count from the peak on as its base. alpha weighs the distance from the peak: for
// counts 10, 3, 2, 1 an alpha of 1 picks offset 1, while 0 ignores distance and picks the lowest
// non-empty bin, offset 3.
extern "C" int Int_Histogram_Triangle_Threshold2(const int *hist, int low, int high, double alpha) noexcept
{
  const Window w = clipped_window(hist, low, high);
  const int *h = w.counts;
  size_t peak = 0;
  iarray_max(h, w.size, &peak);
  if (peak == w.size - 1) {
    return static_cast<int>(w.lo - 1);
  }
  const size_t s = w.size - peak;
  const int smallest = iarray_min(h + peak, s, nullptr);
  // The peak is the window's maximum, so equality means a flat stretch to the end; height would be
  // 0 and could not divide the scores.
  if (h[peak] == smallest) {
    return w.value(peak);
  }

  const double base = smallest;
  const double height = static_cast<double>(h[peak]) - base;
  const double span = static_cast<double>(s - 1);
  double best = (static_cast<double>(h[peak]) - base) * span / height;
  size_t t = 0;
  for (size_t k = 1; k < s; ++k) {
    if (h[peak + k] > 0) {
      const double score =
          static_cast<double>(k) * alpha + (static_cast<double>(h[peak + k]) - base) * span / height;
      if (score < best) {
        best = score;
        t = k;
      }
    }
  }
  return w.value(peak + t);
}

extern "C" int Int_Histogram_Rc_Threshold(const int *hist, int low, int high) noexcept
{
  const Window w = clipped_window(hist, low, high);
  return w.value(vq::rc_iterate(w.counts, w.size, 0));
}

extern "C" int Int_Histogram_Stable_Point(const int *hist, int low, int high) noexcept
{
  const Window w = clipped_window(hist, low, high);
  const size_t k = vq::rescaled_scan(
      w.counts, w.size, [](size_t, int64_t) {}, [](size_t i, int64_t scaled) { return scaled < static_cast<int64_t>(i); });
  // A scan result equal to the window size is read as no stopping bin and gives the window's first
  // value; otherwise the bin just before the stop is returned.
  return w.value(k < w.size ? k - 1 : 0);
}

// Builds a table in histogram layout that holds a grey level per bin in place of a count. Counts
// 2, 3, 5 with the range 0 to 255 leave rest = 8 and give 0, 3 * 255 / 8 = 95, and 255.
extern "C" int *Int_Histogram_Equalize(const int *hist, int min, int max) noexcept
{
  const size_t n = static_cast<size_t>(hist[0]);
  const int *counts = hist_counts(hist);
  int *out = static_cast<int *>(malloc((n + 2) * sizeof(int)));
  if (out == nullptr) {
    return nullptr;
  }
  out[0] = hist[0];
  out[1] = hist[1];
  const int64_t first = counts[0];
  const int64_t rest = count_sum(counts, n) - first;
  const int64_t range = int64_t{max} - min;
  int64_t running = 0;
  for (size_t i = 0; i < n; ++i) {
    running += counts[i];
    // Leaving out the first bin's count makes that bin land exactly on min. The product is formed
    // before the division so that the integer fraction is not lost; when only the first bin has
    // weight, all bins get min.
    const int64_t grey = rest == 0 ? min : min + (running - first) * range / rest;
    out[2 + i] = static_cast<int>(grey);
  }
  return out;
}

// The map is indexed by bin offset, not by value, so a caller subtracts the histogram's first
// value before looking up.
extern "C" int *Int_Histogram_Equal_Map(const int *hist, int nbin, int *map) noexcept
{
  const int *counts = hist_counts(hist);
  return level_map<int64_t>(hist, nbin, nbin - 1, [counts](int i) { return int64_t{counts[i]}; }, map);
}

extern "C" int *Int_Histogram_Equal_Info_Map(const int *hist, int nbin, int *map) noexcept
{
  const int *counts = hist_counts(hist);
  const int64_t min = hist_min(hist);
  // The weight is the logarithm of count times value: 10 entries at value 100 weigh log(1000),
  // about 6.9. Empty bins weigh 0 and value 0 adds nothing, which keeps log(0), minus infinity,
  // out of the sums.
  auto weight = [counts, min](int i) {
    if (counts[i] == 0) {
      return 0.0;
    }
    const int64_t value = min + i;
    const double info = std::log(static_cast<double>(counts[i]));
    return value == 0 ? info : info + std::log(static_cast<double>(value));
  };
  const int cap = nbin - 1 < 255 ? nbin - 1 : 255;
  return level_map<double>(hist, nbin, cap, weight, map);
}

// The two rows line up by column as long as values and counts fit in three characters; longer
// numbers push the rest of their row to the right.
extern "C" void Print_Int_Histogram(const int *hist) noexcept
{
  const int n = hist[0];
  const int *counts = hist_counts(hist);
  printf("Histogram:\n");
  printf("Value: ");
  for (int i = 0; i < n; ++i) {
    printf("%3d ", static_cast<int>(hist_min(hist) + i));
  }
  printf("\n");
  printf("Count: ");
  for (int i = 0; i < n; ++i) {
    printf("%3d ", counts[i]);
  }
  printf("\n");
}
