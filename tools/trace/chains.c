/* vastrel-trace: tracing chains of circular slices from the seeds. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_locnp_chain.h"
#include "vq_locnp_node.h"
#include "vq_trace_utils.h"

int voxel_at(const Stack *s, double x, double y, double z)
{
  const long ix = lround(x), iy = lround(y), iz = lround(z);
  if (ix < 0 || iy < 0 || iz < 0 || ix >= s->width || iy >= s->height || iz >= s->depth) {
    return 0;
  }
  return s->array[ix + (long)s->width * (iy + (long)s->height * iz)];
}

/* 1 when a point in chain coordinates lies outside the box whose faces lie `margin` voxels inside
   the first and last voxel centres (a negative margin: outside them). */
static int past_faces(const double *p, const Stack *s, double z_scale, double margin)
{
  const double hi[3] = {s->width - 1 - margin, s->height - 1 - margin, (s->depth - 1 - margin) / z_scale};
  const double lo[3] = {margin, margin, margin / z_scale};
  for (int k = 0; k < 3; ++k) {
    if (!(p[k] >= lo[k] && p[k] <= hi[k])) {
      return 1;
    }
  }
  return 0;
}

/* 1 when a point lies beyond an outer face of the stack: half a voxel past the first or the last
   voxel centre. */
static int beyond_faces(const double *p, const Stack *s, double z_scale) { return past_faces(p, s, z_scale, -0.5); }

/* 1 when a point lies in the stack's outermost layer of voxels, or beyond. */
static int at_faces(const double *p, const Stack *s, double z_scale) { return past_faces(p, s, z_scale, 0.5); }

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

/* How many segments trim_outside would take off `chain`'s head and tail, leaving it as it is. */
static void outside_ends(Locseg_Chain *chain, const Stack *s, double z_scale, int *head, int *tail)
{
  double p[3];
  const int n = Locseg_Chain_Length(chain);
  *head = *tail = 0;
  for (int m = n; m > 1; --m) {
    Local_Neuroseg_Top(Locseg_Chain_Peek_Seg_At(chain, m - 1), p);
    if (!beyond_faces(p, s, z_scale)) {
      break;
    }
    ++*tail;
  }
  for (int m = n - *tail; m > 1; --m) {
    Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, *head), p);
    if (!beyond_faces(p, s, z_scale)) {
      break;
    }
    ++*head;
  }
}

/* Going on past weak slices: where an end stopped on a low score, the slices 2 .. WEAK_SKIP + 1
   steps further along the chain's normal are fitted in turn; the first that passes the test the
   tracer applies (score, size, shift, bounds, no mark) is taken with the slices between it and the
   end, and the end is traced on from it. A dim stretch a few slices long does not end a chain
   that continues beyond it. */
#define WEAK_SKIP 2
#define WEAK_LEVEL 8

static int by_value(const void *a, const void *b)
{
  const double p = *(const double *)a, q = *(const double *)b;
  return p < q ? -1 : (p > q ? 1 : 0);
}

static int by_float(const void *a, const void *b)
{
  const float p = *(const float *)a, q = *(const float *)b;
  return p < q ? -1 : (p > q ? 1 : 0);
}

static void slice_normal(const Local_Neuroseg_Plane *p, double *n)
{
  const double up[3] = {0.0, 0.0, 1.0};
  Rotate_XZ(up, n, 1, p->np.theta, p->np.psi, 0);
}

/* A copy of `from` moved by `step` along its normal, fitted (r and the offsets). */
static Local_Neuroseg_Plane *fitted_step(const Local_Neuroseg_Plane *from, double step, const Stack *signal,
                                         double z_scale, Stack_Fit_Score *fs)
{
  static const int vars[3] = {0, 3, 4};
  Local_Neuroseg_Plane *p = Copy_Local_Neuroseg_Plane(from);
  double n[3];
  slice_normal(from, n);
  p->pos[0] += step * n[0];
  p->pos[1] += step * n[1];
  p->pos[2] += step * n[2];
  Fit_Local_Neuroseg_Plane(p, signal, vars, 3, z_scale, fs);
  return p;
}

/* The tracer's own test of a new slice p after `last`, with its score. */
static int slice_passes(const Local_Neuroseg_Plane *p, const Local_Neuroseg_Plane *last, double score,
                        const Trace_Workspace *tw, double z_scale)
{
  if (!(score >= tw->min_score) || !(p->np.r <= tw->dyvar[0])) {
    return 0;
  }
  const double npr = 2.0 * (p->np.r > last->np.r ? p->np.r : last->np.r) + 2.0;
  const double dx = p->np.offset_x - last->np.offset_x, dy = p->np.offset_y - last->np.offset_y;
  if (dx * dx + dy * dy > npr * npr) {
    return 0;
  }
  double c[3];
  Local_Neuroseg_Plane_Center(p, c);
  for (int k = 0; k < 3; ++k) {
    if (c[k] < tw->trace_range[k] || c[k] > tw->trace_range[k + 3]) {
      return 0;
    }
  }
  return voxel_at(tw->trace_mask, c[0], c[1], c[2] * z_scale) == 0;
}

/* The signal at the voxel nearest a slice's centre. */
static double centre_value(const Local_Neuroseg_Plane *p, const Stack *signal, double z_scale)
{
  double c[3];
  Local_Neuroseg_Plane_Center(p, c);
  const long x = lround(c[0]), y = lround(c[1]), z = lround(c[2] * z_scale);
  if (x < 0 || y < 0 || z < 0 || x >= signal->width || y >= signal->height || z >= signal->depth) {
    return 0.0;
  }
  return Get_Stack_Pixel(signal, (int)x, (int)y, (int)z, 0);
}

/* Tries to carry the end (0 head, 1 tail) of a chain whose trace stopped there on a low score
   across weak slices; returns 1 when it did (the slices are added, the end may be traced on). The
   slice beyond must also be at least half as bright as the median of the end's last WEAK_LEVEL
   slices: the neurite goes on there, not its blur. */
static int skip_weak(Locnp_Chain *chain, int end, const Stack *signal, const Trace_Workspace *tw, double z_scale)
{
  Locnp_Node *node = end == 0 ? Locnp_Chain_Head(chain) : Locnp_Chain_Tail(chain);
  if (node == NULL || node->locseg == NULL) {
    return 0;
  }
  const Local_Neuroseg_Plane *last = node->locseg;
  const double dir = end == 0 ? -1.0 : 1.0;
  /* The median brightness of the end's last WEAK_LEVEL slices. */
  double values[WEAK_LEVEL];
  int nv = 0;
  const Locnp_Node_Dlist *cell = chain->list;
  if (end == 1) {
    while (cell != NULL && cell->next != NULL) {
      cell = cell->next;
    }
  }
  for (; nv < WEAK_LEVEL && cell != NULL; cell = end == 0 ? cell->next : cell->prev) {
    if (cell->data != NULL && cell->data->locseg != NULL) {
      values[nv++] = centre_value(cell->data->locseg, signal, z_scale);
    }
  }
  qsort(values, (size_t)nv, sizeof values[0], by_value);
  const double least = nv > 0 ? values[nv / 2] : 0.0;
  Stack_Fit_Score fs;
  memset(&fs, 0, sizeof fs);
  fs.n = 2;
  fs.options[0] = STACK_FIT_DOT;
  fs.options[1] = tw->tscore_option;
  for (int k = 2; k <= WEAK_SKIP + 1; ++k) {
    Local_Neuroseg_Plane *p = fitted_step(last, dir * k, signal, z_scale, &fs);
    if (!slice_passes(p, last, fs.scores[1], tw, z_scale) || centre_value(p, signal, z_scale) < least) {
      free(p);
      continue;
    }
    const Dlist_End_e at = end == 0 ? DL_HEAD : DL_TAIL;
    for (int j = 1; j < k; ++j) {
      Stack_Fit_Score between = fs;
      Local_Neuroseg_Plane *q = fitted_step(last, dir * j, signal, z_scale, &between);
      Locnp_Chain_Add_Node(chain, Make_Locnp_Node(q, New_Trace_Record()), at);
    }
    Locnp_Chain_Add_Node(chain, Make_Locnp_Node(p, New_Trace_Record()), at);
    return 1;
  }
  return 0;
}

#define MIN_SLICES 4

/* The trace mask's values: a kept chain's segments write KEPT_MARK over any value, a dropped
   chain's write DROPPED_MARK on unmarked voxels alone; a bit each, so that the mask grown by ORs
   (grow_cube) still tells whether a kept chain lies within the margin. */
#define KEPT_MARK 1
#define DROPPED_MARK 2

/* The number of slices of a chain whose centres lie on a voxel of `taken` without the mark of a
   kept chain (KEPT_MARK). */
