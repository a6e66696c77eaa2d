// Brush drawing: every painter of kind and operation on chosen values, shapes against their
// definitions (discs as dx^2 + dy^2 <= r^2, lines as rounded real lines equal to their reverses
// and to the step-by-step walk over the whole line), clipping against the same shapes drawn on a
// padded canvas, regions, level sets and basins against plain regions, the region comparisons,
// and the refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contour_lib.h"
#include "draw_lib.h"
#include "image_lib.h"
#include "level_set.h"
#include "naive_line.hpp"
#include "naive_region.hpp"
#include "stack_support.hpp"
#include "water_shed.h"

namespace {

using vq_test::Image_Ptr;
using vq_test::Stack_Ptr;

class DrawLib : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    contours_ = Contour_Usage();
    sheds_ = Watershed_2D_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(contours_, Contour_Usage());
    EXPECT_EQ(sheds_, Watershed_2D_Usage());
    Pool_Balanced_Test::TearDown();
  }

 private:
  int contours_ = 0, sheds_ = 0;
};
using DrawLibDeath = DrawLib;

Image_Ptr blank(int kind, int w, int h)
{
  Image_Ptr im(Make_Image(kind, w, h));
  memset(im->array, 0, static_cast<size_t>(w) * h * kind);
  return im;
}

std::vector<uint8_t> bytes_of(const Image *im)
{
  return std::vector<uint8_t>(im->array, im->array + static_cast<size_t>(im->width) * im->height * im->kind);
}

// The indices of a GREY canvas's non-zero pixels.
std::set<int> painted(const Image *im)
{
  std::set<int> s;
  for (int p = 0; p < im->width * im->height; ++p) {
    if (im->array[p] != 0) {
      s.insert(p);
    }
  }
  return s;
}

std::set<int> mask_set(const std::vector<char> &m)
{
  std::set<int> s;
  for (int p = 0; p < static_cast<int>(m.size()); ++p) {
    if (m[p]) {
      s.insert(p);
    }
  }
  return s;
}

Paint_Brush brush(Pixel_Op op, float r, float g = 0, float b = 0) { return Paint_Brush{op, r, g, b}; }

// Each painter on two pixels of chosen values. Pixels are {r, g, b} on COLOR canvases, {v} on
// the others; FLOAT32 values are exact in binary.
struct Painter_Case {
  int kind;
  Pixel_Op op;
  float r, g, b;
  double before[2][3];
  double after[2][3];
};

void PrintTo(const Painter_Case &c, std::ostream *os) { *os << "kind " << c.kind << " op " << c.op; }

class Painters : public DrawLib, public testing::WithParamInterface<Painter_Case> {};

double read_channel(const Image *im, int p, int k)
{
  switch (im->kind) {
  case GREY:
    return im->array[p];
  case GREY16:
    return vq_test::pixels<uint16_t>(im)[p];
  case COLOR:
    return im->array[3 * p + k];
  default:
    return vq_test::pixels<float>(im)[p];
  }
}

void write_channel(Image *im, int p, int k, double v)
{
  switch (im->kind) {
  case GREY:
    im->array[p] = static_cast<uint8_t>(v);
    break;
  case GREY16:
    vq_test::pixels<uint16_t>(im)[p] = static_cast<uint16_t>(v);
    break;
  case COLOR:
    im->array[3 * p + k] = static_cast<uint8_t>(v);
    break;
  default:
    vq_test::pixels<float>(im)[p] = static_cast<float>(v);
  }
}

TEST_P(Painters, PaintTheirOperationOnTheirKind)
{
  const Painter_Case &c = GetParam();
  Image_Ptr im = blank(c.kind, 2, 1);
  const int channels = c.kind == COLOR ? 3 : 1;
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < channels; ++k) {
      write_channel(im.get(), p, k, c.before[p][k]);
    }
  }
  Paint_Brush b = brush(c.op, c.r, c.g, c.b);
  Draw_Point(0, 0, &b, im.get());
  Draw_Point(1, 0, &b, im.get());
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < channels; ++k) {
      EXPECT_EQ(c.after[p][k], read_channel(im.get(), p, k)) << "pixel " << p << " channel " << k;
    }
  }
}

std::string painter_name(const testing::TestParamInfo<Painter_Case> &info)
{
  const char *kinds[] = {"", "GREY", "GREY16", "COLOR", "FLOAT32"};
  const char *ops[] = {"SET", "ADD", "SUB", "MUL", "MAX", "MIN"};
  return std::string(kinds[info.param.kind]) + "_" + ops[info.param.op];
}

// GREY red 0.5 is 127 (255 * 0.5 truncated), GREY16 red 0.5 is 32767; COLOR (0.5, -1, 0.2) is
// (127, -255, 51). MUL takes the float factor: 200 * 2 = 400 keeps its low byte, 144.
INSTANTIATE_TEST_SUITE_P(
    KindTimesOp, Painters,
    testing::Values(
        Painter_Case{GREY, SET, 0.5f, 0, 0, {{200}, {10}}, {{127}, {127}}},
        Painter_Case{GREY16, SET, 0.5f, 0, 0, {{60000}, {1000}}, {{32767}, {32767}}},
        Painter_Case{COLOR, SET, 0.5f, -1, 0.2f, {{200, 10, 100}, {0, 255, 0}}, {{127, 10, 51}, {127, 255, 51}}},
        Painter_Case{FLOAT32, SET, 0.25f, 0, 0, {{1.5}, {-2}}, {{0.25}, {0.25}}},
        Painter_Case{GREY, ADD, 0.5f, 0, 0, {{200}, {10}}, {{255}, {137}}},
        Painter_Case{GREY16, ADD, 0.5f, 0, 0, {{60000}, {1000}}, {{65535}, {33767}}},
        Painter_Case{COLOR, ADD, 0.5f, -1, 0.2f, {{200, 10, 100}, {0, 255, 250}}, {{255, 10, 151}, {127, 255, 255}}},
        Painter_Case{FLOAT32, ADD, 0.25f, 0, 0, {{1.5}, {-2}}, {{1.75}, {-1.75}}},
        Painter_Case{GREY, SUB, 0.5f, 0, 0, {{200}, {10}}, {{73}, {0}}},
        Painter_Case{GREY16, SUB, 0.5f, 0, 0, {{60000}, {1000}}, {{27233}, {0}}},
        Painter_Case{COLOR, SUB, 0.5f, -1, 0.2f, {{200, 10, 100}, {0, 255, 20}}, {{73, 10, 49}, {0, 255, 0}}},
        Painter_Case{FLOAT32, SUB, 0.25f, 0, 0, {{1.5}, {-2}}, {{1.25}, {-2.25}}},
        Painter_Case{GREY, MUL, 2.0f, 0, 0, {{200}, {10}}, {{144}, {20}}},
        Painter_Case{GREY16, MUL, 2.0f, 0, 0, {{60000}, {1000}}, {{54464}, {2000}}},
        Painter_Case{COLOR, MUL, 2.0f, -1, 0.5f, {{200, 10, 100}, {3, 255, 3}}, {{144, 10, 50}, {6, 255, 1}}},
        Painter_Case{FLOAT32, MUL, 0.25f, 0, 0, {{1.5}, {-2}}, {{0.375}, {-0.5}}},
        Painter_Case{GREY, MAX, 0.5f, 0, 0, {{200}, {10}}, {{200}, {127}}},
        Painter_Case{GREY16, MAX, 0.5f, 0, 0, {{60000}, {1000}}, {{60000}, {32767}}},
        Painter_Case{COLOR, MAX, 0.5f, -1, 0.2f, {{200, 10, 100}, {0, 0, 0}}, {{200, 10, 100}, {127, 0, 51}}},
        Painter_Case{FLOAT32, MAX, 0.25f, 0, 0, {{1.5}, {-2}}, {{1.5}, {0.25}}},
        Painter_Case{GREY, MIN, 0.5f, 0, 0, {{200}, {10}}, {{127}, {10}}},
        Painter_Case{GREY16, MIN, 0.5f, 0, 0, {{60000}, {1000}}, {{32767}, {1000}}},
        Painter_Case{COLOR, MIN, 0.5f, -1, 0.2f, {{200, 10, 100}, {0, 0, 0}}, {{127, 10, 51}, {0, 0, 0}}},
        Painter_Case{FLOAT32, MIN, 0.25f, 0, 0, {{1.5}, {-2}}, {{0.25}, {-2}}}),
    painter_name);

