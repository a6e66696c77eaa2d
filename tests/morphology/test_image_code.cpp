// Image codes: level, branch and boundary codes, region growing and the labelling with the
// module's connectivity setting, against plain breadth-first walks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_label.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_image_code.h"
#include "vq_imatrix.h"
#include "vq_stack_objlabel.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

Stack_Ptr noise(int w, int h, int d, double density, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    s->array[i] = on(rng) ? 1 : 0;
  }
  return s;
}

Stack_Ptr zeros(int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  memset(s->array, 0, vq_test::voxel_count(s.get()));
  return s;
}

// The setting is process-global: every test starts from the initial one and leaves it so.
class ImageCodeTest : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    vq_test::Pool_Balanced_Test::SetUp();
    Set_Connection(0, 0);
  }
  void TearDown() override
  {
    Set_Connection(0, 0);
    vq_test::Pool_Balanced_Test::TearDown();
  }
};

struct Setting {
  int iscon1, con2d;
  int conn;  // the neighbourhood it means for a stack of several planes
};
constexpr Setting settings[] = {{0, 0, 26}, {1, 0, 6}, {0, 1, 8}, {1, 1, 4}};

TEST_F(ImageCodeTest, SettingIsStoredAndStartsAtZero)
{
  EXPECT_EQ(0, Get_Chkcon());
  EXPECT_EQ(0, Get_Con2d());
  Set_Chkcon(1);
  EXPECT_EQ(1, Get_Chkcon());
  EXPECT_EQ(0, Get_Con2d());
  Set_Connection(0, 1);
  EXPECT_EQ(0, Get_Chkcon());
  EXPECT_EQ(1, Get_Con2d());
}

// Level codes from several seeds (one repeated) equal the plain multi-source walk, in every
// setting; the links chain the voxels of each front.
TEST_F(ImageCodeTest, LevelCodesAreBreadthFirstDistancesPlusOne)
{
  for (const Setting &st : settings) {
    for (uint32_t r = 1; r <= 3; ++r) {
      SCOPED_TRACE("conn " + std::to_string(st.conn) + ", seed " + std::to_string(r));
      Set_Connection(st.iscon1, st.con2d);
      Stack_Ptr s = noise(15, 12, 6, 0.6, 50 * r + st.conn);
      const vq_test::Naive_Volume g{15, 12, 6};
      std::vector<int> seeds = {7, 400, 999, 400, 77};
      const std::vector<long> expected = vq_test::naive_levels(
          g, st.conn, std::vector<long>(seeds.begin(), seeds.end()), [&](long i) { return s->array[i] != 0; });
      std::vector<int> link(15 * 12 * 6, 7);
      Stack_Ptr code(Stack_Level_Code(s.get(), nullptr, link.data(), seeds.data(), static_cast<int>(seeds.size())));
      ASSERT_EQ(GREY16, code->kind);
      const uint16_t *c = voxels<uint16_t>(code.get());
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], c[i]) << "voxel " << i;
      }
      // Each link goes to a voxel of the same level, or ends the front.
      for (size_t i = 0; i < link.size(); ++i) {
        if (c[i] != 0 && link[i] >= 0) {
          ASSERT_EQ(c[i], c[link[i]]) << "voxel " << i;
        }
      }
      Stack_Ptr limited(Stack_Level_Code_Constraint(s.get(), nullptr, nullptr, seeds.data(), 1, 3));
      if (s->array[seeds[0]] == 0) {
        EXPECT_EQ(nullptr, limited);
        continue;
      }
      const std::vector<long> one = vq_test::naive_levels(g, st.conn, {seeds[0]}, [&](long i) { return s->array[i] != 0; });
      for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i] <= 3 ? one[i] : 0, voxels<uint16_t>(limited.get())[i]) << "voxel " << i;
      }
    }
  }
}

