// Object labels against scipy.ndimage.label on seeded noise masks and random balls, with and
// without a chord: the labels are scipy's numbers offset by label - 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_image_code.h"
#include "vq_imatrix.h"
#include "vq_objdetect.h"
#include "vq_object_3d_list.h"
#include "vq_stack_objlabel.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

struct Label_Case {
  int conn;
  double density;  // share of foreground in noise; 0 for balls
};

// GoogleTest finds this overload by argument type and prints the case in failure messages instead
// of its raw bytes.
void PrintTo(const Label_Case &c, std::ostream *os) { *os << "conn " << c.conn << ", density " << c.density; }

// Fills a binary volume with independent noise at the given density or, at density 0, with a union
// of random balls. The mask goes to the script as a file, so both sides see the same voxels
// whatever the standard library's distributions draw.
Stack_Ptr make_mask(int w, int h, int d, double density, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  const size_t n = vq_test::voxel_count(s.get());
  if (density > 0) {
    std::bernoulli_distribution on(density);
    for (size_t i = 0; i < n; ++i) {
      s->array[i] = on(rng) ? 1 : 0;
    }
    return s;
  }
  std::fill(s->array, s->array + n, 0);
  // One ball for every 400 voxels: a 61 x 47 x 19 volume has 54473 voxels and gets 136 balls,
  // which may overlap.
  for (long b = 0; b < static_cast<long>(n / 400); ++b) {
    // Declarators in one statement are evaluated left to right, so the draws go to x, y, z and
    // radius in a fixed order. The radius runs from 1 to 5.
    const long cx = rng() % w, cy = rng() % h, cz = rng() % d, r = 1 + rng() % 5;
    // The centre lies inside the volume but the ball may stick out, so each range is clipped to
    // keep the index within the array.
    for (long z = std::max(0L, cz - r); z <= std::min<long>(d - 1, cz + r); ++z) {
      for (long y = std::max(0L, cy - r); y <= std::min<long>(h - 1, cy + r); ++y) {
        for (long x = std::max(0L, cx - r); x <= std::min<long>(w - 1, cx + r); ++x) {
          // The border counts as inside: radius 1 gives the centre and its six face neighbours.
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
            s->array[x + w * (y + static_cast<long>(h) * z)] = 1;
          }
        }
      }
    }
  }
  return s;
}

std::vector<int32_t> read_int32(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<int32_t> v(bytes.size() / sizeof(int32_t));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(int32_t));
  return v;
}

// Pool_Balanced_Test is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class ObjlabelReference : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Label_Case> {};

