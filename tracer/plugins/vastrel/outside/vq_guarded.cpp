/*
 * Wraps malloc, realloc and fopen so that a null result goes to module_exit under the caller's
 * label.
 */
#include "vq_guarded.h"

#include <cerrno>
#include <cstdlib>

#include "vqp_error.hpp"

extern "C" void *Guarded_Malloc(size_t size, const char *routine) noexcept
{
  void *p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    vq::module_exit(routine, "Out of memory");
  }
  return p;
}

extern "C" void *Guarded_Realloc(void *p, size_t size, const char *routine) noexcept
{
  // Size 0 becomes 1 because realloc with size 0 may free p and return null, which would look like
  // a failure.
  void *q = realloc(p, size == 0 ? 1 : size);
  if (q == nullptr) {
    vq::module_exit(routine, "Out of memory");
  }
  return q;
}

extern "C" FILE *Guarded_Fopen(const char *path, const char *mode, const char *routine) noexcept
{
  FILE *fp = fopen(path, mode);
  if (fp == nullptr) {
    vq::module_exit(routine, "Cannot open file %s", path);
  }
  return fp;
}

extern "C" const char *Program_Name(void) noexcept { return program_invocation_short_name; }
