/*
 * Handles axis-aligned boxes, mainly integer voxel boxes with both corners inclusive. An empty box
 * is represented by ce < cb on some axis, and the functions pass such boxes along instead of
 * reporting an error: Cuboid_I_Intersect can produce one, Cuboid_I_Volume gives it a volume of 0
 * or less, and the loops of Cuboid_I_Label_Stack skip it. Sizes are computed in 64 bits by extent
 * and brought back to int by to_int.
 */
#include "vq_geo3d_cuboid.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_guarded.h"
#include "vqp_locale.hpp"

namespace {

// An extent in 64 bits: corners near the int limits must not overflow.
int64_t extent(const Cuboid_I *c, int axis) { return int64_t{c->ce[axis]} - c->cb[axis] + 1; }

// Saturates instead of wrapping, so a box from INT_MIN to INT_MAX, whose extent is 2^32, reports a
// width of INT_MAX and not 0.
int to_int(int64_t v)
{
  if (v > INT_MAX) {
    return INT_MAX;
  }
  if (v < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(v);
}

// A new record is not initialised here; the callers fill in all six values.
Cuboid_I *cuboid_or_new(Cuboid_I *c, const char *routine)
{
  return c != nullptr ? c : static_cast<Cuboid_I *>(Guarded_Malloc(sizeof(Cuboid_I), routine));
}

}  // namespace

extern "C" Geo3d_Cuboid *New_Geo3d_Cuboid(void) noexcept
{
  auto *c = static_cast<Geo3d_Cuboid *>(Guarded_Malloc(sizeof(Geo3d_Cuboid), "New_Geo3d_Cuboid"));
  Default_Geo3d_Cuboid(c);
  return c;
}

extern "C" void Default_Geo3d_Cuboid(Geo3d_Cuboid *cuboid) noexcept
{
  for (int i = 0; i < 3; ++i) {
    cuboid->cb[i] = 0.0;
    cuboid->ce[i] = 0.0;
  }
}

extern "C" void Clean_Geo3d_Cuboid(Geo3d_Cuboid *cuboid) noexcept { Default_Geo3d_Cuboid(cuboid); }

extern "C" void Delete_Geo3d_Cuboid(Geo3d_Cuboid *obj) noexcept { free(obj); }

extern "C" void Kill_Geo3d_Cuboid(Geo3d_Cuboid *obj) noexcept
{
  if (obj != nullptr) {
    Clean_Geo3d_Cuboid(obj);
  }
  free(obj);
}

extern "C" void Print_Geo3d_Cuboid(const Geo3d_Cuboid *cuboid) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("Cuboid: (%g, %g, %g) -> (%g, %g, %g)\n", cuboid->cb[0], cuboid->cb[1], cuboid->cb[2], cuboid->ce[0],
         cuboid->ce[1], cuboid->ce[2]);
}

extern "C" Cuboid_I *New_Cuboid_I(void) noexcept
{
  auto *c = static_cast<Cuboid_I *>(Guarded_Malloc(sizeof(Cuboid_I), "New_Cuboid_I"));
  Default_Cuboid_I(c);
  return c;
}

extern "C" void Default_Cuboid_I(Cuboid_I *cuboid) noexcept
{
  for (int i = 0; i < 3; ++i) {
    cuboid->cb[i] = 0;
    cuboid->ce[i] = 0;
  }
}

extern "C" void Clean_Cuboid_I(Cuboid_I *cuboid) noexcept { Default_Cuboid_I(cuboid); }

extern "C" void Delete_Cuboid_I(Cuboid_I *obj) noexcept { free(obj); }

extern "C" void Kill_Cuboid_I(Cuboid_I *obj) noexcept
{
  if (obj != nullptr) {
    Clean_Cuboid_I(obj);
  }
  free(obj);
}

extern "C" void Print_Cuboid_I(const Cuboid_I *cuboid) noexcept
{
  printf("Cuboid: (%d, %d, %d) -> (%d, %d, %d)\n", cuboid->cb[0], cuboid->cb[1], cuboid->cb[2], cuboid->ce[0],
         cuboid->ce[1], cuboid->ce[2]);
}

