/*
 * Builds synthetic image stacks: index ramps, lines, discs and ellipses, with optional blur and
 * noise. Shapes start as 0/1 masks; the image variants pass the mask to blur, which consumes it
 * and returns a new GREY stack, and the noisy variants then change that stack in place. Sizes are
 * worked out in 64 bits and narrowed by side, so an oversized request reaches Make_Stack as -1
 * instead of a wrapped number.
 */
#include "vq_testdata.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "vq_fimage_lib.h"
#include "vq_math.h"
#include "vq_random.h"
#include "vq_stack_lib.h"
#include "vq_voxel.h"
#include "vqp_voxel_kind.hpp"

namespace {

// A size computed in 64 bits as an int, or -1 (which Make_Stack refuses) when an int cannot hold it.
int side(int64_t n) { return n >= 0 && n <= INT_MAX ? static_cast<int>(n) : -1; }

// A GREY w x h x 1 stack, 1 where inside(x, y), else 0.
template <typename F>
Stack *mask_image(int w, int h, F &&inside)
{
  Stack *s = Make_Stack(GREY, w, h, 1);
  // p advances once per pixel, so the loops must keep x innermost to match the row order of the
  // array.
  uint8_t *p = s->array;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      *p++ = inside(static_cast<double>(x), static_cast<double>(y)) ? 1 : 0;
    }
  }
  return s;
}

Stack *disc_mask(double radius)
{
  // Radius 10 gives a width of 40 and centre 20, so the disc covers 10 to 30 and leaves a border
  // for the blur. The division by 2 is an integer one, which keeps the centre on a pixel.
  const int w = side(3 * static_cast<int64_t>(iround(radius)) + 10);
  const double c = w / 2;
  return mask_image(w, w, [&](double x, double y) { return radius * radius >= (x - c) * (x - c) + (y - c) * (y - c); });
}

// The mask blurred with a Gaussian of sigma, rescaled to GREY; the mask is released.
Stack *blur(Stack *mask, const double *sigma)
{
  FMatrix *kernel = Gaussian_3D_Filter_F(sigma, nullptr);
  FMatrix *f = Filter_Stack_Fast_F(mask, kernel, nullptr, 0);
  // The mask is released here, so callers can pass a fresh stack directly and must not use it
  // afterwards.
  Kill_Stack(mask);
  Stack *out = Scale_Float_Stack(f->array, f->dim[0], f->dim[1], f->dim[2], GREY);
  Kill_FMatrix(kernel);
  Kill_FMatrix(f);
  return out;
}

const double unit_sigma[3] = {1.0, 1.0, 1.0};

