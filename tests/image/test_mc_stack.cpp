// Multichannel stacks: pool, dump file, channel views, conversions to and from Stack and the
// per-channel operations, against naive oracles and the single-stack services they build on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "naive_mc_stack.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_image_trans.h"
#include "vq_mc_stack.h"
#include "vq_stack_attribute.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Checks multichannel stacks, whose channels lie one after another in a single buffer, by
// recomputing values with plain loops or by running the single-stack function on a view of each
// channel and comparing bytes. Mc_Ptr returns a record to the library when it goes out of scope,
// and the fixture compares the number of records in use before and after a test. random_mc makes
// reproducible inputs and channel gives typed access to one channel. Functions that work in place
// overwrite their input, so tests take a copy or compute the expected result first.
struct Mc_Killer {
  void operator()(Mc_Stack *m) const { Kill_Mc_Stack(m); }
};
using Mc_Ptr = std::unique_ptr<Mc_Stack, Mc_Killer>;

// Balanced stacks, images and multichannel records after each test.
class McStack : public vq_test::Pool_Balanced_Test {
 protected:
  // The base fixture is set up first, and then the number of multichannel records in use is noted
  // as the starting point.
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    mc_ = Mc_Stack_Usage();
  }
  // By now the test body has returned and its Mc_Ptr locals have been released, so a difference
  // means that a record was kept or released once too often.
  void TearDown() override
  {
    Pool_Balanced_Test::TearDown();
    EXPECT_EQ(mc_, Mc_Stack_Usage()) << "multichannel records in use changed";
  }

 private:
  int mc_ = 0;
};

// Returns a pointer into the record's own buffer, valid as long as the record lives. T has to
// match the kind, and a COLOR channel is read as bytes with three per voxel. The index must be in
// range, since Mc_Stack_Channel gives a null array otherwise.
template <typename T>
T *channel(const Mc_Stack *m, int c)
{
  return reinterpret_cast<T *>(Mc_Stack_Channel(m, c).array);
}

// T must be the element type of kind, because the buffer is filled through a cast and nothing here
// checks the match.
template <typename T>
Mc_Ptr random_mc(int kind, int w, int h, int d, int nch, uint32_t seed, double lo, double hi)
{
  Mc_Ptr m(Make_Mc_Stack(kind, w, h, d, nch));
  std::mt19937 rng(seed);
  T *p = reinterpret_cast<T *>(m->array);
  // COLOR stores three values a voxel, so the count is tripled to fill the whole buffer.
  const size_t n = Mc_Stack_Voxel_Number(m.get()) * static_cast<size_t>(nch) * (kind == COLOR ? 3 : 1);
  for (size_t i = 0; i < n; ++i) {
    // The upper bound is exclusive and the cast cuts fractions, so callers pass 256 or 65536 to
    // reach the top value of an 8-bit or 16-bit kind.
    p[i] = static_cast<T>(std::uniform_real_distribution<double>(lo, hi)(rng));
  }
  return m;
}

off_t file_size(const char *path)
{
  struct stat st;
  // A missing file gives -1, which cannot equal an expected size.
  return stat(path, &st) == 0 ? st.st_size : -1;
}

TEST_F(McStack, MakeZeroesFrameAndNewHoldNoBuffer)
{
  Mc_Ptr m(Make_Mc_Stack(GREY16, 3, 4, 5, 2));
  EXPECT_EQ(GREY16, m->kind);
  EXPECT_EQ(2, m->nchannel);
  EXPECT_EQ(60u, Mc_Stack_Voxel_Number(m.get()));
  // 60 voxels in two channels of two bytes each make 240 bytes, which covers the whole buffer.
  for (int i = 0; i < 240; ++i) {
    ASSERT_EQ(0, m->array[i]);
  }
  Mc_Ptr f(Mc_Stack_Frame(FLOAT32, 2, 2, 2, 3));
  EXPECT_EQ(nullptr, f->array);
  EXPECT_EQ(3, f->nchannel);
  // 96 bytes are 8 voxels in three channels of four bytes. The frame has its shape already but
  // gets its buffer here.
  Set_Mc_Stack_Asize(f.get(), 96);
  ASSERT_NE(nullptr, f->array);
  uint8_t *held = f->array;
  // A smaller request keeps the buffer that is held, so pointers into it stay valid.
  Set_Mc_Stack_Asize(f.get(), 10);
  EXPECT_EQ(held, f->array);
  Mc_Ptr n(New_Mc_Stack());
  EXPECT_EQ(nullptr, n->array);
  EXPECT_EQ(1, n->kind);
  EXPECT_EQ(0, n->width);
  EXPECT_EQ(0, n->nchannel);
  EXPECT_EQ(17u, Mc_Stack_Asize(17));
}

