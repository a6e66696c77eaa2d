/*
 * Exports the double-precision complex operations under C names. Each function forwards its
 * arguments to a template in vqp_complex.hpp, so the arithmetic is changed there and not here, and
 * such a change can reach the float functions as well.
 */
#include "vq_complex.h"

#include "vqp_complex.hpp"

extern "C" void fftw_cadd(double *c1, const double *c2) noexcept { vq::cadd(c1, c2); }
extern "C" void fftw_csub(double *c1, const double *c2) noexcept { vq::csub(c1, c2); }
extern "C" void fftw_cmul(double *c1, const double *c2) noexcept { vq::cmul(c1, c2); }
extern "C" void fftw_conjg(double *c) noexcept { vq::conjg(c); }
// The array forms name the single-pair operation as a template argument, so both forms share one
// definition.
extern "C" fftw_complex *fftw_cadd_array(fftw_complex *c1, fftw_complex *c2, long length) noexcept { return vq::apply_array<double, vq::cadd>(c1, c2, length); }
extern "C" fftw_complex *fftw_csub_array(fftw_complex *c1, fftw_complex *c2, long length) noexcept { return vq::apply_array<double, vq::csub>(c1, c2, length); }
extern "C" fftw_complex *fftw_cmul_array(fftw_complex *c1, fftw_complex *c2, long length) noexcept { return vq::apply_array<double, vq::cmul>(c1, c2, length); }
extern "C" fftw_complex *fftw_conjg_array(fftw_complex *c, long length) noexcept { return vq::conjg_array(c, length); }
extern "C" void fftw_print(fftw_complex *c, long length) noexcept { vq::complex_print<double>(c, length); }
