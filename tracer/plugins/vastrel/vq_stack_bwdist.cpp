/*
 * Computes squared distance transforms by running one-dimensional passes along the axes, each pass
 * working on the result of the one before. The exported functions differ in how the first pass
 * loads a voxel (as it is, or turned into background and foreground) and in which passes run. The
 * sizes are checked before a pass starts, and the stack versions share one frame that settles kind
 * and output. Later passes work in place on the output.
 */
#include "vq_stack_bwdist.h"

#include <cstdint>
#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_edt.hpp"
#include "vqp_hugepages.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using namespace vq::edt;

// Sizes in voxels, with lmax the longest side: line buffers of that length serve each axis in
// turn. When empty is set, lmax stays 0 and no pass may run.
struct Volume {
  long w;
  long h;
  long d;
  long lmax;
  bool empty;
};

// sz[2] is read for ndim 3 alone, so the 2D callers may pass two longs; {5, 3} gives w 5, h 3, d 1
// and lmax 5. The voxel count has to fit a signed 64-bit index, otherwise the call ends in
// ERROR_DATA_VALUE.
Volume volume(const long *sz, int ndim)
{
  if (sz == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  Volume v{sz[0], sz[1], ndim == 3 ? sz[2] : 1, 0, false};
  if (v.w < 1 || v.h < 1 || v.d < 1) {
    v.empty = true;
    return v;
  }
  uint64_t n = 0;
  if (!vq::checked_product(&n, v.w, v.h, v.d) || n > static_cast<uint64_t>(INT64_MAX)) {
    vq_error(ERROR_DATA_VALUE);
  }
  v.lmax = v.w > v.h ? v.w : v.h;
  v.lmax = v.lmax > v.d ? v.lmax : v.d;
  return v;
}

void require(const void *p)
{
  if (p == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
}

// Foreground values become far_value, the others 0.
auto float_binariser(uint8_t tag)
{
  // The second test is written as a negation so that NaN, which fails v > 0, becomes foreground
  // with tag 0 and background with a non-zero tag.
  return [tag](float v) { return (tag != 0 ? v > 0.0f : !(v > 0.0f)) ? far_value : 0.0f; };
}

// The float family takes a voxel as a float, foreground when above 0; the 16-bit family takes
// every nonzero voxel as foreground.
struct Float_Foreground {
  // The comparison is made after the conversion to float, so a double of 1e-60 becomes 0 and
  // counts as background, as do NaN and negative values.
  template <typename T>
  float operator()(T v) const
  {
    return static_cast<float>(v) > 0.0f ? far_value : 0.0f;
  }
};

struct U16_Foreground {
  // NaN and negative values differ from 0 and are foreground here, unlike in Float_Foreground.
  template <typename T>
  uint16_t operator()(T v) const
  {
    return v != T{0} ? no_distance : uint16_t{0};
  }
};

// The load for values to be taken as they are: later passes must not binarise again, since that
// would turn computed distances back into far_value.
struct Same {
  template <typename T>
  T operator()(T v) const
  {
    return v;
  }
};
constexpr Same same_float{}, same_u16{};

// The 3D float transform of src (loaded through load) into out; `binary` when load binarises.
template <typename S, typename Load>
void float_3d(const S *src, Load &&load, bool binary, float *out, long *label, const Volume &v, const char *routine)
{
  Scratch<float, float> s(v.lmax, label != nullptr, routine);
  const Lines later = binary ? Lines::nonnegative : Lines::any;
  float_pass<Float_M_Formula>(src, out, label, x_axis(v.w, v.h, v.d), {0, 1}, binary ? Lines::binary : Lines::any,
                              s, load);
  // The pairs follow the linear label index: x from the first pass, then y * w, then z * w * h.
  // With w 10 and h 5, a site at (2, 3, 1) is 2 + 30 + 50 = 82.
  float_pass<Float_M_Formula>(out, out, label, y_axis(v.w, v.h, v.d), {1, v.w}, later, s, same_float);
  float_pass<Float_M_Formula>(out, out, label, z_axis(v.w, v.h, v.d), {1, v.w * v.h}, later, s, same_float);
}

// The 2D float transform of the first w*h values: columns, then rows.
template <typename S, typename Load>
void float_2d(const S *src, Load &&load, bool binary, float *out, long *label, const Volume &v,
              const char *routine)
{
  Scratch<float, double> s(v.lmax, label != nullptr, routine);
  const Lines lines = binary ? Lines::nonnegative : Lines::any;
  // The columns run first here, so the label starts as y and the row pass scales it by w before
  // adding x: site (2, 3) with w 10 becomes 3 * 10 + 2 = 32.
  float_pass<Float_Formula>(src, out, label, y_axis(v.w, v.h, 1), {0, 1}, lines, s, load);
  float_pass<Float_Formula>(out, out, label, x_axis(v.w, v.h, 1), {v.w, 1}, lines, s, same_float);
}

// The 16-bit transform of src (loaded through load) into out: x and y passes, and the z pass
// unless `planes`.
template <typename S, typename Load>
void u16_transform(const S *src, Load &&load, uint16_t *out, const Volume &v, bool pad, bool planes,
                   const char *routine)
{
  Scratch<uint16_t, double> s(v.lmax, false, routine);
  // The x pass has to come first: it alone applies load, and it yields the unsquared distances
  // that the y pass builds on. Leaving out z keeps each plane's result independent of its
  // neighbours.
  u16_pass<false>(src, out, x_axis(v.w, v.h, v.d), true, pad, s, load);
  u16_pass<false>(out, out, y_axis(v.w, v.h, v.d), false, pad, s, same_u16);
  if (!planes) {
    u16_pass<true>(out, out, z_axis(v.w, v.h, v.d), false, pad, s, same_u16);
  }
}

// The output stack: new (with huge pages advised) when none is given, else checked.
Stack *output_stack(const Stack *in, Stack *out, int kind)
{
  if (out == nullptr) {
    out = Make_Stack(kind, in->width, in->height, in->depth);
    // kind doubles as the bytes per voxel: a GREY16 stack of 100 by 100 by 10 gives 200000 bytes.
    vq::advise_huge_pages(out->array, static_cast<size_t>(kind) * static_cast<size_t>(in->width) *
                                          static_cast<size_t>(in->height) * static_cast<size_t>(in->depth));
    return out;
  }
  if (out->kind != kind || out->width != in->width || out->height != in->height || out->depth != in->depth) {
    vq_error(ERROR_DATA_COMPTB);
  }
  return out;
}

// The frame of the stack forms: in's kind is dispatched on (COLOR and unknown kinds:
// ERROR_DATA_TYPE) before out is made or checked, then body.template operator()<T>(voxels of in,
// out, volume) runs unless the stack is empty.
template <typename Body>
Stack *stack_form(const Stack *in, Stack *out, int kind, Body &&body)
{
  require(in);
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(in->kind, [&]<typename T>() {
    out = output_stack(in, out, kind);
    const long sz[3] = {in->width, in->height, in->depth};
    const Volume v = volume(sz, 3);
    if (!v.empty) {
      body.template operator()<T>(reinterpret_cast<const T *>(in->array), out, v);
    }
  });
  return out;
}

}  // namespace

extern "C" float *dt1d(const float *f, long *label, long n) noexcept
{
  if (n < 1) {
    return nullptr;
  }
  require(f);
  float *d = static_cast<float *>(Guarded_Malloc(sizeof(float) * static_cast<size_t>(n), "dt1d"));
  long *v = static_cast<long *>(Guarded_Malloc(sizeof(long) * static_cast<size_t>(n + 1), "dt1d"));
  double *z = static_cast<double *>(Guarded_Malloc(sizeof(double) * static_cast<size_t>(n + 1), "dt1d"));
  // f = {0, 5, 100} gives d = {0, 1, 4}: at q = 2 the candidates are 4 + 0, 1 + 5 and 0 + 100, so
  // p = 0 wins. The square is formed in long before it is rounded to float.
  lower_envelope<Float_Formula>(f, 0, n, n, v, z, [&](long q, long p) {
    d[q] = static_cast<float>((q - p) * (q - p)) + f[p];
    if (label != nullptr) {
      label[q] = p;
    }
  });
  free(v);
  free(z);
  return d;
}

extern "C" void dt2d(float *data, long *label, const long *sz) noexcept
{
  // The data pointer is checked after the sizes, so a null data passes when a size is below 1.
  const Volume v = volume(sz, 2);
  if (!v.empty) {
    require(data);
    float_2d(data, same_float, false, data, label, v, "dt2d");
  }
}

extern "C" void dt3d(float *data, long *label, const long *sz) noexcept
{
  const Volume v = volume(sz, 3);
  if (!v.empty) {
    require(data);
    float_3d(data, same_float, false, data, label, v, "dt3d");
  }
}

extern "C" void dt2d_binary(float *data, long *label, const long *sz, uint8_t tag) noexcept
{
  const Volume v = volume(sz, 2);
  if (!v.empty) {
    require(data);
    float_2d(data, float_binariser(tag), true, data, label, v, "dt2d_binary");
  }
}

extern "C" void dt3d_binary(float *data, long *label, const long *sz, uint8_t tag) noexcept
{
  const Volume v = volume(sz, 3);
  if (!v.empty) {
    require(data);
    float_3d(data, float_binariser(tag), true, data, label, v, "dt3d_binary");
  }
}

extern "C" Stack *Stack_Bwdist_L(const Stack *in, Stack *out, long *label) noexcept
{
  return stack_form(in, out, FLOAT32, [&]<typename T>(const T *src, Stack *dst, const Volume &v) {
    float_3d(src, Float_Foreground{}, true, reinterpret_cast<float *>(dst->array), label, v, "Stack_Bwdist_L");
  });
}

extern "C" Stack *Stack_Bwdist_L_P(const Stack *in, Stack *out, long *label) noexcept
{
  return stack_form(in, out, FLOAT32, [&]<typename T>(const T *src, Stack *dst, const Volume &v) {
    float *values = reinterpret_cast<float *>(dst->array);
    const long plane = v.w * v.h;
    // The 2D transform covers the first plane alone; for 4 by 3 by 2 voxels this loop fills
    // entries 12 to 23 with the converted input.
    for (long i = plane; i < plane * v.d; ++i) {
      values[i] = static_cast<float>(src[i]);
    }
    float_2d(src, Float_Foreground{}, true, values, label, v, "Stack_Bwdist_L_P");
  });
}

namespace {

// The in-place 16-bit forms.
template <typename Load>
void u16_in_place(uint16_t *data, const long *sz, int pad, Load &&load, bool planes, const char *routine)
{
  const Volume v = volume(sz, 3);
  if (!v.empty) {
    require(data);
    u16_transform(data, load, data, v, pad != 0, planes, routine);
  }
}

Stack *stack_u16(const Stack *in, Stack *out, int pad, bool planes, const char *routine)
{
  return stack_form(in, out, GREY16, [&]<typename T>(const T *src, Stack *dst, const Volume &v) {
    // The stack forms pass their pad inverted: pad 0 is padding on.
    u16_transform(src, U16_Foreground{}, reinterpret_cast<uint16_t *>(dst->array), v, pad == 0, planes, routine);
  });
}

}  // namespace

extern "C" void dt3d_mu16(uint16_t *data, const long *sz, int pad) noexcept
{
  u16_in_place(data, sz, pad, same_u16, false, "dt3d_mu16");
}

extern "C" void dt3d_mu16_p(uint16_t *data, const long *sz, int pad) noexcept
{
  u16_in_place(data, sz, pad, same_u16, true, "dt3d_mu16_p");
}

extern "C" void dt3d_binary_mu16(uint16_t *data, const long *sz, int pad) noexcept
{
  // A value of 7 is loaded as no_distance, so data need not be prepared as it must be for
  // dt3d_mu16.
  u16_in_place(data, sz, pad, U16_Foreground{}, false, "dt3d_binary_mu16");
}

extern "C" void dt3d_binary_mu16_p(uint16_t *data, const long *sz, int pad) noexcept
{
  u16_in_place(data, sz, pad, U16_Foreground{}, true, "dt3d_binary_mu16_p");
}

extern "C" Stack *Stack_Bwdist_L_U16(const Stack *in, Stack *out, int pad) noexcept
{
  return stack_u16(in, out, pad, false, "Stack_Bwdist_L_U16");
}

extern "C" Stack *Stack_Bwdist_L_U16P(const Stack *in, Stack *out, int pad) noexcept
{
  return stack_u16(in, out, pad, true, "Stack_Bwdist_L_U16P");
}
