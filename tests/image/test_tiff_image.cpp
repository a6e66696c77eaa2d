// The TIFF image codec and the image library's TIFF entry points: round trips through the
// library's own writer and reader, the kind and fill rules, the value operations, and the
// malformed-data corpus.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "tiff_support.hpp"
#include "vq_png_io.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::data_path;
using vq_test::IFD_Ptr;
using vq_test::Reader_Ptr;
using vq_test::tag_element;

// The pools of the codec, the container and the image library are balanced after each test.
class Tiff_Image_Test : public vq_test::Tiff_Pool_Test {
 protected:
  // The counts are taken after the base class has set up and compared before it tears down, so
  // pool use by the base class itself stays outside the comparison. Only TEST_F cases get this
  // check; the plain TEST death cases run without it.
  void SetUp() override
  {
    Tiff_Pool_Test::SetUp();
    images_ = Tiff_Image_Usage();
    channels_ = Tiff_Channel_Usage();
    stacks_ = Stack_Usage();
    handles_ = Tiff_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(images_, Tiff_Image_Usage());
    EXPECT_EQ(channels_, Tiff_Channel_Usage());
    EXPECT_EQ(stacks_, Stack_Usage());
    EXPECT_EQ(handles_, Tiff_Usage());
    Tiff_Pool_Test::TearDown();
  }

 private:
  // Usage counts at the start of the test. TearDown expects equality, not zero, so objects that an
  // earlier test left in a pool do not fail this one.
  int images_ = 0, channels_ = 0, stacks_ = 0, handles_ = 0;
};

// Seeded values of `bits` bits in a channel's slots.
void fill_channel(Tiff_Channel *c, uint32_t seed, bool smooth = false)
{
  // The generator is seeded by the caller, so a channel gets the same values on each run and a
  // failing depth can be reproduced.
  std::mt19937 rng(seed);
  const size_t n = static_cast<size_t>(c->width) * c->height;
  // Values are cut to the channel's scale, for example to 0xfff for 12 bits. A packed row has room
  // for just that many bits per value, so a stray higher bit in a slot would be lost in a round
  // trip and make the plane comparison fail.
  const uint64_t mask = c->scale == 32 ? 0xffffffffu : (uint64_t{1} << c->scale) - 1;
  for (size_t i = 0; i < n; ++i) {
    // Smooth data rises by 3 per column and 1 per row with 0 to 3 of noise on top, so neighbours
    // in a row differ by 0 to 6 until the mask wraps them. Such data compresses well after
    // differencing; without the flag the values are plain noise.
    const uint64_t v = (smooth ? (i % c->width) * 3 + (i / c->width) + rng() % 4 : rng()) & mask;
    // The slot width, not the scale, picks the store type: 12 bits go into 2-byte slots, and 17 to
    // 32 bits take the 4-byte branch. A float channel also lands there and receives small integers
    // as raw bit patterns.
    switch (c->bytes_per_pixel) {
    case 1:
      static_cast<uint8_t *>(c->plane)[i] = static_cast<uint8_t>(v);
      break;
    case 2:
      static_cast<uint16_t *>(c->plane)[i] = static_cast<uint16_t>(v);
      break;
    default:
      static_cast<uint32_t *>(c->plane)[i] = static_cast<uint32_t>(v);
      break;
    }
  }
}

// The shape and slot width are compared first, since the byte count for memcmp is taken from the
// first channel and must be valid for the second as well. Scale and interpretation are not
// compared; callers check those on their own.
bool same_plane(const Tiff_Channel *a, const Tiff_Channel *b)
{
  return a->width == b->width && a->height == b->height && a->bytes_per_pixel == b->bytes_per_pixel &&
         memcmp(a->plane, b->plane, static_cast<size_t>(a->width) * a->height * a->bytes_per_pixel) == 0;
}

TEST_F(Tiff_Image_Test, EveryDepthRoundTripsThroughTheEncoderWithAndWithoutLzw)
{
  // Odd widths make rows whose bits end inside a byte.
  for (int bits : {1, 2, 4, 7, 8, 12, 15, 16, 17, 24, 31, 32}) {
    // Each depth runs through both writer modes, with one smooth and one noisy channel in the same
    // image, so data that compresses and data that does not are both covered.
    for (int lzw : {0, 1}) {
      Tiff_Image *image = Create_Tiff_Image(37, 23);
      ASSERT_EQ(0, Add_Tiff_Image_Channel(image, CHAN_BLACK, bits, CHAN_UNSIGNED));
      ASSERT_EQ(0, Add_Tiff_Image_Channel(image, CHAN_ALPHA, bits, CHAN_UNSIGNED));
      fill_channel(image->channels[0], bits, true);
      fill_channel(image->channels[1], bits + 100);
      IFD_Ptr ifd(Make_IFD_For_Image(image, lzw));
      ASSERT_NE(nullptr, ifd);
      // Rows are padded to whole bytes.
      const uint32_t row = (37u * bits + 7) / 8;
      // The exact size is known only when the directory came out uncompressed, which may happen
      // with LZW requested too. The first byte count covers the 23 rows of channel 0: at 7 bits a
      // row is (259 + 7) / 8 = 33 bytes, and the strip 759.
      if (tag_element(ifd.get(), 259, 0) == 1) {
        EXPECT_EQ(row * 23, tag_element(ifd.get(), 279, 0)) << bits;
      }
      Tiff_Image *back = Extract_Image_From_IFD(ifd.get());
      ASSERT_NE(nullptr, back) << Tiff_Image_Error();
      ASSERT_EQ(2, back->number_channels);
      EXPECT_EQ(CHAN_ALPHA, back->channels[1]->interpretation);
      for (int c = 0; c < 2; ++c) {
        // The scale is checked apart from the plane because several depths share a slot width: 17
        // and 24 bits both use 4-byte slots, and equal bytes alone would not show that the depth
        // was kept.
        EXPECT_EQ(bits, back->channels[c]->scale);
        EXPECT_TRUE(same_plane(image->channels[c], back->channels[c])) << "bits " << bits << " lzw " << lzw << " c " << c;
      }
      Kill_Tiff_Image(back);
      Kill_Tiff_Image(image);
    }
  }
}

TEST_F(Tiff_Image_Test, LzwUsesThePredictorAndNoiseFallsBackToUncompressed)
{
  Tiff_Image *image = Create_Tiff_Image(64, 40);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 16, CHAN_UNSIGNED);
  fill_channel(image->channels[0], 5, true);
  IFD_Ptr smooth(Make_IFD_For_Image(image, 1));
  // Tag 259 is the compression, where 5 means LZW and 1 means none. Tag 317 is the predictor,
  // where 2 means horizontal differencing and 1 means none.
  EXPECT_EQ(5u, tag_element(smooth.get(), 259, 0));
  EXPECT_EQ(2u, tag_element(smooth.get(), 317, 0));
  // The strip must come out smaller than the 5120 bytes of raw 16-bit pixels, otherwise the smooth
  // data would not be a proof that compression was worth keeping.
  EXPECT_LT(tag_element(smooth.get(), 279, 0), 64u * 40 * 2);
  // Random 16-bit values have no repeats for LZW to use, so coding them would not shrink the
  // strip.
  fill_channel(image->channels[0], 6, false);
  IFD_Ptr noise(Make_IFD_For_Image(image, 1));
  EXPECT_EQ(1u, tag_element(noise.get(), 259, 0));
  // The predictor has to go back to 1 together with the compression. A directory that still
  // announced differencing would make a reader sum up values that were stored plainly.
  EXPECT_EQ(1u, tag_element(noise.get(), 317, 0));
  EXPECT_EQ(64u * 40 * 2, tag_element(noise.get(), 279, 0));
  Tiff_Image *back = Extract_Image_From_IFD(noise.get());
  ASSERT_NE(nullptr, back);
  // Reading the fallback back shows that the strip holds the original pixels and not differences
  // left over from the abandoned LZW attempt.
  EXPECT_TRUE(same_plane(image->channels[0], back->channels[0]));
  Kill_Tiff_Image(back);
  Kill_Tiff_Image(image);
}

