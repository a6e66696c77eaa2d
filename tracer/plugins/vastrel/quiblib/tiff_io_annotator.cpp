// The TIFF container's annotator (rewriting tag 36036 in place), the LSM channel tools and the
// directory listing: operations of tiff_io built on the container's records and last error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "tiff_io.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_scratch.hpp"
#include "vqp_tiff_io.hpp"

// Tannotator: the annotation tag of a formatted file, held open for rewriting.
struct Tiff_Annotator {
  int flip;             // the file's order differs from the host's
  uint64_t ano_cnto;    // file position of the annotation entry's count field
  // For an inline annotation this is the place where a longer text would be appended, so
  // Close_Tiff_Annotator can move between the inline and the appended form without looking at the
  // file again.
  uint64_t ano_offset;  // file position of the annotation bytes, the file size when they were inline
  size_t ano_count;     // bytes of the annotation, its closing NUL included
  uint8_t *annotation;  // ano_count bytes and always one more NUL
  vq::Bounded_File inout;
};

namespace {

constexpr int tag_new_subfile_type = 254;
constexpr int tag_bits_per_sample = 258;
constexpr int tag_photometric = 262;
constexpr int tag_strip_offsets = 273;
constexpr int tag_samples_per_pixel = 277;
constexpr int tag_strip_byte_counts = 279;
constexpr int tag_lsm_info = 34412;
constexpr int tag_annotation = 36036;

// The pool owns one buffer per record, annotation, so every size list has one entry and the buffer
// index passed to capacity and grow is 0.
struct Annotator_Policy {
  using record = Tiff_Annotator;
  static constexpr auto buffers = std::tuple{&Tiff_Annotator::annotation};
  [[noreturn]] static void misuse(const char *routine)
  {
    vq::image_lib_error("%s was given a record that is not a pooled one in use", routine);
  }
};
using Annotator_Pool = vq::image_pool<Annotator_Policy>;

vq::Scratch<uint8_t> entry_buf;     // the first directory's entries, read by the annotator
vq::Scratch<char> temp_name;        // the temporary file of Format_Tiff_For_Annotation
// Kept between calls and only ever grown; rebuild_strips fills it anew for each tag.
uint32_t *strip_buf = nullptr;      // the rebuilt strip arrays of Convert_LSM_2_RGB
int64_t strip_cap = 0;              // entries of strip_buf
vq::Scratch<vq_uint32> colors_buf;  // the result of Get_LSM_Colors

// The byte at the lowest address of the number 3 is 3 on a little-endian host and 0 on a
// big-endian one.
int host_big_endian()
{
  const uint32_t three = 3;
  unsigned char first;
  memcpy(&first, &three, 1);
  return first != 3;
}

// Copying through memcpy allows p to have any alignment, which is needed because directory entries
// are 12 bytes long and start at arbitrary file positions.
uint16_t u16(const void *p, int flip)
{
  uint16_t v;
  memcpy(&v, p, 2);
  return flip ? __builtin_bswap16(v) : v;
}

uint32_t u32(const void *p, int flip)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return flip ? __builtin_bswap32(v) : v;
}

