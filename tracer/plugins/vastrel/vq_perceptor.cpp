/*
 * Climbs a score over a chosen subset of a parameter array. Fit_Perceptor takes a
 * finite-difference gradient, passes a direction to the backtracking search, and blends the next
 * gradient into that direction until no step is accepted or the step limit is reached. Trials are
 * written straight into the caller's array, so a failed search has to put the old values back.
 * Line_Search_Workspace carries the current score and start gradient from one call to the next,
 * and both must describe the current point before a search begins. The golden-section and
 * fixed-step searches and the score history serve callers that run their own loop.
 */
#include "vq_perceptor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_guarded.h"

namespace {

// A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
size_t count_of(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Sums in index order, as every formula of the fitter is written.
double dot(const double *a, const double *b, int n)
{
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    s += a[i] * b[i];
  }
  return s;
}

double norm(const double *d, int n) { return std::sqrt(dot(d, d, n)); }

void copy(double *dst, const double *src, int n)
{
  if (n > 0) {
    memcpy(dst, src, sizeof(double) * count_of(n));
  }
}

// The objective's argument: {stack, the Perceptor's arg}.
struct Fit_Param {
  // Both pointers are borrowed, and get() points into this object, so it must outlive each score
  // call that receives it.
  const void *slot[2];
  Fit_Param(const Stack *stack, const void *arg) : slot{stack, arg} {}
  const void *get() const { return slot; }
};

// In the searches that use links this runs before Variable_Set_Update_Link, so that slaves take
// the value the validator left in their master. Those searches pass a null param, while
// Line_Search_Var passes the score's own, so a validator has to accept both.
void validate(const Continuous_Function *cf, double *var, const void *param)
{
  if (cf->v != nullptr) {
    cf->v(var, cf->var_min, cf->var_max, param);
  }
}

}  // namespace

/* Variable sets */

extern "C" Variable_Set *New_Variable_Set(void) noexcept
{
  auto *vs = static_cast<Variable_Set *>(Guarded_Malloc(sizeof(Variable_Set), "New_Variable_Set"));
  vs->var = nullptr;
  vs->var_index = nullptr;
  vs->link = nullptr;
  vs->nvar = 0;
  return vs;
}

// An old var_index is not freed and link is not touched, so the record must come from
// New_Variable_Set or Clean_Variable_Set. The caller fills var_index before the set is used.
extern "C" Variable_Set *Construct_Variable_Set(Variable_Set *vs, double *var, int nvar) noexcept
{
  vs->nvar = nvar;
  vs->var = var;
  vs->var_index = static_cast<int *>(Guarded_Malloc(sizeof(int) * count_of(nvar), "Construct_Variable_Set"));
  return vs;
}

extern "C" Variable_Set *Make_Variable_Set(double *var, int nvar) noexcept
{
  return Construct_Variable_Set(New_Variable_Set(), var, nvar);
}

extern "C" void Clean_Variable_Set(Variable_Set *vs) noexcept
{
  free(vs->var_index);
  vs->var = nullptr;
  vs->var_index = nullptr;
  vs->link = nullptr;
  vs->nvar = 0;
}

// var_index is not freed here, so Clean_Variable_Set has to run first, while the record can still
// be read.
extern "C" void Delete_Variable_Set(Variable_Set *vs) noexcept { free(vs); }

extern "C" void Kill_Variable_Set(Variable_Set *vs) noexcept
{
  if (vs != nullptr) {
    Clean_Variable_Set(vs);
    Delete_Variable_Set(vs);
  }
}

extern "C" void Variable_Set_Update_Link(Variable_Set *vs) noexcept
{
  if (vs->link == nullptr) {
    return;
  }
  for (int i = 0; i < vs->nvar; ++i) {
    const double master = vs->var[vs->var_index[i]];
    // Each round takes off the lowest two digits: 1203 gives 3 (index 2), then 12 (index 11), and
    // then 0 ends the loop.
    for (int groups = vs->link[i]; groups > 0; groups /= 100) {
      if (groups % 100 != 0) {
        vs->var[groups % 100 - 1] = master;
      }
    }
  }
}

namespace {

// Four two-digit groups fill an entry: the smallest such entry is 01 01 01 01.
constexpr int full_link = 1010101;

}  // namespace

