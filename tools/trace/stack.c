/* vastrel-trace: reading, the voxel size and thresholding. */
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tiff_io.h"
#include "trace.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_image_io.h"
#include "vq_stack_threshold.h"

/* The value of "key=" on a line of an ImageJ description of `n` bytes (not NUL-terminated), copied
   into out[size]; 0 when absent or too long. */
static int imagej_value(const char *text, size_t n, const char *key, char *out, size_t size)
{
  const size_t klen = strlen(key);
  size_t line = 0;
  while (line < n) {
    size_t end = line;
    while (end < n && text[end] != '\n' && text[end] != '\0') {
      ++end;
    }
    if (end - line > klen && memcmp(text + line, key, klen) == 0 && text[line + klen] == '=') {
      const size_t vlen = end - line - klen - 1;
      if (vlen == 0 || vlen >= size) {
        return 0;
      }
      memcpy(out, text + line + klen + 1, vlen);
      out[vlen] = '\0';
      return 1;
    }
    if (end < n && text[end] == '\0') {
      break;
    }
    line = end + 1;
  }
  return 0;
}

/* A rational tag's value as pixels per unit, 0 when absent or not positive. */
static double rational_tag(Tiff_IFD *ifd, int label)
{
  int type = 0, count = 0;
  const unsigned char *v = Get_Tiff_Tag(ifd, label, &type, &count);
  if (v == NULL || type != TIFF_RATIONAL || count < 1) {
    return 0.0;
  }
  unsigned int num = 0, den = 0;
  memcpy(&num, v, 4);
  memcpy(&den, v + 4, 4);
  return num > 0 && den > 0 ? (double)num / (double)den : 0.0;
}

/* Why a TIFF's resolution tags were taken as no calibration, for the stack-read line; NULL when
   they were not. */
static const char *uncalibrated = NULL;

/* The voxel size that a TIFF's first directory records: an ImageJ description with a unit or a
   plane spacing (x and y from the resolution tags, in pixels per unit), or else resolution tags
   in inches or centimetres (then in micrometres, and the planes taken as far apart as the
   pixels, as the format records no plane spacing). Returns 0 when the file records none. */
static int tiff_voxel_size(const char *path, Space *space)
{
  Tiff_Reader *reader = Open_Tiff_Reader(path, NULL, 0);
  if (reader == NULL) {
    return 0;
  }
  Tiff_IFD *ifd = End_Of_Tiff(reader) ? NULL : Read_Tiff_IFD(reader);
  Kill_Tiff_Reader(reader);
  if (ifd == NULL) {
    return 0;
  }
  int found = 0;
  double xres = rational_tag(ifd, 282), yres = rational_tag(ifd, 283);
  int type = 0, count = 0;
  /* Without a ResolutionUnit tag, in no unit, or at 72 pixels per inch (what writers put in when
     they know no size: a pixel of 352.8 um) the tags record no calibration. */
  const unsigned short *res_unit = Get_Tiff_Tag(ifd, 296, &type, &count);
  const int unit_code = res_unit != NULL && type == TIFF_SHORT && count == 1 ? *res_unit : 1;
  const int inch72 = unit_code == 2 && xres == 72.0 && (yres == 72.0 || yres == 0.0);
  const char *text = Get_Tiff_Tag(ifd, 270, &type, &count);
  char unit[sizeof space->unit], spacing[64];
  if (text != NULL && (type == TIFF_ASCII || type == TIFF_BYTE) && count > 7 && memcmp(text, "ImageJ=", 7) == 0) {
    const int has_unit = imagej_value(text, (size_t)count, "unit", unit, sizeof unit);
    double z = 0.0;
    char *end = NULL;
    const int has_spacing = imagej_value(text, (size_t)count, "spacing", spacing, sizeof spacing) &&
                            (z = c_strtod(spacing, &end), end != spacing && *end == '\0' && isfinite(z) && z > 0.0);
    if (has_unit || has_spacing) {
      /* A description that gives the plane spacing keeps pixels one unit wide beside tags that
         record no size. */
      if (inch72) {
        xres = yres = 0.0;
      }
      space->voxel[0] = xres > 0.0 ? 1.0 / xres : 1.0;
      space->voxel[1] = yres > 0.0 ? 1.0 / yres : space->voxel[0];
      space->voxel[2] = has_spacing ? z : space->voxel[0];
      /* ImageJ writes the micrometre sign as an escape. */
      if (has_unit && (strcmp(unit, "\\u00B5m") == 0 || strcmp(unit, "um") == 0)) {
        strcpy(unit, "micron");
      }
      strcpy(space->unit, has_unit ? unit : "");
      space->origin = "ImageJ description";
      found = 1;
    }
  }
  if (!found && xres > 0.0) {
    if (unit_code == 1 || inch72) {
      uncalibrated = res_unit == NULL ? "TIFF resolution without a unit"
                     : inch72         ? "TIFF resolution of 72 pixels per inch"
                                      : "TIFF resolution in no unit";
    } else if (unit_code == 2 || unit_code == 3) {
      const double micron = unit_code == 2 ? 25400.0 : 10000.0;
      space->voxel[0] = micron / xres;
      space->voxel[1] = yres > 0.0 ? micron / yres : space->voxel[0];
      space->voxel[2] = space->voxel[0];
      strcpy(space->unit, "micron");
      space->origin = "TIFF resolution";
      found = 1;
    }
  }
  Kill_Tiff_IFD(ifd);
  return found;
}

/* The voxel size and the scales between chain coordinates and model units. A voxel size a file
   records out of proportion is ignored, with a message (parse_options refuses a given one). */
static void set_space(const char *path, const Options *opt, const Stack *s, Space *space)
{
  memset(space, 0, sizeof *space);
  space->voxel[0] = space->voxel[1] = 1.0;
  space->voxel[2] = 1.0 / opt->z_scale;
  if (opt->voxel_given) {
    memcpy(space->voxel, opt->voxel, sizeof space->voxel);
    space->origin = "--voxel-size";
  } else if (Is_Tiff(path) && !Is_Lsm(path)) {
    tiff_voxel_size(path, space);
  }
  if (!voxel_in_proportion(space->voxel, opt->z_scale)) {
    note("the voxel size %g x %g x %g that '%s' records is out of proportion: ignored\n", space->voxel[0],
         space->voxel[1], space->voxel[2], path);
    memset(space->unit, 0, sizeof space->unit);
    space->origin = NULL;
    space->voxel[0] = space->voxel[1] = 1.0;
    space->voxel[2] = 1.0 / opt->z_scale;
  }
  space->z_scale = opt->z_scale;
  space->scale[0] = 1.0;
  space->scale[1] = space->voxel[1] / space->voxel[0];
  space->scale[2] = opt->z_scale * space->voxel[2] / space->voxel[0];
  space->size[0] = s->width;
  space->size[1] = s->height;
  space->size[2] = s->depth;
}

