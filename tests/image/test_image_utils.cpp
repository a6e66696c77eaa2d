// Image utilities and voxel-array statistics, against naive oracles written out here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_image_array.h"
#include "vq_image_lib.h"
#include "vq_utilities.h"

namespace {

using vq_test::Image_Ptr;
using vq_test::pixels;

// Checks image helpers against small arrays worked out by hand and against plain loops that
// recompute the expected pixels. Tests on bare arrays need no fixture, while tests that build
// images mostly run on the pool-balance fixture, so images left over after a test count as a
// failure. image_of and random_image create the inputs, Image_Ptr owns images and Malloc_Ptr owns
// plain buffers handed back by the library. Calls that end the process are kept in separate
// death-test suites, where the message is matched as well.
class ImageUtils : public vq_test::Pool_Balanced_Test {};

// The image kind follows from T, so callers pick it with the template argument. The copy length
// comes from values and not from w and h: values must hold no more than w * h elements, and a
// shorter list leaves the remaining pixels as Make_Image left them.
template <typename T>
Image_Ptr image_of(int w, int h, const std::vector<T> &values)
{
  Image_Ptr im(Make_Image(vq_test::kind_of<T>(), w, h));
  memcpy(im->array, values.data(), values.size() * sizeof(T));
  return im;
}

// Values run from 0 to top inclusive and are drawn as int before the cast, so top has to fit in T,
// as 65535 does for 16-bit pixels. A fixed seed gives the same engine output on every run.
template <typename T>
Image_Ptr random_image(int w, int h, uint32_t seed, int top)
{
  std::mt19937 rng(seed);
  std::vector<T> v(static_cast<size_t>(w) * h);
  for (T &x : v) {
    x = static_cast<T>(std::uniform_int_distribution<int>(0, top)(rng));
  }
  return image_of(w, h, v);
}

// Buffers returned by the library are released with free here, so the default delete of unique_ptr
// would be the wrong release call.
struct Free_Deleter {
  void operator()(void *p) const { free(p); }
};
template <typename T>
using Malloc_Ptr = std::unique_ptr<T, Free_Deleter>;

TEST(ImageArray, SearchesKeepTheFirstOfTiesAndMasksSelectOnes)
{
  // The largest value stands at 1 and 2, so a search that replaced on equality would answer 2
  // instead of 1.
  const uint8_t grey[] = {3, 7, 7, 1};
  const uint16_t grey16[] = {3, 7, 7, 1};
  const float real[] = {3, 7, 7, 1};
  const uint8_t zeros[4] = {0, 0, 0, 0};
  const uint8_t not_one[4] = {2, 255, 2, 2};  // only exactly 1 takes part
  // Leaves 7 at index 2 and 1 at index 3. The expected answers are 2 and 3, positions in the whole
  // array and not a count among the selected elements.
  const uint8_t tail[4] = {0, 0, 1, 1};
  struct Case {
    const void *array;
    int kind;
  } cases[] = {{grey, GREY}, {grey16, GREY16}, {real, FLOAT32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(1u, Image_Array_Max_Index(c.array, c.kind, 4));
    EXPECT_EQ(3u, Image_Array_Min_Index(c.array, c.kind, 4));
    // With nothing selected the result is a marker, because 0 would be a valid position. An array
    // of length 0 gives the same marker.
    EXPECT_EQ(INVALID_ARRAY_INDEX, Image_Array_Max_Index_M(c.array, c.kind, 4, zeros));
    EXPECT_EQ(INVALID_ARRAY_INDEX, Image_Array_Min_Index_M(c.array, c.kind, 4, not_one));
    EXPECT_EQ(2u, Image_Array_Max_Index_M(c.array, c.kind, 4, tail));
    EXPECT_EQ(3u, Image_Array_Min_Index_M(c.array, c.kind, 4, tail));
    EXPECT_EQ(INVALID_ARRAY_INDEX, Image_Array_Max_Index(c.array, c.kind, 0));
    // The pair holds the minimum's index first and the maximum's second.
    size_t idx[2] = {0, 0};
    Image_Array_Minmax_Index(c.array, c.kind, 4, idx);
    EXPECT_EQ(3u, idx[0]);
    EXPECT_EQ(1u, idx[1]);
    Image_Array_Minmax_Index_M(c.array, c.kind, 4, zeros, idx);
    EXPECT_EQ(INVALID_ARRAY_INDEX, idx[0]);
    EXPECT_EQ(INVALID_ARRAY_INDEX, idx[1]);
    Image_Array_Minmax_Index_M(c.array, c.kind, 4, tail, idx);
    EXPECT_EQ(3u, idx[0]);
    EXPECT_EQ(2u, idx[1]);
  }
}

TEST(ImageArray, MinmaxTakesTheMaximumOnlyWhenNotANewMinimum)
{
  // The first element starts as both; 9 at 2 and 4 are tied (the earlier one kept) until 12.
  const uint8_t a[] = {5, 2, 9, 1, 9, 12, 0};
  size_t idx[2];
  Image_Array_Minmax_Index(a, GREY, 7, idx);
  // The minimum moves through 5, 2, 1 and 0 at indices 0, 1, 3 and 6; the maximum through 5, 9 and
  // 12 at 0, 2 and 5.
  EXPECT_EQ(6u, idx[0]);
  EXPECT_EQ(5u, idx[1]);
}

TEST(ImageArray, HistogramLayoutMaskAndGivenBuffer)
{
  const uint8_t a[] = {2, 2, 5};
  Malloc_Ptr<int> h(Image_Array_Hist(a, GREY, 3, nullptr));
  ASSERT_NE(nullptr, h);
  // Element 0 is the number of bins, element 1 the smallest value, and the counts follow. Values 2
  // to 5 need 5 - 2 + 1 = 4 bins: two 2s, no 3, no 4, one 5.
  EXPECT_EQ((std::vector<int>{4, 2, 2, 0, 0, 1}), std::vector<int>(h.get(), h.get() + 6));

  const uint16_t b[] = {1000, 40000, 1002, 1000, 1001};
  // Selects 1000, 1002 and 1000. The range comes from the selected values alone, so the result
  // takes 2 + 3 ints and fits the eight given; counting the masked 40000 would need 39001 bins.
  const uint8_t mask[] = {1, 0, 1, 1, 0};
  int given[8];
  EXPECT_EQ(given, Image_Array_Hist_M(b, GREY16, 5, mask, given));
  EXPECT_EQ((std::vector<int>{3, 1000, 2, 0, 1}), std::vector<int>(given, given + 5));
  const uint8_t none[5] = {};
  // An empty selection has no range, so the answer is null and there is nothing to free.
  EXPECT_EQ(nullptr, Image_Array_Hist_M(b, GREY16, 5, none, nullptr));
}

TEST(ImageArray, HistogramAgreesWithCountingOnRandomArrays)
{
  std::mt19937 rng(7);
  std::vector<uint16_t> v(5000);
  std::vector<uint8_t> mask(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<uint16_t>(std::uniform_int_distribution<int>(300, 900)(rng));
    // Values 0, 1 and 2 all occur, so a mask test for nonzero instead of exactly 1 would be
    // caught.
    mask[i] = static_cast<uint8_t>(rng() % 3);
  }
  Malloc_Ptr<int> h(Image_Array_Hist_M(v.data(), GREY16, v.size(), mask.data(), nullptr));
  ASSERT_NE(nullptr, h);
  // Both starting values lie outside the 16-bit range, so the first selected element replaces
  // both.
  int lo = 70000, hi = -1;
  for (size_t i = 0; i < v.size(); ++i) {
    if (mask[i] == 1) {
      lo = std::min<int>(lo, v[i]);
      hi = std::max<int>(hi, v[i]);
    }
  }
  // This has to stop the test on a mismatch, since the final comparison reads as many counts from
  // the buffer as this bin number promises.
  ASSERT_EQ(hi - lo + 1, h.get()[0]);
  ASSERT_EQ(lo, h.get()[1]);
  std::vector<int> count(static_cast<size_t>(hi - lo + 1));
  for (size_t i = 0; i < v.size(); ++i) {
    if (mask[i] == 1) {
      ++count[static_cast<size_t>(v[i] - lo)];
    }
  }
  EXPECT_EQ(count, std::vector<int>(h.get() + 2, h.get() + 2 + count.size()));
}

TEST(ImageArray, SumAndMeanPerKind)
{
  // The sums 258 and 65538 exceed what one element of their kind can hold, so a total kept in the
  // element type would wrap.
  const uint8_t g[] = {1, 2, 255};
  const uint16_t g16[] = {1, 2, 65535};
  const float f[] = {0.5f, -1.5f, 4.0f};
  const double d[] = {0.25, 1e10, -3.0};
  EXPECT_EQ(258.0, Image_Array_Sum(g, GREY, 3));
  EXPECT_EQ(86.0, Image_Array_Mean(g, GREY, 3));
  EXPECT_EQ(65538.0, Image_Array_Sum(g16, GREY16, 3));
  EXPECT_EQ(3.0, Image_Array_Sum(f, FLOAT32, 3));
  EXPECT_EQ(1.0, Image_Array_Mean(f, FLOAT32, 3));
  // Every partial sum is exact in double, which allows a test for equality; a total kept in float
  // would lose the 0.25 beside 1e10.
  EXPECT_EQ((0.25 + 1e10) + -3.0, Image_Array_Sum(d, FLOAT64, 3));
}

TEST(ImageArrayDeathTest, UnsupportedKindsNameTheirCodes)
{
  // Six bytes make two COLOR pixels. Each EXPECT_DEATH runs its call in a child process, so the
  // test goes on after an abort. The kind is refused with a value error by the search and the
  // histogram, and with a type error by the sum.
  const uint8_t a[6] = {};
  EXPECT_DEATH(Image_Array_Max_Index(a, COLOR, 2), "Unsupported image kind.*aborted because of an error: data value error");
  EXPECT_DEATH(Image_Array_Hist(a, FLOAT32, 1, nullptr), "Unsupported image kind.*data value error");
  EXPECT_DEATH(Image_Array_Sum(a, COLOR, 2), "Unsupported image kind.*data type error");
}

TEST_F(ImageUtils, CropCopiesTheOverlapAndZeroesTheRest)
{
  // A 4 x 3 image with values 1..12.
  std::vector<uint16_t> v(12);
  for (int i = 0; i < 12; ++i) {
    v[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);
  }
  Image_Ptr im = image_of<uint16_t>(4, 3, v);
  // These cover padding on the left, an inner box, a one-pixel frame around the whole image, a box
  // keeping just the last pixel, two boxes that miss the image altogether and the identity.
  struct Case {
    int left, top, width, height;
  } cases[] = {{-2, 0, 4, 3}, {1, 1, 2, 2}, {-1, -1, 6, 5}, {3, 2, 3, 3}, {10, 0, 2, 2}, {-5, -5, 3, 3}, {0, 0, 4, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << ", " << c.width << " x " << c.height);
    Image_Ptr out(Crop_Image(im.get(), c.left, c.top, c.width, c.height, nullptr));
    ASSERT_EQ(GREY16, out->kind);
    std::vector<uint16_t> want(static_cast<size_t>(c.width * c.height));
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Output pixel (x, y) comes from source (x + left, y + top), so a negative left shifts the
        // picture right and a positive one cuts columns off.
        const int sx = x + c.left, sy = y + c.top;
        want[static_cast<size_t>(y * c.width + x)] = (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) ? v[static_cast<size_t>(sy * 4 + sx)] : 0;
      }
    }
    EXPECT_TRUE(vq_test::volumes_equal(want.data(), pixels<uint16_t>(out.get()), static_cast<size_t>(c.width),
                                       static_cast<size_t>(c.height)));
  }
  // The example: left -2 puts columns 0 and 1 into columns 2 and 3.
  Image_Ptr shifted(Crop_Image(im.get(), -2, 0, 4, 3, nullptr));
  EXPECT_EQ(0, pixels<uint16_t>(shifted.get())[0]);
  EXPECT_EQ(0, pixels<uint16_t>(shifted.get())[1]);
  EXPECT_EQ(1, pixels<uint16_t>(shifted.get())[2]);
  EXPECT_EQ(2, pixels<uint16_t>(shifted.get())[3]);
  // Into a given destination, which is returned.
  Image_Ptr dst(Make_Image(GREY16, 2, 2));
  EXPECT_EQ(dst.get(), Crop_Image(im.get(), 2, 1, 2, 2, dst.get()));
  // The box starts at column 2 of row 1, index 1 * 4 + 2 = 6 with value 7, and ends at the last
  // pixel, 12.
  EXPECT_EQ(7, pixels<uint16_t>(dst.get())[0]);
  EXPECT_EQ(12, pixels<uint16_t>(dst.get())[3]);
  EXPECT_EQ(nullptr, Crop_Image(nullptr, 0, 0, 1, 1, nullptr));
}

