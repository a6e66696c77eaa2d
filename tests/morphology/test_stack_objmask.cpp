// Set operations on voxel objects against plain set arithmetic over coordinate triples, pieces
// against the flood-fill labeller, and the foreground count of an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_label.hpp"
#include "object_support.hpp"
#include "vq_error.h"
#include "vq_image_code.h"
#include "vq_object_3d_list.h"
#include "vq_stack_objmask.h"

namespace {

using vq_test::make_object;
using vq_test::Object_Ptr;
using vq_test::object_voxels;
using vq_test::Stack_Ptr;
using vq_test::Triple;
using Voxel_Set = std::set<Triple>;

// Fixture of the voxel object tests. Single objects are owned by Object_Ptr, while the lists that
// Object_Sub returns are plain pointers, so a test that gets one has to pass it to
// Kill_Object_3d_List itself, after its last read of the voxels.
class ObjmaskTest : public vq_test::Object_Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    // This override replaces the base SetUp, so the base has to be called here or its own
    // preparation would be skipped.
    vq_test::Object_Pool_Balanced_Test::SetUp();
    // Set again before each test, so that none depends on the connection setting an earlier one
    // left behind.
    Set_Connection(0, 0);
  }
};

// Distinct random voxels in the box [x0, x0 + w) x [y0, y0 + h) x [z0, z0 + d), in random order.
std::vector<Triple> random_voxels(int x0, int y0, int z0, int w, int h, int d, double density, uint32_t seed)
{
  // The generator is seeded by the caller, so a failing seed can be run again with the same
  // voxels.
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  std::vector<Triple> v;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (on(rng)) {
          v.push_back({x0 + x, y0 + y, z0 + z});
        }
      }
    }
  }
  // The loops above produce z, y, x order; shuffling keeps the tests from passing only because an
  // object's voxels happen to be sorted.
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

// Order and repeats are lost here, so a comparison of sets cannot see a voxel listed twice;
// callers check the object's size as well.
Voxel_Set as_set(const std::vector<Triple> &v) { return {v.begin(), v.end()}; }

// The 26-connected pieces of a voxel set, each as a set, in the order of their first voxel in z,
// y, x order.
std::vector<Voxel_Set> pieces(const Voxel_Set &s)
{
  // The bounding box below starts from *s.begin(), which does not exist for an empty set.
  if (s.empty()) {
    return {};
  }
  Triple lo = *s.begin(), hi = *s.begin();
  for (const Triple &t : s) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], t[k]);
      hi[k] = std::max(hi[k], t[k]);
    }
  }
  // Both corners belong to the box, hence the + 1: x from -5 to 6 gives a width of 12. Working in
  // a box around the voxels lets coordinates be negative or far from the origin.
  const vq_test::Naive_Volume g{hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1};
  std::vector<char> in(static_cast<size_t>(g.w * g.h * g.d), 0);
  for (const Triple &t : s) {
    in[g.index(t[0] - lo[0], t[1] - lo[1], t[2] - lo[2])] = 1;
  }
  long n = 0;
  // Each grid voxel gets the number of its component, and a negative number marks the background;
  // n receives how many components there are.
  const std::vector<long> comp = vq_test::naive_components(g, 26, [&](long i) { return in[i] != 0; }, &n);
  std::vector<Voxel_Set> out(static_cast<size_t>(n));
  for (size_t i = 0; i < comp.size(); ++i) {
    if (comp[i] >= 0) {
      // Undoes the linear index x + w * (y + h * z). With w = 4 and h = 3, index 17 gives x = 1, y
      // = 4 % 3 = 1 and z = 17 / 12 = 1; adding lo then returns to the original coordinates.
      const long x = static_cast<long>(i) % g.w, y = static_cast<long>(i) / g.w % g.h,
                 z = static_cast<long>(i) / (g.w * g.h);
      out[comp[i]].insert({static_cast<int>(x + lo[0]), static_cast<int>(y + lo[1]), static_cast<int>(z + lo[2])});
    }
  }
  return out;
}

// Keeps the order of the list, so a comparison also checks the order of the pieces. The list is
// only read and still has to be freed by the caller.
std::vector<Voxel_Set> list_sets(const Object_3d_List *list)
{
  std::vector<Voxel_Set> v;
  for (; list != nullptr; list = list->next) {
    v.push_back(as_set(object_voxels(list->data)));
  }
  return v;
}

