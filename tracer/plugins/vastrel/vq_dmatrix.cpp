/*
 * Instantiates the shared matrix templates for DMatrix and exports them with C linkage, so callers
 * get double matrices without seeing a template. The life cycle of records goes mostly through one
 * pool type, while building by size, text output, arithmetic, block sums and eigen-analysis go
 * straight to free templates. In the usual path a matrix is made, filled or computed on, and then
 * handed back through Free_DMatrix or Kill_DMatrix. The two variadic functions have longer bodies
 * because they must set up the argument list before a template can read the sizes from it.
 */
#include "vq_dmatrix.h"

#include "vqp_matrix.hpp"
#include "vqp_matrix_arith.hpp"
#include "vqp_matrix_boxsum.hpp"
#include "vqp_matrix_eigen.hpp"
#include "vqp_matrix_io.hpp"
#include "vqp_matrix_ops.hpp"

namespace {
using pool = vq::matrix_pool<DMatrix>;
}

/* ---- Record, pool and construction ---- */
extern "C" DMatrix *Make_DMatrix(const dim_type *dim, ndim_type ndim) noexcept { return vq::make_matrix<DMatrix>(dim, ndim); }
// A result type cannot be deduced from sizes alone, so the matrix type is named as a template
// argument here, as it is for the constant matrices and DMatrix_Read. Functions that receive a
// matrix let the compiler deduce it.
extern "C" DMatrix *Make_3d_DMatrix(dim_type width, dim_type height, dim_type depth) noexcept { return vq::make_3d_matrix<DMatrix>(width, height, depth); }
extern "C" DMatrix *New_DMatrix(void) noexcept { return pool::fresh(); }
// Uses the policy class directly: the argument is a record the caller already has, not one fetched
// from the pool here.
extern "C" void Default_DMatrix(DMatrix *dm) noexcept { vq::matrix_pool_policy<DMatrix>::set_default(dm); }
extern "C" void Set_DMatrix_Asize(DMatrix *dmatrix, size_t new_asize) noexcept { pool::set_asize(dmatrix, new_asize); }
extern "C" DMatrix *Copy_DMatrix(const DMatrix *dmatrix) noexcept { return pool::copy(dmatrix); }
extern "C" void DMatrix_Copy(DMatrix *des, const DMatrix *src) noexcept { vq::matrix_copy(des, src); }
extern "C" void Pack_DMatrix(DMatrix *dmatrix) noexcept { pool::pack(dmatrix); }
// Release and kill are separate pool operations. Once a record has gone to either of them, the
// caller must neither use it nor hand it back a second time.
extern "C" void Free_DMatrix(DMatrix *dmatrix) noexcept { pool::release(dmatrix); }
extern "C" void Kill_DMatrix(DMatrix *dmatrix) noexcept { pool::kill(dmatrix); }
extern "C" int DMatrix_Usage(void) noexcept { return pool::usage(); }
extern "C" DMatrix *Crop_DMatrix(const DMatrix *dm, const int *offset, const dim_type *dim, DMatrix *out) noexcept { return vq::crop_matrix(dm, offset, dim, out); }
// Each offset follows the matrix it applies to, destination pair first and source pair second.
// Both offsets have the same type, so swapping them still compiles.
extern "C" void DMatrix_Copy_Block(DMatrix *des, const dim_type *des_offset, const DMatrix *src, const dim_type *src_offset) noexcept { vq::matrix_copy_block(des, des_offset, src, src_offset); }

/* ---- Printing and files ---- */
extern "C" void Print_DMatrix(const DMatrix *dm) noexcept { vq::print_matrix(dm); }
extern "C" void DMatrix_Print_Part(const DMatrix *dm, const dim_type *start, const dim_type *end) noexcept { vq::print_matrix_part(dm, start, end); }
extern "C" void DMatrix_Write(const char *filename, const DMatrix *dm) noexcept { vq::write_matrix(filename, dm); }
extern "C" DMatrix *DMatrix_Read(const char *filename) noexcept { return vq::read_matrix<DMatrix>(filename); }
// Save_DMatrix and Load_DMatrix go through the pool, DMatrix_Write and DMatrix_Read through free
// templates; pair each writer with the reader of its own route. The argument order differs too:
// the matrix comes first here, the file name first in DMatrix_Write.
extern "C" int Save_DMatrix(DMatrix *dmatrix, const char *file_path) noexcept { return pool::save(dmatrix, file_path); }
extern "C" DMatrix *Load_DMatrix(const char *file_path) noexcept { return pool::load(file_path); }