// Codes from seeds 10, 10, 200, 10 in a full stack: true when they equal the plain walk from 10 and
// 200 and the first front is the list 200, 10.
bool repeated_seed_codes_once()
{
  Stack_Ptr s = noise(9, 7, 5, 1.0, 1);
  const int seeds[4] = {10, 10, 200, 10};
  std::vector<int> link(315, 0);
  Stack_Ptr code(Stack_Level_Code(s.get(), nullptr, link.data(), seeds, 4));
  const vq_test::Naive_Volume g{9, 7, 5};
  const std::vector<long> expected = vq_test::naive_levels(g, 26, {10, 200}, [](long) { return true; });
  bool ok = true;
  for (int i = 0; i < 315; ++i) {
    ok = ok && expected[i] == voxels<uint16_t>(code.get())[i];
  }
  int steps = 0;
  for (int i = 200; i >= 0 && steps <= 315; i = link[i]) {
    ++steps;
  }
  return ok && steps == 2;
}

// A seed given twice is coded once: the fronts stay lists and the coding ends (a watchdog ends
// the child if it would not).
TEST_F(ImageCodeTest, RepeatedSeedIsCodedOnce)
{
  EXPECT_EXIT(
      {
        alarm(20);
        _exit(repeated_seed_codes_once() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ImageCodeTest, LevelCodeOfALineAndItsRefusals)
{
  Image *line = Make_Image(GREY, 12, 1);
  memset(line->array, 1, 12);
  int seed = 0;
  Image *code = Image_Level_Code(line, nullptr, nullptr, &seed, 1);
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(x + 1, reinterpret_cast<uint16_t *>(code->array)[x]);
  }
  line->array[0] = 0;
  errno = 0;
  EXPECT_EQ(nullptr, Image_Level_Code(line, code, nullptr, &seed, 1));
  EXPECT_EQ(ERROR_OTHER, errno);
  Kill_Image(code);
  Kill_Image(line);
  Stack_Ptr s = noise(5, 5, 5, 1.0, 1);
  Stack_Ptr wrong(Make_Stack(GREY16, 5, 5, 4));
  errno = 0;
  EXPECT_EQ(nullptr, Stack_Level_Code(s.get(), wrong.get(), nullptr, &seed, 1));
  EXPECT_EQ(ERROR_DATA_COMPTB, errno);
  EXPECT_DEATH(Stack_Level_Code(wrong.get(), nullptr, nullptr, &seed, 1), "");
}

// The level limit of the constraint form: 0 codes the whole line, k codes 1..k, and a limit below
// 1 leaves every voxel but the seed uncoded.
TEST_F(ImageCodeTest, LevelLimitsOfALine)
{
  Stack_Ptr line = noise(9, 1, 1, 1.0, 1);
  const int seed = 2;
  const struct {
    int max_level;
    int reach;  // the largest code written
  } cases[] = {{0, 7}, {1, 1}, {3, 3}, {7, 7}, {100, 7}, {-1, 1}, {-70000, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE("max_level " + std::to_string(c.max_level));
    Stack_Ptr code(Stack_Level_Code_Constraint(line.get(), nullptr, nullptr, &seed, 1, c.max_level));
    ASSERT_NE(nullptr, code);
    for (int x = 0; x < 9; ++x) {
      const int level = std::abs(x - seed) + 1;
      EXPECT_EQ(level <= c.reach ? level : 0, voxels<uint16_t>(code.get())[x]) << "x " << x;
    }
  }
}

// An own chord leaves the workspace asking for a filled chord next time, as every workspace
// operation does.
TEST_F(ImageCodeTest, OwnChordSetsInitChord)
{
  Stack_Ptr s = noise(6, 5, 4, 0.7, 3);
  int seed = 0;
  while (s->array[seed] != 1) {
    ++seed;
  }
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.init_chord = 0;
  Stack_Ptr code(Stack_Boundary_Code(s.get(), nullptr, &ow));
  EXPECT_EQ(1, ow.init_chord);
  EXPECT_EQ(nullptr, ow.chord);
  ow.init_chord = 0;
  EXPECT_GT(Stack_Label_Object_Level_Nw(s.get(), seed, 1, 2, nullptr, 1000, &ow), 0);
  EXPECT_EQ(1, ow.init_chord);
  EXPECT_EQ(nullptr, ow.chord);
}

// The branch code written out with an order list and a temporary list whose pieces are spliced
// together; neighbours in the cube's raster order, within the plane for conn 4 and 8.
struct Naive_Branches {
  std::vector<long> code;
  std::vector<long> edge;  // edge[k] for k = 1 .. branches
};

Naive_Branches naive_branch_code(const Stack *s, int conn, long seed)
{
  const vq_test::Naive_Volume g{s->width, s->height, s->depth};
  const long n = g.w * g.h * g.d;
  const auto neighbours = [&](long i) {
    std::vector<long> out;
    const long x = i % g.w, y = i / g.w % g.h, z = i / (g.w * g.h);
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const long nx = x + dx, ny = y + dy, nz = z + dz;
          if (vq_test::naive_is_neighbor(conn, dx, dy, dz) && nx >= 0 && ny >= 0 && nz >= 0 && nx < g.w &&
              ny < g.h && nz < g.d) {
            out.push_back(g.index(nx, ny, nz));
          }
        }
      }
    }
    return out;
  };
  const long open = 0xFFFF, joined = 0xFFFE;
  Naive_Branches b{std::vector<long>(static_cast<size_t>(n), 0), {0, 0}};
  std::vector<long> order = {seed};
  b.code[seed] = 1;
  for (size_t pos = 0; pos < order.size();) {
    const long c = b.code[order[pos]];
    size_t end = pos;
    while (end + 1 < order.size() && b.code[order[end + 1]] == c) {
      ++end;
    }
    std::list<long> temp;
    for (size_t p = pos; p <= end; ++p) {
      for (long q : neighbours(order[p])) {
        if (s->array[q] != 0 && b.code[q] == 0) {
          b.code[q] = open;
          temp.push_back(q);
        }
      }
    }
    std::vector<std::vector<long>> pieces;
    auto start = temp.begin();
    while (start != temp.end()) {
      b.code[*start] = joined;
      auto last = start, walk = start;
      while (walk != temp.end() && b.code[*walk] == joined) {
        for (long q : neighbours(*walk)) {
          if (b.code[q] == open) {
            const auto it = std::find(temp.begin(), temp.end(), q);
            temp.splice(std::next(last), temp, it);
            ++last;
            b.code[q] = joined;
          }
        }
        ++walk;
      }
      pieces.emplace_back(start, walk);
      start = walk;
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      long number = c;
      if (pieces.size() > 1) {
        b.edge.push_back(c);
        number = static_cast<long>(b.edge.size()) - 1;
      }
      for (long q : pieces[k]) {
        b.code[q] = number;
        order.push_back(q);
      }
    }
    pos = end + 1;
  }
  return b;
}

