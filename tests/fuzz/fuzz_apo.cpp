// Fuzz targets over the APO reader and the partial raw stack reader.
#include "fuzz_targets.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_lib.h"
#include "vq_apo.h"

namespace {

// Records that count: lines (ended by '\r' or '\n', cut at a null byte) with 11 to 14 commas, or
// with 17 or more.
int counted_lines(const uint8_t *data, size_t size)
{
  int count = 0;
  size_t i = 0;
  while (i < size) {
    int commas = 0;
    // Commas after a null byte no longer count, but the scan still runs to the line's end, so the
    // rest is not taken for a new line.
    bool cut = false;
    while (i < size && data[i] != '\n' && data[i] != '\r') {
      cut = cut || data[i] == 0;
      commas += !cut && data[i] == ',';
      ++i;
    }
    // Steps over one ending byte; a "\r\n" pair thus yields an extra empty line, which has no
    // commas and adds nothing.
    ++i;
    count += commas >= 11 && (commas < 15 || commas >= 17);
  }
  return count;
}

VQ_FUZZ_TARGET(apo_node_file)
{
  constexpr const char *path = "fuzz-input.apo";
  if (!vq_fuzz::write_input(path, data, size)) {
    return -1;
  }
  // Starts at -1, which counted_lines never returns, so a reader that leaves it unset fails the
  // check.
  int n = -1;
  Apo_Node *apo = Read_Apo_File(path, &n);
  bool sound = apo != nullptr && n == counted_lines(data, size);
  for (int k = 0; sound && k < n; ++k) {
    const Apo_Node &a = apo[k];
    for (const char *text : {a.name, a.comment, a.colorr, a.colorg, a.colorb}) {
      sound = sound && memchr(text, 0, 50) != nullptr;
    }
    const double r = cbrt(0.238732414637843 * a.volsize);
    // NaN differs from itself, so a pair of NaNs is matched separately; any other radius must be
    // exactly equal.
    sound = sound && (a.r == r || (std::isnan(a.r) && std::isnan(r)));
  }
  free(apo);
  return sound ? 0 : -1;
}

struct Raw_Head {
  int64_t size[4];
  int64_t kind;
  uint64_t start;
};

bool parse_head(const uint8_t *data, size_t size, Raw_Head *h)
{
  if (size < 35 || memcmp(data, "raw_image_stack_by_kwarm", 24) != 0) {
    return false;
  }
  int16_t k;
  memcpy(&k, data + 25, 2);
  h->kind = k;
  uint16_t s16[4];
  memcpy(s16, data + 27, 8);
  // The 16-bit sizes are taken only if none is zero; otherwise the same bytes are read again as
  // 32-bit sizes. On a little-endian host a 32-bit width of 300 splits into 300 and 0, and that
  // zero selects the wide form.
  if (k != 0 && s16[0] && s16[1] && s16[2] && s16[3]) {
    for (int i = 0; i < 4; ++i) h->size[i] = s16[i];
    h->start = 35;
  } else {
    if (size < 43) return false;
    int32_t s32[4];
    memcpy(s32, data + 27, 16);
    for (int i = 0; i < 4; ++i) h->size[i] = s32[i];
    h->start = 43;
  }
  if (k != 1 && k != 2 && k != 3 && k != 4 && k != 8) return false;
  for (int i = 0; i < 4; ++i) {
    if (h->size[i] <= 0) return false;
  }
  // Sizes whose voxels the input cannot hold are refused before anything is read.
  long double bytes = static_cast<long double>(h->kind);
  // Four 31-bit sizes times the kind can come near 2^127, beyond a 64-bit integer but within a
  // long double's range.
  for (int i = 0; i < 4; ++i) bytes *= static_cast<long double>(h->size[i]);
  return bytes + h->start <= static_cast<long double>(size);
}

// Boxes come from the header itself: the whole first channel, and the last voxel of the last one.
VQ_FUZZ_TARGET(part_raw_stack)
{
  constexpr const char *path = "fuzz-input.raw";
  if (!vq_fuzz::write_input(path, data, size)) {
    return -1;
  }
  Raw_Head h{};
  const bool valid = parse_head(data, size, &h);
  int64_t box_size[4] = {1, 1, 1, 1};
  // A refused header still gets boxes, from its 32-bit fields where they lie in 1 to 63 and from 1
  // elsewhere; the reader must return null for both.
  if (size >= 43) {
    int32_t s32[4];
    memcpy(s32, data + 27, 16);
    for (int i = 0; i < 4; ++i) box_size[i] = s32[i] > 0 && s32[i] < 64 ? s32[i] : 1;
  }
  if (valid) {
    for (int i = 0; i < 4; ++i) box_size[i] = h.size[i];
  }
  struct Box {
    // Bounds are inclusive and channels count from 1.
    int lo[3], hi[3], channel;
  };
  const Box boxes[2] = {
      {{0, 0, 0}, {int(box_size[0] - 1), int(box_size[1] - 1), int(box_size[2] - 1)}, 1},
      {{int(box_size[0] - 1), int(box_size[1] - 1), int(box_size[2] - 1)},
       {int(box_size[0] - 1), int(box_size[1] - 1), int(box_size[2] - 1)},
       int(box_size[3])},
  };
  for (const Box &b : boxes) {
    Stack *s = Read_Part_Raw_Stack(path, b.lo[0], b.hi[0], b.lo[1], b.hi[1], b.lo[2], b.hi[2], b.channel);
    if (!valid) {
      if (s != nullptr) {
        Kill_Stack(s);
        return -1;
      }
      continue;
    }
    if (s == nullptr) {
      return -1;
    }
    bool sound = s->kind == h.kind && s->width == b.hi[0] - b.lo[0] + 1 && s->height == b.hi[1] - b.lo[1] + 1 &&
                 s->depth == b.hi[2] - b.lo[2] + 1;
    const size_t row = static_cast<size_t>(s->width) * static_cast<size_t>(h.kind);
    const uint8_t *out = s->array;
    for (int z = b.lo[2]; sound && z <= b.hi[2]; ++z) {
      for (int y = b.lo[1]; sound && y <= b.hi[1]; ++y) {
        // File offset of row y, while out walks the packed result. For kind 1, sizes 4 x 3 x 2 and
        // 2 channels, the second box starts at start + 24 + (1 * 3 + 2) * 4 + 3 = start + 47, the
        // last of 48 bytes.
        const size_t at = h.start + static_cast<size_t>(h.kind) *
                                        (static_cast<size_t>(b.channel - 1) * h.size[0] * h.size[1] * h.size[2] +
                                         (static_cast<size_t>(z) * h.size[1] + y) * h.size[0] + b.lo[0]);
        sound = memcmp(out, data + at, row) == 0;
        out += row;
      }
    }
    Kill_Stack(s);
    if (!sound) {
      return -1;
    }
  }
  return 0;
}

}  // namespace
