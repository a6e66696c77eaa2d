/* N-dimensional matrices of float: up to five dimension sizes and a dense element buffer with
   dimension 0 fastest (see vq_mxutils.h for subscripts and indices). The DMatrix, IMatrix and
   U8Matrix modules have the same operations under their own names; this header documents them.

   Records are pooled: Free_FMatrix keeps a record and its buffer on a process-global free list
   for the next Make, Copy or Load; Kill_FMatrix releases both. A record made here owns its buffer,
   which comes from the system allocator. Pools are unsynchronised.

   Operations trust their arguments except where a check is stated. Fatal errors of this module
   write "\nError in vq_fmatrix:\n", the message and a newline to standard error and exit with
   status 1; invalid sizes end the process through vq_mxutils ("Invalid dimension number",
   "Invalid dimension", "Subscript out of range"). Allocation failures end the process unless
   stated otherwise. */
#ifndef VQ_FMATRIX_H
#define VQ_FMATRIX_H

#include <stddef.h>

#include "vq_common.h"
#include "vq_mxutils.h"

VQ_EXTERN_C_BEGIN

/* ndim is 1 to 5 in a valid matrix (0 in a defaulted record); only the first ndim sizes count. */
typedef struct {
  ndim_type ndim;
  dim_type dim[5];
  float *array;
} FMatrix;

/* ---- Record, pool and construction ---- */

/* A pooled matrix of the given sizes with uninitialised elements (label "Make_FMatrix"); sizes
   beyond ndim are not set. Invalid sizes, or a byte size beyond 64 bits, end the process. */