extern "C" void Variable_Set_Add_Link(int *link, int master, int slave) noexcept
{
  // slave + 1 must fit in two digits. Index 98 is stored as 99; index 99 would become 100 and
  // carry into the neighbouring group.
  if (slave < 0 || slave > 98) {
    fprintf(stderr, "%s: %s\n", "Variable_Set_Add_Link", "Invalid slave index");
    return;
  }
  // Three groups reach at most 999999 and pass this test. Four reach at most 99999999, which fits
  // an int, but a fifth could overflow it.
  if (link[master] >= full_link) {
    fprintf(stderr, "%s: %s\n", "Variable_Set_Add_Link", "Too many links");
    return;
  }
  link[master] = link[master] * 100 + slave + 1;
}

extern "C" Continuous_Function *Make_Continuous_Function(Continuous_Score_f f, Validator_f v, double *var_min,
                                                         double *var_max) noexcept
{
  auto *cf = static_cast<Continuous_Function *>(Guarded_Malloc(sizeof(Continuous_Function), "Make_Continuous_Function"));
  cf->f = f;
  cf->v = v;
  cf->var_min = var_min;
  cf->var_max = var_max;
  return cf;
}

extern "C" void Free_Continuous_Function(Continuous_Function *cf) noexcept { free(cf); }

/* Gradient */

namespace {

// Active variable i set to x + change (links follow); no validator while differencing.
double score_moved(Variable_Set *vs, int i, double x, double change, const void *param, Continuous_Score_f f)
{
  vs->var[vs->var_index[i]] = x + change;
  Variable_Set_Update_Link(vs);
  return f(vs->var, param);
}

double partial(Variable_Set *vs, int i, double delta, double score, const void *param, Continuous_Score_f f)
{
  const double x = vs->var[vs->var_index[i]];
  const double forward = score_moved(vs, i, x, delta, param, f);
  double g = (forward - score) / delta;
  const double backward = score_moved(vs, i, x, -delta, param, f);
  // With score 10, delta 0.5 and forward score 9, g starts as -2. A backward score of 8 marks a
  // peak and gives 0; a backward score of 11 gives (10 - 11) / 0.5 = -2.
  if (g < 0.0) {
    g = backward < score ? 0.0 : (score - backward) / delta;
  } else if (g > 0.0) {
    if (backward > score) {
      g = (score - backward) / delta;
    }
  } else {
    // Both comparisons are false for NaN, so it arrives here together with 0.
    g = (score - backward) / delta;
  }
  // The saved x is written back instead of undoing the move by arithmetic, so no rounding error
  // stays behind.
  vs->var[vs->var_index[i]] = x;
  Variable_Set_Update_Link(vs);
  return g;
}

}  // namespace

extern "C" void Perceptor_Gradient(const Perceptor *perceptor, const Stack *stack, double *gradient) noexcept
{
  Variable_Set *vs = perceptor->vs;
  const Fit_Param param(stack, perceptor->arg);
  const Continuous_Score_f f = perceptor->s->f;
  // One base score serves all the partials because each variable is put back before the next one
  // moves. A gradient costs 1 + 2 * nvar score calls.
  const double score = f(vs->var, param.get());
  for (int i = 0; i < vs->nvar; ++i) {
    gradient[i] = partial(vs, i, perceptor->delta[vs->var_index[i]], score, param.get(), f);
  }
}

extern "C" double Perceptor_Gradient_Partial(Variable_Set *vs, const Stack *stack, int index, double delta, void *arg,
                                             Continuous_Score_f f) noexcept
{
  const Fit_Param param(stack, arg);
  return partial(vs, index, delta, f(vs->var, param.get()), param.get(), f);
}

/* Line searches */

extern "C" Line_Search_Workspace *New_Line_Search_Workspace(int nvar) noexcept
{
  auto *lsw = static_cast<Line_Search_Workspace *>(Guarded_Malloc(sizeof(Line_Search_Workspace), "New_Line_Search_Workspace"));
  lsw->nvar = nvar;
  lsw->alpha = 1.0;
  lsw->ro = 0.5;
  lsw->c1 = 0.01;
  lsw->c2 = 0.3;
  lsw->min_direction = 0.0;
  lsw->grad = darray_malloc(count_of(nvar));
  lsw->start_grad = darray_malloc(count_of(nvar));
  // The caller replaces this with the score of the current point and fills start_grad before
  // searching. Against -infinity, any score other than NaN would pass the backtracking search's
  // comparison.
  lsw->score = -Infinity;
  return lsw;
}

