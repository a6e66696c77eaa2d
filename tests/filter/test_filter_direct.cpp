// Direct filtering through both members: every direct path (whole stack, the fast filter of
// kernels that are no outer product, blocks, slices, images) bit for bit against the filter
// written out literally, on every input kind and on kernels of every shape; borders, shifts,
// progress output, refusals, box smoothing, the padded array, border correction, the stack
// wrapper and the absent transforms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "filter_api.hpp"
#include "naive_filter.hpp"
#include "stack_support.hpp"
#include "vq_stack.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::Filter_Matrix_Ptr;
using vq_test::Filter_Member;
using vq_test::Image_Ptr;
using vq_test::Stack_Ptr;
using vq_test::voxels;

template <typename E>
class FilterDirect : public vq_test::Filter_Member_Test<E> {};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(FilterDirect, Members);

// A kernel of the given sizes with seeded values in [-1, 1]; `special` goes to element 4 when it
// is not 0.
template <typename E>
Filter_Matrix_Ptr<E> random_kernel(int kx, int ky, int kz, uint32_t seed, double special = 0.0)
{
  Filter_Matrix_Ptr<E> k(Filter_Member<E>::make_3d(kx, ky, kz));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < kx * ky * kz; ++i) {
    k->array[i] = static_cast<E>(u(rng));
  }
  if (special != 0.0) {
    k->array[4 % (kx * ky * kz)] = static_cast<E>(special);
  }
  return k;
}

// A stack of T: the integer range, or real values of both signs with a few zeros, -0, NaN and
// infinities among them.
template <typename T>
Stack_Ptr input_stack(int w, int h, int d, uint32_t seed)
{
  Stack_Ptr s = vq_test::random_stack<T>(w, h, d, seed, -50.0, 50.0);
  if constexpr (std::is_floating_point_v<T>) {
    T *p = voxels<T>(s.get());
    const T special[] = {T(0), -T(0), std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                         T(1e30f)};
    for (size_t i = 0; i < 5; ++i) {
      p[(i * 97 + 13) % vq_test::voxel_count(s.get())] = special[i];
    }
  }
  return s;
}

struct Shape {
  int k[3];
  double special;
};

// Odd, even, asymmetric, flat, larger than the stack, and with a non-finite element.
const Shape kernel_shapes[] = {
    {{1, 1, 1}, 0},  {{3, 3, 3}, 0},    {{5, 3, 1}, 0},     {{1, 9, 2}, 0},
    {{9, 7, 5}, 0},  {{4, 2, 6}, 0},    {{17, 15, 11}, 0},  {{3, 3, 3}, std::numeric_limits<double>::quiet_NaN()},
    {{6, 5, 4}, std::numeric_limits<double>::infinity()}, {{8, 3, 1}, 0}, {{2, 8, 3}, 0},
};

