/* N-dimensional matrices of vq_uint8. Every operation behaves as its FMatrix namesake documented in
   vq_fmatrix.h, with 8-bit unsigned elements and the u8array operations; the differences:
   - fatal errors of this module begin with "\nError in vq_u8matrix:\n" and name the U8Matrix
     operations;
   - results keep their low 8 bits: sums and differences wrap modulo 256, U8Matrix_Negative turns
     x into (256 - x) mod 256, U8Matrix_Partial_Diff subtracts in int, halves as IMatrix does and
     keeps the low 8 bits (5, 2 give 253, 253);
   - U8Matrix_Scale divides with truncation and leaves the elements when the largest is 0, after
     the warning; thresholds compare unsigned;
   - U8Matrix_Print_Part prints "%u "; files and dumps hold 1 byte per element;
   - u8array2u8matrix adopts a vq_uint8 buffer (from malloc); there is no converting wrapper and
     no U8Matrix_Abs_Threshold. */
#ifndef VQ_U8MATRIX_H
#define VQ_U8MATRIX_H

#include <stddef.h>

#include "vq_common.h"
#include "vq_mxutils.h"

VQ_EXTERN_C_BEGIN

/* The record of FMatrix with vq_uint8 elements. */
typedef struct {
  ndim_type ndim;
  dim_type dim[5];
  vq_uint8 *array;
} U8Matrix;

/* ---- Record, pool and construction ---- */

VQ_API U8Matrix *Make_U8Matrix(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API U8Matrix *Make_3d_U8Matrix(dim_type width, dim_type height, dim_type depth) VQ_NOEXCEPT;
VQ_API U8Matrix *New_U8Matrix(void) VQ_NOEXCEPT;
VQ_API void Default_U8Matrix(U8Matrix *dm) VQ_NOEXCEPT;
VQ_API void Set_U8Matrix_Asize(U8Matrix *u8matrix, size_t new_asize) VQ_NOEXCEPT;
VQ_API U8Matrix *Copy_U8Matrix(const U8Matrix *u8matrix) VQ_NOEXCEPT;
VQ_API void U8Matrix_Copy(U8Matrix *des, const U8Matrix *src) VQ_NOEXCEPT;
VQ_API void Pack_U8Matrix(U8Matrix *u8matrix) VQ_NOEXCEPT;
VQ_API void Free_U8Matrix(U8Matrix *u8matrix) VQ_NOEXCEPT;
VQ_API void Kill_U8Matrix(U8Matrix *u8matrix) VQ_NOEXCEPT;
VQ_API int U8Matrix_Usage(void) VQ_NOEXCEPT;
VQ_API U8Matrix *Crop_U8Matrix(const U8Matrix *dm, const int *offset, const dim_type *dim,
                               U8Matrix *out) VQ_NOEXCEPT;
VQ_API void U8Matrix_Copy_Block(U8Matrix *des, const dim_type *des_offset, const U8Matrix *src,
                                const dim_type *src_offset) VQ_NOEXCEPT;

/* ---- Printing and files ---- */

VQ_API void Print_U8Matrix(const U8Matrix *dm) VQ_NOEXCEPT;
VQ_API void U8Matrix_Print_Part(const U8Matrix *dm, const dim_type *start,
                                const dim_type *end) VQ_NOEXCEPT;
VQ_API void U8Matrix_Write(const char *filename, const U8Matrix *dm) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Read(const char *filename) VQ_NOEXCEPT;
VQ_API int Save_U8Matrix(U8Matrix *u8matrix, const char *file_path) VQ_NOEXCEPT;
VQ_API U8Matrix *Load_U8Matrix(const char *file_path) VQ_NOEXCEPT;

/* ---- Extrema, scaling, wrapping, views and constants ---- */

VQ_API vq_uint8 U8Matrix_Max(const U8Matrix *dm, dim_type *sub) VQ_NOEXCEPT;
VQ_API vq_uint8 U8Matrix_Max_P(const U8Matrix *dm, const dim_type *start, const dim_type *end,
                               dim_type *sub) VQ_NOEXCEPT;
VQ_API void U8Matrix_Clean_Edge(U8Matrix *dm) VQ_NOEXCEPT;
VQ_API vq_uint8 U8Matrix_Scale(U8Matrix *dm) VQ_NOEXCEPT;
VQ_API U8Matrix *u8array2u8matrix(vq_uint8 *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API U8Matrix U8Matrix_View_Array(vq_uint8 *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API void U8Matrix_Set_Zero(U8Matrix *dm) VQ_NOEXCEPT;
VQ_API U8Matrix *Constant_U8Matrix(const dim_type *dim, ndim_type ndim, vq_uint8 value) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Zeros(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Ones(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;

/* ---- Arithmetic, partial differences and thresholds ---- */

VQ_API U8Matrix *U8Matrix_Add(U8Matrix *dm1, const U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Sub(U8Matrix *dm1, const U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Mul(U8Matrix *dm1, const U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Div(U8Matrix *dm1, const U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Max2(U8Matrix *dm1, const U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Min2(U8Matrix *dm1, const U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Addc(U8Matrix *dm1, vq_uint8 d) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Subc(U8Matrix *dm1, vq_uint8 d) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Sqr(U8Matrix *dm1) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Sqrt(U8Matrix *dm1) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Negative(U8Matrix *dm) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Partial_Diff(const U8Matrix *dm, ndim_type dim,
                                       U8Matrix *result) VQ_NOEXCEPT;
VQ_API void U8Matrix_Threshold(U8Matrix *dm, vq_uint8 threshold) VQ_NOEXCEPT;

/* ---- Block sums and means (documented in vq_fmatrix.h) ---- */

VQ_API U8Matrix *U8Matrix_Blocksum(const U8Matrix *dm, const dim_type *bdim, U8Matrix *dm2) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Blocksum_Part(const U8Matrix *dm, const dim_type *bdim, const dim_type *start,
                                        const dim_type *end) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Blocksum_Part2(const U8Matrix *dm, const dim_type *bdim, const dim_type *start,
                                         const dim_type *end) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Blockmean(U8Matrix *dm, const dim_type *bdim, int itype) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Blockmean_Part(U8Matrix *dm, const dim_type *dim, const dim_type *bdim,
                                         const dim_type *start, const dim_type *end, int itype) VQ_NOEXCEPT;

/* ---- Eigen-analysis of symmetric 3x3 matrix fields (documented in vq_fmatrix.h) ---- */

VQ_API U8Matrix *U8Matrix_Eigen3_Coeff2(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c,
                                        U8Matrix *result) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Eigen3_Coeff1(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d,
                                        const U8Matrix *e, const U8Matrix *f, U8Matrix *result) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Eigen3_Coeff0(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d,
                                        const U8Matrix *e, const U8Matrix *f, U8Matrix *result) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Eigen3_Coeffd(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d,
                                        const U8Matrix *e, const U8Matrix *f, U8Matrix *result) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Eigen3_Solution_Score(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c,
                                                const U8Matrix *d, const U8Matrix *e, const U8Matrix *f,
                                                U8Matrix *result) VQ_NOEXCEPT;
VQ_API U8Matrix *U8Matrix_Eigen3_Curvature(const U8Matrix *xx, const U8Matrix *yy, const U8Matrix *zz,
                                           const U8Matrix *x, const U8Matrix *y, const U8Matrix *z,
                                           U8Matrix *result) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
