#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

bool same_number(double a, double b) { return memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

// One point per line (a line ends at '\r' or '\n' and its text at a NUL byte) that has at least
// nine comma-separated columns: x, y, z from columns 6, 7, 5 and the value from column 9.
VQ_FUZZ_TARGET(apo_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  std::vector<std::array<double, 4>> expected;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\r' && data[i] != '\n') {
      continue;
    }
    if (i == size && i == start) {
      break;
    }
    const std::string text(std::string(reinterpret_cast<const char *>(data) + start, i - start).c_str());
    std::vector<std::string> columns(1);
    for (char c : text) {
      if (c == ',') {
        columns.emplace_back();
      } else {
        columns.back() += c;
      }
    }
    if (columns.size() >= 9) {
      expected.push_back({atof(columns[5].c_str()), atof(columns[6].c_str()), atof(columns[4].c_str()),
                          atof(columns[8].c_str())});
    }
    start = i + 1;
  }
  Geo3d_Scalar_Field *field = Geo3d_Scalar_Field_Import_Apo(input_path);
  bool sound = field->size >= 0 && static_cast<size_t>(field->size) == expected.size();
  for (int i = 0; sound && i < field->size; ++i) {
    const std::array<double, 4> &e = expected[static_cast<size_t>(i)];
    sound = same_number(field->points[i][0], e[0]) && same_number(field->points[i][1], e[1]) &&
            same_number(field->points[i][2], e[2]) && same_number(field->values[i], e[3]);
  }
  Kill_Geo3d_Scalar_Field(field);
  return sound ? 0 : -1;
}

}  // namespace