static int slices_outside(Locnp_Chain *slices, const Stack *taken, double z_scale)
{
  int n = 0;
  for (const Locnp_Node_Dlist *cell = slices->list; cell != NULL; cell = cell->next) {
    if (cell->data != NULL && cell->data->locseg != NULL) {
      double c[3];
      Local_Neuroseg_Plane_Center(cell->data->locseg, c);
      n += (voxel_at(taken, c[0], c[1], c[2] * z_scale) & KEPT_MARK) == 0;
    }
  }
  return n;
}

typedef struct {
  Locseg_Chain **at;
  int n, size;
} Chain_List;

static void push_chain(Chain_List *list, Locseg_Chain *chain)
{
  if (list->n == list->size) {
    const int size = list->size > 0 ? 2 * list->size : 64;
    Locseg_Chain **at = realloc(list->at, sizeof(Locseg_Chain *) * (size_t)size);
    if (at == NULL) {
      fail("out of memory");
    }
    list->at = at;
    list->size = size;
  }
  list->at[list->n++] = chain;
}

/* Where a chain shows a neurite, measured in the image beside it rather than against the global
   threshold (a threshold set too high must cost seeds, not the neurites that chains reach): the
   signal on a segment's axis (the mean of the voxels nearest its centre and a unit either way
   along the axis) against 2 RING_POINTS points around it in the plane across the axis, at
   RING_GAP and twice that beyond the segment's radius, each read the same way. Their median is
   the background beside the neurite, and their spread the distance from the median down to their
   lower quartile, as a standard deviation (a neurite passing by lifts a few points, never the
   lower quartile), at least RING_FLOOR grey levels (the rounding of a black, masked background).
   A segment shows a neurite when its axis stands RING_SIGMAS spreads over that background, and
   when the segments within LINE_SPAN of it along the chain carry a line: the median of the
   voxels on their axes stands over the median of their rings' LINE_QUANTILE quantiles (each of
   the ring's voxels taken singly), so that the background beside it gives such values in one
   voxel in ten at most, along the whole stretch. Last, a lit stretch between two unlit ones along
   a chain is a line only when it is LINE_LENGTH units long: a speck of haze (a bright voxel and
   its blur) lights a few units of any chain that passes it. And a lit stretch, a whole chain too,
   is a line only when it is longer than it is wide (its segments' median diameter), unless the
   centre of one of its end segments lies at the stack's faces or touches another chain (within
   JOIN_GAP units of its surface): a compact patch of light, such as the glow of a cell out of
   focus that the fit takes for a neurite 20 to 30 units thick, lights a stretch of a chain
   across it no longer than the patch is wide, where a neurite is lit for many times its width; a
   neurite's piece is short only where the field cuts it off or where it meets a neurite traced
   apart (a short branch, the stretch between two branch points). The first fails in a diffuse
   glow with no line in it, where the fit still finds a neurite's shape in the noise; the second
   and third on chains that hop from speck to speck, whatever the specks' brightness, and the
   fourth on a chain through a glow. The first rule has a second half: a neurite's cross-section
   falls to the background within a few units of its surface, so its ring stands about as high as
   the same ring twice as far out; the levelled glow of a cell out of focus is a wide smooth dome,
   fitted as a "neurite" 10 to 16 units thick whose ring still lies on its flank, half way down
   from the axis to the ring twice as far out. Where the median of that share over the segments
   within LINE_SPAN stands at DOME_SHARE or more, the stretch shows no line (on the zoo's neurites,
   of every background, and on the real stacks' kept segments it stays under 0.36 for single
   segments and about 0.2 for most; on the glow's chains it is 0.4 to 0.7). */
#define RING_POINTS 8
#define RING_GAP 2.0
#define RING_FLOOR 0.5
#define RING_SIGMAS 3.0
#define QUARTILE_SIGMA 0.6744897501960817
#define LINE_SPAN 2
#define LINE_QUANTILE 0.9
#define LINE_LENGTH 8.0
#define LINE_WIDTHS 1.0
#define JOIN_GAP 2.0
#define AXIS_VOXELS 3
#define DOME_SHARE 0.35
/* Only a chain with a segment fitted DOME_WIDTHS times as thick as the seeds' median fit could lie
   on a glow: the glow is fitted 10 to 16 units thick, the neurites that make most seeds 1 to 3,
   and a dendrite or soma that the fit finds 2 to 3 times the median is read as before. */
#define DOME_WIDTHS 5.0

/* The mean of the signal at the voxels nearest p - u, p and p + u (chain coordinates), those in
   the stack; -1 when p itself lies outside. */
static double axis_mean(const Stack *s, const double *p, const double *u, double z_scale)
{
  double sum = 0.0;
  int count = 0;
  for (int t = -1; t <= 1; ++t) {
    const long x = lround(p[0] + t * u[0]), y = lround(p[1] + t * u[1]), z = lround((p[2] + t * u[2]) * z_scale);
    if (x >= 0 && y >= 0 && z >= 0 && x < s->width && y < s->height && z < s->depth) {
      sum += Get_Stack_Pixel(s, (int)x, (int)y, (int)z, 0);
      ++count;
    } else if (t == 0) {
      return -1.0;
    }
  }
  return sum / count;
}

/* The signal at the voxel nearest p (chain coordinates); -1 outside the stack. */
static double voxel_value(const Stack *s, const double *p, double z_scale)
{
  const long x = lround(p[0]), y = lround(p[1]), z = lround(p[2] * z_scale);
  if (x >= 0 && y >= 0 && z >= 0 && x < s->width && y < s->height && z < s->depth) {
    return Get_Stack_Pixel(s, (int)x, (int)y, (int)z, 0);
  }
  return -1.0;
}

/* The radius of a segment at its middle, 0 at least. */
static double mid_radius(const Local_Neuroseg *seg)
{
  const double r = seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0) / 2.0;
  return r > 0.0 ? r : 0.0;
}

/* What a segment shows of a line, in single voxels: those on its axis, and the LINE_QUANTILE
   quantile of those of its ring. */
typedef struct {
  float axis[AXIS_VOXELS];
  int naxis;
  float ring_top;
} Line_Sample;

/* A segment's centre c, its axis u and a frame e1, e2 across it (chain coordinates). */
static void cross_frame(const Local_Neuroseg *seg, double *c, double *u, double *e1, double *e2)
{
  static const double up[3] = {0.0, 0.0, 1.0};
  Local_Neuroseg_Center(seg, c);
  Rotate_XZ(up, u, 1, seg->seg.theta, seg->seg.psi, 0);
  const double helper[3] = {fabs(u[0]) < 0.9 ? 1.0 : 0.0, fabs(u[0]) < 0.9 ? 0.0 : 1.0, 0.0};
  Geo3d_Cross_Product(u[0], u[1], u[2], helper[0], helper[1], helper[2], &e1[0], &e1[1], &e1[2]);
  const double n1 = sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (int k = 0; k < 3; ++k) {
    e1[k] /= n1;
  }
  Geo3d_Cross_Product(u[0], u[1], u[2], e1[0], e1[1], e1[2], &e2[0], &e2[1], &e2[2]);
}

/* Point `a` of band `band` (1 or 2) of a segment's ring, `radius` from its centre `c` in the plane
   of `e1` and `e2`: the second band's points lie halfway between the first's. */
static void ring_point(const double *c, const double *e1, const double *e2, double radius, int band, int a,
                       double *p)
{
  const double angle = (a + 0.5 * (band - 1)) * (6.283185307179586 / RING_POINTS);
  const double cs = radius * cos(angle), sn = radius * sin(angle);
  for (int i = 0; i < 3; ++i) {
    p[i] = c[i] + cs * e1[i] + sn * e2[i];
  }
}

/* The median of the signal (axis_mean) at the 2 RING_POINTS points of a segment's ring (see
   contrast_beside) moved `scale` times as far from its axis; -1 when fewer than `least` of them lie
   in the stack. */
static double ring_median(const Local_Neuroseg *seg, const Stack *signal, double z_scale, double scale, int least)
{
  double c[3], u[3], e1[3], e2[3];
  cross_frame(seg, c, u, e1, e2);
  const double r = mid_radius(seg);
  double ring[2 * RING_POINTS];
  int n = 0;
  for (int band = 1; band <= 2; ++band) {
    const double radius = scale * (r + band * RING_GAP);
    for (int a = 0; a < RING_POINTS; ++a) {
      double p[3];
      ring_point(c, e1, e2, radius, band, a, p);
      const double v = axis_mean(signal, p, u, z_scale);
      if (v >= 0.0) {
        ring[n++] = v;
      }
    }
  }
  if (n < least) {
    return -1.0;
  }
  qsort(ring, (size_t)n, sizeof ring[0], by_value);
  return n % 2 == 1 ? ring[n / 2] : 0.5 * (ring[n / 2 - 1] + ring[n / 2]);
}

