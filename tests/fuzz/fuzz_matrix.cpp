// Fuzz target over the matrix pool dump reader of the four matrix records.
#include "fuzz_targets.hpp"

#include <cstdint>

#include "vq_dmatrix.h"
#include "vq_fmatrix.h"
#include "vq_imatrix.h"
#include "vq_u8matrix.h"

namespace {

constexpr const char *input_path = "fuzz-input";

// A record that comes back must be exactly what the bytes hold: ndim 1 to 5, sizes of at least 1,
// an element count whose bytes are the whole rest of the file, and the elements themselves.
template <typename M>
bool load_is_sound(M *(*load)(const char *), void (*kill)(M *), int (*usage)(), const uint8_t *data, size_t size)
{
  const int before = usage();
  M *m = load(input_path);
  if (m == nullptr) {
    return usage() == before;
  }
  bool sound = m->ndim >= 1 && m->ndim <= 5 && size >= 32;
  uint64_t bytes = sizeof(*m->array);
  for (int k = 0; sound && k < m->ndim; ++k) {
    sound = m->dim[k] >= 1 && !__builtin_mul_overflow(bytes, static_cast<uint64_t>(m->dim[k]), &bytes);
  }
  sound = sound && bytes == size - 32 && __builtin_memcmp(m->array, data + 32, bytes) == 0;
  kill(m);
  return sound && usage() == before;
}

VQ_FUZZ_TARGET(matrix_dump)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  const bool sound = load_is_sound(Load_FMatrix, Kill_FMatrix, FMatrix_Usage, data, size) &&
                     load_is_sound(Load_DMatrix, Kill_DMatrix, DMatrix_Usage, data, size) &&
                     load_is_sound(Load_IMatrix, Kill_IMatrix, IMatrix_Usage, data, size) &&
                     load_is_sound(Load_U8Matrix, Kill_U8Matrix, U8Matrix_Usage, data, size);
  return sound ? 0 : -1;
}

}  // namespace
