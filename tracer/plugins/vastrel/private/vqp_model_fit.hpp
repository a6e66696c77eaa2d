// The model fit every segment, slice and receptor model runs: pack the model into its parameter
// array, declare the free variables, weight the search, fit with Fit_Perceptor, write back.
//
// A model is described by a traits struct:
//   using Model = ...;                                       the model record
//   static constexpr int nparam;                             variables plus the trailing z scale
//   static void pack(const Model *, double z_scale, double *param);
//   static void unpack(Model *, const double *param);        writes the fitted variables back
//   static const double *delta();                            step table by parameter index
#pragma once

#include <cstdlib>

#include "vq_darray.h"
#include "vq_perceptor.h"

namespace vq {

// The two slots of the parameter record Fit_Perceptor hands an objective: the stack and the arg.
inline const Stack *fit_stack(const void *param)
{
  return static_cast<const Stack *>(static_cast<const void *const *>(param)[0]);
}

inline void *fit_arg(const void *param) { return const_cast<void *>(static_cast<const void *const *>(param)[1]); }

enum class Fit_Weights {
  normalised,  // delta[var_index[j]] per active variable, divided by the norm of those steps
  raw,         // the step table itself, read by active position
  none,
};

// What a fit call chooses at run time. The bound arrays and link are borrowed.
struct Model_Fit_Request {
  const int *var_index;
  int nvar;
  int *link;
  Continuous_Score_f score;
  Validator_f validate;
  double *var_min;
  double *var_max;
  void *arg;
  double min_gradient;
  Fit_Weights weights;
};

// Fits the model in place and returns Fit_Perceptor's score (the model's own final score is the
// caller's business). Nothing allocated here outlives the call.
template <typename Traits>
double fit_model(typename Traits::Model *model, double z_scale, const Stack *stack, const Model_Fit_Request &request)
{
  double param[Traits::nparam];
  Traits::pack(model, z_scale, param);
  Variable_Set vs = {param, const_cast<int *>(request.var_index), request.link, request.nvar};
  double *delta = const_cast<double *>(Traits::delta());
  double *weight = nullptr;
  switch (request.weights) {
    case Fit_Weights::normalised: {
      weight = darray_malloc(request.nvar > 0 ? static_cast<size_t>(request.nvar) : 0);
      for (int j = 0; j < request.nvar; ++j) {
        weight[j] = delta[request.var_index[j]];
      }
      const double length = darray_norm(weight, static_cast<size_t>(request.nvar > 0 ? request.nvar : 0));
      for (int j = 0; j < request.nvar; ++j) {
        weight[j] /= length;
      }
      break;
    }
    case Fit_Weights::raw:
      weight = delta;
      break;
    case Fit_Weights::none:
      break;
  }
  Continuous_Function cf = {request.score, request.validate, request.var_min, request.var_max};
  Perceptor perceptor = {&vs, request.arg, &cf, request.min_gradient, delta, weight};
  const double score = Fit_Perceptor(&perceptor, stack);
  Traits::unpack(model, param);
  if (request.weights == Fit_Weights::normalised) {
    free(weight);
  }
  return score;
}

}  // namespace vq
