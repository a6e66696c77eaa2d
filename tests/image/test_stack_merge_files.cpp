// Merging stack files: tiles written by the library's own writers, placed relative to the
// smallest offset, and the refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::Stack_Ptr;

// Lets unique_ptr give a multichannel stack back through Kill_Mc_Stack instead of delete, also
// when an ASSERT leaves a test early.
struct Mc_Killer {
  void operator()(Mc_Stack *m) const { Kill_Mc_Stack(m); }
};
using Mc_Ptr = std::unique_ptr<Mc_Stack, Mc_Killer>;

// Takes the count of multichannel stacks before the test and expects the same count after it. The
// test body's Mc_Ptr locals are gone by TearDown, so a difference points to a stack that was made
// and not killed.
class StackMergeFiles : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    mc_ = Mc_Stack_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(mc_, Mc_Stack_Usage());
    Pool_Balanced_Test::TearDown();
  }
  int mc_ = 0;
};

// Tile t's voxel (x, y, z) is 1 + 50 t + (x + 2 y + 3 z) mod 40: tiles never share a value.
Stack_Ptr tile(int t, int w, int h, int d, int kind = GREY)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // x runs fastest, then y, then z. The cast to size_t comes first so that the products are
        // not formed in int.
        const size_t i = (static_cast<size_t>(z) * h + y) * w + x;
        // For tiles 0, 1 and 2 the values lie in 1..40, 51..90 and 101..140: they fit a byte, and
        // 0 is left to mean a voxel that no tile covers.
        const int v = 1 + 50 * t + (x + 2 * y + 3 * z) % 40;
        if (kind == GREY) {
          s->array[i] = static_cast<uint8_t>(v);
        } else {
          reinterpret_cast<uint16_t *>(s->array)[i] = static_cast<uint16_t>(v);
        }
      }
    }
  }
  return s;
}

TEST_F(StackMergeFiles, TiffTilesAtNegativeAndPositiveOffsetsLandRelativeToTheMinimum)
{
  const int sizes[3][3] = {{5, 4, 3}, {4, 6, 2}, {3, 3, 4}};
  int offsets[3][3] = {{-3, 2, 0}, {1, -2, -1}, {0, 0, 2}};
  std::vector<Stack_Ptr> tiles;
  const char *names[3] = {"tile0.tif", "tile1.tif", "tile2.tif"};
  for (int t = 0; t < 3; ++t) {
    tiles.push_back(tile(t, sizes[t][0], sizes[t][1], sizes[t][2]));
    Write_Stack(names[t], tiles.back().get());
  }
  // The merge takes an array of pointers to offset triples, so each row of the table is handed
  // over by its address.
  int *rows[3] = {offsets[0], offsets[1], offsets[2]};
  Mc_Ptr merged(Mc_Stack_Merge_F(names, 3, rows, STACK_MERGE_OVERWRITE, nullptr));
  ASSERT_NE(nullptr, merged);
  // x spans -3..4, y -2..5, z -1..5.
  ASSERT_EQ((std::vector<int>{GREY, 8, 8, 7, 1}),
            (std::vector<int>{merged->kind, merged->width, merged->height, merged->depth, merged->nchannel}));
  // Each voxel holds the last tile covering it, found by a search over the tiles.
  for (int z = 0; z < 7; ++z) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        int want = 0;
        for (int t = 0; t < 3; ++t) {
          // The merged origin is the smallest offset on each axis, (-3, -2, -1). Merged x = 4 is
          // therefore x = 1 in the files' frame, which is column 4 of tile 0 and column 0 of tile
          // 1.
          const int tx = x - 3 - offsets[t][0], ty = y - 2 - offsets[t][1], tz = z - 1 - offsets[t][2];
          if (tx >= 0 && ty >= 0 && tz >= 0 && tx < sizes[t][0] && ty < sizes[t][1] && tz < sizes[t][2]) {
            want = 1 + 50 * t + (tx + 2 * ty + 3 * tz) % 40;
          }
        }
        ASSERT_EQ(want, merged->array[(z * 8 + y) * 8 + x]) << x << " " << y << " " << z;
      }
    }
  }
}

