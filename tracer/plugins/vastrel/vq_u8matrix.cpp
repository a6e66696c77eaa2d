/*
 * Exposes matrices of vq_uint8 elements to C callers by binding the vq matrix templates to
 * U8Matrix. Record handling such as creation, resizing, copying, release, saving and loading goes
 * largely through one shared pool type, while the numeric operations call free templates on
 * records that already exist. The wrappers add no checks of their own, so shapes, offsets and
 * pointers reach the templates as given. The two variadic functions are the exception to plain
 * forwarding, because they must open and close an argument list around the call.
 */
#include "vq_u8matrix.h"

#include "vqp_matrix.hpp"
#include "vqp_matrix_arith.hpp"
#include "vqp_matrix_boxsum.hpp"
#include "vqp_matrix_eigen.hpp"
#include "vqp_matrix_io.hpp"
#include "vqp_matrix_ops.hpp"

namespace {
using pool = vq::matrix_pool<U8Matrix>;
}

/* ---- Record, pool and construction ---- */
extern "C" U8Matrix *Make_U8Matrix(const dim_type *dim, ndim_type ndim) noexcept { return vq::make_matrix<U8Matrix>(dim, ndim); }
// Takes the three sizes as separate values, where Make_U8Matrix takes an array of sizes together
// with its count ndim.
extern "C" U8Matrix *Make_3d_U8Matrix(dim_type width, dim_type height, dim_type depth) noexcept { return vq::make_3d_matrix<U8Matrix>(width, height, depth); }
// No shape is given, so the caller has to set up the record's dimensions before using it as a
// matrix.
extern "C" U8Matrix *New_U8Matrix(void) noexcept { return pool::fresh(); }
// Works on a record the caller already has and goes through the pool's policy class, so the
// default values are defined in one place for this type.
extern "C" void Default_U8Matrix(U8Matrix *dm) noexcept { vq::matrix_pool_policy<U8Matrix>::set_default(dm); }
extern "C" void Set_U8Matrix_Asize(U8Matrix *u8matrix, size_t new_asize) noexcept { pool::set_asize(u8matrix, new_asize); }
extern "C" U8Matrix *Copy_U8Matrix(const U8Matrix *u8matrix) noexcept { return pool::copy(u8matrix); }
// The destination comes first and must already exist. Copy_U8Matrix instead takes only a source
// and returns the new record.
extern "C" void U8Matrix_Copy(U8Matrix *des, const U8Matrix *src) noexcept { vq::matrix_copy(des, src); }
extern "C" void Pack_U8Matrix(U8Matrix *u8matrix) noexcept { pool::pack(u8matrix); }
// Records obtained from the pool through New, Copy or Load have to be handed back through the pool
// as well, not through plain free(). Do not use the pointer afterwards.
extern "C" void Free_U8Matrix(U8Matrix *u8matrix) noexcept { pool::release(u8matrix); }
extern "C" void Kill_U8Matrix(U8Matrix *u8matrix) noexcept { pool::kill(u8matrix); }
// Takes no record, so the number describes the pool for this type as a whole and not a single
// matrix.
extern "C" int U8Matrix_Usage(void) noexcept { return pool::usage(); }
// Use the returned pointer as the result instead of assuming it equals out. The offset array holds
// int while dim holds dim_type, so the two are not interchangeable by design of the signature.
extern "C" U8Matrix *Crop_U8Matrix(const U8Matrix *dm, const int *offset, const dim_type *dim, U8Matrix *out) noexcept { return vq::crop_matrix(dm, offset, dim, out); }
extern "C" void U8Matrix_Copy_Block(U8Matrix *des, const dim_type *des_offset, const U8Matrix *src, const dim_type *src_offset) noexcept { vq::matrix_copy_block(des, des_offset, src, src_offset); }

/* ---- Printing and files ---- */
extern "C" void Print_U8Matrix(const U8Matrix *dm) noexcept { vq::print_matrix(dm); }
extern "C" void U8Matrix_Print_Part(const U8Matrix *dm, const dim_type *start, const dim_type *end) noexcept { vq::print_matrix_part(dm, start, end); }
// The filename comes first and nothing is returned, so a caller gets no status from this call.
// Save_U8Matrix takes the matrix first and returns an int.
extern "C" void U8Matrix_Write(const char *filename, const U8Matrix *dm) noexcept { vq::write_matrix(filename, dm); }
extern "C" U8Matrix *U8Matrix_Read(const char *filename) noexcept { return vq::read_matrix<U8Matrix>(filename); }
extern "C" int Save_U8Matrix(U8Matrix *u8matrix, const char *file_path) noexcept { return pool::save(u8matrix, file_path); }
// Reads through the pool and is the counterpart of Save_U8Matrix. U8Matrix_Read goes through a
// different template and belongs with U8Matrix_Write, so keep each pair together.
extern "C" U8Matrix *Load_U8Matrix(const char *file_path) noexcept { return pool::load(file_path); }

