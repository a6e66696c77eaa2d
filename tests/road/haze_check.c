/* The threshold stage of vastrel-trace over an even and an uneven background. Without a glow the
   automatic threshold lies above all but a few of the smoothed background's voxels and below the
   neurite's smoothed crest, the foreground is the smoothed stack above it, and the signal is left
   as it is; the same holds with a few saturated voxels in the field, and over a GREY16 background
   spread over many grey levels; a threshold given by hand leaves the signal as it is under a glow;
   with the automatic threshold under a glow, the signal is only ever lowered (GREY and GREY16, a
   neurite saturated under the glow), and the field away from the glow is left as it is; the mask
   never holds a speck (a piece of foreground 7 voxels across at most); over
   speckle (blurred specks in a dark field) the threshold leaves a speck at most in the foreground
   and the neurite above it. A threshold given under a lit background's level leaves most of the
   field in the foreground (foreground_share over a half), one above it, or any on a black field,
   does not. Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_stack_threshold.h"

#define W 120
#define H 96
#define D 9

static int failures = 0;

static void expect(int ok, const char *name, const char *what)
{
  if (!ok) {
    printf("%s: %s  <-- FAILED\n", name, what);
    ++failures;
  }
}

/* A reproducible uniform number in [0, 1). */
static double uniform(unsigned long *state)
{
  *state = *state * 6364136223846793005UL + 1442695040888963407UL;
  return (double)(*state >> 11) / 9007199254740992.0;
}

/* A background of `level` with noise of about +-`noise`, a glow of `glow` over it centred at
   (40, 48) some 15 px wide, and a neurite across at y 48 rising `peak` over what lies under it;
   each voxel cut to the kind's range. */
static Stack *draw(int kind, double level, double noise, double glow, double peak)
{
  Stack *s = Make_Stack(kind, W, H, D);
  const double top = kind == GREY ? 255.0 : 65535.0;
  unsigned long state = 51;
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double gx = x - 40.0, gy = y - 48.0, dy = y - 48.0, dz = z - 4.0;
        double v = level + noise * (2.0 * uniform(&state) - 1.0) +
                   glow * exp(-0.5 * (gx * gx + gy * gy) / (15.0 * 15.0));
        if (x >= 8 && x < W - 8) {
          v += peak * exp(-0.5 * (dy * dy + dz * dz / 4.0));
        }
        v = floor(v + 0.5);
        v = v < 0.0 ? 0.0 : (v > top ? top : v);
        if (kind == GREY) {
          s->array[x + W * (y + H * z)] = (vq_uint8)v;
        } else {
          ((vq_uint16 *)s->array)[x + W * (y + H * z)] = (vq_uint16)v;
        }
      }
    }
  }
  return s;
}

/* The twice 3 x 3 x 3 box-smoothed copy as the stage documents it, each mean rounded half up. */
static Stack *smoothed(const Stack *s)
{
  FMatrix *f = Smooth_Stack_Fast_F(s, 3, 3, 3, NULL);
  Stack *out = Make_Stack(s->kind, s->width, s->height, s->depth);
  const long fw = f->dim[0], fh = f->dim[1];
  for (long z = 0; z < s->depth; ++z) {
    for (long y = 0; y < s->height; ++y) {
      for (long x = 0; x < s->width; ++x) {
        const double v = floor((double)f->array[x + 2 + fw * (y + 2 + fh * (z + 2))] + 0.5);
        const long i = x + s->width * (y + s->height * z);
        if (s->kind == GREY) {
          out->array[i] = (vq_uint8)v;
        } else {
          ((vq_uint16 *)out->array)[i] = (vq_uint16)v;
        }
      }
    }
  }
  Kill_FMatrix(f);
  return out;
}

static double voxel(const Stack *s, long i)
{
  return s->kind == GREY ? s->array[i] : ((const vq_uint16 *)s->array)[i];
}

/* Each voxel's 26-connected piece of `in` (nonzero voxels) as its largest extent along an axis,
   less one (0 outside the pieces): whether the piece is a speck. */
