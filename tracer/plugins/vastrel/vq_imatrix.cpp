/*
 * Gives the int matrix its C interface by handing each call to a vq template instantiated for
 * IMatrix. Calls that manage records, such as fresh, copy, pack, release and kill, go through the
 * pool alias; arithmetic, block sums and eigen-analysis go to free function templates. Only the
 * three variadic functions have steps of their own, because they must open and close the argument
 * list around the template call. All functions are noexcept, so an exception leaving a template
 * ends the program instead of unwinding into C callers.
 */
#include "vq_imatrix.h"

#include "vqp_matrix.hpp"
#include "vqp_matrix_arith.hpp"
#include "vqp_matrix_boxsum.hpp"
#include "vqp_matrix_eigen.hpp"
#include "vqp_matrix_io.hpp"
#include "vqp_matrix_ops.hpp"

namespace {
using pool = vq::matrix_pool<IMatrix>;
}

/* ---- Record, pool and construction ---- */
extern "C" IMatrix *Make_IMatrix(const dim_type *dim, ndim_type ndim) noexcept { return vq::make_matrix<IMatrix>(dim, ndim); }
// No matrix is passed in from which the template could deduce its type, so IMatrix is named
// explicitly, as in the read and constant functions.
extern "C" IMatrix *Make_3d_IMatrix(dim_type width, dim_type height, dim_type depth) noexcept { return vq::make_3d_matrix<IMatrix>(width, height, depth); }
extern "C" IMatrix *New_IMatrix(void) noexcept { return pool::fresh(); }
// Works on a record the caller already has, through the pool's policy class; no record is handed
// out.
extern "C" void Default_IMatrix(IMatrix *dm) noexcept { vq::matrix_pool_policy<IMatrix>::set_default(dm); }
extern "C" void Set_IMatrix_Asize(IMatrix *imatrix, size_t new_asize) noexcept { pool::set_asize(imatrix, new_asize); }
extern "C" IMatrix *Copy_IMatrix(const IMatrix *imatrix) noexcept { return pool::copy(imatrix); }
// Writes into a des supplied by the caller, where Copy_IMatrix returns a record of its own.
extern "C" void IMatrix_Copy(IMatrix *des, const IMatrix *src) noexcept { vq::matrix_copy(des, src); }
extern "C" void Pack_IMatrix(IMatrix *imatrix) noexcept { pool::pack(imatrix); }
extern "C" void Free_IMatrix(IMatrix *imatrix) noexcept { pool::release(imatrix); }
extern "C" void Kill_IMatrix(IMatrix *imatrix) noexcept { pool::kill(imatrix); }
extern "C" int IMatrix_Usage(void) noexcept { return pool::usage(); }
extern "C" IMatrix *Crop_IMatrix(const IMatrix *dm, const int *offset, const dim_type *dim, IMatrix *out) noexcept { return vq::crop_matrix(dm, offset, dim, out); }
extern "C" void IMatrix_Copy_Block(IMatrix *des, const dim_type *des_offset, const IMatrix *src, const dim_type *src_offset) noexcept { vq::matrix_copy_block(des, des_offset, src, src_offset); }

/* ---- Printing and files ---- */
extern "C" void Print_IMatrix(const IMatrix *dm) noexcept { vq::print_matrix(dm); }
extern "C" void IMatrix_Print_Part(const IMatrix *dm, const dim_type *start, const dim_type *end) noexcept { vq::print_matrix_part(dm, start, end); }
// The file name comes first here but last in Save_IMatrix. The two use different routines, so pair
// IMatrix_Write with IMatrix_Read and Save_IMatrix with Load_IMatrix.
extern "C" void IMatrix_Write(const char *filename, const IMatrix *dm) noexcept { vq::write_matrix(filename, dm); }
extern "C" IMatrix *IMatrix_Read(const char *filename) noexcept { return vq::read_matrix<IMatrix>(filename); }
extern "C" int Save_IMatrix(IMatrix *imatrix, const char *file_path) noexcept { return pool::save(imatrix, file_path); }
extern "C" IMatrix *Load_IMatrix(const char *file_path) noexcept { return pool::load(file_path); }

