// Stacks to float, double and int matrices, through one typed suite over the three members.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "stack_support.hpp"
#include "vq_dimage_lib.h"
#include "vq_fimage_lib.h"
#include "vq_iimage_lib.h"

namespace {

// Converts small stacks of each kind to float, double and int matrices and checks the elements.
// Member maps a matrix type to its conversion and its kill function, so each test body is written
// once and runs for the three types. The matrices are raw pointers, and a body must pass them to
// Member::kill.
template <typename M>
struct Member;
template <>
struct Member<FMatrix> {
  static FMatrix *get(const Stack *s) { return Get_Float_Matrix3(s); }
  static void kill(FMatrix *m) { Kill_FMatrix(m); }
};
template <>
struct Member<DMatrix> {
  static DMatrix *get(const Stack *s) { return Get_Double_Matrix3(s); }
  static void kill(DMatrix *m) { Kill_DMatrix(m); }
};
template <>
struct Member<IMatrix> {
  static IMatrix *get(const Stack *s) { return Get_Int_Matrix3(s); }
  static void kill(IMatrix *m) { Kill_IMatrix(m); }
};

template <typename M>
class StackToMatrix : public vq_test::Pool_Balanced_Test {};
using Members = testing::Types<FMatrix, DMatrix, IMatrix>;
TYPED_TEST_SUITE(StackToMatrix, Members);

TYPED_TEST(StackToMatrix, EveryKind)
{
  using E = std::remove_pointer_t<decltype(TypeParam::array)>;
  const bool is_int = std::is_same_v<E, int>;
  // Real matrices keep the stored value; int matrices drop the fraction towards zero, -2.7
  // becoming -2, and limit 3e9 to 2147483647. The FLOAT32 row expects double(-2.7f) because the
  // stack has already rounded -2.7 to float, and a double matrix shows that.
  struct Case {
    int kind;
    double stored[2];
    double expected_real[2];
    double expected_int[2];
  } cases[] = {
      {GREY, {255, 7}, {255, 7}, {255, 7}},
      {GREY16, {65535, 300}, {65535, 300}, {65535, 300}},
      {FLOAT32, {-2.7, 1.5}, {double(-2.7f), 1.5}, {-2, 1}},
      {FLOAT64, {-2.7, 3e9}, {-2.7, 3e9}, {-2, 2147483647}},
  };
  for (const Case &c : cases) {
    vq_test::Stack_Ptr s(Make_Stack(c.kind, 2, 1, 1));
    for (int i = 0; i < 2; ++i) {
      Set_Stack_Pixel(s.get(), i, 0, 0, 0, c.stored[i]);
    }
    TypeParam *m = Member<TypeParam>::get(s.get());
    EXPECT_EQ(3, m->ndim);
    EXPECT_EQ(2, m->dim[0]);
    for (int i = 0; i < 2; ++i) {
      const double want = is_int ? c.expected_int[i] : c.expected_real[i];
      // A float matrix holds the expected value rounded to float, so -2.7 from a FLOAT64 stack is
      // compared after the same rounding.
      if constexpr (std::is_same_v<E, float>) {
        EXPECT_EQ(static_cast<float>(want), m->array[i]) << "kind " << c.kind;
      } else {
        EXPECT_EQ(static_cast<E>(want), m->array[i]) << "kind " << c.kind;
      }
    }
    Member<TypeParam>::kill(m);
  }
  vq_test::Stack_Ptr color(Make_Stack(COLOR, 1, 1, 1));
  color->array[0] = 10;
  color->array[1] = 20;
  color->array[2] = 30;
  TypeParam *m = Member<TypeParam>::get(color.get());
  // The three channels are added, 10 + 20 + 30, and not averaged, which would give 20.
  EXPECT_EQ(E{60}, m->array[0]);
  Member<TypeParam>::kill(m);
}

TYPED_TEST(StackToMatrix, UnknownKindWritesTheMessageAndZeroes)
{
  vq_test::Stack_Ptr s(Make_Stack(GREY, 3, 2, 2));
  // The unknown kind goes into a copy of the header that shares the voxels, so s keeps its real
  // kind for its own release and the copy must not be killed.
  Stack header = *s;
  header.kind = 5;
  testing::internal::CaptureStderr();
  TypeParam *m = Member<TypeParam>::get(&header);
  // All three members write this same text, spelled like this, naming the float function and
  // ending without a newline.
  EXPECT_EQ("Unrecongnzied stack kind in Get_Float_Matrix3", testing::internal::GetCapturedStderr());
  EXPECT_EQ(3, m->dim[0]);
  EXPECT_EQ(2, m->dim[1]);
  EXPECT_EQ(2, m->dim[2]);
  // The matrix still has the stack's sizes, and its 3 * 2 * 2 = 12 elements are all 0.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(0, m->array[i]);
  }
  Member<TypeParam>::kill(m);
}

}  // namespace
