#include "fct_min.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vqp_scratch.hpp"

namespace {

constexpr double kGold = 1.618033988749895;
constexpr double kCGold = 0.381966011250105;
constexpr int kMaxBracketIter = 99;
constexpr int kMaxIter = 1000;
constexpr int kSlack = 10;

Min_Bracket shared_bracket;

// Line-minimisation context: the objective along pc + x * dir, evaluated at pe.
int MFN_n;
double (*MFN_f)(double *);
double *(*MFN_df)(double *);
double *MFN_pc;
double *MFN_dir;
double *MFN_pe;
vq::Scratch<double> line_buf;

vq::Scratch<double> powell_buf;
vq::Scratch<double *> powell_dirs;
vq::Scratch<double> ortho_vals;
vq::Scratch<double *> ortho_rows;
vq::Scratch<double> pr_buf;

double along_line(double x)
{
  for (int i = 0; i < MFN_n; ++i) {
    MFN_pe[i] = MFN_pc[i] + x * MFN_dir[i];
  }
  return MFN_f(MFN_pe);
}

double along_line_slope(double x)
{
  for (int i = 0; i < MFN_n; ++i) {
    MFN_pe[i] = MFN_pc[i] + x * MFN_dir[i];
  }
  const double *g = MFN_df(MFN_pe);
  double s = 0.0;
  for (int i = 0; i < MFN_n; ++i) {
    s += MFN_dir[i] * g[i];
  }
  return s;
}

void init_line_min(int n, double (*f)(double *), double *(*df)(double *))
{
  MFN_n = n;
  MFN_f = f;
  MFN_df = df;
  MFN_pe = vq::scratch_reserve(line_buf, n, kSlack);
}

// Minimises along dir from pc, moves pc to the minimum and returns the value there; f_pc is
// the value at pc, returned unchanged when the line cannot be bracketed.
double line_min(double *pc, double *dir, double f_pc)
{
  MFN_pc = pc;
  MFN_dir = dir;
  const Min_Bracket *found = Find_Min_Bracket(0.0, 0.1, along_line);
  if (found == nullptr) {
    return f_pc;
  }
  Min_Bracket brack = *found;
  double xmin;
  const double fmin = Minimize_Fct(&brack, along_line, MFN_df != nullptr ? along_line_slope : nullptr, &xmin);
  for (int i = 0; i < MFN_n; ++i) {
    pc[i] = pc[i] + xmin * dir[i];
  }
  return fmin;
}

bool converged(double lft, double x, double rgt, double tol1) { return x - lft <= tol1 && rgt - x <= tol1; }

// Steps are about tol long at least, so that no two evaluations coincide. The shortest step stays
// 1e-7 tol below tol: a bracket closed by such steps then passes the stop test (1.00000001 tol)
// even though the ends are rounded to the precision of x, which is coarser than 1e-8 tol.
double at_least(double d, double tol)
{
  const double shortest = 0.9999999 * tol;
  return std::fabs(d) >= shortest ? d : std::copysign(shortest, d);
}

// A point of Brent's search: abscissa, value and (with a derivative) slope.
struct Point {
  double x, f, df;
};

// Brent's minimisation inside the bracket (ends in either order). x is the best point so far, w the
// second best and v the previous w. Without df a step is the vertex of the parabola through x, w
// and v; with df it is the shorter of the secant steps to the derivative's zero through w and
// through v. Either falls back on a golden-section step.
double brent_minimize(const Min_Bracket *brack, double (*f)(double), double (*df)(double), double *xmin)
{
  double a = brack->lft < brack->rgt ? brack->lft : brack->rgt;
  double b = brack->lft < brack->rgt ? brack->rgt : brack->lft;
  const double mid = brack->mid;
  Point x = {mid, f(mid), df != nullptr ? df(mid) : 0.0};
  Point w = x, v = x;
  double d = 0.0, e = 0.0;  // the last step and the one before it
  for (int iter = 1; iter <= kMaxIter; ++iter) {
    const double tol = std::fabs(x.x) * 1e-8 + 1e-20, tol1 = 1.00000001 * tol;
    if (converged(a, x.x, b, tol1)) {
      *xmin = x.x;
      return x.f;
    }
    bool interpolated = false;
    double step = 0.0;
    if (iter > 2 && std::fabs(e) > tol1) {
      if (df == nullptr) {
        const double r = (x.x - w.x) * (x.f - v.f);
        const double q = (x.x - v.x) * (x.f - w.f);
        const double p = (x.x - v.x) * q - (x.x - w.x) * r;
        // |2(q - r) / r| >= 1e-8 written without the division, which r = 0 would make infinite.
        if (q != r && std::fabs(2.0 * (q - r)) >= 1e-8 * std::fabs(r)) {
          step = -p / (2.0 * (q - r));  // the vertex lies at x - p / (2(q - r))
          interpolated = std::fabs(step) < 0.5 * std::fabs(e);
        }
      } else {
        // Only downhill secant steps that land inside the bracket qualify.
        double d1 = 2.0 * (b - a), d2 = d1;
        if (w.df != x.df) {
          d1 = (w.x - x.x) * x.df / (x.df - w.df);
        }
        if (v.df != x.df) {
          d2 = (v.x - x.x) * x.df / (x.df - v.df);
        }
        const bool ok1 = a < x.x + d1 && x.x + d1 < b && x.df * d1 <= 0.0;
        const bool ok2 = a < x.x + d2 && x.x + d2 < b && x.df * d2 <= 0.0;
        step = ok1 && ok2 ? (std::fabs(d1) < std::fabs(d2) ? d1 : d2) : (ok1 ? d1 : d2);
        interpolated = (ok1 || ok2) && std::fabs(step) <= 0.5 * std::fabs(e);
      }
      const double u = x.x + at_least(step, tol);
      interpolated = interpolated && a < u && u < b;
    }
    if (interpolated) {
      e = d;
      d = step;
    } else {
      // Golden step into the larger part, or with a derivative into the part it points down to
      // unless that part is already within tolerance of x.
      const bool left = df == nullptr ? x.x >= 0.5 * (a + b) : (x.df >= 0.0 ? x.x - a > tol1 : b - x.x <= tol1);
      e = left ? a - x.x : b - x.x;
      d = kCGold * e;
    }
    const double ux = x.x + at_least(d, tol);
    const Point u = {ux, f(ux), df != nullptr ? df(ux) : 0.0};
    if (u.f <= x.f) {
      (u.x >= x.x ? a : b) = x.x;
      v = w;
      w = x;
      x = u;
    } else {
      (u.x < x.x ? a : b) = u.x;
      if (u.f <= w.f || w.x == x.x) {
        v = w;
        w = u;
      } else if (u.f <= v.f || v.x == x.x || v.x == w.x) {
        v = u;
      }
    }
  }
  fprintf(stderr, "Warning: Too many iterations (%d) in Minimize_Fct (%s derivative)\n", kMaxIter,
          df == nullptr ? "no" : "with");
  *xmin = x.x;
  return x.f;
}

void set_bracket(double lo, double mid, double hi)
{
  shared_bracket.lft = lo < hi ? lo : hi;
  shared_bracket.mid = mid;
  shared_bracket.rgt = lo < hi ? hi : lo;
}

}  // namespace