/* The contrast of a segment (chain coordinates) over the background beside it into `*contrast`,
   and the contrast that stands RING_SIGMAS spreads over that background into `*least`; returns 0
   when too little of the segment's ring lies in the stack to tell. `line` gets the single voxels,
   and `*dome`, unless `dome` is null, the ring's rise over the same ring twice as far out as a
   share of the axis' rise over that (NAN where fewer than 4 of its 16 points lie in the stack or
   the axis stands no higher; below 0 where the ring lies lower than the far ring). A glow's chains
   run across z, so their far ring reaches past the stack's top and bottom faces and its points to
   either side in the planes are what is left: a neurite's far ring is background on every side,
   and a glow, at least as deep as it is wide, falls off across the planes no slower than along z,
   so those points read its flank no higher than the whole ring would. */
static int contrast_beside(const Local_Neuroseg *seg, const Stack *signal, double z_scale, double *contrast,
                           double *least, Line_Sample *line, double *dome)
{
  double c[3], u[3], e1[3], e2[3];
  cross_frame(seg, c, u, e1, e2);
  const double at = axis_mean(signal, c, u, z_scale);
  if (at < 0.0) {
    return 0;
  }
  const double r = mid_radius(seg);
  double ring[2 * RING_POINTS], single[2 * RING_POINTS * AXIS_VOXELS];
  int n = 0, nsingle = 0;
  for (int band = 1; band <= 2; ++band) {
    const double radius = (r > 0.0 ? r : 0.0) + band * RING_GAP;
    for (int a = 0; a < RING_POINTS; ++a) {
      double p[3];
      ring_point(c, e1, e2, radius, band, a, p);
      const double v = axis_mean(signal, p, u, z_scale);
      if (v >= 0.0) {
        ring[n++] = v;
      }
      for (int t = -1; t <= 1; ++t) {
        const double q[3] = {p[0] + t * u[0], p[1] + t * u[1], p[2] + t * u[2]};
        const double w = voxel_value(signal, q, z_scale);
        if (w >= 0.0) {
          single[nsingle++] = w;
        }
      }
    }
  }
  if (n < RING_POINTS) {
    return 0;
  }
  qsort(ring, (size_t)n, sizeof ring[0], by_value);
  const double median = n % 2 == 1 ? ring[n / 2] : 0.5 * (ring[n / 2 - 1] + ring[n / 2]);
  const double spread = (median - ring[n / 4]) / QUARTILE_SIGMA;
  *least = RING_SIGMAS * (spread > RING_FLOOR ? spread : RING_FLOOR);
  *contrast = at - median;
  if (dome != NULL) {
    /* The ring's rise over the ring twice as far out, as a share of the axis' rise over it. */
    const double far = ring_median(seg, signal, z_scale, 2.0, RING_POINTS / 2);
    *dome = far >= 0.0 && at > far ? (median - far) / (at - far) : NAN;
  }
  qsort(single, (size_t)nsingle, sizeof single[0], by_value);
  line->ring_top = (float)single[(int)(LINE_QUANTILE * (nsingle - 1))];
  line->naxis = 0;
  for (int t = -1; t <= 1; ++t) {
    const double q[3] = {c[0] + t * u[0], c[1] + t * u[1], c[2] + t * u[2]};
    const double w = voxel_value(signal, q, z_scale);
    if (w >= 0.0) {
      line->axis[line->naxis++] = (float)w;
    }
  }
  return 1;
}

/* Cuts out of `chain` the runs of OFF_RUN or more segments marked in `off`, and such runs of any
   length at its ends (the tracer went on through the haze beside or beyond the neurite); the
   pieces of at least MIN_SLICES slices go to `list`. Takes the chain over. */
#define OFF_RUN 4

static void split_runs(Locseg_Chain *chain, const char *off, Chain_List *list)
{
  const int n = Locseg_Chain_Length(chain);
  /* From the tail, so that the indices before a cut stay valid. */
  int end = n; /* segments end .. are already handled */
  for (int i = n - 1; i >= -1; --i) {
    if (i >= 0 && off[i]) {
      continue;
    }
    /* Segments i + 1 .. j - 1 are a run off the neurite, j the first segment after it. */
    int j = i + 1;
    while (j < end && off[j]) {
      ++j;
    }
    if (j - (i + 1) >= OFF_RUN || (i < 0 && j > 0) || (j == end && j > i + 1)) {
      if (j < end) {
        Locseg_Chain *tail = Locseg_Chain_Break_Between(chain, j - 1, j - 1);
        if (Locseg_Chain_Length(tail) + 1 >= MIN_SLICES) {
          push_chain(list, tail);
        } else {
          Kill_Locseg_Chain(tail);
        }
      }
      if (i >= 0) {
        Kill_Locseg_Chain(Locseg_Chain_Break_Between(chain, i, i));
      } else {
        Kill_Locseg_Chain(chain);
        chain = NULL;
      }
      end = i + 1;
    }
  }
  if (chain != NULL) {
    if (Locseg_Chain_Length(chain) + 1 >= MIN_SLICES) {
      push_chain(list, chain);
    } else {
      Kill_Locseg_Chain(chain);
    }
  }
}

/* Whether the segments lo .. hi of `line` carry a line: the median of their axis voxels over the
   median of their rings' tops. Segments whose ring the stack cuts off (naxis 0) are left out;
   with none left the stretch carries none: a fit too wide for its ring to lie in the stack is as
   likely noise by the stack's face as a neurite, and a neurite there is lit by its neighbours. */
static int carries_line(const Line_Sample *line, int lo, int hi)
{
  float axis[AXIS_VOXELS * (2 * LINE_SPAN + 1)], top[2 * LINE_SPAN + 1];
  int na = 0, nt = 0;
  for (int j = lo; j <= hi; ++j) {
    for (int e = 0; e < line[j].naxis; ++e) {
      axis[na++] = line[j].axis[e];
    }
    if (line[j].naxis > 0) {
      top[nt++] = line[j].ring_top;
    }
  }
  if (nt == 0) {
    return 0;
  }
  qsort(axis, (size_t)na, sizeof axis[0], by_float);
  qsort(top, (size_t)nt, sizeof top[0], by_float);
  return axis[(na - 1) / 2] > top[nt / 2];
}

/* 1 when point p (chain coordinates) lies within JOIN_GAP units plus a segment's middle radius of
   the centre of a segment of a chain of `all` other than its c-th, and `extra` units more: near
   that chain's surface where its segments are short. */
static int touches_other_by(const Chain_List *all, int c, const double *p, double extra)
{
  for (int o = 0; o < all->n; ++o) {
    if (o == c) {
      continue;
    }
    const int m = Locseg_Chain_Length(all->at[o]);
    for (int q = 0; q < m; ++q) {
      const Local_Neuroseg *seg = Locseg_Chain_Peek_Seg_At(all->at[o], q);
      double centre[3];
      Local_Neuroseg_Center(seg, centre);
      if (Geo3d_Dist(p[0], p[1], p[2], centre[0], centre[1], centre[2]) <= mid_radius(seg) + JOIN_GAP + extra) {
        return 1;
      }
    }
  }
  return 0;
}

static int touches_other(const Chain_List *all, int c, const double *p) { return touches_other_by(all, c, p, 0.0); }

/* `bridged` (n bytes): the marks of `off` with a single marked segment between lit ones taken
   back, so that it does not end a lit stretch. */
static void bridge_single_marks(const char *off, int n, char *bridged)
{
  for (int i = 0; i < n; ++i) {
    bridged[i] = off[i] && !(i > 0 && i < n - 1 && !off[i - 1] && !off[i + 1]);
  }
}

/* The last segment of the lit stretch of `bridged` that begins at segment i. */
static int lit_stretch_end(const char *bridged, int n, int i)
{
  int j = i;
  while (j + 1 < n && !bridged[j + 1]) {
    ++j;
  }
  return j;
}

/* Marks in `off` the lit stretches of the c-th chain of `all` (segments not marked) that span less
   than LINE_LENGTH units between their first and last segment centres and end on a marked segment
   on at least one side (a chain lit from end to end is left as it is), and those, whole chains
   too, that span less than LINE_WIDTHS times the median of their segments' diameters (`radius`,
   one a segment) with neither end at the stack's faces nor touching another chain. A single
   marked segment between lit ones does not end a stretch (`bridged`, n bytes, and `sorted`, n
   numbers, are scratch). */
