/*
 * Maps pixel positions between lines and windows of different sizes in integer arithmetic.
 * Products are widened to 64 bits, round_div64 serves where the nearest pixel is wanted and plain
 * division where truncation is, and narrow saturates wide results instead of letting them wrap.
 */
#include "vq_raster.h"

#include <climits>
#include <cstdint>

namespace {

int64_t round_div64(int64_t x, int64_t y)
{
  if (x == 0 || y == 0) {
    return 0;
  }
  // Truncated quotient, moved one away from zero when the remainder is at least half of y.
  int64_t q = x / y;
  // The sign of this remainder is reversed, but only its size is used: 5 / 2 has q 2 and rem -1,
  // and 2 * 1 >= 2 moves q to 3.
  const int64_t rem = q * y - x;
  const int64_t abs_rem = rem < 0 ? -rem : rem;
  const int64_t abs_y = y < 0 ? -y : y;
  if (2 * abs_rem >= abs_y) {
    q += (x < 0) != (y < 0) ? -1 : 1;
  }
  return q;
}

int narrow(int64_t v)
{
  if (v > INT_MAX) {
    return INT_MAX;
  }
  if (v < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(v);
}

}  // namespace

extern "C" int Round_Div(int x, int y) noexcept { return narrow(round_div64(x, y)); }

extern "C" int Raster_Line_Map(int m, int n, int x) noexcept
{
  if (m == n) {
    return x;
  }
  if (n < m) {
    const int q = m / n;
    const int r = m % n;
    if (r == 0) {
      return x / q;
    }
    // The first r target pixels take q + 1 source pixels each.
    if (int64_t{x} < int64_t{q + 1} * r) {
      return x / (q + 1);
    }
    // With m 10 and n 4, q and r are both 2: pixels 0 to 5 go by threes to targets 0 and 1, and
    // pixel 6 gives (6 - 2) / 2 = 2.
    return (x - r) / q;
  }
  return narrow(int64_t{n / m} * x + (x < n % m ? x : n % m));
}

extern "C" void Raster_Ratio_Scale(int w1, int h1, int w2, int h2, int *nw2, int *nh2) noexcept
{
  if (int64_t{w1} * h2 < int64_t{w2} * h1) {
    *nh2 = h2;
    *nw2 = narrow(int64_t{w1} * h2 / h1);
  } else {
    *nw2 = w2;
    *nh2 = narrow(int64_t{w2} * h1 / w1);
  }
}

extern "C" int Raster_Linear_Map(int x, int a, int m, int b, int n) noexcept
{
  if (n == 1) {
    return 0;
  }
  return narrow(b + round_div64((int64_t{n} - 1) * (int64_t{x} - a), int64_t{m} - 1));
}

extern "C" int Raster_Point_Zoom_Offset(int x0, int r0, int cx, int w1, int w2, int r) noexcept
{
  const int64_t e = round_div64((int64_t{w1 / r0} - 1) * cx, int64_t{w2} - 1);
  const int64_t f = round_div64((int64_t{w1 / r} - 1) * cx, int64_t{w2} - 1);
  int64_t offset = x0 + e - f;
  if (offset < 0) {
    offset = 0;
  }
  const int64_t limit = int64_t{w1} - w1 / r;
  if (offset > limit) {
    offset = limit;
  }
  return narrow(offset);
}
