/* vastrel-trace: the chains as one neuron structure, reduced to trees, pruned and written as SWC. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_neuron_component.h"
#include "vq_swc_tree.h"

/* The regular nodes of a tree as arrays, indexed in pre-order; each node's id is set to its index
   for the time of the work (ids are renumbered before writing). */
typedef struct {
  int n;
  Swc_Tree_Node **node;
  int *parent; /* index of the regular parent, -1 at a top node */
  int *degree; /* regular neighbours: children and parent */
} Node_Table;

static Node_Table node_table(Swc_Tree *tree)
{
  Node_Table t;
  memset(&t, 0, sizeof t);
  const int listed = Swc_Tree_Iterator_Start(tree, 1, 0);
  t.node = malloc(sizeof(Swc_Tree_Node *) * (size_t)(listed > 0 ? listed : 1));
  t.parent = malloc(sizeof(int) * (size_t)(listed > 0 ? listed : 1));
  t.degree = malloc(sizeof(int) * (size_t)(listed > 0 ? listed : 1));
  if (t.node == NULL || t.parent == NULL || t.degree == NULL) {
    fail("out of memory");
  }
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != NULL; tn = Swc_Tree_Next(tree)) {
    if (!Swc_Tree_Node_Is_Virtual(tn)) {
      tn->node.id = t.n;
      t.node[t.n++] = tn;
    }
  }
  for (int i = 0; i < t.n; ++i) {
    const Swc_Tree_Node *p = t.node[i]->parent;
    t.parent[i] = p != NULL && !Swc_Tree_Node_Is_Virtual(p) ? p->node.id : -1;
    t.degree[i] = Swc_Tree_Node_Child_Number(t.node[i]) + (t.parent[i] >= 0);
  }
  return t;
}

static void free_table(Node_Table *t)
{
  free(t->node);
  free(t->parent);
  free(t->degree);
  memset(t, 0, sizeof *t);
}

static double node_distance(const Swc_Tree_Node *a, const Swc_Tree_Node *b)
{
  const double dx = a->node.x - b->node.x, dy = a->node.y - b->node.y, dz = a->node.z - b->node.z;
  return sqrt(dx * dx + dy * dy + dz * dz);
}

/* The neighbour of node i other than `from` on an unbranched stretch (degree 2), or -1. */
static int next_on_path(const Node_Table *t, int i, int from)
{
  if (t->parent[i] >= 0 && t->parent[i] != from) {
    return t->parent[i];
  }
  for (const Swc_Tree_Node *c = t->node[i]->first_child; c != NULL; c = c->next_sibling) {
    if (c->node.id != from) {
      return c->node.id;
    }
  }
  return -1;
}

/* Takes the nodes marked in `gone` out of the tree (the tree is regularised when `removed` > 0),
   and frees `gone` and the table. */
static void remove_marked(Swc_Tree *tree, Node_Table *t, unsigned char *gone, int removed)
{
  for (int i = 0; i < t->n; ++i) {
    if (gone[i]) {
      t->node[i]->node.id = -1;
    }
  }
  free(gone);
  free_table(t);
  if (removed > 0) {
    Swc_Tree_Regularize(tree);
  }
}

typedef struct {
  int tip;      /* the free end */
  int junction; /* the branch point it leaves, -1 for a tree without branch point */
  double length;
  int keep;     /* holds the node to be kept (the root) */
} Spur;

static int by_length(const void *a, const void *b)
{
  const Spur *p = a, *q = b;
  if (p->length != q->length) {
    return p->length < q->length ? -1 : 1;
  }
  return p->tip - q->tip;
}

/* Removes the terminal branches shorter than min_length: the stretch from a free end to the branch
   point it leaves, shortest first, as long as the branch point keeps two others (so that pruning
   never eats into a branch made terminal by an earlier removal). A tree without branch point that
   is shorter than min_length goes whole. The branch that holds `keep` (a node, or NULL) stays.
   Returns the number of branches removed. */
static int prune_spurs(Swc_Tree *tree, double min_length, const Swc_Tree_Node *keep)
{
  Node_Table t = node_table(tree);
  Spur *spurs = malloc(sizeof(Spur) * (size_t)(t.n > 0 ? t.n : 1));
  if (spurs == NULL) {
    fail("out of memory");
  }
  const int keep_id = keep != NULL ? keep->node.id : -1;
  int nspur = 0;
  for (int i = 0; i < t.n; ++i) {
    if (t.degree[i] > 1) {
      continue;
    }
    Spur s = {i, -1, 0.0, 0};
    int prev = -1, at = i;
    for (;;) {
      s.keep |= at == keep_id;
      const int next = next_on_path(&t, at, prev);
      if (next < 0) {
        break; /* the other free end: an unbranched tree */
      }
      s.length += node_distance(t.node[at], t.node[next]);
      prev = at;
      at = next;
      if (t.degree[at] > 2) {
        s.junction = at;
        break;
      }
    }
    /* An unbranched tree is listed once, from its end with the lower index. */
    if (s.junction < 0 && at < i) {
      continue;
    }
    spurs[nspur++] = s;
  }
  qsort(spurs, (size_t)nspur, sizeof(Spur), by_length);
  unsigned char *gone = calloc((size_t)(t.n > 0 ? t.n : 1), 1);
  if (gone == NULL) {
    fail("out of memory");
  }
  int removed = 0;
  for (int k = 0; k < nspur; ++k) {
    const Spur *s = &spurs[k];
    if (!(s->length < min_length) || s->keep || (s->junction >= 0 && t.degree[s->junction] < 3)) {
      continue;
    }
    int prev = -1, at = s->tip;
    while (at >= 0 && at != s->junction) {
      const int next = next_on_path(&t, at, prev);
      gone[at] = 1;
      prev = at;
      at = next;
    }
    if (s->junction >= 0) {
      --t.degree[s->junction];
    }
    ++removed;
  }
  free(spurs);
  remove_marked(tree, &t, gone, removed);
  return removed;
}

