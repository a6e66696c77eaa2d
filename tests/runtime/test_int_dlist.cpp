// The doubly linked lists through one typed suite: the exported Int_Dlist and Local_Neuroseg_Dlist,
// and an instance of the same template that owns malloc'd values and frees them on removal, as the
// segment list does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "locale_guard.hpp"
#include "vq_error.h"
#include "vq_int_dlist.h"
#include "vq_local_neuroseg_dlist.h"
#include "vqp_dlist.hpp"

namespace {

// Node type for the owning instance, with the same data, prev and next members that the tests read
// on the exported nodes.
struct Owned_Dlist {
  // Belongs to the node once added: removing the node frees it, while unlink hands it back to the
  // caller.
  int *data;
  Owned_Dlist *prev;
  Owned_Dlist *next;
};

struct owned_dlist_traits {
  using node = Owned_Dlist;
  using value = int *;
  static constexpr const char *new_label = "Owned_Dlist_New";
  static constexpr const char *array_label = "Owned_Dlist_To_Array";
  // Must match how make obtains values, which is malloc. free accepts null, so a node that was
  // never given a value can be removed as well.
  static void release(int *v) { free(v); }
  // One line per value; Dlist<int *>::line builds the same text for the comparison.
  static void print(int *v) { printf("value %d\n", *v); }
};

using owned = vq::dlist<owned_dlist_traits>;

// Per instance: make(i) builds the value numbered i, key() reads the number back, drop() releases
// a value handed back, line() is what Print adds for a value.
template <typename V>
struct Dlist;

// Binds the exported integer functions. The value is its own number, so make and key pass it
// through and drop has nothing to release.
template <>
struct Dlist<int> {
  using node = Int_Dlist;
  static constexpr auto make_node = Int_Dlist_New;
  static constexpr auto set_data = Int_Dlist_Set_Data;
  static constexpr auto head = Int_Dlist_Head;
  static constexpr auto tail = Int_Dlist_Tail;
  static constexpr auto next = Int_Dlist_Next;
  static constexpr auto length = Int_Dlist_Length;
  static constexpr auto locate = Locate_Int_Dlist;
  static constexpr auto append = Append_Int_Dlist;
  static constexpr auto add = Int_Dlist_Add;
  static constexpr auto insert = Int_Dlist_Insert;
  static constexpr auto remove_end = Int_Dlist_Remove_End;
  static constexpr auto remove_node = Int_Dlist_Remove_Node;
  static constexpr auto remove_all = Int_Dlist_Remove_All;
  static constexpr auto unlink = Int_Dlist_Unlink;
  static constexpr auto is_empty = Int_Dlist_Is_Empty;
  static constexpr auto to_array = Int_Dlist_To_Array;
  static constexpr auto print = Print_Int_Dlist;
  static constexpr auto print_compact = Print_Int_Dlist_Compact;
  static constexpr auto print_f = Print_Int_Dlist_F;
  // Given to print_f and also to snprintf in the printer test, so it must fit the value type.
  static constexpr const char *format = "%d";
  static int make(int i) { return i; }
  static int key(int v) { return v; }
  static void drop(int) {}
  // Print_Int_Dlist writes only the total length and nothing for each value, so the expected
  // addition is empty.
  static std::string line(int) { return ""; }
};

// Binds the template's functions directly, with small wrappers where the exported lists have a
// function of their own. This runs the template's releasing path under the same tests.
template <>
struct Dlist<int *> {
  using node = Owned_Dlist;
  static Owned_Dlist *make_node() { return owned::make(nullptr); }
  // Overwrites the pointer without freeing the old value, so it suits a fresh node whose data is
  // null.
  static void set_data(Owned_Dlist *p, int *v) { p->data = v; }
  static constexpr auto head = owned::head;
  static constexpr auto tail = owned::tail;
  static constexpr auto next = owned::next;
  static constexpr auto length = owned::length;
  static constexpr auto locate = owned::locate;
  static constexpr auto append = owned::append;
  static constexpr auto add = owned::add;
  static constexpr auto insert = owned::insert;
  static constexpr auto remove_end = owned::remove_end;
  static constexpr auto remove_node = owned::remove_node;
  static constexpr auto remove_all = owned::remove_all;
  static constexpr auto unlink = owned::unlink;
  static int is_empty(const Owned_Dlist *p) { return p == nullptr; }
  static constexpr auto to_array = owned::to_array;
  static constexpr auto print = owned::print;
  static constexpr auto print_compact = owned::print_compact;
  static constexpr auto print_f = owned::print_f;
  static constexpr const char *format = "%p";
  // Values come from malloc, as segments do.
  static int *make(int i)
  {
    // The caller owns the block until a list accepts it; from then on the list's release or a
    // later drop frees it.
    int *v = static_cast<int *>(malloc(sizeof(int)));
    *v = i;
    return v;
  }
  static int key(int *v) { return *v; }
  static void drop(int *v) { free(v); }
  static std::string line(int *v) { return "value " + std::to_string(*v) + "\n"; }
};

// Binds the exported segment list. Its values are pointers made by New_Local_Neuroseg, so drop
// must use Kill_Local_Neuroseg and not plain free.
template <>
struct Dlist<Local_Neuroseg *> {
  using node = Local_Neuroseg_Dlist;
  static constexpr auto make_node = Local_Neuroseg_Dlist_New;
  static constexpr auto set_data = Local_Neuroseg_Dlist_Set_Data;
  static constexpr auto head = Local_Neuroseg_Dlist_Head;
  static constexpr auto tail = Local_Neuroseg_Dlist_Tail;
  static constexpr auto next = Local_Neuroseg_Dlist_Next;
  static constexpr auto length = Local_Neuroseg_Dlist_Length;
  static constexpr auto locate = Locate_Local_Neuroseg_Dlist;
  static constexpr auto append = Append_Local_Neuroseg_Dlist;
  static constexpr auto add = Local_Neuroseg_Dlist_Add;
  static constexpr auto insert = Local_Neuroseg_Dlist_Insert;
  static constexpr auto remove_end = Local_Neuroseg_Dlist_Remove_End;
  static constexpr auto remove_node = Local_Neuroseg_Dlist_Remove_Node;
  static constexpr auto remove_all = Local_Neuroseg_Dlist_Remove_All;
  static constexpr auto unlink = Local_Neuroseg_Dlist_Unlink;
  static constexpr auto is_empty = Local_Neuroseg_Dlist_Is_Empty;
  static constexpr auto to_array = Local_Neuroseg_Dlist_To_Array;
  static constexpr auto print = Print_Local_Neuroseg_Dlist;
  static constexpr auto print_compact = Print_Local_Neuroseg_Dlist_Compact;
  static constexpr auto print_f = Print_Local_Neuroseg_Dlist_F;
  static constexpr const char *format = "%p";
  // Segment i sits at x = i.
  static Local_Neuroseg *make(int i)
  {
    Local_Neuroseg *s = New_Local_Neuroseg();
    s->pos[0] = i;
    return s;
  }
  // The small whole numbers used in the tests survive the way through the coordinate and back
  // unchanged.
  static int key(Local_Neuroseg *v) { return static_cast<int>(v->pos[0]); }
  static void drop(Local_Neuroseg *v) { Kill_Local_Neuroseg(v); }
  static std::string line(Local_Neuroseg *v)
  {
    // Spells out the print of a newly made segment, where only the x position differs between
    // values. A change to the default shape of a segment or to its print format shows up here.
    return "Neuron segment: \nr1: 1, r2: 1, h: 11; theta: 0, psi: 0, curvature: 0, alpha: 0, scale: 1\nPosition: " +
           std::to_string(key(v)) + ", 0, 0\n";
  }
};

template <typename V>
class DlistTest : public testing::Test {
 protected:
  using L = Dlist<V>;
  using node = typename L::node;

