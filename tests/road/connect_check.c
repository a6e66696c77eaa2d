/* The connection step of vastrel-trace on chains laid out by hand: which connections survive the
   candidates, the crossover test, the pruning and the spanning forest, with their ends, costs and
   distances; without an image, and with a stack drawn for the case, whose signal across a gap
   decides whether it is bridged. Exits 1 when a case differs from what its geometry and its image
   call for. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"

#define MAX_CHAINS 4
#define MAX_POINTS 40
#define MAX_KEPT 4
#define MAX_TUBES 4

static double distance(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return sqrt(dx * dx + dy * dy + dz * dz);
}

typedef struct {
  int n;                  /* points; n - 1 segments (1 point: one segment of height 1) */
  double p[MAX_POINTS][3];
  double r;
} Chain_Layout;

/* A tube drawn into a case's stack: from a to b, Gaussian profile of radius r and peak `bright`
   over the background, `dim` times as bright between x = dim_from and x = dim_to. A negative r
   draws a flat glow instead: `bright` out to -r from the segment a-b, falling off as a Gaussian of
   radius 1 beyond. */
typedef struct {
  double a[3], b[3], r, bright, dim, dim_from, dim_to;
} Tube;

typedef struct {
  const char *what;
  int nchain;
  Chain_Layout chain[MAX_CHAINS];
  /* The connections that must remain, each "L a e b f" (a link between chain a's end e and chain
     b's end f, a < b) or "H a e b s" (chain a's end e hooked onto segment s of chain b). */
  int nkept;
  const char *kept[MAX_KEPT];
  /* The image: no tubes, no image. */
  int ntube;
  Tube tube[MAX_TUBES];
} Connect_Case;

/* No tubes: the case runs without an image. */
#define NO_IMAGE 0, {{{0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0}}

#define STACK_W 80
#define STACK_H 48
#define STACK_D 20
#define BACKGROUND 20.0

/* The case's tubes as a GREY stack (the brightest tube at each voxel over the background), its
   planes `plane` units apart, each tube's profile reaching `zblur` times as far along z as across. */
static Stack *draw_tubes(const Connect_Case *c, double plane, double zblur)
{
  Stack *s = Make_Stack(GREY, STACK_W, STACK_H, STACK_D);
  for (int z = 0; z < STACK_D; ++z) {
    for (int y = 0; y < STACK_H; ++y) {
      for (int x = 0; x < STACK_W; ++x) {
        const double p[3] = {x, y, z * plane};
        double v = 0.0;
        for (int t = 0; t < c->ntube; ++t) {
          const Tube *tb = &c->tube[t];
          double ab[3], ap[3], len2 = 0.0, along = 0.0;
          for (int k = 0; k < 3; ++k) {
            ab[k] = tb->b[k] - tb->a[k];
            ap[k] = p[k] - tb->a[k];
            len2 += ab[k] * ab[k];
            along += ab[k] * ap[k];
          }
          const double u = len2 > 0.0 ? (along / len2 < 0.0 ? 0.0 : (along / len2 > 1.0 ? 1.0 : along / len2)) : 0.0;
          double d2 = 0.0, foot_x = 0.0;
          for (int k = 0; k < 3; ++k) {
            const double f = tb->a[k] + u * ab[k];
            const double d = k == 2 ? (p[k] - f) / zblur : p[k] - f;
            d2 += d * d;
            foot_x = k == 0 ? f : foot_x;
          }
          const double b = foot_x >= tb->dim_from && foot_x <= tb->dim_to ? tb->bright * tb->dim : tb->bright;
          const double beyond = tb->r < 0.0 && sqrt(d2) > -tb->r ? sqrt(d2) + tb->r : 0.0;
          const double w = tb->r < 0.0 ? b * exp(-beyond * beyond) : b * exp(-d2 / (tb->r * tb->r));
          v = w > v ? w : v;
        }
        s->array[x + STACK_W * (y + STACK_H * z)] = (vq_uint8)(int)floor(BACKGROUND + v + 0.5);
      }
    }
  }
  return s;
}

/* A straight run of n points from (x0, y0, z0) in steps of (dx, dy, dz). */
static Chain_Layout run(int n, double x0, double y0, double z0, double dx, double dy, double dz, double r)
{
  Chain_Layout c;
  memset(&c, 0, sizeof c);
  c.n = n;
  c.r = r;
  for (int i = 0; i < n; ++i) {
    c.p[i][0] = x0 + i * dx;
    c.p[i][1] = y0 + i * dy;
    c.p[i][2] = z0 + i * dz;
  }
  return c;
}

/* A chain of n1 steps of d1 from (x0, y0, z0), then n2 steps of d2: a neurite that bends. */
static Chain_Layout bend(double x0, double y0, double z0, int n1, const double *d1, int n2, const double *d2, double r)
{
  Chain_Layout c = run(n1 + 1, x0, y0, z0, d1[0], d1[1], d1[2], r);
  for (int i = 1; i <= n2 && c.n < MAX_POINTS; ++i, ++c.n) {
    for (int k = 0; k < 3; ++k) {
      c.p[c.n][k] = c.p[n1][k] + i * d2[k];
    }
  }
  return c;
}

