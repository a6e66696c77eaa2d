/* The seeds of a mask sought within the box of its foreground against those sought over the whole
   stack: random specks, blobs and rods, foreground on the stack's faces, a single voxel, an empty
   and a full mask, in stacks too thin for a margin. Every seed's point and value, and their order,
   must be the same. Exits 1 when a case differs. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

static int failures = 0;

/* A reproducible uniform number in [0, 1). */
static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return (double)(*state >> 11) / 9007199254740992.0;
}

static long pick(unsigned long *state, long n) { return (long)(uniform(state) * (double)n); }

static void set(Stack *s, long x, long y, long z)
{
  if (x >= 0 && y >= 0 && z >= 0 && x < s->width && y < s->height && z < s->depth) {
    s->array[(z * s->height + y) * s->width + x] = 1;
  }
}

/* Balls of radius 0-4 (radius 0: a speck), optionally kept within [lo, hi) along x, y and z. */
static void balls(Stack *s, unsigned long *state, int count, int max_r, const long *lo, const long *hi)
{
  for (int b = 0; b < count; ++b) {
    const long r = pick(state, max_r + 1);
    const long cx = lo[0] + pick(state, hi[0] - lo[0]), cy = lo[1] + pick(state, hi[1] - lo[1]),
               cz = lo[2] + pick(state, hi[2] - lo[2]);
    for (long z = cz - r; z <= cz + r; ++z) {
      for (long y = cy - r; y <= cy + r; ++y) {
        for (long x = cx - r; x <= cx + r; ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r && x >= lo[0] && x < hi[0] &&
              y >= lo[1] && y < hi[1] && z >= lo[2] && z < hi[2]) {
            set(s, x, y, z);
          }
        }
      }
    }
  }
}

/* A rod of square section along x through (., y, z), `half` voxels either side. */
static void rod(Stack *s, long y, long z, long half, long x0, long x1)
{
  for (long k = z - half; k <= z + half; ++k) {
    for (long j = y - half; j <= y + half; ++j) {
      for (long x = x0; x < x1; ++x) {
        set(s, x, j, k);
      }
    }
  }
}

static void compare(const char *name, const Stack *mask)
{
  Geo3d_Scalar_Field *whole = find_seeds(mask);
  const size_t n = (size_t)mask->width * (size_t)mask->height * (size_t)mask->depth;
  Stack *copy = Make_Stack(GREY, mask->width, mask->height, mask->depth);
  memcpy(copy->array, mask->array, n);
  Geo3d_Scalar_Field *boxed = find_seeds_boxed(copy);
  Kill_Stack(copy);
  int same = whole->size == boxed->size;
  for (int i = 0; same && i < whole->size; ++i) {
    same = memcmp(whole->points[i], boxed->points[i], sizeof whole->points[i]) == 0 &&
           memcmp(&whole->values[i], &boxed->values[i], sizeof whole->values[i]) == 0;
  }
  if (!same) {
    printf("%s: %d seeds over the whole stack, %d within the box  <-- FAILED\n", name, whole->size, boxed->size);
    ++failures;
  }
  Kill_Geo3d_Scalar_Field(whole);
  Kill_Geo3d_Scalar_Field(boxed);
}

static Stack *blank(int w, int h, int d)
{
  Stack *s = Make_Stack(GREY, w, h, d);
  memset(s->array, 0, (size_t)w * (size_t)h * (size_t)d);
  return s;
}

int main(void)
{
  static const int sizes[][3] = {{48, 40, 24}, {33, 17, 9}, {64, 8, 3}, {7, 5, 2}, {20, 20, 1}, {1, 12, 9}, {9, 1, 1}};
  unsigned long state = 20261213;
  char name[128];
  int seeded = 0;
  for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    const int w = sizes[k][0], h = sizes[k][1], d = sizes[k][2];
    for (int trial = 0; trial < 12; ++trial) {
      Stack *s = blank(w, h, d);
      /* Even trials keep the foreground off a region at the stack's faces, odd ones let it touch
         them; the region's corner moves, so that the box lies anywhere in the stack. */
      long lo[3] = {0, 0, 0}, hi[3] = {w, h, d};
      if (trial % 2 == 0) {
        const long size[3] = {w, h, d};
        for (int a = 0; a < 3; ++a) {
          const long span = size[a] / 2 + 1;
          lo[a] = pick(&state, size[a] - span + 1);
          hi[a] = lo[a] + span;
        }
      }
      balls(s, &state, 1 + trial * 3, trial % 5, lo, hi);
      if (trial % 3 == 2) {
        rod(s, lo[1] + (hi[1] - lo[1]) / 2, lo[2] + (hi[2] - lo[2]) / 2, trial % 4, lo[0], hi[0]);
      }
      Geo3d_Scalar_Field *f = find_seeds(s);
      seeded += f->size > 0;
      Kill_Geo3d_Scalar_Field(f);
      snprintf(name, sizeof name, "%dx%dx%d, trial %d", w, h, d, trial);
      compare(name, s);
      Kill_Stack(s);
    }
    Stack *s = blank(w, h, d);
    snprintf(name, sizeof name, "%dx%dx%d, empty", w, h, d);
    compare(name, s);
    set(s, w / 2, h / 2, d / 2);
    snprintf(name, sizeof name, "%dx%dx%d, one voxel", w, h, d);
    compare(name, s);
    memset(s->array, 1, (size_t)w * (size_t)h * (size_t)d);
    snprintf(name, sizeof name, "%dx%dx%d, full", w, h, d);
    compare(name, s);
    Kill_Stack(s);
  }
  /* The comparison means something only where seeds are found. */
  if (seeded < 30) {
    printf("only %d masks gave seeds  <-- FAILED\n", seeded);
    ++failures;
  }
  printf("%d failures\n", failures);
  return failures > 0;
}
