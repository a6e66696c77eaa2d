// Decoding the LZW and PackBits strips of 512 x 512 x 100 GREY and GREY16 files made by tiffcp
// (default strips of about 8 KiB), against libtiff's TIFFReadEncodedStrip on the same files
// (peer_tiff.c, linked in). Both sides open the file, walk every directory and decode every strip
// into its place in one buffer; "strips in memory" times the decoders alone.
// Input: voxel (x, y, z) = background 20 + a smooth blob pattern + noise from a fixed-seed
// generator, scaled to the kind; written uncompressed by the container, then `tiffcp -c lzw` and
// `tiffcp -c packbits` (files kept in the working directory).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tiff_io.h"
#include "vqp_tiff_codec.hpp"
#include "vqp_tiff_io.hpp"

extern "C" int peer_tiff_read_all(const char *path, unsigned char *buffer, size_t size);

namespace {

constexpr int width = 512;
constexpr int height = 512;
constexpr int depth = 100;

// Gives the first element of a tag, or the fallback when the directory lacks it. The type reported
// by the lookup tells tiff_element how to read the value, since TIFF allows some fields to be
// stored as SHORT or LONG.
uint32_t tag_value(Tiff_IFD *ifd, int label, uint32_t otherwise)
{
  int type = 0;
  const void *p = Get_Tiff_Tag(ifd, label, &type, nullptr);
  return p == nullptr ? otherwise : vq::tiff_element(p, type, 0);
}

// Writes "<name>-none.tif" (16-row strips) and the tiffcp copies "<name>-lzw.tif" and
// "<name>-packbits.tif", once.
std::string make_files(int bytes)
{
  const std::string name = bytes == 1 ? "bench-grey" : "bench-grey16";
  // The packbits copy is made last, so its presence stands for all three files. They are not
  // rebuilt when the formula below changes; delete them for that.
  if (FILE *fp = fopen((name + "-packbits.tif").c_str(), "rb")) {
    fclose(fp);
    return name;
  }
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, 4.0);
  const double scale = bytes == 1 ? 1.0 : 180.0;
  Tiff_Writer *w = Open_Tiff_Writer((name + "-none.tif").c_str(), 0);
  const size_t plane = size_t{width} * height * bytes;
  for (int z = 0; z < depth; ++z) {
    Tiff_IFD *ifd = Create_Tiff_IFD(12);
    uint32_t wv = width, hv = height, rows = 16;
    uint16_t bps = static_cast<uint16_t>(8 * bytes), one = 1;
    // In TIFF terms 256 and 257 are width and height, 258 bits per sample, 259 compression (1 is
    // none), 262 photometric (1 is black as zero), 277 samples per pixel and 278 rows per strip;
    // 273 and 279, set further down, are strip offsets and byte counts.
    Set_Tiff_Tag(ifd, 256, TIFF_LONG, 1, &wv);
    Set_Tiff_Tag(ifd, 257, TIFF_LONG, 1, &hv);
    Set_Tiff_Tag(ifd, 258, TIFF_SHORT, 1, &bps);
    Set_Tiff_Tag(ifd, 259, TIFF_SHORT, 1, &one);
    Set_Tiff_Tag(ifd, 262, TIFF_SHORT, 1, &one);
    Set_Tiff_Tag(ifd, 277, TIFF_SHORT, 1, &one);
    Set_Tiff_Tag(ifd, 278, TIFF_LONG, 1, &rows);
    uint8_t *data = static_cast<uint8_t *>(Allocate_Tiff_IFD_Data(ifd, plane));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double blob = 120.0 * std::exp(-0.5 * (std::pow((x % 128 - 64) / 18.0, 2) + std::pow((y % 96 - 48) / 14.0, 2) +
                                                      std::pow((z % 20 - 10) / 5.0, 2)));
        double v = (20.0 + blob + noise(rng)) * scale;
        v = v < 0 ? 0 : v;
        const size_t i = size_t{static_cast<size_t>(y)} * width + x;
        if (bytes == 1) {
          data[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        } else {
          const uint16_t s = static_cast<uint16_t>(v > 65535 ? 65535 : v);
          // memcpy stores the sample in the host's byte order without writing through a uint16_t
          // pointer into the byte buffer.
          memcpy(data + 2 * i, &s, 2);
        }
      }
    }
    std::vector<uint32_t> offsets, counts;
    for (int y = 0; y < height; y += 16) {
      // Offsets count from the start of the directory's data block, not of the file. With 16 rows
      // a strip there are 512 / 16 = 32 strips of 8192 bytes for one-byte voxels, so strip 3
      // starts at 24576. The equal counts hold because 16 divides the height.
      offsets.push_back(static_cast<uint32_t>(size_t{static_cast<size_t>(y)} * width * bytes));
      counts.push_back(static_cast<uint32_t>(16 * width * bytes));
    }
    Set_Tiff_Tag(ifd, 273, TIFF_LONG, static_cast<int>(offsets.size()), offsets.data());
    Set_Tiff_Tag(ifd, 279, TIFF_LONG, static_cast<int>(counts.size()), counts.data());
    if (Write_Tiff_IFD(w, ifd) != 0) {
      fprintf(stderr, "write failed: %s\n", Tiff_Error_String());
      exit(1);
    }
    Free_Tiff_IFD(ifd);
  }
  // The writer has to be closed before tiffcp opens the file below, so that the copies are made
  // from a finished file.
  Close_Tiff_Writer(w);
  Kill_Tiff_Writer(w);
  for (const char *c : {"lzw", "packbits"}) {
    const std::string cmd = "tiffcp -c " + std::string(c) + " " + name + "-none.tif " + name + "-" + c + ".tif";
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "%s failed\n", cmd.c_str());
      exit(1);
    }
  }
  return name;
}

