/*
 * Set operations are done by painting the first object into a small binary stack, changing voxel
 * values there, and collecting the voxels of one chosen value as connected pieces. Frame owns that
 * stack and the offset between its indices and absolute coordinates. Pieces come out in frame
 * coordinates, so they must be moved back by the offset before they are returned, either through
 * join or piece by piece. The union works on voxel lists and the foreground count reads the
 * caller's stack directly, so neither needs a frame.
 */
#include "vq_stack_objmask.h"

#include <cstdint>
#include <vector>

#include "vq_error.h"
#include "vq_objdetect.h"
#include "vq_region.h"
#include "vq_stack_bwmorph.h"
#include "vq_stack_lib.h"
#include "vq_stack_utils.h"
#include "vq_utilities.h"
#include "vqp_voxel_kind.hpp"

namespace {

// A voxel (x, y, z) of an object lies at (x, y, z) - offset in the frame.
struct Frame {
  Stack *stack = nullptr;
  int offset[3] = {0, 0, 0};
  Frame(const Object_3d *obj, int margin)
  {
    const int m[3] = {margin, margin, margin};
    stack = Object_To_Stack_Bwm(obj, 1, m, offset);
  }
  ~Frame()
  {
    if (stack != nullptr) {
      Kill_Stack(stack);
    }
  }
  // A copy would share the stack pointer, and both destructors would kill it.
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;
};

// The pieces of the list joined into one object moved back by the offset; the list is released.
Object_3d *join(Object_3d_List *list, const int *offset)
{
  Object_3d *obj = Object_3d_List_To_Object(list, nullptr);
  Kill_Object_3d_List(list);
  if (obj != nullptr) {
    Object_3d_Translate(obj, offset[0], offset[1], offset[2]);
  }
  return obj;
}

// Calls f with the frame index of each of obj's voxels inside the frame, in obj's order. Positions
// are taken in 64 bits: a voxel far from the frame stays outside it instead of overflowing.
template <typename F>
void for_voxels_in_frame(const Object_3d *obj, const Frame &frame, F f)
{
  const int64_t w = frame.stack->width, h = frame.stack->height, d = frame.stack->depth;
  for (size_t i = 0; i < obj->size; ++i) {
    const int64_t x = int64_t{obj->voxels[i][0]} - frame.offset[0], y = int64_t{obj->voxels[i][1]} - frame.offset[1],
                  z = int64_t{obj->voxels[i][2]} - frame.offset[2];
    if (x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d) {
      // In a frame 4 wide and 3 high, position (1, 2, 1) gives (1 * 3 + 2) * 4 + 1 = 21.
      f(static_cast<size_t>((z * h + y) * w + x));
    }
  }
}

}  // namespace

extern "C" Object_3d_List *Object_Sub(const Object_3d *obj1, const Object_3d *obj2) noexcept
{
  if (obj1 == nullptr) {
    return nullptr;
  }
  Frame frame(obj1, 0);
  if (obj2 != nullptr) {
    // Clearing is idempotent, so a voxel listed twice in obj2 does no harm.
    for_voxels_in_frame(obj2, frame, [&](size_t k) { frame.stack->array[k] = 0; });
  }
  Object_3d_List *list = Stack_Find_Object(frame.stack, 1, 0);
  for (Object_3d_List *p = list; p != nullptr; p = p->next) {
    Object_3d_Translate(p->data, frame.offset[0], frame.offset[1], frame.offset[2]);
  }
  return list;
}

extern "C" Object_3d *Object_Intersect(const Object_3d *obj1, const Object_3d *obj2) noexcept
{
  if (obj1 == nullptr || obj2 == nullptr) {
    return nullptr;
  }
  if (obj1 == obj2) {
    return Copy_Object_3d(obj1);
  }
  int r1[6], r2[6];
  Object_3d_Range(obj1, r1);
  Object_3d_Range(obj2, r2);
  for (int k = 0; k < 3; ++k) {
    // Both ends are inclusive, hence the strict comparison: x ranges 0..4 and 5..9 are disjoint,
    // while 0..4 and 4..9 may share a voxel.
    if (r1[k + 3] < r2[k] || r2[k + 3] < r1[k]) {
      return nullptr;
    }
  }
  Frame frame(obj1, 0);
  for_voxels_in_frame(obj2, frame, [&](size_t k) {
    // Only obj1's voxels hold 1. Those outside it stay 0, and a repeat in obj2 finds 2 already
    // there, so value 2 marks exactly the shared voxels.
    if (frame.stack->array[k] == 1) {
      frame.stack->array[k] = 2;
    }
  });
  return join(Stack_Find_Object(frame.stack, 2, 0), frame.offset);
}

extern "C" Object_3d *Object_Union(const Object_3d *obj1, const Object_3d *obj2) noexcept
{
  Object_3d_List *list = nullptr;
  // The list only carries the inputs: its cells are freed without them.
  for (const Object_3d *obj : {obj2, obj1}) {
    if (obj != nullptr) {
      Object_3d_List_Add(&list, const_cast<Object_3d *>(obj));
    }
  }
  Object_3d *u = Object_3d_List_To_Object(list, nullptr);
  Object_3d_List_Unlinkall(&list);
  return u;
}

extern "C" Object_3d *Object_3d_Boundary(const Object_3d *obj1, int nnbr) noexcept
{
  if (obj1 == nullptr || obj1->size == 0) {
    return nullptr;
  }
  // The margin of 1 surrounds the object with zero voxels, so neighbours just outside its box
  // exist in the frame.
  Frame frame(obj1, 1);
  Stack *perim = Stack_Perimeter(frame.stack, nullptr, nnbr);
  Object_3d *obj = join(Stack_Find_Object_N(perim, nullptr, 1, 0, nnbr), frame.offset);
  Kill_Stack(perim);
  return obj;
}

extern "C" Object_3d *Object_3d_Border(const Object_3d *obj1, const Object_3d *obj2) noexcept
{
  (void)obj2;
  if (obj1 == nullptr || obj1->size == 0) {
    return nullptr;
  }
  Frame frame(obj1, 1);
  // After the inversion the surroundings are the foreground, so their boundary is the layer
  // touching obj1. That layer can lie one step outside the box, which is why the frame needs its
  // margin.
  Stack_Not(frame.stack, frame.stack);
  Stack *shell = Stack_Boundary(frame.stack, nullptr);
  Object_3d *obj = join(Stack_Find_Object(shell, 1, 0), frame.offset);
  Kill_Stack(shell);
  return obj;
}

extern "C" int Stack_Foreground_Area_O(const Stack *stack, const Object_3d *obj) noexcept
{
  if (stack == nullptr || obj == nullptr) {
    return 0;
  }
  return vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_float32, vq::kind_float64>(
      stack->kind, [&]<typename T>() {
        const T *v = reinterpret_cast<const T *>(stack->array);
        int count = 0;
        for (size_t i = 0; i < obj->size; ++i) {
          const int64_t k = Stack_Util_Offset(obj->voxels[i][0], obj->voxels[i][1], obj->voxels[i][2], stack->width,
                                              stack->height, stack->depth);
          // A negative offset means the voxel is outside the stack, so this test must precede the
          // read. A voxel listed twice in obj counts twice.
          if (k >= 0 && v[k] != 0) {
            ++count;
          }
        }
        return count;
      });
}
