// The fast filter of separable kernels through both members: within its stated tolerance of the
// direct filter on random separable kernels and every input kind, the direct filter's bits for
// kernels along one axis and for kernels one step away from an outer product, and which builders'
// kernels count as separable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "filter_api.hpp"
#include "naive_filter.hpp"
#include "stack_support.hpp"
#include "vqp_filter_separable.hpp"

namespace {

using vq_test::Filter_Matrix_Ptr;
using vq_test::Filter_Member;
using vq_test::Stack_Ptr;
using vq_test::voxels;

template <typename E>
class FilterSeparable : public vq_test::Filter_Member_Test<E> {};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(FilterSeparable, Members);

template <typename E>
constexpr double unit_roundoff()
{
  return std::is_same_v<E, float> ? 0x1p-24 : 0x1p-53;
}

// Whether the exported fast filter counts the kernel as separable.
template <typename M>
bool separable(const M *k)
{
  using E = std::remove_pointer_t<decltype(k->array)>;
  E *f = vq::separable_factors<E>(k->array, vq::kernel_shape(k, 3));
  free(f);
  return f != nullptr;
}

// A stack of T with values of both signs for the real kinds and, when `special`, a NaN, both
// infinities and a -0 among them.
template <typename T>
Stack_Ptr input_stack(int w, int h, int d, uint32_t seed, bool special)
{
  Stack_Ptr s = vq_test::random_stack<T>(w, h, d, seed, -50.0, 50.0);
  if constexpr (std::is_floating_point_v<T>) {
    if (special) {
      T *p = voxels<T>(s.get());
      const size_t n = vq_test::voxel_count(s.get());
      const T values[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                          -std::numeric_limits<T>::infinity(), -T(0)};
      for (size_t i = 0; i < 4; ++i) {
        p[(i * n) / 4 + n / 8] = values[i];
      }
    }
  }
  return s;
}

template <typename E>
Filter_Matrix_Ptr<E> direct(const Stack *s, const typename Filter_Member<E>::matrix *k)
{
  testing::internal::CaptureStdout();
  Filter_Matrix_Ptr<E> out(Filter_Member<E>::filter_stack(s, k, nullptr));
  testing::internal::GetCapturedStdout();
  return out;
}

template <typename E>
Filter_Matrix_Ptr<E> fast(const Stack *s, const typename Filter_Member<E>::matrix *k)
{
  testing::internal::CaptureStdout();
  Filter_Matrix_Ptr<E> out(Filter_Member<E>::filter_fast(s, k, nullptr, 0));
  EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "the fast filter prints nothing";
  return out;
}

// The fast filter against the direct one on a separable kernel: within
// (n + kx + ky + kz + 64) u S(p) at every voxel, S(p) the sum of |kernel term| taken in double,
// and the same NaN and infinities. Returns whether any voxel's bits differ.
template <typename E, typename T>
bool within_tolerance(const Stack *s, const typename Filter_Member<E>::matrix *k, const std::string &what)
{
  const int64_t w = s->width, h = s->height, d = s->depth;
  const int64_t kx = k->dim[0], ky = k->dim[1], kz = k->dim[2];
  const int64_t n = kx * ky * kz;
  const size_t count = vq_test::voxel_count(s);
  std::vector<double> magnitude(count), kabs(static_cast<size_t>(n));
  for (size_t i = 0; i < count; ++i) {
    magnitude[i] = std::fabs(static_cast<double>(static_cast<E>(voxels<T>(s)[i])));
  }
  for (int64_t i = 0; i < n; ++i) {
    kabs[i] = std::fabs(static_cast<double>(k->array[i]));
  }
  const std::vector<double> bound_sum = vq_test::naive_filter<double>(magnitude.data(), w, h, d, kabs.data(), kx, ky, kz);
  Filter_Matrix_Ptr<E> a = direct<E>(s, k);
  Filter_Matrix_Ptr<E> b = fast<E>(s, k);
  const double factor = static_cast<double>(n + kx + ky + kz + 64) * unit_roundoff<E>();
  bool differs = false;
  for (size_t i = 0; i < count; ++i) {
    const double e = a->array[i], f = b->array[i];
    differs = differs || memcmp(&a->array[i], &b->array[i], sizeof(E)) != 0;
    if (!std::isfinite(e)) {
      EXPECT_TRUE((std::isnan(e) && std::isnan(f)) || e == f) << what << ": voxel " << i << " " << e << " against " << f;
      continue;
    }
    if (!(std::fabs(f - e) <= factor * bound_sum[i])) {
      ADD_FAILURE() << what << ": voxel " << i << " (x " << i % w << ", y " << i / w % h << ", z " << i / (w * h)
                    << "): direct " << e << ", fast " << f << ", bound " << factor * bound_sum[i];
      return differs;
    }
  }
  return differs;
}

// A kernel of the given sizes holding the products of seeded factors in [-1, 1], computed in
// double and rounded once.
template <typename E>
Filter_Matrix_Ptr<E> product_kernel(int kx, int ky, int kz, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> f[3] = {std::vector<double>(kx), std::vector<double>(ky), std::vector<double>(kz)};
  for (auto &axis : f) {
    for (double &v : axis) {
      v = u(rng);
    }
  }
  Filter_Matrix_Ptr<E> k(Filter_Member<E>::make_3d(kx, ky, kz));
  size_t i = 0;
  for (int z = 0; z < kz; ++z) {
    for (int y = 0; y < ky; ++y) {
      for (int x = 0; x < kx; ++x, ++i) {
        k->array[i] = static_cast<E>(f[0][x] * f[1][y] * f[2][z]);
      }
    }
  }
  return k;
}

struct Sizes {
  int k[3];
};

// Odd and even sizes, a size of 1 on each axis in turn, and kernels larger than the stacks.
const Sizes separable_sizes[] = {
    {{3, 3, 3}}, {{7, 5, 3}}, {{1, 4, 6}}, {{5, 1, 7}}, {{6, 2, 1}}, {{2, 2, 2}}, {{9, 11, 9}}, {{13, 3, 2}},
};

template <typename E, typename T>
void random_separable_case(int w, int h, int d, uint32_t seed)
{
  for (bool special : {false, true}) {
    if (special && !std::is_floating_point_v<T>) {
      continue;
    }
    Stack_Ptr s = input_stack<T>(w, h, d, seed, special);
    for (const Sizes &z : separable_sizes) {
      auto k = product_kernel<E>(z.k[0], z.k[1], z.k[2], seed++);
      const std::string what = "kind " + std::to_string(s->kind) + (special ? " with NaN and infinities" : "") +
                               ", kernel " + std::to_string(z.k[0]) + "x" + std::to_string(z.k[1]) + "x" +
                               std::to_string(z.k[2]);
      ASSERT_TRUE(separable(k.get())) << what;
      const bool differs = within_tolerance<E, T>(s.get(), k.get(), what);
      // Three passes round differently from the one sum: some voxel shows that they ran.
      EXPECT_TRUE(differs) << what << ": no voxel differs from the direct filter";
    }
  }
}

TYPED_TEST(FilterSeparable, RandomSeparableKernelsWithinTheStatedTolerance)
{
  random_separable_case<TypeParam, uint8_t>(13, 11, 7, 100);
  random_separable_case<TypeParam, uint16_t>(12, 9, 5, 200);
  random_separable_case<TypeParam, float>(11, 10, 6, 300);
  random_separable_case<TypeParam, double>(9, 13, 4, 400);
  // Rows long enough for the vector paths and their tails; a single plane; a single row.
  random_separable_case<TypeParam, float>(83, 5, 3, 500);
  random_separable_case<TypeParam, uint8_t>(7, 6, 1, 600);
  random_separable_case<TypeParam, uint16_t>(37, 1, 1, 700);
}

// A kernel with one axis of size above 1 (or none) is its own single pass: the direct filter's
// bits, -0 and NaN included.
TYPED_TEST(FilterSeparable, OneAxisKernelsGiveTheDirectFiltersBits)
{
  using E = TypeParam;
  const Sizes sizes[] = {{{1, 1, 1}}, {{5, 1, 1}}, {{1, 6, 1}}, {{1, 1, 9}}, {{2, 1, 1}}, {{1, 1, 15}}};
  Stack_Ptr stacks[] = {input_stack<uint8_t>(17, 9, 7, 1, false), input_stack<float>(11, 8, 6, 2, true),
                        input_stack<double>(9, 7, 10, 3, true)};
  uint32_t seed = 10;
  for (const Stack_Ptr &s : stacks) {
    for (const Sizes &z : sizes) {
      auto k = product_kernel<E>(z.k[0], z.k[1], z.k[2], seed++);
      ASSERT_TRUE(separable(k.get()));
      Filter_Matrix_Ptr<E> a = direct<E>(s.get(), k.get());
      Filter_Matrix_Ptr<E> b = fast<E>(s.get(), k.get());
      EXPECT_TRUE(vq_test::volumes_identical(a->array, b->array, s->width, s->height, s->depth))
          << "kind " << s->kind << ", kernel " << z.k[0] << "x" << z.k[1] << "x" << z.k[2];
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    Filter_Matrix_Ptr<E> hat(Filter_Member<E>::mexihat_3d1(1.3, nullptr, static_cast<ndim_t>(axis)));
    Filter_Matrix_Ptr<E> a = direct<E>(stacks[0].get(), hat.get());
    Filter_Matrix_Ptr<E> b = fast<E>(stacks[0].get(), hat.get());
    EXPECT_TRUE(vq_test::volumes_identical(a->array, b->array, 17, 9, 7)) << "Mexican hat along axis " << axis;
  }
}

/*
  An exact outer product of dyadic factors (every product exact in float), the largest factor 1
  on y and z so that the factors are recovered without rounding; element q = (3, 0, 2) is a power
  of two. Moved up by 32 units in the last place it stays within 32 epsilon of the product; by 33
  it is the smallest step beyond, and the kernel goes to the direct filter. An element that should
  be 0 holding the smallest subnormal is beyond as well.
*/
template <typename E>
Filter_Matrix_Ptr<E> dyadic_kernel()
{
  const double a[5] = {0.375, -0.75, 0.875, 0.5, -0.125};  // largest at x = 2
  const double b[4] = {0.25, 1.0, -0.625, 0.0};           // largest at y = 1
  const double c[3] = {0.6875, 1.0, 0.5};                 // largest at z = 1
  Filter_Matrix_Ptr<E> k(Filter_Member<E>::make_3d(5, 4, 3));
  size_t i = 0;
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x, ++i) {
        k->array[i] = static_cast<E>(a[x] * b[y] * c[z]);
      }
    }
  }
  return k;
}

