// Hit-or-miss, erosion, dilation, hole filling and boundaries against scipy.ndimage on seeded
// volumes of noise and of random balls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_image_code.h"
#include "vq_stack_bwmorph.h"

namespace {

using vq_test::Stack_Ptr;

// Compares binary morphology with a Python script that is run once for each operation and
// argument. make_volume builds the seeded input, scipy() passes it through files and returns the
// expected bytes, and same() compares them with the library's stack. Structuring elements come
// from one table and are handed to the script as a file of offsets, so both sides use the same
// shape. The working files have fixed names and are overwritten by each call, so a result is read
// back before the next run starts. The connection setting outlives a call and is put back to 0, 0
// around each test.
struct Se_Killer {
  void operator()(Struct_Element *se) const { Kill_Struct_Element(se); }
};
using Se_Ptr = std::unique_ptr<Struct_Element, Se_Killer>;

struct Volume_Case {
  const char *name;
  int w, h, d;
  double density;  // of foreground noise; 0 for balls
};

// Builds a volume of 0 and 1, either as independent noise or, at density 0, as balls. The same
// case and seed give the same volume again, and each test adds its own base to the width, so the
// tests work on different volumes.
Stack_Ptr make_volume(const Volume_Case &c, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
  std::mt19937 rng(seed);
  const size_t n = vq_test::voxel_count(s.get());
  if (c.density > 0) {
    std::bernoulli_distribution on(c.density);
    for (size_t i = 0; i < n; ++i) {
      s->array[i] = on(rng);
    }
    return s;
  }
  std::fill(s->array, s->array + n, 0);
  for (long b = 0; b < static_cast<long>(n / 900); ++b) {
    // Radii run from 2 to 8. From 5 on only a shell is set: radius 5 keeps squared distances 9 to
    // 25. Another ball may still fill part of the cavity.
    const long cx = rng() % c.w, cy = rng() % c.h, cz = rng() % c.d, r = 2 + rng() % 7;
    for (long z = std::max(0L, cz - r); z <= std::min<long>(c.d - 1, cz + r); ++z) {
      for (long y = std::max(0L, cy - r); y <= std::min<long>(c.h - 1, cy + r); ++y) {
        for (long x = std::max(0L, cx - r); x <= std::min<long>(c.w - 1, cx + r); ++x) {
          const long q = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
          // Hollow balls leave cavities for the hole filling.
          if (q <= r * r && (r < 5 || q >= (r - 2) * (r - 2))) {
            s->array[x + c.w * (y + static_cast<long>(c.h) * z)] = 1;
          }
        }
      }
    }
  }
  return s;
}

// Runs one operation of the script on the stack and returns its output bytes. arg is the element
// file for hitmiss and dilate, and a connectivity for fill and boundary. Failures are recorded
// with EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed run
// the result may have the wrong size, which same() catches.
std::vector<uint8_t> scipy(const std::string &op, const Stack *in, const std::string &arg)
{
  const size_t n = vq_test::voxel_count(in);
  EXPECT_TRUE(vq_test::write_file("mask.bin", in->array, n));
  EXPECT_EQ(0, vq_test::run_python("morphology/ref_stack_bwmorph.py",
                                   {op, std::to_string(in->width), std::to_string(in->height),
                                    std::to_string(in->depth), "mask.bin", arg, "out.bin"}));
  const std::string out = vq_test::read_file("out.bin");
  EXPECT_EQ(n, out.size());
  return {out.begin(), out.end()};
}

// Writes each element entry as four int32 values, its three offsets and its mask value, and
// returns the file name for use as the script's argument. Entries with mask 0 are written too.
std::string element_file(const Struct_Element *se)
{
  std::vector<int32_t> v;
  for (int i = 0; i < se->size; ++i) {
    v.insert(v.end(), {se->offset[i][0], se->offset[i][1], se->offset[i][2], se->mask[i]});
  }
  EXPECT_TRUE(vq_test::write_file("element.bin", v.data(), v.size() * sizeof(int32_t)));
  return "element.bin";
}

// The size is checked first because volumes_equal gets bare pointers and takes the dimensions from
// the stack; a short reference would be read past its end.
testing::AssertionResult same(const std::vector<uint8_t> &expected, const Stack *s)
{
  if (expected.size() != vq_test::voxel_count(s)) {
    return testing::AssertionFailure() << "size differs";
  }
  return vq_test::volumes_equal(expected.data(), s->array, s->width, s->height, s->depth);
}

// A table row holds a maker, not an element, so each test builds its own and frees it through
// Se_Ptr within the pool balance check.
struct Named_Se {
  const char *name;
  Struct_Element *(*make)();
  bool star;  // every offset reached from the origin inside the element: dilation from the perimeter
              // is then dilation of the whole mask
};

const Named_Se elements[] = {
    {"ball 1", [] { return Make_Ball_Se(1); }, true},
    {"ball 3", [] { return Make_Ball_Se(3); }, true},
    {"disc 2", [] { return Make_Disc_Se(2); }, true},
    {"cuboid 3x3x3", [] { return Make_Cuboid_Se(3, 3, 3); }, true},
    {"cuboid 4x2x5", [] { return Make_Cuboid_Se(4, 2, 5); }, true},
    {"cross 3d", [] { return Make_Cross_Se(0); }, true},
    {"zline 6", [] { return Make_Zline_Se(6); }, true},
    {"corner 2", [] { return Make_Corner_Se_2D(2); }, false},
    {"corner 4", [] { return Make_Corner_Se_2D(4); }, false},
    {"ring 2-3", [] { return Make_Ring_Se(2, 3); }, false},
};

class StackBwmorphReference : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Volume_Case> {
 protected:
  // The setting is reset on both sides of a test, so a test starts from 0, 0 and leaves nothing
  // behind for later ones, even if it ended early.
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

TEST_P(StackBwmorphReference, ErosionAndHitmissAgreeWithScipy)
{
  const Volume_Case &c = GetParam();
  Stack_Ptr in = make_volume(c, 800 + c.w);
  for (const Named_Se &e : elements) {
    SCOPED_TRACE(e.name);
    Se_Ptr se(e.make());
    const std::vector<uint8_t> expected = scipy("hitmiss", in.get(), element_file(se.get()));
    // Whatever the library prints during the call is captured and dropped, to keep it out of the
    // test log. The capture must be ended before the next one starts.
    testing::internal::CaptureStderr();
    Stack_Ptr eroded(Stack_Erode(in.get(), nullptr, se.get()));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same(expected, eroded.get()));
    // The fast erosion is compared only for elements whose mask is 1 throughout; elements that
    // also ask for background are left to Stack_Erode.
    bool all_ones = std::all_of(se->mask, se->mask + se->size, [](uint8_t m) { return m == 1; });
    if (all_ones) {
      testing::internal::CaptureStdout();
      Stack_Ptr fast(Stack_Erode_Fast(in.get(), nullptr, se.get()));
      testing::internal::GetCapturedStdout();
      std::vector<uint8_t> kept = expected;
      for (size_t i = 0; i < kept.size(); ++i) {
        // The fast version changes only voxels that are 1 in the input. Where the element fits
        // around a background voxel, the reference has 1 but the fast result is expected to stay
        // 0.
        kept[i] = in->array[i] == 1 ? kept[i] : in->array[i];
      }
      EXPECT_TRUE(same(kept, fast.get())) << "fast";
    }
  }
}

TEST_P(StackBwmorphReference, DilationAgreesWithScipy)
{
  const Volume_Case &c = GetParam();
  Stack_Ptr in = make_volume(c, 900 + c.w);
  for (const Named_Se &e : elements) {
    // For the other elements, dilation from the perimeter need not equal dilation of the whole
    // mask, so the reference would not apply.
    if (!e.star) {
      continue;
    }
    SCOPED_TRACE(e.name);
    Se_Ptr se(e.make());
    const std::vector<uint8_t> expected = scipy("dilate", in.get(), element_file(se.get()));
    Stack_Ptr out(Stack_Dilate(in.get(), nullptr, se.get()));
    EXPECT_TRUE(same(expected, out.get()));
    testing::internal::CaptureStdout();
    Stack_Ptr fast(Stack_Dilate_Fast(in.get(), nullptr, se.get()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same(expected, fast.get())) << "fast";
  }
}

TEST_P(StackBwmorphReference, HoleFillingAndBoundaryAgreeWithScipy)
{
  const Volume_Case &c = GetParam();
  Stack_Ptr in = make_volume(c, 1000 + c.w);
  // Here the connectivity is an argument of the call; the planar values 4 and 8 are run on the
  // same volume as 6, 18 and 26.
  for (int conn : {4, 6, 8, 18, 26}) {
    SCOPED_TRACE("conn " + std::to_string(conn));
    const std::vector<uint8_t> expected = scipy("fill", in.get(), std::to_string(conn));
    Stack_Ptr out(Stack_Fill_Hole_N(in.get(), nullptr, 1, conn, nullptr));
    EXPECT_TRUE(same(expected, out.get()));
  }
  // Stack_Fillhole takes its connectivity from the setting instead. The triples pair the two flags
  // with the connectivity they select: 0, 0 gives 26, 1, 0 gives 6 and 1, 1 gives 4.
  for (const auto &[chkcon, con2d, conn] : {std::tuple{0, 0, 26}, std::tuple{1, 0, 6}, std::tuple{1, 1, 4}}) {
    SCOPED_TRACE("setting conn " + std::to_string(conn));
    const std::vector<uint8_t> expected = scipy("fill", in.get(), std::to_string(conn));
    Set_Connection(chkcon, con2d);
    Stack_Ptr out(Stack_Fillhole(in.get(), nullptr, 1));
    // Put back straight after the call, so the setting does not reach the next round or the
    // boundary check.
    Set_Connection(0, 0);
    EXPECT_TRUE(same(expected, out.get()));
  }
  const std::vector<uint8_t> boundary = scipy("boundary", in.get(), "26");
  testing::internal::CaptureStdout();
  Stack_Ptr b(Stack_Boundary(in.get(), nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(same(boundary, b.get()));
}

INSTANTIATE_TEST_SUITE_P(Volumes, StackBwmorphReference,
                         testing::Values(Volume_Case{"sparse noise", 64, 48, 24, 0.05},
                                         Volume_Case{"noise", 64, 48, 24, 0.5},
                                         Volume_Case{"dense noise", 64, 48, 24, 0.85},
                                         Volume_Case{"balls", 80, 72, 40, 0},
                                         Volume_Case{"one plane", 97, 61, 1, 0.6}),
                         [](const testing::TestParamInfo<Volume_Case> &info) {
                           std::string name = info.param.name;
                           // Spaces are not allowed in test names, so "sparse noise" becomes
                           // sparse_noise.
                           for (char &ch : name) {
                             ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
