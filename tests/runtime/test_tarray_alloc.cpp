// Allocation, copies, edge clearing and block copies of the six typed-array members.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "compare.hpp"
#include "tarray_api.hpp"

namespace {

using vq_test::Tarray;

template <typename T>
class TarrayAlloc : public testing::Test {};
TYPED_TEST_SUITE(TarrayAlloc, vq_test::Tarray_Types, vq_test::Tarray_Names);

// Elements 1, 2, 3, ... (wrapping in the small members, which the tests keep below 256).
template <typename T>
std::vector<T> ramp(size_t n)
{
  std::vector<T> v(n);
  std::iota(v.begin(), v.end(), T(1));
  return v;
}

TYPED_TEST(TarrayAlloc, ZeroOrNegativeSizesGiveNull)
{
  using A = Tarray<TypeParam>;
  EXPECT_EQ(nullptr, A::malloc(0));
  EXPECT_EQ(nullptr, A::calloc(0));
  const int dims2[][2] = {{0, 5}, {5, 0}, {0, 0}, {-1, 5}, {-2, -3}};
  for (const auto &d : dims2) {
    EXPECT_EQ(nullptr, A::malloc2(d[0], d[1])) << d[0] << " x " << d[1];
  }
  const int dims3[][3] = {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}, {2, -2, -2}};
  for (const auto &d : dims3) {
    EXPECT_EQ(nullptr, A::malloc3(d[0], d[1], d[2])) << d[0] << " x " << d[1] << " x " << d[2];
  }
  // Sizes whose byte count does not fit come back as null instead of a short buffer.
  EXPECT_EQ(nullptr, A::malloc(SIZE_MAX));
  EXPECT_EQ(nullptr, A::calloc(SIZE_MAX));
  EXPECT_EQ(nullptr, A::malloc3(INT_MAX, INT_MAX, INT_MAX));
  if constexpr (sizeof(TypeParam) > 1) {
    // length * size wraps to a small byte count that malloc would grant.
    const size_t wraps = SIZE_MAX / sizeof(TypeParam) + 2;
    EXPECT_EQ(nullptr, A::malloc(wraps));
    EXPECT_EQ(nullptr, A::calloc(wraps));
    const TypeParam src[2] = {};
    EXPECT_EQ(nullptr, A::copy(src, wraps));
  }
}

TYPED_TEST(TarrayAlloc, AllocatesTheWholeProduct)
{
  using T = TypeParam;
  using A = Tarray<T>;
  struct Case {
    T *array;
    size_t length;
  } const cases[] = {
      {A::malloc(7), 7},
      {A::calloc(7), 7},
      {A::malloc2(3, 4), 12},
      {A::malloc3(2, 3, 4), 24},
  };
  for (const Case &c : cases) {
    ASSERT_NE(nullptr, c.array);
    // Writing every element: a short buffer fails under the address sanitizer.
    for (size_t i = 0; i < c.length; ++i) {
      c.array[i] = T(1);
    }
    free(c.array);
  }
  T *z = A::calloc(9);
  ASSERT_NE(nullptr, z);
  const std::vector<T> zeros(9, T(0));
  EXPECT_TRUE(vq_test::volumes_equal(zeros.data(), z, 9, 1));
  free(z);
}

TYPED_TEST(TarrayAlloc, CopyIsIndependent)
{
  using T = TypeParam;
  using A = Tarray<T>;
  std::vector<T> d = ramp<T>(5);
  T *c = A::copy(d.data(), d.size());
  ASSERT_NE(nullptr, c);
  d[0] = T(9);
  const std::vector<T> expected = ramp<T>(5);
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), c, 5, 1));
  free(c);
  // A zero-length copy is whatever malloc(0) gives, to be freed.
  free(A::copy(d.data(), 0));
}

TYPED_TEST(TarrayAlloc, CleanEdge3)
{
  using T = TypeParam;
  using A = Tarray<T>;
  // 5 x 4 x 2; 'o' keeps its value, '.' is cleared, per plane, rows from y = 0.
  struct Case {
    int margin;
    const char *plane;
  } const cases[] = {
    {1, "....."
        "....."
        "..oo."
        "....."},
    {0, "....."
        ".oooo"
        ".oooo"
        ".oooo"},
    {2, "....."
        "....."
        "....."
        "....."},
    {-1, "ooooo"
         "ooooo"
         "ooooo"
         "ooooo"},
  };
  for (const Case &c : cases) {
    std::vector<T> d = ramp<T>(40);
    std::vector<T> expected = ramp<T>(40);
    for (size_t i = 0; i < 40; ++i) {
      if (c.plane[i % 20] == '.') {
        expected[i] = T(0);
      }
    }
    A::clean_edge3(d.data(), 5, 4, 2, c.margin);
    EXPECT_TRUE(vq_test::volumes_equal(expected.data(), d.data(), 5, 4, 2)) << "margin " << c.margin;
  }
}

TYPED_TEST(TarrayAlloc, Copies)
{
  using T = TypeParam;
  using A = Tarray<T>;
  const std::vector<T> src = ramp<T>(8);

  std::vector<T> d(8, T(0));
  EXPECT_EQ(d.data(), A::cpy(d.data(), src.data(), 3, 2));
  EXPECT_EQ((std::vector<T>{0, 0, 0, 1, 2, 0, 0, 0}), d);

  // A 2 x 2 block at column 1, row 2 of a 4 x 4 array: elements 9, 10, 13 and 14.
  d.assign(16, T(0));
  EXPECT_EQ(d.data(), A::cpy2(d.data(), src.data(), 4, 4, 2, 2, 1, 2));
  std::vector<T> expected(16, T(0));
  expected[9] = 1;
  expected[10] = 2;
  expected[13] = 3;
  expected[14] = 4;
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), d.data(), 4, 4));

  // A 2 x 2 x 2 block at (1, 1, 1) of a 4 x 3 x 3 array.
  d.assign(36, T(0));
  EXPECT_EQ(d.data(), A::cpy3(d.data(), src.data(), 4, 3, 3, 2, 2, 2, 1, 1, 1));
  expected.assign(36, T(0));
  const size_t at[] = {17, 18, 21, 22, 29, 30, 33, 34};
  for (size_t k = 0; k < 8; ++k) {
    expected[at[k]] = src[k];
  }
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), d.data(), 4, 3, 3));
}

// Destination offsets beyond 2^31 elements: the index products are formed in 64 bits. The
// destination is 4 GiB of untouched anonymous memory, of which only the written pages are used.
TEST(TarrayAllocLarge, BlockCopyOffsetsPast32Bits)
{
  const int width1 = 65536;
  const int height1 = 65536;
  const size_t size = size_t{width1} * height1 + 16;
  void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) {
    GTEST_SKIP() << "no room for a 4 GiB mapping";
  }
  vq_uint8 *d = static_cast<vq_uint8 *>(map);
  const vq_uint8 block[] = {7, 8};
  u8arraycpy2(d, block, width1, height1, 2, 1, 3, height1 - 1);
  const size_t at2 = size_t{width1} * (height1 - 1) + 3;
  EXPECT_EQ(7, d[at2]);
  EXPECT_EQ(8, d[at2 + 1]);
  // Planes of width1 x 1 elements, the block in plane height1.
  u8arraycpy3(d, block, width1, 1, height1 + 1, 2, 1, 1, 5, 0, height1);
  const size_t at3 = size_t{width1} * height1 + 5;
  EXPECT_EQ(7, d[at3]);
  EXPECT_EQ(8, d[at3 + 1]);
  munmap(map, size);
}

}  // namespace
