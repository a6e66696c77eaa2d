/* Typed arrays of vq_uint16: a bare element buffer and a separate size_t length. Operations
   trust their arguments; in-place operations overwrite the first array and return it; arrays
   that an operation allocates are released by the caller with free. */
#ifndef VQ_U16ARRAY_H
#define VQ_U16ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Write the banner "\nError in vq_u16array:\n" ("\nWarning in vq_u16array:\n"), then msg as a printf format
   with arg, then a newline. The error reporter exits with status 1. */
VQ_API void u16array_error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));
VQ_API void u16array_warning(const char *msg, const char *arg) VQ_NOEXCEPT;

/* ---- Extrema ---- */


/* ---- Element-wise arithmetic ---- */


/* ---- Normalised-correlation formulas ---- */


/* ---- Sums, cumulative sums, centroids and similarity ---- */


/* ---- Two-dimensional box sums and box means ---- */


/* ---- Statistics ---- */


/* ---- Allocation and block copies ---- */


/* ---- Printing, binary array files and text loaders ---- */


/* ---- Sorting and search ---- */


/* ---- Correlation coefficients ---- */


/* ---- One-dimensional signal operations ---- */


VQ_EXTERN_C_END

#endif
