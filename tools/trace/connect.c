/* vastrel-trace: connecting the chains into a spanning forest. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_geo3d_utils.h"
#include "vq_int_arraylist.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"
#include "vq_stack_graph.h"

/* Each segment keeps its radii at both ends; only its ends move. */
void chains_to_model(Locseg_Chain **chains, int nchain, const Space *space)
{
  const double *f = space->scale;
  if (f[0] == 1.0 && f[1] == 1.0 && f[2] == 1.0) {
    return;
  }
  for (int c = 0; c < nchain; ++c) {
    Locseg_Chain_Iterator_Start(chains[c], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chains[c]); seg != NULL; seg = Locseg_Chain_Next_Seg(chains[c])) {
      double bottom[3], top[3];
      Local_Neuroseg_Bottom(seg, bottom);
      Local_Neuroseg_Top(seg, top);
      const double r_top = seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0);
      for (int k = 0; k < 3; ++k) {
        bottom[k] *= f[k];
        top[k] *= f[k];
      }
      Local_Neuroseg_Set_Bottom_Top(seg, bottom, top);
      seg->seg.c = seg->seg.h > 1.0 ? (r_top - seg->seg.r1) / (seg->seg.h - 1.0) : 0.0;
    }
  }
}

static int by_value(const void *a, const void *b)
{
  const double p = *(const double *)a, q = *(const double *)b;
  return p < q ? -1 : (p > q ? 1 : 0);
}

static double distance(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return sqrt(dx * dx + dy * dy + dz * dz);
}

static double dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/* The unit vector from a to b; 0 when they coincide. */
static int unit_between(const double *a, const double *b, double *u)
{
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double n = sqrt(dot(d, d));
  for (int k = 0; k < 3; ++k) {
    u[k] = n > 0.0 ? d[k] / n : 0.0;
  }
  return n > 0.0;
}

/* ---- The segments of all chains, and a grid of boxes over them ----
   Segment k of chain c is seg[first[c] + k]. Each cell lists the segments whose box, widened by
   their radius, meets it: a point's candidates within a reach are the segments of the cells that
   the reach's box meets, so that no end is compared with every segment. */
typedef struct {
  int nchain;
  int *first, *count;
  int nseg;
  Local_Neuroseg **seg;
  int *seg_chain;
  double lo[3], cell;
  int dim[3];
  int *cell_start; /* the segments of cell i are refs[cell_start[i] .. cell_start[i + 1]) */
  int *refs;
  int *stamp; /* per segment: the query that last measured it */
  int query;
} Seg_Index;

static void *checked_calloc(size_t n, size_t size)
{
  void *p = calloc(n > 0 ? n : 1, size);
  if (p == NULL) {
    fail("out of memory");
  }
  return p;
}

/* The box of a segment widened by its largest radius; 0 for a segment that is not finite. */
static int segment_box(const Local_Neuroseg *seg, double *lo, double *hi)
{
  double a[3], b[3];
  Local_Neuroseg_Bottom(seg, a);
  Local_Neuroseg_Top(seg, b);
  const double r_top = seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0);
  double r = seg->seg.r1 > r_top ? seg->seg.r1 : r_top;
  r = r * (seg->seg.scale > 1.0 ? seg->seg.scale : 1.0) + 1.0;
  for (int k = 0; k < 3; ++k) {
    lo[k] = (a[k] < b[k] ? a[k] : b[k]) - r;
    hi[k] = (a[k] < b[k] ? b[k] : a[k]) + r;
    if (!isfinite(lo[k]) || !isfinite(hi[k])) {
      return 0;
    }
  }
  return 1;
}

static void cell_range(const Seg_Index *ix, const double *lo, const double *hi, int *c0, int *c1)
{
  for (int k = 0; k < 3; ++k) {
    const double a = floor((lo[k] - ix->lo[k]) / ix->cell), b = floor((hi[k] - ix->lo[k]) / ix->cell);
    c0[k] = a < 0.0 ? 0 : (a >= ix->dim[k] ? ix->dim[k] - 1 : (int)a);
    c1[k] = b < 0.0 ? 0 : (b >= ix->dim[k] ? ix->dim[k] - 1 : (int)b);
  }
}

static void build_index(Seg_Index *ix, Locseg_Chain **chains, int nchain, double cell)
{
  memset(ix, 0, sizeof *ix);
  ix->nchain = nchain;
  ix->first = checked_calloc((size_t)nchain, sizeof(int));
  ix->count = checked_calloc((size_t)nchain, sizeof(int));
  for (int c = 0; c < nchain; ++c) {
    ix->first[c] = ix->nseg;
    ix->count[c] = Locseg_Chain_Length(chains[c]);
    ix->nseg += ix->count[c];
  }
  ix->seg = checked_calloc((size_t)ix->nseg, sizeof(Local_Neuroseg *));
  ix->seg_chain = checked_calloc((size_t)ix->nseg, sizeof(int));
  ix->stamp = checked_calloc((size_t)ix->nseg, sizeof(int));
  unsigned char *finite = checked_calloc((size_t)ix->nseg, 1);
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int c = 0; c < nchain; ++c) {
    int k = ix->first[c];
    Locseg_Chain_Iterator_Start(chains[c], DL_HEAD);
    for (Local_Neuroseg *s = Locseg_Chain_Next_Seg(chains[c]); s != NULL; s = Locseg_Chain_Next_Seg(chains[c]), ++k) {
      ix->seg[k] = s;
      ix->seg_chain[k] = c;
      double a[3], b[3];
      if ((finite[k] = (unsigned char)segment_box(s, a, b)) != 0) {
        for (int d = 0; d < 3; ++d) {
          lo[d] = a[d] < lo[d] ? a[d] : lo[d];
          hi[d] = b[d] > hi[d] ? b[d] : hi[d];
        }
      }
    }
  }
  /* Cells no smaller than `cell`, and no more of them than a few per segment. */
  long cells = 0;
  for (ix->cell = cell;; ix->cell *= 2.0) {
    cells = 1;
    for (int d = 0; d < 3; ++d) {
      ix->lo[d] = lo[d] <= hi[d] ? lo[d] : 0.0;
      const double span = lo[d] <= hi[d] ? hi[d] - lo[d] : 0.0;
      ix->dim[d] = (int)(span / ix->cell) + 1;
      cells *= ix->dim[d];
    }
    if (cells <= 8L * ix->nseg + 4096) {
      break;
    }
  }
  ix->cell_start = checked_calloc((size_t)cells + 1, sizeof(int));
  /* Two passes: count the references of each cell, then place them. */
  for (int pass = 0; pass < 2; ++pass) {
    int *fill = pass == 0 ? ix->cell_start : checked_calloc((size_t)cells, sizeof(int));
    for (int k = 0; k < ix->nseg; ++k) {
      double a[3], b[3];
      if (!finite[k] || !segment_box(ix->seg[k], a, b)) {
        continue;
      }
      int c0[3], c1[3];
      cell_range(ix, a, b, c0, c1);
      for (int z = c0[2]; z <= c1[2]; ++z) {
        for (int y = c0[1]; y <= c1[1]; ++y) {
          for (int x = c0[0]; x <= c1[0]; ++x) {
            const long i = x + (long)ix->dim[0] * (y + (long)ix->dim[1] * z);
            if (pass == 0) {
              ++fill[i + 1];
            } else {
              ix->refs[ix->cell_start[i] + fill[i]++] = k;
            }
          }
        }
      }
    }
    if (pass == 0) {
      for (long i = 0; i < cells; ++i) {
        ix->cell_start[i + 1] += ix->cell_start[i];
      }
      ix->refs = checked_calloc((size_t)ix->cell_start[cells], sizeof(int));
    } else {
      free(fill);
    }
  }
  free(finite);
}

static void free_index(Seg_Index *ix)
{
  free(ix->first);
  free(ix->count);
  free(ix->seg);
  free(ix->seg_chain);
  free(ix->cell_start);
  free(ix->refs);
  free(ix->stamp);
  memset(ix, 0, sizeof *ix);
}

/* The nearest segment of each chain other than `self` whose surface lies within `reach` of p, as
   Locseg_Chain_Point_Dist measures it (the first segment of a chain on ties). */
typedef struct {
  int n;
  int *chain;       /* the chains found, in order of first meeting */
  double *dist;     /* per chain index: surface distance */
  int *seg;         /* per chain index: the nearest segment's index in its chain */
  double (*point)[3]; /* per chain index: the nearest surface point */
  int *seen;        /* per chain index: the query that found it */
} Near_Chains;

static void near_chains(Seg_Index *ix, const double *p, double reach, int self, Near_Chains *out)
{
  ++ix->query;
  out->n = 0;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = p[k] - reach;
    hi[k] = p[k] + reach;
  }
  if (!isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) {
    return;
  }
  int c0[3], c1[3];
  cell_range(ix, lo, hi, c0, c1);
  for (int z = c0[2]; z <= c1[2]; ++z) {
    for (int y = c0[1]; y <= c1[1]; ++y) {
      for (int x = c0[0]; x <= c1[0]; ++x) {
        const long i = x + (long)ix->dim[0] * (y + (long)ix->dim[1] * z);
        for (int r = ix->cell_start[i]; r < ix->cell_start[i + 1]; ++r) {
          const int k = ix->refs[r];
          const int c = ix->seg_chain[k];
          const int index = k - ix->first[c];
          if (c == self || ix->stamp[k] == ix->query || index < 0 || index >= ix->count[c]) {
            continue;
          }
          ix->stamp[k] = ix->query;
          double q[3];
          const double d = Local_Neuroseg_Point_Dist_S(ix->seg[k], p[0], p[1], p[2], q);
          if (!(d < reach)) {
            continue;
          }
          if (out->seen[c] != ix->query) {
            out->seen[c] = ix->query;
            out->chain[out->n++] = c;
            out->dist[c] = INFINITY;
          }
          if (d < out->dist[c] || (d == out->dist[c] && index < out->seg[c])) {
            out->dist[c] = d;
            out->seg[c] = index;
            memcpy(out->point[c], q, sizeof q);
          }
        }
      }
    }
  }
}

/* 1 when model point q lies inside a segment of chain p. */
static int inside_chain(const Seg_Index *ix, int p, const double *q)
{
  for (int k = 0; k < ix->count[p]; ++k) {
    if (Local_Neuroseg_Point_Dist_S(ix->seg[ix->first[p] + k], q[0], q[1], q[2], NULL) <= 0.0) {
      return 1;
    }
  }
  return 0;
}

/* 1 when the line from a to b passes through chain p: inside the surface of one of its segments
   (sampled every unit as Local_Neuroseg_Lineseg_Dist_S does), a not inside the chain (a chain end
   that overlaps another lies on it, and its gap leaves that chain rather than passing through it). */
static int line_through(const Seg_Index *ix, const double *a, const double *b, int p)
{
  if (inside_chain(ix, p, a)) {
    return 0;
  }
  for (int k = 0; k < ix->count[p]; ++k) {
    if (Local_Neuroseg_Lineseg_Dist_S(ix->seg[ix->first[p] + k], a, b, NULL) <= 0.0) {
      return 1;
    }
  }
  return 0;
}

/* ---- Chain ends ---- */

static void end_point(Locseg_Chain *chain, int end, double *pos)
{
  if (end == 0) {
    Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(chain), pos);
  } else {
    Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(chain), pos);
  }
}

static double end_radius(Locseg_Chain *chain, int end)
{
  const Local_Neuroseg *seg = end == 0 ? Locseg_Chain_Head_Seg(chain) : Locseg_Chain_Tail_Seg(chain);
  return end == 0 ? seg->seg.r1 : seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0);
}

/* The end point of chain c in the index (0 head, 1 tail). */
static void index_end(const Seg_Index *ix, int c, int end, double *tip)
{
  const Local_Neuroseg *seg = ix->seg[ix->first[c] + (end == 0 ? 0 : ix->count[c] - 1)];
  if (end == 0) {
    Local_Neuroseg_Bottom(seg, tip);
  } else {
    Local_Neuroseg_Top(seg, tip);
  }
}

/* The point `span` back along a chain from an end (its other end when the chain is shorter). */
static void end_base(const Seg_Index *ix, int c, int end, double span, double *base)
{
  double tip[3];
  const int n = ix->count[c];
  index_end(ix, c, end, tip);
  memcpy(base, tip, sizeof tip);
  for (int k = 0; k < n && distance(tip, base) < span; ++k) {
    const Local_Neuroseg *seg = ix->seg[ix->first[c] + (end == 0 ? k : n - 1 - k)];
    if (end == 0) {
      Local_Neuroseg_Top(seg, base);
    } else {
      Local_Neuroseg_Bottom(seg, base);
    }
  }
}

/* The unit direction in which a chain leaves at an end: from its end_base END_SPAN back to the end
   point; 0 for a chain of no length. Taken over several slices, so that one slice's wobble does
   not turn it. */
#define END_SPAN 8.0
static void end_direction(const Seg_Index *ix, int c, int end, double *dir)
{
  double tip[3], back[3];
  index_end(ix, c, end, tip);
  end_base(ix, c, end, END_SPAN, back);
  double norm = 0.0;
  for (int k = 0; k < 3; ++k) {
    dir[k] = tip[k] - back[k];
    norm += dir[k] * dir[k];
  }
  norm = sqrt(norm);
  for (int k = 0; k < 3; ++k) {
    dir[k] = norm > 0.0 ? dir[k] / norm : 0.0;
  }
}

/* The direction of segment k of chain c, from its bottom to its top (not normalised). */
static void segment_axis(const Seg_Index *ix, int c, int k, double *axis)
{
  double a[3], b[3];
  const Local_Neuroseg *seg = ix->seg[ix->first[c] + (k < 0 ? 0 : (k >= ix->count[c] ? ix->count[c] - 1 : k))];
  Local_Neuroseg_Bottom(seg, a);
  Local_Neuroseg_Top(seg, b);
  for (int d = 0; d < 3; ++d) {
    axis[d] = b[d] - a[d];
  }
}

/* How far an end of radius r may bridge a gap: BRIDGE_REACH, or BRIDGE_RADII radii of a thick
   neurite. */
static double bridge_reach(double r)
{
  return BRIDGE_RADII * r > BRIDGE_REACH ? BRIDGE_RADII * r : BRIDGE_REACH;
}

/* ---- The image along a gap ----
   The image is read on the stack's own grid, where a confocal stack's blur is about as long along
   z as across (see Space); positions in model units are turned into voxels there.

   A gap is bridged only where the image shows a neurite across it. The route whose darkest voxel
   is brightest (Stack_Route's max-min search on the signal, in a box around the gap) is the path
   through the signal. The gap is bridged when that darkest voxel stands above the background by
   at least GAP_CONTRAST of what the dimmer of the two neurites stands above it (the median of the
   signal at its slice centres near the gap), or, for a gap that the end runs straight on into,
   when it stands at least CREST_LEAST above and is still the crest of a neurite: CREST times
   brighter over the background than every point around it across the route (a dim stretch of a
   beaded axon). The dark space between two neurites that pass each other is neither: it is dark,
   and along the two neurites it is as bright as the route's darkest voxel. The search box holds
   the two points with 2 pixels and a plane to spare, and for a gap that the end runs straight on
   into, ROUTE_BEND and two radii of the gap (as many pixels and planes as that spans on the
   grid), so that the route follows a neurite that bends aside between two of its pieces. */
#define GAP_CONTRAST 0.35
#define CREST 1.5
#define CREST_LEAST 0.05
#define ROUTE_BEND 2.0

typedef struct {
  double centre[3]; /* model units; its z is the brightest plane's */
  double radius;    /* half width across, model units */
  double height;    /* the signal over the background at the centre */
} Body;

/* A segment's axis and radius, taken once: line_goes_on asks of every point it reads whether it
   lies within PAST_CLEAR of a chain's surface. */
typedef struct {
  double a[3], ab[3], len2; /* bottom, bottom to top, its squared length */
  double r1, c, hm1, scale; /* the radius r1 + t c hm1 at t along the axis, times scale */
  double centre[3], reach;  /* Local_Neuroseg_Center; what segments_near allows beyond it */
  double mid[3], bound;     /* no point farther than bound from mid lies within PAST_CLEAR */
} Seg_Shape;

typedef struct {
  const Connect_Image *image;
  Stack_Graph_Workspace *sgw;
  double background; /* the median of the signal */
  Body *body;        /* the cell bodies among the chains (find_bodies), at most 255 */
  int nbody;
  unsigned char *on_body; /* per chain: the body it is traced over, from 1; 0 for none */
  Stack *route;           /* the signal the routes are sought on when it is not the signal itself */
  Seg_Shape *shape;       /* per segment of the index (goes_on_past) */
  const Seg_Shape **near; /* room for the segments of the two longest chains */
  double *link_gap;       /* per chain end (2 c + end): the shortest link it took, or INFINITY */
  int *crossing;          /* per chain end: the chain whose hook was dropped because the end's
                             neurite crosses it to its own neuron (continues_across), or -1 */
  int *beyond;            /* per such end: the chain of its own neuron that its neurite meets
                             beyond the one it crosses */
} Gap_Check;

/* The route search counts both ends of a route as 4012 and takes the route whose darkest voxel is
   brightest: on a signal that passes 4012, every route brighter than that ties. A GREY16 signal
   that passes it is searched on a copy scaled into 0 to ROUTE_TOP (the same order of voxels);
   NULL when the signal itself serves. */
#define ROUTE_TOP 4000.0
static Stack *route_signal(const Stack *signal)
{
  if (signal->kind != GREY16) {
    return NULL;
  }
  const size_t n = (size_t)signal->width * (size_t)signal->height * (size_t)signal->depth;
  const vq_uint16 *a = (const vq_uint16 *)signal->array;
  vq_uint16 top = 0;
  for (size_t i = 0; i < n; ++i) {
    top = a[i] > top ? a[i] : top;
  }
  if (top <= ROUTE_TOP) {
    return NULL;
  }
  Stack *copy = Make_Stack(GREY16, signal->width, signal->height, signal->depth);
  vq_uint16 *c = (vq_uint16 *)copy->array;
  const double f = ROUTE_TOP / top;
  for (size_t i = 0; i < n; ++i) {
    c[i] = (vq_uint16)(a[i] * f + 0.5);
  }
  return copy;
}

