#include "vq_stack_raw.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_mc_stack.hpp"
#include "vqp_stack_raw.hpp"

#ifndef VQ_RAW_CHUNK_BYTES
#define VQ_RAW_CHUNK_BYTES 1073741824
#endif

namespace {

constexpr size_t chunk_bytes = VQ_RAW_CHUNK_BYTES;
static_assert(chunk_bytes > 0);

constexpr char raw_magic[] = "raw_image_stack_by_kwarm";
constexpr char pbd_magic_channels[] = "kzm_stack_pkbit_by_quib1";
constexpr char pbd_magic_volume[] = "kzm_volume_pkbitdf_encod";
constexpr size_t magic_length = 24;
constexpr uint64_t pbd_header_bytes = magic_length + 1 + 2 + 16;
// The machine's byte-order code: the system runs on little-endian machines only. A file of the
// other code, 'B', has its header fields and its voxels swapped on reading; any other code is
// taken as the machine's.
constexpr char machine_endian = 'L';
constexpr char other_endian = 'B';
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

struct Raw_Header {
  int kind = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 0;
  int64_t channels = 0;
  uint64_t data_offset = 0;
  uint64_t voxels = 0;        // one channel
  uint64_t channel_bytes = 0; // kind * voxels
  bool swap = false;          // the file is big-endian
};

enum class Header_Outcome { ok, short_read, bad_magic, bad_kind, bad_sizes };

uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Reads and checks the header; the endian code 'B' swaps the voxel size and the sizes. Sizes whose
// byte counts overflow, or are negative, are bad_sizes. The size layout is chosen on the stored
// bytes: a zero is a zero in either order.
Header_Outcome read_header(vq::Bounded_File &f, Raw_Header *h)
{
  char magic[magic_length];
  unsigned char fixed[11];
  if (!f.read_bytes(magic, magic_length)) {
    return Header_Outcome::short_read;
  }
  if (memcmp(magic, raw_magic, magic_length) != 0) {
    return Header_Outcome::bad_magic;
  }
  if (!f.read_bytes(fixed, sizeof fixed)) {
    return Header_Outcome::short_read;
  }
  const bool swap = fixed[0] == other_endian;
  h->swap = swap;
  uint16_t kind16;
  memcpy(&kind16, fixed + 1, 2);
  h->kind = static_cast<int16_t>(swap ? swap16(kind16) : kind16);
  uint16_t small[4];
  memcpy(small, fixed + 3, 8);
  int64_t sizes[4];
  if (small[0] != 0 && small[1] != 0 && small[2] != 0 && small[3] != 0) {
    for (int i = 0; i < 4; ++i) {
      sizes[i] = swap ? swap16(small[i]) : small[i];
    }
  } else {
    unsigned char wide[16];
    memcpy(wide, fixed + 3, 8);
    if (!f.read_bytes(wide + 8, 8)) {
      return Header_Outcome::short_read;
    }
    for (int i = 0; i < 4; ++i) {
      uint32_t v;
      memcpy(&v, wide + 4 * i, 4);
      sizes[i] = static_cast<int32_t>(swap ? swap32(v) : v);
    }
  }
  if (!vq::is_voxel_kind(h->kind)) {
    return Header_Outcome::bad_kind;
  }
  h->width = sizes[0];
  h->height = sizes[1];
  h->depth = sizes[2];
  h->channels = sizes[3];
  h->data_offset = f.pos;
  uint64_t all = 0;
  if (!vq::checked_product(&h->voxels, sizes[0], sizes[1], sizes[2]) ||
      !vq::checked_product(&h->channel_bytes, h->voxels, static_cast<uint64_t>(h->kind)) ||
      !vq::checked_product(&all, h->channel_bytes, sizes[3]) || all > SIZE_MAX) {
    return Header_Outcome::bad_sizes;
  }
  return Header_Outcome::ok;
}

void report_short_read(FILE *fp, uint64_t expected, uint64_t got)
{
  // Flushed first: the fatal path that usually follows aborts without flushing.
  printf("num of voxel: %zd\nactual readed voxel: %zd\n", static_cast<ssize_t>(expected), static_cast<ssize_t>(got));
  fflush(stdout);
  perror("fread");
  printf("ferror: %d  feof: %d\n", fp != nullptr ? ferror(fp) : 0, fp != nullptr ? feof(fp) : 0);
  fflush(stdout);
}

// Bytes of the block [offset, offset + n) the file holds.
uint64_t held(const vq::Bounded_File &f, uint64_t offset, uint64_t n)
{
  if (offset >= f.size) {
    return 0;
  }
  return f.size - offset < n ? f.size - offset : n;
}

// A block the file does not hold: the report, then false.
bool block_in_file(vq::Bounded_File &f, uint64_t offset, uint64_t n)
{
  if (f.holds(offset, n)) {
    return true;
  }
  report_short_read(f.fp, n, held(f, offset, n));
  return false;
}

// The header of a fatal road: a wrong magic or kind is ERROR_IO_FORMAT, a short or impossible one
// the short-read report and ERROR_IO_READ.
void header_or_die(vq::Bounded_File &f, Raw_Header *h)
{
  switch (read_header(f, h)) {
  case Header_Outcome::ok:
    return;
  case Header_Outcome::bad_magic:
  case Header_Outcome::bad_kind:
    f.close();
    vq_error(ERROR_IO_FORMAT);
  case Header_Outcome::short_read:
  case Header_Outcome::bad_sizes:
    report_short_read(f.fp, 0, f.size);
    f.close();
    vq_error(ERROR_IO_READ);
  }
}

void open_or_die(vq::Bounded_File &f, const char *filepath, const char *routine)
{
  if (!f.adopt(Guarded_Fopen(filepath, "rb", routine))) {
    vq_error(ERROR_IO_OPEN);
  }
}

uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

// Every whole U of bytes[0, n) byte-swapped by swap.
template <typename U>
void swap_each(uint8_t *bytes, uint64_t n, U (*swap)(U))
{
  for (uint64_t i = 0; i + sizeof(U) <= n; i += sizeof(U)) {
    U v;
    memcpy(&v, bytes + i, sizeof(U));
    v = swap(v);
    memcpy(bytes + i, &v, sizeof(U));
  }
}

// Voxels of `kind` bytes each from a big-endian file into the machine's order.
void swap_voxels(uint8_t *bytes, uint64_t n, int kind)
{
  switch (kind) {
  case 2:
    swap_each(bytes, n, swap16);
    break;
  case 4:
    swap_each(bytes, n, swap32);
    break;
  case 8:
    swap_each(bytes, n, swap64);
    break;
  default:
    break;
  }
}

// n bytes at offset into dst, one read per chunk.
bool read_block(vq::Bounded_File &f, uint64_t offset, void *dst, uint64_t n)
{
  if (!f.seek(offset)) {
    return false;
  }
  auto *out = static_cast<uint8_t *>(dst);
  for (uint64_t done = 0; done < n;) {
    const uint64_t step = n - done < chunk_bytes ? n - done : chunk_bytes;
    if (!f.read_bytes(out + done, static_cast<size_t>(step))) {
      report_short_read(f.fp, n, done);
      return false;
    }
    done += step;
  }
  return true;
}

// Three 1-byte channels of `voxels` bytes each, from offset + c * channel_stride, interleaved into
// dst (red, green, blue), through a bounded scratch block.
bool read_interleaved(vq::Bounded_File &f, uint64_t offset, uint64_t channel_stride, uint64_t voxels, uint8_t *dst)
{
  const uint64_t block = voxels < chunk_bytes ? voxels : chunk_bytes;
  auto *scratch = static_cast<uint8_t *>(Guarded_Malloc(static_cast<size_t>(block), "Read_Raw_Stack"));
  bool ok = true;
  for (uint64_t c = 0; c < 3 && ok; ++c) {
    for (uint64_t done = 0; done < voxels && ok; done += block) {
      const uint64_t step = voxels - done < block ? voxels - done : block;
      ok = f.seek(offset + c * channel_stride + done) && f.read_bytes(scratch, static_cast<size_t>(step));
      for (uint64_t i = 0; ok && i < step; ++i) {
        dst[3 * (done + i) + c] = scratch[i];
      }
    }
  }
  free(scratch);
  return ok;
}

void unsupported_channels() { fprintf(stderr, "%s: %s\n", "unsupported format", "multi-channel image can not be read"); }

[[noreturn]] void read_failed(vq::Bounded_File &f)
{
  f.close();
  vq_error(ERROR_IO_READ);
}

// The header fields written by every raw writer.
void write_header(FILE *fp, int kind, int width, int height, int depth, int channels)
{
  const char endian = machine_endian;
  const int16_t kind16 = static_cast<int16_t>(kind);
  const int32_t sizes[4] = {width, height, depth, channels};
  fwrite(raw_magic, 1, magic_length, fp);
  fwrite(&endian, 1, 1, fp);
  fwrite(&kind16, 2, 1, fp);
  fwrite(sizes, 4, 4, fp);
}

[[noreturn]] void write_failed(FILE *fp, uint64_t expected, uint64_t written)
{
  printf("num of voxel: %zd\nactual written voxel: %zd\n", static_cast<ssize_t>(expected),
         static_cast<ssize_t>(written));
  fflush(stdout);
  perror("fwrite");
  printf("ferror: %d  feof: %d\n", ferror(fp), feof(fp));
  fflush(stdout);
  fclose(fp);
  vq_error(ERROR_IO_WRITE);
}

// Appends n bytes produced by fill(dst, offset, count) chunk by chunk, each chunk through its own
// "ab" stream.
template <typename Fill>
void append_chunks(const char *filepath, uint64_t n, const char *routine, Fill fill)
{
  for (uint64_t done = 0; done < n;) {
    const uint64_t step = n - done < chunk_bytes ? n - done : chunk_bytes;
    FILE *fp = Guarded_Fopen(filepath, "ab", routine);
    const size_t wrote = fill(fp, done, static_cast<size_t>(step));
    if (wrote != step || ferror(fp) || feof(fp)) {
      write_failed(fp, n, done + wrote);
    }
    if (fclose(fp) != 0) {
      vq_error(ERROR_IO_WRITE);
    }
    done += step;
  }
}

// Writes `channels` planar channels taken from `bytes`: planar data as it is, or (interleaved)
// component c of every voxel of an interleaved COLOR buffer of `voxels` voxels as channel c.
void write_raw(const char *filepath, const char *routine, int kind, int width, int height, int depth, int channels,
               const uint8_t *bytes, uint64_t voxels, bool interleaved, int color_groups)
{
  FILE *fp = Guarded_Fopen(filepath, "wb", routine);
  write_header(fp, kind, width, height, depth, channels);
  if (ferror(fp)) {
    write_failed(fp, 0, 0);
  }
  // The header is buffered: a device that refuses it says so only when the stream is closed.
  if (fclose(fp) != 0) {
    vq_error(ERROR_IO_WRITE);
  }
  if (!interleaved) {
    const uint64_t n = voxels * static_cast<uint64_t>(kind) * static_cast<uint64_t>(channels);
    append_chunks(filepath, n, routine,
                  [&](FILE *out, uint64_t offset, size_t count) { return fwrite(bytes + offset, 1, count, out); });
    return;
  }
  // COLOR: each group of 3 * voxels interleaved bytes becomes three planar channels.
  const uint64_t n = voxels * 3 * static_cast<uint64_t>(color_groups);
  uint8_t *scratch = nullptr;
  append_chunks(filepath, n, routine, [&](FILE *out, uint64_t offset, size_t count) {
    scratch = static_cast<uint8_t *>(Guarded_Realloc(scratch, count, routine));
    for (size_t i = 0; i < count; ++i) {
      const uint64_t k = offset + i;
      const uint64_t group = k / (3 * voxels);
      const uint64_t within = k % (3 * voxels);
      scratch[i] = bytes[group * 3 * voxels + 3 * (within % voxels) + within / voxels];
    }
    return fwrite(scratch, 1, count, out);
  });
  free(scratch);
}

}  // namespace

