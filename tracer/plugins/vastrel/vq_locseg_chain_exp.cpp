/*
 * Prepares, judges and describes steps of segment chain tracing. The workspace defaults install
 * the test callback and its radius limits, and the seed initialiser turns a fitted segment into a
 * one-node chain. The callback then runs a fixed series of checks on a new segment, where the
 * first failure decides the returned status. Separately, the pixel features combine a voxel's
 * value with the eigen-decomposition of the Hessian volumes held in the same workspace, so those
 * volumes must be set before features are requested.
 */
#include "vq_locseg_chain_exp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_fmatrix.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_search.h"
#include "vq_locseg_node.h"
#include "vq_math.h"
#include "vq_neuroseg.h"

namespace {

// A matrix without dimensions counts as 0 elements, so it fails the size check in
// Get_Pixel_Feature; dimensions 4, 3 and 2 give 24.
size_t fmatrix_elements(const FMatrix *m)
{
  size_t n = m->ndim > 0 ? 1 : 0;
  for (int i = 0; i < m->ndim; ++i) {
    n *= static_cast<size_t>(m->dim[i]);
  }
  return n;
}

// index counts voxels, not bytes, and must lie inside the stack. The wider kinds are copied out
// with memcpy because the byte array promises neither their alignment nor their type.
double voxel_value(const Stack *stack, size_t index)
{
  switch (stack->kind) {
    case GREY:
      return stack->array[index];
    case GREY16: {
      uint16_t v;
      memcpy(&v, stack->array + index * 2, 2);
      return v;
    }
    case FLOAT32: {
      float v;
      memcpy(&v, stack->array + index * 4, 4);
      return v;
    }
    case FLOAT64: {
      double v;
      memcpy(&v, stack->array + index * 8, 8);
      return v;
    }
    default:
      fputs("Unrecongnzied stack kind in Get_Pixel_Feature", stderr);
      return 0.0;
  }
}

// r1 + c' (h - 1) f with c' the taper kept at least (0.5 - r1) / (h - 1).
double radius_along(const Neuroseg &s, double f)
{
  // The floor keeps the top radius from dropping below 0.5. With r1 = 2, h = 11 and c = -0.3 the
  // floor is -1.5 / 10 = -0.15, so f = 1 gives 2 - 1.5 = 0.5. A height of 1 would divide by zero
  // and keeps c as it is.
  const double c = s.h == 1.0 ? s.c : fmax(s.c, (0.5 - s.r1) / (s.h - 1.0));
  return s.r1 + c * (s.h - 1.0) * f;
}

// The geometric mean of the two radii at one end, so radii 2 and 8 give 4. A positive res[0]
// selects the variants that take the resolution into account.
double end_radius(const Neuroseg &s, Neuropos_Reference_e ref, const double *res)
{
  if (res[0] > 0.0) {
    return sqrt(Neuroseg_Rx_P(&s, res, ref) * Neuroseg_Ry_P(&s, res, ref));
  }
  return sqrt(Neuroseg_Rx(&s, ref) * Neuroseg_Ry(&s, ref));
}

double judged_score(const Trace_Record *tr, int option)
{
  // The cap keeps the scan within the first ten entries even if the record claims more.
  const int n = tr->fs.n < 10 ? tr->fs.n : 10;
  for (int i = 0; i < n; ++i) {
    if (tr->fs.options[i] == option) {
      return tr->fs.scores[i];
    }
  }
  return n >= 2 ? tr->fs.scores[1] : 0.0;
}

}  // namespace