/* Chain c carried on by n more steps of d: a neurite that bends once more. */
static Chain_Layout then(Chain_Layout c, int n, const double *d)
{
  const int last = c.n - 1;
  for (int i = 1; i <= n && c.n < MAX_POINTS; ++i, ++c.n) {
    for (int k = 0; k < 3; ++k) {
      c.p[c.n][k] = c.p[last][k] + i * d[k];
    }
  }
  return c;
}

static Locseg_Chain *make_chain(const Chain_Layout *layout)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  const int nseg = layout->n > 1 ? layout->n - 1 : 1;
  for (int i = 0; i < nseg; ++i) {
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, layout->r, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, layout->p[i][0], layout->p[i][1],
                       layout->p[i][2]);
    if (layout->n > 1) {
      Local_Neuroseg_Set_Bottom_Top(seg, layout->p[i], layout->p[i + 1]);
    }
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

static int compare_text(const void *a, const void *b)
{
  return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* The end point of a chain as it is laid out: its first or its last point. */
static const double *layout_end(const Chain_Layout *layout, int end)
{
  return layout->p[end == 0 ? 0 : layout->n - 1];
}

/* The case on a stack whose planes lie `plane` units apart, its tubes blurred `zblur` times as far
   along z as across (draw_tubes). */
static int check_case_planes(const Connect_Case *c, double plane, double zblur)
{
  Locseg_Chain *chains[MAX_CHAINS];
  Neuron_Structure *ns = New_Neuron_Structure();
  for (int k = 0; k < c->nchain; ++k) {
    chains[k] = make_chain(&c->chain[k]);
    Neuron_Component comp;
    Set_Neuron_Component(&comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, chains[k]);
    Neuron_Structure_Set_Component(ns, k, &comp);
  }
  Stack *image_stack = c->ntube > 0 ? draw_tubes(c, plane, zblur) : NULL;
  Space space;
  memset(&space, 0, sizeof space);
  space.voxel[0] = space.voxel[1] = 1.0;
  space.voxel[2] = plane;
  space.z_scale = 1.0 / plane;
  space.scale[0] = space.scale[1] = space.scale[2] = 1.0;
  space.size[0] = STACK_W;
  space.size[1] = STACK_H;
  space.size[2] = STACK_D;
  const Connect_Image image = connect_image(image_stack, &space);
  connect_chains(ns, chains, c->nchain, image_stack != NULL ? &image : NULL, NULL, NULL);

  int ok = 1;
  const int nconn = Neuron_Structure_Link_Number(ns);
  char text[16][32];
  const char *kept[16];
  for (int i = 0; i < nconn && i < 16; ++i) {
    const Neurocomp_Conn *conn = Neuron_Structure_Get_Conn(ns, i);
    const int u = ns->graph->edges[i][0], w = ns->graph->edges[i][1];
    if (conn->mode == NEUROCOMP_CONN_LINK) {
      const int swap = u > w;
      snprintf(text[i], sizeof text[i], "L %d %d %d %d", swap ? w : u, conn->info[swap], swap ? u : w,
               conn->info[!swap]);
      /* A link costs its length over the reach (LINK_REACH without an image, BRIDGE_REACH for
         the thin chains here with one) and carries it as its distance. */
      const double reach = image_stack != NULL ? BRIDGE_REACH : LINK_REACH;
      const double gap = distance(layout_end(&c->chain[u], conn->info[0]), layout_end(&c->chain[w], conn->info[1]));
      if (fabs(conn->sdist - gap) > 1e-9 || fabs(conn->cost - gap / reach) > 1e-9) {
        printf("%s: link %s has sdist %g and cost %g for a gap of %g\n", c->what, text[i], conn->sdist,
               conn->cost, gap);
        ok = 0;
      }
    } else {
      snprintf(text[i], sizeof text[i], "%c %d %d %d %d", conn->mode == NEUROCOMP_CONN_HL ? 'H' : '?', u,
               conn->info[0], w, conn->info[1]);
      /* Without an image a hook reaches HOOK_REACH and costs its distance over LINK_REACH. */
      if (image_stack == NULL &&
          (!(conn->sdist >= 0.0 && conn->sdist < HOOK_REACH) || fabs(conn->cost - conn->sdist / LINK_REACH) > 1e-9)) {
        printf("%s: hook %s has sdist %g and cost %g\n", c->what, text[i], conn->sdist, conn->cost);
        ok = 0;
      }
    }
    kept[i] = text[i];
  }
  if (nconn != c->nkept || nconn > 16) {
    ok = 0;
  } else {
    const char *want[MAX_KEPT];
    memcpy(want, c->kept, sizeof want);
    qsort(want, (size_t)c->nkept, sizeof want[0], compare_text);
    qsort(kept, (size_t)nconn, sizeof kept[0], compare_text);
    for (int i = 0; i < nconn; ++i) {
      ok &= strcmp(want[i], kept[i]) == 0;
    }
  }
  printf("%-40s %s:", c->what, ok ? "ok" : "FAILED");
  for (int i = 0; i < nconn && i < 16; ++i) {
    printf(" [%s]", text[i]);
  }
  if (!ok) {
    printf("  expected:");
    for (int i = 0; i < c->nkept; ++i) {
      printf(" [%s]", c->kept[i]);
    }
  }
  printf("\n");
  Kill_Neuron_Structure(ns);
  if (image_stack != NULL) {
    Kill_Stack(image_stack);
  }
  return ok;
}

static int check_case(const Connect_Case *c)
{
  return check_case_planes(c, 1.0, 1.0);
}

/* One chain laid out as `layout`, tidied against the case's image: the chains that remain, *n of
   them; NULL when out of memory. */
static Locseg_Chain **tidy_laid(const Connect_Case *c, const Chain_Layout *layout, int *n)
{
  Locseg_Chain **chains = malloc(sizeof *chains);
  if (chains == NULL) {
    return NULL;
  }
  *n = 1;
  chains[0] = make_chain(layout);
  Stack *image_stack = draw_tubes(c, 1.0, 1.0);
  Space space;
  memset(&space, 0, sizeof space);
  space.voxel[0] = space.voxel[1] = space.voxel[2] = 1.0;
  space.z_scale = 1.0;
  space.scale[0] = space.scale[1] = space.scale[2] = 1.0;
  space.size[0] = STACK_W;
  space.size[1] = STACK_H;
  space.size[2] = STACK_D;
  const Connect_Image image = connect_image(image_stack, &space);
  chains = tidy_chains(chains, n, &image);
  Kill_Stack(image_stack);
  return chains;
}

/* Tidying one chain laid along the x axis against the case's image: the chain that remains must
   end (its largest x) within [lo, hi]. */
static int check_tidy(const Connect_Case *c, double lo, double hi)
{
  int n = 0;
  Locseg_Chain **chains = tidy_laid(c, &c->chain[0], &n);
  if (chains == NULL) {
    return 0;
  }
  double end = -1.0;
  for (int k = 0; k < n; ++k) {
    double a[3], b[3];
    Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(chains[k]), a);
    Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(chains[k]), b);
    end = a[0] > end ? a[0] : end;
    end = b[0] > end ? b[0] : end;
    Kill_Locseg_Chain(chains[k]);
  }
  free(chains);
  const int ok = n == 1 && end >= lo && end <= hi;
  printf("%-40s %s: %d chain(s), ending at x = %.1f (wanted %g to %g)\n", c->what, ok ? "ok" : "FAILED", n, end, lo,
         hi);
  return ok;
}