TEST_P(ObjlabelReference, LabelsAreScipyLabelsOffset)
{
  const Label_Case &c = GetParam();
  const int w = 61, h = 47, d = 19;
  // Connectivity and density both enter the seed, so cases get different masks: connectivity 6 at
  // density 0.5 gives 4409 + 6 + 50 = 4465.
  Stack_Ptr mask = make_mask(w, h, d, c.density, 4409 + c.conn + static_cast<uint32_t>(c.density * 100));
  const size_t n = vq_test::voxel_count(mask.get());
  ASSERT_TRUE(vq_test::write_file("mask.bin", mask->array, n));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_objlabel.py",
                                   {"label", std::to_string(w), std::to_string(h), std::to_string(d),
                                    std::to_string(c.conn), "mask.bin", "labels.bin"}));
  const std::vector<int32_t> ref = read_int32("labels.bin");
  ASSERT_EQ(n, ref.size());
  // scipy numbers objects from 1 without gaps, so the largest label is also their count.
  const int32_t objects = *std::max_element(ref.begin(), ref.end());
  // One above the foreground value 1, so a voxel the labelling never reached would keep a 1 and be
  // told apart from the first object, which becomes 2.
  const int label = 2;

  for (bool with_chord : {false, true}) {
    SCOPED_TRACE(with_chord ? "with a chord" : "without a chord");
    // Labels are written into the stack itself, so each round starts from a fresh copy of the
    // mask.
    Stack_Ptr s(Copy_Stack(mask.get()));
    IMatrix *chord = with_chord ? Make_3d_IMatrix(w, h, d) : nullptr;
    EXPECT_EQ(objects, Stack_Label_Objects_N(s.get(), chord, 1, label, c.conn));
    Kill_IMatrix(chord);
    // The stack must widen only when the largest label no longer fits a byte: 254 objects end at
    // label 255 and stay GREY, 255 objects end at 256 and need GREY16.
    ASSERT_EQ(objects + label - 1 > 255 ? GREY16 : GREY, s->kind);
    for (size_t i = 0; i < n; ++i) {
      const int got = s->kind == GREY16 ? voxels<uint16_t>(s.get())[i] : s->array[i];
      ASSERT_EQ(ref[i] == 0 ? 0 : ref[i] + label - 1, got) << "voxel " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, ObjlabelReference,
                         testing::Values(Label_Case{4, 0.5}, Label_Case{8, 0.3}, Label_Case{8, 0.6},
                                         Label_Case{6, 0.1}, Label_Case{6, 0.3}, Label_Case{6, 0.5},
                                         Label_Case{6, 0.7}, Label_Case{6, 0.9}, Label_Case{18, 0.2},
                                         Label_Case{18, 0.4}, Label_Case{18, 0.6}, Label_Case{26, 0.1},
                                         Label_Case{26, 0.2}, Label_Case{26, 0.3}, Label_Case{26, 0.5},
                                         Label_Case{26, 0.9}, Label_Case{6, 0}, Label_Case{18, 0},
                                         Label_Case{26, 0}),
                         [](const testing::TestParamInfo<Label_Case> &info) {
                           // Test names allow no decimal point, so the density is given in tenths:
                           // 0.5 becomes "density5" and the ball cases "density0".
                           return "conn" + std::to_string(info.param.conn) + "_density" +
                                  std::to_string(static_cast<int>(info.param.density * 10));
                         });

// Level codes from three seeds equal networkx's multi-source shortest path lengths plus 1, in
// every connectivity setting.
TEST(ImageCodeReference, LevelCodesAreNetworkxDistancesPlusOne)
{
  // Each row pairs the two Set_Connection flags with the neighbour count that asks the script for
  // the same graph.
  const struct {
    int iscon1, con2d, conn;
  } settings[] = {{0, 0, 26}, {1, 0, 6}, {0, 1, 8}, {1, 1, 4}};
  const int w = 14, h = 11, d = 6;
  for (const auto &st : settings) {
    for (double density : {0.4, 0.7}) {
      SCOPED_TRACE("conn " + std::to_string(st.conn) + ", density " + std::to_string(density));
      Stack_Ptr mask = make_mask(w, h, d, density, 77 + st.conn);
      const size_t n = vq_test::voxel_count(mask.get());
      // In a 14 x 11 x 6 volume these indices lie in planes 0, 2 and 5, so the wave starts from
      // separate places. Nothing forces them onto foreground voxels.
      const int seeds[3] = {3, 400, 811};
      ASSERT_TRUE(vq_test::write_file("mask.bin", mask->array, n));
      ASSERT_TRUE(vq_test::write_file("seeds.bin", seeds, sizeof seeds));
      ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_objlabel.py",
                                       {"level", std::to_string(w), std::to_string(h), std::to_string(d),
                                        std::to_string(st.conn), "mask.bin", "levels.bin", "seeds.bin"}));
      const std::vector<int32_t> ref = read_int32("levels.bin");
      ASSERT_EQ(n, ref.size());
      Set_Connection(st.iscon1, st.con2d);
      Stack_Ptr code(Stack_Level_Code(mask.get(), nullptr, nullptr, seeds, 3));
      // The connectivity is state shared between calls, not an argument of Stack_Level_Code. It
      // goes back to the default before the asserts, because a failing one leaves the test and
      // later tests would inherit the setting.
      Set_Connection(0, 0);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(ref[i], voxels<uint16_t>(code.get())[i]) << "voxel " << i;
      }
    }
  }
}

// Holes of Stack_Find_Hole_N are what binary_fill_holes adds with the same structure; every hole
// is one component and they are relabelled 1 with the background.
TEST(ObjdetectReference, HolesAreWhatScipyFills)
{
  const int w = 23, h = 19, d = 11;
  for (int conn : {4, 8, 6, 18, 26}) {
    for (double density : {0.5, 0.7, 0.85}) {
      SCOPED_TRACE("conn " + std::to_string(conn) + ", density " + std::to_string(density));
      Stack_Ptr mask = make_mask(w, h, d, density, 31 + conn);
      const size_t n = vq_test::voxel_count(mask.get());
      ASSERT_TRUE(vq_test::write_file("mask.bin", mask->array, n));
      ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_objlabel.py",
                                       {"holes", std::to_string(w), std::to_string(h), std::to_string(d),
                                        std::to_string(conn), "mask.bin", "holes.bin"}));
      const std::vector<int32_t> ref = read_int32("holes.bin");
      ASSERT_EQ(n, ref.size());
      // The hole search relabels its input, so it works on a copy and leaves the mask alone.
      Stack_Ptr s(Copy_Stack(mask.get()));
      Object_3d_List *holes = Stack_Find_Hole_N(s.get(), conn, nullptr);
      std::vector<int32_t> got(n, 0);
      for (Object_3d_List *p = holes; p != nullptr; p = p->next) {
        for (size_t k = 0; k < p->data->size; ++k) {
          const Voxel_t &v = p->data->voxels[k];
          // The reference keeps the cell, so the check and the mark touch the same voxel; a second
          // visit finds 1 and shows that two holes overlap or one lists a voxel twice.
          int32_t &cell = got[v[0] + static_cast<size_t>(w) * (v[1] + static_cast<size_t>(h) * v[2])];
          ASSERT_EQ(0, cell) << "voxel in two holes";
          cell = 1;
        }
      }
      Kill_Object_3d_List(holes);
      // Only the densest noise, 0.85, must contain a hole. Sparser masks may have none, and then
      // an empty list is the right answer.
      if (density > 0.8) {
        EXPECT_GT(std::count(ref.begin(), ref.end(), 1), 0) << "a mask without holes proves little";
      }
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(ref[i], got[i]) << "voxel " << i;
        // Foreground was 1 from the start, so once holes and background are relabelled the whole
        // copy must be 1.
        ASSERT_EQ(1, s->array[i]) << "voxel " << i;
      }
    }
  }
}

}  // namespace
