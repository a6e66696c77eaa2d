/* Extrema of plain arrays and small integer utilities. */
#ifndef VQ_MATH_LIB_H
#define VQ_MATH_LIB_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Smallest (largest) of the length elements, the first one found on ties. A length of 0 or less
   writes "Invalid array length in <name>\n" (with the function's name) to standard error and
   returns 0. NaN elements are never chosen unless the first element is NaN. */
VQ_API int minint(const int *array, long length) VQ_NOEXCEPT;
VQ_API int maxint(const int *array, long length) VQ_NOEXCEPT;
VQ_API double mindouble(const double *array, long length) VQ_NOEXCEPT;
VQ_API double maxdouble(const double *array, long length) VQ_NOEXCEPT;
VQ_API float minfloat(const float *array, long length) VQ_NOEXCEPT;
VQ_API float maxfloat(const float *array, long length) VQ_NOEXCEPT;
VQ_API long minlong(const long *array, long length) VQ_NOEXCEPT;
VQ_API long maxlong(const long *array, long length) VQ_NOEXCEPT;

/* 1, 0 or -1 by the sign of x. */
VQ_API int signint(int x) VQ_NOEXCEPT;

/* Exchanges *x and *y. */
VQ_API void switchint(int *x, int *y) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
