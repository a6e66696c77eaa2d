// Read_Stack_U of an uncompressed two-channel 8-bit 512 x 512 x 100 LSM file (a 128 x 128
// thumbnail after each plane), read into a COLOR stack; peer_stack_lsm.py times tifffile reading
// the pages of the same file. The file is written once into the working directory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_image_io.h"
#include "vq_stack_lsm.h"

namespace {

constexpr int width = 512;
constexpr int height = 512;
constexpr int depth = 100;
constexpr const char *path = "stack-two-channel.lsm";

// An existing file of this name is taken as it is, with no check of its contents, so delete it
// after changing the sizes, the seed or the layout below. Otherwise the timings still read the old
// data.
void make_file()
{
  if (FILE *fp = fopen(path, "rb")) {
    fclose(fp);
    return;
  }
  // A throwaway 4 x 4 x 1 stack (16 bytes) is written and read back just to obtain the IFD of an
  // LSM file, which serves below as the template.
  Stack *plain = Make_Stack(GREY, 4, 4, 1);
  memset(plain->array, 0, 16);
  Write_Lsm_Stack("template.lsm", plain, nullptr);
  Kill_Stack(plain);
  Tiff_Reader *reader = Open_Tiff_Reader("template.lsm", nullptr, 1);
  Tiff_IFD *templat = Read_Tiff_IFD(reader);
  Kill_Tiff_Reader(reader);
  Tiff_Writer *writer = Open_Tiff_Writer(path, 1);
  // The fixed seed makes the planes the same whenever the file is rebuilt; the draws run plane by
  // plane, channel 0 before channel 1.
  std::mt19937 rng(42);
  for (int z = 0; z < depth; ++z) {
    Tiff_Image *image = Create_Tiff_Image(width, height);
    for (int c = 0; c < 2; ++c) {
      Add_Tiff_Image_Channel(image, CHAN_BLACK, 8, CHAN_UNSIGNED);
      uint8_t *p = static_cast<uint8_t *>(image->channels[c]->plane);
      for (int i = 0; i < width * height; ++i) {
        p[i] = static_cast<uint8_t>(rng() >> 24);
      }
    }
    // Only the first plane is built from the template IFD; later planes and all thumbnails pass a
    // null pointer.
    Tiff_IFD *ifd = Make_IFD_For_Lsm_Image(image, 0, z == 0 ? templat : nullptr, depth);
    Write_Tiff_IFD(writer, ifd);
    Kill_Tiff_IFD(ifd);
    Kill_Tiff_Image(image);
    Tiff_Image *thumb = Create_Tiff_Image(128, 128);
    Add_Tiff_Image_Channel(thumb, CHAN_BLACK, 8, CHAN_UNSIGNED);
    memset(thumb->channels[0]->plane, 7, 128 * 128);
    Tiff_IFD *tifd = Make_IFD_For_Lsm_Image(thumb, 0, nullptr, depth);
    // Tag 254 is TIFF's NewSubfileType, and the value 1 marks a reduced-resolution image, which
    // tells the thumbnail apart from the full planes.
    uint32_t one = 1;
    Set_Tiff_Tag(tifd, 254, TIFF_LONG, 1, &one);
    Write_Tiff_IFD(writer, tifd);
    Kill_Tiff_IFD(tifd);
    Kill_Tiff_Image(thumb);
  }
  Close_Tiff_Writer(writer);
  Kill_Tiff_Writer(writer);
  Kill_Tiff_IFD(templat);
}

void BM_Read_Stack_U_Lsm(benchmark::State &state)
{
  make_file();
  for (auto _ : state) {
    Stack *s = Read_Stack_U(path);
    benchmark::DoNotOptimize(s->array);
    Kill_Stack(s);
  }
  // Both channels count: 512 x 512 x 100 x 2 = 52,428,800 items per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height * depth * 2);
}
BENCHMARK(BM_Read_Stack_U_Lsm)->Unit(benchmark::kMillisecond);

void BM_Read_Lsm_Stack_Channel(benchmark::State &state)
{
  make_file();
  for (auto _ : state) {
    Stack *s = Read_Lsm_Stack(path, 1);
    benchmark::DoNotOptimize(s->array);
    Kill_Stack(s);
  }
  // One channel is returned, so the items are half those of the whole read, 26,214,400.
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height * depth);
}
BENCHMARK(BM_Read_Lsm_Stack_Channel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
