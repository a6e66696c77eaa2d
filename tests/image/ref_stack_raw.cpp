// Raw stack files against numpy.fromfile, packbits-difference files from the test-side encoder
// (tests/support/pbd_encode.py) against their source, and the integral image against numpy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_image_io.h"
#include "vq_image_lib.h"
#include "vq_mc_stack.h"
#include "vq_stack_attribute.h"
#include "vq_stack_raw.h"

namespace {

using vq_test::Stack_Ptr;

// Deleter that hands the stack to Kill_Mc_Stack when its unique_ptr goes out of scope.
struct Mc_Killer {
  void operator()(Mc_Stack *m) const { Kill_Mc_Stack(m); }
};
using Mc_Ptr = std::unique_ptr<Mc_Stack, Mc_Killer>;

// numpy's reading of a raw file: the sizes line and the voxels.
std::string numpy_view(const char *raw, int *head)
{
  // When the script fails, the result is an empty string and head is left unwritten.
  if (vq_test::run_python("image/ref_stack_raw.py", {"fromfile", raw, "numpy.bin"}) != 0) {
    return "";
  }
  const std::string b = vq_test::read_file("numpy.bin");
  // head must have room for five ints: kind, width, height, depth and channel count. Everything
  // after these 20 bytes is voxel data.
  memcpy(head, b.data(), 20);
  return b.substr(20);
}

TEST(StackRawReference, NumpyFromfileReadsOurFiles)
{
  Stack_Ptr g16 = vq_test::random_stack<uint16_t>(45, 37, 6, 1);
  Stack_Ptr f32 = vq_test::random_stack<float>(23, 19, 9, 2, -1e3, 1e3);
  for (Stack *s : {g16.get(), f32.get()}) {
    Write_Raw_Stack("one.raw", s);
    int head[5];
    const std::string v = numpy_view("one.raw", head);
    // A plain stack is expected to read back with a channel count of 1. The three sizes differ
    // from each other, so swapped dimensions cannot pass.
    EXPECT_EQ((std::vector<int>{s->kind, s->width, s->height, s->depth, 1}), std::vector<int>(head, head + 5));
    ASSERT_EQ(Stack_Array_Bsize(s), v.size());
    EXPECT_EQ(0, memcmp(v.data(), s->array, v.size()));
  }
  Mc_Ptr m(Make_Mc_Stack(FLOAT64, 13, 11, 7, 3));
  std::mt19937 rng(3);
  auto *d = reinterpret_cast<double *>(m->array);
  for (size_t i = 0; i < 13u * 11 * 7 * 3; ++i) {
    d[i] = std::uniform_real_distribution<double>(-5, 5)(rng);
  }
  Write_Mc_Stack("multi.raw", m.get(), nullptr);
  int head[5];
  const std::string v = numpy_view("multi.raw", head);
  EXPECT_EQ((std::vector<int>{FLOAT64, 13, 11, 7, 3}), std::vector<int>(head, head + 5));
  ASSERT_EQ(8u * 13 * 11 * 7 * 3, v.size());
  EXPECT_EQ(0, memcmp(v.data(), m->array, v.size()));
}

// Values with the structures every run kind encodes: repeats, small steps of both signs, larger
// steps and noise.
std::vector<uint16_t> structured_values(size_t n, int bits, uint32_t seed)
{
  std::mt19937 rng(seed);
  // x runs on as a 32-bit number that wraps, and only the stored copy is masked. A step of -1 from
  // 0 thus stores 255 at 8 bits and 65535 at 16.
  const uint32_t mask = bits == 8 ? 0xFF : 0xFFFF;
  std::vector<uint16_t> v(n);
  uint32_t x = 0;
  // The inner loop advances i, so there is no increment here. A run has at least one value, which
  // guarantees progress, and the i < n test cuts the last run at the end.
  for (size_t i = 0; i < n;) {
    const size_t run = 1 + rng() % 40;
    const int mode = static_cast<int>(rng() % 5);
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      switch (mode) {
      // Repeats whatever value the previous run ended on, or 0 at the start.
      case 0:
        break;
      case 1:
        // Steps from -1 to 2.
        x += static_cast<uint32_t>(static_cast<int>(rng() % 4) - 1);
        break;
      case 2:
        // Steps from -15 to 16.
        x += static_cast<uint32_t>(static_cast<int>(rng() % 32) - 15);
        break;
      case 3:
        // Steps from -3 to 4.
        x += static_cast<uint32_t>(static_cast<int>(rng() % 8) - 3);
        break;
      default:
        x = rng();
      }
      v[i] = static_cast<uint16_t>(x & mask);
    }
  }
  return v;
}