/* A chain turning a right angle at (40, 20, 10), from the x axis onto the y axis, tidied against
   the case's image: cut, no chain may hold both legs (x < 30 and y > 30); else it must stay one
   chain holding both. */
static int check_turn(const Connect_Case *c, int cut)
{
  Chain_Layout l;
  memset(&l, 0, sizeof l);
  l.r = 1.5;
  for (int i = 0; i < 18; ++i, ++l.n) {
    l.p[l.n][0] = 6 + 2 * i;
    l.p[l.n][1] = 20;
    l.p[l.n][2] = 10;
  }
  for (int i = 1; i <= 12; ++i, ++l.n) {
    l.p[l.n][0] = 40;
    l.p[l.n][1] = 20 + 2 * i;
    l.p[l.n][2] = 10;
  }
  int n = 0;
  Locseg_Chain **chains = tidy_laid(c, &l, &n);
  if (chains == NULL) {
    return 0;
  }
  int both = 0;
  for (int k = 0; k < n; ++k) {
    double lo = INFINITY, hi = -INFINITY;
    Locseg_Chain_Iterator_Start(chains[k], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chains[k]); seg != NULL; seg = Locseg_Chain_Next_Seg(chains[k])) {
      double a[3], b[3];
      Local_Neuroseg_Bottom(seg, a);
      Local_Neuroseg_Top(seg, b);
      lo = fmin(lo, fmin(a[0], b[0]));
      hi = fmax(hi, fmax(a[1], b[1]));
    }
    both |= lo < 30.0 && hi > 30.0;
    Kill_Locseg_Chain(chains[k]);
  }
  free(chains);
  const int ok = cut ? !both : n == 1 && both;
  printf("%-40s %s: %d chain(s), %s both legs (wanted %s)\n", c->what, ok ? "ok" : "FAILED", n,
         both ? "one holding" : "none holding", cut ? "cut" : "whole");
  return ok;
}

