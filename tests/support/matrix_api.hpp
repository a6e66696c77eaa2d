// The matrix members as a table: Matrix<M> maps each record type to its exported functions, so
// that a typed suite over the four members also checks that every name reaches the right
// instance. Operations that only some members have appear only in those rows; tests ask for them
// with `if constexpr (requires { Matrix<M>::abs_threshold; })`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq_dmatrix.h"
#include "vq_fmatrix.h"
#include "vq_imatrix.h"
#include "vq_mxutils.h"
#include "vq_u8matrix.h"

namespace vq_test {

// Maps a record type to its functions at compile time, so that one typed test body can call
// `Matrix<M>::add` and reach the function of the member under test. The primary template is only
// declared, so using a type without a row fails to compile. Each row expands the common macro,
// then adds its own strings and the functions that not all members have. The type lists pass the
// members to typed suites, and the text helpers build the messages that death tests expect.
template <typename M>
struct Matrix;

// R is pasted into function names and also turned into a string: for FMatrix, `Make_##R` becomes
// Make_FMatrix and `#R` becomes "FMatrix". The adopting function is passed whole because its name
// spells the type in lower case, which pasting cannot produce. `auto` makes each function entry a
// pointer with that member's own signature. A name that one member lacks stops the build, so an
// entry that not all four have belongs in the single rows.
#define VQ_TEST_MATRIX_COMMON(R, T, adopting)                  \
  using element = T;                                           \
  static constexpr const char *name = #R;                      \
  static constexpr auto make = Make_##R;                       \
  static constexpr auto make_3d = Make_3d_##R;                 \
  static constexpr auto fresh = New_##R;                       \
  static constexpr auto set_default = Default_##R;             \
  static constexpr auto set_asize = Set_##R##_Asize;           \
  static constexpr auto copy = Copy_##R;                       \
  static constexpr auto copy_into = R##_Copy;                  \
  static constexpr auto pack = Pack_##R;                       \
  static constexpr auto release = Free_##R;                    \
  static constexpr auto kill = Kill_##R;                       \
  static constexpr auto usage = R##_Usage;                     \
  static constexpr auto crop = Crop_##R;                       \
  static constexpr auto copy_block = R##_Copy_Block;           \
  static constexpr auto print = Print_##R;                     \
  static constexpr auto print_part = R##_Print_Part;           \
  static constexpr auto write = R##_Write;                     \
  static constexpr auto read = R##_Read;                       \
  static constexpr auto save = Save_##R;                       \
  static constexpr auto load = Load_##R;                       \
  static constexpr auto max = R##_Max;                         \
  static constexpr auto max_p = R##_Max_P;                     \
  static constexpr auto clean_edge = R##_Clean_Edge;           \
  static constexpr auto scale = R##_Scale;                     \
  static constexpr auto adopt = adopting;                      \
  static constexpr auto view = R##_View_Array;                 \
  static constexpr auto set_zero = R##_Set_Zero;               \
  static constexpr auto constant = Constant_##R;               \
  static constexpr auto zeros = R##_Zeros;                     \
  static constexpr auto ones = R##_Ones;                       \
  static constexpr auto add = R##_Add;                         \
  static constexpr auto sub = R##_Sub;                         \
  static constexpr auto mul = R##_Mul;                         \
  static constexpr auto div = R##_Div;                         \
  static constexpr auto max2 = R##_Max2;                       \
  static constexpr auto min2 = R##_Min2;                       \
  static constexpr auto addc = R##_Addc;                       \
  static constexpr auto subc = R##_Subc;                       \
  static constexpr auto sqr = R##_Sqr;                         \
  static constexpr auto sqrt = R##_Sqrt;                       \
  static constexpr auto negative = R##_Negative;               \
  static constexpr auto partial_diff = R##_Partial_Diff;       \
  static constexpr auto threshold = R##_Threshold;             \
  static constexpr auto blocksum = R##_Blocksum;               \
  static constexpr auto blocksum_part = R##_Blocksum_Part;     \
  static constexpr auto blocksum_part2 = R##_Blocksum_Part2;   \
  static constexpr auto blockmean = R##_Blockmean;             \
  static constexpr auto blockmean_part = R##_Blockmean_Part;   \
  static constexpr auto eigen3_coeff2 = R##_Eigen3_Coeff2;     \
  static constexpr auto eigen3_coeff1 = R##_Eigen3_Coeff1;     \
  static constexpr auto eigen3_coeff0 = R##_Eigen3_Coeff0;     \
  static constexpr auto eigen3_coeffd = R##_Eigen3_Coeffd;     \
  static constexpr auto eigen3_score = R##_Eigen3_Solution_Score; \
  static constexpr auto eigen3_curvature = R##_Eigen3_Curvature;

// module: the banner's module name; array: the typed-array member behind the element work.
template <>
struct Matrix<FMatrix> {
  VQ_TEST_MATRIX_COMMON(FMatrix, float, farray2fmatrix)
  static constexpr const char *module = "vq_fmatrix";
  static constexpr const char *array = "farray";
  // DMatrix has no such entry, since its function from a darray is already its `adopt`.
  static constexpr auto convert = darray2fmatrix;
  // A test must ask for this with `requires` inside a template that has M as a parameter;
  // elsewhere the missing name is an error, not a false.
  static constexpr auto abs_threshold = FMatrix_Abs_Threshold;
};

template <>
struct Matrix<DMatrix> {
  // T must be the type of the record's array elements: the fixture casts test values to it and
  // copies elements into vectors of it, so a wrong type would convert silently.
  VQ_TEST_MATRIX_COMMON(DMatrix, double, darray2dmatrix)
  static constexpr const char *module = "vq_dmatrix";
  static constexpr const char *array = "darray";
  static constexpr auto abs_threshold = DMatrix_Abs_Threshold;
};

template <>
struct Matrix<IMatrix> {
  VQ_TEST_MATRIX_COMMON(IMatrix, int, iarray2imatrix)
  static constexpr const char *module = "vq_imatrix";
  static constexpr const char *array = "iarray";
  static constexpr auto convert = darray2imatrix;
};

template <>
struct Matrix<U8Matrix> {
  VQ_TEST_MATRIX_COMMON(U8Matrix, vq_uint8, u8array2u8matrix)
  static constexpr const char *module = "vq_u8matrix";
  static constexpr const char *array = "u8array";
};

#undef VQ_TEST_MATRIX_COMMON

using Matrix_Types = testing::Types<FMatrix, DMatrix, IMatrix, U8Matrix>;
using Matrix_Real_Types = testing::Types<FMatrix, DMatrix>;

// Names the members in test output.
struct Matrix_Names {
  // googletest calls this for each type when the struct is the third argument of TYPED_TEST_SUITE;
  // without it the suites are told apart by index only.
  template <typename M>
  static std::string GetName(int) { return Matrix<M>::name; }
};

// A death-test pattern that matches exactly `text` (POSIX extended regex, anchored).
inline std::string exactly(const std::string &text)
{
  std::string re = "^";
  for (char c : text) {
    // The loop reads `text`, not `re`, so an added backslash is not escaped again: "a[3]" becomes
    // "^a\[3\]$".
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) {
      re += '\\';
    }
    re += c;
  }
  return re + "$";
}

// What the member's fatal reporter writes for one message.
template <typename M>
std::string matrix_error_text(const std::string &message)
{
  // The leading newline is part of the message, so a pattern from `exactly` fails without it.
  return std::string("\nError in ") + Matrix<M>::module + ":\n" + message + "\n";
}

// vq_mxutils has no row in the table to take a module name from, so its name is written out here.
inline std::string mxutils_error_text(const std::string &message)
{
  return "\nError in vq_mxutils:\n" + message + "\n";
}

}  // namespace vq_test
