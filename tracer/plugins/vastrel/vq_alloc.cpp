#include "vq_alloc.h"

#include <cstdlib>

#include "vqp_error.hpp"

extern "C" void *Guarded_Calloc(size_t count, size_t size, const char *routine) noexcept
{
  // calloc checks count * size for overflow itself; a zero size still yields a live block.
  void *p = (count == 0 || size == 0) ? calloc(1, 1) : calloc(count, size);
  if (p == nullptr) {
    vq::module_exit(routine, "Out of memory");
  }
  return p;
}