/* 1 when chain c, with an image to check its gaps, is no longer than BEAD_RADII of its larger end
   radius: a varicosity of a beaded axon traced alone, whose slices through a round swelling give
   it no direction of its own. Its ends may bridge in any direction, as ends that run straight on
   into their gaps. */
#define BEAD_RADII 4.0
static int no_direction(const Seg_Index *ix, const Gap_Check *gc, int c)
{
  if (gc == NULL || ix->count[c] == 0) {
    return 0;
  }
  const Local_Neuroseg *head = ix->seg[ix->first[c]], *tail = ix->seg[ix->first[c] + ix->count[c] - 1];
  double a[3], b[3];
  Local_Neuroseg_Bottom(head, a);
  Local_Neuroseg_Top(tail, b);
  const double ra = head->seg.r1, rb = tail->seg.r1 + tail->seg.c * (tail->seg.h - 1.0);
  return distance(a, b) <= BEAD_RADII * (ra > rb ? ra : rb);
}

/* Model units to the grid: x and y pixels, z a plane index. */
static void model_to_grid(const Space *s, const double *m, double *g)
{
  g[0] = m[0] / s->scale[0];
  g[1] = m[1] / s->scale[1];
  g[2] = m[2] / s->scale[2] * s->z_scale;
}

static void nearest_voxel(const Space *s, const double *g, int *v)
{
  for (int k = 0; k < 3; ++k) {
    const double r = floor(g[k] + 0.5);
    v[k] = r < 0.0 ? 0 : (r > s->size[k] - 1 ? s->size[k] - 1 : (int)r);
  }
}

/* The mean of the signal over the 3 x 3 x 3 box around the voxel nearest g (the voxels of it in
   the stack): smooth enough to follow a dim neurite through noise, sharp enough to keep two
   neurites a few pixels apart apart. -1 outside the stack. */
static double value_at(const Stack *st, const double *g)
{
  if (!(g[0] > -0.5 && g[1] > -0.5 && g[2] > -0.5 && g[0] < st->width - 0.5 && g[1] < st->height - 0.5 &&
        g[2] < st->depth - 0.5)) {
    return -1.0;
  }
  int v[3];
  for (int k = 0; k < 3; ++k) {
    v[k] = (int)floor(g[k] + 0.5);
  }
  double sum = 0.0;
  int count = 0;
  for (int z = v[2] - 1; z <= v[2] + 1; ++z) {
    for (int y = v[1] - 1; y <= v[1] + 1; ++y) {
      for (int x = v[0] - 1; x <= v[0] + 1; ++x) {
        if (x >= 0 && y >= 0 && z >= 0 && x < st->width && y < st->height && z < st->depth) {
          sum += Get_Stack_Pixel(st, x, y, z, 0);
          ++count;
        }
      }
    }
  }
  return sum / count;
}

/* The median of every MEDIAN_STRIDE-th voxel: the background, for a neuron fills a small part of a
   stack. */
#define MEDIAN_STRIDE 7
static double median_value(const Stack *s)
{
  const long n = (long)s->width * s->height * s->depth;
  const int levels = s->kind == GREY ? 256 : 65536;
  long *hist = checked_calloc((size_t)levels, sizeof(long));
  long total = 0;
  if (s->kind == GREY) {
    for (long i = 0; i < n; i += MEDIAN_STRIDE, ++total) {
      ++hist[s->array[i]];
    }
  } else {
    const vq_uint16 *a = (const vq_uint16 *)s->array;
    for (long i = 0; i < n; i += MEDIAN_STRIDE, ++total) {
      ++hist[a[i]];
    }
  }
  long seen = 0;
  int v = 0;
  while (v < levels - 1 && (seen += hist[v]) * 2 < total) {
    ++v;
  }
  free(hist);
  return v;
}

Connect_Image connect_image(const Stack *signal, const Space *space)
{
  const Connect_Image image = {signal, space, signal != NULL ? median_value(signal) : 0.0};
  return image;
}

/* The mean of the signal at the voxels nearest g - u, g and g + u (u a unit vector): averaged along
   a neurite running along u, not across it. -1 when g lies outside the stack. */
static double along_mean(const Stack *st, const double *g, const double *u)
{
  double sum = 0.0;
  int count = 0;
  for (int t = -1; t <= 1; ++t) {
    int v[3];
    for (int k = 0; k < 3; ++k) {
      v[k] = (int)floor(g[k] + t * u[k] + 0.5);
    }
    if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < st->width && v[1] < st->height && v[2] < st->depth) {
      sum += Get_Stack_Pixel(st, v[0], v[1], v[2], 0);
      ++count;
    } else if (t == 0) {
      return -1.0;
    }
  }
  return count > 0 ? sum / count : -1.0;
}

/* e1, e2: unit vectors across the unit vector u and across each other. */
static void frame_across(const double *u, double *e1, double *e2)
{
  const double helper[3] = {fabs(u[0]) < 0.9 ? 1.0 : 0.0, fabs(u[0]) < 0.9 ? 0.0 : 1.0, 0.0};
  Geo3d_Cross_Product(u[0], u[1], u[2], helper[0], helper[1], helper[2], &e1[0], &e1[1], &e1[2]);
  const double n1 = sqrt(dot(e1, e1));
  for (int k = 0; k < 3; ++k) {
    e1[k] /= n1;
  }
  Geo3d_Cross_Product(u[0], u[1], u[2], e1[0], e1[1], e1[2], &e2[0], &e2[1], &e2[2]);
}

/* 1 when grid point g is the crest of a neurite running along d (grid units): `factor` times
   brighter over the background than each of 8 points around it at distance `ring` across d, each
   value averaged along d (along_mean). */
static int crest(const Gap_Check *gc, const double *g, const double *d, double ring, double factor)
{
  const double n = sqrt(dot(d, d));
  if (!(n > 0.0)) {
    return 0;
  }
  const double u[3] = {d[0] / n, d[1] / n, d[2] / n};
  const double at = along_mean(gc->image->signal, g, u);
  if (!(at > gc->background)) {
    return 0;
  }
  double e1[3], e2[3];
  frame_across(u, e1, e2);
  for (int a = 0; a < 8; ++a) {
    const double c = cos(a * 0.7853981633974483), s = sin(a * 0.7853981633974483);
    const double p[3] = {g[0] + ring * (c * e1[0] + s * e2[0]), g[1] + ring * (c * e1[1] + s * e2[1]),
                         g[2] + ring * (c * e1[2] + s * e2[2])};
    const double v = along_mean(gc->image->signal, p, u);
    if (v >= 0.0 && factor * (v - gc->background) > at - gc->background) {
      return 0;
    }
  }
  return 1;
}

/* How bright a chain is around segments lo..hi: the median of the signal at their centres. */
static double chain_level(const Gap_Check *gc, const Seg_Index *ix, int c, int lo, int hi)
{
  const Space *s = gc->image->space;
  lo = lo < 0 ? 0 : lo;
  hi = hi > ix->count[c] - 1 ? ix->count[c] - 1 : hi;
  if (hi < lo) {
    return 0.0;
  }
  double v[64];
  int n = 0;
  for (int k = lo; k <= hi && n < 64; ++k) {
    double m[3], g[3];
    Local_Neuroseg_Center(ix->seg[ix->first[c] + k], m);
    model_to_grid(s, m, g);
    int at[3];
    nearest_voxel(s, g, at);
    v[n++] = Get_Stack_Pixel(gc->image->signal, at[0], at[1], at[2], 0);
  }
  qsort(v, (size_t)n, sizeof v[0], by_value);
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/* The brightness of the neurite a chain end belongs to: chain_level over its segments within
   END_SPAN of the end (the end itself may lie where the signal faded). */
static double end_level(const Gap_Check *gc, const Seg_Index *ix, int c, int end)
{
  const int n = ix->count[c];
  int k = 0;
  double length = 0.0;
  while (k < n - 1 && length < END_SPAN) {
    const Local_Neuroseg *seg = ix->seg[ix->first[c] + (end == 0 ? k : n - 1 - k)];
    length += seg->seg.h - 1.0;
    ++k;
  }
  return end == 0 ? chain_level(gc, ix, c, 0, k) : chain_level(gc, ix, c, n - 1 - k, n - 1);
}

/* How bright chain c's neurite is in the 3 x 3 x 3 means (value_at) that a route's sections and
   line_goes_on read: the median of that mean at the centres of its segments lo to hi (at most 64
   of them) that lie in the stack; 0 where none does. */
static double chain_box_level(const Gap_Check *gc, const Seg_Index *ix, int c, int lo, int hi)
{
  lo = lo < 0 ? 0 : lo;
  hi = hi > ix->count[c] - 1 ? ix->count[c] - 1 : hi;
  double v[64];
  int m = 0;
  for (int k = lo; k <= hi && m < 64; ++k) {
    double centre[3], g[3];
    Local_Neuroseg_Center(ix->seg[ix->first[c] + k], centre);
    model_to_grid(gc->image->space, centre, g);
    const double here = value_at(gc->image->signal, g);
    if (here >= 0.0) {
      v[m++] = here;
    }
  }
  if (m == 0) {
    return 0.0;
  }
  qsort(v, (size_t)m, sizeof v[0], by_value);
  return m % 2 == 1 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

/* How bright the neurite at a chain end is in those means: chain_box_level over its segments
   within END_SPAN of the end (64 at most). A thin neurite's mean is a fraction of its centre
   voxel, so a route is compared with the chain in the same measure. */
static double end_box_level(const Gap_Check *gc, const Seg_Index *ix, int c, int end)
{
  const int n = ix->count[c];
  int k = 0;
  double length = 0.0;
  while (k < n && k < 64 && length < END_SPAN) {
    length += ix->seg[ix->first[c] + (end == 0 ? k : n - 1 - k)]->seg.h - 1.0;
    ++k;
  }
  return end == 0 ? chain_box_level(gc, ix, c, 0, k - 1) : chain_box_level(gc, ix, c, n - k, n - 1);
}

/* ---- Cell bodies ----
   A cell body is a bright blob much thicker than the neurites around it: where the signal keeps
   above half its height over the background out to BODY_THICK times the chains' median half width
   across, and BODY_LEAST units at least, in every direction within the plane. Its blur spreads
   far beyond its surface (along z most), bright enough to pass for a neurite across a gap between
   a neighbour's neurite passing by and the chains traced over the body. Within BODY_ZONE radii of
   a body, a voxel is measured over the body's blur there rather than over the stack's background:
   the lower quartile of the signal at the points the voxel turns to about the body's vertical
   axis by multiples of a BODY_TURNS-th of a turn (the blur is as bright there; a neurite leaving
   the body or passing by shows in one or two of them, and a long body, not round about the axis,
   in a few more). Voxels of the zone where the signal stands at least
   BODY_CORE of the body's height over the background lie in the body itself. A gap whose route is
   bright only by the body's blur shows no neurite across it, and a dim crest is never taken there:
   a neurite joins a body only along its own signal. */
#define BODY_THICK 2.5
#define BODY_LEAST 4.0
#define BODY_REACH 40.0
#define BODY_ZONE 3.0
#define BODY_CORE 0.25
#define BODY_TURNS 12
#define BODY_TRIES 256
#define BODY_INWARD 0.8660254037844387 /* cos 30 degrees */
#define BODY_SLICE 0.25

/* How far from grid point g the signal stays above `half` over the background along the in-plane
   grid direction (dx, dy), in model units; at most BODY_REACH. */
static double half_reach(const Gap_Check *gc, const double *g, double dx, double dy, double half)
{
  const Space *s = gc->image->space;
  const double unit = sqrt(dx * s->scale[0] * dx * s->scale[0] + dy * s->scale[1] * dy * s->scale[1]);
  const int steps = (int)(BODY_REACH / unit);
  for (int t = 1; t <= steps; ++t) {
    const double p[3] = {g[0] + t * dx, g[1] + t * dy, g[2]};
    if (!(value_at(gc->image->signal, p) - gc->background >= half)) {
      return (t - 0.5) * unit;
    }
  }
  return steps * unit;
}

/* The half width across at grid point g: the least over 4 in-plane axes of half the extent above
   half the height there; with `shift`, also how far the middle of the x and y extents lies from g
   (pixels). */
static double thickness(const Gap_Check *gc, const double *g, double *shift)
{
  static const double axis[4][2] = {{1.0, 0.0}, {0.0, 1.0}, {0.7071067811865476, 0.7071067811865476},
                                    {0.7071067811865476, -0.7071067811865476}};
  const double height = value_at(gc->image->signal, g) - gc->background;
  if (!(height > 0.0)) {
    return 0.0;
  }
  double least = INFINITY;
  for (int a = 0; a < 4; ++a) {
    const double up = half_reach(gc, g, axis[a][0], axis[a][1], 0.5 * height);
    const double down = half_reach(gc, g, -axis[a][0], -axis[a][1], 0.5 * height);
    least = 0.5 * (up + down) < least ? 0.5 * (up + down) : least;
    if (shift != NULL && a < 2) {
      shift[a] = 0.5 * (up - down) / gc->image->space->scale[a];
    }
  }
  return least;
}

static int by_thickness(const void *a, const void *b)
{
  const double p = ((const double *)a)[0], q = ((const double *)b)[0];
  return p > q ? -1 : (p < q ? 1 : 0);
}

/* Finds the cell bodies among the slices of the chains (in model units): each thick slice centre,
   thickest first and not within two radii of a body found, is moved to the middle of its extents
   across (three times) and along its column to the brightest plane within a radius; a body when it
   is still thick there and not within two radii of a body found. BODY_TRIES slices at most are so
   tried, which bounds the time on a stack of many thick blobs. A body is found by the chains traced
   over it, which the fit widens to its size: one whose radius is more than 1 / BODY_SLICE times
   that of the slice it was found from is a thin neurite lying on a wider glow (a cell out of focus,
   whose light the threshold stage levels only in part), not a body; the glow's own chains are cut
   by the chain judge as domes. */
static void find_bodies(Gap_Check *gc, Locseg_Chain **chains, int nchain)
{
  const Space *s = gc->image->space;
  gc->nbody = 0;
  gc->body = NULL;
  int nseg = 0;
  for (int c = 0; c < nchain; ++c) {
    nseg += Locseg_Chain_Length(chains[c]);
  }
  if (nseg == 0) {
    return;
  }
  double (*t)[5] = checked_calloc((size_t)nseg, sizeof(double[5]));
  double *widths = checked_calloc((size_t)nseg, sizeof(double));
  int n = 0;
  for (int c = 0; c < nchain; ++c) {
    Locseg_Chain_Iterator_Start(chains[c], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chains[c]); seg != NULL && n < nseg;
         seg = Locseg_Chain_Next_Seg(chains[c])) {
      double m[3], g[3];
      Local_Neuroseg_Center(seg, m);
      model_to_grid(s, m, g);
      if (!isfinite(g[0] + g[1] + g[2])) {
        continue;
      }
      t[n][0] = thickness(gc, g, NULL);
      memcpy(&t[n][1], g, sizeof g);
      t[n][4] = seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0) / 2.0; /* the radius at its middle */
      widths[n] = t[n][0];
      ++n;
    }
  }
  if (n == 0) {
    free(t);
    free(widths);
    return;
  }
  qsort(widths, (size_t)n, sizeof(double), by_value);
  double least = BODY_THICK * widths[n / 2];
  least = least > BODY_LEAST ? least : BODY_LEAST;
  free(widths);
  qsort(t, (size_t)n, sizeof t[0], by_thickness);
  int cap = 0;
  int tries = 0;
  for (int i = 0; i < n && t[i][0] >= least && tries < BODY_TRIES; ++i) {
    double g[3] = {t[i][1], t[i][2], t[i][3]};
    int taken = 0;
    for (int b = 0; b < gc->nbody && !taken; ++b) {
      const double *o = gc->body[b].centre;
      const double d[3] = {g[0] * s->scale[0] - o[0], g[1] * s->scale[1] - o[1],
                           g[2] / s->z_scale * s->scale[2] - o[2]};
      taken = sqrt(dot(d, d)) < 2.0 * gc->body[b].radius;
    }
    if (taken) {
      continue;
    }
    ++tries;
    double width = 0.0;
    for (int pass = 0; pass < 3; ++pass) {
      double shift[2] = {0.0, 0.0};
      width = thickness(gc, g, shift);
      g[0] += shift[0];
      g[1] += shift[1];
      if (!(g[0] > -0.5 && g[1] > -0.5 && g[0] < s->size[0] - 0.5 && g[1] < s->size[1] - 0.5)) {
        width = 0.0;
        break;
      }
    }
    /* Along the column: the brightest plane within a radius. */
    const int span = (int)(width / s->scale[2] * s->z_scale);
    double best = -1.0, z = g[2];
    for (int dz = -span; dz <= span && width > 0.0; ++dz) {
      const double p[3] = {g[0], g[1], floor(g[2] + 0.5) + dz};
      const double v = p[2] >= 0.0 && p[2] < s->size[2] ? value_at(gc->image->signal, p) : -1.0;
      if (v > best) {
        best = v;
        z = p[2];
      }
    }
    g[2] = z;
    width = width > 0.0 ? thickness(gc, g, NULL) : 0.0;
    for (int b = 0; b < gc->nbody && width > 0.0; ++b) {
      const double *o = gc->body[b].centre;
      const double d[3] = {g[0] * s->scale[0] - o[0], g[1] * s->scale[1] - o[1],
                           g[2] / s->z_scale * s->scale[2] - o[2]};
      width = sqrt(dot(d, d)) < 2.0 * gc->body[b].radius ? 0.0 : width;
    }
    if (!(width >= least) || t[i][4] < BODY_SLICE * width) {
      continue;
    }
    if (gc->nbody == 255) {
      break;
    }
    if (gc->nbody == cap) {
      cap = cap > 0 ? 2 * cap : 4;
      gc->body = realloc(gc->body, sizeof(Body) * (size_t)cap);
      if (gc->body == NULL) {
        fail("out of memory");
      }
    }
    Body *body = &gc->body[gc->nbody++];
    body->centre[0] = g[0] * s->scale[0];
    body->centre[1] = g[1] * s->scale[1];
    body->centre[2] = g[2] / s->z_scale * s->scale[2];
    body->radius = width;
    body->height = value_at(gc->image->signal, g) - gc->background;
  }
  free(t);
}

