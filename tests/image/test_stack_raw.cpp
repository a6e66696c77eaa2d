// The raw stack format and its packbits-difference variant: byte layout, the size layouts and
// endian codes, channel roads, the run decoders, and the malformed files named after their defect.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "input_kinds.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_attribute.h"
#include "vq_stack_raw.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Lets unique_ptr hand a multichannel stack back through Kill_Mc_Stack.
struct Mc_Killer {
  void operator()(Mc_Stack *m) const { Kill_Mc_Stack(m); }
};
using Mc_Ptr = std::unique_ptr<Mc_Stack, Mc_Killer>;

// Checks that the multichannel stacks made in a test are killed by its end, on top of the balance
// checked by the base class. Tests that hold such stacks rely on Mc_Ptr so that an early return
// does not upset the count.
class StackRaw : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    mc_ = Mc_Stack_Usage();
  }
  void TearDown() override
  {
    Pool_Balanced_Test::TearDown();
    EXPECT_EQ(mc_, Mc_Stack_Usage());
  }

 private:
  int mc_ = 0;
};

// Returns a temporary string, so data(x).c_str() is good only within the full expression that uses
// it. Store the string first when the pointer has to last longer.
std::string data(const char *name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

// The values of tests/data/make_raw_files.py: runs of 10 of a repeat, a +2 ramp, a -3 ramp and
// scattered values.
uint32_t sample_value(int64_t i, int bits)
{
  // The values are worked out in 64 bits and reduced to the voxel width at the end. For example i
  // = 13 is step 3 of block 1 and gives 37 + 6 = 43; i = 25 is step 5 of block 2 and gives 74 - 15
  // = 59.
  const int64_t m = int64_t{1} << bits;
  const int64_t block = i / 10, j = i % 10;
  int64_t v = 0;
  switch (block % 4) {
  case 0:
    v = block * 37;
    break;
  case 1:
    v = block * 37 + j * 2;
    break;
  case 2:
    v = block * 37 - j * 3;
    break;
  default:
    // The products leave the 32-bit range already at block 3, hence the LL constant.
    v = block * 2654435761LL + j * 40503;
  }
  // The double remainder lands in 0..m - 1 for any sign of v, since % keeps the sign of its left
  // operand.
  return static_cast<uint32_t>(((v % m) + m) % m);
}

std::string bytes_of(const std::string &path) { return vq_test::read_file(path); }

// A stream of bytes as a FILE for the decoders.
struct Stream {
  // Owned by the Stream. A copy would close the same file twice, so the tests build each Stream in
  // place.
  FILE *fp;
  explicit Stream(const std::vector<uint8_t> &bytes)
  {
    fp = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), fp);
    // Writing leaves the position at the end; without the rewind a decoder would meet the end of
    // file at once.
    rewind(fp);
  }
  ~Stream() { fclose(fp); }
};

TEST_F(StackRaw, WrittenGreyStackIsHeaderThenVoxels)
{
  Stack_Ptr s = vq_test::random_stack<uint8_t>(10, 20, 5, 3);
  Write_Raw_Stack("grey.raw", s.get());
  const std::string b = bytes_of("grey.raw");
  // The header is 24 bytes of magic, 1 of endian code, 2 of voxel size and four 4-byte sizes: 43
  // bytes. The voxels are 10 * 20 * 5 = 1000 bytes.
  ASSERT_EQ(43u + 1000u, b.size());
  EXPECT_EQ("raw_image_stack_by_kwarm", b.substr(0, 24));
  EXPECT_EQ('L', b[24]);
  // The length is given because the second byte is a zero, which would end a plain C string after
  // one character.
  EXPECT_EQ(std::string("\x01\x00", 2), b.substr(25, 2));
  int32_t sizes[4];
  // Byte 27 is not aligned for int32_t, so the sizes are copied out rather than read through a
  // cast pointer.
  memcpy(sizes, b.data() + 27, 16);
  EXPECT_EQ((std::vector<int32_t>{10, 20, 5, 1}), std::vector<int32_t>(sizes, sizes + 4));
  EXPECT_EQ(0, memcmp(b.data() + 43, s->array, 1000));
  Stack_Ptr back(Read_Raw_Stack("grey.raw"));
  EXPECT_EQ(0, memcmp(back->array, s->array, 1000));
  int size[3] = {0, 0, 0};
  Raw_Size("grey.raw", size);
  EXPECT_EQ((std::vector<int>{10, 20, 5}), std::vector<int>(size, size + 3));
}

TEST_F(StackRaw, EveryKindRoundTripsAcrossChunks)
{
  // The test build moves voxels in 4 KiB chunks: these cross several.
  Stack_Ptr g16 = vq_test::random_stack<uint16_t>(33, 29, 7, 4);
  Stack_Ptr f32 = vq_test::random_stack<float>(17, 13, 11, 5);
  Stack_Ptr f64 = vq_test::random_stack<double>(9, 8, 13, 6);
  // The bodies are 13398, 9724 and 7488 bytes long, none of them a multiple of 4096, so each ends
  // in a partly filled chunk.
  for (Stack *s : {g16.get(), f32.get(), f64.get()}) {
    SCOPED_TRACE(s->kind);
    Write_Raw_Stack("kind.raw", s);
    EXPECT_EQ(43 + Stack_Array_Bsize(s), bytes_of("kind.raw").size());
    // The file has one channel, and channel 5 still gives it: the number is not held against a
    // single-channel file.
    Stack_Ptr back(Read_Raw_Stack_C("kind.raw", 5));
    ASSERT_EQ(s->kind, back->kind);
    EXPECT_EQ(0, memcmp(back->array, s->array, Stack_Array_Bsize(s)));
    Mc_Ptr mc(Read_Mc_Stack("kind.raw", -1));
    ASSERT_NE(nullptr, mc);
    EXPECT_EQ(1, mc->nchannel);
    EXPECT_EQ(0, memcmp(mc->array, s->array, Stack_Array_Bsize(s)));
  }
}

