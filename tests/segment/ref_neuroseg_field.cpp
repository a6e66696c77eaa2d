/*
 * Runs the segment field builders over 24 seeded cases and compares their results with the output
 * of a Python oracle. The cases go out as one file of doubles and the script is run once; its
 * whole output is then read through a cursor, so the checks must follow the order in which the
 * script wrote its results. For each case that order is the two slice patterns, the full field,
 * the small field, the single slice, the voxel range and the two voxel filters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg.h"
#include "vq_workspace.h"

namespace {

// Neither symmetric in its arguments nor even in y, and negative in places: (1, 0) gives 1 and (0,
// 1) gives -0.5. A builder that swapped the coordinates or flipped the sign of y would get other
// weights.
double test_kernel(double x, double y) { return x * x - 0.5 * y; }

const Neuroseg_Field_f kernels[] = {neurofield, Neurofield_S1, Neurofield_S2, Neurofield_S3, test_kernel};

struct Case {
  Neuroseg seg;
  int kernel;
  double z;  // of the single slice
  double z_scale;
  double offpos[3];
};

// Seeded segments over every branch of the builders: r1 from 0.2 (c' above c) to 8, cones of both
// signs and cylinders, h 1 (all slices at 0) to 15, turned and unturned, curvature below 0.2, in
// between and above pi, scale on both sides of 1.
std::vector<Case> make_cases()
{
  std::mt19937 rng(2020);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  std::vector<Case> cases;
  for (int k = 0; k < 24; ++k) {
    Case c{};
    c.seg.r1 = k % 6 == 0 ? 0.2 : uni(0.2, 8.0);
    c.seg.c = k % 4 == 1 ? 0.0 : uni(-0.4, 0.4);
    // Heights are whole numbers when k is a multiple of 3 and otherwise get a fraction added; case
    // 5 alone is fixed at 1.
    c.seg.h = k == 5 ? 1.0 : std::floor(uni(2.0, 15.0)) + (k % 3 == 0 ? 0.0 : uni(0.0, 1.0));
    c.seg.theta = k % 5 == 2 ? 0.0 : uni(-3.2, 3.2);
    c.seg.psi = k % 5 == 2 ? 0.0 : uni(-3.2, 3.2);
    // The third entry is drawn for every k, even when k % 4 picks another, so the number of draws
    // does not depend on the curvature chosen.
    const double curvatures[] = {0.0, 0.1, uni(0.2, 3.0), 4.5};
    c.seg.curvature = curvatures[k % 4];
    c.seg.alpha = k % 3 == 1 ? 0.0 : uni(-3.2, 3.2);
    c.seg.scale = uni(0.4, 2.5);
    // A radius of 8 with scale 2.5 would reach 20; the scale is then cut to 10 / 8 = 1.25.
    if (c.seg.r1 * c.seg.scale > 10.0) {
      c.seg.scale = 10.0 / c.seg.r1;  // keeps the voxel boxes, and the oracle's time, small
    }
    c.kernel = k % 5;
    c.z = uni(0.0, c.seg.h);
    c.z_scale = k % 2 == 0 ? 1.0 : uni(1.2, 2.5);
    for (double &o : c.offpos) {
      o = uni(-0.5, 0.5);
    }
    cases.push_back(c);
  }
  return cases;
}

// Cursor over the oracle's doubles. Pointers from take() point into v, so v must not be resized
// once reading has begun.
struct Reader {
  std::vector<double> v;
  size_t pos = 0;
  const double *take(size_t n)
  {
    // A short output is recorded as a failure and n NaNs are handed back, so the caller compares
    // against NaN instead of reading past the end. The cursor stays put, and the next short read
    // overwrites the same buffer.
    if (pos + n > v.size()) {
      ADD_FAILURE() << "oracle output too short";
      static std::vector<double> empty;
      empty.assign(n, NAN);
      return empty.data();
    }
    const double *p = v.data() + pos;
    pos += n;
    return p;
  }
};

// Bit-for-bit equality; reports the first difference.
void expect_bits(const double *got, const double *want, size_t n, const std::string &what)
{
  for (size_t i = 0; i < n; ++i) {
    if (memcmp(got + i, want + i, sizeof(double)) != 0) {
      ADD_FAILURE() << what << ": element " << i << " is " << got[i] << ", the oracle gives " << want[i]
                    << " (difference " << got[i] - want[i] << ")";
      return;
    }
  }
}

std::vector<double> field_rows(const Geo3d_Scalar_Field *f)
{
  std::vector<double> v;
  for (int i = 0; i < f->size; ++i) {
    v.insert(v.end(), {f->points[i][0], f->points[i][1], f->points[i][2], f->values[i]});
  }
  return v;
}

TEST(NeurosegFieldReference, EveryBuilderMatchesTheOracleBitForBit)
{
  const std::vector<Case> cases = make_cases();
  std::vector<double> in;
  for (const Case &c : cases) {
    const Neuroseg &s = c.seg;
    // Fourteen doubles per case. The kernel is sent as its index into kernels, so the script must
    // number the kernels the same way.
    in.insert(in.end(), {s.r1, s.c, s.h, s.theta, s.psi, s.curvature, s.alpha, s.scale, double(c.kernel), c.z,
                         c.z_scale, c.offpos[0], c.offpos[1], c.offpos[2]});
  }
  ASSERT_TRUE(vq_test::write_file("cases.bin", in.data(), in.size() * sizeof(double)));
  ASSERT_EQ(vq_test::run_python("segment/ref_neuroseg_field.py", {"cases.bin", "out.bin"}), 0);
  Reader oracle;
  const std::string bytes = vq_test::read_file("out.bin");
  oracle.v.resize(bytes.size() / sizeof(double));
  memcpy(oracle.v.data(), bytes.data(), oracle.v.size() * sizeof(double));

  // Room for eleven slices of the full pattern, 11 * 213 = 2343 points, reused by every case.
  Geo3d_Scalar_Field *given = Make_Geo3d_Scalar_Field(11 * NEUROSEG_SLICE_FIELD_LENGTH);
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case &c = cases[k];
    const std::string tag = "case " + std::to_string(k);
    const Neuroseg_Field_f f = kernels[c.kernel];

    coordinate_3d_t pts[NEUROSEG_SLICE_FIELD_LENGTH];
    double w[NEUROSEG_SLICE_FIELD_LENGTH];
    int n = 0;
    // The first pass takes the full pattern of 213 points, the second the small one of 69. Both
    // fill the same arrays, and x, y and the weight are compared.
    for (int small = 0; small < 2; ++small) {
      (small ? Neuroseg_Slice_Field_P : Neuroseg_Slice_Field)(pts, w, &n, f);
      ASSERT_EQ(n, small ? 69 : 213);
      std::vector<double> rows;
      for (int i = 0; i < n; ++i) {
        rows.insert(rows.end(), {pts[i][0], pts[i][1], w[i]});
      }
      expect_bits(rows.data(), oracle.take(rows.size()), rows.size(), tag + (small ? " small pattern" : " pattern"));
    }

    Geo3d_Scalar_Field *fs = Neuroseg_Field_S(&c.seg, f, nullptr);
    ASSERT_NE(fs, nullptr);
    ASSERT_EQ(fs->size, 2343);
    const std::vector<double> s_rows = field_rows(fs);
    // Kept for two comparisons: the oracle wrote this block once, so taking it again for the fast
    // builder would shift all later reads.
    const double *want = oracle.take(s_rows.size());
    expect_bits(s_rows.data(), want, s_rows.size(), tag + " Field_S");
    // The fast builder into a given field, allocating nothing, gives the same.
    ASSERT_EQ(Neuroseg_Field_S_Fast(&c.seg, f, given), given);
    const std::vector<double> fast_rows = field_rows(given);
    expect_bits(fast_rows.data(), want, fast_rows.size(), tag + " Field_S_Fast");
    Kill_Geo3d_Scalar_Field(fs);

    Geo3d_Scalar_Field *sp = Neuroseg_Field_Sp(&c.seg, f, nullptr);
    ASSERT_EQ(sp->size, 759);
    const std::vector<double> sp_rows = field_rows(sp);
    expect_bits(sp_rows.data(), oracle.take(sp_rows.size()), sp_rows.size(), tag + " Field_Sp");
    Kill_Geo3d_Scalar_Field(sp);

    // No kernel is passed here, so the case's kernel plays no part in this field.
    Geo3d_Scalar_Field *fz = Neuroseg_Field_Z(&c.seg, c.z, 1.0, nullptr);
    ASSERT_EQ(fz->size, 213);
    const std::vector<double> z_rows = field_rows(fz);
    expect_bits(z_rows.data(), oracle.take(z_rows.size()), z_rows.size(), tag + " Field_Z");
    Kill_Geo3d_Scalar_Field(fz);

    Field_Range range;
    Neuroseg_Field_Range(&c.seg, &range, c.z_scale);
    // Three corner coordinates, then three sizes. They are asserted because the sizes fix how many
    // doubles the two filters take next.
    const double *want_range = oracle.take(6);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(range.first_corner[i], want_range[i]) << tag << " corner " << i;
      ASSERT_EQ(range.size[i], want_range[3 + i]) << tag << " size " << i;
    }
    const size_t voxels = size_t(range.size[0]) * size_t(range.size[1]) * size_t(range.size[2]);
    size_t length = 0;
    // With a null buffer the filter allocates its result, which is released with free below, and
    // reports the voxel count in length.
    double *filter = Neurofilter(&c.seg, nullptr, &length, &range, c.offpos, c.z_scale);
    ASSERT_EQ(length, voxels);
    expect_bits(filter, oracle.take(voxels), voxels, tag + " Neurofilter");
    std::vector<double> dist(voxels);
    // A marker value: with a buffer given, the distance filter must leave the length argument
    // alone, so 7 has to survive.
    size_t untouched = 7;
    ASSERT_EQ(Neuroseg_Dist_Filter(&c.seg, dist.data(), &untouched, &range, c.offpos, c.z_scale), dist.data());
    EXPECT_EQ(untouched, 7u);
    expect_bits(dist.data(), oracle.take(voxels), voxels, tag + " Neuroseg_Dist_Filter");
    free(filter);
  }
  // Leftover doubles would mean that the script wrote more than the checks consumed.
  EXPECT_EQ(oracle.pos, oracle.v.size());
  Kill_Geo3d_Scalar_Field(given);
}

}  // namespace
