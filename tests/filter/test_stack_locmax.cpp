// Local-maximum regions against plateau labelling, and the edge cases of the flood.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include "compare.hpp"
#include "neighbor_oracle.hpp"
#include "stack_support.hpp"
#include "vq_stack.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Regional maxima by definition: label each plateau of equal value, keep it when no neighbour of
// any member is strictly brighter and its value is a candidate (non-zero, or above 0 for reals).
template <typename T>
std::vector<uint8_t> plateau_maxima(const Stack *s, int conn)
{
  const int w = s->width, h = s->height, d = s->depth;
  const T *p = voxels<T>(s);
  const size_t n = vq_test::voxel_count(s);
  std::vector<uint8_t> out(n, 0);
  std::vector<int> label(n, -1);
  int next = 0;
  for (size_t seed = 0; seed < n; ++seed) {
    if (label[seed] >= 0) {
      continue;
    }
    std::vector<size_t> members{seed};
    label[seed] = next;
    bool brighter = false;
    for (size_t k = 0; k < members.size(); ++k) {
      const size_t i = members[k];
      const int x = int(i % w), y = int(i / w % h), z = int(i / (size_t(w) * h));
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy, nz = z + dz;
            if (!vq_test::neighbor_member(conn, dx, dy, dz) || nx < 0 || ny < 0 || nz < 0 || nx >= w || ny >= h || nz >= d) {
              continue;
            }
            const size_t j = (size_t(nz) * h + ny) * w + nx;
            if (p[j] > p[i]) {
              brighter = true;
            } else if (p[j] == p[i] && label[j] < 0) {
              label[j] = next;
              members.push_back(j);
            }
          }
        }
      }
    }
    const T v = p[seed];
    const bool candidate = std::is_integral_v<T> ? v != 0 : v > 0;
    for (size_t i : members) {
      out[i] = !brighter && candidate;
    }
    ++next;
  }
  return out;
}

template <typename T>
class StackLocmaxRegion : public vq_test::Pool_Balanced_Test {};
using Kinds = testing::Types<uint8_t, uint16_t, float, double>;
TYPED_TEST_SUITE(StackLocmaxRegion, Kinds);

TYPED_TEST(StackLocmaxRegion, EqualsPlateauLabelling)
{
  std::mt19937 rng(17);
  const int shapes[][3] = {{23, 19, 7}, {1, 1, 1}, {5, 1, 1}, {16, 9, 1}, {3, 4, 5}};
  for (const auto &shape : shapes) {
    Stack_Ptr s(Make_Stack(vq_test::kind_of<TypeParam>(), shape[0], shape[1], shape[2]));
    TypeParam *p = voxels<TypeParam>(s.get());
    // Few levels, so that plateaus form, and some values at or below 0 for the real kinds.
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      p[i] = static_cast<TypeParam>(std::uniform_int_distribution<int>(std::is_integral_v<TypeParam> ? 0 : -1, 4)(rng));
    }
    for (int conn : {4, 8, 6, 18, 26}) {
      Stack_Ptr r(Stack_Locmax_Region(s.get(), conn));
      ASSERT_EQ(GREY, r->kind);
      const std::vector<uint8_t> expected = plateau_maxima<TypeParam>(s.get(), conn);
      EXPECT_TRUE(vq_test::volumes_equal(expected.data(), r->array, size_t(shape[0]), size_t(shape[1]), size_t(shape[2])))
          << "conn " << conn;
    }
  }
}

