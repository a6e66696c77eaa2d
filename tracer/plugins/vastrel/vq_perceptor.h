/* The fitting machine every model shares: a parameter array with a set of free variables
   (Variable_Set), a score and a validator (Continuous_Function), and the gradient fitter
   (Perceptor, Fit_Perceptor) that climbs the score by conjugate-gradient steps with a backtracking
   line search; with the finite-difference gradient, the golden-section and fixed-step line searches,
   the conjugate-direction updates and the score history of Optimize_Workspace.

   The score function of a Perceptor is always called with param pointing to two pointers:
   [0] the stack being fitted, [1] the Perceptor's arg. Larger scores are better. Nothing here
   keeps state between calls; the fitter frees everything it allocates. */
#ifndef VQ_PERCEPTOR_H
#define VQ_PERCEPTOR_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* The parameter array var (borrowed) and its free variables: active variable i is var[var_index[i]].
   link (borrowed, may be null) holds per active variable a base-100 list of slaves: each two-digit
   group is (absolute slave index + 1), and a slave always takes its master's value. */
typedef struct {
  double *var;
  int *var_index;
  int *link;
  int nvar;
} Variable_Set;

/* The score of a parameter array. */
typedef double (*Continuous_Score_f)(const double *var, const void *param);
/* Brings var back into its valid range in place. */
typedef void (*Validator_f)(double *var, const double *var_min, const double *var_max, const void *param);

/* Score f, validator v and the bounds handed to v (borrowed). */
typedef struct {
  Continuous_Score_f f;
  Validator_f v;
  double *var_min;
  double *var_max;
} Continuous_Function;

/* A fitting job, held by the caller as a local record; it owns nothing. delta is the
   finite-difference step by absolute variable index; weight (may be null) a factor per active
   variable on the search direction. */
typedef struct {
  Variable_Set *vs;
  void *arg;
  Continuous_Function *s;
  double min_gradient;
  double *delta;
  double *weight;
} Perceptor;

/* Backtracking line search state. grad and start_grad hold nvar doubles each (darray_malloc). */
typedef struct {
  int nvar;
  double alpha;
  double ro;
  double c1;
  double c2;
  double min_direction;
  double *grad;
  double *start_grad;
  double score;
} Line_Search_Workspace;

/* The scores of the last line searches (phase of them, at most 20), the best score seen, whether it
   rose since the last reset, and the active variables at it (best_var, nvar doubles). */
typedef struct {
  double scores[20];
  int phase;
  double max_score;
  int is_improved;
  int nvar;
  double *best_var;
} Optimize_Workspace;

/* Variable sets. New: null arrays and nvar 0 (label "New_Variable_Set"). Construct borrows var
   and allocates an uninitialised var_index of nvar ints (label "Construct_Variable_Set"); Make is
   both. Clean frees var_index and empties the record (var and link are not freed); Delete frees
   the record only; Kill does both. */
VQ_API Variable_Set *New_Variable_Set(void) VQ_NOEXCEPT;
VQ_API Variable_Set *Construct_Variable_Set(Variable_Set *vs, double *var, int nvar) VQ_NOEXCEPT;
VQ_API Variable_Set *Make_Variable_Set(double *var, int nvar) VQ_NOEXCEPT;
VQ_API void Clean_Variable_Set(Variable_Set *vs) VQ_NOEXCEPT;
VQ_API void Delete_Variable_Set(Variable_Set *vs) VQ_NOEXCEPT;
VQ_API void Kill_Variable_Set(Variable_Set *vs) VQ_NOEXCEPT;

/* For each active variable and each of its link groups, lowest group first, the slave takes the
   master's value. Nothing happens without links. A group 00, which names no slave (index -1), is
   skipped instead of writing before the array. */
VQ_API void Variable_Set_Update_Link(Variable_Set *vs) VQ_NOEXCEPT;

/* link[master] = link[master]·100 + slave + 1 (master is the active position): slave 11 and then
   2 give 1203. An entry holds at most four groups: a fifth prints "Variable_Set_Add_Link: Too many
   links", a slave outside 0..98 prints "Variable_Set_Add_Link: Invalid slave index" (standard
   error), and the entry stays as it was. */
VQ_API void Variable_Set_Add_Link(int *link, int master, int slave) VQ_NOEXCEPT;

/* A new record of the four (label "Make_Continuous_Function"); Free frees the record only. */
VQ_API Continuous_Function *Make_Continuous_Function(Continuous_Score_f f, Validator_f v, double *var_min,
                                                     double *var_max) VQ_NOEXCEPT;
VQ_API void Free_Continuous_Function(Continuous_Function *cf) VQ_NOEXCEPT;

/* The finite-difference gradient of the active variables into gradient[0..nvar): the score S once,
   then per variable the partial with the step delta[var_index[i]]: the forward difference
   (f(x + d) - S) / d, replaced by the backward one (S - f(x - d)) / d when the forward one is 0 or
   NaN, when it is negative and f(x - d) >= S, or when it is positive and f(x - d) > S; 0 at a local
   maximum (forward negative, f(x - d) < S). Both neighbours are always evaluated; moves update the
   links but call no validator, and each variable is restored exactly. */
VQ_API void Perceptor_Gradient(const Perceptor *perceptor, const Stack *stack, double *gradient) VQ_NOEXCEPT;
/* The partial of active variable index with step delta, S computed first. */
VQ_API double Perceptor_Gradient_Partial(Variable_Set *vs, const Stack *stack, int index, double delta, void *arg,
                                         Continuous_Score_f f) VQ_NOEXCEPT;

