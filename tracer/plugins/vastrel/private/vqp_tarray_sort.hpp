// Sorting and search of the typed-array family: the non-recursive hole-partition quicksort that
// carries an index permutation (its tie order is observable and relied upon), a binary search,
// and a quicksort with a middle pivot.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vqp_tarray.hpp"

namespace vq {

// Ascending in place; idx (optional) receives for each k the original position of the element
// now at k. First element as pivot, both scans pass over equal keys, the shorter part is sorted
// first: the entry at depth j of the range stack covers at most length/2^j elements, so 100
// entries are never reached. Quadratic on sorted and duplicate-heavy input.
template <typename T>
void array_qsort(T *d1, int *idx, int length) noexcept
{
  if (idx != nullptr) {
    for (int k = 0; k < length; ++k) {
      idx[k] = k;
    }
  }
  int start[100];
  int end[100];
  int top = 0;
  start[0] = 0;
  end[0] = length;
  while (top >= 0) {
    int64_t lo = start[top];
    int64_t hi = int64_t{end[top]} - 1;
    if (lo >= hi) {
      --top;
      continue;
    }
    const T pivot = d1[lo];
    const int pivot_index = idx != nullptr ? idx[lo] : 0;
    while (lo < hi) {
      while (d1[hi] >= pivot && lo < hi) {
        --hi;
      }
      if (lo < hi) {
        d1[lo] = d1[hi];
        if (idx != nullptr) {
          idx[lo] = idx[hi];
        }
        ++lo;
      }
      while (d1[lo] <= pivot && lo < hi) {
        ++lo;
      }
      if (lo < hi) {
        d1[hi] = d1[lo];
        if (idx != nullptr) {
          idx[hi] = idx[lo];
        }
        --hi;
      }
    }
    d1[lo] = pivot;
    if (idx != nullptr) {
      idx[lo] = pivot_index;
    }
    start[top + 1] = static_cast<int>(lo + 1);
    end[top + 1] = end[top];
    end[top] = static_cast<int>(lo);
    ++top;
    if (end[top] - start[top] > end[top - 1] - start[top - 1]) {
      std::swap(start[top], start[top - 1]);
      std::swap(end[top], end[top - 1]);
    }
  }
}

// Index of an element equal to value in the ascending d1, or -1 (also for a length below 1).
template <typename T>
int array_binsearch(const T *d1, int length, T value) noexcept
{
  if (length < 1) {
    return -1;
  }
  if (length == 1) {
    return d1[0] == value ? 0 : -1;
  }
  int64_t lo = 0;
  int64_t hi = int64_t{length} - 1;
  do {
    const int64_t mid = (lo + hi) / 2;
    if (d1[mid] == value) {
      return static_cast<int>(mid);
    }
    if (d1[mid] > value) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  } while (lo < hi);
  return d1[lo] == value ? static_cast<int>(lo) : -1;
}

// a > b for the middle-pivot sort. NaN counts as larger than every number and equal to NaN, so
// both scans always advance and NaN ends up at the top; numbers compare as usual.
template <typename T>
inline bool sorts_after(T a, T b) noexcept
{
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) || std::isnan(b)) {
      return !std::isnan(b);
    }
  }
  return a > b;
}

// Ascending in place with the element at (length − 1)/2 as pivot. Recurses into the shorter
// part and loops on the longer one, so the depth stays below 32.
template <typename T>
void array_myqsort(T *d1, int length) noexcept
{
  if (d1 == nullptr) {
    return;
  }
  int64_t n = length;
  while (n > 1) {
    if (n == 2) {
      if (sorts_after(d1[0], d1[1])) {
        std::swap(d1[0], d1[1]);
      }
      return;
    }
    const int64_t last = n - 1;
    std::swap(d1[(n - 1) / 2], d1[last]);
    const T pivot = d1[last];
    int64_t i = 0;
    int64_t j = n - 2;
    while (i <= j) {
      if (sorts_after(pivot, d1[j]) && sorts_after(d1[i], pivot)) {
        std::swap(d1[i], d1[j]);
        ++i;
        --j;
      } else {
        if (!sorts_after(d1[i], pivot)) {
          ++i;
        }
        if (!sorts_after(pivot, d1[j])) {
          --j;
        }
      }
    }
    std::swap(d1[j + 1], d1[last]);
    const int64_t left = j + 1;
    const int64_t right = n - j - 2;
    if (left < right) {
      array_myqsort(d1, static_cast<int>(left));
      d1 += j + 2;
      n = right;
    } else {
      array_myqsort(d1 + j + 2, static_cast<int>(right));
      n = left;
    }
  }
}

}  // namespace vq