static void mark_short_lit(const Chain_List *all, int c, char *off, char *bridged, const double *radius,
                           double *sorted, const Stack *signal, double z_scale)
{
  Locseg_Chain *chain = all->at[c];
  const int n = Locseg_Chain_Length(chain);
  bridge_single_marks(off, n, bridged);
  for (int i = 0; i < n;) {
    if (bridged[i]) {
      ++i;
      continue;
    }
    const int j = lit_stretch_end(bridged, n, i);
    double a[3], b[3];
    Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, i), a);
    Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, j), b);
    const double span = Geo3d_Dist(a[0], a[1], a[2], b[0], b[1], b[2]);
    int cut = (i > 0 || j < n - 1) && span < LINE_LENGTH;
    if (!cut) {
      memcpy(sorted, radius + i, sizeof(double) * (size_t)(j - i + 1));
      qsort(sorted, (size_t)(j - i + 1), sizeof(double), by_value);
      cut = span < LINE_WIDTHS * 2.0 * sorted[(j - i) / 2] && !at_faces(a, signal, z_scale) &&
            !at_faces(b, signal, z_scale) && !touches_other(all, c, a) && !touches_other(all, c, b);
    }
    if (cut) {
      memset(off + i, 1, (size_t)(j - i + 1));
    }
    i = j + 1;
  }
}

/* A lit island of a chain (a lit stretch with unlit ones on both sides along it, a single unlit
   segment between lit ones bridged) is a patch the tracer passed through, not a neurite it followed,
   when it is lit for less than ISLAND_WIDTHS of its segments' median diameter, touches no other
   chain at either end and stands alone in the background: on one side at least the chain's axis
   falls back towards the background beside the island, to less than ISLAND_FLANK of the island's
   rise over it (the mean of the axes of the ISLAND_FLANK_SEGMENTS segments beyond that end); unless it
   stands ISLAND_RISE times as far over that background as the brighter voxels of the background
   do. A patch of raised haze (a few voxels where the rate of a speckle haze is several times the
   field's) is a blob about as long as it is wide: a chain that runs on from a neurite's tip through
   the haze, or one traced from a seed in the patch, is lit over the patch for a length of one or
   two of the widths it was fitted with there, runs through the haze on either side, and its light
   over the background beside it is that of the haze itself, a few times the haze's own scatter
   (the ring's LINE_QUANTILE quantile over its median, of the single voxels contrast_beside reads).
   A neurite is lit for many times its width; where a chain sees only a short stretch of one
   between dark ones (a neurite running steeply along z, lit over a few planes), its light stands
   far over anything the background beside it holds; where neurites crowd around a chain, its
   stretches beside a lit one are unlit for the crowd around them, not for want of light on the
   axis, which stays about as bright as the island on both sides (a faint patch's edge may lift
   one side of the haze beside it that far, seldom both). An island that ends by another chain is a
   stretch between branch points or a neurite the chain crosses, which other rules judge.
   A lit stretch that runs to one of the chain's ends, with an unlit stretch on its other side, is
   judged as an island is, by the side it has, where a sparse haze lies beside it (see
   lit_like_patch): a chain traced from a seed in a patch runs through the patch to its end and on
   into the haze on the patch's other side only (below the automatic threshold the foreground takes
   in the patches and their seeds). The field's faces do not spare it: the chain's own unlit
   stretch shows it was not cut short there. With one side to read, the patch's haze is not asked
   to fall back as far as an island's: the haze beyond a patch is often raised still, to half or
   more of the patch's rise (0.5 to 0.8 on the zoo's speckle stacks), where a neurite in a crowd
   stays about as bright as its lit stretch. END_FLANK is set between those figures, not read
   from the image. */
#define ISLAND_WIDTHS 3.0
#define ISLAND_RISE 6.0
#define ISLAND_FLANK 0.5
#define END_FLANK 0.9
#define ISLAND_FLANK_SEGMENTS 3

/* The mean of the signal on segment q's axis (the voxels contrast_beside reads) into `*axis` and
   its contrast over its ring's median into `*contrast`, its ring's LINE_QUANTILE quantile into
   `*top`; 0 when too little of its ring lies in the stack to tell. */
static int axis_light(Locseg_Chain *chain, int q, const Stack *signal, double z_scale, double *axis,
                      double *contrast, double *top)
{
  double least = 0.0;
  Line_Sample line;
  if (!contrast_beside(Locseg_Chain_Peek_Seg_At(chain, q), signal, z_scale, contrast, &least, &line, NULL) ||
      line.naxis == 0) {
    return 0;
  }
  double sum = 0.0;
  for (int e = 0; e < line.naxis; ++e) {
    sum += line.axis[e];
  }
  *axis = sum / line.naxis;
  *top = line.ring_top;
  return 1;
}

static double median_of(double *v, int n)
{
  qsort(v, (size_t)n, sizeof(double), by_value);
  return v[n / 2];
}

/* 1 when the island lo .. hi of `chain` (n segments, 0 < lo or hi < n - 1) shows a patch rather
   than a line (see ISLAND_WIDTHS), judged by its light alone: its rise over the background beside
   it (the median of its rings), the scatter of that background's brighter voxels and the axis on
   either side, each the median or mean over its segments. A side whose segments lie outside the
   stack tells nothing, and an island none of whose segments, or neither of whose sides, can be
   read is kept: the rule cuts only on what it measured. `scratch` holds 3 (hi - lo + 1)
   numbers. */
static int lit_like_patch(Locseg_Chain *chain, int n, int lo, int hi, const Stack *signal, double z_scale,
                          double *scratch)
{
  const int m = hi - lo + 1;
  double *rise = scratch, *scatter = scratch + m, *ground = scratch + 2 * m;
  int k = 0;
  for (int q = lo; q <= hi; ++q) {
    double axis = 0.0, contrast = 0.0, top = 0.0;
    if (axis_light(chain, q, signal, z_scale, &axis, &contrast, &top)) {
      rise[k] = contrast;
      ground[k] = axis - contrast;
      scatter[k] = top - ground[k];
      ++k;
    }
  }
  if (k == 0) {
    return 0;
  }
  const double up = median_of(rise, k), spread = median_of(scatter, k), level = median_of(ground, k);
  if (up >= ISLAND_RISE * spread) {
    return 0;
  }
  const int at_end = lo == 0 || hi == n - 1;
  int bright = 0, measured = 0;
  for (int side = -1; side <= 1; side += 2) {
    double sum = 0.0, base = 0.0, high = 0.0;
    int count = 0;
    for (int t = 1; t <= ISLAND_FLANK_SEGMENTS; ++t) {
      const int q = side < 0 ? lo - t : hi + t;
      double axis = 0.0, contrast = 0.0, top = 0.0;
      if (q >= 0 && q < n && axis_light(chain, q, signal, z_scale, &axis, &contrast, &top)) {
        sum += axis;
        base += axis - contrast;
        high += top - (axis - contrast);
        ++count;
      }
    }
    /* A stretch at the chain's end is judged only where a sparse haze lies beside it or beside
       the chain on its unlit side: a background whose typical voxel (the rings' median) lies under
       the scatter of its brighter voxels. Over a lit background (a camera's offset, noise over a
       level) the typical voxel stands far over that scatter on both sides; a dim neurite's end
       stretch rises there no more over the scatter than a patch does, and such a background makes
       no patches of raised haze. */
    if (count > 0 && at_end && base >= high && level >= spread) {
      continue;
    }
    if (count > 0) {
      ++measured;
      bright += sum / count - level >= (at_end ? END_FLANK : ISLAND_FLANK) * up;
    }
  }
  return bright < measured;
}

/* Marks in `off` the lit islands of the c-th chain of `all`, and its lit stretches that run to one
   of its ends, that show a patch rather than a line (see ISLAND_WIDTHS); a chain lit from end to
   end is left as it is. `bridged` (n bytes) and `sorted` (3 n numbers) are scratch; `radius` holds
   the segments' middle radii. */
static void mark_lit_patches(const Chain_List *all, int c, char *off, char *bridged, const double *radius,
                             double *sorted, const Stack *signal, double z_scale)
{
  Locseg_Chain *chain = all->at[c];
  const int n = Locseg_Chain_Length(chain);
  bridge_single_marks(off, n, bridged);
  for (int i = 0; i < n;) {
    if (bridged[i]) {
      ++i;
      continue;
    }
    const int j = lit_stretch_end(bridged, n, i);
    if (i > 0 || j < n - 1) {
      double a[3], b[3];
      Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, i), a);
      Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, j), b);
      const double span = Geo3d_Dist(a[0], a[1], a[2], b[0], b[1], b[2]);
      memcpy(sorted, radius + i, sizeof(double) * (size_t)(j - i + 1));
      /* Where the stretch ends at the chain's end, from that end's surface: a branch's chain may
         stop a little short of the neurite it leaves. */
      if (span < ISLAND_WIDTHS * 2.0 * median_of(sorted, j - i + 1) &&
          !touches_other_by(all, c, a, i == 0 ? radius[i] : 0.0) &&
          !touches_other_by(all, c, b, j == n - 1 ? radius[j] : 0.0) &&
          lit_like_patch(chain, n, i, j, signal, z_scale, sorted)) {
        memset(off + i, 1, (size_t)(j - i + 1));
      }
    }
    i = j + 1;
  }
}

