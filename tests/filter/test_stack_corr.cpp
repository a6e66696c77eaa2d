// Stack correlation over boxes of the correlation grid, its normalised form, the registration's
// fine search, and the operations that end at the missing Fourier transform.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corr_api.hpp"
#include "naive_stack_corr.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_fmatrix.h"
#include "vq_mxutils.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::Corr_Matrix_Ptr;
using vq_test::Corr_Member;
using vq_test::Stack_Ptr;
using vq_test::voxels;

// Builds a stack whose voxel type T decides its kind and copies the values in array order, x
// fastest, then y, then z. The list must hold no more than w * h * d values, since the loop runs
// over the list and not over the stack. Each value is cast to T, so fractions are lost for the
// integer kinds.
template <typename T>
Stack_Ptr stack_of(int w, int h, int d, const std::vector<double> &values)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<T>(), w, h, d));
  for (size_t i = 0; i < values.size(); ++i) {
    voxels<T>(s.get())[i] = static_cast<T>(values[i]);
  }
  return s;
}

// Owns an array that must be released with free(), as the box correlations return it. Copying is
// deleted because two owners would free the same pointer twice. A null pointer is fine here, so a
// test can wrap the result first and check it afterwards.
template <typename E>
struct Owned_Array {
  E *p;
  explicit Owned_Array(E *a) : p(a) {}
  ~Owned_Array() { free(p); }
  Owned_Array(const Owned_Array &) = delete;
  Owned_Array &operator=(const Owned_Array &) = delete;
};

// Compares representations instead of values: 0.0 and -0.0 count as different, although == would
// call them equal. Two NaNs count as the same whatever their payload, although == would call them
// different.
bool same_bits(double a, double b)
{
  return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}
bool same_bits(float a, float b)
{
  return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

// Runs each typed test inside two balance checks. SetUp starts the base class's check and then
// notes how many matrices are in use. TearDown compares that count first and closes the base check
// last, so the two nest. A test must therefore release its matrices and stacks before its body
// ends, which the owning pointers do.
template <typename E>
class StackCorr : public vq_test::Pool_Balanced_Test {
 protected:
  using A = Corr_Member<E>;
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    // Taken as a baseline instead of assuming zero, so matrices already in use before the test do
    // not count against it.
    matrices_ = A::usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(matrices_, A::usage()) << "matrices left in use";
    Pool_Balanced_Test::TearDown();
  }

  // Correlate_Stack_Part of the member against the naive definition, bit for bit.
  void expect_part_matches(Stack *s1, Stack *s2, std::vector<int> start, std::vector<int> end, const char *what)
  {
    // The vectors are taken by value, so data() gives this call its own writable box arrays and a
    // caller can pass brace lists. A failed ASSERT below leaves only this helper; the calling test
    // carries on with its next box.
    Owned_Array<E> got(A::part(s1, s2, start.data(), end.data()));
    ASSERT_NE(nullptr, got.p) << what;
    const std::vector<E> want = vq_test::naive_correlate_part<E>(s1, s2, start.data(), end.data());
    for (size_t i = 0; i < want.size(); ++i) {
      // The index, with the wanted and actual values, is printed because sums that differ only in
      // the last bits may look alike in the output.
      ASSERT_TRUE(same_bits(want[i], got.p[i])) << what << ": index " << i << " want " << want[i] << " got " << got.p[i];
    }
  }

 private:
  int matrices_ = 0;
};

using Members = testing::Types<float, double>;
// Each TYPED_TEST below runs once with float and once with double. The element type selects the
// matching family of library functions through Corr_Member, so a test body has to hold for both
// precisions or branch on TypeParam.
TYPED_TEST_SUITE(StackCorr, Members);

