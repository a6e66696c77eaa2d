// The libFuzzer entry: one program for every target, chosen by the environment variable
// VQ_FUZZ_TARGET. A target that reports a broken invariant, or whose forked child a sanitizer
// stopped, ends the run as a crash would. Forked targets run in a child process that takes input
// after input until one ends it; the child's coverage is handed back to the fuzzer, and a child
// that runs past the hang limit is killed and fails the input.
#include <poll.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// The longest time one input may run in a forked child (VQ_FUZZ_HANG_SECONDS): libFuzzer's own
// -timeout cannot see into the child, which would otherwise hold the run for good.
int g_hang_seconds = 60;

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
// would. Leaks are left to the replay.
//
// The children are not forked from the fuzzer itself: a child forked from the running fuzzer could
// inherit a sanitizer allocator lock in the taken state and then wait on it for ever. A helper
// process forked before the fuzzer starts (single-threaded, and idle ever after) forks each child
// on request, waits for it and sends its exit status back.
struct Child {
  pid_t pid = 0;
  int to = -1;      // inputs, to whichever child runs
  int from = -1;    // one byte per input it finished
  int control = -1; // to the helper: a byte asks for a child; back come its pid, then its status
  uint8_t *shared = nullptr;
  // The inputs this child took, in order, up to a bound: a fault that only an earlier input set up
  // is reproduced by the sequence, not by the last input alone.
  std::vector<std::vector<uint8_t>> history;
  size_t history_bytes = 0;
};
Child g_child;
constexpr size_t history_limit = size_t{64} << 20;

// Writes the failed child's inputs to child-history/000000, 000001, ... in the working directory
// (a replay of that directory runs them in one child, in this order).
void save_history()
{
  if (g_child.history.empty() || (mkdir("child-history", 0755) != 0 && errno != EEXIST)) {
    return;
  }
  for (size_t k = 0; k < g_child.history.size(); ++k) {
    char path[64];
    snprintf(path, sizeof path, "child-history/%06zu", k);
    FILE *fp = fopen(path, "wb");
    if (fp == nullptr) {
      return;
    }
    const std::vector<uint8_t> &in = g_child.history[k];
    const bool ok = in.empty() || fwrite(in.data(), 1, in.size(), fp) == in.size();
    fclose(fp);
    if (!ok) {
      return;
    }
  }
  dprintf(g_report_fd, "%s: the %zu inputs of the failed child are in child-history/\n", g_target->name,
          g_child.history.size());
}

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

// Moves all n bytes through `call` (read or write), again after a signal; false at an end or an
// error.
template <typename Byte, typename Call>
bool move_all(Call call, int fd, Byte *b, size_t n)
{
  while (n > 0) {
    const ssize_t r = call(fd, b, n);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool read_all(int fd, void *p, size_t n) { return move_all(read, fd, static_cast<uint8_t *>(p), n); }

bool write_all(int fd, const void *p, size_t n) { return move_all(write, fd, static_cast<const uint8_t *>(p), n); }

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

// The helper's loop: a child per request, its pid sent back, then its exit status once reaped.
[[noreturn]] void run_helper(int control, int in, int out)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    uint8_t request = 0;
    if (!read_all(control, &request, 1)) {
      _exit(0);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(control);
      serve(in, out);
    }
    if (!write_all(control, &pid, sizeof pid)) {
      _exit(0);
    }
    int status = 0;
    if (pid > 0) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (!write_all(control, &status, sizeof status)) {
      _exit(0);
    }
  }
}

bool start_helper()
{
  int to[2], from[2], control[2];
  if (pipe(to) != 0 || pipe(from) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, control) != 0) {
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
    close(control[0]);
    run_helper(control[1], to[0], from[1]);
  }
  close(to[0]);
  close(from[1]);
  close(control[1]);
  g_child.to = to[1];
  g_child.from = from[0];
  g_child.control = control[0];
  return true;
}

bool start_child()
{
  const uint8_t request = 1;
  pid_t pid = 0;
  if (!write_all(g_child.control, &request, 1) || !read_all(g_child.control, &pid, sizeof pid) || pid <= 0) {
    return false;
  }
  g_child.history.clear();
  g_child.history_bytes = 0;
  g_child.pid = pid;
  return true;
}

// The verdict on a child that ended: 0 for an end by design, -1 (after a line) otherwise.
int child_ended()
{
  int status = 0;
  if (!read_all(g_child.control, &status, sizeof status)) {
    dprintf(g_report_fd, "%s: the process that forks the children ended\n", g_target->name);
    return -1;
  }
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

enum class Outcome { answered, ended, hung };

// What became of the input: the child answered, ended (its status waits on the control socket), or
// ran past the hang limit and was killed.
Outcome await_child()
{
  struct pollfd p[2] = {{g_child.from, POLLIN, 0}, {g_child.control, POLLIN, 0}};
  int left_ms = g_hang_seconds * 1000;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const int r = poll(p, 2, left_ms);
    if (r > 0) {
      return (p[0].revents & POLLIN) != 0 ? Outcome::answered : Outcome::ended;
    }
    if (r < 0 && errno == EINTR) {
      left_ms -= static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      if (left_ms > 0) {
        continue;
      }
    }
    kill(g_child.pid, SIGKILL);
    return Outcome::hung;
  }
}

int run_forked(const uint8_t *data, size_t size)
{
  if (g_child.pid == 0 && !start_child()) {
    dprintf(g_report_fd, "%s: no child process for the input\n", g_target->name);
    return -1;
  }
  memset(g_child.shared, 0, counters_size());
  if (g_child.history_bytes + size <= history_limit) {
    g_child.history.emplace_back(data, data + size);
    g_child.history_bytes += size;
  }
  uint8_t done = 1;
  const bool sent = write_all(g_child.to, &size, sizeof size) && write_all(g_child.to, data, size);
  const Outcome outcome = sent ? await_child() : Outcome::ended;
  const bool answered = outcome == Outcome::answered && read_all(g_child.from, &done, 1);
  // What the input reached in the child, as if it had run here.
  for (size_t i = 0; i < counters_size(); ++i) {
    if (g_child.shared[i] > __start___sancov_cntrs[i]) {
      __start___sancov_cntrs[i] = g_child.shared[i];
    }
  }
  if (answered) {
    return 0;
  }
  if (outcome == Outcome::hung) {
    dprintf(g_report_fd, "%s: no end within %d s in a forked child\n", g_target->name, g_hang_seconds);
    save_history();
    child_ended();
    return -1;
  }
  const int verdict = child_ended();
  if (verdict != 0) {
    save_history();
  }
  return verdict;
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
  vq_fuzz::forbid_forking();
  const char *hang = getenv("VQ_FUZZ_HANG_SECONDS");
  if (hang != nullptr && atoi(hang) > 0) {
    g_hang_seconds = atoi(hang);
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
    // A write to a helper that has ended must fail, not end the fuzzer.
    signal(SIGPIPE, SIG_IGN);
    if (!start_helper()) {
      fprintf(stderr, "no process to fork the children of %s\n", g_target->name);
      exit(2);
    }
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
