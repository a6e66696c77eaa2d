#include "vq_stack_watershed.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_int_histogram.h"
#include "vq_math.h"
#include "vq_stack.h"
#include "vq_stack_lib.h"
#include "vq_stack_objlabel.h"
#include "vq_stack_stat.h"
#include "vqp_hugepages.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

constexpr int level_count = 65536;
constexpr int top_level = level_count - 1;

size_t voxel_count(const Stack *s)
{
  return static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * static_cast<size_t>(s->depth);
}

void require_mask(const Stack *stack, const Stack *mask)
{
  if (mask->kind != GREY || mask->width != stack->width || mask->height != stack->height ||
      mask->depth != stack->depth) {
    vq_error(ERROR_DATA_COMPTB);
  }
}

// Voxels are linked by int, so a stack must have fewer than 2^31 of them.
size_t linkable_count(const Stack *stack)
{
  const size_t n = voxel_count(stack);
  if (n > static_cast<size_t>(INT_MAX)) {
    vq_error(ERROR_DATA_VALUE);
  }
  return n;
}

// The links are read in flood order, scattered over the stack: huge pages spare the page walks.
int *new_links(size_t n, const char *routine)
{
  int *links = static_cast<int *>(Guarded_Malloc(n * sizeof(int), routine));
  vq::advise_huge_pages(links, n * sizeof(int));
  return links;
}

int *link_array(const Stack *stack, Stack_Watershed_Workspace *ws, const char *routine)
{
  if (ws->array == nullptr) {
    ws->array = new_links(linkable_count(stack), routine);
  }
  return ws->array;
}

// Levels above the top are the top (a voxel joins the current level either way); a level below
// 0, and NaN, are -1, below every min_level, so such a voxel is never flooded.
template <typename T>
int truncated_level(T v)
{
  if constexpr (std::is_integral_v<T>) {
    return static_cast<int>(v);
  } else {
    if (v >= static_cast<T>(top_level)) {
      return top_level;
    }
    return v > static_cast<T>(-1) ? static_cast<int>(v) : -1;
  }
}

int weighted_level(double p)
{
  if (p >= static_cast<double>(top_level)) {
    return top_level;
  }
  const int l = iround(p);
  return l < 0 ? -1 : l;
}

// Where each of the conn neighbours of a voxel falls inside the stack.
struct Bounds {
  int w, h, d;
  const int *dx, *dy, *dz;
  int conn;

  bool interior(int x, int y, int z) const
  {
    return x > 0 && y > 0 && z > 0 && x < w - 1 && y < h - 1 && z < d - 1;
  }
  bool inside(int j, int x, int y, int z) const
  {
    const int nx = x + dx[j], ny = y + dy[j], nz = z + dz[j];
    return nx >= 0 && ny >= 0 && nz >= 0 && nx < w && ny < h && nz < d;
  }
};

Bounds bounds_of(const Stack *s, int conn)
{
  return {s->width, s->height, s->depth, Stack_Neighbor_X_Offset(conn), Stack_Neighbor_Y_Offset(conn),
          Stack_Neighbor_Z_Offset(conn), conn};
}

// First-in-first-out lists threaded through one link per voxel.
struct Fifo_Lists {
  int *link;
  int *head;
  int *tail;

  void push(int q, int v)
  {
    link[v] = -1;
    if (tail[q] < 0) {
      head[q] = v;
    } else {
      link[tail[q]] = v;
    }
    tail[q] = v;
  }
  int pop(int q)
  {
    const int v = head[q];
    head[q] = link[v];
    if (head[q] < 0) {
      tail[q] = -1;
    }
    return v;
  }
};

// out holds the seeds' labels and `blocked` on every voxel that may never be flooded, so that
// one byte per neighbour decides.
constexpr uint8_t blocked = 255;

template <typename T, bool Weighted>
void flood(const T *value, uint8_t *out, Fifo_Lists &q, const Bounds &b, const int *offset, const double *weights,
           int min_level, int level)
{
  const int w = b.w;
  const int64_t area = int64_t{b.w} * b.h;
  for (; level >= min_level; --level) {
    while (q.head[level] >= 0) {
      const int v = q.pop(level);
      const uint8_t label = out[v];
      const int z = static_cast<int>(v / area);
      const int rest = static_cast<int>(v - z * area);
      const int y = rest / w;
      const int x = rest - y * w;
      const bool all_in = b.interior(x, y, z);
      for (int j = 0; j < b.conn; ++j) {
        if (!all_in && !b.inside(j, x, y, z)) {
          continue;
        }
        const int n = v + offset[j];
        if (out[n] != 0) {
          continue;
        }
        int l;
        if constexpr (Weighted) {
          l = weighted_level(weights[j] * static_cast<double>(value[n]));
        } else {
          l = truncated_level(value[n]);
        }
        if (l < min_level) {
          continue;
        }
        q.push(l < level ? l : level, n);
        out[n] = label;
      }
    }
  }
}

