/*
 * Gives C callers the double-precision buffer helpers by instantiating the templates of
 * vqp_complex.hpp; only the last size is halved, because the spectrum of real input is
 * conjugate-symmetric and its other half is redundant.
 */
#include "vq_fftw.h"

#include "vqp_complex.hpp"

// Both nx = 4 and nx = 5 give 3 values.
extern "C" fftw_complex *fftw_malloc_r2c_1d(int nx) noexcept { return vq::malloc_complex<double>(nx / 2 + 1); }
extern "C" fftw_complex *fftw_malloc_r2c_2d(int nx, int ny) noexcept { return vq::malloc_complex<double>(nx, ny / 2 + 1); }
extern "C" fftw_complex *fftw_malloc_r2c_3d(int nx, int ny, int nz) noexcept { return vq::malloc_complex<double>(nx, ny, nz / 2 + 1); }
extern "C" fftw_comp *fftw_complex_comp(fftw_complex *array, long length, int comp) noexcept { return vq::complex_comp<double>(array, length, comp); }
extern "C" void fftw_pack_c2r_result(double *in, int nlast, int nbefore) noexcept { vq::pack_c2r_result(in, nlast, nbefore); }
extern "C" void fftw_complete_2d(fftw_complex *array, int nx, int ny) noexcept { vq::complete_2d(array, nx, ny); }
