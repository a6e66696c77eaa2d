// Object labelling: the fills against a plain flood-fill labeller and breadth-first walker on
// seeded random masks, the chained and the run-based labellings against each other, and the
// labelling cases with their label sequences, limits and refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "naive_label.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_imatrix.h"
#include "vq_stack_objlabel.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

struct Chord_Killer {
  void operator()(IMatrix *m) const { Kill_IMatrix(m); }
};
using Chord_Ptr = std::unique_ptr<IMatrix, Chord_Killer>;

Chord_Ptr make_chord(const Stack *s) { return Chord_Ptr(Make_3d_IMatrix(s->width, s->height, s->depth)); }

Stack_Ptr noise_mask(int w, int h, int d, double density, uint32_t seed, uint8_t fg = 1)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    s->array[i] = on(rng) ? fg : 0;
  }
  return s;
}

// Isolated voxels (even x, y and z) of value fg: (w/2)(h/2)(d/2) objects in every neighbourhood.
Stack_Ptr dots(int w, int h, int d, uint8_t fg = 1)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        s->array[x + w * (y + h * z)] = (x % 2 == 0 && y % 2 == 0 && z % 2 == 0) ? fg : 0;
      }
    }
  }
  return s;
}

std::vector<long> chain(const IMatrix *chord, long seed)
{
  std::vector<long> order;
  for (long i = seed; i >= 0; i = chord->array[i]) {
    order.push_back(i);
  }
  return order;
}

Stack_Ptr copy(const Stack *s) { return Stack_Ptr(Copy_Stack(const_cast<Stack *>(s))); }

size_t value_bytes(const Stack *s) { return vq_test::voxel_count(s) * static_cast<size_t>(s->kind); }

bool same_stack(const Stack *a, const Stack *b)
{
  return a->kind == b->kind && a->width == b->width && a->height == b->height && a->depth == b->depth &&
         memcmp(a->array, b->array, value_bytes(a)) == 0;
}

int count_warnings(const std::string &err)
{
  int n = 0;
  for (size_t p = err.find("Warning:"); p != std::string::npos; p = err.find("Warning:", p + 1)) {
    ++n;
  }
  return n;
}

class ObjlabelTest : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    vq_test::Pool_Balanced_Test::SetUp();
    imatrices_ = IMatrix_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(imatrices_, IMatrix_Usage()) << "chords in use changed";
    vq_test::Pool_Balanced_Test::TearDown();
  }

 private:
  int imatrices_ = 0;
};

struct Mask_Case {
  int conn;
  int w, h, d;
  double density;
};