/* ---- Extrema, scaling, wrapping, views and constants ---- */
extern "C" double DMatrix_Max(const DMatrix *dm, dim_type *sub) noexcept { return vq::matrix_max(dm, sub); }
extern "C" double DMatrix_Max_P(const DMatrix *dm, const dim_type *start, const dim_type *end, dim_type *sub) noexcept { return vq::matrix_max_p(dm, start, end, sub); }
extern "C" void DMatrix_Clean_Edge(DMatrix *dm) noexcept { vq::matrix_clean_edge(dm); }
extern "C" double DMatrix_Scale(DMatrix *dm) noexcept { return vq::matrix_scale(dm); }
extern "C" void DMatrix_Set_Zero(DMatrix *dm) noexcept { vq::matrix_set_zero(dm); }
extern "C" DMatrix *Constant_DMatrix(const dim_type *dim, ndim_type ndim, double value) noexcept { return vq::constant_matrix<DMatrix>(dim, ndim, value); }
// DMatrix_Zeros and DMatrix_Ones are Constant_DMatrix with the value fixed: DMatrix_Ones(dim, 2)
// makes the same template call as Constant_DMatrix(dim, 2, 1.0).
extern "C" DMatrix *DMatrix_Zeros(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<DMatrix>(dim, ndim, 0); }
extern "C" DMatrix *DMatrix_Ones(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<DMatrix>(dim, ndim, 1); }

// The sizes follow an 8-bit ndim in the variable arguments (see VQ_VA_START_AFTER_NDIM).
extern "C" DMatrix *darray2dmatrix(double *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  // The standard does not define plain va_start on a parameter whose type changes under default
  // argument promotion, as an 8-bit integer does; the macro takes its place. It is written without
  // a semicolon, so it has to supply a complete statement itself.
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  DMatrix *m = vq::adopt_array<DMatrix>(array, ndim, ap);
  // Once the template has read sizes from ap, its position here can no longer be relied on, and
  // va_end is all that is left to do with it. It must run before the function returns, which is
  // why the result waits in m.
  va_end(ap);
  return m;
}

// Returns the record by value where darray2dmatrix returns a pointer. The caller's record is
// therefore not a pool object and must not go to Free_DMatrix or Kill_DMatrix, and the array has
// to stay alive as long as the view is used.
extern "C" DMatrix DMatrix_View_Array(double *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  const DMatrix m = vq::view_array<DMatrix>(array, ndim, ap);
  va_end(ap);
  // Returning the struct copies its array pointer, not the elements, so the caller's record refers
  // to the same memory as m did.
  return m;
}

/* ---- Arithmetic, partial differences and thresholds ---- */
extern "C" DMatrix *DMatrix_Add(DMatrix *dm1, const DMatrix *dm2) noexcept { return vq::matrix_add(dm1, dm2); }
// In the two-operand functions of this group dm1 is writable and dm2 is const, so a caller who
// still needs the first operand's values should copy it beforehand.
extern "C" DMatrix *DMatrix_Sub(DMatrix *dm1, const DMatrix *dm2) noexcept { return vq::matrix_sub(dm1, dm2); }
extern "C" DMatrix *DMatrix_Mul(DMatrix *dm1, const DMatrix *dm2) noexcept { return vq::matrix_mul(dm1, dm2); }
extern "C" DMatrix *DMatrix_Div(DMatrix *dm1, const DMatrix *dm2) noexcept { return vq::matrix_div(dm1, dm2); }
extern "C" DMatrix *DMatrix_Max2(DMatrix *dm1, const DMatrix *dm2) noexcept { return vq::matrix_max2(dm1, dm2); }
extern "C" DMatrix *DMatrix_Min2(DMatrix *dm1, const DMatrix *dm2) noexcept { return vq::matrix_min2(dm1, dm2); }
extern "C" DMatrix *DMatrix_Addc(DMatrix *dm1, double d) noexcept { return vq::matrix_addc(dm1, d); }
extern "C" DMatrix *DMatrix_Subc(DMatrix *dm1, double d) noexcept { return vq::matrix_subc(dm1, d); }
extern "C" DMatrix *DMatrix_Sqr(DMatrix *dm1) noexcept { return vq::matrix_sqr(dm1); }
extern "C" DMatrix *DMatrix_Sqrt(DMatrix *dm1) noexcept { return vq::matrix_sqrt(dm1); }
extern "C" DMatrix *DMatrix_Negative(DMatrix *dm) noexcept { return vq::matrix_negative(dm); }
// The source is const here and the output has its own argument. Note that dim is a single axis
// number, not the array of sizes that the same name means in Constant_DMatrix.
extern "C" DMatrix *DMatrix_Partial_Diff(const DMatrix *dm, ndim_type dim, DMatrix *result) noexcept { return vq::matrix_partial_diff(dm, dim, result); }
extern "C" void DMatrix_Threshold(DMatrix *dm, double threshold) noexcept { vq::matrix_threshold(dm, threshold); }
extern "C" void DMatrix_Abs_Threshold(DMatrix *dm, double threshold) noexcept { vq::matrix_abs_threshold(dm, threshold); }

