#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_targets.hpp"
#include "tiff_io.h"

namespace {

using vq_fuzz::write_input;

constexpr const char *annotate_path = "fuzz-annotate.tif";

bool file_holds(const char *path, const uint8_t *data, size_t size)
{
  std::string bytes;
  FILE *f = fopen(path, "rb");
  if (f == nullptr) {
    return false;
  }
  char buf[4096];
  for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) {
    bytes.append(buf, got);
  }
  fclose(f);
  return bytes.size() == size && (size == 0 || memcmp(bytes.data(), data, size) == 0);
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
// picked from the input is written and read back; a file that does not open is left as it was.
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
    sound = sound && reread(annotate_path) == fresh;
  } else {
    sound = file_holds(annotate_path, data, size);
  }
  Reset_Tiff_Annotator();
  return sound ? 0 : -1;
}

}  // namespace