// Every object of the mask gets label + its number, both with and without a chord; the chain of
// each single-object fill is the breadth-first order of the plain walker.
TEST_F(ObjlabelTest, LabelsEqualThePlainLabellerOnRandomMasks)
{
  const Mask_Case cases[] = {
      {4, 19, 13, 3, 0.5},  {8, 19, 13, 3, 0.5},  {6, 17, 11, 9, 0.1},  {6, 17, 11, 9, 0.5},
      {6, 17, 11, 9, 0.9},  {18, 17, 11, 9, 0.3}, {18, 17, 11, 9, 0.6}, {26, 17, 11, 9, 0.2},
      {26, 17, 11, 9, 0.4}, {26, 17, 11, 9, 0.8}, {6, 23, 1, 1, 0.6},   {26, 1, 1, 13, 0.6},
      {8, 9, 7, 1, 0.7},    {18, 2, 2, 2, 0.5},   {26, 150, 7, 3, 0.5}, {6, 130, 5, 4, 0.3},
      {4, 64, 9, 2, 0.6},   {8, 200, 3, 1, 0.9},
  };
  for (const Mask_Case &c : cases) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("conn " + std::to_string(c.conn) + ", density " + std::to_string(c.density) + ", seed " +
                   std::to_string(seed));
      Stack_Ptr mask = noise_mask(c.w, c.h, c.d, c.density, seed * 131 + c.conn);
      const vq_test::Naive_Volume g{c.w, c.h, c.d};
      long expected_count = 0;
      const std::vector<long> comp = vq_test::naive_components(
          g, c.conn, [&](long i) { return mask->array[i] == 1; }, &expected_count);
      const int label = 7;
      const bool wide = label + expected_count - 1 > 255;

      Stack_Ptr fast = copy(mask.get());
      Stack_Ptr chained = copy(mask.get());
      Chord_Ptr chord = make_chord(mask.get());
      EXPECT_EQ(expected_count, Stack_Label_Objects_N(fast.get(), nullptr, 1, label, c.conn));
      EXPECT_EQ(expected_count, Stack_Label_Objects_N(chained.get(), chord.get(), 1, label, c.conn));
      ASSERT_EQ(wide ? GREY16 : GREY, fast->kind);
      ASSERT_TRUE(same_stack(fast.get(), chained.get()));
      for (size_t i = 0; i < comp.size(); ++i) {
        const long got = wide ? voxels<uint16_t>(fast.get())[i] : fast->array[i];
        ASSERT_EQ(comp[i] < 0 ? 0 : label + comp[i], got) << "voxel " << i;
      }

      // One object at a time: the count and the chain from its first voxel.
      Stack_Ptr one = copy(mask.get());
      for (size_t i = 0; i < comp.size(); ++i) {
        if (one->array[i] != 1) {
          continue;
        }
        const std::vector<long> order = vq_test::naive_bfs(g, c.conn, static_cast<long>(i),
                                                            [&](long j) { return mask->array[j] == 1; });
        ASSERT_EQ(static_cast<int>(order.size()), Stack_Label_Object_N(one.get(), chord.get(), static_cast<int>(i), 1,
                                                                         2, c.conn));
        ASSERT_EQ(order, chain(chord.get(), static_cast<long>(i)));
      }
    }
  }
}

// Every kind but GREY is read and written as 16-bit values.
TEST_F(ObjlabelTest, SixteenBitStacksTakeSixteenBitFlagsAndLabels)
{
  Stack_Ptr grey = noise_mask(14, 9, 6, 0.4, 8);
  Stack_Ptr mask(Make_Stack(GREY16, 14, 9, 6));
  for (size_t i = 0; i < vq_test::voxel_count(mask.get()); ++i) {
    voxels<uint16_t>(mask.get())[i] = grey->array[i] ? 300 : 7;
  }
  const vq_test::Naive_Volume g{14, 9, 6};
  const std::vector<long> comp = vq_test::naive_components(g, 18, [&](long i) { return grey->array[i] != 0; });
  for (bool with_chord : {false, true}) {
    Stack_Ptr s = copy(mask.get());
    Chord_Ptr chord = make_chord(s.get());
    long expected_count = 0;
    for (long c : comp) {
      expected_count = std::max(expected_count, c + 1);
    }
    EXPECT_EQ(expected_count, Stack_Label_Objects_N(s.get(), with_chord ? chord.get() : nullptr, 300, 1000, 18));
    ASSERT_EQ(GREY16, s->kind);
    for (size_t i = 0; i < comp.size(); ++i) {
      ASSERT_EQ(comp[i] < 0 ? 7 : 1000 + comp[i], voxels<uint16_t>(s.get())[i]) << "voxel " << i;
    }
  }
}

TEST_F(ObjlabelTest, SingleIsolatedSeed)
{
  Stack_Ptr s = noise_mask(5, 5, 5, 0.0, 1);
  s->array[62] = 1;
  Chord_Ptr chord = make_chord(s.get());
  EXPECT_EQ(1, Stack_Label_Object_N(s.get(), chord.get(), 62, 1, 9, 26));
  EXPECT_EQ(-1, chord->array[62]);
  EXPECT_EQ(9, s->array[62]);
}

