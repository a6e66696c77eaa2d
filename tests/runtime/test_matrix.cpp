/*
 * Typed GoogleTest checks of the matrix record operations, with every test body instantiated once
 * per type in Matrix_Types. Most tests take records from the fixture (make, with, random) or from
 * Matrix<TypeParam>, run an operation, then compare the element buffer with literals or with a
 * slow scan by subscripts. Elements are stored with dimension 0 varying fastest, which the literal
 * lists and the index arithmetic rely on. Records come from a pool whose usage count is compared
 * with the fixture's usage_. Release puts a record back with its buffer attached, while kill frees
 * it, so tests end by killing what they took.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "block_size.hpp"
#include "matrix_fixture.hpp"
#include "naive_matrix.hpp"
#include "reference.hpp"

namespace {

using vq_test::E;
using vq_test::expect_block_size;
using vq_test::exactly;
using vq_test::MatrixTest;
using vq_test::Matrix;
using vq_test::matrix_error_text;
using vq_test::Sizes;

// The fixture is a base class that depends on the type parameter, so the bodies have to reach its
// members through this->.
TYPED_TEST_SUITE(MatrixTest, vq_test::Matrix_Types, vq_test::Matrix_Names);

// GoogleTest runs suites whose name ends in DeathTest before the others. The alias gives the exit
// tests such a name while keeping the same fixture.
template <typename M>
using MatrixDeathTest = MatrixTest<M>;
TYPED_TEST_SUITE(MatrixDeathTest, vq_test::Matrix_Types, vq_test::Matrix_Names);

/* ---- Record, pool and construction ---- */

TYPED_TEST(MatrixTest, PoolRecyclesRecordsWithTheirBuffers)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  // Ten elements are the high-water mark for the next steps: the 2 by 2 request fits in this
  // buffer, and the 3 by 4 by 5 one does not.
  TypeParam *a = this->make({10});
  T *buffer = a->array;
  expect_block_size(10 * sizeof(T), buffer);
  EXPECT_EQ(this->usage_ + 1, A::usage());
  A::release(a);
  EXPECT_EQ(this->usage_, A::usage());

  // A smaller Make takes the same record and buffer, whose capacity stays.
  TypeParam *b = this->make({2, 2});
  EXPECT_EQ(a, b);
  EXPECT_EQ(buffer, b->array);
  EXPECT_EQ(2, b->ndim);
  expect_block_size(10 * sizeof(T), b->array);
  // Reuse leaves spare room: the record needs 4 elements but holds a block for 10. Only pack
  // shrinks the block to the current size.
  A::pack(b);
  expect_block_size(4 * sizeof(T), b->array);
  A::release(b);

  // A larger one grows it.
  TypeParam *c = A::make_3d(3, 4, 5);
  EXPECT_EQ(a, c);
  EXPECT_EQ((std::vector<int>{3, 4, 5}), std::vector<int>(c->dim, c->dim + 3));
  expect_block_size(60 * sizeof(T), c->array);

  // New never takes from the free list.
  A::release(c);
  // The record c was released just before and is free to reuse, so a different address shows that
  // fresh bypasses the pool. After the release, c serves only for address comparison.
  TypeParam *fresh = A::fresh();
  EXPECT_NE(c, fresh);
  EXPECT_EQ(0, fresh->ndim);
  EXPECT_EQ(nullptr, fresh->array);
  EXPECT_EQ(this->usage_ + 1, A::usage());

  // Set_Asize gives a buffer to a record without one, and never replaces one.
  A::set_asize(fresh, 6 * sizeof(T));
  ASSERT_NE(nullptr, fresh->array);
  T *held = fresh->array;
  // The second call asks for a different size, yet both the address and the block size stay as the
  // first call set them.
  A::set_asize(fresh, 600);
  EXPECT_EQ(held, fresh->array);
  expect_block_size(6 * sizeof(T), held);
  A::kill(fresh);

  // Default frees nothing.
  TypeParam *again = this->make({1});
  EXPECT_EQ(c, again);
  // The buffer pointer has to be saved before set_default, which nulls the field without freeing.
  // After that the test itself must free the block, because kill no longer sees it.
  T *kept = again->array;
  A::set_default(again);
  EXPECT_EQ(0, again->ndim);
  EXPECT_EQ(nullptr, again->array);
  free(kept);
  A::kill(again);
}

