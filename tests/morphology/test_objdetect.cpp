// Object detection: objects read out of the chains, background from the faces and holes, against
// the plain labeller.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "image_lib.h"
#include "naive_label.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_image_code.h"
#include "vq_imatrix.h"
#include "vq_objdetect.h"
#include "vq_object_3d.h"
#include "vq_object_3d_list.h"

namespace {

using vq_test::Stack_Ptr;
using Voxel_Set = std::set<std::tuple<int, int, int>>;

Stack_Ptr zeros(int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  memset(s->array, 0, vq_test::voxel_count(s.get()));
  return s;
}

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

Voxel_Set voxel_set(const Object_3d *obj)
{
  Voxel_Set v;
  for (size_t i = 0; i < obj->size; ++i) {
    v.insert({obj->voxels[i][0], obj->voxels[i][1], obj->voxels[i][2]});
  }
  return v;
}

std::vector<Object_3d *> objects(Object_3d_List *list)
{
  std::vector<Object_3d *> v;
  for (; list != nullptr; list = list->next) {
    v.push_back(list->data);
  }
  return v;
}

// The components of value `flag` as voxel sets, in the order of their first voxel.
std::vector<Voxel_Set> components(const Stack *s, int conn, int flag)
{
  const vq_test::Naive_Volume g{s->width, s->height, s->depth};
  long n = 0;
  const std::vector<long> comp = vq_test::naive_components(g, conn, [&](long i) { return s->array[i] == flag; }, &n);
  std::vector<Voxel_Set> sets(static_cast<size_t>(n));
  for (size_t i = 0; i < comp.size(); ++i) {
    if (comp[i] >= 0) {
      sets[comp[i]].insert({static_cast<int>(i % s->width), static_cast<int>(i / s->width % s->height),
                            static_cast<int>(i / (static_cast<size_t>(s->width) * s->height))});
    }
  }
  return sets;
}

// The setting is process-global: every test starts from the initial one and leaves it so.
class ObjdetectTest : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    vq_test::Pool_Balanced_Test::SetUp();
    Set_Connection(0, 0);
    objects_ = Object_3d_Usage();
  }
  void TearDown() override
  {
    Set_Connection(0, 0);
    EXPECT_EQ(objects_, Object_3d_Usage()) << "objects in use changed";
    vq_test::Pool_Balanced_Test::TearDown();
  }

 private:
  int objects_ = 0;
};

// Every object of the flag, of at least min_size voxels, from last found to first, relabelled.
TEST_F(ObjdetectTest, FoundObjectsAreTheComponentsInReverseOrder)
{
  struct Case {
    int conn;  // 0: the module setting (26 here)
    int min_size;
  } cases[] = {{0, 0}, {0, 3}, {6, 1}, {18, 2}, {26, 4}, {4, 1}, {8, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE("conn " + std::to_string(c.conn) + ", min_size " + std::to_string(c.min_size));
    Stack_Ptr s = noise(12, 10, 6, 0.3, 17 + c.conn + c.min_size);
    std::vector<Voxel_Set> expected = components(s.get(), c.conn == 0 ? 26 : c.conn, 1);
    std::vector<Voxel_Set> kept;
    for (const Voxel_Set &v : expected) {
      if (static_cast<int>(v.size()) >= c.min_size) {
        kept.insert(kept.begin(), v);
      }
    }
    Stack_Ptr before(Copy_Stack(s.get()));
    Object_3d_List *list = c.conn == 0 ? Stack_Find_Object(s.get(), 1, c.min_size)
                                       : Stack_Find_Object_N(s.get(), nullptr, 1, c.min_size, c.conn);
    const std::vector<Object_3d *> found = objects(list);
    ASSERT_EQ(kept.size(), found.size());
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(kept[k], voxel_set(found[k])) << "object " << k;
      EXPECT_EQ(c.conn, found[k]->conn);
    }
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      ASSERT_EQ(before->array[i] == 1 ? 2 : 0, s->array[i]);
    }
    Kill_Object_3d_List(list);
  }
}