// A product past the range of int saturates at INT_MAX (all low bits set) before its low bits
// are kept; the plain 64-bit product would keep the low bits of 3e9 or 2.55e12, all zero.
TEST_F(DrawLib, MulPastTheRangeOfIntSaturatesFirst)
{
  Image_Ptr grey = blank(GREY, 2, 1);
  grey->array[0] = 3;
  grey->array[1] = 255;
  Paint_Brush b = brush(MUL, 1e9f);
  Draw_Point(0, 0, &b, grey.get());
  b = brush(MUL, 1e10f);
  Draw_Point(1, 0, &b, grey.get());
  EXPECT_EQ((std::vector<uint8_t>{255, 255}), bytes_of(grey.get()));

  Image_Ptr grey16 = blank(GREY16, 1, 1);
  vq_test::pixels<uint16_t>(grey16.get())[0] = 65535;
  Draw_Point(0, 0, &b, grey16.get());
  EXPECT_EQ(65535, vq_test::pixels<uint16_t>(grey16.get())[0]);

  Image_Ptr colour = blank(COLOR, 1, 1);
  colour->array[0] = 255;
  colour->array[1] = 3;
  colour->array[2] = 7;
  b = brush(MUL, 1e10f, 1e9f, -1);
  Draw_Point(0, 0, &b, colour.get());
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 7}), bytes_of(colour.get()));
}

TEST_F(DrawLib, AddHalfStopsAtTheTop)
{
  Image_Ptr im = blank(GREY, 4, 1);
  const uint8_t before[4] = {0, 100, 128, 200};
  std::copy(before, before + 4, im->array);
  Paint_Brush b = brush(ADD, 0.5f);
  Draw_Image(&b, im.get());
  EXPECT_EQ((std::vector<uint8_t>{127, 227, 255, 255}), bytes_of(im.get()));
}

TEST_F(DrawLib, ColourBrushWithNegativeComponentsSetsOnlyGreen)
{
  Image_Ptr im = blank(COLOR, 3, 2);
  for (int i = 0; i < 18; ++i) {
    im->array[i] = static_cast<uint8_t>(7 * i);
  }
  std::vector<uint8_t> expected = bytes_of(im.get());
  for (int p = 0; p < 6; ++p) {
    expected[3 * p + 1] = 255;
  }
  Paint_Brush b = brush(SET, -1, 1, -1);
  Draw_Image(&b, im.get());
  EXPECT_EQ(expected, bytes_of(im.get()));
}

// A negative red paints nothing on the other kinds, whatever the shape.
TEST_F(DrawLib, NegativeRedPaintsNothingBesideColour)
{
  Image_Ptr source = blank(GREY, 8, 6);
  for (int kind : {GREY, GREY16, FLOAT32}) {
    Image_Ptr im = blank(kind, 8, 6);
    for (size_t i = 0; i < 48u * kind; ++i) {
      im->array[i] = static_cast<uint8_t>(i % 7 == 0 ? 3 : 0);
    }
    const std::vector<uint8_t> before = bytes_of(im.get());
    for (Pixel_Op op : {SET, ADD, SUB, MUL, MAX, MIN}) {
      Paint_Brush b = brush(op, -0.5f, 1, 1);
      Draw_Point(1, 1, &b, im.get());
      Draw_Cross(3, 3, 2, &b, im.get());
      Draw_Circle(4, 2, 3, &b, im.get());
      Draw_Line(0, 0, 7, 5, &b, im.get());
      Draw_Rectangle(1, 1, 4, 4, &b, im.get());
      Draw_Image(&b, im.get());
      Draw_Region(&b, im.get(), source.get(), 0, EQ, 0, 1);
    }
    EXPECT_EQ(before, bytes_of(im.get())) << "kind " << kind;
  }
}

// Kinds without a painter, and operations past MIN, are painted nothing.
TEST_F(DrawLib, UnknownKindsAndOperationsPaintNothing)
{
  Image_Ptr doubles = blank(FLOAT64, 5, 4);
  const std::vector<uint8_t> before = bytes_of(doubles.get());
  for (Pixel_Op op : {SET, ADD, SUB, MUL, MAX, MIN}) {
    Paint_Brush b = brush(op, 0.5f);
    Draw_Image(&b, doubles.get());
    Draw_Circle(2, 2, 2, &b, doubles.get());
  }
  EXPECT_EQ(before, bytes_of(doubles.get()));
  Image_Ptr grey = blank(GREY, 5, 4);
  Paint_Brush b = brush(SET, 0.5f);
  const int ops[] = {6, 7, 100, -1};
  for (int op : ops) {
    memcpy(&b.op, &op, sizeof op);
    Draw_Image(&b, grey.get());
  }
  EXPECT_EQ(std::vector<uint8_t>(20, 0), bytes_of(grey.get()));
}

