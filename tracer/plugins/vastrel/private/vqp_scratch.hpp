// File-scope work buffers of the low-level numerical modules: they grow by a fixed rule, are
// never shrunk and never freed.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vq_guarded.h"

namespace vq {

template <typename T>
struct Scratch {
  T *data = nullptr;
  int64_t capacity = 0;
};

// When `need` entries are asked for and need >= capacity, the capacity becomes
// (int64)(need * 1.2 + slack) and the buffer is reallocated under the program's name. A size
// whose bytes do not fit reaches Guarded_Realloc as SIZE_MAX, so it ends in its out-of-memory exit.
template <typename T>
T *scratch_reserve(Scratch<T> &s, int64_t need, int slack) noexcept
{
  if (need >= s.capacity) {
    const double want = static_cast<double>(need) * 1.2 + slack;
    uint64_t bytes = SIZE_MAX;
    if (want < 9.0e18) {
      s.capacity = static_cast<int64_t>(want);
      if (__builtin_mul_overflow(static_cast<uint64_t>(s.capacity), sizeof(T), &bytes)) {
        bytes = SIZE_MAX;
      }
    }
    s.data = static_cast<T *>(Guarded_Realloc(s.data, bytes, Program_Name()));
  }
  return s.data;
}

}  // namespace vq