TEST(StackRawReference, EncodedStreamsDecodeToTheirSource)
{
  const int w = 61, h = 37, d = 5, c = 3;
  const size_t n = static_cast<size_t>(w) * h * d * c;
  for (int bytes : {1, 2}) {
    const std::vector<uint16_t> v = structured_values(n, 8 * bytes, static_cast<uint32_t>(bytes));
    std::string source;
    for (uint16_t x : v) {
      // Takes the first bytes of x in memory, which on a little-endian host are the low ones. For
      // one-byte values the dropped half is zero because of the mask.
      source.append(reinterpret_cast<const char *>(&x), static_cast<size_t>(bytes));
    }
    ASSERT_TRUE(vq_test::write_file("source.bin", source.data(), source.size()));
    for (const char *body : {"plain", "channels", "volume"}) {
      for (const char *endian : {"L", "B"}) {
        SCOPED_TRACE(testing::Message() << body << ", " << bytes << " bytes, " << endian);
        // The byte order applies to the encoded file only. source.bin stays in host order, so one
        // buffer serves as the expected result for both orders.
        ASSERT_EQ(0, vq_test::run_python("support/pbd_encode.py",
                                         {"encoded.pbd", body, std::to_string(bytes), endian, std::to_string(w),
                                          std::to_string(h), std::to_string(d), std::to_string(c), "source.bin"}));
        // Channel -1 asks for all channels, while the later call with c - 1 fetches just the last
        // one.
        Mc_Ptr m(Read_Mc_Stack("encoded.pbd", -1));
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(c, m->nchannel);
        ASSERT_EQ(bytes == 1 ? GREY : GREY16, m->kind);
        ASSERT_EQ(0, memcmp(m->array, source.data(), source.size()));
        Mc_Ptr last(Read_Kzmpbd("encoded.pbd", c - 1));
        // Channels lie one after another in memory, so the last starts at per * (c - 1); with
        // one-byte voxels that is 2 * 11285 = 22570.
        const size_t per = source.size() / c;
        EXPECT_EQ(0, memcmp(last->array, source.data() + per * (c - 1), per));
      }
    }
  }
}