TEST_F(StackRaw, ColorIsStoredAsThreeGreyChannels)
{
  Stack_Ptr c(Make_Stack(COLOR, 23, 19, 11));
  std::mt19937 rng(8);
  for (size_t i = 0; i < 3u * 23 * 19 * 11; ++i) {
    c->array[i] = static_cast<uint8_t>(rng());
  }
  Write_Raw_Stack("color.raw", c.get());
  const std::string b = bytes_of("color.raw");
  const size_t n = 23u * 19 * 11;
  ASSERT_EQ(43 + 3 * n, b.size());
  int32_t channels;
  // The channel count is the fourth size, at byte 27 + 12.
  memcpy(&channels, b.data() + 39, 4);
  EXPECT_EQ(3, channels);
  // The stored voxel size is that of one component, 1, not the 3 bytes of a COLOR voxel.
  EXPECT_EQ(1, b[25]);
  for (size_t i = 0; i < n; i += 97) {
    for (int k = 0; k < 3; ++k) {
      // In memory the components of a voxel lie side by side, at 3 * i + k. In the file each
      // component is a whole volume of n bytes, so the writer has to separate them and the reader
      // to weave them together again.
      ASSERT_EQ(static_cast<char>(c->array[3 * i + k]), b[43 + k * n + i]);
    }
  }
  Stack_Ptr back(Read_Raw_Stack("color.raw"));
  ASSERT_EQ(COLOR, back->kind);
  EXPECT_EQ(0, memcmp(back->array, c->array, 3 * n));
  // Asking for one channel gives a GREY stack of that component instead of a COLOR one.
  Stack_Ptr green(Read_Raw_Stack_C("color.raw", 1));
  ASSERT_EQ(GREY, green->kind);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(c->array[3 * i + 1], green->array[i]) << i;
  }
  // A COLOR plane is gathered from three places in the file, one in each channel's volume. The
  // expected bytes are contiguous in memory, starting at 3 * 6 * 23 * 19.
  Stack_Ptr plane(Read_Raw_Stack_Slice("color.raw", 6));
  ASSERT_EQ(COLOR, plane->kind);
  EXPECT_EQ(0, memcmp(plane->array, c->array + 3u * 6 * 23 * 19, 3u * 23 * 19));
}

TEST_F(StackRaw, SlicesComeFromTheirOffset)
{
  Stack_Ptr s = vq_test::random_stack<uint16_t>(7, 6, 9, 10);
  Write_Raw_Stack("slices.raw", s.get());
  const std::string b = bytes_of("slices.raw");
  for (int z : {0, 4, 8}) {
    Stack_Ptr p(Read_Raw_Stack_Slice("slices.raw", z));
    ASSERT_EQ(1, p->depth);
    // A plane takes 7 * 6 * 2 = 84 bytes, so plane 4 starts at byte 43 + 336 = 379.
    EXPECT_EQ(0, memcmp(p->array, b.data() + 43 + z * 7 * 6 * 2, 7 * 6 * 2)) << z;
  }
  // The first indices outside 0..8 on either side.
  for (int z : {-1, 9}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, Read_Raw_Stack_Slice("slices.raw", z));
    EXPECT_EQ("Read_Raw_Stack_Slice: slice out of range\n", testing::internal::GetCapturedStderr());
  }
}

TEST_F(StackRaw, HeadersInBothSizeLayoutsAndEndianCodes)
{
  // The files differ in the width of the sizes, the byte order and the kind. A single loop can
  // check them because their voxels follow formulas in the index over all channels.
  struct Case {
    const char *name;
    int kind, w, h, d, c;
  } cases[] = {
      {"raw-uint16-sizes-6x5x4.raw", GREY16, 6, 5, 4, 1},
      {"raw-uint16-sizes-big-endian-6x5x4x2.raw", GREY16, 6, 5, 4, 2},
      {"raw-int32-sizes-big-endian-3x4x2x3.raw", GREY, 3, 4, 2, 3},
      {"raw-int32-sizes-3x4x2x2-float.raw", FLOAT32, 3, 4, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Mc_Ptr m(Read_Mc_Stack(data(c.name).c_str(), -1));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(c.kind, m->kind);
    EXPECT_EQ(c.w, m->width);
    EXPECT_EQ(c.h, m->height);
    EXPECT_EQ(c.d, m->depth);
    EXPECT_EQ(c.c, m->nchannel);
    const size_t n = static_cast<size_t>(c.w) * c.h * c.d * c.c;
    for (size_t i = 0; i < n; ++i) {
      if (c.kind == GREY) {
        ASSERT_EQ(sample_value(static_cast<int64_t>(i), 8), m->array[i]) << i;
      } else if (c.kind == GREY16) {
        ASSERT_EQ(sample_value(static_cast<int64_t>(i), 16), reinterpret_cast<uint16_t *>(m->array)[i]) << i;
      } else {
        // The float file holds its own ramp instead of sample_value: -3, -2.5, -2 and so on, which
        // are exact in a float.
        ASSERT_EQ(static_cast<float>(i * 0.5 - 3), reinterpret_cast<float *>(m->array)[i]) << i;
      }
    }
    if (c.c > 1) {
      Mc_Ptr one(Read_Mc_Stack(data(c.name).c_str(), 1));
      ASSERT_EQ(1, one->nchannel);
      // The kind is used as the number of bytes per voxel. For the 3 x 4 x 2 x 2 float file n is
      // 48, so a channel is 24 * 4 = 96 bytes and channel 1 starts there.
      EXPECT_EQ(0, memcmp(one->array, m->array + n / c.c * c.kind, n / c.c * c.kind));
    }
    // The one-stack reader skips whole channels of the voxel size.
    if (c.c > 1) {
      Stack_Ptr last(Read_Raw_Stack_C(data(c.name).c_str(), c.c - 1));
      ASSERT_EQ(c.kind, last->kind);
      const size_t bytes = n / c.c * c.kind;
      EXPECT_EQ(0, memcmp(last->array, m->array + bytes * (c.c - 1), bytes));
    }
  }
  // The 16-bit sizes put the voxels at byte 35.
  Stack_Ptr s(Read_Raw_Stack(data("raw-uint16-sizes-6x5x4.raw").c_str()));
  // Each size is 2 bytes instead of 4, which takes 8 bytes off the 43-byte header. The body is 6 *
  // 5 * 4 * 2 = 240 bytes.
  EXPECT_EQ(0, memcmp(s->array, bytes_of(data("raw-uint16-sizes-6x5x4.raw")).data() + 35, 240));
  testing::internal::CaptureStderr();
  // Channels count from 0, so 2 is the first one beyond a two-channel file.
  EXPECT_EQ(nullptr, Read_Mc_Stack(data("raw-int32-sizes-3x4x2x2-float.raw").c_str(), 2));
  EXPECT_EQ("wrong channel: multi-channel image can not be read\n", testing::internal::GetCapturedStderr());
  // The one-stack roads on two channels: all of them, a channel beyond the count, or a plane.
  const std::string two = data("raw-int32-sizes-3x4x2x2-float.raw");
  // The three calls take different arguments but must fail in the same way, so they are wrapped as
  // functions and run through one loop.
  const std::function<Stack *()> refused[] = {
      [&] { return Read_Raw_Stack(two.c_str()); },
      [&] { return Read_Raw_Stack_C(two.c_str(), 2); },
      [&] { return Read_Raw_Stack_Slice(two.c_str(), 0); },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(i);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, refused[i]());
    EXPECT_EQ("unsupported format: multi-channel image can not be read\n", testing::internal::GetCapturedStderr());
  }
}