// Each GREY voxel v replaced by min(255, Poissonrnd(v / divisor + mu)).
void poisson_noise(Stack *stack, int divisor, double mu)
{
  // The seed changes once a second, so two calls in one process within the same second start from
  // the same seed.
  Random_Seed(static_cast<unsigned long>(time(nullptr) - getpid()));
  const size_t n = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) *
                   static_cast<size_t>(stack->depth);
  uint8_t *p = stack->array;
  for (size_t i = 0; i < n; ++i) {
    // The division is between integers: with divisor 20, voxel 255 adds 12 to the mean and voxel
    // 19 adds 0.
    const unsigned int v = Poissonrnd(static_cast<double>(p[i] / divisor) + mu);
    // Without the clamp a draw of 256 would wrap to 0 and turn a bright voxel black.
    p[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

int noise_divisor(double mu)
{
  // mu 40 gives divisor 4; mu 3 rounds to 0 and becomes 1, which avoids a division by zero.
  const int q = iround(mu / 10.0);
  return q > 0 ? q : 1;
}

}  // namespace

extern "C" Stack *Index_Stack(int kind, int width, int height, int depth) noexcept
{
  Stack *s = Make_Stack(kind, width, height, depth);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(depth);
  using namespace vq;
  with_voxel_kind<kind_grey, kind_grey16, kind_float32, kind_float64>(
      kind,
      [&]<typename T>() {
        T *p = reinterpret_cast<T *>(s->array);
        for (size_t i = 0; i < n; ++i) {
          // The cast wraps in the narrow integer kinds: in a GREY stack voxel 256 holds 0 again.
          p[i] = static_cast<T>(i);
        }
      },
      [&]() {
        fprintf(stderr, "%s: %s\n", "Unsuppoted stack kind", "GREY, GREY16, FLOAT32, FLOAT64 only");
        memset(s->array, 0, n * static_cast<size_t>(kind > 0 ? kind : 0));
      });
  return s;
}

extern "C" Stack *Line_Stack(int *start, int *end, int margin) noexcept
{
  int size[3];
  for (int a = 0; a < 3; ++a) {
    // The margin is added past the larger coordinate: ends 2 and 10 with margin 5 give size 16,
    // indices 0 to 15. The low side gets no margin.
    size[a] = side(static_cast<int64_t>(start[a] > end[a] ? start[a] : end[a]) + margin + 1);
  }
  Stack *s = Make_Stack(GREY, size[0], size[1], size[2]);
  Zero_Stack(s);
  Object_3d *line = Line_To_Object_3d(start, end);
  Stack_Draw_Object_Bw(s, line, 1);
  Kill_Object_3d(line);
  return s;
}

extern "C" Stack *Tube_Stack(int *start, int *end, int margin, double *sigma) noexcept
{
  return blur(Line_Stack(start, end, margin), sigma);
}

extern "C" Stack *Ellipse_Mask(double rx, double ry) noexcept
{
  const int w = side(3 * static_cast<int64_t>(iround(rx)) + 10), h = side(3 * static_cast<int64_t>(iround(ry)) + 10);
  const double cx = w / 2, cy = h / 2, ratio = rx / ry;
  return mask_image(w, h, [&](double x, double y) {
    // Scaling dy by rx / ry turns the ellipse test into a circle test of radius rx: with rx 20 and
    // ry 10, dy 10 counts as 20 and lies just on the edge.
    const double dx = x - cx, dy = y - cy;
    return rx * rx >= dx * dx + dy * dy * (ratio * ratio);
  });
}

extern "C" Stack *Two_Circle_Mask(double r1, int cx1, int cy1, double r2, int cx2, int cy2) noexcept
{
  // Widening before the addition keeps a centre near INT_MAX from overflowing before side can
  // check the sum.
  const int64_t a = static_cast<int64_t>(cx1) + iround(r1), b = static_cast<int64_t>(cx2) + iround(r2);
  const int64_t c = static_cast<int64_t>(cy1) + iround(r1), d = static_cast<int64_t>(cy2) + iround(r2);
  return mask_image(side((a > b ? a : b) + 50), side((c > d ? c : d) + 50), [&](double x, double y) {
    return r1 * r1 >= (x - cx1) * (x - cx1) + (y - cy1) * (y - cy1) ||
           r2 * r2 >= (x - cx2) * (x - cx2) + (y - cy2) * (y - cy2);
  });
}

extern "C" Stack *Circle_Image(double radius) noexcept { return blur(disc_mask(radius), unit_sigma); }

extern "C" Stack *Ellipse_Image(double rx, double ry) noexcept { return blur(Ellipse_Mask(rx, ry), unit_sigma); }

extern "C" Stack *Two_Circle_Image(double r1, int cx1, int cy1, double r2, int cx2, int cy2) noexcept
{
  return blur(Two_Circle_Mask(r1, cx1, cy1, r2, cx2, cy2), unit_sigma);
}

extern "C" Stack *Noisy_Ellipse_Image(double rx, double ry, double mu) noexcept
{
  Stack *s = Ellipse_Image(rx, ry);
  // The fixed divisor 20 caps the shape's share of the mean at 12, whatever mu is.
  poisson_noise(s, 20, mu);
  return s;
}

extern "C" Stack *Noisy_Two_Circle_Image(double r1, int cx1, int cy1, double r2, int cx2, int cy2, double mu) noexcept
{
  Stack *s = Two_Circle_Image(r1, cx1, cy1, r2, cx2, cy2);
  // Here the divisor grows with mu, so a higher background also weakens the shape: mu 50 gives
  // divisor 5 and at most 51 above mu.
  poisson_noise(s, noise_divisor(mu), mu);
  return s;
}

extern "C" void Noisy_Stack(Stack *stack, double mu) noexcept { poisson_noise(stack, noise_divisor(mu), mu); }
