#include "vq_utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_string.h"
#include "vqp_checked.hpp"

namespace {

struct timeval g_start;
struct timeval g_stop;

// fgetln's line buffer: at most 999 characters and the null.
char g_line[1000];

// Paths from both platforms' conventions are taken apart.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Copies text[0, length) and a null into out, or into a new block when out is null.
char *emit_piece(const char *text, size_t length, char *out)
{
  if (out == nullptr) {
    out = static_cast<char *>(malloc(length + 1));
    if (out == nullptr) {
      return nullptr;
    }
  }
  memmove(out, text, length);
  out[length] = '\0';
  return out;
}

// The paths fname and dname refuse; otherwise the position of the last separator (-1: none).
bool split_path(const char *path, long *last_separator)
{
  if (path == nullptr) {
    return false;
  }
  const size_t length = strlen(path);
  if (length == 0 || strcmp(path, ".") == 0 || is_separator(path[length - 1]) ||
      (length >= 2 && path[length - 1] == '.' && is_separator(path[length - 2]))) {
    return false;
  }
  long s = -1;
  for (size_t i = 0; i < length; ++i) {
    if (is_separator(path[i])) {
      s = static_cast<long>(i);
    }
  }
  *last_separator = s;
  return true;
}

// Calls visit(name) for every entry of the directory; false (after perror) when it cannot be
// opened.
template <typename Visit>
bool scan_directory(const char *dir_name, Visit visit)
{
  DIR *dir = opendir(dir_name);
  if (dir == nullptr) {
    // perror with the message as its own prefix: the text appears twice on the line.
    perror(strerror(errno));
    return false;
  }
  for (struct dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    visit(entry->d_name);
  }
  closedir(dir);
  return true;
}

// Calls visit(name) for every entry that matches the basic regular expression pattern.
template <typename Visit>
bool scan_matches(const char *dir_name, const char *pattern, Visit visit)
{
  regex_t re;
  if (pattern == nullptr || regcomp(&re, pattern, 0) != 0) {
    return false;
  }
  const bool opened = scan_directory(dir_name, [&](const char *name) {
    if (regexec(&re, name, 0, nullptr, 0) == 0) {
      visit(name);
    }
  });
  regfree(&re);
  return opened;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

int hex_value(char c)
{
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return 255;
}

}  // namespace

extern "C" void tic(void) noexcept { gettimeofday(&g_start, nullptr); }

// Seconds and microseconds are subtracted separately; the microsecond part may be negative.
extern "C" vq_int64 toc(void) noexcept
{
  gettimeofday(&g_stop, nullptr);
  return (static_cast<vq_int64>(g_stop.tv_sec) - g_start.tv_sec) * 1000 +
         (static_cast<vq_int64>(g_stop.tv_usec) - g_start.tv_usec) / 1000;
}

extern "C" void ptoc(void) noexcept { printf("Time elapsed: %llu ms\n", static_cast<unsigned long long>(toc())); }

extern "C" void pmtoc(const char *msg) noexcept
{
  if (msg == nullptr) {
    ptoc();
  } else {
    printf("%llu : %s\n", static_cast<unsigned long long>(toc()), msg);
  }
}

extern "C" int fexist(const char *filename) noexcept
{
  // Only a regular file is opened; for anything else the read permission answers, as opening a
  // FIFO would wait for a writer.
  struct stat st;
  if (filename == nullptr || stat(filename, &st) != 0) {
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    return access(filename, R_OK) == 0 ? 1 : 0;
  }
  return vq::readable_regular_file(filename) ? 1 : 0;
}

extern "C" int dexist(const char *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" int fcopy(const char *source, const char *target) noexcept
{
  if (source == nullptr || target == nullptr) {
    return -2;
  }
  FILE *in = fopen(source, "rb");
  if (in == nullptr) {
    return -1;
  }
  // Opening a file onto itself for writing would empty it before a byte is read.
  struct stat from;
  struct stat to;
  if (fstat(fileno(in), &from) == 0 && stat(target, &to) == 0 && from.st_dev == to.st_dev &&
      from.st_ino == to.st_ino) {
    fclose(in);
    return 0;
  }
  FILE *out = fopen(target, "wb");
  if (out == nullptr) {
    fclose(in);
    return -1;
  }
  char buffer[8192];
  bool ok = true;
  size_t got;
  while (ok && (got = fread(buffer, 1, sizeof buffer, in)) > 0) {
    ok = fwrite(buffer, 1, got, out) == got;
  }
  ok = ok && !ferror(in);
  fclose(in);
  ok = (fclose(out) == 0) && ok;
  return ok ? 0 : -1;
}

extern "C" size_t fsize(const char *filename) noexcept
{
  // Only a regular file is opened: opening a FIFO would release a writer waiting in its open(),
  // which then meets a closed pipe. The open is non-blocking in case the path changes meanwhile.
  struct stat st;
  if (stat(filename, &st) != 0 || !S_ISREG(st.st_mode)) {
    return static_cast<size_t>(-1);
  }
  const int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return static_cast<size_t>(-1);
  }
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? static_cast<size_t>(st.st_size) : static_cast<size_t>(-1);
}

extern "C" int fcmp(const char *filepath1, const char *filepath2) noexcept
{
  if (strcmp(filepath1, filepath2) == 0) {
    return 0;
  }
  FILE *fp1 = Guarded_Fopen(filepath1, "rb", "fcmp");
  FILE *fp2 = Guarded_Fopen(filepath2, "rb", "fcmp");
  int result = 0;
  for (;;) {
    const int c1 = fgetc(fp1);
    const int c2 = fgetc(fp2);
    if (c1 == EOF && c2 == EOF) {
      break;
    }
    if (c1 == EOF || c2 == EOF) {
      result = 2;
      break;
    }
    if (c1 != c2) {
      result = 1;
      break;
    }
  }
  fclose(fp1);
  fclose(fp2);
  return result;
}

extern "C" void Fprint_File_Binary(FILE *fp, size_t n, FILE *out) noexcept
{
  if (fp == nullptr) {
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const int c = fgetc(fp);
    if (c == EOF) {
      fputs("##", out);
      break;
    }
    fprintf(out, "%02X ", static_cast<unsigned>(c));
  }
  fputc('\n', out);
}

extern "C" char *fgetln(FILE *stream, size_t *len) noexcept
{
  if (fgets(g_line, sizeof g_line, stream) == nullptr) {
    return nullptr;
  }
  *len = strlen(g_line);
  return g_line;
}

extern "C" const char *fextn(const char *filename) noexcept
{
  if (filename == nullptr) {
    return nullptr;
  }
  const char *dot = strrchr(filename, '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

extern "C" int fhasext(const char *filename, const char *ext) noexcept
{
  if (filename == nullptr) {
    return 0;
  }
  const char *own = fextn(filename);
  if (own == nullptr) {
    return ext == nullptr;
  }
  return ext != nullptr && strcmp(own, ext) == 0;
}

extern "C" char *fname(const char *path, char *name) noexcept
{
  long s;
  if (!split_path(path, &s)) {
    return nullptr;
  }
  const long length = static_cast<long>(strlen(path));
  const char *dot = strrchr(path, '.');
  const long d = dot != nullptr ? dot - path : -1;
  // The extension is cut only when its point lies in the last component and does not start it
  // (dir/.profile keeps its name); without a separator a leading point leaves an empty name.
  long end = length;
  if (d > s && !(s >= 0 && d == s + 1)) {
    end = d;
  }
  return emit_piece(path + s + 1, static_cast<size_t>(end - s - 1), name);
}

extern "C" char *dname(const char *path, char *name) noexcept
{
  long s;
  if (!split_path(path, &s)) {
    return nullptr;
  }
  return emit_piece(path, static_cast<size_t>(s + 1), name);
}

extern "C" char *fullpath(const char *path1, const char *path2, char *path) noexcept
{
  return fullpath_e(path1, path2, nullptr, path);
}

extern "C" char *fullpath_e(const char *path1, const char *path2, const char *ext, char *path) noexcept
{
  const char *p1 = path1 != nullptr ? path1 : "";
  const char *p2 = path2 != nullptr ? path2 : "";
  const char *e = (ext != nullptr && ext[0] == '.') ? ext + 1 : ext;
  const size_t n1 = strlen(p1);
  // Only '/' is added or recognised at the join, whatever separators the paths hold.
  const bool slash = n1 > 0 && p1[n1 - 1] != '/';
  const size_t total = n1 + (slash ? 1 : 0) + strlen(p2) + (e != nullptr ? 1 + strlen(e) : 0);
  if (path == nullptr) {
    path = static_cast<char *>(malloc(total + 1));
    if (path == nullptr) {
      return nullptr;
    }
  }
  size_t pos = 0;
  memcpy(path, p1, n1);
  pos += n1;
  if (slash) {
    path[pos++] = '/';
  }
  memcpy(path + pos, p2, strlen(p2));
  pos += strlen(p2);
  if (e != nullptr) {
    path[pos++] = '.';
    memcpy(path + pos, e, strlen(e));
    pos += strlen(e);
  }
  path[pos] = '\0';
  return path;
}

extern "C" void rmpath(const char *path) noexcept
{
  if (path == nullptr || path[0] == '\0') {
    return;
  }
  // As rm does, the root and paths whose last component is "." or ".." are refused; trailing
  // slashes do not count as a component ("./" names the working directory).
  size_t end = strlen(path);
  while (end > 0 && path[end - 1] == '/') {
    --end;
  }
  if (end == 0) {
    return;
  }
  size_t begin = end;
  while (begin > 0 && path[begin - 1] != '/') {
    --begin;
  }
  const size_t last_length = end - begin;
  if ((last_length == 1 && path[begin] == '.') || (last_length == 2 && path[begin] == '.' && path[begin + 1] == '.')) {
    return;
  }
  char resolved[PATH_MAX];
  if (realpath(path, resolved) != nullptr && strcmp(resolved, "/") == 0) {
    return;
  }
  // Depth first, without following links: children go before their directory.
  nftw(path, remove_entry, 64, FTW_DEPTH | FTW_PHYS);
}

extern "C" int dir_fnum(const char *dir_name, const char *ext) noexcept
{
  if (dir_name == nullptr || ext == nullptr) {
    return 0;
  }
  int count = 0;
  if (!scan_directory(dir_name, [&](const char *name) {
        const char *e = fextn(name);
        if (e != nullptr && strcmp(e, ext) == 0) {
          ++count;
        }
      })) {
    return 0;
  }
  return count;
}

extern "C" int dir_fnum_p(const char *dir_name, const char *pattern) noexcept
{
  if (dir_name == nullptr) {
    return 0;
  }
  int count = 0;
  return scan_matches(dir_name, pattern, [&](const char *) { ++count; }) ? count : 0;
}

extern "C" int dir_fnum_s(const char *dir_name, const char *pattern) noexcept
{
  if (dir_name == nullptr) {
    return 0;
  }
  int largest = 0;
  const bool opened = scan_matches(dir_name, pattern, [&](const char *name) {
    const int number = String_Last_Integer(name);
    if (number > largest) {
      largest = number;
    }
  });
  return opened ? largest : 0;
}

extern "C" int dir_fnum_pair(const char *dir_name, const char *pattern, int *start, int *end) noexcept
{
  *start = -1;
  *end = -1;
  if (dir_name == nullptr) {
    return 0;
  }
  // A match without digits has the number -1; it can reset start, and the next match then
  // restarts the pair, as callers of numbered series have always seen it.
  scan_matches(dir_name, pattern, [&](const char *name) {
    const int number = String_Last_Integer(name);
    if (*start < 0) {
      *start = number;
      *end = number;
    } else {
      if (number < *start) {
        *start = number;
      }
      if (number > *end) {
        *end = number;
      }
    }
  });
  return *start >= 0;
}

extern "C" int vq_isnan(double x) noexcept { return x != x; }
extern "C" int vq_isinf(double x) noexcept { return x == HUGE_VAL || x == -HUGE_VAL; }

extern "C" int Is_Integer_Value(double x) noexcept
{
  // Out of range the conversion is undefined; no such value survives the round trip anyway.
  if (!(x >= static_cast<double>(INT_MIN) && x <= static_cast<double>(INT_MAX))) {
    return 0;
  }
  return static_cast<double>(static_cast<int>(x)) == x;
}

extern "C" int Is_Valid_Array_Index(size_t index) noexcept { return index != INVALID_ARRAY_INDEX; }

extern "C" char *double_binstr(double x, char *str) noexcept
{
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  for (int i = 0; i < 64; ++i) {
    str[i] = ((bits >> (63 - i)) & 1u) != 0 ? '1' : '0';
  }
  str[64] = '\0';
  return str;
}

extern "C" vq_uint32 Hexstr_To_Uint(char *str) noexcept
{
  // Pairs fill the bytes in memory order, so the value depends on the host's byte order.
  unsigned char bytes[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && str[2 * i] != '\0' && str[2 * i + 1] != '\0'; ++i) {
    bytes[i] = static_cast<unsigned char>((16 * hex_value(str[2 * i]) + hex_value(str[2 * i + 1])) % 256);
  }
  vq_uint32 value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

extern "C" char *Uint_To_Hexstr(vq_uint32 num, char *str) noexcept
{
  static const char digits[] = "0123456789ABCDEF";
  unsigned char bytes[4];
  memcpy(bytes, &num, sizeof bytes);
  for (int i = 0; i < 4; ++i) {
    str[3 * i] = digits[bytes[i] >> 4];
    str[3 * i + 1] = digits[bytes[i] & 15];
    str[3 * i + 2] = ' ';
  }
  str[11] = '\0';
  return str;
}

extern "C" vq_uint16 Flip_Endian_U16(vq_uint16 value) noexcept { return __builtin_bswap16(value); }
extern "C" vq_uint32 Flip_Endian_U32(vq_uint32 value) noexcept { return __builtin_bswap32(value); }

extern "C" void Memset_Pattern4(void *b, const void *pattern4, size_t len) noexcept
{
  unsigned char *out = static_cast<unsigned char *>(b);
  const unsigned char *pattern = static_cast<const unsigned char *>(pattern4);
  for (size_t i = 0; i < len; ++i) {
    out[i] = pattern[i % 4];
  }
}

extern "C" void pow2decomp(int n, int *k, int *m) noexcept
{
  // n + 1 in 64 bits, so that INT_MAX decomposes too.
  const int64_t v = static_cast<int64_t>(n) + 1;
  if (v < 1) {
    *k = 0;
    *m = n;
    return;
  }
  int e = 0;
  while ((int64_t{1} << (e + 1)) <= v) {
    ++e;
  }
  *k = e;
  *m = static_cast<int>(v - (int64_t{1} << e));
}

extern "C" int pow2sum(int k, int m) noexcept
{
  const uint32_t power = (k >= 0 && k < 32) ? (1u << k) : 0u;
  return static_cast<int>(power - 1u + static_cast<uint32_t>(m));
}

extern "C" double Value_Trend(double *scores, int n) noexcept
{
  double s1 = 0.0;
  double s = 0.0;
  double q = 0.0;
  for (int i = 0; i < n; ++i) {
    s1 += i * scores[i];
    s += scores[i];
    q += scores[i] * scores[i];
  }
  // Pearson's correlation of the scores with 0..n-1, whose variance is (n + 1)(n - 1)/12.
  const double dn = n;
  return (s1 - (dn - 1.0) * s / 2.0) / sqrt((dn + 1.0) * (dn - 1.0) * (dn * q - s * s) / 12.0);
}

extern "C" void safe_free(void **ptr, void (*free_fn)(void *)) noexcept
{
  if (free_fn != nullptr) {
    free_fn(*ptr);
  } else {
    free(*ptr);
  }
  *ptr = nullptr;
}

extern "C" int eqstr(const char *str1, const char *str2) noexcept
{
  if (str1 == nullptr || str2 == nullptr) {
    return str1 == str2;
  }
  return strcmp(str1, str2) == 0;
}

extern "C" int Show_Version(int argc, char **argv, const char *ver) noexcept
{
  // Only a lone "-ver" asks for the version; with other arguments the program runs normally.
  if (argc != 2 || strcmp(argv[1], "-ver") != 0) {
    return 0;
  }
  printf("%s Version %s\n", argv[0], ver);
  printf("64 bit\n");
  printf("Built on the vastrel image-analysis library\n");
  printf("Linux x86-64\n");
  return 1;
}

extern "C" void Print_Arguments(int argc, char **argv) noexcept
{
  for (int i = 0; i < argc; ++i) {
    printf("%s ", argv[i]);
  }
  printf("\n");
}

extern "C" void Print_Argument_Spec(const char **spec) noexcept
{
  for (const char **s = spec; *s != nullptr; ++s) {
    printf("%s\n", *s);
  }
}
