#include "vq_stack.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "vq_arrayqueue.h"
#include "vq_error.h"
#include "vq_fimage_lib.h"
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

// b[k] |= q[k] > v[k]; the flags are bytes, which may alias anything unless told otherwise.
template <typename T>
__attribute__((noinline)) void mark_brighter(uint8_t *__restrict b, const T *__restrict q, const T *__restrict v, int64_t len)
{
  for (int64_t k = 0; k < len; ++k) {
    b[k] |= q[k] > v[k] ? 1 : 0;
  }
}

// Whether any of len values is a candidate, without a branch per value.
template <typename T>
bool any_candidate(const T *v, int64_t len)
{
  uint8_t any = 0;
  for (int64_t k = 0; k < len; ++k) {
    any |= locmax_candidate(v[k]) ? 1 : 0;
  }
  return any != 0;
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
  First pass: every non-candidate and every candidate with a strictly brighter neighbour is
  cleared; what stays set has no brighter neighbour. A set voxel must still be cleared exactly
  when a voxel with a brighter neighbour reaches it by steps to equal or lower values; as nothing
  set is brighter than a neighbour, such a path ends in equal steps across the voxel's plateau.
  So the second pass visits only the set voxels: one with a cleared neighbour of equal value is
  cleared and floods its plateau through the queue (each voxel enters it once, as it is cleared).
  The result is the flood from every voxel with a brighter neighbour, without walking the
  neighbours of the many voxels that cannot change anything.
*/
template <typename T>
void locmax_region(const Stack *stack, const vq::Neighbor_Table &t, uint8_t *out, Arrayqueue *queue)
{
  const T *p = reinterpret_cast<const T *>(stack->array);
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  const int64_t cw = w - 1, ch = h - 1, cd = d - 1;
  int64_t offsets[26];
  vq::neighbor_offsets(t, w, h, offsets);
  auto first_pass_voxel = [&](int64_t x, int64_t y, int64_t z, int64_t i) {
    const T v = p[i];
    if (!locmax_candidate(v)) {
      out[i] = 0;
      return;
    }
    for_inside_neighbors(t, offsets, cw, ch, cd, x, y, z, i, [&](int64_t n) {
      if (p[n] > v) {
        out[i] = 0;
        return true;
      }
      return false;
    });
  };
  const bool plane = t.n == 4 || t.n == 8;
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      const int64_t row = (z * h + y) * w;
      const bool inner_row = w > 2 && y > 0 && y < ch && (plane || (z > 0 && z < cd));
      if (!inner_row) {
        for (int64_t x = 0; x < w; ++x) {
          first_pass_voxel(x, y, z, row + x);
        }
        continue;
      }
      first_pass_voxel(0, y, z, row);
      // Interior of the row in chunks, neighbour by neighbour: contiguous loads that vectorise,
      // no branch per voxel. A chunk without a candidate (the background of a distance map, most
      // of it) is cleared without its neighbours.
      constexpr int64_t chunk = 256;
      for (int64_t x0 = 1; x0 < cw; x0 += chunk) {
        const int64_t len = x0 + chunk <= cw ? chunk : cw - x0;
        const T *v = p + row + x0;
        if (!any_candidate(v, len)) {
          std::memset(out + row + x0, 0, static_cast<size_t>(len));
          continue;
        }
        uint8_t brighter[chunk] = {};
        for (int j = 0; j < t.n; ++j) {
          mark_brighter(brighter, v + offsets[j], v, len);
        }
        uint8_t *o = out + row + x0;
        for (int64_t k = 0; k < len; ++k) {
          o[k] = (locmax_candidate(v[k]) && brighter[k] == 0) ? 1 : 0;
        }
      }
      first_pass_voxel(cw, y, z, row + cw);
    }
  }

  int *link = queue->array;
  const int64_t area = w * h;
  // Coordinates by multiplying with reciprocals, corrected by one step: exact below 2^31 voxels.
  const double inv_area = 1.0 / static_cast<double>(area), inv_w = 1.0 / static_cast<double>(w);
  auto flood = [&](int64_t start) {
    out[start] = 0;
    link[start] = -1;
    queue->head = static_cast<int>(start);
    queue->tail = static_cast<int>(start);
    for (int c = queue->head; c >= 0; c = link[c]) {
      const T v = p[c];
      int64_t cz = static_cast<int64_t>(c * inv_area);
      cz += (cz + 1) * area <= c ? 1 : 0;
      cz -= cz * area > c ? 1 : 0;
      const int64_t rest = c - cz * area;
      int64_t cy = static_cast<int64_t>(static_cast<double>(rest) * inv_w);
      cy += (cy + 1) * w <= rest ? 1 : 0;
      cy -= cy * w > rest ? 1 : 0;
      for_inside_neighbors(t, offsets, cw, ch, cd, rest - cy * w, cy, cz, c, [&](int64_t n) {
        if (out[n] == 1 && p[n] <= v) {
          out[n] = 0;
          link[n] = -1;
          link[queue->tail] = static_cast<int>(n);
          queue->tail = static_cast<int>(n);
        }
        return false;
      });
    }
  };
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      const int64_t row = (z * h + y) * w;
      for (int64_t x = 0; x < w; ++x) {
        // The next set voxel of the row: few are set.
        const void *next = std::memchr(out + row + x, 1, static_cast<size_t>(w - x));
        if (next == nullptr) {
          break;
        }
        x = static_cast<const uint8_t *>(next) - (out + row);
        const int64_t i = row + x;
        const T v = p[i];
        bool reached = false;
        for_inside_neighbors(t, offsets, cw, ch, cd, x, y, z, i, [&](int64_t n) {
          reached = out[n] == 0 && p[n] == v;
          return reached;
        });
        if (reached) {
          flood(i);
        }
      }
    }
  }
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
  // Links are set as voxels enter, so the untouched part of the queue is never written.
  Arrayqueue *queue = Make_Arrayqueue(static_cast<int>(n));
  queue->head = -1;
  queue->tail = -1;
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

extern "C" Filter_3d *Gaussian_Filter_3d(double sigma_x, double sigma_y, double sigma_z) noexcept
{
  const double sigma[3] = {sigma_x, sigma_y, sigma_z};
  return Gaussian_3D_Filter_F(sigma, nullptr);
}

extern "C" Filter_3d *Mexihat_Filter_3d(double sigma) noexcept { return Mexihat_3D_F(sigma, nullptr); }

extern "C" Stack *Filter_Stack(const Stack *stack, const Filter_3d *filter) noexcept
{
  FMatrix *f = Filter_Stack_Fast_F(stack, filter, nullptr, 0);
  bool fits = true;
  for (int a = 0; a < 3; ++a) {
    fits = fits && f->dim[a] >= (a < filter->ndim ? filter->dim[a] : 1);
  }
  if (fits) {
    // The correction takes the absolute values of the caller's kernel, as its callers expect.
    Correct_Filter_Stack_F(const_cast<Filter_3d *>(filter), f);
  }
  Stack *out = Scale_Float_Stack(f->array, stack->width, stack->height, stack->depth, stack->kind);
  Kill_FMatrix(f);
  return out;
}
