/* Dense LU decomposition (Crout's method with implicit partial pivoting), solving and determinant;
   a tridiagonal solver for plain and cyclic systems; the coefficients of unit-spaced cubic
   splines. Matrices are arrays of n row pointers, vectors arrays of n doubles, all owned by the
   caller. Scratch space lives in file-scope buffers that grow (under Program_Name()) and are
   never freed; not re-entrant. Messages go to standard error, numbers in the C locale.

   A pivot is "tiny" when its magnitude is below 1e-20 in LU_Decompose, or at most 1e-20 in the
   tridiagonal sweeps: it is replaced by 1e-20 with its sign after "Warning: pivot magnitude is
   less than 1e-20, setting to this value". */
#ifndef LU_MATRIX_H
#define LU_MATRIX_H

#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Replaces a by its LU factors in place: the unit lower factor below the diagonal, the upper one
   on and above it. Rows are exchanged by swapping the row pointers of a, and the entries of p are
   swapped along with them, so p given as 0 .. n-1 receives the original index of each factor row.
   Returns the permutation's sign, +1 or -1. A row of zeros prints "Singular Matrix!" and ends the
   process with exit status 1. Ties between pivot candidates go to the first row. With n < 1
   nothing changes and +1 is returned. */
VQ_API int LU_Decompose(int n, double **a, int *p) VQ_NOEXCEPT;

/* Solves A x = b with the factors and the row permutation p of LU_Decompose (p must hold a
   permutation of 0 .. n-1); b receives x. Nothing changes when n < 1. */
VQ_API void LU_Solve(int n, double **a, double *b, int *p) VQ_NOEXCEPT;

/* sign times the product of the factors' diagonal: the determinant of the decomposed matrix. */
VQ_API double LU_Determinant(int n, double **a, int sign) VQ_NOEXCEPT;

/* Writes "\nLU Product:\n" and then the rows of L U in factor order, each entry as " %g" and each
   row ended by a newline: row i is the original row p[i]. p itself is not read. */
VQ_API void Show_LU_Product(FILE *file, int n, double **a, int *p) VQ_NOEXCEPT;

/* Solves the tridiagonal system a[i] x[i-1] + b[i] x[i] + c[i] x[i+1] = v[i] by elimination
   without pivoting; v receives x. When a[0] or c[n-1] is non-zero the system is cyclic: a[0]
   stands in the last column of row 0 and c[n-1] in the first column of row n-1. Returns 0, or 1
   after "Singular Matrix!" when a pivot is exactly 0 (v is then partly overwritten). Tiny pivots
   are replaced as above. With n < 1 nothing changes and 0 is returned. */
VQ_API int TDG_Solve(int n, double *a, double *b, double *c, double *v) VQ_NOEXCEPT;

/* Replaces the n samples v (unit spacing) by the solution s of
     2 s[0] + s[1] = v[1] - v[0],
     s[i-1] + 4 s[i] + s[i+1] = v[i+1] - v[i-1]   (0 < i < n-1),
     s[n-2] + 2 s[n-1] = v[n-1] - v[n-2];
   when circular is non-zero, of the cyclic system with first row 4 s[0] + s[1] + s[n-1] =
   v[1] - v[n-1] and last row s[n-2] + 4 s[n-1] + s[0] = v[0] - v[n-2]. With n < 2 nothing
   changes. */
VQ_API void Cubic_Spline(int n, double *v, int circular) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
