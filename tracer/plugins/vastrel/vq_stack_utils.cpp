/*
 * Converts between voxel coordinates and linear indices, measures distances between indices,
 * carries an index from a box into the space around it, and packs colours into integers. The
 * functions keep no state. Only Stack_Util_Offset checks its coordinates; those that divide need
 * non-zero widths and areas.
 */
#include "vq_stack_utils.h"

#include <cmath>
#include <cstdint>
#include <utility>

extern "C" vq_int64 Stack_Util_Offset(int x, int y, int z, int width, int height, int depth) noexcept
{
  if (x < 0 || y < 0 || z < 0 || x >= width || y >= height || z >= depth) {
    return -1;
  }
  // Widened before multiplying, so large stacks do not overflow int. (1, 2, 3) in a 10 x 5 x 4
  // stack gives 1 + 20 + 150 = 171.
  return static_cast<int64_t>(x) + static_cast<int64_t>(y) * width + static_cast<int64_t>(width) * height * z;
}

extern "C" void Stack_Util_Coord(size_t index, int width, int height, int *x, int *y, int *z) noexcept
{
  Stack_Util_Coord_A(index, width, static_cast<size_t>(width) * static_cast<size_t>(height), x, y, z);
}

extern "C" void Stack_Util_Coord_A(size_t index, int width, size_t area, int *x, int *y, int *z) noexcept
{
  const size_t w = static_cast<size_t>(width);
  *z = static_cast<int>(index / area);
  const size_t r = index % area;
  *x = static_cast<int>(r % w);
  *y = static_cast<int>(r / w);
}

/* Works on index differences without forming full coordinates; a borrow between the plane (row)
   remainders means one plane (row) more than the quotient says. */
extern "C" double Stack_Util_Voxel_Distance(size_t index1, size_t index2, int width, int height) noexcept
{
  if (index1 == index2) {
    return 0.0;
  }
  size_t a = index1;
  size_t b = index2;
  if (a < b) {
    std::swap(a, b);
  }
  const size_t w = static_cast<size_t>(width);
  const size_t area = w * static_cast<size_t>(height);
  double dz = static_cast<double>((a - b) / area);
  size_t c = a % area;
  size_t d = b % area;
  if (c == d) {
    return dz;
  }
  // With width 10 and height 5, indices 50 and 49 differ by 1, yet lie one plane apart: 0 < 49
  // adds that plane. Swapping keeps the next difference from wrapping.
  if (c < d) {
    dz += 1.0;
    std::swap(c, d);
  }
  double dy = static_cast<double>((c - d) / w);
  if (c % w < d % w) {
    dy += 1.0;
  }
  if (c % w == d % w) {
    return sqrt(dz * dz + dy * dy);
  }
  const double dx = static_cast<double>(d % w) - static_cast<double>(c % w);
  return sqrt(dz * dz + dx * dx + dy * dy);
}

extern "C" size_t Stack_Subindex(size_t sindex, int x0, int y0, int z0, int swidth, size_t sarea, int width,
                                 size_t area) noexcept
{
  // Index 7 of a box with rows of 2 and planes of 4 is (1, 1, 1); placed at (3, 1, 1) in width 10,
  // area 50, it becomes 100 + 4 + 20 = 124.
  const size_t r = sindex % sarea;
  const size_t sw = static_cast<size_t>(swidth);
  // Unsigned arithmetic wraps, so negative offsets come out right whenever the result lies in the
  // target space.
  return (static_cast<size_t>(static_cast<int64_t>(z0)) + sindex / sarea) * area +
         (static_cast<size_t>(static_cast<int64_t>(x0)) + r % sw) +
         static_cast<size_t>(static_cast<int64_t>(width)) * (static_cast<size_t>(static_cast<int64_t>(y0)) + r / sw);
}

extern "C" int Color_To_Value(const vq_uint8 *color) noexcept
{
  return color[0] + 256 * color[1] + 65536 * color[2];
}

extern "C" int Value_To_Color(int value, vq_uint8 *color) noexcept
{
  // Unsigned, so a negative value shifts in zeros: -1 stores 255 three times and returns 255.
  const uint32_t v = static_cast<uint32_t>(value);
  color[0] = static_cast<vq_uint8>(v & 0xFF);
  color[1] = static_cast<vq_uint8>((v >> 8) & 0xFF);
  color[2] = static_cast<vq_uint8>((v >> 16) & 0xFF);
  return static_cast<int>(v >> 24);
}