/* The brightness a voxel at grid point g is measured over: the background, or where g lies within
   BODY_ZONE radii of a body, the body's blur there when brighter; -1 (and *core set) in the body
   itself; *zone set when g lies in a body's zone. */
static double blur_level(const Gap_Check *gc, const double *g, int *zone, int *core)
{
  const Space *s = gc->image->space;
  const double m[3] = {g[0] * s->scale[0], g[1] * s->scale[1], g[2] / s->z_scale * s->scale[2]};
  double level = gc->background, here = NAN;
  for (int b = 0; b < gc->nbody; ++b) {
    const Body *body = &gc->body[b];
    const double d[3] = {m[0] - body->centre[0], m[1] - body->centre[1], m[2] - body->centre[2]};
    const double r = sqrt(dot(d, d));
    if (!(r < BODY_ZONE * body->radius)) {
      continue;
    }
    *zone = 1;
    here = isnan(here) ? value_at(gc->image->signal, g) - gc->background : here;
    if (here >= BODY_CORE * body->height) {
      *core = 1;
      return -1.0;
    }
    double v[BODY_TURNS - 1];
    for (int k = 1; k < BODY_TURNS; ++k) {
      const double c = cos(k * 6.283185307179586 / BODY_TURNS), sn = sin(k * 6.283185307179586 / BODY_TURNS);
      const double q[3] = {(body->centre[0] + c * d[0] - sn * d[1]) / s->scale[0],
                           (body->centre[1] + sn * d[0] + c * d[1]) / s->scale[1], g[2]};
      v[k - 1] = value_at(gc->image->signal, q);
    }
    qsort(v, BODY_TURNS - 1, sizeof v[0], by_value);
    level = v[BODY_TURNS / 4] > level ? v[BODY_TURNS / 4] : level;
  }
  return level;
}

/* 1 when model point p lies within two radii of a body. */
static int in_cell_body(const Gap_Check *gc, const double *p)
{
  int inside = 0;
  for (int b = 0; b < gc->nbody && !inside; ++b) {
    const double *o = gc->body[b].centre;
    const double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    inside = sqrt(dot(d, d)) <= 2.0 * gc->body[b].radius;
  }
  return inside;
}

/* 1 when the line from model point p along direction d reaches the body's core (BODY_CORE of its
   height over the background) within the body's zone. */
static int reaches_core(const Gap_Check *gc, const Body *body, const double *p, const double *d)
{
  const double nd = sqrt(dot(d, d));
  if (!(nd > 0.0)) {
    return 0;
  }
  const int steps = (int)(BODY_ZONE * body->radius);
  for (int t = 0; t <= steps; ++t) {
    const double m[3] = {p[0] + t * d[0] / nd, p[1] + t * d[1] / nd, p[2] + t * d[2] / nd};
    double g[3];
    model_to_grid(gc->image->space, m, g);
    if (value_at(gc->image->signal, g) - gc->background >= BODY_CORE * body->height) {
      return 1;
    }
  }
  return 0;
}

/* A neurite joins a body only where it leaves it. A chain holding a slice in a body (where the
   signal stands BODY_CORE of the body's height over the background, within its zone) is traced
   over the body; chains over one body may join each other anywhere. A connection between such a
   chain c and another chain o (either way round), near the body, is refused unless o leaves the
   body there: o's end points into the body (within BODY_INWARD of its centre, or straight on into
   its core: a long body's neurite may leave it far from its centre), or o's chain runs along the
   radius at the point hooked or on into the core. Chains traced over the body's surface run around
   it and their ends point anywhere; a neighbour's neurite passing by runs across the radius and
   past the core. pos and dir: the end of chain c; q and u: the point of chain o connected to and
   o's direction there (model units). 1 when refused. */
static int body_refuses(const Gap_Check *gc, int c, const double *pos, const double *dir, int o, const double *q,
                        const double *u)
{
  if (gc == NULL || gc->nbody == 0 || gc->on_body == NULL || gc->on_body[c] == gc->on_body[o]) {
    return 0;
  }
  const Body *body = &gc->body[(gc->on_body[c] != 0 ? gc->on_body[c] : gc->on_body[o]) - 1];
  const double zone = BODY_ZONE * body->radius;
  const double rp[3] = {pos[0] - body->centre[0], pos[1] - body->centre[1], pos[2] - body->centre[2]};
  const double rq[3] = {q[0] - body->centre[0], q[1] - body->centre[1], q[2] - body->centre[2]};
  const double dp = sqrt(dot(rp, rp)), dq = sqrt(dot(rq, rq));
  if (!(dp < zone) && !(dq < zone)) {
    return 0;
  }
  if (gc->on_body[c] == 0) {
    /* The end belongs to the neurite: it must point into the body. */
    const double nd = sqrt(dot(dir, dir));
    return !(dp > 0.0 && nd > 0.0 && -dot(dir, rp) / (dp * nd) >= BODY_INWARD) && !reaches_core(gc, body, pos, dir);
  }
  /* The end lies over the body: the neurite hooked must run along the radius there, or into the core. */
  const double nu = sqrt(dot(u, u));
  const double back[3] = {-u[0], -u[1], -u[2]};
  return !(dq > 0.0 && nu > 0.0 && fabs(dot(u, rq)) / (dq * nu) >= BODY_INWARD) && !reaches_core(gc, body, q, u) &&
         !reaches_core(gc, body, q, back);
}

/* Marks the chains holding a slice in a body (on_body[c]: the body's number from 1; 0 for none).
   The chains are in model units. */
static void mark_body_chains(Gap_Check *gc, Locseg_Chain **chains, int nchain)
{
  gc->on_body = checked_calloc((size_t)nchain, 1);
  const Space *s = gc->image->space;
  for (int c = 0; c < nchain && gc->nbody > 0; ++c) {
    Locseg_Chain_Iterator_Start(chains[c], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chains[c]); seg != NULL && gc->on_body[c] == 0;
         seg = Locseg_Chain_Next_Seg(chains[c])) {
      double m[3], g[3];
      Local_Neuroseg_Center(seg, m);
      model_to_grid(s, m, g);
      const double here = value_at(gc->image->signal, g) - gc->background;
      for (int b = 0; b < gc->nbody && gc->on_body[c] == 0; ++b) {
        const Body *body = &gc->body[b];
        const double d[3] = {m[0] - body->centre[0], m[1] - body->centre[1], m[2] - body->centre[2]};
        if (sqrt(dot(d, d)) < BODY_ZONE * body->radius && here >= BODY_CORE * body->height) {
          gc->on_body[c] = (unsigned char)(b + 1);
        }
      }
    }
  }
}

/* 1 when the image shows a neurite between model points a and b, whose neurites have the
   brightness level_a and level_b; `along` allows a dim crest (the gap continues the end); radius:
   the gap's, for the crest's ring. */
static int signal_across(Gap_Check *gc, const double *a, const double *b, double level_a, double level_b, double radius,
                         int along, int wide)
{
  const Space *s = gc->image->space;
  double ga[3], gb[3];
  int va[3], vb[3];
  model_to_grid(s, a, ga);
  model_to_grid(s, b, gb);
  nearest_voxel(s, ga, va);
  nearest_voxel(s, gb, vb);
  Stack_Graph_Workspace_Set_Range(gc->sgw, va[0], vb[0], va[1], vb[1], va[2], vb[2]);
  /* A gap that the end runs straight on into may bend aside by ROUTE_BEND and two radii, as a
     neurite between two of its pieces does; elsewhere the box keeps close to the gap. */
  int mx = 2, my = 2, mz = 1;
  if (along || wide) {
    double bend = ROUTE_BEND + 2.0 * radius;
    bend = bend <= BRIDGE_REACH ? bend : BRIDGE_REACH;
    mx = (int)ceil(bend / s->scale[0]);
    my = (int)ceil(bend / s->scale[1]);
    mz = (int)ceil(bend / s->scale[2] * s->z_scale);
  }
  Stack_Graph_Workspace_Expand_Range(gc->sgw, mx, mx, my, my, mz, mz);
  Stack_Graph_Workspace_Validate_Range(gc->sgw, s->size[0], s->size[1], s->size[2]);
  Int_Arraylist *route = Stack_Route(gc->route != NULL ? gc->route : gc->image->signal, va, vb, gc->sgw);
  if (route == NULL) {
    return 0;
  }
  const double ends = (level_a < level_b ? level_a : level_b) - gc->background;
  /* The darkest voxel between the ends, read from the signal (the search's own bottleneck counts
     the ends as 4012, and may be on a scaled copy). A route of two voxels has no darkest voxel
     between. */
  double darkest = INFINITY;
  for (int i = 1; i < route->length - 1; ++i) {
    const long v = route->array[i];
    if (v >= 0) {
      const long plane = (long)s->size[0] * s->size[1];
      const double here = Get_Stack_Pixel(gc->image->signal, (int)(v % s->size[0]), (int)((v % plane) / s->size[0]),
                                          (int)(v / plane), 0);
      darkest = here < darkest ? here : darkest;
    }
  }
  int ok = ends > 0.0 && darkest - gc->background >= GAP_CONTRAST * ends;
  /* Near a cell body, every voxel of the route stands over the body's blur there (blur_level) by
     GAP_CONTRAST of what the weaker of its two ends stands over it, each voxel smoothed
     (value_at) as the blur is; in the body itself a voxel is measured over the background. */
  int zone = 0;
  const long plane_size = (long)s->size[0] * s->size[1];
  double weakest = INFINITY, end_over = INFINITY;
  for (int i = 0; i < route->length && gc->nbody > 0; ++i) {
    const long v = route->array[i];
    if (v < 0) {
      continue;
    }
    const double g[3] = {(double)(v % s->size[0]), (double)((v % plane_size) / s->size[0]), (double)(v / plane_size)};
    int core = 0;
    const double level = blur_level(gc, g, &zone, &core);
    const double over = value_at(gc->image->signal, g) - (core ? gc->background : level);
    if (i == 0 || i == route->length - 1) {
      end_over = over < end_over ? over : end_over;
    } else if (!core) {
      weakest = over < weakest ? over : weakest;
    }
  }
  if (zone && ok && weakest < INFINITY && !(end_over > 0.0 && weakest >= GAP_CONTRAST * end_over)) {
    ok = 0;
  }
  if (!ok && !zone && along && ends > 0.0 && darkest - gc->background >= CREST_LEAST * ends && route->length > 2) {
    const long plane = (long)s->size[0] * s->size[1];
    double g[3][3];
    int at = 1;
    for (int i = 1; i < route->length - 1; ++i) {
      const long v = route->array[i];
      if (v >= 0 && Get_Stack_Pixel(gc->image->signal, (int)(v % s->size[0]), (int)((v % plane) / s->size[0]),
                                    (int)(v / plane), 0) == darkest) {
        at = i;
        break;
      }
    }
    const int around[3] = {at - 2 < 0 ? 0 : at - 2, at, at + 2 >= route->length ? route->length - 1 : at + 2};
    for (int k = 0; k < 3; ++k) {
      const long v = route->array[around[k]] >= 0 ? route->array[around[k]] : 0;
      g[k][0] = (double)(v % s->size[0]);
      g[k][1] = (double)((v % plane) / s->size[0]);
      g[k][2] = (double)(v / plane);
    }
    const double d[3] = {g[2][0] - g[0][0], g[2][1] - g[0][1], g[2][2] - g[0][2]};
    ok = crest(gc, g[1], d, radius + 2.0, CREST);
  }
  Kill_Int_Arraylist(route);
  return ok;
}

/* ---- Neurites that go on past a chain ----
   Where a neighbour's neurite crosses or touches a neurite, pieces of both end at the crossing,
   and an end of one lies on the other as a branch's end lies on the neurite it leaves. The image
   tells them apart: a branch ends at its parent, while a neurite that crosses goes on past it, in
   its direction and about as bright. An end that goes on past the chain it would join is not
   joined to it (a link to its own continuation still is). The test reads the image, not which
   chains were traced there, so that what a threshold happens to make touch does not decide it.
   The end's line is taken from PAST_BACK to PAST_FROM units back along its chain: its last units
   may bend towards the other neurite at the crossing. Sections across that line are taken on the
   far side of the other chain (past its margin of PAST_CLEAR beyond its surface, or past where the
   line passes its axis when it runs beside the margin), every unit for PAST_SPAN units; in each,
   the brightest point outside the margin (within PAST_WANDER units of the line and PAST_DRIFT of
   the distance, PAST_WANDER_MOST at most: the line's direction is known to a few degrees, and a
   wider search takes in the other branch of a fork) must stand over the background by PAST_BRIGHT
   of what the end's own neurite stands over it, in at least PAST_SECTIONS sections and every one.
   Where the end runs within PAST_PARALLEL of the other chain nothing is decided. An end whose
   neurite goes on in a link is hooked, or joined to another piece, only within HOOK_REACH beyond
   the link's gap, where a branch point lies; a chain farther off lies past its own continuation
   (a neighbour passing, or one that the continuation crosses). */
#define PAST_FROM 4.0
#define PAST_BACK 16.0
#define PAST_CLEAR 2.0
#define PAST_SPAN 8.0
#define PAST_WANDER 1.0
#define PAST_DRIFT 0.1
#define PAST_WANDER_MOST 2.5
#define PAST_BRIGHT 0.5
#define PAST_SECTIONS 4
#define PAST_PARALLEL 0.9063077870366499 /* cos 25 degrees */
#define PAST_REACH 20.0

static void seg_shape(const Local_Neuroseg *s, Seg_Shape *o)
{
  double b[3];
  Local_Neuroseg_Bottom(s, o->a);
  Local_Neuroseg_Top(s, b);
  for (int k = 0; k < 3; ++k) {
    o->ab[k] = b[k] - o->a[k];
    o->mid[k] = 0.5 * (o->a[k] + b[k]);
  }
  o->len2 = dot(o->ab, o->ab);
  o->r1 = s->seg.r1;
  o->c = s->seg.c;
  o->hm1 = s->seg.h - 1.0;
  o->scale = s->seg.scale > 1.0 ? s->seg.scale : 1.0;
  Local_Neuroseg_Center(s, o->centre);
  const double r = fmax(fabs(o->r1), fabs(o->r1 + o->c * o->hm1)) * o->scale;
  o->reach = 2.0 * r + s->seg.h;
  /* 1 unit over, for rounding: the test below it stays the exact one. */
  o->bound = 0.5 * sqrt(o->len2) + r + PAST_CLEAR + 1.0;
}

/* How far model point p lies from the surface of segment s (its distance to the axis less the
   radius there); INFINITY where it lies surely beyond PAST_CLEAR + wider. */
static double surface_gap(const Seg_Shape *s, const double *p, double wider)
{
  const double pm[3] = {p[0] - s->mid[0], p[1] - s->mid[1], p[2] - s->mid[2]};
  const double bound = s->bound + wider;
  if (dot(pm, pm) > bound * bound) {
    return INFINITY;
  }
  const double ap[3] = {p[0] - s->a[0], p[1] - s->a[1], p[2] - s->a[2]};
  double t = s->len2 > 0.0 ? dot(ap, s->ab) / s->len2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double q[3] = {ap[0] - t * s->ab[0], ap[1] - t * s->ab[1], ap[2] - t * s->ab[2]};
  const double r = s->r1 + t * s->c * s->hm1;
  return sqrt(dot(q, q)) - r * s->scale;
}

/* 1 when model point p lies within PAST_CLEAR of the surface of one of segs[0..n). */
static int within_margin(const Seg_Shape *const *segs, int n, const double *p)
{
  for (int k = 0; k < n; ++k) {
    if (surface_gap(segs[k], p, 0.0) < PAST_CLEAR) {
      return 1;
    }
  }
  return 0;
}

/* 1 when model point p lies within PAST_CLEAR + wider of the surface of one of segs[0..n). */
static int within_wider(const Seg_Shape *const *segs, int n, const double *p, double wider)
{
  for (int k = 0; k < n; ++k) {
    if (surface_gap(segs[k], p, wider) < PAST_CLEAR + wider) {
      return 1;
    }
  }
  return 0;
}

/* The segments of all[0..n) that may lie within PAST_CLEAR of a point within `span` of `from`,
   into out; returns their number. */
static int segments_within(const Seg_Shape *all, int n, const double *from, double span, const Seg_Shape **out)
{
  int m = 0;
  for (int k = 0; k < n; ++k) {
    if (distance(all[k].centre, from) <= span + PAST_CLEAR + all[k].reach) {
      out[m++] = &all[k];
    }
  }
  return m;
}

/* The segments of all[0..n) that may lie within PAST_CLEAR of the line that line_goes_on walks
   from `from`, into out; returns their number. */
static int segments_near(const Seg_Shape *all, int n, const double *from, const Seg_Shape **out)
{
  return segments_within(all, n, from, PAST_FROM + 2.0 * PAST_REACH + PAST_WANDER_MOST, out);
}

/* 1 when the image shows a neurite of `height` over the background going on along the line from
   `from` in the unit direction dir past the chain segs[0..n): once the line has crossed that
   chain's margin (PAST_CLEAR beyond its surface), or passed t_cross units when it runs beside it,
   the sections across it every unit for PAST_SPAN units, at least PAST_SECTIONS of them, each with
   a point outside the margin as bright as PAST_BRIGHT of the height over the background. */
