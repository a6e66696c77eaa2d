/* The last step of the tracer's chain stage on chains laid by hand through a speckle haze (Poisson
   counts of mean 0.6), each running on through the haze on both sides of what it crosses in the
   middle of the field: a patch of raised haze (a round bump of the haze's rate), which a chain is
   lit over for about its width and which goes; a short bright neurite, lit over no longer a
   stretch, which stays; a ridge of the same raised haze drawn out along the chain, lit for many
   times its width, which stays; and a neurite in a crowd of bright voxels (other neurites passing
   close by, as in a tangle), unlit on either side of a short stretch where the crowd is dimmer
   than the neurite, which stays. Then chains that begin inside what they cross, as one traced from
   a seed there does, and run on through the haze on one side only: over the patch it goes, over
   the short bright neurite it stays, and over a short dim neurite, lit no more over the haze than
   the patch, it stays where the chain begins a little short of another chain (a branch whose chain
   stopped before the neurite it leaves). Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"

#define W 64
#define H 216
#define D 24
#define MID_X 32.0
#define MID_Z 12.0
#define HAZE 0.6
#define CHAIN_RADIUS 3.0

typedef enum { PATCH, NEURITE, RIDGE, CROWD, DIM } Kind;

typedef struct {
  const char *name;
  Kind kind;
  double y;
  double from; /* the x where the chain begins */
  int kept;    /* 1: the chain keeps segments over the middle of the field; 0: none there */
  int parent;  /* 1: another chain crosses the field along y, its axis PARENT_GAP units before
                  the centre of the chain's first segment */
} Case;

static const Case cases[] = {
  {"a round patch of raised haze", PATCH, 14.0, 4.0, 0, 0},
  {"a short bright neurite along the chain", NEURITE, 42.0, 4.0, 1, 0},
  {"a ridge of raised haze drawn out along the chain", RIDGE, 70.0, 4.0, 1, 0},
  {"a neurite in a crowd, lit only where the crowd is dimmer", CROWD, 98.0, 4.0, 1, 0},
  {"a round patch of raised haze, the chain beginning in it", PATCH, 126.0, MID_X - 6.0, 0, 0},
  {"a short bright neurite, the chain beginning on it", NEURITE, 154.0, MID_X - 6.0, 1, 0},
  {"a short dim neurite, the chain beginning on it by another chain", DIM, 186.0, MID_X - 8.0, 1, 1},
};
#define NCASE ((int)(sizeof cases / sizeof cases[0]))
/* Between the other chain's axis and the first segment's centre: beyond the reach of a chain's
   surface from that centre (JOIN_GAP 2 units plus the other's radius), within it from the first
   segment's own surface. */
#define PARENT_GAP 6.5
/* What a case puts over the haze reaches BAND voxels from its row at most, half the rows between
   the first cases. */
#define BAND 14.0

static int failures = 0;

/* A reproducible uniform number in (0, 1). */
static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return ((double)(*state >> 11) + 0.5) / 9007199254740992.0;
}

/* A Poisson count of mean m: the product of uniforms (exp(-m) is a normal double for m up to
   some 700). */
static int poisson(double m, unsigned long *state)
{
  const double limit = exp(-m);
  double p = uniform(state);
  int k = 0;
  while (p > limit) {
    p *= uniform(state);
    ++k;
  }
  return k;
}

/* The crowd's voxel at (x, y, z), or -1 where it has none: around the CROWD case's neurite, 4 to 8
   voxels from its axis, one voxel in six (drawn from `state`) is another neurite's, brighter than
   the neurite (220) except within 6 voxels of the field's middle along x (130). Its brightest
   tenth of the ring that the chain stage reads beside the neurite outshines the neurite's axis
   where it is brighter, and the neurite shows no line there. */
static int crowd_at(long x, long y, long z, unsigned long *state)
{
  for (int c = 0; c < NCASE; ++c) {
    if (cases[c].kind != CROWD) {
      continue;
    }
    const double dy = y - cases[c].y, dz = z - MID_Z;
    const double d = sqrt(dy * dy + dz * dz);
    if (d >= 4.0 && d <= 8.0 && x >= 2 && x < W - 2 && uniform(state) < 1.0 / 6.0) {
      return fabs(x - MID_X) <= 6.0 ? 130 : 220;
    }
  }
  return -1;
}

/* The haze's rate at a voxel, with what each case puts over it: the patch a bump of rate 20 of
   spread 4 voxels along every axis (the chain, of radius CHAIN_RADIUS, is lit over it for 10 to 16
   units: longer than a speck lights, shorter than 3 of its widths), the ridge a bump of rate 10 of
   spread 2.5 across drawn out to a spread of 12 along x, the neurite 60 counts on its axis (spread
   1.2 across), 8 voxels long along x, the crowd's neurite 160 counts on its axis along the whole
   field, the dim neurite 8 counts on its axis (spread 1.2 across), 12 voxels long, in a haze of
   rate 2 over its rows: its rise over the haze beside it is a few times the scatter of the haze's
   brighter voxels, as a patch's is. */
