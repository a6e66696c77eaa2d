// Format dispatch by extension: the tail table, the missing-file line, offset tags and text, the
// one-channel reader, size queries; plane series from names and descriptors, image lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image_lib.h"
#include "input_kinds.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "tiff_image.h"
#include "tiff_support.hpp"
#include "tiff_io.h"
#include "vq_file_list.h"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_lib.h"
#include "vq_stack_document.h"
#include "vq_stack_series.h"
#include "vqp_stack_document.hpp"
#include "vqp_tiff_io.hpp"

namespace {

using vq_test::Stack_Ptr;

// The six ints are the exact values the extension tests must return, in the order tiff, lsm, fbd,
// raw, pbd, nsp; a test that answered a match with some nonzero value other than 1 would fail the
// comparison.
struct Tail_Case {
  const char *path;
  int tiff, lsm, fbd, raw, pbd, nsp;
};

TEST(ImageIo, ExtensionTestsCompareExactTailsAndLengths)
{
  // Rows come in contrasting pairs. "atif" and "tif" pass Is_Tiff without a dot, while "a.Tif"
  // fails because mixed case is not folded. A bare ".lsm", ".fbd" or ".raw" needs something before
  // it, yet ".pbd" and ".nsp" match as they stand and ".kzmpbd" does not. Changing a tail or a
  // length rule breaks one side of such a pair.
  const Tail_Case cases[] = {
      {"a.tif", 1, 0, 0, 0, 0, 0},        {"atif", 1, 0, 0, 0, 0, 0},         {"a.TIFF", 1, 0, 0, 0, 0, 0},
      {"a.tiff", 1, 0, 0, 0, 0, 0},       {"a.TIF", 1, 0, 0, 0, 0, 0},        {"a.Tif", 0, 0, 0, 0, 0, 0},
      {"tif", 1, 0, 0, 0, 0, 0},          {".lsm", 0, 0, 0, 0, 0, 0},         {"a.lsm", 0, 1, 0, 0, 0, 0},
      {"a.LSM", 0, 1, 0, 0, 0, 0},        {"a.Lsm", 0, 0, 0, 0, 0, 0},        {".fbd", 0, 0, 0, 0, 0, 0},
      {"a.fbd", 0, 0, 1, 0, 0, 0},        {"a.FBD", 0, 0, 1, 0, 0, 0},        {".raw", 0, 0, 0, 0, 0, 0},
      {"a.raw", 0, 0, 0, 1, 0, 0},        {"a.RAW", 0, 0, 0, 1, 0, 0},        {".kzmraw", 0, 0, 0, 0, 0, 0},
      {"a.kzmraw", 0, 0, 0, 1, 0, 0},     {"a.KZMRAW", 0, 0, 0, 1, 0, 0},     {".pbd", 0, 0, 0, 0, 1, 0},
      {"a.PBD", 0, 0, 0, 0, 1, 0},        {".kzmpbd", 0, 0, 0, 0, 0, 0},      {"a.kzmpbd", 0, 0, 0, 0, 1, 0},
      {"a.KZMPBD", 0, 0, 0, 0, 1, 0},     {".nsp", 0, 0, 0, 0, 0, 1},         {"nsp", 0, 0, 0, 0, 0, 0},
      {"a.NSP", 0, 0, 0, 0, 0, 1},        {"", 0, 0, 0, 0, 0, 0},             {"pbd", 0, 0, 0, 0, 0, 0},
  };
  for (const Tail_Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.tiff, Is_Tiff(c.path));
    EXPECT_EQ(c.lsm, Is_Lsm(c.path));
    EXPECT_EQ(c.fbd, Is_Fbdf(c.path));
    EXPECT_EQ(c.raw, Is_Raw(c.path));
    EXPECT_EQ(c.pbd, Is_Kzmpbd(c.path));
    EXPECT_EQ(c.nsp, Is_Nsp(c.path));
  }
  // A null path has to be answered, not dereferenced. With answers of 0 or 1, as in the table, the
  // sum is 0 just when the six tests all say no.
  EXPECT_EQ(0, Is_Tiff(nullptr) + Is_Lsm(nullptr) + Is_Fbdf(nullptr) + Is_Raw(nullptr) + Is_Kzmpbd(nullptr) + Is_Nsp(nullptr));
}

// A GREY stack whose voxel i is (seed + 7i) mod 251.
Stack_Ptr pattern_stack(int kind, int w, int h, int d, int seed)
{
  // The kind doubles as the number of bytes per voxel, so the pattern runs over bytes: a GREY16
  // stack of 4 x 3 x 2 gets 48 of them, and COLOR voxel p holds bytes 3p, 3p + 1 and 3p + 2.
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  const size_t n = vq_test::voxel_count(s.get()) * static_cast<size_t>(kind);
  for (size_t i = 0; i < n; ++i) {
    // 251 is prime, so the bytes repeat after 251 steps and not at a row or plane length. In
    // planes of 24 bytes, the next plane is shifted by 168, which shows up swapped or misplaced
    // planes.
    s->array[i] = static_cast<uint8_t>((static_cast<size_t>(seed) + 7 * i) % 251);
  }
  return s;
}

// Both stacks must be non-null. The shape is asserted before the bytes because the length compared
// comes from the first stack alone; a smaller second one would be read past its end. A failed
// ASSERT leaves this helper, not the test that called it.
void expect_same_voxels(const Stack *a, const Stack *b)
{
  ASSERT_EQ(a->kind, b->kind);
  ASSERT_EQ(a->width, b->width);
  ASSERT_EQ(a->height, b->height);
  ASSERT_EQ(a->depth, b->depth);
  EXPECT_EQ(0, memcmp(a->array, b->array, vq_test::voxel_count(a) * static_cast<size_t>(a->kind)));
}

TEST(ImageIo, MissingFilePrintsOneLineAndMixedCaseTifStillReadsAsTiff)
{
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Stack_U("nowhere.lsm"));
  // The whole of stderr is compared, so a second line or a changed wording fails too.
  EXPECT_EQ("The file nowhere.lsm cannot be found.\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, Read_Sc_Stack("nowhere.tif", 0));

  // Is_Tiff answers 0 for this spelling, as the "a.Tif" row of the tail table has it. The round
  // trip therefore goes through what the writer and the reader do with a name that passes none of
  // the six tests, and both must settle on the same format.
  Stack_Ptr s = pattern_stack(GREY, 6, 5, 3, 1);
  Write_Stack("mixed.Tif", s.get());
  Stack_Ptr back(Read_Stack_U("mixed.Tif"));
  expect_same_voxels(s.get(), back.get());
}

// The first directory of a TIFF, read through the container.
struct First_Directory {
  // Owned here together with the directory and released by the destructor. A copy of this struct
  // would hold the same two pointers and release them again, so keep it in one place.
  Tiff_Reader *reader = nullptr;
  Tiff_IFD *ifd = nullptr;
  explicit First_Directory(const char *path)
  {
    reader = Open_Tiff_Reader(path, nullptr, 0);
    // Without a reader there is nothing to read from, so ifd stays null; callers that go on to
    // inspect tags assert it first or know that the file was just written.
    ifd = reader != nullptr ? Read_Tiff_IFD(reader) : nullptr;
  }
  ~First_Directory()
  {
    // The directory goes before the reader it was read from, the reverse of the order in which the
    // constructor got them.
    if (ifd != nullptr) {
      Kill_Tiff_IFD(ifd);
    }
    if (reader != nullptr) {
      Kill_Tiff_Reader(reader);
    }
  }
  // Hands ifd on as it is, so it needs a directory that was read successfully.
  bool has(int label) const { return vq::tiff_find_tag(ifd, label) != nullptr; }
};

