// Voxel forms, the stack's foreground as a voxel list, voxel lists as objects, and the
// 26-connected digital line.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "object_support.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_voxel.h"
#include "vq_voxel_list.h"

namespace {

using vq_test::list_voxels;
using vq_test::make_object;
using vq_test::Object_Ptr;
using vq_test::object_voxels;
using vq_test::Stack_Ptr;
using vq_test::Triple;
using vq_test::Voxel_List_Ptr;

class VoxelTest : public vq_test::Object_Pool_Balanced_Test {};

// Returns the voxels in the order the object stores them, so callers can check direction as well
// as content. The connectivity check is EXPECT because a fatal gtest assertion cannot be used in a
// function that returns a value.
std::vector<Triple> line(Triple a, Triple b)
{
  const Voxel_t v1 = {a[0], a[1], a[2]};
  const Voxel_t v2 = {b[0], b[1], b[2]};
  Object_Ptr obj(Line_To_Object_3d(v1, v2));
  EXPECT_EQ(26, obj->conn);
  return object_voxels(obj.get());
}

// A line runs from the end that is smaller on its longest axis, so the first two cases expect one
// list for both directions. From 0,0,0 to 3,1,0 the true y is 1/3 at x = 1 and 2/3 at x = 2, so y
// steps at x = 2.
TEST_F(VoxelTest, LineTable)
{
  struct Case {
    Triple a, b;
    std::vector<Triple> expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {3, 1, 0}, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}},
      {{3, 1, 0}, {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}},
      {{0, 0, 0}, {0, 0, 5}, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}}},
      {{0, 0, 0}, {2, 2, 2}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
      {{4, -2, 7}, {4, -2, 7}, {{4, -2, 7}}},
      // dy = dz > dx: y controls, from the smaller y.
      {{1, 3, 0}, {0, 0, 3}, {{0, 0, 3}, {0, 1, 2}, {1, 2, 1}, {1, 3, 0}}},
      // dx = dy > dz: x controls; an error term of 0 steps.
      {{0, 0, 0}, {-2, 2, 1}, {{-2, 2, 1}, {-1, 1, 0}, {0, 0, 0}}},
      // Ends at the int limits: no extent overflows.
      {{INT_MAX - 2, INT_MIN, 0}, {INT_MAX, INT_MIN + 1, 0}, {{INT_MAX - 2, INT_MIN, 0}, {INT_MAX - 1, INT_MIN + 1, 0}, {INT_MAX, INT_MIN + 1, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a[0] << "," << c.a[1] << "," << c.a[2] << " -> " << c.b[0] << ","
                                    << c.b[1] << "," << c.b[2]);
    EXPECT_EQ(c.expected, line(c.a, c.b));
  }
}

// Seeded random end pairs: the properties of a 26-connected Bresenham line, and each voxel within
// half a voxel of the real line along both minor axes.
TEST_F(VoxelTest, RandomLinesAreCentredTwentySixConnectedAndSymmetric)
{
  std::mt19937 rng(3210);
  std::uniform_int_distribution<int> coord(-40, 40);
  for (int trial = 0; trial < 2000; ++trial) {
    const Triple a = {coord(rng), coord(rng), coord(rng)};
    // Every seventh trial uses equal ends, a one-voxel line that random draws would hardly ever
    // produce.
    const Triple b = trial % 7 == 0 ? a : Triple{coord(rng), coord(rng), coord(rng)};
    const std::vector<Triple> v = line(a, b);
    ASSERT_EQ(v, line(b, a));
    const int d[3] = {std::abs(b[0] - a[0]), std::abs(b[1] - a[1]), std::abs(b[2] - a[2])};
    // Ties go to x before y and to y before z: extents 2,2,1 give x and 1,3,3 give y, while z
    // needs to be strictly longest. The checks below depend on this matching the library's choice.
    const int axis = d[2] > std::max(d[0], d[1]) ? 2 : (d[1] > d[0] && d[1] >= d[2] ? 1 : 0);
    ASSERT_EQ(static_cast<size_t>(d[axis]) + 1, v.size());
    // Ordered by the controlling axis alone; the other two coordinates may fall from lo to hi.
    const Triple &lo = a[axis] <= b[axis] ? a : b;
    const Triple &hi = a[axis] <= b[axis] ? b : a;
    ASSERT_EQ(lo, v.front());
    ASSERT_EQ(hi, v.back());
    for (size_t i = 0; i < v.size(); ++i) {
      ASSERT_EQ(lo[axis] + static_cast<int>(i), v[i][axis]);
      if (i > 0) {
        for (int k = 0; k < 3; ++k) {
          ASSERT_LE(std::abs(v[i][k] - v[i - 1][k]), 1);
        }
      }
      // Equal ends have no extent to divide by.
      if (d[axis] > 0) {
        const double t = static_cast<double>(i) / d[axis];
        for (int k = 0; k < 3; ++k) {
          // The bound of 0.5 is reached when the true line passes midway between two voxels; 1e-12
          // absorbs the rounding of the double arithmetic.
          ASSERT_LE(std::fabs(v[i][k] - (lo[k] + t * (hi[k] - lo[k]))), 0.5 + 1e-12)
              << "voxel " << i << " axis " << k;
        }
      }
    }
  }
}

// Standard form swaps x with the controlling axis, then swaps the ends if x would fall. For 0,0,9
// -> 1,2,0 the axis is z, giving 9,0,0 -> 0,2,1; x falls, so order is 1 and the line becomes 0,2,1
// -> 9,0,0.
TEST_F(VoxelTest, StandardisationAndItsInverse)
{
  struct Case {
    Triple start, end;
    int axis, order;
    Triple std_start, std_end;
  };
  const Case cases[] = {
      {{0, 0, 0}, {3, 1, 0}, 0, 0, {0, 0, 0}, {3, 1, 0}},
      {{3, 1, 0}, {0, 0, 0}, 0, 1, {0, 0, 0}, {3, 1, 0}},
      {{0, 0, 0}, {1, 3, 3}, 1, 0, {0, 0, 0}, {3, 1, 3}},
      {{0, 0, 9}, {1, 2, 0}, 2, 1, {0, 2, 1}, {9, 0, 0}},
      {{5, 5, 5}, {5, 5, 5}, 0, 0, {5, 5, 5}, {5, 5, 5}},
  };
  for (const Case &c : cases) {
    Voxel_t s = {c.start[0], c.start[1], c.start[2]};
    Voxel_t e = {c.end[0], c.end[1], c.end[2]};
    Voxel_Graph_Conversion vgc = {-1, -1};
    voxel_graph_line_standarize(s, e, &vgc);
    EXPECT_EQ(c.axis, vgc.control_axis);
    EXPECT_EQ(c.order, vgc.order);
    EXPECT_EQ(c.std_start, (Triple{s[0], s[1], s[2]}));
    EXPECT_EQ(c.std_end, (Triple{e[0], e[1], e[2]}));
    voxel_graph_line_inverse_conversion(s, &vgc);
    voxel_graph_line_inverse_conversion(e, &vgc);
    // The inverse undoes the axis swap but not the swap of ends, so with order 1 the restored `s`
    // is the original end.
    const Triple &first = c.order ? c.end : c.start;
    const Triple &second = c.order ? c.start : c.end;
    EXPECT_EQ(first, (Triple{s[0], s[1], s[2]}));
    EXPECT_EQ(second, (Triple{e[0], e[1], e[2]}));
  }
  Object_Ptr obj = make_object({{1, 2, 3}, {4, 5, 6}});
  // Control axis 2 swaps x and z in each voxel of the object, so 1,2,3 becomes 3,2,1.
  const Voxel_Graph_Conversion vgc = {2, 0};
  voxel_graph_line_inverse_conversion_object(obj.get(), &vgc);
  EXPECT_EQ((std::vector<Triple>{{3, 2, 1}, {6, 5, 4}}), object_voxels(obj.get()));
}

TEST_F(VoxelTest, TvoxelFormsAndPrints)
{
  Voxel_t a;
  Set_Tvoxel(a, 1, -2, 3);
  Voxel_t b;
  Copy_Tvoxel(b, a);
  Voxel v;
  Tvoxel_To_Voxel(b, &v);
  EXPECT_EQ(1, v.x);
  EXPECT_EQ(-2, v.y);
  EXPECT_EQ(3, v.z);
  // Changed between the two conversions, so the copy back has to write `b` for the next check to
  // pass.
  v.z = 9;
  Voxel_To_Tvoxel(&v, b);
  EXPECT_EQ((Triple{1, -2, 9}), (Triple{b[0], b[1], b[2]}));
  EXPECT_EQ("1, -2, 9\n", vq_test::stdout_of([&] { Print_Tvoxel(b); }));
  EXPECT_EQ("Voxel: (1, -2, 9)\n", vq_test::stdout_of([&] { Print_Voxel(&v); }));
}

// Builds a stack that is zero except at the given linear indices, where index = x + w * (y + h *
// z). In a 4 by 3 by 2 stack, index 9 is voxel 1,2,0. The indices are not checked against the
// stack's size.
template <typename T>
Stack_Ptr stack_with(int w, int h, int d, const std::vector<std::pair<size_t, T>> &set)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w, h, d));
  std::fill(vq_test::voxels<T>(s.get()), vq_test::voxels<T>(s.get()) + vq_test::voxel_count(s.get()), T{0});
  for (const auto &[i, v] : set) {
    vq_test::voxels<T>(s.get())[i] = v;
  }
  return s;
}