template <typename T>
void zgap_barrier(const T *value, uint8_t *mask, size_t area, int depth)
{
  int64_t *gap = static_cast<int64_t *>(Guarded_Malloc(area * sizeof(int64_t), "Stack_Watershed_Zgap_Barrier"));
  for (size_t c = 0; c < area; ++c) {
    gap[c] = -1;
  }
  for (int z = 1; z < depth; ++z) {
    const size_t plane = static_cast<size_t>(z) * area;
    for (size_t c = 0; c < area; ++c) {
      const T cur = value[plane + c];
      const T below = value[plane - area + c];
      if (cur > below) {
        if (gap[c] >= 0) {
          for (int64_t k = gap[c]; k < z; ++k) {
            uint8_t &m = mask[static_cast<size_t>(k) * area + c];
            if (m == 0) {
              m = STACK_WATERSHED_BARRIER;
            }
          }
          gap[c] = -1;
        }
      } else if (cur < below) {
        gap[c] = z;
      }
    }
  }
  free(gap);
}

}  // namespace

extern "C" void Default_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) noexcept
{
  ws->array = nullptr;
  ws->mask = nullptr;
  ws->conn = 26;
  ws->min_level = 0;
  ws->start_level = top_level;
  ws->weights = nullptr;
}

extern "C" Stack_Watershed_Workspace *New_Stack_Watershed_Workspace(void) noexcept
{
  auto *ws = static_cast<Stack_Watershed_Workspace *>(
      Guarded_Malloc(sizeof(Stack_Watershed_Workspace), "New_Stack_Watershed_Workspace"));
  Default_Stack_Watershed_Workspace(ws);
  return ws;
}

extern "C" Stack_Watershed_Workspace *Make_Stack_Watershed_Workspace(const Stack *stack) noexcept
{
  Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
  ws->array = new_links(voxel_count(stack), "Make_Stack_Watershed_Workspace");
  return ws;
}

extern "C" void Clean_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) noexcept
{
  free(ws->array);
  ws->array = nullptr;
  if (ws->mask != nullptr) {
    Kill_Stack(ws->mask);
  }
  ws->mask = nullptr;
  ws->weights = nullptr;
}

extern "C" void Delete_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) noexcept { free(ws); }

extern "C" void Kill_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) noexcept
{
  if (ws != nullptr) {
    Clean_Stack_Watershed_Workspace(ws);
    Delete_Stack_Watershed_Workspace(ws);
  }
}

extern "C" void Print_Stack_Watershed_Workspace(const Stack_Watershed_Workspace *ws) noexcept
{
  printf("Connection: %d\n", ws->conn);
  if (ws->mask != nullptr) {
    printf("Mask size: %d x %d x %d\n", ws->mask->width, ws->mask->height, ws->mask->depth);
  }
}

extern "C" void Stack_Watershed_Infer_Parameter(const Stack *stack, Stack_Watershed_Workspace *ws) noexcept
{
  if (ws->mask != nullptr) {
    require_mask(stack, ws->mask);
  }
  Stack *m = Stack_Locmax_Region(stack, 18);
  Stack_Label_Objects_Ns(m, nullptr, 1, 2, 3, 18);
  const size_t n = voxel_count(stack);
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = m->array[i] > 2 ? 1 : 0;
  }
  int *hist = Stack_Hist_M(stack, m);
  Kill_Stack(m);
  ws->min_level = 0;
  if (hist != nullptr) {
    int low = 0, high = 0;
    Int_Histogram_Range(hist, &low, &high);
    ws->min_level = Int_Histogram_Triangle_Threshold(hist, low, high - 1);
    free(hist);
  }
  printf("min level: %d\n", ws->min_level);

  const uint8_t *mask = ws->mask == nullptr ? nullptr : ws->mask->array;
  ws->start_level = vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    const T *v = reinterpret_cast<const T *>(stack->array);
    int top = 0;
    for (size_t i = 0; mask != nullptr && i < n; ++i) {
      if (mask[i] >= 1 && mask[i] <= STACK_WATERSHED_MAX_SEED) {
        const int l = truncated_level(v[i]);
        if (l > top) {
          top = l;
        }
      }
    }
    return top;
  });
}

extern "C" void Stack_Watershed_Zgap_Barrier(const Stack *stack, Stack *mask) noexcept
{
  const int k = stack->kind;
  if (k != GREY && k != GREY16 && k != FLOAT32 && k != FLOAT64) {
    fprintf(stderr, "%s: %s\n", "Unsuppoted stack kind", "GREY, GREY16, FLOAT32, FLOAT64 only");
    return;
  }
  require_mask(stack, mask);
  const size_t area = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height);
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(k, [&]<typename T>() {
    zgap_barrier(reinterpret_cast<const T *>(stack->array), mask->array, area, stack->depth);
  });
}

