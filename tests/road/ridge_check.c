/* Whether a segment lies along a neurite (segment_along_ridge), on small stacks of known make:
   straight neurites of a Gaussian section (spread 1 unit of x; planes one or half a unit apart)
   over an even background, 8- or 16-bit, and segments laid by hand from one point to another,
   judged over the background the host measures (which must be the ground laid). A segment along
   a neurite (in the planes or rising through them, dimmer in its middle stretch, running on past
   the neurite's end or out of the stack, centred on a bead) lies along the ridge; one laid from a
   neurite across the dark gap to another one above it or beside it does not, on black, in a faint
   glow, on a ground brighter than the neurites stand over it and over a 16-bit offset; nor does one
   from a bead of a beaded axon to the next where the stretch between stands at 40 % of the beads.
   Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"
#include "vq_geo3d_utils.h"

#define W 48
#define H 48
#define D 16
#define SPREAD 1.0
#define MAX_LINES 2
#define BEAD_SPREAD 1.5

typedef struct {
  double from[3], to[3]; /* x, y, plane */
  double level;          /* grey levels over the background on the axis */
  double bead;           /* the level falls by this share of itself halfway along, or between two beads */
  double pitch;          /* 0: one fall, to the middle; else beads (spread BEAD_SPREAD) this far apart from `from` */
} Line;

typedef struct {
  const char *name;
  int nline;
  Line line[MAX_LINES];
  double ground;            /* the background's level */
  int grey16;               /* 16-bit voxels */
  double z_scale;           /* planes a unit of x apart along z (the segment's z times z_scale is its plane) */
  double bottom[3], top[3]; /* the segment's ends: x, y, plane */
  int expected;
} Case;

static const Case cases[] = {
    {"along a neurite in the plane", 1, {{{4, 24, 6}, {44, 24, 6}, 100, 0, 0}}, 0, 0, 1, {14, 24, 6}, {24, 24, 6}, 1},
    {"along a neurite rising through the planes", 1, {{{6, 24, 2}, {42, 30, 13}, 100, 0, 0}}, 0, 0, 1,
     {12, 25, 3.83}, {24, 27, 7.5}, 1},
    {"along a neurite dimmer in its middle", 1, {{{14, 24, 6}, {34, 24, 6}, 100, 0.4, 0}}, 0, 0, 1, {19, 24, 6},
     {29, 24, 6}, 1},
    {"past a neurite's end", 1, {{{4, 24, 6}, {23, 24, 6}, 100, 0, 0}}, 0, 0, 1, {16, 24, 6}, {28, 24, 6}, 1},
    {"along a neurite out of the stack", 1, {{{4, 24, 6}, {47, 24, 6}, 100, 0, 0}}, 0, 0, 1, {40, 24, 6},
     {52, 24, 6}, 1},
    {"across to a neurite above", 2, {{{4, 24, 4}, {44, 24, 4}, 100, 0, 0}, {{24, 4, 10}, {24, 44, 10}, 100, 0, 0}},
     0, 0, 1, {20, 24, 4}, {24, 28, 10}, 0},
    {"across to a neurite beside", 2, {{{4, 20, 6}, {44, 20, 6}, 100, 0, 0}, {{4, 28, 6}, {44, 28, 6}, 100, 0, 0}},
     0, 0, 1, {20, 20, 6}, {26, 28, 6}, 0},
    /* A faint glow a few levels over black, as deconvolution leaves it. */
    {"along a neurite in a glow", 1, {{{4, 24, 6}, {44, 24, 6}, 80, 0, 0}}, 4, 0, 1, {14, 24, 6}, {24, 24, 6}, 1},
    {"across to a neurite above in a glow", 2,
     {{{4, 24, 4}, {44, 24, 4}, 80, 0, 0}, {{24, 4, 10}, {24, 44, 10}, 80, 0, 0}}, 4, 0, 1, {20, 24, 4},
     {24, 28, 10}, 0},
    /* A ground brighter than the neurites stand over it (autofluorescent tissue, a camera's offset):
       the dip is read over the ground, not over black. */
    {"along a neurite on a bright ground", 1, {{{4, 24, 6}, {44, 24, 6}, 100, 0, 0}}, 120, 0, 1, {14, 24, 6},
     {24, 24, 6}, 1},
    {"across to a neurite above on a bright ground", 2,
     {{{4, 24, 4}, {44, 24, 4}, 100, 0, 0}, {{24, 4, 10}, {24, 44, 10}, 100, 0, 0}}, 120, 0, 1, {20, 24, 4},
     {24, 28, 10}, 0},
    {"along a neurite, 16-bit offset 100", 1, {{{4, 24, 6}, {44, 24, 6}, 80, 0, 0}}, 100, 1, 1, {14, 24, 6},
     {24, 24, 6}, 1},
    {"across to a neurite above, 16-bit offset 100", 2,
     {{{4, 24, 4}, {44, 24, 4}, 80, 0, 0}, {{24, 4, 10}, {24, 44, 10}, 80, 0, 0}}, 100, 1, 1, {20, 24, 4},
     {24, 28, 10}, 0},
    /* A beaded axon whose stretch between beads stands at 40 % of a bead over the ground: a segment
       from one bead to the next dips below half of both and is given up; one centred on a bead is
       kept. */
    {"beaded, from one bead to the next", 1, {{{4, 24, 6}, {44, 24, 6}, 100, 0.6, 10}}, 20, 0, 1, {14, 24, 6},
     {24, 24, 6}, 0},
    {"beaded, across one bead", 1, {{{4, 24, 6}, {44, 24, 6}, 100, 0.6, 10}}, 20, 0, 1, {19, 24, 6}, {29, 24, 6},
     1},
    /* Planes half a unit of x apart. */
    {"along a neurite rising through the planes, z_scale 2", 1, {{{6, 24, 2}, {42, 30, 13}, 100, 0, 0}}, 0, 0, 2,
     {12, 25, 3.83}, {24, 27, 7.5}, 1},
    {"across to a neurite above, z_scale 2", 2,
     {{{4, 24, 4}, {44, 24, 4}, 100, 0, 0}, {{24, 4, 10}, {24, 44, 10}, 100, 0, 0}}, 0, 0, 2, {20, 24, 4},
     {24, 28, 10}, 0},
};