TYPED_TEST(FilterSeparable, KernelsOneStepFromAnOuterProductTakeTheDirectFilter)
{
  using E = TypeParam;
  // Doubles: products of the short kernel values with them round in either member.
  Stack_Ptr s = input_stack<double>(23, 19, 9, 5, false);
  const size_t q = 3 + 5 * (0 + 4 * 2);  // a 0.5 * b 0.25 * c 0.5: 2^-4
  const size_t zero = 1 + 5 * (3 + 4 * 1);
  {
    auto k = dyadic_kernel<E>();
    ASSERT_EQ(static_cast<E>(0.0625), k->array[q]);
    ASSERT_EQ(static_cast<E>(0), k->array[zero]);
    ASSERT_TRUE(separable(k.get()));
    EXPECT_TRUE((within_tolerance<E, double>(s.get(), k.get(), "exact product"))) << "the passes ran";
  }
  struct Step {
    const char *what;
    int ulps;      // units in the last place added to element q
    bool subnormal;  // the smallest subnormal in place of the 0 at `zero`
    bool separable;
  } steps[] = {
      {"32 units up", 32, false, true},
      {"33 units up", 33, false, false},
      {"a subnormal for a 0", 0, true, false},
  };
  for (const Step &st : steps) {
    auto k = dyadic_kernel<E>();
    for (int i = 0; i < st.ulps; ++i) {
      k->array[q] = std::nextafter(k->array[q], E(1));
    }
    if (st.subnormal) {
      k->array[zero] = std::numeric_limits<E>::denorm_min();
    }
    EXPECT_EQ(st.separable, separable(k.get())) << st.what;
    if (st.separable) {
      EXPECT_TRUE((within_tolerance<E, double>(s.get(), k.get(), st.what))) << st.what << ": the passes ran";
    } else {
      Filter_Matrix_Ptr<E> a = direct<E>(s.get(), k.get());
      Filter_Matrix_Ptr<E> b = fast<E>(s.get(), k.get());
      EXPECT_TRUE(vq_test::volumes_identical(a->array, b->array, 23, 19, 9)) << st.what;
    }
  }
}