TEST(ImageIo, OffsetMetafileWritesSignedOffsetTagsAndTextOnlyWhenPresent)
{
  Stack_Ptr s = pattern_stack(GREY16, 4, 3, 2, 5);
  Write_Stack_U("offset.tif", s.get(), "@offset 10 -5 3");
  // Starting from 1 rather than 0 keeps a call that wrote nothing from looking like an offset of
  // zero.
  int x = 1, y = 1, z = 1;
  Read_Stack_Offset("offset.tif", &x, &y, &z);
  EXPECT_EQ(10, x);
  EXPECT_EQ(-5, y);
  EXPECT_EQ(3, z);
  Stack_Ptr back(Read_Stack_U("offset.tif"));
  expect_same_voxels(s.get(), back.get());
  {
    First_Directory d("offset.tif");
    ASSERT_NE(nullptr, d.ifd);
    // No text has been set on the stack yet. Tag 36036 is where the text turns up further down, so
    // it must be missing here rather than present and empty.
    EXPECT_FALSE(d.has(36036));
    // The error flag is followed through three calls: found (0), absent (1), found again (0). The
    // last step shows that get_integer_tag clears the flag itself, so a caller may reuse the
    // variable. Tag 256 is ImageWidth, hence the 4.
    int error = -1;
    EXPECT_EQ(4, get_integer_tag(d.ifd, 256, &error));
    EXPECT_EQ(0, error);
    get_integer_tag(d.ifd, 4242, &error);
    EXPECT_EQ(1, error);
    get_integer_tag(d.ifd, 258, &error);
    EXPECT_EQ(0, error);
  }

  // Two numbers do not make an offset: the file is still written, but none of the three tags is.
  // x, y and z still hold 10, -5 and 3 from the first file, a sum of 8, so a sum of 0 proves that
  // Read_Stack_Offset overwrote them.
  Write_Stack_U("two.tif", s.get(), "@offset 10 -5");
  Read_Stack_Offset("two.tif", &x, &y, &z);
  EXPECT_EQ(0, x + y + z);
  First_Directory plain("two.tif");
  EXPECT_FALSE(plain.has(31232) || plain.has(31233) || plain.has(31234));

  Set_Stack_Text(s.get(), "hello");
  Write_Stack_U("text.tif", s.get(), "@offset 1 2 3");
  First_Directory texted("text.tif");
  int type = 0, count = 0;
  const char *text = static_cast<const char *>(Get_Tiff_Tag(texted.ifd, 36036, &type, &count));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(TIFF_BYTE, type);
  // The string is built from the tag's own count. If the terminator were counted, it would have
  // six characters and differ from "hello".
  EXPECT_EQ("hello", std::string(text, static_cast<size_t>(count)));
  Read_Stack_Offset("notatiff.raw", &x, &y, &z);
  EXPECT_EQ(0, x + y + z);
}

TEST(ImageIoDeath, Float64WithOffsetStopsWithTheWriteMessage)
{
  Stack_Ptr s(Make_Stack(FLOAT64, 2, 2, 1));
  // 2 x 2 x 1 voxels of 8 bytes each make the 32.
  memset(s->array, 0, 32);
  // The write ends the process, so EXPECT_EXIT runs it in a child and checks there both the exit
  // status 1 and the start of the message.
  EXPECT_EXIT(Write_Stack_U("f64.tif", s.get(), "@offset 1 2 3"), testing::ExitedWithCode(1), "Error writing Tif: 'FLOAT64");
}

TEST(ImageIo, OneChannelReaderPicksTheAskedChannel)
{
  Stack_Ptr color = pattern_stack(COLOR, 5, 4, 3, 9);
  Write_Stack("rgb.tif", color.get());
  // -1 and 0 both stand for the first channel here, which is why c folds the negative value to 0
  // before the comparison.
  for (int channel : {-1, 0, 1, 2}) {
    SCOPED_TRACE(channel);
    Stack_Ptr one(Read_Sc_Stack("rgb.tif", channel));
    ASSERT_NE(nullptr, one);
    ASSERT_EQ(GREY, one->kind);
    ASSERT_EQ(3, one->depth);
    const int c = channel < 0 ? 0 : channel;
    for (size_t i = 0; i < vq_test::voxel_count(one.get()); ++i) {
      // COLOR voxels are interleaved: with channel 2, voxel 1 comes from byte 3 * 1 + 2 = 5, which
      // the pattern with seed 9 sets to 9 + 35 = 44.
      ASSERT_EQ(color->array[3 * i + static_cast<size_t>(c)], one->array[i]) << i;
    }
  }
  testing::internal::CaptureStderr();
  // Channels count from 0, so 3 is the first one past the end of an RGB file.
  EXPECT_EQ(nullptr, Read_Sc_Stack("rgb.tif", 3));
  EXPECT_EQ("wrong channel: multi-channel image can not be read\n", testing::internal::GetCapturedStderr());

  Stack_Ptr grey = pattern_stack(GREY16, 5, 4, 2, 3);
  Write_Stack("grey16.tif", grey.get());
  // A file with one channel is returned whole whatever channel is asked for, and it keeps its
  // GREY16 kind; the range check applies to the colour file above.
  Stack_Ptr asked(Read_Sc_Stack("grey16.tif", 2));
  expect_same_voxels(grey.get(), asked.get());

  int size[3] = {-1, -1, -1};
  Stack_Size_F("grey16.tif", size);
  EXPECT_EQ((std::vector<int>{5, 4, 2}), std::vector<int>(size, size + 3));
  // Two ways of failing, which callers have to tell apart: for this name Stack_Size_F leaves the
  // array as it found it, so it must be filled beforehand, while Tiff_Size overwrites the array
  // with zeros when the file is missing.
  int untouched[3] = {7, 8, 9};
  Stack_Size_F("grey16.nothing", untouched);
  EXPECT_EQ((std::vector<int>{7, 8, 9}), std::vector<int>(untouched, untouched + 3));
  Tiff_Size("nowhere.tif", size);
  EXPECT_EQ((std::vector<int>{0, 0, 0}), std::vector<int>(size, size + 3));
  int kind, w, h, d;
  Tiff_Attribute("rgb.tif", 0, &kind, &w, &h, &d);
  EXPECT_EQ((std::vector<int>{COLOR, 5, 4, 3}), (std::vector<int>{kind, w, h, d}));
}

TEST(ImageIo, PlanesOfAnotherSizeGiveNullAfterTheMessage)
{
  Stack_Ptr a = pattern_stack(GREY, 4, 4, 1, 1);
  Stack_Ptr b = pattern_stack(GREY, 5, 4, 1, 2);
  Tiff *tif = Open_Tiff("uneven.tif", "w");
  // The writer sees the stack through an Image pointer, so this holds just for a stack of depth 1
  // and as long as Stack keeps the fields that Image has in the same places.
  Write_Tiff(tif, reinterpret_cast<Image *>(a.get()));
  Write_Tiff(tif, reinterpret_cast<Image *>(b.get()));
  Close_Tiff(tif);
  // Taken while a and b are alive, so that both counts include them. Equal counts afterwards mean
  // that the reader gave back the stack it had begun when the second plane turned out to be 5 wide
  // instead of 4.
  const int usage = Stack_Usage();
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Sc_Stack("uneven.tif", 0));
  EXPECT_EQ("uneven.tif: planes differ in size or kind\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(usage, Stack_Usage());
}

// Writes planes of a series: plane i is pattern_stack(kind, w, h, 1, i).
void write_planes(const std::string &prefix, int first, int count, const std::string &suffix, int kind = GREY)
{
  for (int i = 0; i < count; ++i) {
    char name[64];
    // Three digits are a minimum width: 7 becomes "007", while 2147483646 is printed in full. The
    // largest number used is first + count - 1, which must fit an int.
    snprintf(name, sizeof name, "%03d", first + i);
    Stack_Ptr s = pattern_stack(kind, 6, 4, 1, i);
    Write_Stack((prefix + name + suffix).c_str(), s.get());
  }
}