Stack *read_signal(const char *path, const Options *opt, Space *space, double *seconds)
{
  const double t = now();
  Stack *signal_stack = read_quietly(read_input, path);
  if (signal_stack == NULL) {
    fail("cannot read '%s': corrupt or unsupported file", path);
  }
  if (signal_stack->width < 1 || signal_stack->height < 1 || signal_stack->depth < 1) {
    Kill_Stack(signal_stack);
    fail("'%s' holds an empty stack", path);
  }
  static const char *kind_names[] = {"", "GREY", "GREY16", "COLOR", "FLOAT32", "", "", "", "FLOAT64"};
  const int kind = signal_stack->kind;
  char kind_said[192];
  snprintf(kind_said, sizeof kind_said, "%s", kind >= 1 && kind <= 8 ? kind_names[kind] : "?");
  if (kind == COLOR) {
    signal_stack = Translate_Stack(signal_stack, GREY, 1);
  } else if (kind == FLOAT32 || kind == FLOAT64) {
    char wide[32];
    snprintf(wide, sizeof wide, "%d-bit integers", wide_integer_bits);
    signal_stack = scale_to_grey(signal_stack, wide_integer_bits > 0 ? wide : kind_names[kind], kind_said,
                                 sizeof kind_said);
  }
  set_space(path, opt, signal_stack, space);
  *seconds = now() - t;
  char voxel[224] = "";
  if (space->origin != NULL) {
    char unit[4 * sizeof space->unit + 1];
    escape_text(unit, sizeof unit, space->unit);
    snprintf(voxel, sizeof voxel, ", voxel %g x %g x %g%s%s (%s)", space->voxel[0], space->voxel[1], space->voxel[2],
             space->unit[0] != '\0' ? " " : "", unit, space->origin);
  } else if (uncalibrated != NULL && opt->z_scale == 1.0) {
    snprintf(voxel, sizeof voxel, ", no calibration (%s): the SWC in pixels and plane indices", uncalibrated);
  } else if (uncalibrated != NULL) {
    snprintf(voxel, sizeof voxel, ", no calibration (%s): the SWC in pixels, plane z at z / %g", uncalibrated,
             opt->z_scale);
  }
  note("stack read: %d x %d x %d, %s%s (%.2f s)\n", signal_stack->width, signal_stack->height, signal_stack->depth,
       kind_said, voxel, *seconds);
  return signal_stack;
}

Stack *smoothed_copy(const Stack *s)
{
  FMatrix *f = Smooth_Stack_Fast_F(s, 3, 3, 3, NULL);
  Stack *out = Make_Stack(s->kind, s->width, s->height, s->depth);
  const long fw = f->dim[0], fh = f->dim[1];
  const double top = s->kind == GREY ? 255.0 : 65535.0;
  /* Each mean rounded half up and cut to the kind's range. Clamping before truncating gives
     floor(mean + 0.5) clamped: both are 0 below 0 and top from top on. */
  for (long z = 0; z < s->depth; ++z) {
    for (long y = 0; y < s->height; ++y) {
      const float *row = f->array + 2 + fw * (y + 2 + fh * (z + 2));
      const long first = (long)s->width * (y + (long)s->height * z);
      if (s->kind == GREY) {
        vq_uint8 *o = out->array + first;
        for (long x = 0; x < s->width; ++x) {
          double v = (double)row[x] + 0.5;
          v = v < 0.0 ? 0.0 : (v > top ? top : v);
          o[x] = (vq_uint8)(int)v;
        }
      } else {
        vq_uint16 *o = (vq_uint16 *)out->array + first;
        for (long x = 0; x < s->width; ++x) {
          double v = (double)row[x] + 0.5;
          v = v < 0.0 ? 0.0 : (v > top ? top : v);
          o[x] = (vq_uint16)(int)v;
        }
      }
    }
  }
  Kill_FMatrix(f);
  return out;
}

/* The background under a neurite: a plane's grey opening by a square HAZE_WIDTH pixels wide, then
   its mean over a square as wide. The opening removes whatever is narrower than the square, and
   the road traces neurites up to about HAZE_RADIUS pixels in radius, whose blurred profile spans
   some 4 radii; a square of 8 such radii clears them (and a neurite's bends and branch points)
   while it follows a glow of scattered or out-of-focus light a few tens of pixels wide. The mean
   smooths the opening's steps. */
#define HAZE_RADIUS 5
#define HAZE_WIDTH (8 * HAZE_RADIUS + 1)

/* A glow of out-of-focus light is about as wide as the square, and the square's opening of a dome
   reaches down only to the dome's height at the square's corners: the top of the glow would stand
   as a broad foreground and hide the neurites lying on it. Out of focus, a cell's light spreads as
   a Gaussian, whose logarithm is a paraboloid of curvature 1 / spread^2 however bright the cell
   is: the opening of the logarithm by a paraboloid d^2 / (2 GLOW_SPREAD^2) (d the distance in
   pixels) follows every such glow of spread GLOW_SPREAD or more to its top. A neurite's profile
   falls from its crest to the background within some 2 radii of at most HAZE_RADIUS, far more
   steeply, and is not followed. */
#define GLOW_SPREAD (3 * HAZE_RADIUS)

/* The least (max 0) or greatest (max 1) of each row of `a` over a window of `width` (odd)
   centred on each element, the window cut at the row's ends: van Herk's and Gil and Werman's
   running extremes over blocks of `width`, three comparisons per element whatever the width.
   `line` holds n + width - 1 elements, `pre` and `suf` as many. */
static void row_extreme(float *a, long n, long rows, int width, int max, float *line, float *pre, float *suf)
{
  const long half = width / 2, m = n + 2 * half;
  const float pad = max ? -INFINITY : INFINITY;
  for (long r = 0; r < rows; ++r) {
    float *row = a + r * n;
    for (long i = 0; i < half; ++i) {
      line[i] = pad;
      line[m - 1 - i] = pad;
    }
    memcpy(line + half, row, sizeof(float) * (size_t)n);
    for (long start = 0; start < m; start += width) {
      const long end = start + width < m ? start + width : m;
      pre[start] = line[start];
      for (long i = start + 1; i < end; ++i) {
        const float v = line[i], p = pre[i - 1];
        pre[i] = max ? (v > p ? v : p) : (v < p ? v : p);
      }
      suf[end - 1] = line[end - 1];
      for (long i = end - 2; i >= start; --i) {
        const float v = line[i], q = suf[i + 1];
        suf[i] = max ? (v > q ? v : q) : (v < q ? v : q);
      }
    }
    /* The window of element i covers line[i .. i + width - 1]: the tail of one block and the head
       of the next. */
    for (long i = 0; i < n; ++i) {
      const float s = suf[i], p = pre[i + width - 1];
      row[i] = max ? (s > p ? s : p) : (s < p ? s : p);
    }
  }
}

/* The lower envelope of the parabolas c (i - j)^2 standing on each element j of each row of `a`:
   a[i] becomes the least of a[j] + c (i - j)^2 over the row. With `max`, the upper envelope of the
   parabolas hanging from the elements, the greatest of a[j] - c (i - j)^2. An element j further
   from i than the row's range of values allows, c (i - j)^2 > max - min, cannot beat a[i] itself:
   each row is searched only that far, a few elements either way over the blocks' logarithms, in
   straight passes over the row. `f` and `ck` hold n floats each. */
static void row_parabola(float *a, long n, long rows, double c, int max, float *f, float *ck)
{
  for (long r = 0; r < rows; ++r) {
    float *row = a + r * n;
    float lo = row[0], hi = row[0];
    for (long i = 0; i < n; ++i) {
      f[i] = max ? -row[i] : row[i];
      lo = row[i] < lo ? row[i] : lo;
      hi = row[i] > hi ? row[i] : hi;
    }
    long reach = (long)floor(sqrt(((double)hi - (double)lo) / c));
    if (reach > n - 1) {
      reach = n - 1;
    }
    memcpy(row, f, sizeof(float) * (size_t)n);
    for (long k = 1; k <= reach; ++k) {
      ck[k] = (float)(c * (double)k * (double)k);
    }
    for (long k = 1; k <= reach; ++k) {
      const float rise = ck[k];
      for (long i = 0; i + k < n; ++i) {
        const float v = f[i + k] + rise;
        row[i] = v < row[i] ? v : row[i];
      }
      for (long i = k; i < n; ++i) {
        const float v = f[i - k] + rise;
        row[i] = v < row[i] ? v : row[i];
      }
    }
    if (max) {
      for (long i = 0; i < n; ++i) {
        row[i] = -row[i];
      }
    }
  }
}

