/*
 * Drives a first-in first-out queue of slot indices that is stored as links in an int array:
 * array[i] holds the index after i, and -1 ends the chain. The fixture tests share a five-slot
 * queue that is made empty before each test and killed after it, while the QueueLife tests manage
 * their own records and arrays. Results are read back through order_of and by looking at head,
 * tail and the links directly. Some tests write the links by hand to form loops, because each walk
 * over the queue has to end even then.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "vq_arrayqueue.h"

namespace {

using vq_test::stdout_of;

// The vector has one slot more than the capacity, so out.data() has room even for a queue of
// capacity 0. The filler -7 can be no slot index. The returned count then cuts the vector to the
// part that was written; it must not be negative, as the cast would make it a huge size.
std::vector<int> order_of(const Arrayqueue *aq)
{
  std::vector<int> out(static_cast<size_t>(aq->capacity) + 1, -7);
  out.resize(static_cast<size_t>(Arrayqueue_To_Array(aq, out.data())));
  return out;
}

class Queue : public testing::Test {
 protected:
  void SetUp() override
  {
    // Capacity 5 makes 0 to 4 the valid indices in every fixture test.
    aq_ = Make_Arrayqueue(5);
    Initialize_Arrayqueue(aq_);
  }
  void TearDown() override { Kill_Arrayqueue(aq_); }
  Arrayqueue *aq_ = nullptr;
};

TEST_F(Queue, AddAtBothEndsAndDequeue)
{
  EXPECT_EQ(1, Arrayqueue_Is_Empty(aq_));
  Arrayqueue_Add_Last(aq_, 3);
  Arrayqueue_Enqueue(aq_, 1);
  Arrayqueue_Add_First(aq_, 4);
  // Add_First moves the head to 4, and Enqueue appends as Add_Last does, which leaves 1 at the
  // tail.
  EXPECT_EQ(4, aq_->head);
  EXPECT_EQ(1, aq_->tail);
  EXPECT_EQ((std::vector<int>{4, 3, 1}), order_of(aq_));
  EXPECT_EQ(3, Arrayqueue_Size(aq_));
  EXPECT_EQ(4, Arrayqueue_Max(aq_));
  EXPECT_EQ("4 3 1 \n", stdout_of([&] { Print_Arrayqueue(aq_); }));

  // To_Index writes the inverse of the order: index[slot] is the position of that slot. For 4, 3,
  // 1 this gives index[4] = 0, index[3] = 1 and index[1] = 2, while the slots 0 and 2, which are
  // not queued, keep their -9.
  int index[5] = {-9, -9, -9, -9, -9};
  EXPECT_EQ(3, Arrayqueue_To_Index(aq_, index));
  EXPECT_EQ(0, index[4]);
  EXPECT_EQ(1, index[3]);
  EXPECT_EQ(2, index[1]);
  EXPECT_EQ(-9, index[0]);
  EXPECT_EQ(-9, index[2]);

  // After the three queued slots, Dequeue on the empty queue answers -1, however often it is
  // called.
  for (int expected : {4, 3, 1, -1, -1}) {
    EXPECT_EQ(expected, Arrayqueue_Dequeue(aq_));
  }
  EXPECT_EQ(1, Arrayqueue_Is_Empty(aq_));
  EXPECT_EQ(1, aq_->tail);  // stale after the last Dequeue, judged by the head
  EXPECT_EQ(0, Arrayqueue_Size(aq_));
  EXPECT_EQ(-1, Arrayqueue_Max(aq_));
  // An empty queue writes nothing, so no output buffer is needed.
  EXPECT_EQ(0, Arrayqueue_To_Array(aq_, nullptr));
  EXPECT_EQ(0, Arrayqueue_To_Index(aq_, nullptr));
  EXPECT_EQ("Empty queue\n", stdout_of([&] { Print_Arrayqueue(aq_); }));
  Arrayqueue_Update_Tail(aq_);
  EXPECT_EQ(-1, aq_->tail);

  Arrayqueue_Enqueue(aq_, 2);
  EXPECT_EQ(2, Arrayqueue_Dequeue(aq_));
  Arrayqueue_Add_First(aq_, 2);
  Arrayqueue_Add_Last(aq_, 0);
  EXPECT_EQ((std::vector<int>{2, 0}), order_of(aq_));
  EXPECT_EQ(0, aq_->tail);
  // A wrong tail is put in by hand; Update_Tail finds the real one by following the links from the
  // head, 2 -> 0.
  aq_->tail = 4;
  Arrayqueue_Update_Tail(aq_);
  EXPECT_EQ(0, aq_->tail);
}

TEST_F(Queue, IndicesOutOfRangeAreRefused)
{
  Arrayqueue_Add_Last(aq_, 2);
  // 5 is the first index past the capacity. Each refused call prints one line, and the queue keeps
  // its order and both ends.
  for (int bad : {5, -1, 1000}) {
    testing::internal::CaptureStderr();
    Arrayqueue_Add_Last(aq_, bad);
    Arrayqueue_Enqueue(aq_, bad);
    Arrayqueue_Add_First(aq_, bad);
    EXPECT_EQ("Index out of range: Nothing is done\nIndex out of range: Nothing is done\n"
              "Index out of range: Nothing is done\n",
              testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ((std::vector<int>{2}), order_of(aq_));
  EXPECT_EQ(2, aq_->head);
  EXPECT_EQ(2, aq_->tail);
}

TEST_F(Queue, SelfLinkEndsEveryWalk)
{
  Arrayqueue_Add_Last(aq_, 2);
  // Slot 2 is put in front of itself, so its link points back to 2. Adding a slot that is already
  // queued is not refused; keeping slots unique is up to the caller.
  Arrayqueue_Add_First(aq_, 2);
  EXPECT_EQ(2, aq_->array[2]);
  EXPECT_EQ("2 \nself loop\n", stdout_of([&] { Print_Arrayqueue(aq_); }));
  EXPECT_EQ(0, Arrayqueue_Size(aq_));
  EXPECT_EQ(2, Arrayqueue_Max(aq_));
  EXPECT_EQ(0, Arrayqueue_To_Array(aq_, nullptr));
  Arrayqueue_Update_Tail(aq_);
  EXPECT_EQ(2, aq_->tail);

  // Deeper in the queue: 4 -> 1 -> 3 -> 3.
  Initialize_Arrayqueue(aq_);
  Arrayqueue_Add_Last(aq_, 4);
  Arrayqueue_Add_Last(aq_, 1);
  Arrayqueue_Add_Last(aq_, 3);
  aq_->array[3] = 3;
  EXPECT_EQ("4 1 3 \nself loop\n", stdout_of([&] { Print_Arrayqueue(aq_); }));
  // A self link makes Size return the negated number of slots before it: 4 and 1 come before slot
  // 3, hence -2, and 0 in the case above where nothing comes before. To_Array and To_Index give
  // the same count as a positive number and leave the looping slot out.
  EXPECT_EQ(-2, Arrayqueue_Size(aq_));
  EXPECT_EQ(4, Arrayqueue_Max(aq_));
  EXPECT_EQ((std::vector<int>{4, 1}), order_of(aq_));
  int index[5] = {-9, -9, -9, -9, -9};
  EXPECT_EQ(2, Arrayqueue_To_Index(aq_, index));
  EXPECT_EQ(-9, index[3]);
  Arrayqueue_Update_Tail(aq_);
  EXPECT_EQ(3, aq_->tail);
}

TEST_F(Queue, LongerCyclesStopAfterCapacitySteps)
{
  // 1 -> 3 -> 1: the same misuse as a self-link, but two slots long.
  Arrayqueue_Add_Last(aq_, 1);
  Arrayqueue_Add_Last(aq_, 3);
  Arrayqueue_Add_Last(aq_, 1);
  // The link of slot 1 is set by hand to close the cycle. No slot links to itself here, so the
  // walks stop only after capacity = 5 steps: 1 3 1 3 1. The fifth slot visited is 1, which is
  // where Update_Tail leaves the tail.
  aq_->array[1] = 3;
  EXPECT_EQ(5, Arrayqueue_Size(aq_));
  EXPECT_EQ(3, Arrayqueue_Max(aq_));
  std::vector<int> out(5, -1);
  EXPECT_EQ(5, Arrayqueue_To_Array(aq_, out.data()));
  EXPECT_EQ((std::vector<int>{1, 3, 1, 3, 1}), out);
  EXPECT_EQ("1 3 1 3 1 \n", stdout_of([&] { Print_Arrayqueue(aq_); }));
  Arrayqueue_Update_Tail(aq_);
  EXPECT_EQ(1, aq_->tail);
}

TEST(QueueLife, DefaultsConstructionAndBorrowedArrays)
{
  Arrayqueue *aq = New_Arrayqueue();
  EXPECT_EQ(-1, aq->head);
  EXPECT_EQ(-1, aq->tail);
  EXPECT_EQ(0, aq->capacity);
  EXPECT_EQ(nullptr, aq->array);
  Construct_Arrayqueue(aq, 3);
  EXPECT_EQ(3, aq->capacity);
  Construct_Arrayqueue(aq, 8);  // the first array is released
  EXPECT_EQ(8, aq->capacity);
  Arrayqueue_Add_Last(aq, 7);
  Clean_Arrayqueue(aq);
  EXPECT_EQ(-1, aq->head);
  EXPECT_EQ(0, aq->capacity);
  EXPECT_EQ(nullptr, aq->array);

  int links[4];
  // With an attached array the links can be seen from outside: 3 -> 0 is links[3] = 0, and -1 in
  // links[0] marks the end.
  Arrayqueue_Attach(aq, links, 4);
  Initialize_Arrayqueue(aq);
  Arrayqueue_Enqueue(aq, 3);
  Arrayqueue_Enqueue(aq, 0);
  EXPECT_EQ(0, links[3]);
  EXPECT_EQ(-1, links[0]);
  Free_Arrayqueue(aq);  // the borrowed array stays the caller's
  links[1] = 5;

  // Kill releases an attached heap block too.
  Arrayqueue stack_record;
  Default_Arrayqueue(&stack_record);
  // Ownership of the malloc block passes to the record with the attach, and Clean_Arrayqueue
  // releases it. The record itself lies on the stack.
  Arrayqueue_Attach(&stack_record, static_cast<int *>(malloc(2 * sizeof(int))), 2);
  Clean_Arrayqueue(&stack_record);
  Kill_Arrayqueue(nullptr);
}

TEST(QueueLife, AgreesWithADequeOnRandomUse)
{
  const int n = 64;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::uniform_int_distribution<int> op(0, 3);
  Arrayqueue *aq = Make_Arrayqueue(n);
  std::deque<int> oracle;
  // A slot has a single link, so it can be queued once at a time; queued skips the adds that would
  // break this. Half of the draws are dequeues and a quarter each are adds at one end, so the
  // queue often runs empty and the -1 answer is tested too.
  std::vector<bool> queued(n, false);
  for (int step = 0; step < 5000; ++step) {
    const int o = op(rng);
    const int v = pick(rng);
    if (o == 0 && !queued[v]) {
      Arrayqueue_Add_First(aq, v);
      oracle.push_front(v);
      queued[v] = true;
    } else if (o == 1 && !queued[v]) {
      Arrayqueue_Add_Last(aq, v);
      oracle.push_back(v);
      queued[v] = true;
    } else if (o >= 2) {
      const int got = Arrayqueue_Dequeue(aq);
      if (oracle.empty()) {
        ASSERT_EQ(-1, got);
      } else {
        ASSERT_EQ(oracle.front(), got);
        // The assertion above must come first: it proves that got is a valid slot before it is
        // used as a subscript.
        queued[got] = false;
        oracle.pop_front();
      }
    }
    ASSERT_EQ(static_cast<int>(oracle.size()), Arrayqueue_Size(aq));
    ASSERT_EQ(std::vector<int>(oracle.begin(), oracle.end()), order_of(aq)) << step;
  }
  Kill_Arrayqueue(aq);
}

}  // namespace
