/*
 * Checks the LZW and PackBits coders in two forms: the int-returning functions, which give a byte
 * count or -1, and the vq functions, which take explicit sizes and report a status. Expected
 * results come from hand-worked bytes, from a separate naive LZW decoder and from round trips over
 * seeded data, so a failure can be repeated. Damaged streams are read from data files or built
 * code by code. Several buffers are filled with 0xEE so that a write past the permitted end
 * becomes visible.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "naive_lzw.hpp"
#include "reference.hpp"
#include "tiff_image.h"
#include "vqp_tiff_codec.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes data_file(const std::string &name)
{
  const std::string s = vq_test::read_file(std::string(VQ_TEST_DATA_DIR) + "/" + name);
  return Bytes(s.begin(), s.end());
}

// Runs of random lengths and bytes mixed with stretches of noise: every packet and code path.
Bytes mixed_bytes(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const size_t len = 1 + rng() % 300;
    const bool run = rng() % 2 == 0;
    const uint8_t v = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < len && b.size() < n; ++i) {
      // The seed also sets how many byte values the noise can take: 255 gives all 256, while 3
      // gives just 0 to 3, which makes repeated strings far more common. Runs reach 300 bytes,
      // beyond the 128 that one PackBits packet can hold.
      b.push_back(run ? v : static_cast<uint8_t>(rng() % (1 + seed % 256)));
    }
  }
  return b;
}

Bytes lzw_encoded(const Bytes &in)
{
  // An LZW code has at most 12 bits and stands for at least one byte, so codes need at most 1.5
  // times the input. The rest leaves room for Clear and End.
  Bytes out(in.size() * 2 + 64);
  const int n = LZW_Encoder(const_cast<uint8_t *>(in.data()), static_cast<int>(in.size()), out.data(),
                            static_cast<int>(out.size()));
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

TEST(LzwCodec, OneByteIsClearByteEndIn27Bits)
{
  uint8_t in = 0xA5;
  uint8_t out[8] = {};
  ASSERT_EQ(4, LZW_Encoder(&in, 1, out, 8));
  // 100000000 | 010100101 | 100000001, then 5 zero bits.
  const uint8_t expect[4] = {0x80, 0x29, 0x60, 0x20};
  EXPECT_EQ(0, memcmp(expect, out, 4));
  uint8_t back[4] = {};
  // The decoder returns the number of input bytes it consumed, here 4, and not the single byte it
  // produced.
  EXPECT_EQ(4, LZW_Decoder(out, back));
  EXPECT_EQ(0xA5, back[0]);
}

TEST(LzwCodec, FullDictionaryGetsClearAt12BitsAndDecodesTheSame)
{
  // Seed 255 lets the noise use every byte value, so new strings keep coming and the dictionary
  // fills up.
  const Bytes in = mixed_bytes(60000, 255);
  const Bytes enc = lzw_encoded(in);
  const vq_test::Naive_Lzw ref = vq_test::naive_lzw_decode(enc.data(), enc.size());
  ASSERT_TRUE(ref.ended);
  EXPECT_EQ(std::string(in.begin(), in.end()), ref.bytes);
  // The opening Clear at 9 bits, then at least one Clear at 12 bits when the next code was 4095,
  // the decoder's table one entry behind.
  ASSERT_GE(ref.clear_widths.size(), 2u);
  EXPECT_EQ(9, ref.clear_widths[0]);
  for (size_t i = 1; i < ref.clear_widths.size(); ++i) {
    EXPECT_EQ(12, ref.clear_widths[i]) << "Clear " << i;
    EXPECT_EQ(4094u, ref.clear_after[i]) << "Clear " << i;
  }
  Bytes out(in.size());
  size_t used = 0;
  size_t len = 0;
  ASSERT_EQ(vq::codec_status::ok, vq::lzw_decode(enc.data(), enc.size(), out.data(), out.size(), &used, &len));
  EXPECT_EQ(in, out);
  EXPECT_EQ(in.size(), len);
}

TEST(LzwCodec, EncoderStopsAtMaxAvail)
{
  const Bytes in = mixed_bytes(5000, 3);
  const Bytes full = lzw_encoded(in);
  // With the limit one byte short, the last element must keep its 0xEE and the encoder must return
  // -1; with the exact size it succeeds.
  Bytes out(full.size(), 0xEE);
  // A byte may be written below max_avail, never at it.
  EXPECT_EQ(-1, LZW_Encoder(const_cast<uint8_t *>(in.data()), 5000, out.data(), static_cast<int>(full.size()) - 1));
  EXPECT_EQ(0xEE, out[full.size() - 1]);
  EXPECT_EQ(static_cast<int>(full.size()),
            LZW_Encoder(const_cast<uint8_t *>(in.data()), 5000, out.data(), static_cast<int>(full.size())));
}

TEST(LzwCodec, SeededRoundTripsMatchTheNaiveDecoder)
{
  std::mt19937 rng(17);
  for (int trial = 0; trial < 40; ++trial) {
    const size_t n = 1 + rng() % 20000;
    const Bytes in = mixed_bytes(n, static_cast<uint32_t>(rng()));
    const Bytes enc = lzw_encoded(in);
    const vq_test::Naive_Lzw ref = vq_test::naive_lzw_decode(enc.data(), enc.size());
    ASSERT_EQ(std::string(in.begin(), in.end()), ref.bytes) << "trial " << trial;
    // Unbounded, and bounded with room to spare: both stop at End and count its byte.
    Bytes out(n + 100);
    // This form is given neither the input nor the output size, so it depends on an End code in
    // the stream and on an output large enough for the whole text.
    EXPECT_EQ(static_cast<int>(enc.size()), LZW_Decoder(const_cast<uint8_t *>(enc.data()), out.data()));
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << "trial " << trial;
    size_t used = 0;
    size_t len = 0;
    ASSERT_EQ(vq::codec_status::ok, vq::lzw_decode(enc.data(), enc.size(), out.data(), out.size(), &used, &len));
    EXPECT_EQ(enc.size(), used);
    EXPECT_EQ(n, len);
    size_t measured = 0;
    Bytes padded = enc;
    // The 50 bytes after End must not be counted: the measured length is that of the stream alone.
    padded.insert(padded.end(), 50, 0xFF);
    ASSERT_TRUE(vq::lzw_measure(padded.data(), padded.size(), &measured));
    EXPECT_EQ(enc.size(), measured);
  }
}

TEST(LzwCodec, BoundedDecoderStopsWhenTheOutputIsFull)
{
  const Bytes in = mixed_bytes(3000, 9);
  const Bytes enc = lzw_encoded(in);
  for (size_t cap : {size_t{0}, size_t{1}, size_t{777}, size_t{2999}}) {
    Bytes out(cap + 16, 0xEE);
    size_t used = 0;
    size_t len = 0;
    // Each capacity is below the 3000 bytes the stream holds. Filling the output counts as ok
    // although End has not been reached, and capacity 0 must write nothing.
    ASSERT_EQ(vq::codec_status::ok, vq::lzw_decode(enc.data(), enc.size(), out.data(), cap, &used, &len));
    EXPECT_EQ(cap, len);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + static_cast<long>(cap), out.begin()));
    EXPECT_EQ(0xEE, out[cap]) << "wrote past the output at cap " << cap;
    EXPECT_LE(used, enc.size());
  }
}

TEST(LzwCodec, MalformedStreamsEndAsTheyShould)
{
  size_t used = 0;
  size_t len = 0;
  Bytes out(1 << 16);
  // Cut in the middle: the input ends before End while the output wants more.
  const Bytes cut = data_file("lzw-truncated.bin");
  // Running out of input is an error only while the output still has room, hence a capacity larger
  // than what the cut stream can fill.
  EXPECT_EQ(vq::codec_status::corrupt, vq::lzw_decode(cut.data(), cut.size(), out.data(), 2048, &used, &len));
  EXPECT_EQ(cut.size(), used);
  EXPECT_FALSE(vq::lzw_measure(cut.data(), cut.size(), &used));
  // A code beyond the next free one.
  const Bytes beyond = data_file("lzw-code-beyond-table.bin");
  EXPECT_EQ(vq::codec_status::corrupt, vq::lzw_decode(beyond.data(), beyond.size(), out.data(), out.size(), &used, &len));
  // The byte decoded before the bad code stays counted in len, even though the status is corrupt.
  EXPECT_EQ(1u, len);
  EXPECT_EQ(-1, LZW_Decoder(const_cast<uint8_t *>(beyond.data()), out.data()));
  // A full table without Clear: 12-bit codes, no more entries.
  const Bytes full = data_file("lzw-table-full-no-clear.bin");
  const Bytes raw = data_file("lzw-table-full-no-clear.raw");
  ASSERT_EQ(vq::codec_status::ok, vq::lzw_decode(full.data(), full.size(), out.data(), raw.size(), &used, &len));
  EXPECT_EQ(raw.size(), len);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin()));
}

TEST(LzwCodec, CodesThatNeedAPreviousStringAreRefused)
{
  // (codes, 9 bits each): what the decoder must answer.
  struct Case {
    const char *name;
    std::vector<unsigned> codes;
    vq::codec_status status;
    std::string bytes;
  };
  // Literals are 0 to 255, Clear is 256, End is 257 and the first free entry is 258. In {256, 65,
  // 66, 258, 257} the code 66 creates 258 as "AB", giving "ABAB". In {256, 65, 258, 257} the code
  // 258 is used just before it exists, so it means the previous string plus its first byte, "AA",
  // giving "AAA". After a Clear there is no previous string to extend, so 258 is refused.
  const std::vector<Case> cases = {
      {"first code at stream start adds no entry", {65, 259, 257}, vq::codec_status::corrupt, "A"},
      {"string repeating its first byte at stream start", {65, 258, 257}, vq::codec_status::ok, "AAA"},
      {"entry made from the second code on", {256, 65, 66, 258, 257}, vq::codec_status::ok, "ABAB"},
      {"next free code with no previous string", {256, 258, 257}, vq::codec_status::corrupt, ""},
      {"code beyond the next free one", {256, 65, 259, 257}, vq::codec_status::corrupt, "A"},
      {"string repeating its first byte", {256, 65, 258, 257}, vq::codec_status::ok, "AAA"},
      {"End right after Clear", {256, 257, 65}, vq::codec_status::ok, ""},
      {"Clear right after Clear", {256, 256, 65}, vq::codec_status::ok, ""},
      {"no End", {256, 65, 66}, vq::codec_status::corrupt, "AB"},
  };
  for (const Case &c : cases) {
    std::string bits;
    for (unsigned code : c.codes) {
      for (int i = 8; i >= 0; --i) {
        bits += ((code >> i) & 1u) ? '1' : '0';
      }
    }
    // Codes are packed from the high bit down and the last byte is filled with zeros: four codes
    // make 36 bits and need 4 more. The outer remainder gives 0 when the bits already end on a
    // byte.
    bits.append((8 - bits.size() % 8) % 8, '0');
    Bytes in;
    for (size_t i = 0; i < bits.size(); i += 8) {
      in.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    }
    Bytes out(64, 0);
    size_t used = 0;
    size_t len = 0;
    EXPECT_EQ(c.status, vq::lzw_decode(in.data(), in.size(), out.data(), out.size(), &used, &len)) << c.name;
    EXPECT_EQ(c.bytes, std::string(out.begin(), out.begin() + static_cast<long>(len))) << c.name;
  }
}

TEST(PackBitsCodec, RunOf130IsARunOf128AndALiteralOf2)
{
  Bytes in(130, 7);
  Bytes out(vq::packbits_bound(130, 130));
  ASSERT_EQ(5, PackBits_Encoder(in.data(), 130, 130, out.data()));
  // 0x81 is -127 as a signed byte, a run of 1 + 127 = 128. The two bytes left over follow as a
  // literal, whose header is the length less one, 0x01.
  const uint8_t expect[5] = {0x81, 7, 0x01, 7, 7};
  EXPECT_EQ(0, memcmp(expect, out.data(), 5));
}

TEST(PackBitsCodec, DecoderSkipsMinus128AndCutsAtTheOutputEnd)
{
  uint8_t in[] = {0x80, 0xFE, 9, 0x80, 0x02, 1, 2, 3, 0x80};
  uint8_t out[16] = {};
  // 0x80 is skipped, 0xFE repeats 9 three times, the second 0x80 is skipped and 0x02 copies 1, 2,
  // 3. That fills the 6 bytes after 8 of input, so the final 0x80 stays unread.
  EXPECT_EQ(8, PackBits_Decoder(in, out, 6));
  const uint8_t expect[6] = {9, 9, 9, 1, 2, 3};
  EXPECT_EQ(0, memcmp(expect, out, 6));
  // A run cut by the output end; a literal cut likewise.
  uint8_t cut[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  size_t used = 0;
  EXPECT_EQ(vq::codec_status::ok, vq::packbits_decode(in, sizeof in, cut, 2, &used));
  EXPECT_EQ(9, cut[0]);
  EXPECT_EQ(9, cut[1]);
  EXPECT_EQ(0xEE, cut[2]);
  // The run's header and value count as used although only two of its three bytes were written,
  // giving 3 with the leading 0x80.
  EXPECT_EQ(3u, used);
  EXPECT_EQ(vq::codec_status::ok, vq::packbits_decode(in, sizeof in, cut, 4, &used));
  EXPECT_EQ(1, cut[3]);
}

TEST(PackBitsCodec, PacketsPassingTheInputEndAreRefused)
{
  const Bytes past = data_file("packbits-run-past-input.bin");
  Bytes out(100);
  size_t used = 0;
  EXPECT_EQ(vq::codec_status::corrupt, vq::packbits_decode(past.data(), past.size(), out.data(), 50, &used));
  // A run header promises a value byte; with none in the input, the packet is refused. Empty input
  // is refused too, as three bytes are still wanted.
  const uint8_t run_without_byte[] = {0xFE};
  EXPECT_EQ(vq::codec_status::corrupt, vq::packbits_decode(run_without_byte, 1, out.data(), 3, &used));
  EXPECT_EQ(vq::codec_status::corrupt, vq::packbits_decode(run_without_byte, 0, out.data(), 3, &used));
}

TEST(PackBitsCodec, SeededRoundTripsRowByRow)
{
  std::mt19937 rng(23);
  for (int trial = 0; trial < 60; ++trial) {
    const size_t row = 1 + rng() % 700;
    // n may be 0, and the last row may be shorter than the others.
    const size_t n = rng() % 5000;
    const Bytes in = mixed_bytes(n, static_cast<uint32_t>(rng()));
    // The extra byte past the bound must keep its 0xEE, which shows the bound really covers the
    // encoder's output.
    Bytes enc(vq::packbits_bound(row, n) + 1, 0xEE);
    const size_t m = vq::packbits_encode(in.data(), row, n, enc.data());
    ASSERT_LE(m, vq::packbits_bound(row, n));
    EXPECT_EQ(0xEE, enc[vq::packbits_bound(row, n)]);
    // Rows are coded on their own: each decodes from its own packets.
    Bytes out(n + 1, 0);
    size_t used = 0;
    ASSERT_EQ(vq::codec_status::ok, vq::packbits_decode(enc.data(), m, out.data(), n, &used)) << "trial " << trial;
    EXPECT_EQ(m, used);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << "trial " << trial;
    size_t at = 0;
    for (size_t r = 0; r < n; r += row) {
      const size_t len = std::min(row, n - r);
      size_t one = 0;
      Bytes part(len);
      ASSERT_EQ(vq::codec_status::ok, vq::packbits_decode(enc.data() + at, m - at, part.data(), len, &one));
      EXPECT_TRUE(std::equal(part.begin(), part.end(), in.begin() + static_cast<long>(r)));
      // Each row starts where the packets of the one before ended. A packet spanning two rows
      // would be cut at the first row's end, and the next row would then decode from the wrong
      // place.
      at += one;
    }
    EXPECT_EQ(m, at);
  }
}

}  // namespace