// floor(n / d) for any signs.
long floor_div(long n, long d)
{
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The line as rounded real values: one pixel per step along the major axis, the other
// coordinate the real line's rounded half up (a half-way value goes to the larger coordinate,
// whichever end the line starts from).
void check_line_pixels(int x0, int y0, int x1, int y1, const std::set<int> &got, int w)
{
  const int dx = x1 - x0, dy = y1 - y0;
  const int n = std::max(std::abs(dx), std::abs(dy));
  ASSERT_EQ(static_cast<size_t>(n) + 1, got.size()) << x0 << "," << y0 << " -> " << x1 << "," << y1;
  for (int p : got) {
    const int x = p % w, y = p / w;
    if (n == 0) {
      EXPECT_EQ(x0 + y0 * w, p);
    } else if (std::abs(dx) >= std::abs(dy)) {
      // floor(y0 + dy (x - x0) / dx + 1/2)
      EXPECT_EQ(floor_div(2L * (y0 * dx + dy * (x - x0)) + dx, 2L * dx), y) << "x " << x;
      EXPECT_TRUE((x - x0) * (x - x1) <= 0);
    } else {
      EXPECT_EQ(floor_div(2L * (x0 * dy + dx * (y - y0)) + dy, 2L * dy), x) << "y " << y;
      EXPECT_TRUE((y - y0) * (y - y1) <= 0);
    }
  }
}

std::set<int> line_pixels(int x0, int y0, int x1, int y1, int w, int h)
{
  Image_Ptr im = blank(GREY, w, h);
  Paint_Brush b = brush(ADD, 1.0f / 255);
  Draw_Line(x0, y0, x1, y1, &b, im.get());
  for (int p = 0; p < w * h; ++p) {
    EXPECT_LE(im->array[p], 1) << "pixel painted twice";
  }
  return painted(im.get());
}

TEST_F(DrawLib, ReversedLinePaintsTheSamePixels)
{
  const int w = 24, h = 18;
  const std::set<int> forward = line_pixels(10, 10, 20, 14, w, h);
  EXPECT_EQ(forward, line_pixels(20, 14, 10, 10, w, h));
  // y = 10 + 0.4 (x - 10), rounded: no half-way values on this line.
  const int ys[11] = {10, 10, 11, 11, 12, 12, 12, 13, 13, 14, 14};
  std::set<int> expected;
  for (int i = 0; i <= 10; ++i) {
    expected.insert(10 + i + ys[i] * w);
  }
  EXPECT_EQ(expected, forward);
}

TEST_F(DrawLib, EveryLineEqualsItsReverse)
{
  const int w = 31, h = 27;
  std::mt19937 rng(5);
  std::vector<std::array<int, 4>> ends;
  for (int i = 0; i < 400; ++i) {
    ends.push_back({static_cast<int>(rng() % w), static_cast<int>(rng() % h), static_cast<int>(rng() % w),
                    static_cast<int>(rng() % h)});
  }
  // Diagonals, axes, half-way slopes and single pixels.
  ends.push_back({3, 3, 20, 20});
  ends.push_back({20, 3, 3, 20});
  ends.push_back({0, 5, 30, 5});
  ends.push_back({7, 26, 7, 0});
  ends.push_back({2, 2, 6, 4});
  ends.push_back({2, 2, 4, 6});
  ends.push_back({6, 4, 2, 2});
  ends.push_back({9, 9, 9, 9});
  for (const auto &e : ends) {
    const std::set<int> forward = line_pixels(e[0], e[1], e[2], e[3], w, h);
    EXPECT_EQ(forward, line_pixels(e[2], e[3], e[0], e[1], w, h)) << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3];
    check_line_pixels(e[0], e[1], e[2], e[3], forward, w);
    EXPECT_EQ(1u, forward.count(e[0] + e[1] * w));
    EXPECT_EQ(1u, forward.count(e[2] + e[3] * w));
  }
}

// The canvas painted by a line, one count per pixel, from the whole walk kept to the canvas.
std::vector<uint8_t> walked_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int w, int h)
{
  std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
  for (const auto &v : vq_test::naive_line_walk(x0, y0, x1, y1)) {
    if (v[0] >= 0 && v[0] < w && v[1] >= 0 && v[1] < h) {
      out[v[0] + v[1] * w]++;
    }
  }
  return out;
}

std::vector<uint8_t> drawn_line(int x0, int y0, int x1, int y1, int w, int h)
{
  Image_Ptr im = blank(GREY, w, h);
  Paint_Brush b = brush(ADD, 1.0f / 255);
  Draw_Line(x0, y0, x1, y1, &b, im.get());
  return bytes_of(im.get());
}

// Lines of every direction and place, against the walk over the whole line: inside, partly and
// wholly outside, with ends far off (up to a few million pixels, which the walk can still afford).
TEST_F(DrawLib, LinesPaintTheWalksPixelsInsideTheCanvas)
{
  const int w = 23, h = 17;
  std::vector<std::array<int, 4>> lines = {
      {2, 3, 20, 9},           {20, 9, 2, 3},          {4, 1, 9, 15},           {9, 15, 4, 1},
      {0, 16, 22, 0},          {22, 0, 0, 16},         {5, 5, 5, 5},            {-4, -4, -4, -4},
      {-10, 8, 40, 8},         {11, -30, 11, 50},      {-5, -7, 30, 25},        {30, 25, -5, -7},
      {-9, 20, 25, -6},        {25, -6, -9, 20},       {-30, -1, 60, -1},       {-30, 17, 60, 17},
      {-8, -20, 40, -3},       {50, 0, 70, 16},        {-3, -3, 25, 19},        {10, 8, 1000, 9},
      {10, 8, -1000, 7},       {-1000, 3, 1000, 12},   {3, -1000, 12, 1000},    {-777, -555, 888, 666},
      {-2000000, 4, 2000000, 11}, {6, 2500000, 16, -2500000}, {-3000000, -3000000, 3000000, 3000000},
      {-1500000, 900000, 1700000, -800000}, {-1000000, 1, -999990, 9}, {999999, 8, 1000005, 2}};
  std::mt19937 rng(606);
  for (int i = 0; i < 600; ++i) {
    const int span = i < 300 ? 60 : 3000;
    auto coord = [&](int size) { return static_cast<int>(rng() % (2 * span + size)) - span; };
    lines.push_back({coord(w), coord(h), coord(w), coord(h)});
  }
  for (const auto &l : lines) {
    EXPECT_EQ(walked_line(l[0], l[1], l[2], l[3], w, h), drawn_line(l[0], l[1], l[2], l[3], w, h))
        << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
  }
  // Every line between the pixels of a small canvas with a margin of five: each half-way value
  // and each way of entering the canvas, from every side.
  const int sw = 6, sh = 5, m = 5;
  for (int x0 = -m; x0 < sw + m; ++x0) {
    for (int y0 = -m; y0 < sh + m; ++y0) {
      for (int x1 = -m; x1 < sw + m; ++x1) {
        for (int y1 = -m; y1 < sh + m; ++y1) {
          ASSERT_EQ(walked_line(x0, y0, x1, y1, sw, sh), drawn_line(x0, y0, x1, y1, sw, sh))
              << x0 << "," << y0 << " -> " << x1 << "," << y1;
        }
      }
    }
  }
}

