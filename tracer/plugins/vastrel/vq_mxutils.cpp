/*
 * Checks lists of dimension sizes, turns them into element counts and linear indices, and works
 * out how a sliding box covers a matrix. Matrix_Error ends the process, so the code after a check
 * can rely on the tested condition. Matrix_Size runs Check_Matrix before it multiplies, and
 * Get_Area_Part relies on Matrix_Size to reject a bad area. The other functions check less or
 * nothing, so their callers must bring valid sizes. No state is kept between calls.
 */
#include "vq_mxutils.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vqp_checked.hpp"
#include "vqp_error.hpp"

namespace {

constexpr const char *banner = "\nError in vq_mxutils:\n";

}  // namespace

extern "C" void Matrix_Error(const char *msg, const char *arg) noexcept { vq::banner_error(banner, msg, arg); }

extern "C" void Check_Matrix(const dim_type *dim, ndim_type ndim) noexcept
{
  // The warning has to come first because Matrix_Error does not return.
  if (ndim == 0 || ndim > 5) {
    vq_warn(ERROR_DATA_VALUE);
    Matrix_Error("Invalid dimension number", nullptr);
  }
  for (int i = 0; i < ndim; ++i) {
    if (dim[i] < 1) {
      Matrix_Error("Invalid dimension", nullptr);
    }
  }
}

extern "C" size_t Matrix_Size(const dim_type *dim, ndim_type ndim) noexcept
{
  Check_Matrix(dim, ndim);
  // Check_Matrix has left only positive sizes, so the cast to unsigned cannot turn a negative size
  // into a huge factor.
  uint64_t count = 1;
  for (int i = 0; i < ndim; ++i) {
    if (!vq::checked_mul<uint64_t>(count, static_cast<uint64_t>(dim[i]), &count)) {
      Matrix_Error("Invalid dimension", nullptr);
    }
  }
  return count;
}

// Unsigned products: sizes are not validated here, and a wrapped product is the caller's lookout.
extern "C" size_t Matrix_Subsize(const dim_type *dim, ndim_type start, ndim_type end) noexcept
{
  size_t count = 1;
  // The counter is an int because end can be 255, which an 8-bit counter would never pass.
  for (int i = start; i <= end; ++i) {
    count *= static_cast<size_t>(static_cast<unsigned>(dim[i]));
  }
  return count;
}

extern "C" size_t Sub_To_Ind(const dim_type *dim, ndim_type ndim, const dim_type *sub) noexcept
{
  for (int k = ndim - 1; k >= 0; --k) {
    if (sub[k] < 0 || sub[k] >= dim[k]) {
      Matrix_Error("Subscript out of range", nullptr);
    }
  }
  // Without this exit the start value below would be read from sub[-1].
  if (ndim == 0) {
    return 0;
  }
  size_t index = static_cast<size_t>(sub[ndim - 1]);
  // Works from the slowest dimension inwards: with dim {4, 3} and sub {3, 1} the index starts at 1
  // and becomes 1 * 4 + 3 = 7.
  for (int k = ndim - 2; k >= 0; --k) {
    index = index * static_cast<size_t>(dim[k]) + static_cast<size_t>(sub[k]);
  }
  return index;
}

extern "C" void Ind_To_Sub(const dim_type *dim, ndim_type ndim, size_t index, dim_type *sub) noexcept
{
  // A size below 1 leaves no valid index; a product beyond 64 bits is above every index.
  uint64_t count = 1;
  bool empty = false;
  for (int k = 0; k < ndim; ++k) {
    if (dim[k] < 1) {
      empty = true;
    } else if (!vq::checked_mul<uint64_t>(count, static_cast<uint64_t>(dim[k]), &count)) {
      // The saturated count stays put: a later size of 1 keeps it, and a larger one overflows
      // again.
      count = UINT64_MAX;
    }
  }
  if (empty || (count != UINT64_MAX && index >= count)) {
    Matrix_Error("Index out of range: %s", "ind2sub");
  }
  // Peels off the fastest dimension first, the reverse of Sub_To_Ind: index 7 with dim {4, 3}
  // gives 7 % 4 = 3, then 7 / 4 = 1.
  for (int k = 0; k < ndim; ++k) {
    sub[k] = static_cast<dim_type>(index % static_cast<size_t>(dim[k]));
    index /= static_cast<size_t>(dim[k]);
  }
}

extern "C" void Translate_Intdim(const int *idim, dim_type *dim, int ndim) noexcept
{
  for (int i = 0; i < ndim; ++i) {
    dim[i] = idim[i] < 0 ? 0 : idim[i];
  }
}