extern "C" void Write_Raw_Stack(const char *filepath, const Stack *stack) noexcept
{
  const uint64_t voxels = static_cast<uint64_t>(stack->width) * static_cast<uint64_t>(stack->height) *
                          static_cast<uint64_t>(stack->depth);
  if (stack->kind == COLOR) {
    write_raw(filepath, "Write_Raw_Stack", 1, stack->width, stack->height, stack->depth, 3, stack->array, voxels, true, 1);
  } else {
    write_raw(filepath, "Write_Raw_Stack", stack->kind, stack->width, stack->height, stack->depth, 1, stack->array,
              voxels, false, 0);
  }
}

extern "C" Stack *Read_Raw_Stack_C(const char *filepath, int channel) noexcept
{
  vq::Bounded_File f;
  open_or_die(f, filepath, "Read_Raw_Stack_C");
  Raw_Header h;
  header_or_die(f, &h);
  const bool color = channel < 0 && h.channels == 3 && h.kind == 1;
  if (h.channels != 1 && !color && !(channel >= 0 && channel < h.channels)) {
    unsupported_channels();
    f.close();
    return nullptr;
  }
  const uint64_t skip = h.channels == 1 || color ? 0 : h.channel_bytes * static_cast<uint64_t>(channel);
  const uint64_t need = color ? 3 * h.channel_bytes : h.channel_bytes;
  if (!block_in_file(f, h.data_offset + skip, need)) {
    read_failed(f);
  }
  Stack *stack = Make_Stack(color ? COLOR : h.kind, static_cast<int>(h.width), static_cast<int>(h.height),
                            static_cast<int>(h.depth));
  const bool ok = color ? read_interleaved(f, h.data_offset, h.channel_bytes, h.voxels, stack->array)
                        : read_block(f, h.data_offset + skip, stack->array, need);
  if (!ok) {
    Kill_Stack(stack);
    read_failed(f);
  }
  f.close();
  if (h.swap) {
    swap_voxels(stack->array, need, h.kind);
  }
  return stack;
}

