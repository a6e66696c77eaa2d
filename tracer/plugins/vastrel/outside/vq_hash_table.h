/* Hash_Table: a string-keyed table that gives each distinct key a dense id, 0, 1, 2, ... in order
   of first addition. The key text is copied into the table (the caller may reuse its buffer at
   once). Open addressing over the ids, with the key bytes in one growing arena: no allocation per
   key; growth goes through guarded allocation, so a failure ends the process. */
#ifndef VQ_HASH_TABLE_H
#define VQ_HASH_TABLE_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Hash_Table Hash_Table;

/* An empty table with room for about size_hint keys before it grows (a hint below 1 counts as
   1); released with Kill_Hash_Table. */
VQ_API Hash_Table *New_Hash_Table(int size_hint) VQ_NOEXCEPT;

/* The id of key, a null-terminated string: the id it already has, with nothing added, or the
   next id when the key is new. More than INT_MAX keys end the process ("Out of memory", label
   "Hash_Add"). */
VQ_API int Hash_Add(Hash_Table *table, const char *key) VQ_NOEXCEPT;

/* The id of key, or -1 when it was never added. */
VQ_API int Hash_Lookup(const Hash_Table *table, const char *key) VQ_NOEXCEPT;

/* Releases the table and its keys; null is ignored. */
VQ_API void Kill_Hash_Table(Hash_Table *table) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
