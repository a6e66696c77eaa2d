// Hessian features against numpy and scipy.ndimage: the smoothed stack and its first and second
// differences (the library's own Gaussian kernel, zero-padded correlation, border correction,
// numpy.gradient) within the rounding of the member's arithmetic; the eigenvalue features and
// the painted channels against numpy.linalg.eigvalsh of the library's own Hessian entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hessian_api.hpp"
#include "reference.hpp"
#include "stack_support.hpp"

namespace {

using vq_test::Hessian_Member;
using vq_test::Stack_Ptr;

struct Hessian_Case {
  int kind;
  int w, h, d;
  double scale[3];
};

const Hessian_Case hessian_cases[] = {
    {GREY, 24, 20, 12, {1.0, 1.0, 1.0}},
    {GREY16, 20, 18, 10, {1.5, 1.0, 0.6}},
    {FLOAT32, 22, 16, 1, {1.2, 1.2, 0.0}},
    {FLOAT64, 16, 16, 14, {2.0, 1.7, 1.0}},
};

// Bright tubes along random lines over a dim noisy ground, as whole numbers of the kind's range.
std::vector<double> tube_values(const Hessian_Case &c, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double top = c.kind == GREY ? 200.0 : 3000.0;
  std::vector<double> v(static_cast<size_t>(c.w) * c.h * c.d);
  struct Line {
    double p[3], t[3], r;
  };
  std::vector<Line> lines;
  for (int k = 0; k < 4; ++k) {
    Line l{{u(rng) * c.w, u(rng) * c.h, u(rng) * c.d}, {u(rng) - 0.5, u(rng) - 0.5, c.d > 1 ? u(rng) - 0.5 : 0.0},
           1.0 + 1.5 * u(rng)};
    const double n = std::sqrt(l.t[0] * l.t[0] + l.t[1] * l.t[1] + l.t[2] * l.t[2]);
    for (double &t : l.t) {
      t /= n;
    }
    lines.push_back(l);
  }
  size_t i = 0;
  for (int z = 0; z < c.d; ++z) {
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x, ++i) {
        double best = 0;
        for (const Line &l : lines) {
          const double q[3] = {x - l.p[0], y - l.p[1], z - l.p[2]};
          const double a = q[0] * l.t[0] + q[1] * l.t[1] + q[2] * l.t[2];
          const double r2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] - a * a;
          best = std::max(best, std::exp(-r2 / (2 * l.r * l.r)));
        }
        v[i] = std::floor(top * (0.1 * u(rng) + 0.9 * best));
      }
    }
  }
  return v;
}

Stack_Ptr stack_of(int kind, const Hessian_Case &c, const std::vector<double> &v)
{
  Stack_Ptr s(Make_Stack(kind, c.w, c.h, c.d));
  for (size_t i = 0; i < v.size(); ++i) {
    switch (kind) {
    case GREY:
      s->array[i] = static_cast<uint8_t>(v[i]);
      break;
    case GREY16:
      vq_test::voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(v[i]);
      break;
    case FLOAT32:
      vq_test::voxels<float>(s.get())[i] = static_cast<float>(v[i]);
      break;
    default:
      vq_test::voxels<double>(s.get())[i] = v[i];
    }
  }
  return s;
}

