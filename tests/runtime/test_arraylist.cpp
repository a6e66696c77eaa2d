/*
 * Tests the growable lists for seven element types: capacity, growth, insertion, removal,
 * ownership and printing. The typed tests reach each C list through the adapter Alist<E>, which
 * gives them common call names and turns elements to and from integer keys, so one body serves
 * every type. The tests of killing and printing call the C functions directly. Kill releases what
 * the elements point to and Free leaves that to the caller, a split that several tests rely on to
 * avoid leaks and double frees.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_geo3d_circle.h"
#include "vq_stack_tile.h"

namespace {

using vq_test::Alist;
using vq_test::stdout_of;

// Helpers for the typed tests. A whole list is compared as a vector of keys, so a failure shows
// the complete contents.
template <typename E>
class Arraylist : public testing::Test {
 protected:
  using A = Alist<E>;
  using L = typename A::list;

  // Stops at length. Slots between length and capacity are not part of the result, so tests look
  // at them through l->array.
  static std::vector<int64_t> keys(const L *l)
  {
    std::vector<int64_t> k;
    for (int i = 0; i < l->length; ++i) {
      k.push_back(A::key(A::at(l, i)));
    }
    return k;
  }

  // The list belongs to the caller, who must free it.
  static L *of(std::initializer_list<int> ks)
  {
    L *l = A::make_new();
    for (int k : ks) {
      A::add(l, A::of(k));
    }
    return l;
  }
};

using Elements = testing::Types<int, int64_t, Swc_Node, Stack_Tile, Stack_Tile_I, Neuron_Component, unipointer_t>;
TYPED_TEST_SUITE(Arraylist, Elements);

TYPED_TEST(Arraylist, CapacityAfterKAddsIsTheSmallestPowerOfTwoAboveK)
{
  using A = Alist<TypeParam>;
  auto *l = A::make_new();
  EXPECT_EQ(0, l->length);
  EXPECT_EQ(1, l->capacity);
  for (int k = 1; k <= 40; ++k) {
    A::add(l, A::of(k));
    int expected = 1;
    // Growth happens as soon as the list is full, not on the next add, so a slot stays free: 3
    // adds give capacity 4, but 4 adds already give 8.
    while (expected <= k) {
      expected *= 2;
    }
    ASSERT_EQ(expected, l->capacity) << "after " << k << " adds";
    ASSERT_EQ(k, l->length);
    EXPECT_EQ(k, A::key(A::last(l)));
  }
  for (int i = 0; i < l->length; ++i) {
    EXPECT_EQ(i + 1, A::key(A::at(l, i)));
    EXPECT_EQ(l->array + i, A::at_r(l, i));
  }
  A::free_list(l);
}

TYPED_TEST(Arraylist, CreationChecksItsArgumentsAndZeroesTheStorage)
{
  using A = Alist<TypeParam>;
  auto *empty = A::make(0, 0);
  EXPECT_EQ(0, empty->capacity);
  // With no capacity there is no storage, so a list can exist with a null array.
  EXPECT_EQ(nullptr, empty->array);
  A::add(empty, A::of(3));
  // Doubling alone could never leave 0. The first add still ends at 2, the same as for a list that
  // starts with capacity 1.
  EXPECT_EQ(2, empty->capacity);
  EXPECT_EQ(3, A::key(A::at(empty, 0)));
  A::free_list(empty);

  // Both constructors must behave alike: the capacity is length + margin, here 3 + 2 = 5, and the
  // margin slots are zeroed as well.
  for (auto make : {A::make, A::new_}) {
    auto *l = make(3, 2);
    EXPECT_EQ(3, l->length);
    EXPECT_EQ(5, l->capacity);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(0, A::key(l->array[i])) << i;
    }
    A::free_list(l);
  }

  // Rejected are a negative length or margin, and sums beyond INT_MAX. In the last pair both
  // values are valid alone, but 2^30 + 2^30 = 2^31 does not fit an int.
  const struct {
    int length, margin;
  } bad[] = {{3, -1}, {-1, 3}, {-5, -5}, {INT_MAX, 1}, {INT_MAX / 2 + 1, INT_MAX / 2 + 1}};
  for (const auto &c : bad) {
    for (auto make : {A::make, A::new_}) {
      // Cleared before each call, so the value checked below must come from that call and not from
      // the previous one.
      errno = 0;
      testing::internal::CaptureStderr();
      EXPECT_EQ(nullptr, make(c.length, c.margin)) << c.length << " " << c.margin;
      EXPECT_EQ("Warning: data value error\n", testing::internal::GetCapturedStderr());
      EXPECT_EQ(ERROR_DATA_VALUE, errno);
    }
  }
}

TYPED_TEST(Arraylist, SetPastTheEndDoublesAndNewSlotsReadZero)
{
  using A = Alist<TypeParam>;
  auto *l = A::make_new();
  A::set(l, 5, A::of(9));
  // Index 5 needs length 6, and the capacity doubles 1, 2, 4, 8 to hold it. The skipped slots 0 to
  // 4 count as elements and read zero.
  EXPECT_EQ(8, l->capacity);
  EXPECT_EQ(6, l->length);
  EXPECT_EQ(9, A::key(A::at(l, 5)));
  for (int i : {0, 1, 2, 3, 4, 6, 7}) {
    EXPECT_EQ(0, A::key(l->array[i])) << i;
  }

  // The reserve: cleared on every Set by the int and pointer lists, kept by the others.
  l->array[7] = A::of(4);
  // Index 2 lies inside the list, so neither length nor capacity changes, yet slot 7 may still be
  // cleared.
  A::set(l, 2, A::of(5));
  EXPECT_EQ(6, l->length);
  EXPECT_EQ(5, A::key(A::at(l, 2)));
  EXPECT_EQ(A::clears_reserve ? 0 : 4, A::key(l->array[7]));

  A::set_length(l, 20);
  EXPECT_EQ(20, l->length);
  // 8 doubles to 16 and then to 32. Slot 7 now lies below the length, so lists that keep their
  // reserve expose the old value 4 as an element.
  EXPECT_EQ(32, l->capacity);
  EXPECT_EQ(A::clears_reserve ? 0 : 4, A::key(l->array[7]));
  for (int i = 8; i < 32; ++i) {
    EXPECT_EQ(0, A::key(l->array[i])) << i;
  }
  // Shrinking lowers the length alone; the storage is kept.
  A::set_length(l, 3);
  EXPECT_EQ(3, l->length);
  EXPECT_EQ(32, l->capacity);
  A::free_list(l);
}

TYPED_TEST(Arraylist, InsertTakeAndSwap)
{
  using A = Alist<TypeParam>;
  using T = TestFixture;
  auto *l = T::of({1, 2, 3});
  A::insert(l, 0, A::of(9));
  EXPECT_EQ((std::vector<int64_t>{9, 1, 2, 3}), T::keys(l));
  // An index equal to the length appends.
  A::insert(l, 4, A::of(8));
  EXPECT_EQ((std::vector<int64_t>{9, 1, 2, 3, 8}), T::keys(l));
  A::insert(l, 2, A::of(7));
  EXPECT_EQ((std::vector<int64_t>{9, 1, 7, 2, 3, 8}), T::keys(l));
  // The length is 6, so inserting at 8 first extends the list: positions 6 and 7 become zero
  // elements and the length becomes 9.
  A::insert(l, 8, A::of(6));
  EXPECT_EQ((std::vector<int64_t>{9, 1, 7, 2, 3, 8, 0, 0, 6}), T::keys(l));

  // Take returns the element and closes the gap, so later elements move down by one.
  EXPECT_EQ(1, A::key(A::take(l, 1)));
  EXPECT_EQ((std::vector<int64_t>{9, 7, 2, 3, 8, 0, 0, 6}), T::keys(l));
  EXPECT_EQ(6, A::key(A::take_last(l)));
  EXPECT_EQ(9, A::key(A::take(l, 0)));
  EXPECT_EQ((std::vector<int64_t>{7, 2, 3, 8, 0, 0}), T::keys(l));

  A::swap(l, 0, 3);
  EXPECT_EQ((std::vector<int64_t>{8, 2, 3, 7, 0, 0}), T::keys(l));
  // The length is 6, so 6 is the first invalid index. A bad index on either side must leave the
  // list untouched.
  const struct {
    int i, j;
  } bad[] = {{0, 6}, {6, 0}, {-1, 2}, {2, -1}, {INT_MAX, 0}};
  for (const auto &c : bad) {
    errno = 0;
    testing::internal::CaptureStderr();
    A::swap(l, c.i, c.j);
    EXPECT_EQ("Warning: data value error\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(ERROR_DATA_VALUE, errno);
    EXPECT_EQ((std::vector<int64_t>{8, 2, 3, 7, 0, 0}), T::keys(l));
  }
  A::free_list(l);

  auto *small = T::of({4, 5, 6});
  EXPECT_EQ(5, A::key(A::take(small, 1)));
  EXPECT_EQ((std::vector<int64_t>{4, 6}), T::keys(small));
  A::free_list(small);
}

TYPED_TEST(Arraylist, WrapTakesOverTheBufferAndGrowthReleasesIt)
{
  using A = Alist<TypeParam>;
  using E = typename A::elem;
  EXPECT_EQ(nullptr, A::wrap(nullptr, 4));

  // The buffer has to come from malloc, because the list takes it over and later releases it.
  E *buffer = static_cast<E *>(malloc(4 * sizeof(E)));
  for (int i = 0; i < 4; ++i) {
    buffer[i] = A::of(i + 1);
  }
  auto *l = A::wrap(buffer, 4);
  EXPECT_EQ(4, l->length);
  EXPECT_EQ(4, l->capacity);
  EXPECT_EQ(buffer, l->array);
  // The wrapped list is full, so this add replaces the storage. From here on buffer must not be
  // used or freed by the test.
  A::add(l, A::of(5));
  EXPECT_EQ(8, l->capacity);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5}), TestFixture::keys(l));
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(0, A::key(l->array[i]));
  }
  // The old buffer was released by the growth: AddressSanitizer reports a leak or a double free
  // otherwise.
  A::free_list(l);

  // One doubling per Add: a wrapped single element grows to 2 slots, both then in use.
  E *one = static_cast<E *>(malloc(sizeof(E)));
  one[0] = A::of(1);
  auto *w = A::wrap(one, 1);
  A::add(w, A::of(2));
  EXPECT_EQ(2, w->capacity);
  EXPECT_EQ((std::vector<int64_t>{1, 2}), TestFixture::keys(w));
  A::add(w, A::of(3));
  EXPECT_EQ(4, w->capacity);
  // The length reaches 4, which equals the capacity, so it doubles to 8. The earlier add that
  // filled both slots did not, since its one doubling was already spent on going from 1 to 2.
  A::insert(w, 0, A::of(4));
  EXPECT_EQ(8, w->capacity);
  EXPECT_EQ((std::vector<int64_t>{4, 1, 2, 3}), TestFixture::keys(w));
  A::free_list(w);
  A::free_list(nullptr);
  A::kill(nullptr);
}

TYPED_TEST(Arraylist, GrowthPastIntMaxEndsTheProcessAsOutOfMemory)
{
  using A = Alist<TypeParam>;
  const std::string message = std::string("\nError in ") + A::grow_label + ":\n   Out of memory\n";
  // Index INT_MAX would need a length of INT_MAX + 1, which an int cannot hold. The process exits,
  // so the statement runs in a child and its list needs no release.
  EXPECT_EXIT(
      {
        auto *l = A::make_new();
        A::set(l, INT_MAX, A::of(1));
      },
      testing::ExitedWithCode(1), message);
  // Here the length itself fits, but the capacity does not: doubling from 3 reaches 1610612736,
  // and the next step passes INT_MAX.
  EXPECT_EXIT(
      {
        auto *l = A::make(3, 0);
        A::set_length(l, INT_MAX);
      },
      testing::ExitedWithCode(1), message);
}

// ---- Kill hooks ----------------------------------------------------------------------------

template <typename Tile, typename List>
void expect_tile_list_kills_stacks(List *(*make)(int, int), void (*add)(List *, Tile), void (*kill)(List *),
                                   void (*free_list)(List *))
{
  // The count of live stacks is compared with this starting value, so stacks held elsewhere do not
  // disturb the result.
  const int usage = Stack_Usage();
  List *l = make(0, 0);
  for (int i = 0; i < 5; ++i) {
    Tile t{};
    // One tile has no stack: five tiles hold four stacks, and Kill must pass over the null
    // pointer.
    t.stack = i == 2 ? nullptr : Make_Stack(GREY, 2, 2, 1);
    t.offset[0] = i;
    add(l, t);
  }
  EXPECT_EQ(usage + 4, Stack_Usage());
  kill(l);
  EXPECT_EQ(usage, Stack_Usage());

  // Free leaves the tiles' stacks to their owner.
  List *f = make(0, 2);
  Tile t{};
  t.stack = Make_Stack(GREY, 1, 1, 1);
  // The tile is passed by value, so t still holds the stack pointer after the list is gone and can
  // release it below.
  add(f, t);
  free_list(f);
  EXPECT_EQ(usage + 1, Stack_Usage());
  Kill_Stack(t.stack);
  EXPECT_EQ(usage, Stack_Usage());
}

TEST(ArraylistKill, TileListsKillTheirStacksAndFreeDoesNot)
{
  expect_tile_list_kills_stacks<Stack_Tile>(Make_Stack_Tile_Arraylist, Stack_Tile_Arraylist_Add,
                                            Kill_Stack_Tile_Arraylist, Stack_Tile_Arraylist_Free);
  expect_tile_list_kills_stacks<Stack_Tile_I>(Make_Stack_Tile_I_Arraylist, Stack_Tile_I_Arraylist_Add,
                                              Kill_Stack_Tile_I_Arraylist, Stack_Tile_I_Arraylist_Free);
}

TEST(ArraylistKill, TileCleanZeroesEveryField)
{
  const int usage = Stack_Usage();
  Stack_Tile t{Make_Stack(GREY16, 3, 2, 2), {1.5, 2, 3}};
  // Clean releases the stack and resets the fields, but the tile itself is a local variable and is
  // not freed.
  Clean_Stack_Tile(&t);
  EXPECT_EQ(usage, Stack_Usage());
  EXPECT_EQ(nullptr, t.stack);
  EXPECT_EQ(0.0, t.offset[0]);
  EXPECT_EQ(0.0, t.offset[2]);
  Stack_Tile_I ti{nullptr, {4, 5, 6}};
  Clean_Stack_Tile_I(&ti);
  EXPECT_EQ(0, ti.offset[1]);
  Clean_Stack_Tile(nullptr);
}

// Leaks show up under LeakSanitizer at the end of the run.
TEST(ArraylistKill, ComponentListsFreeSegmentAndCircleRecords)
{
  Neuron_Component_Arraylist *l = New_Neuron_Component_Arraylist();
  Neuron_Component_Arraylist_Add(l, Neuron_Component{NEUROCOMP_TYPE_GEO3D_CIRCLE, New_Geo3d_Circle()});
  Neuron_Component_Arraylist_Add(l, Neuron_Component{NEUROCOMP_TYPE_LOCAL_NEUROSEG, malloc(120)});
  // Null data makes the type harmless here. The same unidentified type with data ends the process,
  // as the death test below shows.
  Neuron_Component_Arraylist_Add(l, Neuron_Component{NEUROCOMP_TYPE_UNIDENTIFIED, nullptr});
  Neuron_Component_Arraylist_Add(l, Neuron_Component{NEUROCOMP_TYPE_GEO3D_BALL, nullptr});
  Kill_Neuron_Component_Arraylist(l);

  Neuron_Component_Arraylist *f = New_Neuron_Component_Arraylist();
  Geo3d_Circle *circle = New_Geo3d_Circle();
  Neuron_Component_Arraylist_Add(f, Neuron_Component{NEUROCOMP_TYPE_GEO3D_CIRCLE, circle});
  Neuron_Component_Arraylist_Free(f);
  circle->radius = 2.0;  // still the caller's after Free
  Neuron_Component nc{NEUROCOMP_TYPE_GEO3D_CIRCLE, circle};
  // Releases the circle and clears the pointer, so circle must not be used after this call.
  Clean_Neuron_Component(&nc);
  EXPECT_EQ(NEUROCOMP_TYPE_UNIDENTIFIED, nc.type);
  EXPECT_EQ(nullptr, nc.data);
}

// Chains and balls are handled by the component module (its own tests); the ellipse, the
// unidentified type and unknown tags are not.
TEST(ArraylistKillDeathTest, UnhandledComponentShapesEndTheProcess)
{
  for (int type : {int{NEUROCOMP_TYPE_UNIDENTIFIED}, int{NEUROCOMP_TYPE_GEO3D_ELLIPSE}, 17}) {
    // The data must be non-null to reach the type check. It is static storage, so the abort has to
    // come before any attempt to free it.
    static char shape[8];
    Neuron_Component nc{type, shape};
    EXPECT_DEATH(Clean_Neuron_Component(&nc), "Program aborted because of an error: data type error") << type;
    EXPECT_DEATH(Print_Neuron_Component(&nc), "Program aborted because of an error: data type error") << type;
    // The deaths happened in child processes, so nc is unchanged here. With null data Clean
    // returns normally and resets the type to 0.
    nc.data = nullptr;
    Clean_Neuron_Component(&nc);
    EXPECT_EQ(0, nc.type);
  }
  // A handled type with null data prints a note instead of ending the process.
  Neuron_Component seg{NEUROCOMP_TYPE_LOCAL_NEUROSEG, nullptr};
  testing::internal::CaptureStdout();
  Print_Neuron_Component(&seg);
  EXPECT_EQ("Local neuroseg:\nNull locseg.\n", testing::internal::GetCapturedStdout());
  Reset_Neuron_Component(&seg);
  EXPECT_EQ(0, seg.type);
}

TEST(ArraylistKill, PointerListsFreeEveryPointerAndFreeTouchesNone)
{
  Unipointer_Arraylist *l = Make_Unipointer_Arraylist(0, 1);
  for (int i = 0; i < 9; ++i) {
    Unipointer_Arraylist_Add(l, malloc(static_cast<size_t>(i) * 10 + 1));
  }
  // Index 12 lies past the nine added pointers, so the list grows to length 13. free accepts null,
  // so the gap does no harm when the list is killed.
  Unipointer_Arraylist_Set(l, 12, malloc(3));
  // Slots 9 .. 11, which Set added, hold null.
  Kill_Unipointer_Arraylist(l);

  Unipointer_Arraylist *f = New_Unipointer_Arraylist();
  int *p = static_cast<int *>(malloc(sizeof(int)));
  Unipointer_Arraylist_Add(f, p);
  Unipointer_Arraylist_Free(f);
  *p = 5;
  // Had Free released p as well, the write above and this call would be a use after free and a
  // double free.
  free(p);
}

// ---- Printing ------------------------------------------------------------------------------

TEST(ArraylistPrint, EveryInstanceByteExact)
{
  Int_Arraylist *i = New_Int_Arraylist();
  Int_Arraylist_Add(i, 1);
  Int_Arraylist_Add(i, 2);
  EXPECT_EQ("2 elements: 1 2 \n", stdout_of([&] { Print_Int_Arraylist(i, "%d"); }));
  EXPECT_EQ("2 elements: 001 002 \n", stdout_of([&] { Print_Int_Arraylist(i, "%03d"); }));
  Int_Arraylist_Free(i);

  Int64_Arraylist *w = New_Int64_Arraylist();
  // The value needs more than 32 bits, so the format has to be %lld.
  Int64_Arraylist_Add(w, -5000000000);
  EXPECT_EQ("1 elements: -5000000000 \n", stdout_of([&] { Print_Int64_Arraylist(w, "%lld"); }));
  Int64_Arraylist_Free(w);

  Swc_Arraylist *s = New_Swc_Arraylist();
  // The print order differs from the field order: the third initialiser, 0.5, is printed after the
  // three coordinates. The last one appears in brackets after the words swc node, but not when it
  // is 0.
  Swc_Arraylist_Add(s, Swc_Node{1, 2, 0.5, 1.25, -3, 4, -1, 0});
  Swc_Arraylist_Add(s, Swc_Node{2, 3, 1, 0, 0, 1e6, 1, 7});
  EXPECT_EQ("2 elements: swc node: 1 2 1.25 -3 4 0.5 -1\nswc node (7): 2 3 0 0 1e+06 1 1\n\n",
            stdout_of([&] { Print_Swc_Arraylist(s); }));
  Swc_Arraylist_Free(s);

  Unipointer_Arraylist *u = New_Unipointer_Arraylist();
  int x = 0;
  for (int k = 0; k < 3; ++k) {
    // The same address is added three times, and it belongs to a local variable, so this list may
    // be freed but never killed.
    Unipointer_Arraylist_Add(u, &x);
  }
  // Just the count is printed, which keeps the output free of addresses that change from run to
  // run.
  EXPECT_EQ("3 elements: \n", stdout_of([&] { Print_Unipointer_Arraylist(u); }));
  Unipointer_Arraylist_Free(u);

  Neuron_Component_Arraylist *c = New_Neuron_Component_Arraylist();
  Geo3d_Circle circle{2.5, {1, 2, 3}, {0.5, 0.25}};
  Neuron_Component_Arraylist_Add(c, Neuron_Component{NEUROCOMP_TYPE_GEO3D_CIRCLE, &circle});
  EXPECT_EQ("1 elements: 3D circle:\n3D circle [ radius: 2.5; center: 1, 2, 3; orientation: 0.5, 0.25 ]\n\n",
            stdout_of([&] { Print_Neuron_Component_Arraylist(c); }));
  // The circle is a local variable, so Free is required here; Kill would try to release it.
  Neuron_Component_Arraylist_Free(c);
}

TEST(ArraylistPrint, TileOffsetsUnderADecimalCommaLocale)
{
  // The smart pointer owns the stack and both lists borrow it, which is why they are released with
  // Free at the end.
  vq_test::Stack_Ptr stack(Make_Stack(GREY16, 4, 3, 2));
  Stack_Tile_Arraylist *t = New_Stack_Tile_Arraylist();
  Stack_Tile_Arraylist_Add(t, Stack_Tile{stack.get(), {1.5, -2, 0.25}});
  Stack_Tile_Arraylist_Add(t, Stack_Tile{nullptr, {0, 1e-7, 3}});
  Stack_Tile_I_Arraylist *ti = New_Stack_Tile_I_Arraylist();
  Stack_Tile_I_Arraylist_Add(ti, Stack_Tile_I{stack.get(), {-1, 20, 3}});
  const std::string expected =
      "2 elements: Width: 4; Height: 3; Depth: 2; Kind: 2\nOffset: 1.5, -2, 0.25\nNULL stack\nOffset: 0, 1e-07, 3\n\n";
  const std::string expected_i = "1 elements: Width: 4; Height: 3; Depth: 2; Kind: 2\nOffset: -1, 20, 3\n\n";
  // Checked first under the current locale, so a failure further down points to the decimal comma.
  EXPECT_EQ(expected, stdout_of([&] { Print_Stack_Tile_Arraylist(t); }));
  EXPECT_EQ(expected_i, stdout_of([&] { Print_Stack_Tile_I_Arraylist(ti); }));
  {
    vq_test::Comma_Locale comma;
    // A host may lack the locale; the comparison is then skipped. Otherwise the text must stay the
    // same, with 1.5 and not 1,5, because the offsets are themselves separated by commas.
    if (comma.ok()) {
      EXPECT_EQ(expected, stdout_of([&] { Print_Stack_Tile_Arraylist(t); }));
      EXPECT_EQ("Width: 4; Height: 3; Depth: 2; Kind: 2\nOffset: 1.5, -2, 0.25\n",
                stdout_of([&] { Print_Stack_Tile(t->array); }));
    }
  }
  Stack_Tile_Arraylist_Free(t);
  Stack_Tile_I_Arraylist_Free(ti);
}

}  // namespace
