/*
 * Converts between TIFF directories and in-memory images that hold one plane per channel, and
 * offers the pooled records and the value operations (shift, rescale, range, histogram) that work
 * on those planes. Decoding checks the tags first, then takes a pooled image, unpacks strip by
 * strip or tile by tile into the planes, settles byte order and predictor for each chunk, and
 * turns the planes to the stored orientation last. Encoding goes the other way with one strip per
 * channel, falling back to uncompressed data when LZW output does not fit. The last error text,
 * the coding buffer and the decoder's per-sample arrays are static, so calls must not overlap.
 */
#include "tiff_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_tiff_codec.hpp"
#include "vqp_tiff_io.hpp"

// The result is the used count reported by the codec, or -1 for any status but ok. No length is
// passed for either buffer, so the caller must know that decode has room for everything the stream
// expands to.
extern "C" int LZW_Decoder(vq_uint8 *stream, vq_uint8 *decode) noexcept
{
  size_t used = 0;
  if (vq::lzw_decode_unbounded(stream, decode, &used) != vq::codec_status::ok) {
    return -1;
  }
  return static_cast<int>(used);
}

extern "C" int LZW_Encoder(vq_uint8 *stream, int stream_len, vq_uint8 *encode, int max_avail) noexcept
{
  // Negative lengths become 0 before the cast, since a negative int turned into size_t would be an
  // enormous length.
  const size_t n = stream_len > 0 ? static_cast<size_t>(stream_len) : 0;
  const size_t cap = max_avail > 0 ? static_cast<size_t>(max_avail) : 0;
  return static_cast<int>(vq::lzw_encode(stream, n, encode, cap));
}

extern "C" int PackBits_Decoder(vq_uint8 *stream, vq_uint8 *decode, int decode_len) noexcept
{
  size_t used = 0;
  const size_t n = decode_len > 0 ? static_cast<size_t>(decode_len) : 0;
  (void)vq::packbits_decode_unbounded(stream, decode, n, &used);
  return static_cast<int>(used);
}

extern "C" int PackBits_Encoder(vq_uint8 *stream, int row_bytes, int stream_len, vq_uint8 *encode) noexcept
{
  const size_t n = stream_len > 0 ? static_cast<size_t>(stream_len) : 0;
  const size_t row = row_bytes > 0 ? static_cast<size_t>(row_bytes) : 0;
  return static_cast<int>(vq::packbits_encode(stream, row, n, encode));
}

// ---- Pools, errors and the shared coding buffer -------------------------------------------------

namespace {

// Shared by the three pool policies below. It is declared as not returning, so vq::image_lib_error
// must end the process for this to hold.
[[noreturn]] void pool_misuse(const char *routine)
{
  vq::image_lib_error("%s was given a record that is not a pooled one in use", routine);
}

// A policy tells vq::image_pool which record it manages and which of its members are growable
// buffers. Histograms have none, which is why take is called with an empty size list for them and
// why a plain struct assignment copies one completely.
struct Histogram_Policy {
  using record = Tiff_Histogram;
  static constexpr auto buffers = std::tuple<>{};
  [[noreturn]] static void misuse(const char *routine) { pool_misuse(routine); }
};

struct Channel_Policy {
  using record = Tiff_Channel;
  static constexpr auto buffers = std::tuple{&Tiff_Channel::plane};
  [[noreturn]] static void misuse(const char *routine) { pool_misuse(routine); }
};

// The order of this tuple is the numbering used in the pool calls: buffer 0 is the channel pointer
// array, buffer 1 the colour map. Size lists given to take and pack follow the same order, so
// swapping the members means changing those calls too.
struct Image_Policy {
  using record = Tiff_Image;
  static constexpr auto buffers = std::tuple{&Tiff_Image::channels, &Tiff_Image::map};
  [[noreturn]] static void misuse(const char *routine) { pool_misuse(routine); }
};

using Histogram_Pool = vq::image_pool<Histogram_Policy>;
using Channel_Pool = vq::image_pool<Channel_Policy>;
using Image_Pool = vq::image_pool<Image_Policy>;

// Nothing here clears the text after a success, so it describes the latest failure and is worth
// reading only when a call has just reported one.
char last_error[1000] = "";

// Returning a typed null lets a caller report and leave in one statement, as in return
// fail<Tiff_Image>(...). Functions with an int result call fail<void> for its side effect and
// return 1 themselves. The message goes through "%s", so a percent sign in it is harmless, and it
// is cut at 999 characters.
template <typename T>
T *fail(const char *message) noexcept
{
  snprintf(last_error, sizeof last_error, "%s", message);
  return nullptr;
}

// Decoding and encoding share one buffer that only grows (by 1.1 times the size asked + 4096).
uint8_t *coding = nullptr;
size_t coding_size = 0;

// The returned pointer holds only until the next call that asks for more, because growing may move
// the block. Code that needs two areas at once must ask for both in one call, as encode_channel
// does. A first request for 100000 bytes allocates 100000 + 10000 + 4096 = 114096.
uint8_t *coding_buffer(size_t need) noexcept
{
  if (need > coding_size) {
    const size_t grown = need + need / 10 + 4096;
    coding = static_cast<uint8_t *>(Guarded_Realloc(coding, grown, "Tiff coding buffer"));
    coding_size = grown;
  }
  return coding;
}

// Bytes per value of a b-bit sample: (b - 1) / 8 + 1, except that 3 becomes 4.
int value_bytes(int bits) noexcept
{
  // 8 bits give 7 / 8 + 1 = 1 byte, 12 bits give 11 / 8 + 1 = 2, and 24 bits give 3, which is
  // raised to 4 so that each value fills an 8-, 16- or 32-bit integer. with_value_type depends on
  // getting just 1, 2 or 4.
  const int b = (bits - 1) / 8 + 1;
  return b == 3 ? 4 : b;
}

// Each factor is widened before multiplying, so the product is not computed in int, where a large
// plane would overflow.
size_t plane_bytes(const Tiff_Channel *c) noexcept
{
  return static_cast<size_t>(c->width) * static_cast<size_t>(c->height) * static_cast<size_t>(c->bytes_per_pixel);
}

// Only the first channel can carry a colour map. Its size is three tables of 2^scale entries of
// two bytes, that is 6 << scale: 1536 bytes for an 8-bit channel.
size_t map_bytes(const Tiff_Image *image) noexcept
{
  if (image->number_channels < 1 || image->channels[0]->interpretation != CHAN_MAPPED) {
    return 0;
  }
  return size_t{6} << image->channels[0]->scale;
}

// Sets up the record but leaves the plane's values to the caller. The histogram pointer must be
// cleared here, since Free_Tiff_Channel and Kill_Tiff_Channel release whatever it points to. A
// plane of no pixels still asks for one byte.
Tiff_Channel *pooled_channel(int width, int height, Channel_Meaning meaning, int scale, Channel_Type type,
                          const char *label) noexcept
{
  const int bytes = value_bytes(scale);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytes);
  Tiff_Channel *c = Channel_Pool::take({n > 0 ? n : 1}, label);
  c->width = width;
  c->height = height;
  c->interpretation = meaning;
  c->scale = scale;
  c->bytes_per_pixel = bytes;
  c->type = type;
  c->histogram = nullptr;
  return c;
}

// The channel count starts at 0 although room is made for at least ten pointers. Callers raise it
// as channels are filled in, so releasing a half-built image touches only the pointers that have
// been set.
Tiff_Image *pooled_tiff_image(int width, int height, int channels, const char *label) noexcept
{
  const size_t room = static_cast<size_t>(channels < 10 ? 10 : channels);
  Tiff_Image *image = Image_Pool::take({room * sizeof(Tiff_Channel *), 0}, label);
  image->width = width;
  image->height = height;
  image->number_channels = 0;
  return image;
}

}  // namespace

extern "C" const char *Tiff_Image_Error(void) noexcept { return last_error; }

extern "C" Tiff_Histogram *Copy_Tiff_Histogram(Tiff_Histogram *histogram) noexcept
{
  Histogram_Pool::check(histogram, "Copy_Tiff_Histogram");
  Tiff_Histogram *copy = Histogram_Pool::take({}, "Copy_Tiff_Histogram");
  *copy = *histogram;
  return copy;
}
extern "C" void Free_Tiff_Histogram(Tiff_Histogram *histogram) noexcept
{
  Histogram_Pool::free(histogram, "Free_Tiff_Histogram");
}
extern "C" void Kill_Tiff_Histogram(Tiff_Histogram *histogram) noexcept
{
  Histogram_Pool::kill(histogram, "Kill_Tiff_Histogram");
}
extern "C" void Reset_Tiff_Histogram(void) noexcept { Histogram_Pool::reset(); }
extern "C" int Tiff_Histogram_Usage(void) noexcept { return Histogram_Pool::usage(); }