/* ---- Extrema, scaling, wrapping, views and constants ---- */
extern "C" vq_uint8 U8Matrix_Max(const U8Matrix *dm, dim_type *sub) noexcept { return vq::matrix_max(dm, sub); }
// The start and end arrays are input, while sub is writable and can receive a position beside the
// returned value.
extern "C" vq_uint8 U8Matrix_Max_P(const U8Matrix *dm, const dim_type *start, const dim_type *end, dim_type *sub) noexcept { return vq::matrix_max_p(dm, start, end, sub); }
extern "C" void U8Matrix_Clean_Edge(U8Matrix *dm) noexcept { vq::matrix_clean_edge(dm); }
// Gives back a vq_uint8 as well as taking a writable matrix, so a caller interested only in the
// matrix may ignore the result.
extern "C" vq_uint8 U8Matrix_Scale(U8Matrix *dm) noexcept { return vq::matrix_scale(dm); }
extern "C" void U8Matrix_Set_Zero(U8Matrix *dm) noexcept { vq::matrix_set_zero(dm); }
extern "C" U8Matrix *Constant_U8Matrix(const dim_type *dim, ndim_type ndim, vq_uint8 value) noexcept { return vq::constant_matrix<U8Matrix>(dim, ndim, value); }
// Uses the same builder as Constant_U8Matrix with the value fixed at 0, so a change to that
// builder affects this function and U8Matrix_Ones too.
extern "C" U8Matrix *U8Matrix_Zeros(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<U8Matrix>(dim, ndim, 0); }
extern "C" U8Matrix *U8Matrix_Ones(const dim_type *dim, ndim_type ndim) noexcept { return vq::constant_matrix<U8Matrix>(dim, ndim, 1); }

// The sizes follow an 8-bit ndim in the variable arguments (see VQ_VA_START_AFTER_NDIM).
extern "C" U8Matrix *u8array2u8matrix(vq_uint8 *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  // Plain va_start is not defined for a last named parameter whose type changes under default
  // promotion, and an 8-bit ndim is promoted to int. The macro handles this case and needs no
  // semicolon of its own.
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  U8Matrix *m = vq::adopt_array<U8Matrix>(array, ndim, ap);
  // The list must be closed in the function that opened it. After the template has read from ap,
  // its value is no longer usable for further arguments, so closing it is the only step left.
  va_end(ap);
  return m;
}

// Returns the record itself by value where u8array2u8matrix returns a pointer, so the caller keeps
// the record in a variable of its own. For a 4 by 3 array the call passes ndim as 2, followed by
// the two sizes.
extern "C" U8Matrix U8Matrix_View_Array(vq_uint8 *array, ndim_type ndim, ...) noexcept
{
  va_list ap;
  VQ_VA_START_AFTER_NDIM(ap, ndim)
  const U8Matrix m = vq::view_array<U8Matrix>(array, ndim, ap);
  // The result is held in m so that the argument list can be closed before returning.
  va_end(ap);
  return m;
}

/* ---- Arithmetic, partial differences and thresholds ---- */
extern "C" U8Matrix *U8Matrix_Add(U8Matrix *dm1, const U8Matrix *dm2) noexcept { return vq::matrix_add(dm1, dm2); }
// Only dm1 is writable, and the order matters for subtraction and division: dm1 is the left
// operand and dm2 the right.
extern "C" U8Matrix *U8Matrix_Sub(U8Matrix *dm1, const U8Matrix *dm2) noexcept { return vq::matrix_sub(dm1, dm2); }
extern "C" U8Matrix *U8Matrix_Mul(U8Matrix *dm1, const U8Matrix *dm2) noexcept { return vq::matrix_mul(dm1, dm2); }
extern "C" U8Matrix *U8Matrix_Div(U8Matrix *dm1, const U8Matrix *dm2) noexcept { return vq::matrix_div(dm1, dm2); }
extern "C" U8Matrix *U8Matrix_Max2(U8Matrix *dm1, const U8Matrix *dm2) noexcept { return vq::matrix_max2(dm1, dm2); }
extern "C" U8Matrix *U8Matrix_Min2(U8Matrix *dm1, const U8Matrix *dm2) noexcept { return vq::matrix_min2(dm1, dm2); }
extern "C" U8Matrix *U8Matrix_Addc(U8Matrix *dm1, vq_uint8 d) noexcept { return vq::matrix_addc(dm1, d); }
extern "C" U8Matrix *U8Matrix_Subc(U8Matrix *dm1, vq_uint8 d) noexcept { return vq::matrix_subc(dm1, d); }
extern "C" U8Matrix *U8Matrix_Sqr(U8Matrix *dm1) noexcept { return vq::matrix_sqr(dm1); }
extern "C" U8Matrix *U8Matrix_Sqrt(U8Matrix *dm1) noexcept { return vq::matrix_sqrt(dm1); }
extern "C" U8Matrix *U8Matrix_Negative(U8Matrix *dm) noexcept { return vq::matrix_negative(dm); }
// Here dim is a single ndim_type that picks an axis, not an array of sizes as in the functions
// that build matrices. The source is const, so the differences go to the returned matrix.
extern "C" U8Matrix *U8Matrix_Partial_Diff(const U8Matrix *dm, ndim_type dim, U8Matrix *result) noexcept { return vq::matrix_partial_diff(dm, dim, result); }
extern "C" void U8Matrix_Threshold(U8Matrix *dm, vq_uint8 threshold) noexcept { vq::matrix_threshold(dm, threshold); }

