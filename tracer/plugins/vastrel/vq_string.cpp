#include "vq_string.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_iarray.h"
#include "vqp_error.hpp"
#include "vqp_line.hpp"
#include "vqp_locale.hpp"

namespace {

// Classes are decided on the byte value by hand: isspace() of a negative char is undefined.
bool is_posix_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

bool only_blanks_and_tabs(const char *s)
{
  for (; *s != '\0'; ++s) {
    if (!is_blank_or_tab(*s)) {
      return false;
    }
  }
  return true;
}

using delimiter_fn = int (*)(char);

delimiter_fn or_space(delimiter_fn f) { return f != nullptr ? f : vq_isspace; }

// Reads one byte; false at the end of input or on a read error.
bool read_byte(FILE *fp, char *c)
{
  const int b = getc(fp);
  *c = static_cast<char>(b);
  return b != EOF;
}

// The workspace's buffer holds 4 x (size + 1) bytes: all of them serve as characters, one byte
// each, the last one kept for the terminating null.
size_t line_capacity(const String_Workspace *sw)
{
  return sw->array != nullptr && sw->size >= 0 ? 4 * (static_cast<size_t>(sw->size) + 1) - 1 : 0;
}

// Room for at least need characters and the null, the size doubling; false when the memory is not
// there (the workspace is then unchanged). need never exceeds VQ_LINE_LIMIT, so size fits an int.
bool reserve_line(String_Workspace *sw, size_t need)
{
  if (sw->array != nullptr && need <= line_capacity(sw)) {
    return true;
  }
  size_t size = sw->size > 0 ? static_cast<size_t>(sw->size) : 2;
  while (4 * (size + 1) - 1 < need) {
    size *= 2;
  }
  const ptrdiff_t iterator_offset =
      sw->iterator != nullptr && sw->array != nullptr ? sw->iterator - sw->array : PTRDIFF_MIN;
  char *array = static_cast<char *>(realloc(sw->array, 4 * (size + 1)));
  if (array == nullptr) {
    return false;
  }
  sw->array = array;
  sw->iterator = iterator_offset == PTRDIFF_MIN ? array : array + iterator_offset;
  sw->size = static_cast<int>(size);
  return true;
}

// "line <k> of <file>" or, without a line number, "the line at byte <offset> of <file>".
void describe_line(FILE *fp, const vq::line_origin &origin, size_t consumed, char *out, size_t size)
{
  char name[512];
  const char *file = origin.path != nullptr ? origin.path : vq::stream_name(fp, name, sizeof name);
  if (origin.line_number > 0) {
    snprintf(out, size, "line %ld of %s", origin.line_number, file);
    return;
  }
  const long here = ftell(fp);
  if (here >= 0 && static_cast<size_t>(here) >= consumed) {
    snprintf(out, size, "the line at byte %zu of %s", static_cast<size_t>(here) - consumed, file);
  } else {
    snprintf(out, size, "a line of %s", file);
  }
}

// A word buffer that lives on the stack for ordinary words and grows on the heap for long ones.
class Word_Buffer {
 public:
  Word_Buffer() = default;
  Word_Buffer(const Word_Buffer &) = delete;
  Word_Buffer &operator=(const Word_Buffer &) = delete;
  ~Word_Buffer()
  {
    if (data_ != local_) {
      free(data_);
    }
  }

  char *assign(const char *text, size_t length)
  {
    if (length + 1 > capacity_) {
      if (data_ != local_) {
        free(data_);
      }
      capacity_ = length + 1;
      data_ = static_cast<char *>(Guarded_Malloc(capacity_, "Count_Word_P"));
    }
    memcpy(data_, text, length);
    data_[length] = '\0';
    return data_;
  }

