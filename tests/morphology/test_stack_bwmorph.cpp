// Structuring elements, hit-or-miss, erosion, dilation and the perimeter mask against the plain
// voxel-by-voxel oracles of naive_morph.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "naive_morph.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_stack_bwmorph.h"

namespace {

using vq_test::Naive_Element;
using vq_test::Naive_Grid;
using vq_test::Stack_Ptr;

// Tests structuring elements and the binary operations that use them by comparing library results
// with plain voxel-by-voxel oracles and with small cases worked by hand. A table of named elements
// is crossed with a table of random volumes; each pair is run with separate buffers and often in
// place, against an expected result computed beforehand. The library also reports through stderr,
// stdout and errno, so tests capture these streams and in places check their exact text. Elements
// are held by the owning pointer built on this deleter, which lets the fixture compare the number
// in use before and after a test.
struct Se_Killer {
  void operator()(Struct_Element *se) const { Kill_Struct_Element(se); }
};
using Se_Ptr = std::unique_ptr<Struct_Element, Se_Killer>;

// Records the number of structuring elements in use before each test and expects the same number
// afterwards, so an element that a test or the library fails to release is reported.
class BwmorphTest : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    vq_test::Pool_Balanced_Test::SetUp();
    elements_ = Se_Usage();
  }
  void TearDown() override
  {
    // Runs after the test body has ended and its owning pointers have released their elements, so
    // what is still counted here was left behind.
    EXPECT_EQ(elements_, Se_Usage()) << "structuring elements in use changed";
    vq_test::Pool_Balanced_Test::TearDown();
  }

 private:
  int elements_ = 0;
};

// Draws each voxel as nonzero with the given density and then picks its value from 1 to values -
// 1; the default of 2 gives a 0/1 mask. values must be at least 2, or the range of the second draw
// is empty.
Stack_Ptr noise(int w, int h, int d, double density, uint32_t seed, int values = 2)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  std::uniform_int_distribution<int> value(1, values - 1);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    s->array[i] = on(rng) ? static_cast<uint8_t>(value(rng)) : 0;
  }
  return s;
}

// Copies one byte per voxel, so it suits GREY stacks. Being a copy, it keeps the input values when
// the stack is later changed in place.
std::vector<uint8_t> bytes(const Stack *s) { return {s->array, s->array + vq_test::voxel_count(s)}; }

Naive_Grid grid(const Stack *s) { return {s->width, s->height, s->depth}; }

// Hands the oracle the same entries in the same order, repeated offsets included.
std::vector<Naive_Element> naive_se(const Struct_Element *se)
{
  std::vector<Naive_Element> v;
  for (int i = 0; i < se->size; ++i) {
    v.push_back({se->offset[i][0], se->offset[i][1], se->offset[i][2], se->mask[i]});
  }
  return v;
}

// Turns an element into tuples so that one comparison covers offsets, masks and their order.
std::vector<std::tuple<int, int, int, int>> entries(const Struct_Element *se)
{
  std::vector<std::tuple<int, int, int, int>> v;
  for (int i = 0; i < se->size; ++i) {
    v.emplace_back(se->offset[i][0], se->offset[i][1], se->offset[i][2], se->mask[i]);
  }
  return v;
}

// Builds an element from a list as it stands, without sorting or removing repeats, so tests can
// form shapes that the constructors do not offer. The caller owns the result.
Struct_Element *custom_se(const std::vector<Naive_Element> &v)
{
  Struct_Element *se = New_Se(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) {
    se->offset[i][0] = v[i].dx;
    se->offset[i][1] = v[i].dy;
    se->offset[i][2] = v[i].dz;
    se->mask[i] = v[i].mask;
  }
  return se;
}

// The size is compared first because the voxel comparison takes its extent from the stack and
// would otherwise read past a shorter expected vector.
testing::AssertionResult same_voxels(const std::vector<uint8_t> &expected, const Stack *s)
{
  if (expected.size() != vq_test::voxel_count(s)) {
    return testing::AssertionFailure() << "size differs";
  }
  return vq_test::volumes_equal(expected.data(), s->array, s->width, s->height, s->depth);
}

// Elements used across the comparisons: every constructor and two without the origin.
struct Named_Se {
  const char *name;
  // A function and not a finished element: each use gets a fresh one that it owns, and nothing is
  // allocated when the table itself is set up.
  Struct_Element *(*make)();
};

// Later tests pick entries by position: 0 to 9 and 15 are the ones whose masks are all 1, as the
// fast operations require there. Add new shapes at the end, or adjust those lists.
const Named_Se shapes[] = {
    {"ball 1", [] { return Make_Ball_Se(1); }},
    {"ball 2", [] { return Make_Ball_Se(2); }},
    {"disc 2", [] { return Make_Disc_Se(2); }},
    {"ring 1-2", [] { return Make_Ring_Se(1, 2); }},
    {"cuboid 3x3x3", [] { return Make_Cuboid_Se(3, 3, 3); }},
    {"cuboid 4x2x3", [] { return Make_Cuboid_Se(4, 2, 3); }},
    {"rect 5x2", [] { return Make_Rect_Se(5, 2); }},
    {"cross 2d", [] { return Make_Cross_Se(1); }},
    {"cross 3d", [] { return Make_Cross_Se(0); }},
    {"zline 4", [] { return Make_Zline_Se(4); }},
    {"corner 1", [] { return Make_Corner_Se_2D(1); }},
    {"corner 2", [] { return Make_Corner_Se_2D(2); }},
    {"corner 3", [] { return Make_Corner_Se_2D(3); }},
    {"corner 4", [] { return Make_Corner_Se_2D(4); }},
    {"shift without origin", [] { return custom_se({{2, 0, 0, 1}, {0, 1, 1, 0}}); }},
    {"far element", [] { return custom_se({{0, 0, 0, 1}, {40, -1, 0, 1}}); }},
};