TEST_F(McStack, CopyReusesAFreedRecordAndMakeNeverDoes)
{
  Mc_Stack *a = Make_Mc_Stack(GREY, 8, 8, 8, 2);
  a->array[1000] = 42;
  Mc_Stack *b = Copy_Mc_Stack(a);
  EXPECT_EQ(42, b->array[1000]);
  // After this b serves just as an address to compare with. The record is set aside for reuse, not
  // destroyed.
  Free_Mc_Stack(b);
  Mc_Stack *fresh = Make_Mc_Stack(GREY, 2, 2, 2, 1);
  EXPECT_NE(b, fresh);
  Mc_Stack *again = Copy_Mc_Stack(fresh);
  // The copy takes over the freed record, while the Make call before it had to leave that record
  // alone.
  EXPECT_EQ(b, again);
  // The reused record held 512 voxels a channel before, so its dimensions must come from the new
  // source.
  EXPECT_EQ(8, Mc_Stack_Voxel_Number(again));
  Pack_Mc_Stack(again);
  EXPECT_EQ(2, again->width);
  // The names again and b stand for the same record, so one release covers both.
  Kill_Mc_Stack(again);
  Kill_Mc_Stack(fresh);
  Kill_Mc_Stack(a);
}

TEST_F(McStack, DumpIs32PlusNBytesAndRoundTrips)
{
  Mc_Ptr m = random_mc<uint16_t>(GREY16, 5, 3, 2, 3, 9, 0, 65535);
  ASSERT_EQ(0, Save_Mc_Stack(m.get(), "mc.bin"));
  // Two bytes for each of 5 * 3 * 2 voxels in three channels give 180, so the file is 212 bytes
  // long.
  const size_t n = 2u * 5 * 3 * 2 * 3;
  EXPECT_EQ(static_cast<off_t>(32 + n), file_size("mc.bin"));
  const std::string bytes = vq_test::read_file("mc.bin");
  // The header is an 8-byte data size followed by six ints: kind, width, height, depth, channel
  // count and a zero. That makes 8 + 24 = 32 bytes before the voxels.
  uint64_t stored = 0;
  memcpy(&stored, bytes.data(), 8);
  EXPECT_EQ(n, stored);
  int head[6];
  memcpy(head, bytes.data() + 8, sizeof head);
  EXPECT_EQ((std::vector<int>{GREY16, 5, 3, 2, 3, 0}), std::vector<int>(head, head + 6));
  Mc_Ptr back(Load_Mc_Stack("mc.bin"));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(GREY16, back->kind);
  EXPECT_EQ(5, back->width);
  EXPECT_EQ(3, back->height);
  EXPECT_EQ(2, back->depth);
  EXPECT_EQ(3, back->nchannel);
  EXPECT_EQ(0, memcmp(m->array, back->array, n));
  EXPECT_EQ(nullptr, Load_Mc_Stack("no-such-file.bin"));
  // A path that cannot be opened is reported as 1 when saving and as null when loading; neither
  // ends the process.
  EXPECT_EQ(1, Save_Mc_Stack(m.get(), "no-such-dir/mc.bin"));
}

TEST_F(McStack, MalformedDumpsGiveNull)
{
  for (const char *name : {"mc-dump-size-mismatch.bin", "mc-dump-truncated.bin", "mc-dump-kind-invalid.bin"}) {
    SCOPED_TRACE(name);
    // The fixture's count adds a second condition: a refused load may not leave a record in use.
    EXPECT_EQ(nullptr, Load_Mc_Stack((std::string(VQ_TEST_DATA_DIR) + "/" + name).c_str()));
  }
}

TEST_F(McStack, ChannelViewsShareTheBuffer)
{
  Mc_Ptr m(Make_Mc_Stack(GREY16, 10, 10, 10, 3));
  Stack v = Mc_Stack_Channel(m.get(), 1);
  // A channel holds 1000 voxels of two bytes, so channel 1 starts 2000 bytes in and channel 2 at
  // 4000.
  EXPECT_EQ(m->array + 2000, v.array);
  EXPECT_EQ(GREY16, v.kind);
  EXPECT_EQ(10, v.depth);
  EXPECT_EQ(nullptr, v.text);
  // An index outside the channels gives a view without a buffer, so callers have to test array
  // before reading.
  EXPECT_EQ(nullptr, Mc_Stack_Channel(m.get(), 3).array);
  EXPECT_EQ(nullptr, Mc_Stack_Channel(m.get(), -1).array);
  EXPECT_EQ(m->array + 4000, Stack_View_Mc_Stack(m.get(), 2).array);
  Stack_Ptr s(Make_Stack(GREY16, 10, 10, 10));
  // The view borrows the stack's buffer and is a plain local. Putting it in an Mc_Ptr would
  // release memory that s still owns.
  Mc_Stack view = Mc_Stack_View_Stack(s.get());
  EXPECT_EQ(s->array, view.array);
  EXPECT_EQ(1, view.nchannel);
  // A record sharing the stack's buffer is left as it is.
  voxels<uint16_t>(s.get())[5] = 77;
  EXPECT_EQ(&view, Stack_To_Mc_Stack(s.get(), &view));
  EXPECT_EQ(77, reinterpret_cast<uint16_t *>(view.array)[5]);
}

