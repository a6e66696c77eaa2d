#include "water_shed.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "vq_guarded.h"
#include "vqp_error.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_quib_nbr.hpp"

namespace {

// Work labels of the flooding; basins are 1, 2, ... and watershed pixels 0.
constexpr int undecided = -4;
constexpr int descends = -3;
constexpr int pending = -2;
constexpr int queued = -1;

constexpr unsigned char palette[8][3] = {{255, 0, 0},   {0, 255, 0},    {255, 255, 0}, {0, 255, 255},
                                         {255, 127, 0}, {255, 65, 127}, {0, 0, 255},   {255, 0, 255}};

// A pixel of a piece of a merged basin, and the basin.
struct Piece {
  int pixel;
  int basin;
};

// Module buffers. The chord holds 2 * voxels ints: the level order and queues of the builders (the
// links of the region floods), then the work labels or marks; every operation leaves it all zero.
struct Module_State {
  int *chord = nullptr;
  size_t chord_n = 0;
  int *label = nullptr;
  size_t label_n = 0;
  int *basin_a = nullptr;  // per-basin scratch, three arrays of basin_n ints
  size_t basin_n = 0;
  Piece *piece = nullptr;  // the pieces a merge finds, piece_n of them at most
  size_t piece_n = 0;
};
Module_State state;

/*
  Pieces of merged basins. A cluster that joins basins which do not touch is a basin in several
  pieces of one colour, and only the piece around its seed can be told from the label image, as
  other basins may have the same colour. Each merged record keeps a pixel of every other piece,
  with its basin, until it is freed or killed, so that merging it again paints those pieces too.
  They hold only while the record's label image is the one painted and still has the pixels it
  was painted with: a copy of those pixels is kept beside them, since an image the pool hands back
  at the same address, or one the caller writes in, could give a kept pixel to another region.
  The lists are found by the record's address in a table of chains.
*/
struct Piece_List {
  Piece_List *next;
  const Watershed_2D *shed;
  const Image *labels;  // the label image the pieces lie in
  int width, height;    // its size, and its pixels after the pieces in the same block
  int count;
  Piece *piece;  // count entries, in the same block
  const uint8_t *pixels() const { return reinterpret_cast<const uint8_t *>(piece + count); }
};

struct Piece_Table {
  Piece_List **chain = nullptr;
  size_t chains = 0;  // a power of two, or 0 while nothing is kept
  size_t lists = 0;
};
Piece_Table pieces_kept;

size_t chain_of(const Watershed_2D *shed, size_t chains)
{
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(shed)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & (chains - 1);
}

Piece_List **link_of(const Watershed_2D *shed)
{
  if (pieces_kept.chains == 0) {
    return nullptr;
  }
  Piece_List **at = &pieces_kept.chain[chain_of(shed, pieces_kept.chains)];
  while (*at != nullptr && (*at)->shed != shed) {
    at = &(*at)->next;
  }
  return at;
}

// The pieces of shed, while its label image is the one they were found in, unchanged.
const Piece_List *find_pieces(const Watershed_2D *shed)
{
  Piece_List **at = link_of(shed);
  const Piece_List *l = at != nullptr ? *at : nullptr;
  const Image *im = shed->labels;
  if (l == nullptr || l->labels != im || im->kind != GREY || im->width != l->width || im->height != l->height) {
    return nullptr;
  }
  const size_t n = static_cast<size_t>(l->width) * static_cast<size_t>(l->height);
  return n == 0 || memcmp(l->pixels(), im->array, n) == 0 ? l : nullptr;
}

void drop_pieces(const Watershed_2D *shed)
{
  Piece_List **at = link_of(shed);
  if (at == nullptr || *at == nullptr) {
    return;
  }
  Piece_List *l = *at;
  *at = l->next;
  free(l);
  if (--pieces_kept.lists == 0) {
    free(pieces_kept.chain);
    pieces_kept = Piece_Table{};
  }
}

void keep_pieces(const Watershed_2D *shed, const Piece *pieces, int count, const char *routine)
{
  drop_pieces(shed);
  if (count == 0) {
    return;
  }
  Piece_Table &t = pieces_kept;
  if (t.lists >= t.chains) {
    const size_t chains = t.chains == 0 ? 64 : 2 * t.chains;
    auto **chain = static_cast<Piece_List **>(Guarded_Malloc(chains * sizeof(Piece_List *), routine));
    std::fill(chain, chain + chains, nullptr);
    for (size_t i = 0; i < t.chains; ++i) {
      while (Piece_List *l = t.chain[i]) {
        t.chain[i] = l->next;
        l->next = chain[chain_of(l->shed, chains)];
        chain[chain_of(l->shed, chains)] = l;
      }
    }
    free(t.chain);
    t.chain = chain;
    t.chains = chains;
  }
  const Image *im = shed->labels;
  const size_t n = static_cast<size_t>(im->width) * static_cast<size_t>(im->height);
  const size_t bytes = sizeof(Piece_List) + static_cast<size_t>(count) * sizeof(Piece) + n;
  auto *l = static_cast<Piece_List *>(Guarded_Malloc(bytes, routine));
  Piece_List *&head = t.chain[chain_of(shed, t.chains)];
  l->next = head;
  l->shed = shed;
  l->labels = im;
  l->width = im->width;
  l->height = im->height;
  l->count = count;
  l->piece = reinterpret_cast<Piece *>(l + 1);
  memcpy(l->piece, pieces, static_cast<size_t>(count) * sizeof(Piece));
  if (n > 0) {
    memcpy(reinterpret_cast<uint8_t *>(l->piece + count), im->array, n);
  }
  head = l;
  ++t.lists;
}

void add_piece(size_t at, Piece piece)
{
  if (at == state.piece_n) {
    state.piece_n = 2 * state.piece_n + 16;
    state.piece = static_cast<Piece *>(Guarded_Realloc(state.piece, state.piece_n * sizeof(Piece), "Merge_2D_Watershed"));
  }
  state.piece[at] = piece;
}

int *get_chord(size_t voxels)
{
  const size_t need = 2 * voxels;
  if (state.chord_n < need) {
    free(state.chord);
    state.chord = static_cast<int *>(calloc(need > 0 ? need : 1, sizeof(int)));
    if (state.chord == nullptr) {
      state.chord = static_cast<int *>(Guarded_Malloc(need * sizeof(int), "get_chord"));
      memset(state.chord, 0, need * sizeof(int));
    }
    state.chord_n = need;
  }
  return state.chord;
}

int *get_label(size_t n)
{
  if (state.label_n < n) {
    state.label = static_cast<int *>(Guarded_Realloc(state.label, n * sizeof(int), "get_label"));
    memset(state.label + state.label_n, 0, (n - state.label_n) * sizeof(int));
    state.label_n = n;
  }
  return state.label;
}

// Three per-basin int arrays of at least n entries each.
int *get_basin_scratch(size_t n)
{
  if (state.basin_n < n) {
    state.basin_a = static_cast<int *>(Guarded_Realloc(state.basin_a, 3 * n * sizeof(int), "get_basin_scratch"));
    state.basin_n = n;
  }
  return state.basin_a;
}

struct Shed2_Policy {
  using record = Watershed_2D;
  static constexpr auto buffers = std::tuple{&Watershed_2D::verts, &Watershed_2D::edges};
  [[noreturn]] static void misuse(const char *routine)
  {
    fprintf(stderr, "%s: the watershed is not a pooled one in use\n", routine);
    exit(1);
  }
};

struct Shed3_Policy {
  using record = Watershed_3D;
  static constexpr auto buffers = std::tuple{&Watershed_3D::seeds};
  [[noreturn]] static void misuse(const char *routine) { Shed2_Policy::misuse(routine); }
};

using Shed2_Pool = vq::image_pool<Shed2_Policy>;
using Shed3_Pool = vq::image_pool<Shed3_Policy>;

size_t shed2_dams(const Watershed_2D *shed)
{
  return shed->verts != nullptr && shed->nbasins >= 0 ? static_cast<size_t>(shed->verts[shed->nbasins].first) : 0;
}

Shed2_Pool::sizes shed2_need(const Watershed_2D *shed)
{
  const size_t nv = shed->verts != nullptr ? static_cast<size_t>(shed->nbasins) + 1 : 0;
  return {nv * sizeof(Basin), shed2_dams(shed) * sizeof(Dam)};
}

Shed3_Pool::sizes shed3_need(const Watershed_3D *shed)
{
  return {shed->seeds != nullptr ? (static_cast<size_t>(shed->nbasins) + 1) * sizeof(int) : 0};
}

void warn_colors()
{
  fputs("Warning: More than 255 colors needed to label watershed\n", stderr);
  fputs("         Returning NULL result\n", stderr);
  fflush(stderr);
}

// FIFO of voxels threaded through the link array.
struct Link_Queue {
  int *link;
  int head = -1, tail = -1;
  explicit Link_Queue(int *l) : link(l) {}
  bool empty() const { return head < 0; }
  void push(int p)
  {
    link[p] = -1;
    if (tail < 0) {
      head = p;
    } else {
      link[tail] = p;
    }
    tail = p;
  }
  int pop()
  {
    const int p = head;
    head = link[p];
    if (head < 0) {
      tail = -1;
    }
    return p;
  }
};

// Neighbour walk with the in-image test; f returns true to stop early.
struct Nbrs {
  vq::Index_Neighborhood nb;
  int off[26];
  int rows[9];  // distinct row starts (dz * area + dy * width) the neighbours lie on
  int nrows = 0;
  int last = 0;
  Nbrs(const vq::Neighbor_Table &t, const vq::Quib_Geometry &g) : nb(t, g, false), last(static_cast<int>(g.volume) - 1)
  {
    for (int j = 0; j < nb.n; ++j) {
      off[j] = static_cast<int>(nb.offset[j]);
      const int row = static_cast<int>(t.dz[j] * g.area + t.dy[j] * g.width);
      if (std::find(rows, rows + nrows, row) == rows + nrows) {
        rows[nrows++] = row;
      }
    }
  }
  // Asks for the cache lines a visit of p will read in `work`.
  void prefetch(const int *work, int p) const
  {
    for (int k = 0; k < nrows; ++k) {
      const int q = std::clamp(p + rows[k], 0, last);
      __builtin_prefetch(work + q);
    }
  }
  template <typename F>
  inline void each(int p, F f) const
  {
    int flags[26];
    const int n = nb.n;
    if (nb.bound(p, flags) == n) {
      for (int j = 0; j < n; ++j) {
        if (f(p + off[j])) {
          return;
        }
      }
    } else {
      for (int j = 0; j < n; ++j) {
        if (flags[j] && f(p + off[j])) {
          return;
        }
      }
    }
  }
};

// FIFO of voxels in an array; each voxel enters at most once between resets.
struct Array_Queue {
  int *a;
  int r = 0, w = 0;
  explicit Array_Queue(int *buffer) : a(buffer) {}
  bool empty() const { return r == w; }
  void push(int p) { a[w++] = p; }
  int pop() { return a[r++]; }
  void reset() { r = w = 0; }
};

// The voxels of every level in decreasing raster order, levels one after another: level v
// occupies order[start[v]] up to order[start[v + 1]]. With only_descending, only the voxels whose
// work label is `descends`; returns how many were placed.
template <typename T>
int sort_levels(const T *val, int n, const int *work, bool only_descending, int *order, int *start, int levels)
{
  std::fill(start, start + levels + 1, 0);
  for (int p = 0; p < n; ++p) {
    if (!only_descending || work[p] == descends) {
      start[val[p] + 1]++;
    }
  }
  for (int v = 0; v < levels; ++v) {
    start[v + 1] += start[v];
  }
  for (int p = n - 1; p >= 0; --p) {
    if (!only_descending || work[p] == descends) {
      order[start[val[p]]++] = p;
    }
  }
  // Each start[v] has moved to the end of level v: shift them back by one level.
  for (int v = levels; v > 0; --v) {
    start[v] = start[v - 1];
  }
  start[0] = 0;
  return start[levels];
}

// Steps shared by both builders: the work labels end with every voxel in a basin 1..nbasins.
// Level walks and queues share `order`: a level's queue is written over its own, already walked
// part of the level order, and never holds more voxels than the level has.
template <typename T, bool Lowest_Wins>
int flood(const T *val, int n, const Nbrs &nbr, int *order, int *work, int *start)
{
  constexpr int levels = sizeof(T) == 1 ? 256 : 65536;

  // The voxels that reach a lower one without climbing: those with a lower neighbour and the
  // equal-valued voxels joined to them. The set does not depend on the visiting order.
  Array_Queue q(order);
  for (int p = 0; p < n; ++p) {
    const T v = val[p];
    bool lower = false;
    nbr.each(p, [&](int r) { return lower = val[r] < v; });
    if (lower) {
      work[p] = descends;
      q.push(p);
    } else {
      work[p] = undecided;
    }
  }
  while (!q.empty()) {
    const int p = q.pop();
    const T v = val[p];
    nbr.each(p, [&](int r) {
      if (work[r] != descends && val[r] == v) {
        work[r] = descends;
        q.push(r);
      }
      return false;
    });
  }

  const int m = sort_levels(val, n, work, true, order, start, levels);

  // The regional minima, numbered in the raster order of their first voxels; their queue takes
  // the part of `order` past the levels, as long as there are undecided voxels.
  Array_Queue mq(order + m);
  int nbasins = 0;
  for (int p = 0; p < n; ++p) {
    if (work[p] != undecided) {
      continue;
    }
    work[p] = ++nbasins;
    mq.push(p);
    while (!mq.empty()) {
      const int s = mq.pop();
      nbr.each(s, [&](int r) {
        if (work[r] == undecided) {
          work[r] = nbasins;
          mq.push(r);
        }
        return false;
      });
    }
  }

  for (int v = 0; v < levels; ++v) {
    const int begin = start[v], end = start[v + 1];
    if (begin == end) {
      continue;
    }
    Array_Queue lq(order);
    lq.r = lq.w = begin;
    // Levels are scattered over the whole volume: the lines of voxels a few steps ahead are
    // asked for early.
    constexpr int ahead = 12;
    for (int i = begin; i < end; ++i) {
      if (i + ahead < end) {
        nbr.prefetch(work, order[i + ahead]);
      }
      const int p = order[i];
      work[p] = pending;
      bool labelled = false;
      nbr.each(p, [&](int r) { return labelled = work[r] >= 0; });
      if (labelled) {
        work[p] = queued;
        lq.push(p);
      }
    }
    while (!lq.empty()) {
      if (lq.r + ahead < lq.w) {
        nbr.prefetch(work, order[lq.r + ahead]);
      }
      const int p = lq.pop();
      nbr.each(p, [&](int r) {
        const int o = work[r];
        if (o == pending) {
          work[r] = queued;
          lq.push(r);
        } else if (o >= 0) {
          const int own = work[p];
          if (own == queued) {
            work[p] = o;
          } else if (o != own && o != 0) {
            work[p] = own != 0 ? 0 : o;
          }
        }
        return false;
      });
    }
  }

  q.reset();
  for (int p = 0; p < n; ++p) {
    if (work[p] != 0) {
      continue;
    }
    bool touches = false;
    nbr.each(p, [&](int r) { return touches = work[r] > 0; });
    if (touches) {
      work[p] = queued;
      q.push(p);
    }
  }
  while (!q.empty()) {
    const int p = q.pop();
    int best = queued;
    int best_value = 0;
    nbr.each(p, [&](int r) {
      const int o = work[r];
      if (o <= 0 && o != queued) {
        work[r] = queued;
        q.push(r);
      } else if (o > 0) {
        if constexpr (Lowest_Wins) {
          if (best < 0 || val[r] < best_value) {
            best = o;
            best_value = val[r];
          }
        } else {
          best = o;
        }
      }
      return false;
    });
    work[p] = best;
  }
  return nbasins;
}

void clear_chord(int *chord, size_t voxels) { memset(chord, 0, 2 * voxels * sizeof(int)); }

int level_head[65537];

template <typename T>
Watershed_2D *build_2d(const Image *frame, int iscon4)
{
  const int width = frame->width, height = frame->height;
  const int n = width * height;
  const T *val = reinterpret_cast<const T *>(frame->array);
  const vq::Quib_Geometry geo(width, height, 1);
  const Nbrs nbr(iscon4 ? vq::neighbor_table_4 : vq::neighbor_table_8, geo);
  int *chord = get_chord(static_cast<size_t>(n));
  int *link = chord;
  int *work = chord + n;
  const int nbasins = flood<T, true>(val, n, nbr, link, work, level_head);

  Watershed_2D *shed = Shed2_Pool::take({(static_cast<size_t>(nbasins) + 1) * sizeof(Basin), 0}, "Build_2D_Watershed");
  shed->labels = nullptr;
  shed->nbasins = nbasins;
  shed->iscon4 = iscon4;
  Basin *verts = shed->verts;
  for (int b = 0; b <= nbasins; ++b) {
    verts[b] = Basin{0, 0, -1, 0};
  }
  int *colour = get_basin_scratch(static_cast<size_t>(nbasins) + 1);
  int *stack = colour + state.basin_n;
  int *lowest = stack + state.basin_n;

  int flags[257] = {};
  int largest = 0;
  Array_Queue q(link);
  for (int p = 0; p < n; ++p) {
    const int o = work[p];
    if (o <= 0) {
      continue;
    }
    q.reset();
    int top = 0;
    int size = 0;
    work[p] = -o;
    q.push(p);
    while (!q.empty()) {
      const int s = q.pop();
      ++size;
      nbr.each(s, [&](int r) {
        const int w = work[r];
        if (w == o) {
          work[r] = -o;
          q.push(r);
        } else if (w < 0 && w != -o) {
          const int b = -w;
          if (verts[b].depth == -1) {
            verts[b].depth = 0;
            stack[b] = top;
            top = b;
          }
          flags[colour[b]] = 1;
        }
        return false;
      });
    }
    int c = 1;
    while (c <= 255 && flags[c]) {
      ++c;
    }
    colour[o] = c;
    verts[o].size = size;
    if (c > largest) {
      largest = c;
      if (largest > 255) {
        warn_colors();
        clear_chord(chord, static_cast<size_t>(n));
        Shed2_Pool::kill(shed, "Build_2D_Watershed");
        return nullptr;
      }
    }
    while (top != 0) {
      const int b = top;
      top = stack[b];
      verts[o].first++;
      verts[b].first++;
      verts[b].depth = -1;
      flags[colour[b]] = 0;
    }
  }

  int total = 0;
  for (int b = 1; b <= nbasins; ++b) {
    total += verts[b].first;
    verts[b].first = total;
  }
  verts[0].first = total;
  Shed2_Pool::grow(shed, 1, static_cast<size_t>(total) * sizeof(Dam), "Build_2D_Watershed");
  Dam *edges = shed->edges;

  std::fill(lowest, lowest + nbasins + 1, INT_MAX);
  for (int p = 0; p < n; ++p) {
    const int w = work[p];
    if (w >= 0) {
      continue;
    }
    const int o = -w;
    int top = 0;
    q.reset();
    work[p] = o;
    q.push(p);
    while (!q.empty()) {
      const int s = q.pop();
      const int vs = val[s];
      nbr.each(s, [&](int r) {
        const int b = work[r];
        if (b == -o) {
          work[r] = o;
          q.push(r);
        } else if (b > 0 && b != o) {
          const int h = std::max(vs, static_cast<int>(val[r]));
          if (lowest[b] == INT_MAX) {
            stack[b] = top;
            top = b;
          }
          if (h < lowest[b]) {
            lowest[b] = h;
          }
        }
        return false;
      });
    }
    while (top != 0) {
      const int b = top;
      top = stack[b];
      const int h = lowest[b];
      lowest[b] = INT_MAX;
      edges[--verts[o].first] = Dam{b, h};
      edges[--verts[b].first] = Dam{o, h};
    }
  }

  shed->nlabels = largest;
  shed->labels = Make_Image(GREY, width, height);
  uint8_t *out = shed->labels->array;
  for (int b = 1; b <= nbasins; ++b) {
    verts[b].seed = -1;
    verts[b].depth = INT_MAX;
  }
  for (int p = 0; p < n; ++p) {
    const int o = work[p];
    out[p] = static_cast<uint8_t>(colour[o]);
    if (verts[o].seed < 0) {
      verts[o].seed = p;
    }
    if (val[p] < verts[o].depth) {
      verts[o].depth = val[p];
    }
  }
  clear_chord(chord, static_cast<size_t>(n));
  memmove(verts, verts + 1, static_cast<size_t>(nbasins) * sizeof(Basin));
  verts[nbasins] = Basin{0, total, 0, 0};
  for (int e = 0; e < total; ++e) {
    edges[e].head--;
  }
  return shed;
}

template <typename T>
Watershed_3D *build_3d(const Stack *frame, int iscon6)
{
  const int width = frame->width, height = frame->height, depth = frame->depth;
  const int n = width * height * depth;
  const T *val = reinterpret_cast<const T *>(frame->array);
  const vq::Quib_Geometry geo(width, height, depth);
  const Nbrs nbr(iscon6 ? vq::neighbor_table_6 : vq::neighbor_table_26, geo);
  int *chord = get_chord(static_cast<size_t>(n));
  int *link = chord;
  int *work = chord + n;
  const int nbasins = flood<T, false>(val, n, nbr, link, work, level_head);

  Watershed_3D *shed = Shed3_Pool::take({(static_cast<size_t>(nbasins) + 1) * sizeof(int)}, "Build_3D_Watershed");
  shed->labels = nullptr;
  shed->nbasins = nbasins;
  shed->iscon6 = iscon6;
  int *colour = shed->seeds;
  std::fill(colour, colour + nbasins + 1, 0);

  int flags[258] = {};
  int largest = 0;
  Array_Queue q(link);
  for (int p = 0; p < n; ++p) {
    const int o = work[p];
    if (o <= 0) {
      continue;
    }
    q.reset();
    int most = 0;
    work[p] = -o;
    q.push(p);
    while (!q.empty()) {
      const int s = q.pop();
      nbr.each(s, [&](int r) {
        const int w = work[r];
        if (w == o) {
          work[r] = -o;
          q.push(r);
        } else if (w < 0 && w != -o) {
          const int c = colour[-w];
          flags[c] = 1;
          if (c > most) {
            most = c;
          }
        }
        return false;
      });
    }
    int c = 1;
    while (c <= most && flags[c]) {
      ++c;
    }
    std::fill(flags + 1, flags + most + 1, 0);
    colour[o] = c;
    if (c > largest) {
      largest = c;
      if (largest > 255) {
        warn_colors();
        clear_chord(chord, static_cast<size_t>(n));
        Shed3_Pool::kill(shed, "Build_3D_Watershed");
        return nullptr;
      }
    }
  }

  shed->nlabels = largest;
  shed->labels = Make_Stack(GREY, width, height, depth);
  Stack *debug = Make_Stack(COLOR, width, height, depth);
  uint8_t *out = shed->labels->array;
  uint8_t *rgb = debug->array;
  for (int p = 0; p < n; ++p) {
    const int o = -work[p];
    out[p] = static_cast<uint8_t>(colour[o]);
    memcpy(rgb + 3 * static_cast<size_t>(p), palette[(o - 1) % 8], 3);
  }
  std::fill(colour, colour + nbasins + 1, 0);
  for (int p = 0; p < n; ++p) {
    const int o = -work[p];
    if (colour[o] == 0) {
      colour[o] = p + 1;
    }
  }
  clear_chord(chord, static_cast<size_t>(n));
  Write_Stack("watershed.tif", debug);
  Kill_Stack(debug);
  return shed;
}

int find_root(Basin *verts, int b)
{
  int r = b;
  while (verts[r].first >= 0) {
    r = verts[r].first;
  }
  while (verts[b].first >= 0) {
    const int next = verts[b].first;
    verts[b].first = r;
    b = next;
  }
  return r;
}

}  // namespace