TEST_F(ObjlabelTest, BlockChainFollowsTheNeighbourOrder)
{
  Stack_Ptr s = noise_mask(4, 4, 4, 0.0, 1);
  const vq_test::Naive_Volume g{4, 4, 4};
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        s->array[g.index(x, y, z)] = 1;
      }
    }
  }
  Chord_Ptr chord = make_chord(s.get());
  EXPECT_EQ(8, Stack_Label_Object_N(s.get(), chord.get(), 0, 1, 5, 6));
  // Faces of (0,0,0) in the order -z, -y, -x, +x, +y, +z, and so on breadth-first.
  const std::vector<long> expected = {g.index(0, 0, 0), g.index(1, 0, 0), g.index(0, 1, 0), g.index(0, 0, 1),
                                      g.index(1, 1, 0), g.index(1, 0, 1), g.index(0, 1, 1), g.index(1, 1, 1)};
  EXPECT_EQ(expected, chain(chord.get(), 0));
}

// 300 objects: the stack turns GREY16 before the object that takes label 256, in both paths.
TEST_F(ObjlabelTest, ThreeHundredObjectsSwitchToSixteenBits)
{
  Stack_Ptr base = dots(20, 30, 1);  // 150 dots, put into planes 0 and 2
  Stack_Ptr mask(Make_Stack(GREY, 20, 30, 3));
  memset(mask->array, 0, 20 * 30 * 3);
  memcpy(mask->array, base->array, 20 * 30);
  memcpy(mask->array + 2 * 20 * 30, base->array, 20 * 30);
  for (bool with_chord : {false, true}) {
    Stack_Ptr s = copy(mask.get());
    Chord_Ptr chord = make_chord(s.get());
    EXPECT_EQ(300, Stack_Label_Objects_N(s.get(), with_chord ? chord.get() : nullptr, 1, 1, 6));
    ASSERT_EQ(GREY16, s->kind);
    int k = 0;
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      if (mask->array[i] == 1) {
        ASSERT_EQ(2 + k, voxels<uint16_t>(s.get())[i]) << "object " << k;
        ++k;
      } else {
        ASSERT_EQ(0, voxels<uint16_t>(s.get())[i]);
      }
    }
  }
}