/* Climbs the score from the current variables: start gradient, then conjugate-gradient steps
   through Line_Search_Var_Backtrack (alpha 0.2, ro 0.8, c1 0.01, c2 0.1, min_direction =
   min_gradient) with one steepest-ascent restart after a failed search, at most 500 accepted steps.
   The variables are left at the last accepted point; returns its score. */
VQ_API double Fit_Perceptor(Perceptor *perceptor, const Stack *stack) VQ_NOEXCEPT;

/* New: nvar, alpha 1.0, ro 0.5, c1 0.01, c2 0.3, min_direction 0, score -infinity, grad and
   start_grad allocated. Set sets the five numbers in that order. Kill frees both arrays and the
   record. */
VQ_API Line_Search_Workspace *New_Line_Search_Workspace(int nvar) VQ_NOEXCEPT;
VQ_API void Set_Line_Search_Workspace(Line_Search_Workspace *lsw, double alpha, double ro, double c1, double c2,
                                      double min_direction) VQ_NOEXCEPT;
VQ_API void Kill_Line_Search_Workspace(Line_Search_Workspace *lsw) VQ_NOEXCEPT;

/* Backtracking search along direction (first multiplied in place by weight, per active variable,
   when weight is given): trial steps of length alpha, alpha·ro, ... (each validated, linked and
   scored into lsw->score); a trial is judged only while the next step would be at least 0.1 long,
   and accepted when its score is at least lsw->score + max(step/|direction| · c1 · start_grad ·
   direction, 0). Returns 1 on an accepted step, else 0 with the variables and lsw->score restored;
   0 at once when |direction| <= min_direction. param is handed to the score; delta is not used. */
VQ_API int Line_Search_Var_Backtrack(Variable_Set *vs, const void *param, const Continuous_Function *cf,
                                     const double *delta, const double *weight, double *direction,
                                     Line_Search_Workspace *lsw) VQ_NOEXCEPT;
/* Golden-section search of the score on the bracket [0, 5 alpha / |direction|] until it is
   narrower than 0.01 / |direction|; a variable moves by t·direction[i]·weight[var_index[i]] (weight
   by absolute index, when given). Returns 1 with the variables and lsw->score at the better probe
   when it beats lsw->score, else 0 with the variables back at the start. delta is not used. */
VQ_API int Line_Search_Var_Golden_Bracket(Variable_Set *vs, const void *param, const Continuous_Function *cf,
                                          const double *delta, const double *weight, double *direction,
                                          Line_Search_Workspace *lsw) VQ_NOEXCEPT;
/* Up to 10 fixed steps of length step along direction (validated, no links); stops at the first
   lower score, taking that step back unless it was the first. Returns nvar times the number of
   steps kept; 0 without a move when |direction|² <= 1e-5. */
VQ_API int Line_Search_Var(double *var, const int *var_index, int nvar, const void *param,
                           const Continuous_Function *cf, const double *direction, double step) VQ_NOEXCEPT;

/* Conjugate updates of direction d from the new gradient g and the previous p; each returns β.
   Plain: β = max(g·(g - p) / p·p, 0), d = g + β d. _W: with weights w, β = max(Σ w²g(g - p) /
   Σ w²p², 0) and d = w g + β d (without weights as the plain form). _Pr: when p·p < 1e-5, d = g
   first; β = g·(g - p) / p·p limited to [-g·g / p·p, g·g / p·p], d = g + β d. With p·p exactly 0
   the _Pr form gives β = 0 and d = g instead of dividing by zero. */
VQ_API double Conjugate_Update_Direction(int nvar, const double *grad, const double *prev_grad,
                                         double *direction) VQ_NOEXCEPT;
VQ_API double Conjugate_Update_Direction_W(int nvar, const double *grad, const double *prev_grad, const double *weight,
                                           double *direction) VQ_NOEXCEPT;
VQ_API double Conjugate_Update_Direction_Pr(int nvar, const double *grad, const double *prev_grad,
                                            double *direction) VQ_NOEXCEPT;

/* New: phase 0, max_score -infinity, not improved, best_var of nvar doubles (label
   "New_Optimize_Workspace"). Kill frees best_var and the record. */
VQ_API Optimize_Workspace *New_Optimize_Workspace(int nvar) VQ_NOEXCEPT;
VQ_API void Kill_Optimize_Workspace(Optimize_Workspace *ow) VQ_NOEXCEPT;
/* Stores score at position phase and advances phase; a score above max_score becomes the maximum,
   with the active variables copied to best_var and is_improved set. With 20 scores stored nothing
   more is stored (the maximum and best_var are still kept). */
VQ_API void Update_Optimize_Workspace(const Variable_Set *vs, double score, Optimize_Workspace *ow) VQ_NOEXCEPT;
/* One unweighted backtracking search, its score recorded. At the 20th record: 0 (stop) when
   scores[0] >= scores[19], their trend (correlation with the index) is below 0.05 and nothing
   improved; phase and is_improved restart either way. Otherwise the search's result. */
VQ_API int Optimize_Update_Variable(Variable_Set *vs, const void *param, const Continuous_Function *cf,
                                    const double *delta, double *update_direction, Line_Search_Workspace *lsw,
                                    Optimize_Workspace *ow) VQ_NOEXCEPT;

/* Polynomial fitting is not available in this build: always the fatal ERROR_NA_FUNC. */
VQ_API double *Polyfit(const double *x, const double *y, int length, int order, double *c,
                       double *eval) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
