// Fit_Perceptor against ref_perceptor.py, the fitter written independently in Python: on sums of
// Gaussian bumps with a clamping validator, every point the score is evaluated at, the final
// variables and the final score agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_perceptor.h"

namespace {

// Every point has five parameters, of which a case lets one to four vary.
constexpr int nparam = 5;

// Holds the input of one fit and the record of its run. An empty weight or link vector means the
// fitter gets a null pointer for it.
struct Bump_Case {
  std::vector<int> var_index;
  std::vector<int> link;  // empty: no links
  std::vector<double> start, delta, weight, var_min, var_max;
  double min_gradient = 1e-3;
  struct Bump {
    double height, width;
    double centre[nparam];
  };
  std::vector<Bump> bumps;
  // Six doubles per evaluation: the five parameters, then the score.
  std::vector<double> log;
};

// The objective, operation for operation as the Python one: Σ height·exp(-|x - centre|² / width).
double bump_score(const double *var, const void *param)
{
  // Slot 1 of the pointer array is the case handed to the Perceptor as its second member. The
  // const is cast away because each evaluation appends to the log.
  auto *c = static_cast<Bump_Case *>(const_cast<void *>(static_cast<const void *const *>(param)[1]));
  double acc = 0.0;
  for (const Bump_Case::Bump &b : c->bumps) {
    double d2 = 0.0;
    for (int j = 0; j < nparam; ++j) {
      const double t = var[j] - b.centre[j];
      d2 += t * t;
    }
    acc += b.height * std::exp(-d2 / b.width);
  }
  c->log.insert(c->log.end(), var, var + nparam);
  c->log.push_back(acc);
  return acc;
}

// Limits all five parameters, the inactive ones as well.
void clamp(double *var, const double *var_min, const double *var_max, const void *)
{
  for (int i = 0; i < nparam; ++i) {
    if (var[i] < var_min[i]) {
      var[i] = var_min[i];
    } else if (var[i] > var_max[i]) {
      var[i] = var_max[i];
    }
  }
}

void put(std::string &s, double x)
{
  char buf[64];
  // %a prints the exact binary value in hexadecimal, so nothing is rounded on the way to Python;
  // 0.5 becomes 0x1p-1.
  snprintf(buf, sizeof buf, "%a ", x);
  s += buf;
}

void put(std::string &s, const std::vector<double> &v)
{
  for (double x : v) {
    put(s, x);
  }
  s += "\n";
}

std::string describe(const Bump_Case &c)
{
  // The header gives the sizes and two flags that tell the reader whether weights and links
  // follow. Links share the line of the active indices, and missing weights still leave an empty
  // line.
  std::string s = std::to_string(nparam) + " " + std::to_string(c.var_index.size()) + " " +
                  std::to_string(c.bumps.size()) + " " + (c.weight.empty() ? "0" : "1") + " " +
                  (c.link.empty() ? "0" : "1") + "\n";
  for (int i : c.var_index) {
    s += std::to_string(i) + " ";
  }
  for (int l : c.link) {
    s += std::to_string(l) + " ";
  }
  s += "\n";
  put(s, c.start);
  put(s, c.delta);
  put(s, c.weight);
  put(s, c.var_min);
  put(s, c.var_max);
  put(s, c.min_gradient);
  s += "\n";
  for (const Bump_Case::Bump &b : c.bumps) {
    put(s, b.height);
    put(s, b.width);
    put(s, std::vector<double>(b.centre, b.centre + nparam));
  }
  return s;
}

// Makes 48 cases: 1 to 4 active parameters, 4 variants, 3 repeats. One seeded generator feeds them
// all, so an added or dropped draw alters the later cases.
std::vector<Bump_Case> make_cases()
{
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.5);
  std::vector<Bump_Case> cases;
  for (int nvar = 1; nvar <= 4; ++nvar) {
    for (int variant = 0; variant < 4; ++variant) {
      for (int repeat = 0; repeat < 3; ++repeat) {
        Bump_Case c;
        std::vector<int> order(nparam);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        c.var_index.assign(order.begin(), order.begin() + nvar);
        for (int j = 0; j < nparam; ++j) {
          c.start.push_back(3.0 * u(rng));
          c.delta.push_back(0.05 + 0.25 * u(rng));
          // Starts lie in [0, 3), the lower bounds at or below -1 and the upper at or above 3.5,
          // so a start is within its bounds.
          c.var_min.push_back(-1.0 - 2.0 * u(rng));
          c.var_max.push_back(3.5 + 2.0 * u(rng));
        }
        // Bit 0 of variant turns on weights and bit 1 links, so the four variants cover each
        // combination.
        if (variant & 1) {
          for (int i = 0; i < nvar; ++i) {
            c.weight.push_back(0.2 + 1.3 * u(rng));
          }
        }
        if (variant & 2) {
          // The inactive parameters follow the first active one (and the second, when there is one).
          c.link.assign(nvar, 0);
          // With nvar = 2, order[2] and order[4] follow active variable 0 and order[3] follows 1;
          // with nvar = 1 all four follow 0.
          for (int k = nvar, i = 0; k < nparam; ++k, i = (i + 1) % std::min(nvar, 2)) {
            Variable_Set_Add_Link(c.link.data(), i, order[k]);
          }
        }
        c.min_gradient = repeat == 2 ? 1e-5 : 1e-3;
        for (int b = 0; b < 3; ++b) {
          Bump_Case::Bump bump;
          bump.height = 0.5 + 1.5 * u(rng);
          const double s = 0.8 + 1.7 * u(rng);
          bump.width = 2.0 * s * s;
          for (int j = 0; j < nparam; ++j) {
            bump.centre[j] = c.start[j] + g(rng);
          }
          c.bumps.push_back(bump);
        }
        cases.push_back(std::move(c));
      }
    }
  }
  return cases;
}