extern "C" Tiff_Channel *Copy_Tiff_Channel(Tiff_Channel *channel) noexcept
{
  Channel_Pool::check(channel, "Copy_Tiff_Channel");
  Tiff_Channel *copy = Channel_Pool::take({plane_bytes(channel) + 1}, "Copy_Tiff_Channel");
  // The copy's own plane is remembered before the struct assignment overwrites it with the
  // source's pointer, and put back afterwards. Without this both channels would share one plane
  // and the new buffer would be lost. The histogram pointer, copied by the same assignment, is
  // then replaced by a deep copy.
  void *plane = copy->plane;
  *copy = *channel;
  copy->plane = plane;
  memcpy(plane, channel->plane, plane_bytes(channel));
  copy->histogram = channel->histogram != nullptr ? Copy_Tiff_Histogram(channel->histogram) : nullptr;
  return copy;
}
extern "C" void Pack_Tiff_Channel(Tiff_Channel *channel) noexcept
{
  const size_t n = plane_bytes(channel);
  Channel_Pool::pack(channel, {n > 0 ? n : 1}, "Pack_Tiff_Channel");
}
// The check comes first because the histogram field may be read only from a record in use. The
// field is cleared after the histogram is released, so the pooled record keeps no pointer to it.
extern "C" void Free_Tiff_Channel(Tiff_Channel *channel) noexcept
{
  Channel_Pool::check(channel, "Free_Tiff_Channel");
  if (channel->histogram != nullptr) {
    Free_Tiff_Histogram(channel->histogram);
    channel->histogram = nullptr;
  }
  Channel_Pool::free(channel, "Free_Tiff_Channel");
}
extern "C" void Kill_Tiff_Channel(Tiff_Channel *channel) noexcept
{
  Channel_Pool::check(channel, "Kill_Tiff_Channel");
  if (channel->histogram != nullptr) {
    Kill_Tiff_Histogram(channel->histogram);
  }
  Channel_Pool::kill(channel, "Kill_Tiff_Channel");
}
extern "C" void Reset_Tiff_Channel(void) noexcept { Channel_Pool::reset(); }
extern "C" int Tiff_Channel_Usage(void) noexcept { return Channel_Pool::usage(); }

extern "C" Tiff_Image *Copy_Tiff_Image(Tiff_Image *image) noexcept
{
  Image_Pool::check(image, "Copy_Tiff_Image");
  Tiff_Image *copy = pooled_tiff_image(image->width, image->height, image->number_channels, "Copy_Tiff_Image");
  for (int i = 0; i < image->number_channels; ++i) {
    copy->channels[i] = Copy_Tiff_Channel(image->channels[i]);
  }
  copy->number_channels = image->number_channels;
  // The map is copied only when the first channel is a mapped one; otherwise map_bytes gives 0 and
  // the copy's map is not to be read.
  const size_t mb = map_bytes(image);
  if (mb > 0) {
    Image_Pool::grow(copy, 1, mb, "Copy_Tiff_Image");
    memcpy(copy->map, image->map, mb);
  }
  return copy;
}
// Trims each plane and then the image's own buffers to what is in use. The pointer array keeps
// room for at least one entry even without channels, and the spare slots that
// Add_Tiff_Image_Channel had reserved are given up.
extern "C" void Pack_Tiff_Image(Tiff_Image *image) noexcept
{
  Image_Pool::check(image, "Pack_Tiff_Image");
  for (int i = 0; i < image->number_channels; ++i) {
    Pack_Tiff_Channel(image->channels[i]);
  }
  const size_t n = static_cast<size_t>(image->number_channels);
  Image_Pool::pack(image, {n > 0 ? n * sizeof(Tiff_Channel *) : sizeof(Tiff_Channel *), map_bytes(image)},
                   "Pack_Tiff_Image");
}
// The channels go first, because their pointers live in a buffer of the image record. Setting the
// count to 0 keeps the pooled record from claiming channels that were already released.
extern "C" void Free_Tiff_Image(Tiff_Image *image) noexcept
{
  Image_Pool::check(image, "Free_Tiff_Image");
  for (int i = 0; i < image->number_channels; ++i) {
    Free_Tiff_Channel(image->channels[i]);
  }
  image->number_channels = 0;
  Image_Pool::free(image, "Free_Tiff_Image");
}
extern "C" void Kill_Tiff_Image(Tiff_Image *image) noexcept
{
  Image_Pool::check(image, "Kill_Tiff_Image");
  for (int i = 0; i < image->number_channels; ++i) {
    Kill_Tiff_Channel(image->channels[i]);
  }
  Image_Pool::kill(image, "Kill_Tiff_Image");
}
// Releases the shared coding buffer as well. Pointer and size have to be cleared together: with a
// stale size, coding_buffer would hand out a null pointer as if it were large enough.
extern "C" void Reset_Tiff_Image(void) noexcept
{
  Image_Pool::reset();
  free(coding);
  coding = nullptr;
  coding_size = 0;
}
extern "C" int Tiff_Image_Usage(void) noexcept { return Image_Pool::usage(); }

extern "C" Tiff_Image *Create_Tiff_Image(int width, int height) noexcept
{
  return pooled_tiff_image(width, height, 10, "Create_Tiff_Image");
}

// Returns 0, or 1 with the error text set. All refusals happen before the image is changed, so a
// failed call leaves it as it was. A mapped first channel is limited to 16 bits, which bounds its
// map at 6 << 16 = 393216 bytes.
extern "C" int Add_Tiff_Image_Channel(Tiff_Image *image, Channel_Meaning meaning, int scale, Channel_Type type) noexcept
{
  if (scale > 32) {
    fail<void>("Scale cannot be more than 32 bits\n");
    return 1;
  }
  if (scale < 1) {
    fail<void>("Scale must be at least 1 bit\n");
    return 1;
  }
  Image_Pool::check(image, "Add_Tiff_Image_Channel");
  if (image->number_channels == 0 && meaning == CHAN_MAPPED && scale > 16) {
    fail<void>("Color map over values with more than 16-bits");
    return 1;
  }
  const size_t n = static_cast<size_t>(image->number_channels);
  // Pointers are reserved ten beyond the present count: with exactly ten slots taken and no spare
  // capacity, the eleventh channel asks for room for twenty. The array may move here, so a pointer
  // to it taken earlier must be read again.
  if ((n + 1) * sizeof(Tiff_Channel *) > Image_Pool::capacity(image, 0)) {
    Image_Pool::grow(image, 0, (n + 10) * sizeof(Tiff_Channel *), "Add_Tiff_Image_Channel");
  }
  image->channels[n] = pooled_channel(image->width, image->height, meaning, scale, type, "Add_Tiff_Image_Channel");
  image->number_channels++;
  // Makes room for the map of a mapped first channel; its entries are not written here and are for
  // the caller to fill.
  if (n == 0 && meaning == CHAN_MAPPED) {
    Image_Pool::grow(image, 1, size_t{6} << scale, "Add_Tiff_Image_Channel");
  }
  return 0;
}

// ---- Decoding -----------------------------------------------------------------------------------

