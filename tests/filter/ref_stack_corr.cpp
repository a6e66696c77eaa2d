// Stack correlation and normalised correlation against scipy.signal.correlate and numpy on seeded
// random stacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corr_api.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vqp_stack_corr.hpp"

namespace {

using vq_test::Corr_Matrix_Ptr;
using vq_test::Corr_Member;
using vq_test::Stack_Ptr;

const char *dtype_of(const Stack *s)
{
  switch (s->kind) {
    case GREY: return "uint8";
    case GREY16: return "uint16";
    case FLOAT32: return "float32";
    default: return "float64";
  }
}

std::vector<double> reference(const char *cmd, const Stack *s1, const Stack *s2, std::vector<std::string> extra = {})
{
  EXPECT_TRUE(vq_test::write_file("v1.bin", s1->array, vq_test::voxel_count(s1) * s1->kind));
  EXPECT_TRUE(vq_test::write_file("v2.bin", s2->array, vq_test::voxel_count(s2) * s2->kind));
  std::vector<std::string> args{cmd,
                                dtype_of(s1), std::to_string(s1->width), std::to_string(s1->height),
                                std::to_string(s1->depth), "v1.bin",
                                dtype_of(s2), std::to_string(s2->width), std::to_string(s2->height),
                                std::to_string(s2->depth), "v2.bin", "out.bin"};
  args.insert(args.end(), extra.begin(), extra.end());
  EXPECT_EQ(0, vq_test::run_python("filter/ref_stack_corr.py", args));
  const std::string bytes = vq_test::read_file("out.bin");
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

// A random stack with about a third of its voxels 0, so that foreground masks matter.
template <typename T>
Stack_Ptr sparse_stack(int w, int h, int d, uint32_t seed)
{
  Stack_Ptr s = vq_test::random_stack<T>(w, h, d, seed, 1.0, 250.0);
  std::mt19937 rng(seed + 1000);
  T *p = vq_test::voxels<T>(s.get());
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    if (rng() % 3 == 0) {
      p[i] = 0;
    }
  }
  return s;
}

// Voxels that grid position i covers.
size_t covered(const Stack *s1, const Stack *s2, size_t i)
{
  const int64_t p[3] = {s1->width, s1->height, s1->depth}, q[3] = {s2->width, s2->height, s2->depth};
  int64_t at = static_cast<int64_t>(i), n = 1;
  for (int a = 0; a < 3; ++a) {
    const int64_t g = p[a] + q[a] - 1, t = at % g;
    at /= g;
    n *= std::min(t, p[a] - 1) - std::max<int64_t>(t - (q[a] - 1), 0) + 1;
  }
  return static_cast<size_t>(n);
}

template <typename E>
class StackCorrReference : public testing::Test {};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(StackCorrReference, Members);

struct Pair {
  Stack_Ptr s1, s2;
};

std::vector<Pair> pairs()
{
  std::vector<Pair> v;
  v.push_back({sparse_stack<uint8_t>(9, 8, 5, 1), sparse_stack<uint16_t>(7, 10, 4, 2)});
  v.push_back({sparse_stack<float>(6, 7, 6, 3), sparse_stack<double>(11, 5, 3, 4)});
  v.push_back({sparse_stack<uint16_t>(12, 3, 2, 5), sparse_stack<uint8_t>(4, 9, 7, 6)});
  return v;
}

TYPED_TEST(StackCorrReference, GridSumsEqualScipyCorrelate)
{
  using A = Corr_Member<TypeParam>;
  for (const Pair &pr : pairs()) {
    Stack *s1 = pr.s1.get(), *s2 = pr.s2.get();
    int start[3] = {0, 0, 0};
    int end[3] = {s1->width + s2->width - 2, s1->height + s2->height - 2, s1->depth + s2->depth - 2};
    TypeParam *got = A::part(s1, s2, start, end);
    const std::vector<double> want = reference("corr", s1, s2);
    double scale = 0;
    for (double w : want) {
      scale = std::max(scale, std::fabs(w));
    }
    const bool integral = s1->kind <= GREY16 && s2->kind <= GREY16;
    // Integer products sum exactly in double; float sums round.
    const double tol = std::is_same_v<TypeParam, double> ? (integral ? 0.0 : 1e-12 * scale) : 2e-6 * scale;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_NEAR(want[i], got[i], tol) << "kinds " << s1->kind << "," << s2->kind << " index " << i;
    }
    free(got);
  }
}

// The normalised box over the whole grid, unscored and with the 32-voxel score.
TYPED_TEST(StackCorrReference, NormalisedBoxEqualsNumpy)
{
  using A = Corr_Member<TypeParam>;
  for (const Pair &pr : pairs()) {
    Stack *s1 = pr.s1.get(), *s2 = pr.s2.get();
    int start[3] = {0, 0, 0};
    int end[3] = {s1->width + s2->width - 2, s1->height + s2->height - 2, s1->depth + s2->depth - 2};
    std::vector<double> r = reference("ncc", s1, s2, {"0", "0"});
    r.pop_back();
    for (int std : {0, 1}) {
      Corr_Matrix_Ptr<TypeParam> m(A::normcorr_part(s1, s2, std, start, end));
      for (size_t i = 0; i < r.size(); ++i) {
        const double n = static_cast<double>(covered(s1, s2, i));
        double want = r[i];
        if (std != 0) {
          want = n < 32 ? 0 : r[i] * std::sqrt((n - 2) / (1.0001 - r[i] * r[i]));
        }
        if (std::is_same_v<TypeParam, float> && n < 32) {
          continue;
        }
        const double tol = std::is_same_v<TypeParam, float> ? 1e-3 : 1e-9;
        ASSERT_NEAR(want, m->array[i], tol * (1 + std::fabs(want))) << "std " << std << " index " << i << " covering " << n;
      }
    }
  }
}

