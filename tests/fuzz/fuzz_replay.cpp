// Replays a corpus through a fuzz target: every file as it is, then a fixed number of seeded
// mutations of it (bit flips, bytes set to boundary values, 32-bit words set to extreme counts,
// truncations, extensions). The same corpus and seed give the same inputs on every run, so a
// failure is reproducible with the mutation number it prints.
//
//   fuzz_replay <target> <corpus-dir> [mutations-per-file]
#include <dirent.h>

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

// Huge requests must reach the library's own failure paths, not stop the sanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:detect_leaks=1"; }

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
  long runs = 0;
  int failures = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::vector<uint8_t> seed = read_bytes(files[f]);
    std::mt19937 rng(static_cast<uint32_t>(f) * 7919u + 17u);
    for (long m = -1; m < mutations; ++m) {
      std::vector<uint8_t> input = seed;
      if (m >= 0) {
        mutate(input, rng);
      }
      ++runs;
      if (target->run(input.data(), input.size()) != 0) {
        printf("%s: invariant broken on %s, mutation %ld\n", target->name, files[f].c_str(), m);
        ++failures;
      }
    }
  }
  printf("%s: %ld inputs from %zu corpus files, %d failed\n", target->name, runs, files.size(), failures);
  return failures == 0 ? 0 : 1;
}