TEST(ImageUtilsDeathTest, CropIntoADestinationOfAnotherSizeIsRefused)
{
  Image_Ptr im(Make_Image(GREY, 4, 4));
  // A destination has to match the requested box, not just lie within the source size; asking for
  // the whole image is refused in the same way.
  Image_Ptr small(Make_Image(GREY, 2, 2));
  EXPECT_DEATH(Crop_Image(im.get(), 1, 1, 3, 3, small.get()), "data type error");
  EXPECT_DEATH(Crop_Image(im.get(), 0, 0, 4, 4, small.get()), "data type error");
}

TEST_F(ImageUtils, ResizeUsesTheNearestSourceIndexHalfUp)
{
  // From three columns to five, the source position is x * 2 / 4, that is 0, 0.5, 1, 1.5 and 2.
  // Halves round up, giving indices 0, 1, 1, 2 and 2.
  Image_Ptr im = image_of<uint8_t>(3, 1, {10, 20, 30});
  Image_Ptr out(Resize_Image(im.get(), 5, 1));
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 20, 30, 30}), std::vector<uint8_t>(out->array, out->array + 5));
  // Against the index map written out, both axes, both kinds.
  Image_Ptr src = random_image<uint16_t>(7, 5, 3, 65535);
  const int sizes[][2] = {{1, 1}, {3, 9}, {14, 2}, {7, 5}, {20, 11}};
  for (const auto &sz : sizes) {
    Image_Ptr r(Resize_Image(src.get(), sz[0], sz[1]));
    for (int y = 0; y < sz[1]; ++y) {
      for (int x = 0; x < sz[0]; ++x) {
        // 6.0 and 4.0 are the source's last column and row, so the end pixels map onto each other.
        // A target of one pixel would divide by zero and takes index 0 instead.
        const int sx = sz[0] == 1 ? 0 : static_cast<int>(std::floor(6.0 * x / (sz[0] - 1) + 0.5));
        const int sy = sz[1] == 1 ? 0 : static_cast<int>(std::floor(4.0 * y / (sz[1] - 1) + 0.5));
        ASSERT_EQ(pixels<uint16_t>(src.get())[sy * 7 + sx], pixels<uint16_t>(r.get())[y * sz[0] + x])
            << sz[0] << " x " << sz[1] << " at " << x << ", " << y;
      }
    }
  }
}

