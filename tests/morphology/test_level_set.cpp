// Component trees against level sets found by their definition on seeded random images and
// stacks: the sets, their nesting, statistics and listing; the printout; the current tree; the
// refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image_lib.h"
#include "level_set.h"
#include "naive_component_tree.hpp"
#include "naive_level_set.hpp"
#include "stack_support.hpp"

namespace {

using vq_test::Image_Ptr;
using vq_test::Naive_Level_Set;
using vq_test::Stack_Ptr;

// Builds component trees over random, hand-made and ramp pixel data and checks them against naive
// reference results. Level_Set_Root takes no tree: the walks start from the current tree, so a
// test builds a tree or makes it current before it calls walk_tree or expect_tree. walk_tree turns
// the child and sibling links into a flat list, list_pixels gathers one set's pixels through the
// shared vector listed, and expect_tree matches both with the reference. The fixture compares the
// number of component trees in use before and after each test, so a tree that is not released
// fails its test.
class LevelSet : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    // Read after the base set-up and compared before the base tear-down, so the count covers just
    // the test body.
    trees_ = Component_Tree_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(trees_, Component_Tree_Usage());
    Pool_Balanced_Test::TearDown();
  }

 private:
  int trees_ = 0;
};

// The callback receives nothing but a pixel index, so its results have to go into a variable at
// namespace scope. It keeps the pixels in visiting order until the next clear.
std::vector<int> listed;
void collect(int p) { listed.push_back(p); }

// Returns a sorted copy, which makes sets comparable whatever the visiting order; listed itself
// stays unsorted for callers that need that order.
std::vector<int> list_pixels(Level_Set *r)
{
  listed.clear();
  List_Level_Set(r, collect);
  std::vector<int> out = listed;
  std::sort(out.begin(), out.end());
  return out;
}

struct Walked {
  Level_Set *handle;
  int depth;
  int parent;  // index in the walk, -1 for the root
};

// The tree walked through Child and Sibling, parents before children.
std::vector<Walked> walk_tree()
{
  // The list doubles as the work queue of a breadth-first walk: the loop rereads out.size() and
  // appends the children of entry i behind it. Entries are reached by index because push_back may
  // move the storage.
  std::vector<Walked> out{{Level_Set_Root(), 0, -1}};
  for (size_t i = 0; i < out.size(); ++i) {
    for (Level_Set *c = Level_Set_Child(out[i].handle); c != nullptr; c = Level_Set_Sibling(c)) {
      out.push_back({c, out[i].depth + 1, static_cast<int>(i)});
    }
  }
  return out;
}

// Compares the current tree with the defined level sets of val.
void expect_tree(const std::vector<int> &val, int w, int h, int d, int conn)
{
  const std::vector<Naive_Level_Set> want = vq_test::naive_level_sets(val, w, h, d, conn);
  const std::vector<Walked> got = walk_tree();
  ASSERT_EQ(want.size(), got.size());
  std::map<std::pair<int, std::vector<int>>, int> index;  // (level, pixels) -> index in want
  for (size_t i = 0; i < want.size(); ++i) {
    // Level and sorted pixels together form the key, so a handle can be matched without relying on
    // the order in which either side produces its sets.
    index[{want[i].level, want[i].pixels}] = static_cast<int>(i);
  }
  // Maps a walk index to an index in want. A parent precedes its children in the walk, so its
  // entry is filled by the time a child looks it up.
  std::vector<int> matched(got.size(), -1);
  for (size_t i = 0; i < got.size(); ++i) {
    Level_Set *r = got[i].handle;
    const std::vector<int> pixels = list_pixels(r);
    ASSERT_EQ(listed.size(), pixels.size());
    ASSERT_TRUE(std::adjacent_find(pixels.begin(), pixels.end()) == pixels.end()) << "pixel listed twice";
    auto it = index.find({Level_Set_Level(r), pixels});
    ASSERT_NE(index.end(), it) << "set " << i << " at level " << Level_Set_Level(r) << " of size " << pixels.size()
                               << " is not a level set";
    matched[i] = it->second;
    const Naive_Level_Set &ls = want[it->second];
    EXPECT_EQ(static_cast<int>(pixels.size()), Level_Set_Size(r));
    // Both start values lie outside the data: grey values are at least 0 and columns are below w,
    // so the first pixel replaces them.
    int peak = -1, min_x = w;
    for (int p : pixels) {
      peak = std::max(peak, val[p]);
      // Pixels are numbered x + w * (y + h * z), so p % w is the column in any plane.
      min_x = std::min(min_x, p % w);
    }
    EXPECT_EQ(peak, Level_Set_Peak(r));
    const int left = Level_Set_Leftmost(r);
    // Several pixels may share the smallest column. Membership and column are enough here;
    // RecordsFollowTheMergeOrder checks the exact pixel.
    EXPECT_TRUE(std::binary_search(pixels.begin(), pixels.end(), left));
    EXPECT_EQ(min_x, left % w);
    const int id = Level_Set_Id(r);
    EXPECT_GE(id, 1);
    EXPECT_LE(id, w * h * d);
    if (got[i].parent < 0) {
      EXPECT_EQ(-1, ls.parent);
      // The root has no enclosing set, and its background reads 65535, the largest 16-bit value.
      // Any other set reports the level of its parent.
      EXPECT_EQ(65535, Level_Set_Background(r));
    } else {
      EXPECT_EQ(matched[got[i].parent], ls.parent);
      EXPECT_EQ(want[ls.parent].level, Level_Set_Background(r));
    }
  }
}

