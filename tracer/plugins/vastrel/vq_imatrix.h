/* N-dimensional matrices of int. Every operation behaves as its FMatrix namesake documented in
   vq_fmatrix.h, with int elements and the iarray operations; the differences:
   - fatal errors of this module begin with "\nError in vq_imatrix:\n" and name the IMatrix
     operations;
   - arithmetic wraps at 32 bits; IMatrix_Div truncates toward zero; IMatrix_Negative leaves the
     most negative value unchanged; IMatrix_Sqrt truncates;
   - IMatrix_Scale divides with truncation (3, 6 give 0, 1) and leaves the elements when the
     largest is 0, after the warning;
   - IMatrix_Partial_Diff subtracts in int and halves the central differences in double, truncated
     toward zero (a difference of -3 gives -1);
   - IMatrix_Print_Part prints "%d ";
   - iarray2imatrix adopts an int buffer (from malloc); darray2imatrix stores v + 0.5 truncated
     toward zero (2.5 gives 3, -1.7 gives -1, -0.2 gives 0; NaN gives 0, values beyond int
     saturate) and returns null, taking no record, when its buffer cannot be allocated;
   - there is no IMatrix_Abs_Threshold. */
#ifndef VQ_IMATRIX_H
#define VQ_IMATRIX_H

#include <stddef.h>

#include "vq_common.h"
#include "vq_mxutils.h"

VQ_EXTERN_C_BEGIN

/* The record of FMatrix with int elements. */
typedef struct {
  ndim_type ndim;
  dim_type dim[5];
  int *array;
} IMatrix;

/* ---- Record, pool and construction ---- */

VQ_API IMatrix *Make_IMatrix(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API IMatrix *Make_3d_IMatrix(dim_type width, dim_type height, dim_type depth) VQ_NOEXCEPT;
VQ_API IMatrix *New_IMatrix(void) VQ_NOEXCEPT;
VQ_API void Default_IMatrix(IMatrix *dm) VQ_NOEXCEPT;
VQ_API void Set_IMatrix_Asize(IMatrix *imatrix, size_t new_asize) VQ_NOEXCEPT;
VQ_API IMatrix *Copy_IMatrix(const IMatrix *imatrix) VQ_NOEXCEPT;
VQ_API void IMatrix_Copy(IMatrix *des, const IMatrix *src) VQ_NOEXCEPT;
VQ_API void Pack_IMatrix(IMatrix *imatrix) VQ_NOEXCEPT;
VQ_API void Free_IMatrix(IMatrix *imatrix) VQ_NOEXCEPT;
VQ_API void Kill_IMatrix(IMatrix *imatrix) VQ_NOEXCEPT;
VQ_API int IMatrix_Usage(void) VQ_NOEXCEPT;
VQ_API IMatrix *Crop_IMatrix(const IMatrix *dm, const int *offset, const dim_type *dim,
                             IMatrix *out) VQ_NOEXCEPT;
VQ_API void IMatrix_Copy_Block(IMatrix *des, const dim_type *des_offset, const IMatrix *src,
                               const dim_type *src_offset) VQ_NOEXCEPT;

/* ---- Printing and files ---- */

VQ_API void Print_IMatrix(const IMatrix *dm) VQ_NOEXCEPT;
VQ_API void IMatrix_Print_Part(const IMatrix *dm, const dim_type *start,
                               const dim_type *end) VQ_NOEXCEPT;
VQ_API void IMatrix_Write(const char *filename, const IMatrix *dm) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Read(const char *filename) VQ_NOEXCEPT;
VQ_API int Save_IMatrix(IMatrix *imatrix, const char *file_path) VQ_NOEXCEPT;
VQ_API IMatrix *Load_IMatrix(const char *file_path) VQ_NOEXCEPT;

/* ---- Extrema, scaling, wrapping, views and constants ---- */

VQ_API int IMatrix_Max(const IMatrix *dm, dim_type *sub) VQ_NOEXCEPT;
VQ_API int IMatrix_Max_P(const IMatrix *dm, const dim_type *start, const dim_type *end,
                         dim_type *sub) VQ_NOEXCEPT;
VQ_API void IMatrix_Clean_Edge(IMatrix *dm) VQ_NOEXCEPT;
VQ_API int IMatrix_Scale(IMatrix *dm) VQ_NOEXCEPT;
VQ_API IMatrix *iarray2imatrix(int *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API IMatrix *darray2imatrix(const double *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API IMatrix IMatrix_View_Array(int *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API void IMatrix_Set_Zero(IMatrix *dm) VQ_NOEXCEPT;
VQ_API IMatrix *Constant_IMatrix(const dim_type *dim, ndim_type ndim, int value) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Zeros(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Ones(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;

/* ---- Arithmetic, partial differences and thresholds ---- */

VQ_API IMatrix *IMatrix_Add(IMatrix *dm1, const IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Sub(IMatrix *dm1, const IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Mul(IMatrix *dm1, const IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Div(IMatrix *dm1, const IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Max2(IMatrix *dm1, const IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Min2(IMatrix *dm1, const IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Addc(IMatrix *dm1, int d) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Subc(IMatrix *dm1, int d) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Sqr(IMatrix *dm1) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Sqrt(IMatrix *dm1) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Negative(IMatrix *dm) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Partial_Diff(const IMatrix *dm, ndim_type dim, IMatrix *result) VQ_NOEXCEPT;
VQ_API void IMatrix_Threshold(IMatrix *dm, int threshold) VQ_NOEXCEPT;

/* ---- Block sums and means (documented in vq_fmatrix.h) ---- */

VQ_API IMatrix *IMatrix_Blocksum(const IMatrix *dm, const dim_type *bdim, IMatrix *dm2) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Blocksum_Part(const IMatrix *dm, const dim_type *bdim, const dim_type *start,
                                      const dim_type *end) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Blocksum_Part2(const IMatrix *dm, const dim_type *bdim, const dim_type *start,
                                       const dim_type *end) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Blockmean(IMatrix *dm, const dim_type *bdim, int itype) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Blockmean_Part(IMatrix *dm, const dim_type *dim, const dim_type *bdim,
                                       const dim_type *start, const dim_type *end, int itype) VQ_NOEXCEPT;

/* ---- Eigen-analysis of symmetric 3x3 matrix fields (documented in vq_fmatrix.h) ---- */

VQ_API IMatrix *IMatrix_Eigen3_Coeff2(const IMatrix *a, const IMatrix *b, const IMatrix *c,
                                      IMatrix *result) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Eigen3_Coeff1(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d,
                                      const IMatrix *e, const IMatrix *f, IMatrix *result) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Eigen3_Coeff0(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d,
                                      const IMatrix *e, const IMatrix *f, IMatrix *result) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Eigen3_Coeffd(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d,
                                      const IMatrix *e, const IMatrix *f, IMatrix *result) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Eigen3_Solution_Score(const IMatrix *a, const IMatrix *b, const IMatrix *c,
                                              const IMatrix *d, const IMatrix *e, const IMatrix *f,
                                              IMatrix *result) VQ_NOEXCEPT;
VQ_API IMatrix *IMatrix_Eigen3_Curvature(const IMatrix *xx, const IMatrix *yy, const IMatrix *zz,
                                         const IMatrix *x, const IMatrix *y, const IMatrix *z,
                                         IMatrix *result) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
