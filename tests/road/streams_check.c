/* Where what is written while vastrel-trace reads its input goes: the reader's complaints on the
   stdio stream stderr are dropped (the host says "cannot read" in its own words), while what is
   written straight to the descriptor (a sanitizer's report, the C library's own fatal messages)
   reaches the caller's standard error; the library's lines after the read pass on, whole however
   long. Exits 1 when a case differs. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace.h"

static const char direct_words[] = "written straight to the descriptor";
static const char complaint_words[] = "a complaint of the reader";
static const char later_words[] = "a line of the library after the read";

static Stack *talking_reader(const char *path)
{
  (void)path;
  fprintf(stderr, "%s\n", complaint_words);
  const ssize_t r = write(STDERR_FILENO, direct_words, strlen(direct_words));
  (void)r;
  return Make_Stack(GREY, 2, 2, 1);
}

int main(void)
{
  char path[] = "/tmp/streams_check_XXXXXX";
  const int fd = mkstemp(path);
  const int saved = dup(STDERR_FILENO), saved_out = dup(STDOUT_FILENO);
  if (fd < 0 || saved < 0 || saved_out < 0 || dup2(fd, STDERR_FILENO) < 0) {
    printf("cannot make the file standing for standard error  <-- FAILED\n");
    return 1;
  }
  close(fd);
  start_messages();
  input_path = "talking.tif";
  take_over_streams();
  Stack *stack = read_quietly(talking_reader, input_path);
  fprintf(stderr, "%s\n", later_words);
  /* A line longer than any buffer of the host's (a message naming a long path), and the library's
     exit-path banner right after it. */
  char long_line[3001];
  for (size_t i = 0; i < sizeof long_line - 1; ++i) {
    long_line[i] = (char)('a' + i % 26);
  }
  long_line[sizeof long_line - 1] = '\0';
  long_line[sizeof long_line - 2] = '!';
  fprintf(stderr, "%s\n", long_line);
  fprintf(stderr, "after the long line\n");
  fflush(msg);
  dup2(saved, STDERR_FILENO);
  dup2(saved_out, STDOUT_FILENO); /* the host sends standard output to /dev/null */

  char said[8192] = "";
  FILE *fp = fopen(path, "r");
  const size_t n = fp != NULL ? fread(said, 1, sizeof said - 1, fp) : 0;
  said[n] = '\0';
  if (fp != NULL) {
    fclose(fp);
  }
  remove(path);

  char whole_long_line[sizeof long_line + 1];
  snprintf(whole_long_line, sizeof whole_long_line, "%s\n", long_line);
  const struct {
    const char *what;
    const char *words;
    int present;
  } cases[] = {
      {"a write straight to the descriptor while reading reaches standard error", direct_words, 1},
      {"the reader's complaint on stderr is dropped", complaint_words, 0},
      {"the library's line after the read passes on", later_words, 1},
      {"a line of 3000 characters passes on whole", whole_long_line, 1},
      {"the line after it too", "\nafter the long line\n", 1},
  };
  int ok = stack != NULL;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const int good = (strstr(said, cases[i].words) != NULL) == cases[i].present;
    printf("%-74s %s\n", cases[i].what, good ? "ok" : "FAILED");
    ok &= good;
  }
  if (!ok) {
    printf("standard error held (%zu bytes): %.600s\n", strlen(said), said);
  }
  if (stack != NULL) {
    Kill_Stack(stack);
  }
  return ok ? 0 : 1;
}
