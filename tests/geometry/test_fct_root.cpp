/*
 * Checks the widening of an interval until a function changes sign, and the root search inside
 * such an interval with and without a derivative. Both print a trace to stdout, so the calls run
 * between CaptureStdout and GetCapturedStdout, either to compare the text or to keep it out of the
 * test output. Widening is compared with its exact text, the root search only by the shape of its
 * lines. Giving up differs: the bracket search returns null, while the root search ends the
 * process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fct_root.h"
#include "locale_guard.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The return copies the text into a string before the buffer goes away. The format must take
// exactly two doubles.
std::string format(const char *fmt, double a, double b)
{
  char buf[128];
  snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

std::string format(const char *fmt, int i, double a, double b)
{
  char buf[128];
  snprintf(buf, sizeof buf, fmt, i, a, b);
  return buf;
}

double minus_ten(double x) { return x - 10.0; }
double cube_minus_two(double x) { return x * x * x - 2.0; }
double cube_minus_two_slope(double x) { return 3.0 * x * x; }
double dottie(double x) { return std::cos(x) - x; }
double dottie_slope(double x) { return -std::sin(x) - 1.0; }
double positive(double x) { return x * x + 1.0; }
double sign(double x) { return x < 0.0 ? -1.0 : 1.0; }
// A zero slope gives no usable Newton step, which leaves bisection.
double no_slope(double) { return 0.0; }
double jump_at_one(double x) { return x < 1.0 ? -1.0 : 1.0; }

TEST(FindRootBracket, TraceAndWidening)
{
  // f(0) = -10, f(1) = -9: the right end is nearer a root, so it moves by 1.618 times the
  // interval until f changes sign (17.94... gives 7.94...).
  const double g = 1.618033988749895;
  // The left end stays at 0, so the interval is as long as the right end itself: 1 grows to 2.618,
  // 6.854 and 17.944. The function values are -7.38, -3.15 and 7.94, so the third step brings the
  // sign change.
  const double r1 = 1.0 + g * 1.0, r2 = r1 + g * r1, r3 = r2 + g * r2;
  std::string want = format("\n  0: % 17.14e   % 17.14e\n", 0.0, 1.0) + format("     % 17.14e   % 17.14e\n", -10.0, -9.0);
  int i = 1;
  for (double r : {r1, r2, r3}) {
    want += format("\n %2d: % 17.14e   % 17.14e\n", i++, 0.0, r);
    want += format("     % 17.14e   % 17.14e\n", -10.0, r - 10.0);
  }
  Root_Bracket b = {0.0, 1.0};
  CaptureStdout();
  const Root_Bracket *got = Find_Root_Bracket(&b, minus_ten);
  EXPECT_EQ(GetCapturedStdout(), want);
  // The caller's own bracket is updated and returned; nothing new has to be freed.
  ASSERT_EQ(got, &b);
  EXPECT_EQ(b.lft, 0.0);
  EXPECT_EQ(b.rgt, r3);
  // The expected text comes from format, so this literal pins down what the format really prints,
  // including the blank in place of a plus sign.
  EXPECT_NE(want.find("\n  1:  0.00000000000000e+00    2.61803398874989e+00\n"), std::string::npos);
}

TEST(FindRootBracket, EqualEndsAndTheLeftEndMoving)
{
  // Equal ends become 5, 5 + 1e-15; |f(5)| > |f(5 + 1e-15)| moves the right end first.
  Root_Bracket b = {5.0, 5.0};
  // An interval of width 0 could not grow by a factor, so the ends are first set apart. Doubles
  // near 5 are about 8.9e-16 apart, so adding 1e-15 reaches the next one.
  CaptureStdout();
  ASSERT_EQ(Find_Root_Bracket(&b, minus_ten), &b);
  const std::string out = GetCapturedStdout();
  const std::string first = format("\n  0: % 17.14e   % 17.14e\n", 5.0, 5.0 + 1e-15);
  EXPECT_EQ(out.substr(0, first.size()), first);
  EXPECT_LT(b.lft, 10.0);
  EXPECT_GT(b.rgt, 10.0);

  // Here the left end is nearer: only it moves.
  Root_Bracket c = {12.0, 13.0};
  // The left end goes from 12 to 10.38, where the function is still positive, then by 1.618 *
  // 2.618 to about 6.15, below the root.
  CaptureStdout();
  ASSERT_EQ(Find_Root_Bracket(&c, minus_ten), &c);
  GetCapturedStdout();
  EXPECT_LT(c.lft, 10.0);
  EXPECT_EQ(c.rgt, 13.0);
}

TEST(FindRootBracket, NullWithoutASignChangeAndTheBracketKept)
{
  Root_Bracket b = {1.0, 2.0};
  CaptureStdout();
  EXPECT_EQ(Find_Root_Bracket(&b, positive), nullptr);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("\n 99: "), std::string::npos);
  EXPECT_EQ(out.find("\n100: "), std::string::npos);
  // The trace shows the ends of the widening search, but on failure the caller gets its original
  // ends back.
  EXPECT_EQ(b.lft, 1.0);
  EXPECT_EQ(b.rgt, 2.0);
}

TEST(FindRootBracket, AZeroAtAnEndIsABracket)
{
  Root_Bracket b = {10.0, 11.0};
  CaptureStdout();
  EXPECT_EQ(Find_Root_Bracket(&b, minus_ten), &b);
  GetCapturedStdout();
  EXPECT_EQ(b.lft, 10.0);
}

// The two ends may come in either order, but the function must have opposite signs there.
struct Root_Case {
  const char *name;
  double (*f)(double);
  double (*df)(double);
  double lft, rgt, root;
};

const Root_Case kRoots[] = {
  {"cube root of 2", cube_minus_two, cube_minus_two_slope, 0.0, 3.0, std::cbrt(2.0)},
  {"cube root of 2, ends reversed", cube_minus_two, cube_minus_two_slope, 3.0, -1.0, std::cbrt(2.0)},
  {"Dottie number", dottie, dottie_slope, 0.0, 1.0, 0.7390851332151607},
  {"linear", minus_ten, [](double) { return 1.0; }, -100.0, 1000.0, 10.0},
};

TEST(FindFunctionRoot, BothMethodsConverge)
{
  for (const Root_Case &k : kRoots) {
    SCOPED_TRACE(k.name);
    for (bool with_df : {false, true}) {
      SCOPED_TRACE(with_df ? "with derivative" : "no derivative");
      // Each run gets a fresh bracket, so neither method depends on what the other did to the
      // ends.
      Root_Bracket b = {k.lft, k.rgt};
      CaptureStdout();
      const double x = Find_Function_Root(&b, k.f, with_df ? k.df : nullptr);
      GetCapturedStdout();
      EXPECT_NEAR(x, k.root, 4e-15 * std::fabs(k.root));
    }
  }
}

TEST(FindFunctionRoot, RootsAtTheEnds)
{
  Root_Bracket b = {10.0, 20.0};
  CaptureStdout();
  // The comparison is exact: a root on an end is returned as that end, not as a nearby
  // approximation.
  EXPECT_EQ(Find_Function_Root(&b, minus_ten, [](double) { return 1.0; }), 10.0);
  Root_Bracket c = {-3.0, 10.0};
  EXPECT_EQ(Find_Function_Root(&c, minus_ten, [](double) { return 1.0; }), 10.0);
  EXPECT_EQ(Find_Function_Root(&c, minus_ten, nullptr), 10.0);
  GetCapturedStdout();
}

// The trace with every "%17.14e" number replaced by N and runs of spaces collapsed, so that lines
// can be compared by their shape.
std::string shape(const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // A minus sign belongs to the number but is optional, so j marks the first digit and the
    // pattern from there has a fixed length of 20: digit, point, 14 digits, e, sign, two digits.
    size_t j = i + (text[i] == '-' ? 1 : 0);
    const auto digits = [&](size_t at, size_t n) {
      for (size_t k = at; k < at + n; ++k) {
        if (k >= text.size() || !isdigit(static_cast<unsigned char>(text[k]))) {
          return false;
        }
      }
      return true;
    };
    // The length test must come before the direct reads of text[j + 1], text[j + 16] and text[j +
    // 17], which have no bounds check of their own; digits checks its own range.
    if (digits(j, 1) && j + 20 <= text.size() && text[j + 1] == '.' && digits(j + 2, 14) && text[j + 16] == 'e' &&
        (text[j + 17] == '+' || text[j + 17] == '-') && digits(j + 18, 2)) {
      out += 'N';
      i = j + 20;
    } else if (text[i] == ' ' && !out.empty() && out.back() == ' ') {
      // The first space of a run was already copied, so padding before a positive number leaves no
      // difference from a negative one.
      ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(FindFunctionRoot, TraceLinesFollowTheirFormats)
{
  // This locale writes decimal commas, while the trace must keep its points. The guard stays alive
  // to the end of the test, so all three traces are made under it.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  Root_Bracket b = {0.0, 3.0};
  CaptureStdout();
  Find_Function_Root(&b, cube_minus_two, nullptr);
  const std::string brent = shape(GetCapturedStdout());
  EXPECT_TRUE(has(brent, "\n 1: [ N , N ] N\n N N N\n Swap iterator (b and c) Computing")) << brent;
  // Which interpolation is possible depends on the points reached, so either line will do.
  EXPECT_TRUE(has(brent, "\n Computing secant step N / N\n") || has(brent, "\n Computing quadratic step N / N\n"));
  EXPECT_TRUE(has(brent, "\n Taking step N , N [N]\n")) << brent;
  // The commas of the trace format are followed by a space, so a comma directly before a digit can
  // only come from a number.
  EXPECT_FALSE(has(brent, ",0") || has(brent, ",1")) << "decimal comma";

  // A step function defeats interpolation: bisections and swaps of c's sign.
  Root_Bracket s = {-1.0, 3.0};
  CaptureStdout();
  // The function is never 0; the root is the place where its sign jumps.
  EXPECT_NEAR(Find_Function_Root(&s, jump_at_one, nullptr), 1.0, 1e-14);
  const std::string steps = shape(GetCapturedStdout());
  EXPECT_TRUE(has(steps, "\n Bisecting N , N [N]\n")) << steps;
  EXPECT_TRUE(has(steps, "\n Swap sign of c\n")) << steps;

  Root_Bracket n = {0.0, 3.0};
  CaptureStdout();
  Find_Function_Root(&n, cube_minus_two, cube_minus_two_slope);
  const std::string newton = shape(GetCapturedStdout());
  EXPECT_TRUE(has(newton, "\n 1: [ N , N, N ]\n N N\n")) << newton;
  EXPECT_TRUE(has(newton, "\n Taking Newton step N , N [N]\n")) << newton;
}

TEST(FindFunctionRootDeathTest, ExitsAfterAHundredIterations)
{
  // A jump at 0 inside [-1e300, 2e300]: only bisection helps, and it needs about 1100 halvings.
  Root_Bracket b = {-1e300, 2e300};
  // A hundred halvings of 3e300 still leave about 2.4e270. EXPECT_EXIT runs the call in a child
  // process, so the exit does not end the test program and b is unchanged for the second check.
  // The pattern is matched against stderr, which the trace on stdout does not reach.
  EXPECT_EXIT(Find_Function_Root(&b, sign, nullptr), testing::ExitedWithCode(1),
              "^Error: Did not find a root in 100 iterations of Find_Function_Root \\(no derivative\\)\n$");
  EXPECT_EXIT(Find_Function_Root(&b, sign, no_slope), testing::ExitedWithCode(1),
              "^Error: Did not find a root in 100 iterations of Find_Function_Root \\(with derivative\\)\n$");
}

}  // namespace