extern "C" Stack *Read_Raw_Stack(const char *filepath) noexcept { return Read_Raw_Stack_C(filepath, -1); }

extern "C" Stack *Read_Raw_Stack_Slice(const char *filepath, int slice) noexcept
{
  vq::Bounded_File f;
  open_or_die(f, filepath, "Read_Raw_Stack_Slice");
  Raw_Header h;
  header_or_die(f, &h);
  const bool color = h.channels == 3 && h.kind == 1;
  if (h.channels != 1 && !color) {
    unsupported_channels();
    f.close();
    return nullptr;
  }
  if (slice < 0 || slice >= h.depth) {
    fprintf(stderr, "%s: %s\n", "Read_Raw_Stack_Slice", "slice out of range");
    f.close();
    return nullptr;
  }
  const uint64_t plane = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  const uint64_t plane_bytes = plane * static_cast<uint64_t>(h.kind);
  const uint64_t at = h.data_offset + static_cast<uint64_t>(slice) * plane_bytes;
  // The last plane needed lies in the last channel.
  const uint64_t last = color ? at + 2 * h.channel_bytes : at;
  if (!block_in_file(f, last, plane_bytes)) {
    read_failed(f);
  }
  Stack *stack = Make_Stack(color ? COLOR : h.kind, static_cast<int>(h.width), static_cast<int>(h.height), 1);
  const bool ok = color ? read_interleaved(f, at, h.channel_bytes, plane, stack->array)
                        : read_block(f, at, stack->array, plane_bytes);
  if (!ok) {
    Kill_Stack(stack);
    read_failed(f);
  }
  f.close();
  if (h.swap) {
    swap_voxels(stack->array, plane_bytes, h.kind);
  }
  return stack;
}

