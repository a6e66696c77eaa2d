#include "image_filters.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vq_guarded.h"
#include "vqp_correlate_row.hpp"
#include "vqp_error.hpp"

namespace {

// Fills the n^dims elements of a kernel of half size r with value(d^2) / sum, the sum taken over
// select(value) in double.
template <typename V, typename S>
void fill_radial(float *p, int64_t r, int dims, V &&value, S &&select)
{
  const int64_t n = 2 * static_cast<int64_t>(r) + 1;
  const int64_t nz = dims == 3 ? n : 1;
  auto each = [&](auto &&f) {
    int64_t i = 0;
    for (int64_t k = 0; k < nz; ++k) {
      const int64_t dz = dims == 3 ? k - r : 0;
      for (int64_t j = 0; j < n; ++j) {
        for (int64_t l = 0; l < n; ++l, ++i) {
          const int64_t dx = l - r, dy = j - r;
          f(i, static_cast<double>(dx * dx + dy * dy + dz * dz));
        }
      }
    }
  };
  double sum = 0.0;
  each([&](int64_t, double d2) { sum += select(value(d2)); });
  each([&](int64_t i, double d2) { p[i] = static_cast<float>(value(d2) / sum); });
}

auto gaussian(double sigma)
{
  const double s = 2.0 * sigma * sigma;
  return [s](double d2) { return exp(-d2 / s); };
}

auto mexican_hat(double sigma)
{
  const double s = 2.0 * sigma * sigma;
  return [s](double d2) { return exp(-d2 / s) * (s - d2); };
}

double plain(double v) { return v; }
double magnitude(double v) { return fabs(v); }

// (int)(3 sigma) in 64 bits; beyond +-2^53 (or NaN) the bound, whose kernel is refused.
int64_t radius_of(double sigma)
{
  const double v = 3.0 * sigma;
  constexpr double limit = 9007199254740992.0;
  if (v < limit && v > -limit) {
    return static_cast<int64_t>(v);
  }
  return v >= limit ? INT64_C(1) << 53 : -(INT64_C(1) << 53);
}

// The side 2r + 1, or -1 (refused by the image library) when an int cannot hold it.
int side(int64_t r)
{
  const int64_t n = 2 * r + 1;
  return n >= 0 && n <= INT_MAX ? static_cast<int>(n) : -1;
}

Image *kernel_image(int64_t r) { return Make_Image(FLOAT32, side(r), side(r)); }
Stack *kernel_stack(int64_t r) { return Make_Stack(FLOAT32, side(r), side(r), side(r)); }
float *elements(Image *i) { return reinterpret_cast<float *>(i->array); }
float *elements(Stack *s) { return reinterpret_cast<float *>(s->array); }

// Kernels of half size (int)(3 sigma).
template <typename V, typename S>
Image *radial_image(double sigma, V &&value, S &&select)
{
  const int64_t r = radius_of(sigma);
  Image *f = kernel_image(r);
  fill_radial(elements(f), r, 2, value, select);
  return f;
}

template <typename V, typename S>
Stack *radial_stack(double sigma, V &&value, S &&select)
{
  const int64_t r = radius_of(sigma);
  Stack *f = kernel_stack(r);
  fill_radial(elements(f), r, 3, value, select);
  return f;
}

}  // namespace

extern "C" Image *Gaussian_2D_Filter(double sigma) noexcept { return radial_image(sigma, gaussian(sigma), plain); }
extern "C" Stack *Gaussian_3D_Filter(double sigma) noexcept { return radial_stack(sigma, gaussian(sigma), plain); }
extern "C" Image *Mexican_Hat_2D_Filter(double sigma) noexcept { return radial_image(sigma, mexican_hat(sigma), magnitude); }
extern "C" Stack *Mexican_Hat_3D_Filter(double sigma) noexcept { return radial_stack(sigma, mexican_hat(sigma), magnitude); }