extern "C" Min_Bracket *Find_Min_Bracket(double p, double s, double (*f)(double)) noexcept
{
  double a = p, b = p + s;
  double fa = f(a), fb = f(b);
  if (fb > fa) {
    double t = a;
    a = b, b = t;
    t = fa;
    fa = fb, fb = t;
  }
  double c = b + kGold * (b - a);
  double fc = f(c);
  for (int iter = 1; iter <= kMaxBracketIter; ++iter) {
    if (fb < fc) {
      set_bracket(a, b, c);
      return &shared_bracket;
    }
    const double u = (fb - fa) * (b - c);
    const double v = (fb - fc) * (b - a);
    // The parabola through the three points opens upwards exactly when (u - v) / u > 0; u = 0
    // (fa = fb) gives no usable parabola.
    bool golden = true;
    if (u != 0.0 && (u - v) / u > 1e-8) {
      double x = b + ((b - a) * v - (b - c) * u) / (2.0 * (u - v));
      const double xlim = c + 100.0 * (c - b);
      if ((b - x) * (x - c) > 0.0) {
        const double fx = f(x);
        if (fx < fc) {  // (b, x, c) brackets
          a = b, fa = fb;
          b = x, fb = fx;
          continue;
        }
        if (fx > fb) {  // (a, b, x) brackets
          c = x, fc = fx;
          continue;
        }
      } else if ((c - x) * (x - xlim) > 0.0) {
        const double fx = f(x);
        a = b, fa = fb;
        b = c, fb = fc;
        c = x, fc = fx;
        golden = fx < fb;  // still falling beyond the parabola: go on by a golden step
        if (!golden) {
          continue;
        }
      } else {
        x = (x - xlim) * (xlim - c) >= 0.0 ? xlim : c + kGold * (c - b);
        const double fx = f(x);
        a = b, fa = fb;
        b = c, fb = fc;
        c = x, fc = fx;
        continue;
      }
    }
    if (golden) {
      const double x = c + kGold * (c - b);
      a = b, fa = fb;
      b = c, fb = fc;
      c = x, fc = f(x);
    }
  }
  fprintf(stderr, "Warning: Find_Min_Bracket did not find a bracket in %d iteratios\n", 1000);
  return nullptr;
}