template <typename E, typename T>
void check_against_naive(const Stack *s, uint32_t seed)
{
  using A = Filter_Member<E>;
  const int w = s->width, h = s->height, d = s->depth;
  for (const Shape &shape : kernel_shapes) {
    auto k = random_kernel<E>(shape.k[0], shape.k[1], shape.k[2], seed++, shape.special);
    const auto expected = vq_test::naive_filter<E>(voxels<T>(s), w, h, d, k->array, shape.k[0], shape.k[1], shape.k[2]);
    const std::string what = "kind " + std::to_string(s->kind) + ", kernel " + std::to_string(shape.k[0]) + "x" +
                             std::to_string(shape.k[1]) + "x" + std::to_string(shape.k[2]);
    testing::internal::CaptureStdout();
    Filter_Matrix_Ptr<E> direct(A::filter_stack(s, k.get(), nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(vq_test::volumes_identical(expected.data(), direct->array, w, h, d)) << what << " Filter_Stack";
    Filter_Matrix_Ptr<E> fast(A::filter_fast(s, k.get(), nullptr, 1));
    EXPECT_TRUE(vq_test::volumes_identical(expected.data(), fast->array, w, h, d)) << what << " Filter_Stack_Fast";
    Filter_Matrix_Ptr<E> block(A::filter_block(s, k.get(), nullptr));
    EXPECT_TRUE(vq_test::volumes_identical(expected.data(), block->array, w, h, d)) << what << " Filter_Stack_Block";

    Filter_Matrix_Ptr<E> slice(A::filter_slice(s, k.get(), nullptr));
    const size_t plane = static_cast<size_t>(w) * h;
    for (int z = 0; z < d; ++z) {
      // Each plane is a stack of depth 1 under the whole kernel.
      const auto one = vq_test::naive_filter<E>(voxels<T>(s) + z * plane, w, h, 1, k->array, shape.k[0], shape.k[1],
                                                shape.k[2]);
      EXPECT_TRUE(vq_test::volumes_identical(one.data(), slice->array + z * plane, w, h)) << what << " slice " << z;
    }
  }
}

template <typename E, typename T>
void check_image_against_naive(uint32_t seed)
{
  using A = Filter_Member<E>;
  Stack_Ptr s = input_stack<T>(23, 17, 1, seed);
  Image image = {s->kind, s->width, s->height, nullptr, s->array};
  for (const Shape &shape : kernel_shapes) {
    const dim_type dim[2] = {shape.k[0], shape.k[1]};
    Filter_Matrix_Ptr<E> k(A::make(dim, 2));
    auto values = random_kernel<E>(shape.k[0], shape.k[1], 1, seed++, shape.special);
    memcpy(k->array, values->array, sizeof(E) * shape.k[0] * shape.k[1]);
    const auto expected = vq_test::naive_filter<E>(voxels<T>(s.get()), 23, 17, 1, k->array, shape.k[0], shape.k[1], 1);
    Filter_Matrix_Ptr<E> out(A::filter_image(&image, k.get(), nullptr));
    ASSERT_EQ(2, out->ndim);
    EXPECT_TRUE(vq_test::volumes_identical(expected.data(), out->array, 23, 17)) << shape.k[0] << "x" << shape.k[1];
  }
}

TYPED_TEST(FilterDirect, EveryPathEqualsTheLiteralFilter)
{
  check_against_naive<TypeParam, uint8_t>(input_stack<uint8_t>(13, 11, 7, 1).get(), 10);
  check_against_naive<TypeParam, uint16_t>(input_stack<uint16_t>(12, 9, 5, 2).get(), 20);
  check_against_naive<TypeParam, float>(input_stack<float>(11, 10, 6, 3).get(), 30);
  check_against_naive<TypeParam, double>(input_stack<double>(9, 13, 4, 4).get(), 40);
  // Rows long enough for the vector paths and their tails; one plane; one voxel.
  check_against_naive<TypeParam, float>(input_stack<float>(83, 5, 3, 5).get(), 50);
  check_against_naive<TypeParam, uint8_t>(input_stack<uint8_t>(7, 6, 1, 6).get(), 60);
  check_against_naive<TypeParam, uint16_t>(input_stack<uint16_t>(1, 1, 1, 7).get(), 70);
}

TYPED_TEST(FilterDirect, ImagePathEqualsTheLiteralFilter)
{
  check_image_against_naive<TypeParam, uint8_t>(100);
  check_image_against_naive<TypeParam, uint16_t>(200);
  check_image_against_naive<TypeParam, float>(300);
  check_image_against_naive<TypeParam, double>(400);
}

// Zero padding: a voxel sees 27 ones inside, 18 on a face, 12 on an edge, 8 at a corner.
TYPED_TEST(FilterDirect, OnesCountTheVoxelsInside)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s(Make_Stack(GREY, 5, 4, 3));
  One_Stack(s.get());
  Filter_Matrix_Ptr<TypeParam> k(A::make_3d(3, 3, 3));
  for (int i = 0; i < 27; ++i) {
    k->array[i] = 1;
  }
  testing::internal::CaptureStdout();
  Filter_Matrix_Ptr<TypeParam> out(A::filter_stack(s.get(), k.get(), nullptr));
  testing::internal::GetCapturedStdout();
  const int w = 5, h = 4, d = 3;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int borders = (x == 0 || x == w - 1) + (y == 0 || y == h - 1) + (z == 0 || z == d - 1);
        const double expected[] = {27, 18, 12, 8};
        EXPECT_EQ(expected[borders], static_cast<double>(out->array[(z * h + y) * w + x])) << x << y << z;
      }
    }
  }
}

