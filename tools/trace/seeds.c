/* vastrel-trace: seeds and their fits. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_label.h"
#include "vq_local_neuroseg_search.h"
#include "vq_stack_sampling.h"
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

/* A seed's value is its distance to the background of the foreground mask, and the seed fit starts
   from a segment of that radius. Where the foreground is a neurite and its blur, that is about the
   neurite's own radius. Where a glow (of deconvolution, of a cell out of focus) lifts the
   background beside the neurite over the threshold, the foreground reaches far beyond the neurite's
   flanks and the value is the glow's width: a fit started that wide takes in the glow and the
   neurites beside it and fails, and labels its breadth so that the seeds there are not fitted at
   all. A neurite is a line brighter than the background beside it, whatever that background's
   level: so a seed whose fit failed, and that no fit that passed covers, is fitted again at
   SEED_WIDTHS times the neurite's half width as the signal shows it, when that is below the seed's
   value. That half width is read along 8 directions in the seed's plane: the distance at which the
   3 x 3 x 3 mean falls to half its height at the seed over the least mean along that direction (the
   local background), the nearest such fall, as the distance map takes the nearest background voxel.
   Each direction is read out to the seed's value rounded up, in steps of a voxel along x or y (sqrt
   2 along a diagonal), and never more than SEED_REACH steps. A direction counts only where its
   profile has come to rest at the least mean (a profile still falling at its last step has reached
   no background), where that local background is itself foreground (where it is not, the distance
   map found the neurite's own edge) and where the height stands HEIGHT_SIGMAS times the box means'
   noise over it (the noise of single voxels, from the differences of neighbours, over the square
   root of 27): on a blob's smooth flank with no line in it the fall is the noise's. A fit that
   passed and holds its seed (see SEED_OFF) is never replaced: the refit answers only where the
   first fit found nothing. A refit is
   kept only where its segment lies along a neurite (segment_along_ridge): started at the neurite's
   width, the fit is free to turn, and where neurites cross one above the other (or pass close by
   in the planes) it can lay its axis from one across the dim gap to the other, a segment that
   scores on the two neurites at its ends and marks the gap and their stretches as traced. */
#define SEED_WIDTHS 2.0

/* A seed lies on its neurite's axis (a distance maximum of the foreground), so a fit of that
   neurite holds it. Where a brighter neurite passes close by (a trunk a few planes above a branch,
   a neurite crossing beside it), the fit may slide off the seed onto that one and pass there: the
   seed's own neurite is left without a segment, the chain traced from the fit runs into the other
   neurite's mark and stops at once, and the stretch around the seed is lost (the first 22 px of a
   branch under a trunk three planes above it, the neuron traced in two trees). A fit that passed
   but whose axis lies more than SEED_OFF units beyond its surface from the seed (a unit: the seed
   is a whole voxel, up to 0.87 of a unit off the axis) is fitted again from the seed, started at
   SEED_NARROW of the seed's value (1 at least; a seed of value 1 or less is not fitted again, its
   start would be the same): started narrower the fit keeps to the seed's own neurite. The refit
   is taken where it passes, holds its seed so and scores at least as high as the fit that left
   it: a seed whose own neurite fits worse than the neighbour does may lie between the two, on the
   blur of both (on a real stack at a threshold given by hand, such a refit traced a stretch of
   neither and lost 0.036 of the arbor's recall); otherwise the first fit stays. In a round of
   seeds sought again beside the chains traced (on_traced), a first fit whose centre lies on a
   traced neurite gives no chain at all (its chain runs in that neurite's mark), and the refit is
   taken where it passes, holds its seed and lies off that mark itself (its centre), whatever it
   scores: a seed on a dim branch beside the trunk it leaves, found only once the trunk is traced,
   fits the trunk. A refit whose centre lies on the mark too (a thick neurite's fit holds a seed
   beside it) is the traced neurite again. A first fit of such a round that holds its seed but whose
   centre lies on a traced neurite is fitted again too where the column through the seed shows that
   neurite's plane on a hill apart from the seed's own, beyond a valley (on_other_hill): a branch
   stacked 2 to 4 planes under or over a thicker trunk lies within the blur the trunk's fit reaches
   along z, and a seed on the branch is held by a fit centred on the trunk. Where the column shows
   one hill (the seed on the traced neurite's own blur, or over a glow), the fit stays as it is. */
