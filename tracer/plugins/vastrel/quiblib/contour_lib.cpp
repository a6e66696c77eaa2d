#include "contour_lib.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_guarded.h"
#include "vqp_error.hpp"
#include "vqp_pool.hpp"

namespace {

struct Contour_Policy {
  using record = Contour;
  static constexpr const char *copy_label = "Copy_Contour";
  static constexpr const char *pack_label = "Pack_Contour";
  static size_t asize(const Contour *c) { return c->length > 0 ? static_cast<size_t>(c->length) * sizeof(int) : 0; }
  static void set_default(Contour *c) { *c = Contour{}; }
  static void *data(const Contour *c) { return c->tour; }
  static void set_data(Contour *c, void *p) { c->tour = static_cast<int *>(p); }
};
using pool = vq::object_pool<Contour_Policy>;

struct Run_Buffer {
  int *runs = nullptr;
  int64_t capacity = 0;

  void reserve(int64_t entries)
  {
    if (entries > capacity) {
      runs = static_cast<int *>(Guarded_Realloc(runs, static_cast<size_t>(entries) * sizeof(int), "Contour Analysis (several)"));
      capacity = entries;
    }
  }
};

struct Module_State {
  int64_t width = 0, area = 0;
  const uint8_t *value8 = nullptr;
  const uint16_t *value16 = nullptr;
  int64_t estimate = -1;  // tour capacity of a new trace, in entries
  Run_Buffer raster, yaster;
  Contour_Extent extent{};
};
Module_State state;

[[noreturn]] void raster_error() { vq::message_exit("Quib's Contours: Raster has odd length!\n"); }

/*
  The walker stands on pixel p (column x) facing d: 0 down, 1 right, 2 up, 3 left. Turning to
  d + 1 is a left turn, to d + 3 a right turn; the outside stays on the walker's right.
*/
struct Walker {
  int64_t width, area;
  int64_t p, x;
  int d;

