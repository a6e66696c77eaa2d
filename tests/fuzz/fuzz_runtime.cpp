#include "fuzz_targets.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vq_array.h"
#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_object_tmpl.h"
#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vq_swc_node.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace {

using vq_fuzz::write_input;

// The readers take file names: every input goes through one scratch file in the working directory.
constexpr const char *input_path = "fuzz-input";

// A binary array file: the reader must return exactly the file's elements when the file holds its
// count of them, and null with a length of 0 otherwise; read2 likewise into a buffer of the file's
// own size, which it must leave untouched on failure.
template <typename T>
int check_array_file(const uint8_t *data, size_t size, T *(*read)(const char *, int *),
                     int (*read2)(const char *, T *, int *))
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int32_t count = -1;
  if (size >= 4) {
    memcpy(&count, data, 4);
  }
  const bool whole = size >= 4 && count >= 0 && static_cast<uint64_t>(count) * sizeof(T) <= size - 4;
  const size_t bytes = whole ? static_cast<size_t>(count) * sizeof(T) : 0;

  int length = -7;
  T *d = read(input_path, &length);
  bool sound = whole && count > 0 ? d != nullptr && length == count && memcmp(d, data + 4, bytes) == 0
                                  : d == nullptr && length == 0;
  free(d);

  std::vector<unsigned char> buffer(size + sizeof(T), 0x5a);
  const std::vector<unsigned char> untouched = buffer;
  length = -7;
  const int ok = read2(input_path, reinterpret_cast<T *>(buffer.data()), &length);
  sound = sound && (whole ? ok == 1 && length == count && memcmp(buffer.data(), data + 4, bytes) == 0
                          : ok == 0 && length == 0 && buffer == untouched);
  return sound ? 0 : -1;
}

VQ_FUZZ_TARGET(darray_file) { return check_array_file<double>(data, size, darray_read, darray_read2); }
VQ_FUZZ_TARGET(farray_file) { return check_array_file<float>(data, size, farray_read, farray_read2); }
VQ_FUZZ_TARGET(iarray_file) { return check_array_file<int>(data, size, iarray_read, iarray_read2); }
VQ_FUZZ_TARGET(i64array_file) { return check_array_file<int64_t>(data, size, i64array_read, i64array_read2); }
VQ_FUZZ_TARGET(u16array_file) { return check_array_file<vq_uint16>(data, size, u16array_read, u16array_read2); }
VQ_FUZZ_TARGET(u8array_file) { return check_array_file<vq_uint8>(data, size, u8array_read, u8array_read2); }

// The type-coded readers store into the caller's buffer, which must hold what the file says:
// never more than the file's own size.
VQ_FUZZ_TARGET(coded_array_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  void *buffer = malloc(size + 1);
  int length = 0;
  Data_Type_t type;
  array_read(buffer, &length, input_path);
  array_readt(buffer, &type, &length, input_path);
  free(buffer);
  return 0;
}

VQ_FUZZ_TARGET(object_dump)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const int objects = Object_T_Usage();
  const int workspaces = String_Workspace_Usage();
  Kill_Object_T(Load_Object_T(input_path));
  Kill_String_Workspace(Load_String_Workspace(input_path));
  // A rejected dump keeps no record.
  return Object_T_Usage() == objects && String_Workspace_Usage() == workspaces ? 0 : -1;
}

VQ_FUZZ_TARGET(swc_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int number = -1;
  Swc_Node *nodes = Read_Swc_File(input_path, &number);
  free(nodes);
  return number >= 0 ? 0 : -1;
}

VQ_FUZZ_TARGET(text_matrix)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int m = -1;
  int n = -1;
  free(darray_load_matrix(input_path, nullptr, &m, &n));
  free(darray_load_csv(input_path, nullptr, &m, &n));
  return 0;
}

