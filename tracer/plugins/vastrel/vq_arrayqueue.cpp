/*
 * Threads a first-in, first-out queue through an int array in which the slot of an index holds the
 * link to its successor. Adding and removing touch only head, tail and a link or two, while the
 * operations that inspect the whole queue share one template, walk, and differ in the callback
 * they pass. Emptiness is decided by head alone; tail is read only while head is not negative, so
 * an old value may stay in it.
 */
#include "vq_arrayqueue.h"

#include <cstdio>
#include <cstdlib>

#include "vq_guarded.h"

namespace {

// Arrayqueue_Size takes the sign of its result from self_loop, and Arrayqueue_Update_Tail stores
// last.
struct walk_end {
  int last;        // the last index reached, -1 for an empty queue
  bool self_loop;  // the walk ended at an index that links to itself
};

// Calls visit(i) for each index in queue order, up to and including the one whose link is
// negative. An index that links to itself ends the walk without a visit; the walk also ends
// after capacity visits, which only a cycle can reach.
template <typename Visit>
walk_end walk(const Arrayqueue *aq, Visit visit) noexcept
{
  int i = aq->head;
  if (i < 0) {
    return {-1, false};
  }
  const int *link = aq->array;
  for (int step = 1;; ++step) {
    const int next = link[i];
    // Tested before the visit, so the self-linked index is not counted: with head 4, link[4] = 2
    // and link[2] = 2, only 4 is visited and last is 2.
    if (next == i) {
      return {i, true};
    }
    visit(i);
    // The test follows the visit, so the final index, whose link is negative, is still visited.
    if (next < 0 || step >= aq->capacity) {
      return {i, false};
    }
    i = next;
  }
}

// True tells the add operations to return before index is used as a subscript of the link array.
bool out_of_range(const Arrayqueue *aq, int index) noexcept
{
  if (index < 0 || index >= aq->capacity) {
    fprintf(stderr, "%s: %s\n", "Index out of range", "Nothing is done");
    return true;
  }
  return false;
}

}  // namespace

extern "C" void Default_Arrayqueue(Arrayqueue *aq) noexcept
{
  aq->head = -1;
  aq->tail = -1;
  aq->capacity = 0;
  aq->array = nullptr;
}

extern "C" Arrayqueue *New_Arrayqueue(void) noexcept
{
  auto *aq = static_cast<Arrayqueue *>(Guarded_Malloc(sizeof(Arrayqueue), "New_Arrayqueue"));
  Default_Arrayqueue(aq);
  return aq;
}

extern "C" void Construct_Arrayqueue(Arrayqueue *aq, int capacity) noexcept
{
  // free accepts null, so a record fresh from Default_Arrayqueue needs no special case; one whose
  // fields were never set must not come here.
  free(aq->array);
  aq->array = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(capacity) * sizeof(int), "Construct_Arrayqueue"));
  aq->capacity = capacity;
}

extern "C" Arrayqueue *Make_Arrayqueue(int capacity) noexcept
{
  Arrayqueue *aq = New_Arrayqueue();
  Construct_Arrayqueue(aq, capacity);
  return aq;
}

extern "C" void Clean_Arrayqueue(Arrayqueue *aq) noexcept
{
  free(aq->array);
  Default_Arrayqueue(aq);
}

extern "C" void Kill_Arrayqueue(Arrayqueue *aq) noexcept
{
  if (aq != nullptr) {
    Clean_Arrayqueue(aq);
    free(aq);
  }
}

extern "C" void Free_Arrayqueue(Arrayqueue *aq) noexcept { free(aq); }

extern "C" void Arrayqueue_Attach(Arrayqueue *aq, int *array, int n) noexcept
{
  aq->array = array;
  aq->capacity = n;
}

extern "C" void Initialize_Arrayqueue(Arrayqueue *aq) noexcept
{
  for (int i = 0; i < aq->capacity; ++i) {
    aq->array[i] = -1;
  }
  aq->head = -1;
  aq->tail = -1;
}

extern "C" void Arrayqueue_Add_Last(Arrayqueue *aq, int index) noexcept
{
  if (out_of_range(aq, index)) {
    return;
  }
  // Head decides, not tail: after the last Dequeue tail still names the removed index, and linking
  // from it would leave head negative and the new index unreachable.
  if (aq->head < 0) {
    aq->head = index;
  } else {
    aq->array[aq->tail] = index;
  }
  aq->tail = index;
  // The slot may be uninitialised or keep a link from an earlier stay in the queue, so the end
  // mark is written on each append.
  aq->array[index] = -1;
}

extern "C" void Arrayqueue_Enqueue(Arrayqueue *aq, int index) noexcept { Arrayqueue_Add_Last(aq, index); }

extern "C" void Arrayqueue_Add_First(Arrayqueue *aq, int index) noexcept
{
  if (out_of_range(aq, index)) {
    return;
  }
  if (aq->head < 0) {
    aq->tail = index;
  }
  // In an empty queue the negative head becomes the end mark of the new index. With head 5, adding
  // 2 gives array[2] = 5 and head 2.
  aq->array[index] = aq->head;
  aq->head = index;
}

extern "C" int Arrayqueue_Dequeue(Arrayqueue *aq) noexcept
{
  const int index = aq->head;
  if (index >= 0) {
    // The last index has a negative link, so removing it empties the queue without a separate
    // case.
    aq->head = aq->array[index];
  }
  return index < 0 ? -1 : index;
}

extern "C" int Arrayqueue_Is_Empty(const Arrayqueue *aq) noexcept { return aq->head < 0 ? 1 : 0; }

extern "C" void Arrayqueue_Update_Tail(Arrayqueue *aq) noexcept
{
  aq->tail = walk(aq, [](int) {}).last;
}

extern "C" int Arrayqueue_Size(const Arrayqueue *aq) noexcept
{
  int count = 0;
  const walk_end end = walk(aq, [&](int) { ++count; });
  return end.self_loop ? -count : count;
}

extern "C" int Arrayqueue_Max(const Arrayqueue *aq) noexcept
{
  // Starting from head covers a head that links to itself, which walk does not visit, and leaves a
  // negative value for an empty queue.
  int max = aq->head;
  walk(aq, [&](int i) {
    if (i > max) {
      max = i;
    }
  });
  return max < 0 ? -1 : max;
}

extern "C" int Arrayqueue_To_Array(const Arrayqueue *aq, int *array) noexcept
{
  int count = 0;
  walk(aq, [&](int i) { array[count++] = i; });
  return count;
}

extern "C" int Arrayqueue_To_Index(const Arrayqueue *aq, int *index) noexcept
{
  int count = 0;
  // For the queue 4, 2 this sets index[4] = 0 and index[2] = 1; slots of indices that are not
  // queued keep their former contents.
  walk(aq, [&](int i) { index[i] = count++; });
  return count;
}

extern "C" void Print_Arrayqueue(const Arrayqueue *aq) noexcept
{
  if (aq->head < 0) {
    printf("Empty queue");
  } else {
    const walk_end end = walk(aq, [](int i) { printf("%d ", i); });
    if (end.self_loop) {
      printf("%d \nself loop", end.last);
    }
  }
  printf("\n");
}