/* ---- Block sums and means ---- */
extern "C" DMatrix *DMatrix_Blocksum(const DMatrix *dm, const dim_type *bdim, DMatrix *dm2) noexcept { return vq::matrix_blocksum(dm, bdim, dm2); }
extern "C" DMatrix *DMatrix_Blocksum_Part(const DMatrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part(dm, bdim, start, end); }
extern "C" DMatrix *DMatrix_Blocksum_Part2(const DMatrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part2(dm, bdim, start, end); }
// In contrast to the block sums, dm is not const, so the template is allowed to modify the input;
// copy it first if its values are needed afterwards.
extern "C" DMatrix *DMatrix_Blockmean(DMatrix *dm, const dim_type *bdim, int itype) noexcept { return vq::matrix_blockmean(dm, bdim, itype); }
// The pointers dim, bdim, start and end share one type, so the compiler accepts them in any order
// and a mix-up shows only in the results.
extern "C" DMatrix *DMatrix_Blockmean_Part(DMatrix *dm, const dim_type *dim, const dim_type *bdim, const dim_type *start, const dim_type *end, int itype) noexcept { return vq::matrix_blockmean_part(dm, dim, bdim, start, end, itype); }

/* ---- Eigen-analysis of symmetric 3x3 matrix fields ---- */
extern "C" DMatrix *DMatrix_Eigen3_Coeff2(const DMatrix *a, const DMatrix *b, const DMatrix *c, DMatrix *result) noexcept { return vq::matrix_eigen3_coeff2(a, b, c, result); }
// A symmetric 3x3 matrix has six independent entries, so a field of such matrices comes as six
// operands, one per entry; DMatrix_Eigen3_Coeff2 needs just three of them. Keep the order a to f
// the same across the coefficient calls, or the coefficients will belong to different matrices.
extern "C" DMatrix *DMatrix_Eigen3_Coeff1(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d, const DMatrix *e, const DMatrix *f, DMatrix *result) noexcept { return vq::matrix_eigen3_coeff1(a, b, c, d, e, f, result); }
extern "C" DMatrix *DMatrix_Eigen3_Coeff0(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d, const DMatrix *e, const DMatrix *f, DMatrix *result) noexcept { return vq::matrix_eigen3_coeff0(a, b, c, d, e, f, result); }
extern "C" DMatrix *DMatrix_Eigen3_Coeffd(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d, const DMatrix *e, const DMatrix *f, DMatrix *result) noexcept { return vq::matrix_eigen3_coeffd(a, b, c, d, e, f, result); }
extern "C" DMatrix *DMatrix_Eigen3_Solution_Score(const DMatrix *a, const DMatrix *b, const DMatrix *c, const DMatrix *d, const DMatrix *e, const DMatrix *f, DMatrix *result) noexcept { return vq::matrix_eigen3_solution_score(a, b, c, d, e, f, result); }
extern "C" DMatrix *DMatrix_Eigen3_Curvature(const DMatrix *xx, const DMatrix *yy, const DMatrix *zz, const DMatrix *x, const DMatrix *y, const DMatrix *z, DMatrix *result) noexcept { return vq::matrix_eigen3_curvature(xx, yy, zz, x, y, z, result); }