TYPED_TEST(MatrixTest, CopiesHaveTheirOwnElements)
{
  using A = Matrix<TypeParam>;
  TypeParam *a = this->random({3, 2, 2}, 1);
  // These entries lie beyond ndim, which is 3, and carry no size. Odd values in them let the
  // memcmp below prove that copy takes over the whole dim array and not just the used part.
  a->dim[3] = 77;
  a->dim[4] = -5;
  TypeParam *b = A::copy(a);
  EXPECT_NE(a->array, b->array);
  EXPECT_EQ(0, memcmp(a->dim, b->dim, sizeof a->dim));
  EXPECT_EQ(this->elements(a), this->elements(b));
  const auto before = this->elements(b);
  // Changing the source after the copy would show up in b if the two shared a buffer.
  a->array[0] = static_cast<E<TypeParam>>(a->array[0] + 1);
  EXPECT_EQ(before, this->elements(b));

  // The target has the same 12 elements (3 * 2 * 2) but one dimension. copy_into transfers the
  // elements only, so c keeps its own shape.
  TypeParam *c = this->make({12});
  A::copy_into(c, a);
  EXPECT_EQ(1, c->ndim);
  EXPECT_EQ(this->elements(a), this->elements(c));
  A::kill(a);
  A::kill(b);
  A::kill(c);
}