TEST_F(BwmorphTest, ShapesHoldTheirDefinitionInLoopOrder)
{
  struct Case {
    const char *name;
    Struct_Element *se;
    int r;      // the extent that the loops run over
    bool in3d;  // dz runs too
    // States which offsets belong to the shape, independently of how the library builds it. Even
    // sizes reach one further on the negative side: a size of 4 covers -2 to 1, and 2 covers -1 to
    // 0.
    bool (*member)(int dx, int dy, int dz);
  } cases[] = {
      {"ball 0", Make_Ball_Se(0), 0, true, [](int x, int y, int z) { return x * x + y * y + z * z <= 0; }},
      {"ball 3", Make_Ball_Se(3), 3, true, [](int x, int y, int z) { return x * x + y * y + z * z <= 9; }},
      {"disc 0", Make_Disc_Se(0), 0, false, [](int x, int y, int) { return x * x + y * y <= 0; }},
      {"disc 4", Make_Disc_Se(4), 4, false, [](int x, int y, int) { return x * x + y * y <= 16; }},
      {"ring 2-3", Make_Ring_Se(2, 3), 3, false,
       [](int x, int y, int) { return x * x + y * y >= 4 && x * x + y * y <= 9; }},
      {"ring 2-1", Make_Ring_Se(2, 1), 1, false, [](int, int, int) { return false; }},
      {"cuboid 4x1x1", Make_Cuboid_Se(4, 1, 1), 2, true,
       [](int x, int y, int z) { return x >= -2 && x <= 1 && y == 0 && z == 0; }},
      {"cuboid 3x2x5", Make_Cuboid_Se(3, 2, 5), 2, true,
       [](int x, int y, int z) { return x >= -1 && x <= 1 && y >= -1 && y <= 0 && z >= -2 && z <= 2; }},
      {"rect 2x3", Make_Rect_Se(2, 3), 1, false, [](int x, int y, int) { return x >= -1 && x <= 0 && y >= -1; }},
      {"zline 4", Make_Zline_Se(4), 2, true, [](int x, int y, int z) { return x == 0 && y == 0 && z >= -2 && z <= 1; }},
      {"zline 0", Make_Zline_Se(0), 1, true, [](int, int, int) { return false; }},
      {"ball -1", Make_Ball_Se(-1), 1, true, [](int, int, int) { return false; }},
      {"cuboid 0x3x3", Make_Cuboid_Se(0, 3, 3), 1, true, [](int, int, int) { return false; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the element made in the table, so each one is released at the end of its turn.
    Se_Ptr se(c.se);
    std::vector<std::tuple<int, int, int, int>> expected;
    const int zr = c.in3d ? c.r : 0;
    // Runs z outermost and x innermost. The vectors are compared entry by entry, so an element
    // with the right offsets in another order fails too.
    for (int dz = -zr; dz <= zr; ++dz) {
      for (int dy = -c.r; dy <= c.r; ++dy) {
        for (int dx = -c.r; dx <= c.r; ++dx) {
          if (c.member(dx, dy, dz)) {
            expected.emplace_back(dx, dy, dz, 1);
          }
        }
      }
    }
    EXPECT_EQ(expected, entries(se.get()));
  }
}

TEST_F(BwmorphTest, CornerAndCrossTables)
{
  using E = std::vector<std::tuple<int, int, int, int>>;
  // A mask of 1 asks for foreground at that offset and 0 for background. Offsets that are not
  // listed are left open, such as the three corners missing from the first table.
  const E corners[4] = {
      {{0, -1, 0, 1}, {-1, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {-1, 1, 0, 0}, {0, 1, 0, 0}},
      {{0, -1, 0, 1}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}},
      {{0, -1, 0, 0}, {1, -1, 0, 0}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 1}},
      {{-1, -1, 0, 0}, {0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}},
  };
  for (int orient = 1; orient <= 4; ++orient) {
    Se_Ptr se(Make_Corner_Se_2D(orient));
    EXPECT_EQ(corners[orient - 1], entries(se.get())) << "orient " << orient;
  }
  for (int bad : {0, 5, -1}) {
    // Cleared first so that the code checked below must come from this call. A bad orientation
    // yields a null pointer, a warning and an error code, and does not end the program.
    errno = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, Make_Corner_Se_2D(bad));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Warning: "));
    EXPECT_EQ(ERROR_DATA_VALUE, errno);
  }
  Se_Ptr c2(Make_Cross_Se(1)), c3(Make_Cross_Se(0));
  // An argument of 1 gives the flat cross of five voxels, and 0 adds the two z neighbours at the
  // end. The origin comes first, so this order is not that of a plain scan.
  EXPECT_EQ((E{{0, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}}), entries(c2.get()));
  EXPECT_EQ((E{{0, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}}),
            entries(c3.get()));
}

