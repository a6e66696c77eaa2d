/*
 * Finds a root of a function of one variable in two stages, with both stages calling f directly
 * and tracing to standard output. Find_Root_Bracket first widens an interval until the function
 * values at its ends straddle zero, and Find_Function_Root then takes such an interval and narrows
 * it. Without a derivative the narrowing mixes interpolation and bisection in root_nod; with one,
 * root_wd mixes Newton and bisection steps. The bracket is only read while narrowing, and running
 * out of iterations there ends the process.
 */
#include "fct_root.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vqp_locale.hpp"

namespace {

constexpr double kGold = 1.618033988749895;
constexpr int kMaxBracketIter = 99;
constexpr int kMaxRootIter = 100;

// Opposite signs, or a zero at either end; NaN never brackets.
bool straddles(double fl, double fr) { return (fl <= 0.0 && fr >= 0.0) || (fl >= 0.0 && fr <= 0.0); }

[[noreturn]] void no_root(const char *variant)
{
  // Flushed first so that the buffered trace comes out ahead of the error message.
  fflush(stdout);
  fprintf(stderr, "Error: Did not find a root in %d iterations of Find_Function_Root %s", kMaxRootIter, variant);
  exit(1);
}

/* Brent's zero finder (Algorithms for Minimization without Derivatives, 1973, ch. 4): b is the
   best estimate, c the contrapoint with f(b) and f(c) of opposite sign, a the previous b. */
double root_nod(const Root_Bracket *brack, double (*f)(double))
{
  double a = brack->lft, b = brack->rgt;
  double fa = f(a), fb = f(b);
  double c = a, fc = fa;
  double d = b - a, e = d;
  for (int iter = 1; iter <= kMaxRootIter; ++iter) {
    printf("\n%3d: [ % 17.14e , % 17.14e ] % 17.14e\n", iter, b, c, a);
    printf("           % 17.14e   % 17.14e   % 17.14e\n", fb, fc, fa);
    // Keeps b as the end with the smaller residual. The chained assignments leave a equal to c,
    // which selects the secant form below.
    if (std::fabs(fc) < std::fabs(fb)) {
      printf("     Swap iterator (b and c)");
      a = b, b = c, c = a;
      fa = fb, fb = fc, fc = fa;
    }
    const double tol = std::fabs(b) * 1e-15 + 1e-30;
    const double m = 0.5 * (c - b);
    if (std::fabs(m) <= tol || fb == 0.0) {
      return b;
    }
    bool interpolate = false;
    if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
      double p, q;
      const double s = fb / fa;
      // With two distinct points only a secant is possible. For x^2 - 2 on [1, 2] the swap gives a
      // = c = 2, b = 1, so m = 0.5, s = -0.5, p = 0.5, q = 1.5 and b moves by 1/3 to 1.3333.
      if (a == c) {
        p = 2.0 * m * s;
        q = 1.0 - s;
        if (p > 0.0) {
          q = -q;
        } else {
          p = -p;
        }
        printf("     Computing secant step %17.14e / %17.14e\n", p, q);
      } else {
        const double qa = fa / fc, r = fb / fc;
        p = s * (2.0 * m * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
        if (p > 0.0) {
          q = -q;
        } else {
          p = -p;
        }
        printf("     Computing quadratic step %17.14e / %17.14e\n", p, q);
      }
      const double before_last = e;
      e = d;
      // p is non-negative here and q carries the sign. The step must stay within about three
      // quarters of the way to c and be under half the step before last; otherwise bisection takes
      // over.
      if (2.0 * p < 3.0 * m * q - std::fabs(tol * q) && p < std::fabs(0.5 * before_last * q)) {
        d = p / q;
        interpolate = true;
      }
    }
    if (!interpolate) {
      d = e = m;
    }
    a = b, fa = fb;
    // Moves at least tol towards c, so b can cross a very near root and let the bracket collapse.
    b = b + (std::fabs(d) > tol ? d : (m > 0.0 ? tol : -tol));
    printf(interpolate ? "     Taking step %17.14e , %17.14e [%17.14e]\n" : "     Bisecting %17.14e , %17.14e [%17.14e]\n",
           a, b, d);
    fb = f(b);
    // The new b has the sign of c, so the root now lies between b and the previous b, which
    // becomes c.
    if ((fb > 0.0) == (fc > 0.0)) {
      printf("     Swap sign of c");
      c = a, fc = fa;
      d = e = b - a;
    }
  }
  no_root("(no derivative)\n");
}

// Newton's method kept inside the bracket [xl, xh] oriented so that f(xl) < 0 < f(xh).
double root_wd(const Root_Bracket *brack, double (*f)(double), double (*df)(double))
{
  const double fl = f(brack->lft), fh = f(brack->rgt);
  if (fl == 0.0) {
    return brack->lft;
  }
  if (fh == 0.0) {
    return brack->rgt;
  }
  // xl is the end with the negative value, so it may be numerically greater than xh.
  double xl = fl < 0.0 ? brack->lft : brack->rgt;
  double xh = fl < 0.0 ? brack->rgt : brack->lft;
  double x = 0.5 * (brack->lft + brack->rgt);
  double step_old = std::fabs(brack->rgt - brack->lft), step = step_old;
  double fx = f(x), dfx = df(x);
  (fx < 0.0 ? xl : xh) = x;
  for (int iter = 1; iter <= kMaxRootIter; ++iter) {
    printf("\n%3d: [ % 17.14e , % 17.14e, % 17.14e ]\n", iter, xl, x, xh);
    printf("           % 17.14e   % 17.14e\n", fx, dfx);
    if (fx == 0.0) {
      return x;
    }
    const double before = x;
    // A positive product puts the Newton point outside the bracket. A zero slope also leads to
    // bisection, so the division below never sees dfx = 0.
    const bool leaves = ((x - xh) * dfx - fx) * ((x - xl) * dfx - fx) > 0.0;
    if (leaves || std::fabs(2.0 * fx) > std::fabs(step_old * dfx)) {
      step_old = step;
      step = 0.5 * (xh - xl);
      x = xl + step;
      printf("     Taking bisection step %17.14e , %17.14e [%17.14e]\n", before, x, step);
    } else {
      step_old = step;
      step = fx / dfx;
      x = x - step;
      printf("     Taking Newton step %17.14e , %17.14e [%17.14e]\n", before, x, step);
    }
    if (std::fabs(step) < std::fabs(x) * 1e-15 + 1e-30 || x == before) {  // the second: no representable progress
      return x;
    }
    fx = f(x);
    dfx = df(x);
    (fx < 0.0 ? xl : xh) = x;
  }
  no_root("(with derivative)\n");
}

}  // namespace

