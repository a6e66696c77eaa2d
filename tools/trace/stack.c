/* vastrel-trace: reading, the voxel size and thresholding. */
#include <math.h>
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
  const double xres = rational_tag(ifd, 282), yres = rational_tag(ifd, 283);
  int type = 0, count = 0;
  const char *text = Get_Tiff_Tag(ifd, 270, &type, &count);
  char unit[sizeof space->unit], spacing[64];
  if (text != NULL && (type == TIFF_ASCII || type == TIFF_BYTE) && count > 7 && memcmp(text, "ImageJ=", 7) == 0) {
    const int has_unit = imagej_value(text, (size_t)count, "unit", unit, sizeof unit);
    double z = 0.0;
    char *end = NULL;
    const int has_spacing = imagej_value(text, (size_t)count, "spacing", spacing, sizeof spacing) &&
                            (z = c_strtod(spacing, &end), end != spacing && *end == '\0' && isfinite(z) && z > 0.0);
    if (has_unit || has_spacing) {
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
    const unsigned short *res_unit = Get_Tiff_Tag(ifd, 296, &type, &count);
    const int unit_code = res_unit != NULL && type == TIFF_SHORT && count == 1 ? *res_unit : 2;
    if (unit_code == 2 || unit_code == 3) {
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

/* The voxel size and the scales between chain coordinates and model units. */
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
  Stack *signal_stack = read_quietly(Read_Stack_U, path);
  if (signal_stack == NULL) {
    fail("cannot read '%s': corrupt or unsupported file", path);
  }
  if (signal_stack->width < 1 || signal_stack->height < 1 || signal_stack->depth < 1) {
    fail("'%s' holds an empty stack", path);
  }
  static const char *kind_names[] = {"", "GREY", "GREY16", "COLOR", "FLOAT32", "", "", "", "FLOAT64"};
  const int kind = signal_stack->kind;
  if (kind == COLOR) {
    signal_stack = Translate_Stack(signal_stack, GREY, 1);
  } else if (kind == FLOAT32 || kind == FLOAT64) {
    Stack *converted = Translate_Stack(signal_stack, GREY16, 0);
    Kill_Stack(signal_stack);
    signal_stack = converted;
  }
  set_space(path, opt, signal_stack, space);
  *seconds = now() - t;
  char voxel[160] = "";
  if (space->origin != NULL) {
    snprintf(voxel, sizeof voxel, ", voxel %g x %g x %g%s%s (%s)", space->voxel[0], space->voxel[1], space->voxel[2],
             space->unit[0] != '\0' ? " " : "", space->unit, space->origin);
  }
  note("stack read: %d x %d x %d, %s%s (%.2f s)\n", signal_stack->width, signal_stack->height, signal_stack->depth,
       kind >= 1 && kind <= 8 ? kind_names[kind] : "?", voxel, *seconds);
  return signal_stack;
}

static Stack *smoothed(const Stack *s)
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

/* Thresholds and binarises a smoothed copy: twice the mean of the 3 x 3 x 3 box, so that noise
   does not break the foreground into specks. */
Stack *foreground_mask(const Stack *signal, int threshold, int *used)
{
  Stack *mask = smoothed(signal);
  if (threshold < 0) {
    threshold = Stack_Find_Threshold_A(mask, THRESHOLD_DEFAULT);
  }
  Stack_Threshold_Binarize(mask, threshold);
  if (mask->kind != GREY) {
    mask = Translate_Stack(mask, GREY, 1);
  }
  *used = threshold;
  return mask;
}
