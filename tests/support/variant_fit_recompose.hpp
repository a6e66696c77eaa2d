// A model fit recomposed from the public pieces, for the models without a recomposition of their
// own: the parameter array, a variable set, weights from the test's copy of the step table,
// Fit_Perceptor with the model's objective and validator, and the write-back. Tests compare the
// library's fits with it bit for bit.
#pragma once

#include <cmath>
#include <vector>

#include "vq_perceptor.h"

namespace vq_test {

enum class Recomposed_Weights { normalised, by_active_position };

struct Recomposed_Fit {
  std::vector<double> steps;  // by parameter index, the z scale last
  Continuous_Score_f objective;
  Validator_f validator;
  double min_gradient;
  Recomposed_Weights weights;
};

// Runs Fit_Perceptor on param (filled by the caller from the model's parameter array) and returns
// its score; the caller writes the variables back.
inline double recomposed_perceptor(const Recomposed_Fit &fit, std::vector<double> &param, const Stack *stack,
                                   const int *var_index, int nvar, int *link, double *var_min, double *var_max,
                                   void *arg)
{
  Variable_Set vs = {param.data(), const_cast<int *>(var_index), link, nvar};
  std::vector<double> steps = fit.steps;
  std::vector<double> weight(steps.size(), 0.0);
  if (fit.weights == Recomposed_Weights::normalised) {
    double sq = 0.0;
    for (int j = 0; j < nvar; ++j) {
      weight[j] = steps[var_index[j]];
      sq += weight[j] * weight[j];
    }
    for (int j = 0; j < nvar; ++j) {
      weight[j] /= std::sqrt(sq);
    }
  } else {
    weight = steps;
  }
  Continuous_Function cf = {fit.objective, fit.validator, var_min, var_max};
  Perceptor p = {&vs, arg, &cf, fit.min_gradient, steps.data(), weight.data()};
  return Fit_Perceptor(&p, stack);
}

}  // namespace vq_test
