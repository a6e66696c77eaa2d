/*
 * Runs a Dijkstra-style search directly on a voxel stack and reports on its outcome. Stack_Sp_Grow
 * checks its input, sizes and resets the workspace arrays, marks sources and targets in flag, then
 * hands over to a Grower, which takes voxels off a heap and offers new distances to their
 * neighbours. The arrays dist, path, checked and flag share the linear voxel index and outlive the
 * call in the workspace. Drawing and the furthest-point query read them afterwards, so they belong
 * between a growing and Clean_Sp_Grow_Workspace, while weight parameters are inferred before the
 * growing.
 */
#include "vq_sp_grow.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_graph.h"
#include "vq_guarded.h"
#include "vq_int_histogram.h"
#include "vq_stack_lib.h"
#include "vq_stack_threshold.h"
#include "vqp_hugepages.hpp"
#include "vqp_int_heap.hpp"
#include "vqp_locale.hpp"
#include "vqp_stack_graph.hpp"
#include "vqp_stack_neighbor.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using heap_i = vq::int_heap_i_ops;
using vq::sg::refuse;

template <typename T>
T *grow_buffer(T *p, size_t n, bool realloc_it) noexcept
{
  // A null buffer is allocated even when size says there is room: Clean_Sp_Grow_Workspace leaves
  // size as it was, and the length buffer may be enabled between two runs of equal size.
  if (realloc_it || p == nullptr) {
    p = static_cast<T *>(Guarded_Realloc(p, n * sizeof(T), "Stack_Sp_Grow"));
    vq::advise_huge_pages(p, n * sizeof(T));
  }
  return p;
}

// The state of one run over voxels of type T. It owns nothing: the arrays belong to the workspace,
// the heap to Stack_Sp_Grow, which initialises the fields by position, so their order matters
// there.
template <typename T>
struct Grower {
  const T *a;
  Sp_Grow_Workspace *ws;
  const vq::Neighbor_Table &t;
  int64_t w, h, d;
  // Index offset and geometric length of each neighbour step; only the first t.n entries are used.
  int64_t off[26];
  double step[26];
  Weight_Func_t wf;  // null: the step length
  bool maxmin;
  // True for 4 and 8 neighbours, whose steps stay within a slice.
  bool plane;
  double *dist;
  double *length;
  int *path;
  int *checked;
  uint8_t *flag;
  Int_Arraylist *heap;

  double value(int64_t i) const noexcept { return vq::sg::channel0(a[i]); }

  template <typename F>
  void for_neighbors(int64_t r, F &&f) noexcept
  {
    const int64_t area = w * h;
    const int64_t z = r / area, y = (r % area) / w, x = r % w;
    // Away from the border the offsets alone suffice. At the border a linear offset can wrap: from
    // x = w - 1, adding 1 lands on the first voxel of the next row, hence the coordinate test.
    // In-plane steps never change z, so a single slice still has an interior.
    const bool interior = x > 0 && x < w - 1 && y > 0 && y < h - 1 && (plane || (z > 0 && z < d - 1));
    for (int j = 0; j < t.n; ++j) {
      if (!interior) {
        const int64_t nx = x + t.dx[j], ny = y + t.dy[j], nz = z + t.dz[j];
        if (nx < 0 || nx >= w || ny < 0 || ny >= h || nz < 0 || nz >= d) {
          continue;
        }
      }
      f(j, r + off[j]);
    }
  }

  // Relaxes the edge from the settled voxel r to its neighbour n, where j is the step between
  // them. Barriers and settled voxels are left alone, so a settled distance is final.
  void offer(int64_t r, int j, int64_t n) noexcept
  {
    if (flag[n] == SP_GROW_BARRIER || checked[n] == 1) {
      return;
    }
    double candidate;
    // Max-min: the darkest voxel before n counts, n's own value only once n is left.
    if (maxmin) {
      // With dist[r] = -100 and a value of 40 at r, the candidate is max(-100, -40) = -40: the
      // path is now as bad as its darkest voxel so far. Truncation drops fractions, so 40.2 and
      // 40.9 tie.
      const double dr = std::trunc(dist[r]);
      const double vr = std::trunc(-value(r));
      candidate = dr > vr ? dr : vr;
    } else {
      double weight = step[j];
      if (wf != nullptr) {
        // Slots 0 to 2 are rewritten for every edge; the later slots keep what was set before the
        // run.
        ws->argv[0] = step[j];
        ws->argv[1] = value(r);
        ws->argv[2] = value(n);
        weight = wf(ws->argv);
      }
      candidate = dist[r] + weight;
    }
    if (candidate < dist[n]) {
      // The distance is written before the heap is touched, because the heap orders its voxels by
      // dist.
      dist[n] = candidate;
      path[n] = static_cast<int>(r);
      if (length != nullptr) {
        length[n] = length[r] + step[j];
      }
      // checked holds the heap slot plus 1, so 2 or more means n is already queued and only has to
      // move.
      if (checked[n] >= 2) {
        heap_i::update(heap, static_cast<int>(n), dist, checked);
      } else if (checked[n] <= 0) {
        heap_i::add(heap, static_cast<int>(n), dist, checked);
      }
    } else if (maxmin && dist[n] == candidate && path[n] >= 0 && value(path[n]) < value(r)) {
      // Of equal bottlenecks the brighter predecessor wins; n keeps its heap place.
      path[n] = static_cast<int>(r);
      if (length != nullptr) {
        length[n] = length[r] + step[j];
      }
    }
  }