// floor(n / d) for d > 0, in 128 bits.
__int128 floor_div128(__int128 n, __int128 d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// A line's pixels inside the canvas from the rounded real line (half-way values going to the
// larger coordinate), looked up only at the canvas's own columns or rows.
std::vector<uint8_t> rounded_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int w, int h)
{
  std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const int64_t lo = x_major ? std::min(x0, x1) : std::min(y0, y1), hi = x_major ? std::max(x0, x1) : std::max(y0, y1);
  for (int64_t major = 0; major < (x_major ? w : h); ++major) {
    if (major < lo || major > hi) {
      continue;
    }
    int64_t minor;
    if (dx == 0 && dy == 0) {
      minor = x_major ? y0 : x0;
    } else if (x_major) {
      // floor(y0 + dy (x - x0) / dx + 1/2), the division by a positive 2|dx|.
      const __int128 num = 2 * (static_cast<__int128>(y0) * dx + static_cast<__int128>(dy) * (major - x0)) + dx;
      minor = static_cast<int64_t>(dx > 0 ? floor_div128(num, 2 * static_cast<__int128>(dx))
                                          : floor_div128(-num, -2 * static_cast<__int128>(dx)));
    } else {
      const __int128 num = 2 * (static_cast<__int128>(x0) * dy + static_cast<__int128>(dx) * (major - y0)) + dy;
      minor = static_cast<int64_t>(dy > 0 ? floor_div128(num, 2 * static_cast<__int128>(dy))
                                          : floor_div128(-num, -2 * static_cast<__int128>(dy)));
    }
    const int64_t x = x_major ? major : minor, y = x_major ? minor : major;
    if (x >= 0 && x < w && y >= 0 && y < h) {
      out[x + y * w]++;
    }
  }
  return out;
}

// Lines with ends anywhere in the range of int, out to -2^31 and 2^31 - 1. The walk over such a
// line takes billions of steps, so the rounded real line is the reference here; on moderate lines
// it must agree with the walk too. Thousands of lines: a draw that walks outside the canvas cannot
// finish them.
TEST_F(DrawLib, FarOffLinesPaintTheRoundedLineInsideTheCanvas)
{
  const int w = 9, h = 7;
  std::mt19937 rng(2026);
  for (int i = 0; i < 300; ++i) {
    const int x0 = static_cast<int>(rng() % 200) - 100, y0 = static_cast<int>(rng() % 200) - 100;
    const int x1 = static_cast<int>(rng() % 200) - 100, y1 = static_cast<int>(rng() % 200) - 100;
    ASSERT_EQ(walked_line(x0, y0, x1, y1, w, h), rounded_line(x0, y0, x1, y1, w, h))
        << "reference: " << x0 << "," << y0 << " -> " << x1 << "," << y1;
  }
  const int lo = INT_MIN, hi = INT_MAX;
  std::vector<std::array<int, 4>> lines = {
      {lo, 3, hi, 3},   {hi, 3, lo, 3},   {4, lo, 4, hi},   {lo, lo, hi, hi}, {hi, lo, lo, hi},
      {lo, 0, hi, 6},   {lo, 6, hi, 0},   {0, lo, 8, hi},   {8, hi, 0, lo},   {lo, hi, hi, lo},
      {lo, -1, hi, -1}, {lo, 7, hi, 7},   {-1, lo, -1, hi}, {lo, 2, 5, 2},    {5, 2, hi, 2},
      {lo, lo, 4, 3},   {4, 3, hi, hi},   {lo, 3, 4, 3},    {hi, hi, hi, lo}, {lo, lo + 1, lo + 2, lo}};
  // Slopes of one half, whose half-way values fall on every other column or row: on the first one
  // the line meets, or on the second.
  for (int shift : {0, 1}) {
    for (int r = -8; r <= 8; r += 2) {
      for (int sign : {-1, 1}) {
        const int far = (1 << 30) + r, half = sign * (far / 2);
        lines.push_back({shift - far, 3 - half, shift + far, 3 + half});
        lines.push_back({shift + far, 3 + half, shift - far, 3 - half});
        lines.push_back({4 - half, shift - far, 4 + half, shift + far});
        lines.push_back({4 + half, shift + far, 4 - half, shift - far});
      }
    }
  }
  std::uniform_int_distribution<int> any(lo, hi);
  for (int i = 0; i < 3000; ++i) {
    // Through a random canvas pixel and out to a far-off end on either side.
    const int px = static_cast<int>(rng() % w), py = static_cast<int>(rng() % h);
    const int ex = any(rng), ey = any(rng);
    const int64_t fx = 2 * int64_t{px} - ex, fy = 2 * int64_t{py} - ey;
    if (fx >= lo && fx <= hi && fy >= lo && fy <= hi) {
      lines.push_back({ex, ey, static_cast<int>(fx), static_cast<int>(fy)});
    } else {
      lines.push_back({ex, ey, px, py});
    }
  }
  for (const auto &l : lines) {
    ASSERT_EQ(rounded_line(l[0], l[1], l[2], l[3], w, h), drawn_line(l[0], l[1], l[2], l[3], w, h))
        << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
  }
}

// Canvases without pixels, of one pixel, and of one row or column: lines through, along, beside
// and tangent to their corners, against the walk over the whole line; ends out to the limits of
// int against the rounded real line.
TEST_F(DrawLib, LinesOnCanvasesOfNoneOrOneRowOrColumn)
{
  const int lo = INT_MIN, hi = INT_MAX;
  const std::array<int, 2> sizes[] = {{0, 0}, {0, 4}, {4, 0}, {1, 1}, {1, 6}, {6, 1}, {2, 2}};
  std::mt19937 rng(1201);
  for (const auto &[w, h] : sizes) {
    std::vector<std::array<int, 4>> lines = {{-1, -1, w, h},  {w, -1, -1, h},  {-1, 0, w, 0},  {0, -1, 0, h},
                                             {-2, -1, 0, 0},  {w + 1, h, w - 1, h - 1}, {-1, 1, 1, -1},
                                             {w - 2, h, w, h - 2}, {0, 0, 0, 0}, {-5, -5, -5, -5},
                                             {-40, 0, 40, 1}, {0, -40, 1, 40}, {-40, -39, 40, 41}};
    for (int i = 0; i < 400; ++i) {
      auto coord = [&](int size) { return static_cast<int>(rng() % static_cast<unsigned>(size + 9)) - 4; };
      lines.push_back({coord(w), coord(h), coord(w), coord(h)});
    }
    for (const auto &l : lines) {
      const std::vector<uint8_t> walked = walked_line(l[0], l[1], l[2], l[3], w, h);
      std::vector<uint8_t> drawn(walked.size());
      if (w * h > 0) {
        drawn = drawn_line(l[0], l[1], l[2], l[3], w, h);
      } else {
        Image_Ptr im(Make_Image(GREY, w, h));
        Paint_Brush b = brush(ADD, 1.0f / 255);
        Draw_Line(l[0], l[1], l[2], l[3], &b, im.get());
      }
      ASSERT_EQ(walked, drawn) << w << "x" << h << ": " << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
    }
    if (w * h == 0) {
      continue;
    }
    const std::array<int, 4> far[] = {{lo, 0, hi, 0}, {0, lo, 0, hi}, {lo, lo, hi, hi}, {hi, lo, lo, hi},
                                      {lo, hi, 0, 0}, {lo, lo + 1, hi, hi}, {lo, -1, hi, 1}, {hi, 1, lo, -1}};
    for (const auto &l : far) {
      ASSERT_EQ(rounded_line(l[0], l[1], l[2], l[3], w, h), drawn_line(l[0], l[1], l[2], l[3], w, h))
          << w << "x" << h << ": " << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
    }
  }
}