// The kernel is not mirrored: weight at its high x end reads the voxel to the right.
TYPED_TEST(FilterDirect, AsymmetricKernelShiftsTowardLowX)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint8_t>(6, 3, 2, 9);
  Filter_Matrix_Ptr<TypeParam> k(A::make_3d(3, 1, 1));
  k->array[0] = 0;
  k->array[1] = 0;
  k->array[2] = 1;
  Filter_Matrix_Ptr<TypeParam> out(A::filter_fast(s.get(), k.get(), nullptr, 0));
  for (int row = 0; row < 6; ++row) {
    for (int x = 0; x < 6; ++x) {
      const double expected = x < 5 ? voxels<uint8_t>(s.get())[row * 6 + x + 1] : 0.0;
      EXPECT_EQ(expected, static_cast<double>(out->array[row * 6 + x])) << row << ", " << x;
    }
  }
}

TYPED_TEST(FilterDirect, ProgressCounterOfTheStackFilterOnly)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint8_t>(4, 4, 3, 1);
  Filter_Matrix_Ptr<TypeParam> k(A::make_3d(1, 1, 1));
  k->array[0] = 2;
  testing::internal::CaptureStdout();
  Filter_Matrix_Ptr<TypeParam> a(A::filter_stack(s.get(), k.get(), nullptr));
  EXPECT_EQ("  0\b\b\b  1\b\b\b  2\b\b\b", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  Filter_Matrix_Ptr<TypeParam> b(A::filter_fast(s.get(), k.get(), nullptr, 0));
  Filter_Matrix_Ptr<TypeParam> c(A::filter_block(s.get(), k.get(), nullptr));
  Filter_Matrix_Ptr<TypeParam> e(A::filter_slice(s.get(), k.get(), nullptr));
  Image image = {GREY, 4, 12, nullptr, s->array};
  Filter_Matrix_Ptr<TypeParam> f(A::filter_image(&image, k.get(), nullptr));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TYPED_TEST(FilterDirect, GivenOutputIsFilledAndReturned)
{
  using A = Filter_Member<TypeParam>;
  using Filler = typename A::matrix *(*)(const Stack *, const typename A::matrix *, typename A::matrix *);
  Stack_Ptr s = vq_test::random_stack<uint16_t>(7, 5, 3, 2);
  auto k = random_kernel<TypeParam>(3, 3, 3, 5);
  const Filler fillers[] = {
      [](const Stack *st, const typename A::matrix *f, typename A::matrix *o) { return A::filter_fast(st, f, o, 0); },
      A::filter_block, A::filter_slice};
  for (Filler fill : fillers) {
    Filter_Matrix_Ptr<TypeParam> fresh(fill(s.get(), k.get(), nullptr));
    Filter_Matrix_Ptr<TypeParam> out(A::make_3d(7, 5, 3));
    EXPECT_EQ(out.get(), fill(s.get(), k.get(), out.get()));
    EXPECT_TRUE(vq_test::volumes_identical(fresh->array, out->array, 7, 5, 3));
  }
}

// A stack of depth 1 may be filtered into a given 2-D matrix; its sizes beyond ndim are not read
// (here they hold a stale depth).
TYPED_TEST(FilterDirect, GivenPlaneOutputOfOnePlane)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint8_t>(9, 7, 1, 3);
  auto k = random_kernel<TypeParam>(5, 3, 3, 6);
  const dim_type dim[2] = {9, 7};
  using Filler = typename A::matrix *(*)(const Stack *, const typename A::matrix *, typename A::matrix *);
  const Filler fillers[] = {
      [](const Stack *st, const typename A::matrix *f, typename A::matrix *o) { return A::filter_fast(st, f, o, 0); },
      A::filter_block, A::filter_slice};
  for (Filler fill : fillers) {
    Filter_Matrix_Ptr<TypeParam> fresh(fill(s.get(), k.get(), nullptr));
    Filter_Matrix_Ptr<TypeParam> out(A::make(dim, 2));
    out->dim[2] = 40;
    EXPECT_EQ(out.get(), fill(s.get(), k.get(), out.get()));
    EXPECT_TRUE(vq_test::volumes_identical(fresh->array, out->array, 9, 7));
    out->dim[2] = 1;
  }
}

