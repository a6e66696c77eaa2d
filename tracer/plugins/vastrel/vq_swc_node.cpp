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

// A node line longer than this is malformed: no SWC writer makes one, and holding it would let a
// file dictate the memory of the reader.
constexpr size_t max_line = 64 * 1024;

enum class line_status { line, too_long, end, failed };

// The lines of a stream: CR, LF and CR LF each end a line. A line longer than max_line is read to
// its end without being held and comes back as too_long; a read error or a lack of memory is
// failed, never an end of the stream.
class Line_Reader {
 public:
  explicit Line_Reader(FILE *fp) : fp_(fp) {}
  ~Line_Reader() { free(buf_); }
  Line_Reader(const Line_Reader &) = delete;
  Line_Reader &operator=(const Line_Reader &) = delete;

  // On line_status::line, line() is the line without its line end.
  line_status next()
  {
    size_t n = 0;
    bool any = false;
    bool too_long = false;
    bool no_memory = false;
    int c;
    flockfile(fp_);
    while ((c = getc_unlocked(fp_)) != EOF) {
      any = true;
      if (c == '\n') {
        break;
      }
      if (c == '\r') {
        const int next = getc_unlocked(fp_);
        if (next != '\n' && next != EOF) {
          ungetc(next, fp_);
        }
        break;
      }
      if (n == max_line) {
        too_long = true;
        continue;
      }
      if (n + 1 >= cap_ && !grow()) {
        no_memory = true;
        break;
      }
      buf_[n++] = static_cast<char>(c);
    }
    const bool read_error = ferror(fp_) != 0;
    error_ = read_error ? errno : ENOMEM;
    funlockfile(fp_);
    if (read_error || no_memory) {
      return line_status::failed;
    }
    if (!any) {
      return line_status::end;
    }
    if (too_long) {
      return line_status::too_long;
    }
    if (buf_ == nullptr && !grow()) {
      error_ = ENOMEM;
      return line_status::failed;
    }
    buf_[n] = '\0';
    return line_status::line;
  }

  char *line() { return buf_; }

  // What made the last line fail: errno of the read, or ENOMEM.
  int error() const { return error_; }

 private:
  bool grow()
  {
    const size_t cap = cap_ == 0 ? 256 : 2 * cap_;
    char *buf = static_cast<char *>(realloc(buf_, cap));
    if (buf == nullptr) {
      return false;
    }
    buf_ = buf;
    cap_ = cap;
    return true;
  }

  FILE *fp_;
  char *buf_ = nullptr;
  size_t cap_ = 0;
  int error_ = 0;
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

// Calls visit(node) for each node line of fp from its position; the caller holds the C locale.
// False when the stream cannot be read to its end (reported with routine and path) or when visit
// returns false (it reports its own failure).
template <typename Visit>
bool for_each_node(FILE *fp, const char *routine, const char *path, Visit visit)
{
  Line_Reader reader(fp);
  Swc_Node node;
  Default_Swc_Node(&node);
  for (;;) {
    switch (reader.next()) {
      case line_status::line:
        if (scan_line(reader.line(), &node) == 1 && !visit(node)) {
          return false;
        }
        break;
      case line_status::too_long:
        break;
      case line_status::end:
        return true;
      case line_status::failed: {
        char detail[600];
        snprintf(detail, sizeof detail, "cannot read %s: %s", path != nullptr ? path : "the stream",
                 strerror(reader.error()));
        vq::recoverable(routine, detail, reader.error() == ENOMEM ? ERROR_MALLOC : ERROR_IO_READ);
        return false;
      }
    }
  }
}

// Nodes gathered in one pass, growing by doubling; at most INT_MAX of them.
class Node_Array {
 public:
  Node_Array() = default;
  ~Node_Array() { free(data_); }
  Node_Array(const Node_Array &) = delete;
  Node_Array &operator=(const Node_Array &) = delete;

  // False, after a warning, when memory runs out.
  bool push(const Swc_Node &node, const char *routine, const char *path)
  {
    if (size_ == cap_) {
      const size_t cap = cap_ == 0 ? 64 : std::min<size_t>(2 * cap_, INT_MAX);
      auto *data = cap > cap_ ? static_cast<Swc_Node *>(realloc(data_, cap * sizeof(Swc_Node))) : nullptr;
      if (data == nullptr) {
        char detail[600];
        snprintf(detail, sizeof detail, "no memory for the nodes of %s", path);
        vq::recoverable(routine, detail, ERROR_MALLOC);
        return false;
      }
      data_ = data;
      cap_ = cap;
    }
    data_[size_++] = node;
    return true;
  }

  // Appends every node line of the open file.
  bool read(FILE *fp, const char *routine, const char *path)
  {
    return for_each_node(fp, routine, path, [&](const Swc_Node &node) { return push(node, routine, path); });
  }

  size_t size() const { return size_; }
  Swc_Node &operator[](size_t i) { return data_[i]; }

  // The nodes in a block of their own size, owned by the caller (never null).
  Swc_Node *release(const char *routine)
  {
    Swc_Node *data = data_;
    if (data == nullptr) {
      data = static_cast<Swc_Node *>(Guarded_Malloc(sizeof(Swc_Node), routine));
    } else if (size_ < cap_) {
      auto *fitted = static_cast<Swc_Node *>(realloc(data, size_ * sizeof(Swc_Node)));
      data = fitted != nullptr ? fitted : data;
    }
    data_ = nullptr;
    size_ = cap_ = 0;
    return data;
  }