TEST(PlaneSeries, NamesAndCountsOfASeries)
{
  write_planes("img", 7, 3, ".tif");
  File_Bundle_S fb;
  initfb(&fb);
  strcpy(fb.prefix, "img");
  // initfb provides allocated strings, so the suffix is freed before the pointer is cleared. A
  // null suffix stands for ".tif", as the name built below shows.
  free(fb.suffix);
  fb.suffix = nullptr;
  fb.num_width = 3;
  fb.first_num = 7;
  char name[32];
  // The index counts from first_num: 7 + 1 gives 008.
  EXPECT_STREQ("img008.tif", Sprint_File_Bundle_S(&fb, 1, name));
  // last_num still has the value from initfb, which leaves the series open: reading goes on
  // through 007, 008 and 009 and ends at the missing 010.
  Stack_Ptr all(Read_Stack_Planes_S(&fb));
  ASSERT_NE(nullptr, all);
  EXPECT_EQ(3, all->depth);
  for (int i = 0; i < 3; ++i) {
    Stack_Ptr plane = pattern_stack(GREY, 6, 4, 1, i);
    EXPECT_EQ(0, memcmp(plane->array, all->array + 24 * i, 24)) << i;
  }
  // last_num is inclusive, so 7 to 8 gives two planes although 009 exists.
  fb.last_num = 8;
  Stack_Ptr two(Read_Stack_Planes_S(&fb));
  EXPECT_EQ(2, two->depth);
  // The copy has strings of its own, and a null suffix stays null instead of becoming ".tif".
  // Clean_File_Bundle_S releases what the struct holds and free the struct itself; fb is still in
  // use afterwards.
  File_Bundle_S *copy = Copy_File_Bundle_S(&fb);
  EXPECT_EQ(nullptr, copy->suffix);
  EXPECT_STREQ("img", copy->prefix);
  Clean_File_Bundle_S(copy);
  free(copy);
  // There is no img100.tif, and a series without a first plane is null rather than an empty stack.
  fb.first_num = 100;
  EXPECT_EQ(nullptr, Read_Stack_Planes_S(&fb));
  freefb(&fb);

  // The run of digits before the extension is split off: "0012" gives the width 4 and the number
  // 12. last_num is -1, the mark of an open series.
  File_Bundle_S *parsed = Parse_Stack_Name_S("dir/stack0012.tif");
  EXPECT_STREQ("dir/stack", parsed->prefix);
  EXPECT_EQ(4, parsed->num_width);
  EXPECT_EQ(12, parsed->first_num);
  EXPECT_EQ(-1, parsed->last_num);
  testing::internal::CaptureStderr();
  // Neither complaint stops the parser: both lines are printed and the whole name ends up as the
  // prefix. The result is the same object as before, so a later call overwrites an earlier result,
  // and the test frees neither pointer.
  File_Bundle_S *again = Parse_Stack_Name_S("plain.png");
  EXPECT_EQ("Invalid file: 1st file in stack does not have .tif extension\n"
            "Invalid file: No number sequence in stack file names\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(parsed, again);
  EXPECT_STREQ("plain.png", again->prefix);
}

TEST(PlaneSeries, SeriesNumberedUpToTheLargestInt)
{
  // The plane after number 2147483647 would be numbered past an int: the series ends there.
  write_planes("top", 2147483646, 2, ".tif");
  File_Bundle_S fb;
  initfb(&fb);
  strcpy(fb.prefix, "top");
  // Copies into the buffer that initfb allocated, so this is for short suffixes; longer strings
  // have to replace the pointer.
  strcpy(fb.suffix, ".tif");
  fb.num_width = 3;
  struct Case {
    int first, last, depth;
  };
  // Open and bounded series are both tried at the limit. With first 2147483647 and last -1, the
  // reader must stop after one plane without forming the next number, since adding 1 to that int
  // would overflow. The bounded case with last 2147483647 has the same trap in a loop that runs
  // while number <= last.
  for (const Case c : {Case{2147483646, -1, 2}, Case{2147483647, -1, 1}, Case{2147483646, 2147483647, 2},
                       Case{2147483647, 2147483647, 1}, Case{2147483646, 2147483646, 1}}) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.last);
    fb.first_num = c.first;
    fb.last_num = c.last;
    Stack_Ptr s(Read_Stack_Planes_S(&fb));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.depth, s->depth);
    // write_planes seeds plane i with i, so the distance from 2147483646 is the seed: 0 for the
    // first file, 1 for the second.
    Stack_Ptr first = pattern_stack(GREY, 6, 4, 1, c.first - 2147483646);
    EXPECT_EQ(0, memcmp(first->array, s->array, 24));
  }
  freefb(&fb);
}

TEST(PlaneSeries, DescriptorsWithLineEndsLongPrefixesAndNesting)
{
  // 300 characters through directories (a file name alone may not be that long).
  std::string prefix;
  // Each round adds 9 characters, so the loop ends after 33 rounds at 297 and three letters fill
  // up to 300. mkdir makes one level at a time, hence the call in each round; a directory that
  // already exists just makes it fail, which does no harm.
  while (prefix.size() < 290) {
    prefix += "abcdefgh/";
    mkdir(prefix.c_str(), 0755);
  }
  prefix += std::string(300 - prefix.size(), 'p');
  ASSERT_EQ(300u, prefix.size());
  // The suffix does not end in "tif", so the plane names fail Is_Tiff and yet have to be written
  // and read as TIFF.
  const std::string suffix = "_plane.tif12";  // 12 characters
  ASSERT_EQ(12u, suffix.size());
  write_planes(prefix, 3, 2, suffix);
  // Several rules in one text: CR LF line ends are stripped, blanks around '=' are optional, a
  // line without a known key is skipped, and the last line needs no line end. first_num occurs
  // twice and the later value, 3, wins; with 4 the series would have one plane instead of two.
  const std::string text = "num_width = 3\r\nprefix = " + prefix + "\r\nignored line\r\nsuffix=" + suffix +
                           "\r\nfirst_num = 4\r\nfirst_num = 3";
  vq_test::write_file("series.fbd", text.data(), text.size());
  File_Bundle_S fb;
  initfb(&fb);
  ASSERT_EQ(1, Load_Fbdf("series.fbd", &fb));
  EXPECT_EQ(prefix, fb.prefix);
  EXPECT_EQ(suffix, fb.suffix);
  EXPECT_EQ(3, fb.first_num);
  freefb(&fb);
  Stack_Ptr s(Read_Stack_U("series.fbd"));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(2, s->depth);

  const std::string missing_key = "prefix=a\nsuffix=b\nnum_width=2\n";
  vq_test::write_file("three.fbd", missing_key.data(), missing_key.size());
  initfb(&fb);
  // 77 is a marker. The descriptor lacks first_num, so loading fails, and the field must keep the
  // caller's value instead of being reset.
  fb.first_num = 77;
  EXPECT_EQ(0, Load_Fbdf("three.fbd", &fb));
  EXPECT_EQ(77, fb.first_num);
  freefb(&fb);
  EXPECT_EQ(0, Load_Fbdf("nowhere.fbd", &fb));

  // A descriptor whose planes are descriptors, itself among them.
  const std::string self = "prefix=sel\nsuffix=f.fbd\nnum_width=1\nfirst_num=1\n";
  vq_test::write_file("sel1f.fbd", self.data(), self.size());
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Stack_U("sel1f.fbd"));
  EXPECT_EQ("sel1f.fbd: nested plane-series descriptor\n", testing::internal::GetCapturedStderr());
}

TEST(PlaneSeries, ColourChannelsOfASeries)
{
  write_planes("rgb", 0, 2, ".tif", COLOR);
  File_Bundle_S fb;
  initfb(&fb);
  strcpy(fb.prefix, "rgb");
  strcpy(fb.suffix, ".tif");
  fb.num_width = 3;
  // first_num is not set here, so the value from initfb counts; the comparison below shows that
  // the series starts at rgb000.tif.
  Stack_Ptr blue(Read_Stack_Planes_Sc(&fb, 2));
  ASSERT_NE(nullptr, blue);
  EXPECT_EQ(GREY, blue->kind);
  for (int i = 0; i < 2; ++i) {
    Stack_Ptr plane = pattern_stack(COLOR, 6, 4, 1, i);
    for (int p = 0; p < 24; ++p) {
      // Each plane adds 24 bytes to the one-channel stack, while its source has 72 interleaved
      // ones, of which byte 3p + 2 belongs to channel 2.
      ASSERT_EQ(plane->array[3 * p + 2], blue->array[24 * i + p]);
    }
  }
  EXPECT_EQ(nullptr, Read_Stack_Planes_Sc(&fb, 3));
  freefb(&fb);
}

// The list points into slots and owns nothing, so slots must outlive it and must not be resized
// meanwhile. The paths themselves are copied and may be temporary; snprintf cuts one that is
// longer than a slot and still terminates it.
File_List list_of(const std::vector<std::string> &paths, std::vector<char> &slots)
{
  slots.assign(paths.size() * sizeof(File_Path_String_t), '\0');
  auto *block = reinterpret_cast<File_Path_String_t *>(slots.data());
  for (size_t i = 0; i < paths.size(); ++i) {
    snprintf(block[i], sizeof(File_Path_String_t), "%s", paths[i].c_str());
  }
  return File_List{static_cast<int>(paths.size()), block};
}