// Voxel i (over all channels) of the files built below: its bytes differ from one another, so a
// voxel left unswapped, or swapped at the wrong width, shows.
uint64_t pattern(uint64_t i, int kind)
{
  uint64_t v = 0;
  for (int b = 0; b < kind; ++b) {
    // Byte b of voxel i is (13 i + 41 b + 1) mod 256, with byte 0 the least significant. Voxel 0
    // of a GREY16 file has bytes 1 and 42, the value 0x2A01; swapped it would read 0x012A.
    v |= ((i * 13 + static_cast<uint64_t>(b) * 41 + 1) & 0xFF) << (8 * b);
  }
  return v;
}

// A raw file built byte by byte: the endian code, then the voxel size, the sizes (four uint16 or
// four int32) and the voxels pattern(i) in that code's byte order.
std::string raw_file(char code, int kind, const int (&size)[4], bool short_sizes)
{
  // Any code other than 'B' writes little-endian, and the sizes follow the same order as the
  // voxels.
  const bool big = code == 'B';
  std::string f = "raw_image_stack_by_kwarm";
  f += code;
  // Appends the low n bytes of v in the file's order: 0x2A01 as two bytes gives 2A 01 under 'B'
  // and 01 2A under 'L'.
  const auto put = [&](uint64_t v, int n) {
    for (int b = 0; b < n; ++b) {
      f += static_cast<char>((v >> (8 * (big ? n - 1 - b : b))) & 0xFF);
    }
  };
  // The voxel size takes 2 bytes in both layouts; only the four sizes after it change width.
  put(static_cast<uint64_t>(kind), 2);
  for (int k : size) {
    put(static_cast<uint64_t>(k), short_sizes ? 2 : 4);
  }
  const uint64_t n = static_cast<uint64_t>(size[0]) * size[1] * size[2] * size[3];
  // One running index over all channels, so channel c starts at pattern(c * w * h * d). The
  // readers' checks depend on this.
  for (uint64_t i = 0; i < n; ++i) {
    put(pattern(i, kind), kind);
  }
  return f;
}

// The first difference between array (count voxels of kind bytes, machine order) and pattern(first
// + j); empty when none.
std::string pattern_difference(const uint8_t *array, int kind, uint64_t first, uint64_t count)
{
  for (uint64_t j = 0; j < count; ++j) {
    // Cleared for each voxel, since memcpy fills only the low kind bytes on a little-endian
    // machine and the rest must be 0 for the comparison.
    uint64_t v = 0;
    memcpy(&v, array + j * static_cast<uint64_t>(kind), static_cast<size_t>(kind));
    // Comparing the bits as integers also works for the float kinds, where a pattern that happens
    // to be a NaN would not equal itself.
    if (v != pattern(first + j, kind)) {
      return "voxel " + std::to_string(j) + ": " + std::to_string(v) + " for " + std::to_string(pattern(first + j, kind));
    }
  }
  return "";
}