TYPED_TEST(StackCorr, SmallBoxesGiveTheDefinedSums)
{
  using A = Corr_Member<TypeParam>;
  // Sizes and voxels of both stacks, the inclusive box from start to end, and the sums wanted for
  // the box's positions with x fastest.
  struct Case {
    const char *what;
    int w1, h1, d1;
    std::vector<double> v1;
    int w2, h2, d2;
    std::vector<double> v2;
    std::vector<int> start, end;
    std::vector<double> want;
  };
  // Along an axis the grid has w1 + w2 - 1 positions, and the zero shift lies at w1 - 1. For the
  // rows {1, 2, 3} and {4, 5, 6}, position 0 pairs only 3 with 4 and gives 12, position 1 gives
  // 2*4 + 3*5 = 23, position 2 is the zero shift with 4 + 10 + 18 = 32, then come 1*5 + 2*6 = 17
  // and 1*6 = 6. Positions off the grid have no overlap and must give 0.
  const Case cases[] = {
      {"one voxel each", 1, 1, 1, {3}, 1, 1, 1, {4}, {0, 0, 0}, {0, 0, 0}, {12}},
      {"rows of three, whole grid", 3, 1, 1, {1, 2, 3}, 3, 1, 1, {4, 5, 6}, {0, 0, 0}, {4, 0, 0}, {12, 23, 32, 17, 6}},
      {"rows of three, zero shift only", 3, 1, 1, {1, 2, 3}, 3, 1, 1, {4, 5, 6}, {2, 0, 0}, {2, 0, 0}, {32}},
      {"rows of three, box beyond both ends", 3, 1, 1, {1, 2, 3}, 3, 1, 1, {4, 5, 6}, {-2, 0, 0}, {6, 0, 0},
       {0, 0, 12, 23, 32, 17, 6, 0, 0}},
      {"unequal rows", 2, 1, 1, {1, 2}, 3, 1, 1, {4, 5, 6}, {0, 0, 0}, {3, 0, 0}, {8, 14, 17, 6}},
      {"columns", 1, 2, 1, {1, 2}, 1, 2, 1, {3, 4}, {0, 0, 0}, {0, 2, 0}, {6, 11, 4}},
      {"planes", 1, 1, 2, {1, 2}, 1, 1, 2, {3, 4}, {0, 0, 0}, {0, 0, 2}, {6, 11, 4}},
      {"2x2 planes, zero shift", 2, 2, 1, {1, 2, 3, 4}, 2, 2, 1, {5, 6, 7, 8}, {1, 1, 0}, {1, 1, 0}, {70}},
      {"box outside the grid on one axis", 2, 2, 1, {1, 2, 3, 4}, 2, 2, 1, {5, 6, 7, 8}, {0, 0, 1}, {2, 2, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Stack_Ptr s1 = stack_of<uint8_t>(c.w1, c.h1, c.d1, c.v1);
    Stack_Ptr s2 = stack_of<uint8_t>(c.w2, c.h2, c.d2, c.v2);
    std::vector<int> start = c.start, end = c.end;
    Owned_Array<TypeParam> got(A::part(s1.get(), s2.get(), start.data(), end.data()));
    ASSERT_NE(nullptr, got.p) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      // Exact equality is right here: the sums are small whole numbers, which float and double
      // both represent exactly.
      EXPECT_EQ(static_cast<TypeParam>(c.want[i]), got.p[i]) << c.what << " index " << i;
    }
  }
}

// Every pair of kinds, boxes at the centre, the corners and across the border of the grid, and
// sizes that leave part blocks of positions on every axis.
TYPED_TEST(StackCorr, EveryKindPairMatchesTheDefinitionBitForBit)
{
  // The sizes 13 x 9 x 5 and 11 x 10 x 4 differ on each axis, so swapped axes or swapped stacks
  // would show. Their grid is 23 x 18 x 8 with the zero shift at (12, 8, 4). The floating kinds
  // also hold negative values, so terms can cancel and the order of summation shows in the last
  // bits.
  std::vector<Stack_Ptr> s1s, s2s;
  s1s.push_back(vq_test::random_stack<uint8_t>(13, 9, 5, 1));
  s1s.push_back(vq_test::random_stack<uint16_t>(13, 9, 5, 2));
  s1s.push_back(vq_test::random_stack<float>(13, 9, 5, 3, -50.0, 50.0));
  s1s.push_back(vq_test::random_stack<double>(13, 9, 5, 4, -50.0, 50.0));
  s2s.push_back(vq_test::random_stack<uint8_t>(11, 10, 4, 5));
  s2s.push_back(vq_test::random_stack<uint16_t>(11, 10, 4, 6));
  s2s.push_back(vq_test::random_stack<float>(11, 10, 4, 7, -50.0, 50.0));
  s2s.push_back(vq_test::random_stack<double>(11, 10, 4, 8, -50.0, 50.0));
  struct Box {
    const char *what;
    std::vector<int> start, end;
  };
  // Both ends are inclusive. The whole grid therefore ends at (22, 17, 7), and the long row from
  // -4 to 26 holds 31 positions, four of them before the grid and four after it.
  const Box boxes[] = {
      {"around the zero shift", {10, 6, 2}, {14, 10, 6}},
      {"whole grid", {0, 0, 0}, {22, 17, 7}},
      {"first corner and beyond", {-3, -2, -1}, {2, 1, 1}},
      {"last corner and beyond", {19, 15, 6}, {25, 19, 9}},
      {"one position", {12, 8, 4}, {12, 8, 4}},
      {"a long row", {-4, 7, 3}, {26, 7, 3}},
  };
  for (size_t a = 0; a < s1s.size(); ++a) {
    for (size_t b = 0; b < s2s.size(); ++b) {
      for (const Box &box : boxes) {
        // The numeric kinds go into the message because all pairs share this one loop, and the box
        // name alone would not tell which pair failed.
        const std::string what = std::string(box.what) + ", kinds " + std::to_string(s1s[a]->kind) + " and " +
                                 std::to_string(s2s[b]->kind);
        this->expect_part_matches(s1s[a].get(), s2s[b].get(), box.start, box.end, what.c_str());
      }
    }
  }
}

// Infinities, NaN and negative zeros keep the definition's order: a term outside a position's
// overlap must not enter its sum, not even as 0 times infinity.
TYPED_TEST(StackCorr, SpecialValuesStayInTheirOverlaps)
{
  Stack_Ptr s1 = vq_test::random_stack<float>(17, 8, 3, 11, -3.0, 3.0);
  Stack_Ptr s2 = vq_test::random_stack<float>(19, 9, 3, 12, -3.0, 3.0);
  float *p1 = voxels<float>(s1.get());
  float *p2 = voxels<float>(s2.get());
  // The special voxels sit at corners and row ends, where many positions leave them out. The NaN
  // at x = 16 of stack1's first row meets stack2 only up to grid x = 18; from 19 on it has no
  // partner and must not reach the sum. The zeros matter because a stray product of zero and
  // infinity would be NaN.
  p1[0] = std::numeric_limits<float>::infinity();
  p1[16] = std::numeric_limits<float>::quiet_NaN();
  p1[17 * 8 * 3 - 1] = -0.0f;
  p1[5 * 17 + 9] = 0.0f;
  p2[19 * 9 * 3 - 1] = -std::numeric_limits<float>::infinity();
  p2[19 * 4 + 18] = 0.0f;
  p2[3] = -0.0f;
  // The stacks are 17 x 8 x 3 and 19 x 9 x 3, so the grid is 35 x 16 x 5 and its last position is
  // (34, 15, 4).
  this->expect_part_matches(s1.get(), s2.get(), {0, 0, 0}, {34, 15, 4}, "whole grid with specials");
  this->expect_part_matches(s1.get(), s2.get(), {14, 5, 1}, {22, 11, 3}, "middle with specials");
}

TYPED_TEST(StackCorr, EqualStacksAtZeroShiftSumTheirProducts)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint8_t>(20, 6, 3, 21);
  Stack_Ptr s2 = vq_test::random_stack<uint8_t>(20, 6, 3, 22);
  // For stacks of equal size the zero shift is at size - 1 on each axis, here 20 - 1, 6 - 1 and 3
  // - 1. Passing the same array as start and end asks for exactly that one position.
  int start[3] = {19, 5, 2};
  Owned_Array<TypeParam> got(A::part(s1.get(), s2.get(), start, start));
  double sum = 0;
  for (size_t i = 0; i < vq_test::voxel_count(s1.get()); ++i) {
    sum += static_cast<double>(voxels<uint8_t>(s1.get())[i]) * voxels<uint8_t>(s2.get())[i];
  }
  EXPECT_EQ(static_cast<TypeParam>(sum), got.p[0]);
}

TYPED_TEST(StackCorr, ColourStackWarnsAndGivesZeros)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr colour(Make_Stack(COLOR, 3, 2, 1));
  // 3 x 2 x 1 voxels of three bytes each make 18 bytes. They are set to a nonzero value so that
  // zeros in the result cannot simply come from zero input.
  memset(colour->array, 7, 18);
  Stack_Ptr grey = vq_test::random_stack<uint8_t>(3, 2, 1, 31);
  int start[3] = {0, 0, 0}, end[3] = {4, 2, 0};
  // The colour stack is tried as the first and as the second argument, since either one must
  // trigger the warning.
  for (int order = 0; order < 2; ++order) {
    // Cleared on each pass; otherwise the value set by the first order would let the second one
    // pass without setting anything.
    errno = 0;
    testing::internal::CaptureStderr();
    Owned_Array<TypeParam> got(order == 0 ? A::part(colour.get(), grey.get(), start, end)
                                          : A::part(grey.get(), colour.get(), start, end));
    EXPECT_EQ("Warning: exception thrown\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(EXCEPTION_THROWN, errno);
    ASSERT_NE(nullptr, got.p);
    // The grid is (3 + 3 - 1) x (2 + 2 - 1) x 1 = 15 positions, which is the whole box.
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(TypeParam{0}, got.p[i]) << "order " << order << " index " << i;
    }
  }
}

