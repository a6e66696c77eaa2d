// The N-dimensional matrix family: one traits struct per record type (FMatrix, DMatrix, IMatrix,
// U8Matrix) and the templates of the record, its pool and its construction. The exported names
// are one-line wrappers in vq_fmatrix.cpp and its siblings; element work calls the typed-array
// templates of the same element type.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vq_dmatrix.h"
#include "vq_fmatrix.h"
#include "vq_imatrix.h"
#include "vq_mxutils.h"
#include "vq_u8matrix.h"

// The matrix constructors take their sizes in the variable arguments after an 8-bit ndim. The
// standard leaves va_start after a parameter that undergoes promotion undefined; the calling
// conventions this library is built for (x86-64 and AArch64, GCC and clang) pass it as any other
// and start the list after it. clang says so with -Wvarargs: quietened here, where it is meant.
#define VQ_VA_START_AFTER_NDIM(ap, ndim)                                                           \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wvarargs\"") va_start(ap, ndim); \
  _Pragma("GCC diagnostic pop")
#include "vqp_checked.hpp"
#include "vqp_error.hpp"
#include "vqp_pool.hpp"
#include "vqp_tarray_promote.hpp"

namespace vq {

template <typename M>
struct matrix_traits;

// name: the record's name, used in labels and messages; error_banner: the module's reporter.
#define VQ_MATRIX_NAMES(R, module)                                       \
  static constexpr const char *name = #R;                                \
  static constexpr const char *error_banner = "\nError in " module ":\n"; \
  static constexpr const char *make_label = "Make_" #R;                  \
  static constexpr const char *adopt_label = "Copy_" #R;                 \
  static constexpr const char *new_label = "NEW_OBJECT(" #R ")";         \
  static constexpr const char *copy_label = "COPY_OBJECT(" #R ")";       \
  static constexpr const char *pack_label = "PACK_OBJECT(" #R ")";       \
  static constexpr const char *load_label = "LOAD_OBJECT(" #R ")";       \
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(" #R ")";

// part_format: element format of the part printer (it sees the promoted value).
// from_double (only members with a converting wrapper): a double stored as an element.
template <>
struct matrix_traits<FMatrix> {
  using element = float;
  VQ_MATRIX_NAMES(FMatrix, "vq_fmatrix")
  static constexpr const char *part_format = "%.3f ";
  static float from_double(double v) noexcept { return static_cast<float>(v); }
};

template <>
struct matrix_traits<DMatrix> {
  using element = double;
  VQ_MATRIX_NAMES(DMatrix, "vq_dmatrix")
  static constexpr const char *part_format = "%.3f ";
};

template <>
struct matrix_traits<IMatrix> {
  using element = int;
  VQ_MATRIX_NAMES(IMatrix, "vq_imatrix")
  static constexpr const char *part_format = "%d ";
  // v + 0.5 truncated toward zero: -1.7 gives -1, 2.5 gives 3.
  static int from_double(double v) noexcept { return store_real<int>(v + 0.5); }
};

template <>
struct matrix_traits<U8Matrix> {
  using element = vq_uint8;
  VQ_MATRIX_NAMES(U8Matrix, "vq_u8matrix")
  static constexpr const char *part_format = "%u ";
};

#undef VQ_MATRIX_NAMES

template <typename M>
using matrix_element = typename matrix_traits<M>::element;

// Ends the process through the member's reporter: its banner, fmt with arg, a newline.
template <typename M>
[[noreturn]] void matrix_error(const char *fmt, const char *arg) noexcept
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  banner_error(matrix_traits<M>::error_banner, fmt, arg);
#pragma GCC diagnostic pop
}

// Byte size of ndim sizes of elem-byte elements; false for an invalid list or a size beyond
// 64 bits. Nothing is reported.
inline bool matrix_bytes_fit(const dim_type *dim, int ndim, size_t elem, uint64_t *bytes) noexcept
{
  if (ndim < 1 || ndim > 5) {
    return false;
  }
  uint64_t n = elem;
  for (int i = 0; i < ndim; ++i) {
    if (dim[i] < 1 || !checked_mul<uint64_t>(n, static_cast<uint64_t>(dim[i]), &n)) {
      return false;
    }
  }
  *bytes = n;
  return true;
}

// Byte size of a matrix of those sizes; invalid or impossible sizes end the process.
template <typename T>
size_t matrix_bytes(const dim_type *dim, ndim_type ndim) noexcept
{
  const uint64_t count = Matrix_Size(dim, ndim);
  uint64_t bytes = 0;
  if (!checked_mul<uint64_t>(count, sizeof(T), &bytes)) {
    Matrix_Error("Invalid dimension", nullptr);
  }
  return bytes;
}

template <typename M>
size_t matrix_count(const M *m) noexcept
{
  return Matrix_Size(m->dim, m->ndim);
}