static int line_goes_on(const Gap_Check *gc, const double *from, const double *dir, double t_cross, double height,
                        const Seg_Shape *const *segs, int n)
{
  if (!(height > 0.0)) {
    return 0; /* a neurite no brighter than the background: any noise would pass for it */
  }
  double e1[3], e2[3];
  frame_across(dir, e1, e2);
  int sections = 0, crossed = 0;
  double start = NAN;
  for (double t = 0.0; t <= PAST_FROM + 2.0 * PAST_REACH; t += 1.0) {
    const double on[3] = {from[0] + t * dir[0], from[1] + t * dir[1], from[2] + t * dir[2]};
    if (isnan(start)) {
      /* Up to the sections the line runs along a neurite without a dip (within PAST_WANDER of it):
         a neighbour that lies across the line beyond a gap is no continuation. */
      double here = -INFINITY;
      for (int a = 0; a < 5; ++a) {
        const int i = a == 1 ? 1 : (a == 2 ? -1 : 0), j = a == 3 ? 1 : (a == 4 ? -1 : 0);
        double m[3], g[3];
        for (int k = 0; k < 3; ++k) {
          m[k] = on[k] + PAST_WANDER * (i * e1[k] + j * e2[k]);
        }
        model_to_grid(gc->image->space, m, g);
        const double v = value_at(gc->image->signal, g);
        here = v > here ? v : here;
      }
      if (!(here - gc->background >= PAST_BRIGHT * height)) {
        return 0;
      }
    }
    const int inside = within_margin(segs, n, on);
    if (inside && sections > 0) {
      break;
    }
    if (inside) {
      crossed = 1;
      continue;
    }
    if (isnan(start)) {
      if (!crossed && !(t >= t_cross)) {
        continue;
      }
      start = t;
    }
    if (t > start + PAST_SPAN) {
      break;
    }
    double wander = PAST_WANDER + PAST_DRIFT * fabs(t);
    wander = wander < PAST_WANDER_MOST ? wander : PAST_WANDER_MOST;
    const int steps = (int)wander;
    double best = -INFINITY;
    for (int i = -steps; i <= steps; ++i) {
      for (int j = -steps; j <= steps; ++j) {
        double m[3], g[3];
        for (int k = 0; k < 3; ++k) {
          m[k] = on[k] + i * e1[k] + j * e2[k];
        }
        if (i * i + j * j > wander * wander) {
          continue;
        }
        model_to_grid(gc->image->space, m, g);
        const double v = value_at(gc->image->signal, g);
        if (v > best && !within_margin(segs, n, m)) {
          best = v;
        }
      }
    }
    if (!(best - gc->background >= PAST_BRIGHT * height)) {
      return 0;
    }
    ++sections;
  }
  return sections >= PAST_SECTIONS;
}

/* The line of a chain end: a point PAST_FROM back and the unit direction out of the chain, from
   PAST_BACK back (or the chain's far end) to there; 0 when it has no length. */
static int end_line(const Seg_Index *ix, int c, int end, double *from, double *dir)
{
  double back[3];
  end_base(ix, c, end, PAST_FROM, from);
  end_base(ix, c, end, PAST_BACK, back);
  const double d[3] = {from[0] - back[0], from[1] - back[1], from[2] - back[2]};
  const double n = sqrt(dot(d, d));
  if (!(n > 1.0)) {
    return 0;
  }
  for (int k = 0; k < 3; ++k) {
    dir[k] = d[k] / n;
  }
  return 1;
}

/* 1 when the neurite of chain c's end, whose brightness is level (the signal), goes on past chain
   o near its segment seg; o_end: the end of o that the end links to, or -1 for a hook onto seg,
   which sets the direction o runs in there. */
static int goes_on_past(const Gap_Check *gc, const Seg_Index *ix, int c, int end, double level, int o, int seg,
                        int o_end)
{
  double from[3], dir[3], u[3];
  if (gc == NULL || seg < 0 || seg >= ix->count[o] || !(level - gc->background > 0.0) ||
      !end_line(ix, c, end, from, dir)) {
    return 0;
  }
  const double height = level - gc->background;
  const Local_Neuroseg *s = ix->seg[ix->first[o] + seg];
  if (o_end >= 0) {
    double o_from[3];
    if (!end_line(ix, o, o_end, o_from, u)) {
      return 0;
    }
  } else {
    /* Over PAST_BACK each way: one slice at a crossing may turn towards the other neurite. */
    double lo[3], hi[3];
    int k = seg, j = seg;
    Local_Neuroseg_Center(s, lo);
    memcpy(hi, lo, sizeof hi);
    double centre[3];
    Local_Neuroseg_Center(s, centre);
    for (; k >= 0 && distance(lo, centre) < PAST_BACK; --k) {
      Local_Neuroseg_Bottom(ix->seg[ix->first[o] + k], lo);
    }
    for (; j < ix->count[o] && distance(hi, centre) < PAST_BACK; ++j) {
      Local_Neuroseg_Top(ix->seg[ix->first[o] + j], hi);
    }
    if (!unit_between(lo, hi, u)) {
      return 0;
    }
  }
  const double du = dot(dir, u);
  if (fabs(du) > PAST_PARALLEL) {
    return 0;
  }
  /* Where the end's line passes closest to the line of the other chain there. */
  double centre[3];
  Local_Neuroseg_Center(s, centre);
  const double w[3] = {from[0] - centre[0], from[1] - centre[1], from[2] - centre[2]};
  const double t_cross = (du * dot(w, u) - dot(w, dir)) / (1.0 - du * du);
  const int m = segments_near(gc->shape + ix->first[o], ix->count[o], from, gc->near);
  return line_goes_on(gc, from, dir, t_cross, height, gc->near, m);
}

/* ---- Sibling branches at a branch point ----
   Two branches may leave their parent at one point on opposite sides. The tracer then often
   follows one branch into the other across the parent, as one chain that turns there, while the
   parent is traced in two pieces linked across that chain: the parent's ends lie on it, and the
   parent's neurite goes on past it, as a neurite's pieces do across a neighbour that crosses it.
   The image tells them apart by the chain crossed: a neighbour's neurite goes on straight past the
   crossing, while two branches diverge from the point. So where an end links across a chain o
   (link_crosses), o is taken for such a pair of branches when it turns at the point the end meets
   it (its lines from both sides, each from PAST_BACK to PAST_FROM units before the point, meet at
   more than LINK_TURN from straight on), neither line rising through the planes more steeply than
   it runs across them and the turn showing as seen in the planes as well, by more than TURN_FLAT
   (depth is read coarsely, from planes units apart blurred further along z: a chain through a
   bright tuft may climb through its blur and run on flat, straight on as seen in the planes, and a
   neighbour that runs straight across a neurite as seen in the planes may dip to it in depth and
   rise again, its course through the planes bent only by a plane or two), its two arms leave on opposite sides of the end's neurite (a bend
   that only touches a neurite is a contact), and from neither side does its neurite go on
   straight past the point (line_goes_on, past the margins of o and of the end's chain, each
   side's brightness read in the 3 x 3 x 3 means the sections are read in). The end is
   then hooked or joined onto o, as the rules for crossing neurites would not allow. A neighbour
   that crosses where it bends as sharply looks the same; two branches leaving one point are the
   commoner. */

/* The line of chain o towards its segment seg from one side (0: from the head's side, 1: from the
   tail's): the segment centre PAST_FROM units before seg's centre (as the crow flies), into from,
   and the unit direction from the centre PAST_BACK before it (or the farthest on that side, at
   least TURN_SPAN beyond from) to from, into dir; 0 when that side holds too little. */
#define TURN_SPAN 4.0
#define TURN_LEVEL 8 /* the segments on each side whose brightness the line is read against */
#define TURN_STEEP 0.7071067811865476 /* sin 45 degrees: an arm rising as steeply as it runs across */
#define TURN_FLAT 0.5235987755982988 /* 30 degrees: the least turn of the two arms as seen in the planes */
static int side_line(const Seg_Index *ix, int o, int seg, int side, double *from, double *dir)
{
  double at[3], p[3], back[3];
  Local_Neuroseg_Center(ix->seg[ix->first[o] + seg], at);
  memcpy(back, at, sizeof at);
  int have = 0;
  double far = 0.0, near = 0.0;
  for (int k = seg; k >= 0 && k < ix->count[o]; k += side == 0 ? -1 : 1) {
    Local_Neuroseg_Center(ix->seg[ix->first[o] + k], p);
    const double d = distance(p, at);
    if (!have && d >= PAST_FROM) {
      memcpy(from, p, sizeof p);
      near = d;
      have = 1;
    }
    memcpy(back, p, sizeof p);
    far = d;
    if (d >= PAST_BACK) {
      break;
    }
  }
  return have && far >= near + TURN_SPAN && unit_between(back, from, dir);
}

/* 1 when chain o turns at its segment seg, where an end of chain c meets it, as two branches
   leaving one point do (see above). */
static int branches_apart(const Gap_Check *gc, const Seg_Index *ix, int o, int seg, int c, int end)
{
  if (gc == NULL || seg < 0 || seg >= ix->count[o]) {
    return 0;
  }
  double from[2][3], dir[2][3], at[3];
  for (int side = 0; side < 2; ++side) {
    if (!side_line(ix, o, seg, side, from[side], dir[side])) {
      return 0;
    }
  }
  if (-dot(dir[0], dir[1]) > cos(LINK_TURN)) {
    return 0; /* o runs on nearly straight: a crossing */
  }
  /* Both its arms run across the planes more than through them (see above). */
  if (fabs(dir[0][2]) > TURN_STEEP || fabs(dir[1][2]) > TURN_STEEP) {
    return 0;
  }
  const double flat0 = hypot(dir[0][0], dir[0][1]), flat1 = hypot(dir[1][0], dir[1][1]);
  if (!(-(dir[0][0] * dir[1][0] + dir[0][1] * dir[1][1]) < cos(TURN_FLAT) * flat0 * flat1)) {
    return 0; /* straight on as seen in the planes, or an arm along z alone */
  }
  /* Its two arms leave on opposite sides of the end's neurite (across it, not a bend touching it). */
  double e[3], across[2][3];
  end_direction(ix, c, end, e);
  for (int side = 0; side < 2; ++side) {
    const double along = dot(dir[side], e);
    for (int k = 0; k < 3; ++k) {
      across[side][k] = dir[side][k] - along * e[k];
    }
  }
  if (!(dot(across[0], across[1]) < 0.0)) {
    return 0;
  }
  Local_Neuroseg_Center(ix->seg[ix->first[o] + seg], at);
  for (int side = 0; side < 2; ++side) {
    const int lo = side == 0 ? seg - TURN_LEVEL : seg + 1, hi = side == 0 ? seg - 1 : seg + TURN_LEVEL;
    const double height = chain_box_level(gc, ix, o, lo, hi) - gc->background;
    int m = segments_near(gc->shape + ix->first[o], ix->count[o], from[side], gc->near);
    m += segments_near(gc->shape + ix->first[c], ix->count[c], from[side], gc->near + m);
    if (line_goes_on(gc, from[side], dir[side], distance(from[side], at), height, gc->near, m)) {
      return 0;
    }
  }
  return 1;
}

/* ---- Turns at a crossing ----
   Where two neurites cross, the tracer may turn from one onto the other and carry on along it: the
   chain then holds pieces of two neurons. Where a chain turns by more than PAST_PARALLEL (its
   directions over PAST_FROM to PAST_BACK units before and after a slice) and the image shows both
   neurites going on straight past the turn (line_goes_on: the one it came along, beyond the
   turn, and the one it leaves along, back past the turn, each as bright as PAST_BRIGHT of its
   own chain there), the chain is cut at the sharpest such slice. A branch point the tracer turned at fails the
   second: a branch ends at the neurite it leaves. A neurite that bends fails both. */

/* The first k in [first, last) at which len[k] < at fails, else last. len rises along a polyline
   (a length that is not finite stays so to its end), so those where it holds come first. */
static int first_not_below(const double *len, int first, int last, double at)
{
  while (first < last) {
    const int mid = first + (last - first) / 2;
    if (len[mid] < at) {
      first = mid + 1;
    } else {
      last = mid;
    }
  }
  return first;
}

/* The point `at` units along the polyline p[0..n] whose cumulative lengths are len[0..n]: on its
   piece k, the first one whose far end len[k + 1] reaches `at` (the last one else). */
static void point_along(double (*p)[3], const double *len, int n, double at, double *out)
{
  const int k = first_not_below(len, 1, n, at) - 1;
  const double span = len[k + 1] - len[k];
  double t = span > 0.0 ? (at - len[k]) / span : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  for (int d = 0; d < 3; ++d) {
    out[d] = p[k][d] + t * (p[k + 1][d] - p[k][d]);
  }
}

/* The median signal at the slice points of p[0..n] between lengths lo and hi along it. */
static double polyline_level(const Gap_Check *gc, double (*p)[3], const double *len, int n, double lo, double hi)
{
  double v[64];
  int m = 0;
  for (int k = first_not_below(len, 0, n + 1, lo); k <= n && m < 64 && len[k] <= hi; ++k) {
    double g[3];
    int at[3];
    model_to_grid(gc->image->space, p[k], g);
    nearest_voxel(gc->image->space, g, at);
    v[m++] = Get_Stack_Pixel(gc->image->signal, at[0], at[1], at[2], 0);
  }
  if (m == 0) {
    return gc->background;
  }
  qsort(v, (size_t)m, sizeof v[0], by_value);
  return m % 2 == 1 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

/* Arc lengths along a polyline of n + 1 points: len[0] = 0. */
static void polyline_lengths(double (*p)[3], double *len, int n)
{
  len[0] = 0.0;
  for (int k = 1; k <= n; ++k) {
    len[k] = len[k - 1] + distance(p[k - 1], p[k]);
  }
}

/* A chain of n segments (in model units) as the polyline of its n + 1 slice ends (each segment's
   bottom, then the last one's top), their arc lengths and the segments' shapes. */
static void chain_polyline(Locseg_Chain *chain, int n, double (*p)[3], double *len, Seg_Shape *segs)
{
  int k = 0;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL && k < n;
       seg = Locseg_Chain_Next_Seg(chain), ++k) {
    seg_shape(seg, &segs[k]);
    Local_Neuroseg_Bottom(seg, p[k]);
    if (k == n - 1) {
      Local_Neuroseg_Top(seg, p[n]);
    }
  }
  polyline_lengths(p, len, n);
}

/* The slice at which a chain (in model units) turns from one neurite onto another that crosses
   it: 1 and *at set, or 0. */
static int crossing_turn(const Gap_Check *gc, Locseg_Chain *chain, int *at)
{
  const int n = Locseg_Chain_Length(chain);
  if (n < 3) {
    return 0;
  }
  double (*p)[3] = checked_calloc((size_t)n + 1, sizeof(double[3]));
  double *len = checked_calloc((size_t)n + 1, sizeof(double));
  double *turn = checked_calloc((size_t)n + 1, sizeof(double));
  Seg_Shape *segs = checked_calloc((size_t)n, sizeof(Seg_Shape));
  const Seg_Shape **near = checked_calloc((size_t)n, sizeof(Seg_Shape *));
  chain_polyline(chain, n, p, len, segs);
  int k;
  double in[3], out[3], a[3], b[3];
  for (k = 0; k <= n; ++k) {
    turn[k] = 1.0;
    if (len[k] < 2.0 * PAST_FROM || len[n] - len[k] < 2.0 * PAST_FROM) {
      continue;
    }
    point_along(p, len, n, len[k] - PAST_BACK, a);
    point_along(p, len, n, len[k] - PAST_FROM, b);
    const int has_in = unit_between(a, b, in);
    point_along(p, len, n, len[k] + PAST_FROM, a);
    point_along(p, len, n, len[k] + PAST_BACK, b);
    if (has_in && unit_between(a, b, out)) {
      turn[k] = dot(in, out);
    }
  }
  /* Of a run of slices that turn and pass, the sharpest turn is cut. */
  int found = 0;
  for (k = 1; k < n && !(found && !(turn[k] < PAST_PARALLEL)); ++k) {
    if (!(turn[k] < PAST_PARALLEL) || (found && turn[k] >= turn[*at])) {
      continue;
    }
    double from[3], back[3];
    /* The neurite it came along, beyond the turn. */
    point_along(p, len, n, len[k] - PAST_BACK, a);
    point_along(p, len, n, len[k] - PAST_FROM, from);
    unit_between(a, from, in);
    const double level_in = polyline_level(gc, p, len, n, len[k] - PAST_BACK, len[k] - PAST_FROM);
    if (!line_goes_on(gc, from, in, INFINITY, level_in - gc->background, near, segments_near(segs, n, from, near))) {
      continue;
    }
    /* The neurite it leaves along, back past the turn. */
    point_along(p, len, n, len[k] + PAST_BACK, a);
    point_along(p, len, n, len[k] + PAST_FROM, back);
    unit_between(a, back, out);
    const double level_out = polyline_level(gc, p, len, n, len[k] + PAST_FROM, len[k] + PAST_BACK);
    if (line_goes_on(gc, back, out, INFINITY, level_out - gc->background, near, segments_near(segs, n, back, near))) {
      *at = k;
      found = 1;
    }
  }
  free(p);
  free(len);
  free(turn);
  free(segs);
  free(near);
  return found;
}

/* ---- Climbs between neurites at two depths ----
   Two neurites that pass one above the other a plane or a few apart, their blurs merged along z,
   may be traced as one chain that climbs from one to the other at the crossing: a few slices that
   rise through the planes far more steeply (CLIMB_SLOPE) than the chain runs on either side
   (within CLIMB_FLAT of the planes), by at least a plane and CLIMB_RISE. A neurite that really
   turns up or down leaves nothing behind at its old depth; where two pass, the neurite the chain
   came along goes on straight at its own depth under (or over) the other (line_goes_on, from where
   the climb starts, along the chain's direction before it, past the slices at the other depth),
   and the one it climbs onto, where the chain runs on along it, goes on back past the climb at its
   own depth. A chain that climbs at its end (onto the other neurite and no farther), or dips onto
   it and comes back, has the second neurite only in its climb: the first test alone decides. The
   slices at the other depth and the climb are then dropped: the two neurites' pieces are
   connected again only where the image allows. A branch point the chain turned up at fails the
   second test (a branch ends at the neurite it leaves). */

/* The median of value_at (the 3 x 3 x 3 means line_goes_on reads) at the points p[k] of a polyline
   whose cumulative lengths len[k] lie in [lo, hi]; the background when there are none. */