// One row of the parameter table. conn is 4 or 8 for an image and 6 or 26 for a stack. levels is
// the number of possible values: at most 256 for GREY, and at most 66 for GREY16, where 65 * 997 =
// 64805 still fits 16 bits.
struct Tree_Case {
  int w, h, d;
  int conn;
  int kind;
  int levels;
  uint32_t seed;
};

// GoogleTest picks this overload up by argument lookup and uses it to describe a failing
// parameter.
void PrintTo(const Tree_Case &c, std::ostream *os)
{
  *os << c.w << "x" << c.h << "x" << c.d << " conn " << c.conn << " kind " << c.kind << " levels " << c.levels;
}

class TreeTable : public LevelSet, public testing::WithParamInterface<Tree_Case> {};

TEST_P(TreeTable, MatchesDefinedLevelSets)
{
  const Tree_Case &c = GetParam();
  for (uint32_t round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The seeds in the table differ by less than 313, so no two combinations of case and round
    // share a generator seed.
    std::mt19937 rng(c.seed + 313 * round);
    const int n = c.w * c.h * c.d;
    std::vector<int> val(n);
    for (int &v : val) {
      // GREY16 values are multiples of 997, so any value but 0 needs more than one byte. With 40
      // levels they run up to 39 * 997 = 38883.
      v = static_cast<int>(rng() % static_cast<uint32_t>(c.levels)) * (c.kind == GREY ? 1 : 997);
    }
    Component_Tree *tree;
    // Both owners are declared outside the branches so that the pixels outlive the tree, which
    // keeps a pointer to its image or stack.
    Image_Ptr im;
    Stack_Ptr st;
    if (c.d == 1 && (c.conn == 4 || c.conn == 8)) {
      im.reset(Make_Image(c.kind, c.w, c.h));
      for (int p = 0; p < n; ++p) {
        if (c.kind == GREY) {
          im->array[p] = static_cast<uint8_t>(val[p]);
        } else {
          vq_test::pixels<uint16_t>(im.get())[p] = static_cast<uint16_t>(val[p]);
        }
      }
      // The last argument is a flag: true selects 4-connectivity, false 8. The stack builder below
      // chooses between 6 and 26 in the same way.
      tree = Build_2D_Component_Tree(im.get(), c.conn == 4);
      EXPECT_EQ(im.get(), Get_Component_Tree_Image(tree));
      EXPECT_EQ(nullptr, Get_Component_Tree_Stack(tree));
      EXPECT_EQ(c.conn == 4, Get_Component_Tree_Connectivity(tree) != 0);
    } else {
      st.reset(Make_Stack(c.kind, c.w, c.h, c.d));
      for (int p = 0; p < n; ++p) {
        if (c.kind == GREY) {
          st->array[p] = static_cast<uint8_t>(val[p]);
        } else {
          vq_test::voxels<uint16_t>(st.get())[p] = static_cast<uint16_t>(val[p]);
        }
      }
      tree = Build_3D_Component_Tree(st.get(), c.conn == 6);
      EXPECT_EQ(st.get(), Get_Component_Tree_Stack(tree));
      EXPECT_EQ(nullptr, Get_Component_Tree_Image(tree));
    }
    // Building makes the new tree current, which expect_tree depends on in the next step.
    EXPECT_EQ(tree, Get_Current_Component_Tree());
    expect_tree(val, c.w, c.h, c.d, c.conn);
    Kill_Component_Tree(tree);
  }
}