// The dump's head is the record's first 24 bytes: ndim, three zero bytes, the five sizes.
template <typename M>
struct matrix_pool_policy {
  using record = M;
  using T = matrix_element<M>;
  using traits = matrix_traits<M>;
  static_assert(sizeof(M) == 32 && offsetof(M, dim) == 4 && offsetof(M, array) == 24);
  static constexpr const char *new_label = traits::new_label;
  static constexpr const char *copy_label = traits::copy_label;
  static constexpr const char *pack_label = traits::pack_label;
  static constexpr const char *load_label = traits::load_label;
  static constexpr const char *asize_label = traits::asize_label;
  static constexpr size_t head_size = 24;
  static constexpr bool make_from_free_list = true;

  static size_t asize(const M *r) noexcept
  {
    uint64_t bytes = 0;
    return matrix_bytes_fit(r->dim, r->ndim, sizeof(T), &bytes) ? bytes : 0;
  }
  static void set_default(M *r) noexcept
  {
    r->ndim = 0;
    r->array = nullptr;
  }
  static void *data(const M *r) noexcept { return r->array; }
  static void set_data(M *r, void *p) noexcept { r->array = static_cast<T *>(p); }
  static void save_head(const M *r, unsigned char *head) noexcept
  {
    head[0] = r->ndim;
    memcpy(head + offsetof(M, dim), r->dim, sizeof r->dim);
  }
  static bool load_head(M *r, const unsigned char *head) noexcept
  {
    r->ndim = head[0];
    memcpy(r->dim, head + offsetof(M, dim), sizeof r->dim);
    uint64_t bytes = 0;
    return matrix_bytes_fit(r->dim, r->ndim, sizeof(T), &bytes);
  }
};

template <typename M>
using matrix_pool = object_pool<matrix_pool_policy<M>>;

template <typename M>
M *make_matrix(const dim_type *dim, ndim_type ndim) noexcept
{
  const size_t bytes = matrix_bytes<matrix_element<M>>(dim, ndim);
  M *m = matrix_pool<M>::take(bytes, matrix_traits<M>::make_label);
  m->ndim = ndim;
  memcpy(m->dim, dim, ndim * sizeof(dim_type));
  return m;
}

template <typename M>
M *make_3d_matrix(dim_type width, dim_type height, dim_type depth) noexcept
{
  const dim_type dim[3] = {width, height, depth};
  return make_matrix<M>(dim, 3);
}

template <typename M>
void matrix_copy(M *des, const M *src) noexcept
{
  memmove(des->array, src->array, matrix_count(src) * sizeof(matrix_element<M>));
}

template <typename M>
void matrix_set_zero(M *dm) noexcept
{
  memset(dm->array, 0, matrix_count(dm) * sizeof(matrix_element<M>));
}

template <typename M>
M *constant_matrix(const dim_type *dim, ndim_type ndim, matrix_element<M> value) noexcept
{
  M *m = make_matrix<M>(dim, ndim);
  const size_t n = matrix_count(m);
  for (size_t i = 0; i < n; ++i) {
    m->array[i] = value;
  }
  return m;
}

// Linear-index stride of each dimension: the product of the sizes below it.
inline void matrix_strides(const dim_type *dim, int ndim, size_t *stride) noexcept
{
  size_t s = 1;
  for (int k = 0; k < ndim; ++k) {
    stride[k] = s;
    s *= static_cast<size_t>(dim[k]);
  }
}

/*
  Walks the rows of a box of extent[k] subscripts in each dimension k < ndim (a row being the
  extent[0] elements along dimension 0), in storage order: dimension 1 fastest, then 2, and so on.
  Two running linear indices a and b follow the rows in two matrices of strides sa and sb: a
  carry into dimension k steps them by one stride of k after rewinding the dimensions below, so
  no subscript is converted inside the walk. row(a, b, sub) receives the box subscripts of the
  row (sub[0] is 0).
*/
template <typename Row>
void for_each_box_row(int ndim, const size_t *extent, size_t a, const size_t *sa, size_t b, const size_t *sb,
                      Row &&row) noexcept
{
  size_t sub[5] = {0, 0, 0, 0, 0};
  for (;;) {
    row(a, b, static_cast<const size_t *>(sub));
    int k = 1;
    for (; k < ndim; ++k) {
      if (++sub[k] < extent[k]) {
        a += sa[k];
        b += sb[k];
        break;
      }
      sub[k] = 0;
      a -= (extent[k] - 1) * sa[k];
      b -= (extent[k] - 1) * sb[k];
    }
    if (k >= ndim) {
      return;
    }
  }
}

