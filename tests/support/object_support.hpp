// Voxel objects in tests: ownership, building from coordinate lists, reading back, and a fixture
// that checks the object and stack pools are balanced after each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "stack_support.hpp"
#include "vq_object_3d.h"
#include "vq_voxel_list.h"

namespace vq_test {

using Triple = std::array<int, 3>;

// Needs no null test when used through Object_Ptr, because unique_ptr skips its deleter for a null
// pointer.
struct Object_Killer {
  void operator()(Object_3d *o) const { Kill_Object_3d(o); }
};
using Object_Ptr = std::unique_ptr<Object_3d, Object_Killer>;

struct Voxel_List_Killer {
  void operator()(Voxel_List *l) const
  {
    if (l != nullptr) {
      Kill_Voxel_List(l);
    }
  }
};
using Voxel_List_Ptr = std::unique_ptr<Voxel_List, Voxel_List_Killer>;

// The caller owns the result; voxel i of the object is triple i of the list, duplicates included.
inline Object_Ptr make_object(const std::vector<Triple> &voxels, int conn = 26)
{
  Object_Ptr obj(Make_Object_3d(voxels.size(), conn));
  for (size_t i = 0; i < voxels.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      obj->voxels[i][k] = voxels[i][k];
    }
  }
  return obj;
}

inline std::vector<Triple> object_voxels(const Object_3d *obj)
{
  std::vector<Triple> v;
  for (size_t i = 0; i < obj->size; ++i) {
    v.push_back({obj->voxels[i][0], obj->voxels[i][1], obj->voxels[i][2]});
  }
  return v;
}

// Follows next from the head, so a null list reads as empty; the nodes stay owned by the caller.
inline std::vector<Triple> list_voxels(const Voxel_List *list)
{
  std::vector<Triple> v;
  for (; list != nullptr; list = list->next) {
    v.push_back({list->data->x, list->data->y, list->data->z});
  }
  return v;
}

// The base fixture's stack and image checks run as well, so a subclass overriding either method
// must call it here. Objects held in fixture members are destroyed after TearDown and would still
// count as in use, unless reset earlier.
class Object_Pool_Balanced_Test : public Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    objects_ = Object_3d_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(objects_, Object_3d_Usage()) << "objects in use changed";
    Pool_Balanced_Test::TearDown();
  }

 private:
  int objects_ = 0;
};

}  // namespace vq_test