VQ_FUZZ_TARGET(parameter_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  FILE *fp = fopen(input_path, "r");
  if (fp == nullptr) {
    return -1;
  }
  String_Workspace *sw = New_String_Workspace();
  for (int i = 0; i < 64 && Read_Param(fp, "size", sw) != nullptr; ++i) {
  }
  rewind(fp);
  for (int i = 0; i < 1 << 16 && Read_Line(fp, sw) != nullptr; ++i) {
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  return 0;
}

// The scanner against its plain reading: a scan with the member's format, and on failure exactly
// one byte dropped (integers through %lld, those past the int range refused).
template <typename T>
size_t naive_fscanf(FILE *fp, T *d, size_t length)
{
  size_t k = 0;
  while (k < length && !feof(fp) && !ferror(fp)) {
    if constexpr (std::is_same_v<T, int>) {
      long long v = 0;
      errno = 0;
      if (fscanf(fp, "%lld", &v) == 1) {
        if (errno != ERANGE && v >= INT_MIN && v <= INT_MAX) {
          d[k++] = static_cast<int>(v);
        }
        continue;
      }
    } else if (fscanf(fp, std::is_same_v<T, float> ? "%f" : "%lf", d + k) == 1) {
      ++k;
      continue;
    }
    fgetc(fp);
  }
  return k;
}

template <typename T>
bool check_fscanf(size_t (*scan)(FILE *, T *, size_t), size_t length)
{
  FILE *a = fopen(input_path, "r");
  FILE *b = fopen(input_path, "r");
  if (a == nullptr || b == nullptr) {
    return false;
  }
  std::vector<T> got(length + 1, T(7));
  std::vector<T> want(length + 1, T(7));
  const size_t n = scan(a, got.data(), length);
  const size_t m = naive_fscanf(b, want.data(), length);
  const bool same_position = ftell(a) == ftell(b);
  fclose(a);
  fclose(b);
  return n == m && same_position && memcmp(got.data(), want.data(), got.size() * sizeof(T)) == 0;
}

VQ_FUZZ_TARGET(tarray_fscanf)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const size_t length = size > 0 ? 1 + data[0] % 64 : 8;
  return check_fscanf(darray_fscanf, length) && check_fscanf(farray_fscanf, length) &&
                 check_fscanf(iarray_fscanf, length)
             ? 0
             : -1;
}

// Words of a stream against a plain split of the bytes: delimiters skipped, a word cut after n (or
// 99) bytes, its rest the next word.
VQ_FUZZ_TARGET(read_word)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const int n = size > 0 ? data[0] % 8 - 1 : 0;
  int (*delim)(char) = size > 1 && data[1] % 2 == 1 ? vq_isdlm : vq_isspace;
  FILE *fp = fopen(input_path, "r");
  if (fp == nullptr) {
    return -1;
  }
  size_t pos = 0;
  bool sound = true;
  for (int call = 0; call < 1 << 16 && sound; ++call) {
    char word[100];
    const int got = Read_Word_D(fp, word, n, delim);
    std::string want;
    if (n >= 0) {
      while (pos < size && delim(static_cast<char>(data[pos]))) {
        ++pos;
      }
      while (pos < size && !(n > 0 && want.size() == static_cast<size_t>(n)) && want.size() < 99 &&
             (want.empty() || !delim(static_cast<char>(data[pos])))) {
        want += static_cast<char>(data[pos++]);
      }
    }
    sound = got == static_cast<int>(want.size()) && (got == 0 || memcmp(word, want.data(), want.size()) == 0) &&
            (got == 0 || word[got] == '\0');
    if (got == 0) {
      break;
    }
  }
  fclose(fp);
  return sound ? 0 : -1;
}

