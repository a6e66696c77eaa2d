// The libFuzzer entry: one program for every target, chosen by the environment variable
// VQ_FUZZ_TARGET. A target that reports a broken invariant ends the run as a crash would.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.hpp"

namespace {

const vq_fuzz::Named_Target *g_target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  const char *name = getenv("VQ_FUZZ_TARGET");
  g_target = name != nullptr ? vq_fuzz::find_target(name) : nullptr;
  if (g_target == nullptr) {
    fprintf(stderr, "set VQ_FUZZ_TARGET to a registered target (now %s)\n", name != nullptr ? name : "unset");
    exit(2);
  }
  return 0;
}

// A reader that may end the process by design runs in a child: the library's exits (status 0 or
// 1) and its abort are rejections; any other end (a sanitizer report, a broken invariant, a
// crash) ends the run as a crash would.
// Coverage of the child does not reach the fuzzer; the seeded replay covers these targets too.
int run_forked(const uint8_t *data, size_t size)
{
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    return 0;
  }
  if (pid == 0) {
    vq_fuzz::exit_plainly_in_child();
    _exit(g_target->run(data, size) != 0 ? 87 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const bool by_design = (WIFEXITED(status) && WEXITSTATUS(status) <= 1) ||
                         (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  return by_design ? 0 : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if ((g_target->forked ? run_forked(data, size) : g_target->run(data, size)) != 0) {
    fprintf(stderr, "%s: invariant broken\n", g_target->name);
    abort();
  }
  return 0;
}
