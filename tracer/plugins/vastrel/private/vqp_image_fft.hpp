// The frequency-domain facility of the float and double image-filter members. The library links no
// Fourier-transform library: every transform reports ERROR_NA_FUNC, and only the summed-area
// table works.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "image_lib.h"
#include "vq_alloc.h"
#include "vq_error.h"
#include "vq_image_lib.h"
#include "vqp_voxel_kind.hpp"

namespace vq {

[[noreturn]] inline void transform_unavailable() { vq_error(ERROR_NA_FUNC); }

// The summed-area table of an image: element (x, y) is the sum of the pixels (i, j) with i <= x,
// j <= y, as each row's running sum in E plus the element above. Zero-filled after the message for
// a kind other than GREY, GREY16 and FLOAT32.
template <typename E>
E *cumsum_image(const Image *image, const char *routine)
{
  if (image == nullptr) {
    return nullptr;
  }
  const int64_t w = image->width, h = image->height;
  const size_t count = static_cast<size_t>(w * h);
  E *a = static_cast<E *>(Guarded_Calloc(count > 0 ? count : 1, sizeof(E), routine));
  with_voxel_kind<kind_grey, kind_grey16, kind_float32>(
      image->kind,
      [&]<typename T>() {
        const T *p = reinterpret_cast<const T *>(image->array);
        if (w == 0 || h == 0) {
          return;
        }
        a[0] = static_cast<E>(p[0]);
        for (int64_t x = 1; x < w; ++x) {
          a[x] = static_cast<E>(p[x]) + a[x - 1];
        }
        for (int64_t y = 1; y < h; ++y) {
          E s = 0;
          for (int64_t x = 0; x < w; ++x) {
            s += static_cast<E>(p[y * w + x]);
            a[y * w + x] = s + a[(y - 1) * w + x];
          }
        }
      },
      []() { fputs("Unsupported image kind in Cumsum_Image()\n", stderr); });
  return a;
}

// Writes a debug image when "data" is a writable directory and TIFF can hold the kind; otherwise
// writes nothing (the image writer would end the process).
inline void write_debug_image(const char *path, const Image *image)
{
  struct stat st;
  if (image->kind != FLOAT64 && stat("data", &st) == 0 && S_ISDIR(st.st_mode) && access("data", W_OK) == 0) {
    Write_Image(path, image);
  }
}

// The normalised correlation up to its transform convolution, which this build does not have:
// image1 reflected and both images padded to (w1 + w2) x (h1 + h2), written as debug images, then
// convolve(padded1, padded2, 0), which reports ERROR_NA_FUNC.
template <typename E>
E *normcorr_image(Image *image1, Image *image2, E *(*convolve)(Image *, Image *, int))
{
  const int w1 = image1->width, h1 = image1->height, w2 = image2->width, h2 = image2->height;
  const int cw = w1 + w2 - 1, ch = h1 + h2 - 1;
  Image *reflected = Reflect_Image(image1, 0);
  Image *padded1 = Crop_Image(reflected, -w2, -h2, cw + 1, ch + 1, nullptr);
  Image *padded2 = Crop_Image(image2, -w1, -h1, cw + 1, ch + 1, nullptr);
  write_debug_image("data/out3.tif", padded1);
  write_debug_image("data/out4.tif", padded2);
  Kill_Image(reflected);
  write_debug_image("data/out.tif", padded2);
  return convolve(padded1, padded2, 0);
}

}  // namespace vq
