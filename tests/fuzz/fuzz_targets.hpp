// Fuzz targets over the library's file readers. Each takes the bytes of one file, lets the reader
// loose on them and releases whatever it returned; the sanitizers turn any out-of-bounds access or
// leak into a failure. A target returns 0, or -1 when it found a broken invariant of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq_fuzz {

using Target = int (*)(const uint8_t *data, size_t size);

struct Named_Target {
  const char *name;
  Target run;
};

// Every target, by name.
extern const Named_Target targets[];
extern const size_t target_count;

}  // namespace vq_fuzz