TEST_F(ImageUtils, ReflectTwiceRestoresAndMatchesTheReversal)
{
  Image_Ptr im = random_image<float>(5, 3, 11, 1000);
  // Saved first, because the later calls with 1 reflect the image in its own buffer.
  std::vector<float> orig(pixels<float>(im.get()), pixels<float>(im.get()) + 15);
  Image_Ptr copy(Reflect_Image(im.get(), 0));
  ASSERT_NE(copy.get(), im.get());
  for (size_t i = 0; i < 15; ++i) {
    // Pixel i comes from 14 - i in the flat order, which reverses rows and columns together.
    EXPECT_EQ(orig[14 - i], pixels<float>(copy.get())[i]);
  }
  // A nonzero second argument works in place and returns its input. The image is still unreflected
  // here, so it must end up equal to the copy.
  EXPECT_EQ(im.get(), Reflect_Image(im.get(), 1));
  EXPECT_TRUE(vq_test::volumes_equal(pixels<float>(copy.get()), pixels<float>(im.get()), 15, 1));
  Reflect_Image(im.get(), 1);
  EXPECT_TRUE(vq_test::volumes_equal(orig.data(), pixels<float>(im.get()), 15, 1));
}

TEST_F(ImageUtils, HistogramBinsSpanTheWholeImageUnderAMask)
{
  Image_Ptr im = image_of<uint8_t>(3, 2, {4, 9, 4, 6, 6, 6});
  Image_Ptr mask = image_of<uint8_t>(3, 2, {1, 0, 1, 2, 1, 0});
  Malloc_Ptr<int> all(Image_Hist(im.get()));
  EXPECT_EQ((std::vector<int>{6, 4, 2, 0, 3, 0, 0, 1}), std::vector<int>(all.get(), all.get() + 8));
  Malloc_Ptr<int> some(Image_Hist_M(im.get(), mask.get()));
  // The bins still run from 4 to 9, the range of the whole image, although the selected values 4,
  // 4 and 6 stop earlier. The masked array histogram above narrows its range to the selection
  // instead.
  EXPECT_EQ((std::vector<int>{6, 4, 2, 0, 1, 0, 0, 0}), std::vector<int>(some.get(), some.get() + 8));
}