// Writes at an absolute position without moving the file position. A short write carries on after
// the bytes already stored and an interrupted one is retried; a write that stores nothing counts
// as a failure, which also keeps the loop from spinning.
bool write_at(int fd, const void *p, size_t n, uint64_t at)
{
  const unsigned char *b = static_cast<const unsigned char *>(p);
  while (n > 0) {
    const ssize_t put = pwrite(fd, b, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    b += put;
    n -= static_cast<size_t>(put);
    at += static_cast<uint64_t>(put);
  }
  return true;
}

// Reads the header and the first directory's entries; on status 3 and a non-null `made`, hands the
// open file over to a new annotator. Every other outcome closes the file.
Annotator_Status open_annotator(const char *name, Tiff_Annotator **made)
{
  vq::Bounded_File file;
  if (!file.open(name, "rb+")) {
    vq::tiff_fail("Cannot open file for reading");
    return ANNOTATOR_CANT_OPEN;
  }
  // Closes the file before recording the message, so each early return below leaves no open handle
  // behind.
  auto fail = [&file](const char *message, Annotator_Status status) {
    file.close();
    vq::tiff_fail(message);
    return status;
  };
  unsigned char h[10];
  // Ten bytes are the 8-byte header and the entry count of a directory that directly follows it.
  if (!file.read_bytes(h, 10)) {
    return fail("File ends prematurely", ANNOTATOR_GIBBERISH);
  }
  int flip;
  if (h[0] == 'I' && h[1] == 'I') {
    // flip compares the file with the host: on a little-endian host an II file gives 0 and an MM
    // file gives 1.
    flip = host_big_endian();
  } else if (h[0] == 'M' && h[1] == 'M') {
    flip = 1 - host_big_endian();
  } else {
    return fail("Does not contain valid endian value", ANNOTATOR_GIBBERISH);
  }
  if (u16(h + 2, flip) != 42) {
    return fail("Does not contain magic key", ANNOTATOR_GIBBERISH);
  }
  const uint64_t first = u32(h + 4, flip);
  if (first == 0) {
    return fail("Trying to advance at end-of-ifd-list", ANNOTATOR_GIBBERISH);
  }
  uint16_t n;
  // Both branches leave the file just after the entry count. With the directory at 8 the count is
  // already in h[8] and h[9] and the file stands at byte 10, where the entries begin, so no seek
  // is needed.
  if (first == 8) {
    n = u16(h + 8, flip);
  } else {
    unsigned char c[2];
    if (!file.seek(first)) {
      return fail("Seek for first IFD failed", ANNOTATOR_GIBBERISH);
    }
    if (!file.read_bytes(c, 2)) {
      return fail("File ends prematurely", ANNOTATOR_GIBBERISH);
    }
    n = u16(c, flip);
  }
  // The link after the entries must be there too: an annotation is appended at the end of the
  // file, which must not be inside the directory.
  const uint64_t directory_end = first + 2 + 12 * uint64_t{n} + 4;
  uint8_t *entries = vq::scratch_reserve(entry_buf, 12 * int64_t{n} + 120, 0);
  // With the directory at 8 and 10 entries, directory_end is 8 + 2 + 120 + 4 = 134, and a file of
  // fewer bytes is refused before its entries are read.
  if (directory_end > file.size || !file.read_bytes(entries, 12 * size_t{n})) {
    return fail("File ends prematurely", ANNOTATOR_GIBBERISH);
  }

  size_t index = 0;
  // Stops at the first annotation entry; a second one would be ignored.
  while (index < n && u16(entries + 12 * index, flip) != tag_annotation) {
    ++index;
  }
  if (index == n) {
    return fail("File is not formated for annotation", ANNOTATOR_NOT_FORMATTED);
  }
  const uint8_t *entry = entries + 12 * index;
  // Count and offset are 32-bit fields widened to 64 bits, so that offset + count below cannot
  // wrap around.
  const uint64_t count = u32(entry + 4, flip);
  const uint64_t offset = u32(entry + 8, flip);
  // Only byte-sized elements can be rewritten byte for byte; the bytes of a long annotation must
  // end the file, so that it can be cut and regrown there, and must not cover the header or the
  // first directory, which rewriting them would destroy.
  const bool covers = offset < 8 || (offset < directory_end && offset + count > first);
  // Up to 4 bytes lie in the entry's own value field, where offset is really text, so the position
  // tests apply to longer annotations only. In a file of 1000 bytes, offset 990 with count 10
  // passes, while count 8 ends at 998 and is refused.
  if (vq::tiff_type_size(u16(entry + 2, flip)) != 1 || (count > 4 && (offset + count != file.size || covers))) {
    return fail("File is not formated for annotation", ANNOTATOR_NOT_FORMATTED);
  }
  // Tiff_Annotation_Status passes null: it wants the verdict only, and gets it after the same
  // tests that Open_Tiff_Annotator applies.
  if (made == nullptr) {
    file.close();
    return ANNOTATOR_FORMATTED;
  }
  // The extra byte holds the NUL added below, so the text is terminated even if the file's own
  // bytes are not.
  Tiff_Annotator *a = Annotator_Pool::take({count + 1}, "Open_Tiff_Annotator");
  a->flip = flip;
  // Skips the 2-byte entry count, the entries before this one and the 4 bytes of tag and type.
  // With first 8 and index 2 this is 8 + 24 + 6 = 38; the value field follows 4 bytes later.
  a->ano_cnto = first + 12 * index + 6;
  a->ano_count = count;
  if (count > 4) {
    a->ano_offset = offset;
    if (!file.seek(offset) || !file.read_bytes(a->annotation, count)) {
      // The record has not been given the file yet, so it goes back to the pool alone and fail
      // closes the file.
      Annotator_Pool::free(a, "Open_Tiff_Annotator");
      return fail("File ends prematurely", ANNOTATOR_GIBBERISH);
    }
  } else {
    a->ano_offset = file.size;
    // The elements are single bytes, so they are copied in file order and never swapped.
    memcpy(a->annotation, entry + 8, count);
  }
  a->annotation[count] = '\0';
  // From here the annotator owns the open file, and Free_Tiff_Annotator or Kill_Tiff_Annotator
  // closes it.
  a->inout = file;
  *made = a;
  return ANNOTATOR_FORMATTED;
}

// Element i of an integer tag value (BYTE, SHORT or LONG), 0 for any other type.
uint32_t element_of(const void *p, int type, size_t i)
{
  const unsigned char *b = static_cast<const unsigned char *>(p);
  switch (type) {
    case TIFF_BYTE:
      return b[i];
    case TIFF_SHORT:
    case TIFF_LONG:
      return vq::tiff_element(p, type, i);
    default:
      return 0;
  }
}

// Stores v in host order, cut to the width of the type. For a type other than BYTE, SHORT or LONG
// nothing is written.
void store_element(void *p, int type, size_t i, uint32_t v)
{
  unsigned char *b = static_cast<unsigned char *>(p);
  if (type == TIFF_SHORT) {
    const uint16_t s = static_cast<uint16_t>(v);
    memcpy(b + 2 * i, &s, 2);
  } else if (type == TIFF_LONG) {
    memcpy(b + 4 * i, &v, 4);
  } else if (type == TIFF_BYTE) {
    b[i] = static_cast<unsigned char>(v);
  }
}

bool short_or_long(int type) { return type == TIFF_SHORT || type == TIFF_LONG; }

// The strip array of `label` rebuilt for three output channels: output k takes the h entries of
// input channel in[k].
void rebuild_strips(Tiff_IFD *ifd, int label, const int in[3])
{
  // The caller must have checked that the tag exists, is SHORT or LONG and has an even count, as
  // the result is used untested.
  Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  const int type = t->type;
  // The array holds the strips of channel 0 followed by those of channel 1, h entries each.
  const int64_t h = t->count / 2;
  // Grows with some slack: h = 10 needs 30 entries and reserves 33 + 128 = 161. Entries are
  // counted at 4 bytes, enough for LONG; SHORT values use the first half.
  if (strip_cap < 3 * h) {
    strip_cap = static_cast<int64_t>(3.3 * static_cast<double>(h) + 128);
    strip_buf = static_cast<uint32_t *>(Guarded_Realloc(strip_buf, static_cast<size_t>(strip_cap) * 4, "Convert_LSM_2_RGB"));
  }
  const void *src = vq::tiff_value(ifd, *t);
  for (int k = 0; k < 3; ++k) {
    for (int64_t j = 0; j < h; ++j) {
      // With h = 4 and in = {1, 0, 1}, outputs 0 to 3 come from entries 4 to 7, outputs 4 to 7
      // from entries 0 to 3, and outputs 8 to 11 from entries 4 to 7 again. No pixel data is
      // copied: two output channels refer to the same strips.
      store_element(strip_buf, type, static_cast<size_t>(k * h + j), element_of(src, type, static_cast<size_t>(in[k] * h + j)));
    }
  }
  Set_Tiff_Tag(ifd, label, type, static_cast<int>(3 * h), strip_buf);
}

}  // namespace