TEST_F(BwmorphTest, PrintAndUsage)
{
  // Taken as a baseline, so the test looks at differences and does not depend on elements that may
  // already be in use.
  const int before = Se_Usage();
  Struct_Element *se = Make_Corner_Se_2D(3);
  EXPECT_EQ(before + 1, Se_Usage());
  testing::internal::CaptureStdout();
  Print_Se(se);
  EXPECT_EQ("size: 6\n[0, -1, 0]: 0\n[1, -1, 0]: 0\n[-1, 0, 0]: 1\n[0, 0, 0]: 1\n[1, 0, 0]: 0\n[0, 1, 0]: 1\n",
            testing::internal::GetCapturedStdout());
  Free_Se(se);
  EXPECT_EQ(before, Se_Usage());
  // Both ways of releasing an element accept null and leave the count alone.
  Free_Se(nullptr);
  Kill_Struct_Element(nullptr);
  EXPECT_EQ(before, Se_Usage());
}

TEST_F(BwmorphTest, ElementToStackAndBack)
{
  // Drawing this element writes its masks into a 3x3 stack and puts 2 where it says nothing: its
  // first row has an entry at dx = 0 alone and so reads 2, 1, 2.
  Se_Ptr corner(Make_Corner_Se_2D(1));
  Stack_Ptr drawn(Se_To_Stack(corner.get()));
  ASSERT_NE(nullptr, drawn);
  EXPECT_EQ(GREY, drawn->kind);
  EXPECT_EQ(3, drawn->width);
  EXPECT_EQ(3, drawn->height);
  EXPECT_EQ(1, drawn->depth);
  // (dx, dy) = (-1,-1), (1,-1), (1,1) are not covered.
  const std::vector<uint8_t> expected = {2, 1, 2, 0, 1, 1, 0, 0, 2};
  EXPECT_TRUE(same_voxels(expected, drawn.get()));

  for (const Named_Se &shape : shapes) {
    SCOPED_TRACE(shape.name);
    Se_Ptr se(shape.make());
    Stack_Ptr s(Se_To_Stack(se.get()));
    // Starts from 0 and not from the first offset, so the box includes the origin even for an
    // element without it. The cuboid 4x2x3 has its lowest corner at (-2, -1, -1), which puts the
    // centre at (2, 1, 1) in the drawn stack.
    int lo[3] = {0, 0, 0};
    for (int i = 0; i < se->size; ++i) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], se->offset[i][k]);
      }
    }
    const int center[3] = {-lo[0], -lo[1], -lo[2]};
    // With 0 as the last argument voxels of 0 and 1 both become entries, each with its value as
    // mask; with 1 only the voxels of 1 do. Cells of 2 are dropped either way, which makes the
    // round trip exact.
    Se_Ptr all(Stack_To_Se(s.get(), center, 0));
    Se_Ptr ones(Stack_To_Se(s.get(), center, 1));
    auto expected_all = entries(se.get());
    // Reading a stack back yields entries in scan order, by z, then y, then x. The original list
    // has to be sorted the same way, because the crosses, for one, begin with the origin.
    std::sort(expected_all.begin(), expected_all.end(), [](const auto &a, const auto &b) {
      return std::make_tuple(std::get<2>(a), std::get<1>(a), std::get<0>(a)) <
             std::make_tuple(std::get<2>(b), std::get<1>(b), std::get<0>(b));
    });
    std::vector<std::tuple<int, int, int, int>> expected_ones;
    std::copy_if(expected_all.begin(), expected_all.end(), std::back_inserter(expected_ones),
                 [](const auto &e) { return std::get<3>(e) == 1; });
    EXPECT_EQ(expected_all, entries(all.get()));
    EXPECT_EQ(expected_ones, entries(ones.get()));
  }
}