// The list runs from the highest linear index down, whatever order the voxels were set in: 11, 6
// and 0 in a 2 by 2 by 3 stack give 1,1,2, then 0,1,1, then 0,0,0.
TEST_F(VoxelTest, StackForegroundRunsFromTheLastVoxel)
{
  {
    Stack_Ptr s = stack_with<uint8_t>(4, 3, 2, {{5, 1}, {9, 200}});
    Voxel_List_Ptr list(Stack_To_Voxel_List(s.get()));
    EXPECT_EQ((std::vector<Triple>{{1, 2, 0}, {1, 1, 0}}), list_voxels(list.get()));
  }
  {
    Stack_Ptr s = stack_with<uint16_t>(2, 2, 3, {{0, 65535}, {11, 1}, {6, 2}});
    Voxel_List_Ptr list(Stack_To_Voxel_List(s.get()));
    EXPECT_EQ((std::vector<Triple>{{1, 1, 2}, {0, 1, 1}, {0, 0, 0}}), list_voxels(list.get()));
  }
  {
    // Float kinds: only values above 0 count (negative, -0 and NaN are background).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Stack_Ptr s = stack_with<float>(3, 1, 1, {{0, -1.0f}, {1, nan}, {2, 1e-30f}});
    Voxel_List_Ptr list(Stack_To_Voxel_List(s.get()));
    EXPECT_EQ((std::vector<Triple>{{2, 0, 0}}), list_voxels(list.get()));
    Stack_Ptr neg = stack_with<double>(2, 2, 1, {{0, -2.0}, {3, -0.0}});
    // A stack without foreground gives null, which is also the empty list.
    EXPECT_EQ(nullptr, Stack_To_Voxel_List(neg.get()));
  }
  Stack_Ptr color(Make_Stack(COLOR, 2, 1, 1));
  EXPECT_EQ(nullptr, Stack_To_Voxel_List(color.get()));
  // The error code tells an unsupported kind from a stack that merely has no foreground, since
  // both return null.
  EXPECT_EQ(EXCEPTION_THROWN, Get_Error_Code());
  EXPECT_EQ(nullptr, Stack_To_Voxel_List(nullptr));
}

