// The byte-stream coders of TIFF strips and tiles: LZW (decode, measure, encode) and PackBits
// (decode, encode), bounded on both sides. The library calls only these forms; the exported
// LZW_Decoder and PackBits_Decoder are unbounded wrappers over them.
//
// LZW as TIFF writes it (TIFF 6.0, section 13): codes most significant bit first, 256 Clear,
// 257 End, entries from 258, the width growing one code early (at 511, 1023, 2047).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq {

enum class codec_status { ok, corrupt };

inline constexpr unsigned lzw_clear = 256;
inline constexpr unsigned lzw_end = 257;
inline constexpr unsigned lzw_first_entry = 258;
inline constexpr unsigned lzw_table_size = 4096;

// Codes of a width up to 12 bits, most significant bit first, from a span that is never read
// past. A bounded reader knows its span is real and loads 8 bytes at a time while they last; an
// unbounded one takes bytes one at a time as a code needs them, so that it never reads beyond the
// byte holding the last code asked for.
template <bool bounded>
struct lzw_bit_reader {
  const uint8_t *in;
  size_t len;
  size_t next_byte = 0;
  uint64_t acc = 0;  // the `nbits` pending bits at the top; below them, possibly copies of later bits
  int nbits = 0;

  bool get(int width, unsigned *code) noexcept
  {
    if (nbits < width) {
      if (bounded && len - next_byte >= 8) {
        uint64_t v;
        memcpy(&v, in + next_byte, 8);
        // The bits below the whole bytes taken are the next bytes' own: OR-ing them again later
        // changes nothing.
        acc |= __builtin_bswap64(v) >> nbits;
        const int take = (64 - nbits) >> 3;
        next_byte += static_cast<size_t>(take);
        nbits += 8 * take;
      } else {
        while (nbits < width) {
          if (next_byte == len) {
            return false;
          }
          acc |= uint64_t{in[next_byte++]} << (56 - nbits);
          nbits += 8;
        }
      }
    }
    *code = static_cast<unsigned>(acc >> (64 - width));
    acc <<= width;
    nbits -= width;
    return true;
  }

  // Bytes that hold the codes read so far (a last partial byte counted).
  size_t used() const noexcept { return (8 * next_byte - static_cast<size_t>(nbits) + 7) / 8; }
};

// One entry of the decoder's table: a string already written to the output, as its start and
// length there. Codes below 256 stand for themselves and have no entry.
struct lzw_string {
  size_t start;
  size_t len;
};

// The one body of decoding and measuring. With `store` false nothing is written and the output is
// unbounded: the walk only follows the code widths to find where the stream ends. `bounded` says
// that both spans are real: the input may be read ahead and the output written ahead within them
// (bytes past the string being copied are overwritten by the strings that follow).
template <bool store, bool bounded>
codec_status lzw_run(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap, size_t *in_used,
                     size_t *out_len, bool *ended) noexcept
{
  static lzw_string table[lzw_table_size];
  lzw_bit_reader<bounded> bits{in, in_len};
  unsigned next = lzw_first_entry;
  unsigned limit = 511;
  int width = 9;
  bool have_prev = false;  // false at the start of the stream and right after Clear
  size_t prev_start = 0;
  size_t prev_len = 0;
  size_t pos = 0;
  codec_status status = codec_status::ok;
  *ended = false;

  for (;;) {
    if (store && pos == out_cap) {
      break;
    }
    unsigned code;
    if (!bits.get(width, &code)) {
      status = codec_status::corrupt;
      break;
    }
    if (code == lzw_end) {
      *ended = true;
      break;
    }
    if (code == lzw_clear) {
      next = lzw_first_entry;
      limit = 511;
      width = 9;
      have_prev = false;
      if (!bits.get(width, &code)) {
        status = codec_status::corrupt;
        break;
      }
      if (code == lzw_end || code == lzw_clear) {
        *ended = true;
        break;
      }
    }
    // A code may name the entry about to be made (the string that repeats its own first byte),
    // never one beyond it, and no entry before there is a previous string.
    if (code > next || (code == next && !have_prev)) {
      status = codec_status::corrupt;
      break;
    }
    if (have_prev && next < lzw_table_size) {
      // The previous string plus the first byte of this one, which the output holds right after it.
      if constexpr (store) {
        table[next] = lzw_string{prev_start, prev_len + 1};
      }
      next++;
      if (next == limit && width < 12) {
        width++;
        limit = 2 * limit + 1;
      }
    }
    if constexpr (store) {
      uint8_t *dst = out + pos;
      size_t len = 1;
      if (code < 256) {
        *dst = static_cast<uint8_t>(code);
      } else {
        const lzw_string s = table[code];
        const uint8_t *src = out + s.start;
        const size_t chunked = (s.len + 7) & ~size_t{7};
        len = s.len < out_cap - pos ? s.len : out_cap - pos;
        if (bounded && pos - s.start >= 8 && out_cap - pos >= chunked) {
          // Eight bytes at a time: a source at least 8 bytes back is final when it is read, also
          // for the entry just made.
          for (size_t k = 0; k < chunked; k += 8) {
            uint64_t v;
            memcpy(&v, src + k, 8);
            memcpy(dst + k, &v, 8);
          }
        } else if (s.start + len <= pos) {
          memcpy(dst, src, len);
        } else {
          // The entry just made: its last byte is the first byte written here.
          memcpy(dst, src, len - 1);
          dst[len - 1] = *src;
        }
      }
      prev_start = pos;
      prev_len = len;
      pos += len;
    }
    have_prev = true;
  }
  *in_used = bits.used();
  if (out_len != nullptr) {
    *out_len = pos;
  }
  return status;
}

