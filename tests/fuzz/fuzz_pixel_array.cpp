// Fuzz targets over the pixel-array readers: the pool dump, the plain layout from a stream, and the
// plain layout from a whole file (which ends the process when the file cannot be opened).
#include "fuzz_targets.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vq_pixel_array.h"

namespace {

constexpr const char *input_path = "fuzz-input";

bool valid_kind(int32_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 8; }

// The plain layout is well formed when its header is valid and exactly kind x size bytes follow.
bool plain_well_formed(const uint8_t *data, size_t size, int32_t *kind, int32_t *count)
{
  if (size < 8) {
    return false;
  }
  memcpy(kind, data, 4);
  memcpy(count, data + 4, 4);
  return valid_kind(*kind) && *count >= 0 && size - 8 == static_cast<uint64_t>(*kind) * static_cast<uint64_t>(*count);
}

bool holds(const Pixel_Array *pa, int32_t kind, int32_t count, const uint8_t *bytes)
{
  return pa->kind == kind && pa->size == count &&
         (count == 0 || memcmp(pa->array, bytes, static_cast<size_t>(kind) * static_cast<size_t>(count)) == 0);
}

}  // namespace

VQ_FUZZ_TARGET(pixel_array_file)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  const int usage = Pixel_Array_Usage();
  bool sound = true;

  // The dump: 8-byte count n, kind, size, then exactly n = kind x size bytes.
  Pixel_Array *dump = Load_Pixel_Array(input_path);
  bool dump_ok = size >= 16;
  int32_t kind = 0, count = 0;
  uint64_t n = 0;
  if (dump_ok) {
    memcpy(&n, data, 8);
    memcpy(&kind, data + 8, 4);
    memcpy(&count, data + 12, 4);
    dump_ok = valid_kind(kind) && count >= 0 && n == static_cast<uint64_t>(kind) * static_cast<uint64_t>(count) &&
              size - 16 == n;
  }
  sound = sound && (dump == nullptr ? !dump_ok : dump_ok && holds(dump, kind, count, data + 16));
  Kill_Pixel_Array(dump);

  // The plain layout from a stream into a small array: valid headers always read, growing it.
  FILE *fp = fopen(input_path, "rb");
  if (fp == nullptr) {
    return -1;
  }
  Pixel_Array *pa = Make_Pixel_Array(1, 1);
  const int got = Pixel_Array_Fread(pa, fp);
  fclose(fp);
  int32_t pkind = 0, pcount = 0;
  if (size >= 8) {
    memcpy(&pkind, data, 4);
    memcpy(&pcount, data + 4, 4);
  }
  const bool header_ok = size >= 8 && valid_kind(pkind) && pcount >= 0;
  const uint64_t want = header_ok ? static_cast<uint64_t>(pkind) * static_cast<uint64_t>(pcount) : 0;
  if (header_ok && size - 8 >= want) {
    sound = sound && got == 3 && holds(pa, pkind, pcount, data + 8);
  } else if (header_ok) {
    sound = sound && got == 2 && pa->kind == 1 && pa->size == 1;
  } else {
    sound = sound && got < 3 && pa->kind == 1 && pa->size == 1;
  }
  Kill_Pixel_Array(pa);
  return sound && Pixel_Array_Usage() == usage ? 0 : -1;
}

VQ_FUZZ_TARGET_FORKED(pixel_array_read)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  int32_t kind = 0, count = 0;
  const bool well_formed = plain_well_formed(data, size, &kind, &count);
  Pixel_Array *pa = Pixel_Array_Read(input_path);
  const bool sound = pa == nullptr ? !well_formed : well_formed && holds(pa, kind, count, data + 8);
  Kill_Pixel_Array(pa);
  return sound ? 0 : -1;
}
