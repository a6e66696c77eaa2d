/*
 * Checks the fields of four segment and receptor models against a Python oracle, using one flat
 * record of doubles per case. The same record goes two ways: the script gets it padded to a fixed
 * length, and library_field turns it into the matching struct and calls the builder. The script
 * answers with a point count and then four doubles per point, and the test walks through this
 * output case by case. Many counts are also checked against fixed numbers, so a wrong count shared
 * by both sides would show there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_local_bifold_neuroseg.h"
#include "vq_local_rpi_neuroseg.h"
#include "vq_r2_ellipse.h"
#include "vq_r2_rect.h"

namespace {

// These numbers are written into the records as doubles and read by the script, so they must match
// its own numbering.
enum Model { Rpi = 0, Bifold = 1, Ellipse_Receptor = 2, Rect_Receptor = 3 };
enum Kind { Plain = 0, Centre_Weighted = 1, Positive = 2, Pattern = 3 };

// A model id and up to 15 parameters, the oracle's record.
using Record = std::vector<double>;

// Each branch passes null as the field to fill, and the test kills the returned field after
// comparing it.
Geo3d_Scalar_Field *library_field(const Record &r)
{
  // r[0] is the model, so v[i] is parameter i. The order within v is that of the records in
  // make_cases, which for the two receptors differs from the order of the setters' arguments.
  const double *v = r.data() + 1;
  switch (static_cast<int>(r[0])) {
    case Rpi: {
      Local_Rpi_Neuroseg s;
      s.seg = {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
      s.pos[0] = v[7];
      s.pos[1] = v[8];
      s.pos[2] = v[9];
      return Local_Rpi_Neuroseg_Field(&s, nullptr);
    }
    case Bifold: {
      Local_Bifold_Neuroseg b;
      Set_Local_Bifold_Neuroseg(&b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
      return Local_Bifold_Neuroseg_Field(&b, nullptr);
    }
    case Ellipse_Receptor: {
      Local_R2_Ellipse e;
      Set_Local_R2_Ellipse(&e, v[0], v[5], v[1], v[2], v[3], v[4]);
      switch (static_cast<int>(v[6])) {
        case Plain: return Local_R2_Ellipse_Field(&e, nullptr);
        case Centre_Weighted: return Local_R2_Ellipse_Field_C(&e, nullptr);
        case Positive: return Local_R2_Ellipse_Field_Sp(&e, nullptr);
        default: return R2_Ellipse_Field(&e.base, nullptr);
      }
    }
    default: {
      Local_R2_Rect rect;
      Set_Local_R2_Rect(&rect, v[4], v[5], v[0], v[3], v[2], v[1]);
      switch (static_cast<int>(v[6])) {
        case Plain: return Local_R2_Rect_Field(&rect, nullptr);
        case Positive: return Local_R2_Rect_Field_Sp(&rect, nullptr);
        // make_cases gives rectangles no centre-weighted kind; one would land here and be built as
        // a pattern.
        default: return R2_Rect_Field(&rect.base, nullptr);
      }
    }
  }
}

// Seeded shapes over every branch: turned and unturned, lengths rounding up and down and below
// 1.5, bifold knots on both sides of the single-cone limits, receptors smaller than the unit, in
// between and beyond twice it.
std::vector<Record> make_cases()
{
  std::mt19937 rng(2611);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  std::vector<Record> cases;
  cases.push_back({Rpi, 0, 0, -3, 3, -3, 3, 11, 0, 0, 0});
  // Draws inside a braced list run from left to right, so the seed gives the same records whatever
  // the compiler.
  for (double length : {10.5, 10.4, 1.4, 0.2}) {
    cases.push_back({Rpi, uni(-3, 3), uni(-3, 3), -2, 4, -1, 2.5, length, 5, 6, 7});
  }
  for (int k = 0; k < 6; ++k) {
    // Cases 0 and 3 of this loop keep both angles at 0.
    const bool turned = k % 3 != 0;
    cases.push_back({Rpi, turned ? uni(-3.2, 3.2) : 0.0, turned ? uni(-3.2, 3.2) : 0.0, uni(-6, -0.5), uni(0.5, 6),
                     uni(-6, -0.5), uni(0.5, 6), uni(1.5, 16), uni(-20, 20), uni(-20, 20), uni(-20, 20)});
  }
  cases.push_back({Bifold, 1, 1, 1, 1, 12, 0.5, 0, 0, 0, 0, 0, 0, 0});
  // 0.02 and 0.98 lie outside the limits and give a single cone; 0.05 and 0.95 lie exactly on them
  // and still give both parts.
  for (double knot : {0.02, 0.98, 0.05, 0.95}) {
    cases.push_back({Bifold, 2, 3, 1.5, 1, 10, knot, 0.7, -1.2, 0.3, 2.0, 1, 2, 3});
  }
  for (int k = 0; k < 5; ++k) {
    cases.push_back({Bifold, uni(0.3, 5), uni(0.3, 5), uni(0.3, 5), uni(0.3, 5), uni(2, 20), uni(0.06, 0.94),
                     uni(-3.2, 3.2), uni(-3.2, 3.2), k == 0 ? 0.0 : uni(-3.2, 3.2), uni(-3.2, 3.2), uni(-9, 9),
                     uni(-9, 9), uni(-9, 9)});
  }
  for (int kind : {Plain, Centre_Weighted, Positive, Pattern}) {
    for (int k = 0; k < 4; ++k) {
      // Offsets giving half-axes below 1, between 1 and 2, and beyond 2.
      const double lo[] = {-0.8, 0.0, 1.5, 3.0};
      // The kind is a run-time int, which a braced list of doubles accepts only with an explicit
      // conversion.
      cases.push_back({Ellipse_Receptor, std::floor(uni(0, 30)), uni(lo[k], lo[k] + 0.6), uni(lo[k], lo[k] + 0.6),
                       uni(lo[k], lo[k] + 0.6), uni(lo[k], lo[k] + 0.6), k == 1 ? 0.0 : uni(-3.2, 3.2),
                       double(kind)});
    }
  }
  for (int kind : {Plain, Positive, Pattern}) {
    for (double r : {0.6, 1.5, 3.5, 1.0, 2.0}) {
      cases.push_back({Rect_Receptor, std::floor(uni(0, 30)), r, uni(-3.2, 3.2), uni(3, 15), uni(-20, 20),
                       uni(-20, 20), double(kind)});
    }
  }
  return cases;
}

void expect_bits(const double *got, const double *want, size_t n, const std::string &what)
{
  // With four doubles per point, element 9 is the y of point 9 / 4 = 2.
  for (size_t i = 0; i < n; ++i) {
    if (memcmp(got + i, want + i, sizeof(double)) != 0) {
      ADD_FAILURE() << what << ": element " << i << " (point " << i / 4 << ") is " << got[i] << ", the oracle gives "
                    << want[i];
      return;
    }
  }
}

TEST(VariantFieldReference, EveryFieldMatchesTheOracleBitForBit)
{
  const std::vector<Record> cases = make_cases();
  std::vector<double> in;
  // The loop works on a copy, padded to 16 doubles for the file, so the records in cases keep
  // their own lengths.
  for (Record r : cases) {
    r.resize(16, 0.0);
    in.insert(in.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(vq_test::write_file("variants.bin", in.data(), in.size() * sizeof(double)));
  // The first argument selects the variant records; the test in ref_neuroseg_field.cpp runs the
  // same script without it.
  ASSERT_EQ(vq_test::run_python("segment/ref_neuroseg_field.py", {"variants", "variants.bin", "out.bin"}), 0);
  const std::string bytes = vq_test::read_file("out.bin");
  std::vector<double> oracle(bytes.size() / sizeof(double));
  memcpy(oracle.data(), bytes.data(), oracle.size() * sizeof(double));

  // The point counts the models promise, by case.
  const int expected_sizes[] = {220, 220, 200, 20, 20};
  size_t pos = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const std::string tag = "case " + std::to_string(k) + " (model " + std::to_string(int(cases[k][0])) + ")";
    // Guards the read of the count on the next line, so an output that ends early fails here with
    // the name of the case.
    ASSERT_LT(pos, oracle.size()) << tag;
    const size_t n = static_cast<size_t>(oracle[pos++]);
    Geo3d_Scalar_Field *field = library_field(cases[k]);
    ASSERT_NE(field, nullptr) << tag;
    ASSERT_EQ(static_cast<size_t>(field->size), n) << tag;
    // The first five cases have lengths 11, 10.5, 10.4, 1.4 and 0.2. At 20 points per layer they
    // give 11, 11, 10, 1 and 1 layers: the length is rounded, but at least one layer remains. New
    // cases in make_cases must come after these five.
    if (k < 5) {
      EXPECT_EQ(field->size, expected_sizes[k]) << tag;
    }
    const int model = static_cast<int>(cases[k][0]);
    if (model == Bifold) {
      const double knot = cases[k][6];
      // The comparison is strict, so a knot of exactly 0.05 or 0.95 counts as two cones with 2 *
      // 2343 = 4686 points.
      EXPECT_EQ(field->size, knot < 0.05 || knot > 0.95 ? 2343 : 4686) << tag;
    } else if (model == Ellipse_Receptor) {
      EXPECT_EQ(field->size, 213) << tag;
    } else if (model == Rect_Receptor) {
      EXPECT_EQ(field->size, 363) << tag;
    }
    std::vector<double> rows;
    for (int i = 0; i < field->size; ++i) {
      rows.insert(rows.end(), {field->points[i][0], field->points[i][1], field->points[i][2], field->values[i]});
    }
    // Must come before the comparison, which reads rows.size() doubles from pos with no bounds
    // test of its own.
    ASSERT_LE(pos + rows.size(), oracle.size()) << tag;
    expect_bits(rows.data(), oracle.data() + pos, rows.size(), tag);
    pos += rows.size();
    Kill_Geo3d_Scalar_Field(field);
  }
  EXPECT_EQ(pos, oracle.size());
}

}  // namespace
