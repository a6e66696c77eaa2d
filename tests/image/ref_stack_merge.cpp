// Merging stack files against a numpy placement of the same raw tiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_image_io.h"
#include "vq_mc_stack.h"

namespace {

// Lets unique_ptr release a stack through Kill_Mc_Stack. unique_ptr does not call it for a null
// pointer, so a failed read or merge needs no special handling.
struct Mc_Killer {
  void operator()(Mc_Stack *m) const { Kill_Mc_Stack(m); }
};
using Mc_Ptr = std::unique_ptr<Mc_Stack, Mc_Killer>;

// A GREY16 record of seeded random values below 40000.
Mc_Ptr random_tile(int w, int h, int d, int channels, uint32_t seed)
{
  Mc_Ptr m(Make_Mc_Stack(GREY16, w, h, d, channels));
  std::mt19937 rng(seed);
  auto *v = reinterpret_cast<uint16_t *>(m->array);
  for (size_t i = 0; i < static_cast<size_t>(w) * h * d * channels; ++i) {
    // Values above 32767 come out wrong if they are treated as signed 16-bit numbers.
    v[i] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 39999)(rng));
  }
  return m;
}

struct Merge_Case {
  int option;
  std::vector<int> ds;  // empty: no downsampling
};

TEST(StackMergeReference, ThreeRawTilesAtNegativeAndPositiveOffsetsMatchNumpy)
{
  // Overlapping tiles of odd sizes, so that blocks are cut by the borders.
  const int sizes[3][3] = {{9, 7, 5}, {6, 8, 4}, {7, 5, 6}};
  // With the sizes above, the tiles together span x from -4 to 8, y from -3 to 10 and z from -2 to
  // 8 (ends excluded), which is a 12 x 13 x 10 box.
  std::vector<std::vector<int>> offsets = {{-4, 3, -2}, {2, -3, 1}, {0, 1, 2}};
  std::vector<const char *> names = {"merge0.raw", "merge1.raw", "merge2.raw"};
  for (int i = 0; i < 3; ++i) {
    Mc_Ptr tile = random_tile(sizes[i][0], sizes[i][1], sizes[i][2], 2, 40 + i);
    Write_Mc_Stack(names[i], tile.get(), nullptr);
  }
  // These rows point into the vectors of offsets, which must therefore not be resized or destroyed
  // before the last merge.
  std::vector<int *> offset_rows = {offsets[0].data(), offsets[1].data(), offsets[2].data()};
  // The last case passes factors of one explicitly, which is a different call from the null
  // pointer used for an empty ds.
  const Merge_Case cases[] = {
      {0, {}}, {1, {}}, {2, {}}, {0, {2, 2, 1}}, {1, {3, 1, 2}}, {2, {2, 3, 2}}, {2, {1, 1, 1}},
  };
  for (const Merge_Case &c : cases) {
    const std::string ds_text =
        c.ds.empty() ? "none" : std::to_string(c.ds[0]) + "," + std::to_string(c.ds[1]) + "," + std::to_string(c.ds[2]);
    SCOPED_TRACE("option " + std::to_string(c.option) + " ds " + ds_text);
    Mc_Ptr merged(Mc_Stack_Merge_F(names.data(), 3, offset_rows.data(), c.option, c.ds.empty() ? nullptr : c.ds.data()));
    ASSERT_NE(nullptr, merged);
    std::vector<std::string> args = {"numpy-merge.bin", std::to_string(c.option), ds_text};
    for (int i = 0; i < 3; ++i) {
      args.insert(args.end(), {names[i], std::to_string(offsets[i][0]), std::to_string(offsets[i][1]),
                               std::to_string(offsets[i][2])});
    }
    ASSERT_EQ(0, vq_test::run_python("image/ref_stack_merge.py", args));
    const std::string oracle = vq_test::read_file("numpy-merge.bin");
    ASSERT_GE(oracle.size(), 20u);
    int head[5];
    // The result opens with five 4-byte ints: kind, width, height, depth and channel count. The
    // voxels follow at byte 20.
    memcpy(head, oracle.data(), 20);
    EXPECT_EQ((std::vector<int>{merged->kind, merged->width, merged->height, merged->depth, merged->nchannel}),
              std::vector<int>(head, head + 5));
    const size_t bytes = Mc_Stack_Voxel_Number(merged.get()) * 2 * static_cast<size_t>(merged->nchannel);
    // Equal lengths must be established first, or the memcmp below could run past the end of the
    // shorter buffer.
    ASSERT_EQ(bytes, oracle.size() - 20);
    EXPECT_EQ(0, memcmp(oracle.data() + 20, merged->array, bytes));
  }
}

}  // namespace
