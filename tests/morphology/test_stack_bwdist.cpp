// Distance transforms: the documented cases, a brute-force oracle on seeded random volumes, the
// agreement of the forms with each other, and the saturation, precision and bounds mends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "naive_edt.hpp"
#include "stack_support.hpp"
#include "vq_stack_bwdist.h"

namespace {

using vq_test::Mask;
using vq_test::Stack_Ptr;
using vq_test::voxels;

// Checks the distance transforms by building small masks of foreground and background, running a
// transform on a stack or raw array made from them, and comparing the result with squared
// distances found by brute force. Two checkers carry most comparisons: one for float values and
// their labels, one for 16-bit values with their cap at 65534 and this constant for "no
// background". Other tests hold two forms of the transform against each other, or against values
// worked by hand. The in-place forms overwrite their input, so such tests build a fresh array for
// each run and keep the mask as the reference.
constexpr uint16_t no_distance = 0xFFFF;

// Adds nothing to its base class; it gives the tests below their common name and the base's set-up
// and tear-down.
class StackBwdist : public vq_test::Pool_Balanced_Test {};

// A random volume of 1 to 12 voxels per axis (depth 1 for 2D) whose background is, by turns, one
// voxel, everything, nothing, or a random share.
Mask random_mask(std::mt19937 &rng, bool three_d)
{
  // Braced initialisers are evaluated left to right, so width, height and depth take their draws
  // in that order. In 2D the depth draw is skipped, which shifts all later draws from the same
  // generator.
  std::uniform_int_distribution<long> side(1, 12);
  Mask m{side(rng), side(rng), three_d ? side(rng) : 1, {}};
  // Of the six values, 0 gives a single background voxel, 1 all background, 2 all foreground, and
  // 3 to 5 leave the noise as drawn, so about half of the masks are plain noise. In fg, true means
  // foreground.
  const int mode = std::uniform_int_distribution<int>(0, 5)(rng);
  const double share = std::uniform_real_distribution<double>(0.01, 0.9)(rng);
  std::bernoulli_distribution background(share);
  for (long i = 0; i < m.size(); ++i) {
    m.fg.push_back(mode == 1 ? false : mode == 2 ? true : !background(rng));
  }
  // The noise just pushed is replaced as a whole. The index range is inclusive, hence size() - 1,
  // and it is valid because each side is at least 1.
  if (mode == 0) {
    m.fg.assign(m.size(), true);
    m.fg[std::uniform_int_distribution<long>(0, m.size() - 1)(rng)] = false;
  }
  return m;
}

// A volume whose voxels are background with probability `share`.
Mask noise_mask(long w, long h, long d, double share, std::mt19937 &rng)
{
  // The voxel list starts empty and is filled in linear order, so one seed gives one fixed
  // sequence of masks with a given library. A small share may leave no background at all; callers
  // that need some clear a voxel themselves.
  Mask m{w, h, d, {}};
  std::bernoulli_distribution background(share);
  for (long i = 0; i < m.size(); ++i) {
    m.fg.push_back(!background(rng));
  }
  return m;
}

// Writes 1 for foreground and 0 for background at the same linear index as the mask, so a result
// can be compared with the mask index by index.
Stack_Ptr grey_stack(const Mask &m)
{
  Stack_Ptr s(Make_Stack(GREY, static_cast<int>(m.w), static_cast<int>(m.h), static_cast<int>(m.d)));
  for (long i = 0; i < m.size(); ++i) {
    s->array[i] = m.fg[i] ? 1 : 0;
  }
  return s;
}

// Float values equal the squared distances exactly, and every label names a background voxel at
// that distance (its own index on background). Without background, values stay near 1e20.
testing::AssertionResult float_result_exact(const Mask &m, const float *values, const long *labels)
{
  // The brute force marks a voxel with a negative value when the mask has no background; squared
  // distances themselves are 0 or more.
  const std::vector<int64_t> expected = vq_test::brute_force_sqdist(m);
  for (long i = 0; i < m.size(); ++i) {
    if (expected[i] < 0) {
      // The test is negated so that NaN, which compares false with everything, fails too. Labels
      // are not looked at in this branch, because there is no background voxel that they could
      // name.
      if (!(values[i] > 1e19f)) {
        return testing::AssertionFailure() << "no background, yet value " << values[i] << " at " << i;
      }
      continue;
    }
    // Exact comparison works because squared distances are whole numbers. Floats hold all of them
    // up to 2^24 = 16777216; above that the expected value is rounded to the nearest float by the
    // same cast.
    if (values[i] != static_cast<float>(expected[i])) {
      return testing::AssertionFailure() << "value at " << i << ": expected " << expected[i] << ", got " << values[i];
    }
    if (labels == nullptr) {
      continue;
    }
    const long l = labels[i];
    // The range test comes first because l is then used as an index. Among equally near background
    // voxels any is accepted, so this check does not fix how ties are broken; the agreement tests
    // below do.
    if (l < 0 || l >= m.size() || m.fg[l] || vq_test::squared_distance(m, i, l) != expected[i] ||
        (!m.fg[i] && l != i)) {
      return testing::AssertionFailure() << "label at " << i << " is " << l << ", not a nearest background voxel";
    }
  }
  return testing::AssertionSuccess();
}

// 16-bit values equal min(d^2, 65534), 0xFFFF where there is no background at all.
testing::AssertionResult u16_result_exact(const std::vector<int64_t> &expected, const uint16_t *values)
{
  // The loop length comes from the expected values, so the pointer may lead into the middle of a
  // larger volume, as the per-plane comparisons need.
  for (size_t i = 0; i < expected.size(); ++i) {
    // For example 255^2 = 65025 stays as it is, 256^2 = 65536 becomes 65534, and -1 becomes 65535.
    // Working in 64 bits keeps the large values from wrapping before they are capped.
    const int64_t e = expected[i] < 0 ? no_distance : expected[i] < 65534 ? expected[i] : 65534;
    if (values[i] != e) {
      return testing::AssertionFailure() << "value at " << i << ": expected " << e << ", got " << values[i];
    }
  }
  return testing::AssertionSuccess();
}

// Fills the caller's array and returns it, so the call can stand directly in an argument list. The
// pointer is good for as long as that array lives, and the array keeps the sizes for later calls.
const long *sizes_of(const Mask &m, long (&sz)[3])
{
  sz[0] = m.w;
  sz[1] = m.h;
  sz[2] = m.d;
  return sz;
}

TEST_F(StackBwdist, DocumentedCases)
{
  // The checks are closures run one after another in the loop at the end, under a trace that
  // carries the name, so a failure says which documented case broke.
  struct Case {
    const char *name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"dt1d of {0, 1e20, 1e20, 0}",
       [] {
         // Index 1 is 1 away from the zero at 0 and 2 away from the one at 3, so it reads min(1,
         // 4) = 1 with label 0; index 2 mirrors it with label 3.
         const float f[] = {0, 1e20f, 1e20f, 0};
         long label[4];
         float *d = dt1d(f, label, 4);
         const float want[] = {0, 1, 1, 0};
         const long want_label[] = {0, 0, 3, 3};
         EXPECT_TRUE(vq_test::volumes_equal(want, d, 4, 1));
         EXPECT_TRUE(vq_test::volumes_equal(want_label, label, 4, 1));
         // The returned array belongs to the caller and is released with free.
         free(d);
       }},
      {"only zero voxel at the origin: (2, 1, 0) reads 5, label 0",
       [] {
         Stack_Ptr s(Make_Stack(GREY, 4, 3, 2));
         std::fill(s->array, s->array + 24, 1);
         s->array[0] = 0;
         // Filled with -1 so that the label 0 expected below must have been written by the
         // transform. The voxel (2, 1, 0) has index 2 + 4 * 1 = 6 and squared distance 4 + 1 = 5.
         std::vector<long> label(24, -1);
         Stack_Ptr out(Stack_Bwdist_L(s.get(), nullptr, label.data()));
         EXPECT_EQ(FLOAT32, out->kind);
         EXPECT_EQ(5.0f, voxels<float>(out.get())[2 + 4 * 1]);
         EXPECT_EQ(0, label[2 + 4 * 1]);
       }},
      {"all foreground, padding: (distance to the nearest face + 1)^2; without: 0xFFFF",
       [] {
         Stack_Ptr s(Make_Stack(GREY, 5, 4, 3));
         std::fill(s->array, s->array + 60, 7);
         // The last argument works the opposite way to what one might expect: 0 pads the volume
         // with background and 1 leaves it bare. A corner then reads 1, and voxel (2, 1, 1), one
         // step from the nearest faces, reads (1 + 1)^2 = 4.
         Stack_Ptr padded(Stack_Bwdist_L_U16(s.get(), nullptr, 0));
         Stack_Ptr unpadded(Stack_Bwdist_L_U16(s.get(), nullptr, 1));
         Mask m{5, 4, 3, std::vector<bool>(60, true)};
         EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist_padded(m), voxels<uint16_t>(padded.get())));
         EXPECT_EQ(1, voxels<uint16_t>(padded.get())[0]);
         // An expected value of -1 throughout makes the checker ask for 0xFFFF everywhere.
         EXPECT_TRUE(u16_result_exact(std::vector<int64_t>(60, -1), voxels<uint16_t>(unpadded.get())));
       }},
      {"squared distances of 65536 and more read 65534",
       [] {
         // The only zero is at index 0, so index x has squared distance x * x. Index 255 gives
         // 65025, the last square below the cap; 256 gives 65536, which does not fit in 16 bits.
         Stack_Ptr s(Make_Stack(GREY, 300, 1, 1));
         std::fill(s->array, s->array + 300, 1);
         s->array[0] = 0;
         Stack_Ptr out(Stack_Bwdist_L_U16(s.get(), nullptr, 1));
         const uint16_t *v = voxels<uint16_t>(out.get());
         EXPECT_EQ(255 * 255, v[255]);
         EXPECT_EQ(65534, v[256]);
         EXPECT_EQ(65534, v[299]);
       }},
      {"the plane form leaves planes 1 and 2 as copied floats",
       [] {
         Stack_Ptr s(Make_Stack(GREY, 3, 2, 3));
         for (int i = 0; i < 18; ++i) {
           // Nonzero values in planes 1 and 2 are at least 16, while squared distances within a
           // 3x2 plane reach at most 4 + 1 = 5, so a plane transformed by mistake cannot pass for
           // a copied one.
           s->array[i] = static_cast<uint8_t>(i % 4 == 0 ? 0 : 10 + i);
         }
         Stack_Ptr out(Stack_Bwdist_L_P(s.get(), nullptr, nullptr));
         for (int i = 6; i < 18; ++i) {
           EXPECT_EQ(static_cast<float>(s->array[i]), voxels<float>(out.get())[i]) << i;
         }
       }},
      {"no zero voxel: the float family leaves values of the order of 1e20",
       [] {
         Stack_Ptr s(Make_Stack(GREY, 4, 4, 4));
         std::fill(s->array, s->array + 64, 1);
         Stack_Ptr out(Stack_Bwdist_L(s.get(), nullptr, nullptr));
         for (int i = 0; i < 64; ++i) {
           // Squares of at most 9 per axis vanish when added to 1e20 in float, so a narrow band
           // around 1e20 is enough; no exact value is asked for.
           EXPECT_GT(voxels<float>(out.get())[i], 0.99e20f);
           EXPECT_LT(voxels<float>(out.get())[i], 1.01e20f);
         }
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST_F(StackBwdist, FloatFamilyMatchesBruteForce)
{
  std::mt19937 rng(2501);
  for (int trial = 0; trial < 300; ++trial) {
    // Every third trial is 2D, which makes 100 flat masks and 200 volumes out of 300.
    const bool three_d = trial % 3 != 0;
    const Mask m = random_mask(rng, three_d);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << m.w << "x" << m.h << "x" << m.d);
    long sz[3];
    // The checker refuses negative labels, so an entry that the transform leaves unwritten is
    // reported.
    std::vector<long> label(m.size(), -1);
    // tag 1: foreground is value > 0; tag 0: foreground is not value > 0 (NaN among them).
    std::vector<float> data(m.size()), inverted(m.size());
    for (long i = 0; i < m.size(); ++i) {
      // Foreground takes 0.5, 1.5 or 2.5 and background 0 or -2, so the result must depend on the
      // comparison with 0 and not on the size of the value. The inverted array uses -1 and NaN as
      // foreground and 3 as background.
      data[i] = m.fg[i] ? 0.5f + static_cast<float>(i % 3) : (i % 2 ? 0.0f : -2.0f);
      inverted[i] = m.fg[i] ? (i % 2 ? NAN : -1.0f) : 3.0f;
    }
    if (three_d) {
      dt3d_binary(data.data(), label.data(), sizes_of(m, sz), 1);
      EXPECT_TRUE(float_result_exact(m, data.data(), label.data()));
      // The second run has its own array because the first has replaced its input by distances. It
      // also passes no label array, which the transform has to accept.
      dt3d_binary(inverted.data(), nullptr, sizes_of(m, sz), 0);
      EXPECT_TRUE(float_result_exact(m, inverted.data(), nullptr));
      Stack_Ptr s = grey_stack(m);
      std::vector<long> stack_label(m.size(), -1);
      Stack_Ptr out(Stack_Bwdist_L(s.get(), nullptr, stack_label.data()));
      EXPECT_TRUE(float_result_exact(m, voxels<float>(out.get()), stack_label.data()));
    } else {
      dt2d_binary(data.data(), label.data(), sizes_of(m, sz), 1);
      EXPECT_TRUE(float_result_exact(m, data.data(), label.data()));
      dt2d_binary(inverted.data(), nullptr, sizes_of(m, sz), 0);
      EXPECT_TRUE(float_result_exact(m, inverted.data(), nullptr));
    }
  }
}

TEST_F(StackBwdist, PlaneFormTransformsTheFirstPlaneOnly)
{
  std::mt19937 rng(2502);
  for (int trial = 0; trial < 100; ++trial) {
    Mask m = random_mask(rng, true);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << m.w << "x" << m.h << "x" << m.d);
    Stack_Ptr s = grey_stack(m);
    for (long i = m.w * m.h; i < m.size(); ++i) {
      // Gives the later planes values from 0 to 4, some of them zero, that no longer follow the
      // mask. This is harmless because the expected distances are taken from plane 0 alone.
      s->array[i] = static_cast<uint8_t>(i * 7 % 5);
    }
    // Uses -3 as a mark: past the first plane it must still be there afterwards, and inside the
    // first plane a remaining -3 fails the label check.
    std::vector<long> label(m.size(), -3);
    Stack_Ptr out(Stack_Bwdist_L_P(s.get(), nullptr, label.data()));
    EXPECT_TRUE(float_result_exact(vq_test::plane_of(m, 0), voxels<float>(out.get()), label.data()));
    // The fatal form of the assertion ends the test at the first wrong voxel, instead of printing
    // a line for all the rest.
    for (long i = m.w * m.h; i < m.size(); ++i) {
      ASSERT_EQ(static_cast<float>(s->array[i]), voxels<float>(out.get())[i]) << i;
      ASSERT_EQ(-3, label[i]) << "label beyond the first plane written at " << i;
    }
  }
}