extern "C" Watershed_2D *Build_2D_Watershed(Image *frame, int iscon4) noexcept
{
  if (frame->kind != GREY && frame->kind != GREY16) {
    vq::message_exit("Build_2D_Watershed: Cannot apply to non-greyscale images\n");
  }
  const int64_t area = static_cast<int64_t>(frame->width) * frame->height;
  if (area <= 0) {
    vq::message_exit("Build_2D_Watershed: Empty image\n");
  }
  if (area > INT_MAX) {
    vq::message_exit("Build_2D_Watershed: Image is too large\n");
  }
  Watershed_2D *shed = frame->kind == GREY ? build_2d<uint8_t>(frame, iscon4) : build_2d<uint16_t>(frame, iscon4);
  if (shed != nullptr) {
    Image *debug = Color_Watersheds(shed, frame);
    Write_Image("watershed.tif", debug);
    Kill_Image(debug);
  }
  return shed;
}

extern "C" Watershed_3D *Build_3D_Watershed(Stack *frame, int iscon6) noexcept
{
  switch (frame->kind) {
  case COLOR:
    vq::message_exit("Build_3D_Watershed: Cannot apply to COLOR images\n");
  case FLOAT32:
    vq::message_exit("Build_3D_Watershed: Cannot apply to FLOAT32 images\n");
  case FLOAT64:
    vq::message_exit("Build_3D_Watershed: Cannot apply to FLOAT64 images\n");
  case GREY:
  case GREY16:
    break;
  default:
    vq::message_exit("Build_3D_Watershed: Cannot apply to non-greyscale images\n");
  }
  const int64_t volume = static_cast<int64_t>(frame->width) * frame->height * frame->depth;
  if (volume <= 0) {
    vq::message_exit("Build_3D_Watershed: Empty stack\n");
  }
  if (volume > INT_MAX) {
    vq::message_exit("Build_3D_Watershed: Stack is too large\n");
  }
  return frame->kind == GREY ? build_3d<uint8_t>(frame, iscon6) : build_3d<uint16_t>(frame, iscon6);
}

