// LSM files: stacks written with a made information block and read back, files of full planes
// and thumbnails built through the container, the block's sizes, fixing and printing, and the
// malformed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "tiff_image.h"
#include "tiff_io.h"
#include "tiff_support.hpp"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_lsm.h"

namespace {

using vq_test::Stack_Ptr;

std::string data(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

Stack_Ptr pattern_stack(int kind, int w, int h, int d, int seed)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  const size_t n = vq_test::voxel_count(s.get()) * static_cast<size_t>(kind);
  for (size_t i = 0; i < n; ++i) {
    s->array[i] = static_cast<uint8_t>((static_cast<size_t>(seed) + 13 * i) % 253);
  }
  return s;
}

void expect_same_voxels(const Stack *a, const Stack *b)
{
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(a->kind, b->kind);
  ASSERT_EQ((std::vector<int>{a->width, a->height, a->depth}), (std::vector<int>{b->width, b->height, b->depth}));
  EXPECT_EQ(0, memcmp(a->array, b->array, vq_test::voxel_count(a) * static_cast<size_t>(a->kind)));
}

class Lsm : public testing::Test {
 protected:
  void TearDown() override
  {
    EXPECT_EQ(0, Tiff_IFD_Usage());
    EXPECT_EQ(0, Tiff_Image_Usage());
    EXPECT_EQ(0, Tiff_Reader_Usage());
  }
};

TEST_F(Lsm, StacksWrittenWithoutTemplateReadBack)
{
  // Float planes carry SampleFormat 3 and read back as floats.
  struct Case {
    int kind;
    int pixel_type;
    int channels;
  };
  for (const Case c : {Case{GREY, 1, 1}, Case{GREY16, 2, 1}, Case{FLOAT32, 4, 1}, Case{COLOR, 1, 3}}) {
    SCOPED_TRACE(c.kind);
    Stack_Ptr s = pattern_stack(c.kind, 9, 7, 4, c.kind);
    Write_Stack_U("made.lsm", s.get(), nullptr);
    Stack_Ptr back(Read_Stack_U("made.lsm"));
    expect_same_voxels(s.get(), back.get());
    EXPECT_EQ(c.pixel_type, Lsm_Pixel_Type("made.lsm"));
    EXPECT_EQ(c.kind, Tiff_Kind("made.lsm", 1));
    EXPECT_EQ(c.channels, Lsm_Channel_Number("made.lsm"));
    int size[3];
    Lsm_Size("made.lsm", size);
    EXPECT_EQ((std::vector<int>{9, 7, 4}), std::vector<int>(size, size + 3));
    Stack_Size_F("made.lsm", size);
    EXPECT_EQ(4, size[2]);
  }
  Stack_Ptr color = pattern_stack(COLOR, 5, 3, 2, 1);
  Write_Lsm_Stack("color.lsm", color.get(), nullptr);
  Stack_Ptr green(Read_Lsm_Stack("color.lsm", 1));
  ASSERT_EQ(GREY, green->kind);
  for (size_t i = 0; i < 30; ++i) {
    ASSERT_EQ(color->array[3 * i + 1], green->array[i]);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Lsm_Stack("color.lsm", 3));
  EXPECT_EQ("wrong channel: multi-channel image can not be read\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, Read_Lsm_Stack("absent.lsm", 0));
}

// Planes that ask for LZW keep it in every voxel kind (their strips compress) and are written
// with every strip counted at the plane's size; one plane or a whole stack reads back equal. Noise
// that LZW cannot shrink is written uncompressed.
TEST_F(Lsm, LzwPlanesOfEveryKindWriteAndReadBack)
{
  struct Case {
    int kind, depth;
    bool noise;
    uint32_t coding;
  };
  std::mt19937 rng(50);
  for (const Case c : {Case{GREY, 1, false, 5}, Case{GREY16, 1, false, 5}, Case{COLOR, 1, false, 5},
                       Case{FLOAT32, 1, false, 5}, Case{GREY, 3, false, 5}, Case{GREY16, 3, false, 5},
                       Case{COLOR, 3, false, 5}, Case{FLOAT32, 3, false, 5}, Case{GREY16, 2, true, 1}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " depth " << c.depth << (c.noise ? " noise" : ""));
    Stack_Ptr s(Make_Stack(c.kind, 32, 24, c.depth));
    const size_t n = vq_test::voxel_count(s.get()) * static_cast<size_t>(c.kind);
    for (size_t i = 0; i < n; ++i) {
      s->array[i] = static_cast<uint8_t>(c.noise ? rng() : (i / 6) % 4 * 17 + i / 3000);
    }
    EXPECT_EQ(std::vector<uint32_t>(static_cast<size_t>(c.depth), c.coding), vq_test::write_lzw_lsm("lzw.lsm", s.get()));
    Stack_Ptr back(Read_Stack_U("lzw.lsm"));
    expect_same_voxels(s.get(), back.get());
  }
}

// Two noisy channels that LZW makes longer than their planes, and a flat third one: every strip
// fits the directory's data block, but the third would start less than its count before the
// block's end, so the plane is made uncompressed, and writes.
TEST_F(Lsm, LzwPlaneWhoseLastStripWouldReachPastTheBlockIsUncompressed)
{
  const int w = 32, h = 24;
  const uint32_t plane = w * h;
  Stack_Ptr s(Make_Stack(COLOR, w, h, 1));
  std::mt19937 rng(51);
  for (uint32_t i = 0; i < plane; ++i) {
    s->array[3 * i] = static_cast<uint8_t>(rng());
    s->array[3 * i + 1] = static_cast<uint8_t>(rng());
    s->array[3 * i + 2] = 9;
  }
  Tiff_Image *image = Stack_Tiff_Image(s.get(), 0, nullptr);
  vq_test::IFD_Ptr plain(Make_IFD_For_Image(image, 1));
  Kill_Tiff_Image(image);
  ASSERT_EQ(5u, vq_test::tag_element(plain.get(), 259, 0)) << "the strips fit as LZW";
  ASSERT_GT(vq_test::tag_element(plain.get(), 279, 0) + vq_test::tag_element(plain.get(), 279, 1), 2 * plane)
      << "the third strip starts less than a plane before the end of three planes";
  plain.reset();
  EXPECT_EQ(std::vector<uint32_t>{1}, vq_test::write_lzw_lsm("grown.lsm", s.get()));
  Stack_Ptr back(Read_Stack_U("grown.lsm"));
  expect_same_voxels(s.get(), back.get());
}

// An LSM file of `depth` planes of `channels` channels of `bytes` bytes, each followed by a
// one-channel thumbnail; plane z channel c voxel p holds (z * 31 + c * 7 + p) in its low byte.
void write_two_channel_file(const char *path, int bytes, int depth)
{
  const int w = 6, h = 5, channels = 2;
  Stack_Ptr plain = pattern_stack(GREY, w, h, 1, 0);
  Write_Lsm_Stack("template.lsm", plain.get(), nullptr);
  Tiff_Reader *reader = Open_Tiff_Reader("template.lsm", nullptr, 1);
  Tiff_IFD *templat = Read_Tiff_IFD(reader);
  Kill_Tiff_Reader(reader);
  Tiff_Writer *writer = Open_Tiff_Writer(path, 1);
  for (int z = 0; z < depth; ++z) {
    Tiff_Image *image = Create_Tiff_Image(w, h);
    for (int c = 0; c < channels; ++c) {
      Add_Tiff_Image_Channel(image, CHAN_BLACK, 8 * bytes, CHAN_UNSIGNED);
      uint8_t *p = static_cast<uint8_t *>(image->channels[c]->plane);
      for (int i = 0; i < w * h; ++i) {
        const int v = z * 31 + c * 7 + i;
        if (bytes == 1) {
          p[i] = static_cast<uint8_t>(v);
        } else {
          const uint16_t v16 = static_cast<uint16_t>(v + 1000);
          memcpy(p + 2 * i, &v16, 2);
        }
      }
    }
    Tiff_IFD *ifd = Make_IFD_For_Lsm_Image(image, 0, z == 0 ? templat : nullptr, depth);
    ASSERT_EQ(0, Write_Tiff_IFD(writer, ifd));
    Kill_Tiff_IFD(ifd);
    Kill_Tiff_Image(image);
    Tiff_Image *thumb = Create_Tiff_Image(2, 2);
    Add_Tiff_Image_Channel(thumb, CHAN_BLACK, 8, CHAN_UNSIGNED);
    memset(thumb->channels[0]->plane, 0xEE, 4);
    Tiff_IFD *tifd = Make_IFD_For_Lsm_Image(thumb, 0, nullptr, depth);
    uint32_t one = 1;
    Set_Tiff_Tag(tifd, 254, TIFF_LONG, 1, &one);
    ASSERT_EQ(0, Write_Tiff_IFD(writer, tifd));
    Kill_Tiff_IFD(tifd);
    Kill_Tiff_Image(thumb);
  }
  Close_Tiff_Writer(writer);
  Kill_Tiff_Writer(writer);
  Kill_Tiff_IFD(templat);
}

TEST_F(Lsm, ThumbnailsAreSkippedAndTwoChannelsMakeRedAndGreen)
{
  write_two_channel_file("two.lsm", 1, 3);
  Stack_Ptr color(Read_Lsm_Stack("two.lsm", -1));
  ASSERT_NE(nullptr, color);
  ASSERT_EQ(COLOR, color->kind);
  ASSERT_EQ(3, color->depth);
  for (int z = 0; z < 3; ++z) {
    for (int i = 0; i < 30; ++i) {
      const uint8_t *v = color->array + 3 * (z * 30 + i);
      ASSERT_EQ(static_cast<uint8_t>(z * 31 + i), v[0]);
      ASSERT_EQ(static_cast<uint8_t>(z * 31 + 7 + i), v[1]);
      ASSERT_EQ(0, v[2]);
    }
  }
  int size[3];
  Tiff_Size("two.lsm", size);
  EXPECT_EQ(6, size[2]);  // thumbnails counted
  Stack_Ptr second(Read_Sc_Stack("two.lsm", 1));
  ASSERT_EQ(3, second->depth);
  EXPECT_EQ(static_cast<uint8_t>(2 * 31 + 7 + 4), second->array[2 * 30 + 4]);

  write_two_channel_file("two16.lsm", 2, 2);
  EXPECT_EQ(2, Lsm_Pixel_Type("two16.lsm"));
  Stack_Ptr one(Read_Lsm_Stack("two16.lsm", 1));
  ASSERT_EQ(GREY16, one->kind);
  ASSERT_EQ(2, one->depth);
  EXPECT_EQ(1000 + 31 + 7 + 5, vq_test::voxels<uint16_t>(one.get())[30 + 5]);
}

// The first directory of `path`, read in LSM mode (caller kills it).
Tiff_IFD *first_lsm_ifd(const char *path)
{
  Tiff_Reader *reader = Open_Tiff_Reader(path, nullptr, 1);
  EXPECT_NE(nullptr, reader) << path;
  if (reader == nullptr) {
    return nullptr;
  }
  Tiff_IFD *ifd = Read_Tiff_IFD(reader);
  Kill_Tiff_Reader(reader);
  return ifd;
}

// Word i of the information block as stored in the file, found by walking the first directory's
// entries (little-endian files only).
uint32_t stored_block_word(const std::string &file, int i)
{
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    memcpy(&v, file.data() + at, 4);
    return v;
  };
  const size_t ifd = u32(4);
  uint16_t n = 0;
  memcpy(&n, file.data() + ifd, 2);
  for (size_t e = 0; e < n; ++e) {
    uint16_t tag = 0;
    memcpy(&tag, file.data() + ifd + 2 + 12 * e, 2);
    if (tag == 34412) {
      return u32(u32(ifd + 2 + 12 * e + 8) + 4 * static_cast<size_t>(i));
    }
  }
  ADD_FAILURE() << "no block";
  return 0;
}

TEST_F(Lsm, TemplateRewriteKeepsWordsThatAreNotOffsets)
{
  // Words 45, 50 and 54 hold DisplayAspectTime's high half, ToolbarFlags and
  // ObjectiveSphereCorrection's high half in common files; a value that lies where the block's
  // sub-blocks would lie (500 up to the block's size in memory) cannot be told from an offset.
  // In memory a made block has the head plus 4 + 24 bytes a channel (value types and wavelengths
  // are always counted): 528 bytes for GREY, 584 for COLOR.
  struct Case {
    int kind;         // of the template's stack: COLOR gives a 12-byte value-type sub-block
    uint16_t scan;    // scan type: 5 makes word 45 an offset when it names a place in the file
    uint32_t w45, w50, w54;
    uint32_t e45, e50, e54;
  };
  const uint32_t aspect = 0x40120000;  // 4.5
  const uint32_t sphere = 0x3FC00000;  // 0.125
  for (const Case c : {Case{GREY, 0, aspect, 3, sphere, aspect, 3, sphere},
                       Case{GREY, 5, aspect, 2, sphere, aspect, 2, sphere},
                       Case{GREY, 0, 0, 0, 0, 0, 0, 0},
                       Case{GREY, 0, 7, 0xFFFFFFFF, 1, 7, 0xFFFFFFFF, 1},
                       Case{GREY, 0, 528, 0x40000000, 499, 528, 0x40000000, 499},
                       Case{GREY, 0, 527, 0x40000000, 500, 0, 0x40000000, 0},
                       Case{COLOR, 0, 500, 0x40000000, 583, 0, 0x40000000, 0},
                       Case{COLOR, 0, 499, 0x40000000, 584, 499, 0x40000000, 584},
                       Case{COLOR, 3, aspect, 1, sphere, aspect, 1, sphere}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.scan << " " << c.w45 << " " << c.w50 << " " << c.w54);
    Stack_Ptr t = pattern_stack(c.kind, 4, 3, 2, 5);
    Write_Lsm_Stack("tmpl.lsm", t.get(), nullptr);
    std::string file = vq_test::read_file("tmpl.lsm");
    const size_t head = file.find(std::string("\x4C\x49\x00\x04\xF4\x01\x00\x00", 8));
    ASSERT_NE(std::string::npos, head);
    memcpy(&file[head + 88], &c.scan, 2);
    memcpy(&file[head + 4 * 45], &c.w45, 4);
    memcpy(&file[head + 4 * 50], &c.w50, 4);
    memcpy(&file[head + 4 * 54], &c.w54, 4);
    ASSERT_TRUE(vq_test::write_file("tmpl.lsm", file.data(), file.size()));
    Tiff_IFD *templat = first_lsm_ifd("tmpl.lsm");
    ASSERT_NE(nullptr, templat);
    Stack_Ptr s = pattern_stack(GREY16, 5, 4, 3, 9);
    Write_Lsm_Stack("out.lsm", s.get(), templat);
    Kill_Tiff_IFD(templat);
    const std::string out = vq_test::read_file("out.lsm");
    EXPECT_EQ(c.e45, stored_block_word(out, 45));
    EXPECT_EQ(c.e50, stored_block_word(out, 50));
    EXPECT_EQ(c.e54, stored_block_word(out, 54));
    EXPECT_EQ(5u, stored_block_word(out, 2));
    // Written again from its own first directory, the file keeps them once more.
    Tiff_IFD *again = first_lsm_ifd("out.lsm");
    ASSERT_NE(nullptr, again);
    Write_Lsm_Stack("out2.lsm", s.get(), again);
    Kill_Tiff_IFD(again);
    const std::string out2 = vq_test::read_file("out2.lsm");
    EXPECT_EQ(c.e45, stored_block_word(out2, 45));
    EXPECT_EQ(c.e50, stored_block_word(out2, 50));
    EXPECT_EQ(c.e54, stored_block_word(out2, 54));
    Stack_Ptr back(Read_Stack_U("out2.lsm"));
    expect_same_voxels(s.get(), back.get());
  }
}

// A template whose block is in the other byte order than its file's: a big-endian block of a
// little-endian file, and a little-endian block of a big-endian file (made here by writing the
// first file's directory marked big-endian). The new file's block is whole in the block's order.
TEST_F(Lsm, TemplateBlockOfTheOtherByteOrderIsPatchedInItsOwn)
{
  Tiff_IFD *little = first_lsm_ifd(data("lsm-every-subblock.lsm").c_str());
  ASSERT_NE(nullptr, little);
  little->data_flip = 1;
  Tiff_Writer *writer = Open_Tiff_Writer("big-file.lsm", 1);
  ASSERT_EQ(0, Write_Tiff_IFD(writer, little)) << vq_test::last_tiff_error();
  Close_Tiff_Writer(writer);
  Kill_Tiff_Writer(writer);
  Kill_Tiff_IFD(little);
  ASSERT_EQ("MM", vq_test::read_file("big-file.lsm").substr(0, 2));
  struct Case {
    std::string templat;
    bool block_big, file_big;
  };
  for (const Case &c : {Case{data("lsm-every-subblock-swapped.lsm"), true, false}, Case{"big-file.lsm", false, true},
                        Case{data("lsm-every-subblock.lsm"), false, false}}) {
    SCOPED_TRACE(c.templat);
    Tiff_IFD *templat = first_lsm_ifd(c.templat.c_str());
    ASSERT_NE(nullptr, templat);
    EXPECT_EQ(c.file_big, templat->data_flip != 0);
    Stack_Ptr s = pattern_stack(GREY16, 7, 5, 3, 2);
    Write_Lsm_Stack("out.lsm", s.get(), templat);
    Kill_Tiff_IFD(templat);
    Tiff_IFD *out = first_lsm_ifd("out.lsm");
    ASSERT_NE(nullptr, out);
    const uint8_t *block = static_cast<const uint8_t *>(Get_Tiff_Tag(out, 34412, nullptr, nullptr));
    ASSERT_NE(nullptr, block);
    const auto word = [&](int k) {
      uint32_t v;
      memcpy(&v, block + 4 * k, 4);
      return c.block_big ? __builtin_bswap32(v) : v;
    };
    EXPECT_TRUE(word(0) == 0x0400494Cu || word(0) == 0x0300494Cu) << word(0);
    EXPECT_EQ((std::vector<uint32_t>{7, 5, 3, 1, 2}), (std::vector<uint32_t>{word(2), word(3), word(4), word(6), word(7)}));
    Kill_Tiff_IFD(out);
    Stack_Ptr back(Read_Stack_U("out.lsm"));
    expect_same_voxels(s.get(), back.get());
  }
}

TEST_F(Lsm, SampleFormatOnlyForPlanesThatAreNotUnsigned)
{
  struct Case {
    int kind;
    int format;  // 0: no SampleFormat entry
  };
  for (const Case c : {Case{GREY, 0}, Case{GREY16, 0}, Case{COLOR, 0}, Case{FLOAT32, 3}}) {
    SCOPED_TRACE(c.kind);
    Stack_Ptr s = pattern_stack(c.kind, 3, 2, 2, 1);
    Write_Lsm_Stack("fmt.lsm", s.get(), nullptr);
    Tiff_IFD *ifd = first_lsm_ifd("fmt.lsm");
    ASSERT_NE(nullptr, ifd);
    int type = 0, count = 0;
    const void *v = Get_Tiff_Tag(ifd, 339, &type, &count);
    if (c.format == 0) {
      EXPECT_EQ(nullptr, v);
    } else {
      ASSERT_NE(nullptr, v);
      EXPECT_EQ(TIFF_SHORT, type);
      ASSERT_EQ(1, count);
      uint16_t f = 0;
      memcpy(&f, v, 2);
      EXPECT_EQ(c.format, f);
    }
    Kill_Tiff_IFD(ifd);
  }
}

TEST_F(Lsm, PixelTypeOfTheFirstPlane)
{
  struct Case {
    int bits;          // of the channel written
    Channel_Type type;
    int stored_bits;   // BitsPerSample written in place of 8 x bytes (0: as made)
    int pixel_type;
  };
  Stack_Ptr plain = pattern_stack(GREY, 4, 3, 1, 0);
  Write_Lsm_Stack("plain.lsm", plain.get(), nullptr);
  Tiff_IFD *templat = first_lsm_ifd("plain.lsm");
  ASSERT_NE(nullptr, templat);
  for (const Case c : {Case{8, CHAN_UNSIGNED, 0, 1}, Case{16, CHAN_UNSIGNED, 0, 2}, Case{16, CHAN_UNSIGNED, 12, 2},
                       Case{8, CHAN_SIGNED, 0, -1}, Case{16, CHAN_SIGNED, 0, -2}, Case{32, CHAN_FLOAT, 0, 4},
                       Case{32, CHAN_UNSIGNED, 0, -100}, Case{32, CHAN_SIGNED, 0, -100}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.type << " " << c.stored_bits);
    Tiff_Image *image = Create_Tiff_Image(4, 3);
    ASSERT_EQ(0, Add_Tiff_Image_Channel(image, CHAN_BLACK, c.bits, c.type));
    memset(image->channels[0]->plane, 0, 12 * static_cast<size_t>(image->channels[0]->bytes_per_pixel));
    Tiff_IFD *ifd = Make_IFD_For_Lsm_Image(image, 0, templat, 1);
    ASSERT_NE(nullptr, ifd);
    if (c.stored_bits != 0) {
      uint16_t bits = static_cast<uint16_t>(c.stored_bits);
      Set_Tiff_Tag(ifd, 258, TIFF_SHORT, 1, &bits);
    }
    Tiff_Writer *writer = Open_Tiff_Writer("typed.lsm", 1);
    ASSERT_EQ(0, Write_Tiff_IFD(writer, ifd));
    Close_Tiff_Writer(writer);
    Kill_Tiff_Writer(writer);
    Kill_Tiff_IFD(ifd);
    Kill_Tiff_Image(image);
    EXPECT_EQ(c.pixel_type, Lsm_Pixel_Type("typed.lsm"));
  }
  Kill_Tiff_IFD(templat);
}

TEST_F(Lsm, LzwPlanesWithoutRowsPerStripRead)
{
  // One 4 x 3 plane of two channels as LZW strips counted at their uncompressed 12 bytes, without
  // RowsPerStrip: channel k holds 16k + 1 everywhere.
  const std::string path = data("lsm-lzw-strips.lsm");
  Stack_Ptr color(Read_Lsm_Stack(path.c_str(), -1));
  ASSERT_NE(nullptr, color);
  ASSERT_EQ(COLOR, color->kind);
  ASSERT_EQ((std::vector<int>{4, 3, 1}), (std::vector<int>{color->width, color->height, color->depth}));
  for (int p = 0; p < 12; ++p) {
    ASSERT_EQ((std::vector<int>{1, 17, 0}),
              (std::vector<int>{color->array[3 * p], color->array[3 * p + 1], color->array[3 * p + 2]}))
        << p;
  }
  Stack_Ptr second(Read_Lsm_Stack(path.c_str(), 1));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(std::string(12, '\x11'), std::string(reinterpret_cast<char *>(second->array), 12));
  EXPECT_EQ(1, Lsm_Pixel_Type(path.c_str()));
  EXPECT_EQ(2, Lsm_Channel_Number(path.c_str()));
}

// Lsm_Size answers the block's dimensions, whatever the directories say: a first directory in
// Orientation 5 to 8 reads transposed (the decoder applies the Orientation), and the block keeps
// the width and height it was written with. The Orientation entry takes the place of the
// PlanarConfiguration one (1, the default, for one channel).
TEST_F(Lsm, SizeIsTheBlocksWhileTheReadFollowsTheOrientation)
{
  Stack_Ptr t = pattern_stack(GREY, 3, 2, 1, 4);
  Write_Lsm_Stack("plain.lsm", t.get(), nullptr);
  const std::string plain = vq_test::read_file("plain.lsm");
  uint32_t ifd = 0;
  uint16_t n = 0;
  memcpy(&ifd, plain.data() + 4, 4);
  memcpy(&n, plain.data() + ifd, 2);
  size_t planar = 0;
  for (size_t e = 0; e < n; ++e) {
    uint16_t tag = 0;
    memcpy(&tag, plain.data() + ifd + 2 + 12 * e, 2);
    planar = tag == 284 ? ifd + 2 + 12 * e : planar;
  }
  ASSERT_NE(0u, planar);
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    std::string file = plain;
    const uint16_t entry[] = {274, 3, 1, 0, orientation, 0};
    memcpy(&file[planar], entry, sizeof entry);
    ASSERT_TRUE(vq_test::write_file("turned.lsm", file.data(), file.size()));
    int size[3] = {-1, -1, -1};
    Lsm_Size("turned.lsm", size);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), (std::vector<int>{size[0], size[1], size[2]}));
    Stack_Ptr read(Read_Lsm_Stack("turned.lsm", -1));
    ASSERT_NE(nullptr, read);
    const bool turned = orientation >= 5;
    EXPECT_EQ((std::vector<int>{turned ? 2 : 3, turned ? 3 : 2, 1}), (std::vector<int>{read->width, read->height, read->depth}));
  }
}