// The level-limited finder: without a code stack and with a size limit beyond every object it
// finds the components; with a limit of 1 every voxel taken is an object of its own seed.
TEST_F(ObjdetectTest, LevelLimitedFinding)
{
  Stack_Ptr s = noise(10, 9, 5, 0.35, 61);
  const std::vector<Voxel_Set> comps = components(s.get(), 6, 1);
  Stack_Ptr t(Copy_Stack(s.get()));
  Object_3d_List *list = Stack_Find_Object_Level(t.get(), nullptr, 1, 0, 6, 100000, nullptr);
  std::vector<Object_3d *> found = objects(list);
  ASSERT_EQ(comps.size(), found.size());
  for (size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(comps[comps.size() - 1 - k], voxel_set(found[k]));
  }
  Kill_Object_3d_List(list);
  // Levels from a code stack of zeros: a limit of 1 keeps each object to its seed and the face
  // neighbours it links, which are labelled but not found again.
  Stack_Ptr code(Make_Stack(GREY16, 10, 9, 5));
  memset(code->array, 0, 2 * 450);
  Stack_Ptr u(Copy_Stack(s.get()));
  list = Stack_Find_Object_Level(u.get(), nullptr, 1, 0, 6, 1, code.get());
  found = objects(list);
  size_t covered = 0;
  for (const Object_3d *obj : found) {
    covered += obj->size;
    for (size_t k = 1; k < obj->size; ++k) {
      const int d = std::abs(obj->voxels[k][0] - obj->voxels[0][0]) + std::abs(obj->voxels[k][1] - obj->voxels[0][1]) +
                    std::abs(obj->voxels[k][2] - obj->voxels[0][2]);
      EXPECT_EQ(1, d);
    }
  }
  size_t fg = 0;
  for (int i = 0; i < 450; ++i) {
    fg += s->array[i] == 1;
    EXPECT_EQ(s->array[i] == 1 ? 2 : 0, u->array[i]);
  }
  EXPECT_EQ(fg, covered);
  Kill_Object_3d_List(list);
}

TEST_F(ObjdetectTest, FindingWithoutObjectsOrConnectivity)
{
  Stack_Ptr s = zeros(6, 5, 4);
  s->array[3] = 2;
  EXPECT_EQ(nullptr, Stack_Find_Object(s.get(), 1, 0));
  EXPECT_EQ(nullptr, Stack_Find_Object_N(s.get(), nullptr, 1, 0, 26));
  EXPECT_EQ(2, s->array[3]);
  // n_nbr 0: the far-apart voxels of the flag are one object in scan order, the stack unchanged.
  s->array[0] = s->array[119] = s->array[50] = 1;
  Object_3d_List *list = Stack_Find_Object_N(s.get(), nullptr, 1, 0, 0);
  ASSERT_EQ(1, Object_3d_List_Length(list));
  const Object_3d *obj = list->data;
  ASSERT_EQ(3u, obj->size);
  EXPECT_EQ(0, obj->conn);
  EXPECT_EQ(0, obj->voxels[0][0] + obj->voxels[0][1] + obj->voxels[0][2]);
  EXPECT_EQ(1, obj->voxels[1][2]);
  EXPECT_EQ(3, obj->voxels[2][2]);
  EXPECT_EQ(1, s->array[50]);
  Kill_Object_3d_List(list);
  EXPECT_EQ(nullptr, Stack_Find_Object_N(s.get(), nullptr, 1, 4, 0));
  EXPECT_EQ(nullptr, Stack_Find_Object_Level(s.get(), nullptr, 1, 4, 0, 3, nullptr));
  Stack_Ptr other(Make_Stack(GREY16, 3, 3, 3));
  EXPECT_DEATH(Stack_Find_Object_N(other.get(), nullptr, 1, 0, 26), "");
}

