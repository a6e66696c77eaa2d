// The growth loop of the slice-chain tracers, written once over a slice traits struct:
//   using slice = ...; using chain = ...; using node = ...;
//   static double fit(slice *, const Stack *, double z_scale, Stack_Fit_Score *);  fit in place
//   static node *head(chain *), *tail(chain *);
//   static void add(chain *, node *, Dlist_End_e);
//   static node *make_node(slice *, Trace_Record *);
//   static void delete_slice(slice *);
//   static constexpr int nargs;                    entries of the test callback's argument vector
// A node's shape is its `locseg` field.
#pragma once

#include <cmath>
#include <climits>
#include <cstdio>

#include "image_lib.h"
#include "vq_geo3d_utils.h"
#include "vq_int_dlist.h"
#include "vq_neuropos.h"
#include "vq_stack_lib.h"
#include "vq_trace_utils.h"
#include "vqp_locale.hpp"

namespace vq::slice_tracer {

// A new copy of the slice moved by step along its true normal, Rotate_XZ(theta, psi) of (0, 0, 1):
// the same as Next_Neuroseg_* for cos theta >= 0, whose normal has a z that is never negative.
template <typename Slice>
Slice *next_along_normal(const Slice *s, double step, Slice *(*copy)(const Slice *))
{
  Slice *n = copy(s);
  double dx = 0.0;
  double dy = 0.0;
  double dz = 0.0;
  Geo3d_Orientation_Normal(s->np.theta, s->np.psi, &dx, &dy, &dz);
  if (std::cos(s->np.theta) < 0.0) {
    dz = -dz;
  }
  Neuropos_Translate(n->pos, dx * step, dy * step, dz * step);
  return n;
}

// The working record between steps: reset, then asking for the dot product and the trace score.
inline void reset_record(Trace_Record *tr, const Trace_Workspace *tw)
{
  Reset_Trace_Record(tr);
  tr->mask = 0;
  tr->fs.n = 2;
  tr->fs.options[0] = STACK_FIT_DOT;
  tr->fs.options[1] = tw->tscore_option;
}

// The label of the trace mask's voxel nearest to the model point (x, y, z z_scale), each
// coordinate rounded half away from zero; 0 outside the mask or for a value no int holds.
inline int mask_label(const Stack *mask, const double *c, double z_scale)
{
  const double p[3] = {c[0], c[1], c[2] * z_scale};
  const int size[3] = {mask->width, mask->height, mask->depth};
  int v[3];
  for (int i = 0; i < 3; ++i) {
    if (!(p[i] > -0.5 && p[i] < size[i] - 0.5)) {
      return 0;
    }
    v[i] = static_cast<int>(p[i] + 0.5);
  }
  const double value = Stack_Pixel(mask, v[0], v[1], v[2], 0);
  if (!(value >= 1.0)) {
    return 0;
  }
  return value < static_cast<double>(INT_MAX) ? static_cast<int>(value) : INT_MAX;
}

// 1 when the centre lies below an enabled minimum or above an enabled maximum of trace_range.
inline bool out_of_range(const Trace_Workspace *tw, const double *c)
{
  for (int i = 0; i < 3; ++i) {
    if ((tw->trace_range[i] >= 0.0 && tw->trace_range[i] > c[i]) ||
        (tw->trace_range[i + 3] >= 0.0 && c[i] > tw->trace_range[i + 3])) {
      return true;
    }
  }
  return false;
}

// The bounds and hit tests that close both tests; TRACE_NORMAL when neither fails.
inline int bound_and_hit(const Trace_Workspace *tw, Trace_Record *tr, const double *c, double z_scale)
{
  if (out_of_range(tw, c)) {
    puts("out of bound");
    return TRACE_OUT_OF_BOUND;
  }
  if (tw->trace_mask != nullptr) {
    const int label = mask_label(tw->trace_mask, c, z_scale);
    if (label > 0) {
      tr->hit_region = label;
      puts("hit marked region");
      return TRACE_HIT_MARK;
    }
  }
  return TRACE_NORMAL;
}

template <typename T>
int run_test(const Trace_Workspace *tw, void **argv)
{
  return tw->test_func != nullptr ? tw->test_func(argv) : TRACE_NORMAL;
}

template <typename T>
void trace(const Stack *stack, double z_scale, typename T::chain *chain, Trace_Workspace *tw)
{
  using slice = typename T::slice;
  if (stack == nullptr || chain == nullptr || chain->list == nullptr) {
    return;
  }
  const C_Locale_Scope c_locale;
  Trace_Record tr;
  reset_record(&tr, tw);
  void *argv[T::nargs] = {};
  argv[1] = chain;
  argv[2] = tw;
  argv[3] = &tr;
  argv[4] = &z_scale;
  if constexpr (T::nargs > 5) {
    argv[5] = &tw->dyvar[0];
  }

  // [0] the head end, stepping against the normal; [1] the tail end, stepping along it.
  slice *current[2] = {tw->trace_status[0] == 0 ? T::head(chain)->locseg : nullptr,
                       tw->trace_status[1] == 0 ? T::tail(chain)->locseg : nullptr};
  if (tw->fit_first == 1) {
    const int end = tw->trace_status[1] == 0 ? 1 : (tw->trace_status[0] == 0 ? 0 : -1);
    if (end >= 0) {
      T::fit(current[end], stack, z_scale, &tr.fs);
      argv[0] = current[end];
      tw->trace_status[end] = run_test<T>(tw, argv);
    }
  }

  const double step = 1.0;
  const Dlist_End_e ends[2] = {DL_HEAD, DL_TAIL};
  int n = 1;
  while (n < tw->length && (tw->trace_status[0] == 0 || tw->trace_status[1] == 0)) {
    printf("segment %d\n", n);
    for (int end = 0; end < 2; ++end) {
      if (tw->trace_status[end] != 0) {
        continue;
      }
      reset_record(&tr, tw);
      if (current[end] == nullptr) {
        continue;
      }
      slice *s = T::next(current[end], end == 0 ? -step : step);
      T::fit(s, stack, z_scale, &tr.fs);
      argv[0] = s;
      const int status = run_test<T>(tw, argv);
      if (status == TRACE_NORMAL) {
        T::add(chain, T::make_node(s, Copy_Trace_Record(&tr)), ends[end]);
        ++n;
        current[end] = s;
      } else {
        tw->trace_status[end] = status;
        if (status == TRACE_HIT_MARK || status == TRACE_OUT_OF_BOUND) {
          T::add(chain, T::make_node(s, Copy_Trace_Record(&tr)), ends[end]);
        } else {
          T::delete_slice(s);
        }
        current[end] = nullptr;
      }
    }
  }
  fflush(stdout);
}

}  // namespace vq::slice_tracer
