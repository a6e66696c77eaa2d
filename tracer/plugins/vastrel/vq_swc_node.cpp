#include "vq_swc_node.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_error.hpp"
#include "vqp_locale.hpp"

namespace {

constexpr const char *Swc_Color_Code[] = {
  "white", "black", "red", "blue", "magenta", "cyan", "yellow", "green", "brown", "olivedrab", "indianred",
  "lightskyblue", "royalblue",
};

// One line of a stream, grown as needed (SWC lines have no length limit); released by the
// destructor.
class Line_Reader {
 public:
  explicit Line_Reader(FILE *fp) : fp_(fp) {}
  ~Line_Reader() { free(buf_); }
  Line_Reader(const Line_Reader &) = delete;
  Line_Reader &operator=(const Line_Reader &) = delete;

  // The next line without its line end, or null at the end of the stream.
  char *next()
  {
    if (getline(&buf_, &cap_, fp_) < 0) {
      return nullptr;
    }
    return buf_;
  }

 private:
  FILE *fp_;
  char *buf_ = nullptr;
  size_t cap_ = 0;
};

// Each parser reads one field as scanf's %d or %lf would, leaving *s after it; an int out of range
// fails (where scanf's behaviour is undefined).
bool parse_int(const char **s, int *value)
{
  char *end;
  errno = 0;
  const long v = strtol(*s, &end, 10);
  if (end == *s || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    return false;
  }
  *value = static_cast<int>(v);
  *s = end;
  return true;
}

bool parse_double(const char **s, double *value)
{
  char *end;
  const double v = strtod(*s, &end);
  if (end == *s) {
    return false;
  }
  *value = v;
  *s = end;
  return true;
}

// Scans a trimmed, non-comment line into node in SWC column order; the number of fields read.
int scan_fields(const char *s, Swc_Node *node)
{
  if (!parse_int(&s, &node->id)) {
    return 0;
  }
  if (!parse_int(&s, &node->type)) {
    return 1;
  }
  double *reals[4] = {&node->x, &node->y, &node->z, &node->d};
  for (int i = 0; i < 4; ++i) {
    if (!parse_double(&s, reals[i])) {
      return 2 + i;
    }
  }
  if (!parse_int(&s, &node->parent_id)) {
    return 6;
  }
  return 7;
}

// 1 when the line holds a node, with the line's fields in node. The caller holds the C locale.
int scan_line(char *line, Swc_Node *node)
{
  char *start = line;
  while (*start != '\0' && isspace(static_cast<unsigned char>(*start))) {
    ++start;
  }
  size_t len = strlen(start);
  while (len > 0 && isspace(static_cast<unsigned char>(start[len - 1]))) {
    start[--len] = '\0';
  }
  if (start[0] == '#') {
    return 0;
  }
  return scan_fields(start, node) == 7 ? 1 : 0;
}

void write_line(FILE *fp, int64_t id, int type, double x, double y, double z, double d, int64_t parent_id)
{
  // Identical to "%d %d %g %g %g %g %d\n" for every id that fits an int.
  fprintf(fp, "%lld %d %g %g %g %g %lld\n", static_cast<long long>(id), type, x, y, z, d,
          static_cast<long long>(parent_id));
}

// Copies every node line of in to out with ids and non-negative parent ids raised by shift; the
// largest shifted id goes to *max_id when larger.
void cat_shifted(FILE *in, FILE *out, int64_t shift, int64_t *max_id)
{
  Line_Reader reader(in);
  Swc_Node node;
  Default_Swc_Node(&node);
  while (char *line = reader.next()) {
    if (scan_line(line, &node) == 0) {
      continue;
    }
    const int64_t id = static_cast<int64_t>(node.id) + shift;
    const int64_t parent = node.parent_id >= 0 ? static_cast<int64_t>(node.parent_id) + shift : node.parent_id;
    write_line(out, id, node.type, node.x, node.y, node.z, node.d, parent);
    if (id > *max_id) {
      *max_id = id;
    }
  }
}

}  // namespace

extern "C" Swc_Node *New_Swc_Node(void) noexcept
{
  auto *node = static_cast<Swc_Node *>(Guarded_Malloc(sizeof(Swc_Node), "New_Swc_Node"));
  Default_Swc_Node(node);
  return node;
}

extern "C" void Kill_Swc_Node(Swc_Node *node) noexcept { free(node); }

extern "C" void Default_Swc_Node(Swc_Node *node) noexcept
{
  node->id = 0;
  node->type = 2;
  node->d = 1.0;
  node->x = 0.0;
  node->y = 0.0;
  node->z = 0.0;
  node->parent_id = -1;
  node->label = 0;
}

extern "C" Swc_Node *Copy_Swc_Node(const Swc_Node *node) noexcept
{
  auto *copy = static_cast<Swc_Node *>(Guarded_Malloc(sizeof(Swc_Node), "Copy_Swc_Node"));
  *copy = *node;
  return copy;
}

extern "C" void Swc_Node_Copy(Swc_Node *dst, const Swc_Node *src) noexcept { *dst = *src; }

extern "C" const char *Swc_Node_Color_Code(const Swc_Node *node) noexcept
{
  if (node->type < 0 || node->type > 12) {
    return nullptr;
  }
  return Swc_Color_Code[node->type];
}

extern "C" void Swc_Node_Fprint(FILE *fp, const Swc_Node *node) noexcept
{
  if (node == nullptr) {
    return;
  }
  vq::C_Locale_Scope c_locale;
  fprintf(fp, "%d %d %g %g %g %g %d\n", node->id, node->type, node->x, node->y, node->z, node->d, node->parent_id);
}