extern "C" Image *Color_Watersheds(Watershed_2D *shed, Image *source) noexcept
{
  const Image *labels = shed->labels;
  if (source->width != labels->width || source->height != labels->height) {
    vq::message_exit("Color_Watersheds: Source and watershed sizes differ\n");
  }
  const size_t n = static_cast<size_t>(labels->width) * static_cast<size_t>(labels->height);
  Image *out = Make_Image(COLOR, labels->width, labels->height);
  uint8_t *rgb = out->array;
  const uint8_t *lab = labels->array;
  const bool grey = source->kind == GREY;
  const uint16_t *wide = reinterpret_cast<const uint16_t *>(source->array);
  for (size_t p = 0; p < n; ++p) {
    const int c = lab[p];
    uint8_t *dst = rgb + 3 * p;
    if (c == 0) {
      printf("Unassigned pix\n");
      dst[0] = dst[1] = dst[2] = 0;
      continue;
    }
    const int g = grey ? source->array[p] : (wide[p] >> 8);
    const int v = 3 * (g >> 2);
    const unsigned char *pal = palette[(c - 1) % 8];
    for (int k = 0; k < 3; ++k) {
      dst[k] = static_cast<uint8_t>((pal[k] >> 2) + v);
    }
  }
  return out;
}

extern "C" int *Collapse_2D_Watershed(Watershed_2D *shed, void *base, int size, int (*handler)(void *, int, void *),
                                      int *newcbs) noexcept
{
  const int nb = shed->nbasins;
  if (nb <= 1) {
    return nullptr;
  }
  Basin *verts = shed->verts;
  Dam *edges = shed->edges;
  const int n = verts[nb].first;
  const int npairs = n / 2;
  int *kept = get_basin_scratch(static_cast<size_t>(nb));
  int *low_count = kept + state.basin_n;
  int *high_count = low_count + state.basin_n;

  int k = 0;
  for (int i = 0; i < nb; ++i) {
    const int end = verts[i + 1].first;
    int c = 0;
    for (int j = verts[i].first; j < end; ++j) {
      if (edges[j].head < i) {
        edges[k++] = edges[j];
        ++c;
      }
    }
    kept[i] = c;
  }
  // Pair j is {lower basin, height}, {higher basin, -}; spreading from the back never overwrites a
  // dam that is still to be moved.
  int j = k - 1;
  for (int i = nb - 1; i >= 0; --i) {
    for (int t = 0; t < kept[i]; ++t, --j) {
      edges[2 * j] = edges[j];
      edges[2 * j + 1].head = i;
    }
  }
  struct Pair {
    Dam low, high;
  };
  static_assert(sizeof(Pair) == 2 * sizeof(Dam));
  Pair *pairs = reinterpret_cast<Pair *>(edges);
  std::stable_sort(pairs, pairs + npairs, [](const Pair &a, const Pair &b) { return a.low.height < b.low.height; });

  for (int i = 0; i < nb; ++i) {
    verts[i].first = -1;
  }
  char *records = static_cast<char *>(base);
  for (int p = 0; p < npairs; ++p) {
    const int a = find_root(verts, pairs[p].low.head);
    const int b = find_root(verts, pairs[p].high.head);
    if (a != b &&
        handler(records + static_cast<ptrdiff_t>(size) * a, pairs[p].low.height, records + static_cast<ptrdiff_t>(size) * b)) {
      verts[a].first += verts[b].first;
      verts[b].first = a;
    }
  }

  // Room for the sentinel and scratch of Merge_2D_Watershed.
  int *result = get_label(2 * static_cast<size_t>(nb) + 2);
  int clusters = 0;
  for (int i = 0; i < nb; ++i) {
    result[i] = verts[i].first < 0 ? clusters++ : -1;
  }
  for (int i = 0; i < nb; ++i) {
    result[i] = result[find_root(verts, i)];
  }
  *newcbs = clusters;

  std::fill(low_count, low_count + nb, 0);
  std::fill(high_count, high_count + nb, 0);
  for (int p = 0; p < npairs; ++p) {
    high_count[pairs[p].low.head]++;
    low_count[pairs[p].high.head]++;
  }
  int at = 0;
  for (int i = 0; i < nb; ++i) {
    verts[i].first = at;
    kept[i] = at;  // next slot for a higher-numbered neighbour
    at += high_count[i];
    high_count[i] = at;  // next slot for a lower-numbered neighbour
    at += low_count[i];
  }
  verts[nb].first = n;
  Dam *restored = static_cast<Dam *>(Guarded_Malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(Dam), "Collapse_2D_Watershed"));
  for (int p = 0; p < npairs; ++p) {
    const int lo = pairs[p].low.head, hi = pairs[p].high.head, h = pairs[p].low.height;
    restored[kept[lo]++] = Dam{hi, h};
    restored[high_count[hi]++] = Dam{lo, h};
  }
  for (int i = 0; i < nb; ++i) {
    std::sort(restored + verts[i].first, restored + kept[i], [](const Dam &a, const Dam &b) { return a.head < b.head; });
  }
  memcpy(edges, restored, static_cast<size_t>(n) * sizeof(Dam));
  free(restored);
  return result;
}

