/*
 * Exposes a C interface to float matrices in which almost every function just forwards to a
 * template in namespace vq instantiated for FMatrix. Calls that create, recycle, dump or load
 * records go through the matrix pool for that type, while the rest work on the elements of
 * matrices passed in. The three variadic functions do slightly more, since they must unpack their
 * sizes into a va_list for the template. Every entry point is noexcept, so an exception escaping a
 * template ends the process instead of unwinding into a C caller.
 */
#include "vq_fmatrix.h"

#include "vqp_matrix.hpp"
#include "vqp_matrix_arith.hpp"
#include "vqp_matrix_boxsum.hpp"
#include "vqp_matrix_eigen.hpp"
#include "vqp_matrix_io.hpp"
#include "vqp_matrix_ops.hpp"

namespace {
using pool = vq::matrix_pool<FMatrix>;
}

/* ---- Record, pool and construction ---- */
extern "C" FMatrix *Make_FMatrix(const dim_type *dim, ndim_type ndim) noexcept { return vq::make_matrix<FMatrix>(dim, ndim); }
extern "C" FMatrix *Make_3d_FMatrix(dim_type width, dim_type height, dim_type depth) noexcept { return vq::make_3d_matrix<FMatrix>(width, height, depth); }
// The record has no shape or storage yet: the sizes must be filled in and Set_FMatrix_Asize called
// before elements are touched.
extern "C" FMatrix *New_FMatrix(void) noexcept { return pool::fresh(); }
// Because the array pointer is simply overwritten, calling this on a record that owns a buffer
// loses that buffer.
extern "C" void Default_FMatrix(FMatrix *dm) noexcept { vq::matrix_pool_policy<FMatrix>::set_default(dm); }
// The size is in bytes, not elements: a 10 x 20 x 3 matrix needs 600 x 4 = 2400.
extern "C" void Set_FMatrix_Asize(FMatrix *fmatrix, size_t new_asize) noexcept { pool::set_asize(fmatrix, new_asize); }
extern "C" FMatrix *Copy_FMatrix(const FMatrix *fmatrix) noexcept { return pool::copy(fmatrix); }
extern "C" void FMatrix_Copy(FMatrix *des, const FMatrix *src) noexcept { vq::matrix_copy(des, src); }
extern "C" void Pack_FMatrix(FMatrix *fmatrix) noexcept { pool::pack(fmatrix); }
// The next Make, Copy or Load may hand out this same record, so a pointer kept after the call can
// end up aliasing another caller's matrix.
extern "C" void Free_FMatrix(FMatrix *fmatrix) noexcept { pool::release(fmatrix); }
extern "C" void Kill_FMatrix(FMatrix *fmatrix) noexcept { pool::kill(fmatrix); }
extern "C" int FMatrix_Usage(void) noexcept { return pool::usage(); }
// A negative offset pads at the front: cropping [5, 6, 7] at -1 with size 3 gives [0, 5, 6].
extern "C" FMatrix *Crop_FMatrix(const FMatrix *dm, const int *offset, const dim_type *dim, FMatrix *out) noexcept { return vq::crop_matrix(dm, offset, dim, out); }
extern "C" void FMatrix_Copy_Block(FMatrix *des, const dim_type *des_offset, const FMatrix *src, const dim_type *src_offset) noexcept { vq::matrix_copy_block(des, des_offset, src, src_offset); }

/* ---- Printing and files ---- */
extern "C" void Print_FMatrix(const FMatrix *dm) noexcept { vq::print_matrix(dm); }
extern "C" void FMatrix_Print_Part(const FMatrix *dm, const dim_type *start, const dim_type *end) noexcept { vq::print_matrix_part(dm, start, end); }
extern "C" void FMatrix_Write(const char *filename, const FMatrix *dm) noexcept { vq::write_matrix(filename, dm); }
// The element type is named explicitly because a file name gives the compiler nothing to deduce it
// from.
extern "C" FMatrix *FMatrix_Read(const char *filename) noexcept { return vq::read_matrix<FMatrix>(filename); }
// This layout differs from FMatrix_Write's, so dumps belong with Load_FMatrix: a 2 x 3 matrix
// takes 32 + 24 = 56 bytes here but 1 + 8 + 24 = 33 there.
extern "C" int Save_FMatrix(FMatrix *fmatrix, const char *file_path) noexcept { return pool::save(fmatrix, file_path); }
extern "C" FMatrix *Load_FMatrix(const char *file_path) noexcept { return pool::load(file_path); }

