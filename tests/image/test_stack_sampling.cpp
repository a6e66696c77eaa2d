/*
 * Checks point sampling of image stacks by trilinear interpolation, and a companion test of which
 * mask voxel lies nearest a point. Small stacks with values worked out by hand pin the box edges,
 * the masks, the z scale and the fatal errors. Random stacks of each sampled voxel kind are then
 * compared with reference samplers, first within a tolerance and later bit for bit. A point
 * outside the open box gives NaN, so many checks go through isnan or helpers, since NaN never
 * equals itself. The vector-lane tests compile under VQ_TRILINEAR_LANES and run at the widths the
 * processor reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "sampling_oracle.hpp"
#include "stack_support.hpp"
#include "vq_stack_sampling.h"
#include "vqp_trilinear.hpp"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

constexpr double inf = std::numeric_limits<double>::infinity();

// Tests that abort on purpose sit in the separate StackSamplingDeathTest suite: GoogleTest does
// not let TEST and TEST_F share a suite name, and it runs suites ending in DeathTest first.
class StackSampling : public vq_test::Pool_Balanced_Test {};

// V(x, y, z) = 100 + x + 10 y + 50 z on a 3 x 3 x 3 GREY stack.
Stack_Ptr ramp_3x3x3()
{
  Stack_Ptr s(Make_Stack(GREY, 3, 3, 3));
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        // The largest value is 100 + 2 + 20 + 100 = 222, so the cast to uint8_t loses nothing. The
        // ramp is linear in each axis, so trilinear interpolation must reproduce the formula
        // between voxels too.
        s->array[(z * 3 + y) * 3 + x] = static_cast<uint8_t>(100 + x + 10 * y + 50 * z);
      }
    }
  }
  return s;
}

TEST_F(StackSampling, OpenBoxEdges)
{
  Stack_Ptr s = ramp_3x3x3();
  // On an axis of size 3 the accepted coordinates lie strictly between 0 and 2, which is why 0 and
  // 2 expect NaN while 1e-300 is still inside. Example: (1, 1.25, 1.5) adds 0.25 * 10 and 0.5 * 50
  // to the centre value 161, giving 188.5.
  struct Case {
    double x, y, z;
    double expected;  // NaN: outside
  } const cases[] = {
      {1, 1, 1, 161},
      {1.5, 1, 1, 161.5},
      {1, 1.25, 1.5, 161 + 2.5 + 25},
      {0.5, 0.5, 0.5, 100 + 0.5 + 5 + 25},
      {0, 1, 1, NAN},
      {2, 1, 1, NAN},
      {1, 1, 2, NAN},
      {1, 0, 1, NAN},
      {1, 2, 1, NAN},
      {1, 1, 0, NAN},
      {1e-300, 1, 1, 160 + 1e-300},
      {1.9999999999, 1, 1, 161.9999999999},
      {-0.5, 1, 1, NAN},
      {NAN, 1, 1, NAN},
      {1, NAN, 1, NAN},
      {1, 1, NAN, NAN},
      {inf, 1, 1, NAN},
      {1, -inf, 1, NAN},
      {1e300, 1, 1, NAN},
      {-1e300, 1, 1, NAN},
  };
  for (const Case &c : cases) {
    const double v = Stack_Point_Sampling(s.get(), c.x, c.y, c.z);
    // EXPECT_NEAR fails when either side is NaN, so outside cases need their own branch.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v)) << c.x << ", " << c.y << ", " << c.z << " gave " << v;
    } else {
      EXPECT_NEAR(c.expected, v, 1e-9) << c.x << ", " << c.y << ", " << c.z;
    }
  }
  // The table allows 1e-9; these two demand exact results, at a voxel and halfway between two
  // voxels.
  EXPECT_EQ(161.0, Stack_Point_Sampling(s.get(), 1, 1, 1));
  EXPECT_EQ((161.0 + 162.0) / 2, Stack_Point_Sampling(s.get(), 1.5, 1, 1));
}

TEST_F(StackSampling, ThinStacksSampleNothing)
{
  // Each size has an axis of 1 or 0 voxels. The open interval from 0 to size - 1 is then empty, so
  // no coordinate can be inside whatever the other axes hold.
  const struct {
    int w, h, d;
  } sizes[] = {{5, 5, 1}, {5, 1, 5}, {1, 5, 5}, {0, 5, 5}};
  for (const auto &sz : sizes) {
    Stack_Ptr s(Make_Stack(FLOAT32, sz.w, sz.h, sz.d));
    // The size with a zero width has no voxels to clear. The factor 4 is the byte size of a
    // FLOAT32 voxel.
    if (vq_test::voxel_count(s.get()) > 0) {
      memset(s->array, 0, vq_test::voxel_count(s.get()) * 4);
    }
    for (double x : {0.0, 0.5, 1.0, 2.5}) {
      EXPECT_TRUE(std::isnan(Stack_Point_Sampling(s.get(), x, 0.5, 0.5)));
      EXPECT_TRUE(std::isnan(Stack_Point_Sampling(s.get(), x, x, x)));
    }
  }
  // An axis of size 2 admits only coordinates strictly between 0 and 1.
  Stack_Ptr two(Make_Stack(GREY, 2, 2, 2));
  // The voxels hold 0, 10, ..., 70. At the centre each has weight 1/8, so the sample is 280 / 8 =
  // 35.
  for (int i = 0; i < 8; ++i) {
    two->array[i] = static_cast<uint8_t>(10 * i);
  }
  EXPECT_EQ(35.0, Stack_Point_Sampling(two.get(), 0.5, 0.5, 0.5));
  EXPECT_TRUE(std::isnan(Stack_Point_Sampling(two.get(), 1.0, 0.5, 0.5)));
}

// Called as the statement of EXPECT_DEATH, so the stack is made in the child process that is
// expected to abort, and the parent's memory is untouched. The 81 bytes are 27 voxels of three
// bytes.
void sample_color_inside()
{
  Stack *s = Make_Stack(COLOR, 3, 3, 3);
  memset(s->array, 0, 81);
  Stack_Point_Sampling(s, 1, 1, 1);
}

// The box test has to come before the voxel kind test: a colour stack gives NaN for outside
// points, singly or in a list, and becomes a fatal error once a point falls inside.
TEST(StackSamplingDeathTest, ColourStacksAreNotSampled)
{
  Stack_Ptr s(Make_Stack(COLOR, 3, 3, 3));
  EXPECT_TRUE(std::isnan(Stack_Point_Sampling(s.get(), 0, 1, 1)));
  EXPECT_TRUE(std::isnan(Stack_Point_Sampling(s.get(), 1, 1, 2.5)));
  const double outside[6] = {0, 0, 0, 5, 5, 5};
  double out[2];
  Stack_Points_Sampling(s.get(), outside, 2, out);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  EXPECT_DEATH(sample_color_inside(),
               "Unsuppoted image kind: .*\nProgram aborted because of an error: data type error\n");
  EXPECT_DEATH(Stack_Point_Sampling(nullptr, 1, 1, 1), "null pointer error");
}

TEST_F(StackSampling, PlaneStrideAndBareGreyForms)
{
  Stack_Ptr s = ramp_3x3x3();
  // The last point lies on the border x = 2, so all three forms should give NaN there. That is why
  // the comparison uses arrays_near with tolerance 0 instead of EXPECT_EQ.
  const double pts[][3] = {{1.2, 1.7, 1.4}, {0.1, 0.9, 1.99}, {1, 1, 1}, {2, 1, 1}};
  for (const auto &p : pts) {
    const double v = Stack_Point_Sampling(s.get(), p[0], p[1], p[2]);
    const double g = Stack_Point_Sampling_Grey(s->array, 3, 3, 3, p[0], p[1], p[2]);
    // 9 is the natural plane stride of a 3 x 3 stack, so this form must match the one that works
    // out the stride itself.
    const double a = Stack_Point_Sampling_A(s.get(), p[0], p[1], p[2], 9);
    EXPECT_TRUE(vq_test::arrays_near(&v, &g, 1, 0.0));
    EXPECT_TRUE(vq_test::arrays_near(&v, &a, 1, 0.0));
  }
  // A 3 x 3 x 3 window whose planes lie 16 voxels apart in a 3 x 3 x 6 buffer: _A follows the
  // given stride.
  Stack_Ptr wide(Make_Stack(GREY, 3, 3, 6));
  // The last window plane starts at voxel 32 and ends before voxel 41, within the 54 of the
  // buffer. The gaps stay 0, so reading with the natural stride of 9 would mix in wrong values.
  memset(wide->array, 0, 54);
  for (int z = 0; z < 3; ++z) {
    memcpy(wide->array + 16 * z, s->array + 9 * z, 9);
  }
  EXPECT_EQ(Stack_Point_Sampling(s.get(), 1.3, 1.6, 1.2), Stack_Point_Sampling_A(wide.get(), 1.3, 1.6, 1.2, 16));
}

TEST(StackSamplingDeathTest, PlaneStrideFormRejectsNull)
{
  EXPECT_DEATH(Stack_Point_Sampling_A(nullptr, 1, 1, 1, 9), "null pointer error");
}

// The expected hits fit adding 0.5 and truncating toward zero, not plain rounding. So -1.2 becomes
// -0.7 and lands on voxel 0, while -1.5 becomes -1 and is outside; 0.5 already belongs to voxel 1.
// A hit is reported as 1 whatever the mask value, as the voxel holding 5 shows.
TEST_F(StackSampling, NearestVoxelMaskTest)
{
  Stack_Ptr m(Make_Stack(GREY, 3, 2, 2));
  memset(m->array, 0, 12);
  m->array[0] = 1;
  m->array[(1 * 2 + 1) * 3 + 2] = 5;
  struct Case {
    double x, y, z;
    int hit;
  } const cases[] = {
      {0, 0, 0, 1},      {-1.2, 0, 0, 1},  {-1.6, 0, 0, 0},   {0.49, 0.3, -1.4, 1}, {0.5, 0, 0, 0},
      {2, 1, 1, 1},      {2.49, 1.4, 1.4, 1}, {2.5, 1, 1, 0},  {2, 1.5, 1, 0},       {NAN, 0, 0, 0},
      {0, NAN, 0, 0},    {1e300, 0, 0, 0}, {-1e300, 0, 0, 0}, {0, 0, inf, 0},       {-1.5, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.hit, Stack_Point_Hit_Mask(m.get(), c.x, c.y, c.z)) << c.x << ", " << c.y << ", " << c.z;
  }
  Stack_Ptr f(Make_Stack(FLOAT64, 2, 1, 1));
  // A hit means the voxel compares unequal to zero: NaN does, negative zero does not.
  voxels<double>(f.get())[0] = NAN;
  voxels<double>(f.get())[1] = -0.0;
  EXPECT_EQ(1, Stack_Point_Hit_Mask(f.get(), 0, 0, 0));
  EXPECT_EQ(0, Stack_Point_Hit_Mask(f.get(), 1, 0, 0));
  Stack_Ptr g16(Make_Stack(GREY16, 1, 1, 1));
  // The low byte of 256 is zero, so a test that looked at one byte of the voxel would miss this
  // hit.
  voxels<uint16_t>(g16.get())[0] = 256;
  EXPECT_EQ(1, Stack_Point_Hit_Mask(g16.get(), 0, 0, 0));
  Stack_Ptr color(Make_Stack(COLOR, 1, 1, 1));
  // x = 3 is outside the one-voxel mask, so the answer is 0 and the colour kind is never
  // complained about.
  EXPECT_EQ(0, Stack_Point_Hit_Mask(color.get(), 3, 0, 0));
}

void hit_color_inside()
{
  Stack *s = Make_Stack(COLOR, 1, 1, 1);
  Stack_Point_Hit_Mask(s, 0, 0, 0);
}

TEST(StackSamplingDeathTest, ColourMaskInsideIsFatal)
{
  EXPECT_DEATH(hit_color_inside(), "Unsuppoted image kind");
}

TEST_F(StackSampling, MaskedAndScaledLists)
{
  Stack_Ptr s(Make_Stack(FLOAT32, 4, 4, 6));
  for (size_t i = 0; i < 96; ++i) {
    voxels<float>(s.get())[i] = static_cast<float>(i);
  }
  Stack_Ptr mask(Make_Stack(GREY, 4, 4, 6));
  memset(mask->array, 0, 96);
  mask->array[(1 * 4 + 1) * 4 + 1] = 1;  // voxel (1, 1, 1)
  mask->array[(2 * 4 + 2) * 4 + 2] = 1;  // voxel (2, 2, 2)
  // Points are packed as x, y, z triples, so point i starts at index 3 * i. Their nearest mask
  // voxels are (1, 1, 1), (2, 1, 1), (2, 2, 1) and (2, 2, 3); just the first is set.
  double points[] = {1.1, 1.2, 0.9, 1.5, 0.5, 1.2, 2.4, 2.4, 1.0, 1.5, 1.5, 2.5};
  const std::vector<double> given(points, points + 12);
  std::vector<double> plain(4), masked(4), zm(4);
  Stack_Points_Sampling(s.get(), points, 4, plain.data());
  Stack_Points_Sampling_M(s.get(), mask.get(), points, 4, masked.data());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Stack_Point_Sampling(s.get(), points[3 * i], points[3 * i + 1], points[3 * i + 2]), plain[i]);
  }
  // A set mask voxel excludes the point: the result is NaN although the stack itself has a value
  // there.
  EXPECT_TRUE(std::isnan(masked[0])) << "nearest voxel (1, 1, 1) is masked";
  EXPECT_FALSE(std::isnan(plain[0]));
  EXPECT_EQ(plain[1], masked[1]);
  EXPECT_EQ(plain[2], masked[2]);
  EXPECT_EQ(plain[3], masked[3]);

  // z_scale 1 is the unscaled masked form, bit for bit.
  Stack_Points_Sampling_Zm(s.get(), 1.0, mask.get(), points, 4, zm.data());
  EXPECT_TRUE(vq_test::volumes_equal(masked.data(), zm.data(), 4, 1));

  // z_scale 2: the point (2.4, 2.4, 1) is taken at z = 2, where the mask's trilinear value is
  // above 0 (the voxel (2, 2, 2) is set), and (1.1, 1.2, 0.9) at z = 1.8 next to (1, 1, 1);
  // (1.5, 1.5, 2.5) goes to z = 5, outside the box.
  Stack_Points_Sampling_Zm(s.get(), 2.0, mask.get(), points, 4, zm.data());
  // The scaled point (1.1, 1.2, 1.8) has the nearest voxel (1, 1, 2), which is clear. Its
  // trilinear mask value is 0.144 from (1, 1, 1) plus 0.016 from (2, 2, 2), which is above 0, so
  // it is excluded.
  EXPECT_TRUE(std::isnan(zm[0]));
  EXPECT_EQ(Stack_Point_Sampling(s.get(), 1.5, 0.5, 2.4), zm[1]);
  EXPECT_FALSE(std::isnan(zm[1]));
  EXPECT_TRUE(std::isnan(zm[2]));
  EXPECT_TRUE(std::isnan(zm[3]));

  std::vector<double> z2(4);
  Stack_Points_Sampling_Z(s.get(), 2.0, points, 4, z2.data());
  EXPECT_EQ(Stack_Point_Sampling(s.get(), 2.4, 2.4, 2.0), z2[2]);
  EXPECT_EQ(given, std::vector<double>(points, points + 12)) << "the points are not changed";
  Stack_Points_Sampling_Z(s.get(), 1.0, points, 4, z2.data());
  EXPECT_TRUE(vq_test::volumes_equal(plain.data(), z2.data(), 4, 1));
  // A NaN scale makes each z NaN, so every point counts as outside and no special case is needed
  // by the caller.
  Stack_Points_Sampling_Z(s.get(), NAN, points, 4, z2.data());
  for (double v : z2) {
    EXPECT_TRUE(std::isnan(v));
  }
}

TEST_F(StackSampling, ScaledMaskTestsAboveZero)
{
  Stack_Ptr s = ramp_3x3x3();
  Stack_Ptr mask(Make_Stack(FLOAT32, 3, 3, 3));
  for (int i = 0; i < 27; ++i) {
    voxels<float>(mask.get())[i] = -1.0f;
  }
  // Scaled by 2, the point lands exactly on the centre voxel (1, 1, 1), whose index is (1 * 3 + 1)
  // * 3 + 1 = 13. The mask value there alone decides the outcome.
  const double p[3] = {1, 1, 0.5};
  double v = 0;
  Stack_Points_Sampling_Zm(s.get(), 2.0, mask.get(), p, 1, &v);
  EXPECT_EQ(161.0, v) << "a negative mask value lets the stack be sampled";
  voxels<float>(mask.get())[13] = 0.5f;
  Stack_Points_Sampling_Zm(s.get(), 2.0, mask.get(), p, 1, &v);
  EXPECT_TRUE(std::isnan(v));

  // A mask smaller than the stack samples NaN beyond its box, which lets the stack be sampled.
  Stack_Ptr big = vq_test::random_stack<float>(5, 5, 7, 4);
  Stack_Ptr small(Make_Stack(GREY, 5, 5, 3));
  memset(small->array, 1, 75);
  // The z values 0.5 and 2 become 1 and 4. Both are inside the 7-plane stack, but the 3-plane mask
  // accepts z strictly between 0 and 2. The NaN it gives at 4 is not above 0, so it does not
  // exclude the point.
  const double q[6] = {2, 2, 0.5, 2, 2, 2};
  double out[2] = {0, 0};
  Stack_Points_Sampling_Zm(big.get(), 2.0, small.get(), q, 2, out);
  EXPECT_TRUE(std::isnan(out[0])) << "z 1 lies inside the mask's box, where it is 1";
  EXPECT_EQ(Stack_Point_Sampling(big.get(), 2, 2, 4), out[1]) << "z 4 lies beyond the mask's box";
}

TEST_F(StackSampling, NullOutputAsksForANewArray)
{
  Stack_Ptr s = ramp_3x3x3();
  const double points[] = {1, 1, 1, 1.5, 1, 1, 0, 0, 0};
  using Sampler = double *(*)(const Stack *, const double *, int);
  // Each form gets a null output, and the two masked ones also a null mask, which must act as no
  // mask at all. The lambdas capture nothing, so they convert to plain function pointers.
  const Sampler forms[] = {
      [](const Stack *st, const double *p, int n) { return Stack_Points_Sampling(st, p, n, nullptr); },
      [](const Stack *st, const double *p, int n) { return Stack_Points_Sampling_M(st, nullptr, p, n, nullptr); },
      [](const Stack *st, const double *p, int n) { return Stack_Points_Sampling_Z(st, 1.0, p, n, nullptr); },
      [](const Stack *st, const double *p, int n) {
        return Stack_Points_Sampling_Zm(st, 1.0, nullptr, p, n, nullptr);
      },
  };
  for (Sampler f : forms) {
    double *out = f(s.get(), points, 3);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(161.0, out[0]);
    EXPECT_EQ(161.5, out[1]);
    EXPECT_TRUE(std::isnan(out[2]));
    // The caller owns the returned array and releases it with free.
    free(out);
  }
}

// The sampler against the plain oracle on random stacks of every sampled kind.
template <typename T>
class StackSamplingKinds : public vq_test::Pool_Balanced_Test {};

using Sampled_Types = testing::Types<uint8_t, uint16_t, float, double>;
TYPED_TEST_SUITE(StackSamplingKinds, Sampled_Types);

TYPED_TEST(StackSamplingKinds, AgreesWithThePlainOracle)
{
  const int w = 9, h = 7, d = 5;
  Stack_Ptr s = vq_test::random_stack<TypeParam>(w, h, d, 11);
  std::mt19937 rng(3);
  // The ranges reach half a voxel beyond the first and last voxel centres, so the list mixes
  // inside and outside points.
  std::uniform_real_distribution<double> ux(-0.5, w - 0.5), uy(-0.5, h - 0.5), uz(-0.5, d - 0.5);
  const int n = 2000;
  std::vector<double> points, expected;
  for (int i = 0; i < n; ++i) {
    double p[3] = {ux(rng), uy(rng), uz(rng)};
    // Every tenth point sits on a voxel row or plane.
    if (i % 10 == 0) {
      // Since i is a multiple of 10, i % 3 cycles through the axes: 0 rounds x, 10 rounds y, 20
      // rounds z. Rounding can also land on the border, which must give NaN.
      p[i % 3] = std::round(p[i % 3]);
    }
    points.insert(points.end(), p, p + 3);
    expected.push_back(vq_test::naive_trilinear(s.get(), p[0], p[1], p[2]));
  }
  std::vector<double> actual(n), one_by_one(n);
  Stack_Points_Sampling(s.get(), points.data(), n, actual.data());
  // The tolerance leaves room for the oracle adding its terms in another order; the comparison
  // between the library's own two forms below has none.
  EXPECT_TRUE(vq_test::arrays_near(expected.data(), actual.data(), n, 1e-12, 1e-12));
  // The list form computes points in pairs: each result must still be the single-point one.
  for (int i = 0; i < n; ++i) {
    one_by_one[i] = Stack_Point_Sampling(s.get(), points[3 * i], points[3 * i + 1], points[3 * i + 2]);
  }
  EXPECT_TRUE(vq_test::volumes_equal(one_by_one.data(), actual.data(), n, 1));
  // On an inside voxel the other seven weights vanish, so the sample must equal the stored value
  // exactly.
  EXPECT_EQ(Stack_Point_Sampling(s.get(), 3, 2, 1), Get_Stack_Pixel(s.get(), 3, 2, 1, 0));
}

// Fit statistics are compared across runs and machines, so every form must give the defined sum
// bit for bit: single points, the plane-stride form, and the list form with its paired points.
TYPED_TEST(StackSamplingKinds, ExactlyTheDefinedSum)
{
  const int w = 8, h = 6, d = 5;
  // Floating-point sums depend on the order of additions, so the reference must add its terms in
  // the library's order for a comparison bit for bit to hold.
  Stack_Ptr s = vq_test::random_stack<TypeParam>(w, h, d, 17, -1e6, 1e6);
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> ux(0, w - 1), uy(0, h - 1), uz(0, d - 1);
  // An odd count leaves one point without a partner in the paired list form.
  const int n = 3001;
  std::vector<double> points, expected;
  for (int i = 0; i < n; ++i) {
    const double p[3] = {ux(rng), uy(rng), uz(rng)};
    points.insert(points.end(), p, p + 3);
    expected.push_back(vq_test::trilinear_in_library_order(s.get(), p[0], p[1], p[2]));
  }
  std::vector<double> single(n), strided(n), listed(n);
  for (int i = 0; i < n; ++i) {
    const double *p = &points[3 * static_cast<size_t>(i)];
    single[i] = Stack_Point_Sampling(s.get(), p[0], p[1], p[2]);
    strided[i] = Stack_Point_Sampling_A(s.get(), p[0], p[1], p[2], static_cast<size_t>(w) * h);
  }
  Stack_Points_Sampling(s.get(), points.data(), n, listed.data());
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), single.data(), n, 1));
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), strided.data(), n, 1));
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), listed.data(), n, 1));

  // The scaled list form: z taken times the scale, then the same sum.
  const double z_scale = 1.3;
  std::vector<double> scaled_expected(n), scaled(n);
  for (int i = 0; i < n; ++i) {
    const double *p = &points[3 * static_cast<size_t>(i)];
    // With d = 5, a z above 4 / 1.3, about 3.08, is scaled out of the box, so this run covers NaN
    // results as well. The product must be formed before sampling, as here, to round the same way.
    scaled_expected[i] = vq_test::trilinear_in_library_order(s.get(), p[0], p[1], p[2] * z_scale);
  }
  Stack_Points_Sampling_Z(s.get(), z_scale, points.data(), n, scaled.data());
  EXPECT_TRUE(vq_test::volumes_equal(scaled_expected.data(), scaled.data(), n, 1));
}

// Lists are sampled several points at a time: runs of points in the last cell of the stack (whose
// voxels end the buffer), runs mixing inside and outside points, and lengths that leave one to
// three points over give each point its own sum.
TYPED_TEST(StackSamplingKinds, ListRunsAtTheEndOfTheBuffer)
{
  const int w = 6, h = 5, d = 4;
  Stack_Ptr s = vq_test::random_stack<TypeParam>(w, h, d, 29, 0, 60000);
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> last_cell(0.001, 0.999), anywhere(-0.5, 6.5);
  std::vector<double> points;
  for (int i = 0; i < 64; ++i) {
    // An outside point gets x of at least -0.5 + 6 = 5.5, beyond the limit of 5, so it is certain
    // to be outside. From i = 48 on, z is drawn freely too, and may miss the box range of 0 to 3.
    const bool outside = i >= 32 && i % 3 == 0;
    points.push_back(outside ? anywhere(rng) + w : w - 2 + last_cell(rng));
    points.push_back(h - 2 + last_cell(rng));
    points.push_back(i >= 48 ? anywhere(rng) : d - 2 + last_cell(rng));
  }
  // 64 to 61 leave remainders 0, 3, 2 and 1 when divided by four; 3 and 1 are lists too short for
  // a single group of four.
  for (int n : {64, 63, 62, 61, 3, 1}) {
    SCOPED_TRACE(n);
    // The fill of -1 lies below the 0 to 60000 range asked of the random stack, so an entry the
    // sampler skipped would show up.
    std::vector<double> expected(n), listed(n, -1.0);
    for (int i = 0; i < n; ++i) {
      const double *p = &points[3 * static_cast<size_t>(i)];
      expected[i] = vq_test::trilinear_in_library_order(s.get(), p[0], p[1], p[2]);
    }
    Stack_Points_Sampling(s.get(), points.data(), n, listed.data());
    EXPECT_TRUE(vq_test::volumes_equal(expected.data(), listed.data(), n, 1));
  }
}

#ifdef VQ_TRILINEAR_LANES
// The vector-lane list kernels, each instruction set the processor has, against the scalar form:
// every sample and the running sums bit for bit, on runs of inside, outside and NaN points and
// points in the last cell (whose loads end at the buffer's end), scaled and unscaled, and with
// every remainder length.
template <int W, typename T, bool Scaled, bool Summed, bool Prefetch>
size_t run_lanes(const vq::trilinear::Trilinear<T> &s, size_t voxels, const double *points, size_t n, double z_scale,
                 double *out, const double *values, vq::Basic_Sums *sums)
{
  // The branch is chosen at compile time, so just the kernel for the requested width is
  // instantiated. Any W other than 8 goes to the avx2 kernel, so callers should pass 4 or 8.
  if constexpr (W == 8) {
    return vq::trilinear::avx512::sample_lanes<T, Scaled, Summed, Prefetch>(s, voxels, points, n, z_scale, out, values,
                                                                           sums);
  } else {
    return vq::trilinear::avx2::sample_lanes<T, Scaled, Summed, Prefetch>(s, voxels, points, n, z_scale, out, values,
                                                                         sums);
  }
}

template <int W, typename T, bool Scaled, bool Summed, bool Prefetch>
void check_lanes(const Stack *stack, const std::vector<double> &points, const std::vector<double> &values)
{
  SCOPED_TRACE(testing::Message() << W << " lanes, scaled " << Scaled << ", summed " << Summed << ", prefetch "
                                  << Prefetch);
  const double z_scale = Scaled ? 1.7 : 1.0;
  // The scalar sampler takes the voxel data, the open box, the row stride and the plane stride.
  // The same object feeds the kernel and then serves as its reference.
  const vq::trilinear::Trilinear<T> s{reinterpret_cast<const T *>(stack->array),
                                      vq::trilinear::Open_Box(stack->width, stack->height, stack->depth),
                                      static_cast<size_t>(stack->width),
                                      static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height)};
  const size_t total = points.size() / 3;
  // Lengths go up one by one to 3 * W, covering each remainder several times, then in steps of 7
  // to keep the run short.
  for (size_t n = 0; n <= total; n += (n < 3 * W ? 1 : 7)) {
    // The extra element at out[n] is a guard: it must still hold -7 afterwards, or the kernel
    // wrote past the list.
    std::vector<double> out(n + 1, -7.0);
    vq::Basic_Sums sums, expected_sums;
    sums.dot = expected_sums.dot = 0.5;  // the kernel adds to what it is given
    const size_t done = run_lanes<W, T, Scaled, Summed, Prefetch>(s, vq_test::voxel_count(stack), points.data(), n,
                                                                   z_scale, out.data(), values.data(), &sums);
    // The kernel handles whole groups and returns how many points it did, leaving the rest to its
    // caller. With n = 10 and W = 4 it must report 8.
    ASSERT_EQ(done, n - n % W) << n;
    for (size_t i = 0; i < done; ++i) {
      const double e = s(points[3 * i], points[3 * i + 1], points[3 * i + 2] * z_scale);
      // Comparing bytes lets matching NaN results pass and tells 0.0 from -0.0, neither of which a
      // comparison of doubles would do.
      ASSERT_EQ(0, memcmp(&e, &out[i], sizeof e)) << "point " << i << " of " << n << ": " << e << " against " << out[i];
      // The reference sums grow in point order and cover just the points the kernel did, NaN
      // samples and values included, so any difference in how those are treated shows in the bits.
      vq::add_basic(expected_sums, values[i], e);
    }
    EXPECT_EQ(out[n], -7.0);
    if (Summed) {
      EXPECT_EQ(0, memcmp(&sums, &expected_sums, sizeof sums)) << n;
    }
  }
}

template <int W, typename T>
void check_lane_variants(const Stack *stack, const std::vector<double> &points, const std::vector<double> &values)
{
  check_lanes<W, T, false, false, false>(stack, points, values);
  check_lanes<W, T, true, false, false>(stack, points, values);
  check_lanes<W, T, false, true, false>(stack, points, values);
  check_lanes<W, T, true, true, false>(stack, points, values);
  // Prefetching is exercised for the unscaled, unsummed form alone; a new combination needs its
  // own line here.
  check_lanes<W, T, false, false, true>(stack, points, values);
}

TYPED_TEST(StackSamplingKinds, VectorLanesAgreeWithTheScalarForm)
{
  // For voxel types without a lane kernel the body is compiled out and the test passes empty.
  if constexpr (vq::trilinear::lane_kind<TypeParam>) {
    const int w = 7, h = 6, d = 5;
    Stack_Ptr s = vq_test::random_stack<TypeParam>(w, h, d, 37);
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> points, values;
    for (int i = 0; i < 200; ++i) {
      // Dividing the z span by 1.7, the scale check_lanes uses, keeps z inside either way: at most
      // 0.01 + 3.98 / 1.7 = 2.35 unscaled and just under 4 scaled.
      double p[3] = {0.01 + unit(rng) * (w - 1.02), 0.01 + unit(rng) * (h - 1.02), 0.01 + unit(rng) * (d - 1.02) / 1.7};
      if (i % 9 == 4) {
        p[i % 3] = -0.5 + unit(rng) * (w + 1.0);  // perhaps outside
      }
      if (i % 23 == 0) {
        p[0] = NAN;
      }
      if (i >= 120 && i < 160) {
        // The last cell, whose farthest loads end the buffer.
        p[0] = w - 2 + 0.001 + 0.998 * unit(rng);
        p[1] = h - 2 + 0.001 + 0.998 * unit(rng);
        // Even points reach the last cell unscaled and odd ones after scaling by 1.7, so both
        // kernel variants load from the end of the buffer. These assignments also replace any NaN
        // set above.
        p[2] = (d - 2 + 0.001 + 0.998 * unit(rng)) / (i % 2 == 0 ? 1.0 : 1.7);
      }
      points.insert(points.end(), p, p + 3);
      values.push_back(i % 17 == 3 ? NAN : unit(rng) - 0.4);
    }
    // The checks are not exclusive: a processor with eight lanes runs the four-lane kernels as
    // well.
    if (vq::trilinear::lane_width() >= 4) {
      check_lane_variants<4, TypeParam>(s.get(), points, values);
    }
    if (vq::trilinear::lane_width() >= 8) {
      check_lane_variants<8, TypeParam>(s.get(), points, values);
    }
    if (vq::trilinear::lane_width() == 0) {
      GTEST_SKIP() << "no vector lanes on this processor";
    }
  }
}
#endif

}  // namespace