TEST_F(StackBwdist, SixteenBitFamilyMatchesBruteForce)
{
  std::mt19937 rng(2503);
  for (int trial = 0; trial < 300; ++trial) {
    const Mask m = random_mask(rng, true);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << m.w << "x" << m.h << "x" << m.d);
    Stack_Ptr s = grey_stack(m);
    // Both oracles are computed once per mask, since the padded and the bare result can differ
    // widely: a mask without background has finite padded distances but reads 0xFFFF when bare.
    const std::vector<int64_t> bare = vq_test::brute_force_sqdist(m);
    const std::vector<int64_t> padded = vq_test::brute_force_sqdist_padded(m);

    Stack_Ptr with_pad(Stack_Bwdist_L_U16(s.get(), nullptr, 0));
    Stack_Ptr without_pad(Stack_Bwdist_L_U16(s.get(), nullptr, 1));
    EXPECT_TRUE(u16_result_exact(padded, voxels<uint16_t>(with_pad.get())));
    EXPECT_TRUE(u16_result_exact(bare, voxels<uint16_t>(without_pad.get())));

    // The stack form with pad 0 is the in-place form with padding on.
    long sz[3];
    std::vector<uint16_t> data(m.size());
    for (long i = 0; i < m.size(); ++i) {
      // Foreground runs from 1 to 300, so in larger volumes some voxels hold 256, whose low byte
      // is zero, and must still count as foreground.
      data[i] = m.fg[i] ? static_cast<uint16_t>(1 + i % 300) : 0;
    }
    // The flag here is 1 for padding, while the stack form used for comparison pads when given 0.
    dt3d_binary_mu16(data.data(), sizes_of(m, sz), 1);
    EXPECT_TRUE(vq_test::volumes_equal(voxels<uint16_t>(with_pad.get()), data.data(), m.size(), 1));

    // Plane forms: each plane on its own.
    Stack_Ptr planes_pad(Stack_Bwdist_L_U16P(s.get(), nullptr, 0));
    Stack_Ptr planes_bare(Stack_Bwdist_L_U16P(s.get(), nullptr, 1));
    for (long z = 0; z < m.d; ++z) {
      const Mask p = vq_test::plane_of(m, z);
      // The oracle is called with false here, unlike for whole volumes. If a plane one voxel thick
      // were padded in z as well, each of its foreground voxels would touch the border and read 1.
      EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist_padded(p, false), voxels<uint16_t>(planes_pad.get()) + z * p.size()));
      EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist(p), voxels<uint16_t>(planes_bare.get()) + z * p.size()));
    }
    for (long i = 0; i < m.size(); ++i) {
      // This form is given its starting distances directly: 0xFFFF on foreground and 0 on
      // background. Its last argument 0 matches the stack form called with 1, both meaning no
      // padding.
      data[i] = m.fg[i] ? no_distance : 0;
    }
    dt3d_mu16_p(data.data(), sizes_of(m, sz), 0);
    EXPECT_TRUE(vq_test::volumes_equal(voxels<uint16_t>(planes_bare.get()), data.data(), m.size(), 1));
  }
}