VQ_API FMatrix *Make_FMatrix(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API FMatrix *Make_3d_FMatrix(dim_type width, dim_type height, dim_type depth) VQ_NOEXCEPT;

/* A fresh record, never from the free list: ndim 0, no buffer, capacity 0. */
VQ_API FMatrix *New_FMatrix(void) VQ_NOEXCEPT;

/* Sets ndim 0 and array null; frees nothing. */
VQ_API void Default_FMatrix(FMatrix *dm) VQ_NOEXCEPT;

/* Gives a record without a buffer one of new_asize bytes; a record with a buffer is unchanged. */
VQ_API void Set_FMatrix_Asize(FMatrix *fmatrix, size_t new_asize) VQ_NOEXCEPT;

/* A new pooled matrix with the same ndim, all five sizes and a copy of the elements. */
VQ_API FMatrix *Copy_FMatrix(const FMatrix *fmatrix) VQ_NOEXCEPT;

/* Copies src's elements into des's buffer, which must hold as many; des's record is unchanged. */
VQ_API void FMatrix_Copy(FMatrix *des, const FMatrix *src) VQ_NOEXCEPT;

/* Fits the buffer to exactly the matrix's byte size. */
VQ_API void Pack_FMatrix(FMatrix *fmatrix) VQ_NOEXCEPT;

/* Free returns the record with its buffer to the pool; Kill releases both; both do nothing for
   null. Usage counts records handed out and neither freed nor killed. */
VQ_API void Free_FMatrix(FMatrix *fmatrix) VQ_NOEXCEPT;
VQ_API void Kill_FMatrix(FMatrix *fmatrix) VQ_NOEXCEPT;
VQ_API int FMatrix_Usage(void) VQ_NOEXCEPT;

/* The box of sizes dim whose origin lies at the (signed) offset in dm's subscripts; elements
   outside dm are 0. Into out when it is not null (it must have dm's ndim and the sizes dim; this is
   not checked), else into a new matrix. Returns the result. */
VQ_API FMatrix *Crop_FMatrix(const FMatrix *dm, const int *offset, const dim_type *dim,
                             FMatrix *out) VQ_NOEXCEPT;

/* Copies src from src_offset to its far corner into des at des_offset. An offset outside its
   matrix ends the process; des must have src's ndim and room for the block (not checked). A
   one-dimensional src copies its one row. */
VQ_API void FMatrix_Copy_Block(FMatrix *des, const dim_type *des_offset, const FMatrix *src,
                               const dim_type *src_offset) VQ_NOEXCEPT;

/* ---- Printing and files ---- */

/* Prints the matrix to standard output with farray_print2 (one or two dimensions) or
   farray_print3 (three); four or five dimensions print each dim[0] x dim[1] plane after a line
   "Plane: " with its subscripts in dimensions 2 and up, each "%d ". Invalid sizes end the
   process. Always in the C locale. */
VQ_API void Print_FMatrix(const FMatrix *dm) VQ_NOEXCEPT;

/* Prints the box start..end (inclusive, clipped to the matrix) of a 3-D matrix: "plane %d\n", then
   each row's elements with "%.3f " and a newline, then an empty line. Another ndim ends the process
   with "FMatrix_Print_Part does not support dimension other than 3 currently."; a clipped lower
   corner beyond the matrix with "Subscript out of range". */
VQ_API void FMatrix_Print_Part(const FMatrix *dm, const dim_type *start,
                               const dim_type *end) VQ_NOEXCEPT;

/* Matrix file, native byte order: ndim (1 byte), ndim sizes (int32), the elements (float).
   FMatrix_Write ends the process with "Unable to open the file %s for writing." when the file
   cannot be opened (mode "wb+") and with "Unable to write the file %s." when a write or the
   close fails.
   FMatrix_Read returns a new pooled matrix. It ends the process with "Unable to open the file %s
   for reading." when the file cannot be opened, with the vq_mxutils messages for an invalid ndim
   or size, and with "Unable to read the file %s." when the file is shorter than
   1 + 4 ndim + 4 count bytes (checked before the matrix is made). */
VQ_API void FMatrix_Write(const char *filename, const FMatrix *dm) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Read(const char *filename) VQ_NOEXCEPT;

/* Pool dump, native byte order: the element byte size (uint64, from the sizes), ndim, three zero
   bytes, the five sizes (int32), the elements; mode "w+". 0 on success; 1 when the file cannot be
   opened or a write or the close fails. */
VQ_API int Save_FMatrix(FMatrix *fmatrix, const char *file_path) VQ_NOEXCEPT;

/* A new pooled matrix from a dump (the record keeps its own buffer). Null, with nothing
   allocated, when the file cannot be opened or is not exactly one consistent dump: every read
   complete, ndim 1 to 5, sizes at least 1, the byte size equal to count x 4 and to the data left
   in the file. */
VQ_API FMatrix *Load_FMatrix(const char *file_path) VQ_NOEXCEPT;

/* ---- Extrema, scaling, wrapping, views and constants ---- */

/* The largest element (the first in storage order among equals; a NaN at index 0 is returned);
   its subscripts go to sub when sub is not null. Invalid sizes end the process. */
VQ_API float FMatrix_Max(const FMatrix *dm, dim_type *sub) VQ_NOEXCEPT;

/* The largest element of the box start..end (inclusive), walked in storage order, the first among
   equals; its subscripts go to sub (required). Only start is checked ("Subscript out of range");
   end must lie inside the matrix and not below start. */
VQ_API float FMatrix_Max_P(const FMatrix *dm, const dim_type *start, const dim_type *end,
                           dim_type *sub) VQ_NOEXCEPT;

/* Sets to 0 the elements whose subscript in dimension 0, 1 or 2 is 0 (the faces at the origin).
   A matrix of fewer dimensions clears the faces it has (element 0 of a 1-D matrix, row 0 and
   column 0 of a 2-D one); one of four or five clears those faces within its first
   dim[0] x dim[1] x dim[2] elements. */
VQ_API void FMatrix_Clean_Edge(FMatrix *dm) VQ_NOEXCEPT;

/* Divides every non-zero element by the largest element (farray_divc) and returns that element;
   a largest element of 0 gives farray_divc's "Divide by zero" warning. */
VQ_API float FMatrix_Scale(FMatrix *dm) VQ_NOEXCEPT;

/* New pooled matrices from a buffer and ndim sizes passed as int after ndim. farray2fmatrix adopts
   array (from malloc; Kill_FMatrix frees it, Free_FMatrix keeps it for the pool). darray2fmatrix
   copies array's values, each rounded to the nearest float, into a buffer of its own and returns
   null, taking no record, when that buffer cannot be allocated. Invalid sizes end the process. */
VQ_API FMatrix *farray2fmatrix(float *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API FMatrix *darray2fmatrix(const double *array, ndim_type ndim, ...) VQ_NOEXCEPT;

/* A record by value that views array with ndim sizes passed as int; it owns nothing and must never
   be freed or killed. Nothing is validated; at most five sizes are read. */
VQ_API FMatrix FMatrix_View_Array(float *array, ndim_type ndim, ...) VQ_NOEXCEPT;

/* Sets every element to 0. */
VQ_API void FMatrix_Set_Zero(FMatrix *dm) VQ_NOEXCEPT;

/* New matrices with every element equal to value, 0 or 1. */
VQ_API FMatrix *Constant_FMatrix(const dim_type *dim, ndim_type ndim, float value) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Zeros(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Ones(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;

/* ---- Arithmetic, partial differences and thresholds ---- */

/* Element-wise dm1 = dm1 op dm2 with the farray operations (farray_div writes 0 where the divisor
   is 0 and warns once; max2 and min2 keep dm1's element when either is NaN); returns dm1.
   Operands of different ndim or sizes end the process with "Unmatched matrix size in
   FMatrix_Add" (the operation's own name), nothing changed. */
VQ_API FMatrix *FMatrix_Add(FMatrix *dm1, const FMatrix *dm2) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Sub(FMatrix *dm1, const FMatrix *dm2) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Mul(FMatrix *dm1, const FMatrix *dm2) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Div(FMatrix *dm1, const FMatrix *dm2) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Max2(FMatrix *dm1, const FMatrix *dm2) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Min2(FMatrix *dm1, const FMatrix *dm2) VQ_NOEXCEPT;

/* In place: adds or subtracts d, squares, takes signed square roots (with farray_sqrt's warnings),
   negates (flipping the sign bit, so 0 becomes -0); each returns dm1. */
VQ_API FMatrix *FMatrix_Addc(FMatrix *dm1, float d) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Subc(FMatrix *dm1, float d) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Sqr(FMatrix *dm1) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Sqrt(FMatrix *dm1) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Negative(FMatrix *dm) VQ_NOEXCEPT;

/* Partial difference of dm along dimension dim with unit spacing: v(1) - v(0) at the first
   element of a line, (v(j+1) - v(j-1)) / 2 inside, v(L-1) - v(L-2) at the last, in float. Into
   result (dm's sizes, never dm itself) or, when it is null, a new matrix; returns it. A line of
   one element, or dim not below ndim, gives zeros. */
VQ_API FMatrix *FMatrix_Partial_Diff(const FMatrix *dm, ndim_type dim,
                                     FMatrix *result) VQ_NOEXCEPT;

/* Elements x <= threshold (Threshold) or |x| <= threshold (Abs_Threshold) become 0; NaN stays. */
VQ_API void FMatrix_Threshold(FMatrix *dm, float threshold) VQ_NOEXCEPT;
VQ_API void FMatrix_Abs_Threshold(FMatrix *dm, float threshold) VQ_NOEXCEPT;

/* ---- Block sums and means ---- */

/* Full-frame box sums: for a matrix of sizes n[k] and a box of bdim[k] (at least 1), the result
   has sizes n[k] + bdim[k] - 1 and its element q is the sum of the input elements p with
   q[k] - bdim[k] + 1 <= p[k] <= q[k] (the box ends at q; positions outside the matrix add
   nothing). Separable running sums, a constant cost per element whatever the box; sums are in
   the element type (IMatrix wraps on overflow, U8Matrix at 256). Into dm2, or a new matrix when
   dm2 is null; returns it. A matrix of more than 3 dimensions writes "FMatrix_Blocksum does not
   support dimension greater than 3 currently." (no line end) and aborts with ERROR_DATA_TYPE;
   invalid sizes of dm or bdim, or a result size beyond the int range, end the process
   (vq_mxutils, "Invalid dimension"); a given dm2 of another ndim ends
   with "Matrix dimension error.", of other sizes with "Matrix size error.". */
VQ_API FMatrix *FMatrix_Blocksum(const FMatrix *dm, const dim_type *bdim, FMatrix *dm2) VQ_NOEXCEPT;

/* The full-frame sums at positions start[k]..end[k] (inclusive) of a 3-D matrix, in a new matrix
   of sizes end[k] - start[k] + 1, by running sums along x: a full box sum at each row start, then
   entering minus leaving column sums. Another ndim ends the process with "FMatrix_Blocksum_Part
   does not support dimension other than 3 currently.". A position outside the full frame gives 0,
   the sum of zero padding, as FMatrix_Blocksum_Part2 does, instead of reading outside dm. */
VQ_API FMatrix *FMatrix_Blocksum_Part(const FMatrix *dm, const dim_type *bdim, const dim_type *start,
                                      const dim_type *end) VQ_NOEXCEPT;

/* The same values for a 1-, 2- or 3-D matrix by composition: dm cropped with zero padding to the
   positions' boxes, FMatrix_Blocksum of that, and the crop of those sums (float sums may differ
   from FMatrix_Blocksum_Part's in rounding). A new matrix. */
VQ_API FMatrix *FMatrix_Blocksum_Part2(const FMatrix *dm, const dim_type *bdim, const dim_type *start,
                                       const dim_type *end) VQ_NOEXCEPT;

/* Full-frame box means: each box sum divided by the number of input elements inside its box (the
   product of the per-dimension coverage counts, in 64 bits), in float (double for DMatrix; for
   IMatrix and U8Matrix integer division truncating toward zero). itype 0: dm is the input and a
   new matrix of means is returned, dm unchanged. Otherwise dm holds full-frame sums of an input of
   sizes dm->dim[k] - bdim[k] + 1 and is divided in place and returned. 1- and 2-D matrices are
   accepted, absent dimensions counting as size 1. */
VQ_API FMatrix *FMatrix_Blockmean(FMatrix *dm, const dim_type *bdim, int itype) VQ_NOEXCEPT;

/* The means at full-frame positions start[k]..end[k]. itype 0: dm is a 3-D input (another ndim
   ends the process as FMatrix_Blocksum_Part does) and a new matrix is returned; dim is not read.
   Otherwise dm holds the partial sums of an input of sizes dim and is divided in place and
   returned; it may have 1 to 3 dimensions, absent ones counting as size 1. Where a position lies
   outside the full frame (a coverage count below 1) the mean is 0 instead of a division by it. */
VQ_API FMatrix *FMatrix_Blockmean_Part(FMatrix *dm, const dim_type *dim, const dim_type *bdim,
                                       const dim_type *start, const dim_type *end, int itype) VQ_NOEXCEPT;

/* ---- Eigen-analysis of symmetric 3x3 matrix fields ---- */

/* A field of symmetric matrices [[a, d, e], [d, b, f], [e, f, c]] is held as six matrices, element
   i of each belonging to one matrix; (a, b, c, d, e, f) = (xx, yy, zz, xy, xz, yz). Each operation
   is one pass over a's Matrix_Size elements into result, or into a new matrix of a's sizes when
   result is null (the curvature: of xx's), and returns it. Nothing is checked: every input and a
   given result must hold as many elements. Arithmetic in float: sums and products of elements
   in float in the written order; the term 2def in double and the determinant accumulated in
   double (DMatrix: all double; IMatrix and U8Matrix: int wrapping, 2def and the determinant in
   double, values stored truncated toward zero, U8Matrix keeping the low 8 bits).

   Coeff2: the trace I1 = (a + b) + c. Coeff1: I2 = ((ab + bc) + ca) - ee - dd - ff. Coeff0: the
   determinant I3 = ((2de)f + abc) - aff - cdd - bee.
   Coeffd: where I1 < 0 and I2 (stored) > 0, I2 / (Cube_Root(|I3|) + 1), else 0.
   Solution_Score: 0 where I1 >= 0; otherwise, with the eigenvalues from Solve_Cubic and l1 the
   largest: sqrt(l2 l3) + l1 when l2, l3 < 0 and l1 <= 0; sqrt(l2 l3) - l1 / 2 when l2, l3 < 0 and
   l1 > 0 (the square root stored in the element type before the addition); l1 when one of l2, l3
   is >= 0 (so about 1 for diagonal (-6, 1, 1)); never below 0; 0 where no root is found.
   Curvature: -(xx / (1 + x^2)^(3/2) + yy / (1 + y^2)^(3/2) + zz / (1 + z^2)^(3/2)), each term
   added to the stored value, then negated with FMatrix_Negative (U8Matrix wraps).
   Coeffd and Curvature read inputs after storing an element: their result must not be an input.
   Solution_Score reads all of an element's inputs first: its result may be one of them. */
VQ_API FMatrix *FMatrix_Eigen3_Coeff2(const FMatrix *a, const FMatrix *b, const FMatrix *c,
                                      FMatrix *result) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Eigen3_Coeff1(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d,
                                      const FMatrix *e, const FMatrix *f, FMatrix *result) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Eigen3_Coeff0(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d,
                                      const FMatrix *e, const FMatrix *f, FMatrix *result) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Eigen3_Coeffd(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d,
                                      const FMatrix *e, const FMatrix *f, FMatrix *result) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Eigen3_Solution_Score(const FMatrix *a, const FMatrix *b, const FMatrix *c,
                                              const FMatrix *d, const FMatrix *e, const FMatrix *f,
                                              FMatrix *result) VQ_NOEXCEPT;
VQ_API FMatrix *FMatrix_Eigen3_Curvature(const FMatrix *xx, const FMatrix *yy, const FMatrix *zz,
                                         const FMatrix *x, const FMatrix *y, const FMatrix *z,
                                         FMatrix *result) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