#define SEED_OFF 1.0
#define SEED_NARROW 0.5

/* The mean of the signal over the 3 x 3 x 3 box around voxel (x, y, z), cut at the stack's faces;
   -1 when (x, y, z) lies outside. */
static double seed_box_mean(const Stack *s, long x, long y, long z)
{
  if (x < 0 || y < 0 || z < 0 || x >= s->width || y >= s->height || z >= s->depth) {
    return -1.0;
  }
  double sum = 0.0;
  int n = 0;
  for (long k = z - 1; k <= z + 1; ++k) {
    for (long j = y - 1; j <= y + 1; ++j) {
      for (long i = x - 1; i <= x + 1; ++i) {
        if (i >= 0 && j >= 0 && k >= 0 && i < s->width && j < s->height && k < s->depth) {
          sum += Get_Stack_Pixel((Stack *)s, (int)i, (int)j, (int)k, 0);
          ++n;
        }
      }
    }
  }
  return sum / n;
}

#define SEED_REACH 24
#define NOISE_REACH 3
#define HEIGHT_SIGMAS 8.0

static int by_double(const void *a, const void *b)
{
  const double p = *(const double *)a, q = *(const double *)b;
  return p < q ? -1 : (p > q ? 1 : 0);
}

/* The spread of the single voxels' noise around (x, y, z) in its plane, as a standard deviation:
   the median of the absolute differences of neighbours along x and along y within NOISE_REACH. A
   neurite's flanks give a few of them (along a neurite that runs along x or y, half the
   differences run along it and hold noise alone) and a glow's slow rise leaves them as they are. */
double noise_spread(const Stack *s, long x, long y, long z)
{
  double diff[2 * (2 * NOISE_REACH + 1) * 2 * NOISE_REACH];
  int n = 0;
  for (long j = y - NOISE_REACH; j <= y + NOISE_REACH; ++j) {
    for (long i = x - NOISE_REACH; i < x + NOISE_REACH; ++i) {
      if (i >= 0 && j >= 0 && i + 1 < s->width && j < s->height) {
        diff[n++] = fabs(Get_Stack_Pixel((Stack *)s, (int)(i + 1), (int)j, (int)z, 0) -
                         Get_Stack_Pixel((Stack *)s, (int)i, (int)j, (int)z, 0));
      }
    }
  }
  for (long j = y - NOISE_REACH; j < y + NOISE_REACH; ++j) {
    for (long i = x - NOISE_REACH; i <= x + NOISE_REACH; ++i) {
      if (i >= 0 && j >= 0 && i < s->width && j + 1 < s->height) {
        diff[n++] = fabs(Get_Stack_Pixel((Stack *)s, (int)i, (int)(j + 1), (int)z, 0) -
                         Get_Stack_Pixel((Stack *)s, (int)i, (int)j, (int)z, 0));
      }
    }
  }
  if (n == 0) {
    return 0.0;
  }
  qsort(diff, (size_t)n, sizeof diff[0], by_double);
  /* The median absolute difference of two normal deviates is 0.6745 sqrt(2) of their spread. */
  return diff[n / 2] / 0.9538725524;
}

