// Objects drawn into stacks and stacks over objects; the distance-map local maxima; the ellipse
// slice outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "naive_line.hpp"
#include "object_support.hpp"
#include "stack_support.hpp"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::make_object;
using vq_test::Object_Ptr;
using vq_test::Stack_Ptr;
using vq_test::Triple;
using vq_test::voxels;

class StackObject : public vq_test::Object_Pool_Balanced_Test {};

// Not below any of the 26 neighbours and above at least one, outside neighbours reading 0.
template <typename T>
std::vector<uint8_t> naive_alter1(const Stack *s)
{
  // Reference for STACK_LOCMAX_ALTER1, written as a plain search over the neighbours so that it
  // shares no shortcut with the library. It gives one byte per voxel in array order, 1 for a
  // maximum.
  const int w = s->width, h = s->height, d = s->depth;
  const T *p = voxels<T>(s);
  auto at = [&](int x, int y, int z) -> T {
    return x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d ? T{0} : p[(z * h + y) * w + x];
  };
  std::vector<uint8_t> out;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Both flags are needed. A zero voxel among zeros is not below anything but is above
        // nothing either, so it gives 0; a lone voxel of value 3 is above the zeros outside and
        // gives 1.
        bool below = false, above = false;
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              if (dx || dy || dz) {
                // Comparisons with NaN are false. A NaN centre therefore sets neither flag and
                // gives 0, and a NaN neighbour leaves both flags as they were.
                below = below || at(x, y, z) < at(x + dx, y + dy, z + dz);
                above = above || at(x, y, z) > at(x + dx, y + dy, z + dz);
              }
            }
          }
        }
        out.push_back(!below && above ? 1 : 0);
      }
    }
  }
  return out;
}

TEST_F(StackObject, LocalMaxAlter1CountsOutsideAsZero)
{
  // The fixed seed repeats the same stacks on every run, and only four distinct values make ties
  // between neighbours frequent.
  std::mt19937 rng(31);
  for (const Triple size : {Triple{1, 1, 1}, Triple{5, 1, 1}, Triple{4, 3, 2}, Triple{7, 6, 5}}) {
    Stack_Ptr s(Make_Stack(GREY16, size[0], size[1], size[2]));
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(rng() % 4);
    }
    Stack_Ptr m(Stack_Local_Max(s.get(), nullptr, STACK_LOCMAX_ALTER1));
    EXPECT_EQ(naive_alter1<uint16_t>(s.get()), std::vector<uint8_t>(m->array, m->array + vq_test::voxel_count(s.get())));
  }
  // A one-voxel rod of equal values: all of it; a constant positive block: its border only
  // when seen against the outside.
  Stack_Ptr rod(Make_Stack(FLOAT32, 6, 1, 1));
  std::fill(voxels<float>(rod.get()), voxels<float>(rod.get()) + 6, 1.0f);
  Stack_Ptr m(Stack_Local_Max(rod.get(), nullptr, STACK_LOCMAX_ALTER1));
  // Each voxel of the rod has zeros outside next to it, so each one is above some neighbour and
  // below none.
  EXPECT_EQ(std::vector<uint8_t>(6, 1), std::vector<uint8_t>(m->array, m->array + 6));
  // The same rod under STACK_LOCMAX_NONFLAT gives nothing: there the outside does not serve as a
  // lower neighbour.
  Stack_Ptr nonflat(Stack_Local_Max(rod.get(), nullptr, STACK_LOCMAX_NONFLAT));
  EXPECT_EQ(std::vector<uint8_t>(6, 0), std::vector<uint8_t>(nonflat->array, nonflat->array + 6));
}

// Real kinds: negative voxels lie below the zero outside, NaN voxels are never maxima and NaN
// neighbours are not compared.
TEST_F(StackObject, LocalMaxAlter1OnRealVoxels)
{
  std::mt19937 rng(32);
  // 0 and 1 are listed twice so that equal neighbours come up more often; one draw in eight is
  // NaN.
  const float values[] = {-2.0f, -0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 2.5f, NAN};
  for (const Triple size : {Triple{1, 1, 1}, Triple{3, 1, 1}, Triple{5, 4, 1}, Triple{6, 5, 4}}) {
    for (int round = 0; round < 5; ++round) {
      Stack_Ptr s(Make_Stack(FLOAT32, size[0], size[1], size[2]));
      for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
        voxels<float>(s.get())[i] = values[rng() % 8];
      }
      Stack_Ptr m(Stack_Local_Max(s.get(), nullptr, STACK_LOCMAX_ALTER1));
      EXPECT_EQ(naive_alter1<float>(s.get()), std::vector<uint8_t>(m->array, m->array + vq_test::voxel_count(s.get())))
          << size[0] << "x" << size[1] << "x" << size[2] << " round " << round;
    }
  }
  // A negative rod is below the outside everywhere.
  Stack_Ptr rod(Make_Stack(FLOAT64, 4, 1, 1));
  // -1 is below the 0 read outside, so no voxel of the rod can be a maximum although they are all
  // equal.
  std::fill(voxels<double>(rod.get()), voxels<double>(rod.get()) + 4, -1.0);
  Stack_Ptr m(Stack_Local_Max(rod.get(), nullptr, STACK_LOCMAX_ALTER1));
  EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(m->array, m->array + 4));
}