extern "C" Pixel_Feature *Get_Pixel_Feature(const double *pos, const Stack *stack, const Trace_Workspace *tw) noexcept
{
  const int x = iround(pos[0]);
  const int y = iround(pos[1]);
  const int z = iround(pos[2]);
  // Negative coordinates must be rejected before the conversions to size_t below, which would turn
  // them into huge indexes.
  if (x < 0 || y < 0 || z < 0 || x >= stack->width || y >= stack->height || z >= stack->depth || tw->Ixx == nullptr) {
    return nullptr;
  }
  // Each factor is widened before multiplying, so a large volume does not overflow int.
  const size_t voxels =
      static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) * static_cast<size_t>(stack->depth);
  // This order fixes the meaning of a[0] to a[5] below and must match the argument order of the
  // eigenvalue and eigenvector calls.
  const FMatrix *h[6] = {tw->Ixx, tw->Iyy, tw->Izz, tw->Ixy, tw->Ixz, tw->Iyz};
  for (const FMatrix *m : h) {
    if (m == nullptr || m->array == nullptr || fmatrix_elements(m) < voxels) {
      return nullptr;
    }
  }
  Pixel_Feature *pf = static_cast<Pixel_Feature *>(malloc(sizeof(Pixel_Feature)));
  if (pf == nullptr) {
    return nullptr;
  }
  // Clears the eigen fields too, so they read as zero if the decomposition below fails.
  Reset_Pixel_Feature(pf);
  pf->loc[0] = x;
  pf->loc[1] = y;
  pf->loc[2] = z;
  // With width 10 and height 5, voxel (3, 2, 1) gives 3 + 10 * (2 + 5 * 1) = 73.
  pf->indice = static_cast<size_t>(x) +
               static_cast<size_t>(stack->width) *
                   (static_cast<size_t>(y) + static_cast<size_t>(stack->height) * static_cast<size_t>(z));
  pf->value = voxel_value(stack, pf->indice);
  double a[6];
  for (int k = 0; k < 6; ++k) {
    a[k] = h[k]->array[pf->indice];
  }
  if (Matrix_Eigen_Value_Cs(a[0], a[1], a[2], a[3], a[4], a[5], pf->eigen_values) == 0) {
    double *vec[3] = {pf->eigen_vector1, pf->eigen_vector2, pf->eigen_vector3};
    for (int k = 0; k < 3; ++k) {
      Matrix_Eigen_Vector_Cs(a[0], a[1], a[2], a[3], a[4], a[5], pf->eigen_values[k], vec[k]);
    }
  }
  return pf;
}

// Any of the three pointers may end up null, since an end of the segment can lie outside the
// stack.
extern "C" void Local_Neuroseg_Pixel_Feature(Local_Neuroseg *ln, const Stack *stack, const Trace_Workspace *tw) noexcept
{
  double pos[3];
  Local_Neuroseg_Bottom(ln, pos);
  ln->pf1 = Get_Pixel_Feature(pos, stack, tw);
  Local_Neuroseg_Center(ln, pos);
  ln->pf2 = Get_Pixel_Feature(pos, stack, tw);
  Local_Neuroseg_Top(ln, pos);
  ln->pf3 = Get_Pixel_Feature(pos, stack, tw);
}

extern "C" void Reset_Pixel_Feature(Pixel_Feature *pf) noexcept
{
  memset(pf, 0, sizeof *pf);
  // Get_Pixel_Feature rejects negative coordinates, so -1 marks an unset record apart from voxel
  // 0, 0, 0.
  pf->loc[0] = pf->loc[1] = pf->loc[2] = -1;
}

extern "C" void Clean_Trace_Workspace_Exp(Trace_Workspace *tw) noexcept
{
  // The loops work on the addresses of the fields so that the workspace's own pointers become null
  // and a second call finds nothing to release.
  Stack **stacks[3] = {&tw->sup_stack, &tw->trace_mask, &tw->canvas};
  for (Stack **s : stacks) {
    if (*s != nullptr) {
      Kill_Stack(*s);
      *s = nullptr;
    }
  }
  FMatrix **h[6] = {&tw->Ixx, &tw->Iyy, &tw->Izz, &tw->Ixy, &tw->Iyz, &tw->Ixz};
  for (FMatrix **m : h) {
    if (*m != nullptr) {
      Kill_FMatrix(*m);
      *m = nullptr;
    }
  }
}

extern "C" void Kill_Trace_Workspace_Exp(Trace_Workspace *tw) noexcept
{
  if (tw == nullptr) {
    return;
  }
  Clean_Trace_Workspace_Exp(tw);
  // The clean step leaves this mask in place for a reused workspace, so it has to be released here
  // before the record goes.
  if (tw->swc_mask != nullptr) {
    Kill_Stack(tw->swc_mask);
  }
  free(tw);
}