template <typename M>
M *crop_matrix(const M *dm, const int *offset, const dim_type *dim, M *out) noexcept
{
  const int n = dm->ndim;
  bool trivial = true;
  for (int i = 0; i < n; ++i) {
    trivial = trivial && offset[i] == 0 && dim[i] == dm->dim[i];
  }
  if (out == nullptr) {
    out = make_matrix<M>(dim, dm->ndim);
  }
  if (trivial) {
    matrix_copy(out, dm);
    return out;
  }
  matrix_set_zero(out);

  // The overlap in the source's and the output's subscripts, in 64 bits.
  size_t extent[5] = {1, 1, 1, 1, 1};
  size_t src_at = 0;
  size_t dst_at = 0;
  size_t ss[5] = {};
  size_t ds[5] = {};
  matrix_strides(dm->dim, n, ss);
  matrix_strides(dim, n, ds);
  for (int i = 0; i < n; ++i) {
    const int64_t off = offset[i];
    const int64_t src_lo = off > 0 ? off : 0;
    const int64_t src_hi = dm->dim[i] - 1 < off + dim[i] - 1 ? dm->dim[i] - 1 : off + dim[i] - 1;
    if (src_hi < src_lo) {
      return out;
    }
    extent[i] = static_cast<size_t>(src_hi - src_lo + 1);
    src_at += static_cast<size_t>(src_lo) * ss[i];
    dst_at += static_cast<size_t>(src_lo - off) * ds[i];
  }
  const size_t row_bytes = extent[0] * sizeof(matrix_element<M>);
  for_each_box_row(n, extent, src_at, ss, dst_at, ds, [&](size_t a, size_t b, const size_t *) {
    memmove(out->array + b, dm->array + a, row_bytes);
  });
  return out;
}

template <typename M>
void matrix_copy_block(M *des, const dim_type *des_offset, const M *src, const dim_type *src_offset) noexcept
{
  const size_t src_at = Sub_To_Ind(src->dim, src->ndim, src_offset);
  const size_t des_at = Sub_To_Ind(des->dim, des->ndim, des_offset);
  const int n = src->ndim;
  size_t extent[5] = {1, 1, 1, 1, 1};
  for (int i = 0; i < n; ++i) {
    extent[i] = static_cast<size_t>(src->dim[i] - src_offset[i]);
  }
  size_t ss[5] = {};
  size_t ds[5] = {};
  matrix_strides(src->dim, n, ss);
  matrix_strides(des->dim, n, ds);
  const size_t row_bytes = extent[0] * sizeof(matrix_element<M>);
  for_each_box_row(n, extent, src_at, ss, des_at, ds, [&](size_t a, size_t b, const size_t *) {
    memmove(des->array + b, src->array + a, row_bytes);
  });
}

// Reads the ndim sizes that follow ndim in a wrapper's variable arguments; an invalid ndim ends
// the process before anything is read.
inline void read_matrix_sizes(ndim_type ndim, va_list ap, dim_type *dim) noexcept
{
  if (ndim < 1 || ndim > 5) {
    Check_Matrix(dim, ndim);
  }
  for (int i = 0; i < ndim; ++i) {
    dim[i] = va_arg(ap, int);
  }
}

template <typename M>
M *adopt_array(matrix_element<M> *array, ndim_type ndim, va_list ap) noexcept
{
  dim_type dim[5] = {0, 0, 0, 0, 0};
  read_matrix_sizes(ndim, ap, dim);
  const size_t bytes = matrix_bytes<matrix_element<M>>(dim, ndim);
  M *m = matrix_pool<M>::adopt(array, bytes, matrix_traits<M>::adopt_label);
  m->ndim = ndim;
  memcpy(m->dim, dim, sizeof dim);
  return m;
}

template <typename M>
M *convert_darray(const double *array, ndim_type ndim, va_list ap) noexcept
{
  using T = matrix_element<M>;
  dim_type dim[5] = {0, 0, 0, 0, 0};
  read_matrix_sizes(ndim, ap, dim);
  const size_t bytes = matrix_bytes<T>(dim, ndim);
  T *buffer = static_cast<T *>(malloc(bytes));
  if (buffer == nullptr) {
    return nullptr;
  }
  const size_t n = bytes / sizeof(T);
  for (size_t i = 0; i < n; ++i) {
    buffer[i] = matrix_traits<M>::from_double(array[i]);
  }
  M *m = matrix_pool<M>::adopt(buffer, bytes, matrix_traits<M>::adopt_label);
  m->ndim = ndim;
  memcpy(m->dim, dim, sizeof dim);
  return m;
}

template <typename M>
M view_array(matrix_element<M> *array, ndim_type ndim, va_list ap) noexcept
{
  M m;
  memset(static_cast<void *>(&m), 0, sizeof m);
  m.ndim = ndim;
  for (int i = 0; i < ndim && i < 5; ++i) {
    m.dim[i] = va_arg(ap, int);
  }
  m.array = array;
  return m;
}

}  // namespace vq