 private:
  char local_[100];
  char *data_ = local_;
  size_t capacity_ = sizeof local_;
};

/*
  The number scanner. States: 0 between numbers, 1 after a sign, 2 integer digits, 3 after the
  decimal point, 4 fraction digits, 5 after the exponent letter, 6 after the exponent's sign,
  7 exponent digits, 8 after a leading point. A number counts once a digit is seen in state 0, 1
  or 8; its text runs from where the text started to the character that ended it.
*/
template <typename Emit>
int scan_numbers(const char *str, Emit emit)
{
  int count = 0;
  int state = 0;
  bool pending = false;
  size_t text_start = 0;
  size_t text_end = 0;  // one past the last character of the pending number's text
  const size_t length = strlen(str);
  auto finish = [&]() {
    if (pending) {
      emit(str + text_start, text_end - text_start);
      ++count;
      pending = false;
    }
  };
  size_t i = 0;
  while (i < length) {
    const char c = str[i];
    const bool digit = is_digit(c);
    const bool sign = c == '+' || c == '-';
    const bool point = c == '.';
    const bool exponent = c == 'e' || c == 'E';
    bool again = false;
    bool ends = false;
    switch (state) {
      case 0:
        finish();
        if (digit) {
          state = 2;
          pending = true;
          text_start = i;
        } else if (sign) {
          state = 1;
          text_start = i;
        } else if (point) {
          state = 8;
          text_start = i;
        }
        break;
      case 1:
        if (digit) {
          state = 2;
          pending = true;
        } else if (point) {
          state = 8;
        } else {
          again = true;
        }
        break;
      case 8:
        if (digit) {
          state = 3;
          pending = true;
        } else {
          again = true;
        }
        break;
      case 2:
        state = digit ? 2 : point ? 3 : exponent ? 5 : -1;
        break;
      case 3:
      case 4:
        state = digit ? 4 : exponent ? 5 : -1;
        break;
      case 5:
        state = digit ? 7 : sign ? 6 : -1;
        break;
      case 6:
      case 7:
        state = digit ? 7 : -1;
        break;
    }
    if (state == -1) {
      ends = true;
      state = 0;
    }
    if (again) {
      state = 0;
      continue;
    }
    if (ends) {
      text_end = i;
    } else if (pending) {
      text_end = i + 1;
    }
    ++i;
  }
  finish();
  return count;
}

// Parses text[0, length) as atof would read the null-terminated text, in the C locale.
double text_to_double(const char *text, size_t length)
{
  char local[64];
  char *buffer = length < sizeof local ? local : static_cast<char *>(Guarded_Malloc(length + 1, "String_To_Double_Array"));
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  const double value = atof(buffer);
  if (buffer != local) {
    free(buffer);
  }
  return value;
}

// Digit runs of str: emit(value, negative) for each, with values accumulated in unsigned
// arithmetic. A '-' marks the next run negative; any other character between runs clears it, and
// the character that ends a run is not looked at again.
template <typename U, typename Emit>
int scan_digit_runs(const char *str, Emit emit)
{
  int count = 0;
  bool negative = false;
  bool inside = false;
  U value = 0;
  for (const char *p = str; *p != '\0'; ++p) {
    const char c = *p;
    if (!inside) {
      if (is_digit(c)) {
        inside = true;
        value = static_cast<U>(c - '0');
      } else {
        negative = c == '-';
      }
    } else if (is_digit(c)) {
      value = static_cast<U>(value * 10u + static_cast<U>(c - '0'));
    } else {
      emit(value, negative);
      ++count;
      inside = false;
      negative = false;
    }
  }
  if (inside) {
    emit(value, negative);
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int vq_isspace(char c) noexcept
{
  return c == '\0' || static_cast<unsigned char>(c) >= 128 || is_posix_space(c);
}
extern "C" int vq_issemicolon(char c) noexcept { return c == ';'; }
extern "C" int vq_iscoma(char c) noexcept { return c == ','; }
extern "C" int vq_islinebreak(char c) noexcept { return c == '\r' || c == '\n'; }
extern "C" int vq_isletter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
extern "C" int vq_isdlm(char c) noexcept
{
  return vq_isspace(c) || vq_iscoma(c) || vq_issemicolon(c) || vq_islinebreak(c);
}

// strtrim and strrmspc use the POSIX space set only: null and high bytes are kept.
extern "C" void strtrim(char *str) noexcept
{
  if (str == nullptr) {
    return;
  }
  size_t begin = 0;
  while (is_posix_space(str[begin])) {
    ++begin;
  }
  size_t end = strlen(str);
  while (end > begin && is_posix_space(str[end - 1])) {
    --end;
  }
  memmove(str, str + begin, end - begin);
  str[end - begin] = '\0';
}

extern "C" void strrmspc(char *str) noexcept
{
  if (str == nullptr) {
    return;
  }
  char *out = str;
  for (const char *in = str; *in != '\0'; ++in) {
    if (!is_posix_space(*in)) {
      *out++ = *in;
    }
  }
  *out = '\0';
}

extern "C" char *strsplit(char *str, char delim, int pos) noexcept
{
  if (str == nullptr || pos == 0) {
    return nullptr;
  }
  char *hit = nullptr;
  if (pos > 0) {
    int seen = 0;
    for (char *p = str; *p != '\0'; ++p) {
      if (*p == delim && ++seen == pos) {
        hit = p;
        break;
      }
    }
  } else {
    // Counted from the right: pos -1 is the last occurrence.
    int seen = 0;
    for (char *p = str + strlen(str); p > str;) {
      --p;
      if (*p == delim && ++seen == -static_cast<long>(pos)) {
        hit = p;
        break;
      }
    }
  }
  if (hit == nullptr) {
    return nullptr;
  }
  *hit = '\0';
  return hit + 1;
}

extern "C" int String_Starts_With(const char *str, const char *start) noexcept
{
  if (str == nullptr || start == nullptr) {
    return 0;
  }
  const size_t n = strlen(start);
  return strlen(str) >= n && strncmp(str, start, n) == 0;
}

extern "C" int String_Ends_With(const char *str, const char *end) noexcept
{
  if (str == nullptr || end == nullptr) {
    return 0;
  }
  const size_t n = strlen(end);
  const size_t m = strlen(str);
  return m >= n && memcmp(str + m - n, end, n) == 0;
}

extern "C" void fprint_space(FILE *fp, int n) noexcept
{
  for (int i = 0; i < n; ++i) {
    fputc(' ', fp);
  }
}

extern "C" int String_First_Integer(const char *str) noexcept
{
  if (str == nullptr) {
    return -1;
  }
  for (const char *p = str; *p != '\0'; ++p) {
    if (is_digit(*p)) {
      return static_cast<int>(strtol(p, nullptr, 10));
    }
  }
  return -1;
}

extern "C" int String_Last_Integer(const char *str) noexcept
{
  if (str == nullptr) {
    return -1;
  }
  const char *p = str + strlen(str);
  while (p > str && !is_digit(p[-1])) {
    --p;
  }
  if (p == str) {
    return -1;
  }
  // p is one past the last digit; step back to the start of its run.
  while (p > str && is_digit(p[-1])) {
    --p;
  }
  return static_cast<int>(strtol(p, nullptr, 10));
}

extern "C" int Is_Integer(const char *str) noexcept
{
  if (str == nullptr) {
    return 0;
  }
  const char *p = (*str == '+' || *str == '-') ? str + 1 : str;
  if (*p == '\0') {
    return 0;
  }
  for (; *p != '\0'; ++p) {
    if (!is_digit(*p)) {
      return 0;
    }
  }
  return 1;
}

extern "C" int Is_Float(const char *str) noexcept
{
  if (str == nullptr) {
    return 0;
  }
  // A lone point and a signed point pass: the first character after the sign only has to be a
  // digit or a point.
  const char *p = (*str == '+' || *str == '-') ? str + 1 : str;
  if (!is_digit(*p) && *p != '.') {
    return 0;
  }
  int points = 0;
  for (; *p != '\0'; ++p) {
    if (*p == '.') {
      if (++points > 1) {
        return 0;
      }
    } else if (!is_digit(*p)) {
      return 0;
    }
  }
  return 1;
}

extern "C" int Is_Space(const char *str) noexcept
{
  for (const char *p = str; *p != '\0'; ++p) {
    if (!vq_isspace(*p)) {
      return 0;
    }
  }
  return 1;
}

namespace vq {

const char *stream_name(FILE *fp, char *buf, size_t size) noexcept
{
  const int fd = fileno(fp);
  char link[32];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = fd >= 0 ? readlink(link, buf, size - 1) : -1;
  if (n <= 0) {
    snprintf(buf, size, "stream %d", fd);
  } else {
    buf[n] = '\0';
  }
  return buf;
}

line_status read_line(FILE *fp, String_Workspace *sw, const line_origin &origin) noexcept
{
  if (fp == nullptr || feof(fp)) {
    return line_status::end;
  }
  // CR and LF each end a line, so CR LF yields the line and then an empty one; an empty line that
  // ends at a break is a line, while the end of input before any byte is none. stdio reads the
  // file in blocks; the bytes are taken from its buffer without a lock per byte.
  size_t n = 0;
  size_t consumed = 0;
  line_status status = line_status::line;
  int c = EOF;
  flockfile(fp);
  while ((c = getc_unlocked(fp)) != EOF) {
    ++consumed;
    if (c == '\r' || c == '\n') {
      break;
    }
    if (n == VQ_LINE_LIMIT) {
      ungetc(c, fp);
      --consumed;
      status = line_status::too_long;
      break;
    }
    if (n == line_capacity(sw) && !reserve_line(sw, n + 1)) {
      status = line_status::failed;
      break;
    }
    sw->array[n++] = static_cast<char>(c);
  }
  const bool read_error = c == EOF && ferror(fp);
  funlockfile(fp);

  char where[640];
  if (read_error) {
    const int error = errno;
    describe_line(fp, origin, consumed, where, sizeof where);
    char detail[800];
    snprintf(detail, sizeof detail, "cannot read %s: %s", where, strerror(error));
    recoverable("Read_Line", detail, ERROR_IO_READ);
    return line_status::failed;
  }
  if (status == line_status::too_long) {
    describe_line(fp, origin, consumed, where, sizeof where);
    char detail[800];
    snprintf(detail, sizeof detail, "%s is longer than %d bytes", where, VQ_LINE_LIMIT);
    recoverable("Read_Line", detail, ERROR_IO_FORMAT);
    return status;
  }
  if (status == line_status::failed || !reserve_line(sw, n)) {
    describe_line(fp, origin, consumed, where, sizeof where);
    char detail[800];
    snprintf(detail, sizeof detail, "no memory for %s", where);
    recoverable("Read_Line", detail, ERROR_MALLOC);
    return line_status::failed;
  }
  if (consumed == 0) {
    return line_status::end;
  }
  sw->array[n] = '\0';
  return line_status::line;
}

}  // namespace vq

extern "C" char *Read_Line(FILE *fp, String_Workspace *sw) noexcept
{
  return vq::read_line(fp, sw, {}) == vq::line_status::line ? sw->array : nullptr;
}

extern "C" int Read_Word(FILE *fp, char *str, int n) noexcept { return Read_Word_D(fp, str, n, vq_isspace); }

extern "C" int Read_Word_D(FILE *fp, char *str, int n, int (*delimiter)(char)) noexcept
{
  const delimiter_fn is_delim = or_space(delimiter);
  if (n < 0 || feof(fp)) {
    return 0;
  }
  char c;
  do {
    if (!read_byte(fp, &c)) {
      return 0;
    }
  } while (is_delim(c));
  int stored = 0;
  str[stored++] = c;
  while (!(n > 0 && stored == n) && stored < 99) {
    if (!read_byte(fp, &c)) {
      break;
    }
    if (is_delim(c)) {
      // Left in the stream so that the next call starts at it, on pipes as on files.
      ungetc(static_cast<unsigned char>(c), fp);
      break;
    }
    str[stored++] = c;
  }
  str[stored] = '\0';
  return stored;
}

extern "C" int File_Line_Number(const char *path, int count_empty) noexcept
{
  FILE *fp = Guarded_Fopen(path, "r", "File_Line_Number");
  String_Workspace *sw = New_String_Workspace();
  int64_t count = 0;
  long line_number = 0;
  vq::line_status status;
  while ((status = vq::read_line(fp, sw, {path, ++line_number})) == vq::line_status::line) {
    if (count_empty || !Is_Space(sw->array)) {
      ++count;
    }
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  return status == vq::line_status::end && count <= INT_MAX ? static_cast<int>(count) : -1;
}

extern "C" char *Read_Param(FILE *fp, const char *var, String_Workspace *sw) noexcept
{
  int line_number = 0;
  while (vq::read_line(fp, sw, {nullptr, line_number + 1L}) == vq::line_status::line) {
    char *line = sw->array;
    ++line_number;
    if (line[0] == '\0') {
      continue;
    }
    // name part = value part, the value part ending at the first comment character.
    char *equal = strchr(line, '=');
    char *comment = strpbrk(line, ";#!");
    if (equal == nullptr || (comment != nullptr && comment < equal)) {
      continue;
    }
    if (comment != nullptr) {
      *comment = '\0';
    }
    *equal = '\0';
    char *name = line;
    char *value = equal + 1;

    // Quotes are checked before the name, so a line can fail on its quotes first.
    char *first_quote = strchr(value, '"');
    if (first_quote != nullptr) {
      char *last_quote = strrchr(value, '"');
      if (last_quote == first_quote) {
        fprintf(stderr, "\nError reading parameter line %d - Missing end quote.", line_number);
        return nullptr;
      }
      *last_quote = '\0';
      value = first_quote + 1;
    }
    if (only_blanks_and_tabs(name)) {
      fprintf(stderr, "\nError reading parameter line %d - Missing variable name.", line_number);
      return nullptr;
    }
    // The name is the first word of the name part; further words are ignored.
    while (is_blank_or_tab(*name)) {
      ++name;
    }
    char *name_end = name;
    while (*name_end != '\0' && !is_blank_or_tab(*name_end)) {
      ++name_end;
    }
    *name_end = '\0';
    if (only_blanks_and_tabs(value)) {
      fprintf(stderr, "\nError reading parameter line %d - Missing value.", line_number);
      return nullptr;
    }
    while (is_blank_or_tab(*value)) {
      ++value;
    }
    if (strcmp(name, var) == 0) {
      return value;
    }
  }
  return nullptr;
}

extern "C" int Count_Word_D(char *str, int (*delimiter)(char)) noexcept
{
  const delimiter_fn is_delim = or_space(delimiter);
  int count = 0;
  bool inside = false;
  for (const char *p = str; *p != '\0'; ++p) {
    const bool word = !is_delim(*p);
    if (word && !inside) {
      ++count;
    }
    inside = word;
  }
  return count;
}

extern "C" int Count_Word_P(char *str, int (*delimiter)(char), int (*pattern)(const char *)) noexcept
{
  const delimiter_fn is_delim = or_space(delimiter);
  Word_Buffer buffer;
  int count = 0;
  const char *p = str;
  while (*p != '\0') {
    if (is_delim(*p)) {
      ++p;
      continue;
    }
    const char *start = p;
    while (*p != '\0' && !is_delim(*p)) {
      ++p;
    }
    char *word = buffer.assign(start, static_cast<size_t>(p - start));
    strtrim(word);
    if (pattern(word)) {
      ++count;
    }
  }
  return count;
}

extern "C" int Count_Number_D(char *str, int (*delimiter)(char)) noexcept { return Count_Word_P(str, delimiter, Is_Float); }
extern "C" int Count_Integer_D(char *str, int (*delimiter)(char)) noexcept { return Count_Word_P(str, delimiter, Is_Integer); }

// Two passes over the same scanner: one to count, one to convert into an array of that size.
extern "C" double *String_To_Double_Array(const char *str, double *array, int *n) noexcept
{
  const int count = scan_numbers(str, [](const char *, size_t) {});
  *n = count;
  if (count == 0) {
    return array;
  }
  if (array == nullptr) {
    array = darray_malloc(static_cast<size_t>(count));
    if (array == nullptr) {
      return nullptr;
    }
  }
  // atof follows LC_NUMERIC; the text always uses a decimal point.
  vq::C_Locale_Scope c_locale;
  int k = 0;
  scan_numbers(str, [&](const char *text, size_t length) { array[k++] = text_to_double(text, length); });
  return array;
}

extern "C" int *String_To_Integer_Array(const char *str, int *array, int *n) noexcept
{
  const int count = scan_digit_runs<uint32_t>(str, [](uint32_t, bool) {});
  *n = count;
  if (array == nullptr) {
    array = iarray_malloc(static_cast<size_t>(count));
    if (array == nullptr) {
      return nullptr;
    }
  }
  // Negation and overflow wrap in uint32_t and come back as two's complement.
  int k = 0;
  scan_digit_runs<uint32_t>(str, [&](uint32_t v, bool negative) {
    array[k++] = static_cast<int>(negative ? 0u - v : v);
  });
  return array;
}

extern "C" vq_uint64 *String_To_Uint64_Array(const char *str, vq_uint64 *array, int *n) noexcept
{
  const int count = scan_digit_runs<uint64_t>(str, [](uint64_t, bool) {});
  *n = count;
  if (count == 0) {
    return nullptr;
  }
  if (array == nullptr) {
    array = static_cast<vq_uint64 *>(malloc(static_cast<size_t>(count) * sizeof(vq_uint64)));
    if (array == nullptr) {
      return nullptr;
    }
  }
  int k = 0;
  scan_digit_runs<uint64_t>(str, [&](uint64_t v, bool) { array[k++] = v; });
  return array;
}
