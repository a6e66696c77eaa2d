/* vastrel-trace: reading and thresholding. */
#include <string.h>

#include "trace.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_image_io.h"
#include "vq_stack_threshold.h"

Stack *read_signal(const char *path, double *seconds)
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
  *seconds = now() - t;
  note("stack read: %d x %d x %d, %s (%.2f s)\n", signal_stack->width, signal_stack->height,
       signal_stack->depth, kind >= 1 && kind <= 8 ? kind_names[kind] : "?", *seconds);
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