/* The median of the dome shares (see contrast_beside) of segments lo .. hi that could be read (not
   NAN), or -1 when fewer than DOME_READ could: a segment or two do not make a dome (a dim segment in
   noise, whose axis stands no higher than its far ring, is not read). `scratch` holds hi - lo + 1
   numbers. */
#define DOME_READ 3

static double stretch_dome(const double *share, int lo, int hi, double *scratch)
{
  int m = 0;
  for (int j = lo; j <= hi; ++j) {
    if (!isnan(share[j])) {
      scratch[m++] = share[j];
    }
  }
  return m >= DOME_READ ? median_of(scratch, m) : -1.0;
}

/* Whether `chain` has a segment whose radius (mid_radius) exceeds `dome_radius`: only such a chain
   could lie on a glow's dome (see DOME_WIDTHS). */
static int could_be_dome(Locseg_Chain *chain, double dome_radius)
{
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain)) {
    if (mid_radius(seg) > dome_radius) {
      return 1;
    }
  }
  return 0;
}

/* What each segment of a chain shows (contrast_beside): its line sample, whether it is dark by the
   first rule, and its dome share (NAN where it cannot be read, and on segments no thicker than
   `dome_radius`, see DOME_WIDTHS). */
static void read_segments(Locseg_Chain *chain, const Stack *signal, double z_scale, Line_Sample *line, char *dark,
                          double *share, double dome_radius)
{
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  int k = 0;
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain), ++k) {
    double contrast = 0.0, least = 0.0;
    /* A segment whose ring the stack cuts off is judged by the stretch around it alone. */
    share[k] = NAN;
    double *dome = mid_radius(seg) > dome_radius ? &share[k] : NULL;
    if (!contrast_beside(seg, signal, z_scale, &contrast, &least, &line[k], dome)) {
      line[k].naxis = 0;
      dark[k] = 0;
      share[k] = NAN;
    } else {
      dark[k] = !(contrast > least);
    }
  }
}

/* Whether segment i of a chain of n lies on a dome: the median dome share of the segments within
   LINE_SPAN of it is DOME_SHARE or more. `scratch` holds 2 LINE_SPAN + 1 numbers. */
static int on_dome(const double *share, int n, int i, double *scratch)
{
  const int lo = i - LINE_SPAN > 0 ? i - LINE_SPAN : 0, hi = i + LINE_SPAN < n - 1 ? i + LINE_SPAN : n - 1;
  return stretch_dome(share, lo, hi, scratch) >= DOME_SHARE;
}

/* The chains of `traced` (taken over), their runs that show no neurite cut out, into `list`; the
   domes are read on chains with a segment thicker than `dome_radius` (could_be_dome). */
static void cut_off_neurite(Chain_List *traced, const Stack *signal, double z_scale, double dome_radius,
                            Chain_List *list)
{
  long total = 0;
  for (int c = 0; c < traced->n; ++c) {
    total += Locseg_Chain_Length(traced->at[c]);
  }
  Line_Sample *line = malloc(sizeof(Line_Sample) * (size_t)(total + 1));
  char *off = malloc((size_t)(total + 1));
  char *dark = malloc((size_t)(total + 1));
  /* The segments' radii, then scratch of three numbers a segment. */
  double *radius = malloc(sizeof(double) * 4 * (size_t)(total + 1));
  /* The segments' dome shares, then scratch for their medians. */
  double *share = malloc(sizeof(double) * ((size_t)total + 2 * LINE_SPAN + 2));
  if (line == NULL || off == NULL || dark == NULL || radius == NULL || share == NULL) {
    fail("out of memory");
  }
  long k = 0;
  for (int c = 0; c < traced->n; ++c) {
    Locseg_Chain *chain = traced->at[c];
    const int n = Locseg_Chain_Length(chain);
    const long first = k;
    Locseg_Chain_Iterator_Start(chain, DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain)) {
      radius[k++] = mid_radius(seg);
    }
    read_segments(chain, signal, z_scale, line + first, dark + first, share + first, dome_radius);
    for (int i = 0; i < n; ++i) {
      const int lo = i - LINE_SPAN > 0 ? i - LINE_SPAN : 0, hi = i + LINE_SPAN < n - 1 ? i + LINE_SPAN : n - 1;
      off[first + i] = dark[first + i] || !carries_line(line + first, lo, hi) ||
                       on_dome(share + first, n, i, share + total + 1);
    }
    mark_short_lit(traced, c, off + first, dark + first, radius + first, radius + total + 1, signal, z_scale);
    mark_lit_patches(traced, c, off + first, dark + first, radius + first, radius + total + 1, signal, z_scale);
  }
  /* Cut once every chain is marked: a stretch's ends are judged against the chains as traced. */
  k = 0;
  for (int c = 0; c < traced->n; ++c) {
    const int n = Locseg_Chain_Length(traced->at[c]);
    split_runs(traced->at[c], off + k, list);
    k += n;
  }
  free(line);
  free(off);
  free(dark);
  free(radius);
  free(share);
  free(traced->at);
  traced->at = NULL;
  traced->n = traced->size = 0;
}

/* `*claimed`, made when first asked for as a copy of the trace mask. */
static Stack *claimed_stack(Stack **claimed, const Stack *trace_mask)
{
  if (*claimed == NULL) {
    *claimed = Copy_Stack(trace_mask);
  }
  return *claimed;
}

/* Draws segment `seg` into `*claimed` (made when first needed) and, when it `claims` its voxels,
   into the trace mask: as KEPT_MARK for a chain that is `kept`, as DROPPED_MARK on the unmarked
   voxels for one that is not. */
static void label_claim(const Local_Neuroseg *seg, int claims, int kept, Stack *trace_mask, Stack **claimed,
                        double z_scale)
{
  if (claims) {
    Local_Neuroseg_Label_G(seg, trace_mask, kept ? -1 : 0, kept ? KEPT_MARK : DROPPED_MARK, z_scale);
  }
  if (!claims || *claimed != NULL) {
    Local_Neuroseg_Label_G(seg, claimed_stack(claimed, trace_mask), -1, 1, z_scale);
  }
}

/* Marks in `unclaimed` the segments of `chain` (n of them) that lie on a dome (on_dome) in runs
   the judge cuts whatever else it finds: OFF_RUN or more such segments, or such a run at either
   end (see split_runs); none on a chain no thicker than `dome_radius` (could_be_dome). `line`, `dark`
   and `share` are scratch of n entries, `scratch` of 2 LINE_SPAN + 1 numbers. */
static void mark_unclaimed(Locseg_Chain *chain, int n, const Stack *signal, double z_scale, double dome_radius,
                           Line_Sample *line, char *dark, double *share, double *scratch, char *unclaimed)
{
  if (!could_be_dome(chain, dome_radius)) {
    memset(unclaimed, 0, (size_t)n);
    return;
  }
  read_segments(chain, signal, z_scale, line, dark, share, dome_radius);
  /* The judge sees the chain without the end segments beyond the stack's faces (trim_outside):
     the runs are those of the chain it sees, and an end segment so dropped goes with the end of
     that chain. */
  int head, tail;
  outside_ends(chain, signal, z_scale, &head, &tail);
  const int m = n - head - tail;
  for (int i = 0; i < m; ++i) {
    unclaimed[head + i] = (char)on_dome(share + head, m, i, scratch);
  }
  for (int i = head; i < n - tail;) {
    if (!unclaimed[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n - tail && unclaimed[j]) {
      ++j;
    }
    if (j - i < OFF_RUN && i > head && j < n - tail) {
      memset(unclaimed + i, 0, (size_t)(j - i));
    }
    i = j;
  }
  memset(unclaimed, unclaimed[head], (size_t)head);
  memset(unclaimed + n - tail, unclaimed[n - tail - 1], (size_t)tail);
}

/* ---- A stem between a neurite and a fork ----
   A chain of the reseeding rounds needs MIN_SLICES slices outside the trace mask grown by
   RESEED_MARGIN. A short stem that joins a neurite to a fork further out, where its two branches
   were traced as one chain turning there, lies between two traced chains and loses its slices to
   both of their margins, where a branch leaving one chain loses them at one end: a stem of 9 px
   keeps 3. So a chain with one slice fewer outside is kept when both its ends stop on traced
   chains (touches_other) and at one of them the chain it stops on turns by more than FORK_TURN
   within FORK_SPAN units either side of its segment nearest the end: two neurites leave that
   point, and the chain is the third. A chain bridging two neighbours where they pass each other
   stops on neurites that run on straight. The turn is asked well beyond a chain's wander in
   noise: over smoothed read noise, chains that bend 45 to 60 degrees are common, where the stems'
   forks turn by 98 and 107 degrees. */
#define FORK_SPAN 5.0
#define FORK_TURN 1.0471975511965976

/* The centre of the segment of `chain` FORK_SPAN units (as the crow flies) from segment q's
   centre c, towards the head (step -1) or the tail (step 1); 0 when the chain ends sooner. */
static int fork_arm(Locseg_Chain *chain, int q, int step, const double *c, double *out)
{
  const int m = Locseg_Chain_Length(chain);
  for (int k = q + step; k >= 0 && k < m; k += step) {
    Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, k), out);
    if (Geo3d_Dist(out[0], out[1], out[2], c[0], c[1], c[2]) >= FORK_SPAN) {
      return 1;
    }
  }
  return 0;
}