TEST_F(ObjdetectTest, GrowingOneObject)
{
  Stack_Ptr s = noise(11, 9, 7, 0.5, 3);
  int x = 0;
  while (s->array[x] != 1) {
    ++x;
  }
  const Voxel_t seed = {x, 0, 0};
  for (int conn : {0, 6, 26}) {
    Stack_Ptr t(Copy_Stack(s.get()));
    const std::vector<Voxel_Set> comps = components(s.get(), conn == 0 ? 26 : conn, 1);
    Object_3d *obj = conn == 0 ? Stack_Grow_Object(t.get(), 1, seed) : Stack_Grow_Object_N(t.get(), nullptr, 1, seed, conn);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(comps[0], voxel_set(obj));
    EXPECT_EQ(conn, obj->conn);
    EXPECT_EQ(x, obj->voxels[0][0]);
    Kill_Object_3d(obj);
  }
  const Voxel_t outside = {11, 0, 0}, background = {x == 0 ? 1 : 0, 0, 0};
  Stack_Ptr t(Copy_Stack(s.get()));
  for (const int *v : {outside, background}) {
    errno = 0;
    EXPECT_EQ(nullptr, Stack_Grow_Object(t.get(), 1, v));
    EXPECT_EQ(ERROR_DATA_VALUE, errno);
    EXPECT_EQ(nullptr, Stack_Grow_Object_N(t.get(), nullptr, 1, v, 6));
    EXPECT_EQ(nullptr, Stack_Grow_Object_Constraint(t.get(), 1, v, nullptr, nullptr, 5));
  }
  EXPECT_EQ(0, memcmp(s->array, t->array, 11 * 9 * 7));
  // A size limit of 2 reads the seed and its first linked voxel out of the chain.
  Object_3d *part = Stack_Grow_Object_Constraint(t.get(), 1, seed, nullptr, nullptr, 2);
  if (components(s.get(), 26, 1)[0].size() > 1) {
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(2u, part->size);
  }
  Kill_Object_3d(part);
}

TEST_F(ObjdetectTest, LargestObject)
{
  Stack_Ptr s = noise(10, 10, 5, 0.25, 8);
  const std::vector<Voxel_Set> comps = components(s.get(), 18, 1);
  size_t best = 0;
  for (size_t k = 1; k < comps.size(); ++k) {
    best = comps[k].size() > comps[best].size() ? k : best;
  }
  Object_3d *obj = Stack_Find_Largest_Object_N(s.get(), nullptr, 1, 18);
  EXPECT_EQ(comps[best], voxel_set(obj));
  EXPECT_EQ(18, obj->conn);
  for (const auto &[x, y, z] : comps[best]) {
    EXPECT_EQ(3, s->array[x + 10 * (y + 10 * z)]);
  }
  Kill_Object_3d(obj);
  Stack_Ptr empty = zeros(4, 4, 4);
  Object_3d *none = Stack_Find_Largest_Object_N(empty.get(), nullptr, 1, 26);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0u, none->size);
  Kill_Object_3d(none);
}

