// Checking and applying the images of the two topology cache files ("conn26_cut_id.bn",
// "conn26_dig_id.bn"): native int32 records, strictly increasing codes, one -1 ending the file.
// A cache is trusted only when it is exactly the file the builder writes: whole records, the
// layout of its kind, the expected record count and the expected checksum over the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vqp_cube26.hpp"

namespace vq {

enum class Topo_Cache_Kind { cut, dig };

struct Topo_Cache_Scan {
  bool well_formed = false;  // layout of the kind, as below
  uint64_t records = 0;      // int32 records, terminator included
  uint64_t checksum = 0;     // topo_cache_checksum over every record, terminator included
};

inline constexpr uint64_t kTopoChecksumStart = 0xcbf29ce484222325ull;

constexpr uint64_t topo_cache_checksum(uint64_t h, int32_t record)
{
  return (h ^ static_cast<uint32_t>(record)) * 0x100000001b3ull;
}

// What the builder of this library writes (records, checksum), per kind.
inline constexpr uint64_t kCutRecords = 5421353;
inline constexpr uint64_t kCutChecksum = 0x54643fecf295695bull;
inline constexpr uint64_t kDigRecords = 35702369;
inline constexpr uint64_t kDigChecksum = 0xa71629328ed7007eull;

inline int32_t topo_cache_record(const uint8_t *data, uint64_t i)
{
  int32_t v;
  memcpy(&v, data + 4 * i, 4);
  return v;
}

// Layout: a size that is a whole number of records, at least the terminator; every record but the
// last a code in [0, kMaxZ3Code], strictly increasing; the last -1. Cut: the first record 0.
// Dig: no 0, the last code kMaxZ3Code, and, when cut flags are given, no code below kMaxZ3Code
// that the cut table flags.
inline Topo_Cache_Scan topo_cache_scan(const uint8_t *data, size_t size, Topo_Cache_Kind kind,
                                       const uint8_t *cut_flags)
{
  Topo_Cache_Scan s;
  if (size % 4 != 0 || size < 8) {
    return s;
  }
  const uint64_t n = size / 4;
  uint64_t h = kTopoChecksumStart;
  int64_t previous = -1;
  for (uint64_t i = 0; i + 1 < n; ++i) {
    const int32_t v = topo_cache_record(data, i);
    if (v < 0 || v > kMaxZ3Code || v <= previous) {
      return s;
    }
    if (kind == Topo_Cache_Kind::cut ? (i == 0 && v != 0)
                                     : (v == 0 || (cut_flags != nullptr && v < kMaxZ3Code && cut_flags[v] != 0))) {
      return s;
    }
    previous = v;
    h = topo_cache_checksum(h, v);
  }
  if (topo_cache_record(data, n - 1) != -1 || (kind == Topo_Cache_Kind::dig && previous != kMaxZ3Code)) {
    return s;
  }
  s.well_formed = true;
  s.records = n;
  s.checksum = topo_cache_checksum(h, -1);
  return s;
}

// Whether the image is the very file this library's builder writes.
inline bool topo_cache_trusted(const Topo_Cache_Scan &s, Topo_Cache_Kind kind)
{
  return s.well_formed && (kind == Topo_Cache_Kind::cut ? s.records == kCutRecords && s.checksum == kCutChecksum
                                                        : s.records == kDigRecords && s.checksum == kDigChecksum);
}

// Sets flags[code] = 1 for every code record of a well-formed image (flags of kMaxZ3Code + 2).
inline void topo_cache_apply(const uint8_t *data, size_t size, uint8_t *flags)
{
  const uint64_t n = size / 4;
  for (uint64_t i = 0; i + 1 < n; ++i) {
    flags[topo_cache_record(data, i)] = 1;
  }
}

}  // namespace vq
