/* vastrel-trace: tracing chains of circular slices from the seeds. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_locnp_chain.h"
#include "vq_trace_utils.h"

static int voxel_at(const Stack *s, double x, double y, double z)
{
  const long ix = lround(x), iy = lround(y), iz = lround(z);
  if (ix < 0 || iy < 0 || iz < 0 || ix >= s->width || iy >= s->height || iz >= s->depth) {
    return 0;
  }
  return s->array[ix + (long)s->width * (iy + (long)s->height * iz)];
}

/* 1 when a point in chain coordinates lies beyond an outer face of the stack: half a voxel past
   the first or the last voxel centre. */
static int beyond_faces(const double *p, const Stack *s, double z_scale)
{
  const double hi[3] = {s->width - 0.5, s->height - 0.5, (s->depth - 0.5) / z_scale};
  const double lo[3] = {-0.5, -0.5, -0.5 / z_scale};
  for (int k = 0; k < 3; ++k) {
    if (!(p[k] >= lo[k] && p[k] <= hi[k])) {
      return 1;
    }
  }
  return 0;
}

/* Drops the end segments whose outer end lies beyond the stack's faces: the tracer keeps the slice
   that went out of the trace range, up to one step past the last voxel centre. Returns the chain,
   which may be left empty. */
static Locseg_Chain *trim_outside(Locseg_Chain *chain, const Stack *s, double z_scale)
{
  double p[3];
  for (int n = Locseg_Chain_Length(chain); n > 1; --n) {
    Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(chain), p);
    if (!beyond_faces(p, s, z_scale)) {
      break;
    }
    Kill_Locseg_Chain(Locseg_Chain_Break_Between(chain, n - 2, n - 2));
  }
  for (int n = Locseg_Chain_Length(chain); n > 1; --n) {
    Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(chain), p);
    if (!beyond_faces(p, s, z_scale)) {
      break;
    }
    Locseg_Chain *rest = Locseg_Chain_Break_Between(chain, 0, 0);
    Kill_Locseg_Chain(chain);
    chain = rest;
  }
  return chain;
}

/* Best seed first; a seed inside an earlier chain is skipped. */
Locseg_Chain **trace_chains(const Stack *signal_stack, const Seed_Fits *fits, const Options *opt, int *nchain_out)
{
  const int w = signal_stack->width, h = signal_stack->height, d = signal_stack->depth;
  Stack *signal = (Stack *)signal_stack;
  const int kept = fits->kept;
  Trace_Workspace *tw = New_Trace_Workspace();
  tw->test_func = Locnp_Chain_Trace_Test;
  tw->min_score = opt->min_score;
  tw->dyvar[0] = 0.25 * (w < h ? w : h);
  tw->trace_range[0] = 0.0;
  tw->trace_range[1] = 0.0;
  tw->trace_range[2] = 0.0;
  tw->trace_range[3] = w - 1;
  tw->trace_range[4] = h - 1;
  tw->trace_range[5] = (d - 1) / opt->z_scale;
  tw->trace_mask = Make_Stack(GREY, w, h, d);
  memset(tw->trace_mask->array, 0, (size_t)w * (size_t)h * (size_t)d);
  Locseg_Chain **chains = malloc(sizeof(Locseg_Chain *) * (size_t)(kept > 0 ? kept : 1));
  if (chains == NULL) {
    fail("out of memory");
  }
  int nchain = 0;
  for (int k = 0; k < kept; ++k) {
    progress("tracing", k, kept);
    const int i = fits->ranked[k].index;
    const double *p = fits->seeds->points[i];
    if (voxel_at(tw->trace_mask, p[0], p[1], p[2]) > 0) {
      continue;
    }
    Local_Neuroseg *seg = &fits->segs[i];
    Local_Neuroseg_Plane *plane = Local_Neuroseg_To_Plane(seg, (seg->seg.h - 1.0) / 2.0, NULL);
    if (plane == NULL) {
      continue;
    }
    Locnp_Chain *slices = Locnp_Chain_Trace_Init(signal, opt->z_scale, plane, NULL);
    Trace_Workspace_Set_Trace_Status(tw, TRACE_NORMAL, TRACE_NORMAL);
    Trace_Locnp(signal, opt->z_scale, slices, tw);
    Locseg_Chain *chain = Locnp_Chain_To_Locseg_Chain(slices);
    Kill_Locnp_Chain(slices);
    Locseg_Chain_Iterator_Start(chain, DL_HEAD);
    for (Local_Neuroseg *s = Locseg_Chain_Next_Seg(chain); s != NULL; s = Locseg_Chain_Next_Seg(chain)) {
      Local_Neuroseg_Label_G(s, tw->trace_mask, -1, 1, opt->z_scale);
    }
    /* The seed's own segment covers the seed even where the chain is short. */
    Local_Neuroseg_Label_G(seg, tw->trace_mask, -1, 1, opt->z_scale);
    chain = trim_outside(chain, signal, opt->z_scale);
    /* n slices make n - 1 segments; a chain needs 4 slices. */
    if (Locseg_Chain_Length(chain) + 1 < 4) {
      Kill_Locseg_Chain(chain);
      continue;
    }
    chains[nchain++] = chain;
  }
  progress("tracing", kept, kept);
  Kill_Trace_Workspace(tw);
  *nchain_out = nchain;
  return chains;
}