TEST_F(ObjmaskTest, SubtractionGivesThePiecesOfTheDifference)
{
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Triple> a = random_voxels(-5, 3, 10, 12, 10, 7, 0.35, seed);
    // The second box slides along x with the seed, from -7..1 to -2..6 against -5..6 for the
    // first, so the overlap changes while some voxels of both lie outside it.
    const std::vector<Triple> b = random_voxels(-8 + static_cast<int>(seed), 5, 8, 9, 8, 9, 0.5, 100 + seed);
    Object_Ptr o1 = make_object(a), o2 = make_object(b);
    Voxel_Set diff;
    const Voxel_Set sb = as_set(b);
    for (const Triple &t : a) {
      if (!sb.count(t)) {
        diff.insert(t);
      }
    }
    std::vector<Voxel_Set> expected = pieces(diff);
    // Object_Sub lists its pieces in the opposite order to pieces(): the one whose first voxel
    // comes last in z, y, x order is at the head.
    std::reverse(expected.begin(), expected.end());
    Object_3d_List *list = Object_Sub(o1.get(), o2.get());
    EXPECT_EQ(expected, list_sets(list));
    for (const Object_3d_List *p = list; p != nullptr; p = p->next) {
      EXPECT_EQ(p->data->size, as_set(object_voxels(p->data)).size()) << "each voxel once";
    }
    Kill_Object_3d_List(list);
  }
}

TEST_F(ObjmaskTest, SubtractionEdgeCases)
{
  const std::vector<Triple> bar = random_voxels(2, 2, 2, 9, 1, 1, 1.0, 1);
  Object_Ptr o = make_object(bar);
  // Nothing is left of an object minus itself, and the empty result is a null list rather than a
  // list with an empty object.
  EXPECT_EQ(nullptr, Object_Sub(o.get(), o.get()));
  // The bar covers x = 2..10 at y = 2, z = 2. Of the slab only (5,2,2) and (6,2,2) lie on it,
  // which cuts it into x = 2..4 and x = 7..10.
  Object_Ptr slab = make_object({{5, 0, 2}, {5, 1, 2}, {5, 2, 2}, {6, 2, 2}, {5, 3, 2}});
  Object_3d_List *list = Object_Sub(o.get(), slab.get());
  EXPECT_EQ((std::vector<Voxel_Set>{{{7, 2, 2}, {8, 2, 2}, {9, 2, 2}, {10, 2, 2}},
                                    {{2, 2, 2}, {3, 2, 2}, {4, 2, 2}}}),
            list_sets(list));
  Kill_Object_3d_List(list);
  // A null second object takes nothing away, so the bar comes back as one piece; a null first
  // object, below, gives a null list.
  Object_3d_List *whole = Object_Sub(o.get(), nullptr);
  EXPECT_EQ((std::vector<Voxel_Set>{as_set(bar)}), list_sets(whole));
  Kill_Object_3d_List(whole);
  EXPECT_EQ(nullptr, Object_Sub(nullptr, o.get()));
}

TEST_F(ObjmaskTest, IntersectionHoldsTheSharedVoxelsOnce)
{
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Triple> a = random_voxels(0, -4, 1, 11, 9, 6, 0.5, seed);
    const std::vector<Triple> b = random_voxels(static_cast<int>(seed), -2, 0, 10, 10, 8, 0.5, 200 + seed);
    Object_Ptr o1 = make_object(a), o2 = make_object(b);
    Voxel_Set common;
    const Voxel_Set sb = as_set(b);
    for (const Triple &t : a) {
      if (sb.count(t)) {
        common.insert(t);
      }
    }
    Object_Ptr got(Object_Intersect(o1.get(), o2.get()));
    // Fatal on failure, because the size is read through the pointer below.
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(common, as_set(object_voxels(got.get())));
    EXPECT_EQ(common.size(), got->size);
  }
  // Boxes that touch without a shared voxel; disjoint boxes; the same object; nulls.
  Object_Ptr p = make_object({{0, 0, 0}, {2, 2, 0}}), q = make_object({{2, 0, 0}, {3, 3, 0}}),
             far = make_object({{9, 9, 9}});
  // The boxes share the column x = 2, y = 0..2, but there p holds (2,2,0) and q holds (2,0,0), so
  // overlapping boxes alone must not yield an object.
  EXPECT_EQ(nullptr, Object_Intersect(p.get(), q.get()));
  EXPECT_EQ(nullptr, Object_Intersect(p.get(), far.get()));
  // Boxes meeting in one corner voxel that both objects hold, on each axis and in each order.
  Object_Ptr lo_corner = make_object({{0, 0, 0}, {2, 3, 4}}), hi_corner = make_object({{2, 3, 4}, {6, 8, 9}});
  // The shared voxel is the upper corner of one box and the lower corner of the other, so treating
  // an upper bound as exclusive on any axis would lose it.
  for (const auto &[a, b] : {std::pair{lo_corner.get(), hi_corner.get()}, std::pair{hi_corner.get(), lo_corner.get()}}) {
    Object_Ptr corner(Object_Intersect(a, b));
    ASSERT_NE(nullptr, corner);
    EXPECT_EQ((std::vector<Triple>{{2, 3, 4}}), object_voxels(corner.get()));
  }
  Object_Ptr same(Object_Intersect(p.get(), p.get()));
  // Compared as vectors, not sets: intersecting an object with itself also has to keep its voxel
  // order.
  EXPECT_EQ(object_voxels(p.get()), object_voxels(same.get()));
  EXPECT_EQ(nullptr, Object_Intersect(p.get(), nullptr));
  EXPECT_EQ(nullptr, Object_Intersect(nullptr, p.get()));
}