double seed_half_width(const Stack *signal, const Stack *mask, const double *p, double reach)
{
  static const int dir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  const long x = lround(p[0]), y = lround(p[1]), z = lround(p[2]);
  const double at = seed_box_mean(signal, x, y, z);
  if (at < 0.0) {
    return reach;
  }
  /* The height over the least mean must stand clear of the box means' own noise (27 voxels each)
     and of the least of up to SEED_REACH of them along a direction. */
  const double least_height = HEIGHT_SIGMAS * noise_spread(signal, x, y, z) / 5.196152422706632;
  const int steps = reach < SEED_REACH ? (int)ceil(reach) : SEED_REACH;
  double nearest = reach;
  for (int d = 0; d < 8; ++d) {
    const double unit = dir[d][0] != 0 && dir[d][1] != 0 ? 1.4142135623730951 : 1.0;
    double profile[SEED_REACH + 1];
    int n = 0;
    double low = at;
    int low_t = 0;
    for (int t = 1; t <= steps; ++t) {
      const double v = seed_box_mean(signal, x + t * dir[d][0], y + t * dir[d][1], z);
      if (v < 0.0) {
        break;
      }
      profile[n++] = v;
      if (v < low) {
        low = v;
        low_t = t;
      }
    }
    /* The least mean is the local background only where the profile has come to rest there: the
       first mean within two of the box means' spreads of the least comes before the last sample.
       A profile still falling at its last sample has not reached the background (the neurite's
       flank or a glow's slope runs on past the reach). */
    int rest = n;
    for (int t = 0; t < n; ++t) {
      if (profile[t] <= low + 0.25 * least_height) {
        rest = t;
        break;
      }
    }
    /* Only where the background beside the neurite is itself foreground does the foreground reach
       beyond the neurite: where it is not, the distance map found the neurite's own edge. */
    if (!(at - low > least_height) || low_t == 0 || rest >= n - 1 ||
        (mask != NULL &&
         Get_Stack_Pixel((Stack *)mask, (int)(x + low_t * dir[d][0]), (int)(y + low_t * dir[d][1]), (int)z, 0) == 0)) {
      continue;
    }
    const double half = low + 0.5 * (at - low);
    for (int t = 0; t < n; ++t) {
      if (profile[t] <= half) {
        /* Between the last step above half and this one, linearly. */
        const double before = t > 0 ? profile[t - 1] : at;
        const double f = before > profile[t] ? (before - half) / (before - profile[t]) : 1.0;
        const double dist = (t + f) * unit;
        nearest = dist < nearest ? dist : nearest;
        break;
      }
    }
  }
  return nearest;
}

/* Along a neurite the signal on a segment's axis does not fall to half its height over the
   background between two brighter stretches (it may fall at an end where the neurite ends or bends
   away), except between the beads of a beaded axon; an axis laid across the gap between two
   neurites falls in between to the background. So a segment lies along the ridge unless a sample on
   its axis stands over the background's level less than RIDGE_DIP times the brightest sample on
   each side of it does, both sides: the height is read over the background, so a ground brighter
   than the neurites' own contrast (a camera's offset, autofluorescent tissue) hides no gap. A
   beaded axon whose stretch between two beads stands less than half as high as the beads falls the
   same way: a segment from one bead to the next is given up (its seed stays without a segment, as
   before refits); one centred on a bead is kept. */
#define RIDGE_DIP 0.5
#define RIDGE_SAMPLES 64

int segment_along_ridge(const Local_Neuroseg *seg, const Stack *signal, double z_scale, double background)
{
  /* A sample a unit of the axis apart, from the bottom (0) to the top (h - 1), at most
     RIDGE_SAMPLES; those outside the stack are left out. */
  const double h = seg->seg.h;
  const int n = h >= RIDGE_SAMPLES ? RIDGE_SAMPLES : (h >= 2.0 ? (int)h : 2);
  double v[RIDGE_SAMPLES], before[RIDGE_SAMPLES];
  int m = 0;
  for (int k = 0; k < n; ++k) {
    double at[3];
    Local_Neuroseg_Axis_Coord_N(seg, (double)k / (n - 1), at);
    const double s = Stack_Point_Sampling(signal, at[0], at[1], at[2] * z_scale);
    if (!isnan(s)) {
      v[m++] = s - background;
    }
  }
  for (int k = 0; k < m; ++k) {
    before[k] = k == 0 ? v[0] : (v[k] > before[k - 1] ? v[k] : before[k - 1]);
  }
  double after = m > 0 ? v[m - 1] : 0.0;
  for (int k = m - 2; k >= 1; --k) {
    after = v[k + 1] > after ? v[k + 1] : after;
    const double side = before[k - 1] < after ? before[k - 1] : after;
    if (v[k] < RIDGE_DIP * side) {
      return 0;
    }
  }
  return 1;
}