/* The mean of each row of `a` over a window of `width` centred on each element, cut at the row's
   ends. */
static void row_mean(float *a, long n, long rows, int width, float *line)
{
  const long half = width / 2;
  for (long r = 0; r < rows; ++r) {
    float *row = a + r * n;
    memcpy(line, row, sizeof(float) * (size_t)n);
    double sum = 0.0;
    long lo = 0, hi = 0; /* the window is line[lo .. hi - 1] */
    for (long i = 0; i < n; ++i) {
      while (hi < n && hi <= i + half) {
        sum += line[hi++];
      }
      while (lo < i - half) {
        sum -= line[lo++];
      }
      row[i] = (float)(sum / (double)(hi - lo));
    }
  }
}

/* In tiles of TRANSPOSE_TILE x TRANSPOSE_TILE: a plane's rows of blocks are a power of two long, and
   a column walked whole strides across them onto the same few cache sets. */
#define TRANSPOSE_TILE 16

static void transpose(const float *a, float *b, long w, long h)
{
  for (long y0 = 0; y0 < h; y0 += TRANSPOSE_TILE) {
    const long y1 = y0 + TRANSPOSE_TILE < h ? y0 + TRANSPOSE_TILE : h;
    for (long x0 = 0; x0 < w; x0 += TRANSPOSE_TILE) {
      const long x1 = x0 + TRANSPOSE_TILE < w ? x0 + TRANSPOSE_TILE : w;
      for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
          b[x * h + y] = a[y * w + x];
        }
      }
    }
  }
}

/* The background varies slowly: it is measured on each plane reduced to the means of blocks of
   HAZE_STEP x HAZE_STEP pixels, and read back between the blocks' centres by bilinear
   interpolation. */
#define HAZE_STEP 4

/* For each of n pixels along a line, the two blocks whose centres bracket it and the weight of the
   second: `lo`, `hi` and `t`. */
static void block_weights(long n, long blocks, long *lo, long *hi, float *t)
{
  for (long i = 0; i < n; ++i) {
    const double f = (i - 0.5 * (HAZE_STEP - 1)) / HAZE_STEP;
    long k = (long)floor(f);
    double u = f - (double)k;
    if (k < 0) {
      k = 0;
      u = 0.0;
    }
    if (k >= blocks - 1) {
      k = blocks - 1;
      u = 0.0;
    }
    lo[i] = k;
    hi[i] = k + 1 < blocks ? k + 1 : k;
    t[i] = (float)u;
  }
}

/* The k-th smallest of a[0 .. n - 1] (from 0), the array reordered: Hoare's selection. */
static float nth_smallest(float *a, long n, long k)
{
  long lo = 0, hi = n - 1;
  while (lo < hi) {
    const float pivot = a[lo + (hi - lo) / 2];
    long i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) {
        ++i;
      }
      while (a[j] > pivot) {
        --j;
      }
      if (i <= j) {
        const float t = a[i];
        a[i++] = a[j];
        a[j--] = t;
      }
    }
    if (k <= j) {
      hi = j;
    } else if (k >= i) {
      lo = i;
    } else {
      break;
    }
  }
  return a[k];
}

/* A float's bits as an unsigned key in the float's order. */
static uint32_t float_order(float v)
{
  uint32_t u;
  memcpy(&u, &v, sizeof u);
  return u & 0x80000000u ? ~u : u | 0x80000000u;
}

/* The k-th smallest (from 0) of the elements of v[0 .. n - 1] flagged in `flag`, of which there are
   more than k: the flagged elements counted by the top 16 bits of their keys, and the k-th sought
   only among those that share the bucket it falls in. */
static float nth_flagged(const float *v, const unsigned char *flag, long n, long k)
{
  long *bucket = calloc(65536, sizeof(long));
  if (bucket == NULL) {
    fail("out of memory");
  }
  for (long i = 0; i < n; ++i) {
    bucket[float_order(v[i]) >> 16] += flag[i];
  }
  uint32_t top = 0;
  long below = 0;
  while (below + bucket[top] <= k) {
    below += bucket[top++];
  }
  float *in = malloc(sizeof(float) * (size_t)bucket[top]);
  if (in == NULL) {
    fail("out of memory");
  }
  long m = 0;
  for (long i = 0; i < n; ++i) {
    if (flag[i] && float_order(v[i]) >> 16 == top) {
      in[m++] = v[i];
    }
  }
  const float kth = nth_smallest(in, m, k - below);
  free(in);
  free(bucket);
  return kth;
}

/* Adds the w pixels of a row to the sums of the blocks they fall in. */
static void add_grey(const vq_uint8 *p, long w, float *blocks)
{
  /* A block's pixels of the row summed first: whole numbers, exact either way. */
  long x = 0;
  for (; x + HAZE_STEP <= w; x += HAZE_STEP) {
    int sum = 0;
    for (long k = 0; k < HAZE_STEP; ++k) {
      sum += p[x + k];
    }
    blocks[x / HAZE_STEP] += (float)sum;
  }
  for (; x < w; ++x) {
    blocks[x / HAZE_STEP] += p[x];
  }
}

static void add_grey16(const vq_uint8 *bytes, long w, float *blocks)
{
  const vq_uint16 *p = (const vq_uint16 *)bytes;
  for (long x = 0; x < w; ++x) {
    blocks[x / HAZE_STEP] += p[x];
  }
}

/* The background of each plane of `s` on its blocks (bw x bh floats a plane, malloc'd), and in
   `*typical` the level of the field where no glow rises: the tenth of the lit blocks of all planes
   with the lowest opening lie under it. Blocks with no light at all (zeros, as registration,
   stitching or a mask fills a field) are left out, and the level is taken before the box mean,
   which would carry their darkness a square's width into the lit field. The opening's erosion
   carries it a square's width too: the level is taken over the lit blocks whose opening takes at
   least one erosion that saw no unlit block, when there are any, so that a lit stripe between
   black bands does not stand on the bands' zeros and pass for a glow. The block means themselves
   are left in `*means` (malloc'd, as the background), and in `*clear` (malloc'd, a byte a block)
   whether each block is one the level was taken over. */
