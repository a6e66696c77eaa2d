/*
 * Maps int pairs to ints through a fixed array of bucket heads, each the start of a linked chain.
 * Lookup, addition and removal share one route: the key's code picks a head, then the chain is
 * compared entry by entry. Heads are part of the array while later entries are allocated singly,
 * so removal and reset treat the two differently. The walking position is stored in the map, which
 * allows one walk at a time; removal and reset move or clear it so that it does not name a freed
 * entry.
 */
#include "vq_intpair_map.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "vq_guarded.h"

namespace {

constexpr int default_base = 10;
constexpr int default_length = 11;

void mark_empty(Intpair_Map_Entry *e) noexcept
{
  e->pair[0] = -1;
  e->pair[1] = -1;
  e->value = -1;
}

// The bucket of (x, y); negative when y + x·base is negative. Callers check length > 0.
int intpair_map_code(const Intpair_Map *map, int x, int y) noexcept
{
  // Two ints multiplied in 64 bits cannot overflow, even with y added. With base 10 and length 11,
  // (3, 4) gives 34 and bucket 1, and (1, 2) gives 12 and bucket 1 too, so both share a chain.
  const int64_t code = static_cast<int64_t>(y) + static_cast<int64_t>(x) * map->base;
  // The remainder keeps the sign of the code: (-1, 5) gives -5, which chain_of turns into null.
  return static_cast<int>(code % map->length);
}

// The head of the chain that holds (x, y), or null when the key cannot be in the map.
Intpair_Map_Entry *chain_of(const Intpair_Map *map, int x, int y) noexcept
{
  if (map->length <= 0) {
    return nullptr;
  }
  const int code = intpair_map_code(map, x, y);
  return code < 0 ? nullptr : map->bucket + code;
}

Intpair_Map_Entry *find(const Intpair_Map *map, int x, int y) noexcept
{
  for (Intpair_Map_Entry *e = chain_of(map, x, y); e != nullptr; e = e->next) {
    if (e->pair[0] == x && e->pair[1] == y) {
      return e;
    }
  }
  return nullptr;
}

// Whether the chain of bucket b holds e after its head.
bool chained_in(const Intpair_Map *map, int64_t b, const Intpair_Map_Entry *e) noexcept
{
  for (const Intpair_Map_Entry *p = map->bucket[b].next; p != nullptr; p = p->next) {
    if (p == e) {
      return true;
    }
  }
  return false;
}

// The bucket whose chain holds e; -1 when none does. The key's code names it unless the base was
// changed after e was stored: then every chain is searched.
int64_t bucket_of(const Intpair_Map *map, const Intpair_Map_Entry *e) noexcept
{
  // An entry may lie outside the bucket array, and the built-in < on unrelated pointers has no
  // specified result; std::less gives a total order.
  const std::less<const Intpair_Map_Entry *> before;
  // An entry inside the array is a head, and its index is its bucket, whatever the base is now.
  if (!before(e, map->bucket) && before(e, map->bucket + map->length)) {
    return e - map->bucket;
  }
  const int code = intpair_map_code(map, e->pair[0], e->pair[1]);
  if (code >= 0 && chained_in(map, code, e)) {
    return code;
  }
  for (int64_t b = 0; b < map->length; ++b) {
    if (chained_in(map, b, e)) {
      return b;
    }
  }
  return -1;
}

// The walking position after e, which lies in the chain of bucket b.
Intpair_Map_Entry *walk_after(const Intpair_Map *map, const Intpair_Map_Entry *e, int64_t b) noexcept
{
  if (e->next != nullptr) {
    return e->next;
  }
  // At a chain's end the walk goes to the next head, empty or not. After the last bucket, or with
  // b = -1, it ends.
  return (b >= 0 && b + 1 < map->length) ? map->bucket + b + 1 : nullptr;
}

}  // namespace

extern "C" Intpair_Map *Make_Intpair_Map(int length) noexcept
{
  auto *map = static_cast<Intpair_Map *>(Guarded_Malloc(sizeof(Intpair_Map), "New_Intpair_Map"));
  map->length = length > 0 ? length : 0;
  map->base = default_base;
  map->bucket = nullptr;
  map->iterator = nullptr;
  if (map->length > 0) {
    map->bucket = static_cast<Intpair_Map_Entry *>(
        Guarded_Malloc(static_cast<size_t>(map->length) * sizeof(Intpair_Map_Entry), "New_Intpair_Map"));
    // Heads are compared like other entries, so they need the empty marks and a null link before
    // the first lookup.
    for (int i = 0; i < map->length; ++i) {
      mark_empty(map->bucket + i);
      map->bucket[i].next = nullptr;
    }
  }
  return map;
}

extern "C" Intpair_Map *New_Intpair_Map(void) noexcept { return Make_Intpair_Map(default_length); }

extern "C" void Reset_Intpair_Map(Intpair_Map *map) noexcept
{
  for (int i = 0; i < map->length; ++i) {
    Intpair_Map_Entry *head = map->bucket + i;
    for (Intpair_Map_Entry *e = head->next; e != nullptr;) {
      // The link is read before the entry that holds it is freed.
      Intpair_Map_Entry *next = e->next;
      free(e);
      e = next;
    }
    mark_empty(head);
    head->next = nullptr;
  }
  map->base = default_base;
  map->iterator = nullptr;
}

extern "C" void Clean_Intpair_Map(Intpair_Map *map) noexcept
{
  Reset_Intpair_Map(map);
  free(map->bucket);
  map->bucket = nullptr;
  // With length 0, chain_of refuses each key before it would touch the missing array.
  map->length = 0;
}