/* The fits label their segments in a stack the size of the signal, 2 where a fit passed and 1
   where it failed, and a seed whose voxel is labelled already is not fitted. One such stack, all
   zero, serves every evaluation of a run (the fit, the refit and each reseeding round) and is
   cleared after each: the pages of a fresh one are cleared by the system one by one as they are
   first touched and then once more by the evaluation, several times the work of clearing a stack
   already in use. Being one stack for the whole run, it makes evaluate_seeds not reentrant: no
   evaluation may start inside another, nor in another thread while one runs. */
static Stack *fit_labels;

static Stack *take_fit_labels(const Stack *signal)
{
  if (fit_labels != NULL && (fit_labels->width != signal->width || fit_labels->height != signal->height ||
                             fit_labels->depth != signal->depth)) {
    free_fit_labels();
  }
  if (fit_labels == NULL) {
    fit_labels = Make_Stack(GREY, signal->width, signal->height, signal->depth);
    memset(fit_labels->array, 0, (size_t)signal->width * (size_t)signal->height * (size_t)signal->depth);
  }
  return fit_labels;
}

void free_fit_labels(void)
{
  if (fit_labels != NULL) {
    Kill_Stack(fit_labels);
    fit_labels = NULL;
  }
}

/* Fits the seeds of `seeds` at the radii `radius` with a fresh workspace, in batches so that
   progress can be shown under the label `what`: segments into `segs`, scores into `score`, and
   with `covered` whether a fit that passed covers each seed's voxel at the end (such a seed lies
   on a neurite already fitted, and a seed that lies there is skipped with a score of 0). */
static void fit_seeds(const char *what, const Geo3d_Scalar_Field *seeds, const double *radius, const Stack *signal,
                      double z_scale, double min_score, Local_Neuroseg *segs, double *score, char *covered)
{
  const int nseed = seeds->size;
  Trace_Evaluate_Seed_Workspace *ews = New_Trace_Evaluate_Seed_Workspace();
  ews->min_score = min_score;
  /* With no seed the evaluation never runs, and labels nothing. */
  ews->base_mask = nseed > 0 ? take_fit_labels(signal) : NULL;
  const int batch = 64;
  double values[64];
  for (int start = 0; start < nseed; start += batch) {
    Geo3d_Scalar_Field part;
    part.size = nseed - start < batch ? nseed - start : batch;
    part.points = seeds->points + start;
    memcpy(values, radius + start, sizeof(double) * (size_t)part.size);
    part.values = values;
    progress(what, start, nseed);
    Trace_Evaluate_Seed(&part, (Stack *)signal, z_scale, ews);
    for (int i = 0; i < part.size; ++i) {
      segs[start + i] = ews->locseg[i];
      score[start + i] = ews->score[i];
    }
  }
  progress(what, nseed, nseed);
  /* The evaluation labels each fit over the labels before it, 2 where it passed and 1 where it
     failed, so a failed fit that overlaps one that passed hides it. Every fit that passed is
     labelled 2 again before the covered seeds are read. */
  for (int i = 0; covered != NULL && ews->base_mask != NULL && i < nseed; ++i) {
    if (Local_Neuroseg_Good_Score(&segs[i], score[i], min_score)) {
      Local_Neuroseg_Label_G(&segs[i], ews->base_mask, -1, 2, z_scale);
    }
  }
  for (int i = 0; covered != NULL && i < nseed; ++i) {
    /* The voxel the evaluation read: each coordinate truncated towards zero. */
    const int x = (int)seeds->points[i][0], y = (int)seeds->points[i][1], z = (int)seeds->points[i][2];
    covered[i] = x >= 0 && y >= 0 && z >= 0 && x < signal->width && y < signal->height && z < signal->depth &&
                 ews->base_mask != NULL && Get_Stack_Pixel(ews->base_mask, x, y, z, 0) == 2.0;
  }
  if (ews->base_mask != NULL) {
    memset(ews->base_mask->array, 0, (size_t)signal->width * (size_t)signal->height * (size_t)signal->depth);
    ews->base_mask = NULL;
  }
  Kill_Trace_Evaluate_Seed_Workspace(ews);
}