extern "C" void Set_Line_Search_Workspace(Line_Search_Workspace *lsw, double alpha, double ro, double c1, double c2,
                                          double min_direction) noexcept
{
  lsw->alpha = alpha;
  lsw->ro = ro;
  lsw->c1 = c1;
  lsw->c2 = c2;
  lsw->min_direction = min_direction;
}

extern "C" void Kill_Line_Search_Workspace(Line_Search_Workspace *lsw) noexcept
{
  if (lsw != nullptr) {
    free(lsw->grad);
    free(lsw->start_grad);
    free(lsw);
  }
}

namespace {

// The active variables' values, saved and put back by the line searches.
class Saved_Variables {
 public:
  explicit Saved_Variables(const Variable_Set *vs) : n_(vs->nvar), values_(darray_malloc(count_of(vs->nvar)))
  {
    for (int i = 0; i < n_; ++i) {
      values_[i] = vs->var[vs->var_index[i]];
    }
  }
  ~Saved_Variables() { free(values_); }
  // A copy would free the same array a second time.
  Saved_Variables(const Saved_Variables &) = delete;
  Saved_Variables &operator=(const Saved_Variables &) = delete;

  double operator[](int i) const { return values_[i]; }

  void restore(Variable_Set *vs) const
  {
    for (int i = 0; i < n_; ++i) {
      vs->var[vs->var_index[i]] = values_[i];
    }
    // Slaves are not saved; they are set again from their restored masters.
    Variable_Set_Update_Link(vs);
  }

 private:
  int n_;
  double *values_;
};

}  // namespace

extern "C" int Line_Search_Var_Backtrack(Variable_Set *vs, const void *param, const Continuous_Function *cf,
                                         const double *, const double *weight, double *direction,
                                         Line_Search_Workspace *lsw) noexcept
{
  const int n = vs->nvar;
  if (weight != nullptr) {
    for (int i = 0; i < n; ++i) {
      direction[i] *= weight[i];
    }
  }
  const double length = norm(direction, n);
  // Negated so that a NaN length also ends the search here.
  if (!(length > lsw->min_direction)) {
    return 0;
  }
  const Saved_Variables start(vs);
  const double start_score = lsw->score;
  const double slope = dot(lsw->start_grad, direction, n);
  // Scales direction to a step of length alpha: alpha 0.2 and a length of 4 give a = 0.05.
  double a = lsw->alpha / length;
  for (;;) {
    for (int i = 0; i < n; ++i) {
      // Each trial starts from the saved values, as the previous trial and the validator have
      // changed the array.
      vs->var[vs->var_index[i]] = start[i] + a * direction[i];
    }
    validate(cf, vs->var, nullptr);
    Variable_Set_Update_Link(vs);
    lsw->score = cf->f(vs->var, param);
    // With alpha 0.2 and ro 0.8 the trial lengths are 0.2, 0.16, 0.128 and 0.1024. The first three
    // can be accepted; the fourth is scored but dropped, because the step after it would be 0.082.
    a *= lsw->ro;
    // The shrink test first: a trial counts only if the step after it is still 0.1 long.
    if (a * length < 0.1) {
      break;
    }
    // a has already been shrunk, so dividing by ro recovers the step just scored. The floor of 0
    // below keeps a negative slope from letting a lower score through.
    const double gain = a / lsw->ro * lsw->c1 * slope;
    if (lsw->score >= start_score + dmax2(gain, 0.0)) {
      return 1;
    }
  }
  start.restore(vs);
  lsw->score = start_score;
  return 0;
}