extern "C" Stack *Stack_Watershed(const Stack *stack, Stack_Watershed_Workspace *ws) noexcept
{
  if (ws->mask == nullptr) {
    return nullptr;
  }
  if (stack->width == 1 && stack->height == 1 && stack->depth == 1) {
    return nullptr;
  }
  const int k = stack->kind;
  if (k != GREY && k != GREY16 && k != FLOAT32 && k != FLOAT64) {
    vq_error(ERROR_DATA_TYPE);
  }
  require_mask(stack, ws->mask);
  const size_t n = linkable_count(stack);
  int offset[26];
  Stack_Neighbor_Offset(ws->conn, stack->width, stack->height, offset);
  const Bounds b = bounds_of(stack, ws->conn);

  Stack *out = Make_Stack(GREY, stack->width, stack->height, stack->depth);
  memset(out->array, 0, n);
  Fifo_Lists q{link_array(stack, ws, "Stack_Watershed"),
               static_cast<int *>(Guarded_Malloc(level_count * sizeof(int), "Stack_Watershed")),
               static_cast<int *>(Guarded_Malloc(level_count * sizeof(int), "Stack_Watershed"))};
  for (int l = 0; l < level_count; ++l) {
    q.head[l] = -1;
    q.tail[l] = -1;
  }
  for (size_t i = 0; i < n; ++i) {
    q.link[i] = -1;
  }

  const int start = ws->start_level > top_level ? top_level : ws->start_level;
  const int min_level = ws->min_level < 0 ? 0 : ws->min_level;
  const uint8_t *mask = ws->mask->array;
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(k, [&]<typename T>() {
    const T *value = reinterpret_cast<const T *>(stack->array);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = mask[i];
      if (c > STACK_WATERSHED_MAX_SEED) {
        out->array[i] = blocked;
      } else if (c >= 1) {
        out->array[i] = c;
        const int l = truncated_level(value[i]);
        if (l >= min_level && start >= min_level) {
          q.push(l < start ? l : start, static_cast<int>(i));
        }
      }
    }
    if (ws->weights != nullptr) {
      flood<T, true>(value, out->array, q, b, offset, ws->weights, min_level, start);
    } else {
      flood<T, false>(value, out->array, q, b, offset, nullptr, min_level, start);
    }
  });
  for (size_t i = 0; i < n; ++i) {
    if (out->array[i] == blocked) {
      out->array[i] = 0;
    }
  }
  free(q.head);
  free(q.tail);
  return out;
}

extern "C" Stack *Stack_Region_Border_Shrink(const Stack *stack, Stack_Watershed_Workspace *ws) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const size_t n = linkable_count(stack);
  const int regions = static_cast<int>(Stack_Max(stack, nullptr));
  int offset[26];
  Stack_Neighbor_Offset(ws->conn, stack->width, stack->height, offset);
  const Bounds b = bounds_of(stack, ws->conn);
  const int64_t area = int64_t{stack->width} * stack->height;
  const int w = stack->width;

  const size_t lists = regions > 0 ? static_cast<size_t>(regions) : 1;
  Fifo_Lists q{link_array(stack, ws, "Stack_Region_Border_Shrink"),
               static_cast<int *>(Guarded_Malloc(lists * sizeof(int), "Stack_Region_Border_Shrink")),
               static_cast<int *>(Guarded_Malloc(lists * sizeof(int), "Stack_Region_Border_Shrink"))};
  for (size_t r = 0; r < lists; ++r) {
    q.head[r] = -1;
    q.tail[r] = -1;
  }
  for (size_t i = 0; i < n; ++i) {
    q.link[i] = -1;
  }

  const uint8_t *in = stack->array;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t label = in[i];
    if (label == 0) {
      continue;
    }
    const int v = static_cast<int>(i);
    const int z = static_cast<int>(v / area);
    const int rest = static_cast<int>(v - z * area);
    const int y = rest / w;
    const int x = rest - y * w;
    const bool all_in = b.interior(x, y, z);
    for (int j = 0; j < b.conn; ++j) {
      if ((all_in || b.inside(j, x, y, z)) && in[v + offset[j]] != label) {
        q.push(label - 1, v);
        break;
      }
    }
  }

  Stack *out = Copy_Stack(stack);
  uint8_t *o = out->array;
  for (int r = 0; r < regions; ++r) {
    for (int v = q.head[r]; v >= 0; v = q.link[v]) {
      o[v] = 0;
    }
  }

  for (int round = 0; round < 5; ++round) {
    for (int r = 0; r < regions; ++r) {
      if (q.head[r] < 0) {
        continue;
      }
      const uint8_t label = static_cast<uint8_t>(r + 1);
      const int last = q.tail[r];
      int v;
      do {
        v = q.pop(r);
        const int z = static_cast<int>(v / area);
        const int rest = static_cast<int>(v - z * area);
        const int y = rest / w;
        const int x = rest - y * w;
        const bool all_in = b.interior(x, y, z);
        for (int j = 0; j < b.conn; ++j) {
          if (!all_in && !b.inside(j, x, y, z)) {
            continue;
          }
          const int nb = v + offset[j];
          if (o[nb] == label) {
            o[nb] = 0;
            q.push(r, nb);
            break;
          }
        }
      } while (v != last);
    }
  }
  free(q.head);
  free(q.tail);
  return out;
}
