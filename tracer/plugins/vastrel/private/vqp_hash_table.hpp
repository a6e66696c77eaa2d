// The library's own side door into Hash_Table: keys of known length with their hash computed
// ahead, so that a caller adding many keys can prefetch each key's slot a few keys early.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vq_hash_table.h"

namespace vq {

uint32_t hash_table_hash(const char *key, size_t len) noexcept;

// Starts loading the first slot that a key of this hash probes.
void hash_table_prefetch(const Hash_Table *table, uint32_t hash) noexcept;

// Hash_Add for a key of len bytes (no terminator needed) whose hash_table_hash is hash.
int hash_table_add(Hash_Table *table, const char *key, size_t len, uint32_t hash) noexcept;

}  // namespace vq