static double polyline_box_level(const Gap_Check *gc, double (*p)[3], const double *len, int n, double lo, double hi)
{
  double v[64];
  int m = 0;
  for (int k = first_not_below(len, 0, n + 1, lo); k <= n && m < 64 && len[k] <= hi; ++k) {
    double g[3];
    model_to_grid(gc->image->space, p[k], g);
    v[m++] = value_at(gc->image->signal, g);
  }
  if (m == 0) {
    return gc->background;
  }
  qsort(v, (size_t)m, sizeof v[0], by_value);
  return m % 2 == 1 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

#define CLIMB_SLOPE 0.6
#define CLIMB_FLAT 0.4226182617406994 /* sin 25 degrees */
#define CLIMB_RISE 3.0
#define CLIMB_SPAN 8.0
#define CLIMB_RESOLVE 1.5
/* How far along z a neurite's blur reaches at model point m, in model units: the half width at
   half height over the background of the column of 3 x 3 in-plane means through the voxel nearest
   m, from its brightest plane within one plane of m, the mean of the two sides (each at most
   AXIAL_PLANES planes). Two neurites at two depths are told apart only farther apart than that. */
#define AXIAL_PLANES 8
static double axial_half_width(const Gap_Check *gc, const double *m)
{
  const Space *s = gc->image->space;
  const Stack *st = gc->image->signal;
  double g[3];
  int v[3];
  model_to_grid(s, m, g);
  nearest_voxel(s, g, v);
  double column[2 * AXIAL_PLANES + 3];
  for (int dz = -AXIAL_PLANES - 1; dz <= AXIAL_PLANES + 1; ++dz) {
    const int z = v[2] + dz;
    double sum = 0.0;
    int count = 0;
    for (int y = v[1] - 1; y <= v[1] + 1 && z >= 0 && z < st->depth; ++y) {
      for (int x = v[0] - 1; x <= v[0] + 1; ++x) {
        if (x >= 0 && y >= 0 && x < st->width && y < st->height) {
          sum += Get_Stack_Pixel(st, x, y, z, 0);
          ++count;
        }
      }
    }
    column[dz + AXIAL_PLANES + 1] = count > 0 ? sum / count - gc->background : -INFINITY;
  }
  int peak = AXIAL_PLANES + 1;
  for (int k = AXIAL_PLANES; k <= AXIAL_PLANES + 2; ++k) {
    peak = column[k] > column[peak] ? k : peak;
  }
  const double half = 0.5 * column[peak];
  double reach = 0.0;
  for (int side = -1; side <= 1; side += 2) {
    int k = peak;
    while (k + side >= 0 && k + side < 2 * AXIAL_PLANES + 3 && column[k + side] > half) {
      k += side;
    }
    /* Between the last plane above half and the next, where the column falls through it. */
    double w = abs(k - peak);
    if (k + side >= 0 && k + side < 2 * AXIAL_PLANES + 3 && column[k] > column[k + side] && isfinite(column[k + side])) {
      w += (column[k] - half) / (column[k] - column[k + side]);
    }
    reach += 0.5 * w;
  }
  return reach * (s->z_scale > 0.0 ? s->scale[2] / s->z_scale : 1.0);
}

/* The first climb of the polyline p[0..n] (cumulative lengths len, segments segs) that the image
   shows to be two neurites passing at two depths, scanned from p[0] on: 1 and the segments to drop,
   *cut_from .. *cut_to - 1, or 0. */
static int climb_along(const Gap_Check *gc, double (*p)[3], const double *len, const Seg_Shape *segs, int n,
                       const Seg_Shape **other, int *cut_from, int *cut_to)
{
  const Space *s = gc->image->space;
  const double plane = s->z_scale > 0.0 ? s->scale[2] / s->z_scale : 1.0;
  const double rise_least = plane > CLIMB_RISE ? plane : CLIMB_RISE;
  for (int lo = 1; lo < n; ++lo) {
    /* The climb: steps lo .. hi - 1, each steep, all one way along z. */
    int hi = lo;
    double sign = 0.0;
    for (; hi < n; ++hi) {
      const double dz = p[hi + 1][2] - p[hi][2];
      const double across = hypot(p[hi + 1][0] - p[hi][0], p[hi + 1][1] - p[hi][1]);
      if (!(fabs(dz) > CLIMB_SLOPE * across) || dz * sign < 0.0) {
        break;
      }
      sign = dz;
    }
    const double rise = fabs(p[hi][2] - p[lo][2]);
    if (hi == lo || !(rise >= rise_least) || len[lo] < PAST_FROM || len[hi] - len[lo] > CLIMB_SPAN) {
      continue;
    }
    /* The chain before the climb runs within the planes. */
    double a[3], in[3];
    point_along(p, len, n, len[lo] - PAST_BACK, a);
    if (!unit_between(a, p[lo], in) || !(fabs(in[2]) < CLIMB_FLAT)) {
      continue;
    }
    /* The two depths lie farther apart than the blur along z reaches: where it reaches farther,
       the neurite's own blur stands at its old depth after a climb. */
    point_along(p, len, n, len[lo] - PAST_FROM, a);
    const double axial = axial_half_width(gc, a);
    if (!(rise >= CLIMB_RESOLVE * axial)) {
      continue;
    }
    /* The slices at the other depth: the climb and those after it until the chain comes back to
       within half the rise of where it started. */
    int back = hi;
    while (back < n && fabs(p[back][2] - p[lo][2]) >= 0.5 * rise) {
      ++back;
    }
    const int runs_on = len[back] - len[hi] >= 2.0 * PAST_FROM;
    int m = 0;
    for (int k = lo; k < back; ++k) {
      other[m++] = &segs[k];
    }
    const double level_in = polyline_box_level(gc, p, len, n, len[lo] - PAST_BACK, len[lo]);
    int cut = line_goes_on(gc, p[lo], in, 0.0, level_in - gc->background, other, m);
    if (cut && runs_on) {
      /* The neurite it climbs onto, back past the climb at its own depth. */
      double out[3], b[3];
      point_along(p, len, n, len[hi] + PAST_BACK, b);
      cut = unit_between(b, p[hi], out) && fabs(out[2]) < CLIMB_FLAT;
      const double level_out = polyline_box_level(gc, p, len, n, len[hi], len[hi] + PAST_BACK);
      m = 0;
      for (int k = 0; k < hi; ++k) {
        if (k >= lo || fabs(p[k][2] - p[hi][2]) >= 0.5 * rise) {
          other[m++] = &segs[k];
        }
      }
      cut = cut && line_goes_on(gc, p[hi], out, 0.0, level_out - gc->background, other, m);
    }
    if (cut) {
      *cut_from = lo;
      *cut_to = runs_on ? hi : back;
      return 1;
    }
  }
  return 0;
}

/* The climb of a chain (in model units) to drop, scanned from its head and then from its tail (a
   chain traced from the other neurite's side climbs at its head): 1 and its segments
   *cut_from .. *cut_to - 1, or 0. */
static int depth_climb(const Gap_Check *gc, Locseg_Chain *chain, int *cut_from, int *cut_to)
{
  const int n = Locseg_Chain_Length(chain);
  if (n < 4) {
    return 0;
  }
  double (*p)[3] = checked_calloc((size_t)n + 1, sizeof(double[3]));
  double *len = checked_calloc((size_t)n + 1, sizeof(double));
  Seg_Shape *segs = checked_calloc((size_t)n, sizeof(Seg_Shape));
  const Seg_Shape **other = checked_calloc((size_t)n, sizeof(Seg_Shape *));
  chain_polyline(chain, n, p, len, segs);
  int k;
  int found = climb_along(gc, p, len, segs, n, other, cut_from, cut_to);
  if (!found) {
    /* From the tail: slice k becomes n - k, segment k becomes n - 1 - k. */
    for (k = 0; k < (n + 1) / 2; ++k) {
      double t[3];
      memcpy(t, p[k], sizeof t);
      memcpy(p[k], p[n - k], sizeof t);
      memcpy(p[n - k], t, sizeof t);
    }
    for (k = 0; k < n / 2; ++k) {
      const Seg_Shape t = segs[k];
      segs[k] = segs[n - 1 - k];
      segs[n - 1 - k] = t;
    }
    polyline_lengths(p, len, n);
    int lo = 0, hi = 0;
    found = climb_along(gc, p, len, segs, n, other, &lo, &hi);
    *cut_from = n - hi;
    *cut_to = n - lo;
  }
  free(p);
  free(len);
  free(segs);
  free(other);
  return found;
}

/* ---- Hooks between neurites at two depths ----
   Where two neurites pass one above the other, a piece of one may end under (or over) the other,
   a plane or more away: its blur merges with the other's along z, and its end lies within the
   other's reach. A branch leaves its neurite at that neurite's depth, and its chain runs to the
   branch point through the planes if it rises; an end that runs within the planes (CLIMB_FLAT), to
   a chain that runs within them too, whose hook climbs steeply (HOOK_SLOPE, by a plane and
   CLIMB_RISE at least) lies at another depth than the point it would hook onto. Where its neurite
   then goes on straight at its own depth past that point (line_goes_on along the end's line, from
   where it passes the point on, outside the other chain's margin, in the 3 x 3 x 3 means its own
   slices are read in), the two pass each other: the end is not hooked or joined there, unless its
   own chain came that much nearer the other's depth over the units before the end (a branch that
   climbed from the neurite it leaves, traced flat only at its top). */
#define HOOK_SLOPE 0.5
static int end_passes_at_depth(const Gap_Check *gc, const Seg_Index *ix, int c, int end, int o, int seg)
{
  const Space *s = gc->image->space;
  const double plane = s->z_scale > 0.0 ? s->scale[2] / s->z_scale : 1.0;
  const double rise_least = plane > CLIMB_RISE ? plane : CLIMB_RISE;
  double pos[3], from[3], dir[3], axis[3], q[3];
  index_end(ix, c, end, pos);
  end_direction(ix, c, end, dir);
  memcpy(from, pos, sizeof from);
  /* Depths compared between the two centre lines: the point on the surface lies a radius nearer. */
  Local_Neuroseg_Center(ix->seg[ix->first[o] + seg], q);
  const double rise = fabs(q[2] - pos[2]);
  if (!(rise >= rise_least && rise > HOOK_SLOPE * hypot(q[0] - pos[0], q[1] - pos[1])) ||
      !(fabs(dir[2]) < CLIMB_FLAT)) {
    return 0;
  }
  /* A neurite passing at its own depth keeps to it before the point too. A branch that climbs from
     the neurite it leaves comes nearer that one's depth along its last PAST_BACK units, by a plane
     (CLIMB_RISE at least) or more, though its last few may run flat where the tracer stopped short
     of the branch point: beyond that point its line then runs along the branch's own untraced
     climb and the other's blur along z, not a neurite going on. */
  double back[3];
  end_base(ix, c, end, PAST_BACK, back);
  if (fabs(back[2] - q[2]) - rise >= rise_least) {
    return 0;
  }
  /* o's direction over END_SPAN each way: one slice at a crossing may tilt towards the other. */
  double lo[3], hi[3];
  int k = seg, j = seg;
  memcpy(lo, q, sizeof lo);
  memcpy(hi, q, sizeof hi);
  for (; k > 0 && distance(lo, q) < END_SPAN; --k) {
    Local_Neuroseg_Center(ix->seg[ix->first[o] + k - 1], lo);
  }
  for (; j < ix->count[o] - 1 && distance(hi, q) < END_SPAN; ++j) {
    Local_Neuroseg_Center(ix->seg[ix->first[o] + j + 1], hi);
  }
  if (!unit_between(lo, hi, axis) || !(fabs(axis[2]) < CLIMB_FLAT)) {
    return 0;
  }
  /* The sections begin past the other chain's margin on the far side of the point. */
  const double w[3] = {q[0] - from[0], q[1] - from[1], q[2] - from[2]};
  const double past = dot(w, dir) + ix->seg[ix->first[o] + seg]->seg.r1 + PAST_CLEAR;
  const int m = segments_near(gc->shape + ix->first[o], ix->count[o], from, gc->near);
  return line_goes_on(gc, from, dir, past, end_box_level(gc, ix, c, end) - gc->background, gc->near, m);
}

/* 1 when the hook or join of chain c's end `end` onto segment seg of chain o meets o where the two
   pass at two depths: at that end, or at c's other end when that lies nearer (the route then runs
   back along c, which passes under or over o there). */
static int passes_at_depth(const Gap_Check *gc, const Seg_Index *ix, int c, int end, int o, int seg)
{
  if (gc == NULL || seg < 0 || seg >= ix->count[o]) {
    return 0;
  }
  double q[3], a[3], b[3];
  Local_Neuroseg_Center(ix->seg[ix->first[o] + seg], q);
  index_end(ix, c, end, a);
  index_end(ix, c, 1 - end, b);
  return end_passes_at_depth(gc, ix, c, end, o, seg) ||
         (distance(b, q) < distance(a, q) && end_passes_at_depth(gc, ix, c, 1 - end, o, seg));
}

/* ---- Valleys along a chain ----
   The tracer may step from one neurite onto another that passes close by: its slices then grow to
   take in both. Where the signal along a chain (value_at) dips below GAP_CONTRAST of what it
   reaches on both sides, the slice there is SPREAD times wider than the chain's median slice, and
   the dip is not the crest of a neurite, the chain is cut: the slices in the dip are dropped and
   the two sides become chains of their own, each connected again only where the image allows. A
   dim stretch of a beaded axon keeps its thin slices and is not cut. */
#define SPREAD 2.0
static int chain_dip(const Gap_Check *gc, Locseg_Chain *chain, int *cut_from, int *cut_to)
{
  const int n = Locseg_Chain_Length(chain);
  if (n < 3) {
    return 0;
  }
  const Space *s = gc->image->space;
  double (*g)[3] = checked_calloc((size_t)n + 1, sizeof(double[3]));
  double *v = checked_calloc((size_t)n + 1, sizeof(double));
  double *left = checked_calloc((size_t)n + 1, sizeof(double));
  double *right = checked_calloc((size_t)n + 1, sizeof(double));
  int k = 0;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain), ++k) {
    double m[3];
    Local_Neuroseg_Bottom(seg, m);
    model_to_grid(s, m, g[k]);
    if (k == n - 1) {
      Local_Neuroseg_Top(seg, m);
      model_to_grid(s, m, g[n]);
    }
  }
  for (k = 0; k <= n; ++k) {
    v[k] = value_at(gc->image->signal, g[k]) - gc->background;
    left[k] = k > 0 && left[k - 1] > v[k] ? left[k - 1] : v[k];
  }
  for (k = n; k >= 0; --k) {
    right[k] = k < n && right[k + 1] > v[k] ? right[k + 1] : v[k];
  }
  double *radii = checked_calloc((size_t)n, sizeof(double));
  k = 0;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain)) {
    radii[k++] = seg->seg.r1;
  }
  qsort(radii, (size_t)n, sizeof(double), by_value);
  const double median_r = radii[n / 2];
  free(radii);
  int found = 0;
  for (k = 1; k < n && !found; ++k) {
    const double rim = left[k] < right[k] ? left[k] : right[k];
    if (!(v[k] < GAP_CONTRAST * rim) || !(v[k] <= v[k - 1] && v[k] <= v[k + 1])) {
      continue;
    }
    const int a = k > 2 ? k - 2 : 0, b = k + 2 < n ? k + 2 : n;
    const double d[3] = {g[b][0] - g[a][0], g[b][1] - g[a][1], g[b][2] - g[a][2]};
    const Local_Neuroseg *seg = Locseg_Chain_Peek_Seg_At(chain, k < n ? k : n - 1);
    if (seg->seg.r1 < SPREAD * median_r || crest(gc, g[k], d, seg->seg.r1 + 2.0, CREST)) {
      continue;
    }
    /* The dip: the slices around k that stay below the rim's contrast. */
    int lo = k, hi = k;
    while (lo > 0 && v[lo - 1] < GAP_CONTRAST * rim) {
      --lo;
    }
    while (hi < n && v[hi + 1] < GAP_CONTRAST * rim) {
      ++hi;
    }
    *cut_from = lo;
    *cut_to = hi;
    found = 1;
  }
  free(g);
  free(v);
  free(left);
  free(right);
  return found;
}

/* value_at over the background at a chain's slice centres: v[0..n] for n segments. */
static double *slice_values(const Gap_Check *gc, Locseg_Chain *chain, int n)
{
  double *v = checked_calloc((size_t)n + 1, sizeof(double));
  int k = 0;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain), ++k) {
    double m[3], g[3];
    Local_Neuroseg_Bottom(seg, m);
    model_to_grid(gc->image->space, m, g);
    v[k] = value_at(gc->image->signal, g) - gc->background;
    if (k == n - 1) {
      Local_Neuroseg_Top(seg, m);
      model_to_grid(gc->image->space, m, g);
      v[n] = value_at(gc->image->signal, g) - gc->background;
    }
  }
  return v;
}

/* Cuts back the ends of a chain where its signal has faded below FADE of the chain's median
   within FADE_SPAN of that end: the tracer goes on past a neurite's tip into its blur, and the end
   of a chain that stepped towards a neurite passing close by lies in the dim space between the
   two. The level is taken near each end, not over the chain, which may run from a bright trunk
   into a dim branch. An end is also cut back while it stays below DIM_END of the chain's bright
   part (its DIM_RANK quantile): a long tail traced on through the faint blur along z, or through
   background, fades so slowly that its last units are no brighter than its end. */