// Streams far longer than the decoders' 100,100-byte input buffer, so that runs are taken across
// its refills: through Read_Kzmpbd (each per-channel stream bounded by its length) and through
// decompress_read8/16 on the single stream of a FILE.
TEST(StackRawReference, StreamsLongerThanTheRunBufferDecodeToTheirSource)
{
  const int w = 125, h = 80, d = 20, c = 2;
  const size_t per = static_cast<size_t>(w) * h * d;
  struct Case {
    const char *body;
    int bytes;
    const char *endian;
  } cases[] = {{"channels", 2, "B"}, {"channels", 1, "L"}, {"volume", 2, "L"}, {"volume", 1, "B"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.body << ", " << k.bytes << " bytes, " << k.endian);
    const std::vector<uint16_t> v = structured_values(per * c, 8 * k.bytes, static_cast<uint32_t>(40 + k.bytes));
    std::string source;
    for (uint16_t x : v) {
      source.append(reinterpret_cast<const char *>(&x), static_cast<size_t>(k.bytes));
    }
    ASSERT_TRUE(vq_test::write_file("source.bin", source.data(), source.size()));
    ASSERT_EQ(0, vq_test::run_python("support/pbd_encode.py",
                                     {"long.pbd", k.body, std::to_string(k.bytes), k.endian, std::to_string(w),
                                      std::to_string(h), std::to_string(d), std::to_string(c), "source.bin"}));
    const std::string file = vq_test::read_file("long.pbd");
    const bool channels = std::string(k.body) == "channels";
    if (channels) {
      for (int i = 0; i < c; ++i) {
        uint64_t length;
        // A table of 8-byte stream lengths starts at byte 43, one entry per channel, written in
        // the file's own byte order.
        memcpy(&length, file.data() + 43 + 8 * i, 8);
        if (k.endian[0] == 'B') {
          length = __builtin_bswap64(length);
        }
        // Guards the purpose of the test: if the streams fitted into the buffer, the comparisons
        // below would still pass without a single refill.
        ASSERT_GT(length, 100100u) << "stream " << i;
      }
    } else {
      // A volume file holds one stream from byte 43 on, so its length follows from the file size.
      ASSERT_GT(file.size() - 43, 2u * 100100);
    }
    Mc_Ptr m(Read_Kzmpbd("long.pbd", -1));
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(c, m->nchannel);
    ASSERT_EQ(0, memcmp(m->array, source.data(), source.size()));
    Mc_Ptr last(Read_Kzmpbd("long.pbd", c - 1));
    ASSERT_NE(nullptr, last);
    // This offset of one channel is the last channel only because c is 2; another count would need
    // per * (c - 1).
    EXPECT_EQ(0, memcmp(last->array, source.data() + per * k.bytes, per * k.bytes));
    if (!channels) {
      FILE *fp = fopen("long.pbd", "rb");
      ASSERT_NE(nullptr, fp);
      // The decompress functions expect the file to be positioned at the stream itself, past the
      // 43 header bytes.
      ASSERT_EQ(0, fseek(fp, 43, SEEK_SET));
      // The filler makes it unlikely that voxels the decoder never wrote pass as decoded zeros.
      std::vector<uint8_t> got(source.size(), 0xA5);
      // Both functions take and return a number of values, not bytes. Only the 16-bit one needs
      // the byte order, and the one two-byte volume case is "L", so it receives false here.
      const size_t n = k.bytes == 1 ? decompress_read8(fp, got.data(), v.size(), 1)
                                    : decompress_read16(fp, reinterpret_cast<uint16_t *>(got.data()), v.size(),
                                                        k.endian[0] == 'B', 1);
      fclose(fp);
      EXPECT_EQ(v.size(), n);
      EXPECT_EQ(0, memcmp(got.data(), source.data(), source.size()));
    }
  }
}

TEST(ImageLibReference, CumsumAgreesWithNumpy)
{
  const int w = 57, h = 43;
  Stack_Ptr g = vq_test::random_stack<uint8_t>(w, h, 1, 5);
  Stack_Ptr g16 = vq_test::random_stack<uint16_t>(w, h, 1, 6);
  Stack_Ptr f = vq_test::random_stack<float>(w, h, 1, 7, -1e4, 1e4);
  struct Case {
    Stack *s;
    const char *dtype;
  } cases[] = {{g.get(), "uint8"}, {g16.get(), "uint16"}, {f.get(), "float32"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dtype);
    // The view borrows the stack's voxels without owning them, so it is never killed and must not
    // outlive the stack.
    Image view = {c.s->kind, w, h, nullptr, c.s->array};
    // The sums arrive as a malloc-style buffer of doubles, hence free as the deleter.
    std::unique_ptr<double, decltype(&free)> mine(Cumsum_Image(&view), free);
    ASSERT_TRUE(vq_test::write_file("image.bin", c.s->array, Stack_Array_Bsize(c.s)));
    ASSERT_EQ(0, vq_test::run_python("image/ref_stack_raw.py",
                                     {"cumsum", "image.bin", c.dtype, std::to_string(w), std::to_string(h), "sums.bin"}));
    const std::string numpy = vq_test::read_file("sums.bin");
    // One double per pixel, whatever the input type; the length is checked before the buffer is
    // read as doubles.
    ASSERT_EQ(sizeof(double) * w * h, numpy.size());
    EXPECT_TRUE(vq_test::volumes_equal(reinterpret_cast<const double *>(numpy.data()), mine.get(), w, h));
  }
}

}  // namespace
