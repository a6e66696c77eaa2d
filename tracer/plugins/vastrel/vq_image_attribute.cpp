#include "vq_image_attribute.h"

#include "vqp_checked.hpp"

namespace {

// A size with a negative factor, or one that does not fit, counts as no pixels.
size_t product_or_zero(int a, int b, int c = 1)
{
  uint64_t n = 0;
  return vq::checked_product(&n, a, b, c) && n <= SIZE_MAX ? static_cast<size_t>(n) : 0;
}

}  // namespace

extern "C" int Image_Channel_Number(const Image *image) noexcept
{
  return image != nullptr && image->kind == COLOR ? 3 : 1;
}

extern "C" size_t Image_Pixel_Number(const Image *image) noexcept
{
  return image ? product_or_zero(image->width, image->height) : 0;
}

extern "C" int Image_Pixel_Bsize(const Image *image) noexcept { return image ? image->kind : 0; }

extern "C" size_t Image_Array_Bsize(const Image *image) noexcept
{
  return image ? product_or_zero(image->width, image->height, image->kind) : 0;
}
