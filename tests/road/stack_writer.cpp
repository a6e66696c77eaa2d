// Writes a raw voxel file as a stack through the library: stack_writer IN KIND W H D OUT [lzw].
// OUT's ending picks the format (TIFF, LSM, raw); "lzw" writes a TIFF with LZW-compressed planes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_image_io.h"
#include "vq_mc_stack.h"

int main(int argc, char **argv)
{
  if (argc < 7) {
    std::fprintf(stderr, "usage: stack_writer IN KIND W H D OUT [lzw]\n");
    return 2;
  }
  const int kind = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), d = std::atoi(argv[5]);
  const size_t bytes = static_cast<size_t>(kind) * w * h * d;
  Mc_Stack *mc = Make_Mc_Stack(kind, w, h, d, 1);
  FILE *fp = std::fopen(argv[1], "rb");
  if (fp == nullptr || std::fread(mc->array, 1, bytes, fp) != bytes) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::fclose(fp);
  if (argc > 7 && std::strcmp(argv[7], "lzw") == 0) {
    Tiff_Writer *writer = Open_Tiff_Writer(argv[6], 0);
    if (writer == nullptr) {
      return 1;
    }
    for (int z = 0; z < d; ++z) {
      Tiff_Image *image = Mc_Stack_Tiff_Image(mc, z, nullptr);
      Tiff_IFD *ifd = Make_IFD_For_Image(image, 1);
      if (Write_Tiff_IFD(writer, ifd) != 0) {
        return 1;
      }
      Kill_Tiff_IFD(ifd);
      Kill_Tiff_Image(image);
    }
    const int rc = Close_Tiff_Writer(writer);
    Kill_Tiff_Writer(writer);
    Kill_Mc_Stack(mc);
    return rc;
  }
  Stack *stack = Make_Stack(kind, w, h, d);
  std::memcpy(stack->array, mc->array, bytes);
  Kill_Mc_Stack(mc);
  Write_Stack_U(argv[6], stack, nullptr);
  Kill_Stack(stack);
  return 0;
}