// The whole-grid normalisation and its overlap rules, run with a direct whole-grid correlation in
// place of the transform.
template <typename E>
E *direct_grid(Stack *s1, Stack *s2)
{
  int start[3] = {0, 0, 0};
  int end[3] = {s1->width + s2->width - 2, s1->height + s2->height - 2, s1->depth + s2->depth - 2};
  return Corr_Member<E>::part(s1, s2, start, end);
}

TYPED_TEST(StackCorrReference, WholeGridNormalisationEqualsNumpy)
{
  struct Case {
    int std;
    bool white;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {5, false}, {12, false}, {0, true}, {1, true}};
  for (const Pair &pr : pairs()) {
    Stack *s1 = pr.s1.get(), *s2 = pr.s2.get();
    for (const Case &c : cases) {
      std::vector<double> want = reference("ncc", s1, s2, {std::to_string(c.std), c.white ? "1" : "0"});
      const double best = want.back();
      want.pop_back();
      TypeParam mx = -100;
      Corr_Matrix_Ptr<TypeParam> m(vq::normcorr_stack<TypeParam>(s1, s2, c.std, &mx, c.white, direct_grid<TypeParam>));
      const bool scored = c.white ? c.std != 0 : c.std > 0;
      for (size_t i = 0; i < want.size(); ++i) {
        // The running block sums of real values leave residues that swamp the deviation of a few
        // voxels (a flat pair of voxels gives a tiny non-zero value instead of 0).
        if (covered(s1, s2, i) < (std::is_same_v<TypeParam, float> ? 64u : 8u)) {
          continue;
        }
        const double tol = std::is_same_v<TypeParam, float> ? 2e-3 : 1e-9;
        ASSERT_NEAR(want[i], m->array[i], tol * (1 + std::fabs(want[i])))
            << "std " << c.std << " white " << c.white << " index " << i << " covering " << covered(s1, s2, i);
      }
      if (scored) {
        EXPECT_NEAR(best, mx, (std::is_same_v<TypeParam, float> ? 1e-3 : 1e-9)) << "std " << c.std << " white " << c.white;
      } else {
        EXPECT_EQ(TypeParam{-100}, mx) << "max_corr set without scoring";
      }
    }
  }
}

}  // namespace

namespace {

template <typename E>
typename Corr_Member<E>::matrix *direct_normcorr(Stack *s1, Stack *s2, int std, E *max_corr)
{
  return vq::normcorr_stack<E>(s1, s2, std, max_corr, false, direct_grid<E>);
}

// The registration's window table per axis (p, q the sizes of stack1 and stack2), and the largest
// value inside it, the first in x-fastest order among equals, found by a scan of the whole grid.
TYPED_TEST(StackCorrReference, AlignmentTakesTheFirstLargestValueInItsWindow)
{
  const int configs[][3] = {{2, 2, 2}, {0, 0, 0}, {1, -1, 0}, {-1, 1, 5}, {0, 1, -1}};
  for (const Pair &pr : pairs()) {
    Stack *s1 = pr.s1.get(), *s2 = pr.s2.get();
    const int p[3] = {s1->width, s1->height, s1->depth}, q[3] = {s2->width, s2->height, s2->depth};
    Corr_Matrix_Ptr<TypeParam> grid(direct_normcorr<TypeParam>(s1, s2, 3, nullptr));
    for (const auto &config : configs) {
      int lo[3], hi[3];
      for (int a = 0; a < 3; ++a) {
        const int mid = std::min(p[a] / 2, q[a] / 2);
        const int far = std::max(q[a] - 1 + p[a] / 2, p[a] - 1 + q[a] / 2);
        lo[a] = config[a] == 0 ? mid : config[a] == 1 ? far : 0;
        hi[a] = config[a] == 0 ? far : config[a] == -1 ? mid : p[a] + q[a] - 2;
      }
      double best = -INFINITY;
      int where[3] = {-1, -1, -1};
      for (int z = lo[2]; z <= hi[2]; ++z) {
        for (int y = lo[1]; y <= hi[1]; ++y) {
          for (int x = lo[0]; x <= hi[0]; ++x) {
            const double v = grid->array[(static_cast<size_t>(z) * grid->dim[1] + y) * grid->dim[0] + x];
            if (v > best) {
              best = v;
              where[0] = x, where[1] = y, where[2] = z;
            }
          }
        }
      }
      int offset[3] = {-9, -9, -9};
      const bool whole = config[0] == 2;
      const TypeParam got = vq::align_stack<TypeParam>(s1, s2, whole ? nullptr : config, offset, nullptr,
                                                       direct_normcorr<TypeParam>);
      EXPECT_EQ(static_cast<TypeParam>(best), got) << config[0] << config[1] << config[2];
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(where[a], offset[a]) << "config " << config[0] << "," << config[1] << "," << config[2] << " axis " << a;
      }
    }
  }
}

}  // namespace
