/*
 * Makes, copies, prints and frees ball records, and paints a ball into an image stack. Painting
 * scales the centre's z, clips the ball's bounding box to the stack one axis at a time, then tests
 * the voxels of that box against the squared radius. The clipped box keeps the loops inside the
 * stack's dimensions, so the voxel code needs no bounds test of its own. Records come from
 * Guarded_Malloc and go back through free.
 */
#include "vq_geo3d_ball.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_locale.hpp"
#include "vqp_voxel_kind.hpp"

// Callers fill the ball themselves; it starts defined all the same, so a forgotten field is 0.
extern "C" Geo3d_Ball *New_Geo3d_Ball(void) noexcept
{
  auto *ball = static_cast<Geo3d_Ball *>(Guarded_Malloc(sizeof(Geo3d_Ball), "New_Geo3d_Ball"));
  Default_Geo3d_Ball(ball);
  return ball;
}

extern "C" void Default_Geo3d_Ball(Geo3d_Ball *ball) noexcept
{
  ball->r = 0.0;
  ball->center[0] = 0.0;
  ball->center[1] = 0.0;
  ball->center[2] = 0.0;
}

extern "C" void Delete_Geo3d_Ball(Geo3d_Ball *ball) noexcept { free(ball); }

extern "C" void Kill_Geo3d_Ball(Geo3d_Ball *ball) noexcept { free(ball); }

extern "C" Geo3d_Ball *Copy_Geo3d_Ball(const Geo3d_Ball *ball) noexcept
{
  auto *copy = static_cast<Geo3d_Ball *>(Guarded_Malloc(sizeof(Geo3d_Ball), "Copy_Geo3d_Ball"));
  *copy = *ball;
  return copy;
}

extern "C" void Print_Geo3d_Ball(const Geo3d_Ball *ball) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("3D ball [ radius: %g; center: %g, %g, %g ]\n", ball->r, ball->center[0], ball->center[1], ball->center[2]);
}

namespace {

// The voxel range [lo, hi] along one axis of length n covered by c +- r; false when empty.
bool axis_range(double c, double r, int n, int64_t *lo, int64_t *hi)
{
  // Rounding inward keeps whole voxel positions only: c = 5.5 and r = 2 give ceil(3.5) = 4 and
  // floor(7.5) = 7. With c = 2.5 and r = 0.3 the bounds cross (3 and 2), so no voxel is covered.
  const double a = std::ceil(c - r);
  const double b = std::floor(c + r);
  // The form !(a <= b) also counts a NaN bound as empty. The tests and clamps work on doubles
  // because casting a value outside the int64_t range is undefined; what reaches a cast lies in 0
  // to n - 1.
  if (!(a <= b) || b < 0.0 || a > static_cast<double>(n - 1)) {
    return false;
  }
  *lo = a < 0.0 ? 0 : static_cast<int64_t>(a);
  *hi = b > static_cast<double>(n - 1) ? n - 1 : static_cast<int64_t>(b);
  return true;
}

}  // namespace

extern "C" void Geo3d_Ball_Draw_Stack(const Geo3d_Ball *ball, Stack *stack, const Stack_Draw_Workspace *ws) noexcept
{
  if (ball == nullptr || stack == nullptr) {
    fprintf(stderr, "%s: %s\n", "Null pointer", stack == nullptr ? "Null stack." : "Null ball.");
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  int channel = 1;
  if (ws->color_mode == 1) {
    const Rgb_Color &c = ws->color;
    if (c.r == 255 && c.g == 0 && c.b == 0) {
      channel = 0;
    } else if (c.r == 0 && c.g == 0 && c.b == 255) {
      channel = 2;
    }
  }
  if (stack->kind != COLOR) {
    vq_warn(EXCEPTION_THROWN);
  }
  const double r = ball->r;
  const double center[3] = {ball->center[0], ball->center[1], ball->center[2] * ws->z_scale};
  if (!(r >= 0.0) || !std::isfinite(r) || !std::isfinite(center[0]) || !std::isfinite(center[1]) ||
      !std::isfinite(center[2])) {
    return;
  }
  int64_t lo[3], hi[3];
  const int size[3] = {stack->width, stack->height, stack->depth};
  for (int i = 0; i < 3; ++i) {
    // A ball that misses the stack along one axis misses it altogether.
    if (!axis_range(center[i], r, size[i], &lo[i], &hi[i])) {
      return;
    }
  }
  const double r2 = r * r;
  const int64_t w = stack->width;
  const int64_t h = stack->height;
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    T *voxels = reinterpret_cast<T *>(stack->array);
    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
      const double dz = static_cast<double>(z) - center[2];
      for (int64_t y = lo[1]; y <= hi[1]; ++y) {
        const double dy = static_cast<double>(y) - center[1];
        // Voxels lie with x fastest, then y, then z. The int64_t operands keep the product from
        // overflowing int in a large stack.
        T *row = voxels + (z * h + y) * w;
        for (int64_t x = lo[0]; x <= hi[0]; ++x) {
          const double dx = static_cast<double>(x) - center[0];
          if (dx * dx + dy * dy + dz * dz > r2) {
            continue;
          }
          if constexpr (vq::is_color_voxel<T>) {
            row[x] = vq::Color_Voxel{{0, 0, 0}};
            row[x].c[channel] = 255;
          } else {
            row[x] = T{};
          }
        }
      }
    }
  });
}
