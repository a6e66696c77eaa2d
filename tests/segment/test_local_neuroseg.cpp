/*
 * Exercises position helpers, the segment type with its geometry, its file formats and its filter
 * statistics, mostly on hand-computed numbers. A segment is a shape plus the position of its
 * bottom end, and its axis is h - 1 long, which most of the expected coordinates rest on. Many
 * tests carry one object through a chain of calls, so a later expectation depends on the earlier
 * steps. Bit-for-bit results are compared with memcmp or exact equality, rounded ones with a
 * tolerance. Array files, a directory and a FIFO are created under relative names, so the working
 * directory must be writable and must not already hold the last two.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "locale_guard.hpp"
#include "segment_support.hpp"
#include "vq_error.h"
#include "vq_local_neuroseg.h"
#include "vq_neuropos.h"
#include "vqp_local_neuroseg.hpp"

namespace {

constexpr double pi = 3.14159265358979323846;

std::string data_path(const char *name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

using vq_test::make_locseg;

// The same pos runs through the whole test: translated, read back, changed by index, printed,
// reset and written to a file.
TEST(Neuropos, Operations)
{
  double pos[3];
  Set_Neuropos(pos, 1, 2, 3);
  Neuropos_Translate(pos, 0.5, -1, 2);
  // 1 + 0.5, 2 - 1 and 3 + 2 have exact binary values, so plain equality is enough.
  EXPECT_EQ(std::vector<double>(pos, pos + 3), (std::vector<double>{1.5, 1, 5}));
  double x = 4, y = 4, z = 4;
  // The point is rewritten in place relative to pos: 4 - 1.5 = 2.5, 4 - 1 = 3, 4 - 5 = -1. The
  // absolute call below adds pos back and must restore 4, 4, 4.
  Neuropos_Relative_Coordinate(pos, &x, &y, &z);
  EXPECT_EQ(std::vector<double>({x, y, z}), (std::vector<double>{2.5, 3, -1}));
  Neuropos_Absolute_Coordinate(pos, &x, &y, &z);
  EXPECT_EQ(std::vector<double>({x, y, z}), (std::vector<double>{4, 4, 4}));
  Neuropos_Coordinate(pos, &x, &y, &z);
  EXPECT_EQ(std::vector<double>({x, y, z}), (std::vector<double>{1.5, 1, 5}));
  double copy[3];
  Neuropos_Copy(copy, pos);
  EXPECT_EQ(memcmp(copy, pos, sizeof pos), 0);
  double *var[3];
  ASSERT_EQ(Neuropos_Var(pos, var), 3);
  // The variables are pointers into pos, not copies, so a write through them moves the position.
  EXPECT_EQ(var[2], pos + 2);
  Neuropos_Set_Var(pos, 1, 9);
  // A position has indices 0 to 2, so index 3 must be ignored: a write there would land past the
  // end of the array. The line printed further down shows the three coordinates as 1.5, 9, 5.
  Neuropos_Set_Var(pos, 3, 99);
  EXPECT_EQ(pos[1], 9);
  int index[3];
  // 0xFD is 11111101 in binary. Its low three bits are 101, which select coordinates 0 and 2; the
  // five higher bits name no coordinate and add nothing to the count.
  ASSERT_EQ(Neuropos_Var_Mask_To_Index(0xFD, index), 2);
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(index[1], 2);
  {
    // German number formatting uses a decimal comma, so the expected "1.5" shows that printing
    // does not follow the current locale. The guard lasts until the end of this block.
    vq_test::Locale_Guard german("de_DE.UTF-8");
    testing::internal::CaptureStdout();
    Print_Neuropos(pos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.5, 9, 5\n");
  }
  Reset_Neuropos(pos);
  EXPECT_EQ(pos[0] + pos[1] + pos[2], 0);

  FILE *fp = tmpfile();
  // NaN is unequal to itself, which is why the round trip below is compared by bytes and not by
  // value.
  Set_Neuropos(pos, 0.1, -2e300, NAN);
  Neuropos_Fwrite(pos, fp);
  // Ten more bytes make one complete double and a fragment, too little for a second position of 24
  // bytes.
  fwrite(pos, 1, 10, fp);
  rewind(fp);
  double in[3] = {7, 7, 7};
  EXPECT_EQ(Neuropos_Fread(in, fp), in);
  EXPECT_EQ(memcmp(in, pos, sizeof pos), 0);
  double untouched[3] = {7, 7, 7};
  EXPECT_EQ(Neuropos_Fread(untouched, fp), nullptr);
  // The cut record still holds all of its first double, 0.1. Reading straight into the destination
  // would have replaced this 7, so a failed read must leave the caller's value alone.
  EXPECT_EQ(untouched[0], 7);
  EXPECT_EQ(Neuropos_Fread(untouched, fp), nullptr);
  fclose(fp);
}

// Follows the three feature pointers through creation, the two ways of copying and release, beside
// the shape and position values.
TEST(LocalNeuroseg, LifecycleAndCopies)
{
  Local_Neuroseg *s = New_Local_Neuroseg();
  EXPECT_EQ(s->seg.r1, 1);
  EXPECT_EQ(s->seg.h, 11);
  EXPECT_EQ(s->pos[0] + s->pos[1] + s->pos[2], 0);
  EXPECT_EQ(s->pf1, nullptr);
  EXPECT_EQ(s->pf3, nullptr);
  Set_Local_Neuroseg(s, 2, 0.1, 5, 0.3, 0.4, 0.5, 0.6, 0.7, 8, 9, 10);
  // The segment's own address serves as a recognisable non-null feature pointer. The test compares
  // it and never reads through it.
  auto *feature = reinterpret_cast<Pixel_Feature *>(s);
  s->pf2 = feature;
  Local_Neuroseg *c = Copy_Local_Neuroseg(s);
  // Just the shape is compared by bytes, because the feature pointers of the copy are meant to
  // differ.
  EXPECT_EQ(memcmp(&c->seg, &s->seg, sizeof(Neuroseg)), 0);
  EXPECT_EQ(c->pos[2], 10);
  // A new copy starts without features, so the two segments never share one.
  EXPECT_EQ(c->pf2, nullptr);
  Local_Neuroseg d;
  Default_Local_Neuroseg(&d);
  d.pf1 = feature;
  Local_Neuroseg_Copy(&d, s);
  EXPECT_EQ(d.pf1, feature);  // the features of the destination stay
  // The source's pf2 is set, yet it does not arrive: copying into an existing segment moves shape
  // and position and leaves all feature slots as they were.
  EXPECT_EQ(d.pf2, nullptr);
  EXPECT_EQ(d.seg.scale, 0.7);
  Default_Local_Neuroseg(nullptr);
  // A height change keeps the bottom end fixed, so the position must still start with 8
  // afterwards.
  Local_Neuroseg_Change_Height(s, 3);
  EXPECT_EQ(s->seg.h, 3);
  EXPECT_EQ(s->pos[0], 8);
  // s->pf2 still holds the address of s, so releasing the feature along with the segment would
  // free one block twice.
  Delete_Local_Neuroseg(s);
  Kill_Local_Neuroseg(c);
}

// The whole test runs under the German locale, so the 1.5 set later must still be printed with a
// point.
TEST(LocalNeuroseg, Print)
{
  vq_test::Locale_Guard german("de_DE.UTF-8");
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  // A capture ends when its text is fetched, so each print gets a capture of its own.
  testing::internal::CaptureStdout();
  Print_Local_Neuroseg(&s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Neuron segment: \nr1: 1, r2: 1, h: 11; theta: 0, psi: 0, curvature: 0, alpha: 0, scale: 1\n"
            "Position: 0, 0, 0\n");
  s.pos[0] = 1.5;
  testing::internal::CaptureStdout();
  Print_Local_Neuroseg(&s);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Position: 1.5, 0, 0\n"), std::string::npos);
  testing::internal::CaptureStdout();
  Print_Local_Neuroseg(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Null locseg.\n");
}

TEST(LocalNeurosegDeathTest, XmlImportIsNotAvailable)
{
  Local_Neuroseg s;
  // The statement runs in a child process that has to die with matching text on stderr; the test
  // process goes on unharmed.
  EXPECT_DEATH(Local_Neuroseg_Import_Xml("x.xml", &s), "unavaible function");
}

TEST(LocalNeuroseg, AxisPoints)
{
  // Height 11 gives an axis of length 10. Angles 0, 0 point it along +z, so placing the top at z 0
  // must move the stored bottom to z -10.
  Local_Neuroseg s = make_locseg(1, 0, 11, 0, 0, 10, 0, 0);
  const double top[3] = {10, 0, 0};
  Set_Neuroseg_Position(&s, top, NEUROSEG_TOP);
  EXPECT_EQ(std::vector<double>(s.pos, s.pos + 3), (std::vector<double>{10, 0, -10}));
  double p[3];
  Local_Neuroseg_Top(&s, p);
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{10, 0, 0}));

  s = make_locseg(1, 0, 9, 0.7, -1.2, 1, 2, 3);
  // Pairs each reference with its fraction of the axis: 0 is the bottom, 0.5 the centre, 1 the
  // top. The value 3 is no enumerator and must act like the bottom.
  struct {
    Neuropos_Reference_e ref;
    double t;
  } refs[] = {{NEUROSEG_BOTTOM, 0}, {NEUROSEG_CENTER, 0.5}, {NEUROSEG_TOP, 1}, {static_cast<Neuropos_Reference_e>(3), 0}};
  for (const auto &r : refs) {
    const double target[3] = {4, 5, 6};
    // Whichever reference is named, that point of the axis must land on the target, so the stored
    // position differs from row to row unless the reference is the bottom.
    Set_Neuroseg_Position(&s, target, r.ref);
    Local_Neuroseg_Axis_Coord_N(&s, r.t, p);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p[i], target[i], 1e-12) << r.ref;
    }
  }
  double c[3], n[3];
  Local_Neuroseg_Center(&s, c);
  Local_Neuroseg_Axis_Coord_N(&s, 0.5, n);
  // The centre has to be the very same computation as fraction 0.5, down to the last bit.
  EXPECT_EQ(memcmp(c, n, sizeof c), 0);
  Local_Neuroseg_Bottom(&s, p);
  Get_Neuroseg_Position(&s, n);
  // The bottom is the stored position itself, with no arithmetic in between, hence the byte
  // comparison.
  EXPECT_EQ(memcmp(p, s.pos, sizeof p), 0);
  EXPECT_EQ(memcmp(n, s.pos, sizeof n), 0);
  Local_Neuroseg_Axis_Position(&s, p, 2);
  Local_Neuroseg_Normal(&s, n);
  for (int i = 0; i < 3; ++i) {
    // The axis position takes a length, not a fraction: 2 means two units from the bottom along
    // the unit normal. The two agree in sign here because theta 0.7 points the axis upwards.
    EXPECT_NEAR(p[i], s.pos[i] + 2 * n[i], 1e-12);
  }
  // The normal mirrors an axis pointing down.
  s.seg.theta = pi;
  Local_Neuroseg_Normal(&s, n);
  EXPECT_NEAR(n[2], 1, 1e-12);
}

TEST(LocalNeuroseg, FlipTwiceComesBack)
{
  Local_Neuroseg s = make_locseg(1.5, 0.2, 7, 0.6, 1.1, 3, 4, 5);
  const Local_Neuroseg before = s;
  double top[3];
  Local_Neuroseg_Top(&s, top);
  Flip_Local_Neuroseg(&s);
  // The radius changes by c per unit of height, so the far end of the 6 long axis has 1.5 + 0.2 *
  // 6 = 2.7. A flip makes that the new r1 and negates c.
  EXPECT_DOUBLE_EQ(s.seg.r1, 1.5 + 0.2 * 6);
  EXPECT_EQ(s.seg.c, -0.2);
  // The old top becomes the new position bit for bit.
  EXPECT_EQ(memcmp(s.pos, top, sizeof top), 0);
  Flip_Local_Neuroseg(&s);
  EXPECT_NEAR(s.seg.r1, before.seg.r1, 1e-12);
  EXPECT_EQ(s.seg.c, before.seg.c);
  // Theta is not wrapped: after two flips it is a full turn larger, which is the same direction.
  // The position is recomputed along the axis and so comes back only within rounding.
  EXPECT_NEAR(s.seg.theta, before.seg.theta + 2 * pi, 1e-12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.pos[i], before.pos[i], 1e-12);
  }
}

TEST(LocalNeuroseg, VariableLists)
{
  // Bit i of seg selects shape variable i, and bit i of pos selects 8 + i: 0x81 with 0x7 gives 0,
  // 7 and then 8, 9, 10. Bits beyond the 8 shape and 3 position variables are dropped, as the
  // all-ones row shows.
  struct {
    Bitmask_t seg, pos;
    // Selects the R form, whose lists differ in two ways. They begin with a 0 even when seg bit 0
    // is clear, and position indices start again at 0: 0x82 with 0x3 gives 0, then 1, 7, then 0,
    // 1.
    bool r;
    std::vector<int> want;
  } cases[] = {
      {0x81, 0x7, false, {0, 7, 8, 9, 10}},
      {0x8D, 0x0, false, {0, 2, 3, 7}},
      {0x8D, 0x7, false, {0, 2, 3, 7, 8, 9, 10}},
      {0x0, 0x4, true, {0, 2}},
      {0x82, 0x3, true, {0, 1, 7, 0, 1}},
      {0xFFFF, 0xFF, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto &c : cases) {
    // The longest expected list has 11 entries, so 16 leaves room.
    int index[16];
    const int n = c.r ? Local_Neuroseg_Var_Mask_To_Index_R(c.seg, c.pos, index)
                      : Local_Neuroseg_Var_Mask_To_Index(c.seg, c.pos, index);
    EXPECT_EQ(std::vector<int>(index, index + n), c.want) << std::hex << c.seg << " " << c.pos;
  }
}

TEST(LocalNeuroseg, HitTests)
{
  // Radius 2 with scale 2 reaches 4 along x but still 2 along z, and the axis of length 10 ends at
  // y 0.
  const Local_Neuroseg s = make_locseg(2, 0, 11, pi / 2, 0, 10, 10, 10, 0, 2);
  // The axis runs from (10, 10, 10) towards -y; scale 2 widens x.
  struct {
    // The rows sit in pairs just inside and just outside a limit: y -0.4 hits and -0.6 misses, so
    // the segment reaches a little past its axis end; x 13.9 and 14.1 straddle 10 + 4, z 11.9 and
    // 12.1 straddle 10 + 2.
    double x, y, z;
    int hit;
  } cases[] = {{10, 10, 10, 1}, {10, 0, 10, 1}, {10, -0.4, 10, 1}, {10, -0.6, 10, 0},
               {13.9, 5, 10, 1}, {14.1, 5, 10, 0}, {10, 5, 11.9, 1}, {10, 5, 12.1, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(Local_Neuroseg_Hit_Test(&s, c.x, c.y, c.z), c.hit) << c.x << " " << c.y << " " << c.z;
  }

  Local_Neuroseg origin;
  Default_Local_Neuroseg(&origin);
  double t = -1;
  // The point lies on the axis, 5 above the bottom, and t receives that distance.
  EXPECT_EQ(Local_Neuroseg_Axis_Test(&origin, 0, 0, 5, &t), 1);
  EXPECT_EQ(t, 5);
  // Being on the axis allows a very small sideways distance: 0.01 is refused, 0.0009 accepted. The
  // output pointer may be null.
  EXPECT_EQ(Local_Neuroseg_Axis_Test(&origin, 0.01, 0, 5, &t), 0);
  EXPECT_EQ(Local_Neuroseg_Axis_Test(&origin, 0.0009, 0, 500, nullptr), 1);  // no height bound

  // Containment and touching.
  const Local_Neuroseg big = make_locseg(5, 0, 21, 0, 0, 0, 0, -5);
  const Local_Neuroseg inner = make_locseg(1, 0, 11, 0, 0, 1, 1, 0);
  const Local_Neuroseg poking = make_locseg(1, 0, 11, 0, 0, 1, 1, 10);
  EXPECT_EQ(Local_Neuroseg_Contain_Axis(&big, &inner), 1);
  EXPECT_EQ(Local_Neuroseg_Contain_Axis(&big, &poking), 0);
  EXPECT_EQ(Local_Neuroseg_Hit_Test2(&big, &poking), 1);
  const Local_Neuroseg beside = make_locseg(1, 0, 11, 0, 0, 7, 0, 0);
  // The axes are parallel and 7 apart, more than the radii 5 + 1.
  EXPECT_EQ(Local_Neuroseg_Hit_Test2(&big, &beside), 0);
  // Centres 25 apart, bound radii 5.5 each: no touch.
  const Local_Neuroseg a = make_locseg(1, 0, 11, 0, 0, 0, 0, 0);
  Local_Neuroseg b = make_locseg(1, 0, 11, 0, 0, 25, 0, 0);
  EXPECT_EQ(Local_Neuroseg_Hit_Test2(&a, &b), 0);
  // Crossing at right angles through a's axis.
  b = make_locseg(1, 0, 11, pi / 2, pi / 2, -5, 0, 5);
  // b runs from (-5, 0, 5) to (5, 0, 5) and meets a's axis at z 5, halfway along both.
  EXPECT_EQ(Local_Neuroseg_Hit_Test2(&a, &b), 1);
}

TEST(LocalNeuroseg, StackPosition)
{
  // Each row gives a position, the expected voxel and the expected remainder. Halves round to the
  // even neighbour: 2.5 becomes 2, 3.5 becomes 4, -2.5 becomes -2.
  struct {
    double pos[3];
    // Multiplies z before rounding: 1.2 * 2 = 2.4 gives slice 2 and remainder 0.4. A factor of
    // 1.000001 counts as 1, since the remainder of 1.5 must be exactly -0.5.
    double z_scale;
    // INT_MIN marks a coordinate that cannot be used. The accepted range is narrower than int:
    // 2^30 passes with either sign, while 6e8 * 2 = 1.2e9 is refused although an int could hold
    // it. The coordinates are judged one by one.
    int c[3];
    double off[3];
  } cases[] = {
      {{2.5, 3.5, 1.2}, 2, {2, 4, 2}, {0.5, -0.5, 2.4 - 2}},
      {{-2.5, -0.5, 0.5}, 1, {-2, 0, 0}, {-0.5, -0.5, 0.5}},
      {{1.4, 1.6, 1.5}, 1.000001, {1, 2, 2}, {1.4 - 1, 1.6 - 2, -0.5}},
      {{NAN, 1e10, -2e9}, 1, {INT_MIN, INT_MIN, INT_MIN}, {NAN, NAN, NAN}},
      {{1073741824.0, -1073741824.0, 6e8}, 2, {1073741824, -1073741824, INT_MIN}, {0, 0, NAN}},
  };
  for (const auto &c : cases) {
    int v[3];
    double off[3];
    Local_Neuroseg_Stack_Position(c.pos, v, off, c.z_scale);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v[i], c.c[i]) << c.pos[i];
      // An unusable coordinate has a NaN remainder, which no equality test would match.
      if (std::isnan(c.off[i])) {
        EXPECT_TRUE(std::isnan(off[i]));
      } else {
        EXPECT_EQ(off[i], c.off[i]) << c.pos[i];
      }
    }
  }
}

TEST(LocalNeuroseg, SubstackCropsAroundTheSegment)
{
  Stack *stack = Make_Stack(GREY, 40, 30, 20);
  for (size_t i = 0; i < 40u * 30 * 20; ++i) {
    // Neighbours along x, y and z differ by 1, 40 and 1200 modulo 251 (that is 196), none of them
    // 0, so a crop shifted by one voxel in any direction shows up.
    stack->array[i] = static_cast<uint8_t>(i % 251);
  }
  const Local_Neuroseg s = make_locseg(1, 0, 11, 0, 0, 20.3, 3.6, 4);
  Field_Range range;
  double off[3];
  Stack *sub = Local_Neuroseg_Substack(&s, stack, &range, off, 1);
  ASSERT_NE(sub, nullptr);
  Field_Range own;
  Neuroseg_Field_Range(&s.seg, &own, 1);
  // The returned range is that of the shape alone, still relative to the segment and not moved to
  // stack coordinates.
  EXPECT_EQ(memcmp(&range, &own, sizeof range), 0);
  // 20.3 rounds to voxel 20 and leaves 0.3; 3.6 rounds to 4 and leaves -0.4. The crop starts from
  // the rounded voxel, and the offset tells how far the true position lies from it.
  EXPECT_NEAR(off[0], 0.3, 1e-12);
  EXPECT_NEAR(off[1], -0.4, 1e-12);
  ASSERT_EQ(sub->width, range.size[0]);
  ASSERT_EQ(sub->depth, range.size[2]);
  // First voxel of the crop in stack coordinates: the rounded position plus the corner of the
  // range. It may be negative.
  const int x0 = 20 + range.first_corner[0], y0 = 4 + range.first_corner[1], z0 = 4 + range.first_corner[2];
  for (int z = 0; z < sub->depth; ++z) {
    for (int y = 0; y < sub->height; ++y) {
      for (int x = 0; x < sub->width; ++x) {
        const int sx = x0 + x, sy = y0 + y, sz = z0 + z;
        const bool inside = sx >= 0 && sx < 40 && sy >= 0 && sy < 30 && sz >= 0 && sz < 20;
        // Voxels of the crop that fall outside the stack are filled with 0; the crop is not made
        // smaller.
        const uint8_t want = inside ? stack->array[sx + 40 * (sy + 30 * sz)] : 0;
        ASSERT_EQ(sub->array[x + sub->width * (y + sub->height * z)], want) << x << " " << y << " " << z;
      }
    }
  }
  Kill_Stack(sub);
  Kill_Stack(stack);
}

TEST(LocalNeuroseg, SubstackEmptyRangeAndNullArguments)
{
  Stack *stack = Make_Stack(GREY, 8, 8, 8);
  // These have nothing to crop or a box that integers cannot express. They share one outcome:
  // null, a line on stdout, a warning on stderr and an errno value.
  const Local_Neuroseg cases[] = {
      make_locseg(0, 0, 11, 0, 0, 1, 1, 1),         // no field
      make_locseg(1, 0, 11, 0, 0, 0, 0, 0, 0, 0),   // scale 0
      make_locseg(1, 0, 11, 0, 0, NAN, 1, 1),       // voxel not representable
      make_locseg(1, 0, 11, 0, 0, 1e20, 1, 1),
      make_locseg(1e15, 0, 11, 0, 0, 1, 1, 1),      // box not representable
  };
  for (const Local_Neuroseg &s : cases) {
    Field_Range range = {{3, 3, 3}, {3, 3, 3}};
    double off[3];
    // Cleared in each round so that the value left by the previous segment cannot satisfy the
    // check.
    errno = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Local_Neuroseg_Substack(&s, stack, &range, off, 1), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Empty range\n");
    EXPECT_EQ(errno, ERROR_DATA_VALUE);
    EXPECT_NE(err, "");
  }
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  Field_Range range;
  double off[3];
  errno = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Local_Neuroseg_Substack(nullptr, stack, &range, off, 1), nullptr);
  EXPECT_EQ(Local_Neuroseg_Substack(&s, nullptr, &range, off, 1), nullptr);
  testing::internal::GetCapturedStderr();
  // Null arguments report a different errno from an empty range. The captured warning is dropped
  // unread.
  EXPECT_EQ(errno, EXCEPTION_THROWN);
  Kill_Stack(stack);
}

TEST(LocalNeuroseg, RecordFiles)
{
  FILE *fp = tmpfile();
  const Local_Neuroseg s = make_locseg(1.25, -0.5, 9, 0.1, 0.2, 3, -4, 5.5, 0.3, 1.75);
  Local_Neuroseg_Fwrite(&s, fp);
  Local_Neuroseg_Fwrite(nullptr, fp);
  // A record is 8 shape and 3 position doubles, 11 * 8 = 88 bytes, without the feature pointers.
  // Writing a null segment adds nothing.
  EXPECT_EQ(ftell(fp), 88);
  fwrite(&s, 1, 44, fp);  // half a record
  rewind(fp);
  // Given null, the reader allocates the record and the caller releases it with free.
  Local_Neuroseg *in = Local_Neuroseg_Fread(nullptr, fp);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(memcmp(&in->seg, &s.seg, sizeof s.seg), 0);
  EXPECT_EQ(memcmp(in->pos, s.pos, sizeof s.pos), 0);
  EXPECT_EQ(in->pf1, nullptr);
  EXPECT_EQ(Local_Neuroseg_Fread(nullptr, fp), nullptr);  // the half record; nothing leaks
  EXPECT_EQ(Local_Neuroseg_Fread(in, fp), nullptr);       // end-of-file indicator set
  // The failed read above was given this record and did not release it; it still belongs to the
  // caller.
  free(in);
  fclose(fp);

  // Shape present, position cut: null, the given record is returned to nobody.
  fp = tmpfile();
  Local_Neuroseg_Fwrite(&s, fp);
  rewind(fp);
  std::vector<unsigned char> bytes(88);
  ASSERT_EQ(fread(bytes.data(), 1, 88, fp), 88u);
  fclose(fp);
  fp = tmpfile();
  // 70 bytes are the 64 of the shape plus 6 of the position, so the read fails in its second part.
  fwrite(bytes.data(), 1, 70, fp);
  rewind(fp);
  // This record lives on the stack, so the reader must not free it when it fails.
  Local_Neuroseg given;
  Default_Local_Neuroseg(&given);
  EXPECT_EQ(Local_Neuroseg_Fread(&given, fp), nullptr);
  fclose(fp);
}

TEST(LocalNeuroseg, ArrayFileRoundTrip)
{
  Local_Neuroseg segs[3];
  for (int k = 0; k < 3; ++k) {
    segs[k] = make_locseg(1 + k, 0.1 * k, 11, 0.2, 0.3, k, 2 * k, 3 * k);
    // A non-null pointer in memory shows that the writer puts zeros in the slots instead of
    // addresses.
    segs[k].pf1 = reinterpret_cast<Pixel_Feature *>(segs + k);
  }
  Write_Local_Neuroseg_Array("two.bin", segs, 2);
  FILE *fp = fopen("two.bin", "rb");
  fseek(fp, 0, SEEK_END);
  // A 4 byte count and two records of 88 + 24 bytes: 4 + 2 * 112 = 228. Unlike single records,
  // array records carry three feature slots.
  EXPECT_EQ(ftell(fp), 228);
  // The feature slots hold 0.
  fseek(fp, 4 + 88, SEEK_SET);
  unsigned char slots[24];
  ASSERT_EQ(fread(slots, 1, 24, fp), 24u);
  EXPECT_EQ(std::vector<unsigned char>(slots, slots + 24), std::vector<unsigned char>(24, 0));
  fclose(fp);
  int n = -1;
  Local_Neuroseg *back = Read_Local_Neuroseg_Array("two.bin", &n);
  ASSERT_EQ(n, 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(memcmp(&back[k].seg, &segs[k].seg, sizeof(Neuroseg)), 0);
    EXPECT_EQ(memcmp(back[k].pos, segs[k].pos, sizeof(coordinate_3d_t)), 0);
    EXPECT_EQ(back[k].pf1, nullptr);
    EXPECT_EQ(back[k].pf2, nullptr);
    EXPECT_EQ(back[k].pf3, nullptr);
  }
  free(back);

  Write_Local_Neuroseg_Array("none.bin", segs, 0);
  back = Read_Local_Neuroseg_Array("none.bin", &n);
  // An empty array is a valid file: the result is non-null with n 0, which tells it from a failed
  // read, where the pointer is null.
  EXPECT_NE(back, nullptr);
  EXPECT_EQ(n, 0);
  free(back);

  // More records than the first growth step.
  std::vector<Local_Neuroseg> many(300);
  for (size_t k = 0; k < many.size(); ++k) {
    many[k] = make_locseg(1, 0, 11, 0, 0, double(k), 0, 0);
  }
  Write_Local_Neuroseg_Array("many.bin", many.data(), 300);
  back = Read_Local_Neuroseg_Array("many.bin", &n);
  ASSERT_EQ(n, 300);
  EXPECT_EQ(back[299].pos[0], 299);
  free(back);
}

TEST(LocalNeuroseg, MalformedArrayFiles)
{
  const std::string message = "Read_Local_Neuroseg_Array: Invalid segment array file\n";
  // Starts at -1 so that the 0 expected after a failure must have been stored by the reader.
  int n = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Read_Local_Neuroseg_Array(data_path("neuroseg-array-count-negative.bin").c_str(), &n), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  EXPECT_EQ(n, 0);

  testing::internal::CaptureStderr();
  // When the count promises more records than the file holds, the complete ones are still returned
  // and n is their number, along with the message.
  Local_Neuroseg *s = Read_Local_Neuroseg_Array(data_path("neuroseg-array-count-beyond-file.bin").c_str(), &n);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(s[1].seg.r1, 2.0);
  EXPECT_EQ(s[1].seg.alpha, 0.125);
  EXPECT_EQ(s[1].pos[1], 21.0);
  free(s);

  FILE *fp = fopen("short.bin", "wb");
  // Two bytes cannot fill the 4 byte count, so there is nothing to return.
  fwrite("\1\0", 1, 2, fp);
  fclose(fp);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Read_Local_Neuroseg_Array("short.bin", &n), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  EXPECT_EQ(n, 0);
}

TEST(LocalNeuroseg, ArrayReaderOnOtherStreamKinds)
{
  const std::string message = "Read_Local_Neuroseg_Array: Invalid segment array file\n";
  int n = -1;
  // A directory opens but has no count.
  ASSERT_EQ(mkdir("dir", 0700), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Read_Local_Neuroseg_Array("dir", &n), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  EXPECT_EQ(n, 0);
  // An endless stream of zeros is a file of no records.
  Local_Neuroseg *s = Read_Local_Neuroseg_Array("/dev/zero", &n);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(n, 0);
  free(s);
  // A FIFO: the records arrive in pieces, and the writer stops one short of its count.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // Opening a FIFO waits for the other end, so writer and reader need separate threads.
  std::thread writer([] {
    FILE *fp = fopen("fifo", "wb");
    const int32_t count = 4;
    fwrite(&count, 4, 1, fp);
    Local_Neuroseg r;
    Default_Local_Neuroseg(&r);
    const unsigned char zeros[24] = {};
    for (int k = 0; k < 3; ++k) {
      r.pos[0] = k;
      Local_Neuroseg_Fwrite(&r, fp);
      // Flushing between the 88 byte record and its 24 slot bytes lets a reader receive part of an
      // array record, which it must complete by reading on.
      fflush(fp);
      fwrite(zeros, 1, 24, fp);
    }
    fclose(fp);
  });
  testing::internal::CaptureStderr();
  s = Read_Local_Neuroseg_Array("fifo", &n);
  // Joined before the ASSERT below: leaving the test with the thread still joinable would
  // terminate the program.
  writer.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(s[2].pos[0], 2);
  free(s);
}

// A path that cannot be opened ends the process, whereas a file with bad contents yields a message
// and a result the caller can handle.
TEST(LocalNeurosegDeathTest, UnopenableArrayFileIsFatal)
{
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  int n;
  EXPECT_DEATH(Read_Local_Neuroseg_Array("no-such-dir/a.bin", &n), "file open error");
  EXPECT_DEATH(Write_Local_Neuroseg_Array("no-such-dir/a.bin", &s, 1), "file open error");
}

TEST(LocalNeuroseg, FilterStatistics)
{
  namespace ns = vq::neuroseg;
  const double filter[] = {0.5, -0.25, 0.0, 1.0, -1.0};
  const double value[] = {2, 4, 6, 8, 10};
  // Sum of products: 0.5 * 2, -0.25 * 4, 0 * 6, 1 * 8 and -1 * 10 add up to -2.
  EXPECT_DOUBLE_EQ(ns::correlation(filter, value, 5), 1 - 1 + 0 + 8 - 10);
  // Adds the raw values where the filter is above zero, 2 and 8. The weights do not scale them,
  // and the value under the zero weight is left out.
  EXPECT_DOUBLE_EQ(ns::overlap(filter, value, 5), 2 + 8);
  // mean 6, S = 16 + 4 + 0 + 4 + 16 = 40, sum f 0.25, sum f^2 2.3125.
  EXPECT_DOUBLE_EQ(ns::fit_statistic(filter, value, 5), (-2 - 6 * 0.25) / std::sqrt(2.3125 * 40 / 4));
  const double flat[] = {3, 3, 3, 3, 3};
  // Equal values have no spread, so the divisor would be 0; the statistic is defined as 0 instead.
  EXPECT_EQ(ns::fit_statistic(filter, flat, 5), 0);

  // Foreground (filter >= 0): 10, 50, 30; background 20, 40, 5 sorted 5, 20, 40: median 20.
  const uint8_t bytes[] = {10, 20, 50, 30, 40, 5};
  const double f6[] = {1, -1, 0, 2, -1, -3};
  // Of the foreground values 10, 50 and 30, two exceed the background median 20. A zero weight
  // counts as foreground here, unlike in the overlap.
  EXPECT_DOUBLE_EQ(ns::significance(f6, bytes, 6), 2.0 / 3);
  const double all_fg[] = {1, 1, 1, 1, 1, 1};
  // Without background there is no median to compare with, and the result is 0.
  EXPECT_EQ(ns::significance(all_fg, bytes, 6), 0);
}

}  // namespace
