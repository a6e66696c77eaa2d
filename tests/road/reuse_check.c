/* Three checks that the host's faster paths give what the plain ones give.
   1. The seed fits label their segments in one stack kept between evaluations: an evaluation made
      after others (of other seeds, of the same seeds, of a stack of another size) must give the
      same segments, scores and ranking as the same evaluation made first. A label left behind
      would skip the seeds it covers.
   2. The threshold stage reads a GREY stack on paths of its own (the histogram, the block sums, the
      search for pieces over the threshold): the same voxels as GREY16 must give the same
      threshold, the same mask and the same levelled signal, on stacks whose sides are no multiple
      of the blocks, tiles or runs those paths work in, with a glow that is levelled, speckle,
      lines and a flat saturated patch.
   3. The histogram of a GREY stack is counted on a path of its own, into several histograms merged
      at the end: its counts, fill and lit flag must be those of a plain count and those of the
      GREY16 path over the same values, on widths of every remainder modulo 4 and with the blocks
      flagged in several patterns (a merge that leaves out one of its parts, or a column of each
      row, moves the threshold too little to show in the cases above).
   Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

static int failures = 0;

static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return (double)(*state >> 11) / 9007199254740992.0;
}

/* A normal deviate (Box and Muller). */
static double normal(unsigned long *state)
{
  const double u = uniform(state) + 1e-12, v = uniform(state);
  return sqrt(-2.0 * log(u)) * cos(6.283185307179586 * v);
}

/* A GREY stack: noise of spread `noise` over `level`, a Gaussian glow of height `glow` (0: none)
   and width 14 px at (gx, gy), bright lines of radius 2 along x, y and a diagonal, `specks` single
   voxels of 60 to 200 counts over the level, and a flat patch of 250. */
static Stack *make_signal(long w, long h, long d, double level, double noise, double glow, double gx, double gy,
                          int specks, unsigned long seed)
{
  Stack *s = Make_Stack(GREY, (int)w, (int)h, (int)d);
  unsigned long state = seed;
  for (long z = 0; z < d; ++z) {
    for (long y = 0; y < h; ++y) {
      for (long x = 0; x < w; ++x) {
        double v = level + noise * normal(&state);
        if (glow > 0.0) {
          v += glow * exp(-((x - gx) * (x - gx) + (y - gy) * (y - gy)) / (2.0 * 14.0 * 14.0));
        }
        const double zc = 0.5 * (double)(d - 1);
        const double dy = y - 0.3 * (double)h, dz = z - zc;    /* along x */
        const double dx = x - 0.6 * (double)w;                 /* along y */
        const double dd = (x - y) / 1.4142135623730951;        /* along the diagonal */
        const double r1 = dy * dy + dz * dz, r2 = dx * dx + dz * dz, r3 = dd * dd + dz * dz;
        const double r = r1 < r2 ? (r1 < r3 ? r1 : r3) : (r2 < r3 ? r2 : r3);
        v += 90.0 * exp(-r / 4.0);
        if (x >= 3 && x < 7 && y >= h - 6 && y < h - 2) {
          v = 250.0;
        }
        s->array[(z * h + y) * w + x] = (vq_uint8)(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : floor(v + 0.5)));
      }
    }
  }
  for (int k = 0; k < specks; ++k) {
    const long x = (long)(uniform(&state) * (double)w), y = (long)(uniform(&state) * (double)h),
               z = (long)(uniform(&state) * (double)d);
    const double v = level + 60.0 + 140.0 * uniform(&state);
    s->array[(z * h + y) * w + x] = (vq_uint8)(v > 255.0 ? 255.0 : v);
  }
  return s;
}

static Stack *as_grey16(const Stack *s)
{
  const size_t n = (size_t)s->width * (size_t)s->height * (size_t)s->depth;
  Stack *t = Make_Stack(GREY16, s->width, s->height, s->depth);
  vq_uint16 *a = (vq_uint16 *)t->array;
  for (size_t i = 0; i < n; ++i) {
    a[i] = s->array[i];
  }
  return t;
}

static size_t voxels(const Stack *s) { return (size_t)s->width * (size_t)s->height * (size_t)s->depth; }

/* ---- 1. the fits' label stack kept between evaluations ---- */

static Geo3d_Scalar_Field *copy_seeds(const Geo3d_Scalar_Field *f)
{
  Geo3d_Scalar_Field *c = Make_Geo3d_Scalar_Field(f->size);
  c->size = f->size;
  memcpy(c->points, f->points, sizeof(coordinate_3d_t) * (size_t)f->size);
  memcpy(c->values, f->values, sizeof(double) * (size_t)f->size);
  return c;
}

