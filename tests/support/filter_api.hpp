// The float and double image-filter members as a table: Filter_Member<E> maps the element type
// to its exported functions, so that a typed suite over both members also checks that every name
// reaches the right instance.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vq_dimage_lib.h"
#include "vq_fimage_lib.h"

namespace vq_test {

// No general definition exists, so naming a type without a specialization below stops the build.
template <typename E>
struct Filter_Member;

// R is pasted into the matrix functions and S into the filter functions. Pad is passed whole
// because that name spells out the element type: S is F for float, but the function is
// Get_Float_Array_Pad.
#define VQ_TEST_FILTER_MEMBER(E, R, S, Pad)                     \
  template <>                                                  \
  struct Filter_Member<E> {                                    \
    using matrix = R;                                          \
    static constexpr auto make = Make_##R;                     \
    static constexpr auto make_3d = Make_3d_##R;               \
    static constexpr auto kill = Kill_##R;                     \
    static constexpr auto usage = R##_Usage;                   \
    static constexpr auto ring = Ring_Filter_##S;              \
    static constexpr auto mexihat_3d = Mexihat_3D_##S;         \
    static constexpr auto mexihat_3d1 = Mexihat_3D1_##S;       \
    static constexpr auto mexihat_2d = Mexihat_2D_##S;         \
    static constexpr auto gaussian_2d = Gaussian_2D_Filter_##S; \
    static constexpr auto gaussian_3d = Gaussian_3D_Filter_##S; \
    static constexpr auto gaussian_3d_2x = Gaussian_3D_Filter_2x_##S; \
    static constexpr auto gaussian_3d_d2 = Gaussian_3D_D2_Filter_##S; \
    static constexpr auto field_filter = Geo3d_Scalar_Field_To_Filter_##S; \
    static constexpr auto filter_stack = Filter_Stack_##S;     \
    static constexpr auto filter_image = Filter_Image_##S;     \
    static constexpr auto filter_fast = Filter_Stack_Fast_##S; \
    static constexpr auto filter_slice = Filter_Stack_Slice_##S; \
    static constexpr auto filter_block = Filter_Stack_Block_##S; \
    static constexpr auto correct = Correct_Filter_Stack_##S;  \
    static constexpr auto smooth = Smooth_Stack_Fast_##S;      \
    static constexpr auto array_pad = Pad;                     \
    static constexpr auto image_fft = Image_FFT_##S;           \
    static constexpr auto image_ifft = Image_IFFT_##S;         \
    static constexpr auto stack_fft = Stack_FFT_##S;           \
    static constexpr auto stack_ifft = Stack_IFFT_##S;         \
    static constexpr auto convolve_image = Convolve_Image_##S; \
    static constexpr auto correlate_image = Correlate_Image_##S; \
    static constexpr auto cumsum_image = Cumsum_Image_##S;     \
    static constexpr auto normcorr_image = Normcorr_Image_##S; \
  };

// Each use expands to a full specialization, so it has to stand at namespace scope, after the
// primary template.
VQ_TEST_FILTER_MEMBER(float, FMatrix, F, Get_Float_Array_Pad)
VQ_TEST_FILTER_MEMBER(double, DMatrix, D, Get_Double_Array_Pad)

#undef VQ_TEST_FILTER_MEMBER

// Owns a matrix of either member.
template <typename E>
struct Filter_Matrix_Killer {
  void operator()(typename Filter_Member<E>::matrix *m) const
  {
    if (m != nullptr) {
      // Releases through the member that matches the matrix type, so ownership stays within the
      // same set of functions as make and usage.
      Filter_Member<E>::kill(m);
    }
  }
};
template <typename E>
using Filter_Matrix_Ptr = std::unique_ptr<typename Filter_Member<E>::matrix, Filter_Matrix_Killer<E>>;

// A fixture that checks the member's matrix pool is balanced after each test.
template <typename E>
class Filter_Member_Test : public testing::Test {
 protected:
  using A = Filter_Member<E>;
  // Takes the count before the test body, so matrices already in use are not blamed on this test.
  // A derived fixture that overrides SetUp must call this one, or usage_ stays 0.
  void SetUp() override { usage_ = A::usage(); }
  // Runs after the test body, when its local Filter_Matrix_Ptr objects are gone, but before the
  // fixture is destroyed: a matrix still held by a fixture member counts as left in use. With 3 in
  // use at the start, both 4 and 2 at the end fail.
  void TearDown() override { EXPECT_EQ(usage_, A::usage()) << "matrices left in use"; }

 private:
  int usage_ = 0;
};

}  // namespace vq_test