namespace {

constexpr int tag_width = 256;
constexpr int tag_height = 257;
constexpr int tag_bits = 258;
constexpr int tag_compression = 259;
constexpr int tag_photometric = 262;
constexpr int tag_strip_offsets = 273;
constexpr int tag_orientation = 274;
constexpr int tag_samples = 277;
constexpr int tag_rows_per_strip = 278;
constexpr int tag_strip_counts = 279;
constexpr int tag_planar = 284;
constexpr int tag_predictor = 317;
constexpr int tag_color_map = 320;
constexpr int tag_tile_width = 322;
constexpr int tag_tile_length = 323;
constexpr int tag_tile_offsets = 324;
constexpr int tag_tile_counts = 325;
constexpr int tag_extra_samples = 338;
constexpr int tag_sample_format = 339;

constexpr unsigned compression_none = 1;
constexpr unsigned compression_lzw = 5;
constexpr unsigned compression_packbits = 32773;

// A single SHORT or LONG value; a LONG above 2^31 - 1 reads as 2^31 - 1. Any other entry is absent.
bool integer_tag(Tiff_IFD *ifd, int label, int *value) noexcept
{
  const Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  if (t == nullptr || t->count != 1 || (t->type != TIFF_SHORT && t->type != TIFF_LONG)) {
    return false;
  }
  const uint32_t v = vq::tiff_element(vq::tiff_value(ifd, *t), t->type, 0);
  *value = v > 0x7fffffffu ? 0x7fffffff : static_cast<int>(v);
  return true;
}

// The fallback also covers a tag that is present but malformed: an entry with count 2 or of a type
// other than SHORT or LONG reads as if it were missing.
int integer_tag_or(Tiff_IFD *ifd, int label, int fallback) noexcept
{
  int v;
  return integer_tag(ifd, label, &v) ? v : fallback;
}

bool host_big_endian() noexcept { return Native_Endian() != 0; }

uint16_t swap16(uint16_t v) noexcept { return __builtin_bswap16(v); }
uint32_t swap32(uint32_t v) noexcept { return __builtin_bswap32(v); }

// The samples of one pixel that a chunk holds, from its first sample `first`, and where they go.
struct chunk_target {
  // bits and whole are indexed by the sample's number in the pixel, like channels, not by its
  // offset from first.
  Tiff_Channel **channels;
  int first;
  int count;
  int pixel_bits;          // the bits of those samples together
  const int *bits;
  const bool *whole;       // 16- and 32-bit samples keep the file's bytes
};

// Unpacks a chunk of `rows` x `cols` pixels whose rows start `stride` bytes apart into the planes
// at (x0, y0). Byte-aligned single samples are row copies; everything else reads bit fields from
// a 64-bit buffer, most significant bit first, restarting at each row's first byte.
template <typename T>
void copy_rows(const uint8_t *src, size_t stride, T *dst, size_t width, size_t rows, size_t cols) noexcept
{
  // The source advances by bytes and the destination by values. The last column of tiles may reach
  // past the image; cols then cuts the row short and stride steps over the tile's padding.
  for (size_t y = 0; y < rows; ++y) {
    memcpy(dst + y * width, src + y * stride, cols * sizeof(T));
  }
}

void interleaved_bytes(const uint8_t *src, size_t stride, const chunk_target &t, size_t width, size_t x0, size_t y0,
                       size_t rows, size_t cols) noexcept
{
  const size_t n = static_cast<size_t>(t.count);
  for (size_t s = 0; s < n; ++s) {
    uint8_t *dst = static_cast<uint8_t *>(t.channels[t.first + s]->plane) + y0 * width + x0;
    for (size_t y = 0; y < rows; ++y) {
      // Value x of sample s lies at byte x * n + s of the row. With three samples the green value
      // of pixel 2 is byte 2 * 3 + 1 = 7.
      const uint8_t *p = src + y * stride + s;
      uint8_t *q = dst + y * width;
      for (size_t x = 0; x < cols; ++x) {
        q[x] = p[x * n];
      }
    }
  }
}

// The low n bits of acc are those loaded but not yet handed out, and fewer than 8 remain after
// each get, so at most 39 are held at once. Past end it supplies zeros instead of reading on. For
// bytes AB CD EF and 12-bit fields, the first get loads two bytes, returns ABC and keeps 4 bits;
// the second loads EF and returns DEF.
struct bit_reader {
  const uint8_t *p;
  const uint8_t *end;
  uint64_t acc = 0;
  int n = 0;
  uint32_t get(int bits) noexcept
  {
    while (n < bits) {
      acc = (acc << 8) | (p < end ? *p++ : 0u);
      n += 8;
    }
    n -= bits;
    return static_cast<uint32_t>((acc >> n) & ((uint64_t{1} << bits) - 1));
  }
};

// A b-bit field as the slot holds it: 16- and 32-bit samples as the file's bytes (swapped later
// when the file's order is not the host's), all others as their value.
template <typename T>
T slot_value(uint32_t v, bool whole) noexcept
{
  // The reader builds a value with the file's first byte on top. File bytes 12 34 give 0x1234,
  // which a little-endian host must swap to 0x3412 so that memory holds 12 34 again, just as a row
  // copy would leave it. finish_values can then treat both paths alike and swap only when the
  // file's order differs.
  if constexpr (sizeof(T) == 2) {
    return whole && !host_big_endian() ? swap16(static_cast<uint16_t>(v)) : static_cast<T>(v);
  } else if constexpr (sizeof(T) == 4) {
    return whole && !host_big_endian() ? swap32(v) : v;
  } else {
    return static_cast<T>(v);
  }
}

// Reached for a lone sample whose width is not 8, 16 or 32 bits. Each row gets a fresh reader that
// ends where the next row begins, so the padding bits at a row's end are dropped and no row can
// draw on its neighbour.
template <typename T>
void unpack_bits_single(const uint8_t *src, size_t stride, const chunk_target &t, size_t width, size_t x0, size_t y0,
                        size_t rows, size_t cols) noexcept
{
  const int b = t.bits[t.first];
  const bool whole = t.whole[t.first];
  T *dst = static_cast<T *>(t.channels[t.first]->plane) + y0 * width + x0;
  for (size_t y = 0; y < rows; ++y) {
    bit_reader r{src + y * stride, src + (y + 1) * stride};
    T *q = dst + y * width;
    for (size_t x = 0; x < cols; ++x) {
      q[x] = slot_value<T>(r.get(b), whole);
    }
  }
}

void unpack_bits_mixed(const uint8_t *src, size_t stride, const chunk_target &t, size_t width, size_t x0, size_t y0,
                       size_t rows, size_t cols) noexcept
{
  for (size_t y = 0; y < rows; ++y) {
    bit_reader r{src + y * stride, src + (y + 1) * stride};
    const size_t at = (y0 + y) * width + x0;
    for (size_t x = 0; x < cols; ++x) {
      // The samples must be taken in file order for every pixel, since the reader only moves
      // forward and there is no padding between samples. The slot size is looked up per sample
      // because samples of one pixel may differ in width, for example 5, 6 and 5 bits.
      for (int s = t.first; s < t.first + t.count; ++s) {
        const uint32_t v = r.get(t.bits[s]);
        void *plane = t.channels[s]->plane;
        switch (t.channels[s]->bytes_per_pixel) {
        case 1:
          static_cast<uint8_t *>(plane)[at + x] = static_cast<uint8_t>(v);
          break;
        case 2:
          static_cast<uint16_t *>(plane)[at + x] = slot_value<uint16_t>(v, t.whole[s]);
          break;
        default:
          static_cast<uint32_t *>(plane)[at + x] = slot_value<uint32_t>(v, t.whole[s]);
          break;
        }
      }
    }
  }
}

using unpacker = void (*)(const uint8_t *, size_t, const chunk_target &, size_t, size_t, size_t, size_t, size_t);

template <typename T>
void unpack_copy(const uint8_t *src, size_t stride, const chunk_target &t, size_t width, size_t x0, size_t y0,
                 size_t rows, size_t cols) noexcept
{
  copy_rows(src, stride, static_cast<T *>(t.channels[t.first]->plane) + y0 * width + x0, width, rows, cols);
}

// The routine for the chunks of one sample group, chosen once.
unpacker choose_unpacker(const chunk_target &t) noexcept
{
  bool bytes8 = true;
  for (int s = t.first; s < t.first + t.count; ++s) {
    bytes8 = bytes8 && t.bits[s] == 8;
  }
  // A lone sample of 8, 16 or 32 bits is copied row by row, and other widths pick the reader by
  // slot size. Several samples take the byte loop only if all have 8 bits, so 16-bit RGB goes
  // through the general bit reader.
  if (t.count == 1) {
    switch (t.bits[t.first]) {
    case 8:
      return unpack_copy<uint8_t>;
    case 16:
      return unpack_copy<uint16_t>;
    case 32:
      return unpack_copy<uint32_t>;
    default:
      break;
    }
    switch (t.channels[t.first]->bytes_per_pixel) {
    case 1:
      return unpack_bits_single<uint8_t>;
    case 2:
      return unpack_bits_single<uint16_t>;
    default:
      return unpack_bits_single<uint32_t>;
    }
  }
  return bytes8 ? interleaved_bytes : unpack_bits_mixed;
}

// Byte order and predictor, on the values one chunk put into a channel: the predictor restarts
// at each row of each strip or tile.
template <typename T>
void finish_values(T *p, size_t width, size_t cols, size_t rows, bool swap, int predictor, int bits) noexcept
{
  // The all-ones case is split off because shifting a 32-bit one by 32 is undefined. A 12-bit
  // sample in a 16-bit slot gets the mask 0xFFF.
  const T mask = static_cast<T>(bits >= 8 * static_cast<int>(sizeof(T)) ? ~T{0} : (T{1} << bits) - 1);
  for (size_t y = 0; y < rows; ++y) {
    T *row = p + y * width;
    // The swap must come before the predictor, whose sums only make sense on values in host order.
    if constexpr (sizeof(T) > 1) {
      if (swap) {
        for (size_t x = 0; x < cols; ++x) {
          row[x] = sizeof(T) == 2 ? static_cast<T>(swap16(static_cast<uint16_t>(row[x]))) : static_cast<T>(swap32(static_cast<uint32_t>(row[x])));
        }
      }
    }
    // Each stored value is the difference from its left neighbour, so the row is summed from left
    // to right using neighbours already restored. Sums wrap at the sample's width: in 12 bits 4095
    // + 2 gives 4097 & 4095 = 1. Interleaved samples are in separate planes by now, so the left
    // neighbour belongs to the same channel.
    if (predictor == 2) {
      for (size_t x = 1; x < cols; ++x) {
        row[x] = static_cast<T>((row[x] + row[x - 1]) & mask);
      }
    }
  }
}

template <typename T>
void transpose_plane(T *p, const T *copy, size_t width, size_t height) noexcept
{
  // Reads from a copy because writing in place would destroy values not yet moved. The new rows
  // are height values long: in a plane 4 wide and 3 high, the value at x = 2, y = 1 moves from
  // index 6 to index 2 * 3 + 1 = 7.
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      p[x * height + y] = copy[y * width + x];
    }
  }
}

template <typename T>
void flip_plane(T *p, size_t width, size_t height, bool mirror, bool upside_down) noexcept
{
  // b is one past the partner of a, and the test a + 1 < b ends the loop before a middle column
  // meets itself. Width 5 swaps 0 with 4 and 1 with 3; widths 0 and 1 do nothing, with no unsigned
  // wrap. The row loop below works the same way.
  if (mirror) {
    for (size_t y = 0; y < height; ++y) {
      T *row = p + y * width;
      for (size_t a = 0, b = width; a + 1 < b; ++a, --b) {
        const T v = row[a];
        row[a] = row[b - 1];
        row[b - 1] = v;
      }
    }
  }
  if (upside_down) {
    for (size_t a = 0, b = height; a + 1 < b; ++a, --b) {
      T *r1 = p + a * width;
      T *r2 = p + (b - 1) * width;
      for (size_t x = 0; x < width; ++x) {
        const T v = r1[x];
        r1[x] = r2[x];
        r2[x] = v;
      }
    }
  }
}

// Runs f with the unsigned type of a slot. Any size other than 1 or 2 is taken as 4, so callers
// must pass a value_bytes result. Float channels pass through as 32-bit patterns, which is enough
// for moving and swapping but not for arithmetic.
template <typename F>
void with_value_type(int bytes, F &&f) noexcept
{
  switch (bytes) {
  case 1:
    f.template operator()<uint8_t>();
    break;
  case 2:
    f.template operator()<uint16_t>();
    break;
  default:
    f.template operator()<uint32_t>();
    break;
  }
}

// The whole-channel pass after decoding: orientation. An empty plane (no plane buffer) only has
// its sizes exchanged.
void orient_channel(Tiff_Channel *c, int orientation) noexcept
{
  const size_t w = static_cast<size_t>(c->width);
  const size_t h = static_cast<size_t>(c->height);
  const bool transposed = vq::orientation_transposes(orientation);
  if (w > 0 && h > 0) {
    with_value_type(c->bytes_per_pixel, [&]<typename T>() {
      T *p = static_cast<T *>(c->plane);
      size_t fw = w;
      size_t fh = h;
      if (transposed) {
        // The coding buffer may be reused for the copy because this pass runs after the last chunk
        // has been decoded and moved into the planes.
        T *copy = reinterpret_cast<T *>(coding_buffer(w * h * sizeof(T)));
        memcpy(copy, p, w * h * sizeof(T));
        transpose_plane(p, copy, w, h);
        fw = h;
        fh = w;
      }
      // The flips act on the plane as it is after any transposition, hence fw and fh. Left and
      // right are exchanged for orientations 2, 3, 6 and 7, top and bottom for 3, 4, 7 and 8.
      // Orientation 6, for example, is a transposition followed by a mirror, a quarter turn
      // clockwise.
      flip_plane(p, fw, fh, orientation % 4 == 2 || orientation % 4 == 3,
                 (orientation - 1) % 4 == 2 || (orientation - 1) % 4 == 3);
    });
  }
  if (transposed) {
    c->width = static_cast<int>(h);
    c->height = static_cast<int>(w);
  }
}

