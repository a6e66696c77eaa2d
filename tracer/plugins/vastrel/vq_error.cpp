/*
 * Turns a numeric code into text through vq_errmsg, which both vq_error and vq_warn print to
 * standard error. vq_error then aborts the process, while vq_warn returns and leaves the code in
 * errno, where Get_Error_Code reads it.
 */
#include "vq_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *Error_Msg[] = {
  "file open error",
  "write file error",
  "read file error",
  "file format error",
  "data type error",
  "incompatible data",
  "memory allocation error",
  "null pointer error",
  "data value error",
  "possible bug in the code",
  "unavaible function",
  "exception thrown",
  "unknown error",
  "assertion failed",
  "obsolete function",
  "function under development",
  "untested function",
  "tracing message",
  "unidentified error",
};
// 1042 - 1024 + 1 gives 19 strings. Only the count is checked, not the order, so a new code needs
// its string at the same position as in the enum.
static_assert(sizeof(Error_Msg) / sizeof(Error_Msg[0]) == ERROR_OTHER - ERROR_IO_OPEN + 1);

}  // namespace

extern "C" const char *vq_errmsg(int error_type) noexcept
{
  if (error_type < ERROR_IO_OPEN) {
    return strerror(error_type);
  }
  if (error_type < ERROR_OTHER) {
    // Code 1026 gives index 2, "read file error".
    return Error_Msg[error_type - ERROR_IO_OPEN];
  }
  return Error_Msg[ERROR_OTHER - ERROR_IO_OPEN];
}

extern "C" int Get_Error_Code(void) noexcept { return errno; }

extern "C" void Print_Exception(const char *type, const char *msg) noexcept
{
  fprintf(stderr, "%s occured: %s\n", type, msg);
}

extern "C" void vq_error(int error_type) noexcept
{
  fprintf(stderr, "Program aborted because of an error: %s\n", vq_errmsg(error_type));
  abort();
}

extern "C" void vq_warn(int error_type) noexcept
{
  fprintf(stderr, "Warning: %s\n", vq_errmsg(error_type));
  // Stored after fprintf, which may itself change errno.
  errno = error_type;
}
