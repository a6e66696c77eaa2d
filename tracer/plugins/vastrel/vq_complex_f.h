/* Complex arithmetic on (real, imaginary) pairs of floats, in the layout FFTW uses for its
   complex type, without needing FFTW. All operations work in place on their first argument.
   The float twin of vq_complex.h. */
#ifndef VQ_COMPLEX_F_H
#define VQ_COMPLEX_F_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Real part first, imaginary part second; arrays are contiguous pairs. */
typedef float fftwf_complex[2];

/* The element type of component arrays (vq_fftwf.h). */
typedef float fftwf_comp;

/* c1 = c1 + c2, c1 = c1 - c2. */
VQ_API void fftwf_cadd(float *c1, const float *c2) VQ_NOEXCEPT;
VQ_API void fftwf_csub(float *c1, const float *c2) VQ_NOEXCEPT;

/* c1 = c1 c2: (a + bi)(c + di) = (ac - bd) + (ad + bc)i from the values before the call, so c2
   may be c1. */
VQ_API void fftwf_cmul(float *c1, const float *c2) VQ_NOEXCEPT;

/* Flips the sign of the imaginary part (+0 becomes -0). */
VQ_API void fftwf_conjg(float *c) VQ_NOEXCEPT;

/* The element operations over length pairs; each returns c1 (c). c2 may be c1. */
VQ_API fftwf_complex *fftwf_cadd_array(fftwf_complex *c1, fftwf_complex *c2, long length) VQ_NOEXCEPT;
VQ_API fftwf_complex *fftwf_csub_array(fftwf_complex *c1, fftwf_complex *c2, long length) VQ_NOEXCEPT;
VQ_API fftwf_complex *fftwf_cmul_array(fftwf_complex *c1, fftwf_complex *c2, long length) VQ_NOEXCEPT;
VQ_API fftwf_complex *fftwf_conjg_array(fftwf_complex *c, long length) VQ_NOEXCEPT;

/* Prints the values on one line to standard output, in the C locale: an element whose imaginary
   part equals 0 as its real part with "%f ", one with a negative imaginary part as
   "%.4f-%.4fi " (real part, absolute imaginary part), any other as "%.4f+%.4fi "; then a newline
   (also for length 0). */
VQ_API void fftwf_print(fftwf_complex *c, long length) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