// Volumes at least one tile of lines wide, so that the y and z passes run on full tiles (where
// small values take the windowed minimum instead of the envelope), from thin to thick objects,
// against the brute force: both families, with and without padding, whole and per plane.
TEST_F(StackBwdist, FullTilesMatchBruteForce)
{
  struct Shape {
    long w, h, d;
    double share;
  };
  // The widths are 16 and more. With a share of 0.0, the 20x19x2 volume has just the one
  // background voxel set below, at (10, 6, 1), so its plane 0 has none and tests the no-background
  // values per plane.
  const Shape shapes[] = {{33, 20, 18, 0.02}, {16, 40, 3, 0.1}, {17, 17, 17, 0.004}, {48, 5, 20, 0.3},
                          {20, 19, 2, 0.0}, {16, 16, 40, 0.05}, {40, 33, 1, 0.01}, {18, 90, 2, 0.002}};
  std::mt19937 rng(2508);
  for (const Shape &sh : shapes) {
    Mask m = noise_mask(sh.w, sh.h, sh.d, sh.share, rng);
    // Guarantees at least one background voxel, in the last plane, whatever the noise gives.
    m.fg[m.index(sh.w / 2, sh.h / 3, sh.d - 1)] = false;
    SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << "x" << m.d << ", share " << sh.share);
    Stack_Ptr s = grey_stack(m);
    std::vector<long> label(m.size(), -1);
    Stack_Ptr f(Stack_Bwdist_L(s.get(), nullptr, label.data()));
    EXPECT_TRUE(float_result_exact(m, voxels<float>(f.get()), label.data()));
    std::vector<long> plane_label(m.size(), -1);
    Stack_Ptr fp(Stack_Bwdist_L_P(s.get(), nullptr, plane_label.data()));
    EXPECT_TRUE(float_result_exact(vq_test::plane_of(m, 0), voxels<float>(fp.get()), plane_label.data()));

    Stack_Ptr with_pad(Stack_Bwdist_L_U16(s.get(), nullptr, 0));
    Stack_Ptr without_pad(Stack_Bwdist_L_U16(s.get(), nullptr, 1));
    EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist_padded(m), voxels<uint16_t>(with_pad.get())));
    EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist(m), voxels<uint16_t>(without_pad.get())));
    Stack_Ptr planes_pad(Stack_Bwdist_L_U16P(s.get(), nullptr, 0));
    Stack_Ptr planes_bare(Stack_Bwdist_L_U16P(s.get(), nullptr, 1));
    for (long z = 0; z < m.d; ++z) {
      const Mask p = vq_test::plane_of(m, z);
      EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist_padded(p, false),
                                   voxels<uint16_t>(planes_pad.get()) + z * p.size()));
      EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist(p), voxels<uint16_t>(planes_bare.get()) + z * p.size()));
    }
  }
}