// Single pixels, rows, columns and a one-voxel-wide stack leave most neighbours outside the data.
// Few levels give large flat zones with many ties, while 256 levels on 221 pixels give mostly
// small ones.
INSTANTIATE_TEST_SUITE_P(Images, TreeTable,
                         testing::Values(Tree_Case{1, 1, 1, 4, GREY, 3, 1}, Tree_Case{9, 1, 1, 4, GREY, 4, 2},
                                         Tree_Case{1, 11, 1, 8, GREY, 4, 3}, Tree_Case{12, 10, 1, 4, GREY, 3, 4},
                                         Tree_Case{12, 10, 1, 8, GREY, 3, 5}, Tree_Case{17, 13, 1, 4, GREY, 256, 6},
                                         Tree_Case{17, 13, 1, 8, GREY16, 40, 7}, Tree_Case{7, 6, 5, 6, GREY, 4, 8},
                                         Tree_Case{7, 6, 5, 26, GREY, 4, 9}, Tree_Case{6, 5, 4, 6, GREY16, 60, 10},
                                         Tree_Case{1, 1, 6, 26, GREY, 5, 11}));

// The node records themselves: handle ids, the order of siblings, the leftmost pixel chosen and
// the order in which List_Level_Set visits pixels all follow from the merge and reshaping order.
TEST_F(LevelSet, RecordsFollowTheMergeOrder)
{
  // Levels are few on purpose of the check: equal neighbours are frequent, and with them the ties
  // that the merge order decides.
  struct Order_Case {
    int w, h, d, conn, levels;
    uint32_t seed;
  } cases[] = {{12, 9, 1, 4, 3, 21}, {12, 9, 1, 8, 4, 22}, {15, 11, 1, 4, 7, 23}, {5, 4, 3, 6, 3, 24},
               {5, 4, 3, 26, 4, 25}, {13, 1, 1, 8, 3, 26}, {1, 10, 1, 4, 2, 27}};
  for (const Order_Case &c : cases) {
    for (uint32_t round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d) + " conn " +
                   std::to_string(c.conn) + " round " + std::to_string(round));
      std::mt19937 rng(c.seed * 101 + round);
      const int n = c.w * c.h * c.d;
      std::vector<int> val(n);
      for (int &v : val) {
        v = static_cast<int>(rng() % static_cast<uint32_t>(c.levels));
      }
      Image_Ptr im;
      Stack_Ptr st;
      Component_Tree *tree;
      if (c.d == 1 && (c.conn == 4 || c.conn == 8)) {
        im.reset(Make_Image(GREY, c.w, c.h));
        std::copy(val.begin(), val.end(), im->array);
        tree = Build_2D_Component_Tree(im.get(), c.conn == 4);
      } else {
        st.reset(Make_Stack(GREY, c.w, c.h, c.d));
        std::copy(val.begin(), val.end(), st->array);
        tree = Build_3D_Component_Tree(st.get(), c.conn == 6);
      }
      const vq_test::Naive_Tree want = vq_test::naive_component_tree(val, c.w, c.h, c.d, c.conn);
      // Both trees walked in the same order: each handle's children through Child and Sibling.
      std::vector<std::pair<Level_Set *, int>> todo{{Level_Set_Root(), n}};
      size_t sets = 0;
      while (!todo.empty()) {
        // A copy, not a reference: the entry is popped at once and later pushes may reuse its
        // place.
        const auto [r, h] = todo.back();
        todo.pop_back();
        ++sets;
        // The id indexes the reference records below, so the remaining comparisons make sense only
        // if it agrees.
        ASSERT_EQ(h, Level_Set_Id(r));
        // Record h holds the background level of the set, and its right link leads to the record
        // from which size, level, peak, start and pixel list are read.
        const int cont = want.rec[h].right;
        EXPECT_EQ(want.size(cont), Level_Set_Size(r));
        EXPECT_EQ(want.level(cont), Level_Set_Level(r));
        EXPECT_EQ(want.peak(cont), Level_Set_Peak(r));
        EXPECT_EQ(want.start(cont), Level_Set_Leftmost(r));
        EXPECT_EQ(want.rec[h].level, Level_Set_Background(r));
        std::vector<int> order;
        want.list(cont, order);
        // list_pixels would hide the visiting order in its sorted result, so the raw list is
        // compared here.
        listed.clear();
        List_Level_Set(r, collect);
        EXPECT_EQ(order, listed);
        Level_Set *child = Level_Set_Child(r);
        // The reference uses 0 for "no child" and "no sibling"; real ids start at 1, so a null
        // handle can be mapped to 0.
        ASSERT_EQ(want.child(h), child != nullptr ? Level_Set_Id(child) : 0);
        if (child != nullptr) {
          todo.push_back({child, want.child(h)});
        }
        // The root, with id n, is not asked for a sibling.
        if (h != n) {
          Level_Set *sib = Level_Set_Sibling(r);
          ASSERT_EQ(want.sibling(h), sib != nullptr ? Level_Set_Id(sib) : 0);
          if (sib != nullptr) {
            todo.push_back({sib, want.sibling(h)});
          }
        }
      }
      // The links could agree and still miss sets, so the number visited is also held against the
      // level sets found by definition.
      EXPECT_EQ(vq_test::naive_level_sets(val, c.w, c.h, c.d, c.conn).size(), sets);
      Kill_Component_Tree(tree);
    }
  }
}

