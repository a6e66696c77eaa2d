// The TIFF image codec and the image library's TIFF entry points against independent makers and
// readers: a decode matrix of files made by tifffile, tiffcp, tiffset and ImageMagick from seeded
// arrays, and the library's own files read by tifffile and checked by tiffinfo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "tiff_image.h"
#include "tiff_io.h"
#include "tiff_support.hpp"
#include "vq_image_io.h"

namespace {

using vq_test::IFD_Ptr;
using vq_test::Reader_Ptr;

// Both output streams go to tool-output.txt in the current directory, replaced by each call, so a
// failure message must read it before the next run. The result is 0 only when the command
// succeeded.
int run(const std::string &command) { return system((command + " > tool-output.txt 2>&1").c_str()); }

// The matrix is made once, in a directory of its own that every test reads from.
class Tiff_Image_Reference : public testing::Test {
 protected:
  // The script writes into the current directory, so the process moves into the new one for the
  // call and back afterwards. If the directory cannot be made, dir_ stays empty and made_ stays
  // false, which SetUp reports for each test.
  static void SetUpTestSuite()
  {
    char tmpl[] = "/tmp/vq-tiff-matrix-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      return;
    }
    dir_ = tmpl;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    made_ = vq_test::run_python("image/ref_tiff_image.py", {"make"}) == 0;
    std::filesystem::current_path(here);
  }
  static void TearDownTestSuite()
  {
    // An empty dir_ means no directory was created, so there is nothing to remove.
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_);
    }
  }
  // A fatal failure in SetUp keeps the test body from running, so no test tries to read a matrix
  // that was not made.
  void SetUp() override { ASSERT_TRUE(made_) << "ref_tiff_image.py make failed"; }
  static std::string at(const std::string &name) { return dir_ + "/" + name; }
  static bool made_;
  static std::string dir_;
};
bool Tiff_Image_Reference::made_ = false;
std::string Tiff_Image_Reference::dir_;

// Decodes the first directory of a file. The caller owns the result and releases it with
// Kill_Tiff_Image. The reader and directory are released on return, so the image is used without
// them. A null result has already been recorded as a failure, but one that does not stop the test,
// so callers have to check for it.
Tiff_Image *decode_first(const std::string &file)
{
  Reader_Ptr reader(Open_Tiff_Reader(file.c_str(), nullptr, 0));
  if (reader == nullptr) {
    ADD_FAILURE() << file << ": " << vq_test::last_tiff_error();
    return nullptr;
  }
  IFD_Ptr ifd(Read_Tiff_IFD(reader.get()));
  if (ifd == nullptr) {
    ADD_FAILURE() << file << ": " << vq_test::last_tiff_error();
    return nullptr;
  }
  Tiff_Image *image = Extract_Image_From_IFD(ifd.get());
  if (image == nullptr) {
    ADD_FAILURE() << file << ": " << Tiff_Image_Error();
  }
  return image;
}

// The first differing value of two planes of `bytes`-byte values, as text; empty when equal.
std::string first_difference(const uint8_t *got, const uint8_t *want, int width, int height, int bytes)
{
  // Values are compared as raw bytes and copied into 32-bit integers just for the message, so
  // bytes must not exceed 4. Callers with interleaved RGB pass width * 3, which makes the reported
  // x a sample index: x = 7 is pixel 2, green.
  for (int i = 0; i < width * height; ++i) {
    if (memcmp(got + i * bytes, want + i * bytes, static_cast<size_t>(bytes)) != 0) {
      uint32_t g = 0, w = 0;
      memcpy(&g, got + i * bytes, static_cast<size_t>(bytes));
      memcpy(&w, want + i * bytes, static_cast<size_t>(bytes));
      std::ostringstream s;
      s << "at (" << i % width << ", " << i / width << "): got " << g << ", want " << w;
      return s.str();
    }
  }
  return "";
}