namespace {

// Each active variable at start + t·direction, the step weighted by absolute index; then the
// validator and the links.
void place(Variable_Set *vs, const Saved_Variables &start, const double *direction, double t,
           const Continuous_Function *cf, const double *weight)
{
  for (int i = 0; i < vs->nvar; ++i) {
    const int k = vs->var_index[i];
    // direction is indexed by active position but weight by absolute index. The backtracking
    // search indexes both by active position.
    const double step = weight == nullptr ? t * direction[i] : t * direction[i] * weight[k];
    vs->var[k] = start[i] + step;
  }
  validate(cf, vs->var, nullptr);
  Variable_Set_Update_Link(vs);
}

double golden_probe(Variable_Set *vs, const Saved_Variables &start, const double *direction, double t,
                    const Continuous_Function *cf, const double *weight, const void *param)
{
  place(vs, start, direction, t, cf, weight);
  return cf->f(vs->var, param);
}

// The two fractions add up to 1 and the short one is the square of the long one, which lets each
// round of the search reuse a probe.
constexpr double golden_short = 0.38196601;
constexpr double golden_long = 0.61803399;

}  // namespace

extern "C" int Line_Search_Var_Golden_Bracket(Variable_Set *vs, const void *param, const Continuous_Function *cf,
                                              const double *, const double *weight, double *direction,
                                              Line_Search_Workspace *lsw) noexcept
{
  // This is the length of the unweighted direction, since weight only enters in place().
  const double length = norm(direction, vs->nvar);
  if (!(length > lsw->min_direction)) {
    return 0;
  }
  const Saved_Variables start(vs);
  double lower = 0.0;
  double upper = 5.0 * lsw->alpha / length;
  // With upper 10, c is 5 and e is 6.91. If e scores higher, the bracket becomes [5, 10], c takes
  // over 6.91 and the new e is 8.09. Otherwise it becomes [0, 6.91], e takes over 5 and the new c
  // is 3.09. Either way only one new score is needed.
  double c = upper / 2.0;
  double e = c + golden_short * (upper - c);
  double fc = golden_probe(vs, start, direction, c, cf, weight, param);
  double fe = golden_probe(vs, start, direction, e, cf, weight, param);
  while (std::fabs(upper - lower) > 0.01 / length) {
    // Equal scores drop the upper part, so a plateau draws the search back towards the start.
    if (fe > fc) {
      lower = c;
      c = e;
      fc = fe;
      e = golden_short * upper + golden_long * e;
      fe = golden_probe(vs, start, direction, e, cf, weight, param);
    } else {
      upper = e;
      e = c;
      fe = fc;
      c = golden_short * lower + golden_long * c;
      fc = golden_probe(vs, start, direction, c, cf, weight, param);
    }
  }
  const bool at_e = fe > fc;
  const double best = at_e ? fe : fc;
  if (!(best > lsw->score)) {
    place(vs, start, direction, 0.0, cf, weight);
    return 0;
  }
  // The last probe may have been the other point, so the better one is placed again; its score is
  // already known.
  place(vs, start, direction, at_e ? e : c, cf, weight);
  lsw->score = best;
  return 1;
}

extern "C" int Line_Search_Var(double *var, const int *var_index, int nvar, const void *param,
                               const Continuous_Function *cf, const double *direction, double step) noexcept
{
  double best = cf->f(var, param);
  const double length_square = dot(direction, direction, nvar);
  if (length_square <= 1e-5) {
    return 0;
  }
  // Scales the move to length step. Moves add up in var itself, so each round continues from the
  // last kept point.
  const double t = step / std::sqrt(length_square);
  int count = 0;
  for (int k = 0; k < 10; ++k) {
    for (int j = 0; j < nvar; ++j) {
      var[var_index[j]] += t * direction[j];
      ++count;
    }
    validate(cf, var, param);
    const double score = cf->f(var, param);
    if (score >= best) {
      best = score;
      continue;
    }
    // With 3 variables, a drop on the third step is taken back and returns 6. A drop on the first
    // step is left in place and returns 3.
    if (k > 0) {
      for (int j = 0; j < nvar; ++j) {
        var[var_index[j]] -= t * direction[j];
        --count;
      }
    }
    break;
  }
  return count;
}

/* Conjugate directions */