TEST_F(LevelSet, HandMadeCases)
{
  // In "two plateaus" the middle row is 2 8 8 2 8 8 2: the 2 in column 3 separates the pairs of 8,
  // which gives the root two children.
  struct Hand_Case {
    const char *name;
    int w, h;
    std::vector<int> val;
    int root_level, root_peak;
    int children;  // child level sets of the root
  } cases[] = {
      {"constant", 4, 3, std::vector<int>(12, 9), 9, 9, 0},
      {"single pixel", 1, 1, {42}, 42, 42, 0},
      {"isolated bright pixel", 5, 4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 200, 1, 1, 1, 1, 1, 1, 1}, 1, 200, 1},
      {"two plateaus", 7, 3, {2, 2, 2, 2, 2, 2, 2, 2, 8, 8, 2, 8, 8, 2, 2, 2, 2, 2, 2, 2, 2}, 2, 8, 2},
  };
  for (const Hand_Case &hc : cases) {
    SCOPED_TRACE(hc.name);
    Image *im = Make_Image(GREY, hc.w, hc.h);
    for (size_t p = 0; p < hc.val.size(); ++p) {
      im->array[p] = static_cast<uint8_t>(hc.val[p]);
    }
    Component_Tree *tree = Build_2D_Component_Tree(im, 1);
    Level_Set *root = Level_Set_Root();
    EXPECT_EQ(hc.w * hc.h, Level_Set_Size(root));
    EXPECT_EQ(hc.root_level, Level_Set_Level(root));
    EXPECT_EQ(hc.root_peak, Level_Set_Peak(root));
    EXPECT_EQ(65535, Level_Set_Background(root));
    EXPECT_EQ(hc.w * hc.h, Level_Set_Id(root));
    int children = 0;
    for (Level_Set *c = Level_Set_Child(root); c != nullptr; c = Level_Set_Sibling(c)) {
      ++children;
      EXPECT_EQ(hc.root_level, Level_Set_Background(c));
      // Holds only for cases whose children are flat sets at the root's peak. A new case with
      // deeper nesting or peaks of different height would need other checks here.
      EXPECT_EQ(hc.root_peak, Level_Set_Level(c));
      EXPECT_EQ(Level_Set_Level(c), Level_Set_Peak(c));
      EXPECT_EQ(nullptr, Level_Set_Child(c));
    }
    EXPECT_EQ(hc.children, children);
    std::vector<int> all(hc.val.size());
    for (size_t p = 0; p < all.size(); ++p) {
      all[p] = static_cast<int>(p);
    }
    // The root covers the whole image, so its sorted pixels are 0 to n - 1.
    EXPECT_EQ(all, list_pixels(root));
    expect_tree(hc.val, hc.w, hc.h, 1, 4);
    Kill_Component_Tree(tree);
    Kill_Image(im);
  }
}