extern "C" void Delete_Intpair_Map(Intpair_Map *map) noexcept { free(map); }

extern "C" void Kill_Intpair_Map(Intpair_Map *map) noexcept
{
  if (map != nullptr) {
    Clean_Intpair_Map(map);
    Delete_Intpair_Map(map);
  }
}

extern "C" Intpair_Map_Entry *New_Intpair_Map_Entry(void) noexcept
{
  auto *e = static_cast<Intpair_Map_Entry *>(Guarded_Malloc(sizeof(Intpair_Map_Entry), "New_Intpair_Map_Entry"));
  mark_empty(e);
  e->next = nullptr;
  return e;
}

extern "C" void Delete_Intpair_Map_Entry(Intpair_Map_Entry *entry) noexcept { free(entry); }

extern "C" void Intpair_Map_Refresh(Intpair_Map *) noexcept {}

extern "C" void Intpair_Map_Set_Base(Intpair_Map *map, int base) noexcept
{
  if (base == map->base) {
    return;
  }
  map->base = base;
  if (map->length > 0) {
    Intpair_Map_Refresh(map);
  }
}

extern "C" int Intpair_Map_Value(const Intpair_Map *map, int x, int y) noexcept
{
  const Intpair_Map_Entry *e = find(map, x, y);
  return e != nullptr ? e->value : -1;
}

extern "C" int Intpair_Map_Add_Value(Intpair_Map *map, int x, int y, int dv) noexcept
{
  Intpair_Map_Entry *e = find(map, x, y);
  if (e == nullptr) {
    return 0;
  }
  // Unsigned addition makes the wrap-around defined. The sum may turn negative: 2 with dv = -3
  // becomes -1, and a later Add that ends on this entry overwrites it.
  e->value = static_cast<int>(static_cast<uint32_t>(e->value) + static_cast<uint32_t>(dv));
  return 1;
}

extern "C" int Intpair_Map_Add(Intpair_Map *map, int x, int y, int value) noexcept
{
  Intpair_Map_Entry *e = chain_of(map, x, y);
  if (e == nullptr) {
    return 0;
  }
  // The whole chain is searched for the key before anything is stored, which keeps keys unique;
  // otherwise e stops on the last entry.
  for (;; e = e->next) {
    if (e->pair[0] == x && e->pair[1] == y) {
      return 0;
    }
    if (e->next == nullptr) {
      break;
    }
  }
  // A last entry with a negative value is reused. This covers the empty head, so the first key of
  // a bucket needs no allocation.
  if (e->value >= 0) {
    e->next = New_Intpair_Map_Entry();
    e = e->next;
  }
  e->pair[0] = x;
  e->pair[1] = y;
  e->value = value;
  return 1;
}

extern "C" int Intpair_Map_Remove(Intpair_Map *map, int x, int y) noexcept
{
  Intpair_Map_Entry *head = chain_of(map, x, y);
  if (head == nullptr) {
    return 0;
  }
  Intpair_Map_Entry *prev = nullptr;
  Intpair_Map_Entry *e = head;
  while (e != nullptr && !(e->pair[0] == x && e->pair[1] == y)) {
    prev = e;
    e = e->next;
  }
  if (e == nullptr) {
    return 0;
  }
  if (prev != nullptr) {
    prev->next = e->next;
    // The walk has to step on before the free, because walk_after still reads the link of e.
    if (map->iterator == e) {
      map->iterator = walk_after(map, e, head - map->bucket);
    }
    free(e);
  } else if (head->next != nullptr) {
    // A head is part of the array and cannot be freed alone, so the successor is copied over it,
    // link included, and the successor's own block is released.
    Intpair_Map_Entry *succ = head->next;
    *head = *succ;
    // The entry this walk was to visit next now lives in the head.
    if (map->iterator == succ) {
      map->iterator = head;
    }
    free(succ);
  } else {
    // A lone head just becomes empty; its link is already null, and a walk standing on it stays
    // valid.
    mark_empty(head);
  }
  return 1;
}

extern "C" void Print_Intpair_Map_Entry(const Intpair_Map_Entry *entry) noexcept
{
  if (entry->pair[0] >= 0 && entry->pair[1] >= 0) {
    printf("(%d, %d) -> %d\n", entry->pair[0], entry->pair[1], entry->value);
  }
}

extern "C" void Print_Intpair_Map(const Intpair_Map *map) noexcept
{
  printf("Int map with base %d\n", map->base);
  for (int i = 0; i < map->length; ++i) {
    const Intpair_Map_Entry *head = map->bucket + i;
    if (head->pair[0] >= 0 && head->pair[1] >= 0) {
      printf("bucket %d:\n", i);
      for (const Intpair_Map_Entry *e = head; e != nullptr; e = e->next) {
        Print_Intpair_Map_Entry(e);
      }
    }
  }
}

extern "C" void Intpair_Map_Iterator_Start(Intpair_Map *map) noexcept
{
  map->iterator = map->length > 0 ? map->bucket : nullptr;
}

extern "C" Intpair_Map_Entry *Intpair_Map_Next(Intpair_Map *map) noexcept
{
  Intpair_Map_Entry *e = map->iterator;
  if (e == nullptr) {
    return nullptr;
  }
  // Within a chain the link leads on; only at a chain's end is its bucket needed.
  map->iterator = walk_after(map, e, e->next != nullptr ? 0 : bucket_of(map, e));
  return e;
}
