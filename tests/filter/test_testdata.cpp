// Synthetic test stacks: the index ramp, the masks and their sizes, blurred images as the direct
// filter of their masks, and Poisson noise.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "stack_support.hpp"
#include "vq_fimage_lib.h"
#include "vq_stack_lib.h"
#include "vq_testdata.h"
#include "vq_voxel.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

class TestData : public vq_test::Pool_Balanced_Test {};

TEST_F(TestData, IndexStackOfEveryKind)
{
  Stack_Ptr g(Index_Stack(GREY, 300, 1, 1));
  // GREY voxels hold the index modulo 256: 299 reads 299 - 256 = 43, and 255 is the last index
  // before the wrap.
  EXPECT_EQ(43, g->array[299]);
  EXPECT_EQ(255, g->array[255]);
  Stack_Ptr g16(Index_Stack(GREY16, 300, 300, 1));
  EXPECT_EQ(299, voxels<uint16_t>(g16.get())[299]);
  EXPECT_EQ(89999 % 65536, voxels<uint16_t>(g16.get())[89999]);
  Stack_Ptr f(Index_Stack(FLOAT32, 7, 5, 3));
  Stack_Ptr d(Index_Stack(FLOAT64, 7, 5, 3));
  for (int i = 0; i < 105; ++i) {
    EXPECT_EQ(static_cast<float>(i), voxels<float>(f.get())[i]);
    EXPECT_EQ(static_cast<double>(i), voxels<double>(d.get())[i]);
  }
  // Capture has to begin before the call. The refusal is only a message: a stack still comes back,
  // with 4 * 2 * 1 voxels of 3 bytes, hence the 24 zero bytes.
  testing::internal::CaptureStderr();
  Stack_Ptr c(Index_Stack(COLOR, 4, 2, 1));
  EXPECT_EQ("Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n", testing::internal::GetCapturedStderr());
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(0, c->array[i]);
  }
}

TEST_F(TestData, LineStack)
{
  int start[3] = {0, 0, 0}, end[3] = {4, 0, 0};
  Stack_Ptr s(Line_Stack(start, end, 2));
  // Each size is the larger end coordinate plus the margin plus 1: 4 + 2 + 1 = 7 across, 0 + 2 + 1
  // = 3 the other ways. The margin lies past the far end only, so the line fills the first five
  // voxels of the first row.
  ASSERT_EQ(7, s->width);
  ASSERT_EQ(3, s->height);
  ASSERT_EQ(3, s->depth);
  for (int i = 0; i < 63; ++i) {
    EXPECT_EQ(i < 5 ? 1 : 0, s->array[i]) << i;
  }
  // A slanted line: exactly the voxels of the 26-connected line, in a stack from the origin.
  int a[3] = {5, 2, 1}, b[3] = {1, 4, 6};
  Stack_Ptr t(Line_Stack(a, b, 1));
  ASSERT_EQ(7, t->width);
  ASSERT_EQ(6, t->height);
  ASSERT_EQ(8, t->depth);
  Object_3d *line = Line_To_Object_3d(a, b);
  std::vector<uint8_t> expected(vq_test::voxel_count(t.get()), 0);
  for (size_t i = 0; i < line->size; ++i) {
    // x runs fastest, in rows of 7, then y, in planes of 6 rows: voxel (5, 2, 1) lands at (1 * 6 +
    // 2) * 7 + 5 = 61.
    expected[static_cast<size_t>((line->voxels[i][2] * 6 + line->voxels[i][1]) * 7 + line->voxels[i][0])] = 1;
  }
  // z has the longest run, 1 to 6, and a 26-connected line takes one voxel for each step of it.
  EXPECT_EQ(6u, line->size);
  EXPECT_EQ(0, memcmp(expected.data(), t->array, expected.size()));
  Kill_Object_3d(line);
}