TEST_F(Tiff_Image_Reference, DecodeMatrixMatchesTheSourceArrays)
{
  std::ifstream manifest(at("manifest.txt"));
  std::string line;
  int planes_checked = 0, palettes_checked = 0;
  // Each line gives file, kind, width and height; "planes" lines go on with the channel count and
  // the bytes per sample.
  while (std::getline(manifest, line)) {
    std::istringstream in(line);
    std::string file, what;
    int width = 0, height = 0;
    in >> file >> what >> width >> height;
    file = at(file);
    // The expected samples sit beside the image under the same name, with the four-character
    // ".tif" replaced by ".raw".
    const std::string want = vq_test::read_file(file.substr(0, file.size() - 4) + ".raw");
    const uint8_t *expect = reinterpret_cast<const uint8_t *>(want.data());
    SCOPED_TRACE(file);
    if (what == "planes") {
      int channels = 0, bytes = 0;
      in >> channels >> bytes;
      Tiff_Image *image = decode_first(file);
      // decode_first has recorded the failure, so the loop moves on and the remaining files are
      // still tested.
      if (image == nullptr) {
        continue;
      }
      EXPECT_EQ(width, image->width);
      EXPECT_EQ(height, image->height);
      // The size query answers the image as it is seen, whatever the orientation.
      int size[3] = {-1, -1, -1};
      Tiff_Size(file.c_str(), size);
      EXPECT_EQ((std::vector<int>{width, height, 1}), std::vector<int>(size, size + 3)) << "Tiff_Size";
      ASSERT_EQ(channels, image->number_channels);
      // This check and the channel count above keep the plane offsets below inside the expected
      // data.
      ASSERT_EQ(want.size(), static_cast<size_t>(channels) * width * height * bytes);
      for (int c = 0; c < channels; ++c) {
        const Tiff_Channel *ch = image->channels[c];
        ASSERT_EQ(bytes, ch->bytes_per_pixel);
        // The expected data is planar, one whole channel after another: at 4 by 3 pixels of 2
        // bytes, channel 1 starts at byte 24.
        EXPECT_EQ("", first_difference(static_cast<const uint8_t *>(ch->plane),
                                       expect + static_cast<size_t>(c) * width * height * bytes, width, height, bytes))
            << "channel " << c;
      }
      Kill_Tiff_Image(image);
      if (channels == 1) {
        // Read_Stack decodes such planes straight into the stack: the same bytes as Read_Image.
        Stack *stack = Read_Stack(file.c_str());
        Image *general = Read_Image(file.c_str());
        EXPECT_EQ(general->kind, stack->kind);
        // For these single-channel images the kind also serves as the number of bytes per value.
        EXPECT_EQ("", first_difference(stack->array, general->array, width, height, general->kind));
        Kill_Image(general);
        Kill_Stack(stack);
      }
      planes_checked++;
    } else {
      // Colours through Read_Image; indices through Read_Stack, whose colours are the map's high bytes.
      Image *colour = Read_Image(file.c_str());
      EXPECT_EQ(COLOR, colour->kind);
      EXPECT_EQ("", first_difference(colour->array, expect, width * 3, height, 1));
      Kill_Image(colour);
      Stack *indices = Read_Stack(file.c_str());
      EXPECT_EQ(GREY, indices->kind);
      Tiff_Image *image = decode_first(file);
      ASSERT_NE(nullptr, image);
      // The map holds 2^scale red entries, then as many green, then blue. With scale 8, index 10
      // finds its green value at map[256 + 10]. Entries are 16 bits wide, and the shift keeps the
      // high byte to match the 8-bit expected colours.
      const size_t entries = size_t{1} << image->channels[0]->scale;
      std::vector<uint8_t> looked_up;
      for (int i = 0; i < width * height; ++i) {
        for (size_t k = 0; k < 3; ++k) {
          looked_up.push_back(static_cast<uint8_t>(image->map[k * entries + indices->array[i]] >> 8));
        }
      }
      EXPECT_EQ("", first_difference(looked_up.data(), expect, width * 3, height, 1));
      Kill_Tiff_Image(image);
      Kill_Stack(indices);
      palettes_checked++;
    }
  }
  // A missing or shortened manifest would let the loop pass with little or nothing compared; the
  // totals turn that into a failure.
  EXPECT_GT(planes_checked, 150);
  EXPECT_EQ(4, palettes_checked);
}

TEST_F(Tiff_Image_Reference, WideSamplesAreNarrowedAndRefusedFilesStop)
{
  // uint32 keeps its high 16 bits; 16-bit RGB its high bytes.
  Stack *wide = Read_Stack(at("uint32.tif").c_str());
  EXPECT_EQ(GREY16, wide->kind);
  Tiff_Image *image = decode_first(at("uint32.tif"));
  const uint32_t *src = static_cast<const uint32_t *>(image->channels[0]->plane);
  const uint16_t *got = reinterpret_cast<const uint16_t *>(wide->array);
  for (int i = 0; i < wide->width * wide->height; ++i) {
    // The narrowing is a plain shift without rounding: 0x12345678 becomes 0x1234.
    ASSERT_EQ(src[i] >> 16, got[i]) << i;
  }
  Kill_Tiff_Image(image);
  Kill_Stack(wide);
  Stack *rgb = Read_Stack(at("rgb16.tif").c_str());
  image = decode_first(at("rgb16.tif"));
  EXPECT_EQ(COLOR, rgb->kind);
  for (int i = 0; i < rgb->width * rgb->height; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The decoded image keeps one plane per channel while the stack interleaves them, so sample
      // i of channel c is at 3 * i + c. A value of 0xABCD becomes 0xAB.
      ASSERT_EQ(static_cast<const uint16_t *>(image->channels[c]->plane)[i] >> 8, rgb->array[3 * i + c]);
    }
  }
  Kill_Tiff_Image(image);
  Kill_Stack(rgb);

  // Read_Stack ends the process on these files, so each call runs in a child process, where the
  // exit code and the message on stderr are matched.
  EXPECT_EXIT(Read_Stack(at("int16.tif").c_str()), testing::ExitedWithCode(1), "Tiff with signed pixel values is not supported");
  EXPECT_EXIT(Read_Stack(at("float64.tif").c_str()), testing::ExitedWithCode(1),
              "Error reading Tif Image: '# of bits in a sample is more than 32'");
  EXPECT_EXIT(Read_Stack(at("lzw3.tif").c_str()), testing::ExitedWithCode(1), "Error reading Tif Image: 'Predictor must be 1 or 2'");
  EXPECT_EXIT(Read_Stack(at("zip.tif").c_str()), testing::ExitedWithCode(1),
              "Error reading Tif Image: 'Support only uncompressed and LZW compressed images'");
  EXPECT_EXIT(Read_Stack(at("two-sizes.tif").c_str()), testing::ExitedWithCode(1), "Images of stack are not of the same dimensions!");
}