extern "C" void Print_Swc_Node(const Swc_Node *node) noexcept
{
  if (node->label <= 0) {
    printf("swc node: ");
  } else {
    printf("swc node (%d): ", node->label);
  }
  Swc_Node_Fprint(stdout, node);
}

extern "C" int Swc_Node_Fscan(FILE *fp, Swc_Node *node) noexcept
{
  vq::C_Locale_Scope c_locale;
  Line_Reader reader(fp);
  char *line = reader.next();
  if (line == nullptr) {
    return 0;
  }
  return scan_line(line, node);
}

extern "C" int Swc_File_Record_Number(const char *file_path) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "r", "Swc_File_Record_Number");
  vq::C_Locale_Scope c_locale;
  int n = 0;
  {
    Line_Reader reader(fp);
    Swc_Node node;
    while (char *line = reader.next()) {
      n += scan_line(line, &node);
    }
  }
  fclose(fp);
  return n;
}

extern "C" int Swc_Fp_Max_Id(FILE *fp) noexcept
{
  vq::C_Locale_Scope c_locale;
  Line_Reader reader(fp);
  Swc_Node node;
  int max_id = -1;
  while (char *line = reader.next()) {
    if (scan_line(line, &node) == 1 && node.id > max_id) {
      max_id = node.id;
    }
  }
  return max_id;
}

extern "C" int Swc_File_Max_Id(const char *file_path) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "r", "Swc_File_Record_Number");
  const int max_id = Swc_Fp_Max_Id(fp);
  fclose(fp);
  return max_id;
}

extern "C" Swc_Node *Read_Swc_File(const char *file_path, int *number) noexcept
{
  const int count = Swc_File_Record_Number(file_path);
  auto *nodes =
      static_cast<Swc_Node *>(Guarded_Malloc(sizeof(Swc_Node) * static_cast<size_t>(count), "Read_Swc_File"));
  FILE *fp = Guarded_Fopen(file_path, "r", "Read_Swc_File");
  vq::C_Locale_Scope c_locale;
  int n = 0;
  {
    Line_Reader reader(fp);
    Swc_Node node;
    Default_Swc_Node(&node);
    // The file may have changed since it was counted: never write past the array.
    while (n < count) {
      char *line = reader.next();
      if (line == nullptr) {
        break;
      }
      if (scan_line(line, &node) == 1) {
        nodes[n++] = node;
      }
    }
  }
  fclose(fp);
  if (number != nullptr) {
    *number = n;
  }
  return nodes;
}

extern "C" Geo3d_Ball *Swc_Node_To_Geo3d_Ball(const Swc_Node *node, Geo3d_Ball *ball) noexcept
{
  if (ball == nullptr) {
    ball = New_Geo3d_Ball();
  }
  // The sixth column holds the radius: every writer of the library puts it there.
  ball->r = node->d;
  ball->center[0] = node->x;
  ball->center[1] = node->y;
  ball->center[2] = node->z;
  return ball;
}

extern "C" void Swc_Sort(Swc_Node *nodes, int n) noexcept
{
  if (n <= 1) {
    return;
  }
  std::sort(nodes, nodes + n, [](const Swc_Node &a, const Swc_Node &b) { return a.id < b.id; });
}

extern "C" void Swc_Normalize(Swc_Node *nodes, int n) noexcept
{
  std::unordered_map<int, int> new_id;
  new_id.reserve(n > 0 ? static_cast<size_t>(n) : 0);
  for (int i = 0; i < n; ++i) {
    new_id[nodes[i].id] = i + 1;
  }
  for (int i = 0; i < n; ++i) {
    nodes[i].id = i + 1;
    if (nodes[i].parent_id < 0) {
      continue;
    }
    auto it = new_id.find(nodes[i].parent_id);
    if (it == new_id.end()) {
      char detail[64];
      snprintf(detail, sizeof detail, "parent id %d names no node", nodes[i].parent_id);
      vq::recoverable("Swc_Normalize", detail, ERROR_DATA_VALUE);
      nodes[i].parent_id = -1;
    } else {
      nodes[i].parent_id = it->second;
    }
  }
}

extern "C" void Swc_File_Cat(const char *path1, const char *path2, const char *out) noexcept
{
  FILE *fp1 = Guarded_Fopen(path1, "r", "Swc_File_Cat");
  FILE *fp2 = Guarded_Fopen(path2, "r", "Swc_File_Cat");
  FILE *fo = Guarded_Fopen(out, "w", "Swc_File_Cat");
  vq::C_Locale_Scope c_locale;
  int64_t max_id = -1;
  cat_shifted(fp1, fo, 0, &max_id);
  int64_t ignored = INT64_MIN;
  cat_shifted(fp2, fo, max_id + 1, &ignored);
  fclose(fp1);
  fclose(fp2);
  fclose(fo);
}

extern "C" void Swc_File_Cat_M(const char *const *paths, int n, const char *out) noexcept
{
  FILE *fo = Guarded_Fopen(out, "w", "Swc_File_Cat_M");
  vq::C_Locale_Scope c_locale;
  int64_t shift = 0;
  int64_t max_id = -1;
  for (int i = 0; i < n; ++i) {
    FILE *fp = Guarded_Fopen(paths[i], "r", "Swc_File_Cat_M");
    cat_shifted(fp, fo, shift, &max_id);
    fclose(fp);
    shift = max_id + 1;
  }
  fclose(fo);
}