// One SHORT per sample into `out`, or `fallback` for each when the tag is absent; the text of what
// is wrong, or null.
const char *per_sample(Tiff_IFD *ifd, int label, size_t ns, int fallback, int *out, const char *not_short,
                       const char *wrong_count) noexcept
{
  // A missing tag is acceptable and gives the fallback to each sample, but a present one must be
  // SHORT and have exactly ns entries, so the loop below never reads past its value.
  const Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  if (t != nullptr && t->type != TIFF_SHORT) {
    return not_short;
  }
  if (t != nullptr && t->count != ns) {
    return wrong_count;
  }
  const void *v = t != nullptr ? vq::tiff_value(ifd, *t) : nullptr;
  for (size_t s = 0; s < ns; ++s) {
    out[s] = v != nullptr ? static_cast<int>(vq::tiff_element(v, TIFF_SHORT, s)) : fallback;
  }
  return nullptr;
}

// Rounds up: 10 units in pieces of 4 need 3. The divisor must not be 0, which extract_image tests
// before calling.
uint64_t ceil_div(uint64_t a, uint64_t b) noexcept { return (a + b - 1) / b; }

}  // namespace

namespace vq {

int tiff_orientation(Tiff_IFD *ifd) noexcept { return integer_tag_or(ifd, tag_orientation, 1); }

// Returns a pooled image, or null with the error text set. Tags are checked before the image is
// taken, so those failures have nothing to release. If into fits a one-sample, unrotated image,
// the pixels go there and *direct becomes true; the returned image's own plane is then not filled.
// *direct counts only with a non-null result, since a later decoding failure leaves it true and
// into partly written.
Tiff_Image *extract_image(Tiff_IFD *ifd, void *into, size_t into_bytes, bool *direct) noexcept
{
  *direct = false;
  int width, height;
  if (!integer_tag(ifd, tag_width, &width)) {
    return fail<Tiff_Image>("IFD does not contain a valid tag for image width");
  }
  if (!integer_tag(ifd, tag_height, &height)) {
    return fail<Tiff_Image>("IFD does not contain a valid tag for image height");
  }
  const int spp = integer_tag_or(ifd, tag_samples, 1);
  if (spp < 1) {
    return fail<Tiff_Image>("Samples_per_pixel tag is zero");
  }
  const size_t ns = static_cast<size_t>(spp);

  // Per-sample scratch, grown to the number of samples + 4.
  static int *bits = nullptr;
  static int *format = nullptr;
  static bool *whole = nullptr;
  static size_t scratch = 0;
  if (ns + 4 > scratch) {
    scratch = ns + 4;
    bits = static_cast<int *>(Guarded_Realloc(bits, scratch * sizeof(int), "Extract_Image_From_IFD"));
    format = static_cast<int *>(Guarded_Realloc(format, scratch * sizeof(int), "Extract_Image_From_IFD"));
    whole = static_cast<bool *>(Guarded_Realloc(whole, scratch * sizeof(bool), "Extract_Image_From_IFD"));
  }

  if (const char *e = per_sample(ifd, tag_bits, ns, 1, bits, "Bits_per_sample tag is not of type SHORT",
                                 "Length of bits_per_sample array not equal to samples_per_pixel tag")) {
    return fail<Tiff_Image>(e);
  }
  // Widths of 1 to 32 are required by everything that follows: value_bytes, the bit reader and the
  // masks all depend on this range.
  for (size_t s = 0; s < ns; ++s) {
    if (bits[s] > 32) {
      return fail<Tiff_Image>("# of bits in a sample is more than 32");
    }
    if (bits[s] < 1) {
      return fail<Tiff_Image>("# of bits in a sample is zero");
    }
  }

  if (const char *e = per_sample(ifd, tag_sample_format, ns, 1, format, "Sample_format tag is not of type SHORT",
                                 "Sample_format tag is not of length samples_per_pixel")) {
    return fail<Tiff_Image>(e);
  }
  for (size_t s = 0; s < ns; ++s) {
    if (format[s] == 3 && bits[s] != 32) {
      return fail<Tiff_Image>("Floating point pixels must be 32-bits");
    }
  }

  int photometric;
  if (!integer_tag(ifd, tag_photometric, &photometric)) {
    return fail<Tiff_Image>("Photometric interpretation tag is not present");
  }
  // Counts the samples that the photometric tag accounts for: three for RGB, otherwise one.
  // Samples beyond them take their meaning from the extra-samples tag.
  size_t colour_samples = 1;
  const Tif_Tag *map = nullptr;
  if (photometric == 2) {
    if (spp < 3) {
      return fail<Tiff_Image>("RGB image has less than 3 samples_per_pixel");
    }
    colour_samples = 3;
  } else if (photometric == 3) {
    map = vq::tiff_find_tag(ifd, tag_color_map);
    if (map == nullptr) {
      return fail<Tiff_Image>("Color map table is missing");
    }
    if (map->type != TIFF_SHORT) {
      return fail<Tiff_Image>("Color_map tag is not of type SHORT");
    }
    if (bits[0] > 16) {
      return fail<Tiff_Image>("Color map over values with more than 16-bits");
    }
    // Three tables of 2^bits entries, so 768 for 8 bits. This equality is what makes the later
    // copy of 6 << bits bytes match the tag's value, and the 16-bit limit tested just before keeps
    // the shift in range.
    if (map->count != uint32_t{3} << bits[0]) {
      return fail<Tiff_Image>("Color map size doesn not match value range");
    }
  } else if (photometric < 0 || photometric > 4) {
    return fail<Tiff_Image>("Do not understand photometric_interpretation tag");
  }
  const Tif_Tag *extra = vq::tiff_find_tag(ifd, tag_extra_samples);
  // The subtraction cannot wrap: RGB was refused with fewer than three samples, and the other
  // kinds need one, which spp >= 1 grants.
  if (extra != nullptr && extra->count != ns - colour_samples) {
    return fail<Tiff_Image>("Extra_samples tag has wrong number of samples");
  }

  const int compression = integer_tag_or(ifd, tag_compression, 1);
  if (compression != compression_none && compression != compression_lzw && compression != compression_packbits) {
    return fail<Tiff_Image>("Support only uncompressed and LZW compressed images");
  }
  const int predictor = integer_tag_or(ifd, tag_predictor, 1);
  if (predictor != 1 && predictor != 2) {
    return fail<Tiff_Image>("Predictor must be 1 or 2");
  }

  // Chunks: strips of the full width, or tiles; rows and strides from RowsPerStrip or the full tile.
  const Tif_Tag *counts = vq::tiff_find_tag(ifd, tag_strip_counts);
  const Tif_Tag *offsets = nullptr;
  uint64_t cw, ch;
  // Strips win when both strip and tile counts are present. A missing RowsPerStrip means a single
  // strip of the full height, and larger values are cut to the height so that the row arithmetic
  // below stays small.
  if (counts != nullptr) {
    offsets = vq::tiff_find_tag(ifd, tag_strip_offsets);
    const int rps = integer_tag_or(ifd, tag_rows_per_strip, height);
    if (rps <= 0) {
      return fail<Tiff_Image>("Strip or tile size is zero");
    }
    cw = static_cast<uint64_t>(width);
    ch = static_cast<uint64_t>(rps < height ? rps : height);
  } else if ((counts = vq::tiff_find_tag(ifd, tag_tile_counts)) != nullptr) {
    offsets = vq::tiff_find_tag(ifd, tag_tile_offsets);
    int tl, tw;
    if (!integer_tag(ifd, tag_tile_length, &tl)) {
      return fail<Tiff_Image>("Tile encoding does not contain a tile_height tag");
    }
    if (!integer_tag(ifd, tag_tile_width, &tw)) {
      return fail<Tiff_Image>("Tile encoding does not contain a tile_width tag");
    }
    if (tl <= 0 || tw <= 0) {
      return fail<Tiff_Image>("Strip or tile size is zero");
    }
    cw = static_cast<uint64_t>(tw);
    ch = static_cast<uint64_t>(tl);
  } else {
    return fail<Tiff_Image>("IFD does not contain a strip or tile image encoding");
  }
  // Interleaving only means something with two samples or more. A single sample is treated as
  // planar, which lets it use the faster single-sample routines.
  const bool chunky = spp >= 2 && integer_tag_or(ifd, tag_planar, 1) == 1;
  const int orientation = vq::tiff_orientation(ifd);

  const uint64_t W = static_cast<uint64_t>(width);
  const uint64_t H = static_cast<uint64_t>(height);
  // The zero tests keep ceil_div from dividing by an empty strip's width or height. For a 1000 x
  // 600 image in 256 x 256 tiles, across is 4 and down is 3; three planar samples then need 36
  // chunks.
  const uint64_t across = W == 0 || ch == 0 ? 0 : ceil_div(W, cw);
  const uint64_t down = H == 0 ? 0 : ceil_div(H, ch);
  const uint64_t groups = chunky ? 1 : ns;
  const uint64_t nchunks = across * down * groups;
  // Each chunk index used in the decoding loop must have an entry in both arrays. The offsets may
  // be missing only when no chunk is needed, and entries beyond the needed number are ignored.
  if ((nchunks > 0 && (offsets == nullptr || (counts->type != TIFF_SHORT && counts->type != TIFF_LONG) ||
                       (offsets->type != TIFF_SHORT && offsets->type != TIFF_LONG))) ||
      counts->count < nchunks || (offsets != nullptr && offsets->count < nchunks)) {
    return fail<Tiff_Image>("Strip or tile counts do not cover the image");
  }

  // What the chunks must decode to, against what the data block could hold in this coding.
  uint64_t pixel_bits = 0;
  for (size_t s = 0; s < ns; ++s) {
    pixel_bits += static_cast<uint64_t>(bits[s]);
  }
  uint64_t need = 0;
  bool plausible = true;
  for (uint64_t g = 0; g < groups && plausible; ++g) {
    uint64_t stride, total;
    const uint64_t gb = chunky ? pixel_bits : static_cast<uint64_t>(bits[g]);
    // Every row of a chunk is padded to a whole byte: 11 pixels of 12 bits are 132 bits and take
    // 17 bytes. The checked helpers make an overflowing size count as implausible instead of
    // wrapping to a small one.
    plausible = vq::checked_product(&stride, cw, gb) && vq::checked_product(&total, (stride + 7) / 8, H, across) &&
                vq::checked_add(need, total, &need);
  }
  const uint64_t held = ifd->dsize;
  // The most the data block could expand to, so that a short file claiming a huge image is refused
  // before its planes are allocated. PackBits turns 2 bytes into at most 128, a factor of 64. LZW
  // codes take at least 9 bits and are credited with 4096 bytes each: 900 bytes hold 800 codes,
  // giving 800 * 4096 + 4096 = 3280896.
  const uint64_t bound = compression == compression_none ? held
                         : compression == compression_packbits ? 64 * held
                                                             : held * 8 / 9 * 4096 + 4096;
  uint64_t plane_total = 0;
  for (size_t s = 0; s < ns && plausible; ++s) {
    uint64_t pb;
    plausible = vq::checked_product(&pb, W, H, value_bytes(bits[s])) && vq::checked_add(plane_total, pb, &plane_total);
  }
  if (!plausible || need > bound || plane_total > (uint64_t{1} << 47)) {
    return fail<Tiff_Image>("Image data ends prematurely");
  }

  // From here on a failure has to release the image before returning. The count is raised after
  // each channel is stored, so the release covers just the channels that exist.
  Tiff_Image *image = pooled_tiff_image(width, height, spp, "Extract_Image_From_IFD");
  for (size_t s = 0; s < ns; ++s) {
    Channel_Meaning meaning = CHAN_OTHER;
    if (s < colour_samples) {
      static constexpr Channel_Meaning first[5] = {CHAN_WHITE, CHAN_BLACK, CHAN_RED, CHAN_MAPPED, CHAN_MASK};
      // Adding s to CHAN_RED needs the red, green and blue constants to stay consecutive in that
      // order. The other kinds index the table by the photometric value, which was limited to 0 to
      // 4 above.
      meaning = photometric == 2 ? static_cast<Channel_Meaning>(CHAN_RED + s) : first[photometric];
    } else if (extra != nullptr && (extra->type == TIFF_SHORT || extra->type == TIFF_LONG)) {
      // The inverse of extra_of, which writes 3, 4 and 5 for red, green and blue extras; the two
      // must be changed together. Values above 5 become CHAN_OTHER.
      static constexpr Channel_Meaning extras[6] = {CHAN_OTHER, CHAN_ALPHA, CHAN_MATTE, CHAN_RED, CHAN_GREEN, CHAN_BLUE};
      const uint32_t e = vq::tiff_element(vq::tiff_value(ifd, *extra), extra->type, s - colour_samples) & 0xffffu;
      meaning = e < 6 ? extras[e] : CHAN_OTHER;
    }
    const Channel_Type type = format[s] == 2 ? CHAN_SIGNED : format[s] == 3 ? CHAN_FLOAT : CHAN_UNSIGNED;
    image->channels[s] = pooled_channel(width, height, meaning, bits[s], type, "Extract_Image_From_IFD");
    image->number_channels++;
    whole[s] = bits[s] == 16 || bits[s] == 32;
  }
  // The caller's plane stands in for the only channel's while the chunks are decoded; it is put
  // back on every way out (a failure returns the image to its pool first, which leaves its
  // fields alone).
  struct plane_swap {
    Tiff_Channel *c = nullptr;
    void *own = nullptr;
    ~plane_swap()
    {
      if (c != nullptr) {
        c->plane = own;
      }
    }
  } swap;
  // The size must match exactly, since decoding writes the full plane into the caller's memory.
  // Orientation 1 is required because the direct case returns before the orientation pass.
  if (into != nullptr && ns == 1 && orientation == 1 && plane_bytes(image->channels[0]) == into_bytes) {
    swap.c = image->channels[0];
    swap.own = swap.c->plane;
    swap.c->plane = into;
    *direct = true;
  }
  if (map != nullptr) {
    const size_t mb = size_t{6} << bits[0];
    Image_Pool::grow(image, 1, mb, "Extract_Image_From_IFD");
    memcpy(image->map, vq::tiff_value(ifd, *map), mb);
  }

  const void *counts_v = vq::tiff_value(ifd, *counts);
  const void *offsets_v = offsets != nullptr ? vq::tiff_value(ifd, *offsets) : nullptr;
  for (uint64_t g = 0; g < groups; ++g) {
    // An interleaved image has one group that covers all samples of a pixel; a planar one has a
    // group per sample, each with its own row length and unpacking routine.
    const chunk_target target{image->channels, chunky ? 0 : static_cast<int>(g), chunky ? spp : 1,
                              chunky ? static_cast<int>(pixel_bits) : bits[g], bits, whole};
    const unpacker unpack = choose_unpacker(target);
    const size_t stride = static_cast<size_t>((cw * static_cast<uint64_t>(target.pixel_bits) + 7) / 8);
    // Unlike the output parameter of the same name, this says that the chunk holds one sample
    // which fills its slots completely, so decoded rows already have the layout of plane rows.
    const bool direct = target.count == 1 && target.pixel_bits == 8 * image->channels[target.first]->bytes_per_pixel;
    for (uint64_t k = 0; k < across * down; ++k) {
      // Planar files list all chunks of the first sample, then all of the second. With 4 across
      // and 3 down, chunk 5 of group 1 is entry 12 + 5 = 17 and sits in column 1, row 1 of the
      // grid.
      const uint64_t index = g * across * down + k;
      const uint64_t x0 = (k % across) * cw;
      const uint64_t y0 = (k / across) * ch;
      // Chunks at the right and bottom edges are cut to the image: at width 1000 the tile that
      // starts at 768 supplies 232 columns. The byte count below uses the cut number of rows but
      // the full stride, so missing padding rows at the bottom are no error.
      const uint64_t cols = W - x0 < cw ? W - x0 : cw;
      const uint64_t rows = H - y0 < ch ? H - y0 : ch;
      const size_t bytes = static_cast<size_t>(rows) * stride;
      const uint64_t off = vq::tiff_element(offsets_v, offsets->type, index);
      uint64_t cnt = vq::tiff_element(counts_v, counts->type, index);
      // Limits the input to the data block, comparing with held - off so that the sum of offset
      // and count cannot overflow. An offset beyond the block leaves an empty input, which then
      // fails as data that ends too early.
      if (off > held) {
        cnt = 0;
      } else if (cnt > held - off) {
        cnt = held - off;
      }
      const uint8_t *in = ifd->data + (off <= held ? off : 0);
      const uint8_t *src = in;
      // Whole rows of whole values decode straight into their place in the plane (a chunk as
      // wide as the image: a wider tile's rows are longer than the plane's).
      const bool in_place = compression != compression_none && direct && cw == W;
      if (compression == compression_none) {
        if (cnt < bytes) {
          Free_Tiff_Image(image);
          return fail<Tiff_Image>("Image data ends prematurely");
        }
      } else {
        // In the in-place case the chunk is as wide as the image and its values fill their slots,
        // so stride equals the length of a plane row and y0 * stride is the start of row y0.
        uint8_t *out = in_place ? static_cast<uint8_t *>(image->channels[target.first]->plane) + y0 * stride
                                : coding_buffer(bytes);
        // got starts at the full size because packbits_decode does not report it; for PackBits the
        // status alone decides. An LZW stream may end early with an ok status, and the comparison
        // with bytes catches that.
        size_t used = 0, got = bytes;
        const vq::codec_status st = compression == compression_lzw
                                        ? vq::lzw_decode(in, cnt, out, bytes, &used, &got)
                                        : vq::packbits_decode(in, cnt, out, bytes, &used);
        if (st != vq::codec_status::ok || got < bytes) {
          Free_Tiff_Image(image);
          return fail<Tiff_Image>("Image data ends prematurely");
        }
        src = out;
      }
      if (!in_place) {
        unpack(src, stride, target, static_cast<size_t>(W), static_cast<size_t>(x0), static_cast<size_t>(y0),
               static_cast<size_t>(rows), static_cast<size_t>(cols));
      }
      for (int s = target.first; s < target.first + target.count; ++s) {
        const Tiff_Channel *c = image->channels[s];
        // Only 16- and 32-bit samples depend on the file's byte order. Packed fields of other
        // widths were read most significant bit first and are values already, so swapping them
        // would spoil them. The swap is done in the plane, which leaves the directory's data block
        // unchanged.
        const bool swap = ifd->data_flip != 0 && whole[s];
        if (swap || predictor == 2) {
          with_value_type(c->bytes_per_pixel, [&]<typename T>() {
            finish_values(static_cast<T *>(c->plane) + y0 * W + x0, static_cast<size_t>(W), static_cast<size_t>(cols),
                          static_cast<size_t>(rows), swap, predictor, c->scale);
          });
        }
      }
    }
  }

  // Nothing is left to turn here, as a direct decode requires orientation 1. The guard object then
  // gives the channel back its own plane, so the image can be released without touching the
  // caller's memory.
  if (*direct) {
    return image;
  }
  for (size_t s = 0; s < ns; ++s) {
    orient_channel(image->channels[s], orientation);
  }
  // orient_channel has exchanged the sizes of each channel; the image's own sizes must follow so
  // that they still agree.
  if (vq::orientation_transposes(orientation)) {
    image->width = height;
    image->height = width;
  }
  return image;
}

}  // namespace vq