// The number scanner against its transition table written out as a table.
std::vector<double> table_numbers(std::string text)
{
  enum { go = 0, again = 1, ends = 2 };
  struct Step {
    int next;
    int action;
  };
  // Columns: digit, sign, point, exponent letter, other.
  static const Step table[9][5] = {
    {{2, go}, {1, go}, {8, go}, {0, go}, {0, go}},                 // 0
    {{2, go}, {0, again}, {8, go}, {0, again}, {0, again}},        // 1
    {{2, go}, {0, ends}, {3, go}, {5, go}, {0, ends}},             // 2
    {{4, go}, {0, ends}, {0, ends}, {5, go}, {0, ends}},           // 3
    {{4, go}, {0, ends}, {0, ends}, {5, go}, {0, ends}},           // 4
    {{7, go}, {6, go}, {0, ends}, {0, ends}, {0, ends}},           // 5
    {{7, go}, {0, ends}, {0, ends}, {0, ends}, {0, ends}},         // 6
    {{7, go}, {0, ends}, {0, ends}, {0, ends}, {0, ends}},         // 7
    {{3, go}, {0, again}, {0, again}, {0, again}, {0, again}},     // 8
  };
  std::vector<double> values;
  int state = 0;
  bool counted = false;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const int column = c >= '0' && c <= '9' ? 0 : c == '+' || c == '-' ? 1 : c == '.' ? 2 : c == 'e' || c == 'E' ? 3 : 4;
    if (state == 0) {
      if (counted) {
        values.push_back(atof(text.c_str() + start));
        counted = false;
      }
      start = i;
    }
    const Step step = table[state][column];
    if (step.action == again) {
      state = 0;
      continue;
    }
    if (step.action == ends) {
      text[i] = '\0';
    } else if (column == 0 && (state == 0 || state == 1 || state == 8)) {
      counted = true;
    }
    state = step.next;
    ++i;
  }
  if (counted) {
    values.push_back(atof(text.c_str() + start));
  }
  return values;
}

VQ_FUZZ_TARGET(number_scanner)
{
  const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
  int n = -1;
  double *got = String_To_Double_Array(text.c_str(), nullptr, &n);
  const std::vector<double> want = table_numbers(text);
  const bool sound = n == static_cast<int>(want.size()) && (n == 0 ? got == nullptr
                                                                   : got != nullptr && memcmp(got, want.data(), want.size() * sizeof(double)) == 0);
  free(got);
  return sound ? 0 : -1;
}

bool same_node(const Swc_Node &a, const Swc_Node &b)
{
  auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
  return a.id == b.id && a.type == b.type && a.parent_id == b.parent_id && same(a.x, b.x) && same(a.y, b.y) &&
         same(a.z, b.z) && same(a.d, b.d);
}

std::vector<Swc_Node> read_nodes(const char *path)
{
  int n = 0;
  Swc_Node *nodes = Read_Swc_File(path, &n);
  std::vector<Swc_Node> v(nodes, nodes + n);
  free(nodes);
  return v;
}

// Line by line with Swc_Node_Fscan: the node lines are Read_Swc_File's nodes, and the count and
// largest id agree; the stream ends at its end (0 with feof), never with a read error.
VQ_FUZZ_TARGET(swc_fscan)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const std::vector<Swc_Node> whole = read_nodes(input_path);
  FILE *fp = fopen(input_path, "r");
  if (fp == nullptr) {
    return -1;
  }
  std::vector<Swc_Node> lines;
  bool ended = false;
  for (size_t call = 0; call <= size + 1 && !ended; ++call) {
    Swc_Node node;
    Default_Swc_Node(&node);
    const int r = Swc_Node_Fscan(fp, &node);
    if (r == 1) {
      lines.push_back(node);
    }
    ended = r == 0 && (feof(fp) || ferror(fp));
  }
  ended = ended && !ferror(fp);
  fclose(fp);
  int max_id = -1;
  for (const Swc_Node &node : whole) {
    max_id = std::max(max_id, node.id);
  }
  bool sound = ended && lines.size() == whole.size() &&
               Swc_File_Record_Number(input_path) == static_cast<int>(whole.size()) &&
               Swc_File_Max_Id(input_path) == max_id;
  for (size_t i = 0; sound && i < lines.size(); ++i) {
    sound = same_node(lines[i], whole[i]);
  }
  return sound ? 0 : -1;
}

// A value as the SWC writer's %g leaves it.
double through_g(double v)
{
  char text[64];
  snprintf(text, sizeof text, "%g", v);
  return strtod(text, nullptr);
}