extern "C" void Raw_Size(const char *filepath, int *size) noexcept
{
  vq::Bounded_File f;
  open_or_die(f, filepath, "Raw_Size");
  Raw_Header h;
  header_or_die(f, &h);
  f.close();
  size[0] = static_cast<int>(h.width);
  size[1] = static_cast<int>(h.height);
  size[2] = static_cast<int>(h.depth);
}

namespace vq {

Mc_Stack *read_raw_mc_stack(const char *filepath, int channel) noexcept
{
  vq::Bounded_File f;
  open_or_die(f, filepath, "Read_Mc_Stack");
  Raw_Header h;
  switch (read_header(f, &h)) {
  case Header_Outcome::ok:
    break;
  case Header_Outcome::bad_magic:
  case Header_Outcome::bad_kind:
    f.close();
    vq_error(ERROR_IO_FORMAT);
  case Header_Outcome::short_read:
  case Header_Outcome::bad_sizes:
    report_short_read(f.fp, 0, f.size);
    f.close();
    if (channel < 0) {
      return nullptr;
    }
    vq_error(ERROR_IO_READ);
  }
  if (channel >= h.channels) {
    fprintf(stderr, "%s: %s\n", "wrong channel", "multi-channel image can not be read");
    f.close();
    return nullptr;
  }
  const bool all = channel < 0 || h.channels == 1;
  const uint64_t skip = all ? 0 : h.channel_bytes * static_cast<uint64_t>(channel);
  const uint64_t need = all ? h.channel_bytes * static_cast<uint64_t>(h.channels) : h.channel_bytes;
  const bool held_all = block_in_file(f, h.data_offset + skip, need);
  if (!held_all && channel < 0) {
    f.close();
    return nullptr;
  }
  if (!held_all) {
    read_failed(f);
  }
  // No zero fill: every byte is read from the file.
  Mc_Stack *mc = Mc_Stack_Frame(h.kind, static_cast<int>(h.width), static_cast<int>(h.height),
                                static_cast<int>(h.depth), all ? static_cast<int>(h.channels) : 1);
  Set_Mc_Stack_Asize(mc, static_cast<size_t>(need));
  if (!read_block(f, h.data_offset + skip, mc->array, need)) {
    Kill_Mc_Stack(mc);
    if (channel < 0) {
      f.close();
      return nullptr;
    }
    read_failed(f);
  }
  f.close();
  if (h.swap) {
    swap_voxels(mc->array, need, h.kind);
  }
  return mc;
}

void write_raw_mc_stack(const char *filepath, const Mc_Stack *stack) noexcept
{
  const uint64_t voxels = Mc_Stack_Voxel_Number(stack);
  if (stack->kind == COLOR) {
    write_raw(filepath, "Write_Mc_Stack", 1, stack->width, stack->height, stack->depth, 3 * stack->nchannel,
              stack->array, voxels, true, stack->nchannel);
  } else {
    write_raw(filepath, "Write_Mc_Stack", stack->kind, stack->width, stack->height, stack->depth, stack->nchannel,
              stack->array, voxels, false, 0);
  }
}

}  // namespace vq