/* How far seed p (x, y, plane) lies beyond the surface of segment `seg` (fitted with z_scale):
   its distance from the segment's axis line, less the segment's fitted radius r1 (the fit leaves
   the taper at 0; a cross-section stretched by the scale only widens the segment, and a seed
   within it is then fitted again for nothing). */
static double seed_beyond(const Local_Neuroseg *seg, const double *p, double z_scale)
{
  double a[3], b[3];
  Local_Neuroseg_Axis_Position(seg, a, 0.0);
  Local_Neuroseg_Axis_Position(seg, b, 1.0);
  const double q[3] = {p[0] - a[0], p[1] - a[1], p[2] / z_scale - a[2]};
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double n = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  const double t = n > 0.0 ? (q[0] * u[0] + q[1] * u[1] + q[2] * u[2]) / n : 0.0;
  return sqrt(qq - t * t > 0.0 ? qq - t * t : 0.0) - seg->seg.r1;
}

/* 1 when the centre of segment `seg` (fitted with z_scale) lies on a voxel of `traced` (NULL:
   never). */
static int on_traced(const Local_Neuroseg *seg, const Stack *traced, double z_scale)
{
  if (traced == NULL) {
    return 0;
  }
  double c[3];
  Local_Neuroseg_Center(seg, c);
  return voxel_at(traced, c[0], c[1], c[2] * z_scale) > 0;
}

/* 1 when the centre of segment `seg` lies on a traced neurite (on_traced) that the column through
   seed p shows as a neurite apart from the seed's own: the fit's plane lies beyond a valley from
   the seed's own hill (hill_apart). */
static int on_other_hill(const Local_Neuroseg *seg, const double *p, const Stack *signal, const Stack *traced,
                         double z_scale)
{
  if (!on_traced(seg, traced, z_scale)) {
    return 0;
  }
  double c[3];
  Local_Neuroseg_Center(seg, c);
  return hill_apart(signal, (int)lround(p[0]), (int)lround(p[1]), (int)lround(p[2]), c[2] * z_scale);
}

