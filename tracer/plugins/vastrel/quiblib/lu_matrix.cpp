#include "lu_matrix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vqp_locale.hpp"
#include "vqp_scratch.hpp"

namespace {

constexpr double kTiny = 1e-20;
constexpr int kSlack = 100;

vq::Scratch<double> tdg_buf;
vq::Scratch<double> spline_buf;
vq::Scratch<double> scale_buf;
vq::Scratch<double> solve_buf;

void tiny_pivot_warning()
{
  vq::C_Locale_Scope c_locale;
  fprintf(stderr, "Warning: pivot magnitude is less than %g, setting to this value\n", kTiny);
}

// The tridiagonal sweeps' pivot rule: 0 stays 0 (the caller gives up), a magnitude up to 1e-20
// becomes 1e-20 with its sign.
double checked_pivot(double p)
{
  if (p == 0.0) {
    fputs("Singular Matrix!\n", stderr);
    return 0.0;
  }
  if (std::fabs(p) <= kTiny) {
    tiny_pivot_warning();
    return p < 0.0 ? -kTiny : kTiny;
  }
  return p;
}

/* Gaussian elimination of a tridiagonal system, cyclic when asked, without pivoting; a(i), b(i)
   and c(i) give row i's entries, v the right side, which receives the solution. The columns wrap
   around, so in the cyclic case a(0) sits in column n-1 and c(n-1) in column 0 (for n <= 2 they
   add to the other entries of their column). Rows 0 .. n-2 are reduced to
     x[i] + w[i] x[i+1] + z[i] x[n-1] = v[i],
   where z carries the last column's corner term down the sweep; the last row is reduced along,
   its moving entry beta walking from column 0 to column n-2. */
template <typename A, typename B, typename C>
int tdg_sweep(int n, A a, B b, C c, double *v, bool cyclic, vq::Scratch<double> &buf)
{
  if (n < 1) {
    return 0;
  }
  if (n == 1) {
    const double piv = checked_pivot(cyclic ? a(0) + b(0) + c(0) : b(0));
    if (piv == 0.0) {
      return 1;
    }
    v[0] = v[0] / piv;
    return 0;
  }
  double *w = vq::scratch_reserve(buf, 2 * int64_t{n}, kSlack);
  double *z = w + n;
  double piv = checked_pivot(b(0));
  if (piv == 0.0) {
    return 1;
  }
  w[0] = c(0) / piv;
  z[0] = cyclic ? a(0) / piv : 0.0;
  v[0] = v[0] / piv;
  for (int i = 1; i < n - 1; ++i) {
    const double ai = a(i);
    piv = checked_pivot(b(i) - ai * w[i - 1]);
    if (piv == 0.0) {
      return 1;
    }
    w[i] = c(i) / piv;
    z[i] = cyclic ? -ai * z[i - 1] / piv : 0.0;
    v[i] = (v[i] - ai * v[i - 1]) / piv;
  }
  const int m = n - 2;
  if (!cyclic) {
    piv = checked_pivot(b(n - 1) - a(n - 1) * w[m]);
    if (piv == 0.0) {
      return 1;
    }
    v[n - 1] = (v[n - 1] - a(n - 1) * v[m]) / piv;
    for (int i = n - 2; i >= 0; --i) {
      v[i] = v[i] - w[i] * v[i + 1];
    }
    return 0;
  }
  const double wm = w[m] + z[m];  // row n-2 reaches column n-1 through both terms
  double beta = m == 0 ? c(n - 1) + a(n - 1) : c(n - 1);
  double delta = b(n - 1), rho = v[n - 1];
  for (int k = 0; k < m; ++k) {
    delta -= beta * z[k];
    rho -= beta * v[k];
    beta = (k + 1 == m ? a(n - 1) : 0.0) - beta * w[k];
  }
  delta -= beta * wm;
  rho -= beta * v[m];
  piv = checked_pivot(delta);
  if (piv == 0.0) {
    return 1;
  }
  v[n - 1] = rho / piv;
  v[m] = v[m] - wm * v[n - 1];
  for (int i = m - 1; i >= 0; --i) {
    v[i] = v[i] - w[i] * v[i + 1] - z[i] * v[n - 1];
  }
  return 0;
}

}  // namespace

