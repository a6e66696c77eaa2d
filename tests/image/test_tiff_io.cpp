#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "input_kinds.hpp"
#include "reference.hpp"
#include "tiff_image.h"
#include "tiff_io.h"
#include "tiff_support.hpp"
#include "vq_image_io.h"
#include "vqp_tiff_io.hpp"

namespace {

using vq_test::chunks;
using vq_test::pattern_bytes;
using vq_test::shared_chunk_file;
using vq_test::Shared_Chunks;
using vq_test::data_path;
using vq_test::IFD_Ptr;
using vq_test::last_tiff_error;
using vq_test::Reader_Ptr;
using vq_test::tag_bytes;
using vq_test::tag_element;
using vq_test::Writer_Ptr;

class TiffIo : public vq_test::Tiff_Pool_Test {};

std::string file_bytes(const std::string &path) { return vq_test::read_file(path); }

uint32_t le32(const std::string &s, size_t at)
{
  uint32_t v;
  memcpy(&v, s.data() + at, 4);
  return v;
}

// Writes the directories to a new file and closes it; 0 on success.
int write_file(const char *name, std::initializer_list<Tiff_IFD *> ifds, int lsm = 0)
{
  Writer_Ptr w(Open_Tiff_Writer(name, lsm));
  if (!w) {
    return -1;
  }
  for (Tiff_IFD *d : ifds) {
    if (Write_Tiff_IFD(w.get(), d) != 0) {
      Close_Tiff_Writer(w.get());
      return 1;
    }
  }
  return Close_Tiff_Writer(w.get());
}

// Every directory of a file, read in order (empty when one fails).
std::vector<IFD_Ptr> read_all(const char *name, int lsm = 0, int *big_endian = nullptr)
{
  std::vector<IFD_Ptr> out;
  Reader_Ptr r(Open_Tiff_Reader(name, big_endian, lsm));
  if (!r) {
    return out;
  }
  while (!End_Of_Tiff(r.get())) {
    IFD_Ptr d(Read_Tiff_IFD(r.get()));
    if (!d) {
      out.clear();
      break;
    }
    out.push_back(std::move(d));
  }
  return out;
}

TEST_F(TiffIo, HeaderEdgeCases)
{
  struct Case {
    const char *name;
    std::string bytes;
    const char *error;
  };
  const std::vector<Case> cases = {
      {"unknown byte order", std::string("IM*\0\x08\0\0\0", 8), "Does not contain valid endian value"},
      {"BigTIFF's 43", std::string("II+\0\x08\0\0\0", 8), "Does not contain magic key"},
      {"big-endian 43", std::string("MM\0+\0\0\0\x08", 8), "Does not contain magic key"},
      {"short header", std::string("II*\0\x08", 5), "File ends prematurely"},
      {"empty file", std::string(), "File ends prematurely"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(vq_test::write_file("h.tif", c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(nullptr, Open_Tiff_Reader("h.tif", nullptr, 0)) << c.name;
    EXPECT_STREQ(c.error, last_tiff_error().c_str()) << c.name;
  }
  EXPECT_EQ(nullptr, Open_Tiff_Reader("missing.tif", nullptr, 0));
  EXPECT_STREQ("Cannot open file for reading", last_tiff_error().c_str());
  // Streams that are no regular files hold nothing to read.
  ASSERT_EQ(0, mkdir("dir.tif", 0700));
  ASSERT_EQ(0, mkfifo("fifo.tif", 0600));
  const int keep_open = open("fifo.tif", O_RDWR);
  ASSERT_GE(keep_open, 0);
  for (const char *path : {"dir.tif", "fifo.tif", "/dev/zero"}) {
    EXPECT_EQ(nullptr, Open_Tiff_Reader(path, nullptr, 0)) << path;
  }
  close(keep_open);
}

TEST_F(TiffIo, EmptyWriterLeavesAnEightByteFile)
{
  Writer_Ptr w(Open_Tiff_Writer("empty.tif", 0));
  ASSERT_TRUE(w);
  EXPECT_EQ(0, Close_Tiff_Writer(w.get()));
  const std::string f = file_bytes("empty.tif");
  ASSERT_EQ(8u, f.size());
  EXPECT_EQ(std::string(Native_Endian() ? "MM" : "II"), f.substr(0, 2));
  EXPECT_EQ(0u, le32(f, 4));
  Reader_Ptr r(Open_Tiff_Reader("empty.tif", nullptr, 0));
  ASSERT_TRUE(r);
  EXPECT_TRUE(End_Of_Tiff(r.get()));
  EXPECT_EQ(nullptr, Read_Tiff_IFD(r.get()));
  EXPECT_STREQ("Trying to read when at end-of-ifd-list", last_tiff_error().c_str());
  EXPECT_EQ(1, Advance_Tiff_Reader(r.get()));
  EXPECT_STREQ("Trying to advance at end-of-ifd-list", last_tiff_error().c_str());
}

TEST_F(TiffIo, WrittenDirectoriesReadBackWithTheirTagsAndStrips)
{
  IFD_Ptr a(vq_test::grey_ifd(13, 11, 4, 1));
  IFD_Ptr b(vq_test::grey_ifd(5, 300, 300, 9));
  const char text[] = "a description long enough to live out of line";
  Set_Tiff_Tag(a.get(), 270, TIFF_ASCII, sizeof text, const_cast<char *>(text));
  double pair[2] = {0.25, -1e300};
  Set_Tiff_Tag(b.get(), 33001, TIFF_DOUBLE, 2, pair);
  ASSERT_EQ(0, write_file("two.tif", {a.get(), b.get()}));
  int big = -1;
  std::vector<IFD_Ptr> back = read_all("two.tif", 0, &big);
  ASSERT_EQ(2u, back.size()) << last_tiff_error();
  EXPECT_EQ(Native_Endian(), big);
  EXPECT_EQ(chunks(a.get()), chunks(back[0].get()));
  EXPECT_EQ(chunks(b.get()), chunks(back[1].get()));
  EXPECT_EQ(tag_bytes(a.get(), 270), tag_bytes(back[0].get(), 270));
  EXPECT_EQ(tag_bytes(b.get(), 33001), tag_bytes(back[1].get(), 33001));
  EXPECT_EQ(13u, tag_element(back[0].get(), 256, 0));
  EXPECT_EQ(300u, tag_element(back[1].get(), 257, 0));
  EXPECT_EQ(0, Tiff_IFD_Data_Flip(back[0].get()));
}

TEST_F(TiffIo, BigEndianFileReadsInHostOrderAndWritesBackAsIs)
{
  int big = -1;
  std::vector<IFD_Ptr> in = read_all(data_path("two-ifds-big-endian.tif").c_str(), 0, &big);
  ASSERT_EQ(2u, in.size()) << last_tiff_error();
  EXPECT_EQ(1, big);
  EXPECT_EQ(Native_Endian() ? 0 : 1, Tiff_IFD_Data_Flip(in[0].get()));
  EXPECT_EQ(4u, tag_element(in[0].get(), 256, 0));
  EXPECT_EQ(3u, tag_element(in[0].get(), 257, 0));
  const std::vector<std::string> expect = {std::string(6, '\0'), std::string("\0\1\2\3\4\5", 6)};
  EXPECT_EQ(expect, chunks(in[0].get()));
  ASSERT_EQ(0, write_file("again.tif", {in[0].get(), in[1].get()}));
  const std::string f = file_bytes("again.tif");
  EXPECT_EQ("MM", f.substr(0, 2));
  std::vector<IFD_Ptr> back = read_all("again.tif");
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(chunks(in[1].get()), chunks(back[1].get()));
  EXPECT_EQ(Tiff_IFD_Data_Flip(in[0].get()), Tiff_IFD_Data_Flip(back[0].get()));

  // A host-order directory after a big-endian one: refused, nothing of it written.
  Writer_Ptr w(Open_Tiff_Writer("mixed.tif", 0));
  IFD_Ptr host(vq_test::grey_ifd(2, 2, 2));
  ASSERT_EQ(0, Write_Tiff_IFD(w.get(), in[0].get()));
  struct stat before;
  stat("mixed.tif", &before);
  EXPECT_EQ(1, Write_Tiff_IFD(w.get(), host.get()));
  EXPECT_STREQ("Writing IFD's with different endians to same file", last_tiff_error().c_str());
  struct stat after;
  stat("mixed.tif", &after);
  EXPECT_EQ(before.st_size, after.st_size);
  EXPECT_EQ(0, Close_Tiff_Writer(w.get()));
}

TEST_F(TiffIo, ImageJDescriptionsAreDroppedOnWriting)
{
  struct Case {
    std::string text;
    bool kept;
  };
  const std::vector<Case> cases = {
      {std::string("ImageJ=1.53\nimages=3\n", 22), false},
      {"ImageJ", false},
      {std::string("Made by ImageJ\0", 15), true},
      {"Image", true},
  };
  for (const Case &c : cases) {
    IFD_Ptr d(vq_test::grey_ifd(2, 2, 2));
    Set_Tiff_Tag(d.get(), 270, TIFF_ASCII, static_cast<int>(c.text.size()), const_cast<char *>(c.text.data()));
    ASSERT_EQ(0, write_file("ij.tif", {d.get()}));
    std::vector<IFD_Ptr> back = read_all("ij.tif");
    ASSERT_EQ(1u, back.size());
    const std::vector<uint8_t> got = tag_bytes(back[0].get(), 270);
    EXPECT_EQ(c.kept, !got.empty()) << c.text;
    if (c.kept) {
      EXPECT_EQ(c.text, std::string(got.begin(), got.end()));
    }
  }
}

TEST_F(TiffIo, DeletedEntriesAreDroppedAndTheRestSorted)
{
  IFD_Ptr d(vq_test::grey_ifd(3, 2, 2));
  uint16_t v = 5;
  Set_Tiff_Tag(d.get(), 40000, TIFF_SHORT, 1, &v);
  Set_Tiff_Tag(d.get(), 300, TIFF_SHORT, 1, &v);
  Delete_Tiff_Tag(d.get(), 300);
  Delete_Tiff_Tag(d.get(), 40000);
  ASSERT_EQ(0, write_file("del.tif", {d.get()}));
  std::vector<IFD_Ptr> back = read_all("del.tif");
  ASSERT_EQ(1u, back.size());
  const Tiff_IFD *r = back[0].get();
  EXPECT_EQ(8u, r->numtags);
  for (size_t i = 0; i < r->numtags; ++i) {
    EXPECT_NE(0, r->tags[i].label);
    if (i > 0) {
      EXPECT_LT(r->tags[i - 1].label, r->tags[i].label);
    }
  }
  EXPECT_EQ(nullptr, Get_Tiff_Tag(back[0].get(), 40000, nullptr, nullptr));
  EXPECT_STREQ("No such tag in IFD", last_tiff_error().c_str());
}

TEST_F(TiffIo, SetAndDeleteKeepVsizeTheExactSumOfOutOfLineSizes)
{
  IFD_Ptr d(Create_Tiff_IFD(0));
  std::mt19937 rng(5);
  std::map<int, std::vector<uint8_t>> model;  // label -> bytes
  static const int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  for (int step = 0; step < 600; ++step) {
    const int label = 1000 + static_cast<int>(rng() % 40);
    if (rng() % 4 == 0) {
      Delete_Tiff_Tag(d.get(), label);
      model.erase(label);
    } else {
      const int type = 1 + static_cast<int>(rng() % 12);
      const int count = 1 + static_cast<int>(rng() % (rng() % 3 == 0 ? 300 : 3));
      std::vector<uint8_t> bytes(static_cast<size_t>(count) * sizes[type]);
      for (uint8_t &b : bytes) {
        b = static_cast<uint8_t>(rng());
      }
      const size_t old_veof = d->veof;
      Tif_Tag *before = vq::tiff_find_tag(d.get(), label);
      const size_t old_place = before ? before->value : 0;
      const size_t old_size = before ? size_t{before->count} * sizes[before->type] : 0;
      ASSERT_EQ(0, Set_Tiff_Tag(d.get(), label, type, count, bytes.data()));
      // A smaller out-of-line value reuses its place; a larger one takes new room at the end.
      if (before && old_size > 4 && bytes.size() > 4) {
        if (bytes.size() <= old_size) {
          EXPECT_EQ(old_place, vq::tiff_find_tag(d.get(), label)->value);
          EXPECT_EQ(old_veof, d->veof);
        } else {
          EXPECT_EQ(old_veof, vq::tiff_find_tag(d.get(), label)->value);
        }
      }
      model[label] = bytes;
    }
    ASSERT_EQ(vq::tiff_out_of_line_bytes(d.get()), d->vsize) << "step " << step;
  }
  for (const auto &[label, bytes] : model) {
    EXPECT_EQ(bytes, tag_bytes(d.get(), label)) << label;
  }
  // A value taken from the directory's own area survives the area's growth.
  std::vector<uint8_t> big(5000, 0x5A);
  Set_Tiff_Tag(d.get(), 2000, TIFF_BYTE, 5000, big.data());
  int count = 0;
  void *own = Get_Tiff_Tag(d.get(), 2000, nullptr, &count);
  ASSERT_EQ(0, Set_Tiff_Tag(d.get(), 2001, TIFF_BYTE, count, own));
  EXPECT_EQ(big, tag_bytes(d.get(), 2001));
  EXPECT_EQ(1, Set_Tiff_Tag(d.get(), 5, TIFF_BYTE, 0, big.data()));
  EXPECT_STREQ("Non-positive count", last_tiff_error().c_str());
  EXPECT_EQ(1, Set_Tiff_Tag(d.get(), 5, 13, 1, big.data()));
  EXPECT_STREQ("Invalid type", last_tiff_error().c_str());
  EXPECT_EQ(1, Set_Tiff_Tag(d.get(), 5, 0, 1, big.data()));
  EXPECT_EQ(vq::tiff_out_of_line_bytes(d.get()), d->vsize);
}

TEST_F(TiffIo, FirstDirectoryAnnotationEndsTheFile)
{
  IFD_Ptr a(vq_test::grey_ifd(4, 4, 4));
  IFD_Ptr b(vq_test::grey_ifd(4, 4, 4, 50));
  const std::string text = "stack text of the first directory";
  Set_Tiff_Tag(a.get(), 36036, TIFF_BYTE, static_cast<int>(text.size()), const_cast<char *>(text.data()));
  ASSERT_EQ(0, write_file("ano.tif", {a.get(), b.get()}));
  const std::string f = file_bytes("ano.tif");
  ASSERT_GT(f.size(), text.size());
  EXPECT_EQ(text, f.substr(f.size() - text.size()));
  std::vector<IFD_Ptr> back = read_all("ano.tif");
  ASSERT_EQ(2u, back.size());
  const std::vector<uint8_t> got = tag_bytes(back[0].get(), 36036);
  EXPECT_EQ(text, std::string(got.begin(), got.end()));
  EXPECT_EQ(chunks(b.get()), chunks(back[1].get()));
}

TEST_F(TiffIo, ShortOffsetsPastSixteenBitsAreWrittenAsLongs)
{
  IFD_Ptr d(vq_test::grey_ifd(1000, 90, 30));
  std::vector<uint16_t> offsets = {0, 30000, 60000};
  Set_Tiff_Tag(d.get(), 273, TIFF_SHORT, 3, offsets.data());
  ASSERT_EQ(0, write_file("wide.tif", {d.get()}));
  std::vector<IFD_Ptr> back = read_all("wide.tif");
  ASSERT_EQ(1u, back.size());
  int type = 0;
  Get_Tiff_Tag(back[0].get(), 273, &type, nullptr);
  EXPECT_EQ(TIFF_LONG, type);
  EXPECT_EQ(chunks(d.get()), chunks(back[0].get()));
  // Small ones stay shorts.
  IFD_Ptr s(vq_test::grey_ifd(10, 6, 3));
  std::vector<uint16_t> two = {0, 30};
  Set_Tiff_Tag(s.get(), 273, TIFF_SHORT, 2, two.data());
  ASSERT_EQ(0, write_file("narrow.tif", {s.get()}));
  std::vector<IFD_Ptr> small = read_all("narrow.tif");
  ASSERT_EQ(1u, small.size());
  Get_Tiff_Tag(small[0].get(), 273, &type, nullptr);
  EXPECT_EQ(TIFF_SHORT, type);
  EXPECT_EQ(chunks(s.get()), chunks(small[0].get()));
}

TEST_F(TiffIo, ShortOffsetsBecomeLongsWhenTheBlockPassesSixteenBits)
{
  const std::string name = data_path("short-offsets-past-16-bits.tif");
  std::vector<IFD_Ptr> in = read_all(name.c_str());
  ASSERT_EQ(1u, in.size()) << last_tiff_error();
  int type = 0;
  int count = 0;
  Get_Tiff_Tag(in[0].get(), 273, &type, &count);
  EXPECT_EQ(TIFF_LONG, type);
  EXPECT_EQ(3, count);
  const std::string f = file_bytes(name);
  const std::vector<std::string> expect = {f.substr(8, 30000), f.substr(30008, 30000), f.substr(60008, 30000)};
  EXPECT_EQ(expect, chunks(in[0].get()));
  EXPECT_EQ(60000u, tag_element(in[0].get(), 273, 2));
  EXPECT_EQ(vq::tiff_out_of_line_bytes(in[0].get()), in[0]->vsize);
}

TEST_F(TiffIo, WriteFailuresAreReported)
{
  IFD_Ptr d(vq_test::grey_ifd(8, 8, 8));
  Writer_Ptr w(Open_Tiff_Writer("/dev/full", 0));
  ASSERT_TRUE(w);
  EXPECT_EQ(1, Write_Tiff_IFD(w.get(), d.get()));
  EXPECT_STREQ("Write to file failed", last_tiff_error().c_str());
  EXPECT_EQ(1, Close_Tiff_Writer(w.get()));
  EXPECT_EQ(nullptr, Open_Tiff_Writer("no-such-dir/x.tif", 0));
  EXPECT_STREQ("Cannot open file for writing", last_tiff_error().c_str());

  // A directory that would end past 2^32 - 1: refused before any byte of it is written.
  Writer_Ptr big(Open_Tiff_Writer("big.tif", 0));
  IFD_Ptr small(vq_test::grey_ifd(8, 8, 8));
  ASSERT_EQ(0, Write_Tiff_IFD(big.get(), small.get()));
  const size_t real = d->dsize;
  uint32_t huge[1] = {0xFFFFFFF0u};
  Set_Tiff_Tag(d.get(), 279, TIFF_LONG, 1, huge);
  d->dsize = 0xFFFFFFF0u;  // what the counts claim; never touched, since the write stops first
  struct stat before;
  stat("big.tif", &before);
  EXPECT_EQ(1, Write_Tiff_IFD(big.get(), d.get()));
  EXPECT_STREQ("File too large for TIFF", last_tiff_error().c_str());
  struct stat after;
  stat("big.tif", &after);
  EXPECT_EQ(before.st_size, after.st_size);
  d->dsize = real;
  // Counts that leave the data block are refused too.
  EXPECT_EQ(1, Write_Tiff_IFD(big.get(), d.get()));
  EXPECT_STREQ("IFD does not contain compatible offset and byte count tags", last_tiff_error().c_str());
  EXPECT_EQ(0, Close_Tiff_Writer(big.get()));
  EXPECT_EQ(1u, read_all("big.tif").size());
}

TEST_F(TiffIo, CopiedReadersReadIndependently)
{
  IFD_Ptr a(vq_test::grey_ifd(4, 4, 4, 1));
  IFD_Ptr b(vq_test::grey_ifd(4, 4, 4, 2));
  IFD_Ptr c(vq_test::grey_ifd(4, 4, 4, 3));
  ASSERT_EQ(0, write_file("three.tif", {a.get(), b.get(), c.get()}));
  Reader_Ptr r(Open_Tiff_Reader("three.tif", nullptr, 0));
  ASSERT_EQ(0, Advance_Tiff_Reader(r.get()));
  Reader_Ptr copy(Copy_Tiff_Reader(r.get()));
  IFD_Ptr from_copy(Read_Tiff_IFD(copy.get()));
  IFD_Ptr from_original(Read_Tiff_IFD(r.get()));
  ASSERT_TRUE(from_copy && from_original);
  EXPECT_EQ(chunks(b.get()), chunks(from_copy.get()));
  EXPECT_EQ(chunks(b.get()), chunks(from_original.get()));
  // Closing one leaves the other's file open; the closed one is not closed a second time.
  Close_Tiff_Reader(r.get());
  IFD_Ptr last(Read_Tiff_IFD(copy.get()));
  ASSERT_TRUE(last);
  EXPECT_EQ(chunks(c.get()), chunks(last.get()));
  EXPECT_TRUE(End_Of_Tiff(copy.get()));
  Rewind_Tiff_Reader(copy.get());
  EXPECT_FALSE(End_Of_Tiff(copy.get()));
  IFD_Ptr first(Read_Tiff_IFD(copy.get()));
  ASSERT_TRUE(first);
  EXPECT_EQ(chunks(a.get()), chunks(first.get()));
}

TEST_F(TiffIo, CopiedWriterCarriesOnWithItsOwnFile)
{
  IFD_Ptr a(vq_test::grey_ifd(6, 5, 2, 1));
  IFD_Ptr b(vq_test::grey_ifd(6, 5, 5, 2));
  const std::string text = "annotation kept by the copy";
  Set_Tiff_Tag(a.get(), 36036, TIFF_BYTE, static_cast<int>(text.size()), const_cast<char *>(text.data()));
  Tiff_Writer *w = Open_Tiff_Writer("copied.tif", 0);
  ASSERT_EQ(0, Write_Tiff_IFD(w, a.get()));
  Writer_Ptr copy(Copy_Tiff_Writer(w));
  Pack_Tiff_Writer(copy.get());
  // The original goes away unfinished; its descriptor is its own.
  Kill_Tiff_Writer(w);
  ASSERT_EQ(0, Write_Tiff_IFD(copy.get(), b.get()));
  ASSERT_EQ(0, Close_Tiff_Writer(copy.get()));
  EXPECT_EQ(1, Close_Tiff_Writer(copy.get()));
  std::vector<IFD_Ptr> back = read_all("copied.tif");
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(chunks(a.get()), chunks(back[0].get()));
  EXPECT_EQ(chunks(b.get()), chunks(back[1].get()));
  const std::vector<uint8_t> got = tag_bytes(back[0].get(), 36036);
  EXPECT_EQ(text, std::string(got.begin(), got.end()));
}

TEST_F(TiffIo, MalformedFilesEndAsTheyShould)
{
  struct Outcome {
    int good;           // directories passed before the failure
    const char *error;  // null: every directory passes
  };
  struct Case {
    const char *file;
    Outcome read;
    Outcome advance;  // skipping reads only entry counts and links
  };
  const char *eof = "File ends prematurely";
  const std::vector<Case> cases = {
      {"ifd-loop-self.tif", {1, "IFD list contains a loop"}, {1, "IFD list contains a loop"}},
      {"ifd-loop-back.tif", {2, "IFD list contains a loop"}, {2, "IFD list contains a loop"}},
      {"first-ifd-past-eof.tif", {0, "Seek for next IFD failed"}, {0, "Seek for next IFD failed"}},
      {"entry-table-past-eof.tif", {0, eof}, {0, "Seek for next IFD offset failed"}},
      {"tag-value-past-eof.tif", {0, eof}, {1, nullptr}},
      {"tag-value-size-overflow.tif", {0, eof}, {1, nullptr}},
      {"strip-offset-past-eof.tif", {0, eof}, {1, nullptr}},
      {"illegal-tag-type.tif", {0, "Illegal type in IFD tag"}, {1, nullptr}},
      {"strip-counts-sum-over-4gib.tif", {1, nullptr}, {1, nullptr}},
      // Strips of their own, one counted over the other's: the two blocks add up past the file.
      {"strip-counted-over-next-directory.tif", {2, nullptr}, {2, nullptr}},
      {"strip-counted-over-previous-directory.tif", {2, nullptr}, {2, nullptr}},
  };
  for (const Case &c : cases) {
    for (const bool advance : {false, true}) {
      Reader_Ptr r(Open_Tiff_Reader(data_path(c.file).c_str(), nullptr, 0));
      ASSERT_TRUE(r) << c.file;
      int good = 0;
      const char *error = nullptr;
      while (!End_Of_Tiff(r.get()) && error == nullptr) {
        IFD_Ptr d(advance ? nullptr : Read_Tiff_IFD(r.get()));
        if (advance ? Advance_Tiff_Reader(r.get()) != 0 : d == nullptr) {
          error = Tiff_Error_String();
        } else {
          good++;
        }
      }
      const Outcome &expect = advance ? c.advance : c.read;
      EXPECT_EQ(expect.good, good) << c.file << (advance ? " (advance)" : "");
      EXPECT_STREQ(expect.error ? expect.error : "(none)", error ? error : "(none)")
          << c.file << (advance ? " (advance)" : "");
    }
  }
  // Counts past the end are cut to the file, in memory too.
  std::vector<IFD_Ptr> cut = read_all(data_path("strip-counts-sum-over-4gib.tif").c_str());
  ASSERT_EQ(1u, cut.size());
  const std::string f = file_bytes(data_path("strip-counts-sum-over-4gib.tif"));
  const size_t first = f.find(std::string("\0\1\2\3\4\5\6\7\10\11\12\13", 12));
  ASSERT_NE(std::string::npos, first);
  const std::vector<std::string> expect = {f.substr(first), f.substr(first + 12)};
  EXPECT_EQ(expect, chunks(cut[0].get()));
  EXPECT_EQ(f.size() - first, tag_element(cut[0].get(), 279, 0));
  // Cut, the two counts add up past the file's size: the second chunk lies inside the first, and
  // the bytes they share are read once.
  ASSERT_GT(expect[0].size() + expect[1].size(), f.size());
  EXPECT_EQ(cut[0]->dsize, expect[0].size());
}

// The loop guard on chains of directories: a directory met again is refused however far back it
// lies, and long chains without a loop are walked to their end in either direction. One GREY
// directory comes first, then k directories without entries; files beyond the committed two are
// made by make_tiff_files.py --chain. Tens of thousands of directories take the set of directories
// passed through many doublings; the time of far longer walks is bench_tiff_chain's to bound. Each
// walk skips directories, as the size queries do, twice (the second after a rewind), and then asks
// Stack_Size_F, in a child, so that a walk that never ends fails alone.
TEST_F(TiffIo, LoopGuardRefusesLoopsAndWalksLongChains)
{
  struct Case {
    const char *file;
    int k;            // empty directories after the first (0: a committed file of its own)
    bool backwards;
    int loop_to;      // the last empty directory links back to this one of the chain; -1: no loop
    int directories;  // distinct directories met
    bool loop;
  };
  const Case cases[] = {
      {"ifd-loop-self.tif", 0, false, -1, 1, true},
      {"ifd-loop-back.tif", 0, false, -1, 2, true},
      {"ifd-chain-60000-backwards.tif", 60000, true, -1, 60001, false},
      {"ifd-chain-20000-forwards.tif", 20000, false, -1, 20001, false},
      {"ifd-chain-20000-forwards-loop-to-0.tif", 20000, false, 0, 20001, true},
      {"ifd-chain-20000-backwards-loop-to-10000.tif", 20000, true, 10000, 20001, true},
      {"ifd-chain-300-backwards-loop-to-299.tif", 300, true, 299, 301, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = data_path(c.file);
    if (c.k > 0) {
      path = c.file;
      std::vector<std::string> args = {"--chain", std::to_string(c.k), c.backwards ? "backwards" : "forwards"};
      if (c.loop_to >= 0) {
        args.push_back(std::to_string(c.loop_to));
      }
      args.push_back(path);
      ASSERT_EQ(0, vq_test::run_python("data/make_tiff_files.py", args));
    }
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          std::string out;
          Reader_Ptr r(Open_Tiff_Reader(path.c_str(), nullptr, 0));
          for (int pass = 0; r && pass < 2; ++pass) {
            int good = 0;
            while (!End_Of_Tiff(r.get()) && Advance_Tiff_Reader(r.get()) == 0) {
              good++;
            }
            out += std::to_string(good) + (End_Of_Tiff(r.get()) ? " to the end; " : " " + last_tiff_error() + "; ");
            Rewind_Tiff_Reader(r.get());
          }
          int size[3] = {0, 0, 0};
          Stack_Size_F(path.c_str(), size);
          return out + "depth " + std::to_string(size[2]);
        },
        90, size_t{1} << 30);
    ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics.substr(0, 2000);
    const std::string walk = std::to_string(c.directories) + (c.loop ? " IFD list contains a loop; " : " to the end; ");
    EXPECT_EQ(walk + walk + "depth " + std::to_string(c.directories), run.output);
    if (c.k > 0) {
      remove(path.c_str());
    }
  }
}

// A copy of a reader part way along a chain knows the directories passed: both it and the
// original stop at the same loop, and a rewound copy walks the whole chain again.
TEST_F(TiffIo, CopiedReadersKeepTheDirectoriesPassed)
{
  ASSERT_EQ(0, vq_test::run_python("data/make_tiff_files.py", {"--chain", "3000", "backwards", "1000", "loop.tif"}));
  Reader_Ptr r(Open_Tiff_Reader("loop.tif", nullptr, 0));
  ASSERT_TRUE(r);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(0, Advance_Tiff_Reader(r.get())) << i;
  }
  Reader_Ptr copy(Copy_Tiff_Reader(r.get()));
  ASSERT_TRUE(copy);
  auto walk_on = [](Tiff_Reader *reader) {
    int good = 0;
    while (!End_Of_Tiff(reader) && Advance_Tiff_Reader(reader) == 0) {
      good++;
    }
    return std::to_string(good) + " " + last_tiff_error();
  };
  EXPECT_EQ("1001 IFD list contains a loop", walk_on(copy.get()));
  EXPECT_EQ("1001 IFD list contains a loop", walk_on(r.get()));
  Rewind_Tiff_Reader(copy.get());
  EXPECT_EQ("3001 IFD list contains a loop", walk_on(copy.get()));
  remove("loop.tif");
}

// Expectations of a hand-built LSM file: word, file offset and size of each sub-block kept.
struct Sub_Block {
  int word;
  size_t offset;
  size_t size;
};

std::vector<Sub_Block> expectations(const std::string &name)
{
  std::vector<Sub_Block> out;
  FILE *fp = fopen(data_path(name).c_str(), "r");
  Sub_Block s;
  while (fp && fscanf(fp, "%d %zu %zu", &s.word, &s.offset, &s.size) == 3) {
    out.push_back(s);
  }
  if (fp) {
    fclose(fp);
  }
  return out;
}

uint32_t block_word(const uint8_t *block, int i, bool swapped)
{
  uint32_t w;
  memcpy(&w, block + 4 * i, 4);
  return swapped ? __builtin_bswap32(w) : w;
}

TEST_F(TiffIo, LsmBlocksCarryEverySubBlockThroughReadAndWrite)
{
  const int offset_words[] = {24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37, 45, 46, 47, 48, 50, 51, 54, 56, 57};
  // The block's words opposite to the host's order in the swapped file and the big-endian one.
  for (const char *name : {"lsm-every-subblock", "lsm-every-subblock-swapped", "lsm-toolbar-flags-3", "lsm-big-endian",
                           "lsm-big-endian-file-little-endian-block"}) {
    SCOPED_TRACE(name);
    const bool swapped = strstr(name, "swapped") != nullptr || strcmp(name, "lsm-big-endian") == 0;
    const bool toolbar = strstr(name, "toolbar") != nullptr;
    const std::string lsm = std::string(name) + ".lsm";
    const std::string file = file_bytes(data_path(lsm));
    const std::vector<Sub_Block> expect = expectations(std::string(name) + ".txt");
    ASSERT_FALSE(expect.empty());
    std::vector<IFD_Ptr> in = read_all(data_path(lsm).c_str(), 1);
    ASSERT_EQ(1u, in.size()) << last_tiff_error();
    Tiff_IFD *d = in[0].get();
    int count = 0;
    const uint8_t *block = static_cast<const uint8_t *>(Get_Tiff_Tag(d, 34412, nullptr, &count));
    ASSERT_NE(nullptr, block);
    size_t total = 500;
    for (const Sub_Block &s : expect) {
      total += s.size;
    }
    // Channel colours and their 24-byte twins are counted even when absent; here both are present.
    EXPECT_EQ(total, static_cast<size_t>(count));
    std::map<int, const Sub_Block *> kept;
    for (const Sub_Block &s : expect) {
      kept[s.word] = &s;
    }
    size_t at = 500;
    for (int w : offset_words) {
      const uint32_t rel = block_word(block, w, swapped);
      if (kept.count(w) == 0) {
        // ToolbarFlags 3 names no sub-block and keeps its value; the others named dropped places.
        EXPECT_EQ(toolbar && w == 50 ? 3u : 0u, rel) << "word " << w;
        continue;
      }
      const Sub_Block &s = *kept[w];
      EXPECT_EQ(at, rel) << "word " << w;
      EXPECT_EQ(file.substr(s.offset, s.size), std::string(reinterpret_cast<const char *>(block) + rel, s.size))
          << "word " << w;
      at += s.size;
    }
    // Two channels: BitsPerSample comes inline, RowsPerStrip = ImageLength is added, and
    // PhotometricInterpretation becomes 1.
    int type = 0;
    Get_Tiff_Tag(d, 258, &type, &count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(8u, tag_element(d, 258, 1));
    EXPECT_EQ(3u, tag_element(d, 278, 0));
    EXPECT_EQ(1u, tag_element(d, 262, 0));

    // Written back: absolute offsets to byte-equal sub-blocks, in the block's own order.
    ASSERT_EQ(0, write_file("out.lsm", {d}, 1));
    const std::string out = file_bytes("out.lsm");
    std::vector<IFD_Ptr> plain = read_all("out.lsm", 0);
    ASSERT_EQ(1u, plain.size()) << last_tiff_error();
    const uint8_t *head = static_cast<const uint8_t *>(Get_Tiff_Tag(plain[0].get(), 34412, nullptr, &count));
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(500, count);
    for (const Sub_Block &s : expect) {
      const uint32_t abs = block_word(head, s.word, swapped);
      ASSERT_LE(abs + s.size, out.size());
      EXPECT_EQ(file.substr(s.offset, s.size), out.substr(abs, s.size)) << "word " << s.word;
    }
    if (toolbar) {
      EXPECT_EQ(3u, block_word(head, 50, swapped));
    }
    // BitsPerSample with two values is written out of line, as LSM readers expect.
    std::vector<IFD_Ptr> again = read_all("out.lsm", 1);
    ASSERT_EQ(1u, again.size()) << last_tiff_error();
    EXPECT_EQ(8u, tag_element(again[0].get(), 258, 0));
    EXPECT_EQ(chunks(d), chunks(again[0].get()));
  }
}

TEST_F(TiffIo, AbsentChannelColoursTakeZeroBytesInTheBlock)
{
  // A directory freed with its value area full of 0xAB is the next one the pool hands out.
  Tiff_IFD *old = Create_Tiff_IFD(1);
  std::vector<uint8_t> fill(1 << 16, 0xAB);
  ASSERT_EQ(0, Set_Tiff_Tag(old, 700, TIFF_BYTE, static_cast<int>(fill.size()), fill.data()));
  Free_Tiff_IFD(old);
  std::string file = file_bytes(data_path("lsm-every-subblock.lsm"));
  const size_t head = file.find(std::string("\x4C\x49\x00\x04", 4));
  ASSERT_NE(std::string::npos, head);
  memset(&file[head + 4 * 30], 0, 4);
  ASSERT_TRUE(vq_test::write_file("no-colours.lsm", file.data(), file.size()));
  std::vector<IFD_Ptr> in = read_all("no-colours.lsm", 1);
  ASSERT_EQ(1u, in.size()) << last_tiff_error();
  int count = 0;
  const char *block = static_cast<const char *>(Get_Tiff_Tag(in[0].get(), 34412, nullptr, &count));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, block_word(reinterpret_cast<const uint8_t *>(block), 30, false));
  // The two channels' 4 bytes each are counted, after the sub-blocks read, and hold zeros.
  EXPECT_EQ(std::string(8, '\0'), std::string(block + count - 8, 8));
}

TEST_F(TiffIo, LsmStripsAreMeasuredToTheirEndCode)
{
  std::vector<IFD_Ptr> in = read_all(data_path("lsm-lzw-strips.lsm").c_str(), 1);
  ASSERT_EQ(1u, in.size()) << last_tiff_error();
  // The file's counts give the uncompressed 12 bytes; the streams are shorter.
  const std::vector<std::string> got = chunks(in[0].get());
  ASSERT_EQ(2u, got.size());
  for (size_t k = 0; k < got.size(); ++k) {
    const std::string &s = got[k];
    EXPECT_LT(s.size(), 12u);
    uint8_t out[12];
    EXPECT_EQ(static_cast<int>(s.size()),
              LZW_Decoder(reinterpret_cast<uint8_t *>(const_cast<char *>(s.data())), out));
    EXPECT_EQ(std::string(12, static_cast<char>(16 * k + 1)), std::string(reinterpret_cast<char *>(out), 12));
  }
  // Read plainly, the counts stay.
  std::vector<IFD_Ptr> plain = read_all(data_path("lsm-lzw-strips.lsm").c_str(), 0);
  ASSERT_EQ(1u, plain.size());
  EXPECT_EQ(12u, tag_element(plain[0].get(), 279, 0));
}

TEST_F(TiffIo, MalformedLsmFilesEndAsTheyShould)
{
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"lsm-subblock-past-eof.lsm", "File ends prematurely"},
      {"lsm-negative-subblock-size.lsm", "LSM sub-block has a negative size"},
      {"lsm-scaninfo-unterminated.lsm", "Read within lsm scan information sub-block failed"},
      {"lsm-scaninfo-past-eof.lsm", "Seek to lsm sub-block for scan information failed"},
      {"lsm-bad-magic.lsm", "LSM tag does not start with magic key"},
  };
  for (const auto &[file, error] : cases) {
    Reader_Ptr r(Open_Tiff_Reader(data_path(file).c_str(), nullptr, 1));
    ASSERT_TRUE(r) << file;
    EXPECT_EQ(nullptr, Read_Tiff_IFD(r.get())) << file;
    EXPECT_STREQ(error, last_tiff_error().c_str()) << file;
    // The plain reader does not look into the block.
    EXPECT_EQ(1u, read_all(data_path(file).c_str(), 0).size()) << file;
  }
}

