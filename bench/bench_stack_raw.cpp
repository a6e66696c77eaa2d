// Raw stack reading, packbits-difference decoding and the multichannel reductions on a
// 512 x 512 x 100 GREY16 volume. Input (reproduced by peer_stack_raw.py): voxel i at (x, y, z)
// holds ((x >> 4) + (y >> 4) + z) * 40 + (lowbias32(i) & 3). The files are written into the working
// directory: bench_stack_raw.raw, and the same voxels as packbits-difference files of one stream
// per channel (.channels.pbd) and of one volume stream (.volume.pbd), encoded here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_hash.hpp"
#include "image_lib.h"
#include "vq_image_trans.h"
#include "vq_mc_stack.h"
#include "vq_stack_raw.h"

namespace {

constexpr int W = 512, H = 512, D = 100;
constexpr size_t N = size_t{W} * H * D;
constexpr const char *raw_path = "bench_stack_raw.raw";
constexpr const char *channels_path = "bench_stack_raw.channels.pbd";
constexpr const char *volume_path = "bench_stack_raw.volume.pbd";

// The largest value is (31 + 31 + 99) * 40 + 3 = 6443, well inside 16 bits. Within a block of 16
// voxels along x, neighbours differ by at most 3, which suits difference runs; crossing into the
// next block adds 40 and breaks the run.
uint16_t voxel(size_t i)
{
  const size_t x = i % W, y = (i / W) % H, z = i / (size_t{W} * H);
  return static_cast<uint16_t>(((x >> 4) + (y >> 4) + z) * 40 + (vq_bench::hash(static_cast<uint32_t>(i)) & 3u));
}

// A bench-side encoder of 16-bit runs: repeats of 3 or more, 4-bit difference runs, else
// single-value literals (the library has no encoder).
std::vector<uint8_t> encode16(const std::vector<uint16_t> &v, bool compatible)
{
  std::vector<uint8_t> out;
  uint16_t prev = 0;
  // Maps a difference to its 4-bit field, or -1 if it does not fit. Both forms cover -7 to 8. The
  // compatible one keeps 0 to 8 and stores negatives as 8 - delta, so -1 becomes 9 and -7 becomes
  // 15; the other adds 7, so -7 becomes 0 and 8 becomes 15.
  const auto field = [compatible](int delta) -> int {
    if (compatible) {
      const int d = delta >= 0 ? delta : 8 - delta;
      return delta <= 8 && d < 16 ? d : -1;
    }
    return delta >= -7 && delta <= 8 ? delta + 7 : -1;
  };
  for (size_t i = 0; i < v.size();) {
    size_t r = 1;
    // The cap of 33 keeps the opcode 222 + r within a byte: repeats of 3 to 33 use 225 to 255.
    while (i + r < v.size() && r < 33 && v[i + r] == v[i]) {
      ++r;
    }
    if (r >= 3) {
      out.push_back(static_cast<uint8_t>(222 + r));
      out.push_back(static_cast<uint8_t>(v[i] & 0xFF));
      out.push_back(static_cast<uint8_t>(v[i] >> 8));
      prev = v[i];
      i += r;
      continue;
    }
    std::vector<int> fields;
    uint16_t p = prev;
    // At most 103 differences go into a run, so its opcodes are 81 to 182 and never meet those of
    // repeats. Each difference is taken from the voxel before it, the first one from the last
    // value already encoded (0 at the start).
    while (i + fields.size() < v.size() && fields.size() < 103) {
      const int f = field(static_cast<int16_t>(static_cast<uint16_t>(v[i + fields.size()] - p)));
      if (f < 0) {
        break;
      }
      fields.push_back(f);
      p = v[i + fields.size() - 1];
    }
    if (fields.size() >= 2) {
      out.push_back(static_cast<uint8_t>(79 + fields.size()));
      // Two fields share a byte, the earlier in the high half. Differences 1, 0, -2 in the form
      // that adds 7 are fields 8, 7, 5, written as 82, 0x87, 0x50; the opcode gives the count, so
      // the padding half is not taken for a voxel.
      for (size_t k = 0; k < fields.size(); k += 2) {
        out.push_back(static_cast<uint8_t>((fields[k] << 4) | (k + 1 < fields.size() ? fields[k + 1] : 0)));
      }
      i += fields.size();
      prev = p;
      continue;
    }
    // A literal is opcode 0 and the value, low byte first. It also takes a lone fitting
    // difference, and it moves i by one, so the loop always advances.
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(v[i] & 0xFF));
    out.push_back(static_cast<uint8_t>(v[i] >> 8));
    prev = v[i];
    ++i;
  }
  return out;
}

