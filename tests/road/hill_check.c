/* Whether a plane lies on a hill of its own apart from a seed's in the column through the seed
   (hill_apart), on small stacks of known make: straight neurites along x of a Gaussian section
   (spread 1 pixel across, `zspread` planes along z) over an even ground with a fixed noise. A
   branch 3 planes under a brighter trunk lies apart from a plane on the trunk or on its flank,
   seen from either; a plane of the same neurite, of its blur, of two neurites blurred into one
   hill, of a glow with no neurite in it or of noise alone does not, nor does a plane of another
   neurite further than 3 planes from the seed. Over noise correlated across (smoothed by a
   Gaussian of spread 1 pixel, as a camera's read noise written after smoothing) beside a dim
   neurite, where neighbouring voxels differ far less than the 3 x 3 means waver, at most 1 in 40
   of the columns beside it reads the neurite's plane as a hill apart. Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"

#define W 24
#define H 24
#define D 20
#define MAX_LINES 2

typedef struct {
  double y, plane; /* the neurite runs along x at this row and plane */
  double level;    /* grey levels over the ground on the axis */
  double across;   /* its spread across, in pixels */
  double zspread;  /* its spread along z, in planes */
} Line;

typedef struct {
  const char *name;
  int nline;
  Line line[MAX_LINES];
  double ground, noise; /* the ground's level, and the noise's reach either way (uniform) */
  int x, y, z;          /* the seed */
  double plane;         /* the plane asked about */
  int expected;
} Case;

static const Case cases[] = {
    {"a branch under a trunk, the trunk's plane", 2, {{12, 10, 100, 1, 0.7}, {12, 7, 60, 1, 0.7}}, 20, 6, 12, 12, 7,
     10.0, 1},
    {"a branch under a trunk, on the trunk's flank", 2, {{12, 10, 100, 1, 0.7}, {12, 7, 60, 1, 0.7}}, 20, 6, 12, 12, 7,
     9.3, 1},
    {"a trunk over a branch, the branch's plane", 2, {{12, 10, 100, 1, 0.7}, {12, 7, 60, 1, 0.7}}, 20, 6, 12, 12, 10,
     7.0, 1},
    {"a branch under a trunk, its own plane", 2, {{12, 10, 100, 1, 0.7}, {12, 7, 60, 1, 0.7}}, 20, 6, 12, 12, 7, 7.4,
     0},
    {"a seed on a neurite's blur, the neurite's plane", 1, {{12, 10, 100, 1, 1.5}}, 20, 6, 12, 12, 12, 10.0, 0},
    {"two neurites 2 planes apart, blurred into one hill", 2, {{12, 9, 100, 1, 1.5}, {12, 11, 100, 1, 1.5}}, 20, 6, 12,
     12, 11, 9.0, 0},
    {"a glow with no neurite", 1, {{12, 10, 60, 6, 4}}, 20, 6, 12, 12, 12, 9.0, 0},
    {"noise alone", 0, {{0, 0, 0, 1, 1}}, 20, 10, 12, 12, 10, 7.0, 0},
    {"a branch under a trunk, 4 planes off", 2, {{12, 10, 100, 1, 0.7}, {12, 6, 60, 1, 0.7}}, 20, 6, 12, 12, 10, 6.0, 0},
};

/* A fixed noise: the same stack every run. */
static unsigned long draw = 12345;
static double uniform(void)
{
  draw = (draw * 1103515245UL + 12345UL) & 0x7fffffffUL;
  return 2.0 * (double)draw / 2147483647.0 - 1.0;
}

static Stack *make_stack(const Case *c)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  draw = 12345;
  for (long z = 0; z < D; ++z) {
    for (long y = 0; y < H; ++y) {
      for (long x = 0; x < W; ++x) {
        double v = c->ground + c->noise * uniform();
        for (int k = 0; k < c->nline; ++k) {
          const Line *l = &c->line[k];
          const double dy = (y - l->y) / l->across, dz = (z - l->plane) / l->zspread;
          v += l->level * exp(-0.5 * (dy * dy + dz * dz));
        }
        s->array[(z * H + y) * W + x] = (vq_uint8)lround(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
      }
    }
  }
  return s;
}

/* Noise correlated across (uniform draws smoothed by a Gaussian of spread 1 pixel, scaled to a
   spread of `sd`) over a ground of 10, a neurite of `level` along x at row 20, plane 10 (spread 0.7
   planes): of the seeds in the rows 17 to 23 and planes 3 to 1 off the neurite's, the share that
   read the neurite's plane apart from their own. */
#define CW 40
#define CH 40
static double correlated_share(double sd, double level)
{
  static double n[D][CH][CW], m[D][CH][CW];
  draw = 12345;
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < CH; ++y) {
      for (int x = 0; x < CW; ++x) {
        n[z][y][x] = uniform();
      }
    }
  }
  double k[7], ks = 0.0;
  for (int i = -3; i <= 3; ++i) {
    k[i + 3] = exp(-0.5 * i * i);
    ks += k[i + 3];
  }
  double s2 = 0.0;
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < CH; ++y) {
      for (int x = 0; x < CW; ++x) {
        double v = 0.0;
        for (int j = -3; j <= 3; ++j) {
          for (int i = -3; i <= 3; ++i) {
            v += k[j + 3] * k[i + 3] * n[z][(y + j + CH) % CH][(x + i + CW) % CW];
          }
        }
        m[z][y][x] = v / (ks * ks);
        s2 += m[z][y][x] * m[z][y][x];
      }
    }
  }
  const double scale = sd / sqrt(s2 / (D * CH * CW));
  Stack *s = Make_Stack(GREY, CW, CH, D);
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < CH; ++y) {
      for (int x = 0; x < CW; ++x) {
        const double dy = y - 20.0, dz = (z - 10.0) / 0.7;
        const double v = 10.0 + scale * m[z][y][x] + level * exp(-0.5 * (dy * dy + dz * dz));
        s->array[(z * CH + y) * CW + x] = (vq_uint8)lround(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
      }
    }
  }
  int apart = 0, asked = 0;
  for (int y = 17; y <= 23; ++y) {
    for (int x = 8; x < CW - 8; ++x) {
      for (int z = 7; z <= 13; ++z) {
        if (z < 9 || z > 11) {
          ++asked;
          apart += hill_apart(s, x, y, z, 10.0);
        }
      }
    }
  }
  Kill_Stack(s);
  return (double)apart / asked;
}

int main(void)
{
  int failures = 0;
  for (int level = 25; level <= 40; level += 15) {
    const double share = correlated_share(2.0, level);
    const int ok = share <= 0.025;
    printf("noise correlated across, a neurite of %-3d       %.3f of the seeds read it apart, at most 0.025%s\n", level,
           share, ok ? "" : "  <-- FAILED");
    failures += !ok;
  }
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case *c = &cases[k];
    Stack *signal = make_stack(c);
    const int got = hill_apart(signal, c->x, c->y, c->z, c->plane);
    const int ok = got == c->expected;
    printf("%-52s apart %d, expected %d%s\n", c->name, got, c->expected, ok ? "" : "  <-- FAILED");
    failures += !ok;
    Kill_Stack(signal);
  }
  printf("%d failures\n", failures);
  return failures > 0;
}