/* ---- LSM channel tools ---------------------------------------------------------------------- */

extern "C" Tiff_IFD *Convert_LSM_2_RGB(Tiff_IFD *ifd, int source, int target) noexcept
{
  // The entry of a tag the conversion needs, or null with the message recorded.
  auto need = [ifd](int label, const char *message) {
    Tif_Tag *t = vq::tiff_find_tag(ifd, label);
    if (t == nullptr) {
      vq::tiff_fail(message);
    }
    return t;
  };
  const Tif_Tag *subfile = need(tag_new_subfile_type, "LSM IFD does not contain a New_Sub_File_Type tag");
  if (subfile == nullptr || (element_of(vq::tiff_value(ifd, *subfile), subfile->type, 0) & 1) != 0) {
    return nullptr;  // no tag, or a thumbnail (without a message)
  }
  Tif_Tag *spp = need(tag_samples_per_pixel, "LSM IFD does not contain a Samples_Per_Pixel tag");
  if (spp == nullptr) {
    return nullptr;
  }
  const uint32_t channels = element_of(vq::tiff_value(ifd, *spp), spp->type, 0);
  // Nothing to convert: the IFD is returned untouched, and source and target are not even checked.
  if (channels == 1 || channels == 3) {
    return ifd;
  }
  if (channels >= 4) {
    vq::tiff_fail("LSM IFD contains more than 3 channels");
    return nullptr;
  }
  if (source < 0 || source > 1 || target < 0 || target > 2) {
    vq::tiff_fail("Arguments to Convert_LSM_2_RGB out of range");
    return nullptr;
  }
  const Tif_Tag *bps = need(tag_bits_per_sample, "LSM IFD does not contain a Bits_Per_Sample tag");
  // Each lookup depends on the one before, so only the first missing tag records its message and
  // one test of offsets covers all three.
  const Tif_Tag *counts = bps ? need(tag_strip_byte_counts, "LSM IFD does not contain a Strip_Btye_Counts tag") : nullptr;
  const Tif_Tag *offsets = counts ? need(tag_strip_offsets, "LSM IFD does not contain a Strip_Offsets tag") : nullptr;
  if (offsets == nullptr) {
    return nullptr;
  }
  // The last test before the IFD is changed, so every null return leaves it as it was. It secures
  // what the later steps assume: two BITS_PER_SAMPLE entries, types store_element can write, two
  // equal halves in both strip arrays, and a tripled count that fits the int given to
  // Set_Tiff_Tag.
  if (bps->count < 2 || !short_or_long(bps->type) || !short_or_long(spp->type) || !short_or_long(counts->type) ||
      !short_or_long(offsets->type) || counts->count < 2 || counts->count % 2 != 0 || offsets->count != counts->count ||
      3 * (uint64_t{counts->count} / 2) > INT32_MAX) {
    vq::tiff_fail("LSM IFD has inconsistent channel tags");
    return nullptr;
  }

  // The type and count of this tag stay the same, so the value is overwritten where it lies.
  store_element(const_cast<void *>(vq::tiff_value(ifd, *spp)), spp->type, 0, 3);
  int in[3];
  for (int k = 0; k < 3; ++k) {
    // The source channel goes to the target colour and the other channel fills both remaining
    // ones: source 0 and target 1 give in = {1, 0, 1}.
    in[k] = k == target ? source : 1 - source;
  }
  const int bps_type = bps->type;
  const void *bits = vq::tiff_value(ifd, *bps);
  uint32_t picked[3];
  for (int k = 0; k < 3; ++k) {
    // The values are taken out of the tag first, since Set_Tiff_Tag below replaces the value that
    // bits points to.
    picked[k] = element_of(bits, bps_type, static_cast<size_t>(in[k]));
  }
  uint32_t packed[3];
  for (int k = 0; k < 3; ++k) {
    // Packs the values in the tag's own width: as SHORT they take the first 6 of the 12 bytes.
    store_element(packed, bps_type, static_cast<size_t>(k), picked[k]);
  }
  Set_Tiff_Tag(ifd, tag_bits_per_sample, bps_type, 3, packed);
  // 2 is the TIFF value for RGB.
  uint16_t rgb = 2;
  Set_Tiff_Tag(ifd, tag_photometric, TIFF_SHORT, 1, &rgb);
  // Both strip arrays are rebuilt with the same channel choice, which keeps each offset paired
  // with its byte count.
  rebuild_strips(ifd, tag_strip_byte_counts, in);
  rebuild_strips(ifd, tag_strip_offsets, in);
  return ifd;
}

