/*
 * Checks random variates by replaying a seed through std::mt19937 and comparing the values
 * exactly, with output_of turning a uniform back into the 32-bit output behind it. The library's
 * functions draw from one shared generator, so a test that compares their values first calls
 * Random_Seed and then depends on the exact number and order of draws. Where the comparison is
 * with uniforms, the next uniform afterwards shows whether the right number was consumed. The
 * moments test compares means and variances with theory instead.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "vq_math.h"
#include "vq_random.h"
#include "vqp_random.hpp"

namespace {

// Unifrnd is the 32-bit output times 1/(2^32 - 1); rounding the product back recovers the
// output exactly, since the relative error of the double is far below 2^-32.
std::uint32_t output_of(double u) { return static_cast<std::uint32_t>(std::llround(u * 4294967295.0)); }

TEST(RandomDeathTest, UnseededTwisterStartsFromSeed5489)
{
  // A fresh process: the twister must not have been drawn from or seeded before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program anew for the child, so draws made by other tests
  // cannot reach it. The number goes to standard error because that is the stream EXPECT_EXIT
  // matches.
  EXPECT_EXIT(
      {
        const std::uint32_t first = output_of(Unifrnd());
        fprintf(stderr, "first output %u\n", static_cast<unsigned>(first));
        exit(0);
      },
      testing::ExitedWithCode(0), "first output 3499211612\n");
}

// The fixture holds no state; the parameter is the seed given to both generators.
class TwisterSeeds : public testing::TestWithParam<std::uint32_t> {};

TEST_P(TwisterSeeds, CoreMatchesStdMt19937)
{
  vq::Twister twister;
  twister.init_genrand(GetParam());
  std::mt19937 reference(GetParam());
  // The twister renews its state every 624 outputs, so a million outputs pass through more than
  // 1600 renewals. ASSERT stops at the first difference, as the ones after it would tell nothing
  // new.
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t expected = static_cast<std::uint32_t>(reference());
    ASSERT_EQ(expected, twister.genrand_int32()) << "output " << i;
  }
}

TEST_P(TwisterSeeds, UnifrndDrawsTheSeededSequence)
{
  Random_Seed(GetParam());
  std::mt19937 reference(GetParam());
  for (int i = 0; i < 1000000; ++i) {
    const double u = Unifrnd();
    ASSERT_GE(u, 0.0);
    ASSERT_LE(u, 1.0);
    const std::uint32_t expected = static_cast<std::uint32_t>(reference());
    ASSERT_EQ(expected, output_of(u)) << "output " << i;
    // The product with the rounded reciprocal, not a quotient: the two differ in the last bit.
    ASSERT_EQ(static_cast<double>(expected) * (1.0 / 4294967295.0), u) << "output " << i;
  }
}

// The seeds are the smallest and largest 32-bit values and the one an unseeded generator starts
// from.
INSTANTIATE_TEST_SUITE_P(Random, TwisterSeeds, testing::Values(0u, 5489u, 4294967295u));

TEST(Random, UnseededCoreSeedsWith5489)
{
  vq::Twister twister;
  EXPECT_EQ(3499211612u, twister.genrand_int32());
}

TEST(Random, SeedKeepsTheLow32Bits)
{
  // 2^32 + 77 has 77 in its low 32 bits, so both seeds must give the same sequence. The shift
  // needs an unsigned long of 64 bits.
  const unsigned long wide = (1ul << 32) + 77u;
  Random_Seed(wide);
  const double first = Unifrnd();
  const double second = Unifrnd();
  Random_Seed(77u);
  EXPECT_EQ(first, Unifrnd());
  EXPECT_EQ(second, Unifrnd());
}

TEST(Random, UnifrndIntIsTheOutputModuloRangePlusOne)
{
  for (int range : {0, 1, 9, 1000, INT_MAX}) {
    Random_Seed(12345u);
    std::mt19937 reference(12345u);
    for (int i = 0; i < 1000; ++i) {
      // The sum is done in 64 bits because INT_MAX + 1 does not fit an int. Range 9 takes the
      // output modulo 10, so 3499211612 would give 2, and range 0 takes it modulo 1, which gives
      // 0.
      const std::uint64_t expected = static_cast<std::uint64_t>(reference()) % (static_cast<std::uint64_t>(range) + 1u);
      ASSERT_EQ(static_cast<int>(expected), Unifrnd_Int(range)) << "range " << range << ", draw " << i;
    }
  }
}

TEST(Random, UnifrndIntOfNegativeRangeIsZeroAndDrawsOnce)
{
  for (int range : {-1, -2, INT_MIN}) {
    Random_Seed(9u);
    std::mt19937 reference(9u);
    EXPECT_EQ(0, Unifrnd_Int(range)) << "range " << range;
    // The call returned 0 without using its output but still consumed one. The reference skips one
    // too, so that the next uniform is compared with the second output.
    reference();
    EXPECT_EQ(static_cast<std::uint32_t>(reference()), output_of(Unifrnd())) << "range " << range;
  }
}

TEST(Random, DegenerateVariates)
{
  Random_Seed(4242u);
  // The loop repeats the edge values over many draws. Bernrnd(1.0) would give 0 on a draw of
  // exactly 1, so this check relies on the fixed seed.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(0u, Poissonrnd(0.0));
    ASSERT_EQ(0u, Poissonrnd(-3.0));
    ASSERT_EQ(0, Unifrnd_Int(0));
    ASSERT_EQ(0, Bernrnd(0.0));
    ASSERT_EQ(1, Bernrnd(1.0));
  }
}

// Each variate against the uniforms it consumes: the same seed gives the stream of Unifrnd
// values, and after the variates the next uniform must be the one after those consumed.
TEST(Random, VariatesAreBuiltFromTheUniformStream)
{
  constexpr unsigned long seed = 86u;
  constexpr int nvariate = 2000;
  Random_Seed(seed);
  // This allows 40 uniforms per variate. Poissonrnd(3.5) is the greediest case and uses one more
  // than its result, 4.5 on average.
  std::vector<double> stream(40 * nvariate);
  for (double &u : stream) {
    u = Unifrnd();
  }

  struct Case {
    const char *name;
    std::function<double()> draw;
    // The function gets the stream pointer by reference and moves it past each uniform it uses,
    // which is how the test knows the number consumed.
    std::function<double(const double *&)> expected;
  } const cases[] = {
    {"Normrnd_Std is the normal quantile of one uniform", [] { return Normrnd_Std(); },
     [](const double *&u) { return Normcdf_Quantile(*u++); }},
    {"Poissonrnd(3.5) multiplies uniforms while the product exceeds exp(-3.5)",
     [] { return double(Poissonrnd(3.5)); },
     [](const double *&u) {
       const double limit = std::exp(-3.5);
       unsigned int k = 0;
       double p = 1.0;
       // The limit is about 0.0302. Uniforms 0.5, 0.1 and 0.4 give products 0.5, 0.05 and 0.02, so
       // the loop stops after three and the result is 2.
       do {
         ++k;
         p *= *u++;
       } while (p > limit);
       return double(k - 1);
     }},
    {"Bernrnd(0.25) is 1 when 0.25 exceeds the uniform", [] { return double(Bernrnd(0.25)); },
     [](const double *&u) { return 0.25 > *u++ ? 1.0 : 0.0; }},
  };
  for (const Case &c : cases) {
    Random_Seed(seed);
    const double *u = stream.data();
    for (int i = 0; i < nvariate; ++i) {
      // The expected value reads the stored stream and the draw uses the generator, so the order
      // in which the two arguments are evaluated does not matter.
      ASSERT_EQ(c.expected(u), c.draw()) << c.name << ", variate " << i;
    }
    const size_t used = static_cast<size_t>(u - stream.data());
    // Guards the read of stream[used] below.
    ASSERT_LT(used, stream.size());
    EXPECT_EQ(stream[used], Unifrnd()) << c.name << ": uniforms consumed";
  }
}

// Bernrnd(p) is 1 only when p is strictly above the draw: p equal to the draw gives 0, which is
// why Bernrnd(1) gives 0 when Unifrnd returns exactly 1.
TEST(Random, BernrndNeedsPStrictlyAboveTheDraw)
{
  for (unsigned long seed : {1u, 99u, 2026u}) {
    Random_Seed(seed);
    const double u = Unifrnd();
    Random_Seed(seed);
    EXPECT_EQ(0, Bernrnd(u)) << "seed " << seed;
    // Each reseeding brings the same draw back. nextafter gives the smallest double above it, so
    // the two checks lie on either side of the boundary.
    Random_Seed(seed);
    EXPECT_EQ(1, Bernrnd(std::nextafter(u, 2.0))) << "seed " << seed;
  }
}

TEST(Random, NormrndScalesTheStandardVariate)
{
  Random_Seed(31u);
  double standard[100];
  for (double &z : standard) {
    z = Normrnd_Std();
  }
  Random_Seed(31u);
  for (double z : standard) {
    // The comparison is exact, so Normrnd must consume the same draws as Normrnd_Std and round
    // like this expression.
    EXPECT_EQ(z * 3.0 + 2.0, Normrnd(2.0, 3.0));
  }
}

// Moments of 10^6 draws against the distribution's mean and variance, within five standard
// errors (the variance's standard error from the fourth central moment).
TEST(Random, MomentsOfTheVariates)
{
  struct Case {
    const char *name;
    std::function<double()> draw;
    // The fourth central moment serves only the tolerance of the variance. For the ten values 0 to
    // 9 the variance is 99 / 12 = 8.25; a Poisson variate with mean m has m(1 + 3m).
    double mean, variance, mu4;
  } const cases[] = {
    {"Unifrnd", [] { return Unifrnd(); }, 0.5, 1.0 / 12.0, 1.0 / 80.0},
    {"Unifrnd_Int(9)", [] { return double(Unifrnd_Int(9)); }, 4.5, 8.25, 99.0 * 293.0 / 240.0},
    {"Poissonrnd(4)", [] { return double(Poissonrnd(4.0)); }, 4.0, 4.0, 4.0 * (1.0 + 3.0 * 4.0)},
    {"Poissonrnd(0.5)", [] { return double(Poissonrnd(0.5)); }, 0.5, 0.5, 0.5 * (1.0 + 3.0 * 0.5)},
    {"Normrnd_Std", [] { return Normrnd_Std(); }, 0.0, 1.0, 3.0},
    {"Normrnd(2, 3)", [] { return Normrnd(2.0, 3.0); }, 2.0, 9.0, 3.0 * 81.0},
    {"Bernrnd(0.3)", [] { return double(Bernrnd(0.3)); }, 0.3, 0.21, 0.21 * (1.0 - 3.0 * 0.21)},
  };
  constexpr int n = 1000000;
  // The cases share one stream after this single seeding, so adding or moving a case changes the
  // draws of those behind it.
  Random_Seed(20261212u);
  for (const Case &c : cases) {
    double sum = 0.0;
    double sqsum = 0.0;
    for (int i = 0; i < n; ++i) {
      // The known mean is taken off before summing, so the mean checked below is the deviation
      // from it and should be near 0.
      const double x = c.draw() - c.mean;
      sum += x;
      sqsum += x * x;
    }
    const double mean = sum / n;
    const double variance = sqsum / n - mean * mean;
    // For Unifrnd the tolerance is 5 * sqrt(1/12 / 10^6), about 0.0014.
    EXPECT_NEAR(0.0, mean, 5.0 * std::sqrt(c.variance / n)) << c.name;
    EXPECT_NEAR(c.variance, variance, 5.0 * std::sqrt((c.mu4 - c.variance * c.variance) / n)) << c.name;
  }
}

TEST(Random, ArrayFillers)
{
  Random_Seed(7u);
  // This reference runs in step with the generator through the whole test, so a filler that drew
  // too much or too little would upset the checks after it.
  std::mt19937 reference(7u);

  double *fresh = Unifrnd_Double_Array(5, nullptr);
  ASSERT_NE(nullptr, fresh);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<std::uint32_t>(reference()), output_of(fresh[i])) << i;
  }
  free(fresh);

  int given[4] = {-1, -1, -1, -1};
  // The range comes first, then the length. A given array is filled and returned itself, and its
  // fourth element must keep the -1.
  EXPECT_EQ(given, Unifrnd_Int_Array(99, 3, given));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<int>(reference() % 100u), given[i]) << i;
  }
  EXPECT_EQ(-1, given[3]);

  // With a null array the function allocates one, which the caller releases with free.
  int *ints = Unifrnd_Int_Array(6, 4, nullptr);
  ASSERT_NE(nullptr, ints);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<int>(reference() % 7u), ints[i]) << i;
  }
  free(ints);

  // No length: null, even with an array given, and nothing drawn.
  double spare[2] = {5, 5};
  EXPECT_EQ(nullptr, Unifrnd_Double_Array(0, spare));
  EXPECT_EQ(nullptr, Unifrnd_Double_Array(-2, nullptr));
  EXPECT_EQ(nullptr, Unifrnd_Int_Array(3, 0, given));
  EXPECT_EQ(5.0, spare[0]);
  // The fillers drew 5 + 3 + 4 = 12 outputs, so this must be the thirteenth.
  EXPECT_EQ(static_cast<std::uint32_t>(reference()), output_of(Unifrnd()));
}

}  // namespace
