// Read_Stack and Write_Stack of 512 x 512 x 100 GREY and GREY16 stacks against libtiff on the same
// files: reading every directory with TIFFReadEncodedStrip into one buffer (peer_tiff.c), writing
// one uncompressed strip per directory with TIFFWriteEncodedStrip (peer_tiff_stack.c). tifffile's
// imread of the same files is timed by peer_tiff_stack.py.
// Input: voxel (x, y, z) = background 20 + a smooth blob pattern + noise from a fixed-seed
// generator, scaled to the kind; written by Write_Stack, then `tiffcp -c none|lzw|packbits`
// (default strips of about 8 KiB; files kept in the working directory).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "image_lib.h"

// Both peers return 0 on success. The size passed to the reader is that of the whole volume in
// bytes, all planes in one buffer.
extern "C" int peer_tiff_read_all(const char *path, unsigned char *buffer, size_t size);
extern "C" int peer_tiff_write_stack(const char *path, const unsigned char *voxels, int width, int height, int depth,
                                     int bytes);

namespace {

constexpr int width = 512;
constexpr int height = 512;
constexpr int depth = 100;
// The second benchmark argument indexes this list. packbits has to stay last, because make_files
// takes that file as the sign that all three exist.
const char *const codings[] = {"none", "lzw", "packbits"};

Stack *make_stack(int kind)
{
  Stack *stack = Make_Stack(kind, width, height, depth);
  // The fixed seed and the z, y, x loop order decide which noise draw each voxel gets, so
  // reordering the loops would change the image.
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, 4.0);
  const double scale = kind == GREY ? 1.0 : 180.0;
  for (int z = 0; z < depth; ++z) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // A Gaussian blob repeats every 128 x 96 x 20 voxels, with its peak where the remainders
        // are 64, 48 and 10. There the value before noise is 20 + 120 = 140 for GREY and 140 * 180
        // = 25200 for GREY16, so the clamps below act only on extreme noise.
        const double blob = 120.0 * std::exp(-0.5 * (std::pow((x % 128 - 64) / 18.0, 2) +
                                                      std::pow((y % 96 - 48) / 14.0, 2) + std::pow((z % 20 - 10) / 5.0, 2)));
        double v = (20.0 + blob + noise(rng)) * scale;
        v = v < 0 ? 0 : v;
        Set_Stack_Pixel(stack, x, y, z, 0, v > (kind == GREY ? 255 : 65535) ? (kind == GREY ? 255 : 65535) : v);
      }
    }
  }
  return stack;
}

std::string file_of(int kind, int coding)
{
  return std::string(kind == GREY ? "stack-grey-" : "stack-grey16-") + codings[coding] + ".tif";
}

void make_files(int kind)
{
  // Existing files are reused without a look at their contents, so after a change to make_stack
  // they have to be deleted to be rebuilt. A run stopped before the last copy begins leaves no
  // packbits file, and the next one starts over.
  if (FILE *fp = fopen(file_of(kind, 2).c_str(), "rb")) {
    fclose(fp);
    return;
  }
  Stack *stack = make_stack(kind);
  const std::string ours = kind == GREY ? "stack-grey.tif" : "stack-grey16.tif";
  Write_Stack(ours.c_str(), stack);
  Kill_Stack(stack);
  for (int c = 0; c < 3; ++c) {
    const std::string cmd = std::string("tiffcp -c ") + codings[c] + " " + ours + " " + file_of(kind, c);
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "%s failed\n", cmd.c_str());
      exit(1);
    }
  }
}

int kind_of(int64_t arg) { return arg == 1 ? GREY : GREY16; }

void BM_Read_Stack(benchmark::State &state)
{
  const int kind = kind_of(state.range(0));
  make_files(kind);
  const std::string file = file_of(kind, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    Stack *stack = Read_Stack(file.c_str());
    benchmark::DoNotOptimize(stack->array);
    // The release is timed along with the read; BM_libtiff_read likewise allocates and frees its
    // buffer in the loop.
    Kill_Stack(stack);
  }
  state.SetItemsProcessed(state.iterations() * width * height * depth);
  state.SetLabel(file);
}

void BM_libtiff_read(benchmark::State &state)
{
  const int kind = kind_of(state.range(0));
  make_files(kind);
  const std::string file = file_of(kind, static_cast<int>(state.range(1)));
  // kind doubles as the bytes per voxel here and in BM_libtiff_write, so a GREY16 volume takes 512
  // * 512 * 100 * 2 = 52428800 bytes.
  const size_t bytes = size_t{width} * height * depth * kind;
  for (auto _ : state) {
    unsigned char *buffer = static_cast<unsigned char *>(malloc(bytes));
    if (peer_tiff_read_all(file.c_str(), buffer, bytes) != 0) {
      state.SkipWithError("libtiff failed");
    }
    benchmark::DoNotOptimize(buffer);
    free(buffer);
  }
  state.SetItemsProcessed(state.iterations() * width * height * depth);
  state.SetLabel(file);
}

void BM_Write_Stack(benchmark::State &state)
{
  Stack *stack = make_stack(kind_of(state.range(0)));
  // The stack is built once, and each iteration writes the same file name again.
  for (auto _ : state) {
    Write_Stack("written-ours.tif", stack);
  }
  state.SetItemsProcessed(state.iterations() * width * height * depth);
  Kill_Stack(stack);
}

void BM_libtiff_write(benchmark::State &state)
{
  const int kind = kind_of(state.range(0));
  Stack *stack = make_stack(kind);
  for (auto _ : state) {
    if (peer_tiff_write_stack("written-libtiff.tif", stack->array, width, height, depth, kind) != 0) {
      state.SkipWithError("libtiff failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * width * height * depth);
  Kill_Stack(stack);
}

}  // namespace

// The first argument is the kind and the second the index into codings, which makes six runs for
// each reader.
BENCHMARK(BM_Read_Stack)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libtiff_read)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Stack)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libtiff_write)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
