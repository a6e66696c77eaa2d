/* The TIFF image codec: one directory's strips or tiles decoded into separate channel planes
   (Tiff_Image), a Tiff_Image encoded back into a directory, channel depth conversions and
   histograms; and the byte-stream coders of strips and tiles (TIFF LZW and PackBits).

   No operation ends the process (allocation failures excepted, through Guarded_Malloc). A failure
   records its message, read back with Tiff_Image_Error, and returns NULL or 1. Histograms,
   channels and images are pooled per type like the container's records (Free keeps buffers for
   reuse, Kill releases, Reset empties the free list, Usage counts records in use). The pools, the
   shared coding buffer, the coders' tables and the last error are process-global: no two calls may
   run at once. */
#ifndef TIFF_IMAGE_H
#define TIFF_IMAGE_H

#include "tiff_io.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef enum {
  CHAN_WHITE = 0, /* white is zero */
  CHAN_BLACK = 1, /* black is zero */
  CHAN_MAPPED = 2, /* palette index */
  CHAN_RED = 3,
  CHAN_GREEN = 4,
  CHAN_BLUE = 5,
  CHAN_ALPHA = 6,
  CHAN_MATTE = 7,
  CHAN_MASK = 8,
  CHAN_OTHER = 9
} Channel_Meaning;

typedef enum { CHAN_UNSIGNED = 0, CHAN_SIGNED = 1, CHAN_FLOAT = 2 } Channel_Type;

/* Bin i counts the values v with v >> bitshift == i; total is the number of values counted. */
typedef struct Tiff_Histogram {
  int bitshift;
  int total;
  vq_uint32 counts[512];
} Tiff_Histogram;

/* width*height values of bytes_per_pixel bytes (1, 2 or 4), row after row, x fastest, host byte
   order; scale is the number of significant bits (1 to 32). A value of 17 to 24 bits sits in a
   4-byte slot whose high byte is 0. The histogram is owned, or NULL. */
typedef struct Tiff_Channel {
  int width;
  int height;
  Channel_Meaning interpretation;
  int scale;
  int bytes_per_pixel;
  Channel_Type type;
  void *plane;
  Tiff_Histogram *histogram;
} Tiff_Channel;

/* channels holds number_channels owned channels. map, present when the first channel is
   CHAN_MAPPED, holds 3 x 2^scale entries: all reds, then all greens, then all blues. */
typedef struct Tiff_Image {
  int width;
  int height;
  int number_channels;
  Tiff_Channel **channels;
  vq_uint16 *map;
} Tiff_Image;

/* ---- Decoding and encoding ------------------------------------------------------------------ */

/* The image data of the directory decoded into a new pooled image, independent of the directory;
   NULL with the error text set. Strips and tiles, uncompressed, LZW or PackBits, the horizontal
   predictor, 1 to 32 bits per sample, chunky or planar, the eight orientations. Values of 16 and
   32 bits arrive in the file's byte order, all others as most-significant-bit-first bit fields.
   Beyond the plain format:
   - every row of a chunk starts on a byte boundary (TIFF 6.0), and a chunk's buffer and row
     stride come from RowsPerStrip or the full tile, edge tiles keeping only the values inside the
     image;
   - a RowsPerStrip, TileWidth or TileLength of 0 fails with "Strip or tile size is zero", fewer
     counts or offsets than chunks with "Strip or tile counts do not cover the image", a chunk
     holding or decoding to fewer bytes than its rows need (or a corrupt LZW chunk) with "Image data
     ends prematurely", and so does an image that its bytes cannot hold (more than those bytes
     uncompressed, 64 times them in PackBits, 4096 bytes per 9 bits in LZW) before anything is
     allocated; those bytes are the data block's, where chunks that share bytes count them once,
     so chunks counted past the end of a small file cannot make room for a large image;
   - a Predictor other than 1 and 2 fails with "Predictor must be 1 or 2", a sample of 0 bits with
     "# of bits in a sample is zero" and SamplesPerPixel 0 with "Samples_per_pixel tag is zero";
   - the predictor restarts at each row of each strip or tile (TIFF 6.0) and is undone before the
     transposition of orientations 5 to 8 (which would otherwise difference along columns). */
VQ_API Tiff_Image *Extract_Image_From_IFD(Tiff_IFD *ifd) VQ_NOEXCEPT;