TEST_F(Tiff_Image_Test, TwentyFourBitsPackToThreeBytesAndKeepAZeroHighByte)
{
  Tiff_Image *image = Create_Tiff_Image(5, 3);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 24, CHAN_UNSIGNED);
  // There is no 3-byte slot: a 24-bit value lives in a 4-byte one in memory and takes 3 bytes only
  // in the packed strip, here 5 * 3 * 3 = 45 bytes.
  EXPECT_EQ(4, image->channels[0]->bytes_per_pixel);
  fill_channel(image->channels[0], 9);
  IFD_Ptr ifd(Make_IFD_For_Image(image, 0));
  EXPECT_EQ(5u * 3 * 3, tag_element(ifd.get(), 279, 0));
  // Most significant byte first, whatever the host.
  const uint32_t v0 = static_cast<uint32_t *>(image->channels[0]->plane)[0];
  const uint8_t *data = static_cast<uint8_t *>(Tiff_IFD_Data(ifd.get()));
  // With v0 = 0x00ABCDEF the strip starts AB CD EF. Shifting by 16 without a mask also proves the
  // top byte of the slot is zero, as anything else would give more than a byte can hold.
  EXPECT_EQ(v0 >> 16, data[0]);
  EXPECT_EQ((v0 >> 8) & 255, data[1]);
  Tiff_Image *back = Extract_Image_From_IFD(ifd.get());
  EXPECT_TRUE(same_plane(image->channels[0], back->channels[0]));
  Kill_Tiff_Image(back);
  Kill_Tiff_Image(image);
}

// A 3 x 2 directory of one 8-bit channel with pixel (x, y) = 10y + x, in the given orientation.
IFD_Ptr oriented(int orientation)
{
  Tiff_Image *image = Create_Tiff_Image(3, 2);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 8, CHAN_UNSIGNED);
  uint8_t *p = static_cast<uint8_t *>(image->channels[0]->plane);
  for (int i = 0; i < 6; ++i) {
    // The tens digit is the row and the units digit the column: i = 4 is row 1, column 1 and gives
    // 11. A moved pixel therefore tells where it came from.
    p[i] = static_cast<uint8_t>(10 * (i / 3) + i % 3);
  }
  IFD_Ptr ifd(Make_IFD_For_Image(image, 0));
  // The image goes away while the directory is still to be used by the caller, so the directory
  // must not depend on the image's planes.
  Kill_Tiff_Image(image);
  uint16_t o = static_cast<uint16_t>(orientation);
  // Tag 274 is the orientation. It is set after the pixels have been encoded, so the stored bytes
  // are the same for each value and only the decoder's reading of them changes.
  Set_Tiff_Tag(ifd.get(), 274, TIFF_SHORT, 1, &o);
  return ifd;
}

TEST_F(Tiff_Image_Test, OrientationsFlipAndTranspose)
{
  // Rows of the decoded image for each orientation (TIFF 6.0: where row 0 and column 0 lie).
  const struct {
    int orientation, width;
    std::vector<int> values;
  } cases[] = {
      {1, 3, {0, 1, 2, 10, 11, 12}}, {2, 3, {2, 1, 0, 12, 11, 10}}, {3, 3, {12, 11, 10, 2, 1, 0}},
      {4, 3, {10, 11, 12, 0, 1, 2}}, {5, 2, {0, 10, 1, 11, 2, 12}}, {6, 2, {10, 0, 11, 1, 12, 2}},
      {7, 2, {12, 2, 11, 1, 10, 0}}, {8, 2, {2, 12, 1, 11, 0, 10}},
  };
  // Orientations 5 to 8 exchange rows and columns, so the 3 x 2 directory decodes to 2 x 3. The
  // height follows as 6 / width.
  for (const auto &c : cases) {
    IFD_Ptr ifd = oriented(c.orientation);
    Tiff_Image *image = Extract_Image_From_IFD(ifd.get());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(c.width, image->width);
    // Image and channel each carry a width, and a transposing decode has to update both; a stale
    // channel width would break code that walks the plane by rows.
    EXPECT_EQ(c.width, image->channels[0]->width);
    EXPECT_EQ(6 / c.width, image->height);
    const uint8_t *p = static_cast<uint8_t *>(image->channels[0]->plane);
    // Orientation 6 as an example: stored row 0 is the right-hand column of the result and stored
    // column 0 its top row. The first decoded row is thus column 0 read from the bottom up, 10
    // then 0, followed by 11, 1 and 12, 2.
    EXPECT_EQ(c.values, std::vector<int>(p, p + 6)) << "orientation " << c.orientation;
    Kill_Tiff_Image(image);
  }
}

// A compressed tile wider than the image keeps only the values inside the image, at the image's
// own row stride, and writes nothing past the plane.
TEST_F(Tiff_Image_Test, CompressedTileWiderThanTheImageKeepsOnlyItsValues)
{
  // 5 is LZW and 32773 is PackBits. Both pass through the same tile layout, so the clipping is
  // checked for either decoder.
  for (const uint16_t compression : {uint16_t{5}, uint16_t{32773}}) {
    IFD_Ptr ifd = oriented(1);
    uint8_t tile[16 * 16] = {};
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Cells inside the 3 x 2 image hold at most 12, while the rest of the tile holds 200 or
        // more. A value from outside the image is then easy to spot in the decoded plane.
        tile[16 * y + x] = static_cast<uint8_t>(x < 3 && y < 2 ? 10 * y + x : 200 + x);
      }
    }
    uint8_t coded[1024];
    // PackBits_Encoder is given no output size, so the buffer itself must be large enough. 1024
    // bytes leave ample room for 256 bytes of input in either coding.
    const int n = compression == 5 ? LZW_Encoder(tile, sizeof tile, coded, sizeof coded)
                                   : PackBits_Encoder(tile, 16, sizeof tile, coded);
    // The length is cast to an unsigned size below, so a zero or negative result has to stop the
    // test before it reaches the allocation and the copy.
    ASSERT_GT(n, 0);
    memcpy(Allocate_Tiff_IFD_Data(ifd.get(), static_cast<size_t>(n)), coded, static_cast<size_t>(n));
    // Strip offsets, rows per strip and strip byte counts are removed before the tile tags go in,
    // so that the directory describes one layout only.
    Delete_Tiff_Tag(ifd.get(), 273);
    Delete_Tiff_Tag(ifd.get(), 278);
    Delete_Tiff_Tag(ifd.get(), 279);
    uint32_t sixteen = 16, zero = 0, count = static_cast<uint32_t>(n);
    Set_Tiff_Tag(ifd.get(), 322, TIFF_LONG, 1, &sixteen);
    Set_Tiff_Tag(ifd.get(), 323, TIFF_LONG, 1, &sixteen);
    // The offset is zero because the coded tile is the whole data block that was just allocated
    // for the directory and starts at its first byte.
    Set_Tiff_Tag(ifd.get(), 324, TIFF_LONG, 1, &zero);
    Set_Tiff_Tag(ifd.get(), 325, TIFF_LONG, 1, &count);
    uint16_t c = compression;
    Set_Tiff_Tag(ifd.get(), 259, TIFF_SHORT, 1, &c);
    Tiff_Image *image = Extract_Image_From_IFD(ifd.get());
    ASSERT_NE(nullptr, image) << Tiff_Image_Error();
    const uint8_t *p = static_cast<uint8_t *>(image->channels[0]->plane);
    // The 10 that begins image row 1 sits at index 16 of the tile and must land at index 3 of the
    // plane. Copying with the tile's stride would leave other values there.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 10, 11, 12}), std::vector<int>(p, p + 6)) << "compression " << compression;
    Kill_Tiff_Image(image);
  }
}