// The binarising forms find each x line's nearest sites directly; the plain transform runs the
// envelope on the same 0 / 1e20 values. Both must agree bit for bit, labels included.
TEST_F(StackBwdist, SiteShortcutAgreesWithTheEnvelope)
{
  std::mt19937 rng(2504);
  for (double share : {0.002, 0.05, 0.5, 0.95}) {
    const Mask m = noise_mask(47, 31, 19, share, rng);
    std::vector<float> binary(m.size()), plain(m.size());
    for (long i = 0; i < m.size(); ++i) {
      // The two arrays describe the same mask: the binarising form is given 1 and 0, the plain one
      // the starting values 1e20 and 0. Each is overwritten by its own result.
      binary[i] = m.fg[i] ? 1.0f : 0.0f;
      plain[i] = m.fg[i] ? 1e20f : 0.0f;
    }
    std::vector<long> binary_label(m.size()), plain_label(m.size());
    long sz[3];
    dt3d_binary(binary.data(), binary_label.data(), sizes_of(m, sz), 1);
    dt3d(plain.data(), plain_label.data(), sizes_of(m, sz));
    EXPECT_TRUE(vq_test::volumes_equal(plain.data(), binary.data(), m.w, m.h, m.d)) << share;
    // Stricter than the brute-force check: where two background voxels are equally near, both
    // routes must name the same one.
    EXPECT_TRUE(vq_test::volumes_equal(plain_label.data(), binary_label.data(), m.w, m.h, m.d)) << share;
  }
}

