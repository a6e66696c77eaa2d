// The low-level kernels and the in-place image convolution: kernel sizes, values and sums, the
// disc, and the convolution against the filter written out literally, in place and not.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "compare.hpp"
#include "image_filters.h"
#include "naive_filter.hpp"
#include "stack_support.hpp"

namespace {

using vq_test::Image_Ptr;
using vq_test::Stack_Ptr;

// Checks the kernel builders and Convolve_Image against formulas and sums worked out in the tests.
// The two values overloads read the voxel bytes of an image or stack as floats, so the argument
// must already be of kind FLOAT32. Kernel tests look at size, sum and single elements, and
// convolution tests then use hand-filled kernels, so a failure in one group does not depend on the
// other. Objects held by raw pointer are killed in the loops that use them. The death tests at the
// end expect exit code 1 together with a message.
const float *values(const Image *i) { return reinterpret_cast<const float *>(i->array); }
const float *values(const Stack *s) { return reinterpret_cast<const float *>(s->array); }

// Adds in double so that the rounding of the sum stays far below the tolerance of its callers.
// With absolute set it adds magnitudes, which is what the Mexican hat kernels are scaled by, since
// their elements have both signs.
double sum(const float *p, size_t n, bool absolute)
{
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    s += absolute ? std::fabs(p[i]) : p[i];
  }
  return s;
}

class ImageFilters : public vq_test::Pool_Balanced_Test {};

TEST_F(ImageFilters, KernelSizesAndSums)
{
  // The builders run while this table is initialised, so all the images exist before the loop,
  // which kills each one. The expected Gaussian and hat sizes agree with 2R + 1 for R the whole
  // part of 3 sigma: 1.5 gives R = 4 and size 9, and 0.2 gives R = 0 and size 1.
  struct Case {
    const char *what;
    Image *image;
    int size;
    bool absolute;
  } cases[] = {
      {"Gaussian sigma 1", Gaussian_2D_Filter(1.0), 7, false},
      {"Gaussian sigma 0.2", Gaussian_2D_Filter(0.2), 1, false},
      {"Mexican hat sigma 1.5", Mexican_Hat_2D_Filter(1.5), 9, true},
      {"round average r 3", Average_Round_2D_Filter(3), 7, false},
      {"square average r 2", Average_Square_2D_Filter(2), 5, false},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(FLOAT32, c.image->kind) << c.what;
    EXPECT_EQ(c.size, c.image->width) << c.what;
    EXPECT_EQ(c.size, c.image->height) << c.what;
    EXPECT_NEAR(1.0, sum(values(c.image), static_cast<size_t>(c.size) * c.size, c.absolute), 1e-6) << c.what;
    Kill_Image(c.image);
  }
  // A kernel of one element must be exactly 1, not merely close to it, so that it leaves pixel
  // values unchanged.
  Image_Ptr one(Gaussian_2D_Filter(0.2));
  EXPECT_EQ(1.0f, values(one.get())[0]);
  struct Stack_Case {
    const char *what;
    Stack *stack;
    int size;
    bool absolute;
  } stacks[] = {
      {"Gaussian sigma 0.7", Gaussian_3D_Filter(0.7), 5, false},
      {"Mexican hat sigma 1", Mexican_Hat_3D_Filter(1.0), 7, true},
      {"cube average r 1", Average_Square_3D_Filter(1), 3, false},
  };
  for (const Stack_Case &c : stacks) {
    ASSERT_EQ(FLOAT32, c.stack->kind) << c.what;
    EXPECT_EQ(c.size, c.stack->depth) << c.what;
    EXPECT_NEAR(1.0, sum(values(c.stack), static_cast<size_t>(c.size) * c.size * c.size, c.absolute), 1e-6) << c.what;
    Kill_Stack(c.stack);
  }
  Stack_Ptr cube(Average_Square_3D_Filter(1));
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(static_cast<float>(1.0 / 27), values(cube.get())[i]);
  }
}