TEST_F(Tiff_Image_Test, DirectoryFaultsGiveTheirTexts)
{
  // An expected error text with the change that provokes it. The lambdas capture nothing, which is
  // what lets them convert to a plain function pointer.
  struct Fault {
    const char *text;
    void (*spoil)(Tiff_IFD *);
  };
  // Each entry damages a single tag of an otherwise valid directory, so the text can be traced to
  // that tag. The float entry, for instance, sets sample format 3 on an 8-bit channel, and only
  // the depth makes that unacceptable.
  const Fault faults[] = {
      {"IFD does not contain a valid tag for image width", [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 256); }},
      {"Photometric interpretation tag is not present", [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 262); }},
      {"Predictor must be 1 or 2",
       [](Tiff_IFD *d) {
         uint16_t three = 3;
         Set_Tiff_Tag(d, 317, TIFF_SHORT, 1, &three);
       }},
      {"Support only uncompressed and LZW compressed images",
       [](Tiff_IFD *d) {
         uint16_t zip = 8;
         Set_Tiff_Tag(d, 259, TIFF_SHORT, 1, &zip);
       }},
      {"Floating point pixels must be 32-bits",
       [](Tiff_IFD *d) {
         uint16_t three = 3;
         Set_Tiff_Tag(d, 339, TIFF_SHORT, 1, &three);
       }},
      {"IFD does not contain a strip or tile image encoding", [](Tiff_IFD *d) { Delete_Tiff_Tag(d, 279); }},
      {"Do not understand photometric_interpretation tag",
       [](Tiff_IFD *d) {
         uint16_t five = 5;
         Set_Tiff_Tag(d, 262, TIFF_SHORT, 1, &five);
       }},
  };
  for (const Fault &f : faults) {
    // A fresh directory per fault keeps the damage of one entry from hiding the text of the next.
    IFD_Ptr ifd = oriented(1);
    f.spoil(ifd.get());
    EXPECT_EQ(nullptr, Extract_Image_From_IFD(ifd.get())) << f.text;
    EXPECT_STREQ(f.text, Tiff_Image_Error());
  }
  // Without BitsPerSample every sample has 1 bit.
  IFD_Ptr ifd = oriented(1);
  // The strip still holds 6 bytes, while two rows of three 1-bit samples need only 2, so the
  // shorter depth decodes without running out of data.
  Delete_Tiff_Tag(ifd.get(), 258);
  Tiff_Image *image = Extract_Image_From_IFD(ifd.get());
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(1, image->channels[0]->scale);
  Kill_Tiff_Image(image);
}

// A corpus file with the text it must produce, shared by the codec test, which gets a null image,
// and the death test, where the library exits.
struct Malformed {
  const char *file;
  const char *text;
};

// The texts are those of the codec letter for letter, unusual spelling included, because
// EXPECT_STREQ compares whole strings. Changing a message in the codec means changing it here too.
const Malformed malformed[] = {
    {"tile-size-zero.tif", "Strip or tile size is zero"},
    {"rows-per-strip-zero.tif", "Strip or tile size is zero"},
    {"tile-offsets-fewer-than-tiles.tif", "Strip or tile counts do not cover the image"},
    {"lzw-strip-truncated.tif", "Image data ends prematurely"},
    {"packbits-strip-truncated.tif", "Image data ends prematurely"},
    {"uncompressed-strip-short.tif", "Image data ends prematurely"},
    {"absurd-dimensions.tif", "Image data ends prematurely"},
    {"bits-per-sample-33.tif", "# of bits in a sample is more than 32"},
    {"colormap-size-mismatch.tif", "Color map size doesn not match value range"},
};

TEST_F(Tiff_Image_Test, MalformedImageDataIsRefusedWithItsText)
{
  for (const Malformed &m : malformed) {
    Reader_Ptr reader(Open_Tiff_Reader(data_path(m.file).c_str(), nullptr, 0));
    // Opening the file and reading its directory must both succeed. The damage lies in the image
    // data or its description, so it is the extraction that has to refuse it.
    ASSERT_NE(nullptr, reader) << m.file;
    IFD_Ptr ifd(Read_Tiff_IFD(reader.get()));
    ASSERT_NE(nullptr, ifd) << m.file << ": " << vq_test::last_tiff_error();
    EXPECT_EQ(nullptr, Extract_Image_From_IFD(ifd.get())) << m.file;
    EXPECT_STREQ(m.text, Tiff_Image_Error()) << m.file;
  }
}

// EXPECT_EXIT takes a regular expression, so characters with a meaning there get a backslash and
// match literally: "# of bits" becomes "\# of bits".
std::string quoted(const char *text)
{
  std::string r;
  for (const char *p = text; *p; ++p) {
    if (strchr("#.*+?()[]{}|^$\\", *p)) {
      r += '\\';
    }
    r += *p;
  }
  return r;
}

TEST(Tiff_Image_Death, ReadStackOfMalformedImageDataExitsWithItsText)
{
  for (const Malformed &m : malformed) {
    const std::string path = data_path(m.file);
    // The exit happens in a child process, so the loop goes on to the next file afterwards. The
    // pattern adds the library's own prefix around the same text the codec reports.
    EXPECT_EXIT(Read_Stack(path.c_str()), testing::ExitedWithCode(1),
                "Error reading Tif Image: '" + quoted(m.text) + "'")
        << m.file;
  }
}

// ---- The image library's entry points -------------------------------------------------------

Stack *seeded_stack(int kind, int width, int height, int depth, uint32_t seed)
{
  Stack *stack = Make_Stack(kind, width, height, depth);
  std::mt19937 rng(seed);
  // The kind doubles as the number of bytes per voxel, so n counts bytes: a 6 x 5 x 3 COLOR stack
  // has 3 * 90 = 270. The size expressions in the tests below use the same rule.
  const size_t n = static_cast<size_t>(kind) * width * height * depth;
  if (kind == FLOAT32) {
    float *f = reinterpret_cast<float *>(stack->array);
    for (size_t i = 0; i < n / 4; ++i) {
      // Floats are computed from integers and not filled with random bytes, which could form NaNs.
      // The values run from -1e6 to about 3.3e6, so both signs occur.
      f[i] = static_cast<float>(rng()) / 1000.0f - 1e6f;
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      stack->array[i] = static_cast<uint8_t>(rng());
    }
  }
  return stack;
}

TEST_F(Tiff_Image_Test, StacksOfTheFourKindsRoundTripWithTheirText)
{
  for (int kind : {GREY, GREY16, COLOR, FLOAT32}) {
    Stack *stack = seeded_stack(kind, 37, 23, 4, static_cast<uint32_t>(kind));
    // GREY carries an empty text and the other kinds one with a tab, so a single loop covers both
    // the missing text tag and a control character that has to survive.
    Set_Stack_Text(stack, kind == GREY ? "" : "made by a test\twith a tab");
    Write_Stack("stack.tif", stack);
    Stack *back = Read_Stack("stack.tif");
    EXPECT_EQ(kind, back->kind);
    EXPECT_EQ(37, back->width);
    EXPECT_EQ(23, back->height);
    EXPECT_EQ(4, back->depth);
    EXPECT_STREQ(stack->text, back->text);
    EXPECT_EQ(0, memcmp(stack->array, back->array, static_cast<size_t>(kind) * 37 * 23 * 4)) << kind;
    // An empty text writes no tag.
    Reader_Ptr reader(Open_Tiff_Reader("stack.tif", nullptr, 0));
    IFD_Ptr first(Read_Tiff_IFD(reader.get()));
    // Tag 36036 carries the stack's text. It is looked up in the file's first directory, where it
    // must exist for all kinds but GREY.
    EXPECT_EQ(kind != GREY, Get_Tiff_Tag(first.get(), 36036, nullptr, nullptr) != nullptr);
    Kill_Stack(back);
    Kill_Stack(stack);
  }
}

