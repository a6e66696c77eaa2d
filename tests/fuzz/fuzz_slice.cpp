#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_targets.hpp"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_local_neuroseg_plane.h"

namespace {

// A stream of fixed-size slice records reads back, byte for byte, record by record; a short last
// record ends the stream without a result.
template <typename Local, Local *(*fread_record)(Local *, FILE *)>
int read_records(const uint8_t *data, size_t size)
{
  FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (fp == nullptr) {
    return size == 0 ? 0 : -1;
  }
  size_t count = 0;
  bool sound = true;
  for (Local *r; (r = fread_record(nullptr, fp)) != nullptr; ++count) {
    sound = sound && memcmp(r, data + sizeof(Local) * count, sizeof(Local)) == 0;
    free(r);
  }
  fclose(fp);
  return sound && count == size / sizeof(Local) ? 0 : -1;
}

VQ_FUZZ_TARGET(ellipse_slice_record)
{
  return read_records<Local_Neuroseg_Ellipse, Local_Neuroseg_Ellipse_Fread>(data, size);
}

VQ_FUZZ_TARGET(plane_slice_record)
{
  return read_records<Local_Neuroseg_Plane, Local_Neuroseg_Plane_Fread>(data, size);
}

}  // namespace