// Voxels of the second object far from the first one's frame (near the ends of the int range)
// are simply outside it: nothing wraps into the frame or overflows on the way.
TEST_F(ObjmaskTest, FarVoxelsOfTheSecondObjectLieOutsideTheFrame)
{
  constexpr int hi = std::numeric_limits<int>::max(), lo = std::numeric_limits<int>::min();
  struct Case {
    const char *name;
    // In every case a holds both shared and unshared voxels, so neither expected result is empty.
    // The far voxels of b are chosen so that plain int differences overflow: in the first case hi
    // - 5 minus -10 is hi + 5, and in the second hi - lo would wrap to -1, right beside the frame.
    std::vector<Triple> a, b;
  } cases[] = {
      {"second reaches up", {{-10, 0, 0}, {-9, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {hi - 5, 0, 0}, {-9, hi, 0}}},
      {"first at the bottom", {{lo, 3, 4}, {lo + 1, 3, 4}, {lo + 3, 3, 4}}, {{lo + 1, 3, 4}, {hi, 3, 4}, {lo, 3, hi}}},
      {"second reaches down", {{20, 30, 40}, {21, 30, 40}, {23, 30, 40}}, {{21, 30, 40}, {lo, lo, lo}, {20, 30, lo + 2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Voxel_Set sb = as_set(c.b);
    Voxel_Set diff, common;
    for (const Triple &t : c.a) {
      (sb.count(t) ? common : diff).insert(t);
    }
    Object_Ptr o1 = make_object(c.a), o2 = make_object(c.b);
    Object_3d_List *list = Object_Sub(o1.get(), o2.get());
    // The pieces are merged into one set, since this test is about which voxels remain and not how
    // they are split.
    Voxel_Set got;
    for (const Object_3d_List *p = list; p != nullptr; p = p->next) {
      for (const Triple &t : object_voxels(p->data)) {
        got.insert(t);
      }
    }
    Kill_Object_3d_List(list);
    EXPECT_EQ(diff, got);
    Object_Ptr both(Object_Intersect(o1.get(), o2.get()));
    ASSERT_NE(nullptr, both);
    EXPECT_EQ(common, as_set(object_voxels(both.get())));
  }
}

TEST_F(ObjmaskTest, UnionConcatenates)
{
  const std::vector<Triple> a = random_voxels(0, 0, 0, 4, 4, 4, 0.5, 7), b = random_voxels(2, 2, 2, 4, 4, 4, 0.5, 8);
  Object_Ptr o1 = make_object(a), o2 = make_object(b);
  // The union is a concatenation, first object then second. The boxes overlap in 2..3 on each
  // axis, and a voxel held by both is expected twice.
  std::vector<Triple> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  Object_Ptr u(Object_Union(o1.get(), o2.get()));
  EXPECT_EQ(expected, object_voxels(u.get()));
  // The inputs must come through unchanged, as the result is a separate object with its own owner.
  EXPECT_EQ(a, object_voxels(o1.get()));
  EXPECT_EQ(b, object_voxels(o2.get()));
  Object_Ptr only(Object_Union(nullptr, o2.get()));
  EXPECT_EQ(b, object_voxels(only.get()));
  EXPECT_EQ(nullptr, Object_Union(nullptr, nullptr));
}

bool naive_neighbor(int conn, int dx, int dy, int dz) { return vq_test::naive_is_neighbor(conn, dx, dy, dz); }

TEST_F(ObjmaskTest, InnerBoundaryAndOuterBorder)
{
  std::vector<Triple> cube;
  for (int z = 4; z < 7; ++z) {
    for (int y = -1; y < 2; ++y) {
      for (int x = 10; x < 13; ++x) {
        cube.push_back({x, y, z});
      }
    }
  }
  Object_Ptr c = make_object(cube);
  Object_Ptr b6(Object_3d_Boundary(c.get(), 6));
  Voxel_Set less = as_set(cube);
  // Only the centre (11,0,5) has all its neighbours inside the 3 x 3 x 3 cube, so 26 of the 27
  // voxels form the boundary.
  less.erase({11, 0, 5});
  EXPECT_EQ(less, as_set(object_voxels(b6.get())));

  Object_Ptr single = make_object({{-3, 7, 2}});
  // Keeps anything the call prints out of the test log. Each capture has to be ended before the
  // next begins, because googletest allows one stdout capture at a time.
  testing::internal::CaptureStdout();
  Object_Ptr shell(Object_3d_Border(single.get(), nullptr));
  testing::internal::GetCapturedStdout();
  Voxel_Set around;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx || dy || dz) {
          around.insert({-3 + dx, 7 + dy, 2 + dz});
        }
      }
    }
  }
  EXPECT_EQ(around, as_set(object_voxels(shell.get())));
  EXPECT_EQ(26u, shell->size);

  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Triple> a = random_voxels(-2, 5, -7, 9, 8, 6, 0.6, 300 + seed);
    const Voxel_Set s = as_set(a);
    Object_Ptr o = make_object(a);
    for (int conn : {4, 6, 8, 18, 26}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", conn " + std::to_string(conn));
      Voxel_Set expected;
      for (const Triple &t : a) {
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              // A voxel is on the boundary as soon as one neighbour under this connectivity is
              // missing; the set absorbs the repeated inserts when several are.
              if (naive_neighbor(conn, dx, dy, dz) && !s.count({t[0] + dx, t[1] + dy, t[2] + dz})) {
                expected.insert(t);
              }
            }
          }
        }
      }
      Object_Ptr got(Object_3d_Boundary(o.get(), conn));
      EXPECT_EQ(expected, as_set(object_voxels(got.get())));
      EXPECT_EQ(expected.size(), got->size);
    }
    Voxel_Set border;
    for (const Triple &t : a) {
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const Triple n{t[0] + dx, t[1] + dy, t[2] + dz};
            // The border is made of voxels outside the object, unlike the boundary above. The zero
            // offset needs no test of its own, since it gives t, which is in s.
            if (!s.count(n)) {
              border.insert(n);
            }
          }
        }
      }
    }
    testing::internal::CaptureStdout();
    // The expected border is built from a alone, so passing a second object must not change the
    // voxels returned. It stays owned by single and is passed again for the next seed.
    Object_Ptr got(Object_3d_Border(o.get(), single.get()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(border, as_set(object_voxels(got.get())));
    EXPECT_EQ(border.size(), got->size);
  }
  EXPECT_EQ(nullptr, Object_3d_Boundary(nullptr, 6));
  EXPECT_EQ(nullptr, Object_3d_Border(nullptr, nullptr));
}