extern "C" void Cuboid_I_Size(const Cuboid_I *cuboid, int *width, int *height, int *depth) noexcept
{
  if (width != nullptr) {
    *width = Cuboid_I_Width(cuboid);
  }
  if (height != nullptr) {
    *height = Cuboid_I_Height(cuboid);
  }
  if (depth != nullptr) {
    *depth = Cuboid_I_Depth(cuboid);
  }
}

extern "C" int Cuboid_I_Width(const Cuboid_I *cuboid) noexcept { return to_int(extent(cuboid, 0)); }

extern "C" int Cuboid_I_Height(const Cuboid_I *cuboid) noexcept { return to_int(extent(cuboid, 1)); }

extern "C" int Cuboid_I_Depth(const Cuboid_I *cuboid) noexcept { return to_int(extent(cuboid, 2)); }

extern "C" void Cuboid_I_Set_S(Cuboid_I *cuboid, int x, int y, int z, int width, int height, int depth) noexcept
{
  cuboid->cb[0] = x;
  cuboid->cb[1] = y;
  cuboid->cb[2] = z;
  // The -1 makes ce inclusive: x = 5 and width = 3 cover 5 to 7. A width of 0 gives ce = 4, an
  // invalid box.
  cuboid->ce[0] = x + width - 1;
  cuboid->ce[1] = y + height - 1;
  cuboid->ce[2] = z + depth - 1;
}

extern "C" int Cuboid_I_Is_Valid(const Cuboid_I *cuboid) noexcept
{
  for (int i = 0; i < 3; ++i) {
    if (cuboid->ce[i] < cuboid->cb[i]) {
      return 0;
    }
  }
  return 1;
}

extern "C" int Cuboid_I_Volume(const Cuboid_I *cuboid) noexcept
{
  // Each extent takes up to 33 bits, so the product of three may overflow even 64 bits.
  int64_t v = extent(cuboid, 0);
  for (int axis = 1; axis < 3; ++axis) {
    int64_t next;
    if (__builtin_mul_overflow(v, extent(cuboid, axis), &next)) {
      // Saturates towards the sign of the true product. This stays right for the next axis too: a
      // factor of 0 gives 0, 1 leaves the value alone, and a larger one overflows again with the
      // correct sign.
      next = (v < 0) != (extent(cuboid, axis) < 0) ? INT64_MIN : INT64_MAX;
    }
    v = next;
  }
  // Two negative extents multiply to a positive number, for example -2 x -3 x 4 = 24, which would
  // pass for a real volume; it becomes -24. Since v is positive here, INT64_MIN is not negated.
  if (!Cuboid_I_Is_Valid(cuboid) && v > 0) {
    v = -v;
  }
  return to_int(v);
}

extern "C" Cuboid_I *Cuboid_I_Intersect(const Cuboid_I *c1, const Cuboid_I *c2, Cuboid_I *c3) noexcept
{
  c3 = cuboid_or_new(c3, "Cuboid_I_Intersect");
  for (int i = 0; i < 3; ++i) {
    // Axis ranges 0..9 and 5..14 give 5..9. Disjoint ranges 0..3 and 5..9 give 5..3, an extent of
    // -1 that marks the result as empty.
    const int cb = c1->cb[i] > c2->cb[i] ? c1->cb[i] : c2->cb[i];
    const int ce = c1->ce[i] < c2->ce[i] ? c1->ce[i] : c2->ce[i];
    c3->cb[i] = cb;
    c3->ce[i] = ce;
  }
  return c3;
}