extern "C" double Minimize_Fct(Min_Bracket *brack, double (*f)(double), double (*df)(double),
                               double *xmin) noexcept
{
  return brent_minimize(brack, f, df, xmin);
}

extern "C" double **Make_Orthogonal_Step(int n, double step) noexcept
{
  if (n < 1) {
    return nullptr;
  }
  double *vals = vq::scratch_reserve(ortho_vals, int64_t{n} * n, kSlack);
  double **rows = vq::scratch_reserve(ortho_rows, n, kSlack);
  for (int i = 0; i < n; ++i) {
    rows[i] = vals + int64_t{i} * n;
    for (int j = 0; j < n; ++j) {
      rows[i][j] = i == j ? step : 0.0;
    }
  }
  return rows;
}

extern "C" double Powell_Minimizer(int n, double *xin, double **step, double (*f)(double *)) noexcept
{
  if (n < 1) {
    return f(xin);
  }
  init_line_min(n, f, nullptr);
  double *buf = vq::scratch_reserve(powell_buf, 3 * int64_t{n}, kSlack);
  double *start = buf, *probe = buf + n, *spare = buf + 2 * int64_t{n};
  double **dirs = vq::scratch_reserve(powell_dirs, n, kSlack);
  memcpy(dirs, step, sizeof(double *) * static_cast<size_t>(n));

  double fx = f(xin);
  for (int iter = 1; iter <= kMaxIter; ++iter) {
    const double f0 = fx;
    memcpy(start, xin, sizeof(double) * static_cast<size_t>(n));
    double biggest = 0.0;
    int ibig = 0;
    for (int i = 0; i < n; ++i) {
      const double before = fx;
      fx = line_min(xin, dirs[i], fx);
      if (before - fx > biggest) {
        biggest = before - fx;
        ibig = i;
      }
    }
    if (f0 - fx <= std::fabs(fx) * 1e-8 + 1e-20) {
      return fx;
    }
    for (int i = 0; i < n; ++i) {
      probe[i] = 2.0 * xin[i] - start[i];
      spare[i] = xin[i] - start[i];
    }
    const double fe = f(probe);
    if (fe < f0 && biggest > (1 + n) * (f0 - fx) / (2.0 * n) && (f0 - fx) * 0.25 > fx - fe) {
      fx = line_min(xin, spare, fx);
      double *replaced = dirs[ibig];
      dirs[ibig] = dirs[n - 1];
      dirs[n - 1] = spare;
      spare = replaced;
    }
  }
  fprintf(stderr, "Warning: Too many iterations (%d) in Powell_Minimizer\n", kMaxIter);
  return fx;
}

extern "C" double Polak_Rabier_Minimizer(int n, double *xin, double (*f)(double *),
                                         double *(*df)(double *)) noexcept
{
  if (n < 1) {
    return f(xin);
  }
  init_line_min(n, f, df);
  double *g = vq::scratch_reserve(pr_buf, 2 * int64_t{n}, kSlack);  // minus the gradient
  double *h = g + n;                                                 // the search direction
  double fx = f(xin);
  const double *grad = df(xin);
  double gg = 0.0;
  for (int i = 0; i < n; ++i) {
    g[i] = -grad[i];
    h[i] = g[i];
    gg += g[i] * g[i];
  }
  if (gg == 0.0) {
    return fx;
  }
  for (int iter = 1; iter <= kMaxIter; ++iter) {
    const double fold = fx;
    fx = line_min(xin, h, fx);
    if (fold - fx <= std::fabs(fx) * 1e-8 + 1e-20) {
      return fx;
    }
    grad = df(xin);
    double num = 0.0, ggnew = 0.0;
    for (int i = 0; i < n; ++i) {
      const double gn = -grad[i];
      num += gn * (gn - g[i]);
      ggnew += gn * gn;
    }
    if (ggnew == 0.0) {
      return fx;
    }
    const double gamma = num / gg;
    double slope = 0.0;
    for (int i = 0; i < n; ++i) {
      g[i] = -grad[i];
      h[i] = g[i] + gamma * h[i];
      slope += h[i] * g[i];
    }
    if (slope <= 0.0) {
      memcpy(h, g, sizeof(double) * static_cast<size_t>(n));
    }
    gg = ggnew;
  }
  fprintf(stderr, "Warning: Too many iterations (%d) in Polak_Ribier_Minimzer\n", kMaxIter);
  return fx;
}
