// The four singly linked lists through one typed suite: Slist<V> maps each element type to its
// exported functions, so every test also proves that each name reaches its own instance.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "locale_guard.hpp"
#include "vq_double_list.h"
#include "vq_error.h"
#include "vq_int_list.h"
#include "vq_object_3d.h"
#include "vq_object_3d_list.h"
#include "vq_voxel.h"
#include "vq_voxel_list.h"

namespace {

// Pastes the three prefixes onto the operation names, so List = Int_List turns make_node into
// Int_List_New and kill into Kill_Int_List, and the typed tests can call every element type's
// functions under one set of names. Binding function addresses as constants makes a misspelt or
// missing function a build error. The typed tests never call unlink, hence its maybe_unused; the
// plain tests at the end call the unlink functions by their full names.
#define VQ_TEST_SLIST(List, Queue, Stack)                      \
  using node = List;                                           \
  static constexpr auto make_node = List##_New;                \
  static constexpr auto set_data = List##_Set_Data;            \
  static constexpr auto add = List##_Add;                      \
  static constexpr auto add_last = List##_Add_Last;            \
  static constexpr auto remove = List##_Remove;                \
  static constexpr auto remove_last = List##_Remove_Last;      \
  [[maybe_unused]] static constexpr auto unlink = List##_Unlink; \
  static constexpr auto removeall = List##_Removeall;          \
  static constexpr auto unlinkall = List##_Unlinkall;          \
  static constexpr auto kill = Kill_##List;                    \
  static constexpr auto next = List##_Next;                    \
  static constexpr auto last = List##_Last;                    \
  static constexpr auto is_empty = List##_Is_Empty;            \
  static constexpr auto length = List##_Length;                \
  static constexpr auto to_array = List##_To_Array;            \
  static constexpr auto print = Print_##List;                  \
  static constexpr auto print_compact = Print_##List##_Compact; \
  static constexpr auto print_f = Print_##List##_F;            \
  static constexpr auto queue_en = Queue##_En;                 \
  static constexpr auto queue_de = Queue##_De;                 \
  static constexpr auto queue_peek = Queue##_Peek;             \
  static constexpr auto stack_push = Stack##_Push;             \
  static constexpr auto stack_pop = Stack##_Pop;               \
  static constexpr auto stack_peek = Stack##_Peek;

// Per instance: make(i) builds the value numbered i, key() reads the number back, drop() releases
// a value the list handed back, line() is what Print adds for a value and item() what Compact
// prints for it.
template <typename V>
struct Slist;

// For plain numbers line() and item() are empty: Print is expected to write only the total length,
// and the compact printer nothing at all.
template <>
struct Slist<int> {
  VQ_TEST_SLIST(Int_List, Int_Queue, Int_Stack)
  static constexpr const char *format = "%d";
  static int make(int i) { return i; }
  static int key(int v) { return v; }
  static void drop(int) {}
  static std::string line(int) { return ""; }
  static std::string item(int, int) { return ""; }
};

template <>
struct Slist<double> {
  VQ_TEST_SLIST(Double_List, Double_Queue, Double_Stack)
  static constexpr const char *format = "%g";
  // The added half makes the values true fractions, so a value squeezed through an int on its way
  // would show. It is exact in binary, so key() gets the number back without rounding: 2 becomes
  // 2.5 and then 2 again.
  static double make(int i) { return i + 0.5; }
  static int key(double v) { return static_cast<int>(v - 0.5); }
  static void drop(double) {}
  static std::string line(double) { return ""; }
  static std::string item(int, double) { return ""; }
};

// The attribute lets the compiler check the arguments against the format. It sits on a declaration
// of its own because GCC does not accept it in this place on a definition.
std::string format_string(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string format_string(const char *format, ...)
{
  // Longer text is cut at 255 characters by vsnprintf, so callers build long output from several
  // short calls, as line() for objects does with one call per voxel.
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

template <>
struct Slist<Voxel_P> {
  VQ_TEST_SLIST(Voxel_List, Voxel_Queue, Voxel_Stack)
  static constexpr const char *format = "%p";
  // The three coordinates differ in value and sign, so a printer that swaps them is noticed:
  // number 2 is (2, -4, 102).
  static Voxel_P make(int i) { return Make_Voxel(i, -2 * i, 100 + i); }
  static int key(Voxel_P v) { return v->x; }
  static void drop(Voxel_P v) { Kill_Voxel(v); }
  static std::string line(Voxel_P v) { return format_string("Voxel: (%d, %d, %d)\n", v->x, v->y, v->z); }
  static std::string item(int, Voxel_P) { return ""; }
};

template <>
struct Slist<Object_3d_P> {
  VQ_TEST_SLIST(Object_3d_List, Object_3d_Queue, Object_3d_Stack)
  static constexpr const char *format = "%p";
  // An object of i voxels (i, 0, 7), (i, 1, 7), ...
  static Object_3d_P make(int i)
  {
    // With i = 0 this gives an object without voxels, whose key is 0. ToArrayAtStrides uses such
    // an object as its filler.
    Object_3d *obj = Make_Object_3d(static_cast<size_t>(i), 26);
    for (int k = 0; k < i; ++k) {
      obj->voxels[k][0] = i;
      obj->voxels[k][1] = k;
      obj->voxels[k][2] = 7;
    }
    return obj;
  }
  // The number is read back from the voxel count, which works only because make(i) asks for
  // exactly i voxels.
  static int key(Object_3d_P obj) { return static_cast<int>(obj->size); }
  static void drop(Object_3d_P obj) { Kill_Object_3d(obj); }
  static std::string line(Object_3d_P obj)
  {
    // Rebuilds the expected text from the size alone, relying on what make() stored: x equals the
    // size, y the index and z is 7. An object of size 2 gives its heading and then "2, 0, 7" and
    // "2, 1, 7".
    std::string s = format_string("3D Object: %zu voxels with connectivity 26\n", obj->size);
    for (size_t k = 0; k < obj->size; ++k) {
      s += format_string("%d, %zu, 7\n", static_cast<int>(obj->size), k);
    }
    return s;
  }
  static std::string item(int n, Object_3d_P obj)
  {
    // n is the position in the list counted from 1, as the caller in PrintersAreByteExact passes
    // it.
    return format_string("Item %d: 3D Object: %zu voxels with connectivity 26\n", n, obj->size);
  }
};

template <typename V>
class SlistTest : public testing::Test {
 protected:
  using L = Slist<V>;
  using node = typename L::node;

  void SetUp() override { objects_ = Object_3d_Usage(); }
  // Compares against the count taken in SetUp instead of zero, so objects alive before the test do
  // not matter. A typed test must therefore release every object it makes, through drop() or
  // through the list.
  void TearDown() override { EXPECT_EQ(objects_, Object_3d_Usage()) << "objects leaked or killed twice"; }

  // The list 1, 2, 3 built by pushing at the front.
  static node *one_two_three()
  {
    node *list = nullptr;
    // Counts down because add puts each value in front: pushing 3, 2, 1 leaves 1 at the head.
    for (int i = 3; i >= 1; --i) {
      L::add(&list, L::make(i));
    }
    return list;
  }

  // Follows the next pointers itself instead of calling length or to_array, so the check of a
  // list's content does not lean on the functions under test. An empty list gives an empty vector.
  static std::vector<int> keys(const node *p)
  {
    std::vector<int> k;
    for (; p != nullptr; p = p->next) {
      k.push_back(L::key(p->data));
    }
    return k;
  }

  int objects_ = 0;
};

using Elements = testing::Types<int, double, Voxel_P, Object_3d_P>;
// Every TYPED_TEST below is instantiated once per element type, with TypeParam as that type.
TYPED_TEST_SUITE(SlistTest, Elements);

TYPED_TEST(SlistTest, StackTakesBackInReverseAndAnEmptyPopGivesZero)
{
  using L = Slist<TypeParam>;
  typename L::node *stack = nullptr;
  for (int i = 1; i <= 3; ++i) {
    L::stack_push(&stack, L::make(i));
    // Peek must show the value just pushed and leave it there; the pops below still find all
    // three.
    EXPECT_EQ(i, L::key(L::stack_peek(stack)));
  }
  for (int i = 3; i >= 1; --i) {
    TypeParam v = L::stack_pop(&stack);
    EXPECT_EQ(i, L::key(v));
    // The popped value belongs to the caller, so it is dropped here, and only after key() has read
    // it.
    L::drop(v);
  }
  EXPECT_EQ(nullptr, stack);
  // TypeParam{} is 0, 0.0 or a null pointer, which is what an empty stack hands back. The stack
  // pointer must stay null.
  EXPECT_EQ(TypeParam{}, L::stack_pop(&stack));
  EXPECT_EQ(nullptr, stack);
}

TYPED_TEST(SlistTest, QueueTakesBackInOrder)
{
  using L = Slist<TypeParam>;
  typename L::node *queue = nullptr;
  for (int i = 1; i <= 3; ++i) {
    // The new node is returned and has to be the tail, so its next is null, while peek goes on
    // showing the first value, 1.
    typename L::node *added = L::queue_en(&queue, L::make(i));
    EXPECT_EQ(i, L::key(added->data));
    EXPECT_EQ(nullptr, added->next);
    EXPECT_EQ(1, L::key(L::queue_peek(queue)));
  }
  for (int i = 1; i <= 3; ++i) {
    TypeParam v = L::queue_de(&queue);
    EXPECT_EQ(i, L::key(v));
    L::drop(v);
  }
  EXPECT_EQ(nullptr, queue);
  EXPECT_EQ(TypeParam{}, L::queue_de(&queue));
}

TYPED_TEST(SlistTest, AddReturnsThePreviousHeadAndAddLastTheNewNode)
{
  using L = Slist<TypeParam>;
  typename L::node *list = nullptr;
  EXPECT_EQ(1, L::is_empty(list));
  EXPECT_EQ(0, L::length(list));
  EXPECT_EQ(nullptr, L::last(list));
  // The list was empty, so the previous head is null. The next add returns the node holding 2,
  // which is then second in the list.
  EXPECT_EQ(nullptr, L::add(&list, L::make(2)));
  typename L::node *head = list;
  EXPECT_EQ(head, L::add(&list, L::make(1)));
  // add_last takes the head by value and so could not hand a first node back through it; here the
  // list already has two nodes. queue_en takes the address and can start from an empty list.
  typename L::node *tail = L::add_last(list, L::make(3));
  EXPECT_EQ(3, L::key(tail->data));
  EXPECT_EQ(tail, L::last(list));
  EXPECT_EQ(head, L::next(list));
  EXPECT_EQ(0, L::is_empty(list));
  EXPECT_EQ(3, L::length(list));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), this->keys(list));

  typename L::node *loose = L::make_node();
  EXPECT_EQ(nullptr, loose->next);
  L::set_data(loose, L::make(4));
  EXPECT_EQ(4, L::key(loose->data));
  // kill releases the value along with the node. Number 4 is not dropped separately, as that would
  // release it twice.
  L::kill(loose);
  L::kill(list);
}

TYPED_TEST(SlistTest, RemoveAndRemoveLastTreatTheValue)
{
  using L = Slist<TypeParam>;
  // this-> is needed because the fixture is a template base class, whose members are not found by
  // an unqualified name.
  typename L::node *list = this->one_two_three();
  L::remove_last(list);
  EXPECT_EQ((std::vector<int>{1, 2}), this->keys(list));
  EXPECT_EQ(nullptr, list->next->next);
  L::remove(&list);
  EXPECT_EQ((std::vector<int>{2}), this->keys(list));
  // A one-node list: the node goes, the caller drops its pointer.
  L::remove_last(list);
  list = nullptr;
  // Both calls now work on an empty list and must leave it alone.
  L::remove(&list);
  L::remove_last(list);
  EXPECT_EQ(nullptr, list);
}

TYPED_TEST(SlistTest, RemoveallAndUnlinkall)
{
  using L = Slist<TypeParam>;
  // A null address is accepted as well as the address of an empty list.
  L::removeall(nullptr);
  L::unlinkall(nullptr);
  typename L::node *list = this->one_two_three();
  L::removeall(&list);
  EXPECT_EQ(nullptr, list);

  std::vector<TypeParam> held;
  for (int i = 1; i <= 3; ++i) {
    held.push_back(L::make(i));
    // held keeps a second copy of each value, so the values can still be reached once unlinkall
    // has released the nodes.
    L::add(&list, held.back());
  }
  L::unlinkall(&list);
  EXPECT_EQ(nullptr, list);
  // The values were not treated: each is still valid and released here exactly once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i + 1, L::key(held[static_cast<size_t>(i)]));
    L::drop(held[static_cast<size_t>(i)]);
  }
}

