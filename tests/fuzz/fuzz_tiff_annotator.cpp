#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_targets.hpp"
#include "tiff_io.h"

namespace {

using vq_fuzz::write_input;

constexpr const char *annotate_path = "fuzz-annotate.tif";

std::string slurp(const char *path)
{
  std::string bytes;
  FILE *f = fopen(path, "rb");
  if (f == nullptr) {
    return bytes;
  }
  char buf[4096];
  for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) {
    bytes.append(buf, got);
  }
  fclose(f);
  return bytes;
}

bool file_holds(const char *path, const uint8_t *data, size_t size)
{
  const std::string bytes = slurp(path);
  return bytes.size() == size && (size == 0 || memcmp(bytes.data(), data, size) == 0);
}

// Before the old annotation's bytes (all of the file when they were inline, held in n + 1 <= 4
// bytes), rewriting changes at most the entry's count and value fields: 8 adjacent bytes.
bool only_the_entry_changed(const char *path, const uint8_t *data, size_t size, size_t n)
{
  const std::string now = slurp(path);
  const size_t prefix = n + 1 <= 4 ? size : size - std::min(size, n + 1);
  if (now.size() < prefix) {
    return false;
  }
  size_t first = prefix, last = 0;
  for (size_t i = 0; i < prefix; ++i) {
    if (static_cast<uint8_t>(now[i]) != data[i]) {
      first = std::min(first, i);
      last = i;
    }
  }
  return first == prefix || last - first < 8;
}

// The annotation as an annotator reads it back, or "?" when the file no longer opens.
std::string reread(const char *path)
{
  Tiff_Annotator *a = Open_Tiff_Annotator(path);
  if (a == nullptr) {
    return "?";
  }
  int n = 0;
  const char *text = Get_Tiff_Annotation(a, &n);
  std::string s(text, static_cast<size_t>(n));
  Kill_Tiff_Annotator(a);
  return s;
}

// Status and open agree; an open annotator's text lies inside the file; a new text of a length
// picked from the input is written and read back, and nothing before the old text changes but the
// entry; a file that does not open is left as it was.
// (Formatting reads and writes through the container, whose own target covers that road.)
VQ_FUZZ_TARGET(tiff_annotator)
{
  if (!write_input(annotate_path, data, size)) {
    return -1;
  }
  const Annotator_Status status = Tiff_Annotation_Status(annotate_path);
  Tiff_Annotator *a = Open_Tiff_Annotator(annotate_path);
  if ((a != nullptr) != (status == ANNOTATOR_FORMATTED)) {
    if (a != nullptr) {
      Kill_Tiff_Annotator(a);
    }
    return -1;
  }
  bool sound = true;
  if (a != nullptr) {
    int n = -1;
    const char *text = Get_Tiff_Annotation(a, &n);
    sound = n >= 0 && static_cast<size_t>(n) <= size && text[n] == '\0';
    std::string fresh;
    for (size_t i = 0; i < size % 23; ++i) {
      fresh += static_cast<char>('a' + (data[i] % 26));
    }
    Set_Tiff_Annotation(a, fresh.data(), static_cast<int>(fresh.size()));
    sound = sound && Close_Tiff_Annotator(a) == 0;
    Kill_Tiff_Annotator(a);
    sound = sound && reread(annotate_path) == fresh && only_the_entry_changed(annotate_path, data, size, static_cast<size_t>(n));
  } else {
    sound = file_holds(annotate_path, data, size);
  }
  Reset_Tiff_Annotator();
  return sound ? 0 : -1;
}

}  // namespace