TEST_F(BwmorphTest, RefusedElementConversions)
{
  Stack_Ptr twos(Make_Stack(GREY, 2, 2, 1));
  // Voxels of 2 are neither 0 nor 1, so the conversion finds nothing to turn into an entry.
  memset(twos->array, 2, 4);
  Stack_Ptr wide(Make_Stack(GREY16, 2, 2, 1));
  memset(wide->array, 0, 8);
  Stack_Ptr fine(Make_Stack(GREY, 2, 2, 1));
  memset(fine->array, 1, 4);
  Se_Ptr empty(New_Se(0));
  // The calls return pointers to different types; casting them to void pointers lets one table and
  // one null check serve both directions.
  struct Case {
    const char *name;
    std::function<void *()> call;
    int code;
  } cases[] = {
      {"null stack", [] { return static_cast<void *>(Stack_To_Se(nullptr, nullptr, 0)); }, ERROR_POINTER_NULL},
      {"GREY16", [&] { return static_cast<void *>(Stack_To_Se(wide.get(), nullptr, 0)); }, ERROR_DATA_COMPTB},
      {"no 0 or 1", [&] { return static_cast<void *>(Stack_To_Se(twos.get(), nullptr, 1)); }, ERROR_DATA_VALUE},
      {"set 2", [&] { return static_cast<void *>(Stack_To_Se(fine.get(), nullptr, 2)); }, EXCEPTION_THROWN},
      {"empty element", [&] { return static_cast<void *>(Se_To_Stack(empty.get())); }, ERROR_DATA_VALUE},
      {"null element", [] { return static_cast<void *>(Se_To_Stack(nullptr)); }, ERROR_DATA_VALUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, c.call());
    // The whole text is compared, so a second warning or another message fails as well. errno was
    // cleared before the call, so an old code cannot satisfy the check after it.
    EXPECT_EQ("Warning: " + std::string(vq_errmsg(c.code)) + "\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.code, errno);
  }
  // A null centre reads offsets from the origin.
  Se_Ptr se(Stack_To_Se(fine.get(), nullptr, 1));
  // The offsets are then the voxel coordinates themselves, from (0, 0) to (1, 1).
  EXPECT_EQ((std::vector<std::tuple<int, int, int, int>>{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}),
            entries(se.get()));
}

// Describes one random input. With values at 3, voxels of 2 appear beside the usual 0 and 1, which
// shows how an operation treats values outside a plain mask.
struct Volume {
  int w, h, d;
  double density;
  int values;  // voxel values 0 .. values - 1
};

// Covers a single plane, a width of one voxel and a volume with the value 2. The widest is 23, so
// the element with an offset of 40 reaches outside all of them.
const Volume volumes[] = {
    {17, 13, 9, 0.7, 2}, {23, 11, 5, 0.3, 2}, {9, 8, 1, 0.6, 2}, {12, 10, 6, 0.6, 3}, {1, 7, 6, 0.6, 2},
};

TEST_F(BwmorphTest, HitmissAndErodeMatchTheOracle)
{
  for (const Named_Se &shape : shapes) {
    Se_Ptr se(shape.make());
    int vi = 0;
    for (const Volume &v : volumes) {
      SCOPED_TRACE(std::string(shape.name) + ", volume " + std::to_string(vi));
      Stack_Ptr in = noise(v.w, v.h, v.d, v.density, 100 + vi++, v.values);
      // Computed once from a copy of the input and used for the hit-or-miss, the erosion and the
      // in-place erosion, which must all agree.
      const std::vector<uint8_t> expected = vq_test::naive_hitmiss(grid(in.get()), bytes(in.get()), naive_se(se.get()));
      Stack_Ptr out(Make_Stack(GREY, v.w, v.h, v.d));
      const int changed = Stack_Hitmiss(in.get(), out.get(), se.get());
      EXPECT_TRUE(same_voxels(expected, out.get()));
      // The return value must be nonzero exactly when some output voxel differs from the input.
      // Without an output stack the call still has to return the same value.
      EXPECT_EQ(expected != bytes(in.get()), changed != 0);
      EXPECT_EQ(changed, Stack_Hitmiss(in.get(), nullptr, se.get()));

      testing::internal::CaptureStderr();
      Stack_Ptr eroded(Stack_Erode(in.get(), nullptr, se.get()));
      const std::string warnings = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(same_voxels(expected, eroded.get()));
      // Erosion is expected to warn once for each entry with mask 0, so the number of such entries
      // must equal the number of warning lines counted below.
      const long zeros = std::count(se->mask, se->mask + se->size, 0);
      size_t lines = 0;
      for (size_t p = warnings.find("Warning: "); p != std::string::npos; p = warnings.find("Warning: ", p + 1)) {
        ++lines;
      }
      EXPECT_EQ(static_cast<size_t>(zeros), lines);

      // An erosion that read voxels it had already overwritten would differ from the expected
      // result here, where input and output share one array.
      Stack_Ptr inplace(Copy_Stack(in.get()));
      testing::internal::CaptureStderr();
      EXPECT_EQ(inplace.get(), Stack_Erode(inplace.get(), inplace.get(), se.get()));
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(same_voxels(expected, inplace.get())) << "in place";
    }
  }
}

// The box-count shortcut changes no result: for elements of masks 1 (odd or even box sizes) it
// erodes 0/1 masks as the hit-or-miss transform does, and it only ever clears voxels of value 1.
TEST_F(BwmorphTest, FastErosionEqualsErosion)
{
  // The sparse ones leave most of a box that is not centred on the origin uncovered, so the counts
  // decide only when taken over the element's own box; the far element's box is wider than the
  // stacks.
  const Named_Se ones[] = {
      shapes[0], shapes[1], shapes[2], shapes[3], shapes[4], shapes[5], shapes[6], shapes[7], shapes[8], shapes[9],
      {"sparse uneven box", [] { return custom_se({{-2, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {1, 1, 1, 1}}); }},
      {"sparse one-sided box", [] { return custom_se({{0, 0, 0, 1}, {0, -3, 0, 1}, {2, 0, 0, 1}}); }},
      shapes[15],
  };
  for (const Named_Se &shape : ones) {
    Se_Ptr se(shape.make());
    int vi = 0;
    for (const Volume &v : volumes) {
      SCOPED_TRACE(std::string(shape.name) + ", volume " + std::to_string(vi));
      // The name test asks whether the name begins with "sparse"; those elements get a density
      // higher by 0.25, so that more voxels have a full enough neighbourhood to stay.
      Stack_Ptr in = noise(v.w, v.h, v.d, v.density + (std::string(shape.name).rfind("sparse", 0) == 0 ? 0.25 : 0), 300 + vi++, v.values);
      std::vector<uint8_t> expected = vq_test::naive_hitmiss(grid(in.get()), bytes(in.get()), naive_se(se.get()));
      for (size_t i = 0; i < expected.size(); ++i) {
        // The oracle writes 0 for a voxel of 2 under a mask of 1 at the origin, but the fast form
        // leaves such voxels alone. Only voxels of 1 take the oracle's answer; 0 and 2 keep their
        // values.
        expected[i] = in->array[i] == 1 ? expected[i] : in->array[i];
      }
      testing::internal::CaptureStdout();
      Stack_Ptr fast(Stack_Erode_Fast(in.get(), nullptr, se.get()));
      const std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_TRUE(same_voxels(expected, fast.get()));
      // The box again includes the origin. The uneven sparse element spans x from -2 to 1, y from
      // 0 to 1 and z from -1 to 1, so its volume is 4 * 2 * 3 = 24 against 5 entries.
      int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
      for (int i = 0; i < se->size; ++i) {
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], se->offset[i][k]);
          hi[k] = std::max(hi[k], se->offset[i][k]);
        }
      }
      const int volume = (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
      const std::string head = "bound: " + std::to_string(volume) + "\nthre: " + std::to_string(se->size) + "\n";
      // Only the start of the output is fixed in general, because further lines may follow for
      // voxels that needed their elements tested.
      EXPECT_EQ(head, printed.substr(0, head.size()));
      // When the entries fill the box, as 27 do for the 3x3x3 cuboid, the count alone settles each
      // voxel and nothing more may be printed.
      if (se->size == volume) {
        EXPECT_EQ(head, printed) << "a full box is decided by its count";
      }

      Stack_Ptr inplace(Copy_Stack(in.get()));
      testing::internal::CaptureStdout();
      Stack_Erode_Fast(inplace.get(), inplace.get(), se.get());
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(same_voxels(expected, inplace.get())) << "in place";
    }
  }
}