/* The segment of `all` whose centre lies nearest p within a touch of it (touches_other), as its
   chain o and index q; 0 when none touches. */
static int nearest_touch(const Chain_List *all, const double *p, int *o, int *q)
{
  double best = INFINITY;
  *o = -1;
  for (int c = 0; c < all->n; ++c) {
    const int m = Locseg_Chain_Length(all->at[c]);
    for (int k = 0; k < m; ++k) {
      const Local_Neuroseg *seg = Locseg_Chain_Peek_Seg_At(all->at[c], k);
      double centre[3];
      Local_Neuroseg_Center(seg, centre);
      const double d = Geo3d_Dist(p[0], p[1], p[2], centre[0], centre[1], centre[2]);
      if (d <= mid_radius(seg) + JOIN_GAP && d < best) {
        best = d;
        *o = c;
        *q = k;
      }
    }
  }
  return *o >= 0;
}

/* 1 when `chain` turns at its segment q by more than FORK_TURN. */
static int turns_at(Locseg_Chain *chain, int q)
{
  double centre[3], before[3], after[3];
  Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, q), centre);
  if (!fork_arm(chain, q, -1, centre, before) || !fork_arm(chain, q, 1, centre, after)) {
    return 0;
  }
  double in = 0.0, out = 0.0, both = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double u = centre[k] - before[k], v = after[k] - centre[k];
    in += u * u;
    out += v * v;
    both += u * v;
  }
  return both < cos(FORK_TURN) * sqrt(in * out);
}

/* 1 when a chain of the reseeding rounds with `outside` slices outside the grown trace mask is a
   stem between a neurite and a fork (above): both its ends touch chains of `all`, and the one
   nearest either end turns there. */
static int fork_stem(const Chain_List *all, Locseg_Chain *chain, int first, int last, int outside)
{
  if (outside != MIN_SLICES - 1) {
    return 0;
  }
  double head[3], tail[3];
  Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, first), head);
  Local_Neuroseg_Top(Locseg_Chain_Peek_Seg_At(chain, last), tail);
  int ho, hq, to, tq;
  return nearest_touch(all, head, &ho, &hq) && nearest_touch(all, tail, &to, &tq) &&
         (turns_at(all->at[ho], hq) || turns_at(all->at[to], tq));
}

/* Traces the kept seeds of `fits`, best first, into `list`; a seed inside an earlier chain is
   skipped. A chain's segments are drawn into the trace mask, which stops later chains, save those
   on a dome that the judge will cut (mark_unclaimed): the levelled glow of a cell out of focus is
   a wide smooth dome, fitted as a "neurite" as thick as the glow, and a neurite that runs through
   the glow's brightest part was stopped at the glow chain's mark, leaving the stretch inside
   untraced once the judge cut the glow's chain. Those segments go to `*claimed` alone, which holds
   every chain's segments (made when the first such segment comes; until then the trace mask holds
   them all): a seed there gives the same glow again and is skipped, and the foreground they cover
   is not seeded again. A chain that is not kept (too short, or lying on traced chains) is drawn
   all the same (its seed is not tried again, and later chains stop at its mark), but only kept
   chains' marks (KEPT_MARK) count against a chain of the reseeding rounds (`taken`, grown): a
   dropped chain's mark lies on a stretch that no chain traced, and a later chain that runs over it
   traces that stretch for the first time (a dim branch whose first seeds gave chains of 3 slices,
   stopped at brighter chains, and whose next chain, of 6 slices between their marks, was dropped
   as lying on traced chains). */
static void trace_seeds(Trace_Workspace *tw, Stack **claimed, const Seed_Fits *fits, Stack *signal, double z_scale,
                        double dome_radius, const Stack *taken, Chain_List *list)
{
  struct {
    Line_Sample *line;
    double *share;
    char *flags;
  } marks = {NULL, NULL, NULL};
  int room = 0;
  for (int k = 0; k < fits->kept; ++k) {
    progress("tracing", k, fits->kept);
    const int i = fits->ranked[k].index;
    const double *p = fits->seeds->points[i];
    if (voxel_at(*claimed != NULL ? *claimed : tw->trace_mask, p[0], p[1], p[2]) > 0) {
      continue;
    }
    Local_Neuroseg *seg = &fits->segs[i];
    Local_Neuroseg_Plane *plane = Local_Neuroseg_To_Plane(seg, (seg->seg.h - 1.0) / 2.0, NULL);
    if (plane == NULL) {
      continue;
    }
    Locnp_Chain *slices = Locnp_Chain_Trace_Init(signal, z_scale, plane, NULL);
    Trace_Workspace_Set_Trace_Status(tw, TRACE_NORMAL, TRACE_NORMAL);
    Trace_Locnp(signal, z_scale, slices, tw);
    for (int round = 0; round < 64; ++round) {
      const int head = tw->trace_status[0] == TRACE_LOW_SCORE && skip_weak(slices, 0, signal, tw, z_scale);
      const int tail = tw->trace_status[1] == TRACE_LOW_SCORE && skip_weak(slices, 1, signal, tw, z_scale);
      if (!head && !tail) {
        break;
      }
      Trace_Workspace_Set_Trace_Status(tw, head ? TRACE_NORMAL : tw->trace_status[0],
                                       tail ? TRACE_NORMAL : tw->trace_status[1]);
      Trace_Locnp(signal, z_scale, slices, tw);
    }
    const int new_slices = taken == NULL ? MIN_SLICES : slices_outside(slices, taken, z_scale);
    Locseg_Chain *chain = Locnp_Chain_To_Locseg_Chain(slices);
    Kill_Locnp_Chain(slices);
    const int n = Locseg_Chain_Length(chain);
    int head = 0, tail = 0;
    outside_ends(chain, signal, z_scale, &head, &tail);
    /* n slices make n - 1 segments; a chain needs MIN_SLICES slices once the segments beyond the
       faces are dropped (trim_outside), and as many outside what `taken` marks (one fewer for a
       stem to a fork). */
    const int keep = n - head - tail + 1 >= MIN_SLICES &&
                     (new_slices >= MIN_SLICES || fork_stem(list, chain, head, n - 1 - tail, new_slices));
    if (n > room) {
      room = 2 * n;
      free(marks.line);
      free(marks.share);
      free(marks.flags);
      marks.line = malloc(sizeof(Line_Sample) * (size_t)room);
      marks.share = malloc(sizeof(double) * ((size_t)room + 2 * LINE_SPAN + 1));
      marks.flags = malloc(2 * (size_t)room);
      if (marks.line == NULL || marks.share == NULL || marks.flags == NULL) {
        fail("out of memory");
      }
    }
    char *unclaimed = marks.flags + room;
    mark_unclaimed(chain, n, signal, z_scale, dome_radius, marks.line, marks.flags, marks.share, marks.share + room,
                   unclaimed);
    /* The seed's own segment covers the seed even where the chain is short; it claims what the
       chain's segment nearest it claims. */
    double at[3], near = -1.0;
    int seed_claims = 1;
    Local_Neuroseg_Center(seg, at);
    Locseg_Chain_Iterator_Start(chain, DL_HEAD);
    int q = 0;
    for (Local_Neuroseg *s = Locseg_Chain_Next_Seg(chain); s != NULL; s = Locseg_Chain_Next_Seg(chain), ++q) {
      label_claim(s, !unclaimed[q], keep, tw->trace_mask, claimed, z_scale);
      double c[3];
      Local_Neuroseg_Center(s, c);
      const double d = Geo3d_Dist(c[0], c[1], c[2], at[0], at[1], at[2]);
      if (near < 0.0 || d < near) {
        near = d;
        seed_claims = !unclaimed[q];
      }
    }
    label_claim(seg, seed_claims, keep, tw->trace_mask, claimed, z_scale);
    chain = trim_outside(chain, signal, z_scale);
    if (!keep) {
      Kill_Locseg_Chain(chain);
      continue;
    }
    push_chain(list, chain);
  }
  progress("tracing", fits->kept, fits->kept);
  free(marks.line);
  free(marks.share);
  free(marks.flags);
}

