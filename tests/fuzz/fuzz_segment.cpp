#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_targets.hpp"
#include "vq_local_neuroseg.h"

namespace {

using vq_fuzz::write_input;

constexpr const char *input_path = "fuzz-input";
constexpr size_t array_record = 112;

// A negative count or a missing one gives null and length 0; otherwise the result holds the
// whole records present, at most the count, with the file's shape and position bytes and null
// feature pointers.
VQ_FUZZ_TARGET(neuroseg_array_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int length = -7;
  Local_Neuroseg *locseg = Read_Local_Neuroseg_Array(input_path, &length);
  int32_t stored = -1;
  if (size >= 4) {
    memcpy(&stored, data, 4);
  }
  bool sound;
  if (stored < 0) {
    sound = locseg == nullptr && length == 0;
  } else {
    const size_t present = (size - 4) / array_record;
    const size_t want = present < static_cast<size_t>(stored) ? present : static_cast<size_t>(stored);
    sound = locseg != nullptr && length >= 0 && static_cast<size_t>(length) == want;
    for (size_t i = 0; sound && i < want; ++i) {
      const unsigned char *rec = data + 4 + array_record * i;
      sound = memcmp(&locseg[i].seg, rec, sizeof(Neuroseg)) == 0 &&
              memcmp(locseg[i].pos, rec + sizeof(Neuroseg), sizeof(coordinate_3d_t)) == 0 &&
              locseg[i].pf1 == nullptr && locseg[i].pf2 == nullptr && locseg[i].pf3 == nullptr;
    }
  }
  free(locseg);
  return sound ? 0 : -1;
}

// A stream of 88-byte records reads back record by record until the first part record.
VQ_FUZZ_TARGET(local_neuroseg_record)
{
  FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (fp == nullptr) {
    return size == 0 ? 0 : -1;
  }
  size_t count = 0;
  bool sound = true;
  for (Local_Neuroseg *r; (r = Local_Neuroseg_Fread(nullptr, fp)) != nullptr; ++count) {
    const unsigned char *rec = data + 88 * count;
    sound = sound && memcmp(&r->seg, rec, 64) == 0 && memcmp(r->pos, rec + 64, 24) == 0 && r->pf1 == nullptr;
    free(r);
  }
  fclose(fp);
  return sound && count == size / 88 ? 0 : -1;
}

}  // namespace
