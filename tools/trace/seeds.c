/* vastrel-trace: seeds and their fits. */
#include <stdlib.h>

#include "trace.h"
#include "vq_local_neuroseg_search.h"
#include "vq_stack_seed.h"
#include "vq_trace_utils.h"

static int by_score(const void *a, const void *b)
{
  const Ranked *p = a, *q = b;
  if (p->score != q->score) {
    return p->score < q->score ? 1 : -1;
  }
  return p->index - q->index;
}

Geo3d_Scalar_Field *find_seeds(const Stack *mask)
{
  Stack_Seed_Workspace *sws = New_Stack_Seed_Workspace();
  Geo3d_Scalar_Field *seeds = Stack_Seed((Stack *)mask, sws);
  Kill_Stack_Seed_Workspace(sws);
  return seeds;
}

/* In batches, so that progress can be shown. */
Seed_Fits evaluate_seeds(Geo3d_Scalar_Field *seeds, const Stack *signal, double z_scale, double min_score)
{
  Seed_Fits fits;
  fits.seeds = seeds;
  fits.mask = NULL;
  const int nseed = seeds->size;
  fits.segs = malloc(sizeof(Local_Neuroseg) * (size_t)(nseed > 0 ? nseed : 1));
  fits.ranked = malloc(sizeof(Ranked) * (size_t)(nseed > 0 ? nseed : 1));
  if (fits.segs == NULL || fits.ranked == NULL) {
    fail("out of memory");
  }
  Trace_Evaluate_Seed_Workspace *ews = New_Trace_Evaluate_Seed_Workspace();
  ews->min_score = min_score;
  const int batch = 64;
  for (int start = 0; start < nseed; start += batch) {
    Geo3d_Scalar_Field part;
    part.size = nseed - start < batch ? nseed - start : batch;
    part.points = seeds->points + start;
    part.values = seeds->values + start;
    progress("evaluating seeds", start, nseed);
    Trace_Evaluate_Seed(&part, (Stack *)signal, z_scale, ews);
    for (int i = 0; i < part.size; ++i) {
      fits.segs[start + i] = ews->locseg[i];
      fits.ranked[start + i].index = start + i;
      fits.ranked[start + i].score = ews->score[i];
    }
  }
  progress("evaluating seeds", nseed, nseed);
  int kept = 0;
  for (int i = 0; i < nseed; ++i) {
    if (Local_Neuroseg_Good_Score(&fits.segs[i], fits.ranked[i].score, min_score)) {
      fits.ranked[kept++] = fits.ranked[i];
    }
  }
  qsort(fits.ranked, (size_t)kept, sizeof(Ranked), by_score);
  Kill_Trace_Evaluate_Seed_Workspace(ews);
  fits.kept = kept;
  return fits;
}

void free_seed_fits(Seed_Fits *fits)
{
  free(fits->segs);
  free(fits->ranked);
  Kill_Geo3d_Scalar_Field(fits->seeds);
  fits->segs = NULL;
  fits->ranked = NULL;
  fits->seeds = NULL;
  fits->kept = 0;
}