  void offer_all(int64_t r) noexcept
  {
    for_neighbors(r, [&](int j, int64_t n) {
      if (checked[n] != 1) {
        offer(r, j, n);
      }
    });
  }

  // Chains the conductor neighbours of c behind tail (each taking c's distance) and offers the
  // others.
  void absorb_step(int64_t c, int64_t &tail) noexcept
  {
    for_neighbors(c, [&](int j, int64_t n) {
      if (flag[n] == SP_GROW_CONDUCTOR) {
        if (checked[n] >= 2) {
          // A queued voxel must leave the heap first: checked is the record of its slot and is
          // about to be overwritten with -1.
          heap_i::remove_at(heap, static_cast<int>(n), dist, checked);
        }
        if (checked[n] != 1 && checked[n] != -1) {
          dist[n] = dist[c];
          path[n] = static_cast<int>(tail);
          checked[n] = -1;
          if (length != nullptr) {
            length[n] = length[c];
          }
          tail = n;
        }
      } else {
        offer(c, j, n);
      }
    });
  }

  // The chain runs from the newest voxel back through path to a settled one; each pass settles
  // the voxels chained by the pass before and points them at r.
  void absorb(int64_t r) noexcept
  {
    int64_t tail = r;
    // Example: if r has conductor neighbours A and B, then path[A] = r, path[B] = A and tail = B.
    // The next pass visits B, then A, and stops at r; voxels it finds are chained behind B for the
    // pass after. When a pass finds none, tail is itself settled and the loop ends.
    absorb_step(r, tail);
    while (checked[tail] == -1) {
      int64_t c = tail;
      while (checked[c] == -1) {
        // The link must be read before path[c] is redirected to r, or the rest of the chain would
        // be lost.
        const int64_t next = path[c];
        absorb_step(c, tail);
        checked[c] = 1;
        path[c] = static_cast<int>(r);
        c = next;
      }
    }
  }

  // Sources are settled before the loop; a target ends it when it is settled, not when reached.
  int64_t run(int64_t n) noexcept
  {
    // Sources never enter the heap, since they are already marked settled; their neighbours form
    // the first front.
    for (int64_t i = 0; i < n; ++i) {
      if (flag[i] == SP_GROW_SOURCE) {
        offer_all(i);
      }
    }
    int64_t last = -1;
    for (;;) {
      const int r = extract_min(dist, checked, static_cast<int>(n), heap);
      if (r < 0) {
        break;
      }
      // If no target is met, this ends as the last voxel settled, and the returned path leads
      // there.
      last = r;
      const uint8_t code = flag[r];
      // A voxel with a code outside the enum is settled but offers nothing to its neighbours.
      if (code == 0) {
        offer_all(r);
      } else if (code == SP_GROW_TARGET) {
        break;
      } else if (code == SP_GROW_CONDUCTOR) {
        absorb(r);
      }
    }
    return last;
  }
};

}  // namespace

extern "C" Sp_Grow_Workspace *New_Sp_Grow_Workspace(void) noexcept
{
  auto *sgw = static_cast<Sp_Grow_Workspace *>(Guarded_Malloc(sizeof(Sp_Grow_Workspace), "New_Sp_Grow_Workspace"));
  Default_Sp_Grow_Workspace(sgw);
  return sgw;
}