  int64_t offset(int dir) const { return dir == 0 ? width : dir == 1 ? 1 : dir == 2 ? -width : -1; }
  static int64_t dx(int dir) { return dir == 1 ? 1 : dir == 3 ? -1 : 0; }
  bool legal(int64_t at, int64_t col, int dir) const
  {
    switch (dir) {
    case 0:
      return at + width < area;
    case 1:
      return col + 1 < width;
    case 2:
      return at >= width;
    default:
      return col > 0;
    }
  }
  // Turns to e at q (column qx) and steps onto q's neighbour that way; returns the new pixel.
  int64_t turn_onto(int64_t q, int64_t qx, int e)
  {
    p = q + offset(e);
    x = qx + dx(e);
    d = e;
    return p;
  }
  bool on_border() const { return x == 0 || x == width - 1 || p < width || p >= area - width; }
};

// One move of the walk: a turn (returns 0) or steps onto one or two pixels, stored in `to`.
template <bool Con4, typename Ok>
inline int walk_step(Walker &w, Ok ok, int64_t to[2])
{
  const int d = w.d;
  if (!w.legal(w.p, w.x, d)) {
    w.d = (d + 1) & 3;
    return 0;
  }
  const int64_t q = w.p + w.offset(d), qx = w.x + Walker::dx(d);
  const int e = (d + 3) & 3;
  if constexpr (Con4) {
    if (!ok(q)) {
      w.d = (d + 1) & 3;
      return 0;
    }
    to[0] = q;
    if (w.legal(q, qx, e) && ok(q + w.offset(e))) {
      to[1] = w.turn_onto(q, qx, e);
      return 2;
    }
    w.p = q;
    w.x = qx;
    return 1;
  } else {
    if (w.legal(q, qx, e) && ok(q + w.offset(e))) {
      to[0] = w.turn_onto(q, qx, e);
      return 1;
    }
    if (ok(q)) {
      to[0] = q;
      w.p = q;
      w.x = qx;
      return 1;
    }
    w.d = (d + 1) & 3;
    return 0;
  }
}

void take_estimate(int64_t length)
{
  if (length > state.estimate) {
    state.estimate = static_cast<int64_t>(static_cast<double>(length) * 1.2 + 100);
  }
}

Contour *new_contour(int64_t length, int boundary, int64_t width, int iscon4)
{
  take_estimate(length);
  Contour *c = pool::take(static_cast<size_t>(state.estimate) * sizeof(int), "Trace_Contour");
  c->length = static_cast<int>(length);
  c->boundary = boundary;
  c->width = static_cast<int>(width);
  c->iscon4 = iscon4;
  return c;
}

template <bool Con4, typename Ok>
Contour *trace(int64_t beg, int64_t width, int64_t area, Ok ok, int iscon4)
{
  const Walker start{width, area, beg, beg % width, 0};
  Walker w = start;
  int64_t to[2];
  int64_t count = 0;
  bool boundary = false;
  do {
    if constexpr (Con4) {
      boundary = boundary || w.on_border();
    }
    count += walk_step<Con4>(w, ok, to);
    if (count >= INT_MAX) {
      vq::message_exit("Image is too large (Trace_Region)\n");
    }
  } while (w.p != beg || w.d != 0);

  Contour *c = new_contour(count + 1, boundary ? 1 : 0, width, iscon4);
  int *tour = c->tour;
  int64_t k = 0;
  tour[k++] = static_cast<int>(beg);
  w = start;
  do {
    const int n = walk_step<Con4>(w, ok, to);
    for (int j = 0; j < n; ++j) {
      tour[k++] = static_cast<int>(to[j]);
    }
  } while (w.p != beg || w.d != 0);
  return c;
}

template <typename T, typename Cmp>
Contour *trace_with(const T *val, int64_t seed, int64_t width, int64_t area, Cmp cmp, int iscon4)
{
  auto ok = [val, cmp](int64_t p) { return cmp(static_cast<int>(val[p])); };
  int64_t beg = seed;
  while (beg % width > 0 && ok(beg - 1)) {
    --beg;
  }
  if (!ok(beg)) {
    // A start outside the region would circle a neighbouring one for ever: it stands alone.
    const Walker w{width, area, beg, beg % width, 0};
    Contour *c = new_contour(1, iscon4 && w.on_border() ? 1 : 0, width, iscon4);
    c->tour[0] = static_cast<int>(beg);
    return c;
  }
  return iscon4 ? trace<true>(beg, width, area, ok, iscon4) : trace<false>(beg, width, area, ok, iscon4);
}

template <typename T>
Contour *trace_kind(const T *val, int64_t seed, int64_t width, int64_t area, Comparator cmprsn, int level, int iscon4)
{
  switch (cmprsn) {
  case LE:
    return trace_with(val, seed, width, area, [level](int v) { return v <= level; }, iscon4);
  case EQ:
    return trace_with(val, seed, width, area, [level](int v) { return v == level; }, iscon4);
  default:
    return trace_with(val, seed, width, area, [level](int v) { return v >= level; }, iscon4);
  }
}

// The replay of a recorded walk: the direction rules with "the pixel satisfies" read as "the
// pixel is the next tour entry". A move down from the last row, or up from the first, never
// meets an entry, so only the columns need the legality test.
template <bool Con4, typename Emit>
void replay(const Contour *trace, Emit emit)
{
  const int64_t n = trace->length, width = trace->width;
  const int *tour = trace->tour;
  if (n <= 0) {
    return;
  }
  if (width <= 0) {
    raster_error();
  }
  Walker w{width, INT64_MAX, tour[0], tour[0] % width, 0};
  if (w.x < 0) {
    raster_error();
  }
  int64_t i = 0;
  int idle = 0;
  do {
    const int d = w.d;
    bool moved = false;
    if (i + 1 < n && (d == 0 || w.legal(w.p, w.x, d))) {
      const int64_t q = w.p + w.offset(d), qx = w.x + Walker::dx(d);
      const int e = (d + 3) & 3;
      const bool r_legal = w.legal(q, qx, e);
      const int64_t r = q + w.offset(e);
      if constexpr (Con4) {
        if (tour[i + 1] == q) {
          if (i + 2 < n && r_legal && tour[i + 2] == r) {
            w.p = r;
            w.x = qx + Walker::dx(e);
            w.d = e;
            i += 2;
          } else {
            w.p = q;
            w.x = qx;
            i += 1;
          }
          moved = true;
        }
      } else {
        if (r_legal && tour[i + 1] == r) {
          w.p = r;
          w.x = qx + Walker::dx(e);
          w.d = e;
          i += 1;
          moved = true;
        } else if (tour[i + 1] == q) {
          w.p = q;
          w.x = qx;
          i += 1;
          moved = true;
        }
      }
    }
    if (!moved) {
      w.d = (d + 1) & 3;
      if (i + 1 < n && ++idle >= 4) {
        raster_error();
      }
    } else {
      idle = 0;
    }
    emit(w);
  } while (i + 1 < n || w.d != 0);
}

template <typename Entry>
int *scan(Contour *trace, int *pren, Run_Buffer &buf, Entry entry)
{
  const int64_t length = trace->length;
  if (length + 3 > buf.capacity) {
    buf.reserve(static_cast<int64_t>(static_cast<double>(length - 1) * 1.2 + 1000));
  }
  int64_t count = 0;
  auto emit = [&](const Walker &w) {
    int64_t v;
    if (!entry(w, v)) {
      return;
    }
    if (count == buf.capacity) {
      buf.reserve(static_cast<int64_t>(static_cast<double>(count) * 1.2 + 1000));
    }
    buf.runs[count++] = static_cast<int>(v);
  };
  if (trace->iscon4) {
    replay<true>(trace, emit);
  } else {
    replay<false>(trace, emit);
  }
  if (count % 2 != 0) {
    raster_error();
  }
  std::sort(buf.runs, buf.runs + count);
  *pren = static_cast<int>(count);
  return buf.runs;
}

inline int value_at(int64_t p)
{
  return state.value8 != nullptr ? state.value8[p] : state.value16[p];
}

}  // namespace

