/*
 * Pins down the queries that read a Stack or Image header: dimensions, byte and channel counts,
 * emptiness, darkness, containment and pairwise comparison. Expected numbers are worked out by
 * hand from small shapes, and table rows cover boundary inputs such as null pointers and unknown
 * kinds. The darkness and identity tests also fill the voxel buffers, then change one voxel or
 * byte to flip the answer. Each test builds its own records, so the tests do not depend on one
 * another's order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_image_attribute.h"
#include "vq_image_relation.h"
#include "vq_stack_attribute.h"
#include "vq_stack_relation.h"

namespace {

using vq_test::Image_Ptr;
using vq_test::Stack_Ptr;

class StackAttribute : public vq_test::Pool_Balanced_Test {};

TEST_F(StackAttribute, AccessorsAndCounts)
{
  Stack_Ptr s(Make_Stack(COLOR, 5, 4, 3));
  EXPECT_EQ(5, Stack_Width(s.get()));
  EXPECT_EQ(4, Stack_Height(s.get()));
  EXPECT_EQ(3, Stack_Depth(s.get()));
  EXPECT_EQ(COLOR, Stack_Kind(s.get()));
  EXPECT_EQ(20, Stack_Plane_Area(s.get()));
  // The plane area is 5 * 4 = 20, the volume 20 * 3 = 60, and at three bytes per COLOR voxel the
  // buffer takes 180 bytes.
  EXPECT_EQ(60u, Stack_Volume(s.get()));
  EXPECT_EQ(60u, Stack_Voxel_Number(s.get()));
  EXPECT_EQ(3, Stack_Channel_Number(s.get()));
  EXPECT_EQ(3u, Stack_Voxel_Bsize(s.get()));
  EXPECT_EQ(180u, Stack_Array_Bsize(s.get()));

  const Stack *null_stack = nullptr;
  EXPECT_EQ(0, Stack_Width(null_stack));
  EXPECT_EQ(0, Stack_Height(null_stack));
  EXPECT_EQ(0, Stack_Depth(null_stack));
  EXPECT_EQ(0, Stack_Kind(null_stack));
  EXPECT_EQ(0, Stack_Plane_Area(null_stack));
  EXPECT_EQ(0u, Stack_Volume(null_stack));
  EXPECT_EQ(0u, Stack_Voxel_Bsize(null_stack));

  // The byte count follows the header: 2 * 2 * 2 GREY voxels give 8, then 1 * 3 * 4 FLOAT64 voxels
  // give 12 * 8 = 96. Both stay within the 180 bytes the stack was made for.
  Stack_Set_Attribute(s.get(), 2, 2, 2, GREY);
  EXPECT_EQ(8u, Stack_Array_Bsize(s.get()));
  Stack_Set_Width(s.get(), 1);
  Stack_Set_Height(s.get(), 3);
  Stack_Set_Depth(s.get(), 4);
  Stack_Set_Kind(s.get(), FLOAT64);
  EXPECT_EQ(96u, Stack_Array_Bsize(s.get()));
  EXPECT_EQ(1, Stack_Channel_Number(s.get()));
  // The kind returns to the one the stack was made with before its pointer releases it.
  Stack_Set_Kind(s.get(), COLOR);
}

TEST_F(StackAttribute, VoxelByteSizes)
{
  const struct {
    int kind;
    size_t bsize;
  } cases[] = {{GREY, 1}, {GREY16, 2}, {COLOR, 3}, {FLOAT32, 4}, {FLOAT64, 8}, {0, 0}, {5, 0}, {-1, 0}};
  for (const auto &c : cases) {
    // The buffer is null, so the size has to come from the kind alone.
    Stack s = {c.kind, 1, 1, 1, nullptr, nullptr};
    EXPECT_EQ(c.bsize, Stack_Voxel_Bsize(&s)) << "kind " << c.kind;
  }
}

TEST_F(StackAttribute, ContainPointAndEmptiness)
{
  Stack_Ptr s(Make_Stack(GREY, 3, 2, 1));
  EXPECT_EQ(1, Stack_Contain_Point(s.get(), 0, 0, 0));
  EXPECT_EQ(1, Stack_Contain_Point(s.get(), 2, 1, 0));
  // Coordinates run from 0 to size - 1: x = 2 is the last of three columns, x = 3 is outside.
  EXPECT_EQ(0, Stack_Contain_Point(s.get(), 3, 1, 0));
  EXPECT_EQ(0, Stack_Contain_Point(s.get(), 0, -1, 0));
  EXPECT_EQ(0, Stack_Contain_Point(s.get(), 0, 0, 1));

  // A null pointer does not count as empty.
  EXPECT_EQ(0, Stack_Is_Empty(nullptr));
  EXPECT_EQ(0, Stack_Is_Empty(s.get()));
  // Gives the records a non-null buffer, so the first three rows are empty through width 0, height
  // 0 or kind 0 alone.
  uint8_t byte = 0;
  const Stack cases[] = {
      {GREY, 0, 2, 2, nullptr, &byte},
      {GREY, 2, 0, 2, nullptr, &byte},
      {0, 2, 2, 2, nullptr, &byte},
      {GREY, 2, 2, 2, nullptr, nullptr},
  };
  for (const Stack &c : cases) {
    EXPECT_EQ(1, Stack_Is_Empty(&c)) << c.kind << " " << c.width << "x" << c.height;
  }
  // A zero depth by itself does not make a stack empty.
  const Stack no_depth = {GREY, 1, 1, 0, nullptr, &byte};
  EXPECT_EQ(0, Stack_Is_Empty(&no_depth));
}

TEST_F(StackAttribute, DarkStacks)
{
  Stack_Ptr f(Make_Stack(FLOAT32, 2, 1, 1));
  // Dark means no voxel above zero, so negative values pass and a single 0.5 ends it.
  const float neg[2] = {-1.0f, -1.0f};
  memcpy(f->array, neg, sizeof neg);
  EXPECT_EQ(1, Stack_Is_Dark(f.get()));
  vq_test::voxels<float>(f.get())[1] = 0.5f;
  EXPECT_EQ(0, Stack_Is_Dark(f.get()));

  Stack_Ptr g(Make_Stack(GREY16, 3, 1, 1));
  memset(g->array, 0, 6);
  EXPECT_EQ(1, Stack_Is_Dark(g.get()));
  vq_test::voxels<uint16_t>(g.get())[2] = 1;
  EXPECT_EQ(0, Stack_Is_Dark(g.get()));

  Stack_Ptr c(Make_Stack(COLOR, 1, 1, 1));
  memset(c->array, 200, 3);
  // The voxels are bright, yet COLOR gives 1 with a message on stderr. Capture has to start before
  // the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, Stack_Is_Dark(c.get()));
  EXPECT_EQ("Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n", testing::internal::GetCapturedStderr());
}

TEST_F(StackAttribute, ImageAttributes)
{
  Image_Ptr im(Make_Image(COLOR, 4, 3));
  EXPECT_EQ(3, Image_Channel_Number(im.get()));
  EXPECT_EQ(12u, Image_Pixel_Number(im.get()));
  EXPECT_EQ(3, Image_Pixel_Bsize(im.get()));
  EXPECT_EQ(36u, Image_Array_Bsize(im.get()));
  Image_Ptr g(Make_Image(GREY16, 4, 3));
  EXPECT_EQ(1, Image_Channel_Number(g.get()));
  EXPECT_EQ(24u, Image_Array_Bsize(g.get()));
}

TEST_F(StackAttribute, StackRelations)
{
  Stack_Ptr a(Make_Stack(GREY, 2, 2, 2));
  Stack_Ptr b(Make_Stack(GREY, 2, 2, 2));
  Stack_Ptr other_kind(Make_Stack(GREY16, 2, 2, 2));
  Stack_Ptr other_depth(Make_Stack(GREY, 2, 2, 3));
  memset(a->array, 7, 8);
  memset(b->array, 7, 8);
  memset(other_kind->array, 7, 16);

  // Same attribute needs both size and kind to match, and identical needs equal voxels as well.
  // Two nulls match in every column, a null and a stack in none.
  struct Case {
    const Stack *s1, *s2;
    int same_size, same_kind, same_attribute, identical;
  } const cases[] = {
      {a.get(), b.get(), 1, 1, 1, 1},
      {a.get(), other_kind.get(), 1, 0, 0, 0},
      {a.get(), other_depth.get(), 0, 1, 0, 0},
      {nullptr, nullptr, 1, 1, 1, 1},
      {a.get(), nullptr, 0, 0, 0, 0},
      {nullptr, a.get(), 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.same_size, Stack_Same_Size(c.s1, c.s2));
    EXPECT_EQ(c.same_kind, Stack_Same_Kind(c.s1, c.s2));
    EXPECT_EQ(c.same_attribute, Stack_Same_Attribute(c.s1, c.s2));
    EXPECT_EQ(c.identical, Stack_Identical(c.s1, c.s2));
  }
  // Byte 7 is the last of eight, so the comparison must reach the end of the buffer.
  b->array[7] = 8;
  EXPECT_EQ(0, Stack_Identical(a.get(), b.get()));
  EXPECT_EQ(1, Stack_Same_Attribute(a.get(), b.get()));
}

TEST_F(StackAttribute, ImageRelations)
{
  Image_Ptr a(Make_Image(FLOAT32, 2, 3));
  Image_Ptr b(Make_Image(FLOAT32, 2, 3));
  // Holds six pixels like the 2 x 3 images, so comparing pixel counts would not tell them apart.
  Image_Ptr wide(Make_Image(FLOAT32, 3, 2));
  memset(a->array, 0, 24);
  memset(b->array, 0, 24);
  EXPECT_EQ(1, Image_Identical(a.get(), b.get()));
  EXPECT_EQ(1, Image_Same_Kind(a.get(), wide.get()));
  EXPECT_EQ(0, Image_Same_Size(a.get(), wide.get()));
  EXPECT_EQ(0, Image_Same_Attribute(a.get(), wide.get()));
  EXPECT_EQ(1, Image_Same_Attribute(nullptr, nullptr));
  EXPECT_EQ(1, Image_Same_Kind(nullptr, nullptr));
  EXPECT_EQ(0, Image_Same_Kind(a.get(), nullptr));
  EXPECT_EQ(0, Image_Same_Attribute(nullptr, a.get()));
  b->array[23] = 1;
  EXPECT_EQ(0, Image_Identical(a.get(), b.get()));
}

}  // namespace
