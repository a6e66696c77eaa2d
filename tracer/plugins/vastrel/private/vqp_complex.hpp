// Complex arithmetic and FFT buffers, written once for the double (fftw_) and float (fftwf_)
// twins. A complex value is T[2]: real part, imaginary part.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_complex.h"
#include "vq_complex_f.h"
#include "vqp_checked.hpp"
#include "vqp_locale.hpp"

namespace vq {

template <typename T>
using complex_t = T[2];

template <typename T>
struct fftw_traits;

template <>
struct fftw_traits<double> {
  using complex = fftw_complex;
  using comp = fftw_comp;
  static constexpr const char *unsupported_comp = "fftw_complex_comp: Unsupported component type.";
};

template <>
struct fftw_traits<float> {
  using complex = fftwf_complex;
  using comp = fftwf_comp;
  static constexpr const char *unsupported_comp = "fftwf_complex_comp: Unsupported component type.";
};

template <typename T>
void cadd(T *c1, const T *c2) noexcept
{
  c1[0] += c2[0];
  c1[1] += c2[1];
}

template <typename T>
void csub(T *c1, const T *c2) noexcept
{
  c1[0] -= c2[0];
  c1[1] -= c2[1];
}

// Both operands are read before c1 is written, so c2 may alias c1.
template <typename T>
void cmul(T *c1, const T *c2) noexcept
{
  const T a = c1[0], b = c1[1], c = c2[0], d = c2[1];
  c1[0] = a * c - b * d;
  c1[1] = a * d + b * c;
}

template <typename T>
void conjg(T *c) noexcept
{
  c[1] = -c[1];
}

template <typename T, void (*Op)(T *, const T *)>
complex_t<T> *apply_array(complex_t<T> *c1, const complex_t<T> *c2, long length) noexcept
{
  for (long i = 0; i < length; ++i) {
    Op(c1[i], c2[i]);
  }
  return c1;
}

template <typename T>
complex_t<T> *conjg_array(complex_t<T> *c, long length) noexcept
{
  for (long i = 0; i < length; ++i) {
    conjg(c[i]);
  }
  return c;
}

template <typename T>
void complex_print(const complex_t<T> *c, long length) noexcept
{
  C_Locale_Scope c_locale;
  for (long i = 0; i < length; ++i) {
    const double re = c[i][0], im = c[i][1];
    if (im == 0) {
      printf("%f ", re);
    } else if (im < 0) {
      printf("%.4f-%.4fi ", re, std::fabs(im));
    } else {
      printf("%.4f+%.4fi ", re, im);
    }
  }
  printf("\n");
}

// malloc of the product of the counts in complex values; null for a negative count, a byte size
// beyond 64 bits or exhausted memory.
template <typename T, typename... Counts>
complex_t<T> *malloc_complex(Counts... counts) noexcept
{
  uint64_t bytes = 0;
  if (!checked_product(&bytes, static_cast<int64_t>(counts)..., static_cast<int64_t>(sizeof(complex_t<T>)))) {
    return nullptr;
  }
  return static_cast<complex_t<T> *>(malloc(static_cast<size_t>(bytes)));
}

// Component 0 real parts, 1 imaginary parts, 2 moduli sqrt(re^2 + im^2); any other component
// reports it and gives zeros. Null when memory runs out.
template <typename T>
T *complex_comp(const complex_t<T> *array, long length, int comp) noexcept
{
  const int64_t n = length > 0 ? length : 0;
  uint64_t bytes = 0;
  if (!checked_product(&bytes, n, static_cast<int64_t>(sizeof(T)))) {
    return nullptr;
  }
  T *out = static_cast<T *>(malloc(static_cast<size_t>(bytes)));
  if (out == nullptr) {
    return nullptr;
  }
  switch (comp) {
    case 0:
    case 1:
      for (int64_t i = 0; i < n; ++i) {
        out[i] = array[i][comp];
      }
      break;
    case 2:
      for (int64_t i = 0; i < n; ++i) {
        const T re = array[i][0], im = array[i][1];
        out[i] = std::sqrt(re * re + im * im);
      }
      break;
    default:
      fputs(fftw_traits<T>::unsupported_comp, stderr);
      memset(out, 0, static_cast<size_t>(bytes));
      break;
  }
  return out;
}

// Rows of nlast reals padded to 2(nlast/2 + 1) are moved together, row 0 staying in place.
template <typename T>
void pack_c2r_result(T *in, int nlast, int nbefore) noexcept
{
  if (nlast <= 0) {
    return;
  }
  const int64_t padded = 2 * (static_cast<int64_t>(nlast) / 2 + 1);
  for (int64_t r = 1; r < nbefore; ++r) {
    memmove(in + r * nlast, in + r * padded, static_cast<size_t>(nlast) * sizeof(T));
  }
}

// The mirror copy in its order-dependent form: later copies may read what earlier ones wrote.
// Copies whose source or destination falls outside the n = nx ny elements are skipped.
template <typename T>
void complete_2d(complex_t<T> *array, int nx, int ny) noexcept
{
  const int64_t n = static_cast<int64_t>(nx) * ny;
  for (int64_t i = 1; i < ny; ++i) {
    for (int64_t j = 1; j < nx; ++j) {
      const int64_t s = ny + (i - 1) * nx + j;
      const int64_t d = n - s;
      if (s < n && d >= 0) {
        array[d][0] = array[s][0];
        array[d][1] = array[s][1];
      }
    }
  }
}

}  // namespace vq
