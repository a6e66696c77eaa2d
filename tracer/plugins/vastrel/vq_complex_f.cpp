/*
 * Exports the single-precision complex operations under C names, forwarding to the templates of
 * vqp_complex.hpp that also serve the double version. A new operation here needs its double
 * counterpart to keep the two sets alike.
 */
#include "vq_complex_f.h"

#include "vqp_complex.hpp"

extern "C" void fftwf_cadd(float *c1, const float *c2) noexcept { vq::cadd(c1, c2); }
extern "C" void fftwf_csub(float *c1, const float *c2) noexcept { vq::csub(c1, c2); }
extern "C" void fftwf_cmul(float *c1, const float *c2) noexcept { vq::cmul(c1, c2); }
extern "C" void fftwf_conjg(float *c) noexcept { vq::conjg(c); }
// The element type is spelled out as float together with the operation; it has to match the pair
// type in the signature.
extern "C" fftwf_complex *fftwf_cadd_array(fftwf_complex *c1, fftwf_complex *c2, long length) noexcept { return vq::apply_array<float, vq::cadd>(c1, c2, length); }
extern "C" fftwf_complex *fftwf_csub_array(fftwf_complex *c1, fftwf_complex *c2, long length) noexcept { return vq::apply_array<float, vq::csub>(c1, c2, length); }
extern "C" fftwf_complex *fftwf_cmul_array(fftwf_complex *c1, fftwf_complex *c2, long length) noexcept { return vq::apply_array<float, vq::cmul>(c1, c2, length); }
extern "C" fftwf_complex *fftwf_conjg_array(fftwf_complex *c, long length) noexcept { return vq::conjg_array(c, length); }
extern "C" void fftwf_print(fftwf_complex *c, long length) noexcept { vq::complex_print<float>(c, length); }
