/* The last step of the tracer's chain stage on chains laid by hand over a GREY16 camera background
   (100 with a spread of 3) that holds one neurite: a chain along the neurite keeps its length; a
   chain fitted by the stack's face, far wider than the neurite, whose rings fall nearly all
   outside the stack, shows nothing there and goes, as does a thin chain over the background alone.
   Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"

#define W 60
#define H 48
#define D 24
#define NEURITE_Y 24.0
#define NEURITE_Z 12.0

static int failures = 0;

static void expect(int ok, const char *what)
{
  printf("%s%s\n", what, ok ? "" : "  <-- FAILED");
  failures += !ok;
}

/* A reproducible uniform number in (0, 1). */
static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return ((double)(*state >> 11) + 0.5) / 9007199254740992.0;
}

static Stack *camera_stack(void)
{
  Stack *s = Make_Stack(GREY16, W, H, D);
  unsigned long state = 61;
  uint16_t *v = (uint16_t *)s->array;
  for (long z = 0; z < D; ++z) {
    for (long y = 0; y < H; ++y) {
      for (long x = 0; x < W; ++x) {
        const double noise = 3.0 * sqrt(-2.0 * log(uniform(&state))) * cos(6.283185307179586 * uniform(&state));
        const double d2 = (y - NEURITE_Y) * (y - NEURITE_Y) + (z - NEURITE_Z) * (z - NEURITE_Z);
        v[x + W * (y + H * z)] = (uint16_t)lround(100.0 + noise + 60.0 * exp(-d2 / (2.0 * 1.5 * 1.5)));
      }
    }
  }
  return s;
}

/* A chain along x from x 8 to 52 at (y, z), segments of radius r 2 units long. */
static Locseg_Chain *chain_along_x(double y, double z, double r)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (double x = 8.0; x < 52.0; x += 2.0) {
    const double bottom[3] = {x, y, z}, top[3] = {x + 2.0, y, z};
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, r, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, x, y, z);
    Local_Neuroseg_Set_Bottom_Top(seg, bottom, top);
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

int main(void)
{
  Stack *signal = camera_stack();
  Locseg_Chain **chains = malloc(3 * sizeof *chains);
  chains[0] = chain_along_x(NEURITE_Y, NEURITE_Z, 1.5);
  chains[1] = chain_along_x(H - 2.0, NEURITE_Z, 19.0);
  chains[2] = chain_along_x(8.0, NEURITE_Z, 1.5);
  const int laid = Locseg_Chain_Length(chains[0]);
  int nkept = 0;
  Locseg_Chain **kept = judge_chains(chains, 3, signal, 1.0, &nkept);
  int on_neurite = 0, elsewhere = 0;
  for (int k = 0; k < nkept; ++k) {
    Locseg_Chain_Iterator_Start(kept[k], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(kept[k]); seg != NULL; seg = Locseg_Chain_Next_Seg(kept[k])) {
      double c[3];
      Local_Neuroseg_Center(seg, c);
      if (fabs(c[1] - NEURITE_Y) < 1.0 && fabs(c[2] - NEURITE_Z) < 1.0) {
        ++on_neurite;
      } else {
        ++elsewhere;
      }
    }
    Kill_Locseg_Chain(kept[k]);
  }
  free(kept);
  char line[128];
  snprintf(line, sizeof line, "along the neurite: %d of %d segments kept", on_neurite, laid);
  expect(on_neurite >= laid - 2, line);
  snprintf(line, sizeof line, "by the face and over the background: %d segments kept", elsewhere);
  expect(elsewhere == 0, line);
  Kill_Stack(signal);
  return failures > 0;
}