/* Terminal stretches that run down along z through the axial blur of a neurite passing across: in a
   confocal stack a neurite's image is several times longer along z than across, and the tracer
   steps from the neurite into the blur above or below it. A node lies in such blur when the column
   of the signal through it (3 x 3 pixels) rises from its plane to a peak at least 2 planes and at
   most BLUR_REACH axial half widths away, with no dip on the way deeper than BLUR_DIP of the
   peak's height over the column's background, and lies no more than BLUR_FLANK of the way from
   that background to the peak; and another node of the tree lies at the peak (within its radius
   across and a plane along z). The axial half width is measured in the image: the median, over
   the nodes whose stretch runs across, of the half width at half height of their column's peak.
   The run of such nodes from a free end is removed when it spans at least 2 planes and runs
   steeply along z on the grid (its span in z at least BLUR_STEEP of its span across). A neurite
   that turns down along z goes on past the blur, where its own signal peaks in its column, and
   keeps its end; the stretches between branch points are never cut, so no connection is lost. */
#define BLUR_REACH 4.0
#define BLUR_DIP 0.1
#define BLUR_FLANK 0.6
#define BLUR_STEEP 0.5

/* The 3 x 3 mean of plane z at (x, y), the pixels inside the stack; `zeros` (if not NULL) gets
   how many of them are 0. */
static double mean3z(const Stack *st, int x, int y, int z, int *zeros)
{
  double sum = 0.0;
  int n = 0, nz = 0;
  for (int j = y - 1; j <= y + 1; ++j) {
    for (int i = x - 1; i <= x + 1; ++i) {
      if (i >= 0 && j >= 0 && i < st->width && j < st->height) {
        const double v = Get_Stack_Pixel(st, i, j, z, 0);
        nz += v == 0.0;
        sum += v;
        ++n;
      }
    }
  }
  if (zeros != NULL) {
    *zeros = nz;
  }
  return n > 0 ? sum / n : 0.0;
}

/* The 3 x 3 mean of the signal at (x, y) in planes lo to hi, into prof[z - lo]; returns its least
   value. */
static double column_profile(const Stack *st, int x, int y, int lo, int hi, double *prof)
{
  double least = 0.0;
  for (int z = lo; z <= hi; ++z) {
    prof[z - lo] = mean3z(st, x, y, z, NULL);
    if (z == lo || prof[z - lo] < least) {
      least = prof[z - lo];
    }
  }
  return least;
}

static int by_double(const void *a, const void *b)
{
  const double p = *(const double *)a, q = *(const double *)b;
  return p < q ? -1 : (p > q ? 1 : 0);
}

