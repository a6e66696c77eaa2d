// Kernels bit for bit against their formulas transcribed in Python; the direct filters against
// scipy.ndimage.correlate within the rounding of their sums; the fast filter of Gaussians against
// scipy.ndimage.gaussian_filter; box smoothing against box means in numpy; the summed-area table
// against numpy.cumsum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compare.hpp"
#include "filter_api.hpp"
#include "image_filters.h"
#include "reference.hpp"
#include "stack_support.hpp"

namespace {

using vq_test::Filter_Matrix_Ptr;
using vq_test::Filter_Member;
using vq_test::numpy_name;
using vq_test::Stack_Ptr;
using vq_test::voxels;

// A trailing partial double is dropped, and a short file gives a short vector, so callers assert
// the element count before they index the result.
std::vector<double> read_doubles(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

template <typename E>
class KernelReference : public vq_test::Filter_Member_Test<E> {};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(KernelReference, Members);

TYPED_TEST(KernelReference, BitForBitAgainstTheFormulas)
{
  using A = Filter_Member<TypeParam>;
  // The script gets no kernel parameters. Those below, and the order of the table of built
  // kernels, must therefore match what the script holds; change both together.
  ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py", {"kernels", "kernels.bin"}));
  const std::string bytes = vq_test::read_file("kernels.bin");
  const double g3[3] = {1.2, 0.8, 1.6}, g0[3] = {2.0, 1.0, 0.0}, g2[2] = {1.4, 2.2}, d2[3] = {1.1, 1.5, 0.9};
  const int xx[2] = {0, 0}, yz[2] = {1, 2}, zz[2] = {2, 2};
  struct Built {
    const char *what;
    typename A::matrix *m;
  } built[] = {
      {"ring", A::ring(1.2, 2.6, nullptr)},
      {"Mexican hat 3-D", A::mexihat_3d(1.7, nullptr)},
      {"Mexican hat 1-D along z", A::mexihat_3d1(1.3, nullptr, 2)},
      {"Mexican hat 2-D", A::mexihat_2d(1.6, nullptr)},
      {"Gaussian 2-D", A::gaussian_2d(g2, nullptr)},
      {"Gaussian 3-D", A::gaussian_3d(g3, nullptr)},
      {"Gaussian 3-D 2x", A::gaussian_3d_2x(g3, nullptr)},
      {"Gaussian 3-D flat", A::gaussian_3d(g0, nullptr)},
      {"second derivative xx", A::gaussian_3d_d2(d2, xx, nullptr)},
      {"second derivative yz", A::gaussian_3d_d2(d2, yz, nullptr)},
      {"second derivative zz", A::gaussian_3d_d2(d2, zz, nullptr)},
  };
  // Walks the file record by record: an int64 element count, then that many elements. Each length
  // is checked before it is read.
  size_t pos = 0;
  for (const Built &b : built) {
    // Each kernel is stored as float32, then as float64.
    for (int member = 0; member < 2; ++member) {
      int64_t n = 0;
      ASSERT_LE(pos + sizeof n, bytes.size());
      memcpy(&n, bytes.data() + pos, sizeof n);
      pos += sizeof n;
      const size_t elem = member == 0 ? sizeof(float) : sizeof(double);
      ASSERT_LE(pos + n * elem, bytes.size());
      // Only the record of this member's own precision is compared; the other is still stepped
      // over below, or every later count would be read from the wrong place.
      if ((member == 0) == std::is_same_v<TypeParam, float>) {
        size_t count = 1;
        for (int k = 0; k < b.m->ndim; ++k) {
          count *= static_cast<size_t>(b.m->dim[k]);
        }
        // The product of the kernel's dimensions must equal the stored count, as the comparison
        // reads that many elements from the kernel.
        ASSERT_EQ(static_cast<size_t>(n), count) << b.what;
        // Copied out because a record may start off alignment: a count followed by three floats
        // ends at byte 20, which is no multiple of 8.
        std::vector<TypeParam> expected(static_cast<size_t>(n));
        memcpy(expected.data(), bytes.data() + pos, n * elem);
        EXPECT_TRUE(vq_test::volumes_identical(expected.data(), b.m->array, static_cast<size_t>(n), 1)) << b.what;
      }
      pos += n * elem;
    }
    A::kill(b.m);
  }
  // Ending exactly at the end of the file shows that the script wrote no kernel that the table
  // lacks.
  EXPECT_EQ(pos, bytes.size());
}

// Within (n + 1) u of the sum of |terms| per voxel, n the kernel size and u the unit roundoff.
template <typename E, typename T>
void correlate_case(const Stack *s, const typename Filter_Member<E>::matrix *k)
{
  const int kx = k->dim[0], ky = k->dim[1], kz = k->dim[2];
  const size_t n = static_cast<size_t>(kx) * ky * kz;
  // Widening float weights to double is exact, so scipy works with the very weights that the
  // filter uses.
  std::vector<double> kd(k->array, k->array + n);
  ASSERT_TRUE(vq_test::write_file("volume.bin", s->array, vq_test::voxel_count(s) * sizeof(T)));
  ASSERT_TRUE(vq_test::write_file("kernel.bin", kd.data(), n * sizeof(double)));
  ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py",
                                   {"correlate", numpy_name<T>(), std::to_string(s->width), std::to_string(s->height),
                                    std::to_string(s->depth), "volume.bin", std::to_string(kx), std::to_string(ky),
                                    std::to_string(kz), "kernel.bin", "out.bin"}));
  const std::vector<double> ref = read_doubles("out.bin");
  const size_t voxels_n = vq_test::voxel_count(s);
  // The first half holds the correlations, the second the sums of the terms' absolute values, from
  // which the bounds are made.
  ASSERT_EQ(2 * voxels_n, ref.size());
  Filter_Matrix_Ptr<E> out(Filter_Member<E>::filter_fast(s, k, nullptr, 0));
  const double u = std::is_same_v<E, float> ? std::ldexp(1.0, -24) : std::ldexp(1.0, -53);
  for (size_t i = 0; i < voxels_n; ++i) {
    // For the 5 x 3 x 1 kernel in float this is 16 x 2^-24 = 2^-20 of the absolute sum. A bound
    // relative to the result itself would fail where positive and negative terms cancel.
    const double bound = static_cast<double>(n + 1) * u * ref[voxels_n + i];
    ASSERT_LE(std::fabs(static_cast<double>(out->array[i]) - ref[i]), bound)
        << "voxel " << i << ": " << ref[i] << " against " << out->array[i];
  }
}