extern "C" Image *Average_Round_2D_Filter(int r) noexcept
{
  Image *f = kernel_image(r);
  const int64_t n = 2 * static_cast<int64_t>(r) + 1;
  const int64_t rr = static_cast<int64_t>(r) * r;
  int64_t count = 0;
  int64_t a = r;
  for (int64_t i = 1; i <= r; ++i) {
    while (a * a + i * i > rr) {
      --a;
    }
    count += 2 * a + 1;
  }
  count = 2 * static_cast<int64_t>(r) + 1 + 2 * count;
  float *p = elements(f);
  memset(p, 0, static_cast<size_t>(n * n) * sizeof(float));
  const float v = static_cast<float>(1.0 / static_cast<double>(count));
  int64_t j = r;
  for (int64_t k = 0; k <= r; ++k) {
    while (j * j + k * k > rr) {
      --j;
    }
    for (int64_t l = 0; l <= j; ++l) {
      p[(r + k) * n + r + l] = v;
      p[(r + k) * n + r - l] = v;
      p[(r - k) * n + r + l] = v;
      p[(r - k) * n + r - l] = v;
    }
  }
  return f;
}

extern "C" Image *Average_Square_2D_Filter(int r) noexcept
{
  Image *f = kernel_image(r);
  const int64_t n = 2 * static_cast<int64_t>(r) + 1;
  const float v = static_cast<float>(1.0 / static_cast<double>(n * n));
  float *p = elements(f);
  for (int64_t i = 0; i < n * n; ++i) {
    p[i] = v;
  }
  return f;
}

extern "C" Stack *Average_Square_3D_Filter(int r) noexcept
{
  Stack *f = kernel_stack(r);
  const int64_t n = 2 * static_cast<int64_t>(r) + 1;
  const float v = static_cast<float>(1.0 / static_cast<double>(n * n * n));
  float *p = elements(f);
  for (int64_t i = 0; i < n * n * n; ++i) {
    p[i] = v;
  }
  return f;
}

/*
  Output row y reads input rows y - b .. y - b + h - 1, so it is kept in a ring of b + 1 rows and
  written back b rows later, when no later window reads input row y - b any more. Within a kernel
  row, columns whose whole window lies inside take the taps without tests; the columns at the ends
  skip the taps outside.
*/
extern "C" Image *Convolve_Image(Image *filter, Image *image, int in_place) noexcept
{
  if (filter->kind != FLOAT32) {
    vq::message_exit("Filter is not an image of type FLOAT32 (Filter_Image)\n");
  }
  Image *out = Translate_Image(image, FLOAT32, in_place);
  const int64_t w = out->width, h = out->height;
  const int64_t fw = filter->width, fh = filter->height;
  const int64_t a = fw / 2, b = fh / 2;
  const float *k = reinterpret_cast<const float *>(filter->array);
  float *im = reinterpret_cast<float *>(out->array);
  float *ring = static_cast<float *>(Guarded_Malloc(static_cast<size_t>((b + 1) * (w > 0 ? w : 1)) * sizeof(float), "Filter_Image"));
  // Columns x0 <= x < x1 have every tap of a kernel row inside the image.
  const int64_t x0 = a < w ? a : w;
  const int64_t x1 = w - (fw - 1 - a) > x0 ? w - (fw - 1 - a) : x0;
  for (int64_t y = 0; y < h; ++y) {
    float *acc = ring + (y % (b + 1)) * w;
    for (int64_t x = 0; x < w; ++x) {
      acc[x] = 0.0f;
    }
    for (int64_t v = 0; v < fh; ++v) {
      const int64_t yi = y - b + v;
      if (yi < 0 || yi >= h) {
        continue;
      }
      const float *row = im + yi * w;
      const float *kr = k + v * fw;
      auto edge = [&](int64_t x) {
        float s = acc[x];
        for (int64_t u = 0; u < fw; ++u) {
          const int64_t xi = x - a + u;
          if (xi >= 0 && xi < w) {
            s = s + kr[u] * row[xi];
          }
        }
        acc[x] = s;
      };
      for (int64_t x = 0; x < x0; ++x) {
        edge(x);
      }
      if (x1 > x0) {
        vq::accumulate_taps<float>(acc + x0, row + x0 - a, kr, fw, x1 - x0);
      }
      for (int64_t x = x1; x < w; ++x) {
        edge(x);
      }
    }
    if (y >= b) {
      memcpy(im + (y - b) * w, ring + ((y - b) % (b + 1)) * w, static_cast<size_t>(w) * sizeof(float));
    }
  }
  for (int64_t y = h - b > 0 ? h - b : 0; y < h; ++y) {
    memcpy(im + y * w, ring + (y % (b + 1)) * w, static_cast<size_t>(w) * sizeof(float));
  }
  free(ring);
  return out;
}