static float *background_blocks(const Stack *s, double *typical, float **means, unsigned char **clear)
{
  const long w = s->width, h = s->height, plane = w * h, d = s->depth;
  const long bw = (w + HAZE_STEP - 1) / HAZE_STEP, bh = (h + HAZE_STEP - 1) / HAZE_STEP, blocks = bw * bh;
  /* The square's width in blocks, odd. */
  const int width = 2 * (HAZE_WIDTH / (2 * HAZE_STEP)) + 1;
  const long longest = (bw > bh ? bw : bh) + width;
  float *all = malloc(sizeof(float) * (size_t)(blocks * d)), *b = malloc(sizeof(float) * (size_t)blocks);
  float *line = malloc(sizeof(float) * (size_t)longest * 3), *opened = malloc(sizeof(float) * (size_t)(blocks * d));
  unsigned char *unlit = malloc((size_t)blocks);
  /* Per block, whether its opening stands on unlit blocks alone. The openings of the lit blocks
     that stand on light fill `opened` from its start, the others from its end. */
  float *near_unlit = malloc(sizeof(float) * (size_t)blocks);
  float *kept = malloc(sizeof(float) * (size_t)(blocks * d));
  unsigned char *kept_clear = malloc((size_t)(blocks * d));
  if (all == NULL || b == NULL || line == NULL || opened == NULL || unlit == NULL || near_unlit == NULL ||
      kept == NULL || kept_clear == NULL) {
    fail("out of memory");
  }
  long nclear = 0, nother = 0;
  /* Block sums stay below 2^24 (16 pixels of 65535): exact in float, in any order. */
  const long pixel = s->kind == GREY ? 1 : 2;
  void (*add_to_blocks)(const vq_uint8 *, long, float *) = s->kind == GREY ? add_grey : add_grey16;
  float *pre = line + longest, *suf = pre + longest;
  for (long z = 0; z < d; ++z) {
    float *a = all + z * blocks;
    memset(a, 0, sizeof(float) * (size_t)blocks);
    for (long y = 0; y < h; ++y) {
      add_to_blocks(s->array + (z * plane + y * w) * pixel, w, a + (y / HAZE_STEP) * bw);
    }
    for (long j = 0; j < bh; ++j) {
      const long ny = (j + 1) * HAZE_STEP <= h ? HAZE_STEP : h - j * HAZE_STEP;
      for (long i = 0; i < bw; ++i) {
        const long nx = (i + 1) * HAZE_STEP <= w ? HAZE_STEP : w - i * HAZE_STEP;
        unlit[j * bw + i] = a[j * bw + i] == 0.0f;
        a[j * bw + i] /= (float)(nx * ny);
      }
    }
    memcpy(kept + z * blocks, a, sizeof(float) * (size_t)blocks);
    row_extreme(a, bw, bh, width, 0, line, pre, suf);
    transpose(a, b, bw, bh);
    row_extreme(b, bh, bw, width, 0, line, pre, suf);
    row_extreme(b, bh, bw, width, 1, line, pre, suf);
    transpose(b, a, bh, bw);
    row_extreme(a, bw, bh, width, 1, line, pre, suf);
    /* Whether an unlit block lies in the square of every block whose erosion the opening's
       dilation takes here: the erosion's reach (the unlit blocks dilated by a square), then
       the dilation's (that eroded by a square). */
    for (long i = 0; i < blocks; ++i) {
      near_unlit[i] = unlit[i];
    }
    for (int pass = 0; pass < 3; ++pass) {
      /* First the blocks beside an unlit one: lit in part, or dimmed by the smoothing. */
      const int reach = pass == 0 ? 3 : width, max = pass < 2;
      row_extreme(near_unlit, bw, bh, reach, max, line, pre, suf);
      transpose(near_unlit, b, bw, bh);
      row_extreme(b, bh, bw, reach, max, line, pre, suf);
      transpose(b, near_unlit, bh, bw);
    }
    unsigned char *c = kept_clear + z * blocks;
    for (long i = 0; i < blocks; ++i) {
      c[i] = !unlit[i] && near_unlit[i] == 0.0f;
      if (!unlit[i]) {
        if (c[i]) {
          opened[nclear++] = a[i];
        } else {
          opened[blocks * d - 1 - nother++] = a[i];
        }
      }
    }
    row_mean(a, bw, bh, width, line);
    transpose(a, b, bw, bh);
    row_mean(b, bh, bw, width, line);
    transpose(b, a, bh, bw);
  }
  free(b);
  free(line);
  free(unlit);
  free(near_unlit);
  *typical = nclear > 0   ? nth_smallest(opened, nclear, nclear / 10)
             : nother > 0 ? nth_smallest(opened + blocks * d - nother, nother, nother / 10)
                          : 0.0;
  free(opened);
  *means = kept;
  *clear = kept_clear;
  return all;
}

/* Raises the square's background `all` of a stack of bw x bh blocks a plane and d planes to the
   opening by a paraboloid (see GLOW_SPREAD) of the logarithm of the block `means`' rise over `base`,
   plus `scale`, where that is higher: both are openings, and neither takes in a neurite; the
   square follows a straight ramp of light, whose logarithm bends, and the paraboloid a glow's
   dome. The `scale` (the threshold's height over the typical level) ties the logarithm to the
   stack's own grey levels, 8 or 16 bits, with an offset or none: a rise within the noise lies
   flat in it. `means` is overwritten. The square rests on the lowest block of its width, the
   paraboloid on the blocks' noise nearer its middle: the paraboloid's opening is lowered by the
   distance between the two openings' typical levels, taken alike over the `clear` blocks (those
   `typical` was taken over), lest an even field's noise pass for a glow. Returns the most any
   block was raised by. */
static double raise_to_domes(float *all, float *means, const unsigned char *clear, long bw, long bh, long d, double base,
                             double scale, double typical)
{
  const long blocks = bw * bh, longest = bw > bh ? bw : bh;
  float *b = malloc(sizeof(float) * (size_t)blocks), *row = malloc(sizeof(float) * (size_t)longest);
  float *bends = malloc(sizeof(float) * (size_t)longest);
  if (b == NULL || row == NULL || bends == NULL) {
    fail("out of memory");
  }
  /* The paraboloid on blocks: its curvature per block rather than per pixel. */
  const double c = HAZE_STEP * HAZE_STEP / (2.0 * GLOW_SPREAD * GLOW_SPREAD);
  long nclear = 0;
  for (long z = 0; z < d; ++z) {
    float *a = means + z * blocks;
    for (long i = 0; i < blocks; ++i) {
      a[i] = (float)log((a[i] > base ? a[i] - base : 0.0) + scale);
    }
    row_parabola(a, bw, bh, c, 0, row, bends);
    transpose(a, b, bw, bh);
    row_parabola(b, bh, bw, c, 0, row, bends);
    row_parabola(b, bh, bw, c, 1, row, bends);
    transpose(b, a, bh, bw);
    row_parabola(a, bw, bh, c, 1, row, bends);
    for (long i = 0; i < blocks; ++i) {
      a[i] = (float)(exp(a[i]) - scale + base);
      nclear += clear[z * blocks + i];
    }
  }
  free(b);
  free(row);
  free(bends);
  double lower = 0.0;
  if (nclear > 0) {
    lower = nth_flagged(means, clear, blocks * d, nclear / 10) - typical;
  }
  if (lower < 0.0) {
    lower = 0.0;
  }
  double raised = 0.0;
  for (long i = 0; i < blocks * d; ++i) {
    const float v = (float)(means[i] - lower);
    if (v > all[i]) {
      raised = v - all[i] > raised ? v - all[i] : raised;
      all[i] = v;
    }
  }
  return raised;
}

/* `s` less the background's rise over `level`, rounded half up, into `out` of the same kind. A rise
   of up to `margin` is kept, one of twice that or more taken away whole, one between taken away
   in part, growing steadily from none to the whole. */
