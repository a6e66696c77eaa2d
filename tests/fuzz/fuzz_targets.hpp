// Fuzz targets over the library's file readers. Each takes the bytes of one file, lets the reader
// loose on them and releases whatever it returned; the sanitizers turn any out-of-bounds access or
// leak into a failure. A target returns 0, or -1 when it found a broken invariant of its own.
//
// Targets live in tests/fuzz/fuzz_<area>.cpp and register themselves by name:
//   VQ_FUZZ_TARGET(tiff_lzw) { ...; return 0; }
// A target over a reader that may end the process by design (a guarded allocation refused, the
// library's abort) registers with VQ_FUZZ_TARGET_FORKED: both the replay and the libFuzzer entry
// then run its inputs in child processes, where a clean exit or an abort counts as a rejection and
// a sanitizer report (exit status 86, set by both) as a failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq_fuzz {

using Target = int (*)(const uint8_t *data, size_t size);

struct Named_Target {
  const char *name;
  Target run;
  bool forked;  // each input runs in a child process: the reader may end the process by design
};

// Registers a target; returns a dummy so that registration can initialise a static.
int register_target(const char *name, Target run, bool forked = false);

// The registered target of that name, or null.
const Named_Target *find_target(const char *name);

// Writes the bytes to a scratch file in the working directory for readers that take a path.
bool write_input(const char *path, const uint8_t *data, size_t size);

// Whether every directory of a TIFF (lsm 0) or LSM (lsm 1) file reads and decodes without ending the
// process; *bytes receives the decoded size, or a size above the limit once the decoding passed it.
bool every_directory_decodes(const char *path, int lsm, size_t *bytes, size_t limit);

// Whether a target may fork a child of its own. Not inside libFuzzer: a child forked from the
// running fuzzer may inherit a sanitizer allocator lock in the taken state (its forked targets get
// their children from a helper process instead).
bool may_fork();
void forbid_forking();

// Called first in a forked child: its exit() then ends it at once with the status given, before
// any exit hook of the parent's (libFuzzer turns exit() into a report of its own).
void exit_plainly_in_child();

}  // namespace vq_fuzz

#define VQ_FUZZ_TARGET_WITH(name, forked)                                                  \
  static int vq_fuzz_##name(const uint8_t *data, size_t size);                             \
  [[maybe_unused]] static const int vq_fuzz_reg_##name =                                   \
      vq_fuzz::register_target(#name, vq_fuzz_##name, forked);                             \
  static int vq_fuzz_##name(const uint8_t *data, size_t size)

#define VQ_FUZZ_TARGET(name) VQ_FUZZ_TARGET_WITH(name, false)
#define VQ_FUZZ_TARGET_FORKED(name) VQ_FUZZ_TARGET_WITH(name, true)