namespace {

/*
  Packbits-difference runs. Each run starts with a code byte:
    8-bit:  0..32 literal (code+1 bytes), 33..127 difference (code-32 values of 2 bits, four a
            byte, lowest bits first), 128..255 repeat (one byte, code-127 times).
    16-bit: 0..31 literal (code+1 values of 2 bytes), 32..79 / 80..182 / 183..222 difference
            (code-31 / code-79 / code-182 values of 3 / 4 / 5 bits, most significant bit first,
            each run on a fresh byte), 223..255 repeat (one value, code-222 times).
  A difference adds its delta to the last value written; sums wrap at the voxel width.
*/
constexpr size_t run_buffer_bytes = 100100;
constexpr size_t run_buffer_compact = 100000;
constexpr size_t longest_run = 65;

// The delta of each w-bit field d (2 to 5 bits), by mode: a table, since the compatible rule
// would otherwise branch on noisy data.
struct Delta_Table {
  int8_t delta[2][6][32] = {};
  constexpr Delta_Table()
  {
    for (int w = 2; w <= 5; ++w) {
      const int half = 1 << (w - 1);
      for (int d = 0; d < (1 << w); ++d) {
        delta[0][w][d] = static_cast<int8_t>(d - (half - 1));
        delta[1][w][d] = static_cast<int8_t>(d <= half ? d : half - d);
      }
    }
  }
};
constexpr Delta_Table delta_table;

inline int delta_of(unsigned d, int w, bool compatible) { return delta_table.delta[compatible][w][d]; }

// The run buffer: bytes [pos, held) are unread. Before each run the unread rest moves to the front
// and the buffer is topped up when more than 100,000 bytes are used or a longest run might not
// fit in what is left.
template <typename Fill>
struct Run_Input {
  Fill fill;
  uint8_t *buf;
  size_t held = 0;
  size_t pos = 0;

  void top_up()
  {
    if (pos > run_buffer_compact || held - pos < longest_run) {
      memmove(buf, buf + pos, held - pos);
      held -= pos;
      pos = 0;
      while (held < run_buffer_bytes) {
        const size_t got = fill(buf + held, run_buffer_bytes - held);
        if (got == 0) {
          break;
        }
        held += got;
      }
    }
  }

