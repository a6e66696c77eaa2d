/*
 * Checks the labelling, painting, drawing, straightening and text output of tube-shaped segments
 * against slow reference computations. The labelling tests mostly share one path: a segment comes
 * from make_locseg, naive_selection works out which voxels its field covers, the library call
 * changes a real stack in place, and the voxels are then compared one by one. model_box supplies
 * the expected box where a labelling call also records a range in its workspace. Warnings on
 * stderr count as results too, so several tests capture them and compare the exact text.
 * corner_segment is shared by the tests on 16 x 14 x 10 stacks, where part of its box falls
 * outside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "locale_guard.hpp"
#include "segment_support.hpp"
#include "naive_segment.hpp"
#include "sampling_oracle.hpp"
#include "stack_support.hpp"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vq_workspace.h"

namespace {

using vq_test::Stack_Ptr;

using vq_test::make_locseg;

// x runs fastest, then y, then z. The cast on z makes the whole sum a size_t. In a 16 x 14 x 10
// stack, (3, 2, 1) gives (1 * 14 + 2) * 16 + 3 = 259. Nothing is checked here, so the coordinates
// must lie inside the stack.
size_t voxel_index(const Stack *s, int x, int y, int z) { return (size_t(z) * s->height + y) * s->width + x; }

// Which stack voxels a segment's box filter selects, by a walk over every voxel of the stack that
// asks whether it falls in the box: the Neurofilter support (above 0) or, with dist, the voxels
// inside the model (Neuroseg_Dist_Filter at most 1).
std::vector<char> naive_selection(const Local_Neuroseg &s, const Stack *stack, double z_scale, bool dist,
                                  const Neuroseg *shape = nullptr)
{
  // A caller may replace the shape while s still supplies the position. The option table test uses
  // this to place a swollen or thinned model where the segment sits.
  const Neuroseg *seg = shape != nullptr ? shape : &s.seg;
  int c[3];
  double off[3];
  // The position is split in two: c is a whole voxel that places the box in the stack, and off
  // goes to the filter, so that the field is sampled at the fractional position.
  Local_Neuroseg_Stack_Position(s.pos, c, off, z_scale);
  Field_Range r = {{0, 0, 0}, {0, 0, 0}};
  Neuroseg_Field_Range(seg, &r, z_scale);
  // No buffer is handed in, so the array that comes back belongs to this function and is freed
  // before it returns.
  double *f = dist ? Neuroseg_Dist_Filter(seg, nullptr, nullptr, &r, off, z_scale)
                   : Neurofilter(seg, nullptr, nullptr, &r, off, z_scale);
  std::vector<char> in(vq_test::voxel_count(stack), 0);
  for (int z = 0; z < stack->depth; ++z) {
    for (int y = 0; y < stack->height; ++y) {
      for (int x = 0; x < stack->width; ++x) {
        // Turns a stack voxel into an index within the box. With c at 7 and a first corner of -3
        // the box starts at x 4, so x 6 becomes b 2. Voxels before the box come out negative and
        // are skipped, as are those at or past its size.
        const int b[3] = {x - c[0] - r.first_corner[0], y - c[1] - r.first_corner[1], z - c[2] - r.first_corner[2]};
        if (b[0] < 0 || b[1] < 0 || b[2] < 0 || b[0] >= r.size[0] || b[1] >= r.size[1] || b[2] >= r.size[2]) {
          continue;
        }
        const double v = f[(size_t(b[2]) * r.size[1] + b[1]) * r.size[0] + b[0]];
        // A NaN fails both comparisons, so a voxel without a defined field value stays unselected.
        // The case whose radius reaches 0 on the axis depends on this.
        in[voxel_index(stack, x, y, z)] = dist ? v <= 1.0 : v > 0.0;
      }
    }
  }
  free(f);
  return in;
}

// A segment that sticks out of the stack's corner: part of its box lies at negative x and y and
// beyond the depth.
const Local_Neuroseg corner_segment = make_locseg(2.5, 0.05, 12, 0.6, 2.3, 1.2, 2.4, 7.3, 0.4, 1.3);

// Label_G against the plain walk over Neurofilter: only voxels of the support inside the stack that
// held the flag change. The shapes take both ways to the support: a cone whose radius stays clear
// of 0, and cones whose radius nears or crosses 0 inside the box (values near 0, NaN on the axis
// where the radius is 0), with and without a z scale.
TEST(LocalNeurosegLabel, LabelGOnlyInsideAndByFlag)
{
  struct Case {
    Local_Neuroseg s;
    double z_scale;
    // Whether at least one voxel must change.
    bool marks;
  };
  const Case cases[] = {
      {corner_segment, 0.8, true},
      // Radius 0 at z 5 on the axis: the kernel is NaN there, so is Neurofilter's sum, and no voxel
      // is in the support.
      {make_locseg(2, -0.4, 11, 0, 0, 8, 7, 1), 1.0, false},
      {make_locseg(0.2, 0, 9, 0.3, 0.4, 8.2, 7.1, 1), 1.0, true},
      {make_locseg(1.5, -0.2, 10, 0.9, -0.3, 9.6, 6.4, 2.2, 0.3, 1.7), 0.6, true},
  };
  for (const Case &c : cases) {
    Stack_Ptr mask(Make_Stack(GREY, 16, 14, 10));
    // The fixed seed makes the mask the same on each run. About a third of the voxels start at 1
    // and the rest at 0, so the flag has voxels of both sorts to tell apart.
    std::mt19937 rng(3);
    for (size_t i = 0; i < vq_test::voxel_count(mask.get()); ++i) {
      mask->array[i] = rng() % 3 == 0 ? 1 : 0;
    }
    // The labelling works in place, so the starting values have to be copied first.
    const std::vector<uint8_t> before(mask->array, mask->array + vq_test::voxel_count(mask.get()));
    const std::vector<char> in = naive_selection(c.s, mask.get(), c.z_scale, false);
    Local_Neuroseg_Label_G(&c.s, mask.get(), 0, 2, c.z_scale);
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      // Flag 0 and value 2: a voxel becomes 2 only if it is selected and held 0. A selected voxel
      // that held 1 keeps its 1.
      const uint8_t want = in[i] && before[i] == 0 ? 2 : before[i];
      ASSERT_EQ(mask->array[i], want) << i << " r1 " << c.s.seg.r1;
      changed += want != before[i];
    }
    // An empty selection would agree with a call that does nothing, so each case also states
    // whether anything had to change.
    EXPECT_EQ(changed > 0, c.marks) << c.s.seg.r1;
  }
}

TEST(LocalNeurosegLabel, LabelGKinds)
{
  const Local_Neuroseg s = make_locseg(2, 0, 6, 0.3, 0.2, 6, 6, 3);
  struct Case {
    // Also serves as the number of bytes per voxel when the stack is cleared below, which is why a
    // new case must use a kind whose constant equals its voxel size.
    int kind;
    int value;
    double want;
    bool warns;
  };
  // Integer kinds keep the low bits of the value: 300 - 256 = 44 in 8 bits, 70000 - 65536 = 4464
  // in 16 bits, and 258 - 256 = 2 in a colour byte. The float kinds hold 300 and -7 unchanged.
  // Only COLOR is expected to warn, and it is labelled all the same.
  const Case cases[] = {{GREY, 300, 44, false},
                        {GREY16, 70000, 70000 - 65536, false},
                        {FLOAT32, 300, 300, false},
                        {FLOAT64, -7, -7, false},
                        {COLOR, 258, 2, true}};
  for (const Case &c : cases) {
    Stack_Ptr stack(Make_Stack(c.kind, 12, 12, 10));
    memset(stack->array, 0, vq_test::voxel_count(stack.get()) * c.kind);
    const std::vector<char> in = naive_selection(s, stack.get(), 1.0, false);
    testing::internal::CaptureStderr();
    // The flag is -1 and the stack holds zeros, yet the whole support must be labelled: a negative
    // flag puts no condition on the old value.
    Local_Neuroseg_Label_G(&s, stack.get(), -1, c.value, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warns ? "Warning: exception thrown\n" : "") << c.kind;
    for (int z = 0; z < 10; ++z) {
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
          const size_t i = voxel_index(stack.get(), x, y, z);
          // For COLOR this reads channel 0, the one that takes the value. The other two channels
          // must stay 0.
          ASSERT_EQ(Get_Stack_Pixel(stack.get(), x, y, z, 0), in[i] ? c.want : 0.0) << c.kind;
          if (c.kind == COLOR) {
            ASSERT_EQ(Get_Stack_Pixel(stack.get(), x, y, z, 1) + Get_Stack_Pixel(stack.get(), x, y, z, 2), 0.0);
          }
        }
      }
    }
  }
}

TEST(LocalNeurosegLabel, LabelClearsAndPaints)
{
  Stack_Ptr color(Make_Stack(COLOR, 16, 14, 10));
  // With 200 in each byte, an untouched voxel adds up to 600, and a cleared one to 0.
  memset(color->array, 200, vq_test::voxel_count(color.get()) * 3);
  const std::vector<char> in = naive_selection(corner_segment, color.get(), 0.8, false);
  Local_Neuroseg_Label(&corner_segment, color.get(), 2, 0.8);
  int brightest = 0;
  for (int z = 0; z < 10; ++z) {
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 16; ++x) {
        const size_t i = voxel_index(color.get(), x, y, z);
        const uint8_t *v = color->array + 3 * i;
        // Channel 2 was asked for, so red and green must be 0 across the support. Blue varies from
        // voxel to voxel, so only its peak is checked, after the loops.
        if (in[i]) {
          ASSERT_EQ(v[0], 0);
          ASSERT_EQ(v[1], 0);
          brightest = std::max<int>(brightest, v[2]);
        } else {
          ASSERT_EQ(v[0] + v[1] + v[2], 600);
        }
      }
    }
  }
  EXPECT_GT(brightest, 100);

  // Other kinds are cleared; a channel asked of them warns, none asked does not.
  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    // Both channels must clear the same voxels to 0 and leave 99 elsewhere. They differ only in
    // the warning, which comes for channel 0.
    for (int channel : {-1, 0}) {
      Stack_Ptr other(Make_Stack(kind, 16, 14, 10));
      for (int z = 0; z < 10; ++z) {
        for (int y = 0; y < 14; ++y) {
          for (int x = 0; x < 16; ++x) {
            Set_Stack_Pixel(other.get(), x, y, z, 0, 99);
          }
        }
      }
      testing::internal::CaptureStderr();
      Local_Neuroseg_Label(&corner_segment, other.get(), channel, 0.8);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), channel >= 0 ? "Warning: exception thrown\n" : "");
      for (int z = 0; z < 10; ++z) {
        for (int y = 0; y < 14; ++y) {
          for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(Get_Stack_Pixel(other.get(), x, y, z, 0), in[voxel_index(other.get(), x, y, z)] ? 0 : 99) << kind;
          }
        }
      }
    }
  }

  // A channel beyond blue clears the support and paints nothing.
  memset(color->array, 200, vq_test::voxel_count(color.get()) * 3);
  Local_Neuroseg_Label(&corner_segment, color.get(), 3, 0.8);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(color->array[3 * i] + color->array[3 * i + 1] + color->array[3 * i + 2], in[i] ? 0 : 600);
  }
  // No field, nothing marked.
  Local_Neuroseg flat = corner_segment;
  // With scale 0 the segment has no field, so both calls below must leave the 200s as they are.
  flat.seg.scale = 0;
  memset(color->array, 200, vq_test::voxel_count(color.get()) * 3);
  Local_Neuroseg_Label(&flat, color.get(), 0, 0.8);
  // The capture starts after Local_Neuroseg_Label, so the single warning compared here is that of
  // Local_Neuroseg_Label_G, the same one LabelGKinds expects for COLOR. It appears even though no
  // voxel is marked.
  testing::internal::CaptureStderr();
  Local_Neuroseg_Label_G(&flat, color.get(), -1, 0, 0.8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: exception thrown\n");
  for (size_t i = 0; i < in.size() * 3; ++i) {
    ASSERT_EQ(color->array[i], 200);
  }
}

TEST(LocalNeurosegLabel, DrawColourModes)
{
  const Local_Neuroseg s = make_locseg(2, 0, 6, 0, 0, 6, 6, 2);
  struct Case {
    int mode;
    uint8_t r, g, b;
    // The one channel that must receive paint; the other two must stay at 0.
    int channel;
  };
  // In mode 1 pure red, green and blue go to channels 0, 1 and 2, while the mixed colour (255, 0,
  // 1) falls back to green. In mode 0 even pure red is drawn in green.
  const Case cases[] = {{1, 255, 0, 0, 0}, {1, 0, 255, 0, 1}, {1, 0, 0, 255, 2}, {1, 255, 0, 1, 1}, {0, 255, 0, 0, 1}};
  for (const Case &c : cases) {
    Stack_Ptr stack(Make_Stack(COLOR, 12, 12, 10));
    memset(stack->array, 0, 12 * 12 * 10 * 3);
    Stack_Draw_Workspace ws;
    Default_Stack_Draw_Workspace(&ws);
    ws.color_mode = c.mode;
    ws.color = {c.r, c.g, c.b};
    Local_Neuroseg_Draw_Stack(&s, stack.get(), &ws);
    // The largest possible sum is 1440 voxels times 255 = 367200, which fits an int.
    int sums[3] = {0, 0, 0};
    for (size_t i = 0; i < 12 * 12 * 10; ++i) {
      for (int k = 0; k < 3; ++k) {
        sums[k] += stack->array[3 * i + k];
      }
    }
    for (int k = 0; k < 3; ++k) {
      // One comparison covers both directions: the expected channel must have a positive sum, and
      // each other channel a sum of 0.
      EXPECT_EQ(sums[k] > 0, k == c.channel) << c.mode << " " << int(c.r) << int(c.g) << int(c.b) << " " << k;
    }
  }
}

TEST(LocalNeurosegLabel, LabelCAndHasStackValue)
{
  // Three different values, so that swapped channels would show. On a GREY stack only the first
  // one, 7, is expected.
  const vq_uint8 paint[3] = {7, 8, 9};
  Stack_Ptr color(Make_Stack(COLOR, 16, 14, 10));
  memset(color->array, 1, vq_test::voxel_count(color.get()) * 3);
  const std::vector<char> in = naive_selection(corner_segment, color.get(), 0.8, false);
  Local_Neuroseg_Label_C(&corner_segment, color.get(), 0.8, paint);
  for (size_t i = 0; i < in.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(color->array[3 * i + k], in[i] ? paint[k] : 1);
    }
  }
  Stack_Ptr grey(Make_Stack(GREY, 16, 14, 10));
  memset(grey->array, 1, vq_test::voxel_count(grey.get()));
  Local_Neuroseg_Label_C(&corner_segment, grey.get(), 0.8, paint);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(grey->array[i], in[i] ? 7 : 1);
  }

  // One voxel of value 5 inside the support, then outside it; on each kind.
  size_t inside = 0, outside = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    (in[i] ? inside : outside) = i;
  }
  for (int kind : {GREY, GREY16, FLOAT32, COLOR}) {
    Stack_Ptr s(Make_Stack(kind, 16, 14, 10));
    memset(s->array, 0, vq_test::voxel_count(s.get()) * kind);
    // Reverses voxel_index for a 16 x 14 plane: 259 gives x 259 % 16 = 3, y 16 % 14 = 2 and z 259
    // / 224 = 1.
    const int x = int(inside % 16), y = int(inside / 16 % 14), z = int(inside / (16 * 14));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Local_Neuroseg_Has_Stack_Value(&corner_segment, s.get(), 0.8, 5), 0);
    Set_Stack_Pixel(s.get(), x, y, z, 0, 5);
    EXPECT_EQ(Local_Neuroseg_Has_Stack_Value(&corner_segment, s.get(), 0.8, 5), 1) << kind;
    // The voxel holds 5 and the question is 5.5, so the value must not be cut down to the voxel's
    // type before it is compared.
    EXPECT_EQ(Local_Neuroseg_Has_Stack_Value(&corner_segment, s.get(), 0.8, 5.5), 0) << kind;
    Set_Stack_Pixel(s.get(), x, y, z, 0, 0);
    Set_Stack_Pixel(s.get(), int(outside % 16), int(outside / 16 % 14), int(outside / (16 * 14)), 0, 5);
    EXPECT_EQ(Local_Neuroseg_Has_Stack_Value(&corner_segment, s.get(), 0.8, 5), 0) << kind;
    // The capture spans all four queries, so the test asks only whether something was printed, not
    // how often. COLOR must warn; the other kinds must stay silent.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), kind != COLOR) << err;
  }
}

// A diverged segment marks and tests nothing; missing arguments are reported.
TEST(LocalNeurosegLabel, DivergedAndMissing)
{
  Stack_Ptr stack(Make_Stack(GREY, 16, 16, 16));
  memset(stack->array, 0, 4096);
  Locseg_Label_Workspace ws;
  Default_Locseg_Label_Workspace(&ws);
  // Differs from the zeros in the stack, so a single labelled voxel would show up.
  ws.value = 9;
  // None of these converts to a voxel index. NaN and infinity have no integer value, and 1e300 and
  // -3e9 lie outside a 32-bit int, whose lowest value is -2147483648. Each is tried on each axis
  // alone, with the other two coordinates left normal.
  for (double bad : {double(NAN), 1e300, -3e9, double(INFINITY)}) {
    for (int axis = 0; axis < 3; ++axis) {
      Local_Neuroseg s = make_locseg(3, 0, 11, 0.4, 0.2, 8, 8, 8);
      s.pos[axis] = bad;
      Local_Neuroseg_Label_G(&s, stack.get(), -1, 9, 1.0);
      Local_Neuroseg_Label(&s, stack.get(), -1, 1.0);
      Local_Neuroseg_Label_W(&s, stack.get(), 1.0, &ws);
      const vq_uint8 paint[3] = {9, 9, 9};
      Local_Neuroseg_Label_C(&s, stack.get(), 1.0, paint);
      // The whole stack holds 0, so testing even one voxel for 0 would return 1. The result 0
      // therefore shows that none was tested.
      EXPECT_EQ(Local_Neuroseg_Has_Stack_Value(&s, stack.get(), 1.0, 0), 0);
    }
  }
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(stack->array[i], 0);
  }
  // A range still at -1 means that no box has been recorded in it.
  for (int v : ws.range) {
    EXPECT_EQ(v, -1);
  }
  const Local_Neuroseg s = make_locseg(3, 0, 11, 0.4, 0.2, 8, 8, 8);
  testing::internal::CaptureStderr();
  Local_Neuroseg_Label_G(&s, nullptr, -1, 9, 1.0);
  Local_Neuroseg_Label(nullptr, stack.get(), 0, 1.0);
  EXPECT_EQ(Local_Neuroseg_Has_Stack_Value(&s, nullptr, 1.0, 0), 0);
  // Option 3 compares with a signal stack, which this workspace was not given. That accounts for
  // the last of the four messages below.
  ws.option = 3;
  Local_Neuroseg_Label_W(&s, stack.get(), 1.0, &ws);
  // The messages follow the order of the calls: no stack for Local_Neuroseg_Label_G, no segment
  // for Local_Neuroseg_Label, no stack for the query, no signal for Local_Neuroseg_Label_W.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Null pointer: Null stack.\nWarning: exception thrown\n"
            "Null pointer: Null local segment.\nWarning: exception thrown\n"
            "Null pointer: Null stack.\nWarning: exception thrown\n"
            "Null pointer: Null stack.\nWarning: exception thrown\n");
  for (int v : ws.range) {
    EXPECT_EQ(v, -1);
  }
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(stack->array[i], 0);
  }
}

// The box of the label model in stack coordinates.
void model_box(const Local_Neuroseg &s, const Neuroseg &model, double z_scale, int *first, int *last)
{
  int c[3];
  double off[3];
  Local_Neuroseg_Stack_Position(s.pos, c, off, z_scale);
  Field_Range r = {{0, 0, 0}, {0, 0, 0}};
  Neuroseg_Field_Range(&model, &r, z_scale);
  for (int i = 0; i < 3; ++i) {
    first[i] = c[i] + r.first_corner[i];
    // The last corner is inclusive: a box of size 7 that starts at 4 ends at 10.
    last[i] = first[i] + r.size[i] - 1;
  }
}

/* A segment along z at (10, 10) from z 2, radius 2, in a 21 x 21 x 12 stack. The label model is it
   swollen 3.5 times (radius 7). The signal is 200 within 5 of the axis and 250 beyond, except a
   dark block x 15..19, y 8..12, z 2..6 and one dark voxel at (10, 16, 4), all out of reach of the
   segment's own field, so that T is at most 200. By hand:
     (10, 10, 4) on the axis: inside the segment, labelled by 1, 2, 3, 4, 10;
     (10, 11, 4) and (10, 12, 4) (the rim, distance 1): by 1, 2, 3, 4;
     (15, 10, 4) in the model, dark with dark neighbours: 1, 2, 3, 4;
     (14, 10, 4) in the model, 200 with 5 dark neighbours of 18 (mean 144): 1, 3, 4;
     (13, 10, 4) in the model, 200 among 200s: 1;
     (10, 15, 4) in the model, 250 beside the one dark voxel (mean 222, least 0): 1, 4;
     (10, 18, 4) beyond the model: never. */
