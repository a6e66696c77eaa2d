// The TIFF container against independent tools: files made by libtiff's tiffcp, tifffile and
// ImageMagick, listed by tiffdump, checked by tiffinfo, and compared through tifffile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "tiff_io.h"
#include "tiff_support.hpp"
#include "vqp_tiff_codec.hpp"
#include "vqp_tiff_io.hpp"

namespace {

using vq_test::chunks;
using vq_test::IFD_Ptr;
using vq_test::last_tiff_error;
using vq_test::Reader_Ptr;
using vq_test::tag_element;
using vq_test::Writer_Ptr;

// Only stderr is redirected here, so a command can send its own stdout elsewhere, as the listing
// below does. The error file is replaced by each call and must be read before the next.
int run(const std::string &command) { return system((command + " 2> tool-errors.txt").c_str()); }

// One entry as tiffdump lists it: tag, type, count and the printed values.
struct Listed_Entry {
  int tag;
  int type;
  long count;
  std::string values;
};

// The entries of one directory in listed order, with repeated tags kept; expect_listing skips the
// repeats.
struct Listed_Directory {
  std::vector<Listed_Entry> entries;
};

// Turns the text output of tiffdump into one Listed_Directory per "Directory " line. A failed run
// is recorded and yields an empty list, which then disagrees with the directories read by the
// library.
std::vector<Listed_Directory> tiffdump(const std::string &file)
{
  std::vector<Listed_Directory> dirs;
  // The -m limit is raised because tiffdump otherwise cuts long value lists short, and the counts
  // and chunk offsets would no longer match.
  if (run("tiffdump -m 65536 " + file + " > listing.txt") != 0) {
    ADD_FAILURE() << "tiffdump failed on " << file;
    return dirs;
  }
  const std::string text = vq_test::read_file("listing.txt");
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A last line without a newline moves the position to the end of the text, which ends the
    // loop.
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("Directory ", 0) == 0) {
      dirs.emplace_back();
      continue;
    }
    // "<Name> (<tag>) <TYPE> (<type>) <count><<values>>"; unknown tags read "<tag> (0x...) ...".
    const size_t lt = line.find('<');
    // The order of these tests matters: an empty line has no '<', so back() is never called on an
    // empty string.
    if (dirs.empty() || lt == std::string::npos || line.back() != '>') {
      continue;
    }
    Listed_Entry e;
    int tag_hex = 0;
    char name[128];
    char type_name[32];
    // The field widths leave room for the terminating NUL in both buffers, and %i accepts decimal
    // as well as 0x numbers. "ImageWidth (256) SHORT (3) 1<64>" gives tag 256, type 3 and count 1.
    if (sscanf(line.c_str(), "%127s (%i) %31s (%d) %ld<", name, &tag_hex, type_name, &e.type, &e.count) != 5) {
      continue;
    }
    // For an unknown tag the name field is itself the decimal number, as in "34412 (0x866c)".
    e.tag = isdigit(static_cast<unsigned char>(name[0])) ? atoi(name) : tag_hex;
    // Drops everything up to '<' and the closing '>': for "1<64>" the length is 5 - 1 - 2 = 2,
    // leaving "64".
    e.values = line.substr(lt + 1, line.size() - lt - 2);
    dirs.back().entries.push_back(e);
  }
  return dirs;
}

// tiffdump's ASCII: C escapes.
std::string unescape(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    // The two strings pair up by position. The '0' has no partner, since it starts an octal escape
    // and is left to the next branch.
    const char *from = "tnrbfv\\'\"0";
    const char *to = "\t\n\r\b\f\v\\'\"";
    if (const char *p = strchr(from, c); p != nullptr && c != '0') {
      out += to[p - from];
    } else if (c >= '0' && c <= '7') {
      int v = 0;
      int k = 0;
      // Takes up to three octal digits: "\101" gives 8 * (8 * 1 + 0) + 1 = 65, the letter A. The
      // loop stops one past the last digit, so i steps back to suit the increment of the outer
      // loop.
      while (k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
        v = 8 * v + (s[i++] - '0');
        ++k;
      }
      --i;
      out += static_cast<char>(v);
    } else {
      out += c;
    }
  }
  return out;
}