template <typename E>
class FilterDirectDeathTest : public testing::Test {};
TYPED_TEST_SUITE(FilterDirectDeathTest, Members);

TYPED_TEST(FilterDirectDeathTest, RefusedInputsEndTheProcess)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr color(Make_Stack(COLOR, 4, 4, 2));
  memset(color->array, 1, 4 * 4 * 2 * 3);
  Image color_image = {COLOR, 4, 8, nullptr, color->array};
  Filter_Matrix_Ptr<TypeParam> k(A::make_3d(3, 3, 3));
  const dim_type flat_dim[2] = {3, 3};
  Filter_Matrix_Ptr<TypeParam> flat(A::make(flat_dim, 2));
  for (int i = 0; i < 27; ++i) {
    k->array[i] = 1;
  }
  for (int i = 0; i < 9; ++i) {
    flat->array[i] = 1;
  }
  EXPECT_DEATH(A::filter_stack(color.get(), k.get(), nullptr), "error: data value error");
  EXPECT_DEATH(A::filter_fast(color.get(), k.get(), nullptr, 0), "error: data value error");
  EXPECT_DEATH(A::filter_block(color.get(), k.get(), nullptr), "error: data value error");
  EXPECT_DEATH(A::filter_slice(color.get(), k.get(), nullptr), "error: data value error");
  EXPECT_DEATH(A::filter_image(&color_image, flat.get(), nullptr), "error: data value error");

  // A given output of other sizes, and a kernel with more axes than the input has.
  Stack_Ptr grey = vq_test::random_stack<uint8_t>(4, 4, 2, 1);
  Image grey_image = {GREY, 4, 8, nullptr, grey->array};
  Filter_Matrix_Ptr<TypeParam> small(A::make_3d(4, 4, 1));
  EXPECT_DEATH(A::filter_fast(grey.get(), k.get(), small.get(), 0), "error: incompatible data");
  EXPECT_DEATH(A::filter_stack(grey.get(), k.get(), small.get()), "error: incompatible data");
  EXPECT_DEATH(A::filter_slice(grey.get(), k.get(), small.get()), "error: incompatible data");
  EXPECT_DEATH(A::filter_block(grey.get(), k.get(), small.get()), "error: incompatible data");
  EXPECT_DEATH(A::filter_image(&grey_image, flat.get(), small.get()), "error: incompatible data");
  EXPECT_DEATH(A::filter_image(&grey_image, k.get(), nullptr), "error: data value error");
}

TYPED_TEST(FilterDirectDeathTest, TransformsAreUnavailable)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint8_t>(4, 4, 2, 1);
  Image image = {GREY, 4, 8, nullptr, s->array};
  const char *line = "^Program aborted because of an error: unavaible function\n";
  EXPECT_DEATH(A::image_fft(&image), line);
  EXPECT_DEATH(A::image_ifft(nullptr, 4, 8), line);
  EXPECT_DEATH(A::stack_fft(s.get()), line);
  EXPECT_DEATH(A::stack_ifft(nullptr, 4, 4, 2), line);
  EXPECT_DEATH(A::convolve_image(&image, &image, 0), line);
  EXPECT_DEATH(A::correlate_image(&image, &image), line);
}

