#include "vq_interface.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char *numeric_format(const char *format) noexcept
{
  static const char *const accepted[] = {"%d", "%i", "%u", "%f", "%lf", "%g", "%lg", "%e", "%le"};
  if (format != nullptr) {
    for (const char *a : accepted) {
      if (strcmp(format, a) == 0) {
        return a;
      }
    }
  }
  return "%lf";
}

}  // namespace

extern "C" int Input_Dialog(const char *message, const char *format, void *data) noexcept
{
  printf("%s", message);
  fflush(stdout);
  int c = getchar();
  while (c != EOF && c != '\n' && isspace(c)) {
    c = getchar();
  }
  if (c == EOF || c == '\n') {
    return 0;
  }
  ungetc(c, stdin);
  // One of the fixed conversions above: the caller chose data's type with the format.
  const int stored = scanf(numeric_format(format), data);
  do {
    c = getchar();
  } while (c != EOF && c != '\n' && c != '\t');
  return stored == 1 ? 1 : 0;
}