extern "C" Cuboid_I *Cuboid_I_Union(const Cuboid_I *c1, const Cuboid_I *c2, Cuboid_I *c3) noexcept
{
  c3 = cuboid_or_new(c3, "Cuboid_I_Union");
  for (int i = 0; i < 3; ++i) {
    // An invalid input is not skipped: 5..3 joined with 0..1 gives 0..3. Likewise a box fresh from
    // New_Cuboid_I contributes the voxel at the origin.
    const int cb = c1->cb[i] < c2->cb[i] ? c1->cb[i] : c2->cb[i];
    const int ce = c1->ce[i] > c2->ce[i] ? c1->ce[i] : c2->ce[i];
    c3->cb[i] = cb;
    c3->ce[i] = ce;
  }
  return c3;
}

extern "C" int Cuboid_I_Overlap_Volume(const Cuboid_I *c1, const Cuboid_I *c2) noexcept
{
  Cuboid_I overlap;
  Cuboid_I_Intersect(c1, c2, &overlap);
  return Cuboid_I_Volume(&overlap);
}

extern "C" void Cuboid_I_Expand_P(Cuboid_I *cuboid, const int *pt) noexcept
{
  for (int i = 0; i < 3; ++i) {
    if (pt[i] < cuboid->cb[i]) {
      cuboid->cb[i] = pt[i];
    }
    // Not an else branch, because on an inverted axis both tests can hold: 5..3 with the value 4
    // becomes 4..4.
    if (pt[i] > cuboid->ce[i]) {
      cuboid->ce[i] = pt[i];
    }
  }
}

extern "C" void Cuboid_I_Expand_X(Cuboid_I *cuboid, int margin) noexcept
{
  // The extent changes by twice the margin. A margin of -5 turns 0..9 into 5..4, an invalid box.
  cuboid->cb[0] -= margin;
  cuboid->ce[0] += margin;
}

extern "C" void Cuboid_I_Expand_Y(Cuboid_I *cuboid, int margin) noexcept
{
  cuboid->cb[1] -= margin;
  cuboid->ce[1] += margin;
}

extern "C" void Cuboid_I_Expand_Z(Cuboid_I *cuboid, int margin) noexcept
{
  cuboid->cb[2] -= margin;
  cuboid->ce[2] += margin;
}

extern "C" void Cuboid_I_Translate(Cuboid_I *cuboid, int dx, int dy, int dz) noexcept
{
  const int d[3] = {dx, dy, dz};
  for (int i = 0; i < 3; ++i) {
    cuboid->cb[i] += d[i];
    cuboid->ce[i] += d[i];
  }
}

extern "C" int Cuboid_I_Hit(const Cuboid_I *cuboid, int x, int y, int z) noexcept
{
  const int p[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    // On an inverted axis every value fails one of the two tests, so an invalid box contains no
    // voxel.
    if (p[i] < cuboid->cb[i] || p[i] > cuboid->ce[i]) {
      return 0;
    }
  }
  return 1;
}

// Borders excluded: a box of width 2 or less has no internal voxel.
extern "C" int Cuboid_I_Hit_Internal(const Cuboid_I *cuboid, int x, int y, int z) noexcept
{
  const int p[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] <= cuboid->cb[i] || p[i] >= cuboid->ce[i]) {
      return 0;
    }
  }
  return 1;
}

extern "C" void Cuboid_I_Label_Stack(const Cuboid_I *cuboid, double v, Stack *stack) noexcept
{
  const Cuboid_I bounds = {{0, 0, 0}, {stack->width - 1, stack->height - 1, stack->depth - 1}};
  Cuboid_I box;
  // Clipping first keeps the coordinates passed to Set_Stack_Pixel inside the stack and spares the
  // loops from walking a huge box voxel by voxel. If the two do not overlap, some axis is inverted
  // and nothing is written.
  Cuboid_I_Intersect(cuboid, &bounds, &box);
  for (int z = box.cb[2]; z <= box.ce[2]; ++z) {
    for (int y = box.cb[1]; y <= box.ce[1]; ++y) {
      for (int x = box.cb[0]; x <= box.ce[0]; ++x) {
        Set_Stack_Pixel(stack, x, y, z, 0, v);
      }
    }
  }
}