static void subtract_background(const Stack *s, const float *all, double level, double margin, Stack *out)
{
  const long w = s->width, h = s->height, plane = w * h, d = s->depth;
  const long bw = (w + HAZE_STEP - 1) / HAZE_STEP, bh = (h + HAZE_STEP - 1) / HAZE_STEP, blocks = bw * bh;
  float *across = malloc(sizeof(float) * (size_t)bw), *tx = malloc(sizeof(float) * (size_t)w);
  float *ty = malloc(sizeof(float) * (size_t)h), *back = malloc(sizeof(float) * (size_t)w);
  long *x0 = malloc(sizeof(long) * (size_t)w), *x1 = malloc(sizeof(long) * (size_t)w);
  long *y0 = malloc(sizeof(long) * (size_t)h), *y1 = malloc(sizeof(long) * (size_t)h);
  if (across == NULL || tx == NULL || ty == NULL || back == NULL || x0 == NULL || x1 == NULL || y0 == NULL ||
      y1 == NULL) {
    fail("out of memory");
  }
  block_weights(w, bw, x0, x1, tx);
  block_weights(h, bh, y0, y1, ty);
  for (long z = 0; z < d; ++z) {
    const float *a = all + z * blocks;
    for (long y = 0; y < h; ++y) {
      const float *r0 = a + y0[y] * bw, *r1 = a + y1[y] * bw;
      int any = 0;
      for (long i = 0; i < bw; ++i) {
        const double rise = r0[i] + ty[y] * (r1[i] - r0[i]) - level;
        across[i] = rise <= margin ? 0.0f : (float)(rise < 2.0 * margin ? rise * (rise - margin) / margin : rise);
        any |= across[i] > 0.0f;
      }
      const long first = z * plane + y * w;
      if (!any) {
        if (out != s) {
          memcpy(out->array + first * s->kind, s->array + first * s->kind, (size_t)(w * s->kind));
        }
        continue;
      }
      for (long x = 0; x < w; ++x) {
        back[x] = across[x0[x]] + tx[x] * (across[x1[x]] - across[x0[x]]) - 0.5f;
      }
      if (s->kind == GREY) {
        const vq_uint8 *in = s->array + first;
        vq_uint8 *o = out->array + first;
        for (long x = 0; x < w; ++x) {
          const float v = (float)in[x] - back[x];
          o[x] = (vq_uint8)(v < 0.0f ? 0 : (int)v);
        }
      } else {
        const vq_uint16 *in = (const vq_uint16 *)s->array + first;
        vq_uint16 *o = (vq_uint16 *)out->array + first;
        for (long x = 0; x < w; ++x) {
          const float v = (float)in[x] - back[x];
          o[x] = (vq_uint16)(v < 0.0f ? 0 : (int)v);
        }
      }
    }
  }
  free(across);
  free(tx);
  free(ty);
  free(back);
  free(x0);
  free(x1);
  free(y0);
  free(y1);
}

/* Flags the HAZE_STEP x HAZE_STEP blocks of each plane of `s` whose voxels all hold one value
   (bw x bh bytes a plane, malloc'd): the zeros that masking, registration or stitching fill a field
   with, and the flat tops of saturated bodies, which are neither background nor neurite. */
static unsigned char *constant_blocks(const Stack *s)
{
  const long w = s->width, h = s->height, d = s->depth;
  const long bw = (w + HAZE_STEP - 1) / HAZE_STEP, bh = (h + HAZE_STEP - 1) / HAZE_STEP, blocks = bw * bh;
  unsigned char *flat = malloc((size_t)(blocks * d));
  long *first = malloc(sizeof(long) * (size_t)bw);
  if (flat == NULL || first == NULL) {
    fail("out of memory");
  }
  memset(flat, 1, (size_t)(blocks * d));
  for (long z = 0; z < d; ++z) {
    for (long y = 0; y < h; ++y) {
      unsigned char *row = flat + z * blocks + (y / HAZE_STEP) * bw;
      const long at = w * (y + h * z);
      for (long i = 0; i < bw; ++i) {
        const long x0 = i * HAZE_STEP, x1 = x0 + HAZE_STEP < w ? x0 + HAZE_STEP : w;
        if (!row[i]) {
          continue;
        }
        if (y % HAZE_STEP == 0) {
          first[i] = s->kind == GREY ? s->array[at + x0] : ((const vq_uint16 *)s->array)[at + x0];
        }
        if (s->kind == GREY) {
          const vq_uint8 *p = s->array + at;
          for (long x = x0; x < x1 && row[i]; ++x) {
            row[i] = p[x] == first[i];
          }
        } else {
          const vq_uint16 *p = (const vq_uint16 *)s->array + at;
          for (long x = x0; x < x1 && row[i]; ++x) {
            row[i] = p[x] == first[i];
          }
        }
      }
    }
  }
  free(first);
  return flat;
}

/* The histograms a GREY stack is counted into, a voxel into the one of its column modulo their
   number. */
#define HIST_WAYS 4

long *histogram_outside(const Stack *s, const unsigned char *flat, long *levels, long *fill, int *lit)
{
  const long w = s->width, h = s->height, d = s->depth;
  const long bw = (w + HAZE_STEP - 1) / HAZE_STEP, bh = (h + HAZE_STEP - 1) / HAZE_STEP, blocks = bw * bh;
  *levels = s->kind == GREY ? 256 : 65536;
  long *hist = calloc((size_t)(2 * *levels), sizeof(long)), *whole = hist + *levels;
  if (hist == NULL) {
    fail("out of memory");
  }
  long any = 0;
  for (long i = 0; i < blocks * d; ++i) {
    any += !flat[i];
  }
  *lit = 2 * any >= blocks * d;
  if (s->kind == GREY) {
    /* Neighbouring voxels mostly share a level: counted into HIST_WAYS histograms in turn, each
       count waits less on the one before it. */
    long (*ways)[2][256] = calloc(HIST_WAYS, sizeof *ways);
    if (ways == NULL) {
      fail("out of memory");
    }
    for (long z = 0; z < d; ++z) {
      for (long y = 0; y < h; ++y) {
        const unsigned char *row = flat + z * blocks + (y / HAZE_STEP) * bw;
        const vq_uint8 *p = s->array + w * (y + h * z);
        for (long x = 0; x < w; ++x) {
          const int v = p[x];
          ++ways[x % HIST_WAYS][0][v];
          ways[x % HIST_WAYS][1][v] += !any || !row[x / HAZE_STEP];
        }
      }
    }
    for (int k = 0; k < HIST_WAYS; ++k) {
      for (int v = 0; v < 256; ++v) {
        whole[v] += ways[k][0][v];
        hist[v] += ways[k][1][v];
      }
    }
    free(ways);
  } else {
    for (long z = 0; z < d; ++z) {
      for (long y = 0; y < h; ++y) {
        const unsigned char *row = flat + z * blocks + (y / HAZE_STEP) * bw;
        const vq_uint16 *p = (const vq_uint16 *)s->array + w * (y + h * z);
        for (long x = 0; x < w; ++x) {
          const long v = p[x];
          ++whole[v];
          hist[v] += !any || !row[x / HAZE_STEP];
        }
      }
    }
  }
  *fill = 0;
  for (long v = 1; v < *levels; ++v) {
    if (whole[v] > whole[*fill]) {
      *fill = v;
    }
  }
  return hist;
}

/* The most a voxel of the smoothed background strays above its level, in its spreads: beyond 3 a
   voxel in some 700 of an even, normally spread background. */
#define BACKGROUND_SPREADS 3.0

/* The voxels a bin of the background's histogram holds at its fullest for its spread to be read:
   their counting noise (the square root) is then some 3 % of the count. */
#define BACKGROUND_COUNT 1000

/* The voxels in bin k of `step` grey levels of a histogram of `levels`. */
static long bin_count(const long *hist, long levels, long step, long k)
{
  long n = 0;
  for (long v = k * step; v < (k + 1) * step && v < levels; ++v) {
    n += hist[v];
  }
  return n;
}

/* The most common level of a histogram of `levels` levels, the lowest of equals. */
static long most_common(const long *hist, long levels)
{
  long mode = 0;
  for (long v = 1; v < levels; ++v) {
    if (hist[v] > hist[mode]) {
      mode = v;
    }
  }
  return mode;
}

/* The automatic threshold of a histogram of the smoothed copy outside its constant regions. Its
   background has a level (the most common grey level) and a spread (the distance from it at which
   the count falls to e^-1/2 of the level's, the standard deviation of a normal spread, read
   between the grey levels); the threshold lies BACKGROUND_SPREADS spreads above the level. The
   spread is read below the level, where no neurite lies, or above it when the background is cut
   off there (noise that falls mostly to 0). None of it depends on the bright tail: a few
   saturated voxels, or many, leave it as it is.
   In a `lit` field (most of it not one constant value) the background is that noise, and as the
   smoothed copy holds whole grey levels, a spread under one cannot be told from the rounding and
   is taken as one. A field mostly of one constant value `fill` (the zeros of a masked or
   background-subtracted stack) whose other voxels show no background of their own (no level with
   a spread below it, above the fill) holds the neurites, their blur and the fill: the fill has no
   noise, and the threshold is the first grey level above it. There a lone voxel keeps 1/27 of its
   count at its centre after the smoothing, so that noise and hot pixels under some 40 counts
   leave no speck. */