// The result lies in a module buffer that the next call reuses, so the caller must neither free it
// nor rely on it after another call.
extern "C" vq_uint32 *Get_LSM_Colors(Tiff_IFD *ifd, int *nchannels) noexcept
{
  const Tif_Tag *t = vq::tiff_find_tag(ifd, tag_lsm_info);
  if (t == nullptr) {
    vq::tiff_fail("IFD does not contain LSM tag");
    return nullptr;
  }
  const uint8_t *block = static_cast<const uint8_t *>(vq::tiff_value(ifd, *t));
  const uint64_t size = vq::tiff_value_bytes(*t);
  const uint32_t magic = size >= 4 ? u32(block, 0) : 0;
  // The block's byte order is judged from its first word: if it matches neither value when read in
  // host order, all words are read swapped.
  const int flip = magic != 0x0300494Cu && magic != 0x0400494Cu;
  const char *outside = "LSM channel colors lie outside the info block";
  // The word with index 27 takes bytes 108 to 111, so the block needs at least 112 bytes.
  if (size < 28 * 4) {
    vq::tiff_fail(outside);
    return nullptr;
  }
  const uint64_t sub = u32(block + 27 * 4, flip);
  // The reads below go up to byte sub + 15. sub is held in 64 bits, so the sum cannot wrap.
  if (sub == 0 || sub + 16 > size) {
    vq::tiff_fail(outside);
    return nullptr;
  }
  const uint64_t n = u32(block + sub + 4, flip);
  const uint64_t at = sub + u32(block + sub + 12, flip);
  // The colours' position counts from sub, not from the block's start. Testing at first keeps size
  // - at from wrapping: with size 200 and at 144, 56 bytes remain and n may be at most 14.
  if (at > size || 4 * n > size - at) {
    vq::tiff_fail(outside);
    return nullptr;
  }
  vq_uint32 *colors = vq::scratch_reserve(colors_buf, static_cast<int64_t>(n) + 1, 0);
  for (uint64_t i = 0; i < n; ++i) {
    colors[i] = u32(block + at + 4 * i, flip);
  }
  if (nchannels != nullptr) {
    *nchannels = static_cast<int>(n);
  }
  return colors;
}