TEST_F(Tiff_Image_Test, ImagesRoundTripThroughReadTiffAndAdvance)
{
  Stack *stack = seeded_stack(GREY16, 9, 7, 3, 4);
  Set_Stack_Text(stack, "first");
  Write_Stack("three.tif", stack);
  Tiff *tif = Open_Tiff("three.tif", "r");
  // The three Determine calls describe the image that is next to be read and do not move past it:
  // the first Read_Tiff below still returns plane 0.
  EXPECT_EQ(GREY16, Determine_Kind(tif));
  EXPECT_EQ(9, Determine_Width(tif));
  EXPECT_EQ(7, Determine_Height(tif));
  for (int z = 0; z < 3; ++z) {
    ASSERT_FALSE(Tiff_EOF(tif));
    // Each call returns one plane and moves on to the next, so after three calls the end is
    // reached and a fourth gives null instead of stopping the program.
    Image *image = Read_Tiff(tif);
    ASSERT_NE(nullptr, image);
    // The text is stored with the first plane only, and the later ones come back with an empty
    // string, not a null pointer.
    EXPECT_STREQ(z == 0 ? "first" : "", image->text);
    EXPECT_EQ(0, memcmp(stack->array + z * 9 * 7 * 2, image->array, 9 * 7 * 2));
    Kill_Image(image);
  }
  EXPECT_TRUE(Tiff_EOF(tif));
  EXPECT_EQ(nullptr, Read_Tiff(tif));
  Close_Tiff(tif);
  Kill_Stack(stack);
}

// Pages of one channel through the codec (LZW with the predictor), orientation 1 or 6 per page.
void write_pages(const char *name, int bits, Channel_Type type, const std::vector<int> &orientations)
{
  Tiff_Writer *w = Open_Tiff_Writer(name, 0);
  for (size_t z = 0; z < orientations.size(); ++z) {
    const int side = 19;  // square, so that a turned page fits the stack
    Tiff_Image *image = Create_Tiff_Image(side, side);
    Add_Tiff_Image_Channel(image, CHAN_BLACK, bits, type);
    // The page index is the seed, so pages differ in their noise and a page decoded into the wrong
    // plane would show up. For a float channel the small integers are bit patterns of tiny
    // numbers, which is enough for a comparison of bytes.
    fill_channel(image->channels[0], static_cast<uint32_t>(z), true);
    Tiff_IFD *ifd = Make_IFD_For_Image(image, 1);
    uint16_t o = static_cast<uint16_t>(orientations[z]);
    // Only the tag changes and the pixels stay as encoded. A page marked 6 is therefore turned by
    // whoever reads it.
    Set_Tiff_Tag(ifd, 274, TIFF_SHORT, 1, &o);
    Write_Tiff_IFD(w, ifd);
    Kill_Tiff_IFD(ifd);
    Kill_Tiff_Image(image);
  }
  // The writer is closed before it is released, and the file is complete only once this has been
  // done; callers open it by name right after.
  Close_Tiff_Writer(w);
  Kill_Tiff_Writer(w);
}

TEST_F(Tiff_Image_Test, ReadStackDecodingIntoTheStackEqualsTheGeneralPath)
{
  const struct {
    int bits;
    Channel_Type type;
  } cases[] = {{8, CHAN_UNSIGNED}, {4, CHAN_UNSIGNED}, {12, CHAN_UNSIGNED}, {16, CHAN_UNSIGNED}, {32, CHAN_FLOAT}};
  for (const auto &c : cases) {
    // The turned page stands between upright ones, so Read_Stack has to handle it and then
    // continue at the right plane for the last page.
    write_pages("pages.tif", c.bits, c.type, {1, 1, 6, 1});
    Stack *stack = Read_Stack("pages.tif");
    Tiff *tif = Open_Tiff("pages.tif", "r");
    const size_t plane = static_cast<size_t>(stack->kind) * 19 * 19;
    for (int z = 0; z < 4; ++z) {
      Image *image = Read_Tiff(tif);
      ASSERT_NE(nullptr, image);
      // Both readers get the same file and must agree byte for byte. This includes the 4-bit and
      // 12-bit cases, whose values have to be brought to the range of the stack's kind in the same
      // way on both paths.
      EXPECT_EQ(0, memcmp(stack->array + z * plane, image->array, plane)) << "bits " << c.bits << " page " << z;
      Kill_Image(image);
    }
    Close_Tiff(tif);
    Kill_Stack(stack);
  }
}

// A one-directory file of one channel written through the codec, for the kind and fill rules.
void write_channel_file(const char *name, int bits, Channel_Type type, Channel_Meaning meaning, uint32_t value)
{
  Tiff_Image *image = Create_Tiff_Image(4, 2);
  Add_Tiff_Image_Channel(image, meaning, bits, type);
  if (meaning == CHAN_MAPPED) {
    // A palette has 2^bits entries for each of three colours: 256 reds, then 256 greens, then 256
    // blues for 8 bits. The products are cut to 16 bits, which spreads the high bytes over the
    // table.
    const size_t entries = size_t{1} << bits;
    for (size_t i = 0; i < 3 * entries; ++i) {
      image->map[i] = static_cast<uint16_t>(0x1234 * (i + 1));
    }
  }
  for (int i = 0; i < 8; ++i) {
    const uint32_t v = value + static_cast<uint32_t>(i);
    // Pixel i holds value + i. The copy takes the first bytes of v, which are its low bytes on a
    // little-endian host, so one loop serves 1-, 2- and 4-byte slots.
    memcpy(static_cast<uint8_t *>(image->channels[0]->plane) + i * image->channels[0]->bytes_per_pixel,
           reinterpret_cast<const uint8_t *>(&v), image->channels[0]->bytes_per_pixel);
  }
  Tiff_Writer *w = Open_Tiff_Writer(name, 0);
  Tiff_IFD *ifd = Make_IFD_For_Image(image, 0);
  Write_Tiff_IFD(w, ifd);
  Close_Tiff_Writer(w);
  Kill_Tiff_Writer(w);
  Kill_Tiff_IFD(ifd);
  Kill_Tiff_Image(image);
}

TEST_F(Tiff_Image_Test, KindAndFillRules)
{
  // 12 bits: GREY16, x16 through both readers.
  write_channel_file("twelve.tif", 12, CHAN_UNSIGNED, CHAN_BLACK, 4000);
  Stack *s = Read_Stack("twelve.tif");
  EXPECT_EQ(GREY16, s->kind);
  // Pixel 1 is 4001 and becomes 64016. Multiplying by 16 fills the 16-bit range without overflow,
  // since the largest 12-bit value gives 4095 * 16 = 65520.
  EXPECT_EQ(4001 * 16, reinterpret_cast<uint16_t *>(s->array)[1]);
  Kill_Stack(s);
  Image *im = Read_Image("twelve.tif");
  EXPECT_EQ(4002 * 16, reinterpret_cast<uint16_t *>(im->array)[2]);
  Kill_Image(im);
  // 32-bit unsigned keeps its high 16 bits.
  write_channel_file("wide.tif", 32, CHAN_UNSIGNED, CHAN_BLACK, 0xABCD1234u);
  s = Read_Stack("wide.tif");
  EXPECT_EQ(GREY16, s->kind);
  EXPECT_EQ(0xABCD, reinterpret_cast<uint16_t *>(s->array)[0]);
  Kill_Stack(s);
  // Palette: indices through Read_Stack, the map's high bytes through Read_Tiff.
  write_channel_file("palette.tif", 8, CHAN_UNSIGNED, CHAN_MAPPED, 5);
  s = Read_Stack("palette.tif");
  EXPECT_EQ(GREY, s->kind);
  // Pixel 2 holds 5 + 2 = 7, and Read_Stack passes that index through without consulting the map.
  EXPECT_EQ(7, s->array[2]);
  Kill_Stack(s);
  im = Read_Image("palette.tif");
  EXPECT_EQ(COLOR, im->kind);
  // Pixel 2 has index 7, and map entry i was written as 0x1234 * (i + 1). Red is entry 7, 0x91A0,
  // and gives 0x91; blue is entry 512 + 7, which wraps to 0xF9A0 and gives 0xF9. They land in
  // bytes 6 and 8, the first and third of the third RGB pixel.
  const uint16_t red = static_cast<uint16_t>(0x1234 * (7 + 1));
  const uint16_t blue = static_cast<uint16_t>(0x1234 * (512 + 7 + 1));
  EXPECT_EQ(red >> 8, im->array[6]);
  EXPECT_EQ(blue >> 8, im->array[8]);
  Kill_Image(im);
}