std::vector<double> read_doubles(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

double max_abs(const double *a, size_t n)
{
  double m = 0;
  for (size_t i = 0; i < n; ++i) {
    m = std::max(m, std::fabs(a[i]));
  }
  return m;
}

template <typename E>
class HessianReference : public testing::Test {
 protected:
  void SetUp() override { usage_ = Hessian_Member<E>::usage(); }
  void TearDown() override { EXPECT_EQ(usage_, Hessian_Member<E>::usage()) << "matrices left in use"; }

 private:
  int usage_ = 0;
};
using Members = testing::Types<float, double>;
TYPED_TEST_SUITE(HessianReference, Members);

TYPED_TEST(HessianReference, FeaturesScoreAndPaintAgreeWithNumpy)
{
  using A = Hessian_Member<TypeParam>;
  // The member's arithmetic (sums of up to a few thousand terms) against numpy's double.
  const double rel = sizeof(TypeParam) == 4 ? 2e-5 : 1e-11;
  for (const Hessian_Case &c : hessian_cases) {
    SCOPED_TRACE(c.kind * 1000 + c.d);
    const std::vector<double> v = tube_values(c, 31 + c.kind);
    Stack_Ptr stack = stack_of(c.kind, c, v);
    const size_t n = v.size();
    Object_3d *all = vq_test::all_voxels(c.w, c.h, c.d);
    typename A::matrix *f = A::feature(stack.get(), c.scale, all, nullptr);
    ASSERT_EQ(2, f->ndim);
    ASSERT_EQ(13u, f->dim[0]);
    ASSERT_EQ(n, f->dim[1]);

    typename A::matrix *kernel = A::gaussian(c.scale, nullptr);
    const int kx = kernel->dim[0], ky = kernel->dim[1], kz = kernel->dim[2];
    std::vector<double> k(kernel->array, kernel->array + static_cast<size_t>(kx) * ky * kz);
    A::kill(kernel);
    std::vector<double> entries(6 * n);
    for (size_t p = 0; p < n; ++p) {
      for (int e = 0; e < 6; ++e) {
        entries[e * n + p] = f->array[13 * p + 4 + e];
      }
    }
    ASSERT_TRUE(vq_test::write_file("h_kernel.bin", k.data(), k.size() * sizeof(double)));
    ASSERT_TRUE(vq_test::write_file("h_image.bin", v.data(), n * sizeof(double)));
    ASSERT_TRUE(vq_test::write_file("h_entries.bin", entries.data(), entries.size() * sizeof(double)));
    ASSERT_EQ(0, vq_test::run_python("filter/ref_hessian.py",
                                     {std::to_string(c.w), std::to_string(c.h), std::to_string(c.d),
                                      std::to_string(kx), std::to_string(ky), std::to_string(kz), "h_kernel.bin",
                                      "h_image.bin", "h_entries.bin", "h_derivs.bin", "h_eigen.bin", "h_paint0.bin",
                                      "h_paint2.bin"}));
    const std::vector<double> want = read_doubles("h_derivs.bin");
    const std::vector<double> eig = read_doubles("h_eigen.bin");
    ASSERT_EQ(10 * n, want.size());
    ASSERT_EQ(3 * n, eig.size());

    const char *names[10] = {"smoothed", "Ix", "Iy", "Iz", "Ixx", "Iyy", "Izz", "Ixy", "Ixz", "Iyz"};
    const double scale0 = max_abs(want.data(), n);
    for (int feat = 0; feat < 10; ++feat) {
      const double *w = want.data() + feat * n;
      const double tol = rel * scale0 + 1e-12;
      size_t bad = 0;
      for (size_t p = 0; p < n && bad < 5; ++p) {
        const double got = f->array[13 * p + feat];
        if (!(std::fabs(got - w[p]) <= tol)) {
          ADD_FAILURE() << names[feat] << " at voxel " << p << ": " << got << " vs numpy " << w[p];
          ++bad;
        }
      }
      if (feat >= 1 && c.d > 1) {
        EXPECT_GT(max_abs(w, n), 1e-3 * scale0) << names[feat] << " is all but zero: a weak comparison";
      }
    }
    const double eig_scale = max_abs(eig.data(), 3 * n);
    size_t negative_trace = 0;
    for (size_t p = 0; p < n; ++p) {
      for (int e = 0; e < 3; ++e) {
        ASSERT_NEAR(eig[e * n + p], f->array[13 * p + 10 + e], 1e-5 * eig_scale)
            << "eigenvalue " << e << " at voxel " << p;
      }
      negative_trace += entries[p] + entries[n + p] + entries[2 * n + p] < 0;
    }
    EXPECT_GT(negative_trace, n / 10);

    // The tube score is the solution score of the same six entries, bit for bit.
    typename A::matrix *m[6];
    const dim_type line[1] = {static_cast<dim_type>(n)};
    for (int e = 0; e < 6; ++e) {
      m[e] = A::make(line, 1);
      for (size_t p = 0; p < n; ++p) {
        m[e]->array[p] = f->array[13 * p + 4 + e];
      }
    }
    typename A::matrix *score = A::score(m[0], m[1], m[2], m[3], m[4], m[5], nullptr);
    typename A::matrix *el = A::el(stack.get(), c.scale, nullptr);
    ASSERT_EQ(3, el->ndim);
    EXPECT_EQ(static_cast<dim_type>(c.w), el->dim[0]);
    EXPECT_EQ(static_cast<dim_type>(c.d), el->dim[2]);
    size_t positive = 0;
    for (size_t p = 0; p < n; ++p) {
      ASSERT_EQ(score->array[p], el->array[p]) << "voxel " << p;
      positive += el->array[p] > 0;
    }
    EXPECT_GT(positive, 0u);
    typename A::matrix *given = A::make(el->dim, 3);
    EXPECT_EQ(given, A::el(stack.get(), c.scale, given));
    EXPECT_EQ(0, memcmp(given->array, el->array, n * sizeof(TypeParam)));

    for (int option : {0, 2}) {
      SCOPED_TRACE(option);
      double sigma[3] = {c.scale[0], c.scale[1], c.scale[2]};
      Stack_Ptr painted(A::paint(stack.get(), sigma, option));
      ASSERT_EQ(COLOR, painted->kind);
      ASSERT_EQ(c.d, painted->depth);
      const std::string ref = vq_test::read_file(option == 0 ? "h_paint0.bin" : "h_paint2.bin");
      ASSERT_EQ(3 * n, ref.size());
      int worst = 0;
      for (size_t i = 0; i < 3 * n; ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(painted->array[i]) - static_cast<uint8_t>(ref[i])));
      }
      EXPECT_LE(worst, 1);
    }

    for (auto *p : m) {
      A::kill(p);
    }
    A::kill(score);
    A::kill(el);
    A::kill(given);
    A::kill(f);
    Kill_Object_3d(all);
  }
}

}  // namespace