// Decodes the strips of one directory into `out` (one plane); false on a corrupt strip.
bool decode_ifd(Tiff_IFD *ifd, uint8_t *out, size_t plane)
{
  const uint32_t compression = tag_value(ifd, 259, 1);
  // plane / height is the bytes in a row. A directory without rows per strip is taken as one strip
  // for the whole plane.
  const size_t strip_bytes = size_t{tag_value(ifd, 278, height)} * (plane / height);
  int n = 0;
  int off_type = 0;
  int cnt_type = 0;
  const void *offsets = Get_Tiff_Tag(ifd, 273, &off_type, nullptr);
  const void *counts = Get_Tiff_Tag(ifd, 279, &cnt_type, &n);
  const uint8_t *data = static_cast<const uint8_t *>(Tiff_IFD_Data(ifd));
  size_t at = 0;
  for (int s = 0; s < n; ++s) {
    const uint8_t *in = data + vq::tiff_element(offsets, off_type, static_cast<size_t>(s));
    const size_t len_in = vq::tiff_element(counts, cnt_type, static_cast<size_t>(s));
    // The last strip may be short, and want keeps the output within the plane. With 100 rows a
    // strip and one-byte voxels, five strips fill 256000 of 262144 bytes and the sixth is asked
    // for 6144.
    const size_t want = std::min(strip_bytes, plane - at);
    size_t used = 0;
    size_t len = 0;
    // Compression 5 is LZW and any other value goes to the PackBits decoder, so only the lzw and
    // packbits copies may be passed in.
    const vq::codec_status st = compression == 5 ? vq::lzw_decode(in, len_in, out + at, want, &used, &len)
                                                 : vq::packbits_decode(in, len_in, out + at, want, &used);
    if (st != vq::codec_status::ok) {
      return false;
    }
    at += want;
  }
  // Good strips that together cover less than the plane still count as a failure.
  return at == plane;
}