TEST_F(DrawLib, CrossLeavingTheTopKeepsItsRowsInside)
{
  const int w = 10, h = 8;
  Image_Ptr im = blank(GREY, w, h);
  Paint_Brush b = brush(ADD, 1.0f / 255);
  Draw_Cross(5, 1, 3, &b, im.get());
  std::vector<uint8_t> expected(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y <= 4; ++y) {
    expected[5 + y * w] += 1;
  }
  for (int x = 2; x <= 8; ++x) {
    expected[x + 1 * w] += 1;
  }
  EXPECT_EQ(2, expected[5 + w]);
  EXPECT_EQ(expected, bytes_of(im.get()));
}

TEST_F(DrawLib, RectangleAtMinusThreePaintsTwoColumns)
{
  const int w = 6, h = 4;
  Image_Ptr im = blank(GREY, w, h);
  Paint_Brush b = brush(SET, 1);
  Draw_Rectangle(-3, 1, 5, 2, &b, im.get());
  EXPECT_EQ((std::set<int>{0 + 1 * w, 1 + 1 * w, 0 + 2 * w, 1 + 2 * w}), painted(im.get()));
  Image_Ptr all = blank(GREY, w, h);
  Draw_Rectangle(-100, -100, 1000, 1000, &b, all.get());
  EXPECT_EQ(static_cast<size_t>(w * h), painted(all.get()).size());
  Image_Ptr none = blank(GREY, w, h);
  Draw_Rectangle(6, 0, 3, 3, &b, none.get());
  Draw_Rectangle(0, -5, 3, 5, &b, none.get());
  Draw_Rectangle(2, 2, -1, 3, &b, none.get());
  EXPECT_TRUE(painted(none.get()).empty());
}

TEST_F(DrawLib, DiscsAreThePixelsWithinTheRadius)
{
  const int w = 29, h = 23;
  for (int r = -1; r <= 13; ++r) {
    for (const auto &c : std::vector<std::pair<int, int>>{{14, 11}, {0, 0}, {28, 5}, {3, 22}, {10, 1}}) {
      Image_Ptr im = blank(GREY, w, h);
      Paint_Brush b = brush(ADD, 1.0f / 255);
      Draw_Circle(c.first, c.second, r, &b, im.get());
      std::vector<uint8_t> expected(static_cast<size_t>(w) * h, 0);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int dx = x - c.first, dy = y - c.second;
          expected[x + y * w] = r >= 0 && dx * dx + dy * dy <= r * r;
        }
      }
      EXPECT_EQ(expected, bytes_of(im.get())) << "r " << r << " at " << c.first << "," << c.second;
    }
  }
  Image_Ptr one = blank(GREY, 5, 5);
  Paint_Brush b = brush(SET, 1);
  Draw_Circle(2, 3, 0, &b, one.get());
  EXPECT_EQ((std::set<int>{2 + 3 * 5}), painted(one.get()));
}

// Every shape on a small canvas equals the same shape on a canvas with a wide margin, cropped
// back: the parts outside are dropped, nothing wraps into other rows or leaves the buffer.
TEST_F(DrawLib, ClippingEqualsCroppingAWiderCanvas)
{
  const int w = 12, h = 9, m = 40;
  const int W = w + 2 * m, H = h + 2 * m;
  const int coords[] = {-20, -9, -3, -1, 0, 1, 5, 10, 11, 12, 13, 18, 31};
  using Shape = std::function<void(int, int, int, int, int, Paint_Brush *, Image *)>;
  const std::pair<const char *, Shape> shapes[] = {
      {"point", [](int x, int y, int, int, int, Paint_Brush *b, Image *c) { Draw_Point(x, y, b, c); }},
      {"cross", [](int x, int y, int, int, int a, Paint_Brush *b, Image *c) { Draw_Cross(x, y, a, b, c); }},
      {"disc", [](int x, int y, int, int, int a, Paint_Brush *b, Image *c) { Draw_Circle(x, y, a, b, c); }},
      {"line", [](int x, int y, int u, int v, int, Paint_Brush *b, Image *c) { Draw_Line(x, y, u, v, b, c); }},
      {"rectangle", [](int x, int y, int u, int v, int, Paint_Brush *b, Image *c) {
         Draw_Rectangle(x, y, std::abs(u - x) % 9, std::abs(v - y) % 9, b, c);
       }}};
  std::mt19937 rng(17);
  int compared = 0;
  for (const auto &[name, draw] : shapes) {
    for (int x : coords) {
      for (int y : coords) {
        const int u = coords[rng() % 13], v = coords[rng() % 13], a = static_cast<int>(rng() % 8);
        Image_Ptr small = blank(GREY, w, h);
        Image_Ptr wide = blank(GREY, W, H);
        Paint_Brush b = brush(ADD, 1.0f / 255);
        draw(x, y, u, v, a, &b, small.get());
        draw(x + m, y + m, u + m, v + m, a, &b, wide.get());
        std::vector<uint8_t> cropped;
        for (int yy = 0; yy < h; ++yy) {
          for (int xx = 0; xx < w; ++xx) {
            cropped.push_back(wide->array[(xx + m) + (yy + m) * W]);
          }
        }
        ASSERT_EQ(cropped, bytes_of(small.get())) << name << " at " << x << "," << y << " to " << u << "," << v << " size " << a;
        ++compared;
      }
    }
  }
  EXPECT_EQ(5 * 13 * 13, compared);
}

TEST_F(DrawLib, FloatCanvasesTakeTheValueItself)
{
  Image_Ptr im = blank(FLOAT32, 5, 5);
  Paint_Brush b = brush(SET, 3.5f);
  Draw_Cross(2, 2, 1, &b, im.get());
  b = brush(ADD, 1.25f);
  Draw_Point(2, 2, &b, im.get());
  const float *v = vq_test::pixels<float>(im.get());
  EXPECT_EQ(4.75f, v[12]);
  EXPECT_EQ(3.5f, v[7]);
  EXPECT_EQ(3.5f, v[11]);
  EXPECT_EQ(0.0f, v[6]);
}