TEST_F(ObjmaskTest, ForegroundAreaCountsInsideVoxels)
{
  // Four of these lie inside the 3 x 2 x 2 stack: (0,0,0), (1,0,0), (2,1,1) and (1,1,1). The other
  // four each leave it on one axis, (-1,0,0) on the low side.
  Object_Ptr o = make_object({{0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {-1, 0, 0}, {3, 0, 0}, {0, 2, 0}, {1, 1, 2}, {1, 1, 1}});
  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    Stack_Ptr s(Make_Stack(kind, 3, 2, 2));
    // The kind constant serves as the bytes per voxel here, and 3 * 2 * 2 = 12 voxels are cleared.
    memset(s->array, 0, 12 * static_cast<size_t>(kind));
    // Foreground at (0,0,0), (2,1,1) and (1,0,1); (1,0,0) holds 0. The voxels that the outside
    // ones (3,0,0) and (0,2,0) would land on if only the linear index were bounded, (0,1,0) and
    // (0,0,1), are foreground too.
    for (const int i : {0, 2 + 3 * (1 + 2 * 1), 1 + 3 * 2, 3, 6}) {
      switch (kind) {
      case GREY:
        s->array[i] = 1;
        break;
      case GREY16:
        vq_test::voxels<uint16_t>(s.get())[i] = 300;
        break;
      case FLOAT32:
        // Negative and smaller than one in size: it must count as foreground, though a test for >
        // 0 or a cast to an integer would miss it.
        vq_test::voxels<float>(s.get())[i] = -0.5f;
        break;
      default:
        vq_test::voxels<double>(s.get())[i] = 2.5;
      }
    }
    EXPECT_EQ(2, Stack_Foreground_Area_O(s.get(), o.get())) << "kind " << kind;
  }
  Stack_Ptr s(Make_Stack(GREY, 2, 2, 2));
  EXPECT_EQ(0, Stack_Foreground_Area_O(nullptr, o.get()));
  EXPECT_EQ(0, Stack_Foreground_Area_O(s.get(), nullptr));
  Stack_Ptr color(Make_Stack(COLOR, 2, 2, 2));
  // An unsupported kind ends the process, so the call runs in the child process of a death test
  // and its message is matched there.
  EXPECT_DEATH(Stack_Foreground_Area_O(color.get(), o.get()), vq_errmsg(ERROR_DATA_TYPE));
}

}  // namespace
