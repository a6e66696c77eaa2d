// Fuzz targets over the multichannel dump reader, the raw stack readers and the
// packbits-difference reader.
#include "fuzz_targets.hpp"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "image_lib.h"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_attribute.h"
#include "vq_stack_raw.h"

namespace {

// A record that comes back is exactly the dump: a voxel kind, sizes whose byte count is the whole
// rest of the file, and those bytes.
VQ_FUZZ_TARGET(mc_stack_dump)
{
  constexpr const char *path = "fuzz-input";
  if (!vq_fuzz::write_input(path, data, size)) {
    return -1;
  }
  const int before = Mc_Stack_Usage();
  Mc_Stack *m = Load_Mc_Stack(path);
  if (m == nullptr) {
    return Mc_Stack_Usage() == before ? 0 : -1;
  }
  int head[5];
  bool sound = size >= 32;
  if (sound) {
    memcpy(head, data + 8, sizeof head);
    const int k = m->kind;
    const uint64_t bytes = static_cast<uint64_t>(k) * static_cast<uint64_t>(m->width) *
                           static_cast<uint64_t>(m->height) * static_cast<uint64_t>(m->depth) *
                           static_cast<uint64_t>(m->nchannel);
    sound = (k == 1 || k == 2 || k == 3 || k == 4 || k == 8) && head[0] == k && head[1] == m->width &&
            head[2] == m->height && head[3] == m->depth && head[4] == m->nchannel && bytes == size - 32 &&
            (bytes == 0 || memcmp(m->array, data + 32, bytes) == 0);
  }
  Kill_Mc_Stack(m);
  return sound && Mc_Stack_Usage() == before ? 0 : -1;
}

// Where the voxels of a raw header begin: 35 for four non-zero uint16 sizes, else 43.
size_t voxel_offset(const uint8_t *data, size_t size)
{
  if (size < 35) {
    return 43;
  }
  uint16_t s[4];
  memcpy(s, data + 27, 8);
  return s[0] != 0 && s[1] != 0 && s[2] != 0 && s[3] != 0 ? 35 : 43;
}

// The n bytes of voxels of `kind` bytes at p in the machine's order: voxels of 2, 4 and 8 bytes
// swapped in a 'B' file.
std::vector<uint8_t> machine_order(const uint8_t *p, size_t n, int kind, bool big)
{
  std::vector<uint8_t> v(p, p + n);
  if (big && (kind == 2 || kind == 4 || kind == 8)) {
    for (size_t i = 0; i + static_cast<size_t>(kind) <= n; i += static_cast<size_t>(kind)) {
      for (int a = 0, b = kind - 1; a < b; ++a, --b) {
        std::swap(v[i + a], v[i + b]);
      }
    }
  }
  return v;
}

bool same_voxels(const uint8_t *got, const uint8_t *file, size_t n, int kind, bool big)
{
  return n == 0 || memcmp(got, machine_order(file, n, kind, big).data(), n) == 0;
}

// The readers may end the process by design (a wrong magic or voxel size, a short block on a
// fatal road): the target runs forked. Inputs without the magic, which only reach that end (the
// death tests show it), are passed over, and the one-stack roads, which end the process on any
// block the file lacks, are taken only for files the multichannel road read whole. What the
// readers return must be the file's own voxels, in the machine's order whatever the endian code.
VQ_FUZZ_TARGET_FORKED(raw_stack)
{
  constexpr const char *path = "fuzz-input.raw";
  if (size < 24 || memcmp(data, "raw_image_stack_by_kwarm", 24) != 0) {
    return 0;
  }
  if (!vq_fuzz::write_input(path, data, size)) {
    return -1;
  }
  const size_t at = voxel_offset(data, size);
  const bool big = size > 24 && data[24] == 'B';
  bool sound = true;
  Mc_Stack *all = Read_Mc_Stack(path, -1);
  if (all != nullptr) {
    const uint64_t bytes = Mc_Stack_Voxel_Number(all) * static_cast<uint64_t>(all->kind) *
                           static_cast<uint64_t>(all->nchannel);
    sound = at + bytes <= size && same_voxels(all->array, data + at, bytes, all->kind, big);
  }
  const int kind = all != nullptr ? all->kind : 0;
  const int dims[3] = {all != nullptr ? all->width : 0, all != nullptr ? all->height : 0,
                       all != nullptr ? all->depth : 0};
  const int channels = all != nullptr ? all->nchannel : 0;
  if (all != nullptr && channels > 1 && sound) {
    Mc_Stack *one = Read_Mc_Stack(path, channels - 1);
    const uint64_t bytes = Mc_Stack_Voxel_Number(all) * static_cast<uint64_t>(all->kind);
    sound = one != nullptr && (bytes == 0 || memcmp(one->array, all->array + bytes * (channels - 1), bytes) == 0);
    Kill_Mc_Stack(one);
  }
  Kill_Mc_Stack(all);
  if (!sound) {
    return -1;
  }
  if (channels < 1) {
    return 0;
  }
  int raw_size[3] = {-1, -1, -1};
  Raw_Size(path, raw_size);
  sound = raw_size[0] == dims[0] && raw_size[1] == dims[1] && raw_size[2] == dims[2];
  Stack *s = sound ? Read_Raw_Stack_C(path, 0) : nullptr;
  if (s != nullptr) {
    const size_t bytes = Stack_Array_Bsize(s);
    sound = at + bytes <= size && same_voxels(s->array, data + at, bytes, kind, big);
    Kill_Stack(s);
  }
  Stack *plane = sound ? Read_Raw_Stack_Slice(path, 0) : nullptr;
  if (plane != nullptr) {
    sound = plane->depth == 1;
    Kill_Stack(plane);
  }
  return sound ? 0 : -1;
}

// A record that comes back holds 1- or 2-byte values; every channel read alone equals its block in
// the all-channel read (stream offsets, the scratch copy of the single stream).
VQ_FUZZ_TARGET(kzmpbd)
{
  constexpr const char *path = "fuzz-input.pbd";
  if (!vq_fuzz::write_input(path, data, size)) {
    return -1;
  }
  const int before = Mc_Stack_Usage();
  Mc_Stack *all = Read_Kzmpbd(path, -1);
  if (all == nullptr) {
    return Mc_Stack_Usage() == before ? 0 : -1;
  }
  bool sound = (all->kind == GREY || all->kind == GREY16) && all->nchannel == Kzmpbd_Channel_Number(path);
  const size_t bytes = Mc_Stack_Voxel_Number(all) * static_cast<size_t>(all->kind);
  for (int c = 0; sound && c < all->nchannel && c < 2; ++c) {
    Mc_Stack *one = Read_Kzmpbd(path, c);
    sound = one != nullptr && one->nchannel == 1 &&
            (bytes == 0 || memcmp(one->array, all->array + bytes * static_cast<size_t>(c), bytes) == 0);
    Kill_Mc_Stack(one);
  }
  Kill_Mc_Stack(all);
  return sound && Mc_Stack_Usage() == before ? 0 : -1;
}

}  // namespace