/* The median of v[0 .. n - 1] (n > 0), sorting v in place. */
static double sorted_median(double *v, long n)
{
  qsort(v, (size_t)n, sizeof(double), by_double);
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/* The nodes on the stack's grid (x, y in pixels, z a plane index), with their radius in pixels. */
static double *grid_nodes(const Node_Table *t, const Space *space)
{
  const double per_plane = space->scale[2] / space->z_scale;
  double *g = malloc(sizeof(double) * 4 * (size_t)(t->n > 0 ? t->n : 1));
  if (g == NULL) {
    fail("out of memory");
  }
  for (int i = 0; i < t->n; ++i) {
    g[4 * i] = t->node[i]->node.x / space->scale[0];
    g[4 * i + 1] = t->node[i]->node.y / space->scale[1];
    g[4 * i + 2] = t->node[i]->node.z / per_plane;
    g[4 * i + 3] = t->node[i]->node.d / space->scale[0];
  }
  return g;
}

static int inside_stack(const Stack *st, int x, int y, int z)
{
  return x >= 0 && y >= 0 && z >= 0 && x < st->width && y < st->height && z < st->depth;
}

/* The median half width at half height, in planes, of the column peaks of nodes whose stretch
   (the neighbours on either side) runs across: within 17 degrees of the plane on the grid. */
static double axial_half_width(const Node_Table *t, const double *g, const Stack *st, double *prof)
{
  double *widths = malloc(sizeof(double) * (size_t)(t->n > 0 ? t->n : 1));
  if (widths == NULL) {
    fail("out of memory");
  }
  int nw = 0;
  for (int i = 0; i < t->n; ++i) {
    if (t->degree[i] != 2) {
      continue;
    }
    const int a = t->parent[i], b = next_on_path(t, i, a);
    if (a < 0 || b < 0) {
      continue;
    }
    const double dx = g[4 * b] - g[4 * a], dy = g[4 * b + 1] - g[4 * a + 1], dz = g[4 * b + 2] - g[4 * a + 2];
    if (dz * dz > 0.09 * (dx * dx + dy * dy + dz * dz)) {
      continue;
    }
    const int x = (int)floor(g[4 * i] + 0.5), y = (int)floor(g[4 * i + 1] + 0.5), z = (int)floor(g[4 * i + 2] + 0.5);
    if (!inside_stack(st, x, y, z)) {
      continue;
    }
    const double bg = column_profile(st, x, y, 0, st->depth - 1, prof);
    int p = z;
    for (int k = z - 2 < 0 ? 0 : z - 2; k <= z + 2 && k < st->depth; ++k) {
      p = prof[k] > prof[p] ? k : p;
    }
    const double half = bg + 0.5 * (prof[p] - bg);
    int lo = p, hi = p;
    while (lo > 0 && prof[lo - 1] >= half) {
      --lo;
    }
    while (hi + 1 < st->depth && prof[hi + 1] >= half) {
      ++hi;
    }
    if (prof[p] > bg && lo > 0 && hi < st->depth - 1) {
      widths[nw++] = 0.5 * (hi - lo + 1);
    }
  }
  double hw = 1.0;
  if (nw > 0) {
    qsort(widths, (size_t)nw, sizeof widths[0], by_double);
    hw = widths[nw / 2];
  }
  free(widths);
  return hw;
}

/* 1 when node i lies in the axial blur of a peak of its column where a node outside `run` lies. */
static int in_axial_blur(const Node_Table *t, const double *g, int i, const unsigned char *run, const Stack *st,
                         double reach, double *prof, int *peak)
{
  const int x = (int)floor(g[4 * i] + 0.5), y = (int)floor(g[4 * i + 1] + 0.5), z = (int)floor(g[4 * i + 2] + 0.5);
  if (!inside_stack(st, x, y, z)) {
    return 0;
  }
  const double bg = column_profile(st, x, y, 0, st->depth - 1, prof);
  const int r = (int)reach;
  int p = z;
  for (int k = z - r < 0 ? 0 : z - r; k <= z + r && k < st->depth; ++k) {
    p = prof[k] > prof[p] ? k : p;
  }
  const double height = prof[p] - bg;
  if ((p > z ? p - z : z - p) < 2 || !(prof[z] - bg <= BLUR_FLANK * height)) {
    return 0;
  }
  const int step = p > z ? 1 : -1;
  for (int k = z + step; k != p; k += step) {
    if (prof[k] < prof[z] - BLUR_DIP * height) {
      return 0;
    }
  }
  *peak = p;
  if (run == NULL) {
    return 1;
  }
  for (int j = 0; j < t->n; ++j) {
    const double dx = g[4 * j] - x, dy = g[4 * j + 1] - y, dz = g[4 * j + 2] - p;
    const double across = g[4 * j + 3] > 2.0 ? g[4 * j + 3] : 2.0;
    if (!run[j] && fabs(dz) <= 1.0 && dx * dx + dy * dy <= across * across) {
      return 1;
    }
  }
  return 0;
}

/* Removes the runs of nodes in axial blur at the free ends (never `keep`, never a branch point);
   returns the number of nodes removed. */
static int trim_axial_blur(Swc_Tree *tree, const Connect_Image *image, const Space *space, const Swc_Tree_Node *keep)
{
  if (image == NULL || image->signal == NULL) {
    return 0;
  }
  const Stack *st = image->signal;
  Node_Table t = node_table(tree);
  double *g = grid_nodes(&t, space);
  double *prof = malloc(sizeof(double) * (size_t)(st->depth > 0 ? st->depth : 1));
  unsigned char *run = calloc((size_t)(t.n > 0 ? t.n : 1), 1);
  unsigned char *gone = calloc((size_t)(t.n > 0 ? t.n : 1), 1);
  int *path = malloc(sizeof(int) * (size_t)(t.n > 0 ? t.n : 1));
  if (prof == NULL || run == NULL || gone == NULL || path == NULL) {
    fail("out of memory");
  }
  const double reach = BLUR_REACH * axial_half_width(&t, g, st, prof);
  const int keep_id = keep != NULL ? keep->node.id : -1;
  int removed = 0, peak = 0;
  for (int i = 0; i < t.n; ++i) {
    if (t.degree[i] != 1) {
      continue;
    }
    int k = 0, prev = -1, at = i;
    double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    while (at >= 0 && at != keep_id && t.degree[at] <= 2 && !gone[at] &&
           in_axial_blur(&t, g, at, run, st, reach, prof, &peak)) {
      run[at] = 1;
      path[k] = at;
      for (int j = 0; j < 3; ++j) {
        lo[j] = k == 0 || g[4 * at + j] < lo[j] ? g[4 * at + j] : lo[j];
        hi[j] = k == 0 || g[4 * at + j] > hi[j] ? g[4 * at + j] : hi[j];
      }
      ++k;
      const int next = next_on_path(&t, at, prev);
      prev = at;
      at = next;
    }
    const double across = hypot(hi[0] - lo[0], hi[1] - lo[1]), along = hi[2] - lo[2];
    /* A run must leave something behind: the node it ends at. */
    const int cut = k >= 2 && at >= 0 && along >= 2.0 && along >= BLUR_STEEP * across;
    for (int j = 0; j < k; ++j) {
      run[path[j]] = 0;
      gone[path[j]] |= cut;
    }
    if (cut) {
      removed += k;
      --t.degree[at];
    }
  }
  const double per_plane = space->scale[2] / space->z_scale;
  for (int i = 0; i < t.n; ++i) {
    if (!gone[i] && in_axial_blur(&t, g, i, NULL, st, reach, prof, &peak)) {
      t.node[i]->node.z = peak * per_plane;
    }
  }
  free(path);
  free(run);
  free(prof);
  free(g);
  remove_marked(tree, &t, gone, removed);
  return removed;
}

/* The regular node nearest to p (the first on ties), or NULL for a tree without one. */
static Swc_Tree_Node *nearest_node(Swc_Tree *tree, const double *p)
{
  Swc_Tree_Node *best = NULL;
  double best_d2 = 0.0;
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != NULL; tn = Swc_Tree_Next(tree)) {
    if (Swc_Tree_Node_Is_Virtual(tn)) {
      continue;
    }
    const double dx = tn->node.x - p[0], dy = tn->node.y - p[1], dz = tn->node.z - p[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (best == NULL || d2 < best_d2) {
      best = tn;
      best_d2 = d2;
    }
  }
  return best;
}

/* Makes `root` the root of its tree and drops every other tree. */
static void keep_tree_of(Swc_Tree *tree, Swc_Tree_Node *root)
{
  Swc_Tree_Node_Set_Root(root);
  Swc_Tree_Node *top = tree->root;
  if (top == NULL || !Swc_Tree_Node_Is_Virtual(top)) {
    tree->root = root;
    return;
  }
  Swc_Tree_Node *c = top->first_child;
  while (c != NULL) {
    Swc_Tree_Node *next = c->next_sibling;
    if (c != root) {
      Swc_Tree_Node_Detach_Parent(c);
      Swc_Tree *other = New_Swc_Tree();
      other->root = c;
      Kill_Swc_Tree(other);
    }
    c = next;
  }
}

/* The nodes of the subtree under tn, tn included. */
static int subtree_size(const Swc_Tree_Node *top)
{
  int n = 0;
  const Swc_Tree_Node *tn = top;
  while (tn != NULL) {
    ++n;
    if (tn->first_child != NULL) {
      tn = tn->first_child;
      continue;
    }
    while (tn != top && tn->next_sibling == NULL) {
      tn = tn->parent;
    }
    tn = tn == top ? NULL : tn->next_sibling;
  }
  return n;
}

/* A root inside an unbranched stretch (two neighbours) marks where the user's neuron begins on a
   neurite that runs on beyond it: the side with fewer nodes is dropped (the first child's side on
   a tie is kept). Returns the nodes dropped. */
static int drop_beyond_root(Swc_Tree_Node *root)
{
  if (Swc_Tree_Node_Child_Number(root) != 2) {
    return 0;
  }
  Swc_Tree_Node *a = root->first_child, *b = a->next_sibling;
  const int na = subtree_size(a), nb = subtree_size(b);
  Swc_Tree_Node *gone = nb > na ? a : b;
  Swc_Tree_Node_Detach_Parent(gone);
  Swc_Tree *other = New_Swc_Tree();
  other->root = gone;
  Kill_Swc_Tree(other);
  return nb > na ? na : nb;
}

/* Trees (the regular nodes under the virtual root, or the top) and the size of the largest. */
static void count_trees(Swc_Tree *tree, Tree_Report *rep)
{
  rep->trees = 0;
  rep->largest = 0;
  Node_Table t = node_table(tree);
  int *size = calloc((size_t)(t.n > 0 ? t.n : 1), sizeof(int));
  if (size == NULL) {
    fail("out of memory");
  }
  /* Pre-order: every parent comes before its children, so sizes add up from the back. */
  for (int i = t.n - 1; i >= 0; --i) {
    size[i] += 1;
    if (t.parent[i] >= 0) {
      size[t.parent[i]] += size[i];
    } else {
      ++rep->trees;
      rep->largest = size[i] > rep->largest ? size[i] : rep->largest;
    }
  }
  free(size);
  free_table(&t);
}

/* Small trees of haze, set apart from the neuron's tree. A speckled haze lies in clumps a few
   pixels wide; where the threshold lets a clump through, the tracer fits it as a wide, short tube,
   and the tree it makes is connected to nothing. A neurite's own tree, or a piece of one that the
   connection step could not join, is a tube many of its own widths long however dim or thick it
   is. A tree other than the largest is judged when it is wide and short: its median fitted radius
   at least HAZE_WIDE pixels and its length under HAZE_SHORT of those radii (a cell body traced
   alone, of median radius over HAZE_BODY, is kept). Such a tree is haze where its field lies on
   the zero floor and it is faint and uneven over it.
   The field beside the tree is read past the tree's own light: a ring from HAZE_RING_PAST pixels
   past the tree's radius (rounded up), HAZE_RING_WIDTH pixels wide, in each sample's plane, the
   pixels near the axis's own line left out. Its level is the median of the ring's 3 x 3 means and
   its spread 1.4826 times their median distance from it, so that a few blocks still lit by the
   tree's flanks do not set them. Blocks of zeros only are left out, and where fewer than half the
   blocks hold a zero, those that do too: they lie at the edge of a zero fill, not in the
   background's noise. Where blocks of zeros only outnumber the others, the ring lies mostly in a
   zero fill, and on a field without spread (a black fill), there is no field to read: no tree is
   haze.
   On the zero floor: the level lies within HAZE_FLOOR spreads of zero. Such a field is mostly
   zeros and single counts, its means skewed: its clumps rise far past the spread its bulk gives.
   Over a field standing well clear of zero (a lit tissue, a camera's offset) the noise is near
   symmetric, its spread tells how far its own clumps rise, and a piece standing several spreads
   over it is a structure, however its brightness runs along it.
   Faint: the median of the 3 x 3 means along the tree's axis (sampled a unit apart) stands under
   HAZE_FAINT spreads over the level, where a neurite, even a short one cut off by the stack's
   faces, mostly stands far out of it.
   Uneven: the middle half of the axis's 3 x 3 means (between their quartiles) spans HAZE_UNEVEN
   of their median's rise over the level or more. A chain fitted through a run of clumps dips
   between them, where an even neurite keeps its brightness along its length. */
#define HAZE_WIDE 2.0
#define HAZE_SHORT 15.0
#define HAZE_BODY 4.0
#define HAZE_FAINT 15.0
#define HAZE_UNEVEN 0.2
#define HAZE_FLOOR 3.0
#define HAZE_RING_PAST 3
#define HAZE_RING_WIDTH 4

/* Whether the tree of nodes a to b - 1 (a run of the table in pre-order) is haze by the tests
   above: its ring not mostly in a zero fill, the ring's median within HAZE_FLOOR spreads of zero,
   the median 3 x 3 mean along the axis under HAZE_FAINT spreads over it, and the axis's quartiles
   HAZE_UNEVEN of that rise apart or more. `axis` holds room for the samples (counted by the
   caller). */
static int tree_is_haze(const Node_Table *t, int a, int b, const Stack *st, const Space *space, double radius,
                         double *axis)
{
  const int ring_in = (int)ceil(radius) + HAZE_RING_PAST, ring_out = ring_in + HAZE_RING_WIDTH;
  const double per_plane = space->scale[2] / space->z_scale;
  long ring_n = 0, ring_cap = 1024, ring_zero = 0, ring_fill = 0;
  double *ring = malloc(sizeof(double) * (size_t)ring_cap);
  unsigned char *zflag = malloc((size_t)ring_cap);
  if (ring == NULL || zflag == NULL) {
    fail("out of memory");
  }
  int na = 0, last_x = -1, last_y = -1, last_z = -1;
  for (int i = a; i < b; ++i) {
    if (t->parent[i] < 0) {
      continue;
    }
    const Swc_Tree_Node *p = t->node[t->parent[i]], *q = t->node[i];
    const double gx0 = p->node.x / space->scale[0], gy0 = p->node.y / space->scale[1], gz0 = p->node.z / per_plane;
    const double gx1 = q->node.x / space->scale[0], gy1 = q->node.y / space->scale[1], gz1 = q->node.z / per_plane;
    double ux = gx1 - gx0, uy = gy1 - gy0;
    const double across = sqrt(ux * ux + uy * uy);
    if (across > 0.0) {
      ux /= across;
      uy /= across;
    }
    const int steps = (int)ceil(node_distance(p, q));
    for (int k = 0; k <= steps; ++k) {
      const double f = steps > 0 ? (double)k / steps : 0.0;
      const int x = (int)floor(gx0 + f * (gx1 - gx0) + 0.5), y = (int)floor(gy0 + f * (gy1 - gy0) + 0.5);
      const int z = (int)floor(gz0 + f * (gz1 - gz0) + 0.5);
      if (!inside_stack(st, x, y, z) || (x == last_x && y == last_y && z == last_z)) {
        continue;
      }
      last_x = x;
      last_y = y;
      last_z = z;
      axis[na++] = mean3z(st, x, y, z, NULL);
      for (int dy = -ring_out; dy <= ring_out; ++dy) {
        for (int dx = -ring_out; dx <= ring_out; ++dx) {
          const int r2 = dx * dx + dy * dy;
          if (r2 < ring_in * ring_in || r2 > ring_out * ring_out ||
              !inside_stack(st, x + dx, y + dy, z)) {
            continue;
          }
          if (across > 0.0 && fabs(dx * uy - dy * ux) < ring_in - 1) {
            continue; /* on the axis's own line */
          }
          int zeros = 0;
          const double m = mean3z(st, x + dx, y + dy, z, &zeros);
          if (m == 0.0) {
            ++ring_fill;
            continue; /* a zero-filled stretch, not the background's noise */
          }
          if (ring_n == ring_cap) {
            ring_cap *= 2;
            double *more = realloc(ring, sizeof(double) * (size_t)ring_cap);
            unsigned char *zmore = realloc(zflag, (size_t)ring_cap);
            if (more == NULL || zmore == NULL) {
              fail("out of memory");
            }
            ring = more;
            zflag = zmore;
          }
          zflag[ring_n] = zeros > 0;
          ring_zero += zeros > 0;
          ring[ring_n++] = m;
        }
      }
    }
  }
  /* Where the ring lies mostly in a zero fill, there is no field to read beside the tree. */
  if (ring_fill > ring_n) {
    free(ring);
    free(zflag);
    return 0;
  }
  /* Where most of the ring holds no zero, the blocks that do lie at the edge of a zero fill. */
  if (2 * ring_zero < ring_n) {
    long kept = 0;
    for (long k = 0; k < ring_n; ++k) {
      if (!zflag[k]) {
        ring[kept++] = ring[k];
      }
    }
    ring_n = kept;
  }
  free(zflag);
  if (na == 0 || ring_n < 2) {
    free(ring);
    return 0;
  }
  /* The ring's level and spread read robustly: its median and the median distance from it, so
     that a minority of blocks lit by the tree's own flanks or darkened at a zero fill's edge do
     not set them. */
  const double level = sorted_median(ring, ring_n);
  for (long k = 0; k < ring_n; ++k) {
    ring[k] = fabs(ring[k] - level);
  }
  const double spread = 1.4826 * sorted_median(ring, ring_n);
  free(ring);
  const double median = sorted_median(axis, na); /* axis sorted too, for its quartiles */
  const double rise = median - level, middle = axis[3 * (na - 1) / 4] - axis[(na - 1) / 4];
  return spread > 0.0 && level < HAZE_FLOOR * spread && rise < HAZE_FAINT * spread &&
         middle >= HAZE_UNEVEN * rise;
}

/* Removes the haze trees described above; returns the number of nodes removed. */
static int drop_haze_trees(Swc_Tree *tree, const Connect_Image *image, const Space *space)
{
  if (image == NULL || image->signal == NULL) {
    return 0;
  }
  Node_Table t = node_table(tree);
  unsigned char *gone = calloc((size_t)(t.n > 0 ? t.n : 1), 1);
  double *radii = malloc(sizeof(double) * (size_t)(t.n > 0 ? t.n : 1));
  /* Room for every axis sample: a unit apart along each edge, both ends. */
  size_t samples = 1;
  for (int i = 0; i < t.n; ++i) {
    if (t.parent[i] >= 0) {
      samples += (size_t)ceil(node_distance(t.node[i], t.node[t.parent[i]])) + 1;
    }
  }
  double *axis = malloc(sizeof(double) * samples);
  if (gone == NULL || radii == NULL || axis == NULL) {
    fail("out of memory");
  }
  /* Pre-order: each tree is the run of nodes from its top node to the next top node. */
  int largest = -1, largest_n = 0;
  for (int a = 0; a < t.n;) {
    int b = a + 1;
    while (b < t.n && t.parent[b] >= 0) {
      ++b;
    }
    if (b - a > largest_n) {
      largest = a;
      largest_n = b - a;
    }
    a = b;
  }
  int removed = 0;
  for (int a = 0; a < t.n;) {
    int b = a + 1;
    while (b < t.n && t.parent[b] >= 0) {
      ++b;
    }
    if (a != largest) {
      double length = 0.0;
      for (int i = a; i < b; ++i) {
        if (t.parent[i] >= 0) {
          length += node_distance(t.node[i], t.node[t.parent[i]]);
        }
        radii[i - a] = t.node[i]->node.d;
      }
      const double radius = sorted_median(radii, b - a);
      const int wide_short = radius >= HAZE_WIDE && length < HAZE_SHORT * radius;
      if (radius <= HAZE_BODY && wide_short && tree_is_haze(&t, a, b, image->signal, space, radius, axis)) {
        memset(gone + a, 1, (size_t)(b - a));
        removed += b - a;
      }
    }
    a = b;
  }
  free(radii);
  free(axis);
  remove_marked(tree, &t, gone, removed);
  return removed;
}

/* The most a node moves across, in x and y (pixels). */
#define CENTRE_ACROSS 2.0

/* Moves every regular node across, in x and y, to the intensity-weighted centre of its plane's
   pixels within one node radius of it along x and along y (at least one pixel), each weighed by
   what it stands above the least of them, by CENTRE_ACROSS pixels at most: the chain's slices are
   straight pieces and cut the corners of a winding neurite. */
static void centre_across(Swc_Tree *tree, const Connect_Image *image, const Space *space)
{
  if (image == NULL || image->signal == NULL) {
    return;
  }
  const Stack *st = image->signal;
  const double per_plane = space->scale[2] / space->z_scale; /* model units of z per plane */
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != NULL; tn = Swc_Tree_Next(tree)) {
    if (Swc_Tree_Node_Is_Virtual(tn)) {
      continue;
    }
    const double gx = tn->node.x / space->scale[0], gy = tn->node.y / space->scale[1];
    const int x = (int)floor(gx + 0.5), y = (int)floor(gy + 0.5);
    const int z = (int)floor(tn->node.z / per_plane + 0.5);
    if (x < 0 || y < 0 || z < 0 || x >= st->width || y >= st->height || z >= st->depth) {
      continue;
    }
    const double rx = ceil(tn->node.d / space->scale[0]), ry = ceil(tn->node.d / space->scale[1]);
    const int reach_x = rx > 1.0 ? (rx < st->width ? (int)rx : st->width) : 1;
    const int reach_y = ry > 1.0 ? (ry < st->height ? (int)ry : st->height) : 1;
    const int x0 = x - reach_x < 0 ? 0 : x - reach_x, x1 = x + reach_x >= st->width ? st->width - 1 : x + reach_x;
    const int y0 = y - reach_y < 0 ? 0 : y - reach_y, y1 = y + reach_y >= st->height ? st->height - 1 : y + reach_y;
    double least = Get_Stack_Pixel(st, x, y, z, 0);
    for (int v = y0; v <= y1; ++v) {
      for (int u = x0; u <= x1; ++u) {
        const double value = Get_Stack_Pixel(st, u, v, z, 0);
        least = value < least ? value : least;
      }
    }
    double weight = 0.0, mx = 0.0, my = 0.0;
    for (int v = y0; v <= y1; ++v) {
      for (int u = x0; u <= x1; ++u) {
        const double w = Get_Stack_Pixel(st, u, v, z, 0) - least;
        weight += w;
        mx += w * u;
        my += w * v;
      }
    }
    if (!(weight > 0.0)) {
      continue;
    }
    double dx = mx / weight - gx, dy = my / weight - gy;
    const double shift = sqrt(dx * dx + dy * dy);
    if (shift > CENTRE_ACROSS) {
      dx *= CENTRE_ACROSS / shift;
      dy *= CENTRE_ACROSS / shift;
    }
    tn->node.x = (gx + dx) * space->scale[0];
    tn->node.y = (gy + dy) * space->scale[1];
  }
}

