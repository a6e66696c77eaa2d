/* vastrel-trace: stacks of floats and of integers wider than 16 bits, brought into the working
   range of the road. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tiff_image.h"
#include "tiff_io.h"
#include "trace.h"
#include "vq_image_io.h"

int wide_integer_bits;

/* One channel of unsigned integers of more than 16 bits, which the library's TIFF reader would cut
   to their high 16 bits (palette and RGB images aside: they are colour). */
static int is_wide(const Tiff_Image *image)
{
  if (image->number_channels != 1) {
    return 0;
  }
  const Tiff_Channel *c = image->channels[0];
  return c->type == CHAN_UNSIGNED && c->scale > 16 && c->bytes_per_pixel == 4 &&
         c->interpretation != CHAN_MAPPED && c->interpretation != CHAN_RED;
}

/* Whether the directory's samples are wider than 16 bits (BitsPerSample, which defaults to 1). */
static int wide_samples(Tiff_IFD *ifd)
{
  int type = 0, count = 0;
  const vq_uint16 *bits = Get_Tiff_Tag(ifd, 258, &type, &count);
  return bits != NULL && type == TIFF_SHORT && count >= 1 && bits[0] > 16;
}

/* Whether a sample of the directory is 24 bits wide. */
static int has_24_bit_samples(Tiff_IFD *ifd)
{
  int type = 0, count = 0;
  const vq_uint16 *bits = Get_Tiff_Tag(ifd, 258, &type, &count);
  int found = 0;
  for (int i = 0; bits != NULL && type == TIFF_SHORT && i < count; ++i) {
    found |= bits[i] == 24;
  }
  return found;
}

/* Whether the directory's samples are stored as differences along the row (Predictor 2), as the
   library reads the tag: one SHORT or one LONG, any other entry taken as absent. */
static int differenced(Tiff_IFD *ifd)
{
  int type = 0, count = 0;
  const void *predictor = Get_Tiff_Tag(ifd, 317, &type, &count);
  if (predictor == NULL || count != 1) {
    return 0;
  }
  vq_uint16 short_value = 0;
  vq_uint32 long_value = 0;
  if (type == TIFF_SHORT) {
    memcpy(&short_value, predictor, sizeof short_value);
  } else if (type == TIFF_LONG) {
    memcpy(&long_value, predictor, sizeof long_value);
  }
  return short_value == 2 || long_value == 2;
}

/* Whether the directory, and the data the library decodes from it, are little-endian: told by the
   reader that read them, not by another look at the file, which may have been replaced since. */
static int little_endian_ifd(Tiff_IFD *ifd)
{
  return (Native_Endian() != 0) == (Tiff_IFD_Data_Flip(ifd) != 0);
}

/* A 24-bit sample that the library assembled from its three bytes in the order of the file, most
   significant first, as the little-endian value those bytes hold. */