// A hollow 5 x 5 x 5 cube of ones in a larger zero stack holds one hole of 27 voxels.
TEST_F(ObjdetectTest, HollowCubeHasOneHole)
{
  Stack_Ptr s = zeros(9, 9, 9);
  for (int z = 2; z <= 6; ++z) {
    for (int y = 2; y <= 6; ++y) {
      for (int x = 2; x <= 6; ++x) {
        const bool inside = x > 2 && x < 6 && y > 2 && y < 6 && z > 2 && z < 6;
        s->array[x + 9 * (y + 9 * z)] = inside ? 0 : 1;
      }
    }
  }
  Stack_Ptr copy(Copy_Stack(s.get()));
  Object_3d_List *holes = Stack_Find_Hole(s.get());
  ASSERT_EQ(1, Object_3d_List_Length(holes));
  EXPECT_EQ(27u, holes->data->size);
  for (size_t i = 0; i < 729; ++i) {
    ASSERT_EQ(1, s->array[i]);
  }
  Kill_Object_3d_List(holes);
  for (int conn : {6, 26}) {
    Stack_Ptr t(Copy_Stack(copy.get()));
    Object_3d_List *h = Stack_Find_Hole_N(t.get(), conn, nullptr);
    ASSERT_EQ(1, Object_3d_List_Length(h));
    EXPECT_EQ(27u, h->data->size);
    EXPECT_EQ(conn, h->data->conn);
    Kill_Object_3d_List(h);
  }
  // As an object: the hole in the object's own coordinates.
  Object_3d *shell = Make_Object_3d(98, 26);
  size_t k = 0;
  for (int z = 2; z <= 6; ++z) {
    for (int y = 2; y <= 6; ++y) {
      for (int x = 2; x <= 6; ++x) {
        if (copy->array[x + 9 * (y + 9 * z)] == 1) {
          Object_3d_Set_Voxel(shell, k++, x + 100, y - 50, z);
        }
      }
    }
  }
  ASSERT_EQ(98u, k);
  for (int form = 0; form < 2; ++form) {
    Object_3d_List *oh = form == 0 ? Object_3d_Find_Hole(shell) : Object_3d_Find_Hole_N(shell, 6);
    ASSERT_EQ(1, Object_3d_List_Length(oh));
    Voxel_Set expected;
    for (int z = 3; z <= 5; ++z) {
      for (int y = 3; y <= 5; ++y) {
        for (int x = 3; x <= 5; ++x) {
          expected.insert({x + 100, y - 50, z});
        }
      }
    }
    EXPECT_EQ(expected, voxel_set(oh->data));
    Kill_Object_3d_List(oh);
  }
  Kill_Object_3d(shell);
}

// Plane holes: a 99-voxel hole is relabelled but not returned, a 100-voxel one is returned; the
// caller's setting is restored.
TEST_F(ObjdetectTest, PlaneHolesOfAtLeastAHundredVoxels)
{
  for (const auto &[hw, hh, returned] : {std::tuple{11, 9, false}, std::tuple{10, 10, true}}) {
    Stack_Ptr s = zeros(16, 14, 1);
    for (int y = 1; y <= hh + 2; ++y) {
      for (int x = 1; x <= hw + 2; ++x) {
        const bool ring = x == 1 || y == 1 || x == hw + 2 || y == hh + 2;
        s->array[x + 16 * y] = ring ? 1 : 0;
      }
    }
    Set_Connection(1, 0);
    Object_3d_List *holes = Stack_Find_2dhole(s.get(), 0);
    EXPECT_EQ(1, Get_Chkcon());
    EXPECT_EQ(0, Get_Con2d());
    EXPECT_EQ(returned ? 1 : 0, Object_3d_List_Length(holes));
    if (returned) {
      EXPECT_EQ(100u, holes->data->size);
    }
    for (int i = 0; i < 16 * 14; ++i) {
      ASSERT_EQ(1, s->array[i]) << "voxel " << i;
    }
    Kill_Object_3d_List(holes);
  }
}