 private:
  Swc_Node *data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// Adds shift to the ids and non-negative parent ids of nodes[begin, end) and raises *max_id to the
// largest shifted id. False, with a warning and nothing changed, when a shifted id leaves the
// int range.
bool shift_ids(Node_Array &nodes, size_t begin, size_t end, int64_t shift, int64_t *max_id, const char *routine,
               const char *path)
{
  for (size_t i = begin; i < end; ++i) {
    const int64_t id = nodes[i].id + shift;
    const int64_t parent = nodes[i].parent_id + shift;
    if (id > INT_MAX || (nodes[i].parent_id >= 0 && parent > INT_MAX)) {
      char detail[600];
      snprintf(detail, sizeof detail, "node %d of %s shifted by %lld leaves the int range; nothing written",
               nodes[i].id, path, static_cast<long long>(shift));
      vq::recoverable(routine, detail, ERROR_DATA_VALUE);
      return false;
    }
  }
  for (size_t i = begin; i < end; ++i) {
    nodes[i].id = static_cast<int>(nodes[i].id + shift);
    if (nodes[i].parent_id >= 0) {
      nodes[i].parent_id = static_cast<int>(nodes[i].parent_id + shift);
    }
    *max_id = std::max<int64_t>(*max_id, nodes[i].id);
  }
  return true;
}

// Writes the nodes to a new file out (label routine); the caller holds the C locale.
void write_nodes(Node_Array &nodes, const char *out, const char *routine)
{
  FILE *fo = Guarded_Fopen(out, "w", routine);
  for (size_t i = 0; i < nodes.size(); ++i) {
    fprintf(fo, "%d %d %g %g %g %g %d\n", nodes[i].id, nodes[i].type, nodes[i].x, nodes[i].y, nodes[i].z,
            nodes[i].d, nodes[i].parent_id);
  }
  fclose(fo);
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
  // The end of the input and a failed read give 0 like any line that is no node; the stream's
  // feof and ferror tell them apart.
  return reader.next() == line_status::line ? scan_line(reader.line(), node) : 0;
}

extern "C" int Swc_File_Record_Number(const char *file_path) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "r", "Swc_File_Record_Number");
  vq::C_Locale_Scope c_locale;
  int64_t n = 0;
  const bool ok = for_each_node(fp, "Swc_File_Record_Number", file_path, [&](const Swc_Node &) { return ++n < INT_MAX; });
  fclose(fp);
  return ok ? static_cast<int>(n) : -1;
}

namespace {

int max_id(FILE *fp, const char *path)
{
  vq::C_Locale_Scope c_locale;
  int max_id = -1;
  const bool ok = for_each_node(fp, "Swc_Fp_Max_Id", path, [&](const Swc_Node &node) {
    max_id = std::max(max_id, node.id);
    return true;
  });
  return ok ? max_id : -1;
}

}  // namespace

extern "C" int Swc_Fp_Max_Id(FILE *fp) noexcept { return max_id(fp, nullptr); }

extern "C" int Swc_File_Max_Id(const char *file_path) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "r", "Swc_File_Record_Number");
  const int id = max_id(fp, file_path);
  fclose(fp);
  return id;
}

extern "C" Swc_Node *Read_Swc_File(const char *file_path, int *number) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "r", "Read_Swc_File");
  vq::C_Locale_Scope c_locale;
  Node_Array nodes;
  const bool ok = nodes.read(fp, "Read_Swc_File", file_path);
  fclose(fp);
  if (number != nullptr) {
    *number = ok ? static_cast<int>(nodes.size()) : 0;
  }
  return ok ? nodes.release("Read_Swc_File") : nullptr;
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
  vq::C_Locale_Scope c_locale;
  Node_Array nodes;
  bool ok = nodes.read(fp1, "Swc_File_Cat", path1);
  const size_t first = nodes.size();
  ok = ok && nodes.read(fp2, "Swc_File_Cat", path2);
  fclose(fp1);
  fclose(fp2);
  int64_t max_id = -1;
  for (size_t i = 0; i < first; ++i) {
    max_id = std::max<int64_t>(max_id, nodes[i].id);
  }
  int64_t ignored = INT64_MIN;
  if (ok && shift_ids(nodes, first, nodes.size(), max_id + 1, &ignored, "Swc_File_Cat", path2)) {
    write_nodes(nodes, out, "Swc_File_Cat");
  }
}

extern "C" void Swc_File_Cat_M(const char *const *paths, int n, const char *out) noexcept
{
  vq::C_Locale_Scope c_locale;
  Node_Array nodes;
  int64_t shift = 0;
  int64_t max_id = -1;
  for (int i = 0; i < n; ++i) {
    FILE *fp = Guarded_Fopen(paths[i], "r", "Swc_File_Cat_M");
    const size_t begin = nodes.size();
    const bool ok = nodes.read(fp, "Swc_File_Cat_M", paths[i]);
    fclose(fp);
    if (!ok || !shift_ids(nodes, begin, nodes.size(), shift, &max_id, "Swc_File_Cat_M", paths[i])) {
      return;
    }
    shift = max_id + 1;
  }
  write_nodes(nodes, out, "Swc_File_Cat_M");
}
