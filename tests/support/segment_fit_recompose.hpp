// A segment fit recomposed from the public pieces: the parameter array, a variable set, the
// normalised step weights, Fit_Perceptor with a segment objective and the validator, the write-back
// and the final score. Tests compare the library's fits with it bit for bit; the benchmark counts
// objective evaluations through it.
#pragma once

#include <cmath>

#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_perceptor.h"

namespace vq_test {

// The step of each segment variable, and 0.1 for the z scale.
inline double segment_steps[12] = {0.1, 0.1, 0.015, 0.015, 1.0, 0.05, 0.015, 0.05, 0.5, 0.5, 0.5, 0.1};

// Runs the perceptor on seg and writes the variables back; wrap turns theta and psi into [0, 2 pi).
inline void recomposed_fit(Local_Neuroseg *seg, const Stack *stack, double z_scale, const int *var_index, int nvar,
                           int *link, double *var_min, double *var_max, Continuous_Score_f objective, void *arg,
                           bool wrap)
{
  double param[12];
  Local_Neuroseg_Param_Array(seg, z_scale, param);
  Variable_Set vs = {param, const_cast<int *>(var_index), link, nvar};
  double weight[12];
  double sq = 0.0;
  for (int j = 0; j < nvar; ++j) {
    weight[j] = segment_steps[var_index[j]];
    sq += weight[j] * weight[j];
  }
  const double norm = std::sqrt(sq);
  for (int j = 0; j < nvar; ++j) {
    weight[j] /= norm;
  }
  Continuous_Function cf = {objective, Local_Neuroseg_Validate, var_min, var_max};
  Perceptor p = {&vs, arg, &cf, 0.001, segment_steps, weight};
  Fit_Perceptor(&p, stack);
  for (int i = 0; i < 11; ++i) {
    Local_Neuroseg_Set_Var(seg, i, param[i]);
  }
  if (wrap) {
    seg->seg.theta = Normalize_Radian(seg->seg.theta);
    seg->seg.psi = Normalize_Radian(seg->seg.psi);
  }
}

// Fit_Local_Neuroseg_W recomposed.
inline double recomposed_fit_w(Local_Neuroseg *seg, const Stack *stack, double z_scale, Receptor_Fit_Workspace *ws,
                               Continuous_Score_f objective = Local_Neuroseg_Score_R)
{
  recomposed_fit(seg, stack, z_scale, ws->var_index, ws->nvar, ws->var_link, ws->var_min, ws->var_max, objective,
                 ws->sws, true);
  return Local_Neuroseg_Score_W(seg, stack, z_scale, ws->sws);
}

}  // namespace vq_test