extern "C" Trace_Workspace *Locseg_Chain_Default_Trace_Workspace_Exp(Trace_Workspace *tw, const Stack *stack) noexcept
{
  if (tw == nullptr) {
    tw = New_Trace_Workspace();
  } else {
    Clean_Trace_Workspace_Exp(tw);
  }
  Default_Trace_Workspace(tw);
  // Clean_Trace_Workspace_Exp and Get_Pixel_Feature decide by null tests on these fields, so they
  // must be null until volumes are assigned.
  tw->Ixx = tw->Iyy = tw->Izz = tw->Ixy = tw->Iyz = tw->Ixz = nullptr;
  if (stack != nullptr) {
    tw->trace_range[0] = 0;
    tw->trace_range[1] = 0;
    tw->trace_range[2] = 0;
    tw->trace_range[3] = stack->width - 1;
    tw->trace_range[4] = stack->height - 1;
    tw->trace_range[5] = stack->depth - 1;
  }
  tw->dyvar[0] = 25.0;
  // The radii compared with this limit are square roots and cannot be negative, so -1 turns the
  // thinness check off.
  tw->dyvar[2] = -1.0;
  tw->test_func = Locseg_Chain_Trace_Test_Exp;
  return tw;
}

extern "C" Locseg_Chain *Locseg_Chain_Trace_Init_Exp(const Stack *stack, double z_scale, Local_Neuroseg *locseg,
                                                     Receptor_Fit_Workspace *ws) noexcept
{
  // Position is fitted first so that the second fit adjusts the shape from a settled place.
  Locseg_Fit_Workspace_Set_Var(ws, 0, 7);
  Fit_Local_Neuroseg_W(locseg, stack, z_scale, ws);
  Locseg_Fit_Workspace_Set_Var(ws, 13, 0);
  Fit_Local_Neuroseg_W(locseg, stack, z_scale, ws);
  Trace_Record *tr = New_Trace_Record();
  tr->mask = 0;
  return Make_Locseg_Chain(Make_Locseg_Node(locseg, tr));
}