static vq_uint32 little_endian_24(vq_uint32 v)
{
  return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

enum { READ_BROKEN = -1, READ_NARROW = 0, READ_WIDE = 1, READ_REFUSED = 2 };

/* The `depth` directories of a TIFF whose first directory is wide, as a FLOAT64 stack (exact for
   32 bits). `*how` says how the first directory read: not at all (the library's reader reports
   it), as not wide, or wide; NULL unless every directory is wide and of the first's size. The
   library takes every sample of 17 to 31 bits as a bit field packed most significant bit first,
   in either byte order, and a 32-bit one in the file's byte order; a 24-bit sample of a
   little-endian file is three bytes of a little-endian number, whose order is put right here.
   Differences along the row (Predictor 2) over such samples are not undone by the library in
   that order: `*how` is then READ_REFUSED, for any directory. */
static Stack *read_wide(Tiff_Reader *reader, int depth, int *how)
{
  *how = READ_BROKEN;
  Stack *stack = NULL;
  for (int z = 0; z < depth; ++z) {
    Tiff_IFD *ifd = Read_Tiff_IFD(reader);
    const int reorder = ifd != NULL && little_endian_ifd(ifd) && has_24_bit_samples(ifd);
    const int refused = reorder && differenced(ifd);
    Tiff_Image *image = ifd != NULL && !refused ? Extract_Image_From_IFD(ifd) : NULL;
    int fits = image != NULL && is_wide(image);
    if (z == 0) {
      *how = refused ? READ_REFUSED : image == NULL ? READ_BROKEN : fits ? READ_WIDE : READ_NARROW;
    } else if (refused) {
      *how = READ_REFUSED;
    }
    if (z == 0 && fits) {
      wide_integer_bits = image->channels[0]->scale;
      stack = Make_Stack(FLOAT64, image->width, image->height, depth);
    }
    fits = fits && stack != NULL && image->width == stack->width && image->height == stack->height;
    if (fits) {
      const size_t n = (size_t)stack->width * (size_t)stack->height;
      const vq_uint32 *in = image->channels[0]->plane;
      double *out = (double *)stack->array + n * (size_t)z;
      for (size_t i = 0; i < n; ++i) {
        out[i] = reorder ? little_endian_24(in[i]) : in[i];
      }
    }
    if (image != NULL) {
      Kill_Tiff_Image(image);
    }
    if (ifd != NULL) {
      Kill_Tiff_IFD(ifd);
    }
    if (!fits) {
      if (stack != NULL) {
        Kill_Stack(stack);
      }
      return NULL;
    }
  }
  return stack;
}

Stack *read_input(const char *path)
{
  wide_integer_bits = 0;
  if (Is_Tiff(path) && !Is_Lsm(path)) {
    Tiff_Reader *reader = Open_Tiff_Reader(path, NULL, 0);
    if (reader != NULL) {
      Tiff_IFD *head = End_Of_Tiff(reader) ? NULL : Read_Tiff_IFD(reader);
      const int maybe = head != NULL && wide_samples(head);
      const int little_24 = head != NULL && little_endian_ifd(head) && has_24_bit_samples(head);
      if (head != NULL) {
        Kill_Tiff_IFD(head);
      }
      int depth = 0, how = READ_BROKEN;
      Stack *stack = NULL;
      if (maybe || little_24) {
        Rewind_Tiff_Reader(reader);
        while (!End_Of_Tiff(reader) && depth >= 0) {
          depth = Advance_Tiff_Reader(reader) != 0 ? -1 : depth + 1;
        }
        Rewind_Tiff_Reader(reader);
        stack = depth > 0 ? read_wide(reader, depth, &how) : NULL;
      }
      Kill_Tiff_Reader(reader);
      if (how == READ_WIDE) {
        return stack;
      }
      /* The library would read the three bytes of each such sample in the reverse order. */
      if (how == READ_REFUSED) {
        fail("cannot read '%s': 24-bit samples of a little-endian TIFF stored as differences (Predictor 2) are "
             "not supported", path);
      }
      if (little_24 && how == READ_NARROW) {
        fail("cannot read '%s': 24-bit samples of a little-endian TIFF are read only as one channel of unsigned "
             "integers", path);
      }
    }
  }
  return Read_Stack_U(path);
}

/* Plane z of a FLOAT32 or FLOAT64 stack as doubles. */
static void plane_values(const Stack *s, int z, double *out)
{
  const size_t n = (size_t)s->width * (size_t)s->height;
  if (s->kind == FLOAT32) {
    const float *in = (const float *)s->array + n * (size_t)z;
    for (size_t i = 0; i < n; ++i) {
      out[i] = in[i];
    }
  } else {
    memcpy(out, (const double *)s->array + n * (size_t)z, n * sizeof(double));
  }
}

Stack *scale_to_grey(Stack *s, const char *what, char *said, size_t size)
{
  const size_t n = (size_t)s->width * (size_t)s->height;
  double *v = malloc(n * sizeof(double));
  if (v == NULL) {
    fail("out of memory");
  }
  double lo = INFINITY, hi = -INFINITY;
  size_t nan = 0, infinite = 0;
  for (int z = 0; z < s->depth; ++z) {
    plane_values(s, z, v);
    for (size_t i = 0; i < n; ++i) {
      if (isnan(v[i])) {
        ++nan;
      } else if (isinf(v[i])) {
        ++infinite;
      } else {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
      }
    }
  }
  /* The difference is exact for subnormals; only where it overflows (values beyond half the
     largest number on both sides) are halves taken, which are exact there. */
  const int halves = hi > lo && !isfinite(hi - lo);
  const double base = halves ? 0.5 * lo : lo;
  const double span = hi > lo ? (halves ? 0.5 * hi - 0.5 * lo : hi - lo) : 0.0;
  Stack *out = Make_Stack(GREY, s->width, s->height, s->depth);
  for (int z = 0; z < s->depth; ++z) {
    plane_values(s, z, v);
    vq_uint8 *o = out->array + n * (size_t)z;
    for (size_t i = 0; i < n; ++i) {
      double g = 0.0;
      if (v[i] == INFINITY) {
        g = 255.0;
      } else if (span > 0.0 && v[i] > lo) {
        g = v[i] >= hi ? 255.0 : floor(((halves ? 0.5 * v[i] : v[i]) - base) / span * 255.0 + 0.5);
      }
      o[i] = (vq_uint8)g;
    }
  }
  free(v);
  Kill_Stack(s);
  char extra[96] = "";
  if (nan > 0 || infinite > 0) {
    snprintf(extra, sizeof extra, ", %zu NaN as background, %zu infinite at the ends", nan, infinite);
  }
  if (hi >= lo) {
    snprintf(said, size, "%s scaled to GREY from its values %g to %g%s", what, lo, hi, extra);
  } else {
    snprintf(said, size, "%s scaled to GREY: no finite value%s", what, extra);
  }
  return out;
}
