#include "vq_string.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_darray.h"
#include "vq_guarded.h"
#include "vq_iarray.h"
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

// Reads one byte; false at the end of input.
bool read_byte(FILE *fp, char *c) { return fread(c, 1, 1, fp) == 1; }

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

extern "C" char *Read_Line(FILE *fp, String_Workspace *sw) noexcept
{
  if (fp == nullptr || feof(fp)) {
    return nullptr;
  }
  // CR and LF each end a line, so CR LF yields the line and then an empty one; an empty line that
  // ends at a break is a line, while the end of input before any byte is none.
  int i = 0;
  bool ended_by_break = false;
  char c;
  while (read_byte(fp, &c)) {
    if (c == '\r' || c == '\n') {
      ended_by_break = true;
      break;
    }
    // The buffer holds size characters and the terminating null.
    while (i >= sw->size || sw->array == nullptr) {
      String_Workspace_Grow(sw);
    }
    sw->array[i++] = c;
  }
  if (i == 0 && !ended_by_break) {
    return nullptr;
  }
  if (sw->array == nullptr) {
    String_Workspace_Grow(sw);
  }
  sw->array[i] = '\0';
  return sw->array;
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
      // Left in the stream so that the next call starts at it; ungetc serves unseekable streams.
      if (fseek(fp, -1, SEEK_CUR) != 0) {
        ungetc(static_cast<unsigned char>(c), fp);
      }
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
  int count = 0;
  const char *line;
  while ((line = Read_Line(fp, sw)) != nullptr) {
    if (count_empty || !Is_Space(line)) {
      ++count;
    }
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  return count;
}

extern "C" char *Read_Param(FILE *fp, const char *var, String_Workspace *sw) noexcept
{
  int line_number = 0;
  char *line;
  while ((line = Read_Line(fp, sw)) != nullptr) {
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