namespace {

// Clears merged's label image and gives every pixel of a basin b of shed the colour of b's
// cluster: the region of equal colour around b's seed, which Draw_Watershed would paint, and the
// pieces of b that shed keeps from an earlier merge. Then keeps merged's own pieces.
void paint_clusters(const Watershed_2D *shed, const int *cluster, const int *colour, Watershed_2D *merged)
{
  const Image *old = shed->labels;
  const int n = old->width * old->height;
  uint8_t *out = merged->labels->array;
  memset(out, 0, static_cast<size_t>(n));
  if (n == 0) {
    drop_pieces(merged);
    return;
  }
  const uint8_t *in = old->array;
  const vq::Quib_Geometry geo(old->width, old->height, 1);
  const Nbrs nbr(shed->iscon4 ? vq::neighbor_table_4 : vq::neighbor_table_8, geo);
  int *queue = get_chord(static_cast<size_t>(n));
  int *owner = queue + n;  // 1 + the basin of shed that a pixel belongs to, 0 while unknown
  Array_Queue q(queue);
  auto claim = [&](int from, int b) {
    if (from < 0 || from >= n || owner[from] != 0) {
      return;
    }
    const uint8_t c = in[from];
    q.reset();
    owner[from] = b + 1;
    q.push(from);
    while (!q.empty()) {
      nbr.each(q.pop(), [&](int r) {
        if (owner[r] == 0 && in[r] == c) {
          owner[r] = b + 1;
          q.push(r);
        }
        return false;
      });
    }
  };
  // Backwards, so that of two basins claiming one region the later one keeps it, as when each
  // basin in turn painted over the earlier ones.
  for (int b = shed->nbasins - 1; b >= 0; --b) {
    claim(shed->verts[b].seed, b);
  }
  if (const Piece_List *l = find_pieces(shed)) {
    for (int i = 0; i < l->count; ++i) {
      if (l->piece[i].basin >= 0 && l->piece[i].basin < shed->nbasins) {
        claim(l->piece[i].pixel, l->piece[i].basin);
      }
    }
  }
  for (int p = 0; p < n; ++p) {
    if (owner[p] != 0) {
      out[p] = static_cast<uint8_t>(colour[cluster[owner[p] - 1]]);
    }
  }

  // The connected parts of each cluster in raster order; those without the cluster's seed are kept.
  size_t pieces = 0;
  for (int s = 0; s < n; ++s) {
    if (owner[s] == 0) {
      continue;
    }
    const int c = cluster[owner[s] - 1];
    const int seed = merged->verts[c].seed;
    bool holds_seed = false;
    q.reset();
    owner[s] = 0;
    q.push(s);
    while (!q.empty()) {
      const int p = q.pop();
      holds_seed = holds_seed || p == seed;
      nbr.each(p, [&](int r) {
        if (owner[r] != 0 && cluster[owner[r] - 1] == c) {
          owner[r] = 0;
          q.push(r);
        }
        return false;
      });
    }
    if (!holds_seed) {
      add_piece(pieces++, Piece{s, c});
    }
  }
  memset(queue, 0, static_cast<size_t>(n) * sizeof(int));
  keep_pieces(merged, state.piece, static_cast<int>(pieces), "Merge_2D_Watershed");
}

}  // namespace