// Tiles of lines whose values are small take the least of a window of neighbours (and the first
// of equal ones as the label) instead of the envelope, which the plain transform always runs.
// Volumes with full tiles, from thin to thick objects (wide windows, where some tiles keep the
// envelope).
TEST_F(StackBwdist, WindowedMinimumAgreesWithTheEnvelope)
{
  std::mt19937 rng(2507);
  for (double share : {0.6, 0.1, 0.01, 0.0005}) {
    Mask m = noise_mask(67, 48, 37, share, rng);
    // At a share of 0.0005 only about 60 of the 118992 voxels are background; this one makes sure
    // that the volume has at least one.
    m.fg[m.index(5, 5, 5)] = false;
    std::vector<float> plain(m.size());
    for (long i = 0; i < m.size(); ++i) {
      plain[i] = m.fg[i] ? 1e20f : 0.0f;
    }
    std::vector<long> plain_label(m.size()), label(m.size());
    long sz[3];
    dt3d(plain.data(), plain_label.data(), sizes_of(m, sz));

    Stack_Ptr s = grey_stack(m);
    Stack_Ptr with_labels(Stack_Bwdist_L(s.get(), nullptr, label.data()));
    // Run again without labels, since that call must give the same distances as the one that also
    // records them.
    Stack_Ptr without(Stack_Bwdist_L(s.get(), nullptr, nullptr));
    EXPECT_TRUE(vq_test::volumes_equal(plain.data(), voxels<float>(with_labels.get()), m.w, m.h, m.d)) << share;
    EXPECT_TRUE(vq_test::volumes_equal(plain_label.data(), label.data(), m.w, m.h, m.d)) << share;
    EXPECT_TRUE(vq_test::volumes_equal(plain.data(), voxels<float>(without.get()), m.w, m.h, m.d)) << share;
    Stack_Ptr u16(Stack_Bwdist_L_U16(s.get(), nullptr, 1));
    std::vector<uint16_t> expected(m.size());
    for (long i = 0; i < m.size(); ++i) {
      // With a background voxel present, the largest squared distance here is 66^2 + 47^2 + 36^2 =
      // 7861, so the cap is not reached and the 16-bit result must equal the float one.
      expected[i] = static_cast<uint16_t>(plain[i] < 65534.0f ? plain[i] : 65534.0f);
    }
    EXPECT_TRUE(vq_test::volumes_equal(expected.data(), voxels<uint16_t>(u16.get()), m.w, m.h, m.d)) << share;

    // The first plane in 2D, with dt1d's arithmetic.
    const long plane = m.w * m.h;
    std::vector<float> plain_2d(plane), binary_2d(plane);
    for (long i = 0; i < plane; ++i) {
      plain_2d[i] = m.fg[i] ? 1e20f : 0.0f;
      binary_2d[i] = m.fg[i] ? 1.0f : 0.0f;
    }
    std::vector<long> plain_label_2d(plane), label_2d(plane);
    // The sizes are still those filled in for the volume above; the 2D calls work on its width and
    // height.
    dt2d(plain_2d.data(), plain_label_2d.data(), sz);
    dt2d_binary(binary_2d.data(), label_2d.data(), sz, 1);
    EXPECT_TRUE(vq_test::volumes_equal(plain_2d.data(), binary_2d.data(), m.w, m.h)) << share;
    EXPECT_TRUE(vq_test::volumes_equal(plain_label_2d.data(), label_2d.data(), m.w, m.h)) << share;
  }
}