/* ---- Extrema, scaling, wrapping, views and constants ---- */
extern "C" float FMatrix_Max(const FMatrix *dm, dim_type *sub) noexcept { return vq::matrix_max(dm, sub); }
extern "C" float FMatrix_Max_P(const FMatrix *dm, const dim_type *start, const dim_type *end, dim_type *sub) noexcept { return vq::matrix_max_p(dm, start, end, sub); }
extern "C" void FMatrix_Clean_Edge(FMatrix *dm) noexcept { vq::matrix_clean_edge(dm); }
// The divisor is the largest value, not the largest magnitude: [2, 4, -8] becomes [0.5, 1, -2],
// and an all-negative matrix changes sign.
extern "C" float FMatrix_Scale(FMatrix *dm) noexcept { return vq::matrix_scale(dm); }
extern "C" void FMatrix_Set_Zero(FMatrix *dm) noexcept { vq::matrix_set_zero(dm); }
extern "C" FMatrix *Constant_FMatrix(const dim_type *dim, ndim_type ndim, float value) noexcept { return vq::constant_matrix<FMatrix>(dim, ndim, value); }
extern "C" FMatrix *FMatrix_Zeros(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<FMatrix>(dim, ndim, 0.0f); }
extern "C" FMatrix *FMatrix_Ones(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<FMatrix>(dim, ndim, 1.0f); }

// The sizes follow an 8-bit ndim in the variable arguments (see VQ_VA_START_AFTER_NDIM).
extern "C" FMatrix *farray2fmatrix(float *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  // Plain va_start is undefined for a last parameter that default promotion would widen, as it
  // does an 8-bit ndim, hence the macro.
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  FMatrix *m = vq::adopt_array<FMatrix>(array, ndim, ap);
  // The list must be closed in the function that opened it and only after the template has read
  // the sizes, so the result waits in a local.
  va_end(ap);
  return m;
}

// Unlike farray2fmatrix, the source stays with the caller, who may release it after the call.
extern "C" FMatrix *darray2fmatrix(const double *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  FMatrix *m = vq::convert_darray<FMatrix>(array, ndim, ap);
  va_end(ap);
  return m;
}

extern "C" FMatrix FMatrix_View_Array(float *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  const FMatrix m = vq::view_array<FMatrix>(array, ndim, ap);
  va_end(ap);
  // Returning by value copies the pointer, not the elements, so the view is valid only as long as
  // the caller's array.
  return m;
}

/* ---- Arithmetic, partial differences and thresholds ---- */
extern "C" FMatrix *FMatrix_Add(FMatrix *dm1, const FMatrix *dm2) noexcept { return vq::matrix_add(dm1, dm2); }
// Returning dm1 allows chaining: FMatrix_Mul(FMatrix_Sub(a, b), c) leaves (a - b) * c in a.
extern "C" FMatrix *FMatrix_Sub(FMatrix *dm1, const FMatrix *dm2) noexcept { return vq::matrix_sub(dm1, dm2); }
extern "C" FMatrix *FMatrix_Mul(FMatrix *dm1, const FMatrix *dm2) noexcept { return vq::matrix_mul(dm1, dm2); }
extern "C" FMatrix *FMatrix_Div(FMatrix *dm1, const FMatrix *dm2) noexcept { return vq::matrix_div(dm1, dm2); }
extern "C" FMatrix *FMatrix_Max2(FMatrix *dm1, const FMatrix *dm2) noexcept { return vq::matrix_max2(dm1, dm2); }
extern "C" FMatrix *FMatrix_Min2(FMatrix *dm1, const FMatrix *dm2) noexcept { return vq::matrix_min2(dm1, dm2); }
extern "C" FMatrix *FMatrix_Addc(FMatrix *dm1, float d) noexcept { return vq::matrix_addc(dm1, d); }
extern "C" FMatrix *FMatrix_Subc(FMatrix *dm1, float d) noexcept { return vq::matrix_subc(dm1, d); }
extern "C" FMatrix *FMatrix_Sqr(FMatrix *dm1) noexcept { return vq::matrix_sqr(dm1); }
extern "C" FMatrix *FMatrix_Sqrt(FMatrix *dm1) noexcept { return vq::matrix_sqrt(dm1); }
extern "C" FMatrix *FMatrix_Negative(FMatrix *dm) noexcept { return vq::matrix_negative(dm); }
// [1, 4, 9] gives [3, 4, 5]. Interior differences need the original left neighbour, which writing
// into dm would already have replaced.
extern "C" FMatrix *FMatrix_Partial_Diff(const FMatrix *dm, ndim_type dim, FMatrix *result) noexcept { return vq::matrix_partial_diff(dm, dim, result); }
extern "C" void FMatrix_Threshold(FMatrix *dm, float threshold) noexcept { vq::matrix_threshold(dm, threshold); }
// With threshold 2, [-5, -1, 3] becomes [-5, 0, 3], whereas FMatrix_Threshold gives [0, 0, 3].
extern "C" void FMatrix_Abs_Threshold(FMatrix *dm, float threshold) noexcept { vq::matrix_abs_threshold(dm, threshold); }