// The builders' products pass the test over a range of sigmas; kernels that are no product fail.
TYPED_TEST(FilterSeparable, WhichBuildersKernelsAreSeparable)
{
  using A = Filter_Member<TypeParam>;
  const double sigmas[][3] = {{0.5, 0.5, 0.5}, {1, 1, 1},       {1.5, 1.5, 1.5}, {2, 2, 2},   {3, 3, 3},
                              {4, 4, 4},       {1.2, 0.8, 1.6}, {2.7, 3.3, 1.1}, {5, 5, 2},   {2, 1, 0},
                              {8, 8, 8},       {1, 1, 0.5},     {6.5, 0.7, 2.2}, {1.1, 1.5, 0.9}};
  const int pairs[][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 2}};
  for (const auto &s : sigmas) {
    const std::string what = std::to_string(s[0]) + ", " + std::to_string(s[1]) + ", " + std::to_string(s[2]);
    Filter_Matrix_Ptr<TypeParam> g(A::gaussian_3d(s, nullptr));
    Filter_Matrix_Ptr<TypeParam> g2(A::gaussian_3d_2x(s, nullptr));
    EXPECT_TRUE(separable(g.get())) << "Gaussian " << what;
    EXPECT_TRUE(separable(g2.get())) << "narrow Gaussian " << what;
    if (s[2] > 0) {
      for (const auto &p : pairs) {
        Filter_Matrix_Ptr<TypeParam> d2(A::gaussian_3d_d2(s, p, nullptr));
        EXPECT_TRUE(separable(d2.get())) << "second derivative " << p[0] << p[1] << " " << what;
      }
    }
  }
  for (double sigma : {1.0, 1.7, 2.5}) {
    Filter_Matrix_Ptr<TypeParam> ring(A::ring(sigma, 2 * sigma, nullptr));
    Filter_Matrix_Ptr<TypeParam> hat(A::mexihat_3d(sigma, nullptr));
    Filter_Matrix_Ptr<TypeParam> hat2(A::mexihat_2d(sigma, nullptr));
    EXPECT_FALSE(separable(ring.get())) << sigma;
    EXPECT_FALSE(separable(hat.get())) << sigma;
    EXPECT_FALSE(separable(hat2.get())) << sigma;
  }
}