TYPED_TEST(MatrixTest, CropCases)
{
  using A = Matrix<TypeParam>;
  TypeParam *src = this->with({4, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

  const int zero[2] = {0, 0};
  const dim_type same[2] = {4, 4};
  TypeParam *copy = A::crop(src, zero, same, nullptr);
  EXPECT_EQ(this->elements(src), this->elements(copy));

  // A negative offset starts the box before the source: output (x, y) reads source (x - 1, y - 1).
  // Output index 4 is (1, 1) and gets source (0, 0), which is 1, while row 0 and column 0 fall
  // outside and become 0.
  const int corner[2] = {-1, -1};
  const dim_type three[2] = {3, 3};
  TypeParam *shifted = A::crop(src, corner, three, nullptr);
  EXPECT_EQ(this->list({0, 0, 0, 0, 1, 2, 0, 5, 6}), this->elements(shifted));

  // Into a given matrix, which is returned; far outside gives zeros.
  const int away[2] = {7, -9};
  // The target still holds 1, 2, 5 and 6 from the crop above, so the zeros expected next must
  // really be written and cannot be left over from allocation.
  EXPECT_EQ(shifted, A::crop(src, away, three, shifted));
  EXPECT_EQ(this->list({0, 0, 0, 0, 0, 0, 0, 0, 0}), this->elements(shifted));

  // A slab one row high in dimension 1 and several planes deep.
  TypeParam *cube = this->random({4, 3, 3}, 2);
  const int slab_at[3] = {1, 2, 0};
  const dim_type slab[3] = {2, 1, 3};
  TypeParam *rows = A::crop(cube, slab_at, slab, nullptr);
  const auto c = this->elements(cube);
  // With sizes {4, 3, 3} the strides are 1, 4 and 12. The slab starts at 1 + 2 * 4 = 9, takes two
  // neighbours, and moves on by 12 for each plane: 9, 21, 33.
  EXPECT_EQ((std::vector<E<TypeParam>>{c[9], c[10], c[21], c[22], c[33], c[34]}), this->elements(rows));
  for (TypeParam *m : {src, copy, shifted, cube, rows}) {
    A::kill(m);
  }
}

TYPED_TEST(MatrixTest, CropMatchesTheNaiveBoxOnRandomShapes)
{
  using A = Matrix<TypeParam>;
  std::mt19937 gen(7);
  for (int trial = 0; trial < 60; ++trial) {
    // The dimension count cycles through 1 to 5, so the 60 trials give each count 12 times.
    const int ndim = 1 + trial % 5;
    Sizes dim(ndim);
    Sizes out_dim(ndim);
    std::vector<int> offset(ndim);
    for (int k = 0; k < ndim; ++k) {
      dim[k] = 1 + static_cast<int>(gen() % 4);
      out_dim[k] = 1 + static_cast<int>(gen() % 4);
      // Offsets run from -4 to 4 and sizes from 1 to 4. The range therefore includes boxes wholly
      // before the source (offset -4), wholly past it (offset 4) and partly overlapping it.
      offset[k] = static_cast<int>(gen() % 9) - 4;
    }
    TypeParam *src = this->random(dim, trial);
    TypeParam *out = A::crop(src, offset.data(), out_dim.data(), nullptr);
    ASSERT_EQ(vq_test::naive_crop(this->elements(src), dim, offset, out_dim), this->elements(out)) << trial;
    A::kill(src);
    A::kill(out);
  }
}

TYPED_TEST(MatrixTest, CopyBlock)
{
  using A = Matrix<TypeParam>;
  TypeParam *src = this->with({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  TypeParam *des = A::zeros(src->dim, 2);
  const dim_type at[2] = {1, 1};
  const dim_type origin[2] = {0, 0};
  // The call takes no block size: the block runs from the source offset to the source's end. From
  // (1, 1) in a 3 by 3 matrix that is 2 by 2, namely 5, 6, 8, 9, and the rest of des keeps its
  // zeros.
  A::copy_block(des, origin, src, at);
  EXPECT_EQ(this->list({5, 6, 0, 8, 9, 0, 0, 0, 0}), this->elements(des));
  // Writing at (1, 1) replaces the 9 left at index 4 by the first call with 5. The elements
  // outside the block, such as the 8 at index 3, must survive.
  A::copy_block(des, at, src, at);
  EXPECT_EQ(this->list({5, 6, 0, 8, 5, 6, 0, 8, 9}), this->elements(des));

  // One dimension: its one row.
  TypeParam *line = this->with({5}, {1, 2, 3, 4, 5});
  TypeParam *line_des = A::zeros(line->dim, 1);
  const dim_type two[1] = {2};
  const dim_type one[1] = {1};
  // Starting at 2 in five elements leaves 3, 4, 5, which land at indices 1 to 3 of the target.
  A::copy_block(line_des, one, line, two);
  EXPECT_EQ(this->list({0, 3, 4, 5, 0}), this->elements(line_des));

  // A 4-D block against element-by-element placement.
  const Sizes sdim = {3, 4, 2, 3};
  const Sizes ddim = {5, 4, 3, 4};
  TypeParam *s4 = this->random(sdim, 3);
  TypeParam *d4 = this->random(ddim, 4);
  // Starting from the target's own random elements makes the comparison also catch writes outside
  // the block.
  auto expected = this->elements(d4);
  const dim_type soff[4] = {1, 2, 0, 1};
  const dim_type doff[4] = {2, 0, 1, 2};
  // Source subscripts below soff are skipped, which leaves a block of 2 in each dimension. The
  // largest target subscripts are then {3, 1, 2, 3}, all inside ddim, so the placement needs no
  // clipping.
  vq_test::for_each_sub(sdim, [&](const std::vector<int64_t> &s) {
    std::vector<int64_t> d(4);
    for (int k = 0; k < 4; ++k) {
      if (s[k] < soff[k]) {
        return;
      }
      d[k] = s[k] - soff[k] + doff[k];
    }
    expected[vq_test::naive_index(ddim, d)] = s4->array[vq_test::naive_index(sdim, s)];
  });
  A::copy_block(d4, doff, s4, soff);
  EXPECT_EQ(expected, this->elements(d4));
  for (TypeParam *m : {src, des, line, line_des, s4, d4}) {
    A::kill(m);
  }
}

/* ---- Extrema, scaling, wrapping, views and constants ---- */

TYPED_TEST(MatrixTest, MaxAndMaxInABox)
{
  using A = Matrix<TypeParam>;
  TypeParam *m = this->with({2, 3}, {1, 0, 2, 7, 5, 7});
  // The values -1 cannot be valid subscripts, so the check below fails if max does not fill sub.
  // The 7 occurs at indices 3 and 5, and the first one, (1, 1), must be reported.
  dim_type sub[2] = {-1, -1};
  EXPECT_EQ(7, A::max(m, sub));
  EXPECT_EQ((std::vector<int>{1, 1}), std::vector<int>(sub, sub + 2));
  // A null subscript pointer is accepted when only the value is wanted.
  EXPECT_EQ(7, A::max(m, nullptr));

  // The 9s surround the box, so a scan that strays outside it returns 9. Inside are 1, 2, 4, 3 at
  // indices 5, 6, 9, 10, and index 9 is subscript (1, 2).
  TypeParam *sq = this->with({4, 4}, {9, 9, 9, 9, 9, 1, 2, 9, 9, 4, 3, 9, 9, 9, 9, 9});
  const dim_type lo[2] = {1, 1};
  const dim_type hi[2] = {2, 2};
  EXPECT_EQ(4, A::max_p(sq, lo, hi, sub));
  EXPECT_EQ((std::vector<int>{1, 2}), std::vector<int>(sub, sub + 2));
  // Both corners belong to the box, so equal corners select exactly one element.
  EXPECT_EQ(1, A::max_p(sq, lo, lo, sub));
  EXPECT_EQ((std::vector<int>{1, 1}), std::vector<int>(sub, sub + 2));

  // Random 3-D boxes against a scan by subscripts; ties go to the first in storage order.
  const Sizes dim = {5, 4, 3};
  TypeParam *cube = this->random(dim, 5);
  std::mt19937 gen(11);
  for (int trial = 0; trial < 40; ++trial) {
    dim_type start[3];
    dim_type end[3];
    for (int k = 0; k < 3; ++k) {
      start[k] = static_cast<int>(gen() % dim[k]);
      // The remainder is below dim - start, so end stays at most dim - 1 and never falls before
      // start. With size 5 and start 3 it can be 3 or 4.
      end[k] = start[k] + static_cast<int>(gen() % (dim[k] - start[k]));
    }
    // The start value -1 relies on each box holding an element above -1. The strict comparison
    // below keeps the first of equal values, matching the tie rule.
    double best = -1;
    std::vector<int64_t> best_sub;
    // The extra 1 in each size is there because the end subscripts are inclusive.
    const Sizes box = {end[0] - start[0] + 1, end[1] - start[1] + 1, end[2] - start[2] + 1};
    vq_test::for_each_sub(box, [&](const std::vector<int64_t> &b) {
      const std::vector<int64_t> s = {start[0] + b[0], start[1] + b[1], start[2] + b[2]};
      const double v = cube->array[vq_test::naive_index(dim, s)];
      if (v > best) {
        best = v;
        best_sub = s;
      }
    });
    dim_type got[3];
    ASSERT_EQ(best, A::max_p(cube, start, end, got));
    ASSERT_EQ(best_sub, (std::vector<int64_t>{got[0], got[1], got[2]}));
  }
  for (TypeParam *x : {m, sq, cube}) {
    A::kill(x);
  }
}

TYPED_TEST(MatrixTest, CleanEdgeClearsTheFacesAtTheOrigin)
{
  using A = Matrix<TypeParam>;
  const dim_type cube[3] = {3, 3, 3};
  TypeParam *m = A::ones(cube, 3);
  A::clean_edge(m);
  int ones = 0;
  for (int i = 0; i < 27; ++i) {
    // The three terms are the subscripts of element i in a 3 by 3 by 3 cube. An element keeps its
    // 1 only if none of them is 0, which leaves 2 * 2 * 2 = 8.
    const bool inner = i % 3 != 0 && (i / 3) % 3 != 0 && i / 9 != 0;
    EXPECT_EQ(inner ? 1 : 0, m->array[i]) << i;
    ones += m->array[i] == 1;
  }
  EXPECT_EQ(8, ones);

  const dim_type line[1] = {3};
  const dim_type plane[2] = {3, 2};
  const dim_type four[4] = {2, 2, 2, 2};
  TypeParam *l = A::ones(line, 1);
  TypeParam *p = A::ones(plane, 2);
  TypeParam *f = A::ones(four, 4);
  A::clean_edge(l);
  A::clean_edge(p);
  A::clean_edge(f);
  EXPECT_EQ(this->list({0, 1, 1}), this->elements(l));
  EXPECT_EQ(this->list({0, 0, 0, 0, 1, 1}), this->elements(p));
  // In four dimensions only the first cube is treated. Of indices 0 to 7 just 7, subscript (1, 1,
  // 1), survives, and the second cube, indices 8 to 15, stays all ones.
  EXPECT_EQ(this->list({0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}), this->elements(f));
  for (TypeParam *x : {m, l, p, f}) {
    A::kill(x);
  }
}

TYPED_TEST(MatrixTest, ScaleDividesByTheMaximum)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  if constexpr (std::is_floating_point_v<T>) {
    TypeParam *m = this->with({3}, {2, 4, 0});
    EXPECT_EQ(4, A::scale(m));
    EXPECT_EQ(this->list({0.5, 1, 0}), this->elements(m));
    A::kill(m);
  } else {
    // Integer types divide with truncation: 3 / 6 is 0 and 6 / 6 is 1. The return value is the
    // maximum from before the division.
    TypeParam *m = this->with({2}, {3, 6});
    EXPECT_EQ(6, A::scale(m));
    EXPECT_EQ(this->list({0, 1}), this->elements(m));
    A::kill(m);
  }
  // A maximum of 0 warns and leaves the elements (no 0/0).
  TypeParam *z = this->with({2}, {0, 0});
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, A::scale(z));
  // The warning names the _divc operation and not scale, and the whole text is compared, line
  // breaks included.
  EXPECT_EQ(std::string("\nWarning in vq_") + A::array + ":\nDivide by zero: " + A::array + "_divc\n\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(this->list({0, 0}), this->elements(z));
  A::kill(z);
}

TYPED_TEST(MatrixTest, AdoptedBuffersBelongToTheRecord)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  T *buffer = static_cast<T *>(malloc(6 * sizeof(T)));
  for (int i = 0; i < 6; ++i) {
    buffer[i] = static_cast<T>(i);
  }
  // The arguments after the buffer are the dimension count and then that many sizes, here 2 by 3,
  // which must match the 6 elements allocated.
  TypeParam *m = A::adopt(buffer, 2, 2, 3);
  EXPECT_EQ(this->usage_ + 1, A::usage());
  EXPECT_EQ(buffer, m->array);
  EXPECT_EQ(2, m->ndim);
  EXPECT_EQ((std::vector<int>{2, 3}), std::vector<int>(m->dim, m->dim + 2));
  // Free keeps the adopted buffer for the pool's next record.
  A::release(m);
  // Six elements fit the adopted block exactly, so it is reused as it is. The old values 0 to 5
  // are still there because make does not clear elements; zeros is the call for that.
  TypeParam *next = this->make({3, 2});
  EXPECT_EQ(m, next);
  EXPECT_EQ(buffer, next->array);
  EXPECT_EQ(this->list({0, 1, 2, 3, 4, 5}), this->elements(next));
  A::kill(next);

  // Kill frees it: AddressSanitizer reports a leak otherwise.
  T *other = static_cast<T *>(malloc(sizeof(T)));
  A::kill(A::adopt(other, 1, 1));
  EXPECT_EQ(this->usage_, A::usage());

  // A view owns nothing and reads at most five sizes.
  T values[4] = {1, 2, 3, 4};
  const TypeParam view = A::view(values, 3, 1, 2, 2);
  EXPECT_EQ(3, view.ndim);
  EXPECT_EQ(values, view.array);
  EXPECT_EQ((std::vector<int>{1, 2, 2}), std::vector<int>(view.dim, view.dim + 3));
  EXPECT_EQ(this->usage_, A::usage());
}

TYPED_TEST(MatrixTest, ConvertingWrappers)
{
  using A = Matrix<TypeParam>;
  // The branch is compiled only for types whose Matrix has a convert member. For the others the
  // test body is empty and passes.
  if constexpr (requires { A::convert; }) {
    // The int results agree with adding 0.5 and truncating toward zero: 2.5 gives 3, but -1.7
    // becomes -1.2 and then -1. The value 1e300 is limited to INT_MAX in int and becomes infinity
    // in float.
    const double v[6] = {0.49, 0.5, 2.5, -1.7, -0.2, 1e300};
    TypeParam *m = A::convert(v, 2, 3, 2);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(this->usage_ + 1, A::usage());
    if constexpr (std::is_same_v<TypeParam, IMatrix>) {
      EXPECT_EQ((std::vector<int>{0, 1, 3, -1, 0, INT_MAX}), this->elements(m));
    } else {
      EXPECT_EQ((std::vector<float>{0.49f, 0.5f, 2.5f, -1.7f, -0.2f, std::numeric_limits<float>::infinity()}),
                this->elements(m));
    }
    A::kill(m);

    // A buffer that cannot be allocated (2^48 elements): null, and no record taken.
    const double one = 1;
    // Only one source element exists, so the failure has to come before the source is read. The
    // count 2^48 would also wrap to 0 in 32 bits, and the request would then look tiny.
    EXPECT_EQ(nullptr, A::convert(&one, 3, 65536, 65536, 65536));
    EXPECT_EQ(this->usage_, A::usage());
  }
}

TYPED_TEST(MatrixTest, EmptyRecordsCopyAndDumpButDoNotLoad)
{
  using A = Matrix<TypeParam>;
  TypeParam *empty = A::fresh();
  TypeParam *copy = A::copy(empty);
  EXPECT_EQ(0, copy->ndim);
  ASSERT_EQ(0, A::save(empty, "empty.dump"));
  // With no dimensions and no elements the dump is still 32 bytes long. Loading it gives null, so
  // an empty record does not survive a round trip.
  EXPECT_EQ(32u, vq_test::read_file("empty.dump").size());
  EXPECT_EQ(nullptr, A::load("empty.dump"));
  A::kill(empty);
  A::kill(copy);
}

TYPED_TEST(MatrixTest, ConstantsAndZeros)
{
  using A = Matrix<TypeParam>;
  const dim_type dim[2] = {2, 2};
  TypeParam *c = A::constant(dim, 2, 7);
  TypeParam *z = A::zeros(dim, 2);
  TypeParam *o = A::ones(dim, 2);
  EXPECT_EQ(this->list({7, 7, 7, 7}), this->elements(c));
  EXPECT_EQ(this->list({0, 0, 0, 0}), this->elements(z));
  EXPECT_EQ(this->list({1, 1, 1, 1}), this->elements(o));
  // The clearing is tried on the matrix of sevens, where a call that did nothing would be noticed.
  A::set_zero(c);
  EXPECT_EQ(this->list({0, 0, 0, 0}), this->elements(c));
  for (TypeParam *x : {c, z, o}) {
    A::kill(x);
  }
}

/* ---- Arithmetic, partial differences and thresholds ---- */

// Each element-wise operation against the typed-array arithmetic written out per element.
TYPED_TEST(MatrixTest, ElementWiseOperations)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  // The pairs include results that leave the uint8 range: 250 + 10 wraps to 4 and 0 - 5 to 251.
  // The fifth pair, 12 and 0, covers division by zero, where the expected quotient is 0.
  const std::vector<double> a = {7, 0, 250, 3, 12, 9};
  const std::vector<double> b = {2, 5, 10, 3, 0, 4};
  // Plain function pointers are enough here, since the lambdas capture nothing and convert to
  // them.
  struct Case {
    TypeParam *(*op)(TypeParam *, const TypeParam *);
    T (*expect)(T, T);
  };
  const Case cases[] = {
      {A::add, [](T x, T y) { return static_cast<T>(x + y); }},
      {A::sub, [](T x, T y) { return static_cast<T>(x - y); }},
      {A::mul, [](T x, T y) { return static_cast<T>(x * y); }},
      {A::div, [](T x, T y) { return y == 0 ? T(0) : static_cast<T>(x / y); }},
      {A::max2, [](T x, T y) { return x < y ? y : x; }},
      {A::min2, [](T x, T y) { return x > y ? y : x; }},
  };
  for (const Case &c : cases) {
    TypeParam *m1 = this->with({2, 3}, a);
    TypeParam *m2 = this->with({2, 3}, b);
    std::vector<T> expected;
    for (size_t i = 0; i < a.size(); ++i) {
      expected.push_back(c.expect(static_cast<T>(a[i]), static_cast<T>(b[i])));
    }
    // Anything the operation writes to stderr is captured and dropped, as this test checks only
    // values. The operation works in place and returns its first operand.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m1, c.op(m1, m2));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(expected, this->elements(m1));
    A::kill(m1);
    A::kill(m2);
  }

  // The chain stays exact in all element types: the largest value, 81, fits in uint8, and the
  // roots of 1, 16 and 81 are whole numbers.
  TypeParam *m = this->with({3}, {1, 4, 9});
  EXPECT_EQ(m, A::addc(m, 2));
  EXPECT_EQ(this->list({3, 6, 11}), this->elements(m));
  EXPECT_EQ(m, A::subc(m, 2));
  EXPECT_EQ(m, A::sqr(m));
  EXPECT_EQ(this->list({1, 16, 81}), this->elements(m));
  EXPECT_EQ(m, A::sqrt(m));
  EXPECT_EQ(this->list({1, 4, 9}), this->elements(m));
  A::kill(m);
}

TYPED_TEST(MatrixTest, NegationFollowsTheMembersArithmetic)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  if constexpr (std::is_same_v<T, vq_uint8>) {
    TypeParam *m = this->with({3}, {0, 1, 255});
    // Unsigned negation wraps modulo 256: 1 becomes 255, 255 becomes 1, and 0 stays 0.
    A::negative(m);
    EXPECT_EQ(this->list({0, 255, 1}), this->elements(m));
    A::kill(m);
  } else if constexpr (std::is_same_v<T, int>) {
    TypeParam *m = this->with({3}, {0, -5, 7});
    // INT_MIN has no positive counterpart in int, so the expected result is INT_MIN again.
    m->array[0] = INT_MIN;
    A::negative(m);
    EXPECT_EQ((std::vector<int>{INT_MIN, 5, -7}), this->elements(m));
    A::kill(m);
  } else {
    TypeParam *m = this->with({2}, {0, -2.5});
    A::negative(m);
    // Negative zero compares equal to zero, so only the sign bit shows that 0 was really negated.
    // Computing 0 - x would give positive zero.
    EXPECT_TRUE(std::signbit(m->array[0]));
    EXPECT_EQ(2.5, m->array[1]);
    A::kill(m);
  }
}