// Independent of the ellipse formula's rearrangement: dx^2 / rx^2 + dy^2 / ry^2 <= 1 away from
// the outline.
TEST_F(TestData, EllipseMask)
{
  Stack_Ptr e(Ellipse_Mask(5, 5));
  ASSERT_EQ(25, e->width);
  ASSERT_EQ(25, e->height);
  ASSERT_EQ(1, e->depth);
  // The centre is 25 / 2 = 12, so column 17 lies exactly 5 away and still belongs to the mask.
  EXPECT_EQ(1, e->array[12 * 25 + 17]);
  EXPECT_EQ(0, e->array[12 * 25 + 18]);
  EXPECT_EQ(1, e->array[12 * 25 + 12]);
  Stack_Ptr f(Ellipse_Mask(7.3, 3.6));
  // Radii are rounded for the sizes only: 7.3 gives 7 and 31 columns, 3.6 gives 4 and 22 rows. The
  // voxel check below keeps the unrounded radii, about the integer centre (15, 11).
  const int w = 3 * 7 + 10, h = 3 * 4 + 10;
  ASSERT_EQ(w, f->width);
  ASSERT_EQ(h, f->height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double q = (x - w / 2) * (x - w / 2) / (7.3 * 7.3) + (y - h / 2) * (y - h / 2) / (3.6 * 3.6);
      if (std::fabs(q - 1.0) > 1e-9) {
        EXPECT_EQ(q < 1.0 ? 1 : 0, f->array[y * w + x]) << x << ", " << y;
      }
    }
  }
}

TEST_F(TestData, TwoCircleMask)
{
  Stack_Ptr m(Two_Circle_Mask(3, 10, 10, 2, 20, 10));
  // Each size is the farther centre + radius of the two discs plus 50: max(13, 22) + 50 = 72 and
  // max(13, 12) + 50 = 63.
  ASSERT_EQ(72, m->width);
  ASSERT_EQ(63, m->height);
  ASSERT_EQ(1, m->depth);
  int count = 0;
  for (int y = 0; y < 63; ++y) {
    for (int x = 0; x < 72; ++x) {
      const int a = (x - 10) * (x - 10) + (y - 10) * (y - 10), b = (x - 20) * (x - 20) + (y - 10) * (y - 10);
      EXPECT_EQ(a <= 9 || b <= 4 ? 1 : 0, m->array[y * 72 + x]);
      count += m->array[y * 72 + x];
    }
  }
  // 29 and 13 are the grid points within 3 and 2 of a disc's centre. They add up because the discs
  // do not overlap: one ends at column 13, the other starts at 18.
  EXPECT_EQ(29 + 13, count);
  // The discs are apart: the column between them is empty.
  for (int y = 0; y < 63; ++y) {
    EXPECT_EQ(0, m->array[y * 72 + 15]);
  }
}