/* The distance from p to the stretch a-b and where along it (0 at a, 1 at b) the nearest point lies. */
static double stretch_distance(const double *p, const double *a, const double *b, double *t)
{
  double ab[3], ap[3], len2 = 0.0, dot = 0.0;
  for (int i = 0; i < 3; ++i) {
    ab[i] = b[i] - a[i];
    ap[i] = p[i] - a[i];
    len2 += ab[i] * ab[i];
    dot += ab[i] * ap[i];
  }
  double s = len2 > 0.0 ? dot / len2 : 0.0;
  s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double e = ap[i] - s * ab[i];
    d2 += e * e;
  }
  *t = s;
  return sqrt(d2);
}

/* (x, y, plane) in the segment's units: the plane over z_scale. */
static void to_units(const double *p, double z_scale, double *u)
{
  u[0] = p[0];
  u[1] = p[1];
  u[2] = p[2] / z_scale;
}

static Stack *make_stack(const Case *c)
{
  Stack *s = Make_Stack(c->grey16 ? GREY16 : GREY, W, H, D);
  for (long z = 0; z < D; ++z) {
    for (long y = 0; y < H; ++y) {
      for (long x = 0; x < W; ++x) {
        const double voxel[3] = {(double)x, (double)y, (double)z};
        double p[3];
        to_units(voxel, c->z_scale, p);
        double v = c->ground;
        for (int k = 0; k < c->nline; ++k) {
          const Line *l = &c->line[k];
          double from[3], to[3], t = 0.0;
          to_units(l->from, c->z_scale, from);
          to_units(l->to, c->z_scale, to);
          const double d = stretch_distance(p, from, to, &t);
          double fall = 1.0 - fabs(2.0 * t - 1.0);
          if (l->pitch > 0.0) {
            const double len = sqrt((to[0] - from[0]) * (to[0] - from[0]) + (to[1] - from[1]) * (to[1] - from[1]) +
                                    (to[2] - from[2]) * (to[2] - from[2]));
            const double off = t * len - l->pitch * round(t * len / l->pitch);
            fall = 1.0 - exp(-off * off / (2.0 * BEAD_SPREAD * BEAD_SPREAD));
          }
          const double level = l->level * (1.0 - l->bead * fall);
          const double u = c->ground + level * exp(-d * d / (2.0 * SPREAD * SPREAD));
          v = u > v ? u : v;
        }
        const long i = (z * H + y) * W + x;
        if (c->grey16) {
          ((vq_uint16 *)s->array)[i] = (vq_uint16)lround(v > 65535.0 ? 65535.0 : v);
        } else {
          s->array[i] = (vq_uint8)lround(v > 255.0 ? 255.0 : v);
        }
      }
    }
  }
  return s;
}

/* A straight segment of radius 1 from `bottom` to `top` (top's plane not below bottom's). */
static void make_segment(const double *bottom, const double *top, Local_Neuroseg *seg)
{
  const double d[3] = {top[0] - bottom[0], top[1] - bottom[1], top[2] - bottom[2]};
  double theta = 0.0, psi = 0.0;
  Geo3d_Coord_Orientation(d[0], d[1], d[2], &theta, &psi);
  const double len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  Set_Local_Neuroseg(seg, 1.0, 0.0, len + 1.0, theta, psi, 0.0, 0.0, 1.0, bottom[0], bottom[1], bottom[2]);
}

int main(void)
{
  int failures = 0;
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case *c = &cases[k];
    Stack *signal = make_stack(c);
    double bottom[3], want[3];
    to_units(c->bottom, c->z_scale, bottom);
    to_units(c->top, c->z_scale, want);
    Local_Neuroseg seg;
    make_segment(bottom, want, &seg);
    /* The fixture itself: the segment's top lands where the case puts it. */
    double top[3];
    Local_Neuroseg_Top(&seg, top);
    const double miss = sqrt((top[0] - want[0]) * (top[0] - want[0]) + (top[1] - want[1]) * (top[1] - want[1]) +
                             (top[2] - want[2]) * (top[2] - want[2]));
    /* The background as the host measures it, and that measure against the ground the case laid. */
    const double background = connect_image(signal, NULL).background;
    const int got = segment_along_ridge(&seg, signal, c->z_scale, background);
    const int ok = miss < 1e-6 && background == c->ground && got == c->expected;
    printf("%-52s along the ridge %d, expected %d%s%s%s\n", c->name, got, c->expected,
           miss < 1e-6 ? "" : " (segment misplaced)", background == c->ground ? "" : " (background misread)",
           ok ? "" : "  <-- FAILED");
    failures += !ok;
    Kill_Stack(signal);
  }
  printf("%d failures\n", failures);
  return failures > 0;
}