// A GREY stack with more than 254 objects, turned GREY16 in the middle of the labelling, ends
// equal to the labelling of a GREY16 copy made beforehand: the objects and every other value.
// The stack is large enough (more than 4 MiB as GREY16) for its widened buffer to be a fresh
// block with huge pages advised. Objects are boxes of 1 to 3 voxels a side in cells of 4, some
// stretched to touch the next cell's box; voxels of value 9 between them test the widening of
// what is not labelled.
TEST_F(ObjlabelTest, SwitchToSixteenBitsEqualsLabellingASixteenBitCopy)
{
  const int w = 256, h = 128, d = 80;
  Stack_Ptr mask(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(46);
  for (size_t i = 0; i < vq_test::voxel_count(mask.get()); ++i) {
    mask->array[i] = rng() % 5 == 0 ? 9 : 0;
  }
  for (int cz = 0; cz < d; cz += 4) {
    for (int cy = 0; cy < h; cy += 4) {
      for (int cx = 0; cx < w; cx += 4) {
        if (rng() % 10 < 4) {
          continue;
        }
        const int ex = rng() % 5 == 0 ? 4 : 1 + static_cast<int>(rng() % 3);
        const int ey = rng() % 5 == 0 ? 4 : 1 + static_cast<int>(rng() % 3);
        const int ez = 1 + static_cast<int>(rng() % 3);
        for (int z = cz; z < cz + ez; ++z) {
          for (int y = cy; y < std::min(h, cy + ey); ++y) {
            for (int x = cx; x < std::min(w, cx + ex); ++x) {
              mask->array[x + w * (y + static_cast<size_t>(h) * z)] = 1;
            }
          }
        }
      }
    }
  }
  for (int conn : {6, 26}) {
    for (bool with_chord : {false, true}) {
      SCOPED_TRACE("conn " + std::to_string(conn) + (with_chord ? ", chord" : ""));
      Stack_Ptr grey = copy(mask.get());
      Stack_Ptr wide(Translate_Stack(mask.get(), GREY16, 0));
      Chord_Ptr chord = make_chord(mask.get());
      const int objects = Stack_Label_Objects_N(grey.get(), with_chord ? chord.get() : nullptr, 1, 2, conn);
      EXPECT_GT(objects, 254);
      EXPECT_LT(objects, 65534) << "labels wrapped";
      EXPECT_EQ(objects, Stack_Label_Objects_N(wide.get(), with_chord ? chord.get() : nullptr, 1, 2, conn));
      ASSERT_EQ(GREY16, grey->kind);
      ASSERT_TRUE(vq_test::volumes_equal(voxels<uint16_t>(wide.get()), voxels<uint16_t>(grey.get()), w, h, d));
    }
  }
}

// 65536 objects from label 2: 65534 labels, a warning, then 2 and 3 again; both paths agree bit
// for bit and warn as often.
TEST_F(ObjlabelTest, LabelsWrapAfterSixteenBitsInBothPaths)
{
  Stack_Ptr mask = dots(512, 512, 1);
  Stack_Ptr fast = copy(mask.get());
  Stack_Ptr chained = copy(mask.get());
  Chord_Ptr chord = make_chord(mask.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(65536, Stack_Label_Objects_N(fast.get(), nullptr, 1, 2, 4));
  const int fast_warnings = count_warnings(testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  EXPECT_EQ(65536, Stack_Label_Objects_N(chained.get(), chord.get(), 1, 2, 4));
  const int chained_warnings = count_warnings(testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, fast_warnings);
  EXPECT_EQ(fast_warnings, chained_warnings);
  ASSERT_TRUE(same_stack(fast.get(), chained.get()));
  const uint16_t *v = voxels<uint16_t>(fast.get());
  long k = 0;
  for (size_t i = 0; i < vq_test::voxel_count(fast.get()); ++i) {
    if (mask->array[i] == 1) {
      ASSERT_EQ(2 + k % 65534, v[i]) << "object " << k;
      ++k;
    }
  }
}

// A label equal to the flag is skipped by the consecutive labelling, on 8 and on 16 bits.
TEST_F(ObjlabelTest, ConsecutiveLabellingSkipsTheFlag)
{
  struct Case {
    int flag, label;
    int w;  // dots along x
  } cases[] = {{3, 1, 10}, {255, 250, 20}, {1, 257, 10}};
  for (const Case &c : cases) {
    Stack_Ptr mask = dots(c.w, 1, 1, static_cast<uint8_t>(c.flag));
    const int objects = (c.w + 1) / 2;
    for (bool with_chord : {false, true}) {
      SCOPED_TRACE("flag " + std::to_string(c.flag) + (with_chord ? ", chord" : ""));
      Stack_Ptr s = copy(mask.get());
      Chord_Ptr chord = make_chord(s.get());
      EXPECT_EQ(objects, Stack_Label_Objects_N(s.get(), with_chord ? chord.get() : nullptr, c.flag, c.label, 4));
      int expected = c.label, k = 0;
      for (int x = 0; x < c.w; x += 2, ++k) {
        const bool wide = s->kind == GREY16;
        // Labels run on past the flag; GREY holds it only as long as every label fits a byte.
        if ((wide ? expected : (expected & 255)) == c.flag) {
          ++expected;
        }
        const int got = wide ? voxels<uint16_t>(s.get())[x] : s->array[x];
        EXPECT_EQ(wide ? expected : (expected & 255), got) << "object " << k;
        EXPECT_NE(c.flag, got);
        ++expected;
      }
    }
  }
}

TEST_F(ObjlabelTest, SizeFilteredLabellingKeepsLargeObjects)
{
  for (bool with_chord : {false, true}) {
    for (int conn : {6, 26}) {
      Stack_Ptr mask = noise_mask(15, 13, 7, 0.35, 77 + conn);
      const vq_test::Naive_Volume g{15, 13, 7};
      long n = 0;
      const std::vector<long> comp =
          vq_test::naive_components(g, conn, [&](long i) { return mask->array[i] == 1; }, &n);
      std::vector<long> size(n, 0);
      for (long c : comp) {
        if (c >= 0) {
          ++size[c];
        }
      }
      const int minsize = 4;
      std::vector<int> value(n);
      int next = 11, kept = 0;
      for (long k = 0; k < n; ++k) {
        value[k] = size[k] < minsize ? 10 : next++;
        kept += size[k] >= minsize;
      }
      Stack_Ptr s = copy(mask.get());
      Chord_Ptr chord = make_chord(s.get());
      ASSERT_LE(next, 256);
      EXPECT_EQ(kept, Stack_Label_Large_Objects_N(s.get(), with_chord ? chord.get() : nullptr, 1, 10, minsize, conn));
      for (size_t i = 0; i < comp.size(); ++i) {
        ASSERT_EQ(comp[i] < 0 ? 0 : value[comp[i]], s->array[i]) << "voxel " << i;
      }
    }
  }
}

// With the flag as the only label left the size filter labels nothing and keeps the workspace's
// seed, in both paths.
TEST_F(ObjlabelTest, SizeFilterWithOnlyTheFlagLeftStops)
{
  Stack_Ptr mask = noise_mask(9, 7, 3, 0.5, 12);
  for (bool with_chord : {false, true}) {
    SCOPED_TRACE(with_chord ? "chord" : "no chord");
    Stack_Ptr s = copy(mask.get());
    Objlabel_Workspace *ow = New_Objlabel_Workspace();
    ow->max_label = 1;
    ow->conn = 6;
    if (with_chord) {
      ow->chord = Make_3d_IMatrix(9, 7, 3);
    }
    ow->seed = -7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, Stack_Label_Large_Objects_W(s.get(), 1, 0, 1, ow));
    EXPECT_EQ(1, count_warnings(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(-7, ow->seed);
    EXPECT_TRUE(same_stack(s.get(), mask.get()));
    Kill_Objlabel_Workspace(ow);
  }
}

// _G keeps labels within a byte: after 255 the next kept object takes label + 1 again.
TEST_F(ObjlabelTest, ByteLabellingWrapsBackToLabelPlusOne)
{
  Stack_Ptr mask = dots(40, 30, 1);  // 20 x 15 = 300 dots
  for (bool with_chord : {false, true}) {
    Stack_Ptr s = copy(mask.get());
    Chord_Ptr chord = make_chord(s.get());
    EXPECT_EQ(300, Stack_Label_Large_Objects_G(s.get(), with_chord ? chord.get() : nullptr, 1, 2, 1, 8));
    EXPECT_EQ(GREY, s->kind);
    int k = 0;
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      if (mask->array[i] == 1) {
        ASSERT_EQ(3 + k % 253, s->array[i]) << "object " << k;
        ++k;
      }
    }
  }
}

TEST_F(ObjlabelTest, LargestObjectTiesGoToTheFirst)
{
  // Rods of 3, 3 and 2 voxels on the middle row: the first rod becomes label + 1.
  Stack_Ptr s = noise_mask(11, 3, 1, 0.0, 1);
  const int rod[11] = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 0};
  for (int x = 0; x < 11; ++x) {
    s->array[x + 11] = rod[x] > 0;
  }
  for (bool with_chord : {false, true}) {
    Stack_Ptr t = copy(s.get());
    Objlabel_Workspace *ow = New_Objlabel_Workspace();
    ow->conn = 4;
    if (with_chord) {
      ow->chord = Make_3d_IMatrix(11, 3, 1);
    }
    EXPECT_EQ(3, Stack_Label_Largest_Object_W(t.get(), 1, 20, ow));
    EXPECT_EQ(11, ow->seed);
    for (int x = 0; x < 11; ++x) {
      EXPECT_EQ(rod[x] == 0 ? 0 : rod[x] == 1 ? 21 : 20, t->array[x + 11]) << "x " << x;
    }
    Kill_Objlabel_Workspace(ow);
  }
  Stack_Ptr empty = noise_mask(4, 4, 4, 0.0, 1);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  EXPECT_EQ(0, Stack_Label_Largest_Object_W(empty.get(), 1, 5, &ow));
  EXPECT_EQ(-1, ow.seed);
}

// The largest-object labelling works on bytes whatever the kind: with and without a chord the
// same bytes change, and the 16-bit view is what those bytes make.
TEST_F(ObjlabelTest, LargestObjectWritesBytesInBothPaths)
{
  Stack_Ptr bytes = noise_mask(24, 10, 6, 0.45, 31);
  Stack_Ptr wide(Make_Stack(GREY16, 24, 10, 6));
  memset(wide->array, 0, value_bytes(wide.get()));
  memcpy(wide->array, bytes->array, vq_test::voxel_count(bytes.get()));
  for (int conn : {6, 26}) {
    SCOPED_TRACE("conn " + std::to_string(conn));
    Stack_Ptr fast = copy(wide.get());
    Stack_Ptr chained = copy(wide.get());
    Stack_Ptr expected = copy(bytes.get());
    Chord_Ptr chord = make_chord(wide.get());
    const int size = Stack_Label_Largest_Object_N(expected.get(), nullptr, 1, 40, conn);
    EXPECT_EQ(size, Stack_Label_Largest_Object_N(fast.get(), nullptr, 1, 40, conn));
    EXPECT_EQ(size, Stack_Label_Largest_Object_N(chained.get(), chord.get(), 1, 40, conn));
    EXPECT_TRUE(same_stack(fast.get(), chained.get()));
    EXPECT_EQ(0, memcmp(expected->array, fast->array, vq_test::voxel_count(bytes.get())));
  }
}

TEST_F(ObjlabelTest, LevelLimitedLabelling)
{
  // A cube of ones: max 1 without a code stack processes the seed only; its 26 neighbours are
  // linked and labelled, the voxels beyond them are not.
  Stack_Ptr s = noise_mask(5, 5, 5, 1.0, 1);
  const vq_test::Naive_Volume g{5, 5, 5};
  const int seed = static_cast<int>(g.index(2, 2, 2));
  EXPECT_EQ(1, Stack_Label_Object_Level_N(s.get(), nullptr, seed, 1, 3, nullptr, 1, 26));
  for (long z = 0; z < 5; ++z) {
    for (long y = 0; y < 5; ++y) {
      for (long x = 0; x < 5; ++x) {
        const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1 && std::abs(z - 2) <= 1;
        EXPECT_EQ(near ? 3 : 1, s->array[g.index(x, y, z)]);
      }
    }
  }

  // With a code stack, a line coded from one end stops at level max.
  Stack_Ptr line = noise_mask(10, 1, 1, 1.0, 1);
  Stack_Ptr code(Make_Stack(GREY16, 10, 1, 1));
  memset(code->array, 0, 20);
  voxels<uint16_t>(code.get())[0] = 1;
  EXPECT_EQ(4, Stack_Label_Object_Level_N(line.get(), nullptr, 0, 1, 2, code.get(), 4, 6));
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(x < 4 ? x + 1 : 0, voxels<uint16_t>(code.get())[x]);
    EXPECT_EQ(x < 4 ? 2 : 1, line->array[x]);
  }
}

TEST_F(ObjlabelTest, DistanceLimitedLabellingTakesTheFaceNeighboursAtOne)
{
  Stack_Ptr s = noise_mask(7, 7, 7, 1.0, 1);
  const vq_test::Naive_Volume g{7, 7, 7};
  EXPECT_EQ(7, Stack_Label_Object_Dist_N(s.get(), nullptr, static_cast<int>(g.index(3, 3, 3)), 1, 4, 1.0, 26));
  int labelled = 0;
  for (long i = 0; i < 343; ++i) {
    labelled += s->array[i] == 4;
  }
  EXPECT_EQ(7, labelled);

  // A negative flag takes every value but the label; the label is compared as a byte.
  Stack_Ptr t = noise_mask(9, 1, 1, 0.5, 3, 200);
  EXPECT_EQ(5, Stack_Label_Object_Dist_N(t.get(), nullptr, 4, -1, 300, 2.0, 4));
  for (int x = 0; x < 9; ++x) {
    if (x >= 2 && x <= 6) {
      EXPECT_EQ(300 & 255, t->array[x]);
    }
  }
}

TEST_F(ObjlabelTest, RecoveredChordIsAllMinusOne)
{
  Stack_Ptr s = noise_mask(11, 9, 5, 0.6, 5);
  Objlabel_Workspace *ow = New_Objlabel_Workspace();
  ow->chord = Make_3d_IMatrix(11, 9, 5);
  ow->recover_chord = 1;
  size_t first = 0;
  while (s->array[first] != 1) {
    ++first;
  }
  EXPECT_GT(Stack_Label_Object_W(s.get(), static_cast<int>(first), 1, 2, ow), 1);
  for (int i = 0; i < 11 * 9 * 5; ++i) {
    ASSERT_EQ(-1, ow->chord->array[i]);
  }

  // The size filter then relabels a small object's seed voxel only: with minsize beyond every
  // object, each first voxel holds the label and the rest of the object the label it had.
  Stack_Ptr t = noise_mask(11, 9, 5, 0.6, 5);
  const vq_test::Naive_Volume g{11, 9, 5};
  const std::vector<long> comp = vq_test::naive_components(g, 26, [&](long i) { return t->array[i] == 1; });
  ow->init_chord = 1;
  EXPECT_EQ(0, Stack_Label_Large_Objects_W(t.get(), 1, 50, 1000000, ow));
  std::vector<bool> seen(comp.size(), false);
  for (size_t i = 0; i < comp.size(); ++i) {
    if (comp[i] < 0) {
      continue;
    }
    const bool first_voxel = !seen[comp[i]];
    seen[comp[i]] = true;
    EXPECT_EQ(first_voxel ? 50 : 51, t->array[i]) << "voxel " << i;
  }
  Kill_Objlabel_Workspace(ow);
}

// Refusals: nothing changes, the result is 0, and a label equal to the flag returns at all
// (a watchdog ends the child if it would not).
TEST_F(ObjlabelTest, RefusedInputsLeaveTheStackUnchanged)
{
  Stack_Ptr mask = noise_mask(9, 8, 7, 0.5, 9);
  size_t seed = 0;
  while (mask->array[seed] != 1) {
    ++seed;
  }
  const int s = static_cast<int>(seed);
  struct Case {
    const char *name;
    int expected_errno;
    std::function<int(Stack *, IMatrix *)> call;
  };
  const std::vector<Case> cases = {
      {"label equal to the flag", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_N(st, c, s, 1, 1, 26); }},
      {"label 257 on bytes", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_N(st, c, s, 1, 257, 6); }},
      {"level label", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_Level_N(st, c, s, 1, 1, nullptr, 100, 6); }},
      {"distance label", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_Dist_N(st, c, s, 1, 513, 5.0, 6); }},
      {"size filter label", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Large_Objects_N(st, c, 1, 1, 2, 6); }},
      {"largest label + 1", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Largest_Object_N(st, c, 1, 0, 6); }},
      {"seed marks", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Objects_Ns(st, c, 1, 1, 9, 6); }},
      {"seed past the end", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_N(st, c, 9 * 8 * 7, 1, 2, 6); }},
      {"negative seed", ERROR_DATA_VALUE, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_N(st, c, -1, 1, 2, 6); }},
      {"seed on background", ERROR_OTHER, [&](Stack *st, IMatrix *c) { return Stack_Label_Object_N(st, c, s, 0, 2, 6); }},
  };
  for (const Case &c : cases) {
    for (bool with_chord : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (with_chord ? ", chord" : ""));
      EXPECT_EXIT(
          {
            alarm(20);
            Stack_Ptr st = copy(mask.get());
            Chord_Ptr chord = make_chord(st.get());
            errno = 0;
            const int r = c.call(st.get(), with_chord ? chord.get() : nullptr);
            const bool ok = r == 0 && same_stack(st.get(), mask.get()) && errno == c.expected_errno;
            _exit(ok ? 0 : 1);
          },
          testing::ExitedWithCode(0), "");
    }
  }
}

