/*
 * Compares two images by size, kind and pixel bytes. The small accessors turn a null image into
 * kind -1 and size 0, so the comparisons built on them need no null test of their own.
 */
#include "vq_image_relation.h"

#include <cstring>

#include "vq_image_attribute.h"

namespace {

int Image_Kind(const Image *image) { return image ? image->kind : -1; }
int image_width(const Image *image) { return image ? image->width : 0; }
int image_height(const Image *image) { return image ? image->height : 0; }

}  // namespace

extern "C" int Image_Same_Size(const Image *i1, const Image *i2) noexcept
{
  return image_width(i1) == image_width(i2) && image_height(i1) == image_height(i2);
}

extern "C" int Image_Same_Kind(const Image *i1, const Image *i2) noexcept { return Image_Kind(i1) == Image_Kind(i2); }

extern "C" int Image_Same_Attribute(const Image *i1, const Image *i2) noexcept
{
  if (i1 == nullptr && i2 == nullptr) {
    return 1;
  }
  return Image_Same_Kind(i1, i2) && Image_Same_Size(i1, i2);
}

extern "C" int Image_Identical(const Image *i1, const Image *i2) noexcept
{
  if (!Image_Same_Size(i1, i2) || !Image_Same_Kind(i1, i2)) {
    return 0;
  }
  const size_t n = Image_Array_Bsize(i1);
  // The byte count of i1 serves both arrays because size and kind already agree here.
  return n == 0 || memcmp(i1->array, i2->array, n) == 0;
}