double element_as_double(const uint8_t *p, int type, size_t i)
{
  // The argument serves only to choose the type. Copying with memcpy avoids any alignment demand
  // on p, and the element is read in the host's byte order, whichever order the file had.
  auto get = [&](auto v) {
    memcpy(&v, p + i * sizeof v, sizeof v);
    return v;
  };
  switch (type) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
      return get(uint8_t{});
    case TIFF_SBTYE:
      return get(int8_t{});
    case TIFF_SHORT:
      return get(uint16_t{});
    case TIFF_SSHORT:
      return get(int16_t{});
    case TIFF_LONG:
      return get(uint32_t{});
    case TIFF_SLONG:
      return get(int32_t{});
    case TIFF_FLOAT:
      return get(float{});
    case TIFF_DOUBLE:
      return get(double{});
    // A rational is two 32-bit numbers, numerator first, so element i starts at byte 8 * i; 72 and
    // 1 give 72.0.
    case TIFF_RATIONAL: {
      uint32_t nd[2];
      memcpy(nd, p + 8 * i, 8);
      return static_cast<double>(nd[0]) / nd[1];
    }
    case TIFF_SRATIONAL: {
      int32_t nd[2];
      memcpy(nd, p + 8 * i, 8);
      return static_cast<double>(nd[0]) / nd[1];
    }
    default:
      // NaN fails any EXPECT_NEAR, so a type missing from this switch shows up as a failure
      // instead of passing.
      return NAN;
  }
}

// Every listed entry (the first of each tag) comes back with its type, count and values; the
// strips or tiles equal the file's bytes at the listed offsets.
void expect_listing(const std::string &file, Tiff_IFD *ifd, const Listed_Directory &listed)
{
  const std::string bytes = vq_test::read_file(file);
  std::vector<int> seen;
  std::vector<uint32_t> offsets;
  for (const Listed_Entry &e : listed.entries) {
    SCOPED_TRACE(file + " tag " + std::to_string(e.tag));
    if (std::find(seen.begin(), seen.end(), e.tag) != seen.end()) {
      continue;
    }
    seen.push_back(e.tag);
    int type = 0;
    int count = 0;
    const uint8_t *p = static_cast<const uint8_t *>(Get_Tiff_Tag(ifd, e.tag, &type, &count));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(e.type, type);
    EXPECT_EQ(e.count, count);
    // Tags 273 and 324 hold the strip and tile offsets. Their type and count are compared above;
    // their values are kept to locate each chunk in the file's bytes at the end.
    if (e.tag == 273 || e.tag == 324) {
      for (const char *s = e.values.c_str(); *s;) {
        char *end;
        offsets.push_back(static_cast<uint32_t>(strtoul(s, &end, 0)));
        s = *end ? end + 1 : end;
      }
      continue;
    }
    if (type == TIFF_ASCII) {
      // All count bytes are compared, so terminating and embedded NULs matter too.
      EXPECT_EQ(unescape(e.values), std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(count)));
      continue;
    }
    std::vector<double> values;
    for (const char *s = e.values.c_str(); *s;) {
      char *end;
      // Base 0 lets strtoll read both decimal and 0x values; the floating and rational types need
      // strtod.
      const bool whole = type != TIFF_FLOAT && type != TIFF_DOUBLE && type != TIFF_RATIONAL && type != TIFF_SRATIONAL;
      values.push_back(whole ? static_cast<double>(strtoll(s, &end, 0)) : strtod(s, &end));
      // Nothing was converted, so the text is not a number; going on would add a bogus zero for
      // each character.
      if (end == s) {
        break;
      }
      s = *end ? end + 1 : end;
    }
    ASSERT_EQ(static_cast<size_t>(count), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const double got = element_as_double(p, type, i);
      // The tolerance is relative because the listing prints rounded decimals. Whole numbers below
      // 100000 must still match exactly, as the allowance stays under 1; for 300 it is 0.003.
      EXPECT_NEAR(values[i], got, 1e-5 * std::fabs(got)) << "value " << i;
    }
  }
  const std::vector<std::string> got = chunks(ifd);
  ASSERT_EQ(offsets.size(), got.size()) << file;
  for (size_t k = 0; k < got.size(); ++k) {
    // Chunks are compared as stored, still compressed, so no decoder takes part.
    EXPECT_EQ(bytes.substr(offsets[k], got[k].size()), got[k]) << file << " chunk " << k;
  }
}