TYPED_TEST(StackCorr, InvalidBoxesGiveNull)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint8_t>(4, 4, 4, 41);
  struct Case {
    const char *what;
    int start[3], end[3];
  };
  // The first three boxes have an end before its start on one or two axes. The last is ordered
  // properly but spans 2^32 positions per axis, 2^96 in all, so a plain 64-bit product of the
  // extents would wrap; it too must be refused.
  const Case cases[] = {
      {"x inverted", {2, 0, 0}, {1, 3, 3}},
      {"two axes inverted", {2, 2, 0}, {1, 1, 3}},
      {"z inverted", {0, 0, 3}, {3, 3, 2}},
      {"beyond any memory", {INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MAX, INT_MAX}},
  };
  // Only the beginning of the output is fixed: the text after "Warning: " is left open. The
  // member's suffix is part of the expected name, so each precision must report itself.
  const std::string part = std::string("Correlate_Stack_Part_") + A::suffix + ": Invalid box.\nWarning: ";
  const std::string norm = std::string("Normcorr_Stack_Part_") + A::suffix + ": Invalid box.\nWarning: ";
  for (const Case &c : cases) {
    int start[3], end[3];
    memcpy(start, c.start, sizeof start);
    memcpy(end, c.end, sizeof end);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, A::part(s.get(), s.get(), start, end)) << c.what;
    // rfind with position 0 can match only at the very start, which makes this a starts-with test.
    EXPECT_EQ(0u, testing::internal::GetCapturedStderr().rfind(part, 0)) << c.what;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, A::normcorr_part(s.get(), s.get(), 1, start, end)) << c.what;
    EXPECT_EQ(0u, testing::internal::GetCapturedStderr().rfind(norm, 0)) << c.what;
  }
}

// Two rows of 2^30 + 1 voxels: the grid is 2^31 + 1 wide, beyond an int. Positions near either end
// pair a few voxels; only those are read.
TYPED_TEST(StackCorr, GridWiderThanAnIntIsAddressedIn64Bits)
{
  using A = Corr_Member<TypeParam>;
  // The grid is 2w - 1 = 2^31 + 1 positions wide, while w itself still fits an int.
  const int w = (1 << 30) + 1;
  Stack_Ptr s1(Make_Stack(GREY, w, 1, 1));
  Stack_Ptr s2(Make_Stack(GREY, w, 1, 1));
  ASSERT_NE(nullptr, s1.get());
  // Only the three voxels at either end take part in the boxes below. The ends of both stacks
  // carry different values, so a wrongly addressed voxel changes a sum.
  for (int i = 0; i < 3; ++i) {
    s1->array[i] = static_cast<uint8_t>(i + 1);
    s1->array[w - 1 - i] = static_cast<uint8_t>(10 + i);
    s2->array[i] = static_cast<uint8_t>(20 + i);
    s2->array[w - 1 - i] = static_cast<uint8_t>(30 + i);
  }
  // The middle voxels lie outside every overlap tested here; their nonzero values would show up if
  // one were paired by mistake.
  s1->array[w / 2] = 5;
  s2->array[w / 2] = 7;
  struct Case {
    int start, end;
    std::vector<double> want;
  };
  // Position t pairs s1[i] with s2[i + t - (w - 1)]; the last position of the grid is 2w - 2 =
  // 2^31, past INT_MAX, so the box ends at INT_MAX = 2w - 3.
  const Case cases[] = {
      {0, 2, {10.0 * 20, 10.0 * 21 + 11.0 * 20, 10.0 * 22 + 11.0 * 21 + 12.0 * 20}},
      {INT_MAX - 1, INT_MAX, {3.0 * 30 + 2.0 * 31 + 1.0 * 32, 2.0 * 30 + 1.0 * 31}},
  };
  // For position 2w - 4 the shift is w - 3, so s1[0], s1[1] and s1[2] meet the last three voxels
  // of stack2: 1*32 + 2*31 + 3*30. One position further, only s1[0] and s1[1] still have partners:
  // 1*31 + 2*30.
  for (const Case &c : cases) {
    int start[3] = {c.start, 0, 0}, end[3] = {c.end, 0, 0};
    Owned_Array<TypeParam> got(A::part(s1.get(), s2.get(), start, end));
    ASSERT_NE(nullptr, got.p);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(static_cast<TypeParam>(c.want[i]), got.p[i]) << "start " << c.start << " index " << i;
    }
  }
}

// The whole-grid forms refuse a grid an int cannot count along an axis before anything else.
TYPED_TEST(StackCorr, WholeGridWiderThanAnIntIsRefused)
{
  using A = Corr_Member<TypeParam>;
  const int w = (1 << 30) + 1;
  Stack_Ptr s1(Make_Stack(GREY, w, 1, 1));
  Stack_Ptr s2(Make_Stack(GREY, w, 1, 1));
  ASSERT_NE(nullptr, s1.get());
  // The leading ^ demands that the abort message be the first thing on stderr, so an earlier
  // message from another step would fail the match.
  const char *refused = "^Program aborted because of an error: data value error\n";
  EXPECT_DEATH(A::padstack(s1.get(), s2.get()), refused);
  EXPECT_DEATH(A::normcorr(s1.get(), s2.get(), 0, nullptr), refused);
  EXPECT_DEATH(A::normcorr_white(s1.get(), s2.get(), 0, nullptr), refused);
}

// ---- Normalised correlation over a box ----