// A ramp nests one level set per value: 4000 levels deep in a GREY16 row.
TEST_F(LevelSet, DeepNestingIsWalkedWithoutRecursion)
{
  const int w = 4000;
  Image *im = Make_Image(GREY16, w, 1);
  for (int x = 0; x < w; ++x) {
    vq_test::pixels<uint16_t>(im)[x] = static_cast<uint16_t>(x);
  }
  Component_Tree *tree = Build_2D_Component_Tree(im, 1);
  int depth = 0;
  Level_Set *r = Level_Set_Root();
  for (Level_Set *c = Level_Set_Child(r); c != nullptr; c = Level_Set_Child(c)) {
    EXPECT_EQ(nullptr, Level_Set_Sibling(c));
    // Pixel x has value x, so the set at level k holds pixels k to 3999. The first child, seen
    // with depth 0, has size 3999 and leftmost pixel 1.
    EXPECT_EQ(w - 1 - depth, Level_Set_Size(c));
    EXPECT_EQ(depth + 1, Level_Set_Leftmost(c));
    r = c;
    ++depth;
  }
  // The last set is the single pixel 3999, reached after 3999 steps from the root.
  EXPECT_EQ(w - 1, depth);
  EXPECT_EQ(w, static_cast<int>(list_pixels(Level_Set_Root()).size()));
  Kill_Component_Tree(tree);
  Kill_Image(im);
}

TEST_F(LevelSet, PrintListsTheTreeAndKeepsTheCurrentTree)
{
  std::mt19937 rng(5);
  const int w = 9, h = 7;
  std::vector<int> val(w * h), other(w * h);
  Image *im = Make_Image(GREY, w, h);
  Image *im2 = Make_Image(GREY, w, h);
  for (int p = 0; p < w * h; ++p) {
    val[p] = static_cast<int>(rng() % 5);
    other[p] = static_cast<int>(rng() % 3);
    im->array[p] = static_cast<uint8_t>(val[p]);
    im2->array[p] = static_cast<uint8_t>(other[p]);
  }
  // Flag 0 means 8-connectivity. The expected lines must be collected before the second build,
  // because that build replaces the current tree.
  Component_Tree *printed = Build_2D_Component_Tree(im, 0);
  // The printed tree's lines from a walk of it in print order (children before siblings).
  std::vector<std::string> want;
  struct Item {
    Level_Set *r;
    int depth;
  };
  // The depth starts at 2 to agree with the second argument passed to Print_Component_Tree.
  std::vector<Item> todo{{Level_Set_Root(), 2}};
  while (!todo.empty()) {
    const Item it = todo.back();
    todo.pop_back();
    want.push_back(std::to_string(it.depth) + " " + std::to_string(Level_Set_Id(it.r)) + " " +
                   std::to_string(Level_Set_Level(it.r)) + " " + std::to_string(Level_Set_Size(it.r)) + " " +
                   std::to_string(Level_Set_Background(it.r)) + " " + std::to_string(Level_Set_Peak(it.r)));
    std::vector<Item> kids;
    for (Level_Set *c = Level_Set_Child(it.r); c != nullptr; c = Level_Set_Sibling(c)) {
      kids.push_back({c, it.depth + 1});
    }
    // Pushed in reverse so that the first child is on top of the stack. For children A and B, A
    // and everything below it come out before B.
    todo.insert(todo.end(), kids.rbegin(), kids.rend());
  }
  Component_Tree *current = Build_2D_Component_Tree(im2, 1);
  FILE *fp = fopen("tree.txt", "w+");
  ASSERT_NE(nullptr, fp);
  Print_Component_Tree(printed, 2, fp);
  EXPECT_EQ(current, Get_Current_Component_Tree());
  // C requires a repositioning call between writing to an update stream and reading from it.
  rewind(fp);
  std::vector<std::string> got;
  char line[256];
  while (fgets(line, sizeof line, fp) != nullptr) {
    int depth, id, level, size, background, peak, consumed = 0;
    // Six conversions count: the skipped run of spaces and %n do not add to the result of sscanf.
    ASSERT_EQ(6, sscanf(line, "%3d:%*[ ]Element %d (c=%d, s=%d) [%d,%d]%n", &depth, &id, &level, &size, &background,
                        &peak, &consumed))
        << line;
    // The indentation is the depth in spaces, then two more.
    const std::string text(line);
    // Three characters of depth and a colon come first, so the indentation starts at index 4. At
    // depth 2 it fills 4 to 7 and the E stands at index 8.
    EXPECT_EQ(std::string(static_cast<size_t>(depth) + 2, ' '), text.substr(4, static_cast<size_t>(depth) + 2)) << line;
    // The check above would also accept extra spaces; this one fixes where the indentation ends.
    EXPECT_EQ('E', text[4 + depth + 2]) << line;
    got.push_back(std::to_string(depth) + " " + std::to_string(id) + " " + std::to_string(level) + " " +
                  std::to_string(size) + " " + std::to_string(background) + " " + std::to_string(peak));
  }
  fclose(fp);
  EXPECT_EQ(want, got);
  // Beyond the pointer check, the current tree must still describe the second image after another
  // tree was printed.
  expect_tree(other, w, h, 1, 4);

  Set_Current_Component_Tree(printed);
  EXPECT_EQ(printed, Get_Current_Component_Tree());
  expect_tree(val, w, h, 1, 8);
  // Null is accepted and means that no tree is current.
  Set_Current_Component_Tree(nullptr);
  EXPECT_EQ(nullptr, Get_Current_Component_Tree());
  Set_Current_Component_Tree(current);
  Kill_Component_Tree(current);
  // Killing the current tree clears the setting, so no pointer to it remains. The other tree is
  // then killed while not current.
  EXPECT_EQ(nullptr, Get_Current_Component_Tree());
  Kill_Component_Tree(printed);
  Kill_Image(im);
  Kill_Image(im2);
}