// Branch codes of random masks from their first voxel equal the plain list walk, edges included.
TEST_F(ImageCodeTest, BranchCodesEqualThePlainListWalk)
{
  for (const Setting &st : settings) {
    for (uint32_t r = 1; r <= 3; ++r) {
      for (int depth : {1, 5}) {
        SCOPED_TRACE("conn " + std::to_string(st.conn) + ", depth " + std::to_string(depth) + ", mask " +
                     std::to_string(r));
        Set_Connection(st.iscon1, st.con2d);
        Stack_Ptr s = noise(13, 11, depth, 0.55, 900 * r + st.conn + depth);
        const int conn = depth == 1 ? (st.iscon1 ? 4 : 8) : st.conn;
        int seed = 0;
        while (s->array[seed] == 0) {
          ++seed;
        }
        const Naive_Branches expected = naive_branch_code(s.get(), conn, seed);
        std::vector<uint16_t> edge(expected.edge.size() + 1, 0xABCD);
        Stack_Ptr code(Stack_Branch_Code(s.get(), nullptr, nullptr, edge.data(), seed));
        ASSERT_NE(nullptr, code);
        for (size_t i = 0; i < expected.code.size(); ++i) {
          ASSERT_EQ(expected.code[i], voxels<uint16_t>(code.get())[i]) << "voxel " << i;
        }
        for (size_t k = 1; k < expected.edge.size(); ++k) {
          EXPECT_EQ(expected.edge[k], edge[k]) << "branch " << k;
        }
        EXPECT_EQ(0, edge.back());
      }
    }
  }
}

