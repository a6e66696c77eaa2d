/* Intpair_Map: a map from a pair of ints (x, y) to one non-negative int, by separate chaining in a
   fixed number of buckets that never grows. The bucket of (x, y) is (y + x·base) mod length,
   formed in 64 bits and taking the remainder of truncating division: a pair whose code is
   negative can be neither stored nor found. A key occurs at most once; an entry is in use while
   its value is >= 0 (a negative value leaves it reusable by the next Add that ends on it).

   Bucket heads live in the bucket array; further entries are allocated one by one (label
   "New_Intpair_Map_Entry") and owned by the map. The base is changed only while the map is
   empty (entries stay in the buckets of the old base, where lookups under the new base miss
   them; the walk of Intpair_Map_Next still visits each of them once and ends). */
#ifndef VQ_INTPAIR_MAP_H
#define VQ_INTPAIR_MAP_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Intpair_Map_Entry {
  int pair[2];                    /* the key (x, y); (-1, -1) in an empty bucket head */
  int value;                      /* -1 in an empty bucket head */
  struct Intpair_Map_Entry *next; /* next entry of the bucket's chain, null at the end */
} Intpair_Map_Entry;

typedef struct Intpair_Map {
  int length;                  /* number of buckets */
  int base;                    /* multiplier of the bucket code; 10 after every reset */
  Intpair_Map_Entry *bucket;   /* the bucket heads */
  Intpair_Map_Entry *iterator; /* walking position of Intpair_Map_Next; null when none */
} Intpair_Map;

/* A map of 11 buckets (Make_Intpair_Map(11)). */
VQ_API Intpair_Map *New_Intpair_Map(void) VQ_NOEXCEPT;

/* A map of length empty buckets with base 10 (record and buckets under the label
   "New_Intpair_Map"); released with Kill_Intpair_Map. A length below 1 gives a map without
   buckets (length 0), in which nothing is stored or found. */
VQ_API Intpair_Map *Make_Intpair_Map(int length) VQ_NOEXCEPT;

/* Frees every chained entry, marks every bucket head empty, sets base to 10 and ends any walk in
   progress (the walking position becomes null, as it could name a freed entry). */
VQ_API void Reset_Intpair_Map(Intpair_Map *map) VQ_NOEXCEPT;

/* Reset, then frees the bucket array: length 0, no buckets, no walking position. */
VQ_API void Clean_Intpair_Map(Intpair_Map *map) VQ_NOEXCEPT;

/* Delete frees the record only; Kill cleans and deletes. Both accept null. */
VQ_API void Delete_Intpair_Map(Intpair_Map *map) VQ_NOEXCEPT;
VQ_API void Kill_Intpair_Map(Intpair_Map *map) VQ_NOEXCEPT;

/* A detached entry: pair (-1, -1), value -1, next null; freed with Delete_Intpair_Map_Entry. */
VQ_API Intpair_Map_Entry *New_Intpair_Map_Entry(void) VQ_NOEXCEPT;
VQ_API void Delete_Intpair_Map_Entry(Intpair_Map_Entry *entry) VQ_NOEXCEPT;

/* Sets the base; a different base on a map with buckets calls Intpair_Map_Refresh. */
VQ_API void Intpair_Map_Set_Base(Intpair_Map *map, int base) VQ_NOEXCEPT;

/* Does nothing: stored entries are not re-filed under a new base. */
VQ_API void Intpair_Map_Refresh(Intpair_Map *map) VQ_NOEXCEPT;

/* The value stored for (x, y); -1 when absent. */
VQ_API int Intpair_Map_Value(const Intpair_Map *map, int x, int y) VQ_NOEXCEPT;

/* Adds dv to the value stored for (x, y) (wrapping around in 32 bits); 1 when the key was there,
   else 0 with nothing changed. */
VQ_API int Intpair_Map_Add_Value(Intpair_Map *map, int x, int y, int dv) VQ_NOEXCEPT;

/* Stores (x, y) -> value; 1 when stored, 0 when the key is already there (the first value stays)
   or its code is negative. */
VQ_API int Intpair_Map_Add(Intpair_Map *map, int x, int y, int value) VQ_NOEXCEPT;

/* Removes the key; 1 when it was there, else 0. A bucket head that is removed takes over its
   successor. A walk positioned on the entry that is freed goes on with what followed it. */
VQ_API int Intpair_Map_Remove(Intpair_Map *map, int x, int y) VQ_NOEXCEPT;

/* Standard output: "(%d, %d) -> %d\n" with x, y, value when both members of the pair are >= 0,
   else nothing. */
VQ_API void Print_Intpair_Map_Entry(const Intpair_Map_Entry *entry) VQ_NOEXCEPT;

/* Standard output: "Int map with base %d\n", then for each bucket whose head pair has both
   members >= 0, "bucket %d:\n" and its head and chained entries as Print_Intpair_Map_Entry
   prints them. */
VQ_API void Print_Intpair_Map(const Intpair_Map *map) VQ_NOEXCEPT;

/* Puts the walking position on bucket head 0 (null for a map without buckets). */
VQ_API void Intpair_Map_Iterator_Start(Intpair_Map *map) VQ_NOEXCEPT;

/* The entry at the walking position, which then moves to the next entry of the chain or else to
   the head of the bucket after the chain's own; null after the last bucket's chain. Every bucket
   head is returned, in use or not (an empty one has value -1). The chains are walked as they are
   linked, also after a base change on a map that holds entries (the key's bucket under the new
   base is not taken for the chain's). */
VQ_API Intpair_Map_Entry *Intpair_Map_Next(Intpair_Map *map) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