TEST_F(McStack, ColorStackAndThreeChannelsRoundTrip)
{
  Stack_Ptr color(Make_Stack(COLOR, 4, 3, 2));
  std::mt19937 rng(5);
  for (int i = 0; i < 72; ++i) {
    color->array[i] = static_cast<uint8_t>(rng());
  }
  Mc_Ptr m(Stack_To_Mc_Stack(color.get(), nullptr));
  ASSERT_EQ(GREY, m->kind);
  ASSERT_EQ(3, m->nchannel);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 24; ++i) {
      // Interleaved colour becomes separate channels: component c of voxel i, at byte 3 * i + c,
      // moves to position i of channel c. Byte 16, for instance, lands in channel 1 at index 5.
      ASSERT_EQ(color->array[3 * i + c], channel<uint8_t>(m.get(), c)[i]) << c << ", " << i;
    }
  }
  Stack_Ptr back(Mc_Stack_To_Stack(m.get(), COLOR, nullptr));
  ASSERT_EQ(COLOR, back->kind);
  EXPECT_EQ(0, memcmp(color->array, back->array, 72));
}

TEST_F(McStack, ChannelMeansClampAndTruncatePerKind)
{
  Mc_Ptr g = random_mc<uint8_t>(GREY, 6, 5, 4, 3, 1, 0, 256);
  // -1 asks for the record's own kind, so no conversion follows the mean.
  Stack_Ptr mean(Mc_Stack_To_Stack(g.get(), -1, nullptr));
  ASSERT_EQ(GREY, mean->kind);
  for (int i = 0; i < 120; ++i) {
    const double s = (double(channel<uint8_t>(g.get(), 0)[i]) + channel<uint8_t>(g.get(), 1)[i]) + channel<uint8_t>(g.get(), 2)[i];
    // The mean is cut, not rounded: 255, 255 and 254 add up to 764, and 764 / 3 = 254.67 gives
    // 254.
    ASSERT_EQ(static_cast<uint8_t>(s / 3), mean->array[i]) << i;
  }
  Mc_Ptr f = random_mc<float>(FLOAT32, 3, 3, 3, 2, 2, -1e6, 1e6);
  Stack_Ptr fm(Mc_Stack_To_Stack(f.get(), FLOAT32, nullptr));
  for (int i = 0; i < 27; ++i) {
    const double s = double(channel<float>(f.get(), 0)[i]) + channel<float>(f.get(), 1)[i];
    ASSERT_EQ(static_cast<float>(s / 2), voxels<float>(fm.get())[i]);
  }
  // FLOAT32 to GREY16 through the record's own kind and Translate_Stack.
  Stack_Ptr expect(Mc_Stack_To_Stack(f.get(), -1, nullptr));
  // Converts in place, so expect changes from float means to 16-bit values before the byte
  // comparison. The 54 bytes are 27 voxels of two bytes.
  Translate_Stack(expect.get(), GREY16, 1);
  Stack_Ptr given(Make_Stack(GREY16, 3, 3, 3));
  EXPECT_EQ(given.get(), Mc_Stack_To_Stack(f.get(), GREY16, given.get()));
  EXPECT_EQ(0, memcmp(expect->array, given->array, 54));
  // One channel into another kind is converted, not copied byte for byte.
  Mc_Ptr one(Make_Mc_Stack(GREY, 2, 1, 1, 1));
  one->array[0] = 3;
  one->array[1] = 250;
  Stack_Ptr wide(Mc_Stack_To_Stack(one.get(), FLOAT32, nullptr));
  EXPECT_EQ(3.0f, voxels<float>(wide.get())[0]);
  EXPECT_EQ(250.0f, voxels<float>(wide.get())[1]);
}