bool read_all_ours(const char *path, uint8_t *buffer, size_t plane)
{
  Tiff_Reader *r = Open_Tiff_Reader(path, nullptr, 0);
  if (r == nullptr) {
    return false;
  }
  bool ok = true;
  for (int z = 0; ok && !End_Of_Tiff(r); ++z) {
    Tiff_IFD *ifd = Read_Tiff_IFD(r);
    // Directory z goes to plane z, so buffer must have room for as many planes as the file has
    // directories. A failure ends the loop, but the directory is still freed first.
    ok = ifd != nullptr && decode_ifd(ifd, buffer + z * plane, plane);
    if (ifd != nullptr) {
      Free_Tiff_IFD(ifd);
    }
  }
  Kill_Tiff_Reader(r);
  return ok;
}

// args: bytes per voxel (1, 2), codec (0 LZW, 1 PackBits)
std::string file_of(const benchmark::State &state)
{
  const std::string name = make_files(static_cast<int>(state.range(0)));
  return name + (state.range(1) == 0 ? "-lzw.tif" : "-packbits.tif");
}

void check_same(const std::string &file, size_t plane)
{
  // The library may call a benchmark function several times while it settles on an iteration
  // count; this list limits the comparison to once per file.
  static std::vector<std::string> checked;
  for (const std::string &f : checked) {
    if (f == file) {
      return;
    }
  }
  // a starts as zeros and b as ones, so a byte that neither decoder writes shows up as a
  // difference.
  std::vector<uint8_t> a(plane * depth), b(plane * depth, 1);
  if (!read_all_ours(file.c_str(), a.data(), plane) || peer_tiff_read_all(file.c_str(), b.data(), b.size()) != 0 ||
      a != b) {
    fprintf(stderr, "%s: vastrel and libtiff decode differently\n", file.c_str());
    exit(1);
  }
  checked.push_back(file);
}

void BM_vastrel_read_decode(benchmark::State &state)
{
  const std::string file = file_of(state);
  const size_t plane = size_t{width} * height * static_cast<size_t>(state.range(0));
  check_same(file, plane);
  std::vector<uint8_t> buffer(plane * depth);
  for (auto _ : state) {
    if (!read_all_ours(file.c_str(), buffer.data(), plane)) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height * depth);
}

void BM_libtiff_read_decode(benchmark::State &state)
{
  const std::string file = file_of(state);
  const size_t plane = size_t{width} * height * static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(plane * depth);
  for (auto _ : state) {
    if (peer_tiff_read_all(file.c_str(), buffer.data(), buffer.size()) != 0) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height * depth);
}

void BM_vastrel_decode_strips_in_memory(benchmark::State &state)
{
  const std::string file = file_of(state);
  const size_t plane = size_t{width} * height * static_cast<size_t>(state.range(0));
  std::vector<Tiff_IFD *> ifds;
  Tiff_Reader *r = Open_Tiff_Reader(file.c_str(), nullptr, 0);
  while (!End_Of_Tiff(r)) {
    // The directories are loaded before the timing starts and used after the reader is gone, so
    // they are released only once the loop has ended.
    ifds.push_back(Read_Tiff_IFD(r));
  }
  Kill_Tiff_Reader(r);
  std::vector<uint8_t> buffer(plane * depth);
  for (auto _ : state) {
    for (size_t z = 0; z < ifds.size(); ++z) {
      decode_ifd(ifds[z], buffer.data() + z * plane, plane);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  for (Tiff_IFD *d : ifds) {
    Kill_Tiff_IFD(d);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height * depth);
}

// The macro begins with a member call and so has to follow an arrow. It gives four runs per
// benchmark, and its argument order is the one file_of reads.
#define VQ_TIFF_ARGS ArgNames({"bytes", "packbits"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_vastrel_read_decode)->VQ_TIFF_ARGS;
BENCHMARK(BM_libtiff_read_decode)->VQ_TIFF_ARGS;
BENCHMARK(BM_vastrel_decode_strips_in_memory)->VQ_TIFF_ARGS;

}  // namespace

BENCHMARK_MAIN();