// A Y drawn from its foot: one branch up to the fork, two arms splitting off it.
TEST_F(ImageCodeTest, BranchCodeOfAY)
{
  for (bool as_image : {true, false}) {
    Stack_Ptr s = zeros(11, 12, 1);
    const auto at = [&](int x, int y) -> uint8_t & { return s->array[x + 11 * y]; };
    for (int y = 6; y <= 11; ++y) {
      at(5, y) = 1;
    }
    for (int k = 1; k <= 4; ++k) {
      at(5 - k, 6 - k) = 1;
      at(5 + k, 6 - k) = 1;
    }
    uint16_t edge[8];
    memset(edge, 0xAB, sizeof edge);
    const int seed = 5 + 11 * 11;
    uint16_t *c;
    Image *img = nullptr;
    Stack_Ptr code;
    if (as_image) {
      Image view = {GREY, 11, 12, nullptr, s->array};
      img = Image_Branch_Code(&view, nullptr, nullptr, edge, seed);
      c = reinterpret_cast<uint16_t *>(img->array);
    } else {
      code.reset(Stack_Branch_Code(s.get(), nullptr, nullptr, edge, seed));
      c = voxels<uint16_t>(code.get());
    }
    EXPECT_EQ(0, edge[1]);
    EXPECT_EQ(1, edge[2]);
    EXPECT_EQ(1, edge[3]);
    EXPECT_EQ(0, edge[4]);
    for (int y = 6; y <= 11; ++y) {
      EXPECT_EQ(1, c[5 + 11 * y]);
    }
    const uint16_t left = c[4 + 11 * 5], right = c[6 + 11 * 5];
    // The fork's neighbours are gathered row above first, left to right: the left arm splits first.
    EXPECT_EQ(2, left);
    EXPECT_EQ(3, right);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(left, c[5 - k + 11 * (6 - k)]);
      EXPECT_EQ(right, c[5 + k + 11 * (6 - k)]);
    }
    if (img != nullptr) {
      Kill_Image(img);
    }
  }
}

TEST_F(ImageCodeTest, BranchCodeOfAStraightLine)
{
  Stack_Ptr s = zeros(3, 3, 9);
  for (int z = 0; z < 9; ++z) {
    s->array[4 + 9 * z] = 1;
  }
  uint16_t edge[4] = {7, 7, 7, 7};
  std::vector<int> link(81, 0);
  Stack_Ptr code(Stack_Branch_Code(s.get(), nullptr, link.data(), edge, 4));
  for (int i = 0; i < 81; ++i) {
    EXPECT_EQ(s->array[i], voxels<uint16_t>(code.get())[i]);
  }
  EXPECT_EQ(0, edge[1]);
  EXPECT_EQ(0, edge[2]);
  // The order list runs up the line.
  int k = 0;
  for (int i = 4; i >= 0; i = link[i], ++k) {
    ASSERT_EQ(4 + 9 * k, i);
  }
  EXPECT_EQ(9, k);
  s->array[4] = 0;
  errno = 0;
  EXPECT_EQ(nullptr, Stack_Branch_Code(s.get(), nullptr, nullptr, edge, 4));
  EXPECT_EQ(ERROR_OTHER, errno);
}

// A comb of 4-connected teeth makes two branches per tooth: past 0xFFFD the code stops with a
// warning and no result, writing no edge beyond the last branch number.
TEST_F(ImageCodeTest, BranchCodeStopsBeforeTheProvisionalMarks)
{
  Set_Connection(1, 0);
  const int w = 2 * 33000;
  Stack_Ptr s = zeros(w, 3, 1);
  for (int x = 0; x < w; ++x) {
    s->array[x] = 1;
    if (x % 2 == 0) {
      s->array[x + w] = s->array[x + 2 * w] = 1;
    }
  }
  std::vector<uint16_t> edge(0xFFFE + 1, 0);
  errno = 0;
  EXPECT_EQ(nullptr, Stack_Branch_Code(s.get(), nullptr, nullptr, edge.data(), 0));
  EXPECT_EQ(ERROR_DATA_VALUE, errno);
  // Half the comb stays below the limit and codes every voxel.
  Stack_Ptr half = zeros(w / 4, 3, 1);
  for (int x = 0; x < w / 4; ++x) {
    half->array[x] = 1;
    if (x % 2 == 0) {
      half->array[x + w / 4] = half->array[x + w / 2] = 1;
    }
  }
  Stack_Ptr code(Stack_Branch_Code(half.get(), nullptr, nullptr, edge.data(), 0));
  ASSERT_NE(nullptr, code);
  for (int i = 0; i < 3 * w / 4; ++i) {
    ASSERT_EQ(half->array[i] != 0, voxels<uint16_t>(code.get())[i] != 0) << "voxel " << i;
  }
}

