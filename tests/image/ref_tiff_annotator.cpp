/*
 * Formats TIFF files for annotation, stores texts in them, and has a Python script confirm the
 * stored tag and the unchanged pixels. In the annotator tests the script's make step has to come
 * first, because it creates files that are then formatted and annotated in place. Pixel
 * comparisons therefore need a copy taken before formatting, or a source file that is left alone.
 * The last test turns an LSM directory into a plain RGB one, writes it out and checks the
 * interleaved pixels against the source planes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference.hpp"
#include "tiff_io.h"
#include "tiff_support.hpp"

namespace {

using vq_test::data_path;
using vq_test::IFD_Ptr;
using vq_test::last_tiff_error;
using vq_test::read_file;
using vq_test::Reader_Ptr;
using vq_test::Writer_Ptr;

int py(const std::vector<std::string> &args) { return vq_test::run_python("image/ref_tiff_annotator.py", args); }

// An empty read counts as failure, so a missing source cannot turn into an empty copy that later
// steps accept.
bool copy_file(const std::string &from, const std::string &to)
{
  const std::string bytes = read_file(from);
  return !bytes.empty() && vq_test::write_file(to, bytes.data(), bytes.size());
}

std::string stored_annotation(const std::string &file)
{
  EXPECT_EQ(py({"tag", file, "tag.bin"}), 0);
  return read_file("tag.bin");
}

// The length passed excludes the terminating NUL, yet the tests expect one in the stored tag. A
// failed ASSERT leaves this helper only; the calling test goes on.
void annotate(const std::string &file, const std::string &text)
{
  Tiff_Annotator *a = Open_Tiff_Annotator(file.c_str());
  ASSERT_NE(a, nullptr) << last_tiff_error();
  Set_Tiff_Annotation(a, text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(Close_Tiff_Annotator(a), 0);
  Kill_Tiff_Annotator(a);
}

TEST(TiffAnnotatorReference, TifffileSeesTheAnnotationAndUnchangedPixels)
{
  ASSERT_EQ(py({"make"}), 0);
  ASSERT_TRUE(copy_file("plain.tif", "original.tif"));
  EXPECT_EQ(Tiff_Annotation_Status("plain.tif"), ANNOTATOR_NOT_FORMATTED);
  ASSERT_EQ(Format_Tiff_For_Annotation("plain.tif"), 0) << last_tiff_error();
  EXPECT_EQ(Tiff_Annotation_Status("plain.tif"), ANNOTATOR_FORMATTED);
  // A freshly formatted file holds a lone NUL. The count-and-character constructor is needed
  // because std::string("\0") would be empty.
  EXPECT_EQ(stored_annotation("plain.tif"), std::string(1, '\0'));
  EXPECT_EQ(py({"same", "original.tif", "plain.tif"}), 0);
  const size_t formatted = read_file("plain.tif").size();

  const std::string hundred(100, 'h');
  for (const std::string &text : {hundred, std::string("abc"), hundred + "!"}) {
    SCOPED_TRACE(text.size());
    annotate("plain.tif", text);
    EXPECT_EQ(stored_annotation("plain.tif"), text + '\0');
    // Three letters and their NUL fill the four bytes that a TIFF entry can hold inline, so "abc"
    // brings the file back to its formatted size. The 100-letter text adds 101 bytes and the
    // 101-letter one 102, with nothing left over from earlier texts.
    EXPECT_EQ(read_file("plain.tif").size(), text.size() < 4 ? formatted : formatted + text.size() + 1);
    EXPECT_EQ(py({"same", "original.tif", "plain.tif"}), 0);
  }
}

TEST(TiffAnnotatorReference, FormattingKeepsEveryPixelAndTheModeBits)
{
  ASSERT_EQ(py({"make"}), 0);
  ASSERT_TRUE(copy_file("multi.tif", "multi-original.tif"));
  ASSERT_EQ(chmod("multi.tif", 0604), 0);
  ASSERT_EQ(Format_Tiff_For_Annotation("multi.tif"), 0) << last_tiff_error();
  EXPECT_EQ(py({"same", "multi-original.tif", "multi.tif"}), 0);
  struct stat st;
  ASSERT_EQ(stat("multi.tif", &st), 0);
  // The mask drops the file type bits and keeps the permission and set-id bits.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  annotate("multi.tif", "a stack text");
  EXPECT_EQ(stored_annotation("multi.tif"), std::string("a stack text") + '\0');
  EXPECT_EQ(py({"same", "multi-original.tif", "multi.tif"}), 0);

  ASSERT_TRUE(copy_file(data_path("lsm-every-subblock.lsm"), "stack.lsm"));
  ASSERT_EQ(chmod("stack.lsm", 0600), 0);
  ASSERT_EQ(Format_Tiff_For_Annotation("stack.lsm"), 0) << last_tiff_error();
  EXPECT_EQ(py({"same", data_path("lsm-every-subblock.lsm"), "stack.lsm"}), 0);
  ASSERT_EQ(stat("stack.lsm", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(TiffAnnotatorReference, ConvertedLsmDirectoryIsAnRgbImage)
{
  Reader_Ptr r(Open_Tiff_Reader(data_path("lsm-every-subblock.lsm").c_str(), nullptr, 1));
  ASSERT_NE(r, nullptr);
  IFD_Ptr ifd(Read_Tiff_IFD(r.get()));
  ASSERT_NE(ifd, nullptr) << last_tiff_error();
  // The planes are copied out here because the conversion below changes this same directory; it
  // returns the pointer it was given, so ownership stays with ifd.
  const std::vector<std::string> planes = vq_test::chunks(ifd.get());
  ASSERT_EQ(planes.size(), 2u);
  ASSERT_EQ(Convert_LSM_2_RGB(ifd.get(), 1, 2), ifd.get()) << last_tiff_error();
  Delete_Tiff_Tag(ifd.get(), 34412);  // a plain TIFF now
  {
    Writer_Ptr w(Open_Tiff_Writer("rgb.tif", 0));
    ASSERT_EQ(Write_Tiff_IFD(w.get(), ifd.get()), 0) << last_tiff_error();
    ASSERT_EQ(Close_Tiff_Writer(w.get()), 0);
  }
  ASSERT_EQ(py({"rgb", "rgb.tif", "rgb.bin"}), 0);
  const std::string pixels = read_file("rgb.bin");
  ASSERT_EQ(pixels.size(), 3 * planes[0].size());
  // Red and green both come from plane 0 and blue from plane 1: pixel 5 is bytes 15, 16 and 17,
  // expected to be planes[0][5], planes[0][5] and planes[1][5].
  const int from[3] = {0, 0, 1};
  for (size_t i = 0; i < planes[0].size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pixels[3 * i + k], planes[from[k]][i]) << "pixel " << i << " channel " << k;
    }
  }
}

}  // namespace