/* ---- Annotation ----------------------------------------------------------------------------- */

extern "C" Annotator_Status Tiff_Annotation_Status(const char *name) noexcept { return open_annotator(name, nullptr); }

// Returns null for any status but ANNOTATOR_FORMATTED; the reason is then found only in the
// recorded error message.
extern "C" Tiff_Annotator *Open_Tiff_Annotator(const char *name) noexcept
{
  Tiff_Annotator *a = nullptr;
  open_annotator(name, &a);
  return a;
}

extern "C" char *Get_Tiff_Annotation(Tiff_Annotator *annotator, int *count) noexcept
{
  size_t n = annotator->ano_count;
  // The count reported leaves out one closing NUL. An annotation stored without one is reported in
  // full, and the pointer still leads to terminated text because of the extra byte.
  if (n > 0 && annotator->annotation[n - 1] == '\0') {
    n -= 1;
  }
  if (count != nullptr) {
    *count = static_cast<int>(n);
  }
  return reinterpret_cast<char *>(annotator->annotation);
}

// Changes the text in memory only; Close_Tiff_Annotator writes it to the file. A count of 0 or
// less makes the text empty, with ano_count 1 for its NUL.
extern "C" void Set_Tiff_Annotation(Tiff_Annotator *annotator, const char *anno, int count) noexcept
{
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  // anno may be the annotator's own text (from Get_Tiff_Annotation), which growing can move.
  const uint8_t *own = annotator->annotation;
  const bool inside = n > 0 && reinterpret_cast<const uint8_t *>(anno) >= own &&
                      reinterpret_cast<const uint8_t *>(anno) < own + Annotator_Pool::capacity(annotator, 0);
  // Kept as a distance, because a pointer into the old buffer would be useless once grow has moved
  // it.
  const size_t from = inside ? static_cast<size_t>(reinterpret_cast<const uint8_t *>(anno) - own) : 0;
  Annotator_Pool::grow(annotator, 0, n + 1, "Set_Tiff_Annotation");
  if (n > 0) {
    // Source and destination can overlap: if anno points at the c of the annotator's own "abcdef"
    // and count is 3, from is 2 and "cde" moves to the front.
    memmove(annotator->annotation, inside ? annotator->annotation + from : reinterpret_cast<const uint8_t *>(anno), n);
  }
  annotator->annotation[n] = '\0';
  annotator->ano_count = n + 1;
}