static int same_fits(const Seed_Fits *a, const Seed_Fits *b)
{
  if (a->kept != b->kept || a->seeds->size != b->seeds->size) {
    return 0;
  }
  for (int k = 0; k < a->kept; ++k) {
    const int i = a->ranked[k].index;
    if (i != b->ranked[k].index || a->ranked[k].score != b->ranked[k].score ||
        memcmp(&a->segs[i], &b->segs[i], sizeof(Local_Neuroseg)) != 0) {
      return 0;
    }
  }
  return 1;
}

/* The seeds of a stack's foreground (as the host finds them) and the stack levelled. */
static Geo3d_Scalar_Field *seeds_of(Stack *signal, Stack **mask)
{
  int t = 0;
  *mask = foreground_mask_levelled(signal, -1, &t);
  return find_seeds(*mask);
}

static void check_reuse(void)
{
  Stack *big = make_signal(83, 71, 13, 20.0, 3.0, 40.0, 60.0, 20.0, 0, 11);
  Stack *small = make_signal(41, 37, 9, 20.0, 3.0, 0.0, 0.0, 0.0, 0, 12);
  Stack *big_mask = NULL, *small_mask = NULL;
  Geo3d_Scalar_Field *big_seeds = seeds_of(big, &big_mask), *small_seeds = seeds_of(small, &small_mask);
  if (big_seeds->size < 5 || small_seeds->size < 3) {
    fprintf(stderr, "FAIL reuse: too few seeds to check (%d, %d)\n", big_seeds->size, small_seeds->size);
    ++failures;
    return;
  }
  /* The first evaluation of the run, and the seeds of the big stack's first half. */
  free_fit_labels();
  Seed_Fits first = evaluate_seeds(copy_seeds(big_seeds), big, big_mask, 1.0, 0.3, NULL);
  Geo3d_Scalar_Field *half = copy_seeds(big_seeds);
  half->size /= 2;
  free_fit_labels();
  Seed_Fits half_first = evaluate_seeds(copy_seeds(half), big, big_mask, 1.0, 0.3, NULL);
  if (first.kept == 0) {
    fprintf(stderr, "FAIL reuse: no seed kept on the big stack\n");
    ++failures;
  }
  struct {
    const char *what;
    int big_before, small_before;
  } cases[] = {
      {"after the same seeds", 1, 0},
      {"after a stack of another size", 0, 1},
      {"after both", 1, 1},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    free_fit_labels();
    if (cases[c].big_before) {
      Seed_Fits f = evaluate_seeds(copy_seeds(big_seeds), big, big_mask, 1.0, 0.3, NULL);
      free_seed_fits(&f);
    }
    if (cases[c].small_before) {
      Seed_Fits f = evaluate_seeds(copy_seeds(small_seeds), small, small_mask, 1.0, 0.3, NULL);
      free_seed_fits(&f);
    }
    Seed_Fits again = evaluate_seeds(copy_seeds(big_seeds), big, big_mask, 1.0, 0.3, NULL);
    Seed_Fits half_again = evaluate_seeds(copy_seeds(half), big, big_mask, 1.0, 0.3, NULL);
    const int ok = same_fits(&first, &again) && same_fits(&half_first, &half_again);
    fprintf(stderr, "%s reuse %s: %d of %d seeds kept, then %d of %d\n", ok ? "ok  " : "FAIL", cases[c].what, again.kept,
           big_seeds->size, half_again.kept, half->size);
    failures += !ok;
    free_seed_fits(&again);
    free_seed_fits(&half_again);
  }
  free_fit_labels();
  free_seed_fits(&first);
  free_seed_fits(&half_first);
  Kill_Geo3d_Scalar_Field(half);
  Kill_Geo3d_Scalar_Field(big_seeds);
  Kill_Geo3d_Scalar_Field(small_seeds);
  Kill_Stack(big_mask);
  Kill_Stack(small_mask);
  Kill_Stack(big);
  Kill_Stack(small);
}

/* ---- 2. the threshold stage on GREY against GREY16 ---- */

/* The pieces (26-connected) of a 0/1 mask no wider than 7 voxels along every axis: a lit field's
   mask keeps none (the specks are taken out of it). */