#define FADE 0.5
#define FADE_SPAN 12.0
#define DIM_END 0.15
#define DIM_RANK 0.9
static void trim_faded_ends(const Gap_Check *gc, Locseg_Chain *chain)
{
  int n = Locseg_Chain_Length(chain);
  if (n < 2) {
    return;
  }
  double *v = slice_values(gc, chain, n);
  double *along = checked_calloc((size_t)n + 1, sizeof(double));
  int k = 0;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain), ++k) {
    along[k + 1] = along[k] + seg->seg.h - 1.0;
  }
  /* The median of the slices within FADE_SPAN of each end. */
  double *near_end = checked_calloc((size_t)n + 1, sizeof(double));
  double level[2];
  for (int end = 0; end < 2; ++end) {
    int m = 0;
    for (k = 0; k <= n; ++k) {
      if ((end == 0 ? along[k] : along[n] - along[k]) <= FADE_SPAN) {
        near_end[m++] = v[k];
      }
    }
    qsort(near_end, (size_t)m, sizeof(double), by_value);
    level[end] = near_end[m / 2];
  }
  /* The level of the chain's bright part: the DIM_RANK quantile of its slices, those of a cell
     body (BODY_THICK times the chain's median radius) left out: a body's brightness is not its
     neurites', which leave it many times dimmer. */
  double *radius = checked_calloc((size_t)n + 1, sizeof(double));
  k = 0;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chain); seg != NULL; seg = Locseg_Chain_Next_Seg(chain), ++k) {
    radius[k] = seg->seg.r1;
    if (k == n - 1) {
      radius[n] = seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0);
    }
  }
  memcpy(near_end, radius, sizeof(double) * ((size_t)n + 1));
  qsort(near_end, (size_t)n + 1, sizeof(double), by_value);
  const double thick = BODY_THICK * near_end[n / 2];
  int m = 0;
  for (k = 0; k <= n; ++k) {
    if (radius[k] < thick) {
      near_end[m++] = v[k];
    }
  }
  free(radius);
  qsort(near_end, (size_t)m, sizeof(double), by_value);
  const double bright = m > 0 ? near_end[(int)(DIM_RANK * (m - 1))] : 0.0;
  free(near_end);
  const double head_level = level[0], tail_level = level[1];
  free(along);
  int head = 0, tail = n;
  while (tail - head > 1 && (v[head] < FADE * head_level || v[head] < DIM_END * bright)) {
    ++head;
  }
  while (tail - head > 1 && (v[tail] < FADE * tail_level || v[tail] < DIM_END * bright)) {
    --tail;
  }
  free(v);
  /* Slices head..tail stay: segments head .. tail - 1. */
  if (tail < n) {
    Kill_Locseg_Chain(Locseg_Chain_Break_Between(chain, tail - 1, tail - 1));
  }
  if (head > 0) {
    Locseg_Chain *rest = Locseg_Chain_Break_Between(chain, head - 1, head - 1);
    Clean_Locseg_Chain(chain);
    Locseg_Chain_Merge(chain, rest, 1, 0);
    Kill_Locseg_Chain(rest);
  }
}

Locseg_Chain **tidy_chains(Locseg_Chain **chains, int *nchain, const Connect_Image *image)
{
  if (image == NULL) {
    return chains;
  }
  Gap_Check gc = {image, NULL, image->background, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
  int n = *nchain, cap = n > 0 ? 2 * n : 1;
  Locseg_Chain **out = checked_calloc((size_t)cap, sizeof(Locseg_Chain *));
  memcpy(out, chains, sizeof(Locseg_Chain *) * (size_t)n);
  free(chains);
  for (int c = 0; c < n; ++c) {
    int lo = 0, hi = 0;
    while (chain_dip(&gc, out[c], &lo, &hi)) {
      /* Slices lo..hi go: segments lo - 1 .. hi (those touching them), whatever lies between. */
      const int len = Locseg_Chain_Length(out[c]);
      Locseg_Chain *rest = NULL;
      if (hi + 1 <= len - 1) {
        rest = Locseg_Chain_Break_Between(out[c], hi, hi);
      }
      if (lo - 2 >= 0) {
        Kill_Locseg_Chain(Locseg_Chain_Break_Between(out[c], lo - 2, lo - 2));
      } else {
        Clean_Locseg_Chain(out[c]);
      }
      if (rest != NULL) {
        if (n == cap) {
          cap *= 2;
          out = realloc(out, sizeof(Locseg_Chain *) * (size_t)cap);
          if (out == NULL) {
            fail("out of memory");
          }
        }
        out[n++] = rest;
      }
    }
  }
  for (int c = 0; c < n; ++c) {
    int at = 0;
    while (crossing_turn(&gc, out[c], &at)) {
      if (n == cap) {
        cap *= 2;
        out = realloc(out, sizeof(Locseg_Chain *) * (size_t)cap);
        if (out == NULL) {
          fail("out of memory");
        }
      }
      out[n++] = Locseg_Chain_Break_Between(out[c], at - 1, at - 1);
    }
  }
  for (int c = 0; c < n; ++c) {
    int lo = 0, hi = 0;
    while (depth_climb(&gc, out[c], &lo, &hi)) {
      /* Segments lo .. hi - 1 go: the climb and the slices at the other depth. */
      Locseg_Chain *rest = NULL;
      if (hi < Locseg_Chain_Length(out[c])) {
        rest = Locseg_Chain_Break_Between(out[c], hi - 1, hi - 1);
      }
      if (lo == 0) {
        Kill_Locseg_Chain(out[c]);
        out[c] = rest;
        rest = NULL;
      } else {
        Kill_Locseg_Chain(Locseg_Chain_Break_Between(out[c], lo - 1, lo - 1));
      }
      if (rest != NULL) {
        if (n == cap) {
          cap *= 2;
          out = realloc(out, sizeof(Locseg_Chain *) * (size_t)cap);
          if (out == NULL) {
            fail("out of memory");
          }
        }
        out[n++] = rest;
      }
    }
  }
  for (int c = 0; c < n; ++c) {
    trim_faded_ends(&gc, out[c]);
  }
  /* Pieces shorter than a chain (4 slices) go. */
  int kept = 0;
  for (int c = 0; c < n; ++c) {
    if (Locseg_Chain_Length(out[c]) + 1 < 4) {
      Kill_Locseg_Chain(out[c]);
    } else {
      out[kept++] = out[c];
    }
  }
  *nchain = kept;
  return out;
}

/* ---- Candidates ---- */

static void add_conn(Neuron_Structure *ns, int from, int to, int mode, int end, int info, const double *pos,
                     double cost, double sdist)
{
  Neurocomp_Conn conn;
  Default_Neurocomp_Conn(&conn);
  conn.mode = mode;
  conn.info[0] = end;
  conn.info[1] = info;
  memcpy(conn.pos, pos, sizeof conn.pos);
  conn.cost = cost;
  conn.sdist = sdist;
  Neuron_Structure_Add_Conn(ns, from, to, &conn);
}

/* 1 when an end at pos going in dir points at q, within LINK_TURN: the gap to q continues the end
   (a neurite broken where it dims, whose end meets the other piece's side). */
static int points_at(const double *pos, const double *dir, const double *q)
{
  const double gap[3] = {q[0] - pos[0], q[1] - pos[1], q[2] - pos[2]};
  const double g = sqrt(dot(gap, gap));
  return g == 0.0 || dot(gap, dir) / g > cos(LINK_TURN);
}

#define BASE_SPAN 4.0

/* 1 when chain runs on for more than CROSS_SPAN on both sides of segment k: it crosses there
   rather than ends (a branch traced a little past the neurite it leaves). */
#define CROSS_SPAN 6.0
static int runs_past(Locseg_Chain *chain, int k)
{
  const int n = Locseg_Chain_Length(chain);
  if (k < 0 || k >= n) {
    return 0;
  }
  double at[3], head[3], tail[3];
  Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(chain, k), at);
  Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(chain), head);
  Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(chain), tail);
  return distance(at, head) > CROSS_SPAN && distance(at, tail) > CROSS_SPAN;
}

/* 1 when link i of ns (from an end at start) turns less than LINK_TURN and passes within
   HOOK_REACH of segment k (or a neighbour) of the chain `crossed`, which runs on past it. */
static int link_crosses(Neuron_Structure *ns, int i, const double *start, Locseg_Chain *crossed, int k)
{
  const Neurocomp_Conn *link = Neuron_Structure_Get_Conn(ns, i);
  const double angle = Neuron_Structure_Conn_Angle(ns, i, 1.0);
  if (!(angle >= 0.0 && angle < LINK_TURN) || !runs_past(crossed, k)) {
    return 0;
  }
  const int n = Locseg_Chain_Length(crossed);
  for (int j = k - 1; j <= k + 1; ++j) {
    if (j >= 0 && j < n && Local_Neuroseg_Lineseg_Dist_S(Locseg_Chain_Peek_Seg_At(crossed, j), start, link->pos, NULL) < HOOK_REACH) {
      return 1;
    }
  }
  return 0;
}

/* Where an end links to a chain that goes on in its direction across another chain, it does not
   hook onto the chain it crosses: the hook's cost becomes -1 (link_crosses). This is the crossover
   test's rule (Neuron_Structure_Crossover_Test), kept to the chains that the link really crosses
   now that links reach far: an end at a branch point may both link on and hook aside. */
static void drop_crossed_hooks(Neuron_Structure *ns, Locseg_Chain **chains, const Gap_Check *gc, const Seg_Index *ix)
{
  const int nconn = Neuron_Structure_Link_Number(ns);
  for (int i = 0; i < nconn; ++i) {
    const Neurocomp_Conn *link = Neuron_Structure_Get_Conn(ns, i);
    if (link->mode != NEUROCOMP_CONN_LINK) {
      continue;
    }
    const int from = ns->graph->edges[i][0];
    double start[3];
    end_point(chains[from], link->info[0], start);
    for (int j = 0; j < nconn; ++j) {
      Neurocomp_Conn *hook = Neuron_Structure_Get_Conn(ns, j);
      if (hook->mode == NEUROCOMP_CONN_HL && ns->graph->edges[j][0] == from && hook->info[0] == link->info[0] &&
          hook->cost >= 0.0 && link_crosses(ns, i, start, chains[ns->graph->edges[j][1]], hook->info[1]) &&
          !branches_apart(gc, ix, ns->graph->edges[j][1], hook->info[1], from, hook->info[0])) {
        hook->cost = -1.0;
      }
    }
  }
}

typedef struct {
  int mode, o, info;
  double cost, sdist;
  double pos[3];    /* the connection point */
  double target[3]; /* where the image check ends: the other end's base, or the hooked point */
  double level_o;   /* the brightness there */
  double radius;
  int along;
  int goes_on;      /* a link that continues the end's neurite, not a sibling's end met at a fork */
  double axis[3];   /* the other chain's direction there */
} Candidate;

static int by_cost(const void *a, const void *b)
{
  const Candidate *p = a, *q = b;
  return p->cost < q->cost ? -1 : (p->cost > q->cost ? 1 : 0);
}

/* The candidate connections of one chain end:
   - a link to every other chain's end within the reach (bridge_reach) that goes on in the end's
     direction (both end directions within LINK_TURN of the line between the ends), cost its
     length over the reach;
   - a hook onto the nearest segment of every other chain not linked to, whose surface lies within
     HOOK_REACH, or farther within the reach when the end points at it (its direction within
     HOOK_TURN of the line to the nearest surface point: a branch that stops short of the neurite
     it leaves), cost the distance over the reach, and for a far hook half that plus a share of how
     much the end must turn;
   a hook onto a chain's own end segment whose end point is within HOOK_REACH becomes a link too.
   Without an image only hooks within HOOK_REACH and links within LINK_REACH are candidates, all
   added. With one, every link that shows a neurite across its gap (signal_across, from BASE_SPAN
   back along both chains, so that an end that crept across a dark gap into another neurite does
   not count as touching it) is added, and the cheapest hook that shows one and that no added link
   crosses (link_crosses): Process_Neuron_Structure keeps one hook per end. */
static void connect_end(Neuron_Structure *ns, Locseg_Chain **chains, Seg_Index *ix, Near_Chains *near,
                        Gap_Check *gc, Candidate *cand, int c, int end)
{
  double pos[3], dir[3], base[3];
  end_point(chains[c], end, pos);
  end_direction(ix, c, end, dir);
  end_base(ix, c, end, BASE_SPAN, base);
  const double radius = end_radius(chains[c], end);
  const double reach = gc != NULL ? bridge_reach(radius) : LINK_REACH;
  const int free_end = no_direction(ix, gc, c);
  near_chains(ix, pos, reach, c, near);
  int ncand = 0;
  for (int n = 0; n < near->n; ++n) {
    const int o = near->chain[n];
    const double dist = near->dist[o];
    const int seg = near->seg[o];
    const int last = ix->count[o] - 1;
    for (int other = 0; other < 2; ++other) {
      double tip[3], tip_dir[3];
      end_point(chains[o], other, tip);
      end_direction(ix, o, other, tip_dir);
      const double gap = distance(pos, tip);
      if (!(gap < reach)) {
        continue;
      }
      const int touching = gap < HOOK_REACH && seg == (other == 0 ? 0 : last);
      double cos_out = -dot(dir, tip_dir);
      if (gap > 0.0) {
        double along_a = 0.0, along_b = 0.0;
        for (int k = 0; k < 3; ++k) {
          along_a += dir[k] * (tip[k] - pos[k]) / gap;
          along_b -= tip_dir[k] * (tip[k] - pos[k]) / gap;
        }
        along_a = free_end ? 1.0 : along_a;
        along_b = no_direction(ix, gc, o) ? 1.0 : along_b;
        cos_out = along_a < along_b ? along_a : along_b;
      }
      if (!touching && !(cos_out > cos(LINK_TURN))) {
        continue;
      }
      Candidate *k = &cand[ncand++];
      k->mode = NEUROCOMP_CONN_LINK;
      k->o = o;
      k->info = other;
      k->cost = gap / reach;
      k->sdist = gap;
      /* Two ends touching are linked whatever their directions; where they leave the point at an
         angle (two branches of a fork whose stem was not traced up to them), neither end's neurite
         goes on in the link. */
      k->goes_on = !touching || free_end || no_direction(ix, gc, o) || -dot(dir, tip_dir) > cos(LINK_TURN);
      memcpy(k->pos, tip, sizeof tip);
      if (gc != NULL) {
        const double r_tip = end_radius(chains[o], other);
        end_base(ix, o, other, BASE_SPAN, k->target);
        k->level_o = end_level(gc, ix, o, other);
        memcpy(k->axis, tip_dir, sizeof k->axis);
        k->radius = radius < r_tip ? radius : r_tip;
        k->along = !touching;
      }
    }
    if (seg < 0 || !(dist < reach)) {
      continue;
    }
    const double sdist = dist > 0.0 ? dist : 0.0;
    double cost = sdist / reach;
    if (sdist >= HOOK_REACH) {
      double to[3];
      for (int k = 0; k < 3; ++k) {
        to[k] = (near->point[o][k] - pos[k]) / sdist;
      }
      /* Far hooks cost more the more the end turns to reach them. */
      const double turn = free_end ? 1.0 : dot(dir, to);
      cost = 0.5 * cost + 0.245 * (1.0 - turn);
      if (gc == NULL || !(turn > cos(HOOK_TURN))) {
        continue;
      }
    }
    Candidate *k = &cand[ncand++];
    k->mode = NEUROCOMP_CONN_HL;
    k->o = o;
    k->info = seg;
    k->cost = cost;
    k->sdist = sdist;
    memcpy(k->pos, near->point[o], sizeof k->pos);
    if (gc != NULL) {
      memcpy(k->target, near->point[o], sizeof k->target);
      k->level_o = chain_level(gc, ix, o, seg - 2, seg + 2);
      k->radius = radius;
      k->along = free_end || points_at(pos, dir, near->point[o]);
      segment_axis(ix, o, seg, k->axis);
    }
  }
  if (gc == NULL) {
    /* Every candidate, each hook only where no link goes to the same chain. */
    for (int i = 0; i < ncand; ++i) {
      int linked = 0;
      for (int j = 0; j < ncand && cand[i].mode == NEUROCOMP_CONN_HL; ++j) {
        linked |= cand[j].mode == NEUROCOMP_CONN_LINK && cand[j].o == cand[i].o;
      }
      if (!linked) {
        add_conn(ns, c, cand[i].o, cand[i].mode, end, cand[i].info, cand[i].pos, cand[i].cost, cand[i].sdist);
      }
    }
    return;
  }
  /* Links first, then the hooks cheapest first until one passes (Process_Neuron_Structure keeps
     only the cheapest hook of an end), none onto a chain linked to. */
  qsort(cand, (size_t)ncand, sizeof(Candidate), by_cost);
  const double level = end_level(gc, ix, c, end);
  const int first_link = Neuron_Structure_Link_Number(ns);
  for (int i = 0; i < ncand; ++i) {
    Candidate *k = &cand[i];
    if (k->mode == NEUROCOMP_CONN_LINK) {
      const int o_seg = k->info == 0 ? 0 : ix->count[k->o] - 1;
      k->along = !body_refuses(gc, c, pos, dir, k->o, k->pos, k->axis) &&
                         !goes_on_past(gc, ix, c, end, level, k->o, o_seg, k->info) &&
                         !goes_on_past(gc, ix, k->o, k->info, k->level_o, c, end == 0 ? 0 : ix->count[c] - 1, end) &&
                         signal_across(gc, base, k->target, level, k->level_o, k->radius, k->along, 0)
                     ? 2
                     : -1;
      if (k->along == 2) {
        add_conn(ns, c, k->o, k->mode, end, k->info, k->pos, k->cost, k->sdist);
      }
    }
  }
  const int last_link = Neuron_Structure_Link_Number(ns);
  double *link_gap = &gc->link_gap[2 * c + end];
  for (int i = 0; i < ncand; ++i) {
    if (cand[i].mode == NEUROCOMP_CONN_LINK && cand[i].along == 2 && cand[i].goes_on && cand[i].sdist < *link_gap) {
      *link_gap = cand[i].sdist;
    }
  }
  for (int i = 0; i < ncand; ++i) {
    const Candidate *k = &cand[i];
    int linked = 0;
    for (int j = 0; j < ncand && k->mode == NEUROCOMP_CONN_HL; ++j) {
      linked |= cand[j].mode == NEUROCOMP_CONN_LINK && cand[j].along == 2 && cand[j].o == k->o;
    }
    /* Only a hook's info is a segment of the chain; a link's is the end it reaches. */
    int crosses = 0;
    for (int j = first_link; j < last_link && k->mode == NEUROCOMP_CONN_HL && !linked && !crosses; ++j) {
      crosses = link_crosses(ns, j, pos, chains[k->o], k->info);
    }
    /* Unless the chain crossed is two branches leaving where the end's neurite runs on. */
    int apart = -1;
    if (crosses) {
      apart = branches_apart(gc, ix, k->o, k->info, c, end);
      linked = !apart;
    }
    /* An end whose neurite goes on in a link has its branch point at that link's gap: a hook
       farther off reaches past its own continuation (across the chain it links to) onto whatever
       lies beyond, such as a neighbour the continuation crosses. A varicosity traced alone has
       no direction of its own, and its links tell nothing of where its hooks lie. */
    if (k->mode != NEUROCOMP_CONN_HL || linked || (!free_end && k->sdist > *link_gap + HOOK_REACH)) {
      continue;
    }
    if (!body_refuses(gc, c, pos, dir, k->o, k->pos, k->axis) &&
        (apart == 1 || !goes_on_past(gc, ix, c, end, level, k->o, k->info, -1)) &&
        !passes_at_depth(gc, ix, c, end, k->o, k->info) &&
        signal_across(gc, base, k->target, level, k->level_o, k->radius, k->along, 0)) {
      add_conn(ns, c, k->o, k->mode, end, k->info, k->pos, k->cost, k->sdist);
      break;
    }
  }
}