// Writes the text to the file but neither closes it nor frees the record, so the text can be set
// and written again. Freeing the annotator is a separate step.
extern "C" int Close_Tiff_Annotator(Tiff_Annotator *annotator) noexcept
{
  Tiff_Annotator *a = annotator;
  if (!a->inout.is_open()) {
    return vq::tiff_fail("Write to file failed");
  }
  // The offset field of a TIFF entry has 32 bits. An inline text needs no offset, so it is not
  // held to this limit.
  if (a->ano_count > 4 && a->ano_offset > UINT32_MAX) {
    return vq::tiff_fail("File too large for TIFF");
  }
  const int fd = fileno(a->inout.fp);
  auto file_order = [a](uint64_t v) {
    const uint32_t w = static_cast<uint32_t>(v);
    return a->flip ? __builtin_bswap32(w) : w;
  };
  uint32_t field = file_order(a->ano_count);
  bool ok = write_at(fd, &field, 4, a->ano_cnto);
  uint64_t end;
  if (a->ano_count > 4) {
    field = file_order(a->ano_offset);
    // The value field now holds the offset, and the text goes where the old one began or, if that
    // was inline, to the end of the file.
    ok = ok && write_at(fd, &field, 4, a->ano_cnto + 4) && write_at(fd, a->annotation, a->ano_count, a->ano_offset);
    end = a->ano_offset + a->ano_count;
  } else {
    // Inline bytes start at the field's first byte and zeros fill the rest: "ab" with its NUL
    // takes three bytes and the fourth is 0.
    unsigned char inline_value[4] = {0, 0, 0, 0};
    memcpy(inline_value, a->annotation, a->ano_count);
    ok = ok && write_at(fd, inline_value, 4, a->ano_cnto + 4);
    // Cuts off a long text the file had before. ano_offset stays, so a later long text is appended
    // at this same place.
    end = a->ano_offset;
  }
  // The text must end the file exactly, or open_annotator would refuse it next time. With offset
  // 1000, replacing 50 bytes by 20 cuts the file to 1020.
  ok = ok && ftruncate(fd, static_cast<off_t>(end)) == 0;
  if (!ok) {
    return vq::tiff_fail("Write to file failed");
  }
  a->inout.size = end;
  return 0;
}

extern "C" Tiff_Annotator *Copy_Tiff_Annotator(Tiff_Annotator *annotator) noexcept
{
  Tiff_Annotator *copy = Annotator_Pool::take({annotator->ano_count + 1}, "Copy_Tiff_Annotator");
  // The structure assignment below overwrites the pointer with the original's, and without this
  // saved one both records would share a buffer.
  uint8_t *text = copy->annotation;
  *copy = *annotator;
  copy->annotation = text;
  memcpy(text, annotator->annotation, annotator->ano_count + 1);
  // Drops the handle taken over by the assignment, which belongs to the original; closing the copy
  // must not close that one.
  copy->inout = vq::Bounded_File{};
  if (!copy->inout.duplicate(annotator->inout, "rb+")) {
    // The copy is still returned with its text, but without an open file, so Close_Tiff_Annotator
    // reports a failure for it.
    copy->inout = vq::Bounded_File{};
  }
  return copy;
}

extern "C" void Pack_Tiff_Annotator(Tiff_Annotator *annotator) noexcept
{
  Annotator_Pool::pack(annotator, {annotator->ano_count + 1}, "Pack_Tiff_Annotator");
}

extern "C" void Free_Tiff_Annotator(Tiff_Annotator *annotator) noexcept
{
  // The check comes first because closing already uses the record. Text that was set but not
  // written by Close_Tiff_Annotator is lost here.
  Annotator_Pool::check(annotator, "Free_Tiff_Annotator");
  annotator->inout.close();
  Annotator_Pool::free(annotator, "Free_Tiff_Annotator");
}

extern "C" void Kill_Tiff_Annotator(Tiff_Annotator *annotator) noexcept
{
  Annotator_Pool::check(annotator, "Kill_Tiff_Annotator");
  annotator->inout.close();
  Annotator_Pool::kill(annotator, "Kill_Tiff_Annotator");
}

extern "C" void Reset_Tiff_Annotator(void) noexcept { Annotator_Pool::reset(); }
extern "C" int Tiff_Annotator_Usage(void) noexcept { return Annotator_Pool::usage(); }