extern "C" Tiff_Image *Extract_Image_From_IFD(Tiff_IFD *ifd) noexcept
{
  bool direct;
  return vq::extract_image(ifd, nullptr, 0, &direct);
}

// ---- Encoding -----------------------------------------------------------------------------------

namespace {

// Row-wise differences (the first value kept) in the channel's own 1-, 2- or 4-byte arithmetic.
template <typename T>
void difference_rows(const T *src, T *dst, size_t width, size_t height) noexcept
{
  for (size_t y = 0; y < height; ++y) {
    const T *row = src + y * width;
    T *out = dst + y * width;
    if (width > 0) {
      out[0] = row[0];
    }
    for (size_t x = 1; x < width; ++x) {
      // Differences wrap in the slot's type, and the reader undoes this at the sample's width. For
      // 12-bit values 7 then 5 the difference is 0xFFFE; pack_rows keeps 0xFFE, and 7 + 0xFFE =
      // 0x1005 masked with 0xFFF is 5 again.
      out[x] = static_cast<T>(row[x] - row[x - 1]);
    }
  }
}

// Values of `bits` bits packed most significant bit first, each row padded to a whole byte;
// returns the bytes written.
template <typename T>
size_t pack_rows(const T *src, uint8_t *dst, size_t width, size_t height, int bits) noexcept
{
  // The counterpart of bit_reader. Fewer than 8 bits wait in acc between values, so at most 39 are
  // pending. Two 12-bit values ABC and DEF become bytes AB CD EF; a row holding only ABC becomes
  // AB C0, its last byte filled with zeros.
  size_t o = 0;
  for (size_t y = 0; y < height; ++y) {
    const T *row = src + y * width;
    uint64_t acc = 0;
    int n = 0;
    for (size_t x = 0; x < width; ++x) {
      acc = (acc << bits) | (static_cast<uint64_t>(row[x]) & ((uint64_t{1} << bits) - 1));
      n += bits;
      while (n >= 8) {
        n -= 8;
        dst[o++] = static_cast<uint8_t>(acc >> n);
      }
    }
    if (n > 0) {
      dst[o++] = static_cast<uint8_t>(acc << (8 - n));
    }
  }
  return o;
}

// One channel's strip into `out` (room bytes): 0 when LZW does not fit, else its length.
size_t encode_channel(const Tiff_Channel *c, bool lzw, uint8_t *out, size_t room) noexcept
{
  const size_t w = static_cast<size_t>(c->width);
  const size_t h = static_cast<size_t>(c->height);
  const size_t pb = plane_bytes(c);
  // One request covers both stages, so the buffer cannot move between them: differences go at the
  // start, packed bits at pb + 8. Packed rows are never longer than the plane's rows, because a
  // sample has no more bits than its slot.
  uint8_t *buffer = coding_buffer(2 * pb + 16);
  const uint8_t *values = static_cast<const uint8_t *>(c->plane);
  const bool packed = c->scale != 8 && c->scale != 16 && c->scale != 32;
  size_t n = pb;
  with_value_type(c->bytes_per_pixel, [&]<typename T>() {
    if (lzw) {
      difference_rows(static_cast<const T *>(c->plane), reinterpret_cast<T *>(buffer), w, h);
      values = buffer;
    }
    if (packed) {
      // Without LZW the packed rows are final and go straight to out, which needs room for them;
      // encode_strips provides it by sizing the block for the full planes. With LZW they are an
      // intermediate step and stay in the coding buffer.
      uint8_t *dst = lzw ? buffer + pb + 8 : out;
      n = pack_rows(reinterpret_cast<const T *>(values), dst, w, h, c->scale);
      values = dst;
    }
  });
  if (lzw) {
    const int64_t len = vq::lzw_encode(values, n, out, room);
    return len < 0 ? 0 : static_cast<size_t>(len);
  }
  if (values != out && n > 0) {
    memcpy(out, values, n);
  }
  return n;
}

// One strip per channel into the directory's data block (the planes + `spare` bytes); offsets
// into longs[0..n), counts into longs[n..2n). False when LZW was asked and a strip did not fit.
// A non-zero lsm_count is the LSM layout: the block keeps the size of the planes and every count
// is lsm_count, so every strip must start at most lsm_count bytes before the block's end (the
// writer copies each strip by its count); the bytes after the last strip are zero.
bool encode_strips(const Tiff_Image *image, Tiff_IFD *ifd, bool lzw, size_t spare, uint32_t *longs,
                   size_t lsm_count = 0) noexcept
{
  const size_t n = static_cast<size_t>(image->number_channels);
  size_t total = spare;
  for (size_t i = 0; i < n; ++i) {
    total += plane_bytes(image->channels[i]);
  }
  uint8_t *data = static_cast<uint8_t *>(Allocate_Tiff_IFD_Data(ifd, total > 0 ? total : 1));
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    // Each strip may use all the space still left in the block, so a channel that compresses badly
    // can take up what earlier ones saved. A length of 0 is a failure only under LZW; an
    // uncompressed empty plane yields 0 legitimately.
    const size_t len = encode_channel(image->channels[i], lzw, data + pos, total - pos);
    if (lzw && (len == 0 || (lsm_count > 0 && total - pos < lsm_count))) {
      return false;
    }
    // Offsets count from the start of the data block, the same base that extract_image uses when
    // it adds them to ifd->data.
    longs[i] = static_cast<uint32_t>(pos);
    longs[n + i] = static_cast<uint32_t>(lsm_count > 0 ? lsm_count : len);
    pos += len;
  }
  if (lsm_count > 0) {
    memset(data + pos, 0, total - pos);
  } else {
    // The block was sized for uncompressed planes, so its recorded size is cut to the bytes really
    // written.
    ifd->dsize = pos;
  }
  return true;
}

