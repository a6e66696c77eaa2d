/* The half width of a neurite at a seed as the signal shows it (seed_half_width), on small planes
   of known make: a straight neurite of square section, 2 h + 1 voxels across, of one grey level
   over a background of another, every plane alike. The 3 x 3 x 3 means across such a neurite fall
   linearly from the neurite's level to the background's over the three voxels at its flank, and
   reach half the height exactly at h + 1/2 voxels from its axis, the neurite's own half width.
   Where the background beside the neurite is not foreground, or no background is reached within
   the reach, or the height is the noise's, there is no width: the reach comes back. Exits 1 when a
   case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

#define W 40
#define H 40
#define D 3

typedef struct {
  const char *name;
  int along_y;        /* the neurite runs along y (else along x) */
  int half;           /* its half width in voxels beyond the axis; -1: no neurite */
  int level;          /* the neurite's grey level */
  int ground;         /* the background's level at the neurite */
  int slope;          /* the background falls by this many levels a voxel away from the neurite */
  int noise;          /* uniform noise of this many levels either way over everything */
  int mask_from;      /* the foreground mask: voxels at or over this level (0: the whole plane) */
  double reach;       /* the seed's distance, the farthest the width is read */
  double expected;    /* the half width to come back */
} Case;

/* A reproducible uniform number in [0, 1). */
static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return (double)(*state >> 11) / 9007199254740992.0;
}

static const Case cases[] = {
    /* A neurite on black: the least mean beside it is background, the distance map's own edge. */
    {"neurite on black", 0, 2, 100, 0, 0, 0, 1, 3.0, 3.0},
    {"neurite on black along y", 1, 2, 100, 0, 0, 0, 1, 3.0, 3.0},
    /* A neurite in a glow over the threshold: its own width, whatever the glow's breadth. */
    {"neurite 5 across in a glow", 0, 2, 100, 20, 0, 0, 0, 12.0, 2.5},
    {"neurite 5 across in a glow along y", 1, 2, 100, 20, 0, 0, 0, 12.0, 2.5},
    {"neurite 7 across in a glow", 0, 3, 120, 30, 0, 0, 0, 12.0, 3.5},
    /* A thin neurite: the nearest fall lies within one diagonal step, and every later direction
       must still be read out to the reach for its own background. */
    {"neurite 3 across in a glow", 0, 1, 100, 20, 0, 0, 0, 12.0, 1.5},
    {"neurite 3 across in a glow along y", 1, 1, 100, 20, 0, 0, 0, 12.0, 1.5},
    /* The same neurite with the glow read through a mask that takes in only the neurite. */
    {"neurite 3 across, glow out of the mask", 0, 1, 100, 20, 0, 0, 50, 12.0, 12.0},
    /* A glow with no neurite: nothing falls. */
    {"glow alone", 0, -1, 0, 40, 0, 0, 0, 12.0, 12.0},
    /* Noise alone: the falls are the noise's. */
    {"noise alone", 0, -1, 0, 60, 0, 10, 0, 12.0, 12.0},
    /* A neurite on a glow's flank that keeps falling past the reach: no background is reached. */
    {"neurite on a falling glow", 0, 1, 200, 120, 5, 0, 0, 10.0, 10.0},
};

static Stack *make_plane(const Case *c, const long *centre, Stack **mask)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  *mask = Make_Stack(GREY, W, H, D);
  unsigned long state = 20261214;
  for (long z = 0; z < D; ++z) {
    for (long y = 0; y < H; ++y) {
      for (long x = 0; x < W; ++x) {
        const long off = c->along_y ? labs(x - centre[0]) : labs(y - centre[1]);
        double v = c->ground - (double)c->slope * (double)off;
        if (c->half >= 0 && off <= c->half) {
          v = c->level;
        }
        v += c->noise > 0 ? (uniform(&state) * 2.0 - 1.0) * c->noise : 0.0;
        v = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
        const size_t at = (size_t)((z * H + y) * W + x);
        s->array[at] = (vq_uint8)lround(v);
        (*mask)->array[at] = s->array[at] >= c->mask_from ? 1 : 0;
      }
    }
  }
  return s;
}

int main(void)
{
  int failures = 0;
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case *c = &cases[k];
    const long centre[3] = {W / 2, H / 2, D / 2};
    Stack *mask = NULL;
    Stack *signal = make_plane(c, centre, &mask);
    const double p[3] = {(double)centre[0], (double)centre[1], (double)centre[2]};
    const double got = seed_half_width(signal, mask, p, c->reach);
    const int ok = fabs(got - c->expected) < 1e-9;
    printf("%-40s half width %7.4f, expected %7.4f%s\n", c->name, got, c->expected, ok ? "" : "  <-- FAILED");
    failures += !ok;
    Kill_Stack(signal);
    Kill_Stack(mask);
  }
  printf("%d failures\n", failures);
  return failures > 0;
}