static double rate_at(long x, long y, long z)
{
  double rate = HAZE;
  for (int c = 0; c < NCASE; ++c) {
    const double dy = y - cases[c].y, dz = z - MID_Z, dx = x - MID_X;
    const double across = dy * dy + dz * dz;
    if (fabs(dy) >= BAND) {
      continue;
    }
    if (cases[c].kind == PATCH) {
      rate += 20.0 * exp(-(across + dx * dx) / (2.0 * 4.0 * 4.0));
    } else if (cases[c].kind == RIDGE) {
      rate += 10.0 * exp(-across / (2.0 * 2.5 * 2.5) - dx * dx / (2.0 * 12.0 * 12.0));
    } else if (cases[c].kind == NEURITE) {
      const double along = fabs(dx) > 4.0 ? fabs(dx) - 4.0 : 0.0;
      rate += 60.0 * exp(-(across + along * along) / (2.0 * 1.2 * 1.2));
    } else if (cases[c].kind == DIM) {
      const double along = fabs(dx) > 6.0 ? fabs(dx) - 6.0 : 0.0;
      rate += 1.4 + 8.0 * exp(-(across + along * along) / (2.0 * 1.2 * 1.2));
    } else {
      rate += 160.0 * exp(-across / (2.0 * 1.2 * 1.2));
    }
  }
  return rate;
}

/* The haze of the rows before FIRST_ROWS (the first four cases) is drawn from one stream, and that
   of each later case's rows (those nearer its row than any other case's) from a stream of its own,
   so that a case added leaves the haze of the others as it was drawn. */
#define FIRST_ROWS 112

static Stack *haze_stack(void)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  unsigned long first = 17, own[NCASE];
  for (int c = 0; c < NCASE; ++c) {
    own[c] = 29 + (unsigned long)c;
  }
  for (long z = 0; z < D; ++z) {
    for (long y = 0; y < H; ++y) {
      int nearest = 0;
      for (int c = 1; c < NCASE; ++c) {
        nearest = fabs(y - cases[c].y) < fabs(y - cases[nearest].y) ? c : nearest;
      }
      unsigned long *state = y < FIRST_ROWS ? &first : &own[nearest];
      for (long x = 0; x < W; ++x) {
        const int crowd = crowd_at(x, y, z, state);
        const int v = crowd >= 0 ? crowd : poisson(rate_at(x, y, z), state);
        s->array[x + W * (y + H * z)] = (vq_uint8)(v > 255 ? 255 : v);
      }
    }
  }
  return s;
}

/* A chain along x from x `from` to 60 at (y, MID_Z), segments of radius CHAIN_RADIUS 2 units long:
   the stretch a tracer fitted through the haze and over what lies in the middle of the field. */
static Locseg_Chain *chain_along_x(double y, double from)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (double x = from; x < 60.0; x += 2.0) {
    const double bottom[3] = {x, y, MID_Z}, top[3] = {x + 2.0, y, MID_Z};
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, CHAIN_RADIUS, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, x, y, MID_Z);
    Local_Neuroseg_Set_Bottom_Top(seg, bottom, top);
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

/* A chain along y from y - 20 to y + 20 at (x, MID_Z), laid as chain_along_x lays its chains. */
static Locseg_Chain *chain_along_y(double x, double y)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (double t = y - 20.0; t < y + 20.0; t += 2.0) {
    const double bottom[3] = {x, t, MID_Z}, top[3] = {x, t + 2.0, MID_Z};
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, CHAIN_RADIUS, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, x, t, MID_Z);
    Local_Neuroseg_Set_Bottom_Top(seg, bottom, top);
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

int main(void)
{
  Stack *signal = haze_stack();
  Locseg_Chain **chains = malloc(2 * NCASE * sizeof *chains);
  int nchain = 0;
  for (int c = 0; c < NCASE; ++c) {
    chains[nchain++] = chain_along_x(cases[c].y, cases[c].from);
    if (cases[c].parent) {
      chains[nchain++] = chain_along_y(cases[c].from + 1.0 - PARENT_GAP, cases[c].y);
    }
  }
  int nkept = 0;
  Locseg_Chain **kept = judge_chains(chains, nchain, signal, 1.0, &nkept);
  /* Per case, the kept segments within 4 units of the field's middle along x. */
  int middle[NCASE] = {0};
  for (int k = 0; k < nkept; ++k) {
    Locseg_Chain_Iterator_Start(kept[k], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(kept[k]); seg != NULL; seg = Locseg_Chain_Next_Seg(kept[k])) {
      double p[3];
      Local_Neuroseg_Center(seg, p);
      for (int c = 0; c < NCASE; ++c) {
        middle[c] += fabs(p[1] - cases[c].y) < 1.0 && fabs(p[0] - MID_X) <= 4.0;
      }
    }
    Kill_Locseg_Chain(kept[k]);
  }
  free(kept);
  for (int c = 0; c < NCASE; ++c) {
    const int ok = cases[c].kept ? middle[c] >= 3 : middle[c] == 0;
    printf("%s: %d segments kept over the middle (%s)%s\n", cases[c].name, middle[c],
           cases[c].kept ? "want 3 or more" : "want none", ok ? "" : "  <-- FAILED");
    failures += !ok;
  }
  Kill_Stack(signal);
  return failures > 0;
}