TEST_F(ImageCodeTest, RegionGrowsUnderThresholdAndStep)
{
  Stack_Ptr s(Make_Stack(GREY, 13, 11, 7));
  std::mt19937 rng(5);
  for (int i = 0; i < 13 * 11 * 7; ++i) {
    s->array[i] = static_cast<uint8_t>(rng() % 6);
  }
  const vq_test::Naive_Volume g{13, 11, 7};
  for (int iscon1 : {0, 1}) {
    for (int difference : {0, 1, 2}) {
      Set_Connection(iscon1, 1);  // plane mode does not apply to growing
      int seed = 500;
      while (s->array[seed] < 2) {
        ++seed;
      }
      // Steps are checked between the neighbours, so the plain walk runs over voxel pairs.
      std::vector<long> level(13 * 11 * 7, 0);
      std::vector<long> queue = {seed};
      level[seed] = 1;
      for (size_t q = 0; q < queue.size(); ++q) {
        const long i = queue[q];
        const long x = i % 13, y = i / 13 % 11, z = i / 143;
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const long nx = x + dx, ny = y + dy, nz = z + dz;
              if (!vq_test::naive_is_neighbor(iscon1 ? 6 : 26, dx, dy, dz) || nx < 0 || ny < 0 || nz < 0 ||
                  nx >= 13 || ny >= 11 || nz >= 7) {
                continue;
              }
              const long j = g.index(nx, ny, nz);
              if (level[j] == 0 && s->array[j] >= 2 && std::abs(s->array[i] - s->array[j]) <= difference) {
                level[j] = level[i] + 1;
                queue.push_back(j);
              }
            }
          }
        }
      }
      Level_Code *tree = Stack_Region_Grow(s.get(), nullptr, seed, 2, difference, nullptr);
      for (int i = 0; i < 13 * 11 * 7; ++i) {
        ASSERT_EQ(level[i], tree[i].level) << "voxel " << i << ", difference " << difference;
      }
      free(tree);
    }
  }
  testing::internal::CaptureStderr();
  int low = 0;
  while (s->array[low] >= 2) {
    ++low;
  }
  EXPECT_EQ(nullptr, Stack_Region_Grow(s.get(), nullptr, low, 2, 1, nullptr));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("The seed is in the background.\n"));
}

// Plane mode cuts an object where it continues into the next plane.
TEST_F(ImageCodeTest, LabellingFollowsTheSetting)
{
  Stack_Ptr s = zeros(4, 4, 3);
  for (int z = 0; z < 3; ++z) {
    s->array[5 + 16 * z] = 1;
    s->array[6 + 16 * z] = 1;
  }
  s->array[11] = 1;  // diagonal to 6 in plane 0
  IMatrix *chord = Make_3d_IMatrix(4, 4, 3);
  const struct {
    int iscon1, con2d, expected;
  } cases[] = {{0, 0, 7}, {1, 0, 6}, {0, 1, 3}, {1, 1, 2}};
  for (const auto &c : cases) {
    Stack_Ptr t(Copy_Stack(s.get()));
    Set_Connection(c.iscon1, c.con2d);
    EXPECT_EQ(c.expected, Stack_Label_Object(t.get(), chord, 5, 1, 2)) << c.iscon1 << c.con2d;
    int labelled = 0, k = 0;
    for (int i = 5; i >= 0; i = chord->array[i], ++k) {
      ASSERT_EQ(2, t->array[i]);
    }
    for (int i = 0; i < 48; ++i) {
      labelled += t->array[i] == 2;
    }
    EXPECT_EQ(c.expected, labelled);
    EXPECT_EQ(c.expected, k);
  }
  // Limits: a size limit takes max voxels from the chain; a code limit bars voxels above max.
  Set_Connection(0, 0);
  Stack_Ptr t(Copy_Stack(s.get()));
  EXPECT_EQ(1, Stack_Label_Object_Constraint(t.get(), chord, 5, 1, 2, nullptr, 1));
  Stack_Ptr code(Make_Stack(GREY16, 4, 4, 3));
  for (int i = 0; i < 48; ++i) {
    voxels<uint16_t>(code.get())[i] = static_cast<uint16_t>(i / 16);
  }
  Stack_Ptr u(Copy_Stack(s.get()));
  EXPECT_EQ(5, Stack_Label_Object_Constraint(u.get(), chord, 5, 1, 2, code.get(), 1));
  errno = 0;
  EXPECT_EQ(0, Stack_Label_Object(u.get(), chord, 5, 1, 2));
  EXPECT_EQ(ERROR_OTHER, errno);
  Kill_IMatrix(chord);
}