// The mean of every kind over volumes of several thousand values (not a whole number of the
// reduction's blocks), against a voxel-by-voxel sum in channel order.
template <typename T>
void expect_channel_means(const Mc_Stack *m)
{
  Stack_Ptr mean(Mc_Stack_To_Stack(m, -1, nullptr));
  ASSERT_EQ(m->kind, mean->kind);
  // COLOR components are averaged separately, so a voxel counts as three values and channel c
  // starts at c times this number.
  const size_t values = Mc_Stack_Voxel_Number(m) * (m->kind == COLOR ? 3 : 1);
  const T *got = reinterpret_cast<const T *>(mean->array);
  for (size_t i = 0; i < values; ++i) {
    double s = 0.0;
    for (int c = 0; c < m->nchannel; ++c) {
      // Floating-point sums depend on their order, so the exact comparison below holds only if the
      // library also adds from the first channel to the last.
      s += static_cast<double>(reinterpret_cast<const T *>(m->array)[static_cast<size_t>(c) * values + i]);
    }
    const double e = s / m->nchannel;
    // A failed ASSERT leaves this helper and not the calling test, so the other kinds are still
    // checked.
    ASSERT_EQ(static_cast<T>(e), got[i]) << "value " << i;
  }
}

TEST_F(McStack, ChannelMeansOfEveryKindOverManyBlocks)
{
  // 53 * 41 * 3 gives 6519 voxels, an odd number, so blocks of an even size always leave a
  // remainder.
  const int w = 53, h = 41, d = 3;
  Mc_Ptr g = random_mc<uint8_t>(GREY, w, h, d, 3, 21, 0, 256);
  Mc_Ptr g16 = random_mc<uint16_t>(GREY16, w, h, d, 4, 22, 0, 65536);
  Mc_Ptr color = random_mc<uint8_t>(COLOR, w, h, d, 2, 23, 0, 256);
  Mc_Ptr f32 = random_mc<float>(FLOAT32, w, h, d, 3, 24, -1e5, 1e5);
  Mc_Ptr f64 = random_mc<double>(FLOAT64, w, h, d, 5, 25, -1e9, 1e9);
  {
    SCOPED_TRACE("GREY");
    expect_channel_means<uint8_t>(g.get());
  }
  {
    SCOPED_TRACE("GREY16");
    expect_channel_means<uint16_t>(g16.get());
  }
  {
    SCOPED_TRACE("COLOR");
    expect_channel_means<uint8_t>(color.get());
  }
  {
    SCOPED_TRACE("FLOAT32");
    expect_channel_means<float>(f32.get());
  }
  {
    SCOPED_TRACE("FLOAT64");
    expect_channel_means<double>(f64.get());
  }
}

TEST_F(McStack, Grey16ToColorFollowsTheWeightedInformationMap)
{
  Mc_Ptr m = random_mc<uint16_t>(GREY16, 17, 13, 5, 3, 8, 100, 4000);
  // Skewed channel: many small values, a few large.
  uint16_t *c1 = channel<uint16_t>(m.get(), 1);
  for (size_t i = 0; i < Mc_Stack_Voxel_Number(m.get()); ++i) {
    // Every seventh voxel lies near 60000 and the others between 0 and 4, so this channel's range
    // is wide with a long empty stretch in the middle.
    c1[i] = static_cast<uint16_t>(i % 7 == 0 ? 60000 - i : i % 5);
  }
  Stack_Ptr color(Mc_Stack_To_Stack(m.get(), COLOR, nullptr));
  const size_t n = Mc_Stack_Voxel_Number(m.get());
  for (int c = 0; c < 3; ++c) {
    const uint16_t *v = channel<uint16_t>(m.get(), c);
    std::vector<uint16_t> values(v, v + n);
    int lo = 0;
    std::vector<int64_t> counts = vq_test::naive_counts(values, &lo);
    for (size_t j = 1; j < counts.size(); ++j) {
      // The count of each value is weighted by its distance j from the minimum: five voxels at
      // distance 3 weigh 15. The loop starts at 1, so the minimum keeps its plain count instead of
      // dropping to zero.
      counts[j] *= static_cast<int64_t>(j);
    }
    const std::vector<int> level = vq_test::naive_info_levels(counts, lo, 256);
    for (size_t i = 0; i < n; ++i) {
      // Channel c supplies colour component c, and the level is looked up by distance from that
      // channel's own minimum.
      ASSERT_EQ(level[static_cast<size_t>(v[i] - lo)], color->array[3 * i + static_cast<size_t>(c)])
          << "channel " << c << " voxel " << i;
    }
  }
}