// Pearson's coefficient of the overlap at grid position t, the clamping, and the score for std.
double pearson_at(const Stack *s1, const Stack *s2, const int *t, int std, size_t *count)
{
  std::vector<double> a, b;
  for (int k = 0; k < s1->depth; ++k) {
    for (int j = 0; j < s1->height; ++j) {
      for (int i = 0; i < s1->width; ++i) {
        // Position t shifts stack1 by t - (size of stack1 - 1), so t = size - 1 is the zero shift.
        // With a width of 9, t[0] = 8 pairs equal x, and t[0] = 0 pairs only stack1's last column
        // with stack2's first.
        const int u = i + t[0] - (s1->width - 1), v = j + t[1] - (s1->height - 1), w = k + t[2] - (s1->depth - 1);
        if (u >= 0 && u < s2->width && v >= 0 && v < s2->height && w >= 0 && w < s2->depth) {
          a.push_back(vq_test::naive_voxel<double>(s1, i, j, k));
          b.push_back(vq_test::naive_voxel<double>(s2, u, v, w));
        }
      }
    }
  }
  *count = a.size();
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // An empty overlap has made both means 0 / 0, so it must be caught here before they count. A
  // flat overlap makes a sum of squares 0 and would divide by zero; both cases are defined as 0.
  double r = a.empty() || saa * sbb == 0 ? 0 : sab / std::sqrt(saa * sbb);
  // A coefficient slightly above 1 is taken as rounding and becomes 1; one above 1.01 is taken as
  // meaningless and becomes 0.
  r = r > 1.01 ? 0 : r > 1 ? 1 : r;
  if (std != 0) {
    // Fewer than 32 voxels score 0. The constant 1.0001 keeps the divisor positive at r = 1, where
    // the score is sqrt((n - 2) / 0.0001). The parameter named std does not disturb std::sqrt,
    // because lookup of a name before :: considers only namespaces, types and templates.
    r = n < 32 ? 0 : r * std::sqrt((n - 2) / (1.0001 - r * r));
  }
  return r;
}

TYPED_TEST(StackCorr, NormalisedBoxIsPearsonOfEachOverlap)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint8_t>(9, 7, 4, 51);
  Stack_Ptr s2 = vq_test::random_stack<uint16_t>(8, 6, 5, 52);
  // normcorr_part is expected to leave stack1 as it found it, so a copy is kept for the comparison
  // at the end.
  const Stack_Ptr before(Copy_Stack(s1.get()));
  const double tol = std::is_same_v<TypeParam, float> ? 2e-3 : 1e-9;
  // -1 is included because any nonzero value, not just 1, must switch the score on.
  for (int std : {0, 1, -1}) {
    // The grid is 16 x 12 x 8, so the box of 18 x 13 x 8 sticks out by one position at both ends
    // of x and at the far end of y and z. Those positions have no overlap and must give 0.
    int start[3] = {-1, 0, 1}, end[3] = {16, 12, 8};
    Corr_Matrix_Ptr<TypeParam> m(A::normcorr_part(s1.get(), s2.get(), std, start, end));
    ASSERT_NE(nullptr, m.get());
    ASSERT_EQ(3, m->ndim);
    ASSERT_EQ(18, m->dim[0]);
    ASSERT_EQ(13, m->dim[1]);
    ASSERT_EQ(8, m->dim[2]);
    size_t at = 0;
    for (int z = start[2]; z <= end[2]; ++z) {
      for (int y = start[1]; y <= end[1]; ++y) {
        for (int x = start[0]; x <= end[0]; ++x, ++at) {
          const int t[3] = {x, y, z};
          size_t count = 0;
          const double want = pearson_at(s1.get(), s2.get(), t, std, &count);
          // Float running sums leave residues that swamp the deviation of a few voxels.
          if (std::is_same_v<TypeParam, float> && std == 0 && count < 32) {
            continue;
          }
          // The tolerance grows with the wanted value because scores, unlike coefficients, are not
          // bounded by 1.
          ASSERT_NEAR(want, m->array[at], tol * (1 + std::fabs(want))) << "std " << std << " at " << x << "," << y << "," << z;
        }
      }
    }
  }
  // The voxel count serves as the byte count because stack1 holds one byte per voxel.
  EXPECT_EQ(0, memcmp(before->array, s1->array, vq_test::voxel_count(s1.get()))) << "stack1 not restored";
}

TYPED_TEST(StackCorr, NormalisedScoreNeedsThirtyTwoCoveredVoxels)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint8_t>(8, 8, 1, 61);
  Stack_Ptr s2(Copy_Stack(s1.get()));
  int start[3] = {0, 0, 0}, end[3] = {14, 14, 0};
  Corr_Matrix_Ptr<TypeParam> m(A::normcorr_part(s1.get(), s2.get(), 1, start, end));
  for (int y = 0; y <= 14; ++y) {
    for (int x = 0; x <= 14; ++x) {
      // The overlap of two 8 x 8 planes shrinks by one column or row per step from the centre (7,
      // 7). At (3, 7) it is 4 * 8 = 32 voxels, just enough for a score; at (2, 7) it is 3 * 8 = 24
      // and the value must be exactly 0.
      const int covered = (8 - std::abs(x - 7)) * (8 - std::abs(y - 7));
      const TypeParam v = m->array[y * 15 + x];
      if (covered < 32) {
        EXPECT_EQ(TypeParam{0}, v) << x << "," << y;
      }
    }
  }
  // The zero shift of a stack with itself: r clamped to 1, so 1 * sqrt(62 / 0.0001).
  EXPECT_NEAR(std::sqrt(62 / 0.0001), m->array[7 * 15 + 7], 1e-3 * std::sqrt(62 / 0.0001));
}