TYPED_TEST(MatrixTest, PartialDifferenceExamples)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  constexpr bool real = std::is_floating_point_v<T>;
  struct Case {
    Sizes dim;
    int along;
    std::vector<double> in;
    std::vector<double> out;
  };
  // Ends use the one-sided difference and inner elements half the distance between both
  // neighbours. For 1, 4, 9, 16 that gives 4 - 1 = 3, (9 - 1) / 2 = 4, (16 - 4) / 2 = 6 and 16 - 9
  // = 7. Where the halves are not whole, integer types truncate them.
  const std::vector<Case> cases = {
      {{4}, 0, {1, 4, 9, 16}, {3, 4, 6, 7}},
      {{2, 3}, 1, {1, 2, 3, 5, 6, 9}, real ? std::vector<double>{2, 3, 2.5, 3.5, 3, 4} : std::vector<double>{2, 3, 2, 3, 3, 4}},
      {{3, 1}, 0, {0, 1, 3}, {1, real ? 1.5 : 1, 2}},
      {{1, 3}, 1, {3, 7, 8}, {4, real ? 2.5 : 2, 1}},
      {{3}, 0, {5, 5, 5}, {0, 0, 0}},
      // One element along the dimension, or a dimension the matrix does not have: zeros.
      {{1, 2}, 0, {5, 9}, {0, 0}},
      {{2, 2}, 2, {1, 2, 3, 4}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    TypeParam *m = this->with(c.dim, c.in);
    TypeParam *r = A::partial_diff(m, static_cast<ndim_type>(c.along), nullptr);
    EXPECT_EQ(this->list(c.out), this->elements(r)) << "dim " << c.along << " of " << c.in.size();
    // The second call writes into the result of the first, covering the path where the caller
    // supplies the output matrix, which is also what it returns.
    EXPECT_EQ(r, A::partial_diff(m, static_cast<ndim_type>(c.along), r));
    EXPECT_EQ(this->list(c.out), this->elements(r));
    A::kill(m);
    A::kill(r);
  }
  // Negative differences: truncated halves in int, low 8 bits in uint8.
  TypeParam *two = this->with({2}, {5, 2});
  TypeParam *r = A::partial_diff(two, 0, nullptr);
  // Both elements are ends, so each gets 2 - 5 = -3 without halving. In 8 bits that is 256 - 3 =
  // 253.
  const double minus3 = std::is_same_v<T, vq_uint8> ? 253 : -3;
  EXPECT_EQ(this->list({minus3, minus3}), this->elements(r));
  A::kill(two);
  A::kill(r);
  if constexpr (std::is_signed_v<T>) {
    TypeParam *down = this->with({3}, {3, 1, 0});
    TypeParam *d = A::partial_diff(down, 0, nullptr);
    // The middle value is (0 - 3) / 2 = -1.5, which truncates to -1 in int. Rounding down, as an
    // arithmetic shift does, would give -2.
    EXPECT_EQ(this->list({-2, real ? -1.5 : -1, -1}), this->elements(d));
    A::kill(down);
    A::kill(d);
  }
}

