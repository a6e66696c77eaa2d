/* The mode vastrel-trace gives its SWC is that of the output as it is when the temporary file is
   renamed over it, not as it was when the run began: an output whose mode changes, that is removed
   or that appears while the stack is traced. The host's own calls make and commit the temporary
   file, written in between as the library writes it. Exits 1 when a case differs. */
#include <fcntl.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

enum change { NOTHING, CHMOD, REMOVE, CREATE };

int main(void)
{
  static const struct {
    const char *what;
    int before;         /* the output's mode when the run begins, -1: none */
    enum change change; /* what happens to it while the stack is traced */
    int changed;        /* the mode it is given or made with */
    int expected;
  } cases[] = {
      {"an existing 0600 output left alone", 0600, NOTHING, 0, 0600},
      {"an existing 0600 output made 0640 during the run", 0600, CHMOD, 0640, 0640},
      {"an existing 0640 output removed during the run", 0640, REMOVE, 0, 0666 & ~022},
      {"an output of 0600 made during the run", -1, CREATE, 0600, 0600},
  };
  int ok = 1;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    char dir[] = "/tmp/mode_check_XXXXXX";
    if (mkdtemp(dir) == NULL) {
      printf("cannot make a directory  <-- FAILED\n");
      return 1;
    }
    char out[4096], in[4096];
    snprintf(out, sizeof out, "%s/out.swc", dir);
    snprintf(in, sizeof in, "%s/in.tif", dir);
    if (cases[c].before >= 0) {
      const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || fchmod(fd, (mode_t)cases[c].before) != 0 || close(fd) != 0) {
        printf("cannot make %s  <-- FAILED\n", out);
        return 1;
      }
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      umask(022);
      start_messages();
      input_path = in;
      install_cleanup();
      open_output(out, in);
      int done = 1;
      if (cases[c].change == CHMOD) {
        done = chmod(out, (mode_t)cases[c].changed) == 0;
      } else if (cases[c].change == REMOVE) {
        done = unlink(out) == 0;
      } else if (cases[c].change == CREATE) {
        const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL, 0600);
        done = fd >= 0 && fchmod(fd, (mode_t)cases[c].changed) == 0 && close(fd) == 0;
      }
      FILE *fp = fopen(tmp_path, "w");
      done = done && fp != NULL && fputs("# no neurite found\n", fp) >= 0;
      done = fp != NULL && fclose(fp) == 0 && done;
      if (!done) {
        _exit(2);
      }
      commit_output(out);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    struct stat st;
    const int mode = stat(out, &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    const int good = WIFEXITED(status) && WEXITSTATUS(status) == 0 && mode == cases[c].expected;
    printf("%-52s %s: mode %04o (expected %04o), exit %d\n", cases[c].what, good ? "ok" : "FAILED", mode,
           cases[c].expected, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ok &= good;
    unlink(out);
    rmdir(dir);
  }
  return ok ? 0 : 1;
}
