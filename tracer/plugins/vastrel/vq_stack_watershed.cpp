#include "vq_stack_watershed.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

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

/*
  The flood's level queues: per level a first-in-first-out chain of 64-byte blocks, each holding
  kBlockVoxels voxel indices and a pointer to the next block. A pop reads the next index in order
  instead of a link stored at the popped voxel, so the voxels of a level are known ahead of their
  scattered reads. The blocks come from bytes the flood does not use otherwise and, when it holds
  more than they can, from a spare region that is reserved up front and touched only then; a
  drained block goes back to a free list.
*/
constexpr size_t kBlockBytes = 64;
constexpr int kBlockInts = static_cast<int>(kBlockBytes / sizeof(int32_t));
constexpr int kBlockVoxels = static_cast<int>((kBlockBytes - sizeof(int32_t *)) / sizeof(int32_t));

// Blocks are carved from up to three regions in turn; a block given back is taken again first.
struct Block_Pool {
  struct Region {
    int32_t *begin, *end;
  };
  Region region[3];
  int regions;
  int current;
  int32_t *next;  // first never used block of the current region
  int32_t *free_list;
  void *spare;  // the allocation holding the last region, or null

  void add(void *begin, size_t bytes)
  {
    const uintptr_t b = (reinterpret_cast<uintptr_t>(begin) + kBlockBytes - 1) & ~uintptr_t{kBlockBytes - 1};
    const uintptr_t e = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~uintptr_t{kBlockBytes - 1};
    if (e > b) {
      region[regions++] = {reinterpret_cast<int32_t *>(b), reinterpret_cast<int32_t *>(e)};
    }
  }
  size_t blocks() const
  {
    size_t k = 0;
    for (int r = 0; r < regions; ++r) {
      k += static_cast<size_t>(region[r].end - region[r].begin) / kBlockInts;
    }
    return k;
  }
  int32_t *take()
  {
    if (free_list != nullptr) {
      int32_t *b = free_list;
      memcpy(&free_list, b, sizeof free_list);
      return b;
    }
    while (next == region[current].end) {
      if (++current == regions) {
        vq_error(ERROR_CODE_BUG);
      }
      next = region[current].begin;
    }
    int32_t *b = next;
    next += kBlockInts;
    return b;
  }
  void give(int32_t *b)
  {
    memcpy(b, &free_list, sizeof free_list);
    free_list = b;
  }
};

// Blocks are 64-byte aligned: a slot pointer's offset in its block tells where the block ends.
inline bool at_block_end(const int32_t *slot)
{
  return (reinterpret_cast<uintptr_t>(slot) & (kBlockBytes - 1)) == kBlockVoxels * sizeof(int32_t);
}

inline int32_t *block_link(int32_t *slot)
{
  int32_t *b;
  memcpy(&b, slot, sizeof b);
  return b;
}

struct Level_Queues {
  int32_t **head;  // next index to take, or null
  int32_t **tail;  // slot of the next index to append
  Block_Pool pool;

  void push(int l, int32_t v)
  {
    int32_t *t = tail[l];
    if (t == nullptr) {
      t = pool.take();
      head[l] = t;
    }
    *t++ = v;
    if (at_block_end(t)) {
      int32_t *b = pool.take();
      memcpy(t, &b, sizeof b);
      t = b;
    }
    tail[l] = t;
  }
};

/*
  A level holding e indices spans at most e / kBlockVoxels + 2 blocks (a partly taken first block
  and a partly filled last one), and at most n voxels are ever queued: the blocks of the given
  regions (bytes the flood does not use otherwise), and of a spare region reserved up front for what
  they cannot hold, suffice for `levels` levels from min_level up.
*/
Level_Queues level_queues(std::initializer_list<std::pair<void *, size_t>> regions, size_t n, size_t levels,
                          int min_level)
{
  Level_Queues q{};
  q.head = static_cast<int32_t **>(Guarded_Malloc(2 * level_count * sizeof(int32_t *), "Stack_Watershed"));
  q.tail = q.head + level_count;
  for (size_t l = 0; l < levels; ++l) {
    q.head[static_cast<size_t>(min_level) + l] = nullptr;
    q.tail[static_cast<size_t>(min_level) + l] = nullptr;
  }
  for (const auto &[begin, bytes] : regions) {
    q.pool.add(begin, bytes);
  }
  const size_t own = q.pool.blocks();
  const size_t need = (n + kBlockVoxels - 1) / kBlockVoxels + 2 * (levels < n ? levels : n) + 2;
  if (need > own) {
    const size_t bytes = (need - own + 1) * kBlockBytes;
    q.pool.spare = Guarded_Malloc(bytes, "Stack_Watershed");
    vq::advise_huge_pages(q.pool.spare, bytes);
    q.pool.add(q.pool.spare, bytes);
  }
  // need is at least 2: a pool without blocks of its own has the spare region.
  q.pool.next = q.pool.region[0].begin;
  return q;
}

