/*
 * Reads a TIFF file, or its LSM variant, as a chain of directories, lets callers edit each
 * directory in memory, and writes directories out again as a new chain. A reader checks the
 * header, loads one directory at a time into three pooled buffers (entries, out-of-line values,
 * image data) and follows the link to the next. In memory the entries and values are in host
 * order, and offsets are positions inside the directory's own buffers. The writer turns them back
 * into file positions, lays each directory out behind the last one, and needs Close_Tiff_Writer to
 * end the chain. The pools, the last error and the output buffer are shared by the whole process.
 */
#include "tiff_io.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_tiff_codec.hpp"
#include "vqp_tiff_io.hpp"

namespace {

// Only the pointer is kept, so a message handed to tiff_fail must outlive the call, as the string
// literals used here do. It is null until the first failure.
const char *last_error = nullptr;

constexpr int tag_image_length = 257;
constexpr int tag_bits_per_sample = 258;
constexpr int tag_compression = 259;
constexpr int tag_photometric = 262;
constexpr int tag_image_description = 270;
constexpr int tag_strip_offsets = 273;
constexpr int tag_samples_per_pixel = 277;
constexpr int tag_rows_per_strip = 278;
constexpr int tag_strip_byte_counts = 279;
constexpr int tag_color_map = 320;
constexpr int tag_tile_offsets = 324;
constexpr int tag_tile_byte_counts = 325;
constexpr int tag_lsm_info = 34412;
// In the first directory, write_ifd holds the value of this entry back when it is longer than 4
// bytes, and Close_Tiff_Writer puts it at the end of the file.
constexpr int tag_annotation = 36036;

// TIFF stores positions in 32 bits. The same limit holds for places in the value area, because an
// entry keeps them in its 4-byte value field.
constexpr uint64_t max_file_offset = UINT32_MAX;

// In memory the sub-blocks start at this distance from the block's start, so no sub-block offset
// made by the reader is below 500.
constexpr size_t lsm_head = 500;
// Words of the LSM head that hold offsets of sub-blocks, in the order the sub-blocks are read.
constexpr int lsm_offset_list[21] = {24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36,
                                     37, 45, 46, 47, 48, 50, 51, 54, 56, 57};
// From this word on, common files hold words that are not offsets (DisplayAspectTime's high word,
// ToolbarFlags, ObjectiveSphereCorrection's high word): such words name no sub-block.
constexpr int lsm_lenient_word = 45;

// Those three words: when they name no sub-block they keep their value, through reading and
// writing, unless the value would read as a place in the block.
bool lsm_value_word(int w) { return w == 45 || w == 50 || w == 54; }

// A block-relative offset made by the reader lies after the head and inside the block.
bool lsm_names_place(uint32_t rel, uint64_t block_size) { return rel >= lsm_head && rel < block_size; }

[[noreturn]] void pool_misuse(const char *routine)
{
  vq::image_lib_error("%s was given a record that is not a pooled one in use", routine);
}

struct Reader_Policy {
  using record = Tiff_Reader;
  // The hash table of visited offsets is the reader's one pooled buffer, addressed as slot 0 when
  // it grows.
  static constexpr auto buffers = std::tuple{&Tiff_Reader::visited};
  [[noreturn]] static void misuse(const char *routine) { pool_misuse(routine); }
};

struct Writer_Policy {
  using record = Tiff_Writer;
  static constexpr auto buffers = std::tuple{&Tiff_Writer::annotation};
  [[noreturn]] static void misuse(const char *routine) { pool_misuse(routine); }
};

struct IFD_Policy {
  using record = Tiff_IFD;
  static constexpr auto buffers = std::tuple{&Tiff_IFD::tags, &Tiff_IFD::values, &Tiff_IFD::data};
  [[noreturn]] static void misuse(const char *routine) { pool_misuse(routine); }
};

using Reader_Pool = vq::image_pool<Reader_Policy>;
using Writer_Pool = vq::image_pool<Writer_Policy>;
using IFD_Pool = vq::image_pool<IFD_Policy>;

// These are positions in IFD_Policy::buffers and equally in the size lists given to take and pack,
// so all of them must keep the same order.
constexpr size_t tags_slot = 0;
constexpr size_t values_slot = 1;
constexpr size_t data_slot = 2;

// Lets an error path of read_ifd end in one expression: the message is recorded, a half-filled
// directory goes back to the pool, and null is returned. Pass null while no directory has been
// taken yet.
Tiff_IFD *fail_ifd(const char *message, Tiff_IFD *ifd)
{
  vq::tiff_fail(message);
  if (ifd != nullptr) {
    Free_Tiff_IFD(ifd);
  }
  return nullptr;
}

int host_big_endian()
{
  // Worked out once. The first byte of the number 3 is 3 on a little-endian host and 0 on a
  // big-endian one. The result is exactly 0 or 1, which the arithmetic in Open_Tiff_Reader and the
  // comparison in write_header need.
  static const int big = [] {
    const uint32_t three = 3;
    unsigned char first;
    memcpy(&first, &three, 1);
    return first != 3;
  }();
  return big;
}

uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

uint16_t load16(const void *p)
{
  // Copying bytes avoids unaligned access: in the output buffer the 4-byte fields of entry i start
  // at 6 + 12 * i and 10 + 12 * i, which are not multiples of 4.
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

uint32_t load32(const void *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void store16(void *p, uint16_t v) { memcpy(p, &v, 2); }
void store32(void *p, uint32_t v) { memcpy(p, &v, 4); }

// Rounds up to a multiple of 4, so 5 becomes 8 while 8 and 0 stay. Values placed one after another
// in the value area thus stay aligned to 4 bytes.
uint64_t round4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

uint64_t tag_bytes(const Tif_Tag &t) { return vq::tiff_value_bytes(t); }

// An array of `count` elements of `type` swapped element by element: rationals as two longs.
void swap_array(void *p, int type, uint64_t count)
{
  unsigned char *b = static_cast<unsigned char *>(p);
  switch (vq::tiff_type_size(type)) {
    case 2:
      for (uint64_t i = 0; i < count; ++i) {
        store16(b + 2 * i, swap16(load16(b + 2 * i)));
      }
      break;
    case 4:
      for (uint64_t i = 0; i < count; ++i) {
        store32(b + 4 * i, swap32(load32(b + 4 * i)));
      }
      break;
    case 8:
      if (type == TIFF_DOUBLE) {
        for (uint64_t i = 0; i < count; ++i) {
          uint64_t v;
          memcpy(&v, b + 8 * i, 8);
          v = __builtin_bswap64(v);
          memcpy(b + 8 * i, &v, 8);
        }
      } else {
        // Each half is swapped on its own, so the numerator stays in front of the denominator.
        // Reversing all 8 bytes would exchange them.
        swap_array(p, TIFF_LONG, 2 * count);
      }
      break;
    default:
      break;
  }
}

// An inline value field: one long for 4-byte types, two shorts for 2-byte types.
void swap_inline(uint32_t *field, int type)
{
  switch (vq::tiff_type_size(type)) {
    case 2:
      // Both halves are swapped whatever the count is. A single SHORT occupies the first two bytes
      // of the field, and swapping the field as one long would move it to the other half.
      swap_array(field, TIFF_SHORT, 2);
      break;
    case 4:
      *field = swap32(*field);
      break;
    default:
      break;
  }
}

size_t max_tags(const Tiff_IFD *ifd) { return IFD_Pool::capacity(ifd, tags_slot) / sizeof(Tif_Tag); }

// The result points into the entry itself or into the value area, so it goes stale as soon as
// Set_Tiff_Tag or take_value_room makes that buffer grow.
void *value_of(Tiff_IFD *ifd, Tif_Tag *t) { return const_cast<void *>(vq::tiff_value(ifd, *t)); }

uint32_t element(const void *p, int type, size_t i) { return vq::tiff_element(p, type, i); }

// Every type other than SHORT is written as 4 bytes, and the value is cut to the element's width.
// Callers therefore widen SHORT offsets before storing positions above 65535.
void set_element(void *p, int type, size_t i, uint64_t v)
{
  unsigned char *b = static_cast<unsigned char *>(p);
  if (type == TIFF_SHORT) {
    store16(b + 2 * i, static_cast<uint16_t>(v));
  } else {
    store32(b + 4 * i, static_cast<uint32_t>(v));
  }
}

// A single SHORT or LONG value; false when absent or of another form.
bool integer_tag(Tiff_IFD *ifd, int label, uint32_t *value)
{
  // When the result is false, *value keeps what the caller put there, so a default can be preset,
  // as normalise_lsm does with 1 sample per pixel.
  Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  if (t == nullptr || t->count < 1 || (t->type != TIFF_SHORT && t->type != TIFF_LONG)) {
    return false;
  }
  *value = element(value_of(ifd, t), t->type, 0);
  return true;
}

// Room of `bytes` at the end of the value area, which grows with 1024 spare bytes when needed;
// returns its offset, or false when the area would pass what an entry can address.
bool take_value_room(Tiff_IFD *ifd, uint64_t bytes, size_t *offset)
{
  const uint64_t room = round4(bytes);
  // The limit is compared by subtraction, after room itself is known to be within it, so neither
  // side can wrap around.
  if (room > max_file_offset || ifd->veof > max_file_offset - room) {
    return false;
  }
  // With 1000 bytes in use, a capacity of 1024 and 30 bytes wanted, room is 32 and 1032 reaches
  // the capacity, so the area grows to 2056. The value then gets offset 1000 and veof becomes
  // 1032. Growing may move the area.
  if (ifd->veof + room >= IFD_Pool::capacity(ifd, values_slot)) {
    IFD_Pool::grow(ifd, values_slot, ifd->veof + room + 1024, "Set_Tiff_Tag");
  }
  *offset = ifd->veof;
  ifd->veof += room;
  return true;
}

/* ---- Reading ------------------------------------------------------------------------------- */

// The directories visited form an open-addressed hash set of offsets (0, which names no
// directory, marks a free slot), at most half full. The multiplier is drawn anew for each table, so
// that offsets chosen to collide cannot make the walk quadratic.
uint64_t visit_key()
{
  // The counter makes keys differ even when two tables are made at the same clock reading.
  static std::atomic<uint64_t> draws{0};
  const uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t z = t + 0x9E3779B97F4A7C15u * (draws.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  // The lowest bit is set to keep the multiplier odd, and so never 0. Multiplying by an odd number
  // modulo 2^64 keeps different offsets different.
  return (z ^ (z >> 31)) | 1;
}

size_t visit_slot(const Tiff_Reader *r, uint32_t offset)
{
  // The top bits of the product choose the slot: with 64 slots the shift is 58 and the result is 0
  // to 63. The number of slots must be a power of two and not 0, since a shift by 64 would be
  // undefined for one slot and an empty table has no slot to name.
  return static_cast<size_t>((uint64_t{offset} * r->visit_key) >> (64 - std::countr_zero(r->visit_slots)));
}

bool was_visited(const Tiff_Reader *r, uint32_t offset)
{
  // Before the first visit there is no table to probe, and the mask below would be formed from a
  // size of 0.
  if (r->visit_slots == 0) {
    return false;
  }
  // Linear probing that wraps at the table's end. It stops because remember_visit keeps at least
  // half of the slots free, so a 0 is met sooner or later.
  for (size_t i = visit_slot(r, offset);; i = (i + 1) & (r->visit_slots - 1)) {
    if (r->visited[i] == offset) {
      return true;
    }
    if (r->visited[i] == 0) {
      return false;
    }
  }
}

void place_visit(Tiff_Reader *r, uint32_t offset)
{
  size_t i = visit_slot(r, offset);
  while (r->visited[i] != 0 && r->visited[i] != offset) {
    i = (i + 1) & (r->visit_slots - 1);
  }
  // Only a newly filled slot counts, so placing the same offset twice leaves the load figure
  // right.
  r->nvisited += r->visited[i] == 0;
  r->visited[i] = offset;
}

void remember_visit(Tiff_Reader *r, uint32_t offset)
{
  // Tests the load as it would be after this visit. The first visit creates 64 slots, and the 33rd
  // (2 * 33 > 64) doubles them to 128.
  if (2 * (r->nvisited + 1) > r->visit_slots) {
    // The old offsets are set aside because the new table has another size and another key, so
    // each of them hashes to a different slot.
    std::vector<uint32_t> kept;
    kept.reserve(r->nvisited);
    for (size_t i = 0; i < r->visit_slots; ++i) {
      if (r->visited[i] != 0) {
        kept.push_back(r->visited[i]);
      }
    }
    const size_t slots = std::max<size_t>(64, 2 * r->visit_slots);
    Reader_Pool::grow(r, 0, slots * sizeof(uint32_t), "Read_Tiff_IFD");
    memset(r->visited, 0, slots * sizeof(uint32_t));
    r->visit_slots = slots;
    r->visit_key = visit_key();
    // place_visit counts the kept offsets again as it inserts them.
    r->nvisited = 0;
    for (const uint32_t k : kept) {
      place_visit(r, k);
    }
  }
  place_visit(r, offset);
}

bool read_u16(Tiff_Reader *r, uint16_t *v)
{
  if (!r->input.read(v)) {
    return false;
  }
  if (r->flip) {
    *v = swap16(*v);
  }
  return true;
}

bool read_u32(Tiff_Reader *r, uint32_t *v)
{
  if (!r->input.read(v)) {
    return false;
  }
  if (r->flip) {
    *v = swap32(*v);
  }
  return true;
}

// The LSM information block as read: its head and how its words are ordered.
struct Lsm_Head {
  // Not owned. It points first at read_lsm_block's copy on the stack and later at the block in the
  // value area.
  unsigned char *bytes;
  bool swapped;  // the block's order is opposite to the host's

  // The block stays in its own byte order in memory; words are converted only on the way in and
  // out here, so code that uses the head sees host-order numbers.
  uint32_t word(int i) const
  {
    const uint32_t w = load32(bytes + 4 * i);
    return swapped ? swap32(w) : w;
  }
  void set_word(int i, uint32_t v) const { store32(bytes + 4 * i, swapped ? swap32(v) : v); }
};

bool lsm_magic(uint32_t w) { return w == 0x0300494Cu || w == 0x0400494Cu; }

// Sizes of the sub-blocks named by the head, in the order of lsm_offset_list. Words that name no
// sub-block are set to 0 where that is the rule, or flagged in `value` when they stay as they are;
// returns the failure message, or null.
const char *lsm_sizes(Tiff_Reader *r, const Lsm_Head &head, int64_t sizes[21], bool value[21])
{
  vq::Bounded_File &in = r->input;
  // Taken as signed, so a count with the top bit set gives negative sizes for words 30 and 51. For
  // word 30 the checks below then fail the read, and word 51 is cleared.
  const int64_t channels = static_cast<int32_t>(head.word(5));
  // This 16-bit field decides how word 45 is read: only the value 5 makes it an offset.
  uint16_t scan_type = load16(head.bytes + 88);
  if (head.swapped) {
    scan_type = swap16(scan_type);
  }
  // s(o, k): the signed 32-bit value at o + k in the block's order.
  auto size_field = [&](uint64_t o, uint64_t k, int64_t *s) -> const char * {
    if (!in.seek(o + k)) {
      return "Seek to lsm sub-block failed";
    }
    uint32_t v;
    if (!in.read(&v)) {
      return "File ends prematurely";
    }
    *s = static_cast<int32_t>(head.swapped ? swap32(v) : v);
    return nullptr;
  };
  // A sub-block always holds its own size field, so that a copy of it reads the same size.
  auto holding_field = [](int64_t size, int64_t field_end) { return size < 0 || size >= field_end ? size : field_end; };
  for (int k = 0; k < 21; ++k) {
    const int w = lsm_offset_list[k];
    const uint64_t o = head.word(w);
    int64_t size = 0;
    const char *problem = nullptr;
    switch (w) {
      case 25: case 26: case 33: case 34: case 56: case 57:
        if (o != 0 && (problem = size_field(o, 0, &size)) == nullptr) {
          // A stored size of 2 is raised to 4 here, while a negative size passes through unchanged
          // for the checks after the switch to deal with.
          size = holding_field(size, 4);
        }
        break;
      case 24: case 35: case 36: case 46: case 47: case 48:
        if (o != 0 && (problem = size_field(o, 4, &size)) == nullptr) {
          // The size is the second word of these sub-blocks, so the least size that still contains
          // it is 8.
          size = holding_field(size, 8);
        }
        break;
      case 32: case 37:
        // Whatever these two words hold is dropped: no sub-block is read for them, their size
        // stays 0 and the word becomes 0.
        head.set_word(w, 0);
        break;
      case 54:
        value[k] = true;
        break;
      case 27:
        if (o != 0 && (problem = size_field(o, 0, &size)) == nullptr) {
          // One byte for each channel is added to the size read, so a field of 20 with 3 channels
          // gives 23 bytes.
          size = holding_field(size + channels, 4);
        }
        break;
      case 50:
        if (o != 0 && (problem = size_field(o, 0, &size)) == nullptr) {
          // The field counts 16-byte records behind a 4-byte count, so 3 records give 52 bytes.
          size = 16 * size + 4;
        }
        break;
      case 45:
        if (scan_type != 5) {
          value[k] = true;
        } else if (o != 0 && (problem = size_field(o, 4, &size)) == nullptr) {
          size = holding_field(size, 8);
        }
        break;
      case 30:
        // The size comes from the channel count alone, with nothing read from the file. It is
        // counted even when the word is 0, so the total can include room that no sub-block fills.
        size = 4 * channels;
        break;
      case 51:
        size = 24 * channels;
        break;
      case 31:
        if (o != 0) {
          // A walk of 12-byte entries {entry, type, size}: entries whose low byte is 0x00 open a
          // level, 0xFF close one; each entry's data follow it.
          uint64_t pos = o;
          // The walk ends when the level is back at 0. An opening entry without data, one of 8
          // data bytes and a closing entry without data take 12 + 20 + 12 = 44 bytes. If the first
          // entry opens nothing, the walk ends after that entry unless it closes a level.
          int64_t level = 0;
          if (!in.seek(pos)) {
            return "Seek to lsm sub-block for scan information failed";
          }
          do {
            if (!in.seek(pos)) {
              return "Seek within lsm scan information sub-block failed";
            }
            uint32_t e[3];
            if (!in.read(&e)) {
              return "Read within lsm scan information sub-block failed";
            }
            const uint32_t entry = head.swapped ? swap32(e[0]) : e[0];
            const uint32_t data = head.swapped ? swap32(e[2]) : e[2];
            if ((entry & 0xFF) == 0x00) {
              level++;
            } else if ((entry & 0xFF) == 0xFF) {
              level--;
            }
            // Each step moves at least 12 bytes forward and the sum is 64 bits wide, so an
            // unbalanced list runs into a failing seek or read instead of looping.
            pos += 12 + uint64_t{data};
          } while (level != 0);
          size = static_cast<int64_t>(pos - o);
        }
        break;
      default:
        break;
    }
    if (value[k]) {
      sizes[k] = 0;
      continue;
    }
    // Read again because the switch may have cleared the word.
    const uint64_t placed = head.word(w);
    // A sub-block that is present must lie wholly within the file. For an absent one only the size
    // is compared with the file's, which bounds the room set aside for it.
    const bool inside = problem == nullptr && size >= 0 &&
                        (placed != 0 ? in.holds(placed, static_cast<uint64_t>(size)) : static_cast<uint64_t>(size) <= in.size);
    if (w >= lsm_lenient_word) {
      // Words from 45 on may hold something other than an offset, so an unusable one does not fail
      // the read: it is kept as a value or cleared. A position below 8 would fall inside the file
      // header and is treated the same way.
      if (!inside || (placed != 0 && placed < 8)) {
        if (lsm_value_word(w)) {
          value[k] = true;
        } else {
          head.set_word(w, 0);
        }
        size = 0;
      }
    } else if (problem != nullptr) {
      return problem;
    } else if (size < 0) {
      return "LSM sub-block has a negative size";
    } else if (!inside) {
      return "File ends prematurely";
    }
    sizes[k] = size;
  }
  return nullptr;
}

// Moves the LSM block to the end of the value area with its sub-blocks after the 500-byte head;
// the offset words become distances from the block's start. Returns the failure message or null.
const char *read_lsm_block(Tiff_Reader *r, Tiff_IFD *ifd, size_t lsm_index)
{
  // Starts as zeros, so for an entry shorter than 500 bytes the rest of the head reads as words
  // that name no sub-block.
  unsigned char head_bytes[lsm_head] = {};
  {
    Tif_Tag &t = ifd->tags[lsm_index];
    const uint64_t n = tag_bytes(t);
    memcpy(head_bytes, value_of(ifd, &t), std::min<uint64_t>(n, lsm_head));
  }
  Lsm_Head head{head_bytes, false};
  const uint32_t magic = load32(head_bytes);
  // The magic word also tells the block's byte order: if it matches only after swapping, every
  // other word is swapped on access too.
  if (!lsm_magic(magic)) {
    if (!lsm_magic(swap32(magic))) {
      return "LSM tag does not start with magic key";
    }
    head.swapped = true;
  }
  int64_t sizes[21];
  bool value[21] = {};
  if (const char *problem = lsm_sizes(r, head, sizes, value)) {
    return problem;
  }
  uint64_t total = lsm_head;
  // No size is negative at this point: lsm_sizes has either refused such a size or replaced it by
  // 0.
  for (int64_t s : sizes) {
    total += static_cast<uint64_t>(s);
  }
  for (int k = 0; k < 21; ++k) {
    // A word kept as a plain value must not look like an offset, because write_ifd would add the
    // file position to it. With a total of 900, a value of 600 is cleared, while 300 and 5000
    // stay.
    if (value[k] && lsm_names_place(head.word(lsm_offset_list[k]), total)) {
      head.set_word(lsm_offset_list[k], 0);
    }
  }
  size_t place = 0;
  // This may move the value area, which is one reason the head was copied to the stack first.
  if (!take_value_room(ifd, total, &place)) {
    return "File too large for TIFF";
  }
  Tif_Tag &t = ifd->tags[lsm_index];
  const uint64_t old = tag_bytes(t);
  // vsize counts only the out-of-line bytes that entries still refer to. The entry's old bytes
  // leave the count, though their room in the area stays taken.
  ifd->vsize = ifd->vsize - (old > 4 ? old : 0) + total;
  // The new count is in bytes, so an entry of wider elements has to become a byte type. A one-byte
  // type is left as it is.
  if (vq::tiff_type_size(t.type) != 1) {
    t.type = TIFF_BYTE;
  }
  t.value = static_cast<uint32_t>(place);
  t.count = static_cast<uint32_t>(total);

  unsigned char *block = ifd->values + place;
  memcpy(block, head_bytes, lsm_head);
  // From here on set_word changes the block in the value area, no longer the copy on the stack.
  head.bytes = block;
  uint64_t at = lsm_head;
  for (int k = 0; k < 21; ++k) {
    const int w = lsm_offset_list[k];
    const uint32_t o = head.word(w);
    if (o == 0 || value[k]) {
      continue;
    }
    if (!r->input.seek(o) || !r->input.read_bytes(block + at, static_cast<size_t>(sizes[k]))) {
      return "File ends prematurely";
    }
    // The absolute file position is replaced by the place in the block. Sub-blocks of 44 and 52
    // bytes, for example, land at 500 and 544, and the next one at 596.
    head.set_word(w, static_cast<uint32_t>(at));
    at += static_cast<uint64_t>(sizes[k]);
  }
  // Absent channel colours are counted all the same: their room holds zeros, not pooled bytes.
  memset(block + at, 0, total - at);
  return nullptr;
}

// Gives an offsets entry of shorts a LONG array of its own, for positions that need 32 bits.
void widen_offsets(Tiff_IFD *ifd, size_t index)
{
  Tif_Tag t = ifd->tags[index];
  std::vector<uint32_t> wide(t.count);
  const void *p = value_of(ifd, &ifd->tags[index]);
  for (size_t i = 0; i < t.count; ++i) {
    wide[i] = element(p, TIFF_SHORT, i);
  }
  // The LONG array needs more bytes than the SHORT one, so the value area may grow and move here.
  // Pointers taken with value_of before this call must be fetched again.
  Set_Tiff_Tag(ifd, t.label, TIFF_LONG, static_cast<int>(t.count), wide.data());
}

// Reads chunks that together are counted past the file's size, so that some share bytes: each
// stretch of the file that chunks cover is read once into the block, and every chunk's position
// is its place in that stretch. The block is then at most the file's size.
const char *read_shared_chunks(Tiff_Reader *r, Tiff_IFD *ifd, size_t off_index, size_t cnt_index, bool measure)
{
  vq::Bounded_File &in = r->input;
  const size_t n = ifd->tags[cnt_index].count;
  int off_type = ifd->tags[off_index].type;
  const int cnt_type = ifd->tags[cnt_index].type;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) {
    order[i] = static_cast<uint32_t>(i);
  }
  auto offset = [&](size_t i) -> uint64_t { return element(value_of(ifd, &ifd->tags[off_index]), off_type, i); };
  auto count = [&](size_t i) -> uint64_t { return element(value_of(ifd, &ifd->tags[cnt_index]), cnt_type, i); };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return offset(a) < offset(b); });
  // Stretches: file start, length and place in the block; pos[i] the place of chunk i.
  struct Stretch {
    uint64_t from, length, place;
  };
  std::vector<Stretch> stretches;
  std::vector<uint64_t> pos(n);
  uint64_t total = 0;
  for (const uint32_t i : order) {
    const uint64_t off = offset(i), end = off + count(i);
    // A chunk that starts exactly where the stretch ends continues it; only a real gap opens a new
    // one.
    if (stretches.empty() || off > stretches.back().from + stretches.back().length) {
      stretches.push_back({off, 0, total});
    }
    Stretch &s = stretches.back();
    // Only the bytes past the stretch's end are new. Chunks of 50 bytes at 100 and 60 bytes at 120
    // make one stretch of 80 bytes with places 0 and 20; a third chunk at 300 starts a new stretch
    // at place 80.
    if (end > s.from + s.length) {
      total += end - (s.from + s.length);
      s.length = end - s.from;
    }
    pos[i] = s.place + (off - s.from);
  }
  if (total > max_file_offset) {
    return "File too large for TIFF";
  }
  // The new positions lie below the total, so SHORT offsets can stay only while the total fits in
  // 16 bits.
  if (off_type == TIFF_SHORT && total > UINT16_MAX) {
    widen_offsets(ifd, off_index);
    off_type = TIFF_LONG;
  }
  IFD_Pool::grow(ifd, data_slot, total, "Read_Tiff_IFD");
  for (const Stretch &s : stretches) {
    if (!in.seek(s.from) || !in.read_bytes(ifd->data + s.place, s.length)) {
      return "File ends prematurely";
    }
  }
  void *offsets = value_of(ifd, &ifd->tags[off_index]);
  void *counts = value_of(ifd, &ifd->tags[cnt_index]);
  for (size_t i = 0; i < n; ++i) {
    size_t used = 0;
    // A measured chunk has only its count shortened. Its bytes stay where they are, because other
    // chunks may use what lies behind its end.
    if (measure && vq::lzw_measure(ifd->data + pos[i], element(counts, cnt_type, i), &used)) {
      set_element(counts, cnt_type, i, used);
    }
    set_element(offsets, off_type, i, pos[i]);
  }
  ifd->dsize = total;
  return nullptr;
}

// Reads the strips or tiles into the data block (step by step as the container's reader does:
// counts cut at the end of the file, offsets replaced by positions in the block, LZW strips of LSM
// files measured). Returns the failure message or null.
const char *read_chunks(Tiff_Reader *r, Tiff_IFD *ifd, size_t off_index, size_t cnt_index, bool measure)
{
  vq::Bounded_File &in = r->input;
  const size_t n = ifd->tags[cnt_index].count;
  int off_type = ifd->tags[off_index].type;
  const int cnt_type = ifd->tags[cnt_index].type;
  void *counts = value_of(ifd, &ifd->tags[cnt_index]);
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t off = element(value_of(ifd, &ifd->tags[off_index]), off_type, i);
    uint64_t cnt = element(counts, cnt_type, i);
    // An offset beyond the file is an error, but a count that runs past the end is only shortened:
    // in a file of 1000 bytes, 300 bytes at offset 900 become 100.
    if (off > in.size) {
      return "File ends prematurely";
    }
    if (cnt > in.size - off) {
      cnt = in.size - off;
      set_element(counts, cnt_type, i, cnt);
    }
    total += cnt;
  }
  // Chunks inside the file that add up past its size overlap: read apart they could make the
  // block as large as the number of chunks times the file.
  if (total > in.size) {
    return read_shared_chunks(r, ifd, off_index, cnt_index, measure);
  }
  if (off_type == TIFF_SHORT && total > UINT16_MAX) {
    widen_offsets(ifd, off_index);
    off_type = TIFF_LONG;
    // Widening may have moved the value area, so the counts pointer is taken afresh.
    counts = value_of(ifd, &ifd->tags[cnt_index]);
  }
  void *offsets = value_of(ifd, &ifd->tags[off_index]);
  IFD_Pool::grow(ifd, data_slot, total, "Read_Tiff_IFD");
  uint64_t pos = 0;
  size_t i = 0;
  while (i < n) {
    // Offsets are overwritten run by run, behind the reading point, so the ones from i on are
    // still file positions.
    const uint64_t off = element(offsets, off_type, i);
    uint64_t run = element(counts, cnt_type, i);
    size_t j = i + 1;
    // Chunks that follow one another in the file are read at once (not when each is measured).
    while (!measure && j < n && element(offsets, off_type, j) == off + run) {
      run += element(counts, cnt_type, j);
      j++;
    }
    if (!in.seek(off) || !in.read_bytes(ifd->data + pos, run)) {
      return "File ends prematurely";
    }
    for (size_t k = i; k < j; ++k) {
      uint64_t cnt = element(counts, cnt_type, k);
      size_t used = 0;
      // A measured strip keeps only the bytes its stream uses. If 5000 bytes are counted and the
      // stream ends after 1800, the next strip is read in at pos + 1800, over the unused tail.
      if (measure && vq::lzw_measure(ifd->data + pos, cnt, &used)) {
        cnt = used;
        set_element(counts, cnt_type, k, cnt);
      }
      set_element(offsets, off_type, k, pos);
      pos += cnt;
    }
    i = j;
  }
  // May be less than the room grown for, since measured strips give bytes back.
  ifd->dsize = pos;
  return nullptr;
}

