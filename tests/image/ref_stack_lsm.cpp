// LSM files and offset tags against tifffile: a file written by tifffile's TiffWriter with a
// hand-built information block and thumbnails is read here; files written here are read by
// tifffile (pages, the block's words and sub-records, offset tags).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "tiff_support.hpp"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_lsm.h"

namespace {

using vq_test::Stack_Ptr;

// The first argument picks the script's mode and the rest are its operands. A return of 0 is what
// the tests take as agreement.
int check(const std::vector<std::string> &args) { return vq_test::run_python("image/ref_stack_lsm.py", args); }

Stack_Ptr pattern_stack(int kind, int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  // The kind doubles as the number of bytes per voxel, so n counts bytes and the pattern below
  // fills multi-byte voxels byte by byte.
  const size_t n = vq_test::voxel_count(s.get()) * static_cast<size_t>(kind);
  for (size_t i = 0; i < n; ++i) {
    // 11 and 249 share no factor, so the bytes repeat only after 249 steps, which makes shifted
    // rows or planes show up.
    s->array[i] = static_cast<uint8_t>((5 + 11 * i) % 249);
  }
  return s;
}

// Dumps the voxels in memory order. That equals plane order for single-channel kinds only; a COLOR
// stack interleaves its channels and has to be rearranged first, as the template test does.
void save_planes(const Stack *s, const char *path)
{
  vq_test::write_file(path, s->array, vq_test::voxel_count(s) * static_cast<size_t>(s->kind));
}

TEST(LsmReference, FileOfTifffileWithThumbnailsReads)
{
  ASSERT_EQ(0, check({"make", "fixture.lsm"}));
  const std::string planes = vq_test::read_file("fixture.lsm.planes");  // [z][c][y][x]
  // Three slices of two channels with 7 x 5 = 35 pixels each, 210 bytes in all.
  ASSERT_EQ(3u * 2 * 35, planes.size());
  Stack_Ptr color(Read_Stack_U("fixture.lsm"));
  ASSERT_NE(nullptr, color);
  ASSERT_EQ(COLOR, color->kind);
  ASSERT_EQ((std::vector<int>{7, 5, 3}), (std::vector<int>{color->width, color->height, color->depth}));
  for (int z = 0; z < 3; ++z) {
    for (int p = 0; p < 35; ++p) {
      // The file's planes are separate while the stack interleaves three components, and the
      // missing third channel must read as 0. For z = 1 and p = 2 the voxel starts at 3 * 37 =
      // 111, and its values come from bytes 72 and 107 of the planes.
      const uint8_t *v = color->array + 3 * (35 * z + p);
      ASSERT_EQ(static_cast<uint8_t>(planes[70 * z + p]), v[0]);
      ASSERT_EQ(static_cast<uint8_t>(planes[70 * z + 35 + p]), v[1]);
      ASSERT_EQ(0, v[2]);
    }
  }
  // Channels are numbered from zero, so 1 selects the plane that starts 35 bytes into each slice.
  Stack_Ptr second(Read_Lsm_Stack("fixture.lsm", 1));
  for (int z = 0; z < 3; ++z) {
    EXPECT_EQ(0, memcmp(planes.data() + 70 * z + 35, second->array + 35 * z, 35)) << z;
  }
  EXPECT_EQ(2, Lsm_Channel_Number("fixture.lsm"));
  EXPECT_EQ(1, Lsm_Pixel_Type("fixture.lsm"));
  int size[3];
  Lsm_Size("fixture.lsm", size);
  EXPECT_EQ((std::vector<int>{7, 5, 3}), std::vector<int>(size, size + 3));

  // Capturing has to start before the print call, and fetching the text ends it.
  testing::internal::CaptureStdout();
  Print_Lsm_Info("fixture.lsm");
  const std::string text = testing::internal::GetCapturedStdout();
  // Four fragments, since adjacent literals join. The first stops right after "Offset: " so that
  // the number printed there is not compared. Matching is literal, unusual spellings included, and
  // each fragment is searched on its own, so their order is not checked.
  for (const char *line :
       {"Size: 7 x 5 x 3\nIntensity format: 8-bit unsigned integer\nResolution: 0.2 x 0.3 x 1.5 um\n"
        "Scan type: normal x-y-z scan\noriginal scan data\nScan information found.\nThere is no input LUT\n"
        "There is no color palette\nChannel colors and channel names fournd\nTime interval: 0.25 sec\n"
        "Scan information found. Offset: ",
        "\nThere is no Zeiss Vision KS-3d data\nTime stamps found\nThere is no ROI\n",
        "Display aspect: 1.5 x 2.5 x 3.5 x 4.5No ROI vector overlay.\n",
        "Corp button disabled.\nReuse button disabled.\nWavelength range found.\n"
        "The inverse radius of the spherical error: 0.125\n"}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\n---\n" << text;
  }
}

TEST(LsmReference, WrittenFilesReadInTifffileWithAndWithoutTemplate)
{
  ASSERT_EQ(0, check({"make", "fixture.lsm"}));
  // 9 x 6 x 4 differs from the template's 7 x 5 x 3 in every dimension, so sizes carried over from
  // the template would be noticed.
  Stack_Ptr wide = pattern_stack(GREY16, 9, 6, 4);
  Write_Stack_U("templated.lsm", wide.get(), "fixture.lsm");
  save_planes(wide.get(), "wide.planes");
  // The operands are the written file, the expected planes, the depth and, when one was used, the
  // template.
  EXPECT_EQ(0, check({"check-lsm", "templated.lsm", "wide.planes", "4", "fixture.lsm"}));
  Stack_Ptr back(Read_Stack_U("templated.lsm"));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0, memcmp(wide->array, back->array, 9 * 6 * 4 * 2));

