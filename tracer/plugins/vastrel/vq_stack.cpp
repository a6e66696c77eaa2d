#include "vq_stack.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "vq_arrayqueue.h"
#include "vq_error.h"
#include "vq_stack_attribute.h"
#include "vq_stack_lib.h"
#include "vqp_stack_neighbor.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

template <typename T>
bool locmax_candidate(T v)
{
  if constexpr (std::is_integral_v<T>) {
    return v != 0;
  } else {
    return v > 0;
  }
}

// Calls f(j, neighbour index) for the neighbours of voxel i at (x, y, z) that lie inside:
// interior voxels by their offsets alone, border voxels through the bound flags.
template <typename F>
void for_inside_neighbors(const vq::Neighbor_Table &t, const int64_t *offsets, int64_t cw, int64_t ch, int64_t cd,
                          int64_t x, int64_t y, int64_t z, int64_t i, F &&f)
{
  if (vq::neighbors_all_inside(t, cw, ch, cd, x, y, z)) {
    for (int j = 0; j < t.n; ++j) {
      if (f(i + offsets[j])) {
        return;
      }
    }
    return;
  }
  int flags[26];
  vq::neighbor_flags(t, cw, ch, cd, x, y, z, flags);
  for (int j = 0; j < t.n; ++j) {
    if (flags[j] && f(i + offsets[j])) {
      return;
    }
  }
}

/*
  First pass: a candidate with a strictly brighter neighbour is queued and cleared, as is every
  non-candidate. Second pass: the flood from the queued voxels clears every still-set neighbour
  that is not brighter than the voxel it is reached from; the queue grows while it is read, and
  each voxel enters it at most once (it is cleared as it enters).
*/
template <typename T>
void locmax_region(const Stack *stack, const vq::Neighbor_Table &t, uint8_t *out, Arrayqueue *queue)
{
  const T *p = reinterpret_cast<const T *>(stack->array);
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  const int64_t cw = w - 1, ch = h - 1, cd = d - 1;
  int64_t offsets[26];
  vq::neighbor_offsets(t, w, h, offsets);
  int *link = queue->array;
  int tail = -1;
  auto enqueue = [&](int64_t i) {
    if (tail < 0) {
      queue->head = static_cast<int>(i);
    } else {
      link[tail] = static_cast<int>(i);
    }
    tail = static_cast<int>(i);
  };
  int64_t i = 0;
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x, ++i) {
        const T v = p[i];
        if (!locmax_candidate(v)) {
          out[i] = 0;
          continue;
        }
        for_inside_neighbors(t, offsets, cw, ch, cd, x, y, z, i, [&](int64_t n) {
          if (p[n] > v) {
            enqueue(i);
            out[i] = 0;
            return true;
          }
          return false;
        });
      }
    }
  }
  queue->tail = tail;
  const int64_t area = w * h;
  for (int c = queue->head; c >= 0; c = link[c]) {
    const T v = p[c];
    const int64_t z = c / area, rest = c % area;
    for_inside_neighbors(t, offsets, cw, ch, cd, rest % w, rest / w, z, c, [&](int64_t n) {
      if (out[n] == 1 && p[n] <= v) {
        enqueue(n);
        out[n] = 0;
      }
      return false;
    });
  }
  queue->tail = tail;
}

}  // namespace

extern "C" Stack *Stack_Locmax_Region(const Stack *stack, int conn) noexcept
{
  const vq::Neighbor_Table *t = vq::neighbor_table(conn);
  const size_t n = Stack_Voxel_Number(stack);
  if (t == nullptr || n > static_cast<size_t>(INT_MAX)) {
    vq_error(ERROR_DATA_VALUE);
  }
  Stack *result = Make_Stack(GREY, stack->width, stack->height, stack->depth);
  One_Stack(result);
  Arrayqueue *queue = Make_Arrayqueue(static_cast<int>(n));
  Initialize_Arrayqueue(queue);
  using namespace vq;
  with_voxel_kind<kind_grey, kind_grey16, kind_float32, kind_float64>(
      stack->kind, [&]<typename T>() { locmax_region<T>(stack, *t, result->array, queue); },
      []() {
        // Both passes report the kind.
        fprintf(stderr, "%s: %s\n", "Fatal error", "Unsupported stack kind.");
        fprintf(stderr, "%s: %s\n", "Fatal error", "Unsupported stack kind.");
      });
  Kill_Arrayqueue(queue);
  return result;
}

extern "C" void Stack_Bc_Autoadjust(Stack *stack) noexcept { Stretch_Stack_Value_Q(stack, 0.9995); }