namespace {

// The image that a trace reads, refused as Trace_Region refuses it; becomes the module's image
// when seed lies in it (any seed when any_seed).
void take_image(const Image *image, int seed, bool any_seed)
{
  if (image == nullptr || (image->kind != GREY && image->kind != GREY16)) {
    vq::message_exit("Image is not GREY or GREY16 (Trace_Region)\n");
  }
  const int64_t width = image->width, area = width * image->height;
  if (!any_seed && (seed < 0 || seed >= area)) {
    vq::message_exit("Seed is not in the image (Trace_Region)\n");
  }
  if (area > INT_MAX) {
    vq::message_exit("Image is too large (Trace_Region)\n");
  }
  state.width = width;
  state.area = area;
  state.value8 = image->kind == GREY ? image->array : nullptr;
  state.value16 = image->kind == GREY ? nullptr : reinterpret_cast<const uint16_t *>(image->array);
}

}  // namespace

extern "C" Contour *Trace_Region(Image *image, int seed, Comparator cmprsn, int level, int iscon4) noexcept
{
  take_image(image, seed, false);
  if (state.value8 != nullptr) {
    return trace_kind(state.value8, seed, state.width, state.area, cmprsn, level, iscon4);
  }
  return trace_kind(state.value16, seed, state.width, state.area, cmprsn, level, iscon4);
}

extern "C" Contour *Trace_Level_Set(Level_Set *rgn) noexcept
{
  Component_Tree *tree = Get_Current_Component_Tree();
  Image *image = tree != nullptr ? Get_Component_Tree_Image(tree) : nullptr;
  if (image == nullptr) {
    vq::message_exit("Image is not GREY or GREY16 (Trace_Region)\n");
  }
  return Trace_Region(image, Level_Set_Leftmost(rgn), GE, Level_Set_Level(rgn), Get_Component_Tree_Connectivity(tree));
}

extern "C" Contour *Trace_Watershed(Watershed_2D *w, int cb) noexcept
{
  Image *labels = w->labels;
  const int seed = w->verts[cb].seed;
  const int64_t area = labels != nullptr ? static_cast<int64_t>(labels->width) * labels->height : 0;
  if (seed < 0 || seed >= area) {
    // A basin without pixels, as a cluster of a merge that no basin names.
    take_image(labels, seed, true);
    return new_contour(0, 0, state.width, w->iscon4);
  }
  return Trace_Region(labels, seed, EQ, labels->array[seed], w->iscon4);
}