/* ---- Neurites that cross onto their own neuron ----
   A neurite that crosses a neighbour's is traced in pieces that end on it, and a piece's end lies
   on the neighbour as a branch's end lies on the neurite it leaves. goes_on_past tells them apart
   where the neurite goes on straight past the neighbour; but a neurite may turn as it crosses and
   meet its own neuron's neurites a few units beyond, where the straight line finds nothing. A
   branch ends at the neurite it leaves; the crossing neurite's image goes on across it. So the
   hook of an end onto a chain o that it lies on (within HOOK_REACH) is dropped where, from the end
   on in its direction, the line crosses o (leaves o's margin on the far side, at more than
   PAST_PARALLEL to o, which runs on past the crossing) and every section across it beyond holds a
   point as bright as PAST_BRIGHT of the end's neurite, searched ever wider (the neurite may turn by
   some 25 degrees), the first of them holding such a point beyond PAST_CLEAR of every other chain
   (the neurite seen on its own past o; one such point is enough, the rest of the section may be the
   flank of a chain lying beside o), up to a section whose brightest point lies on other chains,
   within PAST_SPAN sections. Where that point is an end of one of them, p, it is the crossing
   neurite's own other piece (which a link pairs across o, and the crossover rule keeps off o) or a
   branch leaving o on its far side at the same branch point (a sibling of the end's, whose image is
   the same): the hook stays, unless that end of p links on across o itself (p crosses o as well,
   next to the end, and the end's neurite meets it beyond). The end is left to be joined to its own
   neuron as the pieces are (join_pieces), never to o's piece. */

/* The segment of chain o nearest model point q (by its centre). */
static int nearest_segment(const Seg_Index *ix, int o, const double *q)
{
  int best = 0;
  double least = INFINITY;
  for (int s = 0; s < ix->count[o]; ++s) {
    double m[3];
    Local_Neuroseg_Center(ix->seg[ix->first[o] + s], m);
    if (distance(m, q) < least) {
      least = distance(m, q);
      best = s;
    }
  }
  return best;
}

/* 1 when end p_end of chain p has a link in ns that turns less than LINK_TURN and passes within
   HOOK_REACH of the segment of chain o nearest the end or of a segment next to it: the end's
   neurite goes on across o. */
static int links_across(Neuron_Structure *ns, Locseg_Chain **chains, const Seg_Index *ix, int p, int p_end, int o)
{
  double tip[3];
  index_end(ix, p, p_end, tip);
  const int k = nearest_segment(ix, o, tip);
  for (int l = 0; l < Neuron_Structure_Link_Number(ns); ++l) {
    const Neurocomp_Conn *link = Neuron_Structure_Get_Conn(ns, l);
    const int from = ns->graph->edges[l][0], to = ns->graph->edges[l][1];
    if (link->mode != NEUROCOMP_CONN_LINK || link->cost < 0.0 ||
        !((from == p && link->info[0] == p_end) || (to == p && link->info[1] == p_end))) {
      continue;
    }
    double start[3];
    end_point(chains[from], link->info[0], start);
    const double angle = Neuron_Structure_Conn_Angle(ns, l, 1.0);
    for (int j = k - 1; j <= k + 1 && angle >= 0.0 && angle < LINK_TURN; ++j) {
      if (j >= 0 && j < ix->count[o] &&
          Local_Neuroseg_Lineseg_Dist_S(ix->seg[ix->first[o] + j], start, link->pos, NULL) < HOOK_REACH) {
        return 1;
      }
    }
  }
  return 0;
}

/* 1 when model point q lies within PAST_CLEAR of the surface of a chain other than c and o. */
static int near_other(Seg_Index *ix, Near_Chains *near, const double *q, int c, int o)
{
  near_chains(ix, q, PAST_CLEAR, c, near);
  for (int n = 0; n < near->n; ++n) {
    if (near->chain[n] != o) {
      return 1;
    }
  }
  return 0;
}

/* 1 when the neurite of chain c's end, hooked onto segment seg of chain o, crosses o onto
   another chain of its own neuron (see above). The line runs from the end point in the end's
   direction (end_direction); the line must meet o's margin (PAST_CLEAR beyond its surface) within
   HOOK_REACH and leave it within o's width there (two radii, two margins and HOOK_REACH); each
   section beyond is searched within PAST_WANDER and CROSS_WIDEN more for every unit from the end,
   2 PAST_WANDER_MOST at most, outside o's margin. The neurite's brightness is measured as the
   sections are (value_at) at the slices PAST_FROM to PAST_BACK back: at the end it lies on o. */
#define CROSS_WIDEN 0.4663076581549986 /* tan 25 degrees */
static int continues_across(Neuron_Structure *ns, Gap_Check *gc, Seg_Index *ix, Locseg_Chain **chains,
                            Near_Chains *near, int c, int end, int o, int seg, int *beyond)
{
  double from[3], dir[3];
  end_point(chains[c], end, from);
  end_direction(ix, c, end, dir);
  if (no_direction(ix, gc, c) || !runs_past(chains[o], seg) || !(dot(dir, dir) > 0.0)) {
    return 0;
  }
  /* o's direction over PAST_BACK each way: an end running along o crosses nothing. */
  double lo[3], hi[3], mid[3], u[3];
  Local_Neuroseg_Center(ix->seg[ix->first[o] + seg], mid);
  memcpy(lo, mid, sizeof mid);
  memcpy(hi, mid, sizeof mid);
  for (int k = seg; k >= 0 && distance(lo, mid) < PAST_BACK; --k) {
    Local_Neuroseg_Bottom(ix->seg[ix->first[o] + k], lo);
  }
  for (int k = seg; k < ix->count[o] && distance(hi, mid) < PAST_BACK; ++k) {
    Local_Neuroseg_Top(ix->seg[ix->first[o] + k], hi);
  }
  if (!unit_between(lo, hi, u) || fabs(dot(dir, u)) > PAST_PARALLEL) {
    return 0;
  }
  /* The neurite's own brightness, measured as the sections are, from PAST_FROM to PAST_BACK back
     (its end lies on o, brighter where the two overlap). */
  double v[64];
  int nv = 0;
  for (int k = 0; k < ix->count[c] && nv < 64; ++k) {
    double centre[3], g[3];
    Local_Neuroseg_Center(ix->seg[ix->first[c] + (end == 0 ? k : ix->count[c] - 1 - k)], centre);
    const double back = distance(centre, from);
    if (back > PAST_BACK) {
      break;
    }
    if (back >= PAST_FROM) {
      model_to_grid(gc->image->space, centre, g);
      v[nv++] = value_at(gc->image->signal, g);
    }
  }
  if (nv == 0) {
    return 0;
  }
  qsort(v, (size_t)nv, sizeof v[0], by_value);
  const double height = (nv % 2 == 1 ? v[nv / 2] : 0.5 * (v[nv / 2 - 1] + v[nv / 2])) - gc->background;
  if (!(height > 0.0)) {
    return 0;
  }
  const double reach = bridge_reach(end_radius(chains[c], end));
  const int m = segments_near(gc->shape + ix->first[o], ix->count[o], from, gc->near);
  /* The line leaves o's margin across it (two radii and margins, the end up to HOOK_REACH off o). */
  const Seg_Shape *at = &gc->shape[ix->first[o] + seg];
  const double r_o = fmax(fabs(at->r1), fabs(at->r1 + at->c * at->hm1)) * at->scale;
  const double cross_width = 2.0 * (r_o + PAST_CLEAR) + HOOK_REACH;
  double e1[3], e2[3];
  frame_across(dir, e1, e2);
  int crossed = 0, sections = 0;
  for (double t = 0.0; t <= reach; t += 1.0) {
    const double on[3] = {from[0] + t * dir[0], from[1] + t * dir[1], from[2] + t * dir[2]};
    if (within_margin(gc->near, m, on)) {
      if (sections > 0) {
        return 0; /* back into o: a neurite running beside it */
      }
      crossed = 1;
      continue;
    }
    if (!crossed) {
      if (t > HOOK_REACH) {
        return 0; /* the line does not meet o near the end */
      }
      continue;
    }
    if (sections == 0 && t > cross_width) {
      return 0; /* the line runs along o, not across it */
    }
    double wander = PAST_WANDER + CROSS_WIDEN * t;
    wander = wander < 2.0 * PAST_WANDER_MOST ? wander : 2.0 * PAST_WANDER_MOST;
    const int steps = (int)wander;
    double best = -INFINITY, best_at[3] = {0.0, 0.0, 0.0};
    for (int i = -steps; i <= steps; ++i) {
      for (int j = -steps; j <= steps; ++j) {
        double q[3], g[3];
        for (int k = 0; k < 3; ++k) {
          q[k] = on[k] + i * e1[k] + j * e2[k];
        }
        if (i * i + j * j > wander * wander) {
          continue;
        }
        model_to_grid(gc->image->space, q, g);
        const double v = value_at(gc->image->signal, g);
        if (v > best && !within_margin(gc->near, m, q) &&
            (sections > 0 || !(v - gc->background >= PAST_BRIGHT * height) || !near_other(ix, near, q, c, o))) {
          best = v;
          memcpy(best_at, q, sizeof q);
        }
      }
    }
    if (!(best - gc->background >= PAST_BRIGHT * height) || sections == PAST_SPAN) {
      return 0;
    }
    if (sections++ == 0) {
      continue; /* the first section: the neurite on its own past o, off every other chain */
    }
    near_chains(ix, best_at, PAST_CLEAR, c, near);
    int met = 0, nearest = -1;
    for (int n = 0; n < near->n; ++n) {
      const int p = near->chain[n];
      if (p == o) {
        continue;
      }
      if (!met || near->dist[p] < near->dist[nearest]) {
        nearest = p;
      }
      met = 1;
      /* An end of p there: the crossing neurite's other piece, or a sibling branch. Every chain
         met is looked at, in whatever order the index gives them. */
      const double *q = near->point[p];
      for (int e = 0; e < 2; ++e) {
        double tip[3];
        index_end(ix, p, e, tip);
        if (distance(q, tip) <= HOOK_REACH + end_radius(chains[p], e) && !links_across(ns, chains, ix, p, e, o)) {
          return 0;
        }
      }
    }
    if (met) {
      *beyond = nearest; /* the chain the neurite meets there, of those within PAST_CLEAR */
      return 1;
    }
  }
  return 0;
}

/* Drops (cost -1) the hooks of ends whose neurite crosses the chain hooked onto its own neuron
   (continues_across), and marks those ends so that they are not joined to that chain either. */
static void drop_crossing_hooks(Neuron_Structure *ns, Locseg_Chain **chains, Seg_Index *ix, Near_Chains *near,
                                Gap_Check *gc)
{
  const int nconn = Neuron_Structure_Link_Number(ns);
  for (int i = 0; i < nconn; ++i) {
    Neurocomp_Conn *hook = Neuron_Structure_Get_Conn(ns, i);
    const int c = ns->graph->edges[i][0], o = ns->graph->edges[i][1];
    if (hook->mode == NEUROCOMP_CONN_HL && hook->cost >= 0.0 && hook->sdist < HOOK_REACH &&
        continues_across(ns, gc, ix, chains, near, c, hook->info[0], o, hook->info[1],
                         &gc->beyond[2 * c + hook->info[0]]) &&
        !(links_across(ns, chains, ix, c, hook->info[0], o) && branches_apart(gc, ix, o, hook->info[1], c, hook->info[0]))) {
      hook->cost = -1.0;
      gc->crossing[2 * c + hook->info[0]] = o;
    }
  }
}

/* ---- Joining the pieces ----
   After the connections of each end, a neuron may still lie in pieces: a branch traced on past
   the point where it leaves a neurite ends pointing away from it, and its hooks reach only
   chains of its own piece. Every end may then hook, in any direction, onto the nearest segment of
   a chain of another piece within its reach; these joins are taken cheapest first (the gap over
   the reach), each only while the two pieces are still apart and when the image shows a neurite
   across the gap (signal_across). An end whose hook drop_crossing_hooks dropped is not joined to
   the piece of the chain its neurite crosses, unless the chain its neurite meets beyond is of
   that piece; and an end hooked onto a chain is not joined through that chain to another piece
   unless the join goes on within LINK_TURN of the end's direction or the end overlaps the chain
   (its gap leaves the chain rather than passing through it).
   A branch whose chain stopped short of the neurite it leaves (the tracer stops a chain's head
   where a new slice shifts too far from its tail slice, not only on a low score) points at its
   branch point, which need not be the nearest stretch of the parent's chain: where the parent
   bends towards the end, its nearest stretch lies aside, across a dark gap. So an end that is not
   hooked onto a chain may also hook onto another piece's chain where its line ahead meets it: the
   line from the end to the centre of the segment it points at (pointed_segment), hooked at the
   segment it passes into first (entered_segment), when the image carries one neurite along that
   line (runs_to). */
typedef struct {
  int c, end, o, seg;
  int ahead;   /* the segment the end points at, not the nearest */
  int nearest; /* the nearest segment of o */
  double aim[3]; /* for a join ahead: the centre of the segment the end points at */
  double cost, sdist;
  double pos[3];
} Join;

/* 1 when the image carries one neurite of `height` over the background along the straight line
   from model point a to b, where it meets chain o (segs[0..n) its shapes): every unit from a
   until the line comes within PAST_CLEAR of o's surface, the section across the line holds a
   point outside that margin (within PAST_WANDER and PAST_DRIFT of the distance, PAST_WANDER_MOST
   at most) that stands PAST_BRIGHT of the height over the stack's background and over the signal
   around it, beyond the neurite's own width: over the median of RUN_RING points RUN_GAP farther
   out across the line by that much and by RUN_SIGMAS of their spread (the median less their lower
   quartile, as a standard deviation). Points of the ring within RUN_GAP beyond o's margin are
   left out, o and its blur being no background (as the ring keeps RUN_GAP from the route's own
   neurite); where half of the ring or more is left out for that, the section has the first test
   alone. The line must reach o's margin: a neurite that bends away from the line
   leaves it dark, and a neighbour lying across the line beyond a gap leaves a dark section; a
   glow or haze as bright as the neurite around the line leaves no section standing over its
   surroundings. */
#define RUN_RING 8
#define RUN_GAP 3.0
#define RUN_SIGMAS 3.0
#define RUN_QUARTILE 0.6744897501960817 /* a normal spread's lower quartile, in standard deviations */
static int runs_to(const Gap_Check *gc, const double *a, const double *b, double height, const Seg_Shape *const *segs,
                   int n)
{
  double dir[3];
  if (!(height > 0.0) || !unit_between(a, b, dir)) {
    return 0;
  }
  const double length = distance(a, b);
  double e1[3], e2[3];
  frame_across(dir, e1, e2);
  for (double t = 0.0; t <= length + PAST_CLEAR; t += 1.0) {
    const double on[3] = {a[0] + t * dir[0], a[1] + t * dir[1], a[2] + t * dir[2]};
    if (within_margin(segs, n, on)) {
      return 1;
    }
    double wander = PAST_WANDER + PAST_DRIFT * t;
    wander = wander < PAST_WANDER_MOST ? wander : PAST_WANDER_MOST;
    const int steps = (int)wander;
    double best = -INFINITY, m[3], g[3];
    for (int i = -steps; i <= steps; ++i) {
      for (int j = -steps; j <= steps; ++j) {
        if (i * i + j * j > wander * wander) {
          continue;
        }
        for (int k = 0; k < 3; ++k) {
          m[k] = on[k] + i * e1[k] + j * e2[k];
        }
        model_to_grid(gc->image->space, m, g);
        const double v = value_at(gc->image->signal, g);
        if (v > best && !within_margin(segs, n, m)) {
          best = v; /* not the blur of the chain met, which lies close ahead */
        }
      }
    }
    if (!(best - gc->background >= PAST_BRIGHT * height)) {
      return 0;
    }
    double ring[RUN_RING];
    int nr = 0, by_chain = 0;
    for (int r = 0; r < RUN_RING; ++r) {
      const double angle = r * (6.283185307179586 / RUN_RING), out = wander + RUN_GAP;
      for (int k = 0; k < 3; ++k) {
        m[k] = on[k] + out * (cos(angle) * e1[k] + sin(angle) * e2[k]);
      }
      if (within_wider(segs, n, m, RUN_GAP)) {
        ++by_chain; /* the chain met and its blur lie there: not the background beside the route */
        continue;
      }
      model_to_grid(gc->image->space, m, g);
      const double v = value_at(gc->image->signal, g);
      if (v >= 0.0) {
        ring[nr++] = v;
      }
    }
    if (by_chain >= RUN_RING / 2) {
      continue; /* the chain met takes half the ring or more: no background beside the route */
    }
    if (nr < RUN_RING / 2) {
      return 0;
    }
    qsort(ring, (size_t)nr, sizeof ring[0], by_value);
    const double level = nr % 2 == 1 ? ring[nr / 2] : 0.5 * (ring[nr / 2 - 1] + ring[nr / 2]);
    const double spread = (level - ring[nr / 4]) / RUN_QUARTILE;
    if (!(best - level >= PAST_BRIGHT * height) || !(best - level > RUN_SIGMAS * spread)) {
      return 0;
    }
  }
  return 0;
}