TEST_F(StackObject, ObjectToStackAndBack)
{
  // The bounding box runs over x 3..5, y -2..0 and z 5..7, so the stack is 3 x 3 x 3 and its
  // offset is the smallest corner, (3, -2, 5).
  Object_Ptr obj = make_object({{3, -2, 5}, {5, 0, 5}, {4, -1, 7}});
  int offset[3];
  Stack_Ptr s(Object_To_Stack_Bw(obj.get(), 7, offset));
  EXPECT_EQ((Triple{3, -2, 5}), (Triple{offset[0], offset[1], offset[2]}));
  EXPECT_EQ((Triple{3, 3, 3}), (Triple{s->width, s->height, s->depth}));
  EXPECT_EQ(GREY, s->kind);
  std::vector<uint8_t> want(27, 0);
  // Relative to the offset the voxels are (0, 0, 0), (2, 2, 0) and (1, 1, 2), which are indices 0,
  // 8 and 22.
  want[0] = want[2 + 3 * 2] = want[1 + 3 * 1 + 9 * 2] = 7;
  EXPECT_EQ(want, std::vector<uint8_t>(s->array, s->array + 27));

  // A margin is added on both sides of its axis: width 3 + 2 * 1 = 5 and depth 3 + 2 * 2 = 7,
  // while the offset moves down by one margin, to x = 2 and z = 3.
  const int margin[3] = {1, 0, 2};
  Stack_Ptr m(Object_To_Stack_Bwm(obj.get(), 1, margin, offset));
  EXPECT_EQ((Triple{2, -2, 3}), (Triple{offset[0], offset[1], offset[2]}));
  EXPECT_EQ((Triple{5, 3, 7}), (Triple{m->width, m->height, m->depth}));
  EXPECT_EQ(3, std::count(m->array, m->array + 5 * 3 * 7, 1));
  // The object's first voxel now sits at (1, 0, 2), the margins themselves, which is index 31.
  EXPECT_EQ(1, m->array[(2 * 3 + 0) * 5 + 1]);

  Object_Ptr empty(New_Object_3d());
  for (const Object_3d *none : {static_cast<const Object_3d *>(empty.get()), static_cast<const Object_3d *>(nullptr)}) {
    // The nines show that the offset is really written as zeros for an empty or null object, not
    // just left alone.
    offset[0] = offset[1] = offset[2] = 9;
    Stack_Ptr e(Object_To_Stack_Bw(none, 1, offset));
    EXPECT_EQ((Triple{1, 1, 1}), (Triple{e->width, e->height, e->depth}));
    EXPECT_EQ((Triple{0, 0, 0}), (Triple{offset[0], offset[1], offset[2]}));
    EXPECT_EQ(0, e->array[0]);
  }
  // The value's low byte.
  Stack_Ptr low(Object_To_Stack_Bw(obj.get(), 300, offset));
  // 300 is 256 + 44, so 44 is stored. This differs from Stack_Draw_Object_Bw, which clamps to the
  // range of the kind.
  EXPECT_EQ(3, std::count(low->array, low->array + 27, 44));
  EXPECT_EQ(24, std::count(low->array, low->array + 27, 0));
  const int negative[3] = {0, -1, 0};
  EXPECT_DEATH(Object_To_Stack_Bwm(obj.get(), 1, negative, offset), "data value error");
  // The x extent from INT_MIN to INT_MAX is 2^32 voxels, more than an int width can hold.
  Object_Ptr wide = make_object({{INT_MIN, 0, 0}, {INT_MAX, 0, 0}});
  EXPECT_DEATH(Object_To_Stack_Bw(wide.get(), 1, offset), "data value error");
}

