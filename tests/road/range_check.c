/* Stacks of floats brought into GREY by vastrel-trace's scale_to_grey, against an oracle in long
   double (whose range holds the difference of the largest doubles and whose subtraction of
   subnormals is exact): the least finite value goes to 0 and the greatest to 255, rounded; NaN and
   -inf to 0, +inf to 255; a stack without two different finite values to 0 but for +inf. Exits 1
   when a case differs. */
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "trace.h"

#define MAXN 8

static int oracle(const double *v, int n, int i)
{
  long double lo = INFINITY, hi = -INFINITY;
  for (int k = 0; k < n; ++k) {
    if (isfinite(v[k])) {
      lo = v[k] < lo ? v[k] : lo;
      hi = v[k] > hi ? v[k] : hi;
    }
  }
  if (v[i] == INFINITY) {
    return 255;
  }
  if (!isfinite(v[i]) || !(hi > lo)) {
    return 0;
  }
  return (int)floorl(((long double)v[i] - lo) / (hi - lo) * 255.0L + 0.5L);
}

int main(void)
{
  const double tiny = 4.9406564584124654e-324; /* the least subnormal */
  static struct {
    const char *what;
    int kind;
    int n;
    double v[MAXN];
  } cases[] = {
      {"unit floats", FLOAT32, 5, {0.0, 0.25, 0.5, 0.75, 1.0}},
      {"negative floats", FLOAT32, 4, {-100.0, -50.0, 0.0, 155.0}},
      {"NaN as background", FLOAT64, 5, {NAN, 1.0, 2.0, NAN, 3.0}},
      {"infinities at the ends", FLOAT64, 5, {-INFINITY, 5.0, 6.0, 7.0, INFINITY}},
      {"a constant stack", FLOAT64, 3, {3.0, 3.0, 3.0}},
      {"a constant stack with +inf", FLOAT64, 3, {3.0, INFINITY, 3.0}},
      {"no finite value", FLOAT64, 4, {NAN, NAN, -INFINITY, INFINITY}},
      {"the largest numbers both ways", FLOAT64, 5, {-DBL_MAX, -1e308, 0.0, 1e308, DBL_MAX}},
      {"a range of 1e308 either side", FLOAT64, 3, {-1e308, 0.0, 1e308}},
      {"subnormals a few apart", FLOAT64, 4, {0.0, 1.0, 2.0, 3.0}}, /* times `tiny` below */
      {"subnormals and zero", FLOAT64, 3, {0.0, 1.0, 0.0}},         /* times `tiny` below */
      {"subnormals over negative", FLOAT64, 4, {-3.0, -1.0, 0.0, 2.0}}, /* times `tiny` below */
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    if (strncmp(cases[c].what, "subnormals", 10) == 0) {
      for (int i = 0; i < cases[c].n; ++i) {
        cases[c].v[i] *= tiny;
      }
    }
  }

  int ok = 1;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const int n = cases[c].n;
    Stack *s = Make_Stack(cases[c].kind, n, 1, 1);
    for (int i = 0; i < n; ++i) {
      if (cases[c].kind == FLOAT32) {
        ((float *)s->array)[i] = (float)cases[c].v[i];
      } else {
        ((double *)s->array)[i] = cases[c].v[i];
      }
    }
    char said[192];
    Stack *g = scale_to_grey(s, "FLOAT", said, sizeof said);
    const int shaped = g != NULL && g->kind == GREY && g->width == n && g->height == 1 && g->depth == 1;
    int good = shaped;
    char got[64] = "", want[64] = "";
    for (int i = 0; i < n && shaped; ++i) {
      const int w = oracle(cases[c].v, n, i);
      good &= g->array[i] == w;
      snprintf(got + strlen(got), sizeof got - strlen(got), " %d", g->array[i]);
      snprintf(want + strlen(want), sizeof want - strlen(want), " %d", w);
    }
    printf("%-32s %s: got%s, want%s (%s)\n", cases[c].what, good ? "ok" : "FAILED", got, want, said);
    ok &= good;
    if (g != NULL) {
      Kill_Stack(g);
    }
  }
  return ok ? 0 : 1;
}
