/* N-dimensional matrices of double. Every operation behaves as its FMatrix namesake documented in
   vq_fmatrix.h, with double elements and the darray operations; the differences:
   - fatal errors of this module begin with "\nError in vq_dmatrix:\n" and name the DMatrix
     operations ("Unmatched matrix size in DMatrix_Div");
   - files and dumps hold 8 bytes per element;
   - darray2dmatrix adopts a double buffer (from malloc); there is no converting wrapper. */
#ifndef VQ_DMATRIX_H
#define VQ_DMATRIX_H

#include <stddef.h>

#include "vq_common.h"
#include "vq_mxutils.h"

/* The declarations up to the matching end macro must agree with the extern "C" noexcept
   definitions in vq_dmatrix.cpp, in linkage as well as in VQ_NOEXCEPT: C++ rejects a definition
   whose exception specification differs from its declaration. */
VQ_EXTERN_C_BEGIN

/* The record of FMatrix with double elements. */
typedef struct {
  /* Number of entries of dim in use. There is room for five, so with a value above 5 a loop over
     the sizes would read past the end of dim. */
  ndim_type ndim;
  /* Sizes per axis, held inside the record, so copying the struct copies them too. With ndim 3 and
     dim {4, 3, 2} the matrix has 4 * 3 * 2 = 24 elements, which take 24 * 8 = 192 bytes in array. */
  dim_type dim[5];
  /* The elements live outside the record. Assigning one DMatrix to another copies this pointer
     alone and leaves both records on the same elements, so a write through one shows in the other
     and the buffer must be released just once. */
  double *array;
} DMatrix;

/* ---- Record, pool and construction ---- */