// The padded images are left in "data/" before the abort; without that directory nothing is
// written and the abort still follows.
TYPED_TEST(FilterDirectDeathTest, NormalisedCorrelationWritesItsImagesThenAborts)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint16_t>(3, 2, 1, 11);
  Stack_Ptr s2 = vq_test::random_stack<uint16_t>(4, 3, 1, 12);
  Image a = {GREY16, 3, 2, nullptr, s1->array};
  Image b = {GREY16, 4, 3, nullptr, s2->array};
  const char *line = "^Program aborted because of an error: unavaible function\n";
  EXPECT_DEATH(A::normcorr_image(&a, &b), line);
  EXPECT_NE(0, access("data/out.tif", F_OK));
  ASSERT_EQ(0, mkdir("data", 0755));
  EXPECT_DEATH(A::normcorr_image(&a, &b), line);
  // 7 x 5 windows: the reflected first image ends at (6, 4), the second at (6, 4) as well.
  const uint16_t *p1 = voxels<uint16_t>(s1.get()), *p2 = voxels<uint16_t>(s2.get());
  std::vector<uint16_t> first(35, 0), second(35, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      first[static_cast<size_t>((y + 3) * 7 + x + 4)] = p1[5 - (y * 3 + x)];
    }
  }
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      second[static_cast<size_t>((y + 2) * 7 + x + 3)] = p2[y * 4 + x];
    }
  }
  const struct {
    const char *path;
    const std::vector<uint16_t> &expected;
  } files[] = {{"data/out3.tif", first}, {"data/out4.tif", second}, {"data/out.tif", second}};
  for (const auto &f : files) {
    ASSERT_EQ(0, access(f.path, F_OK)) << f.path;
    Image_Ptr read(Read_Image(f.path));
    ASSERT_EQ(GREY16, read->kind) << f.path;
    ASSERT_EQ(7, read->width) << f.path;
    ASSERT_EQ(5, read->height) << f.path;
    EXPECT_TRUE(vq_test::volumes_equal(f.expected.data(), reinterpret_cast<const uint16_t *>(read->array), 7, 5)) << f.path;
  }
}

TYPED_TEST(FilterDirect, SmoothingSizesAndIdentity)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint16_t>(10, 10, 1, 4);
  Filter_Matrix_Ptr<TypeParam> copy(A::smooth(s.get(), 1, 1, 1, nullptr));
  ASSERT_EQ(3, copy->ndim);
  EXPECT_EQ(10, copy->dim[0]);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(static_cast<TypeParam>(voxels<uint16_t>(s.get())[i]), copy->array[i]);
  }
  Filter_Matrix_Ptr<TypeParam> given(A::make_3d(2, 2, 2));
  for (int i = 0; i < 8; ++i) {
    given->array[i] = static_cast<TypeParam>(i);
  }
  Filter_Matrix_Ptr<TypeParam> wide(A::smooth(s.get(), 3, 3, 1, given.get()));
  EXPECT_NE(given.get(), wide.get());
  EXPECT_EQ((std::vector<int>{14, 14, 1}), std::vector<int>(wide->dim, wide->dim + 3));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(static_cast<TypeParam>(i), given->array[i]);
  }
}

// The library's separate steps that box smoothing is defined by: the stack as a matrix, then the
// full-size box means taken twice.
template <typename E>
struct Smoothing_Steps;
template <>
struct Smoothing_Steps<float> {
  static constexpr auto matrix = Get_Float_Matrix3;
  static constexpr auto blockmean = FMatrix_Blockmean;
};
template <>
struct Smoothing_Steps<double> {
  static constexpr auto matrix = Get_Double_Matrix3;
  static constexpr auto blockmean = DMatrix_Blockmean;
};

