/* The last step of the tracer's chain stage on a chain laid by hand along a short, dim neurite at
   its end and on through a lit background beyond it (noise of spread 10 over a level of 30, as a
   camera's; Poisson counts over 40): a neurite leaving the field's face, a terminal in mid-field,
   and one running steeply along z from the top face. The neurite rises over the background no more,
   against the scatter of its brighter voxels, than a patch of raised speckle haze does, but a lit
   background makes no such patches: the neurite's stretch stays in every one of 12 draws of the
   noise. Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"

#define W 72
#define H 40
#define D 32
#define MID_X 36.0
#define MID_Y 20.0
#define MID_Z 14.0
#define BLUR 1.2
#define DRAWS 12

/* A reproducible uniform number in (0, 1). */
static double uniform(unsigned long *s)
{
  *s = *s * 6364136223846793005UL + 1442695040888963407UL;
  return ((double)(*s >> 11) + 0.5) / 9007199254740992.0;
}

static double normal(unsigned long *s)
{
  const double u = uniform(s), v = uniform(s);
  return sqrt(-2.0 * log(u)) * cos(6.283185307179586 * v);
}

static long poisson(double m, unsigned long *s)
{
  if (m > 60.0) {
    const long v = lround(m + sqrt(m) * normal(s));
    return v < 0 ? 0 : v;
  }
  const double floor_p = exp(-m);
  double p = uniform(s);
  long k = 0;
  while (p > floor_p) {
    p *= uniform(s);
    ++k;
  }
  return k;
}

typedef struct {
  const char *what;
  int along_z;        /* the neurite runs along z at (MID_X, MID_Y), else along x at (MID_Y, MID_Z) */
  double from, to;    /* its extent along that axis */
  double chain_from, chain_to, radius;
  int shot;           /* Poisson counts, else normal noise of spread `spread` */
  double level, spread, peak;
} Case;

static const Case cases[] = {
  {"a neurite leaving the field's face, noise over 30", 0, 0.0, 10.0, 1.0, 62.0, 2.0, 0, 30.0, 10.0, 50.0},
  {"a thicker one leaving the face, noise over 30", 0, 0.0, 14.0, 1.0, 62.0, 3.0, 0, 30.0, 10.0, 50.0},
  {"a terminal in mid-field, noise over 30", 0, 20.0, 30.0, 20.0, 62.0, 2.0, 0, 30.0, 10.0, 50.0},
  {"a neurite along z from the top face, noise over 30", 1, -5.0, 8.0, 0.0, 31.0, 2.0, 0, 30.0, 10.0, 50.0},
  {"a neurite leaving the field's face, Poisson over 40", 0, 0.0, 10.0, 1.0, 62.0, 2.0, 1, 40.0, 0.0, 50.0},
  {"a terminal in mid-field, Poisson over 40", 0, 20.0, 30.0, 20.0, 62.0, 2.0, 1, 40.0, 0.0, 50.0},
};

/* The distance of (x, y, z) from the neurite's centre line. */
static double from_neurite(const Case *c, double x, double y, double z)
{
  const double a = c->along_z ? z : x;
  const double t = a < c->from ? c->from - a : (a > c->to ? a - c->to : 0.0);
  const double u = c->along_z ? x - MID_X : z - MID_Z;
  return sqrt(t * t + (y - MID_Y) * (y - MID_Y) + u * u);
}

static Stack *draw(const Case *c, unsigned long seed)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  unsigned long state = seed * 7919 + 13;
  for (long z = 0; z < D; ++z) {
    for (long y = 0; y < H; ++y) {
      for (long x = 0; x < W; ++x) {
        const double d = from_neurite(c, x, y, z);
        const double mean = c->level + c->peak * exp(-d * d / (2.0 * BLUR * BLUR));
        long v = c->shot ? poisson(mean, &state) : lround(mean + c->spread * normal(&state));
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        s->array[x + W * (y + H * z)] = (vq_uint8)v;
      }
    }
  }
  return s;
}

/* A chain of segments 2 units long along the neurite's axis, from `from` to `to`. */
static Locseg_Chain *chain_along(const Case *c)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (double t = c->chain_from; t < c->chain_to; t += 2.0) {
    double b[3] = {t, MID_Y, MID_Z}, e[3] = {t + 2.0, MID_Y, MID_Z};
    if (c->along_z) {
      b[0] = e[0] = MID_X;
      b[2] = t;
      e[2] = t + 2.0;
    }
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, c->radius, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, b[0], b[1], b[2]);
    Local_Neuroseg_Set_Bottom_Top(seg, b, e);
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

int main(void)
{
  int failures = 0;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    int lost = 0;
    for (int draw_no = 1; draw_no <= DRAWS; ++draw_no) {
      Stack *signal = draw(&cases[c], (unsigned long)(draw_no + 100 * (int)c));
      Locseg_Chain **chains = malloc(sizeof *chains);
      chains[0] = chain_along(&cases[c]);
      int kept = 0;
      Locseg_Chain **out = judge_chains(chains, 1, signal, 1.0, &kept);
      int on = 0;
      for (int k = 0; k < kept; ++k) {
        Locseg_Chain_Iterator_Start(out[k], DL_HEAD);
        for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(out[k]); seg != NULL; seg = Locseg_Chain_Next_Seg(out[k])) {
          double p[3];
          Local_Neuroseg_Center(seg, p);
          const double a = cases[c].along_z ? p[2] : p[0];
          on += a >= cases[c].from && a <= cases[c].to;
        }
        Kill_Locseg_Chain(out[k]);
      }
      free(out);
      lost += on == 0;
      Kill_Stack(signal);
    }
    printf("%-56s lost in %d of %d draws%s\n", cases[c].what, lost, DRAWS, lost > 0 ? "  <-- FAILED" : "");
    failures += lost > 0;
  }
  return failures > 0;
}