// ---- Chunks that share bytes --------------------------------------------------------------------

// Chunks counted to the end of the file, so that they overlap and their counts add up to many
// times the file: the shared bytes are read once, so the reading stays within a few times the
// file, and the chunks are the file's bytes where the offsets say. Where the chunks begin one
// after another the image decodes to those bytes; where they all begin within the first 256
// bytes, an image larger than the file is refused. Each read runs in a child whose heap peak is
// measured (or whose address space is limited where that cannot be measured).
TEST_F(TiffIo, ChunksRunningToTheEndOfTheFileAreReadOnce)
{
  struct Case {
    const char *what;
    uint32_t chunks;
    size_t data;
    std::function<uint32_t(uint32_t)> start;
    const char *image;
  };
  const Case cases[] = {
      {"chunks one after another", 256, 256 * 256, [](uint32_t k) { return 256 * k; }, ", image as the offsets say"},
      {"chunks within 256 bytes", 2048, 512, [](uint32_t k) { return k % 256; }, ", no image: Image data ends prematurely"},
  };
  for (const Case &c : cases) {
    for (const bool tiled : {false, true}) {
      for (const int lsm : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << (tiled ? "tiles" : "strips") << (lsm ? ", LSM reader" : ""));
        const Shared_Chunks f = shared_chunk_file(pattern_bytes(c.data), c.chunks, tiled, 1, c.start, [](uint32_t) { return 0u; });
        ASSERT_TRUE(vq_test::write_file("overlap.tif", f.file.data(), f.file.size()));
        const uint32_t n = c.chunks;
        const vq_test::Isolated_Run run = vq_test::run_isolated(
            [&] {
              std::string out;
              Reader_Ptr r(Open_Tiff_Reader("overlap.tif", nullptr, lsm));
              IFD_Ptr d(r ? Read_Tiff_IFD(r.get()) : nullptr);
              if (!d) {
                return "refused: " + last_tiff_error();
              }
              out += d->dsize <= f.file.size() ? "block within the file" : "block of " + std::to_string(d->dsize);
              const int off_tag = tiled ? 324 : 273, cnt_tag = tiled ? 325 : 279;
              for (uint32_t k = 0; k < n; ++k) {
                const uint64_t at = tag_element(d.get(), off_tag, k), cnt = tag_element(d.get(), cnt_tag, k);
                const size_t from = 8 + c.start(k);
                if (at + cnt > d->dsize || cnt != f.file.size() - from || memcmp(d->data + at, f.file.data() + from, cnt) != 0) {
                  return out + ", chunk " + std::to_string(k) + " differs";
                }
              }
              Tiff_Image *image = Extract_Image_From_IFD(d.get());
              if (image == nullptr) {
                return out + ", no image: " + Tiff_Image_Error();
              }
              const auto *plane = static_cast<const uint8_t *>(image->channels[0]->plane);
              bool same = image->width == 16 && image->height == static_cast<int>(16 * n);
              for (size_t y = 0; same && y < 16 * n; ++y) {
                same = memcmp(plane + 16 * y, f.file.data() + 8 + c.start(static_cast<uint32_t>(y / 16)) + 16 * (y % 16), 16) == 0;
              }
              Kill_Tiff_Image(image);
              return out + (same ? ", image as the offsets say" : ", image differs");
            },
            60, size_t{1} << 30);
        ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics.substr(0, 2000);
        EXPECT_EQ(std::string("block within the file") + c.image, run.output);
        EXPECT_LT(run.peak_heap, size_t{4} << 20);
      }
    }
  }
}

