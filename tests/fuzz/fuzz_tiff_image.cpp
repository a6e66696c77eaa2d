#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_targets.hpp"
#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"

namespace {

using vq_fuzz::write_input;

constexpr const char *input_path = "fuzz-input.tif";
constexpr const char *output_path = "fuzz-output.tif";
constexpr int max_directories = 16;
// A few KiB can declare hundreds of MiB through strips that share their bytes; the round trip
// proves nothing more on a large image than on a small one, and the decoding stops once the
// directories together have made this much.
constexpr size_t max_round_trip_bytes = size_t{16} << 20;
constexpr size_t max_decoded_bytes = size_t{256} << 20;

// The work of coding an image: its bytes, and a row of a byte at least (the coder walks the rows of
// an image of width 0 too).
size_t image_work(const Tiff_Image *image)
{
  size_t n = 0;
  for (int c = 0; c < image->number_channels; ++c) {
    const Tiff_Channel *x = image->channels[c];
    n += static_cast<size_t>(x->height) * std::max<size_t>(static_cast<size_t>(x->width) * x->bytes_per_pixel, 1);
  }
  return n;
}

bool same_channels(const Tiff_Image *a, const Tiff_Image *b)
{
  if (a->width != b->width || a->height != b->height || a->number_channels != b->number_channels) {
    return false;
  }
  for (int c = 0; c < a->number_channels; ++c) {
    const Tiff_Channel *x = a->channels[c];
    const Tiff_Channel *y = b->channels[c];
    const size_t n = static_cast<size_t>(x->width) * x->height * x->bytes_per_pixel;
    if (x->scale != y->scale || x->type != y->type || x->bytes_per_pixel != y->bytes_per_pixel ||
        x->width != y->width || x->height != y->height || memcmp(x->plane, y->plane, n) != 0) {
      return false;
    }
  }
  return true;
}

// Every directory that decodes re-encodes, with and without LZW, to a directory that decodes to
// the same channels.
VQ_FUZZ_TARGET_FORKED(tiff_image)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  Tiff_Reader *r = Open_Tiff_Reader(input_path, nullptr, 0);
  if (r == nullptr) {
    return 0;
  }
  bool sound = true;
  size_t decoded = 0;
  for (int k = 0; k < max_directories && !End_Of_Tiff(r) && sound && decoded <= max_decoded_bytes; ++k) {
    Tiff_IFD *ifd = Read_Tiff_IFD(r);
    if (ifd == nullptr) {
      break;
    }
    Tiff_Image *image = Extract_Image_From_IFD(ifd);
    if (image != nullptr) {
      const size_t bytes = image_work(image);
      decoded += bytes;
      for (int lzw = 0; lzw < 2 && sound && bytes <= max_round_trip_bytes; ++lzw) {
        Tiff_IFD *again = Make_IFD_For_Image(image, lzw);
        Tiff_Image *back = again != nullptr ? Extract_Image_From_IFD(again) : nullptr;
        sound = back != nullptr && same_channels(image, back);
        if (back != nullptr) {
          Kill_Tiff_Image(back);
        }
        if (again != nullptr) {
          Kill_Tiff_IFD(again);
        }
      }
      Kill_Tiff_Image(image);
    }
    Kill_Tiff_IFD(ifd);
  }
  Kill_Tiff_Reader(r);
  return sound ? 0 : -1;
}


}  // namespace

// Whether every directory of the file reads and decodes, through the codec's own failure paths;
// *bytes receives the size of the decoded planes, or a size above the limit once they pass it
// (the stack readers' refusals end the process; these do not).
bool vq_fuzz::every_directory_decodes(const char *path, int lsm, size_t *bytes, size_t limit)
{
  Tiff_Reader *r = Open_Tiff_Reader(path, nullptr, lsm);
  bool ok = r != nullptr;
  *bytes = 0;
  while (ok && !End_Of_Tiff(r) && *bytes <= limit) {
    Tiff_IFD *ifd = Read_Tiff_IFD(r);
    Tiff_Image *image = ifd != nullptr ? Extract_Image_From_IFD(ifd) : nullptr;
    ok = image != nullptr;
    if (image != nullptr) {
      for (int c = 0; c < image->number_channels; ++c) {
        *bytes += static_cast<size_t>(image->width) * image->height * image->channels[c]->bytes_per_pixel;
      }
      Kill_Tiff_Image(image);
    }
    if (ifd != nullptr) {
      Kill_Tiff_IFD(ifd);
    }
  }
  if (r != nullptr) {
    Kill_Tiff_Reader(r);
  }
  return ok;
}

namespace {

// A stack that reads writes and reads back equal, text included. Read_Stack ends the process on
// what it refuses, and each such end costs the replay a child process: of the inputs that the
// codec refuses, one in sixteen still goes through Read_Stack's exits. Stacks of more than 1 MiB
// are left to the tiff_image target, which decodes them without writing files.
VQ_FUZZ_TARGET_FORKED(tiff_read_stack)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ data[i]) * 16777619u;
  }
  constexpr size_t max_stack_bytes = size_t{1} << 20;
  size_t bytes = 0;
  const bool decodes = vq_fuzz::every_directory_decodes(input_path, 0, &bytes, max_stack_bytes);
  if ((!decodes && hash % 16 != 0) || bytes > max_stack_bytes) {
    return 0;
  }
  Stack *stack = Read_Stack(input_path);
  bytes = static_cast<size_t>(stack->kind) * stack->width * stack->height * stack->depth;
  Write_Stack(output_path, stack);
  Stack *back = Read_Stack(output_path);
  const bool sound = back->kind == stack->kind && back->width == stack->width && back->height == stack->height &&
                     back->depth == stack->depth && strcmp(back->text, stack->text) == 0 &&
                     (bytes == 0 || memcmp(back->array, stack->array, bytes) == 0);
  Kill_Stack(back);
  Kill_Stack(stack);
  return sound ? 0 : -1;
}

}  // namespace
