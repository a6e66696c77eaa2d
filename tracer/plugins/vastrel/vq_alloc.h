/* Guarded zeroed allocation: returns the memory or ends the process naming the routine. */
#ifndef VQ_ALLOC_H
#define VQ_ALLOC_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* count x size bytes set to zero, released with free. On failure writes "\nError in <routine>:\n",
   "   Out of memory" and a newline to standard error and exits with status 1. Never null, also for
   a zero size. */
VQ_API void *Guarded_Calloc(size_t count, size_t size, const char *routine) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
