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
  scattered reads. The blocks come from the workspace's array and, when a flood holds more than
  it can, from a spare region that is reserved up front and touched only then; a drained block
  goes back to a free list.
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
  q.pool.next = q.pool.regions > 0 ? q.pool.region[0].begin : nullptr;
  if (q.pool.regions == 0) {
    q.pool.region[0] = {nullptr, nullptr};
    q.pool.regions = 1;
  }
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

// out holds the seeds' labels and `blocked` on every voxel that may never be flooded, so that
// one byte per neighbour decides.
constexpr uint8_t blocked = 255;

/*
  Without weights a voxel's level is fixed, and the flood runs on one 16-bit cell per voxel in
  place of the output byte and the value: below kFree the voxel is taken (its label, or `blocked`
  also for a free voxel below min_level, which is never flooded), from kFree up it is free at
  level min_level + cell - kFree (levels above the start level count as the start level). A bit
  per voxel repeats whether it is taken: most neighbours of a voxel taken from a queue are taken
  already, and the bits of a neighbourhood lie in nine words of a map sixteen times smaller than
  the cells, where a scattered read is far more often cached.
*/
using Cell = uint16_t;
constexpr int kFree = 256;
constexpr int kCellLevels = 65536 - kFree;

// Voxels are fetched ahead of their turn: a pop's reads are scattered, but the queue knows the
// voxels to come. kAhead pops ahead the rows of the arrays around a voxel, or the taken bits;
// half as many ahead, the cells of its free neighbours, whose taken bits are then cached.
constexpr int kAhead = 8;

inline void fetch(uintptr_t at) { __builtin_prefetch(reinterpret_cast<const void *>(at)); }

// The offsets of the nine rows (x - 1 .. x + 1) around a voxel, by dz then dy.
struct Rows {
  ptrdiff_t at[9];

  Rows(int width, int height) : at{}
  {
    int k = 0;
    for (ptrdiff_t dz = -1; dz <= 1; ++dz) {
      for (ptrdiff_t dy = -1; dy <= 1; ++dy) {
        at[k++] = (dz * height + dy) * static_cast<ptrdiff_t>(width) - 1;
      }
    }
  }
};

// The next slot after `slot` in a chain of blocks.
inline int32_t *step(int32_t *slot)
{
  ++slot;
  return at_block_end(slot) ? block_link(slot) : slot;
}