// Decodes at most `in_len` bytes into at most `out_cap` bytes. Decoding stops at End, at a Clear
// right after Clear, or when the output is full (the rest of a string that passes the end is cut).
// Corrupt: a code beyond the next free one (or equal to it with no previous string), or input that
// ends first while the output is not full. At stream start a code makes no entry; the width stops
// at 12 bits, and a full table takes no more entries. *in_used counts the bytes holding the codes
// read; *out_len the bytes decoded. Bytes of `out` past *out_len may be written ahead, never past
// out_cap.
inline codec_status lzw_decode(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap, size_t *in_used,
                               size_t *out_len) noexcept
{
  bool ended;
  return lzw_run<true, true>(in, in_len, out, out_cap, in_used, out_len, &ended);
}

// The same without bounds, for callers that vouch for the stream and the output's room: reads
// and writes only what the stream's codes need.
inline codec_status lzw_decode_unbounded(const uint8_t *in, uint8_t *out, size_t *in_used) noexcept
{
  bool ended;
  size_t len;
  return lzw_run<true, false>(in, SIZE_MAX, out, SIZE_MAX, in_used, &len, &ended);
}

// The bytes of a stream up to and including the one holding End (or the Clear after Clear),
// storing nothing; false when the span holds no such end or the stream is corrupt before it.
inline bool lzw_measure(const uint8_t *in, size_t in_len, size_t *in_used) noexcept
{
  bool ended;
  const codec_status s = lzw_run<false, true>(in, in_len, nullptr, 0, in_used, nullptr, &ended);
  return s == codec_status::ok && ended;
}

// Encodes n bytes (n may be 0: Clear and End) and returns the encoded length, a last partial byte
// counted, or -1 as soon as a byte would be written at position `max_avail` or beyond (the output
// is then partly written). A Clear is written whenever the next free code reaches 4095, at 12 bits.
inline int64_t lzw_encode(const uint8_t *in, size_t n, uint8_t *out, size_t max_avail) noexcept
{
  // The children of one prefix form a binary search tree ordered by their last byte.
  static uint8_t symbol[lzw_table_size];
  static int16_t forward[lzw_table_size];
  static int16_t lt_fork[lzw_table_size];
  static int16_t gt_fork[lzw_table_size];

  size_t opos = 0;
  uint64_t acc = 0;
  int nbits = 0;
  auto put = [&](unsigned code, int width) {
    acc = (acc << width) | code;
    nbits += width;
    while (nbits >= 8) {
      if (opos >= max_avail) {
        return false;
      }
      nbits -= 8;
      out[opos++] = static_cast<uint8_t>(acc >> nbits);
    }
    return true;
  };
  auto forget = [&]() {
    for (unsigned c = 0; c < 256; ++c) {
      forward[c] = -1;
    }
  };
  for (unsigned c = 0; c < 256; ++c) {
    symbol[c] = static_cast<uint8_t>(c);
  }
  forget();

  int width = 9;
  unsigned next = lzw_first_entry;
  unsigned limit = 512;
  if (!put(lzw_clear, width)) {
    return -1;
  }
  if (n > 0) {
    unsigned cur = in[0];
    for (size_t i = 1; i < n; ++i) {
      const uint8_t b = in[i];
      int16_t *link = &forward[cur];
      while (*link >= 0 && symbol[*link] != b) {
        link = b < symbol[*link] ? &lt_fork[*link] : &gt_fork[*link];
      }
      if (*link >= 0) {
        cur = static_cast<unsigned>(*link);
        continue;
      }
      if (!put(cur, width)) {
        return -1;
      }
      *link = static_cast<int16_t>(next);
      symbol[next] = b;
      forward[next] = lt_fork[next] = gt_fork[next] = -1;
      next++;
      cur = b;
      if (next == limit) {
        if (limit < 4095) {
          width++;
          limit = limit == 2048 ? 4095 : 2 * limit;
        } else {
          if (!put(lzw_clear, width)) {
            return -1;
          }
          forget();
          width = 9;
          next = lzw_first_entry;
          limit = 512;
        }
      }
    }
    if (!put(cur, width)) {
      return -1;
    }
    // The decoder makes its entry for this last code and may widen before End.
    if (next + 1 == limit && limit != 4095) {
      width++;
    }
  }
  if (!put(lzw_end, width)) {
    return -1;
  }
  if (nbits > 0) {
    if (opos >= max_avail) {
      return -1;
    }
    out[opos++] = static_cast<uint8_t>(acc << (8 - nbits));
  }
  return static_cast<int64_t>(opos);
}

