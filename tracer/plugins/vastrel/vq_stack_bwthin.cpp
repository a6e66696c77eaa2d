#include "vq_stack_bwthin.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_stack_lib.h"
#include "vqp_bwthin.hpp"

namespace {

// Code position of the neighbour that must be off in each sub-pass: y-, y+, x+, x-, z+, z-.
constexpr int kBorderPosition[6] = {10, 15, 13, 12, 21, 4};

struct Peel_Geometry {
  ptrdiff_t offset[26];  // linear offset of neighbour position p
};

Peel_Geometry make_geometry(int width, int height)
{
  Peel_Geometry g{};
  int p = 0;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx != 0 || dy != 0 || dz != 0) {
          g.offset[p++] = dx + static_cast<ptrdiff_t>(width) * (dy + static_cast<ptrdiff_t>(height) * dz);
        }
      }
    }
  }
  return g;
}

// The 26-neighbour code of an inner voxel of the work stack.
inline uint32_t stack_bwthin_neighbor_value(const uint8_t *a, size_t index, const Peel_Geometry &g)
{
  uint32_t code = 0;
  for (int p = 0; p < 26; ++p) {
    code |= static_cast<uint32_t>(a[index + g.offset[p]] != 0) << p;
  }
  return code;
}

inline bool stack_bwthin_is_candidate_voxel(const uint8_t *a, size_t index, const Peel_Geometry &g, int border,
                                            Stack_Bwpeel_Option_t option)
{
  if (a[index] == 0 || a[index + g.offset[kBorderPosition[border]]] != 0) {
    return false;
  }
  const uint32_t code = stack_bwthin_neighbor_value(a, index, g);
  if (__builtin_popcount(code) <= 1) {
    return option == REMOVE_ARC;
  }
  return vq::stack_bwthin_is_euler_invariant(code) && vq::stack_bwthin_is_simple_connect_point(code);
}

}  // namespace

extern "C" Stack *Stack_Bwpeel(const Stack *stack, Stack_Bwpeel_Option_t option, Stack *out) noexcept
{
  if (stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  if ((option != NORMAL_THINNING && option != REMOVE_ARC) || stack->width > INT_MAX - 2 ||
      stack->height > INT_MAX - 2 || stack->depth > INT_MAX - 2) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int width = stack->width + 2, height = stack->height + 2, depth = stack->depth + 2;
  Stack *work = Crop_Stack(stack, -1, -1, -1, width, height, depth, out);
  uint8_t *a = work->array;
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t n = area * static_cast<size_t>(depth);
  size_t on = 0;
  for (size_t i = 0; i < n; ++i) {
    on += a[i] != 0 ? 1 : 0;
  }
  // The foreground voxels in scan order (the padding holds none), compacted as voxels go, so that
  // a sub-pass visits exactly the voxels a full scan would find on, in the same order.
  auto *live = static_cast<size_t *>(Guarded_Malloc((on > 0 ? 2 * on : 1) * sizeof(size_t), "Stack_Bwthin"));
  size_t *candidates = live + on;
  size_t nlive = 0;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != 0) {
      live[nlive++] = i;
    }
  }
  const Peel_Geometry g = make_geometry(width, height);

  bool removed = on > 0;
  while (removed) {
    removed = false;
    for (int border = 0; border < 6; ++border) {
      size_t count = 0;
      size_t kept = 0;
      for (size_t k = 0; k < nlive; ++k) {
        const size_t i = live[k];
        if (a[i] == 0) {
          continue;
        }
        live[kept++] = i;
        if (stack_bwthin_is_candidate_voxel(a, i, g, border, option)) {
          candidates[count++] = i;
        }
      }
      nlive = kept;
      for (size_t k = 0; k < count; ++k) {
        const size_t i = candidates[k];
        const uint32_t code = stack_bwthin_neighbor_value(a, i, g);
        if (code != 0 ? vq::stack_bwthin_is_simple_connect_point(code) : option == REMOVE_ARC) {
          a[i] = 0;
          removed = true;
        }
      }
    }
  }
  free(live);
  Stack *result = Crop_Stack(work, 1, 1, 1, stack->width, stack->height, stack->depth, nullptr);
  Kill_Stack(work);
  return result;
}

extern "C" Stack *Stack_Bwthin(const Stack *stack, Stack *out) noexcept
{
  return Stack_Bwpeel(stack, NORMAL_THINNING, out);
}

extern "C" int Stack_Bwthin_Count_Simple_Point() noexcept
{
  // Each octant index is the OR of the bits its low 13 positions give and those its high 13 give,
  // so both halves are looked up once per value instead of testing seven bits per octant per code.
  constexpr uint32_t kHalf = 1u << 13;
  auto *low = static_cast<uint8_t *>(Guarded_Malloc(2 * 8 * kHalf, "Stack_Bwthin_Count_Simple_Point"));
  uint8_t *high = low + 8 * kHalf;
  for (uint32_t v = 0; v < kHalf; ++v) {
    for (int o = 0; o < 8; ++o) {
      uint8_t lo = 0, hi = 0;
      for (int c = 0; c < 7; ++c) {
        const int p = vq::Bwthin_Octant[o][c];
        const uint8_t bit = static_cast<uint8_t>(vq::Octant_Code[c]);
        lo |= p < 13 && (v >> p & 1u) != 0 ? bit : 0;
        hi |= p >= 13 && (v >> (p - 13) & 1u) != 0 ? bit : 0;
      }
      low[o * kHalf + v] = lo;
      high[o * kHalf + v] = hi;
    }
  }
  int count = 0;
  for (uint32_t h = 0; h < kHalf; ++h) {
    for (uint32_t l = 0; l < kHalf; ++l) {
      int sum = 0;
      for (int o = 0; o < 8; ++o) {
        sum += vq::Euler_Table.v[1 | low[o * kHalf + l] | high[o * kHalf + h]];
      }
      if (sum == 0 && vq::stack_bwthin_is_simple_connect_point(h << 13 | l)) {
        ++count;
      }
    }
  }
  free(low);
  return count;
}