TEST_F(StackMergeFiles, DownsampledTilesOfSeveralChannelsMatchTheMergeOfDownsampledRecords)
{
  // Two-channel raw tiles: merging the files with ds equals merging records downsampled in memory.
  Mc_Ptr a(Make_Mc_Stack(GREY16, 7, 5, 3, 2));
  Mc_Ptr b(Make_Mc_Stack(GREY16, 4, 6, 5, 2));
  for (Mc_Stack *m : {a.get(), b.get()}) {
    auto *v = reinterpret_cast<uint16_t *>(m->array);
    for (size_t i = 0; i < Mc_Stack_Voxel_Number(m) * 2; ++i) {
      // The remainder stays below 60000, so the cast to 16 bits loses nothing. Adding the width, 7
      // or 4, gives the two tiles different values at the same index.
      v[i] = static_cast<uint16_t>((i * 7919 + static_cast<size_t>(m->width)) % 60000);
    }
  }
  Write_Mc_Stack("ds0.raw", a.get(), nullptr);
  Write_Mc_Stack("ds1.raw", b.get(), nullptr);
  int o0[3] = {-6, 0, 3}, o1[3] = {2, -4, 1};
  int *rows[2] = {o0, o1};
  const char *names[2] = {"ds0.raw", "ds1.raw"};
  const int ds[3] = {2, 3, 2};
  Mc_Ptr merged(Mc_Stack_Merge_F(names, 2, rows, STACK_MERGE_MAX, ds));
  ASSERT_NE(nullptr, merged);
  // These arguments are the factors less one: 1, 2, 1 here stands for ds 2, 3, 2. Partial blocks
  // at the far end count, so width 7 becomes 4 and height 5 becomes 2.
  Mc_Stack *small[2] = {Mc_Stack_Downsample_Mean(a.get(), 1, 2, 1, nullptr),
                        Mc_Stack_Downsample_Mean(b.get(), 1, 2, 1, nullptr)};
  // The same offsets serve both merges undivided: they count voxels of the reduced tiles, not of
  // the files.
  Mc_Ptr want(Mc_Stack_Merge(small, 2, rows, STACK_MERGE_MAX));
  Kill_Mc_Stack(small[0]);
  Kill_Mc_Stack(small[1]);
  // Reduced sizes 4 x 2 x 2 and 2 x 2 x 3: x spans -6..3, y -4..1, z 1..4.
  ASSERT_EQ((std::vector<int>{10, 6, 4, 2}), (std::vector<int>{merged->width, merged->height, merged->depth, merged->nchannel}));
  ASSERT_EQ((std::vector<int>{want->width, want->height, want->depth}),
            (std::vector<int>{merged->width, merged->height, merged->depth}));
  // Voxels of one channel, times 2 channels, times 2 bytes.
  EXPECT_EQ(0, memcmp(want->array, merged->array, Mc_Stack_Voxel_Number(want.get()) * 2 * 2));
}

TEST_F(StackMergeFiles, RefusalsPrintTheReasonAndLeaveNothingBehind)
{
  Stack_Ptr grey = tile(0, 4, 3, 2);
  Stack_Ptr grey16 = tile(1, 4, 3, 2, GREY16);
  Write_Stack("refuse8.tif", grey.get());
  Write_Stack("refuse16.tif", grey16.get());
  int o0[3] = {0, 0, 0}, o1[3] = {1, 1, 1};
  int *rows[2] = {o0, o1};
  // An empty ds is passed as a null pointer, meaning no downsampling. The message must match the
  // whole of standard error, newline included.
  struct Case {
    const char *name;
    std::vector<const char *> files;
    std::vector<int> ds;
    const char *message;
  };
  const Case cases[] = {
      {"ds x 0", {"refuse8.tif", "refuse8.tif"}, {0, 1, 1}, "Mc_Stack_Merge_F: downsampling factor below 1\n"},
      {"ds z -2", {"refuse8.tif", "refuse8.tif"}, {1, 1, -2}, "Mc_Stack_Merge_F: downsampling factor below 1\n"},
      {"missing first", {"absent.tif", "refuse8.tif"}, {}, "Mc_Stack_Merge_F: tile file not found\n"},
      {"missing second", {"refuse8.tif", "absent.raw"}, {}, "Mc_Stack_Merge_F: tile file not found\n"},
      {"kinds differ", {"refuse8.tif", "refuse16.tif"}, {}, "Mc_Stack_Merge_F: tile differs in kind\n"},
      {"unknown format", {"refuse8.tif", "refuse8.unknown"}, {}, "Mc_Stack_Merge_F: tile file cannot be read\n"},
  };
  // This file has to exist before the loop, or its case would end in the missing-file message
  // instead of the unreadable one.
  Write_Stack("refuse8.unknown", grey.get());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    Mc_Stack *m = Mc_Stack_Merge_F(c.files.data(), 2, rows, STACK_MERGE_OVERWRITE, c.ds.empty() ? nullptr : c.ds.data());
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, m);
  }
  // No tiles at all gives null, and the null name and offset arrays are accepted with a count of
  // 0.
  EXPECT_EQ(nullptr, Mc_Stack_Merge_F(nullptr, 0, nullptr, STACK_MERGE_OVERWRITE, nullptr));
}

// Offsets at both ends of int on x give a result 2^32 + 2 wide, which an int cast would take
// for 2: refused before anything is made.
TEST(StackMergeFilesDeath, AResultWiderThanAnIntIsADataValueError)
{
  // The tile is written before EXPECT_DEATH, so the child process finds it on disk and dies from
  // the width alone.
  Stack_Ptr small = tile(0, 3, 2, 1);
  Write_Stack("wide.tif", small.get());
  int o0[3] = {INT_MIN, 0, 0}, o1[3] = {INT_MAX, 0, 0};
  int *rows[2] = {o0, o1};
  const char *names[2] = {"wide.tif", "wide.tif"};
  EXPECT_DEATH(Mc_Stack_Merge_F(names, 2, rows, STACK_MERGE_OVERWRITE, nullptr), "data value error");
}

}  // namespace
