// TIFF container objects in tests: ownership, a pool-balance fixture, and small directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reference.hpp"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_stack_lib.h"
#include "vq_stack_lsm.h"
#include "vqp_tiff_io.hpp"

namespace vq_test {

struct Tiff_Killer {
  void operator()(Tiff_Reader *r) const
  {
    if (r != nullptr) {
      Kill_Tiff_Reader(r);
    }
  }
  void operator()(Tiff_Writer *w) const
  {
    if (w != nullptr) {
      Kill_Tiff_Writer(w);
    }
  }
  void operator()(Tiff_IFD *d) const
  {
    if (d != nullptr) {
      Kill_Tiff_IFD(d);
    }
  }
};
using Reader_Ptr = std::unique_ptr<Tiff_Reader, Tiff_Killer>;
using Writer_Ptr = std::unique_ptr<Tiff_Writer, Tiff_Killer>;
using IFD_Ptr = std::unique_ptr<Tiff_IFD, Tiff_Killer>;

inline std::string data_path(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

// A GREY file of 16-pixel-wide chunks of 16 rows (strips, or 16 x 16 tiles): header, `data`, the
// offsets and counts arrays, then `dirs` directories that all name those two arrays. Chunk k
// starts at 8 + start(k) and is counted count(k) bytes, or to the end of the file for 0.
struct Shared_Chunks {
  std::string file;
};

inline Shared_Chunks shared_chunk_file(const std::string &data, uint32_t nchunks, bool tiled, int dirs,
                                const std::function<uint32_t(uint32_t)> &start,
                                const std::function<uint32_t(uint32_t)> &count)
{
  auto put16 = [](std::string &b, uint16_t v) { b.append(reinterpret_cast<const char *>(&v), 2); };
  auto put32 = [](std::string &b, uint32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); };
  const uint32_t entries = tiled ? 10 : 9;
  const uint32_t dir_bytes = 2 + 12 * entries + 4;
  const uint32_t arrays = 8 + static_cast<uint32_t>(data.size());
  const uint32_t dirs_at = arrays + 8 * nchunks;
  const uint32_t size = dirs_at + dir_bytes * static_cast<uint32_t>(dirs);
  Shared_Chunks out;
  std::string &b = out.file;
  b = "II";
  put16(b, 42);
  put32(b, dirs_at);
  b += data;
  for (uint32_t k = 0; k < nchunks; ++k) {
    put32(b, 8 + start(k));
  }
  for (uint32_t k = 0; k < nchunks; ++k) {
    put32(b, count(k) != 0 ? count(k) : size - 8 - start(k));
  }
  for (int d = 0; d < dirs; ++d) {
    put16(b, static_cast<uint16_t>(entries));
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
      put16(b, tag);
      put16(b, type);
      put32(b, n);
      put32(b, value);
    };
    entry(256, TIFF_LONG, 1, 16);
    entry(257, TIFF_LONG, 1, 16 * nchunks);
    entry(258, TIFF_SHORT, 1, 8);
    entry(259, TIFF_SHORT, 1, 1);
    entry(262, TIFF_SHORT, 1, 1);
    if (tiled) {
      entry(277, TIFF_SHORT, 1, 1);
      entry(322, TIFF_LONG, 1, 16);
      entry(323, TIFF_LONG, 1, 16);
      entry(324, TIFF_LONG, nchunks, arrays);
      entry(325, TIFF_LONG, nchunks, arrays + 4 * nchunks);
    } else {
      entry(273, TIFF_LONG, nchunks, arrays);
      entry(277, TIFF_SHORT, 1, 1);
      entry(278, TIFF_LONG, 1, 16);
      entry(279, TIFF_LONG, nchunks, arrays + 4 * nchunks);
    }
    put32(b, d + 1 < dirs ? static_cast<uint32_t>(b.size()) + 4 : 0);
  }
  return out;
}

// n bytes of (37 i + 11) mod 251.
inline std::string pattern_bytes(size_t n)
{
  std::string d(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    d[i] = static_cast<char>((i * 37 + 11) % 251);
  }
  return d;
}

inline std::string last_tiff_error() { return Tiff_Error_String() ? Tiff_Error_String() : "(none)"; }

// The records in use of the container's three pools are the same after each test.
class Tiff_Pool_Test : public testing::Test {
 protected:
  void SetUp() override
  {
    readers_ = Tiff_Reader_Usage();
    writers_ = Tiff_Writer_Usage();
    ifds_ = Tiff_IFD_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(readers_, Tiff_Reader_Usage()) << "readers in use changed";
    EXPECT_EQ(writers_, Tiff_Writer_Usage()) << "writers in use changed";
    EXPECT_EQ(ifds_, Tiff_IFD_Usage()) << "directories in use changed";
  }

 private:
  int readers_ = 0;
  int writers_ = 0;
  int ifds_ = 0;
};

