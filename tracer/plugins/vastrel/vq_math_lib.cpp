/*
 * Finds the smallest or largest element of plain arrays with a single template, plain_extremum,
 * which the exported wrappers instantiate per element type and direction, and adds a sign test and
 * an exchange for ints.
 */
#include "vq_math_lib.h"

#include <cstdio>

namespace vq {
namespace {

// The first element starts; only a strictly better element replaces it.
template <bool Largest, typename T>
T plain_extremum(const T *array, long length, const char *name) noexcept
{
  // The returned 0 looks like a real extremum, so a caller that may hold an empty array must check
  // the length itself.
  if (length <= 0) {
    fprintf(stderr, "Invalid array length in %s\n", name);
    return T(0);
  }
  T best = array[0];
  for (long i = 0; i < length; ++i) {
    // NaN fails both comparisons: {1, NaN, 3} gives 3 as the maximum, while {NaN, 1, 3} stays NaN.
    // Starting at i = 0 compares the first element with itself, which changes nothing.
    if (Largest ? array[i] > best : array[i] < best) {
      best = array[i];
    }
  }
  return best;
}

}  // namespace
}  // namespace vq

extern "C" int minint(const int *array, long length) noexcept { return vq::plain_extremum<false>(array, length, "minint"); }
extern "C" int maxint(const int *array, long length) noexcept { return vq::plain_extremum<true>(array, length, "maxint"); }
extern "C" double mindouble(const double *array, long length) noexcept { return vq::plain_extremum<false>(array, length, "mindouble"); }
extern "C" double maxdouble(const double *array, long length) noexcept { return vq::plain_extremum<true>(array, length, "maxdouble"); }
extern "C" float minfloat(const float *array, long length) noexcept { return vq::plain_extremum<false>(array, length, "minfloat"); }
extern "C" float maxfloat(const float *array, long length) noexcept { return vq::plain_extremum<true>(array, length, "maxfloat"); }
extern "C" long minlong(const long *array, long length) noexcept { return vq::plain_extremum<false>(array, length, "minlong"); }
extern "C" long maxlong(const long *array, long length) noexcept { return vq::plain_extremum<true>(array, length, "maxlong"); }

extern "C" int signint(int x) noexcept
{
  if (x > 0) {
    return 1;
  }
  return x < 0 ? -1 : 0;
}

extern "C" void switchint(int *x, int *y) noexcept
{
  // With x and y the same pointer the value stays as it was.
  const int t = *x;
  *x = *y;
  *y = t;
}