  // 0, 1, 2 built as the text says: 1 to null, 2 at the tail, 0 at the head.
  static node *zero_one_two()
  {
    // Adding to a null list makes the first node, and "one" stays a valid handle while nodes are
    // added on both sides of it.
    node *one = L::add(nullptr, L::make(1), DL_HEAD);
    L::add(one, L::make(2), DL_TAIL);
    L::add(one, L::make(0), DL_HEAD);
    // "one" now sits in the middle, so the head has to be looked up.
    return L::head(one);
  }

  // Keys head to tail, checking both links of every node on the way.
  static std::vector<int> keys(node *p)
  {
    std::vector<int> k;
    const node *before = nullptr;
    // Accepts any node of the list, since it goes to the head first. "before" trails one node
    // behind q, so a prev link that disagrees with the next link that led here is reported, and
    // the head must have a null prev.
    for (node *q = L::head(p); q != nullptr; before = q, q = q->next) {
      EXPECT_EQ(before, q->prev);
      k.push_back(L::key(q->data));
    }
    return k;
  }
};

using Values = testing::Types<int, int *, Local_Neuroseg *>;
TYPED_TEST_SUITE(DlistTest, Values);

TYPED_TEST(DlistTest, AddAtBothEndsAndLengthsFromTheMiddle)
{
  using L = Dlist<TypeParam>;
  typename L::node *head = this->zero_one_two();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), this->keys(head));
  typename L::node *middle = head->next;
  // The node itself counts in either direction: forward from 1 are 1 and 2, backward are 1 and 0,
  // and both directions together give 2 + 2 - 1 = 3.
  EXPECT_EQ(3, L::length(middle, DL_BOTHDIR));
  EXPECT_EQ(2, L::length(middle, DL_FORWARD));
  EXPECT_EQ(2, L::length(middle, DL_BACKWARD));
  EXPECT_EQ(0, L::length(nullptr, DL_BOTHDIR));
  EXPECT_EQ(head, L::head(middle));
  EXPECT_EQ(middle->next, L::tail(middle));
  EXPECT_EQ(nullptr, L::head(nullptr));
  EXPECT_EQ(nullptr, L::tail(nullptr));
  EXPECT_EQ(middle->next, L::next(middle, DL_FORWARD));
  EXPECT_EQ(head, L::next(middle, DL_BACKWARD));
  EXPECT_EQ(nullptr, L::next(nullptr, DL_FORWARD));
  EXPECT_EQ(0, L::is_empty(middle));
  EXPECT_EQ(1, L::is_empty(nullptr));
  // Removing from a middle node must release the nodes on both sides, or LeakSanitizer reports the
  // rest.
  L::remove_all(middle);
}

