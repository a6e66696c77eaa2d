/* vastrel-trace: messages, the temporary output and the signal paths. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "trace.h"

FILE *msg;
int quiet;
char tmp_path[4096];
volatile sig_atomic_t stage_reading;
const char *input_path;

static int msg_tty;
static int msg_fd = STDERR_FILENO; /* msg's descriptor, for the signal handler */
static int null_fd = -1;
static int err_fd = -1;

static void remove_tmp(void)
{
  if (tmp_path[0] != '\0') {
    unlink(tmp_path);
    tmp_path[0] = '\0';
  }
}

static void write_str(int fd, const char *s)
{
  ssize_t r = write(fd, s, strlen(s));
  (void)r;
}

/* The library ends the process on input it cannot take: say so in the host's words. */
static void on_fatal_signal(int sig)
{
  if (tmp_path[0] != '\0') {
    unlink(tmp_path);
  }
  const int fd = msg_fd;
  if (sig == SIGABRT && stage_reading) {
    write_str(fd, PROGRAM ": error: cannot read '");
    write_str(fd, input_path);
    write_str(fd, "': corrupt or unsupported file\n");
  } else if (sig == SIGABRT) {
    write_str(fd, PROGRAM ": error: the library stopped on an internal error\n");
  } else {
    write_str(fd, PROGRAM ": interrupted\n");
  }
  _exit(sig == SIGABRT ? 1 : 128 + sig);
}

static void on_exit_cleanup(void)
{
  if (stage_reading && msg != NULL) {
    fprintf(msg, "%s: error: cannot read '%s': corrupt or unsupported file\n", PROGRAM, input_path);
    fflush(msg);
  }
  remove_tmp();
}

void fail(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fprintf(msg, "%s: error: ", PROGRAM);
  vfprintf(msg, fmt, ap);
  fputc('\n', msg);
  va_end(ap);
  stage_reading = 0;
  exit(1);
}

void note(const char *fmt, ...)
{
  if (quiet) {
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  vfprintf(msg, fmt, ap);
  va_end(ap);
  fflush(msg);
}

double now(void)
{
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (double)tv.tv_sec + (double)tv.tv_usec * 1e-6;
}

void progress(const char *what, int done, int total)
{
  if (quiet || !msg_tty || total <= 0) {
    return;
  }
  fprintf(msg, "\r%s %d / %d", what, done, total);
  if (done == total) {
    fputs("\r\033[K", msg);
  }
  fflush(msg);
}

void start_messages(void)
{
  msg = stderr;
  msg_tty = isatty(STDERR_FILENO);
}

void install_cleanup(void)
{
  atexit(on_exit_cleanup);
  signal(SIGABRT, on_fatal_signal);
  signal(SIGINT, on_fatal_signal);
  signal(SIGTERM, on_fatal_signal);
  signal(SIGHUP, on_fatal_signal);
  signal(SIGXFSZ, SIG_IGN); /* a write past the file size limit fails instead of ending the run */
}

void take_over_streams(void)
{
  null_fd = open("/dev/null", O_WRONLY);
  err_fd = dup(STDERR_FILENO);
  if (null_fd < 0 || err_fd < 0) {
    fail("cannot open /dev/null");
  }
  fflush(stdout);
  dup2(null_fd, STDOUT_FILENO);
  msg = fdopen(err_fd, "w");
  msg_fd = err_fd;
}

Stack *read_quietly(Stack *(*read)(const char *), const char *path)
{
  stage_reading = 1;
  dup2(null_fd, STDERR_FILENO);
  Stack *stack = read(path);
  dup2(err_fd, STDERR_FILENO);
  stage_reading = 0;
  return stack;
}