// Hand-worked cases of the count rules: a voxel whose box count is below the element count goes
// without its element test (so a repeated offset can clear a voxel that the test would keep), and
// one whose count reaches the element count but not the box volume is tested and reported.
TEST_F(BwmorphTest, FastErosionCountRules)
{
  // In the first case voxel 0 sees 1, 0, 1 in its box: a count of 2 is below the 3 entries, so it
  // is cleared although both offsets it names hold 1. In the second, the centre counts 8 of 9,
  // passes the element test and stays, while its upper and left neighbours touch the 0 and go.
  struct Case {
    const char *name;
    std::vector<Naive_Element> se;
    int w, h;
    std::vector<uint8_t> in, expected;
    const char *printed;
  } cases[] = {
      {"repeated offset", {{0, 0, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 1}}, 6, 1, {1, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1},
       "bound: 3\nthre: 3\n"},
      {"cross in a 3x3 plane", {{0, -1, 0, 1}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, 3, 3,
       {0, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 1, 1, 1, 1, 1}, "bound: 9\nthre: 5\npixel off\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stack_Ptr in(Make_Stack(GREY, c.w, c.h, 1));
    memcpy(in->array, c.in.data(), c.in.size());
    Se_Ptr se(custom_se(c.se));
    testing::internal::CaptureStdout();
    Stack_Ptr out(Stack_Erode_Fast(in.get(), nullptr, se.get()));
    // The report line is expected once, although two voxels are cleared in the cross case.
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
    EXPECT_TRUE(same_voxels(c.expected, out.get()));
  }
}

TEST_F(BwmorphTest, FastErosionWarnsAboutTheBox)
{
  // The warnings field counts what one call must print: one for a box that leaves out the origin
  // on some axis and one for an entry with mask 0, so the last case has both.
  struct Case {
    const char *name;
    std::vector<Naive_Element> se;
    int warnings;
  } cases[] = {
      {"centred", {{-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}}, 0},
      {"above the origin", {{1, 0, 0, 1}, {2, 0, 0, 1}}, 1},
      {"below the origin", {{0, -2, 0, 1}, {0, -1, 0, 1}}, 1},
      {"mask 0 and off the origin", {{0, 0, 2, 0}, {0, 0, 3, 1}}, 2},
  };
  Stack_Ptr in = noise(8, 8, 8, 0.8, 5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Se_Ptr se(custom_se(c.se));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Stack_Ptr out(Stack_Erode_Fast(in.get(), nullptr, se.get()));
    testing::internal::GetCapturedStdout();
    std::string expected;
    for (int i = 0; i < c.warnings; ++i) {
      // The full text is built up and compared, so both a missing and an extra warning fail. The
      // printed counts on stdout are captured and dropped.
      expected += "Warning: " + std::string(vq_errmsg(EXCEPTION_THROWN)) + "\n";
    }
    EXPECT_EQ(expected, testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ(nullptr, Stack_Erode_Fast(nullptr, nullptr, nullptr));
}

TEST_F(BwmorphTest, DilationMatchesTheOracle)
{
  for (const Named_Se &shape : shapes) {
    Se_Ptr se(shape.make());
    int vi = 0;
    for (const Volume &v : volumes) {
      SCOPED_TRACE(std::string(shape.name) + ", volume " + std::to_string(vi));
      // A third of the usual density, because dilation of a dense volume would fill it almost
      // completely and hide differences.
      Stack_Ptr in = noise(v.w, v.h, v.d, v.density / 3, 500 + vi++, v.values);
      const Naive_Grid g = grid(in.get());
      // The last argument decides by voxel index which voxels may spread; here all may, and the
      // region runs below pass a narrower rule.
      const std::vector<uint8_t> expected =
          vq_test::naive_dilate(g, bytes(in.get()), naive_se(se.get()), [](long) { return true; });
      // One capture spans the plain, region and in-place calls; the warnings themselves are not
      // checked in this test.
      testing::internal::CaptureStderr();
      Stack_Ptr out(Stack_Dilate(in.get(), nullptr, se.get()));
      EXPECT_TRUE(same_voxels(expected, out.get()));

      // Regions 1 and 2 among the values 0..3: only the one asked for spreads.
      Stack_Ptr region = noise(v.w, v.h, v.d, 0.75, 600 + vi, 4);
      // The input stays the same for both labels; what changes is which of its voxels may spread.
      // The result goes into a given stack, whose pointer must come back.
      for (const int label : {1, 2}) {
        const std::vector<uint8_t> rexpected = vq_test::naive_dilate(
            g, bytes(in.get()), naive_se(se.get()), [&](long i) { return region->array[i] == label; });
        Stack_Ptr given(Make_Stack(GREY, v.w, v.h, v.d));
        EXPECT_EQ(given.get(), Stack_Dilate_Rm(in.get(), given.get(), se.get(), region.get(), label));
        EXPECT_TRUE(same_voxels(rexpected, given.get())) << "region " << label;
      }

      Stack_Ptr inplace(Copy_Stack(in.get()));
      Stack_Dilate(inplace.get(), inplace.get(), se.get());
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(same_voxels(expected, inplace.get())) << "in place";
    }
  }
}

// Dilate_Fast is the complement of the fast erosion of the complement: a voxel becomes 1 when it
// or an element's voxel inside the stack is nonzero.
TEST_F(BwmorphTest, FastDilationIsTheDualOfFastErosion)
{
  // A selection of elements with masks of 1. The 4x2x3 cuboid and the z line of 4 are not
  // symmetric, so adding the offsets with the wrong sign would show.
  const Named_Se ones[] = {shapes[0], shapes[3], shapes[5], shapes[7], shapes[9]};
  for (const Named_Se &shape : ones) {
    Se_Ptr se(shape.make());
    int vi = 0;
    for (const Volume &v : volumes) {
      SCOPED_TRACE(std::string(shape.name) + ", volume " + std::to_string(vi));
      Stack_Ptr in = noise(v.w, v.h, v.d, v.density / 4, 700 + vi++, v.values);
      const Naive_Grid g = grid(in.get());
      std::vector<uint8_t> expected(vq_test::voxel_count(in.get()));
      for (long z = 0; z < g.d; ++z) {
        for (long y = 0; y < g.h; ++y) {
          for (long x = 0; x < g.w; ++x) {
            // Starts from the voxel's own value, so foreground is kept even for an element without
            // the origin, such as the ring.
            bool any = in->array[g.at(x, y, z)] != 0;
            for (int i = 0; i < se->size; ++i) {
              // The offsets are added, not mirrored: with the z line of 4, voxel z is set by
              // foreground from z - 2 to z + 1. The inside test stands first so that no index
              // outside the stack is read.
              const long ex = x + se->offset[i][0], ey = y + se->offset[i][1], ez = z + se->offset[i][2];
              any = any || (g.inside(ex, ey, ez) && in->array[g.at(ex, ey, ez)] != 0);
            }
            expected[g.at(x, y, z)] = any;
          }
        }
      }
      testing::internal::CaptureStdout();
      Stack_Ptr out(Stack_Dilate_Fast(in.get(), nullptr, se.get()));
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(same_voxels(expected, out.get()));
    }
  }
  EXPECT_EQ(nullptr, Stack_Dilate_Fast(nullptr, nullptr, nullptr));
}

// Random values, each voxel on its own or, with block > 1, constant over block^3 cubes, so that
// most foreground voxels have only neighbours of their own value and only the border can mark them.
template <typename T>
Stack_Ptr valued(int w, int h, int d, uint32_t seed, int block = 1)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w, h, d));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, 9);
  T *p = vq_test::voxels<T>(s.get());
  // Holds one draw per voxel even when blocks make fewer necessary, so the draws depend on the
  // size and the seed but not on the block or the voxel type.
  std::vector<int> cells(static_cast<size_t>(w * h * d));
  for (int &c : cells) {
    c = pick(rng);
  }
  // Dividing the coordinates by the block size maps a cube of voxels to one cell: with block 3, x
  // = 3, 4 and 5 all use cell 1 along that axis.
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    const int x = static_cast<int>(i % w) / block, y = static_cast<int>(i / w % h) / block,
              z = static_cast<int>(i / (static_cast<size_t>(w) * h)) / block;
    const int r = cells[static_cast<size_t>(x + w * (y + h * z))];
    // Floating types get 0 for four draws in ten and 1.5, -2, 2.5 or NaN for the rest; integer
    // types get 0 for five, then 1 or 3. Two different foreground values let the test see how
    // unequal neighbours are treated.
    if constexpr (std::is_floating_point_v<T>) {
      p[i] = r < 4 ? T(0) : r < 7 ? T(1.5) : r < 8 ? T(-2) : r < 9 ? T(2.5) : std::numeric_limits<T>::quiet_NaN();
    } else {
      p[i] = static_cast<T>(r < 5 ? 0 : r < 8 ? 1 : 3);
    }
  }
  return s;
}

