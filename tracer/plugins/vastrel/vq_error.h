/* Error codes, their messages and the library's three ways to report. */
#ifndef VQ_ERROR_H
#define VQ_ERROR_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Codes below 1024 are errno values; the library's own codes start at 1024. */
enum {
  ERROR_IO_OPEN = 1024,
  ERROR_IO_WRITE,
  ERROR_IO_READ,
  ERROR_IO_FORMAT,
  ERROR_DATA_TYPE,
  ERROR_DATA_COMPTB,
  ERROR_MALLOC,
  ERROR_POINTER_NULL,
  ERROR_DATA_VALUE,
  ERROR_CODE_BUG,
  ERROR_NA_FUNC,
  EXCEPTION_THROWN,
  ERROR_UNKNOWN,
  ERROR_ASSERT_FAILED,
  ERROR_OBSOLETE_FUNC,
  ERROR_PART_FUNC,
  ERROR_UNTESTED_FUNC,
  TRACE_FLAG,
  ERROR_OTHER
};

/* Success result of routines that return a status. */
#define SUCCESS 0

/* The message of a code: libc's strerror text below 1024, the library's table from 1024 to 1041,
   "unidentified error" for every code from 1042 on. Constant storage, never freed. */
VQ_API const char *vq_errmsg(int error_type) VQ_NOEXCEPT;

/* The current errno: the code of the last vq_warn unless a libc call changed it since. */
VQ_API int Get_Error_Code(void) VQ_NOEXCEPT;

/* Writes "<type> occured: <msg>" and a newline to standard error. */
VQ_API void Print_Exception(const char *type, const char *msg) VQ_NOEXCEPT;

/* Writes "Program aborted because of an error: <message>" to standard error and aborts. */
VQ_API void vq_error(int error_type) VQ_NOEXCEPT __attribute__((noreturn));

/* Writes "Warning: <message>" to standard error and leaves the code in errno. */
VQ_API void vq_warn(int error_type) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