/* How far along z, in planes each way, a node looks for its neurite: a thin neurite's blur along z
   spans 2 to 5 planes in a confocal stack, so its brightest plane lies within 3 of a node fitted
   anywhere on that blur. */
#define CENTRE_PLANES 3
/* The most a node moves along z, in planes. */
#define CENTRE_SHIFT 2.0

/* A second neurite within a node's window along z: two neurites stacked a plane or a few apart
   give the column two maxima with a valley between. Read in the 3 x 3 means of the window's planes
   (a single bright voxel of haze, diluted ninefold there, makes no maximum; a neurite's blur
   does): the node's own peak is the brightest plane within a plane of its own; from it, each way,
   the means fall to a least value (the valley) and, where a second maximum lies beyond, rise
   again. Where the valley lies HILL_DEPTH of the way down from the lower of the two maxima to the
   window's least mean, the two are two neurites, and the window ends before the valley: weighed
   over both, a node of either neurite moved to the middle of their joint blur. Within one
   neurite's blur, and over a faint haze, the means waver by their noise, which makes no valley:
   the lower maximum must also stand HILL_SIGMAS of the means' noise over the valley (the single
   voxels' spread around the own peak, noise_spread, over 3, the square root of the 9 voxels a
   mean takes), and rise over the least by HILL_SHARE of the own peak's rise (a faint haze's count
   or two beside a neurite is no second neurite). */