static int background_threshold(const long *hist, long levels, long fill, int lit, int *black, double *spread_out)
{
  const long mode = most_common(hist, levels);
  long v = mode;
  while (v > 0 && (double)hist[v - 1] >= (double)hist[mode] * exp(-0.5)) {
    --v;
  }
  const int below = v > 0 && v - 1 > fill;
  *black = !lit && !below;
  *spread_out = 0.0;
  if (*black) {
    return fill + 1 < levels ? (int)(fill + 1) : (int)(levels - 1);
  }
  /* The level and spread are read from bins of `step` grey levels, as wide as it takes for the
     fullest to hold BACKGROUND_COUNT voxels (or a quarter of them all, in a stack too small for
     that): a spread over many levels with few voxels each (a small GREY16 stack) is otherwise
     read from the counting noise of single levels. */
  const long total = bin_count(hist, levels, levels, 0);
  long step = 1, bins = levels, top = mode;
  while (bin_count(hist, levels, step, top) < BACKGROUND_COUNT && 4 * bin_count(hist, levels, step, top) < total &&
         step < levels / 64) {
    step *= 2;
    bins = (levels + step - 1) / step;
    top = 0;
    for (long k = 1; k < bins; ++k) {
      if (bin_count(hist, levels, step, k) > bin_count(hist, levels, step, top)) {
        top = k;
      }
    }
  }
  const double peak = (double)bin_count(hist, levels, step, top), cut = peak * exp(-0.5);
  double spread = 0.0;
  long k = top;
  while (k > 0 && (double)bin_count(hist, levels, step, k - 1) >= cut) {
    --k;
  }
  if (k > 0) {
    const double at = (double)bin_count(hist, levels, step, k), next = (double)bin_count(hist, levels, step, k - 1);
    spread = (double)(top - k) + (at - cut) / (at - next);
  } else {
    k = top;
    while (k + 1 < bins && (double)bin_count(hist, levels, step, k + 1) >= cut) {
      ++k;
    }
    spread = (double)(k - top);
    if (k + 1 < bins) {
      const double at = (double)bin_count(hist, levels, step, k), next = (double)bin_count(hist, levels, step, k + 1);
      spread += (at - cut) / (at - next);
    }
  }
  spread *= (double)step;
  if (spread < 1.0) {
    spread = 1.0;
  }
  *spread_out = spread;
  const double level = (double)(top * step) + 0.5 * (double)(step - 1);
  const double t = floor(level + BACKGROUND_SPREADS * spread);
  return t < (double)(levels - 1) ? (int)t : (int)(levels - 1);
}

/* Speckle: single bright voxels (shot noise, hot voxels) and their blur. After the smoothing a
   speck above the threshold is a compact piece of foreground, no wider than SPECK_EXTENT voxels
   along any axis (the smoothing's reach of 5 and a point's blur beside it); a neurite's is long.
   The foreground may hold one such speck in SPECK_VOLUME voxels: where the background's speckle
   leaves more, the threshold rises over the peaks of all but those, so that a speckle haze gives
   no seeds, while a background whose noise is even leaves no specks and keeps its threshold. A
   speck of lone voxels (hot or saturated voxels: in the signal, none of its piece's voxels over
   LONE_SHARE of its brightest's height over the threshold has a neighbour as bright) is not
   counted: its height is its own, not the haze's blur, and one voxel is never a line. */
#define SPECK_EXTENT 7
#define SPECK_VOLUME 1000000.0
#define LONE_SHARE 0.25
#define SPECK_SPREADS 2.0

static long value_at(const Stack *s, size_t i)
{
  return s->kind == GREY ? s->array[i] : ((const vq_uint16 *)s->array)[i];
}

/* `a` (of *cap items of `size` bytes) with room for item n: doubled when full. */
static void *room_for(void *a, size_t *cap, size_t n, size_t size)
{
  if (n < *cap) {
    return a;
  }
  *cap *= 2;
  void *more = realloc(a, size * *cap);
  if (more == NULL) {
    fail("out of memory");
  }
  return more;
}

static int by_long_down(const void *a, const void *b)
{
  const long p = *(const long *)a, q = *(const long *)b;
  return p > q ? -1 : (p < q ? 1 : 0);
}

/* Whether the bright voxels of the signal's box lo .. hi stand alone: every voxel there over the
   cut (LONE_SHARE of the way from `threshold` to the box's brightest) has no neighbour over it. */
static int lone_voxels(const Stack *signal, const long *lo, const long *hi, int threshold)
{
  const long w = signal->width, h = signal->height, d = signal->depth;
  long first = threshold;
  for (long z = lo[2]; z <= hi[2]; ++z) {
    for (long y = lo[1]; y <= hi[1]; ++y) {
      for (long x = lo[0]; x <= hi[0]; ++x) {
        const long v = value_at(signal, (size_t)x + (size_t)w * ((size_t)y + (size_t)h * (size_t)z));
        first = v > first ? v : first;
      }
    }
  }
  const double cut = threshold + LONE_SHARE * (double)(first - threshold);
  for (long z = lo[2]; z <= hi[2]; ++z) {
    for (long y = lo[1]; y <= hi[1]; ++y) {
      for (long x = lo[0]; x <= hi[0]; ++x) {
        if ((double)value_at(signal, (size_t)x + (size_t)w * ((size_t)y + (size_t)h * (size_t)z)) <= cut) {
          continue;
        }
        for (long c = z - 1; c <= z + 1; ++c) {
          for (long b = y - 1; b <= y + 1; ++b) {
            for (long a = x - 1; a <= x + 1; ++a) {
              if ((a != x || b != y || c != z) && a >= 0 && b >= 0 && c >= 0 && a < w && b < h && c < d &&
                  (double)value_at(signal, (size_t)a + (size_t)w * ((size_t)b + (size_t)h * (size_t)c)) > cut) {
                return 0;
              }
            }
          }
        }
      }
    }
  }
  return 1;
}

/* The pieces (26-connected) of the voxels of `s` over a threshold, found one by one. */
typedef struct {
  const Stack *s;
  long threshold;
  unsigned char *seen; /* a bit a voxel */
  size_t *front, cap;  /* the flood's front, then the piece's voxels */
  size_t next;         /* where the search for the next piece goes on */
  long lo[3], hi[3], top;
  size_t count;        /* a compact piece's voxels: front[0 .. count - 1] */
} Pieces;

static int compact(const Pieces *p)
{
  return p->hi[0] - p->lo[0] < SPECK_EXTENT && p->hi[1] - p->lo[1] < SPECK_EXTENT && p->hi[2] - p->lo[2] < SPECK_EXTENT;
}

static void start_pieces(Pieces *p, const Stack *s, long threshold)
{
  const size_t n = (size_t)s->width * (size_t)s->height * (size_t)s->depth;
  p->s = s;
  p->threshold = threshold;
  p->seen = calloc(n / 8 + 1, 1);
  p->cap = 1024;
  p->front = malloc(sizeof(size_t) * p->cap);
  p->next = 0;
  if (p->seen == NULL || p->front == NULL) {
    fail("out of memory");
  }
}

static void end_pieces(Pieces *p)
{
  free(p->seen);
  free(p->front);
}