TEST_F(ObjlabelTest, ShortChordIsRefusedAfterTheWarnings)
{
  Stack_Ptr mask = noise_mask(9, 8, 7, 0.5, 9);
  size_t seed = 0;
  while (mask->array[seed] != 1) {
    ++seed;
  }
  Chord_Ptr small(Make_3d_IMatrix(9, 8, 6));
  Chord_Ptr flat(Make_3d_IMatrix(72, 7, 1));
  Stack_Ptr st = copy(mask.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, Stack_Label_Object_N(st.get(), small.get(), static_cast<int>(seed), 1, 2, 26));
  EXPECT_EQ(0, Stack_Label_Objects_N(st.get(), small.get(), 1, 2, 26));
  EXPECT_EQ(2, count_warnings(testing::internal::GetCapturedStderr()));
  EXPECT_TRUE(same_stack(st.get(), mask.get()));
  // A chord of other dims but as many entries is used after the warning.
  testing::internal::CaptureStderr();
  EXPECT_GT(Stack_Label_Objects_N(st.get(), flat.get(), 1, 2, 26), 0);
  EXPECT_EQ(1, count_warnings(testing::internal::GetCapturedStderr()));
}

TEST_F(ObjlabelTest, SeedMarkingLabelsObjectsAndMarksTheirFirstVoxels)
{
  Stack_Ptr mask = noise_mask(13, 11, 6, 0.4, 21);
  const vq_test::Naive_Volume g{13, 11, 6};
  long n = 0;
  const std::vector<long> comp = vq_test::naive_components(g, 18, [&](long i) { return mask->array[i] == 1; }, &n);
  Stack_Ptr s = copy(mask.get());
  EXPECT_EQ(n, Stack_Label_Objects_Ns(s.get(), nullptr, 1, 2, 3, 18));
  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (size_t i = 0; i < comp.size(); ++i) {
    const bool first = comp[i] >= 0 && !seen[comp[i]];
    if (comp[i] >= 0) {
      seen[comp[i]] = true;
    }
    ASSERT_EQ(comp[i] < 0 ? 0 : first ? 3 : 2, s->array[i]);
  }
}