TEST_F(StackObject, DrawObjectSkipsVoxelsOutside)
{
  // Only (0, 0, 0) and (3, 1, 1) lie inside the 4 x 2 x 2 stack. The others are one step outside
  // on a single axis, except INT_MIN, which is as far out as an int can go.
  Object_Ptr obj = make_object({{0, 0, 0}, {3, 1, 1}, {4, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, 0, 2}, {INT_MIN, 0, 0}});
  Stack_Ptr g(Make_Stack(GREY16, 4, 2, 2));
  std::fill(voxels<uint16_t>(g.get()), voxels<uint16_t>(g.get()) + 16, uint16_t{5});
  Stack_Draw_Object_Bw(g.get(), obj.get(), 70000);
  std::vector<uint16_t> want(16, 5);
  // (3, 1, 1) is the last voxel, index 15, and 70000 is clamped to the largest 16-bit value. The
  // other fourteen keep the background of 5.
  want[0] = want[15] = 65535;
  EXPECT_EQ(want, std::vector<uint16_t>(voxels<uint16_t>(g.get()), voxels<uint16_t>(g.get()) + 16));
  Stack_Ptr c(Make_Stack(COLOR, 4, 2, 2));
  memset(c->array, 0, 48);
  Stack_Draw_Object_C(c.get(), obj.get(), 1, 2, 3);
  // Two voxels are drawn with three nonzero components each. Byte 47 is the last component of
  // voxel 15.
  EXPECT_EQ(6, std::count_if(c->array, c->array + 48, [](uint8_t v) { return v != 0; }));
  EXPECT_EQ(3, c->array[47]);
  EXPECT_DEATH(Stack_Draw_Object_Bw(c.get(), obj.get(), 1), "data type error");
  EXPECT_DEATH(Stack_Draw_Object_Bw(g.get(), nullptr, 1), "null pointer error");
  EXPECT_DEATH(Stack_Draw_Object_Bw(nullptr, obj.get(), 1), "null pointer error");
  EXPECT_DEATH(Stack_Draw_Object_C(g.get(), obj.get(), 1, 2, 3), "data type error");
  EXPECT_DEATH(Stack_Draw_Object_C(c.get(), nullptr, 1, 2, 3), "null pointer error");
}

// The value as each kind stores it: integer kinds clamp to their range, real kinds keep it.
template <typename T>
void check_draw_values(const Object_3d *obj, int value, T stored)
{
  // Draws obj into a small stack filled with 7 and compares all of it with an expectation built
  // here, so both a wrong stored value and a write to the wrong voxel show.
  const int w = 3, h = 2, d = 2;
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w, h, d));
  std::fill(voxels<T>(s.get()), voxels<T>(s.get()) + w * h * d, T{7});
  Stack_Draw_Object_Bw(s.get(), obj, value);
  std::vector<T> want(w * h * d, T{7});
  for (size_t k = 0; k < obj->size; ++k) {
    const int *v = obj->voxels[k];
    // The same bounds the drawing has to respect: voxels outside are skipped, not moved to the
    // border.
    if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < w && v[1] < h && v[2] < d) {
      want[(v[2] * h + v[1]) * w + v[0]] = stored;
    }
  }
  EXPECT_EQ(want, std::vector<T>(voxels<T>(s.get()), voxels<T>(s.get()) + w * h * d)) << "value " << value;
}

TEST_F(StackObject, DrawObjectValuesByKind)
{
  // In the 3 x 2 x 2 stack, (2, 1, 1), (0, 1, 0) and (1, 1, 1) are inside, at indices 11, 3 and
  // 10; x = 3 and z = -1 are outside.
  Object_Ptr obj = make_object({{2, 1, 1}, {0, 1, 0}, {3, 0, 0}, {1, 0, -1}, {1, 1, 1}});
  check_draw_values<uint8_t>(obj.get(), 200, 200);
  check_draw_values<uint8_t>(obj.get(), 300, 255);
  check_draw_values<uint8_t>(obj.get(), -5, 0);
  check_draw_values<uint16_t>(obj.get(), 40000, 40000);
  check_draw_values<uint16_t>(obj.get(), -1, 0);
  check_draw_values<float>(obj.get(), -5, -5.0f);
  check_draw_values<double>(obj.get(), 70000, 70000.0);
  // A double holds INT_MIN exactly, so the expected value is not rounded.
  check_draw_values<double>(obj.get(), INT_MIN, static_cast<double>(INT_MIN));
}

