/*
 * Asks for one number on the console, first reading past blanks to learn whether the line holds
 * anything to scan.
 */
#include "vq_interface.h"

#include <cctype>
#include <cstdio>

extern "C" int Input_Dialog(const char *message, const char *, void *data) noexcept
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
  // This character may begin the number, so it goes back for scanf to read.
  ungetc(c, stdin);
  const int stored = scanf("%lf", static_cast<double *>(data));
  do {
    c = getchar();
  } while (c != EOF && c != '\n' && c != '\t');
  return stored == 1 ? 1 : 0;
}