static void piece_extents(const unsigned char *in, long *extent)
{
  long *stack = malloc(sizeof(long) * (size_t)W * H * D), *members = malloc(sizeof(long) * (size_t)W * H * D);
  for (long i = 0; i < (long)W * H * D; ++i) {
    extent[i] = -1;
  }
  for (long start = 0; start < (long)W * H * D; ++start) {
    if (!in[start] || extent[start] >= 0) {
      continue;
    }
    long n = 0, m = 0, lo[3] = {W, H, D}, hi[3] = {-1, -1, -1};
    stack[n++] = start;
    extent[start] = 0;
    while (n > 0) {
      const long i = stack[--n], at[3] = {i % W, i / W % H, i / (W * H)};
      members[m++] = i;
      for (int a = 0; a < 3; ++a) {
        lo[a] = at[a] < lo[a] ? at[a] : lo[a];
        hi[a] = at[a] > hi[a] ? at[a] : hi[a];
      }
      for (long c = at[2] - 1; c <= at[2] + 1; ++c) {
        for (long b = at[1] - 1; b <= at[1] + 1; ++b) {
          for (long a = at[0] - 1; a <= at[0] + 1; ++a) {
            const long j = a + W * (b + H * c);
            if (a >= 0 && b >= 0 && c >= 0 && a < W && b < H && c < D && in[j] && extent[j] < 0) {
              extent[j] = 0;
              stack[n++] = j;
            }
          }
        }
      }
    }
    long most = 0;
    for (int a = 0; a < 3; ++a) {
      most = hi[a] - lo[a] > most ? hi[a] - lo[a] : most;
    }
    for (long k = 0; k < m; ++k) {
      extent[members[k]] = most;
    }
  }
  free(stack);
  free(members);
}

/* The mask equals the smoothed signal binarized at `threshold`, less the specks: the pieces no
   more than 7 voxels across along every axis. */
static int mask_at(const Stack *mask, const Stack *smooth, int threshold)
{
  unsigned char *above = malloc((size_t)W * H * D);
  long *extent = malloc(sizeof(long) * (size_t)W * H * D);
  for (long i = 0; i < (long)W * H * D; ++i) {
    above[i] = voxel(smooth, i) > threshold;
  }
  piece_extents(above, extent);
  int same = 1;
  for (long i = 0; i < (long)W * H * D && same; ++i) {
    same = (mask->array[i] != 0) == (above[i] && extent[i] >= 7);
  }
  free(above);
  free(extent);
  return same;
}

static int even_threshold = -1;

/* Without a glow: the automatic threshold between the smoothed background and the neurite's
   smoothed crest, the mask the smoothed stack above it, the signal kept. `hot` saturated voxels
   scattered away from the neurite must not move the threshold. */
static void even(const char *name, int kind, double level, double noise, double peak, int hot)
{
  Stack *signal = draw(kind, level, noise, 0.0, peak);
  const double top = kind == GREY ? 255.0 : 65535.0;
  unsigned long state = 77;
  for (int i = 0; i < hot; ++i) {
    const long x = 8 + (long)(uniform(&state) * (W - 16)), y = (long)(uniform(&state) * 30.0);
    const long z = (long)(uniform(&state) * D), at = x + W * (y + H * z);
    if (kind == GREY) {
      signal->array[at] = (vq_uint8)top;
    } else {
      ((vq_uint16 *)signal->array)[at] = (vq_uint16)top;
    }
  }
  Stack *before = Copy_Stack(signal), *smooth = smoothed(signal);
  int used = -2;
  Stack *mask = foreground_mask_levelled(signal, -1, &used);
  /* Away from the neurite (more than 8 px from y 48, 2 px from the saturated voxels' rows) and the
     faces, the background; along the neurite's axis in the middle plane, its crest. */
  long background = 0, over = 0, crest_under = 0;
  for (long z = 1; z < D - 1; ++z) {
    for (long y = 2; y < H - 2; ++y) {
      for (long x = 2; x < W - 2; ++x) {
        const long i = x + W * (y + H * z);
        if ((y < 32 || y > 56) && !(hot > 0 && y < 32)) {
          ++background;
          over += voxel(smooth, i) > used;
        }
        if (y == 48 && z == D / 2 && x >= 16 && x < W - 16) {
          crest_under += voxel(smooth, i) <= used;
        }
      }
    }
  }
  char what[160];
  snprintf(what, sizeof what, "automatic threshold %d: %ld of %ld background voxels above it", used, over, background);
  expect(used > level && over * 200 <= background, name, what);
  snprintf(what, sizeof what, "automatic threshold %d: %ld of the neurite's crest at or under it", used, crest_under);
  expect(crest_under == 0, name, what);
  expect(mask_at(mask, smooth, used), name, "the mask is not the smoothed stack above the threshold less its specks");
  expect(memcmp(signal->array, before->array, (size_t)W * H * D * (size_t)kind) == 0, name,
         "the signal changed without a glow");
  if (hot == 0) {
    even_threshold = used;
  } else {
    snprintf(what, sizeof what, "automatic threshold %d with saturated voxels, %d without", used, even_threshold);
    expect(used == even_threshold, name, what);
  }
  Kill_Stack(mask);
  Kill_Stack(before);
  Kill_Stack(smooth);
  Kill_Stack(signal);
}

/* Under a glow: a threshold by hand keeps the signal; the automatic one only lowers it, and keeps
   it from x = `far` on, where the glow has faded into the noise. */
