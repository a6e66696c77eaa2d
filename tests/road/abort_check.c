/* SIGABRT in vastrel-trace, while the input is read and after: the process's own abort (the
   library's fatal path) is a corrupt file or an internal error, exit 1; a SIGABRT that another
   process sends (kill, sigqueue, tgkill, or rt_sigqueueinfo with a code and sender pid of its
   choosing) is an interrupt like any other, exit 128 + 6. Either way the temporary file goes.
   The signal is sent from a child while the host waits for it in the reader
   (or after it), so no timing decides where it lands. Exits 1 when a case differs. */
#define _GNU_SOURCE /* SYS_tgkill, SYS_rt_sigqueueinfo */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

enum how { OWN_ABORT, OWN_RAISE, OWN_KILL, OTHER_KILL, OTHER_SIGQUEUE, OTHER_TGKILL, OTHER_CLAIMS_HOST, OTHER_MESGQ };
static enum how how;

static void stop_here(void)
{
  const pid_t host = getpid();
  if (how == OWN_ABORT) {
    abort();
  }
  if (how == OWN_RAISE) {
    raise(SIGABRT);
  }
  if (how == OWN_KILL) {
    kill(host, SIGABRT);
  }
  const pid_t sender = how >= OTHER_KILL ? fork() : -1;
  if (sender == 0) {
    if (how == OTHER_KILL) {
      kill(host, SIGABRT);
    } else if (how == OTHER_SIGQUEUE) {
      sigqueue(host, SIGABRT, (union sigval){.sival_int = 1});
    } else if (how == OTHER_CLAIMS_HOST || how == OTHER_MESGQ) {
      /* rt_sigqueueinfo lets the sender write the code (any negative one but SI_TKILL) and the
         sender's pid. */
      siginfo_t info;
      memset(&info, 0, sizeof info);
      info.si_signo = SIGABRT;
      info.si_code = how == OTHER_CLAIMS_HOST ? SI_QUEUE : SI_MESGQ;
      info.si_pid = how == OTHER_CLAIMS_HOST ? host : getpid();
      info.si_uid = getuid();
      syscall(SYS_rt_sigqueueinfo, host, SIGABRT, &info);
    } else {
      syscall(SYS_tgkill, host, host, SIGABRT);
    }
    _exit(0);
  }
  /* The handler ends the process: the signal is awaited, however late it comes. */
  for (;;) {
    pause();
  }
}

static Stack *stopping_reader(const char *path)
{
  (void)path;
  stop_here();
  return NULL;
}

int main(void)
{
  static const struct {
    const char *what;
    enum how how;
    int reading;
    int status;
    const char *said;
  } cases[] = {
      {"the library's abort while reading", OWN_ABORT, 1, 1,
       "vastrel-trace: error: cannot read 'in.tif': corrupt or unsupported file\n"},
      {"raise(SIGABRT) while reading", OWN_RAISE, 1, 1,
       "vastrel-trace: error: cannot read 'in.tif': corrupt or unsupported file\n"},
      {"the host's own kill while reading", OWN_KILL, 1, 1,
       "vastrel-trace: error: cannot read 'in.tif': corrupt or unsupported file\n"},
      {"kill -ABRT from another process while reading", OTHER_KILL, 1, 128 + SIGABRT,
       "vastrel-trace: interrupted by SIGABRT\n"},
      {"sigqueue from another process while reading", OTHER_SIGQUEUE, 1, 128 + SIGABRT,
       "vastrel-trace: interrupted by SIGABRT\n"},
      {"tgkill from another process while reading", OTHER_TGKILL, 1, 128 + SIGABRT,
       "vastrel-trace: interrupted by SIGABRT\n"},
      {"another process's sigqueue in the host's name", OTHER_CLAIMS_HOST, 1, 128 + SIGABRT,
       "vastrel-trace: interrupted by SIGABRT\n"},
      {"another process's SIGABRT coded SI_MESGQ", OTHER_MESGQ, 1, 128 + SIGABRT,
       "vastrel-trace: interrupted by SIGABRT\n"},
      {"the library's abort after the read", OWN_ABORT, 0, 1,
       "vastrel-trace: error: the library stopped on an internal error\n"},
      {"kill -ABRT from another process after the read", OTHER_KILL, 0, 128 + SIGABRT,
       "vastrel-trace: interrupted by SIGABRT\n"},
  };
  int ok = 1;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    char dir[] = "/tmp/abort_check_XXXXXX";
    if (mkdtemp(dir) == NULL) {
      printf("cannot make a directory  <-- FAILED\n");
      return 1;
    }
    char out[4096], err[4096];
    snprintf(out, sizeof out, "%s/out.swc", dir);
    snprintf(err, sizeof err, "%s/stderr", dir);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      close(fd);
      how = cases[c].how;
      start_messages();
      input_path = "in.tif";
      install_cleanup();
      open_output(out, input_path);
      take_over_streams();
      if (cases[c].reading) {
        read_quietly(stopping_reader, input_path);
      } else {
        stop_here();
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    char said[1024] = "";
    FILE *fp = fopen(err, "r");
    const size_t n = fp != NULL ? fread(said, 1, sizeof said - 1, fp) : 0;
    said[n] = '\0';
    if (fp != NULL) {
      fclose(fp);
    }
    remove(err);
    /* Nothing but the directory itself once standard error's file is gone. */
    char cmd[4300];
    snprintf(cmd, sizeof cmd, "rmdir '%s' 2>/dev/null", dir);
    const int left = system(cmd) != 0;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const int good = code == cases[c].status && strcmp(said, cases[c].said) == 0 && !left;
    printf("%-50s %s: exit %d, %s, said %s", cases[c].what, good ? "ok" : "FAILED", code,
           left ? "a file LEFT" : "nothing left", said[0] != '\0' ? said : "nothing\n");
    ok &= good;
    if (left) {
      snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
      if (system(cmd) != 0) {
        printf("cannot remove %s\n", dir);
      }
    }
  }
  return ok ? 0 : 1;
}