// A linear relation (stack2 = 3 stack1 + 5) gives 1 at the zero shift; a flat overlap never gives
// NaN, whatever rounding does to its deviation.
TYPED_TEST(StackCorr, LinearRelationGivesOneAndFlatOverlapsGiveZero)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<float>(6, 5, 3, 71, 0.0, 40.0);
  Stack_Ptr s2(Copy_Stack(s1.get()));
  for (size_t i = 0; i < vq_test::voxel_count(s2.get()); ++i) {
    voxels<float>(s2.get())[i] = voxels<float>(s1.get())[i] * 3 + 5;
  }
  // Five positions on x and y and three on z around the zero shift (5, 4, 2) of two 6 x 5 x 3
  // stacks.
  int start[3] = {3, 2, 1}, end[3] = {7, 6, 3};
  Corr_Matrix_Ptr<TypeParam> m(A::normcorr_part(s1.get(), s2.get(), 0, start, end));
  for (int i = 0; i < 5 * 5 * 3; ++i) {
    // Undoes the x-fastest order of the matrix: i = 37 gives x = 3 + 2, y = 2 + 2 and z = 1 + 1,
    // the zero shift.
    const int x = 3 + i % 5, y = 2 + i / 5 % 5, z = 1 + i / 25;
    if (x == 5 && y == 4 && z == 2) {
      EXPECT_NEAR(1.0, m->array[i], 1e-5) << "zero shift";
    } else {
      EXPECT_FALSE(std::isnan(m->array[i])) << i;
    }
  }
  // Counts the constants that really produced a negative radicand, so that the check on them
  // cannot pass by never being reached.
  int flat_negative = 0;
  for (int c = 1; c <= 60; ++c) {
    // The quadratic term spreads the constants over many different float roundings; whether a flat
    // stack's deviation comes out negative, zero or positive depends on them.
    const double value = 0.1 * c + 0.013 * c * c;
    Stack_Ptr f1(Make_Stack(FLOAT32, 7, 5, 3)), f2(Make_Stack(FLOAT32, 7, 5, 3));
    for (int i = 0; i < 105; ++i) {
      voxels<float>(f1.get())[i] = static_cast<float>(value);
      voxels<float>(f2.get())[i] = static_cast<float>(i % 7);
    }
    // The zero shift of two 7 x 5 x 3 stacks, where all 105 voxels overlap.
    int s[3] = {6, 4, 2}, e[3] = {6, 4, 2};
    Corr_Matrix_Ptr<TypeParam> r(A::normcorr_part(f1.get(), f2.get(), 0, s, e));
    EXPECT_FALSE(std::isnan(r->array[0])) << "constant " << value;
    EXPECT_LE(r->array[0], TypeParam{1}) << "constant " << value;
    // The library's own block sums of the flat stack show when rounding leaves the float radicand
    // below 0: the deviation is then 0 and so is the value.
    FMatrix *fm = Get_Float_Matrix3(f1.get());
    const dim_type b[3] = {7, 5, 3};
    // The sum has to be taken before FMatrix_Sqr, which squares fm in place; the second block sum
    // then gives the sum of squares. At the zero shift the 7 x 5 x 3 block covers the entire
    // stack.
    FMatrix *sum = FMatrix_Blocksum_Part(fm, b, s, e);
    FMatrix_Sqr(fm);
    FMatrix *sq = FMatrix_Blocksum_Part(fm, b, s, e);
    const float mean = sum->array[0] / 105;
    if (std::is_same_v<TypeParam, float> && sq->array[0] - mean * sum->array[0] < 0) {
      ++flat_negative;
      EXPECT_EQ(TypeParam{0}, r->array[0]) << "constant " << value;
    }
    Kill_FMatrix(fm);
    Kill_FMatrix(sum);
    Kill_FMatrix(sq);
  }
  if (std::is_same_v<TypeParam, float>) {
    // Asked of float only, because the radicand above is computed in float and is compared only
    // with the float member's result.
    EXPECT_GT(flat_negative, 0) << "no constant exercised a rounding-negative radicand";
  }
}

