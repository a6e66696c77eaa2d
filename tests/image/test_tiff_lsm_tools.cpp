/*
 * Exercises three library features: turning a two-channel LSM directory into a three-sample one,
 * fetching the channel colours from the LSM info tag, and listing a directory as text. The
 * directories are either built in memory tag by tag or read from the LSM test file, then handed to
 * the function under test. The conversion edits the directory in place, so success is shown by
 * getting the same pointer back, and a refusal by null, unchanged tags and a message from
 * last_tiff_error. That message outlives the call that set it, so it is read straight after the
 * call it belongs to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tiff_io.h"
#include "tiff_support.hpp"

namespace {

using vq_test::data_path;
using vq_test::IFD_Ptr;
using vq_test::last_tiff_error;
using vq_test::Reader_Ptr;
using vq_test::tag_bytes;
using vq_test::tag_element;

using Tiff_Tools_Test = vq_test::Tiff_Pool_Test;

// A two-channel LSM-like directory: two strips per channel, BitsPerSample 8 and 16 so that the
// channels can be told apart.
Tiff_IFD *two_channel_ifd()
{
  Tiff_IFD *ifd = Create_Tiff_IFD(8);
  uint32_t zero = 0;
  uint16_t two = 2;
  uint16_t bits[2] = {8, 16};
  // Strips are grouped by channel: 10 and 20 with counts 1 and 2 belong to channel 0, and 30 and
  // 40 with counts 3 and 4 to channel 1. All values differ, so a wrongly copied strip shows up.
  uint32_t offsets[4] = {10, 20, 30, 40};
  uint32_t counts[4] = {1, 2, 3, 4};
  Set_Tiff_Tag(ifd, 254, TIFF_LONG, 1, &zero);
  Set_Tiff_Tag(ifd, 258, TIFF_SHORT, 2, bits);
  Set_Tiff_Tag(ifd, 273, TIFF_LONG, 4, offsets);
  Set_Tiff_Tag(ifd, 277, TIFF_SHORT, 1, &two);
  Set_Tiff_Tag(ifd, 279, TIFF_LONG, 4, counts);
  // Tag 262 is not set here, so the conversion has to add it rather than overwrite it.
  return ifd;
}

// Asks for the tag's count first, then widens each element to uint32_t, so SHORT and LONG tags
// compare against the same kind of vector.
std::vector<uint32_t> elements(Tiff_IFD *ifd, int label)
{
  int count = 0;
  Get_Tiff_Tag(ifd, label, nullptr, &count);
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(tag_element(ifd, label, i));
  }
  return out;
}

// Every tag's type, count and bytes, to show that a refused call changed nothing.
std::vector<std::vector<uint8_t>> snapshot(Tiff_IFD *ifd)
{
  std::vector<std::vector<uint8_t>> out;
  // The five tags of two_channel_ifd plus 262, which a successful conversion adds; listing it
  // reveals a refused call that got as far as adding it. A tag used by a new case must be added
  // here, or its changes go unnoticed.
  for (int label : {254, 258, 262, 273, 277, 279}) {
    int type = 0, count = 0;
    std::vector<uint8_t> b = tag_bytes(ifd, label, &type, &count);
    // Type and count go behind the bytes, so a change in either shows even when the bytes are
    // equal. The cast keeps the low 8 bits of the count, enough for the counts of up to four used
    // here.
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(count));
    out.push_back(b);
  }
  return out;
}

// Channel `source` lands in output slot `target`, and the other channel fills both remaining
// slots. For 1 -> 2, slot 2 gets 16 bits and strips 30, 40, while slots 0 and 1 each get 8 bits
// and strips 10, 20.
TEST_F(Tiff_Tools_Test, ConvertLsmPicksTheChannels)
{
  struct Case {
    int source, target;
    std::vector<uint32_t> bits, offsets, counts;
  } const cases[] = {
    {1, 2, {8, 8, 16}, {10, 20, 10, 20, 30, 40}, {1, 2, 1, 2, 3, 4}},
    {0, 0, {8, 16, 16}, {10, 20, 30, 40, 30, 40}, {1, 2, 3, 4, 3, 4}},
    {1, 0, {16, 8, 8}, {30, 40, 10, 20, 10, 20}, {3, 4, 1, 2, 1, 2}},
    {0, 1, {16, 8, 16}, {30, 40, 10, 20, 30, 40}, {3, 4, 1, 2, 3, 4}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.source) + " -> " + std::to_string(k.target));
    IFD_Ptr ifd(two_channel_ifd());
    ASSERT_EQ(Convert_LSM_2_RGB(ifd.get(), k.source, k.target), ifd.get()) << last_tiff_error();
    EXPECT_EQ(elements(ifd.get(), 277), (std::vector<uint32_t>{3}));
    // Tag 262 is the photometric interpretation, where 2 means RGB in the TIFF standard.
    EXPECT_EQ(elements(ifd.get(), 262), (std::vector<uint32_t>{2}));
    EXPECT_EQ(elements(ifd.get(), 258), k.bits);
    EXPECT_EQ(elements(ifd.get(), 273), k.offsets);
    EXPECT_EQ(elements(ifd.get(), 279), k.counts);
    // vsize must follow the grown arrays: offsets and counts go from 4 to 6 LONGs, 16 to 24 bytes
    // each, and BitsPerSample from 4 to 6 bytes, which no longer fits the 4 bytes inside a classic
    // TIFF entry.
    EXPECT_EQ(ifd->vsize, vq::tiff_out_of_line_bytes(ifd.get()));
  }
}

TEST_F(Tiff_Tools_Test, ConvertLsmRefusals)
{
  // A thumbnail: NULL, and the last error stays what it was.
  {
    IFD_Ptr ifd(two_channel_ifd());
    // Bit 0 of tag 254 marks a reduced-resolution image.
    uint32_t thumb = 1;
    Set_Tiff_Tag(ifd.get(), 254, TIFF_LONG, 1, &thumb);
    // Looking up an absent tag plants a known message. If the conversion set an error of its own
    // for a thumbnail, the check after it would see a different text.
    EXPECT_EQ(Get_Tiff_Tag(ifd.get(), 999, nullptr, nullptr), nullptr);
    EXPECT_EQ(Convert_LSM_2_RGB(ifd.get(), 1, 2), nullptr);
    EXPECT_EQ(last_tiff_error(), "No such tag in IFD");
  }
  // One and three samples: the directory as it was.
  for (uint16_t spp : {1, 3}) {
    IFD_Ptr ifd(two_channel_ifd());
    // Only the sample count changes, so with three samples the two BitsPerSample values no longer
    // match it. The call still succeeds, which means the count is judged before the channel tags
    // are compared.
    Set_Tiff_Tag(ifd.get(), 277, TIFF_SHORT, 1, &spp);
    const auto before = snapshot(ifd.get());
    EXPECT_EQ(Convert_LSM_2_RGB(ifd.get(), 1, 2), ifd.get());
    EXPECT_EQ(snapshot(ifd.get()), before);
  }
  struct Case {
    const char *what;
    // The two have different ranges: source names one of two input channels, 0 or 1, and target
    // one of three output slots, 0 to 2.
    int source, target;
    // Spoils an otherwise convertible directory in one respect, so the expected message can have
    // only that cause. The lambdas capture nothing, which lets them convert to a plain function
    // pointer.
    void (*edit)(Tiff_IFD *);
    const char *error;
  } const cases[] = {
    {"target 3", 1, 3, [](Tiff_IFD *) {}, "Arguments to Convert_LSM_2_RGB out of range"},
    {"source 2", 2, 0, [](Tiff_IFD *) {}, "Arguments to Convert_LSM_2_RGB out of range"},
    {"source -1", -1, 0, [](Tiff_IFD *) {}, "Arguments to Convert_LSM_2_RGB out of range"},
    {"no NewSubfileType", 1, 2, [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 254); },
     "LSM IFD does not contain a New_Sub_File_Type tag"},
    {"no SamplesPerPixel", 1, 2, [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 277); },
     "LSM IFD does not contain a Samples_Per_Pixel tag"},
    {"four samples", 1, 2,
     [](Tiff_IFD *d) {
       uint16_t four = 4;
       Set_Tiff_Tag(d, 277, TIFF_SHORT, 1, &four);
     },
     "LSM IFD contains more than 3 channels"},
    {"no BitsPerSample", 1, 2, [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 258); },
     "LSM IFD does not contain a Bits_Per_Sample tag"},
    {"no counts", 1, 2, [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 279); },
     "LSM IFD does not contain a Strip_Btye_Counts tag"},
    {"no offsets", 1, 2, [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 273); }, "LSM IFD does not contain a Strip_Offsets tag"},
    {"one BitsPerSample value", 1, 2,
     [](Tiff_IFD *d) {
       uint16_t eight = 8;
       Set_Tiff_Tag(d, 258, TIFF_SHORT, 1, &eight);
     },
     "LSM IFD has inconsistent channel tags"},
    {"odd strip count", 1, 2,
     [](Tiff_IFD *d) {
       // Both arrays get three entries and so agree with each other; what is left to refuse is
       // that three strips do not divide between two channels.
       uint32_t three[3] = {1, 2, 3};
       Set_Tiff_Tag(d, 279, TIFF_LONG, 3, three);
       Set_Tiff_Tag(d, 273, TIFF_LONG, 3, three);
     },
     "LSM IFD has inconsistent channel tags"},
    {"offsets and counts differ", 1, 2,
     [](Tiff_IFD *d) {
       // Two offsets against four counts: each number divides by two channels, so only their
       // disagreement can cause the refusal.
       uint32_t two[2] = {1, 2};
       Set_Tiff_Tag(d, 273, TIFF_LONG, 2, two);
     },
     "LSM IFD has inconsistent channel tags"},
    {"RATIONAL counts", 1, 2,
     [](Tiff_IFD *d) {
       // Four numerator and denominator pairs, 1/1 to 4/1. The count stays 4, which leaves the
       // type as the reason to refuse.
       uint32_t r[8] = {1, 1, 2, 1, 3, 1, 4, 1};
       Set_Tiff_Tag(d, 279, TIFF_RATIONAL, 4, r);
     },
     "LSM IFD has inconsistent channel tags"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    IFD_Ptr ifd(two_channel_ifd());
    k.edit(ifd.get());
    // Taken after the edit, because the spoiled directory is the one that must survive the call.
    const auto before = snapshot(ifd.get());
    EXPECT_EQ(Convert_LSM_2_RGB(ifd.get(), k.source, k.target), nullptr);
    EXPECT_EQ(last_tiff_error(), k.error);
    EXPECT_EQ(snapshot(ifd.get()), before) << "a refused conversion changes nothing";
  }
}

TEST_F(Tiff_Tools_Test, ConvertAReadLsmDirectory)
{
  Reader_Ptr r(Open_Tiff_Reader(data_path("lsm-every-subblock.lsm").c_str(), nullptr, 1));
  ASSERT_NE(r, nullptr);
  IFD_Ptr ifd(Read_Tiff_IFD(r.get()));
  ASSERT_NE(ifd, nullptr) << last_tiff_error();
  // Must be read before the conversion, which rewrites this same directory. Afterwards slots 0 and
  // 1 both hold plane 0, and slot 2 holds plane 1.
  const auto planes = vq_test::chunks(ifd.get());
  ASSERT_EQ(planes.size(), 2u);
  ASSERT_EQ(Convert_LSM_2_RGB(ifd.get(), 1, 2), ifd.get()) << last_tiff_error();
  EXPECT_EQ(vq_test::chunks(ifd.get()), (std::vector<std::string>{planes[0], planes[0], planes[1]}));
}

// An LSM info block of 700 bytes whose colour sub-block, at `sub`, counts `n` colours at `at`
// bytes from its start; words in the given byte order.
std::vector<uint8_t> lsm_block(bool big_endian, uint32_t sub, uint32_t n, uint32_t at, size_t size = 700)
{
  std::vector<uint8_t> b(size, 0);
  auto put = [&](size_t pos, uint32_t v) {
    // Words that would cross the end are dropped, so a case can describe a sub-block or colours
    // outside the block without writing past the vector.
    if (pos + 4 > b.size()) {
      return;
    }
    for (int k = 0; k < 4; ++k) {
      // The first word, 0x0400494C, becomes 04 00 49 4C in big-endian order and 4C 49 00 04 in
      // little-endian order.
      b[pos + k] = static_cast<uint8_t>(big_endian ? v >> (24 - 8 * k) : v >> (8 * k));
    }
  };
  put(0, 0x0400494C);
  put(5 * 4, 3);
  // Word 27, at byte 108, holds the offset of the colour sub-block from the start of the block.
  put(27 * 4, sub);
  put(sub, 40);
  // With sub 520 and at 24, the count sits at byte 524, the colour offset at 532 and the colours
  // at 544, 548 and 552.
  put(sub + 4, n);
  put(sub + 12, at);
  const uint32_t colors[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  // Three colours are written whatever `n` claims, so a larger `n` promises colours that were
  // never stored.
  for (uint32_t i = 0; i < 3; ++i) {
    put(sub + at + 4 * i, colors[i]);
  }
  return b;
}

TEST_F(Tiff_Tools_Test, LsmColorsInBothByteOrders)
{
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian block" : "little-endian block");
    IFD_Ptr ifd(Create_Tiff_IFD(2));
    std::vector<uint8_t> block = lsm_block(big, 520, 3, 24);
    Set_Tiff_Tag(ifd.get(), 34412, TIFF_BYTE, static_cast<int>(block.size()), block.data());
    int n = -1;
    const vq_uint32 *c = Get_LSM_Colors(ifd.get(), &n);
    ASSERT_NE(c, nullptr) << last_tiff_error();
    ASSERT_EQ(n, 3);
    EXPECT_EQ(c[0], 0x000000FFu);
    EXPECT_EQ(c[1], 0x0000FF00u);
    EXPECT_EQ(c[2], 0x00FF0000u);
  }
}

TEST_F(Tiff_Tools_Test, LsmColorsOutsideTheBlock)
{
  // With the head at 690, its word at 702 lies past byte 700. A hundred colours from byte 544
  // would run to 944. The offset 0xFFFFFFF0 added to 520 in 32 bits wraps to 504, inside the
  // block, so a bounds check on the wrapped sum would accept it. A 100-byte block ends before word
  // 27 at byte 108.
  struct Case {
    const char *what;
    std::vector<uint8_t> block;
  } const cases[] = {
    {"no colour sub-block", lsm_block(false, 0, 3, 24)},
    {"sub-block head past the end", lsm_block(false, 690, 3, 24)},
    {"colours past the end", lsm_block(false, 520, 100, 24)},
    {"colour offset wraps", lsm_block(false, 520, 3, 0xFFFFFFF0u)},
    {"block shorter than word 27", lsm_block(false, 520, 3, 24, 100)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    IFD_Ptr ifd(Create_Tiff_IFD(2));
    Set_Tiff_Tag(ifd.get(), 34412, TIFF_BYTE, static_cast<int>(k.block.size()), const_cast<uint8_t *>(k.block.data()));
    // A value no count can take, to show that a failed call leaves the caller's variable alone.
    int n = -7;
    EXPECT_EQ(Get_LSM_Colors(ifd.get(), &n), nullptr);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(last_tiff_error(), "LSM channel colors lie outside the info block");
  }
  IFD_Ptr plain(vq_test::grey_ifd(3, 3, 3));
  EXPECT_EQ(Get_LSM_Colors(plain.get(), nullptr), nullptr);
  EXPECT_EQ(last_tiff_error(), "IFD does not contain LSM tag");

  // The test LSM file's word 27 sub-block holds text where the count goes.
  Reader_Ptr r(Open_Tiff_Reader(data_path("lsm-every-subblock.lsm").c_str(), nullptr, 1));
  IFD_Ptr ifd(Read_Tiff_IFD(r.get()));
  ASSERT_NE(ifd, nullptr);
  EXPECT_EQ(Get_LSM_Colors(ifd.get(), nullptr), nullptr);
  EXPECT_EQ(last_tiff_error(), "LSM channel colors lie outside the info block");
}

TEST_F(Tiff_Tools_Test, PrintIfdListing)
{
  IFD_Ptr ifd(Create_Tiff_IFD(20));
  uint16_t five = 5, range[2] = {0, 4095};
  // The listing shows the parts of a rational as signed 32-bit numbers, so 4000000000 appears as
  // 4000000000 - 4294967296 = -294967296.
  uint32_t width = 640, seven = 7, resolution[2] = {72, 1}, fraction[4] = {1, 3, 4000000000u, 2};
  uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint16_t seven_shorts[7] = {10, 20, 30, 40, 50, 60, 65535};
  // The literal is split because a hex escape takes all hex digits that follow, and 'c' is one.
  // With its terminating NUL the text has 7 bytes, the count in the listing; the NUL prints as
  // \00, while 0x7f passes through unescaped.
  const char text[] = "a\tb\x80" "c\x7f";
  int8_t sbyte[2] = {-1, 2};
  int16_t sshort = -3;
  int32_t slong = -4;
  int32_t srational[2] = {-1, 2};
  float f = 1.5f;
  double d = 2.5;
  Set_Tiff_Tag(ifd.get(), 100, TIFF_SHORT, 1, &five);
  Set_Tiff_Tag(ifd.get(), 256, TIFF_LONG, 1, &width);
  // Nine values against the seven of tag 341: the listing stops after seven and adds "...", but
  // prints exactly seven without it.
  Set_Tiff_Tag(ifd.get(), 260, TIFF_BYTE, 9, nine);
  Set_Tiff_Tag(ifd.get(), 270, TIFF_ASCII, sizeof text, const_cast<char *>(text));
  Set_Tiff_Tag(ifd.get(), 282, TIFF_RATIONAL, 1, resolution);
  Set_Tiff_Tag(ifd.get(), 283, TIFF_RATIONAL, 2, fraction);
  Set_Tiff_Tag(ifd.get(), 341, TIFF_SHORT, 7, seven_shorts);
  Set_Tiff_Tag(ifd.get(), 342, TIFF_SHORT, 2, range);
  Set_Tiff_Tag(ifd.get(), 343, TIFF_LONG, 1, &seven);
  // From here to tag 65006 the types are ones whose values the listing replaces with "...".
  Set_Tiff_Tag(ifd.get(), 65000, TIFF_SBTYE, 2, sbyte);
  Set_Tiff_Tag(ifd.get(), 65001, TIFF_UNDEFINED, 2, nine);
  Set_Tiff_Tag(ifd.get(), 65002, TIFF_SSHORT, 1, &sshort);
  Set_Tiff_Tag(ifd.get(), 65003, TIFF_SLONG, 1, &slong);
  Set_Tiff_Tag(ifd.get(), 65004, TIFF_SRATIONAL, 1, srational);
  Set_Tiff_Tag(ifd.get(), 65005, TIFF_FLOAT, 1, &f);
  Set_Tiff_Tag(ifd.get(), 65006, TIFF_DOUBLE, 1, &d);
  // The lowest of the standard labels here is set last and is listed last: entries appear in the
  // order they were set, not sorted by label.
  Set_Tiff_Tag(ifd.get(), 254, TIFF_LONG, 1, &seven);
  FILE *out = tmpfile();
  ASSERT_NE(out, nullptr);
  Print_Tiff_IFD(ifd.get(), out);
  // A stream opened for update needs a repositioning call between writing and reading, and the
  // reading has to start at the first byte.
  rewind(out);
  std::string got;
  for (int c; (c = fgetc(out)) != EOF;) {
    got += static_cast<char>(c);
  }
  fclose(out);
  EXPECT_EQ(got,
            "\nIFD (17 tags):\n"
            "  ??? 1 SHORT:  5\n"
            "  IMAGE_WIDTH 1 LONG:  640\n"
            "  ??? 9 BYTE:  1 2 3 4 5 6 7 ...\n"
            "  IMAGE_DESCRIPTION 7 ASCII: 'a\\09b\\80c\x7f\\00'\n"
            "  X_RESOLUTION 1 RATIONAL:  72/1\n"
            "  Y_RESOLUTION 2 RATIONAL:  1/3 -294967296/2\n"
            "  SMAX_SAMPLE_VALUE 7 SHORT:  10 20 30 40 50 60 65535\n"
            "  TRANSFER_RANGE 2 SHORT:  0 4095\n"
            "  ++ 343 ++ 1 LONG:  7\n"
            "  ++ 65000 ++ 2 SBTYE: ...\n"
            "  ++ 65001 ++ 2 UNDEFINED: ...\n"
            "  ++ 65002 ++ 1 SSHORT: ...\n"
            "  ++ 65003 ++ 1 SLONG: ...\n"
            "  ++ 65004 ++ 1 SRATIONAL: ...\n"
            "  ++ 65005 ++ 1 FLOAT: ...\n"
            "  ++ 65006 ++ 1 DOUBLE: ...\n"
            "  NEW_SUB_FILE_TYPE 1 LONG:  7\n");
}

}  // namespace