// Both byte orders on every reading road, in both size layouts: the values and sizes are the
// machine's whatever the file's order.
TEST_F(StackRaw, BothByteOrdersOnEveryRoad)
{
  const int w = 5, h = 3, d = 4;
  // n is 60 voxels in a channel and plane is 15. Both are 64-bit because they serve as start
  // indices for pattern().
  const uint64_t n = uint64_t{w} * h * d;
  const uint64_t plane = uint64_t{w} * h;
  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    for (char code : {'L', 'B'}) {
      for (bool short_sizes : {true, false}) {
        SCOPED_TRACE(std::string("kind ") + std::to_string(kind) + " code " + code + (short_sizes ? " uint16" : " int32"));
        // Both files are rebuilt for each combination under the same names, so a reader that kept
        // something from the previous file would show up here.
        const std::string one = raw_file(code, kind, {w, h, d, 1}, short_sizes);
        const std::string two = raw_file(code, kind, {w, h, d, 2}, short_sizes);
        ASSERT_TRUE(vq_test::write_file("one.raw", one.data(), one.size()));
        ASSERT_TRUE(vq_test::write_file("two.raw", two.data(), two.size()));
        // first is the pattern index of the first voxel that a reader returns: n = 60 for channel
        // 1 of two.raw, 2 * plane = 30 for plane 2 of one.raw.
        struct Road {
          const char *name;
          std::function<Stack *()> read;
          uint64_t first, count;  // the voxels of pattern() it gives
          int depth;
        } const stacks[] = {
            {"Read_Raw_Stack", [] { return Read_Raw_Stack("one.raw"); }, 0, n, d},
            {"Read_Raw_Stack_C one", [] { return Read_Raw_Stack_C("one.raw", 0); }, 0, n, d},
            {"Read_Raw_Stack_C two", [] { return Read_Raw_Stack_C("two.raw", 1); }, n, n, d},
            {"Read_Raw_Stack_Slice", [] { return Read_Raw_Stack_Slice("one.raw", 2); }, 2 * plane, plane, 1},
            {"Read_Stack_U", [] { return Read_Stack_U("one.raw"); }, 0, n, d},
            {"Read_Sc_Stack", [] { return Read_Sc_Stack("two.raw", 1); }, n, n, d},
        };
        for (const Road &r : stacks) {
          SCOPED_TRACE(r.name);
          // Ownership is taken before the assertions, so the stack is freed even when one of them
          // ends the test.
          Stack_Ptr s(r.read());
          ASSERT_NE(nullptr, s);
          EXPECT_EQ(kind, s->kind);
          EXPECT_EQ((std::vector<int>{w, h, r.depth}), (std::vector<int>{s->width, s->height, s->depth}));
          EXPECT_EQ("", pattern_difference(s->array, kind, r.first, r.count));
        }
        // -1 asks for both channels, 120 voxels from index 0; 1 asks for the second alone, 60
        // voxels from index 60.
        for (int channel : {-1, 1}) {
          SCOPED_TRACE(channel);
          Mc_Ptr m(Read_Mc_Stack("two.raw", channel));
          ASSERT_NE(nullptr, m);
          EXPECT_EQ(kind, m->kind);
          EXPECT_EQ(channel < 0 ? 2 : 1, m->nchannel);
          EXPECT_EQ("", pattern_difference(m->array, kind, channel < 0 ? 0 : n, channel < 0 ? 2 * n : n));
        }
        for (const auto &[name, size_of] :
             std::vector<std::pair<const char *, void (*)(const char *, int *)>>{{"Raw_Size", Raw_Size},
                                                                                 {"Stack_Size_F", Stack_Size_F}}) {
          // Starting from -1 shows that all three sizes are written. The channel count is not
          // among them.
          int size[3] = {-1, -1, -1};
          size_of("two.raw", size);
          EXPECT_EQ((std::vector<int>{w, h, d}), std::vector<int>(size, size + 3)) << name;
        }
      }
    }
  }
  // Three 1-byte channels of a big-endian file are a COLOR stack as in a little-endian one.
  const std::string rgb = raw_file('B', GREY, {w, h, d, 3}, false);
  ASSERT_TRUE(vq_test::write_file("rgb.raw", rgb.data(), rgb.size()));
  // The last reader gives only plane 0, so the loop below checks just that plane in each of the
  // three stacks.
  for (Stack *color : {Read_Raw_Stack("rgb.raw"), Read_Stack_U("rgb.raw"), Read_Raw_Stack_Slice("rgb.raw", 0)}) {
    Stack_Ptr s(color);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(COLOR, s->kind);
    for (uint64_t i = 0; i < plane; ++i) {
      for (uint64_t c = 0; c < 3; ++c) {
        // Channel c starts at c * n in the file, so pixel i takes its components from i, n + i and
        // 2 n + i.
        ASSERT_EQ(pattern(c * n + i, 1), s->array[3 * i + c]) << i << " " << c;
      }
    }
  }
  // Packbits-difference files keep their own reading: the same plain body under a ".pbd" name.
  for (int kind : {GREY, GREY16}) {
    for (char code : {'L', 'B'}) {
      SCOPED_TRACE(std::string("pbd kind ") + std::to_string(kind) + " code " + code);
      const std::string pbd = raw_file(code, kind, {w, h, d, 2}, false);
      ASSERT_TRUE(vq_test::write_file("two.pbd", pbd.data(), pbd.size()));
      Mc_Ptr m(Read_Mc_Stack("two.pbd", -1));
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(2, m->nchannel);
      EXPECT_EQ("", pattern_difference(m->array, kind, 0, 2 * n));
    }
  }
}

TEST_F(StackRaw, MultichannelWriterRoundTrips)
{
  Mc_Ptr m(Make_Mc_Stack(GREY16, 31, 17, 5, 3));
  std::mt19937 rng(12);
  // The count is in bytes: 2 per voxel, over three channels, 15810 in all. Filling byte by byte
  // gives both halves of a voxel random bits.
  for (size_t i = 0; i < 2u * 31 * 17 * 5 * 3; ++i) {
    m->array[i] = static_cast<uint8_t>(rng());
  }
  // The same calls write and read both formats; the file name decides which one is used, so only
  // the extension differs between the two halves of this test.
  Write_Mc_Stack("multi.kzmraw", m.get(), nullptr);
  Mc_Ptr back(Read_Mc_Stack("multi.kzmraw", -1));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(3, back->nchannel);
  EXPECT_EQ(0, memcmp(back->array, m->array, 2u * 31 * 17 * 5 * 3));
  Write_Mc_Stack("multi.tif", m.get(), nullptr);
  Mc_Ptr tiff(Read_Mc_Stack("multi.tif", -1));
  ASSERT_NE(nullptr, tiff);
  EXPECT_EQ(3, tiff->nchannel);
  EXPECT_EQ(0, memcmp(tiff->array, m->array, 2u * 31 * 17 * 5 * 3));
}