  Stack_Ptr grey = pattern_stack(GREY, 8, 4, 3);
  Write_Stack_U("made.lsm", grey.get(), nullptr);
  save_planes(grey.get(), "grey.planes");
  EXPECT_EQ(0, check({"check-lsm", "made.lsm", "grey.planes", "3"}));

  // Three channels: the made block has value type 0 and a per-channel record. With the
  // two-channel template the record keeps its two entries and the records after it stay as they
  // were.
  Stack_Ptr color = pattern_stack(COLOR, 5, 4, 2);
  // Regroups interleaved voxels into whole channel planes, slice by slice. With 20 pixels per
  // plane, z = 1, c = 2, p = 0 is taken from index 62 and lands at 100.
  std::vector<uint8_t> planar;
  for (int z = 0; z < 2; ++z) {
    for (int c = 0; c < 3; ++c) {
      for (int p = 0; p < 20; ++p) {
        planar.push_back(color->array[3 * (20 * z + p) + c]);
      }
    }
  }
  vq_test::write_file("color.planes", planar.data(), planar.size());
  Write_Stack_U("made-color.lsm", color.get(), nullptr);
  EXPECT_EQ(0, check({"check-lsm", "made-color.lsm", "color.planes", "2"}));
  Write_Stack_U("templated-color.lsm", color.get(), "fixture.lsm");
  EXPECT_EQ(0, check({"check-lsm", "templated-color.lsm", "color.planes", "2", "fixture.lsm"}));
  Stack_Ptr color_back(Read_Stack_U("templated-color.lsm"));
  ASSERT_NE(nullptr, color_back);
  EXPECT_EQ(0, memcmp(color->array, color_back->array, 5 * 4 * 2 * 3));
}

TEST(LsmReference, FloatStacksReadAsFloatsInTifffile)
{
  ASSERT_EQ(0, check({"make", "fixture.lsm"}));
  Stack_Ptr f = pattern_stack(FLOAT32, 6, 5, 3);
  save_planes(f.get(), "float.planes");
  for (const char *templat : {"", "fixture.lsm"}) {
    SCOPED_TRACE(templat);
    // A name that begins with the terminator becomes nullptr, meaning no template; the branch
    // below then leaves out the template operand as well.
    Write_Stack_U("float.lsm", f.get(), *templat != '\0' ? templat : nullptr);
    EXPECT_EQ(0, check({"check-dtype", "float.lsm", "float32"}));
    if (*templat != '\0') {
      EXPECT_EQ(0, check({"check-lsm", "float.lsm", "float.planes", "3", templat}));
    } else {
      EXPECT_EQ(0, check({"check-lsm", "float.lsm", "float.planes", "3"}));
    }
    EXPECT_EQ(4, Lsm_Pixel_Type("float.lsm"));
    Stack_Ptr back(Read_Stack_U("float.lsm"));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(FLOAT32, back->kind);
    // Comparing bytes, not float values, means that any bit pattern the byte fill produces must
    // survive the round trip.
    EXPECT_EQ(0, memcmp(f->array, back->array, 6 * 5 * 3 * 4));
  }
  Stack_Ptr grey = pattern_stack(GREY16, 4, 3, 2);
  Write_Stack_U("grey16.lsm", grey.get(), nullptr);
  EXPECT_EQ(0, check({"check-dtype", "grey16.lsm", "uint16"}));
}