extern "C" int Locseg_Chain_Trace_Test_Exp(void **argv) noexcept
{
  // All ten slots are read here, so an absent argument needs a null entry and not a shorter array.
  const Local_Neuroseg *seg = static_cast<const Local_Neuroseg *>(argv[0]);
  const Locseg_Chain *chain = static_cast<const Locseg_Chain *>(argv[1]);
  const Trace_Workspace *tw = static_cast<const Trace_Workspace *>(argv[2]);
  Trace_Record *tr = static_cast<Trace_Record *>(argv[3]);
  const double z_scale = argv[4] != nullptr ? *static_cast<const double *>(argv[4]) : 1.0;
  const double largest = argv[5] != nullptr ? *static_cast<const double *>(argv[5]) : tw->dyvar[0];
  const int direction = argv[6] != nullptr ? *static_cast<const int *>(argv[6]) : 0;
  const double smallest = argv[7] != nullptr ? *static_cast<const double *>(argv[7]) : tw->dyvar[2];
  const Local_Neuroseg *prev = static_cast<const Local_Neuroseg *>(argv[8]);
  const Stack *signal = static_cast<const Stack *>(argv[9]);

  // The negative start value marks that no end was chosen; the loop check below runs only for x of
  // 0 or more.
  double pos[3] = {-1.0, -1.0, -1.0};
  if (seg != nullptr && direction == DL_FORWARD) {
    Local_Neuroseg_Top(seg, pos);
  } else if (seg != nullptr && direction == DL_BACKWARD) {
    Local_Neuroseg_Bottom(seg, pos);
  }
  // The bounds and mask checks use z multiplied by z_scale, while the loop check uses the unscaled
  // position.
  const double ipos[3] = {pos[0], pos[1], pos[2] * z_scale};

  if (seg != nullptr && tr != nullptr) {
    const double s = judged_score(tr, tw->tscore_option);
    if (Local_Neuroseg_Good_Score(seg, s, tw->min_score) == 0) {
      printf("low score: %g\n", s);
      return TRACE_LOW_SCORE;
    }
    // Passing the segment on its own stack is not enough when sup_stack is set: it must reach the
    // same minimum there, scored with the single option tscore_option.
    if (tw->sup_stack != nullptr) {
      Stack_Fit_Score fs;
      memset(&fs, 0, sizeof fs);
      fs.n = 1;
      fs.options[0] = tw->tscore_option;
      const double s2 = Local_Neuroseg_Score_P(seg, tw->sup_stack, z_scale, &fs);
      if (Local_Neuroseg_Good_Score(seg, s2, tw->min_score) == 0) {
        printf("low sup score: %g\n", s2);
        return TRACE_LOW_SCORE;
      }
    }
  }

  if (seg != nullptr) {
    const Neuroseg &n = seg->seg;
    const double g_bottom = end_radius(n, NEUROSEG_BOTTOM, tw->resolution);
    const double g_top = end_radius(n, NEUROSEG_TOP, tw->resolution);
    if (g_bottom > largest || g_top > largest) {
      puts("too thick");
      return TRACE_TOO_LARGE;
    }
    if (smallest > g_bottom || smallest > g_top) {
      puts("too thin");
      return TRACE_TOO_SMALL;
    }
    // Bounds the radius change along the tube in either direction. With largest = 25 the limit is
    // 12.5, so c = 0.5 and h = 25 is already rejected.
    if (fabs(n.c * n.h) >= largest / 2.0) {
      puts("irregular tube 1");
      return TRACE_INVALID_SHAPE;
    }
    const double r_top = radius_along(n, 1.0);
    const double small = n.c >= 0.0 ? n.r1 : r_top;
    const double large = n.c > 0.0 ? r_top : n.r1;
    // A cone from radius 3 to 10 has ratio 3.33 and is rejected; one from 2 to 10 passes, because
    // its small end is not above 2.5.
    if (small > 2.5 && large / small > 3.0) {
      puts("irregular tube 2");
      return TRACE_INVALID_SHAPE;
    }
  }

  if (chain != nullptr && pos[0] >= 0.0) {
    if (Locseg_Chain_Hit_Test(chain, -1, pos[0], pos[1], pos[2]) > 0 ||
        Locseg_Chain_Form_Loop(chain, seg, static_cast<Dlist_Direction_e>(direction)) == 1) {
      puts("Loop formed");
      return TRACE_LOOP_FORMED;
    }
  }

  if (prev != nullptr && seg != nullptr) {
    const double r_prev = radius_along(prev->seg, 0.5) * sqrt(prev->seg.scale);
    const double r_new = radius_along(seg->seg, 0.5) * sqrt(seg->seg.scale);
    // Compares scaled mid-axis radii: 4 before and 1.5 now gives 2.67 and fails. New radii of 1 or
    // less are exempt, as small differences there make large ratios.
    if (r_new > 1.0 && (r_prev / r_new > 2.0 || r_prev / r_new < 0.5)) {
      return TRACE_SIZE_CHANGE;
    }
    if (signal != nullptr) {
      const double a_new = Local_Neuroseg_Average_Signal(seg, signal, z_scale);
      const double a_prev = Local_Neuroseg_Average_Signal(prev, signal, z_scale);
      // One-sided: a drop from 100 to 40 fails, while a brighter segment passes.
      if (a_new / a_prev < 0.5) {
        return TRACE_SIGNAL_CHANGE;
      }
    }
  }

  if (seg == nullptr) {
    return TRACE_NORMAL;
  }
  if (Trace_Workspace_Point_In_Bound(tw, ipos) == 0) {
    puts("out of bound");
    return TRACE_OUT_OF_BOUND;
  }
  // Looked up after the bounds check, so the mask is consulted just for points within the trace
  // range.
  const int label = Trace_Workspace_Mask_Value(tw, ipos);
  if (label > 0) {
    if (tr != nullptr) {
      Trace_Record_Set_Hit_Region(tr, label);
    }
    puts("hit marked region");
    return TRACE_HIT_MARK;
  }
  return TRACE_NORMAL;
}