static int compact_pieces(const Stack *m)
{
  const long w = m->width, h = m->height, d = m->depth;
  const size_t n = voxels(m);
  unsigned char *seen = calloc(n, 1);
  size_t *front = malloc(sizeof(size_t) * n);
  int count = 0;
  for (size_t start = 0; start < n; ++start) {
    if (m->array[start] == 0 || seen[start]) {
      continue;
    }
    long lo[3] = {w, h, d}, hi[3] = {-1, -1, -1};
    size_t end = 0;
    front[end++] = start;
    seen[start] = 1;
    for (size_t k = 0; k < end; ++k) {
      const long at[3] = {(long)(front[k] % (size_t)w), (long)(front[k] / (size_t)w % (size_t)h),
                          (long)(front[k] / ((size_t)w * (size_t)h))};
      for (int a = 0; a < 3; ++a) {
        lo[a] = at[a] < lo[a] ? at[a] : lo[a];
        hi[a] = at[a] > hi[a] ? at[a] : hi[a];
      }
      for (long z = at[2] - 1; z <= at[2] + 1; ++z) {
        for (long y = at[1] - 1; y <= at[1] + 1; ++y) {
          for (long x = at[0] - 1; x <= at[0] + 1; ++x) {
            if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d) {
              continue;
            }
            const size_t j = (size_t)x + (size_t)w * ((size_t)y + (size_t)h * (size_t)z);
            if (m->array[j] != 0 && !seen[j]) {
              seen[j] = 1;
              front[end++] = j;
            }
          }
        }
      }
    }
    count += hi[0] - lo[0] < 7 && hi[1] - lo[1] < 7 && hi[2] - lo[2] < 7;
  }
  free(seen);
  free(front);
  return count;
}

static void check_levelled(void)
{
  struct {
    const char *what;
    long w, h, d;
    double level, noise, glow;
    int specks, threshold;
  } cases[] = {
      {"glow levelled, odd sides", 133, 97, 11, 20.0, 3.0, 60.0, 0, -1},
      {"speckle haze, odd sides", 131, 67, 9, 3.0, 1.0, 0.0, 300, -1},
      {"glow and speckle, block plane under a tile", 61, 57, 40, 12.0, 2.0, 50.0, 80, -1},
      {"threshold given", 70, 81, 6, 20.0, 3.0, 40.0, 40, 30},
      {"black field", 65, 66, 5, 0.0, 0.0, 0.0, 20, -1},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    Stack *grey = make_signal(cases[c].w, cases[c].h, cases[c].d, cases[c].level, cases[c].noise, cases[c].glow,
                              0.7 * (double)cases[c].w, 0.5 * (double)cases[c].h, cases[c].specks, 100 + c);
    Stack *grey16 = as_grey16(grey);
    int t8 = 0, t16 = 0;
    Stack *m8 = foreground_mask_levelled(grey, cases[c].threshold, &t8);
    Stack *m16 = foreground_mask_levelled(grey16, cases[c].threshold, &t16);
    const size_t n = voxels(grey);
    size_t fore = 0, mask_diff = 0, signal_diff = 0;
    for (size_t i = 0; i < n; ++i) {
      fore += m8->array[i] != 0;
      mask_diff += m8->array[i] != m16->array[i];
      signal_diff += grey->array[i] != ((const vq_uint16 *)grey16->array)[i];
    }
    const int specks = cases[c].level > 0.0 ? compact_pieces(m8) : 0;
    const int ok = t8 == t16 && m8->kind == GREY && m16->kind == GREY && mask_diff == 0 && signal_diff == 0 &&
                   fore > 0 && fore < n && specks == 0;
    fprintf(stderr,
            "%s levelled %s: threshold %d / %d, %zu of %zu voxels in the mask, %zu mask and %zu signal voxels differ, "
            "%d specks left\n",
            ok ? "ok  " : "FAIL", cases[c].what, t8, t16, fore, n, mask_diff, signal_diff, specks);
    failures += !ok;
    Kill_Stack(m8);
    Kill_Stack(m16);
    Kill_Stack(grey);
    Kill_Stack(grey16);
  }
}

/* ---- 3. the histogram on GREY against a plain count and GREY16 ---- */

/* The side of the blocks histogram_outside's flags stand for (trace.h). */
#define BLOCK 4

