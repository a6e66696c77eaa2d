#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_targets.hpp"

namespace vq_fuzz {
namespace {

std::vector<Named_Target> &registry()
{
  static std::vector<Named_Target> targets;
  return targets;
}

}  // namespace

int register_target(const char *name, Target run, bool forked)
{
  registry().push_back({name, run, forked});
  return 0;
}

const Named_Target *find_target(const char *name)
{
  for (const Named_Target &t : registry()) {
    if (strcmp(t.name, name) == 0) {
      return &t;
    }
  }
  return nullptr;
}

bool write_input(const char *path, const uint8_t *data, size_t size)
{
  // A new file each time: truncating one in place makes ext4 flush it on close, which made every
  // input wait for the disk.
  remove(path);
  FILE *fp = fopen(path, "wb");
  if (fp == nullptr) {
    return false;
  }
  // An empty input may come with a null pointer, which fwrite must not be handed.
  const bool ok = size == 0 || fwrite(data, 1, size, fp) == size;
  return fclose(fp) == 0 && ok;
}

namespace {
bool g_may_fork = true;
}

bool may_fork() { return g_may_fork; }

void forbid_forking() { g_may_fork = false; }

void exit_plainly_in_child()
{
  // libFuzzer's handler would turn the library's abort into a crash report of its own.
  signal(SIGABRT, SIG_DFL);
  on_exit(
      [](int status, void *) {
        fflush(nullptr);
        _exit(status);
      },
      nullptr);
}

}  // namespace vq_fuzz