// The one body of PackBits decoding; `bounded` as for LZW: both spans are real, so packets are
// moved 16 bytes at a time where both spans have the room.
template <bool bounded>
codec_status packbits_run(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_len, size_t *in_used) noexcept
{
  size_t i = 0;
  size_t o = 0;
  codec_status status = codec_status::ok;
  while (o < out_len) {
    if (i == in_len) {
      status = codec_status::corrupt;
      break;
    }
    const int n = static_cast<int8_t>(in[i++]);
    if (n == -128) {
      continue;
    }
    const size_t room = out_len - o;
    if (n >= 0) {
      const size_t k = static_cast<size_t>(n) + 1;
      const size_t m = k < room ? k : room;
      if (in_len - i < m) {
        status = codec_status::corrupt;
        break;
      }
      const size_t chunked = (m + 15) & ~size_t{15};
      if (bounded && room >= chunked && in_len - i >= chunked) {
        for (size_t c = 0; c < chunked; c += 16) {
          memcpy(out + o + c, in + i + c, 16);
        }
      } else {
        for (size_t c = 0; c < m; ++c) {
          out[o + c] = in[i + c];
        }
      }
      i += m;
      o += m;
    } else {
      if (i == in_len) {
        status = codec_status::corrupt;
        break;
      }
      const size_t k = static_cast<size_t>(1 - n);
      const size_t m = k < room ? k : room;
      const uint8_t b = in[i++];
      const size_t chunked = (m + 15) & ~size_t{15};
      if (bounded && room >= chunked) {
        uint8_t fill[16];
        memset(fill, b, 16);
        for (size_t c = 0; c < chunked; c += 16) {
          memcpy(out + o + c, fill, 16);
        }
      } else {
        for (size_t c = 0; c < m; ++c) {
          out[o + c] = b;
        }
      }
      o += m;
    }
  }
  *in_used = i;
  return status;
}

// Decodes PackBits packets until `out_len` bytes are out. A packet passing the output end is cut
// there; one passing the end of the input (`in_len` bytes) is corrupt. *in_used counts the bytes
// of the packets read. Bytes of `out` past a packet may be written ahead, never past out_len.
inline codec_status packbits_decode(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_len,
                                    size_t *in_used) noexcept
{
  return packbits_run<true>(in, in_len, out, out_len, in_used);
}

// The same without an input bound, for callers that vouch for the stream: reads only what the
// packets hold.
inline codec_status packbits_decode_unbounded(const uint8_t *in, uint8_t *out, size_t out_len, size_t *in_used) noexcept
{
  return packbits_run<false>(in, SIZE_MAX, out, out_len, in_used);
}

// The largest PackBits encoding of n bytes in rows of row_bytes: every row all literals.
inline size_t packbits_bound(size_t row_bytes, size_t n) noexcept
{
  if (row_bytes == 0 || row_bytes > n) {
    row_bytes = n;
  }
  const size_t rows = row_bytes == 0 ? 0 : (n + row_bytes - 1) / row_bytes;
  return n + rows * ((row_bytes + 127) / 128);
}

// Encodes n bytes as rows of row_bytes bytes (0: one row), each row on its own: runs of 3 to 128
// equal bytes as repeat packets, the bytes between them as literal packets of at most 128. The
// output must hold packbits_bound(row_bytes, n) bytes. Returns the encoded length.
inline size_t packbits_encode(const uint8_t *in, size_t row_bytes, size_t n, uint8_t *out) noexcept
{
  if (row_bytes == 0) {
    row_bytes = n;
  }
  size_t o = 0;
  auto literals = [&](size_t from, size_t to) {
    while (from < to) {
      const size_t k = to - from < 128 ? to - from : 128;
      out[o++] = static_cast<uint8_t>(k - 1);
      memcpy(out + o, in + from, k);
      o += k;
      from += k;
    }
  };
  for (size_t row = 0; row < n; row += row_bytes) {
    const size_t end = n - row < row_bytes ? n : row + row_bytes;
    size_t lit = row;
    size_t i = row;
    while (i < end) {
      size_t j = i + 1;
      while (j < end && in[j] == in[i] && j - i < 128) {
        j++;
      }
      if (j - i >= 3) {
        literals(lit, i);
        out[o++] = static_cast<uint8_t>(1 - static_cast<int>(j - i));
        out[o++] = in[i];
        lit = j;
      }
      i = j;
    }
    literals(lit, end);
  }
  return o;
}

}  // namespace vq