/* The segment of chain o that an end at pos going in dir points at: of those whose surface lies
   within reach, the one whose centre lies nearest the end's line ahead and within LINK_TURN of it;
   -1 for none. */
static int pointed_segment(const Seg_Index *ix, int o, const double *pos, const double *dir, double reach)
{
  int best = -1;
  double best_off = INFINITY;
  for (int k = 0; k < ix->count[o]; ++k) {
    const Local_Neuroseg *seg = ix->seg[ix->first[o] + k];
    double centre[3];
    Local_Neuroseg_Center(seg, centre);
    const double v[3] = {centre[0] - pos[0], centre[1] - pos[1], centre[2] - pos[2]};
    const double along = dot(v, dir);
    const double off2 = dot(v, v) - along * along;
    const double off = off2 > 0.0 ? sqrt(off2) : 0.0;
    if (!(along > 0.0) || !(off < along * tan(LINK_TURN)) || !(off < best_off)) {
      continue;
    }
    if (!(Local_Neuroseg_Point_Dist_S(seg, pos[0], pos[1], pos[2], NULL) < reach)) {
      continue;
    }
    best = k;
    best_off = off;
  }
  return best;
}

/* The segment of chain o that the straight line from pos to `to` (the centre of a segment of o)
   passes into first, read every half unit: where the chain curls, the line may run into a stretch
   before the one it aims at, and a neurite along the line meets the chain there. Of two entered
   in one step, the one it lies deeper in. -1 for none. */
#define ENTER_STEP 0.5
static int entered_segment(const Gap_Check *gc, const Seg_Index *ix, int o, const double *pos, const double *to)
{
  double u[3];
  if (!unit_between(pos, to, u)) {
    return -1;
  }
  const double length = distance(pos, to);
  const Seg_Shape *shape = gc->shape + ix->first[o];
  for (double t = 0.0; t <= length + ENTER_STEP; t += ENTER_STEP) {
    const double at = t < length ? t : length;
    const double on[3] = {pos[0] + at * u[0], pos[1] + at * u[1], pos[2] + at * u[2]};
    int best = -1;
    double best_gap = 0.0;
    for (int k = 0; k < ix->count[o]; ++k) {
      const double gap = surface_gap(&shape[k], on, 0.0);
      if (gap <= best_gap) {
        best = k;
        best_gap = gap;
      }
    }
    if (best >= 0) {
      return best;
    }
  }
  return -1;
}

/* 1 when end `end` of chain c is hooked onto a chain. */
static int end_hooked(Neuron_Structure *ns, int c, int end)
{
  const int nconn = Neuron_Structure_Link_Number(ns);
  for (int i = 0; i < nconn; ++i) {
    if (Neuron_Structure_Get_Conn(ns, i)->mode == NEUROCOMP_CONN_HL && ns->graph->edges[i][0] == c &&
        Neuron_Structure_Get_Conn(ns, i)->info[0] == end) {
      return 1;
    }
  }
  return 0;
}

static int by_join_cost(const void *a, const void *b)
{
  const Join *p = a, *q = b;
  if (p->cost != q->cost) {
    return p->cost < q->cost ? -1 : 1;
  }
  return p->c != q->c ? p->c - q->c : (p->end != q->end ? p->end - q->end : p->o - q->o);
}

static int piece_of(int *piece, int c)
{
  while (piece[c] != c) {
    piece[c] = piece[piece[c]];
    c = piece[c];
  }
  return c;
}

static int join_pieces(Neuron_Structure *ns, Locseg_Chain **chains, int nchain, Seg_Index *ix, Near_Chains *near,
                        Gap_Check *gc)
{
  int *piece = checked_calloc((size_t)nchain, sizeof(int));
  for (int c = 0; c < nchain; ++c) {
    piece[c] = c;
  }
  const int nconn = Neuron_Structure_Link_Number(ns);
  for (int i = 0; i < nconn; ++i) {
    const int a = piece_of(piece, ns->graph->edges[i][0]), b = piece_of(piece, ns->graph->edges[i][1]);
    piece[a] = b;
  }
  int njoin = 0, cap = 16;
  Join *join = checked_calloc((size_t)cap, sizeof(Join));
  for (int c = 0; c < nchain; ++c) {
    for (int end = 0; end < 2 && ix->count[c] > 0; ++end) {
      double pos[3];
      end_point(chains[c], end, pos);
      const double reach = bridge_reach(end_radius(chains[c], end));
      near_chains(ix, pos, reach, c, near);
      double dir[3];
      end_direction(ix, c, end, dir);
      const int free_end = no_direction(ix, gc, c);
      for (int n = 0; n < near->n; ++n) {
        const int o = near->chain[n];
        if (near->seg[o] < 0 || piece_of(piece, o) == piece_of(piece, c)) {
          continue;
        }
        for (int ahead = 0; ahead < 2; ++ahead) {
          double point[3], aim[3] = {0.0, 0.0, 0.0}, sdist = near->dist[o] > 0.0 ? near->dist[o] : 0.0;
          int seg = near->seg[o];
          memcpy(point, near->point[o], sizeof point);
          if (ahead) {
            if (free_end || near->dist[o] < HOOK_REACH) {
              break;
            }
            const int aimed = pointed_segment(ix, o, pos, dir, reach);
            if (aimed < 0) {
              break;
            }
            Local_Neuroseg_Center(ix->seg[ix->first[o] + aimed], aim);
            seg = entered_segment(gc, ix, o, pos, aim);
            if (seg < 0 || seg == near->seg[o]) {
              break;
            }
            const double d = Local_Neuroseg_Point_Dist_S(ix->seg[ix->first[o] + seg], pos[0], pos[1], pos[2], point);
            if (!(d < reach)) {
              break;
            }
            sdist = d > 0.0 ? d : 0.0;
          }
          if (njoin == cap) {
            cap *= 2;
            join = realloc(join, sizeof(Join) * (size_t)cap);
            if (join == NULL) {
              fail("out of memory");
            }
          }
          Join *j = &join[njoin++];
          j->c = c;
          j->end = end;
          j->o = o;
          j->seg = seg;
          j->ahead = ahead;
          j->nearest = near->seg[o];
          memcpy(j->aim, aim, sizeof j->aim);
          j->sdist = sdist;
          j->cost = j->sdist / reach;
          memcpy(j->pos, point, sizeof j->pos);
        }
      }
    }
  }
  qsort(join, (size_t)njoin, sizeof(Join), by_join_cost);
  int added = 0;
  for (int i = 0; i < njoin; ++i) {
    const Join *j = &join[i];
    const int a = piece_of(piece, j->c), b = piece_of(piece, j->o);
    /* The end's neurite crosses a chain to meet its own neuron beyond it: it is not joined to the
       crossed chain's piece, unless the chain met beyond belongs to that piece already (the chain
       crossed is then the end's own neuron's too, such as its parent beside another branch). */
    const int crossing = gc->crossing[2 * j->c + j->end], beyond = gc->beyond[2 * j->c + j->end];
    if (a == b || j->sdist > gc->link_gap[2 * j->c + j->end] + HOOK_REACH ||
        (crossing >= 0 && b == piece_of(piece, crossing) && !(beyond >= 0 && b == piece_of(piece, beyond)))) {
      continue;
    }
    double pos[3], dir[3], base[3];
    end_point(chains[j->c], j->end, pos);
    end_direction(ix, j->c, j->end, dir);
    end_base(ix, j->c, j->end, BASE_SPAN, base);
    const double level = end_level(gc, ix, j->c, j->end);
    const double level_o = chain_level(gc, ix, j->o, j->seg - 2, j->seg + 2);
    double axis[3];
    segment_axis(ix, j->o, j->seg, axis);
    /* As for the hooks: an end that links across a chain running on past the crossing is not
       joined to the chain it crosses, there nor (joining the segment it points at) by its nearest
       stretch. */
    int crossed = 0, hooked = -1;
    for (int l = 0; l < nconn && !crossed; ++l) {
      const Neurocomp_Conn *link = Neuron_Structure_Get_Conn(ns, l);
      crossed = link->mode == NEUROCOMP_CONN_LINK && ns->graph->edges[l][0] == j->c && link->info[0] == j->end &&
                (link_crosses(ns, l, pos, chains[j->o], j->seg) ||
                 (j->ahead && link_crosses(ns, l, pos, chains[j->o], j->nearest)));
      if (link->mode == NEUROCOMP_CONN_HL && ns->graph->edges[l][0] == j->c && link->info[0] == j->end) {
        hooked = ns->graph->edges[l][1];
      }
    }
    /* Unless the chain crossed is two branches leaving where the end's neurite runs on. */
    const int apart = crossed && branches_apart(gc, ix, j->o, j->seg, j->c, j->end);
    crossed = crossed && !apart;
    /* An end hooked onto a chain is a branch of it: a gap through that chain, other than straight
       on from the end, reaches past the branch point onto whatever lies beyond (a neighbour), not
       along the end's neurite. */
    double to[3];
    const int straight = unit_between(pos, j->pos, to) && dot(to, dir) > cos(LINK_TURN);
    int carried = 1;
    if (j->ahead) {
      /* The straight line from the end to the centre of the segment it points at, read until it
         meets the chain (at segment j->seg). An end already hooked onto a chain did not stop short
         of the neurite it leaves. */
      const double span = distance(pos, j->aim) + PAST_CLEAR + PAST_WANDER_MOST + RUN_GAP;
      const int m = segments_within(gc->shape + ix->first[j->o], ix->count[j->o], pos, span, gc->near);
      carried = !end_hooked(ns, j->c, j->end) &&
                runs_to(gc, pos, j->aim, end_box_level(gc, ix, j->c, j->end) - gc->background, gc->near, m);
    }
    if (!crossed && carried &&
        !(hooked >= 0 && hooked != j->o && !straight && line_through(ix, pos, j->pos, hooked)) &&
        !body_refuses(gc, j->c, pos, dir, j->o, j->pos, axis) &&
        (apart || !goes_on_past(gc, ix, j->c, j->end, level, j->o, j->seg, -1)) &&
        !passes_at_depth(gc, ix, j->c, j->end, j->o, j->seg) &&
        signal_across(gc, base, j->pos, level, level_o, end_radius(chains[j->c], j->end),
                      no_direction(ix, gc, j->c) || points_at(pos, dir, j->pos), 1)) {
      add_conn(ns, j->c, j->o, NEUROCOMP_CONN_HL, j->end, j->seg, j->pos, 1.0 + j->cost, j->sdist);
      piece[a] = b;
      ++added;
    }
  }
  free(join);
  free(piece);
  return added;
}

/* ---- Overlaps ---- */

/* 1 when p lies inside a chain other than c (and not emptied). */
static int inside_other(Seg_Index *ix, Near_Chains *near, const double *p, int c)
{
  near_chains(ix, p, 0.5, c, near);
  for (int n = 0; n < near->n; ++n) {
    if (near->dist[near->chain[n]] <= 0.0) {
      return 1;
    }
  }
  return 0;
}

static int by_length(const void *a, const void *b)
{
  const int *p = a, *q = b;
  return p[1] != q[1] ? p[1] - q[1] : p[0] - q[0];
}

/* Where a chain runs on inside another (two chains traced along one stretch, a branch traced on
   into the neurite it leaves), the end segments that lie wholly inside another chain are removed,
   shortest chain first; a chain wholly inside others is emptied. What remains meets the other
   chain at its surface and is hooked or linked there. Returns the number of chains changed. */
static int trim_overlaps(Locseg_Chain **chains, int nchain, Seg_Index *ix, Near_Chains *near)
{
  int *order = checked_calloc((size_t)nchain * 2, sizeof(int));
  for (int c = 0; c < nchain; ++c) {
    order[2 * c] = c;
    order[2 * c + 1] = ix->count[c];
  }
  qsort(order, (size_t)nchain, 2 * sizeof(int), by_length);
  int changed = 0;
  for (int k = 0; k < nchain; ++k) {
    const int c = order[2 * k];
    int trimmed = 0;
    for (int end = 0; end < 2; ++end) {
      while (ix->count[c] > 0) {
        Local_Neuroseg *seg = ix->seg[ix->first[c] + (end == 0 ? 0 : ix->count[c] - 1)];
        double a[3], b[3];
        Local_Neuroseg_Bottom(seg, a);
        Local_Neuroseg_Top(seg, b);
        if (!inside_other(ix, near, a, c) || !inside_other(ix, near, b, c)) {
          break;
        }
        trimmed = 1;
        if (ix->count[c] == 1) {
          Clean_Locseg_Chain(chains[c]);
          ix->count[c] = 0;
        } else if (end == 0) {
          /* The index's pointer to the freed head is never read again: it lies before first[c]. */
          Locseg_Chain *rest = Locseg_Chain_Break_Between(chains[c], 0, 0);
          Clean_Locseg_Chain(chains[c]);
          Locseg_Chain_Merge(chains[c], rest, 1, 0);
          Kill_Locseg_Chain(rest);
          ++ix->first[c];
          --ix->count[c];
        } else {
          Kill_Locseg_Chain(Locseg_Chain_Break_Between(chains[c], ix->count[c] - 2, ix->count[c] - 2));
          --ix->count[c];
        }
      }
    }
    changed += trimmed;
  }
  free(order);
  return changed;
}


/* With an image, chain ends overlapping other chains are trimmed first (trim_overlaps). Then every
   candidate connection of every chain end (connect_end), the crossing hooks dropped (not only made
   dearer: the spanning forest would otherwise keep such a hook wherever it is the only connection
   of the crossing chain and join two neurites that merely cross), as are the hooks of ends whose
   neurite crosses the chain onto its own neuron (drop_crossing_hooks), one hook per end
   (Process_Neuron_Structure), the pieces of a neuron still apart joined (join_pieces: never an
   end to the piece of the chain its neurite crosses, nor through the chain it is hooked onto
   other than straight on) and the cheapest spanning forest (Neuron_Structure_To_Tree); returns
   the number of candidates. The chains are in model units, so angles are measured with z scale 1. */
int connect_chains(Neuron_Structure *ns, Locseg_Chain **chains, int nchain, const Connect_Image *image,
                   const double *root, int *root_in_body)
{
  if (root_in_body != NULL) {
    *root_in_body = 0;
  }
  Near_Chains near;
  near.chain = checked_calloc((size_t)nchain, sizeof(int));
  near.dist = checked_calloc((size_t)nchain, sizeof(double));
  near.seg = checked_calloc((size_t)nchain, sizeof(int));
  near.point = checked_calloc((size_t)nchain, sizeof(double[3]));
  near.seen = checked_calloc((size_t)nchain, sizeof(int));
  for (int c = 0; c < nchain; ++c) {
    near.seen[c] = -1;
  }
  Seg_Index ix;
  build_index(&ix, chains, nchain, BRIDGE_REACH);
  if (image != NULL && trim_overlaps(chains, nchain, &ix, &near) > 0) {
    free_index(&ix);
    build_index(&ix, chains, nchain, BRIDGE_REACH);
    for (int c = 0; c < nchain; ++c) {
      near.seen[c] = -1;
    }
  }
  Gap_Check gc = {image, NULL, 0.0, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
  if (image != NULL) {
    gc.sgw = New_Stack_Graph_Workspace();
    gc.sgw->sp_option = 1;
    gc.background = image->background;
    gc.route = route_signal(image->signal);
    int longest = 1;
    for (int c = 0; c < nchain; ++c) {
      longest = ix.count[c] > longest ? ix.count[c] : longest;
    }
    gc.near = checked_calloc(2 * (size_t)longest, sizeof(Seg_Shape *));
    gc.shape = checked_calloc((size_t)ix.nseg, sizeof(Seg_Shape));
    for (int k = 0; k < ix.nseg; ++k) {
      seg_shape(ix.seg[k], &gc.shape[k]);
    }
    gc.link_gap = checked_calloc((size_t)nchain * 2, sizeof(double));
    gc.crossing = checked_calloc((size_t)nchain * 2, sizeof(int));
    gc.beyond = checked_calloc((size_t)nchain * 2, sizeof(int));
    for (int e = 0; e < 2 * nchain; ++e) {
      gc.link_gap[e] = INFINITY;
      gc.crossing[e] = -1;
      gc.beyond[e] = -1;
    }
    find_bodies(&gc, chains, nchain);
    mark_body_chains(&gc, chains, nchain);
    if (root != NULL && root_in_body != NULL) {
      *root_in_body = in_cell_body(&gc, root);
    }
  }
  Candidate *cand = checked_calloc((size_t)nchain * 3, sizeof(Candidate));
  for (int c = 0; c < nchain; ++c) {
    if (ix.count[c] == 0) {
      continue;
    }
    for (int end = 0; end < 2; ++end) {
      connect_end(ns, chains, &ix, &near, image != NULL ? &gc : NULL, cand, c, end);
    }
  }
  free(cand);
  int links = Neuron_Structure_Link_Number(ns);
  if (links > 0) {
    drop_crossed_hooks(ns, chains, image != NULL ? &gc : NULL, &ix);
    if (image != NULL) {
      drop_crossing_hooks(ns, chains, &ix, &near, &gc);
    }
    Neuron_Structure_Remove_Negative_Conn(ns);
    Process_Neuron_Structure(ns);
  }
  if (image != NULL) {
    /* After the processing, which would keep only the cheapest hook of an end. */
    links += join_pieces(ns, chains, nchain, &ix, &near, &gc);
    Kill_Stack_Graph_Workspace(gc.sgw);
    if (gc.route != NULL) {
      Kill_Stack(gc.route);
    }
    free(gc.body);
    free(gc.on_body);
    free(gc.near);
    free(gc.shape);
    free(gc.link_gap);
    free(gc.crossing);
    free(gc.beyond);
  }
  free_index(&ix);
  free(near.chain);
  free(near.dist);
  free(near.seg);
  free(near.point);
  free(near.seen);
  if (Neuron_Structure_Link_Number(ns) > 0) {
    Neuron_Structure_To_Tree(ns);
  }
  return links;
}