/* ---- Block sums and means ---- */
extern "C" U8Matrix *U8Matrix_Blocksum(const U8Matrix *dm, const dim_type *bdim, U8Matrix *dm2) noexcept { return vq::matrix_blocksum(dm, bdim, dm2); }
extern "C" U8Matrix *U8Matrix_Blocksum_Part(const U8Matrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part(dm, bdim, start, end); }
// Has exactly the same parameters as U8Matrix_Blocksum_Part but runs a different template, so the
// compiler will not notice if one is called for the other.
extern "C" U8Matrix *U8Matrix_Blocksum_Part2(const U8Matrix *dm, const dim_type *bdim, const dim_type *start, const dim_type *end) noexcept { return vq::matrix_blocksum_part2(dm, bdim, start, end); }
extern "C" U8Matrix *U8Matrix_Blockmean(U8Matrix *dm, const dim_type *bdim, int itype) noexcept { return vq::matrix_blockmean(dm, bdim, itype); }
// Four dim_type arrays follow one another: dim, bdim, start and end. Their types are identical, so
// only the position tells them apart.
extern "C" U8Matrix *U8Matrix_Blockmean_Part(U8Matrix *dm, const dim_type *dim, const dim_type *bdim, const dim_type *start, const dim_type *end, int itype) noexcept { return vq::matrix_blockmean_part(dm, dim, bdim, start, end, itype); }

/* ---- Eigen-analysis of symmetric 3x3 matrix fields ---- */
extern "C" U8Matrix *U8Matrix_Eigen3_Coeff2(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, U8Matrix *result) noexcept { return vq::matrix_eigen3_coeff2(a, b, c, result); }
// A symmetric 3x3 matrix has three diagonal and three distinct off-diagonal entries, which is why
// six input fields are enough to describe one at every voxel.
extern "C" U8Matrix *U8Matrix_Eigen3_Coeff1(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d, const U8Matrix *e, const U8Matrix *f, U8Matrix *result) noexcept { return vq::matrix_eigen3_coeff1(a, b, c, d, e, f, result); }
extern "C" U8Matrix *U8Matrix_Eigen3_Coeff0(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d, const U8Matrix *e, const U8Matrix *f, U8Matrix *result) noexcept { return vq::matrix_eigen3_coeff0(a, b, c, d, e, f, result); }
extern "C" U8Matrix *U8Matrix_Eigen3_Coeffd(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d, const U8Matrix *e, const U8Matrix *f, U8Matrix *result) noexcept { return vq::matrix_eigen3_coeffd(a, b, c, d, e, f, result); }
extern "C" U8Matrix *U8Matrix_Eigen3_Solution_Score(const U8Matrix *a, const U8Matrix *b, const U8Matrix *c, const U8Matrix *d, const U8Matrix *e, const U8Matrix *f, U8Matrix *result) noexcept { return vq::matrix_eigen3_solution_score(a, b, c, d, e, f, result); }
// The six inputs have the same type and are matched purely by position, so keep the doubled names
// ahead of the single ones when calling.
extern "C" U8Matrix *U8Matrix_Eigen3_Curvature(const U8Matrix *xx, const U8Matrix *yy, const U8Matrix *zz, const U8Matrix *x, const U8Matrix *y, const U8Matrix *z, U8Matrix *result) noexcept { return vq::matrix_eigen3_curvature(xx, yy, zz, x, y, z, result); }
