/*
 * Covers two pooled record types: an integer array object and a string workspace with a growing
 * buffer. The tests follow records through make, free and reuse, checking by pointer that a freed
 * record returns and by block size what its buffer really holds. Dumps are checked byte by byte
 * and then loaded again, and malformed ones must give null. The fixtures compare the number of
 * records in use before and after each test, so every record has to be freed or killed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "block_size.hpp"
#include "reference.hpp"
#include "vq_object_tmpl.h"
#include "vq_string_workspace.h"

namespace {

using vq_test::expect_block_size;

// Freeing lowers the usage count just as killing does, so a test may leave a record on the free
// list and still balance.
class ObjectPool : public testing::Test {
 protected:
  void SetUp() override { usage_ = Object_T_Usage(); }
  void TearDown() override { EXPECT_EQ(usage_, Object_T_Usage()); }
  int usage_ = 0;
};

TEST_F(ObjectPool, FreedNodeComesBackWithItsCapacityAndPackShrinksIt)
{
  Object_T *a = Make_Object_T(10);
  int *buffer = a->array;
  // Ten ints of 4 bytes.
  expect_block_size(40, buffer);
  Free_Object_T(a);
  Object_T *b = Make_Object_T(4);
  EXPECT_EQ(a, b);
  EXPECT_EQ(4, b->size);
  EXPECT_EQ(buffer, b->array);
  // The smaller request reuses the 40-byte buffer as it is; only Pack cuts it to the 16 bytes that
  // 4 ints need.
  expect_block_size(40, b->array);
  Pack_Object_T(b);
  expect_block_size(16, b->array);
  Kill_Object_T(b);
}

TEST_F(ObjectPool, NewNeverTakesFromTheFreeList)
{
  Object_T *a = Make_Object_T(3);
  Free_Object_T(a);
  EXPECT_EQ(usage_, Object_T_Usage());
  // New leaves the freed record on the list, so the Make below gets it back while this one starts
  // empty.
  Object_T *fresh = New_Object_T();
  EXPECT_NE(a, fresh);
  EXPECT_EQ(usage_ + 1, Object_T_Usage());
  EXPECT_EQ(0, fresh->size);
  EXPECT_EQ(nullptr, fresh->array);
  Object_T *again = Make_Object_T(2);
  EXPECT_EQ(a, again);
  EXPECT_EQ(usage_ + 2, Object_T_Usage());
  Kill_Object_T(again);
  Kill_Object_T(fresh);
}

TEST_F(ObjectPool, CopyHasItsOwnData)
{
  Object_T *a = Make_Object_T(3);
  for (int i = 0; i < 3; ++i) {
    a->array[i] = 10 * i + 1;
  }
  Object_T *b = Copy_Object_T(a);
  EXPECT_NE(a->array, b->array);
  EXPECT_EQ(3, b->size);
  // Written after the copy, so a shared buffer would show -5 where the copy must still hold 1.
  a->array[0] = -5;
  EXPECT_EQ(1, b->array[0]);
  EXPECT_EQ(21, b->array[2]);
  Kill_Object_T(a);
  Kill_Object_T(b);
}

TEST_F(ObjectPool, SetAsizeOnlyGivesABufferToARecordWithout)
{
  Object_T *a = New_Object_T();
  Set_Object_T_Asize(a, 24);
  ASSERT_NE(nullptr, a->array);
  expect_block_size(24, a->array);
  int *held = a->array;
  // A record that has a buffer keeps it, even when the new request is larger.
  Set_Object_T_Asize(a, 400);
  EXPECT_EQ(held, a->array);
  expect_block_size(24, a->array);
  Kill_Object_T(a);
}

TEST_F(ObjectPool, DumpLayoutAndRoundTrip)
{
  Object_T *a = Make_Object_T(3);
  a->array[0] = 7;
  a->array[1] = -1;
  a->array[2] = 0x01020304;
  // Padding must reach the file as zeros whatever the record holds there.
  memset(reinterpret_cast<char *>(a) + sizeof(int), 0xAB, 4);
  ASSERT_EQ(0, Save_Object_T(a, "obj.dump"));
  const std::string bytes = vq_test::read_file("obj.dump");
  // 8 bytes of data size, 8 for the record head with its padding, then three ints: 8 + 8 + 12 =
  // 28.
  ASSERT_EQ(28u, bytes.size());
  // The data size 12 and the element count 3, both with the lowest byte first.
  const unsigned char expected_head[16] = {12, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(expected_head, bytes.data(), 16));
  EXPECT_EQ(0, memcmp(a->array, bytes.data() + 16, 12));

  Object_T *b = Load_Object_T("obj.dump");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(3, b->size);
  EXPECT_EQ(0, memcmp(a->array, b->array, 12));
  Kill_Object_T(a);
  Kill_Object_T(b);
}

TEST_F(ObjectPool, EmptyRecordDumpsAsSixteenBytes)
{
  Object_T *a = Make_Object_T(0);
  ASSERT_EQ(0, Save_Object_T(a, "zero.dump"));
  // With no elements, the dump is the 16 header bytes alone, and loading it must give a record and
  // not null.
  EXPECT_EQ(16u, vq_test::read_file("zero.dump").size());
  Object_T *b = Load_Object_T("zero.dump");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, b->size);
  Kill_Object_T(a);
  Kill_Object_T(b);
}

TEST_F(ObjectPool, SaveReportsOpenAndWriteFailures)
{
  Object_T *a = Make_Object_T(3);
  // Clears the elements so that the save has defined data to write.
  memset(a->array, 0, 12);
  EXPECT_EQ(1, Save_Object_T(a, "no-such-dir/obj.dump"));
  // /dev/full accepts the open and fails the writes when the stream is flushed.
  EXPECT_EQ(1, Save_Object_T(a, "/dev/full"));
  EXPECT_EQ(nullptr, Load_Object_T("no-such-file.dump"));
  Kill_Object_T(a);
}

// Inherits the usage check, so a rejected dump that left a record in use would fail in TearDown.
class MalformedObjectDump : public ObjectPool, public testing::WithParamInterface<const char *> {};

TEST_P(MalformedObjectDump, IsRejectedWithoutKeepingARecord)
{
  const std::string path = std::string(VQ_TEST_DATA_DIR) + "/" + GetParam();
  // A missing file also loads as null, so without this check a wrong path would pass as a
  // rejection.
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(nullptr, Load_Object_T(path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedObjectDump,
                         testing::Values("object-t-dump-empty.bin", "object-t-dump-short-asize.bin",
                                         "object-t-dump-short-head.bin", "object-t-dump-truncated-data.bin",
                                         "object-t-dump-asize-mismatch.bin", "object-t-dump-negative-size.bin",
                                         "object-t-dump-trailing-bytes.bin",
                                         "object-t-dump-asize-beyond-file.bin"));

// The same balance check as for the integer objects, on the workspace pool's own counter.
class StringWorkspacePool : public testing::Test {
 protected:
  void SetUp() override { usage_ = String_Workspace_Usage(); }
  void TearDown() override { EXPECT_EQ(usage_, String_Workspace_Usage()); }
  int usage_ = 0;
};

TEST_F(StringWorkspacePool, NewConstructGrowAndClean)
{
  String_Workspace *sw = New_String_Workspace();
  EXPECT_EQ(nullptr, sw->array);
  EXPECT_EQ(nullptr, sw->iterator);
  EXPECT_EQ(0, sw->size);
  // An empty workspace grows to size 2 and later doubles to 4. The buffer has 4 * (size + 1)
  // bytes: 12 for size 2, 20 for size 4 and 40 for size 9.
  String_Workspace_Grow(sw);
  EXPECT_EQ(2, sw->size);
  EXPECT_EQ(sw->array, sw->iterator);
  expect_block_size(12, sw->array);
  strcpy(sw->array, "ab");
  String_Workspace_Grow(sw);
  EXPECT_EQ(4, sw->size);
  expect_block_size(20, sw->array);
  // Growing may move the buffer, but its text must survive.
  EXPECT_STREQ("ab", sw->array);
  String_Workspace_Realloc(sw, 9);
  expect_block_size(40, sw->array);
  Clean_String_Workspace(sw);
  EXPECT_EQ(nullptr, sw->array);
  EXPECT_EQ(0, sw->size);
  Kill_String_Workspace(sw);
}

TEST_F(StringWorkspacePool, GrowOfADefaultedWorkspaceKeepsItsBuffer)
{
  String_Workspace *sw = Make_String_Workspace(5);
  strcpy(sw->array, "hello");
  // Default resets the size and leaves the buffer attached, so size 0 does not mean that there is
  // nothing to release.
  Default_String_Workspace(sw);
  EXPECT_NE(nullptr, sw->array);
  EXPECT_EQ(0, sw->size);
  String_Workspace_Grow(sw);  // the leak checker sees a buffer dropped here
  EXPECT_EQ(2, sw->size);
  EXPECT_EQ(sw->array, sw->iterator);
  // The buffer is resized for the new size 2, although it was made for 5.
  expect_block_size(12, sw->array);
  Kill_String_Workspace(sw);
}

TEST_F(StringWorkspacePool, RecycledNodesWithStaleCapacityAreRegrown)
{
  String_Workspace *original = Make_String_Workspace(10);
  memset(original->array, 'a', 10);
  original->array[10] = '\0';

  // Copy records a capacity of 44 bytes; Realloc then shrinks the buffer behind the pool's back.
  String_Workspace *shrunk = Copy_String_Workspace(original);
  // Size 1 leaves 4 * 2 = 8 bytes, too few for the ten letters and their terminator. The next copy
  // reuses this record and has to enlarge the buffer before filling it.
  String_Workspace_Realloc(shrunk, 1);
  Free_String_Workspace(shrunk);
  String_Workspace *again = Copy_String_Workspace(original);
  EXPECT_EQ(shrunk, again);
  EXPECT_STREQ(original->array, again->array);

  // Clean leaves no buffer at all behind a recorded capacity.
  Clean_String_Workspace(again);
  Free_String_Workspace(again);
  String_Workspace *third = Copy_String_Workspace(original);
  EXPECT_EQ(again, third);
  EXPECT_STREQ(original->array, third->array);

  // A copy of a workspace that never had a buffer.
  String_Workspace *bare = New_String_Workspace();
  String_Workspace *bare_copy = Copy_String_Workspace(bare);
  EXPECT_EQ(0, bare_copy->size);
  EXPECT_EQ(nullptr, bare_copy->iterator);

  Kill_String_Workspace(bare_copy);
  Kill_String_Workspace(bare);
  // The names shrunk, again and third refer to one record, so it is killed once.
  Kill_String_Workspace(third);
  Kill_String_Workspace(original);
}

TEST_F(StringWorkspacePool, CopyDumpAndLoad)
{
  String_Workspace *sw = Make_String_Workspace(3);
  strcpy(sw->array, "xyz");
  // The iterator points into the buffer, so a copy has to keep its offset of 2 within its own
  // array instead of the address.
  sw->iterator = sw->array + 2;
  String_Workspace *copy = Copy_String_Workspace(sw);
  EXPECT_NE(sw->array, copy->array);
  EXPECT_STREQ("xyz", copy->array);
  EXPECT_EQ(copy->array + 2, copy->iterator);

  ASSERT_EQ(0, Save_String_Workspace(sw, "sw.dump"));
  // Sixteen header bytes followed by the buffer of 4 * (3 + 1) = 16 bytes.
  EXPECT_EQ(8u + 8u + 16u, vq_test::read_file("sw.dump").size());
  String_Workspace *loaded = Load_String_Workspace("sw.dump");
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(3, loaded->size);
  EXPECT_STREQ("xyz", loaded->array);

  String_Workspace *bare = New_String_Workspace();
  // Without a buffer there is nothing to dump, and the save reports 1.
  EXPECT_EQ(1, Save_String_Workspace(bare, "bare.dump"));
  Free_String_Workspace(copy);
  Kill_String_Workspace(bare);
  Kill_String_Workspace(loaded);
  Kill_String_Workspace(sw);
}

}  // namespace