// Voxels of every kind: whole-range integers and COLOR channels; reals spread over many binades
// (so that the running sums round), with NaN and infinities in some stacks; FLOAT64 values that
// float cannot hold.
Stack_Ptr smoothing_input(int kind, int w, int h, int d, bool special, std::mt19937 &rng)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  const size_t n = vq_test::voxel_count(s.get());
  for (size_t i = 0; i < n * static_cast<size_t>(kind == COLOR ? 3 : 1); ++i) {
    const double r = std::ldexp(static_cast<double>(rng() % 2000001) - 1e6, static_cast<int>(rng() % 40) - 20);
    const double v = special && rng() % 23 == 0 ? (rng() % 3 == 0 ? NAN : (rng() % 2 ? INFINITY : -INFINITY)) : r;
    switch (kind) {
    case GREY:
    case COLOR:
      s->array[i] = static_cast<uint8_t>(rng());
      break;
    case GREY16:
      voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(rng());
      break;
    case FLOAT32:
      voxels<float>(s.get())[i] = static_cast<float>(v);
      break;
    default:
      voxels<double>(s.get())[i] = v + 1.0 / 3.0;
    }
  }
  return s;
}

TYPED_TEST(FilterDirect, SmoothingIsTheComposedStepsBitForBit)
{
  using A = Filter_Member<TypeParam>;
  using Steps = Smoothing_Steps<TypeParam>;
  struct Sizes {
    int x, y, z;
  };
  const Sizes sizes[] = {{1, 1, 1}, {2, 3, 1}, {3, 1, 2}, {1, 2, 3}, {17, 9, 6}, {33, 4, 3}, {5, 12, 11}};
  const Sizes boxes[] = {{1, 1, 1}, {3, 3, 3}, {2, 5, 1}, {1, 1, 4}, {4, 2, 7}, {6, 1, 2}, {2, 2, 13}};
  std::mt19937 rng(17);
  for (int kind : {GREY, GREY16, COLOR, FLOAT32, FLOAT64}) {
    for (bool special : {false, true}) {
      if (special && kind != FLOAT32 && kind != FLOAT64) {
        continue;
      }
      for (const Sizes &z : sizes) {
        Stack_Ptr s = smoothing_input(kind, z.x, z.y, z.z, special, rng);
        for (const Sizes &b : boxes) {
          const dim_type bdim[3] = {b.x, b.y, b.z};
          typename A::matrix *m = Steps::matrix(s.get());
          typename A::matrix *once = Steps::blockmean(m, bdim, 0);
          A::kill(m);
          Filter_Matrix_Ptr<TypeParam> expected(Steps::blockmean(once, bdim, 0));
          A::kill(once);
          Filter_Matrix_Ptr<TypeParam> actual(A::smooth(s.get(), b.x, b.y, b.z, nullptr));
          const std::string where = "kind " + std::to_string(kind) + " size " + std::to_string(z.x) + "x" +
                                    std::to_string(z.y) + "x" + std::to_string(z.z) + " box " + std::to_string(b.x) +
                                    "x" + std::to_string(b.y) + "x" + std::to_string(b.z);
          ASSERT_EQ(3, actual->ndim) << where;
          ASSERT_EQ(std::vector<int>(expected->dim, expected->dim + 3), std::vector<int>(actual->dim, actual->dim + 3))
              << where;
          const size_t count = static_cast<size_t>(actual->dim[0]) * actual->dim[1] * actual->dim[2];
          EXPECT_EQ(0, memcmp(expected->array, actual->array, count * sizeof(TypeParam))) << where;
        }
      }
    }
  }
}

TYPED_TEST(FilterDirect, PaddedArrayLayout)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint16_t>(5, 2, 1, 8);
  TypeParam *p = A::array_pad(s.get());
  const uint16_t *v = voxels<uint16_t>(s.get());
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(static_cast<TypeParam>(v[x]), p[x]);
    EXPECT_EQ(static_cast<TypeParam>(v[5 + x]), p[6 + x]);
  }
  EXPECT_EQ(0, p[5]);
  EXPECT_EQ(0, p[11]);
  free(p);
  // Even widths pad two elements; FLOAT64 is not read.
  Stack_Ptr f = vq_test::random_stack<float>(4, 1, 2, 9);
  p = A::array_pad(f.get());
  EXPECT_EQ(static_cast<TypeParam>(voxels<float>(f.get())[4]), p[6]);
  EXPECT_EQ(0, p[4]);
  EXPECT_EQ(0, p[5]);
  free(p);
  Stack_Ptr dbl = vq_test::random_stack<double>(3, 1, 1, 9);
  p = A::array_pad(dbl.get());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0, p[i]);
  }
  free(p);
}