Seed_Fits evaluate_seeds(Geo3d_Scalar_Field *seeds, const Stack *signal, const Stack *mask, double z_scale,
                         double min_score, const Stack *traced)
{
  Seed_Fits fits;
  fits.seeds = seeds;
  fits.mask = NULL;
  const int nseed = seeds->size;
  const size_t room = (size_t)(nseed > 0 ? nseed : 1);
  fits.segs = malloc(sizeof(Local_Neuroseg) * room);
  fits.ranked = malloc(sizeof(Ranked) * room);
  double *score = malloc(sizeof(double) * room);
  char *covered = malloc(room);
  if (fits.segs == NULL || fits.ranked == NULL || score == NULL || covered == NULL) {
    fail("out of memory");
  }
  fit_seeds("evaluating seeds", seeds, seeds->values, signal, z_scale, min_score, fits.segs, score, covered);
  /* The seeds whose fit failed, where the foreground reaches beyond the neurite's own flanks, are
     fitted again at the neurite's width, in a workspace of their own. */
  Geo3d_Scalar_Field again = {0, malloc(sizeof(coordinate_3d_t) * room), malloc(sizeof(double) * room)};
  int *which = malloc(sizeof(int) * room);
  Local_Neuroseg *segs = malloc(sizeof(Local_Neuroseg) * room);
  double *rescore = malloc(sizeof(double) * room);
  if (again.points == NULL || again.values == NULL || which == NULL || segs == NULL || rescore == NULL) {
    fail("out of memory");
  }
  for (int i = 0; i < nseed; ++i) {
    if (covered[i] || Local_Neuroseg_Good_Score(&fits.segs[i], score[i], min_score)) {
      continue;
    }
    const double held = SEED_WIDTHS * seed_half_width(signal, mask, seeds->points[i], seeds->values[i]);
    if (held < seeds->values[i]) {
      memcpy(again.points[again.size], seeds->points[i], sizeof(coordinate_3d_t));
      again.values[again.size] = held;
      which[again.size++] = i;
    }
  }
  if (again.size > 0) {
    fit_seeds("refitting seeds", &again, again.values, signal, z_scale, min_score, segs, rescore, NULL);
    /* The background's level (the median of every 7th voxel, as the connection step reads it),
       measured once and only when a refit passed. */
    double background = NAN;
    for (int k = 0; k < again.size; ++k) {
      if (!Local_Neuroseg_Good_Score(&segs[k], rescore[k], min_score)) {
        continue;
      }
      if (isnan(background)) {
        background = connect_image(signal, NULL).background;
      }
      if (segment_along_ridge(&segs[k], signal, z_scale, background)) {
        fits.segs[which[k]] = segs[k];
        score[which[k]] = rescore[k];
      }
    }
  }
  /* The fits that passed off their seeds, fitted again from a narrower start (SEED_OFF). */
  again.size = 0;
  for (int i = 0; i < nseed; ++i) {
    if (seeds->values[i] > 1.0 && Local_Neuroseg_Good_Score(&fits.segs[i], score[i], min_score) &&
        (seed_beyond(&fits.segs[i], seeds->points[i], z_scale) > SEED_OFF ||
         on_other_hill(&fits.segs[i], seeds->points[i], signal, traced, z_scale))) {
      memcpy(again.points[again.size], seeds->points[i], sizeof(coordinate_3d_t));
      again.values[again.size] = SEED_NARROW * seeds->values[i] > 1.0 ? SEED_NARROW * seeds->values[i] : 1.0;
      which[again.size++] = i;
    }
  }
  if (again.size > 0) {
    fit_seeds("refitting seeds", &again, again.values, signal, z_scale, min_score, segs, rescore, NULL);
    for (int k = 0; k < again.size; ++k) {
      if (Local_Neuroseg_Good_Score(&segs[k], rescore[k], min_score) &&
          (rescore[k] >= score[which[k]] ||
           (on_traced(&fits.segs[which[k]], traced, z_scale) && !on_traced(&segs[k], traced, z_scale))) &&
          !(seed_beyond(&segs[k], again.points[k], z_scale) > SEED_OFF)) {
        fits.segs[which[k]] = segs[k];
        score[which[k]] = rescore[k];
      }
    }
  }
  free(again.points);
  free(again.values);
  free(which);
  free(segs);
  free(rescore);
  free(covered);
  int kept = 0;
  for (int i = 0; i < nseed; ++i) {
    if (Local_Neuroseg_Good_Score(&fits.segs[i], score[i], min_score)) {
      fits.ranked[kept].index = i;
      fits.ranked[kept++].score = score[i];
    }
  }
  free(score);
  qsort(fits.ranked, (size_t)kept, sizeof(Ranked), by_score);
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