TEST(LocalNeurosegLabel, LabelWOptionTable)
{
  const Local_Neuroseg s = make_locseg(2, 0, 5, 0, 0, 10, 10, 2);
  Stack_Ptr signal(Make_Stack(GREY, 21, 21, 12));
  for (int z = 0; z < 12; ++z) {
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 21; ++x) {
        // The comparison is strict, so a voxel at distance exactly 5, such as (10, 15), is already
        // 250.
        const bool near = (x - 10) * (x - 10) + (y - 10) * (y - 10) < 25;
        const bool block = x >= 15 && y >= 8 && y <= 12 && z >= 2 && z <= 6;
        signal->array[voxel_index(signal.get(), x, y, z)] = block ? 0 : near ? 200 : 250;
      }
    }
  }
  signal->array[voxel_index(signal.get(), 10, 16, 4)] = 0;
  const double t = Local_Neuroseg_Average_Weak_Signal(&s, signal.get(), 1.0);
  // The probe (14, 10, 4) has 13 neighbours of 200 and 5 of 0, a mean of 144.4, and its row holds
  // only while T lies above that. Checking T first separates a shifted threshold from a wrong
  // labelling rule.
  ASSERT_GT(t, 200.0 * 13 / 18);
  ASSERT_LE(t, 200.0);
  struct Probe {
    int x, y, z;
    const char *by;  // options that label it: 0 1 2 3 4 10 11
  };
  const Probe probes[] = {{10, 10, 4, "0111110"}, {10, 11, 4, "0111100"}, {10, 12, 4, "0111100"},
                          {15, 10, 4, "0111100"}, {14, 10, 4, "0101100"}, {13, 10, 4, "0100000"},
                          {10, 15, 4, "0100100"}, {10, 18, 4, "0000000"}};
  // The order must match the digits of Probe::by: digit o belongs to options[o]. For "0101100"
  // that means options 1, 3 and 4.
  const int options[] = {0, 1, 2, 3, 4, 10, 11};
  for (int o = 0; o < 7; ++o) {
    Stack_Ptr stack(Make_Stack(GREY, 21, 21, 12));
    memset(stack->array, 0, 21 * 21 * 12);
    // Stack and workspace are new for each option, because labels stay in the stack and the range
    // grows from one call to the next.
    Locseg_Label_Workspace ws;
    Default_Locseg_Label_Workspace(&ws);
    ws.option = options[o];
    ws.value = 7;
    // Radius 2 times 3.5 gives the model radius 7. The same three numbers, 3.5, 0 and 0, go to
    // Neuroseg_Swell below, and the two places must agree.
    ws.sratio = 3.5;
    ws.sdiff = 0;
    ws.slimit = 0;
    ws.signal = signal.get();
    Local_Neuroseg_Label_W(&s, stack.get(), 1.0, &ws);
    ws.signal = nullptr;
    for (const Probe &p : probes) {
      EXPECT_EQ(stack->array[voxel_index(stack.get(), p.x, p.y, p.z)], p.by[o] == '1' ? 7 : 0)
          << "option " << options[o] << " at " << p.x << " " << p.y << " " << p.z;
    }
    // Against the plain walk for the rules without the signal.
    Neuroseg model = s.seg;
    // Option 10 uses a thin core in place of the swollen model: radius 0.75, round and without
    // taper. This is why (10, 11, 4), at distance 1 from the axis, has a 0 in its column.
    if (options[o] == 10) {
      model.r1 = 0.75;
      model.scale = 1;
      model.c = 0;
    } else {
      Neuroseg_Swell(&model, 3.5, 0, 0);
    }
    if (options[o] == 1 || options[o] == 10) {
      const std::vector<char> in = naive_selection(s, stack.get(), 1.0, true, &model);
      for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(stack->array[i], in[i] ? 7 : 0) << options[o];
      }
    }
    // The range holds the model's box, clipped to 0 and to the stack's sizes.
    int first[3], last[3];
    model_box(s, model, 1.0, first, last);
    const int dims[3] = {21, 21, 12};
    for (int i = 0; i < 3; ++i) {
      // This holds for all seven options, including 0 and 11, which label none of the probes. The
      // upper limit is the size itself, so a last corner of 25 in a width of 21 is recorded as 21,
      // not 20.
      EXPECT_EQ(ws.range[i], std::clamp(first[i], 0, dims[i]));
      EXPECT_EQ(ws.range[i + 3], std::clamp(last[i], 0, dims[i]));
    }
  }
}