// A GREY16 source: regions by each comparison, against the plain region of the seed.
TEST_F(DrawLib, RegionsFollowTheirComparison)
{
  const int w = 27, h = 19;
  std::mt19937 rng(9);
  Image_Ptr source(Make_Image(GREY16, w, h));
  uint16_t *v = vq_test::pixels<uint16_t>(source.get());
  for (int p = 0; p < w * h; ++p) {
    v[p] = static_cast<uint16_t>(1000 * (rng() % 4));
  }
  int non_trivial = 0;
  for (int conn : {4, 8}) {
    for (int c = 0; c <= 3; ++c) {
      for (int level : {0, 1000, 2000, 3000, 1500}) {
        const int seed = static_cast<int>(rng() % (w * h));
        const Comparator cmp = static_cast<Comparator>(c);
        auto in = [&](int p) { return c == 0 ? v[p] <= level : c == 1 ? v[p] == level : v[p] >= level; };
        const std::set<int> expected = mask_set(vq_test::region_of(w, h, seed, conn, in));
        Image_Ptr canvas = blank(GREY, w, h);
        Paint_Brush b = brush(SET, 1);
        Draw_Region(&b, canvas.get(), source.get(), seed, cmp, level, conn == 4);
        EXPECT_EQ(expected, painted(canvas.get())) << "conn " << conn << " cmp " << c << " level " << level;
        non_trivial += expected.size() > 1;
      }
    }
  }
  EXPECT_GT(non_trivial, 20);
}

TEST_F(DrawLib, FailingSeedIsStillPainted)
{
  // Pixels 8 and 9 pass (at most 2) and join the seed; pixel 0 passes but lies apart.
  Image_Ptr source = blank(GREY, 5, 3);
  memset(source->array, 5, 15);
  source->array[7] = 9;
  source->array[8] = 1;
  source->array[9] = 0;
  source->array[0] = 0;
  Image_Ptr canvas = blank(GREY, 5, 3);
  Paint_Brush b = brush(SET, 1);
  Draw_Region(&b, canvas.get(), source.get(), 7, LE, 2, 1);
  EXPECT_EQ((std::set<int>{7, 8, 9}), painted(canvas.get()));
  Image_Ptr alone = blank(GREY, 5, 3);
  Draw_Region(&b, alone.get(), source.get(), 7, GE, 10, 0);
  EXPECT_EQ((std::set<int>{7}), painted(alone.get()));
}

// Every level set of a tree.
void level_sets(Level_Set *r, std::vector<Level_Set *> &out)
{
  for (Level_Set *s = r; s != nullptr; s = Level_Set_Sibling(s)) {
    out.push_back(s);
    if (Level_Set *c = Level_Set_Child(s)) {
      level_sets(c, out);
    }
  }
}

std::vector<int> listing;
void list_pixel(int p) { listing.push_back(p); }

// The three contour drawings of a region whose outline starts on its outside.
void check_contour_drawings(const std::vector<char> &region, int w, int h, int conn,
                            const std::function<void(int, Paint_Brush *, Image *)> &draw, const std::string &what)
{
  SCOPED_TRACE(what);
  const std::set<int> inside = mask_set(vq_test::filled(region, w, h, conn));
  std::set<int> outside;
  for (int p = 0; p < w * h; ++p) {
    if (!inside.count(p)) {
      outside.insert(p);
    }
  }
  std::set<int> rim = mask_set(vq_test::outer_boundary(region, w, h, conn));
  if (inside.size() == 1) {
    rim.clear();
  }
  const std::set<int> *expected[3] = {&rim, &inside, &outside};
  for (int part = 0; part < 3; ++part) {
    Image_Ptr canvas = blank(GREY, w, h);
    Paint_Brush b = brush(ADD, 1.0f / 255);
    draw(part, &b, canvas.get());
    EXPECT_EQ(*expected[part], painted(canvas.get())) << "part " << part;
    // The walk passes thin parts twice; runs and gaps never overlap.
    for (int p = 0; part > 0 && p < w * h; ++p) {
      ASSERT_LE(canvas->array[p], 1) << "pixel painted twice, part " << part;
    }
  }
}

// The comparisons read the source and level of the last region drawing: Draw_Region's source
// (8- or 16-bit) and level, or Draw_Watershed's label image and its seed's colour. They serve as
// the value test of fill_region; indices outside the source compare false.
TEST_F(DrawLib, ComparisonsReadTheLastRegionsSourceAndLevel)
{
  const int w = 11, h = 8, n = w * h;
  std::mt19937 rng(55);
  for (int kind : {GREY, GREY16}) {
    Image_Ptr source = blank(kind, w, h);
    std::vector<int> v(n);
    for (int p = 0; p < n; ++p) {
      v[p] = static_cast<int>(rng() % 5) + (kind == GREY16 ? 300 : 0);
      write_channel(source.get(), p, 0, v[p]);
    }
    for (int level : {v[0], v[17], v[40]}) {
      Image_Ptr canvas = blank(GREY, w, h);
      Paint_Brush b = brush(SET, 1);
      Draw_Region(&b, canvas.get(), source.get(), 3, EQ, level, 1);
      for (int p = 0; p < n; ++p) {
        ASSERT_EQ(v[p] <= level, is_le(p) != 0) << "pixel " << p;
        ASSERT_EQ(v[p] == level, is_eq(p) != 0) << "pixel " << p;
        ASSERT_EQ(v[p] >= level, is_ge(p) != 0) << "pixel " << p;
      }
      for (int p : {-1, n, n + 5, INT_MIN, INT_MAX}) {
        EXPECT_EQ(0, is_le(p));
        EXPECT_EQ(0, is_eq(p));
        EXPECT_EQ(0, is_ge(p));
      }
      // A brush that paints nothing leaves the source and level as they were.
      Image_Ptr other = blank(GREY, w, h);
      Paint_Brush none = brush(SET, -1);
      Draw_Region(&none, canvas.get(), other.get(), 0, EQ, level + 1, 1);
      EXPECT_EQ(v[5] == level, is_eq(5) != 0);
      // With fill_region, the same regions that Draw_Region paints.
      using Comparison = int (*)(int);
      const std::pair<Comparator, Comparison> comparisons[] = {{LE, is_le}, {EQ, is_eq}, {GE, is_ge}};
      for (const auto &[cmp, test] : comparisons) {
        Image_Ptr drawn = blank(GREY, w, h);
        Draw_Region(&b, drawn.get(), source.get(), 20, cmp, level, 0);
        listing.clear();
        fill_region(canvas.get(), 0, 20, test, list_pixel);
        EXPECT_EQ(painted(drawn.get()), std::set<int>(listing.begin(), listing.end())) << "comparator " << cmp;
      }
    }
  }
  Image_Ptr im = blank(GREY, w, h);
  for (int p = 0; p < n; ++p) {
    im->array[p] = static_cast<uint8_t>(rng() % 4);
  }
  Watershed_2D *shed = Build_2D_Watershed(im.get(), 1);
  ASSERT_NE(nullptr, shed);
  const uint8_t *lab = shed->labels->array;
  for (int b = 0; b < shed->nbasins; ++b) {
    Image_Ptr canvas = blank(GREY, w, h);
    Paint_Brush set = brush(SET, 1);
    Draw_Watershed(shed, b, &set, canvas.get());
    const int colour = lab[shed->verts[b].seed];
    for (int p = 0; p < n; ++p) {
      ASSERT_EQ(lab[p] == colour, is_eq(p) != 0) << "basin " << b << " pixel " << p;
      ASSERT_EQ(lab[p] <= colour, is_le(p) != 0) << "basin " << b << " pixel " << p;
    }
  }
  Kill_Watershed_2D(shed);
  EXPECT_EQ(0, remove("watershed.tif"));
}