static void check_histogram(void)
{
  const struct {
    long w, h, d;
  } sides[] = {{36, 9, 3}, {37, 11, 5}, {38, 7, 3}, {39, 13, 1}, {3, 13, 5}};
  /* Blocks flagged: none, about a third, every other one, about two thirds (fewer than half lit),
     all (then every voxel counts). */
  const struct {
    const char *what;
    int in_three; /* flagged when a draw in 0 .. 2 is under it; -1: every other block */
  } patterns[] = {{"none flagged", 0}, {"a third flagged", 1}, {"every other flagged", -1},
                  {"two thirds flagged", 2}, {"all flagged", 3}};
  for (size_t c = 0; c < sizeof sides / sizeof sides[0]; ++c) {
    const long w = sides[c].w, h = sides[c].h, d = sides[c].d;
    const long bw = (w + BLOCK - 1) / BLOCK, bh = (h + BLOCK - 1) / BLOCK, blocks = bw * bh * d;
    /* Every level, with every fourth column leaning to level 77 (the fill, in a stack that has such
       columns) and the first and last voxels at 0 and 255. */
    Stack *grey = Make_Stack(GREY, (int)w, (int)h, (int)d);
    unsigned long state = 300 + c;
    const size_t n = voxels(grey);
    for (size_t i = 0; i < n; ++i) {
      const int leans = i % (size_t)w % 4 == 3 && uniform(&state) < 0.5;
      grey->array[i] = leans ? 77 : (vq_uint8)(uniform(&state) * 256.0);
    }
    grey->array[0] = 0;
    grey->array[n - 1] = 255;
    Stack *grey16 = as_grey16(grey);
    unsigned char *flat = malloc((size_t)blocks);
    for (size_t p = 0; p < sizeof patterns / sizeof patterns[0]; ++p) {
      for (long b = 0; b < blocks; ++b) {
        flat[b] = patterns[p].in_three < 0 ? b % 2 == 0 : (int)(uniform(&state) * 3.0) < patterns[p].in_three;
      }
      /* The plain count. */
      long plain[2 * 256] = {0}, unflagged = 0;
      for (long b = 0; b < blocks; ++b) {
        unflagged += flat[b] == 0;
      }
      for (long z = 0; z < d; ++z) {
        for (long y = 0; y < h; ++y) {
          for (long x = 0; x < w; ++x) {
            const int v = grey->array[(z * h + y) * w + x];
            ++plain[256 + v];
            plain[v] += unflagged == 0 || flat[z * bw * bh + (y / BLOCK) * bw + x / BLOCK] == 0;
          }
        }
      }
      long plain_fill = 0;
      for (long v = 1; v < 256; ++v) {
        plain_fill = plain[256 + v] > plain[256 + plain_fill] ? v : plain_fill;
      }
      const int plain_lit = 2 * unflagged >= blocks;

      long levels8 = 0, levels16 = 0, fill8 = -1, fill16 = -1;
      int lit8 = -1, lit16 = -1;
      long *h8 = histogram_outside(grey, flat, &levels8, &fill8, &lit8);
      long *h16 = histogram_outside(grey16, flat, &levels16, &fill16, &lit16);
      long plain_diff = 0, grey16_diff = 0, outside = 0;
      for (long v = 0; v < 256; ++v) {
        plain_diff += (h8[v] != plain[v]) + (h8[256 + v] != plain[256 + v]);
        grey16_diff += (h8[v] != h16[v]) + (h8[256 + v] != h16[65536 + v]);
        outside += plain[v];
      }
      for (long v = 256; v < 65536; ++v) {
        grey16_diff += (h16[v] != 0) + (h16[65536 + v] != 0);
      }
      const int ok = levels8 == 256 && levels16 == 65536 && plain_diff == 0 && grey16_diff == 0 &&
                     fill8 == plain_fill && fill16 == plain_fill && lit8 == plain_lit && lit16 == plain_lit;
      fprintf(stderr,
              "%s histogram %ld x %ld x %ld, %s: %ld of %zu voxels counted outside, fill %ld / %ld / %ld, lit %d / %d "
              "/ %d, %ld levels differ from the plain count and %ld from GREY16\n",
              ok ? "ok  " : "FAIL", w, h, d, patterns[p].what, outside, n, fill8, fill16, plain_fill, lit8, lit16,
              plain_lit, plain_diff, grey16_diff);
      failures += !ok;
      free(h8);
      free(h16);
    }
    free(flat);
    Kill_Stack(grey);
    Kill_Stack(grey16);
  }
}

int main(void)
{
  /* The library talks on standard output as it fits. */
  if (freopen("/dev/null", "w", stdout) == NULL) {
    return 2;
  }
  check_reuse();
  check_levelled();
  check_histogram();
  return failures > 0;
}