// The x pass of 16-bit lines longer than 65535: distances neither wrap to 0 (a false background)
// nor reach 0xFFFF; the last pass stores 65534 for 65535 (a saturated 65534 one plane away).
TEST_F(StackBwdist, SixteenBitSaturationNeverReadsAsBackgroundOrNoDistance)
{
  Stack_Ptr slab(Make_Stack(GREY, 300, 1, 2));
  std::fill(slab->array, slab->array + 600, 1);
  slab->array[0] = 0;
  Stack_Ptr out(Stack_Bwdist_L_U16(slab.get(), nullptr, 1));
  for (long x = 0; x < 300; ++x) {
    // The only zero is at x = 0 in plane 0, so the planes expect x^2 and x^2 + 1: at x = 255 that
    // is 65025 and 65026, and from x = 256 on both read 65534.
    const long near = x < 256 ? x * x : 65534;
    const long far = x < 256 ? x * x + 1 : 65534;
    ASSERT_EQ(near, voxels<uint16_t>(out.get())[x]) << x;
    ASSERT_EQ(far, voxels<uint16_t>(out.get())[300 + x]) << x;
  }

  // Long enough for the distance itself to pass 65535: kept in 16 bits, 65536 would wrap to 0 and
  // look like background. The square wraps much earlier, at 256^2.
  const long n = 70000;
  Stack_Ptr line(Make_Stack(GREY, n, 1, 1));
  std::fill(line->array, line->array + n, 1);
  line->array[0] = 0;
  Stack_Ptr line_out(Stack_Bwdist_L_U16(line.get(), nullptr, 1));
  for (long x = 0; x < n; ++x) {
    ASSERT_EQ(x < 256 ? x * x : 65534, voxels<uint16_t>(line_out.get())[x]) << x;
  }
}

// dt1d's envelope as it reads with its meeting points in float: the mended arithmetic's foil.
std::vector<float> dt1d_in_float(const std::vector<float> &f)
{
  const long n = static_cast<long>(f.size());
  // v lists the positions of the parabolas on the lower envelope, and parabola v[k] is the lowest
  // between z[k] and z[k + 1]. The extra entry in z holds the closing bound when all n parabolas
  // stay.
  std::vector<long> v(n + 1);
  std::vector<float> z(n + 1), d(n);
  long k = 0;
  z[0] = -1e20f;
  z[1] = 1e20f;
  // Gives the point where the parabolas rooted at q and p have equal height. With f zero at both,
  // q = 3 and p = 0 meet at 9 / 3 / 2 = 1.5, so 0 and 1 belong to p, and 2 and 3 to q.
  auto meet = [&](long q, long p) {
    return ((f[q] + static_cast<float>(q * q)) - (f[p] + static_cast<float>(p * p))) / static_cast<float>(q - p) / 2;
  };
  for (long q = 1; q < n; ++q) {
    float s = meet(q, v[k]);
    // A parabola that the new one undercuts before its own stretch begins is dropped, and the
    // meeting point is taken again with the one before it. The test on k keeps v from being read
    // below index 0.
    while (s <= z[k] && k > 0) {
      s = meet(q, v[--k]);
    }
    v[++k] = q;
    z[k] = s;
    z[k + 1] = 1e20f;
  }
  k = 0;
  for (long q = 0; q < n; ++q) {
    // k moves forward only, because q rises; the closing bound of 1e20 stops it at the last
    // parabola.
    while (z[k + 1] < static_cast<float>(q)) {
      ++k;
    }
    d[q] = static_cast<float>((q - v[k]) * (q - v[k])) + f[v[k]];
  }
  return d;
}