extern "C" double Conjugate_Update_Direction(int nvar, const double *grad, const double *prev_grad,
                                             double *direction) noexcept
{
  double num = 0.0;
  for (int i = 0; i < nvar; ++i) {
    num += grad[i] * (grad[i] - prev_grad[i]);
  }
  // The floor of 0 drops the old direction and restarts from the plain gradient. For grad {1, 2}
  // and prev_grad {2, 0}, beta is (-1 + 4) / 4 = 0.75. prev_grad must not be all zero, as its
  // square sum is the divisor.
  const double beta = dmax2(num / dot(prev_grad, prev_grad, nvar), 0.0);
  for (int i = 0; i < nvar; ++i) {
    direction[i] = grad[i] + beta * direction[i];
  }
  return beta;
}

extern "C" double Conjugate_Update_Direction_W(int nvar, const double *grad, const double *prev_grad,
                                               const double *weight, double *direction) noexcept
{
  if (weight == nullptr) {
    return Conjugate_Update_Direction(nvar, grad, prev_grad, direction);
  }
  double num = 0.0;
  double den = 0.0;
  for (int i = 0; i < nvar; ++i) {
    // The weight is squared because both factors of each product are weighted gradients.
    const double w2 = weight[i] * weight[i];
    num += w2 * grad[i] * (grad[i] - prev_grad[i]);
    den += w2 * prev_grad[i] * prev_grad[i];
  }
  const double beta = dmax2(num / den, 0.0);
  for (int i = 0; i < nvar; ++i) {
    direction[i] = weight[i] * grad[i] + beta * direction[i];
  }
  return beta;
}

extern "C" double Conjugate_Update_Direction_Pr(int nvar, const double *grad, const double *prev_grad,
                                                double *direction) noexcept
{
  const double pp = dot(prev_grad, prev_grad, nvar);
  if (pp < 1e-5) {
    // The old direction is discarded, but beta still applies below, so the result is (1 + beta) *
    // grad unless pp is exactly 0.
    copy(direction, grad, nvar);
    if (pp == 0.0) {
      return 0.0;
    }
  }
  double num = 0.0;
  for (int i = 0; i < nvar; ++i) {
    num += grad[i] * (grad[i] - prev_grad[i]);
  }
  const double q = dot(grad, grad, nvar) / pp;
  double beta = num / pp;
  // For grad {1} and prev_grad {-1}, beta is 2 and q is 1, so beta is cut to 1. Unlike the plain
  // form, this one lets beta be negative.
  if (beta > q) {
    beta = q;
  } else if (beta < -q) {
    beta = -q;
  }
  for (int i = 0; i < nvar; ++i) {
    direction[i] = grad[i] + beta * direction[i];
  }
  return beta;
}

/* The fitter */

extern "C" double Fit_Perceptor(Perceptor *perceptor, const Stack *stack) noexcept
{
  Variable_Set *vs = perceptor->vs;
  const int n = vs->nvar;
  Line_Search_Workspace *lsw = New_Line_Search_Workspace(n);
  Set_Line_Search_Workspace(lsw, 0.2, 0.8, 0.01, 0.1, perceptor->min_gradient);
  double *direction = darray_malloc(count_of(n));
  const Fit_Param param(stack, perceptor->arg);

  Perceptor_Gradient(perceptor, stack, lsw->start_grad);
  // Perceptor_Gradient has put the variables back, so this score and start_grad belong to the same
  // point.
  lsw->score = perceptor->s->f(vs->var, param.get());
  copy(direction, lsw->start_grad, n);
  for (int iter = 0;;) {
    int accepted = 0;
    if (!(norm(direction, n) < lsw->min_direction)) {
      accepted = Line_Search_Var_Backtrack(vs, param.get(), perceptor->s, perceptor->delta, perceptor->weight, direction, lsw);
    }
    if (!accepted && norm(lsw->start_grad, n) > perceptor->min_gradient) {
      // The failed search may have multiplied direction by the weights in place, so it is copied
      // afresh from the gradient. If this attempt fails too, the fit ends.
      copy(direction, lsw->start_grad, n);
      accepted = Line_Search_Var_Backtrack(vs, param.get(), perceptor->s, perceptor->delta, perceptor->weight, direction, lsw);
    }
    if (!accepted) {
      break;
    }
    // The 500th accepted step makes iter 500 and leaves before another gradient is computed.
    if (++iter > 499) {
      break;
    }
    Perceptor_Gradient(perceptor, stack, lsw->grad);
    // start_grad must still hold the previous gradient here, so it is overwritten only afterwards.
    Conjugate_Update_Direction(n, lsw->grad, lsw->start_grad, direction);
    copy(lsw->start_grad, lsw->grad, n);
  }
  free(direction);
  const double score = lsw->score;
  Kill_Line_Search_Workspace(lsw);
  return score;
}