/* A new pooled image of that size with no channels (room for 10 channel pointers). */
VQ_API Tiff_Image *Create_Tiff_Image(int width, int height) VQ_NOEXCEPT;

/* Appends a channel of the image's size with a plane of width*height*bytes (contents undefined),
   no histogram: 0, or 1 with "Scale cannot be more than 32 bits\n" (or "Scale must be at least 1
   bit\n"). The first channel, when CHAN_MAPPED, brings the image's map (contents undefined). */
VQ_API int Add_Tiff_Image_Channel(Tiff_Image *image, Channel_Meaning meaning, int scale, Channel_Type type) VQ_NOEXCEPT;

/* A new pooled directory holding the image: one strip per channel, planar, values of 8, 16 and 32
   bits in host order and all others packed most significant bit first with every row padded to
   a whole byte. A non-zero compression asks for LZW with the horizontal predictor; when a strip
   does not fit, the whole directory is made uncompressed (Predictor 1, Compression 1). The image
   is unchanged. An image of height 0 gets RowsPerStrip 1 (0 would make a file no reader takes);
   an image without channels gives NULL with "Image has no channels". */
VQ_API Tiff_IFD *Make_IFD_For_Image(Tiff_Image *image, int compression) VQ_NOEXCEPT;

/* A new pooled directory for one plane of an LSM file: the strips as Make_IFD_For_Image makes
   them (LZW falling back to none), every StripByteCounts entry the uncompressed size (LZW strips
   too), the data block the sum of the planes, so that each LZW strip is followed within its count
   by the next strip's bytes or by zeros; SamplesPerPixel a LONG. With a template directory (the
   file's first), its LSM block (tag 34412) is patched in place: width, height, `depth`, one plane,
   and the data type of the values (1, 2 or 5 for 1, 2 or 4 bytes; with several channels per
   channel in the sub-block at word 30, written only when the block has that sub-block and it lies
   inside the block), then copied into the new directory. Other value sizes with a template are
   the fatal ERROR_DATA_TYPE.
   Beyond the plain format:
   - the block is patched in its own byte order, as its magic word tells it (host order when the
     word is no magic in either order), not always in host order: a block whose order differs from
     the host's would otherwise come out with its sizes and its magic and offsets in two orders;
   - LZW also falls back to none when a strip would start less than one count before the end of
     the block (strips that grew under LZW), since Write_Tiff_IFD refuses a strip reaching past it;
   - the value-type record gets entries only for the block's own channels (word 5, when above 0),
     so that a stack of more channels than the template's leaves the next record intact;
   - a plane with a signed or float channel also gets SampleFormat (339, one SHORT a channel: 1
     unsigned, 2 signed, 3 float), so that its values read back with their type; planes of
     unsigned channels are made as before, without it. */
VQ_API Tiff_IFD *Make_IFD_For_Lsm_Image(Tiff_Image *image, int compression, Tiff_IFD *templat, int depth) VQ_NOEXCEPT;

/* ---- Value operations ----------------------------------------------------------------------- */

/* Changes the bit depth of an integer channel (floats and an unchanged scale are left): widening
   shifts left, narrowing shifts right (arithmetic for signed channels); the byte size follows. */
VQ_API void Scale_Tiff_Channel(Tiff_Channel *channel, int scale) VQ_NOEXCEPT;
VQ_API void Scale_Tiff_Image(Tiff_Image *image, int scale) VQ_NOEXCEPT;

/* Shifts every integer value left (shift > 0) or right (shift < 0, arithmetic for signed
   channels); scale is unchanged, floats are left. */
VQ_API void Shift_Tiff_Channel(Tiff_Channel *channel, int shift) VQ_NOEXCEPT;
VQ_API void Shift_Tiff_Image(Tiff_Image *image, int shift) VQ_NOEXCEPT;

/* Float and signed channels: the range of the values together with 0; unsigned: 0 and the
   largest value. */
VQ_API void Range_Tiff_Channel(Tiff_Channel *channel, double *minval, double *maxval) VQ_NOEXCEPT;

/* A new pooled 512-bin histogram of the channel: 1-byte values in their own bins; wider values
   shifted right by n - 9 when the OR of all values has n > 9 significant bits. */