TEST(LsmDeath, SixteenBitChannelsMakeNoColourStack)
{
  write_two_channel_file("two16.lsm", 2, 2);
  EXPECT_DEATH(Read_Lsm_Stack("two16.lsm", -1), "data type");
}

TEST(LsmDeath, MalformedFilesEndAsStated)
{
  EXPECT_DEATH(Read_Lsm_Stack(data("lsm-no-subfiletype.lsm").c_str(), -1), "data type");
  EXPECT_DEATH(Read_Lsm_Stack(data("lsm-info-block-past-eof.lsm").c_str(), -1), "File ends prematurely");
}

TEST(LsmInfo, SizesFixingAndPrintingOfTheBlock)
{
  Stack_Ptr s = pattern_stack(GREY16, 9, 7, 4, 3);
  Write_Lsm_Stack("info.lsm", s.get(), nullptr);
  const std::string before = vq_test::read_file("info.lsm");
  Fix_Lsm_File("info.lsm");
  EXPECT_EQ(before, vq_test::read_file("info.lsm"));
  testing::internal::CaptureStdout();
  Print_Lsm_Info("info.lsm");
  const std::string text = testing::internal::GetCapturedStdout();
  uint32_t block = 0;
  memcpy(&block, before.data() + before.find(std::string("\x6c\x86\x01\x00\xf4\x01\x00\x00", 8)) + 8, 4);
  EXPECT_EQ("Endian: II\nMagic number: 42\n1st IFD offset: 8\nNumber of IFD: 11\nIFD label: 34412\nIFD type: 1\n"
            "IFD length: 500\nLsm info offset: " +
                std::to_string(block) +
                "\nSize: 9 x 7 x 4\nIntensity format: 12-bit unsigned integer\nResolution: 0 x 0 x 0 um\n"
                "Scan type: normal x-y-z scan\noriginal scan data\nThere is no input LUT\nThere is no color palette\n"
                "There is no channel color or channel name\nThere is no time interval\n"
                "There is no information about devide settings\nThere is no Zeiss Vision KS-3d data\n"
                "It is not a time series\nThere is no ROI\nThere is no bleach roi.\nThere is no second image\n"
                "Display aspect: 0 x 0 x 0 x 0No ROI vector overlay.\n"
                "There is no vector overlay for topography-iso-lines.\n"
                "There is no vector overlay for topography-profile.\nThere is no vector overlay for line scan.\n"
                "There no wavelength range information.\nThe inverse radius of the spherical error: 0\n"
                "There is no parameter for linear unmixing.\n",
            text);

  const std::string past = data("lsm-info-block-past-eof.lsm");
  int size[3] = {5, 5, 5};
  Lsm_Size(past.c_str(), size);
  EXPECT_EQ(0, size[0] + size[1] + size[2]);
  const std::string bytes = vq_test::read_file(past);
  vq_test::write_file("past.lsm", bytes.data(), bytes.size());
  Fix_Lsm_File("past.lsm");
  EXPECT_EQ(bytes, vq_test::read_file("past.lsm"));
  testing::internal::CaptureStdout();
  Print_Lsm_Info("past.lsm");
  Print_Lsm_Info("absent.lsm");
  const std::string short_text = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, short_text.find("Lsm info offset: 158\nNo LSM info block\nNo LSM info block\n")) << short_text;
  Lsm_Size("absent.lsm", size);
  EXPECT_EQ(0, size[0] + size[1] + size[2]);
  Fix_Lsm_File("absent.lsm");

  Write_Stack("plain.tif", s.get());
  const std::string plain = vq_test::read_file("plain.tif");
  Fix_Lsm_File("plain.tif");
  EXPECT_EQ(plain, vq_test::read_file("plain.tif"));
}