extern "C" Root_Bracket *Find_Root_Bracket(Root_Bracket *brack, double (*f)(double)) noexcept
{
  vq::C_Locale_Scope c_locale;
  double lft = brack->lft, rgt = brack->rgt;
  if (lft == rgt) {
    rgt = lft + 1e-15;
  }
  double fl = f(lft), fr = f(rgt);
  printf("\n  0: % 17.14e   % 17.14e\n", lft, rgt);
  printf("     % 17.14e   % 17.14e\n", fl, fr);
  for (int iter = 1; iter <= kMaxBracketIter; ++iter) {
    if (straddles(fl, fr)) {
      brack->lft = lft;
      brack->rgt = rgt;
      return brack;
    }
    // The end nearer zero moves. For x - 3 on [0, 1] the right end goes to 2.618, then 6.854,
    // where the sign changes.
    if (std::fabs(fl) < std::fabs(fr)) {
      lft += kGold * (lft - rgt);
      fl = f(lft);
    } else {
      rgt += kGold * (rgt - lft);
      fr = f(rgt);
    }
    printf("\n %2d: % 17.14e   % 17.14e\n", iter, lft, rgt);
    printf("     % 17.14e   % 17.14e\n", fl, fr);
  }
  return nullptr;
}

extern "C" double Find_Function_Root(Root_Bracket *brack, double (*f)(double), double (*df)(double)) noexcept
{
  vq::C_Locale_Scope c_locale;
  return df == nullptr ? root_nod(brack, f) : root_wd(brack, f, df);
}