// The strided kernels against a line-by-line scan by subscripts, along every dimension of random
// 4-D and 5-D matrices.
TYPED_TEST(MatrixTest, PartialDifferenceMatchesTheNaiveScan)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  // Integers are subtracted as int so that the sign is still there when half divides. For uint8,
  // 100 - 200 is -100, halved to -50 and stored as 206; narrowing first would give 156 / 2 = 78.
  auto diff = [](T hi, T lo) {
    if constexpr (std::is_floating_point_v<T>) {
      return hi - lo;
    } else {
      return static_cast<int>(hi) - static_cast<int>(lo);
    }
  };
  auto half = [](auto d) {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(d / 2);
    } else {
      return static_cast<T>(static_cast<int>(std::trunc(d / 2.0)));
    }
  };
  auto keep = [](auto d) { return static_cast<T>(d); };
  // The shapes include sizes 1 and 2: a line of two has ends but no inner element, and a line of
  // one has no neighbour, so zeros are expected there.
  for (const Sizes &dim : {Sizes{5, 4, 3, 2}, Sizes{2, 3, 1, 4, 3}, Sizes{17}}) {
    TypeParam *m = this->random(dim, static_cast<unsigned>(dim.size()));
    for (size_t k = 0; k < dim.size(); ++k) {
      TypeParam *r = A::partial_diff(m, static_cast<ndim_type>(k), nullptr);
      const auto expected = dim[k] < 2 ? std::vector<T>(this->elements(m).size(), T(0))
                                       : vq_test::naive_partial_diff(this->elements(m), dim, k, diff, half, keep);
      EXPECT_EQ(expected, this->elements(r)) << "along " << k;
      A::kill(r);
    }
    A::kill(m);
  }
}

