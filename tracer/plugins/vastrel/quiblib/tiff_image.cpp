#include "tiff_image.h"

#include <cstdint>

#include "vqp_tiff_codec.hpp"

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
