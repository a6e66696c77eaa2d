// The library's error machinery for module code: the fatal path (vq_error), the banner reporters of
// the low-level and typed modules, and the recoverable "routine: detail" path.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vq_error.h"

namespace vq {

// Writes the banner as it stands, then `fmt` formatted with the arguments, then a newline.
inline void vreport_banner(const char *banner, const char *fmt, va_list ap) noexcept
{
  fputs(banner, stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
}

// "\nError in <module>:\n" reporters of the typed-array and matrix modules: they end the process
// with exit status 1.
[[noreturn]] inline void banner_error(const char *banner, const char *fmt, ...) noexcept
    __attribute__((format(printf, 2, 3)));
[[noreturn]] inline void banner_error(const char *banner, const char *fmt, ...) noexcept
{
  va_list ap;
  va_start(ap, fmt);
  vreport_banner(banner, fmt, ap);
  va_end(ap);
  exit(1);
}

inline void banner_warning(const char *banner, const char *fmt, ...) noexcept
    __attribute__((format(printf, 2, 3)));
inline void banner_warning(const char *banner, const char *fmt, ...) noexcept
{
  va_list ap;
  va_start(ap, fmt);
  vreport_banner(banner, fmt, ap);
  va_end(ap);
}

// The low-level image library's exit path: "\nError in <module>:\n   <message>\n", exit status 1.
[[noreturn]] inline void module_exit(const char *module, const char *fmt, ...) noexcept
    __attribute__((format(printf, 2, 3)));
[[noreturn]] inline void module_exit(const char *module, const char *fmt, ...) noexcept
{
  va_list ap;
  va_start(ap, fmt);
  fprintf(stderr, "\nError in %s:\n   ", module);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(1);
}

// The low-level modules' plain exit path: the message as it stands on standard error, exit status 1.
[[noreturn]] inline void message_exit(const char *message) noexcept
{
  fputs(message, stderr);
  exit(1);
}

// Recoverable failure: "<category>: <detail>\n" on standard error, then vq_warn(code). The caller
// returns its failure value (null, 0 or -1) right after.
inline void recoverable(const char *category, const char *detail, int code = EXCEPTION_THROWN) noexcept
{
  fprintf(stderr, "%s: %s\n", category, detail);
  vq_warn(code);
}

// The number a C caller passed for an enumeration, read as the integer it is: C lets any int
// through, while C++ may not even load an enumeration whose value lies outside its enumerators'
// range. Check it against the enumerators before the parameter is used as the enumeration.
template <typename E>
inline long long caller_enum(const E &e) noexcept
{
  static_assert(std::is_enum_v<E>);
  std::underlying_type_t<E> v;
  memcpy(&v, &e, sizeof v);
  return static_cast<long long>(v);
}

}  // namespace vq