TEST_F(VoxelTest, VoxelListToObjectCases)
{
  Voxel_List *raw = nullptr;
  for (int i = 0; i < 4; ++i) {
    // Each voxel is added at the head, so the list, and the object made from it, runs from the
    // last voxel added to the first.
    Voxel_List_Add(&raw, Make_Voxel(i, 10 + i, 20 + i));
  }
  Voxel_List_Ptr list(raw);
  const std::vector<Triple> expected = {{3, 13, 23}, {2, 12, 22}, {1, 11, 21}, {0, 10, 20}};

  EXPECT_EQ(nullptr, Voxel_List_To_Object_3d(nullptr, nullptr));

  // Without a target, a new object is made with connectivity 0, and the caller owns it.
  Object_Ptr made(Voxel_List_To_Object_3d(list.get(), nullptr));
  EXPECT_EQ(0, made->conn);
  EXPECT_EQ(expected, object_voxels(made.get()));

  Object_Ptr bare(New_Object_3d());
  // A nonzero start value shows that filling an object without voxels resets its connectivity to
  // 0.
  bare->conn = 6;
  EXPECT_EQ(bare.get(), Voxel_List_To_Object_3d(list.get(), bare.get()));
  EXPECT_EQ(0, bare->conn);
  EXPECT_EQ(expected, object_voxels(bare.get()));

  // A target that already holds as many voxels as the list is overwritten in place and keeps its
  // connectivity.
  Object_Ptr same = make_object({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 18);
  EXPECT_EQ(same.get(), Voxel_List_To_Object_3d(list.get(), same.get()));
  EXPECT_EQ(18, same->conn);
  EXPECT_EQ(expected, object_voxels(same.get()));

  const std::vector<Triple> three = {{7, 7, 7}, {8, 8, 8}, {9, 9, 9}};
  // Three voxels against a list of four: a size mismatch is refused, and both the object and the
  // list stay as they were.
  Object_Ptr other = make_object(three, 6);
  EXPECT_EQ(nullptr, Voxel_List_To_Object_3d(list.get(), other.get()));
  EXPECT_EQ(three, object_voxels(other.get()));
  EXPECT_EQ(6, other->conn);
  EXPECT_EQ(4, Voxel_List_Length(list.get()));

  Object_Ptr empty(New_Object_3d());
  // A null list also returns null when a target is given, and the target stays empty.
  EXPECT_EQ(nullptr, Voxel_List_To_Object_3d(nullptr, empty.get()));
  EXPECT_EQ(0u, empty->size);
  EXPECT_EQ(nullptr, empty->voxels);
}

}  // namespace