// Rows of 8000 voxels: the row pass adds squares near 6.4e7 to the column distances, where floats
// are 4 apart.
TEST_F(StackBwdist, LongRowsStayExact)
{
  std::mt19937 rng(2505);
  const Mask m = noise_mask(8000, 16, 1, 0.001, rng);
  std::vector<float> data(m.size());
  for (long i = 0; i < m.size(); ++i) {
    data[i] = m.fg[i] ? 1.0f : 0.0f;
  }
  std::vector<long> label(m.size());
  long sz[3];
  dt2d_binary(data.data(), label.data(), sizes_of(m, sz), 1);
  EXPECT_TRUE(float_result_exact(m, data.data(), label.data()));

  // Each row's input to the row pass (its column distances) through dt1d, and through the same
  // envelope in float arithmetic, which goes wrong on some row.
  const std::vector<int64_t> expected = vq_test::brute_force_sqdist(m);
  int wrong_in_float = 0;
  for (long y = 0; y < m.h; ++y) {
    // Builds what the row pass receives: for each x the least squared distance to background
    // within that column, at most 15^2 = 225, or 1e20 if the column has none.
    std::vector<float> f(m.w, 1e20f);
    for (long x = 0; x < m.w; ++x) {
      for (long y2 = 0; y2 < m.h; ++y2) {
        if (!m.fg[m.index(x, y2, 0)]) {
          f[x] = std::min(f[x], static_cast<float>((y - y2) * (y - y2)));
        }
      }
    }
    std::vector<float> want(expected.begin() + y * m.w, expected.begin() + (y + 1) * m.w);
    // Adding the row offsets to those column distances must give the full 2D squared distances, so
    // one call per row is compared with the same row of the brute force.
    float *d = dt1d(f.data(), nullptr, m.w);
    EXPECT_TRUE(vq_test::volumes_equal(want.data(), d, m.w, 1)) << "row " << y;
    free(d);
    wrong_in_float += !vq_test::volumes_equal(want.data(), dt1d_in_float(f).data(), m.w, 1);
  }
  // Shows that the rows are hard enough: if float arithmetic got them all right, the comparisons
  // above would prove nothing about precision.
  EXPECT_GT(wrong_in_float, 0);
}

TEST_F(StackBwdist, ParabolasBelowTheFirstEverywhereTakeItsPlace)
{
  // With 3e20 at 0 and 0 at 1, the parabolas meet near -1.5e20, left of the starting bound -1e20,
  // so the second is lower over the whole line and both voxels must take label 1. Infinity pushes
  // the meeting point to minus infinity.
  for (float big : {3e20f, std::numeric_limits<float>::infinity()}) {
    const float f[] = {big, 0};
    long label[2] = {-1, -1};
    float *d = dt1d(f, label, 2);
    EXPECT_EQ(1.0f, d[0]) << big;
    EXPECT_EQ(0.0f, d[1]) << big;
    EXPECT_EQ(1, label[0]) << big;
    EXPECT_EQ(1, label[1]) << big;
    free(d);
    float row[] = {big, 0, big, big};
    const long sz[3] = {4, 1, 1};
    dt3d(row, nullptr, sz);
    // The single zero is at index 1, so the distances are 1, 0, 1 and 2 before squaring. The 2D
    // and 3D forms are given the same line.
    const float want[] = {1, 0, 1, 4};
    EXPECT_TRUE(vq_test::volumes_equal(want, row, 4, 1)) << big;
    float grid[] = {big, 0, big, big};
    dt2d(grid, nullptr, sz);
    EXPECT_TRUE(vq_test::volumes_equal(want, grid, 4, 1)) << big;
  }
}