// Six 8 x 6 planes, zero except a dot at (x, y) in files 2..4.
std::vector<std::string> dotted_files()
{
  std::vector<std::string> paths;
  // Dots as {x, y}, with -1 for a plane left empty. The value 10 + i tells which file a dot came
  // from: 12, 13 and 14 for files 2, 3 and 4.
  const int dots[6][2] = {{-1, -1}, {-1, -1}, {2, 1}, {5, 4}, {3, 2}, {-1, -1}};
  for (int i = 0; i < 6; ++i) {
    Stack_Ptr s(Make_Stack(GREY, 8, 6, 1));
    memset(s->array, 0, 48);
    if (dots[i][0] >= 0) {
      s->array[dots[i][1] * 8 + dots[i][0]] = static_cast<uint8_t>(10 + i);
    }
    paths.push_back("dot" + std::to_string(i) + ".tif");
    Write_Stack(paths.back().c_str(), s.get());
  }
  return paths;
}

TEST(ImageList, WholeBoundedAndMaskedLists)
{
  std::vector<char> slots;
  const File_List list = list_of(dotted_files(), slots);
  Stack_Ptr whole(Read_Image_List(&list));
  ASSERT_NE(nullptr, whole);
  EXPECT_EQ(6, whole->depth);
  // Plane 3, row 4, column 5: the dot of file 3, found at index 144 + 32 + 5 = 181.
  EXPECT_EQ(13, whole->array[3 * 48 + 4 * 8 + 5]);

  int box[6];
  Stack_Bound_Box_F_M(&list, box);
  // The box is the first corner x, y, z, then the last, both inclusive. The dots (2, 1), (5, 4)
  // and (3, 2) span x 2 to 5 and y 1 to 4, in files 2 to 4.
  EXPECT_EQ((std::vector<int>{2, 1, 2, 5, 4, 4}), std::vector<int>(box, box + 6));
  Stack_Ptr bounded(Read_Image_List_Bounded(&list));
  ASSERT_NE(nullptr, bounded);
  // Inclusive corners mean a size of last - first + 1: 5 - 2 + 1 = 4, 4 - 1 + 1 = 4 and 4 - 2 + 1
  // = 3.
  EXPECT_EQ((std::vector<int>{4, 4, 3}), (std::vector<int>{bounded->width, bounded->height, bounded->depth}));
  EXPECT_EQ(12, bounded->array[0]);
  // File 4's dot at (3, 2) moves by the corner (2, 1) to (1, 1) in plane 2, so it lies at 32 + 4 +
  // 1 = 37.
  EXPECT_EQ(14, bounded->array[2 * 16 + 1 * 4 + 1]);

  Stack_Ptr mask(Make_Stack(GREY, 8, 6, 1));
  memset(mask->array, 0, 48);
  // The mask covers the dots of files 3 and 4 and leaves out the one at (2, 1) in file 2. The box
  // therefore shrinks to x 3 to 5, y 2 to 4 and files 3 to 4, a stack of 3 x 3 x 2.
  mask->array[4 * 8 + 5] = 1;
  mask->array[2 * 8 + 3] = 1;
  Stack_Ptr masked(Read_Image_List_Bounded_M(&list, mask.get()));
  ASSERT_NE(nullptr, masked);
  EXPECT_EQ((std::vector<int>{3, 3, 2}), (std::vector<int>{masked->width, masked->height, masked->depth}));
  // Masked voxels come back as 1, not as the 13 in the file. File 3's dot (5, 4) lies at (2, 2)
  // once the corner (3, 2) is taken off.
  EXPECT_EQ(1, masked->array[2 * 3 + 2]);
  // Plane 1 starts at index 9, and file 4's dot is itself the corner of the box.
  EXPECT_EQ(1, masked->array[9]);
  memset(mask->array, 0, 48);
  // The mask now meets no dot, and a box with nothing in it gives null.
  mask->array[0] = 1;
  EXPECT_EQ(nullptr, Read_Image_List_Bounded_M(&list, mask.get()));

  const File_List empty{0, nullptr};
  EXPECT_EQ(nullptr, Read_Image_List(&empty));
  Stack_Bound_Box_F_M(&empty, box);
  // An empty box has its last corner at -1, before the first, so last - first + 1 yields 0 on each
  // axis.
  EXPECT_EQ((std::vector<int>{0, 0, 0, -1, -1, -1}), std::vector<int>(box, box + 6));
}

TEST(PlaneRaw, PlaneFilesRoundTripAndShortFilesAreRefused)
{
  Stack_Ptr s = pattern_stack(GREY, 7, 3, 1, 4);
  Write_Dranok_Raw_Stack_Plane("plane.bin", s.get());
  Stack_Ptr back(Read_Dranok_Raw_Stack_Plane("plane.bin"));
  expect_same_voxels(s.get(), back.get());
  // This reader and the one above get a path and nothing else, so they take the shape from the
  // file; Read_Raw below is told kind, width and height by its caller. 7 x 3 pixels are the 21
  // bytes compared.
  Image *em = Read_Em_Raw("plane.bin");
  ASSERT_NE(nullptr, em);
  EXPECT_EQ(0, memcmp(s->array, em->array, 21));
  Kill_Image(em);
  Image *raw = Read_Raw("plane.bin", GREY, 7, 3, 8);
  ASSERT_NE(nullptr, raw);
  EXPECT_EQ(0, memcmp(s->array, raw->array, 21));
  Kill_Image(raw);

  const std::string whole = vq_test::read_file("plane.bin");
  // One byte less than the full file is enough to be refused; a partly filled plane is not
  // returned.
  vq_test::write_file("short.bin", whole.data(), whole.size() - 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Dranok_Raw_Stack_Plane("short.bin"));
  EXPECT_EQ(nullptr, Read_Em_Raw("short.bin"));
  // The file is complete, but the kind asked for needs 42 bytes of pixels where it holds 21.
  EXPECT_EQ(nullptr, Read_Raw("plane.bin", GREY16, 7, 3, 8));
  EXPECT_EQ(nullptr, Read_Em_Raw("nowhere.bin"));
  // The messages carry no line end, so four of them run together; the order also shows which call
  // printed which.
  EXPECT_EQ("Failed to read short.binFailed to read short.binFailed to read plane.binFailed to read nowhere.bin",
            testing::internal::GetCapturedStderr());
}

std::string data(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

void copy_data(const std::string &name, const std::string &as)
{
  // Turns a data file into one in the working directory, under a name of the test's choice. A
  // missing or empty source ends this helper early but not the test that called it.
  const std::string bytes = vq_test::read_file(data(name));
  ASSERT_FALSE(bytes.empty()) << name;
  vq_test::write_file(as, bytes.data(), bytes.size());
}

TEST(MalformedSeries, DescriptorsOfDescriptorsAndOverflowingPlanes)
{
  // fbd-self.fbd names planes "fbd-sel1f.fbd", ...: a copy under that name names itself.
  copy_data("fbd-self.fbd", "fbd-self.fbd");
  copy_data("fbd-self.fbd", "fbd-sel1f.fbd");
  copy_data("fbd-nested.fbd", "fbd-nested.fbd");
  const std::string inner = "prefix=plane\nsuffix=.tif\nnum_width=1\nfirst_num=0\n";
  vq_test::write_file("inner00.fbd", inner.data(), inner.size());
  write_planes("plane", 0, 1, ".tif");
  // Each message names the inner descriptor, not the file that was asked for: reading fbd-self.fbd
  // reports fbd-sel1f.fbd, the plane that was refused.
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Stack_U("fbd-self.fbd"));
  EXPECT_EQ(nullptr, Read_Stack_U("fbd-sel1f.fbd"));
  EXPECT_EQ(nullptr, Read_Stack_U("fbd-nested.fbd"));
  EXPECT_EQ("fbd-sel1f.fbd: nested plane-series descriptor\nfbd-sel1f.fbd: nested plane-series descriptor\n"
            "inner00.fbd: nested plane-series descriptor\n",
            testing::internal::GetCapturedStderr());

  const std::string overflow = data("plane-raw-size-overflow.raw");
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Dranok_Raw_Stack_Plane(overflow.c_str()));
  EXPECT_EQ(nullptr, Read_Em_Raw(overflow.c_str()));
  EXPECT_EQ("Failed to read " + overflow + "Failed to read " + overflow, testing::internal::GetCapturedStderr());
}