void free_queues(Level_Queues &q)
{
  free(q.head);
  free(q.pool.spare);
}

// v / d for v < 2^31 and 0 < d < 2^31 by a multiply: with c = ceil(2^62 / d), c v / 2^62 truncates
// to v / d (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
struct Divider {
  uint64_t c;
  uint32_t d;

  explicit Divider(uint32_t divisor) : c(((uint64_t{1} << 62) - 1) / divisor + 1), d(divisor) {}
  uint32_t div(uint32_t v) const { return static_cast<uint32_t>((static_cast<unsigned __int128>(c) * v) >> 62); }
};

// A voxel never flooded. The flood over the output (with weights, or with levels the cells below
// cannot hold) keeps the labels there and this code on every voxel that may never be flooded, so
// that one byte per neighbour decides; the cells use it too.
constexpr uint8_t blocked = 255;

// Voxels are fetched ahead of their turn: a pop's reads are scattered, but the queue knows the
// voxels to come. far(u) is called 2 kAhead pops ahead of u, near(u) kAhead pops ahead.
constexpr int kAhead = 4;

inline void fetch(uintptr_t at) { __builtin_prefetch(reinterpret_cast<const void *>(at)); }

// The next slot after `slot` in a chain of blocks.
inline int32_t *step(int32_t *slot)
{
  ++slot;
  return at_block_end(slot) ? block_link(slot) : slot;
}

// Takes the queues from level down to min_level, each to its end, and hands every voxel taken to
// visit(v, level), which queues its neighbours.
template <typename Far, typename Near, typename Visit>
void drain(Level_Queues &q, int min_level, int level, Far far, Near near, Visit visit)
{
  for (; level >= min_level; --level) {
    int32_t *h = q.head[level];
    if (h == nullptr) {
      continue;
    }
    int32_t *far_at = h;
    int32_t *near_at = h;
    for (int k = 0; k < 2 * kAhead && far_at != q.tail[level]; ++k) {
      far(*far_at);
      far_at = step(far_at);
    }
    for (int k = 0; k < kAhead && near_at != q.tail[level]; ++k) {
      near(*near_at);
      near_at = step(near_at);
    }
    while (h != q.tail[level]) {
      if (far_at != q.tail[level]) {
        far(*far_at);
        far_at = step(far_at);
      }
      if (near_at != q.tail[level]) {
        near(*near_at);
        near_at = step(near_at);
      }
      const int v = *h++;
      if (at_block_end(h)) {
        int32_t *done = h - kBlockVoxels;
        h = block_link(h);
        q.pool.give(done);
      }
      visit(v, level);
    }
    q.pool.give(reinterpret_cast<int32_t *>(reinterpret_cast<uintptr_t>(h) & ~uintptr_t{kBlockBytes - 1}));
    q.head[level] = nullptr;
    q.tail[level] = nullptr;
  }
}

template <typename T, bool Weighted>
void flood(const T *value, uint8_t *out, Level_Queues &q, const Bounds &b, const int *offset, const double *weights,
           int min_level, int start)
{
  const Divider by_area(static_cast<uint32_t>(b.w) * static_cast<uint32_t>(b.h));
  const Divider by_width(static_cast<uint32_t>(b.w));
  ptrdiff_t rows[9];
  for (int k = 0; k < 9; ++k) {
    rows[k] = (static_cast<ptrdiff_t>(k / 3 - 1) * b.h + k % 3 - 1) * static_cast<ptrdiff_t>(b.w) - 1;
  }
  const uintptr_t out_at = reinterpret_cast<uintptr_t>(out), value_at = reinterpret_cast<uintptr_t>(value);
  // The nine rows around a voxel ahead. Integer arithmetic: the rows of a voxel on a face lie
  // partly outside the arrays, where a prefetch is harmless and a pointer is not.
  auto far = [&](int32_t u) {
    for (ptrdiff_t r : rows) {
      fetch(out_at + static_cast<uintptr_t>(u + r));
      fetch(value_at + static_cast<uintptr_t>((u + r) * static_cast<ptrdiff_t>(sizeof(T))));
    }
  };
  drain(q, min_level, start, far, [](int32_t) {}, [&](int v, int level) {
    const int z = static_cast<int>(by_area.div(static_cast<uint32_t>(v)));
    const uint32_t rest = static_cast<uint32_t>(v) - static_cast<uint32_t>(z) * by_area.d;
    const int y = static_cast<int>(by_width.div(rest));
    const int x = static_cast<int>(rest - static_cast<uint32_t>(y) * by_width.d);
    const bool all_in = b.interior(x, y, z);
    const uint8_t label = out[v];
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
  });
}