/* Plane `in` of a GREY stack of marks grown by g voxels along x into `x_grown`, then along y into
   `out`; ORs of shifted rows, so that the loops vectorise. */
static void grow_plane(const vq_uint8 *in, vq_uint8 *x_grown, vq_uint8 *out, long w, long h, long g)
{
  for (long y = 0; y < h; ++y) {
    const vq_uint8 *r = in + y * w;
    vq_uint8 *o = x_grown + y * w;
    memcpy(o, r, (size_t)w);
    for (long k = 1; k <= g && k < w; ++k) {
      for (long x = k; x < w; ++x) {
        o[x] |= r[x - k];
      }
      for (long x = 0; x < w - k; ++x) {
        o[x] |= r[x + k];
      }
    }
  }
  for (long y = 0; y < h; ++y) {
    vq_uint8 *o = out + y * w;
    memcpy(o, x_grown + y * w, (size_t)w);
    for (long k = y - g < 0 ? 0 : y - g; k <= y + g && k < h; ++k) {
      if (k == y) {
        continue;
      }
      const vq_uint8 *r = x_grown + k * w;
      for (long x = 0; x < w; ++x) {
        o[x] |= r[x];
      }
    }
  }
}

/* The marks of a GREY stack grown by `grow` voxels along x, y and z (a cube of side
   2 grow + 1), from `from` into `to`: each plane grown in x and y into a ring of 2 grow + 1
   planes, each output plane the OR of the ring's planes within `grow` of it, written once. */
static void grow_cube(const Stack *from, Stack *to, int grow)
{
  const long w = from->width, h = from->height, d = from->depth, plane = w * h, g = grow;
  const long slots = 2 * g + 1;
  vq_uint8 *buf = malloc((size_t)(plane > 0 ? plane : 1) * (size_t)(slots + 1));
  if (buf == NULL) {
    fail("out of memory");
  }
  vq_uint8 *x_grown = buf, *ring = buf + plane;
  long ready = 0; /* planes 0 .. ready - 1 are in the ring, plane k in slot k mod slots */
  for (long z = 0; z < d; ++z) {
    const long hi = z + g < d ? z + g : d - 1, lo = z - g < 0 ? 0 : z - g;
    for (; ready <= hi; ++ready) {
      grow_plane(from->array + ready * plane, x_grown, ring + (ready % slots) * plane, w, h, g);
    }
    vq_uint8 *out = to->array + z * plane;
    memcpy(out, ring + (lo % slots) * plane, (size_t)plane);
    for (long k = lo + 1; k <= hi; ++k) {
      const vq_uint8 *src = ring + (k % slots) * plane;
      for (long i = 0; i < plane; ++i) {
        out[i] |= src[i];
      }
    }
  }
  free(buf);
}

/* The foreground that no chain covers, with a margin of `grow` voxels around the chains: where a
   thin branch leaves a thicker neurite, the distance to the background falls all the way from the
   thick neurite to the branch's tip, so the branch holds no maximum of its own, and no seed, until
   the thick neurite is taken out. The margin takes the thick neurite's blur with it. Written into
   `rest`, a GREY stack of the mask's size. */
static void uncovered(const Stack *mask, const Stack *trace_mask, int grow, Stack *rest)
{
  const size_t n = (size_t)mask->width * (size_t)mask->height * (size_t)mask->depth;
  grow_cube(trace_mask, rest, grow);
  const vq_uint8 *m = mask->array;
  vq_uint8 *r = rest->array;
  for (size_t i = 0; i < n; ++i) {
    r[i] = (vq_uint8)((m[i] != 0) & (r[i] == 0));
  }
}

/* The voxels of the seeds fitted so far, as sorted linear indices: a few thousand, where a stack
   of flags would hold a byte per voxel through the seed search. */
typedef struct {
  long *at;
  size_t n, size;
} Voxel_Set;

static long seed_voxel(const Stack *s, const double *p)
{
  const long x = lround(p[0]), y = lround(p[1]), z = lround(p[2]);
  if (x < 0 || y < 0 || z < 0 || x >= s->width || y >= s->height || z >= s->depth) {
    return -1;
  }
  return x + (long)s->width * (y + (long)s->height * z);
}

static int by_index(const void *a, const void *b)
{
  const long p = *(const long *)a, q = *(const long *)b;
  return p < q ? -1 : (p > q ? 1 : 0);
}

static void mark_seeds(Voxel_Set *set, const Stack *s, const Geo3d_Scalar_Field *seeds)
{
  if (set->n + (size_t)seeds->size > set->size) {
    const size_t size = 2 * (set->n + (size_t)seeds->size) + 64;
    long *at = realloc(set->at, sizeof(long) * size);
    if (at == NULL) {
      fail("out of memory");
    }
    set->at = at;
    set->size = size;
  }
  for (int i = 0; i < seeds->size; ++i) {
    const long v = seed_voxel(s, seeds->points[i]);
    if (v >= 0) {
      set->at[set->n++] = v;
    }
  }
  if (set->n > 1) {
    qsort(set->at, set->n, sizeof(long), by_index);
  }
}

static int seed_tried(const Voxel_Set *set, const Stack *s, const double *p)
{
  const long v = seed_voxel(s, p);
  return v >= 0 && set->n > 0 && bsearch(&v, set->at, set->n, sizeof(long), by_index) != NULL;
}

/* Seeds in what the chains leave of the foreground: RESEED_ROUNDS rounds at most, each taking
   out the chains with a margin of RESEED_MARGIN voxels; a seed there is fitted only when its
   signal rises RESEED_SHARE of the way from the local background to the brightest within
   RESEED_REACH voxels across (and a plane up and down): under that it lies in the blur of a
   brighter neurite beside it, which is traced. */
#define RESEED_ROUNDS 2
#define RESEED_MARGIN 1
#define RESEED_SHARE 0.25
#define RESEED_REACH 6

/* The signal around a seed that share_of_peak reads: planes z - 2 .. z + 2, rows and columns
   within RESEED_REACH + 1 of the seed, read once with one choice of the voxel kind; `in` is 0
   beyond the stack's faces. */
#define AROUND (2 * RESEED_REACH + 3)
typedef struct {
  double v[5][AROUND][AROUND];
  char in[5][AROUND][AROUND];
} Around;

static void read_around(const Stack *s, long x, long y, long z, Around *a)
{
  const long x0 = x - RESEED_REACH - 1, y0 = y - RESEED_REACH - 1, z0 = z - 2;
  for (long k = 0; k < 5; ++k) {
    for (long j = 0; j < AROUND; ++j) {
      for (long i = 0; i < AROUND; ++i) {
        const long X = x0 + i, Y = y0 + j, Z = z0 + k;
        a->in[k][j][i] = X >= 0 && Y >= 0 && Z >= 0 && X < s->width && Y < s->height && Z < s->depth;
        a->v[k][j][i] = 0.0;
      }
    }
  }
  const size_t w = (size_t)s->width, h = (size_t)s->height;
#define READ_AROUND(value)                                                                 \
  for (long k = 0; k < 5; ++k) {                                                           \
    for (long j = 0; j < AROUND; ++j) {                                                    \
      for (long i = 0; i < AROUND; ++i) {                                                  \
        if (a->in[k][j][i]) {                                                              \
          const size_t at = (size_t)(x0 + i) + w * ((size_t)(y0 + j) + h * (size_t)(z0 + k)); \
          a->v[k][j][i] = (value);                                                         \
        }                                                                                  \
      }                                                                                    \
    }                                                                                      \
  }
  if (s->kind == GREY) {
    READ_AROUND(s->array[at])
  } else if (s->kind == GREY16) {
    const vq_uint16 *v16 = (const vq_uint16 *)s->array;
    READ_AROUND(v16[at])
  } else {
    READ_AROUND(((void)at, Get_Stack_Pixel(s, (int)(x0 + i), (int)(y0 + j), (int)(z0 + k), 0)))
  }
#undef READ_AROUND
}

/* The mean of the signal over the 3 x 3 x 3 box around voxel (i, j, k) of `a`, the box cut at the
   stack's faces; summed in the order of z, y, x. */
