/* Root finding: widening an interval until it brackets a sign change, then Brent's method without
   derivative or safeguarded Newton steps with it. Both trace every iteration on standard output
   (numbers in the C locale). */
#ifndef FCT_ROOT_H
#define FCT_ROOT_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* An interval whose ends give function values of opposite sign (an end may be a root). */
typedef struct Root_Bracket {
  double lft;
  double rgt;
} Root_Bracket;

/* Widens brack until f has values of opposite sign (or a zero) at its ends, moving the end whose
   value is smaller in magnitude outward by 1.618033988749895 times the interval; equal ends first
   become lft, lft + 1e-15. Prints the ends and values on standard output before each test
   ("\n %2d: % 17.14e   % 17.14e\n" and "     % 17.14e   % 17.14e\n"). Returns brack with the
   ends found, or NULL after 99 widenings (brack is then left as it was given). */
VQ_API Root_Bracket *Find_Root_Bracket(Root_Bracket *brack, double (*f)(double)) VQ_NOEXCEPT;

/* A root of f inside brack, whose ends must bracket a sign change: with df NULL by Brent's method
   (secant, inverse quadratic and bisection steps) to |b| * 1e-15 + 1e-30, else by Newton steps on
   df kept inside the bracket, bisecting where Newton would leave it or converge slowly, until a
   step is below |x| * 1e-15 + 1e-30. An exact zero ends either search. Each iteration is traced
   on standard output. After 100 iterations it prints "Error: Did not find a root in 100
   iterations of Find_Function_Root (no derivative)" (or "(with derivative)") on standard error
   and ends the process with exit status 1. */
VQ_API double Find_Function_Root(Root_Bracket *brack, double (*f)(double), double (*df)(double)) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