// Plane names wider than a path: each descriptor is read in a child under a memory and time limit.
TEST(MalformedSeries, NamesLongerThanAPathAreRefused)
{
  struct Case {
    const char *what;
    std::string text;
  };
  // With one digit and ".tif" this prefix makes a name of exactly PATH_MAX characters, one more
  // than fits beside the terminator.
  const std::string long_prefix(PATH_MAX - 5, 'p');
  const Case cases[] = {
      {"width near the largest int", "prefix=w\nsuffix=.tif\nnum_width=2147483646\nfirst_num=0\n"},
      {"width of two billion", "prefix=w\nsuffix=.tif\nnum_width=2000000000\nfirst_num=0\n"},
      {"negative width", "prefix=w\nsuffix=.tif\nnum_width=-2147483646\nfirst_num=0\n"},
      {"width of a path", "prefix=w\nsuffix=.tif\nnum_width=" + std::to_string(PATH_MAX) + "\nfirst_num=0\n"},
      {"prefix of a path", "prefix=" + long_prefix + "\nsuffix=.tif\nnum_width=1\nfirst_num=0\n"},
  };
  for (const Case &c : cases) {
    vq_test::write_file("wide.fbd", c.text.data(), c.text.size());
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [] {
          File_Bundle_S fb;
          initfb(&fb);
          std::string out = Load_Fbdf("wide.fbd", &fb) == 1 ? "loaded" : "not loaded";
          // A caller's buffer of 16 bytes, far smaller than the names asked for. It must still say
          // "untouched" afterwards, so the length has to be checked before the first byte is
          // written.
          char keep[16] = "untouched";
          // With a null buffer the function allocates the name and the caller frees it; free
          // accepts the null of a refusal.
          char *name = Sprint_File_Bundle_S(&fb, 0, nullptr);
          out += name == nullptr ? " no name" : " name of " + std::to_string(strlen(name));
          free(name);
          out += Sprint_File_Bundle_S(&fb, 0, keep) == nullptr ? " refused" : " written";
          out += std::string(" ") + keep;
          freefb(&fb);
          Stack *s = Read_Stack_U("wide.fbd");
          out += s == nullptr ? " null" : " stack";
          if (s != nullptr) {
            Kill_Stack(s);
          }
          return out;
        },
        60, size_t{1} << 30);
    ASSERT_TRUE(run.finished) << c.what << ": " << run.how << "\n" << run.diagnostics.substr(0, 2000);
    // Loading succeeds even for these widths. The limit is enforced where the name is built, and a
    // refused name then makes the whole read null.
    EXPECT_EQ("loaded no name refused untouched null", run.output) << c.what;
  }
  // The longest name a path holds is still built, and a series of such names still reads.
  File_Bundle_S fb;
  initfb(&fb);
  free(fb.prefix);
  fb.prefix = strdup("d");
  strcpy(fb.suffix, ".tif");
  // 1 for "d", PATH_MAX - 6 digits and 4 for ".tif" add up to PATH_MAX - 1, which leaves room for
  // the terminator: one character more would be refused.
  fb.num_width = PATH_MAX - 6;
  char *name = Sprint_File_Bundle_S(&fb, 0, nullptr);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(size_t{PATH_MAX - 1}, strlen(name));
  EXPECT_EQ(std::string("d") + std::string(PATH_MAX - 6, '0') + ".tif", name);
  free(name);
  // Back to short numbers, since the files written next are called d000.tif and d001.tif.
  fb.num_width = 3;
  write_planes("d", 0, 2, ".tif");
  Stack_Ptr s(Read_Stack_Planes_S(&fb));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(2, s->depth);
  freefb(&fb);
}

// A plane that is a FIFO (nobody writes to it) ends the series as a missing file does, in every
// series reader; the reads run in a child that a timeout ends, so that a wait fails the test.
TEST(MalformedSeries, PlanesThatAreFifosEndTheSeries)
{
  write_planes("fp", 0, 1, ".tif");
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so a reader has
  // to find out what the file is before it opens it that way. One series has the FIFO second, the
  // other has it first.
  ASSERT_EQ(0, mkfifo("fp001.tif", 0600));
  ASSERT_EQ(0, mkfifo("ff000.tif", 0600));
  const std::string second = "prefix=fp\nsuffix=.tif\nnum_width=3\nfirst_num=0\n";
  const std::string first = "prefix=ff\nsuffix=.tif\nnum_width=3\nfirst_num=0\n";
  vq_test::write_file("fifo-second.fbd", second.data(), second.size());
  vq_test::write_file("fifo-first.fbd", first.data(), first.size());
  const vq_test::Isolated_Run run = vq_test::run_isolated(
      [] {
        std::string out;
        // Adds one word per reader to the result: " null", or the depth followed by a mark if the
        // first plane is not the pattern with seed 0. It also releases the stack.
        auto depth = [&](Stack *s) {
          out += s == nullptr ? " null" : " " + std::to_string(s->depth);
          if (s != nullptr) {
            Stack_Ptr plane = pattern_stack(GREY, 6, 4, 1, 0);
            out += memcmp(plane->array, s->array, 24) == 0 ? "" : "(wrong voxels)";
            Kill_Stack(s);
          }
        };
        for (const char *prefix : {"fp", "ff"}) {
          File_Bundle_S fb;
          initfb(&fb);
          strcpy(fb.prefix, prefix);
          strcpy(fb.suffix, ".tif");
          fb.num_width = 3;
          depth(Read_Stack_U(prefix[1] == 'p' ? "fifo-second.fbd" : "fifo-first.fbd"));
          depth(Read_Stack_Planes_S(&fb));
          depth(Read_Stack_Planes_Sc(&fb, 0));
          Mc_Stack *m = Read_Stack_Planes_M(&fb);
          out += m == nullptr ? " null" : " " + std::to_string(m->depth);
          if (m != nullptr) {
            Kill_Mc_Stack(m);
          }
          freefb(&fb);
          std::string dotless = prefix;
          // This older form of the bundle has no suffix field. Its prefix points into dotless,
          // which therefore has to live until the read is done.
          File_Bundle plain{dotless.data(), 3, 0};
          depth(Read_Stack_Planes(&plain));
          out += ";";
        }
        return out;
      },
      30, size_t{1} << 30);
  ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics.substr(0, 2000);
  // Five readers per series. A FIFO in second place leaves the one plane before it; in first place
  // it leaves nothing.
  EXPECT_EQ(" 1 1 1 1 1; null null null null null;", run.output);
}