// For white, black, mapped and mask channels this reverses the table in extract_image. Every other
// meaning gives 2, which makes the caller treat the first three channels as colour.
uint16_t photometric_of(Channel_Meaning m) noexcept
{
  switch (m) {
  case CHAN_WHITE:
    return 0;
  case CHAN_BLACK:
    return 1;
  case CHAN_MAPPED:
    return 3;
  case CHAN_MASK:
    return 4;
  default:
    return 2;
  }
}

uint16_t extra_of(Channel_Meaning m) noexcept
{
  switch (m) {
  case CHAN_ALPHA:
    return 1;
  case CHAN_MATTE:
    return 2;
  case CHAN_RED:
    return 3;
  case CHAN_GREEN:
    return 4;
  case CHAN_BLUE:
    return 5;
  default:
    return 0;
  }
}

}  // namespace

// Null comes back only for an image without channels. When a strip does not fit under LZW, the
// directory is dropped and rebuilt by calling itself without compression; encode_strips reports
// failure only under LZW, so the second call cannot recurse again.
extern "C" Tiff_IFD *Make_IFD_For_Image(Tiff_Image *image, int compression) noexcept
{
  Image_Pool::check(image, "Make_IFD_For_Image");
  const int nc = image->number_channels;
  if (nc < 1) {
    return fail<Tiff_IFD>("Image has no channels");
  }
  const size_t n = static_cast<size_t>(nc);
  Tiff_IFD *ifd = Create_Tiff_IFD(12);
  uint32_t w = static_cast<uint32_t>(image->width);
  uint32_t h = static_cast<uint32_t>(image->height);
  uint16_t spp = static_cast<uint16_t>(nc);
  Set_Tiff_Tag(ifd, tag_width, TIFF_LONG, 1, &w);
  Set_Tiff_Tag(ifd, tag_height, TIFF_LONG, 1, &h);
  Set_Tiff_Tag(ifd, tag_samples, TIFF_SHORT, 1, &spp);
  // The same array is refilled for several tags and released at the end, which relies on
  // Set_Tiff_Tag copying the values it is given. longs holds the n strip offsets followed by the n
  // strip counts.
  uint16_t *shorts = static_cast<uint16_t *>(Guarded_Malloc(n * sizeof(uint16_t), "Make_IFD_For_Image"));
  uint32_t *longs = static_cast<uint32_t *>(Guarded_Malloc(2 * n * sizeof(uint32_t), "Make_IFD_For_Image"));
  for (size_t i = 0; i < n; ++i) {
    shorts[i] = static_cast<uint16_t>(image->channels[i]->scale);
  }
  Set_Tiff_Tag(ifd, tag_bits, TIFF_SHORT, nc, shorts);
  // An image of no rows still says one row per strip: RowsPerStrip 0 is refused by readers.
  uint32_t rows = h > 0 ? h : 1;
  Set_Tiff_Tag(ifd, tag_rows_per_strip, TIFF_LONG, 1, &rows);
  // Planar layout, to match encode_strips, which writes each channel as a strip of its own.
  uint16_t planar = 2;
  Set_Tiff_Tag(ifd, tag_planar, TIFF_SHORT, 1, &planar);
  for (size_t i = 0; i < n; ++i) {
    const Channel_Type t = image->channels[i]->type;
    shorts[i] = t == CHAN_SIGNED ? 2 : t == CHAN_FLOAT ? 3 : 1;
  }
  Set_Tiff_Tag(ifd, tag_sample_format, TIFF_SHORT, nc, shorts);
  const Channel_Meaning first = image->channels[0]->interpretation;
  if (first == CHAN_MAPPED) {
    Set_Tiff_Tag(ifd, tag_color_map, TIFF_SHORT, 3 << image->channels[0]->scale, image->map);
  }
  uint16_t photometric = photometric_of(first);
  Set_Tiff_Tag(ifd, tag_photometric, TIFF_SHORT, 1, &photometric);
  const size_t colour = photometric == 2 ? 3 : 1;
  if (n > colour) {
    for (size_t i = colour; i < n; ++i) {
      shorts[i - colour] = extra_of(image->channels[i]->interpretation);
    }
    Set_Tiff_Tag(ifd, tag_extra_samples, TIFF_SHORT, static_cast<int>(n - colour), shorts);
  }

  const bool lzw = compression != 0;
  if (!encode_strips(image, ifd, lzw, 2, longs)) {
    free(shorts);
    free(longs);
    Free_Tiff_IFD(ifd);
    return Make_IFD_For_Image(image, 0);
  }
  // Compression and predictor are recorded only after the strips are made, so the tags describe
  // what was done. The two go together: encode_channel takes row differences exactly when it uses
  // LZW.
  uint16_t predictor = lzw ? 2 : 1;
  uint16_t coding_tag = lzw ? compression_lzw : compression_none;
  Set_Tiff_Tag(ifd, tag_predictor, TIFF_SHORT, 1, &predictor);
  Set_Tiff_Tag(ifd, tag_compression, TIFF_SHORT, 1, &coding_tag);
  Set_Tiff_Tag(ifd, tag_strip_offsets, TIFF_LONG, nc, longs);
  Set_Tiff_Tag(ifd, tag_strip_counts, TIFF_LONG, nc, longs + n);
  // The planes were written in host order, so a reader of this directory must not swap them.
  ifd->data_flip = 0;
  free(shorts);
  free(longs);
  return ifd;
}