// A suite name ending in DeathTest makes googletest run it before the other suites, which suits
// tests that fork.
TEST(StackRawDeathTest, MalformedRawFilesEndAsStated)
{
  for (const char *name : {"raw-size-product-overflow.raw", "raw-negative-depth.raw", "raw-voxels-truncated.raw"}) {
    SCOPED_TRACE(name);
    const std::string path = data(name);
    // The short-read report goes to standard output: the child sends it to standard error.
    EXPECT_DEATH((dup2(2, 1), Read_Raw_Stack(path.c_str())), "actual readed voxel(.|\n)*read file error");
    // The result depends on the channel argument: one chosen channel of a damaged file ends the
    // process, while -1 for all channels returns null after a report on standard output.
    EXPECT_DEATH(Read_Mc_Stack(path.c_str(), 0), "read file error");
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, Read_Mc_Stack(path.c_str(), -1));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("num of voxel: "));
  }
  // The header promises 64 voxels and the file holds 60; the report must give both numbers, in
  // this order.
  EXPECT_DEATH((dup2(2, 1), Read_Raw_Stack(data("raw-voxels-truncated.raw").c_str())),
               "num of voxel: 64\nactual readed voxel: 60\n");
  for (const char *road : {"C", "slice", "size", "mc"}) {
    SCOPED_TRACE(road);
    const std::string path = data("raw-magic-wrong.raw");
    // A string rather than the char pointer, so that == below compares text and not addresses.
    const std::string r = road;
    // The statement runs in the child process, which picks one reader. Each of the four must
    // refuse the magic by itself.
    EXPECT_DEATH(
        {
          int size[3];
          if (r == "C") {
            Read_Raw_Stack_C(path.c_str(), 0);
          } else if (r == "slice") {
            Read_Raw_Stack_Slice(path.c_str(), 0);
          } else if (r == "size") {
            Raw_Size(path.c_str(), size);
          } else {
            Read_Mc_Stack(path.c_str(), -1);
          }
        },
        "file format error");
  }
}