TYPED_TEST(DlistTest, LocateStopsAtTheEnds)
{
  using L = Dlist<TypeParam>;
  typename L::node *head = this->zero_one_two();
  typename L::node *tail = L::tail(head);
  // The offset is relative to the node given, positive towards the tail and negative towards the
  // head. Stepping past either end gives null, not the last node reached.
  EXPECT_EQ(tail, L::locate(head, 2));
  EXPECT_EQ(nullptr, L::locate(head, 3));
  EXPECT_EQ(nullptr, L::locate(head, -1));
  EXPECT_EQ(head, L::locate(head, 0));
  EXPECT_EQ(head, L::locate(tail, -2));
  // This is the smallest int, written so that no literal overflows. Its negation does not fit in
  // an int, so the walk must not depend on negating the offset.
  EXPECT_EQ(nullptr, L::locate(tail, -2147483647 - 1));
  EXPECT_EQ(nullptr, L::locate(nullptr, 0));
  L::remove_all(tail);
}

TYPED_TEST(DlistTest, RemoveEndAndRemoveNode)
{
  using L = Dlist<TypeParam>;
  typename L::node *single = L::add(nullptr, L::make(5), DL_TAIL);
  // Removing the only node leaves no list, and null says so; the old pointer must not be used
  // again.
  EXPECT_EQ(nullptr, L::remove_end(single, DL_HEAD));

  typename L::node *head = this->zero_one_two();
  // The list may be given by any node. The result is a node that remains, here the new tail, whose
  // next link must have been cleared.
  typename L::node *one = L::remove_end(head->next, DL_TAIL);
  EXPECT_EQ(1, L::key(one->data));
  EXPECT_EQ(nullptr, one->next);
  EXPECT_EQ((std::vector<int>{0, 1}), this->keys(one));
  one = L::remove_end(one, DL_HEAD);
  EXPECT_EQ(1, L::key(one->data));
  EXPECT_EQ(nullptr, one->prev);
  L::remove_all(one);

  head = this->zero_one_two();
  // The head is gone, so the caller must go on with the returned node; its prev link must be null
  // now.
  typename L::node *rest = L::remove_node(head);
  EXPECT_EQ(1, L::key(rest->data));
  EXPECT_EQ(nullptr, rest->prev);
  L::add(rest, L::make(3), DL_TAIL);
  // The list is 1, 2, 3 here and the middle node goes. Only the remaining keys are compared, so
  // the test does not fix which neighbour is returned.
  rest = L::remove_node(rest->next);
  EXPECT_EQ((std::vector<int>{1, 3}), this->keys(rest));
  rest = L::remove_node(L::tail(rest));
  EXPECT_EQ((std::vector<int>{1}), this->keys(rest));
  // The last node leaves null, and the calls with null that follow must do nothing.
  EXPECT_EQ(nullptr, L::remove_node(rest));
  EXPECT_EQ(nullptr, L::remove_node(nullptr));
  L::remove_all(nullptr);
}