int main(void)
{
  const double nan = strtod("nan", NULL);
  /* A chain that leaves the end of chain 0 (x axis, tail at (10, 0, 0)) at `turn` degrees in the
     x-z plane, its head 5 away on the line half way between; chain 2 passes 1.24 below that end. */
  const double rad = 3.14159265358979323846 / 180.0;
  const double turn50 = 50.0 * rad, turn40 = 40.0 * rad;
  const double down_left[3] = {-2, 2, 0}, left[3] = {-2, 0, 0};
  const double to_trunk[3] = {2, 2.5, 0}, away_left[3] = {-1.15, 2, 0}, from_trunk[3] = {2, -2.5, 0};
  const double dip_down[3] = {0.9, 1.8, -1.69}, dip_up[3] = {0.9, 1.8, 1.69};
  const double over[3] = {1, 2, 0}, steep_down[3] = {1.0 / 3.0, 2.0 / 3.0, -1.5}, on_across[3] = {0.9, 1.8, 0};
  Connect_Case cases[] = {
      {"collinear chains 5 apart",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(6, 15, 0, 0, 2, 0, 0, 1)},
       1,
       {"L 0 1 1 0"},
       NO_IMAGE},
      {"the second chain reversed",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(6, 25, 0, 0, -2, 0, 0, 1)},
       1,
       {"L 0 1 1 1"},
       NO_IMAGE},
      {"collinear chains 11 apart",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(6, 21, 0, 0, 2, 0, 0, 1)},
       0,
       {NULL},
       NO_IMAGE},
      {"the second chain turned a right angle",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(6, 15, 0, 0, 0, 2, 0, 1)},
       0,
       {NULL},
       NO_IMAGE},
      {"a parallel chain beside the end",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(6, 12, 6, 0, 2, 0, 0, 1)},
       0,
       {NULL},
       NO_IMAGE},
      {"an end 2 from the other chain's surface",
       2,
       {run(11, 0, 0, 0, 2, 0, 0, 1), run(6, 11, 3, 0, 0, 2, 0, 1)},
       1,
       {"H 1 0 0 5"},
       NO_IMAGE},
      {"a tail end hooking, the chain leaning in z",
       2,
       {run(11, 0, 0, 0, 2, 0, 0, 1), run(6, 11, 12, 8, 0, -2, -1.4, 1)},
       1,
       {"H 1 1 0 5"},
       NO_IMAGE},
      {"a chain broken where another crosses it",
       3,
       {run(5, 0, 0, 0, 2, 0, 0, 1), run(5, 12, 0, 0, 2, 0, 0, 1), run(11, 10, -10, 0, 0, 2, 0, 1)},
       1,
       {"L 0 1 1 0"},
       NO_IMAGE},
      {"a link turning 50 degrees in z beside a hook",
       3,
       {run(6, 0, 0, 0, 2, 0, 0, 1),
        run(6, 10 + 5 * cos(turn50 / 2), 0, 5 * sin(turn50 / 2), 2 * cos(turn50), 0, 2 * sin(turn50), 1),
        run(11, 11, -9, -2, 0, 2, 0, 1)},
       2,
       {"L 0 1 1 0", "H 0 1 2 4"},
       NO_IMAGE},
      {"a link turning 40 degrees in z beside a hook",
       3,
       {run(6, 0, 0, 0, 2, 0, 0, 1),
        run(6, 10 + 5 * cos(turn40 / 2), 0, 5 * sin(turn40 / 2), 2 * cos(turn40), 0, 2 * sin(turn40), 1),
        run(11, 11, -9, -2, 0, 2, 0, 1)},
       1,
       {"L 0 1 1 0"},
       NO_IMAGE},
      {"an end between two chains hooks onto the nearer",
       3,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(12, 10, -11, 2, 0, 2, 0, 1), run(12, 10, -11, -2.5, 0, 2, 0, 1)},
       1,
       {"H 0 1 1 5"},
       NO_IMAGE},
      {"coincident ends",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(6, 10, 0, 0, 2, 0, 0, 1)},
       1,
       {"L 0 1 1 0"},
       NO_IMAGE},
      {"chains of one segment each",
       2,
       {run(2, 0, 0, 0, 2, 0, 0, 1), run(2, 2.5, 0, 0, 2, 0, 0, 1)},
       1,
       {"L 0 1 1 0"},
       NO_IMAGE},
      {"a chain of one point",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(1, 14.5, 0, 0, 0, 0, 0, 1)},
       0,
       {NULL},
       NO_IMAGE},
      /* An end's direction is taken over the last few units of its chain, so a head segment of
         no length does not hide it. */
      {"a head segment of no length",
       2,
       {run(6, 0, 0, 0, 2, 0, 0, 1), {4, {{14.5, 0, 0}, {14.5, 0, 0}, {16.5, 0, 0}, {18.5, 0, 0}}, 1}},
       1,
       {"L 0 1 1 0"},
       NO_IMAGE},
      {"a chain of NaN beside a link",
       3,
       {run(6, 0, 0, 0, 2, 0, 0, 1), run(4, nan, 0, 0, 1, 0, 0, 1), run(6, 15, 0, 0, 2, 0, 0, 1)},
       1,
       {"L 0 1 2 0"},
       NO_IMAGE},
      /* With the image: a neurite dims to a fifth of its brightness over 12 px between two chains
         traced on it, 16 apart (farther than LINK_REACH); the same gap dark. */
      {"a dim stretch between two chains",
       2,
       {run(13, 6, 20, 10, 2, 0, 0, 1.5), run(13, 46, 20, 10, 2, 0, 0, 1.5)},
       1,
       {"L 0 1 1 0"},
       1,
       {{{4, 20, 10}, {76, 20, 10}, 1.5, 150, 0.2, 32, 44}}},
      {"a dark gap between two chains",
       2,
       {run(13, 6, 20, 10, 2, 0, 0, 1.5), run(13, 46, 20, 10, 2, 0, 0, 1.5)},
       0,
       {NULL},
       2,
       {{{4, 20, 10}, {31, 20, 10}, 1.5, 150, 1, 0, 0}, {{45, 20, 10}, {76, 20, 10}, 1.5, 150, 1, 0, 0}}},
      /* A branch traced from its tip stops 8 px short of the neurite it leaves, through a dim neck;
         the same branch with nothing between. */
      {"a branch short of its neurite",
       2,
       {run(35, 4, 10, 10, 2, 0, 0, 2), run(9, 40, 18, 10, 0, 2, 0, 1.2)},
       1,
       {"H 1 0 0 17"},
       2,
       {{{2, 10, 10}, {76, 10, 10}, 2, 150, 1, 0, 0}, {{40, 10, 10}, {40, 40, 10}, 1.2, 120, 0.5, 39, 41}}},
      {"a branch apart from a neurite",
       2,
       {run(35, 4, 10, 10, 2, 0, 0, 2), run(9, 40, 18, 10, 0, 2, 0, 1.2)},
       0,
       {NULL},
       2,
       {{{2, 10, 10}, {76, 10, 10}, 2, 150, 1, 0, 0}, {{40, 17, 10}, {40, 40, 10}, 1.2, 120, 1, 0, 0}}},
      /* The neurite between two chains bends 5 px aside (two tubes meeting at (38, 25)): the
         route through the signal leaves the straight line between the ends; the same bend
         without its second half leaves a dark gap. */
      {"a neurite bending aside between two chains",
       2,
       {run(13, 6, 20, 10, 2, 0, 0, 1.5), run(13, 46, 20, 10, 2, 0, 0, 1.5)},
       1,
       {"L 0 1 1 0"},
       4,
       {{{4, 20, 10}, {30, 20, 10}, 1.5, 150, 1, 0, 0},
        {{30, 20, 10}, {38, 25, 10}, 1.5, 150, 1, 0, 0},
        {{38, 25, 10}, {46, 20, 10}, 1.5, 150, 1, 0, 0},
        {{46, 20, 10}, {76, 20, 10}, 1.5, 150, 1, 0, 0}}},
      {"a neurite bending aside, broken at the bend",
       2,
       {run(13, 6, 20, 10, 2, 0, 0, 1.5), run(13, 46, 20, 10, 2, 0, 0, 1.5)},
       0,
       {NULL},
       3,
       {{{4, 20, 10}, {30, 20, 10}, 1.5, 150, 1, 0, 0},
        {{30, 20, 10}, {37, 24.4, 10}, 1.5, 150, 1, 0, 0},
        {{46, 20, 10}, {76, 20, 10}, 1.5, 150, 1, 0, 0}}},
      /* A branch leaves a neurite up a 14 px neck and turns along it; its chain, traced from its
         tip, runs 3 px past the corner and ends at right angles to the neurite, 12 px from its
         surface: too far for a hook at the side, turned too far for a hook ahead, but the pieces
         are joined across the neck; the same without the neck stay apart. */
      {"a branch traced past the corner of its neck",
       2,
       {run(35, 4, 10, 10, 2, 0, 0, 2), run(19, 73, 24, 10, -2, 0, 0, 1.2)},
       1,
       {"H 1 1 0 16"},
       4,
       {{{2, 10, 10}, {76, 10, 10}, 2, 150, 1, 0, 0},
        {{40, 10, 10}, {40, 24, 10}, 1.2, 120, 1, 0, 0},
        {{40, 24, 10}, {76, 24, 10}, 1.2, 120, 1, 0, 0},
        {{37, 24, 10}, {40, 24, 10}, 1.2, 120, 1, 0, 0}}},
      {"a branch past a corner, without its neck",
       2,
       {run(35, 4, 10, 10, 2, 0, 0, 2), run(19, 73, 24, 10, -2, 0, 0, 1.2)},
       0,
       {NULL},
       3,
       {{{2, 10, 10}, {76, 10, 10}, 2, 150, 1, 0, 0},
        {{40, 24, 10}, {76, 24, 10}, 1.2, 120, 1, 0, 0},
        {{37, 24, 10}, {40, 24, 10}, 1.2, 120, 1, 0, 0}}},
      /* A neurite, traced as two linked chains, crosses a neighbour's (x = 48; its chain's ends
         beyond reach) and goes on past it; the first chain comes in at 45 degrees and turns onto
         the neurite 4 px before its end, so that its end's line shows nothing going on. Its end
         links on: it is not hooked 16 px further, past its own continuation, onto the
         neighbour. */
      {"an end that links on, short of a neighbour its continuation crosses",
       3,
       {{11, {{6, 44, 10}, {8, 42, 10}, {10, 40, 10}, {12, 38, 10}, {14, 36, 10}, {16, 34, 10}, {18, 32, 10},
              {20, 30, 10}, {22, 28, 10}, {26, 24, 10}, {30, 24, 10}}, 1.5},
        run(7, 31, 24, 10, 2, 0, 0, 1.5), run(23, 48, 2, 10, 0, 2, 0, 1.5)},
       1,
       {"L 0 1 1 0"},
       3,
       {{{6, 44, 10}, {26, 24, 10}, 1.5, 150, 1, 0, 0}, {{26, 24, 10}, {76, 24, 10}, 1.5, 150, 1, 0, 0},
        {{48, 2, 10}, {48, 46, 10}, 1.5, 150, 1, 0, 0}}},
      /* A neurite crosses a neighbour's and dims past it to under half its brightness; its pieces
         on either side are linked across the neighbour, and neither is joined to it. */
      {"pieces linked across a neighbour, dimmer past it",
       3,
       {run(18, 6, 24, 10, 2, 0, 0, 1.5), run(11, 56, 24, 10, 2, 0, 0, 1.5), run(23, 48, 2, 10, 0, 2, 0, 1.5)},
       1,
       {"L 0 1 1 0"},
       2,
       {{{4, 24, 10}, {76, 24, 10}, 1.5, 150, 0.45, 50, 76}, {{48, 2, 10}, {48, 46, 10}, 1.5, 150, 1, 0, 0}}},
      /* A branch point on a trunk (y = 24): one branch comes in from below at right angles and
         its chain ends on the trunk; its sibling leaves the far side 20 degrees off the first
         branch's line and turns to 65 degrees 8 px out, where its chain begins. Beyond the trunk
         the first branch's line meets the sibling's image and then its chain's end, as a crossing
         neurite would meet its own other piece; but the two ends do not link across the trunk,
         and both branches stay hooked onto it. */
      {"two branches leaving a trunk on either side",
       3,
       {run(35, 4, 24, 10, 2, 0, 0, 2), run(10, 40, 4, 10, 0, 2, 0, 1.2), run(12, 44, 32.45, 10, 1.8, 0.82, 0, 1.2)},
       2,
       {"H 1 1 0 17", "H 2 0 0 19"},
       4,
       {{{2, 24, 10}, {76, 24, 10}, 2, 150, 1, 0, 0}, {{40, 2, 10}, {40, 24, 10}, 1.2, 150, 1, 0, 0},
        {{40, 24, 10}, {43, 32, 10}, 1.2, 150, 1, 0, 0}, {{43, 32, 10}, {65, 42, 10}, 1.2, 150, 1, 0, 0}}},
      /* Two branches leave a trunk (y = 24) at one point on opposite sides, one from up and to
         the left, the other down and to the left, 68 degrees from the first's line: one chain
         follows the one into the other across the trunk, turning there, and the trunk is traced
         in two pieces whose ends, 4 px apart, lie on that chain and link across it, as a
         neurite's pieces link across a neighbour crossing it. The chain crossed turns, and from
         neither side does its neurite go on straight past the trunk: the trunk's pieces are
         hooked onto it. */
      {"a trunk's pieces across two branches leaving it",
       3,
       {run(18, 4, 24, 10, 2, 0, 0, 1.5), run(18, 42, 24, 10, 2, 0, 0, 1.5),
        bend(24, 4, 10, 8, to_trunk, 9, away_left, 1.2)},
       2,
       {"H 0 1 2 7", "H 1 0 2 8"},
       3,
       {{{2, 24, 10}, {78, 24, 10}, 1.5, 150, 1, 0, 0}, {{24, 4, 10}, {40, 24, 10}, 1.2, 150, 1, 0, 0},
        {{40, 24, 10}, {29.65, 42, 10}, 1.2, 150, 1, 0, 0}}},
      /* The same chains over a neighbour's neurite that crosses the trunk there straight (from
         up and to the left on to down and to the right): the chain laid across the trunk still
         turns, but the image shows the neighbour going on straight past the trunk from both
         sides, and the trunk's pieces stay off it. */
      {"a trunk's pieces across a neighbour that goes on straight",
       3,
       {run(18, 4, 24, 10, 2, 0, 0, 1.5), run(18, 42, 24, 10, 2, 0, 0, 1.5),
        bend(24, 4, 10, 8, to_trunk, 9, away_left, 1.2)},
       1,
       {"L 0 1 1 0"},
       3,
       {{{2, 24, 10}, {78, 24, 10}, 1.5, 150, 1, 0, 0}, {{24, 4, 10}, {56, 44, 10}, 1.2, 150, 1, 0, 0},
        {{40, 24, 10}, {29.65, 42, 10}, 1.2, 150, 1, 0, 0}}},
      /* A neighbour's neurite bends where it touches the trunk and goes back the way it came on
         the same side (a V whose point lies on the trunk): the trunk's pieces, 4 px apart, link
         across its point. Its chain turns there and neither arm goes on past the trunk, as where
         two branches leave it, but both arms lie on one side of the trunk: a contact, not a pair
         of branches, and the trunk's pieces stay off it. */
      {"a trunk's pieces across a neighbour's bend touching it",
       3,
       {run(18, 4, 24, 10, 2, 0, 0, 1.5), run(18, 42, 24, 10, 2, 0, 0, 1.5),
        bend(24, 4, 10, 8, to_trunk, 8, from_trunk, 1.2)},
       1,
       {"L 0 1 1 0"},
       3,
       {{{2, 24, 10}, {78, 24, 10}, 1.5, 150, 1, 0, 0}, {{24, 4, 10}, {40, 24, 10}, 1.2, 150, 1, 0, 0},
        {{40, 24, 10}, {56, 4, 10}, 1.2, 150, 1, 0, 0}}},
      /* A branch (x = 30) leaves a neurite where it bends from a diagonal towards the branch's
         side into a horizontal stretch (y = 34); the branch's chain stops 16 px short of its
         branch point, pointing at it. The neurite's stretch nearest the end is the diagonal, 12
         px aside across a dark gap: the end is hooked at its branch point, which it points at
         and the image carries its neurite to. The same branch whose neurite stops 4 px past its
         chain's end stays apart. */
      {"a branch stopped short, pointing at its branch point",
       2,
       {bend(64, 2, 10, 16, down_left, 12, left, 2), run(7, 30, 4, 10, 0, 2, 0, 1.2)},
       1,
       {"H 1 1 0 16"},
       3,
       {{{64, 2, 10}, {32, 34, 10}, 2, 150, 1, 0, 0}, {{32, 34, 10}, {4, 34, 10}, 2, 150, 1, 0, 0},
        {{30, 34, 10}, {30, 2, 10}, 1.2, 120, 1, 0, 0}}},
      {"a branch whose neurite stops past its chain",
       2,
       {bend(64, 2, 10, 16, down_left, 12, left, 2), run(7, 30, 4, 10, 0, 2, 0, 1.2)},
       0,
       {NULL},
       3,
       {{{64, 2, 10}, {32, 34, 10}, 2, 150, 1, 0, 0}, {{32, 34, 10}, {4, 34, 10}, 2, 150, 1, 0, 0},
        {{30, 20, 10}, {30, 2, 10}, 1.2, 120, 1, 0, 0}}},
      /* The same, with a flat glow (60 over the background, out to 5 px) over the gap from the
         branch's neurite to the parent's, on the side away from the diagonal: a route through
         the glow passes the contrast test, but along the line ahead the glow stands as bright
         round the line as on it, and no neurite is carried to the branch point. */
      {"a branch whose neurite stops past its chain, a glow over the gap",
       2,
       {bend(64, 2, 10, 16, down_left, 12, left, 2), run(7, 30, 4, 10, 0, 2, 0, 1.2)},
       0,
       {NULL},
       4,
       {{{64, 2, 10}, {32, 34, 10}, 2, 150, 1, 0, 0}, {{32, 34, 10}, {4, 34, 10}, 2, 150, 1, 0, 0},
        {{30, 20, 10}, {30, 2, 10}, 1.2, 120, 1, 0, 0}, {{26, 22, 10}, {26, 30, 10}, -5, 60, 1, 0, 0}}},
      /* Two neurites 6 px apart, side by side: an end of one beside the other is not hooked. */
      {"a one-segment piece of the neurite reached at its tail",
       2,
       {run(10, 4, 10, 10, 2, 0, 0, 1.5), run(2, 32, 10, 10, -2, 0, 0, 1.5)},
       1,
       {"L 0 1 1 1"},
       1,
       {{{2, 10, 10}, {76, 10, 10}, 1.5, 150, 1, 0, 0}}},
      {"an end beside a neurite 6 px away",
       2,
       {run(35, 4, 10, 10, 2, 0, 0, 1.5), run(15, 6, 16, 10, 2, 0, 0, 1.2)},
       0,
       {NULL},
       2,
       {{{2, 10, 10}, {76, 10, 10}, 1.5, 150, 1, 0, 0}, {{4, 16, 10}, {35, 16, 10}, 1.2, 150, 1, 0, 0}}},
  };
  int ok = 1;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ok &= check_case(&cases[i]);
  }
  /* Planes 3 px apart, each tube's blur reaching 5 times as far along z as across, as on stacks
     taken through a wide aperture. */
  const Connect_Case deep[] = {
      /* A neighbour's neurite crosses a trunk (z = 15) straight as seen in the planes, dipping to
         the trunk's depth from 17 px over it and rising again, its arms 40 degrees to the planes:
         the trunk is traced in two pieces, 4 px apart, that link across it where it touches. Its
         chain turns by 80 degrees in depth alone, which the coarse planes and the blur along z
         make of a neurite that passes close over another; the trunk's pieces stay off it. */
      {"a trunk's pieces across a neighbour dipping to it in depth",
       3,
       {run(18, 4, 24, 15, 2, 0, 0, 1.5), run(18, 42, 24, 15, 2, 0, 0, 1.5),
        bend(31, 6, 31.9, 10, dip_down, 10, dip_up, 1.2)},
       1,
       {"L 0 1 1 0"},
       3,
       {{{2, 24, 15}, {78, 24, 15}, 1.5, 150, 1, 0, 0}, {{31, 6, 31.9}, {40, 24, 15}, 1.2, 150, 1, 0, 0},
        {{40, 24, 15}, {49, 42, 31.9}, 1.2, 150, 1, 0, 0}}},
      /* A branch leaves a trunk (z = 15) at 30 degrees, climbing 9 px over its first 12 px across,
         runs on flat for 7 and climbs on; its chain, traced from its tip, stops at the top of the
         first climb, 6 px across from the trunk. From its end, a line at its own depth runs back over the branch's
         untraced climb and the trunk's blur along z, lit as a neurite going on would be; but the
         chain reaches for the trunk's depth before its end, and the end is hooked. */
      {"a branch stopped at the top of its climb from a trunk",
       2,
       {run(35, 4, 24, 15, 2, 0, 0, 2),
        {5, {{40.4, 30, 24}, {43.4, 31.75, 24}, {46.5, 33.5, 24}, {51.7, 36.5, 28.2}, {56.9, 39.5, 32.4}}, 1.5}},
       1,
       {"H 1 0 0 18"},
       4,
       {{{2, 24, 15}, {76, 24, 15}, 2, 150, 1, 0, 0},
        {{30, 24, 15}, {40.4, 30, 24}, 1.5, 100, 1, 0, 0},
        {{40.4, 30, 24}, {46.5, 33.5, 24}, 1.5, 100, 1, 0, 0},
        {{46.5, 33.5, 24}, {56.9, 39.5, 32.4}, 1.5, 100, 1, 0, 0}}},
      /* A control: a neighbour's neurite passing 9 px over the trunk at 30 degrees, flat, its
         piece traced from the same point on. It goes on past the trunk at its own depth and keeps
         to that depth before its end, and is not hooked; but at 30 degrees to the trunk its line
         going on past it refuses the end as well, with or without the depth. */
      {"a neighbour passing 9 px over a trunk",
       2,
       {run(35, 4, 24, 15, 2, 0, 0, 2), run(11, 40.4, 30, 24, 1.732, 1, 0, 1.5)},
       0,
       {NULL},
       2,
       {{{2, 24, 15}, {76, 24, 15}, 2, 150, 1, 0, 0}, {{12.7, 14, 24}, {64.6, 44, 24}, 1.5, 100, 1, 0, 0}}},
      /* A neighbour's neurite crossing over the trunk at 20 degrees, too near parallel to it for
         the line going on past it to decide, and sloping gently (8 degrees) down towards the
         trunk's depth; its piece traced from 6 px across and 9 px over the trunk on. It goes on
         past the trunk 6.5 px over it, and over the 16 units before its end its chain came only
         2.2 px nearer the trunk's depth, less than a plane: no climb from the trunk, and the end
         is neither hooked nor joined to it. */
      {"a neighbour sloping gently over a trunk",
       2,
       {run(35, 4, 24, 15, 2, 0, 0, 2), run(11, 40.4, 30, 24, 1.88, 0.68, 0.28, 1.5)},
       0,
       {NULL},
       2,
       {{{2, 24, 15}, {76, 24, 15}, 2, 150, 1, 0, 0}, {{6.56, 17.76, 18.96}, {59.2, 36.8, 26.8}, 1.5, 100, 1, 0, 0}}},
      /* A chain through a bright tuft on a trunk (z = 15): it comes along 18 px over the trunk,
         down onto it through the planes, 18 px over 9 px across, and on from there at the trunk's
         depth, its course across the planes straight on all the way (the tuft's light smeared
         along z, as a chain through it sees it). The trunk is traced in two pieces, 4 px apart,
         whose ends lie on that chain and link across it. The chain turns by 64 degrees where
         they meet it, its arms leave on opposite sides of the trunk, and neither arm's line
         stays lit past it; but the turn lies in its course through the planes alone, and the
         pieces are not hooked onto it. */
      {"a trunk's pieces across a chain coming down onto it",
       3,
       {run(18, 4, 24, 15, 2, 0, 0, 1.5), run(18, 42, 24, 15, 2, 0, 0, 1.5),
        then(bend(32, 8, 33, 4, over, 12, steep_down, 1.2), 12, on_across)},
       1,
       {"L 0 1 1 0"},
       4,
       {{{2, 24, 15}, {78, 24, 15}, 1.5, 150, 1, 0, 0}, {{32, 8, 33}, {36, 16, 33}, 1.2, 150, 1, 0, 0},
        {{36, 16, 33}, {40, 24, 15}, 1.2, 150, 1, 0, 0}, {{40, 24, 15}, {50.8, 45.6, 15}, 1.2, 150, 1, 0, 0}}},
  };
  for (size_t i = 0; i < sizeof deep / sizeof deep[0]; ++i) {
    ok &= check_case_planes(&deep[i], 3.0, 5.0);
  }
  /* Tidying: a chain traced 22 px on past the end of its neurite, through background, is cut
     back to it; one that ends in a dim stretch of a fifth of the neurite's brightness keeps it. */
  const Connect_Case tidy[] = {
      {"a chain run on into background", 1, {run(21, 6, 20, 10, 2, 0, 0, 1.5)}, 0, {NULL},
       1, {{{4, 20, 10}, {24, 20, 10}, 1.5, 150, 1, 0, 0}}},
      {"a chain ending in a dim stretch", 1, {run(21, 6, 20, 10, 2, 0, 0, 1.5)}, 0, {NULL},
       1, {{{4, 20, 10}, {48, 20, 10}, 1.5, 150, 0.2, 24, 48}}},
  };
  ok &= check_tidy(&tidy[0], 22.0, 27.0);
  ok &= check_tidy(&tidy[1], 44.0, 46.0);
  /* A chain turning at a crossing is cut there; one turning where the image shows no neurite at
     all (only the background) has no neurite going on past the turn, and stays whole. */
  const Connect_Case turns[] = {
      {"a chain turning at a crossing", 1, {run(1, 0, 0, 0, 0, 0, 0, 1)}, 0, {NULL},
       2, {{{2, 20, 10}, {76, 20, 10}, 1.5, 150, 1, 0, 0}, {{40, 2, 10}, {40, 46, 10}, 1.5, 150, 1, 0, 0}}},
      {"a chain turning over bare background", 1, {run(1, 0, 0, 0, 0, 0, 0, 1)}, 0, {NULL},
       1, {{{2, 20, 10}, {76, 20, 10}, 1.5, 0, 1, 0, 0}}},
  };
  ok &= check_turn(&turns[0], 1);
  ok &= check_turn(&turns[1], 0);
  return ok ? 0 : 1;
}
