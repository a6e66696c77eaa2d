/*
 * Draws variates from one file-level twister, so any call moves the sequence that the next one
 * sees, and a seed replays a run only while the calls keep their order. The distributions build on
 * Unifrnd or the raw 32-bit output, and the array fillers share one loop.
 */
#include "vq_random.h"

#include <cmath>
#include <cstdint>

#include "vq_darray.h"
#include "vq_iarray.h"
#include "vq_math.h"
#include "vqp_random.hpp"

namespace {

vq::Twister twister;

std::uint32_t genrand_int32() { return twister.genrand_int32(); }

double genrand_real1() { return twister.genrand_real1(); }

template <typename T, typename Alloc, typename Draw>
T *fill_array(int length, T *array, Alloc alloc, Draw draw)
{
  if (length <= 0) {
    return nullptr;
  }
  if (array == nullptr) {
    array = alloc(static_cast<size_t>(length));
    if (array == nullptr) {
      return nullptr;
    }
  }
  for (int i = 0; i < length; ++i) {
    array[i] = draw();
  }
  return array;
}

}  // namespace

extern "C" void Random_Seed(unsigned long seed) noexcept { twister.init_genrand(seed & 0xffffffffu); }

extern "C" double Unifrnd(void) noexcept { return genrand_real1(); }

extern "C" int Unifrnd_Int(int range) noexcept
{
  const std::uint64_t draw = genrand_int32();
  if (range < 0) {
    return 0;
  }
  // The divisor is formed in 64 bits: for range INT_MAX it is 2^31, which an int cannot hold.
  return static_cast<int>(draw % (static_cast<std::uint64_t>(range) + 1u));
}

extern "C" unsigned int Poissonrnd(double mu) noexcept
{
  const double limit = std::exp(-mu);
  unsigned int k = 0;
  double p = 1.0;
  // Multiplies uniforms until the product is exp(-mu) or less. With mu 1 the limit is about 0.368;
  // draws 0.8, 0.6 and 0.5 give 0.8, 0.48 and 0.24, so k is 3 and 2 is returned.
  do {
    ++k;
    p *= Unifrnd();
  } while (p > limit);
  return k - 1;
}

extern "C" double Normrnd_Std(void) noexcept
{
  double z = 0.0;
  do {
    z = Normcdf_Quantile(Unifrnd());
  } while (std::isnan(z));
  return z;
}

extern "C" double Normrnd(double mu, double sigma) noexcept { return Normrnd_Std() * sigma + mu; }

extern "C" int Bernrnd(double p) noexcept { return p > Unifrnd() ? 1 : 0; }

extern "C" double *Unifrnd_Double_Array(int length, double *array) noexcept
{
  return fill_array(length, array, darray_malloc, [] { return Unifrnd(); });
}

extern "C" int *Unifrnd_Int_Array(int range, int length, int *array) noexcept
{
  return fill_array(length, array, iarray_malloc, [range] { return Unifrnd_Int(range); });
}
