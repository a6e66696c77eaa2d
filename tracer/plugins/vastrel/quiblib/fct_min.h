/* Minimisation: one-dimensional bracketing and Brent's minimisation with and without derivative,
   and the multidimensional minimisers of Powell and Polak-Ribiere built on line minimisations.

   Scratch space lives in file-scope buffers that grow (under Program_Name()) and are never freed;
   the bracket of Find_Min_Bracket and the vectors of Make_Orthogonal_Step are shared and
   overwritten by the next call. Not re-entrant: a minimiser's objective must not call back into
   this module. Warnings go to standard error, in the C locale. */
#ifndef FCT_MIN_H
#define FCT_MIN_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* A minimum bracket: lft < mid < rgt with f(mid) no larger than f at either end. */
typedef struct Min_Bracket {
  double lft;
  double mid;
  double rgt;
} Min_Bracket;

/* Brackets a minimum of f starting from p and p + s (s non-zero), walking downhill by golden
   steps (factor 1.618033988749895) and parabolic extrapolation, no further than 100 times the
   last interval beyond the outer point. Returns the module's one bracket, overwritten by the next
   call, or NULL after 99 iterations without one (the function keeps falling or stays flat), with
   "Warning: Find_Min_Bracket did not find a bracket in 1000 iteratios" on standard error. */
VQ_API Min_Bracket *Find_Min_Bracket(double p, double s, double (*f)(double)) VQ_NOEXCEPT;

/* Brent's minimisation inside brack (lft and rgt in either order, mid strictly between them with
   f(mid) below f at both ends): with df NULL by parabolic interpolation, else by secant steps on
   the derivative df; both fall back on golden-section steps. Stops when the best point x lies
   within 1.00000001 * (|x| * 1e-8 + 1e-20) of both ends of the shrinking bracket. Writes x to
   *xmin and returns f(x). After 1000 iterations it warns "Too many iterations (1000) in
   Minimize_Fct (no derivative)" or "(with derivative)" and returns the best point so far. */
VQ_API double Minimize_Fct(Min_Bracket *brack, double (*f)(double), double (*df)(double),
                           double *xmin) VQ_NOEXCEPT;

/* Powell's direction-set minimisation of f over n variables from xin, which receives the minimum
   point; step holds n direction vectors of n entries. The pointer array is copied, but the
   vectors themselves become scratch space and are overwritten by new directions. An iteration
   minimises along each direction in turn; the net move replaces the direction of largest decrease
   D only when f at the point extrapolated beyond it is below the iteration's start value f0,
   D > (n + 1)(f0 - f) / 2n and f - f(extrapolated) < (f0 - f) / 4, so in long curved valleys (such
   as Rosenbrock's) the search may creep. Stops when an iteration lowers f by at most
   |f| * 1e-8 + 1e-20 (near a minimum value of 0 that asks for an absolute 1e-20); after 1000
   iterations it warns "Too many iterations (1000) in Powell_Minimizer". Returns the last value of f.
   A direction along which no minimum can be bracketed (f falls without end or is flat there) is
   skipped with the bracketing warning, leaving the point as it was. */
VQ_API double Powell_Minimizer(int n, double *xin, double **step, double (*f)(double *)) VQ_NOEXCEPT;

/* n direction vectors forming step times the identity: row pointers into one n x n file-scope
   buffer, shared with the next call (which overwrites them). NULL when n < 1. */
VQ_API double **Make_Orthogonal_Step(int n, double step) VQ_NOEXCEPT;

/* Conjugate-gradient minimisation of f over n variables from xin (which receives the minimum
   point); df returns a pointer to the gradient at its argument, read before the next call.
   Directions follow the Polak-Ribiere update g1.(g1 - g0)/(g0.g0) (0 when g0.g0 is 0) and restart
   along the gradient whenever the direction does not descend. Stops when a line minimisation
   lowers f by at most |f| * 1e-8 + 1e-20 or the gradient is 0; after 1000 iterations it warns "Too
   many iterations (1000) in Polak_Ribier_Minimzer". Returns the last value of f. A line that
   cannot be bracketed leaves the point as it was, as in Powell_Minimizer. */
VQ_API double Polak_Rabier_Minimizer(int n, double *xin, double (*f)(double *),
                                     double *(*df)(double *)) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
