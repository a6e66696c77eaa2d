// Targets that fail on purpose, for the tests that both modes see a sanitizer's report from the
// fuzzer's own process and from a forked child, and a forked child that never ends; and slow
// targets, for the test that a replay cut short by its time budget fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "fuzz_targets.hpp"

namespace {

int read_past_the_end(const uint8_t *data, size_t size)
{
  char *copy = static_cast<char *>(malloc(size + 1));
  if (size > 0) {
    memcpy(copy, data, size);
  }
  volatile char past_the_end = copy[size + 1];
  (void)past_the_end;
  free(copy);
  return 0;
}

}  // namespace

VQ_FUZZ_TARGET(selftest_overflow) { return read_past_the_end(data, size); }

VQ_FUZZ_TARGET_FORKED(selftest_overflow_forked) { return read_past_the_end(data, size); }

VQ_FUZZ_TARGET_FORKED(selftest_hang_forked)
{
  (void)data;
  (void)size;
  for (;;) {
    sleep(1);
  }
}

// 20 ms an input, at the least: a replay of many inputs cannot end within a budget of a second.
VQ_FUZZ_TARGET(selftest_slow)
{
  (void)data;
  (void)size;
  usleep(20000);
  return 0;
}

VQ_FUZZ_TARGET_FORKED(selftest_slow_forked)
{
  (void)data;
  (void)size;
  usleep(20000);
  return 0;
}