// The correction of an asymmetric kernel, on sizes larger and smaller than the kernel: each
// element divided by T at (m(x), m(y), m(z)), m(i) = i below R, 2R + 1 - (N - i) from N - R on,
// T the filter of a ones box by |kernel| over its centre value; elements inside on every axis kept.
TYPED_TEST(FilterDirect, BorderCorrectionReadsTheShareAtTheBorderIndex)
{
  using A = Filter_Member<TypeParam>;
  using E = TypeParam;
  const int sizes[][3] = {{11, 9, 8}, {3, 4, 12}, {1, 2, 2}};
  const int kx = 5, ky = 3, kz = 4, rx = 2, ry = 1, rz = 1;
  for (const auto &sz : sizes) {
    const int w = sz[0], h = sz[1], d = sz[2];
    auto k = random_kernel<E>(kx, ky, kz, 77);
    std::vector<E> magnitude(k->array, k->array + kx * ky * kz);
    for (E &v : magnitude) {
      v = std::fabs(v);
    }
    magnitude[7] = 0;
    k->array[7] = 0;
    const std::vector<uint8_t> ones(static_cast<size_t>(kx) * ky * kz, 1);
    std::vector<E> t = vq_test::naive_filter<E>(ones.data(), kx, ky, kz, magnitude.data(), kx, ky, kz);
    const E centre = t[(rz * ky + ry) * kx + rx];
    for (E &v : t) {
      v /= centre;
    }
    Filter_Matrix_Ptr<E> m(A::make_3d(w, h, d));
    std::mt19937 rng(w);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < w * h * d; ++i) {
      m->array[i] = static_cast<E>(u(rng));
    }
    std::vector<E> expected(m->array, m->array + w * h * d);
    auto index = [](int i, int n, int r) { return i < r ? i : (i < n - r ? r : 2 * r + 1 - (n - i)); };
    for (int z = 0; z < d; ++z) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int mx = index(x, w, rx), my = index(y, h, ry), mz = index(z, d, rz);
          const E share = t[(mz * ky + my) * kx + mx];
          if ((mx != rx || my != ry || mz != rz) && share != 0) {
            expected[(z * h + y) * w + x] /= share;
          }
        }
      }
    }
    A::correct(k.get(), m.get());
    EXPECT_TRUE(vq_test::volumes_identical(expected.data(), m->array, w, h, d)) << w << "x" << h << "x" << d;
    EXPECT_EQ(0, memcmp(magnitude.data(), k->array, magnitude.size() * sizeof(E)));
  }
}

// A ones stack filtered by a Gaussian and corrected for its border is 1 everywhere.
TYPED_TEST(FilterDirect, BorderCorrectionOfOnesGivesOnes)
{
  using A = Filter_Member<TypeParam>;
  const double sigma[3] = {1.0, 1.0, 1.0};
  Stack_Ptr s(Make_Stack(GREY, 12, 10, 9));
  One_Stack(s.get());
  Filter_Matrix_Ptr<TypeParam> k(A::gaussian_3d(sigma, nullptr));
  Filter_Matrix_Ptr<TypeParam> f(A::filter_fast(s.get(), k.get(), nullptr, 0));
  A::correct(k.get(), f.get());
  const double tol = std::is_same_v<TypeParam, float> ? 2e-6 : 1e-14;
  for (int i = 0; i < 12 * 10 * 9; ++i) {
    ASSERT_NEAR(1.0, static_cast<double>(f->array[i]), tol) << i;
  }
  // The caller's kernel is replaced by its absolute values.
  Filter_Matrix_Ptr<TypeParam> hat(A::mexihat_3d(1.0, nullptr));
  Filter_Matrix_Ptr<TypeParam> g(A::filter_fast(s.get(), hat.get(), nullptr, 0));
  A::correct(hat.get(), g.get());
  for (int i = 0; i < 343; ++i) {
    EXPECT_GE(static_cast<double>(hat->array[i]), 0.0);
  }
}