/* ---- Extrema, scaling, wrapping, views and constants ---- */
extern "C" int IMatrix_Max(const IMatrix *dm, dim_type *sub) noexcept { return vq::matrix_max(dm, sub); }
extern "C" int IMatrix_Max_P(const IMatrix *dm, const dim_type *start, const dim_type *end, dim_type *sub) noexcept { return vq::matrix_max_p(dm, start, end, sub); }
extern "C" void IMatrix_Clean_Edge(IMatrix *dm) noexcept { vq::matrix_clean_edge(dm); }
// Truncating division by the largest element leaves little: 2, 5, 6 become 0, 0, 1.
extern "C" int IMatrix_Scale(IMatrix *dm) noexcept { return vq::matrix_scale(dm); }
extern "C" void IMatrix_Set_Zero(IMatrix *dm) noexcept { vq::matrix_set_zero(dm); }
extern "C" IMatrix *Constant_IMatrix(const dim_type *dim, ndim_type ndim, int value) noexcept { return vq::constant_matrix<IMatrix>(dim, ndim, value); }
// Zeros and ones are Constant_IMatrix with a fixed value, so a change to constant_matrix reaches
// all three.
extern "C" IMatrix *IMatrix_Zeros(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<IMatrix>(dim, ndim, 0); }
extern "C" IMatrix *IMatrix_Ones(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<IMatrix>(dim, ndim, 1); }

// The sizes follow an 8-bit ndim in the variable arguments (see VQ_VA_START_AFTER_NDIM).
extern "C" IMatrix *iarray2imatrix(int *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  // One size is expected per dimension: iarray2imatrix(a, 2, 4, 3) describes a 4 by 3 matrix. Too
  // few sizes would make the template read arguments that were not passed.
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  IMatrix *m = vq::adopt_array<IMatrix>(array, ndim, ap);
  // The list must be closed in the function that opened it, so the result waits in m until then.
  va_end(ap);
  return m;
}

// The doubles are only read, so the caller keeps array, unlike the buffer given to iarray2imatrix.
// Adding 0.5 and truncating does not round negatives to the nearest: -2.7 becomes -2.2 and is
// stored as -2.
extern "C" IMatrix *darray2imatrix(const double *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  IMatrix *m = vq::convert_darray<IMatrix>(array, ndim, ap);
  // Runs for a null m as well, so a failed allocation still closes the list.
  va_end(ap);
  return m;
}

// The record is returned by value and is not a pooled one, so it must not go to Free_IMatrix or
// Kill_IMatrix. The caller's array has to outlive it.
extern "C" IMatrix IMatrix_View_Array(int *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  const IMatrix m = vq::view_array<IMatrix>(array, ndim, ap);
  va_end(ap);
  return m;
}

/* ---- Arithmetic, partial differences and thresholds ---- */
extern "C" IMatrix *IMatrix_Add(IMatrix *dm1, const IMatrix *dm2) noexcept { return vq::matrix_add(dm1, dm2); }
extern "C" IMatrix *IMatrix_Sub(IMatrix *dm1, const IMatrix *dm2) noexcept { return vq::matrix_sub(dm1, dm2); }
// Products wrap: 65536 times 65536 stores 0.
extern "C" IMatrix *IMatrix_Mul(IMatrix *dm1, const IMatrix *dm2) noexcept { return vq::matrix_mul(dm1, dm2); }
// Truncation is toward zero, so -7 divided by 2 gives -3, not -4.
extern "C" IMatrix *IMatrix_Div(IMatrix *dm1, const IMatrix *dm2) noexcept { return vq::matrix_div(dm1, dm2); }
extern "C" IMatrix *IMatrix_Max2(IMatrix *dm1, const IMatrix *dm2) noexcept { return vq::matrix_max2(dm1, dm2); }
extern "C" IMatrix *IMatrix_Min2(IMatrix *dm1, const IMatrix *dm2) noexcept { return vq::matrix_min2(dm1, dm2); }
extern "C" IMatrix *IMatrix_Addc(IMatrix *dm1, int d) noexcept { return vq::matrix_addc(dm1, d); }
extern "C" IMatrix *IMatrix_Subc(IMatrix *dm1, int d) noexcept { return vq::matrix_subc(dm1, d); }
// Elements beyond 46340 in magnitude overflow: 50000 squared wraps to -1794967296.
extern "C" IMatrix *IMatrix_Sqr(IMatrix *dm1) noexcept { return vq::matrix_sqr(dm1); }
// The fraction is dropped, so 8 gives 2.
extern "C" IMatrix *IMatrix_Sqrt(IMatrix *dm1) noexcept { return vq::matrix_sqrt(dm1); }
extern "C" IMatrix *IMatrix_Negative(IMatrix *dm) noexcept { return vq::matrix_negative(dm); }
// Neighbours 4 and 7 differ by 3, and the half, 1.5, is stored as 1.
extern "C" IMatrix *IMatrix_Partial_Diff(const IMatrix *dm, ndim_type dim, IMatrix *result) noexcept { return vq::matrix_partial_diff(dm, dim, result); }
extern "C" void IMatrix_Threshold(IMatrix *dm, int threshold) noexcept { vq::matrix_threshold(dm, threshold); }

