/* Arrayqueue: a first-in, first-out queue of distinct indices in [0, capacity), threaded through a
   link array of one int per possible index (array[i] is the index queued after i, -1 after the
   last), so that queuing allocates nothing. The queue is empty exactly when head < 0.

   An index is queued at most once; queuing one that is already queued is the caller's error and
   can make a cycle. Every walk (Print, Size, Max, Update_Tail, To_Array, To_Index) stops at an
   index that links to itself, as described below, and also after capacity steps, so that a longer
   cycle of the same misuse cannot hang the process.

   The link array made by Construct_Arrayqueue or Make_Arrayqueue belongs to the record. An array
   given to Arrayqueue_Attach stays the caller's, yet Clean_Arrayqueue and Kill_Arrayqueue free
   whatever array the record holds: drop a queue over a borrowed array with Free_Arrayqueue. */
#ifndef VQ_ARRAYQUEUE_H
#define VQ_ARRAYQUEUE_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Arrayqueue {
  int head;     /* first index; -1 when empty */
  int tail;     /* last index; -1 for a fresh queue, stale after the last Dequeue */
  int capacity; /* slots of the link array */
  int *array;   /* the link array */
} Arrayqueue;

/* A new record with the defaults (Guarded_Malloc, label "New_Arrayqueue"). */
VQ_API Arrayqueue *New_Arrayqueue(void) VQ_NOEXCEPT;

/* head = tail = -1, capacity 0, array null; frees nothing. */
VQ_API void Default_Arrayqueue(Arrayqueue *aq) VQ_NOEXCEPT;

/* Frees the record's array, then gives it a link array of capacity ints that is not initialised
   (label "Construct_Arrayqueue"); head and tail are not changed. */
VQ_API void Construct_Arrayqueue(Arrayqueue *aq, int capacity) VQ_NOEXCEPT;

/* New_Arrayqueue plus Construct_Arrayqueue: an empty queue with an uninitialised link array,
   released with Kill_Arrayqueue. */
VQ_API Arrayqueue *Make_Arrayqueue(int capacity) VQ_NOEXCEPT;

/* Clean frees the array and restores the defaults; Kill cleans and frees the record; Free frees
   the record only. Kill and Free accept null. */
VQ_API void Clean_Arrayqueue(Arrayqueue *aq) VQ_NOEXCEPT;
VQ_API void Kill_Arrayqueue(Arrayqueue *aq) VQ_NOEXCEPT;
VQ_API void Free_Arrayqueue(Arrayqueue *aq) VQ_NOEXCEPT;

/* Uses the caller's array of n slots as the link array (no copy, no initialisation). */
VQ_API void Arrayqueue_Attach(Arrayqueue *aq, int *array, int n) VQ_NOEXCEPT;

/* Every link -1, head = tail = -1. */
VQ_API void Initialize_Arrayqueue(Arrayqueue *aq) VQ_NOEXCEPT;

/* Append index at the end (the two are the same) or put it in front. An index outside
   [0, capacity) prints "Index out of range: Nothing is done" and a newline to standard error and
   leaves the queue unchanged. */
VQ_API void Arrayqueue_Add_Last(Arrayqueue *aq, int index) VQ_NOEXCEPT;
VQ_API void Arrayqueue_Enqueue(Arrayqueue *aq, int index) VQ_NOEXCEPT;
VQ_API void Arrayqueue_Add_First(Arrayqueue *aq, int index) VQ_NOEXCEPT;

/* Removes and returns the head index, -1 when empty. The removed slot keeps its link and tail is
   not changed (after the last index, tail still names it). */
VQ_API int Arrayqueue_Dequeue(Arrayqueue *aq) VQ_NOEXCEPT;

/* 1 when head < 0, else 0. */
VQ_API int Arrayqueue_Is_Empty(const Arrayqueue *aq) VQ_NOEXCEPT;

/* Tail becomes the last index reached by a walk from head (-1 when empty). */
VQ_API void Arrayqueue_Update_Tail(Arrayqueue *aq) VQ_NOEXCEPT;

/* The number of queued indices; on reaching an index that links to itself, minus the number
   counted before it (0 when the head links to itself). */
VQ_API int Arrayqueue_Size(const Arrayqueue *aq) VQ_NOEXCEPT;

/* The largest index met before one that links to itself (the head always counts); -1 when
   empty. */
VQ_API int Arrayqueue_Max(const Arrayqueue *aq) VQ_NOEXCEPT;

/* Write the queued indices in queue order into array[0], array[1], ... (room for every queued
   index), or set index[i] = k for the index i at queue position k (capacity slots); an index that
   links to itself ends the walk unrecorded. Each returns the count recorded, 0 when empty. */
VQ_API int Arrayqueue_To_Array(const Arrayqueue *aq, int *array) VQ_NOEXCEPT;
VQ_API int Arrayqueue_To_Index(const Arrayqueue *aq, int *index) VQ_NOEXCEPT;

/* Standard output: "Empty queue", or each index with "%d " in queue order (after an index that
   links to itself, "\nself loop" and stop); then a newline. */
VQ_API void Print_Arrayqueue(const Arrayqueue *aq) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
