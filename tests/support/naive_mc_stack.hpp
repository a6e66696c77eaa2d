// Naive oracles of the multichannel conversions: value counting, the value-weighted counts and the
// equal-information level walk, written out from their definitions with plain containers.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace vq_test {

// Counts of every value from the least to the largest present (zeros for absent values).
inline std::vector<int64_t> naive_counts(const std::vector<uint16_t> &values, int *minimum)
{
  std::map<int, int64_t> seen;
  for (uint16_t v : values) {
    ++seen[v];
  }
  *minimum = seen.begin()->first;
  std::vector<int64_t> counts(static_cast<size_t>(seen.rbegin()->first - *minimum + 1), 0);
  for (const auto &[v, c] : seen) {
    counts[static_cast<size_t>(v - *minimum)] = c;
  }
  return counts;
}

// The level of each bin: a walk over information weights (0 for an empty bin, ln count for value
// 0, ln count + ln value otherwise) that closes a level when its share of the remaining weight is
// reached, the bin going to the side that misses the share by less (ties open the next level).
inline std::vector<int> naive_info_levels(const std::vector<int64_t> &counts, int minimum, int nbin)
{
  const size_t n = counts.size();
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) {
    const int64_t c = counts[i] > 2147483647 ? 2147483647 : counts[i];
    const double v = minimum + static_cast<double>(i);
    w[i] = c == 0 ? 0.0 : (v == 0 ? std::log(static_cast<double>(c)) : std::log(static_cast<double>(c)) + std::log(v));
  }
  std::vector<int> level_of(n, 0);
  double rest = 0;
  for (double x : w) {
    rest += x;
  }
  int level = 0;
  double target = rest / nbin;
  double acc = w[0];
  for (size_t i = 1; i < n; ++i) {
    if (static_cast<int64_t>(nbin) - level_of[i - 1] - 1 >= static_cast<int64_t>(n - i)) {
      for (size_t k = i; k < n; ++k) {
        level_of[k] = level_of[k - 1] + 1;
      }
      break;
    }
    acc += w[i];
    if (!(acc > target)) {
      level_of[i] = level;
      continue;
    }
    rest -= acc;
    if (acc - target < target - (acc - w[i])) {
      level_of[i] = level;
      acc = 0;
    } else {
      level_of[i] = level + 1 < nbin ? level + 1 : nbin - 1;
      rest += w[i];
      acc = w[i];
    }
    ++level;
    if (level > 255) {
      level = 255;
    }
    target = rest / (nbin - level);
  }
  return level_of;
}

}  // namespace vq_test
