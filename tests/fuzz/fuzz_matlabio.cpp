#include "fuzz_targets.hpp"

#include <cstdint>
#include <cstring>

#include "vq_matlabio.h"

namespace {

// Bytes per element of the numeric classes, 0 for the others.
size_t class_element_size(int mclass)
{
  static const size_t sizes[16] = {0, 0, 0, 0, 0, 0, 8, 4, 1, 1, 2, 2, 4, 4, 8, 8};
  return mclass >= 0 && mclass < 16 ? sizes[mclass] : 0;
}

}  // namespace

// An accepted variable must be one the views can trust: at most 5 dimensions, a terminated
// name, and for a numeric class exactly the product of the dimensions in elements of the class
// (every byte is read, so that the sanitizer sees a short buffer). A compressed first element ends
// the process by design and is left out.
VQ_FUZZ_TARGET(mat_file)
{
  uint32_t first_type = 0;
  if (size >= 132) {
    memcpy(&first_type, data + 128, 4);
  }
  if (first_type == MI_COMPRESSED) {
    return 0;
  }
  if (!vq_fuzz::write_input("fuzz-input.mat", data, size)) {
    return -1;
  }
  Matlab_Array *mr = New_Matlab_Array();
  const int status = mr_read("fuzz-input.mat", mr);
  int sound = mr->ndim <= 5 && memchr(mr->name, '\0', sizeof mr->name) != nullptr;
  if (status == 0) {
    const size_t element = class_element_size(mr->type);
    if (element > 0) {
      uint64_t n = 1;
      for (uint32_t i = 0; i < mr->ndim; ++i) {
        n *= mr->dim[i];
      }
      const unsigned char *bytes = static_cast<const unsigned char *>(mr->array);
      volatile unsigned char sink = 0;
      for (uint64_t i = 0; i < n * element; ++i) {
        sink = sink ^ bytes[i];
      }
      sound = sound && (n == 0 || bytes != nullptr);
    }
  } else {
    sound = sound && mr->array == nullptr;
  }
  Kill_Matlab_Array(mr);
  return sound ? 0 : -1;
}