TYPED_TEST(MatrixTest, Thresholds)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  if constexpr (std::is_signed_v<T>) {
    TypeParam *m = this->with({3}, {-1, 0, 2});
    A::threshold(m, 0);
    EXPECT_EQ(this->list({0, 0, 2}), this->elements(m));
    A::kill(m);
  } else {
    TypeParam *m = this->with({3}, {1, 200, 3});
    // The comparison is strict: an element equal to the threshold, here 3, is cleared, and only
    // larger ones stay.
    A::threshold(m, 3);
    EXPECT_EQ(this->list({0, 200, 0}), this->elements(m));
    A::kill(m);
  }
  if constexpr (requires { A::abs_threshold; }) {
    TypeParam *m = this->with({5}, {-1, 0.5, -2, 3, 0});
    // NaN must pass through both calls. That holds when elements are cleared for being at or below
    // the limit, but not when they are kept for being above it, since each comparison with NaN is
    // false.
    m->array[4] = std::numeric_limits<T>::quiet_NaN();
    A::abs_threshold(m, 1);
    A::threshold(m, -5);
    // NaN is unequal to itself, so the fifth element is left out of the list and tested
    // separately.
    EXPECT_EQ(this->list({0, 0, -2, 3}), std::vector<T>(m->array, m->array + 4));
    EXPECT_TRUE(std::isnan(m->array[4]));
    A::kill(m);
  }
}