// Every road that reads TIFF chunks, on chunks that run to the end of the file (read once: the
// image the offsets say, in bounded memory) and on directories that share them (refused, quickly).
TEST(MalformedTiff, SharedChunksThroughEveryRoad)
{
  // Chunks of 16 x 16 pixels one after another, each counted to the end of the file.
  const uint32_t n = 256;
  auto start = [](uint32_t k) { return 256 * k; };
  auto to_end = [](uint32_t) { return 0u; };
  const vq_test::Shared_Chunks one = vq_test::shared_chunk_file(vq_test::pattern_bytes(256 * n), n, false, 1, start, to_end);
  // 5000 directories of 16 KB planes that share 64 such chunks: 80 MB, were room taken for all.
  const vq_test::Shared_Chunks many = vq_test::shared_chunk_file(vq_test::pattern_bytes(256 * 64), 64, false, 5000, start, to_end);
  ASSERT_TRUE(vq_test::write_file("one.tif", one.file.data(), one.file.size()));
  ASSERT_TRUE(vq_test::write_file("many.tif", many.file.data(), many.file.size()));
  // Pixel (x, y) of either file's first image.
  auto expected = [&](const std::string &file, size_t x, size_t y) {
    // The 8 skips the TIFF header, then come whole chunks of 256 bytes and rows of 16. Pixel (3,
    // 17) is thus at 8 + 256 + 16 + 3 = 283.
    return static_cast<uint8_t>(file[8 + start(static_cast<uint32_t>(y / 16)) + 16 * (y % 16) + x]);
  };
  // Gives the size, plus the place of the first wrong pixel if there is one. Only the first plane
  // is compared, and null voxels, as the size query passes them, skip the comparison.
  auto describe = [&](const std::string &file, const uint8_t *voxels, int w, int h, int d) {
    std::string out = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d);
    for (size_t y = 0; voxels != nullptr && y < static_cast<size_t>(h); ++y) {
      for (size_t x = 0; x < static_cast<size_t>(w); ++x) {
        if (voxels[y * static_cast<size_t>(w) + x] != expected(file, x, y)) {
          return out + " differs at " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return out;
  };
  struct Road {
    const char *name;
    std::function<std::string(const char *, const std::string &)> read;
  };
  auto of_stack = [&](Stack *s, const std::string &file) {
    std::string out = s == nullptr ? "null" : describe(file, s->array, s->width, s->height, s->depth);
    if (s != nullptr) {
      Kill_Stack(s);
    }
    return out;
  };
  const Road roads[] = {
      {"Read_Stack", [&](const char *p, const std::string &f) { return of_stack(Read_Stack(p), f); }},
      {"Read_Stack_U", [&](const char *p, const std::string &f) { return of_stack(Read_Stack_U(p), f); }},
      {"Read_Sc_Stack", [&](const char *p, const std::string &f) { return of_stack(Read_Sc_Stack(p, 0), f); }},
      {"Read_Mc_Stack",
       [&](const char *p, const std::string &f) {
         Mc_Stack *m = Read_Mc_Stack(p, -1);
         std::string out = m == nullptr ? "null" : describe(f, m->array, m->width, m->height, m->depth);
         if (m != nullptr) {
           Kill_Mc_Stack(m);
         }
         return out;
       }},
      {"Read_Image",
       [&](const char *p, const std::string &f) {
         Image *im = Read_Image(p);
         const std::string out = describe(f, im->array, im->width, im->height, 1);
         Kill_Image(im);
         return out;
       }},
      {"Stack_Size_F",
       [&](const char *p, const std::string &f) {
         int size[3] = {0, 0, 0};
         Stack_Size_F(p, size);
         return describe(f, nullptr, size[0], size[1], size[2]);
       }},
  };
  const std::string whole = "16x" + std::to_string(16 * n) + "x1";
  for (const Road &road : roads) {
    SCOPED_TRACE(road.name);
    const vq_test::Isolated_Run a = vq_test::run_isolated([&] { return road.read("one.tif", one.file); }, 60, size_t{1} << 30);
    ASSERT_TRUE(a.finished) << a.how << "\n" << a.diagnostics.substr(0, 2000);
    EXPECT_EQ(whole, a.output);
    // The chunks overlap: held separately, each to the end of the data, they would take 256 * (256
    // + 255 + ... + 1) = 8421376 bytes, just above this bound of 8388608, though the image itself
    // has 65536.
    EXPECT_LT(a.peak_heap, size_t{8} << 20);
    const vq_test::Isolated_Run b = vq_test::run_isolated([&] { return road.read("many.tif", many.file); }, 60, size_t{1} << 30);
    // The size query reads the first directory alone; Read_Image, as the image library's handle
    // does, the next one as well, and the two bring less than twice the file.
    if (road.name == std::string("Stack_Size_F") || road.name == std::string("Read_Image")) {
      ASSERT_TRUE(b.finished) << b.how << "\n" << b.diagnostics.substr(0, 2000);
      // 64 chunks of 16 rows give the height of 1024. The size query counts all 5000 directories
      // without touching their pixels.
      EXPECT_EQ(road.name == std::string("Read_Image") ? "16x1024x1" : "16x1024x5000", b.output);
    } else {
      // A refusal ends the process, so an unfinished child is the expected result. It must not
      // have ended by timeout, and the diagnostics must hold the message, or a crash for another
      // reason would pass.
      EXPECT_FALSE(b.finished) << b.output;
      EXPECT_NE("timed out", b.how);
      EXPECT_NE(std::string::npos, b.diagnostics.find("Image data of the directories exceeds the file")) << b.diagnostics;
    }
    // Read_Mc_Stack lays its channel blocks out for the whole depth before reading a plane.
    if (road.name != std::string("Read_Mc_Stack")) {
      // Well under the 80 MB that the planes claim, so the refusal must come before room is taken
      // for them.
      EXPECT_LT(b.peak_heap, size_t{32} << 20);
    }
  }
}

// Two directories, each with a strip of its own, where the strip placed first in the file is
// counted to the end of the file and so over the other's: both planes read, voxel for voxel, in
// either order of the chain, through the stack readers. They run in children, since a refusal ends
// the process.
TEST(MalformedTiff, StripsCountedOverAnotherDirectorysReadAsTheirOwn)
{
  std::string counted, own;
  // 48 bytes are one plane of 8 x 6. The two patterns differ at every index: 7i + 3 and 11i + 5
  // are 4i + 2 apart, which is never a multiple of 256. A byte taken from the wrong strip is
  // therefore noticed.
  for (int i = 0; i < 48; ++i) {
    counted += static_cast<char>((7 * i + 3) % 256);
    own += static_cast<char>((11 * i + 5) % 256);
  }
  const std::pair<const char *, std::string> files[] = {
      {"strip-counted-over-next-directory.tif", counted + own},
      {"strip-counted-over-previous-directory.tif", own + counted},
  };
  // Puts kind, size and raw voxels into one string, because a string is what a child hands back to
  // the parent.
  auto voxels = [](const uint8_t *a, int kind, int w, int h, int d) {
    return std::to_string(kind) + " " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d) + " " +
           std::string(reinterpret_cast<const char *>(a), static_cast<size_t>(kind) * w * h * d);
  };
  const std::pair<const char *, std::function<std::string(const char *)>> roads[] = {
      {"Read_Stack",
       [&](const char *p) {
         Stack_Ptr s(Read_Stack(p));
         return voxels(s->array, s->kind, s->width, s->height, s->depth);
       }},
      {"Read_Stack_U",
       [&](const char *p) {
         Stack_Ptr s(Read_Stack_U(p));
         return voxels(s->array, s->kind, s->width, s->height, s->depth);
       }},
      {"Read_Mc_Stack",
       [&](const char *p) {
         Mc_Stack *m = Read_Mc_Stack(p, -1);
         // Channels lie one after another, so depth times channels gives the number of planes; for
         // these files it must come to 2, as with the plain readers.
         const std::string out = voxels(m->array, m->kind, m->width, m->height, m->depth * m->nchannel);
         Kill_Mc_Stack(m);
         return out;
       }},
  };
  for (const auto &[file, planes] : files) {
    const std::string path = vq_test::data_path(file);
    for (const auto &r : roads) {
      const auto &road = r.first;
      // C++17 does not let a lambda capture a structured binding, so the function called inside
      // the child is bound to an ordinary reference.
      const auto &read = r.second;
      SCOPED_TRACE(std::string(file) + ", " + road);
      const vq_test::Isolated_Run run = vq_test::run_isolated([&] { return read(path.c_str()); }, 60, size_t{1} << 30);
      ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics.substr(0, 2000);
      EXPECT_EQ("1 8x6x2 " + planes, run.output);
    }
  }
}

// Lets a unique_ptr release the stack through the library's own function instead of delete.
struct Mc_Killer {
  void operator()(Mc_Stack *m) const
  {
    if (m != nullptr) {
      Kill_Mc_Stack(m);
    }
  }
};
using Mc_Ptr = std::unique_ptr<Mc_Stack, Mc_Killer>;

Mc_Ptr pattern_mc(int kind, int w, int h, int d, int channels)
{
  Mc_Ptr m(Make_Mc_Stack(kind, w, h, d, channels));
  // Counts bytes across all channels. The size_t cast comes first so that the whole product is
  // computed in that type.
  const size_t n = static_cast<size_t>(w) * h * d * channels * kind;
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = static_cast<uint8_t>((3 + 17 * i) % 241);
  }
  return m;
}

TEST(ImageIo, RawAndPackbitsFilesThroughTheStackReader)
{
  struct Case {
    int kind;
    int channels;
    bool readable;
  };
  // Three GREY channels can become a COLOR stack and a single channel stays as it is. Two
  // channels, or three of GREY16, have no matching stack kind here and must give null.
  for (const Case c : {Case{GREY, 1, true}, Case{GREY16, 1, true}, Case{GREY, 2, false}, Case{GREY, 3, true},
                       Case{GREY16, 3, false}}) {
    SCOPED_TRACE(std::to_string(c.kind) + " x " + std::to_string(c.channels));
    Mc_Ptr m = pattern_mc(c.kind, 5, 4, 3, c.channels);
    Write_Mc_Stack("multi.raw", m.get(), nullptr);
    const std::string bytes = vq_test::read_file("multi.raw");
    // The same bytes under the other extension: the reader has to give the same answer for both
    // names.
    vq_test::write_file("multi.pbd", bytes.data(), bytes.size());
    for (const char *name : {"multi.raw", "multi.pbd"}) {
      Stack_Ptr s(Read_Stack_U(name));
      ASSERT_EQ(c.readable, s != nullptr) << name;
      if (!c.readable) {
        continue;
      }
      ASSERT_EQ(c.channels == 3 ? COLOR : c.kind, s->kind);
      // 5 x 4 x 3 voxels in one channel.
      const size_t n = 60;
      for (size_t i = 0; i < n * static_cast<size_t>(c.kind); ++i) {
        // COLOR voxel i takes byte i of each channel block in turn.
        const size_t from = c.channels == 3 ? (i % 3) * n + i / 3 : i;
        ASSERT_EQ(m->array[from], s->array[i]) << name << " " << i;
      }
    }
  }
  int size[3];
  // multi.raw is left from the last case, three GREY16 channels. The size can be asked for even
  // though the stack reader refuses that file.
  Stack_Size_F("multi.raw", size);
  EXPECT_EQ((std::vector<int>{5, 4, 3}), std::vector<int>(size, size + 3));
}