TEST(Tiff_Image_Death, RefusedFilesStopWithTheirTexts)
{
  // The file is written by the test process, outside the death statement, so that the child has
  // nothing to do but read it and exit.
  write_channel_file("signed.tif", 16, CHAN_SIGNED, CHAN_BLACK, 7);
  EXPECT_EXIT(Read_Image("signed.tif"), testing::ExitedWithCode(1), "Tiff with signed pixel values is not supported");
  EXPECT_EXIT(Read_Stack("missing.tif"), testing::ExitedWithCode(1), "Error reading Tif: 'Cannot open file for reading'");
  EXPECT_EXIT(Open_Tiff("x.tif", "a"), testing::ExitedWithCode(1), "Mode must be either 'r' or 'w'");
  EXPECT_EXIT(Read_Stack(data_path("ifd-loop-self.tif").c_str()), testing::ExitedWithCode(1),
              "Error reading Tif IFD: 'IFD list contains a loop'");
  Stack *f64 = Make_Stack(FLOAT64, 2, 2, 1);
  // Four voxels of 8 bytes each make the 32 bytes cleared here.
  memset(f64->array, 0, 32);
  EXPECT_EXIT(Write_Stack("f64.tif", f64), testing::ExitedWithCode(1), "FLOAT64 images cannot be written as TIFF");
  Kill_Stack(f64);
  EXPECT_EXIT(Write_Stack("no-such-dir/x.tif", f64), testing::ExitedWithCode(1), "Error writing Tif: 'Cannot open file for writing'");
  // Planes of different sizes in one file.
  Image *a = Make_Image(GREY, 4, 3);
  Image *b = Make_Image(GREY, 5, 3);
  memset(a->array, 1, 12);
  memset(b->array, 2, 15);
  // Write_Tiff accepts planes of different sizes one after another, so the file itself is
  // complete. It is Read_Stack that needs them equal and exits.
  Tiff *tif = Open_Tiff("mixed.tif", "w");
  Write_Tiff(tif, a);
  Write_Tiff(tif, b);
  Close_Tiff(tif);
  EXPECT_EXIT(Read_Stack("mixed.tif"), testing::ExitedWithCode(1), "Images of stack are not of the same dimensions!");
  // The size matches the first image on purpose, leaving the kind as the only difference between
  // the two planes.
  Image *c = Make_Image(GREY16, 4, 3);
  memset(c->array, 2, 24);
  tif = Open_Tiff("kinds.tif", "w");
  Write_Tiff(tif, a);
  Write_Tiff(tif, c);
  Close_Tiff(tif);
  // The parentheses of the message are escaped because the expected text is a regular expression,
  // where they would otherwise form a group and match nothing literal.
  EXPECT_EXIT(Read_Stack("kinds.tif"), testing::ExitedWithCode(1),
              "Images of stack are not of the same type \\(GREY, GREY16, or COLOR\\)!");
  Kill_Image(a);
  Kill_Image(b);
  Kill_Image(c);
}

TEST_F(Tiff_Image_Test, PlaneSeriesAndStackNames)
{
  // The name splits into the prefix with its directory, the number of digits and their value:
  // "007" gives a width of 3 and a first number of 7.
  File_Bundle *b = Parse_Stack_Name("dir/img007.tif");
  EXPECT_STREQ("dir/img", b->prefix);
  EXPECT_EQ(3, b->num_width);
  EXPECT_EQ(7, b->first_num);
  // The extension is accepted in capitals, and a name made up of digits alone leaves an empty
  // prefix.
  b = Parse_Stack_Name("12.TIF");
  EXPECT_STREQ("", b->prefix);
  EXPECT_EQ(12, b->first_num);

  Stack *stack = seeded_stack(COLOR, 6, 5, 3, 8);
  Set_Stack_Text(stack, "series");
  char prefix[] = "img";
  // The fields are prefix, digit count and first number. The writer puts a dot between prefix and
  // number, so "img" with 3 and 7 yields img.007.tif.
  File_Bundle out{prefix, 3, 7};
  Write_Stack_Planes(&out, stack);
  for (const char *name : {"img.007.tif", "img.008.tif", "img.009.tif"}) {
    FILE *f = fopen(name, "rb");
    EXPECT_NE(nullptr, f) << name;
    if (f) {
      fclose(f);
    }
  }
  // The reader adds no dot of its own, unlike the writer, so the same series is read back with the
  // dot as part of the prefix.
  char dotted[] = "img.";
  File_Bundle in{dotted, 3, 7};
  Stack *back = Read_Stack_Planes(&in);
  ASSERT_NE(nullptr, back);
  // The depth is not given to the reader; it follows from the plane files found from number 7 on.
  EXPECT_EQ(3, back->depth);
  EXPECT_STREQ("series", back->text);
  EXPECT_EQ(0, memcmp(stack->array, back->array, 6 * 5 * 3 * 3));
  Kill_Stack(back);
  // Plane names longer than 1000 characters.
  std::string dirs;
  for (int i = 0; i < 300; ++i) {
    dirs += "dd/";
  }
  std::filesystem::create_directories(dirs);
  std::string long_prefix = dirs + "plane";
  // The bundle points into the string's own buffer, so the string has to outlive it and must not
  // be changed while the bundle is in use.
  File_Bundle long_out{long_prefix.data(), 2, 0};
  Stack *one = seeded_stack(GREY, 3, 3, 2, 1);
  Write_Stack_Planes(&long_out, one);
  std::string long_dotted = long_prefix + ".";
  File_Bundle long_in{long_dotted.data(), 2, 0};
  Stack *long_back = Read_Stack_Planes(&long_in);
  ASSERT_NE(nullptr, long_back);
  EXPECT_EQ(2, long_back->depth);
  EXPECT_EQ(0, memcmp(one->array, long_back->array, 18));
  Kill_Stack(long_back);
  Kill_Stack(one);
  Kill_Stack(stack);
}

TEST(Tiff_Image_Death, StackNameFaults)
{
  EXPECT_EXIT(Parse_Stack_Name("img.tif"), testing::ExitedWithCode(1), "No number sequence in stack file names img.tif");
  EXPECT_EXIT(Parse_Stack_Name("img007.png"), testing::ExitedWithCode(1),
              "1st file, img007.png, in stack does not have \\.tif extension");
  // The name is shorter than the extension it is tested for, so a check that simply looked four
  // characters back from the end would start before the string.
  EXPECT_EXIT(Parse_Stack_Name("if"), testing::ExitedWithCode(1), "1st file, if, in stack does not have \\.tif extension");
}

