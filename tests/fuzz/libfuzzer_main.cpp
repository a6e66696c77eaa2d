// The libFuzzer entry: one program for every target, chosen by the environment variable
// VQ_FUZZ_TARGET. A target that reports a broken invariant, or whose forked child a sanitizer
// stopped, ends the run as a crash would.
#include <sanitizer/common_interface_defs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.hpp"

namespace {

const vq_fuzz::Named_Target *g_target = nullptr;

// The standard error as the run began: -close_fd_mask sends descriptor 2 to /dev/null, and a forked
// child's sanitizer report and the verdict on it would be lost there.
int g_report_fd = STDERR_FILENO;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  const char *name = getenv("VQ_FUZZ_TARGET");
  g_target = name != nullptr ? vq_fuzz::find_target(name) : nullptr;
  if (g_target == nullptr) {
    fprintf(stderr, "set VQ_FUZZ_TARGET to a registered target (now %s)\n", name != nullptr ? name : "unset");
    exit(2);
  }
  const int fd = dup(STDERR_FILENO);
  g_report_fd = fd >= 0 ? fd : STDERR_FILENO;
  return 0;
}

// Exit statuses of a forked child: the sanitizers' (set below) and a broken invariant's.
constexpr int sanitizer_status = 86;
constexpr int invariant_status = 87;

// A reader that may end the process by design runs in a child: the library's exits (status 0 or
// 1) and its abort are rejections; a sanitizer report, a broken invariant or any other end fails
// the input as a crash would.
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
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(g_report_fd)));
    _exit(g_target->run(data, size) != 0 ? invariant_status : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const bool by_design = (WIFEXITED(status) && WEXITSTATUS(status) <= 1) ||
                         (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  if (by_design) {
    return 0;
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    dprintf(g_report_fd, "%s: %s in a forked child (exit status %d)\n", g_target->name,
            code == sanitizer_status ? "sanitizer report" : code == invariant_status ? "invariant broken" : "failure", code);
  } else {
    dprintf(g_report_fd, "%s: forked child ended by signal %d\n", g_target->name, WTERMSIG(status));
  }
  return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (g_target->forked ? run_forked(data, size) != 0 : g_target->run(data, size) != 0) {
    if (!g_target->forked) {
      fprintf(stderr, "%s: invariant broken\n", g_target->name);
    }
    abort();
  }
  return 0;
}

// A sanitizer report ends a forked child with a status of its own, which no exit of the library's
// gives; huge requests reach the library's own failure paths.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:exitcode=86"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1:exitcode=86"; }
