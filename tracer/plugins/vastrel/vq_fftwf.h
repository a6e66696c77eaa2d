/* Buffers in the layout of FFTW's single-precision real-to-complex transforms, without needing
   FFTW: the last (fastest) dimension of n reals becomes n/2 + 1 complex values (integer division);
   in place, each row of n reals is padded to 2(n/2 + 1) reals. Buffers come from malloc and are released by the
   caller with free. The float twin of vq_fftw.h. */
#ifndef VQ_FFTWF_H
#define VQ_FFTWF_H

#include "vq_common.h"
#include "vq_complex_f.h"

VQ_EXTERN_C_BEGIN

/* New uninitialised buffers of nx/2 + 1, nx (ny/2 + 1) and nx ny (nz/2 + 1) complex values, the
   sizes computed in 64 bits. Null when a count is negative, the byte size does not fit in 64 bits
   or memory runs out. */
VQ_API fftwf_complex *fftwf_malloc_r2c_1d(int nx) VQ_NOEXCEPT;
VQ_API fftwf_complex *fftwf_malloc_r2c_2d(int nx, int ny) VQ_NOEXCEPT;
VQ_API fftwf_complex *fftwf_malloc_r2c_3d(int nx, int ny, int nz) VQ_NOEXCEPT;

/* A new array (malloc) of length values: comp 0 the real parts, 1 the imaginary parts, 2 the
   moduli sqrt(re^2 + im^2). Another comp writes "fftwf_complex_comp: Unsupported component type."
   (no newline) to standard error and returns the array filled with zeros. Null when memory runs
   out. */
VQ_API fftwf_comp *fftwf_complex_comp(fftwf_complex *array, long length, int comp) VQ_NOEXCEPT;

/* Removes the row padding of an in-place complex-to-real result of nbefore rows of nlast reals:
   row r (r = 1 .. nbefore - 1, in order) moves from offset r 2(nlast/2 + 1) to offset r nlast,
   offsets in 64 bits. Afterwards the first nbefore nlast values are the unpadded result. */
VQ_API void fftwf_pack_c2r_result(float *in, int nlast, int nbefore) VQ_NOEXCEPT;

/* Mirror copy over an array of n = nx ny complex values: for i = 1 .. ny - 1 and, inside,
   j = 1 .. nx - 1, element s = ny + (i - 1) nx + j is copied unchanged (no conjugation) to
   element n - s, in increasing order of s, so a later copy may read what an earlier one wrote.
   A copy whose source or destination lies outside the n elements (possible only when ny > nx) is
   skipped instead of reading or writing outside the array. */
VQ_API void fftwf_complete_2d(fftwf_complex *array, int nx, int ny) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