// A device that takes no bytes: the writers end the process whether or not any voxel follows the
// header (the header alone fails only when its stream is closed).
TEST(StackRawDeathTest, WritesToAFullDeviceAreWriteErrors)
{
  // Three bytes are enough for the largest case, one COLOR voxel. The stacks only borrow this
  // array, so nothing is freed.
  uint8_t voxel[3] = {1, 2, 3};
  struct Case {
    const char *what;
    Stack stack;
  } cases[] = {
      {"no voxels", {GREY, 0, 4, 2, nullptr, voxel}},
      {"one voxel", {GREY, 1, 1, 1, nullptr, voxel}},
      {"one COLOR voxel", {COLOR, 1, 1, 1, nullptr, voxel}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // /dev/full accepts the open and fails when data reaches the device. A short header can sit in
    // the stream's buffer until then, so a writer that ignored the result of closing would miss
    // the failure.
    EXPECT_DEATH(Write_Raw_Stack("/dev/full", &c.stack), "write file error");
  }
}

// Goes through twelve files, three body forms by two widths by two byte orders, which hold the
// same sample values. A failing file is named by the trace.
TEST_F(StackRaw, PackbitsDifferenceFilesOfEveryBodyWidthAndOrder)
{
  for (const char *body : {"plain", "channels", "volume"}) {
    for (int bits : {8, 16}) {
      for (const char *order : {"little-endian", "big-endian"}) {
        const std::string name = std::string("pbd-") + body + "-" + std::to_string(bits) + "bit-" + order + "-5x4x3x2.pbd";
        SCOPED_TRACE(name);
        const std::string path = data(name.c_str());
        EXPECT_EQ(2, Kzmpbd_Channel_Number(path.c_str()));
        Mc_Ptr m(Read_Mc_Stack(path.c_str(), -1));
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(bits == 8 ? GREY : GREY16, m->kind);
        ASSERT_EQ(2, m->nchannel);
        ASSERT_EQ(5, m->width);
        ASSERT_EQ(3, m->depth);
        // 5 * 4 * 3 * 2 = 120 voxels, with the index running on from channel 0 into channel 1.
        for (int64_t i = 0; i < 120; ++i) {
          const uint32_t got = bits == 8 ? m->array[i] : reinterpret_cast<uint16_t *>(m->array)[i];
          ASSERT_EQ(sample_value(i, bits), got) << i;
        }
        Mc_Ptr second(Read_Kzmpbd(path.c_str(), 1));
        ASSERT_EQ(1, second->nchannel);
        // One channel is 60 voxels, so the second starts at byte 60 or 120 according to the width.
        EXPECT_EQ(0, memcmp(second->array, m->array + 60 * bits / 8, 60 * bits / 8));
      }
    }
  }
}

TEST_F(StackRaw, MalformedPackbitsDifferenceFilesGiveNullWithTheirMessage)
{
  // The message is a std::string because some of the expected texts contain the full path of the
  // file.
  struct Case {
    const char *name;
    std::string message;
  } cases[] = {
      {"pbd-endian-code-invalid.pbd", "File " + data("pbd-endian-code-invalid.pbd") + " does not have 'B' or 'L' as endian code.\n"},
      {"pbd-stream-length-past-eof.pbd", "Failed to read data.\n"},
      {"pbd-stream-truncated.pbd", "Failed to read data.\n"},
      {"pbd-voxels-beyond-stream.pbd", "Failed to read data.\n"},
      {"raw-magic-wrong.raw", "File " + data("raw-magic-wrong.raw") + " does not start with a recognizable kzm header.\n"},
      {"no-such-file.pbd", "Cannot open file " + data("no-such-file.pbd") + " for reading.\n"},
      {"mc-dump-truncated.bin", "File size 42 is too short for a kzm array file\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    // Read_Kzmpbd goes by the content: the names ending in .raw and .bin get as far as its header
    // checks too.
    EXPECT_EQ(nullptr, Read_Kzmpbd(data(c.name).c_str(), -1));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Kzmpbd(data("pbd-volume-8bit-little-endian-5x4x3x2.pbd").c_str(), 2));
  EXPECT_EQ("wrong channel: multi-channel image can not be read\n", testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  // 0 stands for a file whose header cannot be used. The message is captured only to keep it out
  // of the test's output.
  EXPECT_EQ(0, Kzmpbd_Channel_Number(data("pbd-endian-code-invalid.pbd").c_str()));
  testing::internal::GetCapturedStderr();
}

// A per-channel stream is decoded from its own bytes only: when the first stream is cut by one
// byte (its length too), its last run is not completed from the start of the next stream.
// Headers asking for a gigabyte of voxels over a few bytes of file are refused before anything of
// that size is allocated: each read finishes under a small memory limit (or, under the address
// sanitizer, with a small heap peak) and gives null.
TEST(StackRawInputs, HugeHeadersOverSmallFilesAllocateNothingOfTheirSize)
{
  std::string raw = "raw_image_stack_by_kwarm";
  raw += 'L';
  const int16_t kind = 1;
  // The sizes promise 10^9 one-byte voxels, while only 10 bytes of body follow.
  const int32_t sizes[4] = {1000, 1000, 1000, 1};
  raw.append(reinterpret_cast<const char *>(&kind), 2);
  raw.append(reinterpret_cast<const char *>(sizes), 16);
  raw.append(10, '\x07');
  ASSERT_TRUE(vq_test::write_file("huge.raw", raw.data(), raw.size()));
  struct Case {
    const char *what;
    std::function<Mc_Stack *()> read;
  } cases[] = {
      {"packbits-difference single stream", [] { return Read_Kzmpbd(data("pbd-voxels-beyond-stream.pbd").c_str(), -1); }},
      {"packbits-difference, one channel", [] { return Read_Kzmpbd(data("pbd-voxels-beyond-stream.pbd").c_str(), 0); }},
      {"raw, all channels", [] { return Read_Mc_Stack("huge.raw", -1); }},
  };
  // 256 MiB is well below the 10^9 bytes asked for, so allocating from the header alone could not
  // succeed within it.
  constexpr size_t limit = size_t{256} << 20;
  for (const Case &c : cases) {
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          // Flushed before standard output is redirected, so that text already buffered does not
          // end up in the diagnostics.
          fflush(stdout);
          dup2(2, 1);
          Mc_Stack *got = c.read();
          const std::string result = got == nullptr ? "null" : "record";
          Kill_Mc_Stack(got);
          return result;
        },
        30, limit);
    ASSERT_TRUE(run.finished) << c.what << ": " << run.how << "\n" << run.diagnostics;
    EXPECT_EQ("null", run.output) << c.what;
    EXPECT_LT(run.peak_heap, size_t{64} << 20) << c.what;
  }
}

// Rebuilds a good file with its first stream one byte shorter and its first length lowered to
// match. The lengths stay consistent with the file, so the fault shows only when the first stream
// is decoded.
TEST_F(StackRaw, AStreamCutShortDoesNotReadIntoTheNextOne)
{
  for (const char *name : {"pbd-channels-8bit-little-endian-5x4x3x2.pbd", "pbd-channels-16bit-big-endian-5x4x3x2.pbd"}) {
    SCOPED_TRACE(name);
    const std::string good = bytes_of(data(name));
    const bool swap = strstr(name, "big-endian") != nullptr;
    uint64_t length[2];
    memcpy(length, good.data() + 43, 16);
    for (uint64_t &l : length) {
      // The lengths are stored in the file's byte order, so those of the big-endian file are
      // swapped before use.
      l = swap ? __builtin_bswap64(l) : l;
    }
    // Confirms the layout used for cutting: a 43-byte header, two 8-byte lengths up to byte 59,
    // then the two streams.
    ASSERT_EQ(good.size(), 59 + length[0] + length[1]);
    // The reduced length goes back in the file's own byte order.
    const uint64_t cut = swap ? __builtin_bswap64(length[0] - 1) : length[0] - 1;
    std::string bad = good.substr(0, 43);
    bad.append(reinterpret_cast<const char *>(&cut), 8);
    bad.append(good, 51, 8);
    // Leaves out the stream's last byte, so the second stream now begins one byte earlier, where
    // the new length says.
    bad.append(good, 59, length[0] - 1);
    bad.append(good, 59 + length[0], length[1]);
    ASSERT_TRUE(vq_test::write_file("cut.pbd", bad.data(), bad.size()));
    // Reading all channels and reading channel 0 both need the damaged stream, so both give null.
    for (int channel : {-1, 0}) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(nullptr, Read_Kzmpbd("cut.pbd", channel)) << channel;
      EXPECT_EQ("Failed to read data.\n", testing::internal::GetCapturedStderr());
    }
    // The second stream is intact and still decodes. This shows that it is found through the
    // lengths and that the damage stays within channel 0.
    Mc_Ptr second(Read_Kzmpbd("cut.pbd", 1));
    Mc_Ptr whole(Read_Kzmpbd(data(name).c_str(), -1));
    ASSERT_NE(nullptr, second);
    const size_t bytes = 60u * static_cast<size_t>(whole->kind);
    EXPECT_EQ(0, memcmp(second->array, whole->array + bytes, bytes));
  }
}

