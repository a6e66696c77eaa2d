// Fuzz targets over the matrix pool dump reader of the four matrix records and over the matrix
// file reader.
#include "fuzz_targets.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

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

// A matrix read from the file must be what the bytes hold: ndim 1 to 5, sizes of at least 1, and
// the elements that follow the sizes.
template <typename M>
bool read_is_sound(M *(*read)(const char *), void (*kill)(M *), const uint8_t *data, size_t size)
{
  M *m = read(input_path);
  bool sound = m->ndim >= 1 && m->ndim <= 5;
  uint64_t bytes = sizeof(*m->array);
  for (int k = 0; sound && k < m->ndim; ++k) {
    sound = m->dim[k] >= 1 && !__builtin_mul_overflow(bytes, static_cast<uint64_t>(m->dim[k]), &bytes);
  }
  const size_t head = 1 + 4 * static_cast<size_t>(m->ndim);
  sound = sound && data[0] == m->ndim && __builtin_memcmp(m->dim, data + 1, head - 1) == 0 &&
          head + bytes <= size && __builtin_memcmp(m->array, data + head, bytes) == 0;
  kill(m);
  return sound;
}

// Whether the file holds a whole matrix of elem-byte elements: ndim 1 to 5, sizes of at least 1,
// and all the elements after them.
bool holds_matrix(const uint8_t *data, size_t size, size_t elem)
{
  if (size < 1 || data[0] < 1 || data[0] > 5 || size < 1 + 4 * static_cast<size_t>(data[0])) {
    return false;
  }
  uint64_t bytes = elem;
  for (int k = 0; k < data[0]; ++k) {
    int32_t d;
    __builtin_memcpy(&d, data + 1 + 4 * k, 4);
    if (d < 1 || __builtin_mul_overflow(bytes, static_cast<uint64_t>(d), &bytes)) {
      return false;
    }
  }
  return bytes <= size - 1 - 4 * static_cast<size_t>(data[0]);
}

// The reader ends the process on a malformed file. A file that holds a matrix is read here and
// must come back sound; any other is read in a child (one in eight, forks being slow under the
// sanitizers; in the replay only), which must end with status 1 after the library's own message,
// never with a sanitizer report, a signal, or a matrix.
VQ_FUZZ_TARGET(matrix_file)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  if (holds_matrix(data, size, 4)) {
    return read_is_sound(FMatrix_Read, Kill_FMatrix, data, size) ? 0 : -1;
  }
  static unsigned malformed = 0;
  if (!vq_fuzz::may_fork() || malformed++ % 8 != 0) {
    return 0;
  }
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    vq_fuzz::exit_plainly_in_child();
    if (freopen("fuzz-stderr", "w", stderr) == nullptr) {
      _exit(2);
    }
    FMatrix_Read(input_path);
    _exit(2);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 1) {
    return -1;
  }
  std::ifstream in("fuzz-stderr");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool own_message = text.find("\nError in vq_") != std::string::npos &&
                           text.find("Sanitizer") == std::string::npos &&
                           text.find("runtime error") == std::string::npos;
  return own_message ? 0 : -1;
}

}  // namespace
