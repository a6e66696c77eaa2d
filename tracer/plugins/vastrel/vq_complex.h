/* Complex arithmetic on (real, imaginary) pairs of doubles, in the layout FFTW uses for its
   complex type, without needing FFTW. All operations work in place on their first argument.
   vq_complex_f.h is the float twin. */
#ifndef VQ_COMPLEX_H
#define VQ_COMPLEX_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Real part first, imaginary part second; arrays are contiguous pairs. */
typedef double fftw_complex[2];

/* The element type of component arrays (vq_fftw.h). */
typedef double fftw_comp;

/* c1 = c1 + c2, c1 = c1 - c2. */
VQ_API void fftw_cadd(double *c1, const double *c2) VQ_NOEXCEPT;
VQ_API void fftw_csub(double *c1, const double *c2) VQ_NOEXCEPT;

/* c1 = c1 c2: (a + bi)(c + di) = (ac - bd) + (ad + bc)i from the values before the call, so c2
   may be c1. */
VQ_API void fftw_cmul(double *c1, const double *c2) VQ_NOEXCEPT;

/* Flips the sign of the imaginary part (+0 becomes -0). */
VQ_API void fftw_conjg(double *c) VQ_NOEXCEPT;

/* The element operations over length pairs; each returns c1 (c). c2 may be c1. */
VQ_API fftw_complex *fftw_cadd_array(fftw_complex *c1, fftw_complex *c2, long length) VQ_NOEXCEPT;
VQ_API fftw_complex *fftw_csub_array(fftw_complex *c1, fftw_complex *c2, long length) VQ_NOEXCEPT;
VQ_API fftw_complex *fftw_cmul_array(fftw_complex *c1, fftw_complex *c2, long length) VQ_NOEXCEPT;
VQ_API fftw_complex *fftw_conjg_array(fftw_complex *c, long length) VQ_NOEXCEPT;

/* Prints the values on one line to standard output, in the C locale: an element whose imaginary
   part equals 0 as its real part with "%f ", one with a negative imaginary part as
   "%.4f-%.4fi " (real part, absolute imaginary part), any other as "%.4f+%.4fi "; then a newline
   (also for length 0). */
VQ_API void fftw_print(fftw_complex *c, long length) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