extern "C" Watershed_2D *Merge_2D_Watershed(Watershed_2D *shed, int *labels, int cbasins) noexcept
{
  const int nb = shed->nbasins;
  if (cbasins < 1) {
    return nullptr;
  }
  for (int b = 0; b < nb; ++b) {
    if (labels[b] < 0 || labels[b] >= cbasins) {
      return nullptr;
    }
  }
  const Basin *old = shed->verts;
  const Dam *old_edges = shed->edges;
  const Image *old_labels = shed->labels;
  const int area = old_labels->width * old_labels->height;

  Watershed_2D *merged =
      Shed2_Pool::take({(static_cast<size_t>(cbasins) + 1) * sizeof(Basin), 0}, "Merge_2D_Watershed");
  merged->labels = nullptr;
  merged->nbasins = cbasins;
  merged->iscon4 = shed->iscon4;
  Basin *verts = merged->verts;
  const size_t scratch_n = static_cast<size_t>(std::max(nb, cbasins)) + 1;
  int *stamp = get_basin_scratch(scratch_n);  // c + 1 on the clusters met from cluster c
  int *slot = stamp + state.basin_n;          // where cluster c's dam to a cluster lies
  int *colour = slot + state.basin_n;
  std::fill(stamp, stamp + cbasins, 0);

  // Members of each cluster one after another; labels[nb] and members[nb] stop the last run.
  int *members = labels + nb + 1;
  labels[nb] = cbasins;
  members[nb] = nb;
  for (int c = 0; c <= cbasins; ++c) {
    verts[c] = Basin{area, 0, INT_MAX, 0};
  }
  for (int b = 0; b < nb; ++b) {
    verts[labels[b]].first++;
  }
  int at = 0;
  for (int c = 0; c < cbasins; ++c) {
    const int count = verts[c].first;
    verts[c].first = at;
    at += count;
  }
  for (int b = 0; b < nb; ++b) {
    members[verts[labels[b]].first++] = b;
  }

  // Each walk visits the dams of cluster c's members: members[i .. end of c's run).
  auto each_dam = [&](int i, int c, auto f) {
    for (; labels[members[i]] == c; ++i) {
      const int b = members[i];
      for (int j = old[b].first; j < old[b + 1].first; ++j) {
        const int d = labels[old_edges[j].head];
        if (d != c) {
          f(d, old_edges[j].height);
        }
      }
    }
    return i;
  };
  int total = 0;
  for (int c = 0, i = 0; c < cbasins; ++c) {
    i = each_dam(i, c, [&](int d, int) {
      if (stamp[d] != c + 1) {
        stamp[d] = c + 1;
        ++total;
      }
    });
    verts[c].first = total;
  }
  verts[cbasins].first = total;
  Shed2_Pool::grow(merged, 1, static_cast<size_t>(total) * sizeof(Dam), "Merge_2D_Watershed");
  Dam *edges = merged->edges;
  std::fill(stamp, stamp + cbasins, 0);
  for (int c = 0, i = 0; c < cbasins; ++c) {
    i = each_dam(i, c, [&](int d, int height) {
      if (stamp[d] != c + 1) {
        stamp[d] = c + 1;
        slot[d] = --verts[c].first;
        edges[slot[d]] = Dam{d, height};
      } else if (height < edges[slot[d]].height) {
        edges[slot[d]].height = height;
      }
    });
  }

  for (int c = 0, i = 0; c < cbasins; ++c) {
    for (; labels[members[i]] == c; ++i) {
      const Basin &m = old[members[i]];
      verts[c].seed = std::min(verts[c].seed, m.seed);
      verts[c].size += m.size;
      if (m.size > 0) {
        verts[c].depth = std::min(verts[c].depth, m.depth);  // a member without pixels has depth -1
      }
    }
    if (verts[c].size == 0) {
      verts[c].depth = -1;
    }
  }

  int flags[257] = {};
  int largest = 0;
  for (int c = 0; c < cbasins; ++c) {
    const int end = verts[c + 1].first;
    for (int j = verts[c].first; j < end; ++j) {
      if (edges[j].head < c) {
        flags[colour[edges[j].head]] = 1;
      }
    }
    int k = 1;
    while (k <= 255 && flags[k]) {
      ++k;
    }
    if (k > 255) {
      warn_colors();
      Shed2_Pool::kill(merged, "Merge_2D_Watershed");
      return nullptr;
    }
    colour[c] = k;
    largest = std::max(largest, k);
    for (int j = verts[c].first; j < end; ++j) {
      if (edges[j].head < c) {
        flags[colour[edges[j].head]] = 0;
      }
    }
  }
  merged->nlabels = largest;

  merged->labels = Make_Image(GREY, old_labels->width, old_labels->height);
  paint_clusters(shed, labels, colour, merged);
  return merged;
}