/* ---- Formatting a file for annotation -------------------------------------------------------- */

extern "C" int Format_Tiff_For_Annotation(const char *name) noexcept
{
  const size_t len = strlen(name);
  // The suffix must match exactly, in lower case; it decides the LSM mode of both the reader and
  // the writer.
  const int lsm = len >= 4 && strcmp(name + len - 4, ".lsm") == 0;
  Tiff_Reader *reader = Open_Tiff_Reader(name, nullptr, lsm);
  if (reader == nullptr) {
    return 1;
  }
  if (End_Of_Tiff(reader)) {
    Free_Tiff_Reader(reader);
    return vq::tiff_fail("Empty tiff file");
  }
  const char *slash = strrchr(name, '/');
  // The temporary file is made in the directory of the original, since rename cannot cross file
  // systems. For "a/b.tif" dir is 2, which keeps "a/"; a name without a slash gives 0.
  const size_t dir = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  static const char pattern[] = "$yx_tagger.XXXXXX";
  char *tmp = vq::scratch_reserve(temp_name, static_cast<int64_t>(dir + sizeof pattern), 0);
  memcpy(tmp, name, dir);
  memcpy(tmp + dir, pattern, sizeof pattern);
  const int fd = mkstemp(tmp);
  if (fd < 0) {
    Free_Tiff_Reader(reader);
    return vq::tiff_fail("Could not create temporary file");
  }
  close(fd);  // the writer opens the name itself

  Tiff_Writer *writer = Open_Tiff_Writer(tmp, lsm);
  // Without a writer no directory is read; ok is then false and control falls through to the
  // cleanup at the end.
  Tiff_IFD *ifd = writer == nullptr ? nullptr : Read_Tiff_IFD(reader);
  bool ok = ifd != nullptr;
  // Only the first directory gets the tag, as open_annotator looks no further, and an annotation
  // already there is kept. The single NUL has count 1, so it is stored inline.
  if (ok && Get_Tiff_Tag(ifd, tag_annotation, nullptr, nullptr) == nullptr) {
    char nul = '\0';
    ok = Set_Tiff_Tag(ifd, tag_annotation, TIFF_ASCII, 1, &nul) == 0;
  }
  while (ok) {
    ok = Write_Tiff_IFD(writer, ifd) == 0;
    // The IFD is released whether or not the write succeeded, so none is left when the loop ends.
    Free_Tiff_IFD(ifd);
    ifd = nullptr;
    if (!ok || End_Of_Tiff(reader)) {
      break;
    }
    ifd = Read_Tiff_IFD(reader);
    ok = ifd != nullptr;
  }
  if (writer != nullptr) {
    // Closing completes the file and counts towards success; after an earlier failure it is
    // skipped, but the writer is freed in either case.
    ok = ok && Close_Tiff_Writer(writer) == 0;
    Free_Tiff_Writer(writer);
  }
  struct stat st;
  // mkstemp creates its file for the owner only, so the original's permissions are copied. This
  // must come before the reader is freed, as its open file is the one asked.
  if (ok && fstat(fileno(reader->input.fp), &st) == 0) {
    chmod(tmp, st.st_mode & 07777);
  }
  Free_Tiff_Reader(reader);
  // The original is replaced only here, once the copy is complete and closed; until then any
  // failure leaves it as it was.
  if (ok && rename(tmp, name) != 0) {
    ok = vq::tiff_fail("Write to file failed") == 0;
  }
  if (!ok) {
    unlink(tmp);
    return 1;
  }
  return 0;
}

/* ---- Listing -------------------------------------------------------------------------------- */