// Plane by plane the faces of the stack do not reach the holes of a ring drawn in two planes, but
// the holes are found with the caller's setting: in space the two 60-voxel holes are one of 120.
TEST_F(ObjdetectTest, PlaneHolesAreFoundWithTheCallersSetting)
{
  const struct {
    int iscon1, con2d;
    std::vector<size_t> sizes;  // from the last found
  } cases[] = {{0, 0, {120}}, {1, 0, {120}}, {0, 1, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE("setting " + std::to_string(c.iscon1) + std::to_string(c.con2d));
    Stack_Ptr s = zeros(16, 14, 2);
    for (int z = 0; z < 2; ++z) {
      for (int y = 1; y <= 8; ++y) {
        for (int x = 1; x <= 12; ++x) {
          const bool ring = x == 1 || y == 1 || x == 12 || y == 8;
          s->array[x + 16 * (y + 14 * z)] = ring ? 1 : 0;
        }
      }
    }
    Set_Connection(c.iscon1, c.con2d);
    Object_3d_List *holes = Stack_Find_2dhole(s.get(), 1);
    EXPECT_EQ(c.iscon1, Get_Chkcon());
    EXPECT_EQ(c.con2d, Get_Con2d());
    std::vector<size_t> sizes;
    for (Object_3d *o : objects(holes)) {
      sizes.push_back(o->size);
    }
    EXPECT_EQ(c.sizes, sizes);
    for (int i = 0; i < 16 * 14 * 2; ++i) {
      ASSERT_EQ(1, s->array[i]) << "voxel " << i;
    }
    Kill_Object_3d_List(holes);
  }
}

TEST_F(ObjdetectTest, BackgroundLabelling)
{
  Stack_Ptr s = noise(9, 8, 6, 0.5, 4);
  Stack_Ptr before(Copy_Stack(s.get()));
  Stack_Label_Background(s.get(), 0);
  Stack_Label_Background_N(s.get(), 0, 26, nullptr);
  EXPECT_EQ(0, memcmp(before->array, s->array, 9 * 8 * 6));
  // Background reached from the faces becomes the label; enclosed background stays 0.
  for (int conn : {6, 18, 26, 4, 8}) {
    Stack_Ptr t(Copy_Stack(before.get()));
    Stack_Label_Background_N(t.get(), 7, conn, nullptr);
    const vq_test::Naive_Volume g{9, 8, 6};
    long n = 0;
    const std::vector<long> comp = vq_test::naive_components(g, conn, [&](long i) { return before->array[i] == 0; }, &n);
    std::vector<bool> outer(static_cast<size_t>(n), false);
    const bool z_faces = conn == 6 || conn == 18 || conn == 26;
    for (long i = 0; i < 9 * 8 * 6; ++i) {
      const long x = i % 9, y = i / 9 % 8, z = i / 72;
      if (comp[i] >= 0 && (x == 0 || x == 8 || y == 0 || y == 7 || (z_faces && (z == 0 || z == 5)))) {
        outer[comp[i]] = true;
      }
    }
    for (long i = 0; i < 9 * 8 * 6; ++i) {
      const int expected = comp[i] < 0 ? 1 : outer[comp[i]] ? 7 : 0;
      ASSERT_EQ(expected, t->array[i]) << "conn " << conn << ", voxel " << i;
    }
  }
  Stack_Ptr wide(Make_Stack(GREY16, 3, 3, 3));
  memset(wide->array, 0, 54);
  testing::internal::CaptureStderr();
  Stack_Label_Background_N(wide.get(), 5, 6, nullptr);
  EXPECT_EQ("Unsupported stack kind: The stack kind must be GREY.\n", testing::internal::GetCapturedStderr());
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(0, reinterpret_cast<uint16_t *>(wide->array)[i]);
  }
}

TEST_F(ObjdetectTest, ExtractObjectRefusals)
{
  IMatrix *chord = Make_3d_IMatrix(3, 3, 3);
  Object_3d *obj = Make_Object_3d(2, 0);
  EXPECT_EQ(nullptr, extract_object(nullptr, 0, obj));
  EXPECT_EQ(nullptr, extract_object(chord, 0, nullptr));
  EXPECT_EQ(nullptr, extract_object(chord, -1, obj));
  // A chain longer than the object is cut at its size.
  for (int i = 0; i < 27; ++i) {
    chord->array[i] = i + 1 < 27 ? i + 1 : -1;
  }
  EXPECT_EQ(obj, extract_object(chord, 4, obj));
  EXPECT_EQ(1, obj->voxels[0][0]);
  EXPECT_EQ(1, obj->voxels[0][1]);
  EXPECT_EQ(2, obj->voxels[1][0]);
  Kill_Object_3d(obj);
  Kill_IMatrix(chord);
}

}  // namespace