// What a directory's chunks bring: the bytes they count, or the block's size when they share
// bytes. Directories that do not share chunks bring at most the file's size together; another
// directory whose chunks cover theirs (a count running to the end of the file) at most that again.
uint64_t chunk_bytes(Tiff_IFD *ifd, size_t cnt_index)
{
  const Tif_Tag &t = ifd->tags[cnt_index];
  const void *counts = value_of(ifd, &ifd->tags[cnt_index]);
  uint64_t sum = 0;
  // Stops as soon as the sum passes the block's size, because the result is then that size
  // whatever follows.
  for (size_t i = 0; i < t.count && sum <= ifd->dsize; ++i) {
    sum += element(counts, t.type, i);
  }
  return sum < ifd->dsize ? sum : ifd->dsize;
}

// The LSM normalisation of every directory (see Read_Tiff_IFD). Returns the failure message or null.
const char *normalise_lsm(Tiff_IFD *ifd, Tif_Tag *bps, bool has_rows_per_strip)
{
  uint32_t spp = 1;
  // SamplesPerPixel decides when it is there; otherwise the number of BitsPerSample values does,
  // and failing both it is 1.
  if (!integer_tag(ifd, tag_samples_per_pixel, &spp) && bps != nullptr) {
    spp = bps->count;
  }
  // Cuts BitsPerSample to one value per sample and moves it into the entry, where two SHORTs fit.
  // With 4 stored values and 1 sample, 8 bytes leave vsize, the first 4 are copied to the field,
  // and the count becomes 1.
  if (bps != nullptr && bps->type == TIFF_SHORT && spp <= 2) {
    if (tag_bytes(*bps) > 4) {
      ifd->vsize -= tag_bytes(*bps);
      memcpy(&bps->value, ifd->values + bps->value, 4);
    }
    bps->count = spp;
  }
  if (Tif_Tag *map = vq::tiff_find_tag(ifd, tag_color_map); map != nullptr && !has_rows_per_strip &&
                                                             map->type == TIFF_SHORT) {
    void *p = value_of(ifd, map);
    bool small = true;
    for (size_t i = 0; i < map->count && small; ++i) {
      // The map is scaled only when no entry is above 256, which marks it as holding 8-bit
      // intensities; 255 then becomes 65280. A map with a single larger entry is left alone.
      small = element(p, TIFF_SHORT, i) <= 256;
    }
    for (size_t i = 0; small && i < map->count; ++i) {
      set_element(p, TIFF_SHORT, i, static_cast<uint16_t>(element(p, TIFF_SHORT, i) * 256u));
    }
  }
  if (!has_rows_per_strip) {
    uint32_t length;
    if (!integer_tag(ifd, tag_image_length, &length)) {
      return "No such tag in IFD";
    }
    // Without RowsPerStrip the whole height becomes one strip. Adding the entry may move the entry
    // array, so bps and map must not be used after this line.
    Set_Tiff_Tag(ifd, tag_rows_per_strip, TIFF_LONG, 1, &length);
  }
  if (spp != 3) {
    const uint16_t black_is_zero = 1;
    Set_Tiff_Tag(ifd, tag_photometric, TIFF_SHORT, 1, const_cast<uint16_t *>(&black_is_zero));
  }
  return nullptr;
}