TEST(ImageIo, MultichannelTiffAndLsmRoadsRoundTrip)
{
  Mc_Ptr m = pattern_mc(GREY16, 6, 5, 4, 3);
  for (const char *name : {"multi.tif", "multi.lsm"}) {
    SCOPED_TRACE(name);
    Write_Mc_Stack(name, m.get(), "@offset 4 -2 9");
    Mc_Ptr back(Read_Mc_Stack(name, -1));
    ASSERT_NE(nullptr, back);
    ASSERT_EQ((std::vector<int>{GREY16, 6, 5, 4, 3}),
              (std::vector<int>{back->kind, back->width, back->height, back->depth, back->nchannel}));
    EXPECT_EQ(0, memcmp(m->array, back->array, 6 * 5 * 4 * 3 * 2));
    Mc_Ptr second(Read_Mc_Stack(name, 2));
    ASSERT_EQ(1, second->nchannel);
    // One channel is 6 x 5 x 4 voxels of 2 bytes, 240 in all, so channel 2 starts at byte 480.
    EXPECT_EQ(0, memcmp(m->array + 2 * 240, second->array, 240));
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, Read_Mc_Stack(name, 3));
    EXPECT_EQ("wrong channel: multi-channel image can not be read\n", testing::internal::GetCapturedStderr());
  }
  int x, y, z;
  Read_Stack_Offset("multi.tif", &x, &y, &z);
  EXPECT_EQ((std::vector<int>{4, -2, 9}), (std::vector<int>{x, y, z}));

  Stack_Ptr grey = pattern_stack(GREY, 4, 3, 2, 8);
  Write_Stack("one.tif", grey.get());
  // As with the one-channel stack reader, a file with a single channel is returned whatever
  // channel is asked for.
  Mc_Ptr one(Read_Mc_Stack("one.tif", 2));
  ASSERT_EQ(1, one->nchannel);
  EXPECT_EQ(0, memcmp(grey->array, one->array, 24));
  Mc_Ptr single = pattern_mc(GREY, 4, 3, 2, 1);
  Write_Mc_Stack("single.tif", single.get(), nullptr);
  Stack_Ptr plain(Read_Stack_U("single.tif"));
  EXPECT_EQ(0, memcmp(single->array, plain->array, 24));
  EXPECT_EQ(nullptr, Read_Mc_Stack("other.name", -1));
}

TEST(PlaneSeries, MultichannelPlanesMakeChannelBlocks)
{
  std::vector<Mc_Ptr> planes;
  for (int i = 0; i < 3; ++i) {
    planes.push_back(pattern_mc(GREY, 5, 4, 1, 2));
    // pattern_mc fills every plane alike, so the first byte is set to the plane number; without
    // it, planes in the wrong order would compare equal.
    planes.back()->array[0] = static_cast<uint8_t>(i);
    char name[32];
    snprintf(name, sizeof name, "mc%02d.tif", i);
    Write_Mc_Stack(name, planes.back().get(), nullptr);
  }
  File_Bundle_S fb;
  initfb(&fb);
  strcpy(fb.prefix, "mc");
  strcpy(fb.suffix, ".tif");
  fb.num_width = 2;
  Mc_Ptr m(Read_Stack_Planes_M(&fb));
  ASSERT_NE(nullptr, m);
  ASSERT_EQ((std::vector<int>{5, 4, 3, 2}), (std::vector<int>{m->width, m->height, m->depth, m->nchannel}));
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 3; ++i) {
      // The files hold both channels of one plane, the result holds all planes of channel 0 and
      // then those of channel 1. Channel 1 of plane 2 moves from byte 20 of its file's stack to (3
      // + 2) * 20 = 100.
      EXPECT_EQ(0, memcmp(planes[static_cast<size_t>(i)]->array + 20 * c, m->array + (3 * c + i) * 20, 20)) << c << " " << i;
    }
  }
  fb.first_num = 50;
  EXPECT_EQ(nullptr, Read_Stack_Planes_M(&fb));
  freefb(&fb);
}

TEST(ImageIoDeath, MultichannelTiffOfAnUnwritableKindStops)
{
  Mc_Ptr m = pattern_mc(FLOAT64, 2, 2, 1, 2);
  EXPECT_DEATH(Write_Mc_Stack("f64.tif", m.get(), nullptr), "data type");
}

TEST(PlaneRawDeath, OnlyOneGreyPlaneIsWritten)
{
  Stack_Ptr s = pattern_stack(GREY, 2, 2, 2, 0);
  // The depth of 2 is what stops the write. The empty pattern matches whatever is printed, so the
  // test asks for the death alone.
  EXPECT_DEATH(Write_Dranok_Raw_Stack_Plane("two.bin", s.get()), "");
}

// A little-endian TIFF of one uncompressed 8-bit plane, written byte by byte rather than through
// the library's encoder: stored pixel (x, y) is 1 + x + 16y.
std::vector<uint8_t> oriented_tiff(int width, int height, int orientation)
{
  // "II" marks little-endian order, 42 is the TIFF number, and the first directory follows at
  // offset 8, right after this header.
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  // Entries are {tag, type, value}, sorted by tag as TIFF requires; type 3 is a 16-bit value and 4
  // a 32-bit one. The zeros for 273 (strip offset) and 274 (Orientation) are filled in by the
  // loop. Rows per strip stays at least 1 when the plane has no rows.
  const uint32_t entries[][3] = {{256, 4, w}, {257, 4, h},  {258, 3, 8},       {259, 3, 1},
                                 {262, 3, 1}, {273, 4, 0},  {274, 3, 0},       {277, 3, 1},
                                 {278, 4, h > 0 ? h : 1},   {279, 4, w * h}};
  // Header 8, entry count 2, ten entries of 12 and the 4-byte link to the next directory put the
  // pixels at 134. Adding an entry changes the 10 here and in the count written below.
  const uint32_t data_at = 8 + 2 + 12 * 10 + 4;
  u16(10);
  for (const auto &e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(1);
    const uint32_t v = e[0] == 273 ? data_at : e[0] == 274 ? static_cast<uint32_t>(orientation) : e[2];
    if (e[1] == 3) {
      u16(v);
      // A 16-bit value sits in the first half of the 4-byte field, so the padding comes after it.
      u16(0);
    } else {
      u32(v);
    }
  }
  // A zero link ends the chain, so the file has exactly one directory.
  u32(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>(1 + x + 16 * y));
    }
  }
  return out;
}

// The plane as it is seen, from where TIFF 6.0 says the stored row 0 and column 0 lie for each
// Orientation; {width, height} first.
std::pair<std::vector<int>, std::vector<uint8_t>> seen_plane(int width, int height, int orientation)
{
  enum Side { top, bottom, left, right };
  // Indexed by Orientation 1 to 8; entry 0 is a filler. row0 says on which side of the seen
  // picture the first stored row lies, col0 the same for the first stored column.
  static const Side row0[9] = {top, top, top, bottom, bottom, left, right, right, left};
  static const Side col0[9] = {left, left, right, right, left, top, top, bottom, bottom};
  const Side r = row0[orientation];
  const Side c = col0[orientation];
  // For 5 to 8 the stored rows run down the picture, so width and height change places. A 3 x 2
  // plane with orientation 6 is seen as 2 x 3: stored (0, 0) goes to (1, 0), the top right, and
  // stored (2, 1) to (0, 2).
  const bool rows_across = r == left || r == right;
  const int sw = rows_across ? height : width;
  const int sh = rows_across ? width : height;
  std::vector<uint8_t> seen(static_cast<size_t>(sw) * static_cast<size_t>(sh), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int sx, sy;
      if (rows_across) {
        sx = r == left ? y : height - 1 - y;
        sy = c == top ? x : width - 1 - x;
      } else {
        sy = r == top ? y : height - 1 - y;
        sx = c == left ? x : width - 1 - x;
      }
      seen[static_cast<size_t>(sy) * static_cast<size_t>(sw) + static_cast<size_t>(sx)] =
          static_cast<uint8_t>(1 + x + 16 * y);
    }
  }
  return {{sw, sh}, seen};
}