extern "C" Contour_Extent *Contour_Get_Extent(Contour *cont) noexcept
{
  Contour_Extent &e = state.extent;
  if (cont->length <= 0 || cont->width <= 0) {
    e = Contour_Extent{};
    return &e;
  }
  const int width = cont->width;
  const int *tour = cont->tour;
  e.min_x = e.max_x = tour[0] % width;
  e.min_y = e.max_y = tour[0] / width;
  for (int i = 1; i < cont->length - 1; ++i) {
    const int x = tour[i] % width, y = tour[i] / width;
    e.min_x = std::min(e.min_x, x);
    e.max_x = std::max(e.max_x, x);
    e.min_y = std::min(e.min_y, y);
    e.max_y = std::max(e.max_y, y);
  }
  return &e;
}

extern "C" int *Raster_Scan(Contour *trace, int *pren) noexcept
{
  return scan(trace, pren, state.raster, [](const Walker &w, int64_t &v) {
    if (w.d == 0) {
      v = w.p;
      return true;
    }
    if (w.d == 2) {
      v = w.p + 1;
      return true;
    }
    return false;
  });
}

extern "C" int *Yaster_Scan(Contour *trace, int *pren, int height) noexcept
{
  return scan(trace, pren, state.yaster, [height](const Walker &w, int64_t &v) {
    if (w.d != 1 && w.d != 3) {
      return false;
    }
    v = (w.p - w.x) / w.width + static_cast<int64_t>(height) * w.x + (w.d == 1 ? 1 : 0);
    return true;
  });
}

extern "C" int Contour_Area(Contour *cont) noexcept
{
  int n = 0;
  const int *runs = Raster_Scan(cont, &n);
  int64_t area = 0;
  for (int i = 0; i < n; i += 2) {
    area += runs[i + 1] - runs[i];
  }
  return static_cast<int>(area);
}

extern "C" int Contour_Center_Of_Mass(Contour *cont) noexcept
{
  int len = 0;
  const int *runs = Raster_Scan(cont, &len);
  const int width = cont->width;
  double x = 0, y = 0, n = 0;
  for (int i = 0; i < len; i += 2) {
    const int a = runs[i];
    const double w = runs[i + 1] - a;
    x += w * ((a % width) + (w - 1) / 2);
    y += w * (a / width);
    n += w;
  }
  if (n == 0) {
    return -1;
  }
  const int X = static_cast<int>(x / n + 0.5), Y = static_cast<int>(y / n + 0.5);
  return Y * width + X;
}

extern "C" int Contour_Bright_Center_Of_Mass(Contour *cont, int c) noexcept
{
  int len = 0;
  const int *runs = Raster_Scan(cont, &len);
  const int width = cont->width;
  const bool image = state.value8 != nullptr || state.value16 != nullptr;
  double x = 0, y = 0, n = 0;
  for (int i = 0; i < len; i += 2) {
    const int64_t lo = std::max<int64_t>(runs[i], 0);
    const int64_t hi = image ? std::min<int64_t>(runs[i + 1], state.area) : lo;
    for (int64_t p = lo; p < hi; ++p) {
      if (value_at(p) >= c) {
        x += static_cast<double>(p % width);
        y += static_cast<double>(p / width);
        n += 1;
      }
    }
  }
  if (n == 0) {
    return -1;
  }
  const int X = static_cast<int>(x / n + 0.5), Y = static_cast<int>(y / n + 0.5);
  return Y * width + X;
}

extern "C" Contour *Copy_Contour(Contour *cont) noexcept { return pool::copy(cont); }

extern "C" void Pack_Contour(Contour *cont) noexcept
{
  if (cont->length <= 0) {
    free(cont->tour);
    cont->tour = nullptr;
    pool::node_of(cont)->asize = 0;
    return;
  }
  pool::pack(cont);
}

extern "C" void Free_Contour(Contour *cont) noexcept { pool::release(cont); }

extern "C" void Kill_Contour(Contour *cont) noexcept { pool::kill(cont); }

extern "C" void Reset_Contour(void) noexcept
{
  pool::reset();
  state.estimate = -1;
}

extern "C" int Contour_Usage(void) noexcept { return pool::usage(); }