// Small integers keep every sum exact in float, so the coefficient must come out of the defined
// arithmetic bit for bit: means s / n, deviations sqrt(q - m s) (0 for a radicand below 0), their
// product D, S / D - (s1 / D) m2, the clamps, then the score of the covered count with least 32.
// The sizes give positions covering 31, 32 and 33 voxels.
TYPED_TEST(StackCorr, NormalisedBoxKeepsTheDefinedArithmetic)
{
  using A = Corr_Member<TypeParam>;
  using E = TypeParam;
  // A fixed seed makes the voxels the same on every run. Both stacks draw from this one generator,
  // so changing the order or size of the first also changes the second.
  std::mt19937 rng(131);
  auto small = [&rng](int w, int h, int d) {
    std::vector<double> v(static_cast<size_t>(w) * h * d);
    for (double &x : v) {
      x = static_cast<double>(rng() % 16);
    }
    return stack_of<uint8_t>(w, h, d, v);
  };
  // The largest overlap is 36 x 2 x 2 = 144 voxels of at most 15, so no sum of squares or products
  // exceeds 144 * 225 = 32400, far below the 2^24 up to which float holds every integer.
  Stack_Ptr s1 = small(40, 2, 2), s2 = small(36, 3, 2);
  const int p[3] = {40, 2, 2}, q[3] = {36, 3, 2};
  int start[3] = {0, 0, 0}, end[3] = {74, 3, 2};
  // The square root is taken in double and then narrowed to the element type. Both the type of the
  // radicand and this order matter, since the result is compared bit for bit.
  auto deviation = [](E sum, E squares, E mean) {
    const E v = squares - mean * sum;
    return v < 0 ? E{0} : static_cast<E>(std::sqrt(static_cast<double>(v)));
  };
  // Marks whether overlaps of 31, 32 and 33 voxels occurred, the counts on both sides of the least
  // count for a score.
  bool seen[3] = {false, false, false};
  for (int std : {0, 1}) {
    Corr_Matrix_Ptr<E> m(A::normcorr_part(s1.get(), s2.get(), std, start, end));
    ASSERT_NE(nullptr, m.get());
    size_t at = 0;
    for (int z = 0; z <= end[2]; ++z) {
      for (int y = 0; y <= end[1]; ++y) {
        for (int x = 0; x <= end[0]; ++x, ++at) {
          const int t[3] = {x, y, z};
          // The sums are gathered in integers and are therefore exact. Rounding starts only with
          // the conversions to E below, as the bitwise comparison needs.
          int64_t n = 0, s1sum = 0, q1 = 0, s2sum = 0, q2 = 0, S = 0;
          for (int k = 0; k < p[2]; ++k) {
            for (int j = 0; j < p[1]; ++j) {
              for (int i = 0; i < p[0]; ++i) {
                const int u = i + t[0] - (p[0] - 1), v = j + t[1] - (p[1] - 1), w = k + t[2] - (p[2] - 1);
                if (u < 0 || u >= q[0] || v < 0 || v >= q[1] || w < 0 || w >= q[2]) {
                  continue;
                }
                const int64_t a = s1->array[(k * p[1] + j) * p[0] + i];
                const int64_t b = s2->array[(w * q[1] + v) * q[0] + u];
                ++n, s1sum += a, q1 += a * a, s2sum += b, q2 += b * b, S += a * b;
              }
            }
          }
          const E cn = static_cast<E>(n);
          const E m1 = n == 0 ? E{0} : static_cast<E>(s1sum) / cn;
          const E m2 = n == 0 ? E{0} : static_cast<E>(s2sum) / cn;
          const E D = deviation(static_cast<E>(s2sum), static_cast<E>(q2), m2) *
                      deviation(static_cast<E>(s1sum), static_cast<E>(q1), m1);
          // Algebraically this equals (S - s1sum * m2) / D, but the two forms round differently.
          // Rearranging it would break the comparison by bits.
          E r = D != 0 ? static_cast<E>(S) / D - static_cast<E>(s1sum) / D * m2 : E{0};
          r = r > 1.01 ? E{0} : r > 1 ? E{1} : r;
          if (std != 0) {
            if (n >= 31 && n <= 33) {
              seen[n - 31] = true;
            }
            // The score comes from the library's own function, applied to one value with its
            // count, so this test checks the steps around it and not the formula. The temporary
            // vector lives until the call has returned.
            Corr_Member<E>::fun1_i2(&r, std::vector<int>{static_cast<int>(n)}.data(), E{32}, 1);
          }
          ASSERT_TRUE(same_bits(r, m->array[at])) << "std " << std << " at " << x << "," << y << "," << z
                                                  << " covering " << n << ": want " << r << " got " << m->array[at];
        }
      }
    }
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "no position covers 31, 32 and 33 voxels";
}

// A flat stack1 leaves its deviation as a rounding residue, and the coefficient of such an overlap
// comes out anywhere: above 1.01 it must become 0, between 1 and 1.01 it must become 1. The value
// before the clamps is rebuilt from the library's own box sums of the two stacks and the box
// correlation, in float in the defined order.
TEST(StackCorrClamp, FlatOverlapsAboveTheLimitGiveZero)
{
  // All three sizes minus one give the zero shift, the single position tested, where the n = 105
  // voxels overlap completely.
  const int w = 7, h = 5, d = 3, n = w * h * d;
  int start[3] = {w - 1, h - 1, d - 1}, end[3] = {w - 1, h - 1, d - 1};
  const dim_type size[3] = {w, h, d};
  // Gives the sum and the sum of squares over a whole stack as the library computes them. The
  // plain sum comes first because FMatrix_Sqr overwrites the matrix.
  auto sums = [&](Stack *s, float *sum, float *squares) {
    FMatrix *m = Get_Float_Matrix3(s);
    FMatrix *a = FMatrix_Blocksum_Part(m, size, start, end);
    FMatrix_Sqr(m);
    FMatrix *b = FMatrix_Blocksum_Part(m, size, start, end);
    *sum = a->array[0];
    *squares = b->array[0];
    Kill_FMatrix(m);
    Kill_FMatrix(a);
    Kill_FMatrix(b);
  };
  auto deviation = [](float sum, float squares, float mean) {
    const float v = squares - mean * sum;
    return v < 0 ? 0.0f : static_cast<float>(std::sqrt(static_cast<double>(v)));
  };
  int above = 0, between = 0;
  for (int c = 1; c <= 400; ++c) {
    Stack_Ptr f1(Make_Stack(FLOAT32, w, h, d)), f2(Make_Stack(FLOAT32, w, h, d));
    for (int i = 0; i < n; ++i) {
      voxels<float>(f1.get())[i] = static_cast<float>(0.37 * c + 0.0011 * c * c);
      // A high level of 4000 with a spread of only 0 to 2.5 makes the two terms of the coefficient
      // large and nearly equal. Their difference then magnifies stack1's rounding residue, which
      // is how values above 1 arise. The quarter steps themselves are exact in float.
      voxels<float>(f2.get())[i] = 4000.0f + static_cast<float>((i * 7 + c) % 11) * 0.25f;
    }
    float s1, q1, s2, q2;
    sums(f1.get(), &s1, &q1);
    sums(f2.get(), &s2, &q2);
    Owned_Array<float> corr(Correlate_Stack_Part_F(f1.get(), f2.get(), start, end));
    const float m1 = s1 / static_cast<float>(n), m2 = s2 / static_cast<float>(n);
    const float D = deviation(s2, q2, m2) * deviation(s1, q1, m1);
    // A zero product of the deviations gives no quotient to rebuild, so such constants are passed
    // over here.
    if (D == 0) {
      continue;
    }
    const float before = corr.p[0] / D - s1 / D * m2;
    Corr_Matrix_Ptr<float> r(Normcorr_Stack_Part_F(f1.get(), f2.get(), 0, start, end));
    // The value before the clamps decides which result is due: 0 above 1.01, 1 between the limits,
    // and otherwise the value itself, unchanged to the last bit.
    if (before > 1.01) {
      ++above;
      EXPECT_EQ(0.0f, r->array[0]) << "constant " << c << ", before the clamps " << before;
    } else if (before > 1) {
      ++between;
      EXPECT_EQ(1.0f, r->array[0]) << "constant " << c << ", before the clamps " << before;
    } else {
      EXPECT_TRUE(same_bits(before, r->array[0])) << "constant " << c;
    }
  }
  // Without this the test could pass although no constant ever reached the upper clamp.
  EXPECT_GT(above, 0) << "no constant left a coefficient above 1.01";
}

// ---- Registration: the fine search of Align_Stack_MR ----

// Two windows of one volume: stack1 from origin o1, stack2 from o2, so stack1's first voxel lies
// at o1 - o2 in stack2.
template <typename T>
void windows(int seed, const int *o1, const int *n1, const int *o2, const int *n2, Stack_Ptr &s1, Stack_Ptr &s2)
{
  // Both windows must lie inside this volume. The largest reach in the cases below is 40 x 32 x
  // 16.
  const int W = 48, H = 40, D = 24;
  Stack_Ptr volume = vq_test::random_stack<T>(W, H, D, static_cast<uint32_t>(seed), 0.0, 200.0);
  s1.reset(Crop_Stack(volume.get(), o1[0], o1[1], o1[2], n1[0], n1[1], n1[2], nullptr));
  s2.reset(Crop_Stack(volume.get(), o2[0], o2[1], o2[2], n2[0], n2[1], n2[2], nullptr));
}

TYPED_TEST(StackCorr, FineSearchFindsKnownOffsets)
{
  using A = Corr_Member<TypeParam>;
  // o1, n1 and o2, n2 are origin and size of the two windows. guess_error is added to the true
  // offset to form the starting guess, and intv sets how far the search may move on each axis.
  struct Case {
    const char *what;
    int kind;
    int o1[3], n1[3], o2[3], n2[3];
    int guess_error[3];
    int intv[3];
  };
  // The search has to be able to reach the error: an interval of 1 is asked to recover an error of
  // 2, an interval of 2 an error of 3, and where the interval is 0 the guess is already right.
  const Case cases[] = {
      {"exact guess", GREY, {10, 8, 4}, {20, 16, 10}, {4, 3, 2}, {22, 18, 12}, {0, 0, 0}, {1, 1, 1}},
      {"off by two on every axis", GREY, {10, 8, 4}, {20, 16, 10}, {4, 3, 2}, {22, 18, 12}, {2, -2, 2}, {1, 1, 1}},
      {"off by one, 16-bit", GREY16, {5, 6, 3}, {24, 20, 12}, {12, 9, 6}, {20, 18, 10}, {-1, 1, 0}, {1, 1, 1}},
      {"wider window on x", FLOAT32, {2, 2, 2}, {30, 16, 10}, {9, 5, 4}, {30, 20, 12}, {-3, 1, -1}, {2, 1, 1}},
      {"x only, y and z fixed", FLOAT64, {3, 4, 5}, {20, 16, 8}, {1, 4, 5}, {26, 16, 8}, {-2, 0, 0}, {1, 0, 0}},
      {"stack2 inside stack1", GREY, {0, 0, 0}, {40, 32, 16}, {12, 9, 5}, {14, 12, 6}, {1, 2, -1}, {1, 1, 1}},
  };
  for (const Case &c : cases) {
    Stack_Ptr s1, s2;
    // The kind of the case selects the voxel type of the volume; both windows of a case always
    // share it.
    switch (c.kind) {
      case GREY: windows<uint8_t>(81, c.o1, c.n1, c.o2, c.n2, s1, s2); break;
      case GREY16: windows<uint16_t>(82, c.o1, c.n1, c.o2, c.n2, s1, s2); break;
      case FLOAT32: windows<float>(83, c.o1, c.n1, c.o2, c.n2, s1, s2); break;
      default: windows<double>(84, c.o1, c.n1, c.o2, c.n2, s1, s2); break;
    }
    int truth[3], offset[3], intv[3];
    for (int a = 0; a < 3; ++a) {
      // In the second case the truth is (10 - 4, 8 - 3, 4 - 2) = (6, 5, 2), and the guess handed
      // to the search is (8, 3, 4).
      truth[a] = c.o1[a] - c.o2[a];
      offset[a] = truth[a] + c.guess_error[a];
      intv[a] = c.intv[a];
    }
    const Stack_Ptr keep1(Copy_Stack(s1.get()));
    // A marker the search would not produce by chance: with a fine argument of 2 the call must
    // return 0 and leave this variable untouched.
    TypeParam unnorm = -7;
    const TypeParam r = A::align_mr(s1.get(), s2.get(), intv, 2, nullptr, offset, &unnorm);
    EXPECT_EQ(TypeParam{0}, r) << c.what;
    EXPECT_EQ(TypeParam{-7}, unnorm) << c.what;
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(truth[a], offset[a]) << c.what << " axis " << a;
    }
    // The kind doubles as the number of bytes per voxel for the four kinds used here, so the
    // product is the size of the whole array.
    EXPECT_EQ(0, memcmp(keep1->array, s1->array, vq_test::voxel_count(s1.get()) * s1->kind)) << c.what;
  }
}