TYPED_TEST(MatrixDeathTest, MismatchedOperandsNameTheOperation)
{
  using A = Matrix<TypeParam>;
  struct Case {
    TypeParam *(*op)(TypeParam *, const TypeParam *);
    const char *name;
  };
  const Case cases[] = {{A::add, "Add"}, {A::sub, "Sub"}, {A::mul, "Mul"},
                        {A::div, "Div"}, {A::max2, "Max2"}, {A::min2, "Min2"}};
  TypeParam *a = this->make({2, 3});
  TypeParam *b = this->make({3, 2});
  TypeParam *flat = this->make({6});
  for (const Case &c : cases) {
    const std::string text =
        matrix_error_text<TypeParam>(std::string("Unmatched matrix size in ") + A::name + "_" + c.name);
    // EXPECT_EXIT runs the statement in a child process. The exit therefore does not end the test,
    // and the matrices remain valid in the parent, which kills them at the end.
    EXPECT_EXIT(c.op(a, b), testing::ExitedWithCode(1), exactly(text));
    // All three matrices hold 6 elements, so an equal count is not enough. This pair differs in
    // the number of dimensions, the one above only in the sizes.
    EXPECT_EXIT(c.op(flat, a), testing::ExitedWithCode(1), exactly(text));
  }
  for (TypeParam *m : {a, b, flat}) {
    A::kill(m);
  }
}

TYPED_TEST(MatrixDeathTest, CopyBlockAndMaxInABoxCheckTheirOffsets)
{
  using A = Matrix<TypeParam>;
  TypeParam *m = this->make({3, 3});
  const dim_type inside[2] = {1, 1};
  // Subscript 3 is the first invalid one for size 3, and it stands in dimension 1 behind a valid
  // 0, so a check of dimension 0 alone would miss it.
  const dim_type outside[2] = {0, 3};
  const std::string text = vq_test::mxutils_error_text("Subscript out of range");
  EXPECT_EXIT(A::copy_block(m, inside, m, outside), testing::ExitedWithCode(1), exactly(text));
  EXPECT_EXIT(A::copy_block(m, outside, m, inside), testing::ExitedWithCode(1), exactly(text));
  dim_type sub[2];
  EXPECT_EXIT(A::max_p(m, outside, outside, sub), testing::ExitedWithCode(1), exactly(text));
  // A size of 0 is refused even when the other dimension is valid.
  const dim_type bad[2] = {3, 0};
  EXPECT_EXIT(A::make(bad, 2), testing::ExitedWithCode(1), exactly(vq_test::mxutils_error_text("Invalid dimension")));
  A::kill(m);
}

}  // namespace