// Loads the directory at r->ifd_offset. The first pass checks the entries and adds up the room for
// their values, the second reads the values, then come the LSM block and the image data. A failure
// before the link is stored leaves the reader at this directory; a later one leaves it at the
// next, so calling again skips the directory that failed.
Tiff_IFD *read_ifd(Tiff_Reader *r)
{
  if (r->ifd_offset == 0) {
    return fail_ifd("Trying to read when at end-of-ifd-list", nullptr);
  }
  if (was_visited(r, r->ifd_offset)) {
    return fail_ifd("IFD list contains a loop", nullptr);
  }
  vq::Bounded_File &in = r->input;
  const uint32_t here = r->ifd_offset;
  const bool first = r->ifd_no == 1;
  if (!in.seek(here)) {
    return fail_ifd("Seek for next IFD failed", nullptr);
  }
  uint16_t n;
  if (!read_u16(r, &n)) {
    return fail_ifd("File ends prematurely", nullptr);
  }
  // Ten spare entries let later Set_Tiff_Tag calls add some without moving the array. The other
  // two buffers grow once their sizes are known.
  Tiff_IFD *ifd = IFD_Pool::take({(size_t{n} + 10) * sizeof(Tif_Tag), 0, 0}, "Read_Tiff_IFD");
  ifd->data_flip = r->flip;
  // initags remembers the count as loaded; write_ifd sorts the entries when the two counts differ.
  ifd->numtags = ifd->initags = n;
  ifd->veof = ifd->vsize = ifd->dsize = 0;
  // The entries are read straight into the array, so Tif_Tag must have the layout of the 12-byte
  // entry in the file.
  if (!in.read_bytes(ifd->tags, size_t{n} * sizeof(Tif_Tag))) {
    return fail_ifd("File ends prematurely", ifd);
  }

  // First pass: types, the entries of note, and the room of the out-of-line values.
  Tif_Tag *bps = nullptr;
  ptrdiff_t lsm_index = -1;
  bool has_rows_per_strip = false;
  for (size_t i = 0; i < n; ++i) {
    Tif_Tag &t = ifd->tags[i];
    if (r->flip) {
      t.label = swap16(t.label);
      t.type = swap16(t.type);
      t.count = swap32(t.count);
    }
    if (t.type == 0 || t.type > 12) {
      return fail_ifd("Illegal type in IFD tag", ifd);
    }
    if (r->lsm) {
      // Only the first such entry of the first directory is expanded as an LSM block; any other is
      // loaded as an ordinary value.
      if (t.label == tag_lsm_info && first && lsm_index < 0) {
        lsm_index = static_cast<ptrdiff_t>(i);
      } else if (t.label == tag_bits_per_sample && t.count > 1 && bps == nullptr) {
        bps = &t;
      } else if (t.label == tag_rows_per_strip) {
        has_rows_per_strip = true;
      }
    }
    const uint64_t bytes = tag_bytes(t);
    // Two BitsPerSample values take only 4 bytes, yet in LSM files the field holds an offset to
    // them. The value field is still in file order in this pass, so it is swapped into a local
    // here.
    if (bytes > 4 || &t == bps) {
      const uint32_t at = r->flip ? swap32(t.value) : t.value;
      // The value must lie within the file before its size is added to the room to allocate.
      if (!in.holds(at, bytes)) {
        return fail_ifd("File ends prematurely", ifd);
      }
      ifd->veof += round4(bytes);
      // An entry labelled 0 counts as deleted, as Delete_Tiff_Tag leaves it.
      ifd->vsize += t.label != 0 ? bytes : 0;
    }
  }
  if (ifd->veof > max_file_offset) {
    return fail_ifd("File too large for TIFF", ifd);
  }
  IFD_Pool::grow(ifd, values_slot, ifd->veof + 1024, "Read_Tiff_IFD");

  uint32_t link;
  // The first pass does not seek, so the read position is still right behind the entries, where
  // the link stands.
  if (!read_u32(r, &link)) {
    return fail_ifd("File ends prematurely", ifd);
  }
  remember_visit(r, here);
  r->ifd_no++;
  r->ifd_offset = link;

  // Second pass: the values, in host order.
  ptrdiff_t off_index = -1;
  ptrdiff_t cnt_index = -1;
  bool measure = false;
  size_t place = 0;
  for (size_t i = 0; i < n; ++i) {
    Tif_Tag &t = ifd->tags[i];
    if (off_index < 0 && (t.label == tag_strip_offsets || t.label == tag_tile_offsets)) {
      // Strip offsets may be SHORT or LONG, tile offsets only LONG.
      if (t.type != TIFF_LONG && !(t.type == TIFF_SHORT && t.label == tag_strip_offsets)) {
        return fail_ifd("Type of image offsets is not correct", ifd);
      }
      off_index = static_cast<ptrdiff_t>(i);
    }
    if (cnt_index < 0 && (t.label == tag_strip_byte_counts || t.label == tag_tile_byte_counts)) {
      if (t.type != TIFF_LONG && t.type != TIFF_SHORT) {
        return fail_ifd("Type of image byte counts is not correct", ifd);
      }
      cnt_index = static_cast<ptrdiff_t>(i);
    }
    const uint64_t bytes = tag_bytes(t);
    if (bytes > 4 || &t == bps) {
      const uint32_t at = r->flip ? swap32(t.value) : t.value;
      if (!in.seek(at) || !in.read_bytes(ifd->values + place, bytes)) {
        return fail_ifd("File ends prematurely", ifd);
      }
      if (r->flip) {
        swap_array(ifd->values + place, t.type, t.count);
      }
      // The file position gives way to the place in the value area, which is what out-of-line
      // entries hold from now on.
      t.value = static_cast<uint32_t>(place);
      place += round4(bytes);
    } else if (r->flip) {
      swap_inline(&t.value, t.type);
    }
    // Has to come after this entry's value is in host order, because integer_tag reads it.
    // Compression 5 is LZW, whose streams carry their own end and so can be measured.
    if (r->lsm && t.label == tag_compression && !has_rows_per_strip) {
      uint32_t compression = 0;
      if (integer_tag(ifd, tag_compression, &compression) && compression == 5) {
        measure = true;
      }
    }
  }
  if (bps != nullptr && tag_bytes(*bps) <= 4) {
    // Read out of line as LSM files store it; from here on it sits where every reader looks.
    memcpy(&bps->value, ifd->values + bps->value, 4);
    ifd->vsize -= tag_bytes(*bps);
  }

  if (off_index < 0 || cnt_index < 0) {
    return fail_ifd("IFD does not contain offset and/or byte count tags", ifd);
  }
  const Tif_Tag &offs = ifd->tags[off_index];
  const Tif_Tag &cnts = ifd->tags[cnt_index];
  // Strip offsets must be paired with strip counts and tile offsets with tile counts, with as many
  // of one as of the other.
  if ((offs.label == tag_strip_offsets) != (cnts.label == tag_strip_byte_counts) || offs.count != cnts.count) {
    return fail_ifd("IFD does not contain compatible offset and byte count tags", ifd);
  }

  if (lsm_index >= 0) {
    if (const char *problem = read_lsm_block(r, ifd, static_cast<size_t>(lsm_index))) {
      return fail_ifd(problem, ifd);
    }
  }
  if (const char *problem = read_chunks(r, ifd, static_cast<size_t>(off_index), static_cast<size_t>(cnt_index), measure)) {
    return fail_ifd(problem, ifd);
  }
  const uint64_t brought = chunk_bytes(ifd, static_cast<size_t>(cnt_index));
  // The doubling is guarded against overflow for huge sizes.
  const uint64_t allowed = in.size > UINT64_MAX / 2 ? UINT64_MAX : 2 * in.size;
  // For a file of 10 MB the directories may bring 20 MB between them: after 15 MB, one of 6 MB
  // fails. The inner minimum keeps the subtraction from going below 0.
  if (brought > allowed - std::min(r->data_read, allowed)) {
    return fail_ifd("Image data of the directories exceeds the file", ifd);
  }
  r->data_read += brought;
  if (r->lsm) {
    // Set_Tiff_Tag below may move the entries.
    Tif_Tag *noted = bps != nullptr ? vq::tiff_find_tag(ifd, tag_bits_per_sample) : nullptr;
    if (const char *problem = normalise_lsm(ifd, noted, has_rows_per_strip)) {
      return fail_ifd(problem, ifd);
    }
  }
  return ifd;
}