extern "C" void fill_region(Image *canvas, int iscon4, int seed, int (*value)(int), void (*painter)(int)) noexcept
{
  const int n = canvas->width * canvas->height;
  if (seed < 0 || seed >= n) {
    return;
  }
  const vq::Quib_Geometry geo(canvas->width, canvas->height, 1);
  const Nbrs nbr(iscon4 ? vq::neighbor_table_4 : vq::neighbor_table_8, geo);
  int *link = get_chord(static_cast<size_t>(n));
  int *mark = link + n;
  Link_Queue q(link);
  mark[seed] = 1;
  q.push(seed);
  // The queue's links stay as a chain from the seed through the region in visiting order.
  for (int p = seed; p >= 0; p = link[p]) {
    painter(p);
    nbr.each(p, [&](int r) {
      if (!mark[r] && value(r) != 0) {
        mark[r] = 1;
        q.push(r);
      }
      return false;
    });
  }
  for (int p = seed; p >= 0;) {
    const int next = link[p];
    link[p] = 0;
    mark[p] = 0;
    p = next;
  }
}

extern "C" void flood_canvas(Image *canvas, int iscon4, int (*value)(int), void (*painter)(int), void (*evaluate)(int),
                             int (*accept)(void)) noexcept
{
  const int n = canvas->width * canvas->height;
  const vq::Quib_Geometry geo(canvas->width, canvas->height, 1);
  const Nbrs nbr(iscon4 ? vq::neighbor_table_4 : vq::neighbor_table_8, geo);
  int *link = get_chord(static_cast<size_t>(n));
  int *mark = link + n;
  for (int s = 0; s < n; ++s) {
    if (mark[s] || value(s) == 0) {
      continue;
    }
    Link_Queue q(link);
    mark[s] = 1;
    q.push(s);
    for (int p = s; p >= 0; p = link[p]) {
      evaluate(p);
      nbr.each(p, [&](int r) {
        if (!mark[r] && value(r) != 0) {
          mark[r] = 1;
          q.push(r);
        }
        return false;
      });
    }
    if (accept()) {
      mark[s] = 2;
    }
  }
  for (int s = 0; s < n; ++s) {
    if (!mark[s]) {
      continue;
    }
    const bool paint = mark[s] == 2;
    for (int p = s; p >= 0;) {
      const int next = link[p];
      link[p] = 0;
      mark[p] = 0;
      if (paint) {
        painter(p);
      }
      p = next;
    }
  }
}