TEST_F(DrawLib, LevelSetDrawingsAreTheirSets)
{
  for (int conn : {4, 8}) {
    std::mt19937 rng(80 + conn);
    const int w = 26, h = 21;
    Image_Ptr im(Make_Image(GREY, w, h));
    for (int p = 0; p < w * h; ++p) {
      im->array[p] = static_cast<uint8_t>(rng() % 5);
    }
    Component_Tree *tree = Build_2D_Component_Tree(im.get(), conn == 4);
    std::vector<Level_Set *> sets;
    level_sets(Level_Set_Root(), sets);
    ASSERT_GT(sets.size(), 10u);
    for (Level_Set *s : sets) {
      listing.clear();
      List_Level_Set(s, list_pixel);
      std::vector<char> mask(static_cast<size_t>(w) * h, 0);
      for (int p : listing) {
        mask[p] = 1;
      }
      Image_Ptr canvas = blank(GREY, w, h);
      Paint_Brush b = brush(ADD, 1.0f / 255);
      Draw_Level_Set(s, &b, canvas.get());
      EXPECT_EQ(mask_set(mask), painted(canvas.get()));
      check_contour_drawings(
          mask, w, h, conn,
          [s](int part, Paint_Brush *b, Image *c) {
            (part == 0 ? Draw_Level_Set_Outline : part == 1 ? Draw_Level_Set_Interior : Draw_Level_Set_Exterior)(s, b, c);
          },
          "level set " + std::to_string(Level_Set_Id(s)));
    }
    Kill_Component_Tree(tree);
  }
}

TEST_F(DrawLib, WatershedDrawingsAreTheirBasins)
{
  for (int conn : {4, 8}) {
    std::mt19937 rng(90 + conn);
    const int w = 33, h = 25;
    Image_Ptr im(Make_Image(GREY, w, h));
    for (int p = 0; p < w * h; ++p) {
      im->array[p] = static_cast<uint8_t>(rng() % 9);
    }
    Watershed_2D *shed = Build_2D_Watershed(im.get(), conn == 4);
    ASSERT_NE(nullptr, shed);
    std::vector<int> covered(static_cast<size_t>(w) * h, 0);
    for (int b = 0; b < shed->nbasins; ++b) {
      const uint8_t *lab = shed->labels->array;
      const int seed = shed->verts[b].seed;
      const std::vector<char> basin = vq_test::region_of(w, h, seed, conn, [&](int p) { return lab[p] == lab[seed]; });
      Image_Ptr canvas = blank(GREY, w, h);
      Paint_Brush brush_b = brush(ADD, 1.0f / 255);
      Draw_Watershed(shed, b, &brush_b, canvas.get());
      EXPECT_EQ(mask_set(basin), painted(canvas.get()));
      EXPECT_EQ(static_cast<size_t>(shed->verts[b].size), painted(canvas.get()).size());
      for (int p : painted(canvas.get())) {
        covered[p]++;
      }
      check_contour_drawings(
          basin, w, h, conn,
          [shed, b](int part, Paint_Brush *br, Image *c) {
            (part == 0 ? Draw_Watershed_Outline : part == 1 ? Draw_Watershed_Interior : Draw_Watershed_Exterior)(shed, b, br,
                                                                                                                  c);
          },
          "basin " + std::to_string(b));
    }
    EXPECT_EQ(std::vector<int>(static_cast<size_t>(w) * h, 1), covered);
    Kill_Watershed_2D(shed);
  }
}

// A cluster of a merge that no basin names has no pixels: every drawing of it paints nothing,
// its outline, inside and outside included; its empty contour drawn as a contour has everything
// outside it.
TEST_F(DrawLib, BasinsWithoutPixelsPaintNothing)
{
  for (int conn : {4, 8}) {
    const int w = 12, h = 10;
    Image_Ptr im(Make_Image(GREY, w, h));
    std::mt19937 rng(30 + conn);
    for (int p = 0; p < w * h; ++p) {
      im->array[p] = static_cast<uint8_t>(rng() % 6);
    }
    Watershed_2D *shed = Build_2D_Watershed(im.get(), conn == 4);
    ASSERT_NE(nullptr, shed);
    const int nb = shed->nbasins;
    ASSERT_GT(nb, 2);
    std::vector<int> map(2 * static_cast<size_t>(nb) + 2);
    for (int b = 0; b < nb; ++b) {
      map[b] = b % 2;
    }
    Watershed_2D *merged = Merge_2D_Watershed(shed, map.data(), 4);
    ASSERT_NE(nullptr, merged);
    using Basin_Drawing = void (*)(Watershed_2D *, int, Paint_Brush *, Image *);
    const std::pair<const char *, Basin_Drawing> drawings[] = {{"region", Draw_Watershed},
                                                               {"outline", Draw_Watershed_Outline},
                                                               {"interior", Draw_Watershed_Interior},
                                                               {"exterior", Draw_Watershed_Exterior}};
    for (int c = 2; c < 4; ++c) {
      ASSERT_EQ(0, merged->verts[c].size);
      for (const auto &[name, draw] : drawings) {
        Image_Ptr canvas = blank(GREY, w, h);
        memset(canvas->array, 7, static_cast<size_t>(w) * h);
        const std::vector<uint8_t> before = bytes_of(canvas.get());
        Paint_Brush b = brush(SET, 1);
        draw(merged, c, &b, canvas.get());
        EXPECT_EQ(before, bytes_of(canvas.get())) << name << " of cluster " << c;
      }
      // The empty contour itself encloses nothing: no outline, no inside, and all of the canvas
      // outside it.
      Contour *empty = Trace_Watershed(merged, c);
      std::set<int> everything;
      for (int p = 0; p < w * h; ++p) {
        everything.insert(p);
      }
      using Contour_Drawing = void (*)(Contour *, Paint_Brush *, Image *);
      const std::pair<Contour_Drawing, std::set<int>> contour_drawings[] = {
          {Draw_Contour_Outline, {}}, {Draw_Contour_Interior, {}}, {Draw_Contour_Exterior, everything}};
      for (const auto &[draw, expected] : contour_drawings) {
        Image_Ptr canvas = blank(GREY, w, h);
        Paint_Brush b = brush(SET, 1);
        draw(empty, &b, canvas.get());
        EXPECT_EQ(expected, painted(canvas.get())) << "cluster " << c;
      }
      Free_Contour(empty);
    }
    Kill_Watershed_2D(merged);
    Kill_Watershed_2D(shed);
  }
  EXPECT_EQ(0, remove("watershed.tif"));
}