TEST(StackRawDecoders, TheFormatsByteExamples)
{
  // Each stream is a series of code bytes with their payloads. In the first case 0x02 copies the
  // next three bytes, and 0x81 repeats the byte after it, 0x07, twice.
  struct Case {
    std::vector<uint8_t> stream;
    int width;
    // bswap swaps the two bytes of a 16-bit payload value: 01 02 gives 0x0102 with it and 0x0201
    // without. compatible selects another meaning for the delta fields: field 3 of a 2-bit run is
    // +2 normally but -1 in compatible mode, so 0x07 is followed by 0x09 or by 0x06.
    bool bswap, compatible;
    std::vector<uint32_t> values;
  } cases[] = {
      {{0x02, 0x0A, 0x0B, 0x0C, 0x81, 0x07}, 8, false, false, {0x0A, 0x0B, 0x0C, 0x07, 0x07}},
      {{0x02, 0x0A, 0x0B, 0x0C, 0x81, 0x07, 0x21, 0x03}, 8, false, false, {0x0A, 0x0B, 0x0C, 0x07, 0x07, 0x09}},
      {{0x02, 0x0A, 0x0B, 0x0C, 0x81, 0x07, 0x21, 0x03}, 8, false, true, {0x0A, 0x0B, 0x0C, 0x07, 0x07, 0x06}},
      // Four 2-bit fields a byte, lowest first: 0b11'10'01'00 gives deltas -1, 0, 1, 2.
      {{0x80, 0x10, 0x24, 0xE4}, 8, false, false, {0x10, 0x0F, 0x0F, 0x10, 0x12}},
      {{0xDF, 0x34, 0x12}, 16, false, false, {0x1234}},
      {{0xDF, 0x34, 0x12, 0xDF, 0x00, 0x00}, 16, false, false, {0x1234, 0}},
      {{0x00, 0x01, 0x02}, 16, true, false, {0x0102}},
      {{0x00, 0x01, 0x02}, 16, false, false, {0x0201}},
      {{0xE0, 0x01, 0x02}, 16, true, false, {0x0102, 0x0102}},
      // 3-bit fields, most significant bit first: 111 000 10|1 ... gives deltas 4, -3, 2.
      {{0x00, 0x10, 0x00, 0x22, 0xE2, 0x80}, 16, false, false, {0x10, 0x14, 0x11, 0x13}},
      // 4-bit fields, high nibble first; compatible mode: 0xF is 8 - 15 = -7, 0x8 is 8.
      {{0x00, 0x10, 0x00, 0x51, 0xF8}, 16, false, true, {0x10, 0x09, 0x11}},
      // 5-bit fields across bytes: 11111 00000 gives deltas 16, -15 in normal mode; the bits left
      // over in the last byte are dropped.
      {{0x00, 0x10, 0x00, 0xB8, 0xF8, 0x20}, 16, false, false, {0x10, 0x20, 0x11}},
      // Wrap-around at the voxel width.
      {{0x00, 0xFF, 0x21, 0x02}, 8, false, false, {0xFF, 0x00}},
      {{0x00, 0x00, 0x00, 0x20, 0x00}, 16, false, false, {0x0000, 0xFFFD}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case of " << c.values.size() << " values, width " << c.width);
    Stream s(c.stream);
    std::vector<uint32_t> got(c.values.size());
    size_t n = 0;
    if (c.width == 8) {
      std::vector<uint8_t> t(c.values.size());
      n = decompress_read8(s.fp, t.data(), t.size(), c.compatible);
      // Widened to 32 bits so that one comparison below serves both voxel widths.
      got.assign(t.begin(), t.end());
    } else {
      std::vector<uint16_t> t(c.values.size());
      n = decompress_read16(s.fp, t.data(), t.size(), c.bswap, c.compatible);
      got.assign(t.begin(), t.end());
    }
    // The decoders return the number of voxels written. The vector comparison alone would not
    // notice a wrong count.
    EXPECT_EQ(c.values.size(), n);
    EXPECT_EQ(c.values, got);
  }
}

TEST(StackRawDecoders, RepeatCountsAndCutsAtSize)
{
  Stream once(std::vector<uint8_t>{0xDF, 0x07, 0x00});
  // 0xAAAA marks voxels that no call has written. The vector is used for two calls, and the first
  // may change only t[0].
  std::vector<uint16_t> t(40, 0xAAAA);
  EXPECT_EQ(1u, decompress_read16(once.fp, t.data(), 1, 0, 0));
  EXPECT_EQ(7, t[0]);
  EXPECT_EQ(0xAAAA, t[1]);
  Stream many(std::vector<uint8_t>{0xFF, 0x07, 0x00});
  // Repeat codes count up from 0xDF for one voxel, so 0xFF stands for 0xFF - 0xDE = 33, fewer than
  // the 40 asked for.
  EXPECT_EQ(33u, decompress_read16(many.fp, t.data(), 40, 0, 0));
  EXPECT_EQ(7, t[32]);
  EXPECT_EQ(0xAAAA, t[33]);
  // A run is cut at the size asked for.
  Stream cut(std::vector<uint8_t>{0xFF, 0x05, 0x00});
  std::vector<uint16_t> five(5);
  // The run offers 33 voxels but the buffer holds 5. The decoder must stop at the size it was
  // given and return 5.
  EXPECT_EQ(5u, decompress_read16(cut.fp, five.data(), 5, 0, 0));
  // A stream ending inside a run leaves the run unwritten.
  Stream short8(std::vector<uint8_t>{0x00, 0x01, 0x05, 0x09, 0x0A});
  std::vector<uint8_t> t8(10, 0xEE);
  // 0x00 0x01 gives one voxel. Then 0x05 announces six literal bytes and only two follow, so the
  // count stays at 1 and not even those two are stored.
  EXPECT_EQ(1u, decompress_read8(short8.fp, t8.data(), 10, 0));
  EXPECT_EQ(0xEE, t8[1]);
  // Every run kind one byte short of its payload: the run is not written.
  struct Cut {
    std::vector<uint8_t> stream;
    int width;
    size_t asked, written;
  } cuts[] = {
      {{0x00, 0x05, 0x02, 0x0A, 0x0B}, 8, 4, 1},
      {{0x00, 0x05, 0x80}, 8, 3, 1},
      {{0x00, 0x05, 0x25, 0xE4}, 8, 6, 1},
      {{0x00, 0x05, 0x00, 0x01, 0x01, 0x00, 0x02}, 16, 3, 1},
      {{0x00, 0x05, 0x00, 0xDF, 0x01}, 16, 2, 1},
      {{0x00, 0x05, 0x00, 0x22, 0x11}, 16, 4, 1},
      {{0x00, 0x05, 0x00, 0x52, 0x11}, 16, 4, 1},
      {{0x00, 0x05, 0x00, 0xB9, 0x11}, 16, 4, 1},
  };
  for (const Cut &c : cuts) {
    // The code of the broken run comes after the first code and its single voxel: index 2 for
    // 8-bit streams and 3 for 16-bit ones.
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", code " << static_cast<int>(c.stream[c.width / 8 + 1]));
    Stream s(c.stream);
    // Both buffers are filled with a marker, so the voxel right after the written ones shows
    // whether a part of the broken run was stored.
    std::vector<uint16_t> t16(c.asked, 0xEEEE);
    std::vector<uint8_t> t(c.asked, 0xEE);
    const size_t n = c.width == 8 ? decompress_read8(s.fp, t.data(), c.asked, 0)
                                  : decompress_read16(s.fp, t16.data(), c.asked, 0, 0);
    EXPECT_EQ(c.written, n);
    if (c.width == 8) {
      EXPECT_EQ(0xEE, t[c.written]);
    } else {
      EXPECT_EQ(0xEEEE, t16[c.written]);
    }
  }
}