static int taken(Pieces *p, size_t j)
{
  if (value_at(p->s, j) <= p->threshold || (p->seen[j / 8] >> (j % 8) & 1)) {
    return 0;
  }
  p->seen[j / 8] |= (unsigned char)(1u << (j % 8));
  return 1;
}

/* The next piece into p (its box, peak and voxels); 0 when there is none. */
static int next_piece(Pieces *p)
{
  const long w = p->s->width, h = p->s->height, d = p->s->depth;
  const size_t n = (size_t)w * (size_t)h * (size_t)d;
  /* Most voxels lie at or under the threshold: a GREY stack's are passed over on their bytes
     alone, with no seen bit read and no test of the stack's kind, and from a voxel at or under the
     threshold at a multiple of 64, 64 at a time while the brightest of them lies there too. Each
     run of 64 is tried once, and never from a voxel over the threshold (within a piece). */
  if (p->s->kind == GREY && p->threshold >= 0) {
    const vq_uint8 *a = p->s->array;
    const long t = p->threshold;
    while (p->next < n) {
      if (a[p->next] > t) {
        if (taken(p, p->next)) {
          break;
        }
        ++p->next;
      } else if (p->next % 64 == 0 && p->next + 64 <= n) {
        vq_uint8 top = 0;
        for (int k = 0; k < 64; ++k) {
          top = a[p->next + (size_t)k] > top ? a[p->next + (size_t)k] : top;
        }
        p->next += top > t ? 1 : 64;
      } else {
        ++p->next;
      }
    }
  } else {
    while (p->next < n && !taken(p, p->next)) {
      ++p->next;
    }
  }
  if (p->next == n) {
    return 0;
  }
  for (int a = 0; a < 3; ++a) {
    p->lo[a] = LONG_MAX;
    p->hi[a] = -1;
  }
  p->top = 0;
  /* front[0 .. count - 1] were popped (the piece's voxels), front[count .. end - 1] wait. */
  size_t end = 0;
  p->front[end++] = p->next;
  for (p->count = 0; p->count < end; ++p->count) {
    /* Only a compact piece's voxels are kept: a piece as large as the stack keeps its front alone. */
    if (p->count >= 1024 && 2 * p->count >= end && !compact(p)) {
      memmove(p->front, p->front + p->count, sizeof(size_t) * (end - p->count));
      end -= p->count;
      p->count = 0;
    }
    const size_t i = p->front[p->count];
    const long at[3] = {(long)(i % (size_t)w), (long)(i / (size_t)w % (size_t)h), (long)(i / ((size_t)w * (size_t)h))};
    const long v = value_at(p->s, i);
    p->top = v > p->top ? v : p->top;
    for (int a = 0; a < 3; ++a) {
      p->lo[a] = at[a] < p->lo[a] ? at[a] : p->lo[a];
      p->hi[a] = at[a] > p->hi[a] ? at[a] : p->hi[a];
    }
    for (long dz = -1; dz <= 1; ++dz) {
      for (long dy = -1; dy <= 1; ++dy) {
        for (long dx = -1; dx <= 1; ++dx) {
          const long x = at[0] + dx, y = at[1] + dy, z = at[2] + dz;
          if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d) {
            continue;
          }
          const size_t j = (size_t)x + (size_t)w * ((size_t)y + (size_t)h * (size_t)z);
          if (taken(p, j)) {
            p->front = room_for(p->front, &p->cap, end, sizeof(size_t));
            p->front[end++] = j;
          }
        }
      }
    }
  }
  return 1;
}

/* The threshold over the smoothed copy `s` of `signal` raised from `threshold` until no more than
   one speck in SPECK_VOLUME voxels of the foreground above `threshold` peaks above it; a rise of
   SPECK_SPREADS of the background's `spread` or less is kept back: an even background's own tail
   reaches that far (at 5 spreads a voxel in 3.5 million of a normal one), and it is no haze. */
static int over_specks(const Stack *s, const Stack *signal, int threshold, double spread)
{
  const size_t n = (size_t)s->width * (size_t)s->height * (size_t)s->depth;
  size_t npeak = 0, peak_cap = 256;
  long *peaks = malloc(sizeof(long) * peak_cap);
  if (peaks == NULL) {
    fail("out of memory");
  }
  Pieces p;
  start_pieces(&p, s, threshold);
  while (next_piece(&p)) {
    if (compact(&p) && !lone_voxels(signal, p.lo, p.hi, threshold)) {
      peaks = room_for(peaks, &peak_cap, npeak, sizeof(long));
      peaks[npeak++] = p.top;
    }
  }
  end_pieces(&p);
  const size_t allowed = (size_t)ceil((double)n / SPECK_VOLUME);
  int raised = threshold;
  if (npeak > allowed) {
    qsort(peaks, npeak, sizeof(long), by_long_down);
    raised = (double)(peaks[allowed] - threshold) > SPECK_SPREADS * spread ? (int)peaks[allowed] : threshold;
  }
  free(peaks);
  return raised;
}

/* Takes the specks out of a GREY 0/1 mask of a lit field, whatever its threshold: its compact
   pieces, which hold no line (a neurite's piece, its blur and its tips with it, is long), and whose
   seeds the fit would fit to a speck and the tracer carry on from speck to speck. On a black field
   (mostly one constant fill) no haze makes them: there they are a few hot voxels, or the pieces of
   a dim neurite that a high threshold breaks up, whose seeds the chains need. */
static void drop_specks(Stack *mask)
{
  Pieces p;
  start_pieces(&p, mask, 0);
  while (next_piece(&p)) {
    if (compact(&p)) {
      for (size_t k = 0; k < p.count; ++k) {
        mask->array[p.front[k]] = 0;
      }
    }
  }
  end_pieces(&p);
}

/* The share of a histogram's voxels above `threshold`. */
static double share_above(const long *hist, long levels, int threshold)
{
  double total = 0.0, above = 0.0;
  for (long v = 0; v < levels; ++v) {
    total += (double)hist[v];
    above += v > threshold ? (double)hist[v] : 0.0;
  }
  return total > 0.0 ? above / total : 0.0;
}

/* The share of the field above `threshold` (foreground_share), given the smoothed copy's histogram
   outside the constant blocks `flat` and whether the field is black. */
static double share_of_field(const Stack *signal, const unsigned char *flat, const long *smooth_hist, long levels,
                             int black, int threshold)
{
  if (black) {
    return 0.0;
  }
  long raw_levels = 0, fill = 0;
  int lit = 0;
  long *hist = histogram_outside(signal, flat, &raw_levels, &fill, &lit);
  const double smooth_share = share_above(smooth_hist, levels, threshold);
  const double raw_share = share_above(hist, raw_levels, threshold);
  free(hist);
  return raw_share > smooth_share ? raw_share : smooth_share;
}

double foreground_share(const Stack *signal, const Stack *smooth, int threshold)
{
  unsigned char *flat_blocks = constant_blocks(signal);
  long levels = 0, fill = 0;
  int lit = 0, black = 0;
  double spread = 0.0;
  long *hist = histogram_outside(smooth, flat_blocks, &levels, &fill, &lit);
  (void)background_threshold(hist, levels, fill, lit, &black, &spread);
  const double share = share_of_field(signal, flat_blocks, hist, levels, black, threshold);
  free(hist);
  free(flat_blocks);
  return share;
}