// Two files split from the input: the concatenation is the first file's nodes and the second's
// shifted by one more than the first's largest id, or nothing at all when a shifted id leaves the
// int range; Swc_File_Cat_M writes the same.
VQ_FUZZ_TARGET(swc_cat)
{
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  if (!write_input("fuzz-a.swc", data, split) || !write_input("fuzz-b.swc", data + split, size - split)) {
    return -1;
  }
  const std::vector<Swc_Node> a = read_nodes("fuzz-a.swc");
  const std::vector<Swc_Node> b = read_nodes("fuzz-b.swc");
  int64_t max_id = -1;
  for (const Swc_Node &node : a) {
    max_id = std::max<int64_t>(max_id, node.id);
  }
  std::vector<Swc_Node> want = a;
  bool fits = true;
  for (Swc_Node node : b) {
    const int64_t id = node.id + max_id + 1;
    const int64_t parent = node.parent_id + max_id + 1;
    fits = fits && id <= INT_MAX && (node.parent_id < 0 || parent <= INT_MAX);
    node.id = static_cast<int>(id);
    node.parent_id = node.parent_id < 0 ? node.parent_id : static_cast<int>(parent);
    want.push_back(node);
  }
  for (Swc_Node &node : want) {
    node.x = through_g(node.x);
    node.y = through_g(node.y);
    node.z = through_g(node.z);
    node.d = through_g(node.d);
  }
  unlink("fuzz-cat.swc");
  unlink("fuzz-catm.swc");
  Swc_File_Cat("fuzz-a.swc", "fuzz-b.swc", "fuzz-cat.swc");
  const char *paths[] = {"fuzz-a.swc", "fuzz-b.swc"};
  Swc_File_Cat_M(paths, 2, "fuzz-catm.swc");
  if (!fits) {
    return access("fuzz-cat.swc", F_OK) != 0 && access("fuzz-catm.swc", F_OK) != 0 ? 0 : -1;
  }
  const std::vector<Swc_Node> got = read_nodes("fuzz-cat.swc");
  const std::vector<Swc_Node> got_m = read_nodes("fuzz-catm.swc");
  bool sound = got.size() == want.size() && got_m.size() == want.size();
  for (size_t i = 0; sound && i < want.size(); ++i) {
    sound = same_node(got[i], want[i]) && same_node(got_m[i], want[i]);
  }
  return sound ? 0 : -1;
}

// Renumbering against the rule itself: ids 1 .. n in array order, each non-negative parent id the
// new id of the last node that had it, or -1 when none did.
VQ_FUZZ_TARGET(swc_normalize)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const std::vector<Swc_Node> nodes = read_nodes(input_path);
  if (nodes.size() > 4096) {
    return 0;
  }
  std::vector<Swc_Node> got = nodes;
  Swc_Normalize(got.data(), static_cast<int>(got.size()));
  bool sound = true;
  for (size_t i = 0; sound && i < nodes.size(); ++i) {
    int parent = nodes[i].parent_id;
    if (parent >= 0) {
      parent = -1;
      for (size_t j = 0; j < nodes.size(); ++j) {
        if (nodes[j].id == nodes[i].parent_id) {
          parent = static_cast<int>(j) + 1;
        }
      }
    }
    sound = got[i].id == static_cast<int>(i) + 1 && got[i].parent_id == parent && got[i].type == nodes[i].type &&
            memcmp(&got[i].d, &nodes[i].d, 4 * sizeof(double)) == 0;
  }
  return sound ? 0 : -1;
}

// Sorting: ids ascending, and the same records as before.
VQ_FUZZ_TARGET(swc_sort)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const std::vector<Swc_Node> nodes = read_nodes(input_path);
  std::vector<Swc_Node> got = nodes;
  Swc_Sort(got.data(), static_cast<int>(got.size()));
  auto by_bytes = [](const Swc_Node &a, const Swc_Node &b) { return memcmp(&a, &b, sizeof a) < 0; };
  bool sound = std::is_sorted(got.begin(), got.end(), [](const Swc_Node &a, const Swc_Node &b) { return a.id < b.id; });
  std::vector<Swc_Node> x = nodes;
  std::vector<Swc_Node> y = got;
  std::sort(x.begin(), x.end(), by_bytes);
  std::sort(y.begin(), y.end(), by_bytes);
  sound = sound && (x.empty() || memcmp(x.data(), y.data(), x.size() * sizeof(Swc_Node)) == 0);
  return sound ? 0 : -1;
}

}  // namespace
