// The records behind the TIFF container's opaque objects, and what the container's neighbours in
// the image library (the image codec, the annotator and listing) use of them. Sizes and positions
// are 64-bit in memory; only what the file stores (entries, links) stays 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tiff_io.h"
#include "vqp_checked.hpp"

// One directory entry, exactly as in the file. `label` 0 marks an entry deleted by
// Delete_Tiff_Tag; `value` holds the value itself (left-aligned, host order) when it has at most 4
// bytes, else its byte offset in the directory's value area.
struct Tif_Tag {
  uint16_t label;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};
static_assert(sizeof(Tif_Tag) == 12, "an entry is stored as it is in the file");

// TIFD: a directory. Tags, counts and value arrays are in host order; the data block holds the
// strips or tiles one after another, and the offsets tag holds their positions in it. Chunks read
// from a file that share bytes there share them in the block too (their counts then add up past
// dsize). Capacities
// of the three buffers are the pool's (slots 0, 1, 2).
struct Tiff_IFD {
  int data_flip;  // the data block (and an LSM block) are in the order opposite to the host's
  size_t numtags; // entries in use
  size_t initags; // entries when the directory was read, created or last written
  Tif_Tag *tags;
  size_t veof;    // end of the used value area; every value starts at a multiple of 4
  size_t vsize;   // sum of the exact sizes of all out-of-line values
  uint8_t *values;
  size_t dsize;   // bytes of image data
  uint8_t *data;
};

// Treader: a reader of the chain of directories.
struct Tiff_Reader {
  int flip;            // the file's order differs from the host's
  int ifd_no;          // 1-based number of the next directory
  int lsm;
  uint32_t first_ifd;
  uint32_t ifd_offset; // the next directory; 0 when none is left
  vq::Bounded_File input;
  uint32_t *visited;   // offsets of the directories passed since the last rewind: a hash set
  size_t nvisited;
  size_t visit_slots;  // the set's size, a power of 2 (0 before the first visit)
  uint64_t visit_key;  // its hash multiplier, odd
  uint64_t data_read;  // chunk bytes the directories read since the last rewind brought
};

// Twriter: a writer appending directories.
struct Tiff_Writer {
  int flip;
  int ifd_no;          // 1-based number of the next directory to write
  int lsm;
  uint64_t eof_offset; // where the next directory goes
  uint64_t ifd_linko;  // file position of the last written next-directory link
  size_t ano_count;
  uint64_t ano_linko;  // file position of the value field of the first directory's annotation tag
  uint8_t *annotation;
  FILE *output;
};

namespace vq {

// Byte size of one element of each TIFF type, 0 for the types that do not exist.
inline constexpr int tiff_type_sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

inline int tiff_type_size(int type) noexcept { return type >= 1 && type <= 12 ? tiff_type_sizes[type] : 0; }

// Records the container's last error (the text must be static) and returns 1.
int tiff_fail(const char *message) noexcept;

// The first entry with the label, or null.
inline Tif_Tag *tiff_find_tag(Tiff_IFD *ifd, int label) noexcept
{
  for (size_t i = 0; i < ifd->numtags; ++i) {
    if (ifd->tags[i].label == label) {
      return &ifd->tags[i];
    }
  }
  return nullptr;
}

// Bytes of an entry's value (count x element size), in 64 bits.
inline uint64_t tiff_value_bytes(const Tif_Tag &t) noexcept
{
  return uint64_t{t.count} * static_cast<uint64_t>(tiff_type_size(t.type));
}

// The entry's value: its inline field or its place in the value area.
inline const void *tiff_value(const Tiff_IFD *ifd, const Tif_Tag &t) noexcept
{
  return tiff_value_bytes(t) <= 4 ? static_cast<const void *>(&t.value) : static_cast<const void *>(ifd->values + t.value);
}

// Element i of a SHORT (else LONG) array.
inline uint32_t tiff_element(const void *p, int type, size_t i) noexcept
{
  const unsigned char *b = static_cast<const unsigned char *>(p);
  if (type == TIFF_SHORT) {
    uint16_t v;
    memcpy(&v, b + 2 * i, 2);
    return v;
  }
  uint32_t v;
  memcpy(&v, b + 4 * i, 4);
  return v;
}

// The sum of the out-of-line value sizes of the live entries: what `vsize` always equals.
inline uint64_t tiff_out_of_line_bytes(const Tiff_IFD *ifd) noexcept
{
  uint64_t sum = 0;
  for (size_t i = 0; i < ifd->numtags; ++i) {
    const uint64_t bytes = tiff_value_bytes(ifd->tags[i]);
    sum += ifd->tags[i].label != 0 && bytes > 4 ? bytes : 0;
  }
  return sum;
}

}  // namespace vq
