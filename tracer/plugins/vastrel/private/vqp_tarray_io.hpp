// Printing, binary array files and text loaders of the typed-array family.
//
// Binary array file: a signed 32-bit element count, then the elements, native byte order, no
// header or padding; a file is read back by the member that wrote it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vqp_checked.hpp"
#include "vqp_error.hpp"
#include "vqp_locale.hpp"
#include "vqp_tarray.hpp"
#include "vqp_tarray_alloc.hpp"

namespace vq {

// print_format: element format of the row printers (it sees the promoted value).
// scan_format / is_entry: the scanner's format and the word test of the CSV loader (members
// without text readers have none).
template <typename T>
struct tarray_io_traits {
  static constexpr const char *print_format = tarray_traits<T>::print_format;
};

template <>
struct tarray_io_traits<int64_t> {
  static constexpr const char *print_format = "%lld  ";
};

template <>
struct tarray_io_traits<double> {
  static constexpr const char *print_format = tarray_traits<double>::print_format;
  static constexpr const char *scan_format = "%lf";
  static constexpr int (*is_entry)(const char *) = Is_Float;
};

template <>
struct tarray_io_traits<float> {
  static constexpr const char *print_format = tarray_traits<float>::print_format;
  static constexpr const char *scan_format = "%f";
  static constexpr int (*is_entry)(const char *) = Is_Float;
};

template <>
struct tarray_io_traits<int> {
  static constexpr const char *print_format = tarray_traits<int>::print_format;
  static constexpr const char *scan_format = "%d";
  static constexpr int (*is_entry)(const char *) = Is_Integer;
};

// The value printf receives for an element: the usual promotions, int64 as long long.
template <typename T>
auto print_value(T v) noexcept
{
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (sizeof(T) < sizeof(int)) {
    return static_cast<int>(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return static_cast<long long>(v);
  } else {
    return v;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

template <typename T>
void array_printf(const T *d1, size_t length, const char *format) noexcept
{
  C_Locale_Scope c_locale;
  for (size_t i = 0; i < length; ++i) {
    printf(format, print_value(d1[i]));
    printf(" ");
  }
  printf("\n");
}

template <typename T>
void array_fprint2(FILE *fp, const T *d1, int width, int height) noexcept
{
  C_Locale_Scope c_locale;
  const T *row = d1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      fprintf(fp, tarray_io_traits<T>::print_format, print_value(row[x]));
    }
    fprintf(fp, "\n");
    row += width;
  }
  fprintf(fp, "\n");
}

#pragma GCC diagnostic pop

template <typename T>
void array_print2(const T *d1, int width, int height) noexcept
{
  if (d1 == nullptr) {
    printf("Null array.\n");
    return;
  }
  array_fprint2(stdout, d1, width, height);
}

template <typename T>
void array_print(const T *d1, size_t length) noexcept
{
  array_print2(d1, static_cast<int>(length), 1);
}

template <typename T>
void array_print3(const T *d1, int width, int height, int depth) noexcept
{
  const size_t plane = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
  for (int z = 0; z < depth; ++z) {
    printf("plane %d:\n", z);
    array_print2(d1 == nullptr ? d1 : d1 + plane * static_cast<size_t>(z), width, height);
  }
}

// The system's message for errno, used as its own prefix: "<message>: <message>".
inline void report_errno() noexcept { perror(strerror(errno)); }

template <typename T>
void warn_bad_array_file(const char *filename) noexcept
{
  banner_warning(tarray_traits<T>::warning_banner, "Invalid array file %s", filename);
}

// 1 when the count and every element are written and the file is closed; 0 otherwise.
template <typename T>
int array_write(const char *filename, const T *d1, int length) noexcept
{
  if (length < 0) {
    banner_warning(tarray_traits<T>::warning_banner, "Invalid array length for %s", filename);
    return 0;
  }
  FILE *fp = fopen(filename, "wb");
  if (fp == nullptr) {
    report_errno();
    return 0;
  }
  const int32_t count = length;
  const size_t n = static_cast<size_t>(length);
  bool ok = fwrite(&count, sizeof count, 1, fp) == 1;
  ok = ok && (n == 0 || fwrite(d1, sizeof(T), n, fp) == n);
  ok = (fclose(fp) == 0) && ok;
  if (!ok) {
    report_errno();
  }
  return ok ? 1 : 0;
}

// Reads the count of an open array file and checks it against the bytes that follow: false for
// a missing, negative or oversized count.
template <typename T>
bool read_array_count(FILE *fp, int32_t *count) noexcept
{
  if (fread(count, sizeof *count, 1, fp) != 1 || *count < 0) {
    return false;
  }
  const long here = ftell(fp);
  if (here < 0 || fseek(fp, 0, SEEK_END) != 0) {
    return false;
  }
  const long end = ftell(fp);
  uint64_t bytes = 0;
  if (end < here || fseek(fp, here, SEEK_SET) != 0 ||
      !checked_mul<uint64_t>(static_cast<uint64_t>(*count), sizeof(T), &bytes)) {
    return false;
  }
  return bytes <= static_cast<uint64_t>(end - here);
}

template <typename T>
T *array_read(const char *filename, int *length) noexcept
{
  FILE *fp = fopen(filename, "rb");
  if (fp == nullptr) {
    report_errno();
    return nullptr;
  }
  int32_t count = 0;
  T *d1 = nullptr;
  bool ok = read_array_count<T>(fp, &count);
  if (ok) {
    const size_t n = static_cast<size_t>(count);
    d1 = array_malloc<T>(n);
    ok = n == 0 || (d1 != nullptr && fread(d1, sizeof(T), n, fp) == n);
  }
  fclose(fp);
  if (!ok) {
    warn_bad_array_file<T>(filename);
    free(d1);
    *length = 0;
    return nullptr;
  }
  *length = count;
  return d1;
}

// The caller's d1 must hold the file's count of elements.
template <typename T>
int array_read2(const char *filename, T *d1, int *length) noexcept
{
  FILE *fp = fopen(filename, "rb");
  if (fp == nullptr) {
    report_errno();
    return 0;
  }
  int32_t count = 0;
  bool ok = read_array_count<T>(fp, &count);
  if (ok) {
    const size_t n = static_cast<size_t>(count);
    ok = n == 0 || fread(d1, sizeof(T), n, fp) == n;
  }
  fclose(fp);
  if (!ok) {
    warn_bad_array_file<T>(filename);
    *length = 0;
    return 0;
  }
  *length = count;
  return 1;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// Numbers may be separated by anything: a byte that cannot start a number is dropped.
template <typename T>
size_t array_fscanf(FILE *fp, T *d1, size_t length) noexcept
{
  if (length == 0) {
    return 0;
  }
  C_Locale_Scope c_locale;
  size_t k = 0;
  while (!feof(fp)) {
    if (fscanf(fp, tarray_io_traits<T>::scan_format, d1 + k) == 1) {
      ++k;
    } else {
      fgetc(fp);
    }
    if (k == length) {
      break;
    }
  }
  return k;
}

// Calls emit(word) for each maximal run of non-delimiters (vq_isdlm) of line, the run
// null-terminated in place.
template <typename Emit>
void for_each_dlm_word(char *line, Emit emit)
{
  char *p = line;
  while (*p != '\0') {
    if (vq_isdlm(*p)) {
      ++p;
      continue;
    }
    char *start = p;
    while (*p != '\0' && !vq_isdlm(*p)) {
      ++p;
    }
    const char saved = *p;
    *p = '\0';
    const bool go_on = emit(start);
    *p = saved;
    if (!go_on) {
      return;
    }
  }
}

template <typename T, bool Csv>
T *array_load_text(const char *filepath, T *d, int *m, int *n) noexcept
{
  *m = 0;
  *n = 0;
  FILE *fp = fopen(filepath, "r");
  if (fp == nullptr) {
    banner_warning(tarray_traits<T>::warning_banner, "Unable to read the file %s", filepath);
    return d;
  }
  String_Workspace *sw = New_String_Workspace();
  auto is_comment = [](const char *line) { return Csv && line[0] == '#'; };

  int64_t total = 0;
  int64_t rows = 0;
  char *line;
  while ((line = Read_Line(fp, sw)) != nullptr) {
    if (is_comment(line)) {
      continue;
    }
    const int c = Csv ? Count_Word_P(line, vq_isdlm, tarray_io_traits<T>::is_entry) : Count_Word_D(line, vq_isdlm);
    if (c == 0) {
      continue;
    }
    total += c;
    ++rows;
    if (rows * c != total) {
      fprintf(stderr, "%s: %s\n", "Wrong file", "Unable to read the file");
    }
  }
  if (rows == 0 || total / rows > INT32_MAX || rows > INT32_MAX) {
    banner_warning(tarray_traits<T>::warning_banner, "Unable to read the file %s", filepath);
    Kill_String_Workspace(sw);
    fclose(fp);
    return d;
  }
  const size_t count = static_cast<size_t>(total / rows) * static_cast<size_t>(rows);
  if (d == nullptr) {
    d = array_malloc<T>(count);
    if (d == nullptr) {
      Kill_String_Workspace(sw);
      fclose(fp);
      return nullptr;
    }
  }
  *m = static_cast<int>(total / rows);
  *n = static_cast<int>(rows);

  rewind(fp);
  if constexpr (Csv) {
    C_Locale_Scope c_locale;
    size_t k = 0;
    // Rows of unequal length: the values stop at m x n, the size of the array.
    while (k < count && (line = Read_Line(fp, sw)) != nullptr) {
      if (is_comment(line)) {
        continue;
      }
      for_each_dlm_word(line, [&](char *word) {
        if (tarray_io_traits<T>::is_entry(word)) {
          // "." and "-." pass as entries without a digit to convert: they hold 0, as strtod
          // gives for them, rather than whatever the slot held.
          if (sscanf(word, tarray_io_traits<T>::scan_format, d + k) != 1) {
            d[k] = T(0);
          }
          ++k;
        }
        return k < count;
      });
    }
  } else {
    array_fscanf(fp, d, count);
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  return d;
}

#pragma GCC diagnostic pop

template <typename T>
T *array_load_matrix(const char *filepath, T *d, int *m, int *n) noexcept
{
  return array_load_text<T, false>(filepath, d, m, n);
}

template <typename T>
T *array_load_csv(const char *filepath, T *d, int *m, int *n) noexcept
{
  return array_load_text<T, true>(filepath, d, m, n);
}

}  // namespace vq