// Reads the directories in file order and hands over their ownership; they are used after the
// reader is gone. Failures are recorded with EXPECT because ASSERT cannot be used in a function
// that returns a value.
std::vector<IFD_Ptr> read_all(const std::string &file, int lsm = 0)
{
  std::vector<IFD_Ptr> out;
  Reader_Ptr r(Open_Tiff_Reader(file.c_str(), nullptr, lsm));
  EXPECT_TRUE(r) << file << ": " << last_tiff_error();
  while (r && !End_Of_Tiff(r.get())) {
    IFD_Ptr d(Read_Tiff_IFD(r.get()));
    EXPECT_TRUE(d) << file << ": " << last_tiff_error();
    // Stops at the first unreadable directory, so the loop does not rely on End_Of_Tiff turning
    // true after an error. What was read so far is still returned.
    if (!d) {
      break;
    }
    out.push_back(std::move(d));
  }
  return out;
}

class TiffIoReference : public vq_test::Tiff_Pool_Test {
 protected:
  void SetUp() override
  {
    // The base class is set up first, as overriding SetUp would otherwise skip its work.
    Tiff_Pool_Test::SetUp();
    ASSERT_EQ(0, vq_test::run_python("image/ref_tiff_io.py", {"make"}));
  }
};

TEST_F(TiffIoReference, EveryListedEntryAndChunkComesBackAndRewritesPassTheTools)
{
  // Three sources in two byte orders, each with four strip compressions and one tiled form, make
  // 30 files; with this one, the separate-plane file and two from ImageMagick the list reaches 34.
  std::vector<std::string> files = {"extratags.tif"};
  for (const char *src : {"grey8", "grey16", "rgb"}) {
    for (const char *order : {"-B", "-L"}) {
      for (const char *comp : {"none", "lzw", "lzw:2", "packbits"}) {
        const std::string out = std::string(src) + order + "-" + comp + ".tif";
        ASSERT_EQ(0, run(std::string("tiffcp ") + order + " -r 16 -c " + comp + " " + src + ".tif " + out)) << out;
        files.push_back(out);
      }
      const std::string tiled = std::string(src) + order + "-tiles.tif";
      ASSERT_EQ(0, run(std::string("tiffcp ") + order + " -c lzw -t -w 16 -l 16 " + src + ".tif " + tiled));
      files.push_back(tiled);
    }
  }
  ASSERT_EQ(0, run("tiffcp -p separate -c packbits rgb.tif rgb-separate.tif"));
  files.push_back("rgb-separate.tif");
  ASSERT_EQ(0, run("/usr/bin/convert -size 64x48 gradient: -depth 16 -compress LZW -define tiff:rows-per-strip=8 im16.tif"));
  ASSERT_EQ(0, run("/usr/bin/convert -size 40x30 plasma:fractal -seed 3 -compress None im-rgb.tif"));
  files.push_back("im16.tif");
  files.push_back("im-rgb.tif");

  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const std::vector<Listed_Directory> listed = tiffdump(file);
    std::vector<IFD_Ptr> dirs = read_all(file);
    // Has to hold before the loop below, which indexes both lists with the same k.
    ASSERT_EQ(listed.size(), dirs.size());
    for (size_t k = 0; k < dirs.size(); ++k) {
      expect_listing(file, dirs[k].get(), listed[k]);
    }
    // Rewritten: libtiff reads every strip, tifffile the same tags and pixels.
    Writer_Ptr w(Open_Tiff_Writer("rewritten.tif", 0));
    for (IFD_Ptr &d : dirs) {
      ASSERT_EQ(0, Write_Tiff_IFD(w.get(), d.get())) << last_tiff_error();
    }
    // The file must be complete before tiffinfo and the script open it.
    ASSERT_EQ(0, Close_Tiff_Writer(w.get()));
    EXPECT_EQ(0, run("tiffinfo -D rewritten.tif > /dev/null"));
    EXPECT_EQ(std::string::npos, vq_test::read_file("tool-errors.txt").find("rror"))
        << vq_test::read_file("tool-errors.txt");
    EXPECT_EQ(0, vq_test::run_python("image/ref_tiff_io.py", {"compare", file, "rewritten.tif"}));
  }
}