TEST_F(ImageFilters, KernelValuesFollowTheirFormulas)
{
  const double sigma = 1.3;
  Image_Ptr g(Gaussian_2D_Filter(sigma));
  Image_Ptr m(Mexican_Hat_2D_Filter(sigma));
  Stack_Ptr g3(Gaussian_3D_Filter(sigma));
  const int r = 3;
  // With sigma 1.3 this is 3.38. The hat's factor s - d2 is thus positive up to a squared distance
  // of 2 and negative from 4 on, which is why ms adds absolute values.
  const double s = 2 * sigma * sigma;
  // The three divisors need the whole kernel, so they are summed in a first pass before any
  // element is compared. They stay in double, and each expected element is rounded to float once,
  // after the division.
  double gs = 0, ms = 0, g3s = 0;
  for (int j = -r; j <= r; ++j) {
    for (int i = -r; i <= r; ++i) {
      gs += std::exp(-(i * i + j * j) / s);
      ms += std::fabs(std::exp(-(i * i + j * j) / s) * (s - (i * i + j * j)));
      for (int k = -r; k <= r; ++k) {
        g3s += std::exp(-(i * i + j * j + k * k) / s);
      }
    }
  }
  for (int j = -r; j <= r; ++j) {
    for (int i = -r; i <= r; ++i) {
      const double d2 = i * i + j * j;
      const size_t at = static_cast<size_t>((j + r) * 7 + i + r);
      EXPECT_EQ(static_cast<float>(std::exp(-d2 / s) / gs), values(g.get())[at]);
      EXPECT_EQ(static_cast<float>(std::exp(-d2 / s) * (s - d2) / ms), values(m.get())[at]);
      // One plane of the 3-D kernel is compared, the one at k = 2: its squared offset is the 4 in
      // the exponent, and it starts at element 49 * 5 = 245.
      EXPECT_EQ(static_cast<float>(std::exp(-(d2 + 4) / s) / g3s), values(g3.get())[at + 49 * (2 + r)]);
    }
  }
}

TEST_F(ImageFilters, RoundAverageIsTheDisc)
{
  for (int r : {0, 1, 2, 3, 5}) {
    Image_Ptr f(Average_Round_2D_Filter(r));
    const int n = 2 * r + 1;
    // Counts the points of the disc with integers, so points exactly on the circle are inside
    // without any rounding. Radius 2 gives 13 points and radius 0 gives one, whose weight is 1.
    int inside = 0;
    for (int y = -r; y <= r; ++y) {
      for (int x = -r; x <= r; ++x) {
        inside += x * x + y * y <= r * r;
      }
    }
    for (int y = -r; y <= r; ++y) {
      for (int x = -r; x <= r; ++x) {
        const float expected = x * x + y * y <= r * r ? static_cast<float>(1.0 / inside) : 0.0f;
        EXPECT_EQ(expected, values(f.get())[(y + r) * n + x + r]) << r << ": " << x << ", " << y;
      }
    }
  }
  // Fixed numbers beside the computed ones: element 12 is the centre of the 5 x 5 kernel, and
  // radius 1 leaves a cross of five elements at 0.2, the corners being at squared distance 2.
  Image_Ptr two(Average_Round_2D_Filter(2));
  EXPECT_EQ(static_cast<float>(1.0 / 13), values(two.get())[12]);
  Image_Ptr one(Average_Round_2D_Filter(1));
  EXPECT_EQ((std::vector<float>{0, 0.2f, 0, 0.2f, 0.2f, 0.2f, 0, 0.2f, 0}),
            std::vector<float>(values(one.get()), values(one.get()) + 9));
}

TEST_F(ImageFilters, ConvolutionOfOnes)
{
  Image_Ptr ones(Make_Image(GREY, 5, 4));
  memset(ones->array, 1, 20);
  Image_Ptr k(Make_Image(FLOAT32, 3, 3));
  float *kv = reinterpret_cast<float *>(k->array);
  for (int i = 0; i < 9; ++i) {
    kv[i] = 1.0f;
  }
  Image_Ptr out(Convolve_Image(k.get(), ones.get(), 0));
  ASSERT_EQ(FLOAT32, out->kind);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Counts the axes on which the pixel touches a border. The 3 x 3 kernel covers 9 pixels
      // inside, 2 x 3 = 6 on an edge and 2 x 2 = 4 in a corner, and the sum is not rescaled for
      // the terms left out.
      const int borders = (x == 0 || x == 4) + (y == 0 || y == 3);
      const float expected[] = {9, 6, 4};
      EXPECT_EQ(expected[borders], values(out.get())[y * 5 + x]) << x << ", " << y;
    }
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(1, ones->array[i]);
  }
}