static void uneven(const char *name, int kind, double level, double noise, double glow, double peak, long far)
{
  Stack *signal = draw(kind, level, noise, glow, peak);
  Stack *before = Copy_Stack(signal), *smooth = smoothed(signal);
  const size_t bytes = (size_t)W * H * D * (size_t)kind;
  const int by_hand = (int)(level + 0.5 * peak);
  int used = -2;
  Stack *mask = foreground_mask_levelled(signal, by_hand, &used);
  expect(used == by_hand, name, "a threshold by hand not taken");
  expect(mask_at(mask, smooth, by_hand), name, "by hand: the mask is not the smoothed stack above the threshold less its specks");
  expect(memcmp(signal->array, before->array, bytes) == 0, name, "by hand: the signal changed");
  Kill_Stack(mask);

  mask = foreground_mask_levelled(signal, -1, &used);
  int raised = 0, far_changed = 0, lowered = 0;
  for (long i = 0; i < (long)W * H * D; ++i) {
    raised |= voxel(signal, i) > voxel(before, i);
    lowered |= voxel(signal, i) < voxel(before, i);
    far_changed |= i % W >= far && voxel(signal, i) != voxel(before, i);
  }
  expect(!raised, name, "levelling raised a voxel");
  expect(lowered, name, "the glow was not levelled");
  expect(!far_changed, name, "the field away from the glow changed");
  Kill_Stack(mask);
  Kill_Stack(before);
  Kill_Stack(smooth);
  Kill_Stack(signal);
}

/* The pieces of the mask's foreground (26-connected) that lie wholly in rows y < `rows`. */
static int pieces_above(const Stack *mask, long rows)
{
  unsigned char *seen = calloc((size_t)W * H * D, 1);
  long *stack = malloc(sizeof(long) * (size_t)W * H * D);
  int pieces = 0;
  for (long start = 0; start < (long)W * H * D; ++start) {
    if (mask->array[start] == 0 || seen[start]) {
      continue;
    }
    long n = 0, lowest = 0;
    stack[n++] = start;
    seen[start] = 1;
    while (n > 0) {
      const long i = stack[--n], x = i % W, y = i / W % H, z = i / (W * H);
      lowest = y > lowest ? y : lowest;
      for (long c = z - 1; c <= z + 1; ++c) {
        for (long b = y - 1; b <= y + 1; ++b) {
          for (long a = x - 1; a <= x + 1; ++a) {
            const long j = a + W * (b + H * c);
            if (a >= 0 && b >= 0 && c >= 0 && a < W && b < H && c < D && mask->array[j] != 0 && !seen[j]) {
              seen[j] = 1;
              stack[n++] = j;
            }
          }
        }
      }
    }
    pieces += lowest < rows;
  }
  free(seen);
  free(stack);
  return pieces;
}

/* Speckle over a dark background (1 count, +-1) with the neurite across it: `specks` blurred
   specks (2 x 2 x 2 voxels of `height`) in the rows y < 30. The automatic threshold leaves at most
   one of them in the foreground (the stack holds far fewer than a million voxels), and the
   neurite's crest above it. */
static void speckle(const char *name, int specks, double height)
{
  Stack *signal = draw(GREY, 1.0, 1.0, 0.0, 60.0);
  unsigned long state = 93;
  for (int k = 0; k < specks; ++k) {
    const long x = 4 + (long)(uniform(&state) * (W - 9)), y = 2 + (long)(uniform(&state) * 26.0);
    const long z = 1 + (long)(uniform(&state) * (D - 3));
    for (long c = z; c <= z + 1; ++c) {
      for (long b = y; b <= y + 1; ++b) {
        for (long a = x; a <= x + 1; ++a) {
          signal->array[a + W * (b + H * c)] = (vq_uint8)height;
        }
      }
    }
  }
  Stack *smooth = smoothed(signal);
  int used = -2;
  Stack *mask = foreground_mask_levelled(signal, -1, &used);
  long crest_under = 0;
  for (long x = 16; x < W - 16; ++x) {
    crest_under += voxel(smooth, x + W * (48 + H * (D / 2))) <= used;
  }
  char what[160];
  const int left = pieces_above(mask, 32);
  snprintf(what, sizeof what, "automatic threshold %d: %d specks of %d in the foreground", used, left, specks);
  expect(left <= 1, name, what);
  snprintf(what, sizeof what, "automatic threshold %d: %ld of the neurite's crest at or under it", used, crest_under);
  expect(crest_under == 0, name, what);
  Kill_Stack(mask);
  Kill_Stack(smooth);
  Kill_Stack(signal);
}

/* foreground_share of a threshold given under the background (`under`: more than half of the field
   above it) and of one over the background and its glow (`over`: the neurite's few rows only). */
