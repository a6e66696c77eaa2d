// The pooled voxel object record and the heap voxel record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "block_size.hpp"
#include "vq_object_3d.h"
#include "vq_voxel.h"

namespace {

using vq_test::expect_block_size;

// Compares the number of objects in use before and after each test, so a test must free or kill
// all that it makes. An object on the free list does not count as in use.
class Object3d : public testing::Test {
 protected:
  void SetUp() override { usage_ = Object_3d_Usage(); }
  void TearDown() override { EXPECT_EQ(usage_, Object_3d_Usage()); }
  int usage_ = 0;
};

TEST_F(Object3d, FreedObjectComesBackWithItsVoxelArrayAndPackShrinksIt)
{
  Object_3d *a = Make_Object_3d(10, 6);
  EXPECT_EQ(usage_ + 1, Object_3d_Usage());
  EXPECT_EQ(10u, a->size);
  EXPECT_EQ(6, a->conn);
  Voxel_t *voxels = a->voxels;
  // Ten voxels at 12 bytes each.
  expect_block_size(120, voxels);
  Free_Object_3d(a);
  EXPECT_EQ(usage_, Object_3d_Usage());

  Object_3d *b = Make_Object_3d(4, 26);
  EXPECT_EQ(a, b);
  EXPECT_EQ(voxels, b->voxels);
  EXPECT_EQ(4u, b->size);
  EXPECT_EQ(26, b->conn);
  // The recycled array keeps its 120 bytes although the object now has 4 voxels; Pack then cuts it
  // to 4 * 12 = 48.
  expect_block_size(120, b->voxels);
  Pack_Object_3d(b);
  expect_block_size(48, b->voxels);

  // Too small a recycled array is grown to the wanted size.
  Free_Object_3d(b);
  Object_3d *c = Make_Object_3d(30, 18);
  EXPECT_EQ(b, c);
  // The packed array held 4 voxels and 30 are wanted, so it has to grow to 360 bytes while the
  // record stays the same.
  expect_block_size(360, c->voxels);
  Kill_Object_3d(c);
}

TEST_F(Object3d, NewIsAlwaysFreshAndEmpty)
{
  Object_3d *a = Make_Object_3d(3, 6);
  Free_Object_3d(a);
  // New bypasses the free list. The freed object stays there and is what the following Make
  // returns.
  Object_3d *fresh = New_Object_3d();
  EXPECT_NE(a, fresh);
  EXPECT_EQ(usage_ + 1, Object_3d_Usage());
  EXPECT_EQ(0u, fresh->size);
  EXPECT_EQ(0, fresh->conn);
  EXPECT_EQ(nullptr, fresh->voxels);
  Object_3d *again = Make_Object_3d(1, 6);
  EXPECT_EQ(a, again);
  EXPECT_EQ(usage_ + 2, Object_3d_Usage());
  Kill_Object_3d(again);
  Kill_Object_3d(fresh);
  // Null is accepted by both release functions and leaves the usage count alone.
  Free_Object_3d(nullptr);
  Kill_Object_3d(nullptr);
}

TEST_F(Object3d, DefaultAndSetAsizeActOnlyWithoutAVoxelArray)
{
  Object_3d *held = Make_Object_3d(2, 26);
  // With a voxel array present the call changes nothing, so size and connectivity survive.
  Default_Object_3d(held);
  EXPECT_EQ(2u, held->size);
  EXPECT_EQ(26, held->conn);

  Object_3d *bare = New_Object_3d();
  bare->size = 5;
  bare->conn = 6;
  Default_Object_3d(bare);
  EXPECT_EQ(0u, bare->size);
  EXPECT_EQ(0, bare->conn);
  Set_Object_3d_Asize(bare, Object_3d_Asize(3));
  ASSERT_NE(nullptr, bare->voxels);
  expect_block_size(36, bare->voxels);
  Voxel_t *given = bare->voxels;
  // The object already holds an array, so the larger request is ignored and the 36-byte block
  // stays.
  Set_Object_3d_Asize(bare, 1200);
  EXPECT_EQ(given, bare->voxels);
  expect_block_size(36, bare->voxels);
  Kill_Object_3d(bare);
  Kill_Object_3d(held);
}

TEST_F(Object3d, CopyHasItsOwnVoxels)
{
  Object_3d *a = Make_Object_3d(3, 18);
  for (int i = 0; i < 3; ++i) {
    a->voxels[i][0] = i;
    a->voxels[i][1] = 10 + i;
    a->voxels[i][2] = -i;
  }
  Object_3d *b = Copy_Object_3d(a);
  EXPECT_EQ(usage_ + 2, Object_3d_Usage());
  EXPECT_NE(a->voxels, b->voxels);
  EXPECT_EQ(3u, b->size);
  EXPECT_EQ(18, b->conn);
  // Changing the original after the copy shows whether the voxels are shared: the copy must still
  // hold 10 + 1 = 11.
  a->voxels[1][1] = 99;
  EXPECT_EQ(11, b->voxels[1][1]);
  EXPECT_EQ(-2, b->voxels[2][2]);
  Kill_Object_3d(a);
  Kill_Object_3d(b);
}

TEST_F(Object3d, AsizeIsTwelveBytesPerVoxel)
{
  EXPECT_EQ(0u, Object_3d_Asize(0));
  EXPECT_EQ(12u, Object_3d_Asize(1));
  // A billion voxels need more bytes than 32 bits can express, so the multiplication must be done
  // in 64 bits.
  EXPECT_EQ(12000000000u, Object_3d_Asize(1000000000));
}

TEST_F(Object3d, PrintersAreByteExact)
{
  Object_3d *obj = Make_Object_3d(2, 26);
  obj->voxels[0][0] = 1;
  obj->voxels[0][1] = 2;
  obj->voxels[0][2] = 3;
  obj->voxels[1][0] = -4;
  obj->voxels[1][1] = 5;
  obj->voxels[1][2] = 6;
  testing::internal::CaptureStdout();
  Print_Object_3d(obj);
  Print_Object_3d_Info(obj);
  // A null object prints a line of its own in both printers.
  Print_Object_3d(nullptr);
  Print_Object_3d_Info(nullptr);
  EXPECT_EQ(
      "3D Object: 2 voxels with connectivity 26\n1, 2, 3\n-4, 5, 6\n"
      "3D Object: 2 voxels with connectivity 26\n"
      "Null 3D object\nNull 3D object\n",
      testing::internal::GetCapturedStdout());
  Kill_Object_3d(obj);
}

using Object3dDeathTest = Object3d;

// A voxel count whose byte size does not fit in 64 bits ends the process through the guarded
// allocator instead of handing out a short array.
TEST_F(Object3dDeathTest, ASizeBeyondSixtyFourBitsEndsTheProcess)
{
  // One voxel more than fits: the byte size is 2^64 + 8, which would wrap to 8, less than a single
  // voxel.
  EXPECT_EXIT(Make_Object_3d(SIZE_MAX / 12 + 1, 26), testing::ExitedWithCode(1), "Make_Object_3d:\n   Out of memory");
}

TEST(Voxel, MakeSetPrintAndKill)
{
  Voxel *v = Make_Voxel(1, -2, 3);
  EXPECT_EQ(1, v->x);
  EXPECT_EQ(-2, v->y);
  EXPECT_EQ(3, v->z);
  testing::internal::CaptureStdout();
  Print_Voxel(v);
  // The smallest int is written as a subtraction because 2147483648 does not fit in an int before
  // the minus sign applies.
  Set_Voxel(v, 0, 2147483647, -2147483647 - 1);
  Print_Voxel(v);
  EXPECT_EQ("Voxel: (1, -2, 3)\nVoxel: (0, 2147483647, -2147483648)\n", testing::internal::GetCapturedStdout());
  Kill_Voxel(v);
  Voxel *w = New_Voxel();
  Set_Voxel(w, 4, 5, 6);
  EXPECT_EQ(5, w->y);
  Delete_Voxel(w);
}

}  // namespace