  // The payload of a run of `need` bytes after its code byte, or null when the input ends first.
  const uint8_t *take(size_t need)
  {
    if (held - pos - 1 < need) {
      return nullptr;
    }
    const uint8_t *p = buf + pos + 1;
    pos += 1 + need;
    return p;
  }
};

template <typename Fill>
size_t decode8(Fill fill, uint8_t *target, size_t size, bool compatible)
{
  uint8_t buf[run_buffer_bytes];
  Run_Input<Fill> in{fill, buf};
  size_t n = 0;
  uint8_t prev = 0;
  while (n < size) {
    in.top_up();
    if (in.pos >= in.held) {
      break;
    }
    const unsigned code = in.buf[in.pos];
    if (code <= 32) {
      const size_t k = code + 1;
      const uint8_t *p = in.take(k);
      if (p == nullptr) {
        break;
      }
      const size_t m = k < size - n ? k : size - n;
      memcpy(target + n, p, m);
      n += m;
      prev = target[n - 1];
    } else if (code <= 127) {
      const size_t k = code - 32;
      const uint8_t *p = in.take((k + 3) / 4);
      if (p == nullptr) {
        break;
      }
      for (size_t i = 0; i < k && n < size; ++i) {
        const unsigned d = (p[i / 4] >> (2 * (i % 4))) & 3u;
        prev = static_cast<uint8_t>(prev + delta_of(d, 2, compatible));
        target[n++] = prev;
      }
    } else {
      const uint8_t *p = in.take(1);
      if (p == nullptr) {
        break;
      }
      const size_t k = code - 127;
      const size_t m = k < size - n ? k : size - n;
      memset(target + n, p[0], m);
      n += m;
      prev = p[0];
    }
  }
  return n;
}

template <typename Fill>
size_t decode16(Fill fill, uint16_t *target, size_t size, bool bswap, bool compatible)
{
  uint8_t buf[run_buffer_bytes];
  Run_Input<Fill> in{fill, buf};
  size_t n = 0;
  uint16_t prev = 0;
  const auto value_at = [bswap](const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return bswap ? swap16(v) : v;
  };
  while (n < size) {
    in.top_up();
    if (in.pos >= in.held) {
      break;
    }
    const unsigned code = in.buf[in.pos];
    if (code <= 31) {
      const size_t k = code + 1;
      const uint8_t *p = in.take(2 * k);
      if (p == nullptr) {
        break;
      }
      for (size_t i = 0; i < k && n < size; ++i) {
        prev = value_at(p + 2 * i);
        target[n++] = prev;
      }
    } else if (code <= 222) {
      const int w = code <= 79 ? 3 : (code <= 182 ? 4 : 5);
      const size_t k = code - (code <= 79 ? 31 : (code <= 182 ? 79 : 182));
      const uint8_t *p = in.take((k * static_cast<size_t>(w) + 7) / 8);
      if (p == nullptr) {
        break;
      }
      uint32_t bits = 0;
      int nbits = 0;
      for (size_t i = 0; i < k && n < size; ++i) {
        if (nbits < w) {
          bits = (bits << 8) | *p++;
          nbits += 8;
        }
        nbits -= w;
        const unsigned d = (bits >> nbits) & ((1u << w) - 1);
        bits &= (1u << nbits) - 1;
        prev = static_cast<uint16_t>(prev + delta_of(d, w, compatible));
        target[n++] = prev;
      }
    } else {
      const uint8_t *p = in.take(2);
      if (p == nullptr) {
        break;
      }
      prev = value_at(p);
      const size_t k = code - 222;
      for (size_t i = 0; i < k && n < size; ++i) {
        target[n++] = prev;
      }
    }
  }
  return n;
}

// The bytes [pos, end) of the file as a run source.
struct Bounded_Fill {
  vq::Bounded_File *f;
  uint64_t end;
  size_t operator()(uint8_t *dst, size_t max) const
  {
    const uint64_t left = end > f->pos ? end - f->pos : 0;
    const size_t n = left < max ? static_cast<size_t>(left) : max;
    return n > 0 && f->read_bytes(dst, n) ? n : 0;
  }
};

struct Stdio_Fill {
  FILE *fp;
  size_t operator()(uint8_t *dst, size_t max) const { return fread(dst, 1, max, fp); }
};

struct Pbd_Header {
  int body = 0;  // 0 plain, 1 one stream per channel, 2 one stream
  bool swap = false;
  int bytes = 0;
  int32_t sizes[4] = {};
};

// Steps 1 to 5 of the packbits-difference reader: the file open at the end of the header, or
// closed after the message.
bool open_pbd(const char *filepath, vq::Bounded_File &f, Pbd_Header *h)
{
  FILE *fp = fopen(filepath, "rb");
  if (fp == nullptr || !f.adopt(fp)) {
    fprintf(stderr, "Cannot open file %s for reading.\n", filepath);
    return false;
  }
  if (f.size < pbd_header_bytes) {
    fprintf(stderr, "File size %lld is too short for a kzm array file\n", static_cast<long long>(f.size));
    f.close();
    return false;
  }
  unsigned char head[pbd_header_bytes];
  if (!f.read_bytes(head, sizeof head)) {
    fprintf(stderr, "Failed to read data.\n");
    f.close();
    return false;
  }
  if (memcmp(head, raw_magic, magic_length) == 0) {
    h->body = 0;
  } else if (memcmp(head, pbd_magic_channels, magic_length) == 0) {
    h->body = 1;
  } else if (memcmp(head, pbd_magic_volume, magic_length) == 0) {
    h->body = 2;
  } else {
    fprintf(stderr, "File %s does not start with a recognizable kzm header.\n", filepath);
    f.close();
    return false;
  }
  const char endian = static_cast<char>(head[magic_length]);
  if (endian != 'B' && endian != 'L') {
    fprintf(stderr, "File %s does not have 'B' or 'L' as endian code.\n", filepath);
    f.close();
    return false;
  }
  h->swap = endian != machine_endian;
  uint16_t bytes;
  memcpy(&bytes, head + magic_length + 1, 2);
  h->bytes = h->swap ? swap16(bytes) : bytes;
  if (h->bytes != 1 && h->bytes != 2) {
    fprintf(stderr, "Pixel size must be 1 or 2 bytes\n");
    f.close();
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    uint32_t v;
    memcpy(&v, head + magic_length + 3 + 4 * i, 4);
    h->sizes[i] = static_cast<int32_t>(h->swap ? swap32(v) : v);
  }
  return true;
}

Mc_Stack *pbd_failed(vq::Bounded_File &f, Mc_Stack *partial)
{
  fprintf(stderr, "Failed to read data.\n");
  if (partial != nullptr) {
    Kill_Mc_Stack(partial);
  }
  f.close();
  return nullptr;
}

// Decodes `values` values of the file's voxel width from [start, end) into dst.
bool decode_stream(vq::Bounded_File &f, uint64_t start, uint64_t end, const Pbd_Header &h, uint8_t *dst,
                   size_t values, bool compatible)
{
  if (!f.seek(start)) {
    return false;
  }
  const Bounded_Fill fill{&f, end};
  if (h.bytes == 1) {
    return decode8(fill, dst, values, compatible) == values;
  }
  return decode16(fill, reinterpret_cast<uint16_t *>(dst), values, h.swap, compatible) == values;
}

// At most 64 values can come from each byte of a stream (a two-byte repeat run writes 128).
bool stream_can_hold(uint64_t stream_bytes, uint64_t values)
{
  return stream_bytes >= values / 64 + (values % 64 != 0);
}

}  // namespace

