/* Arithmetic on lists of dimension sizes: validation, element counts, subscript and linear-index
   conversion, comparison, and the overlap of a box sliding over a matrix in the full correlation
   frame (a matrix of size dim and a box of size bdim have dim + bdim - 1 positions per dimension;
   at position p the box covers the matrix positions p - bdim + 1 to p that exist).

   Dimension 0 is the fastest: subscripts (s0, ..., s(n-1)) have the linear index
   s0 + dim[0] * (s1 + dim[1] * (s2 + ...)). Indices and element counts are 64-bit.

   Every failure is fatal: "\nError in vq_mxutils:\n", the message and a newline on standard error,
   then exit status 1. */
#ifndef VQ_MXUTILS_H
#define VQ_MXUTILS_H

#include <stddef.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Number of dimensions, valid from 1 to 5, and the size of one dimension, valid from 1 up. */
typedef vq_uint8 ndim_type;
typedef ndim_type ndim_t;
typedef int dim_type;
typedef dim_type dim_t;

/* Writes the module's banner, msg as a printf format with arg, and a newline to standard error,
   then exits with status 1. */
VQ_API void Matrix_Error(const char *msg, const char *arg) VQ_NOEXCEPT __attribute__((noreturn));

/* Returns only when 1 <= ndim <= 5 and each of the ndim sizes is at least 1. Otherwise: for ndim,
   the warning of ERROR_DATA_VALUE and then "Invalid dimension number"; for the first size below 1,
   "Invalid dimension". */
VQ_API void Check_Matrix(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;

/* Check_Matrix, then the product of the ndim sizes. A product that does not fit in 64 bits ends the
   process with "Invalid dimension", as any other impossible size does. */
VQ_API size_t Matrix_Size(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;

/* Product of dim[start] to dim[end] inclusive (1 when start > end); nothing is validated. */
VQ_API size_t Matrix_Subsize(const dim_type *dim, ndim_type start, ndim_type end) VQ_NOEXCEPT;

/* Linear index of the subscripts sub. A subscript outside 0..dim[k]-1, looked for from the last
   dimension down, ends the process with "Subscript out of range". */
VQ_API size_t Sub_To_Ind(const dim_type *dim, ndim_type ndim, const dim_type *sub) VQ_NOEXCEPT;

/* Writes the ndim subscripts of index into sub. An index not below the element count (a 64-bit
   product of the sizes, which are not validated) ends the process with "Index out of range:
   ind2sub". */
VQ_API void Ind_To_Sub(const dim_type *dim, ndim_type ndim, size_t index, dim_type *sub) VQ_NOEXCEPT;

/* dim[i] = idim[i] for i below ndim, negative values becoming 0. */
VQ_API void Translate_Intdim(const int *idim, dim_type *dim, int ndim) VQ_NOEXCEPT;

/* Prints each size with "%d " and then a newline to standard output. */
VQ_API void Print_Dim(const dim_t *dim, ndim_t ndim) VQ_NOEXCEPT;

/* 1 when ndim1 and ndim2 differ; else 2 when one of the sizes differs; else 0. */
VQ_API int Compare_Dim(const dim_type *dim1, ndim_type ndim1, const dim_type *dim2,
                       ndim_type ndim2) VQ_NOEXCEPT;

/* For a box of size bdim at position offset of the full frame, the pairs (first, last) of the
   covered box indices (op1[2k], op1[2k+1]) and matrix positions (op2[2k], op2[2k+1]) in every
   dimension k; box index = matrix position - offset + bdim - 1. */
VQ_API void Matrix_Overlap(const dim_type *dim, const dim_type *bdim, const dim_type *offset,
                           ndim_type ndim, dim_type *op1, dim_type *op2) VQ_NOEXCEPT;

/* A new array (release it with free; null when it cannot be allocated) holding, for every position
   of the area start..end (inclusive) of the full frame, in storage order, the number of matrix
   elements that the box covers there: the box sum of an all-ones matrix. A null start means 0 and
   a null end dim[k] - 1 in every dimension. An empty or inverted area ends the process with
   "Invalid dimension". A position outside the full frame covers nothing and gives 0, and a count
   beyond the range of int is stored as INT_MAX. */
VQ_API dim_type *Get_Area_Part(const dim_type *bdim, const dim_type *dim, const dim_type *start,
                               const dim_type *end, ndim_type ndim) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
