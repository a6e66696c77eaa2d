// Printing and files of the matrix family.
//
// Matrix file, native byte order, no padding: ndim (1 byte), ndim sizes (int32), the elements in
// storage order. The pool dump is the object pool's (vqp_pool.hpp) with the policy of
// vqp_matrix.hpp.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "vqp_locale.hpp"
#include "vqp_matrix.hpp"
#include "vqp_tarray_io.hpp"

namespace vq {

template <typename M>
void print_matrix(const M *dm) noexcept
{
  Check_Matrix(dm->dim, dm->ndim);
  const int w = dm->dim[0];
  switch (dm->ndim) {
    case 1:
      array_print2(dm->array, w, 1);
      return;
    case 2:
      array_print2(dm->array, w, dm->dim[1]);
      return;
    case 3:
      array_print3(dm->array, w, dm->dim[1], dm->dim[2]);
      return;
    default:
      break;
  }
  C_Locale_Scope c_locale;
  const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(dm->dim[1]);
  const size_t planes = matrix_count(dm) / plane;
  const ndim_type upper = static_cast<ndim_type>(dm->ndim - 2);
  dim_type sub[3] = {0, 0, 0};
  for (size_t p = 0; p < planes; ++p) {
    Ind_To_Sub(dm->dim + 2, upper, p, sub);
    printf("Plane: ");
    for (int k = 0; k < upper; ++k) {
      printf("%d ", sub[k]);
    }
    printf("\n");
    array_print2(dm->array + p * plane, w, dm->dim[1]);
  }
}

template <typename M>
void print_matrix_part(const M *dm, const dim_type *start, const dim_type *end) noexcept
{
  if (dm->ndim != 3) {
    char name[32];
    snprintf(name, sizeof name, "%s_Print_Part", matrix_traits<M>::name);
    matrix_error<M>("%s does not support dimension other than 3 currently.", name);
  }
  dim_type lo[3];
  dim_type hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = start[i] > 0 ? start[i] : 0;
    const int64_t past = static_cast<int64_t>(end[i]) + 1;
    hi[i] = past < dm->dim[i] ? static_cast<dim_type>(past) : dm->dim[i];
  }
  Sub_To_Ind(dm->dim, 3, lo);
  const size_t width = static_cast<size_t>(dm->dim[0]);
  const size_t plane = width * static_cast<size_t>(dm->dim[1]);
  C_Locale_Scope c_locale;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  for (dim_type z = lo[2]; z < hi[2]; ++z) {
    printf("plane %d\n", z);
    for (dim_type y = lo[1]; y < hi[1]; ++y) {
      const matrix_element<M> *row = dm->array + static_cast<size_t>(z) * plane + static_cast<size_t>(y) * width;
      for (dim_type x = lo[0]; x < hi[0]; ++x) {
        printf(matrix_traits<M>::part_format, print_value(row[x]));
      }
      printf("\n");
    }
    printf("\n");
  }
#pragma GCC diagnostic pop
}

template <typename M>
void write_matrix(const char *filename, const M *dm) noexcept
{
  const size_t count = matrix_count(dm);
  FILE *fp = fopen(filename, "wb+");
  if (fp == nullptr) {
    matrix_error<M>("Unable to open the file %s for writing.", filename);
  }
  const size_t ndim = dm->ndim;
  bool ok = fwrite(&dm->ndim, 1, 1, fp) == 1;
  ok = ok && fwrite(dm->dim, sizeof(dim_type), ndim, fp) == ndim;
  ok = ok && fwrite(dm->array, sizeof(matrix_element<M>), count, fp) == count;
  ok = (fclose(fp) == 0) && ok;
  if (!ok) {
    matrix_error<M>("Unable to write the file %s.", filename);
  }
}

// The file's length is checked against what its head announces before the matrix is made, so a
// forged head cannot make the reader allocate what the file does not hold. Streams without a
// length (pipes) are read and fail when they end early.
template <typename M>
M *read_matrix(const char *filename) noexcept
{
  FILE *fp = fopen(filename, "rb");
  if (fp == nullptr) {
    matrix_error<M>("Unable to open the file %s for reading.", filename);
  }
  M *m = nullptr;
  auto fail = [&]() {
    fclose(fp);
    if (m != nullptr) {
      matrix_pool<M>::kill(m);
    }
    matrix_error<M>("Unable to read the file %s.", filename);
  };
  ndim_type ndim = 0;
  dim_type dim[5] = {0, 0, 0, 0, 0};
  if (fread(&ndim, 1, 1, fp) != 1) {
    fail();
  }
  if (ndim < 1 || ndim > 5) {
    fclose(fp);
    Check_Matrix(dim, ndim);
  }
  if (fread(dim, sizeof(dim_type), ndim, fp) != ndim) {
    fail();
  }
  uint64_t bytes = 0;
  if (!matrix_bytes_fit(dim, ndim, sizeof(matrix_element<M>), &bytes)) {
    fclose(fp);
    matrix_bytes<matrix_element<M>>(dim, ndim);
  }
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) - (1 + sizeof(dim_type) * ndim) < bytes) {
    fail();
  }
  m = make_matrix<M>(dim, ndim);
  if (fread(m->array, 1, bytes, fp) != bytes) {
    fail();
  }
  fclose(fp);
  return m;
}

}  // namespace vq
