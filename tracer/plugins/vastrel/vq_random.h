/* The library's one pseudo-random source: the 32-bit Mersenne Twister MT19937, bit-exact with
   the reference generator, and the distributions drawn from it. The twister state is process
   global and unguarded; every operation draws from it in call order. Without a Random_Seed call
   the first draw seeds it with 5489. */
#ifndef VQ_RANDOM_H
#define VQ_RANDOM_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Seeds the twister with the low 32 bits of seed and restarts its sequence. */
VQ_API void Random_Seed(unsigned long seed) VQ_NOEXCEPT;

/* Uniform on the closed interval [0, 1]: the next 32-bit output times the double 1 / (2^32 - 1),
   as the reference genrand_real1 computes it. */
VQ_API double Unifrnd(void) VQ_NOEXCEPT;

/* Uniform on 0 .. range: the next 32-bit output modulo range + 1. A negative range gives 0 (one
   output is still drawn). */
VQ_API int Unifrnd_Int(int range) VQ_NOEXCEPT;

/* Poisson variate with mean mu (multiplication of uniforms, about mu + 1 draws); 0 for mu <= 0.
   Meant for moderate means: beyond about 700 the variate no longer follows the distribution. */
VQ_API unsigned int Poissonrnd(double mu) VQ_NOEXCEPT;

/* Standard normal variate by inversion (Normcdf_Quantile of one uniform draw; a draw of exactly
   0 or 1 is replaced by the next). */
VQ_API double Normrnd_Std(void) VQ_NOEXCEPT;

/* Normrnd_Std() * sigma + mu. */
VQ_API double Normrnd(double mu, double sigma) VQ_NOEXCEPT;

/* 1 with probability p (when p > Unifrnd()), else 0. */
VQ_API int Bernrnd(double p) VQ_NOEXCEPT;

/* Fills array[0 .. length - 1] with Unifrnd (Unifrnd_Int(range)) values in index order and returns
   it. A null array is replaced by a new one of length elements, which the caller frees with free.
   A length of 0 or less, or a failed allocation, returns null and draws nothing. */
VQ_API double *Unifrnd_Double_Array(int length, double *array) VQ_NOEXCEPT;
VQ_API int *Unifrnd_Int_Array(int range, int length, int *array) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