class FilterStackWrapper : public vq_test::Pool_Balanced_Test {};

TEST_F(FilterStackWrapper, IsTheRescaledCorrectedFilter)
{
  for (int kind : {GREY, GREY16, FLOAT32}) {
    Stack_Ptr s = kind == GREY ? vq_test::random_stack<uint8_t>(14, 12, 9, 3)
                               : (kind == GREY16 ? vq_test::random_stack<uint16_t>(14, 12, 9, 3)
                                                 : vq_test::random_stack<float>(14, 12, 9, 3));
    FMatrix *kernel = Mexihat_Filter_3d(1.0);
    FMatrix *mine = Copy_FMatrix(kernel);
    FMatrix *f = Filter_Stack_Fast_F(s.get(), mine, nullptr, 0);
    Correct_Filter_Stack_F(mine, f);
    Stack_Ptr expected(Scale_Float_Stack(f->array, 14, 12, 9, kind));
    Stack_Ptr actual(Filter_Stack(s.get(), kernel));
    ASSERT_EQ(kind, actual->kind);
    EXPECT_EQ(0, memcmp(expected->array, actual->array, vq_test::voxel_count(s.get()) * kind)) << kind;
    EXPECT_EQ(0, memcmp(mine->array, kernel->array, 343 * sizeof(float))) << "kernel made absolute";
    Kill_FMatrix(f);
    Kill_FMatrix(mine);
    Kill_FMatrix(kernel);
  }
  // A stack smaller than the kernel is not corrected.
  Stack_Ptr tiny = vq_test::random_stack<uint8_t>(5, 5, 5, 4);
  FMatrix *kernel = Gaussian_Filter_3d(1.0, 1.0, 1.0);
  FMatrix *f = Filter_Stack_Fast_F(tiny.get(), kernel, nullptr, 0);
  Stack_Ptr expected(Scale_Float_Stack(f->array, 5, 5, 5, GREY));
  Stack_Ptr actual(Filter_Stack(tiny.get(), kernel));
  EXPECT_EQ(0, memcmp(expected->array, actual->array, 125));
  Kill_FMatrix(f);
  Kill_FMatrix(kernel);
}

TYPED_TEST(FilterDirect, SummedAreaTable)
{
  using A = Filter_Member<TypeParam>;
  EXPECT_EQ(nullptr, A::cumsum_image(nullptr));
  const uint8_t one[1] = {7};
  Image single = {GREY, 1, 1, nullptr, const_cast<uint8_t *>(one)};
  TypeParam *t = A::cumsum_image(&single);
  EXPECT_EQ(7, t[0]);
  free(t);
  const uint8_t grey[6] = {1, 2, 3, 4, 5, 6};
  Image small = {GREY, 3, 2, nullptr, const_cast<uint8_t *>(grey)};
  t = A::cumsum_image(&small);
  EXPECT_EQ((std::vector<TypeParam>{1, 3, 6, 5, 12, 21}), std::vector<TypeParam>(t, t + 6));
  free(t);
  const double dbl[2] = {1, 2};
  Image other = {FLOAT64, 2, 1, nullptr, reinterpret_cast<uint8_t *>(const_cast<double *>(dbl))};
  testing::internal::CaptureStderr();
  t = A::cumsum_image(&other);
  EXPECT_EQ("Unsupported image kind in Cumsum_Image()\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, t[0]);
  EXPECT_EQ(0, t[1]);
  free(t);
}

}  // namespace
