#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_targets.hpp"
#include "vq_geo3d_scalar_field.h"

namespace {

using vq_fuzz::write_input;

constexpr const char *input_path = "fuzz-input";

// A field comes back only when the file holds all 4 + 32 size bytes, and then with those bytes.
VQ_FUZZ_TARGET(scalar_field_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  Geo3d_Scalar_Field *field = Read_Geo3d_Scalar_Field(input_path);
  int32_t stored = -1;
  if (size >= 4) {
    memcpy(&stored, data, 4);
  }
  const bool backed = stored >= 0 && 4 + 32 * static_cast<size_t>(stored) <= size;
  bool sound = (field != nullptr) == backed;
  if (field != nullptr && sound) {
    const size_t n = static_cast<size_t>(stored);
    sound = field->size == stored && (n == 0 || (memcmp(field->points, data + 4, 24 * n) == 0 &&
                                                 memcmp(field->values, data + 4 + 24 * n, 8 * n) == 0));
  }
  Kill_Geo3d_Scalar_Field(field);
  return sound ? 0 : -1;
}

// A record is read only when its count is 0..10 and all of it is there; a refused one keeps
// everything of the caller's record but a count of 0.
VQ_FUZZ_TARGET(fit_score_record)
{
  FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (fp == nullptr) {
    return size == 0 ? 0 : -1;
  }
  Stack_Fit_Score fs;
  memset(&fs, 0x5a, sizeof fs);
  Stack_Fit_Score before = fs;
  Stack_Fit_Score *r = Stack_Fit_Score_Fread(&fs, fp);
  fclose(fp);
  int32_t n = -1;
  if (size >= 4) {
    memcpy(&n, data, 4);
  }
  const bool whole = n >= 0 && n <= 10 && 4 + 12 * static_cast<size_t>(n) <= size;
  if (r == nullptr) {
    return !whole && fs.n == 0 && memcmp(fs.scores, before.scores, sizeof fs.scores) == 0 &&
                   memcmp(fs.options, before.options, sizeof fs.options) == 0
               ? 0
               : -1;
  }
  return whole && r == &fs && fs.n == n && memcmp(fs.scores, data + 4, 8 * static_cast<size_t>(n)) == 0 &&
                 memcmp(fs.options, data + 4 + 8 * static_cast<size_t>(n), 4 * static_cast<size_t>(n)) == 0
             ? 0
             : -1;
}

// Never more points than lines.
VQ_FUZZ_TARGET(apo_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  size_t breaks = 0;
  for (size_t i = 0; i < size; ++i) {
    breaks += data[i] == '\n' || data[i] == '\r';
  }
  Geo3d_Scalar_Field *field = Geo3d_Scalar_Field_Import_Apo(input_path);
  const bool sound = field->size >= 0 && static_cast<size_t>(field->size) <= breaks + 1;
  Kill_Geo3d_Scalar_Field(field);
  return sound ? 0 : -1;
}

}  // namespace
