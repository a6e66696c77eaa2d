/*
 * Maps byte-string keys to dense ids through three arrays: slots that hold an id and a hash,
 * offsets that mark where each key begins, and an arena with the key bytes. Adding and looking up
 * both hash the key and probe the slots; adding then grows whichever array is full and appends the
 * key. Ids stay fixed when the slots grow, since only the slots move. There is no removal, which
 * is why a probe can stop at the first empty slot.
 */
#include "vq_hash_table.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_guarded.h"
#include "vqp_error.hpp"
#include "vqp_hash_table.hpp"
#include "vqp_hugepages.hpp"

namespace {

struct Slot {
  int32_t id;  // -1 when empty
  uint32_t hash;
};

}  // namespace

// Slots: a power of two, at most half full, probed linearly. Key id i is the byte range
// [key_begin[i], key_begin[i + 1]) of the arena, without terminator.
struct Hash_Table {
  Slot *slot;
  uint64_t mask;
  int count;
  int id_capacity;
  int64_t *key_begin;  // id_capacity + 1 offsets
  char *arena;
  int64_t arena_capacity;
};

namespace {

constexpr const char *add_label = "Hash_Add";

uint64_t hash_bytes(const char *key, size_t len) noexcept
{
  // The length goes into the seed because the last chunk is padded with zero bytes: without it,
  // "a" and "a" followed by a zero byte would hash alike.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ len;
  while (len > 0) {
    uint64_t chunk = 0;
    const size_t n = len < 8 ? len : 8;
    memcpy(&chunk, key, n);
    h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    key += n;
    len -= n;
  }
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

Slot *alloc_slots(uint64_t n, const char *label) noexcept
{
  Slot *s = static_cast<Slot *>(Guarded_Malloc(n * sizeof(Slot), label));
  // Probes land anywhere in the slots: huge pages spare a page walk on each.
  vq::advise_huge_pages(s, n * sizeof(Slot));
  for (uint64_t i = 0; i < n; ++i) {
    s[i] = Slot{-1, 0};
  }
  return s;
}

// The length is compared first, so memcmp stays within the stored key.
bool same_key(const Hash_Table *t, int id, const char *key, size_t len) noexcept
{
  const int64_t b = t->key_begin[id];
  return static_cast<size_t>(t->key_begin[id + 1] - b) == len && memcmp(t->arena + b, key, len) == 0;
}

// The slot holding key, or the empty slot where it would go.
uint64_t probe(const Hash_Table *t, const char *key, size_t len, uint32_t h) noexcept
{
  uint64_t i = h & t->mask;
  // The loop ends because the table is at most half full, so an empty slot exists. The stored hash
  // is compared before the key, which spares most reads of the arena.
  for (;;) {
    const Slot s = t->slot[i];
    if (s.id < 0 || (s.hash == h && same_key(t, s.id, key, len))) {
      return i;
    }
    i = (i + 1) & t->mask;
  }
}

void grow_slots(Hash_Table *t) noexcept
{
  const uint64_t n = (t->mask + 1) * 2;
  Slot *s = alloc_slots(n, add_label);
  for (uint64_t i = 0; i <= t->mask; ++i) {
    const Slot old = t->slot[i];
    if (old.id >= 0) {
      // The stored hash gives the new position without reading the key. Keys in the table are
      // distinct, so the first empty slot will do and no comparison is needed.
      uint64_t j = old.hash & (n - 1);
      while (s[j].id >= 0) {
        j = (j + 1) & (n - 1);
      }
      s[j] = old;
    }
  }
  free(t->slot);
  t->slot = s;
  t->mask = n - 1;
}

}  // namespace

extern "C" Hash_Table *New_Hash_Table(int size_hint) noexcept
{
  const int64_t keys = size_hint < 1 ? 1 : size_hint;
  uint64_t n = 16;
  // Twice the hinted keys must fit: a hint of 100 needs 200 slots and gets 256.
  while (n < static_cast<uint64_t>(keys) * 2) {
    n *= 2;
  }
  Hash_Table *t = static_cast<Hash_Table *>(Guarded_Malloc(sizeof(Hash_Table), "New_Hash_Table"));
  t->slot = alloc_slots(n, "New_Hash_Table");
  t->mask = n - 1;
  t->count = 0;
  t->id_capacity = keys < 16 ? 16 : static_cast<int>(keys);
  t->key_begin = static_cast<int64_t *>(
      Guarded_Malloc((static_cast<size_t>(t->id_capacity) + 1) * sizeof(int64_t), "New_Hash_Table"));
  t->key_begin[0] = 0;
  t->arena_capacity = keys * 12;
  t->arena = static_cast<char *>(Guarded_Malloc(static_cast<size_t>(t->arena_capacity), "New_Hash_Table"));
  return t;
}

uint32_t vq::hash_table_hash(const char *key, size_t len) noexcept
{
  return static_cast<uint32_t>(hash_bytes(key, len));
}

void vq::hash_table_prefetch(const Hash_Table *t, uint32_t hash) noexcept
{
  __builtin_prefetch(t->slot + (hash & t->mask));
}

// h must be hash_table_hash of the same key and length, because Hash_Lookup searches with that
// value.
int vq::hash_table_add(Hash_Table *t, const char *key, size_t len, uint32_t h) noexcept
{
  uint64_t i = probe(t, key, len, h);
  if (t->slot[i].id >= 0) {
    return t->slot[i].id;
  }
  // This test comes before count + 1 is computed below, so that sum cannot overflow.
  if (t->count == INT_MAX) {
    vq::module_exit(add_label, "Out of memory");
  }
  // With 16 slots the eighth key still fits (16 > 16 is false) and the ninth doubles them to 32.
  // Growing moves the entries, so the slot found earlier is stale and the key is probed again.
  if (static_cast<uint64_t>(t->count + 1) * 2 > t->mask + 1) {
    grow_slots(t);
    i = probe(t, key, len, h);
  }
  if (t->count == t->id_capacity) {
    const int64_t cap = static_cast<int64_t>(t->id_capacity) * 2;
    t->id_capacity = cap > INT_MAX ? INT_MAX : static_cast<int>(cap);
    t->key_begin = static_cast<int64_t *>(
        Guarded_Realloc(t->key_begin, (static_cast<size_t>(t->id_capacity) + 1) * sizeof(int64_t), add_label));
  }
  const int64_t begin = t->key_begin[t->count];
  const int64_t end = begin + static_cast<int64_t>(len);
  if (end > t->arena_capacity) {
    int64_t cap = t->arena_capacity * 2;
    // The capacity starts at 12 or more, so doubling always makes progress, and one long key may
    // need several doublings.
    while (cap < end) {
      cap *= 2;
    }
    t->arena = static_cast<char *>(Guarded_Realloc(t->arena, static_cast<size_t>(cap), add_label));
    t->arena_capacity = cap;
  }
  memcpy(t->arena + begin, key, len);
  const int id = t->count++;
  // The end of this key is also the beginning of the next one, so the offsets need one entry more
  // than there are ids.
  t->key_begin[id + 1] = end;
  t->slot[i] = Slot{id, h};
  return id;
}

extern "C" int Hash_Add(Hash_Table *t, const char *key) noexcept
{
  const size_t len = strlen(key);
  return vq::hash_table_add(t, key, len, vq::hash_table_hash(key, len));
}

extern "C" int Hash_Lookup(const Hash_Table *t, const char *key) noexcept
{
  const size_t len = strlen(key);
  return t->slot[probe(t, key, len, vq::hash_table_hash(key, len))].id;
}

extern "C" void Kill_Hash_Table(Hash_Table *t) noexcept
{
  if (t == nullptr) {
    return;
  }
  free(t->slot);
  free(t->key_begin);
  free(t->arena);
  free(t);
}