template <typename E>
class CorrelateReference : public vq_test::Filter_Member_Test<E> {};
TYPED_TEST_SUITE(CorrelateReference, Members);

TYPED_TEST(CorrelateReference, FilterWithinRoundingOfScipyCorrelate)
{
  using A = Filter_Member<TypeParam>;
  const double sigma[3] = {1.0, 1.5, 0.8};
  Filter_Matrix_Ptr<TypeParam> gauss(A::gaussian_3d(sigma, nullptr));
  Filter_Matrix_Ptr<TypeParam> hat(A::mexihat_3d(1.0, nullptr));
  Filter_Matrix_Ptr<TypeParam> skew(A::make_3d(5, 3, 1));
  for (int i = 0; i < 15; ++i) {
    // The first weight is -1.25 and the last 1.25, so a filter that mirrored the kernel,
    // convolving instead of correlating, would be caught. The cast precedes the division, which
    // keeps the quarters, and these are exact in float.
    skew->array[i] = static_cast<TypeParam>((i * 7 % 11) - 5) / 4;
  }
  Stack_Ptr grey = vq_test::random_stack<uint8_t>(31, 23, 13, 5);
  Stack_Ptr grey16 = vq_test::random_stack<uint16_t>(17, 19, 9, 6);
  Stack_Ptr real = vq_test::random_stack<float>(29, 21, 11, 7, -100.0, 100.0);
  Stack_Ptr dbl = vq_test::random_stack<double>(15, 14, 8, 8, -1e3, 1e3);
  for (const auto *k : {gauss.get(), hat.get(), skew.get()}) {
    // The voxel type given here must be that of the stack, since it sets both the bytes written
    // and the numpy type the script reads.
    correlate_case<TypeParam, uint8_t>(grey.get(), k);
    correlate_case<TypeParam, uint16_t>(grey16.get(), k);
    correlate_case<TypeParam, float>(real.get(), k);
    correlate_case<TypeParam, double>(dbl.get(), k);
  }
}

