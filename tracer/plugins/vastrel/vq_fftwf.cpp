/*
 * Instantiates the same templates for float; the allocators and the component reader name the type
 * explicitly, while packing and mirroring deduce it from the array pointer.
 */
#include "vq_fftwf.h"

#include "vqp_complex.hpp"

extern "C" fftwf_complex *fftwf_malloc_r2c_1d(int nx) noexcept { return vq::malloc_complex<float>(nx / 2 + 1); }
// The slower size stays whole: 4 x 6 reals need 4 * (6/2 + 1) = 16 values.
extern "C" fftwf_complex *fftwf_malloc_r2c_2d(int nx, int ny) noexcept { return vq::malloc_complex<float>(nx, ny / 2 + 1); }
extern "C" fftwf_complex *fftwf_malloc_r2c_3d(int nx, int ny, int nz) noexcept { return vq::malloc_complex<float>(nx, ny, nz / 2 + 1); }
extern "C" fftwf_comp *fftwf_complex_comp(fftwf_complex *array, long length, int comp) noexcept { return vq::complex_comp<float>(array, length, comp); }
extern "C" void fftwf_pack_c2r_result(float *in, int nlast, int nbefore) noexcept { vq::pack_c2r_result(in, nlast, nbefore); }
extern "C" void fftwf_complete_2d(fftwf_complex *array, int nx, int ny) noexcept { vq::complete_2d(array, nx, ny); }