TYPED_TEST(StackCorr, FineSearchRefusalsLeaveTheOffset)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint8_t>(12, 10, 8, 91);
  Stack_Ptr s2 = vq_test::random_stack<uint8_t>(12, 10, 8, 92);
  struct Case {
    const char *what;
    int intv[3];
    int offset[3];
    const char *message;
  };
  // The stacks are 12 x 10 x 8, so an x offset of 10 leaves an overlap of 2, a y offset of -8 also
  // leaves 2, and an x offset of 12 leaves none. With interval 1 an overlap of 2 would start the
  // box at 2 - 1 - 2 = -1. All intervals at 0 mean there is nothing to search, which is not
  // reported as a failure.
  const Case cases[] = {
      {"no intervals", {0, 0, 0}, {3, -2, 1}, ""},
      {"overlap two wide on x with intv 1", {1, 0, 0}, {10, 0, 0}, "align failed\n"},
      {"overlap two wide on y with intv 1", {0, 1, 0}, {0, -8, 0}, "align failed\n"},
      {"no overlap", {1, 1, 1}, {12, 0, 0}, "align failed\n"},
      {"negative interval", {1, -1, 1}, {0, 0, 0}, "align failed\n"},
  };
  for (const Case &c : cases) {
    int intv[3], offset[3];
    // The call updates offset in place, so each case works on a copy and the original stays
    // available for the comparison.
    memcpy(intv, c.intv, sizeof intv);
    memcpy(offset, c.offset, sizeof offset);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TypeParam{0}, A::align_mr(s1.get(), s2.get(), intv, 2, nullptr, offset, nullptr)) << c.what;
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr()) << c.what;
    EXPECT_EQ(0, memcmp(offset, c.offset, sizeof offset)) << c.what;
  }
  // Overlap four wide on x with intv 1: start 4 - 1 - 2 = 1, the search goes ahead.
  int intv[3] = {1, 0, 0}, offset[3] = {8, 0, 0};
  testing::internal::CaptureStderr();
  A::align_mr(s1.get(), s2.get(), intv, 2, nullptr, offset, nullptr);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// Flat stacks score 0 everywhere: the first position of the 5 x 5 x 5 box wins, moving offset by
// -2 on each axis.
TYPED_TEST(StackCorr, FineSearchTiesTakeTheFirstPosition)
{
  using A = Corr_Member<TypeParam>;
  // 10 x 10 x 10 voxels of one byte, hence the 1000 in the two fills.
  Stack_Ptr s1(Make_Stack(GREY, 10, 10, 10)), s2(Make_Stack(GREY, 10, 10, 10));
  memset(s1->array, 9, 1000);
  memset(s2->array, 4, 1000);
  // The starting offsets differ per axis, so the move of -2 must be added to each one: 1, 0 and -1
  // become -1, -2 and -3.
  int intv[3] = {1, 1, 1}, offset[3] = {1, 0, -1};
  A::align_mr(s1.get(), s2.get(), intv, 2, nullptr, offset, nullptr);
  EXPECT_EQ(-1, offset[0]);
  EXPECT_EQ(-2, offset[1]);
  EXPECT_EQ(-3, offset[2]);
}

