/* A signal that ends vastrel-trace while its temporary SWC is being made or renamed over the output
   removes nothing but the host's own temporary file: not a file of the template's name made by
   someone else before mkstemp, nor a file made at the temporary's name once the rename has freed
   it (another run's). The signal is raised from inside mkstemp and rename, which this program
   defines over the C library's, or sent from another process there (SIGABRT, which the host's own
   abort would raise). Exits 1 when a case differs. */
#define _GNU_SOURCE /* mkostemp, for the mkstemp defined here */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

enum { IN_MKSTEMP = 1, IN_RENAME = 2 };
static int interrupt_in;
static int interrupt_signal;
static int from_outside; /* the signal sent by another process, which has sent it before this goes on */
static char stranger[4096]; /* someone else's file that the signal must leave */

static int put(const char *path, const char *text)
{
  FILE *fp = fopen(path, "w");
  if (fp == NULL) {
    return 0;
  }
  fputs(text, fp);
  return fclose(fp) == 0;
}

static int holds(const char *path, const char *text)
{
  char got[64] = "";
  FILE *fp = fopen(path, "r");
  if (fp == NULL) {
    return 0;
  }
  const size_t n = fread(got, 1, sizeof got - 1, fp);
  got[n] = '\0';
  fclose(fp);
  return strcmp(got, text) == 0;
}

static void interrupt(void)
{
  if (!from_outside) {
    raise(interrupt_signal);
    return;
  }
  const pid_t host = getpid();
  const pid_t sender = fork();
  if (sender == 0) {
    kill(host, interrupt_signal);
    _exit(0);
  }
  waitpid(sender, NULL, 0);
}

int mkstemp(char *template)
{
  if (interrupt_in == IN_MKSTEMP) {
    snprintf(stranger, sizeof stranger, "%s", template);
    put(stranger, "stranger");
    interrupt();
  }
  return mkostemp(template, 0);
}

int rename(const char *from, const char *to)
{
  const int r = renameat(AT_FDCWD, from, AT_FDCWD, to);
  if (interrupt_in == IN_RENAME && r == 0) {
    snprintf(stranger, sizeof stranger, "%s", from);
    put(stranger, "stranger");
    interrupt();
  }
  return r;
}

/* The entries of `dir` but . and .., as one line. */
static void list_dir(const char *dir, char *out, size_t size)
{
  char cmd[4200];
  snprintf(cmd, sizeof cmd, "ls -A '%s'", dir);
  out[0] = '\0';
  FILE *p = popen(cmd, "r");
  char line[512];
  while (p != NULL && fgets(line, sizeof line, p) != NULL) {
    line[strcspn(line, "\n")] = ' ';
    strncat(out, line, size - strlen(out) - 1);
  }
  if (p != NULL) {
    pclose(p);
  }
}

int main(void)
{
  static const struct {
    const char *what;
    int where;
    int sig, outside;
    const char *out_after; /* what out.swc holds afterwards */
  } cases[] = {
      {"signal while the temporary file is made", IN_MKSTEMP, SIGTERM, 0, "old"},
      {"signal as the temporary file is renamed over the output", IN_RENAME, SIGTERM, 0, ""},
      {"kill -ABRT while the temporary file is made", IN_MKSTEMP, SIGABRT, 1, "old"},
      {"kill -ABRT as the temporary file is renamed over it", IN_RENAME, SIGABRT, 1, ""},
  };
  int ok = 1;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    char dir[] = "/tmp/temporary_check_XXXXXX";
    if (mkdtemp(dir) == NULL) {
      printf("cannot make a directory  <-- FAILED\n");
      return 1;
    }
    char out[4096], in[4096];
    snprintf(out, sizeof out, "%s/out.swc", dir);
    snprintf(in, sizeof in, "%s/in.tif", dir);
    put(out, "old");
    stranger[0] = '\0';
    const pid_t pid = fork();
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDERR_FILENO);
      interrupt_in = cases[c].where;
      interrupt_signal = cases[c].sig;
      from_outside = cases[c].outside;
      start_messages();
      input_path = in;
      install_cleanup();
      open_output(out, in);
      commit_output(out);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    /* The child's name for the stranger's file: the same template, or the temporary's name. */
    char name[4200 + 8];
    if (cases[c].where == IN_MKSTEMP) {
      snprintf(name, sizeof name, "%s.XXXXXX", out);
    } else {
      name[0] = '\0';
      char entries[8192];
      list_dir(dir, entries, sizeof entries);
      char *p = strstr(entries, "out.swc.");
      if (p != NULL) {
        snprintf(name, sizeof name, "%s/%.*s", dir, (int)strcspn(p, " "), p);
      }
    }
    const int stranger_kept = name[0] != '\0' && holds(name, "stranger");
    const int out_right = holds(out, cases[c].out_after);
    const int status_right = WIFEXITED(status) && WEXITSTATUS(status) == 128 + cases[c].sig;
    char entries[8192];
    list_dir(dir, entries, sizeof entries);
    const int good = stranger_kept && out_right && status_right;
    printf("%-56s %s: the other file %s, out.swc %s, exit %d, left: %s\n", cases[c].what, good ? "ok" : "FAILED",
           stranger_kept ? "kept" : "REMOVED", out_right ? "as expected" : "WRONG",
           WIFEXITED(status) ? WEXITSTATUS(status) : -1, entries);
    ok &= good;
    char cmd[4300];
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
    if (system(cmd) != 0) {
      printf("cannot remove %s\n", dir);
    }
  }
  return ok ? 0 : 1;
}