/* ---- Block sums and means ---- */
extern "C" IMatrix *IMatrix_Blocksum(const IMatrix *dm, const dim_type *bdim, IMatrix *dm2) noexcept { return vq::matrix_blocksum(dm, bdim, dm2); }
extern "C" IMatrix *IMatrix_Blocksum_Part(const IMatrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part(dm, bdim, start, end); }
extern "C" IMatrix *IMatrix_Blocksum_Part2(const IMatrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part2(dm, bdim, start, end); }
// The matrix is not const here, unlike in the block sums, so callers should not count on it
// staying unchanged.
extern "C" IMatrix *IMatrix_Blockmean(IMatrix *dm, const dim_type *bdim, int itype) noexcept { return vq::matrix_blockmean(dm, bdim, itype); }
// Here dim comes before bdim, whereas the block sums take bdim right after the matrix. Both have
// the same type, so a swap compiles without complaint.
extern "C" IMatrix *IMatrix_Blockmean_Part(IMatrix *dm, const dim_type *dim, const dim_type *bdim, const dim_type *start, const dim_type *end, int itype) noexcept { return vq::matrix_blockmean_part(dm, dim, bdim, start, end, itype); }

/* ---- Eigen-analysis of symmetric 3x3 matrix fields ---- */
extern "C" IMatrix *IMatrix_Eigen3_Coeff2(const IMatrix *a, const IMatrix *b, const IMatrix *c, IMatrix *result) noexcept { return vq::matrix_eigen3_coeff2(a, b, c, result); }
// The square term of a 3x3 characteristic polynomial needs only the diagonal, hence three fields
// for IMatrix_Eigen3_Coeff2; the lower terms also need the off-diagonal elements, hence six.
extern "C" IMatrix *IMatrix_Eigen3_Coeff1(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d, const IMatrix *e, const IMatrix *f, IMatrix *result) noexcept { return vq::matrix_eigen3_coeff1(a, b, c, d, e, f, result); }
extern "C" IMatrix *IMatrix_Eigen3_Coeff0(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d, const IMatrix *e, const IMatrix *f, IMatrix *result) noexcept { return vq::matrix_eigen3_coeff0(a, b, c, d, e, f, result); }
extern "C" IMatrix *IMatrix_Eigen3_Coeffd(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d, const IMatrix *e, const IMatrix *f, IMatrix *result) noexcept { return vq::matrix_eigen3_coeffd(a, b, c, d, e, f, result); }
extern "C" IMatrix *IMatrix_Eigen3_Solution_Score(const IMatrix *a, const IMatrix *b, const IMatrix *c, const IMatrix *d, const IMatrix *e, const IMatrix *f, IMatrix *result) noexcept { return vq::matrix_eigen3_solution_score(a, b, c, d, e, f, result); }
// All the fields share one type, so the compiler cannot catch arguments given in the wrong order.
extern "C" IMatrix *IMatrix_Eigen3_Curvature(const IMatrix *xx, const IMatrix *yy, const IMatrix *zz, const IMatrix *x, const IMatrix *y, const IMatrix *z, IMatrix *result) noexcept { return vq::matrix_eigen3_curvature(xx, yy, zz, x, y, z, result); }