extern "C" size_t decompress_read8(FILE *file, uint8_t *target, size_t size, int compatible) noexcept
{
  return decode8(Stdio_Fill{file}, target, size, compatible != 0);
}

extern "C" size_t decompress_read16(FILE *file, uint16_t *target, size_t size, int bswap, int compatible) noexcept
{
  return decode16(Stdio_Fill{file}, target, size, bswap != 0, compatible != 0);
}

extern "C" int Kzmpbd_Channel_Number(const char *filepath) noexcept
{
  vq::Bounded_File f;
  Pbd_Header h;
  if (!open_pbd(filepath, f, &h)) {
    return 0;
  }
  f.close();
  return h.sizes[3];
}

extern "C" Mc_Stack *Read_Kzmpbd(const char *filepath, int channel) noexcept
{
  vq::Bounded_File f;
  Pbd_Header h;
  if (!open_pbd(filepath, f, &h)) {
    return nullptr;
  }
  const int32_t nch = h.sizes[3];
  uint64_t voxels = 0, channel_bytes = 0, all_bytes = 0;
  if (!vq::checked_product(&voxels, h.sizes[0], h.sizes[1], h.sizes[2]) || nch < 0 ||
      !vq::checked_product(&channel_bytes, voxels, static_cast<uint64_t>(h.bytes)) ||
      !vq::checked_product(&all_bytes, channel_bytes, nch) || all_bytes > SIZE_MAX) {
    return pbd_failed(f, nullptr);
  }
  if (channel >= nch) {
    fprintf(stderr, "%s: %s\n", "wrong channel", "multi-channel image can not be read");
    f.close();
    return nullptr;
  }
  const bool all = channel < 0;
  const int first = all ? 0 : channel;
  const int last = all ? nch : channel + 1;
  const int kind = h.bytes == 2 ? GREY16 : GREY;
  const auto make = [&] {
    Mc_Stack *mc = Mc_Stack_Frame(kind, h.sizes[0], h.sizes[1], h.sizes[2], last - first);
    Set_Mc_Stack_Asize(mc, static_cast<size_t>(channel_bytes * static_cast<uint64_t>(last - first)));
    return mc;
  };
  Mc_Stack *mc = nullptr;
  if (h.body == 0) {
    const uint64_t at = pbd_header_bytes + channel_bytes * static_cast<uint64_t>(first);
    const uint64_t need = channel_bytes * static_cast<uint64_t>(last - first);
    if (!f.holds(at, need)) {
      return pbd_failed(f, nullptr);
    }
    mc = make();
    if (!read_block(f, at, mc->array, need)) {
      return pbd_failed(f, mc);
    }
    if (h.swap) {
      swap_voxels(mc->array, need, h.bytes);
    }
  } else if (h.body == 1) {
    const uint64_t base = pbd_header_bytes + 8 * static_cast<uint64_t>(nch);
    if (!f.holds(pbd_header_bytes, 8 * static_cast<uint64_t>(nch))) {
      return pbd_failed(f, nullptr);
    }
    // Stream c runs from base + the lengths of channels 0 .. c-1; every length is checked first.
    uint64_t *starts = static_cast<uint64_t *>(Guarded_Malloc(sizeof(uint64_t) * (static_cast<size_t>(nch) + 1), "Read_Kzmpbd"));
    starts[0] = base;
    bool ok = f.seek(pbd_header_bytes);
    for (int32_t c = 0; ok && c < nch; ++c) {
      uint64_t length = 0;
      ok = f.read(&length);
      if (h.swap) {
        length = swap64(length);
      }
      ok = ok && static_cast<int64_t>(length) >= 0 && vq::checked_add(starts[c], length, &starts[c + 1]) &&
           starts[c + 1] <= f.size;
    }
    for (int c = first; ok && c < last; ++c) {
      ok = stream_can_hold(starts[c + 1] - starts[c], voxels);
    }
    if (ok) {
      mc = make();
      for (int c = first; ok && c < last; ++c) {
        ok = decode_stream(f, starts[c], starts[c + 1], h, mc->array + channel_bytes * static_cast<uint64_t>(c - first),
                           static_cast<size_t>(voxels), false);
      }
    }
    free(starts);
    if (!ok) {
      return pbd_failed(f, mc);
    }
  } else {
    const uint64_t total = voxels * static_cast<uint64_t>(nch);
    if (!stream_can_hold(f.size - pbd_header_bytes, total)) {
      return pbd_failed(f, nullptr);
    }
    mc = make();
    uint8_t *dst = mc->array;
    uint8_t *scratch = nullptr;
    if (!all) {
      scratch = static_cast<uint8_t *>(Guarded_Malloc(static_cast<size_t>(all_bytes), "Read_Kzmpbd"));
      dst = scratch;
    }
    const bool ok = decode_stream(f, pbd_header_bytes, f.size, h, dst, static_cast<size_t>(total), true);
    if (ok && !all && channel_bytes > 0) {
      memcpy(mc->array, scratch + channel_bytes * static_cast<uint64_t>(channel), static_cast<size_t>(channel_bytes));
    }
    free(scratch);
    if (!ok) {
      return pbd_failed(f, mc);
    }
  }
  f.close();
  return mc;
}