#define HILL_DEPTH 0.5
#define HILL_SIGMAS 4.0
#define HILL_SHARE 0.25
/* The spread of the 3 x 3 means themselves around (x, y) in plane z, as a standard deviation: the
   median of the absolute differences between the means of neighbouring 3 x 3 blocks (3 pixels
   apart along x and along y, the blocks within 7 pixels of (x, y) across). Over white noise it is
   the single voxels' spread over 3; where the noise is correlated across (a camera's read noise
   smoothed before it is written), neighbouring voxels differ less than the voxels vary, and the
   means of 9 of them waver by 3 to 4 times the single voxels' spread over 3. Read in the plane of
   a valley between two stacked neurites, where their blur lies lowest in the column. */
static double means_spread(const Stack *st, int x, int y, int z)
{
  double block[5][5];
  char in[5][5];
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      const int bx = x + 3 * (i - 2), by = y + 3 * (j - 2);
      in[j][i] = bx >= 1 && by >= 1 && bx + 1 < st->width && by + 1 < st->height;
      block[j][i] = 0.0;
      if (in[j][i]) {
        (void)column_profile(st, bx, by, z, z, &block[j][i]);
      }
    }
  }
  double diff[40];
  int n = 0;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      if (i + 1 < 5 && in[j][i] && in[j][i + 1]) {
        diff[n++] = fabs(block[j][i + 1] - block[j][i]);
      }
      if (j + 1 < 5 && in[j][i] && in[j + 1][i]) {
        diff[n++] = fabs(block[j + 1][i] - block[j][i]);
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

/* The planes of the node's own hill in the window lo .. hi (3 CENTRE_PLANES + 1 planes at most) of
   the column at (x, y): from the own peak `*peak` (the brightest plane within a plane of z), out
   to the valley before a second neurite on either side, or to the window's end where none lies
   there. With `means`, the means' noise is the larger of the single voxels' spread over 3 and
   the means' own spread in the valley's plane (means_spread). */
static void hill_valleys(const Stack *st, int x, int y, int lo, int hi, int z, int means, int *peak, int *from,
                         int *to)
{
  double mean[3 * CENTRE_PLANES + 1];
  const double least = column_profile(st, x, y, lo, hi, mean);
  int p = z;
  for (int k = z - 1; k <= z + 1; ++k) {
    if (k >= lo && k <= hi && mean[k - lo] > mean[p - lo]) {
      p = k;
    }
  }
  /* The noise is read only when a rise beyond a valley passes the depth and share bars: most
     columns hold one neurite, and the read (a median of 84 differences) is the costly part. */
  double noise = -1.0;
  *from = lo;
  *to = hi;
  for (int step = -1; step <= 1; step += 2) {
    int dip = p;
    for (int k = p + step; k >= lo && k <= hi; k += step) {
      const double lower = mean[k - lo] < mean[p - lo] ? mean[k - lo] : mean[p - lo];
      if (mean[k - lo] < mean[dip - lo]) {
        dip = k;
      } else if (lower > least && lower - mean[dip - lo] >= HILL_DEPTH * (lower - least) &&
                 mean[k - lo] - least >= HILL_SHARE * (mean[p - lo] - least)) {
        if (noise < 0.0) {
          noise = noise_spread(st, x, y, p) / 3.0;
          if (means) {
            const double spread = means_spread(st, x, y, dip);
            noise = spread > noise ? spread : noise;
          }
        }
        if (lower - mean[dip - lo] >= HILL_SIGMAS * noise) {
          if (step < 0) {
            *from = dip + 1;
          } else {
            *to = dip - 1;
          }
          break;
        }
      }
    }
  }
  *peak = p;
}

/* The node's window along z: its own hill (hill_valleys), the side away from a valley trimmed. */
static void own_hill(const Stack *st, int x, int y, int lo, int hi, int z, int *from, int *to)
{
  int p = z;
  hill_valleys(st, x, y, lo, hi, z, 0, &p, from, to);
  /* Where the window ends at a valley on one side, the other side is weighed only as far from the
     peak: over the rest of that side the background lies above the column's least, and alone, it
     pulls the node off its own peak, away from the valley. */
  const int up = *to - p, down = p - *from;
  if (*to < hi && down > up) {
    *from = p - up;
  }
  if (*from > lo && up > down) {
    *to = p + down;
  }
}

int hill_apart(const Stack *st, int x, int y, int z, double plane)
{
  if (x < 0 || y < 0 || z < 0 || x >= st->width || y >= st->height || z >= st->depth) {
    return 0;
  }
  const int other = (int)lround(plane);
  if (other < z - CENTRE_PLANES || other > z + CENTRE_PLANES) {
    return 0;
  }
  /* The window holds both planes and CENTRE_PLANES beyond each: the other's hill peaks past its
     plane where that lies on its flank. */
  const int lo = (other < z ? other : z) - CENTRE_PLANES, hi = (other > z ? other : z) + CENTRE_PLANES;
  int p = z, from = 0, to = 0;
  hill_valleys(st, x, y, lo < 0 ? 0 : lo, hi > st->depth - 1 ? st->depth - 1 : hi, z, 1, &p, &from, &to);
  return other < from || other > to;
}

/* Moves every regular node along z to where its neurite is: the intensity-weighted mean plane of
   the column of voxels through its x, y, CENTRE_PLANES each way of its plane (on a side where a
   second neurite lies, only up to the valley before it: own_hill), weighed above the
   column's least value (the background beside the neurite along z), by CENTRE_SHIFT planes at
   most. The fit places slices anywhere on a neurite's blur along z, which is several planes long
   where planes lie further apart than pixels; across, in x and y, the fit is sharp. A column one
   pixel wide follows a thin neurite that crosses the column obliquely better than a wider one. */
static void centre_in_z(Swc_Tree *tree, const Connect_Image *image, const Space *space)
{
  if (image == NULL || image->signal == NULL) {
    return;
  }
  const Stack *st = image->signal;
  const double per_plane = space->scale[2] / space->z_scale; /* model units of z per plane */
  double column[2 * CENTRE_PLANES + 1];
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != NULL; tn = Swc_Tree_Next(tree)) {
    if (Swc_Tree_Node_Is_Virtual(tn)) {
      continue;
    }
    const double gx = tn->node.x / space->scale[0], gy = tn->node.y / space->scale[1];
    const double plane = tn->node.z / per_plane;
    const int x = (int)floor(gx + 0.5), y = (int)floor(gy + 0.5), z = (int)floor(plane + 0.5);
    if (x < 0 || y < 0 || z < 0 || x >= st->width || y >= st->height || z >= st->depth) {
      continue;
    }
    const int lo = z - CENTRE_PLANES < 0 ? 0 : z - CENTRE_PLANES;
    const int hi = z + CENTRE_PLANES > st->depth - 1 ? st->depth - 1 : z + CENTRE_PLANES;
    double least = 0.0;
    for (int k = lo; k <= hi; ++k) {
      column[k - lo] = Get_Stack_Pixel(st, x, y, k, 0);
      if (k == lo || column[k - lo] < least) {
        least = column[k - lo];
      }
    }
    int from = lo, to = hi;
    own_hill(st, x, y, lo, hi, z, &from, &to);
    double weight = 0.0, moment = 0.0;
    for (int k = from; k <= to; ++k) {
      const double w = column[k - lo] - least;
      weight += w;
      moment += w * k;
    }
    if (!(weight > 0.0)) {
      continue;
    }
    double shift = moment / weight - plane;
    shift = shift > CENTRE_SHIFT ? CENTRE_SHIFT : (shift < -CENTRE_SHIFT ? -CENTRE_SHIFT : shift);
    tn->node.z = (plane + shift) * per_plane;
  }
}