// Pipes, FIFOs, directories and devices have no size the readers can check blocks against: each
// reader gives null (the multichannel road of a raw name included) rather than reading or waiting
// for ever, whatever bytes arrive. The content is a well-formed file of each format.
TEST(StackRawInputs, StreamsThatAreNoRegularFilesGiveNull)
{
  // The bytes are read here, before any isolated run, so each kind of input can be given the same
  // well-formed content.
  const std::string pbd = bytes_of(data("pbd-channels-16bit-little-endian-5x4x3x2.pbd"));
  const std::string raw = bytes_of(data("raw-int32-sizes-3x4x2x2-float.raw"));
  Mc_Ptr m(Make_Mc_Stack(GREY, 2, 2, 1, 1));
  ASSERT_EQ(0, Save_Mc_Stack(m.get(), "dump.bin"));
  const std::string dump = bytes_of("dump.bin");
  // content points at one of the strings above, which have to outlive the table. The address is
  // also used below to tell the dump from the other two.
  struct Reader {
    const char *name;
    const std::string *content;
    std::function<Mc_Stack *(const char *)> read;
  } readers[] = {
      {"Read_Kzmpbd", &pbd, [](const char *p) { return Read_Kzmpbd(p, -1); }},
      {"Read_Mc_Stack", &raw,
       [](const char *p) {
         // Read_Mc_Stack picks its road by the file name, so the input is reached through a link
         // ending in .raw. The link left by an earlier input has to go first, because symlink
         // fails on an existing name.
         unlink("input.raw");
         return symlink(p, "input.raw") == 0 ? Read_Mc_Stack("input.raw", -1) : nullptr;
       }},
      {"Load_Mc_Stack", &dump, [](const char *p) { return Load_Mc_Stack(p); }},
  };
  using K = vq_test::Input_Kind;
  for (const Reader &r : readers) {
    for (K kind : {K::regular, K::pipe, K::fifo, K::directory, K::dev_null}) {
      const vq_test::Isolated_Run run = vq_test::run_isolated(
          [&] {
            vq_test::Input input(kind, {*r.content, "", "", "", "", ""});
            // The short-read report of the raw road goes to standard output, which carries the result.
            fflush(stdout);
            // Standard output is kept aside, sent to standard error during the read and restored
            // afterwards. The flush before each switch makes buffered text go where it belongs.
            const int saved = dup(1);
            dup2(2, 1);
            Mc_Stack *got = r.read(input.path());
            fflush(stdout);
            dup2(saved, 1);
            const std::string result = got == nullptr ? "null" : "record of " + std::to_string(got->nchannel);
            Kill_Mc_Stack(got);
            return result;
          },
          30, size_t{512} << 20);
      const std::string where = std::string(r.name) + " on " + vq_test::kind_name(kind);
      ASSERT_TRUE(run.finished) << where << ": " << run.how << "\n" << run.diagnostics;
      // The regular file is the control: it must be read, with one channel for the dump and two
      // for the others. It shows that a null from the other kinds is not due to bad content.
      const char *want = kind != K::regular ? "null" : (r.content == &dump ? "record of 1" : "record of 2");
      EXPECT_EQ(want, run.output) << where;
    }
    // An endless device.
    const vq_test::Isolated_Run zero = vq_test::run_isolated(
        [&] {
          // Reading never meets an end here, so a reader that collected input until the end of
          // file would not return. A null within the limits shows that it refuses first.
          Mc_Stack *got = r.read("/dev/zero");
          Kill_Mc_Stack(got);
          return std::string(got == nullptr ? "null" : "record");
        },
        30, size_t{512} << 20);
    ASSERT_TRUE(zero.finished) << r.name << " on /dev/zero: " << zero.how;
    EXPECT_EQ("null", zero.output) << r.name << " on /dev/zero";
  }
}

}  // namespace