TEST_F(McStack, Grey16To8OptionsAndConstantChannels)
{
  const int w = 9, h = 7, d = 3;
  const size_t n = static_cast<size_t>(w) * h * d;
  for (int option = 1; option <= 3; ++option) {
    SCOPED_TRACE(option);
    Mc_Ptr m = random_mc<uint16_t>(GREY16, w, h, d, 3, static_cast<uint32_t>(option), 500, 3000);
    // The third channel becomes constant, which makes its span 0 and exercises the guards against
    // dividing by zero.
    uint16_t *flat = channel<uint16_t>(m.get(), 2);
    for (size_t i = 0; i < n; ++i) {
      flat[i] = 1234;
    }
    // The conversion replaces the record's values and kind, so the 16-bit input has to be copied
    // beforehand.
    std::vector<uint16_t> src(reinterpret_cast<uint16_t *>(m->array), reinterpret_cast<uint16_t *>(m->array) + 3 * n);
    Mc_Stack_Grey16_To_8(m.get(), option);
    ASSERT_EQ(GREY, m->kind);
    for (int c = 0; c < 3; ++c) {
      std::vector<uint16_t> v(src.begin() + static_cast<long>(c * n), src.begin() + static_cast<long>((c + 1) * n));
      int lo = 0;
      const std::vector<int64_t> counts = vq_test::naive_counts(v, &lo);
      const int64_t span = static_cast<int64_t>(counts.size()) - 1;
      std::vector<int> map(counts.size());
      if (option == 1) {
        for (int64_t j = 0; j <= span; ++j) {
          // Integer arithmetic for j * 250 / span, rounded to nearest with halves up. With a span
          // of 2500, j = 5 gives 2500 / 2500 = 1 and (1 + 1) / 2 = 1, while the top value gives
          // (500 + 1) / 2 = 250.
          map[static_cast<size_t>(j)] = span == 0 ? 0 : static_cast<int>((j * 500 / span + 1) / 2);
        }
      } else if (option == 2) {
        // The 0.9999 quantile: the first value whose running count exceeds floor(total * q).
        const int64_t limit = static_cast<int64_t>(std::floor(static_cast<double>(n) * 0.9999));
        int64_t run = 0, q = span + 1;
        for (int64_t j = 0; j <= span; ++j) {
          run += counts[static_cast<size_t>(j)];
          if (run > limit) {
            q = j;
            break;
          }
        }
        for (int64_t j = 0; j <= span; ++j) {
          // Values above the quantile go to 255 and the rest are scaled to 0 to 250. When q is 0
          // the scaling would divide by zero, so the minimum gets 0 directly.
          map[static_cast<size_t>(j)] = j > q ? 255 : (q == 0 ? 0 : static_cast<int>((j * 500 / q + 1) / 2));
        }
      } else {
        // Option 3 takes the plain counts, without the weighting by distance that the conversion
        // to colour applies.
        map = vq_test::naive_info_levels(counts, lo, 256);
      }
      for (size_t i = 0; i < n; ++i) {
        // After the conversion a voxel is one byte, so channel c starts at byte c * n.
        ASSERT_EQ(map[static_cast<size_t>(v[i] - lo)], m->array[c * n + i]) << "channel " << c << " voxel " << i;
      }
    }
    if (option == 1) {
      // The channel's minimum goes to 0 and its maximum to 250; the constant channel to 0.
      EXPECT_EQ(250, *std::max_element(m->array, m->array + n));
      EXPECT_EQ(0, *std::min_element(m->array, m->array + n));
      EXPECT_EQ(0, *std::max_element(m->array + 2 * n, m->array + 3 * n));
    }
  }
}

TEST_F(McStack, Grey16To8Option2SplitsAtAZeroQuantile)
{
  // 19999 of 20000 voxels at the minimum exceed floor(20000 * 0.9999): q = 0, so the minimum
  // gives 0 and the one voxel above it 255. One more voxel above moves q up instead.
  Mc_Ptr m(Make_Mc_Stack(GREY16, 100, 100, 2, 2));
  uint16_t *v = reinterpret_cast<uint16_t *>(m->array);
  for (int i = 0; i < 40000; ++i) {
    v[i] = 10;
  }
  v[3] = 900;
  // In the second channel 19998 voxels are at the minimum, which equals the limit without
  // exceeding it. The voxel of value 11 passes it, so q = 1: that voxel gets (500 + 1) / 2 = 250
  // and the 900 gets 255.
  v[20003] = 11;
  v[20007] = 900;
  Mc_Stack_Grey16_To_8(m.get(), 2);
  EXPECT_EQ(0, m->array[0]);
  EXPECT_EQ(255, m->array[3]);
  EXPECT_EQ(0, m->array[20000]);
  EXPECT_EQ(250, m->array[20003]);
  EXPECT_EQ(255, m->array[20007]);
}