TYPED_TEST(SlistTest, ToArrayAtStrides)
{
  using L = Slist<TypeParam>;
  typename L::node *list = this->one_two_three();
  // The span is |step| * (3 - 1) + 1: step 3 needs 7 slots and step -2 needs 5. A negative step
  // fills from the far end, so the values come out reversed.
  struct Case {
    int step;
    int length;
    std::vector<int> at;  // the key expected at each position, 0 for an untouched slot
  } const cases[] = {
      {1, 3, {1, 2, 3}},
      {-1, 3, {3, 2, 1}},
      {2, 5, {1, 0, 2, 0, 3}},
      {-2, 5, {3, 0, 2, 0, 1}},
      {3, 7, {1, 0, 0, 2, 0, 0, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    // Into the caller's array: slots between strided positions keep their content.
    std::vector<TypeParam> mine(8, L::make(0));
    // -1 can never be a real length, so a call that leaves it unset is caught.
    int length = -1;
    EXPECT_EQ(mine.data(), L::to_array(list, c.step, mine.data(), &length));
    EXPECT_EQ(c.length, length);
    for (size_t i = 0; i < c.at.size(); ++i) {
      EXPECT_EQ(c.at[i], L::key(mine[i])) << "position " << i;
    }
    // All eight slots start as copies of one filler value, which must be released once. The widest
    // case ends at position 6, so slot 7 still holds it.
    L::drop(mine[7]);
    // Into a new array of exactly length values (AddressSanitizer checks the extent).
    TypeParam *fresh = L::to_array(list, c.step, nullptr, nullptr);
    ASSERT_NE(nullptr, fresh);
    for (size_t i = 0; i < c.at.size(); ++i) {
      // The gaps of a new array are not read: nothing here relies on their content, and for
      // pointer types key() would follow it.
      if (c.at[i] != 0) {
        EXPECT_EQ(c.at[i], L::key(fresh[i]));
      }
    }
    // Frees the array alone; its elements still belong to the list, which kill releases after the
    // last case.
    free(fresh);
  }
  L::kill(list);
}

TYPED_TEST(SlistTest, ToArrayWithStepZeroWarnsAndWritesEveryValueToPositionZero)
{
  using L = Slist<TypeParam>;
  typename L::node *list = this->one_two_three();
  TypeParam slot[2] = {TypeParam{}, TypeParam{}};
  int length = -1;
  testing::internal::CaptureStderr();
  L::to_array(list, 0, slot, &length);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string("Warning: ") + vq_errmsg(EXCEPTION_THROWN) + "\n", err);
  EXPECT_EQ(EXCEPTION_THROWN, Get_Error_Code());
  // The span formula gives 0 * 2 + 1 = 1. All three values land in slot 0 in list order, so 3, the
  // last one, remains and slot 1 keeps its zero.
  EXPECT_EQ(1, length);
  EXPECT_EQ(3, L::key(slot[0]));
  EXPECT_EQ(TypeParam{}, slot[1]);
  L::kill(list);
}

TYPED_TEST(SlistTest, ToArrayOfAnEmptyListSpansNothingWhateverTheStep)
{
  using L = Slist<TypeParam>;
  for (int step : {1, -1, 2, -3, 0}) {
    SCOPED_TRACE(step);
    TypeParam mine[1] = {TypeParam{}};
    int length = -1;
    // The capture only keeps possible warnings out of the test log; its text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mine, L::to_array(nullptr, step, mine, &length));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, length);
    length = -1;
    testing::internal::CaptureStderr();
    TypeParam *fresh = L::to_array(nullptr, step, nullptr, &length);
    testing::internal::GetCapturedStderr();
    // Even for zero values the new array is a non-null pointer that the caller has to free.
    EXPECT_NE(nullptr, fresh);
    EXPECT_EQ(0, length);
    free(fresh);
  }
}

TYPED_TEST(SlistTest, PrintersAreByteExact)
{
  using L = Slist<TypeParam>;
  // The unary plus turns each lambda into a plain function pointer. Without it the three have
  // different types and the braced list could not be deduced. "%d" does not fit every element
  // type, but no value is formatted here since the list is null.
  for (auto printer : {+[](const typename L::node *p) { L::print(p); }, +[](const typename L::node *p) { L::print_compact(p); },
                       +[](const typename L::node *p) { L::print_f(p, "%d"); }}) {
    testing::internal::CaptureStdout();
    printer(nullptr);
    EXPECT_EQ("Null list.\n", testing::internal::GetCapturedStdout());
  }

  typename L::node *list = this->one_two_three();
  std::string lines, items, values;
  int n = 1;
  // Collects the expected text of all three printers in one walk. For doubles, values becomes "1.5
  // 2.5 3.5 ", with a space after the last value too, followed by the closing newline in the check
  // below.
  for (const typename L::node *p = list; p != nullptr; p = p->next, ++n) {
    lines += L::line(p->data);
    items += L::item(n, p->data);
    values += format_string(L::format, p->data) + " ";
  }
  testing::internal::CaptureStdout();
  L::print(list);
  EXPECT_EQ("Total length: 3\n" + lines, testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  L::print_compact(list);
  EXPECT_EQ(items, testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  L::print_f(list, L::format);
  EXPECT_EQ("Total length: 3\n" + values + "\n", testing::internal::GetCapturedStdout());
  L::kill(list);
}

TEST(Slist, PlainListPrintsTheSpecifiedText)
{
  Int_List *ints = nullptr;
  // Each value goes in front, so the output runs backwards: 7, -2, 30.
  for (int i : {30, -2, 7}) {
    Int_List_Add(&ints, i);
  }
  testing::internal::CaptureStdout();
  Print_Int_List(ints);
  Print_Int_List_F(ints, "<%d>");
  EXPECT_EQ("Total length: 3\nTotal length: 3\n<7> <-2> <30> \n", testing::internal::GetCapturedStdout());
  Kill_Int_List(ints);
}

TEST(Slist, DoubleFormatIgnoresADecimalCommaLocale)
{
  Double_List *list = nullptr;
  Double_List_Add(&list, 2.5);
  Double_List_Add(&list, -0.125);
  vq_test::Locale_Guard german("de_DE.UTF-8");
  if (!german.ok()) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  testing::internal::CaptureStdout();
  // A plain printf under this locale would write 2,500. Both values are exact in binary and need
  // at most three decimals, so rounding cannot blur the comparison.
  Print_Double_List_F(list, "%.3f");
  EXPECT_EQ("Total length: 2\n-0.125 2.500 \n", testing::internal::GetCapturedStdout());
  Kill_Double_List(list);
}

TEST(Slist, ObjectListUnlinkallLeavesObjectsAliveAndKillKillsThem)
{
  const int before = Object_3d_Usage();
  Object_3d_List *list = nullptr;
  Object_3d *objects[3];
  for (int i = 0; i < 3; ++i) {
    objects[i] = Make_Object_3d(static_cast<size_t>(i + 1), 6);
    Object_3d_Stack_Push(&list, objects[i]);
  }
  EXPECT_EQ(before + 3, Object_3d_Usage());
  Object_3d_List_Unlinkall(&list);
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(before + 3, Object_3d_Usage());
  // The objects go into the same, now empty, list again. This time the kill takes them along, and
  // the usage count falls back to its starting value.
  for (Object_3d *obj : objects) {
    Object_3d_Queue_En(&list, obj);
  }
  Kill_Object_3d_List(list);
  EXPECT_EQ(before, Object_3d_Usage());

  // Killed, not returned to the pool: with another object at the head of the free list, the next
  // Make takes that one and never the object the list held.
  Object_3d *held = Make_Object_3d(2, 6);
  Object_3d *pooled = Make_Object_3d(1, 6);
  // The order matters: pooled goes back first, so an object that the list's kill wrongly pooled
  // would come after it and be the one to show up in the next Make.
  Free_Object_3d(pooled);
  list = nullptr;
  Object_3d_Stack_Push(&list, held);
  Kill_Object_3d_List(list);
  Object_3d *next = Make_Object_3d(1, 6);
  EXPECT_EQ(pooled, next);
  EXPECT_NE(held, next);
  Kill_Object_3d(next);
  EXPECT_EQ(before, Object_3d_Usage());
}

// Under LeakSanitizer a voxel that Remove did not free fails the test at exit; one freed twice
// fails it at once.
TEST(Slist, VoxelListRemoveFreesItsVoxelAndUnlinkHandsItOver)
{
  Voxel_List *list = nullptr;
  Voxel_List_Add(&list, Make_Voxel(1, 2, 3));
  Voxel_List_Add(&list, Make_Voxel(4, 5, 6));
  // The last voxel added is at the head, so x is 4. Unlink frees only the node and the caller
  // kills the voxel; the Remove below takes the voxel (1, 2, 3) with its node.
  Voxel *taken = Voxel_List_Unlink(&list);
  EXPECT_EQ(4, taken->x);
  Kill_Voxel(taken);
  Voxel_List_Remove(&list);
  EXPECT_EQ(nullptr, list);

  Int_List *ints = nullptr;
  Int_List_Add(&ints, 42);
  EXPECT_EQ(42, Int_List_Unlink(&ints));
  EXPECT_EQ(nullptr, ints);
  EXPECT_EQ(0, Int_List_Unlink(&ints));
}

}  // namespace