TEST(LocalNeurosegLabel, LabelWRangeAndFlag)
{
  Stack_Ptr stack(Make_Stack(GREY, 20, 18, 9));
  memset(stack->array, 0, 20 * 18 * 9);
  Locseg_Label_Workspace ws;
  Default_Locseg_Label_Workspace(&ws);
  ws.value = 3;
  ws.flag = 0;
  // Voxels already set to 1 are kept by the flag.
  const Local_Neuroseg a = make_locseg(2, 0, 8, 0.3, 0.5, 2, 3, 2);
  const std::vector<char> in = naive_selection(a, stack.get(), 0.7, true);
  // Each third voxel, in the selection or not, starts at 1. The check below therefore asks for i %
  // 3 first and for the selection second.
  for (size_t i = 0; i < in.size(); i += 3) {
    stack->array[i] = 1;
  }
  Local_Neuroseg_Label_W(&a, stack.get(), 0.7, &ws);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(stack->array[i], i % 3 == 0 ? 1 : in[i] ? 3 : 0) << i;
  }
  int first[3], last[3];
  model_box(a, a.seg, 0.7, first, last);
  // Makes sure the box really starts below 0 in x, so that the clipping is put to use.
  ASSERT_LT(first[0], 0);
  const int dims[3] = {20, 18, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ws.range[i], std::clamp(first[i], 0, dims[i]));
    EXPECT_EQ(ws.range[i + 3], std::clamp(last[i], 0, dims[i]));
  }
  // A second segment far in the other corner widens the range to hold both boxes; option 0 labels
  // nothing.
  ws.option = 0;
  // The next call updates ws.range in place, so the old values are copied out first.
  const int before[6] = {ws.range[0], ws.range[1], ws.range[2], ws.range[3], ws.range[4], ws.range[5]};
  const std::vector<uint8_t> kept(stack->array, stack->array + 20 * 18 * 9);
  const Local_Neuroseg b = make_locseg(1, 0, 4, 0, 0, 17, 15, 10);
  int bf[3], bl[3];
  model_box(b, b.seg, 0.7, bf, bl);
  Local_Neuroseg_Label_W(&b, stack.get(), 0.7, &ws);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ws.range[i], std::min(before[i], std::clamp(bf[i], 0, dims[i])));
    // Taking the larger corner first and clipping afterwards gives the same number as joining two
    // clipped ranges, because clipping keeps the order of values.
    EXPECT_EQ(ws.range[i + 3], std::clamp(std::max(last[i], bl[i]), 0, dims[i]));
  }
  EXPECT_EQ(memcmp(kept.data(), stack->array, kept.size()), 0);
}