TEST(ImageUtilsDeathTest, HistogramMaskAndKindMessages)
{
  Image_Ptr im(Make_Image(GREY, 2, 2));
  memset(im->array, 0, 4);
  // This mask has the right size and the wrong kind, the next the right kind and the wrong size,
  // so each call meets one refusal.
  Image_Ptr m16(Make_Image(GREY16, 2, 2));
  Image_Ptr m3(Make_Image(GREY, 3, 2));
  Image_Ptr f(Make_Image(FLOAT32, 2, 2));
  EXPECT_DEATH(Image_Hist_M(im.get(), m16.get()), "Invalid kind of mask\\..*data type error");
  EXPECT_DEATH(Image_Hist_M(im.get(), m3.get()), "image and mask have different sizes\\..*data value error");
  EXPECT_DEATH(Image_Hist(f.get()), "Image_Hist: Unsupported image kind\\..*data value error");
}

TEST_F(ImageUtils, CumsumIsTheIntegralImage)
{
  Image_Ptr im = random_image<uint8_t>(9, 7, 5, 255);
  Malloc_Ptr<double> c(Cumsum_Image(im.get()));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      double s = 0;
      for (int yy = 0; yy <= y; ++yy) {
        for (int xx = 0; xx <= x; ++xx) {
          s += im->array[yy * 9 + xx];
        }
      }
      // Entry (x, y) includes its own row and column, so the last entry is the sum of the whole
      // image.
      ASSERT_EQ(s, c.get()[y * 9 + x]) << x << ", " << y;
    }
  }
}