/* ---- Writing ------------------------------------------------------------------------------- */

bool write_at(FILE *fp, const void *p, size_t n, uint64_t at)
{
  if (fp == nullptr) {
    return false;
  }
  const int fd = fileno(fp);
  const unsigned char *b = static_cast<const unsigned char *>(p);
  size_t done = 0;
  while (done < n) {
    // Writes go to the descriptor at a stated position, past the stream's buffer, so the header,
    // links and annotation entry can be patched later without seeking.
    const ssize_t put = pwrite(fd, b + done, n - done, static_cast<off_t>(at + done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    // A write that puts out nothing counts as failure; retrying it could loop forever. Shorter
    // writes continue from where they stopped.
    if (put <= 0) {
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// The directory, its link and its values as they go to the file, built before anything is written.
struct Out_Buffer {
  unsigned char *bytes = nullptr;
  size_t size = 0;
  size_t cap = 0;

  void reserve(size_t n)
  {
    if (n > cap) {
      // Half as much again plus 1024 bytes is added, so directories that grow slowly do not
      // reallocate at each write.
      cap = n + n / 2 + 1024;
      bytes = static_cast<unsigned char *>(Guarded_Realloc(bytes, cap, "Write_Tiff_IFD"));
    }
  }
};
// One buffer serves all writers and is kept from call to call, so no two directories may be
// written at once.
Out_Buffer out_buffer;

struct Writer_Order {
  int flip;
  uint16_t u16(uint32_t v) const { return flip ? swap16(static_cast<uint16_t>(v)) : static_cast<uint16_t>(v); }
  uint32_t u32(uint32_t v) const { return flip ? swap32(v) : v; }
};

bool write_header(Tiff_Writer *w, uint32_t first)
{
  unsigned char h[8];
  // Equal flags mean little-endian output: a little-endian host without swapping, or a big-endian
  // host with it. This needs both to be exactly 0 or 1.
  const bool ii = w->flip == host_big_endian();
  h[0] = h[1] = ii ? 'I' : 'M';
  const Writer_Order o{w->flip};
  store16(h + 2, o.u16(42));
  store32(h + 4, o.u32(first));
  return write_at(w->output, h, 8, 0);
}

// What Write_Tiff_IFD does with one entry.
enum class Role { plain, annotation, lsm_block, lsm_bps, offsets };

// Lays the directory out at eof as a 2-byte count, 12 bytes per entry, a 4-byte link, the values
// and then the image data. All but the data is built in memory first, so a directory that does not
// fit is refused before the file is touched. The caller's directory may lose deleted entries and
// be sorted even when the call fails.
int write_ifd(Tiff_Writer *w, Tiff_IFD *ifd)
{
  const bool first = w->ifd_no == 1;
  // The header states one byte order for the whole file, and the first directory sets it.
  if (!first && ifd->data_flip != w->flip) {
    return vq::tiff_fail("Writing IFD's with different endians to same file");
  }
  // A description that begins with these six bytes is removed from the caller's directory as well.
  // The count is tested first so that the comparison stays inside the value.
  if (Tif_Tag *d = vq::tiff_find_tag(ifd, tag_image_description); d != nullptr && d->count > 5 &&
                                                                  memcmp(value_of(ifd, d), "ImageJ", 6) == 0) {
    Delete_Tiff_Tag(ifd, tag_image_description);
  }
  for (size_t i = 0; i < ifd->numtags;) {
    if (ifd->tags[i].label == 0) {
      // The last entry fills the hole and i does not advance, so the moved entry is tested too.
      // This breaks the order of the entries.
      ifd->tags[i] = ifd->tags[--ifd->numtags];
    } else {
      ++i;
    }
  }
  if (ifd->numtags != ifd->initags) {
    // TIFF wants entries in ascending label order, which removals and appended entries disturb.
    // The stable sort keeps entries with equal labels in their present order.
    std::stable_sort(ifd->tags, ifd->tags + ifd->numtags,
                     [](const Tif_Tag &a, const Tif_Tag &b) { return a.label < b.label; });
  }
  ifd->initags = ifd->numtags;
  const size_t n = ifd->numtags;
  // The count in the file is a 16-bit number.
  if (n > UINT16_MAX) {
    return vq::tiff_fail("File too large for TIFF");
  }

  // Roles, the room each value takes after the entries, and the data.
  std::vector<Role> roles(n, Role::plain);
  std::vector<uint64_t> room(n, 0);
  ptrdiff_t off_index = -1;
  ptrdiff_t cnt_index = -1;
  bool has_lsm = false;
  for (size_t i = 0; i < n; ++i) {
    const Tif_Tag &t = ifd->tags[i];
    const uint64_t bytes = tag_bytes(t);
    room[i] = bytes > 4 ? bytes : 0;
    if ((t.label == tag_strip_byte_counts || t.label == tag_tile_byte_counts) && cnt_index < 0) {
      cnt_index = static_cast<ptrdiff_t>(i);
    } else if ((t.label == tag_strip_offsets || t.label == tag_tile_offsets) && off_index < 0) {
      off_index = static_cast<ptrdiff_t>(i);
      roles[i] = Role::offsets;
    } else if (first && t.label == tag_annotation && bytes > 4) {
      roles[i] = Role::annotation;
      room[i] = 0;
    } else if (w->lsm && t.label == tag_bits_per_sample && t.count == 2 && t.type == TIFF_SHORT) {
      roles[i] = Role::lsm_bps;
      // The two values would fit in the entry but are written out of line, in the form read_ifd
      // expects of an LSM file.
      room[i] = 4;
    } else if (w->lsm && first && t.label == tag_lsm_info && !has_lsm) {
      roles[i] = Role::lsm_block;
      has_lsm = true;
    }
  }
  if (w->lsm && first && !has_lsm) {
    return vq::tiff_fail("First IFD does not contain an LSM info tag");
  }
  if ((off_index < 0) != (cnt_index < 0) ||
      (off_index >= 0 && ifd->tags[off_index].count != ifd->tags[cnt_index].count)) {
    return vq::tiff_fail("IFD does not contain compatible offset and byte count tags");
  }
  const size_t nchunks = off_index >= 0 ? ifd->tags[cnt_index].count : 0;
  uint64_t data_total = 0;
  const void *offsets = off_index >= 0 ? value_of(ifd, &ifd->tags[off_index]) : nullptr;
  const void *counts = cnt_index >= 0 ? value_of(ifd, &ifd->tags[cnt_index]) : nullptr;
  for (size_t k = 0; k < nchunks; ++k) {
    const uint64_t off = element(offsets, ifd->tags[off_index].type, k);
    const uint64_t cnt = element(counts, ifd->tags[cnt_index].type, k);
    // Compared by subtraction so that a large offset and count cannot wrap around the check.
    if (off > ifd->dsize || cnt > ifd->dsize - off) {
      return vq::tiff_fail("IFD does not contain compatible offset and byte count tags");
    }
    data_total += cnt;
  }
  // Chunks inside the block that count more than it holds share bytes: the block is written once
  // and they keep sharing, rather than each being written out in full.
  const bool shared = data_total > ifd->dsize;
  if (shared) {
    data_total = ifd->dsize;
  }

  const uint64_t eof = first ? 8 : w->eof_offset;
  // The 6 bytes are the 2-byte count and the 4-byte link. A first directory of 10 entries starts
  // at 8, so its values start at 134.
  const uint64_t values_start = eof + 12 * uint64_t{n} + 6;
  uint64_t values_total = 0;
  for (size_t i = 0; i < n; ++i) {
    values_total += room[i];
  }
  // Short offsets hold file positions only while those fit in 16 bits.
  int off_type = off_index >= 0 ? int{ifd->tags[off_index].type} : int{TIFF_LONG};
  if (off_type == TIFF_SHORT) {
    const uint64_t short_room = room[off_index];
    // A single LONG fits in the entry, and more take 4 bytes each: 20 SHORT offsets of 40 bytes
    // would become 80. The test below already uses the larger room, so the choice cannot be undone
    // by its own effect.
    const uint64_t long_room = nchunks > 1 ? 4 * uint64_t{nchunks} : 0;
    if (values_start + values_total - short_room + long_room + data_total > UINT16_MAX) {
      off_type = TIFF_LONG;
      values_total = values_total - short_room + long_room;
      room[off_index] = long_room;
    }
  }
  const uint64_t data_start = values_start + values_total;
  const uint64_t end = data_start + data_total;
  if (end > max_file_offset) {
    return vq::tiff_fail("File too large for TIFF");
  }

  // For the first directory the writer has no byte order yet, so the directory's own is used.
  const Writer_Order o{first ? ifd->data_flip : w->flip};
  // Everything before the image data: with 10 entries and 200 bytes of values that is 2 + 120 + 4
  // + 200 = 326 bytes.
  out_buffer.reserve(static_cast<size_t>(end - eof - data_total));
  unsigned char *b = out_buffer.bytes;
  store16(b, o.u16(static_cast<uint32_t>(n)));
  // vb in the buffer and vpos in the file mark the same spot, so both must advance by the same
  // room.
  unsigned char *vb = b + (values_start - eof);
  uint64_t vpos = values_start;
  const unsigned char *annotation = nullptr;
  size_t annotation_count = 0;
  uint64_t annotation_linko = 0;
  for (size_t i = 0; i < n; ++i) {
    Tif_Tag &t = ifd->tags[i];
    unsigned char *e = b + 2 + 12 * i;
    const int type = roles[i] == Role::offsets ? off_type : t.type;
    store16(e, o.u16(t.label));
    store16(e + 2, o.u16(static_cast<uint32_t>(type)));
    // The LSM entry states just the 500-byte head as its count, though the sub-blocks are written
    // right behind it.
    store32(e + 4, o.u32(roles[i] == Role::lsm_block ? static_cast<uint32_t>(lsm_head) : t.count));
    unsigned char *field = e + 8;
    switch (roles[i]) {
      case Role::annotation:
        annotation = ifd->values + t.value;
        annotation_count = t.count;
        // The file position of this entry's value field: 2 bytes of count, i whole entries and 8
        // bytes into this one. Close_Tiff_Writer overwrites the provisional value stored below.
        annotation_linko = eof + 12 * uint64_t{i} + 10;
        store32(field, o.u32(static_cast<uint32_t>(data_start)));
        continue;
      case Role::lsm_bps:
        store32(field, o.u32(static_cast<uint32_t>(vpos)));
        // The two SHORTs are taken one by one from the field, where they lie in memory order.
        store16(vb, o.u16(load16(&t.value)));
        store16(vb + 2, o.u16(load16(reinterpret_cast<unsigned char *>(&t.value) + 2)));
        break;
      case Role::offsets: {
        unsigned char *dst = room[i] > 0 ? vb : field;
        if (room[i] > 0) {
          store32(field, o.u32(static_cast<uint32_t>(vpos)));
        } else {
          memset(field, 0, 4);
        }
        // Separate chunks are packed without gaps in entry order, whatever their places in the
        // block: with data at 1000, counts of 300 and 200 give 1000 and 1300. Shared chunks keep
        // their distance within the block instead.
        uint64_t at = data_start;
        for (size_t k = 0; k < nchunks; ++k) {
          if (shared) {
            at = data_start + element(offsets, ifd->tags[off_index].type, k);
          }
          if (type == TIFF_SHORT) {
            store16(dst + 2 * k, o.u16(static_cast<uint32_t>(at)));
          } else {
            store32(dst + 4 * k, o.u32(static_cast<uint32_t>(at)));
          }
          at += element(counts, ifd->tags[cnt_index].type, k);
        }
        break;
      }
      case Role::lsm_block: {
        store32(field, o.u32(static_cast<uint32_t>(vpos)));
        memcpy(vb, ifd->values + t.value, room[i]);
        // Offsets in the file are absolute positions.
        const uint32_t magic = load32(vb);
        // Offsets are adjusted only in a block with a full head and a known magic word. The block
        // keeps its own byte order, whatever the order of the file.
        if (room[i] >= lsm_head && (lsm_magic(magic) || lsm_magic(swap32(magic)))) {
          const Lsm_Head head{vb, !lsm_magic(magic)};
          for (int w_index : lsm_offset_list) {
            const uint32_t rel = head.word(w_index);
            // The words that may be plain values are shifted only when they lie in the range of
            // real places, the counterpart of the clearing in read_lsm_block. An offset of 544 in
            // a block written at 2000 becomes 2544.
            if (rel != 0 && (!lsm_value_word(w_index) || lsm_names_place(rel, room[i]))) {
              head.set_word(w_index, static_cast<uint32_t>(rel + vpos));
            }
          }
        }
        break;
      }
      case Role::plain:
        if (room[i] > 0) {
          store32(field, o.u32(static_cast<uint32_t>(vpos)));
          memcpy(vb, ifd->values + t.value, room[i]);
          if (o.flip) {
            // Only the copy in the output buffer is swapped; the directory itself stays in host
            // order and can be used again.
            swap_array(vb, t.type, t.count);
          }
        } else {
          uint32_t v = t.value;
          if (o.flip) {
            swap_inline(&v, t.type);
          }
          store32(field, v);
        }
        break;
    }
    vb += room[i];
    vpos += room[i];
  }
  // The link already names the place where the next directory would go. If none follows,
  // Close_Tiff_Writer replaces it with 0.
  store32(b + 2 + 12 * n, o.u32(static_cast<uint32_t>(end)));

  // Everything is known to fit: from here on only the writes themselves can fail.
  if (first) {
    w->flip = ifd->data_flip;
    w->ano_count = 0;
    w->ano_linko = 0;
    if (!write_header(w, 8)) {
      return vq::tiff_fail("Write to file failed");
    }
  }
  if (!write_at(w->output, b, static_cast<size_t>(data_start - eof), eof)) {
    return vq::tiff_fail("Write to file failed");
  }
  uint64_t at = data_start;
  if (shared && !write_at(w->output, ifd->data, static_cast<size_t>(data_total), at)) {
    return vq::tiff_fail("Write to file failed");
  }
  for (size_t k = 0; !shared && k < nchunks;) {
    const uint64_t off = element(offsets, ifd->tags[off_index].type, k);
    uint64_t run = element(counts, ifd->tags[cnt_index].type, k);
    size_t j = k + 1;
    // Chunks that are neighbours in the block go out in one write, which leaves the positions
    // computed above unchanged.
    while (j < nchunks && element(offsets, ifd->tags[off_index].type, j) == off + run) {
      run += element(counts, ifd->tags[cnt_index].type, j);
      j++;
    }
    if (!write_at(w->output, ifd->data + off, static_cast<size_t>(run), at)) {
      return vq::tiff_fail("Write to file failed");
    }
    at += run;
    k = j;
  }
  if (annotation != nullptr) {
    // Copied because the caller may free the directory long before Close_Tiff_Writer needs the
    // bytes.
    Writer_Pool::grow(w, 0, annotation_count, "Write_Tiff_IFD");
    memcpy(w->annotation, annotation, annotation_count);
    w->ano_count = annotation_count;
    w->ano_linko = annotation_linko;
  }
  // These move on only after every write has succeeded, so after a failure the next call starts
  // again at the same position.
  w->ifd_linko = eof + 12 * uint64_t{n} + 2;
  w->eof_offset = end;
  w->ifd_no++;
  return 0;
}

}  // namespace

namespace vq {

// Returning 1 lets a caller record the message and return its failure code in one statement.
int tiff_fail(const char *message) noexcept
{
  last_error = message;
  return 1;
}

}  // namespace vq

/* ---- Readers ------------------------------------------------------------------------------- */

extern "C" Tiff_Reader *Open_Tiff_Reader(const char *name, int *big_endian, int lsm) noexcept
{
  vq::Bounded_File file;
  if (!file.open(name, "rb")) {
    vq::tiff_fail("Cannot open file for reading");
    return nullptr;
  }
  unsigned char h[8];
  const char *problem = nullptr;
  int flip = 0;
  if (!file.read_bytes(h, 8)) {
    problem = "File ends prematurely";
  } else if (h[0] == 'I' && h[1] == 'I') {
    // Flip means that file and host orders differ: an "II" file needs swapping only on a
    // big-endian host, an "MM" file only on a little-endian one.
    flip = host_big_endian();
  } else if (h[0] == 'M' && h[1] == 'M') {
    flip = 1 - host_big_endian();
  } else {
    problem = "Does not contain valid endian value";
  }
  if (problem == nullptr && (flip ? swap16(load16(h + 2)) : load16(h + 2)) != 42) {
    problem = "Does not contain magic key";
  }
  if (problem != nullptr) {
    file.close();
    vq::tiff_fail(problem);
    return nullptr;
  }
  if (big_endian != nullptr) {
    *big_endian = h[0] == 'M';
  }
  Tiff_Reader *r = Reader_Pool::take({0}, "Open_Tiff_Reader");
  r->flip = flip;
  r->ifd_no = 1;
  r->lsm = lsm != 0;
  r->first_ifd = r->ifd_offset = flip ? swap32(load32(h + 4)) : load32(h + 4);
  // The open file now belongs to the reader; closing, freeing or killing the reader closes it.
  r->input = file;
  r->nvisited = 0;
  // A pooled record may still have a table from earlier use. A slot count of 0 marks it as absent,
  // and remember_visit clears it before use.
  r->visit_slots = 0;
  r->data_read = 0;
  return r;
}

extern "C" Tiff_IFD *Read_Tiff_IFD(Tiff_Reader *reader) noexcept { return read_ifd(reader); }

// Steps over a directory by reading only its count and link. It shares the visited offsets with
// read_ifd, so loops are found however reads and steps are mixed.
extern "C" int Advance_Tiff_Reader(Tiff_Reader *reader) noexcept
{
  if (reader->ifd_offset == 0) {
    return vq::tiff_fail("Trying to advance at end-of-ifd-list");
  }
  if (was_visited(reader, reader->ifd_offset)) {
    return vq::tiff_fail("IFD list contains a loop");
  }
  const uint32_t here = reader->ifd_offset;
  if (!reader->input.seek(here)) {
    return vq::tiff_fail("Seek for next IFD failed");
  }
  uint16_t n;
  if (!read_u16(reader, &n)) {
    return vq::tiff_fail("File ends prematurely");
  }
  // The link stands behind the count and the entries: a directory at 8 with 10 entries has it at
  // 130.
  if (!reader->input.seek(uint64_t{here} + 2 + 12 * uint64_t{n})) {
    return vq::tiff_fail("Seek for next IFD offset failed");
  }
  uint32_t link;
  if (!read_u32(reader, &link)) {
    return vq::tiff_fail("File ends prematurely");
  }
  remember_visit(reader, here);
  reader->ifd_no++;
  reader->ifd_offset = link;
  return 0;
}

extern "C" void Rewind_Tiff_Reader(Tiff_Reader *reader) noexcept
{
  reader->ifd_no = 1;
  reader->ifd_offset = reader->first_ifd;
  // Visited offsets must be forgotten, or the first directory read again would be reported as a
  // loop. The cleared table and its key stay for the next pass.
  if (reader->nvisited > 0) {
    memset(reader->visited, 0, reader->visit_slots * sizeof(uint32_t));
  }
  reader->nvisited = 0;
  reader->data_read = 0;
}

extern "C" int End_Of_Tiff(Tiff_Reader *reader) noexcept { return reader->ifd_offset == 0; }

extern "C" int Tiff_Is_LSM(Tiff_Reader *reader) noexcept { return reader->lsm; }

// Only the file is closed. The record stays in use until Free_Tiff_Reader or Kill_Tiff_Reader.
extern "C" void Close_Tiff_Reader(Tiff_Reader *reader) noexcept { reader->input.close(); }

extern "C" Tiff_Reader *Copy_Tiff_Reader(Tiff_Reader *reader) noexcept
{
  Tiff_Reader *copy = Reader_Pool::take({reader->visit_slots * sizeof(uint32_t)}, "Copy_Tiff_Reader");
  // The assignment below overwrites every field, so the copy's own buffer pointer is saved first
  // and put back after it.
  uint32_t *visited = copy->visited;
  *copy = *reader;
  copy->visited = visited;
  if (reader->visit_slots > 0) {
    memcpy(visited, reader->visited, reader->visit_slots * sizeof(uint32_t));
  }
  // Drops the handle that came over with the assignment, so that the copy does not end up closing
  // the original's file.
  copy->input = vq::Bounded_File{};
  if (!copy->input.duplicate(reader->input, "rb")) {
    copy->input = vq::Bounded_File{};
  }
  return copy;
}

extern "C" void Free_Tiff_Reader(Tiff_Reader *reader) noexcept
{
  // Checked before the file is closed, so that a record that is not in use is never touched.
  Reader_Pool::check(reader, "Free_Tiff_Reader");
  reader->input.close();
  Reader_Pool::free(reader, "Free_Tiff_Reader");
}

extern "C" void Kill_Tiff_Reader(Tiff_Reader *reader) noexcept
{
  Reader_Pool::check(reader, "Kill_Tiff_Reader");
  reader->input.close();
  Reader_Pool::kill(reader, "Kill_Tiff_Reader");
}

extern "C" void Reset_Tiff_Reader(void) noexcept { Reader_Pool::reset(); }
extern "C" int Tiff_Reader_Usage(void) noexcept { return Reader_Pool::usage(); }

/* ---- Directories --------------------------------------------------------------------------- */

extern "C" Tiff_IFD *Create_Tiff_IFD(int num_tags) noexcept
{
  const size_t room = (num_tags > 0 ? static_cast<size_t>(num_tags) : 0) + 10;
  Tiff_IFD *ifd = IFD_Pool::take({room * sizeof(Tif_Tag), 1024, 0}, "Create_Tiff_IFD");
  ifd->data_flip = 0;
  ifd->numtags = ifd->initags = 0;
  ifd->veof = ifd->vsize = ifd->dsize = 0;
  return ifd;
}

// Returns a pointer into the directory, to be used before the next change to it, since
// Set_Tiff_Tag can move the buffers. On failure type and count are left as they were.
extern "C" void *Get_Tiff_Tag(Tiff_IFD *ifd, int label, int *type, int *count) noexcept
{
  Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  if (t == nullptr) {
    vq::tiff_fail("No such tag in IFD");
    return nullptr;
  }
  if (type != nullptr) {
    *type = t->type;
  }
  if (count != nullptr) {
    *count = static_cast<int>(t->count);
  }
  return value_of(ifd, t);
}

// Adds the entry or replaces the one with that label. A value of up to 4 bytes goes into the
// entry, a longer one into the value area. Room is taken before the entry changes, so a failure
// leaves the old value in place.
extern "C" int Set_Tiff_Tag(Tiff_IFD *ifd, int label, int type, int count, void *data) noexcept
{
  if (count <= 0) {
    return vq::tiff_fail("Non-positive count");
  }
  if (type <= 0 || type >= 13) {
    return vq::tiff_fail("Invalid type");
  }
  const uint64_t n = uint64_t{static_cast<uint32_t>(count)} * static_cast<uint64_t>(vq::tiff_type_size(type));
  // The source may lie in the directory's own buffers, which may move below.
  std::vector<unsigned char> own;
  const auto inside = [](const void *p, const void *base, size_t size) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto s = reinterpret_cast<uintptr_t>(base);
    return base != nullptr && a >= s && a < s + size;
  };
  // Tested against the capacity, since any part of the buffers may move. The bytes are copied
  // aside first, so a value taken from Get_Tiff_Tag can be passed straight back in.
  if (inside(data, ifd->values, IFD_Pool::capacity(ifd, values_slot)) ||
      inside(data, ifd->tags, IFD_Pool::capacity(ifd, tags_slot))) {
    own.assign(static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + n);
    data = own.data();
  }
  Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  uint64_t old = 0;
  if (t != nullptr) {
    old = tag_bytes(*t);
    old = old > 4 ? old : 0;
  }
  // Old out-of-line room is used again when the new value fits: after 40 bytes, 24 go to the same
  // place, but 60 get new room at the end and the old 40 lie idle.
  size_t place = t != nullptr && old >= n ? t->value : 0;
  if (n > 4 && (t == nullptr || old < n) && !take_value_room(ifd, n, &place)) {
    return vq::tiff_fail("File too large for TIFF");
  }
  if (t == nullptr) {
    if (ifd->numtags == max_tags(ifd)) {
      // May move the entries, so t is taken only afterwards.
      IFD_Pool::grow(ifd, tags_slot, (ifd->numtags + 10) * sizeof(Tif_Tag), "Set_Tiff_Tag");
    }
    t = &ifd->tags[ifd->numtags++];
    t->label = static_cast<uint16_t>(label);
  }
  t->type = static_cast<uint16_t>(type);
  t->count = static_cast<uint32_t>(count);
  ifd->vsize -= old;
  if (n > 4) {
    t->value = static_cast<uint32_t>(place);
    memcpy(ifd->values + place, data, n);
    ifd->vsize += n;
  } else {
    // Clears the bytes that a value shorter than 4 bytes does not fill.
    t->value = 0;
    memcpy(&t->value, data, n);
  }
  return 0;
}

extern "C" void Delete_Tiff_Tag(Tiff_IFD *ifd, int label) noexcept
{
  if (Tif_Tag *t = vq::tiff_find_tag(ifd, label)) {
    const uint64_t bytes = tag_bytes(*t);
    if (bytes > 4) {
      ifd->vsize -= bytes;
    }
    // The entry stays in the array as a mark, and write_ifd removes it. Its room in the value area
    // is not reused.
    t->label = 0;
  }
}

extern "C" void *Tiff_IFD_Data(Tiff_IFD *ifd) noexcept { return ifd->data; }

// The block may move, so earlier pointers to it go stale. The size set here is what write_ifd
// checks the offsets and counts against.
extern "C" void *Allocate_Tiff_IFD_Data(Tiff_IFD *ifd, size_t size) noexcept
{
  IFD_Pool::grow(ifd, data_slot, size, "Allocate_Tiff_IFD_Data");
  ifd->dsize = size;
  return ifd->data;
}

extern "C" int Tiff_IFD_Data_Flip(Tiff_IFD *ifd) noexcept { return ifd->data_flip; }

extern "C" Tiff_IFD *Copy_Tiff_IFD(Tiff_IFD *ifd) noexcept
{
  const size_t tag_bytes_used = ifd->numtags * sizeof(Tif_Tag);
  // Sized by what is in use rather than by capacity. Out-of-line entries hold positions, not
  // pointers, so they are valid in the copy without change.
  Tiff_IFD *copy = IFD_Pool::take({tag_bytes_used, ifd->veof, ifd->dsize}, "Copy_Tiff_IFD");
  Tif_Tag *tags = copy->tags;
  uint8_t *values = copy->values;
  uint8_t *data = copy->data;
  *copy = *ifd;
  copy->tags = tags;
  copy->values = values;
  copy->data = data;
  if (tag_bytes_used > 0) {
    memcpy(tags, ifd->tags, tag_bytes_used);
  }
  if (ifd->veof > 0) {
    memcpy(values, ifd->values, ifd->veof);
  }
  if (ifd->dsize > 0) {
    memcpy(data, ifd->data, ifd->dsize);
  }
  return copy;
}

extern "C" void Pack_Tiff_IFD(Tiff_IFD *ifd) noexcept
{
  IFD_Pool::pack(ifd, {ifd->numtags * sizeof(Tif_Tag), ifd->veof, ifd->dsize}, "Pack_Tiff_IFD");
}

extern "C" void Free_Tiff_IFD(Tiff_IFD *ifd) noexcept { IFD_Pool::free(ifd, "Free_Tiff_IFD"); }
extern "C" void Kill_Tiff_IFD(Tiff_IFD *ifd) noexcept { IFD_Pool::kill(ifd, "Kill_Tiff_IFD"); }
extern "C" void Reset_Tiff_IFD(void) noexcept { IFD_Pool::reset(); }
extern "C" int Tiff_IFD_Usage(void) noexcept { return IFD_Pool::usage(); }

/* ---- Writers ------------------------------------------------------------------------------- */

extern "C" Tiff_Writer *Open_Tiff_Writer(const char *name, int lsm) noexcept
{
  FILE *fp = fopen(name, "wb");
  if (fp == nullptr) {
    vq::tiff_fail("Cannot open file for writing");
    return nullptr;
  }
  Tiff_Writer *w = Writer_Pool::take({0}, "Open_Tiff_Writer");
  w->flip = 0;
  w->ifd_no = 1;
  w->lsm = lsm != 0;
  // The header takes the first 8 bytes, and its link to the first directory is at byte 4. It is
  // written together with the first directory, when the byte order is known.
  w->eof_offset = 8;
  w->ifd_linko = 4;
  w->ano_count = 0;
  w->ano_linko = 0;
  w->output = fp;
  return w;
}

extern "C" int Write_Tiff_IFD(Tiff_Writer *writer, Tiff_IFD *ifd) noexcept { return write_ifd(writer, ifd); }

extern "C" int Close_Tiff_Writer(Tiff_Writer *writer) noexcept
{
  // Either the writer was closed before or it is a copy whose file could not be duplicated.
  if (writer->output == nullptr) {
    return vq::tiff_fail("Write to file failed");
  }
  bool ok = true;
  // With no directory written there is no header yet, so one that points to no directory is made.
  if (writer->ifd_no == 1) {
    writer->flip = 0;
    writer->ifd_linko = 4;
    ok = write_header(writer, 0);
  }
  const Writer_Order o{writer->flip};
  if (ok && writer->ano_count > 4) {
    // The annotation goes behind everything else, and then its entry is pointed at it.
    const uint32_t at = o.u32(static_cast<uint32_t>(writer->eof_offset));
    ok = writer->eof_offset + writer->ano_count <= max_file_offset &&
         write_at(writer->output, writer->annotation, writer->ano_count, writer->eof_offset) &&
         write_at(writer->output, &at, 4, writer->ano_linko);
  }
  const uint32_t zero = 0;
  // Ends the chain: the last directory's link named the place of a next one. Zero reads the same
  // in both byte orders.
  ok = ok && write_at(writer->output, &zero, 4, writer->ifd_linko);
  // The stream is closed even when an earlier write failed, and a failing close makes the result a
  // failure too.
  ok = fclose(writer->output) == 0 && ok;
  writer->output = nullptr;
  return ok ? 0 : vq::tiff_fail("Write to file failed");
}

extern "C" Tiff_Writer *Copy_Tiff_Writer(Tiff_Writer *writer) noexcept
{
  Tiff_Writer *copy = Writer_Pool::take({writer->ano_count}, "Copy_Tiff_Writer");
  uint8_t *annotation = copy->annotation;
  *copy = *writer;
  copy->annotation = annotation;
  if (writer->ano_count > 0) {
    memcpy(annotation, writer->annotation, writer->ano_count);
  }
  copy->output = nullptr;
  if (writer->output != nullptr) {
    // Both descriptors share one file position, which does not matter because each write states
    // its own.
    const int fd = dup(fileno(writer->output));
    if (fd >= 0 && (copy->output = fdopen(fd, "wb")) == nullptr) {
      // When no stream can be made the descriptor is given back and output stays null, so later
      // writes through the copy report failure.
      close(fd);
    }
  }
  return copy;
}

extern "C" void Pack_Tiff_Writer(Tiff_Writer *writer) noexcept
{
  Writer_Pool::pack(writer, {writer->ano_count}, "Pack_Tiff_Writer");
}

namespace {

// Closes the file without finishing it: the last link is not set to 0 and a held annotation is not
// written. Close_Tiff_Writer has to come first for a complete file, and it leaves output null so
// that nothing is closed twice.
void drop_output(Tiff_Writer *writer, const char *routine)
{
  Writer_Pool::check(writer, routine);
  if (writer->output != nullptr) {
    fclose(writer->output);
    writer->output = nullptr;
  }
}

}  // namespace

extern "C" void Free_Tiff_Writer(Tiff_Writer *writer) noexcept
{
  drop_output(writer, "Free_Tiff_Writer");
  Writer_Pool::free(writer, "Free_Tiff_Writer");
}

extern "C" void Kill_Tiff_Writer(Tiff_Writer *writer) noexcept
{
  drop_output(writer, "Kill_Tiff_Writer");
  Writer_Pool::kill(writer, "Kill_Tiff_Writer");
}

extern "C" void Reset_Tiff_Writer(void) noexcept { Writer_Pool::reset(); }
extern "C" int Tiff_Writer_Usage(void) noexcept { return Writer_Pool::usage(); }

/* ---- Errors and byte order ----------------------------------------------------------------- */

extern "C" const char *Tiff_Error_String(void) noexcept { return last_error; }

extern "C" int Native_Endian(void) noexcept { return host_big_endian(); }
