/*
 * Converts between heap voxel records and plain three-int voxels, collects a stack's foreground
 * into a list, copies a list into an object and draws a digital line as an object. The line code
 * works in a normalised frame: voxel_graph_line_standarize makes x the longest, non-decreasing
 * axis, the Bresenham loop in Line_To_Object_3d steps x by one, and the inverse conversion puts
 * the axes of each voxel back. The Voxel_Graph_Conversion record carries the axis choice from the
 * first step to the last.
 */
#include "vq_voxel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_voxel_list.h"
#include "vqp_voxel_kind.hpp"

extern "C" Voxel *New_Voxel(void) noexcept { return static_cast<Voxel *>(Guarded_Malloc(sizeof(Voxel), "New_Voxel")); }

extern "C" Voxel *Make_Voxel(int x, int y, int z) noexcept
{
  Voxel *v = New_Voxel();
  Set_Voxel(v, x, y, z);
  return v;
}

extern "C" void Set_Voxel(Voxel *v, int x, int y, int z) noexcept
{
  v->x = x;
  v->y = y;
  v->z = z;
}

extern "C" void Delete_Voxel(Voxel *v) noexcept { free(v); }
extern "C" void Kill_Voxel(Voxel *v) noexcept { free(v); }

extern "C" void Print_Voxel(const Voxel *v) noexcept { printf("Voxel: (%d, %d, %d)\n", v->x, v->y, v->z); }

// The three source values are read before the first write, so dst may be src itself.
extern "C" void Copy_Tvoxel(Voxel_t dst, const Voxel_t src) noexcept { Set_Tvoxel(dst, src[0], src[1], src[2]); }

extern "C" void Set_Tvoxel(Voxel_t v, int x, int y, int z) noexcept
{
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

extern "C" void Print_Tvoxel(const Voxel_t v) noexcept { printf("%d, %d, %d\n", v[0], v[1], v[2]); }
extern "C" void Voxel_To_Tvoxel(const Voxel *v, Voxel_t vt) noexcept { Set_Tvoxel(vt, v->x, v->y, v->z); }
extern "C" void Tvoxel_To_Voxel(const Voxel_t vt, Voxel *v) noexcept { Set_Voxel(v, vt[0], vt[1], vt[2]); }

namespace {

template <typename T>
bool is_foreground(T v)
{
  if constexpr (std::is_floating_point_v<T>) {
    return v > 0;
  } else {
    return v != 0;
  }
}

}  // namespace

extern "C" Voxel_List *Stack_To_Voxel_List(const Stack *stack) noexcept
{
  if (stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return nullptr;
  }
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  Voxel_List *list = nullptr;
  const bool known = vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(stack->array);
        for (int64_t z = 0; z < d; ++z) {
          for (int64_t y = 0; y < h; ++y) {
            // The pointer moves with x and is not reset per row or plane, so the loops must keep
            // the storage order. In a stack 4 wide and 3 high, voxel (1, 2, 1) is element 12 + 8 +
            // 1 = 21.
            for (int64_t x = 0; x < w; ++x, ++p) {
              if (is_foreground(*p)) {
                Voxel_List_Add(&list, Make_Voxel(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)));
              }
            }
          }
        }
        return true;
      },
      [] { return false; });
  // Null alone can't tell an unsupported kind from a stack without foreground; the fallback's
  // false does, and only that case warns here.
  if (!known) {
    vq_warn(EXCEPTION_THROWN);
  }
  return list;
}

extern "C" Object_3d *Voxel_List_To_Object_3d(const Voxel_List *voxels, Object_3d *obj) noexcept
{
  if (voxels == nullptr) {
    return nullptr;
  }
  const size_t n = static_cast<size_t>(Voxel_List_Length(voxels));
  // Each branch either leaves an object meant for n voxels or returns, because the copy loop below
  // checks no bounds.
  if (obj == nullptr) {
    obj = Make_Object_3d(n, 0);
  } else if (obj->voxels == nullptr) {
    obj->size = n;
    obj->conn = 0;
    Set_Object_3d_Asize(obj, Object_3d_Asize(n));
  } else if (obj->size != n) {
    return nullptr;
  }
  size_t i = 0;
  for (const Voxel_List *p = voxels; p != nullptr; p = p->next, ++i) {
    Voxel_To_Tvoxel(p->data, obj->voxels[i]);
  }
  return obj;
}