TEST_F(LevelSet, CopyPackAndFreeKeepTheNodes)
{
  std::mt19937 rng(17);
  const int w = 11, h = 8;
  std::vector<int> val(w * h);
  Image *im = Make_Image(GREY, w, h);
  for (int p = 0; p < w * h; ++p) {
    val[p] = static_cast<int>(rng() % 6);
    im->array[p] = static_cast<uint8_t>(val[p]);
  }
  Component_Tree *tree = Build_2D_Component_Tree(im, 1);
  Component_Tree *copy = Copy_Component_Tree(tree);
  Pack_Component_Tree(copy);
  // The copy refers to the same image as the original, so im must outlive both trees.
  EXPECT_EQ(im, Get_Component_Tree_Image(copy));
  EXPECT_EQ(1, Get_Component_Tree_Connectivity(copy) != 0);
  Free_Component_Tree(tree);
  // The original was still current after the copy was made and packed, so freeing it leaves no
  // current tree. The copy has to be selected explicitly.
  EXPECT_EQ(nullptr, Get_Current_Component_Tree());
  Set_Current_Component_Tree(copy);
  // Run after the original is gone, so the nodes read here have to be the copy's own.
  expect_tree(val, w, h, 1, 4);
  Kill_Component_Tree(copy);
  Reset_Component_Tree();
  Kill_Image(im);
}

using LevelSetDeath = LevelSet;

TEST_F(LevelSetDeath, RefusedInputs)
{
  // The patterns are anchored at both ends, so the message must be the whole error output.
  struct Refusal {
    int kind;
    bool three_d;
    const char *message;
  } cases[] = {
      {COLOR, false, "^Build_2D_Component_Tree: Cannot apply to COLOR images\n$"},
      {FLOAT32, false, "^Build_2D_Component_Tree: Cannot apply to FLOAT32 images\n$"},
      {FLOAT64, false, "^Build_2D_Component_Tree: Cannot apply to FLOAT64 images\n$"},
      {COLOR, true, "^Build_3D_Component_Tree: Cannot apply to COLOR images\n$"},
      {FLOAT32, true, "^Build_3D_Component_Tree: Cannot apply to FLOAT32 images\n$"},
  };
  for (const Refusal &r : cases) {
    if (r.three_d) {
      Stack_Ptr st(Make_Stack(r.kind, 2, 2, 2));
      // The call runs in a child process, so its exit with status 1 does not end the test program
      // or alter the usage counts.
      EXPECT_EXIT(Build_3D_Component_Tree(st.get(), 1), testing::ExitedWithCode(1), r.message);
    } else {
      Image_Ptr im(Make_Image(r.kind, 2, 2));
      EXPECT_EXIT(Build_2D_Component_Tree(im.get(), 1), testing::ExitedWithCode(1), r.message);
    }
  }
  // GREY is an accepted kind, so the zero width alone causes this refusal.
  Image_Ptr empty(Make_Image(GREY, 0, 5));
  EXPECT_EXIT(Build_2D_Component_Tree(empty.get(), 1), testing::ExitedWithCode(1),
              "^Build_2D_Component_Tree: Empty image\n$");
}

}  // namespace