TEST(McStackDeathTest, FatalKindsAndCounts)
{
  // Four channels are refused by the 8-bit conversion, and two channels are refused further down
  // for an unknown option and for a conversion to colour.
  Mc_Ptr m(Make_Mc_Stack(GREY16, 2, 2, 2, 4));
  EXPECT_DEATH(Mc_Stack_Grey16_To_8(m.get(), 1), "data type error");
  Mc_Ptr two(Make_Mc_Stack(GREY16, 2, 2, 2, 2));
  EXPECT_DEATH(Mc_Stack_Grey16_To_8(two.get(), 4), "data type error");
  EXPECT_DEATH(Mc_Stack_To_Stack(two.get(), COLOR, nullptr), "data type error");
  Mc_Ptr f(Make_Mc_Stack(FLOAT32, 2, 2, 2, 3));
  EXPECT_DEATH(Mc_Stack_To_Stack(f.get(), COLOR, nullptr), "data type error");
  Stack_Ptr big(Make_Stack(GREY16, 3, 2, 2));
  EXPECT_DEATH(Mc_Stack_Copy_Channel(two.get(), 1, big.get()), "incompatible data");
  // The same mismatched stack gives a different error here: an invalid channel index is reported
  // ahead of the difference in size.
  EXPECT_DEATH(Mc_Stack_Copy_Channel(two.get(), 2, big.get()), "data value error");
  EXPECT_DEATH(Make_Mc_Stack(5, 1, 1, 1, 1), "data type error");
  EXPECT_DEATH(Make_Mc_Stack(GREY, -1, 1, 1, 1), "data value error");
  // Records that would be read or written past their buffers.
  Mc_Ptr other(Make_Mc_Stack(GREY16, 2, 3, 2, 1));
  EXPECT_DEATH(Combine_Mc_Stack(two.get(), other.get()), "incompatible data");
  Mc_Stack *pair[2] = {two.get(), other.get()};
  int o[3] = {0, 0, 0};
  int *offsets[2] = {o, o};
  EXPECT_DEATH(Mc_Stack_Merge(pair, 2, offsets, STACK_MERGE_MAX), "incompatible data");
  // The record is its own destination, but doubling every axis needs 4 x 4 x 4 voxels a channel
  // and it holds 2 x 2 x 2.
  EXPECT_DEATH(Mc_Stack_Upsample(two.get(), 1, 1, 1, two.get()), "incompatible data");
  Mc_Ptr small(Make_Mc_Stack(GREY16, 1, 1, 1, 2));
  EXPECT_DEATH(Mc_Stack_Flip_Y(two.get(), small.get()), "incompatible data");
}

TEST_F(McStack, Grey16ToColorWeightsSaturateInsteadOfOverflowing)
{
  // 39999 voxels of value 60000 weigh 60000 * 39999 > 2^31 - 1 in every channel.
  Mc_Ptr m(Make_Mc_Stack(GREY16, 200, 200, 1, 3));
  const size_t n = 40000;
  for (int c = 0; c < 3; ++c) {
    uint16_t *v = channel<uint16_t>(m.get(), c);
    for (size_t i = 0; i < n; ++i) {
      v[i] = 60000;
    }
    // One zero voxel in each channel, at a different place, puts the minimum at 0, so the other
    // voxels lie at distance 60000.
    v[static_cast<size_t>(c)] = 0;
  }
  Stack_Ptr color(Mc_Stack_To_Stack(m.get(), COLOR, nullptr));
  for (int c = 0; c < 3; ++c) {
    const uint16_t *v = channel<uint16_t>(m.get(), c);
    int lo = 0;
    // The oracle keeps its weights in 64 bits, where the product fits. A 32-bit weight that
    // wrapped to a negative number could spoil the levels.
    std::vector<int64_t> counts = vq_test::naive_counts(std::vector<uint16_t>(v, v + n), &lo);
    for (size_t j = 1; j < counts.size(); ++j) {
      counts[j] *= static_cast<int64_t>(j);
    }
    const std::vector<int> level = vq_test::naive_info_levels(counts, lo, 256);
    // The zero of channel c is at voxel c, so its colour byte is 3 * c + c; voxel 100 stands for
    // the large values.
    EXPECT_EQ(level.front(), color->array[3 * static_cast<size_t>(c) + static_cast<size_t>(c)]);
    EXPECT_EQ(level.back(), color->array[3 * 100 + static_cast<size_t>(c)]);
  }
}

