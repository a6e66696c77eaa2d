/*
 * Compares five builders of slice fields, elliptical and plane, with a Python oracle on 24 seeded
 * cases. The test draws ellipses, sends their stored parameters to the script in one file, and
 * then checks the library's fields in the order the script wrote them. The plane is set from the
 * same ellipse record, using its rx and leaving out ry and alpha, so one record serves both
 * shapes. The first four fields have 213 points; the last is a grid of varying size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_local_neuroseg_plane.h"

namespace {

struct Reader {
  std::vector<double> v;
  size_t pos = 0;
  const double *take(size_t n)
  {
    // Running out of data is recorded as a failure: the caller gets n NaNs to compare with, and
    // pos does not move.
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

// The field as rows x, y, z, w; compared bit for bit, the first difference reported.
void expect_field(const Geo3d_Scalar_Field *f, Reader &oracle, size_t n, const std::string &what)
{
  // The assertion returns from this helper, not from the test. After a size mismatch no doubles
  // are taken, so the cursor falls out of step and later failures may just follow from the first
  // one.
  ASSERT_EQ(static_cast<size_t>(f->size), n) << what;
  const double *want = oracle.take(4 * n);
  for (size_t i = 0; i < n; ++i) {
    const double got[4] = {f->points[i][0], f->points[i][1], f->points[i][2], f->values[i]};
    if (memcmp(got, want + 4 * i, sizeof got) != 0) {
      ADD_FAILURE() << what << ": point " << i << " is (" << got[0] << ", " << got[1] << ", " << got[2]
                    << "; " << got[3] << "), the oracle gives (" << want[4 * i] << ", " << want[4 * i + 1]
                    << ", " << want[4 * i + 2] << "; " << want[4 * i + 3] << ")";
      return;
    }
  }
}

// Seeded slices over every branch: alpha 0 and not, offsets 0 and not, theta and psi both 0, one 0
// and neither, radii below and above 1, grid steps that do and do not divide 2r.
TEST(NeurosegSliceReference, FieldsMatchTheOracleBitForBit)
{
  std::mt19937 rng(2022);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  std::vector<Local_Neuroseg_Ellipse> cases;
  std::vector<double> steps;
  for (int k = 0; k < 24; ++k) {
    Local_Neuroseg_Ellipse e;
    // The tests on k % 4 give both angles 0 for remainder 0, psi alone 0 for 1, and both turned
    // for 2 and 3. Case 0 has zero alpha and offsets too.
    const double theta = k % 4 == 0 ? 0.0 : uni(-3.2, 3.2);
    const double psi = k % 4 == 0 || k % 4 == 1 ? 0.0 : uni(-3.2, 3.2);
    const double alpha = k % 3 == 0 ? 0.0 : uni(-3.2, 3.2);
    const double ox = k % 5 == 0 ? 0.0 : uni(-3.0, 3.0);
    const double oy = k % 5 == 0 ? 0.0 : uni(-3.0, 3.0);
    // C++ does not fix the order in which arguments are evaluated, so the same seed may give other
    // shapes under another compiler. The script's input is built from the stored records, so both
    // sides still see the same case.
    Set_Local_Neuroseg_Ellipse(&e, uni(0.6, 8.0), uni(0.6, 8.0), theta, psi, alpha, ox, oy, uni(-20, 60),
                               uni(-20, 60), uni(-5, 30));
    cases.push_back(e);
    steps.push_back(k % 2 == 0 ? 0.5 : uni(0.3, 1.2));
  }
  std::vector<double> in;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Local_Neuroseg_Ellipse &e = cases[k];
    // Ten shape and position values, the grid step, and three zeros that fill the record to
    // fourteen doubles.
    in.insert(in.end(), {e.np.rx, e.np.ry, e.np.theta, e.np.psi, e.np.alpha, e.np.offset_x, e.np.offset_y,
                         e.pos[0], e.pos[1], e.pos[2], steps[k], 0.0, 0.0, 0.0});
  }
  ASSERT_TRUE(vq_test::write_file("cases.bin", in.data(), in.size() * sizeof(double)));
  ASSERT_EQ(vq_test::run_python("segment/ref_neuroseg_slice.py", {"cases.bin", "out.bin"}), 0);
  Reader oracle;
  const std::string bytes = vq_test::read_file("out.bin");
  oracle.v.resize(bytes.size() / sizeof(double));
  memcpy(oracle.v.data(), bytes.data(), oracle.v.size() * sizeof(double));

  // Shared by the builders that fill a caller's field: they must return this same pointer, and
  // each result is checked before the next one overwrites it.
  Geo3d_Scalar_Field *given = Make_Geo3d_Scalar_Field(213);
  for (size_t k = 0; k < cases.size(); ++k) {
    const std::string tag = "case " + std::to_string(k);
    const Local_Neuroseg_Ellipse &e = cases[k];
    Geo3d_Scalar_Field *f = Neuroseg_Ellipse_Field(&e.np, 1.0, nullptr);
    expect_field(f, oracle, 213, tag + " Neuroseg_Ellipse_Field");
    Kill_Geo3d_Scalar_Field(f);
    ASSERT_EQ(Local_Neuroseg_Ellipse_Field(&e, 1.0, given), given);
    expect_field(given, oracle, 213, tag + " Local_Neuroseg_Ellipse_Field");

    Local_Neuroseg_Plane p;
    Set_Local_Neuroseg_Plane(&p, e.np.rx, e.np.theta, e.np.psi, e.np.offset_x, e.np.offset_y, e.pos[0], e.pos[1],
                             e.pos[2]);
    ASSERT_EQ(Neuroseg_Plane_Field_S(&p.np, 1.0, given), given);
    expect_field(given, oracle, 213, tag + " Neuroseg_Plane_Field_S");
    f = Local_Neuroseg_Plane_Field(&p, 1.0, nullptr);
    expect_field(f, oracle, 213, tag + " Local_Neuroseg_Plane_Field");
    Kill_Geo3d_Scalar_Field(f);

    f = Neuroseg_Plane_Field(&p.np, steps[k], nullptr);
    ASSERT_NE(f, nullptr);
    // The script writes the grid's point count ahead of its points, so the count must be taken
    // first.
    const size_t n = static_cast<size_t>(*oracle.take(1));
    expect_field(f, oracle, n, tag + " Neuroseg_Plane_Field");
    Kill_Geo3d_Scalar_Field(f);
  }
  EXPECT_EQ(oracle.pos, oracle.v.size());
  Kill_Geo3d_Scalar_Field(given);
}

}  // namespace