TEST_F(ImageUtils, BlockSumIsTheBoxEndingHalfABlockOn)
{
  // The last box is wider than the ten-column image, so both of its ends can lie outside at once.
  const int sizes[][2] = {{1, 1}, {3, 3}, {4, 2}, {5, 7}, {12, 1}};
  Image_Ptr im = random_image<uint16_t>(10, 8, 21, 65535);
  for (const auto &b : sizes) {
    Image_Ptr out(Image_Block_Sum(im.get(), b[0], b[1]));
    ASSERT_EQ(FLOAT64, out->kind);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 10; ++x) {
        double s = 0;
        // The box ends at (x + w/2, y + h/2): centred for odd sizes, a pixel late for even ones.
        for (int yy = y + b[1] / 2 - b[1] + 1; yy <= y + b[1] / 2; ++yy) {
          // A width of 4 covers x - 1 to x + 2, and a width of 5 covers x - 2 to x + 2. Pixels
          // outside the image add nothing.
          for (int xx = x + b[0] / 2 - b[0] + 1; xx <= x + b[0] / 2; ++xx) {
            if (xx >= 0 && xx < 10 && yy >= 0 && yy < 8) {
              s += pixels<uint16_t>(im.get())[yy * 10 + xx];
            }
          }
        }
        ASSERT_EQ(s, pixels<double>(out.get())[y * 10 + x]) << b[0] << " x " << b[1] << " at " << x << ", " << y;
      }
    }
  }
}

TEST_F(ImageUtils, ScaleMapsTheRangeAndAConstantToZero)
{
  const double d[] = {-1.0, 0.0, 1.0, 3.0};
  const float f[] = {-1.0f, 0.0f, 1.0f, 3.0f};
  Image_Ptr g(Scale_Double_Image(d, 2, 2, GREY));
  // The range -1 to 3 maps to 0 to 255 and fractions are cut: 0 gives 63.75 and then 63, 1 gives
  // 127.5 and then 127.
  EXPECT_EQ((std::vector<uint8_t>{0, 63, 127, 255}), std::vector<uint8_t>(g->array, g->array + 4));
  Image_Ptr g16(Scale_Float_Image(f, 2, 2, GREY16));
  EXPECT_EQ((std::vector<uint16_t>{0, 16383, 32767, 65535}),
            std::vector<uint16_t>(pixels<uint16_t>(g16.get()), pixels<uint16_t>(g16.get()) + 4));
  Image_Ptr r(Scale_Double_Image(d, 2, 2, FLOAT32));
  // A float target is scaled to 0 to 1 instead, so 0 becomes (0 + 1) / 4.
  EXPECT_EQ(0.25f, pixels<float>(r.get())[1]);
  // The range has zero width, where dividing by it would be undefined; the rule is 0 for every
  // pixel.
  const double flat[] = {5, 5, 5, 5};
  Image_Ptr z(Scale_Double_Image(flat, 2, 2, GREY));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(z->array, z->array + 4));
  // COLOR reads three values a pixel and takes the range over all of them.
  const double rgb[] = {0, 0, 0, 10, 20, 40};
  Image_Ptr c(Scale_Double_Image(rgb, 2, 1, COLOR));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 63, 127, 255}), std::vector<uint8_t>(c->array, c->array + 6));
  // NaN takes no part in the range and gives 0.
  const float with_nan[] = {2.0f, std::numeric_limits<float>::quiet_NaN(), 4.0f, 3.0f};
  Image_Ptr n(Scale_Float_Image(with_nan, 2, 2, GREY));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 127}), std::vector<uint8_t>(n->array, n->array + 4));
}