// Compares the perimeter of one random stack with the oracle for all five neighbourhoods. The
// input is built once and read by each run, so the library must leave it unchanged when no output
// is given.
template <typename T>
void check_perimeter(int w, int h, int d, uint32_t seed, int block = 1)
{
  Stack_Ptr in = valued<T>(w, h, d, seed, block);
  const Naive_Grid g{w, h, d};
  const T *p = vq_test::voxels<T>(in.get());
  const std::vector<T> v(p, p + vq_test::voxel_count(in.get()));
  for (int conn : {4, 6, 8, 18, 26}) {
    SCOPED_TRACE("kind " + std::to_string(in->kind) + ", conn " + std::to_string(conn) + ", " + std::to_string(w) +
                 "x" + std::to_string(h) + "x" + std::to_string(d) + ", block " + std::to_string(block));
    // Tells the oracle what counts as foreground: above 0 for floating types, which rules out -2
    // and NaN, and nonzero for integers.
    const std::vector<uint8_t> expected = vq_test::naive_perimeter(g, v, conn, [](T a) {
      if constexpr (std::is_floating_point_v<T>) {
        return a > 0;
      } else {
        return a != 0;
      }
    });
    Stack_Ptr out(Stack_Perimeter(in.get(), nullptr, conn));
    // A fatal check, because the comparison that follows reads one byte per voxel and would be
    // meaningless for another kind.
    ASSERT_EQ(GREY, out->kind);
    EXPECT_TRUE(same_voxels(expected, out.get()));
  }
}