extern "C" void Print_Dim(const dim_t *dim, ndim_t ndim) noexcept
{
  for (int i = 0; i < ndim; ++i) {
    printf("%d ", dim[i]);
  }
  printf("\n");
}

extern "C" int Compare_Dim(const dim_type *dim1, ndim_type ndim1, const dim_type *dim2, ndim_type ndim2) noexcept
{
  if (ndim1 != ndim2) {
    return 1;
  }
  for (int i = 0; i < ndim1; ++i) {
    if (dim1[i] != dim2[i]) {
      return 2;
    }
  }
  return 0;
}

extern "C" void Matrix_Overlap(const dim_type *dim, const dim_type *bdim, const dim_type *offset, ndim_type ndim,
                               dim_type *op1, dim_type *op2) noexcept
{
  for (int k = 0; k < ndim; ++k) {
    // 64-bit, so that sizes near INT_MAX cannot overflow before the clamping.
    const int64_t d = dim[k];
    const int64_t b = bdim[k];
    const int64_t o = offset[k];
    // With d = 5 and b = 3, position 0 pairs box index 2 with matrix position 0, and the last
    // position, 6, pairs box index 0 with matrix position 4.
    op1[2 * k] = static_cast<dim_type>(b - 1 - o > 0 ? b - 1 - o : 0);
    op1[2 * k + 1] = static_cast<dim_type>(b + d - 2 - o < b - 1 ? b + d - 2 - o : b - 1);
    op2[2 * k] = static_cast<dim_type>(o - b + 1 > 0 ? o - b + 1 : 0);
    op2[2 * k + 1] = static_cast<dim_type>(o < d - 1 ? o : d - 1);
  }
}

extern "C" dim_type *Get_Area_Part(const dim_type *bdim, const dim_type *dim, const dim_type *start, const dim_type *end,
                                   ndim_type ndim) noexcept
{
  dim_type first[5] = {0, 0, 0, 0, 0};
  dim_type extent[5] = {1, 1, 1, 1, 1};
  // More than five dimensions would overrun the fixed arrays, so nothing is filled in and
  // Matrix_Size below ends the process.
  const int n = ndim <= 5 ? ndim : 0;
  for (int k = 0; k < n; ++k) {
    first[k] = start != nullptr ? start[k] : 0;
    const int64_t last = end != nullptr ? end[k] : static_cast<int64_t>(dim[k]) - 1;
    const int64_t size = last - first[k] + 1;
    // An inverted range becomes 0 so that Matrix_Size rejects it.
    extent[k] = size < 1 ? 0 : size > INT_MAX ? INT_MAX : static_cast<dim_type>(size);
  }
  const size_t count = Matrix_Size(extent, ndim);
  dim_type *area = static_cast<dim_type *>(malloc(count * sizeof(dim_type)));
  if (area == nullptr) {
    return nullptr;
  }

  // Covered count per dimension and position, one row of counts per dimension, looked up by the
  // odometer below.
  int64_t *covered[5] = {};
  for (int k = 0; k < n; ++k) {
    covered[k] = static_cast<int64_t *>(malloc(static_cast<size_t>(extent[k]) * sizeof(int64_t)));
    if (covered[k] == nullptr) {
      for (int j = 0; j < k; ++j) {
        free(covered[j]);
      }
      free(area);
      return nullptr;
    }
    for (int64_t i = 0; i < extent[k]; ++i) {
      const int64_t p = first[k] + i;
      const int64_t hi = p < dim[k] - 1 ? p : dim[k] - 1;
      // With dim 5 and box 3, positions 0 to 7 give the counts 1, 2, 3, 3, 3, 2, 1, 0.
      const int64_t lo = p - bdim[k] + 1 > 0 ? p - bdim[k] + 1 : 0;
      covered[k][i] = hi >= lo ? hi - lo + 1 : 0;
    }
  }

  dim_type sub[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    int64_t product = 1;
    // Stopping at 0 also keeps the division below from dividing by zero.
    for (int k = 0; k < n && product > 0; ++k) {
      const int64_t c = covered[k][sub[k]];
      product = c > INT_MAX / product ? INT_MAX : product * c;
    }
    area[i] = static_cast<dim_type>(product);
    // Dimension 0 advances at each step, and a dimension that reaches its extent returns to 0 and
    // carries into the next.
    for (int k = 0; k < n && ++sub[k] == extent[k]; ++k) {
      sub[k] = 0;
    }
  }
  for (int k = 0; k < n; ++k) {
    free(covered[k]);
  }
  return area;
}
