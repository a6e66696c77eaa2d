#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_targets.hpp"
#include "tiff_io.h"
#include "vqp_tiff_codec.hpp"
#include "vqp_tiff_io.hpp"

namespace {

using vq_fuzz::write_input;

constexpr const char *input_path = "fuzz-input.tif";
constexpr const char *output_path = "fuzz-output.tif";
constexpr int max_directories = 32;

uint32_t element(const Tiff_IFD *ifd, const Tif_Tag &t, size_t i)
{
  return vq::tiff_element(vq::tiff_value(ifd, t), t.type, i);
}

// The chunks of a directory as the codec will find them; empty with ok false when one leaves the
// data block or the value area holds less than the entries claim.
std::vector<std::string> chunks(Tiff_IFD *ifd, bool *ok)
{
  std::vector<std::string> out;
  *ok = ifd->vsize == vq::tiff_out_of_line_bytes(ifd);
  const Tif_Tag *off = nullptr;
  const Tif_Tag *cnt = nullptr;
  for (size_t i = 0; i < ifd->numtags; ++i) {
    const Tif_Tag &t = ifd->tags[i];
    const uint64_t bytes = vq::tiff_value_bytes(t);
    if (t.label != 0 && bytes > 4 && t.value + bytes > ifd->veof) {
      *ok = false;
    }
    if (!off && (t.label == 273 || t.label == 324)) {
      off = &t;
    }
    if (!cnt && (t.label == 279 || t.label == 325)) {
      cnt = &t;
    }
  }
  if (!off || !cnt || off->count != cnt->count) {
    *ok = false;
    return out;
  }
  for (size_t i = 0; i < cnt->count; ++i) {
    const size_t o = element(ifd, *off, i);
    const size_t n = element(ifd, *cnt, i);
    if (o > ifd->dsize || n > ifd->dsize - o) {
      *ok = false;
      return out;
    }
    out.emplace_back(reinterpret_cast<const char *>(ifd->data) + o, n);
  }
  return out;
}

// Reads every directory of the file; each must be sound. Returns the chunks, directory by
// directory, or -1 through *sound.
std::vector<std::vector<std::string>> read_file(const char *path, int lsm, bool *sound, bool rewrite)
{
  std::vector<std::vector<std::string>> all;
  Tiff_Reader *r = Open_Tiff_Reader(path, nullptr, lsm);
  if (r == nullptr) {
    return all;
  }
  Tiff_Writer *w = rewrite ? Open_Tiff_Writer(output_path, lsm) : nullptr;
  for (int k = 0; k < max_directories && !End_Of_Tiff(r); ++k) {
    Tiff_IFD *ifd = Read_Tiff_IFD(r);
    if (ifd == nullptr) {
      break;
    }
    bool ok = true;
    all.push_back(chunks(ifd, &ok));
    *sound = *sound && ok;
    if (w != nullptr && Write_Tiff_IFD(w, ifd) != 0) {
      all.pop_back();
      Free_Tiff_IFD(ifd);
      break;
    }
    Free_Tiff_IFD(ifd);
  }
  if (w != nullptr) {
    *sound = *sound && Close_Tiff_Writer(w) == 0;
    Kill_Tiff_Writer(w);
  }
  // Skipping walks the same chain, and a rewound reader starts again.
  Rewind_Tiff_Reader(r);
  for (int k = 0; k < max_directories && !End_Of_Tiff(r); ++k) {
    if (Advance_Tiff_Reader(r) != 0) {
      break;
    }
  }
  Kill_Tiff_Reader(r);
  return all;
}

// Reads each directory, writes it, reads the written file again: the same strips come back, in
// plain and in LSM mode.
VQ_FUZZ_TARGET_FORKED(tiff_container)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  bool sound = true;
  for (int lsm = 0; lsm < 2; ++lsm) {
    const std::vector<std::vector<std::string>> first = read_file(input_path, lsm, &sound, true);
    if (first.empty()) {
      continue;
    }
    const std::vector<std::vector<std::string>> again = read_file(output_path, lsm, &sound, false);
    // LZW strips of LSM files are measured: the rewritten counts are the measured ones, so the
    // second reading sees the same bytes.
    sound = sound && again == first;
  }
  Reset_Tiff_IFD();
  return sound ? 0 : -1;
}

// The bounded decoder never writes past its output; what it decodes re-encodes and decodes back,
// and the measure finds the same end.
VQ_FUZZ_TARGET(tiff_lzw)
{
  const size_t cap = 4 * size + 64;
  std::vector<uint8_t> out(cap + 1, 0xA5);
  size_t used = 0;
  size_t len = 0;
  const vq::codec_status s = vq::lzw_decode(data, size, out.data(), cap, &used, &len);
  if (len > cap || used > size || out[cap] != 0xA5) {
    return -1;
  }
  size_t measured = 0;
  const bool ended = vq::lzw_measure(data, size, &measured);
  if (s == vq::codec_status::ok && len < cap && (!ended || measured != used)) {
    return -1;
  }
  std::vector<uint8_t> enc(2 * len + 64);
  const int64_t n = vq::lzw_encode(out.data(), len, enc.data(), enc.size());
  std::vector<uint8_t> back(len + 1);
  size_t used2 = 0;
  size_t len2 = 0;
  if (n < 0 || vq::lzw_decode(enc.data(), static_cast<size_t>(n), back.data(), back.size(), &used2, &len2) !=
                   vq::codec_status::ok) {
    return -1;
  }
  return len2 == len && used2 == static_cast<size_t>(n) && std::equal(out.begin(), out.begin() + len, back.begin())
             ? 0
             : -1;
}

VQ_FUZZ_TARGET(tiff_packbits)
{
  const size_t want = 3 * size;
  std::vector<uint8_t> out(want + 1, 0xA5);
  size_t used = 0;
  const vq::codec_status s = vq::packbits_decode(data, size, out.data(), want, &used);
  if (used > size || out[want] != 0xA5) {
    return -1;
  }
  if (s != vq::codec_status::ok) {
    return 0;
  }
  const size_t row = 1 + size % 97;
  std::vector<uint8_t> enc(vq::packbits_bound(row, want));
  const size_t n = vq::packbits_encode(out.data(), row, want, enc.data());
  std::vector<uint8_t> back(want);
  size_t used2 = 0;
  if (n > enc.size() || vq::packbits_decode(enc.data(), n, back.data(), want, &used2) != vq::codec_status::ok) {
    return -1;
  }
  return used2 == n && std::equal(back.begin(), back.end(), out.begin()) ? 0 : -1;
}

}  // namespace