static void within_background(const char *name, int kind, double level, double noise, double glow, double peak,
                              int under, int over)
{
  Stack *signal = draw(kind, level, noise, glow, peak);
  Stack *smooth = smoothed(signal);
  const double low = foreground_share(signal, smooth, under), high = foreground_share(signal, smooth, over);
  if (!(low > 0.5) || !(high < 0.2)) {
    printf("%s: share %.3f at %d (want over a half), %.3f at %d (want under a fifth)  <-- FAILED\n", name, low, under,
           high, over);
    ++failures;
  }
  Kill_Stack(smooth);
  Kill_Stack(signal);
}

/* A GREY field of 0 in the columns x < `zeros` (a fill) and noise elsewhere: uniform within
   +-`spread` of `level`, or (`spread` < 0) exponential of mean `level`, a haze of mostly dark voxels
   with a bright tail, whose median lies at 0.69 of its mean. */
static Stack *noise_field(long zeros, double level, double spread)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  unsigned long state = 77;
  for (long i = 0; i < (long)W * H * D; ++i) {
    const double u = uniform(&state);
    double v = spread >= 0.0 ? level + spread * (2.0 * u - 1.0) : -level * log(1.0 - u);
    v = i % W < zeros ? 0.0 : floor(v + 0.5);
    s->array[i] = (vq_uint8)(v > 255.0 ? 255.0 : v);
  }
  return s;
}

/* The share at `threshold` of such a field is over a half (`over` 1) or under a fifth. */
static void share_case(const char *name, long zeros, double level, double spread, int threshold, int over)
{
  Stack *signal = noise_field(zeros, level, spread);
  Stack *smooth = smoothed(signal);
  const double share = foreground_share(signal, smooth, threshold);
  if (over ? !(share > 0.5) : !(share < 0.2)) {
    printf("%s: share %.3f at %d, want %s  <-- FAILED\n", name, share, threshold,
           over ? "over a half" : "under a fifth");
    ++failures;
  }
  Kill_Stack(smooth);
  Kill_Stack(signal);
}

int main(void)
{
  even("even_grey", GREY, 20.0, 12.0, 100.0, 0);
  even("even_grey_saturated_voxels", GREY, 20.0, 12.0, 100.0, 30);
  even("even_grey_dim", GREY, 20.0, 16.0, 40.0, 0);
  even("even_grey16", GREY16, 400.0, 200.0, 2000.0, 0);
  even("even_grey16_saturated_voxels", GREY16, 400.0, 200.0, 2000.0, 30);
  /* A background spread over so many grey levels that each holds some hundred voxels. */
  even("even_grey16_wide", GREY16, 10000.0, 6000.0, 20000.0, 0);
  uneven("glow_grey", GREY, 20.0, 6.0, 80.0, 150.0, 100);
  uneven("glow_grey16_saturated", GREY16, 1000.0, 100.0, 30000.0, 40000.0, W);
  speckle("speckle_dim", 40, 40.0);
  speckle("speckle_bright", 40, 100.0);
  within_background("within_grey", GREY, 20.0, 12.0, 0.0, 100.0, 5, 40);
  within_background("within_grey16_offset", GREY16, 100.0, 3.0, 0.0, 300.0, 51, 110);
  within_background("within_glow", GREY, 20.0, 6.0, 80.0, 150.0, 10, 104);
  /* A black field: its voxels outside the zeros are the neurite and its blur, above any threshold
     under the neurite's crest; it is never taken as lying within a background. */
  Stack *black = draw(GREY, 0.0, 0.0, 0.0, 100.0), *black_smooth = smoothed(black);
  const double black_share = foreground_share(black, black_smooth, 0);
  if (black_share != 0.0) {
    printf("within_black: share %.3f at 0 (want 0)  <-- FAILED\n", black_share);
    ++failures;
  }
  Kill_Stack(black_smooth);
  Kill_Stack(black);
  /* A zero fill over 60 % of the field is left out of the share: the lit rest decides. */
  share_case("within_zero_fill", 72, 20.0, 6.0, 15, 1);
  share_case("within_zero_fill_over", 72, 20.0, 6.0, 28, 0);
  /* A threshold about one spread of the single voxels under the level (uniform +-6: 3.5). */
  share_case("within_one_spread_under", 0, 20.0, 6.0, 17, 1);
  /* A haze of exponential counts of mean 12 (median 8.3): at 10 most of the smoothed copy, which
     stands at the mean, lies over it, though most single voxels do not. */
  share_case("within_skewed_haze", 0, 12.0, -1.0, 10, 1);
  share_case("within_skewed_haze_over", 0, 12.0, -1.0, 40, 0);
  return failures == 0 ? 0 : 1;
}