// Mostly background, as a distance map is: rows wider than the first pass's chunks of 256, many
// chunks without a candidate beside chunks with one, plateaus across a chunk boundary (x 256 / 257)
// and across rows and planes, on the faces too.
TYPED_TEST(StackLocmaxRegion, SparseInputsEqualPlateauLabelling)
{
  std::mt19937 rng(29);
  const int shapes[][3] = {{600, 7, 5}, {520, 3, 3}, {1030, 4, 1}};
  for (size_t c = 0; c < 3; ++c) {
    const int *shape = shapes[c];
    Stack_Ptr s(Make_Stack(vq_test::kind_of<TypeParam>(), shape[0], shape[1], shape[2]));
    TypeParam *p = voxels<TypeParam>(s.get());
    const size_t n = vq_test::voxel_count(s.get());
    for (size_t i = 0; i < n; ++i) {
      p[i] = 0;
    }
    // Runs of 1 .. 6 voxels of one level 1 .. 3 here and there; the real kinds also get runs below 0.
    for (size_t i = 0; i < n; i += 40 + std::uniform_int_distribution<size_t>(0, 300)(rng)) {
      const int len = std::uniform_int_distribution<int>(1, 6)(rng);
      const int level = std::uniform_int_distribution<int>(std::is_integral_v<TypeParam> ? 1 : -1, 3)(rng);
      for (size_t k = i; k < i + static_cast<size_t>(len) && k < n; ++k) {
        p[k] = static_cast<TypeParam>(level);
      }
    }
    // A plateau of 2 across the boundary of the first two chunks of row 1, plane 0, with a
    // brighter voxel beside it in the next row in the first case only.
    const size_t row = static_cast<size_t>(shape[0]);
    for (size_t x = 250; x < 262; ++x) {
      p[row + x] = static_cast<TypeParam>(2);
    }
    if (c == 0) {
      p[2 * row + 258] = static_cast<TypeParam>(3);
    }
    for (int conn : {4, 8, 6, 18, 26}) {
      Stack_Ptr r(Stack_Locmax_Region(s.get(), conn));
      const std::vector<uint8_t> expected = plateau_maxima<TypeParam>(s.get(), conn);
      EXPECT_TRUE(vq_test::volumes_equal(expected.data(), r->array, size_t(shape[0]), size_t(shape[1]), size_t(shape[2])))
          << "conn " << conn << ", " << shape[0] << " x " << shape[1] << " x " << shape[2];
      size_t set = 0;
      for (size_t i = 0; i < n; ++i) {
        set += r->array[i];
      }
      EXPECT_GT(set, 0u) << "no maximum: the case tests nothing";
    }
  }
}

// The two passes written out: first pass queues every candidate with a strictly brighter
// neighbour, second pass floods from the queue to set neighbours of at most the taken value.
template <typename T>
std::vector<uint8_t> two_passes(const Stack *s, int conn)
{
  const int w = s->width, h = s->height, d = s->depth;
  const T *p = voxels<T>(s);
  const size_t n = vq_test::voxel_count(s);
  std::vector<uint8_t> out(n, 1);
  int offsets[26], flags[26];
  Stack_Neighbor_Offset(conn, w, h, offsets);
  std::queue<size_t> q;
  size_t i = 0;
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x, ++i) {
        const T v = p[i];
        if (!(std::is_integral_v<T> ? v != 0 : v > 0)) {
          out[i] = 0;
          continue;
        }
        const int inside = Stack_Neighbor_Bound_Test_S(conn, w - 1, h - 1, d - 1, x, y, z, flags);
        (void)inside;
        for (int j = 0; j < conn; ++j) {
          if (flags[j] && p[i + offsets[j]] > v) {
            q.push(i);
            out[i] = 0;
            break;
          }
        }
      }
    }
  }
  while (!q.empty()) {
    const size_t c = q.front();
    q.pop();
    Stack_Neighbor_Bound_Test_S(conn, w - 1, h - 1, d - 1, int(c % w), int(c / w % h), int(c / (size_t(w) * h)), flags);
    for (int j = 0; j < conn; ++j) {
      const size_t m = c + offsets[j];
      if (flags[j] && out[m] == 1 && p[m] <= p[c]) {
        out[m] = 0;
        q.push(m);
      }
    }
  }
  return out;
}