TEST(LocalNeurosegLabel, StraightenedStack)
{
  const Local_Neuroseg s = make_locseg(2, 0, 11, 0.5, 0.8, 3.3, 11.6, 6.2);
  Stack_Ptr source = vq_test::random_stack<float>(26, 25, 22, 5, -50, 300);
  Stack_Ptr out(Local_Neuroseg_Stack(&s, source.get()));
  ASSERT_EQ(out->kind, FLOAT32);
  // With radius 2 and scale 1 the side is 2 * round(2 * 2) + 1 = 9, which reaches 4 samples to
  // each side of the axis. The depth is the height, 11.
  EXPECT_EQ(out->width, 9);
  EXPECT_EQ(out->height, 9);
  EXPECT_EQ(out->depth, 11);
  const vq_test::Segment_Frame frame{{3.3, 11.6, 6.2}, 0.5, 0.8, 0.0};
  int nan_points = 0;
  for (int k = 0; k < 11; ++k) {
    for (int j = 0; j < 9; ++j) {
      for (int i = 0; i < 9; ++i) {
        // Column (4, 4) of the output is the segment's axis, and plane k lies k units along it
        // from the segment's position. The frame turns this local point into stack coordinates.
        const double f[3] = {double(i - 4), double(j - 4), double(k)};
        double q[3];
        frame.to_stack(f, q);
        const double want = vq_test::naive_trilinear(source.get(), q[0], q[1], q[2]);
        nan_points += std::isnan(want);
        const float got = vq_test::voxels<float>(out.get())[(k * 9 + j) * 9 + i];
        // The reference gives NaN for a point outside the source, where the output must hold 0.
        ASSERT_NEAR(got, std::isnan(want) ? 0.0 : want, 1e-3) << i << " " << j << " " << k;
      }
    }
  }
  // Without points outside the source, the rule that they become 0 would go untested.
  EXPECT_GT(nan_points, 0);

  // A widening elliptic cone along z: sizes from the top radius; GREY and GREY16 samples truncated,
  // points outside the source 0.
  const Local_Neuroseg cone = make_locseg(1.2, 0.1, 7.6, 0, 0, 5, 5, 1, 0, 1.5);
  for (int kind : {GREY, GREY16}) {
    Stack_Ptr src(Make_Stack(kind, 12, 12, 12));
    for (int z = 0; z < 12; ++z) {
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
          // The values run from 200 to 249 or from 65000 to 65049, close to the top of each type
          // but still within it.
          Set_Stack_Pixel(src.get(), x, y, z, 0, (x * 7 + y * 3 + z) % 50 + (kind == GREY ? 200 : 65000));
        }
      }
    }
    Stack_Ptr st(Local_Neuroseg_Stack(&cone, src.get()));
    // The radius at the top is 1.2 + 0.1 * (7.6 - 1) = 1.86. The width is then 2 * round(5.58) + 1
    // = 13, the height 2 * round(3.72) + 1 = 9, and the depth 7.6 rounds to 8.
    const double top = 1.2 + 0.1 * 6.6;
    EXPECT_EQ(st->width, 2 * int(std::lround(2 * top * 1.5)) + 1);
    EXPECT_EQ(st->height, 2 * int(std::lround(2 * top)) + 1);
    EXPECT_EQ(st->depth, 8);
    int zeros = 0;
    for (int k = 0; k < st->depth; ++k) {
      for (int j = 0; j < st->height; ++j) {
        for (int i = 0; i < st->width; ++i) {
          // The cone is not tilted, so output and source axes are parallel and the sample point is
          // a plain shift. With width 13, i = 0 falls on x = 5 - 6 = -1, outside the source, which
          // supplies the zeros counted below.
          const double want =
              vq_test::trilinear_in_library_order(src.get(), 5 + i - st->width / 2, 5 + j - st->height / 2, 1 + k);
          zeros += std::isnan(want);
          ASSERT_EQ(Get_Stack_Pixel(st.get(), i, j, k, 0), std::isnan(want) ? 0.0 : std::floor(want)) << i << j << k;
        }
      }
    }
    EXPECT_GT(zeros, 0);
  }
  Stack_Ptr color(Make_Stack(COLOR, 12, 12, 12));
  // An unsupported kind ends the process instead of warning. The death test runs the call in a
  // child process, so the remaining tests still run.
  EXPECT_DEATH(Local_Neuroseg_Stack(&s, color.get()), "data type error");
}