// A contour of a larger image drawn on a smaller canvas paints only the canvas's indices.
TEST_F(DrawLib, ContoursOnASmallerCanvasStayInside)
{
  const int w = 12, h = 10;
  Image_Ptr im = blank(GREY, w, h);
  for (int y = 2; y < 9; ++y) {
    for (int x = 3; x < 10; ++x) {
      im->array[x + y * w] = 1;
    }
  }
  Contour *c = Trace_Region(im.get(), 3 + 2 * w, GE, 1, 1);
  const int cut = 5 * w;
  for (int part = 0; part < 3; ++part) {
    Image_Ptr full = blank(GREY, w, h);
    Image_Ptr small = blank(GREY, w, 5);
    Paint_Brush b = brush(SET, 1);
    auto draw = part == 0 ? Draw_Contour_Outline : part == 1 ? Draw_Contour_Interior : Draw_Contour_Exterior;
    draw(c, &b, full.get());
    draw(c, &b, small.get());
    EXPECT_EQ(std::vector<uint8_t>(full->array, full->array + cut), bytes_of(small.get())) << "part " << part;
  }
  Kill_Contour(c);
}

TEST_F(DrawLibDeath, RefusedSourcesAndCanvases)
{
  Image_Ptr canvas = blank(GREY, 4, 3);
  Image_Ptr other = blank(GREY, 3, 4);
  Image_Ptr colour = blank(COLOR, 4, 3);
  Paint_Brush b = brush(SET, 1);
  EXPECT_EXIT(Draw_Region(&b, canvas.get(), other.get(), 0, EQ, 0, 1), testing::ExitedWithCode(1),
              "^Canvas and source do not have the same dimensions! \\(Draw_Region\\)\n$");
  EXPECT_EXIT(Draw_Region(&b, canvas.get(), colour.get(), 0, EQ, 0, 1), testing::ExitedWithCode(1),
              "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  EXPECT_EXIT(Draw_Region(&b, canvas.get(), nullptr, 0, EQ, 0, 1), testing::ExitedWithCode(1),
              "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  Image_Ptr im = blank(GREY, 4, 3);
  Watershed_2D *shed = Build_2D_Watershed(im.get(), 1);
  EXPECT_EXIT(Draw_Watershed(shed, 0, &b, other.get()), testing::ExitedWithCode(1),
              "^Canvas and source do not have the same dimensions! \\(Draw_Region\\)\n$");
  Kill_Watershed_2D(shed);
}

TEST_F(DrawLibDeath, LevelSetsWithoutAnImageExit)
{
  Image_Ptr im = blank(GREY, 3, 3);
  Image_Ptr canvas = blank(GREY, 3, 3);
  Paint_Brush b = brush(SET, 1);
  Component_Tree *tree = Build_2D_Component_Tree(im.get(), 1);
  Level_Set *root = Level_Set_Root();
  Set_Current_Component_Tree(nullptr);
  const char *message = "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$";
  EXPECT_EXIT(Draw_Level_Set(root, &b, canvas.get()), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(Draw_Level_Set_Outline(root, &b, canvas.get()), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(Draw_Level_Set_Interior(root, &b, canvas.get()), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(Draw_Level_Set_Exterior(root, &b, canvas.get()), testing::ExitedWithCode(1), message);
  Stack_Ptr st(Make_Stack(GREY, 3, 3, 2));
  memset(st->array, 1, 18);
  Component_Tree *stack_tree = Build_3D_Component_Tree(st.get(), 1);
  EXPECT_EXIT(Draw_Level_Set(Level_Set_Root(), &b, canvas.get()), testing::ExitedWithCode(1), message);
  Kill_Component_Tree(stack_tree);
  Kill_Component_Tree(tree);
}

// The tree is looked up, and the outline traced, before the brush is tested: without a tree they
// end the process even with a brush that paints nothing.
TEST_F(DrawLibDeath, LevelSetsAreLookedUpBeforeTheBrushTest)
{
  Image_Ptr im = blank(GREY, 3, 3);
  Image_Ptr canvas = blank(GREY, 3, 3);
  Paint_Brush none = brush(SET, -1);
  Component_Tree *tree = Build_2D_Component_Tree(im.get(), 1);
  Level_Set *root = Level_Set_Root();
  Set_Current_Component_Tree(nullptr);
  const char *message = "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$";
  EXPECT_EXIT(Draw_Level_Set(root, &none, canvas.get()), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(Draw_Level_Set_Outline(root, &none, canvas.get()), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(Draw_Level_Set_Interior(root, &none, canvas.get()), testing::ExitedWithCode(1), message);
  EXPECT_EXIT(Draw_Level_Set_Exterior(root, &none, canvas.get()), testing::ExitedWithCode(1), message);
  // A tree of a stack has no image, which Draw_Region reads only after the brush test.
  Stack_Ptr st(Make_Stack(GREY, 3, 3, 2));
  memset(st->array, 1, 18);
  Component_Tree *stack_tree = Build_3D_Component_Tree(st.get(), 1);
  Draw_Level_Set(Level_Set_Root(), &none, canvas.get());
  EXPECT_TRUE(painted(canvas.get()).empty());
  EXPECT_EXIT(Draw_Level_Set_Outline(Level_Set_Root(), &none, canvas.get()), testing::ExitedWithCode(1), message);
  Kill_Component_Tree(stack_tree);
  Kill_Component_Tree(tree);
}

// A basin's outline drawing traces the basin whatever the brush, so the label image becomes the
// image that the bright centre reads.
TEST_F(DrawLib, BasinDrawingsTraceBeforeTheBrushTest)
{
  const int w = 5, h = 4;
  Image_Ptr dark = blank(GREY, w, h);
  Contour *c = Trace_Region(dark.get(), 0, GE, 0, 1);
  ASSERT_EQ(-1, Contour_Bright_Center_Of_Mass(c, 1));
  Image_Ptr flat = blank(GREY, w, h);
  Watershed_2D *shed = Build_2D_Watershed(flat.get(), 1);
  ASSERT_NE(nullptr, shed);
  ASSERT_EQ(1, shed->nbasins);
  ASSERT_EQ(1, shed->labels->array[0]);
  Image_Ptr canvas = blank(GREY, w, h);
  Paint_Brush none = brush(SET, -1);
  for (auto draw : {Draw_Watershed_Outline, Draw_Watershed_Interior, Draw_Watershed_Exterior}) {
    Free_Contour(Trace_Region(dark.get(), 0, GE, 0, 1));
    ASSERT_EQ(-1, Contour_Bright_Center_Of_Mass(c, 1));
    draw(shed, 0, &none, canvas.get());
    // All pixels of the label image are 1: the centre of the whole image, (2, 1.5) rounded.
    EXPECT_EQ(2 * w + 2, Contour_Bright_Center_Of_Mass(c, 1));
  }
  EXPECT_TRUE(painted(canvas.get()).empty());
  Kill_Watershed_2D(shed);
  Kill_Contour(c);
  EXPECT_EQ(0, remove("watershed.tif"));
}

}  // namespace