TYPED_TEST(DlistTest, BadDirectionsAndEndsWarnAndChangeNothing)
{
  using L = Dlist<TypeParam>;
  typename L::node *head = this->zero_one_two();
  struct Case {
    const char *what;
    // remove_end reports a different code from the other two, so the expected warning text depends
    // on the call.
    int code;
  } const cases[] = {{"length", ERROR_DATA_VALUE}, {"next", ERROR_DATA_VALUE}, {"remove_end", ERROR_DATA_TYPE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    const std::string what = c.what;
    if (what == "length") {
      EXPECT_EQ(-1, L::length(head->next, DL_UNKNOWN));
    } else if (what == "next") {
      EXPECT_EQ(nullptr, L::next(head->next, DL_UNKNOWN));
    } else {
      EXPECT_EQ(nullptr, L::remove_end(head->next, DL_UNKNOWN_END));
    }
    EXPECT_EQ(std::string("Warning: ") + vq_errmsg(c.code) + "\n", testing::internal::GetCapturedStderr());
    // The code must still be readable after the warning has been printed, and the list must be
    // whole, with both links of each node intact.
    EXPECT_EQ(c.code, Get_Error_Code());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), this->keys(head));
  }
  L::remove_all(head);
}

// The value offered with a bad end stays the caller's: it is still readable afterwards and is
// released exactly once, by the caller (AddressSanitizer reports a use after free or a double
// free otherwise, LeakSanitizer a lost node).
TYPED_TEST(DlistTest, AddWithABadEndLeavesTheValueWithTheCaller)
{
  using L = Dlist<TypeParam>;
  typename L::node *head = this->zero_one_two();
  TypeParam offered = L::make(9);
  testing::internal::CaptureStderr();
  // The result is the node passed in, not the head, and the offered value is not taken.
  EXPECT_EQ(head->next, L::add(head->next, offered, DL_UNKNOWN_END));
  EXPECT_EQ(std::string("Warning: ") + vq_errmsg(ERROR_DATA_VALUE) + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(9, L::key(offered));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), this->keys(head));
  // The list does not hold this value, so remove_all below would not release it.
  L::drop(offered);
  // A bad end with no list makes the one-node list.
  typename L::node *alone = L::add(nullptr, L::make(4), DL_UNKNOWN_END);
  EXPECT_EQ((std::vector<int>{4}), this->keys(alone));
  L::remove_all(alone);
  L::remove_all(head);
}

TYPED_TEST(DlistTest, InsertBeforeTheHeadMakesANewHead)
{
  using L = Dlist<TypeParam>;
  typename L::node *head = this->zero_one_two();
  typename L::node *tail = L::tail(head);
  // insert puts the value before the given node. "head" still points at the old first node
  // afterwards, so the new head is found through its prev link.
  L::insert(head, L::make(-1));
  typename L::node *fresh = head->prev;
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(fresh, L::head(tail));
  EXPECT_EQ(fresh, L::head(head));
  // Inserting before the tail puts 7 between 1 and 2, and the tail stays the tail.
  L::insert(tail, L::make(7));
  EXPECT_EQ((std::vector<int>{-1, 0, 1, 7, 2}), this->keys(tail));
  // There is no node to insert before. The value is 0 or null, so nothing is left over to release.
  L::insert(nullptr, TypeParam{});
  L::remove_all(head);
}

TYPED_TEST(DlistTest, AppendJoinsTailToHeadFromMiddleNodes)
{
  using L = Dlist<TypeParam>;
  typename L::node *first = this->zero_one_two();
  typename L::node *second = L::add(nullptr, L::make(10), DL_TAIL);
  L::add(second, L::make(11), DL_TAIL);
  L::add(second, L::make(12), DL_TAIL);
  // Both arguments are middle nodes, so append has to find the tail of the first list and the head
  // of the second. It returns the head of the joined list.
  EXPECT_EQ(first, L::append(first->next, second->next));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 10, 11, 12}), this->keys(second));
  EXPECT_EQ(6, L::length(second->next, DL_BOTHDIR));
  // With one side null the other list comes back unchanged, and with both null the result is null.
  EXPECT_EQ(first, L::append(first, nullptr));
  EXPECT_EQ(first, L::append(nullptr, first));
  EXPECT_EQ(nullptr, L::append(nullptr, nullptr));
  // The two lists are one now, so a single call releases all six nodes; a second call through
  // "first" would free them twice.
  L::remove_all(second);
}