TEST_F(StackObject, EllipseOutlineIsTheUnionOfItsTwentyEdges)
{
  const int w = 24, h = 22, d = 16;
  struct Case {
    double rx, ry, theta, psi, alpha, x, y, z;
  };
  // The second ellipse is centred close to the stack's border, and the third has radii below half
  // a voxel, so that neighbouring points can round to the same voxel.
  const Case cases[] = {{6, 3, 0.7, 0.3, 0.5, 12, 11, 8}, {8, 5, 1.3, -0.6, 2.0, 1, 20, 2}, {0.3, 0.2, 0, 0, 0, 5, 5, 5}};
  for (const Case &c : cases) {
    Local_Neuroseg_Ellipse e;
    Set_Local_Neuroseg_Ellipse(&e, c.rx, c.ry, c.theta, c.psi, c.alpha, 0, 0, c.x, c.y, c.z);
    Stack_Ptr s(Make_Stack(COLOR, w, h, d));
    memset(s->array, 0, vq_test::voxel_count(s.get()) * 3);
    Local_Neuroseg_Ellipse_Draw_Stack(&e, s.get(), 10, 20, 30);
    coordinate_3d_t pts[20];
    Local_Neuroseg_Ellipse_Points(&e, 20, 0.0, pts);
    std::set<size_t> want;
    for (int i = 0; i < 20; ++i) {
      // The remainder closes the ring: edge 19 runs from point 19 back to point 0.
      const double *p = pts[i], *q = pts[(i + 1) % 20];
      // Points are rounded to voxels before the line is traced, with halves going away from zero.
      // Tracing between unrounded ends could pass through other voxels.
      const Triple a = {static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])),
                        static_cast<int>(std::lround(p[2]))};
      const Triple b = {static_cast<int>(std::lround(q[0])), static_cast<int>(std::lround(q[1])),
                        static_cast<int>(std::lround(q[2]))};
      for (const Triple &v : vq_test::naive_line(a, b)) {
        // Clipping is done voxel by voxel after tracing, so an edge with an end outside the stack
        // still contributes the part that is inside.
        if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < w && v[1] < h && v[2] < d) {
          // A set, because consecutive edges share an end and would otherwise count that voxel
          // twice.
          want.insert((static_cast<size_t>(v[2]) * h + v[1]) * w + v[0]);
        }
      }
    }
    std::set<size_t> got;
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      const uint8_t *v = s->array + 3 * i;
      if (v[0] != 0 || v[1] != 0 || v[2] != 0) {
        // A marked voxel must carry the full colour; a voxel with only some components written
        // fails here.
        EXPECT_EQ((std::vector<uint8_t>{10, 20, 30}), std::vector<uint8_t>(v, v + 3));
        got.insert(i);
      }
    }
    // Without this, an outline lying wholly outside would let an empty drawing pass.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(want, got);
  }
  Stack_Ptr s(Make_Stack(COLOR, 8, 8, 8));
  memset(s->array, 0, 8 * 8 * 8 * 3);
  // Centres that cannot become an int voxel position: 3e9 is finite but larger than INT_MAX,
  // 2147483647. Such an outline draws nothing and the process goes on.
  for (double bad : {double(NAN), double(INFINITY), 3e9}) {
    Local_Neuroseg_Ellipse e;
    Set_Local_Neuroseg_Ellipse(&e, 2, 2, 0, 0, 0, 0, 0, bad, 4, 4);
    Local_Neuroseg_Ellipse_Draw_Stack(&e, s.get(), 1, 1, 1);
  }
  // The three attempts share one stack, so a single count shows that none of them wrote a byte.
  EXPECT_EQ(8 * 8 * 8 * 3, std::count(s->array, s->array + 8 * 8 * 8 * 3, 0));
  Local_Neuroseg_Ellipse e;
  Set_Local_Neuroseg_Ellipse(&e, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4);
  // Null arguments are reported and survived, unlike a wrong kind, which ends the process. The
  // calls are made in the order of the two messages.
  testing::internal::CaptureStderr();
  Local_Neuroseg_Ellipse_Draw_Stack(&e, nullptr, 1, 1, 1);
  Local_Neuroseg_Ellipse_Draw_Stack(nullptr, s.get(), 1, 1, 1);
  EXPECT_EQ("Null pointer: Null stack.\nWarning: exception thrown\n"
            "Null pointer: Null local segment.\nWarning: exception thrown\n",
            testing::internal::GetCapturedStderr());
  Stack_Ptr grey(Make_Stack(GREY, 8, 8, 8));
  EXPECT_DEATH(Local_Neuroseg_Ellipse_Draw_Stack(&e, grey.get(), 1, 1, 1), "data type error");
  // The kind is refused whatever the outline.
  Local_Neuroseg_Ellipse off;
  // A NaN centre would draw nothing, so only a kind check made independently of the outline can
  // end the process here.
  Set_Local_Neuroseg_Ellipse(&off, 2, 2, 0, 0, 0, 0, 0, NAN, 4, 4);
  EXPECT_DEATH(Local_Neuroseg_Ellipse_Draw_Stack(&off, grey.get(), 1, 1, 1), "data type error");
}

}  // namespace