// Both stacks depend on x + y only (stack1 on f(x + y), stack2 on f(x + y - 1)), so the shifts
// (1, 0) and (0, 1) match equally well, with equal counts and equal integer sums: their scores are
// the same bits. The first of them in x-fastest order of the search box, (1, 0), must win.
TYPED_TEST(StackCorr, FineSearchTieBetweenMirroredShiftsTakesTheFirstInXFastestOrder)
{
  using A = Corr_Member<TypeParam>;
  const int n = 10, d = 4;
  std::mt19937 rng(141);
  // Each plane has its own row of 2n + 1 = 21 values. The largest index used within a row is 9 + 9
  // + 1 = 19.
  std::vector<double> f(static_cast<size_t>(2 * n + 1) * d);
  for (double &v : f) {
    v = static_cast<double>(rng() % 16);
  }
  std::vector<double> v1(static_cast<size_t>(n) * n * d), v2(v1.size());
  for (int k = 0; k < d; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        // stack1 at (i, j) holds what stack2 holds at (i + 1, j) and at (i, j + 1), so both shifts
        // match perfectly over 9 x 10 x 4 = 360 voxels.
        v1[(static_cast<size_t>(k) * n + j) * n + i] = f[static_cast<size_t>(k) * (2 * n + 1) + i + j + 1];
        v2[(static_cast<size_t>(k) * n + j) * n + i] = f[static_cast<size_t>(k) * (2 * n + 1) + i + j];
      }
    }
  }
  Stack_Ptr s1 = stack_of<uint8_t>(n, n, d, v1), s2 = stack_of<uint8_t>(n, n, d, v2);
  // The scores the search compares: zero shift at (2, 2, 0) of the 5 x 5 x 1 box.
  int start[3] = {n - 3, n - 3, d - 1}, end[3] = {n + 1, n + 1, d - 1};
  Corr_Matrix_Ptr<TypeParam> m(A::normcorr_part(s1.get(), s2.get(), 1, start, end));
  ASSERT_NE(nullptr, m.get());
  // Rows are five wide, so index 13 is box position (3, 2) and index 17 is (2, 3).
  const TypeParam first = m->array[2 * 5 + 3], second = m->array[3 * 5 + 2];
  // The tie is a precondition of the test: with different bits the search would pick the larger
  // score and say nothing about the order. The loop below makes sure that no other position beats
  // the two.
  ASSERT_TRUE(same_bits(first, second)) << first << " " << second;
  for (int i = 0; i < 25; ++i) {
    ASSERT_LE(m->array[i], first) << i;
  }
  int intv[3] = {1, 1, 0}, offset[3] = {0, 0, 0};
  A::align_mr(s1.get(), s2.get(), intv, 2, nullptr, offset, nullptr);
  // Box position (3, 2) is shift (1, 0) of the crops: stack1's first voxel one further in x.
  EXPECT_EQ(1, offset[0]);
  EXPECT_EQ(0, offset[1]);
  EXPECT_EQ(0, offset[2]);
}

// ---- Operations that reach the missing transform ----

constexpr const char *kUnavailable = "^Program aborted because of an error: unavaible function\n";

TYPED_TEST(StackCorr, TransformPathsEndTheProcess)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint8_t>(5, 4, 3, 101);
  Stack_Ptr s2 = vq_test::random_stack<uint8_t>(5, 4, 3, 102);
  Stack_Ptr s3 = vq_test::random_stack<uint8_t>(4, 4, 3, 103);
  TypeParam mx = 0;
  // Shared by all the calls below. Each death test runs its statement in a child process, so
  // nothing written there changes these values for the next call.
  int offset[3] = {0, 0, 0}, config[3] = {0, 1, -1}, intv[3] = {1, 1, 1};
  EXPECT_DEATH(A::convolve(s1.get(), s2.get(), 0), kUnavailable);
  EXPECT_DEATH(A::convolve(s1.get(), s2.get(), 1), kUnavailable);
  // From here on the second stack is one voxel narrower; only the convolutions above need stacks
  // of equal size.
  EXPECT_DEATH(A::padstack(s1.get(), s3.get()), kUnavailable);
  EXPECT_DEATH(A::normcorr(s1.get(), s3.get(), 0, nullptr), kUnavailable);
  EXPECT_DEATH(A::normcorr(s1.get(), s3.get(), 3, &mx), kUnavailable);
  EXPECT_DEATH(A::align(s1.get(), s3.get(), offset, &mx), kUnavailable);
  EXPECT_DEATH(A::align_c(s1.get(), s3.get(), config, offset, nullptr), kUnavailable);
  // The fine argument of 2 used in the earlier tests searches around the given offset without the
  // transform. These values all lead to it, with or without a config.
  for (int fine : {1, 0, -1, 3}) {
    EXPECT_DEATH(A::align_mr(s1.get(), s3.get(), intv, fine, nullptr, offset, nullptr), kUnavailable) << fine;
    EXPECT_DEATH(A::align_mr(s1.get(), s3.get(), intv, fine, config, offset, nullptr), kUnavailable) << fine;
  }
}

TYPED_TEST(StackCorr, ConvolutionOfUnequalStacksExitsWithStatusOne)
{
  using A = Corr_Member<TypeParam>;
  // Anchored at both ends, so this line must be the only output on stderr.
  const std::string message = std::string("^Unmatched stack size in Convolve_Stack_") + A::suffix + "\n$";
  // Each size differs from the 4 x 4 x 3 base on a single axis, so the width, the height and the
  // depth must each be compared.
  const int sizes[][3] = {{5, 4, 3}, {4, 5, 3}, {4, 4, 2}};
  Stack_Ptr base = vq_test::random_stack<uint8_t>(4, 4, 3, 111);
  for (const auto &n : sizes) {
    Stack_Ptr other = vq_test::random_stack<uint8_t>(n[0], n[1], n[2], 112);
    // The process must end through a normal exit with status 1, not through the abort that the
    // transform paths end in.
    EXPECT_EXIT(A::convolve(base.get(), other.get(), 1), testing::ExitedWithCode(1), message);
  }
}

TYPED_TEST(StackCorr, WhiteNormalisationPrintsItsStepsBeforeTheAbort)
{
  using A = Corr_Member<TypeParam>;
  Stack_Ptr s1 = vq_test::random_stack<uint8_t>(5, 4, 3, 121);
  Stack_Ptr s2 = vq_test::random_stack<uint8_t>(4, 4, 2, 122);
  // Removes the output of an earlier run, which could otherwise satisfy the comparison below.
  remove("white.txt");
  // The steps are printed on stdout, while a death test matches only stderr. The child therefore
  // sends its stdout to a file, which the parent reads after the child has ended.
  EXPECT_DEATH(
      {
        if (freopen("white.txt", "w", stdout) == nullptr) {
          // Leaves without the expected message, so a file that cannot be opened fails the death
          // test.
          exit(3);
        }
        A::normcorr_white(s1.get(), s2.get(), 1, nullptr);
      },
      kUnavailable);
  // The text is compared as a whole, so the steps must appear in this order, stack2 before stack1,
  // with nothing printed after the product of the deviations.
  EXPECT_EQ(
      "Calculating fsuv ...\nCalculating fmuv ...\nCalculating fsuv2 ...\nsummed standard deviation of stack2 ...\n"
      "Calculating tsuv ...\nCalculating tmuv ...\nCalculating tsuv2 ...\nsummed standard deviation of stack1 ...\n"
      "the product of the two deviations ...\n",
      vq_test::read_file("white.txt"));
}

}  // namespace
