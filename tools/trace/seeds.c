/* vastrel-trace: seeds and their fits. */
#include <stdlib.h>
#include <string.h>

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

/* A voxel p of the foreground is nearest to a background voxel q; moved coordinate by coordinate
   into the box, q stays as near or nearer and lands in the box's outer layer, which is background
   (or the stack's face, which both searches see alike). So the distances inside the box are the
   whole stack's, a plateau of foreground never reaches the outer layer, and the box's storage
   order is the stack's. */
Geo3d_Scalar_Field *find_seeds_boxed(Stack *mask)
{
  const long w = mask->width, h = mask->height, d = mask->depth;
  long lo[3] = {w, h, d}, hi[3] = {-1, -1, -1};
  if (mask->kind == GREY) {
    for (long z = 0; z < d; ++z) {
      for (long y = 0; y < h; ++y) {
        const vq_uint8 *row = mask->array + (size_t)(z * h + y) * (size_t)w;
        vq_uint8 any = 0;
        for (long x = 0; x < w; ++x) {
          any |= row[x];
        }
        if (any == 0) {
          continue;
        }
        long first = 0, last = w - 1;
        while (row[first] == 0) {
          ++first;
        }
        while (row[last] == 0) {
          --last;
        }
        const long at[3] = {first, y, z}, to[3] = {last, y, z};
        for (int a = 0; a < 3; ++a) {
          lo[a] = at[a] < lo[a] ? at[a] : lo[a];
          hi[a] = to[a] > hi[a] ? to[a] : hi[a];
        }
      }
    }
  }
  const int empty = hi[0] < 0;
  const long size[3] = {w, h, d};
  long span[3];
  int whole = 1;
  for (int a = 0; a < 3; ++a) {
    lo[a] = lo[a] > 0 ? lo[a] - 1 : 0;
    hi[a] = hi[a] < size[a] - 1 ? hi[a] + 1 : size[a] - 1;
    span[a] = hi[a] - lo[a] + 1;
    whole = whole && span[a] == size[a];
  }
  /* An empty mask gives no seeds either way; a box of the whole stack is the stack. */
  if (mask->kind != GREY || empty || whole) {
    return find_seeds(mask);
  }
  /* The box's rows moved to the front of the mask's own voxels in storage order: a row never
     moves to a higher address, so no row is overwritten before it is moved. */
  for (long z = 0; z < span[2]; ++z) {
    for (long y = 0; y < span[1]; ++y) {
      memmove(mask->array + (size_t)(z * span[1] + y) * (size_t)span[0],
              mask->array + ((size_t)((z + lo[2]) * h + y + lo[1]) * (size_t)w + (size_t)lo[0]), (size_t)span[0]);
    }
  }
  Stack box = *mask;
  box.width = (int)span[0];
  box.height = (int)span[1];
  box.depth = (int)span[2];
  Geo3d_Scalar_Field *seeds = find_seeds(&box);
  for (int i = 0; i < seeds->size; ++i) {
    for (int a = 0; a < 3; ++a) {
      seeds->points[i][a] += (double)lo[a];
    }
  }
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
