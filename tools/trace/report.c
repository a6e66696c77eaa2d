/* vastrel-trace: messages, the temporary output and the signal paths. */
#define _GNU_SOURCE /* fopencookie, and assigning the stdio stream stderr */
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
int host_exiting;

static int msg_tty;
static int msg_fd = STDERR_FILENO; /* msg's descriptor, for the signal handler */
static int null_fd = -1;
static int err_fd = -1;

static sigset_t ending_signals; /* those install_cleanup handles */

void hold_ending_signals(int hold)
{
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &ending_signals, NULL);
}

static void remove_tmp(void)
{
  hold_ending_signals(1);
  if (tmp_path[0] != '\0') {
    unlink(tmp_path);
    tmp_path[0] = '\0';
  }
  hold_ending_signals(0);
}

/* ---- what the library says on standard error ----

   The library writes its messages to the stdio stream stderr, which the host points at a stream of
   its own: lines pass on to the caller's standard error as they come (while the input is read they
   are dropped: the reader's complaints become the host's "cannot read" line), except the messages
   that the library ends the process after: the banner of its exit path ("\nError in ROUTINE:\n
   DETAIL\n", which the guarded allocator writes with the detail "Out of memory"), the fatal
   path's "Program aborted because of an error: ..." and the runtime's "terminate called ...". Those
   are held until another line follows (the library went on) or the process ends, when the host
   says them in its one error line. */

static char held[1024];      /* the held message, as written */
static size_t held_len;
static int held_kind;        /* 0 none, 1 a blank line (a banner's start), 2 a banner, 3 with detail, 4 a fatal line */
static char routine[128];    /* the banner's routine */
static char detail[256];     /* the banner's detail, or the fatal line */
static char partial[512];    /* the line being written */
static size_t partial_len;
static int overlong;         /* the line being written outgrew `partial`: it passes on as it comes */
static volatile sig_atomic_t out_of_memory; /* the library said it ran out of memory */

static void write_str(int fd, const char *s)
{
  ssize_t r = write(fd, s, strlen(s));
  (void)r;
}

static void write_bytes(int fd, const char *s, size_t n)
{
  while (n > 0) {
    const ssize_t r = write(fd, s, n);
    if (r <= 0) {
      return;
    }
    s += r;
    n -= (size_t)r;
  }
}