TEST_F(BwmorphTest, PerimeterMatchesTheOracleForEveryKind)
{
  // Includes a single plane, a width of one, and a 2x2x2 stack in which each voxel lies on the
  // border.
  for (const auto &[w, h, d] : {std::tuple{13, 9, 7}, std::tuple{5, 6, 1}, std::tuple{1, 4, 3}, std::tuple{2, 2, 2}}) {
    check_perimeter<uint8_t>(w, h, d, 11);
    check_perimeter<uint16_t>(w, h, d, 12);
    check_perimeter<float>(w, h, d, 13);
    check_perimeter<double>(w, h, d, 14);
  }
  for (const auto &[w, h, d] : {std::tuple{16, 14, 11}, std::tuple{12, 9, 1}, std::tuple{7, 8, 4}}) {
    check_perimeter<uint8_t>(w, h, d, 21, 3);
    check_perimeter<uint16_t>(w, h, d, 22, 4);
    check_perimeter<float>(w, h, d, 23, 3);
    check_perimeter<double>(w, h, d, 24, 4);
  }
  // In place on a GREY stack.
  Stack_Ptr in = valued<uint8_t>(9, 8, 7, 15);
  // Computed into a new stack before the in-place call, which then replaces the input by its own
  // perimeter.
  Stack_Ptr expected(Stack_Perimeter(in.get(), nullptr, 18));
  Stack_Perimeter(in.get(), in.get(), 18);
  EXPECT_TRUE(vq_test::volumes_equal(expected->array, in->array, 9, 8, 7));
}

// The change report compares the written values with the input's own values: a voxel of 2 that
// becomes 1 is a change, an unchanged 0/1 mask is none.
TEST_F(BwmorphTest, HitmissReportsChangesAgainstTheInputValues)
{
  // A mask is met by equality, so a voxel of 2 meets neither 0 nor 1, and offsets outside the row
  // are ignored. In "2 read as 1" voxel 0 has a 0 to its right and gives 1, voxel 1 has a 2 and
  // gives 0, and voxel 2 has nothing there and gives 1.
  struct Case {
    const char *name;
    std::vector<uint8_t> in;
    std::vector<Naive_Element> se;
    std::vector<uint8_t> out;
    int changed;
  } cases[] = {
      {"origin only, 0/1 mask", {0, 1, 1, 0}, {{0, 0, 0, 1}}, {0, 1, 1, 0}, 0},
      {"origin only, a 2", {0, 1, 2, 0}, {{0, 0, 0, 1}}, {0, 1, 0, 0}, 1},
      {"background origin", {0, 1, 1, 0}, {{0, 0, 0, 0}}, {1, 0, 0, 1}, 1},
      {"row of three, outside ignored", {1, 1, 1, 1}, {{-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}}, {1, 1, 1, 1}, 0},
      {"2 read as 1", {2, 0, 2}, {{1, 0, 0, 0}}, {1, 0, 1}, 1},
      {"first row of a column", {1, 0, 1}, {{1, 0, 0, 0}}, {1, 0, 1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int w = static_cast<int>(c.in.size());
    Stack_Ptr in(Make_Stack(GREY, w, 1, 1));
    memcpy(in->array, c.in.data(), c.in.size());
    Se_Ptr se(custom_se(c.se));
    Stack_Ptr out(Make_Stack(GREY, w, 1, 1));
    EXPECT_EQ(c.changed, Stack_Hitmiss(in.get(), out.get(), se.get()));
    EXPECT_TRUE(same_voxels(c.out, out.get()));
    EXPECT_EQ(c.changed, Stack_Hitmiss(in.get(), nullptr, se.get()));
    // Runs the oracle on the same cases, so the random comparisons above rest on an oracle that
    // agrees with results worked by hand.
    EXPECT_EQ(c.out, vq_test::naive_hitmiss(grid(in.get()), c.in, c.se)) << "hand-worked case";
  }
}

TEST_F(BwmorphTest, EdgeCases)
{
  // Dilation of a stack without foreground leaves it unchanged.
  Stack_Ptr empty(Make_Stack(GREY, 6, 5, 4));
  memset(empty->array, 0, 120);
  Se_Ptr ball(Make_Ball_Se(2));
  Stack_Ptr d0(Stack_Dilate(empty.get(), nullptr, ball.get()));
  EXPECT_TRUE(same_voxels(bytes(empty.get()), d0.get()));

  // A single voxel dilated by the 2D cross gives the five-voxel cross.
  Stack_Ptr one(Make_Stack(GREY, 5, 5, 3));
  memset(one->array, 0, 75);
  // Index 2 + 5 * (2 + 5 * 1) = 37 is the centre of the middle plane. The flat cross must not
  // spread into planes 0 and 2, which the expected vector keeps at 0.
  one->array[2 + 5 * (2 + 5 * 1)] = 1;
  Se_Ptr cross(Make_Cross_Se(1));
  Stack_Ptr d1(Stack_Dilate(one.get(), nullptr, cross.get()));
  std::vector<uint8_t> expected(75, 0);
  for (const auto &[x, y] : {std::pair{2, 2}, std::pair{1, 2}, std::pair{3, 2}, std::pair{2, 1}, std::pair{2, 3}}) {
    expected[x + 5 * (y + 5 * 1)] = 1;
  }
  EXPECT_TRUE(same_voxels(expected, d1.get()));

  // Erosion by the 3x3x3 cuboid keeps a face voxel whose inside neighbours are all 1.
  Stack_Ptr full(Make_Stack(GREY, 4, 4, 4));
  memset(full->array, 1, 64);
  Se_Ptr cube(Make_Cuboid_Se(3, 3, 3));
  Stack_Ptr e(Stack_Erode(full.get(), nullptr, cube.get()));
  // A corner voxel has just 8 of the 27 offsets inside the stack; those outside do not count
  // against it, so the full cube is unchanged.
  EXPECT_TRUE(same_voxels(std::vector<uint8_t>(64, 1), e.get()));

  // The perimeter holds every foreground voxel on the faces, whatever its neighbours.
  Stack_Ptr p(Stack_Perimeter(full.get(), nullptr, 26));
  for (int z = 0; z < 4; ++z) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool face = x == 0 || y == 0 || z == 0 || x == 3 || y == 3 || z == 3;
        // Of the 64 voxels, the inner 2x2x2 block has no neighbour of another value and is left
        // out; the other 56 lie on a face.
        EXPECT_EQ(face ? 1 : 0, p->array[x + 4 * (y + 4 * z)]);
      }
    }
  }

  // An element without the origin sets background voxels and reports the change.
  Stack_Ptr bg(Make_Stack(GREY, 4, 1, 1));
  memset(bg->array, 0, 4);
  // Asks for background one step to the right. This holds for the first three voxels, and the last
  // has no voxel there to fail on, so all four become 1.
  Se_Ptr miss(custom_se({{1, 0, 0, 0}}));
  Stack_Ptr hm(Make_Stack(GREY, 4, 1, 1));
  EXPECT_EQ(1, Stack_Hitmiss(bg.get(), hm.get(), miss.get()));
  EXPECT_TRUE(same_voxels({1, 1, 1, 1}, hm.get()));

  // No elements: the hit-or-miss accepts every voxel, dilation and fast erosion change nothing.
  Se_Ptr none(New_Se(0));
  Stack_Ptr in = noise(5, 4, 3, 0.5, 9);
  Stack_Ptr all(Make_Stack(GREY, 5, 4, 3));
  Stack_Hitmiss(in.get(), all.get(), none.get());
  // With no entry there is no condition to fail, so background voxels become 1 too.
  EXPECT_TRUE(same_voxels(std::vector<uint8_t>(60, 1), all.get()));
  Stack_Ptr dn(Stack_Dilate(in.get(), nullptr, none.get()));
  EXPECT_TRUE(same_voxels(bytes(in.get()), dn.get()));
  testing::internal::CaptureStdout();
  Stack_Ptr en(Stack_Erode_Fast(in.get(), nullptr, none.get()));
  // With no elements the fast erosion returns the input values without printing its box volume and
  // count.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(same_voxels(bytes(in.get()), en.get()));

  // Null inputs.
  EXPECT_EQ(0, Stack_Hitmiss(nullptr, nullptr, none.get()));
  EXPECT_EQ(nullptr, Stack_Erode(nullptr, nullptr, none.get()));
  // A null element gives a null result even though the input stack is valid.
  EXPECT_EQ(nullptr, Stack_Dilate(in.get(), nullptr, nullptr));
  EXPECT_EQ(nullptr, Stack_Perimeter(nullptr, nullptr, 26));
}