namespace {

const char *const tiff_type[13] = {"",         "BYTE",   "ASCII",  "SHORT",     "LONG",  "RATIONAL", "SBTYE",
                                   "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE"};

// Names of the labels 254 to 342, by label - 254.
const char *const tiff_label[89] = {
  "NEW_SUB_FILE_TYPE", "SUB_FILE_TYPE", "IMAGE_WIDTH", "IMAGE_LENGTH", "BITS_PER_SAMPLE", "COMPRESSION", "???", "???",
  "PHOTOMETRIC_INTERPRETATION", "THRESHHOLDING", "CELL_WIDTH", "CELL_LENGTH", "FILL_ORDER", "???", "???",
  "DOCUMENT_NAME", "IMAGE_DESCRIPTION", "MAKE", "MODEL", "STRIP_OFFSETS", "ORIENTATION", "???", "???",
  "SAMPLES_PER_PIXEL", "ROWS_PER_STRIP", "STRIP_BYTE_COUNTS", "MIN_SAMPLE_VALUE", "MAX_SAMPLE_VALUE", "X_RESOLUTION",
  "Y_RESOLUTION", "PLANAR_CONFIGURATION", "PAGE_NAME", "X_POSITION", "Y_POSITION", "FREE_OFFSETS",
  "FREE_BYTE_COUNTS", "GRAY_RESPONSE_UNIT", "GRAY_RESPONSE_CURVE", "T4_OPTIONS", "T6_OPTIONS", "???", "???",
  "RESOLUTION_UNIT", "PAGE_NUMBER", "???", "???", "???", "TRANSFER_FUNCTION", "???", "???", "???", "SOFTWARE",
  "DATE_TIME", "???", "???", "???", "???", "???", "???", "???", "???", "ARTIST", "HOST_COMPUTER", "PREDICTOR",
  "WHITE_POINT", "PRIMARY_CHROMATICITIES", "COLOR_MAP", "HALFTONE_HINTS", "TILE_WIDTH", "TILE_LENGTH",
  "TILE_OFFSETS", "TILE_BYTE_COUNTS", "???", "???", "???", "???", "???", "???", "INK_SET", "INK_NAMES",
  "NUMBER_OF_INKS", "???", "DOT_RANGE", "TARGET_PRINTER", "EXTRA_SAMPLES", "SAMPLE_FORMAT", "SMIN_SAMPLE_VALUE",
  "SMAX_SAMPLE_VALUE", "TRANSFER_RANGE",
};
// Print_Tiff_IFD indexes the table with label - 254 up to 88, so a lost or doubled entry has to
// stop the build.
static_assert(sizeof tiff_label / sizeof tiff_label[0] == 342 - 254 + 1);

}  // namespace

extern "C" void Print_Tiff_IFD(Tiff_IFD *ifd, FILE *output) noexcept
{
  fprintf(output, "\nIFD (%d tags):\n", static_cast<int>(ifd->numtags));
  for (size_t i = 0; i < ifd->numtags; ++i) {
    const Tif_Tag &t = ifd->tags[i];
    if (t.label < 254) {
      fputs("  ???", output);
    } else if (t.label <= 342) {
      fprintf(output, "  %s", tiff_label[t.label - 254]);
    } else {
      fprintf(output, "  ++ %d ++", t.label);
    }
    fprintf(output, " %d %s: ", static_cast<int>(t.count), t.type <= 12 ? tiff_type[t.type] : "");
    const unsigned char *v = static_cast<const unsigned char *>(vq::tiff_value(ifd, t));
    // At most seven values are printed: a count of 7 shows them all, and a count of 8 shows seven
    // and then the dots.
    const uint32_t shown = t.count < 7 ? t.count : 7;
    switch (t.type) {
      case TIFF_BYTE:
      case TIFF_SHORT:
      case TIFF_LONG:
      case TIFF_RATIONAL:
        for (uint32_t k = 0; k < shown; ++k) {
          if (t.type == TIFF_RATIONAL) {
            // A rational is a pair of 4-byte numbers, numerator first, read here in host order.
            fprintf(output, " %d/%d", static_cast<int>(u32(v + 8 * k, 0)), static_cast<int>(u32(v + 8 * k + 4, 0)));
          } else {
            fprintf(output, " %u", element_of(v, t.type, k));
          }
        }
        if (t.count > 7) {
          fputs(" ...", output);
        }
        break;
      case TIFF_ASCII:
        fputc('\'', output);
        for (uint32_t k = 0; k < t.count; ++k) {
          const signed char c = static_cast<signed char>(v[k]);
          // As a signed char a byte from 128 up is negative, so it is escaped like a control
          // character: byte 0xE9 prints as \e9.
          if (c < 32) {
            fprintf(output, "\\%02x", v[k]);
          } else {
            fputc(c, output);
          }
        }
        fputc('\'', output);
        break;
      default:
        fputs("...", output);
    }
    fputc('\n', output);
  }
}