TEST_F(StackBwdist, EmptySizesTransformNothing)
{
  EXPECT_EQ(nullptr, dt1d(nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, dt1d(nullptr, nullptr, -3));
  float data[4] = {1, 2, 3, 4};
  uint16_t data16[4] = {1, 2, 3, 4};
  // Puts a size of zero or less on each axis in turn; the values must come back as they were,
  // which is checked once after all the calls.
  const long empty[3][3] = {{0, 2, 2}, {2, -1, 2}, {2, 2, 0}};
  for (const long *sz : empty) {
    dt3d_binary(data, nullptr, sz, 1);
    dt3d_binary_mu16(data16, sz, 1);
    dt3d_mu16_p(data16, sz, 0);
  }
  const long empty_2d[2] = {0, 4};
  dt2d_binary(data, nullptr, empty_2d, 1);
  const float want[4] = {1, 2, 3, 4};
  const uint16_t want16[4] = {1, 2, 3, 4};
  EXPECT_TRUE(vq_test::volumes_equal(want, data, 4, 1));
  EXPECT_TRUE(vq_test::volumes_equal(want16, data16, 4, 1));
}

// GREY16, FLOAT32 and FLOAT64 stacks are read by value: the float family takes the value as a
// float (foreground above 0), the 16-bit family every nonzero value.
TEST_F(StackBwdist, StacksAreReadByValue)
{
  struct Row {
    int kind;
    double values[6];
    bool float_fg[6];
    bool u16_fg[6];
  };
  // The last three columns separate the families: -1 and NaN are not above 0 but are nonzero.
  // 1e-50 is too small for a float, so it is zero once stored as FLOAT32, and in a FLOAT64 stack
  // it is foreground for the 16-bit family alone.
  const Row rows[] = {
      {GREY16, {256, 1, 0, 65535, 0, 3}, {1, 1, 0, 1, 0, 1}, {1, 1, 0, 1, 0, 1}},
      {FLOAT32, {256, 0.25, -1, 0, 1e-50, NAN}, {1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 1}},
      {FLOAT64, {256, 0.25, -1, 0, 1e-50, NAN}, {1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 1}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.kind);
    Stack_Ptr s(Make_Stack(r.kind, 6, 1, 1));
    Mask mf{6, 1, 1, {}}, mu{6, 1, 1, {}};
    for (int i = 0; i < 6; ++i) {
      if (r.kind == GREY16) {
        voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(r.values[i]);
      } else if (r.kind == FLOAT32) {
        voxels<float>(s.get())[i] = static_cast<float>(r.values[i]);
      } else {
        voxels<double>(s.get())[i] = r.values[i];
      }
      mf.fg.push_back(r.float_fg[i]);
      mu.fg.push_back(r.u16_fg[i]);
    }
    Stack_Ptr f(Stack_Bwdist_L(s.get(), nullptr, nullptr));
    EXPECT_TRUE(float_result_exact(mf, voxels<float>(f.get()), nullptr));
    Stack_Ptr u(Stack_Bwdist_L_U16(s.get(), nullptr, 1));
    EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist(mu), voxels<uint16_t>(u.get())));
  }
}

TEST_F(StackBwdist, OutputMayBeTheInputOfTheResultKind)
{
  std::mt19937 rng(2506);
  const Mask m = noise_mask(9, 7, 5, 0.2, rng);
  Stack_Ptr f(Make_Stack(FLOAT32, 9, 7, 5));
  Stack_Ptr u(Make_Stack(GREY16, 9, 7, 5));
  for (long i = 0; i < m.size(); ++i) {
    voxels<float>(f.get())[i] = m.fg[i] ? 2.5f : 0.0f;
    voxels<uint16_t>(u.get())[i] = m.fg[i] ? 9 : 0;
  }
  // The result is compared as a raw pointer because f already owns that stack; a second owner
  // would release it twice.
  EXPECT_EQ(f.get(), Stack_Bwdist_L(f.get(), f.get(), nullptr));
  EXPECT_TRUE(float_result_exact(m, voxels<float>(f.get()), nullptr));
  EXPECT_EQ(u.get(), Stack_Bwdist_L_U16(u.get(), u.get(), 0));
  EXPECT_TRUE(u16_result_exact(vq_test::brute_force_sqdist_padded(m), voxels<uint16_t>(u.get())));
}

// Uses no fixture, and the stacks are not released: each death statement runs in a child process,
// so what it allocates does not reach this one.
TEST(StackBwdistDeathTest, WrongOutputOrColourInputIsFatal)
{
  auto run = [](int in_kind, int out_kind, int out_width, bool u16) {
    Stack *in = Make_Stack(in_kind, 4, 3, 2);
    memset(in->array, 0, 4 * 3 * 2 * static_cast<size_t>(in_kind));
    Stack *out = Make_Stack(out_kind, out_width, 3, 2);
    if (u16) {
      Stack_Bwdist_L_U16(in, out, 0);
    } else {
      Stack_Bwdist_L(in, out, nullptr);
    }
  };
  // Each call departs from a valid one in a single respect: output kind, output width, or a colour
  // input. The colour cases have an output of the right kind and size, so the type error must come
  // from the input.
  EXPECT_DEATH(run(GREY, GREY16, 4, false), "incompatible data");
  EXPECT_DEATH(run(GREY, FLOAT32, 5, false), "incompatible data");
  EXPECT_DEATH(run(GREY, FLOAT32, 4, true), "incompatible data");
  EXPECT_DEATH(run(COLOR, FLOAT32, 4, false), "data type error");
  EXPECT_DEATH(run(COLOR, GREY16, 4, true), "data type error");
  EXPECT_DEATH(Stack_Bwdist_L_P(Make_Stack(COLOR, 2, 2, 2), nullptr, nullptr), "data type error");
}

}  // namespace
