// Replays a corpus through a fuzz target: every file as it is, then rounds of seeded mutations,
// one of every file per round (bit flips, bytes set to boundary values, 32-bit words set to extreme
// counts, truncations, extensions). Mutation m of a file depends only on the file's name and on m,
// so a failure is reproducible from the file and mutation number it prints.
//
// The replay runs the given number of rounds, the same inputs on every machine. The time budget,
// when given, is only a guard: a replay that reaches it before its last input stops and fails,
// saying how far it came, rather than passing on fewer inputs than a faster machine runs. An
// input that runs longer than the hang limit is a failure.
//
// Targets registered as forked run their inputs in child processes, one child for a stretch of
// inputs: when a child ends before its stretch is done, the input it was at is classified by how
// it ended (a clean exit or an abort is a rejection; a sanitizer report, exit status 86, or a
// broken invariant is a failure) and a new child goes on from the next input. Every failing input
// is kept as <target>-failure-<input number>.bin in the working directory.
//
//   fuzz_replay <target> <corpus-dir> [mutations-per-file [seconds [hang-seconds]]]
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(VQ_ADDRESS_SANITIZER)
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

// FNV-1a of the file's name without its directory: a file's mutations stay the same when others
// join the corpus.
uint32_t name_hash(const std::string &path)
{
  uint32_t h = 2166136261u;
  for (size_t i = path.find_last_of('/') + 1; i < path.size(); ++i) {
    h = (h ^ static_cast<uint8_t>(path[i])) * 16777619u;
  }
  return h;
}

// Exit statuses of a forked child.
constexpr int sanitizer_status = 86;
constexpr int invariant_status = 87;
constexpr int rejected_status = 88;

using Clock = std::chrono::steady_clock;

// The inputs in replay order: with F files, input k is file k mod F in round k div F, round 0 the
// file as it is and round r > 0 its mutation r - 1, made by a generator seeded with the file's
// name and r - 1.
struct Inputs {
  const char *target;
  std::vector<std::string> files;
  std::vector<std::vector<uint8_t>> seeds;
  long mutations;

  long total() const { return static_cast<long>(files.size()) * (mutations + 1); }
  size_t file_of(long k) const { return static_cast<size_t>(k) % files.size(); }
  long mutation_of(long k) const { return k / static_cast<long>(files.size()) - 1; }

  std::vector<uint8_t> input(long k) const
  {
    const size_t f = file_of(k);
    const long m = mutation_of(k);
    std::vector<uint8_t> b = seeds[f];
    if (m >= 0) {
      std::seed_seq seq{name_hash(files[f]), static_cast<uint32_t>(m), 17u};
      std::mt19937 rng(seq);
      mutate(b, rng);
    }
    return b;
  }

  std::string where(long k) const
  {
    return files[file_of(k)] + ", mutation " + std::to_string(mutation_of(k));
  }

  // Keeps a failing input as "<target>-failure-<k>.bin" in the working directory.
  void save(long k) const
  {
    const std::string name = std::string(target) + "-failure-" + std::to_string(k) + ".bin";
    const std::vector<uint8_t> b = input(k);
    vq_fuzz::write_input(name.c_str(), b.data(), b.size());
  }
};

// What a replay ran: inputs [0, done), and how many of them failed or ended a child by design.
struct Tally {
  long done = 0;
  long rejected = 0;
  int failures = 0;
  bool out_of_time = false;  // the time budget ended the replay before its last input
};

void print_summary(const Inputs &in, const Tally &t, double seconds, bool forked)
{
  const long files = static_cast<long>(in.files.size());
  const long rounds = t.done / files - 1;
  printf("%s: %ld inputs in %.1f s: %ld corpus files, %ld of %ld mutation rounds", in.target, t.done, seconds, files,
         rounds < 0 ? 0 : rounds, in.mutations);
  if (forked) {
    printf(", %ld ended their child process by design", t.rejected);
  }
  printf(", %d failed\n", t.failures);
}

// A child exits through the library (Guarded_Malloc's refusal, the low-level exit path): that is a
// rejection, and the objects it left behind are no leak.
void exit_as_rejected() { _exit(rejected_status); }

[[noreturn]] void run_child(const vq_fuzz::Named_Target *target, const Inputs &in, long start, Clock::time_point deadline,
                            int report)
{
  atexit(exit_as_rejected);
  for (long k = start; k < in.total() && Clock::now() < deadline; ++k) {
    std::vector<uint8_t> input = in.input(k);
    if (write(report, &k, sizeof k) != sizeof k) {
      _exit(2);
    }
    if (target->run(input.data(), input.size()) != 0) {
      _exit(invariant_status);
    }
  }
#if defined(VQ_ADDRESS_SANITIZER)
  __lsan_do_leak_check();
#endif
  _exit(0);
}

// Waits for the next input number from a child, at most `limit` seconds; false at the end of the
// stream or when the limit passed (*hung set).
bool next_index(int fd, long *index, int limit, bool *hung)
{
  pollfd p = {fd, POLLIN, 0};
  const int ready = poll(&p, 1, limit * 1000);
  if (ready == 0) {
    *hung = true;
    return false;
  }
  return ready > 0 && read(fd, index, sizeof *index) == sizeof *index;
}

