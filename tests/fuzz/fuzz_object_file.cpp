// Fuzz target over the voxel-object file reader.
#include "fuzz_targets.hpp"

#include <cstdint>
#include <cstring>

#include "vq_object_3d.h"

namespace {

constexpr const char *input_path = "fuzz-input";

}  // namespace

// An object comes back exactly when the file is a 24-byte head whose L equals 12 x size followed
// by exactly L bytes, and it then holds what the bytes say; a refused file keeps no object.
VQ_FUZZ_TARGET(object_file)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  const int usage = Object_3d_Usage();
  Object_3d *obj = Load_Object_3d(input_path);
  uint64_t head[2] = {0, 0};
  int32_t conn = 0;
  const bool has_head = size >= 24;
  if (has_head) {
    memcpy(head, data, 16);
    memcpy(&conn, data + 16, 4);
  }
  const bool well_formed = has_head && head[1] <= UINT64_MAX / 12 && head[0] == 12 * head[1] && size - 24 == head[0];
  if (obj == nullptr) {
    return !well_formed && Object_3d_Usage() == usage ? 0 : -1;
  }
  const bool sound = well_formed && obj->size == head[1] && obj->conn == conn &&
                     (obj->size == 0 || memcmp(obj->voxels, data + 24, 12 * obj->size) == 0);
  Kill_Object_3d(obj);
  return sound && Object_3d_Usage() == usage ? 0 : -1;
}
