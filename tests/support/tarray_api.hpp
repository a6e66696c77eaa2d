// The typed-array members as a table: Tarray<T> maps each element type to its exported functions,
// so that a typed suite over the six members also checks that every name reaches the right
// instance. Operations that only some members have appear only in those rows; tests ask for them
// with `if constexpr (requires { Tarray<T>::abs; })`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace vq_test {

// Declared but not defined, so using an element type without a row below fails to compile.
template <typename T>
struct Tarray;

// Builds one row by pasting the prefix onto each operation name: with darray, max becomes a
// constant pointer to darray_max, and prefix becomes the string "darray". The last three names
// paste without an underscore, as in darraycpy. Every row using this macro needs all of these
// functions declared by its header, or the row does not compile.
#define VQ_TEST_TARRAY_COMMON(p)                     \
  static constexpr const char *prefix = #p;          \
  static constexpr auto error = p##_error;           \
  static constexpr auto warning = p##_warning;       \
  static constexpr auto max = p##_max;               \
  static constexpr auto max_l = p##_max_l;           \
  static constexpr auto min = p##_min;               \
  static constexpr auto min_l = p##_min_l;           \
  static constexpr auto max_m = p##_max_m;           \
  static constexpr auto max_ml = p##_max_ml;         \
  static constexpr auto min_m = p##_min_m;           \
  static constexpr auto min_ml = p##_min_ml;         \
  static constexpr auto add = p##_add;               \
  static constexpr auto addc = p##_addc;             \
  static constexpr auto cadd = p##_cadd;             \
  static constexpr auto sub = p##_sub;               \
  static constexpr auto subc = p##_subc;             \
  static constexpr auto csub = p##_csub;             \
  static constexpr auto mul = p##_mul;               \
  static constexpr auto mulc = p##_mulc;             \
  static constexpr auto div = p##_div;               \
  static constexpr auto div_i = p##_div_i;           \
  static constexpr auto divc = p##_divc;             \
  static constexpr auto dot = p##_dot;               \
  static constexpr auto sqr = p##_sqr;               \
  static constexpr auto sqrt = p##_sqrt;             \
  static constexpr auto scale = p##_scale;           \
  static constexpr auto max2 = p##_max2;             \
  static constexpr auto min2 = p##_min2;             \
  static constexpr auto threshold = p##_threshold;   \
  static constexpr auto cumsum = p##_cumsum;         \
  static constexpr auto cumsum_m = p##_cumsum_m;     \
  static constexpr auto cumsum2 = p##_cumsum2;       \
  static constexpr auto sum = p##_sum;               \
  static constexpr auto abssum = p##_abssum;         \
  static constexpr auto sum_h = p##_sum_h;           \
  static constexpr auto centroid = p##_centroid;     \
  static constexpr auto centroid_d = p##_centroid_d; \
  static constexpr auto malloc = p##_malloc;         \
  static constexpr auto calloc = p##_calloc;         \
  static constexpr auto malloc2 = p##_malloc2;       \
  static constexpr auto malloc3 = p##_malloc3;       \
  static constexpr auto copy = p##_copy;             \
  static constexpr auto clean_edge3 = p##_clean_edge3; \
  static constexpr auto cpy = p##cpy;                \
  static constexpr auto cpy2 = p##cpy2;              \
  static constexpr auto cpy3 = p##cpy3;

// Kept apart from the common set because only the double, float and int rows have these two; a
// requires test on abs or neg is false for the others.
#define VQ_TEST_TARRAY_SIGN(p)             \
  static constexpr auto abs = p##_abs;     \
  static constexpr auto neg = p##_neg;

// The fullest row: besides the common and sign operations it has several that no other row offers,
// so tests for those must ask for them first or name double directly.
template <>
struct Tarray<double> {
  VQ_TEST_TARRAY_COMMON(darray)
  VQ_TEST_TARRAY_SIGN(darray)
  static constexpr auto max_n = darray_max_n;
  static constexpr auto dot_n = darray_dot_n;
  static constexpr auto dot_nw = darray_dot_nw;
  static constexpr auto sum_n = darray_sum_n;
  static constexpr auto sqsum = darray_sqsum;
  static constexpr auto norm = darray_norm;
  static constexpr auto simscore = darray_simscore;
};

template <>
struct Tarray<float> {
  VQ_TEST_TARRAY_COMMON(farray)
  VQ_TEST_TARRAY_SIGN(farray)
};

template <>
struct Tarray<int> {
  VQ_TEST_TARRAY_COMMON(iarray)
  VQ_TEST_TARRAY_SIGN(iarray)
};

// Signed, yet without abs and neg, so a test must not infer those members from the signedness of
// T.
template <>
struct Tarray<int64_t> {
  VQ_TEST_TARRAY_COMMON(i64array)
};

template <>
struct Tarray<vq_uint16> {
  VQ_TEST_TARRAY_COMMON(u16array)
};

template <>
struct Tarray<vq_uint8> {
  VQ_TEST_TARRAY_COMMON(u8array)
};

#undef VQ_TEST_TARRAY_COMMON
#undef VQ_TEST_TARRAY_SIGN

using Tarray_Types = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
using Tarray_Real_Types = testing::Types<double, float>;
using Tarray_Integer_Types = testing::Types<int, int64_t, vq_uint16, vq_uint8>;

// Names the members in test output ("darray", "farray", ...).
struct Tarray_Names {
  // The test framework passes the position of the type in its list; it is ignored because the
  // prefix already identifies the row.
  template <typename T>
  static std::string GetName(int) { return Tarray<T>::prefix; }
};

// What the warning reporter of member `prefix` ("darray", ...) writes for one message line.
inline std::string warning_text(const std::string &prefix, const std::string &line)
{
  // The text starts with a newline and ends with one, so a comparison with captured output must
  // match both. For "darray" and "bad size" it is a blank line, "Warning in vq_darray:", then "bad
  // size".
  return "\nWarning in vq_" + prefix + ":\n" + line + "\n";
}

// T cannot be deduced from the argument and must be written out, as in warning_text<float>(line);
// the prefix then comes from that type's row, and the two-argument overload does the formatting.
template <typename T>
std::string warning_text(const std::string &line)
{
  return warning_text(Tarray<T>::prefix, line);
}

// A typed array from a list of values, each converted to T.
template <typename T>
std::vector<T> values(std::initializer_list<double> v)
{
  std::vector<T> out;
  for (double x : v) {
    // For integer types the fraction is dropped, so 2.7 becomes 2 and, for int, -2.7 becomes -2.
    // Values must fit T after that, since converting an out-of-range double to an integer is
    // undefined. Because the list holds doubles, int64_t values beyond 2^53 may already be rounded
    // before they arrive here.
    out.push_back(static_cast<T>(x));
  }
  return out;
}

}  // namespace vq_test
