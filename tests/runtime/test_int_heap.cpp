/*
 * Tests minimum heaps of int and int64_t, and a heap of vertex numbers ordered by an outside key
 * array, against standard containers and simpler reference code. Slot 0 holds a dummy that length
 * counts, so elements fill slots 1 to length - 1, slot k has parent k / 2, and length 1 means
 * empty. Heap<T> lets one typed test body serve both widths. The indexed functions share value[],
 * the keys, and checked[], where a vertex queued in slot s is marked s + 1 and a mark below 2
 * means not queued. Callers write the key first, then call Add or Update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "container_support.hpp"
#include "dijkstra_oracle.hpp"
#include "naive_heap.hpp"
#include "vq_error.h"

namespace {

using vq_test::stdout_of;

// Declared but not defined, so a width without its own specialization fails to compile instead of
// borrowing functions of another type.
template <typename T>
struct Heap;

// The members are constexpr function pointers, so H::add(h, v) in a typed test calls Int_Heap_Add.
// Each test body is compiled for both widths, so a name used there has to exist in both
// specializations.
template <>
struct Heap<int> {
  using list = Int_Arraylist;
  static constexpr const char *format = "%d";
  static constexpr auto make = Make_Int_Arraylist;
  static constexpr auto kill = Kill_Int_Arraylist;
  static constexpr auto list_add = Int_Arraylist_Add;
  static constexpr auto add = Int_Heap_Add;
  static constexpr auto remove = Int_Heap_Remove;
  static constexpr auto parent = Int_Heap_Parent;
  static constexpr auto leftchild = Int_Heap_Leftchild;
  static constexpr auto small_child = Int_Heap_Small_Child;
  static constexpr auto depth = Int_Heap_Depth;
  static constexpr auto node_at = Int_Heap_Node_At;
  static constexpr auto print = Print_Int_Heap;
  static constexpr auto verify = Verify_Int_Heap;
  static constexpr auto sort = Int_Heap_Sort;
};

template <>
struct Heap<int64_t> {
  using list = Int64_Arraylist;
  // The print function takes its format from the caller, so this has to match the element width.
  static constexpr const char *format = "%lld";
  static constexpr auto make = Make_Int64_Arraylist;
  static constexpr auto kill = Kill_Int64_Arraylist;
  static constexpr auto list_add = Int64_Arraylist_Add;
  static constexpr auto add = Int64_Heap_Add;
  static constexpr auto remove = Int64_Heap_Remove;
  static constexpr auto parent = Int64_Heap_Parent;
  static constexpr auto leftchild = Int64_Heap_Leftchild;
  static constexpr auto small_child = Int64_Heap_Small_Child;
  static constexpr auto depth = Int64_Heap_Depth;
  static constexpr auto node_at = Int64_Heap_Node_At;
  static constexpr auto print = Print_Int64_Heap;
  static constexpr auto verify = Verify_Int64_Heap;
  static constexpr auto sort = Int64_Heap_Sort;
};

template <typename T>
class PlainHeap : public testing::Test {
 protected:
  using H = Heap<T>;
  // Elements of the 64-bit heap lie beyond 32 bits, so a truncating instance would fail.
  static T big(int64_t v) { return static_cast<T>(sizeof(T) == 8 ? v * (int64_t{1} << 34) : v); }

  // Builds by repeated Add, so the layout depends on the order of the items: {5, 3, 8, 3} ends as
  // 3, 3, 8, 5 in slots 1 to 4. The caller owns the list and has to pass it to H::kill.
  static typename H::list *heap_of(std::initializer_list<int64_t> items)
  {
    auto *h = H::make(0, 0);
    for (int64_t v : items) {
      // For int64_t, big(3) is 3 * 2^34 = 51539607552, whose low 32 bits are all zero. Scaling
      // keeps sign and order, so both widths share the same expected layouts.
      H::add(h, big(v));
    }
    return h;
  }
};

using Widths = testing::Types<int, int64_t>;
TYPED_TEST_SUITE(PlainHeap, Widths);

TYPED_TEST(PlainHeap, TheSmallExampleAndTheEmptyHeap)
{
  using H = Heap<TypeParam>;
  // The test body belongs to a class template derived from the fixture, so inherited names have to
  // be qualified with TestFixture.
  auto big = TestFixture::big;
  auto *h = TestFixture::heap_of({5, 3, 8, 3});
  // Four elements and the dummy make 5.
  EXPECT_EQ(5, h->length);
  EXPECT_EQ(0, h->array[0]);
  EXPECT_EQ(big(3), h->array[1]);
  EXPECT_EQ(0, H::verify(h));
  for (int64_t expected : {3, 3, 5, 8}) {
    EXPECT_EQ(big(expected), H::remove(h));
    EXPECT_EQ(0, H::verify(h));
  }
  // A drained heap keeps its dummy, so length falls to 1 and not to 0, while depth counts elements
  // only. The next Add continues on the same list.
  EXPECT_EQ(1, h->length);
  EXPECT_EQ(0, H::depth(h));
  H::add(h, big(4));
  EXPECT_EQ(1, H::depth(h));
  H::kill(h);

  // Nothing was ever added here, so even the dummy is missing; depth and verify have to accept
  // length 0 as well as length 1.
  auto *fresh = H::make(0, 0);
  EXPECT_EQ(0, H::depth(fresh));
  EXPECT_EQ(0, H::verify(fresh));
  H::kill(fresh);
}

TYPED_TEST(PlainHeap, AgreesWithPriorityQueueOnSequencesRichInDuplicates)
{
  using H = Heap<TypeParam>;
  auto big = TestFixture::big;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    // Thirteen distinct values over 600 steps force many ties. Of the three op values two add and
    // one removes, so the heap grows by about one element every three steps.
    std::uniform_int_distribution<int> value(-6, 6);
    std::uniform_int_distribution<int> op(0, 2);
    std::priority_queue<TypeParam, std::vector<TypeParam>, std::greater<TypeParam>> oracle;
    vq_test::Naive_Heap<TypeParam> swaps;
    auto *h = H::make(seed % 2, 0);  // started at length 0 and at length 1 (dummy counted)
    for (int step = 0; step < 600; ++step) {
      // An empty oracle forces an addition, so remove is not called on an empty heap.
      if (op(rng) > 0 || oracle.empty()) {
        const TypeParam v = big(value(rng));
        H::add(h, v);
        oracle.push(v);
        swaps.add(v);
      } else {
        ASSERT_EQ(oracle.top(), H::remove(h)) << "seed " << seed << " step " << step;
        oracle.pop();
        swaps.remove();
      }
      ASSERT_EQ(0, H::verify(h)) << "seed " << seed << " step " << step;
      // Compares the whole array, slot 0 included, so equal elements must also land in the same
      // slots. That is stricter than returning the right minimum.
      ASSERT_EQ(swaps.a, std::vector<TypeParam>(h->array, h->array + h->length)) << "seed " << seed << " step " << step;
    }
    // The drain is checked against the oracle alone; swaps is not advanced here, so layouts can no
    // longer be compared.
    while (!oracle.empty()) {
      ASSERT_EQ(oracle.top(), H::remove(h));
      oracle.pop();
      ASSERT_EQ(0, H::verify(h));
    }
    H::kill(h);
  }
}

TYPED_TEST(PlainHeap, SlotArithmeticAndSmallerChildWithTies)
{
  using H = Heap<TypeParam>;
  auto *h = TestFixture::heap_of({1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(8, h->length);
  // A missing relative is reported as 0, the dummy's slot. With slots 1 to 7 filled, slot 3 has
  // parent 3 / 2 = 1 and left child 6; the left child of slot 4 would be 8, past the end; slot 8
  // is itself outside, so both answers are 0.
  const struct {
    int slot, parent, left;
  } cases[] = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 2}, {2, 1, 4}, {3, 1, 6}, {4, 2, 0}, {7, 3, 0}, {8, 0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.parent, H::parent(h, c.slot)) << c.slot;
    EXPECT_EQ(c.left, H::leftchild(h, c.slot)) << c.slot;
  }
  EXPECT_EQ(2, H::small_child(h, 1));
  EXPECT_EQ(0, H::small_child(h, 4));
  H::kill(h);

  auto *tie = TestFixture::heap_of({1, 5, 5});
  EXPECT_EQ(2, H::small_child(tie, 1));
  // Written straight into the slot: 4 still lies above the root's 1, so the heap stays valid while
  // the right child becomes the smaller one.
  tie->array[3] = TestFixture::big(4);
  EXPECT_EQ(3, H::small_child(tie, 1));
  // A left child without a right sibling.
  auto *lone = TestFixture::heap_of({1, 5});
  EXPECT_EQ(2, H::small_child(lone, 1));
  H::kill(tie);
  H::kill(lone);

  // Equal children on removal: the left one moves up (taking the right one would leave 2, 2, 9, 3).
  auto big = TestFixture::big;
  // The layout is 0, 2, 2, 3, 9. Removal takes 9 out of slot 5 and sinks it from the root: the
  // left 2 rises to slot 1, 3 rises from slot 4 to slot 2, and 9 rests in slot 4.
  auto *eq = TestFixture::heap_of({0, 2, 2, 3, 9});
  H::remove(eq);
  EXPECT_EQ((std::vector<TypeParam>{big(2), big(3), big(2), big(9)}),
            std::vector<TypeParam>(eq->array + 1, eq->array + eq->length));
  EXPECT_EQ(0, H::verify(eq));
  H::kill(eq);
}

TYPED_TEST(PlainHeap, DepthNodeAtAndVerify)
{
  using H = Heap<TypeParam>;
  auto big = TestFixture::big;
  auto *h = H::make(0, 0);
  // Seven elements exactly fill three levels; the eighth opens the fourth.
  const int depth_after[] = {1, 2, 2, 3, 3, 3, 3, 4};
  for (int k = 0; k < 8; ++k) {
    H::add(h, big(k + 1));
    EXPECT_EQ(depth_after[k], H::depth(h)) << k + 1 << " elements";
  }
  // Depth counts from 1 and rank from 0, so the slot is 2^(depth - 1) + rank: depth 3, rank 3 is
  // slot 4 + 3 = 7.
  EXPECT_EQ(big(1), H::node_at(h, 1, 0));
  EXPECT_EQ(big(3), H::node_at(h, 2, 1));
  EXPECT_EQ(big(7), H::node_at(h, 3, 3));
  EXPECT_EQ(big(8), H::node_at(h, 4, 0));
  // None of these pairs names a filled slot. {4, 1} is slot 9, just past the eight elements, {31,
  // 0} is slot 2^30, and depth 40 gives a slot number too large for a 32-bit int.
  const struct {
    int depth, rank;
  } past[] = {{4, 1}, {5, 0}, {0, 0}, {-3, 0}, {1, -2}, {40, 0}, {31, 0}};
  for (const auto &c : past) {
    // Cleared for each pair, so the code found afterwards comes from this call and not from the
    // one before.
    errno = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, H::node_at(h, c.depth, c.rank)) << c.depth << " " << c.rank;
    EXPECT_EQ("Warning: exception thrown\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(EXCEPTION_THROWN, errno);
  }

  EXPECT_EQ(0, H::verify(h));
  // Writing the array directly bypasses Add and breaks the order on purpose. Verify answers with
  // the slot of a child smaller than its parent, or 0 when there is none.
  h->array[6] = big(0);  // below its parent at slot 3
  EXPECT_EQ(6, H::verify(h));
  h->array[8] = big(-1);  // the highest offending slot is reported
  EXPECT_EQ(8, H::verify(h));
  H::kill(h);
}

TYPED_TEST(PlainHeap, PrintLevelByLevel)
{
  using H = Heap<TypeParam>;
  auto *h = H::make(0, 0);
  for (int k = 1; k <= 7; ++k) {
    // Plain k instead of big(k), so both widths print the same text.
    H::add(h, k);
  }
  // A full level ends its own line and a closing newline follows the whole heap, hence the blank
  // line after 7 elements. With 8, the last level is partial and gets the closing newline only.
  EXPECT_EQ("A heap with depth 3:\n1 \n2 3 \n4 5 6 7 \n\n", stdout_of([&] { H::print(h, H::format); }));
  H::add(h, 8);
  EXPECT_EQ("A heap with depth 4:\n1 \n2 3 \n4 5 6 7 \n8 \n", stdout_of([&] { H::print(h, H::format); }));
  H::kill(h);
  auto *empty = H::make(1, 0);
  EXPECT_EQ("A heap with depth 0:\n\n", stdout_of([&] { H::print(empty, H::format); }));
  H::kill(empty);
}

TYPED_TEST(PlainHeap, SortAgreesWithStdSort)
{
  using H = Heap<TypeParam>;
  auto big = TestFixture::big;
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 5, 17, 64, 257}) {
    // For n = 257 the range is -86 to 86, 173 values for 257 elements, so duplicates are certain.
    // The extra 1 keeps the range valid for n = 0.
    std::uniform_int_distribution<int> value(-n / 3 - 1, n / 3 + 1);
    std::vector<TypeParam> v(n);
    for (auto &x : v) {
      x = big(value(rng));
    }
    // Sort works on a plain list that starts at index 0 without a dummy, so it is filled with
    // list_add and its length must come back as n.
    auto *l = H::make(0, 0);
    for (auto x : v) {
      H::list_add(l, x);
    }
    H::sort(l);
    std::sort(v.begin(), v.end());
    ASSERT_EQ(n, l->length);
    EXPECT_EQ(v, std::vector<TypeParam>(l->array, l->array + n)) << n;
    H::kill(l);
  }
  // Refilled by Add: a list without reserve grows once.
  auto *three = H::make(3, 0);
  three->array[0] = big(3);
  three->array[1] = big(1);
  three->array[2] = big(2);
  H::sort(three);
  EXPECT_EQ((std::vector<TypeParam>{big(1), big(2), big(3)}), std::vector<TypeParam>(three->array, three->array + 3));
  EXPECT_EQ(3, three->length);
  EXPECT_EQ(6, three->capacity);
  H::kill(three);
}

// ---- Indexed heap --------------------------------------------------------------------------

std::vector<int> slots_of(const Int_Arraylist *h) { return std::vector<int>(h->array + 1, h->array + h->length); }

// Vertex 4 enters slot 1 with mark 2; vertex 7 has the lighter key and passes it, so 4 drops to
// slot 2 with mark 3. The slots_of helper leaves out the dummy.
TEST(IndexedHeap, TheFourSevenExample)
{
  double value[8] = {0};
  int checked[8] = {0};
  value[4] = 2.0;
  value[7] = 1.0;
  Int_Arraylist *h = New_Int_Arraylist();
  Int_Heap_Add_I(h, 4, value, checked);
  Int_Heap_Add_I(h, 7, value, checked);
  EXPECT_EQ((std::vector<int>{7, 4}), slots_of(h));
  EXPECT_EQ(2, checked[7]);
  EXPECT_EQ(3, checked[4]);
  // The heap does not notice a key change by itself; Update then lifts vertex 4 from slot 2 to the
  // root, since 0.5 < 1.0.
  value[4] = 0.5;
  Int_Heap_Update_I(h, 4, value, checked);
  EXPECT_EQ((std::vector<int>{4, 7}), slots_of(h));
  EXPECT_EQ(2, checked[4]);
  EXPECT_EQ(3, checked[7]);
  EXPECT_EQ("A heap with depth 2:\n0.5 \n1 \n", stdout_of([&] { Print_Int_Heap_I(h, value); }));
  {
    // Keys must print with a decimal point even under a locale that writes a comma. The block
    // limits the lifetime of the locale object to this check.
    vq_test::Comma_Locale comma;
    if (comma.ok()) {
      EXPECT_EQ("A heap with depth 2:\n0.5 \n1 \n", stdout_of([&] { Print_Int_Heap_I(h, value); }));
    }
  }
  EXPECT_EQ(4, Int_Heap_Remove_I(h, value, checked));
  EXPECT_EQ(0, checked[4]);
  EXPECT_EQ(2, checked[7]);
  EXPECT_EQ(7, Int_Heap_Remove_I(h, value, checked));
  EXPECT_EQ(1, h->length);
  EXPECT_EQ(0, checked[7]);
  Kill_Int_Arraylist(h);
}

TEST(IndexedHeap, UpdateAndRemoveAtLeaveUnqueuedVerticesAlone)
{
  double value[6] = {5, 4, 3, 2, 1, 0};
  // Vertices 1 and 5 start with marks 1 and -4. Both are below 2, so they count as not queued, and
  // the calls below have to leave them as they are.
  int checked[6] = {0, 1, 0, 0, 0, -4};
  Int_Arraylist *h = Int_Arraylist_New(1, 0);
  Int_Heap_Add_I(h, 0, value, checked);
  Int_Heap_Add_I(h, 2, value, checked);
  Int_Heap_Add_I(h, 3, value, checked);
  ASSERT_EQ((std::vector<int>{3, 0, 2}), slots_of(h));
  const std::vector<int> before = slots_of(h);
  for (int v : {1, 4, 5}) {
    // A key of -10 would be the smallest of all, so a call that wrongly took v as queued would
    // disturb the layout.
    value[v] = -10;
    Int_Heap_Update_I(h, v, value, checked);
    EXPECT_EQ(0, Int_Heap_Remove_I_At(h, v, value, checked)) << v;
    EXPECT_EQ(before, slots_of(h)) << v;
  }
  EXPECT_EQ(1, checked[1]);
  EXPECT_EQ(-4, checked[5]);

  // The vertex in the last slot only shortens the heap.
  const int last = h->array[h->length - 1];
  EXPECT_EQ(last, Int_Heap_Remove_I_At(h, last, value, checked));
  EXPECT_EQ(0, checked[last]);
  EXPECT_EQ(std::vector<int>(before.begin(), before.end() - 1), slots_of(h));

  // Vertex 0 removed: the result alone cannot tell it from "not queued"; the mark can.
  ASSERT_GE(checked[0], 2);
  EXPECT_EQ(0, Int_Heap_Remove_I_At(h, 0, value, checked));
  EXPECT_EQ(0, checked[0]);
  EXPECT_EQ(0, Verify_Int_Heap_I(h, value));

  // The only vertex.
  while (h->length > 2) {
    Int_Heap_Remove_I(h, value, checked);
  }
  const int only = h->array[1];
  EXPECT_EQ(only, Int_Heap_Remove_I(h, value, checked));
  // The dummy remains.
  EXPECT_EQ(1, h->length);
  EXPECT_EQ(0, checked[only]);
  Kill_Int_Arraylist(h);
}

// The gap left by Remove_I_At is filled with the last vertex, which can come from another branch,
// so it may have to rise instead of sink. Here F with key 2 passes B with key 10 and stops under A
// with key 0.
TEST(IndexedHeap, RemovalWhoseMovedVertexIsLighterThanTheSlotsParent)
{
  //            A0
  //       B10      C1
  //    D11  E12  F2
  // Taking D out moves F (key 2) into slot 4, under B (key 10).
  enum { A, B, C, D, E, F };
  double value[6] = {0, 10, 1, 11, 12, 2};
  int checked[6] = {0};
  Int_Arraylist *h = New_Int_Arraylist();
  for (int v : {A, B, C, D, E, F}) {
    Int_Heap_Add_I(h, v, value, checked);
  }
  ASSERT_EQ((std::vector<int>{A, B, C, D, E, F}), slots_of(h));

  // What a move down alone leaves: F stays at slot 4 below B.
  std::vector<int> literal = {0, A, B, C, F, E};
  // Borrows the vector's buffer, so this list must not go to Kill_Int_Arraylist.
  Int_Arraylist literal_heap{static_cast<int>(literal.size()), static_cast<int>(literal.size()), literal.data()};
  EXPECT_EQ(4, Verify_Int_Heap_I(&literal_heap, value));

  EXPECT_EQ(D, Int_Heap_Remove_I_At(h, D, value, checked));
  EXPECT_EQ(0, checked[D]);
  EXPECT_EQ(0, Verify_Int_Heap_I(h, value));
  EXPECT_EQ((std::vector<int>{A, F, C, B, E}), slots_of(h));
  for (int slot = 1; slot < h->length; ++slot) {
    EXPECT_EQ(slot + 1, checked[h->array[slot]]);
  }
  // Removal follows the keys 0, 1, 2, 10, 12.
  for (int v : {A, C, F, B, E}) {
    EXPECT_EQ(v, Int_Heap_Remove_I(h, value, checked));
  }
  Kill_Int_Arraylist(h);
}

TEST(IndexedHeap, SmallChildAndVerifyCompareKeys)
{
  double value[4] = {3, 1, 1, 0.5};
  int checked[4] = {0};
  Int_Arraylist *h = New_Int_Arraylist();
  for (int v : {0, 1, 2}) {
    Int_Heap_Add_I(h, v, value, checked);
  }
  // Keys 1, 3, 1 in slots 1, 2, 3 after vertex 1 rose to the root.
  ASSERT_EQ((std::vector<int>{1, 0, 2}), slots_of(h));
  // Slot 3 wins by key, 1 against 3, although it holds the larger vertex number.
  EXPECT_EQ(3, Int_Heap_Small_Child_I(h, 1, value));
  value[0] = 1;
  EXPECT_EQ(2, Int_Heap_Small_Child_I(h, 1, value));
  EXPECT_EQ(0, Int_Heap_Small_Child_I(h, 2, value));
  EXPECT_EQ(0, Verify_Int_Heap_I(h, value));
  value[2] = 0.25;
  EXPECT_EQ(3, Verify_Int_Heap_I(h, value));
  Kill_Int_Arraylist(h);
}

// Random interleavings of every indexed operation against a set of (key, vertex) and against the
// heap moved by swaps: heap order and marks hold after each step, each removal returns a vertex of
// the smallest key, and slots and marks are those the swaps give.
TEST(IndexedHeap, RandomOperationsKeepOrderAndMarks)
{
  const int n = 300;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> vertex(0, n - 1);
    std::uniform_int_distribution<int> key(0, 25);
    std::uniform_int_distribution<int> op(0, 9);
    std::vector<double> value(n, 0.0);
    std::vector<int> checked(n, 0);
    std::set<std::pair<double, int>> queued;
    std::vector<int> naive_checked(n, 0);
    // Both heaps read the same value array but keep separate marks, so either can be checked
    // against the other. This one starts with its dummy while h starts at length 0, which is why
    // the layouts are compared only once h has a length.
    vq_test::Naive_Indexed_Heap swaps{{0}, value.data(), naive_checked.data()};
    Int_Arraylist *h = Int_Arraylist_New(0, 0);
    for (int step = 0; step < 4000; ++step) {
      const int o = op(rng);
      const int v = vertex(rng);
      if (o < 4) {
        if (checked[v] < 2) {
          value[v] = key(rng);
          Int_Heap_Add_I(h, v, value.data(), checked.data());
          swaps.add(v);
          queued.insert({value[v], v});
        } else {
          // The set is ordered by key, so the old pair has to be erased before the key changes.
          queued.erase({value[v], v});
          // Keys only go down here, as Update is used throughout these tests. Quarters are exact
          // in a double, so later erasures by equal key still find their pair.
          value[v] -= key(rng) / 4.0;
          Int_Heap_Update_I(h, v, value.data(), checked.data());
          swaps.update(v);
          queued.insert({value[v], v});
        }
      } else if (o < 7) {
        if (h->length >= 2) {
          const int got = Int_Heap_Remove_I(h, value.data(), checked.data());
          ASSERT_EQ(swaps.remove(), got);
          // With tied keys the heap may return another vertex than the set's first, so only the
          // key is compared.
          ASSERT_EQ(queued.begin()->first, value[got]) << "seed " << seed << " step " << step;
          ASSERT_EQ(1u, queued.erase({value[got], got}));
          ASSERT_EQ(0, checked[got]);
        }
      } else {
        const bool was_queued = checked[v] >= 2;
        const int got = Int_Heap_Remove_I_At(h, v, value.data(), checked.data());
        // For v = 0 the result is 0 whether it was queued or not; the mark check below settles
        // that case.
        ASSERT_EQ(was_queued ? v : 0, got);
        ASSERT_EQ(swaps.remove_at(v), got);
        // Has no effect when v was not queued, because the set holds queued vertices only.
        queued.erase({value[v], v});
        ASSERT_LT(checked[v], 2);
      }
      ASSERT_EQ(0, Verify_Int_Heap_I(h, value.data())) << "seed " << seed << " step " << step;
      ASSERT_EQ(queued.size(), static_cast<size_t>(h->length > 0 ? h->length - 1 : 0));
      for (int slot = 1; slot < h->length; ++slot) {
        ASSERT_EQ(slot + 1, checked[h->array[slot]]);
      }
      if (h->length > 0) {
        ASSERT_EQ(swaps.a, std::vector<int>(h->array, h->array + h->length)) << "seed " << seed << " step " << step;
      }
      ASSERT_EQ(naive_checked, checked) << "seed " << seed << " step " << step;
    }
    Kill_Int_Arraylist(h);
  }
}

TEST(IndexedHeap, DijkstraUnderTheCallerContractEqualsTheNaiveScan)
{
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    // Sizes run from 27 (seed 11) to 397 (seed 21), and the modulo below keeps the source a valid
    // vertex.
    const int n = 20 + static_cast<int>(seed * 37 % 400);
    const vq_test::Digraph g = vq_test::random_digraph(n, 1 + static_cast<int>(seed % 4), seed);
    const int source = static_cast<int>(seed * 13) % n;
    const vq_test::Search_Result fast = vq_test::heap_dijkstra(g, source);
    const vq_test::Search_Result naive = vq_test::naive_dijkstra(g, source);
    ASSERT_EQ(naive.dist, fast.dist) << "seed " << seed;
    // The final marks have to agree as well as the distances.
    ASSERT_EQ(naive.checked, fast.checked) << "seed " << seed;
  }
}

}  // namespace