// A file with shared chunks written again keeps them shared: the copy is about as long as the
// original, and its chunks are the same.
TEST_F(TiffIo, SharedChunksAreWrittenOnce)
{
  const Shared_Chunks f = shared_chunk_file(pattern_bytes(512), 512, true, 1, [](uint32_t k) { return k % 256; },
                                            [](uint32_t) { return 0u; });
  ASSERT_TRUE(vq_test::write_file("overlap.tif", f.file.data(), f.file.size()));
  std::vector<IFD_Ptr> in = read_all("overlap.tif");
  ASSERT_EQ(1u, in.size());
  ASSERT_EQ(0, write_file("again.tif", {in[0].get()}));
  EXPECT_LT(file_bytes("again.tif").size(), 2 * f.file.size());
  std::vector<IFD_Ptr> back = read_all("again.tif");
  ASSERT_EQ(1u, back.size());
  const std::vector<std::string> a = chunks(in[0].get()), b = chunks(back[0].get());
  ASSERT_EQ(512u, a.size());
  EXPECT_TRUE(a == b);
  EXPECT_EQ(f.file.substr(8), a[0]);
}

// Directories that name the same strips: together they would bring more bytes than the file
// holds, and the directory that passes twice the file's size is refused, quickly.
TEST_F(TiffIo, DirectoriesSharingStripsAreRefusedPastTwiceTheFileSize)
{
  const uint32_t n = 8;
  const std::string data = pattern_bytes(256 * n);
  struct Case {
    const char *what;
    int dirs;
    std::function<uint32_t(uint32_t)> start, count;
    uint64_t per_dir;  // bytes each directory brings
  };
  const Case cases[] = {
      {"disjoint strips", 300, [](uint32_t k) { return 256 * k; }, [](uint32_t) { return 256u; }, 256 * n},
      {"strips to the end", 5000, [](uint32_t k) { return 256 * k; }, [](uint32_t) { return 0u; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Shared_Chunks f = shared_chunk_file(data, n, false, c.dirs, c.start, c.count);
    ASSERT_TRUE(vq_test::write_file("shared.tif", f.file.data(), f.file.size()));
    // Strips to the end: each directory brings the file from byte 8 on.
    const uint64_t per_dir = c.per_dir != 0 ? c.per_dir : f.file.size() - 8;
    const uint64_t fit = 2 * f.file.size() / per_dir;
    ASSERT_LT(fit, static_cast<uint64_t>(c.dirs));
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          Reader_Ptr r(Open_Tiff_Reader("shared.tif", nullptr, 0));
          int good = 0;
          while (r && !End_Of_Tiff(r.get())) {
            IFD_Ptr d(Read_Tiff_IFD(r.get()));
            if (!d) {
              return std::to_string(good) + " " + last_tiff_error();
            }
            ++good;
          }
          return std::to_string(good) + " (none refused)";
        },
        60, size_t{1} << 30);
    ASSERT_TRUE(run.finished) << run.how;
    EXPECT_EQ(std::to_string(fit) + " Image data of the directories exceeds the file", run.output);
    EXPECT_LT(run.peak_heap, size_t{8} << 20);
    // Rewinding starts the count again.
    Reader_Ptr r(Open_Tiff_Reader("shared.tif", nullptr, 0));
    ASSERT_TRUE(r);
    for (int pass = 0; pass < 2; ++pass) {
      IFD_Ptr d(Read_Tiff_IFD(r.get()));
      EXPECT_TRUE(d) << pass;
      Rewind_Tiff_Reader(r.get());
    }
  }
}

