// The libFuzzer entry: one program for every target, chosen by the environment variable
// VQ_FUZZ_TARGET. A target that reports a broken invariant, or whose forked child a sanitizer
// stopped, ends the run as a crash would. Forked targets run in a child process that takes input
// after input until one ends it; the child's coverage is handed back to the fuzzer.
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_targets.hpp"

namespace {

const vq_fuzz::Named_Target *g_target = nullptr;

// The standard error as the run began: -close_fd_mask sends descriptor 2 to /dev/null, and a forked
// child's sanitizer report and the verdict on it would be lost there.
int g_report_fd = STDERR_FILENO;

// Exit statuses of a forked child: the sanitizers' (set below) and a broken invariant's.
constexpr int sanitizer_status = 86;
constexpr int invariant_status = 87;

}  // namespace

// The coverage counters of the whole program (the library is linked in as objects, so that one
// section holds them all): a child's counters are handed back through shared memory, so that the
// fuzzer sees what the input reached in the child.
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak));
}

namespace {

size_t counters_size() { return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs); }

// A reader that may end the process by design runs in a child that lives from one rejection to the
// next: it takes inputs from a pipe, answers one byte per input and copies its coverage counters to
// shared memory. The library's exits (status 0 or 1) and its abort end the child as rejections; a
// sanitizer report (status 86), a broken invariant or any other end fails the input as a crash
// would. Leaks are left to the replay: the child, forked from a fuzzer with threads, cannot stop
// them all for a leak check.
struct Child {
  pid_t pid = 0;
  int to = -1;
  int from = -1;
  uint8_t *shared = nullptr;
};
Child g_child;

void copy_counters_out()
{
  if (g_child.shared != nullptr) {
    memcpy(g_child.shared, __start___sancov_cntrs, counters_size());
  }
}

void on_child_abort(int)
{
  copy_counters_out();
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

bool read_all(int fd, void *p, size_t n)
{
  auto *b = static_cast<uint8_t *>(p);
  while (n > 0) {
    const ssize_t r = read(fd, b, n);
    if (r <= 0) {
      return false;
    }
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool write_all(int fd, const void *p, size_t n)
{
  const auto *b = static_cast<const uint8_t *>(p);
  while (n > 0) {
    const ssize_t r = write(fd, b, n);
    if (r <= 0) {
      return false;
    }
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

[[noreturn]] void serve(int in, int out)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  vq_fuzz::exit_plainly_in_child();
  // Runs before the plain exit registered above: the counters of a rejected input count too.
  on_exit([](int, void *) { copy_counters_out(); }, nullptr);
  signal(SIGABRT, on_child_abort);
  __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(g_report_fd)));
  std::vector<uint8_t> data;
  for (;;) {
    size_t size = 0;
    if (!read_all(in, &size, sizeof size)) {
      _exit(0);
    }
    data.resize(size);
    if (!read_all(in, data.data(), size)) {
      _exit(0);
    }
    memset(__start___sancov_cntrs, 0, counters_size());
    const int result = g_target->run(data.data(), size);
    copy_counters_out();
    if (result != 0) {
      _exit(invariant_status);
    }
    const uint8_t done = 0;
    if (!write_all(out, &done, 1)) {
      _exit(0);
    }
  }
}

bool start_child()
{
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) {
    return false;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    close(to[1]);
    close(from[0]);
    serve(to[0], from[1]);
  }
  close(to[0]);
  close(from[1]);
  g_child.pid = pid;
  g_child.to = to[1];
  g_child.from = from[0];
  return true;
}

// The verdict on a child that ended: 0 for an end by design, -1 (after a line) otherwise.
int child_ended()
{
  close(g_child.to);
  close(g_child.from);
  int status = 0;
  waitpid(g_child.pid, &status, 0);
  g_child.pid = 0;
  if ((WIFEXITED(status) && WEXITSTATUS(status) <= 1) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)) {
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

int run_forked(const uint8_t *data, size_t size)
{
  if (g_child.pid == 0 && !start_child()) {
    return 0;
  }
  memset(g_child.shared, 0, counters_size());
  uint8_t done = 1;
  const bool answered = write_all(g_child.to, &size, sizeof size) && write_all(g_child.to, data, size) &&
                        read_all(g_child.from, &done, 1);
  // What the input reached in the child, as if it had run here.
  for (size_t i = 0; i < counters_size(); ++i) {
    if (g_child.shared[i] > __start___sancov_cntrs[i]) {
      __start___sancov_cntrs[i] = g_child.shared[i];
    }
  }
  return answered ? 0 : child_ended();
}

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
  if (g_target->forked) {
    void *shared = mmap(nullptr, counters_size() > 0 ? counters_size() : 1, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    g_child.shared = shared != MAP_FAILED ? static_cast<uint8_t *>(shared) : nullptr;
    if (g_child.shared == nullptr) {
      fprintf(stderr, "no shared memory for the coverage of forked children\n");
      exit(2);
    }
    // A write to a child that has ended must fail, not end the fuzzer.
    signal(SIGPIPE, SIG_IGN);
  }
  return 0;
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