static int starts(const char *s, const char *prefix)
{
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

static void copy_text(char *to, size_t size, const char *from, size_t n)
{
  n = n < size - 1 ? n : size - 1;
  memcpy(to, from, n);
  to[n] = '\0';
}

/* The held message goes on as it was written, or is dropped while the input is read. */
static void release_held(void)
{
  if (held_len > 0 && !stage_reading) {
    write_bytes(msg_fd, held, held_len);
  }
  held_len = 0;
  held_kind = 0;
}

static void hold(const char *line, size_t n, int kind)
{
  if (held_len + n + 1 > sizeof held) {
    release_held();
  }
  if (held_len + n + 1 <= sizeof held) {
    memcpy(held + held_len, line, n);
    held[held_len + n] = '\n';
    held_len += n + 1;
    held_kind = kind;
  } else {
    write_bytes(msg_fd, line, n);
    write_bytes(msg_fd, "\n", 1);
  }
}

static void library_line(const char *line, size_t n)
{
  char text[sizeof partial];
  copy_text(text, sizeof text, line, n);
  if (strstr(text, "ut of memory") != NULL || strstr(text, "no memory") != NULL ||
      strstr(text, "memory allocation error") != NULL || strstr(text, "std::bad_alloc") != NULL) {
    out_of_memory = 1;
  }
  if (n == 0 && held_kind == 0) {
    hold(line, n, 1);
  } else if (held_kind <= 1 && starts(text, "Error in ") && n > 10 && text[n - 1] == ':') {
    copy_text(routine, sizeof routine, text + 9, n - 10);
    hold(line, n, 2);
  } else if (held_kind == 2 && starts(text, "   ")) {
    copy_text(detail, sizeof detail, text + 3, n - 3);
    hold(line, n, 3);
  } else if (held_kind == 4 || starts(text, "Program aborted because of an error: ") ||
             starts(text, "terminate called ")) {
    if (held_kind != 4) {
      release_held();
      copy_text(detail, sizeof detail, text, n);
    }
    hold(line, n, 4);
  } else {
    release_held();
    if (!stage_reading) {
      write_bytes(msg_fd, line, n);
      write_bytes(msg_fd, "\n", 1);
    }
  }
}

/* Ends the line being written, as if its newline came. */
static void end_partial(void)
{
  if (overlong) {
    if (!stage_reading) {
      write_bytes(msg_fd, partial, partial_len);
      write_bytes(msg_fd, "\n", 1);
    }
    overlong = 0;
  } else {
    library_line(partial, partial_len);
  }
  partial_len = 0;
}

static ssize_t library_write(void *cookie, const char *buf, size_t n)
{
  (void)cookie;
  for (size_t i = 0; i < n; ++i) {
    if (buf[i] == '\n') {
      end_partial();
      continue;
    }
    if (partial_len == sizeof partial - 1) {
      /* None of the messages the host says in its own words is this long. */
      if (!overlong) {
        release_held();
        overlong = 1;
      }
      if (!stage_reading) {
        write_bytes(msg_fd, partial, partial_len);
      }
      partial_len = 0;
    }
    partial[partial_len++] = buf[i];
  }
  return (ssize_t)n;
}

/* The library's last words in `out`: its held message as one line. */
static void last_words(char *out, size_t size)
{
  if (partial_len > 0 || overlong) {
    end_partial();
  }
  if (held_kind == 3 && out_of_memory) {
    snprintf(out, size, "out of memory (in %s)", routine);
  } else if (out_of_memory) {
    snprintf(out, size, "out of memory");
  } else if (held_kind == 3) {
    snprintf(out, size, "the library stopped in %s: %s", routine, detail);
  } else if (held_kind == 4) {
    snprintf(out, size, "the library stopped: %s", detail);
  } else {
    out[0] = '\0';
  }
}

static const struct {
  int sig;
  const char *name;
} signal_names[] = {
  {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},   {SIGTERM, "SIGTERM"},
  {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},   {SIGVTALRM, "SIGVTALRM"},
  {SIGPROF, "SIGPROF"},   {SIGXCPU, "SIGXCPU (the CPU time limit)"},        {SIGPOLL, "SIGPOLL"},
  {SIGSYS, "SIGSYS"},     {SIGTRAP, "SIGTRAP"},
#ifdef SIGPWR
  {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
  {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

/* The library aborts on input it cannot take, and a signal that ends the process may come from
   outside: the temporary file goes, and the host says why in its words. */
static void end_on_signal(int sig, int own_abort)
{
  if (tmp_path[0] != '\0') {
    unlink(tmp_path);
  }
  const int fd = msg_fd;
  if (own_abort && stage_reading) {
    write_str(fd, PROGRAM ": error: cannot read '");
    write_str(fd, input_path);
    write_str(fd, out_of_memory ? "': out of memory\n" : "': corrupt or unsupported file\n");
  } else if (own_abort && out_of_memory) {
    write_str(fd, PROGRAM ": error: out of memory\n");
  } else if (own_abort && held_kind == 4) {
    write_str(fd, PROGRAM ": error: the library stopped on an internal error: ");
    write_str(fd, detail);
    write_str(fd, "\n");
  } else if (own_abort) {
    write_str(fd, PROGRAM ": error: the library stopped on an internal error\n");
  } else {
    const char *name = sig == SIGABRT ? "SIGABRT" : NULL;
    for (size_t i = 0; i < sizeof signal_names / sizeof signal_names[0]; ++i) {
      if (signal_names[i].sig == sig) {
        name = signal_names[i].name;
      }
    }
    write_str(fd, PROGRAM ": interrupted");
    if (name != NULL) {
      write_str(fd, " by ");
      write_str(fd, name);
    }
    write_str(fd, "\n");
  }
  _exit(own_abort ? 1 : 128 + sig);
}

static void on_fatal_signal(int sig)
{
  end_on_signal(sig, 0);
}

/* abort() raises SIGABRT in the process itself (tgkill: SI_TKILL and the process's own pid, which the
   kernel fills in and no other process can claim). Any other SIGABRT (kill, sigqueue, tgkill from
   another process, or rt_sigqueueinfo with a sender and code of its choosing) is an interrupt like
   the others. */
static void on_abort_signal(int sig, siginfo_t *info, void *context)
{
  (void)context;
  const int own = (info->si_code == SI_TKILL || info->si_code == SI_USER) && info->si_pid == getpid();
  end_on_signal(sig, own);
}

/* An exit that the host did not make is the library's: it said why on its standard error. */
static void on_exit_cleanup(void)
{
  if (!host_exiting && msg != NULL) {
    char words[sizeof routine + sizeof detail + 64];
    last_words(words, sizeof words);
    if (stage_reading) {
      fprintf(msg, "%s: error: cannot read '%s': %s\n", PROGRAM, input_path,
              out_of_memory ? "out of memory" : "corrupt or unsupported file");
    } else if (words[0] != '\0') {
      fprintf(msg, "%s: error: %s\n", PROGRAM, words);
    } else {
      release_held();
    }
    fflush(msg);
  } else {
    release_held();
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
  fflush(msg);
  stage_reading = 0;
  host_exiting = 1;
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
  sigemptyset(&ending_signals);
  for (size_t i = 0; i < sizeof signal_names / sizeof signal_names[0]; ++i) {
    sigaddset(&ending_signals, signal_names[i].sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    sigaddset(&ending_signals, sig);
  }
  /* The library's abort() is never held: abort lets SIGABRT through itself. */
  sigaddset(&ending_signals, SIGABRT);
  /* One handler runs at a time: a second signal waits, and the process has ended before it. */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fatal_signal;
  sa.sa_mask = ending_signals;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ending_signals, sig) == 1) {
      sigaction(sig, &sa, NULL);
    }
  }
  sa.sa_sigaction = on_abort_signal;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGABRT, &sa, NULL);
  /* A write past the file size limit, or to a pipe whose reader has gone (the messages through
     `| head`), fails instead of ending the run. */
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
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
  FILE *own = fdopen(err_fd, "w");
  if (own == NULL) {
    fail("out of memory");
  }
  msg = own;
  msg_fd = err_fd;
  static const cookie_io_functions_t library_io = {NULL, library_write, NULL, NULL};
  FILE *library_err = fopencookie(NULL, "w", library_io);
  if (library_err == NULL) {
    fail("out of memory");
  }
  setvbuf(library_err, NULL, _IONBF, 0);
  fflush(stderr);
  stderr = library_err;
}

Stack *read_quietly(Stack *(*read)(const char *), const char *path)
{
  /* Only the stdio stream is silenced: a sanitizer's report or the C library's own fatal message,
     written straight to the descriptor, must still reach the user. */
  stage_reading = 1;
  Stack *stack = read(path);
  fflush(stderr);
  if (partial_len > 0 || overlong) {
    end_partial();
  }
  release_held();
  stage_reading = 0;
  if (stack == NULL && out_of_memory) {
    fail("cannot read '%s': out of memory", path);
  }
  return stack;
}