// A GREY directory of width x height made through the public operations: one strip per row
// band of `rows` rows, pixel (x, y) = seed + 3x + 7y.
inline Tiff_IFD *grey_ifd(int width, int height, int rows, int seed = 0)
{
  Tiff_IFD *ifd = Create_Tiff_IFD(12);
  uint32_t w = static_cast<uint32_t>(width);
  uint32_t h = static_cast<uint32_t>(height);
  uint16_t eight = 8;
  uint16_t one = 1;
  uint32_t r = static_cast<uint32_t>(rows);
  Set_Tiff_Tag(ifd, 256, TIFF_LONG, 1, &w);
  Set_Tiff_Tag(ifd, 257, TIFF_LONG, 1, &h);
  Set_Tiff_Tag(ifd, 258, TIFF_SHORT, 1, &eight);
  Set_Tiff_Tag(ifd, 259, TIFF_SHORT, 1, &one);
  Set_Tiff_Tag(ifd, 262, TIFF_SHORT, 1, &one);
  Set_Tiff_Tag(ifd, 278, TIFF_LONG, 1, &r);
  const int nstrips = (height + rows - 1) / rows;
  std::vector<uint32_t> offsets, counts;
  uint8_t *data = static_cast<uint8_t *>(Allocate_Tiff_IFD_Data(ifd, static_cast<size_t>(width) * height));
  for (int s = 0; s < nstrips; ++s) {
    const int y0 = s * rows;
    const int y1 = std::min(height, y0 + rows);
    offsets.push_back(static_cast<uint32_t>(y0 * width));
    counts.push_back(static_cast<uint32_t>((y1 - y0) * width));
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      data[y * width + x] = static_cast<uint8_t>(seed + 3 * x + 7 * y);
    }
  }
  Set_Tiff_Tag(ifd, 273, TIFF_LONG, nstrips, offsets.data());
  Set_Tiff_Tag(ifd, 279, TIFF_LONG, nstrips, counts.data());
  return ifd;
}

// A tag's value bytes (count x element size), or empty when absent.
inline std::vector<uint8_t> tag_bytes(Tiff_IFD *ifd, int label, int *type = nullptr, int *count = nullptr)
{
  static const int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  int t = 0;
  int c = 0;
  const uint8_t *p = static_cast<const uint8_t *>(Get_Tiff_Tag(ifd, label, &t, &c));
  if (type) {
    *type = t;
  }
  if (count) {
    *count = c;
  }
  if (p == nullptr) {
    return {};
  }
  return std::vector<uint8_t>(p, p + static_cast<size_t>(c) * sizes[t]);
}

// Element i of a SHORT or LONG tag.
inline uint32_t tag_element(Tiff_IFD *ifd, int label, int i)
{
  int type = 0;
  const void *p = Get_Tiff_Tag(ifd, label, &type, nullptr);
  if (p == nullptr) {
    ADD_FAILURE() << "no tag " << label;
    return 0;
  }
  return vq::tiff_element(p, type, static_cast<size_t>(i));
}

// The chunks of a directory's data block, in the order of its offsets and counts.
inline std::vector<std::string> chunks(Tiff_IFD *ifd)
{
  int count = 0;
  int type = 0;
  const bool strips = Get_Tiff_Tag(ifd, 279, &type, &count) != nullptr;
  const int off_label = strips ? 273 : 324;
  const int cnt_label = strips ? 279 : 325;
  Get_Tiff_Tag(ifd, cnt_label, &type, &count);
  std::vector<std::string> out;
  const char *data = static_cast<const char *>(Tiff_IFD_Data(ifd));
  for (int i = 0; i < count; ++i) {
    out.emplace_back(data + tag_element(ifd, off_label, i), tag_element(ifd, cnt_label, i));
  }
  return out;
}

// The stack as an LSM file whose planes ask for LZW, written plane by plane through the container
// (Write_Lsm_Stack writes no LZW), plane 0 with the first directory of Write_Lsm_Stack's own file
// of the stack as template. Each plane's directory must write; every strip count is the
// uncompressed plane. Returns the Compression value of each plane's directory.
inline std::vector<uint32_t> write_lzw_lsm(const char *path, const Stack *stack)
{
  std::vector<uint32_t> coding;
  Write_Lsm_Stack("lzw-template.lsm", stack, nullptr);
  Reader_Ptr reader(Open_Tiff_Reader("lzw-template.lsm", nullptr, 1));
  EXPECT_NE(nullptr, reader);
  if (reader == nullptr) {
    return coding;
  }
  IFD_Ptr templat(Read_Tiff_IFD(reader.get()));
  Writer_Ptr writer(Open_Tiff_Writer(path, 1));
  const uint32_t plane = static_cast<uint32_t>(stack->width) * static_cast<uint32_t>(stack->height) *
                         static_cast<uint32_t>(stack->kind == COLOR ? 1 : stack->kind);
  for (int z = 0; z < stack->depth; ++z) {
    Tiff_Image *image = Stack_Tiff_Image(stack, z, nullptr);
    IFD_Ptr ifd(Make_IFD_For_Lsm_Image(image, 1, z == 0 ? templat.get() : nullptr, stack->depth));
    Kill_Tiff_Image(image);
    coding.push_back(tag_element(ifd.get(), 259, 0));
    for (int c = 0; c < (stack->kind == COLOR ? 3 : 1); ++c) {
      EXPECT_EQ(plane, tag_element(ifd.get(), 279, c)) << "plane " << z << " channel " << c;
    }
    EXPECT_EQ(0, Write_Tiff_IFD(writer.get(), ifd.get())) << "plane " << z << ": " << last_tiff_error();
  }
  Close_Tiff_Writer(writer.get());
  return coding;
}

}  // namespace vq_test