// Meant for a record without buffers: the pointers are overwritten, so a used workspace goes
// through Clean_Sp_Grow_Workspace first.
extern "C" void Default_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) noexcept
{
  if (sgw == nullptr) {
    return;
  }
  sgw->size = 0;
  sgw->dist = nullptr;
  sgw->length = nullptr;
  sgw->path = nullptr;
  sgw->checked = nullptr;
  sgw->flag = nullptr;
  sgw->mask = nullptr;
  sgw->conn = 26;
  sgw->wf = Stack_Voxel_Weight_R;
  for (double &a : sgw->argv) {
    a = NaN;
  }
  sgw->resolution[0] = sgw->resolution[1] = sgw->resolution[2] = 1.0;
  sgw->value = 0.0;
  sgw->fgratio = 0.0;
  sgw->sp_option = 0;
  sgw->width = sgw->height = sgw->depth = 0;
  sgw->lengthBufferEnabled = 0;
}

extern "C" void Clean_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) noexcept
{
  if (sgw == nullptr) {
    return;
  }
  free(sgw->dist);
  free(sgw->path);
  free(sgw->checked);
  free(sgw->flag);
  free(sgw->length);
  sgw->dist = nullptr;
  sgw->path = nullptr;
  sgw->checked = nullptr;
  sgw->flag = nullptr;
  sgw->length = nullptr;
}

extern "C" void Delete_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) noexcept
{
  free(sgw);
}

extern "C" void Kill_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) noexcept
{
  // The buffers go first, as their pointers live in the record that is freed next.
  Clean_Sp_Grow_Workspace(sgw);
  Delete_Sp_Grow_Workspace(sgw);
}

extern "C" void Print_Sp_Grow_Workspace(const Sp_Grow_Workspace *sgw) noexcept
{
  const vq::C_Locale_Scope c_locale;
  printf("Workspace for shortest path growing workspace: \n");
  printf("Size: %lld", static_cast<long long>(sgw->size));
}

// The array is read again by Stack_Sp_Grow_Furthest_Point, so it has to stay alive and unchanged
// until after that call.
extern "C" void Sp_Grow_Workspace_Set_Mask(Sp_Grow_Workspace *sgw, uint8_t *mask) noexcept
{
  sgw->mask = mask;
}

// Nothing is allocated here; the next Stack_Sp_Grow does that.
extern "C" void Sp_Grow_Workspace_Enable_Eucdist_Buffer(Sp_Grow_Workspace *sgw) noexcept
{
  sgw->lengthBufferEnabled = 1;
}

extern "C" void Sp_Grow_Workspace_Disable_Eucdist_Buffer(Sp_Grow_Workspace *sgw) noexcept
{
  sgw->lengthBufferEnabled = 0;
  free(sgw->length);
  sgw->length = nullptr;
}