TEST_F(ObjlabelTest, WorkspaceLifecycle)
{
  Objlabel_Workspace *ow = New_Objlabel_Workspace();
  EXPECT_EQ(26, ow->conn);
  EXPECT_EQ(-1, ow->seed);
  EXPECT_EQ(65535, ow->max_label);
  EXPECT_EQ(1, ow->init_chord);
  EXPECT_EQ(0, ow->recover_chord);
  EXPECT_EQ(1, ow->inc_label);
  EXPECT_EQ(nullptr, ow->chord);
  EXPECT_EQ(nullptr, ow->u);
  // An own chord leaves the workspace without one and with init_chord set.
  Stack_Ptr s = noise_mask(6, 5, 4, 0.5, 2);
  ow->init_chord = 0;
  size_t seed = 0;
  while (s->array[seed] != 1) {
    ++seed;
  }
  Stack_Label_Object_W(s.get(), static_cast<int>(seed), 1, 2, ow);
  EXPECT_EQ(nullptr, ow->chord);
  EXPECT_EQ(1, ow->init_chord);
  EXPECT_EQ(static_cast<int>(seed), ow->seed);
  ow->chord = Make_3d_IMatrix(6, 5, 4);
  ow->u = malloc(16);
  Kill_Objlabel_Workspace(ow);
  Kill_Objlabel_Workspace(nullptr);
}

}  // namespace
