// Transparent huge pages for large buffers, as numpy asks for its arrays of 4 MiB and more.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace vq {

// Advises huge pages on the 2 MiB-aligned interior of a block of at least 4 MiB. A fresh output
// that is written once from start to end otherwise spends most of its time in 4 KiB page faults
// (about 10 µs each on a virtual machine); scattered reads spend it in page walks. Advice only: a
// failure changes nothing.
inline void advise_huge_pages(void *p, size_t bytes) noexcept
{
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  if (bytes < 2 * huge) {
    return;
  }
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
  if (end > begin) {
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
  }
}

}  // namespace vq