/* Model units to the SWC's unit: positions and radii times the voxel's x size. */
static void to_swc_unit(Swc_Tree *tree, const Space *space)
{
  const double f = space->voxel[0];
  if (f == 1.0) {
    return;
  }
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != NULL; tn = Swc_Tree_Next(tree)) {
    if (!Swc_Tree_Node_Is_Virtual(tn)) {
      tn->node.x *= f;
      tn->node.y *= f;
      tn->node.z *= f;
      tn->node.d *= f;
    }
  }
}

/* Whether every position and radius is a finite number. */
static int all_finite(Swc_Tree *tree)
{
  int finite = 1;
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != NULL; tn = Swc_Tree_Next(tree)) {
    if (!Swc_Tree_Node_Is_Virtual(tn)) {
      finite &= isfinite(tn->node.x) && isfinite(tn->node.y) && isfinite(tn->node.z) && isfinite(tn->node.d);
    }
  }
  return finite;
}

int write_chains(Locseg_Chain **chains, int nchain, const Connect_Image *image, const Space *space,
                 const Options *opt, const char *path, Tree_Report *rep)
{
  memset(rep, 0, sizeof *rep);
  if (nchain == 0) {
    FILE *fp = fopen(path, "w");
    const int ok = fp != NULL && fputs("# no neurite found\n", fp) >= 0;
    return (fp != NULL && fclose(fp) == 0 && ok) ? 0 : -1;
  }
  Neuron_Structure *ns = New_Neuron_Structure();
  for (int c = 0; c < nchain; ++c) {
    Neuron_Component comp;
    Set_Neuron_Component(&comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, chains[c]);
    Neuron_Structure_Set_Component(ns, c, &comp);
  }
  double root[3] = {0.0, 0.0, 0.0};
  if (opt->root_given) {
    root[0] = opt->root[0];
    root[1] = opt->root[1] * space->voxel[1] / space->voxel[0];
    root[2] = opt->root[2] * space->voxel[2] / space->voxel[0];
  }
  /* A root in a cell body keeps every neurite leaving it. */
  int root_in_body = 0;
  rep->candidates = connect_chains(ns, chains, nchain, image, opt->root_given ? root : NULL, &root_in_body);
  rep->kept = Neuron_Structure_Link_Number(ns);
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(circles, 1.0, NULL);
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);

  Swc_Tree_Node *root_node = NULL;
  if (opt->root_given) {
    root_node = nearest_node(tree, root);
  }
  trim_axial_blur(tree, image, space, root_node);
  rep->pruned = prune_spurs(tree, opt->min_branch, root_node);
  if (root_node != NULL) {
    /* Pruning never removes the root's own branch, but may have spliced nodes around it. */
    root_node = nearest_node(tree, root);
    keep_tree_of(tree, root_node);
    if (!root_in_body) {
      drop_beyond_root(root_node);
    }
  }
  centre_across(tree, image, space);
  centre_in_z(tree, image, space);
  if (root_node == NULL) {
    drop_haze_trees(tree, image, space);
  }
  count_trees(tree, rep);
  to_swc_unit(tree, space);
  if (!all_finite(tree)) {
    Kill_Swc_Tree(tree);
    return SWC_NOT_FINITE;
  }
  const int nodes = Swc_Tree_Resort_Id(tree);
  const int written = Write_Swc_Tree(path, tree) == 0;
  Kill_Swc_Tree(tree);
  rep->nodes = nodes;
  return written ? nodes : -1;
}
