/* The TIFF image codec: the byte-stream coders of strips and tiles (TIFF LZW and PackBits).

   The coders work on plain byte buffers and know nothing of images. They share process-global
   tables: no two calls may run at once. */
#ifndef TIFF_IMAGE_H
#define TIFF_IMAGE_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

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