Tally replay_forked(const vq_fuzz::Named_Target *target, const Inputs &in, Clock::time_point deadline, int hang_limit)
{
  Tally t;
  long next = 0;
  while (next < in.total()) {
    int fds[2];
    if (pipe(fds) != 0) {
      t.failures = -1;
      return t;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      t.failures = -1;
      return t;
    }
    if (pid == 0) {
      close(fds[0]);
      run_child(target, in, next, deadline, fds[1]);
    }
    close(fds[1]);
    long last = next - 1;
    long index;
    bool hung = false;
    while (next_index(fds[0], &index, hang_limit, &hung)) {
      last = index;
    }
    if (hung) {
      kill(pid, SIGKILL);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!hung && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      t.done = last + 1;
      t.out_of_time = t.done < in.total();
      return t;
    }
    if (last < next) {
      printf("%s: child ended before its first input (status %d)\n", in.target, status);
      t.done = next;
      t.failures++;
      return t;
    }
    const bool rejection = !hung && ((WIFEXITED(status) && WEXITSTATUS(status) != sanitizer_status &&
                                      WEXITSTATUS(status) != invariant_status) ||
                                     (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT));
    if (rejection) {
      t.rejected++;
    } else {
      const char *what = hung ? "no end within the hang limit"
                         : WIFEXITED(status) && WEXITSTATUS(status) == invariant_status ? "invariant broken"
                         : WIFEXITED(status) && WEXITSTATUS(status) == sanitizer_status ? "sanitizer report"
                                                                                         : "crash";
      printf("%s: %s on %s\n", in.target, what, in.where(last).c_str());
      t.failures++;
      in.save(last);
    }
    next = last + 1;
  }
  t.done = in.total();
  return t;
}

// An input that runs in the replay's own process past the hang limit ends it with its number.
char g_hang_message[512];
size_t g_hang_length = 0;

void on_hang(int)
{
  ssize_t r = write(STDOUT_FILENO, g_hang_message, g_hang_length);
  (void)r;
  _exit(1);
}

Tally replay_in_process(const vq_fuzz::Named_Target *target, const Inputs &in, Clock::time_point deadline, int hang_limit)
{
  signal(SIGALRM, on_hang);
  Tally t;
  for (long k = 0; k < in.total() && Clock::now() < deadline; ++k) {
    std::vector<uint8_t> input = in.input(k);
    const int n = snprintf(g_hang_message, sizeof g_hang_message, "%s: no end within %d s on %s\n", in.target,
                           hang_limit, in.where(k).c_str());
    g_hang_length = n > 0 ? std::min(static_cast<size_t>(n), sizeof g_hang_message - 1) : 0;
    alarm(static_cast<unsigned>(hang_limit));
    const int result = target->run(input.data(), input.size());
    alarm(0);
    if (result != 0) {
      printf("%s: invariant broken on %s\n", in.target, in.where(k).c_str());
      in.save(k);
      ++t.failures;
    }
    t.done = k + 1;
  }
  t.out_of_time = t.done < in.total();
  return t;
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
    fprintf(stderr, "usage: %s <target> <corpus-dir> [mutations-per-file [seconds [hang-seconds]]]\n", argv[0]);
    return 2;
  }
  const vq_fuzz::Named_Target *target = vq_fuzz::find_target(argv[1]);
  if (target == nullptr) {
    fprintf(stderr, "unknown target %s\n", argv[1]);
    return 2;
  }
  Inputs in;
  in.target = target->name;
  in.mutations = argc > 3 ? strtol(argv[3], nullptr, 10) : 200;
  const double seconds = argc > 4 ? strtod(argv[4], nullptr) : 0.0;
  const int hang_limit = argc > 5 ? static_cast<int>(strtol(argv[5], nullptr, 10)) : 60;
  in.files = corpus_files(argv[2]);
  if (in.files.empty() || in.mutations < 0 || seconds < 0.0 || hang_limit < 1) {
    fprintf(stderr, "empty corpus %s, or a negative count or time\n", argv[2]);
    return 2;
  }
  for (const std::string &f : in.files) {
    in.seeds.push_back(read_bytes(f));
  }
  // The library's diagnostics for malformed input would drown the report: its stream goes to
  // /dev/null (glibc's stderr is an assignable variable), while descriptor 2 stays open for the
  // sanitizers, which write their reports there directly.
  FILE *quiet = fopen("/dev/null", "w");
  if (quiet == nullptr) {
    return 2;
  }
  stderr = quiet;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      seconds > 0.0 ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))
                    : Clock::time_point::max();
  const Tally t = target->forked ? replay_forked(target, in, deadline, hang_limit)
                                 : replay_in_process(target, in, deadline, hang_limit);
  print_summary(in, t, std::chrono::duration<double>(Clock::now() - start).count(), target->forked);
  if (t.out_of_time) {
    printf("%s: time budget of %g s reached after %ld of %ld inputs: failed, since every machine must run all "
           "of them (raise VQ_FUZZ_GUARD_SECONDS, or lower the target's mutation count)\n",
           in.target, seconds, t.done, in.total());
  }
  return t.failures == 0 && !t.out_of_time ? 0 : 1;
}