extern "C" int LU_Decompose(int n, double **a, int *p) noexcept
{
  if (n < 1) {
    return 1;
  }
  double *scale = vq::scratch_reserve(scale_buf, n, kSlack);
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) {
      if (std::fabs(a[i][j]) > big) {
        big = std::fabs(a[i][j]);
      }
    }
    if (big == 0.0) {
      fputs("Singular Matrix!\n", stderr);
      exit(1);
    }
    scale[i] = 1.0 / big;
  }
  int sign = 1;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) {
        sum -= a[i][k] * a[k][j];
      }
      a[i][j] = sum;
    }
    int imax = j;
    double big = 0.0;
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) {
        sum -= a[i][k] * a[k][j];
      }
      a[i][j] = sum;
      const double merit = scale[i] * std::fabs(sum);
      if (i == j || merit > big) {
        big = merit;
        imax = i;
      }
    }
    if (imax != j) {
      double *row = a[imax];
      a[imax] = a[j];
      a[j] = row;
      const int pi = p[imax];
      p[imax] = p[j];
      p[j] = pi;
      const double s = scale[imax];
      scale[imax] = scale[j];
      scale[j] = s;
      sign = -sign;
    }
    if (std::fabs(a[j][j]) < kTiny) {
      tiny_pivot_warning();
      a[j][j] = a[j][j] < 0.0 ? -kTiny : kTiny;
    }
    const double pivot = a[j][j];
    for (int i = j + 1; i < n; ++i) {
      a[i][j] = a[i][j] / pivot;
    }
  }
  return sign;
}

extern "C" void LU_Solve(int n, double **a, double *b, int *p) noexcept
{
  if (n < 1) {
    return;
  }
  double *y = vq::scratch_reserve(solve_buf, n, kSlack);
  for (int i = 0; i < n; ++i) {
    double sum = b[p[i]];
    for (int k = 0; k < i; ++k) {
      sum -= a[i][k] * y[k];
    }
    y[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = y[i];
    for (int k = i + 1; k < n; ++k) {
      sum -= a[i][k] * b[k];
    }
    b[i] = sum / a[i][i];
  }
}

extern "C" double LU_Determinant(int n, double **a, int sign) noexcept
{
  double det = sign;
  for (int i = 0; i < n; ++i) {
    det *= a[i][i];
  }
  return det;
}

extern "C" void Show_LU_Product(FILE *file, int n, double **a, int *) noexcept
{
  vq::C_Locale_Scope c_locale;
  fputs("\nLU Product:\n", file);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int last = i < j ? i : j;
      double sum = 0.0;
      for (int k = 0; k <= last; ++k) {
        sum += (k == i ? 1.0 : a[i][k]) * a[k][j];
      }
      fprintf(file, " %g", sum);
    }
    fputc('\n', file);
  }
}

extern "C" int TDG_Solve(int n, double *a, double *b, double *c, double *v) noexcept
{
  if (n < 1) {
    return 0;
  }
  const bool cyclic = a[0] != 0.0 || c[n - 1] != 0.0;
  return tdg_sweep(
      n, [a](int i) { return a[i]; }, [b](int i) { return b[i]; }, [c](int i) { return c[i]; }, v, cyclic, tdg_buf);
}

extern "C" void Cubic_Spline(int n, double *v, int circular) noexcept
{
  if (n < 2) {
    return;
  }
  // Right sides in place: v[i] becomes v[i+1] - v[i-1], the neighbours beyond the ends being the
  // end samples themselves, or the samples of the other end when circular.
  const double first = v[0];
  double prev = circular ? v[n - 1] : v[0];
  for (int i = 0; i < n - 1; ++i) {
    const double cur = v[i];
    v[i] = v[i + 1] - prev;
    prev = cur;
  }
  v[n - 1] = (circular ? first : v[n - 1]) - prev;

  if (circular) {
    tdg_sweep(
        n, [](int) { return 1.0; }, [](int) { return 4.0; }, [](int) { return 1.0; }, v, true, spline_buf);
  } else {
    tdg_sweep(
        n, [](int i) { return i == 0 ? 0.0 : 1.0; }, [n](int i) { return i == 0 || i == n - 1 ? 2.0 : 4.0; },
        [n](int i) { return i == n - 1 ? 0.0 : 1.0; }, v, false, spline_buf);
  }
}