// LSM planes with LZW strips counted at the plane's size, in every voxel kind, as one plane and as
// a whole stack: libtiff's tools read them, and tiffcp decodes them to the stack's values.
TEST(LsmReference, LzwPlanesDecodeInLibtiff)
{
  for (int kind : {GREY, GREY16, COLOR, FLOAT32}) {
    for (int depth : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " depth " << depth);
      Stack_Ptr s(Make_Stack(kind, 40, 27, depth));
      const size_t n = vq_test::voxel_count(s.get()) * static_cast<size_t>(kind);
      for (size_t i = 0; i < n; ++i) {
        // Runs of five equal bytes step through 0, 40 and 80, and the base rises by one every 2000
        // bytes. This is repetitive enough to compress, yet distant parts differ: i = 2007 gives
        // 80 + 1 = 81. The largest stack has 12960 bytes, so values stay at 86 or below.
        s->array[i] = static_cast<uint8_t>((i / 5) % 3 * 40 + i / 2000);
      }
      // The writer returns one entry per plane, so the expected vector's length is the depth.
      ASSERT_EQ(std::vector<uint32_t>(static_cast<size_t>(depth), 5), vq_test::write_lzw_lsm("lzw.lsm", s.get()));
      ASSERT_EQ(0, system("tiffinfo -D lzw.lsm > tool-output.txt 2>&1")) << vq_test::read_file("tool-output.txt");
      // Searching for "rror" catches both "Error" and "error" in the output, in case a problem is
      // reported without a failing exit status.
      EXPECT_EQ(std::string::npos, vq_test::read_file("tool-output.txt").find("rror")) << vq_test::read_file("tool-output.txt");
      ASSERT_EQ(0, system("tiffcp -c none lzw.lsm plain.tif > tool-output.txt 2>&1")) << vq_test::read_file("tool-output.txt");
      // tiffcp has already removed the compression, so this read tests libtiff's decoding and not
      // the library's own.
      Stack_Ptr plain(Read_Stack("plain.tif"));
      ASSERT_NE(nullptr, plain);
      ASSERT_EQ(kind, plain->kind);
      ASSERT_EQ((std::vector<int>{40, 27, depth}), (std::vector<int>{plain->width, plain->height, plain->depth}));
      EXPECT_EQ(0, memcmp(s->array, plain->array, n));
    }
  }
}

TEST(OffsetReference, OffsetTagsAreLongsAndEmptyTextWritesNoTag)
{
  Stack_Ptr s = pattern_stack(GREY, 5, 4, 2);
  // The negative middle value makes sure that the offsets are stored with their sign.
  Write_Stack_U("offset.tif", s.get(), "@offset 10 -5 3");
  EXPECT_EQ(0, check({"check-offset", "offset.tif", "10", "-5", "3"}));
  EXPECT_EQ(0, check({"check-no-text", "offset.tif"}));
}

}  // namespace

namespace {

TEST(McStackReference, ThreeChannelTiffReadsInTifffile)
{
  Mc_Stack *m = Make_Mc_Stack(GREY, 6, 4, 3, 3);
  for (size_t i = 0; i < 6 * 4 * 3 * 3; ++i) {
    // 7 and 253 share no factor and there are only 216 voxels, so all values are distinct and any
    // misplaced voxel or channel is detected.
    m->array[i] = static_cast<uint8_t>((7 * i + 1) % 253);
  }
  Write_Mc_Stack("three.tif", m, nullptr);
  vq_test::write_file("three.voxels", m->array, 6 * 4 * 3 * 3);
  Kill_Mc_Stack(m);
  // check is still visible here because all unnamed namespaces of one source file are the same
  // namespace.
  EXPECT_EQ(0, check({"check-mc", "three.tif", "three.voxels", "3", "3"}));
}

}  // namespace