TYPED_TEST(DlistTest, UnlinkTakesTheHeadAndHandsTheValueOver)
{
  using L = Dlist<TypeParam>;
  typename L::node *list = this->zero_one_two();
  for (int i = 0; i < 3; ++i) {
    // unlink takes the address of the list pointer because it moves that pointer on to the next
    // node. The value now belongs to the caller and must be dropped here.
    TypeParam v = L::unlink(&list);
    EXPECT_EQ(i, L::key(v));
    L::drop(v);
    if (list != nullptr) {
      EXPECT_EQ(nullptr, list->prev);
    }
  }
  EXPECT_EQ(nullptr, list);
  // An empty list gives the empty value, 0 or null. For the integer list this looks the same as a
  // stored 0, so a caller has to test the list pointer first.
  EXPECT_EQ(TypeParam{}, L::unlink(&list));

  typename L::node *loose = L::make_node();
  // A new node holds the empty value and has no neighbours, so it already counts as a list of one.
  EXPECT_EQ(TypeParam{}, loose->data);
  EXPECT_EQ(nullptr, loose->prev);
  EXPECT_EQ(nullptr, loose->next);
  L::set_data(loose, L::make(3));
  EXPECT_EQ(3, L::key(loose->data));
  L::remove_all(loose);
}

TYPED_TEST(DlistTest, ToArrayCopiesFromTheNodeToTheTail)
{
  using L = Dlist<TypeParam>;
  typename L::node *head = this->zero_one_two();
  L::add(head, L::make(3), DL_TAIL);
  int length = -1;
  // The copy starts at the node given, so it takes 1, 2 and 3 and leaves out 0. A stride of -2
  // stores them two places apart in reverse: 1 at index 4, 2 at index 2, 3 at index 0. The length
  // is 2 * (3 - 1) + 1 = 5 and includes the gaps, whose content is not checked.
  TypeParam *values = L::to_array(head->next, -2, nullptr, &length);
  ASSERT_EQ(5, length);
  EXPECT_EQ(3, L::key(values[0]));
  EXPECT_EQ(2, L::key(values[2]));
  EXPECT_EQ(1, L::key(values[4]));
  // Frees only the array. For pointer types the entries are the nodes' own pointers, which
  // remove_all releases later.
  free(values);
  testing::internal::CaptureStderr();
  // A null list sets the length to 0. Its stderr output is captured only to keep it out of the
  // log, and free takes the result even if it is null.
  values = L::to_array(nullptr, 0, nullptr, &length);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, length);
  free(values);
  L::remove_all(head);
}

TYPED_TEST(DlistTest, PrintersAreByteExact)
{
  using L = Dlist<TypeParam>;
  testing::internal::CaptureStdout();
  L::print(nullptr);
  L::print_compact(nullptr);
  L::print_f(nullptr, L::format);
  EXPECT_EQ("Null list.\nNull list.\nNull list.\n", testing::internal::GetCapturedStdout());

  typename L::node *head = this->zero_one_two();
  typename L::node *middle = head->next;
  std::string lines, values;
  // Printing starts at the node given, so the expected text leaves out value 0.
  for (typename L::node *p = middle; p != nullptr; p = p->next) {
    lines += L::line(p->data);
    char buf[64];
    // The text of %p depends on the C library, so the expected string is made with the same
    // format.
    snprintf(buf, sizeof buf, L::format, p->data);
    values += std::string(buf) + " ";
  }
  testing::internal::CaptureStdout();
  L::print(middle);
  // The total counts the whole list, 3, although the lines begin at the middle node. print_f below
  // instead reports 2, the number of values it prints.
  EXPECT_EQ("Total length: 3\n" + lines, testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  L::print_compact(middle);
  // For a list with nodes the compact printer leaves stdout empty; only the null list gives a line
  // there.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  L::print_f(middle, L::format);
  EXPECT_EQ("Total length: 2\n" + values + "\n", testing::internal::GetCapturedStdout());
  L::remove_all(head);
}

TEST(IntDlist, FormatPrinterKeepsTheCLocale)
{
  Int_Dlist *list = Int_Dlist_Add(nullptr, 1234567, DL_TAIL);
  vq_test::Locale_Guard german("de_DE.UTF-8");
  if (!german.ok()) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  testing::internal::CaptureStdout();
  // The ' flag groups digits by the current locale, so German rules would give 1.234.567. The
  // expected 1234567 shows that the printer formats under the C locale, which has no grouping.
  Print_Int_Dlist_F(list, "%'d");
  EXPECT_EQ("Total length: 1\n1234567 \n", testing::internal::GetCapturedStdout());
  Int_Dlist_Remove_All(list);
}

}  // namespace