/*
  Without weights a voxel's level is fixed, and the flood runs on one 16-bit cell per voxel in
  place of the output byte and the value: below kFree the voxel is taken (its label, or `blocked`
  also for a free voxel below min_level, which is never flooded), from kFree up it is free at
  level min_level + cell - kFree (levels above the start level count as the start level).

  The cells are laid out in slabs of eight planes with a layer of taken voxels around the stack:
  voxel (x, y, z), moved one step along each axis, (x', y', z') = (x + 1, y + 1, z + 1), is cell
  (z' mod 8) + 8 (x' + wp (y' + hp (z' / 8))) of a stack of wp = w + 2 by hp = h + 2 by a multiple
  of 8 planes. Then a neighbour is a fixed step away (three sets of steps: z' mod 8 is 0, 7 or
  between), no neighbour needs a bounds test, a 3 x 3 x 3 neighbourhood lies in three to six rows
  of cells, and a bit per cell, set when the cell is taken, lies at bit z' mod 8 of byte
  x' + wp (y' + hp (z' / 8)) of a map sixteen times smaller: most neighbours of a voxel taken from a
  queue are taken already, and their bits are far more often cached than their cells.
*/
using Cell = uint16_t;
constexpr int kFree = 256;
constexpr int kCellLevels = 65536 - kFree;

struct Slabs {
  ptrdiff_t wp, hp, slabs;
  ptrdiff_t slab;  // cells in a slab, 8 wp hp
  size_t cells;    // slab * slabs

  Slabs(int w, int h, int d)
      : wp(ptrdiff_t{w} + 2), hp(ptrdiff_t{h} + 2), slabs((ptrdiff_t{d} + 2 + 7) / 8), slab(8 * wp * hp),
        cells(static_cast<size_t>(slab) * static_cast<size_t>(slabs))
  {
  }
  // The cell of moved coordinates.
  size_t at(ptrdiff_t x, ptrdiff_t y, ptrdiff_t z) const
  {
    return static_cast<size_t>((z & 7) + 8 * (x + wp * (y + hp * (z >> 3))));
  }
  size_t map_bytes() const { return cells / 8 + 4; }
};

// The cube positions (dx+1) + 3(dy+1) + 9(dz+1) of bits 0, 1, 2 (dz = -1, 0, 1) of a column.
constexpr uint32_t kSpread[8] = {0, 1, 1u << 9, 1 | 1u << 9, 1u << 18, 1 | 1u << 18, 1u << 9 | 1u << 18,
                                 1 | 1u << 9 | 1u << 18};

struct Taken_Map {
  uint8_t *byte;
  ptrdiff_t wp, plane;  // bytes from a row to the next, from a slab to the next

  void set(size_t c) { byte[c >> 3] = static_cast<uint8_t>(byte[c >> 3] | 1u << (c & 7)); }
  // The taken neighbours of cell c (the cell itself included) as cube positions.
  uint32_t taken_cube(size_t c) const
  {
    const unsigned zr = static_cast<unsigned>(c & 7);
    const uint8_t *mid = byte + (c >> 3) - 1;
    uint32_t taken = 0;
    for (int dy = 0; dy < 3; ++dy) {
      const uint8_t *row = mid + (dy - 1) * wp;
      uint32_t w;
      memcpy(&w, row, sizeof w);
      uint32_t t;
      if (zr - 1u < 6u) {
        t = w >> (zr - 1) & 0x070707u;
      } else if (zr == 0) {
        uint32_t below;
        memcpy(&below, row - plane, sizeof below);
        t = (w << 1 & 0x060606u) | (below >> 7 & 0x010101u);
      } else {
        uint32_t above;
        memcpy(&above, row + plane, sizeof above);
        t = (w >> 6 & 0x030303u) | (above << 2 & 0x040404u);
      }
      taken |= (kSpread[t & 7u] | kSpread[t >> 8 & 7u] << 1 | kSpread[t >> 16 & 7u] << 2) << (3 * dy);
    }
    return taken;
  }
};

