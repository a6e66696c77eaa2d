/*
 * Exercises the helpers that convert subscripts, count elements, compare sizes and work out how a
 * box overlaps a matrix. Small cases have their results written out, and wider sweeps compare the
 * helpers with naive loops that share none of their code. Invalid input ends the process with
 * status 1, so those checks sit in a death test. The coverage array is allocated for the caller,
 * who releases it with free.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrix_api.hpp"
#include "naive_matrix.hpp"
#include "vq_mxutils.h"

namespace {

using vq_test::exactly;
using vq_test::mxutils_error_text;

TEST(MatrixUtilities, SubscriptsAndIndicesOfAThreeDimensionalList)
{
  const dim_type dim[3] = {3, 4, 5};
  const dim_type sub[3] = {2, 3, 4};
  // The first dimension runs fastest: 2 + 3 * 3 + 4 * 12 = 59, the last of the 60 elements.
  EXPECT_EQ(59u, Sub_To_Ind(dim, 3, sub));
  // Starting from -1 makes an entry that was never written show up in the comparison.
  dim_type back[3] = {-1, -1, -1};
  Ind_To_Sub(dim, 3, 59, back);
  EXPECT_EQ((std::vector<int>{2, 3, 4}), std::vector<int>(back, back + 3));
  EXPECT_EQ(60u, Matrix_Size(dim, 3));
  // Both ends are included, so dimensions 1 to 2 give 4 * 5 = 20. With the start past the end the
  // product is empty and counts as 1.
  EXPECT_EQ(20u, Matrix_Subsize(dim, 1, 2));
  EXPECT_EQ(1u, Matrix_Subsize(dim, 2, 1));

  // Every index of a 4-D list against the textbook formula, both ways.
  const dim_type dim4[4] = {2, 3, 1, 4};
  const vq_test::Sizes sizes(dim4, dim4 + 4);
  vq_test::for_each_sub(sizes, [&](const std::vector<int64_t> &s) {
    const dim_type sub4[4] = {(int)s[0], (int)s[1], (int)s[2], (int)s[3]};
    // The reference index checks the forward conversion and then feeds the inverse, so two
    // matching errors in the helpers cannot cancel out.
    const size_t index = vq_test::naive_index(sizes, s);
    ASSERT_EQ(index, Sub_To_Ind(dim4, 4, sub4));
    dim_type round[4];
    Ind_To_Sub(dim4, 4, index, round);
    ASSERT_EQ(std::vector<int>(sub4, sub4 + 4), std::vector<int>(round, round + 4));
  });
}

TEST(MatrixUtilities, IndicesAndCountsBeyondThirtyTwoBits)
{
  const dim_type dim[3] = {100000, 100000, 3};
  const dim_type sub[3] = {99999, 99999, 2};
  // 99999 + 99999 * 100000 + 2 * 10000000000 = 29999999999. The plane size alone exceeds 32 bits,
  // so an int product anywhere on the way would give a wrong index.
  EXPECT_EQ(29999999999u, Sub_To_Ind(dim, 3, sub));
  dim_type back[3];
  Ind_To_Sub(dim, 3, 29999999999u, back);
  EXPECT_EQ((std::vector<int>{99999, 99999, 2}), std::vector<int>(back, back + 3));
  EXPECT_EQ(30000000000u, Matrix_Size(dim, 3));
  // This product is 2^64 - 2^34 + 4, just inside 64 bits. The cast below comes first so that the
  // expected value is not multiplied as int.
  const dim_type wide[5] = {INT_MAX, INT_MAX, 4, 1, 1};
  EXPECT_EQ(static_cast<size_t>(INT_MAX) * INT_MAX * 4, Matrix_Size(wide, 5));
}

TEST(MatrixUtilities, ComparisonTranslationAndPrinting)
{
  const dim_type a[3] = {3, 4, 1};
  const dim_type b[2] = {3, 5};
  // Return codes tell the cases apart: 1 for a different number of dimensions, 2 for a different
  // size, 0 for equality.
  EXPECT_EQ(1, Compare_Dim(a, 2, a, 3));
  EXPECT_EQ(2, Compare_Dim(a, 2, b, 2));
  EXPECT_EQ(0, Compare_Dim(a, 2, a, 2));

  const int idim[3] = {-2, 0, 7};
  dim_type dim[3] = {9, 9, 9};
  // Negative entries become 0, while zero and positive ones pass through.
  Translate_Intdim(idim, dim, 3);
  EXPECT_EQ((std::vector<int>{0, 0, 7}), std::vector<int>(dim, dim + 3));

  testing::internal::CaptureStdout();
  Print_Dim(a, 2);
  EXPECT_EQ("3 4 \n", testing::internal::GetCapturedStdout());
}

// The covered ranges must be exactly the positions a brute-force scan of the box finds.
TEST(MatrixUtilities, OverlapOfABoxInTheFullFrame)
{
  const dim_type dim[1] = {5};
  const dim_type bdim[1] = {3};
  dim_type op1[2];
  dim_type op2[2];
  const dim_type first[1] = {0};
  // Box element i lands at offset - 3 + 1 + i. At offset 0 only i = 2 reaches the matrix, at
  // position 0; at offset 6 only i = 0 does, at position 4.
  Matrix_Overlap(dim, bdim, first, 1, op1, op2);
  EXPECT_EQ((std::vector<int>{2, 2, 0, 0}), (std::vector<int>{op1[0], op1[1], op2[0], op2[1]}));
  const dim_type last[1] = {6};
  Matrix_Overlap(dim, bdim, last, 1, op1, op2);
  EXPECT_EQ((std::vector<int>{0, 0, 4, 4}), (std::vector<int>{op1[0], op1[1], op2[0], op2[1]}));

  for (int d = 1; d <= 6; ++d) {
    for (int b = 1; b <= 6; ++b) {
      // There are d + b - 1 offsets at which box and matrix share at least one position, so the
      // scan below always finds a range.
      for (int offset = 0; offset < d + b - 1; ++offset) {
        int lo = -1;
        int hi = -1;
        for (int i = 0; i < b; ++i) {
          const int p = offset - b + 1 + i;
          if (p >= 0 && p < d) {
            // The first hit fixes the low end and each later hit moves the high end.
            lo = lo < 0 ? i : lo;
            hi = i;
          }
        }
        const dim_type dd[1] = {d};
        const dim_type bb[1] = {b};
        const dim_type oo[1] = {offset};
        Matrix_Overlap(dd, bb, oo, 1, op1, op2);
        ASSERT_EQ(lo, op1[0]) << d << " " << b << " " << offset;
        ASSERT_EQ(hi, op1[1]) << d << " " << b << " " << offset;
        // The second range is the same overlap in matrix positions, reached by adding the shift
        // used in the scan.
        ASSERT_EQ(lo + offset - b + 1, op2[0]) << d << " " << b << " " << offset;
        ASSERT_EQ(hi + offset - b + 1, op2[1]) << d << " " << b << " " << offset;
      }
    }
  }
}

// Coverage counts are the full-frame box sums of an all-ones matrix, counted here one covered
// element at a time.
TEST(MatrixUtilities, AreaPartCountsCoveredElements)
{
  dim_type bdim[1] = {3};
  dim_type dim[1] = {5};
  dim_type start[1] = {0};
  dim_type end[1] = {6};
  dim_type *area = Get_Area_Part(bdim, dim, start, end, 1);
  ASSERT_NE(nullptr, area);
  // Offsets 0 to 6 are the full frame of a box of 3 over 5 elements; the count rises to 3 and
  // falls again at the far edge.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 3, 2, 1}), std::vector<int>(area, area + 7));
  free(area);

  // Null bounds: from 0 to dim - 1.
  area = Get_Area_Part(bdim, dim, nullptr, nullptr, 1);
  ASSERT_NE(nullptr, area);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 3}), std::vector<int>(area, area + 5));
  free(area);

  const dim_type dim3[3] = {4, 3, 5};
  const dim_type bdim3[3] = {2, 3, 4};
  const dim_type start3[3] = {1, -1, 0};
  // The requested range may leave the full frame. In the second dimension it runs from -1 to 6
  // while offsets 0 to 4 overlap, so the outer entries must be 0. The extents 5, 8 and 8 are end -
  // start + 1.
  const dim_type end3[3] = {5, 6, 7};
  area = Get_Area_Part(bdim3, dim3, start3, end3, 3);
  ASSERT_NE(nullptr, area);
  const vq_test::Sizes extent = {5, 8, 8};
  vq_test::for_each_sub(extent, [&](const std::vector<int64_t> &q) {
    int count = 0;
    const vq_test::Sizes box(bdim3, bdim3 + 3);
    vq_test::for_each_sub(box, [&](const std::vector<int64_t> &b) {
      bool in = true;
      for (int k = 0; k < 3; ++k) {
        // Adding the start turns a result subscript into a frame offset, and the box element then
        // gives the matrix position to test.
        const int64_t p = start3[k] + q[k] - bdim3[k] + 1 + b[k];
        in = in && p >= 0 && p < dim3[k];
      }
      count += in;
    });
    ASSERT_EQ(count, area[vq_test::naive_index(extent, q)]) << q[0] << " " << q[1] << " " << q[2];
  });
  free(area);
}

TEST(MatrixUtilitiesDeathTest, EveryFailureIsFatalWithItsMessage)
{
  const dim_type dim[3] = {3, 4, 5};
  // Each row has one bad subscript, either equal to its size or negative.
  const dim_type bad_subs[][3] = {{3, 0, 0}, {0, 4, 0}, {0, 0, 5}, {-1, 0, 0}, {0, 0, -1}};
  for (const auto &sub : bad_subs) {
    EXPECT_EXIT(Sub_To_Ind(dim, 3, sub), testing::ExitedWithCode(1),
                exactly(mxutils_error_text("Subscript out of range")));
  }
  dim_type out[3];
  // The valid indices of 3 * 4 * 5 elements end at 59, so 60 is the first one refused.
  EXPECT_EXIT(Ind_To_Sub(dim, 3, 60, out), testing::ExitedWithCode(1),
              exactly(mxutils_error_text("Index out of range: ind2sub")));

  const dim_type zero[2] = {2, 0};
  EXPECT_EXIT(Matrix_Size(zero, 2), testing::ExitedWithCode(1), exactly(mxutils_error_text("Invalid dimension")));
  // Valid dimension counts run from 1 to 5; the sizes here are fine and the count alone is at
  // fault.
  const dim_type six[6] = {1, 1, 1, 1, 1, 1};
  const std::string number = "Warning: data value error\n" + mxutils_error_text("Invalid dimension number");
  EXPECT_EXIT(Matrix_Size(six, 6), testing::ExitedWithCode(1), exactly(number));
  EXPECT_EXIT(Check_Matrix(six, 0), testing::ExitedWithCode(1), exactly(number));
  EXPECT_EXIT(Matrix_Error("Unable to %s.", "go on"), testing::ExitedWithCode(1),
              exactly(mxutils_error_text("Unable to go on.")));

  // Counts that do not fit in 64 bits are impossible sizes.
  const dim_type huge[3] = {INT_MAX, INT_MAX, INT_MAX};
  EXPECT_EXIT(Matrix_Size(huge, 3), testing::ExitedWithCode(1), exactly(mxutils_error_text("Invalid dimension")));

  dim_type bdim[1] = {3};
  dim_type dim1[1] = {5};
  // The start lies past the end, which leaves no result to allocate.
  dim_type start[1] = {4};
  dim_type end[1] = {2};
  EXPECT_EXIT(Get_Area_Part(bdim, dim1, start, end, 1), testing::ExitedWithCode(1),
              exactly(mxutils_error_text("Invalid dimension")));
}

}  // namespace