TEST_F(TiffIoReference, LibtiffLzwStripsDecodeToTheUncompressedStrips)
{
  for (const char *src : {"grey8", "grey16"}) {
    SCOPED_TRACE(src);
    const std::string plain = std::string(src) + "-plain.tif";
    const std::string lzw = std::string(src) + "-lzw.tif";
    const std::string predicted = std::string(src) + "-lzw2.tif";
    ASSERT_EQ(0, run(std::string("tiffcp -r 64 -c none ") + src + ".tif " + plain));
    ASSERT_EQ(0, run(std::string("tiffcp -r 64 -c lzw ") + src + ".tif " + lzw));
    ASSERT_EQ(0, run(std::string("tiffcp -r 64 -c lzw:2 ") + src + ".tif " + predicted));
    std::vector<IFD_Ptr> p = read_all(plain);
    std::vector<IFD_Ptr> l = read_all(lzw);
    std::vector<IFD_Ptr> q = read_all(predicted);
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(p.size(), l.size());
    ASSERT_EQ(p.size(), q.size());
    // Sample size by source name, needed for the row length and for undoing the predictor.
    const int bytes = strcmp(src, "grey8") == 0 ? 1 : 2;
    size_t full_tables = 0;
    for (size_t k = 0; k < p.size(); ++k) {
      const std::vector<std::string> want = chunks(p[k].get());
      const std::vector<std::string> got = chunks(l[k].get());
      const std::vector<std::string> diff = chunks(q[k].get());
      ASSERT_EQ(want.size(), got.size());
      for (size_t s = 0; s < want.size(); ++s) {
        // The buffer has the size of the uncompressed strip. It is reused for the predicted strip,
        // whose decoded length is the same.
        std::string out(want[s].size(), '\0');
        size_t used = 0;
        size_t len = 0;
        ASSERT_EQ(vq::codec_status::ok, vq::lzw_decode(reinterpret_cast<const uint8_t *>(got[s].data()), got[s].size(),
                                                       reinterpret_cast<uint8_t *>(out.data()), out.size(), &used, &len));
        EXPECT_EQ(want[s], out) << "strip " << s;
        // A strip of more codes than one table holds crosses a Clear.
        full_tables += got[s].size() * 8 / 12 > 3838 ? 1 : 0;
        // Predictor 2: the decoded bytes are the row differences, in the file's sample order.
        ASSERT_EQ(vq::codec_status::ok, vq::lzw_decode(reinterpret_cast<const uint8_t *>(diff[s].data()), diff[s].size(),
                                                       reinterpret_cast<uint8_t *>(out.data()), out.size(), &used, &len));
        // The 300 is the image width the sources must have; another width would restart the sums
        // at the wrong samples.
        const size_t row = 300 * static_cast<size_t>(bytes);
        for (size_t r = 0; r < out.size(); r += row) {
          // Starts at 1 because the first sample of a row is stored whole. Running left to right,
          // each sum uses a neighbour already restored, and it wraps: 10, 2, 255 become 10, 12, 11
          // in 8 bits.
          for (size_t x = 1; x < 300; ++x) {
            if (bytes == 1) {
              out[r + x] = static_cast<char>(out[r + x] + out[r + x - 1]);
            } else {
              // Sixteen-bit samples are summed as whole numbers, since adding their bytes
              // separately would lose the carry.
              uint16_t a;
              uint16_t b;
              memcpy(&a, out.data() + r + 2 * x, 2);
              memcpy(&b, out.data() + r + 2 * x - 2, 2);
              a = static_cast<uint16_t>(a + b);
              memcpy(out.data() + r + 2 * x, &a, 2);
            }
          }
        }
        EXPECT_EQ(want[s], out) << "predicted strip " << s;
      }
    }
    // LZW codes in TIFF are at most 12 bits, so bytes * 8 / 12 is a lower bound on the codes in a
    // strip. The smallest strip counted has 5759 bytes, giving 3839. If none qualified, a table
    // reset in mid-strip might go untested.
    EXPECT_GT(full_tables, 0u);
  }
}