// What a reading road answers as the size before its read, and what the read returns.
struct Road_Outcome {
  std::vector<int> answered;
  std::vector<int> read;
  std::vector<uint8_t> plane;  // the read's first plane
};

// Takes over the stack and releases it. After a null read, the fields read and plane stay empty,
// so the later comparison with the answered size fails instead of the test crashing.
Road_Outcome stack_outcome(const int *size, Stack *got)
{
  Stack_Ptr s(got);
  Road_Outcome o{{size[0], size[1], size[2]}, {}, {}};
  if (s != nullptr) {
    o.read = {s->width, s->height, s->depth};
    o.plane.assign(s->array, s->array + static_cast<size_t>(s->width) * static_cast<size_t>(s->height));
  }
  return o;
}

// The document's size query, then its import of all channels (-1) or of channel 0.
Road_Outcome document_outcome(int type, int channel)
{
  Stack_Document *doc = New_Stack_Document();
  if (type == STACK_DOC_FILE_BUNDLE) {
    // Prefix, suffix, width 3, first number 0 and no last number: the series begins with
    // plane000.tif, which the test writes beside o.tif with the same bytes.
    File_Bundle_S fb = {strdup("plane"), strdup(".tif"), 3, 0, -1};
    Set_Stack_Document(doc, type, &fb);
  } else {
    Set_Stack_Document(doc, type, const_cast<char *>("o.tif"));
  }
  doc->channel = channel;
  int size[3] = {-1, -1, -1};
  // The size is asked for before the import, as a caller would do it, so it cannot profit from the
  // planes already being loaded.
  vq::stack_document_size(doc, size);
  Road_Outcome o = stack_outcome(size, Import_Stack_Document(doc));
  Kill_Stack_Document(doc);
  return o;
}

// Every size query a caller can ask of a TIFF before reading it, each paired with the read that
// follows it, agrees with that read whatever the Orientation; the pixels land where TIFF 6.0 puts
// them, for empty planes too.
TEST(ImageIo, SizeQueriesAgreeWithTheReadInEveryOrientation)
{
  // The lambdas capture nothing and so convert to plain function pointers; the file names they
  // share with the test body are fixed: o.tif, and plane000.tif for the series.
  const struct {
    const char *name;
    Road_Outcome (*run)();
  } roads[] = {
      {"Tiff_Size, Read_Stack",
       [] {
         int size[3];
         Tiff_Size("o.tif", size);
         return stack_outcome(size, Read_Stack("o.tif"));
       }},
      {"Stack_Size_F, Read_Stack_U",
       [] {
         int size[3] = {-1, -1, -1};
         Stack_Size_F("o.tif", size);
         return stack_outcome(size, Read_Stack_U("o.tif"));
       }},
      {"Tiff_Attribute, Read_Sc_Stack",
       [] {
         int kind, size[3];
         Tiff_Attribute("o.tif", 0, &kind, size, size + 1, size + 2);
         EXPECT_EQ(GREY, kind);
         return stack_outcome(size, Read_Sc_Stack("o.tif", 0));
       }},
      {"image_ifd_size, Extract_Image_From_IFD",
       [] {
         Tiff_Reader *reader = Open_Tiff_Reader("o.tif", nullptr, 0);
         Tiff_IFD *ifd = Read_Tiff_IFD(reader);
         // The depth starts at the expected 1, since the query concerns a single directory, which
         // holds a single plane.
         int size[3] = {-1, -1, 1};
         image_ifd_size(ifd, size);
         Tiff_Image *image = Extract_Image_From_IFD(ifd);
         Road_Outcome o{{size[0], size[1], size[2]}, {}, {}};
         if (image != nullptr) {
           o.read = {image->width, image->height, 1};
           const uint8_t *p = static_cast<const uint8_t *>(image->channels[0]->plane);
           o.plane.assign(p, p + static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
           Kill_Tiff_Image(image);
         }
         Kill_Tiff_IFD(ifd);
         Kill_Tiff_Reader(reader);
         return o;
       }},
      {"Determine_Width and Determine_Height, Read_Tiff",
       [] {
         Tiff *tif = Open_Tiff("o.tif", "r");
         // Both queries run on the handle that is read next, so they must leave it at the same
         // directory; otherwise Read_Tiff would get another image or none.
         const int size[3] = {Determine_Width(tif), Determine_Height(tif), 1};
         vq_test::Image_Ptr image(Read_Tiff(tif));
         Close_Tiff(tif);
         Road_Outcome o{{size[0], size[1], size[2]}, {}, {}};
         if (image != nullptr) {
           o.read = {image->width, image->height, 1};
           o.plane.assign(image->array,
                          image->array + static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
         }
         return o;
       }},
      {"TIFF document, all channels", [] { return document_outcome(STACK_DOC_TIF_FILE, -1); }},
      {"TIFF document, channel 0", [] { return document_outcome(STACK_DOC_TIF_FILE, 0); }},
      {"one-plane series document, all channels", [] { return document_outcome(STACK_DOC_FILE_BUNDLE, -1); }},
      {"one-plane series document, channel 0", [] { return document_outcome(STACK_DOC_FILE_BUNDLE, 0); }},
      {"Mc_Stack_Merge_F, Read_Mc_Stack",
       [] {
         const char *paths[] = {"o.tif"};
         int origin[3] = {0, 0, 0};
         int *offsets[] = {origin};
         testing::internal::CaptureStderr();
         // Merging one file at offset 0 has to give that file's own size, so the merged stack
         // serves as the answer to compare with the plain read. Nothing may be printed on the way,
         // not even for an empty plane.
         Mc_Stack *merged = Mc_Stack_Merge_F(paths, 1, offsets, 1, nullptr);
         const std::string said = testing::internal::GetCapturedStderr();
         EXPECT_EQ("", said);
         Mc_Stack *read = Read_Mc_Stack("o.tif", -1);
         // The -1 values remain if the merge gives null and match no size that is read.
         Road_Outcome o{{-1, -1, -1}, {}, {}};
         if (merged != nullptr) {
           o.answered = {merged->width, merged->height, merged->depth};
           Kill_Mc_Stack(merged);
         }
         if (read != nullptr) {
           o.read = {read->width, read->height, read->depth};
           o.plane.assign(read->array, read->array + static_cast<size_t>(read->width) * static_cast<size_t>(read->height));
           Kill_Mc_Stack(read);
         }
         return o;
       }},
  };
  // One ordinary plane, one without columns and one without rows. The empty ones still have to
  // keep the other dimension, and orientations 5 to 8 must swap it: 0 x 2 is then seen as 2 x 0.
  const int shapes[][2] = {{3, 2}, {0, 2}, {3, 0}};
  for (const auto &shape : shapes) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const std::vector<uint8_t> file = oriented_tiff(shape[0], shape[1], orientation);
      // Both files are rewritten for every shape and orientation, as the roads read one or the
      // other.
      for (const char *name : {"o.tif", "plane000.tif"}) {
        FILE *f = fopen(name, "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(file.size(), fwrite(file.data(), 1, file.size(), f));
        fclose(f);
      }
      const auto [seen_size, seen] = seen_plane(shape[0], shape[1], orientation);
      const std::vector<int> want = {seen_size[0], seen_size[1], 1};
      for (const auto &road : roads) {
        SCOPED_TRACE(std::string(road.name) + ", stored " + std::to_string(shape[0]) + " x " +
                     std::to_string(shape[1]) + ", orientation " + std::to_string(orientation));
        const Road_Outcome o = road.run();
        // First the query against the read, then the read against the independently computed
        // picture: two roads wrong in the same way would pass the first check but not the second.
        EXPECT_EQ(o.read, o.answered);
        EXPECT_EQ(want, o.read);
        EXPECT_EQ(seen, o.plane);
      }
    }
  }
}

}  // namespace