/* ---- Block sums and means ---- */
extern "C" FMatrix *FMatrix_Blocksum(const FMatrix *dm, const dim_type *bdim, FMatrix *dm2) noexcept { return vq::matrix_blocksum(dm, bdim, dm2); }
extern "C" FMatrix *FMatrix_Blocksum_Part(const FMatrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part(dm, bdim, start, end); }
// For the row [1, 2, 3], box 2 and positions 1 to 2, the crop covers inputs 0 to 2, their full
// sums are [1, 3, 5, 3], and the final crop keeps [3, 5].
extern "C" FMatrix *FMatrix_Blocksum_Part2(const FMatrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part2(dm, bdim, start, end); }
// Sums [1, 3, 5, 3] of [1, 2, 3] with box 2 have coverage 1, 2, 2, 1, giving means [1, 1.5, 2.5,
// 3].
extern "C" FMatrix *FMatrix_Blockmean(FMatrix *dm, const dim_type *bdim, int itype) noexcept { return vq::matrix_blockmean(dm, bdim, itype); }
// When dm holds partial sums its own sizes don't reveal the input's, so dim must supply them for
// the coverage counts. Only itype 0 yields a second record to free.
extern "C" FMatrix *FMatrix_Blockmean_Part(FMatrix *dm, const dim_type *dim, const dim_type *bdim, const dim_type *start, const dim_type *end, int itype) noexcept { return vq::matrix_blockmean_part(dm, dim, bdim, start, end, itype); }

/* ---- Eigen-analysis of symmetric 3x3 matrix fields ---- */
extern "C" FMatrix *FMatrix_Eigen3_Coeff2(const FMatrix *a, const FMatrix *b, const FMatrix *c, FMatrix *result) noexcept { return vq::matrix_eigen3_coeff2(a, b, c, result); }
extern "C" FMatrix *FMatrix_Eigen3_Coeff1(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d, const FMatrix *e, const FMatrix *f, FMatrix *result) noexcept { return vq::matrix_eigen3_coeff1(a, b, c, d, e, f, result); }
extern "C" FMatrix *FMatrix_Eigen3_Coeff0(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d, const FMatrix *e, const FMatrix *f, FMatrix *result) noexcept { return vq::matrix_eigen3_coeff0(a, b, c, d, e, f, result); }
// For diagonal (-2, -2, -2), I1 = -6, I2 = 12 and I3 = -8, so the value is 12 / (2 + 1) = 4.
extern "C" FMatrix *FMatrix_Eigen3_Coeffd(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d, const FMatrix *e, const FMatrix *f, FMatrix *result) noexcept { return vq::matrix_eigen3_coeffd(a, b, c, d, e, f, result); }
// Diagonal (-4, -4, -1) scores about 4 - 1 = 3, and (-6, -6, 1) about 6 - 0.5 = 5.5.
extern "C" FMatrix *FMatrix_Eigen3_Solution_Score(const FMatrix *a, const FMatrix *b, const FMatrix *c, const FMatrix *d, const FMatrix *e, const FMatrix *f, FMatrix *result) noexcept { return vq::matrix_eigen3_solution_score(a, b, c, d, e, f, result); }
// Where x, y and z are 0 the denominators are 1, so xx = yy = -2 and zz = 0 give 4.
extern "C" FMatrix *FMatrix_Eigen3_Curvature(const FMatrix *xx, const FMatrix *yy, const FMatrix *zz, const FMatrix *x, const FMatrix *y, const FMatrix *z, FMatrix *result) noexcept { return vq::matrix_eigen3_curvature(xx, yy, zz, x, y, z, result); }