VQ_API DMatrix *Make_DMatrix(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
/* Takes the three sizes as separate values where Make_DMatrix takes an array and its count. Its
   signature matters beyond direct calls, since Get_Double_Matrix3 passes this function to a
   template as a callback. */
VQ_API DMatrix *Make_3d_DMatrix(dim_type width, dim_type height, dim_type depth) VQ_NOEXCEPT;
VQ_API DMatrix *New_DMatrix(void) VQ_NOEXCEPT;
VQ_API void Default_DMatrix(DMatrix *dm) VQ_NOEXCEPT;
VQ_API void Set_DMatrix_Asize(DMatrix *dmatrix, size_t new_asize) VQ_NOEXCEPT;
VQ_API DMatrix *Copy_DMatrix(const DMatrix *dmatrix) VQ_NOEXCEPT;
/* The destination comes first, as with memcpy, and must be an existing record, whereas
   Copy_DMatrix returns the copy as its result. */
VQ_API void DMatrix_Copy(DMatrix *des, const DMatrix *src) VQ_NOEXCEPT;
VQ_API void Pack_DMatrix(DMatrix *dmatrix) VQ_NOEXCEPT;
VQ_API void Free_DMatrix(DMatrix *dmatrix) VQ_NOEXCEPT;
VQ_API void Kill_DMatrix(DMatrix *dmatrix) VQ_NOEXCEPT;
VQ_API int DMatrix_Usage(void) VQ_NOEXCEPT;
/* Here offset is an int array, while DMatrix_Copy_Block takes its offsets as dim_type arrays; do
   not pass one kind for the other without checking the types. */
VQ_API DMatrix *Crop_DMatrix(const DMatrix *dm, const int *offset, const dim_type *dim,
                             DMatrix *out) VQ_NOEXCEPT;
VQ_API void DMatrix_Copy_Block(DMatrix *des, const dim_type *des_offset, const DMatrix *src,
                               const dim_type *src_offset) VQ_NOEXCEPT;

/* ---- Printing and files ---- */

VQ_API void Print_DMatrix(const DMatrix *dm) VQ_NOEXCEPT;
VQ_API void DMatrix_Print_Part(const DMatrix *dm, const dim_type *start,
                               const dim_type *end) VQ_NOEXCEPT;
VQ_API void DMatrix_Write(const char *filename, const DMatrix *dm) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Read(const char *filename) VQ_NOEXCEPT;
VQ_API int Save_DMatrix(DMatrix *dmatrix, const char *file_path) VQ_NOEXCEPT;
VQ_API DMatrix *Load_DMatrix(const char *file_path) VQ_NOEXCEPT;

/* ---- Extrema, scaling, wrapping, views and constants ---- */

VQ_API double DMatrix_Max(const DMatrix *dm, dim_type *sub) VQ_NOEXCEPT;
/* The value comes back as the return value; sub is the one argument that is not const, so it is
   the only one the call is meant to write to. */
VQ_API double DMatrix_Max_P(const DMatrix *dm, const dim_type *start, const dim_type *end,
                            dim_type *sub) VQ_NOEXCEPT;
VQ_API void DMatrix_Clean_Edge(DMatrix *dm) VQ_NOEXCEPT;
VQ_API double DMatrix_Scale(DMatrix *dm) VQ_NOEXCEPT;
/* One size per dimension must follow ndim, and the compiler checks neither their count nor their
   type. For example, darray2dmatrix(buf, 2, 4, 3) describes 4 * 3 = 12 elements, while passing
   ndim 2 with a single size makes the call read an argument that was never given. The matrix owns
   the buffer afterwards, so the caller must not free it as well. */
VQ_API DMatrix *darray2dmatrix(double *array, ndim_type ndim, ...) VQ_NOEXCEPT;
/* Takes the sizes in the same way, but the result is a record and not a pointer; pass its address
   to the other functions, as in DMatrix_Max(&view, sub). */
VQ_API DMatrix DMatrix_View_Array(double *array, ndim_type ndim, ...) VQ_NOEXCEPT;
VQ_API void DMatrix_Set_Zero(DMatrix *dm) VQ_NOEXCEPT;
VQ_API DMatrix *Constant_DMatrix(const dim_type *dim, ndim_type ndim, double value) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Zeros(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Ones(const dim_type *dim, ndim_type ndim) VQ_NOEXCEPT;

/* ---- Arithmetic, partial differences and thresholds ---- */

VQ_API DMatrix *DMatrix_Add(DMatrix *dm1, const DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Sub(DMatrix *dm1, const DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Mul(DMatrix *dm1, const DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Div(DMatrix *dm1, const DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Max2(DMatrix *dm1, const DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Min2(DMatrix *dm1, const DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Addc(DMatrix *dm1, double d) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Subc(DMatrix *dm1, double d) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Sqr(DMatrix *dm1) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Sqrt(DMatrix *dm1) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Negative(DMatrix *dm) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Partial_Diff(const DMatrix *dm, ndim_type dim, DMatrix *result) VQ_NOEXCEPT;
VQ_API void DMatrix_Threshold(DMatrix *dm, double threshold) VQ_NOEXCEPT;
VQ_API void DMatrix_Abs_Threshold(DMatrix *dm, double threshold) VQ_NOEXCEPT;

/* ---- Block sums and means (documented in vq_fmatrix.h) ---- */

VQ_API DMatrix *DMatrix_Blocksum(const DMatrix *dm, const dim_type *bdim, DMatrix *dm2) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Blocksum_Part(const DMatrix *dm, const dim_type *bdim, const dim_type *start,
                                      const dim_type *end) VQ_NOEXCEPT;
/* Has the same parameters as DMatrix_Blocksum_Part but forwards to a template of its own, so the
   two are distinct operations and not aliases. */
VQ_API DMatrix *DMatrix_Blocksum_Part2(const DMatrix *dm, const dim_type *bdim, const dim_type *start,
                                       const dim_type *end) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Blockmean(DMatrix *dm, const dim_type *bdim, int itype) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Blockmean_Part(DMatrix *dm, const dim_type *dim, const dim_type *bdim,
                                       const dim_type *start, const dim_type *end, int itype) VQ_NOEXCEPT;

/* ---- Eigen-analysis of symmetric 3x3 matrix fields (documented in vq_fmatrix.h) ---- */

VQ_API DMatrix *DMatrix_Eigen3_Coeff2(const DMatrix *a, const DMatrix *b, const DMatrix *c,
                                      DMatrix *result) VQ_NOEXCEPT;
/* Throughout this group the inputs are const and result, the last argument, is the one writable
   matrix. All operands share a type, so a misplaced one is not caught at compile time. */
VQ_API DMatrix *DMatrix_Eigen3_Coeff1(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d,
                                      const DMatrix *e, const DMatrix *f, DMatrix *result) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Eigen3_Coeff0(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d,
                                      const DMatrix *e, const DMatrix *f, DMatrix *result) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Eigen3_Coeffd(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d,
                                      const DMatrix *e, const DMatrix *f, DMatrix *result) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Eigen3_Solution_Score(const DMatrix *a, const DMatrix *b, const DMatrix *c,
                                              const DMatrix *d, const DMatrix *e, const DMatrix *f,
                                              DMatrix *result) VQ_NOEXCEPT;
VQ_API DMatrix *DMatrix_Eigen3_Curvature(const DMatrix *xx, const DMatrix *yy, const DMatrix *zz,
                                         const DMatrix *x, const DMatrix *y, const DMatrix *z,
                                         DMatrix *result) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