bool same(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(PerceptorReference, FitPerceptorFollowsThePythonFitterPointForPoint)
{
  std::vector<Bump_Case> cases = make_cases();
  std::string text;
  for (const Bump_Case &c : cases) {
    text += describe(c);
  }
  ASSERT_TRUE(vq_test::write_file("cases.txt", text.data(), text.size()));
  ASSERT_EQ(vq_test::run_python("geometry/ref_perceptor.py", {"cases.txt", "fits.bin"}), 0);
  const std::string bytes = vq_test::read_file("fits.bin");
  std::vector<double> ref(bytes.size() / sizeof(double));
  memcpy(ref.data(), bytes.data(), ref.size() * sizeof(double));

  size_t at = 0;
  size_t moved = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    Bump_Case &c = cases[k];
    std::vector<double> var = c.start;
    Variable_Set vs = {var.data(), c.var_index.data(), c.link.empty() ? nullptr : c.link.data(),
                       static_cast<int>(c.var_index.size())};
    Continuous_Function cf = {bump_score, clamp, c.var_min.data(), c.var_max.data()};
    Perceptor p = {&vs, &c, &cf, c.min_gradient, c.delta.data(), c.weight.empty() ? nullptr : c.weight.data()};
    const double score = Fit_Perceptor(&p, nullptr);

    ASSERT_LT(at, ref.size());
    // A reference record is the evaluation count, six doubles per evaluation, five final variables
    // and the score: 30 evaluations take 187 doubles. The count must agree first, or the later
    // offsets would point at the wrong values.
    const size_t evaluations = static_cast<size_t>(ref[at++]);
    ASSERT_EQ(c.log.size(), evaluations * (nparam + 1)) << "case " << k;
    for (size_t i = 0; i < c.log.size(); ++i) {
      ASSERT_TRUE(same(c.log[i], ref[at + i])) << "case " << k << " evaluation " << i / (nparam + 1) << " entry "
                                              << i % (nparam + 1) << ": " << c.log[i] << " vs " << ref[at + i];
    }
    at += c.log.size();
    for (int j = 0; j < nparam; ++j) {
      EXPECT_TRUE(same(var[j], ref[at + j])) << "case " << k << " variable " << j;
    }
    at += nparam;
    EXPECT_TRUE(same(score, ref[at++])) << "case " << k;
    if (!c.link.empty()) {
      for (size_t i = 0; i < c.var_index.size(); ++i) {
        // A link packs parameter indices as pairs of decimal digits, each stored plus one so that
        // 0 ends the list: 403 yields index 2, then 3.
        for (int groups = c.link[i]; groups > 0; groups /= 100) {
          EXPECT_EQ(var[groups % 100 - 1], var[c.var_index[i]]) << "case " << k;
        }
      }
    }
    moved += var != c.start;
  }
  // The whole reply must be used up, so surplus reference data fails too.
  EXPECT_EQ(at, ref.size());
  // Most fits must climb, or the comparison would prove little.
  EXPECT_GT(moved, cases.size() * 3 / 4);
}

}  // namespace