TEST(LsmInfo, PerChannelValueTypesPrintTheFirstThree)
{
  struct Case {
    int kind, channels;
    bool past_end;  // the record's offset moved past the end of the file
    const char *line;
  };
  for (const Case c : {Case{GREY, 2, false, "1 1 0\n"}, Case{GREY16, 3, false, "2 2 2\n"},
                       Case{GREY, 4, false, "1 1 1\n"}, Case{GREY16, 2, true, "0 0 0\n"}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.channels << " " << c.past_end);
    Mc_Stack *m = Make_Mc_Stack(c.kind, 3, 2, 2, c.channels);
    memset(m->array, 9, 3 * 2 * 2 * static_cast<size_t>(c.channels * c.kind));
    Write_Mc_Stack("types.lsm", m, nullptr);
    Kill_Mc_Stack(m);
    if (c.past_end) {
      std::string file = vq_test::read_file("types.lsm");
      const size_t head = file.find(std::string("\x4C\x49\x00\x04\xF4\x01\x00\x00", 8));
      ASSERT_NE(std::string::npos, head);
      const uint32_t far = static_cast<uint32_t>(file.size()) + 8;
      memcpy(&file[head + 120], &far, 4);
      ASSERT_TRUE(vq_test::write_file("types.lsm", file.data(), file.size()));
    }
    testing::internal::CaptureStdout();
    Print_Lsm_Info("types.lsm");
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              text.find(std::string("Intensity format: Different data types for different channels\n") + c.line))
        << text;
  }
}

TEST(LsmInfoDeath, BigEndianFileIsNotFixed)
{
  std::string bytes = vq_test::read_file(data("two-ifds-big-endian.tif"));
  ASSERT_EQ("MM", bytes.substr(0, 2));
  vq_test::write_file("big.lsm", bytes.data(), bytes.size());
  EXPECT_DEATH(Fix_Lsm_File("big.lsm"), "");
  EXPECT_EQ(bytes, vq_test::read_file("big.lsm"));
}

}  // namespace