TEST_F(McStack, DownsamplingInPlacePacksTheChannels)
{
  Mc_Ptr m = random_mc<uint16_t>(GREY16, 10, 7, 5, 3, 4, 0, 65535);
  // A factor of k merges k + 1 voxels and sizes round up: 10 / 3 gives 4 columns, 7 / 2 gives 4
  // rows, and depth stays 5. A channel then takes 4 * 4 * 5 * 2 = 160 bytes.
  Mc_Ptr separate(Mc_Stack_Downsample_Mean(m.get(), 2, 1, 0, nullptr));
  EXPECT_EQ(4, separate->width);
  EXPECT_EQ(4, separate->height);
  EXPECT_EQ(5, separate->depth);
  for (int c = 0; c < 3; ++c) {
    Stack in = Mc_Stack_Channel(m.get(), c);
    Stack_Ptr one(Downsample_Stack_Mean(&in, 2, 1, 0, nullptr));
    EXPECT_EQ(0, memcmp(one->array, Mc_Stack_Channel(separate.get(), c).array, 160)) << c;
  }
  // Runs last because it overwrites the source. Channels that started 700 bytes apart must end up
  // 160 bytes apart, so the results have to be moved together and not left at their old offsets.
  EXPECT_EQ(m.get(), Mc_Stack_Downsample_Mean(m.get(), 2, 1, 0, m.get()));
  EXPECT_EQ(4, m->width);
  EXPECT_EQ(0, memcmp(separate->array, m->array, 3 * 160));
}

TEST_F(McStack, UpsampleFlipMaskAndZeroGoThroughEachChannel)
{
  Mc_Ptr m = random_mc<float>(FLOAT32, 3, 4, 2, 2, 12, -5, 5);
  // A factor of k repeats the size k + 1 times: 3 columns become 6, 4 rows stay and 2 planes
  // become 6.
  Mc_Ptr up(Mc_Stack_Upsample(m.get(), 1, 0, 2, nullptr));
  EXPECT_EQ(6, up->width);
  EXPECT_EQ(6, up->depth);
  Mc_Ptr flipped(Mc_Stack_Flip_Y(m.get(), nullptr));
  Stack_Ptr mask(Make_Stack(GREY, 3, 4, 2));
  for (int i = 0; i < 24; ++i) {
    // Selects every third voxel, and the same mask is applied to both channels.
    mask->array[i] = static_cast<uint8_t>(i % 3 == 0);
  }
  Mc_Ptr masked(Mc_Stack_Mask(m.get(), mask.get(), nullptr));
  for (int c = 0; c < 2; ++c) {
    Stack in = Mc_Stack_Channel(m.get(), c);
    Stack_Ptr u(Upsample_Stack(&in, 1, 0, 2, nullptr));
    EXPECT_EQ(0, memcmp(u->array, Mc_Stack_Channel(up.get(), c).array, 6 * 4 * 6 * 4));
    Stack_Ptr f(Flip_Stack_Y(&in, nullptr));
    EXPECT_EQ(0, memcmp(f->array, Mc_Stack_Channel(flipped.get(), c).array, 96));
    Stack_Ptr k(Stack_Mask(&in, mask.get(), nullptr));
    EXPECT_EQ(0, memcmp(k->array, Mc_Stack_Channel(masked.get(), c).array, 96));
  }
  // Clearing comes after the comparisons, because the loop above still reads the original values
  // through the channel views.
  Mc_Stack_Set_Zero(m.get());
  for (int i = 0; i < 48; ++i) {
    ASSERT_EQ(0.0f, reinterpret_cast<float *>(m->array)[i]);
  }
}

TEST_F(McStack, MipTakesTheLargestOverZ)
{
  Mc_Ptr m = random_mc<uint8_t>(COLOR, 4, 3, 5, 2, 6, 0, 256);
  Mc_Ptr mip(Mc_Stack_Mip(m.get()));
  ASSERT_EQ(1, mip->depth);
  ASSERT_EQ(COLOR, mip->kind);
  for (int c = 0; c < 2; ++c) {
    const uint8_t *src = channel<uint8_t>(m.get(), c);
    // A plane has 12 voxels of three bytes. The maximum is taken for each component separately, so
    // an output voxel can mix components from different depths.
    for (int i = 0; i < 36; ++i) {
      uint8_t best = 0;
      for (int z = 0; z < 5; ++z) {
        best = std::max(best, src[z * 36 + i]);
      }
      ASSERT_EQ(best, channel<uint8_t>(mip.get(), c)[i]) << c << ", " << i;
    }
  }
}

TEST_F(McStack, BinarizeBoundsAreInclusiveAndNaNGivesZero)
{
  Mc_Ptr m(Make_Mc_Stack(FLOAT64, 5, 1, 1, 2));
  // The first five values belong to channel 0 and the rest to channel 1, so both channels are
  // tested against the same bounds.
  const double v[] = {0.5, 1.0, 2.0, 2.5, std::numeric_limits<double>::quiet_NaN(), -1, 1.5, 3, 1, 2};
  memcpy(m->array, v, sizeof v);
  Mc_Stack_Binarize(m.get(), 1.0, 2.0);
  // The results are 0 and 1 stored as doubles, in the record's own kind. NaN fails every
  // comparison with a bound and so gives 0.
  const double want[] = {0, 1, 1, 0, 0, 0, 1, 0, 1, 1};
  EXPECT_EQ(0, memcmp(want, m->array, sizeof want));
  Mc_Ptr c(Make_Mc_Stack(COLOR, 1, 1, 1, 1));
  testing::internal::CaptureStderr();
  // COLOR is reported on stderr without ending the process.
  Mc_Stack_Binarize(c.get(), 0, 1);
  EXPECT_EQ("Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n", testing::internal::GetCapturedStderr());
}