// A blurred image is the fast filter of its mask by a unit Gaussian, rescaled to GREY.
TEST_F(TestData, BlurredImagesAreTheScaledFilterOfTheirMasks)
{
  const double sigma[3] = {1, 1, 1};
  FMatrix *kernel = Gaussian_3D_Filter_F(sigma, nullptr);
  // Takes over the mask, which is killed once its sizes have been read, so callers must not use it
  // again. The result belongs to the returned Stack_Ptr.
  auto scaled = [&](Stack *mask) {
    FMatrix *f = Filter_Stack_Fast_F(mask, kernel, nullptr, 0);
    Stack *s = Scale_Float_Stack(f->array, mask->width, mask->height, mask->depth, GREY);
    Kill_FMatrix(f);
    Kill_Stack(mask);
    return Stack_Ptr(s);
  };
  // The disc of Circle_Image: radius 4 in a 22 x 22 plane centred at (11, 11).
  Stack *disc = Make_Stack(GREY, 22, 22, 1);
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 22; ++x) {
      disc->array[y * 22 + x] = (x - 11) * (x - 11) + (y - 11) * (y - 11) <= 16;
    }
  }
  int start[3] = {2, 3, 1}, end[3] = {9, 5, 6};
  double tube_sigma[3] = {1.0, 1.5, 0.8};
  FMatrix *tube_kernel = Gaussian_3D_Filter_F(tube_sigma, nullptr);
  // The tube has its own kernel, with a different sigma per axis, so its expected image cannot go
  // through scaled.
  Stack *line = Line_Stack(start, end, 3);
  FMatrix *tube = Filter_Stack_Fast_F(line, tube_kernel, nullptr, 0);
  Stack_Ptr tube_expected(Scale_Float_Stack(tube->array, line->width, line->height, line->depth, GREY));
  Kill_FMatrix(tube);
  Kill_FMatrix(tube_kernel);
  Kill_Stack(line);
  struct Case {
    const char *what;
    Stack_Ptr actual, expected;
  } cases[] = {
      {"tube", Stack_Ptr(Tube_Stack(start, end, 3, tube_sigma)), std::move(tube_expected)},
      {"circle", Stack_Ptr(Circle_Image(4)), scaled(disc)},
      {"ellipse", Stack_Ptr(Ellipse_Image(6, 3)), scaled(Ellipse_Mask(6, 3))},
      {"two circles", Stack_Ptr(Two_Circle_Image(4, 12, 9, 3, 21, 14)), scaled(Two_Circle_Mask(4, 12, 9, 3, 21, 14))},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(GREY, c.actual->kind) << c.what;
    ASSERT_EQ(c.expected->width, c.actual->width) << c.what;
    ASSERT_EQ(c.expected->height, c.actual->height) << c.what;
    EXPECT_EQ(0, memcmp(c.expected->array, c.actual->array, vq_test::voxel_count(c.actual.get()))) << c.what;
    size_t top = 0;
    for (size_t i = 0; i < vq_test::voxel_count(c.actual.get()); ++i) {
      top = c.actual->array[i] > c.actual->array[top] ? i : top;
    }
    // Two blank images would also compare equal; a peak of 255 rules that out.
    EXPECT_EQ(255, c.actual->array[top]) << c.what;
  }
  Kill_FMatrix(kernel);
}

TEST_F(TestData, NoisyStackMeanAndSpread)
{
  Stack_Ptr zero(Make_Stack(GREY, 100, 100, 4));
  memset(zero->array, 0, 40000);
  Noisy_Stack(zero.get(), 20);
  double mean = 0, var = 0;
  for (int i = 0; i < 40000; ++i) {
    mean += zero->array[i];
  }
  mean /= 40000;
  for (int i = 0; i < 40000; ++i) {
    var += (zero->array[i] - mean) * (zero->array[i] - mean);
  }
  var /= 39999;
  // Poisson of mean 20: the mean of 40000 draws within 5 standard errors, the variance near 20.
  EXPECT_NEAR(20.0, mean, 5 * std::sqrt(20.0 / 40000));
  // The sample variance of 40000 such draws strays by about sqrt((20 + 2 * 20 * 20) / 40000) =
  // 0.14, so 1.5 is a wide bound.
  EXPECT_NEAR(20.0, var, 1.5);
  // Bright voxels: v / iround(mu / 10) + mu = 250 / 2 + 20; clipped at 255 for mu 300.
  Stack_Ptr bright(Make_Stack(GREY, 50, 50, 1));
  memset(bright->array, 250, 2500);
  Noisy_Stack(bright.get(), 20);
  double bm = 0;
  for (int i = 0; i < 2500; ++i) {
    bm += bright->array[i];
  }
  EXPECT_NEAR(145.0, bm / 2500, 5 * std::sqrt(145.0 / 2500));
  // Noisy_Stack works in place, so the 250s have to be put back. With mu 300 the mean is about 250
  // / 30 + 300 = 308, three standard deviations above 255, so nearly every voxel clips and 2000 of
  // 2500 is a loose floor.
  memset(bright->array, 250, 2500);
  Noisy_Stack(bright.get(), 300);
  int clipped = 0;
  for (int i = 0; i < 2500; ++i) {
    clipped += bright->array[i] == 255;
  }
  EXPECT_GT(clipped, 2000);
  // mu 3: the divisor iround(0.3) = 0 is taken as 1.
  memset(bright->array, 100, 2500);
  Noisy_Stack(bright.get(), 3);
  bm = 0;
  for (int i = 0; i < 2500; ++i) {
    bm += bright->array[i];
  }
  EXPECT_NEAR(103.0, bm / 2500, 5 * std::sqrt(103.0 / 2500));
}