extern "C" Int_Arraylist *Stack_Sp_Grow(const Stack *stack, const size_t *seeds, size_t nseed,
                                        const size_t *targets, size_t ntarget, Sp_Grow_Workspace *sgw) noexcept
{
  const vq::Neighbor_Table *t = vq::neighbor_table(sgw->conn);
  if (t == nullptr) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int64_t n64 = int64_t{stack->width} * stack->height * stack->depth;
  // Voxel indices are stored as int, and checked holds a heap slot plus 1, which can reach n + 1;
  // the limit keeps that within int.
  if (n64 > INT_MAX - 1) {
    refuse("Stack_Sp_Grow", "too many voxels");
  }
  const size_t n = static_cast<size_t>(n64);
  for (size_t i = 0; i < nseed; ++i) {
    if (seeds[i] >= n) {
      refuse("Stack_Sp_Grow", "seed outside the stack");
    }
  }
  for (size_t i = 0; i < ntarget; ++i) {
    if (targets[i] >= n) {
      refuse("Stack_Sp_Grow", "target outside the stack");
    }
  }

  // Compared with the old size, so this must precede the update of size below.
  const bool grow = sgw->size < n;
  sgw->dist = grow_buffer(sgw->dist, n, grow);
  sgw->path = grow_buffer(sgw->path, n, grow);
  sgw->checked = grow_buffer(sgw->checked, n, grow);
  sgw->flag = grow_buffer(sgw->flag, n, grow);
  if (sgw->lengthBufferEnabled == 1) {
    sgw->length = grow_buffer(sgw->length, n, grow);
  } else if (grow) {
    // A length buffer not grown with the others would be taken for a full one later.
    free(sgw->length);
    sgw->length = nullptr;
  }
  // size follows the last run even when the buffers are larger, because
  // Stack_Sp_Grow_Furthest_Point uses it as the voxel count.
  sgw->size = n;
  sgw->width = stack->width;
  sgw->height = stack->height;
  sgw->depth = stack->depth;

  double *dist = sgw->dist;
  int *path = sgw->path;
  int *checked = sgw->checked;
  uint8_t *flag = sgw->flag;
  double *length = sgw->lengthBufferEnabled == 1 ? sgw->length : nullptr;
  for (size_t i = 0; i < n; ++i) {
    // Infinity lets the first finite candidate win.
    dist[i] = Infinity;
    path[i] = -1;
    checked[i] = 0;
  }
  if (length != nullptr) {
    memset(length, 0, n * sizeof(double));
  }
  // The codes are copied so that seeds and targets can be marked without changing the caller's
  // mask.
  if (sgw->mask != nullptr) {
    memcpy(flag, sgw->mask, n);
  } else {
    memset(flag, 0, n);
  }

  return vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() -> Int_Arraylist * {
    const T *a = reinterpret_cast<const T *>(stack->array);
    const bool maxmin = sgw->sp_option == 1;
    auto start_value = [&](size_t i) { return maxmin ? -vq::sg::channel0(a[i]) : 0.0; };
    // A seed overrides the mask's code, so a seed on a barrier still starts a path.
    for (size_t i = 0; i < nseed; ++i) {
      dist[seeds[i]] = start_value(seeds[i]);
      checked[seeds[i]] = 1;
      flag[seeds[i]] = SP_GROW_SOURCE;
    }
    // These voxels got their code with the copy above and lack only the start distance and settled
    // state.
    if (sgw->mask != nullptr) {
      for (size_t i = 0; i < n; ++i) {
        if (sgw->mask[i] == SP_GROW_SOURCE) {
          dist[i] = start_value(i);
          checked[i] = 1;
        }
      }
    }
    Int_Arraylist *list = New_Int_Arraylist();
    // Targets come after all sources are marked, so that a target which is also a source is
    // noticed here. No growing takes place then, and the heap has not been created yet. Otherwise
    // the target code replaces the mask's, which makes a target on a barrier reachable.
    for (size_t i = 0; i < ntarget; ++i) {
      if (flag[targets[i]] == SP_GROW_SOURCE) {
        Int_Arraylist_Add(list, static_cast<int>(targets[i]));
        sgw->value = 0.0;
        return list;
      }
      flag[targets[i]] = SP_GROW_TARGET;
    }

    // The weight function applies to sp_option 0 alone; a value other than 0 and 1 gives additive
    // step lengths.
    Grower<T> g{a, sgw, *t, stack->width, stack->height, stack->depth, {}, {}, sgw->sp_option == 0 ? sgw->wf : nullptr,
                maxmin, t->n == 4 || t->n == 8, dist, length, path, checked, flag, nullptr};
    vq::neighbor_offsets(*t, stack->width, stack->height, g.off);
    Stack_Neighbor_Dist_R(sgw->conn, sgw->resolution, g.step);
    g.heap = Int_Arraylist_New(1, static_cast<int>(n < 4096 ? n : 4096));
    const int64_t last = g.run(static_cast<int64_t>(n));
    Kill_Int_Arraylist(g.heap);

    if (last >= 0) {
      sgw->value = dist[last];
      int64_t steps = 0;
      // Walks back to a source, whose predecessor is -1. With path[7] = 6, path[6] = 5 and path[5]
      // = -1 the list is 7, 6, 5, reversed below to 5, 6, 7. The step limit ends the walk even if
      // predecessors form a loop.
      for (int64_t v = last; v >= 0 && steps < n64; v = path[v], ++steps) {
        Int_Arraylist_Add(list, static_cast<int>(v));
      }
      for (int i = 0, k = list->length - 1; i < k; ++i, --k) {
        const int s = list->array[i];
        list->array[i] = list->array[k];
        list->array[k] = s;
      }
    }
    return list;
  });
}