TEST_F(McStack, MergeAtNegativeOffsetsMatchesTheStackMergePerChannel)
{
  Mc_Ptr a = random_mc<uint16_t>(GREY16, 5, 4, 3, 2, 21, 0, 65535);
  Mc_Ptr b = random_mc<uint16_t>(GREY16, 3, 6, 2, 2, 22, 0, 65535);
  int oa[3] = {-2, 1, 0}, ob[3] = {1, -3, -1};
  int *offsets[2] = {oa, ob};
  Mc_Stack *list[2] = {a.get(), b.get()};
  Mc_Ptr merged(Mc_Stack_Merge(list, 2, offsets, STACK_MERGE_MAX));
  ASSERT_NE(nullptr, merged);
  EXPECT_EQ(2, merged->nchannel);
  for (int c = 0; c < 2; ++c) {
    // The views borrow the channel buffers, so the single-stack merge reads the same voxels and
    // there is nothing to release for them.
    Stack va = Mc_Stack_Channel(a.get(), c), vb = Mc_Stack_Channel(b.get(), c);
    Stack *views[2] = {&va, &vb};
    Stack_Ptr one(Stack_Merge_M(views, 2, offsets, STACK_MERGE_MAX, nullptr));
    ASSERT_EQ(one->width, merged->width);
    ASSERT_EQ(one->height, merged->height);
    ASSERT_EQ(one->depth, merged->depth);
    EXPECT_EQ(0, memcmp(one->array, Mc_Stack_Channel(merged.get(), c).array, Stack_Array_Bsize(one.get())));
  }
  // An empty list gives null and not a record without voxels.
  EXPECT_EQ(nullptr, Mc_Stack_Merge(list, 0, offsets, STACK_MERGE_MAX));
}

TEST_F(McStack, CombineCopyChannelAndRewrap)
{
  Mc_Ptr a = random_mc<uint8_t>(GREY, 3, 3, 3, 2, 31, 0, 256);
  Mc_Ptr b = random_mc<uint8_t>(GREY, 3, 3, 3, 1, 32, 0, 256);
  Mc_Ptr ab(Combine_Mc_Stack(a.get(), b.get()));
  EXPECT_EQ(3, ab->nchannel);
  // The channels of the first record come first, 2 * 27 = 54 bytes, followed by the 27 bytes of
  // the second.
  EXPECT_EQ(0, memcmp(a->array, ab->array, 54));
  EXPECT_EQ(0, memcmp(b->array, ab->array + 54, 27));
  Stack_Ptr s(Make_Stack(GREY, 3, 3, 3));
  memset(s->array, 9, 27);
  Mc_Stack_Copy_Channel(ab.get(), 1, s.get());
  // Channel 1 covers bytes 27 to 53. Both ends must be overwritten, while byte 54, the first of
  // channel 2, keeps its value.
  EXPECT_EQ(9, ab->array[27]);
  EXPECT_EQ(9, ab->array[53]);
  EXPECT_EQ(b->array[0], ab->array[54]);

  // Held by a plain pointer because the rewrap below takes it over; a Stack_Ptr would release the
  // record a second time.
  Stack *owned = Make_Stack(GREY16, 4, 2, 1);
  voxels<uint16_t>(owned)[7] = 4321;
  uint8_t *buffer = owned->array;
  const int stacks = Stack_Usage();
  Mc_Ptr wrapped(Mc_Stack_Rewrap_Stack(owned));
  // The stack record goes back to its pool and its buffer moves to the new record without a copy,
  // so owned may not be used from here on.
  EXPECT_EQ(stacks - 1, Stack_Usage());
  EXPECT_EQ(buffer, wrapped->array);
  EXPECT_EQ(1, wrapped->nchannel);
  EXPECT_EQ(4321, channel<uint16_t>(wrapped.get(), 0)[7]);
}

TEST_F(McStack, PrintsItsInfo)
{
  Mc_Ptr m(Make_Mc_Stack(GREY16, 7, 8, 9, 2));
  testing::internal::CaptureStdout();
  Print_Mc_Stack_Info(m.get());
  Print_Mc_Stack_Info(nullptr);
  // Two bytes a pixel follow from GREY16, and a null record prints its own line.
  EXPECT_EQ("Multichannel stack: \n2 channels, 2 bytes/pixel\nPlane size: 7 x 8 x 9\nNull stack\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
