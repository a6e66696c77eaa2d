#include "draw_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vqp_error.hpp"
#include "vqp_image_fdi.hpp"

namespace {

// The brush values and canvas views that the painters read, and the source of region selection.
struct Brush_State {
  uint8_t *bytes = nullptr;
  uint16_t *shorts = nullptr;
  float *reals = nullptr;
  int red = 0, green = 0, blue = 0;
  float rred = 0, rgreen = 0, rblue = 0;
  const uint8_t *Value8 = nullptr;
  const uint16_t *Value16 = nullptr;
  int64_t source_area = 0;  // pixels of the source that Value8 or Value16 views
  int Level = 0;
};
Brush_State brush_state;

using Painter = void (*)(int64_t p);
Painter current_painter = nullptr;

// (int) of a float, truncating toward zero; values beyond the range of int saturate and NaN
// gives 0, where a plain conversion is undefined.
int truncate(float f) { return vq::matrix_element<int>(f); }

template <int Op, typename T>
inline void paint_int(T &v, int64_t c, float factor, int64_t limit)
{
  const int64_t old = v;
  int64_t out;
  if constexpr (Op == SET) {
    out = c;
  } else if constexpr (Op == ADD) {
    out = old + c < limit ? old + c : limit;
  } else if constexpr (Op == SUB) {
    out = old - c > 0 ? old - c : 0;
  } else if constexpr (Op == MUL) {
    out = truncate(static_cast<float>(old) * factor);
  } else if constexpr (Op == MAX) {
    out = old > c ? old : c;
  } else {
    out = old < c ? old : c;
  }
  // The low bits of the result, as a store of an int into the pixel keeps them.
  v = static_cast<T>(static_cast<uint64_t>(out));
}

template <int Kind, int Op>
void paint(int64_t p)
{
  Brush_State &s = brush_state;
  if constexpr (Kind == GREY) {
    paint_int<Op>(s.bytes[p], s.red, s.rred, 255);
  } else if constexpr (Kind == GREY16) {
    paint_int<Op>(s.shorts[p], s.red, s.rred, 65535);
  } else if constexpr (Kind == COLOR) {
    uint8_t *c = s.bytes + 3 * p;
    const int value[3] = {s.red, s.green, s.blue};
    const float factor[3] = {s.rred, s.rgreen, s.rblue};
    for (int k = 0; k < 3; ++k) {
      if ((Op == MUL ? factor[k] >= 0 : value[k] >= 0)) {
        paint_int<Op>(c[k], value[k], factor[k], 255);
      }
    }
  } else {
    float &v = s.reals[p];
    const float c = s.rred;
    if constexpr (Op == SET) {
      v = c;
    } else if constexpr (Op == ADD) {
      v = v + c;
    } else if constexpr (Op == SUB) {
      v = v - c;
    } else if constexpr (Op == MUL) {
      v = v * c;
    } else if constexpr (Op == MAX) {
      v = v > c ? v : c;
    } else {
      v = v < c ? v : c;
    }
  }
}

template <int Op>
constexpr void fill_op(Painter *table)
{
  table[Op * 4 + GREY] = paint<GREY, Op>;
  table[Op * 4 + GREY16] = paint<GREY16, Op>;
  table[Op * 4 + COLOR] = paint<COLOR, Op>;
  table[Op * 4 + FLOAT32] = paint<FLOAT32, Op>;
}

struct Painters {
  Painter entry[25] = {};
  constexpr Painters()
  {
    fill_op<SET>(entry);
    fill_op<ADD>(entry);
    fill_op<SUB>(entry);
    fill_op<MUL>(entry);
    fill_op<MAX>(entry);
    fill_op<MIN>(entry);
  }
};
// Entry op * 4 + kind; entry 0 is empty.
constexpr Painters Painter_Table;

// The operation as the int a C caller stored, whatever its value.
int brush_op(const Paint_Brush *brush)
{
  static_assert(sizeof(Pixel_Op) == sizeof(int));
  int op;
  memcpy(&op, &brush->op, sizeof op);
  return op;
}

// Whether the brush paints on the canvas at all: a known kind and operation, and on every kind
// but COLOR a red that is not negative.
bool paints(const Paint_Brush *brush, const Image *canvas)
{
  const int kind = canvas->kind;
  if (kind != GREY && kind != GREY16 && kind != COLOR && kind != FLOAT32) {
    return false;
  }
  const int op = brush_op(brush);
  if (op < SET || op > MIN) {
    return false;
  }
  return kind == COLOR || !(brush->red < 0);
}

// Stays file-local: it is the set-up step of every drawing call, not an operation of its own. The
// painter it returns writes pixel p of this call's canvas unchecked, reads brush values that the
// next call replaces, and has no C type in the interface.
Painter SETUP_PAINTER(Image *canvas, const Paint_Brush *brush)
{
  Brush_State &s = brush_state;
  s.rred = brush->red;
  s.rgreen = brush->green;
  s.rblue = brush->blue;
  switch (canvas->kind) {
  case GREY:
    s.red = truncate(255 * brush->red);
    s.bytes = canvas->array;
    break;
  case GREY16:
    s.red = truncate(65535 * brush->red);
    s.shorts = reinterpret_cast<uint16_t *>(canvas->array);
    break;
  case COLOR:
    s.red = truncate(255 * brush->red);
    s.green = truncate(255 * brush->green);
    s.blue = truncate(255 * brush->blue);
    s.bytes = canvas->array;
    break;
  default:
    s.reals = reinterpret_cast<float *>(canvas->array);
    break;
  }
  return Painter_Table.entry[brush_op(brush) * 4 + canvas->kind];
}

// The brush test and the set-up together: null when nothing is to be painted.
Painter prepare(const Paint_Brush *brush, Image *canvas)
{
  return paints(brush, canvas) ? SETUP_PAINTER(canvas, brush) : nullptr;
}

void region_painter(int p) { current_painter(p); }

// The source pixel p compared by cmp with the level; false outside the source or without one.
template <typename Cmp>
int compare_source(int p, Cmp cmp)
{
  const Brush_State &s = brush_state;
  if (p < 0 || p >= s.source_area) {
    return 0;
  }
  if (s.Value8 != nullptr) {
    return cmp(int{s.Value8[p]}, s.Level) ? 1 : 0;
  }
  return s.Value16 != nullptr && cmp(int{s.Value16[p]}, s.Level) ? 1 : 0;
}

void set_source(const uint8_t *v8, const uint16_t *v16, const Image *source, int level)
{
  Brush_State &s = brush_state;
  s.Value8 = v8;
  s.Value16 = v16;
  s.source_area = int64_t{source->width} * source->height;
  s.Level = level;
}

struct Canvas {
  int64_t width, height, area;
  explicit Canvas(const Image *c) : width(c->width), height(c->height), area(width * height) {}
  bool inside(int64_t x, int64_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }
};

// Pixels lo .. hi - 1 of the canvas in index order, clipped to it.
void paint_span(Painter paint, const Canvas &c, int64_t lo, int64_t hi)
{
  lo = std::max<int64_t>(lo, 0);
  hi = std::min(hi, c.area);
  for (int64_t p = lo; p < hi; ++p) {
    paint(p);
  }
}

// Columns x0 .. x1 of row y, clipped to the canvas.
void paint_row(Painter paint, const Canvas &c, int64_t y, int64_t x0, int64_t x1)
{
  if (y < 0 || y >= c.height) {
    return;
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min(x1, c.width - 1);
  for (int64_t x = x0; x <= x1; ++x) {
    paint(y * c.width + x);
  }
}

// The largest s with s * s <= n.
int64_t isqrt(int64_t n)
{
  int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (s * s > n) {
    --s;
  }
  while ((s + 1) * (s + 1) <= n) {
    ++s;
  }
  return s;
}

enum class Part { outline, interior, exterior };

void draw_contour(Part part, Contour *cont, Painter paint, Image *canvas)
{
  const Canvas c(canvas);
  if (part == Part::outline) {
    for (int i = 1; i < cont->length; ++i) {
      const int64_t p = cont->tour[i];
      if (p >= 0 && p < c.area) {
        paint(p);
      }
    }
    return;
  }
  int n = 0;
  const int *runs = Raster_Scan(cont, &n);
  if (part == Part::interior) {
    for (int i = 0; i < n; i += 2) {
      paint_span(paint, c, runs[i], runs[i + 1]);
    }
    return;
  }
  int64_t from = 0;
  for (int i = 0; i < n; i += 2) {
    paint_span(paint, c, from, runs[i]);
    from = runs[i + 1];
  }
  paint_span(paint, c, from, c.area);
}

// The trace comes first, whatever the brush: it sets the contour module's image.
void draw_traced(Part part, Contour *cont, Paint_Brush *brush, Image *canvas)
{
  if (const Painter paint = prepare(brush, canvas)) {
    draw_contour(part, cont, paint, canvas);
  }
  Free_Contour(cont);
}

void draw_level_set_contour(Part part, Level_Set *r, Paint_Brush *brush, Image *canvas)
{
  draw_traced(part, Trace_Level_Set(r), brush, canvas);
}

// A basin without pixels traces as the empty contour, and has no outside either: nothing is painted.
void draw_watershed_contour(Part part, Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas)
{
  Contour *cont = Trace_Watershed(w, cb);
  if (cont->length <= 0) {
    Free_Contour(cont);
    return;
  }
  draw_traced(part, cont, brush, canvas);
}

}  // namespace

extern "C" int is_le(int p) noexcept { return compare_source(p, [](int v, int l) { return v <= l; }); }
extern "C" int is_eq(int p) noexcept { return compare_source(p, [](int v, int l) { return v == l; }); }
extern "C" int is_ge(int p) noexcept { return compare_source(p, [](int v, int l) { return v >= l; }); }

namespace {

[[noreturn]] void not_grey() { vq::message_exit("Image is not GREY or GREY16 (Trace_Region)\n"); }

void check_dimensions(const Image *canvas, const Image *source)
{
  if (canvas->width != source->width || canvas->height != source->height) {
    vq::message_exit("Canvas and source do not have the same dimensions! (Draw_Region)\n");
  }
}

}  // namespace

extern "C" void Draw_Point(int x, int y, Paint_Brush *brush, Image *canvas) noexcept
{
  const Painter paint = prepare(brush, canvas);
  const Canvas c(canvas);
  if (paint != nullptr && c.inside(x, y)) {
    paint(x + int64_t{y} * c.width);
  }
}

extern "C" void Draw_Cross(int x, int y, int a, Paint_Brush *brush, Image *canvas) noexcept
{
  const Painter paint = prepare(brush, canvas);
  if (paint == nullptr) {
    return;
  }
  const Canvas c(canvas);
  if (x >= 0 && x < c.width) {
    const int64_t top = std::max<int64_t>(int64_t{y} - a, 0), bottom = std::min<int64_t>(int64_t{y} + a, c.height - 1);
    for (int64_t row = top; row <= bottom; ++row) {
      paint(row * c.width + x);
    }
  }
  paint_row(paint, c, y, int64_t{x} - a, int64_t{x} + a);
}

extern "C" void Draw_Circle(int x, int y, int r, Paint_Brush *brush, Image *canvas) noexcept
{
  const Painter paint = prepare(brush, canvas);
  if (paint == nullptr || r < 0) {
    return;
  }
  const Canvas c(canvas);
  const int64_t r2 = int64_t{r} * r;
  // Row y + i for i = 0, 1, ..., then row y - i for i = 1, 2, ..., each only where it meets the
  // canvas; the half-width of row i is the largest a with a * a <= r * r - i * i.
  for (int64_t i = std::max<int64_t>(0, -int64_t{y}), end = std::min<int64_t>(r, c.height - 1 - y); i <= end; ++i) {
    const int64_t a = isqrt(r2 - i * i);
    paint_row(paint, c, y + i, x - a, x + a);
  }
  for (int64_t i = std::max<int64_t>(1, y - (c.height - 1)), end = std::min<int64_t>(r, y); i <= end; ++i) {
    const int64_t a = isqrt(r2 - i * i);
    paint_row(paint, c, y - i, x - a, x + a);
  }
}

namespace {

/*
  The walk in closed form. With n steps along the major axis and B = |minor extent|, after i steps
  the minor coordinate has moved m(i) = floor((2 B i + n - t) / (2 n)) times, where t = 1 when it
  moves towards smaller values (a half-way value then stays on the larger coordinate, as it goes
  to it when moving the other way), and the error term is error_sign * (2 B (i + 1) - n - 2 n m(i)).
  So the walk can start at its first step on the canvas, in the state the whole walk reaches there.
*/
struct Line_Step {
  int64_t minor_moves;
  int64_t error;  // the walk's own error term
};

Line_Step line_state(int64_t i, int64_t n, int64_t B, bool backwards, int64_t error_sign)
{
  const __int128 t = backwards ? 1 : 0;
  const __int128 m = (2 * static_cast<__int128>(B) * i + n - t) / (2 * static_cast<__int128>(n));
  const __int128 f = 2 * static_cast<__int128>(B) * (i + 1) - n - 2 * static_cast<__int128>(n) * m;
  return {static_cast<int64_t>(m), error_sign * static_cast<int64_t>(f)};
}

}  // namespace

extern "C" void Draw_Line(int x0, int y0, int x1, int y1, Paint_Brush *brush, Image *canvas) noexcept
{
  const Painter paint = prepare(brush, canvas);
  if (paint == nullptr) {
    return;
  }
  const Canvas c(canvas);
  auto put = [&](int64_t x, int64_t y) {
    if (c.inside(x, y)) {
      paint(x + y * c.width);
    }
  };
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int64_t n = x_major ? std::abs(dx) : std::abs(dy);
  // Steps first .. last are those whose major coordinate lies on the canvas.
  const int64_t start = x_major ? x0 : y0, s = x_major ? sx : sy, size = x_major ? c.width : c.height;
  int64_t first = s > 0 ? -start : start - (size - 1);
  int64_t last = s > 0 ? size - 1 - start : start;
  first = std::max<int64_t>(first, 0);
  last = std::min(last, n);
  if (first > last) {
    return;
  }
  int64_t x = x0, y = y0;
  if (x_major) {
    const int64_t a = 2 * dy, b = a - 2 * sx * sy * dx;
    int64_t e = a * sx - dx * sy;
    if (dx < 0) {
      e = -e;
    }
    if (first > 0) {
      const Line_Step at = line_state(first, n, std::abs(dy), dy < 0, sy);
      x += sx * first;
      y += sy * at.minor_moves;
      e = at.error;
    }
    for (int64_t i = first; i < last; ++i) {
      put(x, y);
      if (dy >= 0 ? e < 0 : e >= 0) {
        e += a;
      } else {
        e += b;
        y += sy;
      }
      x += sx;
    }
  } else {
    const int64_t a = -2 * dx, b = a + 2 * sx * sy * dy;
    int64_t e = a * sy + dy * sx;
    if (dy < 0) {
      e = -e;
    }
    if (first > 0) {
      const Line_Step at = line_state(first, n, std::abs(dx), dx < 0, -sx);
      y += sy * first;
      x += sx * at.minor_moves;
      e = at.error;
    }
    for (int64_t i = first; i < last; ++i) {
      put(x, y);
      if (dx >= 0 ? e > 0 : e <= 0) {
        e += a;
      } else {
        e += b;
        x += sx;
      }
      y += sy;
    }
  }
  put(x, y);
}

extern "C" void Draw_Rectangle(int x, int y, int w, int h, Paint_Brush *brush, Image *canvas) noexcept
{
  const Painter paint = prepare(brush, canvas);
  if (paint == nullptr) {
    return;
  }
  const Canvas c(canvas);
  int64_t X = x, Y = y, W = w, H = h;
  if (X < 0) {
    W += X;
    X = 0;
  }
  W = std::min(W, c.width - X);
  if (Y < 0) {
    H += Y;
    Y = 0;
  }
  H = std::min(H, c.height - Y);
  for (int64_t row = Y; row < Y + H; ++row) {
    paint_span(paint, c, row * c.width + X, row * c.width + X + std::max<int64_t>(W, 0));
  }
}

extern "C" void Draw_Image(Paint_Brush *brush, Image *canvas) noexcept
{
  Draw_Rectangle(0, 0, canvas->width, canvas->height, brush, canvas);
}

extern "C" void Draw_Contour_Outline(Contour *cont, Paint_Brush *brush, Image *canvas) noexcept
{
  if (const Painter paint = prepare(brush, canvas)) {
    draw_contour(Part::outline, cont, paint, canvas);
  }
}

extern "C" void Draw_Contour_Interior(Contour *cont, Paint_Brush *brush, Image *canvas) noexcept
{
  if (const Painter paint = prepare(brush, canvas)) {
    draw_contour(Part::interior, cont, paint, canvas);
  }
}

extern "C" void Draw_Contour_Exterior(Contour *cont, Paint_Brush *brush, Image *canvas) noexcept
{
  if (const Painter paint = prepare(brush, canvas)) {
    draw_contour(Part::exterior, cont, paint, canvas);
  }
}

extern "C" void Draw_Level_Set_Outline(Level_Set *r, Paint_Brush *brush, Image *canvas) noexcept
{
  draw_level_set_contour(Part::outline, r, brush, canvas);
}

extern "C" void Draw_Level_Set_Interior(Level_Set *r, Paint_Brush *brush, Image *canvas) noexcept
{
  draw_level_set_contour(Part::interior, r, brush, canvas);
}

extern "C" void Draw_Level_Set_Exterior(Level_Set *r, Paint_Brush *brush, Image *canvas) noexcept
{
  draw_level_set_contour(Part::exterior, r, brush, canvas);
}

extern "C" void Draw_Watershed_Outline(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) noexcept
{
  draw_watershed_contour(Part::outline, w, cb, brush, canvas);
}

extern "C" void Draw_Watershed_Interior(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) noexcept
{
  draw_watershed_contour(Part::interior, w, cb, brush, canvas);
}

extern "C" void Draw_Watershed_Exterior(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) noexcept
{
  draw_watershed_contour(Part::exterior, w, cb, brush, canvas);
}

extern "C" void Draw_Region(Paint_Brush *brush, Image *canvas, Image *source, int seed, Comparator cmprsn, int level,
                            int iscon4) noexcept
{
  if (!paints(brush, canvas)) {
    return;
  }
  if (source == nullptr) {
    not_grey();
  }
  check_dimensions(canvas, source);
  int (*compare)(int) = cmprsn == LE ? is_le : cmprsn == EQ ? is_eq : is_ge;
  if (source->kind == GREY) {
    set_source(source->array, nullptr, source, level);
  } else if (source->kind == GREY16) {
    set_source(nullptr, reinterpret_cast<const uint16_t *>(source->array), source, level);
  } else {
    not_grey();
  }
  current_painter = SETUP_PAINTER(canvas, brush);
  fill_region(canvas, iscon4, seed, compare, region_painter);
}

extern "C" void Draw_Watershed(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) noexcept
{
  const Image *labels = w->labels;
  const int seed = w->verts[cb].seed;
  if (!paints(brush, canvas)) {
    return;
  }
  check_dimensions(canvas, labels);
  set_source(labels->array, nullptr, labels,
             seed >= 0 && seed < int64_t{labels->width} * labels->height ? labels->array[seed] : 0);
  current_painter = SETUP_PAINTER(canvas, brush);
  fill_region(canvas, w->iscon4, seed, is_eq, region_painter);
}

extern "C" void Draw_Level_Set(Level_Set *r, Paint_Brush *brush, Image *canvas) noexcept
{
  // The tree is read before Draw_Region tests the brush; a tree without an image ends there.
  Component_Tree *tree = Get_Current_Component_Tree();
  if (tree == nullptr) {
    not_grey();
  }
  Draw_Region(brush, canvas, Get_Component_Tree_Image(tree), Level_Set_Leftmost(r), GE, Level_Set_Level(r),
              Get_Component_Tree_Connectivity(tree));
}
