// The float and double members of the stack correlation and registration as a table, so that a
// typed suite over both members also checks that every name reaches the right instance.
#pragma once

#include <memory>

#include "vq_darray.h"
#include "vq_dimage_lib.h"
#include "vq_farray.h"
#include "vq_fimage_lib.h"

namespace vq_test {

// Declared but not defined, so a suite instantiated with a type that has no specialization fails
// to compile.
template <typename E>
struct Corr_Member;

// E is the element type, R the matrix type, S the suffix of the stack functions and P the prefix
// letter of the array function. With (float, FMatrix, F, f), Kill_##R becomes Kill_FMatrix,
// Convolve_Stack_##S becomes Convolve_Stack_F and P##array_fun1_i2 becomes farray_fun1_i2.
#define VQ_TEST_CORR_MEMBER(E, R, S, P)                               \
  template <>                                                         \
  struct Corr_Member<E> {                                             \
    using matrix = R;                                                 \
    static constexpr auto kill = Kill_##R;                            \
    static constexpr auto usage = R##_Usage;                          \
    static constexpr auto convolve = Convolve_Stack_##S;              \
    static constexpr auto padstack = Correlate_Padstack_##S;          \
    static constexpr auto part = Correlate_Stack_Part_##S;            \
    static constexpr auto normcorr = Normcorr_Stack_##S;              \
    static constexpr auto normcorr_white = Normcorr_Stack_White_##S;  \
    static constexpr auto normcorr_part = Normcorr_Stack_Part_##S;    \
    static constexpr auto align = Align_Stack_##S;                    \
    static constexpr auto align_c = Align_Stack_C_##S;                \
    static constexpr auto align_mr = Align_Stack_MR_##S;              \
    static constexpr auto fun1_i2 = P##array_fun1_i2;                 \
    static constexpr const char *suffix = #S;                         \
  };

VQ_TEST_CORR_MEMBER(float, FMatrix, F, f)
VQ_TEST_CORR_MEMBER(double, DMatrix, D, d)

#undef VQ_TEST_CORR_MEMBER

template <typename E>
struct Corr_Matrix_Killer {
  // Deleter for Corr_Matrix_Ptr. It finds the release function through the table, so a float
  // matrix goes to Kill_FMatrix and a double one to Kill_DMatrix.
  void operator()(typename Corr_Member<E>::matrix *m) const
  {
    // unique_ptr skips its deleter when empty; this test covers direct calls with null.
    if (m != nullptr) {
      Corr_Member<E>::kill(m);
    }
  }
};
template <typename E>
using Corr_Matrix_Ptr = std::unique_ptr<typename Corr_Member<E>::matrix, Corr_Matrix_Killer<E>>;

}  // namespace vq_test