TYPED_TEST(StackLocmaxRegion, EqualsTheTwoPassesWithSpecialValues)
{
  std::mt19937 rng(29);
  const char *more = getenv("VQ_LOCMAX_ROUNDS");
  const int rounds = more != nullptr ? atoi(more) : 4;
  // Rows longer than one interior chunk, flat stacks, two planes, single rows and columns, one
  // voxel.
  // Stacks without voxels last.
  const int shapes[][3] = {{600, 3, 3}, {520, 4, 4}, {257, 4, 2}, {1, 9, 4}, {7, 1, 5}, {2, 2, 2},
                           {300, 5, 1}, {4, 4, 4}, {1, 1, 1}, {0, 3, 2}, {3, 0, 2}, {4, 4, 0}};
  using L = std::numeric_limits<TypeParam>;
  std::vector<TypeParam> levels{TypeParam(0), TypeParam(1), TypeParam(2), L::max(), TypeParam(L::max() - 1)};
  if constexpr (!std::is_integral_v<TypeParam>) {
    levels.insert(levels.end(), {L::quiet_NaN(), L::infinity(), -L::infinity(), TypeParam(-0.0), TypeParam(-1),
                                 L::denorm_min()});
  }
  for (const auto &shape : shapes) {
    for (int round = 0; round < rounds; ++round) {
      Stack_Ptr s(Make_Stack(vq_test::kind_of<TypeParam>(), shape[0], shape[1], shape[2]));
      TypeParam *p = voxels<TypeParam>(s.get());
      // Round 0 few levels (plateaus), later rounds mostly one level with special values sprinkled.
      for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
        const size_t k = std::uniform_int_distribution<size_t>(0, levels.size() - 1)(rng);
        p[i] = round == 0 || std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? levels[k] : levels[round % 3];
      }
      for (int conn : {4, 8, 6, 18, 26}) {
        Stack_Ptr r(Stack_Locmax_Region(s.get(), conn));
        const std::vector<uint8_t> expected = two_passes<TypeParam>(s.get(), conn);
        EXPECT_TRUE(vq_test::volumes_equal(expected.data(), r->array, size_t(shape[0]), size_t(shape[1]), size_t(shape[2])))
            << "conn " << conn << " shape " << shape[0] << "x" << shape[1] << "x" << shape[2] << " round " << round;
      }
    }
  }
}

TEST(StackLocmaxRegionCases, Table)
{
  struct Case {
    const char *name;
    std::vector<uint8_t> values;  // 3 x 3 x 1
    int conn;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"one bright voxel", {1, 1, 1, 1, 5, 1, 1, 1, 1}, 26, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"two-voxel plateau", {1, 1, 1, 5, 5, 1, 1, 1, 1}, 26, {0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {"plateau touching a 6", {1, 1, 1, 5, 5, 6, 5, 1, 1}, 8, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"diagonal 6 seen by 8 only", {1, 1, 6, 5, 5, 1, 5, 1, 1}, 4, {0, 0, 1, 1, 1, 0, 1, 0, 0}},
      {"diagonal 6 with 8", {1, 1, 6, 5, 5, 1, 5, 1, 1}, 8, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"constant", {3, 3, 3, 3, 3, 3, 3, 3, 3}, 6, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"zeros", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 18, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Stack_Ptr s(Make_Stack(GREY, 3, 3, 1));
    std::copy(c.values.begin(), c.values.end(), s->array);
    Stack_Ptr r(Stack_Locmax_Region(s.get(), c.conn));
    EXPECT_EQ(c.expected, std::vector<uint8_t>(r->array, r->array + 9)) << c.name;
  }
}

TEST(StackLocmaxRegionCases, NegativeFloatsAndColor)
{
  Stack_Ptr f(Make_Stack(FLOAT32, 4, 1, 1));
  const float v[4] = {-1.0f, -0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
  std::copy(v, v + 4, voxels<float>(f.get()));
  Stack_Ptr r(Stack_Locmax_Region(f.get(), 6));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(r->array, r->array + 4));

  Stack_Ptr c(Make_Stack(COLOR, 2, 2, 1));
  testing::internal::CaptureStderr();
  Stack_Ptr rc(Stack_Locmax_Region(c.get(), 8));
  EXPECT_EQ("Fatal error: Unsupported stack kind.\nFatal error: Unsupported stack kind.\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1}), std::vector<uint8_t>(rc->array, rc->array + 4));
  EXPECT_DEATH(Stack_Locmax_Region(f.get(), 7), "data value");
}

}  // namespace