namespace {

// The arguments here are differences of two ints, below 2^32 in size, so the negation can't
// overflow.
int64_t abs64(int64_t v) { return v < 0 ? -v : v; }
int sign64(int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" void voxel_graph_line_standarize(Voxel_t start, Voxel_t end, Voxel_Graph_Conversion *vgc) noexcept
{
  const int64_t dx = abs64(int64_t{end[0]} - start[0]);
  const int64_t dy = abs64(int64_t{end[1]} - start[1]);
  const int64_t dz = abs64(int64_t{end[2]} - start[2]);
  vgc->order = 0;
  // The comparisons settle the ties: extents (5, 5, 5) give axis 0, (2, 5, 5) give 1 and (2, 5, 6)
  // give 2.
  if (dz > (dx > dy ? dx : dy)) {
    vgc->control_axis = 2;
  } else if (dy > dx && dy >= dz) {
    vgc->control_axis = 1;
  } else {
    vgc->control_axis = 0;
  }
  const int axis = vgc->control_axis;
  // On axis 0 this swaps an element with itself. The swap is its own inverse, which is why the
  // inverse conversion repeats it.
  std::swap(start[0], start[axis]);
  std::swap(end[0], end[axis]);
  // Tested after the axis swap: (0, 9, 0) to (0, 2, 0) has become (9, 0, 0) to (2, 0, 0) and is
  // now turned round, so the caller can count x upwards.
  if (end[0] < start[0]) {
    for (int k = 0; k < 3; ++k) {
      std::swap(start[k], end[k]);
    }
    vgc->order = 1;
  }
}

extern "C" void voxel_graph_line_inverse_conversion(Voxel_t v, const Voxel_Graph_Conversion *vgc) noexcept
{
  // The order field isn't needed, as exchanging the end points changes the direction of the line
  // but not the frame.
  std::swap(v[0], v[vgc->control_axis]);
}

extern "C" void voxel_graph_line_inverse_conversion_object(Object_3d *obj, const Voxel_Graph_Conversion *vgc) noexcept
{
  for (size_t i = 0; i < obj->size; ++i) {
    voxel_graph_line_inverse_conversion(obj->voxels[i], vgc);
  }
}

extern "C" Object_3d *Line_To_Object_3d(const Voxel_t v1, const Voxel_t v2) noexcept
{
  if (v1[0] == v2[0] && v1[1] == v2[1] && v1[2] == v2[2]) {
    Object_3d *obj = Make_Object_3d(1, 26);
    Copy_Tvoxel(obj->voxels[0], v1);
    return obj;
  }
  // Working copies, because standarize rewrites both points.
  Voxel_t start, end;
  Copy_Tvoxel(start, v1);
  Copy_Tvoxel(end, v2);
  Voxel_Graph_Conversion vgc;
  voxel_graph_line_standarize(start, end, &vgc);

  // Differences of two ints need 33 bits; error terms and the voxel count stay in 64.
  const int64_t delta_x = int64_t{end[0]} - start[0];
  const int64_t delta_y = abs64(int64_t{end[1]} - start[1]);
  const int64_t delta_z = abs64(int64_t{end[2]} - start[2]);
  const int ysign = sign64(int64_t{end[1]} - start[1]);
  const int zsign = sign64(int64_t{end[2]} - start[2]);
  // Bresenham decision terms, doubled to stay in integers; a term of 0 or more means that axis
  // steps. From (0, 0, 0) to (5, 2, 0), ey starts at -1 with increments 4 and -6, so y runs 0, 0,
  // 1, 1, 2, 2.
  int64_t ey = 2 * delta_y - delta_x;
  int64_t ez = 2 * delta_z - delta_x;
  const int64_t yinc1 = 2 * delta_y, yinc2 = 2 * delta_y - 2 * delta_x;
  const int64_t zinc1 = 2 * delta_z, zinc2 = 2 * delta_z - 2 * delta_x;

  // An upper bound: the loop writes delta_x + 1 voxels, six of the ten reserved in the example
  // above.
  const uint64_t capacity = static_cast<uint64_t>(delta_x) + static_cast<uint64_t>(delta_y) +
                            static_cast<uint64_t>(delta_z) + 3;
  Object_3d *obj = Make_Object_3d(static_cast<size_t>(capacity), 26);
  int x = start[0], y = start[1], z = start[2];
  size_t n = 0;
  for (;;) {
    Set_Tvoxel(obj->voxels[n++], x, y, z);
    // Tested before the increment, so the end voxel is included and x can't pass the int range.
    if (x == end[0]) {
      break;
    }
    ++x;
    if (ey < 0) {
      ey += yinc1;
    } else {
      ey += yinc2;
      y += ysign;
    }
    if (ez < 0) {
      ez += zinc1;
    } else {
      ez += zinc2;
      z += zsign;
    }
  }
  // Must come before the inverse conversion, which visits obj->size voxels and would otherwise run
  // over unwritten ones.
  obj->size = n;
  voxel_graph_line_inverse_conversion_object(obj, &vgc);
  return obj;
}