// Widths no path can carry: the reader finds no plane, the writer stops before writing one. Each
// runs in a child (EXPECT_EXIT), so that a width printed in full cannot take the test with it.
TEST(Tiff_Image_Death, PlaneNamesLongerThanAPath)
{
  Stack *one = seeded_stack(GREY, 3, 3, 1, 1);
  char prefix[] = "wide";
  // The widths lie near both ends of the int range and at PATH_MAX itself, so neither the sign nor
  // an overflow while adding up the name's length may let one through.
  for (const int width : {2147483646, 2000000000, -2147483646, PATH_MAX}) {
    File_Bundle b{prefix, width, 0};
    // The child exits with 3 for a null result and 4 for a stack. Both differ from the status 1
    // the library uses for its own errors, so an error exit cannot pass for the expected null.
    EXPECT_EXIT(
        {
          const bool none = Read_Stack_Planes(&b) == nullptr;
          fprintf(stderr, "read %s\n", none ? "none" : "a stack");
          exit(none ? 3 : 4);
        },
        testing::ExitedWithCode(3), "read none")
        << width;
    EXPECT_EXIT(Write_Stack_Planes(&b, one), testing::ExitedWithCode(1),
                "Error writing Tif: 'Plane name longer than a path'")
        << width;
  }
  Kill_Stack(one);
}

// A series whose last plane name reaches PATH_MAX characters, one more than the planes before it
// (the number gains a digit): the writer stops before writing any plane. Written without the last
// plane, the same names make files, so the names before it are ones a path can carry.
TEST(Tiff_Image_Death, WriterChecksEveryPlaneNameFirst)
{
  // The first number and depth are chosen so that only the last plane gains a digit: 9, 10 for the
  // first case and 98, 99, 100 for the second.
  struct Case {
    int first_num;
    int depth;
    int num_width;
  };
  std::string dirs;
  // Forty directories of 99 characters and a slash give 4000 characters. Splitting them up keeps
  // each single component short while the whole path gets close to the limit.
  for (int i = 0; i < 40; ++i) {
    dirs += std::string(99, 'n') + "/";
  }
  std::filesystem::create_directories(dirs);
  // A name of PATH_MAX characters cannot be asked about: it counts as absent.
  auto present = [](const std::string &path) {
    std::error_code unasked;
    return std::filesystem::exists(path, unasked);
  };
  for (const Case c : {Case{9, 2, 1}, Case{98, 3, 2}}) {
    SCOPED_TRACE(std::to_string(c.first_num) + " + " + std::to_string(c.depth) + " planes");
    const std::string last = "." + std::to_string(c.first_num + c.depth - 1) + ".tif";
    // The prefix is padded until the last name has exactly PATH_MAX characters. For first number 9
    // and depth 2 the tail is ".10.tif", 7 characters; with a PATH_MAX of 4096 that leaves 89
    // characters of padding.
    std::string prefix = dirs + std::string(PATH_MAX - dirs.size() - last.size(), 'p');
    // Plain decimal numbers match the writer's names here because no number has fewer digits than
    // num_width, so no zeros are filled in.
    auto name = [&](int z) { return prefix + "." + std::to_string(c.first_num + z) + ".tif"; };
    ASSERT_EQ(size_t{PATH_MAX}, name(c.depth - 1).size());
    ASSERT_EQ(size_t{PATH_MAX - 1}, name(c.depth - 2).size());
    File_Bundle b{prefix.data(), c.num_width, c.first_num};
    Stack *all = seeded_stack(GREY, 3, 3, c.depth, 1);
    EXPECT_EXIT(Write_Stack_Planes(&b, all), testing::ExitedWithCode(1),
                "Error writing Tif: 'Plane name longer than a path'");
    // The writer ran in a child, but files it made would be on the same disk, so the test process
    // can see whether any plane was written before the exit.
    for (int z = 0; z < c.depth; ++z) {
      EXPECT_FALSE(present(name(z))) << "plane " << z << " written";
    }
    // One plane fewer drops just the name that is too long. This call runs in the test process
    // itself and has to return normally.
    Stack *fewer = seeded_stack(GREY, 3, 3, c.depth - 1, 1);
    Write_Stack_Planes(&b, fewer);
    for (int z = 0; z + 1 < c.depth; ++z) {
      EXPECT_TRUE(present(name(z))) << "plane " << z;
      std::filesystem::remove(name(z));
    }
    Kill_Stack(fewer);
    Kill_Stack(all);
  }
}

// Plane numbers end at the largest int (the number Parse_Stack_Name saturates to): a stack whose
// last plane would be numbered past it is refused before any plane is written, and a series that
// reaches it is read up to it.
TEST(Tiff_Image_Death, PlaneNumbersEndAtTheLargestInt)
{
  char prefix[] = "top";
  char dotted[] = "top.";
  const int top = 2147483647;
  for (const int first : {top, top - 1}) {
    SCOPED_TRACE(first);
    File_Bundle b{prefix, 3, first};
    // One plane too many: the last number is first + depth - 1 = top + 1. For first = top that
    // takes 2 planes, for top - 1 it takes 3.
    Stack *past = seeded_stack(GREY, 3, 3, top - first + 2, 1);
    EXPECT_EXIT(Write_Stack_Planes(&b, past), testing::ExitedWithCode(1),
                "Error writing Tif: 'Plane number past the largest int'");
    // The first plane's number is valid, so a writer that checked plane by plane would have left
    // this file behind. Ten digits exceed the width of 3, so the number stands without leading
    // zeros.
    EXPECT_FALSE(std::filesystem::exists("top." + std::to_string(first) + ".tif"));
    Stack *fits = seeded_stack(GREY, 3, 3, top - first + 1, 1);
    Write_Stack_Planes(&b, fits);
    File_Bundle in{dotted, 3, first};
    // The series ends at the largest int, so the reader has to stop there and must not step its
    // counter past it to look for another plane.
    Stack *back = Read_Stack_Planes(&in);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(fits->depth, back->depth);
    EXPECT_EQ(0, memcmp(fits->array, back->array, static_cast<size_t>(9) * fits->depth));
    for (int z = 0; z < fits->depth; ++z) {
      std::filesystem::remove("top." + std::to_string(first + z) + ".tif");
    }
    Kill_Stack(back);
    Kill_Stack(fits);
    Kill_Stack(past);
  }
}

// ---- Value operations -------------------------------------------------------------------------