VQ_API Tiff_Histogram *Histogram_Tiff_Channel(Tiff_Channel *channel) VQ_NOEXCEPT;
/* Gives every channel without a histogram its histogram. */
VQ_API void Histogram_Tiff_Image_Channels(Tiff_Image *image) VQ_NOEXCEPT;
/* Adds h2 into h1, coarsening h1 first when h2 has the larger shift. */
VQ_API void Tiff_Histogram_Merge(Tiff_Histogram *h1, Tiff_Histogram *h2) VQ_NOEXCEPT;

/* The module's last error, "" before any. */
VQ_API const char *Tiff_Image_Error(void) VQ_NOEXCEPT;

/* The float of the IEEE 754 half-precision bits. */
VQ_API float halfp_2_fullp(vq_uint16 halfp) VQ_NOEXCEPT;

/* ---- Pools ---------------------------------------------------------------------------------

   Copy, Free and Kill of a channel carry its histogram along; Copy, Pack, Free and Kill of an
   image carry its channels along. Reset_Tiff_Image also frees the shared coding buffer. */
VQ_API Tiff_Histogram *Copy_Tiff_Histogram(Tiff_Histogram *histogram) VQ_NOEXCEPT;
VQ_API void Free_Tiff_Histogram(Tiff_Histogram *histogram) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_Histogram(Tiff_Histogram *histogram) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_Histogram(void) VQ_NOEXCEPT;
VQ_API int Tiff_Histogram_Usage(void) VQ_NOEXCEPT;

VQ_API Tiff_Channel *Copy_Tiff_Channel(Tiff_Channel *channel) VQ_NOEXCEPT;
VQ_API void Pack_Tiff_Channel(Tiff_Channel *channel) VQ_NOEXCEPT;
VQ_API void Free_Tiff_Channel(Tiff_Channel *channel) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_Channel(Tiff_Channel *channel) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_Channel(void) VQ_NOEXCEPT;
VQ_API int Tiff_Channel_Usage(void) VQ_NOEXCEPT;

VQ_API Tiff_Image *Copy_Tiff_Image(Tiff_Image *image) VQ_NOEXCEPT;
VQ_API void Pack_Tiff_Image(Tiff_Image *image) VQ_NOEXCEPT;
VQ_API void Free_Tiff_Image(Tiff_Image *image) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_Image(Tiff_Image *image) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_Image(void) VQ_NOEXCEPT;
VQ_API int Tiff_Image_Usage(void) VQ_NOEXCEPT;

/* ---- Byte-stream coders --------------------------------------------------------------------

   The two decoders are unbounded: the caller vouches that the stream is well formed and that
   `decode` holds everything it decodes to. The library itself decodes file data only through
   bounded forms that check both the input and the output ends. */

/* Decodes a TIFF LZW stream from `stream` into `decode` until the End code and returns the number
   of input bytes used, the byte holding End's last bit counted. A stream that is corrupt (a code
   beyond the next free one, or equal to it with no previous string) returns -1 with `decode`
   partly written. A stream that does not open with Clear starts as after one: its first code makes
   no entry. The code width stops at 12 bits and a full table takes no more entries; an End right
   after a Clear ends decoding like a second Clear. */
VQ_API int LZW_Decoder(vq_uint8 *stream, vq_uint8 *decode) VQ_NOEXCEPT;

/* Encodes `stream_len` bytes into `encode` and returns the encoded length (a last partial byte
   counted), or -1 as soon as the output would reach `max_avail` bytes (`encode` is then partly
   written). Zero bytes (which the stream format cannot start from) encode as Clear and End. */
VQ_API int LZW_Encoder(vq_uint8 *stream, int stream_len, vq_uint8 *encode, int max_avail) VQ_NOEXCEPT;

/* Decodes PackBits packets from `stream` until `decode_len` bytes are out and returns the number
   of input bytes used; a packet passing the output end is cut there. */
VQ_API int PackBits_Decoder(vq_uint8 *stream, vq_uint8 *decode, int decode_len) VQ_NOEXCEPT;

/* Encodes `stream_len` bytes as rows of `row_bytes` bytes, each row on its own, and returns the
   encoded length. `encode` must hold stream_len + ceil(row_bytes / 128) bytes per row. */
VQ_API int PackBits_Encoder(vq_uint8 *stream, int row_bytes, int stream_len, vq_uint8 *encode) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
