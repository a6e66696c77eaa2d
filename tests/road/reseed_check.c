/* The filter on seeds found again in what the chains leave of the foreground: a seed on a dim
   stretch of a beaded axon a few voxels from a bright bead along it is fitted, on a dim neurite
   alone too; a seed in the blur beside a bright neurite, or between two, is not. Exits 1 when a
   case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"

#define W 64
#define H 48
#define D 9

/* A reproducible uniform number in [0, 1). */
static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return (double)(*state >> 11) / 9007199254740992.0;
}

typedef struct {
  const char *name;
  double line;       /* the dim neurite along x at y 20, plane 4, over the background; 0: none */
  double bead;       /* a bead at x 32 on it (0: none) */
  double bright;     /* a bright neurite along x at y `bright_y`, plane 4 (0: none) */
  double bright_y;
  double bright2_y;  /* a second bright neurite (0: none) */
  double seed[3];
  int accepted;
} Case;

static const Case CASES[] = {
    {"dim stretch 5 px from a bead", 12.0, 200.0, 0.0, 0.0, 0.0, {27, 20, 4}, 1},
    {"dim stretch 4 px from a bead", 12.0, 200.0, 0.0, 0.0, 0.0, {28, 20, 4}, 1},
    {"dim stretch 5 px from a bead, a plane off", 12.0, 200.0, 0.0, 0.0, 0.0, {27, 20, 5}, 1},
    {"dim neurite alone", 12.0, 0.0, 0.0, 0.0, 0.0, {27, 20, 4}, 1},
    {"blur 4 px beside a bright neurite", 0.0, 0.0, 200.0, 24.0, 0.0, {27, 20, 4}, 0},
    {"blur 3 px beside a bright neurite", 0.0, 0.0, 200.0, 23.0, 0.0, {27, 20, 4}, 0},
    {"blur between two bright neurites", 0.0, 0.0, 200.0, 15.0, 25.0, {27, 20, 4}, 0},
};

static Stack *draw(const Case *c)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  unsigned long state = 7;
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double dz = z - 4.0, dy = y - 20.0, bx = x - 32.0;
        double v = 20.0 + 2.0 * (2.0 * uniform(&state) - 1.0);
        if (x >= 4 && x < W - 4) {
          v += c->line * exp(-0.5 * (dy * dy + dz * dz / 1.5));
        }
        v += c->bead * exp(-0.5 * (bx * bx + dy * dy + dz * dz) / 4.0);
        for (int k = 0; k < 2; ++k) {
          const double at = k == 0 ? c->bright_y : c->bright2_y;
          if (at > 0.0 && x >= 4 && x < W - 4) {
            const double ey = y - at;
            v += c->bright * exp(-0.5 * (ey * ey / 2.25 + dz * dz / 1.5));
          }
        }
        v = floor(v + 0.5);
        s->array[x + W * (y + H * z)] = (vq_uint8)(v > 255.0 ? 255.0 : v);
      }
    }
  }
  return s;
}

int main(void)
{
  int failures = 0;
  for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
    Stack *s = draw(&CASES[i]);
    const int got = reseed_accepted(s, CASES[i].seed) != 0;
    printf("%-45s %s%s\n", CASES[i].name, got ? "fitted" : "not fitted",
           got == CASES[i].accepted ? "" : "  <-- FAILED");
    failures += got != CASES[i].accepted;
    Kill_Stack(s);
  }
  return failures > 0;
}