// Gaussians through the fast filter's passes against scipy's, with the same radii: within
// (2 (kx + ky + kz) + 64) u of the filtered absolute values, the rounding of both sides' passes
// and of both sides' axis weights.
template <typename E, typename T>
void gaussian_case(const Stack *s, const double sigma[3])
{
  using A = Filter_Member<E>;
  // Built here only for its dimensions and as the filter's argument; the script gets sigmas and
  // radii and makes its own weights.
  Filter_Matrix_Ptr<E> k(A::gaussian_3d(sigma, nullptr));
  const int kx = k->dim[0], ky = k->dim[1], kz = k->dim[2];
  ASSERT_TRUE(vq_test::write_file("volume.bin", s->array, vq_test::voxel_count(s) * sizeof(T)));
  // Half of each dimension, rounded down, is the radius: a kernel 7 long gives 3. Passing it makes
  // scipy cut its Gaussian at the same place instead of by its own default.
  ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py",
                                   {"gaussian", numpy_name<T>(), std::to_string(s->width), std::to_string(s->height),
                                    std::to_string(s->depth), "volume.bin", std::to_string(sigma[0]),
                                    std::to_string(sigma[1]), std::to_string(sigma[2]), std::to_string(kx / 2),
                                    std::to_string(ky / 2), std::to_string(kz / 2), "out.bin"}));
  const std::vector<double> ref = read_doubles("out.bin");
  const size_t n = vq_test::voxel_count(s);
  ASSERT_EQ(2 * n, ref.size());
  Filter_Matrix_Ptr<E> out(A::filter_fast(s, k.get(), nullptr, 0));
  const double u = std::is_same_v<E, float> ? std::ldexp(1.0, -24) : std::ldexp(1.0, -53);
  // For a 7 x 7 x 7 kernel the factor is 2 x 21 + 64 = 106 roundoffs, about 6.3e-6 in float.
  const double factor = static_cast<double>(2 * (kx + ky + kz) + 64) * u;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_LE(std::fabs(static_cast<double>(out->array[i]) - ref[i]), factor * ref[n + i])
        << "sigma " << sigma[0] << ", " << sigma[1] << ", " << sigma[2] << ": voxel " << i << ": scipy " << ref[i]
        << ", vastrel " << out->array[i];
  }
}

TYPED_TEST(CorrelateReference, FastGaussianWithinRoundingOfScipyGaussianFilter)
{
  Stack_Ptr grey = vq_test::random_stack<uint8_t>(41, 37, 23, 12);
  Stack_Ptr real = vq_test::random_stack<float>(19, 23, 17, 13, -100.0, 100.0);
  // Covers equal sigmas, unequal ones that would reveal swapped axes, and a zero sigma along z.
  const double sigmas[][3] = {{1, 1, 1}, {2, 2, 2}, {4, 4, 4}, {1.2, 0.8, 1.6}, {2, 1, 0}};
  for (const auto &sigma : sigmas) {
    gaussian_case<TypeParam, uint8_t>(grey.get(), sigma);
    gaussian_case<TypeParam, float>(real.get(), sigma);
  }
}

TYPED_TEST(CorrelateReference, SmoothingIsBoxMeansTakenTwice)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint16_t>(19, 14, 9, 9);
  ASSERT_TRUE(vq_test::write_file("volume.bin", s->array, vq_test::voxel_count(s.get()) * 2));
  const int boxes[][3] = {{3, 3, 1}, {5, 2, 4}, {1, 7, 2}};
  for (const auto &b : boxes) {
    ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py",
                                     {"smooth", "uint16", "19", "14", "9", "volume.bin", std::to_string(b[0]),
                                      std::to_string(b[1]), std::to_string(b[2]), "out.bin"}));
    const std::vector<double> ref = read_doubles("out.bin");
    Filter_Matrix_Ptr<TypeParam> out(A::smooth(s.get(), b[0], b[1], b[2], nullptr));
    // Each of the two passes lengthens an axis by the box size less one. Box 5 x 2 x 4 turns 19 x
    // 14 x 9 into 27 x 16 x 15, and a box of 1 leaves its axis as it was.
    const int w = 19 + 2 * (b[0] - 1), h = 14 + 2 * (b[1] - 1), d = 9 + 2 * (b[2] - 1);
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    ASSERT_EQ((std::vector<int>{w, h, d}), std::vector<int>(out->dim, out->dim + 3));
    ASSERT_EQ(static_cast<size_t>(w) * h * d, ref.size());
    const std::vector<double> actual(out->array, out->array + ref.size());
    EXPECT_TRUE(vq_test::arrays_near(ref.data(), actual.data(), ref.size(), std::is_same_v<TypeParam, float> ? 1e-5 : 1e-12, 1e-9));
  }
}

TYPED_TEST(CorrelateReference, SummedAreaTableIsCumsum)
{
  using A = Filter_Member<TypeParam>;
  Stack_Ptr s = vq_test::random_stack<uint8_t>(37, 23, 1, 10);
  // Borrows the stack's voxels without a copy, so the stack must outlive the image, and the image
  // must not be killed.
  Image image = {GREY, 37, 23, nullptr, s->array};
  ASSERT_TRUE(vq_test::write_file("image.bin", s->array, 37 * 23));
  ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py", {"cumsum", "uint8", "37", "23", "image.bin", "out.bin"}));
  const std::vector<double> ref = read_doubles("out.bin");
  TypeParam *t = A::cumsum_image(&image);
  // Sums stay below 2^24: exact in both members.
  std::vector<TypeParam> expected(ref.begin(), ref.end());
  // The largest possible sum is 37 x 23 x 255 = 217005, which is why equality can be asked of
  // float too.
  EXPECT_TRUE(vq_test::volumes_equal(expected.data(), t, 37, 23));
  free(t);
}

