// Replays a corpus through a fuzz target: every file as it is, then a fixed number of seeded
// mutations of it (bit flips, bytes set to boundary values, 32-bit words set to extreme counts,
// truncations, extensions). The same corpus and seed give the same inputs on every run, so a
// failure is reproducible with the mutation number it prints.
//
// Targets registered as forked run their inputs in child processes, one child for a stretch of
// inputs: when a child ends before its stretch is done, the input it was at is classified by how
// it ended (a clean exit or an abort is a rejection; a sanitizer report, exit status 86, or a
// broken invariant is a failure) and a new child goes on from the next input. Every failing input
// is kept as <target>-failure-<input number>.bin in the working directory.
//
//   fuzz_replay <target> <corpus-dir> [mutations-per-file]
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "fuzz_targets.hpp"

namespace {

std::vector<uint8_t> read_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> corpus_files(const std::string &dir)
{
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] != '.') {
        files.push_back(dir + "/" + e->d_name);
      }
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

void mutate(std::vector<uint8_t> &b, std::mt19937 &rng)
{
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  static const uint32_t words[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x10000u, 0x40000000u};
  static const uint8_t bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '\r', '\n', '"', '#', '=', ',', '-', '.', 'e'};
  const int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    switch (pick(6)) {
      case 0:
        if (!b.empty()) {
          b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
        }
        break;
      case 1:
        if (!b.empty()) {
          b[pick(b.size())] = bytes[pick(sizeof bytes)];
        }
        break;
      case 2:
        if (b.size() >= 4) {
          const uint32_t w = words[pick(sizeof words / sizeof words[0])];
          memcpy(&b[pick(b.size() - 3)], &w, 4);
        }
        break;
      case 3:
        b.resize(b.empty() ? 0 : pick(b.size() + 1));
        break;
      case 4:
        b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), bytes[pick(sizeof bytes)]);
        break;
      default: {
        const size_t extra = 1 + pick(64);
        for (size_t i = 0; i < extra; ++i) {
          b.push_back(static_cast<uint8_t>(rng()));
        }
        break;
      }
    }
  }
}

// Exit statuses of a forked child.
constexpr int sanitizer_status = 86;
constexpr int invariant_status = 87;
constexpr int rejected_status = 88;

// Calls f(index, file, mutation, input) for every input in replay order.
template <typename F>
void for_each_input(const std::vector<std::string> &files, long mutations, F &&f)
{
  long index = 0;
  for (size_t file = 0; file < files.size(); ++file) {
    const std::vector<uint8_t> seed = read_bytes(files[file]);
    std::mt19937 rng(static_cast<uint32_t>(file) * 7919u + 17u);
    for (long m = -1; m < mutations; ++m, ++index) {
      std::vector<uint8_t> input = seed;
      if (m >= 0) {
        mutate(input, rng);
      }
      f(index, file, m, input);
    }
  }
}

// Keeps a failing input as "<target>-failure-<n>.bin" in the working directory.
void save_failure(const char *target, const std::vector<std::string> &files, long mutations, long wanted)
{
  for_each_input(files, mutations, [&](long index, size_t, long, std::vector<uint8_t> &input) {
    if (index == wanted) {
      const std::string name = std::string(target) + "-failure-" + std::to_string(index) + ".bin";
      vq_fuzz::write_input(name.c_str(), input.data(), input.size());
    }
  });
}

// A child exits through the library (Guarded_Malloc's refusal, the low-level exit path): that is a
// rejection, and the objects it left behind are no leak.
void exit_as_rejected() { _exit(rejected_status); }

[[noreturn]] void run_child(const vq_fuzz::Named_Target *target, const std::vector<std::string> &files,
                            long mutations, long start, int report)
{
  atexit(exit_as_rejected);
  for_each_input(files, mutations, [&](long index, size_t, long, std::vector<uint8_t> &input) {
    if (index < start) {
      return;
    }
    if (write(report, &index, sizeof index) != sizeof index) {
      _exit(2);
    }
    if (target->run(input.data(), input.size()) != 0) {
      _exit(invariant_status);
    }
  });
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  _exit(0);
}