// Boundary codes equal 1 + the steps from the nearest boundary voxel through non-zero voxels.
TEST_F(ImageCodeTest, BoundaryCodes)
{
  Stack_Ptr cube = zeros(7, 7, 7);
  for (int z = 2; z <= 4; ++z) {
    for (int y = 2; y <= 4; ++y) {
      for (int x = 2; x <= 4; ++x) {
        cube->array[x + 7 * (y + 7 * z)] = 1;
      }
    }
  }
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = 6;
  Stack_Ptr code(Stack_Boundary_Code(cube.get(), nullptr, &ow));
  for (int i = 0; i < 343; ++i) {
    const int expected = cube->array[i] == 0 ? 0 : i == 3 + 7 * (3 + 7 * 3) ? 2 : 1;
    EXPECT_EQ(expected, voxels<uint16_t>(code.get())[i]);
  }
  for (int conn : {6, 18, 26}) {
    Stack_Ptr s = noise(14, 12, 9, 0.85, 40 + conn);
    // Voxels of 2 are coded from the boundary but never start it.
    std::mt19937 rng(conn);
    for (int i = 0; i < 14 * 12 * 9; ++i) {
      if (s->array[i] != 0 && rng() % 4 == 0) {
        s->array[i] = 2;
      }
    }
    const vq_test::Naive_Volume g{14, 12, 9};
    std::vector<long> boundary;
    for (long z = 0; z < 9; ++z) {
      for (long y = 0; y < 12; ++y) {
        for (long x = 0; x < 14; ++x) {
          const long i = g.index(x, y, z);
          bool b = false;
          for (int dz = -1; dz <= 1; ++dz) {
            for (int dy = -1; dy <= 1; ++dy) {
              for (int dx = -1; dx <= 1; ++dx) {
                if (!vq_test::naive_is_neighbor(conn, dx, dy, dz)) {
                  continue;
                }
                const long nx = x + dx, ny = y + dy, nz = z + dz;
                b = b || nx < 0 || ny < 0 || nz < 0 || nx >= 14 || ny >= 12 || nz >= 9 ||
                    s->array[g.index(nx, ny, nz)] == 0;
              }
            }
          }
          if (s->array[i] == 1 && b) {
            boundary.push_back(i);
          }
        }
      }
    }
    const std::vector<long> expected = vq_test::naive_levels(g, conn, boundary, [&](long i) { return s->array[i] != 0; });
    ow.conn = conn;
    ow.chord = Make_3d_IMatrix(14, 12, 9);
    Stack_Ptr given(Make_Stack(GREY16, 14, 12, 9));
    memset(given->array, 0xFF, 2 * 14 * 12 * 9);
    Stack *out = Stack_Boundary_Code(s.get(), given.get(), &ow);
    EXPECT_EQ(given.get(), out);
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(expected[i], voxels<uint16_t>(out)[i]) << "conn " << conn << ", voxel " << i;
    }
    Kill_IMatrix(ow.chord);
    ow.chord = nullptr;
  }
}

}  // namespace
