// The direct correlation of two stacks over a box of grid positions, written from its definition:
// for each position, stack1's index range on each axis from max(p - t - 1, 0) to
// min(p + q - 2 - t, p - 1), stack2's voxel at i + t - (p - 1), a plane sum per stack1 plane
// (rows in order, x innermost) added to the position's value, all in E.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image_lib.h"

namespace vq_test {

template <typename E>
E naive_voxel(const Stack *s, int64_t i, int64_t j, int64_t k)
{
  const int64_t at = (k * s->height + j) * s->width + i;
  switch (s->kind) {
    case GREY: return static_cast<E>(s->array[at]);
    case GREY16: return static_cast<E>(reinterpret_cast<const uint16_t *>(s->array)[at]);
    case FLOAT32: return static_cast<E>(reinterpret_cast<const float *>(s->array)[at]);
    default: return static_cast<E>(reinterpret_cast<const double *>(s->array)[at]);
  }
}

template <typename E>
std::vector<E> naive_correlate_part(const Stack *s1, const Stack *s2, const int *start, const int *end)
{
  const int64_t p[3] = {s1->width, s1->height, s1->depth};
  const int64_t q[3] = {s2->width, s2->height, s2->depth};
  std::vector<E> out;
  for (int64_t z = start[2]; z <= end[2]; ++z) {
    for (int64_t y = start[1]; y <= end[1]; ++y) {
      for (int64_t x = start[0]; x <= end[0]; ++x) {
        const int64_t t[3] = {x, y, z};
        int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::max<int64_t>(p[a] - t[a] - 1, 0);
          hi[a] = std::min<int64_t>(p[a] + q[a] - 2 - t[a], p[a] - 1);
        }
        E value = 0;
        for (int64_t k = lo[2]; k <= hi[2]; ++k) {
          E plane = 0;
          for (int64_t j = lo[1]; j <= hi[1]; ++j) {
            for (int64_t i = lo[0]; i <= hi[0]; ++i) {
              plane += naive_voxel<E>(s2, i + x - (p[0] - 1), j + y - (p[1] - 1), k + z - (p[2] - 1)) *
                       naive_voxel<E>(s1, i, j, k);
            }
          }
          value += plane;
        }
        out.push_back(value);
      }
    }
  }
  return out;
}

}  // namespace vq_test