/* The fits and the tracing score a segment by the dot product of its filter with the signal, and
   the filter's weights do not sum to 0 (their sum is half to four fifths of the positive weights,
   growing with the radius): a background level L adds L times that sum to every score, and where
   L is near the neurites' height over it or more the fit swells away from the neurite to collect
   more of the level (neurites 100 counts over a level of 100 keep a third of their length; a
   16-bit camera's offset of 1000 under neurites 300 counts high leaves no seed fitted). So the
   signal of a field that is not black is lowered, every voxel alike, until its most common level
   is LEVEL_KEPT, and no further than its background allows: at most LEVEL_CLIPPED of the voxels
   outside the blocks of one constant value fall under 0 and are cut to it. A level of LEVEL_KEPT
   or less is left as it is: lowered further, to 0, two neurites that cross one over the other
   7 px apart in depth, or at right angles 2 radii apart, are joined into one tree over their
   backgrounds of 10 to 20 counts, which left as they are keep them apart. The later steps read
   heights over the background and do not change with an offset; the fits do, below LEVEL_KEPT
   too (a chain ends a few pixels further into the blur past a neurite's tip, a short chain is
   traced at a crossing or not), and such cases turn with a count or two of level either way:
   raised from 19 to 20, the crossing at right angles is joined as well. */
#define LEVEL_KEPT 20
#define LEVEL_CLIPPED 0.001

int lower_level(Stack *signal)
{
  if (signal->kind != GREY && signal->kind != GREY16) {
    return 0;
  }
  unsigned char *flat = constant_blocks(signal);
  long levels = 0, fill = 0;
  int lit = 0, black = 0;
  double spread = 0.0;
  long *hist = histogram_outside(signal, flat, &levels, &fill, &lit);
  free(flat);
  (void)background_threshold(hist, levels, fill, lit, &black, &spread);
  const long mode = most_common(hist, levels);
  double total = 0.0;
  for (long v = 0; v < levels; ++v) {
    total += (double)hist[v];
  }
  /* The most the voxels may be lowered by: the least level with more than LEVEL_CLIPPED of them at
     or under it, so that at most that share falls under the drop. */
  long most = 0;
  for (double under = 0.0; most < levels && under + (double)hist[most] <= LEVEL_CLIPPED * total; ++most) {
    under += (double)hist[most];
  }
  free(hist);
  const long drop = mode - LEVEL_KEPT < most ? mode - LEVEL_KEPT : most;
  if (black || drop <= 0) {
    return 0;
  }
  const size_t n = (size_t)signal->width * (size_t)signal->height * (size_t)signal->depth;
  if (signal->kind == GREY) {
    vq_uint8 *a = signal->array;
    for (size_t i = 0; i < n; ++i) {
      a[i] = (vq_uint8)(a[i] > drop ? a[i] - drop : 0);
    }
  } else {
    vq_uint16 *a = (vq_uint16 *)signal->array;
    for (size_t i = 0; i < n; ++i) {
      a[i] = (vq_uint16)(a[i] > drop ? a[i] - drop : 0);
    }
  }
  return (int)drop;
}

/* Thresholds and binarises a smoothed copy: twice the mean of the 3 x 3 x 3 box, so that noise
   does not break the foreground into specks. The automatic threshold is taken over the
   background, which may vary across the field: one level for the whole stack would take a glow
   for foreground and lose the neurites beside it. The same glow is taken out of the signal. */
Stack *foreground_mask_levelled(Stack *signal, int threshold, int *used)
{
  return foreground_mask_of(signal, smoothed_copy(signal), threshold, used, NULL);
}

Stack *foreground_mask_of(Stack *signal, Stack *mask, int threshold, int *used, double *share)
{
  int keep_threshold = threshold >= 0, black_field = 0;
  double noise_spread = 0.0;
  if (share != NULL) {
    *share = 0.0;
  }
  if (threshold >= 0) {
    /* Whether the field is black, as the automatic threshold would find it, and the share of the
       field over the threshold. */
    unsigned char *flat_blocks = constant_blocks(signal);
    long levels = 0, fill = 0;
    int lit = 0;
    long *hist = histogram_outside(mask, flat_blocks, &levels, &fill, &lit);
    (void)background_threshold(hist, levels, fill, lit, &black_field, &noise_spread);
    if (share != NULL) {
      *share = share_of_field(signal, flat_blocks, hist, levels, black_field, threshold);
      if (*share > FIELD_SHARE) {
        threshold = -1;
      }
    }
    free(hist);
    free(flat_blocks);
  }
  if (threshold < 0) {
    /* The threshold is found over the background's rise from its typical level, and then raised
       by the rise beyond half the threshold's height over that level: a rise under that lies
       within the margin that the threshold keeps over the background anyway. */
    unsigned char *flat_blocks = constant_blocks(signal);
    double typical = 0.0;
    float *means = NULL;
    unsigned char *clear = NULL;
    float *back = background_blocks(mask, &typical, &means, &clear);
    Stack *flat = Make_Stack(mask->kind, mask->width, mask->height, mask->depth);
    subtract_background(mask, back, typical, 0.0, flat);
    long levels = 0;
    long fill = 0;
    int lit = 0, black = 0;
    double spread = 0.0;
    long *hist = histogram_outside(flat, flat_blocks, &levels, &fill, &lit);
    threshold = background_threshold(hist, levels, fill, lit, &black, &spread);
    free(hist);
    const double height = threshold - typical;
    double margin = height > 0.0 ? 0.5 * height : 0.0;
    const long bw = (mask->width + HAZE_STEP - 1) / HAZE_STEP, bh = (mask->height + HAZE_STEP - 1) / HAZE_STEP;
    double raised = 0.0;
    if (height > 0.0) {
      /* A glow's dome followed to its top, measured in the height over the typical level of the
         threshold found over the square's levelling. */
      raised = raise_to_domes(back, means, clear, bw, bh, mask->depth, typical, height, typical);
    }
    free(means);
    free(clear);
    const long nblock = bw * bh * mask->depth;
    int rises = 0;
    for (long i = 0; i < nblock && !rises; ++i) {
      rises = back[i] - typical > margin;
    }
    if (rises && raised > margin) {
      /* The threshold found again over the final levelling where the paraboloid took away more
         than the margin that the square's levelling had left standing: the top of a glow's dome,
         which over a glow that covers much of the field widens the background's spread the
         threshold was found from, lifting it over the fainter stretches of the neurites the glow
         carries. It is taken, and its margin with it, only where it lies more than the margin
         under the first: a paraboloid that follows a faint haze more closely than the square moves
         it by less, within what the margin keeps over the background anyway. */
      subtract_background(mask, back, typical, 0.0, flat);
      hist = histogram_outside(flat, flat_blocks, &levels, &fill, &lit);
      int black_again = 0;
      double spread_again = 0.0;
      const int again = background_threshold(hist, levels, fill, lit, &black_again, &spread_again);
      free(hist);
      if (threshold - again > margin) {
        threshold = again;
        black = black_again;
        spread = spread_again;
        margin = threshold > typical ? 0.5 * (threshold - typical) : 0.0;
      }
    }
    if (rises) {
      subtract_background(mask, back, typical, margin, flat);
      subtract_background(signal, back, typical, margin, signal);
      Kill_Stack(mask);
      mask = flat;
    } else {
      /* Nothing to level: the threshold of the smoothed copy itself, as if no glow were sought. */
      Kill_Stack(flat);
      hist = histogram_outside(mask, flat_blocks, &levels, &fill, &lit);
      threshold = background_threshold(hist, levels, fill, lit, &black, &spread);
      free(hist);
    }
    free(back);
    free(flat_blocks);
    keep_threshold = black_field = black;
    noise_spread = spread;
  }
  if (!keep_threshold) {
    threshold = over_specks(mask, signal, threshold, noise_spread);
  }
  Stack_Threshold_Binarize(mask, threshold);
  if (mask->kind != GREY) {
    mask = Translate_Stack(mask, GREY, 1);
  }
  if (!black_field) {
    drop_specks(mask);
  }
  *used = threshold;
  return mask;
}