static double box_mean(const Around *a, long i, long j, long k)
{
  double sum = 0.0;
  int n = 0;
  for (long c = k - 1; c <= k + 1; ++c) {
    for (long b = j - 1; b <= j + 1; ++b) {
      for (long e = i - 1; e <= i + 1; ++e) {
        if (a->in[c][b][e]) {
          sum += a->v[c][b][e];
          ++n;
        }
      }
    }
  }
  return n > 0 ? sum / n : 0.0;
}

/* How far the box mean at a seed rises from the dimmest box mean within RESEED_REACH voxels
   across (and a plane up and down), the local background, towards the brightest there: 0 at the
   background, 1 at the peak. */
static double share_of_peak(const Stack *signal, const double *p)
{
  const long x = lround(p[0]), y = lround(p[1]), z = lround(p[2]);
  Around a;
  read_around(signal, x, y, z, &a);
  const long cx = RESEED_REACH + 1, cy = RESEED_REACH + 1, cz = 2;
  const double at = box_mean(&a, cx, cy, cz);
  double peak = at, low = at;
  for (long k = cz - 1; k <= cz + 1; ++k) {
    for (long j = cy - RESEED_REACH; j <= cy + RESEED_REACH; ++j) {
      for (long i = cx - RESEED_REACH; i <= cx + RESEED_REACH; ++i) {
        if (a.in[k][j][i]) {
          const double v = box_mean(&a, i, j, k);
          if (v > peak) {
            peak = v;
          }
          if (v < low) {
            low = v;
          }
        }
      }
    }
  }
  return peak > low ? (at - low) / (peak - low) : 0.0;
}

/* 1 when a seed lies on a crest of its own: its column of the signal peaks within a plane of it
   (not on the blur along z of a neurite further up or down), and in that plane the box mean there
   stands CREST_RATIO times as high over the local background (the least box mean within
   RESEED_REACH, as share_of_peak takes it) as the box means CREST_SIDE voxels to either side, along
   one of four directions. A dim stretch of a beaded axon is such a crest, however bright the bead
   beside it along the axon; the blur beside a brighter neurite rises towards it and is none. */
#define CREST_RATIO 1.5
#define CREST_SIDE 3
static int on_crest(const Stack *signal, const double *p)
{
  const long x = lround(p[0]), y = lround(p[1]), z = lround(p[2]);
  Around a;
  read_around(signal, x, y, z, &a);
  const long cx = RESEED_REACH + 1, cy = RESEED_REACH + 1;
  double column[5];
  for (long k = 0; k < 5; ++k) {
    double sum = 0.0;
    int n = 0;
    for (long j = cy - 1; j <= cy + 1; ++j) {
      for (long i = cx - 1; i <= cx + 1; ++i) {
        if (a.in[k][j][i]) {
          sum += a.v[k][j][i];
          ++n;
        }
      }
    }
    column[k] = n > 0 ? sum / n : 0.0;
  }
  long kp = 1;
  for (long k = 2; k <= 3; ++k) {
    kp = column[k] > column[kp] ? k : kp;
  }
  if (column[0] > column[kp] || column[4] > column[kp]) {
    return 0;
  }
  const double at = box_mean(&a, cx, cy, kp);
  double low = at;
  for (long j = cy - RESEED_REACH; j <= cy + RESEED_REACH; ++j) {
    for (long i = cx - RESEED_REACH; i <= cx + RESEED_REACH; ++i) {
      if (a.in[kp][j][i]) {
        const double v = box_mean(&a, i, j, kp);
        low = v < low ? v : low;
      }
    }
  }
  if (!(at > low)) {
    return 0;
  }
  static const int dir[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (int d = 0; d < 4; ++d) {
    const long s = dir[d][0] != 0 && dir[d][1] != 0 ? CREST_SIDE - 1 : CREST_SIDE;
    const long i1 = cx + s * dir[d][0], j1 = cy + s * dir[d][1], i2 = cx - s * dir[d][0], j2 = cy - s * dir[d][1];
    if (!a.in[kp][j1][i1] || !a.in[kp][j2][i2]) {
      continue;
    }
    const double v1 = box_mean(&a, i1, j1, kp), v2 = box_mean(&a, i2, j2, kp);
    const double side = v1 > v2 ? v1 : v2;
    if (at - low >= CREST_RATIO * (side - low)) {
      return 1;
    }
  }
  return 0;
}

int reseed_accepted(const Stack *signal, const double *p)
{
  return share_of_peak(signal, p) >= RESEED_SHARE || on_crest(signal, p);
}

/* The median radius (mid_radius) of the kept seeds' fits, the lower of the middle two of an even
   count: a glow is one patch, which gives a seed or two however wide it is, so that of a neurite
   and a glow with one seed each, the neurite's stands for the stack; 0 when none was kept. */
static double median_fit_radius(const Seed_Fits *fits)
{
  if (fits->kept <= 0) {
    return 0.0;
  }
  double *r = malloc(sizeof(double) * (size_t)fits->kept);
  if (r == NULL) {
    fail("out of memory");
  }
  for (int k = 0; k < fits->kept; ++k) {
    r[k] = mid_radius(&fits->segs[fits->ranked[k].index]);
  }
  qsort(r, (size_t)fits->kept, sizeof(double), by_value);
  const double m = r[(fits->kept - 1) / 2];
  free(r);
  return m;
}

/* judge_chains, the domes read only on chains thicker than `dome_radius` somewhere. */
static Locseg_Chain **judge_dome_chains(Locseg_Chain **chains, int nchain, const Stack *signal, double z_scale,
                                        double dome_radius, int *nkept)
{
  Chain_List traced = {chains, nchain, nchain}, cut = {NULL, 0, 0};
  cut_off_neurite(&traced, signal, z_scale, dome_radius, &cut);
  *nkept = cut.n;
  return cut.at != NULL ? cut.at : malloc(sizeof(Locseg_Chain *));
}

Locseg_Chain **trace_chains(const Stack *signal_stack, const Seed_Fits *fits, const Options *opt, int *nchain_out)
{
  const int w = signal_stack->width, h = signal_stack->height, d = signal_stack->depth;
  Stack *signal = (Stack *)signal_stack;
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
  Stack *claimed = NULL;
  Chain_List list = {NULL, 0, 0};
  const double dome_radius = DOME_WIDTHS * median_fit_radius(fits);
  trace_seeds(tw, &claimed, fits, signal, opt->z_scale, dome_radius, NULL, &list);
  /* The voxels of the seeds fitted so far: a piece of foreground that no chain touched gives the
     same seed again, and the same fit. */
  Voxel_Set tried = {NULL, 0, 0};
  mark_seeds(&tried, signal, fits->seeds);
  /* One stack for the uncovered foreground and then the chains with their margin, every voxel
     written each time: fresh pages would be cleared by the system on every round. */
  Stack *work = fits->mask != NULL ? Make_Stack(GREY, w, h, d) : NULL;
  for (int round = 0; round < RESEED_ROUNDS && fits->mask != NULL; ++round) {
    uncovered(fits->mask, claimed != NULL ? claimed : tw->trace_mask, RESEED_MARGIN, work);
    Geo3d_Scalar_Field *found = find_seeds_boxed(work);
    int nk = 0;
    for (int i = 0; i < found->size; ++i) {
      if (!seed_tried(&tried, signal, found->points[i]) &&
          reseed_accepted(signal, found->points[i])) {
        memmove(found->points[nk], found->points[i], sizeof found->points[i]);
        found->values[nk++] = found->values[i];
      }
    }
    found->size = nk;
    mark_seeds(&tried, signal, found);
    Seed_Fits more = evaluate_seeds(found, signal, fits->mask, opt->z_scale, opt->min_score,
                                     claimed != NULL ? claimed : tw->trace_mask);
    more.mask = fits->mask;
    const int before = list.n;
    /* The chains with their margin (the kept chains' as KEPT_MARK): grown only now, over the
       uncovered foreground, so that the seed search does not hold both. */
    grow_cube(tw->trace_mask, work, RESEED_MARGIN);
    trace_seeds(tw, &claimed, &more, signal, opt->z_scale, dome_radius, work, &list);
    free_seed_fits(&more);
    if (list.n == before) {
      break;
    }
  }
  if (work != NULL) {
    Kill_Stack(work);
  }
  free(tried.at);
  if (claimed != NULL) {
    Kill_Stack(claimed);
  }
  Kill_Trace_Workspace(tw);
  return judge_dome_chains(list.at, list.n, signal, opt->z_scale, dome_radius, nchain_out);
}

Locseg_Chain **judge_chains(Locseg_Chain **chains, int nchain, const Stack *signal, double z_scale, int *nkept)
{
  return judge_dome_chains(chains, nchain, signal, z_scale, 0.0, nkept);
}
