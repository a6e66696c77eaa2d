// The libFuzzer entry: one program for every target, chosen by the environment variable
// VQ_FUZZ_TARGET. A target that reports a broken invariant ends the run as a crash would.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (g_target->run(data, size) != 0) {
    fprintf(stderr, "%s: invariant broken\n", g_target->name);
    abort();
  }
  return 0;
}