// GREY16 and FLOAT32 images: exact where every sum is an integer below 2^24, else within the
// rounding of the running sums.
template <typename E, typename T>
void cumsum_case(int w, int h, uint32_t seed, double hi, double rel_tol)
{
  Stack_Ptr s = vq_test::random_stack<T>(w, h, 1, seed, 0.0, hi);
  Image image = {s->kind, w, h, nullptr, s->array};
  ASSERT_TRUE(vq_test::write_file("image.bin", s->array, static_cast<size_t>(w) * h * sizeof(T)));
  ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py",
                                   {"cumsum", numpy_name<T>(), std::to_string(w), std::to_string(h), "image.bin", "out.bin"}));
  const std::vector<double> ref = read_doubles("out.bin");
  ASSERT_EQ(static_cast<size_t>(w) * h, ref.size());
  E *t = Filter_Member<E>::cumsum_image(&image);
  const std::vector<double> actual(t, t + ref.size());
  EXPECT_TRUE(vq_test::arrays_near(ref.data(), actual.data(), ref.size(), rel_tol)) << "kind " << s->kind;
  free(t);
}

TYPED_TEST(CorrelateReference, SummedAreaTableOfEveryKind)
{
  const double rounding = std::is_same_v<TypeParam, float> ? 1e-5 : 1e-13;
  // At most 63 x 65535 = 4128705, below 2^24, so no tolerance is given. The 31 x 17 image below
  // can reach 34536945, where float must round.
  cumsum_case<TypeParam, uint16_t>(9, 7, 21, 65535.0, 0.0);
  cumsum_case<TypeParam, uint16_t>(31, 17, 22, 65535.0, rounding);
  cumsum_case<TypeParam, float>(29, 13, 23, 100.0, rounding);
}

class ConvolveReference : public vq_test::Pool_Balanced_Test {};

TEST_F(ConvolveReference, ConvolveImageWithinRoundingOfScipyCorrelate)
{
  // The kernels are 7 x 8 and 4 x 5, so each has one even side, where the choice of the centre
  // pixel matters, once along y and once along x.
  for (const int size : {7, 4}) {
    Stack_Ptr s = vq_test::random_stack<uint8_t>(61, 47, 1, 11 + size);
    Image grey = {GREY, 61, 47, nullptr, s->array};
    Image *kernel = Make_Image(FLOAT32, size, size + 1);
    float *k = reinterpret_cast<float *>(kernel->array);
    for (int i = 0; i < size * (size + 1); ++i) {
      // Multiples of 1/8 from -0.75 to 0.75, exact in float. The first and last weights differ in
      // both sizes, so a mirrored kernel would show.
      k[i] = static_cast<float>((i * 5 % 13) - 6) / 8.0f;
    }
    Image *out = Convolve_Image(kernel, &grey, 0);
    // The result must be a new image: it is killed below, while grey is a local variable whose
    // pixels belong to the stack.
    ASSERT_NE(&grey, out);
    std::vector<double> kd(k, k + size * (size + 1));
    ASSERT_TRUE(vq_test::write_file("volume.bin", s->array, 61 * 47));
    ASSERT_TRUE(vq_test::write_file("kernel.bin", kd.data(), kd.size() * sizeof(double)));
    ASSERT_EQ(0, vq_test::run_python("filter/ref_filter_direct.py",
                                     {"correlate", "uint8", "61", "47", "1", "volume.bin", std::to_string(size),
                                      std::to_string(size + 1), "1", "kernel.bin", "out.bin"}));
    const std::vector<double> ref = read_doubles("out.bin");
    ASSERT_EQ(2u * 61 * 47, ref.size());
    const float *o = reinterpret_cast<const float *>(out->array);
    // One roundoff per kernel weight and one more, 57 for the larger kernel and 21 for the
    // smaller, scaled per pixel by the absolute sums in the second half of ref.
    const double bound = static_cast<double>(size * (size + 1) + 1) * std::ldexp(1.0, -24);
    for (size_t i = 0; i < 61u * 47; ++i) {
      ASSERT_LE(std::fabs(static_cast<double>(o[i]) - ref[i]), bound * ref[61 * 47 + i]) << size << ": pixel " << i;
    }
    Kill_Image(out);
    Kill_Image(kernel);
  }
}

}  // namespace