TEST_F(TiffIo, PoolsKeepAndReleaseTheirRecords)
{
  const int base = Tiff_IFD_Usage();
  Tiff_IFD *a = vq_test::grey_ifd(50, 50, 50);
  void *data = Tiff_IFD_Data(a);
  Tiff_IFD *copy = Copy_Tiff_IFD(a);
  EXPECT_EQ(base + 2, Tiff_IFD_Usage());
  EXPECT_EQ(chunks(a), chunks(copy));
  EXPECT_NE(Tiff_IFD_Data(a), Tiff_IFD_Data(copy));
  Free_Tiff_IFD(a);
  Tiff_IFD *again = Create_Tiff_IFD(3);
  EXPECT_EQ(a, again);
  EXPECT_EQ(data, Allocate_Tiff_IFD_Data(again, 100));
  EXPECT_EQ(nullptr, Get_Tiff_Tag(again, 256, nullptr, nullptr));
  Pack_Tiff_IFD(copy);
  EXPECT_EQ(50u, tag_element(copy, 256, 0));
  Kill_Tiff_IFD(copy);
  Kill_Tiff_IFD(again);
  EXPECT_EQ(base, Tiff_IFD_Usage());
  Reset_Tiff_IFD();
  Reset_Tiff_Reader();
  Reset_Tiff_Writer();
}

}  // namespace
