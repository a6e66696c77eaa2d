// The 26-connected digital line in closed form: along the axis of largest extent (ties to x, then
// y) from the end with the smaller coordinate on that axis, step i puts each other coordinate at
// start + sign * floor((2 i |d| + n) / (2 n)), n the extent along the axis: the real line's
// value rounded half up in the direction of travel. Independent of the incremental error terms.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vq_test {

inline std::vector<std::array<int, 3>> naive_line(std::array<int, 3> a, std::array<int, 3> b)
{
  int64_t d[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = std::llabs(int64_t{b[k]} - a[k]);
  }
  const int axis = d[2] > std::max(d[0], d[1]) ? 2 : (d[1] > d[0] && d[1] >= d[2] ? 1 : 0);
  if (b[axis] < a[axis]) {
    std::swap(a, b);
  }
  const int64_t n = d[axis];
  if (n == 0) {
    return {a};
  }
  std::vector<std::array<int, 3>> line;
  for (int64_t i = 0; i <= n; ++i) {
    std::array<int, 3> v{};
    for (int k = 0; k < 3; ++k) {
      if (k == axis) {
        v[k] = static_cast<int>(a[k] + i);
      } else {
        const int64_t sign = b[k] > a[k] ? 1 : (b[k] < a[k] ? -1 : 0);
        v[k] = static_cast<int>(a[k] + sign * ((2 * i * d[k] + n) / (2 * n)));
      }
    }
    line.push_back(v);
  }
  return line;
}

}  // namespace vq_test