TEST_F(Tiff_Image_Test, ScaleShiftAndRange)
{
  Tiff_Image *image = Create_Tiff_Image(4, 1);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 12, CHAN_UNSIGNED);
  Add_Tiff_Image_Channel(image, CHAN_OTHER, 8, CHAN_SIGNED);
  uint16_t *u = static_cast<uint16_t *>(image->channels[0]->plane);
  int8_t *s = static_cast<int8_t *>(image->channels[1]->plane);
  // Both arrays contain the extremes of their type, so the range test covers the full 12-bit span
  // and the sign of the 8-bit channel.
  const uint16_t uv[4] = {0, 1, 0x800, 0xFFF};
  const int8_t sv[4] = {-128, -1, 0, 127};
  memcpy(u, uv, sizeof uv);
  memcpy(s, sv, sizeof sv);
  double lo, hi;
  Range_Tiff_Channel(image->channels[0], &lo, &hi);
  EXPECT_EQ(0.0, lo);
  EXPECT_EQ(4095.0, hi);
  Range_Tiff_Channel(image->channels[1], &lo, &hi);
  EXPECT_EQ(-128.0, lo);
  EXPECT_EQ(127.0, hi);

  // Widening to 20 bits: 4-byte slots, values x 256; signed values widen as unsigned bytes.
  Scale_Tiff_Image(image, 20);
  EXPECT_EQ(4, image->channels[0]->bytes_per_pixel);
  EXPECT_EQ(20, image->channels[1]->scale);
  const uint32_t *w = static_cast<uint32_t *>(image->channels[0]->plane);
  EXPECT_EQ(0xFFF00u, w[3]);
  EXPECT_EQ(0x80u << 12, static_cast<uint32_t *>(image->channels[1]->plane)[0]);
  // Narrowing to 4 bits: right shifts, arithmetic for the signed channel, then 1-byte slots.
  Scale_Tiff_Image(image, 4);
  EXPECT_EQ(1, image->channels[0]->bytes_per_pixel);
  EXPECT_EQ(0xF, static_cast<uint8_t *>(image->channels[0]->plane)[3]);
  EXPECT_EQ(0x8, static_cast<uint8_t *>(image->channels[0]->plane)[2]);
  // A shift changes the values but not the scale: 0xF becomes 0x3C, which needs 6 bits, while the
  // channel still reports 4. A negative amount shifts right, so -3 then gives 0x7.
  Shift_Tiff_Channel(image->channels[0], 2);
  EXPECT_EQ(0x3C, static_cast<uint8_t *>(image->channels[0]->plane)[3]);
  EXPECT_EQ(4, image->channels[0]->scale);
  Shift_Tiff_Channel(image->channels[0], -3);
  EXPECT_EQ(0x7, static_cast<uint8_t *>(image->channels[0]->plane)[3]);
  Kill_Tiff_Image(image);

  Tiff_Image *f = Create_Tiff_Image(2, 1);
  Add_Tiff_Image_Channel(f, CHAN_BLACK, 32, CHAN_FLOAT);
  const float fv[2] = {2.5f, 7.0f};
  memcpy(f->channels[0]->plane, fv, sizeof fv);
  Range_Tiff_Channel(f->channels[0], &lo, &hi);
  // The lower end is 0 although the smallest value is 2.5, so for a float channel of positive
  // values the range is not the plain minimum.
  EXPECT_EQ(0.0, lo);
  EXPECT_EQ(7.0, hi);
  Shift_Tiff_Image(f, 3);
  // Shifting bits would destroy a float, so float channels are left exactly as they were.
  EXPECT_EQ(0, memcmp(fv, f->channels[0]->plane, sizeof fv));
  // A depth above 32 is refused with a return value of 1, where success gives 0. The text ends in
  // a newline, which the comparison has to include.
  EXPECT_EQ(1, Add_Tiff_Image_Channel(f, CHAN_BLACK, 33, CHAN_UNSIGNED));
  EXPECT_STREQ("Scale cannot be more than 32 bits\n", Tiff_Image_Error());
  Kill_Tiff_Image(f);
}

TEST_F(Tiff_Image_Test, HistogramsAndMerging)
{
  Tiff_Image *image = Create_Tiff_Image(1000, 1);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 16, CHAN_UNSIGNED);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 8, CHAN_UNSIGNED);
  uint16_t *v = static_cast<uint16_t *>(image->channels[0]->plane);
  uint8_t *b = static_cast<uint8_t *>(image->channels[1]->plane);
  for (int i = 0; i < 1000; ++i) {
    v[i] = static_cast<uint16_t>(i * 2);  // OR of all values has 11 bits: shift 2
    b[i] = static_cast<uint8_t>(i % 3);
  }
  // At shift 2 a bin spans four values, and v holds only even ones, so a bin gets two: 1996 and
  // 1998 both go to 499. The second channel has the values 0, 1 and 2 and needs no shift; of 1000
  // pixels 0 gets 334, the others 333 each.
  Histogram_Tiff_Image_Channels(image);
  Tiff_Histogram *h = image->channels[0]->histogram;
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(2, h->bitshift);
  EXPECT_EQ(1000, h->total);
  EXPECT_EQ(2u, h->counts[0]);    // 0 and 2
  EXPECT_EQ(2u, h->counts[499]);  // 1996 and 1998
  Tiff_Histogram *g = image->channels[1]->histogram;
  EXPECT_EQ(0, g->bitshift);
  EXPECT_EQ(334u, g->counts[0]);
  EXPECT_EQ(333u, g->counts[2]);

  // A finer histogram merged into a coarser one: four bins into one.
  Tiff_Histogram *fine = Copy_Tiff_Histogram(g);
  Tiff_Histogram *coarse = Copy_Tiff_Histogram(h);
  Tiff_Histogram_Merge(coarse, fine);
  // Bins 0 to 3 of the fine histogram fall into bin 0 of the coarse one, adding 334 + 333 + 333 to
  // its 2. The totals add up as well, to 2000.
  EXPECT_EQ(2u + 334 + 333 + 333, coarse->counts[0]);
  EXPECT_EQ(2000, coarse->total);
  // A coarser one merged into a finer one coarsens it first.
  Tiff_Histogram *f2 = Copy_Tiff_Histogram(g);
  Tiff_Histogram_Merge(f2, h);
  // The target takes over the larger shift. Its three filled bins collapse into bin 0 before the 2
  // of h are added there.
  EXPECT_EQ(2, f2->bitshift);
  EXPECT_EQ(334u + 333 + 333 + 2, f2->counts[0]);
  EXPECT_EQ(2u, f2->counts[1]);  // bins 4..7 of g are empty; h's bin 1 holds 4 and 6
  Kill_Tiff_Histogram(fine);
  Kill_Tiff_Histogram(coarse);
  Kill_Tiff_Histogram(f2);
  Tiff_Image *copy = Copy_Tiff_Image(image);
  EXPECT_NE(nullptr, copy->channels[0]->histogram);
  Kill_Tiff_Image(copy);
  Kill_Tiff_Image(image);
}

// The compiler's own half type: _Float16 where it has arithmetic on x86 (GCC 12, clang 15), the
// storage-only __fp16 of older clang, which converts to float just the same.
#if defined(__clang__) && __clang_major__ < 15
using Compiler_Half = __fp16;
#else
using Compiler_Half = _Float16;
#endif

TEST(Tiff_Image_Half, EveryHalfConvertsAsTheCompilerDoes)
{
  // The counter is wider than the 16-bit values it runs through; a uint16_t would wrap at 65535
  // and the loop would not end.
  for (uint32_t h = 0; h < 65536; ++h) {
    Compiler_Half x;
    const uint16_t bits = static_cast<uint16_t>(h);
    memcpy(&x, &bits, 2);
    const float want = static_cast<float>(x);
    const float got = halfp_2_fullp(bits);
    uint32_t wb, gb;
    // Results are compared as bit patterns, so a lost sign on zero is noticed, which a comparison
    // of floats would let pass. NaNs need their own branch, where the mask clears bit 22, the
    // quiet bit.
    memcpy(&wb, &want, 4);
    memcpy(&gb, &got, 4);
    if (std::isnan(want)) {
      // NaN payloads move up by 13 bits; the compiler may set the quiet bit.
      ASSERT_TRUE(std::isnan(got)) << h;
      ASSERT_EQ(wb & 0xFFBFFFFFu, gb & 0xFFBFFFFFu) << h;
    } else {
      ASSERT_EQ(wb, gb) << h;
    }
  }
}

}  // namespace