// In place and not, odd and even kernels, kernels taller and wider than the image: the literal
// sum over kernel rows, then columns, with the terms outside left out.
TEST_F(ImageFilters, ConvolutionEqualsTheLiteralSum)
{
  // Width, then height. On the 23 x 13 image, 30 is wider than the image and 21 is taller.
  const int shapes[][2] = {{3, 3}, {7, 5}, {4, 6}, {1, 9}, {30, 3}, {5, 21}, {1, 1}};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const auto &sh : shapes) {
    for (int in_place : {0, 1}) {
      const int w = 23, h = 13;
      // Keeps the original pixels: after an in-place run the image holds the float result, so
      // neither the expected values nor the unchanged check could be taken from it.
      Stack_Ptr source = vq_test::random_stack<uint16_t>(w, h, 1, 40 + sh[0]);
      Image *image = Make_Image(GREY16, w, h);
      memcpy(image->array, source->array, static_cast<size_t>(w) * h * 2);
      Image_Ptr k(Make_Image(FLOAT32, sh[0], sh[1]));
      float *kv = reinterpret_cast<float *>(k->array);
      for (int i = 0; i < sh[0] * sh[1]; ++i) {
        kv[i] = u(rng);
      }
      // The literal filter centred at (w/2, h/2): the direct filter's centre (n - 1)/2 of a kernel
      // one larger on each even axis, whose extra last element is 0.
      const int ex = sh[0] + (sh[0] % 2 == 0), ey = sh[1] + (sh[1] % 2 == 0);
      // A width of 4 has its literal centre at 4 / 2 = 2; padded to 5 the direct filter's centre
      // is (5 - 1) / 2 = 2 as well. The padding stays 0 and adds nothing to the sum.
      std::vector<float> kernel(static_cast<size_t>(ex) * ey, 0.0f);
      for (int j = 0; j < sh[1]; ++j) {
        for (int i = 0; i < sh[0]; ++i) {
          // The two kernels have different row lengths when the width is even, so the elements are
          // copied by row and column and not as one block.
          kernel[static_cast<size_t>(j) * ex + i] = kv[j * sh[0] + i];
        }
      }
      const auto expected = vq_test::naive_filter<float>(vq_test::voxels<uint16_t>(source.get()), w, h, 1, kernel.data(), ex, ey, 1);
      Image *out = Convolve_Image(k.get(), image, in_place);
      if (in_place) {
        EXPECT_EQ(image, out);
      } else {
        EXPECT_NE(image, out);
        EXPECT_EQ(0, memcmp(image->array, source->array, static_cast<size_t>(w) * h * 2));
      }
      EXPECT_TRUE(vq_test::volumes_identical(expected.data(), values(out), w, h)) << sh[0] << "x" << sh[1] << " in place " << in_place;
      // In place, out and image are the same object, and killing both would free it twice.
      if (out != image) {
        Kill_Image(out);
      }
      Kill_Image(image);
    }
  }
}

TEST(ImageFiltersDeathTest, KernelMustBeFloat)
{
  Image_Ptr image(Make_Image(GREY, 4, 4));
  memset(image->array, 0, 16);
  Image_Ptr k(Make_Image(GREY, 3, 3));
  // The anchors require this to be the whole error output. The text names Filter_Image although
  // the call is to Convolve_Image, so it has to be kept as it is for this to match.
  EXPECT_EXIT(Convolve_Image(k.get(), image.get(), 0), testing::ExitedWithCode(1),
              "^Filter is not an image of type FLOAT32 \\(Filter_Image\\)\n$");
}

// A side 2R + 1 that an int cannot hold is refused as a negative one is.
TEST(ImageFiltersDeathTest, SidesBeyondIntAreRefused)
{
  // The builders are wrapped in functions so that they run inside the death test; called while the
  // table is set up, they would end the test program itself. A radius of 1 << 30 gives a side of
  // 2147483649, just above the largest int, 2147483647. NaN and 1e300 have no int value at all.
  const struct {
    const char *what;
    std::function<void()> build;
    const char *message;
  } cases[] = {
      {"Gaussian 2-D", [] { Gaussian_2D_Filter(4e8); }, "Make_Image: the voxel buffer size is negative or too large"},
      {"Mexican hat 2-D, NaN", [] { Mexican_Hat_2D_Filter(std::nan("")); }, "Make_Image: the voxel buffer size"},
      {"Gaussian 3-D", [] { Gaussian_3D_Filter(1e300); }, "Make_Stack: the voxel buffer size is negative or too large"},
      {"Mexican hat 3-D", [] { Mexican_Hat_3D_Filter(4e8); }, "Make_Stack: the voxel buffer size"},
      {"round average", [] { Average_Round_2D_Filter(1 << 30); }, "Make_Image: the voxel buffer size"},
      {"square average 2-D", [] { Average_Square_2D_Filter(INT_MAX); }, "Make_Image: the voxel buffer size"},
      {"square average 3-D", [] { Average_Square_3D_Filter(1 << 30); }, "Make_Stack: the voxel buffer size"},
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(c.build(), testing::ExitedWithCode(1), c.message) << c.what;
  }
}

}  // namespace