TEST_F(ImageUtils, TypedCopiesAndEmptiness)
{
  Image_Ptr im = image_of<uint8_t>(2, 1, {7, 200});
  Malloc_Ptr<double> d(Get_Double_Array(im.get()));
  EXPECT_EQ(200.0, d.get()[1]);
  Malloc_Ptr<float> f(Image_Float_Array(im.get(), nullptr));
  EXPECT_EQ(7.0f, f.get()[0]);
  Image_Ptr f64(Make_Image(FLOAT64, 1, 1));
  pixels<double>(f64.get())[0] = 2.5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Get_Double_Array(f64.get()));
  EXPECT_EQ("Get_Double_Array: Unsupported image kind.\n", testing::internal::GetCapturedStderr());
  double one = 0;
  // FLOAT64 is accepted here, whereas Get_Double_Array prints a message and returns null for it.
  EXPECT_EQ(&one, Image_Double_Array(f64.get(), &one));
  EXPECT_EQ(2.5, one);

  EXPECT_EQ(0, Is_Image_Empty(im.get()));
  // Null does not count as empty, so a caller has to test for it separately.
  EXPECT_EQ(0, Is_Image_Empty(nullptr));
  // The struct copy shares the buffer that im still owns, so emptying it must detach the pointer
  // without freeing the pixels.
  Image local = *im;
  Empty_Image(&local);
  EXPECT_EQ(1, Is_Image_Empty(&local));
  EXPECT_EQ(nullptr, local.array);
  EXPECT_EQ(im->text, local.text);
  EXPECT_EQ(2u, Get_Pixel_Number(im.get()));

  const int before = Image_Usage();
  Image *owned = Make_Image(GREY16, 3, 3);
  // The record goes back to the pool, which restores the usage count, and the pixel buffer becomes
  // the caller's to free.
  uint8_t *buffer = Unpack_Image(owned);
  EXPECT_EQ(before, Image_Usage());
  free(buffer);
}

TEST(ImageUtilsDeathTest, FloatCopyOfFloat64AndBlockSumOfColorAreFatal)
{
  Image_Ptr f64(Make_Image(FLOAT64, 1, 1));
  // Unlike the double copy, which reports and returns null, this conversion ends the process.
  EXPECT_DEATH(Image_Float_Array(f64.get(), nullptr), "data type error");
  Image_Ptr color(Make_Image(COLOR, 3, 3));
  EXPECT_DEATH(Image_Block_Sum(color.get(), 3, 3), "data type error");
}

TEST_F(ImageUtils, PrintsAndZeroing)
{
  Image_Ptr im = image_of<uint16_t>(2, 2, {1, 300, 7, 0});
  testing::internal::CaptureStdout();
  Print_Image_Value(im.get());
  Print_Image_Info(im.get());
  Print_Image_Info(nullptr);
  // Every value is followed by a space, every row by a newline and the whole image by one blank
  // line. A null image is reported, not dereferenced.
  EXPECT_EQ("1 300 \n7 0 \n\nkind: 2; width: 2, height: 2\nNull image\n", testing::internal::GetCapturedStdout());
  Zero_Image(im.get());
  EXPECT_EQ((std::vector<uint16_t>{0, 0, 0, 0}), std::vector<uint16_t>(pixels<uint16_t>(im.get()), pixels<uint16_t>(im.get()) + 4));
  // A struct copy with an unknown kind shares the pixels of im, which keeps ownership. The call
  // reports the kind on stderr and returns.
  Image bad = *im;
  bad.kind = 5;
  testing::internal::CaptureStderr();
  Zero_Image(&bad);
  EXPECT_EQ("Unrecognized image kind: Zeor_Image", testing::internal::GetCapturedStderr());
}

}  // namespace