TEST(LocalNeurosegLabel, VrmlAndSwcText)
{
  const Local_Neuroseg s = make_locseg(2, 0.1, 11, 0.5, 1.25, 10, 20, 30);
  double center[3];
  Local_Neuroseg_Center(&s, center);
  char translation[128];
  // The expected strings are built before any locale is switched, so they follow the locale in
  // force at the start of the test.
  snprintf(translation, sizeof translation, "translation %.4f %.4f %.4f\n", center[0], center[1], center[2]);
  // The turn about z is psi, 1.25. The turn about x is theta + pi / 2 = 0.5 + 1.5708 = 2.0708,
  // since a VRML cylinder stands along y. The radius is the one at half height, 2 + 0.1 * 10 / 2 =
  // 2.5.
  const std::string vrml = std::string("\nTransform {\n") + translation +
                           "rotation 0 0 1 1.2500\n"
                           "children [\n"
                           "Transform {\n"
                           "rotation 1 0 0 2.0708\n"
                           "children [\n"
                           "Shape {\n"
                           "appearance Appearance {\n"
                           "material Material {\n"
                           "diffuseColor 1.0000 0.0000 0.0000\n"
                           "}\n}\n"
                           "geometry Cylinder {\n"
                           "radius 2.5000\n"
                           "height 11.0000\n"
                           "}\n}\n]\n}\n]\n}\n";
  double top[3];
  Local_Neuroseg_Top(&s, top);
  char swc[256];
  // Each segment becomes two SWC nodes, its bottom with radius 2 and its top with radius 2 + 0.1 *
  // 10 = 3. The top takes the next id and names the bottom as its parent: 11 hangs on 10, and 10
  // on the given -1.
  snprintf(swc, sizeof swc, "10 2 10 20 30 2 -1\n11 2 %g %g %g 3 10\n", top[0], top[1], top[2]);
  char swc_t[256];
  // The arguments 4, 3, 5 are id, parent and type: node 4 of type 5 hangs on 3, and node 5 hangs
  // on 4.
  snprintf(swc_t, sizeof swc_t, "4 5 10 20 30 2 3\n5 5 %g %g %g 3 4\n", top[0], top[1], top[2]);
  // German uses a decimal comma, which would break both formats, so the text must be the same
  // under either locale.
  for (const char *locale : {"C", "de_DE.UTF-8"}) {
    std::string vrml_text, swc_text, swc_t_text;
    {
      // The guard lives only inside this block, so the comparisons come after its end.
      vq_test::Locale_Guard guard(locale);
      ASSERT_TRUE(guard.ok()) << locale;
      for (auto [text, fn] : {std::pair{&vrml_text, 0}, std::pair{&swc_text, 1}, std::pair{&swc_t_text, 2}}) {
        FILE *fp = tmpfile();
        if (fn == 0) {
          Local_Neuroseg_Fprint_Vrml(&s, fp);
        } else if (fn == 1) {
          Local_Neuroseg_Swc_Fprint(fp, &s, 10, -1);
        } else {
          Local_Neuroseg_Swc_Fprint_T(fp, &s, 4, 3, 5);
        }
        // After writing, the file position equals the number of bytes written. The rewind is also
        // needed because C requires repositioning between writing to a stream and reading from it.
        const long n = ftell(fp);
        rewind(fp);
        text->resize(size_t(n));
        ASSERT_EQ(fread(text->data(), 1, size_t(n), fp), size_t(n));
        fclose(fp);
      }
    }
    EXPECT_EQ(vrml_text, vrml) << locale;
    EXPECT_EQ(swc_text, swc) << locale;
    EXPECT_EQ(swc_t_text, swc_t) << locale;
  }
  // The VRML writer ends the process on a null argument, whereas the labelling calls above warn
  // and return.
  EXPECT_DEATH(Local_Neuroseg_Fprint_Vrml(nullptr, stdout), "null pointer error");
  EXPECT_DEATH(Local_Neuroseg_Fprint_Vrml(&s, nullptr), "null pointer error");
}

}  // namespace