/* Score history */

extern "C" Optimize_Workspace *New_Optimize_Workspace(int nvar) noexcept
{
  auto *ow = static_cast<Optimize_Workspace *>(Guarded_Malloc(sizeof(Optimize_Workspace), "New_Optimize_Workspace"));
  memset(ow->scores, 0, sizeof ow->scores);
  ow->phase = 0;
  // Lets the first finite score become the maximum, which also fills best_var.
  ow->max_score = -Infinity;
  ow->is_improved = 0;
  ow->nvar = nvar;
  ow->best_var = static_cast<double *>(Guarded_Malloc(sizeof(double) * count_of(nvar), "New_Optimize_Workspace"));
  return ow;
}

extern "C" void Kill_Optimize_Workspace(Optimize_Workspace *ow) noexcept
{
  if (ow != nullptr) {
    free(ow->best_var);
    free(ow);
  }
}

namespace {

constexpr int history = 20;

// The Pearson correlation between the index 0..n-1 and the scores; 0 for constant scores.
double score_slope(const double *scores, int n)
{
  double s = 0.0, sxy = 0.0, sq = 0.0;
  for (int i = 0; i < n; ++i) {
    s += scores[i];
    sxy += static_cast<double>(i) * scores[i];
    sq += scores[i] * scores[i];
  }
  const double dn = static_cast<double>(n);
  const double a = dn * sq - s * s;
  // Rounding can bring a slightly below 0 for equal scores, which would spoil the root and the
  // division below.
  if (a <= 0.0) {
    return 0.0;
  }
  // The index sums are in closed form. Scores 1, 2, 3 give s = 6, sxy = 8 and a = 6, so the result
  // is (8 - 6) / sqrt(4) = 1.
  return (sxy - (dn - 1.0) * s / 2.0) / std::sqrt((dn + 1.0) * a * (dn - 1.0) / 12.0);
}

}  // namespace

extern "C" void Update_Optimize_Workspace(const Variable_Set *vs, double score, Optimize_Workspace *ow) noexcept
{
  if (ow->phase >= 0 && ow->phase < history) {
    ow->scores[ow->phase++] = score;
  }
  if (score > ow->max_score) {
    ow->max_score = score;
    // The smaller nvar limits the copy, so best_var is not overrun. Values are kept by active
    // position, and putting them back goes through var_index.
    for (int i = 0; i < vs->nvar && i < ow->nvar; ++i) {
      ow->best_var[i] = vs->var[vs->var_index[i]];
    }
    ow->is_improved = 1;
  }
}

extern "C" int Optimize_Update_Variable(Variable_Set *vs, const void *param, const Continuous_Function *cf,
                                        const double *delta, double *update_direction, Line_Search_Workspace *lsw,
                                        Optimize_Workspace *ow) noexcept
{
  int result = Line_Search_Var_Backtrack(vs, param, cf, delta, nullptr, update_direction, lsw);
  // A failed search leaves lsw->score at its starting value, so that score is recorded again and
  // flattens the trend.
  Update_Optimize_Workspace(vs, lsw->score, ow);
  if (ow->phase == history) {
    // The first finite score sets is_improved, so the first window of 20 does not stop the search.
    // A later one can, if it brings no new maximum.
    if (ow->scores[0] >= ow->scores[history - 1] && score_slope(ow->scores, history) < 0.05 && !ow->is_improved) {
      result = 0;
    }
    // Without this reset, phase would stay at 20 and no further score would be stored. max_score
    // and best_var carry over into the next window.
    ow->phase = 0;
    ow->is_improved = 0;
  }
  return result;
}

extern "C" double *Polyfit(const double *, const double *, int, int, double *, double *) noexcept
{
  // There is no value to return, so this call must not come back.
  vq_error(ERROR_NA_FUNC);
}
