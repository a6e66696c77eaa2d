/*
 * Converts colours between 8-bit RGB, packed integers and a six-sector hue, saturation and value
 * form, and picks entries from two fixed tables. The hue distance is built on the RGB to HSV
 * conversion, and both table setters share one index wrap and one copy helper. Functions write
 * into a colour the caller supplies, except the New and Make functions, which allocate one.
 */
#include "vq_color.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_colormap.h"
#include "vq_guarded.h"
#include "vq_math.h"

namespace {

// A colour channel from a real value; values are limited to 255 (iround never gives less than 0
// here, the arguments being non-negative).
vq_uint8 channel(double x)
{
  const int c = iround(x);
  return static_cast<vq_uint8>(c > 255 ? 255 : c);
}

void set_entry(Rgb_Color *color, const vq_uint8 *entry)
{
  color->r = entry[0];
  color->g = entry[1];
  color->b = entry[2];
}

int table_index(int index, int size)
{
  // The remainder takes the sign of index, so -1 with size 64 gives -1 and is moved up to 63,
  // while -64 gives 0 and stays.
  const int i = index % size;
  return i < 0 ? i + size : i;
}

}  // namespace

extern "C" Rgb_Color *New_Rgb_Color(void) noexcept
{
  return static_cast<Rgb_Color *>(Guarded_Malloc(sizeof(Rgb_Color), "New_Rgb_Color"));
}

extern "C" void Delete_Rgb_Color(Rgb_Color *color) noexcept { free(color); }

extern "C" Rgb_Color *Make_Rgb_Color(vq_uint8 r, vq_uint8 g, vq_uint8 b) noexcept
{
  Rgb_Color *color = New_Rgb_Color();
  Set_Color(color, r, g, b);
  return color;
}

extern "C" void Set_Color(Rgb_Color *color, vq_uint8 r, vq_uint8 g, vq_uint8 b) noexcept
{
  color->r = r;
  color->g = g;
  color->b = b;
}

extern "C" void Set_Color_From_Int(Rgb_Color *color, int c) noexcept
{
  // Going through unsigned makes the right shifts well defined for negative c; the top byte is
  // dropped. 0x030201 gives r 1, g 2, b 3.
  const auto u = static_cast<unsigned>(c);
  color->r = static_cast<vq_uint8>(u & 0xFF);
  color->g = static_cast<vq_uint8>((u >> 8) & 0xFF);
  color->b = static_cast<vq_uint8>((u >> 16) & 0xFF);
}

extern "C" void Set_Color_Hsv(Rgb_Color *color, double h, double s, double v) noexcept
{
  // The negated test is also true for NaN, which h < 0.0 would let through to the integer
  // conversion below. The same form guards s and v.
  if (!(h >= 0.0)) {
    h = 0.0;
  } else if (h > 6.0) {
    h = 6.0;
  }
  if (!(s >= 0.0)) {
    s = 0.0;
  } else if (s > 1.0) {
    s = 1.0;
  }
  if (!(v >= 0.0)) {
    v = 0.0;
  } else if (v > 1.0) {
    v = 1.0;
  }
  // i is the sector and f the position inside it. For h = 1.2, s = 1, v = 1: i = 1, f = 0.2, so qt
  // is 0.8 * 255 = 204 and the colour is (204, 255, 0).
  const int i = static_cast<int>(std::floor(h));
  const double f = h - i;
  const vq_uint8 p = channel((1.0 - s) * v * 255.0);
  // q in the odd sectors, t in the even ones.
  const vq_uint8 qt = (i % 2 == 1) ? channel((1.0 - s * f) * v * 255.0) : channel((1.0 - s * (1.0 - f)) * v * 255.0);
  const vq_uint8 V = channel(255.0 * v);
  switch (i) {
    case 1:
      Set_Color(color, qt, V, p);
      break;
    case 2:
      Set_Color(color, p, V, qt);
      break;
    case 3:
      Set_Color(color, p, qt, V);
      break;
    case 4:
      Set_Color(color, qt, p, V);
      break;
    case 5:
      Set_Color(color, V, p, qt);
      break;
    // Takes sector 0 and also i = 6, which occurs only at h = 6. There f is 0, so qt equals p and
    // the result is the same red as for h = 0.
    default:
      Set_Color(color, V, qt, p);
      break;
  }
}

extern "C" void Rgb_Color_To_Hsv(const Rgb_Color *color, double *h, double *s, double *v) noexcept
{
  const double r = color->r / 255.0;
  const double g = color->g / 255.0;
  const double b = color->b / 255.0;
  double max = r;
  double min = r;
  if (g > max) {
    max = g;
  }
  if (b > max) {
    max = b;
  }
  if (g < min) {
    min = g;
  }
  if (b < min) {
    min = b;
  }
  *v = max;
  const double d = max - min;
  // Besides marking grey, this protects both divisions: d > 0 implies max > 0, so black never
  // reaches d / max.
  if (!(d > 0.0)) {
    *s = 0.0;
    *h = 0.0;
    return;
  }
  *s = d / max;
  // The smallest channel selects a third of the circle, centred on 3, 5 or 1. The order of tests
  // settles ties: pure red has g and b both smallest, takes the g branch and gets 5 - (0 - 1) / 1
  // = 6, not 0.
  if (r == min) {
    *h = 3.0 - (g - b) / d;
  } else if (g == min) {
    *h = 5.0 - (b - r) / d;
  } else {
    *h = 1.0 - (r - g) / d;
  }
}

extern "C" double Rgb_Color_Hsv(const Rgb_Color *color) noexcept
{
  double h;
  double s;
  double v;
  Rgb_Color_To_Hsv(color, &h, &s, &v);
  return h;
}

extern "C" double Rgb_Color_Hue_Diff(const Rgb_Color *color1, const Rgb_Color *color2) noexcept
{
  const double h1 = Rgb_Color_Hsv(color1);
  const double h2 = Rgb_Color_Hsv(color2);
  const double direct = std::fabs(h1 - h2);
  const double lo = h1 < h2 ? h1 : h2;
  const double hi = h1 < h2 ? h2 : h1;
  // The way across the 6 to 0 seam. Red (6) and yellow (1) differ by 5 directly but by 1 + 6 - 6 =
  // 1 around. Grey, with hue 0, is at distance 0 from red.
  const double around = lo + 6.0 - hi;
  return around < direct ? around : direct;
}

extern "C" void Set_Color_Jet(Rgb_Color *color, int index) noexcept
{
  set_entry(color, Jet_Colormap[table_index(index, Jet_Color_Number)]);
}

extern "C" void Set_Color_Discrete(Rgb_Color *color, int index) noexcept
{
  set_entry(color, Discrete_Colormap[table_index(index, Discrete_Color_Number)]);
}

extern "C" void Print_Rgb_Color(const Rgb_Color *color) noexcept
{
  printf("R: %u, G: %u, B: %u\n", static_cast<unsigned>(color->r), static_cast<unsigned>(color->g),
         static_cast<unsigned>(color->b));
}

extern "C" Tiff_Colormap *New_Tiff_Colormap(void) noexcept
{
  auto *cmap = static_cast<Tiff_Colormap *>(Guarded_Malloc(sizeof(Tiff_Colormap), "New_Tiff_Colormap"));
  cmap->length = 0;
  cmap->array = nullptr;
  return cmap;
}

extern "C" void Delete_Tiff_Colormap(Tiff_Colormap *cmap) noexcept { free(cmap); }