TEST_F(BwmorphTest, FatalInputs)
{
  Stack_Ptr in = noise(6, 5, 4, 0.5, 3);
  // Differs from the input in depth alone, while the GREY16 stack below differs in kind alone, so
  // each call tests one mismatch.
  Stack_Ptr small(Make_Stack(GREY, 6, 5, 3));
  Stack_Ptr wide(Make_Stack(GREY16, 6, 5, 4));
  Stack_Ptr color(Make_Stack(COLOR, 6, 5, 4));
  memset(wide->array, 0, 240);
  memset(color->array, 0, 360);
  Se_Ptr se(Make_Ball_Se(1));
  // The expected patterns are taken from the library's own messages, so the checks follow the
  // error code and not a copied text.
  const std::string comptb = vq_errmsg(ERROR_DATA_COMPTB), type = vq_errmsg(ERROR_DATA_TYPE),
                    value = vq_errmsg(ERROR_DATA_VALUE);
  EXPECT_DEATH(Stack_Erode(in.get(), small.get(), se.get()), comptb);
  EXPECT_DEATH(Stack_Hitmiss(in.get(), small.get(), se.get()), comptb);
  EXPECT_DEATH(Stack_Dilate(in.get(), wide.get(), se.get()), comptb);
  EXPECT_DEATH(Stack_Dilate_Rm(in.get(), nullptr, se.get(), small.get(), 1), comptb);
  EXPECT_DEATH(Stack_Erode_Fast(wide.get(), nullptr, se.get()), type);
  EXPECT_DEATH(Stack_Hitmiss(wide.get(), nullptr, se.get()), type);
  EXPECT_DEATH(Stack_Perimeter(color.get(), nullptr, 26), type);
  // For the perimeter an output of the wrong kind is a type error and one of the wrong size an
  // incompatibility, while the dilation above reports a wrong output kind as an incompatibility.
  EXPECT_DEATH(Stack_Perimeter(in.get(), wide.get(), 26), type);
  EXPECT_DEATH(Stack_Perimeter(in.get(), small.get(), 26), comptb);
  // 10 is not one of the neighbourhoods 4, 6, 8, 18 and 26 used above.
  EXPECT_DEATH(Stack_Perimeter(in.get(), nullptr, 10), value);
}

}  // namespace