extern "C" void Stack_Sp_Grow_Draw_Result(Stack *canvas, const Int_Arraylist *path,
                                          const Sp_Grow_Workspace *sgw) noexcept
{
  if (canvas == nullptr || canvas->kind != COLOR) {
    refuse("Stack_Sp_Grow_Draw_Result", "the canvas is not a COLOR stack");
  }
  const int64_t n = int64_t{canvas->width} * canvas->height * canvas->depth;
  // A workspace without buffers counts as no workspace, so its sizes are not compared either.
  const bool with_ws = sgw != nullptr && sgw->checked != nullptr && sgw->flag != nullptr;
  if (with_ws && (canvas->width != sgw->width || canvas->height != sgw->height || canvas->depth != sgw->depth)) {
    refuse("Stack_Sp_Grow_Draw_Result", "the canvas does not have the grown stack's size");
  }
  uint8_t *c = canvas->array;
  if (with_ws) {
    for (int64_t i = 0; i < n; ++i, c += 3) {
      // Channels not named in a branch keep the canvas's value, so the original image shows
      // through.
      if (sgw->checked[i] == 1) {
        c[0] = 128;
        c[1] = 0;
      }
      if (sgw->flag[i] == SP_GROW_SOURCE) {
        c[0] = 0;
        c[1] = 128;
      }
      if (sgw->flag[i] == SP_GROW_TARGET) {
        c[0] = 0;
        c[2] = 128;
      }
    }
  }
  if (path == nullptr) {
    return;
  }
  for (int k = 0; k < path->length; ++k) {
    const int64_t v = path->array[k];
    if (v < 0 || v >= n) {
      continue;
    }
    if (with_ws && (sgw->flag[v] == SP_GROW_TARGET || sgw->flag[v] == SP_GROW_SOURCE)) {
      continue;
    }
    uint8_t *p = canvas->array + 3 * v;
    p[0] = 255;
    p[1] = 255;
    p[2] = 0;
  }
}

extern "C" void Stack_Sp_Grow_Infer_Parameter(Sp_Grow_Workspace *sgw, const Stack *stack) noexcept
{
  if (sgw->wf != Stack_Voxel_Weight_S) {
    return;
  }
  int *hist = Stack_Hist(stack);
  if (hist == nullptr) {
    return;
  }
  double c1 = 0.0, c2 = 0.0;
  const int thre = Hist_Rcthre_R(hist, Int_Histogram_Min(hist), Int_Histogram_Max(hist), &c1, &c2);
  sgw->argv[3] = thre;
  const double spread = c2 - c1;
  // Centres 50 and 142 give 92 / 9.2 = 10. The lower bound of 1 keeps the result above zero when
  // the classes coincide, and a NaN spread also falls back to it.
  sgw->argv[4] = (spread > 1.0 ? spread : 1.0) / 9.2;
  free(hist);
}

// Follows each chain until it meets a voxel already counted, then fills in the counts on the way
// back, so each voxel is walked once. Absorbed conductor voxels point straight at their region's
// entry, so a crossed region adds at most two to a count.
extern "C" int Stack_Sp_Grow_Furthest_Point(const Sp_Grow_Workspace *sgw, int *max_count) noexcept
{
  *max_count = 0;
  if (sgw->mask == nullptr || sgw->path == nullptr || sgw->size == 0) {
    return -1;
  }
  constexpr int unknown = -2, walking = -3;
  const int64_t n = static_cast<int64_t>(sgw->size);
  int *count = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(n) * sizeof(int), "Stack_Sp_Grow_Furthest_Point"));
  int *trail = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(n) * sizeof(int), "Stack_Sp_Grow_Furthest_Point"));
  for (int64_t i = 0; i < n; ++i) {
    count[i] = unknown;
  }
  const int *path = sgw->path;
  const uint8_t *mask = sgw->mask;
  int best = -1, best_count = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (count[i] == unknown) {
      int64_t len = 0, v = i;
      int base;
      for (;;) {
        if (count[v] >= 0) {
          base = count[v];
          break;
        }
        // Meeting a voxel of the current trail means a loop; everything on the trail then gets 0.
        if (count[v] == walking) {
          base = 0;
          break;
        }
        // Tested before the predecessor, because a source has none and would otherwise count 0.
        // Only the mask is consulted: a seed passed to Stack_Sp_Grow is recorded in flag, so it
        // ends a chain with 0 unless the mask marks it too.
        if (mask[v] == SP_GROW_SOURCE) {
          count[v] = base = 1;
          break;
        }
        if (path[v] < 0 || path[v] >= n) {
          count[v] = base = 0;
          break;
        }
        count[v] = walking;
        trail[len++] = static_cast<int>(v);
        v = path[v];
      }
      // The trail is undone from its end, the voxel nearest the source: with a source of count 1,
      // the next voxels get 2, 3 and so on, while a base of 0 stays 0 throughout.
      while (len > 0) {
        base = base > 0 ? base + 1 : 0;
        count[trail[--len]] = base;
      }
    }
    // The strict comparison keeps the lowest index among equals and leaves best at -1 when every
    // count is 0.
    if (count[i] > best_count) {
      best_count = count[i];
      best = static_cast<int>(i);
    }
  }
  free(count);
  free(trail);
  *max_count = best_count;
  return best;
}