int replay_forked(const vq_fuzz::Named_Target *target, const std::vector<std::string> &files, long mutations)
{
  const long total = static_cast<long>(files.size()) * (mutations + 1);
  long next = 0;
  int failures = 0;
  long rejected = 0;
  while (next < total) {
    int fds[2];
    if (pipe(fds) != 0) {
      return -1;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      return -1;
    }
    if (pid == 0) {
      close(fds[0]);
      run_child(target, files, mutations, next, fds[1]);
    }
    close(fds[1]);
    long last = next - 1;
    long index;
    while (read(fds[0], &index, sizeof index) == sizeof index) {
      last = index;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      break;
    }
    const bool rejection = (WIFEXITED(status) && WEXITSTATUS(status) != sanitizer_status &&
                            WEXITSTATUS(status) != invariant_status) ||
                           (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    if (last < next) {
      printf("%s: child ended before its first input (status %d)\n", target->name, status);
      return -1;
    }
    if (rejection) {
      rejected++;
    } else {
      const long per_file = mutations + 1;
      printf("%s: %s on %s, mutation %ld\n", target->name,
             WIFEXITED(status) && WEXITSTATUS(status) == invariant_status ? "invariant broken" : "sanitizer report",
             files[static_cast<size_t>(last / per_file)].c_str(), last % per_file - 1);
      failures++;
      save_failure(target->name, files, mutations, last);
    }
    next = last + 1;
  }
  printf("%s: %ld inputs in child processes, %ld ended the process by design\n", target->name, total, rejected);
  return failures;
}

// A target with a planted heap overflow, for the test that the replay shows the sanitizer's report.
VQ_FUZZ_TARGET(replay_selftest_overflow)
{
  char *copy = static_cast<char *>(malloc(size + 1));
  memcpy(copy, data, size);
  volatile char past_the_end = copy[size + 1];
  (void)past_the_end;
  free(copy);
  return 0;
}

}  // namespace

// Huge requests must reach the library's own failure paths, not stop the sanitizer; a sanitizer
// report ends a forked child with a status of its own.
extern "C" const char *__asan_default_options()
{
  return "allocator_may_return_null=1:detect_leaks=1:exitcode=86";
}
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1:exitcode=86"; }

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: %s <target> <corpus-dir> [mutations-per-file]\n", argv[0]);
    return 2;
  }
  const vq_fuzz::Named_Target *target = vq_fuzz::find_target(argv[1]);
  if (target == nullptr) {
    fprintf(stderr, "unknown target %s\n", argv[1]);
    return 2;
  }
  const long mutations = argc > 3 ? strtol(argv[3], nullptr, 10) : 200;
  const std::vector<std::string> files = corpus_files(argv[2]);
  if (files.empty()) {
    fprintf(stderr, "empty corpus %s\n", argv[2]);
    return 2;
  }
  // The library's diagnostics for malformed input would drown the report: its stream goes to
  // /dev/null (glibc's stderr is an assignable variable), while descriptor 2 stays open for the
  // sanitizers, which write their reports there directly.
  FILE *quiet = fopen("/dev/null", "w");
  if (quiet == nullptr) {
    return 2;
  }
  stderr = quiet;
  if (target->forked) {
    const int failures = replay_forked(target, files, mutations);
    return failures == 0 ? 0 : 1;
  }
  long runs = 0;
  int failures = 0;
  for_each_input(files, mutations, [&](long index, size_t f, long m, std::vector<uint8_t> &input) {
    ++runs;
    if (target->run(input.data(), input.size()) != 0) {
      printf("%s: invariant broken on %s, mutation %ld\n", target->name, files[f].c_str(), m);
      const std::string name = std::string(target->name) + "-failure-" + std::to_string(index) + ".bin";
      vq_fuzz::write_input(name.c_str(), input.data(), input.size());
      ++failures;
    }
  });
  printf("%s: %ld inputs from %zu corpus files, %d failed\n", target->name, runs, files.size(), failures);
  return failures == 0 ? 0 : 1;
}