void flood_slabs(Cell *cell, Taken_Map taken, const Slabs &g, Level_Queues &q, const Bounds &b, int min_level,
                 int start)
{
  // Steps to the cube positions, for z' mod 8 = 0, between, 7.
  ptrdiff_t steps[3][27];
  for (int k = 0; k < 27; ++k) {
    const ptrdiff_t dx = k % 3 - 1, dy = k / 3 % 3 - 1, dz = k / 9 - 1;
    for (int e = 0; e < 3; ++e) {
      ptrdiff_t sz = dz;
      if (dz < 0 && e == 0) {
        sz = 7 - g.slab;
      } else if (dz > 0 && e == 2) {
        sz = g.slab - 7;
      }
      steps[e][k] = 8 * (dx + g.wp * dy) + sz;
    }
  }
  // The neighbourhood's cube positions: in ascending order they are in neighbour order.
  uint32_t members = 0;
  for (int j = 0; j < b.conn; ++j) {
    members |= 1u << (b.dx[j] + 1 + 3 * (b.dy[j] + 1) + 9 * (b.dz[j] + 1));
  }
  auto edge = [](size_t c) { return (c & 7) == 0 ? 0 : (c & 7) == 7 ? 2 : 1; };
  const uintptr_t cell_at = reinterpret_cast<uintptr_t>(cell), map_at = reinterpret_cast<uintptr_t>(taken.byte);
  auto far = [&](int32_t u) {
    fetch(cell_at + static_cast<uintptr_t>(u) * sizeof(Cell));
    for (ptrdiff_t dy = -1; dy <= 1; ++dy) {
      fetch(map_at + static_cast<uintptr_t>((u >> 3) + dy * g.wp - 1));
    }
  };
  auto near = [&](int32_t u) {
    const ptrdiff_t *step = steps[edge(static_cast<size_t>(u))];
    for (uint32_t m = ~taken.taken_cube(static_cast<size_t>(u)) & members; m != 0; m &= m - 1) {
      fetch(cell_at + static_cast<uintptr_t>(u + step[__builtin_ctz(m)]) * sizeof(Cell));
    }
  };
  drain(q, min_level, start, far, near, [&](int v, int level) {
    const Cell label = cell[v];
    const ptrdiff_t *step = steps[edge(static_cast<size_t>(v))];
    for (uint32_t m = ~taken.taken_cube(static_cast<size_t>(v)) & members; m != 0; m &= m - 1) {
      const int n = v + static_cast<int>(step[__builtin_ctz(m)]);
      const int l = cell[n] - kFree + min_level;
      q.push(l < level ? l : level, n);
      cell[n] = label;
      taken.set(static_cast<size_t>(n));
    }
  });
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

  const int start = ws->start_level > top_level ? top_level : ws->start_level;
  const int min_level = ws->min_level < 0 ? 0 : ws->min_level;
  const size_t levels = start >= min_level ? static_cast<size_t>(start - min_level) + 1 : 0;
  Stack *out = Make_Stack(GREY, stack->width, stack->height, stack->depth);
  int32_t *links = link_array(stack, ws, "Stack_Watershed");
  const uint8_t *mask = ws->mask->array;
  uint8_t *o = out->array;
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(k, [&]<typename T>() {
    const T *value = reinterpret_cast<const T *>(stack->array);
    // The highest level a free voxel takes: the start level, or the stack's largest level below it.
    int top = start;
    bool cells = ws->weights == nullptr;
    if (cells && levels > static_cast<size_t>(kCellLevels)) {
      int highest = -1;
      for (size_t i = 0; i < n; ++i) {
        const int l = truncated_level(value[i]);
        highest = l > highest ? l : highest;
      }
      top = highest < start ? highest : start;
      cells = top - min_level < kCellLevels;
    }
    const Slabs g(stack->width, stack->height, stack->depth);
    if (cells && g.cells <= static_cast<size_t>(INT_MAX)) {
      // The cells take the front of the array and the taken bits the front of the output, until the
      // output is written from the cells; the queue blocks take the rest of both. A stack of a few
      // voxels, outweighed by the layer around it, has them apart.
      const size_t cell_bytes = g.cells * sizeof(Cell), map_bytes = g.map_bytes(), link_bytes = n * sizeof(int32_t);
      void *own_cells = cell_bytes <= link_bytes ? nullptr : Guarded_Malloc(cell_bytes, "Stack_Watershed");
      void *own_map = map_bytes <= n ? nullptr : Guarded_Malloc(map_bytes, "Stack_Watershed");
      Cell *cell = static_cast<Cell *>(own_cells != nullptr ? own_cells : links);
      uint8_t *map = static_cast<uint8_t *>(own_map != nullptr ? own_map : o);
      const size_t links_used = own_cells != nullptr ? 0 : cell_bytes, out_used = own_map != nullptr ? 0 : map_bytes;
      Level_Queues q = level_queues({{reinterpret_cast<uint8_t *>(links) + links_used, link_bytes - links_used},
                                     {o + out_used, n - out_used}},
                                    n, levels, min_level);
      const ptrdiff_t w = stack->width, h = stack->height, d = stack->depth;
      memset(map + map_bytes - 4, 0, 4);
      for (ptrdiff_t zb = 0; zb < g.slabs; ++zb) {
        for (ptrdiff_t y = 0; y < g.hp; ++y) {
          for (ptrdiff_t x = 0; x < g.wp; ++x) {
            const size_t at = g.at(x, y, 8 * zb);
            const bool layer = x == 0 || x > w || y == 0 || y > h;
            unsigned bits = 0;
            for (ptrdiff_t zr = 0; zr < 8; ++zr) {
              const ptrdiff_t z = 8 * zb + zr;
              Cell c = blocked;
              if (!layer && z > 0 && z <= d) {
                const size_t i = static_cast<size_t>((x - 1) + w * ((y - 1) + h * (z - 1)));
                const int l = truncated_level(value[i]);
                if (mask[i] > STACK_WATERSHED_MAX_SEED) {
                  c = blocked;
                } else if (mask[i] >= 1) {
                  c = mask[i];
                } else if (l >= min_level && levels > 0) {
                  c = static_cast<Cell>(kFree + (l < top ? l : top) - min_level);
                }
              }
              cell[at + static_cast<size_t>(zr)] = c;
              bits |= (c < kFree ? 1u : 0u) << zr;
            }
            map[at >> 3] = static_cast<uint8_t>(bits);
          }
        }
      }
      // Seeds join their queues in voxel order.
      for (ptrdiff_t z = 0, i = 0; z < d; ++z) {
        for (ptrdiff_t y = 0; y < h; ++y) {
          for (ptrdiff_t x = 0; x < w; ++x, ++i) {
            const uint8_t c = mask[i];
            if (c >= 1 && c <= STACK_WATERSHED_MAX_SEED && levels > 0) {
              const int l = truncated_level(value[i]);
              if (l >= min_level) {
                q.push(l < start ? l : start, static_cast<int>(g.at(x + 1, y + 1, z + 1)));
              }
            }
          }
        }
      }
      flood_slabs(cell, Taken_Map{map, g.wp, g.wp * g.hp}, g, q, b, min_level, start);
      for (ptrdiff_t zb = 0; zb < g.slabs; ++zb) {
        for (ptrdiff_t y = 1; y <= h; ++y) {
          for (ptrdiff_t x = 1; x <= w; ++x) {
            const size_t at = g.at(x, y, 8 * zb);
            for (ptrdiff_t zr = 0; zr < 8; ++zr) {
              const ptrdiff_t z = 8 * zb + zr;
              if (z > 0 && z <= d) {
                const Cell c = cell[at + static_cast<size_t>(zr)];
                o[(x - 1) + w * ((y - 1) + h * (z - 1))] = c <= STACK_WATERSHED_MAX_SEED ? static_cast<uint8_t>(c) : 0;
              }
            }
          }
        }
      }
      free_queues(q);
      free(own_cells);
      free(own_map);
      return;
    }
    memset(o, 0, n);
    Level_Queues q = level_queues({{links, n * sizeof(int32_t)}}, n, levels, min_level);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = mask[i];
      if (c > STACK_WATERSHED_MAX_SEED) {
        o[i] = blocked;
      } else if (c >= 1) {
        o[i] = c;
        const int l = truncated_level(value[i]);
        if (l >= min_level && levels > 0) {
          q.push(l < start ? l : start, static_cast<int>(i));
        }
      }
    }
    if (ws->weights != nullptr) {
      flood<T, true>(value, o, q, b, offset, ws->weights, min_level, start);
    } else {
      flood<T, false>(value, o, q, b, offset, nullptr, min_level, start);
    }
    for (size_t i = 0; i < n; ++i) {
      if (o[i] == blocked) {
        o[i] = 0;
      }
    }
    free_queues(q);
  });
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