/*
  Takes the queues from level down to min_level, each to its end, and hands every voxel taken,
  with its coordinates, to visit(v, x, y, z, interior, level), which queues its neighbours. far(u)
  and near(u) are called for the voxels 2 kAhead and kAhead pops ahead.
*/
template <typename Far, typename Near, typename Visit>
void drain(Level_Queues &q, const Bounds &b, int min_level, int level, Far far, Near near, Visit visit)
{
  const Divider by_area(static_cast<uint32_t>(b.w) * static_cast<uint32_t>(b.h));
  const Divider by_width(static_cast<uint32_t>(b.w));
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
      const uint32_t z = by_area.div(static_cast<uint32_t>(v));
      const uint32_t rest = static_cast<uint32_t>(v) - z * by_area.d;
      const uint32_t y = by_width.div(rest);
      const int x = static_cast<int>(rest - y * by_width.d);
      visit(v, x, static_cast<int>(y), static_cast<int>(z), b.interior(x, static_cast<int>(y), static_cast<int>(z)),
            level);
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
  const Rows rows(b.w, b.h);
  const uintptr_t out_at = reinterpret_cast<uintptr_t>(out), value_at = reinterpret_cast<uintptr_t>(value);
  // Integer arithmetic: the rows of a voxel on a face lie partly outside the arrays, where a
  // prefetch is harmless and a pointer is not.
  auto far = [&](int32_t u) {
    for (ptrdiff_t r : rows.at) {
      fetch(out_at + static_cast<uintptr_t>(u + r));
      fetch(value_at + static_cast<uintptr_t>((u + r) * static_cast<ptrdiff_t>(sizeof(T))));
    }
  };
  drain(q, b, min_level, start, far, [](int32_t) {}, [&](int v, int x, int y, int z, bool all_in, int level) {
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
  One bit per voxel, set when it is taken, eight planes to a byte: voxel (x, y, z) is bit z mod 8
  of byte x + w (y + h (z / 8)). The 3 x 3 x 3 bits around a voxel then lie in three rows of
  three bytes, or six where z - 1 and z + 1 fall in different bytes, instead of nine rows of a
  plane-by-plane map. A voxel is given as its plane z and its place p = x + w y in the plane. The
  map is padded so that a word read at any byte stays inside.
*/
struct Taken_Map {
  uint8_t *byte;
  ptrdiff_t width, area;

  static size_t bytes(size_t area, int depth) { return area * static_cast<size_t>((depth + 7) / 8) + 4; }
  size_t at(int z, ptrdiff_t p) const { return static_cast<size_t>(p + area * (z >> 3)); }
  bool has(int z, ptrdiff_t p) const { return (byte[at(z, p)] >> (z & 7) & 1u) != 0; }
  void set(int z, ptrdiff_t p) { byte[at(z, p)] = static_cast<uint8_t>(byte[at(z, p)] | 1u << (z & 7)); }
  // The taken bits of x - 1, x, x + 1 in plane z, row y of p.
  uint32_t three(int z, ptrdiff_t p) const
  {
    uint32_t w;
    memcpy(&w, byte + at(z, p - 1), sizeof w);
    return ((w >> (z & 7) & 0x010101u) * 0x010204u) >> 16 & 7u;
  }
  // The free voxels of the 3 x 3 x 3 cube around an inner voxel, as cube positions.
  uint32_t free_cube(int z, ptrdiff_t p) const
  {
    uint32_t taken = 0;
    int q = 0;
    for (int dz = -1; dz <= 1; ++dz) {
      for (ptrdiff_t dy = -1; dy <= 1; ++dy, q += 3) {
        taken |= three(z + dz, p + dy * width) << q;
      }
    }
    return ~taken & ((1u << 27) - 1);
  }
};

void flood_cells(Cell *cell, Taken_Map taken, Level_Queues &q, const Bounds &b, const int *offset, int min_level,
                 int start)
{
  // Cube position q = (dx+1) + 3(dy+1) + 9(dz+1): its offset in the stack, in the plane, and dz.
  ptrdiff_t cube_offset[27], plane_offset[27];
  int cube_dz[27];
  for (int k = 0; k < 27; ++k) {
    plane_offset[k] = k % 3 - 1 + static_cast<ptrdiff_t>(b.w) * (k / 3 % 3 - 1);
    cube_dz[k] = k / 9 - 1;
    cube_offset[k] = plane_offset[k] + taken.area * cube_dz[k];
  }
  // The neighbourhood's cube positions: in ascending order they are in neighbour order.
  uint32_t members = 0;
  for (int j = 0; j < b.conn; ++j) {
    members |= 1u << (b.dx[j] + 1 + 3 * (b.dy[j] + 1) + 9 * (b.dz[j] + 1));
  }
  const Divider by_area(static_cast<uint32_t>(taken.area));
  const uintptr_t cell_at = reinterpret_cast<uintptr_t>(cell), taken_at = reinterpret_cast<uintptr_t>(taken.byte);
  const ptrdiff_t w = b.w;
  // Voxels ahead: their planes' bytes first, then the cells of their free neighbours. A voxel of
  // the first or last row or plane is left alone (its rows leave the stack); one of the first or
  // last column only reads bytes of the next or previous row.
  auto place = [&](int32_t u, int *z, ptrdiff_t *p) {
    *z = static_cast<int>(by_area.div(static_cast<uint32_t>(u)));
    *p = u - static_cast<ptrdiff_t>(*z) * taken.area;
    return *z > 0 && *z < b.d - 1 && *p > w && *p < taken.area - w - 1;
  };
  auto far = [&](int32_t u) {
    fetch(cell_at + static_cast<uintptr_t>(u) * sizeof(Cell));
    int z;
    ptrdiff_t p;
    if (place(u, &z, &p)) {
      for (int dz = -1; dz <= 1; dz += 2) {
        for (ptrdiff_t dy = -1; dy <= 1; ++dy) {
          fetch(taken_at + taken.at(z + dz, p + dy * w - 1));
        }
      }
    }
  };
  auto near = [&](int32_t u) {
    int z;
    ptrdiff_t p;
    if (place(u, &z, &p)) {
      for (uint32_t m = taken.free_cube(z, p) & members; m != 0; m &= m - 1) {
        fetch(cell_at + static_cast<uintptr_t>(u + cube_offset[__builtin_ctz(m)]) * sizeof(Cell));
      }
    }
  };
  drain(q, b, min_level, start, far, near, [&](int v, int x, int y, int z, bool all_in, int level) {
    const Cell label = cell[v];
    const ptrdiff_t p = x + w * y;
    auto take = [&](int nb, int nz, ptrdiff_t np) {
      const int l = cell[nb] - kFree + min_level;
      q.push(l < level ? l : level, nb);
      cell[nb] = label;
      taken.set(nz, np);
    };
    if (all_in) {
      for (uint32_t m = taken.free_cube(z, p) & members; m != 0; m &= m - 1) {
        const int k = __builtin_ctz(m);
        take(v + static_cast<int>(cube_offset[k]), z + cube_dz[k], p + plane_offset[k]);
      }
      return;
    }
    for (int j = 0; j < b.conn; ++j) {
      if (!b.inside(j, x, y, z)) {
        continue;
      }
      const int nz = z + b.dz[j];
      const ptrdiff_t np = p + b.dx[j] + w * b.dy[j];
      if (!taken.has(nz, np)) {
        take(v + offset[j], nz, np);
      }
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
    if (cells) {
      // The cells take the front of the array and the taken bits the front of the output, until the
      // output is written from the cells; the queue blocks take the rest of both. A stack of one
      // plane has its bits apart.
      const size_t area = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height);
      const size_t map_bytes = Taken_Map::bytes(area, stack->depth);
      void *apart = map_bytes <= n ? nullptr : Guarded_Malloc(map_bytes, "Stack_Watershed");
      Cell *cell = reinterpret_cast<Cell *>(links);
      Taken_Map taken{static_cast<uint8_t *>(apart == nullptr ? o : apart), stack->width,
                      static_cast<ptrdiff_t>(area)};
      const size_t cell_bytes = n * sizeof(Cell);
      Level_Queues q = level_queues({{reinterpret_cast<uint8_t *>(links) + cell_bytes, n * sizeof(int32_t) - cell_bytes},
                                     {o + (apart == nullptr ? map_bytes : 0), apart == nullptr ? n - map_bytes : n}},
                                    n, levels, min_level);
      memset(taken.byte, 0, map_bytes);
      for (int z = 0; z < stack->depth; ++z) {
        for (size_t p = 0; p < area; ++p) {
          const size_t i = static_cast<size_t>(z) * area + p;
          const uint8_t c = mask[i];
          const int l = truncated_level(value[i]);
          if (c > STACK_WATERSHED_MAX_SEED) {
            cell[i] = blocked;
          } else if (c >= 1) {
            cell[i] = c;
            if (l >= min_level && levels > 0) {
              q.push(l < start ? l : start, static_cast<int>(i));
            }
          } else if (l < min_level || levels == 0) {
            cell[i] = blocked;
          } else {
            cell[i] = static_cast<Cell>(kFree + (l < top ? l : top) - min_level);
          }
          if (cell[i] < kFree) {
            taken.set(z, static_cast<ptrdiff_t>(p));
          }
        }
      }
      flood_cells(cell, taken, q, b, offset, min_level, start);
      for (size_t i = 0; i < n; ++i) {
        o[i] = cell[i] <= STACK_WATERSHED_MAX_SEED ? static_cast<uint8_t>(cell[i]) : 0;
      }
      free_queues(q);
      free(apart);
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
