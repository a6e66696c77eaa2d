// Printing, binary array files and text loaders of the typed-array family.
//
// Binary array file: a signed 32-bit element count, then the elements, native byte order, no
// header or padding; a file is read back by the member that wrote it.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vqp_checked.hpp"
#include "vqp_error.hpp"
#include "vqp_line.hpp"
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

enum class scan_result { stored, refused, none };

// One number of the member's kind from the text at s, as its scan format reads it (leading space
// skipped); *end goes behind what was consumed. An int beyond the int range is consumed and
// refused: scanf's %d would wrap it.
template <typename T>
scan_result parse_number(const char *s, const char **end, T *out) noexcept
{
  char *stop = nullptr;
  errno = 0;
  if constexpr (std::is_same_v<T, int>) {
    const long long v = strtoll(s, &stop, 10);
    *end = stop;
    if (stop == s) {
      return scan_result::none;
    }
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
      return scan_result::refused;
    }
    *out = static_cast<int>(v);
  } else {
    const T v = std::is_same_v<T, float> ? strtof(s, &stop) : strtod(s, &stop);
    *end = stop;
    if (stop == s) {
      return scan_result::none;
    }
    *out = v;
  }
  return scan_result::stored;
}

template <typename T>
void warn_refused(size_t refused, const char *where) noexcept
{
  if (refused > 0) {
    banner_warning(tarray_traits<T>::warning_banner, "%zu integers out of the int range refused in %s", refused, where);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// One scan of the member's format at fp's position. Integers go through "%lld" so that one out of
// range is consumed and refused rather than wrapped.
template <typename T>
scan_result scan_stream(FILE *fp, T *out) noexcept
{
  if constexpr (std::is_same_v<T, int>) {
    long long v = 0;
    errno = 0;
    if (fscanf(fp, "%lld", &v) != 1) {
      return scan_result::none;
    }
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
      return scan_result::refused;
    }
    *out = static_cast<int>(v);
    return scan_result::stored;
  } else {
    return fscanf(fp, tarray_io_traits<T>::scan_format, out) == 1 ? scan_result::stored : scan_result::none;
  }
}

#pragma GCC diagnostic pop

// After a failed scan: drops the byte the scan stopped at, then every byte up to one that could
// begin a number of the member's format (digits, signs; for reals also '.', and the first letters
// of inf and nan). The scan would fail on each of them without consuming it and drop it alone, so
// the result is the same; only a long run of such bytes is passed without a scan per byte.
template <typename T>
void skip_non_numbers(FILE *fp) noexcept
{
  auto may_begin = [](int c) {
    const bool integer = (c >= '0' && c <= '9') || c == '+' || c == '-';
    if constexpr (std::is_same_v<T, int>) {
      return integer;
    } else {
      return integer || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
    }
  };
  if (fgetc(fp) == EOF) {
    return;
  }
  int c;
  flockfile(fp);
  while ((c = getc_unlocked(fp)) != EOF && !may_begin(c)) {
  }
  if (c != EOF) {
    ungetc(c, fp);
  }
  funlockfile(fp);
}

// Numbers may be separated by anything: a byte that cannot start a number is dropped. A read
// error ends the scan as the end of the stream does.
template <typename T>
size_t array_fscanf(FILE *fp, T *d1, size_t length) noexcept
{
  if (length == 0) {
    return 0;
  }
  C_Locale_Scope c_locale;
  size_t k = 0;
  size_t refused = 0;
  while (k < length && !feof(fp) && !ferror(fp)) {
    switch (scan_stream(fp, d1 + k)) {
      case scan_result::stored: ++k; break;
      case scan_result::refused: ++refused; break;
      case scan_result::none: skip_non_numbers<T>(fp); break;
    }
  }
  warn_refused<T>(refused, "the stream");
  return k;
}

// Calls emit(word) for each maximal run of non-delimiters (vq_isdlm) of line, the run
// null-terminated in place; emit returns false to stop.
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

// The values a loader collects in file order, each with whether it holds a value (a refused
// integer keeps its slot but no value). Grows by doubling; false when memory runs out.
template <typename T>
class loaded_values {
 public:
  loaded_values() = default;
  loaded_values(const loaded_values &) = delete;
  loaded_values &operator=(const loaded_values &) = delete;
  ~loaded_values()
  {
    free(values_);
    free(set_);
  }

  bool push(T value, bool set) noexcept
  {
    if (size_ == capacity_) {
      const size_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
      T *values = static_cast<T *>(realloc(values_, capacity * sizeof(T)));
      if (values == nullptr) {
        return false;
      }
      values_ = values;
      unsigned char *flags = static_cast<unsigned char *>(realloc(set_, capacity));
      if (flags == nullptr) {
        return false;
      }
      set_ = flags;
      capacity_ = capacity;
    }
    values_[size_] = value;
    set_[size_++] = set ? 1 : 0;
    return true;
  }

  // Copies the first count values into d; slots without a value keep theirs.
  void copy_to(T *d, size_t count) const noexcept
  {
    for (size_t k = 0; k < count && k < size_; ++k) {
      if (set_[k]) {
        d[k] = values_[k];
      }
    }
  }

 private:
  T *values_ = nullptr;
  unsigned char *set_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Collects the numbers of one line as the loader's value pass takes them: the matrix loader every
// number wherever it stands, as the scanner does (other characters and refused integers are
// skipped), the CSV loader the entries it counted (a refused integer keeps its slot without a
// value). False when memory runs out.
template <typename T, bool Csv>
bool collect_line_values(char *line, loaded_values<T> &values, size_t *refused) noexcept
{
  bool ok = true;
  if constexpr (Csv) {
    for_each_dlm_word(line, [&](char *word) {
      if (!tarray_io_traits<T>::is_entry(word)) {
        return true;
      }
      // "." and "-." pass as entries without a digit to convert: they hold 0, as strtod gives.
      T v = T(0);
      const char *end;
      const scan_result r = parse_number(word, &end, &v);
      *refused += r == scan_result::refused;
      ok = values.push(r == scan_result::none ? T(0) : v, r != scan_result::refused);
      return ok;
    });
  } else {
    const char *p = line;
    while (ok && *p != '\0') {
      T v;
      const char *end;
      switch (parse_number(p, &end, &v)) {
        case scan_result::stored: ok = values.push(v, true); p = end; break;
        case scan_result::refused: ++*refused; p = end; break;
        case scan_result::none: ++p; break;
      }
    }
  }
  return ok;
}

// One pass over the file, so that pipes and FIFOs load as files do: each line is counted and its
// values are collected from the same bytes (a null byte ends the line for both).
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
  C_Locale_Scope c_locale;
  loaded_values<T> values;
  size_t refused = 0;
  int64_t total = 0;
  int64_t rows = 0;
  long line_number = 0;
  bool ok = true;
  line_status status = line_status::end;
  while (ok && (status = read_line(fp, sw, {filepath, ++line_number})) == line_status::line) {
    char *line = sw->array;
    if (Csv && line[0] == '#') {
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
    ok = collect_line_values<T, Csv>(line, values, &refused);
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  ok = ok && status == line_status::end && rows > 0 && total / rows <= INT32_MAX && rows <= INT32_MAX;
  const size_t count = ok ? static_cast<size_t>(total / rows) * static_cast<size_t>(rows) : 0;
  T *out = d;
  if (ok && out == nullptr) {
    out = array_calloc<T>(count);
    ok = out != nullptr;
  }
  if (!ok) {
    banner_warning(tarray_traits<T>::warning_banner, "Unable to read the file %s", filepath);
    return d;
  }
  values.copy_to(out, count);
  warn_refused<T>(refused, filepath);
  *m = static_cast<int>(total / rows);
  *n = static_cast<int>(rows);
  return out;
}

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