// The header is 43 bytes: 24 of magic, the letter, a 2-byte voxel size and four 4-byte dimensions,
// the last being one channel. The magic must have at least 24 characters, since that many are read
// from it. With lengths set, the stream's byte count follows as 8 more bytes. Numbers go out in
// the host's byte order.
void write_pbd(const char *path, const char *magic, const std::vector<uint8_t> &stream, bool lengths)
{
  FILE *fp = fopen(path, "wb");
  const int16_t bytes = 2;
  const int32_t sizes[4] = {W, H, D, 1};
  fwrite(magic, 1, 24, fp);
  fputc('L', fp);
  fwrite(&bytes, 2, 1, fp);
  fwrite(sizes, 4, 4, fp);
  if (lengths) {
    const int64_t length = static_cast<int64_t>(stream.size());
    fwrite(&length, 8, 1, fp);
  }
  fwrite(stream.data(), 1, stream.size(), fp);
  fclose(fp);
}

struct Files {
  Files()
  {
    std::vector<uint16_t> v(N);
    for (size_t i = 0; i < N; ++i) {
      v[i] = voxel(i);
    }
    // The stack only borrows the vector's memory, so it must not go to Kill_Stack, and v has to
    // outlive the write.
    Stack s = {GREY16, W, H, D, nullptr, reinterpret_cast<uint8_t *>(v.data())};
    Write_Raw_Stack(raw_path, &s);
    // Magic, field form and length prefix belong together: the per-channel file uses the fields
    // that add 7 and a length, the volume file the compatible fields and no length.
    write_pbd(channels_path, "kzm_stack_pkbit_by_quib1", encode16(v, false), true);
    write_pbd(volume_path, "kzm_volume_pkbitdf_encod", encode16(v, true), false);
  }
};

const Files &files()
{
  // Built on the first call and once per process, so whichever benchmark runs first writes all
  // three files, before its timed loop, replacing those of earlier runs.
  static const Files f;
  return f;
}

void BM_Read_Raw_Stack(benchmark::State &state)
{
  files();
  for (auto _ : state) {
    Stack *s = Read_Raw_Stack(raw_path);
    benchmark::DoNotOptimize(s->array);
    Kill_Stack(s);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(N) * 2);
}
BENCHMARK(BM_Read_Raw_Stack)->Unit(benchmark::kMillisecond);

void BM_Read_Kzmpbd(benchmark::State &state)
{
  files();
  const char *path = state.range(0) == 0 ? channels_path : volume_path;
  for (auto _ : state) {
    Mc_Stack *m = Read_Kzmpbd(path, -1);
    benchmark::DoNotOptimize(m->array);
    Kill_Mc_Stack(m);
  }
  state.SetLabel(state.range(0) == 0 ? "stream per channel" : "volume stream");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
}
BENCHMARK(BM_Read_Kzmpbd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Three GREY16 channels: channel c holds voxel(i) + 1000 * c.
Mc_Stack *three_channels()
{
  Mc_Stack *m = Make_Mc_Stack(GREY16, W, H, D, 3);
  auto *p = reinterpret_cast<uint16_t *>(m->array);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t i = 0; i < N; ++i) {
      // Channels lie one after another, N voxels each. The largest value is 6443 + 2000 = 8443, so
      // the cast loses nothing.
      p[c * N + i] = static_cast<uint16_t>(voxel(i) + 1000 * c);
    }
  }
  return m;
}

void BM_Mc_Stack_To_Stack(benchmark::State &state)
{
  Mc_Stack *m = three_channels();
  Stack *out = Make_Stack(GREY16, W, H, D);
  for (auto _ : state) {
    // The output stack is passed in and reused across iterations. Items count its N voxels, not
    // the 3 N of the input.
    benchmark::DoNotOptimize(Mc_Stack_To_Stack(m, -1, out)->array);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
  Kill_Stack(out);
  Kill_Mc_Stack(m);
}
BENCHMARK(BM_Mc_Stack_To_Stack)->Unit(benchmark::kMillisecond);

// Option 1 (linear map) and option 3 (equal-information map) of one channel, in place; the
// GREY16 voxels are put back outside the timing.
void BM_Mc_Stack_Grey16_To_8(benchmark::State &state)
{
  Mc_Stack *m = Make_Mc_Stack(GREY16, W, H, D, 1);
  std::vector<uint16_t> pristine(N);
  for (size_t i = 0; i < N; ++i) {
    pristine[i] = voxel(i);
  }
  const int option = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // The conversion works in place, so both the voxels and the kind must be put back, or the next
    // call would not meet GREY16 input. The copy needs the buffer to keep its full 2 N bytes.
    memcpy(m->array, pristine.data(), 2 * N);
    m->kind = GREY16;
    state.ResumeTiming();
    Mc_Stack_Grey16_To_8(m, option);
    benchmark::DoNotOptimize(m->array);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
  Kill_Mc_Stack(m);
}
BENCHMARK(BM_Mc_Stack_Grey16_To_8)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
