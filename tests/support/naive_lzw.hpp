// A deliberately naive TIFF LZW decoder: every table entry is a string of its own, looked up by
// value. It follows TIFF 6.0 (section 13) with the width growing one code early, and records where
// the Clear codes sit, so that tests can check both the bytes and the code widths of a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vq_test {

struct Naive_Lzw {
  std::string bytes;                 // the decoded bytes
  std::vector<int> clear_widths;     // the width each Clear code was read at, in stream order
  std::vector<size_t> clear_after;   // entries in the table when each Clear was read
  bool ended = false;                // reached End
};

inline Naive_Lzw naive_lzw_decode(const uint8_t *in, size_t len)
{
  Naive_Lzw r;
  std::vector<std::string> table;
  auto reset = [&] {
    table.assign(258, std::string());
    for (int c = 0; c < 256; ++c) {
      table[c] = std::string(1, static_cast<char>(c));
    }
  };
  reset();
  size_t bit = 0;
  auto get = [&](int width, unsigned *code) {
    if (bit + width > 8 * len) {
      return false;
    }
    unsigned v = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      v = (v << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    *code = v;
    return true;
  };
  auto width = [&] {
    // The decoder reads one entry behind the encoder: it widens when its table reaches 511, 1023, 2047.
    return table.size() >= 2047 ? 12 : table.size() >= 1023 ? 11 : table.size() >= 511 ? 10 : 9;
  };
  std::string prev;
  unsigned code;
  while (get(width(), &code)) {
    if (code == 257) {
      r.ended = true;
      break;
    }
    if (code == 256) {
      r.clear_widths.push_back(width());
      r.clear_after.push_back(table.size());
      reset();
      prev.clear();
      continue;
    }
    std::string s;
    if (code < table.size()) {
      s = table[code];
    } else if (code == table.size() && !prev.empty()) {
      s = prev + prev[0];
    } else {
      break;
    }
    if (!prev.empty() && table.size() < 4096) {
      table.push_back(prev + s[0]);
    }
    r.bytes += s;
    prev = s;
  }
  return r;
}

}  // namespace vq_test