TEST_F(TestData, NoisyImagesAddNoiseToTheBlur)
{
  Stack_Ptr blur(Ellipse_Image(8, 5));
  Stack_Ptr noisy(Noisy_Ellipse_Image(8, 5, 30));
  ASSERT_EQ(blur->width, noisy->width);
  ASSERT_EQ(blur->height, noisy->height);
  double expected = 0, actual = 0;
  for (size_t i = 0; i < vq_test::voxel_count(blur.get()); ++i) {
    // The blur is divided by 20 here, not by iround(30 / 10) = 3 as in the rule for Noisy_Stack
    // above. The division is of integers: a peak of 255 gives 12 + 30 = 42.
    expected += blur->array[i] / 20 + 30.0;
    actual += noisy->array[i];
  }
  const double n = static_cast<double>(vq_test::voxel_count(blur.get()));
  // Variances of independent Poisson draws add up to the sum of their means, so the standard error
  // of the average is sqrt(expected) / n.
  EXPECT_NEAR(expected / n, actual / n, 5 * std::sqrt(expected / n / n));
  Stack_Ptr blur2(Two_Circle_Image(6, 15, 15, 4, 30, 20));
  Stack_Ptr noisy2(Noisy_Two_Circle_Image(6, 15, 15, 4, 30, 20, 40));
  expected = actual = 0;
  for (size_t i = 0; i < vq_test::voxel_count(blur2.get()); ++i) {
    // Here the divisor does agree with that rule, iround(40 / 10) = 4: a peak of 255 gives 63 + 40
    // = 103.
    expected += blur2->array[i] / 4 + 40.0;
    actual += noisy2->array[i];
  }
  const double n2 = static_cast<double>(vq_test::voxel_count(blur2.get()));
  EXPECT_NEAR(expected / n2, actual / n2, 5 * std::sqrt(expected / n2 / n2));
}

// Sizes that an int cannot hold are refused as negative ones are.
TEST(TestDataDeathTest, SizesBeyondIntAreRefused)
{
  int far[3] = {INT_MAX, 0, 0}, origin[3] = {0, 0, 0};
  const struct {
    const char *what;
    std::function<void()> build;
  } cases[] = {
      {"ellipse, 3 iround(rx) + 10", [] { Ellipse_Mask(1e9, 2.0); }},
      {"ellipse, radius beyond any int", [] { Ellipse_Mask(2.0, 1e300); }},
      {"disc", [] { Circle_Image(8e8); }},
      {"two discs, centre + radius + 50", [] { Two_Circle_Mask(3.0, INT_MAX - 10, 5, 2.0, 5, 5); }},
      {"two discs, second centre", [] { Two_Circle_Mask(3.0, 5, 5, 2.0, 5, INT_MAX - 20); }},
      {"line, end + margin + 1", [&] { Line_Stack(far, origin, 0); }},
      {"line, margin", [&] { Line_Stack(origin, origin, INT_MAX); }},
  };
  for (const auto &c : cases) {
    // Each build runs in a child process, so its exit ends only the child and the loop goes on to
    // the next case.
    EXPECT_EXIT(c.build(), testing::ExitedWithCode(1), "Make_Stack: the voxel buffer size is negative or too large")
        << c.what;
  }
}

}  // namespace