TEST_F(Tiff_Image_Reference, TifffileAndTiffinfoReadOurStacks)
{
  std::mt19937 rng(3);
  for (int kind : {GREY, GREY16, COLOR, FLOAT32}) {
    Stack *stack = Make_Stack(kind, 29, 17, 3);
    // The kind is used as the number of bytes per voxel, 3 for COLOR.
    const size_t n = static_cast<size_t>(kind) * 29 * 17 * 3;
    for (size_t i = 0; i < n; ++i) {
      // Bytes stay at 96 (0x60) or below, so the exponent of a float can never be all ones, which
      // would make it infinite or NaN.
      stack->array[i] = static_cast<uint8_t>(rng() % 97);  // finite floats
    }
    Set_Stack_Text(stack, "kind text");
    const std::string file = "ours-" + std::to_string(kind) + ".tif";
    Write_Stack(file.c_str(), stack);
    EXPECT_EQ(0, run("tiffinfo -D " + file)) << vq_test::read_file("tool-output.txt");
    // Searching for "rror" finds both "Error" and "error", including messages printed by a run
    // that still exits with 0.
    EXPECT_EQ(std::string::npos, vq_test::read_file("tool-output.txt").find("rror")) << kind;
    ASSERT_EQ(0, vq_test::run_python("image/ref_tiff_image.py", {"read", file, "tifffile.raw"}));
    // tifffile gives COLOR as (height, width, 3): the stack's own layout; the text follows page 0.
    const std::string got = vq_test::read_file("tifffile.raw");
    const size_t plane = static_cast<size_t>(kind) * 29 * 17;
    // The output is page 0, the nine text bytes, then pages 1 and 2. For GREY a page is 29 * 17 =
    // 493 bytes, so the text starts at 493, page 1 at 502, and the total is 1479 + 9 = 1488.
    ASSERT_EQ(n + strlen("kind text"), got.size()) << kind;
    EXPECT_EQ(0, memcmp(stack->array, got.data(), plane)) << kind;
    EXPECT_EQ("kind text", got.substr(plane, 9));
    EXPECT_EQ(0, memcmp(stack->array + plane, got.data() + plane + 9, 2 * plane)) << kind;
    Kill_Stack(stack);
  }
}

TEST_F(Tiff_Image_Reference, OurLzwReadsEqualThroughTiffcp)
{
  Tiff_Image *image = decode_first(at("g16.tif"));
  ASSERT_NE(nullptr, image);
  IFD_Ptr ifd(Make_IFD_For_Image(image, 1));
  // Compression 5 is LZW. Without this check the round trip could pass on an uncompressed file and
  // say nothing about the encoder.
  ASSERT_EQ(5u, vq_test::tag_element(ifd.get(), 259, 0));
  Tiff_Writer *w = Open_Tiff_Writer("ours-lzw.tif", 0);
  ASSERT_EQ(0, Write_Tiff_IFD(w, ifd.get()));
  // The writer is closed before another process opens the file.
  Close_Tiff_Writer(w);
  Kill_Tiff_Writer(w);
  // libtiff undoes the LZW here, and the result is read back uncompressed, so the library's own
  // LZW decoder cannot hide a matching mistake in its encoder.
  ASSERT_EQ(0, run("tiffcp -c none ours-lzw.tif plain.tif")) << vq_test::read_file("tool-output.txt");
  Tiff_Image *back = decode_first("plain.tif");
  ASSERT_NE(nullptr, back);
  EXPECT_EQ("", first_difference(static_cast<uint8_t *>(back->channels[0]->plane),
                                 static_cast<uint8_t *>(image->channels[0]->plane), image->width, image->height, 2));
  Kill_Tiff_Image(back);
  Kill_Tiff_Image(image);
}

}  // namespace