namespace {

TEST_F(Tiff_Image_Test, StackPlanesBecomeChannelImages)
{
  Stack *stack = seeded_stack(COLOR, 5, 4, 3, 12);
  // Plane 2 is taken from the stack and, with no image given, a new one is created. A COLOR plane
  // turns into three 8-bit channels.
  Tiff_Image *image = Stack_Tiff_Image(stack, 2, nullptr);
  ASSERT_EQ(3, image->number_channels);
  EXPECT_EQ(CHAN_GREEN, image->channels[1]->interpretation);
  const uint8_t *plane = stack->array + 2 * 5 * 4 * 3;
  for (int i = 0; i < 20; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The stack keeps the three colours of a pixel side by side, while each channel has a plane
      // of its own. Pixel i of channel c therefore comes from byte 3 * i + c of the plane, which
      // begins at byte 120.
      ASSERT_EQ(plane[3 * i + c], static_cast<uint8_t *>(image->channels[c]->plane)[i]);
    }
  }
  // A given image receives the channels after its own.
  Stack *grey16 = seeded_stack(GREY16, 5, 4, 1, 13);
  // The given image is returned itself, not a copy, so it is killed once. The new channel takes
  // index 3 and keeps 16 bits, 5 * 4 * 2 = 40 bytes.
  EXPECT_EQ(image, Stack_Tiff_Image(grey16, 0, image));
  ASSERT_EQ(4, image->number_channels);
  EXPECT_EQ(16, image->channels[3]->scale);
  EXPECT_EQ(0, memcmp(grey16->array, image->channels[3]->plane, 40));
  Kill_Tiff_Image(image);
  Kill_Stack(grey16);
  Kill_Stack(stack);
}

TEST(Tiff_Image_Death, StackPlaneIntoAnImageOfAnotherSizeIsRefused)
{
  Stack *stack = seeded_stack(GREY, 5, 4, 1, 14);
  // One image differs from the stack in width only and the other in height only, so each dimension
  // has to be checked by the library on its own.
  Tiff_Image *narrow = Create_Tiff_Image(4, 4);
  Tiff_Image *low = Create_Tiff_Image(5, 3);
  EXPECT_DEATH(Stack_Tiff_Image(stack, 0, narrow), "incompatible data");
  EXPECT_DEATH(Stack_Tiff_Image(stack, 0, low), "incompatible data");
  EXPECT_EQ(0, narrow->number_channels);
  Kill_Tiff_Image(low);
  Kill_Tiff_Image(narrow);
  Kill_Stack(stack);
}

TEST(Tiff_Image_Death, PngIsNotAvailable)
{
  EXPECT_EQ(0, Is_Png("a.png"));
  EXPECT_EQ(nullptr, Read_Png("a.png"));
  EXPECT_EQ(nullptr, Read_Png_M("a.png"));
  int kind, width, height;
  // The calls above report that there is no PNG through their return values, whereas this one ends
  // the process, so it has to run in a child.
  EXPECT_DEATH(Png_Attribute("a.png", &kind, &width, &height), "");
}

}  // namespace

namespace {

// A template directory with a 500-byte LSM block whose word 30 names the channel-type sub-block:
// the block's words big-endian when block_big, the directory marked as read from a file of the
// other byte order when file_flip. A magic of 0 makes the block's order unknown.
IFD_Ptr lsm_template(bool block_big, bool file_flip, uint32_t types_at, uint32_t magic = 0x0400494C)
{
  IFD_Ptr t(Create_Tiff_IFD(4));
  uint8_t block[500] = {};
  // k counts 4-byte words, so word 30 lies at byte 120. The swap produces big-endian words on a
  // little-endian host.
  auto put = [&](size_t k, uint32_t v) {
    v = block_big ? __builtin_bswap32(v) : v;
    memcpy(block + 4 * k, &v, 4);
  };
  put(0, magic);
  put(30, types_at);
  Set_Tiff_Tag(t.get(), 34412, TIFF_BYTE, 500, block);
  // The directory is built in memory, so the mark that a reader would leave for a file of the
  // other byte order is set by hand.
  t->data_flip = file_flip ? 1 : 0;
  return t;
}

// Here the position is a byte offset, unlike the word index used to build the block. The value is
// swapped back to host order when the block is big-endian.
uint32_t block_word(Tiff_IFD *ifd, size_t at, bool big)
{
  const uint8_t *b = static_cast<const uint8_t *>(Get_Tiff_Tag(ifd, 34412, nullptr, nullptr));
  uint32_t v;
  memcpy(&v, b + at, 4);
  return big ? __builtin_bswap32(v) : v;
}

// The block is patched in its own order, which its magic tells, whatever the order of the
// template's file; a block without a magic is patched in host order.
TEST_F(Tiff_Image_Test, LsmPlaneDirectoriesPatchTheTemplateInItsOwnOrder)
{
  struct Case {
    bool block_big, file_flip;
    uint32_t magic;
  };
  // Block order and file order are varied independently, so a patch that followed the file's order
  // would fail in the mixed cases. The entry without a magic uses a little-endian block, which is
  // the host order on the machines this test expects.
  for (const Case c : {Case{false, false, 0x0400494C}, Case{true, true, 0x0400494C}, Case{true, false, 0x0300494C},
                       Case{false, true, 0x0300494C}, Case{false, true, 0}}) {
    SCOPED_TRACE(testing::Message() << (c.block_big ? "big-endian block" : "little-endian block")
                                    << (c.file_flip ? " of a big-endian file" : " of a little-endian file")
                                    << " magic " << c.magic);
    Tiff_Image *image = Create_Tiff_Image(6, 4);
    Add_Tiff_Image_Channel(image, CHAN_BLACK, 16, CHAN_UNSIGNED);
    Add_Tiff_Image_Channel(image, CHAN_BLACK, 16, CHAN_UNSIGNED);
    fill_channel(image->channels[0], 1, true);
    fill_channel(image->channels[1], 2, true);
    // A new template is made for each case, because the call that follows writes into it.
    IFD_Ptr templat = lsm_template(c.block_big, c.file_flip, 400, c.magic);
    IFD_Ptr ifd(Make_IFD_For_Lsm_Image(image, 1, templat.get(), 9));
    ASSERT_NE(nullptr, ifd);
    EXPECT_EQ(2u, tag_element(ifd.get(), 262, 0));
    EXPECT_EQ(2u, tag_element(ifd.get(), 277, 0));
    EXPECT_EQ(6u * 4 * 2, tag_element(ifd.get(), 279, 1));  // the uncompressed size
    // The pairs are byte offset and expected word: the magic untouched, then width 6, height 4 and
    // the 9 passed as the last argument. With two channels word 7 at byte 28 stays 0, and the
    // channel types go to the sub-block, whose words at 400 and 404 are both 2.
    for (const auto &[at, want] : std::vector<std::pair<size_t, uint32_t>>{
             {0, c.magic}, {8, 6}, {12, 4}, {16, 9}, {24, 1}, {28, 0}, {400, 2}, {404, 2}}) {
      EXPECT_EQ(want, block_word(ifd.get(), at, c.block_big)) << at;
      EXPECT_EQ(want, block_word(templat.get(), at, c.block_big)) << at << ": the template is patched in place";
    }
    Kill_Tiff_Image(image);
  }
  // A sub-block outside the block is left alone; one channel writes its type in word 7.
  Tiff_Image *image = Create_Tiff_Image(3, 3);
  Add_Tiff_Image_Channel(image, CHAN_BLACK, 8, CHAN_UNSIGNED);
  fill_channel(image->channels[0], 3);
  // The sub-block offset lies far beyond the 500 bytes of the block, so following it would write
  // outside the tag's data.
  IFD_Ptr templat = lsm_template(false, false, 0x7FFFFFF0u);
  IFD_Ptr ifd(Make_IFD_For_Lsm_Image(image, 0, templat.get(), 1));
  EXPECT_EQ(1u, block_word(ifd.get(), 28, false));
  EXPECT_EQ(1u, tag_element(ifd.get(), 259, 0));
  Tiff_Image *back = Extract_Image_From_IFD(ifd.get());
  ASSERT_NE(nullptr, back);
  // The patched LSM directory must still decode like an ordinary one, here with no compression.
  EXPECT_TRUE(same_plane(image->channels[0], back->channels[0]));
  Kill_Tiff_Image(back);
  Kill_Tiff_Image(image);
}

}  // namespace