extern "C" Watershed_2D *Copy_Watershed_2D(Watershed_2D *shed) noexcept
{
  Shed2_Pool::check(shed, "Copy_Watershed_2D");
  const Shed2_Pool::sizes need = shed2_need(shed);
  Watershed_2D *copy = Shed2_Pool::take(need, "Copy_Watershed_2D");
  Basin *verts = copy->verts;
  Dam *edges = copy->edges;
  *copy = *shed;
  copy->verts = verts;
  copy->edges = edges;
  if (need[0] > 0) {
    memcpy(verts, shed->verts, need[0]);
  }
  if (need[1] > 0) {
    memcpy(edges, shed->edges, need[1]);
  }
  copy->labels = shed->labels != nullptr ? Copy_Image(shed->labels) : nullptr;
  if (const Piece_List *l = find_pieces(shed)) {
    keep_pieces(copy, l->piece, l->count, "Copy_Watershed_2D");
  } else {
    drop_pieces(copy);
  }
  return copy;
}

extern "C" void Pack_Watershed_2D(Watershed_2D *shed) noexcept
{
  Shed2_Pool::pack(shed, shed2_need(shed), "Pack_Watershed_2D");
  if (shed->labels != nullptr) {
    Pack_Image(shed->labels);
  }
}

extern "C" void Free_Watershed_2D(Watershed_2D *shed) noexcept
{
  Shed2_Pool::check(shed, "Free_Watershed_2D");
  drop_pieces(shed);
  if (shed->labels != nullptr) {
    Free_Image(shed->labels);
    shed->labels = nullptr;
  }
  Shed2_Pool::free(shed, "Free_Watershed_2D");
}