// Many small chunks, as tifffile writes them, read byte for byte and written again unchanged.
TEST_F(TiffIoReference, ManyStripsAndTilesOfTifffileReadByteForByte)
{
  const std::string voxels = vq_test::read_file("many-chunks.u8");
  // Three pages of 120 rows by 70 columns, 25200 bytes, one per voxel.
  ASSERT_EQ(size_t{3 * 120 * 70}, voxels.size());
  for (const char *file : {"many-strips.tif", "many-tiles.tif"}) {
    SCOPED_TRACE(file);
    Stack *s = Read_Stack(file);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<int>{GREY, 70, 120, 3}), (std::vector<int>{s->kind, s->width, s->height, s->depth}));
    EXPECT_EQ(0, memcmp(voxels.data(), s->array, voxels.size()));
    Kill_Stack(s);
    Reader_Ptr r(Open_Tiff_Reader(file, nullptr, 0));
    Writer_Ptr w(Open_Tiff_Writer("rewritten.tif", 0));
    ASSERT_TRUE(r && w);
    // Directories are read and written one at a time, so reader and writer are both open
    // throughout.
    while (!End_Of_Tiff(r.get())) {
      IFD_Ptr d(Read_Tiff_IFD(r.get()));
      ASSERT_TRUE(d) << last_tiff_error();
      ASSERT_EQ(0, Write_Tiff_IFD(w.get(), d.get())) << last_tiff_error();
    }
    ASSERT_EQ(0, Close_Tiff_Writer(w.get()));
    EXPECT_EQ(0, vq_test::run_python("image/ref_tiff_io.py", {"compare", file, "rewritten.tif"}));
  }
}

TEST_F(TiffIoReference, OurLzwStripsDecodeUnderLibtiff)
{
  const int width = 300;
  const int height = 200;
  const int rows = 50;
  std::vector<IFD_Ptr> src = read_all("grey8.tif");
  ASSERT_FALSE(src.empty());
  const std::vector<std::string> plain = chunks(src[0].get());
  std::string image;
  for (const std::string &s : plain) {
    image += s;
  }
  // The strips are joined in order and must add up to 60000 bytes, which keeps the strip pointers
  // below inside the image.
  ASSERT_EQ(static_cast<size_t>(width * height), image.size());
  IFD_Ptr ifd(vq_test::grey_ifd(width, height, rows));
  std::string encoded;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;
  for (int y = 0; y < height; y += rows) {
    // LZW can make data longer than its input, so a strip of 15000 bytes gets a buffer of 30000.
    std::vector<uint8_t> out(static_cast<size_t>(width * rows) * 2);
    const int64_t n = vq::lzw_encode(reinterpret_cast<const uint8_t *>(image.data()) + y * width,
                                     static_cast<size_t>(width * rows), out.data(), out.size());
    ASSERT_GT(n, 0);
    // Offsets count from the start of the directory's own data block, not from the start of a
    // file: the first strip is at 0 and the second at counts[0].
    offsets.push_back(static_cast<uint32_t>(encoded.size()));
    counts.push_back(static_cast<uint32_t>(n));
    encoded.append(reinterpret_cast<char *>(out.data()), static_cast<size_t>(n));
  }
  memcpy(Allocate_Tiff_IFD_Data(ifd.get(), encoded.size()), encoded.data(), encoded.size());
  // Compression 5 is LZW; tags 273 and 279 give the offset and byte count of each of the four
  // strips, so they must describe the block filled above.
  uint16_t lzw = 5;
  Set_Tiff_Tag(ifd.get(), 259, TIFF_SHORT, 1, &lzw);
  Set_Tiff_Tag(ifd.get(), 273, TIFF_LONG, static_cast<int>(offsets.size()), offsets.data());
  Set_Tiff_Tag(ifd.get(), 279, TIFF_LONG, static_cast<int>(counts.size()), counts.data());
  Writer_Ptr w(Open_Tiff_Writer("ours.tif", 0));
  ASSERT_EQ(0, Write_Tiff_IFD(w.get(), ifd.get()));
  ASSERT_EQ(0, Close_Tiff_Writer(w.get()));
  // libtiff does the decoding, which tests the encoder independently of the library's own decoder.
  ASSERT_EQ(0, run("tiffcp -c none ours.tif decoded.tif"));
  EXPECT_EQ(std::string::npos, vq_test::read_file("tool-errors.txt").find("rror"));
  std::vector<IFD_Ptr> back = read_all("decoded.tif");
  ASSERT_EQ(1u, back.size());
  std::string decoded;
  for (const std::string &s : chunks(back[0].get())) {
    decoded += s;
  }
  EXPECT_EQ(image, decoded);
}

}  // namespace