// A Gaussian through the passes on a stack that the kernel outgrows on every axis, and on one it
// fits: within the tolerance, borders included.
TYPED_TEST(FilterSeparable, GaussiansWithinTheToleranceAtTheBorders)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr small = input_stack<uint8_t>(9, 7, 5, 9, false);
  Stack_Ptr large = input_stack<uint16_t>(40, 33, 29, 10, false);
  for (double sigma : {1.0, 2.0, 4.0}) {
    const double s[3] = {sigma, sigma, sigma};
    Filter_Matrix_Ptr<TypeParam> g(A::gaussian_3d(s, nullptr));
    within_tolerance<TypeParam, uint8_t>(small.get(), g.get(), "small, sigma " + std::to_string(sigma));
    within_tolerance<TypeParam, uint16_t>(large.get(), g.get(), "large, sigma " + std::to_string(sigma));
  }
}

// A kernel with a NaN or an infinity is not separable: the direct filter's bits.
TYPED_TEST(FilterSeparable, NonFiniteKernelsTakeTheDirectFilter)
{
  using E = TypeParam;
  Stack_Ptr s = input_stack<uint8_t>(8, 7, 6, 11, false);
  for (E bad : {std::numeric_limits<E>::quiet_NaN(), std::numeric_limits<E>::infinity()}) {
    auto k = product_kernel<E>(3, 3, 3, 12);
    k->array[26] = bad;
    EXPECT_FALSE(separable(k.get()));
    Filter_Matrix_Ptr<E> a = direct<E>(s.get(), k.get());
    Filter_Matrix_Ptr<E> b = fast<E>(s.get(), k.get());
    EXPECT_TRUE(vq_test::volumes_identical(a->array, b->array, 8, 7, 6)) << bad;
  }
}

}  // namespace