extern "C" void Kill_Watershed_2D(Watershed_2D *shed) noexcept
{
  Shed2_Pool::check(shed, "Kill_Watershed_2D");
  drop_pieces(shed);
  if (shed->labels != nullptr) {
    Kill_Image(shed->labels);
  }
  Shed2_Pool::kill(shed, "Kill_Watershed_2D");
}

extern "C" void Reset_Watershed_2D(void) noexcept
{
  Shed2_Pool::reset();
  free(state.chord);
  free(state.label);
  free(state.basin_a);
  free(state.piece);
  state = Module_State{};
}

extern "C" int Watershed_2D_Usage(void) noexcept { return Shed2_Pool::usage(); }

extern "C" Watershed_3D *Copy_Watershed_3D(Watershed_3D *shed) noexcept
{
  Shed3_Pool::check(shed, "Copy_Watershed_3D");
  const Shed3_Pool::sizes need = shed3_need(shed);
  Watershed_3D *copy = Shed3_Pool::take(need, "Copy_Watershed_3D");
  int *seeds = copy->seeds;
  *copy = *shed;
  copy->seeds = seeds;
  if (need[0] > 0) {
    memcpy(seeds, shed->seeds, need[0]);
  }
  copy->labels = shed->labels != nullptr ? Copy_Stack(shed->labels) : nullptr;
  return copy;
}

extern "C" void Pack_Watershed_3D(Watershed_3D *shed) noexcept
{
  Shed3_Pool::pack(shed, shed3_need(shed), "Pack_Watershed_3D");
  if (shed->labels != nullptr) {
    Pack_Stack(shed->labels);
  }
}

extern "C" void Free_Watershed_3D(Watershed_3D *shed) noexcept
{
  Shed3_Pool::check(shed, "Free_Watershed_3D");
  if (shed->labels != nullptr) {
    Free_Stack(shed->labels);
    shed->labels = nullptr;
  }
  Shed3_Pool::free(shed, "Free_Watershed_3D");
}

extern "C" void Kill_Watershed_3D(Watershed_3D *shed) noexcept
{
  Shed3_Pool::check(shed, "Kill_Watershed_3D");
  if (shed->labels != nullptr) {
    Kill_Stack(shed->labels);
  }
  Shed3_Pool::kill(shed, "Kill_Watershed_3D");
}

extern "C" void Reset_Watershed_3D(void) noexcept { Shed3_Pool::reset(); }

extern "C" int Watershed_3D_Usage(void) noexcept { return Shed3_Pool::usage(); }
