/* Guarded allocation and file opening: each returns what was asked for or ends the process with
   exit status 1 after a message that names the routine label. Callers never test the result. */
#ifndef VQ_GUARDED_H
#define VQ_GUARDED_H

#include <stdio.h>

#include "vq_alloc.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* At least size bytes (never null, also for size 0), released with free. Failure writes
   "\nError in <routine>:\n   Out of memory\n" to standard error and exits with status 1. */
VQ_API void *Guarded_Malloc(size_t size, const char *routine) VQ_NOEXCEPT;

/* p resized to size bytes, contents kept up to the smaller size; a null p allocates. The result
   replaces p. Never null; failure ends the process as Guarded_Malloc does. */
VQ_API void *Guarded_Realloc(void *p, size_t size, const char *routine) VQ_NOEXCEPT;

/* An open stream, closed by the caller with fclose. Failure writes "\nError in <routine>:\n   Cannot
   open file <path>\n" to standard error and exits with status 1. */
VQ_API FILE *Guarded_Fopen(const char *path, const char *mode, const char *routine) VQ_NOEXCEPT;

/* The running program's short name; constant storage, used as a routine label. */
VQ_API const char *Program_Name(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
