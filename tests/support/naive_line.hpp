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

namespace vq_test {

// The 2-D line by the incremental walk with symmetric error terms, transcribed step by step over
// the whole line, whatever its length: every pixel from (x0, y0) to (x1, y1) in walking order.
inline std::vector<std::array<int64_t, 2>> naive_line_walk(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
  std::vector<std::array<int64_t, 2>> out;
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int64_t x = x0, y = y0;
  if (std::llabs(dx) >= std::llabs(dy)) {  // dx^2 >= dy^2, without overflow
    const int64_t a = 2 * dy, b = a - 2 * sx * sy * dx;
    int64_t e = a * sx - dx * sy;
    if (dx < 0) {
      e = -e;
    }
    while (x != x1) {
      out.push_back({x, y});
      bool step_row;
      if (dy >= 0) {
        step_row = !(e < 0);
      } else {
        step_row = !(e >= 0);
      }
      if (step_row) {
        e += b;
        y += sy;
      } else {
        e += a;
      }
      x += sx;
    }
  } else {
    const int64_t a = -2 * dx, b = a + 2 * sx * sy * dy;
    int64_t e = a * sy + dy * sx;
    if (dy < 0) {
      e = -e;
    }
    while (y != y1) {
      out.push_back({x, y});
      bool step_column;
      if (dx >= 0) {
        step_column = !(e > 0);
      } else {
        step_column = !(e <= 0);
      }
      if (step_column) {
        e += b;
        x += sx;
      } else {
        e += a;
      }
      y += sy;
    }
  }
  out.push_back({x, y});
  return out;
}

}  // namespace vq_test