// ---- Value operations ---------------------------------------------------------------------------

namespace {

// The channel's values as 64-bit integers (sign-extended for signed channels), read and written
// through one typed view.
template <typename F>
void with_channel_values(Tiff_Channel *c, F &&f) noexcept
{
  with_value_type(c->bytes_per_pixel, [&]<typename T>() {
    f(static_cast<T *>(c->plane), static_cast<size_t>(c->width) * static_cast<size_t>(c->height));
  });
}

// Flipping the sign bit and subtracting it extends the sign. The 8-bit value 0xFE becomes 0x7E -
// 0x80 = -2, while 5 becomes 0x85 - 0x80 = 5.
int64_t signed_value(uint64_t v, int bits) noexcept
{
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

}  // namespace

extern "C" void Shift_Tiff_Channel(Tiff_Channel *channel, int shift) noexcept
{
  if (channel->type == CHAN_FLOAT || shift == 0) {
    return;
  }
  const bool is_signed = channel->type == CHAN_SIGNED;
  // The width of the slot, not the channel's scale: bits pushed above the scale survive a left
  // shift as long as they fit in the slot. Float channels are left alone, as shifting their bit
  // patterns would not scale them.
  const int bits = 8 * channel->bytes_per_pixel;
  with_channel_values(channel, [&]<typename T>(T *p, size_t n) {
    const int k = shift > 0 ? shift : -shift;
    for (size_t i = 0; i < n; ++i) {
      // Shifts by the full slot width or more are settled separately, because a C++ shift by at
      // least the operand's width is undefined. The result is what repeated shifting would give:
      // -1 for negative signed values going right, otherwise 0.
      if (k >= bits) {
        p[i] = static_cast<T>(shift < 0 && is_signed && signed_value(p[i], bits) < 0 ? ~T{0} : T{0});
      } else if (shift > 0) {
        p[i] = static_cast<T>(static_cast<uint64_t>(p[i]) << k);
      } else if (is_signed) {
        // Works on the sign-extended value so that copies of the sign bit come in from the left:
        // -5 shifted right by 1 becomes -3, rounding towards minus infinity.
        p[i] = static_cast<T>(static_cast<uint64_t>(signed_value(p[i], bits) >> k));
      } else {
        p[i] = static_cast<T>(p[i] >> k);
      }
    }
  });
}

extern "C" void Shift_Tiff_Image(Tiff_Image *image, int shift) noexcept
{
  for (int i = 0; i < image->number_channels; ++i) {
    Shift_Tiff_Channel(image->channels[i], shift);
  }
}

namespace {

// Converts the plane in place between slot sizes, values taken as unsigned (widening runs from
// the end so that no value is overwritten before it is read).
void resize_slots(Tiff_Channel *c, int to_bytes) noexcept
{
  const size_t n = static_cast<size_t>(c->width) * static_cast<size_t>(c->height);
  const int from_bytes = c->bytes_per_pixel;
  // Room has to be there before the values spread out, and growing may move the plane, so its
  // address is read only afterwards. Going from 1 to 2 bytes with three values, value 2 is written
  // to bytes 4 and 5 first, then value 1 to bytes 2 and 3, whose old content has been read by
  // then.
  if (to_bytes > from_bytes) {
    Channel_Pool::grow(c, 0, n * static_cast<size_t>(to_bytes) + 1, "Scale_Tiff_Channel");
  }
  with_value_type(from_bytes, [&]<typename S>() {
    with_value_type(to_bytes, [&]<typename D>() {
      S *src = static_cast<S *>(c->plane);
      D *dst = static_cast<D *>(c->plane);
      if (sizeof(D) > sizeof(S)) {
        for (size_t i = n; i-- > 0;) {
          dst[i] = static_cast<D>(src[i]);
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          dst[i] = static_cast<D>(src[i]);
        }
      }
    });
  });
  c->bytes_per_pixel = to_bytes;
}

}  // namespace

// Multiplies or divides the values by a power of two to fit the new bit count. Float channels, an
// unchanged scale and scales outside 1 to 32 are ignored without a message.
extern "C" void Scale_Tiff_Channel(Tiff_Channel *channel, int scale) noexcept
{
  if (channel->type == CHAN_FLOAT || channel->scale == scale || scale < 1 || scale > 32) {
    return;
  }
  const int to_bytes = value_bytes(scale);
  // Slots are widened before shifting up and narrowed after shifting down, or the top bits would
  // be lost. From 8 to 12 bits, 0xFF moves to a 2-byte slot and becomes 0xFF0; on the way back it
  // is shifted to 0xFF first and then fits one byte.
  if (scale > channel->scale) {
    if (to_bytes != channel->bytes_per_pixel) {
      resize_slots(channel, to_bytes);
    }
    Shift_Tiff_Channel(channel, scale - channel->scale);
  } else {
    Shift_Tiff_Channel(channel, scale - channel->scale);
    if (to_bytes != channel->bytes_per_pixel) {
      resize_slots(channel, to_bytes);
    }
  }
  channel->scale = scale;
}

extern "C" void Scale_Tiff_Image(Tiff_Image *image, int scale) noexcept
{
  for (int i = 0; i < image->number_channels; ++i) {
    Scale_Tiff_Channel(image->channels[i], scale);
  }
}

extern "C" void Range_Tiff_Channel(Tiff_Channel *channel, double *minval, double *maxval) noexcept
{
  // Both bounds start at 0, so the range reported includes 0: values from 5 to 9 give 0 and 9, and
  // an empty channel gives 0 and 0. In float channels a NaN fails both comparisons and is passed
  // over.
  double lo = 0.0;
  double hi = 0.0;
  if (channel->type == CHAN_FLOAT) {
    const float *p = static_cast<const float *>(channel->plane);
    const size_t n = static_cast<size_t>(channel->width) * static_cast<size_t>(channel->height);
    for (size_t i = 0; i < n; ++i) {
      lo = p[i] < lo ? p[i] : lo;
      hi = p[i] > hi ? p[i] : hi;
    }
  } else {
    const bool is_signed = channel->type == CHAN_SIGNED;
    const int bits = 8 * channel->bytes_per_pixel;
    with_channel_values(channel, [&]<typename T>(T *p, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        const double v = is_signed ? static_cast<double>(signed_value(p[i], bits)) : static_cast<double>(p[i]);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
    });
  }
  *minval = lo;
  *maxval = hi;
}

// Returns a new pooled histogram that is not attached to the channel. Signed and float values are
// counted by their unsigned bit patterns, so negative ones land in the upper bins.
extern "C" Tiff_Histogram *Histogram_Tiff_Channel(Tiff_Channel *channel) noexcept
{
  Tiff_Histogram *h = Histogram_Pool::take({}, "Histogram_Tiff_Channel");
  memset(h->counts, 0, sizeof h->counts);
  const size_t n = static_cast<size_t>(channel->width) * static_cast<size_t>(channel->height);
  h->total = static_cast<int>(n);
  h->bitshift = 0;
  with_channel_values(channel, [&]<typename T>(T *p, size_t count) {
    int shift = 0;
    if (sizeof(T) > 1) {
      uint64_t all = 0;
      for (size_t i = 0; i < count; ++i) {
        // The OR of all values has the same highest bit as the largest value, which is all the
        // shift needs. A maximum of 4095 has 12 significant bits, so the shift is 3 and 4095 falls
        // in bin 511. The zero test below is needed because __builtin_clzll is undefined for 0.
        // One-byte values fit the 512 bins unshifted.
        all |= p[i];
      }
      const int significant = all == 0 ? 0 : 64 - __builtin_clzll(all);
      shift = significant > 9 ? significant - 9 : 0;
    }
    h->bitshift = shift;
    for (size_t i = 0; i < count; ++i) {
      h->counts[p[i] >> shift]++;
    }
  });
  return h;
}

extern "C" void Histogram_Tiff_Image_Channels(Tiff_Image *image) noexcept
{
  for (int i = 0; i < image->number_channels; ++i) {
    // A histogram that is already attached is kept, even if the plane has changed since it was
    // made.
    if (image->channels[i]->histogram == nullptr) {
      image->channels[i]->histogram = Histogram_Tiff_Channel(image->channels[i]);
    }
  }
}

// Adds h2 into h1, which ends up with the coarser of the two bin widths; h2 is not changed. A
// shift difference of 9 or more puts every finer bin into bin 0, which is why the step stops at
// 512.
extern "C" void Tiff_Histogram_Merge(Tiff_Histogram *h1, Tiff_Histogram *h2) noexcept
{
  const int d = h2->bitshift - h1->bitshift;
  if (d > 0) {
    // h1 is coarsened to h2's bins first.
    const int step = d < 10 ? 1 << d : 512;
    // Bin j of the result gathers step old bins of h1: with shifts 0 and 2 the step is 4 and old
    // bins 4 to 7 go to bin 1. Summing in place works because the bins read for later j lie above
    // those already overwritten.
    for (int j = 0; j < 512; ++j) {
      uint32_t sum = 0;
      for (int k = j * step; k < j * step + step && k < 512; ++k) {
        sum += h1->counts[k];
      }
      h1->counts[j] = (j * step < 512 ? sum : 0) + h2->counts[j];
    }
    h1->bitshift = h2->bitshift;
  } else if (d < 0) {
    const int step = -d < 10 ? 1 << -d : 512;
    for (int k = 0; k < 512; ++k) {
      // h1 is the coarser one and keeps its bins. With shifts 3 and 1 the step is 4, so bin 9 of
      // h2 is added to bin 2 of h1.
      h1->counts[k / step] += h2->counts[k];
    }
  } else {
    for (int j = 0; j < 512; ++j) {
      h1->counts[j] += h2->counts[j];
    }
  }
  h1->total += h2->total;
}

// Rebuilds the number as a 32-bit pattern. The exponent bias changes from 15 to 127, hence the 112
// added to normal exponents: 0x3C00 has exponent 15, which becomes 127 and gives 1.0. Exponent 31
// keeps its mantissa, so infinities and NaNs stay what they are.
extern "C" float halfp_2_fullp(vq_uint16 halfp) noexcept
{
  const uint32_t sign = static_cast<uint32_t>(halfp & 0x8000u) << 16;
  uint32_t exponent = (halfp >> 10) & 0x1fu;
  uint32_t mantissa = halfp & 0x3ffu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // Subnormal: normalise the mantissa.
      exponent = 113;
      // Shifts until the leading one reaches the implicit bit, lowering the exponent each time.
      // The smallest value, 0x0001, takes ten shifts and ends with exponent 103, that is 2^(103 -
      // 127) = 2^-24. Zero was handled above, so the loop ends.
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        exponent--;
      }
      bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// Builds a directory with the LSM layout, in which every strip is counted at its uncompressed
// size. If templat has a tag 34412 block, its size and type words are patched in the template
// itself and the block is then stored in the new directory, so the template is changed by the
// call. Null is returned only for an image without channels.
extern "C" Tiff_IFD *Make_IFD_For_Lsm_Image(Tiff_Image *image, int compression, Tiff_IFD *templat, int depth) noexcept
{
  Image_Pool::check(image, "Make_IFD_For_Lsm_Image");
  const int nc = image->number_channels;
  if (nc < 1) {
    return fail<Tiff_IFD>("Image has no channels");
  }
  const size_t n = static_cast<size_t>(nc);
  const int bpp = image->channels[0]->bytes_per_pixel;
  if (templat != nullptr && bpp != 1 && bpp != 2 && bpp != 4) {
    vq_error(ERROR_DATA_TYPE);
  }
  Tiff_IFD *ifd = Create_Tiff_IFD(compression == 1 ? 12 : 11);
  uint32_t zero = 0;
  uint32_t w = static_cast<uint32_t>(image->width);
  uint32_t h = static_cast<uint32_t>(image->height);
  Set_Tiff_Tag(ifd, 254, TIFF_LONG, 1, &zero);
  Set_Tiff_Tag(ifd, tag_width, TIFF_LONG, 1, &w);
  Set_Tiff_Tag(ifd, tag_height, TIFF_LONG, 1, &h);
  uint16_t *shorts = static_cast<uint16_t *>(Guarded_Malloc(n * sizeof(uint16_t), "Make_IFD_For_Lsm_Image"));
  uint32_t *longs = static_cast<uint32_t *>(Guarded_Malloc(2 * n * sizeof(uint32_t), "Make_IFD_For_Lsm_Image"));
  for (size_t i = 0; i < n; ++i) {
    shorts[i] = static_cast<uint16_t>(8 * bpp);
  }
  Set_Tiff_Tag(ifd, tag_bits, TIFF_SHORT, nc, shorts);
  bool lzw = compression != 0;
  uint16_t coding = lzw ? compression_lzw : compression_none;
  Set_Tiff_Tag(ifd, tag_compression, TIFF_SHORT, 1, &coding);
  uint16_t photometric = nc > 1 ? 2 : image->channels[0]->interpretation == CHAN_MAPPED ? 3 : 1;
  Set_Tiff_Tag(ifd, tag_photometric, TIFF_SHORT, 1, &photometric);
  // LSM counts every strip at its uncompressed size, LZW strips too.
  const size_t count = static_cast<size_t>(w) * h * static_cast<size_t>(bpp);
  // When LZW does not fit, the strips are made again in the same directory and the compression tag
  // set earlier is overwritten. Clearing lzw also keeps the predictor tag out below, which would
  // otherwise make readers sum values that were never differenced.
  if (!encode_strips(image, ifd, lzw, 0, longs, count)) {
    lzw = false;
    coding = compression_none;
    Set_Tiff_Tag(ifd, tag_compression, TIFF_SHORT, 1, &coding);
    encode_strips(image, ifd, false, 0, longs, count);
  }
  Set_Tiff_Tag(ifd, tag_strip_offsets, TIFF_LONG, nc, longs);
  uint32_t channels = static_cast<uint32_t>(nc);
  Set_Tiff_Tag(ifd, tag_samples, TIFF_LONG, 1, &channels);
  Set_Tiff_Tag(ifd, tag_strip_counts, TIFF_LONG, nc, longs + n);
  uint16_t planar = 2;
  Set_Tiff_Tag(ifd, tag_planar, TIFF_SHORT, 1, &planar);
  if (lzw) {
    uint16_t predictor = 2;
    Set_Tiff_Tag(ifd, tag_predictor, TIFF_SHORT, 1, &predictor);
  }
  // Without SampleFormat every value would read back as unsigned; unsigned planes stay as before.
  bool typed = false;
  for (size_t i = 0; i < n; ++i) {
    const int t = image->channels[i]->type;
    shorts[i] = static_cast<uint16_t>(t == CHAN_SIGNED ? 2 : t == CHAN_FLOAT ? 3 : 1);
    typed = typed || image->channels[i]->type != CHAN_UNSIGNED;
  }
  if (typed) {
    Set_Tiff_Tag(ifd, tag_sample_format, TIFF_SHORT, nc, shorts);
  }
  free(shorts);
  free(longs);
  ifd->data_flip = 0;

  const Tif_Tag *block = templat != nullptr ? vq::tiff_find_tag(templat, 34412) : nullptr;
  if (block != nullptr) {
    // The block's words are patched in the block's own byte order, which its magic tells (a block
    // of another order than the file's is read and written as it stands); host order without one.
    const uint64_t size = vq::tiff_value_bytes(*block);
    uint8_t *b = static_cast<uint8_t *>(const_cast<void *>(vq::tiff_value(templat, *block)));
    uint32_t magic = 0;
    if (size >= 4) {
      memcpy(&magic, b, 4);
    }
    const auto lsm_magic = [](uint32_t v) { return v == 0x0300494Cu || v == 0x0400494Cu; };
    const bool flip = !lsm_magic(magic) && lsm_magic(swap32(magic));
    // word takes a word index and put a byte offset: word(5) lies at byte 20, and put(16, ...)
    // writes word 4. Past the end of the block word gives 0 and put does nothing, so a short block
    // is patched as far as it reaches.
    auto word = [&](size_t k) -> uint32_t {
      uint32_t v = 0;
      if (4 * k + 4 <= size) {
        memcpy(&v, b + 4 * k, 4);
      }
      return flip ? swap32(v) : v;
    };
    auto put = [&](uint64_t at, uint32_t v) {
      if (at + 4 <= size) {
        v = flip ? swap32(v) : v;
        memcpy(b + at, &v, 4);
      }
    };
    const uint32_t code = bpp == 1 ? 1 : bpp == 2 ? 2 : 5;
    put(8, w);
    put(12, h);
    put(16, static_cast<uint32_t>(depth));
    put(24, 1);
    if (nc == 1) {
      put(28, code);
    } else {
      put(28, 0);
      // Word 30 is 0 when the block has no value-type record; the record holds one entry for each
      // of the block's channels (word 5, when set), and the next record follows it.
      const uint64_t types = word(30);
      const int32_t own = static_cast<int32_t>(word(5));
      // The record is written for no more channels than the block itself declares, since more
      // entries would run into the record that follows. A zero or negative count in word 5 is
      // ignored in favour of the image's own. If the entries would not all fit in the block, none
      // is written.
      const size_t held = own > 0 ? std::min<size_t>(n, static_cast<size_t>(own)) : n;
      if (types != 0 && types + 4 * held <= size) {
        for (size_t i = 0; i < held; ++i) {
          const int cb = image->channels[i]->bytes_per_pixel;
          put(types + 4 * i, cb == 1 ? 1 : cb == 2 ? 2 : 5);
        }
      }
    }
    Set_Tiff_Tag(ifd, 34412, TIFF_BYTE, static_cast<int>(block->count), b);
  }
  return ifd;
}
